// Documents: the data of one file, its path, title and modified flag, and
// the views that show it.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/cmdtarget.h"

class CDocTemplate;
class CFrameWnd;
class CView;

// An opaque iterator over a list, as the framework hands them out.
struct __POSITION;
using POSITION = __POSITION*;

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument();
    ~CDocument() override;

    const std::u16string& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(const char16_t* title);
    const std::u16string& GetPathName() const { return m_strPathName; }
    // A full path; the title becomes its file name; with addToMRU the path
    // goes to the application's recent-file list.
    virtual void SetPathName(const char16_t* path, BOOL addToMRU = TRUE);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
    // The document as the prompts name it: its path, else its title, else
    // the framework's "Untitled".
    std::u16string GetPromptName() const;

    virtual BOOL IsModified() { return m_bModified; }
    virtual void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified ? TRUE : FALSE; }

    // Views.
    POSITION GetFirstViewPosition() const;
    CView* GetNextView(POSITION& pos) const;
    const std::vector<CView*>& Views() const { return m_viewList; }
    void AddView(CView* view);
    void RemoveView(CView* view);
    // OnUpdate of every view but the sender, with the hint and its object.
    void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);

    // The framework's steps; derived documents override them.
    virtual BOOL OnNewDocument();
    // Checks that the file opens for reading; reads nothing.
    virtual BOOL OnOpenDocument(const char16_t* path);
    // Checks that the file can be written; writes nothing and leaves an
    // existing file as it is. Derived documents write their data.
    virtual BOOL OnSaveDocument(const char16_t* path);
    virtual void OnCloseDocument();
    virtual void DeleteContents() {}
    // Asks "Save changes to <title>?" (Yes, No, Cancel) when modified: Yes
    // saves, No goes on without saving, Cancel stops. TRUE to go on.
    virtual BOOL SaveModified();
    // Whether a frame may close: only the last frame of the document asks.
    virtual BOOL CanCloseFrame(CFrameWnd* frame);
    virtual void PreCloseFrame(CFrameWnd*) {}
    // Save (replace: the document takes the new path); an empty path asks
    // for one with the Save As dialog.
    virtual BOOL DoSave(const char16_t* path, BOOL replace = TRUE);
    virtual BOOL DoFileSave();
    virtual void OnChangedViewList();

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

    std::u16string m_strTitle;
    std::u16string m_strPathName;
    CDocTemplate* m_pDocTemplate = nullptr;
    BOOL m_bModified = FALSE;
    BOOL m_bAutoDelete = TRUE;
    BOOL m_bEmbedded = FALSE;

protected:
    void OnFileClose();
    void OnFileSave();
    void OnFileSaveAs();
    void UpdateFrameCounts();

    std::vector<CView*> m_viewList;

    DECLARE_MESSAGE_MAP()
};
