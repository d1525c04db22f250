/*
 * Starts and ends the editor application and maps object kinds to clipboard formats. InitInstance
 * runs in a fixed order: OLE, where a failure ends start-up with a message; the profile; the two
 * document templates over one document class; the main frame and shell registration; the start
 * command; window placement; and the clipboard formats. The template pointers kept here let
 * OpenTreeFrame and ShowValidateView add frames to an existing document. The two public flags tie
 * this class to the document's OnNewDocument: ProcessStartCommand and OnFileImport set them before
 * a new-document request reaches the document.
 */
#include "Tools/TYXEditor/shell/editor_app.h"

#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/child_frame.h"
#include "Tools/TYXEditor/shell/editor_doc.h"
#include "Tools/TYXEditor/shell/editor_module.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/main_frame.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/validate_view.h"
#include "luminaire/interfaces.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/prompt.h"

#ifndef TYX_VERSION
// Used when the build defines no version; the constructor copies it into m_strVersion.
#define TYX_VERSION "0"
#endif

IMPLEMENT_DYNAMIC(CTYXEditorApp, CWinApp)

BEGIN_MESSAGE_MAP(CTYXEditorApp, CWinApp)
    ON_COMMAND(ID_FILE_IMPORT, &CTYXEditorApp::OnFileImport)
    ON_UPDATE_COMMAND_UI(ID_FILE_IMPORT, &CTYXEditorApp::OnUpdateFileImport)
    ON_COMMAND(ID_APP_ABOUT, &CTYXEditorApp::OnAppAbout)
END_MESSAGE_MAP()

namespace {
// The key the framework's profile settings live under.
constexpr char16_t kRegistryKey[] = u"Vom lokalen Anwendungs-Assistenten generierte Anwendungen";
constexpr int kRecentFiles = 4;
constexpr int kWindowWidth = 1000;
constexpr int kWindowHeight = 750;
}  // namespace

CTYXEditorApp::CTYXEditorApp() : CWinApp(u"TYXEditor")
{
    const std::string version = TYX_VERSION;
    // Each char becomes one char16_t, so "1.2" becomes u"1.2".
    m_strVersion.assign(version.begin(), version.end());
}

CTYXEditorApp::~CTYXEditorApp() = default;

RECT CTYXEditorApp::MainWindowPlace(const RECT& desktop, bool* maximised)
{
    // The desktop's own size, so that one that does not start at 0,0 (a
    // second screen, a panel on the left) gets the window on it.
    const LONG width = desktop.right - desktop.left;
    const LONG height = desktop.bottom - desktop.top;
    // If either side is no larger than the window, the window is maximised over the whole desktop.
    const bool small = height <= kWindowHeight || width <= kWindowWidth;
    // The out flag is optional; a null pointer only skips it.
    if (maximised) *maximised = small;
    if (small) return desktop;
    // On a 1024 x 768 desktop at 0,0 neither side is small, so left = (1024 - 1000) / 2 = 12 and
    // top = (768 - 750) / 2 = 9.
    const LONG left = desktop.left + (width - kWindowWidth) / 2;
    const LONG top = desktop.top + (height - kWindowHeight) / 2;
    return RECT{left, top, left + kWindowWidth, top + kWindowHeight};
}

BOOL CTYXEditorApp::InitInstance()
{
    InitCommonControls();
    CWinApp::InitInstance();
    if (!AfxOleInit()) {
        AfxMessageBox(kMsgOleFailed, MB_OK);
        return FALSE;
    }
    AfxEnableControlContainer();
    SetRegistryKey(kRegistryKey);
    LoadStdProfileSettings(kRecentFiles);
    luminaire::RegisterObjectClasses();

    auto tree = std::make_unique<CMultiDocTemplate>(IDR_TYXTREETYPE, RUNTIME_CLASS(CTYXEditorDoc),
                                                    RUNTIME_CLASS(CChildFrame), RUNTIME_CLASS(CLeftView));
    // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
    treeTemplate_ = tree.get();
    AddDocTemplate(std::move(tree));
    auto validate = std::make_unique<CMultiDocTemplate>(IDR_TYXVALIDATETYPE, RUNTIME_CLASS(CTYXEditorDoc),
                                                        RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(CTYXValidateView));
    validateTemplate_ = validate.get();
    AddDocTemplate(std::move(validate));

    auto* mainFrame = ui::NewWindow<CMainFrame>();
    if (!mainFrame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) return FALSE;
    // m_pMainWnd is set only after LoadFrame succeeds.
    m_pMainWnd = mainFrame;
    mainFrame->DragAcceptFiles();
    EnableShellOpen();
    RegisterShellFileTypes(TRUE);

    CCommandLineInfo info;
    ParseCommandLine(info);
    // The start command runs before the window is placed and shown, and a failure ends start-up.
    if (!ProcessStartCommand(info)) return FALSE;

    RECT desktop{};
    CWnd::GetDesktopWindow()->GetWindowRect(&desktop);
    bool maximised = false;
    const RECT place = MainWindowPlace(desktop, &maximised);
    // The maximised style is added before SetWindowPos and ShowWindow, so the first show already
    // uses it.
    if (maximised) mainFrame->ModifyStyle(0, WS_MAXIMIZE);
    mainFrame->SetWindowPos(nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                            SWP_NOZORDER);
    mainFrame->ShowWindow(m_nCmdShow);
    mainFrame->UpdateWindow();

    // Until this runs, EditorClipboardFormat registers formats by name. The system returns the
    // same number for the same name, so both paths agree.
    RegisterClipboardFormats();
    return TRUE;
}

int CTYXEditorApp::ExitInstance()
{
    EditorModule().RevokeClassObjects();
    return CWinApp::ExitInstance();
}

void CTYXEditorApp::RegisterClipboardFormats()
{
    // The order must match kClipboardFormatNames, because the loop pairs field i with name i.
    WORD* fields[] = {&m_cfProduct,  &m_cfDataItem, &m_cfUserDataItem,  &m_cfLightEmittingObj,
                      &m_cfEmergencyLightEmittingObj, &m_cfLampData, &m_cfPhotometricObj};
    for (std::size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = static_cast<WORD>(RegisterClipboardFormatW(kClipboardFormatNames[i]));
}

CFrameWnd* CTYXEditorApp::OpenTreeFrame(CTYXEditorDoc* document)
{
    if (!document || !treeTemplate_) return nullptr;
    // A null frame is returned as is, with no initial update.
    CFrameWnd* frame = treeTemplate_->CreateNewFrame(document, nullptr);
    if (frame) treeTemplate_->InitialUpdateFrame(frame, document);
    return frame;
}

void CTYXEditorApp::ShowValidateView(CTYXEditorDoc* document)
{
    if (!document || !validateTemplate_) return;
    CFrameWnd* frame = validateTemplate_->CreateNewFrame(document, nullptr);
    if (!frame) return;
    validateTemplate_->InitialUpdateFrame(frame, document);
    frame->ShowWindow(SW_SHOWNORMAL);
}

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
    // Set before OnFileNew, so the document's OnNewDocument sees the request and clears it.
    m_bImportPending = TRUE;
    OnFileNew();
    // The document takes the request; a New that failed before it reached
    // one must not make the user's next New an import.
    m_bImportPending = FALSE;
}

void CTYXEditorApp::OnUpdateFileImport(CCmdUI* cmdUI) { cmdUI->Enable(TRUE); }

void CTYXEditorApp::OnAppAbout() { CWinApp::OnAppAbout(); }

CTYXEditorApp* TYXEditorApp() { return DYNAMIC_DOWNCAST(CTYXEditorApp, AfxGetApp()); }

UINT EditorClipboardFormat(int kind)
{
    // Kind 152 gives index 3, which is "TYX_Editor_LEO" and m_cfLightEmittingObj; kinds outside
    // the table give 0.
    const int index = kind - 149;
    if (index < 0 || index >= static_cast<int>(std::size(kClipboardFormatNames))) return 0;
    if (CTYXEditorApp* app = TYXEditorApp()) {
        const WORD fields[] = {app->m_cfProduct,  app->m_cfDataItem, app->m_cfUserDataItem,
                               app->m_cfLightEmittingObj, app->m_cfEmergencyLightEmittingObj,
                               app->m_cfLampData, app->m_cfPhotometricObj};
        // A zero field means the format is not registered yet, either before start-up or because
        // this application is not the editor. In that case the name is registered directly.
        if (fields[index]) return fields[index];
    }
    return RegisterClipboardFormatW(kClipboardFormatNames[index]);
}
