// The object tree of an editing frame: one entry per object of the product,
// each a view holder; selecting an entry shows its object's pages in the form
// view beside the tree. The tree routes the object commands (copy, cut,
// paste, export as Eulumdat) to the selected entry, offers them as a context
// menu, and after undo and redo selects the changed object and opens the page
// of the changed member.
//
// The tree control tells of selections the user makes only; whenever the
// program selects or removes an entry, the tree itself brings the pages in
// step (SelectEntry, ViewHolderGoing), so that no page ever stays bound to an
// entry that is gone.
#pragma once

#include <memory>
#include <unordered_map>

#include "platform/ui/imagelist.h"
#include "platform/ui/treectrl.h"

class CCommand;
class CTYXEditorDoc;
class CTYXHolder;
class CTYXEditorView;
class CTYXViewHolder;
class CTYXViewHolderProduct;

class CLeftView : public CTreeView {
    DECLARE_DYNCREATE(CLeftView)
public:
    ~CLeftView() override;

    virtual void SetEditorView(CTYXEditorView* view);
    virtual CTYXEditorView* GetEditorView() const { return editorView_; }
    // The document's ExecuteCommand; E_UNEXPECTED without a document.
    virtual HRESULT ExecuteCommand(std::unique_ptr<CCommand> command);
    // The form view shows the pages of the selected entry.
    virtual int OnSelChanged();
    // The frame of this tree is the main frame's active child.
    virtual BOOL IsInActiveFrame() const;

    CTYXViewHolder* GetSelectedViewHolder() const;
    CTYXViewHolderProduct* GetRootViewHolder() const { return root_.get(); }
    CTYXEditorDoc* GetEditorDocument() const;
    // Selects the entry as the program and, when that changed what the form
    // view shows, shows the entry's pages.
    void SelectEntry(CTYXViewHolder* entry);
    // The entry (with its children) is about to be deleted: when the form
    // view shows one of them, it shows the tree's selection instead, or the
    // entry's parent.
    void ViewHolderGoing(CTYXViewHolder* entry);
    // Expands the item and every item below it.
    void ExpandSubtree(HTREEITEM item);

    // The entry that stands over the holder in this tree, or null; found in
    // the tree's index of its entries, not by a walk over them.
    CTYXViewHolder* FindEntry(const CTYXHolder* holder) const;
    // The entries keep the index: an entry enters it once its tree item is
    // in the tree and leaves it when it goes (its children go with it, each
    // leaving on its own) or stands over another holder.
    void EntryAdded(CTYXViewHolder* entry);
    void EntryGoing(CTYXViewHolder* entry);

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // The tree's commands.
    void OnEditCopy();
    void OnUpdateEditCopy(CCmdUI* cmdUI);
    void OnEditCut();
    void OnUpdateEditCut(CCmdUI* cmdUI);
    void OnEditPaste();
    void OnUpdateEditPaste(CCmdUI* cmdUI);
    void OnExportEulumdat();
    void OnUpdateExportEulumdat(CCmdUI* cmdUI);

protected:
    CLeftView();
    void OnSelChangedTree() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    void OnContextMenu(POINT screen);
    // Copies the selected entry; a failure is told (string 203).
    bool CopySelected();
    void Teardown();

    CTYXEditorView* editorView_ = nullptr;
    std::unique_ptr<CTYXViewHolderProduct> root_;
    std::unordered_map<const CTYXHolder*, CTYXViewHolder*> entries_;
    CImageList images_;

    DECLARE_MESSAGE_MAP()
};
