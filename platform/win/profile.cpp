/*
 * Serves the GetPrivateProfile reads of INI files. A file is read up to a size limit, decoded by a
 * UTF-8 or UTF-16 byte order mark or else as ANSI, and parsed into sections with two sorted
 * indexes that FindSection and FindEntry search with one case-blind comparison. Parsed files sit
 * in a small cache guarded by one mutex and are reused while their stamp is unchanged and settled.
 * Each exported call builds a Result, a single string or a list, and Produce copies it into the
 * caller's buffer by the rules of CopyString and CopyList; the ANSI forms convert their arguments
 * through Wide first.
 */
#include "platform/win/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/errors.h"
#include "platform/win/file_stamp.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

namespace {

using Entry = ProfileEntry;
using Section = ProfileSection;

// A parsed file with the indexes its lookups go through.
struct Profile {
    std::vector<Section> sections;  // in file order
    // Indices of `sections`, ordered by name without case.
    std::vector<std::uint32_t> byName;
    // (section, entry) of every entry with a value, ordered by section, then
    // key without case, then file order, so that the first of equal keys wins.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byKey;
};

// Only space and tab count as blanks for trimming.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trim(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::u16string_view TrimEnd(std::u16string_view s)
{
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Closes the descriptor on every return path of ReadBoundedFile; copying is deleted so it is
// closed once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads at most kMaxProfileFileSize bytes of a regular file; `st` describes
// the file that was opened.
DWORD ReadBoundedFile(const std::string& path, std::string& bytes, struct stat& st)
{
    DWORD error = ERROR_SUCCESS;
    FileDescriptor fd(OpenRegularFile(path, O_RDONLY, &error));
    // A negative descriptor returns the error that OpenRegularFile stored in error.
    if (fd.get() < 0) return error;
    if (fstat(fd.get(), &st) != 0) return Win32ErrorFromErrno(errno);
    // The size is checked before the buffer is sized from it, so an oversized file allocates
    // nothing.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxProfileFileSize) return ERROR_FILE_TOO_LARGE;
    // One byte beyond the size tells an unchanged file from a grown one: with st_size 10 the reads
    // take 10 bytes, the next returns 0 with room left and the loop ends; a full buffer means the
    // file grew.
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // The file grew after fstat; read on only up to the limit.
            if (bytes.size() > kMaxProfileFileSize) return ERROR_FILE_TOO_LARGE;
            // Doubling stops at one byte over the limit, so a file past the limit fills that
            // buffer and fails on the next round.
            bytes.resize(std::min(bytes.size() * 2, kMaxProfileFileSize + 1));
        }
        const ssize_t n = read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            return Win32ErrorFromErrno(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return ERROR_SUCCESS;
}

std::u16string DecodeText(std::string_view bytes)
{
    // A UTF-8 byte order mark is dropped and the rest read as UTF-8.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return Utf8ToUtf16(bytes.substr(3));
    const bool little = bytes.substr(0, 2) == "\xFF\xFE", big = bytes.substr(0, 2) == "\xFE\xFF";
    if (little || big) {
        // An odd last byte is dropped by the division; the units are copied as they are, in either
        // byte order.
        std::u16string text((bytes.size() - 2) / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto first = static_cast<unsigned char>(bytes[2 + 2 * i]);
            const auto second = static_cast<unsigned char>(bytes[3 + 2 * i]);
            text[i] = static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second);
        }
        return text;
    }
    // Without a mark the bytes are taken as ANSI.
    return AnsiToUtf16(bytes);
}

// One comparison serves sorting and lookup, so both agree on which names are equal.
int CompareNames(std::u16string_view a, std::u16string_view b) { return CompareNoCase16(a, b); }

// Orders section indices by their names, and finds a name among them.
struct ByName {
    using is_transparent = void;
    // Points at the vector, not its elements, so sections added while parsing leave the set's
    // indices valid.
    const std::vector<Section>* sections;
    std::u16string_view Name(std::uint32_t i) const { return (*sections)[i].name; }
    bool operator()(std::uint32_t a, std::uint32_t b) const { return CompareNames(Name(a), Name(b)) < 0; }
    // The mixed overloads, with is_transparent, let set::find and lower_bound search by a name
    // that has no index.
    bool operator()(std::uint32_t a, std::u16string_view b) const { return CompareNames(Name(a), b) < 0; }
    bool operator()(std::u16string_view a, std::uint32_t b) const { return CompareNames(a, Name(b)) < 0; }
};

class Parser {
public:
    explicit Parser(Profile& profile) : profile_(profile), known_(ByName{&profile.sections}) {}

    void Line(std::u16string_view line)
    {
        line = Trim(line);
        // Lines starting with ';' are comments; blank lines are skipped.
        if (line.empty() || line.front() == u';') return;
        auto& sections = profile_.sections;
        if (line.front() == u'[') {
            line.remove_prefix(1);
            // The name runs to the first ']', or to the end of the line when there is none, and is
            // trimmed: "[ A ]x" names "A".
            const std::size_t close = line.find(u']');
            const std::u16string_view name = Trim(line.substr(0, close));
            // A section that appears twice is one section; its first keys come first.
            const auto it = known_.find(name);
            if (it != known_.end()) {
                current_ = *it;
                return;
            }
            // A new section goes at the end, so sections stays in file order, and its index joins
            // the set.
            current_ = sections.size();
            sections.push_back(Section{std::u16string(name), {}});
            known_.insert(static_cast<std::uint32_t>(current_));
            return;
        }
        if (current_ == kNone) return;  // lines before the first section belong to none
        Entry e;
        const std::size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos) {
            // A line without '=' is kept whole as a key with no value: SectionLines and KeyNames
            // list it, but FindEntry never finds it.
            e.key = line;
        } else {
            // Blanks around key and value go: "k = v" gives key "k" and value "v", and "=v" gives
            // an empty key.
            e.key = Trim(line.substr(0, eq));
            e.value = Trim(line.substr(eq + 1));
            e.hasValue = true;
        }
        sections[current_].entries.push_back(std::move(e));
    }

    void Finish()
    {
        // The set iterates in name order, which is the order byName needs.
        profile_.byName.assign(known_.begin(), known_.end());
        known_.clear();
        const auto& sections = profile_.sections;
        auto& byKey = profile_.byKey;
        for (std::uint32_t s = 0; s < sections.size(); ++s) {
            for (std::uint32_t e = 0; e < sections[s].entries.size(); ++e)
                if (sections[s].entries[e].hasValue) byKey.emplace_back(s, e);
        }
        // Equal keys fall back to entry index, so lower_bound in FindEntry lands on the earliest
        // in the file.
        std::sort(byKey.begin(), byKey.end(), [&](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            const int c = CompareNames(sections[a.first].entries[a.second].key, sections[b.first].entries[b.second].key);
            return c != 0 ? c < 0 : a.second < b.second;
        });
    }

private:
    static constexpr std::size_t kNone = SIZE_MAX;
    Profile& profile_;
    std::set<std::uint32_t, ByName> known_;  // the sections so far, by name
    std::size_t current_ = kNone;            // the section the lines belong to
};

// NUL counts as a line end too, so that no name or value can hold one.
Profile Parse(std::u16string_view text)
{
    Profile profile;
    Parser parser(profile);
    std::size_t start = 0;
    // Running to text.size() inclusive passes on the last line even without a line end.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u'\r' && text[i] != u'\n' && text[i] != u'\0') continue;
        parser.Line(text.substr(start, i - start));
        // CR LF counts as one line end; a lone CR, LF or NUL ends a line by itself.
        if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    parser.Finish();
    return profile;
}

const Section* FindSection(const Profile& profile, std::u16string_view name)
{
    const ByName order{&profile.sections};
    const auto it = std::lower_bound(profile.byName.begin(), profile.byName.end(), name, order);
    // lower_bound finds the first index not below the name; it is a hit only when the names
    // compare equal.
    if (it == profile.byName.end() || CompareNames(order.Name(*it), name) != 0) return nullptr;
    return &profile.sections[*it];
}

const Entry* FindEntry(const Profile& profile, const Section& section, std::u16string_view key)
{
    // section must be an element of profile.sections, since its index comes from the pointer
    // difference.
    const auto s = static_cast<std::uint32_t>(&section - profile.sections.data());
    const auto keyOf = [&](const std::pair<std::uint32_t, std::uint32_t>& at) -> std::u16string_view {
        return profile.sections[at.first].entries[at.second].key;
    };
    const auto it = std::lower_bound(profile.byKey.begin(), profile.byKey.end(), key, [&](const auto& at, auto k) {
        // byKey is ordered by section first, so the search compares the section index before the
        // key.
        return at.first != s ? at.first < s : CompareNames(keyOf(at), k) < 0;
    });
    // Fails unless the pair found lies in this section and has an equal key.
    if (it == profile.byKey.end() || it->first != s || CompareNames(keyOf(*it), key) != 0) return nullptr;
    return &section.entries[it->second];
}

// The names of a section's keys, each once (the first spelling), in file order.
std::vector<std::u16string> KeyNames(const Section& section)
{
    const auto& entries = section.entries;
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting indices by key, then by index, puts each key's first spelling at the head of its
    // group.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = CompareNames(entries[a].key, entries[b].key);
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<bool> first(entries.size(), false);
    for (std::size_t i = 0; i < order.size(); ++i)
        first[order[i]] = i == 0 || CompareNames(entries[order[i - 1]].key, entries[order[i]].key) != 0;
    std::vector<std::u16string> names;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (first[i]) names.push_back(entries[i].key);
    return names;
}

// ---- The parsed files kept between calls

struct CachedFile {
    std::string path;
    // The stamp from the stat of the opened file, compared with later stats to skip rereading.
    FileStamp stamp;
    // Shared, so a caller keeps its parse after the entry is evicted or replaced.
    std::shared_ptr<const Profile> profile;
    // Until the file has settled, the bytes it was parsed from, to compare
    // with what the next call reads.
    bool settled = false;
    std::string bytes;
};

constexpr std::size_t kCachedFiles = 4;
constexpr std::size_t kCachedBytes = 2 * kMaxProfileFileSize;  // of the files' sizes together

// Guards g_cache and g_parseCount; LoadCached holds it through the read and the parse.
std::mutex g_cacheMutex;
std::list<CachedFile> g_cache;  // the most recently used first
// Counts the parses LoadCached performs; a reused parse does not count.
std::uint64_t g_parseCount = 0;

void Evict(std::list<CachedFile>& cache)
{
    std::size_t bytes = 0, count = 0;
    for (auto it = cache.begin(); it != cache.end();) {
        // bytes keeps growing across erased entries, so once the sum passes the limit every older
        // file goes too: with files of kMaxProfileFileSize each, the third brings the sum over
        // twice the limit, and it and all after it are erased.
        bytes += static_cast<std::size_t>(it->stamp.size);
        ++count;
        // The newest file stays, whatever its size.
        if (count > 1 && (count > kCachedFiles || bytes > kCachedBytes)) it = cache.erase(it);
        else ++it;
    }
}

// The parsed file at `path`, read and parsed again only when it changed.
DWORD LoadCached(const std::string& path, std::shared_ptr<const Profile>& out)
{
    std::lock_guard lock(g_cacheMutex);
    auto cached = std::find_if(g_cache.begin(), g_cache.end(), [&](const CachedFile& c) { return c.path == path; });
    struct stat st {};
    // A file that cannot be stat'ed drops any cached copy and reports the error.
    if (stat(path.c_str(), &st) != 0) {
        const DWORD err = Win32ErrorFromErrno(errno);
        if (cached != g_cache.end()) g_cache.erase(cached);
        return err;
    }
    // The parse is reused without reading only when the entry has settled, the stamp is unchanged
    // and the path is still a regular file; the entry then moves to the front.
    if (cached != g_cache.end() && cached->settled && cached->stamp == FileStamp::Of(st) && S_ISREG(st.st_mode)) {
        g_cache.splice(g_cache.begin(), g_cache, cached);
        out = cached->profile;
        return ERROR_SUCCESS;
    }

    // The time is taken before reading and is given with the new stamp to FileStampSettled.
    const std::int64_t readNs = RealTimeNs();
    std::string bytes;
    // st is overwritten by the fstat of the opened file, so the stamp describes what was read; a
    // read error drops the cached entry.
    if (const DWORD err = ReadBoundedFile(path, bytes, st)) {
        if (cached != g_cache.end()) g_cache.erase(cached);
        return err;
    }
    CachedFile fresh{path, FileStamp::Of(st), nullptr, false, {}};
    fresh.settled = FileStampSettled(fresh.stamp, readNs);
    // An unsettled entry with identical bytes lends its parse, so rereading an unchanged file that
    // has not settled costs no parse.
    if (cached != g_cache.end() && !cached->settled && cached->bytes == bytes) {
        fresh.profile = cached->profile;
    } else {
        fresh.profile = std::make_shared<const Profile>(Parse(DecodeText(bytes)));
        ++g_parseCount;
    }
    // The bytes are kept only while the file has not settled.
    if (!fresh.settled) fresh.bytes = std::move(bytes);
    // The old entry goes before the new one is pushed, so each path has one entry at most.
    if (cached != g_cache.end()) g_cache.erase(cached);
    g_cache.push_front(std::move(fresh));
    Evict(g_cache);
    // The front is the entry just pushed; Evict never removes the first.
    out = g_cache.front().profile;
    return ERROR_SUCCESS;
}

// Loads the file, or sets the last error and returns nothing.
std::shared_ptr<const Profile> Load(LPCWSTR fileName)
{
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path;
    std::shared_ptr<const Profile> profile;
    // A path the conversion refuses, such as "C:\a.ini", fails here with its error before any file
    // access.
    DWORD err = PosixPathFromWide(fileName, path);
    if (err == ERROR_SUCCESS) err = LoadCached(path, profile);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return nullptr;
    }
    return profile;
}

std::u16string_view Unquote(std::u16string_view v)
{
    // Only a matching pair of the same quote is removed: "'a'" gives "a", while "'a\"" stays.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// What a call produces, before it meets the caller's buffer.
struct Result {
    // Chooses which copy rule CopyOut applies.
    bool isList = false;
    std::u16string text;              // a single value
    std::vector<std::u16string> list;  // or a list of names or lines
};

Result StringResult(std::u16string_view text) { return Result{false, std::u16string(text), {}}; }

Result SectionNames(LPCWSTR fileName)
{
    Result r{true, {}, {}};
    if (auto profile = Load(fileName)) {
        // Each name once, in file order, since the parser merged repeated sections; on load
        // failure the list is empty and Load's error stays.
        for (const auto& s : profile->sections) r.list.push_back(s.name);
        SetLastError(ERROR_SUCCESS);
    }
    return r;
}

Result ProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPCWSTR fileName)
{
    // A null section asks for the section names, and a null key below for the key names, both as
    // lists.
    if (!section) return SectionNames(fileName);
    // The default loses trailing blanks only; it is returned when the file or the key is missing.
    const std::u16string_view fallback = TrimEnd(View16(defaultValue));
    auto profile = Load(fileName);
    // A file that cannot be loaded gives the default for a key lookup and an empty list otherwise;
    // Load has set the error.
    if (!profile) return key ? StringResult(fallback) : Result{true, {}, {}};
    const Section* s = FindSection(*profile, View16(section));
    if (!key) {
        Result r{true, {}, {}};
        if (!s) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return r;
        }
        r.list = KeyNames(*s);
        SetLastError(ERROR_SUCCESS);
        return r;
    }
    const Entry* e = s ? FindEntry(*profile, *s, View16(key)) : nullptr;
    if (!e) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return StringResult(fallback);
    }
    SetLastError(ERROR_SUCCESS);
    // The value loses one pair of surrounding quotes.
    return StringResult(Unquote(e->value));
}

Result SectionLines(LPCWSTR section, LPCWSTR fileName)
{
    Result r{true, {}, {}};
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return r;
    }
    auto profile = Load(fileName);
    if (!profile) return r;
    const Section* s = FindSection(*profile, View16(section));
    if (!s) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return r;
    }
    // Lines come back as key=value after trimming, keys without '=' alone, and values keep their
    // quotes.
    for (const auto& e : s->entries) r.list.push_back(e.hasValue ? e.key + u'=' + e.value : e.key);
    SetLastError(ERROR_SUCCESS);
    return r;
}

UINT ParseProfileInt(std::u16string_view v, INT defaultValue)
{
    std::size_t i = 0;
    bool negative = false;
    // One optional sign, then "0x" with at least one hex digit for hex, else decimal digits.
    if (i < v.size() && (v[i] == u'-' || v[i] == u'+')) negative = v[i++] == u'-';
    auto hexDigit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    UINT value = 0;  // wraps modulo 2^32 on overflow, as the 32-bit original does
    // Parsing stops at the first unusable character: "12abc" gives 12, "0x" gives 0 because the
    // hex form needs a digit after the x, and "-0x10" gives 0u - 16.
    if (i + 2 < v.size() && v[i] == u'0' && (v[i + 1] == u'x' || v[i + 1] == u'X') && hexDigit(v[i + 2]) >= 0) {
        for (i += 2; i < v.size() && hexDigit(v[i]) >= 0; ++i) value = value * 16 + static_cast<UINT>(hexDigit(v[i]));
    } else {
        const std::size_t first = i;
        for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i) value = value * 10 + static_cast<UINT>(v[i] - u'0');
        // Only text without any digit returns the default; "-" alone does too.
        if (i == first) return static_cast<UINT>(defaultValue);
    }
    return negative ? 0u - value : value;
}

template <class Ch>
DWORD CopyString(const std::basic_string<Ch>& s, Ch* out, DWORD size)
{
    if (!out || size == 0) return 0;
    // At most size - 1 characters plus a NUL; the count returned excludes the NUL.
    const std::size_t n = std::min<std::size_t>(s.size(), size - 1);
    std::copy_n(s.data(), n, out);
    out[n] = Ch(0);
    return static_cast<DWORD>(n);
}

// Each item ends in a NUL and the list in one more. A list that does not fit
// is cut, the last item included, and ends in two NULs: size - 2 is returned.
template <class Ch>
DWORD CopyList(const std::vector<std::basic_string<Ch>>& items, Ch* out, DWORD size)
{
    if (!out || size == 0) return 0;
    if (size == 1) {
        out[0] = Ch(0);
        return 0;
    }
    std::basic_string<Ch> flat;
    for (const auto& item : items) {
        flat += item;
        flat += Ch(0);
    }
    // Fits when the items, their NULs and the closing NUL do: "ab" and "c" make 5 characters and
    // need size 6, returning 5; with size 4 only "ab" and two NULs are written and 2 is returned.
    if (flat.size() + 1 <= size) {
        std::copy(flat.begin(), flat.end(), out);
        out[flat.size()] = Ch(0);
        // An empty list is written as two NULs; size is at least 2 here.
        if (flat.empty()) out[1] = Ch(0);
        return static_cast<DWORD>(flat.size());
    }
    std::copy_n(flat.data(), size - 2, out);
    out[size - 2] = Ch(0);
    out[size - 1] = Ch(0);
    return size - 2;
}

DWORD CopyOut(const Result& r, LPWSTR out, DWORD size)
{
    return r.isList ? CopyList(r.list, out, size) : CopyString(r.text, out, size);
}

DWORD CopyOut(const Result& r, LPSTR out, DWORD size)
{
    if (!r.isList) return CopyString(Utf16ToAnsi(r.text), out, size);
    std::vector<std::string> items;
    items.reserve(r.list.size());
    // Items are converted one by one before flattening, so truncation counts ANSI characters.
    for (const auto& s : r.list) items.push_back(Utf16ToAnsi(s));
    return CopyList(items, out, size);
}

// The ANSI forms take their arguments through Windows-1252; a null stays null.
struct Wide {
    // null records a null pointer so ProfileString can tell it from an empty string.
    explicit Wide(LPCSTR s) : null(!s), text(s ? AnsiToUtf16(s) : std::u16string()) {}
    LPCWSTR get() const { return null ? nullptr : text.c_str(); }
    bool null;
    std::u16string text;
};

// Runs a call with the buffer rules; memory exhaustion leaves an empty result.
template <class Ch, class F>
DWORD Produce(Ch* out, DWORD size, F&& produce)
{
    try {
        return CopyOut(produce(), out, size);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        // Whatever was partly produced is dropped; the buffer starts with up to two NULs, an empty
        // string or list.
        if (out && size > 0) out[0] = Ch(0);
        if (out && size > 1) out[1] = Ch(0);
        return 0;
    }
}

UINT ProduceInt(INT defaultValue, LPCWSTR section, LPCWSTR key, LPCWSTR fileName)
{
    // Both section and key are needed; there is no list form for integers.
    if (!section || !key) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<UINT>(defaultValue);
    }
    try {
        auto profile = Load(fileName);
        if (!profile) return static_cast<UINT>(defaultValue);
        const Section* s = FindSection(*profile, View16(section));
        const Entry* e = s ? FindEntry(*profile, *s, View16(key)) : nullptr;
        if (!e) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return static_cast<UINT>(defaultValue);
        }
        SetLastError(ERROR_SUCCESS);
        // The value loses its quotes before parsing, as string results do.
        return ParseProfileInt(Unquote(e->value), defaultValue);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return static_cast<UINT>(defaultValue);
    }
}

} // namespace

// Parses the bytes without the cache or the parse counter.
std::vector<ProfileSection> ParseProfile(std::string_view bytes) { return Parse(DecodeText(bytes)).sections; }

std::uint64_t ProfileParseCount()
{
    std::lock_guard lock(g_cacheMutex);
    return g_parseCount;
}

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size,
                               LPCWSTR fileName)
{
    // The lambda runs inside Produce's try, so an allocation failure while building the result is
    // caught there.
    return Produce(returned, size, [&] { return ProfileString(section, key, defaultValue, fileName); });
}

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName)
{
    return Produce(returned, size, [&] {
        // The conversions sit in the lambda so their allocation failures are caught too.
        const Wide s(section), k(key), d(defaultValue), f(fileName);
        return ProfileString(s.get(), k.get(), d.get(), f.get());
    });
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName)
{
    return ProduceInt(defaultValue, section, key, fileName);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName)
{
    // The Wide conversions run before ProduceInt, so this form needs its own handler.
    try {
        const Wide s(section), k(key), f(fileName);
        return ProduceInt(defaultValue, s.get(), k.get(), f.get());
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return static_cast<UINT>(defaultValue);
    }
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR returned, DWORD size, LPCWSTR fileName)
{
    return Produce(returned, size, [&] { return SectionLines(section, fileName); });
}

DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR returned, DWORD size, LPCSTR fileName)
{
    return Produce(returned, size, [&] {
        const Wide s(section), f(fileName);
        return SectionLines(s.get(), f.get());
    });
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR returned, DWORD size, LPCWSTR fileName)
{
    return Produce(returned, size, [&] { return SectionNames(fileName); });
}

DWORD GetPrivateProfileSectionNamesA(LPSTR returned, DWORD size, LPCSTR fileName)
{
    return Produce(returned, size, [&] {
        const Wide f(fileName);
        return SectionNames(f.get());
    });
}
