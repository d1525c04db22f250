// The list control as a dialog template makes it: columns, items and
// states through the program's calls (which notify nobody), and the
// notifications of the user's clicks and keys as the parent window gets
// them; input goes to the window object first. An edit made at run time on
// the list (an in-place editor) lies on its cell, has its fonts, hears its
// own keys first and notifies the list's object.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontInfo>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/control_classes.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/menu.h"
#include "platform/ui/testing.h"
#include "platform/ui/vkeys.h"

namespace {

// The parent window: records every WM_NOTIFY it gets.
class Host : public CWnd {
public:
    std::vector<UINT> codes;
    std::vector<NMLISTVIEW> changes;
    std::vector<NMITEMACTIVATE> clicks;
    std::vector<WORD> keys;

protected:
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override
    {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        *result = 0;
        // Whether the window system gives the focus on a click is its own.
        if (header->code == NM_SETFOCUS || header->code == NM_KILLFOCUS)
            return TRUE;
        codes.push_back(header->code);
        if (header->code == LVN_ITEMCHANGED)
            changes.push_back(*reinterpret_cast<NMLISTVIEW*>(lParam));
        if (header->code == NM_CLICK || header->code == NM_DBLCLK || header->code == LVN_ITEMACTIVATE)
            clicks.push_back(*reinterpret_cast<NMITEMACTIVATE*>(lParam));
        if (header->code == LVN_KEYDOWN)
            keys.push_back(reinterpret_cast<NMLVKEYDOWN*>(lParam)->wVKey);
        *result = 0;
        return TRUE;
    }
};

// A list that keeps button presses from the control (as an in-place
// editor's table does), or only looks at them.
class GridList : public CListCtrl {
public:
    bool swallow = true;
    int presses = 0;
    BOOL reflectClicks = FALSE;

    BOOL OnChildNotify(UINT, WPARAM, LPARAM lParam, LRESULT*) override
    {
        return reinterpret_cast<NMHDR*>(lParam)->code == NM_CLICK ? reflectClicks : FALSE;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_LBUTTONDOWN) {
            ++presses;
            if (swallow)
                return 0;
        }
        return CListCtrl::WindowProc(message, wParam, lParam);
    }
};

// A list with an in-place editor's entries in its message map: the edit's
// kill-focus notification, and the command that has the edit's number.
constexpr UINT kEditId = 1001;
class EditingList : public CListCtrl {
public:
    int killFocus = 0;
    int commands = 0;
    void OnKillFocusEdit() { ++killFocus; }
    void OnCommandOfEditNumber() { ++commands; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(EditingList, CListCtrl)
    ON_EN_KILLFOCUS(kEditId, &EditingList::OnKillFocusEdit)
    ON_COMMAND(kEditId, &EditingList::OnCommandOfEditNumber)
END_MESSAGE_MAP()

// An edit that records its keys as its object hears them (with the text at
// that moment) and keeps some of them from the edit.
class KeyedEdit : public CEdit {
public:
    struct Heard {
        UINT message;
        WPARAM key;
        std::u16string textBefore;
    };
    std::vector<Heard> heard;
    WPARAM keptKeyDown = 0;
    WPARAM keptChar = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_KEYDOWN || message == WM_CHAR) {
            heard.push_back({message, wParam, GetWindowText()});
            if ((message == WM_KEYDOWN && wParam == keptKeyDown) || (message == WM_CHAR && wParam == keptChar))
                return 0;
        }
        return CEdit::WindowProc(message, wParam, lParam);
    }
};

class ListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::EnsureApplication();
        parent = std::make_unique<QWidget>();
        parent->resize(320, 200);
        host.AttachWidget(parent.get(), false);
        ui::ControlFactory make = ui::FindControlClass(u"syslistview32");
        ASSERT_NE(make, nullptr);
        widget = make(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL, 0, parent.get());
        widget->setGeometry(0, 0, 320, 200);
        list.AttachWidget(widget, false);
        list.SetDlgCtrlID(1036);
        list.InsertColumn(0, u"Wave length", LVCFMT_LEFT, 115);
        list.InsertColumn(1, u"Intensity", LVCFMT_RIGHT, 90);
        for (int i = 0; i < 5; ++i) {
            std::u16string text = u"row" + std::u16string(1, static_cast<char16_t>(u'0' + i));
            int row = list.InsertItem(i, text.c_str());
            list.SetItemText(row, 1, u"0.5");
            list.SetItemData(row, static_cast<DWORD_PTR>(100 + i));
        }
        parent->show();
        ui::testing::ProcessEvents();
    }

    void TearDown() override { ui::testing::ProcessEvents(); }

    QWidget* Viewport() const { return static_cast<QAbstractScrollArea*>(widget)->viewport(); }

    // Client coordinates of the middle of a cell.
    CPoint Cell(int row, int column)
    {
        CRect r;
        EXPECT_TRUE(list.GetSubItemRect(row, column, LVIR_LABEL, r));
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    QPoint ToViewport(CPoint client) const { return QPoint(client.x, client.y) - Viewport()->geometry().topLeft(); }

    void Click(CPoint client, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(Viewport(), button, Qt::NoModifier, ToViewport(client));
        ui::testing::ProcessEvents();
    }

    std::unique_ptr<QWidget> parent;
    Host host;
    QWidget* widget = nullptr;
    CListCtrl list;
};

TEST_F(ListCtrlTest, TemplatesMakeAListWithItsWindowClassName)
{
    char16_t name[32] = {};
    EXPECT_EQ(GetClassNameW(list.GetSafeHwnd(), name, 32), 13);
    EXPECT_EQ(std::u16string(name), u"SysListView32");
    EXPECT_NE(qobject_cast<QTreeWidget*>(widget), nullptr);
}

TEST_F(ListCtrlTest, ColumnsCarryTheirSubItemsAndBadIndexesAreRefused)
{
    EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 2);
    EXPECT_EQ(list.GetColumnWidth(0), 115);
    // A column inserted in front moves the later texts on.
    EXPECT_EQ(list.InsertColumn(1, u"Mark", LVCFMT_CENTER, 40), 1);
    EXPECT_EQ(list.GetItemText(2, 0), u"row2");
    EXPECT_EQ(list.GetItemText(2, 1), u"");
    EXPECT_EQ(list.GetItemText(2, 2), u"0.5");
    EXPECT_TRUE(list.DeleteColumn(1));
    EXPECT_EQ(list.GetItemText(2, 1), u"0.5");
    EXPECT_EQ(list.GetHeaderCtrl()->GetItemCount(), 2);

    EXPECT_EQ(list.InsertItem(99, u"last"), 5);
    EXPECT_EQ(list.GetItemData(5), 0u);
    EXPECT_FALSE(list.SetItemText(9, 0, u"x"));
    EXPECT_FALSE(list.SetItemText(0, 2, u"beyond the columns"));
    EXPECT_EQ(list.GetItemText(9, 0), u"");
    EXPECT_FALSE(list.DeleteItem(-1));
    EXPECT_FALSE(list.SetColumnWidth(5, 10));
    LVFINDINFO find;
    find.flags = LVFI_PARAM;
    find.lParam = 103;
    EXPECT_EQ(list.FindItem(&find), 3);
    find.flags = LVFI_STRING;
    find.psz = u"ROW1";
    EXPECT_EQ(list.FindItem(&find), 1);
    char16_t buffer[3];
    EXPECT_EQ(list.GetItemText(0, 0, buffer, 3), 2);
    EXPECT_EQ(std::u16string(buffer), u"ro");
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_EQ(list.GetItemData(0), 101u);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(host.codes.size(), 0u);
}

TEST_F(ListCtrlTest, ProgramStatesAreReadBackAndTellTheParentNothing)
{
    EXPECT_TRUE(list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    // Single selection: selecting another item clears the first.
    list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 3);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 1);
    EXPECT_EQ(list.GetNextItem(3, LVNI_SELECTED), -1);

    // Item -1 marks every row, whatever the style.
    list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 5u);
    std::vector<int> walked;
    for (POSITION pos = list.GetFirstSelectedItemPosition(); pos;)
        walked.push_back(list.GetNextSelectedItem(pos));
    EXPECT_EQ(walked, (std::vector<int>{0, 1, 2, 3, 4}));
    list.SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_EQ(list.GetFirstSelectedItemPosition(), nullptr);
    EXPECT_FALSE(list.SetItemState(7, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_TRUE(host.codes.empty());
}

TEST_F(ListCtrlTest, AUserClickSelectsThenReportsTheChangeAndTheClick)
{
    Click(Cell(1, 0));
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].iItem, 1);
    EXPECT_EQ(host.changes[0].uNewState, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(host.changes[0].uOldState, 0u);
    EXPECT_EQ(host.changes[0].lParam, 101);
    EXPECT_EQ(host.changes[0].hdr.idFrom, 1036u);
    ASSERT_EQ(host.clicks.size(), 1u);
    EXPECT_EQ(host.clicks[0].iItem, 1);
    EXPECT_EQ(list.GetSelectionMark(), 1);

    // The old item's loss comes before the new item's gain.
    host.changes.clear();
    Click(Cell(3, 1));
    ASSERT_EQ(host.changes.size(), 2u);
    EXPECT_EQ(host.changes[0].iItem, 1);
    EXPECT_EQ(host.changes[0].uNewState, 0u);
    EXPECT_EQ(host.changes[1].iItem, 3);
    EXPECT_EQ(host.clicks.back().iSubItem, 1);

    // The program's selection afterwards is silent again.
    host.codes.clear();
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list.DeleteItem(0);
    EXPECT_TRUE(host.codes.empty());
}

TEST_F(ListCtrlTest, AClickedCellNotifiesAsForAUser)
{
    // The right button's context menu comes to the list's object.
    struct MenuWatch : CListCtrl {
        int menus = 0;
        DWORD menuPos = 0;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_CONTEXTMENU) {
                ++menus;
                menuPos = GetMessagePos();
            }
            return CListCtrl::WindowProc(message, wParam, lParam);
        }
    } watch;
    watch.AttachWidget(widget, false);
    ASSERT_TRUE(ui::testing::ClickListCell(&watch, 1, 1));
    EXPECT_EQ(watch.GetNextItem(-1, LVNI_SELECTED), 1);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0].iItem, 1);
    ASSERT_EQ(host.clicks.size(), 1u);
    EXPECT_EQ(host.clicks[0].iItem, 1);
    EXPECT_EQ(host.clicks[0].iSubItem, 1);
    EXPECT_TRUE(widget->hasFocus());

    ASSERT_TRUE(ui::testing::ClickListCell(&watch, 3, 0, true));
    EXPECT_EQ(host.codes.back(), static_cast<UINT>(NM_RCLICK));
    EXPECT_EQ(watch.menus, 1);
    const CPoint cell = Cell(3, 0);
    const QPoint at = Viewport()->mapToGlobal(ToViewport(cell));
    EXPECT_EQ(watch.menuPos, static_cast<DWORD>(MAKELONG(at.x(), at.y())));

    // A row below the shown ones is scrolled to first.
    for (int i = 5; i < 60; ++i)
        watch.InsertItem(i, u"more");
    ASSERT_TRUE(ui::testing::ClickListCell(&watch, 55, 0));
    EXPECT_EQ(host.clicks.back().iItem, 55);
    EXPECT_GT(watch.GetTopIndex(), 0);

    host.codes.clear();
    EXPECT_FALSE(ui::testing::ClickListCell(&watch, 60, 0));
    EXPECT_FALSE(ui::testing::ClickListCell(&watch, 0, 2));
    EXPECT_FALSE(ui::testing::ClickListCell(nullptr, 0, 0));
    widget->hide();
    EXPECT_FALSE(ui::testing::ClickListCell(&watch, 0, 0));
    EXPECT_TRUE(host.codes.empty());
    list.AttachWidget(widget, false);
}

TEST_F(ListCtrlTest, AnObjectThatKeepsThePressFromTheControlStopsSelectionAndClick)
{
    GridList grid;
    grid.AttachWidget(widget, false);
    Click(Cell(2, 0));
    EXPECT_EQ(grid.presses, 1);
    EXPECT_TRUE(host.codes.empty());
    EXPECT_EQ(grid.GetSelectedCount(), 0u);

    // Passing it on runs the control's own handling; a reflected click
    // answered TRUE stays from the parent.
    grid.swallow = false;
    grid.reflectClicks = TRUE;
    Click(Cell(2, 0));
    EXPECT_EQ(grid.presses, 2);
    EXPECT_EQ(grid.GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(host.changes.size(), 1u);
    EXPECT_TRUE(host.clicks.empty());
    list.AttachWidget(widget, false);
}

TEST_F(ListCtrlTest, KeysAndDoubleClicksNotifyInWindowsOrder)
{
    Click(Cell(0, 0));
    host.codes.clear();
    host.changes.clear();
    QTest::keyClick(widget, Qt::Key_Down);
    ui::testing::ProcessEvents();
    ASSERT_FALSE(host.codes.empty());
    EXPECT_EQ(host.codes.front(), LVN_KEYDOWN);
    EXPECT_EQ(host.keys, std::vector<WORD>{VK_DOWN});
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
    ASSERT_EQ(host.changes.size(), 2u);

    host.codes.clear();
    host.clicks.clear();
    QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, ToViewport(Cell(4, 0)));
    ui::testing::ProcessEvents();
    std::vector<UINT> activation;
    for (const NMITEMACTIVATE& c : host.clicks)
        activation.push_back(c.hdr.code);
    ASSERT_GE(activation.size(), 2u);
    EXPECT_EQ(activation[activation.size() - 2], NM_DBLCLK);
    EXPECT_EQ(activation.back(), LVN_ITEMACTIVATE);
    EXPECT_EQ(host.clicks.back().iItem, 4);
}

TEST_F(ListCtrlTest, CellRectanglesAndHitTestsAgreeInClientCoordinates)
{
    CRect row;
    ASSERT_TRUE(list.GetItemRect(2, &row, LVIR_BOUNDS));
    CRect first;
    CRect second;
    ASSERT_TRUE(list.GetSubItemRect(2, 0, LVIR_BOUNDS, first));
    ASSERT_TRUE(list.GetSubItemRect(2, 1, LVIR_BOUNDS, second));
    // Column 0's bounds are the whole row; the second column starts where
    // the first column ends.
    EXPECT_EQ(first, row);
    EXPECT_EQ(row.Width(), 115 + 90);
    EXPECT_EQ(second.left - row.left, 115);
    EXPECT_EQ(second.Width(), 90);
    EXPECT_GT(row.top, 0);  // below the header
    EXPECT_FALSE(list.GetSubItemRect(2, 2, LVIR_BOUNDS, second));

    LVHITTESTINFO hit;
    hit.pt = Cell(2, 1);
    EXPECT_EQ(list.SubItemHitTest(&hit), 2);
    EXPECT_EQ(hit.iSubItem, 1);
    EXPECT_EQ(hit.flags, LVHT_ONITEMLABEL);
    // Beyond the first column a plain hit test finds the row only with
    // full-row selection.
    UINT flags = 0;
    EXPECT_EQ(list.HitTest(Cell(2, 1), &flags), -1);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    EXPECT_EQ(list.GetExtendedStyle(), LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    EXPECT_EQ(list.HitTest(Cell(2, 1), &flags), 2);
    EXPECT_TRUE(flags & LVHT_ONITEM);
    EXPECT_EQ(list.HitTest(CPoint(10, 190), &flags), -1);
    EXPECT_EQ(flags, LVHT_NOWHERE);

    for (int i = 5; i < 60; ++i)
        list.InsertItem(i, u"more");
    EXPECT_TRUE(list.EnsureVisible(59, FALSE));
    CRect last;
    ASSERT_TRUE(list.GetItemRect(59, &last, LVIR_BOUNDS));
    CRect client;
    list.GetClientRect(&client);
    EXPECT_LE(last.bottom, client.bottom);
    EXPECT_GT(list.GetTopIndex(), 0);
    EXPECT_GT(list.GetCountPerPage(), 0);
}

TEST_F(ListCtrlTest, UserScrollingReachesTheObjectBeforeTheControlScrolls)
{
    struct ScrollWatch : CListCtrl {
        std::vector<int> positionsSeen;
        QScrollBar* bar = nullptr;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            if (message == WM_VSCROLL)
                positionsSeen.push_back(bar->value());
            return CListCtrl::WindowProc(message, wParam, lParam);
        }
    } watch;
    for (int i = 5; i < 60; ++i)
        list.InsertItem(i, u"more");
    ui::testing::ProcessEvents();
    watch.bar = static_cast<QAbstractScrollArea*>(widget)->verticalScrollBar();
    watch.AttachWidget(widget, false);
    list.EnsureVisible(30, FALSE);
    EXPECT_TRUE(watch.positionsSeen.empty());
    int before = watch.bar->value();
    watch.bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(watch.positionsSeen, std::vector<int>{before});
    EXPECT_NE(watch.bar->value(), before);
    list.AttachWidget(widget, false);
}

TEST_F(ListCtrlTest, ItemsShowTheirImageOfTheSmallImageList)
{
    CBitmap strip;
    ASSERT_TRUE(strip.CreateCompatibleBitmap(nullptr, 32, 16));
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24, 2, 0));
    ASSERT_EQ(images.Add(&strip, CLR_NONE), 0);
    EXPECT_EQ(list.SetImageList(&images, LVSIL_SMALL), nullptr);
    EXPECT_EQ(list.GetImageList(LVSIL_SMALL), &images);
    EXPECT_EQ(list.InsertItem(0, u"pictured", 1), 0);
    LVITEM item;
    item.mask = LVIF_IMAGE | LVIF_PARAM;
    item.iItem = 0;
    ASSERT_TRUE(list.GetItem(&item));
    EXPECT_EQ(item.iImage, 1);
    auto* tree = qobject_cast<QTreeWidget*>(widget);
    EXPECT_TRUE(tree->topLevelItem(0)->data(0, Qt::DecorationRole).isValid());
    images.DeleteImageList();
    // A list gone from under the control shows no image, and no crash.
    EXPECT_FALSE(tree->topLevelItem(0)->data(0, Qt::DecorationRole).isValid());
    list.SetImageList(nullptr, LVSIL_SMALL);
}

TEST_F(ListCtrlTest, CreateMakesAChildControlOfItsOwn)
{
    CListCtrl own;
    ASSERT_TRUE(own.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SORTASCENDING, CRect(0, 0, 100, 80), &host, 7));
    EXPECT_EQ(own.GetDlgCtrlID(), 7);
    own.InsertColumn(0, u"Name");
    own.InsertItem(0, u"pear");
    own.InsertItem(0, u"apple");
    own.InsertItem(0, u"Quince");
    EXPECT_EQ(own.GetItemText(0, 0), u"apple");
    EXPECT_EQ(own.GetItemText(2, 0), u"Quince");
    // The style is the window's: another object over it sees it.
    CListCtrl other;
    other.AttachWidget(own.GetWidget(), false, false);
    EXPECT_EQ(other.GetItemCount(), 3);
    EXPECT_TRUE(other.GetStyle() & LVS_SORTASCENDING);
    own.ModifyStyle(LVS_SORTASCENDING, 0);
    own.InsertItem(0, u"zebra");
    EXPECT_EQ(own.GetItemText(0, 0), u"zebra");
    EXPECT_EQ(other.GetItemCount(), 4);
    EXPECT_FALSE(other.GetStyle() & LVS_SORTASCENDING);
}

}  // namespace

namespace {

TEST_F(ListCtrlTest, AnEditMadeOnTheListLiesOnItsCellAndNotifiesTheListAsTheNotificationItIs)
{
    EditingList grid;
    grid.AttachWidget(widget, false);
    ui::testing::ActivateWindow(&host);
    CRect cell;
    ASSERT_TRUE(grid.GetSubItemRect(2, 1, LVIR_BOUNDS, cell));
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, cell, &grid, kEditId));
    EXPECT_FALSE(edit.Create(WS_CHILD, cell, &grid, kEditId));
    CEdit orphan;
    EXPECT_FALSE(orphan.Create(WS_CHILD, cell, nullptr, kEditId));

    // In the viewport, clipped below the header, yet placed in the list's
    // client coordinates: exactly on the cell, also after a move.
    QWidget* e = edit.GetWidget();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->parentWidget(), Viewport());
    EXPECT_EQ(edit.GetParent(), &grid);
    EXPECT_EQ(edit.GetDlgCtrlID(), static_cast<int>(kEditId));
    EXPECT_TRUE(edit.IsWindowVisible());
    auto placed = [&] {
        const QRect g = e->geometry().translated(Viewport()->pos());
        return CRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    };
    EXPECT_EQ(placed(), cell);
    ASSERT_TRUE(grid.GetSubItemRect(4, 1, LVIR_BOUNDS, cell));
    edit.MoveWindow(&cell);
    EXPECT_EQ(placed(), cell);
    CRect screen;
    edit.GetWindowRect(&screen);
    CRect expected = cell;
    grid.ClientToScreen(&expected);
    EXPECT_EQ(screen, expected);

    // The edit's text and its loss of the focus reach the list's entries as
    // notifications; the command with the edit's number never runs.
    edit.SetWindowText(u"0.75");
    edit.SetFocus();
    ui::testing::ProcessEvents();
    ASSERT_TRUE(e->hasFocus());
    grid.SetFocus();
    ui::testing::ProcessEvents();
    EXPECT_EQ(grid.killFocus, 1);
    EXPECT_EQ(grid.commands, 0);
    // The control's own command (BN_CLICKED is code 0) still is one.
    grid.SendMessage(WM_COMMAND, MAKEWPARAM(kEditId, BN_CLICKED), reinterpret_cast<LPARAM>(edit.GetSafeHwnd()));
    EXPECT_EQ(grid.commands, 1);
    EXPECT_TRUE(host.codes.empty());
    list.AttachWidget(widget, false);
}

TEST_F(ListCtrlTest, AnEditHearsItsKeysBeforeItsOwnHandlingAndKeepsWhatItTakesFromTheList)
{
    ui::testing::ActivateWindow(&host);
    list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    CRect cell;
    ASSERT_TRUE(list.GetSubItemRect(1, 0, LVIR_BOUNDS, cell));
    KeyedEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, cell, &list, kEditId));
    edit.SetFocus();
    ui::testing::ProcessEvents();
    QWidget* e = edit.GetWidget();

    struct Case {
        const char* name;
        std::function<void()> press;
        WPARAM keptKeyDown;
        WPARAM keptChar;
        std::u16string text;
        std::vector<UINT> messages;
    };
    const std::vector<Case> cases = {
        {"typed characters", [&] { ui::testing::TypeText(e, u"ab"); }, 0, 0, u"ab",
         {WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR}},
        {"a kept character", [&] { ui::testing::TypeText(e, u"axb"); }, 0, u'x', u"ab",
         {WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR}},
        {"a kept key-down has no character", [&] { ui::testing::TypeText(e, u"axb"); }, 'X', 0, u"ab",
         {WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_KEYDOWN, WM_CHAR}},
        {"a key without a character", [&] { QTest::keyClick(e, Qt::Key_Home); ui::testing::TypeText(e, u"z"); },
         0, 0, u"z", {WM_KEYDOWN, WM_KEYDOWN, WM_CHAR}},
        {"a kept Backspace", [&] { ui::testing::TypeText(e, u"ab"); QTest::keyClick(e, Qt::Key_Backspace); },
         VK_BACK, 0, u"ab", {WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYDOWN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit.SetWindowText(u"");
        edit.heard.clear();
        edit.keptKeyDown = c.keptKeyDown;
        edit.keptChar = c.keptChar;
        c.press();
        ui::testing::ProcessEvents();
        EXPECT_EQ(edit.GetWindowText(), c.text);
        std::vector<UINT> messages;
        for (const KeyedEdit::Heard& h : edit.heard)
            messages.push_back(h.message);
        EXPECT_EQ(messages, c.messages);
    }
    // The object hears a key before the edit acts on it.
    edit.SetWindowText(u"");
    edit.heard.clear();
    edit.keptKeyDown = edit.keptChar = 0;
    ui::testing::TypeText(e, u"q");
    ASSERT_EQ(edit.heard.size(), 2u);
    EXPECT_EQ(edit.heard[0].key, static_cast<WPARAM>('Q'));
    EXPECT_EQ(edit.heard[1].key, static_cast<WPARAM>(u'q'));
    EXPECT_EQ(edit.heard[1].textBefore, u"");

    // Up and Down, which the edit kept or left alone, move nothing in the
    // list around it.
    for (WPARAM kept : {static_cast<WPARAM>(VK_DOWN), static_cast<WPARAM>(0)}) {
        edit.keptKeyDown = kept;
        QTest::keyClick(e, Qt::Key_Down);
        QTest::keyClick(e, Qt::Key_Up);
        ui::testing::ProcessEvents();
        EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
        EXPECT_TRUE(e->hasFocus());
    }
    EXPECT_TRUE(host.keys.empty());
    EXPECT_TRUE(host.codes.empty());
}

TEST_F(ListCtrlTest, WindowsTellTheirFontAndTakeAGivenOne)
{
    QFont shown = parent->font();
    shown.setPixelSize(17);
    shown.setBold(true);
    shown.setItalic(true);
    parent->setFont(shown);
    // The list shows its parent's font and describes it.
    LOGFONTW lf;
    CFont* font = list.GetFont();
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GetLogFont(&lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -17);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);

    // An edit given the list's font shows it, however its parent's changes.
    CRect cell;
    ASSERT_TRUE(list.GetSubItemRect(0, 0, LVIR_BOUNDS, cell));
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, cell, &list, kEditId));
    edit.SetFont(list.GetFont());
    shown.setPixelSize(9);
    parent->setFont(shown);
    EXPECT_EQ(QFontInfo(edit.GetWidget()->font()).pixelSize(), 17);
    EXPECT_TRUE(edit.GetWidget()->font().bold());
    EXPECT_EQ(QFontInfo(widget->font()).pixelSize(), 9);
    ASSERT_EQ(list.GetFont()->GetLogFont(&lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -9);

    // A font of the program's own is the one the window tells; once it is
    // deleted the window describes what it shows, and none returns the
    // window to its parent's font.
    {
        CFont own;
        ASSERT_TRUE(own.CreatePointFont(160, u"Sans"));
        edit.SetFont(&own);
        EXPECT_EQ(edit.GetFont()->GetSafeHandle(), own.GetSafeHandle());
        EXPECT_EQ(QFontInfo(edit.GetWidget()->font()).pixelSize(), 21);
    }
    font = edit.GetFont();
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(font->GetLogFont(&lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -21);
    edit.SetFont(nullptr);
    EXPECT_EQ(QFontInfo(edit.GetWidget()->font()).pixelSize(), 9);
}

}  // namespace
