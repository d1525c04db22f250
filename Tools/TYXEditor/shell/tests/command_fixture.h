// A small product of real luminaire objects behind a test hook, wrapped in
// a holder tree paired with its validator tree, as the editor's document
// holds them; and new child holders over fresh objects for the commands
// that add them.
//
//   Product "Kest"
//     DataItem "Kest Lum"
//       LightEmittingObj "main"  (one LampData, a PhotometricObj)
//       LightEmittingObj "bare"  (no LampData, no PhotometricObj)
//       emergency LightEmittingObj "exit"  (one LampData, a PhotometricObj)
//     DataItem "Kest Acc"
//     UserDataItem
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/binding/holder_user_data_item.h"
#include "Tools/TYXEditor/binding/observer.h"
#include "Tools/TYXEditor/binding/validate_kinds.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"

namespace cmd_testing {

inline luminaire::PhotometricObjModel Distribution(const std::u16string& name)
{
    luminaire::PhotometricObjModel m;
    m.manufacturer = u"Lab";
    m.name = name;
    m.eta = 80;
    m.etaA = 30;
    m.etaB = 50;
    m.deltaC = 90;
    m.deltaG = 45;
    m.correctionFactor = 1;
    m.directRatios = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    m.cAngles = {0, 90, 180, 270};
    m.gammaAngles = {0, 45, 90};
    for (int c = 0; c < 4; ++c)
        for (int g = 0; g < 3; ++g) m.intensities.push_back(300.0 - 100 * g + 10 * c);
    return m;
}

inline luminaire::LampDataModel Lamp(const std::u16string& name)
{
    luminaire::LampDataModel m;
    m.name = {{1033, name}};
    m.noLamps = 1;
    m.totalFlux = 1200;
    m.correctionFactor = 1;
    m.totalLoad = 14;
    m.lampLoad = 14;
    m.colorTemperature = 3000;
    return m;
}

inline luminaire::LightEmittingObjModel Leo(const std::u16string& name, bool emergency, bool equipped)
{
    luminaire::LightEmittingObjModel m;
    m.name = name;
    m.size = {0.5, 0.25, 0.05};
    m.isEmergency = emergency ? 1 : 0;
    m.id = emergency ? 900 : 100;
    if (equipped) {
        m.photometric = Distribution(u"dist " + name);
        m.lampData.push_back(Lamp(name + u" lamp"));
    }
    return m;
}

inline luminaire::DataItemModel Item(const std::u16string& manufacturer, int32_t type)
{
    luminaire::DataItemModel m;
    m.type = type;
    m.manufacturer = manufacturer;
    return m;
}

inline luminaire::ProductModel SmallProduct()
{
    luminaire::ProductModel m;
    m.manufacturer = u"Kest";
    m.articleID = 7;
    m.grossPrice = 10;
    m.mountingTypes = 0x5;  // kinds 1 and 4
    m.defaultDistance[0] = 1.5;
    m.defaultDistance[2] = 2.5;
    luminaire::DataItemModel lum = Item(u"Kest Lum", 1);
    lum.lightEmitting = {Leo(u"main", false, true), Leo(u"bare", false, false)};
    lum.emergency = {Leo(u"exit", true, true)};
    m.dataItems = {lum, Item(u"Kest Acc", 2)};
    luminaire::UserDataItemModel user;
    user.clsid = GUID{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    user.data = {1, 2, 3};
    m.userDataItems = {user};
    return m;
}

// The object a holder wraps, as the interface I (null without it).
template <class I>
ComPtr<I> ObjectOf(const CTYXHolder* holder)
{
    ComPtr<IUnknown> unknown;
    ComPtr<I> typed;
    if (holder && holder->QueryObject(unknown.ReleaseAndGetAddressOf()) == S_OK && unknown)
        unknown->QueryInterface(IidOf<I>, typed.ReleaseAndGetVoidAddressOf());
    return typed;
}

// A count the object answers (-1 when it does not).
template <class I>
LONG ObjectCount(const CTYXHolder* holder, HRESULT (I::*get)(LONG*))
{
    ComPtr<I> object = ObjectOf<I>(holder);
    LONG count = -1;
    if (!object || (object.Get()->*get)(&count) != S_OK) return -1;
    return count;
}

// Owns the product behind its hook, the holder tree and the validator tree.
class CommandDocument {
public:
    explicit CommandDocument(const luminaire::ProductModel& model = SmallProduct())
        : container_(this), parentLink_(this)
    {
        EXPECT_EQ(luminaire::CreateProduct(model, IID_IProduct, real_.ReleaseAndGetVoidAddressOf()), S_OK);
        hook_ = std::make_unique<luminaire::testing::Hook>(real_);
        ComPtr<IProduct> product = hook_->Get<IProduct>();
        root_ = std::make_unique<CTYXHolderProduct>();
        EXPECT_EQ(root_->SetObject(product.Get()), S_OK);
        validator_ = std::make_unique<CTYXValidateProduct>();
        validator_->SetParent(&parentLink_);
        EXPECT_FALSE(FAILED(validator_->Init(product.Get())));
        root_->Init(&container_, validator_.get());
    }
    ~CommandDocument()
    {
        root_.reset();  // the holders point into the validator tree
        validator_.reset();
    }
    CommandDocument(const CommandDocument&) = delete;
    CommandDocument& operator=(const CommandDocument&) = delete;

    CTYXHolderProduct& Root() const { return *root_; }
    CTYXValidateProduct& Validator() const { return *validator_; }
    // Fails chosen methods of the product's objects (see hook.h).
    luminaire::testing::Hook& Hook() const { return *hook_; }

    // New child holders over fresh objects, wrapped by the product's hook as
    // the objects the product hands out are.
    std::unique_ptr<CTYXHolderDataItem> NewDataItem(const std::u16string& manufacturer) const
    {
        return NewHolder<CTYXHolderDataItem>(Item(manufacturer, 2), luminaire::CreateDataItem);
    }
    std::unique_ptr<CTYXHolderUserDataItem> NewUserDataItem() const
    {
        return NewHolder<CTYXHolderUserDataItem>(luminaire::UserDataItemModel{}, luminaire::CreateUserDataItem);
    }
    std::unique_ptr<CTYXHolderLightEmittingObj> NewLeo(const std::u16string& name, bool emergency) const
    {
        return NewHolder<CTYXHolderLightEmittingObj>(Leo(name, emergency, false), luminaire::CreateLightEmittingObj);
    }
    std::unique_ptr<CTYXHolderLampData> NewLamp(const std::u16string& name) const
    {
        return NewHolder<CTYXHolderLampData>(Lamp(name), luminaire::CreateLampData);
    }
    std::unique_ptr<CTYXHolderPhotometricObj> NewPhotometric(const std::u16string& name) const
    {
        return NewHolder<CTYXHolderPhotometricObj>(Distribution(name), luminaire::CreatePhotometricObj);
    }

    CTYXHolderDataItem& Luminaire() const { return *root_->GetDataItem(0); }
    CTYXHolderLightEmittingObj& Main() const { return *Luminaire().GetLightEmittingObj(0); }
    CTYXHolderLightEmittingObj& Bare() const { return *Luminaire().GetLightEmittingObj(1); }

private:
    template <class H, class Model, class Create>
    std::unique_ptr<H> NewHolder(const Model& model, Create create) const
    {
        ComPtr<IUnknown> object;
        EXPECT_EQ(create(model, IID_IUnknown, object.ReleaseAndGetVoidAddressOf()), S_OK);
        auto holder = std::make_unique<H>();
        EXPECT_EQ(holder->SetObject(hook_->Wrap(object.Get()).Get()), S_OK);
        return holder;
    }

    int OnObservedChange(CTYXHolder*, CTYXMemberUnit*, ObserverCode) { return 0; }
    void OnLevelChanged(int*) {}

    ComPtr<IProduct> real_;
    std::unique_ptr<luminaire::testing::Hook> hook_;
    CTYXHolderContainerObj<CommandDocument, &CommandDocument::OnObservedChange> container_;
    CTYXValidateParentObj<CommandDocument, &CommandDocument::OnLevelChanged> parentLink_;
    std::unique_ptr<CTYXHolderProduct> root_;
    std::unique_ptr<CTYXValidateProduct> validator_;
};

}  // namespace cmd_testing
