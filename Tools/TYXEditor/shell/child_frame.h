// An editing frame of a document: the object tree on the left, the form
// view with the pages on the right. The frame handles the object commands
// that act on the tree's selected entry and its parent: add new, add from an
// Eulumdat file, delete, expand the tree.
#pragma once

#include "platform/ui/frame.h"

class CLeftView;
class CTYXEditorView;
class CTYXViewHolder;

class CChildFrame : public CMDIChildWnd {
    DECLARE_DYNCREATE(CChildFrame)
public:
    ~CChildFrame() override;

    virtual BOOL ReservedFrameOperation(void*) { return TRUE; }

    CLeftView* GetLeftView() const;
    CTYXEditorView* GetEditorView() const;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;

    void OnExpandTree();
    void OnAddNew();
    void OnDelete();
    void OnUpdateDelete(CCmdUI* cmdUI);
    void OnNewChild(UINT id);
    void OnUpdateNewChild(CCmdUI* cmdUI);
    void OnImportEulumdat(UINT id);

protected:
    CChildFrame();
    // As the main frame's: a command sent to this frame (a context menu of
    // the tree) runs after the text typed into a page is committed.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CTYXViewHolder* Selected() const;

    CSplitterWnd splitter_;

    DECLARE_MESSAGE_MAP()
};
