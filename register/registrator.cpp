/*
 * Reads a plug-in description from an .ini profile and writes or removes the matching entries
 * under HKEY_CLASSES_ROOT. ReadIniFile fills the registrar's fields: the name, time stamp, plug-in
 * type and data type, and seven path entries whose relative paths it resolves against the .ini
 * file's folder. A Register method then builds a ProgID from a prefix chosen by the data type and
 * the manufacturer name, creates or reuses the class key, and writes the entry keys, directories,
 * time stamp, installed type and TreatAs class, stopping at the first failure. UnregisterPlugIn
 * deletes the ProgID and class trees and writes a not-installed entry in their place. Failures go
 * through Fail or RegistryFailure, which keep a message and a ProblemKind that Run turns into
 * output and an exit code; ReadIniFile must come before the prefix is asked for, since the prefix
 * depends on the data type it reads.
 */
#include "register/registrator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>

#include "platform/com/objbase.h"
#include "platform/registry/store.h"
#include "platform/win/errors.h"
#include "platform/win/module.h"
#include "platform/win/msgbox.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"
#include "platform/win/profile.h"
#include "platform/win/text.h"

namespace {

constexpr char16_t kCommon[] = u"Common";
constexpr std::size_t kMaxReadClassId = 79;  // what the unregistration reads of <ProgID>\CLSID

std::string Narrow(std::u16string_view text) { return Utf16ToUtf8(text); }

// A value shown in a message: quoted, long ones cut.
std::string Shown(std::u16string_view text)
{
    // A value of 60 characters or fewer is shown whole in quotes; a 70-character value shows its
    // first 60 characters followed by "..." inside the quotes.
    constexpr std::size_t kShown = 60;
    if (text.size() <= kShown) return "\"" + Narrow(text) + "\"";
    return "\"" + Narrow(text.substr(0, kShown)) + "...\"";
}

// Common codes get a short phrase, and the numeric code is appended in every case, so
// ERROR_ACCESS_DENIED reads "access denied (error 5)" and an unlisted code reads "failure (error
// N)".
std::string Win32Text(DWORD error)
{
    std::string text;
    switch (error) {
    case ERROR_FILE_NOT_FOUND: text = "it does not exist"; break;
    case ERROR_PATH_NOT_FOUND: text = "its folder does not exist"; break;
    case ERROR_ACCESS_DENIED: text = "access denied"; break;
    case ERROR_DIRECTORY: text = "it is a folder, not a file"; break;
    case ERROR_FILE_TOO_LARGE: text = "the file is too large"; break;
    case ERROR_REGISTRY_CORRUPT: text = "the hive file is corrupt"; break;
    case ERROR_KEY_DELETED: text = "the key was deleted meanwhile"; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: text = "the disk is full"; break;
    case ERROR_INVALID_PARAMETER: text = "the registry refuses the name or the data"; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: text = "out of memory"; break;
    case ERROR_WRITE_FAULT:
    case ERROR_CANTWRITE: text = "the registry could not be written"; break;
    default: text = "failure"; break;
    }
    return text + " (error " + std::to_string(error) + ")";
}

std::string HexResult(HRESULT hr)
{
    char buffer[16];
    // The cast to unsigned prints failure codes, which are negative as HRESULT, as eight hex
    // digits, so E_INVALIDARG shows as 0x80070057.
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(hr));
    return buffer;
}

// Text of the description must be Windows-1252 without control characters:
// bytes that code page leaves undefined read as C1 controls and are refused
// too, as are characters a Unicode file holds that it cannot carry.
bool CheckText(std::u16string_view text, const std::string& what, std::string* problem)
{
    // The position in the message counts from 1, so a bad first character is reported "at
    // character 1".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // C0 controls, DEL and the C1 range 0x80-0x9F are refused outright; 0xA0-0xFF match
        // Windows-1252 byte for byte and pass.
        bool bad = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
        // Above 0xFF each character is converted alone; a lossy conversion means the code page has
        // no byte for it, while characters it does hold, which Unicode places above 0xFF, pass.
        if (!bad && c > 0xFF) {
            bool lossy = false;
            Utf16ToAnsi(text.substr(i, 1), &lossy);
            bad = lossy;
        }
        if (bad) {
            if (problem)
                *problem = what + " holds a control character or a character outside Windows-1252 (at character " +
                           std::to_string(i + 1) + ")";
            return false;
        }
    }
    return true;
}

// Leaves the message only where the caller gave somewhere to put it; the result is E_INVALIDARG in
// every case.
HRESULT Refuse(std::string* problem, std::string message)
{
    if (problem) *problem = std::move(message);
    return E_INVALIDARG;
}

// A string of the profile, refused when longer than `limit`.
HRESULT ReadIniString(std::u16string_view iniPath, const char16_t* section, const char16_t* key,
                      const char16_t* defaultValue, std::size_t limit, std::u16string& out, std::string* problem)
{
    const std::u16string path(iniPath);
    // Two extra characters let an overlong value show as one: the profile reader truncates to
    // size-1, so with a limit of 32 the buffer holds 34, a 40-character value comes back as 33 and
    // is refused, and a 32-character value comes back as 32 and is kept.
    std::u16string buffer(limit + 2, u'\0');
    const DWORD n = GetPrivateProfileStringW(section, key, defaultValue, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), path.c_str());
    const std::string what = "[" + Narrow(section) + "] " + Narrow(key);
    if (n > limit) return Refuse(problem, what + " is longer than " + std::to_string(limit) + " characters");
    // Only the n characters the reader returned are kept, not the unused tail of the buffer.
    out.assign(buffer.data(), n);
    if (!CheckText(out, what, problem)) return E_INVALIDARG;
    return S_OK;
}

// An integer of [Common]: blanks, an optional sign and decimal digits, and
// nothing else; a missing or empty value gives the default. A text that is
// no number is refused rather than read as 0.
HRESULT ReadIniInteger(std::u16string_view iniPath, const char16_t* key, int defaultValue, int& out,
                       std::string* problem)
{
    // 32 characters is more than any int needs, so a longer text is refused by ReadIniString
    // before parsing.
    constexpr std::size_t kLimit = 32;
    std::u16string text;
    const std::string what = "[Common] " + Narrow(key);
    HRESULT hr = ReadIniString(iniPath, kCommon, key, u"", kLimit, text, problem);
    if (FAILED(hr)) return hr;
    // Only spaces are trimmed; a tab left inside makes from_chars stop early and the value is
    // refused.
    const std::u16string digits = TrimBlanks(text);
    if (digits.empty()) {
        out = defaultValue;
        return S_OK;
    }
    const std::string narrow = Narrow(digits);
    // from_chars takes a leading '-' but not '+', so one '+' is stepped over; digits is non-empty
    // here, so narrow[0] exists.
    const char* begin = narrow.data() + (narrow[0] == '+' ? 1 : 0);
    const char* end = narrow.data() + narrow.size();
    int value = 0;
    // A value beyond int gives result_out_of_range and trailing text leaves stop short of end;
    // both are refused, so "12a" and "99999999999" fail while "+7" gives 7.
    const auto [stop, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || stop != end)
        return Refuse(problem, what + " " + Shown(text) + " is not a whole number");
    out = value;
    return S_OK;
}

// strtol with base 10 on the leading digits, as a 32-bit long.
LONG LeadingNumber(std::u16string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Stopping once past INT32_MAX+1 keeps the 64-bit value far from overflow; later digits
        // are ignored and the clamp saturates, so "99999999999" gives INT32_MAX and "-2147483648"
        // gives INT32_MIN exactly.
        if (value > std::int64_t{INT32_MAX} + 1) break;  // saturates below
    }
    if (negative) value = -value;
    return static_cast<LONG>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// The time stamp: a hexadecimal number ("0x" allowed) and nothing after it,
// neither 0 nor more than 32 bits.
bool ParseTimeStamp(std::u16string_view text, DWORD& value)
{
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    std::size_t i = 0;
    if (i < text.size() && text[i] == u'+') ++i;
    // "0x" is skipped only when a hex digit follows, so "0x" alone parses the 0, stops at the x
    // and is refused as trailing text.
    if (i + 2 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') && digit(text[i + 2]) >= 0)
        i += 2;
    const std::size_t first = i;
    std::uint64_t number = 0;
    for (; i < text.size() && digit(text[i]) >= 0; ++i) {
        number = number * 16 + static_cast<std::uint64_t>(digit(text[i]));
        // Checking after each digit keeps the number below 2^36, so the 64-bit accumulator never
        // overflows.
        if (number > 0xFFFFFFFFu) return false;
    }
    // No digits, anything after them, or a value of zero is refused; the default "20000101" gives
    // 0x20000101.
    if (i == first || i != text.size() || number == 0) return false;
    value = static_cast<DWORD>(number);
    return true;
}

std::u16string FolderOf(std::u16string_view path)
{
    // Either separator counts, and the folder has no trailing separator; a bare file name gives an
    // empty folder.
    const std::size_t slash = path.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? std::u16string_view() : path.substr(0, slash));
}

std::u16string QuoteIfBlanks(std::u16string_view path)
{
    // Only a space triggers quoting; tabs or other blanks leave the path as it is.
    if (path.find(u' ') == std::u16string_view::npos) return std::u16string(path);
    return u"\"" + std::u16string(path) + u"\"";
}

std::u16string ClassKeyName(const GUID& clsid) { return u"CLSID\\" + GuidToString(clsid); }

std::u16string Join(std::u16string_view parent, std::u16string_view child)
{
    return std::u16string(parent) + u"\\" + std::u16string(child);
}

std::u16string Decimal(LONG number)
{
    // Sixteen bytes hold any 32-bit LONG in decimal, sign included.
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    return std::u16string(buffer, end);
}

// A string value of at most `maxChars` characters: ERROR_SUCCESS,
// ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA when longer, ERROR_INVALID_DATA for
// data that is no string, or the registry's error.
LONG QueryString(HKEY key, std::size_t maxChars, std::u16string& out)
{
    // One extra character gives room for a terminator; the size passed is in bytes, not
    // characters.
    std::u16string buffer(maxChars + 1, u'\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
    // A null value name reads the key's default value; data too large for the buffer comes back
    // from RegQueryValueExW as ERROR_MORE_DATA.
    const LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    std::size_t n = size / sizeof(char16_t);
    while (n > 0 && buffer[n - 1] == u'\0') --n;
    // Only data that fills the buffer with no terminator reaches this, being one character over
    // the limit.
    if (n > maxChars) return ERROR_MORE_DATA;
    out.assign(buffer.data(), n);
    return ERROR_SUCCESS;
}

std::string StoreFolder()
{
    std::string folder;
    // An empty folder tells RegistryFailure to leave out its note on the store's location.
    if (tyx::registry::StoreDirectory(folder) != ERROR_SUCCESS) return {};
    return folder;
}

} // namespace

// ---- Reading the description ----

std::u16string TrimBlanks(std::u16string_view text)
{
    // Only spaces are trimmed, so "  a b  " gives "a b" and a text of spaces alone gives an empty
    // string.
    const std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(u' ');
    return std::u16string(text.substr(first, last - first + 1));
}

std::pair<std::u16string, std::u16string> SplitCommand(std::u16string_view value)
{
    // A quoted command splits at the closing quote, so "\"C:\\My App\\x.exe\" -a" gives the path
    // C:\My App\x.exe and the arguments -a; with no closing quote everything after the opening one
    // is the path.
    if (!value.empty() && value.front() == u'"') {
        const std::size_t close = value.find(u'"', 1);
        if (close == std::u16string_view::npos) return {std::u16string(value.substr(1)), {}};
        return {std::u16string(value.substr(1, close - 1)), TrimBlanks(value.substr(close + 1))};
    }
    // Unquoted, the first space ends the path and the trimmed rest is the arguments.
    const std::size_t blank = value.find(u' ');
    if (blank == std::u16string_view::npos) return {std::u16string(value), {}};
    return {std::u16string(value.substr(0, blank)), TrimBlanks(value.substr(blank + 1))};
}

HRESULT ResolvePath(std::u16string_view folder, std::u16string_view value, std::u16string_view protocol, bool quote,
                    std::u16string& out, std::string* problem)
{
    try {
        const std::u16string text(value);
        // An empty value or a URL is passed through unchanged: no folder, quoting or protocol is
        // added.
        if (text.empty() || PathIsURLW(text.c_str())) {
            out = text;
            return S_OK;
        }
        auto [path, arguments] = SplitCommand(text);
        std::u16string full;
        if (PathIsRelativeW(path.c_str())) {
            std::u16string base(folder);
            // The base arrives quoted for the executable section when the folder has blanks, and
            // PathCombineW needs it bare.
            if (base.size() >= 2 && base.front() == u'"' && base.back() == u'"') base = base.substr(1, base.size() - 2);
            char16_t combined[MAX_PATH];
            // PathCombineW writes into a MAX_PATH buffer and returns null when the joined path
            // would not fit.
            if (!PathCombineW(combined, base.c_str(), path.c_str()))
                return Refuse(problem, "the path " + Shown(path) + " in the folder " + Shown(base) +
                                           " is longer than " + std::to_string(MAX_PATH - 1) + " characters");
            full = combined;
        } else {
            full = path;
        }
        // A path with arguments is quoted when it holds blanks so the two stay apart; without
        // arguments it is quoted only when the caller asks.
        if (!arguments.empty())
            full = QuoteIfBlanks(full) + u" " + arguments;
        else if (quote)
            full = QuoteIfBlanks(full);
        if (!protocol.empty()) {
            std::u16string_view scheme = protocol;
            const std::size_t cut = scheme.find_first_of(u":/");
            if (cut != std::u16string_view::npos && cut != 0) scheme = scheme.substr(0, cut);
            full = std::u16string(scheme) + u"://" + full;
        }
        // The length is checked after quoting and the scheme, on the value that will be written.
        if (full.size() > kMaxEntryValueLength)
            return Refuse(problem, "the value " + Shown(full) + " is longer than " +
                                       std::to_string(kMaxEntryValueLength) + " characters");
        out = std::move(full);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return Refuse(problem, "out of memory");
    }
}

HRESULT ResolveEntryPaths(PlugInEntry& entry, std::u16string_view folder, bool quote, std::string* problem)
{
    std::u16string resolved;
    HRESULT hr = ResolvePath(folder, entry.Default, entry.Protocol, quote, resolved, problem);
    if (FAILED(hr)) return hr;
    // An empty value resolves to empty and is left as it was.
    if (!resolved.empty()) entry.Default = resolved;
    // Each numbered value is resolved the same way, and the first failure stops the rest of the
    // entry.
    for (auto& [number, value] : entry.Values) {
        resolved.clear();
        hr = ResolvePath(folder, value, entry.Protocol, quote, resolved, problem);
        if (FAILED(hr)) return hr;
        if (!resolved.empty()) value = resolved;
    }
    return S_OK;
}

HRESULT ReadIniSection(std::u16string_view section, PlugInEntry& entry, std::u16string_view iniPath,
                       std::string* problem)
{
    try {
        const std::u16string name(section), path(iniPath);
        const std::string what = "[" + Narrow(name) + "]";
        std::u16string buffer(kMaxSectionLength, u'\0');
        const DWORD n =
            GetPrivateProfileSectionW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
        // GetPrivateProfileSectionW returns the buffer size minus two when the section does not
        // fit, so that count or more is taken as too long; a section that exactly fills the buffer
        // is refused as well.
        if (n >= kMaxSectionLength - 2)
            return Refuse(problem, "the section " + what + " is longer than " + std::to_string(kMaxSectionLength) +
                                       " characters");
        // The section comes back as "key=value" lines, each ended by a NUL.
        std::u16string_view lines(buffer.data(), n);
        while (!lines.empty()) {
            std::size_t end = lines.find(u'\0');
            if (end == std::u16string_view::npos) end = lines.size();
            const std::u16string_view line = lines.substr(0, end);
            // The min keeps the last line safe when it has no NUL after it.
            lines.remove_prefix(std::min(end + 1, lines.size()));
            const std::size_t eq = line.find(u'=');
            if (eq == std::u16string_view::npos) continue;
            const std::u16string_view key = line.substr(0, eq), value = line.substr(eq + 1);
            // A key beginning with a non-zero number goes to that numbered value, so "3=a.htm"
            // fills Values[3] and " 12x=b" fills Values[12]; keys that read as 0 are matched by
            // name, and unknown ones are skipped.
            const LONG number = LeadingNumber(key);
            std::u16string* target = nullptr;
            if (number != 0)
                target = &entry.Values[number];
            else if (EqualNoCase16(key, u"Default"))
                target = &entry.Default;
            else if (EqualNoCase16(key, u"Protocol"))
                target = &entry.Protocol;
            else
                continue;
            const std::string where = what + " " + Narrow(key);
            if (value.size() > kMaxEntryValueLength)
                return Refuse(problem,
                              where + " is longer than " + std::to_string(kMaxEntryValueLength) + " characters");
            if (!CheckText(value, where, problem)) return E_INVALIDARG;
            // A key given twice keeps its last value, since each line overwrites the target.
            target->assign(value);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return Refuse(problem, "out of memory");
    }
}

DWORD CheckIniFile(std::u16string_view iniPath)
{
    const std::u16string path(iniPath);
    // The profile reader refuses anything but a file as access denied.
    struct stat st {};
    if (::stat(Narrow(iniPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
    char16_t names[2];
    // Clearing the last error first makes a read that sets none count as success; a two-character
    // buffer is enough, since only the error status is used.
    SetLastError(ERROR_SUCCESS);
    GetPrivateProfileSectionNamesW(names, 2, path.c_str());
    return GetLastError();
}

HRESULT ReadManufacturer(std::u16string_view iniPath, std::u16string& name, std::string* problem)
{
    return ReadIniString(iniPath, kCommon, u"Manufacturer", u"", kMaxManufacturerLength, name, problem);
}

HRESULT ReadClassIdString(std::u16string_view iniPath, std::u16string& classId, std::string* problem)
{
    return ReadIniString(iniPath, kCommon, u"CLSID", u"", kMaxClassIdLength, classId, problem);
}

std::u16string MakeProgId(std::u16string_view prefix, std::u16string_view name)
{
    // A name already starting with the prefix is kept as it is, so the prefix is never doubled.
    if (name.substr(0, prefix.size()) == prefix) return std::u16string(name);
    return std::u16string(prefix) + std::u16string(name);
}

DWORD CheckProgId(std::u16string_view progId)
{
    // A backslash would make the ProgID a path of keys.
    if (progId.empty() || progId.size() > tyx::registry::kMaxNameLength) return ERROR_INVALID_NAME;
    for (const char16_t c : progId) {
        // Control characters, DEL and the C1 range are refused as well as the backslash.
        if (c == u'\\' || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return ERROR_INVALID_NAME;
    }
    return ERROR_SUCCESS;
}

// ---- The registrar ----

CPlugInRegistratorBase::OpenKey::~OpenKey()
{
    if (key_) RegCloseKey(key_);
}

HKEY* CPlugInRegistratorBase::OpenKey::put()
{
    // Any key still held is closed before the handle is handed out again, so reusing an OpenKey
    // for a second open does not leave the first open.
    if (key_) RegCloseKey(key_);
    key_ = nullptr;
    return &key_;
}

CPlugInRegistratorBase::CPlugInRegistratorBase()
{
    Reset();
    programPath_.assign(kMaxSystemPath + 1, u'\0');
    // GetModuleFileNameW returns the buffer size when it truncates; a truncated path is then
    // dropped, leaving the program path empty.
    const DWORD n = GetModuleFileNameW(nullptr, programPath_.data(), static_cast<DWORD>(programPath_.size()));
    programPath_.resize(n < programPath_.size() ? n : 0);
}

CPlugInRegistratorBase::~CPlugInRegistratorBase() = default;

HRESULT CPlugInRegistratorBase::Reset()
{
    name_.clear();
    timeStamp_ = 0;
    plugInType_ = 0;
    // Only the Default and numbered values of the seven entries are cleared; Protocol, the data
    // type and the class identifier keep what they held.
    for (PlugInEntry* e : {&html_, &executable_, &lvk_, &pictures_, &macros_, &dbName_, &xsl_}) {
        e->Default.clear();
        e->Values.clear();
    }
    return S_OK;
}

std::u16string CPlugInRegistratorBase::GetProgIdPrefix() const
{
    // The prefix depends on plugInDataType_, which ReadIniFile sets, so asking before the read
    // gives the prefix of the data type left from construction.
    return plugInDataType_ == kLampPlugInData ? u"Veltra.LampPlugIn:" : u"Veltra20.PlugIn:";
}

HRESULT CPlugInRegistratorBase::Fail(HRESULT hr, ProblemKind kind, std::string message)
{
    problem_ = std::move(message);
    kind_ = kind;
    return hr;
}

HRESULT CPlugInRegistratorBase::RegistryFailure(LONG error, std::string_view what, std::u16string_view key)
{
    const DWORD code = static_cast<DWORD>(error);
    // A message reads like "cannot create HKEY_CLASSES_ROOT\X: access denied (error 5)".
    std::string message = "cannot " + std::string(what) + " HKEY_CLASSES_ROOT\\" + Narrow(key) + ": " + Win32Text(code);
    if (code == ERROR_REGISTRY_CORRUPT) {
        // For a corrupt hive the store's own account of the problem is added when it has one.
        const std::string why = tyx::registry::HiveProblem(tyx::registry::Hive::ClassesRoot);
        if (!why.empty()) message += ": " + why;
    }
    const std::string folder = StoreFolder();
    if (!folder.empty()) message += " (registry folder " + folder + ")";
    // Registry failures carry ProblemKind::Registry, which ExitCodeFor maps to exit code 3.
    return Fail(HRESULT_FROM_WIN32(code), ProblemKind::Registry, std::move(message));
}

HRESULT CPlugInRegistratorBase::CheckedProgId(std::u16string_view name, std::u16string& progId)
{
    const std::u16string prefix = GetProgIdPrefix();
    progId = MakeProgId(prefix, name);
    if (CheckProgId(progId) == ERROR_SUCCESS) return S_OK;
    // Too long only: the limit the name really has, after the prefix.
    if (progId.size() > tyx::registry::kMaxNameLength &&
        CheckProgId(progId.substr(0, tyx::registry::kMaxNameLength)) == ERROR_SUCCESS)
        return Fail(E_INVALIDARG, ProblemKind::Description,
                    "[Common] Manufacturer is longer than " +
                        std::to_string(tyx::registry::kMaxNameLength - prefix.size()) + " characters: the ProgID " +
                        Shown(prefix) + " and the name may have at most " +
                        std::to_string(tyx::registry::kMaxNameLength));
    return Fail(E_INVALIDARG, ProblemKind::Description,
                "the ProgID " + Shown(progId) + " made from [Common] Manufacturer is not a valid key name: it must " +
                    "have at most " + std::to_string(tyx::registry::kMaxNameLength) +
                    " characters and no backslash or control character");
}

HRESULT CPlugInRegistratorBase::ReadIniFile(std::u16string_view iniPath)
{
    // The problem of an earlier call is cleared so it cannot be reported for this one.
    problem_.clear();
    kind_ = ProblemKind::None;
    HRESULT first = S_OK;
    // Only the first failure is passed to Fail, so problem_ and kind_ describe it while reading
    // goes on and fills the other fields.
    auto note = [&](HRESULT hr, std::string problem) {
        if (SUCCEEDED(hr) || FAILED(first)) return;
        first = Fail(hr, ProblemKind::Description, std::move(problem));
    };
    try {
        // An unreadable file fails at once; nothing later could be read from it.
        const DWORD readable = CheckIniFile(iniPath);
        if (readable != ERROR_SUCCESS)
            return Fail(HRESULT_FROM_WIN32(readable), ProblemKind::Description,
                        "cannot read " + Narrow(iniPath) + ": " + Win32Text(readable));
        std::string problem;

        std::u16string name;
        HRESULT hr = ReadManufacturer(iniPath, name, &problem);
        // A Manufacturer that reads as empty is a failure of its own.
        if (SUCCEEDED(hr) && name.empty()) {
            hr = E_INVALIDARG;
            problem = "[Common] Manufacturer is missing or empty";
        }
        if (SUCCEEDED(hr)) name_ = name;
        note(hr, problem);

        std::u16string stamp;
        // A missing TimeStamp reads as "20000101".
        hr = ReadIniString(iniPath, kCommon, u"TimeStamp", u"20000101", kMaxTimeStampLength, stamp, &problem);
        if (SUCCEEDED(hr)) {
            DWORD value = 0;
            if (ParseTimeStamp(stamp, value)) {
                timeStamp_ = value;
            } else {
                hr = E_INVALIDARG;
                problem = "[Common] TimeStamp " + Shown(stamp) +
                          " is not a non-zero hexadecimal number of at most 32 bits (such as 20070301)";
            }
        }
        note(hr, problem);

        constexpr char kTypes[] = " (2 HTML, 3 COM component, 4 executable)";
        int type = 0;
        hr = ReadIniInteger(iniPath, u"PlugInType", 0, type, &problem);
        // PlugInType defaults to 0, so a missing key and an explicit 0 are refused alike.
        if (SUCCEEDED(hr) && type == 0) {
            hr = E_INVALIDARG;
            problem = "[Common] PlugInType is missing or 0";
        }
        if (SUCCEEDED(hr))
            plugInType_ = type;
        else
            problem += kTypes;
        note(hr, problem);
        int dataType = 1;
        // A missing PlugInDataType gives 1.
        hr = ReadIniInteger(iniPath, u"PlugInDataType", 1, dataType, &problem);
        if (SUCCEEDED(hr))
            plugInDataType_ = dataType;
        else
            problem += " (2 for a lamp plug-in, else 1)";
        note(hr, problem);

        const std::pair<const char16_t*, PlugInEntry*> sections[] = {
            {u"HTML", &html_},         {u"Executable", &executable_}, {u"LVK", &lvk_}, {u"Pictures", &pictures_},
            {u"Macros", &macros_},     {u"DBName", &dbName_},         {u"XSL", &xsl_},
        };
        // Every section is read even after an earlier failure; note keeps only the first.
        for (const auto& [section, entry] : sections) {
            hr = ReadIniSection(section, *entry, iniPath, &problem);
            note(hr, problem);
        }
        // Paths are resolved only when the whole description was read without failure.
        if (FAILED(first)) return first;

        const std::u16string folder = FolderOf(iniPath);
        // Six entries resolve against the bare folder without quoting; the executable section
        // comes after them with its own rules.
        for (PlugInEntry* e : {&html_, &lvk_, &pictures_, &macros_, &dbName_, &xsl_}) {
            hr = ResolveEntryPaths(*e, folder, false, &problem);
            note(hr, problem);
        }
        // The executable section gets the folder quoted when it has blanks and asks for quoting,
        // so its paths with blanks are written quoted.
        hr = ResolveEntryPaths(executable_, QuoteIfBlanks(folder), true, &problem);
        note(hr, problem);
        return first;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, ProblemKind::Description, "out of memory");
    }
}

// ---- Writing the entries ----

HRESULT CPlugInRegistratorBase::CreateKey(HKEY parent, std::u16string_view parentName, std::u16string_view subKey,
                                          OpenKey& key, bool* created)
{
    const std::u16string sub(subKey);
    DWORD disposition = 0;
    // RegCreateKeyExW opens the key when it already exists and creates it otherwise.
    const LONG rc = RegCreateKeyExW(parent, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                    nullptr, key.put(), &disposition);
    if (rc != ERROR_SUCCESS)
        return RegistryFailure(rc, "create", parentName.empty() ? sub : Join(parentName, sub));
    // The optional flag tells whether the key was new.
    if (created) *created = disposition == REG_CREATED_NEW_KEY;
    return S_OK;
}

HRESULT CPlugInRegistratorBase::SetString(HKEY key, std::u16string_view keyName, const char16_t* valueName,
                                          std::u16string_view text)
{
    const std::u16string data(text);
    // The size in bytes includes the terminating NUL that REG_SZ data carries.
    const LONG rc = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                   static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
    if (rc != ERROR_SUCCESS) {
        // A null or empty value name is the default value, shown as "(default)" in messages.
        const std::u16string value = valueName && *valueName ? std::u16string(valueName) : u"(default)";
        return RegistryFailure(rc, "write " + Narrow(value) + " of", keyName);
    }
    return S_OK;
}

HRESULT CPlugInRegistratorBase::SetDword(std::u16string_view subKey, const char16_t* valueName, DWORD value)
{
    OpenKey key;
    HRESULT hr = CreateKey(HKEY_CLASSES_ROOT, {}, subKey, key);
    if (FAILED(hr)) return hr;
    // The bytes are laid out least significant first, as REG_DWORD holds them, whatever the host's
    // order; 0x20000101 is written as 01 01 00 20.
    const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                          static_cast<BYTE>(value >> 24)};
    const LONG rc = RegSetValueExW(key.get(), valueName, 0, REG_DWORD, data, sizeof data);
    if (rc != ERROR_SUCCESS) return RegistryFailure(rc, "write " + Narrow(valueName) + " of", subKey);
    return S_OK;
}

HRESULT CPlugInRegistratorBase::WriteEditFlags(HKEY key, std::u16string_view keyName)
{
    // A fixed four-byte binary value, written as it stands.
    static constexpr BYTE kEditFlags[4] = {0x00, 0x00, 0x01, 0x00};
    const LONG rc = RegSetValueExW(key, u"EditFlags", 0, REG_BINARY, kEditFlags, sizeof kEditFlags);
    if (rc != ERROR_SUCCESS) return RegistryFailure(rc, "write EditFlags of", keyName);
    return S_OK;
}

HRESULT CPlugInRegistratorBase::CreateProgIdAndClass(std::u16string_view progId)
{
    OpenKey progKey;
    HRESULT hr = CreateKey(HKEY_CLASSES_ROOT, {}, progId, progKey);
    if (FAILED(hr)) return hr;
    hr = WriteEditFlags(progKey.get(), progId);
    if (FAILED(hr)) return hr;

    const std::u16string clsidKeyName = Join(progId, u"CLSID");
    OpenKey clsidKey;
    hr = CreateKey(progKey.get(), progId, u"CLSID", clsidKey);
    if (FAILED(hr)) return hr;
    std::u16string current;
    // The CLSID key may hold an identifier from an earlier registration; a missing, overlong or
    // non-string value counts as none and is not an error.
    const LONG rc = QueryString(clsidKey.get(), kMaxReadClassId, current);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_MORE_DATA && rc != ERROR_INVALID_DATA)
        return RegistryFailure(rc, "read", clsidKeyName);
    // Only text that parses as a GUID is reused, so registering again keeps the same class.
    const auto kept = rc == ERROR_SUCCESS ? GuidFromString(current) : std::nullopt;
    if (kept) {
        classId_ = *kept;
    } else {
        // A new identifier is written back under ProgID\CLSID so the next registration finds and
        // reuses it.
        hr = CoCreateGuid(&classId_);
        if (FAILED(hr)) return Fail(hr, ProblemKind::Registry, "no class identifier could be made: " + HexResult(hr));
        hr = SetString(clsidKey.get(), clsidKeyName, nullptr, GuidToString(classId_));
        if (FAILED(hr)) return hr;
    }

    const std::u16string classKeyName = ClassKeyName(classId_);
    OpenKey classKey;
    const LONG open = RegOpenKeyExW(HKEY_CLASSES_ROOT, classKeyName.c_str(), 0, KEY_READ, classKey.put());
    // An existing class key is taken as complete and left as it is; only a missing one is built.
    if (open == ERROR_SUCCESS) return S_OK;
    if (open != ERROR_FILE_NOT_FOUND) return RegistryFailure(open, "open", classKeyName);
    hr = CreateKey(HKEY_CLASSES_ROOT, {}, classKeyName, classKey);
    if (FAILED(hr)) return hr;
    hr = SetString(classKey.get(), classKeyName, nullptr, progId);
    if (FAILED(hr)) return hr;
    // InprocServer32 names this program; the two ProgID subkeys both name the ProgID.
    const std::pair<const char16_t*, std::u16string_view> subkeys[] = {
        {u"InprocServer32", programPath_},
        {u"ProgID", progId},
        {u"VersionIndependentProgID", progId},
    };
    for (const auto& [sub, value] : subkeys) {
        OpenKey key;
        hr = CreateKey(classKey.get(), classKeyName, sub, key);
        if (SUCCEEDED(hr)) hr = SetString(key.get(), Join(classKeyName, sub), nullptr, value);
        if (FAILED(hr)) return hr;
    }
    OpenKey programmable;
    // Programmable is an empty key: only its presence is written.
    return CreateKey(classKey.get(), classKeyName, u"Programmable", programmable);
}

// The default value first, then the numbered ones in order, all in one
// change of the registry: the store writes the hive once for the entry, not
// once for each of its values.
HRESULT CPlugInRegistratorBase::WriteEntryValues(HKEY key, std::u16string_view keyName, const PlugInEntry& entry)
{
    std::vector<std::u16string> names;
    // Reserving means emplace_back never reallocates, so the c_str pointers stored in values stay
    // valid; a reallocation could move short strings held inside the string object.
    names.reserve(entry.Values.size());
    std::vector<REGVALUEW> values;
    values.reserve(entry.Values.size() + 1);
    const auto add = [&](const char16_t* name, const std::u16string& text) {
        values.push_back({name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))});
    };
    // The default value is added only when it is non-empty, under a null name.
    if (!entry.Default.empty()) add(nullptr, entry.Default);
    for (const auto& [number, value] : entry.Values)
        add(names.emplace_back(Decimal(number)).c_str(), value);
    // With no values nothing is written, though the caller has already created the key.
    if (values.empty()) return S_OK;
    const LONG rc = RegSetValuesW(key, values.data(), static_cast<DWORD>(values.size()));
    if (rc != ERROR_SUCCESS) return RegistryFailure(rc, "write the values of", keyName);
    return S_OK;
}

HRESULT CPlugInRegistratorBase::WriteEntryKey(std::u16string_view keyName, const PlugInEntry& entry)
{
    OpenKey key;
    const HRESULT hr = CreateKey(HKEY_CLASSES_ROOT, {}, keyName, key);
    if (FAILED(hr)) return hr;
    return WriteEntryValues(key.get(), keyName, entry);
}

HRESULT CPlugInRegistratorBase::WriteDirectories(std::u16string_view progId)
{
    // Five entries go under ProgID\Directories; the HTML and Executable entries are written beside
    // it by their own callers.
    const std::u16string directories = Join(progId, u"Directories");
    OpenKey key;
    HRESULT hr = CreateKey(HKEY_CLASSES_ROOT, {}, directories, key);
    if (FAILED(hr)) return hr;
    const std::pair<const char16_t*, const PlugInEntry*> entries[] = {
        {u"Pictures", &pictures_}, {u"LVK", &lvk_}, {u"Macros", &macros_}, {u"XSL", &xsl_}, {u"DBName", &dbName_},
    };
    for (const auto& [name, entry] : entries) {
        hr = WriteEntryKey(Join(directories, name), *entry);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CPlugInRegistratorBase::WriteTimeStamp(std::u16string_view progId)
{
    return SetDword(Join(progId, u"TimeStamp"), u"TimeStamp", timeStamp_);
}

HRESULT CPlugInRegistratorBase::WriteInstalledPlugInType(std::u16string_view progId, int type)
{
    // A type of 0 marks the not-installed entry, which DeletePlugInKeys checks for.
    return SetDword(Join(progId, u"Installed"), u"PlugInType", static_cast<DWORD>(type));
}

HRESULT CPlugInRegistratorBase::WriteTreatAs(std::u16string_view target)
{
    // The class is the one CreateProgIdAndClass set in classId_, so that call has to come first;
    // TreatAs and AutoTreatAs get the same target.
    const std::u16string classKeyName = ClassKeyName(classId_);
    for (const char16_t* sub : {u"TreatAs", u"AutoTreatAs"}) {
        OpenKey key;
        const std::u16string name = Join(classKeyName, sub);
        HRESULT hr = CreateKey(HKEY_CLASSES_ROOT, {}, name, key);
        if (SUCCEEDED(hr)) hr = SetString(key.get(), name, nullptr, target);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CPlugInRegistratorBase::WriteTreatAsGuid(const GUID& target) { return WriteTreatAs(GuidToString(target)); }

HRESULT CPlugInRegistratorBase::RequireEntry(const PlugInEntry& entry, const char* section, std::u16string_view name)
{
    // The section must give a default or at least one numbered value; the time stamp and the name
    // are checked after it.
    if (entry.Default.empty() && entry.Values.empty())
        return Fail(E_INVALIDARG, ProblemKind::Description,
                    std::string("the section [") + section + "] is missing or names nothing (Default=, 1=, 2=...)");
    if (timeStamp_ == 0)
        return Fail(E_INVALIDARG, ProblemKind::Description, "[Common] TimeStamp is missing or not valid");
    if (name.empty()) return Fail(E_INVALIDARG, ProblemKind::Description, "[Common] Manufacturer is missing or empty");
    return S_OK;
}

HRESULT CPlugInRegistratorBase::RegisterHtmlPlugIn(std::u16string_view name)
{
    try {
        std::u16string progId;
        // The chain stops at the first failure: ProgID check, requirements, class, HTML key,
        // directories, time stamp, installed type, then TreatAs.
        HRESULT hr = CheckedProgId(name, progId);
        if (SUCCEEDED(hr)) hr = RequireEntry(html_, "HTML", name);
        if (SUCCEEDED(hr)) hr = CreateProgIdAndClass(progId);
        if (SUCCEEDED(hr)) hr = WriteEntryKey(Join(progId, u"HTML"), html_);
        if (SUCCEEDED(hr)) hr = WriteDirectories(progId);
        if (SUCCEEDED(hr)) hr = WriteTimeStamp(progId);
        if (SUCCEEDED(hr)) hr = WriteInstalledPlugInType(progId, kHtmlPlugIn);
        // The user database is shown by the host itself, not through a TreatAs class.
        if (SUCCEEDED(hr) && name != u"UserDatabase")
            hr = WriteTreatAsGuid(plugInDataType_ == kLampPlugInData ? kLampHtmlHostClass : kHtmlHostClass);
        // Any success code from the chain is returned as S_OK.
        return FAILED(hr) ? hr : S_OK;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, ProblemKind::Registry, "out of memory");
    }
}

HRESULT CPlugInRegistratorBase::RegisterExecutablePlugIn(std::u16string_view name)
{
    try {
        std::u16string progId;
        // The same chain as for HTML plug-ins, with the Executable entry and no TreatAs class.
        HRESULT hr = CheckedProgId(name, progId);
        if (SUCCEEDED(hr)) hr = RequireEntry(executable_, "Executable", name);
        if (SUCCEEDED(hr)) hr = CreateProgIdAndClass(progId);
        if (SUCCEEDED(hr)) hr = WriteEntryKey(Join(progId, u"Executable"), executable_);
        if (SUCCEEDED(hr)) hr = WriteDirectories(progId);
        if (SUCCEEDED(hr)) hr = WriteTimeStamp(progId);
        if (SUCCEEDED(hr)) hr = WriteInstalledPlugInType(progId, kExecutablePlugIn);
        return FAILED(hr) ? hr : S_OK;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, ProblemKind::Registry, "out of memory");
    }
}

HRESULT CPlugInRegistratorBase::RegisterComPlugIn(std::u16string_view name, std::u16string_view classId)
{
    try {
        std::u16string progId;
        HRESULT hr = CheckedProgId(name, progId);
        if (FAILED(hr)) return hr;

        // Everything about the target class is checked before anything is written.
        std::u16string target, hostProgId;
        if (!classId.empty()) {
            const std::u16string text(classId);
            GUID clsid{};
            // CLSIDFromString takes a braced identifier or a registered ProgID.
            hr = CLSIDFromString(text.c_str(), &clsid);
            if (FAILED(hr))
                return Fail(hr, ProblemKind::Description,
                            "[Common] CLSID " + Shown(text) +
                                " is neither a class identifier such as {00000000-0000-0000-0000-000000000000}" +
                                " nor a registered ProgID");
            // A ProgID given in place of the class is written as the class it names.
            target = GuidFromString(text) ? text : GuidToString(clsid);
            LPOLESTR registered = nullptr;
            // ProgIDFromCLSID reads CLSID\{...}\ProgID and allocates the result with the COM task
            // allocator, freed once it is copied.
            hr = ProgIDFromCLSID(clsid, &registered);
            if (FAILED(hr))
                return Fail(hr, ProblemKind::Description,
                            "the class " + Narrow(target) + " of [Common] CLSID is not registered (HKEY_CLASSES_ROOT\\" +
                                Narrow(ClassKeyName(clsid)) + "\\ProgID is missing): register the component first");
            hostProgId = registered;
            CoTaskMemFree(registered);
            OpenKey host;
            // Checking the ProgID first keeps a name with a backslash from opening a path of keys.
            const LONG rc = CheckProgId(hostProgId) == ERROR_SUCCESS
                                ? RegOpenKeyExW(HKEY_CLASSES_ROOT, hostProgId.c_str(), 0, KEY_READ, host.put())
                                : static_cast<LONG>(ERROR_INVALID_NAME);
            if (rc != ERROR_SUCCESS)
                return Fail(HRESULT_FROM_WIN32(static_cast<DWORD>(rc)), ProblemKind::Description,
                            "the ProgID " + Shown(hostProgId) + " registered for the class " + Narrow(target) +
                                " of [Common] CLSID has no key of its own: register the component first");
        }

        // Writing begins only here, after every check on the target class has passed.
        hr = CreateProgIdAndClass(progId);
        if (FAILED(hr)) return hr;
        if (!target.empty()) {
            // Both TreatAs keys of the plug-in's class name the component's class.
            hr = WriteTreatAs(target);
            if (FAILED(hr)) return hr;
            OpenKey host;
            // The host ProgID is opened again, now for writing, to take EditFlags.
            const LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, hostProgId.c_str(), 0, KEY_READ | KEY_WRITE, host.put());
            if (rc != ERROR_SUCCESS) return RegistryFailure(rc, "open", hostProgId);
            hr = WriteEditFlags(host.get(), hostProgId);
            if (FAILED(hr)) return hr;
            // The version-independent ProgID is optional; a failure here is no failure.
            OpenKey vipKey, vipProgKey;
            std::u16string vip;
            const std::u16string vipName = u"CLSID\\" + target + u"\\VersionIndependentProgID";
            // The && chain stops at the first step that fails, and the result of the write is
            // ignored.
            if (RegOpenKeyExW(HKEY_CLASSES_ROOT, vipName.c_str(), 0, KEY_READ, vipKey.put()) == ERROR_SUCCESS &&
                QueryString(vipKey.get(), kMaxClassIdLength, vip) == ERROR_SUCCESS &&
                CheckProgId(vip) == ERROR_SUCCESS &&
                RegOpenKeyExW(HKEY_CLASSES_ROOT, vip.c_str(), 0, KEY_READ | KEY_WRITE, vipProgKey.put()) ==
                    ERROR_SUCCESS) {
                static constexpr BYTE kEditFlags[4] = {0x00, 0x00, 0x01, 0x00};
                RegSetValueExW(vipProgKey.get(), u"EditFlags", 0, REG_BINARY, kEditFlags, sizeof kEditFlags);
            }
        }
        hr = WriteDirectories(progId);
        if (SUCCEEDED(hr)) hr = WriteTimeStamp(progId);
        if (SUCCEEDED(hr)) hr = WriteInstalledPlugInType(progId, kComPlugIn);
        return FAILED(hr) ? hr : S_OK;
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, ProblemKind::Registry, "out of memory");
    }
}

HRESULT CPlugInRegistratorBase::DeletePlugInKeys(std::u16string_view progId)
{
    const std::u16string clsidKeyName = Join(progId, u"CLSID");
    OpenKey clsidKey;
    LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, clsidKeyName.c_str(), 0, KEY_READ, clsidKey.put());
    std::u16string text;
    // The default value of ProgID\CLSID is read; a missing key or missing value both give
    // ERROR_FILE_NOT_FOUND.
    if (rc == ERROR_SUCCESS) rc = QueryString(clsidKey.get(), kMaxReadClassId, text);
    if (rc == ERROR_FILE_NOT_FOUND) {
        problem_ = Narrow(progId) + " is not registered (no HKEY_CLASSES_ROOT\\" + Narrow(clsidKeyName) +
                   "): nothing changed";
        // S_FALSE means nothing was found to remove; the message is kept without a ProblemKind.
        return S_FALSE;
    }
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA && rc != ERROR_INVALID_DATA)
        return RegistryFailure(rc, "read", clsidKeyName);
    // Only a real class identifier names a class key: anything else could
    // name CLSID itself or another program's class.
    const auto clsid = rc == ERROR_SUCCESS ? GuidFromString(text) : std::nullopt;
    if (!clsid)
        return Fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), ProblemKind::Registry,
                    "HKEY_CLASSES_ROOT\\" + Narrow(clsidKeyName) + " holds no class identifier (" + Shown(text) +
                        "): nothing changed; registering the plug-in again repairs it");
    // Closing the CLSID handle here, before the tree that holds it is deleted.
    clsidKey.put();

    // The not-installed entry of an earlier unregistration is what an
    // unregistration leaves: doing it again would only make a new class.
    const std::u16string installedName = Join(progId, u"Installed");
    OpenKey installed;
    // value starts at 1 so a failed read is not taken for 0; only a four-byte REG_DWORD of 0
    // counts as the not-installed entry.
    DWORD type = 0, value = 1, size = sizeof value;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, installedName.c_str(), 0, KEY_READ, installed.put()) == ERROR_SUCCESS &&
        RegQueryValueExW(installed.get(), u"PlugInType", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof value && value == 0) {
        problem_ = Narrow(progId) + " is not registered (HKEY_CLASSES_ROOT\\" + Narrow(installedName) +
                   " holds the not-installed entry): nothing changed";
        return S_FALSE;
    }

    const std::u16string classKeyName = ClassKeyName(*clsid);
    // The class tree goes first, then the ProgID tree; a tree already gone is not an error.
    rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, classKeyName.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return RegistryFailure(rc, "delete", classKeyName);
    const std::u16string prog(progId);
    rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, prog.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return RegistryFailure(rc, "delete", prog);
    return S_OK;
}

HRESULT CPlugInRegistratorBase::UnregisterPlugIn(std::u16string_view name)
{
    try {
        std::u16string progId;
        HRESULT hr = CheckedProgId(name, progId);
        if (FAILED(hr)) return hr;
        hr = DeletePlugInKeys(progId);
        // S_FALSE is passed up as well, so no not-installed entry is written over nothing.
        if (hr != S_OK) return hr;
        // Reset clears the entries and the time stamp, so the not-installed entry is written with
        // empty values and a time stamp of 0.
        Reset();
        return WriteNotInstalledEntry(name);
    } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, ProblemKind::Registry, "out of memory");
    }
}

HRESULT CPlugInRegistratorBase::WriteNotInstalledEntry(std::u16string_view name)
{
    std::u16string progId;
    HRESULT hr = CheckedProgId(name, progId);
    // The ProgID tree was just deleted, so CreateProgIdAndClass finds no identifier and makes a
    // new class, which classId_ then holds.
    if (SUCCEEDED(hr)) hr = CreateProgIdAndClass(progId);
    if (SUCCEEDED(hr)) hr = WriteEntryKey(Join(progId, u"HTML"), html_);
    if (SUCCEEDED(hr)) hr = WriteDirectories(progId);
    if (SUCCEEDED(hr)) hr = WriteTimeStamp(progId);
    if (SUCCEEDED(hr)) hr = WriteInstalledPlugInType(progId, 0);
    if (SUCCEEDED(hr)) hr = WriteTreatAsGuid(kNotInstalledClass);
    return FAILED(hr) ? hr : S_OK;
}

// ---- The program ----

namespace {

constexpr char kUsage[] =
    "usage: register [-u | /u]\n"
    "Registers the plug-in that register.ini beside this program describes, under HKEY_CLASSES_ROOT;\n"
    "with -u or /u removes it and leaves its not-installed entry.\n";

// The running program's path with its extension replaced by ".ini".
bool IniPathOfProgram(std::u16string& programPath, std::u16string& iniPath)
{
    std::u16string buffer(kMaxSystemPath + 1, u'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A count equal to the buffer size means the path was truncated.
    if (n == 0 || n >= buffer.size()) return false;
    buffer.resize(n);
    programPath = buffer;
    // PathFindExtensionW points at the last '.' of the file name, or at its end when there is
    // none, so ".../register.exe" and ".../register" both give ".../register.ini".
    const std::size_t extension = static_cast<std::size_t>(PathFindExtensionW(buffer.c_str()) - buffer.c_str());
    iniPath = buffer.substr(0, extension) + u".ini";
    return true;
}

// Registry problems exit with 3; description and other problems with 1.
int ExitCodeFor(ProblemKind kind) { return kind == ProblemKind::Registry ? 3 : 1; }

// The bytes of the .ini file, as far as the profile reader takes them;
// empty when it cannot be read (the profile calls then say why).
std::string IniBytes(const std::string& path)
{
    std::string bytes;
    // A negative descriptor means the file could not be opened as a regular file, and the result
    // is empty.
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return bytes;
    struct stat st {};
    // A file larger than kMaxProfileFileSize gives no bytes.
    if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) <= kMaxProfileFileSize) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // An interrupted read is retried; end of file or an error stops, and the bytes are cut
            // to what was read.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return bytes;
}

// A file without a byte-order mark is Windows-1252 text. When its bytes are
// UTF-8 with characters beyond ASCII it was most likely saved as UTF-8, and
// those characters read as others: the warning names the first such line
// and both of its readings.
std::string Utf8Warning(std::string_view bytes)
{
    // A UTF-8 or UTF-16 byte-order mark means the file is read as Unicode, so no warning applies.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF" || bytes.substr(0, 2) == "\xFF\xFE" ||
        bytes.substr(0, 2) == "\xFE\xFF")
        return {};
    const auto high =
        std::find_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    std::u16string asUtf8;
    // A file of ASCII alone reads the same either way, and one that is not strictly valid UTF-8
    // throughout is no UTF-8; neither gets a warning.
    if (high == bytes.end() || !Utf8ToUtf16Strict(bytes, asUtf8)) return {};
    const std::size_t at = static_cast<std::size_t>(high - bytes.begin());
    const std::size_t newline = bytes.rfind('\n', at);
    const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::size_t end = std::min(bytes.find_first_of("\r\n", at), bytes.size());
    const std::string_view line = bytes.substr(start, end - start);
    const auto lineNumber = 1 + std::count(bytes.begin(), high - static_cast<std::ptrdiff_t>(at - start), '\n');
    return "has no byte-order mark, so it is read as Windows-1252 text, but its bytes are UTF-8: line " +
           std::to_string(lineNumber) + " " + Shown(Utf8ToUtf16(line)) + " reads as " + Shown(AnsiToUtf16(line)) +
           "; save it as Windows-1252, or as UTF-8 with a byte-order mark";
}

const char* TypeName(int type)
{
    // Called only after a successful registration, when the type is one of the three, so the
    // default covers the executable type.
    switch (type) {
    case kHtmlPlugIn: return "HTML plug-in";
    case kComPlugIn: return "COM component plug-in";
    default: return "executable plug-in";
    }
}

class ComScope {
public:
    // CoUninitialize is called only when CoInitialize succeeded, S_FALSE included.
    ComScope() : initialised_(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComScope()
    {
        if (initialised_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialised_;
};

int Run(const std::vector<std::string>& arguments)
{
    bool unregister = false;
    // Arguments are taken in order: help ends the run with 0 even after -u, and any unknown
    // argument ends it with 2.
    for (const std::string& argument : arguments) {
        if (argument == "-u" || argument == "/u") {
            unregister = true;
        } else if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "register: unknown argument \"%s\"\n%s", argument.c_str(), kUsage);
            return 2;
        }
    }

    // COM stays initialised for the whole run, which CLSIDFromString, ProgIDFromCLSID and
    // CoCreateGuid need.
    const ComScope com;
    std::u16string programPath, iniPath;
    if (!IniPathOfProgram(programPath, iniPath)) {
        std::fputs("register: cannot find the path of this program\n", stderr);
        return 1;
    }
    const std::string ini = Narrow(iniPath);
    // Checked before the registrar reads, to give a plain message for a missing or unreadable
    // file.
    const DWORD readable = CheckIniFile(iniPath);
    if (readable != ERROR_SUCCESS) {
        std::fprintf(stderr, "register: cannot read %s: %s\n", ini.c_str(), Win32Text(readable).c_str());
        return 1;
    }
    const std::string bytes = IniBytes(ini);
    // The warning is printed but does not stop the run.
    if (const std::string warning = Utf8Warning(bytes); !warning.empty())
        std::fprintf(stderr, "register: warning: %s %s\n", ini.c_str(), warning.c_str());

    CPlugInRegistratorBase registrator;
    // The program path set here is what InprocServer32 gets.
    registrator.SetProgramPath(programPath);
    // The result is kept and checked only when registering, since unregistering needs nothing but
    // the manufacturer.
    const HRESULT read = registrator.ReadIniFile(iniPath);
    const std::string readProblem = registrator.Problem();

    std::u16string name;
    std::string problem;
    // The manufacturer is read again on its own, so an overlong or unusable name stops both modes.
    if (FAILED(ReadManufacturer(iniPath, name, &problem))) {
        std::fprintf(stderr, "register: %s: %s\n", ini.c_str(), problem.c_str());
        return 1;
    }
    if (name.empty()) {
        const std::u16string caption = u"Error in " + std::u16string(PathFindFileNameW(iniPath.c_str()));
        MessageBoxW(nullptr, u"No Manufacturer Name specified", caption.c_str(), MB_OK);
        // Which file, and what it lacks.
        const bool blank = std::all_of(bytes.begin(), bytes.end(), [](char c) {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n';
        });
        std::fprintf(stderr, "register: %s: %s\n", ini.c_str(),
                     blank ? "the file is empty; it needs a [Common] section with a line Manufacturer=<name>"
                           : "[Common] Manufacturer is missing or empty; it needs a line Manufacturer=<name>");
        return 1;
    }
    // Made after ReadIniFile, so the prefix follows the data type the file gives.
    const std::string progId = Narrow(MakeProgId(registrator.GetProgIdPrefix(), name));

    HRESULT hr = S_OK;
    if (unregister) {
        // The plug-in goes even when the rest of its description is refused.
        hr = registrator.UnregisterPlugIn(name);
        // S_FALSE means there was nothing to remove: the note goes to stdout and the exit code is
        // 0.
        if (hr == S_FALSE) {
            std::fprintf(stdout, "register: %s\n", registrator.Problem().c_str());
            return 0;
        }
    } else {
        if (FAILED(read)) {
            std::fprintf(stderr, "register: %s: %s\n", ini.c_str(), readProblem.c_str());
            return 1;
        }
        switch (registrator.PlugInType()) {
        case kHtmlPlugIn: hr = registrator.RegisterHtmlPlugIn(name); break;
        case kComPlugIn: {
            std::u16string classId;
            // Only a COM plug-in reads the CLSID, and an unusable one stops here.
            if (FAILED(ReadClassIdString(iniPath, classId, &problem))) {
                std::fprintf(stderr, "register: %s: %s\n", ini.c_str(), problem.c_str());
                return 1;
            }
            hr = registrator.RegisterComPlugIn(name, classId);
            // An empty CLSID registers without a TreatAs class, and a warning says so.
            if (SUCCEEDED(hr) && classId.empty())
                std::fprintf(stderr,
                             "register: warning: %s: [Common] CLSID is empty, so the COM plug-in names no component "
                             "(it gets no TreatAs class); give the component's class as CLSID={...}\n",
                             ini.c_str());
            break;
        }
        case kExecutablePlugIn: hr = registrator.RegisterExecutablePlugIn(name); break;
        default:
            std::fprintf(stderr, "register: %s: [Common] PlugInType %d is none of 2 (HTML), 3 (COM component), "
                                 "4 (executable)\n",
                         ini.c_str(), registrator.PlugInType());
            return 1;
        }
    }
    if (FAILED(hr)) {
        // Description problems are prefixed with the .ini path; registry problems carry their key
        // in the message.
        if (registrator.Kind() == ProblemKind::Description)
            std::fprintf(stderr, "register: %s: %s\n", ini.c_str(), registrator.Problem().c_str());
        else
            std::fprintf(stderr, "register: %s\n", registrator.Problem().c_str());
        return ExitCodeFor(registrator.Kind());
    }
    // After unregistering, ClassId is the new class of the not-installed entry.
    const std::string clsid = GuidToStringA(registrator.ClassId());
    if (unregister)
        std::fprintf(stdout, "register: unregistered %s; its not-installed entry has the class %s\n", progId.c_str(),
                     clsid.c_str());
    else
        std::fprintf(stdout, "register: registered %s (%s) with the class %s\n", progId.c_str(),
                     TypeName(registrator.PlugInType()), clsid.c_str());
    return 0;
}

} // namespace

int WinMain(const std::vector<std::string>& arguments)
{
    // Memory running out anywhere in Run ends the program with exit code 1.
    try {
        return Run(arguments);
    } catch (const std::bad_alloc&) {
        std::fputs("register: out of memory\n", stderr);
        return 1;
    }
}
