/*
 * Implements the calling thread's error object. ErrorObject is one COM object that answers both
 * ICreateErrorInfo, which fills its GUID, texts and help context, and IErrorInfo, which reads the
 * same fields back. CreateErrorInfo makes such an object. SetErrorInfo keeps an IErrorInfo in a
 * thread_local slot, and GetErrorInfo takes it out of that slot. ReportError runs them in the
 * needed order: create the object, set its fields, query it for IErrorInfo, then store it.
 */
#include "platform/com/errorinfo.h"

#include <memory>
#include <new>

#include "platform/com/comobject.h"
#include "platform/win/text.h"

namespace {

class ErrorObject final : public com::ComObject<ErrorObject, IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* guid) override
    {
        if (!guid) return E_INVALIDARG;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return Copy(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return Copy(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return Copy(helpFile_, out); }
    HRESULT GetHelpContext(DWORD* context) override
    {
        if (!context) return E_INVALIDARG;
        *context = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID guid) override
    {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return Store(source_, text); }
    HRESULT SetDescription(LPOLESTR text) override { return Store(description_, text); }
    HRESULT SetHelpFile(LPOLESTR text) override { return Store(helpFile_, text); }
    HRESULT SetHelpContext(DWORD context) override
    {
        helpContext_ = context;
        return S_OK;
    }

private:
    // A null out pointer gives E_INVALIDARG; otherwise the result is whatever BStr::CopyTo
    // returns.
    static HRESULT Copy(const com::BStr& text, BSTR* out)
    {
        if (!out) return E_INVALIDARG;
        return text.CopyTo(out);
    }
    // A null text clears, as an empty one does.
    static HRESULT Store(com::BStr& into, LPCOLESTR text)
    {
        if (!text) {
            into.Reset();
            return S_OK;
        }
        return into.Assign(View16(text));
    }

    GUID guid_ = GUID_NULL;
    com::BStr source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

// The error object of each thread; released when the thread ends.
ComPtr<IErrorInfo>& ThreadErrorInfo() noexcept
{
    thread_local ComPtr<IErrorInfo> info;
    return info;
}

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** created)
{
    if (!created) return E_INVALIDARG;
    // The new object is asked for ICreateErrorInfo. The caller later queries the same object for
    // IErrorInfo.
    return ErrorObject::Create(nullptr, IID_ICreateErrorInfo, reinterpret_cast<void**>(created));
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info)
{
    if (reserved != 0) return E_INVALIDARG;
    // Take the old one out first: its release may run code that sets another.
    ComPtr<IErrorInfo> old = std::move(ThreadErrorInfo());
    // The new pointer is stored before `old` leaves scope, so the old object's release runs while
    // the slot already holds its replacement.
    ThreadErrorInfo() = ComPtr<IErrorInfo>(info);
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info)
{
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    // *info is nulled before the reserved check, so it is null on every failure after the pointer
    // check.
    if (reserved != 0) return E_INVALIDARG;
    *info = ThreadErrorInfo().Detach();
    return *info ? S_OK : S_FALSE;
}

namespace com {

HRESULT ReportError(HRESULT hr, std::u16string_view source, std::u16string_view description, REFGUID guid)
{
    ComPtr<ICreateErrorInfo> create;
    // If creation fails, `hr` comes back unchanged and the thread keeps its previous error object.
    if (FAILED(CreateErrorInfo(&create))) return hr;
    const std::u16string src(source), desc(description);  // NUL-terminated copies for the setters
    ComPtr<IErrorInfo> info;
    // The setters stop at the first failure, and then nothing is stored. The IErrorInfo query is
    // needed because SetErrorInfo takes only that interface.
    if (SUCCEEDED(create->SetGUID(guid)) && SUCCEEDED(create->SetSource(const_cast<LPOLESTR>(src.c_str()))) &&
        SUCCEEDED(create->SetDescription(const_cast<LPOLESTR>(desc.c_str()))) && SUCCEEDED(create.As(std::addressof(info))))
        SetErrorInfo(0, info.Get());
    return hr;
}

}  // namespace com
