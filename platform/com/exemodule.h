// The module object of a program (rather than a server library): it keeps
// the class objects that the program registered with CoRegisterClassObject
// through it, and revokes them together when the program ends (from its
// ExitInstance). A program that serves no classes of its own registers none
// and revokes nothing.
//
//     static CMyModule g_module;                       // derives from com::ExeModule
//     g_module.RegisterClassObject(CLSID_Widget, factory);
//     ...
//     g_module.RevokeClassObjects();                   // at exit
#pragma once

#include "platform/com/objbase.h"

#include <vector>

namespace com {

class ExeModule {
public:
    ExeModule() = default;
    // Revokes nothing: static objects go after the class table may have
    // gone, so the program revokes before it ends.
    virtual ~ExeModule() = default;
    ExeModule(const ExeModule&) = delete;
    ExeModule& operator=(const ExeModule&) = delete;

    // CoRegisterClassObject, keeping the cookie for RevokeClassObjects.
    // Its result; nothing is kept when it fails.
    HRESULT RegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsContext = CLSCTX_LOCAL_SERVER,
                                DWORD flags = REGCLS_MULTIPLEUSE);
    // Revokes each class object registered through this module once, and
    // forgets them all: S_OK (also with none), else the first failure.
    HRESULT RevokeClassObjects();
    // The registrations still held.
    std::size_t ClassObjectCount() const { return cookies_.size(); }

private:
    std::vector<DWORD> cookies_;
};

} // namespace com
