// Property sheets and pages, the form view on its template, and the
// editor's first dialogs laid out as their tables give them.
#include <gtest/gtest.h>

#include <QTabBar>
#include <QWidget>
#include <memory>

#include "Tools/TYXEditor/res/resource.h"
#include "platform/ui/prompt.h"
#include "platform/ui/propsheet.h"
#include "platform/ui/tests/dialog_support.h"
#include "platform/ui/view.h"

using namespace dialog_test;
using namespace ui::testing;

namespace {

// Only page A's template 9003 holds this edit.
constexpr int IDC_NUMBER = 101;

class Page : public CPropertyPage {
public:
    // log_ points at a vector the fixture owns and declares before the pages, so it outlives them.
    Page(UINT id, std::string name, std::vector<std::string>* log) : CPropertyPage(id), name_(std::move(name)), log_(log) {}
    int number = 0;
    int exchanges = 0;

    BOOL OnInitDialog() override
    {
        // Each hook logs before calling the base, so the log records the order in which the sheet
        // calls them.
        log_->push_back("init " + name_);
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override
    {
        log_->push_back("set " + name_);
        return CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override
    {
        log_->push_back("kill " + name_);
        // The base result is passed back; when the page's save fails, the tests expect the switch
        // to stop after only "kill" is logged.
        return CPropertyPage::OnKillActive();
    }

protected:
    void DoDataExchange(CDataExchange* dx) override
    {
        // Counts exchanges in both directions, so tests can tell which activations loaded or
        // saved.
        ++exchanges;
        // Only template 9003 has IDC_NUMBER; exchanging it on pages B and C would fail their
        // exchange as a missing control does.
        if (GetTemplateId() == kPageA)
            DDX_Text(dx, IDC_NUMBER, number);
    }

protected:
    std::string name_;
    std::vector<std::string>* log_;
};

// A page that also records the WM_SHOWWINDOW messages it gets.
class WatchedPage : public Page {
public:
    using Page::Page;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // A nonzero wParam means shown, zero hidden; the entry is logged before the default
        // handling runs.
        if (message == WM_SHOWWINDOW)
            log_->push_back((wParam ? "show " : "hide ") + name_);
        return Page::WindowProc(message, wParam, lParam);
    }
};

// Takes the first QTabBar under the sheet's widget; the tests assume there is one.
QTabBar* Tabs(CPropertySheet& sheet) { return sheet.GetWidget()->findChild<QTabBar*>(); }

class Sheets : public ::testing::Test {
protected:
    Host host;
    std::vector<std::string> log;
    Page a{kPageA, "A", &log};
    Page b{kPageB, "B", &log};
    Page c{kPageC, "C", &log};
    // Declared after the pages, so the sheet is destroyed before any page it holds.
    CPropertySheet sheet;
};

TEST_F(Sheets, APageIsMadeWhenItIsFirstShown)
{
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.AddPage(&c);
    // Adding a page makes no window; a page is made when first activated.
    EXPECT_FALSE(a.HasWindow());
    ASSERT_TRUE(sheet.Create(host.Window(), WS_CHILD | WS_VISIBLE, 0));
    EXPECT_TRUE(a.HasWindow());
    EXPECT_FALSE(b.HasWindow());
    EXPECT_FALSE(c.HasWindow());
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(sheet.GetActivePage(), &a);
    EXPECT_EQ(a.GetParent(), &sheet);
    log.clear();
    // The user picks the third tab.
    Tabs(sheet)->setCurrentIndex(2);
    ProcessEvents();
    // The old page is asked to leave first, then C is made and activated; B, skipped over, still
    // has no window.
    EXPECT_EQ(log, (std::vector<std::string>{"kill A", "init C", "set C"}));
    EXPECT_TRUE(c.HasWindow());
    EXPECT_FALSE(b.HasWindow());
    EXPECT_EQ(sheet.GetActivePage(), &c);
    EXPECT_FALSE(a.IsWindowVisible());
    EXPECT_TRUE(c.IsWindowVisible());
    std::vector<QString> captions;
    for (int i = 0; i < Tabs(sheet)->count(); ++i)
        captions.push_back(Tabs(sheet)->tabText(i));
    // Tab captions come from each template's CAPTION, even for B, whose window does not exist.
    EXPECT_EQ(captions, (std::vector<QString>{"First", "Second", "Third"}));
}

TEST_F(Sheets, AShownPageReloadsItsFieldsWhenItComesBack)
{
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    a.number = 4;
    ASSERT_TRUE(sheet.Create(host.Window(), WS_CHILD | WS_VISIBLE, 0));
    EXPECT_EQ(a.exchanges, 1);  // OnInitDialog only: the first activation does not exchange again
    EXPECT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(a.exchanges, 2);  // OnKillActive took the controls
    a.number = 9;
    EXPECT_TRUE(sheet.SetActivePage(&a));
    // Coming back loads the fields again, so the control shows 9 rather than the 4 it held.
    EXPECT_EQ(a.GetDlgItem(IDC_NUMBER)->GetWindowText(), u"9");
    // Index 5 is past the two pages, so the call fails and changes nothing.
    EXPECT_FALSE(sheet.SetActivePage(5));
}

TEST_F(Sheets, APageWithAnInvalidValueStays)
{
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    ASSERT_TRUE(sheet.Create(host.Window(), WS_CHILD | WS_VISIBLE, 0));
    a.SetDlgItemText(IDC_NUMBER, u"x");
    ui::ScriptedPrompts prompts;
    prompts.AnswerMessageBox(IDOK);
    Tabs(sheet)->setCurrentIndex(1);
    ProcessEvents();
    EXPECT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    // The tab bar returns to A as well, so tab and page still agree.
    EXPECT_EQ(Tabs(sheet)->currentIndex(), 0);
    EXPECT_FALSE(b.HasWindow());
}

TEST_F(Sheets, PagesComeAndGoWhileTheSheetIsShown)
{
    sheet.AddPage(&a);
    ASSERT_TRUE(sheet.Create(host.Window(), WS_CHILD | WS_VISIBLE, 0));
    // Pages added after Create get tabs too; the active page stays A.
    sheet.AddPage(&b);
    sheet.AddPage(&c);
    EXPECT_EQ(sheet.GetPageCount(), 3);
    EXPECT_EQ(sheet.GetActivePage(), &a);
    EXPECT_EQ(sheet.GetPageIndex(&c), 2);
    // Makes B's window, so the removal below has a window to destroy.
    sheet.SetActivePage(1);
    // Removing the active page shows the next one and destroys the removed
    // page's window.
    sheet.RemovePage(1);
    EXPECT_FALSE(b.HasWindow());
    EXPECT_EQ(sheet.GetActivePage(), &c);
    // C moves to index 1 when B goes.
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    sheet.RemovePage(&c);  // the last: the one before it
    EXPECT_EQ(sheet.GetActivePage(), &a);
    // As the form view rebuilds its sheet: the first page goes until none is left.
    while (sheet.GetPageCount() > 0)
        sheet.RemovePage(0);
    EXPECT_EQ(sheet.GetActivePage(), nullptr);
    EXPECT_EQ(sheet.GetActiveIndex(), -1);
    // The first page added to an empty shown sheet becomes active at once and gets its window.
    sheet.AddPage(&b);
    EXPECT_EQ(sheet.GetActivePage(), &b);
    EXPECT_TRUE(b.HasWindow());
    EXPECT_EQ(Tabs(sheet)->count(), 1);
    {
        // A page deleted while it is in the sheet leaves it.
        Page d{kPageC, "D", &log};
        sheet.AddPage(&d);
        sheet.SetActivePage(&d);
    }
    // When d went out of scope the sheet dropped it, and B, the only page left, is active again.
    EXPECT_EQ(sheet.GetPageCount(), 1);
    EXPECT_EQ(sheet.GetActivePage(), &b);
}

TEST_F(Sheets, TheSheetHoldsItsLargestPage)
{
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    ASSERT_TRUE(sheet.Create(host.Window(), WS_CHILD | WS_VISIBLE, 0));
    sheet.SetActivePage(1);
    // B's template is 250 by 120 units, larger than A's 200 by 100; mapping a rectangle at 0,0
    // gives B's pixel size in right and bottom.
    RECT page{0, 0, 250, 120};
    b.MapDialogRect(&page);
    // The page area takes exactly the largest page's size.
    const QSize area = sheet.GetPageArea()->size();
    EXPECT_EQ(area.width(), page.right);
    EXPECT_EQ(area.height(), page.bottom);
    CRect r;
    sheet.GetClientRect(&r);
    EXPECT_GE(r.Width(), page.right);
    EXPECT_GT(r.Height(), page.bottom);  // the tabs above the page
}

class WatchedSheet : public ::testing::Test {
protected:
    // The tab row and the page area agree: the current tab's page is the
    // only one shown.
    void ExpectShowing(int index)
    {
        // Active index, tab bar and visibility must agree; a page without a window counts as
        // hidden.
        EXPECT_EQ(sheet.GetActiveIndex(), index);
        EXPECT_EQ(Tabs(sheet)->currentIndex(), index);
        for (int i = 0; i < sheet.GetPageCount(); ++i) {
            CPropertyPage* page = sheet.GetPage(i);
            EXPECT_EQ(page->HasWindow() && page->IsWindowVisible(), i == index) << i;
        }
    }
    Host host;
    std::vector<std::string> log;
    WatchedPage a{kPageA, "A", &log};
    WatchedPage b{kPageB, "B", &log};
    WatchedPage c{kPageC, "C", &log};
    CPropertySheet sheet;
};

TEST_F(WatchedSheet, PagesHearThatTheyAreShownOrHiddenWhoeverSwitches)
{
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    sheet.AddPage(&c);
    ASSERT_TRUE(sheet.Create(host.Window(), WS_CHILD | WS_VISIBLE, 0));
    ActivateWindow(&sheet);
    // The first activation logs no kill, as no page was active before, and show comes after set.
    EXPECT_EQ(log, (std::vector<std::string>{"init A", "set A", "show A"}));

    log.clear();
    ASSERT_TRUE(sheet.SetActivePage(1));
    // Every switch runs in this order: kill old, init new if not yet made, set new, hide old, show
    // new.
    EXPECT_EQ(log, (std::vector<std::string>{"kill A", "init B", "set B", "hide A", "show B"}));
    ExpectShowing(1);

    // The user's clicks on the tabs.
    log.clear();
    ASSERT_TRUE(ChoosePropertyPage(&sheet, 2));
    EXPECT_EQ(log, (std::vector<std::string>{"kill B", "init C", "set C", "hide B", "show C"}));
    ExpectShowing(2);
    log.clear();
    ASSERT_TRUE(ChoosePropertyPage(&sheet, 0));
    // A already has its window, so it gets no init.
    EXPECT_EQ(log, (std::vector<std::string>{"kill C", "set A", "hide C", "show A"}));
    ExpectShowing(0);

    // A page whose value does not convert keeps the sheet where it was, and
    // nobody is hidden or shown.
    a.SetDlgItemText(IDC_NUMBER, u"x");
    ui::ScriptedPrompts prompts;
    prompts.AnswerMessageBox(IDOK);
    log.clear();
    // ChoosePropertyPage returns true because the tab could be chosen, although the switch is then
    // refused after "kill A".
    ASSERT_TRUE(ChoosePropertyPage(&sheet, 1));
    EXPECT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"kill A"}));
    ExpectShowing(0);

    // An index past the last page, a null sheet and a hidden sheet each return false and leave A
    // active.
    EXPECT_FALSE(ChoosePropertyPage(&sheet, 3));
    EXPECT_FALSE(ChoosePropertyPage(nullptr, 0));
    sheet.ShowWindow(SW_HIDE);
    EXPECT_FALSE(ChoosePropertyPage(&sheet, 1));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
}

TEST_F(WatchedSheet, EmptyingAndFillingAHiddenSheetMakesOnlyThePageItShows)
{
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    ASSERT_TRUE(sheet.Create(host.Window(), WS_CHILD | WS_VISIBLE, 0));
    // As the form view shows another object: hide, remove the first page
    // until none is left, add the new pages, activate the remembered one,
    // show.
    auto rebuild = [&](std::vector<std::unique_ptr<WatchedPage>>& pages, int remembered) {
        log.clear();
        // The test expects that, with the sheet hidden while emptied and refilled, only the page
        // shown at the end is made.
        sheet.ShowWindow(SW_HIDE);
        while (sheet.GetPageCount() > 0)
            sheet.RemovePage(0);
        for (auto& page : pages)
            sheet.AddPage(page.get());
        if (remembered >= 0) {
            EXPECT_TRUE(sheet.SetActivePage(remembered));
        }
        sheet.ShowWindow(SW_SHOW);
    };
    std::vector<std::unique_ptr<WatchedPage>> first;
    for (const char* name : {"P0", "P1", "P2"})
        first.push_back(std::make_unique<WatchedPage>(kPageA, name, &log));
    rebuild(first, 2);
    // P0 and P1 were added yet never made; removing a and b destroyed their windows.
    EXPECT_EQ(log, (std::vector<std::string>{"init P2", "set P2", "show P2"}));
    EXPECT_FALSE(a.HasWindow());
    EXPECT_FALSE(b.HasWindow());
    EXPECT_FALSE(first[0]->HasWindow());
    EXPECT_FALSE(first[1]->HasWindow());
    EXPECT_EQ(Tabs(sheet)->count(), 3);
    ExpectShowing(2);

    // Without a remembered page the first one shows.
    std::vector<std::unique_ptr<WatchedPage>> second;
    for (const char* name : {"Q0", "Q1"})
        second.push_back(std::make_unique<WatchedPage>(kPageB, name, &log));
    // -1 skips SetActivePage, so the first page becomes the one shown.
    rebuild(second, -1);
    EXPECT_EQ(log, (std::vector<std::string>{"init Q0", "set Q0", "show Q0"}));
    ExpectShowing(0);
    EXPECT_FALSE(first[2]->HasWindow());

    // Shown again, the sheet is as before: removing the active page shows
    // the next one.
    log.clear();
    // Q0 is active, so removing it makes and shows Q1, which now sits at index 0.
    sheet.RemovePage(0);
    EXPECT_EQ(log, (std::vector<std::string>{"init Q1", "set Q1", "show Q1"}));
    ExpectShowing(0);
    // Empties the sheet before the test's page vectors are destroyed.
    while (sheet.GetPageCount() > 0)
        sheet.RemovePage(0);
}

// The form view of the editor on dialog 101, holding its sheet as the
// editor places it.
class EditorForm : public CFormView {
public:
    EditorForm() : CFormView(IDD_TYXEDITOR_FORM) {}
};

class EditorDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 900 by 760 pixels, inside the host's 1000 by 800 window.
        ASSERT_TRUE(form.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 900, 760), host.Window(),
                                AFX_IDW_PANE_FIRST, nullptr));
        form.OnInitialUpdate();
    }
    void TearDown() override
    {
        // Leaves the sheet with no pages before the fixture's members are destroyed.
        while (sheet.GetPageCount() > 0)
            sheet.RemovePage(0);
    }
    // A dialog-unit rectangle of the page's template in pixels.
    // Windows converts the place and the size each on its own.
    static RECT Units(CDialog& d, LONG x, LONG y, LONG cx, LONG cy)
    {
        RECT r{x, y, cx, cy};
        d.MapDialogRect(&r);
        // MapDialogRect maps right and bottom as the width and height; they are then added to the
        // mapped left and top to give edges.
        return RECT{r.left, r.top, r.left + r.right, r.top + r.bottom};
    }
    static void ExpectRect(const RECT& got, const RECT& want, int id)
    {
        // Edges are compared one by one, with the control id in each message so a failure names
        // its control.
        EXPECT_EQ(got.left, want.left) << id;
        EXPECT_EQ(got.top, want.top) << id;
        EXPECT_EQ(got.right, want.right) << id;
        EXPECT_EQ(got.bottom, want.bottom) << id;
    }
    Host host;
    EditorForm form;
    CPropertySheet sheet;
    std::vector<std::string> log;
};

TEST_F(EditorDialogs, FormViewShowsThePathLabelAndItsSheet)
{
    CWnd* path = form.GetDlgItem(IDC_PATH);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetWindowText(), u"...");
    // x 19, y 7, width 280, height 8 in dialog units, converted with the form's own units.
    RECT want{19, 7, 280, 8};
    form.MapDialogRect(&want);
    ExpectRect(ControlRect(&form, IDC_PATH), RECT{want.left, want.top, want.left + want.right, want.top + want.bottom},
               IDC_PATH);
    form.SetDlgItemText(IDC_PATH, u"");
    EXPECT_EQ(path->GetWindowText(), u"");

    // The placeholder page, the sheet made a visible child and moved to
    // 0, 30 with its own size.
    Page placeholder{IDD_PROPPAGE_PLACEHOLDER, "placeholder", &log};
    sheet.AddPage(&placeholder);
    ASSERT_TRUE(sheet.Create(&form, WS_CHILD | WS_VISIBLE, 0));
    CRect before;
    sheet.GetClientRect(&before);
    // SWP_NOSIZE keeps the size while moving the sheet to 0, 30, so its client rectangle stays as
    // before.
    sheet.SetWindowPos(nullptr, 0, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(sheet.GetWidget()->pos(), QPoint(0, 30));
    CRect after;
    sheet.GetClientRect(&after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(sheet.GetParent(), &form);
    EXPECT_EQ(Tabs(sheet)->tabText(0), QStringLiteral("Page"));
    // The placeholder's 481 by 300 units must become its widget's pixel size.
    RECT page = Units(placeholder, 0, 0, 481, 300);
    EXPECT_EQ(placeholder.GetWidget()->size(), QSize(page.right, page.bottom));
}

TEST_F(EditorDialogs, DataItemGeneralPageLaysOutAsItsTable)
{
    Page general{IDD_PROPPAGE_DATAITEM_GENERAL, "general", &log};
    sheet.AddPage(&general);
    ASSERT_TRUE(sheet.Create(&form, WS_CHILD | WS_VISIBLE, 0));
    ASSERT_TRUE(general.HasWindow());
    EXPECT_EQ(general.GetCaption(), u"General");
    struct Place {
        int id;
        LONG x, y, cx, cy;
    };
    // x, y, width and height of each control in dialog units, converted with the page's units.
    for (const Place& p : {Place{IDC_STATIC_MANUFACTURER, 15, 21, 51, 8}, Place{IDC_MANUFACTURER, 74, 17, 205, 14},
                           Place{IDC_ARTICLEID, 74, 55, 77, 14}, Place{IDC_M3DNAME, 74, 77, 77, 14},
                           Place{IDC_INCLUDED_IN_MEASUREMENT, 15, 99, 97, 10}, Place{IDC_RED, 216, 77, 40, 14},
                           Place{IDC_GREEN, 216, 97, 40, 14}, Place{IDC_BLUE, 216, 117, 40, 14},
                           Place{IDC_COLOR_SWATCH, 182, 137, 75, 18}})
        ExpectRect(ControlRect(&general, p.id), Units(general, p.x, p.y, p.cx, p.cy), p.id);
    // The combo box keeps its place and width; its height is its list's.
    const RECT combo = ControlRect(&general, IDC_TYPE);
    const RECT want = Units(general, 74, 36, 205, 78);
    EXPECT_EQ(combo.left, want.left);
    EXPECT_EQ(combo.top, want.top);
    EXPECT_EQ(combo.right, want.right);
    EXPECT_LT(combo.bottom, want.bottom);
    ScreenshotIfRequested(&general);
}

TEST_F(EditorDialogs, DataItemGeneralPageControlsBehaveAsTheirStyles)
{
    Page general{IDD_PROPPAGE_DATAITEM_GENERAL, "general", &log};
    sheet.AddPage(&general);
    ASSERT_TRUE(sheet.Create(&form, WS_CHILD | WS_VISIBLE, 0));
    ActivateWindow(&general);
    // The test expects typed letters to be dropped, leaving only the digits.
    TypeInto(&general, IDC_ARTICLEID, u"12ab3");
    EXPECT_EQ(general.GetDlgItem(IDC_ARTICLEID)->GetWindowText(), u"123");
    ClickControl(&general, IDC_INCLUDED_IN_MEASUREMENT);
    EXPECT_EQ(general.IsDlgButtonChecked(IDC_INCLUDED_IN_MEASUREMENT), static_cast<UINT>(BST_CHECKED));
    // SS_TYPEMASK isolates the static control's type bits, which must name a black frame.
    EXPECT_EQ(GetWindowLongW(general.GetDlgItem(IDC_COLOR_SWATCH)->GetSafeHwnd(), GWL_STYLE) & SS_TYPEMASK,
              static_cast<LONG>(SS_BLACKFRAME));
    auto* type = static_cast<CComboBox*>(general.GetDlgItem(IDC_TYPE));
    // IsKindOf confirms the object made for the control is a CComboBox, which the cast above
    // assumes.
    EXPECT_TRUE(type->IsKindOf(RUNTIME_CLASS(CComboBox)));
    type->AddString(u"Luminaire");
    // Adding an item selects nothing, so the selection stays CB_ERR.
    EXPECT_EQ(type->GetCurSel(), CB_ERR);
    FocusControl(&general, IDC_MANUFACTURER);
    std::vector<int> order;
    // Seven Tab presses from IDC_MANUFACTURER; the expected order passes over the statics and
    // stops at IDC_BLUE.
    for (int i = 0; i < 7; ++i) {
        PressTab(&general);
        order.push_back(FocusedControlId(&general));
    }
    EXPECT_EQ(order, (std::vector<int>{IDC_TYPE, IDC_ARTICLEID, IDC_M3DNAME, IDC_INCLUDED_IN_MEASUREMENT, IDC_RED,
                                       IDC_GREEN, IDC_BLUE}));
}

}  // namespace
