/*
 * Implements property pages and a tabbed sheet on Qt widgets. A page is a CDialog whose window is
 * made from its template only when Activate first shows it, inside the sheet's page area. The
 * sheet keeps its page list, active index and start index in a private State, next to a QTabBar
 * whose currentChanged signal calls Activate and asks the current page to let go. SyncTabs
 * rewrites the tabs from the page list and selects the active index, with a syncing flag so that
 * its own changes do not start Activate again. Pages point back at their sheet; RemovePage and the
 * sheet's destructor clear that pointer, so either side may be destroyed first.
 */
#include "platform/ui/propsheet.h"

#include <QEvent>
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <algorithm>

#include "platform/ui/qtutil.h"
#include "platform/ui/resources.h"

// ---- property page ----

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId, nullptr), m_nIDCaption(captionId) {}

// A page that is still in a sheet takes itself out of the list, so the sheet never keeps a pointer
// to a destroyed page; RemovePage also destroys the page's dialog and may activate a neighbouring
// page.
CPropertyPage::~CPropertyPage()
{
    if (m_pSheet)
        m_pSheet->RemovePage(this);
}

BOOL CPropertyPage::OnSetActive()
{
    // The first activation comes right after OnInitDialog, whose own data exchange has already
    // filled the controls, so only later activations push the fields back into the controls.
    if (m_bFirstSetActive)
        m_bFirstSetActive = FALSE;
    else
        UpdateData(FALSE);
    return TRUE;
}

// UpdateData(TRUE) reads the controls into the fields; its FALSE, from a value that did not
// convert, makes Activate keep this page shown.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

// A page is not a dialog of its own: OK and Cancel do not end anything.
void CPropertyPage::OnOK() { m_bModified = FALSE; }

// Left empty so that a page inside a sheet never ends itself as a dialog would.
void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::OnApply()
{
    // Apply counts as OK: it clears the modified flag and always accepts.
    OnOK();
    return TRUE;
}

void CPropertyPage::SetModified(BOOL changed) { m_bModified = changed ? TRUE : FALSE; }

std::u16string CPropertyPage::GetCaption() const
{
    std::u16string caption;
    // The caption string wins when its id is set and the string table has it; otherwise the
    // template's caption is used, and when neither exists the tab gets an empty text.
    if (m_nIDCaption && ui::LoadStringResource(m_nIDCaption, &caption))
        return caption;
    if (const ui::DialogResource* d = ui::FindDialogResource(m_nIDTemplate))
        return d->caption;
    return {};
}

// ---- property sheet ----

struct CPropertySheet::State {
    // The pages in tab order, not owned; their indexes are the tab indexes.
    std::vector<CPropertyPage*> pages;
    // The index of the shown page, or -1 when none is shown: before Create, after DestroyWindow,
    // or after the active page was removed.
    int active = -1;
    // The page SetActivePage chose last. It is used when the sheet has no window and when the
    // sheet is shown with nothing active; StartIndex falls back to 0 when it is out of range.
    int startPage = 0;
    std::u16string title;
    // QPointer becomes null once Qt deletes the child widgets with the sheet's window, which is
    // why SyncTabs, Relayout and Activate test these before use.
    QPointer<QTabBar> tabs;
    QPointer<QWidget> area;
    // The area has been laid out once: later layouts only grow it.
    bool areaSized = false;
    // True while SyncTabs changes the tab bar, so the currentChanged handler ignores the signals
    // it causes.
    bool syncing = false;
};

namespace {

// Pixels around the tab row and the page area on each side.
constexpr int kMargin = 4;

// A page's size in pixels, by its template and font.
QSize PageSize(const CPropertyPage* page)
{
    // A page whose template is not found gets an empty size, which adds nothing when Relayout
    // takes the largest page.
    const ui::DialogResource* d = ui::FindDialogResource(page->GetTemplateId());
    if (!d)
        return {};
    // The template's size is in dialog units, turned into pixels with the base units of the
    // template's own font.
    const SIZE units = ui::DialogBaseUnits(*d);
    const RECT r = ui::MapDialogUnits(RECT{0, 0, d->cx, d->cy}, units);
    return {static_cast<int>(r.right), static_cast<int>(r.bottom)};
}

// The sheet's own window. Being shown lets the sheet activate its start
// page when pages were added while it was hidden.
class SheetWidget : public QWidget {
public:
    // Its only change from QWidget is the event override below.
    SheetWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

protected:
    bool event(QEvent* e) override;
};

}  // namespace

// The framework's side of the sheet (its window's events).
struct SheetAccess {
    static void Shown(CPropertySheet* sheet)
    {
        // Activates the start page without asking anyone, and only when nothing is active yet and
        // there are pages.
        if (sheet->sheet_->active < 0 && sheet->GetPageCount() > 0)
            sheet->Activate(sheet->StartIndex(), false);
    }
};

bool SheetWidget::event(QEvent* e)
{
    // Qt handles the event first, so the widget is already visible when the start page is
    // activated.
    const bool handled = QWidget::event(e);
    // The sheet is found through the framework's handle map, since the widget holds no pointer to
    // it; a widget not attached to a CPropertySheet does nothing here.
    if (e->type() == QEvent::ShowToParent)
        if (auto* sheet = ui::DynamicDowncast<CPropertySheet>(CWnd::FromHandlePermanent(ui::HandleFromWidget(this))))
            SheetAccess::Shown(sheet);
    return handled;
}

IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

CPropertySheet::CPropertySheet() : sheet_(std::make_unique<State>()) {}

// The parent is not used here; Create takes the parent. The selected page becomes the start page,
// checked against the page count only when it is used.
CPropertySheet::CPropertySheet(const char16_t* caption, CWnd*, UINT selectPage) : sheet_(std::make_unique<State>())
{
    sheet_->title = caption ? caption : u"";
    sheet_->startPage = static_cast<int>(selectPage);
}

CPropertySheet::~CPropertySheet()
{
    // Each page loses its dialog and its back pointer, so a page deleted after the sheet does not
    // call RemovePage on a sheet that is gone.
    for (CPropertyPage* page : sheet_->pages) {
        if (page->GetSafeHwnd())
            page->DestroyWindow();
        page->m_pSheet = nullptr;
    }
    sheet_->pages.clear();
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle)
{
    // A second Create on a sheet that already has a window fails.
    if (GetWidget())
        return FALSE;
    if (style == static_cast<DWORD>(-1))
        style = WS_SYSMENU | WS_POPUP | WS_CAPTION | WS_VISIBLE;
    const bool child = (style & WS_CHILD) != 0;
    // A child sheet goes into the parent's client widget and fails without one; a top-level sheet
    // uses the parent's widget only as the Qt parent of a separate window.
    QWidget* parentWidget = parent ? (child ? parent->GetClientWidget() : parent->GetWidget()) : nullptr;
    if (child && !parentWidget)
        return FALSE;
    auto* w = new SheetWidget(parentWidget, child ? Qt::Widget : Qt::Window);
    AttachWidget(w, true);
    // "#32770" is the class name Windows gives dialog windows.
    ui::SetWindowClassName(w, u"#32770");
    m_dwStyle = style;
    m_dwExStyle = exStyle;
    if (!sheet_->title.empty())
        w->setWindowTitle(ui::ToQString(sheet_->title));
    sheet_->tabs = new QTabBar(w);
    sheet_->tabs->setDrawBase(true);
    sheet_->tabs->setExpanding(false);
    sheet_->area = new QWidget(w);
    // The first Relayout sizes the area from the pages alone, not from the widget's initial size.
    sheet_->areaSized = false;
    // The page area carries a dialog font, so that its base units are known.
    ui::DialogResource plain;
    ui::ApplyDialogFont(plain, sheet_->area);
    ui::ApplyDialogFont(plain, sheet_->tabs);
    // The connection has w as its context, so it ends when the window is destroyed. When the
    // current page refuses to go, SyncTabs moves the tab selection back to the active page; an
    // index below 0 comes from an empty tab bar.
    QObject::connect(sheet_->tabs, &QTabBar::currentChanged, w, [this](int index) {
        if (sheet_->syncing || index < 0)
            return;
        if (!Activate(index, true))
            SyncTabs();
    });
    // The tabs and the size are set before the start page is activated, so pages added before
    // Create have their dialogs made in an area that is already laid out.
    SyncTabs();
    Relayout();
    if (!sheet_->pages.empty())
        Activate(StartIndex(), false);
    // Without WS_VISIBLE the window stays hidden; a later show reaches SheetWidget::event, which
    // activates the start page if none is active.
    if (style & WS_VISIBLE)
        w->show();
    return TRUE;
}

BOOL CPropertySheet::DestroyWindow()
{
    // The pages' dialogs are destroyed while the area that holds them still exists; active is
    // reset so that a new Create starts with no active page.
    for (CPropertyPage* page : sheet_->pages)
        if (page->GetSafeHwnd())
            page->DestroyWindow();
    sheet_->active = -1;
    return CWnd::DestroyWindow();
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    // A null page and a page already in the sheet are ignored.
    if (!page || GetPageIndex(page) >= 0)
        return;
    sheet_->pages.push_back(page);
    page->m_pSheet = this;
    // The next OnSetActive of the page counts as its first, the one that follows OnInitDialog.
    page->m_bFirstSetActive = TRUE;
    // Before Create only the list changes; Create later activates the start page.
    if (!GetWidget())
        return;
    SyncTabs();
    Relayout();
    // Only a sheet with no active page that has not been hidden by ShowWindow activates the new
    // page, which has the last index.
    if (sheet_->active < 0 && !IsExplicitlyHidden())
        Activate(GetPageCount() - 1, false);
}

void CPropertySheet::RemovePage(CPropertyPage* page) { RemovePage(GetPageIndex(page)); }

void CPropertySheet::RemovePage(int index)
{
    // Out-of-range indexes are ignored, including the -1 that RemovePage(CPropertyPage*) passes
    // for a page not in the sheet.
    if (index < 0 || index >= GetPageCount())
        return;
    CPropertyPage* page = sheet_->pages[static_cast<std::size_t>(index)];
    const bool wasActive = index == sheet_->active;
    if (page->GetSafeHwnd())
        page->DestroyWindow();
    page->m_pSheet = nullptr;
    // Reset so that if the page is added again, its next activation counts as the first.
    page->m_bFirstSetActive = TRUE;
    sheet_->pages.erase(sheet_->pages.begin() + index);
    // Example: with pages A, B, C and C active at index 2, removing B (index 1) makes C index 1;
    // removing the active page leaves none active until the activation below.
    if (sheet_->active > index)
        --sheet_->active;
    else if (wasActive)
        sheet_->active = -1;
    // The start page stays the same page while it is there; else the first.
    if (sheet_->startPage > index)
        --sheet_->startPage;
    else if (sheet_->startPage == index)
        sheet_->startPage = 0;
    if (!GetWidget())
        return;
    SyncTabs();
    // Example: removing the active index 2 of three pages leaves two, and min(2, 1) activates
    // index 1, the page before; removing the active index 0 activates the new index 0, the page
    // after.
    if (wasActive && !sheet_->pages.empty() && !IsExplicitlyHidden())
        Activate(std::min(index, GetPageCount() - 1), false);
}

int CPropertySheet::GetPageCount() const { return static_cast<int>(sheet_->pages.size()); }

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    return index >= 0 && index < GetPageCount() ? sheet_->pages[static_cast<std::size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* page) const
{
    auto it = std::find(sheet_->pages.begin(), sheet_->pages.end(), page);
    return it == sheet_->pages.end() ? -1 : static_cast<int>(it - sheet_->pages.begin());
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(GetActiveIndex()); }

int CPropertySheet::GetActiveIndex() const
{
    // Before Create the start page is reported, so a SetActivePage call made before Create can be
    // read back here.
    if (!GetWidget())
        return sheet_->startPage;
    return sheet_->active;
}

BOOL CPropertySheet::SetActivePage(int index)
{
    if (index < 0 || index >= GetPageCount())
        return FALSE;
    // The start page is stored even when Activate then refuses, so a later showing of the sheet
    // goes to this page.
    sheet_->startPage = index;
    if (!GetWidget())
        return TRUE;
    return Activate(index, true) ? TRUE : FALSE;
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }

void CPropertySheet::SetTitle(const char16_t* title)
{
    sheet_->title = title ? title : u"";
    if (QWidget* w = GetWidget())
        w->setWindowTitle(ui::ToQString(sheet_->title));
}

QWidget* CPropertySheet::GetPageArea() const { return sheet_->area.data(); }

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) { return CWnd::OnCommand(wParam, lParam); }

bool CPropertySheet::IsExplicitlyHidden() const
{
    QWidget* w = GetWidget();
    // A widget that was never shown is hidden too but lacks WA_WState_ExplicitShowHide; only a
    // sheet whose own show state was set, and set to hidden, counts as explicitly hidden.
    return w && w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

int CPropertySheet::StartIndex() const
{
    // An out-of-range start page means the first page.
    return sheet_->startPage >= 0 && sheet_->startPage < GetPageCount() ? sheet_->startPage : 0;
}

bool CPropertySheet::Activate(int index, bool ask)
{
    // Without the page area there is no place to put the page's dialog, so nothing is activated.
    if (index < 0 || index >= GetPageCount() || !sheet_->area)
        return false;
    // Activating the page already active succeeds without calling any page.
    if (index == sheet_->active)
        return true;
    CPropertyPage* previous = GetPage(sheet_->active);
    // Only a page that has a dialog is asked to leave; with ask false, as for the start page and
    // after a removal, OnKillActive is not called.
    if (ask && previous && previous->GetSafeHwnd() && !previous->OnKillActive())
        return false;
    CPropertyPage* next = GetPage(index);
    if (!next->GetSafeHwnd()) {
        // Making the dialog runs the page's OnInitDialog, which may add or remove pages, so the
        // page's index is looked up again afterwards.
        if (!next->CreateFromTemplate(sheet_->area, true))
            return false;
        // The page's own code may have changed the sheet meanwhile.
        index = GetPageIndex(next);
        if (index < 0 || !next->GetWidget())
            return false;
        // Every page dialog sits at the top left of the page area.
        next->GetWidget()->move(0, 0);
    }
    // When the new page refuses, the previous page stays shown and active.
    if (!next->OnSetActive())
        return false;
    // Each page hears that it is about to be hidden or shown, as a window
    // does from ShowWindow; its handler may change the sheet.
    if (previous && previous != next && GetPageIndex(previous) >= 0 && previous->GetWidget()) {
        // The old page is hidden only when it is still in the sheet and still has a window, since
        // the new page's OnSetActive may have removed it.
        previous->SendMessage(WM_SHOWWINDOW, FALSE, 0);
        if (QWidget* w = previous->GetWidget())
            w->hide();
    }
    // Checked again because the old page's WM_SHOWWINDOW handler may have removed the new page or
    // destroyed its dialog.
    if (GetPageIndex(next) < 0 || !next->GetWidget())
        return false;
    sheet_->active = GetPageIndex(next);
    next->SendMessage(WM_SHOWWINDOW, TRUE, 0);
    // The new page's own WM_SHOWWINDOW handler may have removed it in turn; active then already
    // holds its old index.
    if (GetPageIndex(next) < 0)
        return false;
    if (QWidget* w = next->GetWidget())
        w->show();
    // Moves the tab selection to the new page; the syncing flag keeps this from calling Activate
    // again.
    SyncTabs();
    return true;
}

void CPropertySheet::SyncTabs()
{
    QTabBar* tabs = sheet_->tabs;
    if (!tabs)
        return;
    sheet_->syncing = true;
    // Surplus tabs are cut from the end, then the texts are rewritten in place and missing tabs
    // added, so tab i always shows page i's caption.
    while (tabs->count() > GetPageCount())
        tabs->removeTab(tabs->count() - 1);
    for (int i = 0; i < GetPageCount(); ++i) {
        const QString caption = ui::ToQString(sheet_->pages[static_cast<std::size_t>(i)]->GetCaption());
        if (i < tabs->count())
            tabs->setTabText(i, caption);
        else
            tabs->addTab(caption);
    }
    // With active at -1 this clears the selection.
    tabs->setCurrentIndex(sheet_->active);
    sheet_->syncing = false;
}

void CPropertySheet::Relayout()
{
    QWidget* w = GetWidget();
    if (!w || !sheet_->tabs || !sheet_->area)
        return;
    QSize page = sheet_->area->size();
    // After the first layout the area's current size is the floor, so the sheet only grows: adding
    // a small page or removing a large one never shrinks it.
    if (!sheet_->areaSized)
        page = QSize(0, 0);
    for (CPropertyPage* p : sheet_->pages)
        page = page.expandedTo(PageSize(p));
    sheet_->areaSized = true;
    const int tabHeight = sheet_->tabs->sizeHint().height();
    sheet_->tabs->setGeometry(kMargin, kMargin, page.width(), tabHeight);
    sheet_->area->setGeometry(kMargin, kMargin + tabHeight, page.width(), page.height());
    w->resize(page.width() + 2 * kMargin, page.height() + tabHeight + 2 * kMargin);
}
