// The object tree and its entries in the running editor: order and images,
// where new entries go, what may be deleted, the Delete key, the context
// menu from the mouse and the keyboard, Expand Tree, two frames on one
// document, undo of an add, the PhotometricObj replaced from an Eulumdat
// file (and the barrier it is when the LightEmittingObj had none), failed
// imports, a new object its holder refuses, and the Eulumdat export.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/testing/test_data.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/shell/command.h"
#include "platform/com/comobject.h"
#include "platform/com/objbase.h"

namespace editor_test {
namespace {

// Converts UTF-16 text to UTF-8, so that gtest failure messages, SCOPED_TRACE labels and
// std::filesystem paths can use the editor's u16string values.
std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }
// rfind with a start position of 0 can only match at index 0, so this is a prefix test that never
// scans the rest of the text; an empty prefix matches any text.
bool StartsWith(const std::u16string& text, const std::u16string& prefix) { return text.rfind(prefix, 0) == 0; }
// A null dialog gives an empty string, so a page that is not there makes the caller's comparison
// fail instead of crashing the test run.
std::u16string ItemText(const CDialog* dialog, int id)
{
    std::u16string text;
    if (dialog) dialog->GetDlgItemText(id, text);
    return text;
}

// A real Eulumdat file of the test data.
std::u16string Ldt() { return Utf8ToUtf16(tyx::testing::TestData("ldt/absolute.ldt")); }

// A light-emitting model from Leo with isEmergency set to 1; the tests put these into a
// DataItemModel's emergency list, or into its normal list where only the flag differs.
luminaire::LightEmittingObjModel Emergency(const std::u16string& name)
{
    luminaire::LightEmittingObjModel m = Leo(name);
    m.isEmergency = 1;
    return m;
}

// Every DataItem built here has the manufacturer "Kest Item", which the tests read back on the
// General page: "est Item" after one Delete at the start of the field, and "Kest Item" again after
// an undo. Type 0 gives the warning row in the image test, and the deletion table uses type 1 for
// a second luminaire and type 2 for "another type".
luminaire::DataItemModel Item(int32_t type, std::vector<luminaire::LightEmittingObjModel> leos)
{
    luminaire::DataItemModel m;
    m.type = type;
    m.manufacturer = u"Kest Item";
    m.lightEmitting = std::move(leos);
    return m;
}

// The clsid and the three data bytes are fixed values; the tests only need a UserDataItem to
// exist, so that it shows as a row and can be offered for deletion or not.
luminaire::UserDataItemModel UserItem()
{
    luminaire::UserDataItemModel m;
    m.clsid = GUID{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    m.data = {1, 2, 3};
    return m;
}

// A tree entry as the user sees it: depth, text, image.
struct Row {
    // 0 for the tree's root item, one more for each level below it.
    int depth;
    std::u16string text;
    // The item's index in the tree's image list; Rows also checks that the selected image is the
    // same index.
    int image;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of rows in one assertion.
    friend bool operator==(const Row&, const Row&) = default;
};

// gtest finds this overload in the same namespace, so a failed row comparison prints depth, UTF-8
// text and image index instead of raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.depth << " " << Utf8(r.text) << " " << r.image; }

// Walks the siblings that start at item in display order and recurses into each item's children
// before going on to the next sibling. The rows therefore come out in the top-to-bottom order of a
// fully expanded tree.
void Rows(CTreeCtrl& tree, HTREEITEM item, int depth, std::vector<Row>& rows)
{
    for (; item; item = tree.GetNextSiblingItem(item)) {
        // Both start at -1, so an item whose images are never filled in is recorded as -1 and
        // cannot pass as a valid index.
        int image = -1, selected = -1;
        tree.GetItemImage(item, image, selected);
        EXPECT_EQ(image, selected) << Utf8(tree.GetItemText(item));
        rows.push_back({depth, tree.GetItemText(item), image});
        Rows(tree, tree.GetChildItem(item), depth + 1, rows);
    }
}

// Reads the children straight from the tree control, so a test can compare the order on screen
// with the order of the view holder lists.
std::vector<HTREEITEM> Children(CTreeCtrl& tree, HTREEITEM parent)
{
    std::vector<HTREEITEM> items;
    for (HTREEITEM i = tree.GetChildItem(parent); i; i = tree.GetNextSiblingItem(i)) items.push_back(i);
    return items;
}

// The handles in the order of the view holder list. Equal to Children(...) only when the list
// order and the control's order agree.
std::vector<HTREEITEM> Items(const ViewHolderList& list)
{
    std::vector<HTREEITEM> items;
    for (const auto& entry : list) items.push_back(entry->GetTreeItem());
    return items;
}

// Tests only the TVIS_EXPANDED bit of the item state; the other state bits are masked out.
bool Expanded(CTreeCtrl& tree, CTYXViewHolder* entry)
{
    return tree.GetItemState(entry->GetTreeItem(), TVIS_EXPANDED) != 0;
}

// A value command on a PhotometricObj's name, as its General page makes them.
class CmdPhotometricName : public CCmdForBasicDataInHolder<std::u16string, CTYXHolderPhotometricObj> {
public:
    // The name that identifies this command class to whoever asks for it.
    std::u16string GetCommandClassName() const override { return u"CmdPhotometricName"; }
    // Hands a getter and a setter of the PhotometricObj name to Exchange, which works with the
    // value given to InitCommand.
    HRESULT Do() override
    {
        return Exchange([](const CTYXHolderPhotometricObj& h) { return h.GetName(); },
                        [](CTYXHolderPhotometricObj& h, const std::u16string& v) { return h.SetName(v); });
    }
};

// Builds the command on the holder passed in, with no page or tree entry involved. This lets a
// test edit a holder that no entry shows at that moment.
std::unique_ptr<CCommand> RenamePhotometric(CTYXHolderPhotometricObj* holder, const std::u16string& name)
{
    auto command = std::make_unique<CmdPhotometricName>();
    command->InitCommand(holder, name, static_cast<LONG>(PhotometricObjMemberBit::Name), -1);
    return command;
}

// A null LEO gives null. Otherwise the result is whatever PhotometricObj holder the LEO's holder
// reports, which is the value the replacement tests compare.
CTYXHolderPhotometricObj* PhotometricHolder(CTYXViewHolderLightEmittingObj* leo)
{
    return leo ? leo->GetLightEmittingObjHolder()->GetPhotometricObj() : nullptr;
}

// ---- Order and images ----

// Every tree's image list is cut from the same bitmap resource, decoded
// once: a bitmap made of it that is drawn into leaves the next one as the
// resource has it.
TEST_F(EditorTest, ABitmapDrawnIntoLeavesTheNextOneOfItsResourceAsItWas)
{
    // The first bitmap loaded from the shared tree image resource.
    CBitmap first;
    ASSERT_TRUE(first.LoadBitmap(IDB_TREE_IMAGES));
    // Pixel (1,1) lies inside the 4x4 square that is filled below, so the same pixel shows both
    // the change and the untouched resource.
    const COLORREF original = ui::GetBitmapPixel(first, 1, 1);
    // XOR with 0xFFFFFF flips every RGB bit, so the fill colour always differs from the original:
    // for example 0x000000 becomes 0xFFFFFF.
    const COLORREF drawn = original ^ 0xFFFFFF;
    {
        // A memory DC compatible with the screen, so the bitmap can be selected into it and drawn
        // into.
        CDC memory;
        ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
        CBitmap* old = memory.SelectObject(&first);
        ASSERT_NE(old, nullptr);
        memory.FillSolidRect(0, 0, 4, 4, drawn);
        // Selecting the old bitmap back releases first from the DC before the DC is destroyed and
        // before its pixel is read.
        memory.SelectObject(old);
    }
    // Confirms that the drawing really reached first; without this the next check would show
    // nothing.
    EXPECT_EQ(ui::GetBitmapPixel(first, 1, 1), drawn);
    CBitmap second;
    ASSERT_TRUE(second.LoadBitmap(IDB_TREE_IMAGES));
    // A new load of the same resource must show the original pixel, whatever was drawn into the
    // first bitmap.
    EXPECT_EQ(ui::GetBitmapPixel(second, 1, 1), original);
}

TEST_F(EditorTest, TheTreeShowsEveryObjectInOrderWithItsValidationImage)
{
    luminaire::ProductModel m = ValidProduct();
    // Gives the valid first DataItem an emergency LEO, so the rows also cover the emergency entry
    // and the place where it is listed.
    m.dataItems[0].emergency = {Emergency(u"em")};
    // No type: a warning. Its light-emitting object without lamps: an
    // error below it as well.
    m.dataItems.push_back(Item(0, {Leo(u"w")}));
    m.dataItems.push_back(Item(0, {Leo(u"e")}));
    // The third DataItem's LEO has no LampData, so it shows no LampData row, and its DataItem and
    // the Product show the error image.
    m.dataItems[2].lightEmitting[0].lampData.clear();
    // Adds a UserDataItem, which is listed after all the DataItems.
    m.userDataItems = {UserItem()};
    Start({Tyx("lamp.tyx", m)});
    // Opens every level first, so the walk sees the tree as the user sees it fully expanded.
    Tree()->ExpandSubtree(Root()->GetTreeItem());
    std::vector<Row> rows;
    CTreeCtrl& tree = Tree()->GetTreeCtrl();
    Rows(tree, tree.GetRootItem(), 0, rows);
    // Image = kind - 149 valid, kind - 142 warnings only, kind - 135 errors.
    const std::vector<Row> expected{
        {0, u"Product", 149 - 135},
        {1, u"DataItem", 150 - 149},
        {2, u"LightEmittingObj", 152 - 149},
        {3, u"LampData", 154 - 149},
        {3, u"PhotometricObj", 155 - 149},
        {2, u"EmergencyLightEmittingObj", 153 - 149},
        {3, u"LampData", 154 - 149},
        {3, u"PhotometricObj", 155 - 149},
        {1, u"DataItem", 150 - 142},
        {2, u"LightEmittingObj", 152 - 149},
        {3, u"LampData", 154 - 149},
        {3, u"PhotometricObj", 155 - 149},
        {1, u"DataItem", 150 - 135},
        {2, u"LightEmittingObj", 152 - 135},
        {3, u"PhotometricObj", 155 - 149},
        {1, u"UserDataItem", 151 - 149},
    };
    // Worked through the comment's rule: the Product row is 149 - 135 = 14, kind 149 with errors,
    // because an error lies below it; the warning DataItem is 150 - 142 = 8; the error DataItem is
    // 150 - 135 = 15; its LEO is 152 - 135 = 17. Within a LEO the LampData rows come before the
    // PhotometricObj.
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, ANewNormalEntryGoesBeforeTheEmergencyOnesAndANewEmergencyOneLast)
{
    luminaire::ProductModel m = ValidProduct();
    m.dataItems[0].emergency = {Emergency(u"em")};
    Start({Tyx("lamp.tyx", m)});
    CTreeCtrl& tree = Tree()->GetTreeCtrl();
    CTYXViewHolderDataItem* item = DataItemEntry();
    // The expected child order built from the view holder lists: every normal LEO first, then
    // every emergency LEO.
    auto order = [&] {
        std::vector<HTREEITEM> listed = Items(item->LightEmittingObjViews());
        for (HTREEITEM i : Items(item->EmergencyLightEmittingObjViews())) listed.push_back(i);
        return listed;
    };
    ASSERT_TRUE(Select(item));
    // The DataItem already has one normal and one emergency LEO, so the new normal entry can only
    // pass by going between them.
    ASSERT_TRUE(Click(ID_ADD_LEO));
    ASSERT_EQ(item->LightEmittingObjViews().size(), 2u);
    EXPECT_EQ(Children(tree, item->GetTreeItem()), order());
    // Index 1 is the new normal entry: after the first normal one and before the emergency one.
    EXPECT_EQ(tree.GetItemText(Children(tree, item->GetTreeItem())[1]), u"LightEmittingObj");
    // Adding selects the new entry and shows its pages.
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), item->LightEmittingObjViews()[1].get());
    EXPECT_EQ(Form()->GetCurrentViewHolder(), item->LightEmittingObjViews()[1].get());

    // The add moved the selection to the new entry, so the DataItem is selected again before the
    // next add.
    ASSERT_TRUE(Select(item));
    ASSERT_TRUE(Click(ID_ADD_EMERGENCYLEO));
    ASSERT_EQ(item->EmergencyLightEmittingObjViews().size(), 2u);
    EXPECT_EQ(Children(tree, item->GetTreeItem()), order());
    // A new emergency entry goes at the very end, after the emergency one that was already there.
    EXPECT_EQ(Children(tree, item->GetTreeItem()).back(), item->EmergencyLightEmittingObjViews()[1]->GetTreeItem());

    // A new normal one still goes before the emergency ones.
    ASSERT_TRUE(Select(item));
    ASSERT_TRUE(Click(ID_ADD_LEO));
    EXPECT_EQ(Children(tree, item->GetTreeItem()), order());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- What may be deleted ----

TEST_F(EditorTest, DeleteAndCutAreOfferedOnlyWhereTheProductStaysComplete)
{
    using Pick = std::function<CTYXViewHolder*()>;
    auto root = [this]() -> CTYXViewHolder* { return Root(); };
    // dataItem(i) gives a picker for the i-th DataItem entry; it runs only when the case is
    // checked.
    auto dataItem = [this](std::size_t i) { return [this, i]() -> CTYXViewHolder* { return DataItemEntry(i); }; };
    // leo(i, item) picks the i-th normal LEO of the DataItem at index item, which is 0 unless
    // given.
    auto leo = [this](std::size_t i, std::size_t item = 0) {
        return [this, i, item]() -> CTYXViewHolder* { return LeoEntry(i, item); };
    };
    auto emergency = [this]() -> CTYXViewHolder* { return DataItemEntry()->EmergencyLightEmittingObjViews()[0].get(); };
    auto lamp = [this](std::size_t i) {
        return [this, i]() -> CTYXViewHolder* { return LeoEntry()->LampDataViews()[i].get(); };
    };
    auto photometric = [this]() { return LeoEntry()->GetPhotometricObjView(); };
    auto user = [this]() -> CTYXViewHolder* { return Root()->UserDataItemViews()[0].get(); };

    // One of each object, with a UserDataItem beside the only DataItem.
    luminaire::ProductModel one = ValidProduct();
    one.userDataItems = {UserItem()};
    luminaire::ProductModel twoLeos = ValidProduct();
    twoLeos.dataItems[0].lightEmitting.push_back(Leo(u"second"));
    twoLeos.dataItems[0].emergency = {Emergency(u"em")};
    // A copy of one with a second DataItem of type 2, so the same UserDataItem is checked beside
    // two DataItems.
    luminaire::ProductModel twoItems = one;
    twoItems.dataItems.push_back(Item(2, {Leo(u"other")}));
    luminaire::ProductModel twoLuminaires = ValidProduct();
    twoLuminaires.dataItems.push_back(Item(1, {Leo(u"other")}));
    luminaire::ProductModel twoLamps = ValidProduct();
    // The first LEO gets a copy of its own LampData as a second one.
    twoLamps.dataItems[0].lightEmitting[0].lampData.push_back(twoLamps.dataItems[0].lightEmitting[0].lampData[0]);

    struct Case {
        const char* what;
        Pick entry;
        bool deletable;
    };
    struct Product {
        const char* what;
        luminaire::ProductModel model;
        std::vector<Case> cases;
    };
    // The table shows the rule: the Product, the PhotometricObj, the only DataItem, the only LEO
    // of a luminaire and the only LampData are never offered. The UserDataItem is not offered
    // beside one DataItem but is beside two, and the only LEO of the type 2 DataItem is offered.
    const Product products[] = {
        {"one of each",
         one,
         {{"the Product", root, false},
          {"the only DataItem", dataItem(0), false},
          {"the UserDataItem beside one DataItem", user, false},
          {"the only LightEmittingObj of a luminaire", leo(0), false},
          {"the only LampData", lamp(0), false},
          {"the PhotometricObj", photometric, false}}},
        {"two normal LightEmittingObjs and an emergency one",
         twoLeos,
         {{"the first", leo(0), true}, {"the second", leo(1), true}, {"the emergency one", emergency, true}}},
        {"a luminaire and a DataItem of another type",
         twoItems,
         {{"the only luminaire", dataItem(0), false},
          {"the other DataItem", dataItem(1), true},
          {"the UserDataItem", user, true},
          {"the only LightEmittingObj of the other DataItem", leo(0, 1), true}}},
        {"two luminaires", twoLuminaires, {{"the first", dataItem(0), true}, {"the second", dataItem(1), true}}},
        {"two LampData", twoLamps, {{"the first", lamp(0), true}, {"the second", lamp(1), true}}},
    };
    // Each product starts its own app, which is shut down at the end of the loop body.
    for (const Product& p : products) {
        SCOPED_TRACE(p.what);
        Start({Tyx("lamp.tyx", p.model)});
        for (const Case& c : p.cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(Select(c.entry()));
            // The menu command, Cut and the toolbar button must all follow the same rule for each
            // entry.
            EXPECT_EQ(Enabled(ID_DELETE_OBJ), c.deletable);
            EXPECT_EQ(Enabled(ID_EDIT_CUT), c.deletable);
            EXPECT_EQ(ui::testing::ToolbarButtonState(&Main()->GetToolBar(), ID_DELETE_OBJ).enabled, c.deletable);
        }
        // The app is shut down and released, and pending events are run, before the next Start
        // makes a new one.
        app->ExitInstance();
        app.reset();
        ui::testing::ProcessEvents();
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, LightEmittingObjsAndLampDataCanBeDeletedDownToOne)
{
    luminaire::ProductModel m = ValidProduct();
    m.dataItems[0].lightEmitting.push_back(Leo(u"second"));
    // The first LEO gets a second LampData, and the DataItem gets a second LEO, so each can be
    // deleted once.
    m.dataItems[0].lightEmitting[0].lampData.push_back(m.dataItems[0].lightEmitting[0].lampData[0]);
    Start({Tyx("lamp.tyx", m)});
    // The second LampData is deleted; the first stays.
    ASSERT_TRUE(Select(LeoEntry(0)->LampDataViews()[1].get()));
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    ASSERT_EQ(LeoEntry(0)->LampDataViews().size(), 1u);
    // The parent shows its pages instead.
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), LeoEntry(0));
    EXPECT_EQ(Form()->GetCurrentViewHolder(), LeoEntry(0));
    // With one LampData left, Delete is no longer offered for it.
    ASSERT_TRUE(Select(LeoEntry(0)->LampDataViews()[0].get()));
    EXPECT_FALSE(Enabled(ID_DELETE_OBJ));

    // Deleting the first of the two LEOs leaves the DataItem's pages shown.
    ASSERT_TRUE(Select(LeoEntry(0)));
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    ASSERT_EQ(DataItemEntry()->LightEmittingObjViews().size(), 1u);
    EXPECT_EQ(Form()->GetCurrentViewHolder(), DataItemEntry());
    ASSERT_TRUE(Select(LeoEntry(0)));
    EXPECT_FALSE(Enabled(ID_DELETE_OBJ));
    // One undo step for each of the two deletes.
    EXPECT_EQ(UndoSteps(), 2u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, TheDeleteKeyDeletesInTheTreeButNotWhileTypingInAPage)
{
    luminaire::ProductModel m = ValidProduct();
    // A second DataItem of type 2, which the deletion rules allow to be deleted.
    m.dataItems.push_back(Item(2, {Leo(u"other")}));
    Start({Tyx("lamp.tyx", m)});
    CTYXViewHolder* other = DataItemEntry(1);
    ASSERT_TRUE(Select(other));
    CTYXPropertyPage* page = ActivePage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->GetViewHolder(), other);
    // With the keyboard focus in the page's manufacturer field, Delete must edit the text and not
    // reach the tree.
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_MANUFACTURER));
    ui::testing::SendKeys(page, "Home");
    ui::testing::SendKeys(page, "Delete");
    EXPECT_EQ(Root()->DataItemViews().size(), 2u);
    // Home then Delete removed the first character: "Kest Item" became "est Item", and both
    // DataItems are still there.
    EXPECT_EQ(ItemText(page, IDC_MANUFACTURER), u"est Item");

    ASSERT_TRUE(Select(other));
    // The same key sent to the tree deletes the selected DataItem.
    ui::testing::SendKeys(Tree(), "Delete");
    ASSERT_EQ(Root()->DataItemViews().size(), 1u);
    EXPECT_EQ(Doc()->GetHolderProduct()->GetDataItemCount(), 1);
    // The page of the deleted object is gone; the one shown is alive.
    EXPECT_EQ(Form()->GetCurrentViewHolder(), Tree()->GetSelectedViewHolder());
    ASSERT_TRUE(Select(DataItemEntry(0)));
    // Typing and Tab on the remaining entry's page must still reach its holder, which shows that
    // the page is bound to a live entry.
    ASSERT_TRUE(ui::testing::TypeInto(ActivePage(), IDC_MANUFACTURER, u"Lux"));
    ui::testing::PressTab(ActivePage());
    EXPECT_EQ(DataItemEntry(0)->GetDataItemHolder()->GetManufacturer(), u"Lux");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- Context menu ----

// The popup the kit answered last: whether it showed, where (screen), what
// it offered.
struct PopupSeen {
    // Derived from the command list: a popup that offered no commands counts as not shown.
    bool shown = false;
    // The popup's position in screen coordinates.
    QPoint at;
    std::vector<UINT> commands;
};

// Reads back the commands and the position that the testing kit recorded for the last popup.
PopupSeen LastPopup()
{
    PopupSeen seen;
    seen.commands = ui::testing::LastPopupCommands();
    seen.shown = !seen.commands.empty();
    const POINT at = ui::testing::LastPopupPosition();
    seen.at = QPoint(at.x, at.y);
    return seen;
}

bool Offers(const PopupSeen& seen, UINT command)
{
    // A linear search of the recorded command IDs.
    return std::find(seen.commands.begin(), seen.commands.end(), command) != seen.commands.end();
}

TEST_F(EditorTest, ARightClickOnEmptySpaceShowsNoMenuAndKeepsTheSelection)
{
    Start({Tyx("lamp.tyx")});
    ASSERT_TRUE(Select(LeoEntry()));
    // The next popup gets 0, so no command runs from it; the keyboard test below gives a command
    // ID instead to run that command.
    ui::testing::ChooseInNextPopup(0);
    auto* area = qobject_cast<QAbstractScrollArea*>(Tree()->GetTreeCtrl().GetWidget());
    ASSERT_NE(area, nullptr);
    QWidget* viewport = area->viewport();
    // Four pixels above the bottom of the viewport, below the few rows of lamp.tyx, so the click
    // lands on no entry.
    const QPoint at(viewport->width() / 2, viewport->height() - 4);
    const QPoint global = viewport->mapToGlobal(at);
    // The press carries the right button both as the button and in the button state; the release
    // has no button held.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QApplication::sendEvent(viewport, &release);
    ui::testing::ProcessEvents();
    // No popup on empty space, and the LEO stays selected with its pages shown.
    EXPECT_FALSE(LastPopup().shown);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), LeoEntry());
    EXPECT_EQ(Form()->GetCurrentViewHolder(), LeoEntry());

    // On an entry the menu offers the Edit popup without Undo and Redo.
    ASSERT_TRUE(ui::testing::ClickTreeItem(&Tree()->GetTreeCtrl(), DataItemEntry()->GetTreeItem(), true));
    const PopupSeen seen = LastPopup();
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), DataItemEntry());
    EXPECT_EQ(Form()->GetCurrentViewHolder(), DataItemEntry());
    for (UINT command : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_DELETE_OBJ, ID_ADD_LEO,
                         ID_ADD_EULUMDAT_LEO, ID_EXPORT_EULUMDAT})
        EXPECT_TRUE(Offers(seen, command)) << command;
    // The context menu leaves out Undo and Redo.
    for (UINT command : {ID_EDIT_UNDO, ID_EDIT_REDO}) EXPECT_FALSE(Offers(seen, command)) << command;
    // Clears what the kit recorded, so no later test reads this popup.
    ui::testing::ResetPopups();
}

// From the keyboard the menu is the selected entry's, at its place, even
// when the mouse was last elsewhere.
TEST_F(EditorTest, TheKeyboardContextMenuOpensForTheSelectedEntryAtItsPlace)
{
    luminaire::ProductModel m = ValidProduct();
    m.dataItems[0].lightEmitting.push_back(Leo(u"second"));
    Start({Tyx("lamp.tyx", m)});
    CTreeCtrl& tree = Tree()->GetTreeCtrl();
    // Expands every level, so the Down keys walk through the first LEO's children.
    Tree()->ExpandSubtree(Root()->GetTreeItem());
    CTYXViewHolder* first = LeoEntry(0);
    CTYXViewHolder* second = LeoEntry(1);
    ASSERT_TRUE(Select(first));
    // The keyboard moves the selection past the first one's children.
    for (int i = 0; i < 3; ++i) ui::testing::SendKeys(Tree(), "Down");
    ASSERT_EQ(Tree()->GetSelectedViewHolder(), second);
    ASSERT_EQ(Form()->GetCurrentViewHolder(), second);

    // Shift+F10, and the menu key as the desktop delivers it: a context
    // menu event from the keyboard at the widget's corner.
    auto menuKey = [this] {
        QWidget* widget = Tree()->GetTreeCtrl().GetWidget();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), widget->mapToGlobal(QPoint()));
        QApplication::sendEvent(widget, &event);
        ui::testing::ProcessEvents();
    };
    for (const char* key : {"Shift+F10", "Menu"}) {
        SCOPED_TRACE(key);
        // Each round clears the last popup answer first, so the check below sees this key's popup.
        ui::testing::ChooseInNextPopup(0);
        if (std::string(key) == "Menu")
            menuKey();
        else
            ui::testing::SendKeys(Tree(), key);
        const PopupSeen seen = LastPopup();
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(Tree()->GetSelectedViewHolder(), second);
        RECT rect{};
        // TRUE asks for the rectangle of the item's text only, and the popup position must fall
        // inside it.
        ASSERT_TRUE(tree.GetItemRect(second->GetTreeItem(), &rect, TRUE));
        // The popup position is in screen coordinates, so the item rectangle is converted from
        // client coordinates before the comparison.
        tree.ClientToScreen(&rect);
        EXPECT_TRUE(seen.at.x() >= rect.left && seen.at.x() < rect.right && seen.at.y() >= rect.top &&
                    seen.at.y() < rect.bottom)
            << seen.at.x() << "," << seen.at.y();
    }
    // This time the popup runs Delete. It must delete the selected second LEO, so the first one
    // stays at index 0.
    ui::testing::ChooseInNextPopup(ID_DELETE_OBJ);
    ui::testing::SendKeys(Tree(), "Shift+F10");
    ASSERT_EQ(DataItemEntry()->LightEmittingObjViews().size(), 1u);
    EXPECT_EQ(LeoEntry(0), first);
    ui::testing::ResetPopups();
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- Expand Tree ----

TEST_F(EditorTest, ExpandTreeExpandsTheSubtreeOfTheTopmostVisibleItemOnly)
{
    luminaire::ProductModel m = ValidProduct();
    // Eighty more DataItems make the tree scroll, so DataItem 20 can be the topmost visible entry.
    for (int i = 0; i < 80; ++i) m.dataItems.push_back(Item(2, {Leo(u"more")}));
    Start({Tyx("lamp.tyx", m)});
    CTreeCtrl& tree = Tree()->GetTreeCtrl();
    ASSERT_TRUE(ui::testing::ExpandTreeItem(&tree, Root()->GetTreeItem()));
    CTYXViewHolderDataItem* top = DataItemEntry(20);
    // Scrolls so that DataItem 20's item is the first visible one, without a selection on it.
    ASSERT_TRUE(tree.SelectSetFirstVisible(top->GetTreeItem()));
    ui::testing::ProcessEvents();
    ASSERT_EQ(tree.GetFirstVisibleItem(), top->GetTreeItem());
    // Expand Tree acts on the topmost visible entry and its subtree: its LEO opens, while its
    // neighbours 19 and 21 and the first DataItem stay closed.
    ASSERT_TRUE(Click(ID_TREE_EXPAND));
    EXPECT_TRUE(Expanded(tree, top));
    EXPECT_TRUE(Expanded(tree, LeoEntry(0, 20)));
    EXPECT_FALSE(Expanded(tree, DataItemEntry(19)));
    EXPECT_FALSE(Expanded(tree, DataItemEntry(21)));
    EXPECT_FALSE(Expanded(tree, DataItemEntry(0)));
    // The Product was expanded before the command and stays expanded.
    EXPECT_TRUE(Expanded(tree, Root()));
}

TEST_F(EditorTest, ExpandTreeWithoutASelectionOrOnAnEmptyTreeDoesNoHarm)
{
    // The app starts with no document; the Eulumdat import then makes one.
    Start();
    prompts.AnswerFileDialog(Chosen(Ldt()));
    ASSERT_TRUE(Click(ID_FILE_IMPORT));
    ASSERT_NE(Tree(), nullptr);
    // The tree took the focus and selected the Product: the program takes
    // the selection away.
    Tree()->GetTreeCtrl().SelectItem(nullptr);
    ASSERT_EQ(Tree()->GetSelectedViewHolder(), nullptr);
    // With no selection, the key still opens the Product and its DataItem.
    ui::testing::SendKeys(Tree(), "F10");
    EXPECT_TRUE(Expanded(Tree()->GetTreeCtrl(), Root()));
    EXPECT_TRUE(Expanded(Tree()->GetTreeCtrl(), DataItemEntry()));
    // A null item must be accepted; the test ends only by checking that no unexpected prompt came.
    Tree()->ExpandSubtree(nullptr);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- Two frames, undo and removed entries ----

TEST_F(EditorTest, WithTwoFramesUndoSelectsTheChangedObjectOnlyInTheActiveOne)
{
    Start({Tyx("lamp.tyx")});
    CChildFrame* a = ActiveFrame();
    // A new window on the same document; the new frame becomes the active one.
    ASSERT_TRUE(Click(ID_WINDOW_NEW));
    CChildFrame* b = ActiveFrame();
    ASSERT_NE(b, a);
    ASSERT_NE(b, nullptr);

    // An edit in frame B on the DataItem's General page.
    ASSERT_TRUE(Select(DataItemEntry()));
    ASSERT_TRUE(ui::testing::TypeInto(ActivePage(), IDC_MANUFACTURER, u"Lux"));
    ui::testing::PressTab(ActivePage());
    ASSERT_EQ(UndoSteps(), 1u);
    // Frame B then moves on to the LampData, away from the object that was edited.
    ASSERT_TRUE(Select(LeoEntry()->LampDataViews()[0].get()));

    // Frame A shows the LEO; frame B (active) the LampData.
    Main()->MDIActivate(a);
    ui::testing::ProcessEvents();
    ASSERT_EQ(ActiveFrame(), a);
    ASSERT_TRUE(Select(LeoEntry()));
    CTYXViewHolder* shownInB = b->GetLeftView()->GetSelectedViewHolder();
    Main()->MDIActivate(b);
    ui::testing::ProcessEvents();

    // Undo in the active frame B selects the DataItem whose value changed and shows the old value
    // on its General page.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(b->GetLeftView()->GetSelectedViewHolder(), b->GetLeftView()->GetRootViewHolder()->DataItemViews()[0].get());
    EXPECT_EQ(b->GetEditorView()->GetCurrentViewHolder(), b->GetLeftView()->GetSelectedViewHolder());
    EXPECT_NE(b->GetLeftView()->GetSelectedViewHolder(), shownInB);
    auto* general = dynamic_cast<CTYXPropertyPage*>(b->GetEditorView()->GetActivePage());
    ASSERT_NE(general, nullptr);
    // "Kest Lum" is the manufacturer the DataItem of lamp.tyx has before the edit.
    EXPECT_EQ(ItemText(general, IDC_MANUFACTURER), u"Kest Lum");
    // Frame A's LEO entry, reached through A's own tree: A keeps its selection and its pages.
    CTYXViewHolder* leoInA = dynamic_cast<CTYXViewHolderDataItem*>(
                                 a->GetLeftView()->GetRootViewHolder()->DataItemViews()[0].get())
                                 ->LightEmittingObjViews()[0]
                                 .get();
    EXPECT_EQ(a->GetLeftView()->GetSelectedViewHolder(), leoInA);
    EXPECT_EQ(a->GetEditorView()->GetCurrentViewHolder(), leoInA);

    // Redo with the page open in both.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(DataItemEntry()->GetDataItemHolder()->GetManufacturer(), u"Lux");
    EXPECT_EQ(a->GetLeftView()->GetSelectedViewHolder(), leoInA);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, DeletingAnObjectLeavesNoPageBoundToItInAnyFrame)
{
    luminaire::ProductModel m = ValidProduct();
    m.dataItems.push_back(Item(2, {Leo(u"other")}));
    m.dataItems.push_back(Item(2, {Leo(u"third")}));
    Start({Tyx("lamp.tyx", m)});
    CChildFrame* a = ActiveFrame();
    ASSERT_TRUE(Click(ID_WINDOW_NEW));
    CChildFrame* b = ActiveFrame();
    // Frame B shows the pages of the second DataItem and of its LEO's
    // PhotometricObj's parent; frame A deletes the DataItem.
    ASSERT_TRUE(Select(DataItemEntry(1)));
    ASSERT_EQ(Form()->GetCurrentViewHolder(), DataItemEntry(1));
    Main()->MDIActivate(a);
    ui::testing::ProcessEvents();
    ASSERT_TRUE(Select(DataItemEntry(1)));
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    ASSERT_EQ(Root()->DataItemViews().size(), 2u);

    // In each frame the form shows an entry that is still in that frame's tree, and every page of
    // the sheet is bound to that entry.
    for (CChildFrame* frame : {a, b}) {
        CTYXEditorView* form = frame->GetEditorView();
        CTYXViewHolder* shown = form->GetCurrentViewHolder();
        ASSERT_NE(shown, nullptr);
        // Looking up the shown entry's holder in the frame's own tree finds an entry, so the shown
        // entry was not removed with the deleted one.
        EXPECT_NE(frame->GetLeftView()->GetRootViewHolder()->FindViewHolder(shown->GetHolder()), nullptr);
        for (int i = 0; i < form->GetPropertySheet()->GetPageCount(); ++i)
            EXPECT_EQ(form->GetPage(i)->GetViewHolder(), shown);
    }
    // Frame B goes on editing (ASan would catch a page of the deleted entry).
    Main()->MDIActivate(b);
    ui::testing::ProcessEvents();
    // Frame B's active page may have no visible manufacturer field, so typing happens only where
    // there is one.
    if (auto* page = ActivePage(); page && ui::testing::IsControlVisible(page, IDC_MANUFACTURER)) {
        ASSERT_TRUE(ui::testing::TypeInto(page, IDC_MANUFACTURER, u"B"));
        ui::testing::PressTab(page);
    }
    // After the delete, index 1 is the DataItem that was third.
    ASSERT_TRUE(Select(DataItemEntry(1)));
    ASSERT_TRUE(ui::testing::TypeInto(ActivePage(), IDC_MANUFACTURER, u"Third"));
    ui::testing::PressTab(ActivePage());
    EXPECT_EQ(DataItemEntry(1)->GetDataItemHolder()->GetManufacturer(), u"Third");

    // Undo brings it back in both trees; undo of the add-back (redo of
    // the delete) with frame B showing it, then an edit in A.
    while (Doc()->GetCommandManager().CanUndo()) ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_EQ(Root()->DataItemViews().size(), 3u);
    ASSERT_TRUE(Select(DataItemEntry(1)));
    Main()->MDIActivate(a);
    ui::testing::ProcessEvents();
    // Redo of the delete runs from frame A while frame B shows the restored entry; B must then
    // show its own selection.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ASSERT_EQ(Root()->DataItemViews().size(), 2u);
    EXPECT_EQ(b->GetEditorView()->GetCurrentViewHolder(), b->GetLeftView()->GetSelectedViewHolder());
    // A later edit in frame A still reaches its holder.
    ASSERT_TRUE(Select(DataItemEntry(0)));
    ASSERT_TRUE(ui::testing::TypeInto(ActivePage(), IDC_MANUFACTURER, u"A"));
    ui::testing::PressTab(ActivePage());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, UndoOfALampDataAddSelectsTheLightEmittingObjAndOpensNoPage)
{
    Start({Tyx("lamp.tyx")});
    CTYXViewHolderLightEmittingObj* leo = LeoEntry();
    ASSERT_TRUE(Select(leo));
    // Page 2 of the LEO's sheet is opened before the add.
    ASSERT_TRUE(ui::testing::ChoosePropertyPage(Form()->GetPropertySheet(), 2));
    // The new LampData is selected in the tree.
    ASSERT_TRUE(Click(ID_ADD_LAMPDATA));
    ASSERT_EQ(leo->LampDataViews().size(), 2u);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), leo->LampDataViews()[1].get());
    // Undo removes the LampData again and selects the LEO, whose child list changed, with every
    // page bound to the LEO.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(leo->LampDataViews().size(), 1u);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), leo);
    EXPECT_EQ(Form()->GetCurrentViewHolder(), leo);
    for (int i = 0; i < Form()->GetPropertySheet()->GetPageCount(); ++i)
        EXPECT_EQ(Form()->GetPage(i)->GetViewHolder(), leo);
    // The page it had open, not one the change chose.
    EXPECT_EQ(Form()->GetPropertySheet()->GetActiveIndex(), 2);
    // Redo too: the entry whose child list changed stays selected.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ASSERT_EQ(leo->LampDataViews().size(), 2u);
    EXPECT_EQ(Form()->GetCurrentViewHolder(), leo);
    EXPECT_EQ(Form()->GetPropertySheet()->GetActiveIndex(), 2);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- The PhotometricObj from an Eulumdat file ----

TEST_F(EditorTest, AnImportedPhotometricObjReplacesTheOldOneInTheSameEntryAndUndoPutsItBack)
{
    luminaire::ProductModel m = ValidProduct();
    m.dataItems[0].lightEmitting.push_back(Leo(u"second"));
    Start({Tyx("lamp.tyx", m)});
    CTYXViewHolderLightEmittingObj* leo = LeoEntry(0);
    CTYXViewHolder* entry = leo->GetPhotometricObjView();
    HTREEITEM item = entry->GetTreeItem();
    CTYXHolderPhotometricObj* old = PhotometricHolder(leo);
    // "dist main" is the PhotometricObj name that ValidProduct's first LEO has.
    ASSERT_EQ(old->GetName(), u"dist main");
    // The PhotometricObj entry is shown once before the import, so its pages first exist over the
    // old holder.
    ASSERT_TRUE(Select(entry));

    ASSERT_TRUE(Select(leo));
    prompts.AnswerFileDialog(Chosen(Ldt()));
    // The import replaces the holder but keeps the same entry and the same tree item.
    ASSERT_TRUE(Click(ID_ADD_EULUMDAT_PHOTOMETRICOBJ));
    CTYXHolderPhotometricObj* imported = PhotometricHolder(leo);
    ASSERT_NE(imported, old);
    EXPECT_EQ(leo->GetPhotometricObjView(), entry);
    EXPECT_EQ(entry->GetTreeItem(), item);
    EXPECT_EQ(entry->GetHolder(), imported);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), entry);
    EXPECT_EQ(Form()->GetCurrentViewHolder(), entry);
    // The import is one undo step.
    EXPECT_EQ(UndoSteps(), 1u);
    EXPECT_TRUE(Enabled(ID_EDIT_UNDO));

    // Undo puts the old holder back under the same entry and tree item.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(PhotometricHolder(leo), old);
    EXPECT_EQ(leo->GetPhotometricObjView(), entry);
    EXPECT_EQ(entry->GetTreeItem(), item);
    EXPECT_EQ(entry->GetHolder(), old);
    // The LEO, whose child changed, is selected; the entry's pages are
    // rebuilt over the old holder when it is selected.
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), leo);
    ASSERT_TRUE(Select(entry));
    EXPECT_EQ(Form()->GetCurrentViewHolder(), entry);
    for (int i = 0; i < Form()->GetPropertySheet()->GetPageCount(); ++i)
        EXPECT_EQ(Form()->GetPage(i)->GetViewHolder(), entry);
    // Redo binds the entry to the imported holder again.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(entry->GetHolder(), imported);

    // Edits of the replaced holder reach no entry that is gone: the entry
    // heard the old holder no more once it stood over the new one.
    ASSERT_EQ(Doc()->ExecuteCommand(RenamePhotometric(old, u"old renamed")), S_OK);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_EQ(entry->GetHolder(), old);
    EXPECT_EQ(old->GetName(), u"dist main");

    // Delete the LEO (its entries go), bring it back, undo the import: the
    // old holder is in the tree again and is edited.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ASSERT_EQ(PhotometricHolder(leo), imported);
    ASSERT_TRUE(Select(leo));
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    ASSERT_EQ(DataItemEntry()->LightEmittingObjViews().size(), 1u);
    // The first undo brings the deleted LEO back; the second undoes the import, so the restored
    // LEO holds the old PhotometricObj again.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_EQ(DataItemEntry()->LightEmittingObjViews().size(), 2u);
    CTYXViewHolderLightEmittingObj* back = nullptr;
    // The restored LEO is found by its PhotometricObj holder, not by its position in the list.
    for (const auto& e : DataItemEntry()->LightEmittingObjViews())
        if (PhotometricHolder(dynamic_cast<CTYXViewHolderLightEmittingObj*>(e.get())) == old)
            back = dynamic_cast<CTYXViewHolderLightEmittingObj*>(e.get());
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(Select(back->GetPhotometricObjView()));
    // With the old holder in the tree again, a rename and its undo must reach it.
    ASSERT_EQ(Doc()->ExecuteCommand(RenamePhotometric(old, u"old renamed")), S_OK);
    EXPECT_EQ(old->GetName(), u"old renamed");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(old->GetName(), u"dist main");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// An entry bound to another holder stops hearing the one it had: once the
// entry is gone, the first holder's changes reach nothing (ASan).
TEST_F(EditorTest, AnEntryReboundToAnotherHolderNoLongerHearsTheFirst)
{
    luminaire::ProductModel m = ValidProduct();
    m.dataItems[0].lightEmitting.push_back(Leo(u"second"));
    Start({Tyx("lamp.tyx", m)});
    CTYXViewHolder* entry = LeoEntry(0)->GetPhotometricObjView();
    CTYXHolderPhotometricObj* own = PhotometricHolder(LeoEntry(0));
    CTYXHolderPhotometricObj* other = PhotometricHolder(LeoEntry(1));
    // Binds the entry to the second LEO's holder and reattaches its observer there, then goes back
    // to its own holder.
    entry->SetHolder(other);
    entry->ReattachObserver();
    entry->SetHolder(own);
    entry->ReattachObserver();
    ASSERT_EQ(entry->GetHolder(), own);
    ASSERT_TRUE(Select(LeoEntry(0)));
    // Deleting the first LEO removes the entry that was rebound twice.
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    ASSERT_EQ(DataItemEntry()->LightEmittingObjViews().size(), 1u);
    // A change and its undo on the other holder must reach no removed entry; the name it had
    // before comes back.
    ASSERT_EQ(Doc()->ExecuteCommand(RenamePhotometric(other, u"renamed")), S_OK);
    EXPECT_EQ(other->GetName(), u"renamed");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(other->GetName(), u"dist second");
}

// An entry taken out of a frame that is not the active one selects nothing
// there; the pages that showed it go all the same.
TEST_F(EditorTest, AnEntryRemovedInAnInactiveFrameLeavesNoPageBoundToIt)
{
    luminaire::ProductModel m = ValidProduct();
    m.dataItems[0].lightEmitting.push_back(Leo(u"second"));
    Start({Tyx("lamp.tyx", m)});
    CChildFrame* a = ActiveFrame();
    ASSERT_TRUE(Click(ID_WINDOW_NEW));
    CChildFrame* b = ActiveFrame();
    ASSERT_TRUE(Select(LeoEntry(1)));
    // Kept only to compare pointers after the entry is gone.
    const CTYXViewHolder* going = LeoEntry(1);
    CTYXHolder* holder = LeoEntry(1)->GetHolder();
    CTYXViewHolderDataItem* itemInB = DataItemEntry();
    Main()->MDIActivate(a);
    ui::testing::ProcessEvents();
    // Frame A is active, so frame B's tree is not in the active frame.
    ASSERT_FALSE(b->GetLeftView()->IsInActiveFrame());
    // Removes the LEO's entry from B's DataItem entry directly, by its holder.
    ASSERT_EQ(itemInB->RemoveChildView(holder), S_OK);
    CTYXEditorView* form = b->GetEditorView();
    EXPECT_NE(form->GetCurrentViewHolder(), going);
    for (int i = 0; i < form->GetPropertySheet()->GetPageCount(); ++i) EXPECT_NE(form->GetPage(i)->GetViewHolder(), going);
    EXPECT_EQ(itemInB->LightEmittingObjViews().size(), 1u);
}

// A LightEmittingObj without a PhotometricObj: what the import replaces
// cannot be put back, so the steps before it are no longer offered.
TEST_F(EditorTest, AnImportedPhotometricObjWhereThereWasNoneIsABarrierForUndo)
{
    luminaire::ProductModel m = ValidProduct();
    // The first LEO has no PhotometricObj, so the import below has nothing to replace.
    m.dataItems[0].lightEmitting[0].photometric.reset();
    Start({Tyx("lamp.tyx", m)});
    CTYXViewHolderLightEmittingObj* leo = LeoEntry();
    ASSERT_EQ(leo->GetPhotometricObjView(), nullptr);
    ASSERT_TRUE(Select(leo));
    // A LampData add gives an undo step before the import.
    ASSERT_TRUE(Click(ID_ADD_LAMPDATA));
    ASSERT_TRUE(Select(leo));
    ASSERT_TRUE(Enabled(ID_EDIT_UNDO));

    prompts.AnswerFileDialog(Chosen(Ldt()));
    ASSERT_TRUE(Click(ID_ADD_EULUMDAT_PHOTOMETRICOBJ));
    ASSERT_NE(leo->GetPhotometricObjView(), nullptr);
    CTYXHolderPhotometricObj* first = PhotometricHolder(leo);
    // Two steps are recorded, yet Undo is disabled: the import where there was none stops undo
    // there.
    EXPECT_EQ(UndoSteps(), 2u);
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    // Sent all the same, Undo changes nothing and tells of no failure.
    Main()->SendMessage(WM_COMMAND, ID_EDIT_UNDO, 0);
    ui::testing::ProcessEvents();
    EXPECT_EQ(PhotometricHolder(leo), first);
    EXPECT_EQ(leo->LampDataViews().size(), 2u);

    // The same import again is a step of its own, which can be undone back
    // to the barrier.
    ASSERT_TRUE(Select(leo));
    prompts.AnswerFileDialog(Chosen(Ldt()));
    // This import replaces the first imported PhotometricObj, which exists, so it is an ordinary
    // step: three steps in all.
    ASSERT_TRUE(Click(ID_ADD_EULUMDAT_PHOTOMETRICOBJ));
    EXPECT_EQ(UndoSteps(), 3u);
    EXPECT_NE(PhotometricHolder(leo), first);
    // Undo goes back to the first import and stops there: Undo is disabled and Redo is enabled.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(PhotometricHolder(leo), first);
    EXPECT_EQ(leo->GetPhotometricObjView()->GetHolder(), first);
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    EXPECT_TRUE(Enabled(ID_EDIT_REDO));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, AFailedEulumdatImportSaysWhyAndChangesNothing)
{
    const std::u16string damaged = dir.File("damaged.ldt");
    // Written in binary mode, so the bytes reach the file exactly as given.
    std::ofstream(std::filesystem::path(Utf8(damaged)), std::ios::binary) << "garbage\r\n\x01\x02";
    // A path in the test folder where no file is created.
    const std::u16string missing = dir.File("missing.ldt");
    Start({Tyx("lamp.tyx")});
    struct Case {
        const char* what;
        CTYXViewHolder* entry;
        UINT command;
    };
    // Each import command with the entry it needs selected: the Product for a DataItem, a DataItem
    // for a LEO or an emergency LEO, a LEO for a PhotometricObj.
    const Case cases[] = {
        {"a DataItem", Root(), ID_ADD_EULUMDAT_DATAITEM},
        {"a LightEmittingObj", DataItemEntry(), ID_ADD_EULUMDAT_LEO},
        {"an emergency LightEmittingObj", DataItemEntry(), ID_ADD_EULUMDAT_EMERGENCYLEO},
        {"a PhotometricObj", LeoEntry(), ID_ADD_EULUMDAT_PHOTOMETRICOBJ},
    };
    // A model snapshot taken before any attempt, compared again once all attempts are done.
    const luminaire::ProductModel before = ModelOf(Doc());
    for (const Case& c : cases) {
        for (const std::u16string& path : {damaged, missing}) {
            SCOPED_TRACE(std::string(c.what) + " from " + Utf8(path));
            ASSERT_TRUE(Select(c.entry));
            prompts.AnswerFileDialog(Chosen(path));
            // Each attempt gets its file answer and an OK for the error box before the click.
            prompts.AnswerMessageBox(IDOK);
            const std::size_t boxes = prompts.MessageBoxes().size();
            ASSERT_TRUE(Click(c.command));
            // Exactly one message box for each failed attempt.
            ASSERT_EQ(prompts.MessageBoxes().size(), boxes + 1);
            const std::u16string& text = prompts.MessageBoxes().back().text;
            // The text starts with a fixed line, then the path, then a newline; for the damaged
            // file that is "Failed to open document.\n", the damaged path and "\n". The next check
            // requires more text after that, the reason.
            EXPECT_TRUE(StartsWith(text, u"Failed to open document.\n" + path + u"\n")) << Utf8(text);
            EXPECT_GT(text.size(), (u"Failed to open document.\n" + path + u"\n").size()) << "a reason";
            EXPECT_EQ(UndoSteps(), 0u);
            // A failed import adds no undo step and keeps the selection where it was.
            EXPECT_EQ(Tree()->GetSelectedViewHolder(), c.entry);
        }
    }
    EXPECT_EQ(ModelOf(Doc()), before);
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    // A cancelled dialog says nothing.
    prompts.AnswerFileDialog(ui::FileDialogAnswer{});
    ASSERT_TRUE(Click(ID_ADD_EULUMDAT_PHOTOMETRICOBJ));
    EXPECT_EQ(UndoSteps(), 0u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- A new object its holder refuses ----

// Makes DataItems whose M3D name cannot be read: the holder refuses them.
class RefusedDataItems final : public com::ComObject<RefusedDataItems, IClassFactory> {
public:
    // One hook for each object made; the factory keeps them alive, and their count shows how many
    // objects were made.
    std::vector<std::unique_ptr<luminaire::testing::Hook>> hooks;
    // The class factory obtained for CLSID_DataItem before this one is registered; each object is
    // made through it.
    ComPtr<IClassFactory> real;
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        ComPtr<IDataItem> object;
        // Always asks the real factory for IDataItem, whatever riid the caller wanted, so that the
        // object can be wrapped before the caller sees it.
        HRESULT hr = real->CreateInstance(outer, IID_IDataItem, object.ReleaseAndGetVoidAddressOf());
        if (FAILED(hr)) return hr;
        hooks.push_back(std::make_unique<luminaire::testing::Hook>(object));
        // From then on the wrapped object's get_M3DName fails with E_FAIL.
        hooks.back()->FailMethod("get_M3DName", E_FAIL);
        // The caller gets the interface it asked for from the hook's IUnknown, so it holds the
        // wrapped object.
        return hooks.back()->Unknown()->QueryInterface(riid, ppv);
    }
    // Locking the server has nothing to do here and always succeeds.
    HRESULT LockServer(BOOL) override { return S_OK; }
};

TEST_F(EditorTest, ANewObjectThatItsHolderRefusesNeverEntersTheTree)
{
    Start({Tyx("lamp.tyx")});
    ComPtr<RefusedDataItems> factory = RefusedDataItems::Make();
    // The real factory is fetched before this one is registered, so RefusedDataItems wraps the
    // real class and not itself.
    ASSERT_EQ(CoGetClassObject(CLSID_DataItem, CLSCTX_ALL, nullptr, IID_IClassFactory,
                               factory->real.ReleaseAndGetVoidAddressOf()),
              S_OK);
    DWORD cookie = 0;
    // From here until the revoke, requests for CLSID_DataItem in this process reach the wrapping
    // factory.
    ASSERT_EQ(CoRegisterClassObject(CLSID_DataItem, factory.Get(), CLSCTX_ALL, 0, &cookie), S_OK);
    ASSERT_TRUE(Select(Root()));
    ASSERT_TRUE(Click(ID_ADD_DATAITEM));
    // Revoked right after the add, so the next add uses the real class.
    CoRevokeClassObject(cookie);
    // One DataItem was made and refused: the tree, the product and the undo history are unchanged,
    // and the Product stays selected.
    EXPECT_EQ(factory->hooks.size(), 1u);
    EXPECT_EQ(Root()->DataItemViews().size(), 1u);
    EXPECT_EQ(Doc()->GetHolderProduct()->GetDataItemCount(), 1);
    EXPECT_EQ(UndoSteps(), 0u);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), Root());

    // The real class again: the new DataItem enters the tree.
    ASSERT_TRUE(Click(ID_ADD_DATAITEM));
    EXPECT_EQ(Root()->DataItemViews().size(), 2u);
    EXPECT_EQ(UndoSteps(), 1u);
    // The app is shut down here, before the factory and the hooks it holds leave scope at the end
    // of the test.
    app->ExitInstance();
    app.reset();
}

// ---- Eulumdat export ----

// ---- The tree's index of its entries ----

// Every entry of the tree is the one its tree's index gives for its holder
// (and the one the walk over the entries finds); the index gives nothing for
// the holders in `gone`.
void ExpectIndexed(CLeftView* view, const std::vector<CTYXHolder*>& gone = {})
{
    // Walks the tree depth-first with a stack of sibling chains: each chain is walked in full, and
    // the first child of each item is pushed for later.
    CTreeCtrl& tree = view->GetTreeCtrl();
    std::vector<HTREEITEM> pending{tree.GetRootItem()};
    UINT seen = 0;
    while (!pending.empty()) {
        HTREEITEM item = pending.back();
        pending.pop_back();
        for (; item; item = tree.GetNextSiblingItem(item)) {
            ++seen;
            // Each item's data holds the pointer to its entry; a null pointer means an item
            // without an entry.
            auto* entry = reinterpret_cast<CTYXViewHolder*>(tree.GetItemData(item));
            ASSERT_NE(entry, nullptr);
            // Three views must agree: the entry's own tree handle, the view's index (FindEntry)
            // and the walk over the entries (FindViewHolder).
            EXPECT_EQ(entry->GetTreeItem(), item);
            EXPECT_EQ(view->FindEntry(entry->GetHolder()), entry) << Utf8(tree.GetItemText(item));
            EXPECT_EQ(view->GetRootViewHolder()->FindViewHolder(entry->GetHolder()), entry);
            if (HTREEITEM child = tree.GetChildItem(item)) pending.push_back(child);
        }
    }
    // Every item of the control was reached, so no subtree was skipped.
    EXPECT_EQ(seen, tree.GetCount());
    // The holders in gone must have left the index.
    for (CTYXHolder* holder : gone) EXPECT_EQ(view->FindEntry(holder), nullptr);
}

// The holders of an entry and of every entry below it.
std::vector<CTYXHolder*> HoldersBelow(CTYXViewHolder* entry)
{
    // The entry's own holder first, then every holder below it depth-first: normal LEOs, emergency
    // LEOs, then each LEO's LampData and its PhotometricObj. Undo must bring back the same list in
    // the same order.
    std::vector<CTYXHolder*> holders{entry->GetHolder()};
    auto add = [&](const ViewHolderList& list) {
        for (const auto& child : list) {
            const std::vector<CTYXHolder*> below = HoldersBelow(child.get());
            holders.insert(holders.end(), below.begin(), below.end());
        }
    };
    if (auto* item = dynamic_cast<CTYXViewHolderDataItem*>(entry)) {
        add(item->LightEmittingObjViews());
        add(item->EmergencyLightEmittingObjViews());
    }
    if (auto* leo = dynamic_cast<CTYXViewHolderLightEmittingObj*>(entry)) {
        add(leo->LampDataViews());
        // The PhotometricObj holder is added directly; nothing below its entry is walked.
        if (leo->GetPhotometricObjView()) holders.push_back(leo->GetPhotometricObjView()->GetHolder());
    }
    return holders;
}

TEST_F(EditorTest, TheTreesIndexFollowsDeletesAddsUndoAndRedoOfDataItemsAndTheirChildren)
{
    luminaire::ProductModel m = ValidProduct();
    // Both go into the normal LEO list of the middle DataItem; the second one is flagged as an
    // emergency one.
    m.dataItems.push_back(Item(1, {Leo(u"second"), Emergency(u"second's emergency")}));
    m.dataItems.push_back(Item(1, {Leo(u"third")}));
    // The middle DataItem's first LEO gets a second LampData.
    m.dataItems[1].lightEmitting[0].lampData.push_back(m.dataItems[1].lightEmitting[0].lampData[0]);
    Start({Tyx("three.tyx", m)});
    ExpectIndexed(Tree());

    // The middle DataItem goes with its objects, lamps and distributions.
    CTYXHolder* middle = DataItemEntry(1)->GetHolder();
    const std::vector<CTYXHolder*> below = HoldersBelow(DataItemEntry(1));
    // 1 DataItem + 4 for its first LEO (itself, two LampData, a PhotometricObj) + 3 for its second
    // LEO (itself, one LampData, a PhotometricObj) = 8.
    ASSERT_EQ(below.size(), 8u);
    const UINT whole = Tree()->GetTreeCtrl().GetCount();
    ASSERT_TRUE(Select(DataItemEntry(1)));
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    ASSERT_EQ(Root()->DataItemViews().size(), 2u);
    // Each of the 8 holders had one tree item, so the count drops by exactly 8.
    EXPECT_EQ(Tree()->GetTreeCtrl().GetCount(), whole - 8);
    ExpectIndexed(Tree(), below);

    // Undo brings the same holders back under new entries, in their place.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_EQ(Root()->DataItemViews().size(), 3u);
    EXPECT_EQ(DataItemEntry(1)->GetHolder(), middle);
    EXPECT_EQ(HoldersBelow(DataItemEntry(1)), below);
    EXPECT_EQ(Tree()->GetTreeCtrl().GetCount(), whole);
    ExpectIndexed(Tree());

    // Redo and undo again; then a LampData of the restored DataItem goes.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ExpectIndexed(Tree(), below);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ExpectIndexed(Tree());
    CTYXViewHolderLightEmittingObj* leo = LeoEntry(0, 1);
    ASSERT_NE(leo, nullptr);
    ASSERT_EQ(leo->LampDataViews().size(), 2u);
    CTYXHolder* lamp = leo->LampDataViews()[1]->GetHolder();
    ASSERT_TRUE(Select(leo->LampDataViews()[1].get()));
    // Deleting a LampData of the restored DataItem takes only that holder out of the index.
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    ExpectIndexed(Tree(), {lamp});

    // A new DataItem enters the index; undone, it leaves it; redone, it is
    // back under the same holder.
    ASSERT_TRUE(Select(Root()));
    // A new DataItem goes at the end of the list.
    ASSERT_TRUE(Click(ID_ADD_DATAITEM));
    ASSERT_EQ(Root()->DataItemViews().size(), 4u);
    CTYXHolder* added = Root()->DataItemViews().back()->GetHolder();
    ExpectIndexed(Tree(), {lamp});
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ExpectIndexed(Tree(), {lamp, added});
    // Redo brings the DataItem back under the same holder, and the index finds the new entry for
    // it.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(Tree()->FindEntry(added), Root()->DataItemViews().back().get());
    ExpectIndexed(Tree(), {lamp});
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, AnEditAfterADeleteAndItsUndoShowsOnTheRestoredEntryInEveryFrame)
{
    luminaire::ProductModel m = ValidProduct();
    m.dataItems.push_back(Item(1, {Leo(u"second")}));
    m.dataItems.push_back(Item(1, {Leo(u"third")}));
    Start({Tyx("three.tyx", m)});
    CChildFrame* a = ActiveFrame();
    ASSERT_TRUE(Click(ID_WINDOW_NEW));
    CChildFrame* b = ActiveFrame();
    ASSERT_NE(b, a);

    // Frame B deletes the middle DataItem and takes the delete back: both
    // trees have new entries over the same holder.
    CTYXHolder* middle = DataItemEntry(1)->GetHolder();
    ASSERT_TRUE(Select(DataItemEntry(1)));
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_EQ(Root()->DataItemViews().size(), 3u);
    // In both frames the index is whole, and it gives for the middle holder the entry now at index
    // 1.
    for (CChildFrame* frame : {a, b}) {
        ExpectIndexed(frame->GetLeftView());
        EXPECT_EQ(frame->GetLeftView()->FindEntry(middle),
                  frame->GetLeftView()->GetRootViewHolder()->DataItemViews()[1].get());
    }

    // An edit of the restored DataItem, then another entry selected: undo
    // and redo go back to the restored entry and show the value on its page.
    ASSERT_TRUE(Select(DataItemEntry(1)));
    ASSERT_TRUE(ui::testing::TypeInto(ActivePage(), IDC_MANUFACTURER, u"Restored"));
    ui::testing::PressTab(ActivePage());
    ASSERT_EQ(DataItemEntry(1)->GetDataItemHolder()->GetManufacturer(), u"Restored");
    // Another entry is selected, so undo must move the selection back to the restored DataItem.
    ASSERT_TRUE(Select(LeoEntry(0, 2)));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), DataItemEntry(1));
    EXPECT_EQ(Form()->GetCurrentViewHolder(), DataItemEntry(1));
    // Undo shows the old "Kest Item" on the restored entry's page.
    EXPECT_EQ(ItemText(ActivePage(), IDC_MANUFACTURER), u"Kest Item");
    ASSERT_TRUE(Select(DataItemEntry(0)));
    // Redo starts with the first DataItem selected and moves back to the restored entry, where
    // "Restored" shows again.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), DataItemEntry(1));
    EXPECT_EQ(ItemText(ActivePage(), IDC_MANUFACTURER), u"Restored");

    // The other frame, made active, finds its own restored entry for the
    // next undo (ASan would catch an entry of a tree that is gone).
    Main()->MDIActivate(a);
    ui::testing::ProcessEvents();
    ASSERT_EQ(ActiveFrame(), a);
    // Undo in frame A selects A's own entry for the middle holder and shows its page.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(a->GetLeftView()->GetSelectedViewHolder(), a->GetLeftView()->FindEntry(middle));
    EXPECT_EQ(a->GetEditorView()->GetCurrentViewHolder(), a->GetLeftView()->FindEntry(middle));
    EXPECT_EQ(ItemText(ActivePage(), IDC_MANUFACTURER), u"Kest Item");

    // Closing frame B leaves frame A's index whole.
    b->SendMessage(WM_CLOSE);
    ui::testing::ProcessEvents();
    ASSERT_EQ(ActiveFrame(), a);
    ExpectIndexed(Tree());
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), DataItemEntry(1));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// Both '/' and '\\' separate the file name from the folder. An empty path, or one ending in a
// separator, leaves only the indexes: "/data/", 3, 12 gives "_3_12.ldt". Negative indexes keep
// their minus sign.
TEST(ExportName, TheDocumentsFileNameThenTheIndexes)
{
    struct Case {
        std::u16string path;
        LONG dataItem, leo;
        std::u16string name;
    };
    const Case cases[] = {
        {u"/home/user/lamp.tyx", 0, 1, u"lamp.tyx_0_1.ldt"},
        {u"C:\\Users\\user\\lamp.tyx", 2, 0, u"lamp.tyx_2_0.ldt"},
        {u"lamp.tyx", 0, 0, u"lamp.tyx_0_0.ldt"},
        {u"", 0, 1, u"_0_1.ldt"},
        {u"/data/lamp.tyx", -1, -1, u"lamp.tyx_-1_-1.ldt"},
        {u"/data/", 3, 12, u"_3_12.ldt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTYXViewHolderLightEmittingObj::ExportName(c.path, c.dataItem, c.leo), c.name) << Utf8(c.path);
}

TEST_F(EditorTest, ExportAsEulumdatProposesTheDocumentsNameAndWritesTheFile)
{
    luminaire::ProductModel m = ValidProduct();
    m.dataItems[0].lightEmitting.push_back(Leo(u"second"));
    Start({Tyx("lamp.tyx", m)});
    // The second LEO of the first DataItem, so the proposed name ends in _0_1.
    ASSERT_TRUE(Select(LeoEntry(1)));
    ASSERT_TRUE(Enabled(ID_EXPORT_EULUMDAT));
    const std::u16string out = dir.File("out.ldt");
    prompts.AnswerFileDialog(Chosen(out));
    ASSERT_TRUE(Click(ID_EXPORT_EULUMDAT));
    // One dialog, a save dialog (open is false), with "lamp.tyx_0_1.ldt" as its proposed name.
    ASSERT_EQ(prompts.FileDialogs().size(), 1u);
    EXPECT_FALSE(prompts.FileDialogs()[0].open);
    EXPECT_EQ(prompts.FileDialogs()[0].initialName, u"lamp.tyx_0_1.ldt");
    // The chosen file exists and is not empty.
    EXPECT_TRUE(std::filesystem::file_size(std::filesystem::path(Utf8(out))) > 0);
    // The file is read back as an Eulumdat file.
    ASSERT_TRUE(Select(LeoEntry(0)));
    prompts.AnswerFileDialog(Chosen(out));
    // Reading the file back as a PhotometricObj gives one undo step, so the export wrote a file
    // the import accepts.
    ASSERT_TRUE(Click(ID_ADD_EULUMDAT_PHOTOMETRICOBJ));
    EXPECT_EQ(UndoSteps(), 1u);
    // Disabled where there is nothing to export.
    ASSERT_TRUE(Select(DataItemEntry()));
    // A DataItem has no photometry to export, so the command is disabled there.
    EXPECT_FALSE(Enabled(ID_EXPORT_EULUMDAT));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, AnExportTheObjectRefusesShowsExportFailed)
{
    Start();
    // Documents opened from here on are HookedEditorDoc objects carrying a hook.
    UseHookedDocuments();
    auto* doc = dynamic_cast<HookedEditorDoc*>(Open(Tyx("lamp.tyx")));
    ASSERT_NE(doc, nullptr);
    // The document's objects no longer answer for IEulumdatData.
    doc->hook->RefuseInterface(IID_IEulumdatData);
    ASSERT_TRUE(Select(LeoEntry()));
    const std::u16string out = dir.File("out.ldt");
    prompts.AnswerFileDialog(Chosen(out));
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(Click(ID_EXPORT_EULUMDAT));
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    // One message box with the fixed export error text.
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: Export failed");
    // No file is written at the chosen path.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Utf8(out))));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
