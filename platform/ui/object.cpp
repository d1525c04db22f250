/*
 * Run-time class records: each record names its base, so kind tests walk that chain upward from
 * the object's own class, and creation goes through the record's optional factory, where an
 * allocation failure yields null.
 */
#include "platform/ui/object.h"

std::unique_ptr<CObject> CRuntimeClass::CreateObject() const
{
    if (!m_pfnCreateObject)
        return nullptr;
    try {
        return m_pfnCreateObject();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const
{
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base)
            return TRUE;
    return FALSE;
}

const CRuntimeClass* CObject::GetThisClass()
{
    // The root record has no base and no factory.
    static const CRuntimeClass rtc{"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF, nullptr, nullptr};
    return &rtc;
}

const CRuntimeClass* CObject::GetRuntimeClass() const { return GetThisClass(); }

BOOL CObject::IsKindOf(const CRuntimeClass* rtc) const { return GetRuntimeClass()->IsDerivedFrom(rtc); }
