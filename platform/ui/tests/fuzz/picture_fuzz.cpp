// Picture bytes without a renderer: the format is sniffed and the size read
// from the header. A picture made has a positive size and saves the same
// bytes back.
#include "platform/testing/fuzz.h"

#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/olectl.h"

namespace {

// An IStream that only collects writes; every call except Write and Commit returns E_NOTIMPL, so a
// save that needs to seek, read or stat fails the save check below.
class Sink final : public com::ComObject<Sink, IStream> {
public:
    // Everything written, in call order; a new Sink starts empty.
    std::vector<std::uint8_t> bytes;
    HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    // Appends all cb bytes and reports cb as written, so a zero-length write adds nothing and
    // still succeeds.
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override
    {
        bytes.insert(bytes.end(), static_cast<const std::uint8_t*>(pv), static_cast<const std::uint8_t*>(pv) + cb);
        if (written) *written = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    com::SetPictureRenderer(nullptr);
    ComPtr<IPicture> picture;
    const HRESULT hr = com::CreatePictureFromBytes(data, size, IID_IPicture, picture.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) {
        // A rejected input must fail only with CTL_E_INVALIDPICTURE and leave no picture behind;
        // any other error code is a finding.
        TYX_FUZZ_CHECK(hr == CTL_E_INVALIDPICTURE && !picture);
        return 0;
    }
    LONG w = 0, h = 0;
    TYX_FUZZ_CHECK(picture->get_Width(&w) == S_OK && picture->get_Height(&h) == S_OK);
    TYX_FUZZ_CHECK(w > 0 && h > 0);
    auto sink = Sink::Make();
    LONG written = 0;
    TYX_FUZZ_CHECK(picture->SaveAsFile(sink.Get(), TRUE, &written) == S_OK);
    // The saved bytes must equal the whole input, trailing bytes included: a 10-byte input must
    // save exactly those 10 bytes.
    TYX_FUZZ_CHECK(sink->bytes == std::vector<std::uint8_t>(data, data + size));
    return 0;
}
