// Windows: CWnd over a QWidget (the handle is the widget's address), the
// window messages the programs send, and the Win32 window calls they make.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/cmdtarget.h"
#include "platform/ui/geometry.h"
#include "platform/ui/hwnd.h"

class CDC;
class CFont;
class CFrameWnd;
class QWidget;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
// Frame styles of the framework.
inline constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
inline constexpr DWORD FWS_PREFIXTITLE = 0x00004000;
inline constexpr DWORD FWS_SNAPTOBARS = 0x00002000;
// Edit styles read by the command states of Copy, Cut and Paste.
inline constexpr DWORD ES_READONLY = 0x00000800;

// ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// SetWindowPos.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_CUT = 0x0300;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_CLEAR = 0x0303;
inline constexpr UINT WM_UNDO = 0x0304;
inline constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_SCROLLCARET = 0x00B7;

constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(MAKELONG(lo, hi)); }

// The header of a WM_NOTIFY message.
struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};
using LPNMHDR = NMHDR*;

// Files dropped on a window (WM_DROPFILES / OnDropFiles).
struct HDROP__;
using HDROP = HDROP__*;
// index 0xFFFFFFFF: the count; a null buffer: the length of the name.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size);
void DragFinish(HDROP drop);

// What a window is created with; PreCreateWindow may change it.
struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HWND hwndParent = nullptr;
    int cy = 0;
    int cx = 0;
    int y = 0;
    int x = 0;
    LONG style = 0;
    std::u16string lpszName;
    DWORD dwExStyle = 0;
};
using LPCREATESTRUCT = CREATESTRUCT*;

struct WINDOWPLACEMENT {
    UINT length = sizeof(WINDOWPLACEMENT);
    UINT flags = 0;
    UINT showCmd = SW_SHOWNORMAL;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object of a window: the one attached to it, else a temporary one
    // that lives until the next idle time (or until the widget goes).
    static CWnd* FromHandle(HWND hwnd);
    // Only the attached object, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);

    // The framework's side: binds the window to a widget; an owned widget
    // is deleted with the window. A window that is not the widget's own
    // object (a control object over a view's widget) is not permanent.
    void AttachWidget(QWidget* widget, bool owns, bool permanent = true);
    QWidget* GetWidget() const;
    // Where child windows go (a frame's client area; else the widget).
    virtual QWidget* GetClientWidget() const;
    // Puts a new child window's widget into this window's client area.
    virtual void PlaceChildWidget(QWidget* child);

    virtual BOOL DestroyWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCT&) { return TRUE; }

    void SetWindowText(const char16_t* text);
    void SetWindowText(const std::u16string& text) { SetWindowText(text.c_str()); }
    void GetWindowText(std::u16string& text) const;
    std::u16string GetWindowText() const;
    int GetWindowTextLength() const;

    BOOL ShowWindow(int cmdShow);
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    CWnd* SetFocus();
    static CWnd* GetFocus();
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    // A client-area device context until ReleaseDC (it measures; drawing
    // belongs in OnPaint or OnDraw).
    CDC* GetDC();
    int ReleaseDC(CDC* dc);
    void UpdateWindow();
    CWnd* GetParent() const;
    CFrameWnd* GetParentFrame() const;
    CFrameWnd* GetTopLevelFrame() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    int GetDlgCtrlID() const;
    int SetDlgCtrlID(int id);
    CWnd* GetDlgItem(int id) const;
    void DragAcceptFiles(BOOL accept = TRUE);
    // The font the window draws its text with (WM_GETFONT): the one it was
    // given, else one that describes the font it shows (inherited from its
    // parent); a temporary object, valid while the window shows that font.
    CFont* GetFont() const;
    // Gives the window a font (WM_SETFONT); null returns it to its parent's.
    void SetFont(CFont* font, BOOL redraw = TRUE);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Delivered from the event loop, unless the window is gone by then.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The desktop: its rectangle is the primary screen's unless a test set
    // one (ui::SetDesktopRect).
    static CWnd* GetDesktopWindow();

    // Sent to every framework window below this one while the program is
    // idle (the bars update their command states).
    virtual void OnIdleUpdateCmdUI();

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // A command: runs it when its state is enabled (an accelerator or menu
    // item of a disabled command does nothing).
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void OnClose();
    virtual void OnDropFiles(HDROP drop);
    // The window is going (WM_DESTROY): its widget is still there. A view
    // still has its document here and in PostNcDestroy.
    virtual void OnDestroy() {}
    // The window is gone; the object is deleted from the event loop.
    virtual void PostNcDestroy() {}

    DWORD m_dwStyle = 0;
    DWORD m_dwExStyle = 0;

private:
    struct State;
    std::unique_ptr<State> state_;
    friend struct CWndAccess;
};

CWnd* AfxGetMainWnd();

// Win32 forms over the same windows.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
HWND GetDesktopWindow();
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
// The window's class by the Windows names: "Edit", "Button", "ComboBox",
// "Static", "SysTreeView32", "SysListView32", "#32770" for dialogs.
int GetClassNameW(HWND hwnd, LPWSTR name, int size);
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
LONG GetWindowLongW(HWND hwnd, int index);
void PostQuitMessage(int exitCode);

namespace ui {

// Replaces the desktop's rectangle (tests); nullopt restores the screen's.
void SetDesktopRect(std::optional<RECT> rect);

// Windows that the framework creates (frames, views) are kept here until
// they are destroyed; DestroyWindow hands them to the deferred deletion.
CWnd* KeepWindow(std::unique_ptr<CWnd> window);
template <class T, class... Args>
T* NewWindow(Args&&... args)
{
    auto window = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = window.get();
    KeepWindow(std::move(window));
    return raw;
}
// Objects whose code may still be on the stack are deleted from the event
// loop (or by FlushDeletes); true when the window was kept.
bool ReleaseWindow(CWnd* window);
void DeleteLater(std::unique_ptr<CObject> object);
void FlushDeletes();
// Destroys every kept window (at the end of the program or of a test).
void DestroyAllWindows();
// Deletes the temporary window objects of FromHandle.
void DeleteTempWindows();

// The class name GetClassNameW reports for a widget can be set explicitly.
void SetWindowClassName(QWidget* widget, const char16_t* name);

// A widget that is part of its parent's client area without being a window
// of its own (a list's viewport): a child window placed in it is moved in
// the parent's client coordinates, and its notifications go to the parent.
void SetClientPart(QWidget* widget);
bool IsClientPart(const QWidget* widget);

}  // namespace ui

// Mouse, keyboard, scrolling and drawing messages of the list, tree and
// drawing code (added with the common controls).
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr WPARAM MK_LBUTTON = 0x0001;
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;
inline constexpr WPARAM MK_MBUTTON = 0x0010;
// Scroll-bar codes of WM_HSCROLL and WM_VSCROLL (low word).
inline constexpr WORD SB_LINEUP = 0;
inline constexpr WORD SB_LINELEFT = 0;
inline constexpr WORD SB_LINEDOWN = 1;
inline constexpr WORD SB_LINERIGHT = 1;
inline constexpr WORD SB_PAGEUP = 2;
inline constexpr WORD SB_PAGELEFT = 2;
inline constexpr WORD SB_PAGEDOWN = 3;
inline constexpr WORD SB_PAGERIGHT = 3;
inline constexpr WORD SB_THUMBPOSITION = 4;
inline constexpr WORD SB_THUMBTRACK = 5;
inline constexpr WORD SB_TOP = 6;
inline constexpr WORD SB_LEFT = 6;
inline constexpr WORD SB_BOTTOM = 7;
inline constexpr WORD SB_RIGHT = 7;
inline constexpr WORD SB_ENDSCROLL = 8;
