// COM objects kept in archives as compound-file images.
#include "storage/archive.h"

#include <gtest/gtest.h>

#include "platform/com/comobject.h"
#include "platform/com/objbase.h"
#include "platform/mem/global.h"
#include "platform/stg/stg.h"
#include "storage/stream_archive.h"
#include "storage_test_util.h"

using storage_test::Contents;
using storage_test::MemoryStream;

namespace {

// The two class IDs differ only in their first field; only CLSID_TestNote is paired with a factory
// below.
constexpr CLSID CLSID_TestNote{0x5A1E0001, 0x7D3B, 0x4C11, {0x9A, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
constexpr CLSID CLSID_Unknown{0x5A1E0002, 0x7D3B, 0x4C11, {0x9A, 0x10, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

// A note that saves its text in a stream of its storage.
class Note final : public com::ComObject<Note, IPersistStorage, com::Alias<IPersist, IPersistStorage>> {
public:
    std::string text;
    CLSID clsid = CLSID_TestNote;

    // Returns the member, so a test can make a note claim a class the process has no factory for.
    HRESULT GetClassID(CLSID* out) override
    {
        *out = clsid;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_OK; }
    HRESULT InitNew(IStorage*) override { return S_OK; }
    HRESULT Load(IStorage* stg) override
    {
        ComPtr<IStream> s;
        // Reads back the single Text stream that Save creates. If that stream is missing, the
        // failure code goes back to the archive.
        HRESULT hr = stg->OpenStream(u"Text", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s);
        if (FAILED(hr)) return hr;
        text = Contents(s.Get());
        return S_OK;
    }
    HRESULT Save(IStorage* stg, BOOL) override
    {
        ComPtr<IStream> s;
        HRESULT hr = stg->CreateStream(u"Text", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, &s);
        if (FAILED(hr)) return hr;
        ULONG n = 0;
        return s->Write(text.data(), static_cast<ULONG>(text.size()), &n);
    }
    HRESULT SaveCompleted(IStorage*) override { return S_OK; }
    HRESULT HandsOffStorage() override { return S_OK; }
};

// Pairs CLSID_TestNote with Note's class factory, which lets ReadStorageObject recreate a note
// from its stored class ID.
const com::BuiltInClass kNoteClass{CLSID_TestNote, com::CreateClassFactory<Note>};

// Runs f and returns the code of a thrown CArchiveBaseException, or S_OK when nothing is thrown.
// Other exceptions pass through and fail the test.
HRESULT CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CArchiveBaseException& e) {
        return e.GetCode();
    }
    return S_OK;
}

TEST(ArchiveStorageObject, RoundTripThroughAStoredCompoundFile)
{
    auto note = Note::Make();
    note->text = "Downlight, 2 x 18 W";
    auto s = MemoryStream();
    {
        // The archive is destroyed at the end of this scope, before the bytes are taken from the
        // stream.
        CStreamArchive ar(CArchiveBase::store, s.Get());
        ar.WriteStorageObject(note->GetUnknown());
        // An int written after the object shows that the reader stops exactly at the end of the
        // image.
        ar.Write(int{77});
    }
    const std::string bytes = Contents(s.Get());
    // A global block: its size, then a compound file's signature.
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(4, 8), storage_test::Bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}));

    // Comparing live global blocks before and after shows that reading frees the block the image
    // was read into.
    const SIZE_T blocks = GlobalLiveBlockCount();
    {
        CStreamArchive ar(CArchiveBase::load, MemoryStream(bytes).Get());
        IUnknown* got = nullptr;
        ar.ReadStorageObject(&got);
        ASSERT_NE(got, nullptr);
        ComPtr<IPersistStorage> persist;
        ASSERT_EQ(got->QueryInterface(IID_IPersistStorage, persist.ReleaseAndGetVoidAddressOf()), S_OK);
        EXPECT_EQ(static_cast<Note*>(persist.Get())->text, "Downlight, 2 x 18 W");
        // The caller owns the reference ReadStorageObject hands out.
        got->Release();
        int after = 0;
        ar.Read(after);
        EXPECT_EQ(after, 77);
    }
    EXPECT_EQ(GlobalLiveBlockCount(), blocks);
}

TEST(ArchiveStorageObject, FailuresAreThrownAndFreeTheBlock)
{
    auto s = MemoryStream();
    auto stranger = Note::Make();
    stranger->clsid = CLSID_Unknown;  // no class of this process
    {
        CStreamArchive ar(CArchiveBase::store, s.Get());
        // A null object throws E_INVALIDARG and writes nothing. The stream then holds the
        // stranger's image, followed by a block that is not a compound file.
        EXPECT_EQ(CodeOf([&] { ar.WriteStorageObject(nullptr); }), E_INVALIDARG);
        ar.WriteStorageObject(stranger->GetUnknown());
        const char junk[] = "not a compound file";
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof junk);
        std::memcpy(GlobalLock(h), junk, sizeof junk);
        GlobalUnlock(h);
        ar.WriteGlobal(h);
        GlobalFree(h);
    }
    CStreamArchive ar(CArchiveBase::load, MemoryStream(Contents(s.Get())).Get());
    const SIZE_T blocks = GlobalLiveBlockCount();
    IUnknown* got = nullptr;
    // The stranger's image reads, but its class ID has no factory. The result is
    // REGDB_E_CLASSNOTREG, and the block is still freed.
    EXPECT_EQ(CodeOf([&] { ar.ReadStorageObject(&got); }), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(GlobalLiveBlockCount(), blocks);
    // The junk block is not a compound file. Only a failure of some kind is required, and got
    // stays null.
    EXPECT_TRUE(FAILED(CodeOf([&] { ar.ReadStorageObject(&got); })));
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(GlobalLiveBlockCount(), blocks);
}

} // namespace
