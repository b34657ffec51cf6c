// The main road, end to end in the simulated host: starts the host with the add-in, sets the
// import options, opens a CXM or OBJ file through File > Open into an imported-surface feature,
// prints a summary, saves the part, closes it, opens and rebuilds it again, compares, and
// writes the reopened part's surface text, its bodies as STEP and the view as PNG.
// Run with --help for the usage.
#include "addin/AddinModule.h"
#include "addin/Feature.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "appl/Modeler.h"
#include "foundation/Exception.h"
#include "foundation/SafeFileWrite.h"
#include "meshbuild/SimpleMesh.h"
#include "refine/InsertedPieceMemo.h"
#include "surface/CorvexSurface.h"
#include "platform/ComObject.h"
#include "platform/HostFeatures.h"
#include "platform/HostHarness.h"
#include "platform/HostModeler.h"
#include "platform/HostModelerObject.h"
#include "platform/HostViews.h"
#include "platform/OffscreenView.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsText.h"
#include "tools/HostCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The exit statuses promised here are made in three places: main returns 2 before the add-in is
// loaded, run returns 0 or 1, and runWithAddin can still turn a 0 into 1. A change to one of them
// has to keep this text true.
constexpr const char* kUsage =
    "Usage: cx_import INPUT -o PREFIX [--units mm|cm|m|in] [--into new|current]\n"
    "                 [--module PATH]\n"
    "\n"
    "Runs the add-in's File > Open in the simulated host, end to end: starts the host and\n"
    "connects the add-in; with --units or --into, sets the import options through the Import\n"
    "Options dialog (its inputs are printed on standard error); opens INPUT. A CXM model\n"
    "(.cxm) is read, checked, scaled to metres and inserted into a part as an imported-surface\n"
    "feature whose bodies are sewn NURBS sheets. An OBJ polygon mesh (.obj) becomes the\n"
    "control mesh of such a surface (a vertex per point, a face per polygon, knot intervals\n"
    "1), repaired, scaled, checked and welded where points coincide; first its counts are\n"
    "printed (points, faces, the lines not read per keyword, what was dropped). A part file\n"
    "(.prt, such as one this program saved) opens as the part it holds and rebuilds its\n"
    "features. It prints a summary (the feature, the NURBS regions, the sheets, the bodies\n"
    "with their faces and boxes, and whether the bodies pass Open CASCADE's BRepCheck),\n"
    "saves the part as PREFIX.prt, closes it, opens it again (which rebuilds the feature\n"
    "from the surface stored in the part file) and compares: the surfaces must be\n"
    "text-equal and the bodies must have the same faces and boxes. Then it writes:\n"
    "  PREFIX.prt   the part file (a compound file with the add-in's storage)\n"
    "  PREFIX.cxm   the canonical \"#CX0200\" text of the reopened part's surface\n"
    "  PREFIX.step  the reopened part's bodies as STEP (AP214)\n"
    "  PREFIX.png   the view of the reopened part (1024 x 768, isometric, fitted to its\n"
    "               bodies, shaded with their edges)\n"
    "PREFIX may be a bare name (the outputs go into the working folder); its folder is made\n"
    "when missing. No output may be the input file: cx_import refuses such a PREFIX. Each\n"
    "output replaces its file only when complete, and when one cannot be written the outputs\n"
    "written before it are removed. Message boxes the add-in shows are printed on standard\n"
    "error as the user would see them, followed by the reason the add-in gives (the\n"
    "problems the validity check found, the file and line an OBJ file is refused at, or\n"
    "what in a part file is damaged); a file that does not import ends with a line on\n"
    "standard error naming it.\n"
    "\n"
    "Options:\n"
    "  -o PREFIX        where the outputs go (required)\n"
    "  --units U        unit of the model file: mm, cm, m (the default) or in\n"
    "  --into new       import into a new part (the default); --into current: into the\n"
    "                   active document, which is a new part here as none is open\n"
    "  --module PATH    the add-in module (default: addin/cxSwAddinU.dll beside this\n"
    "                   program, where the build lays the add-in out)\n"
    "  -h, --help       show this help and exit\n"
    "\n"
    "Exit status: 0 when the model was imported, saved, reopened and compared equal, and\n"
    "every output was written; 1 when the file does not import (a missing file, a folder,\n"
    "an empty or unreadable file, a model that fails the validity check or is too large for\n"
    "its units, an OBJ file the reader refuses or whose mesh cannot be built or is not\n"
    "manifold, a damaged part file: the message says which), when the feature has no\n"
    "bodies or some of its NURBS regions became no sheet, when the reopened part differs,\n"
    "when an output cannot be written (with the system's reason) or standard output cannot\n"
    "be written; nothing is written when the file does not import. 2 for a wrong command\n"
    "line or an output that is the input.\n";

using Options = cxtool::HostOptions;

// Returns the status for a wrong command line, so that main can hand the result straight on.
int usageError(const std::string& message)
{
    std::cerr << "cx_import: " << message << "\n" << "Try 'cx_import --help'.\n";
    return 2;
}

// What a reopened part must match: the surfaces' text and the bodies' faces and boxes.
struct PartState {
    // Texts come from the add-in's record of the part, while the three vectors of bodies come from
    // the host's features and run in parallel: entry i of each belongs to the same body.
    std::vector<std::string> surfaceTexts;
    std::vector<int32_t> faceCounts;
    std::vector<std::array<double, 6>> boxes;
    // Shared ownership keeps these bodies alive after their document is closed.
    std::vector<std::shared_ptr<const cxplat::HostBody>> bodies;
    // Stays true when there are no bodies, so a reader of it must look at bodies first, as
    // printSummary does.
    bool valid = true;
    std::wstring errorText;
};

// Finds the first feature record that the add-in keeps for the document. Null when there is no
// add-in instance, when it does not know the document, or when its store is empty. The store owns
// the record, so the pointer must not be used once the document is closed.
cxFeature* recordOf(cxplat::HostModelDoc& document)
{
    cxSwAddin* addin = cxSwAddin::Instance();
    cxSwPartDoc* partDoc = addin ? addin->FindPartDoc(&document) : nullptr;
    if (!partDoc || partDoc->mStore.mFeatures.empty())
        return nullptr;
    return partDoc->mStore.mFeatures.begin()->second.get();
}

// Takes a copy of everything the comparison needs, so that the state of the imported part can
// outlive its document. Surface texts are those of the first record only; bodies are gathered over
// all features, in the host's order.
PartState stateOf(cxplat::HostModelDoc& document)
{
    PartState state;
    if (cxFeature* record = recordOf(document)) {
        for (const auto& surface : record->mSurfaces) {
            std::string text;
            surface->writeToString(text);
            state.surfaceTexts.push_back(text);
        }
    }
    for (const auto& feature : document.features()) {
        // With several failing features the last message is the one kept.
        if (!feature->errorText().empty())
            state.errorText = feature->errorText();
        for (const auto& body : feature->bodies()) {
            state.bodies.push_back(body->body());
            state.faceCounts.push_back(body->body()->faceCount());
            state.boxes.push_back(body->body()->boundingBox());
            state.valid = state.valid && body->body()->isValid();
        }
    }
    return state;
}

// Compares body by body in order, so the same bodies in another order count as different. A
// coordinate may differ by 1e-9, or by that share of its size above 1: 0.05 allows 1e-9, 2000
// allows 2e-6.
bool sameBodies(const PartState& a, const PartState& b)
{
    if (a.faceCounts != b.faceCounts || a.boxes.size() != b.boxes.size())
        return false;
    for (std::size_t i = 0; i < a.boxes.size(); ++i)
        for (std::size_t k = 0; k < 6; ++k)
            if (std::abs(a.boxes[i][k] - b.boxes[i][k]) > 1e-9 * std::max(1.0, std::abs(a.boxes[i][k])))
                return false;
    return true;
}

std::string boxText(const std::array<double, 6>& box)
{
    // At six digits a number takes at most 13 characters, as in -1.23457e-308; six of them and the
    // punctuation come to 93, well within the array.
    char text[200];
    std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g) - (%.6g, %.6g, %.6g)", box[0], box[1], box[2], box[3], box[4],
                  box[5]);
    return text;
}

// Prints the summary; the number of NURBS regions that did not become a sheet.
std::size_t printSummary(cxplat::HostModelDoc& document, const PartState& state)
{
    // Needs a document with at least one feature; run has checked this before it calls.
    const auto& feature = document.features().front();
    // The -1 is what gets printed if the definition supplies no id.
    LONG id = -1;
    feature->definition().GetIntegerByName(cxplat::ComBstr(L"CXFeatID").get(), &id);
    std::cout << "Feature: " << cxplat::toUtf8(feature->name()) << " (CXFeatID " << id << ") in "
              << cxplat::toUtf8(document.title()) << "\n";
    std::size_t regions = 0;
    // Converts the first surface again only to count its regions. Without a record or a surface
    // the count stays 0, and no region can then be reported as lost.
    if (cxFeature* record = recordOf(document))
        if (cx4::CorvexSurface* surface = record->FirstSurface())
            regions = cxModeler::GetInstance()->ConvertToNurbs(*surface).size();
    int32_t sheets = 0;
    // Each face of a body counts as one sheet, since sewing joins sheets into bodies but the faces
    // remain.
    for (int32_t faces : state.faceCounts)
        sheets += faces;
    std::cout << "Regions: " << regions << ", sheets: " << sheets << ", bodies: " << state.bodies.size()
              << ", BRepCheck: " << (state.bodies.empty() ? "no bodies" : state.valid ? "valid" : "INVALID") << "\n";
    for (std::size_t i = 0; i < state.bodies.size(); ++i)
        std::cout << "  body " << i + 1 << ": " << state.faceCounts[i] << " faces, "
                  << state.bodies[i]->borderEdgeCount() << " border edges, box " << boxText(state.boxes[i]) << "\n";
    if (!state.errorText.empty())
        std::cout << "The feature reports: " << cxplat::toUtf8(state.errorText) << "\n";
    // The subtraction is unsigned, so it is made only when regions exceed sheets: 5 regions and 3
    // sheets give 2, while 3 regions and 5 sheets give 0 instead of wrapping to a huge number.
    return regions > static_cast<std::size_t>(sheets) ? regions - static_cast<std::size_t>(sheets) : 0;
}

// The outputs of one run. Unless kept, every one that exists when the set goes is removed:
// a run that fails half-way leaves none of its outputs, rather than a set of mixed ages.
class OutputSet {
public:
    OutputSet() = default;
    // A copy would remove the same files a second time, and would do so even after the other set
    // was told to keep them.
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;
    ~OutputSet()
    {
        std::error_code error;
        // The overload with an error code does not throw, as a destructor must not. A path that no
        // longer exists yields false and is passed over without a message.
        for (const fs::path& path : mPaths)
            if (fs::remove(path, error))
                std::cerr << "cx_import: removed " << path.string() << "\n";
    }
    // A file written whole. One whose write failed is not added: the safe write left the
    // file there before as it was.
    void add(const fs::path& path) { mPaths.push_back(path); }
    // Forgetting the paths is enough: the destructor then has nothing to remove.
    void keep() { mPaths.clear(); }

private:
    std::vector<fs::path> mPaths;
};

// Used only for the check against the input. The run spells out the same suffixes where it writes,
// so an output added there must be added here too.
const char* const kOutputSuffixes[] = {".prt", ".cxm", ".step", ".png"};

// The output that is the input file itself (one file: the same device and inode, whatever
// the names), or none.
std::optional<fs::path> outputThatIsInput(const fs::path& input, const fs::path& prefix)
{
    struct stat in {};
    // An input that cannot be examined is no clash; the import itself then reports the file. Since
    // stat follows symbolic links, a link to the input counts as the input.
    if (::stat(input.c_str(), &in) != 0)
        return std::nullopt;
    for (const char* suffix : kOutputSuffixes) {
        const fs::path output = prefix.string() + suffix;
        struct stat out {};
        // An output that does not exist yet cannot be the input, so a failing stat here just moves
        // on to the next suffix.
        if (::stat(output.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
            return output;
    }
    return std::nullopt;
}

// Compares without regard to case, so "PART.OBJ" is a mesh too. The cast to unsigned char is
// needed because tolower is undefined for negative values other than EOF.
bool isObjFile(const fs::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".obj";
}

// What the reader takes of the file, as the import will read it: the counts, or nothing when
// it refuses the file (the import then says why).
void printObjCounts(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    cx4::SimpleMesh mesh;
    cx4::ObjReadReport report;
    // Reads the file on its own, apart from the import that follows, into a mesh that is dropped
    // on return; only the counts are wanted.
    mesh.readObj(file, cx4::ObjReadLimits{}, report);
    if (report.refused())
        return;
    std::cout << "OBJ: " << mesh.mPoints.size() << " points, " << mesh.mFaces.size() << " faces";
    if (!report.skippedLines.empty()) {
        // The separator changes after the first entry, so two keywords A and B print as "; lines
        // not read: A 3, B 5".
        const char* separator = "; lines not read: ";
        for (const auto& [keyword, count] : report.skippedLines) {
            std::cout << separator << keyword << " " << count;
            separator = ", ";
        }
    }
    if (report.droppedCount() != 0)
        std::cout << "; dropped: " << report.shortFaces << " faces with fewer than three corners, "
                  << report.repeatedCorners << " repeated corners, " << report.unusedPoints << " unused points";
    std::cout << "\n";
}

// Imports, records the part's state, saves, closes, reopens, compares, and only then writes the
// other outputs from the reopened part. Failures return 1 at once, and outputs added by then are
// removed by OutputSet. The host is local, so it is gone before runWithAddin unloads the module
// and counts the host objects still alive.
int run(const Options& options)
{
    // Its views are the size of the picture written at the end.
    cxplat::HostHarness host(cxplat::HostSettings{.viewWidth = 1024, .viewHeight = 768});
    if (FAILED(host.loadAddin(L"cxSwAddin.cxSwAddin"))) {
        std::cerr << "cx_import: the add-in does not connect\n";
        return 1;
    }
    // Has to come before openFile, which is what uses the options.
    cxtool::setImportOptions(host, options.units, options.destination);
    // It converts and never edits: the model's update keeps nothing for edits to come.
    cx4::InsertedPieceMemo::setKeepAfterRead(false);

    const fs::path input = fs::absolute(options.input);
    std::cout << "File > Open: " << input.string() << "\n";
    if (isObjFile(input))
        printObjCounts(input);
    const HRESULT opened = host.openFile(input);
    cxplat::HostModelDoc* document = host.activeDocument();
    // Anything but S_OK counts as a failure, S_FALSE included, which SUCCEEDED would let through.
    // The check for features also protects printSummary, which takes the first one.
    if (opened != S_OK || !document || document->features().empty()) {
        if (!host.app().lastFileError().empty())
            std::cerr << "cx_import: " << host.app().lastFileError() << "\n";
        std::cerr << "cx_import: " << input.string()
                  << ": the file was not imported; no feature was added and nothing was written\n";
        return 1;
    }
    // Only the model import sets it: a part file opens without.
    if (!host.app().workingDirectory().empty())
        std::cout << "Working directory: " << cxplat::toUtf8(host.app().workingDirectory()) << "\n";
    // Must be taken before closeDocument, as the comparison further down needs the state of a part
    // that is closed by then.
    const PartState imported = stateOf(*document);
    const std::size_t lostRegions = printSummary(*document, imported);
    if (imported.bodies.empty()) {
        std::cerr << "cx_import: " << input.string() << ": the feature has no bodies; nothing was written\n";
        return 1;
    }
    // Part of the surface would be missing from the part without a word.
    if (lostRegions != 0) {
        std::cerr << "cx_import: " << input.string() << ": " << lostRegions
                  << " NURBS regions did not become sheets; nothing was written\n";
        return 1;
    }

    // Made only after the import has passed its checks, so a file that does not import leaves no
    // new folder behind.
    if (const std::error_code error = cxtool::makeOutputFolder(options.prefix)) {
        std::cerr << "cx_import: cannot make the folder " << options.prefix.parent_path().string() << ": "
                  << error.message() << "; nothing was written\n";
        return 1;
    }
    // Every output this run writes, removed again unless all of them were written.
    OutputSet outputs;
    // The suffix is appended, not put in place of an extension: the prefix "out/v1.2" gives
    // "out/v1.2.prt", where replace_extension would give "out/v1.prt".
    const fs::path part = fs::path(options.prefix.string() + ".prt");
    if (host.saveDocument(*document, part) != S_OK) {
        std::cerr << "cx_import: " << host.app().lastFileError() << "\n";
        return 1;
    }
    // Added only after the save succeeded, so that a failed save does not lead to the removal of a
    // file that was there before.
    outputs.add(part);
    std::cout << "Saved: " << part.string() << "\n";
    // From here on document must not be used; the reopened part is fetched anew from the host.
    host.closeDocument(*document);
    if (host.openFile(part) != S_OK || !host.activeDocument()) {
        std::cerr << "cx_import: " << host.app().lastFileError() << "\n";
        return 1;
    }
    cxplat::HostModelDoc* reopened = host.activeDocument();
    // Rebuilding before the state is taken makes the comparison cover bodies built from the stored
    // surface.
    host.rebuild(*reopened);
    const PartState again = stateOf(*reopened);
    // The texts must match character for character, unlike the boxes, which have a tolerance.
    const bool sameText = again.surfaceTexts == imported.surfaceTexts;
    const bool same = sameBodies(imported, again);
    std::cout << "Reopened and rebuilt: surfaces " << (sameText ? "text-equal" : "DIFFER") << ", bodies "
              << (same ? "equal (faces and boxes)" : "DIFFER") << "\n";
    // Two empty lists would compare equal, so an import without any surface text is turned down
    // here. This also guarantees the front() used for the .cxm output.
    if (!sameText || !same || again.surfaceTexts.empty())
        return 1;

    const std::string prefix = options.prefix.string();
    try {
        cx4::writeFileSafely(prefix + ".cxm", again.surfaceTexts.front());
        outputs.add(prefix + ".cxm");
    } catch (const cxex& e) {
        // A cxex is printed with its own message alone; for other exceptions the name of the
        // output is put in front.
        std::cerr << "cx_import: " << e.getMessage() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "cx_import: cannot write " << prefix << ".cxm: " << e.what() << "\n";
        return 1;
    }
    std::string why;
    if (FAILED(cxplat::HostModeler().writeStep(again.bodies, prefix + ".step", &why))) {
        std::cerr << "cx_import: cannot write " << prefix << ".step: " << why << "\n";
        return 1;
    }
    outputs.add(prefix + ".step");
    // The bodies written as STEP and shown in the picture are those of the reopened part, so these
    // outputs show what the saved file holds.
    reopened->ViewZoomToFit();
    cxplat::HostModelView* view = host.activeView();
    if (view) {
        // Seen from above at an angle, so that the bodies' relief shows, and framed on them.
        cxplat::HostCamera camera = view->camera();
        // Only the rotation is taken over from the isometric camera. The fit comes after it,
        // because how much room the bodies need in the picture depends on the direction they are
        // seen from.
        camera.rotation = cxplat::HostCamera::isometric().rotation;
        view->setCamera(camera);
        view->fitBodies();
    }
    // The order of the tests matters: the view must exist before it is repainted, and its surface
    // must exist before it is saved.
    if (!view || !host.repaint(*view) || !view->surface() || !view->surface()->savePng(prefix + ".png")) {
        std::cerr << "cx_import: cannot write " << prefix << ".png\n";
        return 1;
    }
    // The picture is the last output and is not added to the set, since no later step of this
    // function can fail. Every earlier return leaves the set to remove what it holds.
    outputs.keep();
    std::cout << "Wrote: " << prefix << ".cxm, " << prefix << ".step, " << prefix << ".png\n";
    return 0;
}

} // namespace

// LeakSanitizer looks this function up by its exact name, hence the C linkage and the place
// outside the unnamed namespace. In other builds nothing calls it.
extern "C" const char* __lsan_default_suppressions() { return cxtool::kLeakSuppressions; }

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own i, so the word taken as a value is not read again as an
        // argument. For "a.cxm -o out", -o is at 2, value() moves i to 3, and the loop ends.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        // Help ends the program at once, without needing an input or a prefix, but a wrong word
        // before it is reported first.
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (const std::string problem = cxtool::readHostOption(options, arg, value); !problem.empty()) {
            return usageError(problem);
        }
    }
    if (options.input.empty())
        return usageError("no input file");
    if (options.prefix.empty())
        return usageError("-o PREFIX is required");
    // Needs both paths, so it follows the two checks above, and it comes before the add-in is
    // loaded, so nothing has been written when it refuses.
    if (const auto clash = outputThatIsInput(options.input, options.prefix)) {
        std::cerr << "cx_import: the output " << clash->string() << " would overwrite the input "
                  << options.input.string() << "; choose another -o PREFIX\n";
        return 2;
    }
    // Capturing options by reference is fine here: runWithAddin calls the function before it
    // returns, while options still exists.
    return cxtool::runWithAddin("cx_import", options.module, [&] { return run(options); });
}
