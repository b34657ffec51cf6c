// Message boxes and the open-file dialog of the host's user interface. Nobody sits at the
// screen here: every box and dialog is recorded and printed on standard error, and answered
// from a script that tests (or a headless host) fill beforehand.
#pragma once

#include "platform/WinShimsTypes.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

namespace cxplat {

struct MessageBoxRecord {
    HWND owner = nullptr;
    std::wstring text;
    std::wstring caption;
    UINT style = MB_OK;
    int answer = IDOK;
};

// MessageBoxW: records the box and answers with the next scripted answer, or, when none is
// queued, with the default button (as pressing Enter would). A scripted answer that is not
// a button of the box is reported on the debugger output and the default button answers.
int messageBox(HWND owner, std::wstring_view text, std::wstring_view caption, UINT style);
void queueMessageBoxAnswer(int answer);
const std::vector<MessageBoxRecord>& messageBoxLog();

struct OpenFileRequest {
    HWND owner = nullptr;
    std::wstring filter; // "description|*.ext|description|*.ext|"
    std::wstring defaultExtension;
    std::wstring initialFile;
    std::wstring initialFolder;
    DWORD flags = 0;
};

// The common open-file dialog: records the request and gives the next scripted choice,
// taken as the path the user ended up with; no queued choice (or a queued cancel) is Cancel.
std::optional<std::wstring> openFileDialog(const OpenFileRequest& request);
void queueOpenFileChoice(std::optional<std::wstring> path);
const std::vector<OpenFileRequest>& openFileDialogLog();

// --- modal dialogs (DialogBox) ---
// A dialog template: its caption, size and font, and its controls in tab order (position
// and size in dialog units). A control without an id has id -1.
enum class DialogControlKind { DefaultButton, Button, GroupBox, AutoRadioButton, ComboBox, Static };

struct DialogControl {
    int id = -1;
    DialogControlKind kind = DialogControlKind::Static;
    std::wstring text;
    int x = 0, y = 0, width = 0, height = 0;
};

struct DialogTemplate {
    std::wstring caption;
    int width = 0, height = 0;
    std::wstring fontName;
    int fontSize = 8;
    std::vector<DialogControl> controls;
};

// One action of the user in a dialog: a click on a button or radio button, or the choice of
// a combo box entry by index.
struct DialogInput {
    enum class Kind { Click, Select };
    Kind kind = Kind::Click;
    int control = -1;
    int index = -1;

    static DialogInput click(int control) { return {Kind::Click, control, -1}; }
    static DialogInput select(int control, int index) { return {Kind::Select, control, index}; }
};

// Notification codes that reach OnCommand.
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;

// A running modal dialog: the add-in derives its dialog class and answers its handlers; the
// user's inputs come from the script (queueDialogInputs). An automatic radio button checks
// itself and unchecks the other radio buttons of its run of radio buttons in the template.
class ModalDialog {
public:
    virtual ~ModalDialog() = default;
    // OnInitDialog, then each queued input reaches OnCommand until EndDialog is called. When
    // the inputs run out first, the default button is pressed (as Enter would), and then, if
    // the dialog is still open, Cancel. The result given to EndDialog.
    int DoModal(HWND parent, const DialogTemplate& dialog);

protected:
    virtual void OnInitDialog() {}
    virtual void OnCommand(int id, UINT code) { (void)id, (void)code; }

    // Whether the template has a window of that id.
    bool HasControl(int id) const;
    void SetCheck(int id, bool checked);
    bool IsChecked(int id) const;
    // The new entry's index; -1 without such a combo box.
    int ComboAddString(int id, std::wstring_view text);
    // An index outside the entries selects nothing.
    void ComboSetCurSel(int id, int index);
    // -1 when nothing is selected.
    int ComboGetCurSel(int id) const;
    void EndDialog(int result);

private:
    struct ControlState {
        const DialogControl* control = nullptr;
        bool checked = false;
        std::vector<std::wstring> items;
        int selection = -1;
    };
    ControlState* find(int id);
    const ControlState* find(int id) const;
    void clickRadio(const DialogControl& control);
    // Applies one input; false (reported) when the dialog has no such control or entry.
    bool apply(const DialogInput& input, std::string& said);

    const DialogTemplate* mTemplate = nullptr;
    std::map<int, ControlState> mControls;
    std::optional<int> mResult;
};

// What a dialog showed and what the user did there.
struct DialogRecord {
    std::wstring caption;
    std::vector<DialogInput> inputs; // those that reached the dialog
    int result = IDCANCEL;
    // The state the dialog closed with: radio buttons checked, combo box selections.
    std::map<int, bool> checked;
    std::map<int, int> selections;
};

// The inputs of the next dialog shown (one call per dialog, in order).
void queueDialogInputs(std::vector<DialogInput> inputs);
const std::vector<DialogRecord>& dialogLog();

// Forgets every record and every queued answer of all three.
void resetDialogs();
// Whether boxes and dialogs are printed on standard error (on at start).
void setDialogEcho(bool on);

} // namespace cxplat
