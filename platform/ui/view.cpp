#include "platform/ui/view.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QHeaderView>
#include <QPainter>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>

#include "platform/ui/frame.h"
#include "platform/ui/qtutil.h"
#include "platform/win/text.h"

namespace {

// A plain view's widget paints through the view's OnDraw.
class ViewWidget : public QWidget {
public:
    explicit ViewWidget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(this));
        if (!wnd || !wnd->IsKindOf(RUNTIME_CLASS(CView)))
            return;
        QPainter painter(this);
        CDC dc(&painter);
        static_cast<CView*>(wnd)->OnDraw(&dc);
    }
};

// Focus anywhere in a view, its controls included, or a click on it makes
// the view its frame's active view, as a click activates a view on Windows:
// commands then go to the view the user works in.
class ViewActivation : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::MouseButtonPress)
            return false;
        for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget()) {
            CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(w));
            if (!wnd)
                continue;
            if (wnd->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
                break;
            if (!wnd->IsKindOf(RUNTIME_CLASS(CView)))
                continue;
            auto* view = static_cast<CView*>(wnd);
            if (CFrameWnd* frame = view->GetParentFrame()) {
                frame->SetActiveView(view);
                if (frame->IsKindOf(RUNTIME_CLASS(CMDIChildWnd)))
                    static_cast<CMDIChildWnd*>(frame)->MDIActivate();
            }
            break;
        }
        return false;
    }
};

// One filter for the application, made with the first view.
void WatchViewActivation()
{
    static QPointer<ViewActivation> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new ViewActivation(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

QTreeWidget* TreeOf(const CWnd* wnd) { return qobject_cast<QTreeWidget*>(wnd->GetWidget()); }

QTreeWidgetItem* ItemOf(HTREEITEM item) { return reinterpret_cast<QTreeWidgetItem*>(item); }
HTREEITEM HandleOf(QTreeWidgetItem* item) { return reinterpret_cast<HTREEITEM>(item); }

constexpr int kDataRole = Qt::UserRole + 1;

}  // namespace

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_UPDATE_COMMAND_UI(ID_WINDOW_SPLIT, &CView::OnUpdateSplitCmd)
    ON_COMMAND_EX(ID_WINDOW_SPLIT, &CView::OnSplitCmd)
END_MESSAGE_MAP()

CView::CView() = default;

CView::~CView()
{
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

QWidget* CView::CreateViewWidget(QWidget* parent) { return new ViewWidget(parent); }

BOOL CView::Create(const char16_t*, const char16_t* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                   CCreateContext* context)
{
    if (!parent || GetWidget())
        return FALSE;
    CREATESTRUCT cs;
    cs.style = static_cast<LONG>(style);
    cs.hwndParent = parent->GetSafeHwnd();
    cs.lpCreateParams = context;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    if (windowName)
        cs.lpszName = windowName;
    if (!PreCreateWindow(cs))
        return FALSE;
    style = static_cast<DWORD>(cs.style);
    QWidget* widget = CreateViewWidget(parent->GetClientWidget());
    if (!widget)
        return FALSE;
    AttachWidget(widget, true);
    m_dwStyle = style;
    m_dwExStyle = cs.dwExStyle;
    SetDlgCtrlID(static_cast<int>(id));
    if (!cs.lpszName.empty())
        widget->setWindowTitle(ui::ToQString(cs.lpszName));
    if (rect.right > rect.left && rect.bottom > rect.top)
        widget->resize(rect.right - rect.left, rect.bottom - rect.top);
    WatchViewActivation();
    parent->PlaceChildWidget(widget);
    if (style & WS_VISIBLE)
        widget->show();
    if (context && context->m_pCurrentDoc)
        context->m_pCurrentDoc->AddView(this);
    return TRUE;
}

BOOL CView::DestroyWindow()
{
    if (CFrameWnd* frame = GetParentFrame())
        frame->ForgetView(this);
    // OnDestroy and PostNcDestroy still see the document; it may go with
    // its last view afterwards.
    BOOL result = TRUE;
    if (GetWidget())
        result = CWnd::DestroyWindow();
    else
        ui::ReleaseWindow(this);
    if (m_pDocument)
        m_pDocument->RemoveView(this);
    return result;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL activate, CView* activateView, CView*)
{
    // The focus stays where it is when it is in the view already (a control
    // of a form).
    if (activate && activateView == this)
        if (QWidget* w = GetWidget(); w && w->isVisible()) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus || (focus != w && !w->isAncestorOf(focus)))
                w->setFocus(Qt::OtherFocusReason);
        }
}

BOOL CView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(id, code, extra, handlerInfo);
}

CSplitterWnd* CView::GetParentSplitter() const
{
    CWnd* p = GetParent();
    return p && p->IsKindOf(RUNTIME_CLASS(CSplitterWnd)) ? static_cast<CSplitterWnd*>(p) : nullptr;
}

void CView::OnUpdateSplitCmd(CCmdUI* cmdUI)
{
    CSplitterWnd* splitter = GetParentSplitter();
    cmdUI->Enable(splitter && !splitter->IsTracking());
}

BOOL CView::OnSplitCmd(UINT)
{
    CSplitterWnd* splitter = GetParentSplitter();
    if (!splitter)
        return FALSE;
    splitter->DoKeyboardSplit();
    return TRUE;
}

// Form view.

IMPLEMENT_DYNAMIC(CFormView, CView)

CFormView::CFormView(UINT templateId) : m_nIDTemplate(templateId) {}

QWidget* CFormView::CreateViewWidget(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setProperty("tyx_dialog_template", m_nIDTemplate);
    w->setFocusPolicy(Qt::StrongFocus);
    return w;
}

void CFormView::OnInitialUpdate() { CView::OnInitialUpdate(); }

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
