// Message boxes and the open-file dialog of the host's user interface. Nobody sits at the
// screen here: every box and dialog is recorded and printed on standard error, and answered
// from a script that tests (or a headless host) fill beforehand.
#pragma once

#include "platform/WinShimsTypes.h"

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

// Forgets every record and every queued answer of both.
void resetDialogs();
// Whether boxes and dialogs are printed on standard error (on at start).
void setDialogEcho(bool on);

} // namespace cxplat
