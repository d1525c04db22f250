/*
 * Builds the editor's MDI main window. OnCreate creates a flat, dockable toolbar whose ID_ADD_NEW
 * button gets a drop-down arrow, together with a status bar of four panes. A drop-down click on
 * the toolbar opens the "Add new" popup of the tree frame's menu at the cursor. A command that
 * does not come from a child control first commits the text pending in a property page, and it is
 * swallowed when that commit fails.
 */
#include "Tools/TYXEditor/shell/main_frame.h"

#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/menu.h"

IMPLEMENT_DYNCREATE(CMainFrame, CMDIFrameWnd)

namespace {
// In the tree frame's menu: "&Edit", and in it "&Add new".
constexpr int kEditPopup = 1;
// Positions are counted from 0 in IDR_TYXTREETYPE, so adding items before them shifts these
// numbers.
constexpr int kAddNewPopup = 7;
}  // namespace

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    if (!CMDIFrameWnd::PreCreateWindow(cs)) return FALSE;
    // The style replaces whatever the base class set rather than adding to it.
    cs.style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE;
    return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs)
{
    if (CMDIFrameWnd::OnCreate(cs) == -1) return -1;
    if (!toolBar_.CreateEx(this, TBSTYLE_FLAT,
                           WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_TOOLTIPS | CBRS_FLYBY |
                               CBRS_SIZE_DYNAMIC) ||
        !toolBar_.LoadToolBar(IDR_MAINFRAME))
        return -1;
    CToolBarCtrl& control = toolBar_.GetToolBarCtrl();
    // Without this extended style, a BTNS_DROPDOWN button shows no separate arrow.
    control.SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
    TBBUTTONINFOW info;
    // Only the style is fetched and written back, so the button's other settings stay as they are.
    info.dwMask = TBIF_STYLE;
    control.GetButtonInfo(ID_ADD_NEW, &info);
    info.fsStyle |= BTNS_DROPDOWN;
    control.SetButtonInfo(ID_ADD_NEW, &info);
    static const UINT indicators[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};
    if (!statusBar_.Create(this) || !statusBar_.SetIndicators(indicators, 4)) return -1;
    toolBar_.EnableDocking(CBRS_ALIGN_ANY);
    EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&toolBar_);
    return 0;
}

BOOL CMainFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Every drop-down notification opens this menu; returning 0 gives the default drop-down
    // behaviour.
    if (header && header->code == TBN_DROPDOWN) {
        ShowAddNewMenu();
        if (result) *result = 0;
        return TRUE;
    }
    return CMDIFrameWnd::OnNotify(wParam, lParam, result);
}

BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Cut, Copy and Paste skip the commit because they act on the field's text; when the commit
    // fails, TRUE consumes the command so the base class never runs it.
    if (lParam == 0 && !CTYXPropertyPage::CommitBeforeCommand(LOWORD(static_cast<DWORD>(wParam)))) return TRUE;
    return CMDIFrameWnd::OnCommand(wParam, lParam);
}

void CMainFrame::ShowAddNewMenu()
{
    CMenu menu;
    if (!menu.LoadMenu(IDR_TYXTREETYPE)) return;
    CMenu* edit = menu.GetSubMenu(kEditPopup);
    CMenu* addNew = edit ? edit->GetSubMenu(kAddNewPopup) : nullptr;
    if (!addNew) return;
    POINT at{};
    GetCursorPos(&at);
    // The chosen command goes to this frame, which passes it on to the active child frame.
    addNew->TrackPopupMenu(TPM_RIGHTBUTTON, at.x, at.y, this);
    menu.DestroyMenu();
}
