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
    if (info.m_nShellCommand == CCommandLineInfo::FileOpen) m_bFirstNewDone = TRUE;
    return ProcessShellCommand(info);
}

void CTYXEditorApp::OnFileImport()
{
    m_bImportPending = TRUE;
    OnFileNew();
}

void CTYXEditorApp::OnUpdateFileImport(CCmdUI* cmdUI) { cmdUI->Enable(TRUE); }

CTYXEditorApp* TYXEditorApp() { return DYNAMIC_DOWNCAST(CTYXEditorApp, AfxGetApp()); }
