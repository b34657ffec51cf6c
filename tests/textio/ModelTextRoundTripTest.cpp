// Round trips of whole surfaces: write, read, write gives the same text and the same state,
// for the shipped examples, for randomized surfaces built through the edit transaction and
// for the inputs that once made the reader fail (tests/fuzz/regressions).
#include "fixtures/FileSizeLimit.h"
#include "fixtures/RecordingExtension.h"
#include "fixtures/TempDirectory.h"
#include "foundation/Exception.h"
#include "grips/ExGrip.h"
#include "grips/GripManips.h"
#include "surface/CorvexSurface.h"
#include "surface/SurfaceDump.h"
#include "surface/TopologyManip.h"
#include "textio/ModelTextReader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace cx4;
using cxtest::RecordingExtension;

namespace {

// Helpers and tests that turn surfaces into text, read that text into a fresh surface and compare
// both the text and a state dump. Example and regression files are looked up under the source
// folder, while RandomSurface makes its surfaces from a seed. Its edits go through one
// TopologyManip and are committed together at the end of build, after which expectStableRoundTrip
// judges the result. The last test sends one such surface through the stream and file wrappers and
// checks that failed writes leave the earlier file as it was.
std::filesystem::path sourceDir()
{
    // A variable that is set but empty counts as unset, so the fallback below still applies.
    if (const char* dir = std::getenv("CX_SOURCE_DIR"); dir && *dir)
        return dir;
    // Three steps up from this source path: the file name, then textio, then tests, which leaves
    // the folder that holds examples and tests. If the compiler was given a relative path, the
    // result is relative too and depends on the working directory.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

std::string fileText(const std::filesystem::path& path)
{
    // Binary mode keeps line ends as they are on disk, which the byte for byte comparisons need. A
    // file that cannot be opened gives an empty string, not an error.
    std::ifstream file(path, std::ios_base::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder,
                                           const std::string& extension = "")
{
    std::vector<std::filesystem::path> files;
    // A folder that does not exist gives an empty list instead of an exception, so a caller that
    // needs files has to check the count itself.
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file() &&
                (extension.empty() || entry.path().extension() == extension))
                files.push_back(entry.path());
    // Directory iteration has no specified order; sorting makes runs visit the files in the same
    // order.
    std::sort(files.begin(), files.end());
    return files;
}

std::string textOf(const Geometry& geometry)
{
    std::string text;
    geometry.writeToString(text);
    return text;
}

// The text of a surface read back from text.
void expectStableRoundTrip(const CorvexSurface& original, const std::string& context)
{
    const std::string text = textOf(original);
    CorvexSurface copy;
    // A failed ASSERT leaves this helper but not the test that called it, so a caller that loops
    // has to look at HasFailure itself.
    ASSERT_TRUE(copy.readFromString(text)) << context;
    EXPECT_EQ(textOf(copy), text) << context;
    // Equal texts would not reveal a value that the writer drops, since it would be missing from
    // both. Comparing the dump with that of the original catches such a loss for whatever the dump
    // lists.
    EXPECT_EQ(surfaceDump(copy), surfaceDump(original)) << context;
}

// The whole state but the list of extensions present: an extension without data writes no
// line, so one created empty by a line it ignored is rightly gone after a round trip.
std::string stateOf(const CorvexSurface& surface)
{
    // Filters the dump line by line; rfind with position 0 matches the prefix at the start of a
    // line and nowhere else.
    std::istringstream dump(surfaceDump(surface));
    std::string state;
    for (std::string line; std::getline(dump, line);)
        if (line.rfind("extension ", 0) != 0)
            state += line + "\n";
    return state;
}

// Random edits through a transaction: elements created at free and chosen slots and deleted,
// every record field set to live indices, -1 or stray values, end conditions, poke points,
// grips with deleted slots and an odd-grip map, extension notes and the settings.
class RandomSurface {
public:
    // The seed fixes the sequence of draws, so a failing seed can be run again with the same
    // build. Another standard library may turn the same seed into other values, as the
    // distributions are not specified exactly.
    explicit RandomSurface(uint32_t seed) : mRandom(seed) {}

    void build(CorvexSurface& surface, int32_t edits)
    {
        TopologyManip manip(surface);
        // The settings are written straight to the surface, not through the transaction. Degree is
        // drawn from 0 to 5, cap type and star smoothness from -1 to 2.
        surface.setDegree(static_cast<int32_t>(below(6)));
        surface.capType() = static_cast<int32_t>(below(4)) - 1;
        surface.starSmoothness() = static_cast<int32_t>(below(4)) - 1;
        surface.setTolerance(knot());
        for (int32_t i = 0; i < edits; ++i)
            edit(surface, manip);
        manip.commitStep();
    }

private:
    // Gives 0 to n - 1. n must be at least 1: for 0 the unsigned bound would wrap to 4294967295.
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(mRandom); }
    bool coin() { return below(2) == 0; }

    // Gathers the slots that the list's iterator visits and draws one of them. An empty list gives
    // -1, which callers test before they use the result as an element to edit.
    template <typename List>
    int32_t live(const List& list)
    {
        std::vector<int32_t> slots;
        for (auto it = list.begin(); it != list.end(); ++it)
            slots.push_back(static_cast<int32_t>(it.index()));
        return slots.empty() ? -1 : slots[below(static_cast<uint32_t>(slots.size()))];
    }

    // Mostly a slot of the list, sometimes -1, a slot past the end or a stray negative.
    template <typename List>
    int32_t anyIndex(const List& list)
    {
        // One draw in eight gives -1, one gives -2 to -4, and the other six give 0 to size + 2.
        // With 5 slots that is 0 to 7, of which 5, 6 and 7 lie past the end. The + 3 also keeps
        // the argument of below above zero for an empty list.
        switch (below(8)) {
        case 0: return -1;
        case 1: return -2 - static_cast<int32_t>(below(3));
        default: return static_cast<int32_t>(below(static_cast<uint32_t>(list.size()) + 3));
        }
    }

    double knot()
    {
        // Values that are easily lost in text: fractions without an exact binary form, a negative
        // zero, and the smallest and largest magnitudes of a double.
        static const double special[] = {0.1, 1.0 / 3.0, 0.0, -0.0, -1.0, 1e-300,
                                         std::numeric_limits<double>::denorm_min(),
                                         std::numeric_limits<double>::max(), 2.5e17};
        if (coin())
            return special[below(std::size(special))];
        return std::uniform_real_distribution<double>(-10.0, 10.0)(mRandom);
    }

    void edit(CorvexSurface& s, TopologyManip& manip)
    {
        // Many cases do nothing when the element or extension they need is absent, so a surface
        // may receive fewer changes than the number of edits asked for.
        switch (below(17)) {
        // The mask binds before the conditional, so it applies to the drawn index and not to the
        // plain -1. It brings strays into 0 to 63: -2 becomes 62 and 70 becomes 6. Chosen slots
        // therefore stay non-negative and small.
        case 0: manip.createVert(coin() ? -1 : anyIndex(s.verts()) & 0x3F); break;
        case 1: manip.createEdge(coin() ? -1 : anyIndex(s.edges()) & 0x3F); break;
        case 2: manip.createLink(coin() ? -1 : anyIndex(s.links()) & 0x3F); break;
        case 3: manip.createFace(coin() ? -1 : anyIndex(s.faces()) & 0x3F); break;
        case 4:
            switch (below(4)) {
            case 0: if (const int32_t v = live(s.verts()); v != -1) manip.deleteVert(v); break;
            case 1: if (const int32_t e = live(s.edges()); e != -1) manip.deleteEdge(e); break;
            case 2: if (const int32_t l = live(s.links()); l != -1) manip.deleteLink(l); break;
            default: if (const int32_t f = live(s.faces()); f != -1) manip.deleteFace(f); break;
            }
            break;
        case 5:
            if (const int32_t link = live(s.links()); link != -1) {
                switch (below(7)) {
                case 0: manip.setPrevLink(link, anyIndex(s.links())); break;
                case 1: manip.setNextLink(link, anyIndex(s.links())); break;
                case 2: manip.setNeighborLink(link, anyIndex(s.links())); break;
                case 3: manip.setLinkVert(link, anyIndex(s.verts())); break;
                case 4: manip.setLinkFace(link, anyIndex(s.faces())); break;
                case 5: manip.setLinkEdge(link, anyIndex(s.edges())); break;
                // Half of the flag values are small, 0 to 3, and half use the full 32 bits, so
                // that values above the signed range are written and read as well.
                default: manip.setLinkFlags(link, coin() ? below(4) : static_cast<uint32_t>(mRandom())); break;
                }
            }
            break;
        case 6:
            if (const int32_t face = live(s.faces()); face != -1) {
                if (coin())
                    manip.setFaceOrigin(face, anyIndex(s.links()));
                else
                    manip.setFaceFlags(face, coin() ? below(64) : static_cast<uint32_t>(mRandom()));
            }
            break;
        case 7:
            if (const int32_t edge = live(s.edges()); edge != -1) {
                if (coin())
                    manip.setEdgeChild(edge, anyIndex(s.links()));
                else
                    manip.setInterval(edge, knot());
            }
            break;
        case 8:
            if (const int32_t edge = live(s.edges()); edge != -1)
                manip.setEndCondition(edge, coin() ? -1.0 : knot());
            break;
        case 9:
            if (const int32_t vert = live(s.verts()); vert != -1) {
                // The set merges repeated draws, so it holds 0 to 3 links. An empty set is passed
                // on too, a different case from clearing the poke point in the default branch.
                std::set<int32_t> links;
                for (uint32_t n = below(4); n > 0; --n)
                    links.insert(anyIndex(s.links()));
                manip.setPokePoint(vert, links);
            }
            break;
        case 10:
            if (const int32_t vert = live(s.verts()); vert != -1)
                manip.setVertOrient(vert, anyIndex(s.links()),
                                    coin() ? static_cast<int32_t>(below(7))
                                           : static_cast<int32_t>(mRandom()));
            break;
        case 11:
        case 12: {
            // The extension with id 0 has to exist before the next line, which dereferences the
            // result of findGripExtension. Two case labels share this branch, so grip edits come
            // up twice as often as a single case.
            if (!s.findExtension(0))
                manip.createExtension(0);
            const ExGrip& grips = *findGripExtension(s);
            const int32_t grip = live(grips.grips());
            if (grip != -1 && coin())
                manip.addManip(std::make_unique<DeleteGrip3dManip>(grip, grips.grips()[grip]));
            else
                manip.addManip(std::make_unique<CreateGrip3dManip>(
                    static_cast<int32_t>(below(static_cast<uint32_t>(grips.grips().size()) + 3)),
                    GripPoint{knot(), knot(), knot(), coin() ? 1.0 : knot()}));
            break;
        }
        case 13:
            if (ExGrip* grips = findGripExtension(s)) {
                // The map must be in place before gripVert is called on it below, so its manip is
                // added first. The vertex may be -1 when the surface has none, and is passed on as
                // it is.
                if (!grips->oddGripMap())
                    manip.addManip(std::make_unique<CreateOddGripMapManip>());
                const int32_t grip = live(grips->grips());
                const int32_t vert = live(s.verts());
                if (grip != -1)
                    manip.addManip(std::make_unique<SetGripVertManip>(
                        grip, grips->oddGripMap()->gripVert(grip), vert));
            }
            break;
        case 14:
            if (!s.findExtension(RecordingExtension::kTypeId))
                manip.createExtension(RecordingExtension::kTypeId);
            manip.addManip(std::make_unique<cxtest::AddNoteManip>(
                RecordingExtension::kTypeId, static_cast<int32_t>(mRandom())));
            break;
        case 15:
            // Deletes in one of four such draws, so that the notes often last until the end. A
            // later note edit creates the extension again.
            if (s.findExtension(RecordingExtension::kTypeId) && below(4) == 0)
                manip.deleteExtension(RecordingExtension::kTypeId);
            break;
        default:
            if (const int32_t vert = live(s.verts()); vert != -1)
                manip.clearPokePoint(vert);
            break;
        }
    }

    // Each draw advances this state, so adding, removing or reordering a draw changes the surfaces
    // that the existing seeds produce.
    std::mt19937 mRandom;
};

} // namespace

TEST(ModelTextRoundTrip, KnotIntervalsAndToleranceReadBackBitForBit)
{
    CorvexSurface surface;
    surface.edges().createAt(0, EdgeData{-1, 0.1});
    surface.setTolerance(1.0 / 3.0);
    const std::string text = textOf(surface);
    // Pins the written form to 18 significant digits; 17 are enough to bring any double back
    // exactly.
    EXPECT_NE(text.find("\ne -1 0.100000000000000006\n"), std::string::npos) << text;

    CorvexSurface copy;
    ASSERT_TRUE(copy.readFromString(text));
    // Compares bit patterns, which is stricter than == on doubles: that would accept -0.0 for 0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(copy.edges()[0].KnotInterval), std::bit_cast<uint64_t>(0.1));
    EXPECT_EQ(std::bit_cast<uint64_t>(copy.tolerance()), std::bit_cast<uint64_t>(1.0 / 3.0));
}

TEST(ModelTextRoundTrip, RandomSurfacesBuiltThroughTheEditTransaction)
{
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        CorvexSurface surface;
        // Edits grow with the seed, from 44 for seed 1 to 280 for seed 60, so the early seeds give
        // the smaller cases.
        RandomSurface(seed).build(surface, 40 + static_cast<int32_t>(seed) * 4);
        expectStableRoundTrip(surface, "seed " + std::to_string(seed));
        // Stops at the first failing seed, which the context string names.
        if (HasFailure())
            return;
    }
}

TEST(ModelTextRoundTrip, ShippedExamplesWriteBackTheirOwnText)
{
    const std::vector<std::filesystem::path> examples = filesIn(sourceDir() / "examples", ".cxm");
    // Without this check a wrong source folder would give an empty list and the loop would pass
    // without reading anything.
    ASSERT_GE(examples.size(), 4u) << "no examples under " << (sourceDir() / "examples");
    for (const auto& path : examples) {
        const std::string text = fileText(path);
        CorvexSurface surface;
        ASSERT_TRUE(surface.readFromString(text)) << path;
        EXPECT_EQ(textOf(surface), text) << path;
        EXPECT_NE(findGripExtension(surface), nullptr) << path;
        EXPECT_GT(surface.faces().size(), 0u) << path;
    }
}

// Inputs that once crashed or misled the reader: each reads (or fails with cxex) without harm,
// and what it reads writes a text that reads back to the same state.
TEST(ModelTextRoundTrip, FuzzRegressionInputsReadSafely)
{
    for (const auto& path : filesIn(sourceDir() / "tests" / "fuzz" / "regressions")) {
        CorvexSurface surface;
        try {
            // A refusal by false or by cxex is an accepted outcome; any other exception fails the
            // test.
            if (!surface.readFromString(fileText(path)))
                continue;
        } catch (const cxex&) {
            continue;
        }
        // The comparison starts from the text written after reading, not from the input, which may
        // hold lines that the reader ignores.
        const std::string text = textOf(surface);
        CorvexSurface again;
        ASSERT_TRUE(again.readFromString(text)) << path;
        EXPECT_EQ(textOf(again), text) << path;
        EXPECT_EQ(stateOf(again), stateOf(surface)) << path;
    }
}

TEST(ModelTextRoundTrip, StreamAndFileWrappersCarryTheSameText)
{
    CorvexSurface surface;
    RandomSurface(7).build(surface, 60);
    const std::string text = textOf(surface);

    std::ostringstream os;
    surface.writeToStream(os);
    EXPECT_EQ(os.str(), text);

    std::istringstream is(text);
    CorvexSurface fromStream;
    ASSERT_TRUE(fromStream.readFromStream(is));
    EXPECT_EQ(textOf(fromStream), text);

    const cxtest::TempDirectory folder;
    const std::filesystem::path path = folder.file("model.cxm");
    surface.writeToFile(path.string());
    EXPECT_EQ(fileText(path), text);
    // Failures are reported, and the file written before stays whole.
    const std::string missing = folder.file("missing/model.cxm").string();
    try {
        surface.writeToFile(missing);
        ADD_FAILURE() << "writing into a missing folder did not throw";
    } catch (const cxex& e) {
        // The message has to name the target path in quotes.
        EXPECT_NE(e.getMessage().find("\"" + missing + "\""), std::string::npos) << e.getMessage();
    }
    // The failed write must not have created the missing folder on the way.
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
    // The target here is an existing folder, which cannot be replaced by a file.
    EXPECT_THROW(surface.writeToFile(folder.path().string()), cxex);
    EXPECT_EQ(fileText(path), text);

    // A write that fails part-way (here: a file size limit of half the text) leaves the old
    // text, not a truncated file.
    const int status = cxtest::runWithFileSizeLimit(text.size() / 2, [&] {
        // Reports the outcome as a status: 0 when the write threw cxex, 1 when it went through in
        // spite of the limit. The check after the call expects 0.
        try {
            surface.writeToFile(path.string());
        } catch (const cxex&) {
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fileText(path), text);
}
