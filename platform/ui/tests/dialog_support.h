// What the dialog tests share: the test templates, the editor's dialogs
// read from its res/ folder, a host window for child dialogs and a dialog
// that records the notifications it gets.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/ddx.h"
#include "platform/ui/dialog.h"
#include "platform/ui/testing.h"
#include "platform/testing/test_paths.h"

namespace dialog_test {

// Each id must equal the number that opens its DIALOG block in kTestScript.
inline constexpr UINT kControlsDialog = 9001;
inline constexpr UINT kModalDialog = 9002;
inline constexpr UINT kPageA = 9003;
inline constexpr UINT kPageB = 9004;
inline constexpr UINT kPageC = 9005;

// Dialogs of the tests, in the template syntax.
inline const char* const kTestScript = R"(
#define IDC_NAME 100
#define IDC_NUMBER 101
#define IDC_TEXT 102
#define IDC_FLAG 103
#define IDC_MANUAL 104
#define IDC_KIND 105
#define IDC_SORTED 106
#define IDC_LIST 107
#define IDC_DATE 108
#define IDC_SPIN 109
#define IDC_R1 110
#define IDC_R2 111
#define IDC_R3 112
#define IDC_R4 113
#define IDC_PUSH 114
#define IDC_LINK 115
#define IDC_SECRET 116
#define IDC_TRI 117
#define IDC_BUDDY 118
#define IDC_CODE 119
#define IDC_LOWER 120

9001 DIALOGEX 0, 0, 300, 260
STYLE DS_SETFONT | WS_POPUP | WS_CAPTION
CAPTION "Controls"
FONT 8, "MS Shell Dlg", 0, 0, 0x1
BEGIN
    EDITTEXT        IDC_NAME, 10, 10, 100, 14, ES_AUTOHSCROLL
    EDITTEXT        IDC_NUMBER, 10, 30, 50, 14, ES_NUMBER
    EDITTEXT        IDC_TEXT, 10, 50, 100, 40, ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL
    AUTOCHECKBOX    "Flag", IDC_FLAG, 10, 95, 60, 10
    CHECKBOX        "Manual", IDC_MANUAL, 80, 95, 60, 10
    COMBOBOX        IDC_KIND, 120, 10, 100, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
    COMBOBOX        IDC_SORTED, 120, 30, 100, 80, CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP
    LISTBOX         IDC_LIST, 120, 50, 100, 40, LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_TABSTOP
    CONTROL         "", IDC_DATE, "SysDateTimePick32", DTS_RIGHTALIGN | WS_TABSTOP, 120, 95, 80, 15
    EDITTEXT        IDC_BUDDY, 230, 10, 40, 14, ES_NUMBER
    CONTROL         "", IDC_SPIN, "msctls_updown32", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY, 270, 10, 10, 14
    AUTORADIOBUTTON "One", IDC_R1, 10, 120, 40, 10, WS_GROUP
    AUTORADIOBUTTON "Two", IDC_R2, 10, 132, 40, 10
    AUTORADIOBUTTON "Three", IDC_R3, 10, 144, 40, 10
    AUTORADIOBUTTON "Other group", IDC_R4, 10, 156, 60, 10, WS_GROUP
    PUSHBUTTON      "Push", IDC_PUSH, 120, 120, 50, 14
    LTEXT           "&Link", IDC_LINK, 120, 140, 50, 8, SS_NOTIFY
    EDITTEXT        IDC_SECRET, 120, 155, 50, 14, ES_PASSWORD | ES_AUTOHSCROLL
    EDITTEXT        IDC_CODE, 180, 155, 30, 14, ES_UPPERCASE | ES_AUTOHSCROLL
    EDITTEXT        IDC_LOWER, 215, 155, 30, 14, ES_LOWERCASE | ES_AUTOHSCROLL
    AUTO3STATE      "Three states", IDC_TRI, 10, 170, 80, 10
    LTEXT           "Not in the tab order", IDC_STATIC, 10, 190, 100, 8
    GROUPBOX        "Frame", IDC_STATIC, 5, 110, 90, 75
    DEFPUSHBUTTON   "OK", IDOK, 180, 230, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 240, 230, 50, 14, NOT WS_TABSTOP
END

9002 DIALOG 0, 0, 200, 80
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Modal"
FONT 8, "MS Sans Serif"
BEGIN
    EDITTEXT        IDC_NAME, 10, 10, 100, 14
    EDITTEXT        IDC_NUMBER, 10, 30, 50, 14
    PUSHBUTTON      "Apply", IDC_PUSH, 120, 10, 50, 14
    DEFPUSHBUTTON   "OK", IDOK, 90, 60, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 145, 60, 50, 14
END

9003 DIALOGEX 0, 0, 200, 100
STYLE DS_SETFONT | WS_CHILD | WS_DISABLED | WS_CAPTION
CAPTION "First"
FONT 8, "MS Shell Dlg"
BEGIN
    EDITTEXT        IDC_NUMBER, 10, 10, 50, 14
END

9004 DIALOGEX 0, 0, 250, 120
STYLE DS_SETFONT | WS_CHILD | WS_DISABLED | WS_CAPTION
CAPTION "Second"
FONT 8, "MS Shell Dlg"
BEGIN
    EDITTEXT        IDC_NAME, 10, 10, 100, 14
END

9005 DIALOGEX 0, 0, 100, 50
STYLE DS_SETFONT | WS_CHILD | WS_DISABLED | WS_CAPTION
CAPTION "Third"
FONT 8, "MS Shell Dlg"
BEGIN
END
)";

inline std::vector<std::uint8_t> ReadSourceFile(const std::string& relative)
{
    // The path is relative to the source tree; binary mode keeps the bytes unchanged.
    std::ifstream in(::tyx::testing::SourceDir() + "/" + relative, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, and the result is an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The test templates and the editor's dialog files, registered once per
// test program as a program's resources are.
inline void RegisterDialogs()
{
    // A function-local static: the first call registers, later calls return at once, so every
    // fixture and Host can call this.
    static bool done = false;
    if (done)
        return;
    done = true;
    ui::RegisterResourceScript("dialog_tests.rc", kTestScript, std::strlen(kTestScript));
    // A wrapper script that pulls in the editor's header and three dialog files by name; the loop
    // below registers their contents under exactly those names.
    static const std::string editor = "#include \"resource.h\"\n"
                                      "#include \"dialogs/FormView.dlg\"\n"
                                      "#include \"dialogs/PagePlaceholder.dlg\"\n"
                                      "#include \"dialogs/DataItemGeneral.dlg\"\n";
    ui::RegisterResourceScript("editor_dialogs.rc", editor.data(), editor.size());
    for (const char* file : {"resource.h", "dialogs/FormView.dlg", "dialogs/PagePlaceholder.dlg",
                             "dialogs/DataItemGeneral.dlg"}) {
        // Each name is read from Tools/TYXEditor/res/ and registered as a file of
        // editor_dialogs.rc.
        const std::vector<std::uint8_t> bytes = ReadSourceFile(std::string("Tools/TYXEditor/res/") + file);
        ui::RegisterResourceFile("editor_dialogs.rc", file, bytes.data(), bytes.size());
    }
}

// A top-level window to hold child dialogs, sheets and form views.
class Host {
public:
    Host()
    {
        // Host readies the application and the templates itself, so fixtures that only hold a Host
        // need no SetUp.
        ui::testing::EnsureApplication();
        RegisterDialogs();
        window_.AttachWidget(new QWidget, true);
        // Large enough for the 900 by 760 form view that the editor tests place in it.
        window_.GetWidget()->resize(1000, 800);
        window_.GetWidget()->show();
        // Shown and activated so that child dialogs inside it can take the focus.
        ui::testing::ActivateWindow(&window_);
    }
    CWnd* Window() { return &window_; }

private:
    CWnd window_;
};

// One notification as a dialog got it.
struct Note {
    int id = 0;
    UINT code = 0;
    // The control that had the focus when it came.
    int focusId = 0;
    // Compares id and code only, so expected lists can ignore focusId.
    bool operator==(const Note& o) const { return id == o.id && code == o.code; }
};

// Writes "id:code " pairs for failure messages; focusId is left out, matching operator==.
inline std::string Describe(const std::vector<Note>& notes)
{
    std::ostringstream s;
    for (const Note& n : notes)
        s << n.id << ":" << static_cast<int>(n.code) << " ";
    return s.str();
}

// A dialog that records every WM_COMMAND notification and WM_NOTIFY code
// from its controls.
class RecordingDialog : public CDialog {
public:
    explicit RecordingDialog(UINT id = kControlsDialog, CWnd* parent = nullptr) : CDialog(id, parent) {}
    // Both handlers below append to this in arrival order.
    std::vector<Note> notes;
    // Runs at a control's kill-focus notification (a page's handler).
    std::function<void(int id)> onKillFocus;

    // The notes of one control, in arrival order.
    std::vector<Note> Of(int id) const
    {
        std::vector<Note> out;
        for (const Note& n : notes)
            if (n.id == id)
                out.push_back(n);
        return out;
    }
    // How many times the control sent that code.
    int Count(int id, UINT code) const
    {
        int n = 0;
        for (const Note& note : notes)
            n += note.id == id && note.code == code;
        return n;
    }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // A nonzero lParam is the sending control's window handle; menu and accelerator commands
        // carry zero and are not recorded.
        if (lParam != 0) {
            const int id = LOWORD(static_cast<DWORD>(wParam));
            const UINT code = HIWORD(static_cast<DWORD>(wParam));
            // Focus is read as the notification arrives, so a test can see where it stood at that
            // moment.
            notes.push_back({id, code, ui::testing::FocusedControlId(this)});
            // onKillFocus runs only for an edit's EN_KILLFOCUS, and before the base handler.
            if (code == EN_KILLFOCUS && onKillFocus)
                onKillFocus(id);
        }
        // The base still gets every command, so message-map handlers keep running.
        return CDialog::OnCommand(wParam, lParam);
    }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        // WM_NOTIFY's lParam points at the NMHDR that begins every notification structure; only
        // idFrom and code are kept.
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        notes.push_back({static_cast<int>(header->idFrom), header->code, ui::testing::FocusedControlId(this)});
        return CDialog::OnNotify(wParam, lParam, result);
    }
};

}  // namespace dialog_test
