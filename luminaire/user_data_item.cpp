// The UserDataItem: an item another application keeps in the product. It has
// no class of its own and hands back what it was loaded with.
#include "luminaire/object_io.h"
#include "luminaire/objects.h"
#include "platform/stg/stg.h"

namespace luminaire {

// Answers only kLuminaireObjectIid, with the object's own IUnknown; any other interface id gets
// null.
void* UserDataItem::QueryOtherInterface(REFIID riid) noexcept
{
    return riid == kLuminaireObjectIid ? GetUnknown() : nullptr;
}

HRESULT UserDataItem::get_Index(LONG* value)
{
    return Out(index, value);
}

HRESULT UserDataItem::get_CLSID(CLSID* clsid)
{
    return Out(m_.clsid, clsid);
}

// IPersistStorage

HRESULT UserDataItem::GetClassID(CLSID* clsid)
{
    // Gives the class the item was loaded or created with, the same one get_CLSID reports.
    return Out(m_.clsid, clsid);
}

HRESULT UserDataItem::IsDirty()
{
    return dirty_ ? S_OK : S_FALSE;
}

HRESULT UserDataItem::InitNew(IStorage* storage)
{
    return storage_.InitNew(storage);
}

HRESULT UserDataItem::Load(IStorage* storage)
{
    // The storage state is checked before anything is read, so a refused call reads nothing.
    if (HRESULT hr = storage_.CanLoad(storage); FAILED(hr)) return hr;
    return Guard([&] {
        // Read into a fresh model and moved in only on success, so a failed load leaves m_, the
        // storage state and dirty_ as they were.
        UserDataItemModel read;
        const HRESULT hr = LoadUserDataItemFromStorage(storage, read);
        if (FAILED(hr)) return hr;
        m_ = std::move(read);
        storage_.Loaded();
        dirty_ = false;
        return S_OK;
    });
}

HRESULT UserDataItem::Save(IStorage* storage, BOOL sameAsLoad)
{
    if (HRESULT hr = storage_.CanSave(storage); FAILED(hr)) return hr;
    return Guard([&] {
        const HRESULT hr = SaveUserDataItemToStorage(storage, m_);
        if (FAILED(hr)) return hr;
        storage_.Saved();
        // Only a save into the storage it was loaded from clears dirty_; a save into another
        // storage leaves the object dirty.
        if (sameAsLoad) dirty_ = false;
        return S_OK;
    });
}

HRESULT UserDataItem::SaveCompleted(IStorage* storage)
{
    return storage_.SaveCompleted(storage);
}

HRESULT UserDataItem::HandsOffStorage()
{
    return storage_.HandsOff();
}

HRESULT CreateUserDataItem(const UserDataItemModel& model, REFIID riid, void** object) noexcept
{
    if (!object) return E_POINTER;
    *object = nullptr;
    return Guard([&] {
        ComPtr<UserDataItem> p = UserDataItem::Make();
        p->Assign(model);
        return p->QueryInterface(riid, object);
    });
}

HRESULT SnapshotOf(IUnknown* object, UserDataItemModel& model) noexcept
{
    UserDataItem* p = Implementation<UserDataItem>(object);
    // Null when object is not a UserDataItem, which is answered with E_INVALIDARG.
    if (!p) return E_INVALIDARG;
    return Guard([&] {
        model = p->Model();
        return S_OK;
    });
}

}  // namespace luminaire
