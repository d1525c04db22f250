// Message texts of result codes: FormatMessage over the system's message
// table, for the Win32 error codes and the COM results this system meets.
//
// Only the system table is a source here (FORMAT_MESSAGE_FROM_SYSTEM, with
// FORMAT_MESSAGE_FROM_HMODULE and a null module meaning the same); texts are
// the English ones, each ending in "\r\n" as Windows gives them. A result
// with FACILITY_WIN32 finds the text of its Win32 code. Buffers are the
// caller's: FORMAT_MESSAGE_ALLOCATE_BUFFER and FORMAT_MESSAGE_FROM_STRING are
// refused with ERROR_INVALID_PARAMETER.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/win/types.h"

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
inline constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
inline constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

inline constexpr WORD LANG_ENGLISH = 0x09;

// The failures FormatMessage itself reports.
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr DWORD ERROR_RESOURCE_LANG_NOT_FOUND = 1815;

// The text of `messageId` into `buffer` (`size` characters with the NUL).
// Returns the characters stored without the NUL, or 0 with the last error:
// ERROR_MR_MID_NOT_FOUND for a code the table lacks, ERROR_RESOURCE_LANG_NOT_FOUND
// for a language other than neutral (0) or English, ERROR_INSUFFICIENT_BUFFER
// when the text does not fit, ERROR_INVALID_PARAMETER for a text with inserts
// %1..%99 but no arguments. Inserts are strings: with
// FORMAT_MESSAGE_ARGUMENT_ARRAY `arguments` is really a DWORD_PTR array of
// string pointers, else a va_list of them. A width in
// FORMAT_MESSAGE_MAX_WIDTH_MASK drops the text's own line end; 0xFF keeps the
// text on one line, a smaller width breaks it at blanks with "\r\n".
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments);
// The same in the ANSI code page; `size` counts bytes, inserts are char strings.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments);

namespace win {
// The system's text of a code without its line end and with its inserts as
// they stand (for tools that print a failure); empty when the table has none.
std::u16string SystemMessageText(DWORD messageId);
// The same with every insert (%1 .. %99) replaced by `insert`, for a message
// to a user. An empty insert takes its marker away with one blank beside it
// ("The file %1 is not valid." reads "The file is not valid."), and a text
// that then starts in lower case starts with a capital.
std::u16string SystemMessageText(DWORD messageId, std::u16string_view insert);
}  // namespace win
