// The six luminaire objects and what they share.
//
// Each object keeps its own members in the model struct of its kind (the
// children vectors of that struct stay empty) and its children as objects.
// Snapshot() gives the whole subtree as a model (for saving and XML);
// Assign() replaces the contents from a model (for loading), building new
// children. A load replaces the contents only once the whole model is read.
//
// Ranges the setters accept (anything else is E_INVALIDARG, nothing changed):
//
//   every double                      finite
//   texts and strings                 at most kMaxTextLength characters
//   arrays                            count 0 .. kMaxArrayCount
//   flags (Rotatable, Dimmable, ...)  any value; stored as 0 or 1
//   Product Type                      0 .. 3 (bit 0 interior, bit 1 exterior)
//   Product TimeStamp                 0, or BCD 0xYYYYMMDD: digits 0-9, month
//                                     01-12, day 01-31
//   Product MountingTypes             0 .. 0xFFF (twelve kinds)
//   mounting kind argument            one of the twelve bits 1 .. 2048
//   default distance / height         >= 0
//   ReferencePlane                    0, 1, 2, 4, 8, 16
//   Language                          0 .. 0xFFFF (a language identifier)
//   Country, GrossPrice               >= 0
//   DataItem Type                     0 .. 6
//   DataItem Shape3D                  0 or one of the bits 1 .. 128
//   Color                             COLORREF 0 .. 0xFFFFFF
//   Size vectors                      every component >= 0
//   LEO Shape2D                       0 .. 2
//   LEO LumDistType                   0, 1, 2, 4, 8, 16
//   LEO DimValue                      0 .. 100 (per cent)
//   tilt and rotation angles          -360 .. 360; their steps 0 .. 360
//   LDCRotation                       -360 .. 360
//   heights C0 .. C270                >= 0
//   maintenance intervals             >= 0; environment 0 .. 3
//   maintenance and survival factors  0 .. 1
//   LampData NoLamps                  -100000 .. 100000 (negative: absolute
//                                     photometry, as Eulumdat marks it)
//   fluxes, loads, lifetime, burning
//   times, correction factors         >= 0
//   ColorIndex                        0 .. 100
//   ColorTemperature                  0 .. 100000 K
//   spectrum                          wavelengths 1 .. 100000 nm strictly
//                                     ascending, values >= 0
//   Photometric Symmetry              0 .. 4
//   Eta, EtaA, EtaB                   0 .. 100
//   DeltaC 0 .. 360, DeltaG 0 .. 180, MeasureTilt -90 .. 90
//   direct ratios                     index 0 .. 9, value >= 0
//   C angles                          0 .. 360 ascending; gamma 0 .. 180
//                                     ascending; intensities >= 0, counts as
//                                     the angle lists
//   child and picture indexes         0 .. count - 1; user picture ids >= 0
//   pictures added with flag          1 (keep the file) or 0 (keep the path)
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/photometry.h"
#include "platform/com/comobject.h"
#include "platform/com/dispatch.h"
#include "platform/com/objidl.h"
#include "platform/com/oleauto.h"
#include "platform/com/taskmem.h"

namespace luminaire {

inline constexpr std::size_t kMaxTextLength = 65535;
inline constexpr LONG kMaxArrayCount = 1 << 20;
// Pictures and 3-D model files are read whole up to this size.
inline constexpr std::size_t kAttachedFileLimit = 64u << 20;

// Not an interface: asked of an object, it answers the object's identity
// when the object is one of ours (test wrappers pass it to what they wrap).
inline constexpr IID kLuminaireObjectIid{0x5C1D7E20, 0x9A4B, 0x4E51, {0x8E, 0x0D, 0x3B, 0x62, 0x71, 0xC4, 0x0A, 0x19}};

class Product;
class DataItem;
class UserDataItem;
class LightEmittingObj;
class LampData;
class PhotometricObj;

// Our object behind an interface pointer, or null (borrowed: the caller's
// reference keeps it).
template <class T>
T* Implementation(IUnknown* p) noexcept
{
    if (!p) return nullptr;
    IUnknown* identity = nullptr;
    if (FAILED(p->QueryInterface(kLuminaireObjectIid, reinterpret_cast<void**>(&identity))) || !identity)
        return nullptr;
    T* object = dynamic_cast<T*>(identity);
    identity->Release();
    return object;
}

using com::Guard;

// Leaves the calling thread an error object (source: the object's kind)
// that names the file a load could not take and why, with the line at
// fault for a damaged Eulumdat or XML file (line 0: none); returns hr.
// `why`, when given, is the reason in place of the one the result gives.
enum class LoadedFormat { Tyx, Eulumdat, Xml };
HRESULT ReportLoadFailure(HRESULT hr, std::u16string_view source, std::u16string_view path, LoadedFormat format,
                          int line, std::u16string_view why = {});
// The same for a save that refused what its reader would refuse: an error
// object naming the file and `why` (the bound); without a why, hr alone.
HRESULT ReportSaveFailure(HRESULT hr, std::u16string_view source, std::u16string_view path, std::u16string_view why);
// Saves the model as an XML file at path, reporting a refusal as above
// (defined for the five kinds' models).
template <class M> HRESULT SaveXmlFileReporting(std::u16string_view source, BSTR path, const M& m);

// ---------------------------------------------------------------------------
// Values in and out (object_support.cpp)

bool IsFinite(double v) noexcept;
inline bool InRange(double v, double lo, double hi) noexcept { return IsFinite(v) && v >= lo && v <= hi; }
inline bool NonNegative(double v) noexcept { return IsFinite(v) && v >= 0; }

template <class T>
HRESULT Out(const T& value, T* out) noexcept
{
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}
HRESULT OutString(std::u16string_view value, BSTR* out) noexcept;
HRESULT InString(BSTR value, std::u16string& into) noexcept;
// A text of a language that was never set is empty.
HRESULT OutText(const Texts& texts, LANGID language, BSTR* out) noexcept;
HRESULT InText(Texts& texts, LANGID language, BSTR value) noexcept;
HRESULT OutVector(const Vector3& value, TYX_VECTOR3* out) noexcept;
HRESULT InVector(Vector3& into, const TYX_VECTOR3* value, bool nonNegative) noexcept;
// Flags are stored as 0 or 1.
inline LONG Flag(LONG v) noexcept { return v != 0 ? 1 : 0; }

template <class T>
HRESULT OutArray(std::span<const T> values, LONG* count, T** block) noexcept
{
    if (!count || !block) return E_POINTER;
    *count = 0;
    *block = nullptr;
    if (values.empty()) return S_OK;
    T* p = static_cast<T*>(CoTaskMemAlloc(values.size() * sizeof(T)));
    if (!p) return E_OUTOFMEMORY;
    std::copy(values.begin(), values.end(), p);
    *count = static_cast<LONG>(values.size());
    *block = p;
    return S_OK;
}
// E_FAIL when there is none.
HRESULT OutOptionalArray(const std::optional<std::vector<double>>& values, LONG* count, DOUBLE** block) noexcept;
// Checks count and pointer and that every value passes `ok`.
template <class T, class Ok>
HRESULT InArray(LONG count, const T* values, std::vector<T>& into, Ok ok)
{
    if (count < 0 || count > kMaxArrayCount) return E_INVALIDARG;
    if (count > 0 && !values) return E_POINTER;
    std::vector<T> v(values, values + count);
    for (const T& x : v)
        if (!ok(x)) return E_INVALIDARG;
    into = std::move(v);
    return S_OK;
}
// Count 0 means none.
HRESULT InOptionalArray(LONG count, const DOUBLE* values, std::optional<std::vector<double>>& into, double lo,
                        double hi);

// Child lists. A child put in at `index` (0 .. size; size appends) must be
// one of ours of the list's kind and without a parent (else E_INVALIDARG);
// it takes the parent and its index, and the entries after it move up. A
// child taken out keeps its index (a removed child still answers it) and the
// entries after it move down. The caller marks the parent changed.
template <class T>
void Renumber(std::vector<ComPtr<T>>& list, std::size_t from) noexcept
{
    for (std::size_t i = from; i < list.size(); ++i) list[i]->index = static_cast<LONG>(i);
}

template <class T, class I, class Parent>
HRESULT InsertChild(std::vector<ComPtr<T>>& list, LONG index, I* object, Parent* parent)
{
    if (!object) return E_POINTER;
    T* child = Implementation<T>(object);
    if (!child || child->parent) return E_INVALIDARG;
    if (index < 0 || static_cast<std::size_t>(index) > list.size()) return E_INVALIDARG;
    return Guard([&] {
        list.insert(list.begin() + index, ComPtr<T>(child));
        child->parent = parent;
        Renumber(list, static_cast<std::size_t>(index));
        return S_OK;
    });
}

template <class T>
HRESULT RemoveChild(std::vector<ComPtr<T>>& list, LONG index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return E_INVALIDARG;
    list[index]->parent = nullptr;
    list.erase(list.begin() + index);
    Renumber(list, static_cast<std::size_t>(index));
    return S_OK;
}

// A file kept whole (bounded), or only its path when keepBytes is false.
HRESULT ReadAttachedFile(BSTR path, bool keepBytes, AttachedFile& file);
HRESULT PictureOf(const AttachedFile& file, IPicture** picture);

// User properties: names compare case-insensitively, and a name in its XML
// form finds the property it encodes.
UserProperty* FindUserProperty(UserProperties& properties, std::u16string_view name);
HRESULT SetUserPropertyText(UserProperties& properties, BSTR name, LANGID language, BSTR display, BSTR text);
// As SetUserPropertyText; a property of a new name goes in at `index`
// (0 .. count, else E_INVALIDARG).
HRESULT InsertUserPropertyText(UserProperties& properties, LONG index, BSTR name, LANGID language, BSTR display,
                               BSTR text);
HRESULT RemoveUserPropertyText(UserProperties& properties, BSTR name, LANGID language);
HRESULT GetUserPropertyText(UserProperties& properties, BSTR name, LANGID language, BSTR* display, BSTR* text);

std::u16string PathOf(LPCOLESTR path);
// True when the path ends in ".xml", any case.
bool HasXmlExtension(std::u16string_view path);

// The IPersistStorage states of OLE. The objects read everything on Load and
// keep no storage, so the states only order the calls.
class StorageState {
public:
    HRESULT InitNew(IStorage* storage) noexcept;
    // Call before loading; Loaded() after a load that succeeded.
    HRESULT CanLoad(IStorage* storage) const noexcept;
    void Loaded() noexcept { state_ = State::Normal; }
    HRESULT CanSave(IStorage* storage) const noexcept { return storage ? S_OK : E_POINTER; }
    void Saved() noexcept { state_ = State::NoScribble; }
    HRESULT SaveCompleted(IStorage* storage) noexcept;
    HRESULT HandsOff() noexcept;

private:
    enum class State { Uninitialized, Normal, NoScribble, HandsOff };
    State state_ = State::Uninitialized;
};

// ---------------------------------------------------------------------------
// The dispatch tables (one per kind, in the kind's .cpp)

extern const std::span<const com::DispMember> kProductDispatch;
extern const std::span<const com::DispMember> kDataItemDispatch;
extern const std::span<const com::DispMember> kUserDataItemDispatch;
extern const std::span<const com::DispMember> kLightEmittingObjDispatch;
extern const std::span<const com::DispMember> kLampDataDispatch;
extern const std::span<const com::DispMember> kPhotometricObjDispatch;

#define TYX_OVERRIDE_(name, params, args) HRESULT name params override;

#define TYX_PERSIST_STORAGE_OVERRIDES_                           \
    HRESULT GetClassID(CLSID* clsid) override;                   \
    HRESULT IsDirty() override;                                  \
    HRESULT InitNew(IStorage* storage) override;                 \
    HRESULT Load(IStorage* storage) override;                    \
    HRESULT Save(IStorage* storage, BOOL sameAsLoad) override;   \
    HRESULT SaveCompleted(IStorage* storage) override;           \
    HRESULT HandsOffStorage() override;

// ---------------------------------------------------------------------------
// PhotometricObj

class PhotometricObj final
    : public com::ComObject<PhotometricObj, com::DispatchImpl<IPhotometricObj2, kPhotometricObjDispatch>,
                            com::Alias<IPhotometricObj, IPhotometricObj2>, com::Alias<IDispatch, IPhotometricObj2>,
                            IXmlTextParts, IPersistStorage, com::Alias<IPersist, IPersistStorage>> {
public:
    TYX_PHOTOMETRICOBJ_METHODS(TYX_OVERRIDE_)
    TYX_XMLTEXTPARTS_METHODS(TYX_OVERRIDE_)
    TYX_PERSIST_STORAGE_OVERRIDES_
    void* QueryOtherInterface(REFIID riid) noexcept;

    const PhotometricObjModel& Model() const noexcept { return m_; }
    void Assign(PhotometricObjModel model);
    const PhotometryFigures& Figures();
    bool AnyDirty() const noexcept { return dirty_; }
    void ClearDirty() noexcept { dirty_ = false; }

    LightEmittingObj* owner = nullptr;  // the object it belongs to, if any

private:
    void Touch() noexcept
    {
        dirty_ = true;
        figures_.reset();
    }
    HRESULT Replace(PhotometricObjModel model);

    PhotometricObjModel m_;
    std::optional<PhotometryFigures> figures_;
    StorageState storage_;
    bool dirty_ = false;
};

// ---------------------------------------------------------------------------
// LampData

class LampData final
    : public com::ComObject<LampData, com::DispatchImpl<ILampData3, kLampDataDispatch>,
                            com::Alias<ILampData2, ILampData3>, com::Alias<ILampData, ILampData3>,
                            com::Alias<IDispatch, ILampData3>, ILampDataSpectrum, IXmlTextParts, IPersistStorage,
                            com::Alias<IPersist, IPersistStorage>> {
public:
    TYX_LAMPDATA_METHODS(TYX_OVERRIDE_)
    TYX_LAMPDATASPECTRUM_METHODS(TYX_OVERRIDE_)
    TYX_XMLTEXTPARTS_METHODS(TYX_OVERRIDE_)
    TYX_PERSIST_STORAGE_OVERRIDES_
    void* QueryOtherInterface(REFIID riid) noexcept;

    const LampDataModel& Model() const noexcept { return m_; }
    void Assign(LampDataModel model) { m_ = std::move(model); }
    bool AnyDirty() const noexcept { return dirty_; }
    void ClearDirty() noexcept { dirty_ = false; }

    LightEmittingObj* parent = nullptr;
    LONG index = -1;  // kept when removed

private:
    void Touch() noexcept { dirty_ = true; }

    LampDataModel m_;
    StorageState storage_;
    bool dirty_ = false;
};

// ---------------------------------------------------------------------------
// LightEmittingObj

class LightEmittingObj final
    : public com::ComObject<LightEmittingObj, com::DispatchImpl<ILightEmittingObj4, kLightEmittingObjDispatch>,
                            com::Alias<ILightEmittingObj3, ILightEmittingObj4>,
                            com::Alias<ILightEmittingObj2, ILightEmittingObj4>,
                            com::Alias<ILightEmittingObj, ILightEmittingObj4>, com::Alias<IDispatch, ILightEmittingObj4>,
                            IEulumdatData, ILightEmittingObjInsert, IXmlTextParts, IPersistStorage,
                            com::Alias<IPersist, IPersistStorage>> {
public:
    ~LightEmittingObj() override;
    TYX_LIGHTEMITTINGOBJ_METHODS(TYX_OVERRIDE_)
    TYX_EULUMDATDATA_METHODS(TYX_OVERRIDE_)
    TYX_LIGHTEMITTINGOBJINSERT_METHODS(TYX_OVERRIDE_)
    TYX_XMLTEXTPARTS_METHODS(TYX_OVERRIDE_)
    TYX_PERSIST_STORAGE_OVERRIDES_
    void* QueryOtherInterface(REFIID riid) noexcept;

    LightEmittingObjModel Snapshot() const;
    void Assign(LightEmittingObjModel model);
    // The data item's list it is put into decides the flag.
    void MarkEmergency(bool emergency) noexcept
    {
        if (m_.isEmergency != (emergency ? 1 : 0)) {
            m_.isEmergency = emergency ? 1 : 0;
            Touch();
        }
    }
    bool AnyDirty() const noexcept;
    void ClearDirty() noexcept;

    DataItem* parent = nullptr;
    LONG index = -1;  // kept when removed

private:
    void Touch() noexcept { dirty_ = true; }
    HRESULT Replace(LightEmittingObjModel model);
    HRESULT LoadEulumdatBytes(std::string_view bytes);
    const LampDataModel* LampSet(LONG set) const noexcept;
    // The distribution as an Eulumdat file lists it: the held C planes, and
    // their mirror images when only the planes the symmetry needs are held.
    HRESULT FullDistribution(std::vector<double>& cAngles, std::vector<double>& intensities) const;
    // The holders of the Eulumdat values besides this object; null when
    // there is none.
    const PhotometricObjModel* Photometry() const noexcept;
    const DataItemModel* OwningDataItem() const noexcept;

    LightEmittingObjModel m_;
    ComPtr<PhotometricObj> photometric_;
    std::vector<ComPtr<LampData>> lamps_;
    StorageState storage_;
    bool dirty_ = false;
};

// ---------------------------------------------------------------------------
// DataItem

class DataItem final
    : public com::ComObject<DataItem, com::DispatchImpl<IDataItem3, kDataItemDispatch>,
                            com::Alias<IDataItem2, IDataItem3>, com::Alias<IDataItem, IDataItem3>,
                            com::Alias<IDispatch, IDataItem3>, IDataItemInsert, IXmlTextParts, IPersistStorage,
                            com::Alias<IPersist, IPersistStorage>> {
public:
    ~DataItem() override;
    TYX_DATAITEM_METHODS(TYX_OVERRIDE_)
    TYX_DATAITEMINSERT_METHODS(TYX_OVERRIDE_)
    TYX_XMLTEXTPARTS_METHODS(TYX_OVERRIDE_)
    TYX_PERSIST_STORAGE_OVERRIDES_
    void* QueryOtherInterface(REFIID riid) noexcept;

    DataItemModel Snapshot() const;
    // Its own members; the light-emitting objects are not in it.
    const DataItemModel& Model() const noexcept { return m_; }
    void Assign(DataItemModel model);
    bool AnyDirty() const noexcept;
    void ClearDirty() noexcept;

    Product* parent = nullptr;
    LONG index = -1;  // kept when removed

private:
    void Touch() noexcept { dirty_ = true; }
    HRESULT Replace(DataItemModel model);
    HRESULT InsertLeo(LONG index, ILightEmittingObj* object, bool emergency);
    HRESULT RemoveLeo(LONG index, bool emergency);
    HRESULT GetLeo(LONG index, bool emergency, ILightEmittingObj** object);
    HRESULT PutAxis(int axis, const TYX_ROTATION_AXIS* value);
    HRESULT GetAxis(int axis, TYX_ROTATION_AXIS* value);

    DataItemModel m_;
    std::vector<ComPtr<LightEmittingObj>> normal_;
    std::vector<ComPtr<LightEmittingObj>> emergency_;
    StorageState storage_;
    bool dirty_ = false;
};

// ---------------------------------------------------------------------------
// UserDataItem

class UserDataItem final
    : public com::ComObject<UserDataItem, com::DispatchImpl<IUserDataItem, kUserDataItemDispatch>,
                            com::Alias<IDispatch, IUserDataItem>, IPersistStorage,
                            com::Alias<IPersist, IPersistStorage>> {
public:
    TYX_USERDATAITEM_METHODS(TYX_OVERRIDE_)
    TYX_PERSIST_STORAGE_OVERRIDES_
    void* QueryOtherInterface(REFIID riid) noexcept;

    const UserDataItemModel& Model() const noexcept { return m_; }
    void Assign(UserDataItemModel model) { m_ = std::move(model); }
    bool AnyDirty() const noexcept { return dirty_; }
    void ClearDirty() noexcept { dirty_ = false; }

    Product* parent = nullptr;
    LONG index = -1;  // kept when removed

private:
    UserDataItemModel m_;
    StorageState storage_;
    bool dirty_ = false;
};

// ---------------------------------------------------------------------------
// Product

class Product final
    : public com::ComObject<Product, com::DispatchImpl<IProduct3, kProductDispatch>, com::Alias<IProduct2, IProduct3>,
                            com::Alias<IProduct, IProduct3>, com::Alias<IDispatch, IProduct3>, IPersistFile,
                            IPersistStorage, com::Alias<IPersist, IPersistStorage>, IProductSetup,
                            IProductPictureData, IProductInsert, IXmlTextParts> {
public:
    ~Product() override;
    TYX_PRODUCT_METHODS(TYX_OVERRIDE_)
    TYX_PRODUCTSETUP_METHODS(TYX_OVERRIDE_)
    TYX_PRODUCTPICTUREDATA_METHODS(TYX_OVERRIDE_)
    TYX_PRODUCTINSERT_METHODS(TYX_OVERRIDE_)
    TYX_XMLTEXTPARTS_METHODS(TYX_OVERRIDE_)
    TYX_PERSIST_STORAGE_OVERRIDES_
    HRESULT Load(LPCOLESTR fileName, DWORD mode) override;
    HRESULT Save(LPCOLESTR fileName, BOOL remember) override;
    HRESULT SaveCompleted(LPCOLESTR fileName) override;
    HRESULT GetCurFile(LPOLESTR* fileName) override;
    void* QueryOtherInterface(REFIID riid) noexcept;

    ProductModel Snapshot() const;
    void Assign(ProductModel model);
    bool AnyDirty() const noexcept;
    void ClearDirty() noexcept;

private:
    void Touch() noexcept { dirty_ = true; }
    HRESULT Replace(ProductModel model);
    HRESULT PutKindValue(std::array<double, kMountingKinds>& values, LONG kind, DOUBLE value);
    HRESULT GetKindValue(const std::array<double, kMountingKinds>& values, LONG kind, DOUBLE* value);
    UserPicture* FindUserPicture(LONG id) noexcept;
    HRESULT PutPicture(LONG index, AttachedFile&& file);

    ProductModel m_;
    std::vector<ComPtr<DataItem>> dataItems_;
    std::vector<ComPtr<UserDataItem>> userDataItems_;
    StorageState storage_;
    std::u16string curFile_;
    bool dirty_ = false;
};

#undef TYX_PERSIST_STORAGE_OVERRIDES_

// ---------------------------------------------------------------------------
// Objects from models and back, for the loaders, the tests and the bench.

HRESULT CreateProduct(const ProductModel& model, REFIID riid, void** object) noexcept;
HRESULT CreateDataItem(const DataItemModel& model, REFIID riid, void** object) noexcept;
HRESULT CreateLightEmittingObj(const LightEmittingObjModel& model, REFIID riid, void** object) noexcept;
HRESULT CreateLampData(const LampDataModel& model, REFIID riid, void** object) noexcept;
HRESULT CreatePhotometricObj(const PhotometricObjModel& model, REFIID riid, void** object) noexcept;
// A UserDataItem can be made only this way (it has no class of its own).
HRESULT CreateUserDataItem(const UserDataItemModel& model, REFIID riid, void** object) noexcept;

// The subtree of one of our objects; E_INVALIDARG for any other object.
HRESULT SnapshotOf(IUnknown* object, ProductModel& model) noexcept;
HRESULT SnapshotOf(IUnknown* object, DataItemModel& model) noexcept;
HRESULT SnapshotOf(IUnknown* object, LightEmittingObjModel& model) noexcept;
HRESULT SnapshotOf(IUnknown* object, LampDataModel& model) noexcept;
HRESULT SnapshotOf(IUnknown* object, PhotometricObjModel& model) noexcept;
HRESULT SnapshotOf(IUnknown* object, UserDataItemModel& model) noexcept;

}  // namespace luminaire

// ---------------------------------------------------------------------------
// For the kinds' sources: the plain members. `ok` tests the new value `v`.

#define TYX_VALUE_PROP_(Class, Name, Type, member, ok)  \
    HRESULT Class::get_##Name(Type* value)              \
    {                                                   \
        return Out<Type>(m_.member, value);             \
    }                                                   \
    HRESULT Class::put_##Name(Type v)                   \
    {                                                   \
        if (!(ok)) return E_INVALIDARG;                 \
        m_.member = v;                                  \
        Touch();                                        \
        return S_OK;                                    \
    }
#define TYX_DOUBLE_PROP_(Class, Name, member, ok) TYX_VALUE_PROP_(Class, Name, DOUBLE, member, ok)
#define TYX_LONG_PROP_(Class, Name, member, ok) TYX_VALUE_PROP_(Class, Name, LONG, member, ok)
#define TYX_FLAG_PROP_(Class, Name, member)             \
    HRESULT Class::get_##Name(LONG* value)              \
    {                                                   \
        return Out<LONG>(m_.member, value);             \
    }                                                   \
    HRESULT Class::put_##Name(LONG v)                   \
    {                                                   \
        m_.member = Flag(v);                            \
        Touch();                                        \
        return S_OK;                                    \
    }
#define TYX_STRING_PROP_(Class, Name, member)                \
    HRESULT Class::get_##Name(BSTR* value)                   \
    {                                                        \
        return OutString(m_.member, value);                  \
    }                                                        \
    HRESULT Class::put_##Name(BSTR v)                        \
    {                                                        \
        const HRESULT hr = InString(v, m_.member);           \
        if (SUCCEEDED(hr)) Touch();                          \
        return hr;                                           \
    }
#define TYX_TEXT_PROP_(Class, Name, member)                   \
    HRESULT Class::get_##Name(LANGID language, BSTR* value)   \
    {                                                         \
        return OutText(m_.member, language, value);           \
    }                                                         \
    HRESULT Class::put_##Name(LANGID language, BSTR v)        \
    {                                                         \
        const HRESULT hr = InText(m_.member, language, v);    \
        if (SUCCEEDED(hr)) Touch();                           \
        return hr;                                            \
    }
#define TYX_VECTOR_PROP_(Class, Name, member, nonNegative)             \
    HRESULT Class::get_##Name(TYX_VECTOR3* value)                      \
    {                                                                  \
        return OutVector(m_.member, value);                            \
    }                                                                  \
    HRESULT Class::put_##Name(TYX_VECTOR3* v)                          \
    {                                                                  \
        const HRESULT hr = InVector(m_.member, v, nonNegative);        \
        if (SUCCEEDED(hr)) Touch();                                    \
        return hr;                                                     \
    }
