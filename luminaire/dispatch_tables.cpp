// The members scripts reach by name on each kind. Children go in and out as
// objects (VT_DISPATCH); vectors, arrays and pictures stay with the vtable.
#include "luminaire/objects.h"

namespace luminaire {

namespace {

using com::DispMember;
using com::DispMethod;
using com::DispParam;
using com::DispPropertyGet;
using com::DispPropertyPut;

// Parameter lists shared by the tables below; each entry gives a parameter's name and VARIANT type
// in argument order, and ChildAt and WithChild read the first one as args[0].
constexpr DispParam kLanguage[] = {{u"Language", VT_UI2}};
// A text put takes the same language index as its get, then the new text last under an empty name;
// TYX_TEXT pairs this list with kLanguage.
constexpr DispParam kLanguageValue[] = {{u"Language", VT_UI2}, {u"", VT_BSTR}};
constexpr DispParam kKind[] = {{u"Kind", VT_I4}};
// Used only by the DefaultDistance and DefaultMountingHeight puts: the kind selects which value is
// set, the double is the value.
constexpr DispParam kKindValue[] = {{u"Kind", VT_I4}, {u"", VT_R8}};
constexpr DispParam kIndex[] = {{u"Index", VT_I4}};
constexpr DispParam kId[] = {{u"Id", VT_I4}};
constexpr DispParam kPath[] = {{u"Path", VT_BSTR}};
constexpr DispParam kPathFlag[] = {{u"Path", VT_BSTR}, {u"Flag", VT_I4}};
constexpr DispParam kIdPath[] = {{u"Id", VT_I4}, {u"Path", VT_BSTR}};
// The single object argument of every ChildArgMethod entry and of the PhotometricObj put, handed
// to WithChild.
constexpr DispParam kObject[] = {{u"Object", VT_DISPATCH}};
constexpr DispParam kSetProperty[] = {
    {u"Name", VT_BSTR}, {u"Language", VT_UI2}, {u"Display", VT_BSTR}, {u"Text", VT_BSTR}};
constexpr DispParam kRemoveProperty[] = {{u"Name", VT_BSTR}, {u"Language", VT_UI2}};
// Display and Text are by-reference BSTRs, so GetUserPropertyText returns both strings through its
// arguments rather than as a result.
constexpr DispParam kGetProperty[] = {{u"Name", VT_BSTR},
                                      {u"Language", VT_UI2},
                                      {u"Display", VT_BYREF | VT_BSTR},
                                      {u"Text", VT_BYREF | VT_BSTR}};
// GetIntensity takes C and Gamma as integers (VT_I4), while GetInterpolatedIntensity below takes
// them as doubles.
constexpr DispParam kCGamma[] = {{u"C", VT_I4}, {u"Gamma", VT_I4}};
constexpr DispParam kCGammaAngles[] = {{u"C", VT_R8}, {u"Gamma", VT_R8}};
constexpr DispParam kIndexValue[] = {{u"Index", VT_I4}, {u"Value", VT_R8}};

// A child by index, handed out as an object.
template <class I, class C, HRESULT (I::*F)(LONG, C**)>
HRESULT ChildAt(void* object, VARIANT* args, VARIANT* result)
{
    // Starts null so a call that succeeds without a child leaves result as the caller passed it.
    C* child = nullptr;
    // Reads lVal directly, so it relies on args[0] already holding the VT_I4 that kIndex declares.
    const HRESULT hr = (static_cast<I*>(object)->*F)(args[0].lVal, &child);
    if (SUCCEEDED(hr) && child) {
        result->vt = VT_DISPATCH;
        // The reference the getter handed out moves into the VARIANT with no extra AddRef, so
        // whoever clears the result releases it.
        result->pdispVal = child;
    }
    // The HRESULT passes through unchanged, including a success that produced no child.
    return hr;
}

// A child property, handed out as an object (VT_EMPTY when there is none).
template <class I, class C, HRESULT (I::*F)(C**)>
HRESULT ChildOf(void* object, VARIANT*, VARIANT* result)
{
    // Same handling as ChildAt, but the getter takes no index, so args is ignored.
    C* child = nullptr;
    const HRESULT hr = (static_cast<I*>(object)->*F)(&child);
    if (SUCCEEDED(hr) && child) {
        result->vt = VT_DISPATCH;
        result->pdispVal = child;
    }
    return hr;
}

// An object argument asked for the child's interface.
template <class I, class C, HRESULT (I::*F)(C*)>
HRESULT WithChild(void* object, VARIANT* args, VARIANT*)
{
    // A null object argument is passed on as a null child rather than refused.
    IDispatch* d = args[0].pdispVal;
    ComPtr<C> child;
    // An object that does not expose C's interface is refused with E_INVALIDARG before F runs;
    // ReleaseAndGetVoidAddressOf gives QueryInterface an empty slot to fill.
    if (d && FAILED(d->QueryInterface(IidOf<C>, child.ReleaseAndGetVoidAddressOf()))) return E_INVALIDARG;
    // F gets a borrowed pointer: the ComPtr drops its reference when this returns, so F must
    // AddRef anything it keeps.
    return (static_cast<I*>(object)->*F)(child.Get());
}

// Builds a method entry that takes one index (kIndex) and returns the child as VT_DISPATCH through
// ChildAt.
template <class I, class C, HRESULT (I::*F)(LONG, C**)>
constexpr DispMember ChildMethod(std::u16string_view name, DISPID id)
{
    return {name, id, com::DispKind::Method, kIndex, VT_DISPATCH, &ChildAt<I, C, F>};
}
// Builds a method entry that takes one object (kObject), returns nothing, and checks the object's
// interface through WithChild.
template <class I, class C, HRESULT (I::*F)(C*)>
constexpr DispMember ChildArgMethod(std::u16string_view name, DISPID id)
{
    return {name, id, com::DispKind::Method, kObject, VT_EMPTY, &WithChild<I, C, F>};
}

// Both entries share the name and DISPID; u"" #Name pastes into a UTF-16 literal, so
// TYX_GETPUT(IProduct, Type, 3) binds get_Type and put_Type as u"Type" with DISPID 3.
#define TYX_GETPUT(I, Name, id) DispPropertyGet<&I::get_##Name>(u"" #Name, id), DispPropertyPut<&I::put_##Name>(u"" #Name, id)
// As TYX_GETPUT, but the get takes a language index and the put takes the language and then the
// text, so each language keeps its own text.
#define TYX_TEXT(I, Name, id)                                   \
    DispPropertyGet<&I::get_##Name>(u"" #Name, id, kLanguage), \
        DispPropertyPut<&I::put_##Name>(u"" #Name, id, kLanguageValue)
// A read-only property: only get_Name is bound, so there is no put entry for the name.
#define TYX_GET(I, Name, id) DispPropertyGet<&I::get_##Name>(u"" #Name, id)
// Binds the interface method named exactly Name, with the given parameter list.
#define TYX_METHOD(I, Name, id, params) DispMethod<&I::Name>(u"" #Name, id, params)
// Takes three consecutive DISPIDs, id to id + 2, so the next entry must start at id + 3: at 44 it
// uses 44, 45 and 46, and TYXVersion follows at 47.
#define TYX_USER_PROPERTIES(I, id)                                                      \
    TYX_METHOD(I, SetUserPropertyText, id, kSetProperty),                              \
        TYX_METHOD(I, RemoveUserPropertyText, id + 1, kRemoveProperty),                 \
        TYX_METHOD(I, GetUserPropertyText, id + 2, kGetProperty)

// DISPIDs run from 1 to 49 without a gap, one for each name, with a get and put sharing theirs;
// DefaultDistance and DefaultMountingHeight are spelled out because they take the kind lists
// instead of the macro's defaults.
constexpr DispMember kProductMembers[] = {
    TYX_GETPUT(IProduct, Manufacturer, 1),
    TYX_TEXT(IProduct, OrderNo, 2),
    TYX_GETPUT(IProduct, Type, 3),
    TYX_TEXT(IProduct, Assortment, 4),
    TYX_TEXT(IProduct, Family, 5),
    TYX_GETPUT(IProduct, ArticleID, 6),
    TYX_TEXT(IProduct, Description, 7),
    TYX_GETPUT(IProduct, TimeStamp, 8),
    TYX_GETPUT(IProduct, MountingTypes, 9),
    TYX_GETPUT(IProduct, ReferencePlane, 10),
    DispPropertyGet<&IProduct::get_DefaultDistance>(u"DefaultDistance", 11, kKind),
    DispPropertyPut<&IProduct::put_DefaultDistance>(u"DefaultDistance", 11, kKindValue),
    ChildMethod<IProduct, IDataItem, &IProduct::GetDataItem>(u"GetDataItem", 12),
    TYX_GET(IProduct, DataItemCount, 13),
    ChildArgMethod<IProduct, IDataItem, &IProduct::AddDataItem>(u"AddDataItem", 14),
    TYX_METHOD(IProduct, RemoveDataItem, 15, kIndex),
    ChildMethod<IProduct, IUserDataItem, &IProduct::GetUserDataItem>(u"GetUserDataItem", 16),
    TYX_GET(IProduct, UserDataItemCount, 17),
    ChildArgMethod<IProduct, IUserDataItem, &IProduct::AddUserDataItem>(u"AddUserDataItem", 18),
    TYX_METHOD(IProduct, RemoveUserDataItem, 19, kIndex),
    TYX_METHOD(IProduct, GetPictureUrl, 20, kIndex),
    TYX_METHOD(IProduct, GetPictureSize, 21, kIndex),
    TYX_GET(IProduct, PictureCount, 22),
    TYX_METHOD(IProduct, AddPicture, 23, kPathFlag),
    TYX_METHOD(IProduct, RemovePicture, 24, kIndex),
    TYX_GETPUT(IProduct, Language, 25),
    TYX_GETPUT(IProduct, Country, 26),
    TYX_TEXT(IProduct, ArticleNo, 27),
    TYX_TEXT(IProduct, ArticleName, 28),
    TYX_METHOD(IProduct, LoadFromFile, 29, kPath),
    TYX_TEXT(IProduct, ExtraRef, 30),
    TYX_GETPUT(IProduct, SavePictures, 31),
    TYX_METHOD(IProduct, SaveToXmlFile, 32, kPath),
    TYX_METHOD(IProduct, LoadFromXmlFile, 33, kPath),
    TYX_GET(IProduct, ExtraLong, 34),
    TYX_GET(IProduct, UserPictureCount, 35),
    TYX_METHOD(IProduct, RemoveUserPicture, 36, kId),
    TYX_TEXT(IProduct, AdvertisementText, 37),
    TYX_GETPUT(IProduct, GrossPrice, 38),
    TYX_GETPUT(IProduct, Currency, 39),
    DispPropertyGet<&IProduct::get_DefaultMountingHeight>(u"DefaultMountingHeight", 40, kKind),
    DispPropertyPut<&IProduct::put_DefaultMountingHeight>(u"DefaultMountingHeight", 40, kKindValue),
    TYX_METHOD(IProduct, GetUserPictureUrl, 41, kId),
    TYX_METHOD(IProduct, GetUserPictureSize, 42, kId),
    TYX_METHOD(IProduct, SetUserPicture, 43, kIdPath),
    TYX_USER_PROPERTIES(IProduct, 44),
    TYX_GET(IProduct, TYXVersion, 47),
    TYX_METHOD(IProduct, LoadM4DFile, 48, kPath),
    TYX_GET(IProduct, HasM4D, 49),
};

// DISPIDs 1 to 29 in order; ordinary and emergency light-emitting objects have separate count,
// get, add and remove members, and the add methods refuse objects that do not expose
// ILightEmittingObj.
constexpr DispMember kDataItemMembers[] = {
    TYX_GETPUT(IDataItem, Shape3D, 1),
    TYX_GETPUT(IDataItem, Type, 2),
    TYX_GETPUT(IDataItem, Color, 3),
    TYX_TEXT(IDataItem, ArticleNo, 4),
    TYX_TEXT(IDataItem, ArticleName, 5),
    TYX_GETPUT(IDataItem, ArticleID, 6),
    TYX_GETPUT(IDataItem, Manufacturer, 7),
    TYX_TEXT(IDataItem, Description, 8),
    TYX_GET(IDataItem, LightEmittingObjCount, 9),
    ChildMethod<IDataItem, ILightEmittingObj, &IDataItem::GetLightEmittingObj>(u"GetLightEmittingObj", 10),
    TYX_GET(IDataItem, EmergencyLightEmittingObjCount, 11),
    ChildMethod<IDataItem, ILightEmittingObj, &IDataItem::GetEmergencyLightEmittingObj>(
        u"GetEmergencyLightEmittingObj", 12),
    ChildArgMethod<IDataItem, ILightEmittingObj, &IDataItem::AddLightEmittingObj>(u"AddLightEmittingObj", 13),
    ChildArgMethod<IDataItem, ILightEmittingObj, &IDataItem::AddEmergencyLightEmittingObj>(
        u"AddEmergencyLightEmittingObj", 14),
    TYX_METHOD(IDataItem, LoadFromEulumdat, 15, kPath),
    TYX_METHOD(IDataItem, RemoveLightEmittingObj, 16, kIndex),
    TYX_METHOD(IDataItem, RemoveEmergencyLightEmittingObj, 17, kIndex),
    TYX_METHOD(IDataItem, LoadM3DFile, 18, kPath),
    TYX_GET(IDataItem, HasM3D, 19),
    TYX_GET(IDataItem, Index, 20),
    TYX_METHOD(IDataItem, SaveToXmlFile, 21, kPath),
    TYX_TEXT(IDataItem, OrderNo, 22),
    TYX_TEXT(IDataItem, AdvertisementText, 23),
    TYX_GETPUT(IDataItem, Rotatable, 24),
    TYX_GETPUT(IDataItem, IncludedInMeasurement, 25),
    TYX_USER_PROPERTIES(IDataItem, 26),
    TYX_GETPUT(IDataItem, M3DName, 29),
};

// A user data item exposes only its read-only Index to scripts.
constexpr DispMember kUserDataItemMembers[] = {
    TYX_GET(IUserDataItem, Index, 1),
};

// PhotometricObj (4) is spelled out so that its get goes through ChildOf and its put through
// WithChild, crossing as an object; DataItem (19) has only a get, so scripts cannot reattach an
// object this way.
constexpr DispMember kLightEmittingObjMembers[] = {
    TYX_GETPUT(ILightEmittingObj, Name, 1),
    TYX_GETPUT(ILightEmittingObj, DimValue, 2),
    TYX_GETPUT(ILightEmittingObj, Shape2D, 3),
    {u"PhotometricObj", 4, com::DispKind::PropertyGet, {}, VT_DISPATCH,
     &ChildOf<ILightEmittingObj, IPhotometricObj, &ILightEmittingObj::get_PhotometricObj>},
    {u"PhotometricObj", 4, com::DispKind::PropertyPut, kObject, VT_EMPTY,
     &WithChild<ILightEmittingObj, IPhotometricObj, &ILightEmittingObj::put_PhotometricObj>},
    TYX_GETPUT(ILightEmittingObj, TiltMin, 5),
    TYX_GETPUT(ILightEmittingObj, TiltMax, 6),
    TYX_GETPUT(ILightEmittingObj, TiltDist, 7),
    TYX_GETPUT(ILightEmittingObj, RotMin, 8),
    TYX_GETPUT(ILightEmittingObj, RotMax, 9),
    TYX_GETPUT(ILightEmittingObj, RotDist, 10),
    TYX_GETPUT(ILightEmittingObj, LDCRotation, 11),
    TYX_GETPUT(ILightEmittingObj, LumDistType, 12),
    TYX_GET(ILightEmittingObj, LampDataCount, 13),
    ChildMethod<ILightEmittingObj, ILampData, &ILightEmittingObj::GetLampData>(u"GetLampData", 14),
    ChildArgMethod<ILightEmittingObj, ILampData, &ILightEmittingObj::AddLampData>(u"AddLampData", 15),
    TYX_METHOD(ILightEmittingObj, LoadFromEulumdat, 16, kPath),
    TYX_METHOD(ILightEmittingObj, RemoveLampData, 17, kIndex),
    TYX_GETPUT(ILightEmittingObj, ExtraLong, 18),
    {u"DataItem", 19, com::DispKind::PropertyGet, {}, VT_DISPATCH,
     &ChildOf<ILightEmittingObj, IDataItem, &ILightEmittingObj::get_DataItem>},
    TYX_GET(ILightEmittingObj, Index, 20),
    TYX_METHOD(ILightEmittingObj, SaveToXmlFile, 21, kPath),
    TYX_GETPUT(ILightEmittingObj, HeightC0, 22),
    TYX_GETPUT(ILightEmittingObj, HeightC90, 23),
    TYX_GETPUT(ILightEmittingObj, HeightC180, 24),
    TYX_GETPUT(ILightEmittingObj, HeightC270, 25),
    TYX_GETPUT(ILightEmittingObj, IsEmergency, 26),
    TYX_TEXT(ILightEmittingObj, DisplayName, 27),
    TYX_GETPUT(ILightEmittingObj, ExtraLongA, 28),
    TYX_GETPUT(ILightEmittingObj, ExtraDouble, 29),
    TYX_GETPUT(ILightEmittingObj, ExtraFlag, 30),
    TYX_GETPUT(ILightEmittingObj, ExtraLongB, 31),
    TYX_GETPUT(ILightEmittingObj, ID, 32),
};

// Name and Color are per-language texts; every other lamp property is a plain get and put, except
// the read-only Index.
constexpr DispMember kLampDataMembers[] = {
    TYX_TEXT(ILampData, Name, 1),
    TYX_GETPUT(ILampData, NoLamps, 2),
    TYX_GETPUT(ILampData, TotalFlux, 3),
    TYX_GETPUT(ILampData, CorrectionFactor, 4),
    TYX_TEXT(ILampData, Color, 5),
    TYX_GETPUT(ILampData, TotalLoad, 6),
    TYX_GETPUT(ILampData, LampLoad, 7),
    TYX_GETPUT(ILampData, ColorIndex, 8),
    TYX_GETPUT(ILampData, Dimmable, 9),
    TYX_GET(ILampData, Index, 10),
    TYX_METHOD(ILampData, SaveToXmlFile, 11, kPath),
    TYX_GETPUT(ILampData, Lifetime, 12),
    TYX_GETPUT(ILampData, ExtraDouble, 13),
    TYX_GETPUT(ILampData, ExtraLong, 14),
    TYX_GETPUT(ILampData, ExtraLongC, 15),
    TYX_GETPUT(ILampData, ColorTemperature, 16),
};

// Intensities and direct ratios are reached through indexed methods rather than properties, and
// CutoffBelow, CutoffAbove, IMax, CIMax and GIMax are read-only.
constexpr DispMember kPhotometricObjMembers[] = {
    TYX_GETPUT(IPhotometricObj, Manufacturer, 1),
    TYX_GETPUT(IPhotometricObj, Name, 2),
    TYX_GETPUT(IPhotometricObj, MeasureProtocol, 3),
    TYX_GETPUT(IPhotometricObj, URL, 4),
    TYX_GETPUT(IPhotometricObj, Eta, 5),
    TYX_GETPUT(IPhotometricObj, EtaA, 6),
    TYX_GETPUT(IPhotometricObj, Symmetry, 7),
    TYX_GETPUT(IPhotometricObj, EtaB, 8),
    TYX_METHOD(IPhotometricObj, GetDirectRatio, 9, kIndex),
    TYX_METHOD(IPhotometricObj, SetDirectRatio, 10, kIndexValue),
    TYX_GETPUT(IPhotometricObj, DeltaC, 11),
    TYX_GETPUT(IPhotometricObj, DeltaG, 12),
    TYX_GETPUT(IPhotometricObj, CorrectionFactor, 13),
    TYX_METHOD(IPhotometricObj, GetIntensity, 14, kCGamma),
    TYX_METHOD(IPhotometricObj, GetInterpolatedIntensity, 15, kCGammaAngles),
    TYX_GETPUT(IPhotometricObj, MeasureTilt, 16),
    TYX_METHOD(IPhotometricObj, LoadFromFile, 17, kPath),
    TYX_GET(IPhotometricObj, CutoffBelow, 18),
    TYX_GET(IPhotometricObj, CutoffAbove, 19),
    TYX_GET(IPhotometricObj, IMax, 20),
    TYX_METHOD(IPhotometricObj, SaveToXmlFile, 21, kPath),
    TYX_GET(IPhotometricObj, CIMax, 22),
    TYX_GET(IPhotometricObj, GIMax, 23),
};

#undef TYX_GETPUT
#undef TYX_TEXT
#undef TYX_GET
#undef TYX_METHOD
#undef TYX_USER_PROPERTIES

}  // namespace

// The extern makes these namespace-scope consts visible to other files, since const alone would
// give them internal linkage; each span views a static array, so it stays valid for the whole
// program.
extern const std::span<const com::DispMember> kProductDispatch{kProductMembers};
extern const std::span<const com::DispMember> kDataItemDispatch{kDataItemMembers};
extern const std::span<const com::DispMember> kUserDataItemDispatch{kUserDataItemMembers};
extern const std::span<const com::DispMember> kLightEmittingObjDispatch{kLightEmittingObjMembers};
extern const std::span<const com::DispMember> kLampDataDispatch{kLampDataMembers};
extern const std::span<const com::DispMember> kPhotometricObjDispatch{kPhotometricObjMembers};

}  // namespace luminaire
