/*
 * Plays message boxes, open-file dialogs and modal dialogs without a screen, from queues in one
 * shared state. Showing one takes the front entry of its own queue, falls back to a default when
 * that queue is empty, and appends to its own log, so scripts must be queued beforehand. DoModal
 * builds the control states, lets OnInitDialog fill them, then sends the inputs through apply,
 * which changes the control before it calls OnCommand.
 */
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
    // A nullopt entry is a queued Cancel: it uses up one dialog's place in the queue, whereas an
    // empty queue gives Cancel without using up anything.
    std::deque<std::optional<std::wstring>> choices;
    std::vector<DialogRecord> dialogs;
    std::deque<std::vector<DialogInput>> inputs;
    bool echo = true;
};

DialogState& state()
{
    static DialogState dialogs;
    return dialogs;
}

std::vector<int> buttonsOf(UINT style)
{
    // The low four bits choose the button set; the icon and default-button flags lie above them.
    // MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124, which masks to 4: Yes and No.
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
    // Bits 8 to 11 hold the zero-based index of the default button: 0x104 gives 1, so No in a
    // Yes/No box. An index past the end, such as MB_DEFBUTTON3 with two buttons, falls back to the
    // first button.
    const std::size_t defaultIndex = (style >> 8) & 0xF;
    int answer = buttons[defaultIndex < buttons.size() ? defaultIndex : 0];
    if (!dialogs.answers.empty()) {
        // The answer leaves the queue even when the box has no such button, so a wrong one does
        // not carry over to the next box.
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

bool ModalDialog::HasControl(int id) const { return find(id) != nullptr; }

ModalDialog::ControlState* ModalDialog::find(int id)
{
    const auto found = mControls.find(id);
    return id == -1 || found == mControls.end() ? nullptr : &found->second;
}

const ModalDialog::ControlState* ModalDialog::find(int id) const
{
    const auto found = mControls.find(id);
    return id == -1 || found == mControls.end() ? nullptr : &found->second;
}

void ModalDialog::SetCheck(int id, bool checked)
{
    if (ControlState* state = find(id))
        state->checked = checked;
}

bool ModalDialog::IsChecked(int id) const
{
    const ControlState* state = find(id);
    return state && state->checked;
}

int ModalDialog::ComboAddString(int id, std::wstring_view text)
{
    ControlState* state = find(id);
    if (!state || state->control->kind != DialogControlKind::ComboBox)
        return -1;
    state->items.emplace_back(text);
    return static_cast<int>(state->items.size()) - 1;
}

// Changes the selection without calling OnCommand; a scripted Select is what sends CBN_SELCHANGE.
// A control that is no combo box has no items, so its selection stays -1.
void ModalDialog::ComboSetCurSel(int id, int index)
{
    ControlState* state = find(id);
    if (!state)
        return;
    state->selection = index >= 0 && index < static_cast<int>(state->items.size()) ? index : -1;
}

int ModalDialog::ComboGetCurSel(int id) const
{
    const ControlState* state = find(id);
    return state ? state->selection : -1;
}

// Only stores the result: the calling handler runs on to its end, and DoModal stops before the
// next input. A second call before then replaces the result.
void ModalDialog::EndDialog(int result) { mResult = result; }

void ModalDialog::clickRadio(const DialogControl& clicked)
{
    // The run of radio buttons the clicked one stands in, in template order.
    const std::vector<DialogControl>& controls = mTemplate->controls;
    // The clicked control is found by its address, so it must be the template's own element and
    // not a copy.
    std::size_t at = 0;
    while (at < controls.size() && &controls[at] != &clicked)
        ++at;
    // With a group box, three radio buttons and a button, a click on index 2 moves first to 1 and
    // last to 3; indexes 1 and 3 are unchecked and 2 is checked.
    std::size_t first = at, last = at;
    while (first > 0 && controls[first - 1].kind == DialogControlKind::AutoRadioButton)
        --first;
    while (last + 1 < controls.size() && controls[last + 1].kind == DialogControlKind::AutoRadioButton)
        ++last;
    for (std::size_t i = first; i <= last && i < controls.size(); ++i)
        SetCheck(controls[i].id, i == at);
}

// Rejected input returns false before any state changes or OnCommand runs, so DoModal leaves it
// out of the record. said gathers the text of the accepted inputs for the echo.
bool ModalDialog::apply(const DialogInput& input, std::string& said)
{
    ControlState* state = find(input.control);
    const std::string name = std::to_string(input.control);
    if (!state) {
        outputDebugString(("The dialog \"" + toUtf8(mTemplate->caption) + "\" has no control " + name + "\n").c_str());
        return false;
    }
    const DialogControl& control = *state->control;
    if (input.kind == DialogInput::Kind::Select) {
        if (control.kind != DialogControlKind::ComboBox || input.index < 0
            || input.index >= static_cast<int>(state->items.size())) {
            outputDebugString(("The dialog \"" + toUtf8(mTemplate->caption) + "\" has no entry "
                               + std::to_string(input.index) + " in control " + name + "\n")
                                  .c_str());
            return false;
        }
        // Set before OnCommand, so that the handler already reads the new entry from
        // ComboGetCurSel; clickRadio runs before its notification for the same reason.
        state->selection = input.index;
        said += "select " + name + " \"" + toUtf8(state->items[static_cast<std::size_t>(input.index)]) + "\"; ";
        OnCommand(input.control, CBN_SELCHANGE);
        return true;
    }
    if (control.kind == DialogControlKind::GroupBox || control.kind == DialogControlKind::Static
        || control.kind == DialogControlKind::ComboBox) {
        outputDebugString(("The control " + name + " of the dialog \"" + toUtf8(mTemplate->caption)
                           + "\" cannot be clicked\n")
                              .c_str());
        return false;
    }
    if (control.kind == DialogControlKind::AutoRadioButton)
        clickRadio(control);
    said += "click " + name + " \"" + toUtf8(control.text) + "\"; ";
    OnCommand(input.control, BN_CLICKED);
    return true;
}

int ModalDialog::DoModal(HWND, const DialogTemplate& dialog)
{
    // mTemplate and the control states point into dialog, so the template must stay alive and
    // unchanged until DoModal returns.
    mTemplate = &dialog;
    mControls.clear();
    // Lets the same object be shown again: a result left from the last run would end the dialog
    // before its first input.
    mResult.reset();
    for (const DialogControl& control : dialog.controls)
        if (control.id != -1)
            mControls[control.id].control = &control;

    DialogRecord record;
    record.caption = dialog.caption;
    std::vector<DialogInput> inputs;
    if (!state().inputs.empty()) {
        // Taken off the queue before any handler runs, so a dialog opened from a handler gets the
        // next entry and not this one.
        inputs = std::move(state().inputs.front());
        state().inputs.pop_front();
    }
    std::string said;
    OnInitDialog();
    for (const DialogInput& input : inputs) {
        // A result given in OnInitDialog or by an earlier input ends the loop; the inputs left
        // over are dropped, not kept for the next dialog.
        if (mResult)
            break;
        if (apply(input, said))
            record.inputs.push_back(input);
    }
    // Out of inputs: Enter presses the default button; a dialog that stays open is closed.
    if (!mResult) {
        for (const DialogControl& control : dialog.controls) {
            if (control.kind == DialogControlKind::DefaultButton && control.id != -1) {
                const DialogInput enter = DialogInput::click(control.id);
                if (apply(enter, said))
                    record.inputs.push_back(enter);
                break;
            }
        }
    }
    if (!mResult)
        OnCommand(IDCANCEL, BN_CLICKED);
    // A handler may ignore the Cancel above and leave no result; IDCANCEL then stands in, so the
    // call ends anyway.
    const int result = mResult.value_or(IDCANCEL);
    record.result = result;
    for (const auto& [id, control] : mControls) {
        if (control.control->kind == DialogControlKind::AutoRadioButton)
            record.checked[id] = control.checked;
        if (control.control->kind == DialogControlKind::ComboBox)
            record.selections[id] = control.selection;
    }
    // Logged on closing, so a dialog opened from a handler stands in the log before the one that
    // opened it.
    state().dialogs.push_back(record);
    echo("[dialog] " + toUtf8(dialog.caption) + ": " + said + "-> " + buttonName(result) + "\n");
    mTemplate = nullptr;
    mControls.clear();
    return result;
}

void queueDialogInputs(std::vector<DialogInput> inputs) { state().inputs.push_back(std::move(inputs)); }

const std::vector<DialogRecord>& dialogLog() { return state().dialogs; }

void queueOpenFileChoice(std::optional<std::wstring> path) { state().choices.push_back(std::move(path)); }

const std::vector<OpenFileRequest>& openFileDialogLog() { return state().requests; }

void resetDialogs()
{
    const bool echoOn = state().echo;
    // A fresh state empties all logs and queues at once; the echo switch is a setting rather than
    // a record, so it is carried over.
    state() = DialogState();
    state().echo = echoOn;
}

void setDialogEcho(bool on) { state().echo = on; }

} // namespace cxplat
