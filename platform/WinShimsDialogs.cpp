#include "platform/WinShimsDialogs.h"

#include "platform/DebugOutput.h"
#include "platform/WinShimsText.h"

#include <cstdio>
#include <deque>

namespace cxplat {

namespace {

struct DialogState {
    std::vector<MessageBoxRecord> boxes;
    std::deque<int> answers;
    std::vector<OpenFileRequest> requests;
    std::deque<std::optional<std::wstring>> choices;
    bool echo = true;
};

DialogState& state()
{
    static DialogState dialogs;
    return dialogs;
}

std::vector<int> buttonsOf(UINT style)
{
    switch (style & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

const char* buttonName(int answer)
{
    switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
    }
}

void echo(const std::string& line)
{
    if (!state().echo)
        return;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

int messageBox(HWND owner, std::wstring_view text, std::wstring_view caption, UINT style)
{
    DialogState& dialogs = state();
    const std::vector<int> buttons = buttonsOf(style);
    const std::size_t defaultIndex = (style >> 8) & 0xF;
    int answer = buttons[defaultIndex < buttons.size() ? defaultIndex : 0];
    if (!dialogs.answers.empty()) {
        const int scripted = dialogs.answers.front();
        dialogs.answers.pop_front();
        bool offered = false;
        for (int button : buttons)
            offered = offered || button == scripted;
        if (offered)
            answer = scripted;
        else
            outputDebugString(("Scripted answer " + std::to_string(scripted) + " is no button of the message box \"" +
                               toUtf8(caption) + "\"; its default button answers\n")
                                  .c_str());
    }
    dialogs.boxes.push_back({owner, std::wstring(text), std::wstring(caption), style, answer});
    echo("[message box] " + toUtf8(caption) + ": " + toUtf8(text) + " -> " + buttonName(answer) + "\n");
    return answer;
}

void queueMessageBoxAnswer(int answer) { state().answers.push_back(answer); }

const std::vector<MessageBoxRecord>& messageBoxLog() { return state().boxes; }

std::optional<std::wstring> openFileDialog(const OpenFileRequest& request)
{
    DialogState& dialogs = state();
    dialogs.requests.push_back(request);
    std::optional<std::wstring> choice;
    if (!dialogs.choices.empty()) {
        choice = std::move(dialogs.choices.front());
        dialogs.choices.pop_front();
    }
    echo("[open-file dialog] " + toUtf8(request.filter) + " -> " + (choice ? toUtf8(*choice) : "Cancel") + "\n");
    return choice;
}

void queueOpenFileChoice(std::optional<std::wstring> path) { state().choices.push_back(std::move(path)); }

const std::vector<OpenFileRequest>& openFileDialogLog() { return state().requests; }

void resetDialogs()
{
    const bool echoOn = state().echo;
    state() = DialogState();
    state().echo = echoOn;
}

void setDialogEcho(bool on) { state().echo = on; }

} // namespace cxplat
