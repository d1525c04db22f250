// The tree control, and the view that stands on one.
#pragma once

#include <string>

#include "platform/ui/view.h"
#include "platform/ui/wnd.h"

// Tree items are the control's item handles.
struct _TREEITEM;
using HTREEITEM = _TREEITEM*;
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE));
inline constexpr UINT TVE_COLLAPSE = 0x0001;
inline constexpr UINT TVE_EXPAND = 0x0002;
inline constexpr UINT TVE_TOGGLE = 0x0003;

// The tree control of a tree view (the rest of its calls come with the
// controls).
class CTreeCtrl : public CWnd {
    DECLARE_DYNAMIC(CTreeCtrl)
public:
    HTREEITEM InsertItem(const char16_t* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems();
    HTREEITEM GetRootItem() const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetSelectedItem() const;
    BOOL SelectItem(HTREEITEM item);
    BOOL ItemHasChildren(HTREEITEM item) const;
    BOOL Expand(HTREEITEM item, UINT code);
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    std::u16string GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, const char16_t* text);
    UINT GetCount() const;
};

class CTreeView : public CView {
    DECLARE_DYNAMIC(CTreeView)
public:
    CTreeCtrl& GetTreeCtrl() const;
    void OnDraw(CDC*) override {}

protected:
    CTreeView();
    QWidget* CreateViewWidget(QWidget* parent) override;
    // The selection of the control changed.
    virtual void OnSelChangedTree() {}

private:
    mutable CTreeCtrl m_tree;
};

