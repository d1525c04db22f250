// Views: the windows that show a document inside a frame. CView draws
// itself, CFormView stands on a dialog template, CTreeView and CListView
// stand on a tree and a list control.
#pragma once

#include <string>

#include "platform/ui/dc.h"
#include "platform/ui/document.h"
#include "platform/ui/wnd.h"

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

