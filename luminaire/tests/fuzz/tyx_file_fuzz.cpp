// TYX images from the input, on memory lock bytes, into the product loader.
// A load that fails leaves the model as it was; one that succeeds gives a
// model that saves and loads again to the same (compared in its XML form,
// where NaNs compare equal).
#include "platform/testing/fuzz.h"

#include <cstring>
#include <string>

#include "luminaire/tyx_file.h"
#include "luminaire/xml_file.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/stg/stg.h"

namespace {

ComPtr<ILockBytes> LockBytesOn(const std::uint8_t* data, std::size_t size)
{
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!mem) return nullptr;
    if (size) {
        std::memcpy(GlobalLock(mem), data, size);
        GlobalUnlock(mem);
    }
    ComPtr<ILockBytes> lb;
    if (CreateILockBytesOnHGlobal(mem, TRUE, &lb) != S_OK) {
        GlobalFree(mem);
        return nullptr;
    }
    return lb;
}

std::u16string XmlForm(const luminaire::ProductModel& m)
{
    ComPtr<IXMLDOMDocument2> doc;
    TYX_FUZZ_CHECK(xml::CreateDocument(&doc) == S_OK);
    ComPtr<IXMLDOMNode> node;
    TYX_FUZZ_CHECK(luminaire::AppendProductXml(doc.Get(), doc.Get(), m, &node) == S_OK);
    com::BStr text;
    TYX_FUZZ_CHECK(node->get_xml(text.ReleaseAndGetAddressOf()) == S_OK);
    return std::u16string(text.View());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ComPtr<ILockBytes> lb = LockBytesOn(data, size);
    if (!lb) return 0;
    ComPtr<IStorage> stg;
    if (StgOpenStorageOnILockBytes(lb.Get(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &stg) != S_OK)
        return 0;
    luminaire::ProductModel m;
    m.manufacturer = u"sentinel";
    if (FAILED(luminaire::LoadProductFromStorage(stg.Get(), m))) {
        TYX_FUZZ_CHECK(m.manufacturer == u"sentinel" && m.dataItems.empty());
        return 0;
    }
    TYX_FUZZ_CHECK(SUCCEEDED(luminaire::CheckModel(m)));
    ComPtr<ILockBytes> copy;
    TYX_FUZZ_CHECK(CreateILockBytesOnHGlobal(nullptr, TRUE, &copy) == S_OK);
    ComPtr<IStorage> out;
    TYX_FUZZ_CHECK(StgCreateDocfileOnILockBytes(copy.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                                &out) == S_OK);
    TYX_FUZZ_CHECK(luminaire::SaveProductToStorage(out.Get(), m) == S_OK);
    luminaire::ProductModel again;
    TYX_FUZZ_CHECK(luminaire::LoadProductFromStorage(out.Get(), again) == S_OK);
    TYX_FUZZ_CHECK(XmlForm(m) == XmlForm(again));
    return 0;
}
