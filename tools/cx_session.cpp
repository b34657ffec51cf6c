// An edit session run from a script in the simulated host: imports a model as cx_import does,
// then plays the script's actions as the user would (the feature's page, its controls, the
// mouse in the view, keys, commands, message box answers) and writes the frames and surface
// texts it asks for. Every action is echoed to standard error as a line that replays as is.
// Run with --help for the usage and the script's grammar.
#include "addin/AddinModule.h"
#include "addin/Feature.h"
#include "addin/SwAddin.h"
#include "addin/SwPartDoc.h"
#include "foundation/Exception.h"
#include "foundation/SafeFileWrite.h"
#include "platform/ComObject.h"
#include "platform/HostFeatures.h"
#include "platform/HostHarness.h"
#include "platform/HostPropertyPages.h"
#include "platform/HostViews.h"
#include "platform/OffscreenView.h"
#include "platform/WinShimsDialogs.h"
#include "platform/WinShimsKeyboard.h"
#include "platform/WinShimsText.h"
#include "surface/CorvexSurface.h"
#include "tools/HostCommand.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace fs = std::filesystem;

namespace {

// --help prints this text, and parseLine checks the grammar by hand. Nothing ties the two
// together, so a new verb or option needs a change in both places, and in Player::play as well.
constexpr const char* kUsage =
    "Usage: cx_session INPUT --script SCRIPT -o PREFIX [--units mm|cm|m|in]\n"
    "                  [--into new|current] [--size WxH] [--module PATH]\n"
    "\n"
    "Runs an edit session of the add-in in the simulated host from a script. Starts the host,\n"
    "connects the add-in and opens INPUT through File > Open as cx_import does (the same\n"
    "options; a CXM model, an OBJ mesh or a part file), looks at the part from above at an\n"
    "angle, framed on its bodies, and then plays SCRIPT, one action a line, as the user would.\n"
    "The script is read whole first: a line it cannot take stops the run before anything is\n"
    "played, naming the line. Each action is echoed to standard error as \"[session] ACTION\",\n"
    "a line that replays as is.\n"
    "\n"
    "Script (words separated by blanks; empty lines and lines starting with # are skipped):\n"
    "  edit                    edit the part's first feature: its page opens, the session starts\n"
    "  close ok|cancel         close the page: OK keeps the edits and rebuilds the feature,\n"
    "                          Cancel gives the surface back as it was when the page opened\n"
    "  mode grips|edges|faces  the page's edit mode (control points, edges or faces)\n"
    "  align on|off            the page's switch that aligns the triad to the selection\n"
    "  reload FILE             the page's reload button, choosing FILE in the open dialog\n"
    "                          (- cancels the dialog)\n"
    "  undo, redo              the page's undo and redo\n"
    "  command NAME            the add-in's command of that method (SubdivideFaces,\n"
    "                          ExtrudeFaces, ToggleBoxMode, ToggleZebraStripes, ...)\n"
    "  click POINT [MODS]      a press and release of the left button at POINT\n"
    "  down|move|up POINT [MODS]  one press, move or release\n"
    "  box POINT POINT [MODS]  a drag from the first point to the second\n"
    "  triad HANDLE @x,y,z ... [MODS]  a drag of a handle of the shown triad from its origin\n"
    "                          through the points of the part: 0 the centre, 1 2 3 the X, Y, Z\n"
    "                          arrows, 4 5 6 the XY, YZ, ZX planes, 7 8 9 the rings about Z,\n"
    "                          X, Y (a ring is grabbed at the first point); shift scales with\n"
    "                          an arrow or a plane, ctrl extrudes the selected faces at the\n"
    "                          drag's start; one drag is one undo step\n"
    "  key KEY [MODS]          a key stroke: a letter or digit, esc, tab, enter, space,\n"
    "                          delete or back\n"
    "  answer BUTTON           the button the next message box is answered with: ok,\n"
    "                          cancel, yes, no, abort, retry or ignore\n"
    "  frame NAME              repaint the view and write it as PREFIX-NAME.png\n"
    "  text NAME               write the canonical text of the feature's first surface as\n"
    "                          PREFIX-NAME.cxm\n"
    "POINT is X Y in the view's pixels (from the top left corner, y downwards) or @x,y,z, the\n"
    "pixel where that point of the part (in metres) shows. MODS are any of ctrl, shift, alt,\n"
    "held during the action. NAME is letters, digits, '.', '_' and '-'.\n"
    "\n"
    "Options:\n"
    "  --script SCRIPT  the script (required)\n"
    "  -o PREFIX        where frames and texts go (required); its folder is made when missing\n"
    "  --units U        unit of the model file: mm, cm, m (the default) or in\n"
    "  --into new       import into a new part (the default); --into current: the active one\n"
    "  --size WxH       the view's size in pixels (default 640x480)\n"
    "  --module PATH    the add-in module (default: addin/cxSwAddinU.dll beside this program)\n"
    "  -h, --help       show this help and exit\n"
    "\n"
    "Exit status: 0 when the file imported and every action was played and every file\n"
    "written; 1 when the file does not import, an action finds nothing to act on (no page\n"
    "open, no such command, no triad shown) or a file cannot be written; 2 for a wrong command\n"
    "line, a script that cannot be read or a line the script grammar does not take (its\n"
    "number is named).\n";

// Adds this tool's own settings to the shared host options. The defaults have to agree with the
// 640x480 that the help text promises.
struct Options : cxtool::HostOptions {
    fs::path script;
    int32_t width = 640;
    int32_t height = 480;
};

// Returns the exit status as well as printing, so main can end with "return usageError(...)".
// Status 2 keeps a wrong command line apart from a session that failed, which gives 1.
int usageError(const std::string& message)
{
    std::cerr << "cx_session: " << message << "\n" << "Try 'cx_session --help'.\n";
    return 2;
}

// A place in the view: pixels, or a point of the part.
struct Point {
    // Keeps the form the script used. The echo has to print the same form again, triad needs part
    // coordinates, and Player::mouse turns a part point into a pixel only when the action is
    // played, with the view as it stands then.
    std::variant<std::array<LONG, 2>, cxplat::HostVector3> at;

    std::string text() const
    {
        std::ostringstream out;
        // 17 significant digits are enough for any double to survive the trip through text. 0.1
        // prints as 0.10000000000000001, which numberOf reads back as the very same value, so a
        // replayed echo hits the same point.
        out.precision(17);
        if (const auto* pixel = std::get_if<std::array<LONG, 2>>(&at))
            out << (*pixel)[0] << ' ' << (*pixel)[1];
        else {
            const auto& p = std::get<cxplat::HostVector3>(at);
            out << '@' << p[0] << ',' << p[1] << ',' << p[2];
        }
        return out.str();
    }
};

// One line of the script, checked.
struct Action {
    // Number of the line in the script, counted from 1, for the message when the action fails.
    int line = 0;
    std::string verb;
    std::string word; // the argument word: mode, button, name, file, key
    std::vector<Point> points;
    cxplat::HostKeys keys;
    // Virtual key code that parseLine worked out from word; it stays 0 for verbs other than key.
    int key = 0;

    // The canonical line: what the echo prints and what replays.
    std::string text() const
    {
        // The parts follow the order parseLine expects: verb, word, points, modifiers. The
        // modifiers come out in a fixed order, so "click 10 20 shift ctrl" echoes as "click 10 20
        // ctrl shift" and means the same.
        std::string out = verb;
        if (!word.empty())
            out += ' ' + word;
        for (const Point& point : points)
            out += ' ' + point.text();
        if (keys.ctrl)
            out += " ctrl";
        if (keys.shift)
            out += " shift";
        if (keys.alt)
            out += " alt";
        return out;
    }
};

// Splits at white space and knows no quoting. A file name with a blank in it becomes two words,
// which the word count check for reload then refuses.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Takes the text only when all of it is one number: "1.5x" stops before the end, and empty text is
// an error. from_chars also accepts "inf" and "nan", hence the test for a finite value. It ignores
// the locale, so the decimal sign is a point everywhere.
std::optional<double> numberOf(const std::string& text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Whole numbers only: "10.5" stops at the point and is refused, and so is a value too big for
// LONG. Negative numbers pass, so callers with a range check it themselves. It also reads triad
// handles and the two sides of --size.
std::optional<LONG> pixelOf(const std::string& text)
{
    LONG value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// A point from words[at...]: one word "@x,y,z" or two pixel words; advances at.
std::optional<Point> pointOf(const std::vector<std::string>& words, std::size_t& at)
{
    if (at >= words.size())
        return std::nullopt;
    const std::string& first = words[at];
    // The first character decides the form. After an '@' there is no falling back to pixels, so a
    // malformed part point is refused as a whole.
    if (!first.empty() && first[0] == '@') {
        std::vector<double> values;
        std::istringstream in(first.substr(1));
        // An empty part between two commas, as in "@1,,3", reaches numberOf as empty text and
        // refuses the point.
        for (std::string part; std::getline(in, part, ',');) {
            const auto value = numberOf(part);
            if (!value)
                return std::nullopt;
            values.push_back(*value);
        }
        if (values.size() != 3)
            return std::nullopt;
        // The position moves only once the point is accepted. After a refusal it still names the
        // offending word, which the triad branch of parseLine relies on.
        ++at;
        return Point{cxplat::HostVector3{values[0], values[1], values[2]}};
    }
    // A pixel point needs two words, so the second one must be known to exist before it is
    // indexed.
    if (at + 1 >= words.size())
        return std::nullopt;
    const auto x = pixelOf(words[at]), y = pixelOf(words[at + 1]);
    if (!x || !y)
        return std::nullopt;
    at += 2;
    return Point{std::array<LONG, 2>{*x, *y}};
}

// The modifier words from words[at] to the end; false for any other word.
bool modifiersOf(const std::vector<std::string>& words, std::size_t at, cxplat::HostKeys& keys)
{
    // Order and repetition do not matter, and a position at the end of the words succeeds with
    // nothing set, which makes modifiers optional. On false some flags may already be set;
    // parseLine then drops the whole action.
    for (; at < words.size(); ++at) {
        if (words[at] == "ctrl")
            keys.ctrl = true;
        else if (words[at] == "shift")
            keys.shift = true;
        else if (words[at] == "alt")
            keys.alt = true;
        else
            return false;
    }
    return true;
}

std::optional<int> virtualKeyOf(const std::string& name)
{
    // Names are matched exactly as written, so "Esc" is not a key.
    static const std::map<std::string, int> named{{"esc", VK_ESCAPE}, {"tab", VK_TAB},       {"enter", VK_RETURN},
                                                  {"space", 0x20},    {"delete", VK_DELETE}, {"back", VK_BACK}};
    if (const auto found = named.find(name); found != named.end())
        return found->second;
    // Virtual key codes of letters and digits equal their upper case ASCII codes: "a" and "A" both
    // give 65, "7" gives 55. The cast is needed because isalnum and toupper are undefined for
    // negative char values.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return std::toupper(static_cast<unsigned char>(name[0]));
    return std::nullopt;
}

std::optional<int> buttonOf(const std::string& name)
{
    // parseLine uses this table to check the word and Player::play to get its value, so whatever
    // passes the first is sure to be found by the second.
    static const std::map<std::string, int> buttons{{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT},
                                                    {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"yes", IDYES},
                                                    {"no", IDNO}};
    const auto found = buttons.find(name);
    return found == buttons.end() ? std::nullopt : std::optional<int>(found->second);
}

bool isOutputName(const std::string& name)
{
    // The name becomes part of a file name behind the prefix. Without separators it cannot lead
    // into another folder, and without blanks it stays one word in the echoed line.
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

// The action of one line, or why the line is not one.
std::variant<Action, std::string> parseLine(const std::vector<std::string>& words, int line)
{
    Action action;
    action.line = line;
    // Needs at least one word; readScript skips lines that have none.
    action.verb = words[0];
    const std::string& verb = action.verb;
    const std::size_t count = words.size();
    // Gives the argument when it is the single one and among the choices. A lacking, extra or
    // unknown word all end in nullopt, so each verb needs just one message.
    const auto oneWord = [&](std::initializer_list<const char*> choices) -> std::optional<std::string> {
        if (count != 2)
            return std::nullopt;
        for (const char* choice : choices)
            if (words[1] == choice)
                return words[1];
        return std::nullopt;
    };
    if (verb == "edit" || verb == "undo" || verb == "redo") {
        if (count != 1)
            return verb + " takes nothing after it";
    } else if (verb == "close") {
        const auto word = oneWord({"ok", "cancel"});
        if (!word)
            return std::string("close takes ok or cancel");
        action.word = *word;
    } else if (verb == "mode") {
        const auto word = oneWord({"grips", "edges", "faces"});
        if (!word)
            return std::string("mode takes grips, edges or faces");
        action.word = *word;
    } else if (verb == "align") {
        const auto word = oneWord({"on", "off"});
        if (!word)
            return std::string("align takes on or off");
        action.word = *word;
    } else if (verb == "reload" || verb == "command") {
        // Only the number of words is checked here. Whether the file or the method exists shows
        // when the action is played, and an unknown method then ends the run with status 1, not 2.
        if (count != 2)
            return verb + (verb == "reload" ? " takes one file (or -)" : " takes one method name");
        action.word = words[1];
    } else if (verb == "answer") {
        if (count != 2 || !buttonOf(words[1]))
            return std::string("answer takes ok, cancel, yes, no, abort, retry or ignore");
        action.word = words[1];
    } else if (verb == "frame" || verb == "text") {
        if (count != 2 || !isOutputName(words[1]))
            return verb + " takes one name of letters, digits, '.', '_' and '-'";
        action.word = words[1];
    } else if (verb == "key") {
        // The count is tested first because words[1] may not exist. When there is no key, the
        // condition below stops before it looks at the modifiers.
        const auto key = count >= 2 ? virtualKeyOf(words[1]) : std::nullopt;
        if (!key || !modifiersOf(words, 2, action.keys))
            return std::string("key takes a letter, a digit, esc, tab, enter, space, delete or back, then ctrl, "
                               "shift or alt");
        action.word = words[1];
        action.key = *key;
    } else if (verb == "click" || verb == "down" || verb == "move" || verb == "up" || verb == "box") {
        std::size_t at = 1;
        // pointOf moves the position past each point, whichever form it has. For "box 10 20 @0,0,0
        // shift" it goes from 1 to 3 to 4, and the modifiers are read from word 4.
        for (int n = verb == "box" ? 2 : 1; n > 0; --n) {
            const auto point = pointOf(words, at);
            if (!point)
                return verb + " takes " + (verb == "box" ? "two points" : "a point")
                       + " (X Y in pixels, or @x,y,z), then ctrl, shift or alt";
            action.points.push_back(*point);
        }
        if (!modifiersOf(words, at, action.keys))
            return verb + " takes ctrl, shift or alt after its point";
    } else if (verb == "triad") {
        const auto handle = count >= 2 ? pixelOf(words[1]) : std::nullopt;
        std::size_t at = 2;
        // Collects words as long as they start with '@', so pixel points are not taken here. In
        // "triad 1 @0,0,0 @0.1,0,0 ctrl" it stops at word 4, the modifier. A malformed point also
        // ends the loop with the position still on it, and modifiersOf then refuses that word, so
        // the line fails.
        for (std::optional<Point> point; handle && at < count && words[at][0] == '@';) {
            if (!(point = pointOf(words, at)))
                break;
            action.points.push_back(*point);
        }
        // The handle is tested before anything else, since without one the loop has not run and
        // the other values mean nothing. At least one point is required.
        if (!handle || *handle < 0 || *handle > 9 || action.points.empty() || !modifiersOf(words, at, action.keys))
            return std::string("triad takes a handle 0 to 9, one or more points @x,y,z, then ctrl, shift or alt");
        // Kept as text for the echo; Player::triad parses it again and relies on the check above.
        action.word = words[1];
    } else {
        return "unknown action '" + verb + "'";
    }
    return action;
}

// The script's actions; false (after saying which line and why) when one is not taken.
bool readScript(const fs::path& path, std::vector<Action>& actions)
{
    // Binary mode delivers the bytes unchanged on every platform, so a carriage return from a file
    // with Windows line ends is dealt with below.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cx_session: cannot read the script " << path.string() << "\n";
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counts empty and comment lines too, so that the number in a message is the one an editor
        // shows.
        ++number;
        // wordsOf would skip the carriage return as a blank anyway, but the error message prints
        // the line itself.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> words = wordsOf(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        auto parsed = parseLine(words, number);
        if (const auto* why = std::get_if<std::string>(&parsed)) {
            std::cerr << "cx_session: " << path.string() << ":" << number << ": " << *why << ": " << line << "\n";
            return false;
        }
        actions.push_back(std::get<Action>(std::move(parsed)));
    }
    // The loop ends in the same way at the end of the file and on a read error. Without this test
    // a script cut short by an error would be played as if it were whole. An empty script is
    // accepted and yields no actions.
    if (in.bad()) {
        std::cerr << "cx_session: cannot read the script " << path.string() << "\n";
        return false;
    }
    return true;
}

// Goes from the host's document to the add-in's own record of its first feature, or nullptr when a
// link of that chain is absent. The store keeps ownership, so the pointer is for immediate use and
// should not be held across actions.
cxFeature* recordOf(cxplat::HostModelDoc& document)
{
    cxSwAddin* addin = cxSwAddin::Instance();
    cxSwPartDoc* partDoc = addin ? addin->FindPartDoc(&document) : nullptr;
    if (!partDoc || partDoc->mStore.mFeatures.empty())
        return nullptr;
    return partDoc->mStore.mFeatures.begin()->second.get();
}

// Plays the actions on the part in the host.
class Player {
public:
    Player(cxplat::HostHarness& host, const Options& options, const fs::path& scriptPath)
        : mHost(host), mOptions(options), mScript(scriptPath)
    {
    }

    // 0, or 1 after saying why the action failed.
    int play(const Action& action)
    {
        // endl flushes, so the log already names the action if playing it crashes or hangs.
        std::cerr << "[session] " << action.text() << std::endl;
        // Looked up afresh for each action, because an earlier one may have changed what is
        // active.
        cxplat::HostModelDoc* document = mHost.activeDocument();
        cxplat::HostModelView* view = mHost.activeView();
        if (!document || !view)
            return fail(action, "no part is open");
        const std::string& verb = action.verb;
        if (verb == "edit") {
            if (document->features().empty())
                return fail(action, "the part has no feature");
            mHost.editFeature(*document->features().front());
            // editFeature's own outcome is not looked at; an open page is the sign that the edit
            // began.
            if (!mHost.openPage())
                return fail(action, "no page opened");
            return 0;
        }
        if (verb == "close")
            return close(action, *document);
        if (verb == "mode" || verb == "align" || verb == "reload" || verb == "undo" || verb == "redo")
            return onPage(action);
        if (verb == "command") {
            // The command goes by name through the host's call into the add-in. Only the two codes
            // for an unknown name count as a failed action; with any other result, even a failing
            // one, the session goes on.
            const HRESULT hr = mHost.app().callAddin(mHost.cookie(), cxplat::fromUtf8(action.word), nullptr);
            mHost.processRedraws();
            if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND)
                return fail(action, "the add-in has no such command");
            return 0;
        }
        if (verb == "answer") {
            // Only queues the button, so the script has to put answer before the action that
            // raises the message box. The optional can be dereferenced because parseLine has
            // already looked the word up.
            cxplat::queueMessageBoxAnswer(*buttonOf(action.word));
            return 0;
        }
        if (verb == "key") {
            mHost.pressKey(action.key, action.keys);
            return 0;
        }
        if (verb == "triad")
            return triad(action);
        if (verb == "frame")
            return frame(action, *view);
        if (verb == "text")
            return text(action, *document);
        // What remains is click, down, move, up and box, as parseLine lets no other verb through.
        // A new verb without a branch above would end up here, where the first point is taken
        // without a check.
        return mouse(action, *view);
    }

private:
    // Prints script, line, reason and action, and returns 1 so that each caller can hand the
    // result straight back as its status.
    int fail(const Action& action, const std::string& why)
    {
        std::cerr << "cx_session: " << mScript.string() << ":" << action.line << ": " << why << ": " << action.text()
                  << "\n";
        return 1;
    }

    int close(const Action& action, cxplat::HostModelDoc& document)
    {
        const bool okay = action.word == "ok";
        if (!mHost.closePage(okay ? cxplat::kPageCloseOkay : cxplat::kPageCloseCancel))
            return fail(action, "no page is open");
        // A part can be without features once the page has closed. There is nothing to report
        // then, and front() on the empty list would be undefined.
        if (document.features().empty())
            return 0;
        const cxplat::HostFeature& feature = *document.features().front();
        std::cout << "Page closed (" << action.word << "): " << cxplat::toUtf8(feature.name()) << " rebuilt "
                  << feature.rebuildCount() << " times, " << feature.bodies().size() << " bodies"
                  << (feature.rebuildFailed() ? ", its last rebuild failed" : "") << "\n";
        return 0;
    }

    int onPage(const Action& action)
    {
        // Maps the mode words to the numbers checkPageOption takes. The keys have to cover every
        // word parseLine accepts for mode, since at() throws for any other.
        static const std::map<std::string, LONG> modes{{"grips", 18}, {"edges", 19}, {"faces", 20}};
        // Stays empty when the host has no page to act on, which is the one failure reported. The
        // HRESULT inside is not judged, so a call that returns a failure code still counts as
        // played.
        std::optional<HRESULT> done;
        if (action.verb == "mode")
            done = mHost.checkPageOption(modes.at(action.word));
        else if (action.verb == "align")
            done = mHost.setPageCheckbox(25, action.word == "on");
        else if (action.verb == "undo")
            done = mHost.pageUndo();
        else if (action.verb == "redo")
            done = mHost.pageRedo();
        else {
            // The choice must be queued before the button is pressed, because the press is what
            // opens the dialog. It is queued only with a page open, as otherwise it would stay
            // behind with no dialog to use it. nullopt stands for cancelling; a relative file name
            // is taken from the current folder.
            if (mHost.openPage())
                cxplat::queueOpenFileChoice(action.word == "-" ? std::nullopt
                                                               : std::optional<std::wstring>(
                                                                     fs::absolute(action.word).wstring()));
            done = mHost.pressPageButton(17);
        }
        return done ? 0 : fail(action, "no page is open");
    }

    int mouse(const Action& action, cxplat::HostModelView& view)
    {
        std::vector<std::array<LONG, 2>> pixels;
        for (const Point& point : action.points) {
            if (const auto* pixel = std::get_if<std::array<LONG, 2>>(&point.at))
                pixels.push_back(*pixel);
            else
                pixels.push_back(mHost.windowPointOf(view, std::get<cxplat::HostVector3>(point.at)));
        }
        // parseLine guarantees one point for these verbs and two for box, which is why front()
        // here and pixels[1] in the last branch need no check.
        const auto [x, y] = pixels.front();
        if (action.verb == "click")
            mHost.click(view, x, y, action.keys);
        else if (action.verb == "down")
            mHost.mouseDown(view, x, y, action.keys);
        else if (action.verb == "move")
            mHost.mouseMove(view, x, y, action.keys);
        else if (action.verb == "up")
            mHost.mouseUp(view, x, y, action.keys);
        else
            mHost.dragMouse(view, x, y, pixels[1][0], pixels[1][1], action.keys);
        return 0;
    }

    int triad(const Action& action)
    {
        std::vector<cxplat::HostVector3> points;
        // std::get would throw for a pixel, but parseLine admits only '@' points for triad.
        for (const Point& point : action.points)
            points.push_back(std::get<cxplat::HostVector3>(point.at));
        if (!mHost.triad())
            return fail(action, "no triad is shown");
        if (FAILED(mHost.dragTriad(*pixelOf(action.word), points, action.keys)))
            return fail(action, "the drag failed");
        return 0;
    }

    fs::path output(const std::string& name, const char* extension) const
    {
        // Joined as text, because the prefix ends in the start of a file name and not in a folder:
        // "out/run" with "v1.2" and ".png" gives out/run-v1.2.png. Setting the extension through
        // fs::path would cut off the ".2".
        return fs::path(mOptions.prefix.string() + "-" + name + extension);
    }

    int frame(const Action& action, cxplat::HostModelView& view)
    {
        const fs::path path = output(action.word, ".png");
        // The order counts: the view is repainted first, so that the image shows the effect of the
        // actions so far, and the surface is tested before it is used.
        if (!mHost.repaint(view) || !view.surface() || !view.surface()->savePng(path))
            return fail(action, "cannot write " + path.string());
        return 0;
    }

    int text(const Action& action, cxplat::HostModelDoc& document)
    {
        // Reads the surface from the add-in's record and not from the bodies the host shows, so
        // the text gives the add-in's own state, also while a page is open.
        cxFeature* record = recordOf(document);
        cx4::CorvexSurface* surface = record ? record->FirstSurface() : nullptr;
        if (!surface)
            return fail(action, "the part has no surface");
        std::string text;
        surface->writeToString(text);
        const fs::path path = output(action.word, ".cxm");
        // A failed write has to become a failed action with its script line. cxex gets a handler
        // of its own because its text comes from getMessage().
        try {
            cx4::writeFileSafely(path, text);
        } catch (const cxex& e) {
            return fail(action, e.getMessage());
        } catch (const std::exception& e) {
            return fail(action, "cannot write " + path.string() + ": " + e.what());
        }
        return 0;
    }

    // Host and options are borrowed and must outlive the player; in run both do.
    cxplat::HostHarness& mHost;
    const Options& mOptions;
    fs::path mScript;
};

int run(const Options& options, const std::vector<Action>& actions)
{
    cxplat::HostHarness host(cxplat::HostSettings{.viewWidth = options.width, .viewHeight = options.height});
    // The add-in has to be connected before the file is opened, since the import is its work.
    if (FAILED(host.loadAddin(L"cxSwAddin.cxSwAddin"))) {
        std::cerr << "cx_session: the add-in does not connect\n";
        return 1;
    }
    cxtool::setImportOptions(host, options.units, options.destination);
    const fs::path input = fs::absolute(options.input);
    std::cout << "File > Open: " << input.string() << "\n";
    const HRESULT opened = host.openFile(input);
    cxplat::HostModelDoc* document = host.activeDocument();
    // Only S_OK counts, so other success codes such as S_FALSE are treated as not imported. The
    // part must also hold a feature, as the actions need one to work on.
    if (opened != S_OK || !document || document->features().empty()) {
        if (!host.app().lastFileError().empty())
            std::cerr << "cx_session: " << host.app().lastFileError() << "\n";
        std::cerr << "cx_session: " << input.string() << ": the file was not imported; no action was played\n";
        return 1;
    }
    // Done after the import, so a file that does not import leaves no new folder behind.
    if (const std::error_code error = cxtool::makeOutputFolder(options.prefix)) {
        std::cerr << "cx_session: cannot make the folder " << options.prefix.parent_path().string() << ": "
                  << error.message() << "\n";
        return 1;
    }
    // The part seen from above at an angle, so that its relief shows, and framed on it.
    if (cxplat::HostModelView* view = host.activeView()) {
        cxplat::HostCamera camera = view->camera();
        // Takes just the rotation and leaves the rest of the camera as it was. Framing comes after
        // setCamera because what fits in the view depends on the direction of sight.
        camera.rotation = cxplat::HostCamera::isometric().rotation;
        view->setCamera(camera);
        view->fitBodies();
    }
    Player player(host, options, options.script);
    // Stops at the first failure, since later actions usually build on earlier ones. Frames and
    // texts written up to then stay on disk.
    for (const Action& action : actions)
        if (const int status = player.play(action); status != 0)
            return status;
    return 0;
}

// Splits at the first 'x': "800x600" gives 800 and 600, while "800x600x2" fails because "600x2" is
// not a whole number. Both limits, 16 and 4096, are themselves allowed.
std::optional<std::array<int32_t, 2>> sizeOf(const std::string& text)
{
    const std::size_t x = text.find('x');
    if (x == std::string::npos)
        return std::nullopt;
    const auto width = pixelOf(text.substr(0, x)), height = pixelOf(text.substr(x + 1));
    if (!width || !height || *width < 16 || *height < 16 || *width > 4096 || *height > 4096)
        return std::nullopt;
    return std::array<int32_t, 2>{*width, *height};
}

} // namespace

// LeakSanitizer's runtime looks this function up by its exact name, so it needs C linkage and has
// to stay outside the unnamed namespace.
extern "C" const char* __lsan_default_suppressions() { return cxtool::kLeakSuppressions; }

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option. It has to be called at most once for an option; readHostOption receives it for
        // the same purpose.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--script") {
            const auto v = value();
            if (!v || v->empty())
                return usageError("--script needs a file");
            options.script = *v;
        } else if (arg == "--size") {
            const auto v = value();
            const auto size = v ? sizeOf(*v) : std::nullopt;
            if (!size)
                return usageError("--size takes WIDTHxHEIGHT, each 16 to 4096 pixels");
            options.width = (*size)[0];
            options.height = (*size)[1];
        } else if (const std::string problem = cxtool::readHostOption(options, arg, value); !problem.empty()) {
            return usageError(problem);
        }
    }
    // Checked after the loop so that the arguments may come in any order.
    if (options.input.empty())
        return usageError("no input file");
    if (options.script.empty())
        return usageError("--script SCRIPT is required");
    if (options.prefix.empty())
        return usageError("-o PREFIX is required");
    std::vector<Action> actions;
    // Read before the host starts, so a mistake in the grammar costs no import and ends with
    // status 2.
    if (!readScript(options.script, actions))
        return 2;
    // The lambda borrows options and actions, which live in main until the call returns. The value
    // returned here becomes the exit status.
    return cxtool::runWithAddin("cx_session", options.module, [&] { return run(options, actions); });
}
