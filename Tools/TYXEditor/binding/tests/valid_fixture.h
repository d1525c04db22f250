// What the validator tests share: luminaire trees made from small models,
// one event log heard by observers and parent links, and a compact text of
// a validator tree's findings to compare against.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/observer.h"
#include "Tools/TYXEditor/binding/validate.h"
#include "Tools/TYXEditor/binding/validate_kinds.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "platform/win/text.h"

namespace valid_test {

// A LightEmittingObj with `lamps` LampData and, when asked, a PhotometricObj.
inline luminaire::LightEmittingObjModel Leo(int lamps, bool photometric)
{
    luminaire::LightEmittingObjModel m;
    m.lampData.resize(static_cast<std::size_t>(lamps));
    if (photometric) m.photometric = luminaire::PhotometricObjModel{};
    return m;
}

inline luminaire::DataItemModel Item(int type, std::vector<luminaire::LightEmittingObjModel> normal = {},
                                     std::vector<luminaire::LightEmittingObjModel> emergency = {})
{
    luminaire::DataItemModel m;
    m.type = type;
    m.lightEmitting = std::move(normal);
    for (auto& e : emergency) e.isEmergency = 1;
    m.emergency = std::move(emergency);
    return m;
}

// A luminaire without a finding: one LightEmittingObj with a lamp and a
// distribution.
inline luminaire::DataItemModel GoodLuminaire()
{
    return Item(kDataItemTypeLuminaire, {Leo(1, true)});
}

inline luminaire::ProductModel Product(std::vector<luminaire::DataItemModel> items,
                                       std::u16string manufacturer = u"Kest")
{
    luminaire::ProductModel m;
    m.manufacturer = std::move(manufacturer);
    m.dataItems = std::move(items);
    return m;
}

template <class I, class Model>
ComPtr<I> Make(HRESULT (*create)(const Model&, REFIID, void**), const Model& model)
{
    ComPtr<I> p;
    EXPECT_EQ(create(model, IidOf<I>, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

inline ComPtr<IProduct> MakeProduct(const luminaire::ProductModel& model)
{
    return Make<IProduct>(&luminaire::CreateProduct, model);
}

template <class I>
ComPtr<I> As(IUnknown* object)
{
    ComPtr<I> p;
    if (object) object->QueryInterface(IidOf<I>, p.ReleaseAndGetVoidAddressOf());
    return p;
}

// Everything the observers and parents heard, in order: "name:code" from
// an observer, "name" from a parent link.
using EventLog = std::vector<std::string>;

class LogObserver final : public CTYXObserver {
public:
    LogObserver(std::string name, EventLog& log) : name_(std::move(name)), log_(log) {}
    int Update(CTYXHolder*, CTYXMemberUnit*, ObserverCode code) override
    {
        log_.push_back(name_ + ":" + std::to_string(code));
        return 0;
    }

private:
    std::string name_;
    EventLog& log_;
};

class LogParent final : public CTYXValidateParent {
public:
    LogParent(std::string name, EventLog& log) : name_(std::move(name)), log_(log) {}
    void OnChildLevelChanged(int* reserved) override
    {
        EXPECT_NE(reserved, nullptr);
        if (reserved) {
            EXPECT_EQ(*reserved, 0);
        }
        log_.push_back(name_);
    }

private:
    std::string name_;
    EventLog& log_;
};

// The root validator of a product, told to a logging document.
struct Tree {
    explicit Tree(IUnknown* product) : document("doc", log)
    {
        root.SetParent(&document);
        init = root.Init(product);
    }
    // The validator at a path of child positions from the root.
    CTYXValidateObj* At(std::initializer_list<int> path)
    {
        CTYXValidateObj* v = &root;
        for (int i : path) v = v ? v->GetChildAt(i) : nullptr;
        return v;
    }

    EventLog log;
    LogParent document;
    CTYXValidateProduct root;
    HRESULT init = E_FAIL;
};

inline std::string Utf8(const std::u16string& text)
{
    return Utf16ToUtf8(text);
}

inline std::string NameOf(const CTYXValidateObj& v)
{
    std::u16string name;
    v.GetValidateName(name);
    return Utf8(name);
}

// "Name=level check:level/message,...; ..." for the validators that hold
// findings or a level, depth first in child order. Every unit's mask must
// be the check id's (each check stores its findings under its member).
inline std::string Findings(const CTYXValidateObj& v)
{
    std::string out;
    if (!v.Results().empty() || v.GetLevel() != 0) {
        out += NameOf(v) + "=" + std::to_string(v.GetLevel());
        for (const auto& [id, container] : v.Results()) {
            out += " " + std::to_string(id) + ":";
            for (int i = 0; i < container->GetCount(); ++i) {
                if (i) out += ",";
                EXPECT_EQ(container->GetUnitAt(i)->GetMask(), static_cast<MemberBit>(id));
                out += std::to_string(container->GetResultAt(i)->GetLevel()) + "/" +
                       std::to_string(container->GetResultAt(i)->GetMessageId());
            }
        }
        out += "; ";
    }
    for (int i = 0; i < v.GetChildCount(); ++i)
        if (const CTYXValidateObj* child = v.GetChildAt(i)) out += Findings(*child);
    return out;
}

inline std::unique_ptr<CTYXMemberUnit> Hint(MemberBit mask)
{
    auto unit = std::make_unique<CTYXMemberUnit>();
    unit->SetMask(mask);
    return unit;
}

inline std::unique_ptr<CTYXMemberObj> ChildHint(IUnknown* child, bool added)
{
    auto unit = std::make_unique<CTYXMemberObj>();
    unit->SetMask(kMemberChildList);
    unit->SetObject(child);
    unit->SetAdded(added ? 1 : 0);
    return unit;
}

}  // namespace valid_test
