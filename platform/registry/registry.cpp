// The Reg* calls over the store. An open key is a hive and a key path,
// resolved again on every call, so that it sees what other processes wrote.
#include "platform/registry/registry.h"

#include "platform/registry/store.h"
#include "platform/win/text.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>

using namespace tyx::registry;

namespace {

// Generic rights; MapAccess widens each into the KEY_ rights it grants.
constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericExecute = 0x20000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

// What a handle records: hive, path from the hive root, and granted rights. The path is looked up
// in the store on each call, so the handle holds no pointer into the tree.
struct OpenKey {
    Hive hive = Hive::CurrentUser;
    KeyPath path;
    REGSAM access = 0;
    bool deleted = false; // deleted through this process after it was opened
};

// g_handleMutex guards g_handles and g_handleCount, and each use of them below takes it.
std::mutex g_handleMutex;
std::unordered_map<ULONG_PTR, OpenKey> g_handles;
ULONG_PTR g_handleCount = 0;

// Handle values never come back after a close, and stay clear of the
// predefined keys' 0x8000000x.
ULONG_PTR HandleBase()
{
    // On 64-bit the base is 1 << 40, so the first handle is 0x10000000001; on 32-bit the first is
    // 0x1001.
    if constexpr (sizeof(ULONG_PTR) >= 8) {
        return static_cast<ULONG_PTR>(1) << (sizeof(ULONG_PTR) * 8 - 24);
    } else {
        return 0x1000;
    }
}

// Runs an operation and turns exceptions into codes, so no exception leaves a Reg* function:
// allocation failure gives ERROR_NOT_ENOUGH_MEMORY and anything else ERROR_GEN_FAILURE.
template <class F> LONG Guard(F&& body) noexcept
{
    try {
        return static_cast<LONG>(body());
    } catch (const std::bad_alloc&) {
        return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        return static_cast<LONG>(ERROR_GEN_FAILURE);
    }
}

// Only the four predefined roots map to a hive; any other value must come from NewHandle.
std::optional<Hive> PredefinedHive(HKEY key)
{
    if (key == HKEY_CLASSES_ROOT) return Hive::ClassesRoot;
    if (key == HKEY_CURRENT_USER) return Hive::CurrentUser;
    if (key == HKEY_LOCAL_MACHINE) return Hive::LocalMachine;
    if (key == HKEY_USERS) return Hive::Users;
    return std::nullopt;
}

// The WOW64 bits select a view, not a right, so they are removed. Generic bits stay and add their
// KEY_ set; GENERIC_READ, for instance, adds KEY_READ.
REGSAM MapAccess(REGSAM sam)
{
    REGSAM access = sam & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    if (access & kGenericRead) access |= KEY_READ;
    if (access & kGenericWrite) access |= KEY_WRITE;
    if (access & kGenericExecute) access |= KEY_EXECUTE;
    if (access & (kGenericAll | kMaximumAllowed)) access |= KEY_ALL_ACCESS;
    return access;
}

// Every bit of `needed` must have been granted: a handle opened with KEY_READ fails a
// KEY_SET_VALUE test.
bool Allows(const OpenKey& key, REGSAM needed)
{
    return (key.access & needed) == needed;
}

// Copies the record out under the lock, so the caller works on its own copy and the mutex is not
// held while the store is read or changed. A predefined root gets full access and an empty path.
DWORD LookUp(HKEY key, OpenKey& out)
{
    if (const auto hive = PredefinedHive(key)) {
        out = OpenKey{*hive, {}, KEY_ALL_ACCESS, false};
        return ERROR_SUCCESS;
    }
    std::lock_guard guard(g_handleMutex);
    const auto it = g_handles.find(reinterpret_cast<ULONG_PTR>(key));
    if (it == g_handles.end()) return ERROR_INVALID_HANDLE;
    // A handle whose key this process deleted stays in the map, so it answers differently from a
    // closed one.
    if (it->second.deleted) return ERROR_KEY_DELETED;
    out = it->second;
    return ERROR_SUCCESS;
}

HKEY NewHandle(OpenKey key)
{
    std::lock_guard guard(g_handleMutex);
    const ULONG_PTR value = HandleBase() + ++g_handleCount;
    g_handles.emplace(value, std::move(key));
    return reinterpret_cast<HKEY>(value);
}

// Compares component by component, ignoring case; an empty prefix matches every path.
bool StartsWithPath(const KeyPath& path, const KeyPath& prefix)
{
    if (path.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (!EqualNoCase16(path[i], prefix[i])) return false;
    }
    return true;
}

// Open handles of a deleted key and of the keys below it answer
// ERROR_KEY_DELETED from now on, even once a key of that name is made again.
void MarkDeleted(Hive hive, const KeyPath& path, bool includingKey)
{
    std::lock_guard guard(g_handleMutex);
    for (auto& [value, key] : g_handles) {
        // With includingKey false, as when RegDeleteTree clears a key's contents, only handles
        // strictly below `path` are marked, and handles on the emptied key keep working.
        if (key.hive == hive && StartsWithPath(key.path, path) && (includingKey || key.path.size() > path.size()))
            key.deleted = true;
    }
}

// The combined depth is tested even though each part passed alone. For a handle at A\\B and subKey
// "C\\D", full is A\\B\\C\\D.
DWORD SplitBelow(const OpenKey& key, std::u16string_view subKey, KeyPath& sub, KeyPath& full)
{
    if (const DWORD r = SplitKeyPath(subKey, sub)) return r;
    if (key.path.size() + sub.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    full = key.path;
    full.insert(full.end(), sub.begin(), sub.end());
    return ERROR_SUCCESS;
}

// The open key of a handle, and the path of `subKey` below it (`sub`) and
// from its hive's root (`full`).
DWORD LookUpBelow(HKEY handle, std::u16string_view subKey, OpenKey& key, KeyPath& sub, KeyPath& full)
{
    if (const DWORD r = LookUp(handle, key)) return r;
    return SplitBelow(key, subKey, sub, full);
}

// Runs `read` on the key at `sub` below an open key.
template <class F> DWORD ReadKey(const OpenKey& key, const KeyPath& sub, F&& read)
{
    // ERROR_KEY_DELETED means the handle's own key is no longer in the store, for example removed
    // by another process; ERROR_FILE_NOT_FOUND means only the part below it is missing.
    return ReadHive(key.hive, [&](const Key& root, const FILETIME& lastWrite) -> DWORD {
        const Key* base = root.Find(key.path);
        if (!base) return ERROR_KEY_DELETED;
        const Key* found = base->Find(sub);
        if (!found) return ERROR_FILE_NOT_FOUND;
        return read(*found, lastWrite);
    });
}

// Runs `change` on an open key's tree; it sets `changed` when it changed it.
template <class F> DWORD ChangeKey(const OpenKey& key, F&& change)
{
    // The change runs inside ChangeHives, and the hive is reported to the transaction only when
    // `change` set `changed`, so a call that alters nothing does not mark it.
    return ChangeHives([&](HiveTransaction& transaction) -> DWORD {
        Key* root = nullptr;
        if (const DWORD r = transaction.Root(key.hive, root)) return r;
        Key* base = root->Find(key.path);
        if (!base) return ERROR_KEY_DELETED;
        bool changed = false;
        const DWORD r = change(*base, changed);
        if (changed) transaction.Changed(key.hive);
        return r;
    });
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Little-endian, with no terminator added: "ab" gives 61 00 62 00.
std::vector<BYTE> Utf16Bytes(std::u16string_view text)
{
    std::vector<BYTE> bytes(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
    }
    return bytes;
}

// A trailing odd byte is dropped: 5 bytes give 2 units.
std::u16string BytesUtf16(const std::vector<BYTE>& bytes)
{
    std::u16string text(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return text;
}

// String data of the A forms is Windows-1252; everything else is bytes.
std::vector<BYTE> DataFromAnsi(DWORD type, const BYTE* data, DWORD size)
{
    // Non-string types are copied as they are, and null data gives an empty vector. String data
    // becomes UTF-16 bytes, so its size can change.
    if (!IsStringType(type) || !data) return std::vector<BYTE>(data, data + (data ? size : 0));
    return Utf16Bytes(AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
}

std::vector<BYTE> DataToAnsi(DWORD type, std::vector<BYTE> data)
{
    // The reverse for reads: string types come back as ANSI bytes, and other types unchanged.
    if (!IsStringType(type)) return data;
    const std::string text = Utf16ToAnsi(BytesUtf16(data));
    return std::vector<BYTE>(text.begin(), text.end());
}

// The sizing rules of RegQueryValueEx: no buffer -> the size only; a buffer
// too small -> ERROR_MORE_DATA with the size needed.
DWORD CopyData(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD size)
{
    // Example: 10 stored bytes with *size 8 give ERROR_MORE_DATA and *size 10. A null size pointer
    // returns success and writes nothing.
    const auto needed = static_cast<DWORD>(bytes.size());
    if (!size) return ERROR_SUCCESS;
    if (!data) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, bytes.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

// A name into a buffer of *length characters; on success *length is the
// name's length without the NUL, and when it does not fit, the buffer size
// it needs (with the NUL).
template <class Ch> DWORD CopyName(const std::basic_string<Ch>& name, Ch* buffer, LPDWORD length)
{
    // Example: "Run" with *length 3 needs 4, so it gives ERROR_MORE_DATA with *length 4; with
    // *length 4 the name is copied and *length becomes 3. `length` must not be null.
    if (*length <= name.size()) {
        *length = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.data(), name.size() * sizeof(Ch));
    buffer[name.size()] = Ch(0);
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// ---- the operations, on UTF-16 names ----

DWORD CreateKey(HKEY parent, std::u16string_view subKey, DWORD options, REGSAM sam, PHKEY result, LPDWORD disposition)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Any option bit other than REG_OPTION_VOLATILE is refused.
    if (options & ~REG_OPTION_VOLATILE) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    KeyPath sub, full;
    if (const DWORD r = LookUpBelow(parent, subKey, key, sub, full)) return r;

    bool created = false;
    // Probes first, so opening a key that already exists needs no KEY_CREATE_SUB_KEY and no write
    // transaction.
    DWORD r = ReadKey(key, sub, [](const Key&, const FILETIME&) { return ERROR_SUCCESS; });
    if (r == ERROR_FILE_NOT_FOUND) {
        if (!Allows(key, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        // Another writer may have made some parts between the probe and this change. CreateSubkey
        // then returns them, and `created` is true only if at least one part was new, which
        // decides the disposition.
        r = ChangeKey(key, [&](Key& base, bool& changed) {
            Key* at = &base;
            for (const auto& part : sub) {
                bool made = false;
                at = &at->CreateSubkey(part, &made);
                created = created || made;
            }
            changed = created;
            return ERROR_SUCCESS;
        });
    }
    if (r != ERROR_SUCCESS) return r;
    *result = NewHandle(OpenKey{key.hive, std::move(full), MapAccess(sam), false});
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

DWORD OpenKeyEx(HKEY parent, std::u16string_view subKey, REGSAM sam, PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey key;
    KeyPath sub, full;
    if (const DWORD r = LookUpBelow(parent, subKey, key, sub, full)) return r;
    // Opening needs no particular right on the parent; the key only has to exist.
    if (const DWORD r = ReadKey(key, sub, [](const Key&, const FILETIME&) { return ERROR_SUCCESS; })) return r;
    *result = NewHandle(OpenKey{key.hive, std::move(full), MapAccess(sam), false});
    return ERROR_SUCCESS;
}

// RegOpenKey and RegCreateKey give back the caller's own handle for an empty subkey.
DWORD SameHandle(HKEY key, PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    OpenKey open;
    if (const DWORD r = LookUp(key, open)) {
        *result = nullptr;
        return r;
    }
    *result = key;
    return ERROR_SUCCESS;
}

// RegCreateKey and RegOpenKey: full access, or the caller's own handle for an
// empty subkey.
DWORD CreateKeyPlain(HKEY key, std::u16string_view subKey, PHKEY result)
{
    if (subKey.empty()) return SameHandle(key, result);
    return CreateKey(key, subKey, 0, KEY_ALL_ACCESS, result, nullptr);
}
DWORD OpenKeyPlain(HKEY key, std::u16string_view subKey, PHKEY result)
{
    if (subKey.empty()) return SameHandle(key, result);
    return OpenKeyEx(key, subKey, KEY_ALL_ACCESS, result);
}

struct NewValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

// Sets the values in turn, in one change; all are checked first.
DWORD SetValues(HKEY handle, std::vector<NewValue>& values)
{
    OpenKey key;
    if (const DWORD r = LookUp(handle, key)) return r;
    if (!Allows(key, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    for (const NewValue& value : values) {
        if (const DWORD r = CheckValueName(value.name)) return r;
        if (value.data.size() > kMaxValueSize) return ERROR_INVALID_PARAMETER;
    }
    return ChangeKey(key, [&](Key& at, bool& changed) {
        for (NewValue& value : values) {
            const Value* old = at.FindValue(value.name);
            // An identical value is skipped, so writing the same data again leaves the hive
            // unmarked.
            if (old && old->type == value.type && old->data == value.data) continue;
            at.SetValue(value.name, value.type, std::move(value.data));
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

DWORD QueryValue(HKEY handle, std::u16string_view name, LPDWORD reserved, DWORD& type, std::vector<BYTE>& data)
{
    // `reserved` must be null. The data is copied out inside the read, so nothing refers into the
    // store afterwards.
    if (reserved) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (const DWORD r = LookUp(handle, key)) return r;
    if (!Allows(key, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (const DWORD r = CheckValueName(name)) return r;
    return ReadKey(key, {}, [&](const Key& at, const FILETIME&) {
        const Value* value = at.FindValue(name);
        if (!value) return ERROR_FILE_NOT_FOUND;
        type = value->type;
        data = value->data;
        return ERROR_SUCCESS;
    });
}

// The default value of a subkey, made when missing (RegSetValue).
DWORD SetDefault(HKEY handle, std::u16string_view subKey, DWORD type, std::u16string_view text)
{
    // Only REG_SZ is accepted. The text is stored with a two-byte UTF-16 NUL, so "abc" becomes 8
    // bytes.
    if (type != REG_SZ) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    KeyPath sub, full;
    if (const DWORD r = LookUpBelow(handle, subKey, key, sub, full)) return r;
    if (sub.empty() && !Allows(key, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::vector<BYTE> data = Utf16Bytes(text);
    data.push_back(0);
    data.push_back(0);
    if (data.size() > kMaxValueSize) return ERROR_INVALID_PARAMETER;
    // Missing keys along `sub` are made, which needs KEY_CREATE_SUB_KEY. The hive is marked
    // changed even when the value was already the same.
    return ChangeKey(key, [&](Key& base, bool& changed) {
        Key* at = base.Find(sub);
        if (!at) {
            if (!Allows(key, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
            at = &base;
            for (const auto& part : sub)
                at = &at->CreateSubkey(part);
        }
        at->SetValue(u"", REG_SZ, std::move(data));
        changed = true;
        return ERROR_SUCCESS;
    });
}

// The default value of a subkey (RegQueryValue); an unset one reads as "".
DWORD QueryDefault(HKEY handle, std::u16string_view subKey, std::vector<BYTE>& data)
{
    OpenKey key;
    KeyPath sub, full;
    if (const DWORD r = LookUpBelow(handle, subKey, key, sub, full)) return r;
    if (sub.empty() && !Allows(key, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return ReadKey(key, sub, [&](const Key& at, const FILETIME&) {
        const Value* value = at.FindValue(u"");
        if (!value) {
            // An unset default reads as an empty string: just its two-byte NUL.
            data = {0, 0};
            return ERROR_SUCCESS;
        }
        // A default whose type is neither REG_SZ nor REG_EXPAND_SZ gives ERROR_INVALID_DATA.
        if (value->type != REG_SZ && value->type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
        data = value->data;
        return ERROR_SUCCESS;
    });
}

DWORD QueryDefaultSized(const std::vector<BYTE>& bytes, void* data, LONG* size)
{
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    // RegQueryValue sizes are LONG, so a negative *size counts as 0. A null size is an error only
    // when a buffer was given.
    DWORD length = *size < 0 ? 0 : static_cast<DWORD>(*size);
    const DWORD r = CopyData(bytes, static_cast<LPBYTE>(data), &length);
    *size = static_cast<LONG>(length);
    return r;
}

DWORD DeleteValue(HKEY handle, std::u16string_view name)
{
    OpenKey key;
    if (const DWORD r = LookUp(handle, key)) return r;
    if (!Allows(key, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    if (const DWORD r = CheckValueName(name)) return r;
    return ChangeKey(key, [&](Key& at, bool& changed) {
        // A missing name gives ERROR_FILE_NOT_FOUND and leaves the hive unmarked.
        if (!at.RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

// RegDeleteKey: only a key without subkeys, as Windows; never a root.
DWORD DeleteKey(HKEY handle, LPCWSTR subKey16, std::u16string_view subKey)
{
    // A null subkey is refused. An empty one names the opened key itself, which is then deleted if
    // it has no subkeys.
    if (!subKey16) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    KeyPath sub, full;
    if (const DWORD r = LookUpBelow(handle, subKey, key, sub, full)) return r;
    // An empty full path is a hive root.
    if (full.empty()) return ERROR_ACCESS_DENIED;
    const DWORD r = ChangeHives([&](HiveTransaction& transaction) -> DWORD {
        Key* root = nullptr;
        if (const DWORD r = transaction.Root(key.hive, root)) return r;
        if (!root->Find(key.path)) return ERROR_KEY_DELETED;
        const Key* target = root->Find(full);
        if (!target) return ERROR_FILE_NOT_FOUND;
        // A key that has subkeys gives ERROR_ACCESS_DENIED, and nothing changes.
        if (target->SubkeyCount()) return ERROR_ACCESS_DENIED;
        // The parent exists, since `target` was found below it.
        root->Find(KeyPath(full.begin(), full.end() - 1))->RemoveSubkey(full.back());
        transaction.Changed(key.hive);
        return ERROR_SUCCESS;
    });
    // Handles are marked only after ChangeHives has returned success; MarkDeleted takes
    // g_handleMutex on its own.
    if (r == ERROR_SUCCESS) MarkDeleted(key.hive, full, true);
    return r;
}

// RegDeleteTree: a subkey with everything below it, or with no subkey the
// values and subkeys of the key itself.
DWORD DeleteTree(HKEY handle, std::u16string_view subKey, bool hasSubKey)
{
    OpenKey key;
    KeyPath sub, full;
    if (const DWORD r = LookUpBelow(handle, subKey, key, sub, full)) return r;
    // A null pointer and an empty subkey both clear the key's contents in place instead of
    // removing it.
    const bool contentsOnly = !hasSubKey || sub.empty();
    if (contentsOnly && !Allows(key, KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    const DWORD r = ChangeHives([&](HiveTransaction& transaction) -> DWORD {
        Key* root = nullptr;
        if (const DWORD r = transaction.Root(key.hive, root)) return r;
        if (!root->Find(key.path)) return ERROR_KEY_DELETED;
        Key* target = root->Find(full);
        if (!target) return ERROR_FILE_NOT_FOUND;
        if (contentsOnly) {
            // The hive is marked changed only if there was something to clear.
            if (target->SubkeyCount() || target->ValueCount()) transaction.Changed(key.hive);
            target->ClearSubkeys();
            target->ClearValues();
        } else {
            // Removing the subkey destroys it and everything below it in one step.
            root->Find(KeyPath(full.begin(), full.end() - 1))->RemoveSubkey(full.back());
            transaction.Changed(key.hive);
        }
        return ERROR_SUCCESS;
    });
    // After a clear, handles on the key itself stay valid and those below are marked; after a
    // removal, the removed key's own handles are marked too.
    if (r == ERROR_SUCCESS) MarkDeleted(key.hive, full, !contentsOnly);
    return r;
}

DWORD EnumKey(HKEY handle, DWORD index, std::u16string& name, FILETIME& lastWrite)
{
    OpenKey key;
    if (const DWORD r = LookUp(handle, key)) return r;
    if (!Allows(key, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    return ReadKey(key, {}, [&](const Key& at, const FILETIME& time) {
        // Indexes run from 0 to SubkeyCount() - 1; any index past that gives ERROR_NO_MORE_ITEMS.
        if (index >= at.SubkeyCount()) return ERROR_NO_MORE_ITEMS;
        name = at.SubkeyAt(index).Name();
        // The time is the one ReadHive passes; no time is kept per subkey.
        lastWrite = time;
        return ERROR_SUCCESS;
    });
}

DWORD EnumValue(HKEY handle, DWORD index, Value& value)
{
    OpenKey key;
    if (const DWORD r = LookUp(handle, key)) return r;
    if (!Allows(key, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    return ReadKey(key, {}, [&](const Key& at, const FILETIME&) {
        if (index >= at.ValueCount()) return ERROR_NO_MORE_ITEMS;
        // The whole value, data included, is copied out.
        value = at.ValueAt(index);
        return ERROR_SUCCESS;
    });
}

// The class of every key is empty.
DWORD CopyEmptyClass(auto* keyClass, LPDWORD classLength)
{
    // With no buffer only the length, 0, is reported. A buffer with room for the NUL gets an empty
    // string; *classLength 0 gives ERROR_MORE_DATA and 1.
    if (!keyClass) {
        if (classLength) *classLength = 0;
        return ERROR_SUCCESS;
    }
    if (*classLength < 1) {
        *classLength = 1;
        return ERROR_MORE_DATA;
    }
    keyClass[0] = 0;
    *classLength = 0;
    return ERROR_SUCCESS;
}

template <class Ch, class Convert>
DWORD EnumKeyAs(HKEY key, DWORD index, Ch* name, LPDWORD nameLength, LPDWORD reserved, Ch* keyClass,
                LPDWORD classLength, FILETIME* lastWrite, Convert convert)
{
    // A class buffer needs a length pointer.
    if (!name || !nameLength || reserved || (keyClass && !classLength)) return ERROR_INVALID_PARAMETER;
    std::u16string found;
    FILETIME time{};
    if (const DWORD r = EnumKey(key, index, found, time)) return r;
    // The name is converted before it is sized, so lengths are in the caller's character type. A
    // name that does not fit returns before the class and time are written.
    if (const DWORD r = CopyName(convert(found), name, nameLength)) return r;
    if (const DWORD r = CopyEmptyClass(keyClass, classLength)) return r;
    if (lastWrite) *lastWrite = time;
    return ERROR_SUCCESS;
}

template <class Ch, class Convert>
DWORD EnumValueAs(HKEY key, DWORD index, Ch* name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize, bool ansi, Convert convert)
{
    if (!name || !nameLength || reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
    Value value;
    if (const DWORD r = EnumValue(key, index, value)) return r;
    if (type) *type = value.type;
    if (ansi) value.data = DataToAnsi(value.type, std::move(value.data));
    // When the name does not fit, the data size is still reported, so the caller can size both
    // buffers for the retry. For the A form the data was converted first, so that size counts ANSI
    // bytes.
    if (const DWORD r = CopyName(convert(value.name), name, nameLength)) {
        if (dataSize) *dataSize = static_cast<DWORD>(value.data.size());
        return r;
    }
    return CopyData(value.data, data, dataSize);
}

// The W and A forms of RegSetValueEx, RegQueryValueEx, RegSetValue and
// RegQueryValue. Names from an A form are in the ANSI code page, and so is
// its string data.
std::u16string_view Wide(LPCWSTR text)
{
    // The W overload views the caller's text without copying; the A overload converts from the
    // ANSI code page into a new string.
    return View16(text);
}
std::u16string Wide(LPCSTR text)
{
    return AnsiToUtf16(ViewA(text));
}
template <class Ch> constexpr bool kAnsi = std::is_same_v<Ch, char>;

// A value of a Set call, as the store keeps it.
template <class Ch> DWORD ValueToSet(const Ch* valueName, DWORD type, const BYTE* data, DWORD size, NewValue& value)
{
    // A null data pointer with a nonzero size gives ERROR_NOACCESS. This tests the raw size; ANSI
    // string data can grow in conversion, and SetValues tests the converted size again.
    if (!data && size) return ERROR_NOACCESS;
    if (size > kMaxValueSize) return ERROR_INVALID_PARAMETER;
    value.name = Wide(valueName);
    value.type = type;
    value.data = kAnsi<Ch> ? DataFromAnsi(type, data, size) : std::vector<BYTE>(data, data + (data ? size : 0));
    return ERROR_SUCCESS;
}

template <class Ch> DWORD SetValueAs(HKEY key, const Ch* valueName, DWORD type, const BYTE* data, DWORD size)
{
    std::vector<NewValue> values(1);
    if (const DWORD r = ValueToSet(valueName, type, data, size, values[0])) return r;
    return SetValues(key, values);
}

DWORD SetValuesW(HKEY key, const REGVALUEW* entries, DWORD count)
{
    // Every entry is converted before any is set, so one bad entry leaves the key unchanged.
    if (!entries && count) return ERROR_NOACCESS;
    std::vector<NewValue> values(count);
    for (DWORD i = 0; i < count; ++i) {
        const REGVALUEW& entry = entries[i];
        if (const DWORD r = ValueToSet(entry.name, entry.type, entry.data, entry.size, values[i])) return r;
    }
    return SetValues(key, values);
}

template <class Ch>
DWORD QueryValueAs(HKEY key, const Ch* valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    // A buffer without a size pointer is refused.
    if (data && !size) return ERROR_INVALID_PARAMETER;
    DWORD found = 0;
    std::vector<BYTE> bytes;
    if (const DWORD r = QueryValue(key, Wide(valueName), reserved, found, bytes)) return r;
    // The type is written even when the data then does not fit.
    if (type) *type = found;
    // Converted before sizing, so an A call is told the size of the ANSI bytes.
    if constexpr (kAnsi<Ch>) bytes = DataToAnsi(found, std::move(bytes));
    return CopyData(bytes, data, size);
}

template <class Ch> DWORD SetDefaultAs(HKEY key, const Ch* subKey, DWORD type, const Ch* data)
{
    // Null data is refused before the handle is looked up.
    if (!data) return ERROR_INVALID_PARAMETER;
    return SetDefault(key, Wide(subKey), type, Wide(data));
}

template <class Ch> DWORD QueryDefaultAs(HKEY key, const Ch* subKey, Ch* data, LONG* size)
{
    if (data && !size) return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> bytes;
    if (const DWORD r = QueryDefault(key, Wide(subKey), bytes)) return r;
    if constexpr (kAnsi<Ch>) bytes = DataToAnsi(REG_SZ, std::move(bytes));
    return QueryDefaultSized(bytes, data, size);
}

// Converters for EnumKeyAs and EnumValueAs: Same keeps UTF-16 for the W forms, and ToAnsi gives
// ANSI text for the A forms.
std::u16string Same(const std::u16string& text)
{
    return text;
}
std::string ToAnsi(const std::u16string& text)
{
    return Utf16ToAnsi(text);
}

} // namespace

// ---- wide forms ----

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM sam, void*, PHKEY result,
                     LPDWORD disposition)
{
    // The reserved, class and security arguments are ignored.
    return Guard([&] { return CreateKey(key, View16(subKey), options, sam, result, disposition); });
}

LONG RegCreateKeyW(HKEY key, LPCWSTR subKey, PHKEY result)
{
    return Guard([&] { return CreateKeyPlain(key, View16(subKey), result); });
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM sam, PHKEY result)
{
    return Guard([&] { return OpenKeyEx(key, View16(subKey), sam, result); });
}

LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result)
{
    return Guard([&] { return OpenKeyPlain(key, View16(subKey), result); });
}

LONG RegCloseKey(HKEY key)
{
    // Closing a predefined root succeeds and changes nothing. Any other value is erased from the
    // map, so closing it a second time gives ERROR_INVALID_HANDLE.
    if (PredefinedHive(key)) return ERROR_SUCCESS;
    std::lock_guard guard(g_handleMutex);
    return g_handles.erase(reinterpret_cast<ULONG_PTR>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    return Guard([&] { return SetValueAs(key, valueName, type, data, size); });
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return Guard([&] { return QueryValueAs(key, valueName, reserved, type, data, size); });
}

LONG RegSetValueW(HKEY key, LPCWSTR subKey, DWORD type, LPCWSTR data, DWORD)
{
    return Guard([&] { return SetDefaultAs(key, subKey, type, data); });
}

LONG RegQueryValueW(HKEY key, LPCWSTR subKey, LPWSTR data, LONG* size)
{
    return Guard([&] { return QueryDefaultAs(key, subKey, data, size); });
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    return Guard([&] { return DeleteValue(key, View16(valueName)); });
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    return Guard([&] { return DeleteKey(key, subKey, View16(subKey)); });
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey)
{
    // Whether the pointer is null is passed on its own, since DeleteTree treats a null subkey as
    // the key's own contents.
    return Guard([&] { return DeleteTree(key, View16(subKey), subKey != nullptr); });
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD classLength, FILETIME* lastWrite)
{
    return Guard(
        [&] { return EnumKeyAs(key, index, name, nameLength, reserved, keyClass, classLength, lastWrite, Same); });
}

LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameLength)
{
    return Guard([&] {
        // nameLength is passed by value, so the size CopyName writes goes to this local and never
        // reaches the caller.
        DWORD length = nameLength;
        return EnumKeyAs(key, index, name, &length, nullptr, static_cast<LPWSTR>(nullptr), nullptr, nullptr, Same);
    });
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize)
{
    return Guard(
        [&] { return EnumValueAs(key, index, name, nameLength, reserved, type, data, dataSize, false, Same); });
}

LONG RegQueryInfoKeyW(HKEY handle, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptor, FILETIME* lastWrite)
{
    return Guard([&] {
        // Name lengths are in characters without the NUL, and data sizes are stored bytes, so
        // string data counts as UTF-16 bytes.
        if (reserved || (keyClass && !classLength)) return ERROR_INVALID_PARAMETER;
        OpenKey key;
        if (const DWORD r = LookUp(handle, key)) return r;
        if (!Allows(key, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        DWORD counts[5] = {}; // subkeys, longest subkey name, values, longest value name, largest data
        FILETIME time{};
        const DWORD r = ReadKey(key, {}, [&](const Key& at, const FILETIME& t) {
            counts[0] = static_cast<DWORD>(at.SubkeyCount());
            for (std::size_t i = 0; i < at.SubkeyCount(); ++i)
                counts[1] = std::max(counts[1], static_cast<DWORD>(at.SubkeyAt(i).Name().size()));
            counts[2] = static_cast<DWORD>(at.ValueCount());
            for (std::size_t i = 0; i < at.ValueCount(); ++i) {
                counts[3] = std::max(counts[3], static_cast<DWORD>(at.ValueAt(i).name.size()));
                counts[4] = std::max(counts[4], static_cast<DWORD>(at.ValueAt(i).data.size()));
            }
            time = t;
            return ERROR_SUCCESS;
        });
        if (r != ERROR_SUCCESS) return r;
        // Every class is empty, so both class lengths are zero, and no security descriptor size is
        // given.
        if (const DWORD c = CopyEmptyClass(keyClass, classLength)) return c;
        if (subKeys) *subKeys = counts[0];
        if (maxSubKeyLength) *maxSubKeyLength = counts[1];
        if (maxClassLength) *maxClassLength = 0;
        if (values) *values = counts[2];
        if (maxValueNameLength) *maxValueNameLength = counts[3];
        if (maxValueLength) *maxValueLength = counts[4];
        if (securityDescriptor) *securityDescriptor = 0;
        if (lastWrite) *lastWrite = time;
        return ERROR_SUCCESS;
    });
}

LONG RegSetValuesW(HKEY key, const REGVALUEW* values, DWORD count)
{
    return Guard([&] { return SetValuesW(key, values, count); });
}

LONG RegFlushKey(HKEY handle)
{
    // Every change is already on disk, synced, when its call returns.
    return Guard([&] {
        OpenKey key;
        return LookUp(handle, key);
    });
}

// ---- ANSI forms ----

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD options, REGSAM sam, void*, PHKEY result,
                     LPDWORD disposition)
{
    // Each A form converts its names to UTF-16 first and then runs the same operation as the W
    // form.
    return Guard([&] { return CreateKey(key, AnsiToUtf16(ViewA(subKey)), options, sam, result, disposition); });
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    return Guard([&] { return CreateKeyPlain(key, AnsiToUtf16(ViewA(subKey)), result); });
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM sam, PHKEY result)
{
    return Guard([&] { return OpenKeyEx(key, AnsiToUtf16(ViewA(subKey)), sam, result); });
}

LONG RegOpenKeyA(HKEY key, LPCSTR subKey, PHKEY result)
{
    return Guard([&] { return OpenKeyPlain(key, AnsiToUtf16(ViewA(subKey)), result); });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    return Guard([&] { return SetValueAs(key, valueName, type, data, size); });
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return Guard([&] { return QueryValueAs(key, valueName, reserved, type, data, size); });
}

LONG RegSetValueA(HKEY key, LPCSTR subKey, DWORD type, LPCSTR data, DWORD)
{
    return Guard([&] { return SetDefaultAs(key, subKey, type, data); });
}

LONG RegQueryValueA(HKEY key, LPCSTR subKey, LPSTR data, LONG* size)
{
    return Guard([&] { return QueryDefaultAs(key, subKey, data, size); });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName)
{
    return Guard([&] { return DeleteValue(key, AnsiToUtf16(ViewA(valueName))); });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey)
{
    return Guard([&] {
        const std::u16string name = AnsiToUtf16(ViewA(subKey));
        // DeleteKey only tests this pointer for null, so the converted text's c_str serves when
        // subKey is given.
        return DeleteKey(key, subKey ? name.c_str() : nullptr, name);
    });
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey)
{
    return Guard([&] { return DeleteTree(key, AnsiToUtf16(ViewA(subKey)), subKey != nullptr); });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR keyClass,
                   LPDWORD classLength, FILETIME* lastWrite)
{
    return Guard(
        [&] { return EnumKeyAs(key, index, name, nameLength, reserved, keyClass, classLength, lastWrite, ToAnsi); });
}

LONG RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD nameLength)
{
    return Guard([&] {
        // As in RegEnumKeyW, the needed size stays in this local.
        DWORD length = nameLength;
        return EnumKeyAs(key, index, name, &length, nullptr, static_cast<LPSTR>(nullptr), nullptr, nullptr, ToAnsi);
    });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD dataSize)
{
    // `ansi` true converts string data to ANSI before it is sized and copied.
    return Guard(
        [&] { return EnumValueAs(key, index, name, nameLength, reserved, type, data, dataSize, true, ToAnsi); });
}
