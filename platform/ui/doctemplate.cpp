/*
 * Keeps the document templates and their manager: each template owns its documents, and
 * CDocManager owns the templates. A template reads one string resource whose newline-separated
 * fields give its names, filter and registry type. From those it makes documents and frames,
 * matches paths and titles untitled documents. The manager picks a template for File New and File
 * Open, prompts for file names, writes shell file types and builds the file-dialog filter. List
 * positions are 1-based indexes stored in a POSITION, with null meaning the end.
 */
#include "platform/ui/doctemplate.h"

#include <algorithm>

#include "platform/registry/registry.h"
#include "platform/ui/app.h"
#include "platform/ui/frame.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"
#include "platform/win/module.h"
#include "platform/win/text.h"

namespace {

// Case-insensitive suffix test; the size check comes first so substr never starts past the end,
// e.g. "A.TXT" ends with ".txt".
bool EndsWithNoCase(const std::u16string& text, const std::u16string& end)
{
    return text.size() >= end.size() && EqualNoCase16(std::u16string_view(text).substr(text.size() - end.size()), end);
}

// Stores index + 1 so the first item's position is nonzero and null stays free to mark the end:
// index 0 becomes position 1.
POSITION ToPosition(std::size_t index) { return reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(index + 1)); }

template <class Vec>
auto NextAt(const Vec& list, POSITION& pos)
{
    // Decodes the 1-based index; for a two-item list, position 1 yields item 0 and moves to 2, and
    // position 2 yields item 1 and sets null.
    auto index = reinterpret_cast<std::uintptr_t>(pos);
    if (index == 0 || index > list.size()) {
        pos = nullptr;
        // Null cast to the element's pointer type, so both returns give auto one type; a null or
        // out-of-range position also clears pos.
        return decltype(list[0].get())(nullptr);
    }
    auto* item = list[index - 1].get();
    pos = index < list.size() ? ToPosition(index) : nullptr;
    return item;
}

}  // namespace

IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

CDocTemplate::CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                           const CRuntimeClass* viewClass)
    : m_nIDResource(resourceId), m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass)
{
    // Loads the doc strings at construction, so GetDocString works as soon as the template exists.
    LoadTemplate();
}

CDocTemplate::~CDocTemplate()
{
    // Clears each document's back pointer before the list, and with it the documents, is
    // destroyed, so a document being torn down sees no template.
    for (auto& doc : m_docList)
        doc->m_pDocTemplate = nullptr;
}

void CDocTemplate::LoadTemplate() { m_strDocStrings = ui::LoadStringResource(m_nIDResource); }

// Skips index newlines and takes the field up to the next one or the end. For "\nDoc\nDocs", index
// 1 gives "Doc". FALSE only when there are fewer fields; an empty field returns TRUE with empty
// text, which callers check.
BOOL CDocTemplate::GetDocString(std::u16string& text, DocStringIndex index) const
{
    text.clear();
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = m_strDocStrings.find(u'\n', start);
        if (start == std::u16string::npos)
            return FALSE;
        ++start;
    }
    auto end = m_strDocStrings.find(u'\n', start);
    text = m_strDocStrings.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
    return TRUE;
}

POSITION CDocTemplate::GetFirstDocPosition() const { return m_docList.empty() ? nullptr : ToPosition(0); }

CDocument* CDocTemplate::GetNextDoc(POSITION& pos) const { return NextAt(m_docList, pos); }

void CDocTemplate::AddDocument(std::unique_ptr<CDocument> doc)
{
    // A null document is ignored; otherwise the list takes ownership and the document points back
    // here.
    if (!doc)
        return;
    doc->m_pDocTemplate = this;
    m_docList.push_back(std::move(doc));
}

void CDocTemplate::RemoveDocument(CDocument* doc)
{
    auto it = std::find_if(m_docList.begin(), m_docList.end(), [doc](const auto& d) { return d.get() == doc; });
    if (it == m_docList.end())
        return;
    // Ownership moves out before the erase, so the document survives the removal and is handed to
    // ui::DeleteLater rather than destroyed here; unknown pointers are ignored.
    std::unique_ptr<CDocument> owned = std::move(*it);
    m_docList.erase(it);
    owned->m_pDocTemplate = nullptr;
    ui::DeleteLater(std::move(owned));
}

CDocTemplate::Confidence CDocTemplate::MatchDocType(const char16_t* path, CDocument*& match)
{
    match = nullptr;
    std::u16string p = path ? path : u"";
    // A document without a path never matches; paths compare case-insensitively and a null path
    // counts as empty.
    for (auto& doc : m_docList)
        if (!doc->GetPathName().empty() && EqualNoCase16(doc->GetPathName(), p)) {
            match = doc.get();
            return yesAlreadyOpen;
        }
    std::u16string ext;
    if (GetDocString(ext, filterExt) && !ext.empty()) {
        // A filterExt written without the dot still matches: "txt" becomes ".txt", so "C:\\A.TXT"
        // gives yesAttemptNative.
        if (ext.front() != u'.')
            ext.insert(ext.begin(), u'.');
        if (EndsWithNoCase(p, ext))
            return yesAttemptNative;
    }
    return yesAttemptForeign;
}

CDocument* CDocTemplate::CreateNewDocument()
{
    auto doc = ui::CreateObjectAs<CDocument>(m_pDocClass);
    if (!doc)
        return nullptr;
    CDocument* raw = doc.get();
    AddDocument(std::move(doc));
    return raw;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* other)
{
    // The context hands LoadFrame the document, this template and the view class, from which the
    // frame builds its view.
    CCreateContext context;
    context.m_pCurrentFrame = other;
    context.m_pCurrentDoc = doc;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    auto frame = ui::CreateObjectAs<CFrameWnd>(m_pFrameClass);
    if (!frame)
        return nullptr;
    CFrameWnd* raw = frame.get();
    // The frame is kept before LoadFrame; on failure DestroyWindow is tried, and if it returns
    // FALSE the kept frame is released directly.
    ui::KeepWindow(std::move(frame));
    if (!raw->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
        if (!raw->DestroyWindow())
            ui::ReleaseWindow(raw);
        return nullptr;
    }
    return raw;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible)
{
    if (frame)
        frame->InitialUpdateFrame(doc, makeVisible);
}

void CDocTemplate::SetDefaultTitle(CDocument* doc)
{
    std::u16string title;
    if (GetDocString(title, docName) && !title.empty()) {
        char buf[16];
        // Untitled documents are numbered from the count plus one: docName "Sheet" with a count of
        // 0 gives "Sheet1".
        int n = std::snprintf(buf, sizeof buf, "%u", m_nUntitledCount + 1);
        title += std::u16string(buf, buf + std::max(n, 0));
    } else {
        title = ui::FrameworkString(AFX_IDS_UNTITLED);
    }
    doc->SetTitle(title.c_str());
}

CDocument* CDocTemplate::OpenDocumentFile(const char16_t* path, BOOL makeVisible)
{
    CDocument* doc = CreateNewDocument();
    if (!doc) {
        AfxMessageBox(ui::FrameworkString(AFX_IDP_FAILED_TO_CREATE_DOC).c_str(), MB_OK);
        return nullptr;
    }
    BOOL autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = FALSE;  // a frame without views must not take the document along
    // The original auto-delete flag is restored once the frame exists, whether or not it was made.
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        AfxMessageBox(ui::FrameworkString(AFX_IDP_FAILED_TO_CREATE_DOC).c_str(), MB_OK);
        RemoveDocument(doc);
        return nullptr;
    }
    if (!path) {
        SetDefaultTitle(doc);
        if (!doc->OnNewDocument()) {
            // Destroying the frame takes the document along.
            bool hadViews = !doc->Views().empty();
            frame->DestroyWindow();
            if (!hadViews)
                RemoveDocument(doc);
            return nullptr;
        }
        // Counted only after OnNewDocument succeeds, so a failed new document leaves its number
        // for the next one.
        ++m_nUntitledCount;
    } else {
        if (!doc->OnOpenDocument(path)) {
            bool hadViews = !doc->Views().empty();
            frame->DestroyWindow();
            if (!hadViews)
                RemoveDocument(doc);
            return nullptr;
        }
        // The path is set only after a successful open, and the initial update comes last so the
        // views see the loaded data.
        doc->SetPathName(path);
    }
    InitialUpdateFrame(frame, doc, makeVisible);
    return doc;
}

BOOL CDocTemplate::SaveAllModified()
{
    // Pointers are copied first so the loop does not walk m_docList directly while documents run
    // their save code; the first FALSE stops it.
    std::vector<CDocument*> docs;
    for (auto& d : m_docList)
        docs.push_back(d.get());
    for (CDocument* doc : docs)
        if (!doc->SaveModified())
            return FALSE;
    return TRUE;
}

void CDocTemplate::CloseAllDocuments(BOOL)
{
    // OnCloseDocument can remove the document from m_docList, hence the snapshot.
    std::vector<CDocument*> docs;
    for (auto& d : m_docList)
        docs.push_back(d.get());
    for (CDocument* doc : docs)
        doc->OnCloseDocument();
}

CMultiDocTemplate::CMultiDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                                     const CRuntimeClass* viewClass)
    : CDocTemplate(resourceId, docClass, frameClass, viewClass)
{
}

CDocManager::CDocManager() = default;
CDocManager::~CDocManager() = default;

void CDocManager::AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate)
{
    if (docTemplate)
        m_templateList.push_back(std::move(docTemplate));
}

POSITION CDocManager::GetFirstDocTemplatePosition() const
{
    return m_templateList.empty() ? nullptr : ToPosition(0);
}

CDocTemplate* CDocManager::GetNextDocTemplate(POSITION& pos) const { return NextAt(m_templateList, pos); }

int CDocManager::GetOpenDocumentCount() const
{
    int n = 0;
    // Sums the documents of every template.
    for (auto& t : m_templateList)
        n += static_cast<int>(t->Documents().size());
    return n;
}

void CDocManager::OnFileNew()
{
    if (m_templateList.empty())
        return;
    // The first template with a non-empty fileNewName wins, else the first template; with no
    // templates nothing happens.
    CDocTemplate* chosen = nullptr;
    for (auto& t : m_templateList) {
        std::u16string name;
        if (t->GetDocString(name, CDocTemplate::fileNewName) && !name.empty()) {
            chosen = t.get();
            break;
        }
    }
    if (!chosen)
        chosen = m_templateList.front().get();
    chosen->OpenDocumentFile(nullptr);
}

void CDocManager::OnFileOpen()
{
    std::u16string name;
    if (!DoPromptFileName(name, AFX_IDS_OPENFILE, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, TRUE, nullptr))
        return;
    // Goes through the application's OpenDocumentFile when there is one, falling back to the
    // manager's own.
    if (CWinApp* app = AfxGetApp())
        app->OpenDocumentFile(name.c_str());
    else
        OpenDocumentFile(name.c_str());
}

CDocument* CDocManager::OpenDocumentFile(const char16_t* path)
{
    if (!path || !*path)
        return nullptr;
    CDocTemplate* best = nullptr;
    CDocTemplate::Confidence bestMatch = CDocTemplate::noAttempt;
    CDocument* open = nullptr;
    for (auto& t : m_templateList) {
        CDocument* match = nullptr;
        CDocTemplate::Confidence c = t->MatchDocType(path, match);
        // Strictly greater, so on equal confidence the earlier template keeps the file. Example:
        // template A reports native and template B already open; B wins and the loop stops there.
        if (c > bestMatch) {
            bestMatch = c;
            best = t.get();
            open = match;
        }
        if (c == CDocTemplate::yesAlreadyOpen)
            break;
    }
    // An already-open file is not reopened: its document is returned and the frame of its first
    // view is activated.
    if (bestMatch == CDocTemplate::yesAlreadyOpen && open) {
        // The file is open already: its frame comes to the front.
        if (!open->Views().empty())
            if (CFrameWnd* frame = open->Views().front()->GetParentFrame())
                frame->ActivateFrame();
        return open;
    }
    return best ? best->OpenDocumentFile(path) : nullptr;
}

BOOL CDocManager::DoPromptFileName(std::u16string& fileName, UINT titleId, DWORD flags, BOOL openFileDialog,
                                   CDocTemplate* docTemplate)
{
    ui::FileDialogRequest request;
    request.open = openFileDialog != FALSE;
    request.title = ui::FrameworkString(titleId);
    request.filter = ui::BuildFileFilter(*this, docTemplate);
    // Without a given template, the default extension comes from the first template with a
    // filterExt.
    CDocTemplate* extFrom = docTemplate;
    if (!extFrom)
        for (auto& t : m_templateList) {
            std::u16string ext;
            if (t->GetDocString(ext, CDocTemplate::filterExt) && !ext.empty()) {
                extFrom = t.get();
                break;
            }
        }
    if (extFrom) {
        std::u16string ext;
        extFrom->GetDocString(ext, CDocTemplate::filterExt);
        // The dialog takes the extension without its dot: ".txt" becomes "txt".
        if (!ext.empty() && ext.front() == u'.')
            ext.erase(0, 1);
        request.defaultExt = ext;
    }
    request.initialName = fileName;
    // OFN_OVERWRITEPROMPT is added only for a save dialog.
    request.flags = flags | OFN_HIDEREADONLY | (openFileDialog ? 0 : OFN_OVERWRITEPROMPT);
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd)
        request.owner = app->m_pMainWnd->GetSafeHwnd();
    ui::FileDialogAnswer answer = ui::Prompts().FileDialog(request);
    // On cancel or an empty path, fileName keeps its old value.
    if (!answer.ok || answer.path.empty())
        return FALSE;
    fileName = answer.path;
    return TRUE;
}

BOOL CDocManager::SaveAllModified()
{
    for (auto& t : m_templateList)
        if (!t->SaveAllModified())
            return FALSE;
    return TRUE;
}

void CDocManager::CloseAllDocuments(BOOL endSession)
{
    for (auto& t : m_templateList)
        t->CloseAllDocuments(endSession);
}

void CDocManager::RegisterShellFileTypes(BOOL compat)
{
    std::u16string exe;
    {
        char16_t buffer[4096];
        DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
        // A full buffer counts as possible truncation and leaves exe empty.
        exe.assign(buffer, n < 4096 ? n : 0);
    }
    auto set = [](const std::u16string& key, const std::u16string& value) {
        RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(),
                     static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    };
    int iconIndex = 0;
    for (auto& t : m_templateList) {
        // Counted before the skip, so the icon index is the template's 1-based position in the
        // list: the third template gets ",3" even if an earlier one was skipped.
        ++iconIndex;
        std::u16string typeId, typeName, ext;
        if (!t->GetDocString(typeId, CDocTemplate::regFileTypeId) || typeId.empty())
            continue;
        t->GetDocString(typeName, CDocTemplate::regFileTypeName);
        t->GetDocString(ext, CDocTemplate::filterExt);
        set(typeId, typeName.empty() ? typeId : typeName);
        if (compat) {
            char buf[16];
            int n = std::snprintf(buf, sizeof buf, "%d", iconIndex);
            set(typeId + u"\\DefaultIcon", exe + u"," + std::u16string(buf, buf + std::max(n, 0)));
            set(typeId + u"\\shell\\print\\command", u"\"" + exe + u"\" /p \"%1\"");
            set(typeId + u"\\shell\\printto\\command", u"\"" + exe + u"\" /pt \"%1\" \"%2\" \"%3\" \"%4\"");
        }
        set(typeId + u"\\shell\\open\\command", u"\"" + exe + u"\" \"%1\"");
        // Only an extension written with its leading dot is linked to the type id.
        if (!ext.empty() && ext.front() == u'.')
            set(ext, typeId);
    }
}

namespace ui {

// Gives "name|pattern|" for each template with both filter fields, then the all-files entry and
// the closing "||"; name "Text" with ext ".txt" gives "Text|*.txt|". only limits the list to that
// template.
std::u16string BuildFileFilter(const CDocManager& manager, const CDocTemplate* only)
{
    std::u16string filter;
    for (auto& t : manager.Templates()) {
        if (only && t.get() != only)
            continue;
        std::u16string name, ext;
        if (t->GetDocString(name, CDocTemplate::filterName) && !name.empty() &&
            t->GetDocString(ext, CDocTemplate::filterExt) && !ext.empty()) {
            // A dotted extension becomes a wildcard pattern; one without a dot is used as written.
            if (ext.front() == u'.')
                ext.insert(ext.begin(), u'*');
            filter += name + u"|" + ext + u"|";
        }
    }
    filter += FrameworkString(AFX_IDS_ALLFILTER) + u"|*.*||";
    return filter;
}

}  // namespace ui
