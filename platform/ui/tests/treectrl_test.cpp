// The tree control as a dialog template makes it: items inserted in every
// form the editor uses, navigation, images, hit tests, handles that stay
// safe after deletion, and the notifications of the user's clicks and keys
// (the program's own selection and expansion notify nobody), and the first
// item selected by a tree that gets the focus without a selection.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCursor>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/control_classes.h"
#include "platform/ui/menu.h"
#include "platform/ui/testing.h"
#include "platform/ui/treectrl.h"
#include "platform/ui/vkeys.h"

namespace {

class Host : public CWnd {
public:
    std::vector<UINT> codes;
    std::vector<NMTREEVIEW> selections;
    LRESULT answerSelChanging = 0;
    LRESULT answerRightClick = 0;
    // GetMessagePos while the last TVN_SELCHANGED and NM_RCLICK were handled.
    DWORD selChangedPos = 0;
    DWORD rightClickPos = 0;

protected:
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override
    {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        *result = 0;
        if (header->code == NM_SETFOCUS || header->code == NM_KILLFOCUS)
            return TRUE;
        codes.push_back(header->code);
        if (header->code == TVN_SELCHANGING || header->code == TVN_SELCHANGED)
            selections.push_back(*reinterpret_cast<NMTREEVIEW*>(lParam));
        if (header->code == TVN_SELCHANGING)
            *result = answerSelChanging;
        if (header->code == TVN_SELCHANGED)
            selChangedPos = GetMessagePos();
        if (header->code == NM_RCLICK) {
            rightClickPos = GetMessagePos();
            *result = answerRightClick;
        }
        return TRUE;
    }
};

// The tree's object: records the context-menu requests it gets.
class Tree : public CTreeCtrl {
public:
    int contextMenus = 0;
    DWORD contextMenuPos = 0;  // GetMessagePos in the last one

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CONTEXTMENU) {
            ++contextMenus;
            contextMenuPos = GetMessagePos();
        }
        return CTreeCtrl::WindowProc(message, wParam, lParam);
    }
};

class TreeCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::EnsureApplication();
        parent = std::make_unique<QWidget>();
        parent->resize(240, 200);
        host.AttachWidget(parent.get(), false);
        ui::ControlFactory make = ui::FindControlClass(u"SysTreeView32");
        ASSERT_NE(make, nullptr);
        widget = make(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0,
                      parent.get());
        widget->setGeometry(0, 0, 240, 200);
        tree.AttachWidget(widget, false);
        tree.SetDlgCtrlID(1);

        TVINSERTSTRUCT insert;
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        insert.item.pszText = const_cast<LPWSTR>(u"Product");
        insert.item.iImage = 0;
        insert.item.iSelectedImage = 1;
        insert.item.lParam = 149;
        product = tree.InsertItem(&insert);
        dataItem = tree.InsertItem(u"DataItem", 1, 1, product);
        userItem = tree.InsertItem(u"UserDataItem", product);
        leo = tree.InsertItem(u"LightEmittingObj", dataItem);
        tree.Expand(product, TVE_EXPAND);
        parent->show();
        ui::testing::ProcessEvents();
        // The tree took the focus as its window showed and selected its
        // first item: each test starts without a selection and without
        // notifications.
        tree.SelectItem(nullptr);
        host.codes.clear();
        host.selections.clear();
    }

    void TearDown() override { ui::testing::ProcessEvents(); }

    QWidget* Viewport() const { return static_cast<QAbstractScrollArea*>(widget)->viewport(); }

    CPoint Label(HTREEITEM item)
    {
        CRect r;
        EXPECT_TRUE(tree.GetItemRect(item, &r, TRUE));
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    void Click(CPoint client, Qt::MouseButton button = Qt::LeftButton)
    {
        QPoint p = QPoint(client.x, client.y) - Viewport()->geometry().topLeft();
        QTest::mouseClick(Viewport(), button, Qt::NoModifier, p);
        ui::testing::ProcessEvents();
    }

    std::unique_ptr<QWidget> parent;
    Host host;
    QWidget* widget = nullptr;
    Tree tree;
    HTREEITEM product = nullptr;
    HTREEITEM dataItem = nullptr;
    HTREEITEM userItem = nullptr;
    HTREEITEM leo = nullptr;
};

TEST_F(TreeCtrlTest, ItemsGoWhereTheInsertFormsSayAndAreWalkedInOrder)
{
    char16_t name[32] = {};
    GetClassNameW(tree.GetSafeHwnd(), name, 32);
    EXPECT_EQ(std::u16string(name), u"SysTreeView32");
    EXPECT_EQ(tree.GetRootItem(), product);
    EXPECT_EQ(tree.GetChildItem(product), dataItem);
    EXPECT_EQ(tree.GetNextSiblingItem(dataItem), userItem);
    EXPECT_EQ(tree.GetPrevSiblingItem(userItem), dataItem);
    EXPECT_EQ(tree.GetParentItem(leo), dataItem);
    EXPECT_EQ(tree.GetParentItem(product), nullptr);
    EXPECT_EQ(tree.GetNextItem(product, TVGN_CHILD), dataItem);
    EXPECT_EQ(tree.GetItemData(product), 149u);
    EXPECT_EQ(tree.GetCount(), 4u);

    // After a given sibling, first, and sorted.
    HTREEITEM second = tree.InsertItem(u"DataItem 2", product, dataItem);
    EXPECT_EQ(tree.GetNextSiblingItem(dataItem), second);
    HTREEITEM first = tree.InsertItem(u"Zero", product, TVI_FIRST);
    EXPECT_EQ(tree.GetChildItem(product), first);
    HTREEITEM sorted = tree.InsertItem(u"B", TVI_ROOT, TVI_SORT);
    HTREEITEM sortedFirst = tree.InsertItem(u"a", TVI_ROOT, TVI_SORT);
    EXPECT_EQ(tree.GetRootItem(), sortedFirst);
    EXPECT_EQ(tree.GetNextSiblingItem(sortedFirst), sorted);

    int image = -1;
    int selected = -1;
    ASSERT_TRUE(tree.GetItemImage(dataItem, image, selected));
    EXPECT_EQ(image, 1);
    EXPECT_TRUE(tree.SetItemImage(dataItem, 14, 14));
    TVITEM item;
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_TEXT;
    item.hItem = dataItem;
    char16_t text[5];
    item.pszText = text;
    item.cchTextMax = 5;
    ASSERT_TRUE(tree.GetItem(&item));
    EXPECT_EQ(item.iImage, 14);
    EXPECT_EQ(item.cChildren, 1);
    EXPECT_EQ(std::u16string(text), u"Data");
    EXPECT_TRUE(tree.ItemHasChildren(dataItem));
    EXPECT_FALSE(tree.ItemHasChildren(leo));
}

TEST_F(TreeCtrlTest, DeletedHandlesAreRefusedNotFollowed)
{
    EXPECT_TRUE(tree.DeleteItem(dataItem));
    EXPECT_EQ(tree.GetCount(), 2u);
    // The child went with its parent; neither handle is a tree item now.
    EXPECT_FALSE(tree.SetItemText(leo, u"gone"));
    EXPECT_EQ(tree.GetItemText(dataItem), u"");
    EXPECT_EQ(tree.GetParentItem(leo), nullptr);
    EXPECT_FALSE(tree.SelectItem(leo));
    EXPECT_FALSE(tree.DeleteItem(leo));
    EXPECT_EQ(tree.InsertItem(u"orphan", dataItem), nullptr);
    EXPECT_EQ(tree.GetChildItem(product), userItem);
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(tree.GetRootItem(), nullptr);
    EXPECT_FALSE(tree.ItemHasChildren(product));
}

// The children of an item, walked forwards and backwards.
std::vector<HTREEITEM> ChildrenForwards(CTreeCtrl& tree, HTREEITEM parent)
{
    std::vector<HTREEITEM> items;
    for (HTREEITEM i = tree.GetChildItem(parent); i; i = tree.GetNextSiblingItem(i)) items.push_back(i);
    return items;
}

std::vector<HTREEITEM> ChildrenBackwards(CTreeCtrl& tree, HTREEITEM parent)
{
    std::vector<HTREEITEM> items = ChildrenForwards(tree, parent);
    std::vector<HTREEITEM> back;
    for (HTREEITEM i = items.empty() ? nullptr : items.back(); i; i = tree.GetPrevSiblingItem(i)) back.push_back(i);
    std::reverse(back.begin(), back.end());
    return back;
}

TEST_F(TreeCtrlTest, SiblingWalksStayInOrderWhileItemsComeAndGoAnywhereInALongList)
{
    std::vector<HTREEITEM> expected{dataItem, userItem};
    for (int i = 0; i < 40; ++i) expected.push_back(tree.InsertItem(u"item", product, expected.back()));
    ASSERT_EQ(ChildrenForwards(tree, product), expected);
    // Walks in between insertions at the front, in the middle and after the
    // last one, and deletions there.
    const struct {
        int at;      // insert after expected[at]; -1: first
        int remove;  // the index deleted after the insertion; -1: none
    } steps[] = {{-1, -1}, {20, -1}, {41, -1}, {5, 30}, {-1, 0}, {10, 12}, {43, 44}};
    for (const auto& step : steps) {
        HTREEITEM added = tree.InsertItem(u"new", product, step.at < 0 ? TVI_FIRST : expected[step.at]);
        ASSERT_NE(added, nullptr);
        expected.insert(expected.begin() + (step.at + 1), added);
        EXPECT_EQ(ChildrenForwards(tree, product), expected) << "after inserting after " << step.at;
        if (step.remove >= 0) {
            ASSERT_TRUE(tree.DeleteItem(expected[step.remove]));
            expected.erase(expected.begin() + step.remove);
        }
        EXPECT_EQ(ChildrenForwards(tree, product), expected) << "after removing " << step.remove;
        EXPECT_EQ(ChildrenBackwards(tree, product), expected);
    }
    // An item given as the place of an insert under another parent is no
    // place there: the new item goes last.
    HTREEITEM underLeo = tree.InsertItem(u"under", dataItem, expected[3]);
    EXPECT_EQ(ChildrenForwards(tree, dataItem), (std::vector<HTREEITEM>{leo, underLeo}));
}

TEST_F(TreeCtrlTest, ABranchOpensEveryItemWithChildrenBelowItAndNothingElse)
{
    HTREEITEM lamp = tree.InsertItem(u"LampData", leo);
    HTREEITEM second = tree.InsertItem(u"LightEmittingObj 2", dataItem);
    HTREEITEM secondLamp = tree.InsertItem(u"LampData 2", second);
    HTREEITEM userChild = tree.InsertItem(u"User child", userItem);
    tree.Expand(product, TVE_COLLAPSE);
    auto expanded = [this](HTREEITEM item) { return tree.GetItemState(item, TVIS_EXPANDED) != 0; };

    ASSERT_TRUE(tree.ExpandBranch(dataItem));
    for (HTREEITEM item : {dataItem, leo, second}) EXPECT_TRUE(expanded(item)) << tree.GetItemText(item).size();
    // Leaves stay as they are; the parent and the sibling branch too.
    for (HTREEITEM item : {lamp, secondLamp, product, userItem, userChild}) EXPECT_FALSE(expanded(item));
    // Opened below a closed item, the rows show once the item opens.
    ASSERT_TRUE(tree.Expand(product, TVE_EXPAND));
    ui::testing::ProcessEvents();
    CRect rect;
    EXPECT_TRUE(tree.GetItemRect(secondLamp, &rect, TRUE));
    EXPECT_EQ(tree.HitTest(CPoint(rect.left + 2, (rect.top + rect.bottom) / 2)), secondLamp);
    // Under an open item as well; the program's expansions notify nobody.
    ASSERT_TRUE(tree.ExpandBranch(userItem));
    EXPECT_TRUE(expanded(userItem));
    EXPECT_TRUE(host.codes.empty());
    ASSERT_TRUE(tree.DeleteItem(second));
    EXPECT_FALSE(tree.ExpandBranch(second));
}

// Counts the paints of one widget, and the width it had at each.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* watched) { watched->installEventFilter(this); }
    std::vector<int> widths;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) widths.push_back(static_cast<QWidget*>(watched)->width());
        return false;
    }
};

TEST_F(TreeCtrlTest, ABranchThatOverflowsTheViewIsPaintedOnceAtItsFinalWidth)
{
    for (int i = 0; i < 40; ++i) tree.InsertItem(u"PhotometricObj", leo);
    ui::testing::ProcessEvents();
    auto* scrollArea = static_cast<QAbstractScrollArea*>(widget);
    ASSERT_FALSE(scrollArea->verticalScrollBar()->isVisible());
    const int wide = Viewport()->width();

    PaintWatch watch(Viewport());
    ASSERT_TRUE(tree.ExpandBranch(dataItem));
    ui::testing::ProcessEvents();
    // The scroll bar came with the rows: one paint, the narrower one.
    EXPECT_TRUE(scrollArea->verticalScrollBar()->isVisible());
    ASSERT_EQ(watch.widths.size(), 1u);
    EXPECT_LT(watch.widths[0], wide);
    EXPECT_EQ(watch.widths[0], Viewport()->width());

    // The column keeps filling the view as the view changes its width: a
    // row's label reaches as far as the view, and is hit there.
    for (int width : {320, 180}) {
        widget->resize(width, 200);
        ui::testing::ProcessEvents();
        EXPECT_EQ(static_cast<QTreeView*>(widget)->columnWidth(0), Viewport()->width()) << width;
        CRect row;
        ASSERT_TRUE(tree.GetItemRect(leo, &row, FALSE));
        EXPECT_EQ(row.right - row.left, Viewport()->width()) << width;
    }
}

TEST_F(TreeCtrlTest, AnItemsImageFollowsAChangeOfItsImageList)
{
    // Black images, black transparent: each shows the list's background.
    CBitmap strip;
    ASSERT_TRUE(strip.CreateCompatibleBitmap(nullptr, 32, 16));
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0));
    ASSERT_EQ(images.Add(&strip, RGB(0, 0, 0)), 0);
    images.SetBkColor(RGB(255, 0, 0));
    tree.SetImageList(&images, TVSIL_NORMAL);
    auto* widgetTree = static_cast<QTreeWidget*>(widget);
    QTreeWidgetItem* top = widgetTree->topLevelItem(0);
    ASSERT_NE(top, nullptr);
    auto centre = [top] {
        const QPixmap pixmap = top->data(0, Qt::DecorationRole).value<QPixmap>();
        return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(8, 8);
    };
    EXPECT_EQ(centre(), QColor(255, 0, 0));
    EXPECT_EQ(centre(), QColor(255, 0, 0));
    images.SetBkColor(RGB(0, 0, 255));
    EXPECT_EQ(centre(), QColor(0, 0, 255));
    // Another list of the same images, and no list at all.
    CImageList green;
    ASSERT_TRUE(green.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0));
    ASSERT_EQ(green.Add(&strip, RGB(0, 0, 0)), 0);
    green.SetBkColor(RGB(0, 255, 0));
    tree.SetImageList(&green, TVSIL_NORMAL);
    EXPECT_EQ(centre(), QColor(0, 255, 0));
    // An index the list lacks shows no image.
    ASSERT_TRUE(tree.SetItemImage(product, 7, 7));
    EXPECT_FALSE(centre().isValid());
    tree.SetImageList(nullptr, TVSIL_NORMAL);
    ASSERT_TRUE(tree.SetItemImage(product, 0, 0));
    EXPECT_FALSE(centre().isValid());
}

TEST_F(TreeCtrlTest, TheProgramsSelectionShowsTheItemAndNotifiesNobody)
{
    tree.Expand(product, TVE_COLLAPSE);
    EXPECT_TRUE(tree.SelectItem(leo));
    EXPECT_EQ(tree.GetSelectedItem(), leo);
    EXPECT_TRUE(tree.GetItemState(product, TVIS_EXPANDED));
    EXPECT_TRUE(tree.GetItemState(dataItem, TVIS_EXPANDED));
    EXPECT_EQ(tree.GetItemState(leo, TVIS_SELECTED), TVIS_SELECTED);
    EXPECT_TRUE(tree.SelectItem(nullptr));
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    tree.Expand(dataItem, TVE_TOGGLE);
    EXPECT_TRUE(host.codes.empty());
}

// As the Windows tree does, a tree that gets the focus with nothing selected
// selects its first item, and asks and tells the parent as for the user.
TEST_F(TreeCtrlTest, TheFocusSelectsTheFirstItemWhenNoneIsSelected)
{
    ui::testing::ActivateWindow(&host);
    auto focus = [&] {
        widget->clearFocus();
        ui::testing::ProcessEvents();
        host.selections.clear();
        widget->setFocus(Qt::OtherFocusReason);
        ui::testing::ProcessEvents();
        ASSERT_TRUE(widget->hasFocus());
    };
    // Refused by the parent: nothing is selected.
    host.answerSelChanging = 1;
    focus();
    ASSERT_EQ(host.selections.size(), 1u);
    EXPECT_EQ(host.selections[0].hdr.code, TVN_SELCHANGING);
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);

    host.answerSelChanging = 0;
    focus();
    ASSERT_EQ(host.selections.size(), 2u);
    EXPECT_EQ(host.selections[1].hdr.code, TVN_SELCHANGED);
    EXPECT_EQ(host.selections[1].action, TVC_UNKNOWN);
    EXPECT_EQ(host.selections[1].itemOld.hItem, nullptr);
    EXPECT_EQ(host.selections[1].itemNew.hItem, product);
    EXPECT_EQ(tree.GetSelectedItem(), product);

    // A selection stays as it is.
    tree.SelectItem(leo);
    focus();
    EXPECT_TRUE(host.selections.empty());
    EXPECT_EQ(tree.GetSelectedItem(), leo);
}

TEST_F(TreeCtrlTest, AUserClickAsksThenTellsTheParentAndMayBeRefused)
{
    tree.SelectItem(product);
    Click(Label(userItem));
    ASSERT_EQ(host.selections.size(), 2u);
    EXPECT_EQ(host.selections[0].hdr.code, TVN_SELCHANGING);
    EXPECT_EQ(host.selections[1].hdr.code, TVN_SELCHANGED);
    EXPECT_EQ(host.selections[1].action, TVC_BYMOUSE);
    EXPECT_EQ(host.selections[1].itemOld.hItem, product);
    EXPECT_EQ(host.selections[1].itemOld.lParam, 149);
    EXPECT_EQ(host.selections[1].itemNew.hItem, userItem);
    EXPECT_EQ(tree.GetSelectedItem(), userItem);
    EXPECT_EQ(host.codes.back(), NM_CLICK);

    // TVN_SELCHANGING answered non-zero keeps the selection.
    host.selections.clear();
    host.answerSelChanging = 1;
    Click(Label(dataItem));
    ASSERT_EQ(host.selections.size(), 1u);
    EXPECT_EQ(tree.GetSelectedItem(), userItem);
}

TEST_F(TreeCtrlTest, ARightClickKeepsTheSelectionAndAsksForTheContextMenuUnlessAnswered)
{
    tree.SelectItem(dataItem);
    Click(Label(userItem), Qt::RightButton);
    EXPECT_EQ(tree.GetSelectedItem(), dataItem);
    EXPECT_EQ(host.codes, std::vector<UINT>{NM_RCLICK});
    EXPECT_EQ(tree.contextMenus, 1);

    host.answerRightClick = 1;
    Click(Label(userItem), Qt::RightButton);
    EXPECT_EQ(tree.contextMenus, 1);
}

// A position as GetMessagePos packs it.
DWORD Packed(QPoint p)
{
    return MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(p.x())), static_cast<WORD>(static_cast<std::int16_t>(p.y())));
}

TEST_F(TreeCtrlTest, AClickedItemNotifiesAsForAUserAndTheMessagesKnowWhere)
{
    // Away from the screen's corner, so that the point is not the cursor's.
    parent->move(300, 200);
    ui::testing::ProcessEvents();
    tree.SelectItem(product);
    ASSERT_TRUE(ui::testing::ClickTreeItem(&tree, userItem));
    EXPECT_EQ(tree.GetSelectedItem(), userItem);
    ASSERT_EQ(host.selections.size(), 2u);
    EXPECT_EQ(host.selections[1].hdr.code, TVN_SELCHANGED);
    EXPECT_EQ(host.selections[1].action, TVC_BYMOUSE);
    EXPECT_TRUE(widget->hasFocus());
    const QPoint clicked = Viewport()->mapToGlobal(QPoint(Label(userItem).x, Label(userItem).y) -
                                                   Viewport()->geometry().topLeft());
    ASSERT_NE(QCursor::pos(), clicked);
    EXPECT_EQ(host.selChangedPos, Packed(clicked));

    // The right button: NM_RCLICK, then the context menu at the same point.
    host.codes.clear();
    ASSERT_TRUE(ui::testing::ClickTreeItem(&tree, dataItem, true));
    EXPECT_EQ(host.codes, std::vector<UINT>{NM_RCLICK});
    EXPECT_EQ(tree.GetSelectedItem(), userItem);
    EXPECT_EQ(tree.contextMenus, 1);
    const QPoint right = Viewport()->mapToGlobal(QPoint(Label(dataItem).x, Label(dataItem).y) -
                                                 Viewport()->geometry().topLeft());
    EXPECT_EQ(host.rightClickPos, Packed(right));
    EXPECT_EQ(tree.contextMenuPos, Packed(right));

    // An item under a collapsed parent, a deleted one, a hidden tree.
    tree.Expand(dataItem, TVE_COLLAPSE);
    host.codes.clear();
    EXPECT_FALSE(ui::testing::ClickTreeItem(&tree, leo));
    EXPECT_FALSE(ui::testing::ClickTreeItem(nullptr, leo));
    HTREEITEM gone = tree.InsertItem(u"gone", product);
    tree.DeleteItem(gone);
    EXPECT_FALSE(ui::testing::ClickTreeItem(&tree, gone));
    widget->hide();
    EXPECT_FALSE(ui::testing::ClickTreeItem(&tree, dataItem));
    EXPECT_TRUE(host.codes.empty());
}

TEST_F(TreeCtrlTest, ExpandingByTheUserOpensAndClosesTheItemAndSaysSo)
{
    auto count = [this](UINT code) { return std::count(host.codes.begin(), host.codes.end(), code); };
    ASSERT_FALSE(tree.GetItemState(dataItem, TVIS_EXPANDED));
    tree.SelectItem(userItem);
    ASSERT_TRUE(ui::testing::ExpandTreeItem(&tree, dataItem));
    EXPECT_TRUE(tree.GetItemState(dataItem, TVIS_EXPANDED));
    EXPECT_EQ(count(TVN_ITEMEXPANDED), 1);
    // The button leaves the selection where it was.
    EXPECT_EQ(tree.GetSelectedItem(), userItem);
    EXPECT_EQ(count(TVN_SELCHANGED), 0);
    EXPECT_TRUE(ui::testing::ExpandTreeItem(&tree, dataItem));  // open already: nothing to do
    EXPECT_EQ(count(TVN_ITEMEXPANDED), 1);
    ASSERT_TRUE(ui::testing::ExpandTreeItem(&tree, dataItem, false));
    EXPECT_FALSE(tree.GetItemState(dataItem, TVIS_EXPANDED));
    EXPECT_EQ(count(TVN_ITEMEXPANDED), 2);
    EXPECT_FALSE(ui::testing::ExpandTreeItem(&tree, leo));       // under a closed parent
    EXPECT_FALSE(ui::testing::ExpandTreeItem(&tree, userItem));  // no children

    // A root item without a button: selected, then closed by the key.
    static_cast<QTreeView*>(widget)->setRootIsDecorated(false);
    ui::testing::ProcessEvents();
    host.codes.clear();
    ASSERT_TRUE(ui::testing::ExpandTreeItem(&tree, product, false));
    EXPECT_FALSE(tree.GetItemState(product, TVIS_EXPANDED));
    EXPECT_EQ(tree.GetSelectedItem(), product);
    EXPECT_EQ(count(TVN_SELCHANGED), 1);
    EXPECT_EQ(count(TVN_ITEMEXPANDED), 1);
    ASSERT_TRUE(ui::testing::ExpandTreeItem(&tree, product));
    EXPECT_TRUE(tree.GetItemState(product, TVIS_EXPANDED));
    EXPECT_EQ(count(TVN_ITEMEXPANDED), 2);
}

TEST_F(TreeCtrlTest, KeysNotifyFirstThenMoveTheSelectionByKeyboard)
{
    tree.SelectItem(product);
    widget->setFocus();
    host.codes.clear();
    QTest::keyClick(widget, Qt::Key_Down);
    ui::testing::ProcessEvents();
    ASSERT_FALSE(host.codes.empty());
    EXPECT_EQ(host.codes.front(), TVN_KEYDOWN);
    EXPECT_EQ(tree.GetSelectedItem(), dataItem);
    ASSERT_FALSE(host.selections.empty());
    EXPECT_EQ(host.selections.back().action, TVC_BYKEYBOARD);

    // The user's expansion is reported; the program's is not.
    host.codes.clear();
    QTest::keyClick(widget, Qt::Key_Right);
    ui::testing::ProcessEvents();
    EXPECT_TRUE(tree.GetItemState(dataItem, TVIS_EXPANDED));
    EXPECT_NE(std::find(host.codes.begin(), host.codes.end(), TVN_ITEMEXPANDED), host.codes.end());
}

TEST_F(TreeCtrlTest, HitTestsNameThePartOfTheItemUnderThePoint)
{
    CBitmap strip;
    ASSERT_TRUE(strip.CreateCompatibleBitmap(nullptr, 32, 16));
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 0));
    images.Add(&strip, RGB(255, 0, 255));
    EXPECT_EQ(tree.SetImageList(&images, TVSIL_NORMAL), nullptr);
    ui::testing::ProcessEvents();

    CRect label;
    ASSERT_TRUE(tree.GetItemRect(dataItem, &label, TRUE));
    CRect line;
    ASSERT_TRUE(tree.GetItemRect(dataItem, &line, FALSE));
    EXPECT_EQ(line.top, label.top);
    EXPECT_GE(line.Width(), label.right);
    UINT flags = 0;
    EXPECT_EQ(tree.HitTest(Label(dataItem), &flags), dataItem);
    EXPECT_EQ(flags, TVHT_ONITEMLABEL);
    EXPECT_EQ(tree.HitTest(CPoint(label.left - 8, label.top + 2), &flags), dataItem);
    EXPECT_EQ(flags, TVHT_ONITEMICON);
    EXPECT_EQ(tree.HitTest(CPoint(label.right + 20, label.top + 2), &flags), dataItem);
    EXPECT_EQ(flags, TVHT_ONITEMRIGHT);
    EXPECT_EQ(tree.HitTest(CPoint(label.left - 28, label.top + 2), &flags), dataItem);
    EXPECT_EQ(flags, TVHT_ONITEMBUTTON);
    EXPECT_EQ(tree.HitTest(CPoint(10, 190), &flags), nullptr);
    EXPECT_EQ(flags, TVHT_NOWHERE);
    EXPECT_EQ(tree.HitTest(CPoint(10, 400), &flags), nullptr);
    EXPECT_EQ(flags, TVHT_BELOW);
    // A collapsed item's children have no rectangle.
    tree.Expand(dataItem, TVE_COLLAPSE);
    EXPECT_FALSE(tree.GetItemRect(leo, &label, TRUE));

    // The selected image shows while the item is selected.
    auto* qt = static_cast<QTreeWidget*>(widget);
    tree.SelectItem(product);
    EXPECT_TRUE(qt->topLevelItem(0)->data(0, Qt::DecorationRole).isValid());
    tree.SetImageList(nullptr, TVSIL_NORMAL);
    EXPECT_FALSE(qt->topLevelItem(0)->data(0, Qt::DecorationRole).isValid());
}

TEST_F(TreeCtrlTest, TheFirstVisibleItemFollowsScrolling)
{
    for (int i = 0; i < 40; ++i)
        tree.InsertItem(u"more", userItem);
    tree.Expand(userItem, TVE_EXPAND);
    ui::testing::ProcessEvents();
    EXPECT_EQ(tree.GetFirstVisibleItem(), product);
    HTREEITEM last = tree.GetNextItem(nullptr, TVGN_LASTVISIBLE);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(tree.SelectSetFirstVisible(tree.GetChildItem(userItem)));
    EXPECT_EQ(tree.GetFirstVisibleItem(), tree.GetChildItem(userItem));
    EXPECT_EQ(tree.GetNextVisibleItem(userItem), tree.GetChildItem(userItem));
    EXPECT_EQ(tree.GetPrevVisibleItem(dataItem), product);
    EXPECT_GT(tree.GetVisibleCount(), 0u);
    EXPECT_TRUE(host.codes.empty());
}

}  // namespace
