#include "Tools/TYXEditor/shell/editor_app.h"

IMPLEMENT_DYNAMIC(CTYXEditorApp, CWinApp)

CTYXEditorApp::CTYXEditorApp() : CWinApp(u"TYXEditor") {}

CTYXEditorApp::~CTYXEditorApp() = default;

// The frames come with the tree and validation views; until a program
// registers their templates there is no frame to open.
CFrameWnd* CTYXEditorApp::OpenTreeFrame(CTYXEditorDoc*) { return nullptr; }

void CTYXEditorApp::ShowValidateView(CTYXEditorDoc*) {}

CTYXEditorApp* TYXEditorApp() { return DYNAMIC_DOWNCAST(CTYXEditorApp, AfxGetApp()); }
