// The list and tree controls and WM_PAINT in a dialog made from a
// template: the template makes the controls by their class names, the
// user's clicks reach the dialog's ON_NOTIFY entries, and the dialog's
// OnPaint draws over its background.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/testing.h"
#include "platform/ui/treectrl.h"

namespace {

constexpr UINT kPage = 9101;
constexpr int kList = 201;
constexpr int kTree = 202;

// The test below expects the list's raw style bits here to include LVS_SINGLESEL.
const char* const kScript = R"(
9101 DIALOGEX 0, 0, 200, 130
STYLE DS_SETFONT | WS_CHILD | WS_VISIBLE
FONT 8, "MS Shell Dlg"
BEGIN
    CONTROL "", 201, "SysListView32", 0x0005 | WS_BORDER | WS_TABSTOP, 40, 10, 120, 50
    CONTROL "", 202, "SysTreeView32", 0x0005 | WS_BORDER | WS_TABSTOP, 40, 70, 120, 50
END
)";

class Page : public CDialog {
public:
    Page() : CDialog(kPage) {}
    std::vector<UINT> codes;
    int paints = 0;

    // Each notification's code is recorded in the order it arrives, and a result of 0 is returned
    // to the sender.
    void OnList(NMHDR* header, LRESULT* result)
    {
        codes.push_back(header->code);
        *result = 0;
    }
    void OnTree(NMHDR* header, LRESULT* result)
    {
        codes.push_back(header->code);
        *result = 0;
    }

protected:
    // WM_PAINT is handled ahead of the base class. Every other message, including the
    // notifications routed to OnList and OnTree, goes through CDialog::WindowProc.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_PAINT)
            return CDialog::WindowProc(message, wParam, lParam);
        CPaintDC dc(this);
        ++paints;
        CRect mark(0, 0, 10, 10);
        dc.FillSolidRect(&mark, RGB(255, 0, 0));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Page, CDialog)
    ON_NOTIFY(LVN_ITEMCHANGED, kList, &Page::OnList)
    ON_NOTIFY(NM_CLICK, kList, &Page::OnList)
    ON_NOTIFY(TVN_SELCHANGED, kTree, &Page::OnTree)
END_MESSAGE_MAP()

void ClickAt(QWidget* control, POINT client)
{
    // The control's widget is taken to be a scroll area. The point is moved from control
    // coordinates into its viewport's by subtracting the viewport's offset, then pending events
    // are processed so notifications arrive before the caller checks them.
    QWidget* viewport = static_cast<QAbstractScrollArea*>(control)->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                      QPoint(client.x, client.y) - viewport->geometry().topLeft());
    ui::testing::ProcessEvents();
}

TEST(DrawingDialogTest, TemplateControlsNotifyTheDialogAndItsOnPaintDraws)
{
    ui::testing::EnsureApplication();
    // The script is registered once per process, so repeating the test does not register dialog
    // 9101 a second time.
    static bool registered = false;
    if (!registered) {
        registered = true;
        ui::RegisterResourceScript("drawing_dialog_tests.rc", kScript, std::strlen(kScript));
    }
    CWnd host;
    host.AttachWidget(new QWidget, true);
    host.GetWidget()->resize(500, 400);
    host.GetWidget()->show();
    ui::testing::ActivateWindow(&host);

    Page page;
    ASSERT_TRUE(page.Create(kPage, &host));
    ui::testing::ProcessEvents();
    auto* list = dynamic_cast<CListCtrl*>(page.GetDlgItem(kList));
    auto* tree = dynamic_cast<CTreeCtrl*>(page.GetDlgItem(kTree));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(list->GetStyle() & LVS_SINGLESEL);

    list->InsertColumn(0, u"Object", LVCFMT_LEFT, 100);
    list->InsertItem(0, u"Product");
    list->InsertItem(1, u"DataItem");
    HTREEITEM root = tree->InsertItem(u"Product");
    HTREEITEM child = tree->InsertItem(u"DataItem", root);
    tree->Expand(root, TVE_EXPAND);
    tree->SelectItem(root);
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    ui::testing::ProcessEvents();
    // The selections made in code above produced no notification, so the only codes recorded below
    // come from the clicks.
    EXPECT_TRUE(page.codes.empty());

    CRect cell;
    ASSERT_TRUE(list->GetItemRect(1, &cell, LVIR_LABEL));
    ClickAt(list->GetWidget(), CPoint(cell.left + 5, (cell.top + cell.bottom) / 2));
    // Clicking item 1 gives two item changes, as item 0 loses the selection and item 1 gains it,
    // and then the click itself.
    EXPECT_EQ(page.codes, (std::vector<UINT>{LVN_ITEMCHANGED, LVN_ITEMCHANGED, NM_CLICK}));
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 1);

    page.codes.clear();
    CRect label;
    ASSERT_TRUE(tree->GetItemRect(child, &label, TRUE));
    ClickAt(tree->GetWidget(), CPoint((label.left + label.right) / 2, (label.top + label.bottom) / 2));
    EXPECT_EQ(page.codes, std::vector<UINT>{TVN_SELCHANGED});
    EXPECT_EQ(tree->GetSelectedItem(), child);

    QImage shot = page.GetWidget()->grab().toImage();
    EXPECT_GE(page.paints, 1);
    // The red mark from WindowProc's WM_PAINT branch must show at the top left of the grabbed
    // page.
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(255, 0, 0));
    ui::testing::ScreenshotIfRequested(&page);
    // The events are processed after DestroyWindow so the destruction completes while page and
    // host still exist.
    page.DestroyWindow();
    ui::testing::ProcessEvents();
}

}  // namespace
