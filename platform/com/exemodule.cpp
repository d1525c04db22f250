/*
 * Tracks the cookies of class objects registered with COM, so that RevokeClassObjects can revoke
 * them all.
 */
#include "platform/com/exemodule.h"

#include <new>

namespace com {

HRESULT ExeModule::RegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsContext, DWORD flags)
{
    try {
        // Reserving first means push_back cannot throw after a successful registration.
        cookies_.reserve(cookies_.size() + 1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    DWORD cookie = 0;
    const HRESULT hr = CoRegisterClassObject(clsid, classObject, clsContext, flags, &cookie);
    if (SUCCEEDED(hr))
        cookies_.push_back(cookie);
    return hr;
}

HRESULT ExeModule::RevokeClassObjects()
{
    HRESULT result = S_OK;
    std::vector<DWORD> cookies;
    // Every cookie is revoked even after a failure, and the first failure is returned.
    cookies.swap(cookies_);
    for (DWORD cookie : cookies) {
        const HRESULT hr = CoRevokeClassObject(cookie);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

} // namespace com
