/*
 * Builds the tree-view entries that stand over the luminaire document's holders and turns the
 * editor's new, import, paste and delete actions into holder commands. Each entry wraps one
 * binding holder and keeps owning lists of child entries: a Product has DataItems and
 * UserDataItems, a DataItem has normal and emergency LightEmittingObjs, and a LightEmittingObj has
 * LampData plus at most one PhotometricObj. The UserDataItem, LampData and PhotometricObj entries
 * only name their property pages and clipboard format. A create, import or paste first makes a COM
 * object, fills it (blank, from an Eulumdat file or from clipboard data) and wraps it in a new
 * holder, then hands it to ExecuteCommand as an add, remove or replace command. The Insert…View,
 * Remove…View and RemoveChildViewByObject methods keep each entry list in the same order as the
 * holder's own list, and CanDeleteChild decides which removals are offered at all.
 */
#include "Tools/TYXEditor/shell/view_holders.h"

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/binding/holder_user_data_item.h"
#include "Tools/TYXEditor/pages/page_classes.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/clipboard_transfer.h"
#include "Tools/TYXEditor/shell/command_child.h"
#include "Tools/TYXEditor/shell/editor_app.h"
#include "Tools/TYXEditor/shell/failure.h"
#include "Tools/TYXEditor/shell/ldt_writer.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/prompt.h"

// Registers runtime class data for each entry kind, so DYNAMIC_DOWNCAST and kind checks against
// CTYXViewHolder work on them.
IMPLEMENT_DYNAMIC(CTYXViewHolderProduct, CTYXViewHolder)
IMPLEMENT_DYNAMIC(CTYXViewHolderDataItem, CTYXViewHolder)
IMPLEMENT_DYNAMIC(CTYXViewHolderUserDataItem, CTYXViewHolder)
IMPLEMENT_DYNAMIC(CTYXViewHolderLightEmittingObj, CTYXViewHolder)
IMPLEMENT_DYNAMIC(CTYXViewHolderLampData, CTYXViewHolder)
IMPLEMENT_DYNAMIC(CTYXViewHolderPhotometricObj, CTYXViewHolder)

namespace {

// The DataItem type value that both CanDeleteChild methods protect: a Product must keep a DataItem
// of this type, and a DataItem of this type must keep a normal LightEmittingObj.
constexpr LONG kDataItemTypeLuminaire = 1;
// The language a DataItem's text pages start with (English, UK).
constexpr LANGID kDefaultTextLanguage = 2057;

// A new object of a luminaire class, asked for the interface.
template <class I>
HRESULT CreateObject(REFCLSID clsid, ComPtr<I>& object)
{
    // Called before every creation, so the classes are registered whichever path reaches this
    // point first.
    luminaire::RegisterObjectClasses();
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IidOf<I>, object.ReleaseAndGetVoidAddressOf());
    // A success code that still leaves a null pointer becomes E_NOINTERFACE, so callers only need
    // to test the HRESULT.
    if (SUCCEEDED(hr) && !object) hr = E_NOINTERFACE;
    return hr;
}

// A new object of the class, filled, in a new holder of the kind; null with
// the reason when a step fails (the holder must take the object: one it
// refuses never enters the tree).
//     fill: HRESULT(I*)
template <class H, class I, class Fill>
std::unique_ptr<H> NewHolder(REFCLSID clsid, Fill&& fill, HRESULT* result)
{
    ComPtr<I> object;
    *result = CreateObject(clsid, object);
    // The fill runs only on an object that was created, and it can veto the whole result with its
    // own failure code.
    if (SUCCEEDED(*result)) *result = std::forward<Fill>(fill)(object.Get());
    if (FAILED(*result)) return nullptr;
    // The holder is made only after the fill succeeds, so a half-filled object never gets a
    // holder; on any early return the ComPtr releases the object.
    auto holder = std::make_unique<H>();
    *result = holder->SetObject(object.Get());
    // A holder that rejects the object is destroyed here by its unique_ptr, and the caller gets
    // null with SetObject's code in *result.
    if (FAILED(*result)) return nullptr;
    return holder;
}

template <class H, class I>
std::unique_ptr<H> NewHolder(REFCLSID clsid, HRESULT* result)
{
    // The overload for a blank object keeps the class's defaults: its fill does nothing and
    // returns S_OK.
    return NewHolder<H, I>(clsid, [](I*) { return S_OK; }, result);
}

// Fills an object from the clipboard's data of the format.
auto FromClipboard(UINT format)
{
    // The format is captured by value because LoadFromClipboardFormat takes its address, and the
    // lambda is called after this function has returned.
    return [format](IUnknown* object) { return LoadFromClipboardFormat(object, &format); };
}

// Fills an object from a file with the method that reads it.
template <class I>
auto FromFile(HRESULT (I::*load)(BSTR), const std::u16string& path)
{
    // The path is captured by reference, so the lambda has to be called while the caller's string
    // is still alive; every caller here runs it inside the NewHolder call in the same statement.
    return [load, &path](I* object) {
        com::BStr name(path);
        // When the BSTR cannot be allocated, the load method is never called and the result is
        // E_OUTOFMEMORY.
        return name.Get() ? (object->*load)(name.Get()) : E_OUTOFMEMORY;
    };
}

// An Eulumdat file or a clipboard block that did not become an object.
void ReportImportFailure(const std::u16string& path, HRESULT reason)
{
    // Uses the framework's failed-to-open-document text together with the path and the failing
    // code.
    ReportFailure(ui::FrameworkString(AFX_IDP_FAILED_TO_OPEN_DOC), path, reason);
}

void ReportPasteFailure(HRESULT reason)
{
    // The paste message comes from the string resource, and no path goes with it.
    std::u16string text;
    ui::LoadStringResource(kMsgPasteFailed, &text);
    ReportFailure(text, {}, reason);
}

// Runs a holder command; the manager owns it in every outcome.
template <class C>
HRESULT Run(CTYXViewHolder& entry, std::unique_ptr<C> command)
{
    // ExecuteCommand's code is returned unchanged; PasteChild folds anything other than S_OK into
    // E_FAIL.
    return entry.ExecuteCommand(std::move(command));
}

// An add of a child holder to its parent holder.
template <class H, class C>
std::unique_ptr<CCmdAddRemoveHolder<H, C>> AddCommand(H* parent, std::unique_ptr<C> child)
{
    // The add command owns the new child until it runs; SetDirection(TRUE) marks it as an add.
    auto command = std::make_unique<CCmdAddRemoveHolder<H, C>>();
    command->SetHolder(parent);
    command->SetObject(std::move(child));
    command->SetDirection(TRUE);
    return command;
}

// A removal of a child holder that is in the tree.
template <class H, class C>
std::unique_ptr<CCmdAddRemoveHolder<H, C>> RemoveCommand(H* parent, C* child)
{
    // The remove command gets only a raw pointer, because the child is still owned by the tree;
    // SetDirection(FALSE) marks it as a removal.
    auto command = std::make_unique<CCmdAddRemoveHolder<H, C>>();
    command->SetHolder(parent);
    command->SetObject(child);
    command->SetDirection(FALSE);
    return command;
}

// The removal of a child of kind C by the entry's command, when the entry
// lets the child go.
template <class C, class H>
HRESULT RemoveByCommand(CTYXViewHolder& entry, H* parent, CTYXHolder* child)
{
    auto* typed = DYNAMIC_DOWNCAST(C, child);
    // A wrong kind and a refused deletion both give E_FAIL, and in either case no command is
    // created.
    if (!typed || !entry.CanDeleteChild(child)) return E_FAIL;
    return Run(entry, RemoveCommand(parent, typed));
}

// The child taken over as a holder of kind C; null, and the child left
// where it is, for another kind.
template <class C>
std::unique_ptr<C> TakeAs(std::unique_ptr<CTYXHolder>& child)
{
    // The child is released only after its kind is confirmed, so a failed try leaves ownership
    // with the caller and the next kind can be tried.
    if (!DYNAMIC_DOWNCAST(C, child.get())) return nullptr;
    // A static_cast is enough here because the downcast just above has already confirmed the kind.
    return std::unique_ptr<C>(static_cast<C*>(child.release()));
}

// The object as the kind's interface with its index in its parent's list;
// false when it is not of the kind or does not tell its index.
template <class I>
bool AskIndex(IUnknown* object, ComPtr<I>& typed, LONG& index)
{
    // The index is reset first, so a caller never reads a stale value after a false result.
    index = -1;
    if (FAILED(object->QueryInterface(IidOf<I>, typed.ReleaseAndGetVoidAddressOf())) || !typed) return false;
    // Only S_OK counts; S_FALSE or any failure from get_Index gives false.
    return typed->get_Index(&index) == S_OK;
}

// The position of a child holder in its parent holder's list, -1 when the
// list lacks it.
//     get: CTYXHolder*(int index)
template <class Get>
int PositionOf(const CTYXHolder* child, int count, Get&& get)
{
    // Scans by pointer identity. For example, if the child is the third holder in its parent's
    // list, the result is 2, and AddChildView uses that as the insert position.
    for (int i = 0; i < count; ++i)
        if (get(i) == child) return i;
    return -1;
}

void Enable(CCmdUI* cmdUI, bool on)
{
    // A null cmdUI is ignored, so callers can pass theirs through without checking.
    if (cmdUI) cmdUI->Enable(on ? TRUE : FALSE);
}

// Asks the clipboard's data object whether it offers the format.
bool ClipboardHas(UINT format)
{
    // A zero format is never reported as present, and the clipboard is not opened for it.
    if (format == 0) return false;
    COleDataObject data;
    // If attaching to the clipboard fails, the answer is false rather than an error.
    return data.AttachClipboard() && data.IsDataAvailable(static_cast<CLIPFORMAT>(format));
}

}  // namespace

// ---------------------------------------------------------------------------
// Product

CTYXViewHolderProduct::CTYXViewHolderProduct() = default;

CTYXViewHolderProduct::~CTYXViewHolderProduct()
{
    // Clearing the lists in the body destroys the child entries while this entry is still whole,
    // DataItems first and then UserDataItems.
    dataItems_.clear();
    userDataItems_.clear();
}

const CRuntimeClass* const* CTYXViewHolderProduct::GetPageClasses() const
{
    // A static array ending in nullptr that the caller walks until the terminator; the pages
    // appear in the order listed.
    static const CRuntimeClass* const pages[] = {
        RUNTIME_CLASS(CTYXPropPageProductAllgemein), RUNTIME_CLASS(CTYXPropPageProductText),
        RUNTIME_CLASS(CTYXPropPageProductMounting), RUNTIME_CLASS(CTYXPropPageProductPictures),
        RUNTIME_CLASS(CTYXPropPageProductUserProp), nullptr};
    return pages;
}

CTYXHolderProduct* CTYXViewHolderProduct::GetProductHolder() const
{
    // Null when the bound holder is not a Product.
    return DYNAMIC_DOWNCAST(CTYXHolderProduct, GetHolder());
}

HRESULT CTYXViewHolderProduct::Init(CTYXHolder* holder, CLeftView* treeView, CTYXViewHolder* parent)
{
    // The kind is checked before the base Init runs, so a wrong holder is never bound to this
    // entry.
    if (!DYNAMIC_DOWNCAST(CTYXHolderProduct, holder)) return E_INVALIDARG;
    HRESULT hr = CTYXViewHolder::Init(holder, treeView, parent);
    // Any result other than S_OK, S_FALSE included, stops the build.
    if (hr != S_OK) return hr;
    CTYXHolderProduct* product = GetProductHolder();
    std::vector<LANGID> languages;
    product->GetLanguages(languages);
    // The text pages start on the Product's first language.
    SetRememberedLanguage(languages.empty() ? 0 : languages.front());
    // Children are added unselected, and in the Product's own order. The first failure returns at
    // once, and the entries already added stay in the lists.
    for (int i = 0; i < product->GetDataItemCount(); ++i)
        if ((hr = AddChildView<CTYXViewHolderDataItem>(dataItems_, product->GetDataItem(i), false)) != S_OK)
            return hr;
    for (int i = 0; i < product->GetUserDataItemCount(); ++i)
        if ((hr = AddChildView<CTYXViewHolderUserDataItem>(userDataItems_, product->GetUserDataItem(i), false)) != S_OK)
            return hr;
    return S_OK;
}

HTREEITEM CTYXViewHolderProduct::InsertAfterFor(const int* kind) const
{
    // A new DataItem goes after the last DataItem entry, so it does not land after the
    // UserDataItem entries; every other kind is appended at the end.
    return kind && *kind == kKindDataItem ? AfterLastOf(dataItems_) : TVI_LAST;
}

UINT CTYXViewHolderProduct::GetClipboardFormat() const { return EditorClipboardFormat(kKindProduct); }

CTYXViewHolder* CTYXViewHolderProduct::FindViewHolder(CTYXHolder* holder)
{
    // Searches depth first: this entry, then each DataItem subtree, then each UserDataItem.
    if (CTYXViewHolder* self = CTYXViewHolder::FindViewHolder(holder)) return self;
    for (auto& list : {&dataItems_, &userDataItems_})
        for (auto& child : *list)
            if (CTYXViewHolder* found = child->FindViewHolder(holder)) return found;
    return nullptr;
}

HRESULT CTYXViewHolderProduct::RemoveChildByCommand(CTYXHolder* child)
{
    // Dispatches on the holder's kind; any other kind gives E_INVALIDARG without a command.
    if (DYNAMIC_DOWNCAST(CTYXHolderDataItem, child)) return RemoveDataItemByCommand(child);
    if (DYNAMIC_DOWNCAST(CTYXHolderUserDataItem, child)) return RemoveUserDataItemByCommand(child);
    return E_INVALIDARG;
}

HRESULT CTYXViewHolderProduct::RemoveDataItemByCommand(CTYXHolder* child)
{
    return RemoveByCommand<CTYXHolderDataItem>(*this, GetProductHolder(), child);
}

HRESULT CTYXViewHolderProduct::RemoveUserDataItemByCommand(CTYXHolder* child)
{
    return RemoveByCommand<CTYXHolderUserDataItem>(*this, GetProductHolder(), child);
}

HRESULT CTYXViewHolderProduct::NewChild(const int* kind)
{
    // A null kind gives E_INVALIDARG and an unknown kind gives E_FAIL; the DataItem and
    // LightEmittingObj versions return E_INVALIDARG for both.
    if (!kind) return E_INVALIDARG;
    if (*kind == kKindDataItem) return NewDataItem();
    if (*kind == kKindUserDataItem) return NewUserDataItem();
    return E_FAIL;
}

// The command handler drops NewChild's HRESULT.
void CTYXViewHolderProduct::NewChildCommand(const int* kind) { NewChild(kind); }

HRESULT CTYXViewHolderProduct::NewDataItem()
{
    HRESULT hr = S_OK;
    // A blank DataItem, created through IDataItem3 with no fill step.
    auto holder = NewHolder<CTYXHolderDataItem, IDataItem3>(CLSID_DataItem, &hr);
    if (!holder) return hr;
    return AddDataItemByCommand(std::move(holder));
}

HRESULT CTYXViewHolderProduct::AddChildByCommand(std::unique_ptr<CTYXHolder> child)
{
    // DataItem is tried first. When neither kind matches, the child is still owned by the
    // parameter and is destroyed on return.
    if (auto item = TakeAs<CTYXHolderDataItem>(child)) return AddDataItemByCommand(std::move(item));
    if (auto item = TakeAs<CTYXHolderUserDataItem>(child)) return AddUserDataItemByCommand(std::move(item));
    return E_INVALIDARG;
}

HRESULT CTYXViewHolderProduct::AddDataItemByCommand(std::unique_ptr<CTYXHolderDataItem> child)
{
    if (!child) return E_INVALIDARG;
    // The null check above means a command is built only when there is a child to hand over.
    return Run(*this, AddCommand(GetProductHolder(), std::move(child)));
}

HRESULT CTYXViewHolderProduct::AddUserDataItemByCommand(std::unique_ptr<CTYXHolderUserDataItem> child)
{
    if (!child) return E_INVALIDARG;
    return Run(*this, AddCommand(GetProductHolder(), std::move(child)));
}

void CTYXViewHolderProduct::ImportFromEulumdat(const int*)
{
    std::u16string path;
    // A cancelled file prompt ends the import silently.
    if (!AskEulumdatFile(&path)) return;
    HRESULT hr = S_OK;
    auto holder =
        NewHolder<CTYXHolderDataItem, IDataItem>(CLSID_DataItem, FromFile(&IDataItem::LoadFromEulumdat, path), &hr);
    if (!holder) {
        ReportImportFailure(path, hr);
        return;
    }
    // The add's own result is not reported; only a failure to create or load the object is shown
    // to the user.
    AddDataItemByCommand(std::move(holder));
}

HRESULT CTYXViewHolderProduct::PasteChild(void*)
{
    HRESULT hr = S_OK;
    // Only DataItem clipboard data is read here; the pointer argument is ignored.
    auto holder = NewHolder<CTYXHolderDataItem, IDataItem>(
        CLSID_DataItem, FromClipboard(EditorClipboardFormat(kKindDataItem)), &hr);
    if (!holder) {
        ReportPasteFailure(hr);
        return E_FAIL;
    }
    // Any add result other than S_OK becomes E_FAIL, because the failure has already been handled
    // by the command path.
    return AddDataItemByCommand(std::move(holder)) == S_OK ? S_OK : E_FAIL;
}

void CTYXViewHolderProduct::Paste() { PasteChild(nullptr); }

void CTYXViewHolderProduct::OnUpdateNewCommands(CCmdUI* cmdUI)
{
    if (!cmdUI) return;
    // Only the two DataItem commands are enabled here; every other ID that reaches this handler is
    // disabled.
    Enable(cmdUI, cmdUI->m_nID == ID_ADD_DATAITEM || cmdUI->m_nID == ID_ADD_EULUMDAT_DATAITEM);
}

void CTYXViewHolderProduct::OnUpdatePaste(CCmdUI* cmdUI)
{
    // A UserDataItem on the clipboard cannot be made again (its kind has no
    // class to create): only a DataItem can be pasted here.
    Enable(cmdUI, ClipboardHas(EditorClipboardFormat(kKindDataItem)));
}

BOOL CTYXViewHolderProduct::CanDeleteChild(CTYXHolder* child) const
{
    // No deletion is offered unless at least two DataItems exist, and that applies even to
    // UserDataItems.
    CTYXHolderProduct* product = GetProductHolder();
    if (!product || !child || product->GetDataItemCount() <= 1) return FALSE;
    if (DYNAMIC_DOWNCAST(CTYXHolderUserDataItem, child)) return TRUE;
    auto* item = DYNAMIC_DOWNCAST(CTYXHolderDataItem, child);
    if (!item) return FALSE;
    // Example: for DataItems of types 1 and 2, deleting the type-2 one is allowed; deleting the
    // type-1 one is refused, because the loop finds no other DataItem of type 1.
    if (item->GetType() != kDataItemTypeLuminaire) return TRUE;
    for (int i = 0; i < product->GetDataItemCount(); ++i) {
        CTYXHolderDataItem* other = product->GetDataItem(i);
        if (other && other != item && other->GetType() == kDataItemTypeLuminaire) return TRUE;
    }
    return FALSE;
}

HRESULT CTYXViewHolderProduct::RemoveChildView(CTYXHolder* child)
{
    for (auto* list : {&dataItems_, &userDataItems_}) {
        auto it = FindIn(*list, child);
        if (it == list->end()) continue;
        // The entry is moved out before erase, so it outlives its slot in the list and
        // DeleteChildView receives ownership of it.
        std::unique_ptr<CTYXViewHolder> entry = std::move(*it);
        list->erase(it);
        // The Product always passes true here, while the DataItem and LightEmittingObj versions
        // pass true only when the tree is in the active frame.
        DeleteChildView(std::move(entry), true);
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CTYXViewHolderProduct::RemoveDataItemView(CTYXHolder* child)
{
    // The kind is checked first, so a mismatched holder is not looked for in either list.
    return DYNAMIC_DOWNCAST(CTYXHolderDataItem, child) ? RemoveChildView(child) : E_FAIL;
}

HRESULT CTYXViewHolderProduct::RemoveUserDataItemView(CTYXHolder* child)
{
    return DYNAMIC_DOWNCAST(CTYXHolderUserDataItem, child) ? RemoveChildView(child) : E_FAIL;
}

void CTYXViewHolderProduct::RemoveChildViewByObject(IUnknown* object)
{
    if (!object) return;
    LONG index = -1;
    ViewHolderList* list = nullptr;
    // The first interface the object answers chooses the list; each ComPtr is scoped to its own
    // branch.
    if (ComPtr<IDataItem> item; AskIndex(object, item, index))
        list = &dataItems_;
    else if (ComPtr<IUserDataItem> user; AskIndex(object, user, index))
        list = &userDataItems_;
    if (!list) return;
    // When no entry at that index matches the object, nothing is removed.
    auto it = AtIndexIfSame(*list, index, object);
    if (it == list->end()) return;
    std::unique_ptr<CTYXViewHolder> entry = std::move(*it);
    list->erase(it);
    DeleteChildView(std::move(entry), true);
}

HRESULT CTYXViewHolderProduct::InsertChildView(CTYXHolder* child)
{
    if (DYNAMIC_DOWNCAST(CTYXHolderDataItem, child)) return InsertDataItemView(child);
    if (DYNAMIC_DOWNCAST(CTYXHolderUserDataItem, child)) return InsertUserDataItemView(child);
    return E_FAIL;
}

HRESULT CTYXViewHolderProduct::InsertDataItemView(CTYXHolder* child)
{
    // An entry that already exists is left alone and the result is still S_OK, so a repeated
    // insert does not duplicate it.
    if (FindIn(dataItems_, child) != dataItems_.end()) return S_OK;
    // The new entry is selected only when the tree is in the active frame.
    const bool select = GetTreeWnd() && GetTreeWnd()->IsInActiveFrame();
    CTYXHolderProduct* product = GetProductHolder();
    // The position comes from the Product's own list, so the entries follow the model's order; it
    // is -1 when the Product is missing or does not hold the child.
    const int at = product ? PositionOf(child, product->GetDataItemCount(),
                                        [product](int i) { return product->GetDataItem(i); })
                           : -1;
    return AddChildView<CTYXViewHolderDataItem>(dataItems_, child, select, at);
}

HRESULT CTYXViewHolderProduct::InsertUserDataItemView(CTYXHolder* child)
{
    if (FindIn(userDataItems_, child) != userDataItems_.end()) return S_OK;
    const bool select = GetTreeWnd() && GetTreeWnd()->IsInActiveFrame();
    CTYXHolderProduct* product = GetProductHolder();
    // Same placement rule as for DataItems, but read from the UserDataItem list.
    const int at = product ? PositionOf(child, product->GetUserDataItemCount(),
                                        [product](int i) { return product->GetUserDataItem(i); })
                           : -1;
    return AddChildView<CTYXViewHolderUserDataItem>(userDataItems_, child, select, at);
}

// ---------------------------------------------------------------------------
// DataItem

CTYXViewHolderDataItem::CTYXViewHolderDataItem() = default;

CTYXViewHolderDataItem::~CTYXViewHolderDataItem()
{
    // Destroys normal entries before emergency ones, while this entry is still whole.
    normal_.clear();
    emergency_.clear();
}

const CRuntimeClass* const* CTYXViewHolderDataItem::GetPageClasses() const
{
    static const CRuntimeClass* const pages[] = {
        RUNTIME_CLASS(CTYXPropPageDataItemAllgemein), RUNTIME_CLASS(CTYXPropPageDataItemGeometry),
        RUNTIME_CLASS(CTYXPropPageDataItemText), RUNTIME_CLASS(CTYXPropPageDataItemUserProp), nullptr};
    return pages;
}

CTYXHolderDataItem* CTYXViewHolderDataItem::GetDataItemHolder() const
{
    return DYNAMIC_DOWNCAST(CTYXHolderDataItem, GetHolder());
}

HRESULT CTYXViewHolderDataItem::Init(CTYXHolder* holder, CLeftView* treeView, CTYXViewHolder* parent)
{
    if (!DYNAMIC_DOWNCAST(CTYXHolderDataItem, holder)) return E_INVALIDARG;
    HRESULT hr = CTYXViewHolder::Init(holder, treeView, parent);
    if (hr != S_OK) return hr;
    // A DataItem always starts on this language, whatever languages the Product lists.
    SetRememberedLanguage(kDefaultTextLanguage);
    CTYXHolderDataItem* item = GetDataItemHolder();
    // Normal objects fill normal_ first and emergency objects fill emergency_ next; the first
    // failure stops the build.
    for (int i = 0; i < item->GetLightEmittingObjCount(); ++i)
        if ((hr = AddChildView<CTYXViewHolderLightEmittingObj>(normal_, item->GetLightEmittingObj(i), false)) != S_OK)
            return hr;
    for (int i = 0; i < item->GetEmergencyLightEmittingObjCount(); ++i)
        if ((hr = AddChildView<CTYXViewHolderLightEmittingObj>(emergency_, item->GetEmergencyLightEmittingObj(i),
                                                                 false)) != S_OK)
            return hr;
    return S_OK;
}

HTREEITEM CTYXViewHolderDataItem::InsertAfterFor(const int* kind) const
{
    // A new normal object goes after the last normal entry; emergency objects, and any other kind,
    // go at the end.
    return kind && *kind == kKindLightEmittingObj ? AfterLastOf(normal_) : TVI_LAST;
}

UINT CTYXViewHolderDataItem::GetClipboardFormat() const { return EditorClipboardFormat(kKindDataItem); }

CTYXViewHolder* CTYXViewHolderDataItem::FindViewHolder(CTYXHolder* holder)
{
    if (CTYXViewHolder* self = CTYXViewHolder::FindViewHolder(holder)) return self;
    // Normal subtrees are searched before emergency ones.
    for (auto& list : {&normal_, &emergency_})
        for (auto& child : *list)
            if (CTYXViewHolder* found = child->FindViewHolder(holder)) return found;
    return nullptr;
}

HRESULT CTYXViewHolderDataItem::RemoveChildByCommand(CTYXHolder* child)
{
    return DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, child) ? RemoveLightEmittingObjByCommand(child)
                                                                : E_INVALIDARG;
}

HRESULT CTYXViewHolderDataItem::RemoveLightEmittingObjByCommand(CTYXHolder* child)
{
    return RemoveByCommand<CTYXHolderLightEmittingObj>(*this, GetDataItemHolder(), child);
}

HRESULT CTYXViewHolderDataItem::NewChild(const int* kind)
{
    // Both LightEmittingObj kinds are accepted; anything else, or null, gives E_INVALIDARG.
    if (!kind || (*kind != kKindLightEmittingObj && *kind != kKindEmergencyLightEmittingObj)) return E_INVALIDARG;
    return NewLightEmittingObj(kind);
}

void CTYXViewHolderDataItem::NewChildCommand(const int* kind) { NewChild(kind); }

HRESULT CTYXViewHolderDataItem::NewLightEmittingObj(const int* kind)
{
    if (!kind) return E_INVALIDARG;
    // The emergency flag is passed as LONG 1 or 0 to put_IsEmergency.
    const LONG emergency = *kind == kKindEmergencyLightEmittingObj ? 1 : 0;
    HRESULT hr = S_OK;
    auto holder = NewHolder<CTYXHolderLightEmittingObj, ILightEmittingObj2>(
        CLSID_LightEmittingObj, [emergency](ILightEmittingObj2* object) { return object->put_IsEmergency(emergency); },
        &hr);
    if (!holder) return hr;
    return AddLightEmittingObjByCommand(std::move(holder));
}

HRESULT CTYXViewHolderDataItem::AddChildByCommand(std::unique_ptr<CTYXHolder> child)
{
    // Only LightEmittingObj holders are accepted; any other child is destroyed on return.
    if (auto leo = TakeAs<CTYXHolderLightEmittingObj>(child)) return AddLightEmittingObjByCommand(std::move(leo));
    return E_INVALIDARG;
}

HRESULT CTYXViewHolderDataItem::AddLightEmittingObjByCommand(std::unique_ptr<CTYXHolderLightEmittingObj> child)
{
    if (!child) return E_INVALIDARG;
    return Run(*this, AddCommand(GetDataItemHolder(), std::move(child)));
}

void CTYXViewHolderDataItem::ImportFromEulumdat(const int* kind)
{
    // An unsupported kind returns before the user is asked for a file.
    if (!kind || (*kind != kKindLightEmittingObj && *kind != kKindEmergencyLightEmittingObj)) return;
    std::u16string path;
    if (!AskEulumdatFile(&path)) return;
    const LONG emergency = *kind == kKindEmergencyLightEmittingObj ? 1 : 0;
    HRESULT hr = S_OK;
    auto holder = NewHolder<CTYXHolderLightEmittingObj, ILightEmittingObj2>(
        CLSID_LightEmittingObj,
        [&](ILightEmittingObj2* object) {
            // The explicit template argument picks the base interface that declares
            // LoadFromEulumdat, and the ILightEmittingObj2 pointer converts to it.
            const HRESULT loaded = FromFile<ILightEmittingObj>(&ILightEmittingObj::LoadFromEulumdat, path)(object);
            // The flag is written only after a successful load, so the chosen kind is the final
            // value on the new object.
            return FAILED(loaded) ? loaded : object->put_IsEmergency(emergency);
        },
        &hr);
    if (!holder) {
        ReportImportFailure(path, hr);
        return;
    }
    AddLightEmittingObjByCommand(std::move(holder));
}

HRESULT CTYXViewHolderDataItem::PasteChild(void*)
{
    HRESULT hr = S_OK;
    auto holder = NewHolder<CTYXHolderLightEmittingObj, ILightEmittingObj2>(
        CLSID_LightEmittingObj, FromClipboard(EditorClipboardFormat(kKindLightEmittingObj)), &hr);
    if (!holder) {
        ReportPasteFailure(hr);
        return E_FAIL;
    }
    // Any add result other than S_OK becomes E_FAIL.
    return AddLightEmittingObjByCommand(std::move(holder)) == S_OK ? S_OK : E_FAIL;
}

void CTYXViewHolderDataItem::Paste() { PasteChild(nullptr); }

void CTYXViewHolderDataItem::OnUpdateNewCommands(CCmdUI* cmdUI)
{
    if (!cmdUI) return;
    const UINT id = cmdUI->m_nID;
    // The four LightEmittingObj commands are enabled here: new normal, new emergency, and each of
    // them from an Eulumdat file.
    Enable(cmdUI, id == ID_ADD_LEO || id == ID_ADD_EMERGENCYLEO || id == ID_ADD_EULUMDAT_LEO ||
                      id == ID_ADD_EULUMDAT_EMERGENCYLEO);
}

void CTYXViewHolderDataItem::OnUpdatePaste(CCmdUI* cmdUI)
{
    Enable(cmdUI, ClipboardHas(EditorClipboardFormat(kKindLightEmittingObj)));
}

BOOL CTYXViewHolderDataItem::CanDeleteChild(CTYXHolder* child) const
{
    CTYXHolderDataItem* item = GetDataItemHolder();
    auto* leo = DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, child);
    if (!item || !leo) return FALSE;
    // Example: for a DataItem of type 1 with one normal object, deleting that object is refused;
    // deleting an emergency object is allowed, and so is any child of a DataItem of another type.
    return item->GetType() != kDataItemTypeLuminaire || leo->GetIsEmergency() > 0 ||
                   item->GetLightEmittingObjCount() > 1
               ? TRUE
               : FALSE;
}

HRESULT CTYXViewHolderDataItem::RemoveChildView(CTYXHolder* child)
{
    for (auto* list : {&normal_, &emergency_}) {
        auto it = FindIn(*list, child);
        if (it == list->end()) continue;
        std::unique_ptr<CTYXViewHolder> entry = std::move(*it);
        list->erase(it);
        // Selection follows the removal only while the tree is in the active frame.
        DeleteChildView(std::move(entry), GetTreeWnd() && GetTreeWnd()->IsInActiveFrame());
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CTYXViewHolderDataItem::RemoveLightEmittingObjView(CTYXHolder* child)
{
    return DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, child) ? RemoveChildView(child) : E_FAIL;
}

void CTYXViewHolderDataItem::RemoveChildViewByObject(IUnknown* object)
{
    if (!object) return;
    ComPtr<ILightEmittingObj> leo;
    LONG index = -1;
    if (!AskIndex(object, leo, index)) return;
    LONG emergency = 0;
    // The emergency flag picks the list, so if it cannot be read, nothing is removed.
    if (leo->get_IsEmergency(&emergency) != S_OK) return;
    ViewHolderList& list = emergency ? emergency_ : normal_;
    auto it = AtIndexIfSame(list, index, object);
    if (it == list.end()) return;
    std::unique_ptr<CTYXViewHolder> entry = std::move(*it);
    list.erase(it);
    DeleteChildView(std::move(entry), true);
}

HRESULT CTYXViewHolderDataItem::InsertChildView(CTYXHolder* child)
{
    return DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, child) ? InsertLightEmittingObjView(child) : E_FAIL;
}

HRESULT CTYXViewHolderDataItem::InsertLightEmittingObjView(CTYXHolder* child)
{
    auto* leo = DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, child);
    if (!leo) return E_FAIL;
    // Any positive flag counts as emergency, matching GetKindId and CanDeleteChild.
    const bool emergency = leo->GetIsEmergency() > 0;
    ViewHolderList& list = emergency ? emergency_ : normal_;
    // The duplicate check only looks in the list that matches the object's flag.
    if (FindIn(list, child) != list.end()) return S_OK;
    const bool select = GetTreeWnd() && GetTreeWnd()->IsInActiveFrame();
    CTYXHolderDataItem* item = GetDataItemHolder();
    int at = -1;
    // The position is taken from the model list that matches the flag, so normal and emergency
    // entries each mirror their own order.
    if (item && emergency)
        at = PositionOf(child, item->GetEmergencyLightEmittingObjCount(),
                        [item](int i) { return item->GetEmergencyLightEmittingObj(i); });
    else if (item)
        at = PositionOf(child, item->GetLightEmittingObjCount(),
                        [item](int i) { return item->GetLightEmittingObj(i); });
    return AddChildView<CTYXViewHolderLightEmittingObj>(list, child, select, at);
}

// ---------------------------------------------------------------------------
// Leaves

const CRuntimeClass* const* CTYXViewHolderUserDataItem::GetPageClasses() const
{
    // A UserDataItem has a single page and no children.
    static const CRuntimeClass* const pages[] = {RUNTIME_CLASS(CTYXPropPageUserDataItemAllgemein), nullptr};
    return pages;
}

UINT CTYXViewHolderUserDataItem::GetClipboardFormat() const { return EditorClipboardFormat(kKindUserDataItem); }

const CRuntimeClass* const* CTYXViewHolderLampData::GetPageClasses() const
{
    // Null-terminated, like every page table in this file.
    static const CRuntimeClass* const pages[] = {RUNTIME_CLASS(CTYXPropPageLampDataAllgemein),
                                                 RUNTIME_CLASS(CTYXPropPageLampDataLLMF),
                                                 RUNTIME_CLASS(CTYXPropPageLampDataColor), nullptr};
    return pages;
}

UINT CTYXViewHolderLampData::GetClipboardFormat() const { return EditorClipboardFormat(kKindLampData); }

const CRuntimeClass* const* CTYXViewHolderPhotometricObj::GetPageClasses() const
{
    // These pages are listed in the order shown.
    static const CRuntimeClass* const pages[] = {RUNTIME_CLASS(CTYXPropPagePhotometricObjAllgemein),
                                                 RUNTIME_CLASS(CTYXPropPagePhotometricObjIValues),
                                                 RUNTIME_CLASS(CTYXPropPagePhotometricObjLVK), nullptr};
    return pages;
}

UINT CTYXViewHolderPhotometricObj::GetClipboardFormat() const { return EditorClipboardFormat(kKindPhotometricObj); }

// ---------------------------------------------------------------------------
// LightEmittingObj

CTYXViewHolderLightEmittingObj::CTYXViewHolderLightEmittingObj() = default;

CTYXViewHolderLightEmittingObj::~CTYXViewHolderLightEmittingObj()
{
    // Destroys the LampData entries before the PhotometricObj entry.
    lampData_.clear();
    photometric_.reset();
}

const CRuntimeClass* const* CTYXViewHolderLightEmittingObj::GetPageClasses() const
{
    static const CRuntimeClass* const pages[] = {
        RUNTIME_CLASS(CTYXPropPageLightEmittingObjGeometry), RUNTIME_CLASS(CTYXPropPageLightEmittingObjPhotometry),
        RUNTIME_CLASS(CTYXPropPageLightEmittingObjLMF), RUNTIME_CLASS(CTYXPropPageLightEmittingObjText), nullptr};
    return pages;
}

CTYXHolderLightEmittingObj* CTYXViewHolderLightEmittingObj::GetLightEmittingObjHolder() const
{
    return DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, GetHolder());
}

int CTYXViewHolderLightEmittingObj::GetKindId() const
{
    CTYXHolderLightEmittingObj* leo = GetLightEmittingObjHolder();
    if (!leo) return 0;
    // Gives 0 when no holder is bound; otherwise the emergency flag decides the kind.
    return leo->GetIsEmergency() > 0 ? kKindEmergencyLightEmittingObj : kKindLightEmittingObj;
}

HRESULT CTYXViewHolderLightEmittingObj::Init(CTYXHolder* holder, CLeftView* treeView, CTYXViewHolder* parent)
{
    // The kind is checked before binding, as in the other Init methods.
    if (!DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, holder)) return E_INVALIDARG;
    HRESULT hr = CTYXViewHolder::Init(holder, treeView, parent);
    if (hr != S_OK) return hr;
    CTYXHolderLightEmittingObj* leo = GetLightEmittingObjHolder();
    // LampData entries are added unselected and in the holder's order.
    for (int i = 0; i < leo->GetLampDataCount(); ++i)
        if ((hr = AddChildView<CTYXViewHolderLampData>(lampData_, leo->GetLampData(i), false)) != S_OK) return hr;
    if (CTYXHolderPhotometricObj* photometric = leo->GetPhotometricObj()) {
        // The single PhotometricObj entry is initialised directly, not through a list, and is
        // stored only once Init has returned S_OK.
        auto entry = std::make_unique<CTYXViewHolderPhotometricObj>();
        if ((hr = entry->Init(photometric, treeView, this)) != S_OK) return hr;
        photometric_ = std::move(entry);
    }
    return S_OK;
}

HTREEITEM CTYXViewHolderLightEmittingObj::InsertAfterFor(const int* kind) const
{
    // New LampData entries go after the last LampData entry, so they stay ahead of the
    // PhotometricObj entry.
    return kind && *kind == kKindLampData ? AfterLastOf(lampData_) : TVI_LAST;
}

UINT CTYXViewHolderLightEmittingObj::GetClipboardFormat() const
{
    // Emergency objects travel under the same format as the others.
    return EditorClipboardFormat(kKindLightEmittingObj);
}

CTYXViewHolder* CTYXViewHolderLightEmittingObj::FindViewHolder(CTYXHolder* holder)
{
    if (CTYXViewHolder* self = CTYXViewHolder::FindViewHolder(holder)) return self;
    for (auto& child : lampData_)
        if (CTYXViewHolder* found = child->FindViewHolder(holder)) return found;
    // LampData subtrees are searched before the PhotometricObj.
    return photometric_ ? photometric_->FindViewHolder(holder) : nullptr;
}

HRESULT CTYXViewHolderLightEmittingObj::RemoveChildByCommand(CTYXHolder* child)
{
    if (DYNAMIC_DOWNCAST(CTYXHolderLampData, child)) return RemoveLampDataByCommand(child);
    if (DYNAMIC_DOWNCAST(CTYXHolderPhotometricObj, child)) return RemovePhotometricObjByCommand(child);
    return E_INVALIDARG;
}

HRESULT CTYXViewHolderLightEmittingObj::RemoveLampDataByCommand(CTYXHolder* child)
{
    return RemoveByCommand<CTYXHolderLampData>(*this, GetLightEmittingObjHolder(), child);
}

HRESULT CTYXViewHolderLightEmittingObj::NewChild(const int* kind)
{
    if (!kind) return E_INVALIDARG;
    if (*kind == kKindLampData) return NewLampData();
    if (*kind == kKindPhotometricObj) return NewPhotometricObj();
    return E_INVALIDARG;
}

void CTYXViewHolderLightEmittingObj::NewChildCommand(const int* kind) { NewChild(kind); }

HRESULT CTYXViewHolderLightEmittingObj::NewLampData()
{
    HRESULT hr = S_OK;
    // A blank LampData with no fill step.
    auto holder = NewHolder<CTYXHolderLampData, ILampData>(CLSID_LampData, &hr);
    if (!holder) return hr;
    return AddLampDataByCommand(std::move(holder));
}

HRESULT CTYXViewHolderLightEmittingObj::AddChildByCommand(std::unique_ptr<CTYXHolder> child)
{
    if (auto lamp = TakeAs<CTYXHolderLampData>(child)) return AddLampDataByCommand(std::move(lamp));
    // A PhotometricObj child is never added beside the current one; it replaces it.
    if (auto photometric = TakeAs<CTYXHolderPhotometricObj>(child))
        return ReplacePhotometricObjByCommand(std::move(photometric));
    return E_INVALIDARG;
}

HRESULT CTYXViewHolderLightEmittingObj::AddLampDataByCommand(std::unique_ptr<CTYXHolderLampData> child)
{
    if (!child) return E_INVALIDARG;
    return Run(*this, AddCommand(GetLightEmittingObjHolder(), std::move(child)));
}

HRESULT CTYXViewHolderLightEmittingObj::ReplacePhotometricObjByCommand(std::unique_ptr<CTYXHolderPhotometricObj> child)
{
    CTYXHolderLightEmittingObj* leo = GetLightEmittingObjHolder();
    if (!child || !leo) return E_INVALIDARG;
    auto command = std::make_unique<CCmdReplaceHolderPhotometric>();
    // The current PhotometricObj, which may be null, goes to the command along with the new one;
    // if InitReplace does not return S_OK, the command and the new holder are destroyed here.
    const HRESULT hr = command->InitReplace(leo, std::move(child), leo->GetPhotometricObj());
    if (hr != S_OK) return hr;
    return Run(*this, std::move(command));
}

void CTYXViewHolderLightEmittingObj::ImportFromEulumdat(const int*)
{
    std::u16string path;
    if (!AskEulumdatFile(&path)) return;
    HRESULT hr = S_OK;
    // The object reads the file through LoadFromFile, not through a Eulumdat-specific method.
    auto holder = NewHolder<CTYXHolderPhotometricObj, IPhotometricObj>(
        CLSID_PhotometricObj, FromFile(&IPhotometricObj::LoadFromFile, path), &hr);
    if (!holder) {
        ReportImportFailure(path, hr);
        return;
    }
    ReplacePhotometricObjByCommand(std::move(holder));
}

void CTYXViewHolderLightEmittingObj::Paste()
{
    const UINT lampFormat = EditorClipboardFormat(kKindLampData);
    const UINT photometricFormat = EditorClipboardFormat(kKindPhotometricObj);
    // hr starts as E_FAIL, so when neither format is present, the report shows E_FAIL; when a
    // creation fails, the report shows that creation's reason.
    HRESULT hr = E_FAIL;
    // LampData is preferred: a PhotometricObj on the clipboard is read only when no LampData is
    // present, even though OnUpdatePaste enables Paste for either.
    if (GetClipboardHandle(&lampFormat, nullptr) == S_OK) {
        auto holder = NewHolder<CTYXHolderLampData, ILampData>(CLSID_LampData, FromClipboard(lampFormat), &hr);
        if (holder) {
            // Once a holder exists, the command's result is not reported here.
            AddLampDataByCommand(std::move(holder));
            return;
        }
    } else if (GetClipboardHandle(&photometricFormat, nullptr) == S_OK) {
        auto holder = NewHolder<CTYXHolderPhotometricObj, IPhotometricObj>(CLSID_PhotometricObj,
                                                                           FromClipboard(photometricFormat), &hr);
        if (holder) {
            ReplacePhotometricObjByCommand(std::move(holder));
            return;
        }
    }
    ReportPasteFailure(hr);
}

void CTYXViewHolderLightEmittingObj::OnUpdateNewCommands(CCmdUI* cmdUI)
{
    if (!cmdUI) return;
    // Command 32785 (a new PhotometricObj) creates nothing: it stays disabled.
    Enable(cmdUI, cmdUI->m_nID == ID_ADD_LAMPDATA || cmdUI->m_nID == ID_ADD_EULUMDAT_PHOTOMETRICOBJ);
}

void CTYXViewHolderLightEmittingObj::OnUpdatePaste(CCmdUI* cmdUI)
{
    // Enabled when either child format is present.
    Enable(cmdUI, ClipboardHas(EditorClipboardFormat(kKindLampData)) ||
                      ClipboardHas(EditorClipboardFormat(kKindPhotometricObj)));
}

BOOL CTYXViewHolderLightEmittingObj::CanDeleteChild(CTYXHolder* child) const
{
    CTYXHolderLightEmittingObj* leo = GetLightEmittingObjHolder();
    // Only LampData can be deleted, and only while at least two remain; a PhotometricObj is always
    // refused.
    return leo && DYNAMIC_DOWNCAST(CTYXHolderLampData, child) && leo->GetLampDataCount() > 1 ? TRUE : FALSE;
}

HRESULT CTYXViewHolderLightEmittingObj::RemoveChildView(CTYXHolder* child)
{
    // Only the LampData list is searched; the PhotometricObj entry is not removed by this method.
    auto it = FindIn(lampData_, child);
    if (it == lampData_.end()) return E_FAIL;
    std::unique_ptr<CTYXViewHolder> entry = std::move(*it);
    lampData_.erase(it);
    DeleteChildView(std::move(entry), GetTreeWnd() && GetTreeWnd()->IsInActiveFrame());
    return S_OK;
}

HRESULT CTYXViewHolderLightEmittingObj::RemoveLampDataView(CTYXHolder* child)
{
    // The kind is checked before the LampData list is searched.
    return DYNAMIC_DOWNCAST(CTYXHolderLampData, child) ? RemoveChildView(child) : E_FAIL;
}

void CTYXViewHolderLightEmittingObj::RemoveChildViewByObject(IUnknown* object)
{
    if (!object) return;
    if (ComPtr<ILampData> lamp; SUCCEEDED(object->QueryInterface(IID_ILampData, lamp.ReleaseAndGetVoidAddressOf())) &&
                                lamp) {
        LONG index = -1;
        // If the object does not report its index, nothing is removed.
        if (lamp->get_Index(&index) != S_OK) return;
        auto it = AtIndexIfSame(lampData_, index, object);
        if (it == lampData_.end()) return;
        std::unique_ptr<CTYXViewHolder> entry = std::move(*it);
        lampData_.erase(it);
        DeleteChildView(std::move(entry), true);
        return;
    }
    if (ComPtr<IPhotometricObj> photometric;
        SUCCEEDED(object->QueryInterface(IID_IPhotometricObj, photometric.ReleaseAndGetVoidAddressOf())) &&
        photometric && photometric_ && photometric_->GetHolder() && photometric_->GetHolder()->IsSameObject(object)) {
        // Selection follows the removal in every case.
        DeleteChildView(std::move(photometric_), true);
    }
}

HRESULT CTYXViewHolderLightEmittingObj::InsertChildView(CTYXHolder* child)
{
    if (DYNAMIC_DOWNCAST(CTYXHolderLampData, child)) return InsertLampDataView(child);
    if (DYNAMIC_DOWNCAST(CTYXHolderPhotometricObj, child)) return InsertPhotometricObjView(child);
    return E_FAIL;
}

HRESULT CTYXViewHolderLightEmittingObj::InsertLampDataView(CTYXHolder* child)
{
    // An existing LampData entry is left alone and the result is S_OK.
    if (FindIn(lampData_, child) != lampData_.end()) return S_OK;
    const bool select = GetTreeWnd() && GetTreeWnd()->IsInActiveFrame();
    CTYXHolderLightEmittingObj* leo = GetLightEmittingObjHolder();
    const int at =
        leo ? PositionOf(child, leo->GetLampDataCount(), [leo](int i) { return leo->GetLampData(i); }) : -1;
    return AddChildView<CTYXViewHolderLampData>(lampData_, child, select, at);
}

HRESULT CTYXViewHolderLightEmittingObj::InsertPhotometricObjView(CTYXHolder* child)
{
    // A holder of another kind is rejected before the entry is touched.
    if (!DYNAMIC_DOWNCAST(CTYXHolderPhotometricObj, child)) return E_FAIL;
    CLeftView* tree = GetTreeWnd();
    if (photometric_) {
        // The entry stays and stands over the new holder; pages bound to the
        // replaced one are rebuilt.
        photometric_->SetHolder(child);
        // These calls come after SetHolder, so the observer, the tree image and any open pages all
        // act on the new holder.
        photometric_->ReattachObserver();
        photometric_->UpdateTreeImage();
        if (photometric_->ShowsPages() && tree) tree->OnSelChanged();
    } else {
        auto entry = std::make_unique<CTYXViewHolderPhotometricObj>();
        const HRESULT hr = entry->Init(child, tree, this);
        if (hr != S_OK) return hr;
        photometric_ = std::move(entry);
    }
    // Either way, the entry is selected when the tree is in the active frame.
    if (tree && tree->IsInActiveFrame()) tree->SelectEntry(photometric_.get());
    return S_OK;
}

void CTYXViewHolderLightEmittingObj::OnUpdateExportEulumdat(CCmdUI* cmdUI)
{
    CTYXHolderLightEmittingObj* leo = GetLightEmittingObjHolder();
    // Export is enabled only when there is at least one LampData and a PhotometricObj entry.
    Enable(cmdUI, leo && leo->GetLampDataCount() > 0 && photometric_);
}

std::u16string CTYXViewHolderLightEmittingObj::ExportName(const std::u16string& documentPath, LONG dataItemIndex,
                                                          LONG index)
{
    // Paths may come from Windows users: either separator ends a folder.
    const std::size_t slash = documentPath.find_last_of(u"/\\");
    // Only the last path component is kept. For example, "C:\docs\lamp.tyx" becomes "lamp.tyx",
    // and an empty path gives an empty name.
    std::u16string name = slash == std::u16string::npos ? documentPath : documentPath.substr(slash + 1);
    auto number = [](LONG value) {
        // to_string yields only ASCII digits and a minus sign, so widening each char gives the
        // same text in UTF-16.
        const std::string digits = std::to_string(value);
        return std::u16string(digits.begin(), digits.end());
    };
    // Example: name "lamp.tyx", DataItem index 0 and index 2 give "lamp.tyx_0_2.ldt"; an empty
    // path with unknown indices gives "_-1_-1.ldt".
    return name + u"_" + number(dataItemIndex) + u"_" + number(index) + u".ldt";
}

void CTYXViewHolderLightEmittingObj::ExportEulumdat(const std::u16string* documentPath)
{
    CTYXHolderLightEmittingObj* leo = GetLightEmittingObjHolder();
    if (!leo) return;
    ComPtr<IUnknown> unknown;
    ComPtr<ILightEmittingObj> object;
    // Missing either the object or its ILightEmittingObj interface shows the export-failed message
    // before any dialog opens.
    if (leo->GetObject(unknown.ReleaseAndGetAddressOf()) != S_OK || !unknown ||
        FAILED(unknown->QueryInterface(IID_ILightEmittingObj, object.ReleaseAndGetVoidAddressOf())) || !object) {
        AfxMessageBox(kMsgExportFailed, MB_OK);
        return;
    }
    LONG dataItemIndex = -1;
    LONG index = -1;
    ComPtr<IDataItem> dataItem;
    // Both indices stay -1 when they cannot be read; the results of get_Index are not checked.
    if (object->get_DataItem(dataItem.ReleaseAndGetAddressOf()) == S_OK && dataItem) dataItem->get_Index(&dataItemIndex);
    object->get_Index(&index);
    const std::u16string name = ExportName(documentPath ? *documentPath : std::u16string(), dataItemIndex, index);
    // FALSE makes this a save dialog. It suggests the built name, adds .ldt when no extension is
    // typed, and asks before overwriting a file.
    CFileDialog dialog(FALSE, u"ldt", name.c_str(), ui::OFN_HIDEREADONLY | ui::OFN_OVERWRITEPROMPT,
                       u"LDT Files (*.ldt)|*.ldt|All Files (*.*)|*.*||");
    // Cancelling the dialog writes nothing and shows no message.
    if (dialog.DoModal() != IDOK) return;
    CLdtWriter writer(object.Get());
    // Any result other than S_OK from the writer shows the same failure message.
    if (writer.WriteLdtFile(dialog.GetPathName()) != S_OK) AfxMessageBox(kMsgExportFailed, MB_OK);
}
