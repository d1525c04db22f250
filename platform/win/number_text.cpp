/*
 * Formats doubles and integers with std::to_chars, which ignores the C locale, so the point is
 * always '.'; the wide form widens the ASCII result byte by byte.
 */
#include "platform/win/number_text.h"

#include <algorithm>
#include <charconv>

std::string FixedText(double value, int decimals)
{
    // Clamping bounds the buffer: 309 integer digits, a sign, a point and 17 decimals fit in 336.
    decimals = std::clamp(decimals, 0, 17);
    // The largest double has 309 digits before the point.
    char buffer[336];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, r.ptr);
}

std::u16string FixedText16(double value, int decimals)
{
    const std::string text = FixedText(value, decimals);
    return std::u16string(text.begin(), text.end());
}

std::string IntegerText(long long value, int digits)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, r.ptr);
    const std::size_t sign = value < 0 ? 1 : 0;
    const std::size_t shown = text.size() - sign;
    if (digits > 0 && shown < static_cast<std::size_t>(digits))
        text.insert(sign, static_cast<std::size_t>(digits) - shown, '0');
    return text;
}
