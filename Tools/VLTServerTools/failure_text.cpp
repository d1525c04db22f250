/*
 * Builds the reason texts that go with a failing result by looking again at what failed: stat and
 * access on the path, the bytes of a file that did not load, the parse of a connection string, or
 * the database's last query note. The Why functions only return text; ReportFailure is what leaves
 * a text as the thread's error object, keeping the caller's result. WhyNoFile is the shared first
 * check of the product-file, database and photometry reasons, so a missing or unreadable file is
 * worded alike in all of them. The product-file, write, database and photometry reasons catch
 * bad_alloc and then return an empty text, which callers take as having nothing more to say.
 */
#include "Tools/VLTServerTools/failure_text.h"

#include "Tools/VLTServerTools/database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "luminaire/eulumdat.h"
#include "platform/com/errorinfo.h"
#include "platform/com/oleauto.h"
#include "platform/db/ado.h"
#include "platform/stg/stg.h"
#include "platform/win/errors.h"
#include "platform/win/message_text.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

namespace vlt {

namespace {

// A fixed phrase stands in when the system has no text for hr, so a reason never ends in an empty
// tail after ": ".
std::u16string SystemText(HRESULT hr)
{
    std::u16string text = win::SystemMessageText(static_cast<DWORD>(hr), u"");
    return text.empty() ? u"it cannot be read" : text;
}

// The same for a file that was being read: the system's text of a file
// over a bound speaks of saving.
std::u16string ReadingText(HRESULT hr)
{
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)) return u"it is larger than the reader takes, so it cannot be read";
    return SystemText(hr);
}

std::u16string Wide(const std::string& text) { return Utf8ToUtf16(text); }

// False both when stat fails and when the path is not a directory; stat follows symbolic links, so
// a link to a folder counts as a folder.
bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a POSIX path: "." for a bare name, "/" at the root.
std::string ParentOf(const std::string& path)
{
    // "a/b/c.db" gives "a/b", "c.db" gives "." and "/c.db" gives "/"; only the last slash is cut,
    // so "a/b/" gives "a/b".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool LooksLikeXml(const std::string& bytes)
{
    // Skips a UTF-8 byte-order mark, then spaces, tabs and line ends; a file shorter than three
    // bytes compares unequal and starts at 0. An empty or all-blank file is not XML.
    std::size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    return i < bytes.size() && bytes[i] == '<';
}

// A whole compound-file image in the ciphered stream format: its plain
// length first, then exactly the blocks that length needs. A compound file
// has at least its 512-byte header.
bool LooksCiphered(const std::string& bytes)
{
    // Four length bytes and at least one 8-byte block.
    if (bytes.size() < 12) return false;
    std::uint64_t plain = 0;
    // The first four bytes read as a little-endian unsigned length: 00 02 00 00 reads as 512.
    for (int i = 3; i >= 0; --i) plain = plain << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    // For plain = 512 the blocks are 512 / 8 + 1 = 65, so only a file of exactly 4 + 520 = 524
    // bytes passes.
    return plain >= 512 && bytes.size() == 4 + 8 * (plain / 8 + 1);
}

bool IsEulumdat(const std::string& bytes)
{
    // A throwaway model; only a result of exactly S_OK counts as Eulumdat.
    luminaire::LightEmittingObjModel scratch;
    return luminaire::ParseEulumdat(bytes, scratch) == S_OK;
}

}  // namespace

HRESULT ReportFailure(HRESULT hr, std::u16string_view description)
{
    // hr passes through unchanged, so callers can return the call's value directly.
    return com::ReportError(hr, kErrorSource, description);
}

std::u16string TakeErrorDescription()
{
    ComPtr<IErrorInfo> info;
    // GetErrorInfo clears the thread's error object as it hands it out, so a second call finds
    // nothing; S_FALSE means there was none.
    if (GetErrorInfo(0, info.ReleaseAndGetAddressOf()) != S_OK || !info) return {};
    com::BStr text;
    // A description that cannot be read is treated like no error object.
    if (FAILED(info->GetDescription(text.ReleaseAndGetAddressOf()))) return {};
    return std::u16string(text.View());
}

std::u16string WhyNotLoaded(CDatabaseBase& database, HRESULT hr)
{
    // The error object is taken first in every case, so it does not linger for a later call even
    // when the query note is what gets used.
    std::u16string why = TakeErrorDescription();
    const CDatabaseBase::QueryFailure& failure = database.LastQueryFailure();
    // The note speaks for this failure only when it carries the same result and names a query;
    // otherwise the error object's text, possibly empty, is the answer.
    if (failure.result != hr || failure.query.empty()) return why;
    const std::u16string& file = database.DataSource();
    // For a missing query the error object's text is dropped: the database file and the query name
    // say it all.
    if (failure.missing) return file + u": the database has no stored query " + failure.query;
    // Preference is the error object's text, then the note's reason, then a generic text naming
    // the file; the query name is always appended, as in "... (the stored query A or B)".
    if (why.empty()) why = failure.reason;
    if (why.empty()) why = file + u": the query cannot be run";
    return why + u" (the stored query " + failure.query + u")";
}

std::u16string WhyNoFile(std::u16string_view path, std::u16string_view kind)
{
    const std::u16string shown(path);
    std::string posix;
    if (PosixPathFromWide(path, posix) != ERROR_SUCCESS) return shown + u": not a usable path";
    struct stat st {};
    if (::stat(posix.c_str(), &st) != 0) {
        // errno is saved at once; the stat inside IsFolder below may overwrite it.
        const int error = errno;
        if (error == ENOENT) {
            const std::string parent = ParentOf(posix);
            // Only for a missing entry is the parent looked at, so the reason can point at a
            // missing folder rather than the file; a bare name checks ".".
            if (!IsFolder(parent)) return shown + u": no such file; its folder " + Wide(parent) + u" does not exist";
            return shown + u": no such file";
        }
        if (error == EACCES) return shown + u": access denied";
        // Any other error, such as a path component that is not a folder, uses the C library's
        // text.
        return shown + u": " + Wide(std::strerror(error));
    }
    // `kind` completes the sentence, as in "<path> is a folder, not a database file".
    if (S_ISDIR(st.st_mode)) return shown + u" is a folder, not a " + std::u16string(kind);
    // Devices, pipes and sockets end here.
    if (!S_ISREG(st.st_mode)) return shown + u" is not a file";
    // Read permission is checked after the type, so an unreadable folder is still reported as a
    // folder.
    if (::access(posix.c_str(), R_OK) != 0) return shown + u": access denied";
    return {};
}

std::u16string WhyNotATyxFile(std::u16string_view path, HRESULT hr)
{
    try {
        const std::u16string shown(path);
        if (std::u16string why = WhyNoFile(path, u"TYX file"); !why.empty()) return why;
        // A real compound file that still failed: the reason can only be the load's own result.
        if (StgIsStorageFile(shown.c_str()) == S_OK)
            return shown + u" is a compound file, but no TYX product can be read from it: " + ReadingText(hr);
        std::string bytes;
        // Read up to the Eulumdat size bound; a file that cannot be read within it gets the plain
        // "not a ... file" text.
        if (FAILED(luminaire::ReadFileBytes(shown, bytes, luminaire::kEulumdatFileLimit)))
            return shown + u" is not a TYX file";
        if (bytes.empty()) return shown + u" is empty, not a TYX file";
        // Each test names what the file is instead; the first match wins and whatever is left gets
        // the generic text.
        if (LooksLikeXml(bytes))
            return shown + u" is not a TYX file: it holds XML (a product's LoadFromFile reads the XML of a product)";
        if (IsEulumdat(bytes))
            return shown + u" is not a TYX file: it is an Eulumdat file (LoadPhotometricObjFromFile, or a product's "
                           u"LoadFromFile, reads it)";
        if (LooksCiphered(bytes))
            return shown + u" is not a TYX file the server can read: it looks ciphered with a password";
        return shown + u" is not a TYX file (a TYX file is a compound file)";
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::u16string WhyNotWritten(std::u16string_view path, HRESULT hr)
{
    try {
        const std::u16string shown(path);
        std::string posix;
        if (PosixPathFromWide(path, posix) != ERROR_SUCCESS) return shown + u": not a usable path";
        // A folder at the path itself is reported before its parent is checked.
        if (IsFolder(posix)) return shown + u" is a folder; a file cannot be written in its place";
        const std::string parent = ParentOf(posix);
        if (!IsFolder(parent)) return shown + u" cannot be written: its folder " + Wide(parent) + u" does not exist";
        // Path and parent folder are in order, so the reason is the write's own result.
        return shown + u" cannot be written: " + SystemText(hr);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::u16string WhyNoDatabase(std::u16string_view connectionString, HRESULT hr)
{
    try {
        adodb::ConnectionProperties properties;
        // The text names the argument bstrConnectionString, as the caller passed it.
        if (FAILED(adodb::ParseConnectionString(connectionString, properties)))
            return u"bstrConnectionString is no connection string (key=value pairs separated by \";\")";
        const std::u16string* source = properties.Find(u"Data Source");
        if (!source || source->empty()) return u"bstrConnectionString names no database file (Data Source=...)";
        // Prefixed so it reads "the database file <path>: no such file".
        if (std::u16string why = WhyNoFile(*source, u"database file"); !why.empty())
            return u"the database file " + why;
        // The file is there and readable; the reason is the open's result.
        return u"the database file " + *source + u" cannot be opened: " + ReadingText(hr);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::u16string WhyNoPhotometry(std::u16string_view folder, std::u16string_view path, HRESULT hr,
                               std::u16string_view detail)
{
    try {
        // An empty folder is not checked; the file path is then taken as given.
        if (!folder.empty()) {
            std::string posix;
            if (PosixPathFromWide(folder, posix) != ERROR_SUCCESS || !IsFolder(posix))
                return u"the photometric data folder " + std::u16string(folder) +
                       u" (bstrLDCPath) does not exist or is not a folder";
        }
        if (std::u16string why = WhyNoFile(path); !why.empty())
            return u"the photometry file " + why;
        // Once the file exists, what the photometric object's own error object said wins over the
        // analysis below.
        if (!detail.empty()) return std::u16string(detail);
        const std::u16string shown(path);
        std::string bytes;
        luminaire::LightEmittingObjModel scratch;
        int line = 0;
        std::u16string why;
        if (hr == HRESULT_FROM_WIN32(ERROR_INVALID_DATA) &&
            SUCCEEDED(luminaire::ReadFileBytes(shown, bytes, luminaire::kEulumdatFileLimit)) &&
            FAILED(luminaire::ParseEulumdat(bytes, scratch, &line, &why)) && line > 0)
            return shown + u", line " + Utf8ToUtf16(std::to_string(line)) + u": " +
                   (why.empty() ? u"that line of the Eulumdat file is missing or does not read" : why);
        // Shifting by 20 gives whole MiB, rounded down.
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE))
            return shown + u": larger than " + Utf8ToUtf16(std::to_string(luminaire::kEulumdatFileLimit >> 20)) +
                   u" MiB, the most an Eulumdat file may have; it cannot be read";
        // The general case: the result's own text.
        return shown + u": " + ReadingText(hr);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace vlt
