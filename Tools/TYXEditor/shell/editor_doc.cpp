#include "Tools/TYXEditor/shell/editor_doc.h"

#include <fcntl.h>
#include <unistd.h>

#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/editor_app.h"
#include "Tools/TYXEditor/shell/failure.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/com/objbase.h"
#include "platform/com/objidl.h"
#include "platform/com/oleauto.h"
#include "platform/ui/app.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"
#include "platform/win/errors.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

namespace {

constexpr LONG kLevelErrors = 2;

constexpr char16_t kImportFilter[] = u"Eulumdat Files (*.ldt)|*.ldt|XML Files (*.xml)|*.xml|All Files (*.*)|*.*||";
constexpr char16_t kExportFilter[] = u"XML Files (*.xml)|*.xml|All Files (*.*)|*.*||";

// The point where the file name's extension starts; npos when the name has
// none or its only point is its first character. Separators of either kind,
// since paths may come from Windows users.
std::size_t ExtensionPoint(const std::u16string& path)
{
    const auto slash = path.find_last_of(u"/\\");
    const std::size_t name = slash == std::u16string::npos ? 0 : slash + 1;
    const auto dot = path.find_last_of(u'.');
    return dot == std::u16string::npos || dot <= name ? std::u16string::npos : dot;
}

// The text after the file name's last point, lower-cased; empty without one.
std::u16string ExtensionOf(const std::u16string& path)
{
    const std::size_t dot = ExtensionPoint(path);
    if (dot == std::u16string::npos) return {};
    std::u16string ext = path.substr(dot + 1);
    for (char16_t& c : ext) c = ToLower16(c);
    return ext;
}

// ERROR_SUCCESS when the file is a regular file that opens for reading,
// else the reason; a FIFO or device is refused without waiting on it.
DWORD CheckReadable(const std::u16string& path)
{
    std::string sys;
    if (path.empty()) return ERROR_INVALID_NAME;
    if (DWORD error = PosixPathFromWide(path, sys); error != ERROR_SUCCESS) return error;
    DWORD error = ERROR_SUCCESS;
    const int fd = OpenRegularFile(sys, O_RDONLY, &error);
    if (fd < 0) return error;
    ::close(fd);
    return ERROR_SUCCESS;
}

}  // namespace

IMPLEMENT_DYNCREATE(CTYXEditorDoc, CDocument)

BEGIN_MESSAGE_MAP(CTYXEditorDoc, CDocument)
    ON_COMMAND(ID_EDIT_UNDO, &CTYXEditorDoc::OnEditUndo)
    ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, &CTYXEditorDoc::OnUpdateEditUndo)
    ON_COMMAND(ID_EDIT_REDO, &CTYXEditorDoc::OnEditRedo)
    ON_UPDATE_COMMAND_UI(ID_EDIT_REDO, &CTYXEditorDoc::OnUpdateEditRedo)
    ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, &CTYXEditorDoc::OnUpdateFileSave)
    ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_AS, &CTYXEditorDoc::OnUpdateFileSaveAs)
    ON_COMMAND(ID_FILE_EXPORT, &CTYXEditorDoc::OnFileExport)
    ON_UPDATE_COMMAND_UI(ID_FILE_EXPORT, &CTYXEditorDoc::OnUpdateFileExport)
    ON_COMMAND(ID_VIEW_VALIDATE, &CTYXEditorDoc::OnShowValidateView)
    ON_UPDATE_COMMAND_UI(ID_VIEW_VALIDATE, &CTYXEditorDoc::OnUpdateShowValidateView)
END_MESSAGE_MAP()

CTYXEditorDoc::CTYXEditorDoc() : holderContainer_(this), validateParent_(this) {}

CTYXEditorDoc::~CTYXEditorDoc()
{
    // The holders hear their validators go, so they go first; the commands
    // (with the child holders they keep outside the tree) after both trees,
    // the observers every holder pointed at last.
    holderProduct_.reset();
    validateProduct_.reset();
    lastChangedHolder_ = nullptr;
    lastChangeHint_.reset();
}

HRESULT CTYXEditorDoc::CreateProductObject(IProduct** product)
{
    if (!product) return E_POINTER;
    *product = nullptr;
    luminaire::RegisterObjectClasses();
    return CoCreateInstance(CLSID_Product, nullptr, CLSCTX_ALL, IID_IProduct, reinterpret_cast<void**>(product));
}

HRESULT CTYXEditorDoc::BuildHolders(IUnknown* product)
{
    if (!product) return E_POINTER;
    if (holderProduct_ || validateProduct_) return E_UNEXPECTED;
    auto validator = std::make_unique<CTYXValidateProduct>();
    validator->SetParent(&validateParent_);
    HRESULT hr = validator->Init(product);
    validator->SetParent(&validateParent_);
    if (FAILED(hr)) return hr;
    auto holder = std::make_unique<CTYXHolderProduct>();
    hr = holder->SetObject(product);
    if (FAILED(hr)) return hr;
    validateProduct_ = std::move(validator);
    level_ = validateProduct_->GetLevel();
    holderProduct_ = std::move(holder);
    holderProduct_->Init(&holderContainer_, validateProduct_.get());
    return S_OK;
}

void CTYXEditorDoc::ReportFailure(UINT frameworkText, const std::u16string& path, HRESULT reason)
{
    ::ReportFailure(ui::FrameworkString(frameworkText), path, reason);
}

BOOL CTYXEditorDoc::LoadProduct(const std::u16string& path, bool xml)
{
    ComPtr<IProduct> product;
    HRESULT hr = CreateProductObject(product.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && !product) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) {
        com::BStr name(path);
        if (!name.Get() && !path.empty())
            hr = E_OUTOFMEMORY;
        else
            hr = xml ? product->LoadFromXmlFile(name.Get()) : product->LoadFromFile(name.Get());
    }
    if (SUCCEEDED(hr)) hr = BuildHolders(product.Get());
    if (FAILED(hr)) {
        ReportFailure(AFX_IDP_FAILED_TO_OPEN_DOC, path, hr);
        return FALSE;
    }
    return TRUE;
}

BOOL CTYXEditorDoc::OnNewDocument()
{
    CTYXEditorApp* app = TYXEditorApp();
    if (!CDocument::OnNewDocument()) {
        if (app) app->m_bImportPending = FALSE;
        return FALSE;
    }
    // The first request of a run is the framework's automatic New at
    // start-up; a start that opens a file has set the flag already.
    if (app && !app->m_bFirstNewDone) {
        app->m_bFirstNewDone = TRUE;
        app->m_bImportPending = FALSE;
        return FALSE;
    }
    // Import is taken whatever happens next: a failure must not turn the
    // user's next New into an import.
    const bool import = app && app->m_bImportPending;
    if (app) app->m_bImportPending = FALSE;

    if (import) {
        CFileDialog dialog(TRUE, u"*.ldt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kImportFilter);
        if (dialog.DoModal() != IDOK) return FALSE;
        const std::u16string path = dialog.GetPathName();
        if (!LoadProduct(path, ExtensionOf(path) == u"xml")) return FALSE;
        commandManager_.ForgetSavePoint();
    } else {
        ComPtr<IProduct> product;
        HRESULT hr = CreateProductObject(product.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr) && !product) hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) hr = BuildHolders(product.Get());
        if (FAILED(hr)) {
            ReportFailure(AFX_IDP_FAILED_TO_CREATE_DOC, {}, hr);
            return FALSE;
        }
    }
    SetModifiedFlag(TRUE);
    return TRUE;
}

BOOL CTYXEditorDoc::OnOpenDocument(const char16_t* path)
{
    const std::u16string file = path ? path : u"";
    // The framework's own check names neither the file nor the reason.
    if (DWORD error = CheckReadable(file); error != ERROR_SUCCESS) {
        ReportFailure(AFX_IDP_FAILED_TO_OPEN_DOC, file, HRESULT_FROM_WIN32(error));
        return FALSE;
    }
    if (!CDocument::OnOpenDocument(path)) return FALSE;
    return LoadProduct(file, false);
}

BOOL CTYXEditorDoc::OnSaveDocument(const char16_t* path)
{
    if (level_ == kLevelErrors) {
        AfxMessageBox(kMsgCanNotSave, MB_OK);
        return FALSE;
    }
    HRESULT hr = E_UNEXPECTED;
    if (holderProduct_) {
        ComPtr<IUnknown> object;
        hr = holderProduct_->QueryObject(object.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr) && !object) hr = E_UNEXPECTED;
        ComPtr<IPersistFile> file;
        if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IPersistFile, file.ReleaseAndGetVoidAddressOf());
        if (SUCCEEDED(hr) && !file) hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) hr = file->Save(path, FALSE);
    }
    if (FAILED(hr)) {
        // The save point stays where it was: the document remains modified.
        ReportFailure(AFX_IDP_FAILED_TO_SAVE_DOC, path ? path : u"", hr);
        return FALSE;
    }
    commandManager_.SetSavePoint();
    SetModifiedFlag(commandManager_.IsModifiedSinceSave());
    UpdateAllViews(nullptr, kHintSaved);
    return TRUE;
}

BOOL CTYXEditorDoc::SaveModified()
{
    // Closed by its window: a typed text is committed first (the commands
    // of the frame have committed it already).
    if (HasPendingText() && !CTYXPropertyPage::CommitFocusedEdit()) return FALSE;
    // The flag follows the history at idle time; a text committed just now
    // has had none.
    SetModifiedFlag(commandManager_.IsModifiedSinceSave());
    if (level_ == kLevelErrors) {
        // On Exit one box comes for each such document: it names its own.
        const std::u16string text = ui::LoadStringResource(kMsgCanNotSave) + u"\n" + GetPromptName();
        return AfxMessageBox(text.c_str(), MB_OKCANCEL) == IDOK ? TRUE : FALSE;
    }
    return CDocument::SaveModified();
}

BOOL CTYXEditorDoc::DoFileSave()
{
    if (m_strPathName.empty() || ExtensionOf(m_strPathName) == u"tyx") return CDocument::DoFileSave();
    // Propose the same name as a TYX file.
    std::u16string name = m_strPathName;
    if (const std::size_t dot = ExtensionPoint(name); dot != std::u16string::npos) name.resize(dot);
    name += u".tyx";
    CWinApp* app = AfxGetApp();
    if (!app || !app->DoPromptFileName(name, AFX_IDS_SAVEFILE, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, FALSE,
                                       m_pDocTemplate))
        return FALSE;
    return DoSave(name.c_str());
}

HRESULT CTYXEditorDoc::ExportXml(const std::u16string& path)
{
    return holderProduct_ ? holderProduct_->ExportXml(path) : E_UNEXPECTED;
}

int CTYXEditorDoc::OnObservedChange(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
{
    if (!sender || !hint || code == 0) return 0;
    lastChangedHolder_ = sender;
    lastChangeHint_.reset();
    lastChangeHint_ = hint->Clone(hint);
    return 0;
}

void CTYXEditorDoc::NotifySelection(CObject* argument) { UpdateAllViews(nullptr, kHintSelection, argument); }

LONG CTYXEditorDoc::Revalidate()
{
    level_ = validateProduct_ ? validateProduct_->GetLevel() : 0;
    return level_;
}

void CTYXEditorDoc::OnValidateLevelChanged(int*) { Revalidate(); }

CFrameWnd* CTYXEditorDoc::OpenTreeFrame()
{
    CTYXEditorApp* app = TYXEditorApp();
    return app ? app->OpenTreeFrame(this) : nullptr;
}

HRESULT CTYXEditorDoc::ExecuteCommand(std::unique_ptr<CCommand> command)
{
    return commandManager_.Execute(std::move(command));
}

void CTYXEditorDoc::OnEditUndo()
{
    if (!holderProduct_) return;
    if (commandManager_.Undo() == S_OK)
        UpdateAllViews(nullptr, kHintShowLastChange);
    else
        AfxMessageBox(kMsgUndoFailed, MB_OK);
}

// Undo takes back a typed text as well: it is committed first.
void CTYXEditorDoc::OnUpdateEditUndo(CCmdUI* cmdUI)
{
    cmdUI->Enable(holderProduct_ && (commandManager_.CanUndo() || HasPendingText()));
}

void CTYXEditorDoc::OnEditRedo()
{
    if (!holderProduct_) return;
    if (commandManager_.Redo() == S_OK)
        UpdateAllViews(nullptr, kHintShowLastChange);
    else
        AfxMessageBox(kMsgRedoFailed, MB_OK);
}

void CTYXEditorDoc::OnUpdateEditRedo(CCmdUI* cmdUI) { cmdUI->Enable(holderProduct_ && commandManager_.CanRedo()); }

// Runs at idle time too, so the modified flag (and the framework's save
// prompt with it) follows the command manager.
void CTYXEditorDoc::OnUpdateFileSave(CCmdUI* cmdUI)
{
    if (level_ == kLevelErrors || !holderProduct_) {
        cmdUI->Enable(FALSE);
        return;
    }
    const BOOL modified = commandManager_.IsModifiedSinceSave();
    // Save commits a typed text first, so it can be chosen while one waits.
    cmdUI->Enable(modified || HasPendingText());
    SetModifiedFlag(modified);
}

BOOL CTYXEditorDoc::HasPendingText() const
{
    const CTYXPropertyPage* page = CTYXPropertyPage::PendingPage();
    const CTYXViewHolder* entry = page ? page->GetViewHolder() : nullptr;
    const CLeftView* tree = entry ? entry->GetTreeWnd() : nullptr;
    return tree && tree->GetEditorDocument() == this ? TRUE : FALSE;
}

void CTYXEditorDoc::OnUpdateFileSaveAs(CCmdUI* cmdUI) { cmdUI->Enable(holderProduct_ && level_ != kLevelErrors); }

void CTYXEditorDoc::OnFileExport()
{
    if (!holderProduct_) return;
    const std::u16string name = std::u16string(PathFindFileNameW(GetPathName().c_str())) + u".xml";
    CFileDialog dialog(FALSE, u"xml", name.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kExportFilter);
    if (dialog.DoModal() != IDOK) return;
    // What failed, then the file and the system's words for why.
    const std::u16string path = dialog.GetPathName();
    if (const HRESULT hr = ExportXml(path); FAILED(hr))
        ::ReportFailure(ui::LoadStringResource(kMsgExportFailed), path, hr);
}

void CTYXEditorDoc::OnUpdateFileExport(CCmdUI* cmdUI) { cmdUI->Enable(holderProduct_ != nullptr); }

void CTYXEditorDoc::OnShowValidateView()
{
    if (validateViewShown_ || !holderProduct_) return;
    CTYXEditorApp* app = TYXEditorApp();
    if (!app) return;
    app->ShowValidateView(this);
    validateViewShown_ = TRUE;
}

void CTYXEditorDoc::OnUpdateShowValidateView(CCmdUI* cmdUI)
{
    cmdUI->Enable(!validateViewShown_ && holderProduct_);
}
