// Frames: the main window with its menu, accelerators, toolbar and status
// bar; MDI main and child frames; the static splitter of a child frame.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/view.h"
#include "platform/ui/wnd.h"

class CControlBar;
class CMDIChildWnd;
class QMdiArea;
class QMenu;


class CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Creates the frame from its resources: the title from string
    // `resourceId` (its first field), the menu, accelerators and icon of
    // the same number.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* parent = nullptr, CCreateContext* context = nullptr);

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    virtual int OnCreate(LPCREATESTRUCT cs);
    virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
    // A view of the context's class in the client area (or in `parent`).
    CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);

    virtual CView* GetActiveView() const;
    virtual void SetActiveView(CView* view, BOOL notify = TRUE);
    virtual CDocument* GetActiveDocument();
    virtual CFrameWnd* GetActiveFrame();
    virtual void ActivateFrame(int cmdShow = -1);
    void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
    virtual void OnUpdateFrameTitle(BOOL addToTitle);
    void SetTitle(const char16_t* title) { m_strTitle = title ? title : u""; }
    const std::u16string& GetTitle() const { return m_strTitle; }

    // The status bar's message pane; an id loads the string (its first field).
    void SetMessageText(const char16_t* text);
    void SetMessageText(UINT id);

    // Docking of the bars.
    void EnableDocking(DWORD dockStyle);
    void DockControlBar(CControlBar* bar, UINT dockBarId = 0, LPCRECT rect = nullptr);
    void ShowControlBar(CControlBar* bar, BOOL show, BOOL delay);
    CControlBar* GetControlBar(UINT id) const;
    void AddControlBar(CControlBar* bar);
    void RemoveControlBar(CControlBar* bar);

    // The menu resource shown while this frame is active, and the one
    // shown now (main frames).
    UINT GetMenuResourceId() const { return m_nIDMenu; }
    UINT GetShownMenuId() const { return m_nShownMenu; }
    // Sets the states of a menu's command items from this frame's routing.
    void UpdateMenuStates(QMenu* menu);

    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    BOOL DestroyWindow() override;
    void OnIdleUpdateCmdUI() override;
    QWidget* GetClientWidget() const override;
    void PlaceChildWidget(QWidget* child) override;

    // Windows this frame created (views, splitter panes); destroyed with it.
    void AdoptView(std::unique_ptr<CView> view);
    const std::vector<CView*>& FrameViews() const { return m_views; }
    void ForgetView(CView* view);

    BOOL m_bAutoMenuEnable = TRUE;
    UINT m_nIDResource = 0;
    UINT m_nWindow = 0;  // the ":n" of the title when a document has several frames

protected:
    void OnClose() override;
    void OnDropFiles(HDROP drop) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The frame's widget: a main window.
    virtual QWidget* CreateFrameWidget(const CREATESTRUCT& cs);
    virtual bool IsTopLevelFrame() const { return true; }
    void BuildMenu(UINT menuId);
    // Lists that a popup shows besides its own items (the MDI frame's
    // window list); refreshed whenever the popup's states are.
    virtual void UpdateMenuLists(QMenu*) {}
    // The frame window's keys (an MDI child's table is built on the main
    // frame while the child is active). They reach their commands whatever
    // control of the window has the focus: an edit's own Ctrl+Z, Ctrl+C...
    // give way to them; other keys stay the control's.
    void BuildAccelerators(UINT accelId);
    void UpdateFrameTitleForDocument(const std::u16string& docName);
    void OnUpdateControlBarMenu(CCmdUI* cmdUI);
    BOOL OnBarCheck(UINT id);
    void OnUpdateKeyIndicator(CCmdUI* cmdUI);
    void OnPaneCommand(UINT id);
    void OnUpdatePaneCommand(CCmdUI* cmdUI);

    std::u16string m_strTitle;
    UINT m_nIDMenu = 0;
    UINT m_nShownMenu = 0;
    CView* m_pViewActive = nullptr;
    std::vector<CView*> m_views;
    std::vector<CControlBar*> m_bars;
    DWORD m_dwDockStyle = 0;

    struct FrameState;
    std::unique_ptr<FrameState> fs_;
    friend struct FrameAccess;

    DECLARE_MESSAGE_MAP()
};

class CMDIFrameWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CMDIFrameWnd)
public:
    CMDIFrameWnd();
    ~CMDIFrameWnd() override;

    CMDIChildWnd* MDIGetActive(BOOL* maximized = nullptr) const;
    void MDIActivate(CWnd* child);
    void MDICascade();
    void MDITile(int how = 0);
    void MDIIconArrange();
    void MDINext();
    void MDIPrev();
    const std::vector<CMDIChildWnd*>& Children() const { return m_children; }

    CFrameWnd* GetActiveFrame() override;
    CDocument* GetActiveDocument() override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    void OnIdleUpdateCmdUI() override;
    void OnUpdateFrameTitle(BOOL addToTitle) override;
    QWidget* GetClientWidget() const override;
    QMdiArea* GetMdiArea() const;

    // The framework's side: children join and leave, activation changes.
    void AddChild(CMDIChildWnd* child);
    void RemoveChild(CMDIChildWnd* child);
    void OnChildActivated(CMDIChildWnd* child);

protected:
    QWidget* CreateFrameWidget(const CREATESTRUCT& cs) override;
    // The Window popup ends in the list of the open children: their titles,
    // numbered, a check on the active one; choosing one activates it.
    void UpdateMenuLists(QMenu* menu) override;
    void OnWindowListCmd(UINT id);
    void OnUpdateWindowListCmd(CCmdUI* cmdUI);
    void OnWindowNew();
    void OnMDIWindowCmd(UINT id);
    void OnUpdateMDIWindowCmd(CCmdUI* cmdUI);

    std::vector<CMDIChildWnd*> m_children;
    CMDIChildWnd* m_pActiveChild = nullptr;

    DECLARE_MESSAGE_MAP()
};

class CMDIChildWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CMDIChildWnd)
public:
    CMDIChildWnd();
    ~CMDIChildWnd() override;

    BOOL LoadFrame(UINT resourceId, DWORD style = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
    CMDIFrameWnd* GetMDIFrame() const { return m_pMDIFrame; }
    void MDIActivate();
    void MDIDestroy() { DestroyWindow(); }
    void ActivateFrame(int cmdShow = -1) override;
    void OnUpdateFrameTitle(BOOL addToTitle) override;
    BOOL DestroyWindow() override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

protected:
    QWidget* CreateFrameWidget(const CREATESTRUCT& cs) override;
    bool IsTopLevelFrame() const override { return false; }
    CMDIFrameWnd* m_pMDIFrame = nullptr;
};

// A static splitter: rows x columns panes over a QSplitter (one row or one
// column).
class CSplitterWnd : public CWnd {
    DECLARE_DYNAMIC(CSplitterWnd)
public:
    CSplitterWnd();
    ~CSplitterWnd() override;

    BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE,
                      UINT id = AFX_IDW_PANE_FIRST);
    BOOL CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initialSize, CCreateContext* context);
    CWnd* GetPane(int row, int col) const;
    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    // Index of the pane that holds `wnd`, or -1.
    int PaneIndex(const CWnd* wnd) const;
    CWnd* GetPaneByIndex(int index) const;
    void PlaceChildWidget(QWidget* child) override;
    // Split (the View menu): the arrow keys move the first bar, 16 pixels
    // a press or 1 with Ctrl; Enter or a click keeps the place, Escape
    // puts the bar back. FALSE when there is no bar.
    BOOL DoKeyboardSplit();
    BOOL IsTracking() const;

private:
    int m_nRows = 0;
    int m_nCols = 0;
    std::vector<CWnd*> m_panes;
    std::vector<int> m_sizes;
    int m_pendingPane = -1;
};
