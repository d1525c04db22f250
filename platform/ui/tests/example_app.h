// The example application of the framework tests: a main MDI frame with a
// toolbar and status bar, a note document shown by a child frame split into
// a tree view and a plain view, and a second template that shows the same
// document in a list view. Every level handles the test command, so that
// the routing order shows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/afxwin.h"
#include "platform/ui/testing.h"
#include "platform/ui/tests/app_res/app_ids.h"
#include "platform/win/text.h"

namespace example {

// Who handled the test command, and which levels take it.
inline std::vector<std::string> g_log;
// Names of the levels whose test handlers claim the command. Take looks a level up here, so a
// level that is left out returns FALSE and routing moves on to the next level. SetUp fills it with
// all five levels.
inline std::set<std::string> g_accept;
// Notification codes that MainFrame::OnNotify handled, in the order they came. Only TBN_DROPDOWN
// is ever pushed.
inline std::vector<UINT> g_notifications;
// NoteDoc::OnUpdateToggle reads this to enable or disable every UI element of the toggle command.
inline bool g_toggleEnabled = true;
// Each refusal in NoteDoc::OnNewDocument decrements this. With 2, the next two new documents fail
// and the third goes through to the base.
inline int g_refuseNew = 0;  // new documents still to refuse
// The document a list view saw while its window went.
inline CDocument* g_docAtDestroy = nullptr;
// Set in PostNcDestroy, which runs after the window itself has been destroyed; g_docAtDestroy is
// set earlier, in OnDestroy.
inline CDocument* g_docAtPostNcDestroy = nullptr;

// Shared body of every level's ON_COMMAND_EX handler. Returning TRUE stops routing, so only an
// accepted level logs its name and ends the search. With g_accept empty, nothing is logged and
// every level passes the command on.
inline BOOL Take(const char* level)
{
    if (!g_accept.count(level))
        return FALSE;
    g_log.push_back(level);
    return TRUE;
}

// File streams take a narrow path, so the UTF-16 paths the framework hands over are converted
// first.
inline std::string Utf8(const std::u16string& s) { return Utf16ToUtf8(s); }

// Document whose body is the raw bytes of its file. It also owns a toggle command whose UI state
// depends on g_toggleEnabled and on toggled.
class NoteDoc : public CDocument {
    DECLARE_DYNCREATE(NoteDoc)
public:
    // The file's contents byte for byte, read and written in binary mode with no line or encoding
    // handling.
    std::string text;
    // Counts only saves whose write succeeded.
    int saves = 0;
    bool toggled = false;

    // Refuses while g_refuseNew is positive, using up one refusal each time; otherwise the base
    // creates the document as usual.
    BOOL OnNewDocument() override
    {
        if (g_refuseNew > 0) {
            --g_refuseNew;
            return FALSE;
        }
        return CDocument::OnNewDocument();
    }
    BOOL OnOpenDocument(const char16_t* path) override
    {
        // The base runs first, and if it fails, text keeps its previous value. On success the
        // whole file is read through its stream buffer.
        if (!CDocument::OnOpenDocument(path))
            return FALSE;
        std::ifstream in(Utf8(path), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
        return TRUE;
    }
    BOOL OnSaveDocument(const char16_t* path) override
    {
        // trunc makes a shorter text replace the old file completely instead of leaving its old
        // tail bytes.
        std::ofstream out(Utf8(path), std::ios::binary | std::ios::trunc);
        out << text;
        // A failed open or write returns FALSE before the counter and the modified flag change, so
        // the document stays modified.
        if (!out)
            return FALSE;
        ++saves;
        SetModifiedFlag(FALSE);
        return TRUE;
    }

protected:
    NoteDoc() = default;
    // The return value decides whether the command keeps routing past the document.
    BOOL OnTest(UINT) { return Take("doc"); }
    void OnToggle() { toggled = !toggled; }
    // Enabled state comes from the global; the check mark and label come from toggled. The label
    // keeps its & mnemonic in both forms.
    void OnUpdateToggle(CCmdUI* ui)
    {
        ui->Enable(g_toggleEnabled);
        ui->SetCheck(toggled ? 1 : 0);
        ui->SetText(toggled ? u"T&oggle (on)" : u"T&oggle");
    }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(NoteDoc, CDocument)
BEGIN_MESSAGE_MAP(NoteDoc, CDocument)
    ON_COMMAND_EX(ID_TEST_COMMAND, &NoteDoc::OnTest)
    ON_COMMAND(ID_TEST_TOGGLE, &NoteDoc::OnToggle)
    ON_UPDATE_COMMAND_UI(ID_TEST_TOGGLE, &NoteDoc::OnUpdateToggle)
END_MESSAGE_MAP()

class NoteView : public CView {
    DECLARE_DYNCREATE(NoteView)
public:
    // hints and hintObjects are parallel records of every OnUpdate call, in call order. Tests use
    // them to see which view got a hint and which object came with it.
    std::vector<LPARAM> hints;
    std::vector<CObject*> hintObjects;
    // Tests expect exactly one initial update for each view of a new frame.
    int initialUpdates = 0;

    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override
    {
        ++initialUpdates;
        CView::OnInitialUpdate();
    }
    // Records the call before forwarding, so every call is logged whatever the base then does.
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override
    {
        hints.push_back(hint);
        hintObjects.push_back(hintObject);
        CView::OnUpdate(sender, hint, hintObject);
    }

protected:
    NoteView() = default;
    BOOL OnTest(UINT) { return Take("view"); }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(NoteView, CView)
BEGIN_MESSAGE_MAP(NoteView, CView)
    ON_COMMAND_EX(ID_TEST_COMMAND, &NoteView::OnTest)
END_MESSAGE_MAP()

class NoteTreeView : public CTreeView {
    DECLARE_DYNCREATE(NoteTreeView)
public:
    // The base runs first. DeleteAllItems then makes a repeated initial update still leave exactly
    // two items: root "Note" with one child "Line", the root expanded and selected.
    void OnInitialUpdate() override
    {
        CTreeView::OnInitialUpdate();
        CTreeCtrl& tree = GetTreeCtrl();
        tree.DeleteAllItems();
        HTREEITEM root = tree.InsertItem(u"Note");
        tree.InsertItem(u"Line", root);
        tree.Expand(root, TVE_EXPAND);
        tree.SelectItem(root);
    }

protected:
    NoteTreeView() = default;
};
IMPLEMENT_DYNCREATE(NoteTreeView, CTreeView)

class NoteListView : public CListView {
    DECLARE_DYNCREATE(NoteListView)
public:
    // Three columns and a single row "Note" with "Fine" in column 1. Column 0 asks for right
    // alignment, but the list test expects the first column to stay left.
    void OnInitialUpdate() override
    {
        CListView::OnInitialUpdate();
        CListCtrl& list = GetListCtrl();
        list.InsertColumn(0, u"Object", LVCFMT_RIGHT, 100);
        list.InsertColumn(1, u"Result", LVCFMT_RIGHT, 100);
        list.InsertColumn(2, u"Description", LVCFMT_LEFT, 550);
        int row = list.InsertItem(0, u"Note");
        list.SetItemText(row, 1, u"Fine");
    }

protected:
    NoteListView() = default;
    // Captures the document while the view is still attached, before the base tears the window
    // down.
    void OnDestroy() override
    {
        g_docAtDestroy = GetDocument();
        CListView::OnDestroy();
    }
    // Runs after the window is gone. The close test checks that the document is still reachable
    // here.
    void PostNcDestroy() override
    {
        g_docAtPostNcDestroy = GetDocument();
        CListView::PostNcDestroy();
    }
};
IMPLEMENT_DYNCREATE(NoteListView, CListView)

class NoteFrame : public CMDIChildWnd {
    DECLARE_DYNCREATE(NoteFrame)
public:
    // Static 1×2 splitter built in OnCreateClient. Tests reach the two views through its panes.
    CSplitterWnd m_wndSplitter;

protected:
    NoteFrame() = default;
    // Editing frames open maximised inside the main frame.
    BOOL PreCreateWindow(CREATESTRUCT& cs) override
    {
        // WS_MAXIMIZE is added before the base, so the base receives the changed style.
        cs.style |= WS_MAXIMIZE;
        return CMDIChildWnd::PreCreateWindow(cs);
    }
    // Puts the tree in column 0 and NoteView in column 1. Both get the creation context, which
    // attaches them to the frame's document. If any step fails, FALSE is returned and the frame is
    // not created. 220 and 600 are the initial widths, and the splitter test checks their ratio
    // 220/820.
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override
    {
        if (!m_wndSplitter.CreateStatic(this, 1, 2) ||
            !m_wndSplitter.CreateView(0, 0, RUNTIME_CLASS(NoteTreeView), CSize(220, 300), context) ||
            !m_wndSplitter.CreateView(0, 1, RUNTIME_CLASS(NoteView), CSize(600, 300), context))
            return FALSE;
        return TRUE;
    }
    BOOL OnTest(UINT) { return Take("child"); }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(NoteFrame, CMDIChildWnd)
BEGIN_MESSAGE_MAP(NoteFrame, CMDIChildWnd)
    ON_COMMAND_EX(ID_TEST_COMMAND, &NoteFrame::OnTest)
END_MESSAGE_MAP()

class MainFrame : public CMDIFrameWnd {
    DECLARE_DYNCREATE(MainFrame)
public:
    CToolBar m_wndToolBar;
    CStatusBar m_wndStatusBar;
    MainFrame() = default;

protected:
    // Any failure returns -1, which aborts creating the main window.
    int OnCreate(LPCREATESTRUCT cs) override
    {
        if (CMDIFrameWnd::OnCreate(cs) == -1)
            return -1;
        if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT,
                                   WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY |
                                       CBRS_SIZE_DYNAMIC) ||
            !m_wndToolBar.LoadToolBar(IDR_MAINFRAME))
            return -1;
        // The extended style makes the toolbar draw a separate arrow on buttons that have
        // BTNS_DROPDOWN.
        m_wndToolBar.GetToolBarCtrl().SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
        // Reads the ID_TEST_ADD button's style, adds the drop-down flag and writes it back, so its
        // other style bits are kept.
        TBBUTTONINFOW info;
        info.dwMask = TBIF_STYLE;
        m_wndToolBar.GetToolBarCtrl().GetButtonInfo(ID_TEST_ADD, &info);
        info.fsStyle |= BTNS_DROPDOWN;
        m_wndToolBar.GetToolBarCtrl().SetButtonInfo(ID_TEST_ADD, &info);
        // The first pane is the message pane; the other three are the lock-key indicators. The 4
        // passed to SetIndicators is this array's length.
        static const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
        if (!m_wndStatusBar.Create(this) || !m_wndStatusBar.SetIndicators(indicators, 4))
            return -1;
        // Both the bar and the frame enable docking before DockControlBar docks the bar.
        m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
        EnableDocking(CBRS_ALIGN_ANY);
        DockControlBar(&m_wndToolBar);
        return 0;
    }
    // Handles only the drop-down arrow: records the code, shows the add popup and reports the
    // default result. Every other notification goes to the base.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == TBN_DROPDOWN) {
            g_notifications.push_back(header->code);
            ShowAddMenu();
            *result = TBDDRET_DEFAULT;
            return TRUE;
        }
        return CMDIFrameWnd::OnNotify(wParam, lParam, result);
    }
    // Shows submenu 2 of the IDR_NOTETYPE menu's submenu 1 at the cursor, with this frame as
    // owner, so a chosen command routes to OnAdd. Both the arrow notification and a plain click on
    // the button (ON_COMMAND ID_TEST_ADD) end up here.
    void ShowAddMenu()
    {
        CMenu menu;
        menu.LoadMenu(IDR_NOTETYPE);
        POINT at;
        GetCursorPos(&at);
        menu.GetSubMenu(1)->GetSubMenu(2)->TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, this);
    }
    BOOL OnTest(UINT) { return Take("main"); }
    // Receives every id from ID_TEST_ADD_ONE to ID_TEST_ADD_TWO inclusive and logs it as "add
    // <id>".
    void OnAdd(UINT id) { g_log.push_back("add " + std::to_string(id)); }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(MainFrame, CMDIFrameWnd)
BEGIN_MESSAGE_MAP(MainFrame, CMDIFrameWnd)
    ON_COMMAND_EX(ID_TEST_COMMAND, &MainFrame::OnTest)
    ON_COMMAND_RANGE(ID_TEST_ADD_ONE, ID_TEST_ADD_TWO, &MainFrame::OnAdd)
    ON_COMMAND(ID_TEST_ADD, &MainFrame::ShowAddMenu)
END_MESSAGE_MAP()

// Starts as the editor does: profile, templates, main frame, shell, the
// command line, placement on the desktop.
class TestApp : public CWinApp {
public:
    // Non-owning pointers. AddDocTemplate takes ownership of the templates.
    CMultiDocTemplate* noteTemplate = nullptr;
    CMultiDocTemplate* listTemplate = nullptr;
    MainFrame* mainFrame = nullptr;

    // Order matters. OLE failing aborts start-up. Both templates exist before the frame loads.
    // ProcessShellCommand runs before placement, so a file named on the command line gets its
    // child frame before the main window is placed and shown.
    BOOL InitInstance() override
    {
        InitCommonControls();
        if (!AfxOleInit())
            return FALSE;
        AfxEnableControlContainer();
        SetRegistryKey(u"Test Company");
        // Keeps up to 4 recent files in the profile.
        LoadStdProfileSettings(4);
        auto note = std::make_unique<CMultiDocTemplate>(IDR_NOTETYPE, RUNTIME_CLASS(NoteDoc), RUNTIME_CLASS(NoteFrame),
                                                        RUNTIME_CLASS(NoteView));
        noteTemplate = note.get();
        AddDocTemplate(std::move(note));
        // Same document class as the note template, but the frame is a plain MDI child with no
        // splitter, and its only view is a list view.
        auto list = std::make_unique<CMultiDocTemplate>(IDR_LISTTYPE, RUNTIME_CLASS(NoteDoc),
                                                        RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(NoteListView));
        listTemplate = list.get();
        AddDocTemplate(std::move(list));
        mainFrame = ui::NewWindow<MainFrame>();
        if (!mainFrame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE))
            return FALSE;
        m_pMainWnd = mainFrame;
        mainFrame->DragAcceptFiles();
        EnableShellOpen();
        RegisterShellFileTypes(TRUE);
        CCommandLineInfo info;
        ParseCommandLine(info);
        if (!ProcessShellCommand(info))
            return FALSE;
        CRect desktop;
        CWnd::GetDesktopWindow()->GetWindowRect(&desktop);
        CRect place;
        // A desktop no wider than 1000 or no taller than 750 maximises the window over the full
        // desktop. For example, 1000×800 and 1280×750 both do.
        if (desktop.bottom <= 750 || desktop.right <= 1000) {
            mainFrame->ModifyStyle(0, WS_MAXIMIZE);
            place = CRect(desktop.left, desktop.top, desktop.right, desktop.bottom);
        } else {
            // Otherwise a 1000×750 window is centred, using integer division. For example,
            // 1920×1080 gives (460,165)-(1460,915), and 1024×768 gives (12,9)-(1012,759).
            place.left = (desktop.right - 1000) / 2;
            place.top = (desktop.bottom - 750) / 2;
            place.right = place.left + 1000;
            place.bottom = place.top + 750;
        }
        mainFrame->SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(), SWP_NOZORDER);
        mainFrame->ShowWindow(m_nCmdShow);
        mainFrame->UpdateWindow();
        return TRUE;
    }

    // A frame of the list template on an open document.
    CFrameWnd* ShowList(CDocument* doc)
    {
        // CreateNewFrame can return null. Then there is no initial update and the caller gets
        // null.
        CFrameWnd* frame = listTemplate->CreateNewFrame(doc, nullptr);
        if (frame)
            listTemplate->InitialUpdateFrame(frame, doc);
        return frame;
    }

protected:
    BOOL OnTest(UINT) { return Take("app"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
    ON_COMMAND_EX(ID_TEST_COMMAND, &TestApp::OnTest)
END_MESSAGE_MAP()

// A started application on a desktop of 1280 x 1024, with scripted prompts.
class AppTest : public ::testing::Test {
protected:
    // The desktop is fixed at 1280×1024, so Start centres the main window unless a test sets
    // another desktop first. The globals are reset so no test sees state left by an earlier one.
    void SetUp() override
    {
        ui::testing::EnsureApplication();
        ui::SetDesktopRect(RECT{0, 0, 1280, 1024});
        g_log.clear();
        g_accept = {"view", "doc", "child", "main", "app"};
        g_notifications.clear();
        g_toggleEnabled = true;
        g_refuseNew = 0;
        g_docAtDestroy = g_docAtPostNcDestroy = nullptr;
    }
    void TearDown() override
    {
        // Destroys the app and its windows and processes the resulting events before clearing the
        // desktop override and the scripted popups.
        app.reset();
        ui::testing::ProcessEvents();
        ui::SetDesktopRect(std::nullopt);
        ui::testing::ResetPopups();
    }
    // A failed ASSERT here returns from Start only. The calling test goes on with a half-started
    // app.
    void Start(std::vector<std::u16string> args = {})
    {
        app = std::make_unique<TestApp>();
        app->SetCommandLine(std::move(args));
        ASSERT_TRUE(app->InitApplication());
        ASSERT_TRUE(app->InitInstance());
        ui::testing::ProcessEvents();
    }
    std::u16string WriteFile(const std::string& name, const std::string& content)
    {
        // Writes the content in binary mode into the temporary directory and returns the file's
        // path as the directory reports it.
        std::ofstream(dir.path() + "/" + name, std::ios::binary) << content;
        return dir.File(name);
    }
    // Unchecked cast. It relies on every template of the app creating NoteDoc.
    NoteDoc* ActiveDoc() { return static_cast<NoteDoc*>(app->mainFrame->GetActiveDocument()); }
    int OpenDocs() { return app->GetOpenDocumentCount(); }

    ui::testing::TempDir dir;
    ui::ScriptedPrompts prompts;
    std::unique_ptr<TestApp> app;
};

}  // namespace example
