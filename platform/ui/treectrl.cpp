/*
 * Gives a Windows-style tree control API (CTreeCtrl and CTreeView) on top of a QTreeWidget
 * subclass. Each item is a TreeItem that registers itself in the widget's items set, and a handle
 * is the item pointer, accepted only while that set holds it. Mouse, key and focus events are
 * first delivered as window messages; inside the default handling, Qt processes the event and the
 * parent hears notifications through Notify. lastSelected is the selection the parent has been
 * told of: user changes pass through UserSelection, which may be refused, and program changes pass
 * through ProgramSelect, which notifies no one. Icons come from an image list and are cached as
 * pixmaps, and HitTest and GetItemRect divide each row into button, icon and label areas.
 */
#include "platform/ui/treectrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

#include "platform/ui/commctl_qt.h"
#include "platform/ui/control_classes.h"
#include "platform/ui/gdi_qt.h"
#include "platform/ui/qtutil.h"
#include "platform/ui/vkeys.h"
#include "platform/win/text.h"

using namespace ui::commctl;

namespace {

// Declared ahead because each TreeItem keeps a pointer to the tree that owns it.
class TreeWidget;

// An item keeps its images, its data and its bold state as plain members
// beside the text: a role of the Qt item each would cost a value of its own
// to store and to set for every item inserted.
class TreeItem : public QTreeWidgetItem {
public:
    // Adds the item to the owner's set, so Item accepts its handle from now on.
    explicit TreeItem(TreeWidget* owner);
    // Removes the item from the set and clears the tree's selection and drop-target pointers that
    // name it, so no later notice or query refers to a deleted item.
    ~TreeItem() override;
    // Serves the icon and the bold font from the plain members; every other role and column falls
    // through to the base item.
    QVariant data(int column, int role) const override;
    // A change of a shown item repaints it.
    void SetImages(int normal, int selected);
    // Does nothing, and repaints nothing, when the state is already the one asked for.
    void SetBold(bool on);

    // The tree whose set holds this item; the tree's destructor clears its items first, so this
    // pointer stays valid for the item's whole life.
    TreeWidget* owner;
    // Index into the tree's normal image list, shown while the item is not the selected current
    // item.
    int image = 0;
    // Index shown instead of image while the item is both current and selected.
    int selectedImage = 0;
    // The caller's value, given back as lParam in notices and as item data.
    LPARAM param = 0;
    bool bold = false;
};

// The widget behind both CTreeCtrl and CTreeView; its public members are the shared state that the
// item code and the control methods read and write.
class TreeWidget : public QTreeWidget {
public:
    // One hidden-header column, no in-place editing and a single selection, matching a plain tree
    // control.
    explicit TreeWidget(QWidget* parent) : QTreeWidget(parent)
    {
        setHeaderHidden(true);
        setColumnCount(1);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setFocusPolicy(Qt::StrongFocus);
        setUniformRowHeights(true);
        ui::SetWindowClassName(this, u"SysTreeView32");
        // Qt's expand and collapse signals are turned into TVN_ITEMEXPANDED through Expanded,
        // which filters them.
        connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { Expanded(item, TVE_EXPAND); });
        connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { Expanded(item, TVE_COLLAPSE); });
        ForwardScrollBars(this);
        // The one column fills the view: its width changes only with the
        // view's, whose resize repaints it whole. QTreeView's own handling
        // of a column resize repaints the column once more, a pass later.
        disconnect(header(), SIGNAL(sectionResized(int,int,int)), this, SLOT(columnResized(int,int,int)));
    }
    // The items go while the tree is still whole: they unregister.
    ~TreeWidget() override { clear(); }

    // Every live TreeItem of this tree; a handle counts as valid only while its pointer is in
    // here.
    QSet<QTreeWidgetItem*> items;
    // The normal image list that supplies icons; also the list the pixmap cache belongs to.
    HIMAGELIST normal = nullptr;
    // Stored and handed back by SetImageList and GetImageList; the code shown here draws nothing
    // from it.
    HIMAGELIST state = nullptr;
    QTreeWidgetItem* lastSelected = nullptr;  // the selection the parent knows of
    // The drop-highlighted item; only recorded here and read back by GetDropHilightItem and
    // GetItemState.
    QTreeWidgetItem* dropTarget = nullptr;
    // The tree styles last applied (ApplyTreeStyle); none at first.
    uint appliedStyle = ~0u;
    // Set from the result of delivering WM_RBUTTONDOWN; the next right release sends NM_RCLICK
    // only when it is set, and then clears it.
    bool rightPending = false;
    // Does for the left button and NM_CLICK what rightPending does for the right.
    bool clickPending = false;
    // Pixmaps indexed by image index; a null entry has not been made yet.
    std::vector<QPixmap> pixmaps;
    // The list generation and handle the cache was filled for; a mismatch with either empties the
    // cache.
    unsigned pixmapGeneration = 0;
    HIMAGELIST pixmapList = nullptr;

    // Turns a handle into its item; returns null for a null handle or for any pointer that is not
    // in the set, such as a deleted item's handle or a special value.
    TreeItem* Item(HTREEITEM h) const
    {
        // The pointer is only compared until the set confirms it; it is never dereferenced before
        // that.
        auto* item = reinterpret_cast<QTreeWidgetItem*>(h);
        // Every item of the set was made by InsertItem.
        return h && items.contains(item) ? static_cast<TreeItem*>(item) : nullptr;
    }
    // The handle is the item pointer itself, so a null item gives a null handle.
    static HTREEITEM Handle(QTreeWidgetItem* item) { return reinterpret_cast<HTREEITEM>(item); }

    // The item's row under the parent, -1 when it is not the parent's child.
    // Asked through the model, which remembers each item's last row: a walk
    // over the siblings does not search the parent's list for every one.
    int RowOf(QTreeWidgetItem* parent, QTreeWidgetItem* item) const
    {
        // For example, an item at row 2 under parent p gives 2 when asked with p and -1 when asked
        // with any other parent.
        return ParentOrRoot(item) == parent ? indexFromItem(item).row() : -1;
    }
    QTreeWidgetItem* ParentOrRoot(QTreeWidgetItem* item) const
    {
        // Top-level items have no parent(); the invisible root item stands in as their parent.
        return item->parent() ? item->parent() : invisibleRootItem();
    }

    // The normal list's image as a pixmap, made once for each image while
    // the list stays as it is (rows are painted many times over).
    QPixmap ImagePixmap(int index)
    {
        const unsigned generation = ui::gdi::ImageListGeneration(normal);
        // Any change of the list handle or of its generation makes every cached pixmap stale.
        if (generation != pixmapGeneration || normal != pixmapList) {
            pixmaps.clear();
            pixmapGeneration = generation;
            pixmapList = normal;
        }
        // A negative index means no icon; this check comes after the generation test, so a list
        // change still empties the cache.
        if (index < 0)
            return QPixmap();
        const auto at = static_cast<std::size_t>(index);
        // resize fills new slots with null pixmaps, so null means not made yet.
        if (at < pixmaps.size() && !pixmaps[at].isNull())
            return pixmaps[at];
        const QImage image = ui::gdi::ImageListImage(normal, index);
        // A missing image is not cached and will be asked for again on the next paint.
        if (image.isNull())
            return QPixmap();
        // For example, asking for index 5 with two pixmaps cached grows the vector to 6, and slots
        // 2 to 4 stay null until they are asked for.
        if (at >= pixmaps.size())
            pixmaps.resize(at + 1);
        pixmaps[at] = QPixmap::fromImage(image);
        return pixmaps[at];
    }

    // The current item counts only while it is also selected; clearSelection can leave a current
    // item that is not selected.
    QTreeWidgetItem* Selected() const
    {
        QTreeWidgetItem* c = currentItem();
        return c && c->isSelected() ? c : nullptr;
    }

    // Client coordinates include the frame around the viewport, so the two differ by the
    // viewport's offset inside the widget.
    QPoint ToClient(QPoint viewportPoint) const { return viewportPoint + viewport()->geometry().topLeft(); }
    QPoint ToViewport(QPoint clientPoint) const { return clientPoint - viewport()->geometry().topLeft(); }

    // Fills a TVITEMW with the handle, the selected and expanded states and the param; for a null
    // item only the mask and the handle are filled.
    TVITEMW Describe(QTreeWidgetItem* item) const
    {
        TVITEMW tv;
        tv.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
        tv.hItem = Handle(item);
        if (item) {
            // Only these two states are reported; bold and drop-highlight are outside stateMask.
            tv.state = (item->isSelected() ? TVIS_SELECTED : 0) | (item->isExpanded() ? TVIS_EXPANDED : 0);
            tv.stateMask = TVIS_SELECTED | TVIS_EXPANDED;
            tv.lParam = static_cast<TreeItem*>(item)->param;
        }
        return tv;
    }

    // A selection the user made: the parent may refuse it (TVN_SELCHANGING
    // answered non-zero), else it hears TVN_SELCHANGED.
    void UserSelection(UINT action)
    {
        // Returns early when the parent already knows this selection, so the several events of one
        // click or key notify once.
        QTreeWidgetItem* now = Selected();
        if (now == lastSelected)
            return;
        // The parent's handlers may destroy the control; every step after a Notify checks the
        // guard first.
        QPointer<TreeWidget> guard(this);
        NMTREEVIEW nm;
        nm.action = action;
        nm.itemOld = Describe(lastSelected);
        nm.itemNew = Describe(now);
        // ptDrag holds the cursor position in this widget's coordinates at the time of the notice.
        QPoint c = mapFromGlobal(QCursor::pos());
        nm.ptDrag = POINT{c.x(), c.y()};
        nm.hdr.code = TVN_SELCHANGING;
        // A refusal restores the old selection through ProgramSelect, which also sets lastSelected
        // back without a further notice.
        if (Notify(this, &nm.hdr) != 0) {
            if (guard)
                ProgramSelect(lastSelected);
            return;
        }
        // When a handler moved the selection itself during TVN_SELCHANGING, no TVN_SELCHANGED is
        // sent for this change.
        if (!guard || Selected() != now)
            return;
        lastSelected = now;
        nm.hdr.code = TVN_SELCHANGED;
        // By TVN_SELCHANGED the old item is no longer selected, so its selected bit is cleared in
        // the copy sent.
        nm.itemOld.state &= ~TVIS_SELECTED;
        Notify(this, &nm.hdr);
    }

    // Selects for the program: opens every ancestor so the item can be shown, selects it and
    // records it as known, with no notice to the parent.
    void ProgramSelect(QTreeWidgetItem* item)
    {
        if (item) {
            for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
                p->setExpanded(true);
            setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
        } else {
            clearSelection();
            // The current index is cleared too, with no selection update, so no item stays
            // current.
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
        // Read back from the view rather than set to item, so lastSelected always matches what
        // Selected reports.
        lastSelected = Selected();
    }

    void Expanded(QTreeWidgetItem* item, UINT action)
    {
        // Only expansions made while InInput holds for this tree reach the parent; all others are
        // dropped.
        if (!InInput(this))
            return;
        NMTREEVIEW nm;
        nm.hdr.code = TVN_ITEMEXPANDED;
        nm.action = action;
        nm.itemNew = Describe(item);
        Notify(this, &nm.hdr);
    }

    // For notices whose NMHDR carries nothing but the code.
    void SendPlain(UINT code)
    {
        NMHDR nm;
        nm.code = code;
        Notify(this, &nm);
    }

    using QTreeWidget::indexFromItem;
    using QTreeWidget::scheduleDelayedItemsLayout;
    using QTreeWidget::executeDelayedItemsLayout;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        QPoint vp = e->position().toPoint();
        QPointer<TreeWidget> guard(this);
        if (e->button() == Qt::RightButton) {
            // A right click leaves the selection as it is.
            bool ran = Deliver(this, WM_RBUTTONDOWN, MouseFlags(e->buttons(), e->modifiers()), PointParam(ToClient(vp)),
                               [] {});
            // The control may be gone after delivery; the flag is written only while it exists.
            if (guard)
                rightPending = ran;
            return;
        }
        // Buttons other than left and right go to Qt unchanged, with no message.
        if (e->button() != Qt::LeftButton) {
            QTreeWidget::mousePressEvent(e);
            return;
        }
        // Qt's press handling and the selection notice run as the default part of WM_LBUTTONDOWN.
        bool ran = Deliver(this, WM_LBUTTONDOWN, MouseFlags(e->buttons(), e->modifiers()), PointParam(ToClient(vp)), [&] {
            QTreeWidget::mousePressEvent(e);
            if (guard)
                UserSelection(TVC_BYMOUSE);
        });
        if (guard)
            clickPending = ran;
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QPoint vp = e->position().toPoint();
        QPointer<TreeWidget> guard(this);
        // Buttons other than left and right go to Qt with no message, just as on press.
        bool right = e->button() == Qt::RightButton;
        if (!right && e->button() != Qt::LeftButton) {
            QTreeWidget::mouseReleaseEvent(e);
            return;
        }
        // Taken before delivery: WM_CONTEXTMENU needs screen coordinates of the release point.
        QPoint global = e->globalPosition().toPoint();
        Deliver(this, right ? WM_RBUTTONUP : WM_LBUTTONUP, MouseFlags(e->buttons(), e->modifiers()),
                PointParam(ToClient(vp)), [&] {
                    // The right button had no Qt press, so it gets no Qt release either.
                    if (!right)
                        QTreeWidget::mouseReleaseEvent(e);
                    if (!guard)
                        return;
                    // The flag is used once: a release with no press that ran its default part
                    // sends no click notice.
                    bool& pending = right ? rightPending : clickPending;
                    if (!pending)
                        return;
                    pending = false;
                    NMHDR nm;
                    nm.code = right ? NM_RCLICK : NM_CLICK;
                    LRESULT answer = Notify(this, &nm);
                    // An unanswered right click asks for the context menu.
                    if (right && answer == 0 && guard)
                        if (CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(this)))
                            wnd->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ui::HandleFromWidget(this)),
                                             PointParam(global));
                });
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        QPoint vp = e->position().toPoint();
        // Only the left double-click goes through Qt, which can open or close the item; the right
        // one only sends its notices.
        bool right = e->button() == Qt::RightButton;
        if (!right && e->button() != Qt::LeftButton) {
            QTreeWidget::mouseDoubleClickEvent(e);
            return;
        }
        QPointer<TreeWidget> guard(this);
        Deliver(this, right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK, MouseFlags(e->buttons(), e->modifiers()),
                PointParam(ToClient(vp)), [&] {
                    if (!right) {
                        QTreeWidget::mouseDoubleClickEvent(e);
                        if (!guard)
                            return;
                        // A left double-click can move the selection, so the parent hears of it
                        // before NM_DBLCLK.
                        UserSelection(TVC_BYMOUSE);
                    }
                    if (!guard)
                        return;
                    NMHDR nm;
                    nm.code = right ? NM_RDBLCLK : NM_DBLCLK;
                    Notify(this, &nm);
                });
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        // Shift+F10 asks for the context menu from the keyboard, as the menu
        // key does (Windows sends WM_CONTEXTMENU at (-1, -1) for both).
        if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier) {
            // The event has the keyboard reason and the widget's top-left corner as its global
            // position.
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), mapToGlobal(QPoint()), e->modifiers());
            ForwardContextMenu(this, &menu);
            e->accept();
            return;
        }
        // The virtual key is used both as the WM_KEYDOWN wParam and in TVN_KEYDOWN.
        WORD vk = VirtualKey(e->key());
        QPointer<TreeWidget> guard(this);
        // lParam 1 gives the message a repeat count of one.
        bool ran = Deliver(this, WM_KEYDOWN, vk, 1, [&] {
            // TVN_KEYDOWN goes out before Qt moves the current item, so the parent sees the key
            // first.
            NMTVKEYDOWN nm;
            nm.hdr.code = TVN_KEYDOWN;
            nm.wVKey = vk;
            Notify(this, &nm.hdr);
            if (!guard)
                return;
            QTreeWidget::keyPressEvent(e);
            if (!guard)
                return;
            UserSelection(TVC_BYKEYBOARD);
            // NM_RETURN follows the selection notice, so the parent sees the final selection when
            // Enter arrives.
            if (guard && vk == VK_RETURN)
                SendPlain(NM_RETURN);
        });
        // When delivery did not run the default part, the key is accepted so it does not pass on
        // to the parent widget.
        if (!ran)
            e->accept();
    }

    void focusInEvent(QFocusEvent* e) override
    {
        QPointer<TreeWidget> guard(this);
        Deliver(this, WM_SETFOCUS, 0, 0, [&] {
            QTreeWidget::focusInEvent(e);
            // A tree that gets the focus with nothing selected selects its
            // first item, and tells its parent as it does of the user's
            // selections.
            if (!Selected() && topLevelItemCount() > 0) {
                // For example, a tree with items but no selection gets the focus: item 0 becomes
                // current and selected, and the parent hears TVN_SELCHANGING then TVN_SELCHANGED
                // with TVC_UNKNOWN.
                setCurrentItem(topLevelItem(0), 0, QItemSelectionModel::ClearAndSelect);
                UserSelection(TVC_UNKNOWN);
            }
            if (guard)
                SendPlain(NM_SETFOCUS);
        });
    }

    void focusOutEvent(QFocusEvent* e) override
    {
        // Read before delivery: WM_KILLFOCUS carries the handle of the widget that takes the
        // focus.
        QWidget* next = QApplication::focusWidget();
        Deliver(this, WM_KILLFOCUS, reinterpret_cast<WPARAM>(ui::HandleFromWidget(next)), 0, [&] {
            QTreeWidget::focusOutEvent(e);
            SendPlain(NM_KILLFOCUS);
        });
    }

    // Mouse and keyboard menu requests take the same path as Shift+F10.
    void contextMenuEvent(QContextMenuEvent* e) override { ForwardContextMenu(this, e); }
};

TreeItem::TreeItem(TreeWidget* o) : owner(o)
{
    owner->items.insert(this);
}

TreeItem::~TreeItem()
{
    owner->items.remove(this);
    // Cleared so a later UserSelection does not describe a deleted item as the old selection.
    if (owner->lastSelected == this)
        owner->lastSelected = nullptr;
    if (owner->dropTarget == this)
        owner->dropTarget = nullptr;
}

void TreeItem::SetImages(int normal, int selected)
{
    // Unchanged indices cost no repaint.
    if (normal == image && selected == selectedImage)
        return;
    image = normal;
    selectedImage = selected;
    // emitDataChanged makes the view fetch data again and repaint the item.
    emitDataChanged();
}

void TreeItem::SetBold(bool on)
{
    if (on == bold)
        return;
    bold = on;
    emitDataChanged();
}

QVariant TreeItem::data(int column, int role) const
{
    if (column == 0 && role == Qt::DecorationRole && owner->normal) {
        // Uses the same test as Selected, so the selected image appears only on the item the
        // parent knows as the selection.
        bool selected = owner->currentItem() == this && isSelected();
        QPixmap pixmap = owner->ImagePixmap(selected ? selectedImage : image);
        // When there is no pixmap, the base item's data is returned, which normally holds no icon.
        if (!pixmap.isNull())
            return pixmap;
    }
    if (column == 0 && role == Qt::FontRole && bold) {
        // Starts from the tree's font, so a bold item keeps the tree's family and size.
        QFont f = owner->font();
        f.setBold(true);
        return f;
    }
    return QTreeWidgetItem::data(column, role);
}

// Null when there is no window or its widget is not a TreeWidget, such as before Create; every
// method checks this first.
TreeWidget* TreeOf(const CWnd* wnd) { return wnd ? dynamic_cast<TreeWidget*>(wnd->GetWidget()) : nullptr; }

// Of the tree styles, only TVS_LINESATROOT changes the Qt widget, by turning root decoration on or
// off.
void ApplyTreeStyle(TreeWidget* tree, DWORD style)
{
    tree->setRootIsDecorated((style & TVS_LINESATROOT) != 0);
    // Only the low word, the control's own style bits, is recorded; GetTreeCtrl compares its
    // wanted value against this.
    tree->appliedStyle = static_cast<uint>(style & 0xFFFF);
}

QWidget* MakeTreeWidget(DWORD style, DWORD exStyle, QWidget* parent)
{
    auto* tree = new TreeWidget(parent);
    ApplyTreeStyle(tree, style);
    // With neither WS_BORDER nor WS_EX_CLIENTEDGE the widget draws no frame.
    if (!(style & WS_BORDER) && !(exStyle & WS_EX_CLIENTEDGE))
        tree->setFrameShape(QFrame::NoFrame);
    return tree;
}

// Registers MakeTreeWidget as the factory for the class name the widget also reports.
ui::ControlClassRegistration g_treeClass(u"SysTreeView32", &MakeTreeWidget);

// A null handle or TVI_ROOT means the invisible root; any other handle resolves through Item,
// which gives null when the handle is stale.
QTreeWidgetItem* ParentOf(TreeWidget* tree, HTREEITEM parent)
{
    if (!parent || parent == TVI_ROOT)
        return tree->invisibleRootItem();
    return tree->Item(parent);
}

}  // namespace

// Tree control.

IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    // Fails when a widget is already attached, when there is no parent, or when the parent has no
    // client widget to hold the tree.
    if (GetWidget() || !parent || !parent->GetClientWidget())
        return FALSE;
    QWidget* w = MakeTreeWidget(style, 0, parent->GetClientWidget());
    AttachWidget(w, true);
    m_dwStyle = style;
    SetDlgCtrlID(static_cast<int>(id));
    // Turns the RECT edges into a position and a size.
    w->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (style & WS_VISIBLE)
        w->show();
    return TRUE;
}

LRESULT CTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (RunStandard(GetWidget(), message))
        return 0;
    return CWnd::WindowProc(message, wParam, lParam);
}

// Returns FALSE: the control acts on no reflected notice.
BOOL CTreeCtrl::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

HTREEITEM CTreeCtrl::InsertItem(const TVINSERTSTRUCTW* insert)
{
    TreeWidget* tree = TreeOf(this);
    if (!tree || !insert)
        return nullptr;
    // A stale parent handle inserts nothing and returns null.
    QTreeWidgetItem* parent = ParentOf(tree, insert->hParent);
    if (!parent)
        return nullptr;
    const TVITEMW& tv = insert->item;
    // The text is taken only with TVIF_TEXT and a non-null pointer; otherwise the item starts
    // empty.
    QString text = (tv.mask & TVIF_TEXT) && tv.pszText ? ui::ToQString(View16(tv.pszText)) : QString();
    // By default the item is appended, which also covers TVI_LAST, TVI_ROOT and null.
    int index = parent->childCount();
    HTREEITEM after = insert->hInsertAfter;
    if (after == TVI_FIRST) {
        index = 0;
    } else if (after == TVI_SORT) {
        index = 0;
        while (index < parent->childCount() && QString::compare(parent->child(index)->text(0), text, Qt::CaseInsensitive) <= 0)
            ++index;
    } else if (after && after != TVI_LAST && after != TVI_ROOT) {
        // After a given sibling; one that is not the parent's child appends.
        QTreeWidgetItem* sibling = tree->Item(after);
        // A sibling under another parent gives -1, so the index stays at the end.
        int at = sibling ? tree->RowOf(parent, sibling) : -1;
        if (at >= 0)
            index = at + 1;
    }
    // Made first so it is in the set before anything can ask for its handle.
    auto* item = new TreeItem(tree);
    item->setText(0, text);
    if (tv.mask & TVIF_IMAGE)
        item->image = tv.iImage;
    if (tv.mask & TVIF_SELECTEDIMAGE)
        item->selectedImage = tv.iSelectedImage;
    if (tv.mask & TVIF_PARAM)
        item->param = tv.lParam;
    // A non-zero cChildren shows the expander even while the item has no children yet.
    if ((tv.mask & TVIF_CHILDREN) && tv.cChildren)
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    if ((tv.mask & TVIF_STATE) && (tv.stateMask & TVIS_BOLD))
        item->bold = (tv.state & TVIS_BOLD) != 0;
    // All fields are set before insertion, so the first paint already shows them.
    parent->insertChild(index, item);
    // Expanded only after insertion, once the item belongs to the view.
    if ((tv.mask & TVIF_STATE) && (tv.stateMask & TVIS_EXPANDED) && (tv.state & TVIS_EXPANDED))
        item->setExpanded(true);
    // A new item does not move the selection the user knows.
    if (tree->Selected() != tree->lastSelected)
        tree->ProgramSelect(tree->lastSelected);
    return TreeWidget::Handle(item);
}

HTREEITEM CTreeCtrl::InsertItem(UINT mask, const char16_t* text, int image, int selectedImage, UINT state,
                                UINT stateMask, LPARAM param, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCTW insert;
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = mask;
    // The text is only read by InsertItem.
    insert.item.pszText = const_cast<LPWSTR>(text);
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    insert.item.state = state;
    insert.item.stateMask = stateMask;
    insert.item.lParam = param;
    return InsertItem(&insert);
}

HTREEITEM CTreeCtrl::InsertItem(const char16_t* text, HTREEITEM parent, HTREEITEM after)
{
    return InsertItem(TVIF_TEXT, text, 0, 0, 0, 0, 0, parent, after);
}

HTREEITEM CTreeCtrl::InsertItem(const char16_t* text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after)
{
    return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text, image, selectedImage, 0, 0, 0, parent, after);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item)
{
    TreeWidget* tree = TreeOf(this);
    if (!tree || !item)
        return FALSE;
    // TVI_ROOT stands for the whole tree and empties it.
    if (item == TVI_ROOT)
        return DeleteAllItems();
    QTreeWidgetItem* it = tree->Item(item);
    if (!it)
        return FALSE;
    // Deleting an item deletes its children too, and each destructor takes its item out of the
    // set.
    delete it;
    // The selection moves with the deletion, but the program made it.
    tree->lastSelected = tree->Selected();
    return TRUE;
}

BOOL CTreeCtrl::DeleteAllItems()
{
    TreeWidget* tree = TreeOf(this);
    if (!tree)
        return FALSE;
    // clear deletes every item, and each destructor unregisters and drops the pointers that name
    // it.
    tree->clear();
    tree->items.clear();
    tree->lastSelected = nullptr;
    tree->dropTarget = nullptr;
    return TRUE;
}

HTREEITEM CTreeCtrl::GetRootItem() const
{
    TreeWidget* tree = TreeOf(this);
    // The first top-level item, or null for an empty tree.
    return tree && tree->topLevelItemCount() ? TreeWidget::Handle(tree->topLevelItem(0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const
{
    TreeWidget* tree = TreeOf(this);
    // A null handle or TVI_ROOT asks for the first top-level item.
    QTreeWidgetItem* p = tree ? ParentOf(tree, item) : nullptr;
    return p && p->childCount() ? TreeWidget::Handle(p->child(0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return nullptr;
    QTreeWidgetItem* p = tree->ParentOrRoot(it);
    int index = tree->RowOf(p, it);
    // For example, with three siblings an item at row 1 gives the one at row 2, and the item at
    // row 2 gives null.
    return index >= 0 && index + 1 < p->childCount() ? TreeWidget::Handle(p->child(index + 1)) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevSiblingItem(HTREEITEM item) const
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return nullptr;
    QTreeWidgetItem* p = tree->ParentOrRoot(it);
    int index = tree->RowOf(p, it);
    // Row 0, or an item not found under its parent, has no previous sibling.
    return index > 0 ? TreeWidget::Handle(p->child(index - 1)) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    // A top-level item's parent() is null, so it gives a null handle.
    return it ? TreeWidget::Handle(it->parent()) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextItem(HTREEITEM item, UINT code) const
{
    switch (code) {
    case TVGN_ROOT: return GetRootItem();
    case TVGN_NEXT: return GetNextSiblingItem(item);
    case TVGN_PREVIOUS: return GetPrevSiblingItem(item);
    case TVGN_PARENT: return GetParentItem(item);
    case TVGN_CHILD: return GetChildItem(item);
    case TVGN_FIRSTVISIBLE: return GetFirstVisibleItem();
    case TVGN_NEXTVISIBLE: return GetNextVisibleItem(item);
    case TVGN_PREVIOUSVISIBLE: return GetPrevVisibleItem(item);
    case TVGN_DROPHILITE: return GetDropHilightItem();
    case TVGN_CARET: return GetSelectedItem();
    // The deepest last descendant that is reached through expanded items only, whatever the scroll
    // position: with top-level items A and B, B expanded with last child C collapsed, the answer
    // is C.
    case TVGN_LASTVISIBLE: {
        TreeWidget* tree = TreeOf(this);
        if (!tree || !tree->topLevelItemCount())
            return nullptr;
        // Starts from the last top-level item and goes down through its last child while the item
        // is open.
        QTreeWidgetItem* it = tree->topLevelItem(tree->topLevelItemCount() - 1);
        while (it->isExpanded() && it->childCount())
            it = it->child(it->childCount() - 1);
        return TreeWidget::Handle(it);
    }
    default: return nullptr;
    }
}

HTREEITEM CTreeCtrl::GetFirstVisibleItem() const
{
    TreeWidget* tree = TreeOf(this);
    if (!tree || !tree->topLevelItemCount())
        return nullptr;
    // The item at the viewport's top-left corner is the first row shown; the first top-level item
    // is the fallback.
    QTreeWidgetItem* it = tree->itemAt(QPoint(1, 1));
    return TreeWidget::Handle(it ? it : tree->topLevelItem(0));
}

HTREEITEM CTreeCtrl::GetNextVisibleItem(HTREEITEM item) const
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    // itemBelow follows display order through expanded items and gives null after the last row.
    return it ? TreeWidget::Handle(tree->itemBelow(it)) : nullptr;
}

HTREEITEM CTreeCtrl::GetPrevVisibleItem(HTREEITEM item) const
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    return it ? TreeWidget::Handle(tree->itemAbove(it)) : nullptr;
}

HTREEITEM CTreeCtrl::GetSelectedItem() const
{
    TreeWidget* tree = TreeOf(this);
    // Null when nothing is both current and selected.
    return tree ? TreeWidget::Handle(tree->Selected()) : nullptr;
}

HTREEITEM CTreeCtrl::GetDropHilightItem() const
{
    TreeWidget* tree = TreeOf(this);
    return tree ? TreeWidget::Handle(tree->dropTarget) : nullptr;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item)
{
    TreeWidget* tree = TreeOf(this);
    if (!tree)
        return FALSE;
    QTreeWidgetItem* it = tree->Item(item);
    // A null handle clears the selection; a stale handle fails and changes nothing.
    if (item && !it)
        return FALSE;
    // No notice goes to the parent: the program chose this selection.
    tree->ProgramSelect(it);
    return TRUE;
}

BOOL CTreeCtrl::Select(HTREEITEM item, UINT code)
{
    switch (code) {
    case TVGN_CARET: return SelectItem(item);
    case TVGN_DROPHILITE: return SelectDropTarget(item);
    case TVGN_FIRSTVISIBLE: return SelectSetFirstVisible(item);
    default: return FALSE;
    }
}

BOOL CTreeCtrl::SelectDropTarget(HTREEITEM item)
{
    TreeWidget* tree = TreeOf(this);
    // A null handle clears the drop target; a stale handle fails.
    if (!tree || (item && !tree->Item(item)))
        return FALSE;
    tree->dropTarget = tree->Item(item);
    return TRUE;
}

BOOL CTreeCtrl::SelectSetFirstVisible(HTREEITEM item)
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return FALSE;
    // Opens every ancestor so the item has a row to scroll to.
    for (QTreeWidgetItem* p = it->parent(); p; p = p->parent())
        p->setExpanded(true);
    tree->scrollToItem(it, QAbstractItemView::PositionAtTop);
    return TRUE;
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    // Counts an item as having children when it has some or when cChildren forced its expander.
    return it && (it->childCount() > 0 || it->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator);
}

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code)
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return FALSE;
    // Codes other than expand, collapse and toggle fail and change nothing.
    if (code == TVE_EXPAND)
        it->setExpanded(true);
    else if (code == TVE_COLLAPSE)
        it->setExpanded(false);
    else if (code == TVE_TOGGLE)
        it->setExpanded(!it->isExpanded());
    else
        return FALSE;
    // Collapsing over the selection moves it to the item, as Windows does.
    if (tree->Selected() != tree->lastSelected)
        tree->lastSelected = tree->Selected();
    // The recorded selection follows without a notice, since the program made the change.
    return TRUE;
}

namespace {
// The children first: below a collapsed item an expansion only marks the
// item.
void ExpandWithChildren(QTreeWidgetItem* item)
{
    // A leaf is left as it is: it has nothing to open.
    const int count = item->childCount();
    if (count == 0)
        return;
    // For example, with A holding B holding C, C is a leaf, then B opens, then A, so every open
    // happens below an item still collapsed.
    for (int i = 0; i < count; ++i)
        ExpandWithChildren(item->child(i));
    item->setExpanded(true);
}
}  // namespace

BOOL CTreeCtrl::ExpandBranch(HTREEITEM item)
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return FALSE;
    // The rows are laid out once, after the last expansion, even where the
    // item is open already, and at once: with the scroll bar shown or hidden
    // for them (the scroll area decides that in a queued call), the next
    // paint is the only one.
    tree->scheduleDelayedItemsLayout();
    // Every expansion happens while the layout is scheduled, so the rows are laid out once by
    // executeDelayedItemsLayout.
    ExpandWithChildren(it);
    tree->executeDelayedItemsLayout();
    // Runs the tree's queued calls now, among them the scroll area's decision on the scroll bars.
    QCoreApplication::sendPostedEvents(tree, QEvent::MetaCall);
    // Selection is recorded as in Expand, without a notice.
    if (tree->Selected() != tree->lastSelected)
        tree->lastSelected = tree->Selected();
    return TRUE;
}

BOOL CTreeCtrl::EnsureVisible(HTREEITEM item)
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return FALSE;
    // Opens the ancestors, then scrolls only as far as needed to show the item.
    for (QTreeWidgetItem* p = it->parent(); p; p = p->parent())
        p->setExpanded(true);
    tree->scrollToItem(it, QAbstractItemView::EnsureVisible);
    return TRUE;
}

BOOL CTreeCtrl::SortChildren(HTREEITEM item)
{
    TreeWidget* tree = TreeOf(this);
    // A null handle or TVI_ROOT sorts the top-level items; only one level is sorted.
    QTreeWidgetItem* p = tree ? ParentOf(tree, item) : nullptr;
    if (!p)
        return FALSE;
    // takeChildren detaches the items without deleting them, so they stay in the set and their
    // handles stay valid.
    QList<QTreeWidgetItem*> children = p->takeChildren();
    // A stable sort keeps equal texts, compared without case, in their old order.
    std::stable_sort(children.begin(), children.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return QString::compare(a->text(0), b->text(0), Qt::CaseInsensitive) < 0;
    });
    p->addChildren(children);
    // Removing and adding the children can move Qt's selection, so the known one is put back.
    if (tree->Selected() != tree->lastSelected)
        tree->ProgramSelect(tree->lastSelected);
    return TRUE;
}

BOOL CTreeCtrl::SetItem(const TVITEMW* info)
{
    TreeWidget* tree = TreeOf(this);
    TreeItem* it = tree && info ? tree->Item(info->hItem) : nullptr;
    if (!it)
        return FALSE;
    if (info->mask & TVIF_TEXT)
        it->setText(0, info->pszText ? ui::ToQString(View16(info->pszText)) : QString());
    // Unmasked fields pass their current values, so only the masked images change, and a repaint
    // happens only when something differs.
    it->SetImages(info->mask & TVIF_IMAGE ? info->iImage : it->image,
                  info->mask & TVIF_SELECTEDIMAGE ? info->iSelectedImage : it->selectedImage);
    if (info->mask & TVIF_PARAM)
        it->param = info->lParam;
    if (info->mask & TVIF_CHILDREN)
        it->setChildIndicatorPolicy(info->cChildren ? QTreeWidgetItem::ShowIndicator
                                                    : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (info->mask & TVIF_STATE)
        SetItemState(info->hItem, info->state, info->stateMask);
    return TRUE;
}

BOOL CTreeCtrl::GetItem(TVITEMW* info) const
{
    TreeWidget* tree = TreeOf(this);
    TreeItem* it = tree && info ? tree->Item(info->hItem) : nullptr;
    if (!it)
        return FALSE;
    if ((info->mask & TVIF_TEXT) && info->pszText && info->cchTextMax > 0)
        StrCopy16(info->pszText, static_cast<std::size_t>(info->cchTextMax), ui::FromQString(it->text(0)));
    if (info->mask & TVIF_IMAGE)
        info->iImage = it->image;
    if (info->mask & TVIF_SELECTEDIMAGE)
        info->iSelectedImage = it->selectedImage;
    if (info->mask & TVIF_PARAM)
        info->lParam = it->param;
    // Reports real children only, not an expander forced by cChildren.
    if (info->mask & TVIF_CHILDREN)
        info->cChildren = it->childCount() > 0 ? 1 : 0;
    // A zero stateMask asks for every state.
    if (info->mask & TVIF_STATE)
        info->state = GetItemState(info->hItem, info->stateMask ? info->stateMask : 0xFFFFFFFFu);
    return TRUE;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data)
{
    TreeWidget* tree = TreeOf(this);
    TreeItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return FALSE;
    it->param = static_cast<LPARAM>(data);
    return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const
{
    TreeWidget* tree = TreeOf(this);
    TreeItem* it = tree ? tree->Item(item) : nullptr;
    // A stale handle gives 0, the same as an item whose data is 0.
    return it ? static_cast<DWORD_PTR>(it->param) : 0;
}

std::u16string CTreeCtrl::GetItemText(HTREEITEM item) const
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    return it ? ui::FromQString(it->text(0)) : std::u16string();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, const char16_t* text)
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return FALSE;
    it->setText(0, ui::ToQString(View16(text)));
    return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage)
{
    TreeWidget* tree = TreeOf(this);
    TreeItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return FALSE;
    it->SetImages(image, selectedImage);
    return TRUE;
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const
{
    TreeWidget* tree = TreeOf(this);
    TreeItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return FALSE;
    image = it->image;
    selectedImage = it->selectedImage;
    return TRUE;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask)
{
    TreeWidget* tree = TreeOf(this);
    TreeItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return FALSE;
    // Applied in order: bold, expanded, selected, then drop-highlight.
    if (mask & TVIS_BOLD)
        it->SetBold((state & TVIS_BOLD) != 0);
    if (mask & TVIS_EXPANDED)
        it->setExpanded((state & TVIS_EXPANDED) != 0);
    if (mask & TVIS_SELECTED) {
        // Selecting uses ProgramSelect, with no notice; clearing the selected bit clears the
        // selection only when this item holds it.
        if (state & TVIS_SELECTED)
            tree->ProgramSelect(it);
        else if (tree->Selected() == it)
            tree->ProgramSelect(nullptr);
    }
    if (mask & TVIS_DROPHILITED)
        tree->dropTarget = (state & TVIS_DROPHILITED) ? it : (tree->dropTarget == it ? nullptr : tree->dropTarget);
    return TRUE;
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const
{
    TreeWidget* tree = TreeOf(this);
    TreeItem* it = tree ? tree->Item(item) : nullptr;
    if (!it)
        return 0;
    UINT s = 0;
    if (it->isSelected())
        s |= TVIS_SELECTED;
    if (it->isExpanded())
        s |= TVIS_EXPANDED;
    if (it->bold)
        s |= TVIS_BOLD;
    if (tree->dropTarget == it)
        s |= TVIS_DROPHILITED;
    // For example, for a bold, selected item with mask TVIS_BOLD the result is TVIS_BOLD alone.
    return s & mask;
}

UINT CTreeCtrl::GetCount() const
{
    TreeWidget* tree = TreeOf(this);
    // Counts every registered item, including those under collapsed parents.
    return tree ? static_cast<UINT>(tree->items.size()) : 0;
}

UINT CTreeCtrl::GetVisibleCount() const
{
    TreeWidget* tree = TreeOf(this);
    if (!tree)
        return 0;
    // The first item's row height stands for all rows, which uniform row heights make equal; an
    // empty tree falls back to the font height plus 2.
    int row = tree->topLevelItemCount() ? tree->visualItemRect(tree->topLevelItem(0)).height() : 0;
    if (row <= 0)
        row = tree->fontMetrics().height() + 2;
    // For example, a 200-pixel viewport with 20-pixel rows gives 10; a partly shown row is not
    // counted.
    return static_cast<UINT>(tree->viewport()->height() / row);
}

CImageList* CTreeCtrl::SetImageList(CImageList* images, int kind)
{
    TreeWidget* tree = TreeOf(this);
    if (!tree)
        return nullptr;
    HIMAGELIST handle = images ? images->GetSafeHandle() : nullptr;
    // TVSIL_STATE replaces the state list; any other kind replaces the normal list.
    HIMAGELIST previous = std::exchange(kind == TVSIL_STATE ? tree->state : tree->normal, handle);
    if (kind == TVSIL_NORMAL) {
        QSize size = ui::gdi::ImageListSize(handle);
        // The icon size follows the normal list; an invalid size, as for a null list, gives zero.
        tree->setIconSize(size.isValid() ? size : QSize(0, 0));
    }
    ui::gdi::WatchImageList(handle, tree->viewport());
    tree->viewport()->update();
    // The list previously in that slot, as a CImageList wrapper.
    return CImageList::FromHandle(previous);
}

CImageList* CTreeCtrl::GetImageList(int kind) const
{
    TreeWidget* tree = TreeOf(this);
    return tree ? CImageList::FromHandle(kind == TVSIL_STATE ? tree->state : tree->normal) : nullptr;
}

namespace {
// The parts of an item's line: the indent (with the button), the icon and
// the label, in viewport coordinates.
struct Parts {
    QRect row;
    QRect button;
    QRect icon;
    QRect label;
};

// For example, with visualItemRect starting at x 40, indentation 20, 16-pixel icons and text 50
// pixels wide: button 20 to 40, icon 40 to 59, label from 59 with width 56.
Parts PartsOf(TreeWidget* tree, QTreeWidgetItem* item)
{
    Parts p;
    QRect r = tree->visualItemRect(item);
    // The row covers the whole viewport width, whatever the item's indent.
    p.row = QRect(0, r.top(), tree->viewport()->width(), r.height());
    int indent = tree->indentation();
    p.button = QRect(r.left() - indent, r.top(), indent, r.height());
    QSize icon = ui::gdi::ImageListSize(tree->normal);
    // Three pixels of gap follow the icon; with no usable list the icon area has zero width.
    int iconWidth = icon.isValid() ? icon.width() + 3 : 0;
    p.icon = QRect(r.left(), r.top(), iconWidth, r.height());
    // Six pixels of padding around the text.
    int text = tree->fontMetrics().horizontalAdvance(item->text(0)) + 6;
    p.label = QRect(r.left() + iconWidth, r.top(), text, r.height());
    return p;
}
}  // namespace

HTREEITEM CTreeCtrl::HitTest(TVHITTESTINFO* info) const
{
    TreeWidget* tree = TreeOf(this);
    if (!tree || !info)
        return nullptr;
    info->hItem = nullptr;
    // info->pt is in client coordinates and is moved into the viewport's.
    QPoint vp = tree->ToViewport(QPoint(info->pt.x, info->pt.y));
    QRect area = tree->viewport()->rect();
    // Flags from both axes combine: a point above and to the left gives TVHT_ABOVE and
    // TVHT_TOLEFT.
    UINT outside = 0;
    if (vp.y() < 0)
        outside |= TVHT_ABOVE;
    else if (vp.y() >= area.height())
        outside |= TVHT_BELOW;
    if (vp.x() < 0)
        outside |= TVHT_TOLEFT;
    else if (vp.x() >= area.width())
        outside |= TVHT_TORIGHT;
    if (outside) {
        info->flags = outside;
        return nullptr;
    }
    // Inside the viewport but below the last row there is no item.
    QTreeWidgetItem* it = tree->itemAt(vp);
    if (!it) {
        info->flags = TVHT_NOWHERE;
        return nullptr;
    }
    info->hItem = TreeWidget::Handle(it);
    Parts p = PartsOf(tree, it);
    // Left of the icon is the button only when the item can expand; otherwise it is indent.
    if (vp.x() < p.icon.left())
        info->flags = p.button.contains(vp) && (it->childCount() > 0 || it->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator)
                          ? TVHT_ONITEMBUTTON
                          : TVHT_ONITEMINDENT;
    else if (p.icon.contains(vp))
        info->flags = TVHT_ONITEMICON;
    else if (p.label.contains(vp))
        info->flags = TVHT_ONITEMLABEL;
    else
        info->flags = TVHT_ONITEMRIGHT;
    return info->hItem;
}

HTREEITEM CTreeCtrl::HitTest(CPoint point, UINT* flags) const
{
    TVHITTESTINFO info;
    info.pt = point;
    HTREEITEM item = HitTest(&info);
    if (flags)
        *flags = info.flags;
    return item;
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const
{
    TreeWidget* tree = TreeOf(this);
    QTreeWidgetItem* it = tree ? tree->Item(item) : nullptr;
    if (!it || !rect)
        return FALSE;
    bool shown = true;
    // The item has a rectangle only when every ancestor is open.
    for (QTreeWidgetItem* p = it->parent(); p; p = p->parent())
        shown = shown && p->isExpanded();
    if (!shown)
        return FALSE;
    Parts p = PartsOf(tree, it);
    // textOnly gives the label; otherwise the full row, both moved into client coordinates.
    QRect r = (textOnly ? p.label : p.row).translated(tree->viewport()->geometry().topLeft());
    *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return TRUE;
}

// Tree view.

IMPLEMENT_DYNAMIC(CTreeView, CView)

CTreeView::CTreeView() = default;

QWidget* CTreeView::CreateViewWidget(QWidget* parent)
{
    auto* tree = new TreeWidget(parent);
    // The view's tree always starts with root decoration on; GetTreeCtrl then applies the view's
    // own styles.
    tree->setRootIsDecorated(true);
    m_tree.AttachWidget(tree, false, false);
    return tree;
}

CTreeCtrl& CTreeView::GetTreeCtrl() const
{
    // The view's style is the control's (the buttons and lines at root).
    if (TreeWidget* tree = TreeOf(&m_tree)) {
        // Only the low word holds the tree styles.
        DWORD style = m_dwStyle & 0xFFFF;
        // A view without tree styles keeps its buttons at the root.
        DWORD wanted = (style & (TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT)) ? style : style | TVS_LINESATROOT;
        // Compared with a member, not a dynamic property: callers ask for the
        // control once for every item, and a property is looked up by name.
        if (tree->appliedStyle != wanted)
            ApplyTreeStyle(tree, wanted);
    }
    return m_tree;
}

LRESULT CTreeView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (RunStandard(GetWidget(), message))
        return 0;
    return CView::WindowProc(message, wParam, lParam);
}

BOOL CTreeView::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT*)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // A selection change calls OnSelChangedTree, and the method still returns FALSE.
    if (message == WM_NOTIFY && header && header->code == TVN_SELCHANGED)
        OnSelChangedTree();
    return FALSE;
}
