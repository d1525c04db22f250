// Objects saved into storages and streams and recreated from them, only
// from the process's own class table.
#include "stgtest.h"

#include "platform/com/comobject.h"
#include "platform/com/objbase.h"

using namespace stgtest;

namespace {

// The stream test reads these bytes back: Data1 0x5E1F0001 is written little-endian as 01 00 1F
// 5E, and Data4 begins at byte 8 with 0x33.
constexpr CLSID kNoteClass{0x5E1F0001, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};

// An object whose state is one text, kept in stream "text" of its storage
// or after its class identifier in a stream.
class Note final : public com::ComObject<Note, IPersistStorage, IPersistStream, com::Alias<IPersist, IPersistStorage>> {
public:
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = kNoteClass;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_OK; }
    HRESULT InitNew(IStorage*) override { return S_OK; }
    // Passes on the stream read's result, so a storage without "text" fails the load.
    HRESULT Load(IStorage* storage) override
    {
        HRESULT hr = S_OK;
        auto bytes = ReadStream(storage, u"text", &hr);
        text.assign(bytes.begin(), bytes.end());
        return hr;
    }
    HRESULT Save(IStorage* storage, BOOL) override
    {
        WriteStream(storage, u"text", std::vector<std::uint8_t>(text.begin(), text.end()));
        return S_OK;
    }
    HRESULT SaveCompleted(IStorage*) override { return S_OK; }
    HRESULT HandsOffStorage() override { return S_OK; }
    // Reads up to 64 bytes in one call with no length prefix, so it also takes whatever follows
    // the text, up to that limit.
    HRESULT Load(IStream* stream) override
    {
        char buffer[64] = {};
        ULONG got = 0;
        if (HRESULT hr = stream->Read(buffer, sizeof buffer, &got); FAILED(hr)) return hr;
        text.assign(buffer, got);
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override
    {
        ULONG put = 0;
        // Writes the bare text with no length, so on loading only the stream's end or the 64-byte
        // limit bounds it.
        return stream->Write(text.data(), static_cast<ULONG>(text.size()), &put);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override
    {
        size->QuadPart = text.size();
        return S_OK;
    }

    std::string text;
};

class OleHelpers : public ::testing::Test {
protected:
    // Registers a factory for Note in the process's class table, where the load helpers find it;
    // TearDown revokes it with the cookie.
    void SetUp() override
    {
        ComPtr<IUnknown> factory;
        ASSERT_EQ(com::CreateClassFactory<Note>(IID_IUnknown, factory.ReleaseAndGetVoidAddressOf()), S_OK);
        ASSERT_EQ(CoRegisterClassObject(kNoteClass, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
                  S_OK);
    }
    void TearDown() override { CoRevokeClassObject(cookie_); }
    DWORD cookie_ = 0;
};

TEST_F(OleHelpers, SaveAndLoadThroughAStorageOnMemory)
{
    auto lb = MemoryLockBytes();
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
    auto note = Note::Make();
    note->text = "hello";
    ASSERT_EQ(OleSave(note.Get(), root.Get(), FALSE), S_OK);

    // OleSave commits: the memory holds a whole compound file before the release.
    ComPtr<IStorage> early;
    // A copy of the bytes is opened while root is still alive, which shows OleSave committed.
    ASSERT_EQ(StgOpenStorageOnILockBytes(MemoryLockBytes(Bytes(lb.Get())).Get(), nullptr, kRead, nullptr, 0, &early),
              S_OK);
    CLSID clsid{};
    ASSERT_EQ(ReadClassStg(early.Get(), &clsid), S_OK);
    EXPECT_EQ(clsid, kNoteClass);

    ComPtr<IPersistStorage> loaded;
    ASSERT_EQ(OleLoad(early.Get(), IID_IPersistStorage, nullptr, loaded.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(static_cast<Note*>(loaded.Get())->text, "hello");
    ComPtr<IUnknown> wrong;
    // Note has no IStorage, so the load fails and the output pointer is left null.
    EXPECT_EQ(OleLoad(early.Get(), IID_IStorage, nullptr, wrong.ReleaseAndGetVoidAddressOf()), E_NOINTERFACE);
    EXPECT_EQ(wrong, nullptr);

    // A class that the process does not have is never looked for elsewhere.
    ASSERT_EQ(WriteClassStg(root.Get(), CLSID{0xDEAD, 0, 0, {}}), S_OK);
    // root now names a class unknown to the process, so no object is made.
    EXPECT_EQ(OleLoad(root.Get(), IID_IUnknown, nullptr, wrong.ReleaseAndGetVoidAddressOf()), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(OleSave(nullptr, root.Get(), FALSE), E_INVALIDARG);
    EXPECT_EQ(ReadClassStg(nullptr, &clsid), E_INVALIDARG);
}

TEST_F(OleHelpers, SaveAndLoadThroughAStream)
{
    auto lb = MemoryLockBytes();
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
    ComPtr<IStream> s;
    ASSERT_EQ(root->CreateStream(u"obj", kCreate, 0, 0, &s), S_OK);
    auto note = Note::Make();
    note->text = "in a stream";
    ASSERT_EQ(OleSaveToStream(note.Get(), s.Get()), S_OK);
    ASSERT_EQ(OleSaveToStream(nullptr, s.Get()), S_OK); // a null class follows

    ASSERT_EQ(s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
    std::uint8_t head[16] = {};
    ULONG got = 0;
    ASSERT_EQ(s->Read(head, 16, &got), S_OK);
    EXPECT_EQ(head[0], 0x01); // Data1 little-endian
    EXPECT_EQ(head[3], 0x5E);
    EXPECT_EQ(head[8], 0x33);

    ASSERT_EQ(s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
    ComPtr<IPersistStream> loaded;
    ASSERT_EQ(OleLoadFromStream(s.Get(), IID_IPersistStream, loaded.ReleaseAndGetVoidAddressOf()), S_OK);
    // The object read the rest of the stream: its text and the null class.
    EXPECT_EQ(static_cast<Note*>(loaded.Get())->text.substr(0, 11), "in a stream");

    // Ten bytes are fewer than a 16-byte class identifier, so reading one must fail.
    ASSERT_EQ(s->SetSize(ToULargeInteger(10)), S_OK);
    ASSERT_EQ(s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
    CLSID clsid{};
    EXPECT_EQ(ReadClassStm(s.Get(), &clsid), STG_E_READFAULT);
    ASSERT_EQ(s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(WriteClassStm(s.Get(), CLSID{0xDEAD, 0, 0, {}}), S_OK);
    ASSERT_EQ(s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr), S_OK);
    // The unregistered class now at the head of the stream is not found in the process's table.
    EXPECT_EQ(OleLoadFromStream(s.Get(), IID_IUnknown, loaded.ReleaseAndGetVoidAddressOf()), REGDB_E_CLASSNOTREG);
}

} // namespace
