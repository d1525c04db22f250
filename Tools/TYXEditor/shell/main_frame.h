// The editor's main window: the MDI frame with its toolbar (whose "add new"
// button drops down the menu of new objects), status bar and docking.
#pragma once

#include "platform/ui/frame.h"
#include "platform/ui/toolbar.h"

class CMainFrame : public CMDIFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    CMainFrame();
    ~CMainFrame() override;

    // The popup "Add new" of the tree menu at the cursor; the command chosen
    // goes to the active editing frame.
    virtual void ShowAddNewMenu();

    CToolBar& GetToolBar() { return toolBar_; }
    CStatusBar& GetStatusBar() { return statusBar_; }

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    int OnCreate(LPCREATESTRUCT cs) override;

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // A menu, toolbar or accelerator command runs after the text typed into
    // a page is committed, and not where the user goes back to correct it.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CStatusBar statusBar_;
    CToolBar toolBar_;
};
