/*
 * Binds window objects to widgets and gives them window behaviour. AttachWidget records the object
 * as the widget's permanent owner and clears the object's handle when the widget is destroyed;
 * FromHandle returns that owner or else a temporary CWnd kept until the widget goes. SendMessage
 * calls WindowProc directly: it routes commands, notifications, closes and drops, and
 * DefWindowProc acts on text, selection, clipboard and font messages according to the kind of
 * widget. Deletion is deferred: released objects wait in a pending list that the event loop
 * flushes, so no object is deleted while its code runs. The desktop is a tag handle with only a
 * rectangle.
 */
#include "platform/ui/wnd.h"

#include "platform/ui/dc.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <unordered_map>

#include "platform/ui/frame.h"
#include "platform/ui/gdi_qt.h"
#include "platform/ui/prompt.h"
#include "platform/ui/qtutil.h"
#include "platform/ui/widget_data.h"
#include "platform/win/text.h"

namespace {

CWnd* PermanentOf(const QWidget* w)
{
    const ui::WidgetData* data = ui::FindWidgetData(w);
    return data ? data->permanent : nullptr;
}

// The widget stops reaching the object it was attached to.
void ReleasePermanent(QWidget* w, const CWnd* wnd)
{
    // Clears the link only while it still names this object, so a widget attached to another
    // window object since keeps that owner.
    if (ui::WidgetData* data = ui::FindWidgetData(w); data && data->permanent == wnd)
        data->permanent = nullptr;
}

// A desktop rectangle set through SetDesktopRect; when it is empty, the primary screen's geometry
// is used.
std::optional<RECT> g_desktopRect;

// The desktop window: no widget, a rectangle only.
char g_desktopTag;
// A private byte's address gives a handle that no widget can have, and FromHandlePermanent tests
// for it before any widget lookup.
HWND DesktopHandle() { return reinterpret_cast<HWND>(&g_desktopTag); }

RECT DesktopRect()
{
    if (g_desktopRect)
        return *g_desktopRect;
    RECT r;
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect g = s->geometry();
        r.left = g.left();
        r.top = g.top();
        r.right = g.left() + g.width();
        r.bottom = g.top() + g.height();
    }
    return r;
}

RECT ToRect(const QRect& g)
{
    RECT r;
    r.left = g.left();
    r.top = g.top();
    // Right and bottom are exclusive, as in RECT: a 1920-pixel-wide area at x 0 gives right 1920,
    // whereas QRect::right() would be 1919.
    r.right = g.left() + g.width();
    r.bottom = g.top() + g.height();
    return r;
}

// Objects waiting for deletion, plus whether a flush is already queued on the event loop, so that
// at most one is queued.
struct Pending {
    std::vector<std::unique_ptr<CObject>> objects;
    bool scheduled = false;
};
Pending& PendingDeletes()
{
    static Pending p;
    return p;
}

// Window objects owned through KeepWindow; ReleaseWindow moves one from here into the pending
// deletions.
std::vector<std::unique_ptr<CWnd>>& KeptWindows()
{
    static std::vector<std::unique_ptr<CWnd>> kept;
    return kept;
}

// One temporary window object per foreign widget, erased together with the widget.
std::unordered_map<const QWidget*, std::unique_ptr<CWnd>>& TempWindows()
{
    static std::unordered_map<const QWidget*, std::unique_ptr<CWnd>> temp;
    return temp;
}

// The HDROP of WM_DROPFILES points at one of these on SendDropFiles' stack, so the handle is valid
// only while the message runs.
struct DropFiles {
    std::vector<std::u16string> files;
};

}  // namespace

struct CWnd::State {
    // The QPointer becomes null if the widget is deleted elsewhere.
    QPointer<QWidget> widget;
    bool owns = false;
    // The widget's destroyed connection, kept so that it can be broken before the object lets go
    // of the widget.
    QMetaObject::Connection destroyed;
    // A destroyed window's widget, deleted with the object (which the
    // deferred deletion deletes once no code of it is on the stack).
    QPointer<QWidget> doomed;
    // The font given with WM_SETFONT (not owned), and the window's own
    // description of the font it shows when it was given none.
    HFONT font = nullptr;
    // Made by WM_GETFONT; deleted by the destructor, or by a later WM_GETFONT that finds the shown
    // font has changed.
    HFONT shownFont = nullptr;
};

namespace {
bool IsKept(const CWnd* window)
{
    for (const auto& p : KeptWindows())
        if (p.get() == window)
            return true;
    return false;
}
}  // namespace

// Gives the signal lambdas and the free functions access to CWnd's private handle and state.
struct CWndAccess {
    static void Forget(CWnd* wnd)
    {
        // Runs when the widget is destroyed from outside: the object lives on without a window,
        // and owns is cleared so that the destructor does not delete a dead widget.
        wnd->m_hWnd = nullptr;
        wnd->state_->widget = nullptr;
        wnd->state_->owns = false;
    }
    static void Disconnect(CWnd* wnd) { QObject::disconnect(wnd->state_->destroyed); }
};

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

CWnd::CWnd() : state_(std::make_unique<State>()) {}

CWnd::~CWnd()
{
    // Disconnected first, so that the widget deletes below do not call Forget on an object that is
    // being destroyed.
    QObject::disconnect(state_->destroyed);
    if (state_->shownFont)
        ::DeleteObject(state_->shownFont);
    // A widget that DestroyWindow set aside for a kept object is deleted together with that
    // object.
    delete state_->doomed.data();
    QWidget* w = state_->widget.data();
    if (w) {
        ReleasePermanent(w, this);
        if (state_->owns)
            delete w;
    }
}

void CWnd::AttachWidget(QWidget* widget, bool owns, bool permanent)
{
    // Drops the previous widget's connection, so that its later destruction no longer clears this
    // object's handle.
    QObject::disconnect(state_->destroyed);
    state_->widget = widget;
    state_->owns = owns;
    m_hWnd = ui::HandleFromWidget(widget);
    if (!widget)
        return;
    // When permanent is false the widget is not claimed, and FromHandle still finds another owner
    // or makes a temporary.
    if (permanent)
        ui::WidgetDataOf(widget).permanent = this;
    // The lambda holds a raw pointer; the destructor, DestroyWindow and the next AttachWidget all
    // break the connection, so it never fires for a deleted object.
    CWnd* self = this;
    state_->destroyed = QObject::connect(widget, &QObject::destroyed, [self] { CWndAccess::Forget(self); });
}

QWidget* CWnd::GetWidget() const { return state_->widget.data(); }

QWidget* CWnd::GetClientWidget() const { return GetWidget(); }

void CWnd::PlaceChildWidget(QWidget* child)
{
    if (QWidget* client = GetClientWidget())
        child->setParent(client);
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    // Null maps to null and the desktop tag to the static desktop object; any other handle is a
    // widget whose record may name its owner.
    if (!hwnd || hwnd == DesktopHandle())
        return hwnd ? GetDesktopWindow() : nullptr;
    return PermanentOf(ui::WidgetFromHandle(hwnd));
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    if (CWnd* wnd = FromHandlePermanent(hwnd))
        return wnd;
    QWidget* w = ui::WidgetFromHandle(hwnd);
    auto& temp = TempWindows();
    auto it = temp.find(w);
    // Repeated calls for the same widget return the same temporary.
    if (it != temp.end())
        return it->second.get();
    auto wnd = std::make_unique<CWnd>();
    CWnd* raw = wnd.get();
    // A temporary object must not claim the widget: attach without the property.
    raw->state_->widget = w;
    raw->m_hWnd = hwnd;
    // When the widget goes, this connection erases the map entry and deletes the temporary, and
    // any pointer to it becomes invalid.
    raw->state_->destroyed = QObject::connect(w, &QObject::destroyed, [w] { TempWindows().erase(w); });
    temp.emplace(w, std::move(wnd));
    return raw;
}

BOOL CWnd::DestroyWindow()
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    // OnDestroy runs while the widget still exists and may destroy the window itself, so the
    // widget is read again afterwards.
    OnDestroy();
    w = GetWidget();
    if (!w)
        return TRUE;  // OnDestroy destroyed it already
    // Broken first, so that the widget's later deletion does not run Forget on this object.
    QObject::disconnect(state_->destroyed);
    ReleasePermanent(w, this);
    state_->widget = nullptr;
    m_hWnd = nullptr;
    if (state_->owns) {
        state_->owns = false;
        // Hidden at once because the deletion itself waits.
        w->hide();
        // A kept object's widget is deleted in its destructor once ReleaseWindow below has queued
        // it; any other owned widget is deleted by the event loop after the current event.
        if (IsKept(this))
            state_->doomed = w;
        else
            w->deleteLater();
    }
    // PostNcDestroy runs with the handle already cleared; ReleaseWindow then queues a kept object
    // for deletion and does nothing for others.
    PostNcDestroy();
    ui::ReleaseWindow(this);
    return TRUE;
}

namespace {

void SetWidgetText(QWidget* w, const QString& text)
{
    // Line edits, text edits, labels, buttons and group boxes take their own text, and an editable
    // combo box takes its edit text; any other widget gets the text as its window title.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        t->setPlainText(text);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(text);
    else if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable())
        c->setEditText(text);
    else
        w->setWindowTitle(text);
}

QString WidgetText(const QWidget* w)
{
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* t = qobject_cast<const QTextEdit*>(w))
        return t->toPlainText();
    if (auto* p = qobject_cast<const QPlainTextEdit*>(w))
        return p->toPlainText();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    // A combo box reads back its current text even when it is not editable, although setting text
    // reaches only editable ones.
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    return w->windowTitle();
}

// The description of a font the way a font handle keeps it.
LOGFONTW DescribeFont(const QFont& font)
{
    LOGFONTW lf;
    // A negative height selects by character height, as LOGFONT does, and it is never smaller than
    // 1 in magnitude; a 13-pixel font gives -13.
    lf.lfHeight = -std::max(QFontInfo(font).pixelSize(), 1);
    // The weight is kept within FW_THIN..FW_HEAVY.
    lf.lfWeight = std::clamp(static_cast<LONG>(font.weight()), FW_THIN, FW_HEAVY);
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    // The face name is cut to LF_FACESIZE - 1 characters, which leaves room for the terminating
    // zero.
    const std::u16string face = ui::FromQString(font.family()).substr(0, LF_FACESIZE - 1);
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    return lf;
}

bool SameFont(const LOGFONTW& a, const LOGFONTW& b)
{
    // Compares all LF_FACESIZE characters of the face, trailing ones included.
    return a.lfHeight == b.lfHeight && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut &&
           std::equal(a.lfFaceName, a.lfFaceName + LF_FACESIZE, b.lfFaceName);
}

QLineEdit* LineEditOf(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e;
    // A non-editable combo box has no line edit and yields null here, so edit messages do not
    // apply to it.
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->lineEdit();
    return nullptr;
}

}  // namespace

void CWnd::SetWindowText(const char16_t* text)
{
    // A null text is sent as an empty string.
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u""));
}

void CWnd::GetWindowText(std::u16string& text) const
{
    auto* self = const_cast<CWnd*>(this);
    // The length is asked for first and the buffer made one longer for the terminator; a negative
    // reply counts as zero.
    auto length = static_cast<std::size_t>(std::max<LRESULT>(self->SendMessage(WM_GETTEXTLENGTH), 0));
    text.assign(length + 1, u'\0');
    auto n = static_cast<std::size_t>(std::max<LRESULT>(
        self->SendMessage(WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(text.data())), 0));
    // Trimmed to the characters actually copied, never more than the length asked for, so a text
    // that grew between the two messages is cut.
    text.resize(std::min(n, length));
}

std::u16string CWnd::GetWindowText() const
{
    std::u16string text;
    GetWindowText(text);
    return text;
}

// Counts by reading the whole text through the messages.
int CWnd::GetWindowTextLength() const { return static_cast<int>(GetWindowText().size()); }

BOOL CWnd::ShowWindow(int cmdShow)
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    // Returns the visibility before the call, as ShowWindow does.
    BOOL wasVisible = w->isVisible();
    switch (cmdShow) {
    case SW_HIDE:
        w->hide();
        break;
    case SW_SHOWMAXIMIZED:
        m_dwStyle |= WS_MAXIMIZE;
        m_dwStyle &= ~WS_MINIMIZE;
        w->showMaximized();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        m_dwStyle |= WS_MINIMIZE;
        w->showMinimized();
        break;
    case SW_RESTORE:
        m_dwStyle &= ~(WS_MAXIMIZE | WS_MINIMIZE);
        w->showNormal();
        break;
    default:
        // A window given the maximised style opens maximised.
        if (!wasVisible && (m_dwStyle & WS_MAXIMIZE))
            w->showMaximized();
        else if (!wasVisible && (m_dwStyle & WS_MINIMIZE))
            w->showMinimized();
        else
            w->show();
        break;
    }
    // Every command other than SW_HIDE marks the style visible, minimising included.
    if (cmdShow != SW_HIDE)
        m_dwStyle |= WS_VISIBLE;
    else
        m_dwStyle &= ~WS_VISIBLE;
    return wasVisible;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL)
{
    SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint)
{
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    // A top-level window's position and size are those of its frame.
    QSize frame(0, 0);
    if (w->isWindow()) {
        // winId makes sure the native window exists, so that the frame size includes the
        // decoration. Example: a 1008x742 frame around a 1000x700 widget gives 8x42, and a request
        // for 1008x742 sizes the widget to 1000x700.
        w->winId();
        frame = w->frameGeometry().size() - w->geometry().size();
    }
    // In a part of the parent's client area (a list's viewport) the position
    // is still the parent's client coordinates.
    if (QWidget* part = w->isWindow() ? nullptr : w->parentWidget(); part && ui::IsClientPart(part)) {
        // Example: inside a viewport at (2,20), a request for (10,30) moves the widget to (8,10)
        // in the viewport.
        x -= part->x();
        y -= part->y();
    }
    if (!(flags & SWP_NOMOVE))
        w->move(x, y);
    if (!(flags & SWP_NOSIZE))
        w->resize(std::max(cx - frame.width(), 0), std::max(cy - frame.height(), 0));
    // Only a null insertAfter raises the widget; any other insertAfter leaves the stacking order
    // unchanged.
    if (!(flags & SWP_NOZORDER) && !insertAfter)
        w->raise();
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(SW_SHOW);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(SW_HIDE);
    return TRUE;
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    if (!rect)
        return;
    if (this == GetDesktopWindow()) {
        *rect = DesktopRect();
        return;
    }
    QWidget* w = GetWidget();
    if (!w) {
        *rect = RECT{};
        return;
    }
    // A top-level window reports its outer frame in screen coordinates, and a child reports its
    // own area mapped to the screen.
    if (w->isWindow())
        *rect = ToRect(w->frameGeometry());
    else
        *rect = ToRect(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
}

void CWnd::GetClientRect(LPRECT rect) const
{
    if (!rect)
        return;
    if (this == GetDesktopWindow()) {
        RECT d = DesktopRect();
        *rect = RECT{0, 0, d.right - d.left, d.bottom - d.top};
        return;
    }
    // Always starts at 0,0 with the client widget's size, which for a frame can be smaller than
    // the window.
    QWidget* c = GetClientWidget();
    *rect = c ? ToRect(QRect(QPoint(0, 0), c->size())) : RECT{};
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const
{
    QWidget* w = GetWidget();
    if (!placement || !w)
        return FALSE;
    // Maximised takes precedence over minimised, which takes precedence over visible; anything
    // else is hidden.
    placement->showCmd = w->isMaximized() ? SW_SHOWMAXIMIZED : w->isMinimized() ? SW_SHOWMINIMIZED
                                                            : w->isVisible()   ? SW_SHOWNORMAL
                                                                               : SW_HIDE;
    QRect normal = w->normalGeometry();
    // normalGeometry can be invalid, for example for child widgets, and the current geometry is
    // then used instead.
    if (!normal.isValid())
        normal = w->geometry();
    if (w->isWindow()) {
        QRect g = w->geometry();
        QRect f = w->frameGeometry();
        // For a top-level window the normal rectangle is widened by the frame margins measured
        // now, so it describes the outer frame as GetWindowRect does.
        normal = normal.marginsAdded(QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                                              f.bottom() - g.bottom()));
    }
    placement->rcNormalPosition = ToRect(normal);
    return TRUE;
}

BOOL CWnd::IsWindowVisible() const
{
    QWidget* w = GetWidget();
    return w && w->isVisible();
}

BOOL CWnd::IsIconic() const
{
    QWidget* w = GetWidget();
    return w && w->isMinimized();
}

BOOL CWnd::IsZoomed() const
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    // A hidden window counts as zoomed when its style asks for maximised, matching how ShowWindow
    // first opens it.
    return w->isMaximized() || (!w->isVisible() && (m_dwStyle & WS_MAXIMIZE));
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    BOOL wasDisabled = !w->isEnabled();
    w->setEnabled(enable != FALSE);
    // Returns whether the window was disabled before the call.
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    QWidget* w = GetWidget();
    return w && w->isEnabled();
}

CWnd* CWnd::SetFocus()
{
    // The previous focus is read before it moves; it may be a temporary object.
    CWnd* previous = GetFocus();
    if (QWidget* w = GetWidget())
        w->setFocus(Qt::OtherFocusReason);
    return previous;
}

CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

void CWnd::Invalidate(BOOL)
{
    // The erase flag is ignored, and the whole widget is queued for repaint.
    if (QWidget* w = GetWidget())
        w->update();
}

void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }

void CWnd::ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }

void CWnd::ScreenToClient(LPRECT rect) const
{
    // The two corners are converted as POINTs, which depends on RECT holding left, top, right,
    // bottom in that order.
    if (!rect) return;
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }

void CWnd::ClientToScreen(LPRECT rect) const
{
    if (!rect) return;
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

CDC* CWnd::GetDC()
{
    HDC dc = ::GetDC(m_hWnd);
    return dc ? CDC::FromHandle(dc) : nullptr;
}

int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->GetSafeHdc()) : 0; }

void CWnd::UpdateWindow()
{
    // repaint paints at once, unlike Invalidate's queued update.
    if (QWidget* w = GetWidget())
        w->repaint();
}

CWnd* CWnd::GetParent() const
{
    QWidget* w = GetWidget();
    // Skips ancestors that have no permanent owner, such as viewports and containers, so the
    // parent is the nearest window object.
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (CWnd* wnd = PermanentOf(p))
            return wnd;
    return nullptr;
}

CFrameWnd* CWnd::GetParentFrame() const
{
    for (CWnd* p = GetParent(); p; p = p->GetParent())
        if (p->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
            return static_cast<CFrameWnd*>(p);
    return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const
{
    CFrameWnd* top = IsKindOf(RUNTIME_CLASS(CFrameWnd)) ? static_cast<CFrameWnd*>(const_cast<CWnd*>(this)) : nullptr;
    // Climbs to the outermost parent frame. A frame with no parent frame is its own top; any other
    // window with no parent frame gives null.
    for (CFrameWnd* f = GetParentFrame(); f; f = f->GetParentFrame())
        top = f;
    return top;
}

DWORD CWnd::GetStyle() const
{
    // The visible and disabled bits come from the widget, not from the stored style. Maximise and
    // minimise are also taken from the widget when it is visible; while it is hidden, the stored
    // bits stay so that ShowWindow can still act on them.
    DWORD style = m_dwStyle & ~(WS_VISIBLE | WS_DISABLED);
    QWidget* w = GetWidget();
    if (!w)
        return style;
    if (w->isVisible())
        style |= WS_VISIBLE;
    if (!w->isEnabled())
        style |= WS_DISABLED;
    if (w->isVisible()) {
        style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
        if (w->isMaximized())
            style |= WS_MAXIMIZE;
        if (w->isMinimized())
            style |= WS_MINIMIZE;
    }
    QLineEdit* e = LineEditOf(w);
    // ES_READONLY is reported from the edit widget's own read-only state.
    if ((e && e->isReadOnly()) || (qobject_cast<QTextEdit*>(w) && static_cast<QTextEdit*>(w)->isReadOnly()) ||
        (qobject_cast<QPlainTextEdit*>(w) && static_cast<QPlainTextEdit*>(w)->isReadOnly()))
        style |= ES_READONLY;
    return style;
}

DWORD CWnd::GetExStyle() const { return m_dwExStyle; }

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT)
{
    DWORD before = m_dwStyle;
    m_dwStyle = (m_dwStyle & ~remove) | add;
    QWidget* w = GetWidget();
    // Only the read-only and disabled bits act on the widget; other bits are only stored. The
    // result is whether the stored style changed.
    if (w && ((remove | add) & ES_READONLY)) {
        bool ro = (m_dwStyle & ES_READONLY) != 0;
        if (QLineEdit* e = LineEditOf(w))
            e->setReadOnly(ro);
        else if (auto* t = qobject_cast<QTextEdit*>(w))
            t->setReadOnly(ro);
        else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            p->setReadOnly(ro);
    }
    if (w && ((remove | add) & WS_DISABLED))
        w->setEnabled(!(m_dwStyle & WS_DISABLED));
    return before != m_dwStyle;
}

int CWnd::GetDlgCtrlID() const
{
    const ui::WidgetData* data = ui::FindWidgetData(GetWidget());
    // Zero when there is no widget or no id was set.
    return data && data->controlId ? *data->controlId : 0;
}

int CWnd::SetDlgCtrlID(int id)
{
    int previous = GetDlgCtrlID();
    if (QWidget* w = GetWidget())
        ui::WidgetDataOf(w).controlId = id;
    return previous;
}

CWnd* CWnd::GetDlgItem(int id) const
{
    QWidget* w = GetWidget();
    if (!w)
        return nullptr;
    // findChildren searches all descendants, not only direct children; with duplicate ids the
    // first one in Qt's order is returned.
    const auto children = w->findChildren<QWidget*>();
    for (QWidget* c : children) {
        const ui::WidgetData* data = ui::FindWidgetData(c);
        if (data && data->controlId == id)
            return FromHandle(ui::HandleFromWidget(c));
    }
    return nullptr;
}

void CWnd::DragAcceptFiles(BOOL accept)
{
    if (QWidget* w = GetWidget())
        w->setAcceptDrops(accept != FALSE);
}

CFont* CWnd::GetFont() const
{
    // Goes through WM_GETFONT, so a window that overrides WindowProc can answer it.
    auto font = reinterpret_cast<HFONT>(const_cast<CWnd*>(this)->SendMessage(WM_GETFONT));
    return font ? CFont::FromHandle(font) : nullptr;
}

void CWnd::SetFont(CFont* font, BOOL redraw)
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->GetSafeHandle() : nullptr), redraw);
}

// Synchronous and unqueued: the virtual WindowProc of this object runs before the call returns.
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    // The guard drops the message if the widget is gone by the time the event loop runs it; the
    // receiver is looked up again at that moment.
    QPointer<QWidget> guard(w);
    QTimer::singleShot(0, w, [guard, message, wParam, lParam] {
        if (guard)
            if (CWnd* wnd = CWnd::FromHandle(ui::HandleFromWidget(guard.data())))
                wnd->SendMessage(message, wParam, lParam);
    });
    return TRUE;
}

CWnd* CWnd::GetDesktopWindow()
{
    static CWnd desktop;
    // The desktop object has the tag handle and no widget, so methods that need a widget do
    // nothing on it.
    desktop.m_hWnd = DesktopHandle();
    return &desktop;
}

void CWnd::OnIdleUpdateCmdUI() {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // An unhandled command falls to DefWindowProc, which returns 0 for it.
        return OnCommand(wParam, lParam) ? 0 : DefWindowProc(message, wParam, lParam);
    case WM_NOTIFY: {
        LRESULT result = 0;
        // The handler's result counts only when it reports the notification handled; otherwise the
        // reply is 0.
        if (OnNotify(wParam, lParam, &result))
            return result;
        return 0;
    }
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DROPFILES:
        OnDropFiles(reinterpret_cast<HDROP>(wParam));
        return 0;
    case WM_IDLEUPDATECMDUI:
        OnIdleUpdateCmdUI();
        return 0;
    default:
        return DefWindowProc(message, wParam, lParam);
    }
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* w = GetWidget();
    if (!w)
        return 0;
    // A combo box with a line edit is treated as a line edit for clipboard and selection messages.
    QLineEdit* line = LineEditOf(w);
    auto* text = qobject_cast<QTextEdit*>(w);
    auto* plain = qobject_cast<QPlainTextEdit*>(w);
    switch (message) {
    case WM_COPY:
        if (line)
            line->copy();
        else if (text)
            text->copy();
        else if (plain)
            plain->copy();
        return 0;
    case WM_CUT:
        if (line)
            line->cut();
        else if (text)
            text->cut();
        else if (plain)
            plain->cut();
        return 0;
    case WM_PASTE:
        if (line)
            line->paste();
        else if (text)
            text->paste();
        else if (plain)
            plain->paste();
        return 0;
    case WM_CLEAR:
        if (line)
            line->del();
        else if (text)
            text->textCursor().removeSelectedText();
        else if (plain)
            plain->textCursor().removeSelectedText();
        return 0;
    case WM_UNDO:
        if (line)
            line->undo();
        else if (text)
            text->undo();
        else if (plain)
            plain->undo();
        // WM_UNDO answers 1 whether or not anything was undone.
        return 1;
    case EM_GETSEL: {
        DWORD start = 0;
        DWORD end = 0;
        if (line) {
            if (line->hasSelectedText()) {
                start = static_cast<DWORD>(line->selectionStart());
                // The end is the start plus the length of the selected text.
                end = start + static_cast<DWORD>(line->selectedText().size());
            } else {
                start = end = static_cast<DWORD>(line->cursorPosition());
            }
        } else if (text || plain) {
            QTextCursor c = text ? text->textCursor() : plain->textCursor();
            start = static_cast<DWORD>(c.selectionStart());
            end = static_cast<DWORD>(c.selectionEnd());
        }
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = start;
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = end;
        // The return packs both ends into LOWORD and HIWORD, each capped at 0xFFFF; the pointers
        // receive the full values. A selection 70000..70010 returns 0xFFFF in both halves.
        return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(std::min<DWORD>(start, 0xFFFF)),
                                             static_cast<WORD>(std::min<DWORD>(end, 0xFFFF))));
    }
    case EM_SETSEL:
        if (line) {
            auto length = static_cast<LONG_PTR>(line->text().size());
            // Read as INT, so -1 passed as WPARAM is negative: a negative start removes the
            // selection, and a negative end, or one past the text, means the end of the text.
            // EM_SETSEL(2,-1) on "hello" selects 2..5.
            LONG_PTR s = static_cast<LONG_PTR>(static_cast<INT>(wParam));
            LONG_PTR e = static_cast<LONG_PTR>(static_cast<INT>(lParam));
            if (s < 0) {
                line->deselect();
            } else {
                if (e < 0 || e > length)
                    e = length;
                s = std::min(s, length);
                line->setSelection(static_cast<int>(s), static_cast<int>(e - s));
            }
        } else if (text || plain) {
            // The anchor at the start, the caret at the end, as Win32 does;
            // the view does not move (EM_SCROLLCARET moves it).
            QTextCursor c = text ? text->textCursor() : plain->textCursor();
            // characterCount includes the final paragraph separator, which is why one is
            // subtracted.
            const auto length = static_cast<LONG_PTR>(c.document()->characterCount() - 1);
            LONG_PTR s = static_cast<LONG_PTR>(static_cast<INT>(wParam));
            LONG_PTR e = static_cast<LONG_PTR>(static_cast<INT>(lParam));
            if (s < 0) {
                c.clearSelection();
            } else {
                if (e < 0 || e > length)
                    e = length;
                s = std::min(s, length);
                c.setPosition(static_cast<int>(s));
                c.setPosition(static_cast<int>(e), QTextCursor::KeepAnchor);
            }
            QScrollBar* bars[] = {text ? text->horizontalScrollBar() : plain->horizontalScrollBar(),
                                  text ? text->verticalScrollBar() : plain->verticalScrollBar()};
            // The scroll positions are saved and put back because setTextCursor scrolls to the
            // cursor.
            const int kept[] = {bars[0]->value(), bars[1]->value()};
            if (text)
                text->setTextCursor(c);
            else
                plain->setTextCursor(c);
            bars[0]->setValue(kept[0]);
            bars[1]->setValue(kept[1]);
        }
        return 0;
    case EM_SCROLLCARET:
        // A single-line edit keeps its caret in view by itself.
        if (text)
            text->ensureCursorVisible();
        else if (plain)
            plain->ensureCursorVisible();
        return 1;
    case WM_SETTEXT:
        SetWidgetText(w, ui::ToQString(View16(reinterpret_cast<LPCWSTR>(lParam))));
        return TRUE;
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(WidgetText(w).size());
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        std::u16string t = ui::FromQString(WidgetText(w));
        // Returns the count copied without the terminator; "Hello" into a buffer of 4 copies 3.
        StrCopy16(buffer, wParam, t);
        return static_cast<LRESULT>(std::min<std::size_t>(t.size(), wParam - 1));
    }
    case WM_CLOSE:
        // The default WM_CLOSE, reached through CWnd::OnClose, destroys the window.
        DestroyWindow();
        return 0;
    case WM_SETFONT: {
        auto font = reinterpret_cast<HFONT>(wParam);
        // Only a font handle that is live in the GDI table is applied; the handle is remembered
        // but not owned.
        if (const ui::gdi::Object* o = ui::gdi::Find(font, ui::gdi::Kind::Font)) {
            w->setFont(ui::gdi::ToQFont(o->font));
            state_->font = font;
        } else {
            // No font (or none that lives): the parent's again.
            w->setFont(QFont());
            state_->font = nullptr;
        }
        // lParam is the redraw flag.
        if (lParam)
            w->update();
        return 0;
    }
    case WM_GETFONT: {
        if (ui::gdi::Find(state_->font, ui::gdi::Kind::Font))
            return reinterpret_cast<LRESULT>(state_->font);
        const LOGFONTW shown = DescribeFont(w->font());
        const ui::gdi::Object* kept = ui::gdi::Find(state_->shownFont, ui::gdi::Kind::Font);
        // Otherwise the reply is a handle describing the widget's current font, remade only when
        // that font has changed, so repeated calls return the same handle.
        if (!kept || !SameFont(kept->font, shown)) {
            if (state_->shownFont)
                ::DeleteObject(state_->shownFont);
            state_->shownFont = CreateFontIndirectW(&shown);
        }
        return reinterpret_cast<LRESULT>(state_->shownFont);
    }
    default:
        return 0;
    }
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    UINT id = LOWORD(static_cast<DWORD>(wParam));
    // A control's notification (EN_KILLFOCUS...) runs its own entry, never
    // the command that has the control's number (BN_CLICKED, code 0, is the
    // control's command).
    if (const WORD code = HIWORD(static_cast<DWORD>(wParam)); lParam != 0 && code != 0)
        return OnCmdMsg(MAKELONG(static_cast<WORD>(id), code), CN_COMMAND, nullptr, nullptr);
    if (lParam == 0) {
        // From a menu or an accelerator: a disabled command is not run.
        CCmdUI state;
        state.m_nID = id;
        // The CCmdUI runs through this window's update handlers; if they leave it disabled, the
        // command is swallowed and reported as handled.
        state.DoUpdate(this, TRUE);
        if (!state.m_bEnabled)
            return TRUE;
    }
    return OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

void CWnd::OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }

// By default the dropped files are ignored.
void CWnd::OnDropFiles(HDROP drop) { DragFinish(drop); }

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT size)
{
    auto* d = reinterpret_cast<DropFiles*>(drop);
    if (!d)
        return 0;
    // Index 0xFFFFFFFF asks for the number of files.
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(d->files.size());
    if (index >= d->files.size())
        return 0;
    const std::u16string& name = d->files[index];
    // With no buffer, or a size of zero, the name's length is returned so the caller can size a
    // buffer.
    if (!file || size == 0)
        return static_cast<UINT>(name.size());
    StrCopy16(file, size, name);
    // The count excludes the terminator and is cut to size - 1.
    return static_cast<UINT>(std::min<std::size_t>(name.size(), size - 1));
}

void DragFinish(HDROP) {}

namespace ui::detail {
// Delivers dropped files to a window as WM_DROPFILES.
void SendDropFiles(CWnd* wnd, std::vector<std::u16string> files)
{
    DropFiles drop{std::move(files)};
    wnd->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(&drop), 0);
}
}  // namespace ui::detail

CWnd* AfxGetMainWnd();  // app.cpp

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A folder browser's handle is no window: its messages go to the browser.
    if (LRESULT result = 0; ui::HandleBrowseMessage(hwnd, message, wParam, lParam, &result))
        return result;
    // A widget with no owner gets a temporary object, so messages to foreign widgets still reach
    // DefWindowProc.
    CWnd* wnd = CWnd::FromHandle(hwnd);
    return wnd ? wnd->SendMessage(message, wParam, lParam) : 0;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = CWnd::FromHandle(hwnd);
    return wnd ? wnd->PostMessage(message, wParam, lParam) : FALSE;
}

HWND GetFocus() { return ui::HandleFromWidget(QApplication::focusWidget()); }

HWND SetFocus(HWND hwnd)
{
    HWND previous = GetFocus();
    // Null and the desktop move nothing but still return the previous focus.
    if (hwnd && hwnd != DesktopHandle())
        ui::WidgetFromHandle(hwnd)->setFocus(Qt::OtherFocusReason);
    return previous;
}

HWND GetDesktopWindow() { return DesktopHandle(); }

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    CWnd* wnd = CWnd::FromHandle(hwnd);
    if (!wnd || !rect)
        return FALSE;
    wnd->GetWindowRect(rect);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    CWnd* wnd = CWnd::FromHandle(hwnd);
    if (!wnd || !rect)
        return FALSE;
    wnd->GetClientRect(rect);
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    if (!hwnd)
        return FALSE;
    if (hwnd == DesktopHandle())
        return TRUE;
    // Only handles of live widgets are windows.
    const auto all = QApplication::allWidgets();
    // A deleted widget's handle is no window; every call scans all live widgets.
    return all.contains(ui::WidgetFromHandle(hwnd)) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    CWnd* wnd = IsWindow(hwnd) ? CWnd::FromHandle(hwnd) : nullptr;
    return wnd && wnd->IsWindowVisible();
}

int GetClassNameW(HWND hwnd, LPWSTR name, int size)
{
    // The desktop handle has no class name.
    if (!IsWindow(hwnd) || hwnd == DesktopHandle() || !name || size <= 0)
        return 0;
    QWidget* w = ui::WidgetFromHandle(hwnd);
    std::u16string cls;
    const ui::WidgetData* data = ui::FindWidgetData(w);
    // A recorded class name wins over the widget's type; after that the types are tested in this
    // order.
    if (data && data->className)
        cls = *data->className;
    else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
        cls = u"Edit";
    else if (qobject_cast<QAbstractButton*>(w))
        cls = u"Button";
    else if (qobject_cast<QComboBox*>(w))
        cls = u"ComboBox";
    else if (qobject_cast<QLabel*>(w))
        cls = u"Static";
    else if (qobject_cast<QTreeWidget*>(w))
        cls = u"SysTreeView32";
    else if (qobject_cast<QListWidget*>(w))
        cls = u"SysListView32";
    else if (qobject_cast<QDialog*>(w))
        cls = u"#32770";
    else
        cls = u"TYXWnd";
    StrCopy16(name, static_cast<std::size_t>(size), cls);
    return static_cast<int>(std::min<std::size_t>(cls.size(), static_cast<std::size_t>(size - 1)));
}

LONG GetWindowLongW(HWND hwnd, int index)
{
    CWnd* wnd = IsWindow(hwnd) ? CWnd::FromHandle(hwnd) : nullptr;
    if (!wnd)
        return 0;
    if (index == GWL_STYLE)
        return static_cast<LONG>(wnd->GetStyle());
    if (index == GWL_EXSTYLE)
        return static_cast<LONG>(wnd->GetExStyle());
    // Any other index returns 0.
    return 0;
}

void PostQuitMessage(int exitCode)
{
    // Ends the event loop with the code; without an application the call has no effect.
    if (QCoreApplication::instance())
        QCoreApplication::exit(exitCode);
}

namespace ui {

std::u16string FirstField(const std::u16string& text)
{
    auto nl = text.find(u'\n');
    // Example: "Open\nOpens a file" gives "Open", and a text without a newline is returned whole.
    return nl == std::u16string::npos ? text : text.substr(0, nl);
}

void SetDesktopRect(std::optional<RECT> rect) { g_desktopRect = rect; }

CWnd* KeepWindow(std::unique_ptr<CWnd> window)
{
    CWnd* raw = window.get();
    // A null window is ignored and null is returned.
    if (raw)
        KeptWindows().push_back(std::move(window));
    return raw;
}

bool ReleaseWindow(CWnd* window)
{
    auto& kept = KeptWindows();
    auto it = std::find_if(kept.begin(), kept.end(), [window](const auto& p) { return p.get() == window; });
    if (it == kept.end())
        return false;
    std::unique_ptr<CWnd> owned = std::move(*it);
    kept.erase(it);
    // The object now belongs to the pending deletions and dies at the next flush, not here, so
    // code of it still on the stack is unaffected.
    DeleteLater(std::move(owned));
    return true;
}

void DeleteLater(std::unique_ptr<CObject> object)
{
    if (!object)
        return;
    Pending& p = PendingDeletes();
    p.objects.push_back(std::move(object));
    // At most one flush is queued at a time; without an application, nothing is flushed until
    // FlushDeletes is called directly, as DestroyAllWindows does.
    if (!p.scheduled && QCoreApplication::instance()) {
        p.scheduled = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [] { FlushDeletes(); });
    }
}

void FlushDeletes()
{
    Pending& p = PendingDeletes();
    p.scheduled = false;
    // Deleting one object may queue others.
    while (!p.objects.empty()) {
        // The list is moved out first, so destructors that queue more objects add them to an empty
        // list, which the next turn of the loop deletes.
        std::vector<std::unique_ptr<CObject>> batch = std::move(p.objects);
        p.objects.clear();
        batch.clear();
    }
}

void DestroyAllWindows()
{
    auto& kept = KeptWindows();
    // Works from the newest window. DestroyWindow normally releases the window itself; the check
    // below releases it when it did not (no widget, or an override), so the list always shrinks.
    while (!kept.empty()) {
        CWnd* last = kept.back().get();
        if (last->GetSafeHwnd())
            last->DestroyWindow();
        if (!kept.empty() && kept.back().get() == last)
            ReleaseWindow(last);
    }
    // The pending deletions are flushed only after every kept window is destroyed, and the
    // temporaries go after that.
    FlushDeletes();
    DeleteTempWindows();
}

void DeleteTempWindows()
{
    auto& temp = TempWindows();
    for (auto& [w, wnd] : temp)
        CWndAccess::Disconnect(wnd.get());
    temp.clear();
}

void SetWindowClassName(QWidget* widget, const char16_t* name)
{
    // GetClassNameW reports this recorded name before looking at the widget's type.
    if (widget)
        ui::WidgetDataOf(widget).className = std::u16string(View16(name));
}

void SetClientPart(QWidget* widget)
{
    if (widget)
        ui::WidgetDataOf(widget).clientPart = true;
}

bool IsClientPart(const QWidget* widget)
{
    const ui::WidgetData* data = ui::FindWidgetData(widget);
    return data && data->clientPart;
}

}  // namespace ui
