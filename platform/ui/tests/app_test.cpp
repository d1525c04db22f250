// The application object: routing, idle command states, documents, the
// save prompt, recent files, start-up and exit, profile and shell entries.
#include "platform/ui/tests/example_app.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include "platform/registry/registry.h"
#include "platform/ui/qtutil.h"

namespace example {
namespace {

using ui::testing::ClickMenuCommand;
using ui::testing::MenuCommandState;
using ui::testing::ProcessEvents;

// Reads a string value straight from the registry rather than through the application's profile
// calls, so the tests see what was really stored. It returns "<no key>" when the key cannot be
// opened and "<no value>" when the query fails or the value is not REG_SZ, which lets a test tell
// a missing key from a missing value.
std::u16string RegString(HKEY root, const std::u16string& key, const char16_t* value)
{
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return u"<no key>";
    char16_t buffer[1024] = {};
    // One character is held back from the size, so the zero-filled buffer still ends in a
    // terminator even if the stored string has none and fills the rest.
    DWORD size = sizeof buffer - sizeof(char16_t);
    DWORD type = 0;
    LONG r = RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buffer) : u"<no value>";
}

// Each case lets only a tail of the route accept ID_TEST_COMMAND through g_accept, and the log
// must name just the first level that accepts. With all five accepting, only "view" is logged;
// with only "app", only "app" is. The empty case checks that nobody logs when nobody accepts.
TEST_F(AppTest, CommandGoesToViewDocumentChildFrameMainFrameApplicationInThatOrder)
{
    Start();
    ASSERT_EQ(OpenDocs(), 1);
    struct Case {
        std::set<std::string> accept;
        std::vector<std::string> handled;
    };
    const Case cases[] = {
        {{"view", "doc", "child", "main", "app"}, {"view"}},
        {{"doc", "child", "main", "app"}, {"doc"}},
        {{"child", "main", "app"}, {"child"}},
        {{"main", "app"}, {"main"}},
        {{"app"}, {"app"}},
        {{}, {}},
    };
    // The tree pane is active first; the plain view takes part once focused.
    auto* frame = static_cast<NoteFrame*>(app->mainFrame->MDIGetActive());
    // Routing starts at the frame's active view, so the second splitter pane is made active for
    // the view level to see the command at all.
    frame->SetActiveView(static_cast<CView*>(frame->m_wndSplitter.GetPane(0, 1)));
    for (const Case& c : cases) {
        g_accept = c.accept;
        g_log.clear();
        app->mainFrame->SendMessage(WM_COMMAND, ID_TEST_COMMAND, 0);
        EXPECT_EQ(g_log, c.handled) << c.accept.size() << " levels take it";
    }
    // Without a document the main frame comes before the application.
    g_accept = {"view", "doc", "child", "main", "app"};
    // Closing the only document also removes its view and child frame, so the main frame is first
    // even though all five levels would accept.
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_CLOSE));
    ASSERT_EQ(OpenDocs(), 0);
    g_log.clear();
    app->mainFrame->SendMessage(WM_COMMAND, ID_TEST_COMMAND, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"main"}));
}

// No ProcessEvents runs between setting g_toggleEnabled and the next query, so MenuCommandState
// must ask the state handlers when it is called rather than report a cached state.
TEST_F(AppTest, MenuItemsAndToolbarButtonsFollowTheStateHandlersAtIdleTime)
{
    Start();
    CToolBar* bar = &app->mainFrame->m_wndToolBar;
    auto toggle = MenuCommandState(app->mainFrame, ID_TEST_TOGGLE);
    ASSERT_TRUE(toggle.found);
    EXPECT_TRUE(toggle.enabled);
    EXPECT_FALSE(toggle.checked);
    EXPECT_EQ(toggle.text, u"T&oggle");
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_TEST_TOGGLE));
    EXPECT_TRUE(MenuCommandState(app->mainFrame, ID_TEST_TOGGLE).checked);
    EXPECT_EQ(MenuCommandState(app->mainFrame, ID_TEST_TOGGLE).text, u"T&oggle (on)");
    g_toggleEnabled = false;
    EXPECT_FALSE(MenuCommandState(app->mainFrame, ID_TEST_TOGGLE).enabled);
    // A disabled command is not dispatched: the click reports false, and toggled stays true from
    // the first click.
    EXPECT_FALSE(ClickMenuCommand(app->mainFrame, ID_TEST_TOGGLE));
    EXPECT_TRUE(ActiveDoc()->toggled);

    // Save has a handler only while a document is active.
    ProcessEvents();
    // The state is checked both through the helper and on the toolbar control itself, after an
    // idle pass has had the chance to update the button.
    EXPECT_TRUE(ui::testing::ToolbarButtonState(bar, ID_FILE_SAVE).enabled);
    EXPECT_TRUE(bar->GetToolBarCtrl().IsButtonEnabled(ID_FILE_SAVE));
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_CLOSE));
    // The idle pass after closing is what greys Save, since no document is left to handle it.
    ProcessEvents();
    EXPECT_FALSE(ui::testing::ToolbarButtonState(bar, ID_FILE_SAVE).enabled);
    EXPECT_FALSE(ui::testing::ClickToolbarButton(bar, ID_FILE_SAVE));
    EXPECT_TRUE(ui::testing::ToolbarButtonState(bar, ID_FILE_NEW).enabled);
    // Without recent files their placeholder stays greyed.
    EXPECT_FALSE(MenuCommandState(app->mainFrame, ID_FILE_MRU_FILE1).enabled);

    // The button for ID_TEST_COMMAND carries two texts: a short tooltip and a longer status-bar
    // prompt.
    auto tip = ui::testing::ToolbarButtonState(bar, ID_TEST_COMMAND);
    EXPECT_EQ(tip.toolTip, u"Test Command");
    EXPECT_EQ(tip.statusTip, u"Run the test command");
}

TEST_F(AppTest, MessageLoopUpdatesTheBarsWhenIdleAndEndsWithTheMainWindow)
{
    Start();
    CToolBar* bar = &app->mainFrame->m_wndToolBar;
    ASSERT_TRUE(ui::testing::ToolbarButtonState(bar, ID_FILE_SAVE).enabled);
    // The document is closed directly, not through a menu click, so only the loop's idle update
    // can grey Save before the timer looks.
    ActiveDoc()->OnCloseDocument();
    bool saveEnabled = true;
    // The timer fires 200 ms into Run, reads Save's state, then closes the main window. Run must
    // then return 0 and clear m_pMainWnd.
    QTimer::singleShot(200, [&] {
        saveEnabled = ui::testing::ToolbarButtonState(bar, ID_FILE_SAVE).enabled;
        app->mainFrame->SendMessage(WM_CLOSE);
    });
    EXPECT_EQ(app->Run(), 0);
    EXPECT_FALSE(saveEnabled);
    EXPECT_EQ(app->m_pMainWnd, nullptr);
}

TEST_F(AppTest, SavePromptYesSavesNoDiscardsCancelKeepsTheDocument)
{
    std::u16string path = WriteFile("a.note", "old");
    struct Case {
        int answer;
        int saves;
        bool open;
    };
    // Each case answers the prompt in advance. Yes writes "new" and closes the document, No closes
    // it and leaves "old" in the file, and Cancel keeps it open and unsaved.
    for (const Case& c : {Case{IDYES, 1, false}, Case{IDNO, 0, false}, Case{IDCANCEL, 0, true}}) {
        Start({path});
        NoteDoc* doc = ActiveDoc();
        ASSERT_NE(doc, nullptr);
        doc->text = "new";
        doc->SetModifiedFlag();
        // Counting the boxes first checks that exactly one prompt belongs to this close.
        std::size_t asked = prompts.MessageBoxes().size();
        prompts.AnswerMessageBox(c.answer);
        ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_CLOSE));
        ASSERT_EQ(prompts.MessageBoxes().size(), asked + 1);
        const MessageBoxRequest& box = prompts.MessageBoxes().back();
        EXPECT_EQ(box.text, u"Save changes to " + path + u"?");
        // MB_TYPEMASK keeps only the button set, leaving out icon and default-button flags.
        EXPECT_EQ(box.type & MB_TYPEMASK, MB_YESNOCANCEL);
        EXPECT_EQ(OpenDocs(), c.open ? 1 : 0) << c.answer;
        if (c.open) {
            // doc is dereferenced only in the case that keeps it open.
            EXPECT_EQ(doc->saves, 0);
        }
        std::ifstream in(Utf8(path));
        std::string content;
        in >> content;
        EXPECT_EQ(content, c.saves ? "new" : "old") << c.answer;
        // The application is dropped and deferred deletions are run, then the file is rewritten so
        // the next case starts from "old".
        app.reset();
        ProcessEvents();
        WriteFile("a.note", "old");
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// An untitled document's Save goes to the save dialog. Its initial name joins the title Note1 and
// the template's default extension, giving "Note1.note".
TEST_F(AppTest, SavingAnUntitledDocumentAsksForTheNameWithTheTemplatesFilter)
{
    Start();
    NoteDoc* doc = ActiveDoc();
    doc->text = "text";
    doc->SetModifiedFlag();
    ui::FileDialogAnswer answer;
    answer.ok = true;
    answer.path = dir.File("b.note");
    prompts.AnswerFileDialog(answer);
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_SAVE));
    ASSERT_EQ(prompts.FileDialogs().size(), 1u);
    const ui::FileDialogRequest& request = prompts.FileDialogs()[0];
    EXPECT_FALSE(request.open);
    EXPECT_EQ(request.filter, u"Note Files (*.note)|*.note|All Files (*.*)|*.*||");
    EXPECT_EQ(request.defaultExt, u"note");
    EXPECT_EQ(request.initialName, u"Note1.note");
    EXPECT_TRUE(request.flags & ui::OFN_OVERWRITEPROMPT);
    EXPECT_EQ(doc->GetPathName(), answer.path);
    EXPECT_EQ(doc->GetTitle(), u"b.note");
    EXPECT_FALSE(doc->IsModified());
    // A cancelled dialog saves nothing and keeps the flag.
    doc->SetModifiedFlag();
    // A default-built answer acts as a cancelled dialog, so saves stays at 1 from the first save.
    prompts.AnswerFileDialog(ui::FileDialogAnswer{});
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_SAVE_AS));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->saves, 1);
}

TEST_F(AppTest, StartUpMakesANewDocumentOrOpensTheFileOfTheCommandLine)
{
    Start();
    ASSERT_EQ(OpenDocs(), 1);
    EXPECT_EQ(ActiveDoc()->GetTitle(), u"Note1");
    EXPECT_TRUE(ActiveDoc()->GetPathName().empty());
    app.reset();
    ProcessEvents();

    std::u16string path = WriteFile("start.note", "hello");
    Start({path});
    ASSERT_EQ(OpenDocs(), 1);
    EXPECT_EQ(ActiveDoc()->GetPathName(), path);
    EXPECT_EQ(ActiveDoc()->text, "hello");
    app.reset();
    ProcessEvents();

    // A file that cannot be opened ends the start.
    prompts.AnswerMessageBox(IDOK);
    // Start is bypassed so that InitInstance's false return can be seen. The IDOK queued above
    // answers the error box.
    app = std::make_unique<TestApp>();
    app->SetCommandLine({dir.File("missing.note")});
    app->InitApplication();
    EXPECT_FALSE(app->InitInstance());
    EXPECT_EQ(OpenDocs(), 0);
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Failed to open document.");
}

TEST_F(AppTest, ARefusedNewDocumentLeavesNoWindowBehind)
{
    // With g_refuseNew set, the start-up document fails without a message box. The main frame
    // keeps its own menu, and the later File New succeeds.
    g_refuseNew = 1;
    Start();
    EXPECT_EQ(OpenDocs(), 0);
    EXPECT_EQ(app->mainFrame->MDIGetActive(), nullptr);
    EXPECT_EQ(app->mainFrame->GetShownMenuId(), static_cast<UINT>(IDR_MAINFRAME));
    EXPECT_TRUE(prompts.MessageBoxes().empty());
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_NEW));
    EXPECT_EQ(OpenDocs(), 1);
    EXPECT_EQ(ActiveDoc()->GetTitle(), u"Note1");
}

TEST_F(AppTest, CommandLineFlagsAreNotTakenForFiles)
{
    struct Case {
        std::vector<std::u16string> args;
        int command;
        std::u16string file;
    };
    // A path starting with a slash is still taken as a file. "-Embedding" is skipped, "/p" turns
    // the next file into a print command, and "/Unregserver" takes no file.
    const Case cases[] = {
        {{}, CCommandLineInfo::FileNew, u""},
        {{u"/home/a.note"}, CCommandLineInfo::FileOpen, u"/home/a.note"},
        {{u"-Embedding", u"b.note"}, CCommandLineInfo::FileOpen, u"b.note"},
        {{u"/p", u"c.note"}, CCommandLineInfo::FilePrint, u"c.note"},
        {{u"/Unregserver"}, CCommandLineInfo::AppUnregister, u""},
    };
    for (const Case& c : cases) {
        // A fresh parser for each case keeps one case's arguments from carrying into the next.
        CWinApp parser(u"Parser");
        parser.SetCommandLine(c.args);
        CCommandLineInfo info;
        parser.ParseCommandLine(info);
        EXPECT_EQ(info.m_nShellCommand, c.command);
        EXPECT_EQ(info.m_strFileName, c.file);
    }
}

TEST_F(AppTest, RecentFilesKeepFourNewestFirstInTheRegistryAndTheFileMenu)
{
    Start();
    std::vector<std::u16string> files;
    std::vector<CDocument*> docs;
    // Five files are opened, but the list keeps four. After the reopen below it reads f2, f5, f4,
    // f3, and f1 has dropped out.
    for (int i = 1; i <= 5; ++i) {
        files.push_back(WriteFile("f" + std::to_string(i) + ".note", "n"));
        docs.push_back(app->OpenDocumentFile(files.back().c_str()));
        ASSERT_NE(docs.back(), nullptr);
    }
    // Opening the second again moves it to the top.
    docs[1]->OnCloseDocument();
    ProcessEvents();
    ASSERT_NE(app->OpenDocumentFile(files[1].c_str()), nullptr);
    const std::u16string key = u"Software\\Test Company\\TestApp\\Recent File List";
    const std::u16string expected[] = {files[1], files[4], files[3], files[2]};
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, u"File1"), expected[0]);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, u"File4"), expected[3]);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, u"File5"), u"<no value>");
    // The file at the top opened again leaves the stored list as it is.
    app->WriteProfileString(u"Recent File List", u"File4", nullptr);
    app->AddToRecentFileList(files[1].c_str());
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, u"File4"), u"<no value>");
    app->WriteProfileString(u"Recent File List", u"File4", expected[3].c_str());

    // Menu 0 is the File menu, whose recent entries are numbered "&1" to "&4" before each path.
    auto items = ui::testing::MenuItems(app->mainFrame, 0);
    std::vector<std::u16string> mru;
    for (auto& [id, text] : items)
        if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_FILE16)
            mru.push_back(text);
    ASSERT_EQ(mru.size(), 4u);
    EXPECT_EQ(mru[0], u"&1 " + expected[0]);
    EXPECT_EQ(mru[3], u"&4 " + expected[3]);

    // The next run reads the list back; an entry opens its file.
    app->CloseAllDocuments(FALSE);
    app.reset();
    ProcessEvents();
    Start();
    ASSERT_EQ(app->m_pRecentFileList->GetCount(), 4);
    EXPECT_EQ((*app->m_pRecentFileList)[2], expected[2]);
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_MRU_FILE3));
    EXPECT_EQ(ActiveDoc()->GetPathName(), expected[2]);
    EXPECT_EQ((*app->m_pRecentFileList)[0], expected[2]);

    // An entry whose file went away leaves the list.
    std::filesystem::remove(Utf8(expected[1]));
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_MRU_FILE3));
    EXPECT_EQ(app->m_pRecentFileList->GetCount(), 3);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, u"File4"), u"<no value>");
}

// Of two documents, only the active one is modified. Cancel at the window's close button keeps
// everything open. Exit with No then closes both, and only two boxes appear in all, so the
// unmodified document never prompts.
TEST_F(AppTest, ExitClosesEveryDocumentAfterTheSavePrompt)
{
    Start();
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_NEW));
    ASSERT_EQ(OpenDocs(), 2);
    ActiveDoc()->SetModifiedFlag();
    // The window's own close button asks the same way.
    prompts.AnswerMessageBox(IDCANCEL);
    app->mainFrame->GetWidget()->close();
    ProcessEvents();
    EXPECT_EQ(OpenDocs(), 2);
    EXPECT_EQ(app->m_pMainWnd, app->mainFrame);
    EXPECT_TRUE(app->mainFrame->IsWindowVisible());

    prompts.AnswerMessageBox(IDNO);
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_APP_EXIT));
    EXPECT_EQ(OpenDocs(), 0);
    EXPECT_EQ(app->m_pMainWnd, nullptr);
    EXPECT_EQ(prompts.MessageBoxes().size(), 2u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(AppTest, FrameTitlesNameTheActiveDocument)
{
    Start();
    QWidget* main = app->mainFrame->GetWidget();
    EXPECT_EQ(ui::FromQString(main->windowTitle()), u"Test App - [Note1]");
    std::u16string path = WriteFile("t.note", "t");
    app->OpenDocumentFile(path.c_str());
    ProcessEvents();
    EXPECT_EQ(ui::FromQString(main->windowTitle()), u"Test App - [t.note]");
    // A child that is not maximised names its document in the frame's title.
    app->mainFrame->MDIGetActive()->ShowWindow(SW_RESTORE);
    ProcessEvents();
    EXPECT_EQ(ui::FromQString(main->windowTitle()), u"Test App - t.note");
    EXPECT_EQ(ui::FromQString(app->mainFrame->MDIGetActive()->GetWidget()->windowTitle()), u"t.note");
    // Two closes remove t.note and Note1, leaving only the application's name.
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_CLOSE));
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_CLOSE));
    EXPECT_EQ(ui::FromQString(main->windowTitle()), u"Test App");
}

TEST_F(AppTest, FileOpenAsksThroughThePromptsAndAnOpenFileIsNotOpenedTwice)
{
    Start();
    std::u16string path = WriteFile("c.note", "c");
    ui::FileDialogAnswer answer;
    answer.ok = true;
    answer.path = path;
    // Two answers are queued, yet the first click records one dialog whose owner is the main
    // frame. The second click opens no new document, because the file already open is activated
    // instead.
    prompts.AnswerFileDialog(answer);
    prompts.AnswerFileDialog(answer);
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_OPEN));
    ASSERT_EQ(prompts.FileDialogs().size(), 1u);
    EXPECT_TRUE(prompts.FileDialogs()[0].open);
    EXPECT_TRUE(prompts.FileDialogs()[0].flags & ui::OFN_FILEMUSTEXIST);
    EXPECT_EQ(prompts.FileDialogs()[0].owner, app->mainFrame->GetSafeHwnd());
    EXPECT_EQ(OpenDocs(), 2);
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_FILE_OPEN));
    EXPECT_EQ(OpenDocs(), 2);
    EXPECT_EQ(ActiveDoc()->GetPathName(), path);
}

TEST_F(AppTest, FilesDroppedOnTheMainWindowOpen)
{
    Start();
    std::u16string a = WriteFile("d1.note", "1");
    std::u16string b = WriteFile("d2.note", "2");
    // Dropped files open in order, so the last one, b, is active, with three documents counting
    // Note1.
    ui::testing::DropFiles(app->mainFrame, {a, b});
    EXPECT_EQ(OpenDocs(), 3);
    EXPECT_EQ(ActiveDoc()->GetPathName(), b);
}

TEST_F(AppTest, ShellFileTypesAreRegisteredUnderClassesRoot)
{
    Start();
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, u".note", nullptr), u"Test.Note");
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, u"Test.Note", nullptr), u"Test Note");
    std::u16string open = RegString(HKEY_CLASSES_ROOT, u"Test.Note\\shell\\open\\command", nullptr);
    // The open command must quote %1 so that a path with spaces arrives as one argument.
    EXPECT_NE(open.find(u"\"%1\""), std::u16string::npos) << Utf8(open);
    EXPECT_NE(RegString(HKEY_CLASSES_ROOT, u"Test.Note\\DefaultIcon", nullptr), u"<no key>");
    // The list template shares the file type; its missing extension adds nothing.
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, u"", nullptr), u"<no value>");
}

TEST_F(AppTest, AboutBoxShowsTheApplicationTitle)
{
    Start();
    app->m_strVersion = u"1.2";
    std::u16string shown;
    // CaptureAboutBox catches the box's text instead of showing it, and passing null stops the
    // capture. The text is the application name, a newline, then "Version " and m_strVersion.
    ui::testing::CaptureAboutBox(&shown);
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_APP_ABOUT));
    ui::testing::CaptureAboutBox(nullptr);
    EXPECT_EQ(shown, u"TestApp\nVersion 1.2");
}

// A dialog program: no templates, settings under its registry key, and a
// start that ends when its dialog does.
class DialogApp : public CWinApp {
public:
    // The profile is read before it is written, so the first run sees the defaults. The fields
    // start at 9 and "?" so that a read that never happened would show. Returning FALSE ends the
    // start after this single call.
    BOOL InitInstance() override
    {
        oleStarted = AfxOleInit();
        SetRegistryKey(u"Kest GmbH");
        enabled = GetProfileInt(u"Encryption", u"Enabled", 0);
        folder = GetProfileString(u"Folders", u"LastFolder", u"");
        ignore = GetProfileInt(u"Folders", u"IgnoreCVSDirs", 1);
        WriteProfileString(u"Folders", u"LastFolder", u"/data/lamps");
        WriteProfileInt(u"Folders", u"IgnoreCVSDirs", 0);
        ++runs;
        return FALSE;
    }
    UINT enabled = 9;
    UINT ignore = 9;
    std::u16string folder = u"?";
    int runs = 0;
    BOOL oleStarted = FALSE;
};

TEST_F(AppTest, DialogProgramKeepsItsSettingsWithoutDocumentTemplates)
{
    DialogApp dialog;
    char name[] = "parcelor";
    char* argv[] = {name, nullptr};
    // AfxWinMain runs the DialogApp built just above, as runs becomes 1, and returns 0 even though
    // InitInstance returned FALSE.
    EXPECT_EQ(AfxWinMain(1, argv), 0);
    EXPECT_EQ(dialog.runs, 1);
    EXPECT_TRUE(dialog.oleStarted);
    EXPECT_FALSE(dialog.m_bOleInitialized);  // the exit undid it
    EXPECT_EQ(dialog.enabled, 0u);
    EXPECT_EQ(dialog.folder, u"");
    EXPECT_EQ(dialog.ignore, 1u);
    // The stored key joins the name given to SetRegistryKey, the application's name and the
    // section.
    const std::u16string key = u"Software\\Kest GmbH\\" + dialog.m_pszAppName + u"\\Folders";
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, u"LastFolder"), u"/data/lamps");
    EXPECT_EQ(dialog.GetProfileInt(u"Folders", u"IgnoreCVSDirs", 1), 0u);
    // A text where a number is expected gives the default; a null entry
    // removes the section.
    EXPECT_EQ(dialog.GetProfileInt(u"Folders", u"LastFolder", 7), 7u);
    EXPECT_TRUE(dialog.WriteProfileString(u"Folders", nullptr, nullptr));
    EXPECT_EQ(dialog.GetProfileString(u"Folders", u"LastFolder", u"none"), u"none");
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST_F(AppTest, WaitCursorNestsAndAnUnmatchedEndTakesNothing)
{
    Start();
    // The lambda returns -1 when no override cursor is set, and otherwise the shape on top.
    auto shown = [] { return QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : -1; };
    ASSERT_EQ(shown(), -1);
    // The outer begin and the CWaitCursor nest: leaving the inner scope takes away only one level.
    app->mainFrame->BeginWaitCursor();
    {
        CWaitCursor wait;
        EXPECT_EQ(shown(), Qt::WaitCursor);
    }
    EXPECT_EQ(shown(), Qt::WaitCursor);  // the outer one still stands
    // A message box may change the cursor; Restore brings the wait cursor back.
    QGuiApplication::changeOverrideCursor(Qt::ArrowCursor);
    app->mainFrame->RestoreWaitCursor();
    EXPECT_EQ(shown(), Qt::WaitCursor);
    app->mainFrame->EndWaitCursor();
    EXPECT_EQ(shown(), -1);
    // Someone else's cursor stays when an end comes without a begin.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    // An end with no begin pending takes nothing, and Restore with none pending leaves the cross
    // cursor. The final restore clears it so that later tests start without an override.
    app->mainFrame->EndWaitCursor();
    app->mainFrame->RestoreWaitCursor();
    EXPECT_EQ(shown(), Qt::CrossCursor);
    QGuiApplication::restoreOverrideCursor();
}

TEST_F(AppTest, HelpSaysThereIsNone)
{
    Start();
    prompts.AnswerMessageBox(IDOK);
    // With no help available, OnHelp shows a single error box, answered by the queued IDOK.
    app->OnHelp();
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Failed to launch help.");
}

}  // namespace
}  // namespace example
