// Bulwark, the logger component: a logger hands out categories by name, and
// each text written to a category becomes one line of the user's log file,
//     <UTC time, ISO 8601> <category> <text>
// in $TYX_LOG_DIR/bulwark.log, else $XDG_STATE_HOME/tyx-tools/bulwark.log
// (default ~/.local/state/tyx-tools/bulwark.log). The file is only readable
// by its owner (0600, in folders of 0700 where the logger makes them), and
// control characters of a text are escaped so that a record stays one line.
//
// The class is built into every process that loads this library:
// CoCreateInstance(CLSID_Bulwark, nullptr, CLSCTX_ALL, IID_IBulwark, ...)
// finds it without any registry entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/oleauto.h"
#include "platform/com/unknwn.h"
#include "platform/win/time.h"

// A category of records.
struct IBulwarkCategory : IUnknown {
    static constexpr IID kIid{0x424F3086, 0x7706, 0x43D1, {0x81, 0xDA, 0xCE, 0x63, 0xB1, 0xAE, 0x25, 0x7A}};
    virtual HRESULT GetName(BSTR* name) = 0;
    // Appends one record with `text`; the result tells whether it reached the file.
    virtual HRESULT Write(BSTR text) = 0;

protected:
    ~IBulwarkCategory() = default;
};

struct IBulwark : IUnknown {
    static constexpr IID kIid{0x06877AA4, 0x89D3, 0x11D2, {0xBD, 0xAA, 0x00, 0xA0, 0x24, 0x4F, 0xB1, 0xA2}};
    // The category `name`: 1 to 64 characters without blanks or control
    // characters (E_INVALIDARG otherwise).
    virtual HRESULT GetCategory(BSTR name, IBulwarkCategory** category) = 0;

protected:
    ~IBulwark() = default;
};

inline constexpr const IID& IID_IBulwark = IBulwark::kIid;
inline constexpr const IID& IID_IBulwarkCategory = IBulwarkCategory::kIid;
// {06877AA5-89D3-11D2-BDAA-00A0244FB1A2}; defined in the library, so that
// a user of the class keeps the library (and its class) loaded.
extern const CLSID CLSID_Bulwark;

namespace bulwark {

// The longest record in bytes, its line feed included; a longer text is cut.
inline constexpr std::size_t kMaxRecordBytes = 4096;
inline constexpr std::size_t kMaxCategoryLength = 64;

// The folder of the log file (UTF-8), from the environment as above; empty
// when neither the variables nor a home folder name one.
std::string LogFolder();
std::string LogFilePath();

// The text as UTF-8 on one line: "\\" for a backslash, "\r", "\n", "\t",
// "\xHH" for the other C0 controls and DEL, "\u00HH" for the C1 controls;
// an unpaired surrogate becomes U+FFFD.
std::string EscapeText(std::u16string_view text);

// The whole line of a record with its line feed, at most kMaxRecordBytes;
// the text is cut at a character boundary when the line would be longer.
std::string FormatRecord(const SYSTEMTIME& utc, std::u16string_view category, std::u16string_view text);

// Appends a line to the log file in one write, creating the file (0600) and
// missing folders (0700) first. Refuses a log file that is a symbolic link or
// not a regular file.
HRESULT AppendRecord(std::string_view line);

}  // namespace bulwark
