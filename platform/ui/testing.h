// The test kit of the framework: drive the event loop and the idle work,
// use menus, toolbars and keys as a user would, answer popup menus, and
// write a picture of a window. Tests run headless (QT_QPA_PLATFORM=offscreen).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <functional>

#include "platform/testing/temp_dir.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frame.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/treectrl.h"

namespace ui::testing {

// The QApplication of the test program, created offscreen when none exists.
void EnsureApplication();
// Ends the application made by EnsureApplication, with every window (at the
// end of main).
void ShutdownApplication();
// Runs the events until none is pending, then the application's idle work
// and the deferred deletions.
void ProcessEvents();

// What the user sees of a command in the frame's menu bar once its popup
// opened (the command states are updated as they are before a popup shows).
struct MenuState {
    bool found = false;
    bool enabled = false;
    bool checked = false;
    std::u16string text;
};
MenuState MenuCommandState(CFrameWnd* frame, UINT command);
// Opens the popup that holds the command and chooses it; false when the
// command is not in the menu or is disabled. The events are processed.
bool ClickMenuCommand(CFrameWnd* frame, UINT command);
// The menu bar's popup titles, and one popup's visible items (command, text;
// 0 for separators, after the states were updated).
std::vector<std::u16string> MenuTitles(CFrameWnd* frame);
std::vector<std::pair<UINT, std::u16string>> MenuItems(CFrameWnd* frame, int popupIndex);

// A toolbar button's state after the idle update.
struct ButtonState {
    bool found = false;
    bool enabled = false;
    bool checked = false;
    std::u16string toolTip;
    std::u16string statusTip;
};
ButtonState ToolbarButtonState(CToolBar* bar, UINT command);
bool ClickToolbarButton(CToolBar* bar, UINT command);
// Presses the arrow of a drop-down button with the mouse.
bool ClickDropDownArrow(CToolBar* bar, UINT command);

// A key sequence ("Ctrl+N", "Shift+F6", "F10") pressed in a window (the
// focused widget of the window's top level).
void SendKeys(CWnd* window, const char* keys);
void TypeText(QWidget* widget, const std::u16string& text);

// The next popup menu a program shows chooses this command (0: it is
// dismissed); what it offered (every command, also in its submenus) and
// where it opened (screen) are recorded. Until it shows, the commands are
// empty.
void ChooseInNextPopup(UINT command);
std::vector<UINT> LastPopupCommands();
POINT LastPopupPosition();
// Restores real popup menus.
void ResetPopups();

// The About box shows no modal loop while captured; its text is kept.
void CaptureAboutBox(std::u16string* text);

// Drops files on a window as the desktop does (a drag with file URLs).
void DropFiles(CWnd* window, const std::vector<std::u16string>& files);

// Pictures: writes a PNG of the window.
bool SaveScreenshot(CWnd* window, const std::string& path);
// The --screenshot FILE option of the test program (empty without it).
void SetScreenshotPath(std::string path);
const std::string& ScreenshotPath();
// Writes the window's PNG to the option's file when it was given.
void ScreenshotIfRequested(CWnd* window);
// The --screenshots DIR option: a folder for the PNGs of a test that
// pictures many windows (empty without it, and then nothing is written).
void SetScreenshotDir(std::string dir);
const std::string& ScreenshotDir();

// Dialogs, driven as a user would. The control is found by its id among the
// dialog's own controls (a page's, a form view's); false when it is missing,
// hidden or disabled. Each call processes the events.

// Shows the dialog's window and makes it the active one, so that focus and
// keys reach it.
void ActivateWindow(CWnd* window);
// A click into the control: it takes the focus first (the control that had
// it gets its kill-focus notification before), then the click (buttons,
// check boxes and radio buttons act on it).
bool ClickControl(CWnd* dialog, int id);
// The focus moves to the control as a click would move it.
bool FocusControl(CWnd* dialog, int id);
// Focuses the edit, selects its text when replace is set, and types the
// text key by key (the edit's style filters keys as it does for a user).
bool TypeInto(CWnd* dialog, int id, const std::u16string& text, bool replace = true);
// A double click into the control: on an edit, at the point where a click
// puts the caret before the character at `position` (-1: the control's
// middle). The presses go to the window, which hands each to the widget
// under the pointer, as the window system brings them.
bool DoubleClickControl(CWnd* dialog, int id, int position = -1);
// Tab or Shift+Tab in the focused control of the dialog's window.
void PressTab(CWnd* dialog, bool backwards = false);
// Enter or Escape in the focused control.
void PressEnter(CWnd* dialog);
void PressEscape(CWnd* dialog);
// The user chooses an item of a combo box's list (index -1 chooses nothing)
// or clicks an item of a list box.
bool ChooseComboItem(CWnd* dialog, int id, int index);
bool ChooseListItem(CWnd* dialog, int id, int index);
// The user picks a date in a date picker.
bool PickDate(CWnd* dialog, int id, int year, int month, int day);
// The user presses a spin button's arrow.
bool ClickSpin(CWnd* dialog, int id, bool up);
// The id of the control that has the focus (0 without one in the dialog).
int FocusedControlId(CWnd* dialog);
// The control's rectangle in the dialog's client area, in pixels.
RECT ControlRect(CWnd* dialog, int id);
bool IsControlVisible(CWnd* dialog, int id);
bool IsControlEnabled(CWnd* dialog, int id);

// Trees, lists and sheets, driven as a user would: each call gives the
// control the focus as a click does, clicks, and processes the events, so
// that the notifications (TVN_SELCHANGED, NM_CLICK, NM_RCLICK, LVN_ITEMCHANGED,
// WM_CONTEXTMENU...) come as they come for a user, and GetMessagePos tells
// the clicked point. False when the control or the item is missing, or not
// shown (a tree item under a collapsed parent, a control that is hidden or
// disabled); an item or row scrolled away is scrolled into view first.

// A click on the item's label (left, or right for the context menu).
bool ClickTreeItem(CTreeCtrl* tree, HTREEITEM item, bool right = false);
// Expands or collapses the item with a click on its button; an item that
// shows no button (a root item without TVS_LINESATROOT) is selected with a
// click and opened or closed with the Right or Left key. True when the
// item is then as asked (also when it was so already); false for an item
// without children.
bool ExpandTreeItem(CTreeCtrl* tree, HTREEITEM item, bool expand = true);
// A click into a cell of a report list; column 0 is the row's label part.
bool ClickListCell(CListCtrl* list, int row, int column, bool right = false);
// A double click into a cell: the first click reaches the list, the second
// whatever the first one put over the cell (an in-place editor).
bool DoubleClickListCell(CListCtrl* list, int row, int column);
// A click on the sheet's tab of that page: the page that is shown may
// refuse to go (OnKillActive), as for a user. True when the tab was
// clicked; the sheet's active page tells whether it changed.
bool ChoosePropertyPage(CPropertySheet* sheet, int index);

// Runs a modal dialog with a script: the script runs once the dialog's own
// loop has started and should end it (a button, Enter, Escape, EndDialog).
// A dialog still open after the script is cancelled and *stillOpen is set.
INT_PTR RunModal(CDialog& dialog, const std::function<void(CDialog*)>& script, bool* stillOpen = nullptr);

// A PNG of the window itself (not its top-level window).
bool SaveWindowScreenshot(CWnd* window, const std::string& path);

// A temporary folder for one test, removed with its contents at the end.
class TempDir : public tyx::testing::TempDir {
public:
    TempDir() : tyx::testing::TempDir("tyx-ui") {}
    const std::string& path() const { return Path(); }
    std::u16string File(const std::string& name) const;
};

}  // namespace ui::testing
