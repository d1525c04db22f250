// libVLTServerTools.so: the server's entry points, its class registration
// and its type library.
#include "Tools/VLTServerTools/server_helper.h"
#include "Tools/VLTServerTools/type_library.h"
#include "luminaire/interfaces.h"
#include "platform/com/server.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"

namespace {

// Only one class is served; kServer looks up clsids in this table for DllGetClassObject.
const com::ServerClass kClasses[] = {
    {&CLSID_TYXServerHelper, com::CreateClassFactory<CTYXServerHelper>, u"Veltra TYXServerHelper Class",
     u"Veltra.TYXServerHelper.1", u"Veltra.TYXServerHelper", u"Apartment", kVLTServerToolsLibId, true},
};
const com::InprocServer kServer{kClasses};

// Products are made in the server's process, from the luminaire library's
// classes.
const bool kObjectClassesRegistered = (luminaire::RegisterObjectClasses(), true);

// Its address lets ModulePathOf find this library's file, and DllRegisterServer registers the type
// library under that path.
const char kAnchor = 0;  // an address inside this library

bool TypeLibRegistered()
{
    // This is the key for version 1.0 under HKEY_CLASSES_ROOT. It is opened read-only and closed
    // at once, because only whether it exists counts.
    const std::u16string key = std::u16string(u"TypeLib\\") + kVLTServerToolsLibId + u"\\1.0";
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

}  // namespace

TYX_TYPELIB_EXPORT(kVLTServerToolsTypeLib)

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv)
{
    (void)kObjectClassesRegistered;
    return kServer.GetClassObject(clsid, riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return kServer.CanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    HRESULT hr = kServer.Register();
    // Classes are registered first, and a failure there stops before the type library is built.
    if (FAILED(hr)) return hr;
    const std::u16string path = com::ModulePathOf(&kAnchor);
    // Without this module's path the type library cannot be registered, so the call returns
    // SELFREG_E_TYPELIB.
    if (path.empty()) return SELFREG_E_TYPELIB;
    ComPtr<ITypeLib> lib;
    // The type library is made in memory from its description, then registered with this module's
    // path.
    if (FAILED(hr = com::CreateTypeLibFromDescription(kVLTServerToolsTypeLib, &lib))) return hr;
    return RegisterTypeLib(lib.Get(), path.c_str(), nullptr);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    HRESULT hr = S_OK;
    // A library that was never registered (or already removed) is no failure.
    if (TypeLibRegistered())
        hr = UnRegisterTypeLib(LIBID_VLTSERVERTOOLSLib, kVLTServerToolsLibMajor, kVLTServerToolsLibMinor,
                               kVLTServerToolsLibLcid, SYS_WIN32);
    // The classes are unregistered even when the type library step failed; that failure is
    // returned ahead of the classes' result.
    const HRESULT classes = kServer.Unregister();
    return FAILED(hr) ? hr : classes;
}
