/*
 * Answers FormatMessage for system messages from a built-in table of English texts. Lookup checks
 * the flags and the language. FindText finds the text by binary search, falling back to the Win32
 * code inside a wrapped HRESULT. Expand replaces escapes and numbered inserts, drawn through
 * Inserts from a va_list or a pointer array, and ApplyWidth sets the line breaks. FormatMessageW
 * and FormatMessageA copy the result into the caller's buffer, converting it to ANSI for the
 * latter. win::SystemMessageText gives the same texts inside the program, with every insert
 * replaced by one string or dropped.
 */
#include "platform/win/message_text.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/win/errors.h"
#include "platform/win/text.h"

namespace {

struct MessageEntry {
    DWORD id;
    const char16_t* text;
};

// Sorted by code, as unsigned values; the line end is added when formatting.
constexpr MessageEntry kSystemMessages[] = {
    {0, u"The operation completed successfully."},
    {1, u"Incorrect function."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {4, u"The system cannot open the file."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {11, u"An attempt was made to load a program with an incorrect format."},
    {12, u"The access code is invalid."},
    {13, u"The data is invalid."},
    {14, u"Not enough memory resources are available to complete this operation."},
    {15, u"The system cannot find the drive specified."},
    {17, u"The system cannot move the file to a different disk drive."},
    {18, u"There are no more files."},
    {19, u"The media is write protected."},
    {21, u"The device is not ready."},
    {25, u"The drive cannot locate a specific area or track on the disk."},
    {29, u"The system cannot write to the specified device."},
    {30, u"The system cannot read from the specified device."},
    {31, u"A device attached to the system is not functioning."},
    {32, u"The process cannot access the file because it is being used by another process."},
    {33, u"The process cannot access the file because another process has locked a portion of the file."},
    {38, u"Reached the end of the file."},
    {39, u"The disk is full."},
    {50, u"The request is not supported."},
    {80, u"The file exists."},
    {87, u"The parameter is incorrect."},
    {109, u"The pipe has been ended."},
    {110, u"The system cannot open the device or file specified."},
    {111, u"The file name is too long."},
    {112, u"There is not enough space on the disk."},
    {120, u"This function is not supported on this system."},
    {122, u"The data area passed to a system call is too small."},
    {123, u"The filename, directory name, or volume label syntax is incorrect."},
    {126, u"The specified module could not be found."},
    {127, u"The specified procedure could not be found."},
    {131, u"An attempt was made to move the file pointer before the beginning of the file."},
    {145, u"The directory is not empty."},
    {158, u"The segment is already unlocked."},
    {161, u"The specified path is invalid."},
    {183, u"Cannot create a file when that file already exists."},
    {206, u"The filename or extension is too long."},
    {223, u"The file size exceeds the limit allowed and cannot be saved."},
    {234, u"More data is available."},
    {259, u"No more data is available."},
    {267, u"The directory name is invalid."},
    {534, u"Arithmetic result exceeded 32 bits."},
    {998, u"Invalid access to memory location."},
    {1004, u"Invalid flags."},
    {1009, u"The configuration registry database is corrupt."},
    {1010, u"The configuration registry key is invalid."},
    {1011, u"The configuration registry key could not be opened."},
    {1012, u"The configuration registry key could not be read."},
    {1013, u"The configuration registry key could not be written."},
    {1015, u"The registry is corrupted. The structure of one of the files containing registry data is corrupted, "
           u"or the system's memory image of the file is corrupted, or the file could not be recovered because the "
           u"alternate copy or log was absent or corrupted."},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion."},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page."},
    {1114, u"A dynamic link library (DLL) initialization routine failed."},
    {1168, u"Element not found."},
    {1223, u"The operation was canceled by the user."},
    {1418, u"Thread does not have a clipboard open."},
    {1460, u"This operation returned because the timeout period expired."},
    {1815, u"The specified resource language ID cannot be found in the image file."},
    {0x00030200, u"The underlying file was converted to compound file format."},
    {0x8000000A, u"The data necessary to complete this operation is not yet available."},
    {0x80004001, u"Not implemented"},
    {0x80004002, u"No such interface supported"},
    {0x80004003, u"Invalid pointer"},
    {0x80004004, u"Operation aborted"},
    {0x80004005, u"Unspecified error"},
    {0x8000FFFF, u"Catastrophic failure"},
    {0x80010106, u"Cannot change thread mode after it is set."},
    {0x80020001, u"Unknown interface."},
    {0x80020003, u"Member not found."},
    {0x80020004, u"Parameter not found."},
    {0x80020005, u"Type mismatch."},
    {0x80020006, u"Unknown name."},
    {0x80020007, u"No named arguments."},
    {0x80020008, u"Bad variable type."},
    {0x80020009, u"Exception occurred."},
    {0x8002000A, u"Out of present range."},
    {0x8002000B, u"Invalid index."},
    {0x8002000C, u"Unknown language."},
    {0x8002000D, u"Memory is locked."},
    {0x8002000E, u"Invalid number of parameters."},
    {0x8002000F, u"Parameter not optional."},
    {0x80020010, u"Invalid callee."},
    {0x80020011, u"Does not support a collection."},
    {0x80020012, u"Division by zero."},
    {0x8002801D, u"Library not registered."},
    {0x8002802B, u"Element not found."},
    {0x80029C4A, u"Error loading type library/DLL."},
    {0x80030001, u"Unable to perform requested operation."},
    {0x80030002, u"%1 could not be found."},
    {0x80030003, u"The path %1 could not be found."},
    {0x80030004, u"There are insufficient resources to open another file."},
    {0x80030005, u"Access Denied."},
    {0x80030006, u"Attempted an operation on an invalid object."},
    {0x80030008, u"There is insufficient memory available to complete operation."},
    {0x80030009, u"Invalid pointer error."},
    {0x80030012, u"There are no more entries to return."},
    {0x80030013, u"Disk is write-protected."},
    {0x80030019, u"An error occurred during a seek operation."},
    {0x8003001D, u"A disk error occurred during a write operation."},
    {0x8003001E, u"A disk error occurred during a read operation."},
    {0x80030020, u"A share violation has occurred."},
    {0x80030021, u"A lock violation has occurred."},
    {0x80030050, u"%1 already exists."},
    {0x80030057, u"Invalid parameter error."},
    {0x80030070, u"There is insufficient disk space to complete operation."},
    {0x800300F0, u"Illegal write of non-simple property to simple property set."},
    {0x800300FA, u"An API call exited abnormally."},
    {0x800300FB, u"The file %1 is not a valid compound file."},
    {0x800300FC, u"The name %1 is not valid."},
    {0x800300FD, u"An unexpected error occurred."},
    {0x800300FE, u"That function is not implemented."},
    {0x800300FF, u"Invalid flag error."},
    {0x80030100, u"Attempted to use an object that is busy."},
    {0x80030101, u"The storage has been changed since the last commit."},
    {0x80030102, u"Attempted to use an object that has ceased to exist."},
    {0x80030103, u"Can't save."},
    {0x80030104, u"The compound file %1 was produced with an incompatible version of storage."},
    {0x80030105, u"The compound file %1 was produced with a newer version of storage."},
    {0x80030106, u"Share.exe or equivalent is required for operation."},
    {0x80030107, u"Illegal operation called on non-file based storage."},
    {0x80030108, u"Illegal operation called on object with extant marshallings."},
    {0x80030109, u"The docfile has been corrupted."},
    {0x80030110, u"OLE32.DLL has been loaded at the wrong address."},
    {0x80030111, u"The compound file is too large for the current implementation"},
    {0x80030112, u"The compound file was not created with the STGM_SIMPLE flag"},
    {0x80030201, u"The file download was aborted abnormally.  The file is incomplete."},
    {0x80030202, u"The file download has been terminated."},
    {0x80040110, u"Class does not support aggregation (or class object is remote)"},
    {0x80040111, u"ClassFactory cannot supply requested class"},
    {0x80040112, u"Class is not licensed for use"},
    {0x80040150, u"Could not read key from registry"},
    {0x80040151, u"Could not write key to registry"},
    {0x80040152, u"Could not find the key in the registry"},
    {0x80040153, u"Invalid value for registry"},
    {0x80040154, u"Class not registered"},
    {0x80040155, u"Interface not registered"},
    {0x800401F0, u"CoInitialize has not been called."},
    {0x800401F1, u"CoInitialize has already been called."},
    {0x800401F3, u"Invalid class string"},
    {0x800401F4, u"Invalid interface string"},
    {0x800401F5, u"Application not found"},
    {0x800401F8, u"DLL for class not found"},
    {0x800401F9, u"Error in the DLL"},
    {0x800401FB, u"Object is not registered"},
    // The database layer's results, in the words of the database components.
    {0x80040E10, u"No value given for one or more required parameters."},
    {0x80040E14, u"One or more errors occurred during processing of command."},
    {0x80040E21, u"Multiple-step OLE DB operation generated errors. Check each OLE DB status value, if available. No work was done."},
    {0x80040E31, u"Execution stopped because a resource limit was reached. No results have been returned."},
    {0x80040E37, u"The specified table does not exist."},
    {0x80040E73, u"The initialization string is not in the format the provider expects."},
    {0x800A0BB9, u"Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another."},
    {0x800A0BCD, u"Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record."},
    {0x800A0CB3, u"Object or provider is not capable of performing requested operation."},
    {0x800A0CC1, u"Item cannot be found in the collection corresponding to the requested name or ordinal."},
    {0x800A0D27, u"Object is already in collection. Cannot append."},
    {0x800A0D5D, u"Application uses a value of the wrong type for the current operation."},
    {0x800A0E78, u"Operation is not allowed when the object is closed."},
    {0x800A0E79, u"Operation is not allowed when the object is open."},
    {0x800A0E7A, u"Provider cannot be found. It may not be properly installed."},
};

// The binary search in FindText depends on this order; an entry added out of place stops the build
// here.
static_assert(std::is_sorted(std::begin(kSystemMessages), std::end(kSystemMessages),
                             [](const MessageEntry& a, const MessageEntry& b) { return a.id < b.id; }));

const char16_t* FindText(DWORD id)
{
    const auto at = [](DWORD wanted) -> const char16_t* {
        const auto it = std::lower_bound(std::begin(kSystemMessages), std::end(kSystemMessages), wanted,
                                         [](const MessageEntry& e, DWORD v) { return e.id < v; });
        // lower_bound gives the first entry not below the wanted code. It is a hit only when its
        // id is equal, so a code that falls between two entries gives null.
        return it != std::end(kSystemMessages) && it->id == wanted ? it->text : nullptr;
    };
    if (const char16_t* text = at(id)) return text;
    // A failure wrapped from a Win32 code reads as that code.
    const HRESULT hr = static_cast<HRESULT>(id);
    // For example, 0x80070002 (HRESULT_FROM_WIN32(2)) misses the table, has facility
    // FACILITY_WIN32, and reads as code 2, "The system cannot find the file specified." Failures
    // of other facilities, such as 0x80030002, must be in the table themselves.
    if (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32) return at(HRESULT_CODE(hr));
    return nullptr;
}

bool LanguageKnown(DWORD languageId)
{
    const WORD primary = PRIMARYLANGID(static_cast<LANGID>(languageId));
    // Only ids that fit in 16 bits pass, and only when their primary language, the low ten bits,
    // is neutral or English: 0 and 0x0409 pass, 0x0407 and 0x10409 do not.
    return languageId <= 0xFFFF && (primary == LANG_NEUTRAL || primary == LANG_ENGLISH);
}

// Where the strings of the inserts come from.
class Inserts {
public:
    // With FORMAT_MESSAGE_ARGUMENT_ARRAY the pointer holds no va_list at all but an array of
    // DWORD_PTR values, which Get reads by index.
    Inserts(DWORD flags, va_list* arguments) : array_((flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) != 0), list_(arguments) {}
    bool Present() const { return list_ != nullptr; }

    // The n-th argument (1-based) as a pointer.
    const void* Get(unsigned n) const
    {
        // Every insert is taken as a pointer to a string: %3 is the third element of the array, or
        // the third pointer-sized argument of the list.
        if (array_) return reinterpret_cast<const void*>(reinterpret_cast<const DWORD_PTR*>(list_)[n - 1]);
        // Each call walks a copy of the list from its start, so the caller's va_list stays where
        // it was and inserts can be used in any order and more than once.
        va_list walk;
        va_copy(walk, *list_);
        const void* p = nullptr;
        for (unsigned i = 0; i < n; ++i) p = va_arg(walk, const void*);
        va_end(walk);
        return p;
    }

private:
    bool array_;
    va_list* list_;
};

// Expands the escapes and inserts of a message text. False when an insert
// has no argument to take.
bool Expand(std::u16string_view text, DWORD flags, const Inserts& inserts, bool wide, std::u16string& out)
{
    // With FORMAT_MESSAGE_IGNORE_INSERTS every character, escapes included, is copied as it
    // stands. A '%' that ends the text is copied in every case.
    const bool ignore = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c != u'%' || ignore || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char16_t n = text[++i];
        if (n >= u'1' && n <= u'9') {
            unsigned index = n - u'0';
            // At most two digits make the index: "%12" takes insert 12, and "%123" takes insert 12
            // followed by a literal 3.
            if (i + 1 < text.size() && text[i + 1] >= u'0' && text[i + 1] <= u'9') index = index * 10 + (text[++i] - u'0');
            // A text with an insert but no arguments fails instead of printing the bare marker;
            // Lookup turns this into ERROR_INVALID_PARAMETER.
            if (!inserts.Present()) return false;
            const void* arg = inserts.Get(index);
            // The inserts of FormatMessageW are UTF-16 strings; those of FormatMessageA are ANSI
            // strings, converted here so that the text stays UTF-16 until the end.
            if (wide) out += View16(static_cast<const char16_t*>(arg));
            else out += AnsiToUtf16(ViewA(static_cast<const char*>(arg)));
        } else if (n == u'0') {
            // "%0" ends the text there; whatever follows it is dropped.
            break;
        } else if (n == u'n') {
            out += u"\r\n";
        } else if (n == u'r') {
            out += u'\r';
        } else if (n == u't') {
            out += u'\t';
        } else {
            out += n;  // "%%", "%.", "%!", "% " stand for the character itself
        }
    }
    return true;
}

// One line, or lines of at most `width` characters broken at blanks.
std::u16string ApplyWidth(std::u16string_view text, unsigned width)
{
    // Width 0 keeps the text's own line breaks and adds the one line end that the table leaves
    // out.
    if (width == 0) return std::u16string(text) + u"\r\n";
    std::u16string flat;
    // For any other width, the text's own line breaks become blanks and trailing blanks go, so
    // that only the width decides where lines break. The maximum width mask asks for one line with
    // no line end.
    for (char16_t c : text) flat += (c == u'\r' || c == u'\n') ? u' ' : c;
    while (!flat.empty() && flat.back() == u' ') flat.pop_back();
    if (width == FORMAT_MESSAGE_MAX_WIDTH_MASK) return flat;
    std::u16string out;
    std::size_t lineStart = 0;
    while (flat.size() - lineStart > width) {
        // Example with width 10 and "The disk is full.": the last blank at or before index 10 is
        // at 8, so "The disk" makes one line. The blank is skipped, and the 8 characters of "is
        // full." fit as the last line, which gets no line end.
        std::size_t cut = flat.rfind(u' ', lineStart + width);
        // When there is no blank after the line's start, the line is cut hard at the width.
        if (cut == std::u16string::npos || cut <= lineStart) cut = lineStart + width;  // a word longer than a line
        out.append(flat, lineStart, cut - lineStart);
        out += u"\r\n";
        lineStart = cut;
        while (lineStart < flat.size() && flat[lineStart] == u' ') ++lineStart;
    }
    out.append(flat, lineStart, std::u16string::npos);
    return out;
}

// The finished text, or 0 with the last error set.
DWORD Lookup(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, va_list* arguments, bool wide,
             std::u16string& text)
{
    const bool system = (flags & FORMAT_MESSAGE_FROM_SYSTEM) != 0;
    const bool module = (flags & FORMAT_MESSAGE_FROM_HMODULE) != 0;
    // Only FORMAT_MESSAGE_FROM_SYSTEM texts are served. Neither an allocated buffer nor a caller's
    // string is supported, and FORMAT_MESSAGE_FROM_HMODULE is accepted only with a null source,
    // which leaves the system table.
    if ((flags & (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING)) || !system || (module && source)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Failures are checked in order: bad flags first, then an unknown language, then an unknown
    // message id.
    if (!LanguageKnown(languageId)) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return 0;
    }
    const char16_t* found = FindText(messageId);
    if (!found) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    try {
        std::u16string expanded;
        if (!Expand(found, flags, Inserts(flags, arguments), wide, expanded)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Masking the flags with FORMAT_MESSAGE_MAX_WIDTH_MASK leaves their low bits, which give
        // the width.
        text = ApplyWidth(expanded, flags & FORMAT_MESSAGE_MAX_WIDTH_MASK);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // 1 only signals success; each caller measures the text itself.
    return 1;
}

}  // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments)
{
    std::u16string text;
    if (!Lookup(flags, source, messageId, languageId, arguments, true, text)) return 0;
    // The text needs one more slot for the NUL, so a 20-character text needs a size of 21 or more.
    // A buffer that is too small gets an empty string when it has room for one, and no part of the
    // text.
    if (!buffer || text.size() >= size) {
        if (buffer && size) buffer[0] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    // The returned length does not count the NUL.
    return static_cast<DWORD>(text.size());
}

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments)
{
    std::u16string text;
    if (!Lookup(flags, source, messageId, languageId, arguments, false, text)) return 0;
    std::string narrow;
    try {
        // The text is converted before it is measured, since the ANSI text can differ in length
        // from the UTF-16 one; the size check counts bytes.
        narrow = Utf16ToAnsi(text);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!buffer || narrow.size() >= size) {
        if (buffer && size) buffer[0] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(narrow.begin(), narrow.end(), buffer);
    buffer[narrow.size()] = 0;
    return static_cast<DWORD>(narrow.size());
}

namespace win {

// Returns the table text as it stands: no escapes or inserts expanded and no line end added. An
// unknown id gives an empty string.
std::u16string SystemMessageText(DWORD messageId)
{
    const char16_t* text = FindText(messageId);
    return text ? std::u16string(text) : std::u16string();
}

std::u16string SystemMessageText(DWORD messageId, std::u16string_view insert)
{
    const char16_t* found = FindText(messageId);
    if (!found) return {};
    // The text is expanded as FormatMessage expands it, every insert as a
    // mark; each mark then takes the insert, or goes with a blank beside it.
    static constexpr char16_t kMark[] = u"\x01";
    // Each of the 99 slots points at the one-character mark, so any insert from %1 to %99 finds an
    // argument and Expand does not fail for lack of one.
    DWORD_PTR marks[99];
    std::fill(std::begin(marks), std::end(marks), reinterpret_cast<DWORD_PTR>(kMark));
    std::u16string expanded;
    if (!Expand(found, FORMAT_MESSAGE_ARGUMENT_ARRAY,
                Inserts(FORMAT_MESSAGE_ARGUMENT_ARRAY, reinterpret_cast<va_list*>(marks)), true, expanded))
        return {};
    std::u16string out;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
        if (expanded[i] != kMark[0]) {
            out += expanded[i];
        } else if (!insert.empty()) {
            out += insert;
        } else if (i + 1 < expanded.size() && expanded[i + 1] == u' ') {
            ++i;  // the blank after the mark
        } else if (!out.empty() && out.back() == u' ') {
            out.pop_back();  // a mark at the end of a phrase
        }
    }
    // Dropping a leading mark can leave a lower-case start: "%1 could not be found." with no
    // insert becomes "could not be found.", and then "Could not be found."
    if (insert.empty() && !out.empty() && out.front() >= u'a' && out.front() <= u'z')
        out.front() = static_cast<char16_t>(out.front() - u'a' + u'A');
    return out;
}

}  // namespace win
