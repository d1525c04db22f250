/*
 * Maps module handles, which are the load bases of loaded objects, to file paths and back, using
 * dladdr, dl_iterate_phdr and /proc/self/exe. BaseOf turns any address into the base of the object
 * that holds it, and the executable's handle comes from the program headers named in the auxiliary
 * vector. GetModuleHandle lists the loaded objects and compares each one's path with the name
 * asked for. GetModuleFileName goes the other way through ModuleFilePath and CopyTruncated.
 * Failures set the last error and give NULL, 0 or an empty string, with ERROR_NOT_ENOUGH_MEMORY
 * when an allocation throws.
 */
#include "platform/win/module.h"

#include "platform/win/errors.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

#include <algorithm>
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <new>
#include <stdlib.h>
#include <string>
#include <sys/auxv.h>
#include <unistd.h>
#include <vector>

namespace {

HMODULE BaseOf(const void* address)
{
    Dl_info info{};
    // Gives null when the address is null or lies in no loaded object. Otherwise dli_fbase is the
    // load base of the object that holds it, which is what an HMODULE is here.
    if (!address || !::dladdr(address, &info) || !info.dli_fbase) return nullptr;
    return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE MainModule()
{
    // The program headers of the executable lie inside its first mapping.
    return BaseOf(reinterpret_cast<const void*>(::getauxval(AT_PHDR)));
}

std::string ExecutablePath()
{
    std::string buf(256, '\0');
    for (;;) {
        // readlink adds no NUL and cuts a long target without saying so. A result that fills the
        // whole buffer may therefore be cut, so the buffer is doubled (256, then 512 and so on)
        // and read again until the length falls short of it.
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string Absolute(const char* name)
{
    if (!name || !*name) return {};
    // An absolute name passes as it is; a relative one goes through realpath and is kept unchanged
    // if that fails.
    if (name[0] == '/') return name;
    char resolved[PATH_MAX];
    return ::realpath(name, resolved) ? std::string(resolved) : std::string(name);
}

struct Loaded {
    std::string name;
    const void* address;
};

int Collect(struct dl_phdr_info* info, size_t, void* data)
{
    auto& out = *static_cast<std::vector<Loaded>*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
        // Only the first loadable segment of each object is recorded. Its address lies inside the
        // object, which is all BaseOf needs to find the object's base.
        const void* address = reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        out.push_back(Loaded{info->dlpi_name ? info->dlpi_name : "", address});
        break;
    }
    return 0;
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

HMODULE FindLoaded(std::string name)
{
    // "libfoo" becomes "libfoo.so". A name with a slash is compared with whole paths, any other
    // name with the last path element only.
    if (name.find('.') == std::string::npos) name += ".so";
    std::vector<Loaded> loaded;
    ::dl_iterate_phdr(Collect, &loaded);
    const bool byPath = name.find('/') != std::string::npos;
    const HMODULE main = MainModule();
    for (const auto& l : loaded) {
        const HMODULE base = BaseOf(l.address);
        if (!base) continue;
        // The executable's own entry is named from /proc/self/exe rather than from its
        // dl_iterate_phdr name.
        const std::string path = base == main ? ExecutablePath() : Absolute(l.name.c_str());
        if (path.empty()) continue;
        if (byPath ? path == name : BaseName(path) == name) return base;
    }
    return nullptr;
}

template <class Ch> DWORD CopyTruncated(const std::basic_string<Ch>& s, Ch* buffer, DWORD size)
{
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The text fits only when its length is below size, leaving room for the NUL: "abc" into size
    // 4 returns 3. Into size 3 it stores "ab" and the NUL and returns 3, the size, with
    // ERROR_INSUFFICIENT_BUFFER.
    if (s.size() < size) {
        std::copy(s.begin(), s.end(), buffer);
        buffer[s.size()] = Ch(0);
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(s.size());
    }
    std::copy(s.begin(), s.begin() + (size - 1), buffer);
    buffer[size - 1] = Ch(0);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

} // namespace

std::string ModuleFilePath(HMODULE module)
{
    try {
        const HMODULE main = MainModule();
        if (!module || module == main) {
            std::string exe = ExecutablePath();
            if (exe.empty()) SetLastError(ERROR_MOD_NOT_FOUND);
            return exe;
        }
        // dladdr only looks the address up among the loaded objects, so a
        // made-up handle is safe here.
        Dl_info info{};
        // An address inside a module but not at its base is refused, so only a handle equal to a
        // load base names a module.
        if (!::dladdr(module, &info) || info.dli_fbase != module || !info.dli_fname) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return {};
        }
        return Absolute(info.dli_fname);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
}

HMODULE ModuleFromAddress(const void* address)
{
    const HMODULE base = BaseOf(address);
    if (!base) SetLastError(ERROR_MOD_NOT_FOUND);
    return base;
}

HMODULE GetModuleHandleW(LPCWSTR name)
{
    if (!name) return MainModule();
    try {
        std::string path;
        HMODULE m = PosixPathFromWide(name, path) == ERROR_SUCCESS ? FindLoaded(path) : nullptr;
        if (!m) SetLastError(ERROR_MOD_NOT_FOUND);
        return m;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HMODULE GetModuleHandleA(LPCSTR name)
{
    if (!name) return MainModule();
    try {
        std::string path;
        HMODULE m = PosixPathFromAnsi(name, path) == ERROR_SUCCESS ? FindLoaded(path) : nullptr;
        if (!m) SetLastError(ERROR_MOD_NOT_FOUND);
        return m;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    try {
        const std::string path = ModuleFilePath(module);
        if (path.empty()) return 0;
        return CopyTruncated(WidePathFromPosix(path), buffer, size);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    try {
        const std::string path = ModuleFilePath(module);
        if (path.empty()) return 0;
        return CopyTruncated(AnsiPathFromPosix(path), buffer, size);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
