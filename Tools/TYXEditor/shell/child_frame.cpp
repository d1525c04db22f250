/*
 * Hosts one document's editing frame: a static splitter holds the object tree on the left and the
 * editor view on the right, and the frame routes the object commands to the tree's selected view
 * holder. The add, import and delete commands turn their id into a kind through KindOfCommand,
 * then ask the selected entry (or, for delete, its parent) to act. Each update handler asks the
 * same holder that the command would use. Commands from menus or accelerators first let the
 * property page commit its typed text.
 */
#include "Tools/TYXEditor/shell/child_frame.h"

#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/editor_view.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/main_frame.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "Tools/TYXEditor/shell/view_holder.h"

IMPLEMENT_DYNCREATE(CChildFrame, CMDIChildWnd)

BEGIN_MESSAGE_MAP(CChildFrame, CMDIChildWnd)
    ON_COMMAND(ID_TREE_EXPAND, &CChildFrame::OnExpandTree)
    ON_COMMAND(ID_ADD_NEW, &CChildFrame::OnAddNew)
    ON_COMMAND(ID_DELETE_OBJ, &CChildFrame::OnDelete)
    ON_UPDATE_COMMAND_UI(ID_DELETE_OBJ, &CChildFrame::OnUpdateDelete)
    ON_COMMAND_RANGE(ID_ADD_PHOTOMETRICOBJ, ID_ADD_DATAITEM, &CChildFrame::OnNewChild)
    ON_COMMAND_RANGE(ID_ADD_FILTERCONTROLLER, ID_ADD_FILTERCONTROLLER, &CChildFrame::OnNewChild)
    ON_UPDATE_COMMAND_UI_RANGE(ID_ADD_PHOTOMETRICOBJ, ID_ADD_DATAITEM, &CChildFrame::OnUpdateNewChild)
    ON_UPDATE_COMMAND_UI(ID_ADD_FILTERCONTROLLER, &CChildFrame::OnUpdateNewChild)
    ON_COMMAND_RANGE(ID_ADD_EULUMDAT_DATAITEM, ID_ADD_EULUMDAT_EMERGENCYLEO, &CChildFrame::OnImportEulumdat)
    ON_COMMAND_RANGE(ID_ADD_EULUMDAT_PHOTOMETRICOBJ, ID_ADD_EULUMDAT_PHOTOMETRICOBJ, &CChildFrame::OnImportEulumdat)
    ON_UPDATE_COMMAND_UI_RANGE(ID_ADD_EULUMDAT_DATAITEM, ID_ADD_EULUMDAT_EMERGENCYLEO, &CChildFrame::OnUpdateNewChild)
    ON_UPDATE_COMMAND_UI(ID_ADD_EULUMDAT_PHOTOMETRICOBJ, &CChildFrame::OnUpdateNewChild)
END_MESSAGE_MAP()

namespace {

// The kind each add command makes.
int KindOfCommand(UINT id)
{
    // Ids in the message map's ranges that are not listed here answer 0, which OnNewChild and
    // OnImportEulumdat treat as nothing to do.
    switch (id) {
    case ID_ADD_DATAITEM:
    case ID_ADD_EULUMDAT_DATAITEM:
        return kKindDataItem;
    case ID_ADD_LEO:
    case ID_ADD_EULUMDAT_LEO:
        return kKindLightEmittingObj;
    case ID_ADD_EMERGENCYLEO:
    case ID_ADD_EULUMDAT_EMERGENCYLEO:
        return kKindEmergencyLightEmittingObj;
    case ID_ADD_LAMPDATA:
        return kKindLampData;
    case ID_ADD_PHOTOMETRICOBJ:
    case ID_ADD_EULUMDAT_PHOTOMETRICOBJ:
        return kKindPhotometricObj;
    case ID_ADD_FILTERCONTROLLER:
        return kKindFilterController;
    default:
        return 0;
    }
}

}  // namespace

CChildFrame::CChildFrame() = default;

CChildFrame::~CChildFrame() = default;

BOOL CChildFrame::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // lParam 0 marks a menu or accelerator command rather than a control's notification. When the
    // page refuses to commit, the command is dropped but reported as handled, so no other target
    // runs it.
    if (lParam == 0 && !CTYXPropertyPage::CommitBeforeCommand(LOWORD(static_cast<DWORD>(wParam)))) return TRUE;
    return CMDIChildWnd::OnCommand(wParam, lParam);
}

BOOL CChildFrame::PreCreateWindow(CREATESTRUCT& cs)
{
    // Editing frames open maximised inside the main frame.
    cs.style = WS_CHILD | WS_VISIBLE | WS_MAXIMIZE | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE;
    return CMDIChildWnd::PreCreateWindow(cs);
}

BOOL CChildFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context)
{
    // One row and two columns: column 0 gets the tree, 220 pixels wide, and column 1 gets the
    // editor view. If either pane fails, the splitter is destroyed and the whole frame creation
    // fails.
    if (!splitter_.CreateStatic(this, 1, 2)) return FALSE;
    if (!splitter_.CreateView(0, 0, RUNTIME_CLASS(CLeftView), CSize(220, 300), context) ||
        !splitter_.CreateView(0, 1, RUNTIME_CLASS(CTYXEditorView), CSize(600, 300), context)) {
        splitter_.DestroyWindow();
        return FALSE;
    }
    // This runs only after both panes exist, since GetEditorView reads pane (0, 1).
    if (CLeftView* tree = GetLeftView()) tree->SetEditorView(GetEditorView());
    return TRUE;
}

CLeftView* CChildFrame::GetLeftView() const { return DYNAMIC_DOWNCAST(CLeftView, splitter_.GetPane(0, 0)); }

CTYXEditorView* CChildFrame::GetEditorView() const
{
    return DYNAMIC_DOWNCAST(CTYXEditorView, splitter_.GetPane(0, 1));
}

CTYXViewHolder* CChildFrame::Selected() const
{
    CLeftView* tree = GetLeftView();
    return tree ? tree->GetSelectedViewHolder() : nullptr;
}

void CChildFrame::OnExpandTree()
{
    // Expands from the topmost visible item of the tree, not from the selection.
    if (CLeftView* tree = GetLeftView()) tree->ExpandSubtree(tree->GetTreeCtrl().GetFirstVisibleItem());
}

void CChildFrame::OnAddNew()
{
    // Only a CMainFrame parent can show the menu; under any other frame the command does nothing.
    if (auto* main = DYNAMIC_DOWNCAST(CMainFrame, GetMDIFrame())) main->ShowAddNewMenu();
}

void CChildFrame::OnDelete()
{
    CTYXViewHolder* entry = Selected();
    CTYXViewHolder* parent = entry ? entry->GetParentViewHolder() : nullptr;
    // An entry without a parent, such as the tree's root, is never deleted; whether a child may
    // go, and its removal, are left to the parent.
    if (parent && parent->CanDeleteChild(entry->GetHolder())) parent->RemoveChildByCommand(entry->GetHolder());
}

void CChildFrame::OnUpdateDelete(CCmdUI* cmdUI)
{
    CTYXViewHolder* entry = Selected();
    CTYXViewHolder* parent = entry ? entry->GetParentViewHolder() : nullptr;
    // The same test as OnDelete, so the item is enabled only when OnDelete would act.
    cmdUI->Enable(parent && parent->CanDeleteChild(entry->GetHolder()));
}

void CChildFrame::OnNewChild(UINT id)
{
    const int kind = KindOfCommand(id);
    // kind is a local that lives until the call returns, so the holder can read it only during the
    // call.
    if (CTYXViewHolder* entry = Selected(); entry && kind) entry->NewChildCommand(&kind);
}

void CChildFrame::OnUpdateNewChild(CCmdUI* cmdUI)
{
    // The FilterController makes nothing: its command stays disabled.
    CTYXViewHolder* entry = Selected();
    // With no selected entry every add command is disabled; otherwise the entry sets the state
    // itself.
    if (!entry || cmdUI->m_nID == ID_ADD_FILTERCONTROLLER) {
        cmdUI->Enable(FALSE);
        return;
    }
    entry->OnUpdateNewCommands(cmdUI);
}

void CChildFrame::OnImportEulumdat(UINT id)
{
    const int kind = KindOfCommand(id);
    if (CTYXViewHolder* entry = Selected(); entry && kind) entry->ImportFromEulumdat(&kind);
}
