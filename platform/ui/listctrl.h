// The list control ("SysListView32", shown in report view: columns, items
// with sub-items, images from an image list, item states), its
// notifications to the parent window, and the view that stands on one.
//
// Notifications come from the user only: a click, a key or a double click
// sends NM_CLICK, LVN_ITEMCHANGED... as Windows does; the program's own
// calls (SetItemState, DeleteItem...) send none. Mouse and key input reaches
// the window object first as WM_LBUTTONDOWN, WM_KEYDOWN...; the control's
// own handling runs when the message gets to CListCtrl::WindowProc (a class
// that handles the message without calling its base keeps it from running).
#pragma once

#include <string>

#include "platform/ui/commctrl.h"
#include "platform/ui/document.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/view.h"
#include "platform/ui/wnd.h"

// List styles.
inline constexpr DWORD LVS_ICON = 0x0000;
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SMALLICON = 0x0002;
inline constexpr DWORD LVS_LIST = 0x0003;
inline constexpr DWORD LVS_TYPEMASK = 0x0003;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_SORTASCENDING = 0x0010;
inline constexpr DWORD LVS_SORTDESCENDING = 0x0020;
inline constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
inline constexpr DWORD LVS_NOLABELWRAP = 0x0080;
inline constexpr DWORD LVS_AUTOARRANGE = 0x0100;
inline constexpr DWORD LVS_EDITLABELS = 0x0200;
inline constexpr DWORD LVS_OWNERDATA = 0x1000;
inline constexpr DWORD LVS_NOSCROLL = 0x2000;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;

// Extended list styles.
inline constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
inline constexpr DWORD LVS_EX_SUBITEMIMAGES = 0x00000002;
inline constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
inline constexpr DWORD LVS_EX_TRACKSELECT = 0x00000008;
inline constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
inline constexpr DWORD LVS_EX_ONECLICKACTIVATE = 0x00000040;
inline constexpr DWORD LVS_EX_TWOCLICKACTIVATE = 0x00000080;
inline constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;

// Column formats. The first column is always left-aligned, as Windows
// draws it.
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;
inline constexpr int LVCFMT_JUSTIFYMASK = 0x0003;

inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;

inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_IMAGE = 0x0002;
inline constexpr UINT LVIF_PARAM = 0x0004;
inline constexpr UINT LVIF_STATE = 0x0008;

inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVIS_CUT = 0x0004;
inline constexpr UINT LVIS_DROPHILITED = 0x0008;
inline constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;

inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;
inline constexpr UINT LVNI_ABOVE = 0x0100;
inline constexpr UINT LVNI_BELOW = 0x0200;

inline constexpr int LVIR_BOUNDS = 0;
inline constexpr int LVIR_ICON = 1;
inline constexpr int LVIR_LABEL = 2;
inline constexpr int LVIR_SELECTBOUNDS = 3;

inline constexpr UINT LVHT_NOWHERE = 0x0001;
inline constexpr UINT LVHT_ONITEMICON = 0x0002;
inline constexpr UINT LVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
inline constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
inline constexpr UINT LVHT_ABOVE = 0x0008;
inline constexpr UINT LVHT_BELOW = 0x0010;
inline constexpr UINT LVHT_TORIGHT = 0x0020;
inline constexpr UINT LVHT_TOLEFT = 0x0040;

inline constexpr int LVSIL_NORMAL = 0;
inline constexpr int LVSIL_SMALL = 1;
inline constexpr int LVSIL_STATE = 2;

inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

inline constexpr UINT LVFI_PARAM = 0x0001;
inline constexpr UINT LVFI_STRING = 0x0002;
inline constexpr UINT LVFI_PARTIAL = 0x0008;

// Notification codes of the list (WM_NOTIFY).
inline constexpr UINT LVN_FIRST = 0u - 100u;
inline constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0u;
inline constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1u;
inline constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2u;
inline constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3u;
inline constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4u;
inline constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8u;
inline constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14u;
inline constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55u;
inline constexpr UINT LVN_BEGINLABELEDIT = LVN_FIRST - 75u;
inline constexpr UINT LVN_ENDLABELEDIT = LVN_FIRST - 76u;

struct LVCOLUMNW {
    UINT mask = 0;
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    LPWSTR pszText = nullptr;
    int cchTextMax = 0;
    int iSubItem = 0;
    int iImage = 0;
    int iOrder = 0;
};
using LVCOLUMN = LVCOLUMNW;

struct LVITEMW {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    UINT state = 0;
    UINT stateMask = 0;
    LPWSTR pszText = nullptr;  // GetItem copies into it (cchTextMax)
    int cchTextMax = 0;
    int iImage = 0;
    LPARAM lParam = 0;
    int iIndent = 0;
};
using LVITEM = LVITEMW;

struct LVHITTESTINFO {
    POINT pt;
    UINT flags = 0;
    int iItem = -1;
    int iSubItem = 0;
    int iGroup = 0;
};

struct LVFINDINFOW {
    UINT flags = 0;
    LPCWSTR psz = nullptr;
    LPARAM lParam = 0;
    POINT pt;
    UINT vkDirection = 0;
};
using LVFINDINFO = LVFINDINFOW;

// LVN_ITEMCHANGED and the others about one item.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
};
using LPNMLISTVIEW = NMLISTVIEW*;

// NM_CLICK, NM_DBLCLK, NM_RCLICK and LVN_ITEMACTIVATE of a list.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem = -1;
    int iSubItem = 0;
    UINT uNewState = 0;
    UINT uOldState = 0;
    UINT uChanged = 0;
    POINT ptAction;
    LPARAM lParam = 0;
    UINT uKeyFlags = 0;
};
using LPNMITEMACTIVATE = NMITEMACTIVATE*;

struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey = 0;
    UINT flags = 0;
};
using LPNMLVKEYDOWN = NMLVKEYDOWN*;

// Key flags of NMITEMACTIVATE.
inline constexpr UINT LVKF_ALT = 0x0001;
inline constexpr UINT LVKF_CONTROL = 0x0002;
inline constexpr UINT LVKF_SHIFT = 0x0004;

// The header of a list's columns.
class CHeaderCtrl : public CWnd {
    DECLARE_DYNAMIC(CHeaderCtrl)
public:
    int GetItemCount() const;
};

class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    CListCtrl();
    ~CListCtrl() override;

    // Creates the control as a child of the parent window.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Columns.
    int InsertColumn(int column, const LVCOLUMNW* info);
    int InsertColumn(int column, const char16_t* heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    BOOL DeleteColumn(int column);
    BOOL GetColumn(int column, LVCOLUMNW* info) const;
    BOOL SetColumn(int column, const LVCOLUMNW* info);
    int GetColumnWidth(int column) const;
    BOOL SetColumnWidth(int column, int width);
    CHeaderCtrl* GetHeaderCtrl() const;

    // Items. Indexes beyond the end append; the index of the new item, or -1.
    int InsertItem(const LVITEMW* item);
    int InsertItem(int item, const char16_t* text);
    int InsertItem(int item, const char16_t* text, int image);
    int InsertItem(UINT mask, int item, const char16_t* text, UINT state, UINT stateMask, int image, LPARAM param);
    BOOL SetItem(const LVITEMW* item);
    BOOL SetItem(int item, int subItem, UINT mask, const char16_t* text, int image, UINT state, UINT stateMask,
                 LPARAM param);
    BOOL GetItem(LVITEMW* item) const;
    BOOL SetItemText(int item, int subItem, const char16_t* text);
    std::u16string GetItemText(int item, int subItem) const;
    int GetItemText(int item, int subItem, LPWSTR buffer, int size) const;
    int GetItemCount() const;
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    BOOL SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    // The item of the data or text (from the item after `start`; -1 from
    // the first), or -1.
    int FindItem(const LVFINDINFOW* find, int start = -1) const;

    // States: LVIS_SELECTED and LVIS_FOCUSED (item -1: every item).
    BOOL SetItemState(int item, UINT state, UINT mask);
    BOOL SetItemState(int item, const LVITEMW* info);
    UINT GetItemState(int item, UINT mask) const;
    UINT GetSelectedCount() const;
    // The next item after `start` (-1: from the first) with the flags'
    // states, LVNI_ABOVE/LVNI_BELOW for the neighbours; -1 when none.
    int GetNextItem(int start, UINT flags) const;
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& position) const;
    int GetSelectionMark() const;
    int SetSelectionMark(int item);

    CImageList* SetImageList(CImageList* list, int kind);
    CImageList* GetImageList(int kind) const;
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const;

    // Geometry, in client coordinates (below the header).
    BOOL EnsureVisible(int item, BOOL partialOk);
    BOOL GetItemRect(int item, LPRECT rect, UINT code) const;
    BOOL GetSubItemRect(int item, int subItem, int code, CRect& rect) const;
    int HitTest(LVHITTESTINFO* info) const;
    int HitTest(CPoint point, UINT* flags = nullptr) const;
    int SubItemHitTest(LVHITTESTINFO* info) const;
    int GetTopIndex() const;
    int GetCountPerPage() const;
    BOOL RedrawItems(int first, int last);
    BOOL Update(int item);

    // Reflected notifications (WM_NOTIFY of this control, before its
    // parent sees them); TRUE keeps them from the parent.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    // A child window made on the list (CEdit::Create) goes into the list's
    // viewport, below the header: it is placed in the list's client
    // coordinates, where GetSubItemRect gives the cells, and its
    // notifications come to the list's object.
    void PlaceChildWidget(QWidget* child) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    mutable DWORD m_syncedStyle = 0xFFFFFFFF;
    mutable std::unique_ptr<CHeaderCtrl> m_header;
    friend struct ListCtrlAccess;
};

class CListView : public CView {
    DECLARE_DYNAMIC(CListView)
public:
    CListCtrl& GetListCtrl() const;
    void OnDraw(CDC*) override {}
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void PlaceChildWidget(QWidget* child) override;

protected:
    CListView();
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    QWidget* CreateViewWidget(QWidget* parent) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    mutable CListCtrl m_list;
    mutable DWORD m_pushedStyle = 0xFFFFFFFF;
    friend struct ListCtrlAccess;
};
