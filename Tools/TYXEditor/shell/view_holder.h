// The entry of one object in the object tree: a view holder stands over one
// holder, owns the entries of that holder's children, shows the object's
// validation state as the entry's image, names the object's property pages,
// remembers per object which page was open and what the pages chose, and is
// the pages' only way to the command manager.
//
// A view holder observes its holder (and through it the holder's validator):
// a member change refreshes the pages it shows, a child added or removed
// inserts or removes a child entry, a level change redraws the image.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/observer.h"
#include "platform/ui/object.h"
#include "platform/ui/treectrl.h"

class CCmdUI;
class CCommand;
class CLeftView;

// Object kinds; each is also the string number of the kind's name.
inline constexpr int kKindProduct = 149;
inline constexpr int kKindDataItem = 150;
inline constexpr int kKindUserDataItem = 151;
inline constexpr int kKindLightEmittingObj = 152;
inline constexpr int kKindEmergencyLightEmittingObj = 153;
inline constexpr int kKindLampData = 154;
inline constexpr int kKindPhotometricObj = 155;
inline constexpr int kKindFilterController = 227;

// The tree images: the kinds in kind order with the valid mark, then with
// the warning mark, then with the error mark.
inline constexpr int kTreeImagesPerState = 7;

class CTYXViewHolder : public CObject {
    DECLARE_DYNAMIC(CTYXViewHolder)
public:
    CTYXViewHolder();
    // Detaches from the holder; the children go with the kind's destructor.
    ~CTYXViewHolder() override;
    CTYXViewHolder(const CTYXViewHolder&) = delete;
    CTYXViewHolder& operator=(const CTYXViewHolder&) = delete;

    virtual void Serialize() {}
    virtual CTYXHolder* GetHolder() const { return holder_; }
    virtual CLeftView* GetTreeWnd() const { return treeView_; }
    virtual HTREEITEM GetTreeItem() const { return treeItem_; }
    // Where a new child entry of the kind goes: after this item.
    virtual HTREEITEM InsertAfterFor(const int* kind) const;
    virtual CTYXViewHolder* GetParentViewHolder() const { return parent_; }
    // The kind's page classes, ended by a null entry.
    virtual const CRuntimeClass* const* GetPageClasses() const = 0;
    // Binds the entry to the holder, inserts it into the tree under the
    // parent's entry and attaches to the holder. E_INVALIDARG without a
    // holder or a tree view.
    virtual HRESULT Init(CTYXHolder* holder, CLeftView* treeView, CTYXViewHolder* parent);
    virtual int ReservedCheck(int, int, int) { return 0; }
    // Binds the entry to another holder: it stops observing the one it had.
    virtual void SetHolder(CTYXHolder* holder);
    // S_OK when the object can be written as an Eulumdat file.
    virtual HRESULT CanExportEulumdat() const;
    virtual HRESULT ReservedQuery() { return E_FAIL; }
    virtual int OnHolderNotify(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code);
    virtual void UpdateTreeImage();
    virtual BOOL HasStaleChildViews() const { return FALSE; }
    virtual BOOL HasMissingChildViews() const { return FALSE; }
    virtual HRESULT RemoveChildByCommand(CTYXHolder*) { return E_FAIL; }
    virtual HRESULT NewChild(const int*) { return E_FAIL; }
    virtual HRESULT PasteChild(void*) { return E_FAIL; }
    virtual HRESULT RemoveChildView(CTYXHolder*) { return E_FAIL; }
    virtual HRESULT InsertChildView(CTYXHolder*) { return E_FAIL; }
    virtual void RemoveChildViewByObject(IUnknown*) {}
    // This entry when it stands over the holder; the kinds search their
    // children too.
    virtual CTYXViewHolder* FindViewHolder(CTYXHolder* holder);
    // Through the tree view to the document's command manager, which owns
    // the command from here on; the manager's answer comes back.
    virtual HRESULT ExecuteCommand(std::unique_ptr<CCommand> command);
    virtual int GetActivePageIndex() const { return activePage_; }
    virtual void SetActivePageIndex(const int& index) { activePage_ = index; }
    virtual int ReservedFlagA() const { return 0; }
    virtual int ReservedFlagB() const { return 0; }
    // The object onto the clipboard under the kind's format.
    virtual HRESULT CopyToClipboard();
    virtual UINT GetClipboardFormat() const { return 0; }
    virtual int GetExtraState() const { return extraState_; }
    virtual void SetExtraState(const int& state) { extraState_ = state; }
    virtual void OnUpdateReservedA(CCmdUI* cmdUI);
    virtual void ReservedCommand() {}
    virtual void OnUpdateReservedB(CCmdUI* cmdUI);
    virtual void ImportFromEulumdat(const int*) {}
    virtual void OnUpdateNewCommands(CCmdUI* cmdUI);
    virtual void NewChildCommand(const int*) {}
    virtual void OnUpdatePaste(CCmdUI* cmdUI);
    virtual void Paste() {}
    virtual BOOL CanDeleteChild(CTYXHolder*) const { return FALSE; }
    virtual void OnUpdateExportEulumdat(CCmdUI* cmdUI);
    virtual void ExportEulumdat(const std::u16string*) {}
    virtual int GetKindId() const { return 0; }
    // The Eulumdat file to import: TRUE with the path when one was chosen.
    virtual BOOL AskEulumdatFile(std::u16string* path);
    // The unit the pages stored under the mask, or null.
    virtual CTYXMemberUnit* FindMemberUnit(const MemberBit* mask) const;
    // Keeps the unit under its mask when none is stored there (owned from
    // then on); a different unit under that mask stays and `unit` is
    // deleted; the stored unit itself changes nothing.
    virtual void AddMemberUnit(CTYXMemberUnit* unit);
    // Observes the (new) holder again.
    virtual void ReattachObserver();

    // The language the object's text pages last showed, kept as a member
    // unit (a CTYXMemberText under the languages bit) like everything the
    // pages keep; 0 until one is kept, which shows the first language.
    LANGID GetRememberedLanguage() const;
    void SetRememberedLanguage(LANGID language);

    // This entry or one of its parents is `ancestor`.
    bool IsWithin(const CTYXViewHolder* ancestor) const;
    // The entry is the one whose pages the form view shows.
    bool ShowsPages() const;

protected:
    // The entry's tree control, or null.
    CTreeCtrl* Tree() const;
    // Takes a child entry out: its tree item goes, no page stays bound to
    // it, then it is deleted. `selectParent` selects this entry.
    void DeleteChildView(std::unique_ptr<CTYXViewHolder> child, bool selectParent);
    // A new child entry of the kind over the holder, appended to the list.
    // With `at` inside the list the entry goes to that position, in the
    // list and in the tree (before the entry that held it).
    template <class V, class List>
    HRESULT AddChildView(List& list, CTYXHolder* holder, bool select, int at = -1);
    // The entry whose holder is `holder` in one of the lists.
    template <class List>
    static typename List::iterator FindIn(List& list, const CTYXHolder* holder);
    // The entry at `index` when it wraps exactly `object`.
    template <class List>
    static typename List::iterator AtIndexIfSame(List& list, LONG index, IUnknown* object);
    // The last entry's item of a list, else TVI_FIRST.
    template <class List>
    static HTREEITEM AfterLastOf(const List& list);
    // The tree position just before the item: its previous sibling, else
    // TVI_FIRST.
    HTREEITEM ItemBefore(HTREEITEM item) const;
    // Selects this entry in its tree (pages follow).
    void Select();

private:
    void DetachFromHolder();

    CTYXHolder* holder_ = nullptr;
    CTYXObserverObj<CTYXViewHolder, &CTYXViewHolder::OnHolderNotify> observer_;
    CTYXViewHolder* parent_ = nullptr;
    CLeftView* treeView_ = nullptr;
    HTREEITEM treeItem_ = nullptr;
    HTREEITEM insertAfter_ = nullptr;  // where Init puts the entry; null: where the parent says
    int activePage_ = 0;
    int extraState_ = 0;
    std::map<MemberBit, std::unique_ptr<CTYXMemberUnit>> pageMemory_;
    bool attached_ = false;
};

template <class V, class List>
HRESULT CTYXViewHolder::AddChildView(List& list, CTYXHolder* holder, bool select, int at)
{
    if (!holder) return E_INVALIDARG;
    auto child = std::make_unique<V>();
    const bool placed = at >= 0 && static_cast<std::size_t>(at) < list.size();
    if (placed) static_cast<CTYXViewHolder&>(*child).insertAfter_ = ItemBefore(list[at]->GetTreeItem());
    const HRESULT hr = child->Init(holder, treeView_, this);
    if (hr != S_OK) return hr;
    V* raw = child.get();
    list.insert(placed ? list.begin() + at : list.end(), std::move(child));
    if (select) raw->Select();
    return S_OK;
}

template <class List>
typename List::iterator CTYXViewHolder::FindIn(List& list, const CTYXHolder* holder)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->GetHolder() == holder) return it;
    return list.end();
}

template <class List>
typename List::iterator CTYXViewHolder::AtIndexIfSame(List& list, LONG index, IUnknown* object)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return list.end();
    auto it = list.begin() + index;
    CTYXHolder* holder = (*it)->GetHolder();
    return holder && holder->IsSameObject(object) ? it : list.end();
}

template <class List>
HTREEITEM CTYXViewHolder::AfterLastOf(const List& list)
{
    return list.empty() ? TVI_FIRST : list.back()->GetTreeItem();
}
