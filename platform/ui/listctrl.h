// The list control, and the view that stands on one.
#pragma once

#include <string>

#include "platform/ui/view.h"
#include "platform/ui/wnd.h"

// Column formats of a list control. The first column is always
// left-aligned, as Windows draws it.
inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;
inline constexpr int LVCFMT_JUSTIFYMASK = 0x0003;

// The list control of a list view, in report style.
class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    int InsertColumn(int column, const char16_t* heading, int format = 0, int width = -1);
    int InsertItem(int item, const char16_t* text);
    BOOL SetItemText(int item, int subItem, const char16_t* text);
    std::u16string GetItemText(int item, int subItem) const;
    int GetItemCount() const;
    BOOL DeleteItem(int item);
    BOOL DeleteAllItems();
    BOOL SetItemData(int item, DWORD_PTR data);
    DWORD_PTR GetItemData(int item) const;
    int GetSelectionMark() const;
};

class CListView : public CView {
    DECLARE_DYNAMIC(CListView)
public:
    CListCtrl& GetListCtrl() const;
    void OnDraw(CDC*) override {}

protected:
    CListView();
    QWidget* CreateViewWidget(QWidget* parent) override;

private:
    mutable CListCtrl m_list;
};
