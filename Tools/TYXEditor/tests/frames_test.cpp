// The editor's frames as a user meets them: a frame that opens gives its
// tree the focus and shows the Product's pages; the Window menu lists the
// open windows and activates the one chosen; Ctrl+F6 and Ctrl+Tab go through
// every window in turn; the main window's title follows the active
// document; and on Exit each box about a document that cannot be saved
// names its document.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/testing/test_data.h"

#include <QApplication>
#include <algorithm>
#include <QWidget>

namespace editor_test {
namespace {

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }


class FramesTest : public EditorTest {
protected:
    bool TreeHasFocus() const
    {
        QWidget* tree = Tree() ? Tree()->GetTreeCtrl().GetWidget() : nullptr;
        QWidget* focus = QApplication::focusWidget();
        return tree && focus && (focus == tree || tree->isAncestorOf(focus));
    }
    std::u16string MainTitle() const { return Main()->GetWindowText(); }
    // The window list at the end of the Window popup: the entries' texts,
    // and the index of the checked one (-1 without).
    std::vector<std::u16string> WindowList(int* checked = nullptr)
    {
        std::vector<std::u16string> list;
        if (checked) *checked = -1;
        const std::vector<std::u16string> titles = ui::testing::MenuTitles(Main());
        const auto window = std::find(titles.begin(), titles.end(), u"&Window");
        if (window == titles.end()) return list;
        for (const auto& [id, text] : ui::testing::MenuItems(Main(), static_cast<int>(window - titles.begin()))) {
            if (id < AFX_IDM_FIRST_MDICHILD) continue;
            if (checked && ui::testing::MenuCommandState(Main(), id).checked) *checked = static_cast<int>(list.size());
            list.push_back(text);
        }
        return list;
    }
    // Opens the files, each in its frame; the last one is active.
    std::vector<CChildFrame*> OpenAll(const std::vector<std::string>& names)
    {
        std::vector<CChildFrame*> frames;
        for (const std::string& name : names) {
            EXPECT_NE(Open(Tyx(name)), nullptr) << name;
            frames.push_back(ActiveFrame());
        }
        return frames;
    }
};

TEST_F(FramesTest, AFrameThatOpensFocusesItsTreeWhichShowsTheProductsPages)
{
    struct Case {
        const char* how;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"the command line", [&] { Start({Tyx("start.tyx")}); }},
        {"New",
         [&] {
             Start();
             ASSERT_TRUE(Click(ID_FILE_NEW));
         }},
        {"Open",
         [&] {
             Start();
             prompts.AnswerFileDialog(Chosen(Tyx("lamp.tyx")));
             ASSERT_TRUE(Click(ID_FILE_OPEN));
         }},
        {"Import",
         [&] {
             Start();
             prompts.AnswerFileDialog(Chosen(Utf8ToUtf16(tyx::testing::TestData("ldt/absolute.ldt"))));
             ASSERT_TRUE(Click(ID_FILE_IMPORT));
         }},
        {"Ctrl+O",
         [&] {
             Start();
             prompts.AnswerFileDialog(Chosen(Tyx("keys.tyx")));
             ui::testing::SendKeys(Main(), "Ctrl+O");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        c.open();
        ASSERT_NE(Tree(), nullptr);
        EXPECT_TRUE(TreeHasFocus());
        EXPECT_EQ(Tree()->GetSelectedViewHolder(), Root());
        EXPECT_EQ(Form()->GetCurrentViewHolder(), Root());
        // The Product's pages, not the empty page that stands in for them.
        EXPECT_NE(ActivePage(), nullptr);
        // A second frame opens the same way beside the first.
        prompts.AnswerFileDialog(Chosen(Tyx("second.tyx")));
        ASSERT_TRUE(Click(ID_FILE_OPEN));
        EXPECT_TRUE(TreeHasFocus());
        EXPECT_EQ(Form()->GetCurrentViewHolder(), Root());
        EXPECT_NE(ActivePage(), nullptr);
        app->ExitInstance();
        app.reset();
        ui::testing::ProcessEvents();
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// A click on an entry of a tree that has no selection yet still selects the
// entry clicked (the focus comes first and selects the first entry).
TEST_F(FramesTest, AClickIntoATreeWithoutSelectionSelectsTheEntryClicked)
{
    Start({Tyx("lamp.tyx")});
    ASSERT_TRUE(Select(LeoEntry()));
    EXPECT_EQ(Form()->GetCurrentViewHolder(), LeoEntry());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(FramesTest, TheWindowMenuListsTheOpenWindowsAndActivatesTheOneChosen)
{
    Start();
    EXPECT_TRUE(WindowList().empty());
    const std::vector<CChildFrame*> frames =
        OpenAll({"a.tyx", "b.tyx", "c.tyx", "d.tyx", "e.tyx", "f.tyx", "g.tyx", "h.tyx", "i.tyx", "j&k.tyx"});
    int checked = -1;
    const std::vector<std::u16string> all{u"&1 a.tyx", u"&2 b.tyx", u"&3 c.tyx", u"&4 d.tyx", u"&5 e.tyx",
                                          u"&6 f.tyx", u"&7 g.tyx", u"&8 h.tyx", u"&9 i.tyx", u"10 j&&k.tyx"};
    EXPECT_EQ(WindowList(&checked), all);
    EXPECT_EQ(checked, 9);

    struct Step {
        UINT entry;
        std::size_t active;
    };
    for (const Step& s : {Step{AFX_IDM_FIRST_MDICHILD + 1, 1}, Step{AFX_IDM_FIRST_MDICHILD, 0},
                          Step{AFX_IDM_FIRST_MDICHILD + 9, 9}, Step{AFX_IDM_FIRST_MDICHILD + 4, 4}}) {
        SCOPED_TRACE(s.active);
        ASSERT_TRUE(Click(s.entry));
        EXPECT_EQ(ActiveFrame(), frames[s.active]);
        WindowList(&checked);
        EXPECT_EQ(checked, static_cast<int>(s.active));
        EXPECT_TRUE(TreeHasFocus());
    }
    // A window that closes leaves the list; the others move up.
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    const std::vector<std::u16string> list = WindowList(&checked);
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[4], u"&5 f.tyx");
    EXPECT_EQ(list[8], u"&9 j&&k.tyx");
    ASSERT_GE(checked, 0);
    EXPECT_EQ(frames[checked < 4 ? checked : checked + 1], ActiveFrame());

    // The validation window of a document is one of the list, too.
    ASSERT_TRUE(Click(ID_VIEW_VALIDATE));
    const std::vector<std::u16string> withValidation = WindowList(&checked);
    ASSERT_EQ(withValidation.size(), 10u);
    EXPECT_EQ(checked, 9);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(FramesTest, CtrlF6AndCtrlTabGoThroughEveryWindowInTurn)
{
    // The first window is the one of the command line, made before the
    // main window shows.
    Start({Tyx("a.tyx")});
    std::vector<CChildFrame*> frames{ActiveFrame()};
    for (CChildFrame* frame : OpenAll({"b.tyx", "c.tyx", "d.tyx"})) frames.push_back(frame);
    struct Case {
        const char* keys;
        int step;
    };
    for (const Case& c : {Case{"Ctrl+F6", 1}, Case{"Ctrl+Tab", 1}, Case{"Ctrl+Shift+F6", -1}, Case{"Ctrl+Shift+Tab", -1}}) {
        SCOPED_TRACE(c.keys);
        Main()->MDIActivate(frames[0]);
        ui::testing::ProcessEvents();
        // Eight presses go twice round the four windows.
        std::size_t at = 0;
        for (int press = 0; press < 8; ++press) {
            ui::testing::SendKeys(Tree(), c.keys);
            at = (at + frames.size() + c.step) % frames.size();
            ASSERT_EQ(ActiveFrame(), frames[at]) << "press " << press + 1;
            EXPECT_TRUE(TreeHasFocus());
        }
    }
    // The keys go on from a page just as from the tree.
    Main()->MDIActivate(frames[0]);
    ui::testing::ProcessEvents();
    ASSERT_NE(ActivePage(), nullptr);
    ASSERT_TRUE(ui::testing::FocusControl(ActivePage(), IDC_MANUFACTURER));
    ui::testing::SendKeys(ActivePage(), "Ctrl+F6");
    EXPECT_EQ(ActiveFrame(), frames[1]);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(FramesTest, TheMainTitleFollowsTheActiveDocument)
{
    Start();
    EXPECT_EQ(MainTitle(), u"TYX Editor");
    const std::u16string first = Tyx("batwing.tyx");
    Open(first);
    CChildFrame* batwing = ActiveFrame();
    ASSERT_TRUE(batwing->IsZoomed());
    EXPECT_EQ(MainTitle(), u"TYX Editor - [batwing.tyx]");
    ASSERT_TRUE(Click(ID_FILE_NEW));
    const std::u16string created = Doc()->GetTitle();
    EXPECT_EQ(MainTitle(), u"TYX Editor - [" + created + u"]");
    // Back to the first through the window list, then Ctrl+F6.
    ASSERT_TRUE(Click(AFX_IDM_FIRST_MDICHILD));
    EXPECT_EQ(MainTitle(), u"TYX Editor - [batwing.tyx]");
    ui::testing::SendKeys(Tree(), "Ctrl+F6");
    EXPECT_EQ(MainTitle(), u"TYX Editor - [" + created + u"]");
    // A document saved under a new name.
    const std::u16string renamed = dir.File("renamed.tyx");
    Main()->MDIActivate(batwing);
    ui::testing::ProcessEvents();
    prompts.AnswerFileDialog(Chosen(renamed));
    ASSERT_TRUE(Click(ID_FILE_SAVE_AS));
    EXPECT_EQ(MainTitle(), u"TYX Editor - [renamed.tyx]");
    // A child that is not maximised: the document's name follows the
    // frame's title.
    batwing->ShowWindow(SW_RESTORE);
    ui::testing::ProcessEvents();
    ASSERT_FALSE(batwing->IsZoomed());
    EXPECT_EQ(MainTitle(), u"TYX Editor - renamed.tyx");
    // The last window closes (the new product cannot be saved as it is:
    // the box names it by its title).
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    EXPECT_EQ(MainTitle(), u"TYX Editor - " + created);
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    ASSERT_FALSE(prompts.MessageBoxes().empty());
    EXPECT_EQ(prompts.MessageBoxes().back().text, u"Error: Can not save\n" + created);
    EXPECT_EQ(OpenDocuments(), 0);
    EXPECT_EQ(MainTitle(), u"TYX Editor");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(FramesTest, OnExitEachDocumentThatCannotBeSavedIsNamedInItsBox)
{
    luminaire::ProductModel invalid = ValidProduct();
    invalid.dataItems[0].lightEmitting[0].lampData.clear();
    Start();
    const std::vector<std::u16string> paths{Tyx("one.tyx", invalid), Tyx("two.tyx", invalid),
                                            Tyx("three.tyx", invalid)};
    for (const std::u16string& path : paths) ASSERT_NE(Open(path), nullptr);
    const std::u16string canNotSave = u"Error: Can not save\n";

    // Cancel in the second box keeps every document.
    std::size_t before = prompts.MessageBoxes().size();
    prompts.AnswerMessageBox(IDOK);
    prompts.AnswerMessageBox(IDCANCEL);
    ASSERT_TRUE(Click(ID_APP_EXIT));
    ASSERT_EQ(prompts.MessageBoxes().size(), before + 2);
    EXPECT_EQ(prompts.MessageBoxes()[before].text, canNotSave + paths[0]);
    EXPECT_EQ(prompts.MessageBoxes()[before + 1].text, canNotSave + paths[1]);
    EXPECT_EQ(prompts.MessageBoxes()[before + 1].type & MB_TYPEMASK, static_cast<UINT>(MB_OKCANCEL));
    EXPECT_EQ(OpenDocuments(), 3);

    // OK in each closes them all.
    before = prompts.MessageBoxes().size();
    for (std::size_t i = 0; i < paths.size(); ++i) prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(Click(ID_APP_EXIT));
    ASSERT_EQ(prompts.MessageBoxes().size(), before + paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(Utf8(paths[i]));
        EXPECT_EQ(prompts.MessageBoxes()[before + i].text, canNotSave + paths[i]);
    }
    EXPECT_EQ(OpenDocuments(), 0);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
