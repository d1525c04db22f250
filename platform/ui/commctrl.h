// What the common controls share: the notification codes every one of
// them sends through WM_NOTIFY.
#pragma once

#include "platform/win/types.h"

inline constexpr UINT NM_FIRST = 0u;
inline constexpr UINT NM_CLICK = NM_FIRST - 2u;
inline constexpr UINT NM_DBLCLK = NM_FIRST - 3u;
inline constexpr UINT NM_RETURN = NM_FIRST - 4u;
inline constexpr UINT NM_RCLICK = NM_FIRST - 5u;
inline constexpr UINT NM_RDBLCLK = NM_FIRST - 6u;
inline constexpr UINT NM_SETFOCUS = NM_FIRST - 7u;
inline constexpr UINT NM_KILLFOCUS = NM_FIRST - 8u;
