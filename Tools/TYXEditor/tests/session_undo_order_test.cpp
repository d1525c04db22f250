// Undo and redo give back every list exactly, order included: the Product's
// pictures, the light-emitting objects, DataItems and lamps of the tree, the
// rows of a table and the user properties, driven through the real editor's
// pages, tree and menus. Each case is a sequence of steps, held after every
// step against a model of the list with its history:
//
//     "+"   the user adds an entry
//     "-N"  the user removes the entry at position N
//     "u"   Edit > Undo        "r"  Edit > Redo
//
// A new entry goes at the end of its list, a new row of a table to the place
// its key gives it. At the end of a sequence the document is saved and the
// file read back: it holds the list the editor shows.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "Tools/TYXEditor/tests/picture_bytes.h"

#include <QApplication>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Tools/TYXEditor/pages/light_emitting_obj_lmf.h"
#include "Tools/TYXEditor/pages/page_classes.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjLMF.h"
#include "Tools/TYXEditor/res/dialogs/ProductPictures.h"
#include "Tools/TYXEditor/res/dialogs/ProductUserProp.h"
#include "platform/com/objbase.h"
#include "platform/ui/controls.h"
#include "platform/ui/ddx.h"

namespace editor_test {
namespace {

constexpr LANGID kEnglishUK = 2057;

// The states a list went through, and the one it is in now.
template <class T>
class ListHistory {
public:
    explicit ListHistory(std::vector<T> start) : states_{std::move(start)} {}
    const std::vector<T>& Now() const { return states_[at_]; }
    void Changed(std::vector<T> next)
    {
        states_.resize(at_ + 1);
        states_.push_back(std::move(next));
        ++at_;
    }
    bool Undo()
    {
        if (at_ == 0) return false;
        --at_;
        return true;
    }
    bool Redo()
    {
        if (at_ + 1 >= states_.size()) return false;
        ++at_;
        return true;
    }

private:
    std::vector<std::vector<T>> states_;
    std::size_t at_ = 0;
};

// One kind of list as the user edits it. Entries are told apart by a value
// that stays with the entry through removal and undo (a picture's address,
// a holder, a property's name).
template <class T>
struct EditedList {
    std::function<std::vector<T>()> entries;
    std::function<void()> add;
    std::function<void(int)> remove;
    // What the page or the tree shows, checked beside `entries` (may be empty).
    std::function<void(const std::vector<T>&)> checkShown;
    // A new entry goes at the end; else where the list's order puts it.
    bool appends = true;
};

std::vector<std::string> Steps(const std::string& sequence)
{
    std::istringstream in(sequence);
    std::vector<std::string> steps;
    for (std::string step; in >> step;) steps.push_back(step);
    return steps;
}

// The child holders a parent holder lists, in its order.
//     count: int()   get: CTYXHolder*(int)
template <class Count, class Get>
std::function<std::vector<CTYXHolder*>()> ChildHolders(Count count, Get get)
{
    return [count, get] {
        std::vector<CTYXHolder*> out;
        for (int i = 0; i < count(); ++i) out.push_back(get(i));
        return out;
    };
}

class UndoOrderTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Start();
    }

    // Runs the sequence on the list, checking it after every step.
    template <class T>
    void Run(const std::string& sequence, EditedList<T>& list)
    {
        ListHistory<T> history(list.entries());
        for (const std::string& step : Steps(sequence)) {
            SCOPED_TRACE("step " + step + " of \"" + sequence + "\"");
            clock_.Advance(2000);  // no step merges into the one before
            if (step == "u") {
                ASSERT_TRUE(history.Undo());
                ASSERT_TRUE(Click(ID_EDIT_UNDO));
            } else if (step == "r") {
                ASSERT_TRUE(history.Redo());
                ASSERT_TRUE(Click(ID_EDIT_REDO));
            } else if (step == "+") {
                const std::vector<T> before = history.Now();
                list.add();
                const std::vector<T> now = list.entries();
                ASSERT_EQ(now.size(), before.size() + 1);
                // The others stay as they were around the new one.
                std::size_t at = 0;
                while (at < before.size() && before[at] == now[at]) ++at;
                if (list.appends) {
                    EXPECT_EQ(at, before.size());
                }
                std::vector<T> others = now;
                others.erase(others.begin() + static_cast<std::ptrdiff_t>(at));
                ASSERT_EQ(others, before);
                history.Changed(now);
            } else {
                ASSERT_EQ(step[0], '-');
                const int at = std::stoi(step.substr(1));
                std::vector<T> next = history.Now();
                ASSERT_LT(static_cast<std::size_t>(at), next.size());
                next.erase(next.begin() + at);
                list.remove(at);
                history.Changed(std::move(next));
            }
            ASSERT_EQ(list.entries(), history.Now());
            if (list.checkShown) list.checkShown(history.Now());
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    // Opens the product's file; its path stays for Saved().
    CTYXEditorDoc* OpenProduct(const luminaire::ProductModel& model)
    {
        path_ = Tyx("order.tyx", model);
        CTYXEditorDoc* doc = Open(path_);
        EXPECT_NE(doc, nullptr);
        return doc;
    }
    // File > Save when there is something to save, then the file read back.
    luminaire::ProductModel Saved()
    {
        if (Doc() && Doc()->IsModified()) {
            EXPECT_TRUE(Enabled(ID_FILE_SAVE)) << Doc()->GetValidationLevel();
            EXPECT_TRUE(Click(ID_FILE_SAVE));
        }
        luminaire::ProductModel model;
        ComPtr<IPersistFile> file;
        EXPECT_EQ(CoCreateInstance(CLSID_Product, nullptr, kTyxCreateContext, IID_IPersistFile,
                                   file.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        if (!file) return model;
        EXPECT_EQ(file->Load(path_.c_str(), STGM_READ), S_OK);
        EXPECT_EQ(luminaire::SnapshotOf(file.Get(), model), S_OK);
        return model;
    }

    // The entries of a tree item, in the tree's order.
    std::vector<HTREEITEM> TreeChildren(HTREEITEM parent)
    {
        CTreeCtrl& tree = Tree()->GetTreeCtrl();
        std::vector<HTREEITEM> items;
        for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item))
            items.push_back(item);
        return items;
    }
    // The tree entries of the views, in the lists' order.
    static std::vector<HTREEITEM> ItemsOf(std::initializer_list<const ViewHolderList*> lists)
    {
        std::vector<HTREEITEM> items;
        for (const ViewHolderList* list : lists)
            for (const auto& view : *list) items.push_back(view->GetTreeItem());
        return items;
    }
    // The holders behind the views.
    static std::vector<CTYXHolder*> HoldersOf(const ViewHolderList& views)
    {
        std::vector<CTYXHolder*> holders;
        for (const auto& view : views) holders.push_back(view->GetHolder());
        return holders;
    }

    ScopedTickCount clock_{100000};
    std::u16string path_;
};

// ---- pictures ----

class PictureOrderTest : public UndoOrderTest, public ::testing::WithParamInterface<const char*> {};

// Each picture has a size of its own, so the page's list shows which is where.
std::u16string SizeText(std::size_t n) { return ui::FormatDialogInt(static_cast<int>(8 + 4 * n)) + u" x 8"; }

TEST_P(PictureOrderTest, UndoGivesBackThePicturesInTheirOrder)
{
    luminaire::ProductModel model = ValidProduct();
    std::vector<std::u16string> sizes;  // by address
    std::vector<std::u16string> urls;
    for (const char16_t* name : {u"C:\\pictures\\A.png", u"C:\\pictures\\B.png", u"C:\\pictures\\C.png"}) {
        model.pictures.push_back({name, ImageBytes(static_cast<int>(8 + 4 * urls.size()), 8, Qt::blue, "PNG")});
        urls.push_back(name);
    }
    CTYXEditorDoc* doc = OpenProduct(model);
    ASSERT_NE(doc, nullptr);
    auto* page = ShowPage<CTYXPropPageProductPictures>(Root());
    ASSERT_NE(page, nullptr);

    EditedList<std::u16string> pictures;
    pictures.entries = [doc] {
        std::vector<std::u16string> out;
        for (const luminaire::AttachedFile& p : ModelOf(doc).pictures) out.push_back(p.url);
        return out;
    };
    pictures.add = [&] {
        const std::u16string file = dir.File("added" + std::to_string(urls.size()) + ".png");
        WriteBytes(file, ImageBytes(static_cast<int>(8 + 4 * urls.size()), 8, Qt::red, "PNG"));
        urls.push_back(file);
        ASSERT_EQ(ShowPage<CTYXPropPageProductPictures>(Root()), page);
        prompts.AnswerFileDialog(Chosen(file));
        ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PICTURES_ADD));
    };
    pictures.remove = [&](int at) {
        ASSERT_EQ(ShowPage<CTYXPropPageProductPictures>(Root()), page);
        ASSERT_TRUE(ui::testing::ChooseListItem(page, IDC_PICTURES_LIST, at));
        ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PICTURES_REMOVE));
    };
    pictures.checkShown = [&](const std::vector<std::u16string>& now) {
        ASSERT_EQ(ShowPage<CTYXPropPageProductPictures>(Root()), page);
        auto* list = static_cast<CListBox*>(page->GetDlgItem(IDC_PICTURES_LIST));
        ASSERT_NE(list, nullptr);
        std::vector<std::u16string> shown, expected;
        for (int i = 0; i < list->GetCount(); ++i) {
            std::u16string text;
            list->GetText(i, text);
            shown.push_back(text);
        }
        for (const std::u16string& url : now)
            expected.push_back(SizeText(static_cast<std::size_t>(std::find(urls.begin(), urls.end(), url) -
                                                                 urls.begin())));
        EXPECT_EQ(shown, expected);
    };
    Run(GetParam(), pictures);
    if (HasFatalFailure()) return;

    const luminaire::ProductModel saved = Saved();
    std::vector<std::u16string> written;
    for (const luminaire::AttachedFile& p : saved.pictures) written.push_back(p.url);
    EXPECT_EQ(written, pictures.entries());
}

INSTANTIATE_TEST_SUITE_P(Sequences, PictureOrderTest,
                         ::testing::Values("+ -0 u u",              // the case users met: A B C again
                                           "-1 u",                  // back between its neighbours
                                           "-0 -0 u u",             // two removals undone in turn
                                           "-2 -0 u r u u r r u u",  // redo takes the same places
                                           "+ -1 + u u r u u",       // adds and removals mixed
                                           "-1 + u u r r"));

// ---- objects of the tree ----

class TreeOrderTest : public UndoOrderTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Cut (odd removals) or Delete (even ones) of an entry chosen in the
    // tree; an add is a new object from the Edit menu on its parent.
    void RemoveEntry(CTYXViewHolder* entry)
    {
        ASSERT_TRUE(Select(entry));
        ASSERT_TRUE(Click(removals_++ % 2 == 0 ? ID_DELETE_OBJ : ID_EDIT_CUT));
    }
    void AddTo(CTYXViewHolder* parent, UINT command)
    {
        ASSERT_TRUE(Select(parent));
        ASSERT_TRUE(Enabled(command));
        ASSERT_TRUE(Click(command));
    }
    // The views in the holders' order, and the tree items in the views'.
    void CheckViews(const std::vector<CTYXHolder*>& now, const ViewHolderList& views, HTREEITEM parent,
                    std::initializer_list<const ViewHolderList*> allLists)
    {
        EXPECT_EQ(HoldersOf(views), now);
        EXPECT_EQ(TreeChildren(parent), ItemsOf(allLists));
    }

    int removals_ = 0;
};

TEST_P(TreeOrderTest, UndoGivesBackTheLightEmittingObjectsInTheirPlaces)
{
    luminaire::ProductModel model = ValidProduct();
    luminaire::DataItemModel& item = model.dataItems[0];
    item.lightEmitting = {Leo(u"a"), Leo(u"b"), Leo(u"c")};
    luminaire::LightEmittingObjModel emergency = Leo(u"e");
    emergency.isEmergency = 1;
    item.emergency = {emergency};
    CTYXEditorDoc* doc = OpenProduct(model);
    ASSERT_NE(doc, nullptr);
    CTYXViewHolderDataItem* itemEntry = DataItemEntry();
    ASSERT_NE(itemEntry, nullptr);
    CTYXHolderDataItem* holder = doc->GetHolderProduct()->GetDataItem(0);

    EditedList<CTYXHolder*> leos;
    leos.entries = ChildHolders([holder] { return holder->GetLightEmittingObjCount(); },
                                [holder](int i) { return holder->GetLightEmittingObj(i); });
    leos.add = [&] { AddTo(itemEntry, ID_ADD_LEO); };
    leos.remove = [&](int at) { RemoveEntry(LeoEntry(static_cast<std::size_t>(at))); };
    leos.checkShown = [&](const std::vector<CTYXHolder*>& now) {
        CheckViews(now, itemEntry->LightEmittingObjViews(), itemEntry->GetTreeItem(),
                   {&itemEntry->LightEmittingObjViews(), &itemEntry->EmergencyLightEmittingObjViews()});
        // The object holds them in the same order.
        const luminaire::DataItemModel object = ModelOf(doc).dataItems[0];
        ASSERT_EQ(object.lightEmitting.size(), now.size());
        for (std::size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ(object.lightEmitting[i].name,
                      static_cast<CTYXHolderLightEmittingObj*>(now[i])->GetName());
    };
    Run(GetParam(), leos);
    if (HasFatalFailure()) return;

    std::vector<std::u16string> shown, written;
    for (CTYXHolder* leo : leos.entries()) shown.push_back(static_cast<CTYXHolderLightEmittingObj*>(leo)->GetName());
    const luminaire::ProductModel saved = Saved();
    for (const auto& leo : saved.dataItems[0].lightEmitting) written.push_back(leo.name);
    EXPECT_EQ(written, shown);
}

TEST_P(TreeOrderTest, UndoGivesBackTheDataItemsAndLampsInTheirPlaces)
{
    luminaire::ProductModel model = ValidProduct();
    // Luminaires all three, so that any of them may go while one stays.
    for (const char16_t* name : {u"second", u"third"}) {
        luminaire::DataItemModel other;
        other.type = 1;
        other.manufacturer = name;
        model.dataItems.push_back(other);
    }
    luminaire::LightEmittingObjModel& leo = model.dataItems[0].lightEmitting[0];
    for (const char16_t* name : {u"second lamp", u"third lamp"}) {
        luminaire::LampDataModel lamp = leo.lampData[0];
        lamp.name = {{1033, name}};
        leo.lampData.push_back(lamp);
    }
    CTYXEditorDoc* doc = OpenProduct(model);
    ASSERT_NE(doc, nullptr);
    CTYXHolderProduct* product = doc->GetHolderProduct();

    EditedList<CTYXHolder*> items;
    items.entries = ChildHolders([product] { return product->GetDataItemCount(); },
                                 [product](int i) { return product->GetDataItem(i); });
    items.add = [&] { AddTo(Root(), ID_ADD_DATAITEM); };
    items.remove = [&](int at) { RemoveEntry(DataItemEntry(static_cast<std::size_t>(at))); };
    items.checkShown = [&](const std::vector<CTYXHolder*>& now) {
        CheckViews(now, Root()->DataItemViews(), Root()->GetTreeItem(),
                   {&Root()->DataItemViews(), &Root()->UserDataItemViews()});
    };
    Run(GetParam(), items);
    if (HasFatalFailure()) return;

    CTYXViewHolderLightEmittingObj* leoEntry = LeoEntry();
    ASSERT_NE(leoEntry, nullptr);
    auto* leoHolder = static_cast<CTYXHolderLightEmittingObj*>(leoEntry->GetHolder());
    EditedList<CTYXHolder*> lamps;
    lamps.entries = ChildHolders([leoHolder] { return leoHolder->GetLampDataCount(); },
                                 [leoHolder](int i) { return leoHolder->GetLampData(i); });
    lamps.add = [&] { AddTo(leoEntry, ID_ADD_LAMPDATA); };
    lamps.remove = [&](int at) { RemoveEntry(leoEntry->LampDataViews()[static_cast<std::size_t>(at)].get()); };
    lamps.checkShown = [&](const std::vector<CTYXHolder*>& now) {
        EXPECT_EQ(HoldersOf(leoEntry->LampDataViews()), now);
        // The photometric object's entry stays after the lamps.
        std::vector<HTREEITEM> expected = ItemsOf({&leoEntry->LampDataViews()});
        ASSERT_NE(leoEntry->GetPhotometricObjView(), nullptr);
        expected.push_back(leoEntry->GetPhotometricObjView()->GetTreeItem());
        EXPECT_EQ(TreeChildren(leoEntry->GetTreeItem()), expected);
    };
    Run(GetParam(), lamps);
}

INSTANTIATE_TEST_SUITE_P(Sequences, TreeOrderTest,
                         ::testing::Values("-0 u",                 // the first one back before the others
                                           "-1 u r u",              // cut, undo, redo, undo
                                           "-1 -0 u u",             // two removals undone in turn
                                           "+ -0 u u",              // an addition kept at the end
                                           "-2 -0 u r u u r r u u",  // redo takes the same places
                                           "+ -1 + u u r u u"));

// ---- table rows ----

class TableOrderTest : public UndoOrderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TableOrderTest, UndoGivesBackTheRowsOfTheMaintenanceTable)
{
    luminaire::ProductModel model = ValidProduct();
    luminaire::LightEmittingObjModel& leo = model.dataItems.at(0).lightEmitting.at(0);
    leo.maintenanceIntervals = std::vector<double>{1000, 2000, 3000};
    leo.maintenanceFactors = {std::vector<double>{0.9, 0.8, 0.7}, std::vector<double>{0.85, 0.75, 0.65},
                              std::vector<double>{0.8, 0.7, 0.6}, std::vector<double>{0.7, 0.6, 0.5}};
    CTYXEditorDoc* doc = OpenProduct(model);
    ASSERT_NE(doc, nullptr);
    auto* holder = static_cast<CTYXHolderLightEmittingObj*>(LeoEntry()->GetHolder());
    const auto page = [this] { return ShowPage<CTYXPropPageLightEmittingObjLMF>(LeoEntry()); };
    // New intervals between, before and after the others.
    const std::vector<std::u16string> added{u"1500", u"500", u"2500", u"4000"};
    std::size_t adds = 0;

    EditedList<double> rows;
    rows.appends = false;
    rows.entries = [holder] {
        std::vector<TYX_LMF> read;
        EXPECT_EQ(holder->GetLMFArray(read), S_OK);
        std::vector<double> intervals;
        for (const TYX_LMF& row : read) intervals.push_back(row.interval);
        return intervals;
    };
    rows.add = [&] {
        CTYXPropPageLightEmittingObjLMF* lmf = page();
        ASSERT_NE(lmf, nullptr);
        ASSERT_LT(adds, added.size());
        CMyTable& grid = lmf->GetTable();
        ASSERT_TRUE(ui::testing::ClickListCell(&grid, grid.GetItemCount() - 1, 0));
        ui::testing::TypeText(QApplication::focusWidget(), added[adds++]);
        ui::testing::SendKeys(lmf, "Tab");
    };
    rows.remove = [&](int at) {
        CTYXPropPageLightEmittingObjLMF* lmf = page();
        ASSERT_NE(lmf, nullptr);
        ASSERT_TRUE(ui::testing::ClickListCell(&lmf->GetTable(), at, 1));
        ASSERT_TRUE(ui::testing::ClickControl(lmf, IDC_LMF_DELETE_ROW));
    };
    rows.checkShown = [&](const std::vector<double>& now) {
        CTYXPropPageLightEmittingObjLMF* lmf = page();
        ASSERT_NE(lmf, nullptr);
        CMyTable& grid = lmf->GetTable();
        std::vector<std::u16string> shown, expected;
        for (int i = 0; i < grid.GetItemCount(); ++i) shown.push_back(grid.GetItemText(i, 0));
        for (double interval : now) expected.push_back(ThreeDecimals(interval));
        expected.push_back(u"");  // the empty row for a new one
        EXPECT_EQ(shown, expected);
    };
    Run(GetParam(), rows);
    if (HasFatalFailure()) return;

    const luminaire::ProductModel saved = Saved();
    EXPECT_EQ(saved.dataItems[0].lightEmitting[0].maintenanceIntervals, rows.entries());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sequences, TableOrderTest,
                         // (Removing the row just added would undo the add instead.)
                         ::testing::Values("-0 u", "-1 -0 u u r", "+ -0 u u r r", "-2 -0 u r u u r r u u",
                                           "+ -2 + u u r u u"));

// ---- user properties ----

class UserPropOrderTest : public UndoOrderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UserPropOrderTest, UndoGivesBackTheUserPropertiesInTheirOrder)
{
    luminaire::ProductModel model = ValidProduct();
    // Named against the order of the page's sorted name list.
    for (const char16_t* name : {u"Zinc", u"Mass", u"Arm"})
        model.userProperties.push_back({name, {{kEnglishUK, std::u16string(u"shown ") + name, u"value"}}});
    CTYXEditorDoc* doc = OpenProduct(model);
    ASSERT_NE(doc, nullptr);
    CTYXHolderProduct* product = doc->GetHolderProduct();
    auto* page = ShowPage<CTYXPropPageProductUserProp>(Root());
    ASSERT_NE(page, nullptr);
    int added = 0;

    EditedList<std::u16string> props;
    props.entries = [product] {
        std::vector<std::u16string> out;
        for (int i = 0; i < product->GetUserPropCount(); ++i) out.push_back(product->GetUserProp(i)->GetName());
        return out;
    };
    props.add = [&] {
        ASSERT_EQ(ShowPage<CTYXPropPageProductUserProp>(Root()), page);
        const std::u16string name = u"New" + ui::FormatDialogInt(++added);
        ASSERT_TRUE(ui::testing::ClickControl(page, IDC_USERPROP_ADD));
        ASSERT_TRUE(ui::testing::TypeInto(page, IDC_USERPROP_NEW_NAME, name));
        ASSERT_TRUE(ui::testing::TypeInto(page, IDC_USERPROP_DISPLAYNAME, u"shown " + name));
        ASSERT_TRUE(ui::testing::TypeInto(page, IDC_USERPROP_TEXT, u"value"));
        ASSERT_TRUE(ui::testing::ClickControl(page, IDC_USERPROP_ADD_OK));
    };
    props.remove = [&](int at) {
        ASSERT_EQ(ShowPage<CTYXPropPageProductUserProp>(Root()), page);
        auto* names = static_cast<CComboBox*>(page->GetDlgItem(IDC_USERPROP_NAME));
        ASSERT_NE(names, nullptr);
        const int entry = names->FindStringExact(-1, product->GetUserProp(at)->GetName().c_str());
        ASSERT_GE(entry, 0);
        ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_USERPROP_NAME, entry));
        ASSERT_TRUE(ui::testing::ClickControl(page, IDC_USERPROP_REMOVE));
    };
    props.checkShown = [&](const std::vector<std::u16string>& now) {
        // The object keeps them in the same order; the page lists each once.
        std::vector<std::u16string> object;
        for (const luminaire::UserProperty& p : ModelOf(doc).userProperties) object.push_back(p.name);
        EXPECT_EQ(object, now);
        ASSERT_EQ(ShowPage<CTYXPropPageProductUserProp>(Root()), page);
        auto* names = static_cast<CComboBox*>(page->GetDlgItem(IDC_USERPROP_NAME));
        ASSERT_NE(names, nullptr);
        std::vector<std::u16string> listed;
        for (int i = 0; i < names->GetCount(); ++i) {
            std::u16string text;
            names->GetLBText(i, text);
            listed.push_back(text);
        }
        std::vector<std::u16string> sorted = now;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(listed, sorted);
    };
    Run(GetParam(), props);
    if (HasFatalFailure()) return;

    std::vector<std::u16string> written;
    const luminaire::ProductModel saved = Saved();
    for (const luminaire::UserProperty& p : saved.userProperties) written.push_back(p.name);
    EXPECT_EQ(written, props.entries());
}

INSTANTIATE_TEST_SUITE_P(Sequences, UserPropOrderTest,
                         ::testing::Values("-0 u", "-1 -0 u u", "+ -1 u u", "-2 -0 u r u u r r u u",
                                           "+ -1 + u u r u u"));

}  // namespace
}  // namespace editor_test
