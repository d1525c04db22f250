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

Key::Key(std::u16string name) : name_(std::move(name)), upper_(ToUpper16(name_)) {}

const std::vector<std::unique_ptr<Key>>& Key::Ordered() const
{
    if (holes_ == 0 && sorted_ == subkeys_.size()) return subkeys_;
    const auto less = [](const std::unique_ptr<Key>& a, const std::unique_ptr<Key>& b) { return a->upper_ < b->upper_; };
    if (holes_) {
        // Closing the holes keeps the order of what stays, on both sides of `sorted_`.
        std::size_t kept = 0, keptSorted = 0;
        for (std::size_t i = 0; i < subkeys_.size(); ++i) {
            if (i == sorted_) keptSorted = kept;
            if (subkeys_[i]) subkeys_[kept++] = std::move(subkeys_[i]);
        }
        sorted_ = sorted_ == subkeys_.size() ? kept : keptSorted;
        subkeys_.resize(kept);
        holes_ = 0;
    }
    const auto middle = subkeys_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    std::sort(middle, subkeys_.end(), less);
    std::inplace_merge(subkeys_.begin(), middle, subkeys_.end(), less);
    sorted_ = subkeys_.size();
    for (std::size_t i = 0; i < subkeys_.size(); ++i)
        subkeys_[i]->slot_ = i;
    return subkeys_;
}

const Key* Key::FindSubkey(std::u16string_view name) const
{
    const auto it = subkeyIndex_.find(ToUpper16(name));
    return it == subkeyIndex_.end() ? nullptr : it->second;
}

Key* Key::FindSubkey(std::u16string_view name)
{
    return const_cast<Key*>(static_cast<const Key*>(this)->FindSubkey(name));
}

Key& Key::CreateSubkey(std::u16string_view name, bool* created)
{
    if (Key* existing = FindSubkey(name)) {
        if (created) *created = false;
        return *existing;
    }
    auto key = std::make_unique<Key>(std::u16string(name));
    Key& result = *key;
    result.slot_ = subkeys_.size();
    subkeys_.push_back(std::move(key));
    try {
        subkeyIndex_.emplace(result.upper_, &result);
    } catch (...) {
        subkeys_.pop_back();
        throw;
    }
    if (created) *created = true;
    return result;
}

bool Key::RemoveSubkey(std::u16string_view name)
{
    const auto it = subkeyIndex_.find(ToUpper16(name));
    if (it == subkeyIndex_.end()) return false;
    const std::size_t slot = it->second->slot_;
    subkeyIndex_.erase(it);
    subkeys_[slot].reset();
    ++holes_;
    return true;
}

void Key::ClearSubkeys()
{
    subkeyIndex_.clear();
    subkeys_.clear();
    sorted_ = holes_ = 0;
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
