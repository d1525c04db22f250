#include "Tools/TYXEditor/shell/editor_app.h"

#include "Tools/TYXEditor/res/resource.h"

IMPLEMENT_DYNAMIC(CTYXEditorApp, CWinApp)

BEGIN_MESSAGE_MAP(CTYXEditorApp, CWinApp)
    ON_COMMAND(ID_FILE_IMPORT, &CTYXEditorApp::OnFileImport)
    ON_UPDATE_COMMAND_UI(ID_FILE_IMPORT, &CTYXEditorApp::OnUpdateFileImport)
END_MESSAGE_MAP()

CTYXEditorApp::CTYXEditorApp() : CWinApp(u"TYXEditor") {}

CTYXEditorApp::~CTYXEditorApp() = default;

// The frames come with the tree and validation views; until a program
// registers their templates there is no frame to open.
CFrameWnd* CTYXEditorApp::OpenTreeFrame(CTYXEditorDoc*) { return nullptr; }

void CTYXEditorApp::ShowValidateView(CTYXEditorDoc*) {}

BOOL CTYXEditorApp::ProcessStartCommand(CCommandLineInfo& info)
{
    // Only the automatic New is skipped: a start that runs none (a file to
    // open, a shell conversation that names its files later) never skips
    // the user's first New or Import.
    if (info.m_nShellCommand != CCommandLineInfo::FileNew) m_bFirstNewDone = TRUE;
    return ProcessShellCommand(info);
}

void CTYXEditorApp::OnFileImport()
{
    m_bImportPending = TRUE;
    OnFileNew();
    // The document takes the request; a New that failed before it reached
    // one must not make the user's next New an import.
    m_bImportPending = FALSE;
}

void CTYXEditorApp::OnUpdateFileImport(CCmdUI* cmdUI) { cmdUI->Enable(TRUE); }

CTYXEditorApp* TYXEditorApp() { return DYNAMIC_DOWNCAST(CTYXEditorApp, AfxGetApp()); }
