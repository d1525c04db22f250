// Control bars of a frame: the toolbar (buttons from a toolbar resource and
// its bitmap strip, tooltips and status prompts from the commands' strings,
// drop-down buttons, docking on any side) and the status bar (the message
// pane and the key indicator panes).
#pragma once

#include <string>
#include <vector>

#include "platform/ui/wnd.h"

class CFrameWnd;
class QAction;

// Bar styles.
inline constexpr DWORD CBRS_BORDER_LEFT = 0x0100;
inline constexpr DWORD CBRS_BORDER_TOP = 0x0200;
inline constexpr DWORD CBRS_BORDER_RIGHT = 0x0400;
inline constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
inline constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
inline constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
inline constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
inline constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
inline constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
inline constexpr DWORD CBRS_TOOLTIPS = 0x0010;
inline constexpr DWORD CBRS_FLYBY = 0x0020;
inline constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0040;
inline constexpr DWORD CBRS_SIZE_FIXED = 0x0080;
inline constexpr DWORD CBRS_GRIPPER = 0x00400000;
inline constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
inline constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;
inline constexpr DWORD CBRS_LEFT = CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT;
inline constexpr DWORD CBRS_RIGHT = CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT;

// Toolbar control and button styles.
inline constexpr DWORD TBSTYLE_BUTTON = 0x0000;
inline constexpr DWORD TBSTYLE_SEP = 0x0001;
inline constexpr DWORD TBSTYLE_CHECK = 0x0002;
inline constexpr DWORD TBSTYLE_GROUP = 0x0004;
inline constexpr DWORD TBSTYLE_DROPDOWN = 0x0008;
inline constexpr DWORD TBSTYLE_TOOLTIPS = 0x0100;
inline constexpr DWORD TBSTYLE_FLAT = 0x0800;
inline constexpr DWORD TBSTYLE_LIST = 0x1000;
inline constexpr DWORD TBSTYLE_TRANSPARENT = 0x8000;
inline constexpr DWORD TBSTYLE_EX_DRAWDDARROWS = 0x00000001;
inline constexpr BYTE BTNS_BUTTON = 0x00;
inline constexpr BYTE BTNS_SEP = 0x01;
inline constexpr BYTE BTNS_CHECK = 0x02;
inline constexpr BYTE BTNS_GROUP = 0x04;
inline constexpr BYTE BTNS_DROPDOWN = 0x08;
inline constexpr BYTE BTNS_WHOLEDROPDOWN = 0x80;
inline constexpr BYTE TBSTATE_CHECKED = 0x01;
inline constexpr BYTE TBSTATE_PRESSED = 0x02;
inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr BYTE TBSTATE_HIDDEN = 0x08;
// The framework's button styles (CToolBar::SetButtonStyle) keep the
// button style in the low byte.
inline constexpr UINT TBBS_BUTTON = TBSTYLE_BUTTON;
inline constexpr UINT TBBS_SEPARATOR = TBSTYLE_SEP;
inline constexpr UINT TBBS_CHECKBOX = TBSTYLE_CHECK;
inline constexpr UINT TBBS_DISABLED = 0x04000000;  // TBSTATE_ENABLED off, shifted as the framework does
inline constexpr UINT TBBS_CHECKED = 0x00010000;

// TBBUTTONINFO.
inline constexpr DWORD TBIF_IMAGE = 0x00000001;
inline constexpr DWORD TBIF_TEXT = 0x00000002;
inline constexpr DWORD TBIF_STATE = 0x00000004;
inline constexpr DWORD TBIF_STYLE = 0x00000008;
inline constexpr DWORD TBIF_LPARAM = 0x00000010;
inline constexpr DWORD TBIF_COMMAND = 0x00000020;
inline constexpr DWORD TBIF_SIZE = 0x00000040;
inline constexpr DWORD TBIF_BYINDEX = 0x80000000;

struct TBBUTTONINFOW {
    UINT cbSize = sizeof(TBBUTTONINFOW);
    DWORD dwMask = 0;
    int idCommand = 0;
    int iImage = 0;
    BYTE fsState = 0;
    BYTE fsStyle = 0;
    WORD cx = 0;
    DWORD_PTR lParam = 0;
    LPWSTR pszText = nullptr;
    int cchText = 0;
};

struct TBBUTTON {
    int iBitmap = 0;
    int idCommand = 0;
    BYTE fsState = 0;
    BYTE fsStyle = 0;
    DWORD_PTR dwData = 0;
    INT_PTR iString = 0;
};

// Toolbar notifications (WM_NOTIFY to the frame).
inline constexpr UINT TBN_FIRST = 0U - 700U;
inline constexpr UINT TBN_DROPDOWN = TBN_FIRST - 10;  // -710
inline constexpr LRESULT TBDDRET_DEFAULT = 0;

struct NMTOOLBARW {
    NMHDR hdr;
    int iItem = 0;
    TBBUTTON tbButton;
    int cchText = 0;
    LPWSTR pszText = nullptr;
    RECT rcButton;
};
using NMTOOLBAR = NMTOOLBARW;
using LPNMTOOLBAR = NMTOOLBARW*;

class CControlBar : public CWnd {
    DECLARE_DYNAMIC(CControlBar)
public:
    ~CControlBar() override;
    DWORD GetBarStyle() const { return m_dwBarStyle; }
    void SetBarStyle(DWORD style) { m_dwBarStyle = style; }
    void EnableDocking(DWORD dockStyle);
    DWORD GetDockStyle() const { return m_dwDockStyle; }
    CFrameWnd* GetOwnerFrame() const { return m_pFrame; }
    // Sets the command states of the bar's elements from `target`.
    virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;
    void OnIdleUpdateCmdUI() override;
    BOOL DestroyWindow() override;

protected:
    CControlBar() = default;
    DWORD m_dwBarStyle = 0;
    DWORD m_dwDockStyle = 0;
    CFrameWnd* m_pFrame = nullptr;
};

class CToolBar;

// The control under a toolbar: button information and extended styles.
class CToolBarCtrl {
public:
    explicit CToolBarCtrl(CToolBar* bar) : m_bar(bar) {}
    DWORD GetExtendedStyle() const;
    DWORD SetExtendedStyle(DWORD style);
    // By command (or by index with TBIF_BYINDEX); the index, or -1.
    int GetButtonInfo(int id, TBBUTTONINFOW* info) const;
    BOOL SetButtonInfo(int id, TBBUTTONINFOW* info);
    BOOL IsButtonEnabled(int id) const;
    BOOL IsButtonChecked(int id) const;
    int GetButtonCount() const;

private:
    CToolBar* m_bar;
};

class CToolBar : public CControlBar {
    DECLARE_DYNAMIC(CToolBar)
public:
    CToolBar();
    ~CToolBar() override;

    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT,
                  DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, RECT borders = RECT{},
                  UINT id = AFX_IDW_TOOLBAR);
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
    // The buttons of the toolbar resource with the images of the bitmap of
    // the same number (a strip of images of the resource's button size).
    BOOL LoadToolBar(UINT id);

    int GetCount() const { return static_cast<int>(m_buttons.size()); }
    UINT GetItemID(int index) const;
    int CommandToIndex(UINT id) const;
    UINT GetButtonStyle(int index) const;
    void SetButtonStyle(int index, UINT style);
    CToolBarCtrl& GetToolBarCtrl() { return m_ctrl; }

    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

    // The action of a button (tests, screenshots), or null for separators.
    QAction* ButtonAction(int index) const;
    // What the arrow of a drop-down button does: the frame gets TBN_DROPDOWN.
    void DropDown(int index);

private:
    friend class CToolBarCtrl;
    struct Button {
        UINT id = 0;
        BYTE style = 0;
        BYTE state = TBSTATE_ENABLED;
        int image = -1;
        QAction* action = nullptr;
    };
    void Rebuild();
    std::vector<Button> m_buttons;
    DWORD m_dwCtrlStyle = 0;
    DWORD m_dwExStyle = 0;
    CToolBarCtrl m_ctrl;
    struct Images;
    std::unique_ptr<Images> images_;
};

class CStatusBar : public CControlBar {
    DECLARE_DYNAMIC(CStatusBar)
public:
    CStatusBar();
    ~CStatusBar() override;

    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = 0, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                  UINT id = AFX_IDW_STATUS_BAR);
    // Panes: ID_SEPARATOR is the message pane; any other id is a pane whose
    // text is the string of that number, shown while its state is enabled.
    BOOL SetIndicators(const UINT* ids, int count);
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    UINT GetItemID(int index) const;
    int CommandToIndex(UINT id) const;
    std::u16string GetPaneText(int index) const;
    BOOL SetPaneText(int index, const char16_t* text, BOOL update = TRUE);
    // Whether a pane shows its text (its command state).
    BOOL IsPaneEnabled(int index) const;

    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Pane {
        UINT id = 0;
        std::u16string text;
        bool enabled = true;
        void* label = nullptr;  // the pane's QLabel
    };
    void ShowPane(Pane& pane);
    std::vector<Pane> m_panes;
};
