// The editor's document: one TYX product as a luminaire Product object,
// wrapped by the root product holder with its holder tree, mirrored by the
// root product validator with its validator tree, and edited only through
// its command manager.
//
// New creates an empty product (or, after Import, loads an Eulumdat or XML
// file), Open loads a TYX or Eulumdat file, Save writes the product through
// its file persistence (a temporary file that replaces the user's file only
// when it is whole). A product with errors cannot be saved. Every failure to
// load, save or export is reported to the user; a failed save keeps the
// document modified.
#pragma once

#include <memory>
#include <string>

#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/binding/observer.h"
#include "Tools/TYXEditor/binding/validate_kinds.h"
#include "Tools/TYXEditor/shell/command_manager.h"
#include "luminaire/interfaces.h"
#include "platform/ui/document.h"

class CCmdUI;
class CFrameWnd;

class CTYXEditorDoc : public CDocument {
    DECLARE_DYNCREATE(CTYXEditorDoc)
public:
    ~CTYXEditorDoc() override;

    virtual CTYXHolderProduct* GetHolderProduct() const { return holderProduct_.get(); }
    virtual CTYXValidateProduct* GetValidateProduct() const { return validateProduct_.get(); }
    virtual CTYXHolder* GetLastChangedHolder() const { return lastChangedHolder_; }
    virtual CTYXMemberUnit* GetLastChangeHint() const { return lastChangeHint_.get(); }
    virtual void SetValidateViewShown(BOOL shown) { validateViewShown_ = shown; }
    // The product as an XML file.
    virtual HRESULT ExportXml(const std::u16string& path);
    // Every notification of every holder: a member change makes its sender
    // the last changed holder and keeps a copy of its hint.
    virtual int OnObservedChange(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code);
    // All views with hint 2 and the argument.
    virtual void NotifySelection(CObject* argument);
    // The root validator's level becomes the document's.
    virtual LONG Revalidate();
    virtual CFrameWnd* OpenTreeFrame();
    // Hands the command to the command manager, which owns it from here on.
    virtual HRESULT ExecuteCommand(std::unique_ptr<CCommand> command);

    LONG GetValidationLevel() const { return level_; }
    CTYXCommandManager& GetCommandManager() { return commandManager_; }
    const CTYXCommandManager& GetCommandManager() const { return commandManager_; }
    BOOL IsValidateViewShown() const { return validateViewShown_; }

    // The framework's steps.
    BOOL OnNewDocument() override;
    BOOL OnOpenDocument(const char16_t* path) override;
    BOOL OnSaveDocument(const char16_t* path) override;
    BOOL SaveModified() override;
    // A document read from another format (Eulumdat, XML) is saved as TYX
    // only under a name the user chooses: Save never writes a TYX file over
    // the file that was opened.
    BOOL DoFileSave() override;

    // The document's commands and their states.
    void OnEditUndo();
    void OnUpdateEditUndo(CCmdUI* cmdUI);
    void OnEditRedo();
    void OnUpdateEditRedo(CCmdUI* cmdUI);
    void OnUpdateFileSave(CCmdUI* cmdUI);
    void OnUpdateFileSaveAs(CCmdUI* cmdUI);
    void OnFileExport();
    void OnUpdateFileExport(CCmdUI* cmdUI);
    void OnShowValidateView();
    void OnUpdateShowValidateView(CCmdUI* cmdUI);

protected:
    CTYXEditorDoc();

    // The validator tree, then the holder tree over the product, paired.
    // A document takes one product for its life: E_UNEXPECTED once it has
    // one. On a failure the document stays without a product.
    HRESULT BuildHolders(IUnknown* product);
    // A new, empty Product object (the class table's).
    virtual HRESULT CreateProductObject(IProduct** product);

private:
    void OnValidateLevelChanged(int* reserved);
    // A page of this document holds a typed text that is not committed yet.
    BOOL HasPendingText() const;
    // A new Product object filled from the file (XML or TYX/Eulumdat), with
    // its holders built; the failure is told to the user.
    BOOL LoadProduct(const std::u16string& path, bool xml);
    static void ReportFailure(UINT frameworkText, const std::u16string& path, HRESULT reason);

    // Declared first: every holder and validator points at them.
    CTYXHolderContainerObj<CTYXEditorDoc, &CTYXEditorDoc::OnObservedChange> holderContainer_;
    CTYXValidateParentObj<CTYXEditorDoc, &CTYXEditorDoc::OnValidateLevelChanged> validateParent_;
    CTYXCommandManager commandManager_;
    std::unique_ptr<CTYXValidateProduct> validateProduct_;
    std::unique_ptr<CTYXHolderProduct> holderProduct_;
    LONG level_ = 0;
    CTYXHolder* lastChangedHolder_ = nullptr;
    std::unique_ptr<CTYXMemberUnit> lastChangeHint_;
    BOOL validateViewShown_ = FALSE;

    DECLARE_MESSAGE_MAP()
};
