// Conversions between the framework's UTF-16 strings and Qt's (internal to
// platform/ui).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ui {

inline QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The text in place, valid while `text` is neither changed nor gone.
inline std::u16string_view ViewOf(const QString& text)
{
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

inline std::u16string FromQString(const QString& text) { return std::u16string(ViewOf(text)); }

// A resource string's first "\n" field, or the whole string.
std::u16string FirstField(const std::u16string& text);

}  // namespace ui
