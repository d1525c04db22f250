// Values through the Reg* calls: types, the sizing rules of the queries,
// the ANSI forms, enumeration and key information.
#include "platform/registry/tests/temp_store.h"
#include "platform/win/text.h"

#include <cstring>

using namespace tyx::registry;

namespace {

// Each test gets HKCU\Software\Test opened with full access in the fresh store that TempStore sets
// up, so every value written here lands in the HKEY_CURRENT_USER hive file of that store.
class RegistryValues : public TempStore {
protected:
    void SetUp() override
    {
        TempStore::SetUp();
        // The store folder does not exist yet at this point, so this create also covers making the
        // store and its hive on first write.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                                  nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // The handle is closed before TempStore::TearDown removes the folder and unsets
        // TYX_REGISTRY_DIR.
        RegCloseKey(key_);
        TempStore::TearDown();
    }
    HKEY key_ = nullptr;
};

// One value to round-trip: the bytes in data are passed to RegSetValueExW unchanged and must come
// back byte for byte, whatever the type says they should hold.
struct TypeCase {
    const char* label;
    DWORD type;
    std::vector<BYTE> data;
};

std::vector<TypeCase> TypeCases()
{
    // 300 bytes, so the value is larger than any of the short cases.
    std::vector<BYTE> big(300);
    // Multiplying by 7 and truncating to a byte gives a varied pattern, e.g. index 40 gives 280,
    // stored as 24, so a shifted or dropped byte shows up.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i * 7);
    // The odd cases show that data is stored as given: no NUL is added to an sz, a three-byte
    // dword is kept at three bytes, and an unknown type number is kept as it is.
    return {
        {"sz", REG_SZ, Wide(std::u16string(u"Veltra TYXServerHelper Class\0", 29))},
        {"sz without its NUL", REG_SZ, Wide(u"abc")},
        {"sz with no bytes", REG_SZ, {}},
        {"sz holding a NUL", REG_SZ, Wide(std::u16string(u"a\0b\0", 4))},
        {"expand sz", REG_EXPAND_SZ, Wide(std::u16string(u"%TEMP%\\x\0", 9))},
        {"multi sz", REG_MULTI_SZ, Wide(std::u16string(u"one\0two\0\0", 9))},
        {"empty multi sz", REG_MULTI_SZ, Wide(std::u16string(u"\0", 1))},
        {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"dword of three bytes", REG_DWORD, {1, 2, 3}},
        {"dword big endian", REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}},
        {"binary", REG_BINARY, {0x00, 0x00, 0x01, 0x00}},
        {"empty binary", REG_BINARY, {}},
        {"long binary", REG_BINARY, big},
        {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"none", REG_NONE, {9, 8, 7}},
        {"unknown type", 0x12345, {0xFF}},
    };
}

TEST_F(RegistryValues, EveryTypeRoundTripsWithTheQuerySizingRules)
{
    // Each case gets its own value name, v0, v1 and so on, so all of them coexist in the key and
    // the hive check at the end can index them in order.
    const auto cases = TypeCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        const std::u16string name = u"v" + Utf8ToUtf16(std::to_string(i));
        ASSERT_EQ(RegSetValueExW(key_, name.c_str(), 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
        const auto size = static_cast<DWORD>(c.data.size());

        // Sentinels show that the size-only query really overwrites both out parameters.
        DWORD type = 0xDEAD, needed = 12345;
        EXPECT_EQ(RegQueryValueExW(key_, name.c_str(), nullptr, &type, nullptr, &needed), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(needed, size);

        // Eight spare bytes of 0xEE after the data reveal any write past the reported size.
        std::vector<BYTE> buffer(size + 8, 0xEE);
        DWORD length = size + 8;
        EXPECT_EQ(RegQueryValueExW(key_, name.c_str(), nullptr, &type, buffer.data(), &length), ERROR_SUCCESS);
        EXPECT_EQ(length, size);
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + size), c.data);
        EXPECT_EQ(buffer[size], 0xEE) << "nothing is written past the data";

        if (size > 0) {
            // One byte short must fail with ERROR_MORE_DATA and still report the full size, e.g. 3
            // for the three-byte dword.
            length = size - 1;
            EXPECT_EQ(RegQueryValueExW(key_, name.c_str(), nullptr, nullptr, buffer.data(), &length), ERROR_MORE_DATA);
            EXPECT_EQ(length, size);
        }
        // Existence only: neither data nor size.
        EXPECT_EQ(RegQueryValueExW(key_, name.c_str(), nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    }

    // What a fresh process reads from the file is the same, byte for byte.
    const auto root = LoadHiveFile(HivePath("HKEY_CURRENT_USER"), Hive::CurrentUser);
    ASSERT_TRUE(root);
    const Key* test = root->Find({u"Software", u"Test"});
    ASSERT_TRUE(test);
    // Case names are all distinct, so the file must hold exactly one value per case, in the order
    // they were set.
    ASSERT_EQ(test->ValueCount(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(test->ValueAt(i).type, cases[i].type);
        EXPECT_EQ(test->ValueAt(i).data, cases[i].data);
    }
}

TEST_F(RegistryValues, BadQueryArgumentsAndMissingValues)
{
    const DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(key_, u"d", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4), ERROR_SUCCESS);
    BYTE buffer[8];
    DWORD reserved = 0, size = 8;
    // A data buffer without a size pointer is refused; the reserved pointer must be null.
    EXPECT_EQ(RegQueryValueExW(key_, u"d", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key_, u"d", &reserved, nullptr, buffer, &size), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key_, u"missing", nullptr, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
    // Null data with a non-zero size is an access fault, but null data of size 0 is an empty
    // value.
    EXPECT_EQ(RegSetValueExW(key_, u"x", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
    EXPECT_EQ(RegSetValueExW(key_, u"empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key_, u"missing"), ERROR_FILE_NOT_FOUND);
    // Names match without regard to case, so "D" deletes the value set as "d".
    EXPECT_EQ(RegDeleteValueW(key_, u"D"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key_, u"d", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // A value over the size limit is refused before anything is written.
    std::vector<BYTE> huge(kMaxValueSize + 1);
    // One byte over kMaxValueSize is refused; exactly kMaxValueSize is accepted and written to the
    // file whole.
    EXPECT_EQ(RegSetValueExW(key_, u"huge", 0, REG_BINARY, huge.data(), static_cast<DWORD>(huge.size())),
              ERROR_INVALID_PARAMETER);
    std::vector<BYTE> largest(kMaxValueSize, 0xAB);
    EXPECT_EQ(RegSetValueExW(key_, u"largest", 0, REG_BINARY, largest.data(), static_cast<DWORD>(largest.size())),
              ERROR_SUCCESS);
    const auto root = LoadHiveFile(HivePath("HKEY_CURRENT_USER"), Hive::CurrentUser);
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->Find({u"Software", u"Test"})->FindValue(u"largest"));
    EXPECT_EQ(root->Find({u"Software", u"Test"})->FindValue(u"largest")->data, largest);
}

// Values set together: as if set one call each, in turn, but written once,
// and a refused one sets none of them.
TEST_F(RegistryValues, ValuesSetTogether)
{
    const DWORD one = 1, two = 2;
    const std::vector<BYTE> text = Wide(std::u16string(u"def\0", 4));
    const auto* d1 = reinterpret_cast<const BYTE*>(&one);
    const auto* d2 = reinterpret_cast<const BYTE*>(&two);
    const REGVALUEW values[] = {
        {nullptr, REG_SZ, text.data(), static_cast<DWORD>(text.size())},
        {u"n", REG_DWORD, d1, 4},
        {u"N", REG_DWORD, d2, 4}, // a later value of the name wins; the name keeps its first case
        {u"empty", REG_BINARY, nullptr, 0},
    };
    // HiveWork counts hive file writes; the snapshot lets the test check that the whole batch
    // costs one write.
    const HiveFileWork before = HiveWork();
    ASSERT_EQ(RegSetValuesW(key_, values, 4), ERROR_SUCCESS);
    EXPECT_EQ(HiveWork().writes, before.writes + 1);
    const auto root = LoadHiveFile(HivePath("HKEY_CURRENT_USER"), Hive::CurrentUser);
    ASSERT_TRUE(root);
    const Key* test = root->Find({u"Software", u"Test"});
    ASSERT_TRUE(test);
    // Four entries give three values: "n" and "N" are one name, the later data winning under the
    // first spelling.
    ASSERT_EQ(test->ValueCount(), 3u);
    EXPECT_EQ(test->ValueAt(0).name, u"");
    EXPECT_EQ(test->ValueAt(0).data, text);
    EXPECT_EQ(test->ValueAt(1).name, u"n");
    EXPECT_EQ(test->ValueAt(1).data, std::vector<BYTE>(d2, d2 + 4));
    EXPECT_EQ(test->ValueAt(2).name, u"empty");
    EXPECT_TRUE(test->ValueAt(2).data.empty());

    // Values it holds already: nothing to write.
    ASSERT_EQ(RegSetValuesW(key_, values + 2, 2), ERROR_SUCCESS);
    EXPECT_EQ(HiveWork().writes, before.writes + 1);

    std::vector<BYTE> huge(kMaxValueSize + 1);
    const std::u16string longName(kMaxNameLength + 1, u'n');
    struct Case {
        const char* label;
        REGVALUEW refused;
        LONG expected;
    };
    const Case cases[] = {
        {"a line end in the name", {u"a\nb", REG_DWORD, d1, 4}, ERROR_INVALID_PARAMETER},
        {"a name too long", {longName.c_str(), REG_DWORD, d1, 4}, ERROR_INVALID_PARAMETER},
        {"data too large",
         {u"huge", REG_BINARY, huge.data(), static_cast<DWORD>(huge.size())},
         ERROR_INVALID_PARAMETER},
        {"no data for a size", {u"none", REG_BINARY, nullptr, 4}, ERROR_NOACCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A valid "fresh" entry comes first; the refused second one must keep it from being set
        // too.
        const REGVALUEW batch[] = {{u"fresh", REG_DWORD, d1, 4}, c.refused};
        EXPECT_EQ(RegSetValuesW(key_, batch, 2), c.expected);
        EXPECT_EQ(RegQueryValueExW(key_, u"fresh", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    }
    // A null array is a fault only when the count asks for entries; a count of 0 succeeds.
    EXPECT_EQ(RegSetValuesW(key_, nullptr, 1), ERROR_NOACCESS);
    EXPECT_EQ(RegSetValuesW(key_, nullptr, 0), ERROR_SUCCESS);
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Test", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    // A key opened with KEY_READ cannot be written, and once closed its handle is invalid.
    EXPECT_EQ(RegSetValuesW(readOnly, values, 1), ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);
    EXPECT_EQ(RegSetValuesW(readOnly, values, 1), ERROR_INVALID_HANDLE);
    // None of the refused or empty calls above wrote the hive file.
    EXPECT_EQ(HiveWork().writes, before.writes + 1);
}

TEST_F(RegistryValues, DefaultValueAndCaseOfNames)
{
    const std::vector<BYTE> data = Wide(std::u16string(u"def\0", 4));
    // A null name sets the default value, which an empty name reads back: 8 bytes, four UTF-16
    // units including the NUL.
    ASSERT_EQ(RegSetValueExW(key_, nullptr, 0, REG_SZ, data.data(), 8), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key_, u"", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);

    // The case first written stays; a write under another case replaces the data in place.
    ASSERT_EQ(RegSetValueExW(key_, u"EditFlags", 0, REG_BINARY, data.data(), 2), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key_, u"EDITFLAGS", 0, REG_DWORD, data.data(), 4), ERROR_SUCCESS);
    char16_t name[32];
    DWORD nameLength = 32, type = 0;
    // Index 0 is the default value, so the renamed value is at index 1.
    ASSERT_EQ(RegEnumValueW(key_, 1, name, &nameLength, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"EditFlags");
    EXPECT_EQ(type, REG_DWORD);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // The second write replaced the first rather than adding a value: the default plus EditFlags.
    EXPECT_EQ(values, 2u);
}

TEST_F(RegistryValues, AnsiFormsConvertNamesAndStringDataToWindows1252)
{
    // "Grüße €" and the key "Müller" in Windows-1252.
    const char text[] = "Gr\xFC\xDF"
                        "e \x80";
    HKEY sub = nullptr;
    // The ANSI forms take names and data as Windows-1252 and store them as UTF-16.
    ASSERT_EQ(RegCreateKeyExA(key_, "M\xFCller", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(sub, "N\xE4me", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    // sizeof multi is 5: the four bytes written plus the literal's terminating NUL.
    const char multi[] = "a\0\xE9\0"; // plus the literal's own NUL: "a", "é", end
    ASSERT_EQ(RegSetValueExA(sub, "multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
              ERROR_SUCCESS);
    const BYTE raw[] = {0xFC, 0x00, 0x80};
    ASSERT_EQ(RegSetValueExA(sub, "raw", 0, REG_BINARY, raw, 3), ERROR_SUCCESS);

    // The wide side sees UTF-16.
    DWORD type = 0, size = 0;
    BYTE buffer[64];
    size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(sub, u"Näme", nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The 8 ANSI bytes become 16 bytes, one UTF-16 unit per 1252 byte, the euro sign included.
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), Wide(std::u16string(u"Grüße €\0", 8)));
    size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(sub, u"multi", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), Wide(std::u16string(u"a\0é\0\0", 5)));
    size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(sub, u"raw", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), std::vector<BYTE>(raw, raw + 3)) << "binary is not converted";
    char16_t wideName[16];
    DWORD wideLength = 16;
    ASSERT_EQ(RegEnumKeyExW(key_, 0, wideName, &wideLength, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(wideName), u"Müller");
    // The hive file stores the key name as UTF-8, so the one 1252 byte becomes two bytes.
    EXPECT_NE(ReadFile(HivePath("HKEY_CURRENT_USER")).find("[HKEY_CURRENT_USER\\Software\\Test\\M\xC3\xBCller]"),
              std::string::npos)
        << "the hive file is UTF-8";

    // The ANSI side reads it back, with ANSI sizes.
    size = 0;
    ASSERT_EQ(RegQueryValueExA(sub, "N\xE4me", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // The ANSI size is the 1252 byte count, 8, not the 16 bytes stored in UTF-16.
    EXPECT_EQ(size, sizeof text);
    DWORD small = 3;
    // Three bytes is too small; the full ANSI size comes back with ERROR_MORE_DATA.
    EXPECT_EQ(RegQueryValueExA(sub, "N\xE4me", nullptr, nullptr, buffer, &small), ERROR_MORE_DATA);
    EXPECT_EQ(small, sizeof text);
    size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExA(sub, "N\xE4me", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), std::string(text, sizeof text));
    size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExA(sub, "multi", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), std::string(multi, sizeof multi));

    // A character without a 1252 byte reads as '?'.
    const std::vector<BYTE> omega = Wide(std::u16string(u"Ω\0", 2));
    ASSERT_EQ(RegSetValueExW(sub, u"Ωmega", 0, REG_SZ, omega.data(), 4), ERROR_SUCCESS);
    char nameA[16];
    DWORD nameLength = sizeof nameA;
    size = sizeof buffer;
    // Index 3 is the fourth value of sub, after the three set through the ANSI calls.
    ASSERT_EQ(RegEnumValueA(sub, 3, nameA, &nameLength, nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(nameA, nameLength), "?mega");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), std::string("?\0", 2));
    char keyA[16];
    // RegEnumKeyA converts the subkey name back to its single 1252 byte.
    ASSERT_EQ(RegEnumKeyA(key_, 0, keyA, sizeof keyA), ERROR_SUCCESS);
    EXPECT_EQ(std::string(keyA), "M\xFCller");
    RegCloseKey(sub);
}

TEST_F(RegistryValues, RegSetValueAndRegQueryValueUseTheDefaultValueOfASubkey)
{
    // The last argument is 0, yet the value is stored as the whole string with its NUL.
    ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, u"CLSID\\{A672EAE0-5C10-428D-B179-3CEC78E5FCAF}\\ProgID", REG_SZ,
                           u"Veltra.TYXServerHelper.1", 0),
              ERROR_SUCCESS);
    char16_t buffer[64];
    LONG size = sizeof buffer;
    ASSERT_EQ(
        RegQueryValueW(HKEY_CLASSES_ROOT, u"CLSID\\{A672EAE0-5C10-428D-B179-3CEC78E5FCAF}\\ProgID", buffer, &size),
        ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), u"Veltra.TYXServerHelper.1");
    // 24 characters plus the NUL, two bytes each, give 50.
    EXPECT_EQ(size, 50);
    // Ten bytes is too small; the call fails and reports the 50 needed.
    LONG tooSmall = 10;
    EXPECT_EQ(
        RegQueryValueW(HKEY_CLASSES_ROOT, u"CLSID\\{A672EAE0-5C10-428D-B179-3CEC78E5FCAF}\\ProgID", buffer, &tooSmall),
        ERROR_MORE_DATA);
    EXPECT_EQ(tooSmall, 50);

    // A key without a default value reads as an empty string; a missing key fails.
    char text[16] = "x";
    LONG sizeA = sizeof text;
    ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "CLSID", text, &sizeA), ERROR_SUCCESS);
    // A key with no default value reads as one byte, just the NUL.
    EXPECT_EQ(sizeA, 1);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "NoSuchKey", text, &sizeA), ERROR_FILE_NOT_FOUND);
    // Only REG_SZ is accepted by RegSetValueA; REG_DWORD is refused.
    EXPECT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "X", REG_DWORD, "1", 0), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Prog\xE9", REG_SZ, "caf\xE9", 0), ERROR_SUCCESS);
    sizeA = sizeof text;
    ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Prog\xE9", text, &sizeA), ERROR_SUCCESS);
    EXPECT_EQ(std::string(text), "caf\xE9");
    // Four 1252 bytes and the NUL give an ANSI size of 5.
    EXPECT_EQ(sizeA, 5);
}

TEST_F(RegistryValues, EnumerationOrderAndMoreData)
{
    // Subkeys come sorted by their upper-cased names; values in the order first written.
    for (const char16_t* name : {u"b", u"_x", u"A", u"c", u"B2"}) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyW(key_, name, &sub), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    const BYTE data[] = {1, 2, 3, 4, 5, 6};
    for (const char16_t* name : {u"zeta", u"alpha", u"mu"})
        ASSERT_EQ(RegSetValueExW(key_, name, 0, REG_BINARY, data, 2), ERROR_SUCCESS);
    // Writing ALPHA only replaces the data of alpha, growing it to 6 bytes without moving it.
    ASSERT_EQ(RegSetValueExW(key_, u"ALPHA", 0, REG_BINARY, data, 6), ERROR_SUCCESS); // stays in place
    ASSERT_EQ(RegDeleteValueW(key_, u"zeta"), ERROR_SUCCESS);
    // Deleting zeta and setting it again puts it after mu, so the order follows the latest
    // first-write.
    ASSERT_EQ(RegSetValueExW(key_, u"zeta", 0, REG_BINARY, data, 1), ERROR_SUCCESS); // comes back last

    std::vector<std::u16string> keys;
    char16_t name[8];
    DWORD length = 8;
    FILETIME written{};
    // length is reset to the buffer size before each call, since each call replaces it with the
    // name length.
    for (DWORD i = 0; RegEnumKeyExW(key_, i, name, &length, nullptr, nullptr, nullptr, &written) == ERROR_SUCCESS;
         ++i, length = 8)
        keys.emplace_back(name, length);
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"A", u"b", u"B2", u"c", u"_x"}));
    // written holds the last subkey's time, which is the hive file's time and so not zero.
    EXPECT_NE(FileTimeToTicks(written), 0u) << "the time of the hive file";
    EXPECT_EQ(RegEnumKeyExW(key_, 5, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    std::vector<std::u16string> values;
    std::vector<DWORD> sizes;
    BYTE buffer[8];
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = 8, size = sizeof buffer, type = 0;
        // The loop stops at ERROR_NO_MORE_ITEMS; any other failure ends the test.
        const LONG r = RegEnumValueW(key_, i, name, &nameLength, nullptr, &type, buffer, &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        values.emplace_back(name, nameLength);
        sizes.push_back(size);
    }
    EXPECT_EQ(values, (std::vector<std::u16string>{u"alpha", u"mu", u"zeta"}));
    EXPECT_EQ(sizes, (std::vector<DWORD>{6, 2, 1}));

    // A name buffer without room for the NUL, then a data buffer too small: the sizes needed come back.
    DWORD nameLength = 5, size = sizeof buffer;
    // alpha needs 6 units with its NUL; with room for 5 the call reports the name length, 6, and
    // the data size, 6.
    EXPECT_EQ(RegEnumValueW(key_, 0, name, &nameLength, nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(nameLength, 6u);
    EXPECT_EQ(size, 6u);
    nameLength = 6;
    // The name now fits but 2 data bytes do not hold 6, so the data size comes back again.
    size = 2;
    EXPECT_EQ(RegEnumValueW(key_, 0, name, &nameLength, nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    nameLength = 8;
    size = 0;
    // A null data pointer with a size pointer asks for the size only.
    EXPECT_EQ(RegEnumValueW(key_, 0, name, &nameLength, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    length = 2;
    // Index 2 is B2: two characters need 3 units with the NUL, and 3 comes back.
    EXPECT_EQ(RegEnumKeyExW(key_, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(RegEnumKeyW(key_, 2, name, 2), ERROR_MORE_DATA);
    // RegEnumKeyW with no name buffer is a bad parameter, not a size query.
    EXPECT_EQ(RegEnumKeyW(key_, 2, nullptr, 8), ERROR_INVALID_PARAMETER);
    char nameA[2];
    DWORD lengthA = 2;
    // The ANSI form reports the same 6 for alpha.
    EXPECT_EQ(RegEnumValueA(key_, 0, nameA, &lengthA, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(lengthA, 6u);

    DWORD subKeys = 0, maxSub = 0, count = 0, maxName = 0, maxData = 0, classLength = 5;
    // The key has no class, so the class comes back empty with a length of 0.
    char16_t keyClass[5] = u"xxxx";
    ASSERT_EQ(RegQueryInfoKeyW(key_, keyClass, &classLength, nullptr, &subKeys, &maxSub, nullptr, &count, &maxName,
                               &maxData, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 5u);
    // maxSub and maxName count characters without the NUL: 2 for B2, 5 for alpha.
    EXPECT_EQ(maxSub, 2u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(maxName, 5u);
    EXPECT_EQ(maxData, 6u);
    EXPECT_EQ(classLength, 0u);
    EXPECT_EQ(keyClass[0], u'\0');
}

} // namespace
