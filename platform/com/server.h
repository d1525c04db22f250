// An in-process server library: its four exports, served from a table of its
// classes.
//
//     const com::ServerClass kClasses[] = {
//         {&CLSID_Widget, com::CreateClassFactory<Widget>, u"Widget Class",
//          u"Acme.Widget.1", u"Acme.Widget", u"Apartment"},
//     };
//     const com::InprocServer kServer{kClasses};
//     TYX_INPROC_SERVER_EXPORTS(kServer)
//
// Registration writes, below HKEY_CLASSES_ROOT:
//     CLSID\{clsid}                           default = name (the key is first removed with its subkeys)
//     CLSID\{clsid}\InprocServer32            default = the library's own path, ThreadingModel
//     CLSID\{clsid}\ProgID                    default = ProgID
//     CLSID\{clsid}\VersionIndependentProgID  default = version-independent ProgID
//     CLSID\{clsid}\Programmable, \TypeLib    when the entry asks for them
//     <ProgID>                                default = name; CLSID default = {clsid}
//     <VersionIndependentProgID>              default = name; CLSID; CurVer = ProgID
// Unregistration removes the class key, and each ProgID key only while its
// CLSID still names this class (a ProgID since taken over by another server
// stays).
#pragma once

#include "platform/com/comobject.h"
#include "platform/com/objbase.h"

#include <span>
#include <string>
#include <string_view>

namespace com {

struct ServerClass {
    const CLSID* clsid;
    ClassFactoryCreator createFactory;
    const char16_t* name = nullptr;                     // the class key's default value
    const char16_t* progId = nullptr;                   // null: none
    const char16_t* versionIndependentProgId = nullptr; // null: none
    const char16_t* threadingModel = nullptr;           // "Apartment", "Both", "Free"; null: none
    const char16_t* typeLib = nullptr;                  // braced LIBID for CLSID\{...}\TypeLib; null: none
    bool programmable = false;                          // the empty CLSID\{...}\Programmable key
};

// The factory of `clsid` from `classes`; CLASS_E_CLASSNOTAVAILABLE for others.
HRESULT ServerGetClassObject(std::span<const ServerClass> classes, REFCLSID clsid, REFIID riid, LPVOID* ppv);
// SELFREG_E_CLASS when a key cannot be written (E_INVALIDARG for an unusable
// ProgID or path, before anything is written).
HRESULT ServerRegister(std::span<const ServerClass> classes, std::u16string_view modulePath);
HRESULT ServerUnregister(std::span<const ServerClass> classes);
// The absolute path of the executable or library that holds `address`;
// empty when it cannot be told.
std::u16string ModulePathOf(const void* address);

// Hidden: every library has its own, which counts that library's objects and
// finds that library's path.
class [[gnu::visibility("hidden")]] InprocServer
{
public:
    constexpr explicit InprocServer(std::span<const ServerClass> classes) noexcept : classes_(classes) {}

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, LPVOID * ppv) const
    {
        return ServerGetClassObject(classes_, clsid, riid, ppv);
    }
    // S_OK when no object of this library lives and no lock is held.
    HRESULT CanUnloadNow() const
    {
        return ModuleIsIdle() ? S_OK : S_FALSE;
    }
    HRESULT Register() const
    {
        const std::u16string path = ModulePathOf(&anchor_);
        return path.empty() ? SELFREG_E_CLASS : ServerRegister(classes_, path);
    }
    HRESULT Unregister() const
    {
        return ServerUnregister(classes_);
    }

private:
    static inline const char anchor_ = 0; // an address inside this library
    std::span<const ServerClass> classes_;
};

} // namespace com

// The four exports of a server library, for an InprocServer at namespace scope.
#define TYX_INPROC_SERVER_EXPORTS(server)                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid,           \
                                                                                LPVOID* ppv)                           \
    {                                                                                                                  \
        return (server).GetClassObject(clsid, riid, ppv);                                                              \
    }                                                                                                                  \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()                                        \
    {                                                                                                                  \
        return (server).CanUnloadNow();                                                                                \
    }                                                                                                                  \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()                                      \
    {                                                                                                                  \
        return (server).Register();                                                                                    \
    }                                                                                                                  \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()                                    \
    {                                                                                                                  \
        return (server).Unregister();                                                                                  \
    }
