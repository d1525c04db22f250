// COM objects kept in an archive as compound-file images (ReadStorageObject),
// with the luminaire classes in the process's class table, as the programs
// have them. The input is the archive: up to four objects are read from it
// in turn. Whatever is read or refused frees every block it took; an object
// that was read saves into an image that reads back to an object saving
// into the same image.
#include "platform/testing/fuzz.h"

#include <string>

#include "luminaire/objects.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "storage/archive.h"
#include "storage/stream_archive.h"
#include "storage/tests/fuzz/tree_walk.h"

namespace {

ComPtr<IStream> StreamOn(const void* data, std::size_t size)
{
    ComPtr<IStream> s;
    TYX_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &s) == S_OK);
    ULONG n = 0;
    if (size) TYX_FUZZ_CHECK(s->Write(data, static_cast<ULONG>(size), &n) == S_OK);
    s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    return s;
}

// The listing of the image that `object` saves itself into.
std::string ImageListing(IUnknown* object, ComPtr<IStream>& archive)
{
    archive = StreamOn(nullptr, 0);
    {
        CStreamArchive ar(CArchiveBase::store, archive.Get());
        ar.WriteStorageObject(object);
    }
    archive->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    CStreamArchive ar(CArchiveBase::load, archive.Get());
    HGLOBAL block = nullptr;
    ar.ReadGlobal(block);
    ComPtr<ILockBytes> bytes;
    TYX_FUZZ_CHECK(CreateILockBytesOnHGlobal(block, TRUE, &bytes) == S_OK);
    ComPtr<IStorage> stg;
    TYX_FUZZ_CHECK(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, fuzz_tree::kRead, nullptr, 0, &stg) == S_OK);
    STATSTG st{};
    TYX_FUZZ_CHECK(stg->Stat(&st, STATFLAG_NONAME) == S_OK);
    return GuidToStringA(st.clsid) + "\n" + fuzz_tree::Listing(stg.Get());
}

void CheckSavesTheSame(IUnknown* object)
{
    ComPtr<IStream> archive;
    const std::string first = ImageListing(object, archive);
    archive->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    CStreamArchive ar(CArchiveBase::load, archive.Get());
    IUnknown* again = nullptr;
    ar.ReadStorageObject(&again);  // our own output: must not throw
    TYX_FUZZ_CHECK(again != nullptr);
    ComPtr<IStream> second;
    TYX_FUZZ_CHECK(ImageListing(again, second) == first);
    again->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    luminaire::RegisterObjectClasses();
    const SIZE_T blocksBefore = GlobalLiveBlockCount();
    {
        auto stream = StreamOn(data, size);
        CStreamArchive ar(CArchiveBase::load, stream.Get());
        for (int i = 0; i < 4; ++i) {
            IUnknown* object = nullptr;
            try {
                ar.ReadStorageObject(&object);
            } catch (const CArchiveBaseException&) {
                TYX_FUZZ_CHECK(object == nullptr);
                break;
            }
            TYX_FUZZ_CHECK(object != nullptr);
            try {
                CheckSavesTheSame(object);
            } catch (const CArchiveBaseException& e) {
                std::fprintf(stderr, "an object that was read does not save and read again: 0x%08X\n",
                             static_cast<unsigned>(e.GetCode()));
                std::abort();
            }
            object->Release();
        }
    }
    TYX_FUZZ_CHECK(GlobalLiveBlockCount() == blocksBefore);
    return 0;
}
