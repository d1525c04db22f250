// The class table of the process, creation of objects by class, and the
// in-process server libraries found through the registry.
#include "platform/com/classkeys.h"
#include "platform/com/objbase.h"
#include "platform/win/text.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace com {

// `name` as exported by the library of `handle` itself; dlsym also searches
// the libraries it depends on, whose exports are not its own.
void* OwnLibrarySymbol(void* handle, const char* name)
{
    // dlsym on a library handle also searches that library's dependencies. So the file name that
    // dladdr reports for the found symbol is compared with the link-map name of the handle. When
    // either lookup fails, the symbol is returned unchecked. A symbol defined in a dependency
    // carries the dependency's file name and yields null.
    void* symbol = dlsym(handle, name);
    if (!symbol) return nullptr;
    link_map* map = nullptr;
    Dl_info info{};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return symbol;
    if (!dladdr(symbol, &info) || !info.dli_fname) return symbol;
    return std::strcmp(info.dli_fname, map->l_name) == 0 ? symbol : nullptr;
}

// Gives the table code the next_ link of a BuiltInClass, for walking and unlinking the built-in
// list.
struct ClassTableAccess {
    static BuiltInClass*& Next(BuiltInClass& c) noexcept { return c.next_; }
};

} // namespace com

namespace {

// One CoRegisterClassObject call. It holds a reference on the object until CoRevokeClassObject
// removes the entry.
struct Registration {
    DWORD cookie;
    CLSID clsid;
    DWORD context;
    ComPtr<IUnknown> object;
};

// The mutex guards all three members. builtIn is an intrusive singly linked list threaded through
// BuiltInClass::next_.
struct ClassTable {
    std::mutex mutex;
    std::vector<Registration> registered; // newest last
    com::BuiltInClass* builtIn = nullptr; // newest first
    DWORD lastCookie = 0;
};

// A function-local static, built on first use. A BuiltInClass constructed during another file's
// static initialization therefore finds the table ready.
ClassTable& Table()
{
    static ClassTable table;
    return table;
}

// getClassObject is never null in a stored entry. canUnloadNow is null when the library exports no
// DllCanUnloadNow of its own, and such a library is never freed.
struct Library {
    std::string path;
    void* handle;
    LPFNGETCLASSOBJECT getClassObject;
    LPFNCANUNLOADNOW canUnloadNow;
};

// Recursive: loading, asking and unloading a library runs its code, which may
// create objects of other servers in turn.
struct Libraries {
    std::recursive_mutex mutex;
    std::vector<Library> loaded;
};

Libraries& Libs()
{
    static Libraries libs;
    return libs;
}

template <class F> F FunctionOf(void* symbol)
{
    return reinterpret_cast<F>(symbol);
}

// The registry's server path as a path of this system.
std::string LibraryPath(std::u16string value)
{
    // Example: the value "\"plugins\\a.so\"" loses its quotes, becomes plugins/a.so, gets the
    // current directory joined in front, and is then normalized.
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
    for (char16_t& c : value)
        if (c == u'\\') c = u'/';
    std::filesystem::path path(Utf16ToUtf8(value));
    std::error_code ec;
    if (path.is_relative()) {
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (!ec) path = absolute;
    }
    // lexically_normal drops "." and ".." parts, so two spellings of one path meet the same entry
    // of Libs().loaded. Symbolic links are not resolved.
    return path.lexically_normal().string();
}

// The recursive lock is held across dlopen and DllGetClassObject. The library's code may call back
// into CoGetClassObject on this thread.
HRESULT GetFromLibrary(const std::string& path, REFCLSID clsid, REFIID riid, LPVOID* ppv)
{
    Libraries& libs = Libs();
    std::lock_guard lock(libs.mutex);
    const Library* library = nullptr;
    // Entries are keyed by the normalized path; a path is added only when no entry has it.
    for (const Library& l : libs.loaded)
        if (l.path == path) library = &l;
    if (!library) {
        // RTLD_NOW makes unresolved symbols fail dlopen here rather than later. RTLD_LOCAL keeps
        // the library's symbols out of the global scope.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return CO_E_DLLNOTFOUND;
        // A library that merely links another server does not hand out that server's classes
        // through the dependency's export.
        void* get = com::OwnLibrarySymbol(handle, "DllGetClassObject");
        if (!get) {
            dlclose(handle);
            return CO_E_ERRORINDLL;
        }
        try {
            libs.loaded.push_back(Library{path, handle, FunctionOf<LPFNGETCLASSOBJECT>(get),
                                          FunctionOf<LPFNCANUNLOADNOW>(com::OwnLibrarySymbol(handle, "DllCanUnloadNow"))});
        } catch (const std::bad_alloc&) {
            dlclose(handle);
            return E_OUTOFMEMORY;
        }
        // A pointer into the vector. It is used only before anything further is pushed.
        library = &libs.loaded.back();
    }
    // Asked under the lock, so that the library cannot go before its
    // factory counts as one of its objects.
    const LPFNGETCLASSOBJECT get = library->getClassObject;
    // The function pointer was copied first. A nested load by the library on this thread may grow
    // loaded and move its entries.
    return get(clsid, riid, ppv);
}

// REGDB_E_CLASSNOTREG when the process does not know the class.
HRESULT FromProcessTable(REFCLSID clsid, DWORD context, REFIID riid, LPVOID* ppv)
{
    // The object or creator is copied out under the lock and called after the lock is released.
    // QueryInterface or a creator may register or revoke classes, and std::mutex is not recursive.
    ComPtr<IUnknown> object;
    com::ClassFactoryCreator create = nullptr;
    {
        ClassTable& table = Table();
        std::lock_guard lock(table.mutex);
        // Searched from the newest registration. The registration's context must share a bit with
        // the request: one made with CLSCTX_LOCAL_SERVER does not answer a request for
        // CLSCTX_INPROC_SERVER alone.
        for (auto r = table.registered.rbegin(); r != table.registered.rend(); ++r) {
            if (r->clsid == clsid && (r->context & context)) {
                object = r->object;
                break;
            }
        }
        // Built-in classes are consulted only for in-process requests and only when no
        // registration matched, so a registration overrides a built-in class with the same CLSID.
        if (!object && (context & CLSCTX_INPROC_SERVER)) {
            for (com::BuiltInClass* c = table.builtIn; c; c = com::ClassTableAccess::Next(*c)) {
                if (c->Clsid() == clsid) {
                    create = c->Creator();
                    break;
                }
            }
        }
    }
    if (object) return object->QueryInterface(riid, ppv);
    if (create) return create(riid, ppv);
    return REGDB_E_CLASSNOTREG;
}

// Consumes the factory reference that the get call returned and releases it whatever
// CreateInstance returns. A success with a null factory becomes E_UNEXPECTED.
HRESULT CreateWith(HRESULT got, IClassFactory* factory, LPUNKNOWN outer, REFIID riid, LPVOID* ppv)
{
    if (FAILED(got)) return got;
    if (!factory) return E_UNEXPECTED;
    const HRESULT hr = factory->CreateInstance(outer, riid, ppv);
    factory->Release();
    return hr;
}

// No server library counts the objects of built-in classes in its
// DllCanUnloadNow, yet the library that holds them may have come along with a
// server library and would be unloaded with it while they live: it stays for
// the life of the process.
void KeepLoaded(const void* address) noexcept
{
    // dladdr finds the file that holds the creator. RTLD_NOLOAD only takes a handle when the file
    // is already loaded, and RTLD_NODELETE marks it as never unloaded. The extra reference is
    // dropped straight away.
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return;
    if (void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(handle);
}

} // namespace

// Pushes itself at the head, so the newest built-in class with a given CLSID is found first.
com::BuiltInClass::BuiltInClass(REFCLSID clsid, ClassFactoryCreator create) noexcept : clsid_(clsid), create_(create)
{
    KeepLoaded(reinterpret_cast<const void*>(create));
    ClassTable& table = Table();
    std::lock_guard lock(table.mutex);
    next_ = table.builtIn;
    table.builtIn = this;
}

// Unlinks by walking the pointers to the links. A class not in the list leaves it unchanged.
com::BuiltInClass::~BuiltInClass()
{
    ClassTable& table = Table();
    std::lock_guard lock(table.mutex);
    for (BuiltInClass** link = &table.builtIn; *link; link = &(*link)->next_) {
        if (*link == this) {
            *link = next_;
            break;
        }
    }
}

HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD clsContext, DWORD flags, LPDWORD cookie)
{
    // Zeroed first so that the caller sees 0 on every failure.
    if (!cookie) return E_INVALIDARG;
    *cookie = 0;
    if (!object || !(clsContext & CLSCTX_ALL) ||
        (flags & ~(REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE | REGCLS_SUSPENDED | REGCLS_SURROGATE)))
        return E_INVALIDARG;
    ClassTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Cookies count up from 1, and after 0xFFFFFFFF comes 1 again.
    DWORD next = table.lastCookie + 1;
    if (next == 0) next = 1; // 0 is never a cookie
    try {
        table.registered.push_back(Registration{next, clsid, clsContext, ComPtr<IUnknown>(object)});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Advanced only after the push succeeded, so a failed registration does not use up a number.
    table.lastCookie = next;
    *cookie = next;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    // Declared before the lock guard, so it is destroyed after the lock is released. Release may
    // run the object's destructor, which may call back into the table.
    ComPtr<IUnknown> object; // released outside the lock
    ClassTable& table = Table();
    std::lock_guard lock(table.mutex);
    for (auto r = table.registered.begin(); r != table.registered.end(); ++r) {
        if (r->cookie == cookie) {
            object = std::move(r->object);
            table.registered.erase(r);
            return S_OK;
        }
    }
    return CO_E_OBJNOTREG;
}

HRESULT CoGetClassObjectFromProcessTable(REFCLSID clsid, REFIID riid, LPVOID* ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // CLSCTX_ALL matches every registration and includes CLSCTX_INPROC_SERVER, so built-in classes
    // answer too.
    return FromProcessTable(clsid, CLSCTX_ALL, riid, ppv);
}

HRESULT CoCreateInstanceFromProcessTable(REFCLSID clsid, LPUNKNOWN outer, REFIID riid, LPVOID* ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    const HRESULT hr = CoGetClassObjectFromProcessTable(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    return CreateWith(hr, factory, outer, riid, ppv);
}

// The unnamed third parameter is ignored.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID, REFIID riid, LPVOID* ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!(clsContext & CLSCTX_ALL)) return E_INVALIDARG;
    try {
        const HRESULT hr = FromProcessTable(clsid, clsContext, riid, ppv);
        // The registry is read only when the process table does not know the class and in-process
        // servers are allowed. Any other result, such as E_NOINTERFACE from a registered object,
        // is returned as it is.
        if (hr != REGDB_E_CLASSNOTREG || !(clsContext & CLSCTX_INPROC_SERVER)) return hr;
        std::u16string server;
        const LONG rc =
            com::detail::ReadClassesRootString(com::detail::ClassKeyPath(clsid, u"InprocServer32"), &server);
        // An empty InprocServer32 default value counts as no registration.
        if (rc == ERROR_FILE_NOT_FOUND || (rc == ERROR_SUCCESS && server.empty())) return REGDB_E_CLASSNOTREG;
        if (rc == ERROR_BAD_FORMAT) return REGDB_E_INVALIDVALUE;
        if (rc != ERROR_SUCCESS) return REGDB_E_READREGDB;
        // ClassKeyPath, ReadClassesRootString and LibraryPath may throw std::bad_alloc, which the
        // handler below turns into E_OUTOFMEMORY.
        return GetFromLibrary(LibraryPath(std::move(server)), clsid, riid, ppv);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv)
{
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    const HRESULT hr =
        CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    return CreateWith(hr, factory, outer, riid, ppv);
}

void CoFreeUnusedLibraries()
{
    std::vector<void*> unused;
    {
        Libraries& libs = Libs();
        std::lock_guard lock(libs.mutex);
        // A library's answer runs its code, which may load or free others:
        // ask over a copy of the list.
        std::vector<Library> asked;
        // If the copy cannot be made, no library is freed this time.
        try {
            asked = libs.loaded;
            unused.reserve(asked.size());
        } catch (const std::bad_alloc&) {
            return;
        }
        for (const Library& l : asked) {
            // A library without DllCanUnloadNow, or one that answers anything but S_OK, stays
            // loaded.
            if (!l.canUnloadNow || l.canUnloadNow() != S_OK) continue;
            // The entry is looked up again in the live list, because the answer ran library code
            // that may have changed the list. An entry already gone is skipped.
            for (auto it = libs.loaded.begin(); it != libs.loaded.end(); ++it) {
                if (it->handle == l.handle && it->path == l.path) {
                    libs.loaded.erase(it);
                    unused.push_back(l.handle);
                    break;
                }
            }
        }
    }
    // dlclose runs after the lock is released, so unloading code that reaches Libs() again does
    // not run under the lock.
    for (void* handle : unused)
        dlclose(handle);
}

void CoFreeUnusedLibrariesEx(DWORD, DWORD)
{
    // Both arguments are ignored.
    CoFreeUnusedLibraries();
}
