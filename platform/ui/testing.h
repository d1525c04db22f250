// The test kit of the framework: drive the event loop and the idle work,
// use menus, toolbars and keys as a user would, answer popup menus, and
// write a picture of a window. Tests run headless (QT_QPA_PLATFORM=offscreen).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/ui/frame.h"
#include "platform/ui/toolbar.h"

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
// dismissed); what it offered is recorded.
void ChooseInNextPopup(UINT command);
std::vector<UINT> LastPopupCommands();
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

// A temporary folder for one test, removed with its contents at the end.
class TempDir : public tyx::testing::TempDir {
public:
    TempDir() : tyx::testing::TempDir("tyx-ui") {}
    const std::string& path() const { return Path(); }
    std::u16string File(const std::string& name) const;
};

}  // namespace ui::testing
