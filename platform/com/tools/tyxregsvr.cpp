// tyxregsvr [-u] <library>: registers an in-process server library (its
// DllRegisterServer) or, with -u, unregisters it (DllUnregisterServer).
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/com/objbase.h"
#include "platform/win/message_text.h"
#include "platform/win/text.h"

namespace {

using ServerEntry = HRESULT (*)();

int Usage()
{
    std::fprintf(stderr, "usage: tyxregsvr [-u] <library>\n"
                         "  registers an in-process server library; -u unregisters it\n");
    return 2;
}

std::string Describe(HRESULT hr)
{
    std::string text = Utf16ToUtf8(win::SystemMessageText(static_cast<DWORD>(hr), u""));
    if (text.empty()) text = "Unknown failure.";
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
    return std::string(code) + " " + text;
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

    std::error_code ec;
    if (!std::filesystem::is_regular_file(library, ec)) {
        std::fprintf(stderr, "tyxregsvr: %s: no such file\n", library);
        return 3;
    }
    // An absolute path: the library records where it was loaded from.
    const std::filesystem::path path = std::filesystem::absolute(library, ec);
    if (ec) {
        std::fprintf(stderr, "tyxregsvr: %s: %s\n", library, ec.message().c_str());
        return 3;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        std::fprintf(stderr, "tyxregsvr: %s cannot be loaded: %s\n", path.c_str(), why ? why : "unknown reason");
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
        std::fprintf(stderr, "tyxregsvr: %s in %s failed: %s\n", entryName, path.c_str(), Describe(hr).c_str());
        return 1;
    }
    std::fprintf(stderr, "tyxregsvr: %s in %s succeeded.\n", entryName, path.c_str());
    return 0;
}
