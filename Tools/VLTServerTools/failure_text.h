// What the server tells its clients beside a failing result: an error object
// on the calling thread (GetErrorInfo) whose description names the file,
// folder or argument at fault and says why, as a user reads it. The result
// codes stay those of the calls that failed.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/objbase.h"

class CDatabaseBase;

namespace vlt {

// The source of the server's error objects.
inline constexpr char16_t kErrorSource[] = u"Veltra.TYXServerHelper";

// Leaves an error object with the description and returns hr.
HRESULT ReportFailure(HRESULT hr, std::u16string_view description);
// The description of the calling thread's error object, which it takes
// (empty when there is none).
std::u16string TakeErrorDescription();

// Why a path names no file that can be read: "<path>: no such file",
// "... its folder <folder> does not exist", "<path> is a folder, not a
// <kind>", "... access denied" and the like; empty for a readable file.
std::u16string WhyNoFile(std::u16string_view path, std::u16string_view kind = u"file");

// Why a TYX file load of `path` failed with `hr`: the path with what the
// file is instead ("not a TYX file: it holds XML", an Eulumdat file, a
// ciphered file, an empty file), or the load's own reason.
std::u16string WhyNotATyxFile(std::u16string_view path, HRESULT hr);

// Why the file at `path` was not written with `hr`: a missing folder on
// the way, a folder in its place, or the write's own reason.
std::u16string WhyNotWritten(std::u16string_view path, HRESULT hr);

// Why a database of a connection string did not open with `hr`: the string
// that does not parse or names no file, the missing file or folder of its
// Data Source, or the open's own reason for that file.
std::u16string WhyNoDatabase(std::u16string_view connectionString, HRESULT hr);

// Why a product load from `database` failed with `hr`: the stored query the
// database lacks, or the one that failed with its reason, when the last
// query note is of that result; else the calling thread's error object
// (taken); empty when neither says anything.
std::u16string WhyNotLoaded(CDatabaseBase& database, HRESULT hr);

// Why the photometry file at `path`, in the photometric data folder
// `folder`, did not load with `hr`: a missing folder or file by name, else
// `detail` (what the object's own error object said), else the line of a
// damaged Eulumdat file or the result's text.
std::u16string WhyNoPhotometry(std::u16string_view folder, std::u16string_view path, HRESULT hr,
                               std::u16string_view detail);

}  // namespace vlt
