// Inside the COM library: what SAFEARRAY and VARIANT code know alike about
// the base types.
#pragma once

#include "platform/com/oleauto.h"

#include <cstddef>

namespace com::detail {

// The bytes one value of a base type takes: an array element, or what a
// by-reference variant points at. 0 for a type that stores no value.
inline std::size_t ValueSize(VARTYPE base) noexcept
{
    switch (base) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
    case VT_R4:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(void*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

} // namespace com::detail
