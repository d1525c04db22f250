// Module handles and module file names: the running executable and the
// shared libraries loaded into it.
//
// An HMODULE is the load address of the module, as on Windows, so it can be
// compared and handed around; the names come back with '/' (see path.h).
#pragma once

#include "platform/win/types.h"

#include <string>

// nullptr: the running executable. Otherwise a loaded module whose file name
// (or full path) is `name`, ".so" added when the name has no dot; NULL and
// ERROR_MOD_NOT_FOUND when none is loaded.
HMODULE GetModuleHandleW(LPCWSTR name);
HMODULE GetModuleHandleA(LPCSTR name);

// The full path of the module's file (nullptr: the executable, from
// /proc/self/exe). Returns the length without the NUL; when the buffer is too
// small, the path is cut to size - 1 characters and terminated, size is
// returned and the last error is ERROR_INSUFFICIENT_BUFFER. An unknown module
// gives 0 and ERROR_MOD_NOT_FOUND.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);

// The module that holds `address` (code or data), so that a shared library
// can find its own file: ModuleFromAddress(reinterpret_cast<const void*>(&SomeFunction)).
// NULL and ERROR_MOD_NOT_FOUND when no module holds it.
HMODULE ModuleFromAddress(const void* address);

// The UTF-8 path of a module's file; empty (and ERROR_MOD_NOT_FOUND) when
// the module is unknown.
std::string ModuleFilePath(HMODULE module);
