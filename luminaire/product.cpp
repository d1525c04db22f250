// The Product: the root of a luminaire's data, with its data items, user
// data items, pictures, user properties and 3-D model; its files.
#include <algorithm>

#include "luminaire/object_io.h"
#include "luminaire/objects.h"
#include "platform/com/olectl.h"
#include "platform/com/taskmem.h"
#include "platform/stg/stg.h"

namespace luminaire {

namespace {

bool IsBcdDate(LONG value)
{
    // 0 is accepted as it stands.
    if (value == 0) return true;
    const auto u = static_cast<uint32_t>(value);
    // Every one of the eight four-bit digits must be 0..9.
    for (int shift = 0; shift < 32; shift += 4)
        if (((u >> shift) & 0xF) > 9) return false;
    // Bits 12..15 and 8..11 give the two month digits, and bits 4..7 and 0..3 the two day digits.
    // A month digit pair of 1 and 3 gives 13 and is rejected.
    const unsigned month = ((u >> 12) & 0xF) * 10 + ((u >> 8) & 0xF);
    const unsigned day = ((u >> 4) & 0xF) * 10 + (u & 0xF);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool IsReferencePlane(LONG v)
{
    // 0 or exactly one of the five single bits 1 to 16.
    return v == 0 || v == 1 || v == 2 || v == 4 || v == 8 || v == 16;
}

// The index of a mounting kind, or -1 when it is not one of the twelve bits.
int KindIndex(LONG kind)
{
    // kind & (kind - 1) is zero only for a power of two, so 6 is rejected. 8 gives index 3, and a
    // single bit at or above kMountingKinds falls through to -1.
    if (kind <= 0 || (kind & (kind - 1)) != 0) return -1;
    for (int i = 0; i < kMountingKinds; ++i)
        if (kind == (1 << i)) return i;
    return -1;
}

bool LooksLikeXml(std::string_view bytes)
{
    // Skips a leading UTF-8 byte order mark.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const size_t at = bytes.find_first_not_of(" \t\r\n");
    // XML when the first character after spaces, tabs and line breaks is '<'. An all-blank input
    // is not XML.
    return at != std::string_view::npos && bytes[at] == '<';
}

template <class T, class Model>
std::vector<ComPtr<T>> MakeChildren(std::vector<Model>& models)
{
    std::vector<ComPtr<T>> children;
    children.reserve(models.size());
    // Each model is moved into its new child and left moved-from. Assign clears the source lists
    // afterwards.
    for (Model& m : models) {
        ComPtr<T> child = T::Make();
        child->Assign(std::move(m));
        children.push_back(std::move(child));
    }
    return children;
}

template <class T, class Parent>
void Adopt(std::vector<ComPtr<T>>& children, Parent* parent)
{
    // Each child gets a back-pointer to the parent and its position as index.
    for (size_t i = 0; i < children.size(); ++i) {
        children[i]->parent = parent;
        children[i]->index = static_cast<LONG>(i);
    }
}

template <class T>
HRESULT GetChild(std::vector<ComPtr<T>>& list, LONG index, IUnknown** out, REFIID riid)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // Checked before the interface query, so an invalid index gives E_INVALIDARG with *out null.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return E_INVALIDARG;
    return list[index]->QueryInterface(riid, reinterpret_cast<void**>(out));
}

}  // namespace

Product::~Product()
{
    // Children may still be referenced elsewhere after the product goes away, so their
    // back-pointers are cleared.
    for (auto& item : dataItems_) item->parent = nullptr;
    for (auto& item : userDataItems_) item->parent = nullptr;
}

void* Product::QueryOtherInterface(REFIID riid) noexcept
{
    return riid == kLuminaireObjectIid ? GetUnknown() : nullptr;
}

ProductModel Product::Snapshot() const
{
    // m_ holds no item lists, because Assign clears them. The snapshot rebuilds them from the live
    // children: data items through their own Snapshot, user data items through Model().
    ProductModel m = m_;
    m.dataItems.reserve(dataItems_.size());
    for (const auto& item : dataItems_) m.dataItems.push_back(item->Snapshot());
    m.userDataItems.reserve(userDataItems_.size());
    for (const auto& item : userDataItems_) m.userDataItems.push_back(item->Model());
    return m;
}

void Product::Assign(ProductModel model)
{
    // The new children are built before any state changes.
    auto items = MakeChildren<DataItem>(model.dataItems);
    auto userItems = MakeChildren<UserDataItem>(model.userDataItems);
    // The item models now live in the children, so m_ keeps no second copy of them.
    model.dataItems.clear();
    model.userDataItems.clear();
    // The old children are detached before the lists are replaced, since other references may keep
    // them alive.
    for (auto& item : dataItems_) item->parent = nullptr;
    for (auto& item : userDataItems_) item->parent = nullptr;
    m_ = std::move(model);
    dataItems_ = std::move(items);
    userDataItems_ = std::move(userItems);
    // Positions and parent pointers are set only once the new lists are in place.
    Adopt(dataItems_, this);
    Adopt(userDataItems_, this);
}

bool Product::AnyDirty() const noexcept
{
    // Dirty when the product or any data item or user data item reports changes.
    if (dirty_) return true;
    for (const auto& item : dataItems_)
        if (item->AnyDirty()) return true;
    for (const auto& item : userDataItems_)
        if (item->AnyDirty()) return true;
    return false;
}

void Product::ClearDirty() noexcept
{
    dirty_ = false;
    for (auto& item : dataItems_) item->ClearDirty();
    for (auto& item : userDataItems_) item->ClearDirty();
}

HRESULT Product::Replace(ProductModel model)
{
    return Guard([&] {
        Assign(std::move(model));
        // Unlike a single property change, a replaced model counts as clean, down through all
        // children.
        ClearDirty();
        return S_OK;
    });
}

// The last argument of the value properties is the condition on v: TimeStamp must be a BCD date or
// 0, MountingTypes may use only the low kMountingKinds bits, Language lies in 0..0xFFFF, and
// ArticleID accepts anything.
TYX_STRING_PROP_(Product, Manufacturer, manufacturer)
TYX_TEXT_PROP_(Product, OrderNo, orderNo)
TYX_LONG_PROP_(Product, Type, type, v >= 0 && v <= 3)
TYX_TEXT_PROP_(Product, Assortment, assortment)
TYX_TEXT_PROP_(Product, Family, family)
TYX_LONG_PROP_(Product, ArticleID, articleID, true)
TYX_TEXT_PROP_(Product, Description, description)
TYX_LONG_PROP_(Product, TimeStamp, timeStamp, IsBcdDate(v))
TYX_LONG_PROP_(Product, MountingTypes, mountingTypes, v >= 0 && v < (1 << kMountingKinds))
TYX_LONG_PROP_(Product, ReferencePlane, referencePlane, IsReferencePlane(v))
TYX_LONG_PROP_(Product, Language, language, v >= 0 && v <= 0xFFFF)
TYX_LONG_PROP_(Product, Country, country, v >= 0)
TYX_TEXT_PROP_(Product, ArticleNo, articleNo)
TYX_TEXT_PROP_(Product, ArticleName, articleName)
TYX_TEXT_PROP_(Product, ExtraRef, extraRef)
TYX_FLAG_PROP_(Product, SavePictures, savePictures)
TYX_TEXT_PROP_(Product, AdvertisementText, advertisementText)
TYX_DOUBLE_PROP_(Product, GrossPrice, grossPrice, NonNegative(v))
TYX_STRING_PROP_(Product, Currency, currency)

HRESULT Product::get_ExtraLong(LONG* value)
{
    // ExtraLong can only be read here.
    return Out<LONG>(m_.extraLong, value);
}

HRESULT Product::GetKindValue(const std::array<double, kMountingKinds>& values, LONG kind, DOUBLE* value)
{
    if (!value) return E_POINTER;
    // The kind must be a single bit: kind 4 reads values[2].
    const int i = KindIndex(kind);
    if (i < 0) return E_INVALIDARG;
    *value = values[i];
    return S_OK;
}

HRESULT Product::PutKindValue(std::array<double, kMountingKinds>& values, LONG kind, DOUBLE value)
{
    const int i = KindIndex(kind);
    // The kind must be a single bit and the value must pass NonNegative. Nothing changes when
    // either check fails.
    if (i < 0 || !NonNegative(value)) return E_INVALIDARG;
    values[i] = value;
    Touch();
    return S_OK;
}

HRESULT Product::get_DefaultDistance(LONG kind, DOUBLE* value)
{
    return GetKindValue(m_.defaultDistance, kind, value);
}

HRESULT Product::put_DefaultDistance(LONG kind, DOUBLE value)
{
    return PutKindValue(m_.defaultDistance, kind, value);
}

HRESULT Product::get_DefaultMountingHeight(LONG kind, DOUBLE* value)
{
    return GetKindValue(m_.defaultMountingHeight, kind, value);
}

HRESULT Product::put_DefaultMountingHeight(LONG kind, DOUBLE value)
{
    return PutKindValue(m_.defaultMountingHeight, kind, value);
}

// Children

HRESULT Product::GetDataItem(LONG index, IDataItem** item)
{
    // The child is handed out through QueryInterface for IID_IDataItem.
    return GetChild(dataItems_, index, reinterpret_cast<IUnknown**>(item), IID_IDataItem);
}

HRESULT Product::get_DataItemCount(LONG* count)
{
    return Out(static_cast<LONG>(dataItems_.size()), count);
}

HRESULT Product::AddDataItem(IDataItem* item)
{
    // Adding is inserting at the end of the list.
    return InsertDataItem(static_cast<LONG>(dataItems_.size()), item);
}

HRESULT Product::InsertDataItem(LONG index, IDataItem* item)
{
    // The product counts as changed only when InsertChild succeeds.
    const HRESULT hr = InsertChild<DataItem>(dataItems_, index, item, this);
    if (SUCCEEDED(hr)) Touch();
    return hr;
}

HRESULT Product::RemoveDataItem(LONG index)
{
    const HRESULT hr = RemoveChild(dataItems_, index);
    if (SUCCEEDED(hr)) Touch();
    return hr;
}

HRESULT Product::GetUserDataItem(LONG index, IUserDataItem** item)
{
    return GetChild(userDataItems_, index, reinterpret_cast<IUnknown**>(item), IID_IUserDataItem);
}

HRESULT Product::get_UserDataItemCount(LONG* count)
{
    return Out(static_cast<LONG>(userDataItems_.size()), count);
}

HRESULT Product::AddUserDataItem(IUserDataItem* item)
{
    return InsertUserDataItem(static_cast<LONG>(userDataItems_.size()), item);
}

HRESULT Product::InsertUserDataItem(LONG index, IUserDataItem* item)
{
    const HRESULT hr = InsertChild<UserDataItem>(userDataItems_, index, item, this);
    if (SUCCEEDED(hr)) Touch();
    return hr;
}

HRESULT Product::RemoveUserDataItem(LONG index)
{
    const HRESULT hr = RemoveChild(userDataItems_, index);
    if (SUCCEEDED(hr)) Touch();
    return hr;
}

// Pictures

HRESULT Product::GetPicture(LONG index, IPicture** picture)
{
    if (!picture) return E_POINTER;
    *picture = nullptr;
    // Valid indexes run from 0 to count - 1.
    if (index < 0 || static_cast<size_t>(index) >= m_.pictures.size()) return E_INVALIDARG;
    return Guard([&] { return PictureOf(m_.pictures[index], picture); });
}

HRESULT Product::GetPictureUrl(LONG index, BSTR* url)
{
    if (!url) return E_POINTER;
    *url = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= m_.pictures.size()) return E_INVALIDARG;
    return OutString(m_.pictures[index].url, url);
}

HRESULT Product::GetPictureSize(LONG index, LONG* size)
{
    if (!size) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= m_.pictures.size()) return E_INVALIDARG;
    *size = static_cast<LONG>(m_.pictures[index].bytes.size());
    return S_OK;
}

HRESULT Product::get_PictureCount(LONG* count)
{
    return Out(static_cast<LONG>(m_.pictures.size()), count);
}

HRESULT Product::AddPicture(BSTR path, LONG flag)
{
    return InsertPicture(static_cast<LONG>(m_.pictures.size()), path, flag);
}

HRESULT Product::InsertPicture(LONG index, BSTR path, LONG flag)
{
    // flag must be 0 or 1. An index equal to the count appends.
    if (flag != 0 && flag != 1) return E_INVALIDARG;
    if (index < 0 || static_cast<size_t>(index) > m_.pictures.size()) return E_INVALIDARG;
    return Guard([&] {
        AttachedFile file;
        const HRESULT hr = ReadAttachedFile(path, flag == 1, file);
        if (FAILED(hr)) return hr;
        // With flag 1 the read bytes must be in a recognised picture format. Flag 0 makes no
        // format check here.
        if (flag == 1 && com::SniffPictureFormat(file.bytes.data(), file.bytes.size()) == com::PictureFormat::Unknown)
            return CTL_E_INVALIDPICTURE;
        return PutPicture(index, std::move(file));
    });
}

HRESULT Product::PutPicture(LONG index, AttachedFile&& file)
{
    // The caller has already checked that index lies in 0..size.
    m_.pictures.insert(m_.pictures.begin() + index, std::move(file));
    Touch();
    return S_OK;
}

HRESULT Product::RemovePicture(LONG index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_.pictures.size()) return E_INVALIDARG;
    m_.pictures.erase(m_.pictures.begin() + index);
    Touch();
    return S_OK;
}

UserPicture* Product::FindUserPicture(LONG id) noexcept
{
    // A linear search by id. The pointer stays valid only until userPictures next changes.
    for (UserPicture& p : m_.userPictures)
        if (p.id == id) return &p;
    return nullptr;
}

HRESULT Product::GetUserPicture(LONG id, IPicture** picture)
{
    if (!picture) return E_POINTER;
    *picture = nullptr;
    const UserPicture* p = FindUserPicture(id);
    if (!p) return E_INVALIDARG;
    return Guard([&] { return PictureOf(p->file, picture); });
}

HRESULT Product::get_UserPictureCount(LONG* count)
{
    return Out(static_cast<LONG>(m_.userPictures.size()), count);
}

HRESULT Product::RemoveUserPicture(LONG id)
{
    const UserPicture* p = FindUserPicture(id);
    if (!p) return E_INVALIDARG;
    // The pointer's distance from the start of the vector gives the element to erase.
    m_.userPictures.erase(m_.userPictures.begin() + (p - m_.userPictures.data()));
    Touch();
    return S_OK;
}

HRESULT Product::GetUserPictureUrl(LONG id, BSTR* url)
{
    if (!url) return E_POINTER;
    *url = nullptr;
    const UserPicture* p = FindUserPicture(id);
    if (!p) return E_INVALIDARG;
    return OutString(p->file.url, url);
}

HRESULT Product::GetUserPictureSize(LONG id, LONG* size)
{
    if (!size) return E_POINTER;
    const UserPicture* p = FindUserPicture(id);
    if (!p) return E_INVALIDARG;
    *size = static_cast<LONG>(p->file.bytes.size());
    return S_OK;
}

namespace {

// The user picture of the id replaced, else inserted at its place in the
// ascending ids.
void PutUserPicture(std::vector<UserPicture>& pictures, LONG id, AttachedFile&& file)
{
    // Needs the list ascending by id, and keeps it so. With ids {1, 4, 9}, id 5 is inserted before
    // 9, and id 4 has its file replaced.
    auto at = std::lower_bound(pictures.begin(), pictures.end(), id,
                               [](const UserPicture& p, LONG i) { return p.id < i; });
    if (at != pictures.end() && at->id == id)
        at->file = std::move(file);
    else
        pictures.insert(at, UserPicture{id, std::move(file)});
}

// A picture's address and bytes given by the caller, checked as a picture
// read from a file is.
HRESULT PictureOfBytes(BSTR url, LONG size, const BYTE* bytes, AttachedFile& file)
{
    const std::u16string_view u = com::ViewOf(url);
    // The address must be non-empty, at most kMaxTextLength long and free of NUL characters.
    if (u.empty() || u.size() > kMaxTextLength || u.find(u'\0') != std::u16string_view::npos) return E_INVALIDARG;
    // The size must be 1..kAttachedFileLimit. It is checked before the null test on bytes, so a
    // bad size wins over a null pointer.
    if (size <= 0 || static_cast<std::size_t>(size) > kAttachedFileLimit) return E_INVALIDARG;
    if (!bytes) return E_POINTER;
    if (com::SniffPictureFormat(bytes, static_cast<std::size_t>(size)) == com::PictureFormat::Unknown)
        return CTL_E_INVALIDPICTURE;
    AttachedFile f;
    f.url.assign(u);
    f.bytes.assign(bytes, bytes + size);
    // file is written only when every check has passed.
    file = std::move(f);
    return S_OK;
}

}  // namespace

HRESULT Product::SetUserPicture(LONG id, BSTR path)
{
    // Negative ids are refused, and an existing id has its picture replaced.
    if (id < 0) return E_INVALIDARG;
    return Guard([&] {
        AttachedFile file;
        const HRESULT hr = ReadAttachedFile(path, true, file);
        if (FAILED(hr)) return hr;
        if (com::SniffPictureFormat(file.bytes.data(), file.bytes.size()) == com::PictureFormat::Unknown)
            return CTL_E_INVALIDPICTURE;
        PutUserPicture(m_.userPictures, id, std::move(file));
        Touch();
        return S_OK;
    });
}

// IProductPictureData

HRESULT Product::AddPictureData(BSTR url, LONG size, const BYTE* bytes)
{
    // Appends picture data at the end of the list.
    return InsertPictureData(static_cast<LONG>(m_.pictures.size()), url, size, bytes);
}

HRESULT Product::InsertPictureData(LONG index, BSTR url, LONG size, const BYTE* bytes)
{
    if (index < 0 || static_cast<size_t>(index) > m_.pictures.size()) return E_INVALIDARG;
    return Guard([&] {
        AttachedFile file;
        const HRESULT hr = PictureOfBytes(url, size, bytes, file);
        if (FAILED(hr)) return hr;
        // Shares its checks with SetUserPictureData through PictureOfBytes.
        return PutPicture(index, std::move(file));
    });
}

HRESULT Product::SetUserPictureData(LONG id, BSTR url, LONG size, const BYTE* bytes)
{
    if (id < 0) return E_INVALIDARG;
    return Guard([&] {
        AttachedFile file;
        const HRESULT hr = PictureOfBytes(url, size, bytes, file);
        if (FAILED(hr)) return hr;
        PutUserPicture(m_.userPictures, id, std::move(file));
        Touch();
        return S_OK;
    });
}

// User properties

HRESULT Product::SetUserPropertyText(BSTR name, LANGID language, BSTR display, BSTR text)
{
    return Guard([&] {
        // Each user-property call forwards to the free function of the same name and marks the
        // product changed only on success.
        const HRESULT hr = luminaire::SetUserPropertyText(m_.userProperties, name, language, display, text);
        if (SUCCEEDED(hr)) Touch();
        return hr;
    });
}

HRESULT Product::InsertUserPropertyText(LONG index, BSTR name, LANGID language, BSTR display, BSTR text)
{
    return Guard([&] {
        const HRESULT hr = luminaire::InsertUserPropertyText(m_.userProperties, index, name, language, display, text);
        if (SUCCEEDED(hr)) Touch();
        return hr;
    });
}

HRESULT Product::RemoveUserPropertyText(BSTR name, LANGID language)
{
    return Guard([&] {
        const HRESULT hr = luminaire::RemoveUserPropertyText(m_.userProperties, name, language);
        if (SUCCEEDED(hr)) Touch();
        return hr;
    });
}

HRESULT Product::GetUserPropertyText(BSTR name, LANGID language, BSTR* display, BSTR* text)
{
    // Reading does not mark the product changed.
    return Guard([&] { return luminaire::GetUserPropertyText(m_.userProperties, name, language, display, text); });
}

// Files

HRESULT Product::LoadFromFile(BSTR path)
{
    return Guard([&] {
        const std::u16string file(com::ViewOf(path));
        if (file.empty()) return E_INVALIDARG;
        // Unlike PhotometricObj::LoadFromFile, the read starts from an empty model.
        ProductModel read;
        HRESULT hr;
        int line = 0;
        std::u16string why;
        LoadedFormat format = LoadedFormat::Xml;
        // The TYX storage format is tried first. An XML extension comes next, and any other file
        // is read as bytes.
        if (ComPtr<IStorage> tyx = OpenTyxFile(file)) {
            format = LoadedFormat::Tyx;
            hr = LoadTyxStorage(tyx.Get(), read, &why);
        } else if (HasXmlExtension(file)) {
            hr = LoadProductXmlFile(file, read, &line, &why);
        } else {
            // Eulumdat, or XML under another name.
            std::string bytes;
            hr = ReadFileBytes(file, bytes, kEulumdatFileLimit);
            // The bytes are parsed as Eulumdat unless their first non-blank character is '<'.
            if (SUCCEEDED(hr) && !LooksLikeXml(bytes)) format = LoadedFormat::Eulumdat;
            if (SUCCEEDED(hr))
                hr = format == LoadedFormat::Xml ? LoadProductXmlFile(file, read, &line, &why)
                                                 : ReadEulumdatProduct(bytes, read, &line, &why);
        }
        // On failure the current model stays. The report names the format that was tried.
        if (FAILED(hr)) return ReportLoadFailure(hr, u"Product", file, format, line, why);
        return Replace(std::move(read));
    });
}

HRESULT Product::LoadFromXmlFile(BSTR path)
{
    return Guard([&] {
        const std::u16string file(com::ViewOf(path));
        if (file.empty()) return E_INVALIDARG;
        ProductModel read;
        int line = 0;
        std::u16string why;
        // The file is read as XML whatever its extension.
        const HRESULT hr = LoadProductXmlFile(file, read, &line, &why);
        if (FAILED(hr)) return ReportLoadFailure(hr, u"Product", file, LoadedFormat::Xml, line, why);
        return Replace(std::move(read));
    });
}

HRESULT Product::SaveToXml(IXMLDOMDocument2* document, IXMLDOMNode* parentNode, IXMLDOMNode** node)
{
    if (!document || !parentNode) return E_POINTER;
    // Snapshot(), not m_, so that the data items are written too.
    return Guard([&] { return AppendProductXml(document, parentNode, Snapshot(), node); });
}

HRESULT Product::SaveToXmlFile(BSTR path)
{
    if (com::ViewOf(path).empty()) return E_INVALIDARG;
    return Guard([&] { return SaveXmlFileReporting(u"Product", path, Snapshot()); });
}

HRESULT Product::get_TYXVersion(LONG* value)
{
    return Out<LONG>(kTyxFormatVersion, value);
}

HRESULT Product::LoadM4DFile(BSTR path)
{
    return Guard([&] {
        AttachedFile file;
        const HRESULT hr = ReadAttachedFile(path, true, file);
        if (FAILED(hr)) return hr;
        // Replaces any earlier 3-D model.
        m_.model4D = std::move(file);
        Touch();
        return S_OK;
    });
}

HRESULT Product::get_HasM4D(LONG* value)
{
    // 1 when a 3-D model is held, else 0.
    return Out<LONG>(m_.model4D ? 1 : 0, value);
}

// IProductSetup: the flags are kept with the product; applying them answers
// the flags in effect.

HRESULT Product::get_SetupFlags(LONG* flags)
{
    return Out<LONG>(m_.setupFlags, flags);
}

HRESULT Product::put_SetupFlags(LONG flags)
{
    // Any non-negative flag set is kept.
    if (flags < 0) return E_INVALIDARG;
    m_.setupFlags = flags;
    Touch();
    return S_OK;
}

HRESULT Product::ApplySetup(LONG* applied)
{
    // Nothing is applied: the answer is the stored flags, and a null pointer is allowed.
    if (applied) *applied = m_.setupFlags;
    return S_OK;
}

// IPersistStorage

HRESULT Product::GetClassID(CLSID* clsid)
{
    return Out(CLSID_Product, clsid);
}

HRESULT Product::IsDirty()
{
    // Counts changes in the data items and user data items too.
    return AnyDirty() ? S_OK : S_FALSE;
}

HRESULT Product::InitNew(IStorage* storage)
{
    return storage_.InitNew(storage);
}

HRESULT Product::Load(IStorage* storage)
{
    // storage_ decides first whether a load is allowed now.
    if (HRESULT hr = storage_.CanLoad(storage); FAILED(hr)) return hr;
    return Guard([&] {
        ProductModel read;
        const HRESULT hr = LoadProductFromStorage(storage, read);
        if (FAILED(hr)) return hr;
        Assign(std::move(read));
        storage_.Loaded();
        // A freshly loaded product is clean, down through its children.
        ClearDirty();
        return S_OK;
    });
}

HRESULT Product::Save(IStorage* storage, BOOL sameAsLoad)
{
    if (HRESULT hr = storage_.CanSave(storage); FAILED(hr)) return hr;
    return Guard([&] {
        HRESULT hr = SaveProductToStorage(storage, Snapshot());
        // The class id is written only after the product data were saved.
        if (SUCCEEDED(hr)) hr = WriteClassStg(storage, CLSID_Product);
        if (FAILED(hr)) return hr;
        storage_.Saved();
        // Only a save to the storage loaded from clears the dirty state.
        if (sameAsLoad) ClearDirty();
        return S_OK;
    });
}

HRESULT Product::SaveCompleted(IStorage* storage)
{
    return storage_.SaveCompleted(storage);
}

HRESULT Product::HandsOffStorage()
{
    return storage_.HandsOff();
}

// IPersistFile: the TYX file.

HRESULT Product::Load(LPCOLESTR fileName, DWORD /*mode: the file is read whole and not kept open*/)
{
    // The open mode is ignored.
    if (!fileName) return E_POINTER;
    return Guard([&] {
        const std::u16string file = PathOf(fileName);
        if (file.empty()) return E_INVALIDARG;
        ProductModel read;
        const HRESULT hr = LoadTyxFile(file, read);
        if (FAILED(hr)) return hr;
        Assign(std::move(read));
        ClearDirty();
        // curFile_ is set only after a successful load.
        curFile_ = file;
        return S_OK;
    });
}

HRESULT Product::Save(LPCOLESTR fileName, BOOL remember)
{
    return Guard([&] {
        // No name: the current file.
        const std::u16string file = fileName ? PathOf(fileName) : curFile_;
        if (file.empty()) return E_INVALIDARG;
        std::u16string why;
        const HRESULT hr = SaveTyxFile(file, Snapshot(), &why);
        if (FAILED(hr)) return ReportSaveFailure(hr, u"Product", file, why);
        // A save under another name with remember FALSE is only a copy: the current file and the
        // dirty state stay as they were.
        if (remember || !fileName) {
            curFile_ = file;
            ClearDirty();
        }
        return S_OK;
    });
}

HRESULT Product::SaveCompleted(LPCOLESTR /*fileName*/)
{
    // Nothing is held open between save and completion, so there is nothing to finish.
    return S_OK;
}

HRESULT Product::GetCurFile(LPOLESTR* fileName)
{
    if (!fileName) return E_POINTER;
    // With no current file the default pattern is returned, together with S_FALSE, as IPersistFile
    // expects.
    const std::u16string_view name = curFile_.empty() ? std::u16string_view(u"*.tyx") : std::u16string_view(curFile_);
    *fileName = CoTaskMemStrDup(name.data(), name.size());
    if (!*fileName) return E_OUTOFMEMORY;
    return curFile_.empty() ? S_FALSE : S_OK;
}

HRESULT CreateProduct(const ProductModel& model, REFIID riid, void** object) noexcept
{
    if (!object) return E_POINTER;
    *object = nullptr;
    return Guard([&] {
        ComPtr<Product> p = Product::Make();
        // Assign takes the model by value, so the caller's const model is copied, item lists
        // included.
        p->Assign(model);
        return p->QueryInterface(riid, object);
    });
}

HRESULT SnapshotOf(IUnknown* object, ProductModel& model) noexcept
{
    // Any object that Implementation does not resolve to a Product is refused with E_INVALIDARG.
    Product* p = Implementation<Product>(object);
    if (!p) return E_INVALIDARG;
    return Guard([&] {
        model = p->Snapshot();
        return S_OK;
    });
}

}  // namespace luminaire
