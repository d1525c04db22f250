// Small holder kinds built on the holder base alone (Product -> DataItem ->
// LightEmittingObj), a document-like owner of the holder and validator
// trees, and a logging observer: what the holder base tests drive.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/observer.h"
#include "Tools/TYXEditor/binding/validate_kinds.h"
#include "luminaire/interfaces.h"

namespace core_test {

inline constexpr MemberBit kBitName = 0x4;
inline constexpr MemberBit kBitDimValue = 0x2;
inline constexpr MemberBit kBitManufacturer = 0x2;
inline constexpr MemberBit kBitType = 0x4;
inline constexpr MemberBit kBitDescription = 0x20;
inline constexpr MemberBit kBitPosition = 0x1000;

// A leaf: name, dimming value, position, the emergency flag.
class CoreLeoHolder : public CTYXHolder {
    DECLARE_DYNAMIC(CoreLeoHolder)
public:
    CoreLeoHolder() = default;

    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>&) override { return E_NOTIMPL; }
    HRESULT RemoveChildHolder(CTYXHolder*, std::unique_ptr<CTYXHolder>*) override { return E_NOTIMPL; }
    // The result of the last read (the position).
    HRESULT SetObject(IUnknown* object) override;
    HRESULT ExportXml(const std::u16string& path) override;
    HRESULT GetObject(IUnknown** object) const override;
    BOOL IsSameObject(IUnknown* object) const override;
    CTYXHolder* FindHolder(IUnknown* object) override { return FindInTree(object); }

    HRESULT SetName(const std::u16string& name)
    {
        return PutString(object_, &ILightEmittingObj::put_Name, name_, name, kBitName);
    }
    HRESULT SetDimValue(double value)
    {
        return PutValue(object_, &ILightEmittingObj::put_DimValue, dim_, value, kBitDimValue);
    }
    HRESULT SetPositionX(double v)
    {
        return PutVectorComponent(object_, &ILightEmittingObj::put_Position, position_, kAxisX, v, kBitPosition);
    }
    HRESULT SetPositionY(double v)
    {
        return PutVectorComponent(object_, &ILightEmittingObj::put_Position, position_, kAxisY, v, kBitPosition);
    }

    const std::u16string& GetName() const { return name_; }
    double GetDimValue() const { return dim_; }
    TYX_VECTOR3 GetPosition() const { return position_; }
    LONG GetIsEmergency() const { return emergency_; }

private:
    ComPtr<ILightEmittingObj2> object_;
    std::u16string name_;
    double dim_ = 0;
    TYX_VECTOR3 position_{};
    LONG emergency_ = 0;
};

// Type, manufacturer, descriptions per language, position; normal and
// emergency LightEmittingObj children.
class CoreDataItemHolder : public CTYXHolder {
    DECLARE_DYNAMIC(CoreDataItemHolder)
public:
    CoreDataItemHolder() = default;

    HRESULT AddChild(IUnknown* object) override { return AddChildAs<CoreLeoHolder, ILightEmittingObj2>(object); }
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;
    HRESULT SetObject(IUnknown* object) override;
    HRESULT ExportXml(const std::u16string& path) override;
    HRESULT GetObject(IUnknown** object) const override;
    BOOL IsSameObject(IUnknown* object) const override;
    CTYXHolder* FindHolder(IUnknown* object) override { return FindInTree(object); }
    int GetChildCount() const override { return CountAcross(normal_, emergency_); }
    CTYXHolder* GetChild(int index) const override { return ChildAcross(index, normal_, emergency_); }

    HRESULT SetType(LONG type) { return PutValue(object_, &IDataItem::put_Type, type_, type, kBitType); }
    HRESULT SetManufacturer(const std::u16string& text)
    {
        return PutString(object_, &IDataItem::put_Manufacturer, manufacturer_, text, kBitManufacturer);
    }
    HRESULT SetManufacturer(const char16_t* text)
    {
        return PutString(object_, &IDataItem::put_Manufacturer, manufacturer_, text, kBitManufacturer);
    }
    HRESULT SetDescription(const std::u16string& text, LANGID language)
    {
        return PutText(object_, &IDataItem::put_Description, language, FindDescription(language), text,
                       kBitDescription);
    }
    HRESULT SetPositionZ(double v)
    {
        return PutVectorComponent(object_, &IDataItem::put_Position, position_, kAxisZ, v, kBitPosition);
    }
    // Takes a language into the cache (the kinds' AddLanguage does more).
    void AddLanguage(LANGID language) { descriptions_.emplace(language, std::u16string()); }

    LONG GetType() const { return type_; }
    const std::u16string& GetManufacturer() const { return manufacturer_; }
    std::u16string GetDescription(LANGID language) const;
    TYX_VECTOR3 GetPosition() const { return position_; }
    int GetNormalCount() const { return static_cast<int>(normal_.size()); }
    int GetEmergencyCount() const { return static_cast<int>(emergency_.size()); }

    // Handed to the insert and remove protocols as the kind's steps.
    std::function<HRESULT(IUnknown*)> check;
    std::function<HRESULT(LONG)> removeAt;
    std::function<void()> repair;

private:
    std::u16string* FindDescription(LANGID language);
    CTYXChildSteps Steps() const;

    ComPtr<IDataItem3> object_;
    std::vector<std::unique_ptr<CoreLeoHolder>> normal_;
    std::vector<std::unique_ptr<CoreLeoHolder>> emergency_;
    LONG type_ = 0;
    std::u16string manufacturer_;
    std::map<LANGID, std::u16string> descriptions_;
    TYX_VECTOR3 position_{};
};

// The root: manufacturer and DataItem children. Records what climbs to it
// through OnChildChanged.
class CoreProductHolder : public CTYXHolder {
    DECLARE_DYNAMIC(CoreProductHolder)
public:
    CoreProductHolder() = default;

    HRESULT AddChild(IUnknown* object) override { return AddChildAs<CoreDataItemHolder, IDataItem3>(object); }
    HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) override;
    HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) override;
    HRESULT SetObject(IUnknown* object) override;
    HRESULT ExportXml(const std::u16string& path) override;
    HRESULT GetObject(IUnknown** object) const override;
    BOOL IsSameObject(IUnknown* object) const override;
    CTYXHolder* FindHolder(IUnknown* object) override { return FindInTree(object); }
    int GetChildCount() const override { return CountAcross(dataItems_); }
    CTYXHolder* GetChild(int index) const override { return ChildAcross(index, dataItems_); }
    void OnChildChanged(CTYXHolder* sender, CTYXMemberUnit* hint) override;

    HRESULT SetManufacturer(const std::u16string& text)
    {
        return PutString(object_, &IProduct::put_Manufacturer, manufacturer_, text, kBitManufacturer);
    }
    const std::u16string& GetManufacturer() const { return manufacturer_; }
    CoreDataItemHolder* GetDataItem(int index) const
    {
        return static_cast<CoreDataItemHolder*>(ChildAcross(index, dataItems_));
    }

    std::vector<CTYXHolder*> climbed; // senders that reached OnChildChanged

private:
    ComPtr<IProduct2> object_;
    std::vector<std::unique_ptr<CoreDataItemHolder>> dataItems_;
    std::u16string manufacturer_;
};

// One line per call: "<name>:<code>[:<mask>]".
using CoreLog = std::vector<std::string>;

class CoreProbe {
public:
    CoreProbe(std::string name, CoreLog& log) : name_(std::move(name)), log_(&log), observer_(this) {}
    int Handle(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code);
    CTYXObserver* Observer() { return &observer_; }
    // Runs inside every call (before the line is logged).
    std::function<void(CTYXHolder*, CTYXMemberUnit*, ObserverCode)> onCall;

private:
    std::string name_;
    CoreLog* log_;
    CTYXObserverObj<CoreProbe, &CoreProbe::Handle> observer_;
};

// The owner of a product's holder tree and validator tree, as the editor's
// document is: its container hands the holders its observer, its parent
// link hears the root validator's level changes.
class CoreDocument {
public:
    explicit CoreDocument(CoreLog& log) : log_(&log), container_(this), parentLink_(this) {}
    ~CoreDocument();
    CoreDocument(const CoreDocument&) = delete;
    CoreDocument& operator=(const CoreDocument&) = delete;

    // Builds both trees for the product and pairs them (as an open does).
    HRESULT Open(IUnknown* product);

    int OnObservedChange(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code);
    void Revalidate(int* reserved);

    CoreProductHolder* Root() const { return root_.get(); }
    CTYXValidateProduct* Validator() const { return validator_.get(); }
    CTYXHolderContainer* Container() { return &container_; }
    CTYXObserver* Observer() { return container_.GetObserver(); }
    // Runs inside every document notification.
    std::function<void(CTYXHolder*, CTYXMemberUnit*, ObserverCode)> onChange;
    int revalidations = 0;

private:
    CoreLog* log_;
    CTYXHolderContainerObj<CoreDocument, &CoreDocument::OnObservedChange> container_;
    CTYXValidateParentObj<CoreDocument, &CoreDocument::Revalidate> parentLink_;
    std::unique_ptr<CoreProductHolder> root_;
    std::unique_ptr<CTYXValidateProduct> validator_;
};

// The results of a validator's check as "level/message" lines, in order.
std::vector<std::string> CoreResults(const CTYXValidateObj* validator, LONG checkId);

} // namespace core_test
