// Helpers of the compound-file tests: storages on memory lock bytes, byte
// patterns, a temporary folder, and reading an image's raw structures.
#pragma once

#include "platform/com/taskmem.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/stg/stg.h"
#include "platform/win/text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace stgtest {

// kWrite is kCreate without STGM_CREATE, which is why a root created with kCreate reports kWrite
// from Stat.
constexpr DWORD kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE; // 0x1012
constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;                 // 0x12
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;                       // 0x10
constexpr DWORD kReadDenyWrite = STGM_READ | STGM_SHARE_DENY_WRITE;             // 0x20

// Bytes that differ by position and seed, so that misplaced sectors show.
inline std::vector<std::uint8_t> Pattern(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> v(n);
    // The seed is spread by one multiply first, so nearby seeds start far apart. Each byte then
    // takes bits 16 to 23 of the next step of x = x * a + c, leaving out the low bits, which
    // repeat quickly in such a step.
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v[i] = static_cast<std::uint8_t>(x >> 16);
    }
    return v;
}

// The memory is freed when the lock bytes are released (TRUE). Given bytes are written at offset
// 0, so a saved image can be reopened as a separate copy. Failures are only recorded by EXPECT,
// and the pointer is still returned.
inline ComPtr<ILockBytes> MemoryLockBytes(const std::vector<std::uint8_t>& bytes = {})
{
    ComPtr<ILockBytes> lb;
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &lb), S_OK);
    if (!bytes.empty()) {
        ULONG put = 0;
        EXPECT_EQ(lb->WriteAt(ToULargeInteger(0), bytes.data(), static_cast<ULONG>(bytes.size()), &put), S_OK);
    }
    return lb;
}

// Copies the whole current content, sized by Stat. A zero size skips ReadAt and yields an empty
// vector.
inline std::vector<std::uint8_t> Bytes(ILockBytes* lb)
{
    STATSTG st{};
    EXPECT_EQ(lb->Stat(&st, STATFLAG_NONAME), S_OK);
    std::vector<std::uint8_t> v(static_cast<std::size_t>(st.cbSize.QuadPart));
    ULONG got = 0;
    if (!v.empty()) {
        EXPECT_EQ(lb->ReadAt(ToULargeInteger(0), v.data(), static_cast<ULONG>(v.size()), &got), S_OK);
    }
    return v;
}

// kCreate replaces a stream of the same name. put starts at 0, so the final check also holds for
// empty data, where Write is skipped. An ASSERT here ends only this helper, so callers that must
// stop wrap it in ASSERT_NO_FATAL_FAILURE.
inline void WriteStream(IStorage* parent, const char16_t* name, const std::vector<std::uint8_t>& data)
{
    ComPtr<IStream> s;
    ASSERT_EQ(parent->CreateStream(name, kCreate, 0, 0, &s), S_OK);
    ULONG put = 0;
    if (!data.empty()) {
        ASSERT_EQ(s->Write(data.data(), static_cast<ULONG>(data.size()), &put), S_OK);
    }
    ASSERT_EQ(put, data.size());
}

// Opens exclusive read-only, so it fails while another object holds the stream. On failure it
// returns an empty vector and stores the HRESULT if asked, which separates a missing stream from
// an empty one.
inline std::vector<std::uint8_t> ReadStream(IStorage* parent, const char16_t* name, HRESULT* result = nullptr)
{
    ComPtr<IStream> s;
    const HRESULT hr = parent->OpenStream(name, nullptr, kRead, 0, &s);
    if (result) *result = hr;
    if (FAILED(hr)) return {};
    STATSTG st{};
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    std::vector<std::uint8_t> v(static_cast<std::size_t>(st.cbSize.QuadPart));
    ULONG got = 0;
    if (!v.empty()) {
        EXPECT_EQ(s->Read(v.data(), static_cast<ULONG>(v.size()), &got), S_OK);
    }
    EXPECT_EQ(got, v.size());
    return v;
}

// Names of a storage's elements in enumeration order.
inline std::vector<std::u16string> List(IStorage* storage)
{
    std::vector<std::u16string> names;
    ComPtr<IEnumSTATSTG> e;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, &e), S_OK);
    if (!e) return names;
    STATSTG st{};
    ULONG n = 0;
    // One element is fetched at a time, and the loop ends on S_FALSE or any error. Each name is
    // allocated by the enumerator and freed after it is copied.
    while (e->Next(1, &st, &n) == S_OK && n == 1) {
        names.emplace_back(st.pwcsName);
        CoTaskMemFree(st.pwcsName);
    }
    return names;
}

class TempDir {
public:
    TempDir()
    {
        // Uses TMPDIR, or /tmp when TMPDIR is unset or empty. mkdtemp fills in the XXXXXX, and a
        // failure aborts because no test could go on.
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/stg-test-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        dir_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::u16string Wide(const std::string& name) const { return Utf8ToUtf16(Path(name)); }
    const std::filesystem::path& Dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

// Little-endian fields of a raw image.
inline std::uint32_t Get32(const std::vector<std::uint8_t>& v, std::size_t at)
{
    return static_cast<std::uint32_t>(v[at]) | (static_cast<std::uint32_t>(v[at + 1]) << 8) |
           (static_cast<std::uint32_t>(v[at + 2]) << 16) | (static_cast<std::uint32_t>(v[at + 3]) << 24);
}
inline void Put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

// The structures of a version-3 image, as a reader finds them.
struct RawImage {
    explicit RawImage(std::vector<std::uint8_t> b) : bytes(std::move(b))
    {
        // The count at byte 44 says how many FAT sector numbers to take from the table at byte 76,
        // capped at the 109 header slots. The directory chain starts at the sector given at byte
        // 48 and follows the FAT until a value of 0xFFFFFFFA or above. The cap of 100000 stops a
        // looping chain.
        for (std::uint32_t i = 0; i < Get32(bytes, 44) && i < 109; ++i) fatSectors.push_back(Get32(bytes, 76 + 4 * i));
        for (std::uint32_t s = Get32(bytes, 48); s < 0xFFFFFFFAu && dirSectors.size() < 100000; s = Fat(s))
            dirSectors.push_back(s);
    }
    // The 512-byte header takes the first slot, so sector 0 starts at byte 512 and sector 3 at
    // byte 2048.
    static std::size_t Offset(std::uint32_t sector) { return (static_cast<std::size_t>(sector) + 1) * 512; }
    // Each FAT sector holds 128 four-byte entries, so entry 300 is slot 44 of the third listed FAT
    // sector. FatAt gives the same place as a byte offset for Put32.
    std::uint32_t Fat(std::uint32_t s) const { return Get32(bytes, Offset(fatSectors[s / 128]) + 4 * (s % 128)); }
    std::size_t FatAt(std::uint32_t s) const { return Offset(fatSectors[s / 128]) + 4 * (s % 128); }
    // Entries are 128 bytes, four per sector, so entry 9 is the second entry of the third
    // directory sector.
    std::size_t EntryAt(std::uint32_t id) const { return Offset(dirSectors[id / 4]) + 128 * (id % 4); }
    std::u16string Name(std::uint32_t id) const
    {
        std::u16string n;
        const std::size_t at = EntryAt(id);
        // The name is at most 32 little-endian UTF-16 units and stops at the first zero unit.
        for (std::size_t i = 0; i < 32; ++i) {
            const char16_t c = static_cast<char16_t>(bytes[at + 2 * i] | (bytes[at + 2 * i + 1] << 8));
            if (!c) break;
            n.push_back(c);
        }
        return n;
    }
    std::uint32_t Find(const std::u16string& name) const
    {
        for (std::uint32_t id = 0; id < dirSectors.size() * 4; ++id)
            if (bytes[EntryAt(id) + 66] != 0 && Name(id) == name) return id;
        return 0xFFFFFFFFu;
    }

    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> fatSectors;
    std::vector<std::uint32_t> dirSectors;
};

} // namespace stgtest
