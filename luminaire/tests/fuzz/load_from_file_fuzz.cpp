// Product::LoadFromFile and PhotometricObj::LoadFromFile on a file of any
// bytes and name, so that the format dispatch (TYX by its content, XML by
// its extension or its first bytes, else Eulumdat) is fuzzed with the
// readers behind it. A load that fails leaves the object as it was and
// the thread an error object that says why; one that succeeds gives a
// model that meets the invariants every reader checks.
//
// Input: one byte b, then the file. Bit 0 of b: the photometric object
// (else the product); bits 1-2: the file's extension (.tyx, .xml, .ldt or
// none).
#include "platform/testing/fuzz.h"

#include <string>

#include "luminaire/interfaces.h"
#include "luminaire/objects.h"
#include "luminaire/tyx_file.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/win/path.h"

namespace {

constexpr const char* kExtensions[] = {".tyx", ".xml", ".ldt", ""};

template <class T> ComPtr<IUnknown> Make(REFCLSID clsid, T*& object)
{
    ComPtr<IUnknown> p;
    TYX_FUZZ_CHECK(CoCreateInstance(clsid, nullptr, kTyxCreateContext, IID_IUnknown, p.ReleaseAndGetVoidAddressOf()) ==
                   S_OK);
    object = luminaire::Implementation<T>(p.Get());
    TYX_FUZZ_CHECK(object != nullptr);
    return p;
}

// A failed load says why.
void CheckReason()
{
    IErrorInfo* info = nullptr;
    TYX_FUZZ_CHECK(GetErrorInfo(0, &info) == S_OK && info);
    BSTR text = nullptr;
    TYX_FUZZ_CHECK(SUCCEEDED(info->GetDescription(&text)));
    TYX_FUZZ_CHECK(!com::ViewOf(text).empty());
    SysFreeString(text);
    info->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    luminaire::RegisterObjectClasses();
    tyx::fuzz::Input in(data, size);
    const std::uint8_t choice = in.U8();
    const std::string path =
        tyx::fuzz::ScratchDir::Get().Write(std::string("input") + kExtensions[(choice >> 1) & 3], in.Rest());
    const com::BStr file(WidePathFromPosix(path));
    SetErrorInfo(0, nullptr);

    if (choice & 1) {
        luminaire::PhotometricObj* object = nullptr;
        const ComPtr<IUnknown> keep = Make(CLSID_PhotometricObj, object);
        luminaire::PhotometricObjModel before;
        before.manufacturer = u"sentinel";
        object->Assign(before);
        before = object->Model();
        if (FAILED(object->LoadFromFile(file.Get()))) {
            TYX_FUZZ_CHECK(object->Model() == before);
            CheckReason();
        } else {
            TYX_FUZZ_CHECK(luminaire::CheckModel(object->Model()) == S_OK);
        }
    } else {
        luminaire::Product* object = nullptr;
        const ComPtr<IUnknown> keep = Make(CLSID_Product, object);
        luminaire::ProductModel before;
        before.manufacturer = u"sentinel";
        object->Assign(before);
        before = object->Snapshot();
        if (FAILED(object->LoadFromFile(file.Get()))) {
            TYX_FUZZ_CHECK(object->Snapshot() == before);
            CheckReason();
        } else {
            TYX_FUZZ_CHECK(luminaire::CheckModel(object->Snapshot()) == S_OK);
        }
    }
    std::remove(path.c_str());
    return 0;
}
