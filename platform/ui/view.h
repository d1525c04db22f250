// Views: the windows that show a document inside a frame. CView draws
// itself, CFormView stands on a dialog template, CTreeView and CListView
// stand on a tree and a list control.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/document.h"
#include "platform/ui/wnd.h"

class CDataExchange;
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

// A view on a dialog template: the template's controls laid out in its
// dialog units, their notifications reaching the view's message map, and the
// data exchange of dialogs.
class CFormView : public CView {
    DECLARE_DYNAMIC(CFormView)
public:
    ~CFormView() override;
    UINT GetTemplateId() const { return m_nIDTemplate; }
    void OnDraw(CDC*) override {}
    // Fields into the controls, then the view's update.
    void OnInitialUpdate() override;

    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void MapDialogRect(LPRECT rect) const;
    // Only the form's own controls.
    CWnd* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const char16_t* text);
    int GetDlgItemText(int id, std::u16string& text) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;

protected:
    explicit CFormView(UINT templateId);
    QWidget* CreateViewWidget(QWidget* parent) override;
    virtual void DoDataExchange(CDataExchange*) {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    UINT m_nIDTemplate = 0;

private:
    std::vector<std::unique_ptr<CWnd>> m_controls;
    int m_lockout = 0;
};

