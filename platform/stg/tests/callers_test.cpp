// Compound files used the way the programs use them: object images that
// travel in global-memory blocks (clipboard, archives, database blobs),
// lock bytes that write their file at their final release, packages built
// from folders, element times seen through enumeration, and whole trees
// copied between files.
#include "stgtest.h"

#include "platform/win/time.h"

#include <atomic>
#include <memory>
#include <sys/stat.h>

using namespace stgtest;

namespace {

const CLSID kObjectClass{0x7A11C0DE, 0x0102, 0x0304, {5, 6, 7, 8, 9, 10, 11, 12}};

std::vector<std::uint8_t> BlockBytes(HGLOBAL block)
{
    const SIZE_T size = GlobalSize(block);
    std::vector<std::uint8_t> v(size);
    const void* data = GlobalLock(block);
    if (size) std::memcpy(v.data(), data, size);
    GlobalUnlock(block);
    return v;
}

HGLOBAL NewBlock(const std::vector<std::uint8_t>& bytes, UINT flags = GMEM_MOVEABLE | GMEM_ZEROINIT)
{
    HGLOBAL block = GlobalAlloc(flags, bytes.size());
    if (block && !bytes.empty()) {
        std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    return block;
}

// What an object's Save leaves in its storage: a class, a sub-storage with a
// stream on each side of the mini-stream cutoff, and a stream at the top.
void SaveObject(IStorage* root)
{
    ASSERT_EQ(WriteClassStg(root, kObjectClass), S_OK);
    ComPtr<IStorage> part;
    ASSERT_EQ(root->CreateStorage(u"Part", kCreate, 0, 0, &part), S_OK);
    WriteStream(part.Get(), u"Big", Pattern(9000, 1));
    WriteStream(part.Get(), u"Small", Pattern(100, 2));
    WriteStream(root, u"Header", Pattern(16, 3));
}

void ExpectObject(IStorage* root)
{
    CLSID clsid{};
    ASSERT_EQ(ReadClassStg(root, &clsid), S_OK);
    EXPECT_EQ(clsid, kObjectClass);
    EXPECT_EQ(ReadStream(root, u"Header"), Pattern(16, 3));
    ComPtr<IStorage> part;
    ASSERT_EQ(root->OpenStorage(u"Part", nullptr, kRead, nullptr, 0, &part), S_OK);
    EXPECT_EQ(ReadStream(part.Get(), u"Big"), Pattern(9000, 1));
    EXPECT_EQ(ReadStream(part.Get(), u"Small"), Pattern(100, 2));
}

// ---- global-memory blocks ----

// Copy: lock bytes on a new block that outlives them, the object saved into
// a storage there (no commit), the block taken while the storage is still
// open and its bytes copied, as the clipboard does. Paste: a storage opened
// for writing on the clipboard's block, which keeps it. Archive: the bytes
// copied into a block of their own that the lock bytes free.
TEST(CallerBlocks, ObjectImageTravelsThroughABlock)
{
    const SIZE_T liveBefore = GlobalLiveBlockCount();
    ComPtr<ILockBytes> lb;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, FALSE, &lb), S_OK);
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
    SaveObject(root.Get());
    HGLOBAL block = nullptr;
    ASSERT_EQ(GetHGlobalFromILockBytes(lb.Get(), &block), S_OK);
    const auto snapshot = BlockBytes(block);
    root.Reset();
    lb.Reset();
    ASSERT_GT(GlobalSize(block), 0u); // the block outlives its lock bytes

    {
        ComPtr<IStorage> copy;
        auto snapLb = MemoryLockBytes(snapshot);
        ASSERT_EQ(StgOpenStorageOnILockBytes(snapLb.Get(), nullptr, kRead, nullptr, 0, &copy), S_OK);
        ExpectObject(copy.Get());
    }

    const auto held = BlockBytes(block);
    {
        ComPtr<ILockBytes> paste;
        ASSERT_EQ(CreateILockBytesOnHGlobal(block, FALSE, &paste), S_OK);
        ComPtr<IStorage> opened;
        ASSERT_EQ(StgOpenStorageOnILockBytes(paste.Get(), nullptr, kWrite, nullptr, 0, &opened), S_OK);
        ExpectObject(opened.Get());
    }
    EXPECT_EQ(BlockBytes(block), held); // reading through a writable open changes nothing

    HGLOBAL own = NewBlock(held);
    ASSERT_NE(own, nullptr);
    {
        ComPtr<ILockBytes> bytes;
        ASSERT_EQ(CreateILockBytesOnHGlobal(own, TRUE, &bytes), S_OK);
        ComPtr<IStorage> opened;
        ASSERT_EQ(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, kWrite, nullptr, 0, &opened), S_OK);
        ExpectObject(opened.Get());
    }
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalLiveBlockCount(), liveBefore);
}

// A storage on a block: an empty block gets a new compound file, which the
// block keeps after everything is released; a block that holds one is
// opened for writing and then for reading.
TEST(CallerBlocks, StorageOnABlockCreatesOrOpens)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD | GMEM_SHARE, 0);
    ASSERT_NE(block, nullptr);
    {
        ComPtr<ILockBytes> lb;
        ASSERT_EQ(CreateILockBytesOnHGlobal(block, FALSE, &lb), S_OK);
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
        ASSERT_EQ(lb->Flush(), S_OK);
        lb.Reset(); // the storage holds the lock bytes from here on
        EXPECT_EQ(List(root.Get()), std::vector<std::u16string>{});
        SaveObject(root.Get());
    }
    ASSERT_GT(GlobalSize(block), 0u);
    {
        ComPtr<ILockBytes> lb;
        ASSERT_EQ(CreateILockBytesOnHGlobal(block, FALSE, &lb), S_OK);
        EXPECT_EQ(StgIsStorageILockBytes(lb.Get()), S_OK);
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kWrite, nullptr, 0, &root), S_OK);
        lb.Reset();
        ExpectObject(root.Get());
        WriteStream(root.Get(), u"Added", Pattern(5000, 4));
    }
    {
        ComPtr<ILockBytes> lb;
        ASSERT_EQ(CreateILockBytesOnHGlobal(block, FALSE, &lb), S_OK);
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kRead, nullptr, 0, &root), S_OK);
        ExpectObject(root.Get());
        EXPECT_EQ(ReadStream(root.Get(), u"Added"), Pattern(5000, 4));
        ComPtr<IStream> s;
        EXPECT_EQ(root->CreateStream(u"More", kCreate, 0, 0, &s), STG_E_ACCESSDENIED);
    }
    EXPECT_EQ(GlobalFree(block), nullptr);
}

// Blocks that hold no compound file (an empty stored block, another kind of
// data, an image cut short) are refused, and a writable open leaves them as
// they were.
TEST(CallerBlocks, BlocksWithoutACompoundFileAreRefusedUnchanged)
{
    std::vector<std::uint8_t> image;
    {
        auto lb = MemoryLockBytes();
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
        SaveObject(root.Get());
        root.Reset();
        image = Bytes(lb.Get());
    }
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"text", std::vector<std::uint8_t>(600, 'x')},
        {"header only", std::vector<std::uint8_t>(image.begin(), image.begin() + 512)},
        {"cut in the middle", std::vector<std::uint8_t>(image.begin(), image.begin() + image.size() / 2)},
    };
    for (const auto& c : cases) {
        HGLOBAL block = NewBlock(c.bytes);
        ASSERT_NE(block, nullptr);
        {
            ComPtr<ILockBytes> lb;
            ASSERT_EQ(CreateILockBytesOnHGlobal(block, FALSE, &lb), S_OK);
            ComPtr<IStorage> root;
            EXPECT_TRUE(FAILED(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kWrite, nullptr, 0, &root))) << c.what;
            EXPECT_EQ(root, nullptr) << c.what;
        }
        EXPECT_EQ(BlockBytes(block), c.bytes) << c.what;
        GlobalFree(block);
    }
}

// The owner of a block may free it while an object still holds a storage
// opened on it: reads then fail, and nothing touches the freed memory.
TEST(CallerBlocks, BlockFreedUnderAnOpenStorage)
{
    std::vector<std::uint8_t> image;
    {
        auto lb = MemoryLockBytes();
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
        SaveObject(root.Get());
        root.Reset();
        image = Bytes(lb.Get());
    }
    HGLOBAL block = NewBlock(image);
    ComPtr<IStorage> root;
    {
        ComPtr<ILockBytes> lb;
        ASSERT_EQ(CreateILockBytesOnHGlobal(block, FALSE, &lb), S_OK);
        ASSERT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kWrite, nullptr, 0, &root), S_OK);
    }
    ComPtr<IStorage> part;
    ASSERT_EQ(root->OpenStorage(u"Part", nullptr, kRead, nullptr, 0, &part), S_OK);
    ASSERT_EQ(GlobalFree(block), nullptr);
    ComPtr<IStream> s;
    EXPECT_EQ(part->OpenStream(u"Big", nullptr, kRead, 0, &s), S_OK);
    std::vector<std::uint8_t> buffer(9000);
    ULONG got = 0;
    EXPECT_TRUE(FAILED(s->Read(buffer.data(), 9000, &got)));
    EXPECT_EQ(got, 0u);
    // A change may fail at once or when it is flushed; neither harms.
    ComPtr<IStream> added;
    ASSERT_EQ(root->CreateStream(u"Late", kCreate, 0, 0, &added), S_OK);
    ULONG put = 0;
    added->Write(image.data(), 5000, &put);
    added.Reset();
    EXPECT_TRUE(FAILED(root->Commit(STGC_DEFAULT)));
    s.Reset();
    part.Reset();
    root.Reset();
}

// ---- lock bytes that write their file at their final release ----

struct LockBytesLog {
    bool released = false;
    std::vector<std::uint8_t> written; // the image at the final release
    int writes = 0;
    int sizes = 0;
};

// Lock bytes over memory, handed out with no reference: whoever builds a
// storage on them takes the first one, and the last Release "writes the file".
class ProcessedLockBytes final : public ILockBytes {
public:
    explicit ProcessedLockBytes(std::shared_ptr<LockBytesLog> log, const std::vector<std::uint8_t>& bytes = {})
        : log_(std::move(log)), inner_(MemoryLockBytes(bytes))
    {
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ILockBytes) return E_NOINTERFACE;
        *ppv = static_cast<ILockBytes*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) {
            log_->written = Bytes(inner_.Get());
            log_->released = true;
            delete this;
        }
        return left;
    }
    HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* read) override
    {
        return inner_->ReadAt(offset, pv, cb, read);
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* written) override
    {
        ++log_->writes;
        return inner_->WriteAt(offset, pv, cb, written);
    }
    HRESULT Flush() override { return inner_->Flush(); }
    HRESULT SetSize(ULARGE_INTEGER cb) override
    {
        ++log_->sizes;
        return inner_->SetSize(cb);
    }
    HRESULT LockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD type) override
    {
        return inner_->LockRegion(o, cb, type);
    }
    HRESULT UnlockRegion(ULARGE_INTEGER o, ULARGE_INTEGER cb, DWORD type) override
    {
        return inner_->UnlockRegion(o, cb, type);
    }
    HRESULT Stat(STATSTG* stat, DWORD flag) override { return inner_->Stat(stat, flag); }
    ULONG Refs() const { return refs_; }

private:
    ~ProcessedLockBytes() = default;
    std::atomic<ULONG> refs_{0};
    std::shared_ptr<LockBytesLog> log_;
    ComPtr<ILockBytes> inner_;
};

ComPtr<IStorage> OpenImage(const std::vector<std::uint8_t>& image)
{
    ComPtr<IStorage> root;
    auto lb = MemoryLockBytes(image);
    EXPECT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kRead, nullptr, 0, &root), S_OK);
    return root;
}

TEST(CallerLockBytes, TheStoragesReleaseIsTheFinalOne)
{
    // Commits leave the file alone; the root's release writes it once, even
    // with a stream of it still held.
    auto log = std::make_shared<LockBytesLog>();
    auto* lb = new ProcessedLockBytes(log);
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(lb, kCreate, 0, &root), S_OK);
    EXPECT_EQ(lb->Refs(), 1u);
    SaveObject(root.Get());
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    WriteStream(root.Get(), u"Second", Pattern(50, 5));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    ComPtr<IStream> open;
    ASSERT_EQ(root->OpenStream(u"Second", nullptr, kWrite, 0, &open), S_OK);
    EXPECT_FALSE(log->released);
    root.Reset();
    ASSERT_TRUE(log->released);
    ULONG put = 0;
    EXPECT_EQ(open->Write("x", 1, &put), STG_E_REVERTED);
    open.Reset();
    auto saved = OpenImage(log->written);
    ASSERT_NE(saved, nullptr);
    ExpectObject(saved.Get());
    EXPECT_EQ(ReadStream(saved.Get(), u"Second"), Pattern(50, 5));

    // Created and released at once: an empty compound file.
    auto empty = std::make_shared<LockBytesLog>();
    ASSERT_EQ(StgCreateDocfileOnILockBytes(new ProcessedLockBytes(empty), kCreate, 0, &root), S_OK);
    root.Reset();
    ASSERT_TRUE(empty->released);
    saved = OpenImage(empty->written);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(List(saved.Get()), std::vector<std::u16string>{});
}

TEST(CallerLockBytes, OpensForReadingNeverWriteAndFailuresTakeNoReference)
{
    auto made = std::make_shared<LockBytesLog>();
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(new ProcessedLockBytes(made), kCreate, 0, &root), S_OK);
    SaveObject(root.Get());
    root.Reset();

    auto log = std::make_shared<LockBytesLog>();
    ASSERT_EQ(StgOpenStorageOnILockBytes(new ProcessedLockBytes(log, made->written), nullptr, kRead, nullptr, 0, &root),
              S_OK);
    ExpectObject(root.Get());
    ComPtr<IStream> s;
    EXPECT_EQ(root->CreateStream(u"New", kCreate, 0, 0, &s), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.Reset();
    EXPECT_TRUE(log->released);
    EXPECT_EQ(log->writes, 0);
    EXPECT_EQ(log->sizes, 0);
    EXPECT_EQ(log->written, made->written);

    // Lock bytes that hold no compound file: refused, and still the caller's.
    auto bad = std::make_shared<LockBytesLog>();
    auto* lb = new ProcessedLockBytes(bad, Pattern(2000, 6));
    for (DWORD mode : {kRead, kWrite}) {
        EXPECT_TRUE(FAILED(StgOpenStorageOnILockBytes(lb, nullptr, mode, nullptr, 0, &root)));
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(lb->Refs(), 0u);
    }
    EXPECT_FALSE(bad->released);
    lb->AddRef();
    lb->Release();
    EXPECT_EQ(bad->written, Pattern(2000, 6));
    EXPECT_EQ(bad->writes, 0);
}

// ---- packages and trees on files ----

std::uint64_t Ticks(const FILETIME& ft)
{
    return FileTimeToTicks(ft);
}

std::uint64_t NowTicks()
{
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return FileTimeToTicks(ft);
}

// A folder packed as storages and streams: elements that cannot be named
// fail without spoiling what is there, the release writes the package,
// and packing again replaces it.
TEST(CallerPackages, FolderTreeWrittenAndReadBack)
{
    TempDir dir;
    const auto path = dir.Wide("Lights.opk");
    const std::u16string longName(32, u'n');
    const std::uint64_t before = NowTicks();
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &root), S_OK);
        WriteStream(root.Get(), u"readme.txt", Pattern(700, 1));
        WriteStream(root.Get(), u"zero.bin", {});
        ComPtr<IStorage> sub, empty, failed;
        ASSERT_EQ(root->CreateStorage(u"SUB", kCreate, 0, 0, &sub), S_OK);
        WriteStream(sub.Get(), u"x.txt", Pattern(5000, 2));
        ASSERT_EQ(root->CreateStorage(u"EMPTY", kCreate, 0, 0, &empty), S_OK);
        EXPECT_EQ(root->CreateStorage(longName.c_str(), kCreate, 0, 0, &failed), STG_E_INVALIDNAME);
        ComPtr<IStream> failedStream;
        EXPECT_EQ(sub->CreateStream(longName.c_str(), kCreate, 0, 0, &failedStream), STG_E_INVALIDNAME);
        EXPECT_EQ(failed, nullptr);
    }
    const std::uint64_t after = NowTicks();
    ASSERT_EQ(StgIsStorageFile(path.c_str()), S_OK);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadDenyWrite, nullptr, 0, &root), S_OK);
        ComPtr<IEnumSTATSTG> e;
        ASSERT_EQ(root->EnumElements(0, nullptr, 0, &e), S_OK);
        STATSTG st[8] = {};
        ULONG n = 0;
        EXPECT_EQ(e->Next(8, st, &n), S_FALSE);
        ASSERT_EQ(n, 4u);
        const struct {
            const char16_t* name;
            DWORD type;
            std::uint64_t size;
        } expected[] = {
            {u"SUB", STGTY_STORAGE, 0},
            {u"EMPTY", STGTY_STORAGE, 0},
            {u"zero.bin", STGTY_STREAM, 0},
            {u"readme.txt", STGTY_STREAM, 700},
        };
        for (ULONG i = 0; i < n; ++i) {
            EXPECT_EQ(std::u16string(st[i].pwcsName), expected[i].name);
            EXPECT_EQ(st[i].type, expected[i].type) << i;
            EXPECT_EQ(st[i].cbSize.QuadPart, expected[i].size) << i;
            if (st[i].type == STGTY_STORAGE) {
                // New storages carry the time they were made.
                EXPECT_GE(Ticks(st[i].ctime), before) << i;
                EXPECT_LE(Ticks(st[i].ctime), after) << i;
                EXPECT_GE(Ticks(st[i].mtime), Ticks(st[i].ctime)) << i;
            } else {
                EXPECT_EQ(Ticks(st[i].mtime), 0u) << i;
            }
            CoTaskMemFree(st[i].pwcsName);
        }
        ComPtr<IStorage> sub;
        ASSERT_EQ(root->OpenStorage(u"SUB", nullptr, kRead, nullptr, 0, &sub), S_OK);
        EXPECT_EQ(List(sub.Get()), std::vector<std::u16string>{u"x.txt"});
        EXPECT_EQ(ReadStream(sub.Get(), u"x.txt"), Pattern(5000, 2));
        EXPECT_EQ(ReadStream(root.Get(), u"readme.txt"), Pattern(700, 1));
    }
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &root), S_OK);
        WriteStream(root.Get(), u"only.txt", Pattern(3, 3));
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadDenyWrite, nullptr, 0, &root), S_OK);
    EXPECT_EQ(List(root.Get()), std::vector<std::u16string>{u"only.txt"});
}

// Element times: set on elements by name, on a storage itself with no name,
// seen by an open storage's Stat and by enumeration, kept in the file;
// streams keep none.
TEST(CallerTimes, SetElementTimesThenStatAndEnumerate)
{
    TempDir dir;
    const auto path = dir.Wide("t.tyx");
    const FILETIME c1{0x10000000, 0x01D20000}, m1{0x20000000, 0x01D30000};
    const FILETIME c2{0x30000000, 0x01D40000}, m2{0x40000000, 0x01D50000};
    const FILETIME m3{0x50000000, 0x01D60000};
    {
        ComPtr<IStorage> root, a, b;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &root), S_OK);
        ASSERT_EQ(root->CreateStorage(u"a", kCreate, 0, 0, &a), S_OK);
        ASSERT_EQ(root->CreateStorage(u"b", kCreate, 0, 0, &b), S_OK);
        WriteStream(root.Get(), u"s", Pattern(10, 1));
        // Open while its times are set through the parent.
        ASSERT_EQ(root->SetElementTimes(u"A", &c1, nullptr, &m1), S_OK);
        STATSTG st{};
        ASSERT_EQ(a->Stat(&st, STATFLAG_NONAME), S_OK);
        EXPECT_EQ(Ticks(st.ctime), Ticks(c1));
        EXPECT_EQ(Ticks(st.mtime), Ticks(m1));
        ASSERT_EQ(b->SetElementTimes(nullptr, &c2, nullptr, &m2), S_OK);
        // Only the times given change.
        ASSERT_EQ(root->SetElementTimes(u"b", nullptr, nullptr, &m3), S_OK);
        EXPECT_EQ(root->SetElementTimes(u"s", &c1, nullptr, &m1), S_OK);
    }
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadDenyWrite, nullptr, 0, &root), S_OK);
    ComPtr<IEnumSTATSTG> e;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, &e), S_OK);
    STATSTG st[4] = {};
    ULONG n = 0;
    ASSERT_EQ(e->Next(4, st, &n), S_FALSE);
    ASSERT_EQ(n, 3u);
    const struct {
        const char16_t* name;
        std::uint64_t ctime, mtime;
    } expected[] = {{u"a", Ticks(c1), Ticks(m1)}, {u"b", Ticks(c2), Ticks(m3)}, {u"s", 0, 0}};
    for (ULONG i = 0; i < n; ++i) {
        EXPECT_EQ(std::u16string(st[i].pwcsName), expected[i].name);
        EXPECT_EQ(Ticks(st[i].ctime), expected[i].ctime) << i;
        EXPECT_EQ(Ticks(st[i].mtime), expected[i].mtime) << i;
        CoTaskMemFree(st[i].pwcsName);
    }
    ComPtr<IStorage> a;
    ASSERT_EQ(root->OpenStorage(u"a", nullptr, kRead, nullptr, 0, &a), S_OK);
    STATSTG as{};
    ASSERT_EQ(a->Stat(&as, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(Ticks(as.mtime), Ticks(m1));
    // A storage opened for reading refuses new times.
    EXPECT_EQ(root->SetElementTimes(u"a", &c2, nullptr, &m2), STG_E_ACCESSDENIED);
}

// A file opened for reading copied whole into a new file: nested storages
// with their classes and state bits, streams of every size; the source file
// is left as it was.
TEST(CallerCopies, WholeTreeIntoANewFile)
{
    TempDir dir;
    const auto from = dir.Wide("from.tyx");
    const auto to = dir.Wide("to.tyx");
    const CLSID inner{0x11112222, 0x3333, 0x4444, {1, 1, 2, 2, 3, 3, 4, 4}};
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(from.c_str(), kCreate, 0, &root), S_OK);
        SaveObject(root.Get());
        ComPtr<IStorage> part, deep;
        ASSERT_EQ(root->OpenStorage(u"Part", nullptr, kWrite, nullptr, 0, &part), S_OK);
        ASSERT_EQ(part->CreateStorage(u"Deep", kCreate, 0, 0, &deep), S_OK);
        ASSERT_EQ(deep->SetClass(inner), S_OK);
        ASSERT_EQ(deep->SetStateBits(0x55, 0xFF), S_OK);
        WriteStream(deep.Get(), u"Huge", Pattern(70000, 7));
        WriteStream(deep.Get(), u"Nothing", {});
    }
    struct stat before {};
    ASSERT_EQ(::stat(dir.Path("from.tyx").c_str(), &before), 0);
    {
        ComPtr<IStorage> source, dest;
        ASSERT_EQ(StgOpenStorage(from.c_str(), nullptr, kReadDenyWrite, nullptr, 0, &source), S_OK);
        ASSERT_EQ(StgCreateDocfile(to.c_str(), kCreate, 0, &dest), S_OK);
        ASSERT_EQ(source->CopyTo(0, nullptr, nullptr, dest.Get()), S_OK);
        ExpectObject(dest.Get()); // the copy reads right while still open
    }
    struct stat after {};
    ASSERT_EQ(::stat(dir.Path("from.tyx").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    ComPtr<IStorage> copy;
    ASSERT_EQ(StgOpenStorage(to.c_str(), nullptr, kReadDenyWrite, nullptr, 0, &copy), S_OK);
    ExpectObject(copy.Get());
    ComPtr<IStorage> part, deep;
    ASSERT_EQ(copy->OpenStorage(u"Part", nullptr, kRead, nullptr, 0, &part), S_OK);
    EXPECT_EQ(List(part.Get()), (std::vector<std::u16string>{u"Big", u"Deep", u"Small"}));
    ASSERT_EQ(part->OpenStorage(u"Deep", nullptr, kRead, nullptr, 0, &deep), S_OK);
    STATSTG st{};
    ASSERT_EQ(deep->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.clsid, inner);
    EXPECT_EQ(st.grfStateBits, 0x55u);
    EXPECT_EQ(ReadStream(deep.Get(), u"Huge"), Pattern(70000, 7));
    HRESULT hr = E_FAIL;
    EXPECT_EQ(ReadStream(deep.Get(), u"Nothing", &hr), std::vector<std::uint8_t>{});
    EXPECT_EQ(hr, S_OK);
}

} // namespace
