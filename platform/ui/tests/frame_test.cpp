// Frames and views: placement on the desktop, menus per template, the
// toolbar's drop-down button, the status bar, accelerators, the static
// splitter, several windows on one document, messages to the focused edit.
#include "platform/ui/tests/example_app.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/ui/qtutil.h"

#include <memory>

namespace example {
namespace {

using ui::testing::ClickMenuCommand;
using ui::testing::MenuTitles;
using ui::testing::ProcessEvents;

// Puts the rectangle in "left,top,right,bottom" form, so a failed comparison prints readable
// coordinates.
std::string Text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

TEST_F(AppTest, MainWindowIsCentredOnLargeDesktopsAndMaximisedOnSmallOnes)
{
    struct Case {
        RECT desktop;
        bool maximised;
        RECT window;  // the normal position
    };
    // The expected rectangles follow TestApp::InitInstance. 1024×768 and 1920×1080 are centred
    // 1000×750 windows. 1000×800 fails the width limit and 1280×750 fails the height limit, so
    // both are maximised over the desktop.
    const Case cases[] = {
        {{0, 0, 1024, 768}, false, {12, 9, 1012, 759}},
        {{0, 0, 1920, 1080}, false, {460, 165, 1460, 915}},
        {{0, 0, 1000, 800}, true, {0, 0, 1000, 800}},
        {{0, 0, 1280, 750}, true, {0, 0, 1280, 750}},
    };
    for (const Case& c : cases) {
        // The desktop must be set before Start, because InitInstance reads it while placing the
        // window.
        ui::SetDesktopRect(c.desktop);
        Start();
        CMDIFrameWnd* frame = app->mainFrame;
        EXPECT_EQ(frame->IsZoomed() != FALSE, c.maximised) << c.desktop.right << "x" << c.desktop.bottom;
        EXPECT_TRUE(frame->IsWindowVisible());
        WINDOWPLACEMENT placement;
        // The normal position is checked in every case; for maximised ones it equals the desktop
        // rectangle given to SetWindowPos.
        ASSERT_TRUE(frame->GetWindowPlacement(&placement));
        EXPECT_EQ(Text(placement.rcNormalPosition), Text(c.window)) << c.desktop.right << "x" << c.desktop.bottom;
        if (!c.maximised) {
            CRect rect;
            frame->GetWindowRect(&rect);
            EXPECT_EQ(Text(rect), Text(c.window));
            ui::testing::ScreenshotIfRequested(frame);
        }
        // Each case builds a new TestApp, so the previous one is destroyed and its events
        // processed first.
        app.reset();
        ProcessEvents();
    }
}

TEST_F(AppTest, MenuBarFollowsTheTemplateOfTheActiveChildFrame)
{
    Start();
    CMDIFrameWnd* main = app->mainFrame;
    const std::vector<std::u16string> note = {u"&File", u"&Edit", u"&View", u"&Window", u"&Help"};
    const std::vector<std::u16string> list = {u"&File", u"&Window"};
    const std::vector<std::u16string> none = {u"&File", u"&Help"};
    // With an empty command line, start-up opens one blank note document, so its template's menu
    // is the one shown.
    EXPECT_EQ(main->GetShownMenuId(), static_cast<UINT>(IDR_NOTETYPE));
    EXPECT_EQ(MenuTitles(main), note);

    CMDIChildWnd* noteFrame = main->MDIGetActive();
    // The list frame shows the same document and becomes active, and its template's menu has only
    // File and Window.
    CFrameWnd* listFrame = app->ShowList(ActiveDoc());
    ASSERT_NE(listFrame, nullptr);
    ProcessEvents();
    EXPECT_EQ(main->MDIGetActive(), listFrame);
    EXPECT_EQ(MenuTitles(main), list);
    EXPECT_TRUE(listFrame->GetActiveView()->IsKindOf(RUNTIME_CLASS(NoteListView)));
    CListCtrl& rows = static_cast<NoteListView*>(listFrame->GetActiveView())->GetListCtrl();
    EXPECT_EQ(rows.GetItemCount(), 1);
    EXPECT_EQ(rows.GetItemText(0, 1), u"Fine");

    main->MDIActivate(noteFrame);
    ProcessEvents();
    EXPECT_EQ(MenuTitles(main), note);

    // Closing the note frame's document also closes the list frame on it. No child is left and the
    // main frame's own menu returns.
    ASSERT_TRUE(ClickMenuCommand(main, ID_FILE_CLOSE));
    EXPECT_EQ(OpenDocs(), 0);
    EXPECT_EQ(main->MDIGetActive(), nullptr);
    EXPECT_EQ(MenuTitles(main), none);
    EXPECT_EQ(main->GetShownMenuId(), static_cast<UINT>(IDR_MAINFRAME));
}

TEST_F(AppTest, AChildMadeBeforeTheMainWindowShowsKeepsAUsualSizeBesideAMaximisedOne)
{
    // The file of the command line gets its frame before the main window
    // is placed and shown.
    Start({WriteFile("first.note", "one")});
    CMDIChildWnd* first = app->mainFrame->MDIGetActive();
    ASSERT_NE(first, nullptr);
    // Opening a second maximised child must not shrink the first child's normal size.
    ASSERT_NE(app->OpenDocumentFile(WriteFile("second.note", "two").c_str()), nullptr);
    ProcessEvents();
    QWidget* w = first->GetWidget();
    // A maximised widget's geometry is the maximised one, so normalGeometry is read instead.
    const QRect normal = w->isMaximized() ? w->normalGeometry() : w->geometry();
    EXPECT_GE(normal.width(), 200);
    EXPECT_GE(normal.height(), 150);
}

TEST_F(AppTest, DropDownArrowNotifiesTheFrameWhichTracksItsPopup)
{
    Start();
    CToolBar* bar = &app->mainFrame->m_wndToolBar;
    TBBUTTONINFOW info;
    info.dwMask = TBIF_STYLE;
    ASSERT_GE(bar->GetToolBarCtrl().GetButtonInfo(ID_TEST_ADD, &info), 0);
    EXPECT_TRUE(info.fsStyle & BTNS_DROPDOWN);
    // Scripts the popup's choice before the click that opens the popup.
    ui::testing::ChooseInNextPopup(ID_TEST_ADD_TWO);
    // The arrow path goes OnNotify, then ShowAddMenu, then OnAdd with ID_TEST_ADD_TWO.
    ASSERT_TRUE(ui::testing::ClickDropDownArrow(bar, ID_TEST_ADD));
    EXPECT_EQ(g_notifications, (std::vector<UINT>{TBN_DROPDOWN}));
    // Pins the numeric value of the notification code.
    EXPECT_EQ(static_cast<int>(TBN_DROPDOWN), -710);
    // The popup offered exactly the two add commands, in order.
    EXPECT_EQ(ui::testing::LastPopupCommands(), (std::vector<UINT>{ID_TEST_ADD_ONE, ID_TEST_ADD_TWO}));
    EXPECT_EQ(g_log, (std::vector<std::string>{"add " + std::to_string(ID_TEST_ADD_TWO)}));
    // The button itself shows the same popup.
    g_log.clear();
    ui::testing::ChooseInNextPopup(ID_TEST_ADD_ONE);
    // A click on the button goes through ON_COMMAND(ID_TEST_ADD) to the same popup without a
    // notification, so g_notifications still holds one entry.
    ASSERT_TRUE(ui::testing::ClickToolbarButton(bar, ID_TEST_ADD));
    EXPECT_EQ(g_log, (std::vector<std::string>{"add " + std::to_string(ID_TEST_ADD_ONE)}));
    EXPECT_EQ(g_notifications.size(), 1u);
}

TEST_F(AppTest, ToolbarDocksOnAnySideAndHidesFromTheViewMenu)
{
    Start();
    CToolBar* bar = &app->mainFrame->m_wndToolBar;
    auto* toolbar = qobject_cast<QToolBar*>(bar->GetWidget());
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(toolbar->isMovable());
    EXPECT_EQ(toolbar->allowedAreas(), Qt::AllToolBarAreas);
    // Six items, where index 3 has ID 0, the separator.
    EXPECT_EQ(bar->GetCount(), 6);
    EXPECT_EQ(bar->GetItemID(3), 0u);
    EXPECT_FALSE(toolbar->actions().isEmpty());
    EXPECT_FALSE(bar->ButtonAction(0)->icon().isNull());
    // The View menu item is checked while the toolbar shows; one click hides the toolbar and
    // clears the check.
    EXPECT_TRUE(ui::testing::MenuCommandState(app->mainFrame, ID_VIEW_TOOLBAR).checked);
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_VIEW_TOOLBAR));
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_FALSE(ui::testing::MenuCommandState(app->mainFrame, ID_VIEW_TOOLBAR).checked);
}

TEST_F(AppTest, StatusBarShowsPromptsTheIdleMessageAndIndicatorPanes)
{
    Start();
    CStatusBar& status = app->mainFrame->m_wndStatusBar;
    // Four panes, matching the indicators array of MainFrame::OnCreate.
    ASSERT_EQ(status.GetCount(), 4);
    EXPECT_EQ(status.GetPaneText(0), u"Ready");
    EXPECT_EQ(status.GetPaneText(1), u"CAP");
    EXPECT_EQ(status.GetPaneText(2), u"NUM");
    EXPECT_EQ(status.GetPaneText(3), u"SCRL");
    // CommandToIndex gives the position in that array, where ID_INDICATOR_NUM is third.
    EXPECT_EQ(status.CommandToIndex(ID_INDICATOR_NUM), 2);
    // An id loads its string resource into the message pane, and AFX_IDS_IDLEMESSAGE brings back
    // "Ready".
    app->mainFrame->SetMessageText(ID_TEST_COMMAND);
    EXPECT_EQ(status.GetPaneText(0), u"Run the test command");
    status.SetWindowText(u"Working");
    EXPECT_EQ(status.GetWindowText(), u"Working");
    app->mainFrame->SetMessageText(AFX_IDS_IDLEMESSAGE);
    EXPECT_EQ(status.GetPaneText(0), u"Ready");
    // The lock keys' states are unknown here: their panes stay blank.
    ProcessEvents();
    EXPECT_FALSE(status.IsPaneEnabled(1));
}

TEST_F(AppTest, AcceleratorsRunEnabledCommandsOnly)
{
    Start();
    // Makes the right pane's NoteView the active view, so it is the first level offered the test
    // command.
    auto* frame = static_cast<NoteFrame*>(app->mainFrame->MDIGetActive());
    frame->SetActiveView(static_cast<CView*>(frame->m_wndSplitter.GetPane(0, 1)));
    // The view accepts and stops routing, so no other level logs.
    ui::testing::SendKeys(app->mainFrame, "Ctrl+T");
    EXPECT_EQ(g_log, (std::vector<std::string>{"view"}));
    // Ctrl+N opens a second document next to the one from start-up.
    ui::testing::SendKeys(app->mainFrame, "Ctrl+N");
    EXPECT_EQ(OpenDocs(), 2);
    // Nobody takes the test command: its accelerator does nothing.
    g_accept.clear();
    g_log.clear();
    // With g_accept empty, every OnTest returns FALSE and nothing is logged.
    ui::testing::SendKeys(app->mainFrame, "Ctrl+T");
    EXPECT_TRUE(g_log.empty());
}

// A child frame whose template has an accelerator table of its own (Ctrl+Z
// is Undo) and a form view with an edit that handles Undo; a modal dialog
// with an edit.
constexpr UINT kFormType = 7300;
// kFormDialog is the form view's template, kModalWithEdit the modal dialog. Both dialogs put their
// edit at kFormEdit.
constexpr UINT kFormDialog = 7301;
constexpr UINT kModalWithEdit = 7302;
constexpr int kFormEdit = 1001;

// Registers the resources only on the first call in the program; later calls return at once.
void RegisterFormResources()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static const char script[] = R"(
7300 ACCELERATORS
BEGIN
    "Z",            57643,          VIRTKEY, CONTROL
    "T",            32800,          VIRTKEY, CONTROL
END

7301 DIALOGEX 0, 0, 200, 60
STYLE DS_SETFONT | WS_CHILD
FONT 8, "MS Shell Dlg"
BEGIN
    EDITTEXT        1001, 10, 10, 100, 14, ES_AUTOHSCROLL
END

7302 DIALOG 0, 0, 160, 60
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Modal"
FONT 8, "MS Sans Serif"
BEGIN
    EDITTEXT        1001, 10, 10, 100, 14, ES_AUTOHSCROLL
    DEFPUSHBUTTON   "OK", 1, 100, 40, 50, 14
END

STRINGTABLE
BEGIN
    7300            "Form\nNote\nNote\n\n\nTest.Form\nTest Form"
END
)";
    // The size leaves out the string literal's terminating nul.
    ui::RegisterResourceScript("form_keys.rc", script, sizeof(script) - 1);
}

// Form view built from kFormDialog. It counts the Undo commands that reach it through command
// routing.
class UndoForm : public CFormView {
    DECLARE_DYNCREATE(UndoForm)
public:
    int undos = 0;

protected:
    UndoForm() : CFormView(kFormDialog) {}
    void OnEditUndo() { ++undos; }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(UndoForm, CFormView)
BEGIN_MESSAGE_MAP(UndoForm, CFormView)
    ON_COMMAND(ID_EDIT_UNDO, &UndoForm::OnEditUndo)
END_MESSAGE_MAP()

TEST_F(AppTest, TheFramesAcceleratorsComeBeforeTheFocusedEditsOwnKeys)
{
    // The resources are registered before the template that uses kFormType is built.
    RegisterFormResources();
    Start();
    // A third template is added after start, and the app takes ownership. Its frame opens on the
    // already active document.
    auto owned = std::make_unique<CMultiDocTemplate>(kFormType, RUNTIME_CLASS(NoteDoc), RUNTIME_CLASS(CMDIChildWnd),
                                                     RUNTIME_CLASS(UndoForm));
    CMultiDocTemplate* forms = owned.get();
    app->AddDocTemplate(std::move(owned));
    NoteDoc* doc = ActiveDoc();
    CFrameWnd* frame = forms->CreateNewFrame(doc, nullptr);
    ASSERT_NE(frame, nullptr);
    forms->InitialUpdateFrame(frame, doc);
    ProcessEvents();
    ASSERT_EQ(app->mainFrame->MDIGetActive(), frame);
    auto* form = static_cast<UndoForm*>(frame->GetActiveView());
    ASSERT_TRUE(form && form->IsKindOf(RUNTIME_CLASS(UndoForm)));
    // The main window is activated so the sent keys reach it and its active child.
    ui::testing::ActivateWindow(app->mainFrame);
    CWnd* edit = form->GetDlgItem(kFormEdit);

    // The edit would take Ctrl+Z for its own undo; the child's table wins.
    ASSERT_TRUE(ui::testing::TypeInto(form, kFormEdit, u"Lux"));
    // The child's accelerator turns Ctrl+Z into the Undo command handled by UndoForm, so the
    // edit's text is unchanged.
    ui::testing::SendKeys(app->mainFrame, "Ctrl+Z");
    EXPECT_EQ(form->undos, 1);
    EXPECT_EQ(edit->GetWindowText(), u"Lux");
    g_accept = {"doc"};
    // The same table maps Ctrl+T to the test command, and only the document accepts it here.
    ui::testing::SendKeys(app->mainFrame, "Ctrl+T");
    EXPECT_EQ(g_log, (std::vector<std::string>{"doc"}));
    // Keys outside the table stay the edit's.
    ui::testing::SendKeys(app->mainFrame, "Home");
    ui::testing::TypeText(edit->GetWidget(), u"F");
    ui::testing::SendKeys(app->mainFrame, "Ctrl+A");
    ui::testing::SendKeys(app->mainFrame, "Ctrl+C");
    EXPECT_EQ(edit->GetWindowText(), u"FLux");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("FLux"));
    EXPECT_EQ(form->undos, 1);

    // A modal dialog over the frame keeps its edit's own Ctrl+Z. (Shown
    // modal without a loop of its own: once an earlier test of this program
    // has ended its application, a nested loop returns at once.)
    CDialog modal;
    // Created modeless and then made application modal, as the comment above explains.
    ASSERT_TRUE(modal.Create(kModalWithEdit, app->mainFrame));
    modal.GetWidget()->setWindowModality(Qt::ApplicationModal);
    modal.ShowWindow(SW_SHOW);
    ui::testing::ActivateWindow(&modal);
    ASSERT_TRUE(ui::testing::TypeInto(&modal, kFormEdit, u"ab"));
    ASSERT_EQ(modal.GetDlgItem(kFormEdit)->GetWindowText(), u"ab");
    ui::testing::SendKeys(&modal, "Ctrl+Z");
    // The modal's own edit handles Ctrl+Z and changes its text, and the form's counter is
    // untouched.
    EXPECT_NE(modal.GetDlgItem(kFormEdit)->GetWindowText(), u"ab");
    EXPECT_EQ(form->undos, 1);
    modal.DestroyWindow();
}

TEST_F(AppTest, ChildFrameSplitsIntoTwoPanesAndNextPaneMovesBetweenThem)
{
    Start();
    auto* frame = static_cast<NoteFrame*>(app->mainFrame->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    CWnd* left = frame->m_wndSplitter.GetPane(0, 0);
    CWnd* right = frame->m_wndSplitter.GetPane(0, 1);
    ASSERT_TRUE(left && left->IsKindOf(RUNTIME_CLASS(NoteTreeView)));
    ASSERT_TRUE(right && right->IsKindOf(RUNTIME_CLASS(NoteView)));
    // The splitter has one row, so a pane in row 1 does not exist.
    EXPECT_EQ(frame->m_wndSplitter.GetPane(1, 0), nullptr);
    EXPECT_EQ(static_cast<NoteView*>(right)->GetDocument(), ActiveDoc());
    EXPECT_EQ(static_cast<NoteView*>(right)->initialUpdates, 1);
    EXPECT_EQ(frame->GetActiveView(), left);
    EXPECT_TRUE(frame->IsZoomed());
    // The panes keep the ratio of their initial sizes, 220 to 600.
    CRect leftRect, rightRect;
    left->GetClientRect(&leftRect);
    right->GetClientRect(&rightRect);
    // 220/(220+600) is about 0.268. Splitter bars and borders are allowed for by the 0.02
    // tolerance.
    EXPECT_NEAR(static_cast<double>(leftRect.Width()) / (leftRect.Width() + rightRect.Width()), 220.0 / 820, 0.02);

    CTreeCtrl& tree = static_cast<NoteTreeView*>(left)->GetTreeCtrl();
    HTREEITEM root = tree.GetRootItem();
    EXPECT_EQ(tree.GetItemText(root), u"Note");
    EXPECT_EQ(tree.GetItemText(tree.GetChildItem(root)), u"Line");
    EXPECT_EQ(tree.GetSelectedItem(), root);
    // Exactly the two items NoteTreeView::OnInitialUpdate inserts.
    EXPECT_EQ(tree.GetCount(), 2u);

    // F6 moves to the next pane and Shift+F6 back to the previous one.
    ui::testing::SendKeys(app->mainFrame, "F6");
    EXPECT_EQ(frame->GetActiveView(), right);
    ui::testing::SendKeys(app->mainFrame, "Shift+F6");
    EXPECT_EQ(frame->GetActiveView(), left);
    ui::testing::ScreenshotIfRequested(app->mainFrame);
}

TEST_F(AppTest, SplitMovesTheBarWithTheKeyboardInSplitPanesOnly)
{
    Start();
    auto* frame = static_cast<NoteFrame*>(app->mainFrame->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    // Runs the split command's UI update on a frame. DoUpdate's TRUE argument disables the command
    // when no handler is found, so a frame without a splitter reads as disabled.
    auto splitState = [](CFrameWnd* f) {
        CCmdUI state;
        state.m_nID = ID_WINDOW_SPLIT;
        state.DoUpdate(f, TRUE);
        return state.m_bEnabled;
    };
    EXPECT_TRUE(splitState(frame));
    CWnd* left = frame->m_wndSplitter.GetPane(0, 0);
    auto width = [left] {
        CRect r;
        left->GetClientRect(&r);
        return r.Width();
    };
    const int before = width();
    // Starts keyboard tracking of the bar; while it lasts, the split command reads as disabled.
    frame->SendMessage(WM_COMMAND, ID_WINDOW_SPLIT);
    EXPECT_TRUE(frame->m_wndSplitter.IsTracking());
    EXPECT_FALSE(splitState(frame));
    // Two Right presses and a Ctrl+Left, then Return, which ends tracking and keeps the bar's new
    // place. The net movement is 31 pixels wider for the left pane.
    ui::testing::SendKeys(app->mainFrame, "Right");
    ui::testing::SendKeys(app->mainFrame, "Right");
    ui::testing::SendKeys(app->mainFrame, "Ctrl+Left");
    ui::testing::SendKeys(app->mainFrame, "Return");
    EXPECT_FALSE(frame->m_wndSplitter.IsTracking());
    EXPECT_EQ(width(), before + 31);
    // Escape puts the bar back; keys after the end reach the program again.
    frame->SendMessage(WM_COMMAND, ID_WINDOW_SPLIT);
    // Escape cancels this second tracking, so the Left press is undone and the width stays at
    // before+31.
    ui::testing::SendKeys(app->mainFrame, "Left");
    ui::testing::SendKeys(app->mainFrame, "Escape");
    EXPECT_EQ(width(), before + 31);
    g_accept = {"doc"};
    // Once tracking has ended, Ctrl+T is an accelerator again and reaches the document.
    ui::testing::SendKeys(app->mainFrame, "Ctrl+T");
    EXPECT_EQ(g_log, (std::vector<std::string>{"doc"}));
    // A frame without a splitter offers no split.
    EXPECT_FALSE(splitState(app->ShowList(ActiveDoc())));
}

TEST_F(AppTest, NewWindowShowsTheDocumentTwiceAndOnlyTheLastFrameAsksToSave)
{
    Start();
    NoteDoc* doc = ActiveDoc();
    CMDIChildWnd* first = app->mainFrame->MDIGetActive();
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_WINDOW_NEW));
    CMDIChildWnd* second = app->mainFrame->MDIGetActive();
    ASSERT_NE(second, first);
    EXPECT_EQ(second->GetActiveDocument(), doc);
    // Two frames, each with a tree view and a NoteView, give four views on the one document.
    EXPECT_EQ(doc->Views().size(), 4u);
    // With two frames on one document, each title gets a ":n" suffix.
    EXPECT_EQ(ui::FromQString(first->GetWidget()->windowTitle()), u"Note1:1");
    EXPECT_EQ(ui::FromQString(second->GetWidget()->windowTitle()), u"Note1:2");

    // The views of the other frame get the hint, the sender does not.
    auto* senderView = static_cast<NoteView*>(static_cast<NoteFrame*>(second)->m_wndSplitter.GetPane(0, 1));
    auto* otherView = static_cast<NoteView*>(static_cast<NoteFrame*>(first)->m_wndSplitter.GetPane(0, 1));
    struct Hint : CObject {
    } hint;
    // UpdateAllViews skips the sender. The other frame's NoteView gets hint 3 with the object. The
    // sender may hold earlier hints, only not this one.
    doc->UpdateAllViews(senderView, 3, &hint);
    ASSERT_FALSE(otherView->hints.empty());
    EXPECT_EQ(otherView->hints.back(), 3);
    EXPECT_EQ(otherView->hintObjects.back(), &hint);
    EXPECT_TRUE(senderView->hints.empty() || senderView->hints.back() != 3);

    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_WINDOW_CASCADE));
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_WINDOW_TILE_HORZ));

    doc->SetModifiedFlag();
    // The second frame is not the last one on the document, so closing it asks nothing. The
    // remaining title drops its suffix.
    second->SendMessage(WM_CLOSE);
    ProcessEvents();
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);
    EXPECT_EQ(OpenDocs(), 1);
    EXPECT_EQ(ui::FromQString(first->GetWidget()->windowTitle()), u"Note1");
    // Scripts "No" for the save prompt that closing the last frame of the modified document
    // raises, so it closes without saving.
    prompts.AnswerMessageBox(IDNO);
    first->SendMessage(WM_CLOSE);
    ProcessEvents();
    EXPECT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(OpenDocs(), 0);
}

// A new window's title bar icons are made once and shared by every window,
// and they are the images of the style the toolkit chose.
TEST_F(AppTest, EveryWindowShowsTheTitleBarIconsOfTheToolkitsStyle)
{
    Start();
    auto* first = qobject_cast<QMdiSubWindow*>(app->mainFrame->MDIGetActive()->GetWidget());
    ASSERT_TRUE(ClickMenuCommand(app->mainFrame, ID_WINDOW_NEW));
    auto* second = qobject_cast<QMdiSubWindow*>(app->mainFrame->MDIGetActive()->GetWidget());
    ASSERT_TRUE(first && second && first != second);
    // Both sub-windows' system menus are compared entry by entry. An equal cacheKey means both
    // hold the same icon object.
    ASSERT_TRUE(first->systemMenu() && second->systemMenu());
    const QList<QAction*> firstActions = first->systemMenu()->actions();
    const QList<QAction*> secondActions = second->systemMenu()->actions();
    ASSERT_EQ(firstActions.size(), secondActions.size());
    int icons = 0;
    for (qsizetype i = 0; i < firstActions.size(); ++i) {
        if (firstActions[i]->icon().isNull())
            continue;
        ++icons;
        EXPECT_EQ(firstActions[i]->icon().cacheKey(), secondActions[i]->icon().cacheKey()) << i;
    }
    EXPECT_GE(icons, 3);

    // The application style is a proxy over a base style. A fresh instance of that base, made by
    // name, gives the images to compare at 16 pixels.
    auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_TRUE(style && style->baseStyle());
    std::unique_ptr<QStyle> plain(QStyleFactory::create(style->baseStyle()->name()));
    ASSERT_TRUE(plain);
    for (QStyle::StandardPixmap which : {QStyle::SP_TitleBarMinButton, QStyle::SP_TitleBarMaxButton,
                                         QStyle::SP_TitleBarCloseButton, QStyle::SP_TitleBarNormalButton,
                                         QStyle::SP_TitleBarMenuButton}) {
        const QIcon shared = QApplication::style()->standardIcon(which);
        // Asking with the first sub-window as widget gives the same icon as asking without one.
        EXPECT_EQ(shared.cacheKey(), QApplication::style()->standardIcon(which, nullptr, first).cacheKey()) << which;
        EXPECT_EQ(shared.pixmap(16).toImage(), plain->standardIcon(which).pixmap(16).toImage()) << which;
    }
    // Other icons are the style's own, as they were.
    EXPECT_EQ(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage(),
              plain->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage());
}

TEST_F(AppTest, CopyCutAndPasteGoToTheFocusedEdit)
{
    Start();
    auto* frame = static_cast<NoteFrame*>(app->mainFrame->MDIGetActive());
    QWidget* host = frame->m_wndSplitter.GetPane(0, 1)->GetWidget();
    // Plain Qt line edits inside the right pane. The test drives them through the Win32-style
    // focus and message API.
    auto* source = new QLineEdit(QStringLiteral("Lumen"), host);
    auto* target = new QLineEdit(host);
    source->show();
    target->show();
    app->mainFrame->GetWidget()->activateWindow();
    source->setFocus();
    ProcessEvents();
    ASSERT_EQ(GetFocus(), ui::HandleFromWidget(source));
    // Focus in a control of the right pane makes that pane the active view.
    EXPECT_EQ(frame->GetActiveView(), frame->m_wndSplitter.GetPane(0, 1));
    // With both the view and the document accepting, the view takes the command, which shows the
    // right pane is the active view.
    g_accept = {"view", "doc"};
    ui::testing::SendKeys(app->mainFrame, "Ctrl+T");
    EXPECT_EQ(g_log, (std::vector<std::string>{"view"}));
    char16_t cls[32];
    ASSERT_GT(GetClassNameW(GetFocus(), cls, 32), 0);
    EXPECT_EQ(std::u16string(cls), u"Edit");

    // Start 1, length 3 selects "ume" of "Lumen", so EM_GETSEL reports the range 1 to 4, and
    // cutting it leaves "Ln".
    source->setSelection(1, 3);
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(GetFocus(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 4u);
    CWnd::GetFocus()->SendMessage(WM_COPY);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ume"));
    CWnd::GetFocus()->SendMessage(WM_CUT);
    EXPECT_EQ(source->text(), QStringLiteral("Ln"));

    target->setFocus();
    ProcessEvents();
    CWnd::GetFocus()->SendMessage(WM_PASTE);
    EXPECT_EQ(target->text(), QStringLiteral("ume"));
    // The ES_READONLY style bit follows the edit's read-only state.
    EXPECT_EQ(GetWindowLongW(GetFocus(), GWL_STYLE) & ES_READONLY, 0);
    target->setReadOnly(true);
    EXPECT_NE(GetWindowLongW(GetFocus(), GWL_STYLE) & ES_READONLY, 0);
}

TEST_F(AppTest, ClosingAFrameLetsItsViewsSeeTheirDocumentWhileTheyGo)
{
    Start();
    NoteDoc* doc = ActiveDoc();
    CMDIChildWnd* tree = app->mainFrame->MDIGetActive();
    CFrameWnd* list = app->ShowList(doc);
    ASSERT_NE(list, nullptr);
    // The tree frame still shows the document, so it stays open. Both view callbacks still saw it.
    list->SendMessage(WM_CLOSE);
    ProcessEvents();
    EXPECT_EQ(g_docAtDestroy, doc);
    EXPECT_EQ(g_docAtPostNcDestroy, doc);
    EXPECT_EQ(OpenDocs(), 1);
    // The last frame of the document: the view still sees it, then it goes.
    list = app->ShowList(doc);
    ASSERT_NE(list, nullptr);
    // Closing the tree frame first leaves the list frame as the document's last one. The globals
    // are cleared so the next checks see only this close.
    tree->SendMessage(WM_CLOSE);
    ProcessEvents();
    g_docAtDestroy = g_docAtPostNcDestroy = nullptr;
    list->SendMessage(WM_CLOSE);
    // Checked before events are processed: both callbacks ran during the close message itself and
    // saw the document before it closed.
    EXPECT_EQ(g_docAtDestroy, doc);
    EXPECT_EQ(g_docAtPostNcDestroy, doc);
    ProcessEvents();
    EXPECT_EQ(OpenDocs(), 0);
}

TEST_F(AppTest, ListViewColumnsAlignByTheirFormatButTheFirstStaysLeft)
{
    Start();
    CFrameWnd* frame = app->ShowList(ActiveDoc());
    ASSERT_NE(frame, nullptr);
    auto* view = static_cast<NoteListView*>(frame->GetActiveView());
    CListCtrl& list = view->GetListCtrl();
    list.SetItemText(0, 2, u"All right");
    auto* tree = qobject_cast<QTreeWidget*>(list.GetWidget());
    ASSERT_NE(tree, nullptr);
    // Masks off the vertical bits, so only horizontal alignment is compared.
    auto horizontal = [](int alignment) { return alignment & Qt::AlignHorizontal_Mask; };
    // Column 0 is left-aligned although it was inserted with LVCFMT_RIGHT; the other columns
    // follow their formats, and so does the header.
    EXPECT_EQ(horizontal(tree->topLevelItem(0)->textAlignment(0)), Qt::AlignLeft);
    EXPECT_EQ(horizontal(tree->topLevelItem(0)->textAlignment(1)), Qt::AlignRight);
    EXPECT_EQ(horizontal(tree->topLevelItem(0)->textAlignment(2)), Qt::AlignLeft);
    EXPECT_EQ(horizontal(tree->headerItem()->textAlignment(1)), Qt::AlignRight);
    EXPECT_EQ(tree->columnWidth(2), 550);
}

TEST(RuntimeClassTest, KindsAndCreationByClass)
{
    EXPECT_TRUE(RUNTIME_CLASS(NoteFrame)->IsDerivedFrom(RUNTIME_CLASS(CFrameWnd)));
    EXPECT_FALSE(RUNTIME_CLASS(CFrameWnd)->IsDerivedFrom(RUNTIME_CLASS(NoteFrame)));
    EXPECT_STREQ(RUNTIME_CLASS(NoteDoc)->m_lpszClassName, "NoteDoc");
    // Creates through the runtime class and returns null unless the object is of the asked kind.
    auto doc = ui::CreateObjectAs<CDocument>(RUNTIME_CLASS(NoteDoc));
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->IsKindOf(RUNTIME_CLASS(NoteDoc)));
    EXPECT_TRUE(doc->IsKindOf(RUNTIME_CLASS(CCmdTarget)));
    EXPECT_FALSE(doc->IsKindOf(RUNTIME_CLASS(CWnd)));
    CObject* object = doc.get();
    // DYNAMIC_DOWNCAST returns the same pointer for a matching kind and null otherwise.
    EXPECT_EQ(DYNAMIC_DOWNCAST(NoteDoc, object), doc.get());
    EXPECT_EQ(DYNAMIC_DOWNCAST(CView, object), nullptr);
    // Not creatable, or not of the asked kind: nothing is made.
    EXPECT_EQ(RUNTIME_CLASS(CWnd)->CreateObject(), nullptr);
    EXPECT_EQ(ui::CreateObjectAs<CView>(RUNTIME_CLASS(NoteDoc)), nullptr);
    EXPECT_EQ(ui::CreateObjectAs<CView>(nullptr), nullptr);
}

}  // namespace
}  // namespace example
