// The UserDataItem holder: a leaf that caches the item's index and class id.
#include "Tools/TYXEditor/binding/holder_user_data_item.h"

// Holds one IUserDataItem and caches its index and class id; as a leaf it has no children.
IMPLEMENT_DYNAMIC(CTYXHolderUserDataItem, CTYXHolder)

CTYXHolderUserDataItem::CTYXHolderUserDataItem() = default;

CTYXHolderUserDataItem::~CTYXHolderUserDataItem() = default;

// Rejects a null object or one without IUserDataItem with E_INVALIDARG, leaving the held item
// unchanged. On success it replaces the item, re-reads index and class id, and returns the class
// id read's result.
HRESULT CTYXHolderUserDataItem::SetObject(IUnknown* object)
{
    if (!object) return E_INVALIDARG;
    // Asked rather than assumed: a pointer of another kind must not be called
    // through this interface.
    ComPtr<IUserDataItem> item;
    if (FAILED(object->QueryInterface(IID_IUserDataItem, item.ReleaseAndGetVoidAddressOf())) || !item)
        return E_INVALIDARG;
    object_ = item;
    ReadValue(object_, &IUserDataItem::get_Index, index_);
    return ReadValue(object_, &IUserDataItem::get_CLSID, clsid_);
}

// Gives the held item as IUnknown with a new reference for the caller to release; E_FAIL while
// nothing is held.
HRESULT CTYXHolderUserDataItem::QueryObject(IUnknown** object) const
{
    if (!object) return E_POINTER;
    *object = object_.Get();
    if (!*object) return E_FAIL;
    (*object)->AddRef();
    return S_OK;
}

HRESULT CTYXHolderUserDataItem::GetObject(IUnknown** object) const
{
    return QueryObject(object);
}

HRESULT CTYXHolderUserDataItem::ExportXml(const std::u16string&)
{
    return E_NOTIMPL;
}

// Identity is pointer equality with the held item seen as IUnknown; null never matches.
BOOL CTYXHolderUserDataItem::IsSameObject(IUnknown* object) const
{
    return object && static_cast<IUnknown*>(object_.Get()) == object;
}

// The search ends at this leaf and matches only its own object.
CTYXHolder* CTYXHolderUserDataItem::FindHolder(IUnknown* object)
{
    return IsSameObject(object) ? this : nullptr;
}

// A leaf has no child list, so the child operations answer E_NOTIMPL.
HRESULT CTYXHolderUserDataItem::AddChild(IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CTYXHolderUserDataItem::RemoveChild(IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CTYXHolderUserDataItem::InsertChildHolder(std::unique_ptr<CTYXHolder>&)
{
    return E_NOTIMPL;
}

HRESULT CTYXHolderUserDataItem::RemoveChildHolder(CTYXHolder*, std::unique_ptr<CTYXHolder>*)
{
    return E_NOTIMPL;
}
