// The interfaces of the luminaire objects, their class identifiers and the
// records they take.
//
// Every kind has one method list (the X-macro TYX_<KIND>_METHODS below). The
// interfaces of a kind share it: IProduct holds every method, IProduct2 and
// IProduct3 only add their identifiers, so one object answers all three with
// the same pointer. The kind interfaces are dual (IDispatch-based) so that
// scripts reach the same members by name; the side interfaces (IProductSetup,
// IEulumdatData, ILampDataSpectrum) are IUnknown-based.
//
// A list entry is X(name, (parameters), (argument names)); a class that
// implements or forwards a kind expands the list with its own X, e.g.
//     #define DECLARE(name, params, args) HRESULT name params override;
//     TYX_PRODUCT_METHODS(DECLARE)
//
// Conventions of every method:
//  - texts per language take the language first: get_X(LANGID, BSTR*),
//    put_X(LANGID, BSTR);
//  - arrays go out as (LONG* count, T** block) in task memory that the caller
//    frees with CoTaskMemFree, and come in as (LONG count, const T* values);
//  - E_FAIL from a get of an optional array (maintenance tables, spectrum,
//    half-value angles when there is no distribution) means there is none;
//  - setters refuse values out of range with E_INVALIDARG and change nothing;
//  - a child is addressed by its index in its parent's list (0 based).
#pragma once

#include <cstddef>

#include "platform/com/objidl.h"
#include "platform/com/oleauto.h"
#include "platform/com/olectl.h"
#include "platform/com/unknwn.h"
#include "platform/win/guid.h"
#include "platform/win/types.h"

// The DOM interfaces come from the XML layer; the objects take them only as
// pointers here.
struct IXMLDOMDocument2;
struct IXMLDOMNode;

// ---------------------------------------------------------------------------
// Records

// Three doubles x, y, z.
struct TYX_VECTOR3 {
    // First of the three coordinates, at offset 0. The record goes by pointer through get_ and
    // put_ of Position, Rotation and Size on data items and light-emitting objects, and of
    // PositionM3D, RotationM3D and SizeM3D on data items, so even the put methods take a
    // TYX_VECTOR3* rather than a value.
    double x;
    // At offset 8, right after x: a double is 8 bytes with 8-byte alignment, so no padding falls
    // between the members.
    double y;
    // At offset 16. The record ends here with no trailing padding, 3 × 8 = 24 bytes.
    double z;
};
// This size check and the offset check below make the build fail on any change that moves a member
// or adds one, rather than silently changing which bytes every vector get_ and put_ reads and
// writes through its pointer. A fourth double, for example, would give 32 and stop here.
static_assert(sizeof(TYX_VECTOR3) == 24);
// Both offsets are checked, so a swap of y and z, which keeps the size at 24, is caught here even
// though the size check passes.
static_assert(offsetof(TYX_VECTOR3, y) == 8 && offsetof(TYX_VECTOR3, z) == 16);

// One axis of a data item's rotation range.
struct TYX_ROTATION_AXIS {
    // A 4-byte LONG at offset 0. Four bytes of padding follow it because the double array after it
    // needs 8-byte alignment.
    LONG flag;  // 1 when set
    // Starts at offset 8, not 4, because of that padding: 8 + 4 × 8 = 40, the size checked below.
    // The record goes by pointer through get_ and put_ of RotationAxisX, RotationAxisY and
    // RotationAxisZ, one record per axis.
    double values[4];
};
// The padding after flag counts in this size. Turning values into floats (4 + 4 × 4 = 20, padded
// to 24) or moving flag after the array would change either 40 or the offset 8 and stop the build.
static_assert(sizeof(TYX_ROTATION_AXIS) == 40);
static_assert(offsetof(TYX_ROTATION_AXIS, values) == 8);

// One lamp-selection record of a light-emitting object. The texts belong to
// whoever filled the record: put_LampSelectionData copies them, and the
// caller of get_LampSelectionData frees them (SysFreeString) and the block.
struct TYX_LAMP_SELECTION {
    // A 4-byte LONG at offset 0, followed by 4 bytes of padding so that text1, a pointer, starts
    // at 8.
    LONG flag;  // 1 when set
    // The first of four BSTR members, at offset 8 after the padding. Each one is a pointer slot of
    // 8 bytes in a 64-bit build.
    BSTR text1;
    // A LONG at 16 between two pointers. It too is followed by 4 bytes of padding, so text2 starts
    // at 24 rather than 20.
    LONG number;
    // text2, text3 and text4 are consecutive pointers at 24, 32 and 40, with no padding between
    // them.
    BSTR text2;
    BSTR text3;
    BSTR text4;
    // The two doubles follow the last text at 48 and 56. 56 + 8 gives the checked size of 64 with
    // no trailing padding, and 8 of those 64 bytes are padding: 4 after flag and 4 after number.
    double value1;
    double value2;
};
// A BSTR is a pointer: 8 bytes with natural alignment on 64-bit Linux.
static_assert(sizeof(void*) == 8, "the record offsets below are those of a 64-bit build");
// Every member offset is checked, not only the size, because the records cross the interface as a
// block: an array of count records into put_LampSelectionData, and a task-memory block out of
// get_LampSelectionData. Each side reaches each member by its offset within a record.
static_assert(offsetof(TYX_LAMP_SELECTION, text1) == 8);
static_assert(offsetof(TYX_LAMP_SELECTION, number) == 16);
static_assert(offsetof(TYX_LAMP_SELECTION, text2) == 24);
static_assert(offsetof(TYX_LAMP_SELECTION, text3) == 32);
static_assert(offsetof(TYX_LAMP_SELECTION, text4) == 40);
static_assert(offsetof(TYX_LAMP_SELECTION, value1) == 48);
static_assert(offsetof(TYX_LAMP_SELECTION, value2) == 56);
// The size check catches reorders that the padding would otherwise hide. Putting the two LONGs
// first would pack them into 8 bytes and drop the size to 56 (8 + 4 × 8 + 2 × 8), which fails
// here.
static_assert(sizeof(TYX_LAMP_SELECTION) == 64);

// ---------------------------------------------------------------------------
// Class identifiers

#define TYX_LUMINAIRE_GUID(d1) GUID{d1, 0x62C6, 0x11D4, {0xA2, 0x54, 0x00, 0x60, 0x08, 0x6E, 0x6D, 0x73}}

// Each class identifier is TYX_LUMINAIRE_GUID with its own first field. The other ten bytes are
// shared with the base interface identifiers built below, and each class's first field is one more
// than its kind interface's (IProduct 0x1CB11141, CLSID_Product 0x1CB11142). Any new identifier
// built with the macro must take a first field none of these uses, or two identifiers would
// compare equal. Being inline constexpr, each is one object across translation units and usable in
// constant expressions.
inline constexpr CLSID CLSID_Product = TYX_LUMINAIRE_GUID(0x1CB11142);
// Its first field follows IDataItem's, as CLSID_Product's follows IProduct's.
inline constexpr CLSID CLSID_DataItem = TYX_LUMINAIRE_GUID(0x1CB11144);
// The first field follows ILightEmittingObj's. The light-emitting object's own lists of lamp data
// and its photometric object hang under it through the methods of its list below.
inline constexpr CLSID CLSID_LightEmittingObj = TYX_LUMINAIRE_GUID(0x1CB11147);
// The first field follows IPhotometricObj's.
inline constexpr CLSID CLSID_PhotometricObj = TYX_LUMINAIRE_GUID(0x1CB11149);
// The last of the five creatable classes that RegisterObjectClasses refers to. IUserDataItem's
// identifier, built below without the macro, has no class identifier paired with it.
inline constexpr CLSID CLSID_LampData = TYX_LUMINAIRE_GUID(0x1CB1114B);
// A UserDataItem has no class of its own: it comes with a loaded product.

// The context every caller creates the objects with.
inline constexpr DWORD kTyxCreateContext = 0x17;

// ---------------------------------------------------------------------------
// Helpers of the lists

#define TYX_ARGS_(...) __VA_OPT__(, ) __VA_ARGS__
// ", a, b" for the argument list (a, b); nothing for ().
#define TYX_COMMA_ARGS(args) TYX_ARGS_ args
// Expands one list entry into a pure virtual method, leaving the argument names unused.
// X(get_Type, (LONG * value), (value)) becomes virtual HRESULT get_Type (LONG * value) = 0;
// because the parameters arrive with their parentheses. The list order is therefore the order of
// the methods in the vtable. An entry inserted in the middle of a list, rather than at its end,
// moves every later method to another slot for any code built against the earlier layout.
#define TYX_PURE_METHOD_(name, params, args) virtual HRESULT name params = 0;

// ---------------------------------------------------------------------------
// Product

#define TYX_PRODUCT_METHODS(X)                                                                          \
    X(get_Manufacturer, (BSTR * value), (value))                                                        \
    X(put_Manufacturer, (BSTR value), (value))                                                          \
    X(get_OrderNo, (LANGID language, BSTR * value), (language, value))                                  \
    X(put_OrderNo, (LANGID language, BSTR value), (language, value))                                    \
    X(get_Type, (LONG * value), (value))                                                                \
    X(put_Type, (LONG value), (value))                                                                  \
    X(get_Assortment, (LANGID language, BSTR * value), (language, value))                               \
    X(put_Assortment, (LANGID language, BSTR value), (language, value))                                 \
    X(get_Family, (LANGID language, BSTR * value), (language, value))                                   \
    X(put_Family, (LANGID language, BSTR value), (language, value))                                     \
    X(get_ArticleID, (LONG * value), (value))                                                           \
    X(put_ArticleID, (LONG value), (value))                                                             \
    X(get_Description, (LANGID language, BSTR * value), (language, value))                              \
    X(put_Description, (LANGID language, BSTR value), (language, value))                                \
    X(get_TimeStamp, (LONG * value), (value))                                                           \
    X(put_TimeStamp, (LONG value), (value))                                                             \
    X(get_MountingTypes, (LONG * value), (value))                                                       \
    X(put_MountingTypes, (LONG value), (value))                                                         \
    X(get_ReferencePlane, (LONG * value), (value))                                                      \
    X(put_ReferencePlane, (LONG value), (value))                                                        \
    X(get_DefaultDistance, (LONG kind, DOUBLE * value), (kind, value))                                  \
    X(put_DefaultDistance, (LONG kind, DOUBLE value), (kind, value))                                    \
    X(GetDataItem, (LONG index, IDataItem * *item), (index, item))                                      \
    X(get_DataItemCount, (LONG * count), (count))                                                       \
    X(AddDataItem, (IDataItem * item), (item))                                                          \
    X(RemoveDataItem, (LONG index), (index))                                                            \
    X(GetUserDataItem, (LONG index, IUserDataItem * *item), (index, item))                              \
    X(get_UserDataItemCount, (LONG * count), (count))                                                   \
    X(AddUserDataItem, (IUserDataItem * item), (item))                                                  \
    X(RemoveUserDataItem, (LONG index), (index))                                                        \
    X(GetPicture, (LONG index, IPicture * *picture), (index, picture))                                  \
    X(GetPictureUrl, (LONG index, BSTR * url), (index, url))                                            \
    X(GetPictureSize, (LONG index, LONG * size), (index, size))                                         \
    X(get_PictureCount, (LONG * count), (count))                                                        \
    X(AddPicture, (BSTR path, LONG flag), (path, flag))                                                 \
    X(RemovePicture, (LONG index), (index))                                                             \
    X(get_Language, (LONG * value), (value))                                                            \
    X(put_Language, (LONG value), (value))                                                              \
    X(get_Country, (LONG * value), (value))                                                             \
    X(put_Country, (LONG value), (value))                                                               \
    X(get_ArticleNo, (LANGID language, BSTR * value), (language, value))                                \
    X(put_ArticleNo, (LANGID language, BSTR value), (language, value))                                  \
    X(get_ArticleName, (LANGID language, BSTR * value), (language, value))                              \
    X(put_ArticleName, (LANGID language, BSTR value), (language, value))                                \
    X(LoadFromFile, (BSTR path), (path))                                                                \
    X(get_ExtraRef, (LANGID language, BSTR * value), (language, value))                                 \
    X(put_ExtraRef, (LANGID language, BSTR value), (language, value))                                   \
    X(SaveToXml, (IXMLDOMDocument2 * document, IXMLDOMNode * parent, IXMLDOMNode * *node),              \
      (document, parent, node))                                                                         \
    X(get_SavePictures, (LONG * value), (value))                                                        \
    X(put_SavePictures, (LONG value), (value))                                                          \
    X(SaveToXmlFile, (BSTR path), (path))                                                               \
    X(LoadFromXmlFile, (BSTR path), (path))                                                             \
    X(get_ExtraLong, (LONG * value), (value))                                                           \
    X(GetUserPicture, (LONG id, IPicture * *picture), (id, picture))                                    \
    X(get_UserPictureCount, (LONG * count), (count))                                                    \
    X(RemoveUserPicture, (LONG id), (id))                                                               \
    X(get_AdvertisementText, (LANGID language, BSTR * value), (language, value))                        \
    X(put_AdvertisementText, (LANGID language, BSTR value), (language, value))                          \
    X(get_GrossPrice, (DOUBLE * value), (value))                                                        \
    X(put_GrossPrice, (DOUBLE value), (value))                                                          \
    X(get_Currency, (BSTR * value), (value))                                                            \
    X(put_Currency, (BSTR value), (value))                                                              \
    X(get_DefaultMountingHeight, (LONG kind, DOUBLE * value), (kind, value))                            \
    X(put_DefaultMountingHeight, (LONG kind, DOUBLE value), (kind, value))                              \
    X(GetUserPictureUrl, (LONG id, BSTR * url), (id, url))                                              \
    X(GetUserPictureSize, (LONG id, LONG * size), (id, size))                                           \
    X(SetUserPicture, (LONG id, BSTR path), (id, path))                                                 \
    X(SetUserPropertyText, (BSTR name, LANGID language, BSTR display, BSTR text),                       \
      (name, language, display, text))                                                                  \
    X(RemoveUserPropertyText, (BSTR name, LANGID language), (name, language))                           \
    X(GetUserPropertyText, (BSTR name, LANGID language, BSTR * display, BSTR * text),                   \
      (name, language, display, text))                                                                  \
    X(get_TYXVersion, (LONG * value), (value))                                                          \
    X(LoadM4DFile, (BSTR path), (path))                                                                 \
    X(get_HasM4D, (LONG * value), (value))

// ---------------------------------------------------------------------------
// DataItem

#define TYX_DATAITEM_METHODS(X)                                                                         \
    X(get_Shape3D, (LONG * value), (value))                                                             \
    X(put_Shape3D, (LONG value), (value))                                                               \
    X(get_Type, (LONG * value), (value))                                                                \
    X(put_Type, (LONG value), (value))                                                                  \
    X(get_Position, (TYX_VECTOR3 * value), (value))                                                     \
    X(put_Position, (TYX_VECTOR3 * value), (value))                                                     \
    X(get_Rotation, (TYX_VECTOR3 * value), (value))                                                     \
    X(put_Rotation, (TYX_VECTOR3 * value), (value))                                                     \
    X(get_Size, (TYX_VECTOR3 * value), (value))                                                         \
    X(put_Size, (TYX_VECTOR3 * value), (value))                                                         \
    X(get_Color, (LONG * value), (value))                                                               \
    X(put_Color, (LONG value), (value))                                                                 \
    X(get_ArticleNo, (LANGID language, BSTR * value), (language, value))                                \
    X(put_ArticleNo, (LANGID language, BSTR value), (language, value))                                  \
    X(get_ArticleName, (LANGID language, BSTR * value), (language, value))                              \
    X(put_ArticleName, (LANGID language, BSTR value), (language, value))                                \
    X(get_ArticleID, (LONG * value), (value))                                                           \
    X(put_ArticleID, (LONG value), (value))                                                             \
    X(get_Manufacturer, (BSTR * value), (value))                                                        \
    X(put_Manufacturer, (BSTR value), (value))                                                          \
    X(get_Description, (LANGID language, BSTR * value), (language, value))                              \
    X(put_Description, (LANGID language, BSTR value), (language, value))                                \
    X(get_LightEmittingObjCount, (LONG * count), (count))                                               \
    X(GetLightEmittingObj, (LONG index, ILightEmittingObj * *object), (index, object))                  \
    X(get_EmergencyLightEmittingObjCount, (LONG * count), (count))                                      \
    X(GetEmergencyLightEmittingObj, (LONG index, ILightEmittingObj * *object), (index, object))         \
    X(AddLightEmittingObj, (ILightEmittingObj * object), (object))                                      \
    X(AddEmergencyLightEmittingObj, (ILightEmittingObj * object), (object))                             \
    X(LoadFromEulumdat, (BSTR path), (path))                                                            \
    X(RemoveLightEmittingObj, (LONG index), (index))                                                    \
    X(RemoveEmergencyLightEmittingObj, (LONG index), (index))                                           \
    X(LoadM3DFile, (BSTR path), (path))                                                                 \
    X(get_HasM3D, (LONG * value), (value))                                                              \
    X(get_Index, (LONG * index), (index))                                                               \
    X(SaveToXml, (IXMLDOMDocument2 * document, IXMLDOMNode * parent, IXMLDOMNode * *node),              \
      (document, parent, node))                                                                         \
    X(SaveToXmlFile, (BSTR path), (path))                                                               \
    X(get_OrderNo, (LANGID language, BSTR * value), (language, value))                                  \
    X(put_OrderNo, (LANGID language, BSTR value), (language, value))                                    \
    X(get_AdvertisementText, (LANGID language, BSTR * value), (language, value))                        \
    X(put_AdvertisementText, (LANGID language, BSTR value), (language, value))                          \
    X(get_Rotatable, (LONG * value), (value))                                                           \
    X(put_Rotatable, (LONG value), (value))                                                             \
    X(get_IncludedInMeasurement, (LONG * value), (value))                                               \
    X(put_IncludedInMeasurement, (LONG value), (value))                                                 \
    X(SetUserPropertyText, (BSTR name, LANGID language, BSTR display, BSTR text),                       \
      (name, language, display, text))                                                                  \
    X(RemoveUserPropertyText, (BSTR name, LANGID language), (name, language))                           \
    X(GetUserPropertyText, (BSTR name, LANGID language, BSTR * display, BSTR * text),                   \
      (name, language, display, text))                                                                  \
    X(get_PositionM3D, (TYX_VECTOR3 * value), (value))                                                  \
    X(put_PositionM3D, (TYX_VECTOR3 * value), (value))                                                  \
    X(get_RotationM3D, (TYX_VECTOR3 * value), (value))                                                  \
    X(put_RotationM3D, (TYX_VECTOR3 * value), (value))                                                  \
    X(get_SizeM3D, (TYX_VECTOR3 * value), (value))                                                      \
    X(put_SizeM3D, (TYX_VECTOR3 * value), (value))                                                      \
    X(get_RotationAxisX, (TYX_ROTATION_AXIS * value), (value))                                          \
    X(put_RotationAxisX, (TYX_ROTATION_AXIS * value), (value))                                          \
    X(get_RotationAxisY, (TYX_ROTATION_AXIS * value), (value))                                          \
    X(put_RotationAxisY, (TYX_ROTATION_AXIS * value), (value))                                          \
    X(get_RotationAxisZ, (TYX_ROTATION_AXIS * value), (value))                                          \
    X(put_RotationAxisZ, (TYX_ROTATION_AXIS * value), (value))                                          \
    X(get_M3DName, (BSTR * value), (value))                                                             \
    X(put_M3DName, (BSTR value), (value))

// ---------------------------------------------------------------------------
// UserDataItem

#define TYX_USERDATAITEM_METHODS(X)                                                                     \
    X(get_Index, (LONG * index), (index))                                                               \
    X(get_CLSID, (CLSID * clsid), (clsid))

// ---------------------------------------------------------------------------
// LightEmittingObj

#define TYX_LIGHTEMITTINGOBJ_METHODS(X)                                                                 \
    X(get_Name, (BSTR * value), (value))                                                                \
    X(put_Name, (BSTR value), (value))                                                                  \
    X(get_DimValue, (DOUBLE * value), (value))                                                          \
    X(put_DimValue, (DOUBLE value), (value))                                                            \
    X(get_Position, (TYX_VECTOR3 * value), (value))                                                     \
    X(put_Position, (TYX_VECTOR3 * value), (value))                                                     \
    X(get_Rotation, (TYX_VECTOR3 * value), (value))                                                     \
    X(put_Rotation, (TYX_VECTOR3 * value), (value))                                                     \
    X(get_Size, (TYX_VECTOR3 * value), (value))                                                         \
    X(put_Size, (TYX_VECTOR3 * value), (value))                                                         \
    X(get_Shape2D, (LONG * value), (value))                                                             \
    X(put_Shape2D, (LONG value), (value))                                                               \
    X(get_PhotometricObj, (IPhotometricObj * *object), (object))                                        \
    X(put_PhotometricObj, (IPhotometricObj * object), (object))                                         \
    X(get_TiltMin, (DOUBLE * value), (value))                                                           \
    X(put_TiltMin, (DOUBLE value), (value))                                                             \
    X(get_TiltMax, (DOUBLE * value), (value))                                                           \
    X(put_TiltMax, (DOUBLE value), (value))                                                             \
    X(get_TiltDist, (DOUBLE * value), (value))                                                          \
    X(put_TiltDist, (DOUBLE value), (value))                                                            \
    X(get_RotMin, (DOUBLE * value), (value))                                                            \
    X(put_RotMin, (DOUBLE value), (value))                                                              \
    X(get_RotMax, (DOUBLE * value), (value))                                                            \
    X(put_RotMax, (DOUBLE value), (value))                                                              \
    X(get_RotDist, (DOUBLE * value), (value))                                                           \
    X(put_RotDist, (DOUBLE value), (value))                                                             \
    X(get_LDCRotation, (DOUBLE * value), (value))                                                       \
    X(put_LDCRotation, (DOUBLE value), (value))                                                         \
    X(get_LumDistType, (LONG * value), (value))                                                         \
    X(put_LumDistType, (LONG value), (value))                                                           \
    X(get_LampDataCount, (LONG * count), (count))                                                       \
    X(GetLampData, (LONG index, ILampData * *object), (index, object))                                  \
    X(AddLampData, (ILampData * object), (object))                                                      \
    X(LoadFromEulumdat, (BSTR path), (path))                                                            \
    X(RemoveLampData, (LONG index), (index))                                                            \
    X(get_ExtraLong, (LONG * value), (value))                                                           \
    X(put_ExtraLong, (LONG value), (value))                                                             \
    X(get_DataItem, (IDataItem * *parent), (parent))                                                    \
    X(get_Index, (LONG * index), (index))                                                               \
    X(SaveToXml, (IXMLDOMDocument2 * document, IXMLDOMNode * parent, IXMLDOMNode * *node),              \
      (document, parent, node))                                                                         \
    X(SaveToXmlFile, (BSTR path), (path))                                                               \
    X(get_HeightC0, (DOUBLE * value), (value))                                                          \
    X(put_HeightC0, (DOUBLE value), (value))                                                            \
    X(get_HeightC90, (DOUBLE * value), (value))                                                         \
    X(put_HeightC90, (DOUBLE value), (value))                                                           \
    X(get_HeightC180, (DOUBLE * value), (value))                                                        \
    X(put_HeightC180, (DOUBLE value), (value))                                                          \
    X(get_HeightC270, (DOUBLE * value), (value))                                                        \
    X(put_HeightC270, (DOUBLE value), (value))                                                          \
    X(get_IsEmergency, (LONG * value), (value))                                                         \
    X(put_IsEmergency, (LONG value), (value))                                                           \
    X(put_PhotometricData, (VARIANT data), (data))                                                      \
    X(get_DisplayName, (LANGID language, BSTR * value), (language, value))                              \
    X(put_DisplayName, (LANGID language, BSTR value), (language, value))                                \
    X(get_MaintenanceIntervals, (LONG * count, DOUBLE * *values), (count, values))                      \
    X(put_MaintenanceIntervals, (LONG count, DOUBLE * values), (count, values))                         \
    X(get_MaintenanceFactors, (LONG environment, LONG * count, DOUBLE * *values),                       \
      (environment, count, values))                                                                     \
    X(put_MaintenanceFactors, (LONG environment, LONG count, DOUBLE * values), (environment, count, values)) \
    X(get_ExtraLongA, (LONG * value), (value))                                                          \
    X(put_ExtraLongA, (LONG value), (value))                                                            \
    X(get_ExtraDouble, (DOUBLE * value), (value))                                                       \
    X(put_ExtraDouble, (DOUBLE value), (value))                                                         \
    X(get_LampSelectionData, (LONG * count, TYX_LAMP_SELECTION * *records), (count, records))           \
    X(put_LampSelectionData, (LONG count, TYX_LAMP_SELECTION * records), (count, records))              \
    X(get_ExtraFlag, (BOOL * value), (value))                                                           \
    X(put_ExtraFlag, (BOOL value), (value))                                                             \
    X(get_ExtraLongB, (LONG * value), (value))                                                          \
    X(put_ExtraLongB, (LONG value), (value))                                                            \
    X(get_ID, (LONG * value), (value))                                                                  \
    X(put_ID, (LONG value), (value))

// ---------------------------------------------------------------------------
// LampData

#define TYX_LAMPDATA_METHODS(X)                                                                         \
    X(get_Name, (LANGID language, BSTR * value), (language, value))                                     \
    X(put_Name, (LANGID language, BSTR value), (language, value))                                       \
    X(get_NoLamps, (LONG * value), (value))                                                             \
    X(put_NoLamps, (LONG value), (value))                                                               \
    X(get_TotalFlux, (DOUBLE * value), (value))                                                         \
    X(put_TotalFlux, (DOUBLE value), (value))                                                           \
    X(get_CorrectionFactor, (DOUBLE * value), (value))                                                  \
    X(put_CorrectionFactor, (DOUBLE value), (value))                                                    \
    X(get_Color, (LANGID language, BSTR * value), (language, value))                                    \
    X(put_Color, (LANGID language, BSTR value), (language, value))                                      \
    X(get_TotalLoad, (DOUBLE * value), (value))                                                         \
    X(put_TotalLoad, (DOUBLE value), (value))                                                           \
    X(get_LampLoad, (DOUBLE * value), (value))                                                          \
    X(put_LampLoad, (DOUBLE value), (value))                                                            \
    X(get_ColorIndex, (LONG * value), (value))                                                          \
    X(put_ColorIndex, (LONG value), (value))                                                            \
    X(get_Dimmable, (LONG * value), (value))                                                            \
    X(put_Dimmable, (LONG value), (value))                                                              \
    X(get_Index, (LONG * index), (index))                                                               \
    X(SaveToXml, (IXMLDOMDocument2 * document, IXMLDOMNode * parent, IXMLDOMNode * *node),              \
      (document, parent, node))                                                                         \
    X(SaveToXmlFile, (BSTR path), (path))                                                               \
    X(get_LampLumenMaintenanceFactors, (LONG * count, DOUBLE * *values), (count, values))               \
    X(put_LampLumenMaintenanceFactors, (LONG count, DOUBLE * values), (count, values))                  \
    X(get_LampSurvivalFactors, (LONG * count, DOUBLE * *values), (count, values))                       \
    X(put_LampSurvivalFactors, (LONG count, DOUBLE * values), (count, values))                          \
    X(get_BurningTimes, (LONG * count, DOUBLE * *values), (count, values))                              \
    X(put_BurningTimes, (LONG count, DOUBLE * values), (count, values))                                 \
    X(get_Lifetime, (DOUBLE * value), (value))                                                          \
    X(put_Lifetime, (DOUBLE value), (value))                                                            \
    X(get_ExtraDouble, (DOUBLE * value), (value))                                                       \
    X(put_ExtraDouble, (DOUBLE value), (value))                                                         \
    X(get_ExtraLong, (LONG * value), (value))                                                           \
    X(put_ExtraLong, (LONG value), (value))                                                             \
    X(get_ExtraLongC, (LONG * value), (value))                                                          \
    X(put_ExtraLongC, (LONG value), (value))                                                            \
    X(get_ColorTemperature, (LONG * value), (value))                                                    \
    X(put_ColorTemperature, (LONG value), (value))                                                      \
    X(get_Spectrum, (LONG * count, LONG * *wavelengths, DOUBLE * *values), (count, wavelengths, values)) \
    X(put_Spectrum, (LONG count, LONG * wavelengths, DOUBLE * values), (count, wavelengths, values))

// ---------------------------------------------------------------------------
// PhotometricObj
//
// GetIntensity takes the indexes of a C plane and a gamma angle and answers
// the stored value (what the intensity table shows); GetInterpolatedIntensity
// takes angles in degrees and interpolates, with the symmetry applied.
// Intensities are in cd/klm, the value of plane c and angle g at
// [c * gamma count + g].

#define TYX_PHOTOMETRICOBJ_METHODS(X)                                                                   \
    X(get_Manufacturer, (BSTR * value), (value))                                                        \
    X(put_Manufacturer, (BSTR value), (value))                                                          \
    X(get_Name, (BSTR * value), (value))                                                                \
    X(put_Name, (BSTR value), (value))                                                                  \
    X(get_MeasureProtocol, (BSTR * value), (value))                                                     \
    X(put_MeasureProtocol, (BSTR value), (value))                                                       \
    X(get_URL, (BSTR * value), (value))                                                                 \
    X(put_URL, (BSTR value), (value))                                                                   \
    X(get_Eta, (DOUBLE * value), (value))                                                               \
    X(put_Eta, (DOUBLE value), (value))                                                                 \
    X(get_EtaA, (DOUBLE * value), (value))                                                              \
    X(put_EtaA, (DOUBLE value), (value))                                                                \
    X(get_Symmetry, (LONG * value), (value))                                                            \
    X(put_Symmetry, (LONG value), (value))                                                              \
    X(get_EtaB, (DOUBLE * value), (value))                                                              \
    X(put_EtaB, (DOUBLE value), (value))                                                                \
    X(GetDirectRatio, (LONG index, DOUBLE * value), (index, value))                                     \
    X(SetDirectRatio, (LONG index, DOUBLE value), (index, value))                                       \
    X(get_DeltaC, (DOUBLE * value), (value))                                                            \
    X(put_DeltaC, (DOUBLE value), (value))                                                              \
    X(get_DeltaG, (DOUBLE * value), (value))                                                            \
    X(put_DeltaG, (DOUBLE value), (value))                                                              \
    X(get_CorrectionFactor, (DOUBLE * value), (value))                                                  \
    X(put_CorrectionFactor, (DOUBLE value), (value))                                                    \
    X(GetIntensity, (LONG c, LONG g, DOUBLE * value), (c, g, value))                                    \
    X(GetInterpolatedIntensity, (DOUBLE c, DOUBLE gamma, DOUBLE * value), (c, gamma, value))            \
    X(get_MeasureTilt, (DOUBLE * value), (value))                                                       \
    X(put_MeasureTilt, (DOUBLE value), (value))                                                         \
    X(LoadFromFile, (BSTR path), (path))                                                                \
    X(get_CAngles, (LONG * count, DOUBLE * *values), (count, values))                                   \
    X(put_CAngles, (LONG count, DOUBLE * values), (count, values))                                      \
    X(get_GammaAngles, (LONG * count, DOUBLE * *values), (count, values))                               \
    X(put_GammaAngles, (LONG count, DOUBLE * values), (count, values))                                  \
    X(get_Intensities, (LONG * cCount, LONG * gammaCount, DOUBLE * *values), (cCount, gammaCount, values)) \
    X(put_Intensities, (LONG cCount, LONG gammaCount, DOUBLE * values), (cCount, gammaCount, values))   \
    X(get_HalfValueAngles, (LONG * count, DOUBLE * *values), (count, values))                           \
    X(get_CutoffBelow, (DOUBLE * value), (value))                                                       \
    X(get_CutoffAbove, (DOUBLE * value), (value))                                                       \
    X(get_IMax, (DOUBLE * value), (value))                                                              \
    X(GetLDCPicture, (IPicture * *picture), (picture))                                                  \
    X(SaveToXml, (IXMLDOMDocument2 * document, IXMLDOMNode * parent, IXMLDOMNode * *node),              \
      (document, parent, node))                                                                         \
    X(SaveToXmlFile, (BSTR path), (path))                                                               \
    X(get_CIMax, (DOUBLE * value), (value))                                                             \
    X(get_GIMax, (DOUBLE * value), (value))

// ---------------------------------------------------------------------------
// Side interfaces

// The product's set-up for a new product of the server: put the flags, then
// apply them; ApplySetup answers the flags now in effect.
#define TYX_PRODUCTSETUP_METHODS(X)                                                                     \
    X(get_SetupFlags, (LONG * flags), (flags))                                                          \
    X(put_SetupFlags, (LONG flags), (flags))                                                            \
    X(ApplySetup, (LONG * applied), (applied))

// A product's picture or user picture put back from its bytes under its own
// address, without reading a file (the editor's undo of a removal): the
// bytes must be a picture this system knows (CTL_E_INVALIDPICTURE), at most
// the attached-file limit (E_INVALIDARG), and the address a valid path
// text. AddPictureData appends, as AddPicture does; InsertPictureData puts
// the picture at `index` (0 .. count; count appends, E_INVALIDARG beyond).
#define TYX_PRODUCTPICTUREDATA_METHODS(X)                                                               \
    X(AddPictureData, (BSTR url, LONG size, const BYTE* bytes), (url, size, bytes))                    \
    X(SetUserPictureData, (LONG id, BSTR url, LONG size, const BYTE* bytes), (id, url, size, bytes))   \
    X(InsertPictureData, (LONG index, BSTR url, LONG size, const BYTE* bytes), (index, url, size, bytes))

// Entries put into a list at a position, so that the editor's undo of a
// removal gives an entry back its place: `index` 0 .. count (count appends,
// anything else E_INVALIDARG, nothing changed); otherwise each one is the
// Add* (or SetUserPropertyText) of its list. InsertUserPropertyText puts a
// property of a new name at `index` among the properties; for a name that is
// there it is SetUserPropertyText.
#define TYX_PRODUCTINSERT_METHODS(X)                                                                    \
    X(InsertDataItem, (LONG index, IDataItem * item), (index, item))                                    \
    X(InsertUserDataItem, (LONG index, IUserDataItem * item), (index, item))                            \
    X(InsertPicture, (LONG index, BSTR path, LONG flag), (index, path, flag))                          \
    X(InsertUserPropertyText, (LONG index, BSTR name, LANGID language, BSTR display, BSTR text),        \
      (index, name, language, display, text))
// The data item's counterpart of the product's insert list. The index rule of that list holds for
// each method against the list it names: InsertLightEmittingObj against get_LightEmittingObjCount,
// InsertEmergencyLightEmittingObj against get_EmergencyLightEmittingObjCount.
// InsertUserPropertyText is the data item's, matching its SetUserPropertyText.
#define TYX_DATAITEMINSERT_METHODS(X)                                                                   \
    X(InsertLightEmittingObj, (LONG index, ILightEmittingObj * object), (index, object))                \
    X(InsertEmergencyLightEmittingObj, (LONG index, ILightEmittingObj * object), (index, object))       \
    X(InsertUserPropertyText, (LONG index, BSTR name, LANGID language, BSTR display, BSTR text),        \
      (index, name, language, display, text))
// The light-emitting object's insert list holds only lamp data. InsertLampData takes an index of 0
// .. get_LampDataCount, and at the count it is AddLampData.
#define TYX_LIGHTEMITTINGOBJINSERT_METHODS(X)                                                           \
    X(InsertLampData, (LONG index, ILampData * object), (index, object))

// A label for the spectrum of a lamp (where it came from).
#define TYX_LAMPDATASPECTRUM_METHODS(X)                                                                 \
    X(get_SpectrumLabel, (BSTR * label), (label))                                                       \
    X(put_SpectrumLabel, (BSTR label), (label))

// The photometry of a light-emitting object in Eulumdat terms: the header it
// was imported with, its luminous-area heights, its lamp data as lamp sets
// and its photometric object's distribution. Lamp-set getters take the lamp
// data index. Without a photometric object the counts are 0, the angle and
// intensity arrays empty (E_FAIL) and the direct ratios 0.
#define TYX_EULUMDATDATA_METHODS(X)                                                                     \
    X(get_CompanyIdentification, (BSTR * value), (value))                                               \
    X(get_TypeIndicator, (LONG * value), (value))                                                       \
    X(get_CPlaneCount, (LONG * value), (value))                                                         \
    X(get_CPlaneDistance, (DOUBLE * value), (value))                                                    \
    X(get_GammaCount, (LONG * value), (value))                                                          \
    X(get_GammaDistance, (DOUBLE * value), (value))                                                     \
    X(get_MeasurementReportNumber, (BSTR * value), (value))                                             \
    X(get_LuminaireName, (BSTR * value), (value))                                                       \
    X(get_LuminaireNumber, (BSTR * value), (value))                                                     \
    X(get_FileName, (BSTR * value), (value))                                                            \
    X(get_DateUser, (BSTR * value), (value))                                                            \
    X(get_LuminaireLength, (DOUBLE * value), (value))                                                   \
    X(get_LuminaireWidth, (DOUBLE * value), (value))                                                    \
    X(get_LuminaireHeight, (DOUBLE * value), (value))                                                   \
    X(get_LuminousAreaLength, (DOUBLE * value), (value))                                                \
    X(get_LuminousAreaWidth, (DOUBLE * value), (value))                                                 \
    X(get_LuminousAreaHeightC0, (DOUBLE * value), (value))                                              \
    X(get_LuminousAreaHeightC90, (DOUBLE * value), (value))                                             \
    X(get_LuminousAreaHeightC180, (DOUBLE * value), (value))                                            \
    X(get_LuminousAreaHeightC270, (DOUBLE * value), (value))                                            \
    X(get_DownwardFluxFraction, (DOUBLE * value), (value))                                              \
    X(get_LightOutputRatio, (DOUBLE * value), (value))                                                  \
    X(get_ConversionFactor, (DOUBLE * value), (value))                                                  \
    X(get_MeasurementTilt, (DOUBLE * value), (value))                                                   \
    X(get_LampSetCount, (LONG * value), (value))                                                        \
    X(GetLampCount, (LONG set, LONG * value), (set, value))                                             \
    X(GetLampType, (LONG set, BSTR * value), (set, value))                                              \
    X(GetLampFlux, (LONG set, DOUBLE * value), (set, value))                                            \
    X(GetLampColor, (LONG set, BSTR * value), (set, value))                                             \
    X(GetLampColorRendering, (LONG set, LONG * value), (set, value))                                    \
    X(GetLampWattage, (LONG set, DOUBLE * value), (set, value))                                         \
    X(get_DirectRatios, (DOUBLE * ratios), (ratios)) /* a buffer of ten */                              \
    X(get_CAngles, (LONG * count, DOUBLE * *values), (count, values))                                   \
    X(get_GammaAngles, (LONG * count, DOUBLE * *values), (count, values))                               \
    X(get_Intensities, (LONG * cCount, LONG * gammaCount, DOUBLE * *values), (cCount, gammaCount, values)) \
    X(get_MaxIntensity, (DOUBLE * value), (value))

// The parts of an object's XML form that tell its languages and its user
// properties, without the rest (the intensities, the pictures, the other
// members): SaveTextPartsToXml appends under `parent` an element named as
// SaveToXml names the object's, holding only the object's "Text" element,
// its "UserProperties" element (Product, DataItem) and the list elements of
// its children ("DataItems", "LightEmittingObjs", "EmergencyLightEmittingObjs",
// "LampDataList", and the "PhotometricObj" element), each child's element
// likewise, in the order SaveToXml writes them. The Text and UserProperties
// elements are those SaveToXml writes. *node (when node is given) is the new
// element; on failure nothing is left under parent.
#define TYX_XMLTEXTPARTS_METHODS(X)                                                                     \
    X(SaveTextPartsToXml, (IXMLDOMDocument2 * document, IXMLDOMNode * parent, IXMLDOMNode * *node),     \
      (document, parent, node))

// ---------------------------------------------------------------------------
// The interfaces

struct IDataItem;
// These kinds are only declared here because the method lists name them before they are defined.
// IProduct's list names IDataItem and IUserDataItem, IDataItem's names ILightEmittingObj, and
// ILightEmittingObj's names ILampData and IPhotometricObj. Each definition below completes the
// type of the same name.
struct IUserDataItem;
struct ILightEmittingObj;
struct ILampData;
struct IPhotometricObj;

// Makes a versioned kind interface that adds only an identifier to its base. It declares no
// method, so its vtable is exactly the base's and a pointer to the derived interface converts to
// every base without adjustment. The trailing arguments are the eight bytes of the identifier's
// last field in braces. The destructor is protected and not virtual, as for the base interfaces
// below. The macro is undefined after its last use, so it is not seen outside this header.
#define TYX_KIND_INTERFACE_(Name, Base, d1, d2, d3, ...)                  \
    struct Name : Base {                                                  \
        static constexpr IID kIid{d1, d2, d3, {__VA_ARGS__}};             \
                                                                          \
    protected:                                                            \
        ~Name() = default;                                                \
    };                                                                    \
    inline constexpr const IID& IID_##Name = Name::kIid;

// Dual: deriving from IDispatch puts the IUnknown and IDispatch methods in the first slots of the
// vtable, and the product list follows in its own order.
struct IProduct : IDispatch {
    // The identifier lives in the interface, so code can reach it as IProduct::kIid as well as
    // IID_IProduct.
    static constexpr IID kIid = TYX_LUMINAIRE_GUID(0x1CB11141);
    // Every product method becomes a pure virtual here. A class that implements the product
    // expands the same list with its own X, so the declarations and the overrides cannot drift
    // apart.
    TYX_PRODUCT_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected, so deleting through an IProduct* does not compile and an object's lifetime goes
    // only through Release. Being non-virtual, it adds no slot to the vtable; a virtual destructor
    // would add one and shift the methods behind it.
    ~IProduct() = default;
};
// A reference to the static member, not a copy: &IID_IProduct == &IProduct::kIid. It is the
// identifier that a QueryInterface call names to ask for the interface.
inline constexpr const IID& IID_IProduct = IProduct::kIid;
// IProduct3 derives from IProduct2, which derives from IProduct. A pointer to IProduct3 therefore
// converts implicitly to IProduct2, IProduct, IDispatch and IUnknown, each at the same address
// since no level adds a base or a slot.
TYX_KIND_INTERFACE_(IProduct2, IProduct, 0x42BD1A84, 0xCD9A, 0x4840, 0xA9, 0x74, 0xDA, 0x27, 0x40, 0xED, 0x16, 0x4D)
TYX_KIND_INTERFACE_(IProduct3, IProduct2, 0x0CE1C301, 0x320D, 0x442C, 0xB4, 0x4F, 0x73, 0x6A, 0xB1, 0xCB, 0x5A, 0xD3)

struct IDataItem : IDispatch {
    // Built with TYX_LUMINAIRE_GUID, like IProduct's identifier, with a first field one less than
    // CLSID_DataItem's.
    static constexpr IID kIid = TYX_LUMINAIRE_GUID(0x1CB11143);
    // The data item list, including its separate normal and emergency light-emitting object lists,
    // becomes the vtable after the IDispatch slots.
    TYX_DATAITEM_METHODS(TYX_PURE_METHOD_)

protected:
    // As for IProduct, this keeps lifetimes on Release and keeps the vtable free of a destructor
    // slot.
    ~IDataItem() = default;
};
// The same reference alias as IID_IProduct, bound to IDataItem::kIid.
inline constexpr const IID& IID_IDataItem = IDataItem::kIid;
// The data item's chain is three deep: IDataItem3 is IDataItem2, which is IDataItem, with no
// methods added on either level.
TYX_KIND_INTERFACE_(IDataItem2, IDataItem, 0x86413950, 0x5E20, 0x426B, 0xA4, 0xE7, 0x41, 0x21, 0x39, 0xC2, 0x21, 0x38)
TYX_KIND_INTERFACE_(IDataItem3, IDataItem2, 0xADF6193C, 0xB3E9, 0x43A3, 0xA5, 0x15, 0x60, 0x24, 0xE0, 0xE3, 0x98, 0x85)

struct IUserDataItem : IDispatch {
    // Not built with TYX_LUMINAIRE_GUID: all four fields are its own, so it shares no bytes with
    // the identifiers made by the macro.
    static constexpr IID kIid{0x11519A20, 0xA116, 0x11D4, {0xA2, 0x6C, 0x00, 0x50, 0x56, 0xE0, 0x28, 0x5F}};
    // A short list: get_Index gives the item's position and get_CLSID fills an out CLSID. Adding
    // or removing user data items goes through IProduct's AddUserDataItem and RemoveUserDataItem,
    // not through this interface.
    TYX_USERDATAITEM_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual, as for the other kinds.
    ~IUserDataItem() = default;
};
// Aliases IUserDataItem::kIid. The user data item has no versioned successors in this header, so
// this is its only identifier.
inline constexpr const IID& IID_IUserDataItem = IUserDataItem::kIid;

// Dual like the other kinds. Its list is the longest and covers geometry, tilt and rotation
// ranges, the lamp data list, the photometric object, maintenance tables and lamp selection
// records.
struct ILightEmittingObj : IDispatch {
    // Its first field is one less than CLSID_LightEmittingObj's.
    static constexpr IID kIid = TYX_LUMINAIRE_GUID(0x1CB11146);
    // The vtable order here is the list order, including put_PhotometricData, which takes a
    // VARIANT by value, and the array methods that take counts with pointers.
    TYX_LIGHTEMITTINGOBJ_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual, so no slot is added ahead of the list.
    ~ILightEmittingObj() = default;
};
// Aliases ILightEmittingObj::kIid.
inline constexpr const IID& IID_ILightEmittingObj = ILightEmittingObj::kIid;
// The longest chain here. ILightEmittingObj4 is ILightEmittingObj3, which is ILightEmittingObj2,
// which is ILightEmittingObj, so one pointer answers all four.
TYX_KIND_INTERFACE_(ILightEmittingObj2, ILightEmittingObj, 0x11390EE6, 0xB30B, 0x448A, 0xB7, 0x94, 0xF6, 0x2F, 0x34,
                    0x6A, 0x0D, 0xF4)
TYX_KIND_INTERFACE_(ILightEmittingObj3, ILightEmittingObj2, 0x6A582C26, 0x66AC, 0x4D79, 0x89, 0x32, 0x65, 0x41, 0xFE,
                    0x0C, 0x59, 0xE0)
TYX_KIND_INTERFACE_(ILightEmittingObj4, ILightEmittingObj3, 0xFDF679A8, 0x812C, 0x4661, 0x88, 0x6E, 0xFF, 0x17, 0x43,
                    0x77, 0x1D, 0x43)

struct ILampData : IDispatch {
    // Its first field is one less than CLSID_LampData's.
    static constexpr IID kIid = TYX_LUMINAIRE_GUID(0x1CB1114A);
    // Lamp data methods such as the lamp lumen maintenance factors, survival factors, burning
    // times and spectrum follow the array conventions: out as count with a task-memory block, in
    // as count with values. get_Spectrum gives two blocks, wavelengths and values, for one count.
    TYX_LAMPDATA_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual, as for the other kinds.
    ~ILampData() = default;
};
// Aliases ILampData::kIid.
inline constexpr const IID& IID_ILampData = ILampData::kIid;
// Three deep: ILampData3 is ILampData2, which is ILampData.
TYX_KIND_INTERFACE_(ILampData2, ILampData, 0xFA1D83E2, 0xA7FC, 0x41AB, 0x8C, 0x36, 0x2E, 0xB2, 0x00, 0xE4, 0xB8, 0x69)
TYX_KIND_INTERFACE_(ILampData3, ILampData2, 0x0FA2B395, 0x1093, 0x44E3, 0xA1, 0x11, 0x32, 0xFF, 0x32, 0x01, 0xAC, 0x38)

struct IPhotometricObj : IDispatch {
    // Its first field is one less than CLSID_PhotometricObj's.
    static constexpr IID kIid = TYX_LUMINAIRE_GUID(0x1CB11148);
    // In this list the intensity block is one array of cCount × gammaCount doubles indexed as
    // described above the list. GetDirectRatio and SetDirectRatio take an index instead of an
    // array.
    TYX_PHOTOMETRICOBJ_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual, like the other kinds.
    ~IPhotometricObj() = default;
};
// Aliases IPhotometricObj::kIid.
inline constexpr const IID& IID_IPhotometricObj = IPhotometricObj::kIid;
// Two deep: IPhotometricObj2 is IPhotometricObj with only its own identifier.
TYX_KIND_INTERFACE_(IPhotometricObj2, IPhotometricObj, 0x5216D4DE, 0x7CD4, 0x4C6C, 0xA5, 0x8F, 0x37, 0xF4, 0x78, 0x3A,
                    0x5B, 0x0C)

struct IProductSetup : IUnknown {
    // A side interface with an identifier of its own, not built with the macro.
    static constexpr IID kIid{0xD0BB72CA, 0xDCCE, 0x11D4, {0xA2, 0x8C, 0x00, 0x50, 0x56, 0xC5, 0x43, 0xFC}};
    // IUnknown-based, so its three methods come straight after QueryInterface, AddRef and Release,
    // with no IDispatch slots and no way for scripts to reach them by name. The flags put with
    // put_SetupFlags take effect only through ApplySetup.
    TYX_PRODUCTSETUP_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual, as for every interface here.
    ~IProductSetup() = default;
};
// Aliases IProductSetup::kIid.
inline constexpr const IID& IID_IProductSetup = IProductSetup::kIid;

// Another IUnknown-based side interface with its own identifier.
struct IProductPictureData : IUnknown {
    static constexpr IID kIid{0xE0577ED0, 0x3BAD, 0x4F08, {0xB5, 0xCD, 0x60, 0xF4, 0x17, 0x94, 0xF8, 0x57}};
    // Each method takes the picture as a LONG size and a pointer to that many bytes. The bytes
    // come in by pointer and are only read (const BYTE*). SetUserPictureData addresses a user
    // picture by id, as SetUserPicture does, not by index.
    TYX_PRODUCTPICTUREDATA_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual.
    ~IProductPictureData() = default;
};
// Aliases IProductPictureData::kIid.
inline constexpr const IID& IID_IProductPictureData = IProductPictureData::kIid;

// The first of four side identifiers (the three insert interfaces and IXmlTextParts) that differ
// only in their first field, 0x7D3F2A61 to 0x7D3F2A64. A new one in this group needs a first field
// none of them uses.
struct IProductInsert : IUnknown {
    static constexpr IID kIid{0x7D3F2A61, 0x54C8, 0x4B1E, {0x9A, 0x27, 0x1E, 0x83, 0xC6, 0x5B, 0x02, 0xD4}};
    // InsertPicture takes the path and flag of AddPicture plus the index. InsertUserPropertyText
    // takes the four arguments of SetUserPropertyText plus the index.
    TYX_PRODUCTINSERT_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual.
    ~IProductInsert() = default;
};
// Aliases IProductInsert::kIid.
inline constexpr const IID& IID_IProductInsert = IProductInsert::kIid;

// Second of the group that shares the last three fields, with first field 0x7D3F2A62.
struct IDataItemInsert : IUnknown {
    static constexpr IID kIid{0x7D3F2A62, 0x54C8, 0x4B1E, {0x9A, 0x27, 0x1E, 0x83, 0xC6, 0x5B, 0x02, 0xD4}};
    // Expands the data item's insert list into pure virtuals after the IUnknown slots.
    TYX_DATAITEMINSERT_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual.
    ~IDataItemInsert() = default;
};
// Aliases IDataItemInsert::kIid.
inline constexpr const IID& IID_IDataItemInsert = IDataItemInsert::kIid;

// Third of the group, with first field 0x7D3F2A63.
struct ILightEmittingObjInsert : IUnknown {
    static constexpr IID kIid{0x7D3F2A63, 0x54C8, 0x4B1E, {0x9A, 0x27, 0x1E, 0x83, 0xC6, 0x5B, 0x02, 0xD4}};
    // A single method: the vtable holds the IUnknown slots and InsertLampData.
    TYX_LIGHTEMITTINGOBJINSERT_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual.
    ~ILightEmittingObjInsert() = default;
};
// Aliases ILightEmittingObjInsert::kIid.
inline constexpr const IID& IID_ILightEmittingObjInsert = ILightEmittingObjInsert::kIid;

// An IUnknown-based side interface with an identifier of its own.
struct ILampDataSpectrum : IUnknown {
    static constexpr IID kIid{0x2BF1C0C0, 0xFB4C, 0x46F4, {0xBC, 0x83, 0x12, 0xD1, 0x49, 0xAA, 0x46, 0x81}};
    // Only the label is here. The spectrum values themselves go through get_Spectrum and
    // put_Spectrum of ILampData.
    TYX_LAMPDATASPECTRUM_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual.
    ~ILampDataSpectrum() = default;
};
// Aliases ILampDataSpectrum::kIid.
inline constexpr const IID& IID_ILampDataSpectrum = ILampDataSpectrum::kIid;

// The Eulumdat side interface, IUnknown-based with its own identifier. Nearly all of its methods
// are getters; the one that fills a caller's buffer is get_DirectRatios.
struct IEulumdatData : IUnknown {
    static constexpr IID kIid{0x3BED5D0C, 0x69DD, 0x11D4, {0xA2, 0x5E, 0x00, 0x50, 0x56, 0xDC, 0xFB, 0x89}};
    // get_DirectRatios takes no length. The caller must pass a buffer of at least ten doubles,
    // since nothing tells the method how much room there is. The other arrays come out as count
    // with a block, as on the kinds.
    TYX_EULUMDATDATA_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual.
    ~IEulumdatData() = default;
};
// Aliases IEulumdatData::kIid.
inline constexpr const IID& IID_IEulumdatData = IEulumdatData::kIid;

// Last of the group that shares the last three fields, with first field 0x7D3F2A64.
struct IXmlTextParts : IUnknown {
    static constexpr IID kIid{0x7D3F2A64, 0x54C8, 0x4B1E, {0x9A, 0x27, 0x1E, 0x83, 0xC6, 0x5B, 0x02, 0xD4}};
    // One method, taking the same document, parent and out node as SaveToXml, so a caller can use
    // it where it would call SaveToXml.
    TYX_XMLTEXTPARTS_METHODS(TYX_PURE_METHOD_)

protected:
    // Protected and non-virtual, like every interface in this header.
    ~IXmlTextParts() = default;
};
// Aliases IXmlTextParts::kIid.
inline constexpr const IID& IID_IXmlTextParts = IXmlTextParts::kIid;

#undef TYX_KIND_INTERFACE_

namespace luminaire {
// The five creatable classes are in the process's class table from the
// moment this library is loaded (CoCreateInstance with kTyxCreateContext
// finds them). A program that creates the objects only by class identifier
// calls this once so that the linker keeps the library.
void RegisterObjectClasses() noexcept;
}  // namespace luminaire
