/*
 * Implements the document side of the document/view framework. A document keeps its path, title
 * and modified flag, and a list of view pointers it does not own. Views join and leave through
 * AddView and RemoveView, which keep each view's back pointer in step and then call
 * OnChangedViewList; with m_bAutoDelete set, losing the last view closes the document and passes
 * it to its template's RemoveDocument. Saving runs DoFileSave, then DoSave, then OnSaveDocument,
 * then SetPathName. Closing runs SaveModified, then OnCloseDocument, which destroys the views'
 * frames before clearing the contents.
 */
#include "platform/ui/document.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/ui/app.h"
#include "platform/ui/frame.h"
#include "platform/ui/prompt.h"
#include "platform/ui/view.h"
#include "platform/win/errors.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

namespace {

// The system path of a caller's path, or empty.
std::string SystemPath(const char16_t* path)
{
    std::string out;
    // A null path and a failed conversion both give an empty string, which every caller treats as
    // no usable path.
    if (!path || PosixPathFromWide(path, out) != ERROR_SUCCESS)
        return {};
    return out;
}

std::u16string FileNameOf(const std::u16string& path)
{
    // Both separators count, so "C:\dir/a.txt" gives "a.txt"; a path with neither comes back
    // whole.
    auto slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string FullPath(const char16_t* path)
{
    // On any failure the caller's text comes back unchanged (empty for null), so SetPathName never
    // loses the name.
    std::string sys = SystemPath(path);
    if (sys.empty())
        return path ? path : u"";
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(sys, ec);
    if (ec)
        return path;
    // With /home/u as the current directory, "a/../b.txt" becomes /home/u/a/../b.txt, which
    // normalises to /home/u/b.txt.
    return WidePathFromPosix(full.lexically_normal().string());
}

std::u16string ReplaceFirst(std::u16string text, std::u16string_view what, const std::u16string& with)
{
    // Only the first occurrence is replaced, and a text without `what` comes back as it was; the
    // prompts use it to put a name in place of "%1".
    auto at = text.find(what);
    if (at != std::u16string::npos)
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
    ON_COMMAND(ID_FILE_CLOSE, &CDocument::OnFileClose)
    ON_COMMAND(ID_FILE_SAVE, &CDocument::OnFileSave)
    ON_COMMAND(ID_FILE_SAVE_AS, &CDocument::OnFileSaveAs)
END_MESSAGE_MAP()

CDocument::CDocument() = default;

CDocument::~CDocument()
{
    // Each view's back pointer is cleared so that no view keeps pointing at the freed document.
    for (CView* view : m_viewList)
        view->m_pDocument = nullptr;
}

void CDocument::SetTitle(const char16_t* title)
{
    m_strTitle = title ? title : u"";
    UpdateFrameCounts();
}

// The title follows the full path's file name, so "/home/u/notes.txt" gives the title "notes.txt".
void CDocument::SetPathName(const char16_t* path, BOOL addToMRU)
{
    m_strPathName = FullPath(path);
    SetTitle(FileNameOf(m_strPathName).c_str());
    if (addToMRU)
        if (CWinApp* app = AfxGetApp())
            app->AddToRecentFileList(m_strPathName.c_str());
}

POSITION CDocument::GetFirstViewPosition() const
{
    // A POSITION here is a 1-based index carried in a pointer: 1 is the first view, and null means
    // the end.
    return m_viewList.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(1));
}

CView* CDocument::GetNextView(POSITION& pos) const
{
    // With three views, pos 1 returns view 0 and sets pos to 2, and pos 3 returns view 2 and sets
    // pos to null; a pos left beyond a list that has shrunk ends the walk.
    auto index = reinterpret_cast<std::uintptr_t>(pos);
    if (index == 0 || index > m_viewList.size()) {
        pos = nullptr;
        return nullptr;
    }
    CView* view = m_viewList[index - 1];
    pos = index < m_viewList.size() ? reinterpret_cast<POSITION>(index + 1) : nullptr;
    return view;
}

void CDocument::AddView(CView* view)
{
    // A null view or one already in the list is ignored, so a view is never counted twice.
    if (!view || std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end())
        return;
    m_viewList.push_back(view);
    view->m_pDocument = this;
    OnChangedViewList();
}

void CDocument::RemoveView(CView* view)
{
    // An unknown view is ignored. Removing the last view may start closing the document through
    // OnChangedViewList.
    auto it = std::find(m_viewList.begin(), m_viewList.end(), view);
    if (it == m_viewList.end())
        return;
    m_viewList.erase(it);
    view->m_pDocument = nullptr;
    OnChangedViewList();
}

void CDocument::OnChangedViewList()
{
    // The document goes with its last view.
    if (m_viewList.empty() && m_bAutoDelete) {
        OnCloseDocument();
        return;
    }
    UpdateFrameCounts();
}

void CDocument::UpdateFrameCounts()
{
    std::vector<CFrameWnd*> frames;
    for (CView* view : m_viewList)
        if (CFrameWnd* f = view->GetParentFrame(); f && std::find(frames.begin(), frames.end(), f) == frames.end())
            frames.push_back(f);
    // Frames are numbered only when there are several: one frame gets 0 (no suffix), and three
    // frames get 1, 2 and 3, which their titles show as ":1", ":2" and ":3".
    UINT n = frames.size() > 1 ? 1 : 0;
    for (CFrameWnd* f : frames) {
        f->m_nWindow = n ? n++ : 0;
        f->OnUpdateFrameTitle(TRUE);
    }
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject)
{
    // A view may go while the others update.
    std::vector<CView*> views = m_viewList;
    // Each view is checked against the live list, so a view removed during an earlier OnUpdate is
    // skipped.
    for (CView* view : views)
        if (view != sender && std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end())
            view->OnUpdate(sender, hint, hintObject);
}

BOOL CDocument::OnNewDocument()
{
    DeleteContents();
    // The title is left as it is; only the contents, the path and the modified flag are reset.
    m_strPathName.clear();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnOpenDocument(const char16_t* path)
{
    // Only a regular file opens, and a FIFO or device is never waited on.
    std::string sys = SystemPath(path);
    // A path that does not convert and any failure to open take the same route: the failed-to-open
    // message with the path in place of "%1".
    const int fd = sys.empty() ? -1 : OpenRegularFile(sys, O_RDONLY);
    if (fd < 0) {
        AfxMessageBox(ReplaceFirst(ui::FrameworkString(AFX_IDP_FAILED_TO_OPEN_DOC), u"%1", std::u16string(View16(path))).c_str(),
                      MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    ::close(fd);
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(const char16_t* path)
{
    // Append mode creates a missing file and leaves an existing one whole.
    std::string sys = SystemPath(path);
    std::FILE* f = sys.empty() ? nullptr : std::fopen(sys.c_str(), "ab");
    // A failed fclose also counts as a failed save.
    if (!f || std::fclose(f) != 0) {
        AfxMessageBox(ReplaceFirst(ui::FrameworkString(AFX_IDP_FAILED_TO_SAVE_DOC), u"%1", std::u16string(View16(path))).c_str(),
                      MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

void CDocument::OnCloseDocument()
{
    BOOL autoDelete = m_bAutoDelete;
    // With auto-delete off, RemoveView cannot re-enter OnCloseDocument through OnChangedViewList
    // while the views are being destroyed.
    m_bAutoDelete = FALSE;  // the views go first
    while (!m_viewList.empty()) {
        CView* view = m_viewList.front();
        // The whole frame goes, after the document's PreCloseFrame hook has run.
        if (CFrameWnd* frame = view->GetParentFrame()) {
            PreCloseFrame(frame);
            frame->DestroyWindow();
        } else {
            view->DestroyWindow();
        }
        // If destroying the window left the view in the list, it is removed here, so the loop
        // always moves on.
        if (!m_viewList.empty() && m_viewList.front() == view)
            RemoveView(view);
    }
    m_bAutoDelete = autoDelete;
    DeleteContents();
    // Only after the contents are cleared does an auto-deleting document go back to its template.
    if (m_bAutoDelete && m_pDocTemplate)
        m_pDocTemplate->RemoveDocument(this);
}

std::u16string CDocument::GetPromptName() const
{
    if (!m_strPathName.empty())
        return m_strPathName;
    if (!m_strTitle.empty())
        return m_strTitle;
    return ui::FrameworkString(AFX_IDS_UNTITLED);
}

BOOL CDocument::SaveModified()
{
    if (!IsModified())
        return TRUE;
    std::u16string prompt = ReplaceFirst(ui::FrameworkString(AFX_IDP_ASK_TO_SAVE), u"%1", GetPromptName());
    // Any other result of the message box counts as Cancel.
    switch (AfxMessageBox(prompt.c_str(), MB_YESNOCANCEL, AFX_IDP_ASK_TO_SAVE)) {
    case IDCANCEL:
        return FALSE;
    case IDYES:
        return DoFileSave();
    case IDNO:
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CDocument::CanCloseFrame(CFrameWnd* frame)
{
    for (CView* view : m_viewList)
        if (view->GetParentFrame() != frame)
            return TRUE;  // another frame stays open on the document
    // Only when every view is in this frame does closing the frame close the document, so only
    // then is the user asked to save.
    return SaveModified();
}

BOOL CDocument::DoSave(const char16_t* path, BOOL replace)
{
    std::u16string newName = path ? path : u"";
    if (newName.empty()) {
        newName = m_strPathName;
        if (replace && newName.empty()) {
            newName = m_strTitle;
            // A title may hold characters a file name cannot.
            auto bad = newName.find_first_of(u"#%;/\\");
            if (bad != std::u16string::npos)
                newName.resize(bad);
            std::u16string ext;
            if (m_pDocTemplate && m_pDocTemplate->GetDocString(ext, CDocTemplate::filterExt) && !ext.empty()) {
                if (ext.front() != u'.')
                    ext.insert(ext.begin(), u'.');
                newName += ext;
            }
        }
        // The dialog title tells Save As from Save Copy; with no application, or when the dialog
        // is cancelled, nothing is saved.
        CWinApp* app = AfxGetApp();
        if (!app || !app->DoPromptFileName(newName, replace ? AFX_IDS_SAVEFILE : AFX_IDS_SAVEFILECOPY,
                                           OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, FALSE, m_pDocTemplate))
            return FALSE;
    }
    if (!OnSaveDocument(newName.c_str()))
        return FALSE;
    // Only a replacing save takes the new path, which SetPathName also adds to the recent files; a
    // copy leaves the document's path alone.
    if (replace)
        SetPathName(newName.c_str());
    return TRUE;
}

BOOL CDocument::DoFileSave()
{
    std::string sys = SystemPath(m_strPathName.c_str());
    // A path that does not exist yet is not read-only, so it is saved to directly.
    bool readOnly = !sys.empty() && access(sys.c_str(), F_OK) == 0 && access(sys.c_str(), W_OK) != 0;
    // An untitled document, or an existing file that cannot be written, goes through Save As
    // instead of failing.
    if (m_strPathName.empty() || readOnly)
        return DoSave(nullptr);
    return DoSave(m_strPathName.c_str());
}

BOOL CDocument::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    if (CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    // Commands the document does not handle go on to its template.
    return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(id, code, extra, handlerInfo);
}

void CDocument::OnFileClose()
{
    // Cancel in the save prompt leaves the document open.
    if (!SaveModified())
        return;
    OnCloseDocument();
}

void CDocument::OnFileSave() { DoFileSave(); }

void CDocument::OnFileSaveAs() { DoSave(nullptr); }
