// The command for one component (x, y or z) of a vector member of a holder:
// its position (0x1000), rotation (0x20000) or size (0x40000). The template
// runs over the holder pointer type of the object kind,
//     CCmdFor3DData<CTYXHolderDataItem*>, CCmdFor3DData<CTYXHolderLightEmittingObj*>,
// whose holder offers SetPositionX ... SetSizeZ; the kind gives the cached
// vector of a member through an overload of
//     TYX_VECTOR3 CachedVector3(const Holder&, MemberBit member);
// found beside the holder class.
#pragma once

#include <string>
#include <type_traits>

#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/shell/command.h"
#include "luminaire/interfaces.h"

// The component of an axis bit (1 x, 2 y, 4 z); 0 for another value.
inline double Vector3Component(const TYX_VECTOR3& v, LONG axis)
{
    switch (axis) {
    case kAxisX:
        return v.x;
    case kAxisY:
        return v.y;
    case kAxisZ:
        return v.z;
    default:
        return 0;
    }
}

template <class HolderPointer>
class CCmdFor3DData : public CCmdForBasicDataInHolderWithParam<double, std::remove_pointer_t<HolderPointer>, LONG> {
public:
    using H = std::remove_pointer_t<HolderPointer>;
    static constexpr MemberBit kPositionBit = 0x1000;
    static constexpr MemberBit kRotationBit = 0x20000;
    static constexpr MemberBit kSizeBit = 0x40000;

    CCmdFor3DData() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdFor3DData"; }

    // The holder's component of the member and axis is exchanged with the
    // command's value; another member or axis: E_INVALIDARG.
    HRESULT Do() override
    {
        const auto member = static_cast<MemberBit>(this->GetMemberId());
        const LONG axis = this->GetParam();
        if (!IsKnown(member, axis)) return E_INVALIDARG;
        return this->Exchange([&](const H& h) { return Vector3Component(CachedVector3(h, member), axis); },
                              [&](H& h, double v) { return Set(h, member, axis, v); });
    }

private:
    static bool IsKnown(MemberBit member, LONG axis)
    {
        return (member == kPositionBit || member == kRotationBit || member == kSizeBit) &&
               (axis == kAxisX || axis == kAxisY || axis == kAxisZ);
    }
    static HRESULT Set(H& h, MemberBit member, LONG axis, double v)
    {
        if (member == kPositionBit)
            return axis == kAxisX ? h.SetPositionX(v) : axis == kAxisY ? h.SetPositionY(v) : h.SetPositionZ(v);
        if (member == kRotationBit)
            return axis == kAxisX ? h.SetRotationX(v) : axis == kAxisY ? h.SetRotationY(v) : h.SetRotationZ(v);
        return axis == kAxisX ? h.SetSizeX(v) : axis == kAxisY ? h.SetSizeY(v) : h.SetSizeZ(v);
    }
};
