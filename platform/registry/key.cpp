// Key trees and the names the store accepts.
#include "platform/registry/store.h"
#include "platform/win/text.h"

#include <algorithm>

namespace tyx::registry {

namespace {

constexpr std::u16string_view kHiveNames[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE",
                                              u"HKEY_USERS"};
constexpr std::u16string_view kHiveShortNames[] = {u"HKCR", u"HKCU", u"HKLM", u"HKU"};

// Control characters cannot stand in a .reg line (a line end would split it),
// and an unpaired surrogate has no UTF-8 form; both are refused in names.
bool IsStorableName(std::u16string_view name)
{
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c < 0x20) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

} // namespace

std::u16string_view HiveName(Hive hive)
{
    return kHiveNames[static_cast<int>(hive)];
}

std::optional<Hive> HiveFromName(std::u16string_view name)
{
    for (Hive hive : kAllHives) {
        const auto i = static_cast<int>(hive);
        if (EqualNoCase16(name, kHiveNames[i]) || EqualNoCase16(name, kHiveShortNames[i])) return hive;
    }
    return std::nullopt;
}

DWORD CheckKeyName(std::u16string_view name)
{
    if (name.empty() || name.size() > kMaxNameLength || name.find(u'\\') != name.npos || !IsStorableName(name))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

DWORD CheckValueName(std::u16string_view name)
{
    if (name.size() > kMaxNameLength || !IsStorableName(name)) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

DWORD SplitKeyPath(std::u16string_view text, KeyPath& parts)
{
    parts.clear();
    if (text.empty()) return ERROR_SUCCESS;
    if (text.back() == u'\\') text.remove_suffix(1);
    for (;;) {
        const auto end = text.find(u'\\');
        const auto part = text.substr(0, end);
        if (const DWORD r = CheckKeyName(part)) return r;
        if (parts.size() == kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
        parts.emplace_back(part);
        if (end == text.npos) break;
        text.remove_prefix(end + 1);
    }
    return ERROR_SUCCESS;
}

std::size_t Key::LowerBound(std::u16string_view upper) const
{
    const auto it = std::lower_bound(subkeys_.begin(), subkeys_.end(), upper,
                                     [](const Subkey& s, std::u16string_view u) { return s.upper < u; });
    return static_cast<std::size_t>(it - subkeys_.begin());
}

const Key* Key::FindSubkey(std::u16string_view name) const
{
    const std::u16string upper = ToUpper16(name);
    const std::size_t i = LowerBound(upper);
    return (i < subkeys_.size() && subkeys_[i].upper == upper) ? subkeys_[i].key.get() : nullptr;
}

Key* Key::FindSubkey(std::u16string_view name)
{
    return const_cast<Key*>(static_cast<const Key*>(this)->FindSubkey(name));
}

Key& Key::CreateSubkey(std::u16string_view name, bool* created)
{
    std::u16string upper = ToUpper16(name);
    const std::size_t i = LowerBound(upper);
    if (i < subkeys_.size() && subkeys_[i].upper == upper) {
        if (created) *created = false;
        return *subkeys_[i].key;
    }
    auto key = std::make_unique<Key>(std::u16string(name));
    Key& result = *key;
    subkeys_.insert(subkeys_.begin() + static_cast<std::ptrdiff_t>(i), Subkey{std::move(upper), std::move(key)});
    if (created) *created = true;
    return result;
}

bool Key::RemoveSubkey(std::u16string_view name)
{
    const std::u16string upper = ToUpper16(name);
    const std::size_t i = LowerBound(upper);
    if (i >= subkeys_.size() || subkeys_[i].upper != upper) return false;
    subkeys_.erase(subkeys_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
}

const Key* Key::Find(const KeyPath& path) const
{
    const Key* key = this;
    for (const auto& part : path) {
        key = key->FindSubkey(part);
        if (!key) return nullptr;
    }
    return key;
}

Key* Key::Find(const KeyPath& path)
{
    return const_cast<Key*>(static_cast<const Key*>(this)->Find(path));
}

const Value* Key::FindValue(std::u16string_view name) const
{
    const auto it = valueIndex_.find(ToUpper16(name));
    return it == valueIndex_.end() ? nullptr : &values_[it->second];
}

void Key::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data)
{
    std::u16string upper = ToUpper16(name);
    const auto it = valueIndex_.find(upper);
    if (it != valueIndex_.end()) {
        values_[it->second].type = type;
        values_[it->second].data = std::move(data);
        return;
    }
    values_.push_back(Value{std::u16string(name), type, std::move(data)});
    try {
        valueIndex_.emplace(std::move(upper), values_.size() - 1);
    } catch (...) {
        values_.pop_back();
        throw;
    }
}

bool Key::RemoveValue(std::u16string_view name)
{
    const auto it = valueIndex_.find(ToUpper16(name));
    if (it == valueIndex_.end()) return false;
    values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(it->second));
    ReindexValues();
    return true;
}

void Key::ClearValues()
{
    values_.clear();
    valueIndex_.clear();
}

void Key::ReindexValues()
{
    valueIndex_.clear();
    for (std::size_t i = 0; i < values_.size(); ++i)
        valueIndex_.emplace(ToUpper16(values_[i].name), i);
}

} // namespace tyx::registry
