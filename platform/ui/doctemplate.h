// Document templates (which document, frame and view classes make up one
// kind of window, with its resources and document strings) and the
// document manager that New and Open go through.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/document.h"

class CFrameWnd;

class CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
public:
    // The fields of the template's document string (string resource
    // `resourceId`, fields separated by "\n").
    enum DocStringIndex {
        windowTitle = 0,
        docName = 1,
        fileNewName = 2,
        filterName = 3,
        filterExt = 4,
        regFileTypeId = 5,
        regFileTypeName = 6,
    };
    enum Confidence { noAttempt, maybeAttemptForeign, maybeAttemptNative, yesAttemptForeign, yesAttemptNative, yesAlreadyOpen };

    ~CDocTemplate() override;

    UINT GetResourceId() const { return m_nIDResource; }
    virtual BOOL GetDocString(std::u16string& text, DocStringIndex index) const;
    virtual void LoadTemplate();

    virtual POSITION GetFirstDocPosition() const;
    virtual CDocument* GetNextDoc(POSITION& pos) const;
    const std::vector<std::unique_ptr<CDocument>>& Documents() const { return m_docList; }
    virtual void AddDocument(std::unique_ptr<CDocument> doc);
    // Takes the document out of the list; it is deleted from the event loop.
    virtual void RemoveDocument(CDocument* doc);

    virtual Confidence MatchDocType(const char16_t* path, CDocument*& match);
    virtual CDocument* CreateNewDocument();
    // A frame with its views for the document; `other` is an existing frame
    // of it (New Window), or null.
    virtual CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
    virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);
    // A null path makes a new document.
    virtual CDocument* OpenDocumentFile(const char16_t* path, BOOL makeVisible = TRUE);
    virtual void SetDefaultTitle(CDocument* doc);
    virtual BOOL SaveAllModified();
    virtual void CloseAllDocuments(BOOL endSession);

    UINT m_nIDResource = 0;
    const CRuntimeClass* m_pDocClass = nullptr;
    const CRuntimeClass* m_pFrameClass = nullptr;
    const CRuntimeClass* m_pViewClass = nullptr;
    std::u16string m_strDocStrings;
    UINT m_nUntitledCount = 0;

protected:
    CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                 const CRuntimeClass* viewClass);
    std::vector<std::unique_ptr<CDocument>> m_docList;
};

class CMultiDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CMultiDocTemplate)
public:
    CMultiDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                      const CRuntimeClass* viewClass);
};

class CDocManager {
public:
    CDocManager();
    virtual ~CDocManager();

    virtual void AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate);
    const std::vector<std::unique_ptr<CDocTemplate>>& Templates() const { return m_templateList; }
    POSITION GetFirstDocTemplatePosition() const;
    CDocTemplate* GetNextDocTemplate(POSITION& pos) const;
    int GetOpenDocumentCount() const;

    // New: the templates that have a New name (the first of them when
    // several do).
    virtual void OnFileNew();
    // Open: the file dialog (through the prompt service), then the file.
    virtual void OnFileOpen();
    virtual CDocument* OpenDocumentFile(const char16_t* path);
    virtual BOOL DoPromptFileName(std::u16string& fileName, UINT titleId, DWORD flags, BOOL openFileDialog,
                                  CDocTemplate* docTemplate);
    virtual BOOL SaveAllModified();
    virtual void CloseAllDocuments(BOOL endSession);
    // The registry entries of the templates' file types.
    virtual void RegisterShellFileTypes(BOOL compat);

protected:
    std::vector<std::unique_ptr<CDocTemplate>> m_templateList;
};

namespace ui {
// The filter of the file dialogs: "Name (*.ext)|*.ext|" per template with
// both fields (the one of `only` alone when given), then "All Files (*.*)|*.*||".
std::u16string BuildFileFilter(const CDocManager& manager, const CDocTemplate* only);
}  // namespace ui
