// Change hints and the member-bit helpers.
#include "Tools/TYXEditor/binding/member_unit.h"

#include <bit>

#include "platform/ui/resources.h"

IMPLEMENT_DYNAMIC(CTYXMemberUnit, CObject)
IMPLEMENT_DYNAMIC(CTYXMemberLong, CTYXMemberUnit)
IMPLEMENT_DYNAMIC(CTYXMemberText, CTYXMemberUnit)
IMPLEMENT_DYNAMIC(CTYXMemberUserProp, CTYXMemberText)
IMPLEMENT_DYNAMIC(CTYXMemberString, CTYXMemberUnit)
IMPLEMENT_DYNAMIC(CTYXMemberObj, CTYXMemberUnit)
IMPLEMENT_DYNAMIC(CTYXMemberLLMF, CTYXMemberUnit)
IMPLEMENT_DYNAMIC(CTYXMemberSpectrum, CTYXMemberUnit)
IMPLEMENT_DYNAMIC(CTYXMemberLMF, CTYXMemberUnit)

std::unique_ptr<CTYXMemberUnit> CTYXMemberUnit::Clone(const CTYXMemberUnit* source) const
{
    // The source decides the class, never the object this is called on.
    return source ? source->CloneThis() : nullptr;
}

void CTYXMemberUnit::GetDescription(std::u16string& text) const
{
    text.clear();
    // String numbers are 16-bit: a wider mask names no string.
    const MemberBit mask = GetMask();
    if (mask == 0 || mask > 0xFFFF || !ui::LoadStringResource(static_cast<UINT>(mask), &text)) text.clear();
}

void CTYXMemberUnit::GetValueText(std::u16string& text) const
{
    text.clear();
}

// The copy constructors are protected: the copies are made here, inside the
// classes, so std::make_unique cannot reach them.
std::unique_ptr<CTYXMemberUnit> CTYXMemberUnit::CloneThis() const
{
    return std::unique_ptr<CTYXMemberUnit>(new CTYXMemberUnit(*this));
}
std::unique_ptr<CTYXMemberUnit> CTYXMemberLong::CloneThis() const
{
    return std::unique_ptr<CTYXMemberUnit>(new CTYXMemberLong(*this));
}
std::unique_ptr<CTYXMemberUnit> CTYXMemberText::CloneThis() const
{
    return std::unique_ptr<CTYXMemberUnit>(new CTYXMemberText(*this));
}
std::unique_ptr<CTYXMemberUnit> CTYXMemberUserProp::CloneThis() const
{
    return std::unique_ptr<CTYXMemberUnit>(new CTYXMemberUserProp(*this));
}
std::unique_ptr<CTYXMemberUnit> CTYXMemberString::CloneThis() const
{
    return std::unique_ptr<CTYXMemberUnit>(new CTYXMemberString(*this));
}
// The copy takes its own reference to the child (ComPtr's copy) and keeps
// the added flag: a clone of a removal must not read as an addition.
std::unique_ptr<CTYXMemberUnit> CTYXMemberObj::CloneThis() const
{
    return std::unique_ptr<CTYXMemberUnit>(new CTYXMemberObj(*this));
}
std::unique_ptr<CTYXMemberUnit> CTYXMemberLLMF::CloneThis() const
{
    return std::unique_ptr<CTYXMemberUnit>(new CTYXMemberLLMF(*this));
}
std::unique_ptr<CTYXMemberUnit> CTYXMemberSpectrum::CloneThis() const
{
    return std::unique_ptr<CTYXMemberUnit>(new CTYXMemberSpectrum(*this));
}
std::unique_ptr<CTYXMemberUnit> CTYXMemberLMF::CloneThis() const
{
    return std::unique_ptr<CTYXMemberUnit>(new CTYXMemberLMF(*this));
}

void CTYXMemberObj::SetObject(IUnknown* object)
{
    if (object_.Get() == object) return;
    object_ = ComPtr<IUnknown>(object);
}

HRESULT CTYXMemberObj::GetObject(IUnknown** object) const
{
    if (!object) return E_POINTER;
    return object_.CopyTo(object);
}

HRESULT SingleBitIndex(MemberBit mask, int* index, BOOL single)
{
    if (mask == 0 || (mask & 0x80000000u) != 0 || !index) return E_INVALIDARG;
    if (single && !std::has_single_bit(mask)) return E_INVALIDARG;
    *index = std::countr_zero(mask);
    return S_OK;
}

int MaskBitIndex(MemberBit mask, BOOL single)
{
    if (mask == 0) return -1;
    if (single && !std::has_single_bit(mask)) return -1;
    return std::countr_zero(mask);
}
