/*
 * Formats log records and appends them to a per-user log file. LogFolder chooses the folder from
 * the environment or the password database. FormatRecord builds one line from the UTC time, the
 * escaped category and the escaped text, cut to kMaxRecordBytes. AppendRecord creates missing
 * folders as 0700 and the file as 0600, then writes the line. Every call reopens the file and
 * keeps no state between calls, and failures come back as HRESULTs.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "bulwark/bulwark.h"
#include "platform/win/errors.h"
#include "platform/win/text.h"

namespace bulwark {
namespace {

constexpr char kFileName[] = "bulwark.log";

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Writes exactly `digits` decimal digits, zero-padded on the left with higher digits dropped: 7
// with 3 digits gives "007", and 2026 with 2 gives "26". digits must stay within 1..8, the size of
// text.
void AppendNumber(std::string& out, unsigned value, int digits)
{
    char text[8];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(text, static_cast<std::size_t>(digits));
}

// "2026-12-16T02:25:17.123Z"
std::string IsoTime(const SYSTEMTIME& t)
{
    std::string out;
    AppendNumber(out, t.wYear, 4);
    out += '-';
    AppendNumber(out, t.wMonth, 2);
    out += '-';
    AppendNumber(out, t.wDay, 2);
    out += 'T';
    AppendNumber(out, t.wHour, 2);
    out += ':';
    AppendNumber(out, t.wMinute, 2);
    out += ':';
    AppendNumber(out, t.wSecond, 2);
    out += '.';
    AppendNumber(out, t.wMilliseconds, 3);
    out += 'Z';
    return out;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The escaped form of the character at text[i]; advances i past it.
std::string EscapeOne(std::u16string_view text, std::size_t& i)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char16_t c = text[i++];
    switch (c) {
    case u'\\': return "\\\\";
    case u'\r': return "\\r";
    case u'\n': return "\\n";
    case u'\t': return "\\t";
    default: break;
    }
    // C0 controls and DEL become \xHH; c is below 0x80 here, so c >> 4 stays inside the hex table.
    if (c < 0x20 || c == 0x7F) return {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    if (c >= 0x80 && c <= 0x9F) return {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
    // A valid pair is converted together into one four-byte UTF-8 sequence; i has already moved
    // past both units, hence the start at i - 2.
    if (IsHighSurrogate(c) && i < text.size() && IsLowSurrogate(text[i])) {
        ++i;
        return Utf16ToUtf8(text.substr(i - 2, 2));
    }
    return Utf16ToUtf8(std::u16string_view(&c, 1));  // a lone surrogate comes back as U+FFFD
}

// Makes the missing folders of `path`, each 0700 whatever the umask.
bool MakeFolders(const std::string& path)
{
    // Tries each prefix that ends just before a '/', then the whole path; starting at 1 skips the
    // empty prefix of an absolute path, so "/a/b" tries "/a" then "/a/b".
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        struct stat st;
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        // EEXIST is accepted for a folder made between the stat and the mkdir; chmod then sets
        // 0700 because the umask reduces mkdir's mode.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        ::chmod(part.c_str(), 0700);
    }
    return true;
}

HRESULT LastErrnoResult()
{
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
}

}  // namespace

std::string LogFolder()
{
    // Precedence is TYX_LOG_DIR as given, then an absolute XDG_STATE_HOME, then the home folder.
    if (std::string dir = Env("TYX_LOG_DIR"); !dir.empty()) return dir;
    // XDG: a relative value is to be ignored.
    if (std::string state = Env("XDG_STATE_HOME"); !state.empty() && state[0] == '/') return state + "/tyx-tools";
    std::string home = Env("HOME");
    // A missing or relative HOME falls back to the effective user's password entry; without an
    // absolute home the result is empty.
    if (home.empty() || home[0] != '/') {
        if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') home = pw->pw_dir;
        else return std::string();
    }
    return home + "/.local/state/tyx-tools";
}

std::string LogFilePath()
{
    const std::string folder = LogFolder();
    return folder.empty() ? folder : folder + "/" + kFileName;
}

std::string EscapeText(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) out += EscapeOne(text, i);
    return out;
}

std::string FormatRecord(const SYSTEMTIME& utc, std::u16string_view category, std::u16string_view text)
{
    std::string line = IsoTime(utc);
    line += ' ';
    line += EscapeText(category.substr(0, kMaxCategoryLength));
    line += ' ';
    for (std::size_t i = 0; i < text.size();) {
        const std::string escaped = EscapeOne(text, i);
        // A character's escape is added only whole, and only if it and the final newline still
        // fit: with 3 bytes left before the bound, the 2-byte escape \n fits, but a 4-byte UTF-8
        // character does not and ends the text.
        if (line.size() + escaped.size() + 1 > kMaxRecordBytes) break;
        line += escaped;
    }
    line += '\n';
    return line;
}

HRESULT AppendRecord(std::string_view line)
{
    try {
        const std::string folder = LogFolder();
        if (folder.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        if (!MakeFolders(folder)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        const std::string path = folder + "/" + kFileName;

        // Non-blocking, so that a FIFO in the file's place cannot stall the writer.
        constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        // O_EXCL tells a new file from an existing one, so only a file this call created gets its
        // mode set; an existing file is reopened without O_CREAT.
        int fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);  // the umask may have taken the owner's bits
        } else if (errno == EEXIST) {
            fd = ::open(path.c_str(), kFlags);
        }
        // With O_NOFOLLOW a link in the file's place fails with ELOOP, reported as access denied;
        // with O_NONBLOCK a FIFO without a reader fails at once.
        if (fd < 0) return errno == ELOOP ? E_ACCESSDENIED : LastErrnoResult();

        HRESULT hr = S_OK;
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            hr = LastErrnoResult();
        } else if (!S_ISREG(st.st_mode)) {
            hr = E_ACCESSDENIED;
        } else {
            // Loops over short writes, retrying on EINTR; a zero-byte write ends with
            // ERROR_WRITE_FAULT. An empty line writes nothing but still creates the file.
            while (!line.empty()) {
                const ssize_t n = ::write(fd, line.data(), line.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    hr = n < 0 ? LastErrnoResult() : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
                    break;
                }
                line.remove_prefix(static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace bulwark
