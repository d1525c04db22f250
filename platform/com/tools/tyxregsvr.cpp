// tyxregsvr [-u] <library>: registers an in-process server library (its
// DllRegisterServer) or, with -u, unregisters it (DllUnregisterServer).
// The library is named by its absolute path without "." and ".." parts,
// which is what the registration records. A library that is gone, or no
// longer loads, is unregistered by that path: every class whose
// InprocServer32 names it goes, with its ProgIDs and type libraries.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "platform/com/classkeys.h"
#include "platform/com/objbase.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"
#include "platform/com/tools/result_text.h"
#include "platform/registry/store.h"
#include "platform/win/shared_object.h"
#include "platform/win/text.h"

namespace {

using ServerEntry = HRESULT (*)();

int Usage()
{
    std::fprintf(stderr, "usage: tyxregsvr [-u] <library>\n"
                         "  registers an in-process server library; -u unregisters it (a library that is gone\n"
                         "  by the registrations that name its path)\n");
    return 2;
}

using tools::Describe;

// The subkey names of HKEY_CLASSES_ROOT\<path>.
std::vector<std::u16string> SubKeys(const std::u16string& path)
{
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

bool KeyExists(const std::u16string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::u16string DefaultValue(const std::u16string& path)
{
    std::u16string value;
    return com::detail::ReadClassesRootString(path, &value) == ERROR_SUCCESS ? value : std::u16string();
}

// Whether a recorded server path names the library: the same path once
// both are normalised.
bool NamesLibrary(std::u16string recorded, const std::vector<std::filesystem::path>& library)
{
    if (recorded.empty()) return false;
    for (char16_t& c : recorded)
        if (c == u'\\') c = u'/';
    const std::filesystem::path path = std::filesystem::path(Utf16ToUtf8(recorded)).lexically_normal();
    for (const auto& l : library)
        if (path == l) return true;
    return false;
}

// A hexadecimal number of a type library key ("1.0", "409").
bool Hex(std::u16string_view text, unsigned long& value)
{
    const std::string narrow = Utf16ToUtf8(text);
    const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value, 16);
    return ec == std::errc() && end == narrow.data() + narrow.size() && !narrow.empty();
}

// Removes every registration whose recorded path is the library's, for a
// library that cannot be asked to do so itself. The number of classes and
// type libraries removed; -1 when a removal failed.
int UnregisterByPath(const std::vector<std::filesystem::path>& library)
{
    int removed = 0;
    bool failed = false;
    for (const std::u16string& name : SubKeys(u"CLSID")) {
        const std::u16string key = u"CLSID\\" + name;
        const auto clsid = GuidFromString(name);
        if (!clsid || !NamesLibrary(DefaultValue(key + u"\\InprocServer32"), library)) continue;
        // Its ProgIDs, while they still name this class.
        for (const char16_t* sub : {u"ProgID", u"VersionIndependentProgID"}) {
            const std::u16string progId = DefaultValue(key + u"\\" + sub);
            if (!com::detail::IsUsableProgId(progId)) continue;
            const auto owner = GuidFromString(DefaultValue(progId + u"\\CLSID"));
            if (owner && *owner == *clsid) failed |= RegDeleteTreeW(HKEY_CLASSES_ROOT, progId.c_str()) != ERROR_SUCCESS;
        }
        failed |= RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()) != ERROR_SUCCESS;
        ++removed;
    }
    // TypeLib\{libid}\<major.minor>\<lcid>\win32 = the library.
    for (const std::u16string& name : SubKeys(u"TypeLib")) {
        const auto libid = GuidFromString(name);
        if (!libid) continue;
        bool removedHere = false;
        for (const std::u16string& version : SubKeys(u"TypeLib\\" + name)) {
            const std::size_t dot = version.find(u'.');
            unsigned long major = 0, minor = 0;
            if (dot == std::u16string::npos || !Hex(version.substr(0, dot), major) ||
                !Hex(version.substr(dot + 1), minor))
                continue;
            const std::u16string versionKey = u"TypeLib\\" + name + u"\\" + version;
            for (const std::u16string& locale : SubKeys(versionKey)) {
                unsigned long lcid = 0;
                const std::u16string recorded = DefaultValue(versionKey + u"\\" + locale + u"\\win32");
                if (!Hex(locale, lcid) || !NamesLibrary(recorded, library)) continue;
                failed |= FAILED(UnRegisterTypeLib(*libid, static_cast<WORD>(major), static_cast<WORD>(minor),
                                                   static_cast<LCID>(lcid), SYS_WIN32));
                ++removed;
                removedHere = true;
            }
        }
        // The interface keys are found from the library itself, which is
        // gone: once no version of the type library is left, those that
        // name it go too.
        if (!removedHere || KeyExists(u"TypeLib\\" + name)) continue;
        for (const std::u16string& iid : SubKeys(u"Interface")) {
            const std::u16string key = u"Interface\\" + iid;
            const auto owner = GuidFromString(DefaultValue(key + u"\\TypeLib"));
            if (owner && *owner == *libid) failed |= RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()) != ERROR_SUCCESS;
        }
    }
    return failed ? -1 : removed;
}

}  // namespace

int main(int argc, char** argv)
{
    bool unregister = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-u" || arg == "/u" || arg == "-U" || arg == "/U") {
            unregister = true;
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "tyxregsvr: unknown option %s\n", arg.c_str());
            return Usage();
        } else if (library) {
            std::fprintf(stderr, "tyxregsvr: one library at a time\n");
            return Usage();
        } else {
            library = argv[i];
        }
    }
    if (!library) return Usage();

    // An absolute path without "." and ".." parts: the library records
    // where it was loaded from.
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(library, ec).lexically_normal();
    if (ec) {
        std::fprintf(stderr, "tyxregsvr: %s: %s\n", library, ec.message().c_str());
        return 3;
    }
    // A registration may also record the path with its links resolved.
    std::vector<std::filesystem::path> names{path};
    if (const auto resolved = std::filesystem::weakly_canonical(path, ec); !ec && resolved != path)
        names.push_back(resolved);
    auto byPath = [&](const char* why) {
        const int removed = UnregisterByPath(names);
        if (removed < 0) {
            std::fprintf(stderr, "tyxregsvr: %s %s; removing what is registered from it failed\n", path.c_str(), why);
            return 1;
        }
        if (removed == 0) {
            std::fprintf(stderr, "tyxregsvr: %s %s, and nothing is registered from that path\n", path.c_str(), why);
            return 3;
        }
        std::fprintf(stderr, "tyxregsvr: %s %s; removed the %d registration%s that named it.\n", path.c_str(), why,
                     removed, removed == 1 ? "" : "s");
        return 0;
    };
    if (!std::filesystem::is_regular_file(path, ec)) {
        const bool folder = std::filesystem::is_directory(path, ec);
        const bool exists = folder || std::filesystem::exists(path, ec);
        if (unregister) return byPath(folder ? "is a folder" : exists ? "is not a file" : "does not exist");
        std::fprintf(stderr, "tyxregsvr: %s%s\n", path.c_str(),
                     folder ? " is a folder, not a library" : exists ? " is not a file" : ": no such file");
        return 3;
    }
    // The loader maps the file as it is: a copy cut short would kill this
    // process inside dlopen rather than be refused.
    if (const std::string problem = win::SharedObjectProblem(path); !problem.empty()) {
        const std::string why = problem.substr(std::min(problem.size(), path.native().size() + 2));
        if (unregister) return byPath(("cannot be loaded (" + why + ")").c_str());
        std::fprintf(stderr, "tyxregsvr: %s cannot be loaded: %s\n", path.c_str(), why.c_str());
        return 3;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        const std::string why = error ? error : "unknown reason";
        if (unregister) return byPath(("cannot be loaded (" + why + ")").c_str());
        std::fprintf(stderr, "tyxregsvr: %s cannot be loaded: %s\n", path.c_str(), why.c_str());
        return 3;
    }
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<ServerEntry>(com::OwnLibrarySymbol(handle, entryName));
    if (!entry) {
        std::fprintf(stderr, "tyxregsvr: %s does not export %s; it is no server library\n", path.c_str(), entryName);
        dlclose(handle);
        return 4;
    }

    const HRESULT init = OleInitialize(nullptr);
    const HRESULT hr = entry();
    if (SUCCEEDED(init)) OleUninitialize();
    // The library stays loaded: objects it registered may still run code at exit.
    if (FAILED(hr)) {
        // A registration fails as a whole when a hive does not read: that
        // hive, its file and line are the cause.
        const std::string damaged = tyx::registry::CorruptHivesText();
        std::fprintf(stderr, "tyxregsvr: %s in %s failed: %s\n%s", entryName, path.c_str(), Describe(hr).c_str(),
                     damaged.empty() ? "" : (damaged + "\n").c_str());
        return 1;
    }
    std::fprintf(stderr, "tyxregsvr: %s in %s succeeded.\n", entryName, path.c_str());
    return 0;
}
