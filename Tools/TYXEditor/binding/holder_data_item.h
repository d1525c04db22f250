// The holder of one DataItem: a part of the product (luminaire, accessory,
// ballast, lamp, pylon, jib) with its geometry, colour, texts, user
// properties, 3-D model and two lists of light-emitting objects, the normal
// and the emergency ones.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/binding/text_map.h"
#include "Tools/TYXEditor/binding/texts.h"
#include "Tools/TYXEditor/binding/user_props.h"
#include "luminaire/interfaces.h"

// The members of a DataItem (bit 0x200 is not used by this kind).
inline constexpr MemberBit kDataItemLightEmittingObjs = 0x1;
inline constexpr MemberBit kDataItemManufacturer = 0x2;
inline constexpr MemberBit kDataItemType = 0x4; // also the 3-D model name
inline constexpr MemberBit kDataItemArticleID = 0x8;
inline constexpr MemberBit kDataItemLanguages = 0x10;
inline constexpr MemberBit kDataItemDescription = 0x20;
inline constexpr MemberBit kDataItemArticleName = 0x40;
inline constexpr MemberBit kDataItemArticleNo = 0x80;
inline constexpr MemberBit kDataItemOrderNo = 0x100;
inline constexpr MemberBit kDataItemAdvertisementText = 0x400;
inline constexpr MemberBit kDataItemShape3D = 0x800;
inline constexpr MemberBit kDataItemPosition = 0x1000;
inline constexpr MemberBit kDataItemUserProps = 0x2000;
inline constexpr MemberBit kDataItemUserPropLanguages = 0x4000;
inline constexpr MemberBit kDataItemUserPropDisplayName = 0x8000;
inline constexpr MemberBit kDataItemUserPropText = 0x10000;
inline constexpr MemberBit kDataItemRotation = 0x20000;
inline constexpr MemberBit kDataItemSize = 0x40000;
inline constexpr MemberBit kDataItemColor = 0x80000;
inline constexpr MemberBit kDataItemRotatable = 0x100000;
inline constexpr MemberBit kDataItemIncludedInMeasurement = 0x200000;
inline constexpr MemberBit kDataItemPositionM3D = 0x400000;
inline constexpr MemberBit kDataItemRotationM3D = 0x800000;
inline constexpr MemberBit kDataItemSizeM3D = 0x1000000;
inline constexpr MemberBit kDataItemM3DFile = 0x2000000;

// The answer of IDataItem::RemoveLightEmittingObj that the remove works
// around (the Win32 invalid-index error as a result).
inline constexpr HRESULT kDataItemInvalidIndex = static_cast<HRESULT>(0x80070585);

class CTYXHolderDataItem : public CTYXHolder {
    DECLARE_DYNAMIC(CTYXHolderDataItem)
public:
    CTYXHolderDataItem();
    ~CTYXHolderDataItem() override;

    // The result of the last child's load, or of the M3DName read for a
    // DataItem without light-emitting objects.
    HRESULT SetObject(IUnknown* object) override;
    HRESULT GetObject(IUnknown** object) const override;
    HRESULT ExportXml(const std::u16string& path) override;
    BOOL IsSameObject(IUnknown* object) const override;
    CTYXHolder* FindHolder(IUnknown* object) override;
    int GetChildCount() const override;
    CTYXHolder* GetChild(int index) const override;
    HRESULT AddChild(IUnknown* object) override;
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;

    // ---- The kind's own operations ----
    HRESULT QueryObject(IUnknown** object) const override;
    // Kept without a reference and never called.
    virtual void SetAuxObject(IUnknown* object) { aux_ = object; }
    IUnknown* GetAuxObject() const { return aux_; }
    virtual HRESULT LoadTexts();
    virtual HRESULT ReadTexts(CTextInDataItem& text) const;
    virtual HRESULT LoadUserProps();
    virtual HRESULT WriteUserProp(CUserPropObj* prop, LANGID language);
    virtual HRESULT WriteUserPropText(CUserPropObj* prop, LANGID language);
    virtual BOOL HasUserProp(std::u16string_view name) const;
    virtual CUserPropObj* FindUserProp(std::u16string_view name) const;

    // ---- Members ----
    HRESULT SetManufacturer(const std::u16string& text);
    // Refused (E_FAIL, nothing cached or sent) when the object keeps another
    // type than the one asked for.
    HRESULT SetType(LONG type);
    HRESULT SetM3DName(const std::u16string& text);
    HRESULT SetArticleID(LONG id);
    HRESULT SetShape3D(LONG shape);
    HRESULT SetColor(LONG color);
    HRESULT SetRotatable(LONG flag);
    HRESULT SetIncludedInMeasurement(LONG flag);
    // Loads the model file into the object and caches whether it has one now
    // (the path is not kept).
    HRESULT SetM3DFile(const std::u16string& path);

    // One component (kAxisX, kAxisY, kAxisZ) of a vector member, named by
    // its bit (position, rotation, size and their 3-D model forms); another
    // bit or axis: E_INVALIDARG.
    HRESULT SetVectorComponent(MemberBit member, AxisBit axis, double value);
    // The cached vector of a vector member's bit; zeros for another bit.
    TYX_VECTOR3 GetVector(MemberBit member) const;

    HRESULT SetPositionX(double v) { return SetVectorComponent(kDataItemPosition, kAxisX, v); }
    HRESULT SetPositionY(double v) { return SetVectorComponent(kDataItemPosition, kAxisY, v); }
    HRESULT SetPositionZ(double v) { return SetVectorComponent(kDataItemPosition, kAxisZ, v); }
    HRESULT SetRotationX(double v) { return SetVectorComponent(kDataItemRotation, kAxisX, v); }
    HRESULT SetRotationY(double v) { return SetVectorComponent(kDataItemRotation, kAxisY, v); }
    HRESULT SetRotationZ(double v) { return SetVectorComponent(kDataItemRotation, kAxisZ, v); }
    HRESULT SetSizeX(double v) { return SetVectorComponent(kDataItemSize, kAxisX, v); }
    HRESULT SetSizeY(double v) { return SetVectorComponent(kDataItemSize, kAxisY, v); }
    HRESULT SetSizeZ(double v) { return SetVectorComponent(kDataItemSize, kAxisZ, v); }
    HRESULT SetPositionM3DX(double v) { return SetVectorComponent(kDataItemPositionM3D, kAxisX, v); }
    HRESULT SetPositionM3DY(double v) { return SetVectorComponent(kDataItemPositionM3D, kAxisY, v); }
    HRESULT SetPositionM3DZ(double v) { return SetVectorComponent(kDataItemPositionM3D, kAxisZ, v); }
    HRESULT SetRotationM3DX(double v) { return SetVectorComponent(kDataItemRotationM3D, kAxisX, v); }
    HRESULT SetRotationM3DY(double v) { return SetVectorComponent(kDataItemRotationM3D, kAxisY, v); }
    HRESULT SetRotationM3DZ(double v) { return SetVectorComponent(kDataItemRotationM3D, kAxisZ, v); }
    HRESULT SetSizeM3DX(double v) { return SetVectorComponent(kDataItemSizeM3D, kAxisX, v); }
    HRESULT SetSizeM3DY(double v) { return SetVectorComponent(kDataItemSizeM3D, kAxisY, v); }
    HRESULT SetSizeM3DZ(double v) { return SetVectorComponent(kDataItemSizeM3D, kAxisZ, v); }

    const std::u16string& GetManufacturer() const { return manufacturer_; }
    LONG GetShape3D() const { return shape3D_; }
    LONG GetType() const { return type_; }
    LONG GetColor() const { return color_; }
    LONG GetArticleID() const { return articleID_; }
    LONG GetRotatable() const { return rotatable_; }
    LONG GetIncludedInMeasurement() const { return includedInMeasurement_; }
    LONG GetHasM3D() const { return hasM3D_; }
    const std::u16string& GetM3DName() const { return m3dName_; }
    TYX_VECTOR3 GetPosition() const { return position_; }
    TYX_VECTOR3 GetRotation() const { return rotation_; }
    TYX_VECTOR3 GetSize() const { return size_; }
    TYX_VECTOR3 GetPositionM3D() const { return positionM3D_; }
    TYX_VECTOR3 GetRotationM3D() const { return rotationM3D_; }
    TYX_VECTOR3 GetSizeM3D() const { return sizeM3D_; }

    // ---- Texts (one CTextInDataItem per language) ----
    void GetLanguages(std::vector<LANGID>& ids) const;
    CTextInDataItem* FindText(LANGID language) const;
    // Takes the text object on success; E_INVALIDARG for a language held.
    HRESULT AddLanguage(std::unique_ptr<CTextInDataItem>& text);
    HRESULT SetDescription(const std::u16string& text, LANGID language);
    HRESULT SetArticleName(const std::u16string& text, LANGID language);
    HRESULT SetArticleNo(const std::u16string& text, LANGID language);
    HRESULT SetOrderNo(const std::u16string& text, LANGID language);
    HRESULT SetAdvertisementText(const std::u16string& text, LANGID language);
    // Empty for a language the holder lacks.
    std::u16string GetDescription(LANGID language) const;
    std::u16string GetArticleName(LANGID language) const;
    std::u16string GetArticleNo(LANGID language) const;
    std::u16string GetOrderNo(LANGID language) const;
    std::u16string GetAdvertisementText(LANGID language) const;

    // ---- User properties ----
    int GetUserPropCount() const;
    CUserPropObj* GetUserProp(int index) const;
    int FindUserPropIndex(const CUserPropObj* prop) const;
    HRESULT AddUserProp(std::unique_ptr<CUserPropObj>& prop, int at = -1);
    HRESULT RemoveUserProp(CUserPropObj* prop, std::unique_ptr<CUserPropObj>* out, int* at = nullptr);
    HRESULT AddUserPropText(std::unique_ptr<CTextInUserProp>& text, const std::u16string& name);
    HRESULT RemoveUserPropText(const CTextInUserProp* text, const std::u16string& name,
                               std::unique_ptr<CTextInUserProp>* out);
    HRESULT SetUserPropDisplayName(const std::u16string& value, LANGID language, const std::u16string& name);
    HRESULT SetUserPropText(const std::u16string& value, LANGID language, const std::u16string& name);
    void GetUserPropDisplayName(std::u16string& out, const std::u16string& name, LANGID language) const;
    void GetUserPropText(std::u16string& out, const std::u16string& name, LANGID language) const;

    // ---- Light-emitting objects ----
    // The list is chosen by the child holder's emergency flag; the holder
    // goes to position `at` of it when that lies inside the list, else at
    // the end. The object's type is put back when adding the child changed
    // it.
    HRESULT InsertLightEmittingObj(std::unique_ptr<CTYXHolder>& holder, LONG at = -1);
    // The holder goes to `out`, its position in its list to `at` when given;
    // the list is chosen as in the insert.
    HRESULT RemoveLightEmittingObj(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out, LONG* at = nullptr);
    int GetLightEmittingObjCount() const { return static_cast<int>(normal_.size()); }
    int GetEmergencyLightEmittingObjCount() const { return static_cast<int>(emergency_.size()); }
    // Null outside the list.
    CTYXHolderLightEmittingObj* GetLightEmittingObj(int index) const;
    CTYXHolderLightEmittingObj* GetEmergencyLightEmittingObj(int index) const;
    // The object's counts as SetObject read them.
    LONG GetLoadedLightEmittingObjCount() const { return loadedNormal_; }
    LONG GetLoadedEmergencyLightEmittingObjCount() const { return loadedEmergency_; }

private:
    using LeoList = std::vector<std::unique_ptr<CTYXHolderLightEmittingObj>>;
    using TextMap = CTYXTextMap<CTextInDataItem, IDataItem>;

    HRESULT SetText(int index, const std::u16string& text, LANGID language);
    // The vector members: bit, put method, cached vector.
    struct VectorMember {
        MemberBit bit;
        HRESULT (IDataItem::*put)(TYX_VECTOR3*);
        TYX_VECTOR3 CTYXHolderDataItem::*cache;
    };
    static const VectorMember kVectorMembers[6];
    static const VectorMember* FindVector(MemberBit member);
    // Appends a holder for each index below `count` (an empty one for a
    // child the object does not hand out); `last` takes each child's load
    // result. `xmlList` names the list's element in the object's XML form.
    void LoadList(LeoList& list, LONG count, HRESULT (IDataItem::*get)(LONG, ILightEmittingObj**),
                  std::u16string_view xmlList, HRESULT& last);
    // Puts `saved` back when the object's type is no longer it.
    void RestoreType(bool haveSaved, LONG saved) const;
    // RemoveLightEmittingObj(index), and once more with enough emergency
    // objects in place when the object answers kDataItemInvalidIndex.
    HRESULT RemoveNormalAt(LONG index);

    ComPtr<IDataItem> object_;
    IUnknown* aux_ = nullptr;
    LeoList normal_;
    LeoList emergency_;
    std::unique_ptr<TextMap> texts_;
    std::unique_ptr<CTYXUserProps<IDataItem>> userProps_;
    LONG loadedNormal_ = 0;
    LONG loadedEmergency_ = 0;
    std::u16string manufacturer_ = u" ";
    LONG shape3D_ = 0;
    LONG type_ = 0;
    LONG color_ = 0;
    LONG articleID_ = 0;
    LONG rotatable_ = 0;
    LONG includedInMeasurement_ = 0;
    LONG hasM3D_ = 0;
    std::u16string m3dName_;
    TYX_VECTOR3 position_{};
    TYX_VECTOR3 rotation_{};
    TYX_VECTOR3 size_{};
    TYX_VECTOR3 positionM3D_{};
    TYX_VECTOR3 rotationM3D_{};
    TYX_VECTOR3 sizeM3D_{};
};
