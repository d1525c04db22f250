// Value commands on a few Product members, as the pages make them, for the
// tests of the command family, the manager and the document.
#pragma once

#include <memory>
#include <string>

#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/shell/command.h"

namespace shell_testing {

// Four test commands, each derived from CCmdForBasicDataInHolder or its WithParam variant,
// implement Do by passing Exchange a getter and a setter lambda on CTYXHolderProduct for one
// member. MakeCommand builds any of them and fills it through InitCommand with the holder, a value
// of the class's ValueType, a member ID and a window that defaults to 1000. MakeDistanceCommand
// does the same through InitCommandWithParam, fixing the member to kProductDefaultDistance and
// passing the mounting kind as the parameter that Do later reads back.
class CmdManufacturer : public CCmdForBasicDataInHolder<std::u16string, CTYXHolderProduct> {
public:
    std::u16string GetCommandClassName() const override { return u"CmdManufacturer"; }
    HRESULT Do() override
    {
        return Exchange([](const CTYXHolderProduct& h) { return h.GetManufacturer(); },
                        [](CTYXHolderProduct& h, const std::u16string& v) { return h.SetManufacturer(v); });
    }
};

class CmdGrossPrice : public CCmdForBasicDataInHolder<double, CTYXHolderProduct> {
public:
    std::u16string GetCommandClassName() const override { return u"CmdGrossPrice"; }
    HRESULT Do() override
    {
        return Exchange([](const CTYXHolderProduct& h) { return h.GetGrossPrice(); },
                        [](CTYXHolderProduct& h, const double& v) { return h.SetGrossPrice(v); });
    }
};

class CmdArticleID : public CCmdForBasicDataInHolder<LONG, CTYXHolderProduct> {
public:
    std::u16string GetCommandClassName() const override { return u"CmdArticleID"; }
    HRESULT Do() override
    {
        return Exchange([](const CTYXHolderProduct& h) { return h.GetArticleID(); },
                        [](CTYXHolderProduct& h, const LONG& v) { return h.SetArticleID(v); });
    }
};

// The default distance of one mounting kind (the parameter).
class CmdDefaultDistance : public CCmdForBasicDataInHolderWithParam<double, CTYXHolderProduct, LONG> {
public:
    std::u16string GetCommandClassName() const override { return u"CmdDefaultDistance"; }
    HRESULT Do() override
    {
        // GetParam yields a LONG that is converted to DWORD for the holder calls, so a negative
        // kind wraps to a large unsigned value.
        const auto kind = static_cast<DWORD>(GetParam());
        // Both lambdas capture the kind by value. The getter takes only the kind, while the setter
        // takes the value first and the kind second.
        return Exchange([kind](const CTYXHolderProduct& h) { return h.GetDefaultDistance(kind); },
                        [kind](CTYXHolderProduct& h, const double& v) { return h.SetDefaultDistance(v, kind); });
    }
};

// A filled command of one of the classes above, as a page hands it over.
template <class C>
std::unique_ptr<C> MakeCommand(CTYXHolderProduct* holder, const typename C::ValueType& value, LONG member,
                               LONG window = 1000)
{
    auto command = std::make_unique<C>();
    // The value's type follows C, so CmdGrossPrice takes a double and CmdManufacturer a u16string.
    command->InitCommand(holder, value, member, window);
    return command;
}

inline std::unique_ptr<CmdDefaultDistance> MakeDistanceCommand(CTYXHolderProduct* holder, double value, LONG kind,
                                                               LONG window = 1000)
{
    auto command = std::make_unique<CmdDefaultDistance>();
    // The member is always kProductDefaultDistance here; the caller's kind becomes the parameter
    // that Do reads back through GetParam.
    command->InitCommandWithParam(holder, value, kProductDefaultDistance, kind, window);
    return command;
}

}  // namespace shell_testing
