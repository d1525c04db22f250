// Seeds of realistic size for storage_object: archives holding luminaire
// objects as the editor keeps them, written by WriteStorageObject.
//
//   fuzz_seeds_storage_object FOLDER
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "luminaire/interfaces.h"
#include "luminaire/objects.h"
#include "luminaire/tests/fuzz/seed_models.h"
#include "platform/com/objbase.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "storage/archive.h"
#include "storage/stream_archive.h"

namespace {

// Prints the reason under the tool's name and ends the process with status 1. It is used for every
// setup error, so seeds already written to FOLDER stay there.
void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_seeds_storage_object: %s\n", what);
    std::exit(1);
}

// Creates a registered object by class ID and then asks for the luminaire implementation of T
// behind it. The returned IUnknown owns the object, so the raw pointer in `*object` is valid only
// while that ComPtr lives. Either a failed creation or an object of another kind ends the run.
template <class T> ComPtr<IUnknown> Make(REFCLSID clsid, T** object)
{
    ComPtr<IUnknown> p;
    if (CoCreateInstance(clsid, nullptr, kTyxCreateContext, IID_IUnknown, p.ReleaseAndGetVoidAddressOf()) != S_OK)
        Fail("cannot create an object");
    *object = luminaire::Implementation<T>(p.Get());
    if (!*object) Fail("an object of another kind");
    return p;
}

void Write(const std::string& path, const std::function<void(CArchiveBase&)>& fill)
{
    ComPtr<IStream> s;
    if (CreateStreamOnHGlobal(nullptr, TRUE, &s) != S_OK) Fail("no memory stream");
    {
        // The archive gets its own scope, so it is destroyed before the stream's block is read
        // out. Anything it does on destruction therefore lands in the seed.
        CStreamArchive ar(CArchiveBase::store, s.Get());
        fill(ar);
    }
    HGLOBAL h = nullptr;
    GetHGlobalFromStream(s.Get(), &h);
    std::ofstream out(path, std::ios::binary);
    // The file gets the whole memory block behind the stream, from its start.
    out.write(static_cast<const char*>(GlobalLock(h)), static_cast<std::streamsize>(GlobalSize(h)));
    GlobalUnlock(h);
    if (!out) Fail("cannot write a seed");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) Fail("usage: fuzz_seeds_storage_object FOLDER");
    const std::string folder = argv[1];
    // Registration must come before the first Make, which creates the objects by class ID.
    luminaire::RegisterObjectClasses();
    try {
        luminaire::Product* product = nullptr;
        // Each ComPtr kept here holds its object alive until the writes below finish. The raw
        // pointers are only used to fill the objects.
        const ComPtr<IUnknown> sample = Make(CLSID_Product, &product);
        product->Assign(luminaire::samples::Product());
        luminaire::Product* large = nullptr;
        const ComPtr<IUnknown> catalogue = Make(CLSID_Product, &large);
        large->Assign(fuzz_seeds::Catalogue(40));
        luminaire::PhotometricObj* photometric = nullptr;
        const ComPtr<IUnknown> distribution = Make(CLSID_PhotometricObj, &photometric);
        luminaire::samples::Filler f;
        photometric->Assign(luminaire::samples::Photometric(f));

        Write(folder + "/photometric", [&](CArchiveBase& ar) { ar.WriteStorageObject(distribution.Get()); });
        Write(folder + "/product", [&](CArchiveBase& ar) { ar.WriteStorageObject(sample.Get()); });
        Write(folder + "/catalogue", [&](CArchiveBase& ar) { ar.WriteStorageObject(catalogue.Get()); });
        // The same object appears twice in one archive, around another object, so the target also
        // starts from an archive that repeats an object.
        Write(folder + "/three-objects", [&](CArchiveBase& ar) {
            ar.WriteStorageObject(distribution.Get());
            ar.WriteStorageObject(sample.Get());
            ar.WriteStorageObject(distribution.Get());
        });
    } catch (const CArchiveBaseException& e) {
        // Archive errors are reported by their code in hexadecimal, and the run fails with status
        // 1.
        std::fprintf(stderr, "fuzz_seeds_storage_object: 0x%08X\n", static_cast<unsigned>(e.GetCode()));
        return 1;
    }
    return 0;
}
