#include "platform/ui/treectrl.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "platform/ui/qtutil.h"
#include "platform/win/text.h"

namespace {
QTreeWidget* TreeOf(const CWnd* wnd) { return qobject_cast<QTreeWidget*>(wnd->GetWidget()); }
QTreeWidgetItem* ItemOf(HTREEITEM item) { return reinterpret_cast<QTreeWidgetItem*>(item); }
HTREEITEM HandleOf(QTreeWidgetItem* item) { return reinterpret_cast<HTREEITEM>(item); }
constexpr int kDataRole = Qt::UserRole + 1;
}  // namespace

// Tree control.

IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)

HTREEITEM CTreeCtrl::InsertItem(const char16_t* text, HTREEITEM parent, HTREEITEM after)
{
    QTreeWidget* tree = TreeOf(this);
    if (!tree)
        return nullptr;
    auto* item = new QTreeWidgetItem(QStringList(ui::ToQString(View16(text))));
    QTreeWidgetItem* p = (parent == TVI_ROOT || !parent) ? tree->invisibleRootItem() : ItemOf(parent);
    int index = p->childCount();
    if (after == TVI_FIRST)
        index = 0;
    else if (after != TVI_LAST && after) {
        int at = p->indexOfChild(ItemOf(after));
        if (at >= 0)
            index = at + 1;
    }
    p->insertChild(index, item);
    return HandleOf(item);
}

BOOL CTreeCtrl::DeleteItem(HTREEITEM item)
{
    QTreeWidget* tree = TreeOf(this);
    if (!tree || !item)
        return FALSE;
    if (item == TVI_ROOT)
        return DeleteAllItems();
    delete ItemOf(item);
    return TRUE;
}

BOOL CTreeCtrl::DeleteAllItems()
{
    QTreeWidget* tree = TreeOf(this);
    if (!tree)
        return FALSE;
    tree->clear();
    return TRUE;
}

HTREEITEM CTreeCtrl::GetRootItem() const
{
    QTreeWidget* tree = TreeOf(this);
    return tree && tree->topLevelItemCount() ? HandleOf(tree->topLevelItem(0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const
{
    QTreeWidget* tree = TreeOf(this);
    if (!tree)
        return nullptr;
    QTreeWidgetItem* p = (!item || item == TVI_ROOT) ? tree->invisibleRootItem() : ItemOf(item);
    return p->childCount() ? HandleOf(p->child(0)) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const
{
    QTreeWidget* tree = TreeOf(this);
    if (!tree || !item)
        return nullptr;
    QTreeWidgetItem* it = ItemOf(item);
    QTreeWidgetItem* p = it->parent() ? it->parent() : tree->invisibleRootItem();
    int index = p->indexOfChild(it);
    return index >= 0 && index + 1 < p->childCount() ? HandleOf(p->child(index + 1)) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const
{
    return item ? HandleOf(ItemOf(item)->parent()) : nullptr;
}

HTREEITEM CTreeCtrl::GetSelectedItem() const
{
    QTreeWidget* tree = TreeOf(this);
    return tree ? HandleOf(tree->currentItem()) : nullptr;
}

BOOL CTreeCtrl::SelectItem(HTREEITEM item)
{
    QTreeWidget* tree = TreeOf(this);
    if (!tree)
        return FALSE;
    tree->setCurrentItem(ItemOf(item));
    return TRUE;
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const { return item && ItemOf(item)->childCount() > 0; }

BOOL CTreeCtrl::Expand(HTREEITEM item, UINT code)
{
    if (!item)
        return FALSE;
    QTreeWidgetItem* it = ItemOf(item);
    if (code == TVE_EXPAND)
        it->setExpanded(true);
    else if (code == TVE_COLLAPSE)
        it->setExpanded(false);
    else if (code == TVE_TOGGLE)
        it->setExpanded(!it->isExpanded());
    return TRUE;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data)
{
    if (!item)
        return FALSE;
    ItemOf(item)->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
    return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const
{
    return item ? static_cast<DWORD_PTR>(ItemOf(item)->data(0, kDataRole).toULongLong()) : 0;
}

std::u16string CTreeCtrl::GetItemText(HTREEITEM item) const
{
    return item ? ui::FromQString(ItemOf(item)->text(0)) : std::u16string();
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, const char16_t* text)
{
    if (!item)
        return FALSE;
    ItemOf(item)->setText(0, ui::ToQString(View16(text)));
    return TRUE;
}

UINT CTreeCtrl::GetCount() const
{
    QTreeWidget* tree = TreeOf(this);
    if (!tree)
        return 0;
    UINT n = 0;
    QTreeWidgetItemIterator it(tree);
    while (*it) {
        ++n;
        ++it;
    }
    return n;
}

// Tree and list views.

IMPLEMENT_DYNAMIC(CTreeView, CView)

CTreeView::CTreeView() = default;

QWidget* CTreeView::CreateViewWidget(QWidget* parent)
{
    auto* tree = new QTreeWidget(parent);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    m_tree.AttachWidget(tree, false, false);
    QObject::connect(tree, &QTreeWidget::currentItemChanged, tree, [this] { OnSelChangedTree(); });
    return tree;
}

CTreeCtrl& CTreeView::GetTreeCtrl() const { return m_tree; }

