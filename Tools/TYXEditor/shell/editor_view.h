// The right pane of an editing frame: the document's path above a property
// sheet that shows the pages of the object selected in the tree. The pages
// come from the selected entry's list of page classes; the entry remembers
// which page was open, so coming back to an object shows that page again.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/propsheet.h"
#include "platform/ui/view.h"

class CLeftView;
class CTYXPropertyPage;
class CTYXViewHolder;

class CTYXEditorView : public CFormView {
    DECLARE_DYNCREATE(CTYXEditorView)
public:
    ~CTYXEditorView() override;

    // Replaces the pages by those of the view holder (null is ignored).
    virtual int ShowHolder(CTYXViewHolder* viewHolder);
    virtual CPropertySheet* GetPropertySheet() { return &sheet_; }
    virtual CPropertyPage* GetActivePage() const { return sheet_.GetActivePage(); }
    virtual int SetActivePage(int index);

    // The entry whose pages are shown (null before the first selection).
    CTYXViewHolder* GetCurrentViewHolder() const { return current_; }
    // The page of the sheet at the index as one of the editor's pages.
    CTYXPropertyPage* GetPage(int index) const;
    // Removes and deletes every page; the sheet shows nothing. Nothing
    // remembers the entry afterwards.
    void ReleasePages();
    void SetTreeView(CLeftView* tree) { tree_ = tree; }

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;

    void OnEditCopy();
    void OnEditCut();
    void OnEditPaste();
    void OnUpdateEditCopyCut(CCmdUI* cmdUI);
    void OnUpdateEditPaste(CCmdUI* cmdUI);

protected:
    CTYXEditorView();
    void OnDestroy() override;

private:
    void RemoveAllPages();

    CPropertySheet sheet_;
    CPropertyPage placeholder_;
    std::vector<std::unique_ptr<CTYXPropertyPage>> pages_;
    CTYXViewHolder* current_ = nullptr;
    CLeftView* tree_ = nullptr;

    DECLARE_MESSAGE_MAP()
};
