/*
 * Each tree entry stands over one holder and keeps its tree item, its image and the pages it shows
 * in step with that holder. Init inserts the item with an image chosen from the holder's
 * validation state and starts observing the holder. OnHolderNotify then routes each notice: a
 * child-list change adds or removes a child entry, other member changes refresh the shown pages,
 * and a level change redraws the image. Units the pages keep, among them the remembered language,
 * live in pageMemory_ keyed by mask. The base kind disables its command updates and leaves child
 * handling to the kinds.
 */
#include "Tools/TYXEditor/shell/view_holder.h"

#include "Tools/TYXEditor/shell/clipboard_transfer.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/editor_view.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"

IMPLEMENT_DYNAMIC(CTYXViewHolder, CObject)

namespace {
// The unit of the remembered language is kept under the languages bit.
constexpr MemberBit kRememberedLanguageMask = 0x10;

// The entry's image: the kind's, with the mark of the holder's state.
int TreeImageOf(int kindId, const CTYXHolder& holder)
{
    // Worked example: kKindLightEmittingObj (152) gives 3. A valid holder shows image 3, one with
    // warnings but no errors shows 3+7=10, and one with errors shows 3+14=17.
    const int kind = kindId - kKindProduct;
    if (holder.IsValid()) return kind;
    return holder.HasErrors() ? kind + 2 * kTreeImagesPerState : kind + kTreeImagesPerState;
}
}  // namespace

CTYXViewHolder::CTYXViewHolder() : observer_(this) {}

CTYXViewHolder::~CTYXViewHolder()
{
    // Only an entry that got a tree item was reported with EntryAdded, so only such an entry
    // reports its going.
    if (treeView_ && treeItem_) treeView_->EntryGoing(this);
    DetachFromHolder();
}

void CTYXViewHolder::DetachFromHolder()
{
    if (attached_ && holder_) holder_->DetachObserver(&observer_);
    attached_ = false;
}

HTREEITEM CTYXViewHolder::InsertAfterFor(const int*) const { return TVI_LAST; }

CTreeCtrl* CTYXViewHolder::Tree() const { return treeView_ ? &treeView_->GetTreeCtrl() : nullptr; }

HTREEITEM CTYXViewHolder::ItemBefore(HTREEITEM item) const
{
    CTreeCtrl* tree = Tree();
    HTREEITEM previous = tree && item ? tree->GetPrevSiblingItem(item) : nullptr;
    return previous ? previous : TVI_FIRST;
}

HRESULT CTYXViewHolder::Init(CTYXHolder* holder, CLeftView* treeView, CTYXViewHolder* parent)
{
    if (!holder || !treeView) return E_INVALIDARG;
    treeView_ = treeView;
    holder_ = holder;
    parent_ = parent;
    // attached_ records whether the attach worked, so DetachFromHolder detaches only what was
    // attached.
    attached_ = holder_->AttachObserver(&observer_) != FALSE;

    std::u16string text;
    ui::LoadStringResource(static_cast<UINT>(GetKindId()), &text);
    const int kind = GetKindId();
    HTREEITEM parentItem = parent ? parent->GetTreeItem() : TVI_ROOT;
    // A position set by AddChildView wins. Otherwise the parent chooses (TVI_LAST in this base
    // class), and a root entry goes last.
    HTREEITEM after = insertAfter_ ? insertAfter_ : parent ? parent->InsertAfterFor(&kind) : TVI_LAST;
    CTreeCtrl& tree = treeView_->GetTreeCtrl();
    // The entry comes with its image: setting it afterwards costs a change
    // notification of the tree for every entry.
    const int image = TreeImageOf(kind, *holder_);
    treeItem_ = tree.InsertItem(TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE, text.c_str(), image, image,
                                0, 0, reinterpret_cast<LPARAM>(this), parentItem, after);
    // A failed insert undoes the attach and leaves treeItem_ null, so the destructor skips
    // EntryGoing.
    if (!treeItem_) {
        DetachFromHolder();
        return E_FAIL;
    }
    treeView_->EntryAdded(this);
    return S_OK;
}

void CTYXViewHolder::SetHolder(CTYXHolder* holder)
{
    if (holder == holder_) return;
    // The entry must not go on hearing the holder it no longer shows, nor
    // be found for it.
    DetachFromHolder();
    // The entry is indexed again under the new holder. Observing stays off until ReattachObserver
    // is called.
    const bool indexed = treeView_ && treeItem_;
    if (indexed) treeView_->EntryGoing(this);
    holder_ = holder;
    if (indexed) treeView_->EntryAdded(this);
}

HRESULT CTYXViewHolder::CanExportEulumdat() const
{
    if (!holder_) return E_FAIL;
    ComPtr<IUnknown> object;
    // Only an exact S_OK with a non-null object counts, and the object must also answer for
    // IEulumdatData.
    if (holder_->GetObject(object.ReleaseAndGetAddressOf()) != S_OK || !object) return E_FAIL;
    ComPtr<IEulumdatData> eulumdat;
    return SUCCEEDED(object->QueryInterface(IID_IEulumdatData, eulumdat.ReleaseAndGetVoidAddressOf())) && eulumdat
               ? S_OK
               : E_FAIL;
}

void CTYXViewHolder::UpdateTreeImage()
{
    CTreeCtrl* tree = Tree();
    if (!tree || !treeItem_ || !holder_) return;
    const int image = TreeImageOf(GetKindId(), *holder_);
    tree->SetItemImage(treeItem_, image, image);
}

bool CTYXViewHolder::IsWithin(const CTYXViewHolder* ancestor) const
{
    // The walk starts at this entry, so an entry counts as within itself.
    for (const CTYXViewHolder* v = this; v; v = v->parent_)
        if (v == ancestor) return true;
    return false;
}

bool CTYXViewHolder::ShowsPages() const
{
    CTYXEditorView* view = treeView_ ? treeView_->GetEditorView() : nullptr;
    return view && view->GetCurrentViewHolder() == this;
}

int CTYXViewHolder::OnHolderNotify(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
{
    switch (code) {
    case kCodeSubjectGone:
        // Only the notice with neither sender nor hint detaches; any other gone notice is ignored.
        if (!sender && !hint) DetachFromHolder();
        break;
    case kCodeShowMember: {
        // Only the pages of this entry are asked; the tree selected it first.
        if (!hint || !ShowsPages()) break;
        CTYXEditorView* view = treeView_->GetEditorView();
        CPropertySheet* sheet = view->GetPropertySheet();
        for (int i = 0; i < sheet->GetPageCount(); ++i) {
            CTYXPropertyPage* page = view->GetPage(i);
            // Only the first page whose member mask shares a bit with the hint's mask is tried;
            // later pages are never considered.
            if (!page || (page->GetMemberMask() & hint->GetMask()) == 0) continue;
            sheet->SetActivePage(i);
            // The page may have refused to leave; ask it only when it shows.
            if (sheet->GetActivePage() == page) page->UpdateFromHolder(sender, hint, kCodeShowMember);
            break;
        }
        break;
    }
    case kCodeMemberChanged: {
        if (!hint) break;
        // A child-list change carries the child's object in a CTYXMemberObj. An added child gets
        // an entry only when the holder can find a holder for that object.
        if (hint->GetMask() & kMemberChildList) {
            auto* child = DYNAMIC_DOWNCAST(CTYXMemberObj, hint);
            if (!child || !holder_) break;
            ComPtr<IUnknown> object;
            if (child->GetObject(object.ReleaseAndGetAddressOf()) != S_OK || !object) break;
            if (child->IsAdded()) {
                if (CTYXHolder* found = holder_->FindHolder(object.Get())) InsertChildView(found);
            } else {
                RemoveChildViewByObject(object.Get());
            }
            break;
        }
        // Any other change refreshes pages only while this entry's pages are shown, and only
        // initialised pages whose update mask overlaps the hint's mask.
        if (!ShowsPages()) break;
        CTYXEditorView* view = treeView_->GetEditorView();
        const int count = view->GetPropertySheet()->GetPageCount();
        for (int i = 0; i < count; ++i) {
            CTYXPropertyPage* page = view->GetPage(i);
            if (page && page->IsInitialised() && (page->GetUpdateMask() & hint->GetMask()) != 0)
                page->UpdateFromHolder(sender, hint, kCodeMemberChanged);
        }
        break;
    }
    case kCodeLevelChanged:
        UpdateTreeImage();
        break;
    default:
        break;
    }
    // Every notice answers 0.
    return 0;
}

CTYXViewHolder* CTYXViewHolder::FindViewHolder(CTYXHolder* holder)
{
    // A null holder never matches, even while holder_ is null.
    return holder && holder == holder_ ? this : nullptr;
}

HRESULT CTYXViewHolder::ExecuteCommand(std::unique_ptr<CCommand> command)
{
    // Without a tree view the command is destroyed here unexecuted.
    if (!treeView_) return E_UNEXPECTED;
    return treeView_->ExecuteCommand(std::move(command));
}

HRESULT CTYXViewHolder::CopyToClipboard()
{
    if (!holder_) return E_UNEXPECTED;
    return CopyObjectToClipboard(holder_, GetClipboardFormat());
}

void CTYXViewHolder::OnUpdateReservedA(CCmdUI* cmdUI)
{
    // The base entry disables this command; a kind must override the handler to enable it.
    if (cmdUI) cmdUI->Enable(FALSE);
}

void CTYXViewHolder::OnUpdateReservedB(CCmdUI* cmdUI)
{
    if (cmdUI) cmdUI->Enable(FALSE);
}

void CTYXViewHolder::OnUpdateNewCommands(CCmdUI* cmdUI)
{
    if (cmdUI) cmdUI->Enable(FALSE);
}

void CTYXViewHolder::OnUpdatePaste(CCmdUI* cmdUI)
{
    if (cmdUI) cmdUI->Enable(FALSE);
}

void CTYXViewHolder::OnUpdateExportEulumdat(CCmdUI* cmdUI)
{
    if (cmdUI) cmdUI->Enable(FALSE);
}

BOOL CTYXViewHolder::AskEulumdatFile(std::u16string* path)
{
    if (!path) return FALSE;
    // The double bar ends the list after the first pair: only Eulumdat
    // files are offered.
    CFileDialog dialog(TRUE, u"*.ldt", nullptr, ui::OFN_HIDEREADONLY | ui::OFN_OVERWRITEPROMPT,
                       u"Eulumdat Files (*.ldt)|*.ldt||All Files (*.*)|*.*||");
    if (dialog.DoModal() != IDOK) return FALSE;
    *path = dialog.GetPathName();
    return TRUE;
}

CTYXMemberUnit* CTYXViewHolder::FindMemberUnit(const MemberBit* mask) const
{
    if (!mask) return nullptr;
    auto it = pageMemory_.find(*mask);
    return it == pageMemory_.end() ? nullptr : it->second.get();
}

void CTYXViewHolder::AddMemberUnit(CTYXMemberUnit* unit)
{
    if (!unit) return;
    // Ownership is taken at once, so every path deletes the unit except the one where it is
    // already the stored unit.
    std::unique_ptr<CTYXMemberUnit> owned(unit);
    auto it = pageMemory_.find(unit->GetMask());
    if (it == pageMemory_.end()) {
        pageMemory_.emplace(unit->GetMask(), std::move(owned));
        return;
    }
    // The stored unit itself: it stays, and must not be deleted here.
    if (it->second.get() == unit) owned.release();
}

LANGID CTYXViewHolder::GetRememberedLanguage() const
{
    const auto* unit = DYNAMIC_DOWNCAST(CTYXMemberText, FindMemberUnit(&kRememberedLanguageMask));
    // The result is 0 when nothing is stored under the mask, or when the stored unit is not a
    // CTYXMemberText.
    return unit ? unit->GetLanguage() : 0;
}

void CTYXViewHolder::SetRememberedLanguage(LANGID language)
{
    if (auto* unit = DYNAMIC_DOWNCAST(CTYXMemberText, FindMemberUnit(&kRememberedLanguageMask))) {
        unit->SetLanguage(language);
        return;
    }
    // If a unit of another type already sits under the mask, AddMemberUnit keeps that one and
    // deletes this new unit.
    auto unit = std::make_unique<CTYXMemberText>();
    unit->SetMask(kRememberedLanguageMask);
    unit->SetLanguage(language);
    AddMemberUnit(unit.release());
}

void CTYXViewHolder::ReattachObserver()
{
    // Doing nothing while attached keeps the observer from being attached twice.
    if (!holder_ || attached_) return;
    attached_ = holder_->AttachObserver(&observer_) != FALSE;
}

void CTYXViewHolder::Select()
{
    if (treeView_) treeView_->SelectEntry(this);
}

void CTYXViewHolder::DeleteChildView(std::unique_ptr<CTYXViewHolder> child, bool selectParent)
{
    if (!child) return;
    CTreeCtrl* tree = Tree();
    // The tree item goes first. The child itself is destroyed when `child` leaves scope, after
    // ViewHolderGoing; its destructor then reports EntryGoing and detaches.
    if (tree && child->GetTreeItem()) tree->DeleteItem(child->GetTreeItem());
    if (selectParent) Select();
    // Whatever the tree selects now, no page may stay bound to the child.
    if (treeView_) treeView_->ViewHolderGoing(child.get());
}
