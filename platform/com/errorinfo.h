// Error objects: the rich description of a failure that a COM method leaves
// for its caller on the calling thread (CreateErrorInfo, SetErrorInfo,
// GetErrorInfo), and the interface by which an object says it leaves them.
#pragma once

#include "platform/com/oleauto.h"
#include "platform/com/unknwn.h"

struct IErrorInfo : IUnknown {
    static constexpr IID kIid{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xC1, 0x19}};
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr IID kIid{0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xC1, 0x19}};
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID kIid{0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xC1, 0x19}};
    // S_OK when failures of `riid`'s methods leave an error object, else S_FALSE.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

inline constexpr const IID& IID_IErrorInfo = IErrorInfo::kIid;
inline constexpr const IID& IID_ICreateErrorInfo = ICreateErrorInfo::kIid;
inline constexpr const IID& IID_ISupportErrorInfo = ISupportErrorInfo::kIid;

// A new, empty error object (null texts, GUID_NULL, help context 0); query it
// for IErrorInfo before handing it to SetErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** created);
// Makes `info` the calling thread's error object, replacing the one before;
// null clears it. `reserved` must be 0 (E_INVALIDARG).
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands the calling thread's error object to the caller and clears it: S_OK,
// or S_FALSE and null when the thread has none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

namespace com {
// Leaves an error object with these texts on the calling thread (for a
// method about to fail) and returns `hr`, so that `return ReportError(...)`
// reads naturally. A failure to build the object leaves none.
HRESULT ReportError(HRESULT hr, std::u16string_view source, std::u16string_view description,
                    REFGUID guid = GUID_NULL);
}  // namespace com
