/*
 * Implements the Windows-style list control, its view and its header on a flat QTreeWidget, and
 * holds the message bridge that the tree control shares. Mouse, key, focus and scroll input
 * becomes window messages through Deliver, which keeps a stack of pending toolkit handling. The
 * object's WindowProc runs that handling through RunStandard, so for the control classes a message
 * that never reaches WindowProc also skips the toolkit behaviour. Results go out as WM_NOTIFY
 * through Notify: first to the control's own object, then to the nearest parent that has one.
 * CListCtrl methods first reconcile the object's style with the widget through ListCtrlAccess,
 * then read or change items. Each item keeps its last reported selection and focus state, so only
 * input handlers produce LVN_ITEMCHANGED.
 */
#include "platform/ui/listctrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

#include "platform/ui/commctl_qt.h"
#include "platform/ui/control_classes.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi_qt.h"
#include "platform/ui/qtutil.h"
#include "platform/ui/treectrl.h"
#include "platform/ui/vkeys.h"
#include "platform/win/text.h"

// What the list and tree controls share.

namespace ui::commctl {
namespace {

// One message whose toolkit handling waits for the object's window procedure. It holds the widget,
// the message, the toolkit's own handling, whether that handling has run, and whether it is
// running now. Entries form a stack because handling one message can deliver another to the same
// control or to a different one.
struct Pending {
    QWidget* control;
    UINT message;
    const std::function<void()>* standard;
    bool ran;
    bool running;
};
// A function-local static, so the stack exists on first use. Entries are addressed by index
// because a nested push_back may reallocate the vector.
std::vector<Pending>& PendingStack()
{
    static std::vector<Pending> stack;
    return stack;
}

// IsKindOf also matches derived classes, so any object built on one of these classes counts.
// Deliver uses this to decide whether a message left unhandled falls back to the toolkit handling.
bool IsControlClass(CWnd* wnd)
{
    return wnd->IsKindOf(RUNTIME_CLASS(CListCtrl)) || wnd->IsKindOf(RUNTIME_CLASS(CTreeCtrl)) ||
           wnd->IsKindOf(RUNTIME_CLASS(CListView)) || wnd->IsKindOf(RUNTIME_CLASS(CTreeView)) ||
           wnd->IsKindOf(RUNTIME_CLASS(CEdit));
}

// Hands a notification to the control's own object first, as WM_NOTIFY carrying the header's id
// and address. Returns what that object's OnChildNotify returns, or FALSE for any other class; on
// FALSE, Notify goes on to the parent.
bool Reflect(CWnd* wnd, NMHDR* header, LRESULT* result)
{
    auto w = static_cast<WPARAM>(header->idFrom);
    auto l = reinterpret_cast<LPARAM>(header);
    if (wnd->IsKindOf(RUNTIME_CLASS(CListCtrl)))
        return static_cast<CListCtrl*>(wnd)->OnChildNotify(WM_NOTIFY, w, l, result);
    if (wnd->IsKindOf(RUNTIME_CLASS(CTreeCtrl)))
        return static_cast<CTreeCtrl*>(wnd)->OnChildNotify(WM_NOTIFY, w, l, result);
    if (wnd->IsKindOf(RUNTIME_CLASS(CListView)))
        return static_cast<CListView*>(wnd)->OnChildNotify(WM_NOTIFY, w, l, result);
    if (wnd->IsKindOf(RUNTIME_CLASS(CTreeView)))
        return static_cast<CTreeView*>(wnd)->OnChildNotify(WM_NOTIFY, w, l, result);
    return FALSE;
}

// Runs the own handling of a pending entry once.
void Run(std::size_t index)
{
    // Both flags are set before the call. A RunStandard reached from inside the handling then
    // finds the entry already ran and does not start it twice. running stays set while the call
    // lasts, and InInput reports it.
    auto& stack = PendingStack();
    stack[index].ran = true;
    stack[index].running = true;
    // The pointer is copied out first, and no reference into the vector is held across the call,
    // because nested deliveries can reallocate it.
    const std::function<void()>* standard = stack[index].standard;
    (*standard)();
    // The handling may have delivered (and finished) further messages.
    if (index < stack.size())
        stack[index].running = false;
}

}  // namespace

// Sends the message to the control's object and returns whether the standard toolkit handling ran.
// With no permanent object, the handling runs at once and the result is true. With an object, the
// handling runs when its WindowProc calls RunStandard. If the message came back unrun, classes
// other than the control classes run the handling afterwards. For the control classes and their
// derivatives, an unrun handling means the message was swallowed, and the result is false.
bool Deliver(QWidget* control, UINT message, WPARAM wParam, LPARAM lParam, const std::function<void()>& standard)
{
    auto& stack = PendingStack();
    // The handling is kept by address. It lives in the caller's frame, which outlasts the entry,
    // because the entry is popped before this function returns.
    stack.push_back({control, message, &standard, false, false});
    const std::size_t at = stack.size() - 1;
    CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(control));
    if (!wnd) {
        Run(at);
        stack.resize(at);
        return true;
    }
    const bool ours = IsControlClass(wnd);
    // The message handler may destroy the widget; the guard keeps the fallback from running on a
    // deleted control.
    QPointer<QWidget> guard(control);
    wnd->SendMessage(message, wParam, lParam);
    if (!stack[at].ran && !ours && guard)
        Run(at);
    bool ran = stack[at].ran;
    // Pops this entry and anything left above it, so the stack returns to its size before the
    // call.
    stack.resize(at);
    return ran;
}

// Called from WindowProc. Runs the newest pending handling for this widget and message, searching
// from the top so the innermost delivery wins. Returns true only when it ran the handling now. It
// returns false when the entry had already run, or when the message has no entry because it was
// sent from elsewhere; the message then goes on to normal dispatch.
bool RunStandard(QWidget* control, UINT message)
{
    auto& stack = PendingStack();
    for (std::size_t i = stack.size(); i-- > 0;) {
        if (stack[i].control != control || stack[i].message != message)
            continue;
        if (stack[i].ran)
            return false;
        Run(i);
        return true;
    }
    return false;
}

// True while the toolkit handling of any delivery to this control is running, at any depth of the
// stack.
bool InInput(QWidget* control)
{
    for (const Pending& p : PendingStack())
        if (p.control == control && p.running)
            return true;
    return false;
}

// Sends a notification header to whoever listens and returns the answer. hwndFrom and idFrom are
// filled here, so callers set only the code and their own fields. Reflection to the control's own
// object comes first, and a TRUE there makes its result final. Otherwise the nearest ancestor
// widget with a permanent object gets WM_NOTIFY; ancestors without one are skipped. Returns 0 for
// a null control or header, or when no ancestor has an object.
LRESULT Notify(QWidget* control, NMHDR* header)
{
    if (!control || !header)
        return 0;
    HWND hwnd = ui::HandleFromWidget(control);
    header->hwndFrom = hwnd;
    CWnd* any = CWnd::FromHandle(hwnd);
    // idFrom comes from any object for the handle, temporary or permanent, and is 0 when there is
    // none.
    header->idFrom = static_cast<UINT_PTR>(any ? any->GetDlgCtrlID() : 0);
    QPointer<QWidget> guard(control);
    LRESULT result = 0;
    if (CWnd* own = CWnd::FromHandlePermanent(hwnd); own && Reflect(own, header, &result))
        return result;
    // Reflection may have destroyed the control, after which its parent widget can't be read.
    if (!guard)
        return result;
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
        if (CWnd* parent = CWnd::FromHandlePermanent(ui::HandleFromWidget(p)))
            return parent->SendMessage(WM_NOTIFY, static_cast<WPARAM>(header->idFrom), reinterpret_cast<LPARAM>(header));
    return 0;
}

// Each triggered scroll-bar action reaches the object as WM_VSCROLL or WM_HSCROLL. The toolkit
// does the scrolling itself, so the standard handling passed along is empty.
void ForwardScrollBars(QAbstractScrollArea* control)
{
    auto forward = [control](QScrollBar* bar, UINT message) {
        QObject::connect(bar, &QAbstractSlider::actionTriggered, control, [control, bar, message](int action) {
            WORD code = SB_ENDSCROLL;
            switch (action) {
            case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
            case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
            case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
            case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
            case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
            case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
            case QAbstractSlider::SliderMove: code = SB_THUMBTRACK; break;
            // Actions with no matching SB_ code, such as SliderNoAction, send nothing.
            default: return;
            }
            // The low word holds the SB_ code and the high word the slider position, cut to 16
            // bits. For example, a page-down that lands at position 120 gives
            // MAKEWPARAM(SB_PAGEDOWN, 120).
            Deliver(control, message, MAKEWPARAM(code, static_cast<WORD>(bar->sliderPosition())), 0, [] {});
        });
    };
    forward(control->verticalScrollBar(), WM_VSCROLL);
    forward(control->horizontalScrollBar(), WM_HSCROLL);
}

// Accepts every context-menu event so it stops at the control. Menus opened by the mouse are left
// to the right-button release path (NM_RCLICK). Only keyboard requests become WM_CONTEXTMENU here,
// with lParam -1, the Windows convention for a menu asked for from the keyboard.
void ForwardContextMenu(QWidget* control, QContextMenuEvent* e)
{
    e->accept();
    if (e->reason() != QContextMenuEvent::Keyboard)
        return;
    HWND handle = ui::HandleFromWidget(control);
    if (CWnd* wnd = CWnd::FromHandlePermanent(handle))
        wnd->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(handle), static_cast<LPARAM>(-1));
}

// Maps a toolkit key code to a virtual-key code. Letters and digits map to their upper-case ASCII
// codes, so Qt::Key_C gives 'C'. F1 to F12 keep their offset from VK_F1. Unlisted keys give 0,
// which keyPressEvent still delivers.
WORD VirtualKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<WORD>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<WORD>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<WORD>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Menu: return VK_APPS;
    // Plus, minus and asterisk map to the numeric-keypad codes, whichever key produced them.
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    default: return 0;
    }
}

// Builds the MK_ flags of a mouse message's wParam from the buttons held and from Shift and
// Control. Alt has no MK_ flag and is dropped.
WPARAM MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    WPARAM f = 0;
    if (buttons & Qt::LeftButton)
        f |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        f |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        f |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        f |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        f |= MK_CONTROL;
    return f;
}

}  // namespace ui::commctl

using namespace ui::commctl;

// The list's widget.

namespace {

// Column 0 of each item stores its data here: kDataRole holds the item's lParam as an unsigned
// 64-bit value, and kImageRole holds its index into the small image list.
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kStateRole = Qt::UserRole + 3;  // the states last told to the parent

class ListWidget;

// Column 0's icon is looked up in the list's small image list whenever it is painted, so a changed
// image list shows on the next repaint.
class ListItem : public QTreeWidgetItem {
public:
    ListItem() = default;
    QVariant data(int column, int role) const override;
};

// Paints items as the default delegate does, then adds grid lines when LVS_EX_GRIDLINES is set.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Holds only top-level items, so an item's index is its top-level index.
class ListWidget : public QTreeWidget {
public:
    explicit ListWidget(QWidget* parent) : QTreeWidget(parent)
    {
        setRootIsDecorated(false);
        setUniformRowHeights(true);
        setItemsExpandable(false);
        // The toolkit keeps at least one column, with an empty heading. The columns field below
        // counts only the columns the program inserted, starting at 0.
        setColumnCount(1);
        setHeaderLabels(QStringList(QString()));
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setAllColumnsShowFocus(true);
        // Columns keep the widths they were given, the last one too.
        header()->setStretchLastSection(false);
        header()->setSectionsMovable(false);
        // The delegate's parent is this list, and GridDelegate::paint reads exStyle through that
        // parent.
        setItemDelegate(new GridDelegate(this));
        setFocusPolicy(Qt::StrongFocus);
        ui::SetWindowClassName(this, u"SysListView32");
        // Child windows (an in-place editor) go into the viewport, which
        // clips them below the header.
        ui::SetClientPart(viewport());
        // Report view until a caller's style replaces it; MakeListWidget and the style sync both
        // call ApplyStyle again.
        ApplyStyle(LVS_REPORT);
        ForwardScrollBars(this);
    }

    // Low word of the window style, the LVS_ bits.
    DWORD style = 0;
    // Replaced whole by SetExtendedStyle. Only grid lines and full-row select are read in this
    // code.
    DWORD exStyle = 0;
    // Number of columns the program inserted. It can be 0 while the tree widget still shows one,
    // which is why sub-item checks use max(columns, 1).
    int columns = 0;
    // The LVCFMT_ value of each inserted column. InsertColumn and DeleteColumn keep it the same
    // length as columns.
    QVector<int> formats;
    // Image list handles kept by SetImageList; only the small one is drawn.
    HIMAGELIST small = nullptr;
    HIMAGELIST normal = nullptr;
    HIMAGELIST state = nullptr;
    // Selection mark index, -1 for none. It is shifted on insertions and deletions so it stays on
    // its item.
    int mark = -1;
    // Set by a press whose standard handling ran. The matching release consumes it to send
    // NM_CLICK or NM_RCLICK, so a press the object swallowed produces no click notification.
    bool clickPending = false;
    bool rightPending = false;

    // Only the low word is kept, so window-style bits passed in are dropped. Single selection,
    // header visibility and header clickability are set from it.
    void ApplyStyle(DWORD s)
    {
        style = s & 0xFFFF;
        setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                 : QAbstractItemView::ExtendedSelection);
        setHeaderHidden((style & LVS_NOCOLUMNHEADER) != 0);
        header()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
    }

    // Column 0 is always left-aligned; other columns take the justify bits of their format. For
    // example, LVCFMT_RIGHT in formats[2] gives AlignRight|AlignVCenter. A column past the end of
    // formats is left-aligned.
    Qt::Alignment ColumnAlignment(int column) const
    {
        int format = column > 0 && column < formats.size() ? formats[column] & LVCFMT_JUSTIFYMASK : LVCFMT_LEFT;
        Qt::Alignment horizontal =
            format == LVCFMT_RIGHT ? Qt::AlignRight : format == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
        return horizontal | Qt::AlignVCenter;
    }

    // Bounds-checked access: an out-of-range index, -1 included, gives null.
    QTreeWidgetItem* Item(int index) const
    {
        return index >= 0 && index < topLevelItemCount() ? topLevelItem(index) : nullptr;
    }

    // An item counts as focused when it is the current item and the current index is valid.
    // focusInEvent and SetItemState clear the current index to leave no item focused.
    UINT StateNow(QTreeWidgetItem* item) const
    {
        UINT s = 0;
        if (item->isSelected())
            s |= LVIS_SELECTED;
        if (currentItem() == item && currentIndex().isValid())
            s |= LVIS_FOCUSED;
        return s;
    }

    // Compares the items' states with those last known; tells the parent
    // of each change when the user made it (losses first, as Windows).
    void SyncStates(bool notify)
    {
        struct Change {
            int index;
            UINT before;
            UINT after;
            LPARAM data;
        };
        std::vector<Change> changes;
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = topLevelItem(i);
            UINT before = item->data(0, kStateRole).toUInt();
            UINT after = StateNow(item);
            if (before == after)
                continue;
            // The state is stored even when notify is false. Changes made by the program are
            // therefore absorbed silently and are not reported with a later user action.
            item->setData(0, kStateRole, after);
            changes.push_back({i, before, after, static_cast<LPARAM>(item->data(0, kDataRole).toULongLong())});
        }
        if (!notify)
            return;
        // Moves changes that gain no bit ahead of the rest, keeping the order within each group.
        // For example, clicking item 3 while item 1 is selected and focused reports item 1
        // (SELECTED|FOCUSED to 0) before item 3 (0 to SELECTED|FOCUSED).
        std::stable_partition(changes.begin(), changes.end(), [](const Change& c) { return (c.after & ~c.before) == 0; });
        QPointer<QWidget> guard(this);
        for (const Change& c : changes) {
            NMLISTVIEW nm;
            nm.hdr.code = LVN_ITEMCHANGED;
            nm.iItem = c.index;
            nm.uOldState = c.before;
            nm.uNewState = c.after;
            nm.uChanged = LVIF_STATE;
            nm.lParam = c.data;
            Notify(this, &nm.hdr);
            // A listener may destroy the list, so the loop stops before touching it again.
            if (!guard)
                return;
        }
    }

    // The viewport sits inside the widget, below the header and within the frame. Client
    // coordinates given to the program count from the widget's top-left corner, so these add or
    // remove the viewport's offset.
    QPoint ToClient(QPoint viewportPoint) const { return viewportPoint + viewport()->geometry().topLeft(); }
    QPoint ToViewport(QPoint clientPoint) const { return clientPoint - viewport()->geometry().topLeft(); }

    // Fills an NMITEMACTIVATE for a point in viewport coordinates. iItem is the row under the
    // point, or -1. iSubItem is the column under the point, but only when a row is hit. ptAction
    // is the point in client coordinates, and uKeyFlags carries Alt, Control and Shift. Returns
    // the listener's answer, which the right-click path reads.
    LRESULT SendActivate(UINT code, QPoint viewportPoint, Qt::KeyboardModifiers modifiers)
    {
        NMITEMACTIVATE nm;
        nm.hdr.code = code;
        QTreeWidgetItem* item = itemAt(viewportPoint);
        nm.iItem = item ? indexOfTopLevelItem(item) : -1;
        int column = header()->logicalIndexAt(viewportPoint.x());
        nm.iSubItem = item && column >= 0 ? column : 0;
        QPoint client = ToClient(viewportPoint);
        nm.ptAction = POINT{client.x(), client.y()};
        if (item)
            nm.lParam = static_cast<LPARAM>(item->data(0, kDataRole).toULongLong());
        if (modifiers & Qt::AltModifier)
            nm.uKeyFlags |= LVKF_ALT;
        if (modifiers & Qt::ControlModifier)
            nm.uKeyFlags |= LVKF_CONTROL;
        if (modifiers & Qt::ShiftModifier)
            nm.uKeyFlags |= LVKF_SHIFT;
        return Notify(this, &nm.hdr);
    }

    void SendPlain(UINT code)
    {
        NMHDR nm;
        nm.code = code;
        Notify(this, &nm);
    }

    using QTreeWidget::indexFromItem;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    // During a left-button drag the toolkit extends the selection, and each move reports the
    // resulting state changes.
    void mouseMoveEvent(QMouseEvent* e) override
    {
        QTreeWidget::mouseMoveEvent(e);
        if (e->buttons() & Qt::LeftButton)
            SyncStates(true);
    }
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
};

// Defined after ListCtrlAccess, which it needs.
void SyncFromObject(ListWidget* w);

// Only column 0's decoration comes from the image list. With no small list, or a null image, the
// stored data is returned.
QVariant ListItem::data(int column, int role) const
{
    if (role == Qt::DecorationRole && column == 0)
        if (auto* list = dynamic_cast<ListWidget*>(treeWidget()); list && list->small) {
            QImage image = ui::gdi::ImageListImage(list->small, QTreeWidgetItem::data(0, kImageRole).toInt());
            if (!image.isNull())
                return QPixmap::fromImage(image);
        }
    return QTreeWidgetItem::data(column, role);
}

// Draws a line along each cell's bottom and right edges, so neighbouring cells form a grid.
void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    auto* list = dynamic_cast<ListWidget*>(parent());
    if (!list || !(list->exStyle & LVS_EX_GRIDLINES))
        return;
    painter->save();
    painter->setPen(QColor(240, 240, 240).darker(110));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

void ListWidget::mousePressEvent(QMouseEvent* e)
{
    // Style changes made on the object since the last sync take effect before the press is
    // handled.
    SyncFromObject(this);
    QPoint vp = e->position().toPoint();
    bool right = e->button() == Qt::RightButton;
    UINT message = right ? WM_RBUTTONDOWN : e->button() == Qt::LeftButton ? WM_LBUTTONDOWN : 0;
    // Only left and right presses become messages; other buttons go straight to the toolkit.
    if (!message) {
        QTreeWidget::mousePressEvent(e);
        return;
    }
    QPointer<ListWidget> guard(this);
    // The standard handling selects as the toolkit does, moves the mark to the current item and
    // reports the state changes.
    bool ran = Deliver(this, message, MouseFlags(e->buttons(), e->modifiers()), PointParam(ToClient(vp)), [&] {
        QTreeWidget::mousePressEvent(e);
        if (!guard)
            return;
        if (QTreeWidgetItem* item = currentItem())
            mark = indexOfTopLevelItem(item);
        SyncStates(true);
    });
    // The widget may be gone after delivery. The pending flag records whether the press took its
    // standard path, which gates the click on release.
    if (guard)
        (right ? rightPending : clickPending) = ran;
}

// Left and right releases become WM_LBUTTONUP or WM_RBUTTONUP. The standard handling finishes the
// toolkit release and reports state changes. When the press took its standard path, it also sends
// NM_CLICK or NM_RCLICK at the release point.
void ListWidget::mouseReleaseEvent(QMouseEvent* e)
{
    QPoint vp = e->position().toPoint();
    bool right = e->button() == Qt::RightButton;
    UINT message = right ? WM_RBUTTONUP : e->button() == Qt::LeftButton ? WM_LBUTTONUP : 0;
    if (!message) {
        QTreeWidget::mouseReleaseEvent(e);
        return;
    }
    QPointer<ListWidget> guard(this);
    Deliver(this, message, MouseFlags(e->buttons(), e->modifiers()), PointParam(ToClient(vp)), [&] {
        QTreeWidget::mouseReleaseEvent(e);
        if (!guard)
            return;
        SyncStates(true);
        bool& pending = right ? rightPending : clickPending;
        // A press the object swallowed, or a release with no press seen, sends no click.
        if (!pending)
            return;
        pending = false;
        if (!right) {
            SendActivate(NM_CLICK, vp, e->modifiers());
            return;
        }
        // An unanswered right click asks for the context menu.
        if (SendActivate(NM_RCLICK, vp, e->modifiers()) == 0 && guard)
            if (CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(this)))
                wnd->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ui::HandleFromWidget(this)),
                                 PointParam(e->globalPosition().toPoint()));
    });
}

// Left and right double clicks become WM_LBUTTONDBLCLK or WM_RBUTTONDBLCLK. The standard handling
// reports state changes, then sends NM_DBLCLK or NM_RDBLCLK, and for a left double click on a row
// also LVN_ITEMACTIVATE. Neither the mark nor the pending click flags change here.
void ListWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    QPoint vp = e->position().toPoint();
    bool right = e->button() == Qt::RightButton;
    UINT message = right ? WM_RBUTTONDBLCLK : e->button() == Qt::LeftButton ? WM_LBUTTONDBLCLK : 0;
    if (!message) {
        QTreeWidget::mouseDoubleClickEvent(e);
        return;
    }
    QPointer<ListWidget> guard(this);
    Deliver(this, message, MouseFlags(e->buttons(), e->modifiers()), PointParam(ToClient(vp)), [&] {
        // A double click selects as a press does; it starts no editing.
        QTreeWidget::mousePressEvent(e);
        if (!guard)
            return;
        SyncStates(true);
        // SyncStates may end in a listener that destroys the list.
        if (!guard)
            return;
        SendActivate(right ? NM_RDBLCLK : NM_DBLCLK, vp, e->modifiers());
        if (guard && !right && itemAt(vp))
            SendActivate(LVN_ITEMACTIVATE, vp, e->modifiers());
    });
}

void ListWidget::keyPressEvent(QKeyEvent* e)
{
    // A key that a child window (an in-place editor) left alone goes on to
    // the list's parent, as the dialog sees it on Windows; it moves nothing
    // in the list.
    if (QWidget* focus = QApplication::focusWidget(); focus && focus != this && isAncestorOf(focus)) {
        e->ignore();
        return;
    }
    SyncFromObject(this);
    // Each key reaches the object as WM_KEYDOWN with lParam 1, a repeat count of one.
    WORD vk = VirtualKey(e->key());
    QPointer<ListWidget> guard(this);
    bool ran = Deliver(this, WM_KEYDOWN, vk, 1, [&] {
        // LVN_KEYDOWN goes out before the toolkit moves the selection. After that, the mark
        // follows the current item and changes are reported. Return then sends NM_RETURN and, when
        // there is a current item, LVN_ITEMACTIVATE for it.
        NMLVKEYDOWN nm;
        nm.hdr.code = LVN_KEYDOWN;
        nm.wVKey = vk;
        Notify(this, &nm.hdr);
        if (!guard)
            return;
        QTreeWidget::keyPressEvent(e);
        if (!guard)
            return;
        if (QTreeWidgetItem* item = currentItem())
            mark = indexOfTopLevelItem(item);
        SyncStates(true);
        if (guard && vk == VK_RETURN) {
            SendPlain(NM_RETURN);
            if (guard && currentItem()) {
                NMITEMACTIVATE act;
                act.hdr.code = LVN_ITEMACTIVATE;
                act.iItem = indexOfTopLevelItem(currentItem());
                Notify(this, &act.hdr);
            }
        }
    });
    // A key the object swallowed is accepted, so it does not travel on to the parent widget. When
    // the standard handling ran, the toolkit's own accept or ignore stands.
    if (!ran)
        e->accept();
}

void ListWidget::focusInEvent(QFocusEvent* e)
{
    QWidget* previous = nullptr;
    // Focus reaches the object as WM_SETFOCUS. The standard handling keeps focus from picking an
    // item, refreshes stored states and sends NM_SETFOCUS.
    Deliver(this, WM_SETFOCUS, reinterpret_cast<WPARAM>(ui::HandleFromWidget(previous)), 0, [&] {
        // Focus alone focuses no item (the toolkit would take the first).
        bool hadCurrent = currentIndex().isValid();
        QTreeWidget::focusInEvent(e);
        if (!hadCurrent && currentIndex().isValid())
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        // The stored states are brought up to date without LVN_ITEMCHANGED.
        SyncStates(false);
        SendPlain(NM_SETFOCUS);
    });
}

void ListWidget::focusOutEvent(QFocusEvent* e)
{
    // By the time a focus-out event arrives, the application's focus widget is the one taking
    // focus, or null. WM_KILLFOCUS carries its handle in wParam.
    QWidget* next = QApplication::focusWidget();
    Deliver(this, WM_KILLFOCUS, reinterpret_cast<WPARAM>(ui::HandleFromWidget(next)), 0, [&] {
        QTreeWidget::focusOutEvent(e);
        SendPlain(NM_KILLFOCUS);
    });
}

void ListWidget::contextMenuEvent(QContextMenuEvent* e) { ForwardContextMenu(this, e); }

// Returns the list widget behind an object, or null when the object is null, has no widget, or has
// a widget of another kind.
ListWidget* ListOf(const CWnd* wnd) { return wnd ? dynamic_cast<ListWidget*>(wnd->GetWidget()) : nullptr; }

// Creates the widget for a window of this class. A style with neither WS_BORDER nor
// WS_EX_CLIENTEDGE draws no frame.
QWidget* MakeListWidget(DWORD style, DWORD exStyle, QWidget* parent)
{
    auto* list = new ListWidget(parent);
    list->ApplyStyle(style);
    if (!(style & WS_BORDER) && !(exStyle & WS_EX_CLIENTEDGE))
        list->setFrameShape(QFrame::NoFrame);
    return list;
}

// Registers MakeListWidget under the class name that the constructor also sets on the widget.
ui::ControlClassRegistration g_listClass(u"SysListView32", &MakeListWidget);

}  // namespace

// Reconciles the LVS_ bits of an object's m_dwStyle with the widget's style field, in both
// directions.
struct ListCtrlAccess {
    // CListCtrl methods call this first. An m_syncedStyle of 0xFFFFFFFF marks an object never
    // synced, and its low bits are then added to the widget's current style. After that, the
    // widget takes the object's low word whenever it differs from the last synced value. Either
    // way, the widget's style is written back into the object. For example, a first sync with
    // LVS_SINGLESEL in the object and LVS_REPORT in the widget leaves both at
    // LVS_REPORT|LVS_SINGLESEL.
    static ListWidget* Sync(const CListCtrl* c)
    {
        ListWidget* w = ListOf(c);
        if (!w)
            return nullptr;
        // Const getters also sync, so the object's style fields are written through a cast.
        auto* self = const_cast<CListCtrl*>(c);
        DWORD low = self->m_dwStyle & 0xFFFF;
        if (self->m_syncedStyle == 0xFFFFFFFF) {
            if (low)
                w->ApplyStyle(w->style | low);
        } else if (low != (self->m_syncedStyle & 0xFFFF)) {
            w->ApplyStyle(low);
        }
        // The high word stays the object's own; the low word becomes the widget's.
        self->m_dwStyle = (self->m_dwStyle & 0xFFFF0000) | w->style;
        self->m_syncedStyle = self->m_dwStyle;
        return w;
    }

    // Does the same for a list view, whose own m_dwStyle holds the bits. m_pushedStyle records the
    // low word last pushed. It is 0xFFFFFFFF before the first push, when the widget's current
    // style is kept and the view's bits are added. The embedded list object is then synced too.
    static void SyncView(const CListView* v)
    {
        auto* self = const_cast<CListView*>(v);
        ListWidget* w = ListOf(&self->m_list);
        if (!w)
            return;
        DWORD low = self->m_dwStyle & 0xFFFF;
        if (low != self->m_pushedStyle) {
            w->ApplyStyle(low | (self->m_pushedStyle == 0xFFFFFFFF ? w->style : 0));
            self->m_dwStyle = (self->m_dwStyle & 0xFFFF0000) | w->style;
            self->m_pushedStyle = self->m_dwStyle & 0xFFFF;
        }
        Sync(&self->m_list);
    }
};

namespace {
// Finds the permanent object for the widget and syncs through the matching path. A widget with no
// object, or with an object of another class, is left as it is.
void SyncFromObject(ListWidget* w)
{
    CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(w));
    if (!wnd)
        return;
    if (wnd->IsKindOf(RUNTIME_CLASS(CListCtrl)))
        ListCtrlAccess::Sync(static_cast<CListCtrl*>(wnd));
    else if (wnd->IsKindOf(RUNTIME_CLASS(CListView)))
        ListCtrlAccess::SyncView(static_cast<CListView*>(wnd));
}
}  // namespace

// Header.

IMPLEMENT_DYNAMIC(CHeaderCtrl, CWnd)

int CHeaderCtrl::GetItemCount() const
{
    // Counts the inserted columns of the list that owns the header widget. That gives 0 before the
    // first InsertColumn, although one section shows, and -1 when the header's parent is not a
    // list widget.
    QWidget* h = GetWidget();
    auto* list = h ? dynamic_cast<ListWidget*>(h->parentWidget()) : nullptr;
    return list ? list->columns : -1;
}

// List control.

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

CListCtrl::CListCtrl() = default;
CListCtrl::~CListCtrl() = default;

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // Fails when the object already has a widget, or when the parent is missing or has no client
    // widget.
    if (GetWidget() || !parent || !parent->GetClientWidget())
        return FALSE;
    QWidget* w = MakeListWidget(style, 0, parent->GetClientWidget());
    AttachWidget(w, true);
    m_dwStyle = style;
    // Marks the object as never synced, so the first sync adds the style's bits to the widget.
    m_syncedStyle = 0xFFFFFFFF;
    SetDlgCtrlID(static_cast<int>(id));
    // The rectangle is placed in the parent's client widget, sized right - left by bottom - top.
    w->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (style & WS_VISIBLE)
        w->show();
    ListCtrlAccess::Sync(this);
    return TRUE;
}

LRESULT CListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A message with a pending standard handling is consumed here once that handling has run.
    // Anything else goes on to normal dispatch.
    if (RunStandard(GetWidget(), message))
        return 0;
    return CWnd::WindowProc(message, wParam, lParam);
}

// Children go into the viewport, matching the client part the constructor set, when the widget is
// a scroll area.
void CListCtrl::PlaceChildWidget(QWidget* child)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(GetWidget()))
        child->setParent(area->viewport());
    else
        CWnd::PlaceChildWidget(child);
}

// Reflects nothing, so Notify goes on to the parent.
BOOL CListCtrl::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

namespace {
// Sets every column's alignment on the header and on every item, so it touches each cell. It runs
// after any change to column formats or positions.
void RealignColumns(ListWidget* list)
{
    for (int c = 0; c < list->columnCount(); ++c) {
        list->headerItem()->setTextAlignment(c, list->ColumnAlignment(c));
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setTextAlignment(c, list->ColumnAlignment(c));
    }
}
}  // namespace

int CListCtrl::InsertColumn(int column, const LVCOLUMNW* info)
{
    if (!info)
        return -1;
    // The heading text is copied before the call. The format defaults to left, and the width to
    // -1, which the other overload turns into 60.
    std::u16string heading = (info->mask & LVCF_TEXT) && info->pszText ? std::u16string(info->pszText) : std::u16string();
    return InsertColumn(column, heading.c_str(), (info->mask & LVCF_FMT) ? info->fmt : LVCFMT_LEFT,
                        (info->mask & LVCF_WIDTH) ? info->cx : -1);
}

// Reads all labels and widths, inserts the new column into both lists and sets them all again. A
// column past the end is appended: with 2 columns, inserting at 5 gives column 2. The last
// parameter is unused. Returns the column used, or -1 for a negative column or a missing widget.
int CListCtrl::InsertColumn(int column, const char16_t* heading, int format, int width, int)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list || column < 0)
        return -1;
    int count = list->columns;
    column = std::min(column, count);
    QStringList labels;
    for (int i = 0; i < count; ++i)
        labels << list->headerItem()->text(i);
    labels.insert(column, ui::ToQString(View16(heading)));
    QVector<int> widths;
    for (int i = 0; i < count; ++i)
        widths << list->columnWidth(i);
    list->setColumnCount(static_cast<int>(labels.size()));
    list->setHeaderLabels(labels);
    list->columns = static_cast<int>(labels.size());
    // The texts of later columns move one column on.
    if (count > 0)
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            for (int c = count - 1; c >= column; --c)
                item->setText(c + 1, item->text(c));
            item->setText(column, QString());
        }
    // Pads formats so the insert index is valid. The new width defaults to 60 when none is given.
    while (list->formats.size() < column)
        list->formats.push_back(LVCFMT_LEFT);
    list->formats.insert(column, format);
    widths.insert(column, width >= 0 ? width : 60);
    for (int i = 0; i < widths.size(); ++i)
        list->setColumnWidth(i, widths[i]);
    RealignColumns(list);
    return column;
}

// Rebuilds labels and widths without the column and moves each item's later texts one column left.
// Once the last column is gone, the toolkit keeps one column with an empty heading.
BOOL CListCtrl::DeleteColumn(int column)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list || column < 0 || column >= list->columns)
        return FALSE;
    QVector<int> widths;
    QStringList labels;
    for (int i = 0; i < list->columns; ++i)
        if (i != column) {
            widths << list->columnWidth(i);
            labels << list->headerItem()->text(i);
        }
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        for (int c = column; c + 1 < list->columns; ++c)
            item->setText(c, item->text(c + 1));
    }
    list->columns -= 1;
    list->formats.remove(column);
    list->setColumnCount(std::max(list->columns, 1));
    list->setHeaderLabels(labels.isEmpty() ? QStringList(QString()) : labels);
    for (int i = 0; i < widths.size(); ++i)
        list->setColumnWidth(i, widths[i]);
    RealignColumns(list);
    return TRUE;
}

BOOL CListCtrl::GetColumn(int column, LVCOLUMNW* info) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list || !info || column < 0 || column >= list->columns)
        return FALSE;
    // Only the fields the mask asks for are filled; the heading text is copied within cchTextMax.
    if (info->mask & LVCF_FMT)
        info->fmt = column < list->formats.size() ? list->formats[column] : LVCFMT_LEFT;
    if (info->mask & LVCF_WIDTH)
        info->cx = list->columnWidth(column);
    if ((info->mask & LVCF_TEXT) && info->pszText && info->cchTextMax > 0)
        StrCopy16(info->pszText, static_cast<std::size_t>(info->cchTextMax), ui::FromQString(list->headerItem()->text(column)));
    if (info->mask & LVCF_SUBITEM)
        info->iSubItem = column;
    return TRUE;
}

BOOL CListCtrl::SetColumn(int column, const LVCOLUMNW* info)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list || !info || column < 0 || column >= list->columns)
        return FALSE;
    // A new format realigns every cell; a negative width becomes 0.
    if (info->mask & LVCF_FMT) {
        list->formats[column] = info->fmt;
        RealignColumns(list);
    }
    if (info->mask & LVCF_WIDTH)
        list->setColumnWidth(column, std::max(info->cx, 0));
    if ((info->mask & LVCF_TEXT) && info->pszText)
        list->headerItem()->setText(column, ui::ToQString(View16(info->pszText)));
    return TRUE;
}

int CListCtrl::GetColumnWidth(int column) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    return list && column >= 0 && column < list->columns ? list->columnWidth(column) : 0;
}

BOOL CListCtrl::SetColumnWidth(int column, int width)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list || column < 0 || column >= list->columns)
        return FALSE;
    // LVSCW_AUTOSIZE fits the column to its contents. LVSCW_AUTOSIZE_USEHEADER fits the contents
    // but is never narrower than the heading.
    if (width == LVSCW_AUTOSIZE) {
        list->resizeColumnToContents(column);
    } else if (width == LVSCW_AUTOSIZE_USEHEADER) {
        if (column == list->columns - 1) {
            // The last column fills the rest of the control.
            int used = 0;
            for (int c = 0; c < column; ++c)
                used += list->columnWidth(c);
            // For example, with a viewport 400 wide and earlier columns of 100 and 150, the last
            // column gets 150 unless its heading needs more.
            list->setColumnWidth(column, std::max(list->viewport()->width() - used, list->header()->sectionSizeHint(column)));
        } else {
            list->resizeColumnToContents(column);
            list->setColumnWidth(column, std::max(list->columnWidth(column), list->header()->sectionSizeHint(column)));
        }
    } else {
        list->setColumnWidth(column, std::max(width, 0));
    }
    return TRUE;
}

// The header wrapper is made on first use and kept. It is attached again whenever the list's
// header widget has changed.
CHeaderCtrl* CListCtrl::GetHeaderCtrl() const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list)
        return nullptr;
    if (!m_header)
        m_header = std::make_unique<CHeaderCtrl>();
    if (m_header->GetWidget() != list->header())
        m_header->AttachWidget(list->header(), false, false);
    return m_header.get();
}

// Items.

int CListCtrl::InsertItem(const LVITEMW* info)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    // Only iSubItem 0 inserts. iItem is clamped to the item range, so 99 in a list of 5 gives 5.
    if (!list || !info || info->iSubItem != 0)
        return -1;
    int index = std::clamp(info->iItem, 0, list->topLevelItemCount());
    QString text = (info->mask & LVIF_TEXT) && info->pszText ? ui::ToQString(View16(info->pszText)) : QString();
    // In a sorted list, iItem is ignored and column 0 texts are compared without regard to case.
    // An ascending list stops before the first item that sorts after the new text, so equal texts
    // go after the existing ones.
    if (list->style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
        bool down = list->style & LVS_SORTDESCENDING;
        index = 0;
        while (index < list->topLevelItemCount()) {
            int c = QString::compare(list->topLevelItem(index)->text(0), text, Qt::CaseInsensitive);
            if (down ? c < 0 : c > 0)
                break;
            ++index;
        }
    }
    auto* item = new ListItem;
    item->setText(0, text);
    item->setData(0, kImageRole, (info->mask & LVIF_IMAGE) ? info->iImage : 0);
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>((info->mask & LVIF_PARAM) ? static_cast<qulonglong>(info->lParam) : 0));
    item->setData(0, kStateRole, 0u);
    for (int c = 0; c < list->columnCount(); ++c)
        item->setTextAlignment(c, list->ColumnAlignment(c));
    list->insertTopLevelItem(index, item);
    // The mark stays on its item when an item is inserted at or before it.
    if (list->mark >= index)
        ++list->mark;
    // Initial states go through SetItemState, so they are stored silently and not reported.
    if ((info->mask & LVIF_STATE) && info->stateMask)
        SetItemState(index, info->state, info->stateMask);
    return index;
}

int CListCtrl::InsertItem(int item, const char16_t* text)
{
    LVITEMW info;
    info.mask = LVIF_TEXT;
    info.iItem = item;
    info.pszText = const_cast<LPWSTR>(text);
    return InsertItem(&info);
}

int CListCtrl::InsertItem(int item, const char16_t* text, int image)
{
    LVITEMW info;
    info.mask = LVIF_TEXT | LVIF_IMAGE;
    info.iItem = item;
    info.pszText = const_cast<LPWSTR>(text);
    info.iImage = image;
    return InsertItem(&info);
}

int CListCtrl::InsertItem(UINT mask, int item, const char16_t* text, UINT state, UINT stateMask, int image, LPARAM param)
{
    LVITEMW info;
    info.mask = mask;
    info.iItem = item;
    info.pszText = const_cast<LPWSTR>(text);
    info.state = state;
    info.stateMask = stateMask;
    info.iImage = image;
    info.lParam = param;
    return InsertItem(&info);
}

BOOL CListCtrl::SetItem(const LVITEMW* info)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    QTreeWidgetItem* item = list && info ? list->Item(info->iItem) : nullptr;
    // Sub-items are allowed up to max(columns, 1), so column 0 can be set before any column
    // exists. Text goes to the given sub-item, and a null text clears it; image, lParam and state
    // apply only when iSubItem is 0.
    if (!item || info->iSubItem < 0 || info->iSubItem >= std::max(list->columns, 1))
        return FALSE;
    if (info->mask & LVIF_TEXT)
        item->setText(info->iSubItem, info->pszText ? ui::ToQString(View16(info->pszText)) : QString());
    if (info->iSubItem == 0) {
        if (info->mask & LVIF_IMAGE)
            item->setData(0, kImageRole, info->iImage);
        if (info->mask & LVIF_PARAM)
            item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(static_cast<qulonglong>(info->lParam)));
        if (info->mask & LVIF_STATE)
            SetItemState(info->iItem, info->state, info->stateMask);
    }
    return TRUE;
}

BOOL CListCtrl::SetItem(int item, int subItem, UINT mask, const char16_t* text, int image, UINT state, UINT stateMask,
                        LPARAM param)
{
    LVITEMW info;
    info.mask = mask;
    info.iItem = item;
    info.iSubItem = subItem;
    info.pszText = const_cast<LPWSTR>(text);
    info.iImage = image;
    info.state = state;
    info.stateMask = stateMask;
    info.lParam = param;
    return SetItem(&info);
}

// State is read live through StateNow and masked with stateMask. Image and lParam always come from
// column 0, whatever iSubItem says.
BOOL CListCtrl::GetItem(LVITEMW* info) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    QTreeWidgetItem* item = list && info ? list->Item(info->iItem) : nullptr;
    if (!item || info->iSubItem < 0)
        return FALSE;
    if ((info->mask & LVIF_TEXT) && info->pszText && info->cchTextMax > 0)
        StrCopy16(info->pszText, static_cast<std::size_t>(info->cchTextMax), GetItemText(info->iItem, info->iSubItem));
    if (info->mask & LVIF_IMAGE)
        info->iImage = item->data(0, kImageRole).toInt();
    if (info->mask & LVIF_PARAM)
        info->lParam = static_cast<LPARAM>(item->data(0, kDataRole).toULongLong());
    if (info->mask & LVIF_STATE)
        info->state = list->StateNow(item) & info->stateMask;
    return TRUE;
}

// Sets the text and applies the column's alignment to that cell.
BOOL CListCtrl::SetItemText(int item, int subItem, const char16_t* text)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    QTreeWidgetItem* it = list ? list->Item(item) : nullptr;
    if (!it || subItem < 0 || subItem >= std::max(list->columns, 1))
        return FALSE;
    it->setText(subItem, ui::ToQString(View16(text)));
    it->setTextAlignment(subItem, list->ColumnAlignment(subItem));
    return TRUE;
}

std::u16string CListCtrl::GetItemText(int item, int subItem) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    QTreeWidgetItem* it = list ? list->Item(item) : nullptr;
    if (!it || subItem < 0 || subItem >= std::max(list->columns, 1))
        return {};
    return ui::FromQString(it->text(subItem));
}

// Returns the number of characters copied: the text length capped at size - 1, so "hello" into
// size 4 gives 3. A null buffer or a size of 0 or less returns 0.
int CListCtrl::GetItemText(int item, int subItem, LPWSTR buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    std::u16string text = GetItemText(item, subItem);
    StrCopy16(buffer, static_cast<std::size_t>(size), text);
    return static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1)));
}

int CListCtrl::GetItemCount() const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    return list ? list->topLevelItemCount() : 0;
}

// Deleting the marked item clears the mark, and deleting an item above it shifts the mark up by
// one. Stored states are refreshed silently, so a focus move the toolkit makes is not reported.
BOOL CListCtrl::DeleteItem(int item)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list || !list->Item(item))
        return FALSE;
    delete list->takeTopLevelItem(item);
    if (list->mark == item)
        list->mark = -1;
    else if (list->mark > item)
        --list->mark;
    list->SyncStates(false);
    return TRUE;
}

// Clears all items and the mark without sending notifications.
BOOL CListCtrl::DeleteAllItems()
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list)
        return FALSE;
    list->clear();
    list->mark = -1;
    return TRUE;
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    QTreeWidgetItem* it = list ? list->Item(item) : nullptr;
    if (!it)
        return FALSE;
    it->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int item) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    QTreeWidgetItem* it = list ? list->Item(item) : nullptr;
    return it ? static_cast<DWORD_PTR>(it->data(0, kDataRole).toULongLong()) : 0;
}

// Searches forward from start + 1 (start -1 begins at 0) and does not wrap. For each item,
// LVFI_PARAM is checked first against lParam. LVFI_PARTIAL then matches a case-insensitive prefix
// of column 0's text, and LVFI_STRING matches the whole text. With none of these flags nothing
// matches.
int CListCtrl::FindItem(const LVFINDINFOW* find, int start) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list || !find)
        return -1;
    QString wanted = find->psz ? ui::ToQString(View16(find->psz)) : QString();
    for (int i = std::max(start + 1, 0); i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = list->topLevelItem(i);
        if ((find->flags & LVFI_PARAM) && static_cast<LPARAM>(it->data(0, kDataRole).toULongLong()) == find->lParam)
            return i;
        if (find->flags & (LVFI_STRING | LVFI_PARTIAL)) {
            const QString text = it->text(0);
            bool hit = (find->flags & LVFI_PARTIAL) ? text.startsWith(wanted, Qt::CaseInsensitive)
                                                    : text.compare(wanted, Qt::CaseInsensitive) == 0;
            if (hit)
                return i;
        }
    }
    return -1;
}

// States.

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    // An item of -1 applies the change to every item. Only LVIS_SELECTED and LVIS_FOCUSED are
    // acted on; other mask bits are ignored.
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list || (item != -1 && !list->Item(item)))
        return FALSE;
    auto apply = [&](QTreeWidgetItem* it) {
        if (mask & LVIS_SELECTED) {
            bool on = state & LVIS_SELECTED;
            // One selected item at most in a single-selection list.
            if (on && item != -1 && list->selectionMode() == QAbstractItemView::SingleSelection)
                for (QTreeWidgetItem* other : list->selectedItems())
                    if (other != it)
                        other->setSelected(false);
            it->setSelected(on);
        }
        // Setting focus makes the item current without touching the selection. Clearing focus
        // empties the current index only when this item holds it.
        if (mask & LVIS_FOCUSED) {
            if (state & LVIS_FOCUSED)
                list->setCurrentItem(it, 0, QItemSelectionModel::NoUpdate);
            else if (list->currentItem() == it)
                list->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    };
    if (item == -1)
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            apply(list->topLevelItem(i));
    else
        apply(list->topLevelItem(item));
    // Changes are stored silently, so state set by the program sends no LVN_ITEMCHANGED.
    list->SyncStates(false);
    return TRUE;
}

BOOL CListCtrl::SetItemState(int item, const LVITEMW* info)
{
    return info && SetItemState(item, info->state, info->stateMask);
}

UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    QTreeWidgetItem* it = list ? list->Item(item) : nullptr;
    // The state is read live and masked; an item out of range gives 0.
    return it ? list->StateNow(it) & mask : 0;
}

UINT CListCtrl::GetSelectedCount() const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list)
        return 0;
    UINT n = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected())
            ++n;
    return n;
}

// Only LVNI_SELECTED, LVNI_FOCUSED and LVNI_ABOVE are read. An item fits when it has every wanted
// state, so with neither state flag any item in range fits. The search runs forward from start +
// 1, or backward from start - 1 with LVNI_ABOVE. For example, start -1 forward returns the first
// fitting item from 0, while start -1 with LVNI_ABOVE returns -1.
int CListCtrl::GetNextItem(int start, UINT flags) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list)
        return -1;
    UINT wanted = flags & (LVNI_SELECTED | LVNI_FOCUSED);
    auto fits = [&](int i) { return (list->StateNow(list->topLevelItem(i)) & wanted) == wanted; };
    int count = list->topLevelItemCount();
    if (flags & LVNI_ABOVE) {
        for (int i = std::min(start, count) - 1; i >= 0; --i)
            if (fits(i))
                return i;
        return -1;
    }
    for (int i = std::max(start + 1, 0); i < count; ++i)
        if (fits(i))
            return i;
    return -1;
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const
{
    int first = GetNextItem(-1, LVNI_SELECTED);
    // A POSITION holds the index plus one so that item 0 is not null; item 0 becomes 1.
    return first < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<INT_PTR>(first) + 1);
}

// Returns the item at position and moves position on to the next selected item, or to null when
// there is none.
int CListCtrl::GetNextSelectedItem(POSITION& position) const
{
    if (!position)
        return -1;
    int item = static_cast<int>(reinterpret_cast<INT_PTR>(position) - 1);
    int next = GetNextItem(item, LVNI_SELECTED);
    position = next < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<INT_PTR>(next) + 1);
    return item;
}

int CListCtrl::GetSelectionMark() const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    return list ? list->mark : -1;
}

int CListCtrl::SetSelectionMark(int item)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list)
        return -1;
    // An out-of-range index becomes -1; the previous mark is returned.
    return std::exchange(list->mark, item >= -1 && item < list->topLevelItemCount() ? item : -1);
}

CImageList* CListCtrl::SetImageList(CImageList* images, int kind)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list)
        return nullptr;
    HIMAGELIST handle = images ? images->GetSafeHandle() : nullptr;
    // LVSIL_NORMAL and LVSIL_STATE pick their own slots, and any other kind sets the small list.
    HIMAGELIST* slot = kind == LVSIL_NORMAL ? &list->normal : kind == LVSIL_STATE ? &list->state : &list->small;
    HIMAGELIST previous = std::exchange(*slot, handle);
    if (kind == LVSIL_SMALL) {
        QSize size = ui::gdi::ImageListSize(handle);
        // Only the small list sets the icon size, which becomes 0 by 0 when the list has no valid
        // size. The previous list for the slot is returned.
        list->setIconSize(size.isValid() ? size : QSize(0, 0));
    }
    ui::gdi::WatchImageList(handle, list->viewport());
    list->viewport()->update();
    return CImageList::FromHandle(previous);
}

CImageList* CListCtrl::GetImageList(int kind) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list)
        return nullptr;
    return CImageList::FromHandle(kind == LVSIL_NORMAL ? list->normal : kind == LVSIL_STATE ? list->state : list->small);
}

DWORD CListCtrl::SetExtendedStyle(DWORD style)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list)
        return 0;
    // Replaces the whole extended style and repaints so grid lines appear or vanish.
    DWORD previous = std::exchange(list->exStyle, style);
    list->viewport()->update();
    return previous;
}

DWORD CListCtrl::GetExtendedStyle() const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    return list ? list->exStyle : 0;
}

// Geometry.

BOOL CListCtrl::EnsureVisible(int item, BOOL partialOk)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    QTreeWidgetItem* it = list ? list->Item(item) : nullptr;
    if (!it)
        return FALSE;
    QRect r = list->visualItemRect(it);
    // With partialOk, a row that overlaps the viewport at all is left where it is.
    if (partialOk && r.intersects(list->viewport()->rect()))
        return TRUE;
    list->scrollToItem(it, QAbstractItemView::EnsureVisible);
    return TRUE;
}

namespace {
// Returns a cell in viewport coordinates: horizontally the column's header section, vertically the
// row.
QRect ColumnRect(ListWidget* list, QTreeWidgetItem* item, int column)
{
    QRect row = list->visualItemRect(item);
    int x = list->header()->sectionViewportPosition(column);
    return QRect(x, row.top(), list->header()->sectionSize(column), row.height());
}

// The small image width plus 2 pixels, or 0 without a small list.
int IconWidth(ListWidget* list)
{
    QSize s = ui::gdi::ImageListSize(list->small);
    return s.isValid() ? s.width() + 2 : 0;
}

void ToClientRect(LPRECT out, ListWidget* list, const QRect& viewportRect)
{
    QRect r = viewportRect.translated(list->viewport()->geometry().topLeft());
    *out = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}
}  // namespace

BOOL CListCtrl::GetItemRect(int item, LPRECT rect, UINT code) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    QTreeWidgetItem* it = list ? list->Item(item) : nullptr;
    if (!it || !rect)
        return FALSE;
    // All codes are measured from column 0's cell.
    QRect first = ColumnRect(list, it, 0);
    QRect r;
    switch (code) {
    // Spans every column from column 0's left edge. For example, columns of 100 and 80 with column
    // 0 at x -20 give left -20 and width 180.
    case LVIR_BOUNDS: {
        int right = first.left();
        for (int c = 0; c < std::max(list->columns, 1); ++c)
            right += list->header()->sectionSize(c);
        r = QRect(first.left(), first.top(), right - first.left(), first.height());
        break;
    }
    case LVIR_ICON: r = QRect(first.left(), first.top(), IconWidth(list), first.height()); break;
    case LVIR_LABEL: r = first.adjusted(IconWidth(list), 0, 0, 0); break;
    case LVIR_SELECTBOUNDS: r = first; break;
    default: return FALSE;
    }
    ToClientRect(rect, list, r);
    return TRUE;
}

BOOL CListCtrl::GetSubItemRect(int item, int subItem, int code, CRect& rect) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    QTreeWidgetItem* it = list ? list->Item(item) : nullptr;
    if (!it || subItem < 0 || subItem >= std::max(list->columns, 1))
        return FALSE;
    // Column 0's bounds are the whole row, as Windows gives them.
    if (subItem == 0)
        return GetItemRect(item, &rect, static_cast<UINT>(code));
    // Other columns give their own cell. LVIR_ICON gives a zero-width rectangle at the cell's left
    // edge, since only column 0 draws an icon.
    QRect r = ColumnRect(list, it, subItem);
    if (code == LVIR_ICON)
        r.setWidth(0);
    ToClientRect(&rect, list, r);
    return TRUE;
}

int CListCtrl::SubItemHitTest(LVHITTESTINFO* info) const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list || !info)
        return -1;
    info->iItem = -1;
    info->iSubItem = 0;
    // pt is in client coordinates. Points outside the viewport are tested above, below, left and
    // right in that order and return -1; a point over the header counts as above.
    QPoint vp = list->ToViewport(QPoint(info->pt.x, info->pt.y));
    QRect area = list->viewport()->rect();
    if (vp.y() < 0)
        info->flags = LVHT_ABOVE;
    else if (vp.y() >= area.height())
        info->flags = LVHT_BELOW;
    else if (vp.x() < 0)
        info->flags = LVHT_TOLEFT;
    else if (vp.x() >= area.width())
        info->flags = LVHT_TORIGHT;
    else
        info->flags = LVHT_NOWHERE;
    if (info->flags != LVHT_NOWHERE)
        return -1;
    QTreeWidgetItem* it = list->itemAt(vp);
    int column = list->header()->logicalIndexAt(vp.x());
    if (!it || column < 0 || column >= std::max(list->columns, 1))
        return -1;
    info->iItem = list->indexOfTopLevelItem(it);
    info->iSubItem = column;
    // Within column 0, the first IconWidth pixels count as the icon. Empty space below the rows
    // stays LVHT_NOWHERE.
    info->flags = column == 0 && vp.x() - list->header()->sectionViewportPosition(0) < IconWidth(list)
                      ? LVHT_ONITEMICON
                      : LVHT_ONITEMLABEL;
    return info->iItem;
}

int CListCtrl::HitTest(LVHITTESTINFO* info) const
{
    if (!info)
        return -1;
    int item = SubItemHitTest(info);
    ListWidget* list = ListOf(this);
    // Beyond the first column an item is hit with full-row selection only.
    if (item >= 0 && info->iSubItem > 0 && list && !(list->exStyle & LVS_EX_FULLROWSELECT)) {
        info->flags = LVHT_NOWHERE;
        info->iItem = -1;
        item = -1;
    }
    // iSubItem is reported as 0 whatever column was hit.
    info->iSubItem = 0;
    return item;
}

int CListCtrl::HitTest(CPoint point, UINT* flags) const
{
    LVHITTESTINFO info;
    info.pt = point;
    int item = HitTest(&info);
    if (flags)
        *flags = info.flags;
    return item;
}

int CListCtrl::GetTopIndex() const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list || list->topLevelItemCount() == 0)
        return 0;
    // The row under viewport point (1, 1) is the first visible one; 0 is returned when there is
    // none.
    QTreeWidgetItem* it = list->itemAt(QPoint(1, 1));
    return it ? list->indexOfTopLevelItem(it) : 0;
}

int CListCtrl::GetCountPerPage() const
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list)
        return 0;
    // Counts whole rows that fit: a 200-pixel viewport with 20-pixel rows gives 10. Without items,
    // the font height plus 4 stands in for the row height.
    int row = list->topLevelItemCount() ? list->visualItemRect(list->topLevelItem(0)).height() : list->fontMetrics().height() + 4;
    return row > 0 ? list->viewport()->height() / row : 0;
}

// The range is ignored, and the whole viewport is repainted.
BOOL CListCtrl::RedrawItems(int, int)
{
    ListWidget* list = ListCtrlAccess::Sync(this);
    if (!list)
        return FALSE;
    list->viewport()->update();
    return TRUE;
}

BOOL CListCtrl::Update(int item) { return RedrawItems(item, item); }

// List view.

IMPLEMENT_DYNAMIC(CListView, CView)

CListView::CListView() = default;

BOOL CListView::PreCreateWindow(CREATESTRUCT& cs) { return CView::PreCreateWindow(cs); }

QWidget* CListView::CreateViewWidget(QWidget* parent)
{
    // The widget is wrapped in m_list. m_pushedStyle is reset so the first sync keeps the widget's
    // style and adds the view's bits.
    auto* list = new ListWidget(parent);
    m_list.AttachWidget(list, false, false);
    m_pushedStyle = 0xFFFFFFFF;
    return list;
}

CListCtrl& CListView::GetListCtrl() const
{
    // Syncs the view's and the list's styles before handing out the list.
    ListCtrlAccess::SyncView(this);
    return m_list;
}

LRESULT CListView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (RunStandard(GetWidget(), message))
        return 0;
    return CView::WindowProc(message, wParam, lParam);
}

BOOL CListView::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

// Children of the view go wherever the embedded list places them.
void CListView::PlaceChildWidget(QWidget* child) { m_list.PlaceChildWidget(child); }
