// The private-profile readers on any file: the input is the .ini file. It is
// parsed as bytes (ParseProfile), where no name, key or value may hold a line
// end or the blanks around it, and then read through the Windows calls,
// which must give what the parse found. Every call runs with buffers of
// exactly the size it is given, so that a write past the end is a sanitizer
// report, and must keep the buffer contract: a cut value or list is the
// front of the whole one, ends in its NULs and returns size - 1 or size - 2.
#include "platform/testing/fuzz.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/errors.h"
#include "platform/win/path.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"

namespace {

// A folder of our own for the one file, removed at exit.
class TempFile {
public:
    TempFile()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz_profile.XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        dir_ = pattern;
        path_ = dir_ + "/fuzz.ini";
        wide_ = WidePathFromPosix(path_);
    }
    ~TempFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void Write(const std::uint8_t* data, std::size_t size) const
    {
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        TYX_FUZZ_CHECK(fd >= 0);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd, data + done, size - done);
            TYX_FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    LPCWSTR Wide() const { return wide_.c_str(); }
    const char* Ansi() const { return path_.c_str(); }

private:
    std::string dir_, path_;
    std::u16string wide_;
};

// ---- the parse ----

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Trimmed, and on one line.
bool IsClean(std::u16string_view s)
{
    if (s.find_first_of(std::u16string_view(u"\r\n\0", 3)) != s.npos) return false;
    return s.empty() || (!IsBlank(s.front()) && !IsBlank(s.back()));
}

void CheckParse(const std::vector<ProfileSection>& profile)
{
    for (std::size_t s = 0; s < profile.size(); ++s) {
        const ProfileSection& section = profile[s];
        TYX_FUZZ_CHECK(IsClean(section.name) && section.name.find(u']') == std::u16string::npos);
        for (std::size_t t = 0; t < s; ++t) TYX_FUZZ_CHECK(!EqualNoCase16(profile[t].name, section.name));
        for (const ProfileEntry& e : section.entries) {
            TYX_FUZZ_CHECK(IsClean(e.key) && IsClean(e.value));
            TYX_FUZZ_CHECK(e.key.find(u'=') == std::u16string::npos);
            TYX_FUZZ_CHECK(e.hasValue || (!e.key.empty() && e.value.empty()));
            // A comment or a section line never becomes a key.
            if (!e.key.empty()) TYX_FUZZ_CHECK(e.key.front() != u';' && e.key.front() != u'[');
        }
    }
}

// ---- what the calls must give for it ----

std::u16string Flat(const std::vector<std::u16string>& items)
{
    std::u16string flat;
    for (const auto& item : items) flat += item + u'\0';
    return flat;
}

std::u16string Unquote(std::u16string_view v)
{
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::u16string(v);
}

const ProfileEntry* FindValue(const ProfileSection& section, std::u16string_view key)
{
    for (const auto& e : section.entries)
        if (e.hasValue && EqualNoCase16(e.key, key)) return &e;
    return nullptr;
}

std::vector<std::u16string> KeyNames(const ProfileSection& section)
{
    std::vector<std::u16string> keys;
    for (const auto& e : section.entries) {
        const bool seen = std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return EqualNoCase16(k, e.key); });
        if (!seen) keys.push_back(e.key);
    }
    return keys;
}

// ---- the buffer contract ----

// A buffer that no result for a file of this size can fill: no result holds
// more characters than the file has bytes, with a NUL after each.
DWORD gBig = 0;
unsigned gTurn = 0;

// Runs `query` with a buffer of the whole size, the sizes around the whole
// result and a small one; returns the whole result (for a list: the items
// with their NULs, not the final one).
template <class Ch, class Query>
std::basic_string<Ch> CheckQuery(bool isList, Query&& query)
{
    std::vector<Ch> big(gBig);
    const DWORD whole = query(big.data(), gBig);
    TYX_FUZZ_CHECK(whole + 2 < gBig);
    TYX_FUZZ_CHECK(big[whole] == Ch(0));
    const std::basic_string<Ch> full(big.data(), whole);
    if (isList) {
        // Each item ends in a NUL, the list in one more.
        TYX_FUZZ_CHECK(whole == 0 ? big[1] == Ch(0) : full.back() == Ch(0));
    } else {
        TYX_FUZZ_CHECK(full.find(Ch(0)) == std::basic_string<Ch>::npos);
    }

    const DWORD small = 1 + gTurn++ % 3;
    for (DWORD size : {small, whole, whole + 1}) {
        if (size == 0 || (size <= 3 && size != small)) continue;
        std::vector<Ch> buf(size, Ch('#'));
        const DWORD got = query(buf.data(), size);
        if (!isList) {
            TYX_FUZZ_CHECK(got == std::min<DWORD>(whole, size - 1));
            TYX_FUZZ_CHECK(buf[got] == Ch(0));
        } else if (size == 1) {
            TYX_FUZZ_CHECK(got == 0 && buf[0] == Ch(0));
        } else if (whole + 1 <= size) {
            TYX_FUZZ_CHECK(got == whole && buf[whole] == Ch(0));
            TYX_FUZZ_CHECK(whole == 0 ? buf[1] == Ch(0) : buf[whole - 1] == Ch(0));
        } else {
            // Cut, the last item included, and still ended by two NULs.
            TYX_FUZZ_CHECK(got == size - 2 && buf[size - 2] == Ch(0) && buf[size - 1] == Ch(0));
        }
        TYX_FUZZ_CHECK(full.compare(0, got, buf.data(), got) == 0);
    }
    return full;
}

std::string Ansi(std::u16string_view s, bool& lossy) { return Utf16ToAnsi(s, &lossy); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto profile = ParseProfile(std::string_view(reinterpret_cast<const char*>(data), size));
    CheckParse(profile);

    static const TempFile file;
    file.Write(data, size);
    gBig = static_cast<DWORD>(2 * size + 64);
    const LPCWSTR path = file.Wide();

    std::vector<std::u16string> names;
    for (const auto& s : profile) names.push_back(s.name);
    const std::u16string flatNames = CheckQuery<char16_t>(true, [&](char16_t* buf, DWORD n) {
        return GetPrivateProfileSectionNamesW(buf, n, path);
    });
    TYX_FUZZ_CHECK(flatNames == Flat(names));
    // No buffer: nothing is written, nothing is returned.
    TYX_FUZZ_CHECK(GetPrivateProfileSectionNamesW(nullptr, 0, path) == 0);
    // The null-section form of GetPrivateProfileString gives the same list.
    TYX_FUZZ_CHECK(flatNames == CheckQuery<char16_t>(true, [&](char16_t* buf, DWORD n) {
                       return GetPrivateProfileStringW(nullptr, nullptr, u"x", buf, n, path);
                   }));
    const std::string flatAnsi = CheckQuery<char>(true, [&](char* buf, DWORD n) {
        return GetPrivateProfileSectionNamesA(buf, n, file.Ansi());
    });
    TYX_FUZZ_CHECK(flatAnsi == Utf16ToAnsi(flatNames));

    for (std::size_t s = 0; s < profile.size() && s < 2; ++s) {
        const ProfileSection& section = profile[s];
        const LPCWSTR name = section.name.c_str();
        std::vector<std::u16string> lines;
        for (const auto& e : section.entries) lines.push_back(e.hasValue ? e.key + u'=' + e.value : e.key);
        TYX_FUZZ_CHECK(Flat(lines) == CheckQuery<char16_t>(true, [&](char16_t* buf, DWORD n) {
                           return GetPrivateProfileSectionW(name, buf, n, path);
                       }));
        TYX_FUZZ_CHECK(GetLastError() == ERROR_SUCCESS);
        const auto keys = KeyNames(section);
        TYX_FUZZ_CHECK(Flat(keys) == CheckQuery<char16_t>(true, [&](char16_t* buf, DWORD n) {
                           return GetPrivateProfileStringW(name, nullptr, u"", buf, n, path);
                       }));
        for (std::size_t k = 0; k < keys.size() && k < 3; ++k) {
            const LPCWSTR key = keys[k].c_str();
            const ProfileEntry* entry = FindValue(section, keys[k]);
            const std::u16string want = entry ? Unquote(entry->value) : u"default";
            TYX_FUZZ_CHECK(want == CheckQuery<char16_t>(false, [&](char16_t* buf, DWORD n) {
                               return GetPrivateProfileStringW(name, key, u"default \t", buf, n, path);
                           }));
            TYX_FUZZ_CHECK(GetLastError() == (entry ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND));
            const UINT number = GetPrivateProfileIntW(name, key, -7, path);
            if (!entry) TYX_FUZZ_CHECK(number == static_cast<UINT>(-7));
            // The ANSI form, where the names survive Windows-1252.
            bool lossyName = false, lossyKey = false;
            const std::string ansiName = Ansi(section.name, lossyName), ansiKey = Ansi(keys[k], lossyKey);
            if (k == 0 && !lossyName && !lossyKey) {
                TYX_FUZZ_CHECK(Utf16ToAnsi(want) == CheckQuery<char>(false, [&](char* buf, DWORD n) {
                                   return GetPrivateProfileStringA(ansiName.c_str(), ansiKey.c_str(), "default", buf,
                                                                   n, file.Ansi());
                               }));
                TYX_FUZZ_CHECK(GetPrivateProfileIntA(ansiName.c_str(), ansiKey.c_str(), -7, file.Ansi()) == number);
            }
        }
    }
    // A section that the file does not have gives the default.
    const std::u16string_view absent = u"no such section \x1F";
    if (std::any_of(names.begin(), names.end(), [&](const auto& n) { return EqualNoCase16(n, absent); })) return 0;
    const std::u16string missing = CheckQuery<char16_t>(false, [&](char16_t* buf, DWORD n) {
        return GetPrivateProfileStringW(absent.data(), u"key", u"fallback", buf, n, path);
    });
    TYX_FUZZ_CHECK(missing == u"fallback");
    return 0;
}
