// Inside the COM library: reading and writing the class keys below
// HKEY_CLASSES_ROOT.
#pragma once

#include "platform/win/guid.h"

#include <string>
#include <string_view>

namespace com::detail {

// "CLSID\{...}" and, with `sub`, "CLSID\{...}\<sub>".
std::u16string ClassKeyPath(REFCLSID clsid, std::u16string_view sub = {});

// A ProgID that can name a key of its own: not empty, no backslash, no
// control character.
bool IsUsableProgId(std::u16string_view progId);

// The default value of HKEY_CLASSES_ROOT\<path> when it is a string
// (REG_EXPAND_SZ expanded from the environment), cut at its first NUL.
// ERROR_FILE_NOT_FOUND when the key or value is missing, ERROR_BAD_FORMAT
// when the value is not a string or is too long.
LONG ReadClassesRootString(const std::u16string& path, std::u16string* value);

// Creates HKEY_CLASSES_ROOT\<path> and sets its value `name` (null: the
// default value) to `value` as REG_SZ.
LONG WriteClassesRootString(const std::u16string& path, const char16_t* name, std::u16string_view value);

} // namespace com::detail
