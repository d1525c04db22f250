/*
 * Binds the editor to one product object and its children. SetObject reads the product's
 * descriptive members and its default distance and mounting height for each mounting kind, builds
 * one child holder per data item and per user data item in the object's index order, then loads
 * texts and user properties; AttachObject only swaps the pointer. Member setters go through the
 * base helpers with the member's bit; children go through the shared insert and remove helpers
 * with steps that refuse an object already listed. Pictures and user pictures are asked of the
 * object on each call, and a change is announced after the object accepts it.
 */
#include "Tools/TYXEditor/binding/holder_product.h"

#include <limits>
#include <new>

#include "Tools/TYXEditor/binding/text_xml.h"
#include "platform/com/oleauto.h"

// Gives the class the runtime class information, with CTYXHolder as its base, that
// DYNAMIC_DOWNCAST tests.
IMPLEMENT_DYNAMIC(CTYXHolderProduct, CTYXHolder)

namespace {

// The identity of an object (its IUnknown), without a reference; null for
// null or an object that answers no IUnknown.
IUnknown* IdentityOf(IUnknown* object)
{
    if (!object) return nullptr;
    ComPtr<IUnknown> identity;
    // The IUnknown that QueryInterface returns is the same for every interface of one object, so
    // these pointers tell two interfaces of one object from two objects.
    if (FAILED(object->QueryInterface(IID_IUnknown, identity.ReleaseAndGetVoidAddressOf()))) return nullptr;
    // The ComPtr drops its reference on return; the pointer is only compared, not called.
    return identity.Get();
}

} // namespace

// Both vectors have one entry per mounting kind from the start, so the kind lookups can index them
// before any load.
CTYXHolderProduct::CTYXHolderProduct()
    : defaultDistances_(kProductMountingKindCount, 0.0), defaultMountingHeights_(kProductMountingKindCount, 0.0)
{
}

// The members go in reverse order: the children, user properties and texts
// first, the object last.
CTYXHolderProduct::~CTYXHolderProduct() = default;

// ---------------------------------------------------------------------------
// Object and tree

HRESULT CTYXHolderProduct::SetObject(IUnknown* object)
{
    if (!object) return E_INVALIDARG;
    ComPtr<IProduct> product;
    if (FAILED(object->QueryInterface(IID_IProduct, product.ReleaseAndGetVoidAddressOf())) || !product)
        return E_INVALIDARG;
    // The same product handed again keeps its pointer; a different one replaces it, releasing the
    // old.
    if (product.Get() != object_.Get()) object_ = product;
    IProduct* p = object_.Get();
    // The product writes its XML form once for the whole tree (its text
    // parts: texts and user properties, XmlSaveOf): the data items take
    // their elements from it.
    binding::XmlLoadScope xml(p);

    ReadString(p, &IProduct::get_Manufacturer, manufacturer_);
    ReadValue(p, &IProduct::get_Type, type_);
    ReadValue(p, &IProduct::get_ArticleID, articleID_);
    ReadValue(p, &IProduct::get_TimeStamp, timeStamp_);
    ReadValue(p, &IProduct::get_MountingTypes, mountingKinds_);
    ReadValue(p, &IProduct::get_ReferencePlane, referencePlane_);
    ReadValue(p, &IProduct::get_Language, language_);
    ReadValue(p, &IProduct::get_Country, country_);
    ReadValue(p, &IProduct::get_GrossPrice, grossPrice_);
    ReadString(p, &IProduct::get_Currency, currency_);
    ReadValue(p, &IProduct::get_TYXVersion, tyxVersion_);
    ReadValue(p, &IProduct::get_SavePictures, savePictures_);
    ReadValue(p, &IProduct::get_ExtraLong, extraLong_);
    ReadValue(p, &IProduct::get_HasM4D, hasM4D_);
    // These two counts, taken at load, set how many child holders are built below.
    ReadValue(p, &IProduct::get_DataItemCount, loadedDataItemCount_);
    ReadValue(p, &IProduct::get_UserDataItemCount, loadedUserDataItemCount_);

    try {
        // A second load starts the lists again: child holder i must stay
        // the partner of the object's child i (and of validator i).
        dataItems_.clear();
        userDataItems_.clear();
        // One holder per index, one whose object cannot be had too, so that
        // the positions keep matching the object's indexes.
        for (LONG i = 0; i < loadedDataItemCount_; ++i) {
            auto holder = std::make_unique<CTYXHolderDataItem>();
            ComPtr<IDataItem> child;
            // A refused child is made null and its holder is still built, empty: if item 2 of 5 is
            // refused, position 2 holds an unloaded holder and item 3 stays at position 3.
            if (p->GetDataItem(i, child.ReleaseAndGetAddressOf()) != S_OK) child = nullptr;
            // AdoptChild is called with the index and count even when the child is null, before
            // the holder loads its object.
            binding::XmlLoadScope::AdoptChild(p, u"DataItems", u"DataItem", loadedDataItemCount_, i, child.Get());
            // The load result is dropped: a child that loads badly keeps its slot rather than
            // shifting those after it.
            if (child) (void)holder->SetObject(child.Get());
            holder->SetParent(this);
            dataItems_.push_back(std::move(holder));
        }
        for (LONG i = 0; i < loadedUserDataItemCount_; ++i) {
            auto holder = std::make_unique<CTYXHolderUserDataItem>();
            ComPtr<IUserDataItem> child;
            if (p->GetUserDataItem(i, child.ReleaseAndGetAddressOf()) != S_OK) child = nullptr;
            // User data items get no AdoptChild call; otherwise the same one-holder-per-index rule
            // holds.
            if (child) (void)holder->SetObject(child.Get());
            holder->SetParent(this);
            userDataItems_.push_back(std::move(holder));
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory here leaves the lists holding the holders built so far, with the
        // mounting values, texts and user properties not read.
        return E_OUTOFMEMORY;
    }

    for (int i = 0; i < kProductMountingKindCount; ++i) {
        // Entry i holds mounting kind 1 << i: i = 3 asks kind 8; a refused read stores 0.
        const LONG kind = LONG{1} << i;
        double distance = 0.0;
        double height = 0.0;
        if (p->get_DefaultDistance(kind, &distance) != S_OK) distance = 0.0;
        if (p->get_DefaultMountingHeight(kind, &height) != S_OK) height = 0.0;
        defaultDistances_[static_cast<std::size_t>(i)] = distance;
        defaultMountingHeights_[static_cast<std::size_t>(i)] = height;
    }

    // From the texts, only E_OUTOFMEMORY fails the load; the user-property load's result is
    // ignored.
    if (LoadTexts() == E_OUTOFMEMORY) return E_OUTOFMEMORY;
    (void)LoadUserProps();
    return S_OK;
}

HRESULT CTYXHolderProduct::AttachObject(IUnknown* object)
{
    // Unlike SetObject, null detaches and nothing is read: the cached members, child holders and
    // texts stay as they were.
    if (!object) {
        object_ = nullptr;
        return S_OK;
    }
    ComPtr<IProduct> product;
    if (FAILED(object->QueryInterface(IID_IProduct, product.ReleaseAndGetVoidAddressOf())) || !product)
        return E_INVALIDARG;
    object_ = product;
    return S_OK;
}

HRESULT CTYXHolderProduct::GetObject(IUnknown** object) const
{
    if (!object) return E_POINTER;
    *object = object_.Get();
    // Without a product the call still succeeds, with a null out pointer.
    if (*object) (*object)->AddRef();
    return S_OK;
}

HRESULT CTYXHolderProduct::ExportXml(const std::u16string& path)
{
    if (!object_) return E_FAIL;
    com::BStr text(path);
    // A null BSTR is taken as out of memory only when the path is non-empty; for an empty path it
    // is passed on to SaveToXmlFile as it is.
    if (!text.Get() && !path.empty()) return E_OUTOFMEMORY;
    return object_->SaveToXmlFile(text.Get());
}

BOOL CTYXHolderProduct::IsSameObject(IUnknown* object) const
{
    if (!object || !object_) return FALSE;
    // The direct pointer match is tried first; only otherwise are the two identities queried.
    if (static_cast<IUnknown*>(object_.Get()) == object) return TRUE;
    // Another interface of the same object is the same object.
    const IUnknown* identity = IdentityOf(object);
    return identity && identity == IdentityOf(object_.Get()) ? TRUE : FALSE;
}

CTYXHolder* CTYXHolderProduct::FindHolder(IUnknown* object)
{
    return FindInTree(object);
}

int CTYXHolderProduct::GetChildCount() const
{
    // CountAcross and ChildAcross get the two lists in the same order, data items then user data
    // items.
    return CountAcross(dataItems_, userDataItems_);
}

CTYXHolder* CTYXHolderProduct::GetChild(int index) const
{
    return ChildAcross(index, dataItems_, userDataItems_);
}

CTYXHolderDataItem* CTYXHolderProduct::GetDataItem(int index) const
{
    return static_cast<CTYXHolderDataItem*>(ChildAcross(index, dataItems_));
}

CTYXHolderUserDataItem* CTYXHolderProduct::GetUserDataItem(int index) const
{
    return static_cast<CTYXHolderUserDataItem*>(ChildAcross(index, userDataItems_));
}

// ---------------------------------------------------------------------------
// Children

HRESULT CTYXHolderProduct::CheckNotListed(IUnknown* object, bool userItem) const
{
    if (!object_) return E_FAIL;
    IUnknown* identity = IdentityOf(object);
    // An object that answers no IUnknown cannot be compared and is refused.
    if (!identity) return E_INVALIDARG;
    LONG count = 0;
    if (userItem) {
        // A refused count is taken as 0: nothing is compared and the object passes.
        if (object_->get_UserDataItemCount(&count) != S_OK) count = 0;
    } else {
        if (object_->get_DataItemCount(&count) != S_OK) count = 0;
    }
    // The object's own current lists are searched, not the holder lists, so a child the object
    // holds is found even when its holder is empty.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IUnknown> listed;
        HRESULT hr;
        if (userItem) {
            ComPtr<IUserDataItem> item;
            hr = object_->GetUserDataItem(i, item.ReleaseAndGetAddressOf());
            listed = item;
        } else {
            ComPtr<IDataItem> item;
            hr = object_->GetDataItem(i, item.ReleaseAndGetAddressOf());
            listed = item;
        }
        // A match by pointer or by identity means the object is already a child: E_INVALIDARG,
        // with nothing changed.
        if (hr == S_OK && listed && (listed.Get() == object || IdentityOf(listed.Get()) == identity))
            return E_INVALIDARG;
    }
    return S_OK;
}

CTYXChildSteps CTYXHolderProduct::Steps(bool userItem) const
{
    CTYXChildSteps steps;
    steps.passResult = true;
    steps.misplaced = E_INVALIDARG;
    // Both lambdas capture this, so the steps must not be kept beyond the holder; userItem picks
    // the list in each.
    steps.check = [this, userItem](IUnknown* child) { return CheckNotListed(child, userItem); };
    steps.insertAt = [this, userItem](LONG at, IUnknown* child) {
        // Positional inserts go through the object's IProductInsert side, chosen by list.
        return userItem ? InsertBySide(object_.Get(), &IProductInsert::InsertUserDataItem, at, child)
                        : InsertBySide(object_.Get(), &IProductInsert::InsertDataItem, at, child);
    };
    return steps;
}

HRESULT CTYXHolderProduct::InsertDataItem(std::unique_ptr<CTYXHolder>& holder, LONG at)
{
    // A null holder or no product is refused before anything is moved; on these refusals the
    // holder stays with the caller.
    if (!holder || !object_) return E_INVALIDARG;
    // The holder list and the object's add method travel together so that holder position i and
    // object index i change in step.
    return InsertChildInto(dataItems_, holder, object_, &IProduct::AddDataItem, Steps(false), at);
}

HRESULT CTYXHolderProduct::InsertUserDataItem(std::unique_ptr<CTYXHolder>& holder, LONG at)
{
    if (!holder || !object_) return E_INVALIDARG;
    return InsertChildInto(userDataItems_, holder, object_, &IProduct::AddUserDataItem, Steps(true), at);
}

HRESULT CTYXHolderProduct::RemoveDataItem(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out, LONG* at)
{
    return RemoveChildFrom(dataItems_, holder, out, object_, &IProduct::RemoveDataItem, &IDataItem::get_Index,
                           Steps(false), at);
}

HRESULT CTYXHolderProduct::RemoveUserDataItem(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out, LONG* at)
{
    return RemoveChildFrom(userDataItems_, holder, out, object_, &IProduct::RemoveUserDataItem,
                           &IUserDataItem::get_Index, Steps(true), at);
}

HRESULT CTYXHolderProduct::InsertChildHolder(std::unique_ptr<CTYXHolder>& holder)
{
    // The holder's runtime class picks the list; any other class is refused and the holder stays
    // with the caller.
    if (DYNAMIC_DOWNCAST(CTYXHolderDataItem, holder.get())) return InsertDataItem(holder);
    if (DYNAMIC_DOWNCAST(CTYXHolderUserDataItem, holder.get())) return InsertUserDataItem(holder);
    return E_INVALIDARG;
}

HRESULT CTYXHolderProduct::RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out)
{
    if (DYNAMIC_DOWNCAST(CTYXHolderDataItem, holder)) return RemoveDataItem(holder, out);
    if (DYNAMIC_DOWNCAST(CTYXHolderUserDataItem, holder)) return RemoveUserDataItem(holder, out);
    return E_INVALIDARG;
}

HRESULT CTYXHolderProduct::AddChild(IUnknown* object)
{
    if (!object) return E_INVALIDARG;
    {
        ComPtr<IDataItem2> item;
        // The data-item test asks for IDataItem2, not IDataItem: an object answering only
        // IDataItem falls to the user-data-item test and is refused unless it answers
        // IUserDataItem.
        if (SUCCEEDED(object->QueryInterface(IID_IDataItem2, item.ReleaseAndGetVoidAddressOf())) && item)
            return AddDataItemObject(item.Get());
    }
    ComPtr<IUserDataItem> item;
    if (SUCCEEDED(object->QueryInterface(IID_IUserDataItem, item.ReleaseAndGetVoidAddressOf())) && item)
        return AddUserDataItemObject(item.Get());
    return E_INVALIDARG;
}

HRESULT CTYXHolderProduct::AddDataItemObject(IDataItem* object)
{
    if (!object) return E_INVALIDARG;
    // Before a holder is built and loaded for nothing.
    if (const HRESULT hr = CheckNotListed(object, false); hr != S_OK) return hr;
    // The first lambda loads a new holder with the child, the second inserts it into dataItems_
    // and the object.
    return AddChildAs<CTYXHolderDataItem, IDataItem>(
        object, [](CTYXHolderDataItem& holder, IDataItem* child) { return holder.SetObject(child); },
        [this](std::unique_ptr<CTYXHolder>& holder) { return InsertDataItem(holder); });
}

HRESULT CTYXHolderProduct::AddUserDataItemObject(IUserDataItem* object)
{
    if (!object) return E_INVALIDARG;
    if (const HRESULT hr = CheckNotListed(object, true); hr != S_OK) return hr;
    return AddChildAs<CTYXHolderUserDataItem, IUserDataItem>(
        object, [](CTYXHolderUserDataItem& holder, IUserDataItem* child) { return holder.SetObject(child); },
        [this](std::unique_ptr<CTYXHolder>& holder) { return InsertUserDataItem(holder); });
}

// ---------------------------------------------------------------------------
// Members

HRESULT CTYXHolderProduct::SetManufacturer(const std::u16string& value)
{
    // Each setter hands the object's put method, the cached member and the member's bit to the
    // base helper; the bit is what the change hint carries.
    return PutString(object_, &IProduct::put_Manufacturer, manufacturer_, std::u16string_view(value),
                     kProductManufacturer);
}

HRESULT CTYXHolderProduct::SetType(LONG value)
{
    return PutValue(object_, &IProduct::put_Type, type_, value, kProductType);
}

HRESULT CTYXHolderProduct::SetArticleID(LONG value)
{
    return PutValue(object_, &IProduct::put_ArticleID, articleID_, value, kProductArticleID);
}

HRESULT CTYXHolderProduct::SetTimeStamp(LONG value)
{
    return PutValue(object_, &IProduct::put_TimeStamp, timeStamp_, value, kProductTimeStamp);
}

HRESULT CTYXHolderProduct::SetMountingKinds(LONG value)
{
    return PutValue(object_, &IProduct::put_MountingTypes, mountingKinds_, value, kProductMountingKinds);
}

HRESULT CTYXHolderProduct::SetReferencePlane(LONG value)
{
    return PutValue(object_, &IProduct::put_ReferencePlane, referencePlane_, value, kProductReferencePlane);
}

HRESULT CTYXHolderProduct::SetLanguage(LONG value)
{
    return PutValue(object_, &IProduct::put_Language, language_, value, kProductLanguage);
}

HRESULT CTYXHolderProduct::SetCountry(LONG value)
{
    return PutValue(object_, &IProduct::put_Country, country_, value, kProductCountry);
}

HRESULT CTYXHolderProduct::SetGrossPrice(double value)
{
    return PutValue(object_, &IProduct::put_GrossPrice, grossPrice_, value, kProductGrossPrice);
}

HRESULT CTYXHolderProduct::SetCurrency(const std::u16string& value)
{
    return PutString(object_, &IProduct::put_Currency, currency_, std::u16string_view(value), kProductCurrency);
}

HRESULT CTYXHolderProduct::SetSavePictures(LONG value)
{
    return PutValue(object_, &IProduct::put_SavePictures, savePictures_, value, kProductSavePictures);
}

HRESULT CTYXHolderProduct::SetM4DFile(const std::u16string& path)
{
    if (!object_) return E_FAIL;
    // A null BSTR for a non-empty path is out of memory; an empty path goes on as it is.
    com::BStr text(path);
    if (!text.Get() && !path.empty()) return E_OUTOFMEMORY;
    CTYXMemberUnit hint;
    hint.SetMask(kProductM4DFile);
    // The second step reads the HasM4D flag back into hasM4D_, the only cached state the load
    // touches.
    return WriteThrough([&] { return object_->LoadM4DFile(text.Get()); },
                        [&] { ReadValue(object_, &IProduct::get_HasM4D, hasM4D_); }, hint);
}

// ---------------------------------------------------------------------------
// Mounting kinds

double CTYXHolderProduct::GetValueForKind(const std::vector<double>& values, DWORD kind)
{
    // MaskBitIndex with TRUE gives the position of the kind's bit, negative for a mask it refuses;
    // a negative position or one past the entries gives -1.0, the answer for a kind without an
    // entry.
    const int index = MaskBitIndex(kind, TRUE);
    if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return -1.0;
    return values[static_cast<std::size_t>(index)];
}

double CTYXHolderProduct::GetDefaultDistance(DWORD kind) const
{
    return GetValueForKind(defaultDistances_, kind);
}

double CTYXHolderProduct::GetDefaultMountingHeight(DWORD kind) const
{
    return GetValueForKind(defaultMountingHeights_, kind);
}

HRESULT CTYXHolderProduct::SetKindValue(HRESULT (IProduct::*put)(LONG, DOUBLE), std::vector<double>& values,
                                        double value, DWORD kind, MemberBit bit)
{
    // A kind past the twelve has no entry to keep the value in: it is
    // refused like a mask without a single bit.
    const int index = MaskBitIndex(kind, TRUE);
    if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return E_INVALIDARG;
    // The kind is checked before the object, so a kind without an entry is E_INVALIDARG even with
    // no product.
    if (!object_) return E_FAIL;
    CTYXMemberLong hint;
    hint.SetMask(bit);
    // The hint carries the kind as its value, so a listener can tell which entry changed, not only
    // which member.
    hint.SetValue(static_cast<LONG>(kind));
    IProduct* p = object_.Get();
    return WriteThrough([&] { return (p->*put)(static_cast<LONG>(kind), value); },
                        [&] { values[static_cast<std::size_t>(index)] = value; }, hint);
}

HRESULT CTYXHolderProduct::SetDefaultDistance(double value, DWORD kind)
{
    return SetKindValue(&IProduct::put_DefaultDistance, defaultDistances_, value, kind, kProductDefaultDistance);
}

HRESULT CTYXHolderProduct::SetDefaultMountingHeight(double value, DWORD kind)
{
    return SetKindValue(&IProduct::put_DefaultMountingHeight, defaultMountingHeights_, value, kind,
                        kProductDefaultMountingHeight);
}

// ---------------------------------------------------------------------------
// Pictures

template <class Insert, class Append>
HRESULT CTYXHolderProduct::PlacePicture(int index, int* newIndex, Insert&& insert, Append&& append)
{
    LONG before = 0;
    // object_ must be set: this template calls it without a check, and each caller tests it first.
    if (object_->get_PictureCount(&before) != S_OK) before = 0;
    // A position outside 0 .. before - 1 skips the insert and appends; an insert answering
    // E_NOINTERFACE (no IProductInsert) appends too. With 4 pictures, index 2 inserts at 2, while
    // 4 or -1 append.
    HRESULT hr = index >= 0 && index < before ? insert(static_cast<LONG>(index)) : E_NOINTERFACE;
    LONG at = index;
    if (hr == E_NOINTERFACE) {
        hr = append();
        // The index the picture really has, so that undoing the add removes
        // this picture and not the one that took its old place.
        LONG after = 0;
        // The new picture is taken to be the last: 5 pictures after gives index 4; if the count
        // cannot be read, before, the old count, is where an append lands.
        at = object_->get_PictureCount(&after) == S_OK && after > 0 ? after - 1 : before;
    }
    // A failed insert or append returns its result with no index given and nothing announced.
    if (hr != S_OK) return hr;
    if (newIndex) *newIndex = static_cast<int>(at);
    CTYXMemberUnit hint;
    hint.SetMask(kProductPictures);
    // Nothing is cached for pictures, so only the change is announced.
    NotifyChange(hint);
    return S_OK;
}

HRESULT CTYXHolderProduct::AddPicture(const std::u16string& path, int index, int* newIndex)
{
    if (!object_) return E_FAIL;
    com::BStr text(path);
    if (!text.Get() && !path.empty()) return E_OUTOFMEMORY;
    return PlacePicture(
        index, newIndex,
        [&](LONG at) {
            ComPtr<IProductInsert> insert;
            if (FAILED(object_->QueryInterface(IID_IProductInsert, insert.ReleaseAndGetVoidAddressOf())) || !insert)
                return E_NOINTERFACE;
            return insert->InsertPicture(at, text.Get(), 1);
        },
        [&] { return object_->AddPicture(text.Get(), 1); });
}

HRESULT CTYXHolderProduct::RemovePicture(int index)
{
    if (!object_) return E_FAIL;
    CTYXMemberUnit hint;
    hint.SetMask(kProductPictures);
    // The empty second step: no picture state is cached here, only the hint goes through
    // WriteThrough.
    return WriteThrough([&] { return object_->RemovePicture(index); }, [] {}, hint);
}

HRESULT CTYXHolderProduct::AddUserPicture(const std::u16string& path, int index, int* newId)
{
    if (!object_) return E_FAIL;
    com::BStr text(path);
    if (!text.Get() && !path.empty()) return E_OUTOFMEMORY;
    LONG id = index;
    // A negative index asks for a new id, one above the largest held: held ids 1, 2 and 7 give 8;
    // none held gives 1.
    if (index < 0) {
        std::vector<int> ids;
        try {
            // GetUserPictureIndexes appends, so it may throw bad_alloc; ids starts empty so only
            // this product's ids are compared.
            GetUserPictureIndexes(ids);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        int largest = 0; // counted from 0, so the first user picture gets id 1
        for (int held : ids)
            if (held > largest) largest = held;
        // At the largest int there is no id above, and largest + 1 would overflow.
        if (largest == std::numeric_limits<int>::max()) return E_FAIL; // no id left above
        id = largest + 1;
    }
    // A non-negative index is used as the id unchanged and goes straight to SetUserPicture.
    const HRESULT hr = object_->SetUserPicture(id, text.Get());
    if (hr != S_OK) return hr;
    if (newId) *newId = static_cast<int>(id);
    CTYXMemberUnit hint;
    hint.SetMask(kProductUserPictures);
    NotifyChange(hint);
    return S_OK;
}

HRESULT CTYXHolderProduct::RemoveUserPicture(int id)
{
    if (!object_) return E_FAIL;
    CTYXMemberUnit hint;
    hint.SetMask(kProductUserPictures);
    return WriteThrough([&] { return object_->RemoveUserPicture(id); }, [] {}, hint);
}

namespace {

// The object's picture-data side, checked before anything is written.
HRESULT PictureDataOf(IProduct* object, const std::vector<std::uint8_t>& bytes, const std::u16string& url,
                      ComPtr<IProductPictureData>& data, com::BStr& text)
{
    if (!object) return E_FAIL;
    // Empty bytes and sizes past what a LONG counts are refused, so the callers' casts of the size
    // to LONG keep its value.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<LONG>::max())) return E_INVALIDARG;
    const HRESULT hr = object->QueryInterface(IID_IProductPictureData, data.ReleaseAndGetVoidAddressOf());
    // Any answer but S_OK, success codes included, is reported as E_NOINTERFACE.
    if (hr != S_OK) return E_NOINTERFACE;
    text = com::BStr(url);
    // Checked before anything is written: no picture is placed when the URL cannot be converted.
    if (!text.Get() && !url.empty()) return E_OUTOFMEMORY;
    return S_OK;
}

}  // namespace

HRESULT CTYXHolderProduct::RestorePicture(const std::u16string& url, const std::vector<std::uint8_t>& bytes,
                                          int index, int* newIndex)
{
    ComPtr<IProductPictureData> data;
    com::BStr text;
    const HRESULT hr = PictureDataOf(object_.Get(), bytes, url, data, text);
    if (hr != S_OK) return hr;
    const auto size = static_cast<LONG>(bytes.size());
    // Shares AddPicture's insert-or-append placement, so newIndex follows the same rule of the
    // real position after an append.
    return PlacePicture(
        index, newIndex, [&](LONG at) { return data->InsertPictureData(at, text.Get(), size, bytes.data()); },
        [&] { return data->AddPictureData(text.Get(), size, bytes.data()); });
}

HRESULT CTYXHolderProduct::RestoreUserPicture(int id, const std::u16string& url,
                                              const std::vector<std::uint8_t>& bytes)
{
    // The id is the caller's here, not chosen as in AddUserPicture, so a negative one is refused
    // before the object is asked.
    if (id < 0) return E_INVALIDARG;
    ComPtr<IProductPictureData> data;
    com::BStr text;
    HRESULT hr = PictureDataOf(object_.Get(), bytes, url, data, text);
    if (hr != S_OK) return hr;
    hr = data->SetUserPictureData(id, text.Get(), static_cast<LONG>(bytes.size()), bytes.data());
    if (hr != S_OK) return hr;
    CTYXMemberUnit hint;
    hint.SetMask(kProductUserPictures);
    NotifyChange(hint);
    return S_OK;
}

HRESULT CTYXHolderProduct::GetPicture(int index, IPicture** picture) const
{
    if (!picture) return E_POINTER;
    if (!object_) return E_FAIL;
    return object_->GetPicture(index, picture);
}

HRESULT CTYXHolderProduct::GetUserPicture(int id, IPicture** picture) const
{
    if (!picture) return E_POINTER;
    if (!object_) return E_FAIL;
    return object_->GetUserPicture(id, picture);
}

std::u16string CTYXHolderProduct::GetPictureURL(int index) const
{
    if (!object_) return {};
    com::BStr url;
    // Any refusal yields an empty string, which cannot be told apart from an empty URL.
    if (object_->GetPictureUrl(index, url.ReleaseAndGetAddressOf()) != S_OK) return {};
    return std::u16string(url.View());
}

std::u16string CTYXHolderProduct::GetUserPictureURL(int id) const
{
    if (!object_) return {};
    com::BStr url;
    if (object_->GetUserPictureUrl(id, url.ReleaseAndGetAddressOf()) != S_OK) return {};
    return std::u16string(url.View());
}

LONG CTYXHolderProduct::GetPictureSize(int index) const
{
    LONG size = 0;
    // 0 stands for both no product and a refused call.
    if (!object_ || object_->GetPictureSize(index, &size) != S_OK) return 0;
    return size;
}

LONG CTYXHolderProduct::GetUserPictureSize(int id) const
{
    LONG size = 0;
    if (!object_ || object_->GetUserPictureSize(id, &size) != S_OK) return 0;
    return size;
}

void CTYXHolderProduct::GetPictureIndexes(std::vector<int>& indexes) const
{
    LONG count = 0;
    // Appends 0 .. count - 1 to whatever the vector already holds; nothing on refusal.
    if (!object_ || object_->get_PictureCount(&count) != S_OK) return;
    for (LONG i = 0; i < count; ++i)
        indexes.push_back(static_cast<int>(i));
}

void CTYXHolderProduct::GetUserPictureIndexes(std::vector<int>& ids) const
{
    GetUserPictureIndexes(ids, kUserPictureProbeEnd);
}

// The object lists its user pictures only by count; their ids may have gaps,
// so the ids are probed upward. An id the object holds but cannot make a
// picture of (damaged bytes, a file gone) still counts and is listed: it
// ends the probe as it should, and an added picture never takes its id and
// replaces it. An object that reports more pictures than it holds would keep
// the probe going to the last possible id; the probe stops at `probeEnd`
// (kUserPictureProbeEnd, 16M ids: far past what the editor hands out, max +
// 1, and a few tenths of a second of failing calls at worst).
void CTYXHolderProduct::GetUserPictureIndexes(std::vector<int>& ids, LONG probeEnd) const
{
    LONG count = 0;
    if (!object_ || object_->get_UserPictureCount(&count) != S_OK || count <= 0) return;
    LONG found = 0;
    // Stops when count ids are found or at probeEnd: with count 3 and ids 0, 4 and 9 held, the
    // probe ends after 9 with [0, 4, 9].
    for (LONG id = 0; found < count && id < probeEnd; ++id) {
        ComPtr<IPicture> picture;
        // Held means GetUserPicture answers S_OK or, failing that, GetUserPictureSize does.
        bool held = object_->GetUserPicture(id, picture.ReleaseAndGetAddressOf()) == S_OK;
        if (!held) {
            LONG size = 0;
            held = object_->GetUserPictureSize(id, &size) == S_OK;
        }
        if (!held) continue;
        // push_back may throw bad_alloc, which AddUserPicture catches.
        ids.push_back(static_cast<int>(id));
        ++found;
    }
}

// ---------------------------------------------------------------------------
// Texts and user properties

std::u16string CTYXHolderProduct::LookupLanguageString(const std::vector<std::u16string>& strings,
                                                       LANGID language) const
{
    // strings runs parallel to languageIds_: the language's position there picks the string; an
    // unknown language, or a strings list too short for that position, gives an empty string.
    for (std::size_t i = 0; i < languageIds_.size(); ++i)
        if (languageIds_[i] == language) return i < strings.size() ? strings[i] : std::u16string();
    return {};
}

std::u16string CTYXHolderProduct::GetUserPropDisplayName(const std::u16string& name, LANGID language) const
{
    std::u16string text;
    userProps_.GetUserPropDisplayName(text, name, language);
    return text;
}

std::u16string CTYXHolderProduct::GetUserPropText(const std::u16string& name, LANGID language) const
{
    std::u16string text;
    userProps_.GetUserPropText(text, name, language);
    return text;
}
