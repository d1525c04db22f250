// The tree control ("SysTreeView32": items with images and selected
// images, item data, expansion, selection, hit tests), its notifications
// to the parent window, and the view that stands on one.
//
// As with the list, notifications come from the user only: SelectItem,
// Expand and DeleteItem send no TVN_SELCHANGED or TVN_ITEMEXPANDED. Mouse
// and key input reaches the window object first as window messages; the
// control's own handling runs when they get to CTreeCtrl::WindowProc. An
// item handle that was deleted is refused by every call.
#pragma once

#include <string>

#include "platform/ui/commctrl.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/view.h"
#include "platform/ui/wnd.h"

// Tree items are the control's item handles.
struct _TREEITEM;
using HTREEITEM = _TREEITEM*;
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE));
inline HTREEITEM const TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFD));

// Tree styles.
inline constexpr DWORD TVS_HASBUTTONS = 0x0001;
inline constexpr DWORD TVS_HASLINES = 0x0002;
inline constexpr DWORD TVS_LINESATROOT = 0x0004;
inline constexpr DWORD TVS_EDITLABELS = 0x0008;
inline constexpr DWORD TVS_DISABLEDRAGDROP = 0x0010;
inline constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
inline constexpr DWORD TVS_RTLREADING = 0x0040;
inline constexpr DWORD TVS_NOTOOLTIPS = 0x0080;
inline constexpr DWORD TVS_CHECKBOXES = 0x0100;
inline constexpr DWORD TVS_TRACKSELECT = 0x0200;
inline constexpr DWORD TVS_SINGLEEXPAND = 0x0400;
inline constexpr DWORD TVS_FULLROWSELECT = 0x1000;

inline constexpr UINT TVIF_TEXT = 0x0001;
inline constexpr UINT TVIF_IMAGE = 0x0002;
inline constexpr UINT TVIF_PARAM = 0x0004;
inline constexpr UINT TVIF_STATE = 0x0008;
inline constexpr UINT TVIF_HANDLE = 0x0010;
inline constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr UINT TVIF_CHILDREN = 0x0040;

inline constexpr UINT TVIS_SELECTED = 0x0002;
inline constexpr UINT TVIS_CUT = 0x0004;
inline constexpr UINT TVIS_DROPHILITED = 0x0008;
inline constexpr UINT TVIS_BOLD = 0x0010;
inline constexpr UINT TVIS_EXPANDED = 0x0020;

inline constexpr UINT TVE_COLLAPSE = 0x0001;
inline constexpr UINT TVE_EXPAND = 0x0002;
inline constexpr UINT TVE_TOGGLE = 0x0003;

inline constexpr UINT TVGN_ROOT = 0x0000;
inline constexpr UINT TVGN_NEXT = 0x0001;
inline constexpr UINT TVGN_PREVIOUS = 0x0002;
inline constexpr UINT TVGN_PARENT = 0x0003;
inline constexpr UINT TVGN_CHILD = 0x0004;
inline constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
inline constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
inline constexpr UINT TVGN_PREVIOUSVISIBLE = 0x0007;
inline constexpr UINT TVGN_DROPHILITE = 0x0008;
inline constexpr UINT TVGN_CARET = 0x0009;
inline constexpr UINT TVGN_LASTVISIBLE = 0x000A;

inline constexpr UINT TVHT_NOWHERE = 0x0001;
inline constexpr UINT TVHT_ONITEMICON = 0x0002;
inline constexpr UINT TVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT TVHT_ONITEMINDENT = 0x0008;
inline constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
inline constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
inline constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
inline constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
inline constexpr UINT TVHT_ABOVE = 0x0100;
inline constexpr UINT TVHT_BELOW = 0x0200;
inline constexpr UINT TVHT_TORIGHT = 0x0400;
inline constexpr UINT TVHT_TOLEFT = 0x0800;

inline constexpr int TVSIL_NORMAL = 0;
inline constexpr int TVSIL_STATE = 2;

// How a selection changed (NMTREEVIEW::action).
inline constexpr UINT TVC_UNKNOWN = 0x0000;
inline constexpr UINT TVC_BYMOUSE = 0x0001;
inline constexpr UINT TVC_BYKEYBOARD = 0x0002;

inline constexpr UINT TVN_FIRST = 0u - 400u;
inline constexpr UINT TVN_SELCHANGING = TVN_FIRST - 50u;
inline constexpr UINT TVN_SELCHANGED = TVN_FIRST - 51u;
inline constexpr UINT TVN_ITEMEXPANDING = TVN_FIRST - 54u;
inline constexpr UINT TVN_ITEMEXPANDED = TVN_FIRST - 55u;
inline constexpr UINT TVN_BEGINDRAG = TVN_FIRST - 56u;
inline constexpr UINT TVN_DELETEITEM = TVN_FIRST - 58u;
inline constexpr UINT TVN_BEGINLABELEDIT = TVN_FIRST - 59u;
inline constexpr UINT TVN_ENDLABELEDIT = TVN_FIRST - 60u;
inline constexpr UINT TVN_KEYDOWN = TVN_FIRST - 12u;

struct TVITEMW {
    UINT mask = 0;
    HTREEITEM hItem = nullptr;
    UINT state = 0;
    UINT stateMask = 0;
    LPWSTR pszText = nullptr;  // GetItem copies into it (cchTextMax)
    int cchTextMax = 0;
    int iImage = 0;
    int iSelectedImage = 0;
    int cChildren = 0;
    LPARAM lParam = 0;
};
using TVITEM = TVITEMW;

struct TVINSERTSTRUCTW {
    HTREEITEM hParent = nullptr;
    HTREEITEM hInsertAfter = nullptr;
    TVITEMW item;
};
using TVINSERTSTRUCT = TVINSERTSTRUCTW;

struct TVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    HTREEITEM hItem = nullptr;
};

// TVN_SELCHANGED, TVN_SELCHANGING, TVN_ITEMEXPANDED...
struct NMTREEVIEW {
    NMHDR hdr;
    UINT action = 0;
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
};
using LPNMTREEVIEW = NMTREEVIEW*;

struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};
using LPNMTVKEYDOWN = NMTVKEYDOWN*;

class CTreeCtrl : public CWnd {
    DECLARE_DYNAMIC(CTreeCtrl)
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Parent TVI_ROOT or null: a root item; after TVI_FIRST, TVI_LAST,
    // TVI_SORT or a child of the parent. Null when it cannot be inserted.
    HTREEITEM InsertItem(const TVINSERTSTRUCTW* insert);
    HTREEITEM InsertItem(UINT mask, const char16_t* text, int image, int selectedImage, UINT state, UINT stateMask,
                         LPARAM param, HTREEITEM parent, HTREEITEM after);
    HTREEITEM InsertItem(const char16_t* text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
    HTREEITEM InsertItem(const char16_t* text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST);
    // With its children.
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems();

    HTREEITEM GetRootItem() const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const;
    // Visible items are those whose parents are expanded; the first
    // visible one is the topmost in the control's window.
    HTREEITEM GetFirstVisibleItem() const;
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const;
    HTREEITEM GetPrevVisibleItem(HTREEITEM item) const;
    HTREEITEM GetSelectedItem() const;
    HTREEITEM GetDropHilightItem() const;
    // Selects (expanding the parents so that it shows) without telling the
    // parent window; null clears the selection.
    BOOL SelectItem(HTREEITEM item);
    BOOL Select(HTREEITEM item, UINT code);
    BOOL SelectDropTarget(HTREEITEM item);
    BOOL SelectSetFirstVisible(HTREEITEM item);
    BOOL ItemHasChildren(HTREEITEM item) const;
    BOOL Expand(HTREEITEM item, UINT code);
    // Expands the item and every item below it that has children, as
    // TVE_EXPAND on each would, with one layout of the rows for all.
    BOOL ExpandBranch(HTREEITEM item);
    BOOL EnsureVisible(HTREEITEM item);
    BOOL SortChildren(HTREEITEM item);

    BOOL SetItem(const TVITEMW* item);
    BOOL GetItem(TVITEMW* item) const;
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
    DWORD_PTR GetItemData(HTREEITEM item) const;
    std::u16string GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, const char16_t* text);
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
    BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask);
    UINT GetItemState(HTREEITEM item, UINT mask) const;
    UINT GetCount() const;
    UINT GetVisibleCount() const;

    CImageList* SetImageList(CImageList* list, int kind);
    CImageList* GetImageList(int kind) const;

    // Client coordinates.
    HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const;
    HTREEITEM HitTest(TVHITTESTINFO* info) const;
    BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const;

    // Reflected notifications (WM_NOTIFY of this control, before its
    // parent sees them); TRUE keeps them from the parent.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CTreeView : public CView {
    DECLARE_DYNAMIC(CTreeView)
public:
    CTreeCtrl& GetTreeCtrl() const;
    void OnDraw(CDC*) override {}
    // The control's reflected notifications; TVN_SELCHANGED calls
    // OnSelChangedTree first.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

protected:
    CTreeView();
    QWidget* CreateViewWidget(QWidget* parent) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The user changed the selection of the control.
    virtual void OnSelChangedTree() {}

private:
    mutable CTreeCtrl m_tree;
};
