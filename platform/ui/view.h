// Views: the windows that show a document inside a frame. CView draws
// itself, CFormView stands on a dialog template, CTreeView and CListView
// stand on a tree and a list control.
#pragma once

#include <string>

#include "platform/ui/document.h"
#include "platform/ui/wnd.h"

class CDC;
class CFrameWnd;
class CSplitterWnd;
class QPainter;

// What a frame hands to the views it creates.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

// A device context over a painter (the drawing calls come later).
class CDC {
public:
    explicit CDC(QPainter* painter = nullptr) : m_painter(painter) {}
    QPainter* GetPainter() const { return m_painter; }

private:
    QPainter* m_painter;
};

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    ~CView() override;

    CDocument* GetDocument() const { return m_pDocument; }

    // Creates the view's window in the parent (a frame's client area or a
    // splitter pane) and adds the view to the context's document.
    virtual BOOL Create(const char16_t* className, const char16_t* windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id, CCreateContext* context = nullptr);

    virtual void OnInitialUpdate();
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
    virtual void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView);
    virtual void OnDraw(CDC* dc) = 0;
    virtual void OnActivateFrame(UINT, CFrameWnd*) {}

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    BOOL DestroyWindow() override;

    CDocument* m_pDocument = nullptr;

protected:
    CView();
    // The widget of the view's window; the plain view paints through OnDraw.
    virtual QWidget* CreateViewWidget(QWidget* parent);
    CSplitterWnd* GetParentSplitter() const;
    // Split: enabled in a splitter pane; moves the bar with the keyboard.
    void OnUpdateSplitCmd(CCmdUI* cmdUI);
    BOOL OnSplitCmd(UINT id);

    friend class CDocument;
    DECLARE_MESSAGE_MAP()
};

// A view on a dialog template. The controls come with the dialog templates;
// until then the view is an empty form that keeps its template number.
class CFormView : public CView {
    DECLARE_DYNAMIC(CFormView)
public:
    UINT GetTemplateId() const { return m_nIDTemplate; }
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override;

protected:
    explicit CFormView(UINT templateId);
    QWidget* CreateViewWidget(QWidget* parent) override;
    UINT m_nIDTemplate = 0;
};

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
