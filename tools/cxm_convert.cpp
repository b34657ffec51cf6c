// The command-line road into the kernel, standing in for the host's File > Open of a CXM
// file: reads a model, prints a short summary and writes it back as canonical "#CX0200" text.
// Run with --help for the usage.
#include "cx4/Point"
#include "foundation/Exception.h"
#include "foundation/SafeFileWrite.h"
#include "grips/ExGrip.h"
#include "repair/ModelTextCheck.h"
#include "surface/CorvexSurface.h"
#include "textio/ExtensionNames.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace {

constexpr const char* kUsage =
    "Usage: cxm INPUT.cxm [-o OUTPUT.cxm] [--no-check]\n"
    "\n"
    "Reads a CXM model (\"#CX0200\" text), checks that it is sound (its mesh records,\n"
    "compound grips, end conditions and extensions), prints a short summary of it (faces,\n"
    "edges, vertices, links, grips, the extensions present and the box of the control\n"
    "points) and, with -o, writes the model back as canonical \"#CX0200\" text.\n"
    "\n"
    "Options:\n"
    "  -o PATH     write the canonical text to PATH (an existing file is replaced once the\n"
    "              whole text is written, and keeps its mode; a symbolic link is written\n"
    "              through to its target; a device such as /dev/stdout is written directly)\n"
    "  --no-check  skip the validity check: summarise and write a model even when it is\n"
    "              not sound\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "Exit status: 0 when the model was read (and written); 1 when the input cannot be\n"
    "read (a missing file, a folder, an empty file, text that is not a model the kernel\n"
    "reads) or the output cannot be written: one line on standard error says why, and no\n"
    "file is written; also 1 when the model fails the validity check: one line on\n"
    "standard error says so, each problem found follows on a line of its own\n"
    "(\"FILE:LINE: \" and the problem; at most 20 of a kind, then a line counting the\n"
    "rest), and no file is written; 2 for a wrong command line.\n"
    "A number that cannot be read (not a number, out of its field's range, or not finite)\n"
    "is a warning on standard error naming its file, line and text (at most 20, then a\n"
    "count): its field and the fields after it on the line keep their defaults, a knot\n"
    "interval becomes not-a-number, which the validity check refuses.\n"
    "Texts in the old formats (\"#CX0101\", \"#CX0102\", headerless) are read and\n"
    "converted. Each line their readers pass over is a warning on standard error,\n"
    "\"FILE:LINE: \" and what was not read (at most 20 of a kind, then a line counting the\n"
    "rest); what they hold that the surface cannot carry is one line \"FILE: \" and what,\n"
    "a kind each. An old text that cannot be converted is refused as above.\n"
    "User knots (106), smart grips (50000), UVs (100001) and geometry sets (100002) are\n"
    "read and written. Lines of other extension types this build does not read are\n"
    "written back unchanged; a warning on standard error counts them, one line per type.\n";

// Carries the one line of standard error that ends the program with status 1.
struct InputError {
    explicit InputError(std::string message_, std::string details_ = {})
        : message(std::move(message_)), details(std::move(details_))
    {
    }
    std::string message;
    std::string details; // further lines, each ended by a line end
};

struct Options {
    std::string input;
    std::optional<std::string> output;
    bool check = true;
};

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

std::string readInputFile(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        throw InputError{quoted(path) + ": no such file"};
    if (error)
        throw InputError{quoted(path) + ": " + error.message()};
    if (std::filesystem::is_directory(status))
        throw InputError{quoted(path) + " is a folder, not a model file"};
    if (!std::filesystem::is_regular_file(status))
        throw InputError{quoted(path) + " is not a regular file"};

    std::ifstream file(path, std::ios_base::binary);
    if (!file)
        throw InputError{quoted(path) + " cannot be opened for reading"};
    // One piece of the file's size, then whatever more it holds by now.
    std::string text(static_cast<std::size_t>(std::filesystem::file_size(path, error)), '\0');
    if (error)
        text.clear();
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (file)
        text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad())
        throw InputError{quoted(path) + " cannot be read"};
    if (text.empty())
        throw InputError{quoted(path) + " is empty"};
    return text;
}

// The kernel's console lines (the reader's warnings) go to standard output; while a model is
// read they go to standard error, apart from the summary.
class WarningsToStandardError {
public:
    WarningsToStandardError() : mPrevious(std::cout.rdbuf(std::cerr.rdbuf())) {}
    ~WarningsToStandardError() { std::cout.rdbuf(mPrevious); }
    WarningsToStandardError(const WarningsToStandardError&) = delete;
    WarningsToStandardError& operator=(const WarningsToStandardError&) = delete;

private:
    std::streambuf* mPrevious;
};

// What an old-format text held that the surface did not take, a line each: "FILE:N: what"
// for a line passed over, "FILE: what" for counts and what the conversion did not carry.
void printOldTextReports(const std::string& path, const cx4::ModelTextCheck& model)
{
    for (const cx4::ModelProblem& report : model.oldTextReports)
        std::cerr << cx4::describeModelProblem(path, report) << "\n";
}

// Reads the model and, when asked, checks it; the numbers that could not be read are told on
// standard error, one line each with its file and line.
cx4::ModelTextCheck readModel(cx4::CorvexSurface& surface, const std::string& path, const std::string& text,
                              bool check)
{
    cx4::ModelTextCheck model;
    {
        const WarningsToStandardError warnings;
        try {
            cx4::readModelText(surface, text, check, model);
        } catch (const cxex& e) {
            printOldTextReports(path, model);
            throw InputError{quoted(path) + ": " + e.getFullMessage()};
        } catch (const std::bad_alloc&) {
            throw InputError{quoted(path) + ": not enough memory to read the model"};
        }
    }
    printOldTextReports(path, model);
    if (!model.read)
        throw InputError{quoted(path) + " is not a model text (too short to hold a header)"};
    for (const cx4::ModelProblem& number : model.unreadNumbers)
        std::cerr << cx4::describeModelProblem(path, number) << "\n";
    // Nothing walks a model before it is known to be sound.
    if (model.checked && !model.sound) {
        std::string details;
        for (const cx4::ModelProblem& problem : model.problems)
            details += cx4::describeModelProblem(path, problem) + "\n";
        throw InputError{quoted(path) + " is not a sound model; the validity check found:", details};
    }
    return model;
}

template <typename List>
uint64_t liveCount(const List& list)
{
    return list.size() - static_cast<uint64_t>(list.deleted().size());
}

void printSummary(const cx4::CorvexSurface& surface, const std::string& path, std::ostream& out)
{
    out << path << ":\n";
    out << "  faces " << liveCount(surface.faces()) << ", edges " << liveCount(surface.edges())
        << ", vertices " << liveCount(surface.verts()) << ", links "
        << liveCount(surface.links()) << "\n";

    const cx4::ExGrip* grips = cx4::findGripExtension(surface);
    out << "  grips " << (grips ? liveCount(grips->grips()) : 0) << "\n";

    out << "  extensions:";
    if (surface.extensions().empty())
        out << " none";
    for (const auto& [id, extension] : surface.extensions()) {
        const std::string name = cx4::extensionTypeName(static_cast<int32_t>(id));
        out << (name.empty() ? " type " : " " + name + " (type ") << id
            << (name.empty() ? "" : ")");
    }
    out << "\n";

    // Directions (weight 0) have no position and stay out of the box.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double low[3] = {kInf, kInf, kInf};
    double high[3] = {-kInf, -kInf, -kInf};
    uint64_t points = 0;
    if (grips) {
        for (const cx4::Point<3, double, 1>& p : grips->grips()) {
            if (p.w == 0)
                continue;
            const double position[3] = {p.x / p.w, p.y / p.w, p.z / p.w};
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], position[k]);
                high[k] = std::max(high[k], position[k]);
            }
            ++points;
        }
    }
    if (points == 0) {
        out << "  control points: none\n";
        return;
    }
    out << "  control points: box (" << low[0] << ", " << low[1] << ", " << low[2] << ") to ("
        << high[0] << ", " << high[1] << ", " << high[2] << ")\n";
}

// A failed write leaves the old file as it was, and nothing beside it.
void writeModel(const cx4::CorvexSurface& surface, const std::string& path)
{
    std::string text;
    surface.writeToString(text);
    // The summary comes first, also when the model goes to standard output.
    std::cout.flush();
    try {
        cx4::writeFileSafely(path, text);
    } catch (const cxex& e) {
        throw InputError{e.getMessage()};
    }
}

// Parses the command line; nullopt when only the help was asked for.
std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    bool haveInput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help")
            return std::nullopt;
        if (argument == "-o") {
            if (i + 1 >= argc)
                throw std::invalid_argument("-o needs a path");
            if (options.output)
                throw std::invalid_argument("-o is given twice");
            options.output = argv[++i];
            if (options.output->empty())
                throw std::invalid_argument("-o needs a path, not an empty text");
        } else if (argument == "--no-check") {
            options.check = false;
        } else if (argument.size() > 1 && argument[0] == '-') {
            throw std::invalid_argument("unknown option " + argument);
        } else if (haveInput) {
            throw std::invalid_argument("only one input file is read");
        } else {
            options.input = argument;
            haveInput = true;
        }
    }
    if (!haveInput)
        throw std::invalid_argument("no input file");
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    std::optional<Options> options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << "cxm: " << e.what() << " (cxm --help shows the usage)\n";
        return 2;
    }
    if (!options) {
        std::cout << kUsage;
        return 0;
    }

    try {
        const std::string text = readInputFile(options->input);
        cx4::CorvexSurface surface;
        readModel(surface, options->input, text, options->check);
        printSummary(surface, options->input, std::cout);
        if (options->output) {
            writeModel(surface, *options->output);
            std::cout << "wrote " << *options->output << "\n";
        }
        // What standard output could not take (a full disk, a closed pipe) is a failure too.
        if (!std::cout.flush())
            throw InputError{"standard output cannot be written"};
    } catch (const InputError& e) {
        std::cout.flush();
        std::cerr << "cxm: error: " << e.message << "\n" << e.details;
        return 1;
    } catch (const cxex& e) {
        std::cout.flush();
        std::cerr << "cxm: error: " << e.getFullMessage() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << "cxm: error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
