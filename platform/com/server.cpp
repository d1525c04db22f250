// The exports of in-process server libraries: class objects from the
// library's table, and its registration below HKEY_CLASSES_ROOT.
#include "platform/com/server.h"

#include "platform/com/classkeys.h"
#include "platform/registry/registry.h"
#include "platform/win/text.h"

#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <new>
#include <optional>
#include <system_error>

namespace com {

namespace {

using detail::ClassKeyPath;
using detail::IsUsableProgId;
using detail::WriteClassesRootString;

// RegCreateKeyExW creates the key or opens an existing one; the handle is closed at once, so the
// key exists with no value set, and the registry status is returned unchanged.
LONG CreateKey(const std::u16string& path)
{
    HKEY key = nullptr;
    const LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                    nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return rc;
}

// With a null value only the key is created, so an entry without a name still gets its key but no
// default value.
LONG WriteKey(const std::u16string& path, const char16_t* name, const char16_t* value)
{
    return value ? WriteClassesRootString(path, name, value) : CreateKey(path);
}

// A delete that finds nothing counts as success, so registering over an absent key or
// unregistering twice does not fail.
bool Deleted(LONG rc)
{
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// Whether `address` lies in a segment of the main program.
bool InMainProgram(const void* address)
{
    // The capture-less callback cannot see locals, so the address goes in and the result comes out
    // through this struct, passed as the void pointer.
    struct Query {
        ElfW(Addr) address;
        bool found;
    } query{reinterpret_cast<ElfW(Addr)>(address), false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* q = static_cast<Query*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                const ElfW(Addr) start = info->dlpi_addr + ph.p_vaddr;
                // A loaded segment covers dlpi_addr + p_vaddr up to, but not including, that plus
                // p_memsz. For example, base 0x400000, p_vaddr 0x1000 and p_memsz 0x2000 cover
                // 0x401000 to 0x402FFF.
                if (ph.p_type == PT_LOAD && q->address >= start && q->address < start + ph.p_memsz) q->found = true;
            }
            return 1; // the main program comes first; it is the only one asked
        },
        &query);
    return query.found;
}

// A null ProgID means there is none and passes; a set one must satisfy IsUsableProgId.
bool Usable(const char16_t* progId)
{
    return !progId || IsUsableProgId(progId);
}

// Writes go in this order: class key, InprocServer32, ProgID pair, version-independent pair,
// Programmable, TypeLib. The first failing write returns its status and leaves what was written
// before it in place.
LONG RegisterClass(const ServerClass& c, std::u16string_view modulePath)
{
    const std::u16string guid = GuidToString(*c.clsid);
    const std::u16string key = ClassKeyPath(*c.clsid);
    // The class key is written anew: nothing of an earlier registration stays.
    LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    if (!Deleted(rc)) return rc;
    if ((rc = WriteKey(key, nullptr, c.name)) != ERROR_SUCCESS) return rc;
    const std::u16string server = key + u"\\InprocServer32";
    if ((rc = WriteClassesRootString(server, nullptr, modulePath)) != ERROR_SUCCESS) return rc;
    if (c.threadingModel && (rc = WriteClassesRootString(server, u"ThreadingModel", c.threadingModel)) != ERROR_SUCCESS)
        return rc;
    if (c.progId) {
        const std::u16string progId = c.progId;
        if ((rc = WriteClassesRootString(key + u"\\ProgID", nullptr, progId)) != ERROR_SUCCESS) return rc;
        if ((rc = WriteKey(progId, nullptr, c.name)) != ERROR_SUCCESS) return rc;
        if ((rc = WriteClassesRootString(progId + u"\\CLSID", nullptr, guid)) != ERROR_SUCCESS) return rc;
    }
    if (c.versionIndependentProgId) {
        const std::u16string vi = c.versionIndependentProgId;
        if ((rc = WriteClassesRootString(key + u"\\VersionIndependentProgID", nullptr, vi)) != ERROR_SUCCESS) return rc;
        if ((rc = WriteKey(vi, nullptr, c.name)) != ERROR_SUCCESS) return rc;
        if ((rc = WriteClassesRootString(vi + u"\\CLSID", nullptr, guid)) != ERROR_SUCCESS) return rc;
        // CurVer is written only when both ProgIDs are set and differ. For example, "Acme.Widget"
        // gets CurVer = "Acme.Widget.1", while identical names get none.
        if (c.progId && vi != c.progId &&
            (rc = WriteClassesRootString(vi + u"\\CurVer", nullptr, c.progId)) != ERROR_SUCCESS)
            return rc;
    }
    if (c.programmable && (rc = CreateKey(key + u"\\Programmable")) != ERROR_SUCCESS) return rc;
    if (c.typeLib && (rc = WriteClassesRootString(key + u"\\TypeLib", nullptr, c.typeLib)) != ERROR_SUCCESS) return rc;
    return ERROR_SUCCESS;
}

// Removes <progId> while its CLSID names `clsid`.
bool RemoveProgId(const char16_t* progId, REFCLSID clsid)
{
    // A null ProgID leaves nothing to remove and counts as success.
    if (!progId) return true;
    std::u16string value;
    const LONG rc = detail::ReadClassesRootString(std::u16string(progId) + u"\\CLSID", &value);
    // A missing key or CLSID value means nothing of this class is there, which is success; other
    // read errors fail.
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    const std::optional<GUID> owner = GuidFromString(value);
    // A value that does not parse as a GUID is also left alone.
    if (!owner || *owner != clsid) return true; // another server's now
    return Deleted(RegDeleteTreeW(HKEY_CLASSES_ROOT, progId));
}

} // namespace

HRESULT ServerGetClassObject(std::span<const ServerClass> classes, REFCLSID clsid, REFIID riid, LPVOID* ppv)
{
    // The out pointer is cleared first, so it stays null when no entry matches.
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The first entry with this CLSID and a factory wins. Entries with a null clsid or no factory
    // are skipped, so a later duplicate is never reached.
    for (const ServerClass& c : classes)
        if (c.clsid && *c.clsid == clsid && c.createFactory) return c.createFactory(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerRegister(std::span<const ServerClass> classes, std::u16string_view modulePath)
{
    // All checks run before any write, so a bad path or ProgID anywhere in the table leaves the
    // registry untouched.
    if (modulePath.empty() || modulePath.find(u'\0') != std::u16string_view::npos) return E_INVALIDARG;
    for (const ServerClass& c : classes)
        if (!c.clsid || !Usable(c.progId) || !Usable(c.versionIndependentProgId)) return E_INVALIDARG;
    try {
        for (const ServerClass& c : classes)
            if (RegisterClass(c, modulePath) != ERROR_SUCCESS) return SELFREG_E_CLASS;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT ServerUnregister(std::span<const ServerClass> classes)
{
    // Failures are collected rather than returned at once, so one key that cannot be removed does
    // not stop the rest of the table from being unregistered.
    bool failed = false;
    try {
        for (const ServerClass& c : classes) {
            // Without a CLSID no key can be named. An unusable ProgID is skipped, so that name
            // never reaches RegDeleteTreeW.
            if (!c.clsid) continue;
            if (Usable(c.progId)) failed |= !RemoveProgId(c.progId, *c.clsid);
            if (Usable(c.versionIndependentProgId)) failed |= !RemoveProgId(c.versionIndependentProgId, *c.clsid);
            failed |= !Deleted(RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyPath(*c.clsid).c_str()));
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return failed ? SELFREG_E_CLASS : S_OK;
}

std::u16string ModulePathOf(const void* address)
{
    try {
        Dl_info info{};
        // dladdr fails or gives no file name for addresses outside any loaded object; both yield
        // the empty result.
        if (!dladdr(address, &info) || !info.dli_fname) return {};
        std::filesystem::path path = info.dli_fname;
        std::error_code ec;
        // For the main program the loader gives argv[0]; ask the kernel.
        if (InMainProgram(address)) path = std::filesystem::read_symlink("/proc/self/exe", ec);
        // A failed read of the link, or an empty file name, gives the empty result.
        if (ec || path.empty()) return {};
        // weakly_canonical resolves symlinks and dot segments as far as the path exists. If it
        // fails, absolute at least anchors a relative name to the current directory.
        std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
        if (ec) canonical = std::filesystem::absolute(path, ec);
        if (ec) return {};
        return Utf8ToUtf16(canonical.string());
    } catch (const std::bad_alloc&) {
        // Running out of memory gives the same empty result as an unknown module, which
        // InprocServer::Register turns into SELFREG_E_CLASS.
        return {};
    }
}

} // namespace com
