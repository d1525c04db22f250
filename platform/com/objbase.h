// The COM library: apartments, the class table of the process and the
// creation of objects by class, in-process servers found through the
// registry, and the text forms of class identifiers.
//
// Linux notes:
// - Threading models are recorded but not enforced: there is no marshalling,
//   every object is called directly on the caller's thread. Calls work
//   without CoInitialize; the initialisation counts are kept all the same.
// - In-process servers are shared libraries named by the default value of
//   HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 (backslashes read as '/',
//   a relative path taken from the current folder). Local and remote
//   servers and in-process handlers do not exist here.
#pragma once

#include "platform/com/taskmem.h"
#include "platform/com/unknwn.h"

// CoInitializeEx modes.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// Class contexts. Callers of this system pass CLSCTX_ALL (0x17).
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_INPROC_SERVER16 = 0x8;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// CoRegisterClassObject flags (accepted; in-process they change nothing).
inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2;
inline constexpr DWORD REGCLS_SUSPENDED = 4;
inline constexpr DWORD REGCLS_SURROGATE = 8;

// The exports of an in-process server library.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID riid, LPVOID* ppv);
using LPFNCANUNLOADNOW = HRESULT (*)();

// Apartments. The first call on a thread gives S_OK, later ones S_FALSE (each
// to be balanced by CoUninitialize); asking for the other mode than the one
// the thread has gives RPC_E_CHANGED_MODE and counts nothing. When the last
// initialised thread of the process uninitialises, unused libraries are freed.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
// OLE: the same as an apartment-threaded CoInitializeEx.
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();

// The class table of this process. A registration holds a reference to
// `object` until it is revoked; the newest registration of a class wins.
HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD clsContext, DWORD flags, LPDWORD cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// The class object of `clsid`: from the process's class table (registered
// objects, then built-in classes), else, for CLSCTX_INPROC_SERVER, from the
// server library the registry names. Loaded libraries stay loaded until
// CoFreeUnusedLibraries finds them unused.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID serverInfo, REFIID riid, LPVOID* ppv);
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsContext, REFIID riid, LPVOID* ppv);

// The same, from the process's own class table only: never reads the
// registry, never loads a library. For objects recreated from stored data,
// whose class identifier comes from the data. Unknown classes give
// REGDB_E_CLASSNOTREG.
HRESULT CoGetClassObjectFromProcessTable(REFCLSID clsid, REFIID riid, LPVOID* ppv);
HRESULT CoCreateInstanceFromProcessTable(REFCLSID clsid, LPUNKNOWN outer, REFIID riid, LPVOID* ppv);

// Unloads the server libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
void CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD reserved);

// Class identifiers as text. CLSIDFromString takes the braced form, else a
// ProgID (HKEY_CLASSES_ROOT\<ProgID>\CLSID); CO_E_CLASSSTRING when neither.
// A ProgID that is empty or holds a backslash or a control character is
// never looked up. Strings handed out are task memory (CoTaskMemFree).
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);

namespace com {

// Makes a class factory and queries it for `riid`.
using ClassFactoryCreator = HRESULT (*)(REFIID riid, void** ppv);

// A class built into the process: creatable through the class table for as
// long as this object lives. Meant for objects at namespace scope in the
// library that implements the class:
//     const com::BuiltInClass kProductClass{CLSID_Product, com::CreateClassFactory<Product>};
// Registrations made with CoRegisterClassObject take precedence. The library
// that implements it stays loaded for the life of the process, since no
// server's DllCanUnloadNow counts the objects it makes.
class BuiltInClass {
public:
    BuiltInClass(REFCLSID clsid, ClassFactoryCreator create) noexcept;
    ~BuiltInClass();
    BuiltInClass(const BuiltInClass&) = delete;
    BuiltInClass& operator=(const BuiltInClass&) = delete;

    const CLSID& Clsid() const noexcept { return clsid_; }
    ClassFactoryCreator Creator() const noexcept { return create_; }

private:
    friend struct ClassTableAccess;
    CLSID clsid_;
    ClassFactoryCreator create_;
    BuiltInClass* next_ = nullptr;
};

// `name` as exported by the library of `handle` itself (dlsym also finds
// the exports of the libraries it depends on); null when it has none.
void* OwnLibrarySymbol(void* handle, const char* name);

} // namespace com
