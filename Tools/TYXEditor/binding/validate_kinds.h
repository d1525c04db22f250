// The six validator kinds, one per kind of luminaire object. A kind keeps
// one reference to its object (asked for the interface it checks through)
// and owns the validators of its children in the child order of its holder,
// so that the holder's Init can pair child i with child validator i.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/validate.h"
#include "luminaire/interfaces.h"
#include "platform/com/unknwn.h"
#include "platform/win/types.h"

// Check ids: a check stores its results under its id.
inline constexpr LONG kCheckChildren = 1;
inline constexpr LONG kCheckName = 2;
inline constexpr LONG kCheckType = 4;

// The unit masks of the results (the members the checks read).
inline constexpr MemberBit kValidateMaskChildren = 0x1;
inline constexpr MemberBit kValidateMaskManufacturer = 0x2;
inline constexpr MemberBit kValidateMaskType = 0x4;

// Kind names: each is also the kind's number (view holders, tree images).
inline constexpr UINT kIdsKindProduct = 149;
inline constexpr UINT kIdsKindDataItem = 150;
inline constexpr UINT kIdsKindUserDataItem = 151;
inline constexpr UINT kIdsKindLightEmittingObj = 152;
inline constexpr UINT kIdsKindEmergencyLightEmittingObj = 153;
inline constexpr UINT kIdsKindLampData = 154;
inline constexpr UINT kIdsKindPhotometricObj = 155;

// Messages of the results.
inline constexpr LONG kMsgChildNotValid = 144;
inline constexpr LONG kMsgDataItemMissing = 147;
inline constexpr LONG kMsgLuminaireMissing = 148;
inline constexpr LONG kMsgLampDataMissing = 195;
inline constexpr LONG kMsgPhotometricObjMissing = 196;
inline constexpr LONG kMsgLightEmittingObjMissing = 201;
inline constexpr LONG kMsgTypeNotSpecified = 202;
inline constexpr LONG kMsgManufacturer = 220;

// DataItem types the checks look at (string 133 + type names each type).
inline constexpr LONG kDataItemTypeNotSpecified = 0;
inline constexpr LONG kDataItemTypeLuminaire = 1;
inline constexpr UINT kIdsDataItemTypeFirst = 133;

// A manufacturer of this many characters or more draws the warning.
inline constexpr UINT kManufacturerMaxLength = 256;

using CTYXValidatorList = std::vector<std::unique_ptr<CTYXValidateObj>>;

// What every kind shares: the one reference to its object as I.
template <class I>
class CTYXValidateKindBase : public CTYXValidateObj {
public:
    ~CTYXValidateKindBase() override;

    // Asks for I and keeps it (no rebuild, no checks); E_INVALIDARG for a
    // null object or one without I.
    HRESULT AttachObject(IUnknown* object) override;
    // E_POINTER for a null pointer; else the object with a new reference
    // (null before SetObject).
    HRESULT GetObject(IUnknown** object) const override;
    // COM identity with the kept object.
    BOOL IsSameObject(IUnknown* object) const override;
    // Asks for I, then SetObject.
    HRESULT Init(IUnknown* object) override;

    // E_INVALIDARG for null; keeps the object, builds the children, runs
    // every check; the answer is RunAllChecks' (1 when the level moved).
    virtual HRESULT SetObject(I* object);
    // Keeps the object only.
    virtual void KeepObject(I* object);
    // Makes the validators of the object's children anew (container kinds).
    virtual void RebuildChildren() {}

    I* Object() const { return object_.Get(); }

protected:
    CTYXValidateKindBase() = default;
    // Tells the observers and the parent after a check changed results:
    // code 4 and the parent when the level moved, else code 5.
    void AnnounceChange();
    void TellParent();

    ComPtr<I> object_;
};

extern template class CTYXValidateKindBase<IProduct2>;
extern template class CTYXValidateKindBase<IDataItem3>;
extern template class CTYXValidateKindBase<ILightEmittingObj2>;
extern template class CTYXValidateKindBase<ILampData>;
extern template class CTYXValidateKindBase<IPhotometricObj>;
extern template class CTYXValidateKindBase<IUserDataItem>;

// The root: DataItem validators, then UserDataItem validators.
class CTYXValidateProduct : public CTYXValidateKindBase<IProduct2> {
    DECLARE_DYNAMIC(CTYXValidateProduct)
public:
    CTYXValidateProduct() = default;
    ~CTYXValidateProduct() override;

    void OnChildLevelChanged(int* reserved) override;
    void GetValidateName(std::u16string& name) const override;
    CTYXValidateObj* OnChildAddedRemoved(IUnknown* child) override;
    // The name check runs from the start too, so an empty manufacturer
    // shows its warning as soon as the product is opened.
    int OwnCheck() override;
    int ChildrenCheck() override;
    int GetChildCount() const override;
    CTYXValidateObj* GetChildAt(int index) const override;
    int OnObjectChanged(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code) override;
    void RebuildChildren() override;

    virtual int GetDataItemCount() const { return static_cast<int>(dataItems_.size()); }
    virtual CTYXValidateObj* GetDataItemAt(int index) const;
    virtual int GetUserDataItemCount() const { return static_cast<int>(userDataItems_.size()); }
    virtual CTYXValidateObj* GetUserDataItemAt(int index) const;
    // A DataItem enters only as the object's last DataItem; it leaves by
    // its index.
    virtual CTYXValidateObj* OnDataItemAddedRemoved(IDataItem* child);
    virtual CTYXValidateObj* OnUserDataItemAddedRemoved(IUserDataItem* child);
    // Warning 220 for an empty manufacturer or one of 256 characters or more.
    virtual int NameCheck();

private:
    CTYXValidatorList dataItems_;
    CTYXValidatorList userDataItems_;
};

// Normal, then emergency LightEmittingObj validators; keeps the type it
// last read to see a change into or out of Luminaire.
class CTYXValidateDataItem : public CTYXValidateKindBase<IDataItem3> {
    DECLARE_DYNAMIC(CTYXValidateDataItem)
public:
    CTYXValidateDataItem() = default;
    ~CTYXValidateDataItem() override;

    void OnChildLevelChanged(int* reserved) override;
    void GetValidateName(std::u16string& name) const override;
    CTYXValidateObj* OnChildAddedRemoved(IUnknown* child) override;
    // The type check; answers 1.
    int OwnCheck() override;
    int ChildrenCheck() override;
    int GetChildCount() const override;
    CTYXValidateObj* GetChildAt(int index) const override;
    int OnObjectChanged(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code) override;
    // Also reads the type (-1 when it cannot be read).
    void KeepObject(IDataItem3* object) override;
    void RebuildChildren() override;

    virtual int GetLightEmittingObjCount() const { return static_cast<int>(normal_.size()); }
    virtual CTYXValidateObj* GetLightEmittingObjAt(int index) const;
    virtual int GetEmergencyLightEmittingObjCount() const { return static_cast<int>(emergency_.size()); }
    virtual CTYXValidateObj* GetEmergencyLightEmittingObjAt(int index) const;
    // The list is chosen by the child's emergency flag.
    virtual CTYXValidateObj* OnLightEmittingObjAddedRemoved(ILightEmittingObj* child);
    // Warning 202 for type 0.
    virtual int TypeCheck();

    LONG GetCachedType() const { return type_; }

private:
    CTYXValidatorList normal_;
    CTYXValidatorList emergency_;
    LONG type_ = -1;
};

// LampData validators, then the PhotometricObj validator when the object
// has a PhotometricObj.
class CTYXValidateLEO : public CTYXValidateKindBase<ILightEmittingObj2> {
    DECLARE_DYNAMIC(CTYXValidateLEO)
public:
    CTYXValidateLEO() = default;
    ~CTYXValidateLEO() override;

    void OnChildLevelChanged(int* reserved) override;
    // "LightEmittingObj(i)", or "EmergencyLightEmittingObj(i)" when marked.
    void GetValidateName(std::u16string& name) const override;
    CTYXValidateObj* OnChildAddedRemoved(IUnknown* child) override;
    int ChildrenCheck() override;
    int GetChildCount() const override;
    // Past the LampData validators: the PhotometricObj validator.
    CTYXValidateObj* GetChildAt(int index) const override;
    int OnObjectChanged(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code) override;
    void RebuildChildren() override;

    virtual int GetLampDataCount() const { return static_cast<int>(lampData_.size()); }
    virtual CTYXValidateObj* GetLampDataAt(int index) const;
    virtual CTYXValidateObj* GetPhotometricObj() const { return photometric_.get(); }
    virtual CTYXValidateObj* OnLampDataAddedRemoved(ILampData* child);
    // Follows the object's PhotometricObj: drops the validator when the
    // object has none, keeps it when it wraps `child`, else makes a new one.
    virtual CTYXValidateObj* OnPhotometricObjAddedRemoved(IPhotometricObj* child);
    // Marks the validator as one of an emergency LightEmittingObj.
    virtual void SetEmergency() { emergency_ = TRUE; }

    BOOL IsEmergency() const { return emergency_; }

private:
    CTYXValidatorList lampData_;
    std::unique_ptr<CTYXValidateObj> photometric_;
    BOOL emergency_ = FALSE;
};

// The leaves: no checks, no children; they name their object.
class CTYXValidateLampData : public CTYXValidateKindBase<ILampData> {
    DECLARE_DYNAMIC(CTYXValidateLampData)
public:
    CTYXValidateLampData() = default;
    void GetValidateName(std::u16string& name) const override;
};

class CTYXValidatePhotometricObj : public CTYXValidateKindBase<IPhotometricObj> {
    DECLARE_DYNAMIC(CTYXValidatePhotometricObj)
public:
    CTYXValidatePhotometricObj() = default;
    void GetValidateName(std::u16string& name) const override;
};

class CTYXValidateUserDataItem : public CTYXValidateKindBase<IUserDataItem> {
    DECLARE_DYNAMIC(CTYXValidateUserDataItem)
public:
    CTYXValidateUserDataItem() = default;
    void GetValidateName(std::u16string& name) const override;
};
