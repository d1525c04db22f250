// A user's whole session with the editor, through its windows only: the
// tree is clicked, expanded and right-clicked, pages are typed into and
// tabbed through, commands come from the menus, the toolbar (and its
// drop-down arrow), the keys and the context menus, and every file dialog
// and message box is scripted. The state is read only to check it.
//
// The session opens a product; copies an item of another application
// (which the Product cannot paste) and cuts an accessory and pastes it back;
// edits a DataItem on its General page (a number out of range is refused);
// undoes and redoes by menu, toolbar and keys; adds and deletes
// light-emitting objects through the toolbar's drop-down, the context menus
// and the Delete key; copies a LampData into a second document shown in two
// frames and undoes it there; refuses damaged clipboard blocks; replaces and
// restores a PhotometricObj from an Eulumdat file; refuses a file that is no
// Eulumdat file and imports a light-emitting object from one; saves, and
// reopens the file to compare the whole product with what the session made
// of it. The sanitizers watch every step: no page may stay bound to an entry
// that is gone.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/testing/test_data.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPoint>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/pages/data_item_general.h"
#include "luminaire/eulumdat.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/stg/stg.h"
#include "platform/ui/clipboard.h"

namespace editor_test {
namespace {

// The session's product: the valid product with an emergency object after
// the normal one, an accessory and an item of another application.
luminaire::ProductModel SessionProduct()
{
    luminaire::ProductModel m = ValidProduct();
    luminaire::LightEmittingObjModel backup = Leo(u"backup");
    backup.isEmergency = 1;
    m.dataItems[0].emergency = {backup};
    luminaire::DataItemModel accessory;
    accessory.type = 2;
    accessory.manufacturer = u"Acc";
    m.dataItems.push_back(accessory);
    luminaire::UserDataItemModel user;
    user.clsid = GUID{0x5A1E0001, 0x1234, 0x4321, {1, 2, 3, 4, 5, 6, 7, 8}};
    user.data = {1, 2, 3, 4};
    m.userDataItems = {user};
    return m;
}

// A second product, whose lamp differs from the first one's.
luminaire::ProductModel OtherProduct()
{
    luminaire::ProductModel m = ValidProduct();
    m.manufacturer = u"Other";
    m.dataItems[0].manufacturer = u"Other Lum";
    luminaire::LightEmittingObjModel side = Leo(u"side");
    side.lampData[0].totalFlux = 800;
    side.lampData[0].noLamps = 2;
    m.dataItems[0].lightEmitting = {side};
    return m;
}

std::u16string SharedLdt(const char* name)
{
    return Utf8ToUtf16(tyx::testing::TestData("ldt/" + std::string(name)));
}

// ---- comparing products member by member ----

// Every stored member of a kind as text, under the name the files use.
class MemberTexts {
public:
    std::map<std::string, std::string> texts;

    void operator()(const char* name, const std::u16string& v) { texts[name] = Utf16ToUtf8(v); }
    void operator()(const char* name, int32_t v) { texts[name] = std::to_string(v); }
    void operator()(const char* name, uint32_t v) { texts[name] = std::to_string(v); }
    void operator()(const char* name, double v) { texts[name] = Number(v); }
    void operator()(const char* name, const luminaire::Vector3& v)
    {
        texts[name] = Number(v.x) + " " + Number(v.y) + " " + Number(v.z);
    }
    void operator()(const char* name, const luminaire::Texts& v)
    {
        std::string s;
        for (const auto& [language, text] : v) s += std::to_string(language) + ":" + Utf16ToUtf8(text) + ";";
        texts[name] = s;
    }
    void operator()(const char* name, const std::vector<double>& v) { texts[name] = Numbers(v); }
    void operator()(const char* name, const std::optional<std::vector<double>>& v)
    {
        texts[name] = v ? Numbers(*v) : "none";
    }

private:
    static std::string Number(double v)
    {
        std::ostringstream out;
        out << std::setprecision(17) << v;
        return out.str();
    }
    static std::string Numbers(const std::vector<double>& v)
    {
        std::string s;
        for (double d : v) s += Number(d) + " ";
        return s;
    }
};

template <class Model>
void ExpectSameMembers(Model actual, Model expected, const std::string& where)
{
    MemberTexts a;
    MemberTexts e;
    actual.VisitMembers(a);
    expected.VisitMembers(e);
    for (const auto& [name, text] : e.texts) EXPECT_EQ(a.texts[name], text) << where << "." << name;
}

void ExpectSameLeos(const std::vector<luminaire::LightEmittingObjModel>& actual,
                    const std::vector<luminaire::LightEmittingObjModel>& expected, const std::string& where)
{
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string leo = where + "[" + std::to_string(i) + "]";
        ExpectSameMembers(actual[i], expected[i], leo);
        ExpectSameMembers(actual[i].eulumdat, expected[i].eulumdat, leo + ".Eulumdat");
        ASSERT_EQ(actual[i].lampData.size(), expected[i].lampData.size()) << leo;
        for (std::size_t j = 0; j < expected[i].lampData.size(); ++j)
            ExpectSameMembers(actual[i].lampData[j], expected[i].lampData[j],
                              leo + ".LampData[" + std::to_string(j) + "]");
        ASSERT_EQ(actual[i].photometric.has_value(), expected[i].photometric.has_value()) << leo;
        if (expected[i].photometric)
            ExpectSameMembers(*actual[i].photometric, *expected[i].photometric, leo + ".PhotometricObj");
    }
}

// Member by member, so that a difference names its member; then whole, for
// what the kinds keep outside their member lists.
void ExpectSameProduct(const luminaire::ProductModel& actual, const luminaire::ProductModel& expected)
{
    ExpectSameMembers(actual, expected, "Product");
    ASSERT_EQ(actual.dataItems.size(), expected.dataItems.size());
    for (std::size_t i = 0; i < expected.dataItems.size(); ++i) {
        const std::string item = "DataItem[" + std::to_string(i) + "]";
        ExpectSameMembers(actual.dataItems[i], expected.dataItems[i], item);
        ExpectSameLeos(actual.dataItems[i].lightEmitting, expected.dataItems[i].lightEmitting, item + ".LEO");
        ExpectSameLeos(actual.dataItems[i].emergency, expected.dataItems[i].emergency, item + ".EmergencyLEO");
    }
    EXPECT_EQ(actual, expected);
}

// ---- the windows as a user sees them ----

// The tree as read from the screen: one line per entry, indented by its
// depth, with the number of its image; collapsed entries hide their
// children.
void ReadTree(CTreeCtrl& tree, HTREEITEM item, int depth, std::vector<std::string>& lines)
{
    for (; item; item = tree.GetNextSiblingItem(item)) {
        int image = -1;
        int selected = -1;
        tree.GetItemImage(item, image, selected);
        lines.push_back(std::string(2 * depth, ' ') + Utf16ToUtf8(tree.GetItemText(item)) + " " +
                        std::to_string(image));
        if (tree.GetItemState(item, TVIS_EXPANDED)) ReadTree(tree, tree.GetChildItem(item), depth + 1, lines);
    }
}

std::vector<std::string> TreeLines(CLeftView* view)
{
    std::vector<std::string> lines;
    if (view) ReadTree(view->GetTreeCtrl(), view->GetTreeCtrl().GetRootItem(), 0, lines);
    return lines;
}

// The context-menu key (or Shift+F10) as the window system delivers it: a
// keyboard context-menu event to the focused widget. A key press sent to a
// widget makes none; the window system turns the key into the event.
void PressMenuKey()
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    const QPoint at = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focus->mapToGlobal(at));
    QApplication::sendEvent(focus, &event);
    ui::testing::ProcessEvents();
}

// What the clipboard holds under a registered format (empty for nothing).
std::vector<std::uint8_t> ClipboardBytes(const char16_t* format)
{
    std::vector<std::uint8_t> bytes;
    if (!OpenClipboard(nullptr)) return bytes;
    if (HANDLE data = GetClipboardData(RegisterClipboardFormatW(format))) {
        const auto* p = static_cast<const std::uint8_t*>(GlobalLock(data));
        if (p) bytes.assign(p, p + GlobalSize(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return bytes;
}

// A compound file that names the class and holds nothing else.
std::vector<std::uint8_t> EmptyStorageOf(REFCLSID clsid)
{
    std::vector<std::uint8_t> bytes;
    ComPtr<ILockBytes> lockBytes;
    if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, lockBytes.ReleaseAndGetAddressOf()))) return bytes;
    {
        ComPtr<IStorage> storage;
        if (FAILED(StgCreateDocfileOnILockBytes(lockBytes.Get(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                                storage.ReleaseAndGetAddressOf())) ||
            FAILED(WriteClassStg(storage.Get(), clsid)) || FAILED(storage->Commit(STGC_DEFAULT)))
            return bytes;
    }
    HGLOBAL block = nullptr;
    if (FAILED(GetHGlobalFromILockBytes(lockBytes.Get(), &block)) || !block) return bytes;
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(block));
    if (p) bytes.assign(p, p + GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

// The compound file with another class named in it.
std::vector<std::uint8_t> Relabelled(const std::vector<std::uint8_t>& file, REFCLSID clsid)
{
    std::vector<std::uint8_t> bytes;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, file.size());
    if (!copy) return bytes;
    std::memcpy(GlobalLock(copy), file.data(), file.size());
    GlobalUnlock(copy);
    ComPtr<ILockBytes> lockBytes;
    if (FAILED(CreateILockBytesOnHGlobal(copy, TRUE, lockBytes.ReleaseAndGetAddressOf()))) {
        GlobalFree(copy);
        return bytes;
    }
    {
        ComPtr<IStorage> storage;
        if (FAILED(StgOpenStorageOnILockBytes(lockBytes.Get(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr,
                                              0, storage.ReleaseAndGetAddressOf())) ||
            FAILED(WriteClassStg(storage.Get(), clsid)) || FAILED(storage->Commit(STGC_DEFAULT)))
            return bytes;
    }
    HGLOBAL block = nullptr;
    if (FAILED(GetHGlobalFromILockBytes(lockBytes.Get(), &block)) || !block) return bytes;
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(block));
    if (p) bytes.assign(p, p + GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

// Puts a block on the clipboard as another program would.
bool PutOnClipboard(const char16_t* format, const std::vector<std::uint8_t>& bytes)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block) return false;
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return false;
    }
    bool put = EmptyClipboard() && SetClipboardData(RegisterClipboardFormatW(format), block);
    if (!put) GlobalFree(block);
    return CloseClipboard() && put;
}

class SessionTest : public EditorTest {
protected:
    // Entries of a frame's tree.
    static CTYXViewHolderDataItem* DataItemIn(CLeftView* tree)
    {
        CTYXViewHolderProduct* root = tree ? tree->GetRootViewHolder() : nullptr;
        if (!root || root->DataItemViews().empty()) return nullptr;
        return dynamic_cast<CTYXViewHolderDataItem*>(root->DataItemViews()[0].get());
    }
    static CTYXViewHolderLightEmittingObj* LeoIn(CLeftView* tree, std::size_t index, bool emergency = false)
    {
        CTYXViewHolderDataItem* item = DataItemIn(tree);
        if (!item) return nullptr;
        const ViewHolderList& list = emergency ? item->EmergencyLightEmittingObjViews() : item->LightEmittingObjViews();
        return index < list.size() ? dynamic_cast<CTYXViewHolderLightEmittingObj*>(list[index].get()) : nullptr;
    }
    static CTYXViewHolder* LampIn(CTYXViewHolderLightEmittingObj* leo, std::size_t index)
    {
        return leo && index < leo->LampDataViews().size() ? leo->LampDataViews()[index].get() : nullptr;
    }

    // A click on the entry's label in its own tree (right: the context menu).
    static bool ClickLabel(CTYXViewHolder* entry, bool right = false)
    {
        return entry && entry->GetTreeWnd() &&
               ui::testing::ClickTreeItem(&entry->GetTreeWnd()->GetTreeCtrl(), entry->GetTreeItem(), right);
    }

    // Walks to the entry with the arrow keys from the root of its tree, as a
    // user does in a pane too narrow to show the deeper labels whole (the
    // root's click also makes its frame the active one).
    bool WalkToEntry(CTYXViewHolder* entry)
    {
        CLeftView* view = entry ? entry->GetTreeWnd() : nullptr;
        if (!view || !ui::testing::ClickTreeItem(&view->GetTreeCtrl(), view->GetTreeCtrl().GetRootItem()))
            return false;
        for (int step = 0; step < 32 && view->GetSelectedViewHolder() != entry; ++step) Keys("Down");
        return view->GetSelectedViewHolder() == entry;
    }

    // Typing into a control of the active page, and leaving it with Tab.
    bool TypeIntoPage(int id, const std::u16string& text)
    {
        return ui::testing::TypeInto(ActivePage(), id, text);
    }
    void Tab() { ui::testing::PressTab(ActivePage()); }
    int FocusedInPage() { return ui::testing::FocusedControlId(ActivePage()); }
    void Keys(const char* keys) { ui::testing::SendKeys(Main(), keys); }

    CTYXHolderDataItem* DataItemHolder(CTYXEditorDoc* doc) const
    {
        return doc && doc->GetHolderProduct() ? doc->GetHolderProduct()->GetDataItem(0) : nullptr;
    }
    ui::testing::MenuState Menu(UINT command) { return ui::testing::MenuCommandState(Main(), command); }
    bool SaveEnabled()
    {
        return Enabled(ID_FILE_SAVE) && ui::testing::ToolbarButtonState(&Main()->GetToolBar(), ID_FILE_SAVE).enabled;
    }

    // Every page of the frame's form view is bound to the entry the view
    // shows, and that entry is one of the frame's tree.
    static void ExpectPagesBoundToLiveEntry(CChildFrame* frame, CTYXViewHolder* expected)
    {
        ASSERT_NE(frame, nullptr);
        CTYXEditorView* form = frame->GetEditorView();
        CLeftView* tree = frame->GetLeftView();
        EXPECT_EQ(form->GetCurrentViewHolder(), expected);
        if (!expected) return;
        EXPECT_EQ(tree->GetRootViewHolder()->FindViewHolder(expected->GetHolder()), expected);
        const int count = form->GetPropertySheet()->GetPageCount();
        EXPECT_GT(count, 0);
        for (int i = 0; i < count; ++i) {
            CTYXPropertyPage* page = form->GetPage(i);
            ASSERT_NE(page, nullptr) << i;
            EXPECT_EQ(page->GetViewHolder(), expected) << i;
        }
    }
};

TEST_F(SessionTest, AUsersSessionThroughTheWindows)
{
    ScopedTickCount clock(10000);
    const luminaire::ProductModel original = SessionProduct();
    const std::u16string path = Tyx("session.tyx", original);
    const std::u16string otherPath = Tyx("other.tyx", OtherProduct());

    // ---- start with the file: one tree frame, its tree, no page yet ----
    // The desktop does not start at 0,0 (a panel on the left, say): the
    // window is centred on it.
    ui::SetDesktopRect(RECT{100, 50, 1380, 1074});
    Start({path});
    ASSERT_NE(Main(), nullptr);
    CRect placed;
    Main()->GetWindowRect(&placed);
    EXPECT_EQ(placed, CRect(240, 187, 1240, 937));
    ui::testing::ActivateWindow(Main());
    ASSERT_EQ(Main()->Children().size(), 1u);
    CChildFrame* first = ActiveFrame();
    ASSERT_NE(first, nullptr);
    CTYXEditorDoc* doc = Doc();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetPathName(), path);
    CTYXHolderDataItem* item = DataItemHolder(doc);
    ASSERT_NE(item, nullptr);
    // The root shows, the rest is folded; every image is a valid one. The
    // tree has the focus and has selected the Product: its pages show.
    EXPECT_EQ(TreeLines(Tree()), (std::vector<std::string>{"Product 0"}));
    EXPECT_EQ(Form()->GetCurrentViewHolder(), Root());
    EXPECT_NE(ActivePage(), nullptr);  // a page of the editor's, not the placeholder
    EXPECT_FALSE(SaveEnabled());

    // F10 (Expand Tree) with the focus in the tree unfolds everything: the
    // normal object before the emergency one, the lamp before the
    // distribution.
    ASSERT_TRUE(ui::testing::ClickTreeItem(&Tree()->GetTreeCtrl(), Root()->GetTreeItem()));
    EXPECT_EQ(Form()->GetCurrentViewHolder(), Root());
    EXPECT_EQ(Form()->GetPropertySheet()->GetPageCount(), 5);
    Keys("F10");
    const std::vector<std::string> tree = {"Product 0",
                                           "  DataItem 1",
                                           "    LightEmittingObj 3",
                                           "      LampData 5",
                                           "      PhotometricObj 6",
                                           "    EmergencyLightEmittingObj 4",
                                           "      LampData 5",
                                           "      PhotometricObj 6",
                                           "  DataItem 1",
                                           "  UserDataItem 2"};
    EXPECT_EQ(TreeLines(Tree()), tree);
    // The Product adds DataItems; the FilterController makes nothing and
    // stays off.
    EXPECT_TRUE(Enabled(ID_ADD_DATAITEM));
    EXPECT_TRUE(Menu(ID_ADD_FILTERCONTROLLER).found);
    EXPECT_FALSE(Enabled(ID_ADD_FILTERCONTROLLER));
    EXPECT_FALSE(Enabled(ID_DELETE_OBJ));
    EXPECT_FALSE(Enabled(ID_EDIT_COPY));  // the root has no parent

    // The other application's item goes onto the clipboard, but the Product
    // cannot make it again: Paste stays off there.
    CTYXViewHolderProduct* root = Root();
    ASSERT_EQ(root->UserDataItemViews().size(), 1u);
    ASSERT_TRUE(ClickLabel(root->UserDataItemViews()[0].get()));
    ASSERT_TRUE(Enabled(ID_EDIT_COPY));
    ASSERT_TRUE(Click(ID_EDIT_COPY));
    EXPECT_FALSE(ClipboardBytes(u"TYX_Editor_UserDataItem").empty());
    ASSERT_TRUE(ClickLabel(root));
    EXPECT_FALSE(Enabled(ID_EDIT_PASTE));

    // The accessory may go, but the Delete key in its page's edit is the
    // edit's own key.
    CTYXViewHolder* accessory = root->DataItemViews()[1].get();
    ASSERT_TRUE(ClickLabel(accessory));
    EXPECT_TRUE(Enabled(ID_DELETE_OBJ));
    ASSERT_TRUE(ui::testing::FocusControl(ActivePage(), IDC_MANUFACTURER));
    Keys("End");
    Keys("Del");
    EXPECT_EQ(doc->GetHolderProduct()->GetDataItemCount(), 2);
    EXPECT_EQ(doc->GetCommandManager().GetCount(), 0u);
    EXPECT_EQ(TreeLines(Tree()), tree);

    // Cut it with the focus in the tree, paste it back onto the Product:
    // the same DataItem again, selected, after the luminaire. Two undos
    // later the product is as it was.
    ASSERT_TRUE(ClickLabel(accessory));
    ASSERT_TRUE(Click(ID_EDIT_CUT));
    const std::vector<std::uint8_t> dataItemBlock = ClipboardBytes(u"TYX_Editor_DataItem");
    EXPECT_FALSE(dataItemBlock.empty());
    EXPECT_EQ(doc->GetHolderProduct()->GetDataItemCount(), 1);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), root);
    ExpectPagesBoundToLiveEntry(first, root);
    ASSERT_TRUE(Enabled(ID_EDIT_PASTE));
    ASSERT_TRUE(Click(ID_EDIT_PASTE));
    ASSERT_EQ(root->DataItemViews().size(), 2u);
    accessory = root->DataItemViews()[1].get();
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), accessory);
    ExpectPagesBoundToLiveEntry(first, accessory);
    EXPECT_EQ(ModelOf(doc), original);
    EXPECT_EQ(doc->GetCommandManager().GetCount(), 2u);
    Keys("Ctrl+Z");
    Keys("Ctrl+Z");
    EXPECT_EQ(ModelOf(doc), original);
    EXPECT_EQ(doc->GetCommandManager().GetCurrentPosition(), CTYXCommandManager::kNoPosition);
    EXPECT_EQ(TreeLines(Tree()), tree);

    // ---- the DataItem's General page ----
    CTYXViewHolderDataItem* itemEntry = DataItemIn(Tree());
    ASSERT_TRUE(ClickLabel(itemEntry));
    EXPECT_EQ(Form()->GetCurrentViewHolder(), itemEntry);
    EXPECT_EQ(Form()->GetPropertySheet()->GetPageCount(), 4);
    EXPECT_EQ(Form()->GetPropertySheet()->GetActiveIndex(), 0);
    ASSERT_NE(dynamic_cast<CTYXPropPageDataItemAllgemein*>(ActivePage()), nullptr);
    ui::testing::ScreenshotIfRequested(Main());
    CTYXCommandManager& manager = doc->GetCommandManager();

    // Three keystrokes while the clock stands still: one step.
    ASSERT_TRUE(TypeIntoPage(IDC_MANUFACTURER, u"Lux"));
    EXPECT_EQ(item->GetManufacturer(), u"Lux");
    EXPECT_EQ(manager.GetCount(), 1u);
    clock.Advance(2000);
    // A number beyond the 32-bit range is refused when the focus leaves:
    // OK puts back the last number the edit held and the focus into it;
    // nothing is committed.
    ASSERT_TRUE(TypeIntoPage(IDC_ARTICLEID, u"2147483648"));
    prompts.AnswerMessageBox(IDOK);
    Tab();
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: not valid value");
    std::u16string shown;
    ActivePage()->GetDlgItemText(IDC_ARTICLEID, shown);
    EXPECT_EQ(shown, u"214748364");
    EXPECT_EQ(FocusedInPage(), IDC_ARTICLEID);
    EXPECT_EQ(item->GetArticleID(), 815);
    EXPECT_EQ(manager.GetCount(), 1u);
    // The article id is taken when the focus leaves its edit: a second step.
    ASSERT_TRUE(TypeIntoPage(IDC_ARTICLEID, u"816"));
    EXPECT_EQ(item->GetArticleID(), 815);
    Tab();
    EXPECT_EQ(item->GetArticleID(), 816);
    EXPECT_EQ(manager.GetCount(), 2u);
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::ClickControl(ActivePage(), IDC_INCLUDED_IN_MEASUREMENT));
    EXPECT_EQ(item->GetIncludedInMeasurement(), 1);
    EXPECT_EQ(manager.GetCount(), 3u);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(SaveEnabled());

    // ---- undo by the menu, the toolbar and Ctrl+Z in the page's edit ----
    clock.Advance(2000);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(item->GetIncludedInMeasurement(), 0);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), itemEntry);
    EXPECT_EQ(FocusedInPage(), IDC_INCLUDED_IN_MEASUREMENT);
    ASSERT_TRUE(ui::testing::ClickToolbarButton(&Main()->GetToolBar(), ID_EDIT_UNDO));
    EXPECT_EQ(item->GetArticleID(), 815);
    EXPECT_EQ(FocusedInPage(), IDC_ARTICLEID);
    ActivePage()->GetDlgItemText(IDC_ARTICLEID, shown);
    EXPECT_EQ(shown, u"815");
    // The frame's accelerator wins over the edit's own undo.
    Keys("Ctrl+Z");
    EXPECT_EQ(item->GetManufacturer(), u"Kest Lum");
    EXPECT_EQ(FocusedInPage(), IDC_MANUFACTURER);
    ActivePage()->GetDlgItemText(IDC_MANUFACTURER, shown);
    EXPECT_EQ(shown, u"Kest Lum");
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), itemEntry);
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(SaveEnabled());

    // Redo with the page open: its reloads issue nothing that would drop
    // the steps still to redo.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(item->GetManufacturer(), u"Lux");
    Keys("Ctrl+Y");
    EXPECT_EQ(item->GetArticleID(), 816);
    ASSERT_TRUE(ui::testing::ClickToolbarButton(&Main()->GetToolBar(), ID_EDIT_REDO));
    EXPECT_EQ(item->GetIncludedInMeasurement(), 1);
    EXPECT_EQ(manager.GetCount(), 3u);
    EXPECT_FALSE(Enabled(ID_EDIT_REDO));
    EXPECT_EQ(ActivePage()->IsDlgButtonChecked(IDC_INCLUDED_IN_MEASUREMENT), BST_CHECKED);
    EXPECT_TRUE(SaveEnabled());

    // ---- light-emitting objects: add, delete, undo ----
    // The only normal object of a luminaire, reached with the arrow keys:
    // the keyboard's context menu opens at its entry (not where the mouse
    // last was) and offers Delete, disabled.
    CTYXViewHolderLightEmittingObj* mainLeo = LeoIn(Tree(), 0);
    ASSERT_TRUE(WalkToEntry(mainLeo));
    ui::testing::ChooseInNextPopup(ID_DELETE_OBJ);
    PressMenuKey();
    const POINT menuAt = ui::testing::LastPopupPosition();
    const std::vector<UINT> offered = ui::testing::LastPopupCommands();
    EXPECT_NE(std::find(offered.begin(), offered.end(), static_cast<UINT>(ID_DELETE_OBJ)), offered.end());
    EXPECT_EQ(std::find(offered.begin(), offered.end(), static_cast<UINT>(ID_EDIT_UNDO)), offered.end());
    CRect label;
    ASSERT_TRUE(Tree()->GetTreeCtrl().GetItemRect(mainLeo->GetTreeItem(), &label, TRUE));
    Tree()->GetTreeCtrl().ClientToScreen(&label);
    EXPECT_TRUE(label.PtInRect(CPoint(menuAt.x, menuAt.y)))
        << menuAt.x << "," << menuAt.y << " outside " << label.left << "," << label.top << " - " << label.right
        << "," << label.bottom;
    EXPECT_FALSE(Enabled(ID_DELETE_OBJ));
    EXPECT_FALSE(ui::testing::ToolbarButtonState(&Main()->GetToolBar(), ID_DELETE_OBJ).enabled);
    EXPECT_EQ(item->GetLightEmittingObjCount(), 1);
    EXPECT_EQ(manager.GetCount(), 3u);

    // A new one from the toolbar's drop-down, on the DataItem: a second
    // normal entry, selected, before the emergency one.
    ASSERT_TRUE(ClickLabel(itemEntry));
    ui::testing::ChooseInNextPopup(ID_ADD_LEO);
    ASSERT_TRUE(ui::testing::ClickDropDownArrow(&Main()->GetToolBar(), ID_ADD_NEW));
    const std::vector<UINT> addNew = ui::testing::LastPopupCommands();
    EXPECT_EQ(addNew, (std::vector<UINT>{ID_ADD_DATAITEM, ID_ADD_LEO, ID_ADD_EMERGENCYLEO, ID_ADD_LAMPDATA,
                                         ID_ADD_FILTERCONTROLLER}));
    ASSERT_EQ(item->GetLightEmittingObjCount(), 2);
    CTYXViewHolderLightEmittingObj* added = LeoIn(Tree(), 1);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetHolder(), item->GetLightEmittingObj(1));
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), added);
    ExpectPagesBoundToLiveEntry(first, added);
    EXPECT_EQ(Tree()->GetTreeCtrl().GetNextSiblingItem(added->GetTreeItem()),
              LeoIn(Tree(), 0, true)->GetTreeItem());
    EXPECT_EQ(manager.GetCount(), 4u);

    // Now both normal objects can go. The new one goes through the mouse's
    // context menu, which the history takes as the undo of its addition;
    // the DataItem's pages come back.
    EXPECT_TRUE(Enabled(ID_DELETE_OBJ));
    ui::testing::ChooseInNextPopup(ID_DELETE_OBJ);
    ASSERT_TRUE(ClickLabel(added, true));
    EXPECT_EQ(item->GetLightEmittingObjCount(), 1);
    EXPECT_EQ(LeoIn(Tree(), 1), nullptr);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), itemEntry);
    ExpectPagesBoundToLiveEntry(first, itemEntry);
    EXPECT_EQ(manager.GetCount(), 4u);
    EXPECT_TRUE(Enabled(ID_EDIT_REDO));

    // Ctrl+Y with the focus in the tree brings it back; the DataItem whose
    // list changed is selected. Delete with the focus in the tree takes it
    // again, while its own pages are shown.
    Keys("Ctrl+Y");
    ASSERT_EQ(item->GetLightEmittingObjCount(), 2);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), itemEntry);
    added = LeoIn(Tree(), 1);
    ASSERT_TRUE(ClickLabel(added));
    ExpectPagesBoundToLiveEntry(first, added);
    Keys("Del");
    EXPECT_EQ(item->GetLightEmittingObjCount(), 1);
    ExpectPagesBoundToLiveEntry(first, itemEntry);

    // Redo, and undo of the addition by the toolbar while the added
    // object's pages are shown: the parent is selected and shows its own
    // pages.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    added = LeoIn(Tree(), 1);
    ASSERT_TRUE(ClickLabel(added));
    ASSERT_TRUE(ui::testing::ClickToolbarButton(&Main()->GetToolBar(), ID_EDIT_UNDO));
    EXPECT_EQ(item->GetLightEmittingObjCount(), 1);
    EXPECT_EQ(LeoIn(Tree(), 1), nullptr);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), itemEntry);
    ExpectPagesBoundToLiveEntry(first, itemEntry);
    EXPECT_EQ(TreeLines(Tree()), tree);
    EXPECT_EQ(manager.GetCount(), 4u);
    // The page works on as before.
    clock.Advance(2000);
    ASSERT_TRUE(ChooseTab(0));
    ActivePage()->GetDlgItemText(IDC_MANUFACTURER, shown);
    EXPECT_EQ(shown, u"Lux");

    // ---- a second document, in two frames ----
    prompts.AnswerFileDialog(Chosen(otherPath));
    ASSERT_TRUE(Click(ID_FILE_OPEN));
    ASSERT_EQ(Main()->Children().size(), 2u);
    CChildFrame* second = ActiveFrame();
    ASSERT_NE(second, first);
    CTYXEditorDoc* otherDoc = Doc();
    ASSERT_NE(otherDoc, doc);
    EXPECT_EQ(otherDoc->GetPathName(), otherPath);
    const luminaire::ProductModel otherBefore = ModelOf(otherDoc);
    // Both frames side by side, to click into either.
    ASSERT_TRUE(Click(ID_WINDOW_TILE_HORZ));

    // Copy the first document's lamp with the focus in its tree.
    CTYXViewHolder* lamp = LampIn(LeoIn(first->GetLeftView(), 0), 0);
    ASSERT_TRUE(WalkToEntry(lamp));
    ASSERT_EQ(ActiveFrame(), first);
    ASSERT_TRUE(Enabled(ID_EDIT_COPY));
    ASSERT_TRUE(Click(ID_EDIT_COPY));

    // Paste it onto the second document's light-emitting object.
    CTYXViewHolderLightEmittingObj* otherLeo = LeoIn(second->GetLeftView(), 0);
    ASSERT_TRUE(WalkToEntry(second->GetLeftView()->GetRootViewHolder()));
    Keys("F10");
    ASSERT_TRUE(WalkToEntry(otherLeo));
    ASSERT_EQ(ActiveFrame(), second);
    ASSERT_TRUE(Enabled(ID_EDIT_PASTE));
    ASSERT_TRUE(Click(ID_EDIT_PASTE));
    ASSERT_EQ(otherLeo->LampDataViews().size(), 2u);
    CTYXViewHolder* pasted = LampIn(otherLeo, 1);
    EXPECT_EQ(second->GetLeftView()->GetSelectedViewHolder(), pasted);
    ExpectPagesBoundToLiveEntry(second, pasted);
    {
        const luminaire::ProductModel now = ModelOf(otherDoc);
        ASSERT_EQ(now.dataItems[0].lightEmitting[0].lampData.size(), 2u);
        const luminaire::LampDataModel& copied = original.dataItems[0].lightEmitting[0].lampData[0];
        ExpectSameMembers(now.dataItems[0].lightEmitting[0].lampData[1], copied, "pasted LampData");
        EXPECT_EQ(now.dataItems[0].lightEmitting[0].lampData[1], copied);
    }
    EXPECT_TRUE(otherDoc->IsModified());

    // A new window on the second document shows the pasted lamp's pages.
    ASSERT_TRUE(Click(ID_WINDOW_NEW));
    ASSERT_EQ(Main()->Children().size(), 3u);
    CChildFrame* third = ActiveFrame();
    ASSERT_EQ(third->GetLeftView()->GetEditorDocument(), otherDoc);
    ASSERT_TRUE(Click(ID_WINDOW_TILE_HORZ));
    ASSERT_TRUE(WalkToEntry(third->GetLeftView()->GetRootViewHolder()));
    Keys("F10");
    CTYXViewHolder* pastedThere = LampIn(LeoIn(third->GetLeftView(), 0), 1);
    ASSERT_TRUE(WalkToEntry(pastedThere));
    ExpectPagesBoundToLiveEntry(third, pastedThere);

    // One undo in the second frame removes it from both trees; neither
    // frame keeps pages of it.
    ASSERT_TRUE(WalkToEntry(pasted));
    ASSERT_EQ(ActiveFrame(), second);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(otherLeo->LampDataViews().size(), 1u);
    EXPECT_EQ(LeoIn(third->GetLeftView(), 0)->LampDataViews().size(), 1u);
    EXPECT_EQ(second->GetLeftView()->GetSelectedViewHolder(), otherLeo);
    ExpectPagesBoundToLiveEntry(second, otherLeo);
    ExpectPagesBoundToLiveEntry(third, LeoIn(third->GetLeftView(), 0));
    EXPECT_FALSE(otherDoc->IsModified());
    EXPECT_EQ(ModelOf(otherDoc), otherBefore);

    // What another program may leave under the LampData format is refused
    // with the reason, and adds nothing: a block that is no compound file,
    // a LampData cut short, a LampData storage without its data, a
    // DataItem, and a LampData's data under another class's name.
    const std::vector<std::uint8_t> lampBlock = ClipboardBytes(u"TYX_Editor_LampData");
    ASSERT_GT(lampBlock.size(), 512u);
    const std::string junk = "no compound file";
    const struct {
        const char* what;
        std::vector<std::uint8_t> block;
    } refused[] = {
        {"not a compound file", std::vector<std::uint8_t>(junk.begin(), junk.end())},
        {"truncated", std::vector<std::uint8_t>(lampBlock.begin(), lampBlock.begin() + lampBlock.size() / 2)},
        {"without its data", EmptyStorageOf(CLSID_LampData)},
        {"a DataItem", dataItemBlock},
        {"another class's name", Relabelled(lampBlock, CLSID_DataItem)},
    };
    ASSERT_TRUE(WalkToEntry(otherLeo));
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PutOnClipboard(u"TYX_Editor_LampData", c.block));
        ASSERT_TRUE(Enabled(ID_EDIT_PASTE));
        const std::size_t boxes = prompts.MessageBoxes().size();
        prompts.AnswerMessageBox(IDOK);
        ASSERT_TRUE(Click(ID_EDIT_PASTE));
        ASSERT_EQ(prompts.MessageBoxes().size(), boxes + 1);
        const std::u16string& text = prompts.MessageBoxes().back().text;
        EXPECT_EQ(text.rfind(u"Error: Paste failed\n", 0), 0u) << Utf16ToUtf8(text);
        EXPECT_GT(text.size(), std::u16string(u"Error: Paste failed\n").size() + 5) << "no reason given";
        EXPECT_EQ(otherLeo->LampDataViews().size(), 1u);
        EXPECT_EQ(otherDoc->GetCommandManager().GetCurrentPosition(), CTYXCommandManager::kNoPosition);
        EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    }
    EXPECT_EQ(ModelOf(otherDoc), otherBefore);

    // The distribution replaced from an Eulumdat file while its pages are
    // shown in the third frame, then undone and redone from the second
    // frame: the entry follows its holder each time, and its pages too.
    const std::u16string photometryFile = SharedLdt("no_symmetry.ldt");
    CTYXViewHolderLightEmittingObj* thirdLeo = LeoIn(third->GetLeftView(), 0);
    CTYXViewHolder* thirdPhotometric = thirdLeo->GetPhotometricObjView();
    ASSERT_TRUE(WalkToEntry(thirdPhotometric));
    ASSERT_TRUE(WalkToEntry(otherLeo));
    prompts.AnswerFileDialog(Chosen(photometryFile));
    ASSERT_TRUE(Enabled(ID_ADD_EULUMDAT_PHOTOMETRICOBJ));
    ASSERT_TRUE(Click(ID_ADD_EULUMDAT_PHOTOMETRICOBJ));
    CTYXHolderLightEmittingObj* otherLeoHolder = otherDoc->GetHolderProduct()->GetDataItem(0)->GetLightEmittingObj(0);
    CTYXHolderPhotometricObj* replaced = otherLeoHolder->GetPhotometricObj();
    EXPECT_EQ(otherLeo->GetPhotometricObjView()->GetHolder(), replaced);
    EXPECT_EQ(second->GetLeftView()->GetSelectedViewHolder(), otherLeo->GetPhotometricObjView());
    EXPECT_EQ(thirdLeo->GetPhotometricObjView(), thirdPhotometric);
    EXPECT_EQ(thirdPhotometric->GetHolder(), replaced);
    ExpectPagesBoundToLiveEntry(third, thirdPhotometric);
    EXPECT_EQ(*ModelOf(otherDoc).dataItems[0].lightEmitting[0].photometric, PhotometryFromEulumdat(photometryFile));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(Click(ID_EDIT_UNDO));
        EXPECT_EQ(ModelOf(otherDoc), otherBefore);
        EXPECT_NE(otherLeoHolder->GetPhotometricObj(), replaced);
        EXPECT_EQ(thirdPhotometric->GetHolder(), otherLeoHolder->GetPhotometricObj());
        EXPECT_EQ(otherLeo->GetPhotometricObjView()->GetHolder(), otherLeoHolder->GetPhotometricObj());
        ExpectPagesBoundToLiveEntry(third, thirdPhotometric);
        if (round == 1) break;
        ASSERT_TRUE(Click(ID_EDIT_REDO));
        EXPECT_EQ(otherLeoHolder->GetPhotometricObj(), replaced);
        EXPECT_EQ(thirdPhotometric->GetHolder(), replaced);
    }
    EXPECT_FALSE(otherDoc->IsModified());
    // The third frame closed by its close button: its entries go, and
    // nothing that heard them before calls them again.
    third->GetWidget()->close();
    ui::testing::ProcessEvents();
    ASSERT_EQ(Main()->Children().size(), 2u);
    ASSERT_TRUE(WalkToEntry(otherLeo));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(otherLeo->GetPhotometricObjView()->GetHolder(), replaced);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(otherLeo->GetPhotometricObjView()->GetHolder(), otherLeoHolder->GetPhotometricObj());
    EXPECT_EQ(ModelOf(otherDoc), otherBefore);

    // ---- back in the first document: a light-emitting object from an
    // Eulumdat file, through Edit > Add new from Eulumdat ----
    // A file that is no Eulumdat file is refused with its path and the
    // reason; nothing is added, nothing joins the history.
    const std::u16string broken = dir.File("broken.ldt");
    {
        std::ofstream out(Utf16ToUtf8(broken), std::ios::binary);
        out << "not an\r\nEulumdat file\r\n";
    }
    ASSERT_TRUE(WalkToEntry(itemEntry));
    ASSERT_EQ(ActiveFrame(), first);
    prompts.AnswerFileDialog(Chosen(broken));
    prompts.AnswerMessageBox(IDOK);
    std::size_t boxes = prompts.MessageBoxes().size();
    ASSERT_TRUE(Click(ID_ADD_EULUMDAT_LEO));
    ASSERT_EQ(prompts.MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(prompts.MessageBoxes().back().text, u"Failed to open document.\n" + broken + u"\nThe data is invalid.");
    EXPECT_EQ(item->GetLightEmittingObjCount(), 1);
    EXPECT_EQ(manager.GetCount(), 4u);
    EXPECT_TRUE(Enabled(ID_EDIT_REDO));

    const std::u16string leoFile = SharedLdt("multiple_lamp_sets.ldt");
    prompts.AnswerFileDialog(Chosen(leoFile));
    ASSERT_TRUE(Click(ID_ADD_EULUMDAT_LEO));
    ASSERT_EQ(prompts.FileDialogs().size(), 4u);
    EXPECT_TRUE(prompts.FileDialogs().back().open);
    EXPECT_EQ(prompts.FileDialogs().back().filter, u"Eulumdat Files (*.ldt)|*.ldt||All Files (*.*)|*.*||");
    ASSERT_EQ(item->GetLightEmittingObjCount(), 2);
    CTYXViewHolderLightEmittingObj* imported = LeoIn(Tree(), 1);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), imported);
    luminaire::LightEmittingObjModel importedModel = LeoFromEulumdat(leoFile);
    EXPECT_EQ(imported->LampDataViews().size(), importedModel.lampData.size());
    EXPECT_NE(imported->GetPhotometricObjView(), nullptr);
    EXPECT_EQ(manager.GetCount(), 4u);

    // ---- save; tabbing through fields changes nothing ----
    ASSERT_TRUE(SaveEnabled());
    ASSERT_TRUE(Click(ID_FILE_SAVE));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(SaveEnabled());
    ASSERT_TRUE(WalkToEntry(itemEntry));
    ASSERT_TRUE(ui::testing::FocusControl(ActivePage(), IDC_ARTICLEID));
    for (int i = 0; i < 5; ++i) Tab();
    ASSERT_TRUE(ui::testing::FocusControl(ActivePage(), IDC_RED));
    for (int i = 0; i < 3; ++i) Tab();
    EXPECT_EQ(manager.GetCount(), 4u);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(SaveEnabled());

    // ---- close it and open the saved file again ----
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    EXPECT_EQ(Main()->Children().size(), 1u);
    prompts.AnswerFileDialog(Chosen(path));
    ASSERT_TRUE(Click(ID_FILE_OPEN));
    ASSERT_EQ(Main()->Children().size(), 2u);
    CTYXEditorDoc* reopened = Doc();
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->GetPathName(), path);
    EXPECT_FALSE(reopened->GetCommandManager().CanUndo());

    luminaire::ProductModel expected = original;
    luminaire::DataItemModel& expectedItem = expected.dataItems[0];
    expectedItem.manufacturer = u"Lux";
    expectedItem.articleID = 816;
    expectedItem.includedInMeasurement = 1;
    expectedItem.lightEmitting.push_back(importedModel);
    ExpectSameProduct(ModelOf(reopened), expected);

    EXPECT_EQ(prompts.MessageBoxes().size(), 7u);  // each one answered above
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
