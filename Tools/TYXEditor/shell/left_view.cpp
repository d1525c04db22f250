/*
 * Runs the object tree of an editing frame. OnInitialUpdate loads the image list and builds the
 * root entry from the document's holder product, and the entries then register themselves through
 * EntryAdded and EntryGoing, so FindEntry maps a holder to its entry by lookup. Every change of
 * selection reaches the editor view through ShowHolder: the user's through OnSelChangedTree, the
 * program's through SelectEntry, and removals through ViewHolderGoing. The edit and export
 * commands, from the menu or the context menu, act on the selected entry. After undo or redo, a
 * kHintShowLastChange update selects the changed entry; Teardown runs from both OnDestroy and the
 * destructor.
 */
#include "Tools/TYXEditor/shell/left_view.h"

#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/editor_doc.h"
#include "Tools/TYXEditor/shell/editor_view.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "Tools/TYXEditor/shell/view_holders.h"
#include "platform/ui/frame.h"
#include "platform/ui/menu.h"
#include "platform/ui/prompt.h"
#include "platform/ui/vkeys.h"

IMPLEMENT_DYNCREATE(CLeftView, CTreeView)

BEGIN_MESSAGE_MAP(CLeftView, CTreeView)
    ON_COMMAND(ID_EDIT_COPY, &CLeftView::OnEditCopy)
    ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, &CLeftView::OnUpdateEditCopy)
    ON_COMMAND(ID_EDIT_CUT, &CLeftView::OnEditCut)
    ON_UPDATE_COMMAND_UI(ID_EDIT_CUT, &CLeftView::OnUpdateEditCut)
    ON_COMMAND(ID_EDIT_PASTE, &CLeftView::OnEditPaste)
    ON_UPDATE_COMMAND_UI(ID_EDIT_PASTE, &CLeftView::OnUpdateEditPaste)
    ON_COMMAND(ID_EXPORT_EULUMDAT, &CLeftView::OnExportEulumdat)
    ON_UPDATE_COMMAND_UI(ID_EXPORT_EULUMDAT, &CLeftView::OnUpdateExportEulumdat)
END_MESSAGE_MAP()

namespace {
// The image list: 16 pixels wide, magenta is transparent.
constexpr COLORREF kImageMask = RGB(255, 0, 255);
// "&Edit" in the tree frame's menu; the context menu leaves out its first
// three items (Undo, Redo and the separator).
constexpr int kEditPopup = 1;
constexpr int kEditItemsLeftOut = 3;
}  // namespace

CLeftView::CLeftView() = default;

CLeftView::~CLeftView() { Teardown(); }

// Runs twice, from OnDestroy and again from the destructor; the second run skips the view part
// because editorView_ was cleared.
void CLeftView::Teardown()
{
    // Pages may point at the entries: they go first, then the entries, then
    // the images.
    if (editorView_) {
        editorView_->ReleasePages();
        // Unhooks the view from this tree so it no longer refers to a tree being destroyed.
        editorView_->SetTreeView(nullptr);
        editorView_ = nullptr;
    }
    root_.reset();
    entries_.clear();
    images_.DeleteImageList();
}

void CLeftView::OnDestroy()
{
    Teardown();
    CTreeView::OnDestroy();
}

void CLeftView::SetEditorView(CTYXEditorView* view)
{
    editorView_ = view;
    if (view) view->SetTreeView(this);
}

// Null when there is no document or it is not a CTYXEditorDoc.
CTYXEditorDoc* CLeftView::GetEditorDocument() const { return DYNAMIC_DOWNCAST(CTYXEditorDoc, GetDocument()); }

HRESULT CLeftView::ExecuteCommand(std::unique_ptr<CCommand> command)
{
    CTYXEditorDoc* doc = GetEditorDocument();
    if (!doc) return E_UNEXPECTED;
    return doc->ExecuteCommand(std::move(command));
}

BOOL CLeftView::PreCreateWindow(CREATESTRUCT& cs)
{
    cs.style |= TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
    return CTreeView::PreCreateWindow(cs);
}

void CLeftView::OnInitialUpdate()
{
    CTreeView::OnInitialUpdate();
    // A root already built means a repeated initial update changes nothing, so the images and
    // entries are built only once.
    if (root_) return;
    CTreeCtrl& tree = GetTreeCtrl();
    // If the bitmap fails to load, the tree simply has no images; the entries are still built.
    if (images_.Create(IDB_TREE_IMAGES, 16, 0, kImageMask)) {
        images_.SetBkColor(GetSysColor(COLOR_WINDOW));
        tree.SetImageList(&images_, TVSIL_NORMAL);
    }
    CTYXEditorDoc* doc = GetEditorDocument();
    if (!doc || !doc->GetHolderProduct()) return;
    auto root = std::make_unique<CTYXViewHolderProduct>();
    // The root is kept only on exactly S_OK; otherwise it is destroyed here and root_ stays null,
    // which makes OnUpdate fall back to the base class.
    if (root->Init(doc->GetHolderProduct(), this, nullptr) == S_OK) root_ = std::move(root);
}

CTYXViewHolder* CLeftView::GetSelectedViewHolder() const
{
    CTreeCtrl& tree = GetTreeCtrl();
    HTREEITEM item = tree.GetSelectedItem();
    // Each tree item's data is read as the pointer of its CTYXViewHolder.
    return item ? reinterpret_cast<CTYXViewHolder*>(tree.GetItemData(item)) : nullptr;
}

int CLeftView::OnSelChanged()
{
    // Without an editor view, nothing is shown and 0 is returned.
    if (!editorView_) return 0;
    return editorView_->ShowHolder(GetSelectedViewHolder());
}

void CLeftView::OnSelChangedTree() { OnSelChanged(); }

BOOL CLeftView::IsInActiveFrame() const
{
    auto* main = DYNAMIC_DOWNCAST(CMDIFrameWnd, AfxGetMainWnd());
    CFrameWnd* frame = GetParentFrame();
    // FALSE when the main window is not an MDI frame or when another child frame is active.
    return main && frame && main->MDIGetActive() == frame ? TRUE : FALSE;
}

void CLeftView::SelectEntry(CTYXViewHolder* entry)
{
    // An entry whose item is not yet in the tree is ignored.
    if (!entry || !entry->GetTreeItem()) return;
    GetTreeCtrl().SelectItem(entry->GetTreeItem());
    // The control tells of the user's selections only.
    if (editorView_ && editorView_->GetCurrentViewHolder() != entry) OnSelChanged();
}

void CLeftView::ViewHolderGoing(CTYXViewHolder* entry)
{
    if (!entry || !editorView_) return;
    CTYXViewHolder* shown = editorView_->GetCurrentViewHolder();
    if (!shown || !shown->IsWithin(entry)) return;
    CTYXViewHolder* next = GetSelectedViewHolder();
    // The selection is kept only when it lies outside the subtree that is going; otherwise the
    // parent of the going entry takes its place. With no parent, or a parent without a tree item,
    // the pages are released so none stays bound to a deleted entry.
    if (!next || next->IsWithin(entry)) next = entry->GetParentViewHolder();
    if (next && next->GetTreeItem()) {
        GetTreeCtrl().SelectItem(next->GetTreeItem());
        editorView_->ShowHolder(next);
    } else {
        editorView_->ReleasePages();
    }
}

// A large product has thousands of entries: the tree lays out its rows once
// for all of them.
void CLeftView::ExpandSubtree(HTREEITEM item)
{
    if (item) GetTreeCtrl().ExpandBranch(item);
}

CTYXViewHolder* CLeftView::FindEntry(const CTYXHolder* holder) const
{
    // A null holder is never indexed, so it finds nothing.
    if (!holder) return nullptr;
    const auto it = entries_.find(holder);
    return it == entries_.end() ? nullptr : it->second;
}

void CLeftView::EntryAdded(CTYXViewHolder* entry)
{
    // A second entry for the same holder replaces the first in the index; entries without a holder
    // are not indexed.
    if (entry && entry->GetHolder()) entries_[entry->GetHolder()] = entry;
}

void CLeftView::EntryGoing(CTYXViewHolder* entry)
{
    if (!entry || !entry->GetHolder()) return;
    // Only the entry's own place: another entry may stand over the holder now.
    const auto it = entries_.find(entry->GetHolder());
    if (it != entries_.end() && it->second == entry) entries_.erase(it);
}

BOOL CLeftView::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Answering nonzero to TVN_SELCHANGING cancels the change of selection.
    if (message == WM_NOTIFY && header && header->code == TVN_SELCHANGING) {
        // The user's selection took the focus from a page's edit first, and
        // leaving it committed its text. A text still pending now is one the
        // user went back to correct when told: the selection stays.
        if (CTYXPropertyPage::PendingPage()) {
            if (result) *result = 1;
            return TRUE;
        }
    }
    if (message == WM_NOTIFY && header && header->code == TVN_KEYDOWN) {
        // Delete removes the selected object only while the tree has the
        // focus, never while the user types in a page.
        if (reinterpret_cast<NMTVKEYDOWN*>(lParam)->wVKey == VK_DELETE) {
            if (CFrameWnd* frame = GetParentFrame())
                frame->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_DELETE_OBJ), 0), 0);
            // Nonzero keeps the key out of the control's incremental search.
            if (result) *result = 1;
            return TRUE;
        }
    }
    return CTreeView::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CLeftView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CONTEXTMENU) {
        // The coordinates are in screen units; (-1,-1) means the menu was opened from the
        // keyboard.
        OnContextMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    }
    return CTreeView::WindowProc(message, wParam, lParam);
}

void CLeftView::OnContextMenu(POINT screen)
{
    CTreeCtrl& tree = GetTreeCtrl();
    if (screen.x == -1 && screen.y == -1) {
        // From the keyboard: the menu opens at the selected entry.
        HTREEITEM selected = tree.GetSelectedItem();
        RECT rect{};
        if (!selected || !tree.GetItemRect(selected, &rect, TRUE)) return;
        // The centre of the item's text rectangle; for example, left 20, right 80, top 40 and
        // bottom 56 give (50,48) in client units, which are then turned into screen units.
        screen = POINT{rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
        tree.ClientToScreen(&screen);
    }
    POINT client = screen;
    tree.ScreenToClient(&client);
    UINT flags = 0;
    // The flags tell where on the row the point lies.
    HTREEITEM item = tree.HitTest(CPoint(client.x, client.y), &flags);
    if (!item) return;
    // A right click on another item selects it first, and OnSelChanged runs by hand because the
    // control reports only the user's selections.
    if (tree.GetSelectedItem() != item) {
        tree.SelectItem(item);
        OnSelChanged();
    }
    // The menu opens only on the item itself; a click beside it still moves the selection.
    if ((flags & TVHT_ONITEM) == 0) return;
    CMenu menu;
    if (!menu.LoadMenu(IDR_TYXTREETYPE)) return;
    CMenu* edit = menu.GetSubMenu(kEditPopup);
    if (!edit) return;
    // Deleting position 0 three times removes the first three items: Undo, Redo and the separator.
    for (int i = 0; i < kEditItemsLeftOut; ++i) edit->DeleteMenu(0, MF_BYPOSITION);
    // The chosen command goes to the parent frame, whose routing brings it back to this view's
    // command map.
    edit->TrackPopupMenu(TPM_LEFTBUTTON, screen.x, screen.y, GetParentFrame());
}

void CLeftView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject)
{
    // Any other hint, an inactive frame or a tree without a root is handled by the base class.
    if (hint != kHintShowLastChange || !IsInActiveFrame() || !root_) {
        CTreeView::OnUpdate(sender, hint, hintObject);
        return;
    }
    CTYXEditorDoc* doc = GetEditorDocument();
    CTYXMemberUnit* change = doc ? doc->GetLastChangeHint() : nullptr;
    if (!change) return;
    CTYXViewHolder* entry = FindEntry(doc->GetLastChangedHolder());
    if (!entry) return;
    // A change to a child list only selects the entry, and an entry already selected is left as it
    // is; any other member change selects the entry and asks it to show that member's page.
    if (change->GetMask() & kMemberChildList) {
        if (GetSelectedViewHolder() != entry) SelectEntry(entry);
        return;
    }
    SelectEntry(entry);
    entry->OnHolderNotify(entry->GetHolder(), change, kCodeShowMember);
}

// ---- the tree's commands ----

bool CLeftView::CopySelected()
{
    CTYXViewHolder* entry = GetSelectedViewHolder();
    if (!entry) return false;
    // Anything but S_OK, S_FALSE included, counts as a failure and is told to the user.
    if (entry->CopyToClipboard() != S_OK) {
        AfxMessageBox(kMsgCopyFailed, MB_OK);
        return false;
    }
    return true;
}

void CLeftView::OnEditCopy()
{
    CTYXViewHolder* entry = GetSelectedViewHolder();
    // The root entry has no parent and is not copied; OnUpdateEditCopy disables the command by the
    // same test.
    if (entry && entry->GetParentViewHolder()) CopySelected();
}

void CLeftView::OnUpdateEditCopy(CCmdUI* cmdUI)
{
    CTYXViewHolder* entry = GetSelectedViewHolder();
    cmdUI->Enable(entry && entry->GetParentViewHolder());
}

void CLeftView::OnEditCut()
{
    CTYXViewHolder* entry = GetSelectedViewHolder();
    CTYXViewHolder* parent = entry ? entry->GetParentViewHolder() : nullptr;
    // Cutting needs a parent that allows this child to be deleted, the same test OnUpdateEditCut
    // uses.
    if (!parent || !parent->CanDeleteChild(entry->GetHolder())) return;
    // The object leaves the tree only once it is safe on the clipboard.
    if (!CopySelected()) return;
    parent->RemoveChildByCommand(entry->GetHolder());
}

void CLeftView::OnUpdateEditCut(CCmdUI* cmdUI)
{
    CTYXViewHolder* entry = GetSelectedViewHolder();
    CTYXViewHolder* parent = entry ? entry->GetParentViewHolder() : nullptr;
    cmdUI->Enable(parent && parent->CanDeleteChild(entry->GetHolder()));
}

void CLeftView::OnEditPaste()
{
    if (CTYXViewHolder* entry = GetSelectedViewHolder()) entry->Paste();
}

void CLeftView::OnUpdateEditPaste(CCmdUI* cmdUI)
{
    if (CTYXViewHolder* entry = GetSelectedViewHolder())
        entry->OnUpdatePaste(cmdUI);
    else
        cmdUI->Enable(FALSE);
}

void CLeftView::OnExportEulumdat()
{
    CTYXViewHolder* entry = GetSelectedViewHolder();
    CTYXEditorDoc* doc = GetEditorDocument();
    if (!entry || !doc) return;
    // A local copy of the document's path; the entry receives a pointer to it that is valid only
    // for this call.
    const std::u16string path = doc->GetPathName();
    entry->ExportEulumdat(&path);
}

void CLeftView::OnUpdateExportEulumdat(CCmdUI* cmdUI)
{
    if (CTYXViewHolder* entry = GetSelectedViewHolder())
        entry->OnUpdateExportEulumdat(cmdUI);
    else
        cmdUI->Enable(FALSE);
}
