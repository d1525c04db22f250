#include "platform/ui/listctrl.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "platform/ui/qtutil.h"
#include "platform/win/text.h"

namespace {
QTreeWidget* TreeOf(const CWnd* wnd) { return qobject_cast<QTreeWidget*>(wnd->GetWidget()); }
constexpr int kDataRole = Qt::UserRole + 1;
}  // namespace

// List control.

IMPLEMENT_DYNAMIC(CListCtrl, CWnd)

namespace {
// The alignment of a column's texts, kept by column in the control.
Qt::Alignment ColumnAlignment(const QTreeWidget* list, int column)
{
    QVariantList formats = list->property("tyx_formats").toList();
    int format = column > 0 && column < formats.size() ? formats[column].toInt() & LVCFMT_JUSTIFYMASK : LVCFMT_LEFT;
    Qt::Alignment horizontal = format == LVCFMT_RIGHT ? Qt::AlignRight : format == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft;
    return horizontal | Qt::AlignVCenter;
}
}  // namespace

int CListCtrl::InsertColumn(int column, const char16_t* heading, int format, int width)
{
    QTreeWidget* list = TreeOf(this);
    if (!list || column < 0)
        return -1;
    int count = list->headerItem() ? list->columnCount() : 0;
    if (list->property("tyx_columns").toInt() == 0)
        count = 0;
    column = std::min(column, count);
    QStringList labels;
    for (int i = 0; i < count; ++i)
        labels << list->headerItem()->text(i);
    labels.insert(column, ui::ToQString(View16(heading)));
    list->setColumnCount(static_cast<int>(labels.size()));
    list->setHeaderLabels(labels);
    list->setProperty("tyx_columns", static_cast<int>(labels.size()));
    QVariantList formats = list->property("tyx_formats").toList();
    while (formats.size() < column)
        formats.push_back(LVCFMT_LEFT);
    formats.insert(column, format);
    list->setProperty("tyx_formats", formats);
    for (int c = 0; c < list->columnCount(); ++c) {
        list->headerItem()->setTextAlignment(c, ColumnAlignment(list, c));
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setTextAlignment(c, ColumnAlignment(list, c));
    }
    if (width >= 0)
        list->setColumnWidth(column, width);
    return column;
}

int CListCtrl::InsertItem(int item, const char16_t* text)
{
    QTreeWidget* list = TreeOf(this);
    if (!list)
        return -1;
    item = std::clamp(item, 0, list->topLevelItemCount());
    auto* row = new QTreeWidgetItem(QStringList(ui::ToQString(View16(text))));
    row->setTextAlignment(0, ColumnAlignment(list, 0));
    list->insertTopLevelItem(item, row);
    return item;
}

BOOL CListCtrl::SetItemText(int item, int subItem, const char16_t* text)
{
    QTreeWidget* list = TreeOf(this);
    if (!list || item < 0 || item >= list->topLevelItemCount() || subItem < 0)
        return FALSE;
    list->topLevelItem(item)->setText(subItem, ui::ToQString(View16(text)));
    list->topLevelItem(item)->setTextAlignment(subItem, ColumnAlignment(list, subItem));
    return TRUE;
}

std::u16string CListCtrl::GetItemText(int item, int subItem) const
{
    QTreeWidget* list = TreeOf(this);
    if (!list || item < 0 || item >= list->topLevelItemCount() || subItem < 0)
        return {};
    return ui::FromQString(list->topLevelItem(item)->text(subItem));
}

int CListCtrl::GetItemCount() const
{
    QTreeWidget* list = TreeOf(this);
    return list ? list->topLevelItemCount() : 0;
}

BOOL CListCtrl::DeleteItem(int item)
{
    QTreeWidget* list = TreeOf(this);
    if (!list || item < 0 || item >= list->topLevelItemCount())
        return FALSE;
    delete list->takeTopLevelItem(item);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems()
{
    QTreeWidget* list = TreeOf(this);
    if (!list)
        return FALSE;
    list->clear();
    return TRUE;
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data)
{
    QTreeWidget* list = TreeOf(this);
    if (!list || item < 0 || item >= list->topLevelItemCount())
        return FALSE;
    list->topLevelItem(item)->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int item) const
{
    QTreeWidget* list = TreeOf(this);
    if (!list || item < 0 || item >= list->topLevelItemCount())
        return 0;
    return static_cast<DWORD_PTR>(list->topLevelItem(item)->data(0, kDataRole).toULongLong());
}

int CListCtrl::GetSelectionMark() const
{
    QTreeWidget* list = TreeOf(this);
    return list && list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
}

IMPLEMENT_DYNAMIC(CListView, CView)

CListView::CListView() = default;

QWidget* CListView::CreateViewWidget(QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setRootIsDecorated(false);
    list->setColumnCount(1);
    list->setProperty("tyx_columns", 0);
    // Columns keep the widths they were given, the last one too.
    list->header()->setStretchLastSection(false);
    ui::SetWindowClassName(list, u"SysListView32");
    m_list.AttachWidget(list, false, false);
    return list;
}

CListCtrl& CListView::GetListCtrl() const { return m_list; }
