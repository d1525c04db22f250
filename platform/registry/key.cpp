// Key trees and the names the store accepts.
#include "platform/registry/store.h"
#include "platform/win/text.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <new>

namespace tyx::registry {

namespace {

// Indexed by the numeric value of Hive, so the hives must convert to 0 to 3 in this order;
// kHiveShortNames follows the same order.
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
        // A high surrogate must be followed by a low one, and the pair is stepped over together.
        // For example U+D83D U+DE00 passes, while U+D83D at the end or a lone U+DC00 is refused.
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

// The hive must be one of the four enumerators, since its numeric value indexes kHiveNames
// directly.
std::u16string_view HiveName(Hive hive)
{
    return kHiveNames[static_cast<int>(hive)];
}

// Accepts the long or the short root name, ignoring case. "hklm" and "HKEY_LOCAL_MACHINE" both
// give LocalMachine, but "HKLM\\Software" gives nothing, because the whole text must match.
std::optional<Hive> HiveFromName(std::u16string_view name)
{
    for (Hive hive : kAllHives) {
        const auto i = static_cast<int>(hive);
        // The lengths must match before the case-insensitive comparison is tried.
        const auto same = [&](std::u16string_view root) { return name.size() == root.size() && EqualNoCase16(name, root); };
        if (same(kHiveNames[i]) || same(kHiveShortNames[i])) return hive;
    }
    return std::nullopt;
}

// A key name is one path component: non-empty, at most kMaxNameLength units, free of the backslash
// separator and storable.
DWORD CheckKeyName(std::u16string_view name)
{
    if (name.empty() || name.size() > kMaxNameLength || name.find(u'\\') != name.npos || !IsStorableName(name))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// Unlike a key name, a value name may be empty, which names the default value, and it may contain
// backslashes.
DWORD CheckValueName(std::u16string_view name)
{
    if (name.size() > kMaxNameLength || !IsStorableName(name)) return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// On failure `parts` keeps the components accepted so far, so callers must not use it then.
DWORD SplitKeyPath(std::u16string_view text, KeyPath& parts)
{
    parts.clear();
    // An empty path names the key it is relative to and has zero components.
    if (text.empty()) return ERROR_SUCCESS;
    // Only one trailing separator is dropped. "a\\b\\" gives {a, b}, but "a\\b\\\\" leaves an
    // empty last component and fails. A leading separator fails too, and so does "\\" alone, which
    // becomes empty here.
    if (text.back() == u'\\') text.remove_suffix(1);
    // The separator count is capped before reserving, so text made mostly of backslashes reserves
    // at most kMaxKeyDepth + 1 entries.
    parts.reserve(std::min<std::size_t>(std::count(text.begin(), text.end(), u'\\'), kMaxKeyDepth) + 1);
    for (;;) {
        const auto end = text.find(u'\\');
        const auto part = text.substr(0, end);
        if (const DWORD r = CheckKeyName(part)) return r;
        // Tested before adding, so a path has at most kMaxKeyDepth components.
        if (parts.size() == kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
        parts.emplace_back(part);
        if (end == text.npos) break;
        text.remove_prefix(end + 1);
    }
    return ERROR_SUCCESS;
}

namespace {

// The upper-cased form of a name to look up, without a heap string for the
// names a key can have.
class UpperName {
public:
    // Names up to kMaxNameLength units are upper-cased into the inline buffer without allocating;
    // longer ones use a heap string.
    explicit UpperName(std::u16string_view name)
    {
        if (name.size() <= std::size(buffer_)) {
            for (std::size_t i = 0; i < name.size(); ++i)
                buffer_[i] = ToUpper16(name[i]);
            view_ = std::u16string_view(buffer_, name.size());
        } else {
            long_ = ToUpper16(name);
            view_ = long_;
        }
    }
    // Copying is refused because view_ may point into this object's own buffer_, and a copy would
    // go on pointing at the source's buffer.
    UpperName(const UpperName&) = delete;
    UpperName& operator=(const UpperName&) = delete;
    std::u16string_view View() const { return view_; }

private:
    char16_t buffer_[kMaxNameLength];
    std::u16string long_;
    std::u16string_view view_;
};

// The callers in this file pass only 13, 16, 17, 21 and 32, so b is never 0 or 64.
std::uint64_t Rotate(std::uint64_t x, int b)
{
    return (x << b) | (x >> (64 - b));
}

struct SipKey {
    std::uint64_t k0, k1;
};

// Called once per process, through NameHash. The device's draws are XORed into fixed starting
// words, so when a random device exists the hashes and the table layout differ from one process to
// the next.
SipKey ProcessKey() noexcept
{
    SipKey key{0x736f6d6570736575ull, 0x646f72616e646f6dull};
    try {
        std::random_device device;
        key.k0 ^= (static_cast<std::uint64_t>(device()) << 32) | device();
        key.k1 ^= (static_cast<std::uint64_t>(device()) << 32) | device();
    } catch (...) {
        // Without a random device the table still works, only unkeyed.
        key.k0 ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return key;
}

// SipHash-2-4 of the name's UTF-16 units.
std::uint64_t SipHash(std::u16string_view text, const SipKey& key) noexcept
{
    std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ull, v1 = key.k1 ^ 0x646f72616e646f6dull;
    std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ull, v3 = key.k1 ^ 0x7465646279746573ull;
    const auto round = [&] {
        v0 += v1;
        v1 = Rotate(v1, 13) ^ v0;
        v0 = Rotate(v0, 32);
        v2 += v3;
        v3 = Rotate(v3, 16) ^ v2;
        v0 += v3;
        v3 = Rotate(v3, 21) ^ v0;
        v2 += v1;
        v1 = Rotate(v1, 17) ^ v2;
        v2 = Rotate(v2, 32);
    };
    const auto mix = [&](std::uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    };
    // Packs four UTF-16 units into each 64-bit word, the first unit in the low bits.
    std::size_t i = 0;
    for (; i + 4 <= text.size(); i += 4)
        mix(static_cast<std::uint64_t>(text[i]) | (static_cast<std::uint64_t>(text[i + 1]) << 16) |
            (static_cast<std::uint64_t>(text[i + 2]) << 32) | (static_cast<std::uint64_t>(text[i + 3]) << 48));
    // The last word holds the 0 to 3 leftover units and, in its top byte, the byte length modulo
    // 256. For a 5-unit name one full word is mixed, then last = (10 << 56) | text[4].
    std::uint64_t last = static_cast<std::uint64_t>(text.size() * 2) << 56;
    for (int shift = 0; i < text.size(); ++i, shift += 16)
        last |= static_cast<std::uint64_t>(text[i]) << shift;
    mix(last);
    v2 ^= 0xFF;
    for (int r = 0; r < 4; ++r)
        round();
    return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace

// Callers pass the upper-cased name, so names that differ only in case hash alike. Every call
// shares one key, made on first use. Where size_t is 32 bits, the hash is truncated.
std::size_t NameHash(std::u16string_view upper) noexcept
{
    static const SipKey key = ProcessKey();
    return static_cast<std::size_t>(SipHash(upper, key));
}

// The initializers read name_ and then upper_, so the members must be declared in the order name_,
// upper_, hash_.
Key::Key(std::u16string name) : name_(std::move(name)), upper_(ToUpper16(name_)), hash_(NameHash(upper_)) {}

// Takes an upper form the caller has already computed, as CreateSubkey does, so the name is not
// upper-cased twice.
Key::Key(std::u16string name, std::u16string upper)
    : name_(std::move(name)), upper_(std::move(upper)), hash_(NameHash(upper_))
{
}

// Linear probing: the search starts at hash & mask and stops at the first empty slot. Insert keeps
// the table at most half full, so an empty slot ends every search. The hash is compared before the
// string.
Key* Key::LookUp(std::u16string_view upper, std::size_t hash) const
{
    if (table_.empty()) return nullptr;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = table_[i];
        if (!slot.key) return nullptr;
        if (slot.hash == hash && slot.key->upper_ == upper) return slot.key;
    }
}

void Key::Insert(Key* key)
{
    // Grows before the table would pass half full. From empty it jumps to 16 slots; with 8 keys in
    // 16 slots, a ninth gives (8 + 1) * 2 = 18 > 16, so the table doubles to 32. Sizes stay powers
    // of two, which the masks need.
    if ((subkeyCount_ + 1) * 2 > table_.size()) {
        // The larger table is built aside and swapped in, so a failed allocation leaves table_ as
        // it was, which CreateSubkey relies on when it undoes its push_back.
        std::vector<Slot> grown(std::max<std::size_t>(16, table_.size() * 2));
        const std::size_t mask = grown.size() - 1;
        for (const Slot& slot : table_) {
            if (!slot.key) continue;
            std::size_t i = slot.hash & mask;
            while (grown[i].key) i = (i + 1) & mask;
            grown[i] = slot;
        }
        table_.swap(grown);
    }
    const std::size_t mask = table_.size() - 1;
    // No duplicate test here; CreateSubkey looks the name up first.
    std::size_t i = key->hash_ & mask;
    while (table_[i].key) i = (i + 1) & mask;
    table_[i] = Slot{key->hash_, key};
    ++subkeyCount_;
}

// Backward-shift deletion. `key` must be in the table, since this search ends only on that
// pointer.
void Key::Erase(const Key* key)
{
    const std::size_t mask = table_.size() - 1;
    std::size_t hole = key->hash_ & mask;
    while (table_[hole].key != key) hole = (hole + 1) & mask;
    // What follows the hole moves into it unless its own place lies after
    // the hole (cyclically), where a search for it would not pass the hole.
    for (std::size_t j = (hole + 1) & mask; table_[j].key; j = (j + 1) & mask) {
        const std::size_t home = table_[j].hash & mask;
        // With 16 slots, hole 3 and an entry at 5: home 4 stays, because a search for it starts at
        // 4 and never passes 3, while home 2 moves into 3. Across the wrap, with hole 14 and an
        // entry at 1, home 15 or 0 stays and home 10 moves.
        const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays) continue;
        table_[hole] = table_[j];
        hole = j;
    }
    table_[hole] = Slot{};
    --subkeyCount_;
}

// subkeys_ is a prefix sorted by upper-cased name, sorted_ long, then keys appended since, with
// null holes left by RemoveSubkey. Only this call reorders it.
const std::vector<std::unique_ptr<Key>>& Key::Ordered() const
{
    if (holes_ == 0 && sorted_ == subkeys_.size()) return subkeys_;
    const auto less = [](const std::unique_ptr<Key>& a, const std::unique_ptr<Key>& b) { return a->upper_ < b->upper_; };
    if (holes_) {
        // Closing the holes keeps the order of what stays, on both sides of `sorted_`.
        std::size_t kept = 0, keptSorted = 0;
        // Example: [A, null, C, Z, B] with sorted_ 3 compacts to [A, C, Z, B] with sorted_ 2, and
        // sorting the tail and merging gives [A, B, C, Z].
        for (std::size_t i = 0; i < subkeys_.size(); ++i) {
            if (i == sorted_) keptSorted = kept;
            if (!subkeys_[i]) continue;
            if (kept != i) subkeys_[kept] = std::move(subkeys_[i]);
            ++kept;
        }
        // When sorted_ equals the old size, the loop never meets i == sorted_, so everything kept
        // counts as sorted.
        sorted_ = sorted_ == subkeys_.size() ? kept : keptSorted;
        subkeys_.resize(kept);
        holes_ = 0;
    }
    const auto middle = subkeys_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    std::sort(middle, subkeys_.end(), less);
    std::inplace_merge(subkeys_.begin(), middle, subkeys_.end(), less);
    sorted_ = subkeys_.size();
    // Positions have changed, so each slot_ is rewritten for RemoveSubkey.
    for (std::size_t i = 0; i < subkeys_.size(); ++i)
        subkeys_[i]->slot_ = i;
    return subkeys_;
}

const Key* Key::FindSubkey(std::u16string_view name) const
{
    // Upper-cases on the stack and hashes that form, matching the upper_ and hash_ each Key
    // stores.
    const UpperName upper(name);
    return LookUp(upper.View(), NameHash(upper.View()));
}

Key* Key::FindSubkey(std::u16string_view name)
{
    return const_cast<Key*>(static_cast<const Key*>(this)->FindSubkey(name));
}

// A case-insensitive match returns the existing key with its stored spelling. Otherwise a key
// named as given is added; the name is not checked here.
Key& Key::CreateSubkey(std::u16string_view name, bool* created)
{
    const UpperName upper(name);
    if (Key* existing = LookUp(upper.View(), NameHash(upper.View()))) {
        if (created) *created = false;
        return *existing;
    }
    auto key = std::make_unique<Key>(std::u16string(name), std::u16string(upper.View()));
    Key& result = *key;
    // slot_ records the key's position in subkeys_ so RemoveSubkey can reset it without a search.
    result.slot_ = subkeys_.size();
    subkeys_.push_back(std::move(key));
    try {
        Insert(&result);
    } catch (...) {
        subkeys_.pop_back();
        throw;
    }
    if (created) *created = true;
    return result;
}

bool Key::RemoveSubkey(std::u16string_view name)
{
    const UpperName upper(name);
    Key* key = LookUp(upper.View(), NameHash(upper.View()));
    if (!key) return false;
    // Erase runs before reset because it reads the key's hash_, and reset destroys the key with
    // its whole subtree. The entry stays as a null hole, so other keys' slot_ values stay right
    // until Ordered compacts.
    Erase(key);
    subkeys_[key->slot_].reset();
    ++holes_;
    return true;
}

// Destroys every key below this one.
void Key::ClearSubkeys()
{
    table_.clear();
    subkeyCount_ = 0;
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

const std::vector<Value>& Key::Values() const
{
    // Entries RemoveValue marked gone are dropped here, keeping the order of the rest, and the
    // index is rebuilt because positions shift.
    if (valueHoles_ == 0) return values_;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (valueGone_[i]) continue;
        if (kept != i) values_[kept] = std::move(values_[i]);
        ++kept;
    }
    values_.resize(kept);
    valueGone_.clear();
    valueHoles_ = 0;
    ReindexValues();
    return values_;
}

std::size_t Key::ValuePosition(std::u16string_view name) const
{
    // With no index the search is linear: the case for a small count, and also after an index
    // allocation failed. valueGone_ stays empty until the first removal.
    if (valueIndex_.empty()) {
        for (std::size_t i = 0; i < values_.size(); ++i)
            if ((valueGone_.empty() || !valueGone_[i]) && EqualNoCase16(values_[i].name, name)) return i;
        return kNoValue;
    }
    // The index holds only live values, since RemoveValue erases a name from it when it marks the
    // value gone.
    const auto it = valueIndex_.find(ToUpper16(name));
    return it == valueIndex_.end() ? kNoValue : it->second;
}

const Value* Key::FindValue(std::u16string_view name) const
{
    const std::size_t i = ValuePosition(name);
    return i == kNoValue ? nullptr : &values_[i];
}

void Key::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data)
{
    // An existing value, found case-insensitively, keeps its stored name and position; only its
    // type and data change.
    if (const std::size_t i = ValuePosition(name); i != kNoValue) {
        values_[i].type = type;
        values_[i].data = std::move(data);
        return;
    }
    // Reserving first means the push_back on valueGone_ below cannot throw after values_ has
    // grown, so both keep the same length.
    if (!valueGone_.empty()) valueGone_.reserve(values_.size() + 1);
    values_.push_back(Value{std::u16string(name), type, std::move(data)});
    if (!valueGone_.empty()) valueGone_.push_back(false);
    if (valueIndex_.empty()) {
        // The index is built only once ValueCount passes kIndexedValues.
        if (ValueCount() > kIndexedValues) ReindexValues();
        return;
    }
    try {
        valueIndex_.emplace(ToUpper16(name), values_.size() - 1);
    } catch (const std::bad_alloc&) {
        // Dropping the whole index sends ValuePosition to the linear scan, which still finds the
        // new value.
        valueIndex_.clear();
    }
}

bool Key::RemoveValue(std::u16string_view name)
{
    const std::size_t i = ValuePosition(name);
    if (i == kNoValue) return false;
    // valueGone_ is allocated at the first removal. The entry leaves values_ only at the next
    // Values call; until then only its data is freed.
    if (valueGone_.empty()) valueGone_.assign(values_.size(), false);
    if (!valueIndex_.empty()) valueIndex_.erase(ToUpper16(name));
    valueGone_[i] = true;
    ++valueHoles_;
    values_[i].data = {};
    return true;
}

void Key::ClearValues()
{
    values_.clear();
    valueGone_.clear();
    valueHoles_ = 0;
    valueIndex_.clear();
}

void Key::ReindexValues() const
{
    valueIndex_.clear();
    // Left empty at or below kIndexedValues, and after a failed allocation; both mean a linear
    // scan.
    if (ValueCount() <= kIndexedValues) return;
    try {
        for (std::size_t i = 0; i < values_.size(); ++i)
            if (valueGone_.empty() || !valueGone_[i]) valueIndex_.emplace(ToUpper16(values_[i].name), i);
    } catch (const std::bad_alloc&) {
        valueIndex_.clear();
    }
}

} // namespace tyx::registry
