// Keys through the Reg* calls: creation, opening, deletion, handles, access
// rights and the names the store refuses.
#include "platform/registry/tests/temp_store.h"

using namespace tyx::registry;

namespace {

using RegistryKeys = TempStore;

// Creates or opens with no class, no options and no security attributes; `sam` defaults to
// KEY_ALL_ACCESS, so a test passes a narrower right only when the rights are what it checks.
LONG Create(HKEY parent, const char16_t* path, HKEY* key, DWORD* disposition = nullptr, REGSAM sam = KEY_ALL_ACCESS)
{
    return RegCreateKeyExW(parent, path, 0, nullptr, 0, sam, nullptr, key, disposition);
}

// Writes the four bytes of `value` as REG_DWORD, in the host's byte order.
LONG SetDword(HKEY key, const char16_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

TEST_F(RegistryKeys, CreateMakesEveryMissingPartAndReportsTheDisposition)
{
    // The store folder is made only by the first change, so a test whose checks fail before
    // writing leaves no folder behind.
    EXPECT_FALSE(Exists(Folder())) << "nothing is created before the first write";
    HKEY key = nullptr, again = nullptr, opened = nullptr;
    DWORD disposition = 0;
    // Four missing levels are made in one call, and the disposition reports REG_CREATED_NEW_KEY
    // because the last part did not exist.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Kest GmbH\\Veltra 2.0\\Global", &key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_TRUE(Exists(HivePath("HKEY_CURRENT_USER")));
    // The same path in other cases and with one trailing backslash matches case-insensitively, and
    // the trailing backslash is ignored, so the key is opened and not made again.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"SOFTWARE\\kest gmbh\\veltra 2.0\\GLOBAL\\", &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"software\\KEST GMBH", 0, KEY_READ, &opened), ERROR_SUCCESS);

    // Both handles name the same key; names keep the case first written.
    ASSERT_EQ(SetDword(key, u"UILanguage", 1031), ERROR_SUCCESS);
    DWORD value = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(again, u"uilanguage", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1031u);
    char16_t name[32];
    DWORD length = 32;
    // The first subkey under the opened key is enumerated with the case it was created with, not
    // the upper case used to open its parent.
    ASSERT_EQ(RegEnumKeyExW(opened, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"Veltra 2.0");

    // An empty subkey opens the key itself: a new handle with the Ex forms, the same one without.
    HKEY self = nullptr;
    // The Ex form with an empty subkey gives a fresh handle that must be closed. RegOpenKeyW with
    // null and RegCreateKeyW with an empty subkey hand back the caller's own handle, which must
    // not be closed twice.
    ASSERT_EQ(RegOpenKeyExW(key, u"", 0, KEY_READ, &self), ERROR_SUCCESS);
    EXPECT_NE(self, key);
    RegCloseKey(self);
    ASSERT_EQ(RegOpenKeyW(key, nullptr, &self), ERROR_SUCCESS);
    EXPECT_EQ(self, key);
    ASSERT_EQ(RegCreateKeyW(key, u"", &self), ERROR_SUCCESS);
    EXPECT_EQ(self, key);

    // A nonzero value in the out parameter shows that a failed open writes null to it.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nope", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);
    // HKEY_USERS has no keys yet, so an open fails with ERROR_FILE_NOT_FOUND and makes nothing.
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u".Default\\Software", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    for (HKEY h : {key, again, opened})
        EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
}

// RegDeleteKeyW refuses a key that still has subkeys (ERROR_ACCESS_DENIED), a missing key, a null
// subkey, and an empty subkey, because an empty subkey names the root. Matching is
// case-insensitive here too.
TEST_F(RegistryKeys, DeleteKeyOnlyWithoutSubkeysAndDeleteTreeWithThem)
{
    HKEY key = nullptr;
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\InprocServer32", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\Programmable", &key), ERROR_SUCCESS);
    RegCloseKey(key);

    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{1}"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID\\{2}"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u""), ERROR_ACCESS_DENIED) << "a root is never deleted";
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"clsid\\{1}\\programmable"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\Programmable", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

    // The tree call removes every level below `{1}`, values included. A second call finds nothing,
    // and the parent CLSID stays.
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"CLSID\\{1}\\A\\B\\C", &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"v", 1), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{1}"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{1}", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{1}"), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_READ, &key), ERROR_SUCCESS) << "the parent stays";
    RegCloseKey(key);

    // Without a subkey the tree call empties the key and keeps it.
    ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u"P\\Q", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"P", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"v", 1), ERROR_SUCCESS);
    // With a null subkey the tree call empties the key it is given. The counts are preset to 9, so
    // that they show the zero the query writes.
    ASSERT_EQ(RegDeleteTreeW(key, nullptr), ERROR_SUCCESS);
    DWORD subKeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(key);
}

TEST_F(RegistryKeys, HandlesOfDeletedKeysAndBadHandles)
{
    HKEY parent = nullptr, child = nullptr, grandChild = nullptr, other = nullptr;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\P", &parent), ERROR_SUCCESS);
    ASSERT_EQ(Create(parent, u"C", &child), ERROR_SUCCESS);
    ASSERT_EQ(Create(child, u"G", &grandChild), ERROR_SUCCESS);
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Other", &other), ERROR_SUCCESS);
    // Deleting C by its lower-case name also takes its child G. Handles to either key now answer
    // ERROR_KEY_DELETED for reads, writes and creation.
    ASSERT_EQ(RegDeleteTreeW(parent, u"c"), ERROR_SUCCESS);

    DWORD size = 0;
    for (HKEY gone : {child, grandChild}) {
        EXPECT_EQ(SetDword(gone, u"v", 1), ERROR_KEY_DELETED);
        EXPECT_EQ(RegQueryValueExW(gone, u"v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
        HKEY sub = nullptr;
        EXPECT_EQ(Create(gone, u"X", &sub), ERROR_KEY_DELETED);
    }
    // A key made again under the same name is a new key: old handles stay deleted.
    HKEY remade = nullptr;
    // C made again is a new key. The handle from before the deletion stays deleted, while `remade`
    // and keys in other branches work.
    ASSERT_EQ(Create(parent, u"C", &remade), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(remade, u"v", 1), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(child, u"v", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(SetDword(other, u"v", 1), ERROR_SUCCESS) << "other keys are not affected";
    EXPECT_EQ(RegFlushKey(other), ERROR_SUCCESS);
    EXPECT_EQ(RegFlushKey(child), ERROR_KEY_DELETED);

    for (HKEY h : {parent, child, grandChild, other, remade})
        EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
    // A closed handle stays invalid. A null handle and values that no call gave out are refused
    // with ERROR_INVALID_HANDLE; closing a predefined root succeeds.
    EXPECT_EQ(RegCloseKey(parent), ERROR_INVALID_HANDLE) << "a closed handle is never valid again";
    EXPECT_EQ(SetDword(parent, u"v", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(nullptr, u"v", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000005u)), u"v", 1), ERROR_INVALID_HANDLE);
    HKEY out = nullptr;
    EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234)), u"x", 0, KEY_READ, &out),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS) << "closing a root is allowed";
}

// A handle opened with KEY_READ refuses writes, value deletion, tree deletion and the creation of
// a new subkey.
TEST_F(RegistryKeys, AccessRightsOfTheHandleAreEnforced)
{
    HKEY key = nullptr, readOnly = nullptr, sub = nullptr;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\R\\Existing", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\R", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(readOnly, u"v", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueW(readOnly, u"v"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Create(readOnly, u"New", &sub), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeW(readOnly, nullptr), ERROR_ACCESS_DENIED);
    DWORD disposition = 0;
    // Create through the read-only parent succeeds because the subkey already exists and is only
    // opened. The new handle carries the asked-for KEY_WRITE, so the set succeeds.
    ASSERT_EQ(Create(readOnly, u"Existing", &sub, &disposition, KEY_READ | KEY_WRITE), ERROR_SUCCESS)
        << "opening an existing key needs no right to create";
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(SetDword(sub, u"v", 1), ERROR_SUCCESS);
    RegCloseKey(sub);

    HKEY writeOnly = nullptr;
    // A write-only handle refuses both the query of a value and the enumeration of subkeys.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\R", 0, KEY_WRITE, &writeOnly), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(writeOnly, u"v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    char16_t name[16];
    DWORD length = 16;
    EXPECT_EQ(RegEnumKeyExW(writeOnly, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(writeOnly);
    RegCloseKey(readOnly);
}

TEST_F(RegistryKeys, RefusedNamesChangeNothing)
{
    // 256 units is one over kMaxNameLength; 255 is exactly at the limit.
    const std::u16string longName(256, u'k');
    const std::u16string longestName(255, u'k');
    struct Case {
        const char* label;
        std::u16string path;
    };
    // Each path is refused by the splitting or the name check. Only one trailing backslash is
    // ignored, so a second one leaves an empty part, and a leading backslash leaves an empty first
    // part.
    const Case paths[] = {
        {"an empty part", u"A\\\\B"},
        {"a leading backslash", u"\\A"},
        {"two trailing backslashes", u"A\\\\"},
        {"only a backslash", u"\\"},
        {"a part over 255 characters", u"A\\" + longName},
        {"a line end", u"A\\B\nC"},
        {"a control character", u"A\x01"},
        {"an unpaired surrogate", std::u16string(u"A") + char16_t(0xD800)},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(c.label);
        // A nonzero out value shows that the refusal writes null. Open and tree deletion refuse
        // the same paths before looking anything up.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(Create(HKEY_CURRENT_USER, c.path.c_str(), &key), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, c.path.c_str(), 0, KEY_READ, &key), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, c.path.c_str()), ERROR_INVALID_PARAMETER);
    }
    // Value names with CR or a tab (control characters), or 256 units long, are refused by the set
    // and also by the query, which fails before any buffer is looked at.
    for (const auto& name : {longName, std::u16string(u"a\rb"), std::u16string(u"tab\t")}) {
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, name.c_str(), 1), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, name.c_str(), nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_PARAMETER);
    }
    EXPECT_FALSE(Exists(Folder())) << "nothing was written";

    // At the limits: 255 characters, one trailing backslash, 512 levels.
    HKEY key = nullptr;
    // At the limits a 255-unit key name with one trailing backslash and a 255-unit value name are
    // accepted.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, (u"A\\" + longestName + u"\\").c_str(), &key), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, longestName.c_str(), 1), ERROR_SUCCESS);
    RegCloseKey(key);
    std::u16string deep;
    // The path is "d\" repeated 512 times. Its trailing backslash is ignored, so it has exactly
    // kMaxKeyDepth parts, and one more level through the deep handle is refused.
    for (std::size_t i = 0; i < kMaxKeyDepth; ++i)
        deep += u"d\\";
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, deep.c_str(), &key), ERROR_SUCCESS);
    HKEY deeper = nullptr;
    EXPECT_EQ(Create(key, u"one more", &deeper), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    // The hive is read back from its file, and the first subkey is followed at each level to count
    // how deep the written tree goes.
    const auto root = LoadHiveFile(HivePath("HKEY_LOCAL_MACHINE"), Hive::LocalMachine);
    ASSERT_TRUE(root);
    const Key* at = root.get();
    std::size_t depth = 0;
    while (at->SubkeyCount())
        at = &at->SubkeyAt(0), ++depth;
    EXPECT_EQ(depth, kMaxKeyDepth);
}

} // namespace
