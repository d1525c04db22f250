// The editor's start-up and main frame: where the main window goes on a
// desktop, starts with a file, a missing file and a damaged one, Import as
// the first action, the menus of the active frame, the toolbar's add-new
// drop-down, the clipboard formats, exit with a document that is not saved,
// the About box, and the shortcuts the menus show.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/testing/test_data.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/ui/clipboard.h"

namespace editor_test {
namespace {

// Drives the whole application through the EditorTest fixture. Each test starts the app with Start
// or TryStart, optionally on a file written by Tyx, and then acts through Click, Select, SendKeys
// and the toolbar. Before any action that shows a dialog, the test queues that dialog's reply in
// prompts. Every test ends by checking that prompts.Unexpected() is 0, so a dialog with no queued
// answer fails it. Tests that start the app several times in a loop tear it down between cases
// with ExitInstance, app.reset and ProcessEvents, in that order, so the next start finds no
// earlier window or document.
std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

// The table pins the rule for a 1000 by 750 window. When the desktop is at most 1000 wide or at
// most 750 high, the window is maximised and placed on the whole desktop. Otherwise it is centred
// using integer halves. For {0,0,1024,768}: (1024-1000)/2 = 12 and (768-750)/2 = 9, giving
// {12,9,1012,759}. For a 1001 by 751 desktop both halves round down to 0.
TEST(MainWindowPlace, MaximisedOnSmallDesktopsElseCentredOnTheDesktop)
{
    struct Case {
        RECT desktop;
        bool maximised;
        RECT place;
    };
    // The offsets are added to the desktop's own left and top. {1920,0,3200,1024} is 1280 by 1024,
    // so left = 1920 + 140 = 2060 and top = 0 + 137. A width of exactly 1000 or a height of
    // exactly 750 already maximises.
    const Case cases[] = {
        {{0, 0, 1024, 768}, false, {12, 9, 1012, 759}},
        {{0, 0, 1000, 800}, true, {0, 0, 1000, 800}},
        {{0, 0, 1280, 750}, true, {0, 0, 1280, 750}},
        {{0, 0, 1001, 751}, false, {0, 0, 1000, 750}},
        // Desktops that do not start at 0,0: a second screen, a panel.
        {{1920, 0, 3200, 1024}, false, {2060, 137, 3060, 887}},
        {{1920, 0, 2920, 800}, true, {1920, 0, 2920, 800}},
        {{-1280, 0, 0, 1024}, false, {-1140, 137, -140, 887}},
        {{0, 40, 1280, 790}, true, {0, 40, 1280, 790}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desktop.left << "," << c.desktop.top << "," << c.desktop.right << ","
                                        << c.desktop.bottom);
        // Starts from the opposite of the expected value, so the check proves MainWindowPlace
        // writes the flag in both directions.
        bool maximised = !c.maximised;
        const RECT place = CTYXEditorApp::MainWindowPlace(c.desktop, &maximised);
        EXPECT_EQ(maximised, c.maximised);
        EXPECT_EQ(place.left, c.place.left);
        EXPECT_EQ(place.top, c.place.top);
        EXPECT_EQ(place.right, c.place.right);
        EXPECT_EQ(place.bottom, c.place.bottom);
    }
}

// The same rule through a real start. The desktop is set before Start, and the window gets the
// centred, unmaximised 1000 by 750 place from the table.
TEST_F(EditorTest, TheMainWindowGoesOnADesktopThatDoesNotStartAtTheOrigin)
{
    ui::SetDesktopRect(RECT{1920, 0, 3200, 1024});
    Start();
    RECT rect{};
    Main()->GetWindowRect(&rect);
    EXPECT_EQ(rect.left, 2060);
    EXPECT_EQ(rect.top, 137);
    EXPECT_EQ(rect.right - rect.left, 1000);
    EXPECT_EQ(rect.bottom - rect.top, 750);
    EXPECT_FALSE(Main()->GetStyle() & WS_MAXIMIZE);
}

TEST_F(EditorTest, OnASmallDesktopTheMainWindowStartsMaximised)
{
    ui::SetDesktopRect(RECT{0, 0, 1000, 800});
    Start();
    EXPECT_TRUE(Main()->GetStyle() & WS_MAXIMIZE);
}

TEST_F(EditorTest, AStartWithAFileShowsItsTree)
{
    // The fixture's default model has one DataItem, so the root entry must show exactly one child
    // entry.
    const std::u16string path = Tyx("lamp.tyx");
    Start({path});
    ASSERT_NE(Doc(), nullptr);
    EXPECT_EQ(Doc()->GetPathName(), path);
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(Root()->DataItemViews().size(), 1u);
    EXPECT_EQ(OpenDocuments(), 1);
    EXPECT_TRUE(Main()->IsWindowVisible());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// A file named on the command line that cannot be opened is reported with
// its path and the reason; no document is made and the start ends, as it
// does for every command line that fails.
TEST_F(EditorTest, AStartWithAMissingOrDamagedFileReportsItAndOpensNothing)
{
    // Reads a valid file whole, so that its first half can serve as a truncated file.
    const std::u16string good = Tyx("good.tyx");
    std::string bytes;
    {
        std::ifstream in(std::filesystem::path(Utf8(good)), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Writes raw bytes into the test directory and returns the path to start with.
    auto write = [&](const std::string& name, const std::string& content) {
        const std::u16string path = dir.File(name);
        std::ofstream(std::filesystem::path(Utf8(path)), std::ios::binary) << content;
        return path;
    };
    struct Case {
        std::u16string path;
        std::u16string reason;
    };
    // A missing file gives the system's not-found text. A non-compound file and a half file both
    // give the invalid-data text, so the reason does not tell those two apart.
    const Case cases[] = {
        {dir.File("missing.tyx"), u"The system cannot find the file specified."},
        {write("garbage.tyx", "\x01\x02 not a compound file"), u"The data is invalid."},
        {write("truncated.tyx", bytes.substr(0, bytes.size() / 2)), u"The data is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        // Counted before the start, so exactly one new message box is required.
        const std::size_t boxes = prompts.MessageBoxes().size();
        // The answer is queued first because the box is modal and must close before TryStart can
        // return.
        prompts.AnswerMessageBox(IDOK);
        EXPECT_FALSE(TryStart({c.path}));
        EXPECT_EQ(OpenDocuments(), 0);
        EXPECT_EQ(Doc(), nullptr);
        ASSERT_EQ(prompts.MessageBoxes().size(), boxes + 1);
        EXPECT_EQ(prompts.MessageBoxes().back().text, u"Failed to open document.\n" + c.path + u"\n" + c.reason);
        // Each case tears the app down, so the next TryStart runs on a fresh application object.
        app->ExitInstance();
        app.reset();
        ui::testing::ProcessEvents();
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, ImportAsTheFirstActionAfterAStartWithoutAFileAsksForTheFile)
{
    Start();
    EXPECT_EQ(OpenDocuments(), 0);
    // The file dialog's answer is queued before the click. An Eulumdat file imported with no
    // document open makes a new document with one DataItem.
    prompts.AnswerFileDialog(Chosen(Utf8ToUtf16(tyx::testing::TestData("ldt/absolute.ldt"))));
    ASSERT_TRUE(Click(ID_FILE_IMPORT));
    ASSERT_EQ(prompts.FileDialogs().size(), 1u);
    // The dialog must be an open dialog, not a save dialog.
    EXPECT_TRUE(prompts.FileDialogs()[0].open);
    EXPECT_EQ(OpenDocuments(), 1);
    ASSERT_NE(Root(), nullptr);
    EXPECT_EQ(Root()->DataItemViews().size(), 1u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, TheMenuBarFollowsTheActiveFrame)
{
    using Titles = std::vector<std::u16string>;
    // With no document, three menus show. A tree frame adds Edit and Window. The validation frame
    // has Window but no Edit.
    const Titles none{u"&File", u"&View", u"&Help"};
    const Titles tree{u"&File", u"&Edit", u"&View", u"&Window", u"&Help"};
    const Titles validation{u"&File", u"&View", u"&Window", u"&Help"};
    Start();
    EXPECT_EQ(ui::testing::MenuTitles(Main()), none);
    Open(Tyx("lamp.tyx"));
    ASSERT_NE(ActiveFrame(), nullptr);
    CChildFrame* treeFrame = ActiveFrame();
    EXPECT_EQ(ui::testing::MenuTitles(Main()), tree);
    // Expand Tree exists only in the tree frame's menu, so it shows which frame's menu is on the
    // bar.
    EXPECT_TRUE(ui::testing::MenuCommandState(Main(), ID_TREE_EXPAND).found);

    // Validate opens a second child frame and makes it the active one.
    ASSERT_TRUE(Click(ID_VIEW_VALIDATE));
    CMDIChildWnd* active = Main()->MDIGetActive();
    ASSERT_NE(active, nullptr);
    EXPECT_NE(active, treeFrame);
    EXPECT_EQ(ui::testing::MenuTitles(Main()), validation);
    EXPECT_FALSE(ui::testing::MenuCommandState(Main(), ID_TREE_EXPAND).found);

    // Activating the tree frame again, and letting its messages run, brings its menu back.
    Main()->MDIActivate(treeFrame);
    ui::testing::ProcessEvents();
    EXPECT_EQ(ui::testing::MenuTitles(Main()), tree);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, TheAddNewArrowOffersTheAddNewPopupAndItsCommandReachesTheTree)
{
    Start({Tyx("lamp.tyx")});
    // The drop-down's commands, in the order the popup must list them.
    const std::vector<UINT> addNew{ID_ADD_DATAITEM, ID_ADD_LEO, ID_ADD_EMERGENCYLEO, ID_ADD_LAMPDATA,
                                   ID_ADD_FILTERCONTROLLER};
    // 0 is none of the listed commands, so this click only records what the popup offers.
    ui::testing::ChooseInNextPopup(0);
    ASSERT_TRUE(ui::testing::ClickDropDownArrow(&Main()->GetToolBar(), ID_ADD_NEW));
    EXPECT_EQ(ui::testing::LastPopupCommands(), addNew);

    // The same popup as Edit > Add new; what is chosen there goes to the
    // active frame's selected entry.
    ASSERT_TRUE(Select(DataItemEntry()));
    ui::testing::ChooseInNextPopup(ID_ADD_LEO);
    ASSERT_TRUE(ui::testing::ClickDropDownArrow(&Main()->GetToolBar(), ID_ADD_NEW));
    EXPECT_EQ(ui::testing::LastPopupCommands(), addNew);
    // lamp.tyx has one LightEmittingObj. The chosen command adds a second one at index 1 and
    // selects its entry.
    EXPECT_EQ(DataItemEntry()->LightEmittingObjViews().size(), 2u);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), DataItemEntry()->LightEmittingObjViews()[1].get());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, TheSevenClipboardFormatsAreRegisteredDistinctAndStable)
{
    Start();
    // The formats are read in kind order, Product to PhotometricObj, which is also the order of
    // kClipboardFormatNames.
    auto formats = [this] {
        return std::vector<UINT>{app->m_cfProduct,    app->m_cfDataItem,
                                 app->m_cfUserDataItem, app->m_cfLightEmittingObj,
                                 app->m_cfEmergencyLightEmittingObj, app->m_cfLampData,
                                 app->m_cfPhotometricObj};
    };
    const std::vector<UINT> first = formats();
    // A set keeps seven members only when all seven formats differ.
    EXPECT_EQ(std::set<UINT>(first.begin(), first.end()).size(), 7u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(Utf8(kClipboardFormatNames[i]));
        // Registered clipboard formats lie from 0xC000 up, above the predefined ones.
        EXPECT_GE(first[i], 0xC000u);
        // Registering the same name again returns the same number, which proves the app registered
        // exactly these names.
        EXPECT_EQ(first[i], RegisterClipboardFormatW(kClipboardFormatNames[i]));
        // Kinds are consecutive from kKindProduct in this order: kind kKindProduct + i maps to
        // format i. The kinds just outside that range map to 0.
        EXPECT_EQ(EditorClipboardFormat(kKindProduct + static_cast<int>(i)), first[i]);
    }
    EXPECT_EQ(EditorClipboardFormat(kKindProduct - 1), 0u);
    EXPECT_EQ(EditorClipboardFormat(kKindPhotometricObj + 1), 0u);
    // A second start of the program's application object gets the same
    // numbers.
    app->ExitInstance();
    app.reset();
    Start();
    EXPECT_EQ(formats(), first);
}

TEST_F(EditorTest, ExitAsksForADocumentThatIsNotSaved)
{
    // A first LightEmittingObj without LampData makes the product invalid, so it cannot be saved.
    luminaire::ProductModel invalid = ValidProduct();
    invalid.dataItems[0].lightEmitting[0].lampData.clear();
    struct Case {
        const char* what;
        luminaire::ProductModel model;
        bool edit;
        std::u16string text;
        UINT buttons;
    };
    // A modified file asks "Save changes to" the path with a question mark, and offers Yes, No and
    // Cancel. A file with errors shows "Error: Can not save", a line break and the path, and
    // offers OK and Cancel.
    const Case cases[] = {
        {"modified", ValidProduct(), true, u"Save changes to ", MB_YESNOCANCEL},
        {"with errors", invalid, false, u"Error: Can not save\n", MB_OKCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string path = Tyx("lamp.tyx", c.model);
        Start({path});
        if (c.edit) {
            // A DataItem of no type: a warning only, the product can be saved.
            ASSERT_TRUE(Select(Root()));
            ASSERT_TRUE(Click(ID_ADD_DATAITEM));
            ASSERT_TRUE(Doc()->IsModified());
        }
        // Cancel keeps everything open.
        prompts.AnswerMessageBox(IDCANCEL);
        ASSERT_TRUE(Click(ID_APP_EXIT));
        ASSERT_FALSE(prompts.MessageBoxes().empty());
        EXPECT_EQ(prompts.MessageBoxes().back().text, c.text + path + (c.edit ? u"?" : u""));
        // MB_TYPEMASK keeps only the button set from the box's style bits.
        EXPECT_EQ(prompts.MessageBoxes().back().type & MB_TYPEMASK, c.buttons);
        EXPECT_EQ(OpenDocuments(), 1);
        ASSERT_NE(Main(), nullptr);
        EXPECT_TRUE(Main()->IsWindowVisible());
        // Leaving without saving closes the document and the window.
        prompts.AnswerMessageBox(c.buttons == MB_YESNOCANCEL ? IDNO : IDOK);
        ASSERT_TRUE(Click(ID_APP_EXIT));
        EXPECT_EQ(OpenDocuments(), 0);
        app->ExitInstance();
        app.reset();
        ui::testing::ProcessEvents();
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, TheAboutBoxNamesTheProgramAndItsVersion)
{
    Start();
    std::u16string text;
    // Capturing starts with a target string and stops with nullptr, so the box's text is taken
    // while the About command runs.
    ui::testing::CaptureAboutBox(&text);
    EXPECT_TRUE(Click(ID_APP_ABOUT));
    ui::testing::CaptureAboutBox(nullptr);
    // rfind from position 0 can only match at the start, so this checks for a prefix.
    EXPECT_EQ(text.rfind(u"TYXEditor\nVersion ", 0), 0u) << Utf8(text);
}

TEST_F(EditorTest, CtrlYRedoesAndF10ExpandsTheTree)
{
    Start({Tyx("lamp.tyx")});
    CTreeCtrl& tree = Tree()->GetTreeCtrl();
    // True when the entry's tree item carries the expanded state bit.
    auto expanded = [&](CTYXViewHolder* entry) { return tree.GetItemState(entry->GetTreeItem(), TVIS_EXPANDED) != 0; };
    ASSERT_FALSE(expanded(Root()));
    Tree()->SetFocus();
    // F10 expands the whole tree, not just one level: the Product, DataItem and LightEmittingObj
    // entries all open.
    ui::testing::SendKeys(Tree(), "F10");
    EXPECT_TRUE(expanded(Root()));
    EXPECT_TRUE(expanded(DataItemEntry()));
    EXPECT_TRUE(expanded(LeoEntry()));

    ASSERT_TRUE(Select(DataItemEntry()));
    ASSERT_TRUE(Click(ID_ADD_LEO));
    // Adding and then undoing leaves exactly one step to redo.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_EQ(DataItemEntry()->LightEmittingObjViews().size(), 1u);
    ui::testing::SendKeys(Tree(), "Ctrl+Y");
    EXPECT_EQ(DataItemEntry()->LightEmittingObjViews().size(), 2u);
    // Ctrl+Y used up that only redo step.
    EXPECT_FALSE(Doc()->GetCommandManager().CanRedo());
    EXPECT_EQ(ui::testing::MenuCommandState(Main(), ID_EDIT_REDO).text, u"&Redo \tCtrl+Y");
    EXPECT_EQ(ui::testing::MenuCommandState(Main(), ID_TREE_EXPAND).text, u"&Expand Tree\tF10");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// The PhotometricObj command (no menu entry) and the FilterController make
// nothing: they are disabled wherever the others are enabled.
TEST_F(EditorTest, TheAddCommandsThatMakeNothingAreDisabled)
{
    Start({Tyx("lamp.tyx")});
    struct Case {
        CTYXViewHolder* entry;
        UINT enabled;  // a sibling command that is enabled there
    };
    // One entry per level, each with an add command that is enabled there. This way the disabled
    // commands are judged where adding is otherwise possible.
    const Case cases[] = {
        {Root(), ID_ADD_DATAITEM},
        {DataItemEntry(), ID_ADD_LEO},
        {LeoEntry(), ID_ADD_LAMPDATA},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Select(c.entry));
        EXPECT_TRUE(CommandEnabled(c.enabled));
        EXPECT_FALSE(CommandEnabled(ID_ADD_PHOTOMETRICOBJ));
        EXPECT_FALSE(CommandEnabled(ID_ADD_FILTERCONTROLLER));
        EXPECT_FALSE(ui::testing::MenuCommandState(Main(), ID_ADD_FILTERCONTROLLER).enabled);
    }
    // Nothing happens when they are sent all the same.
    const std::size_t steps = UndoSteps();
    Main()->SendMessage(WM_COMMAND, ID_ADD_PHOTOMETRICOBJ, 0);
    Main()->SendMessage(WM_COMMAND, ID_ADD_FILTERCONTROLLER, 0);
    ui::testing::ProcessEvents();
    EXPECT_EQ(UndoSteps(), steps);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
