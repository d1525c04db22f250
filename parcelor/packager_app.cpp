#include "parcelor/packager_app.h"

#include "parcelor/package_dialog.h"
#include "platform/com/objbase.h"

BEGIN_MESSAGE_MAP(PackagerApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

// The name comes from the string table (AFX_IDS_APP_TITLE), so that the
// settings key does not depend on how the program file is called.
PackagerApp::PackagerApp() = default;

BOOL PackagerApp::InitInstance()
{
    CoInitialize(nullptr);
    Enable3dControls();
    SetRegistryKey(u"Kest GmbH");

    PackageDialog dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // The program ends with the dialog.
    return FALSE;
}

int PackagerApp::ExitInstance()
{
    CoUninitialize();
    return CWinApp::ExitInstance();
}
