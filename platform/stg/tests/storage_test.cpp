// Storages and streams on lock bytes: trees written and read back, element
// names and modes, rename, destroy, move and copy, class, state bits, times.
#include "stgtest.h"

#include "platform/com/comobject.h"
#include "platform/testing/processor_time.h"

#include <algorithm>
#include <functional>
#include <map>

using namespace stgtest;

namespace {

ComPtr<IStorage> CreateOn(ILockBytes* lb)
{
    ComPtr<IStorage> root;
    // On failure the EXPECT records it and the returned pointer is null.
    EXPECT_EQ(StgCreateDocfileOnILockBytes(lb, kCreate, 0, &root), S_OK);
    return root;
}

ComPtr<IStorage> OpenOn(ILockBytes* lb, DWORD mode = kWrite)
{
    ComPtr<IStorage> root;
    // The mode defaults to exclusive read-write.
    EXPECT_EQ(StgOpenStorageOnILockBytes(lb, nullptr, mode, nullptr, 0, &root), S_OK);
    return root;
}

TEST(StorageTree, RoundTripOfNestedStoragesAndStreamSizes)
{
    // The sizes sit on both sides of 64, 512 and 4096 bytes (the mini-sector, the sector and the
    // mini-stream cutoff), and one is over 3 MiB, so every allocation path is read back.
    const std::vector<std::size_t> sizes = {0, 1, 63, 64, 65, 511, 512, 4095, 4096, 4097, 70000, 3 * 1024 * 1024 + 7};
    auto lb = MemoryLockBytes();
    {
        // The root and its storages are released at the end of this block, before the image is
        // checked and reopened.
        auto root = CreateOn(lb.Get());
        ComPtr<IStorage> a, b;
        ASSERT_EQ(root->CreateStorage(u"A", kCreate, 0, 0, &a), S_OK);
        ASSERT_EQ(a->CreateStorage(u"Inner", kCreate, 0, 0, &b), S_OK);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const std::u16string name = u"s" + Utf8ToUtf16(std::to_string(sizes[i]));
            WriteStream(root.Get(), name.c_str(), Pattern(sizes[i], static_cast<unsigned>(i)));
            // The inner copies use seeds offset by 100, so a stream read from the wrong storage
            // would not match.
            WriteStream(b.Get(), name.c_str(), Pattern(sizes[i], static_cast<unsigned>(i + 100)));
        }
    }
    EXPECT_EQ(StgIsStorageILockBytes(lb.Get()), S_OK);
    auto root = OpenOn(lb.Get(), kRead);
    ComPtr<IStorage> a, b;
    // Names are looked up in a different case from the one they were created with (A, Inner).
    ASSERT_EQ(root->OpenStorage(u"a", nullptr, kRead, nullptr, 0, &a), S_OK);
    ASSERT_EQ(a->OpenStorage(u"INNER", nullptr, kRead, nullptr, 0, &b), S_OK);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::u16string name = u"s" + Utf8ToUtf16(std::to_string(sizes[i]));
        EXPECT_EQ(ReadStream(root.Get(), name.c_str()), Pattern(sizes[i], static_cast<unsigned>(i))) << sizes[i];
        EXPECT_EQ(ReadStream(b.Get(), name.c_str()), Pattern(sizes[i], static_cast<unsigned>(i + 100))) << sizes[i];
    }
    // The format's order: shorter names first, then by upper-cased units.
    EXPECT_EQ(List(root.Get()).front(), u"A");
    EXPECT_EQ(List(a.Get()), std::vector<std::u16string>{u"Inner"});
}

TEST(StorageTree, EnumerationOrderAndStat)
{
    auto lb = MemoryLockBytes();
    auto root = CreateOn(lb.Get());
    for (const char16_t* n : {u"bb", u"a", u"B", u"ccc", u"Ab", u"aa"}) WriteStream(root.Get(), n, Pattern(10, 1));
    ComPtr<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"z", kCreate, 0, 0, &sub), S_OK);
    // Length comes first, so a, B and z (one unit) come before aa, Ab, bb and ccc. Within one
    // length, upper-cased units give A < B < Z and AA < AB.
    EXPECT_EQ(List(root.Get()), (std::vector<std::u16string>{u"a", u"B", u"z", u"aa", u"Ab", u"bb", u"ccc"}));

    ComPtr<IEnumSTATSTG> e;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, &e), S_OK);
    STATSTG st[10] = {};
    ULONG n = 0;
    // Asking for 10 when only 7 exist fills 7 and returns S_FALSE.
    EXPECT_EQ(e->Next(10, st, &n), S_FALSE);
    ASSERT_EQ(n, 7u);
    EXPECT_EQ(st[0].type, STGTY_STREAM);
    EXPECT_EQ(st[0].cbSize.QuadPart, 10u);
    // Index 2 is z, the only storage.
    EXPECT_EQ(st[2].type, STGTY_STORAGE);
    for (ULONG i = 0; i < n; ++i) CoTaskMemFree(st[i].pwcsName);
    // Asking for more than one element without a count pointer is refused.
    EXPECT_EQ(e->Next(2, st, nullptr), STG_E_INVALIDPARAMETER);
    ASSERT_EQ(e->Reset(), S_OK);
    // Skipping 6 of the 7 leaves ccc, the last, to be fetched next.
    EXPECT_EQ(e->Skip(6), S_OK);
    ASSERT_EQ(e->Next(1, st, nullptr), S_OK);
    EXPECT_EQ(std::u16string(st[0].pwcsName), u"ccc");
    CoTaskMemFree(st[0].pwcsName);

    // Elements added during an enumeration after its place are still found.
    ASSERT_EQ(e->Reset(), S_OK);
    ASSERT_EQ(e->Next(1, st, nullptr), S_OK);
    CoTaskMemFree(st[0].pwcsName);
    // The enumerator is now past a. dddd, four units long, sorts after every existing name, so the
    // next batch holds the six others and then dddd.
    WriteStream(root.Get(), u"dddd", {});
    ULONG rest = 0;
    ASSERT_EQ(e->Next(10, st, &rest), S_FALSE);
    EXPECT_EQ(std::u16string(st[rest - 1].pwcsName), u"dddd");
    for (ULONG i = 0; i < rest; ++i) CoTaskMemFree(st[i].pwcsName);

    STATSTG rs{};
    ASSERT_EQ(root->Stat(&rs, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(rs.type, STGTY_STORAGE);
    // The mode drops STGM_CREATE: 0x1012 at creation reads back as 0x12.
    EXPECT_EQ(rs.grfMode, kWrite);
    CoTaskMemFree(rs.pwcsName);
}

TEST(StorageStreams, ReadWriteSeekAndResizeAcrossTheCutoff)
{
    auto lb = MemoryLockBytes();
    auto root = CreateOn(lb.Get());
    ComPtr<IStream> s;
    ASSERT_EQ(root->CreateStream(u"s", kCreate, 0, 0, &s), S_OK);
    const auto data = Pattern(10000, 7);
    ULONG put = 0;
    // Grown in small steps, crossing from the mini stream to sectors.
    for (std::size_t at = 0; at < data.size(); at += 1000)
        ASSERT_EQ(s->Write(data.data() + at, 1000, &put), S_OK);
    ULARGE_INTEGER pos{};
    // Bytes 4090 to 4109 span the 4096 boundary, across two 512-byte sectors.
    ASSERT_EQ(s->Seek(ToLargeInteger(4090), STREAM_SEEK_SET, &pos), S_OK);
    std::vector<std::uint8_t> got(20);
    ULONG n = 0;
    ASSERT_EQ(s->Read(got.data(), 20, &n), S_OK);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 4090));

    // Shrunk below the cutoff: back into the mini stream, the head kept.
    ASSERT_EQ(s->SetSize(ToULargeInteger(100)), S_OK);
    // Written past the end: the gap reads as zeros.
    ASSERT_EQ(s->Seek(ToLargeInteger(5000), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(s->Write("xy", 2, &put), S_OK);
    s.Reset();
    auto back = ReadStream(root.Get(), u"s");
    // The size is 5000 + 2: the seek past the end plus the two bytes written.
    ASSERT_EQ(back.size(), 5002u);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 100, data.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + 100, back.begin() + 5000, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(back[5001], 'y');

    ASSERT_EQ(root->OpenStream(u"s", nullptr, kWrite, 0, &s), S_OK);
    // A negative absolute position is refused, not clamped.
    EXPECT_EQ(s->Seek(ToLargeInteger(-1), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    // Version 3 keeps 32-bit stream sizes.
    EXPECT_EQ(s->SetSize(ToULargeInteger(0x100000000ull)), STG_E_MEDIUMFULL);
    // A seek to the same 2^32 position is refused as well.
    EXPECT_EQ(s->Seek(ToLargeInteger(0x100000000ll), STREAM_SEEK_SET, nullptr), STG_E_INVALIDFUNCTION);
    // From the end at 5002, -2 lands on 5000, where x and y are.
    ASSERT_EQ(s->Seek(ToLargeInteger(-2), STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 5000u);
    ComPtr<IStream> clone;
    // The clone starts at the original's position, 5000, so a read of 5 bytes returns the 2 that
    // are left.
    ASSERT_EQ(s->Clone(&clone), S_OK);
    ASSERT_EQ(clone->Read(got.data(), 5, &n), S_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(got[0], 'x');
    // The clone keeps the element open; the original's release does not close it.
    s.Reset();
    ComPtr<IStream> again;
    // Exclusive opening is refused while any object still holds the stream, here the clone.
    EXPECT_EQ(root->OpenStream(u"s", nullptr, kRead, 0, &again), STG_E_ACCESSDENIED);
    clone.Reset();
    EXPECT_EQ(root->OpenStream(u"s", nullptr, kRead, 0, &again), S_OK);
}

TEST(StorageStreams, CopyToAnotherStream)
{
    auto lb = MemoryLockBytes();
    auto root = CreateOn(lb.Get());
    const auto data = Pattern(300000, 3);
    WriteStream(root.Get(), u"src", data);
    ComPtr<IStream> src, dst;
    ASSERT_EQ(root->OpenStream(u"src", nullptr, kRead, 0, &src), S_OK);
    ASSERT_EQ(root->CreateStream(u"dst", kCreate, 0, 0, &dst), S_OK);
    ASSERT_EQ(src->Seek(ToLargeInteger(1000), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER r{}, w{};
    // A count of all ones copies up to the end. Starting at 1000, both counts come to 300000 -
    // 1000 = 299000.
    ASSERT_EQ(src->CopyTo(dst.Get(), ToULargeInteger(~0ull), &r, &w), S_OK);
    EXPECT_EQ(r.QuadPart, data.size() - 1000);
    EXPECT_EQ(w.QuadPart, data.size() - 1000);
    dst.Reset();
    EXPECT_EQ(ReadStream(root.Get(), u"dst"), std::vector<std::uint8_t>(data.begin() + 1000, data.end()));
}

TEST(StorageNames, InvalidNamesAndCaseInsensitiveLookup)
{
    auto lb = MemoryLockBytes();
    auto root = CreateOn(lb.Get());
    // 31 units is the longest name accepted; 32 is the first refused.
    const std::u16string longest(31, u'x');
    const std::u16string tooLong(32, u'x');
    const struct {
        const char16_t* name;
        HRESULT expected;
    } cases[] = {
        {u"", STG_E_INVALIDNAME},      {tooLong.c_str(), STG_E_INVALIDNAME}, {u"a/b", STG_E_INVALIDNAME},
        {u"a\\b", STG_E_INVALIDNAME},  {u"a:b", STG_E_INVALIDNAME},          {u"a!b", STG_E_INVALIDNAME},
        {longest.c_str(), S_OK},       {u"\x05SummaryInformation", S_OK},    {u"\u00e4\u00f6\u00fc", S_OK},
    };
    for (const auto& c : cases) {
        ComPtr<IStream> s;
        ComPtr<IStorage> g;
        // Each name is tried as a stream and then as a storage over it. For invalid names, opening
        // and destroying also report the name itself, not a missing element.
        EXPECT_EQ(root->CreateStream(c.name, kCreate, 0, 0, &s), c.expected) << Utf16ToUtf8(c.name);
        s.Reset();
        // A storage of the same name replaces the stream.
        EXPECT_EQ(root->CreateStorage(c.name, kCreate, 0, 0, &g), c.expected);
        g.Reset();
        if (c.expected != S_OK) {
            EXPECT_EQ(root->OpenStream(c.name, nullptr, kRead, 0, &s), STG_E_INVALIDNAME);
            EXPECT_EQ(root->DestroyElement(c.name), STG_E_INVALIDNAME);
        }
    }
    // Both the name and the output pointer are null, and the call reports STG_E_INVALIDPOINTER.
    EXPECT_EQ(root->CreateStream(nullptr, kCreate, 0, 0, nullptr), STG_E_INVALIDPOINTER);

    WriteStream(root.Get(), u"Mixed", Pattern(5, 1));
    EXPECT_EQ(ReadStream(root.Get(), u"MIXED"), Pattern(5, 1));
    ComPtr<IStorage> upper;
    // The storage made from the lower-case umlaut name is found by its upper-case form, so case
    // folding covers these letters as well as ASCII.
    EXPECT_EQ(root->OpenStorage(u"\u00c4\u00d6\u00dc", nullptr, kRead, nullptr, 0, &upper), S_OK);
    ComPtr<IStream> s;
    // Without STGM_CREATE, an existing name in any case is refused instead of replaced.
    EXPECT_EQ(root->CreateStream(u"mixed", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s), STG_E_FILEALREADYEXISTS);
}

TEST(StorageModes, SharingAndAccessTable)
{
    auto lb = MemoryLockBytes();
    auto root = CreateOn(lb.Get());
    WriteStream(root.Get(), u"s", Pattern(10, 1));
    ComPtr<IStorage> sub;
    ASSERT_EQ(root->CreateStorage(u"g", kCreate, 0, 0, &sub), S_OK);
    sub.Reset();

    ComPtr<IStream> open;
    // s and g stay open from here, so the table below meets elements that are in use.
    ASSERT_EQ(root->OpenStream(u"s", nullptr, kRead, 0, &open), S_OK);
    ComPtr<IStorage> openSub;
    ASSERT_EQ(root->OpenStorage(u"g", nullptr, kWrite, nullptr, 0, &openSub), S_OK);

    // Elements below the root must be opened exclusive and not transacted. 3 is not a valid access
    // value. An element of the other type is reported as not found.
    const struct {
        const char* what;
        DWORD mode;
        bool storage;
        const char16_t* name;
        HRESULT expected;
    } cases[] = {
        {"stream already open", kRead, false, u"s", STG_E_ACCESSDENIED},
        {"storage already open", kRead, true, u"g", STG_E_ACCESSDENIED},
        {"missing stream", kRead, false, u"none", STG_E_FILENOTFOUND},
        {"storage opened as stream", kRead, false, u"g", STG_E_FILENOTFOUND},
        {"stream opened as storage", kRead, true, u"s", STG_E_FILENOTFOUND},
        {"not exclusive", STGM_READ | STGM_SHARE_DENY_WRITE, false, u"s", STG_E_INVALIDFLAG},
        {"bad access", 3 | STGM_SHARE_EXCLUSIVE, false, u"s", STG_E_INVALIDFLAG},
        {"transacted", kRead | STGM_TRANSACTED, false, u"s", STG_E_INVALIDFLAG},
    };
    for (const auto& c : cases) {
        if (c.storage) {
            ComPtr<IStorage> g;
            EXPECT_EQ(root->OpenStorage(c.name, nullptr, c.mode, nullptr, 0, &g), c.expected) << c.what;
        } else {
            ComPtr<IStream> s;
            EXPECT_EQ(root->OpenStream(c.name, nullptr, c.mode, 0, &s), c.expected) << c.what;
        }
    }
    // A stream open for reading cannot be written; its element cannot be replaced.
    ULONG put = 0;
    EXPECT_EQ(open->Write("x", 1, &put), STG_E_ACCESSDENIED);
    EXPECT_EQ(open->SetSize(ToULargeInteger(0)), STG_E_ACCESSDENIED);
    ComPtr<IStream> replace;
    EXPECT_EQ(root->CreateStream(u"s", kCreate, 0, 0, &replace), STG_E_ACCESSDENIED);
    open.Reset();
    openSub.Reset();

    // A read-only root refuses every change.
    root.Reset();
    auto ro = OpenOn(lb.Get(), kRead);
    ComPtr<IStream> s;
    EXPECT_EQ(ro->CreateStream(u"new", kCreate, 0, 0, &s), STG_E_ACCESSDENIED);
    EXPECT_EQ(ro->OpenStream(u"s", nullptr, kWrite, 0, &s), STG_E_ACCESSDENIED);
    EXPECT_EQ(ro->DestroyElement(u"s"), STG_E_ACCESSDENIED);
    EXPECT_EQ(ro->RenameElement(u"s", u"t"), STG_E_ACCESSDENIED);
    EXPECT_EQ(ro->SetClass(CLSID_NULL), STG_E_ACCESSDENIED);
    // The image is taken while the read-only root is open and compared after its release, which
    // shows that the release writes nothing back.
    const auto before = Bytes(lb.Get());
    ro.Reset();
    EXPECT_EQ(Bytes(lb.Get()), before);
}

TEST(StorageModes, RootModes)
{
    auto lb = MemoryLockBytes();
    const struct {
        DWORD mode;
        HRESULT expected;
    } creates[] = {
        {kCreate, S_OK},
        {STGM_CREATE | STGM_READWRITE | STGM_SHARE_DENY_WRITE, STG_E_INVALIDFLAG},
        {STGM_CREATE | STGM_READ | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDFLAG},
        {kCreate | STGM_TRANSACTED, STG_E_INVALIDFLAG},
        {kWrite, STG_E_FILEALREADYEXISTS}, // the lock bytes hold a file by now
    };
    // Only exclusive, non-transacted read-write may create. Once the first case has left a file in
    // lb, kWrite, which lacks STGM_CREATE, is refused.
    for (const auto& c : creates) {
        ComPtr<IStorage> root;
        EXPECT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), c.mode, 0, &root), c.expected) << std::hex << c.mode;
    }
    ComPtr<IStorage> root;
    // The root, unlike the elements below it, may be opened read-only with deny-write sharing.
    EXPECT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kReadDenyWrite, nullptr, 0, &root), S_OK);
    root.Reset();
    // Fresh, empty lock bytes hold no image, and opening them returns STG_E_FILEALREADYEXISTS.
    EXPECT_EQ(StgOpenStorageOnILockBytes(MemoryLockBytes().Get(), nullptr, kWrite, nullptr, 0, &root),
              STG_E_FILEALREADYEXISTS);
    // Three bytes are too short to be taken as a compound file.
    EXPECT_EQ(StgIsStorageILockBytes(MemoryLockBytes({1, 2, 3}).Get()), S_FALSE);
}

TEST(StorageElements, RenameDestroyAndReuseOfSpace)
{
    auto lb = MemoryLockBytes();
    auto root = CreateOn(lb.Get());
    WriteStream(root.Get(), u"big", Pattern(200000, 1));
    WriteStream(root.Get(), u"small", Pattern(100, 2));
    ComPtr<IStorage> g;
    ASSERT_EQ(root->CreateStorage(u"g", kCreate, 0, 0, &g), S_OK);
    WriteStream(g.Get(), u"in", Pattern(5000, 3));
    g.Reset();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // The committed image with all three elements is the baseline for the reuse check below.
    const std::size_t size = Bytes(lb.Get()).size();

    // BIG collides with big because names compare case-insensitively.
    EXPECT_EQ(root->RenameElement(u"small", u"BIG"), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(root->RenameElement(u"none", u"x"), STG_E_FILENOTFOUND);
    ASSERT_EQ(root->RenameElement(u"small", u"tiny"), S_OK);
    // Renaming to the same name in another case is allowed, and the lower-case name still finds
    // it.
    ASSERT_EQ(root->RenameElement(u"tiny", u"TINY"), S_OK);
    EXPECT_EQ(ReadStream(root.Get(), u"tiny"), Pattern(100, 2));
    {
        ComPtr<IStream> open;
        ASSERT_EQ(root->OpenStream(u"tiny", nullptr, kRead, 0, &open), S_OK);
        // An element held open cannot be renamed, although the next step shows it can be
        // destroyed.
        EXPECT_EQ(root->RenameElement(u"tiny", u"other"), STG_E_ACCESSDENIED);
        // Destroying an open element reverts the object on it.
        ASSERT_EQ(root->DestroyElement(u"tiny"), S_OK);
        char c = 0;
        ULONG n = 0;
        EXPECT_EQ(open->Read(&c, 1, &n), STG_E_REVERTED);
    }
    ASSERT_EQ(root->DestroyElement(u"big"), S_OK);
    ASSERT_EQ(root->DestroyElement(u"g"), S_OK);
    EXPECT_EQ(root->DestroyElement(u"g"), STG_E_FILENOTFOUND);
    EXPECT_TRUE(List(root.Get()).empty());

    // Freed sectors are taken again: the same contents need no more room.
    WriteStream(root.Get(), u"big2", Pattern(200000, 1));
    ComPtr<IStorage> g2;
    ASSERT_EQ(root->CreateStorage(u"g2", kCreate, 0, 0, &g2), S_OK);
    WriteStream(g2.Get(), u"in", Pattern(5000, 3));
    WriteStream(root.Get(), u"small", Pattern(100, 2));
    g2.Reset();
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // An image no larger than before means the sectors freed by big and g were reused, not
    // appended.
    EXPECT_LE(Bytes(lb.Get()).size(), size);
    root.Reset();
    root = OpenOn(lb.Get(), kRead);
    EXPECT_EQ(ReadStream(root.Get(), u"big2"), Pattern(200000, 1));
    EXPECT_EQ(ReadStream(root.Get(), u"small"), Pattern(100, 2));
}

std::u16string Numbered(const char16_t* prefix, int i)
{
    // For example s7, t3 or DataItem42.
    return prefix + Utf8ToUtf16(std::to_string(i));
}

// A closed storage's elements leave memory once the image holds them and
// come back when it is opened, copied, destroyed or renamed, at any depth.
TEST(StorageElements, ClosedStoragesComeBackWhole)
{
    auto lb = MemoryLockBytes();
    auto root = CreateOn(lb.Get());
    // t0..t3, each with streams on both sides of the cutoff and a nested
    // storage with one more below it.
    const auto fill = [](IStorage* at, unsigned seed) {
        for (unsigned i = 0; i < 12; ++i)
            WriteStream(at, Numbered(u"s", static_cast<int>(i)).c_str(), Pattern(i % 3 ? 100 * i : 5000 + i, seed + i));
    };
    for (int t = 0; t < 4; ++t) {
        ComPtr<IStorage> top, mid, low;
        ASSERT_EQ(root->CreateStorage(Numbered(u"t", t).c_str(), kCreate, 0, 0, &top), S_OK);
        fill(top.Get(), 100u * t);
        ASSERT_EQ(top->CreateStorage(u"mid", kCreate, 0, 0, &mid), S_OK);
        fill(mid.Get(), 100u * t + 30);
        ASSERT_EQ(mid->CreateStorage(u"low", kCreate, 0, 0, &low), S_OK);
        fill(low.Get(), 100u * t + 60);
    }
    const auto expectWhole = [&](IStorage* at, unsigned seed) {
        // Tops (seed % 100 == 0) and mids (30) hold 12 streams and one nested storage, 13 in all.
        // Lows (60) hold only the 12 streams.
        ASSERT_EQ(List(at).size(), 12u + (seed % 100 < 60));
        for (unsigned i = 0; i < 12; ++i)
            EXPECT_EQ(ReadStream(at, Numbered(u"s", static_cast<int>(i)).c_str()), Pattern(i % 3 ? 100 * i : 5000 + i, seed + i))
                << seed << " " << i;
    };
    // The mode is passed down, so the same walk checks both the writable open and the read-only
    // reopen.
    const auto expectTree = [&](IStorage* top, unsigned seed, DWORD mode) {
        ComPtr<IStorage> mid, low;
        expectWhole(top, seed);
        ASSERT_EQ(top->OpenStorage(u"mid", nullptr, mode, nullptr, 0, &mid), S_OK);
        expectWhole(mid.Get(), seed + 30);
        ASSERT_EQ(mid->OpenStorage(u"low", nullptr, mode, nullptr, 0, &low), S_OK);
        expectWhole(low.Get(), seed + 60);
    };
    {
        ComPtr<IStorage> t1;
        // Opening t1 loads its whole subtree, and the block releases it again before the changes
        // below.
        ASSERT_EQ(root->OpenStorage(u"t1", nullptr, kWrite, nullptr, 0, &t1), S_OK);
        expectTree(t1.Get(), 100, kWrite);
    }
    // Destroyed unopened: its sectors are free for the next stream, and the
    // others stay whole.
    ASSERT_EQ(root->DestroyElement(u"t2"), S_OK);
    // These 40000 bytes land in the space t2 freed. The checks below show that t0, t1 and t3 were
    // left intact.
    WriteStream(root.Get(), u"after", Pattern(40000, 7));
    ASSERT_EQ(root->RenameElement(u"t3", u"renamed"), S_OK);
    auto other = MemoryLockBytes();
    {
        auto copy = CreateOn(other.Get());
        // The copy root is released at the end of the block, so other holds a full image before it
        // is read.
        ASSERT_EQ(root->CopyTo(0, nullptr, nullptr, copy.Get()), S_OK);
    }
    root.Reset();
    for (ILockBytes* image : {lb.Get(), other.Get()}) {
        root = OpenOn(image, kRead);
        // By length: t0 and t1 (2 units), after (5), renamed (7).
        EXPECT_EQ(List(root.Get()), (std::vector<std::u16string>{u"t0", u"t1", u"after", u"renamed"}));
        EXPECT_EQ(ReadStream(root.Get(), u"after"), Pattern(40000, 7));
        // renamed holds what t3 held, hence seed 300.
        for (const auto& [name, seed] : {std::pair{u"t0", 0u}, {u"t1", 100u}, {u"renamed", 300u}}) {
            ComPtr<IStorage> top;
            ASSERT_EQ(root->OpenStorage(name, nullptr, kRead, nullptr, 0, &top), S_OK);
            expectTree(top.Get(), seed, kRead);
        }
        root.Reset();
    }
}

TEST(StorageElements, MoveAndCopyBetweenStoragesAndFiles)
{
    auto lb = MemoryLockBytes();
    auto root = CreateOn(lb.Get());
    ComPtr<IStorage> a, b, deep;
    ASSERT_EQ(root->CreateStorage(u"a", kCreate, 0, 0, &a), S_OK);
    ASSERT_EQ(root->CreateStorage(u"b", kCreate, 0, 0, &b), S_OK);
    WriteStream(a.Get(), u"x", Pattern(6000, 1));
    ASSERT_EQ(a->CreateStorage(u"deep", kCreate, 0, 0, &deep), S_OK);
    WriteStream(deep.Get(), u"y", Pattern(30, 2));
    const CLSID cls{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    ASSERT_EQ(deep->SetClass(cls), S_OK);
    deep.Reset();

    ASSERT_EQ(a->MoveElementTo(u"x", b.Get(), u"x2", STGMOVE_COPY), S_OK);
    // The copy left x in a, so copying it again collides with the x2 now in b.
    EXPECT_EQ(a->MoveElementTo(u"x", b.Get(), u"x2", STGMOVE_COPY), STG_E_FILEALREADYEXISTS);
    ASSERT_EQ(a->MoveElementTo(u"deep", b.Get(), u"deep", STGMOVE_MOVE), S_OK);
    EXPECT_EQ(List(a.Get()), std::vector<std::u16string>{u"x"});
    // x2 is shorter than deep, so it lists first.
    EXPECT_EQ(List(b.Get()), (std::vector<std::u16string>{u"x2", u"deep"}));
    EXPECT_EQ(ReadStream(b.Get(), u"x2"), Pattern(6000, 1));
    // A storage cannot be moved or copied into itself.
    EXPECT_EQ(root->MoveElementTo(u"b", b.Get(), u"self", STGMOVE_COPY), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->CopyTo(0, nullptr, nullptr, b.Get()), STG_E_ACCESSDENIED);

    // The whole tree into another compound file, merging with what is there.
    auto other = MemoryLockBytes();
    auto copy = CreateOn(other.Get());
    ComPtr<IStorage> existing;
    ASSERT_EQ(copy->CreateStorage(u"b", kCreate, 0, 0, &existing), S_OK);
    WriteStream(existing.Get(), u"kept", Pattern(3, 3));
    // This x2 is overwritten by the copy. kept is not in the source and survives.
    WriteStream(existing.Get(), u"x2", Pattern(3, 4)); // replaced
    existing.Reset();
    a.Reset();
    b.Reset();
    // The exclusion list ends in null and matches names case-insensitively, so A skips a and only
    // b is copied.
    const char16_t* skip[] = {u"A", nullptr};
    ASSERT_EQ(root->CopyTo(0, nullptr, const_cast<LPOLESTR*>(skip), copy.Get()), S_OK);
    EXPECT_EQ(List(copy.Get()), std::vector<std::u16string>{u"b"});
    ComPtr<IStorage> cb, cd;
    ASSERT_EQ(copy->OpenStorage(u"b", nullptr, kRead, nullptr, 0, &cb), S_OK);
    // x2 and deep come from the source and kept was already there. deep lists before kept because
    // D < K.
    EXPECT_EQ(List(cb.Get()), (std::vector<std::u16string>{u"x2", u"deep", u"kept"}));
    EXPECT_EQ(ReadStream(cb.Get(), u"x2"), Pattern(6000, 1));
    ASSERT_EQ(cb->OpenStorage(u"deep", nullptr, kRead, nullptr, 0, &cd), S_OK);
    EXPECT_EQ(ReadStream(cd.Get(), u"y"), Pattern(30, 2));
    CLSID got{};
    EXPECT_EQ(ReadClassStg(cd.Get(), &got), S_OK);
    EXPECT_EQ(got, cls);

    // Excluding streams copies storages only.
    auto third = MemoryLockBytes();
    auto storagesOnly = CreateOn(third.Get());
    // With IID_IStream excluded, only deep is copied; x2 and kept are not.
    ASSERT_EQ(cb->CopyTo(1, &IID_IStream, nullptr, storagesOnly.Get()), S_OK);
    EXPECT_EQ(List(storagesOnly.Get()), std::vector<std::u16string>{u"deep"});
}

TEST(StorageElements, ClassStateBitsAndTimesPersist)
{
    auto lb = MemoryLockBytes();
    const CLSID cls{0xCAFEBABE, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};
    const FILETIME ctime{0x11111111, 0x01D00000}, mtime{0x22222222, 0x01D10000};
    {
        auto root = CreateOn(lb.Get());
        ComPtr<IStorage> g;
        ASSERT_EQ(root->CreateStorage(u"g", kCreate, 0, 0, &g), S_OK);
        ASSERT_EQ(WriteClassStg(root.Get(), cls), S_OK);
        // Bits are set under a mask. 0xF0F0 under 0xFFFF gives 0xF0F0. Then 0x000F under 0x00FF
        // replaces the low byte with 0x0F, giving 0xF00F.
        ASSERT_EQ(g->SetStateBits(0xF0F0, 0xFFFF), S_OK);
        ASSERT_EQ(g->SetStateBits(0x000F, 0x00FF), S_OK);
        g.Reset();
        ASSERT_EQ(root->SetElementTimes(u"g", &ctime, nullptr, &mtime), S_OK);
        WriteStream(root.Get(), u"s", {});
        // A stream takes times as well, but only the storage's times are read back below.
        EXPECT_EQ(root->SetElementTimes(u"s", &ctime, nullptr, &mtime), S_OK);
        EXPECT_EQ(root->SetElementTimes(u"none", &ctime, nullptr, &mtime), STG_E_FILENOTFOUND);
    }
    auto root = OpenOn(lb.Get(), kRead);
    CLSID got{};
    ASSERT_EQ(ReadClassStg(root.Get(), &got), S_OK);
    EXPECT_EQ(got, cls);
    ComPtr<IStorage> g;
    ASSERT_EQ(root->OpenStorage(u"g", nullptr, kRead, nullptr, 0, &g), S_OK);
    STATSTG st{};
    ASSERT_EQ(g->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.grfStateBits, 0xF00Fu);
    EXPECT_EQ(FileTimeToTicks(st.ctime), FileTimeToTicks(ctime));
    EXPECT_EQ(FileTimeToTicks(st.mtime), FileTimeToTicks(mtime));
    // STATFLAG_NONAME leaves the name null, so there is nothing to free.
    EXPECT_EQ(st.pwcsName, nullptr);
}

TEST(StorageLifetime, ReleasingAStorageRevertsWhatIsOpenBelowIt)
{
    auto lb = MemoryLockBytes();
    auto root = CreateOn(lb.Get());
    ComPtr<IStorage> g;
    ASSERT_EQ(root->CreateStorage(u"g", kCreate, 0, 0, &g), S_OK);
    ComPtr<IStream> s, top;
    ASSERT_EQ(g->CreateStream(u"s", kCreate, 0, 0, &s), S_OK);
    ASSERT_EQ(root->CreateStream(u"top", kCreate, 0, 0, &top), S_OK);
    ULONG put = 0;
    ASSERT_EQ(s->Write("abc", 3, &put), S_OK);
    // Direct mode: Revert keeps what was written.
    EXPECT_EQ(g->Revert(), S_OK);
    EXPECT_EQ(s->Revert(), S_OK);
    g.Reset();
    // Releasing g reverts s, which was opened under it, while top under the root keeps working.
    EXPECT_EQ(s->Write("d", 1, &put), STG_E_REVERTED);
    EXPECT_EQ(top->Write("t", 1, &put), S_OK);
    // What was written before stays; the element can be opened again.
    ASSERT_EQ(root->OpenStorage(u"g", nullptr, kWrite, nullptr, 0, &g), S_OK);
    EXPECT_EQ(ReadStream(g.Get(), u"s"), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    g.Reset();
    root.Reset();
    // Releasing the root reverts every object below it, even ones still referenced.
    EXPECT_EQ(top->Write("u", 1, &put), STG_E_REVERTED);
    STATSTG st{};
    EXPECT_EQ(top->Stat(&st, STATFLAG_NONAME), STG_E_REVERTED);
    top.Reset();
    s.Reset();
    root = OpenOn(lb.Get(), kRead);
    // Only t, written before the root was released, is kept; u was refused.
    EXPECT_EQ(ReadStream(root.Get(), u"top"), std::vector<std::uint8_t>{'t'});
}

TEST(StorageLifetime, ReleasingAStorageRevertsEverythingBelowItAtAnyDepth)
{
    auto lb = MemoryLockBytes();
    auto root = CreateOn(lb.Get());
    ComPtr<IStorage> a, b, c, other;
    ASSERT_EQ(root->CreateStorage(u"a", kCreate, 0, 0, &a), S_OK);
    ASSERT_EQ(a->CreateStorage(u"b", kCreate, 0, 0, &b), S_OK);
    ASSERT_EQ(b->CreateStorage(u"c", kCreate, 0, 0, &c), S_OK);
    ASSERT_EQ(a->CreateStorage(u"other", kCreate, 0, 0, &other), S_OK);
    ComPtr<IStream> deep, clone, beside;
    ASSERT_EQ(c->CreateStream(u"deep", kCreate, 0, 0, &deep), S_OK);
    // The stream, its clone and the enumerator all hang under c, two levels below b.
    ASSERT_EQ(deep->Clone(&clone), S_OK);
    ASSERT_EQ(other->CreateStream(u"beside", kCreate, 0, 0, &beside), S_OK);
    ComPtr<IEnumSTATSTG> list;
    ASSERT_EQ(c->EnumElements(0, nullptr, 0, &list), S_OK);

    // Releasing b reverts c and all open in it, not its siblings' elements.
    b.Reset();
    ULONG put = 0;
    EXPECT_EQ(deep->Write("x", 1, &put), STG_E_REVERTED);
    EXPECT_EQ(clone->Write("x", 1, &put), STG_E_REVERTED);
    // Reset on a reverted enumerator still succeeds, but fetching reports the revert.
    EXPECT_EQ(list->Reset(), S_OK);
    STATSTG st{};
    ULONG n = 0;
    EXPECT_EQ(list->Next(1, &st, &n), STG_E_REVERTED);
    ComPtr<IStream> more;
    EXPECT_EQ(c->CreateStream(u"more", kCreate, 0, 0, &more), STG_E_REVERTED);
    EXPECT_EQ(beside->Write("y", 1, &put), S_OK);
    // The element reopens once the old objects are gone.
    ASSERT_EQ(a->OpenStorage(u"b", nullptr, kWrite, nullptr, 0, &b), S_OK);
    EXPECT_EQ(List(b.Get()), std::vector<std::u16string>{u"c"});
    // Objects released in any order, the outermost first.
    a.Reset();
    // Releasing a now reverts the stream under other as well.
    EXPECT_EQ(beside->Write("y", 1, &put), STG_E_REVERTED);
    root.Reset();
    // The reverted objects are released after all their ancestors, and these releases must still
    // complete.
    c.Reset();
    list.Reset();
    deep.Reset();
    clone.Reset();
}

TEST(StorageLifetime, CallersLockBytesHoldAWholeImageBetweenCalls)
{
    // The clipboard flow: an object saves itself into a storage on memory,
    // and the memory is taken before the storage is released.
    auto lb = MemoryLockBytes();
    auto root = CreateOn(lb.Get());
    ComPtr<IStorage> g;
    ASSERT_EQ(root->CreateStorage(u"g", kCreate, 0, 0, &g), S_OK);
    WriteStream(g.Get(), u"data", Pattern(7000, 1));
    g.Reset();
    WriteStream(root.Get(), u"small", Pattern(30, 2));
    const CLSID cls{0xABCDEF01, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    ASSERT_EQ(WriteClassStg(root.Get(), cls), S_OK);

    // The root is still open, so the bytes copied here must already form a whole image with the
    // class, small and the closed storage g.
    ComPtr<IStorage> copy = OpenOn(MemoryLockBytes(Bytes(lb.Get())).Get(), kRead);
    ASSERT_NE(copy, nullptr);
    CLSID got{};
    ASSERT_EQ(ReadClassStg(copy.Get(), &got), S_OK);
    EXPECT_EQ(got, cls);
    EXPECT_EQ(ReadStream(copy.Get(), u"small"), Pattern(30, 2));
    ComPtr<IStorage> cg;
    ASSERT_EQ(copy->OpenStorage(u"g", nullptr, kRead, nullptr, 0, &cg), S_OK);
    EXPECT_EQ(ReadStream(cg.Get(), u"data"), Pattern(7000, 1));
}

// Lock bytes that say no one reads them before the commit (a file written
// once and then put in place) get the header, tables and directory on the
// commit only: before it, a copy of their bytes shows none of the changes.
class UnreadUntilCommit final
    : public com::ComObject<UnreadUntilCommit, ILockBytes, IUnreadUntilCommitLockBytes> {
public:
    // Every ILockBytes call is forwarded unchanged to inner_. What sets this object apart is that
    // it also lists IUnreadUntilCommitLockBytes among its interfaces.
    explicit UnreadUntilCommit(ComPtr<ILockBytes> inner) : inner_(std::move(inner)) {}
    // Lets the test copy the bytes actually written, reading past the wrapper.
    ILockBytes* Inner() const { return inner_.Get(); }
    HRESULT ReadAt(ULARGE_INTEGER at, void* pv, ULONG cb, ULONG* done) override { return inner_->ReadAt(at, pv, cb, done); }
    HRESULT WriteAt(ULARGE_INTEGER at, const void* pv, ULONG cb, ULONG* done) override
    {
        return inner_->WriteAt(at, pv, cb, done);
    }
    HRESULT Flush() override { return inner_->Flush(); }
    HRESULT SetSize(ULARGE_INTEGER cb) override { return inner_->SetSize(cb); }
    HRESULT LockRegion(ULARGE_INTEGER at, ULARGE_INTEGER cb, DWORD type) override { return inner_->LockRegion(at, cb, type); }
    HRESULT UnlockRegion(ULARGE_INTEGER at, ULARGE_INTEGER cb, DWORD type) override
    {
        return inner_->UnlockRegion(at, cb, type);
    }
    HRESULT Stat(STATSTG* st, DWORD flag) override { return inner_->Stat(st, flag); }

private:
    ComPtr<ILockBytes> inner_;
};

TEST(StorageLifetime, LockBytesUnreadUntilCommitGetTheDirectoryOnCommit)
{
    auto lb = UnreadUntilCommit::Make(MemoryLockBytes());
    auto root = CreateOn(lb.Get());
    WriteStream(root.Get(), u"small", Pattern(30, 2));
    // Before the commit, the copy still opens as an image, but it holds no elements.
    ComPtr<IStorage> before = OpenOn(MemoryLockBytes(Bytes(lb->Inner())).Get(), kRead);
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(List(before.Get()).empty());
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    ComPtr<IStorage> after = OpenOn(MemoryLockBytes(Bytes(lb->Inner())).Get(), kRead);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(ReadStream(after.Get(), u"small"), Pattern(30, 2));
}

// The processor seconds of the cheapest of three runs of `work`.
double Seconds(const std::function<void()>& work) { return tyx::testing::LeastProcessorSeconds(work); }

// A product is saved as many storages, each committed when its streams are
// written. On the caller's lock bytes every change is flushed: a flush
// writes what changed, not the whole directory and FAT again, so the save
// takes time linear in its elements. On a file, which shows nothing before
// the root's commit, committing each costs about what committing once does.
TEST(StorageScale, SavingManyStoragesCostsLinearTime)
{
    TempDir dir;
    // With commitEach, every item storage is committed right after its two streams. Every 50th
    // item gets a 5000-byte value, above the cutoff, and the rest get 300 bytes.
    const auto save = [&](IStorage* root, int items, bool commitEach) {
        for (int i = 0; i < items; ++i) {
            ComPtr<IStorage> item;
            ASSERT_EQ(root->CreateStorage(Numbered(u"DataItem", i).c_str(), kCreate, 0, 0, &item), S_OK);
            ASSERT_NO_FATAL_FAILURE(WriteStream(item.Get(), u"Name", Pattern(40, static_cast<unsigned>(i))));
            ASSERT_NO_FATAL_FAILURE(
                WriteStream(item.Get(), u"Value", Pattern(i % 50 == 0 ? 5000 : 300, static_cast<unsigned>(i))));
            if (commitEach) {
                ASSERT_EQ(item->Commit(STGC_DEFAULT), S_OK);
            }
        }
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    };
    const auto onMemory = [&](int items) {
        auto lb = MemoryLockBytes();
        // On memory lock bytes every item is committed, the case the linear-time claim covers.
        save(CreateOn(lb.Get()).Get(), items, true);
    };
    const auto onFile = [&](int items, bool commitEach) {
        ComPtr<IStorage> root;
        // Each run recreates items.cfb through STGM_CREATE, so the file read below comes from the
        // last run, with 4 * kItems items.
        ASSERT_EQ(StgCreateDocfile(dir.Wide("items.cfb").c_str(), kCreate, 0, &root), S_OK);
        save(root.Get(), items, commitEach);
    };
    constexpr int kItems = 1500;
    const double small = Seconds([&] { onMemory(kItems); });
    const double large = Seconds([&] { onMemory(4 * kItems); });
    // Four times the elements: about four times the time; the square would be sixteen.
    EXPECT_LT(large, 8 * small + 0.05) << small << " s for " << kItems << " items, " << large << " s for four times as many";
    const double once = Seconds([&] { onFile(4 * kItems, false); });
    const double each = Seconds([&] { onFile(4 * kItems, true); });
    // Committing each of the 6000 items may cost at most about twice one commit at the end.
    EXPECT_LT(each, 2 * once + 0.05) << each << " s committing each item, " << once << " s committing once";

    // What was written reads back, in the format's order (shorter names first).
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(dir.Wide("items.cfb").c_str(), nullptr, kRead, nullptr, 0, &root), S_OK);
    const auto names = List(root.Get());
    ASSERT_EQ(names.size(), static_cast<std::size_t>(4 * kItems));
    // Shorter names come first, so DataItem0 starts the list and DataItem5999, among the longest
    // names and with the greatest digits, ends it.
    EXPECT_EQ(names.front(), u"DataItem0");
    EXPECT_EQ(names.back(), Numbered(u"DataItem", 4 * kItems - 1));
    // Items 0 and 50 check 5000-byte values; the others check 300-byte values.
    for (int i : {0, 1, 50, 777, 4 * kItems - 1}) {
        ComPtr<IStorage> item;
        ASSERT_EQ(root->OpenStorage(Numbered(u"DataItem", i).c_str(), nullptr, kRead, nullptr, 0, &item), S_OK);
        EXPECT_EQ(ReadStream(item.Get(), u"Value"), Pattern(i % 50 == 0 ? 5000 : 300, static_cast<unsigned>(i)));
    }
}

// Every call checks that no storage above its object was released; that
// check, and the release of a deep chain, cost the same at any depth.
TEST(StorageScale, StoragesNestedDeepCostLinearTime)
{
    TempDir dir;
    const auto make = [&](int depth) {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(dir.Wide("deep.cfb").c_str(), kCreate, 0, &root), S_OK);
        // Every level stays referenced in path while the next is created, so each call runs with
        // all its ancestors held.
        std::vector<ComPtr<IStorage>> path{root};
        for (int i = 0; i < depth; ++i) {
            ComPtr<IStorage> next;
            ASSERT_EQ(path.back()->CreateStorage(u"L", kCreate, 0, 0, &next), S_OK) << i;
            path.push_back(next);
        }
        ASSERT_NO_FATAL_FAILURE(WriteStream(path.back().Get(), u"bottom", Pattern(100, 1)));
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        // Released outermost first: the innermost one then lets go of all.
    };
    // Opens every level with all above it held, and lists each.
    const auto walk = [&](int depth) {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(dir.Wide("deep.cfb").c_str(), nullptr, kRead, nullptr, 0, &root), S_OK);
        std::vector<ComPtr<IStorage>> path{root};
        for (int i = 0; i < depth; ++i) {
            ASSERT_EQ(List(path.back().Get()), std::vector<std::u16string>{u"L"}) << i;
            ComPtr<IStorage> next;
            ASSERT_EQ(path.back()->OpenStorage(u"L", nullptr, kRead, nullptr, 0, &next), S_OK) << i;
            path.push_back(next);
        }
        EXPECT_EQ(ReadStream(path.back().Get(), u"bottom"), Pattern(100, 1));
    };
    // The depths are 5000 and 20000. Up to eight times the time is accepted for four times the
    // depth.
    constexpr int kDepth = 5000;
    const double small = Seconds([&] {
        // Each timed sample builds the chain on file and then walks it again.
        make(kDepth);
        walk(kDepth);
    });
    const double large = Seconds([&] {
        make(4 * kDepth);
        walk(4 * kDepth);
    });
    EXPECT_LT(large, 8 * small + 0.05) << small << " s at depth " << kDepth << ", " << large << " s four times as deep";
}

TEST(StorageScale, ManyElementsAndAFatBeyondTheHeader)
{
    // More than 109 FAT sectors (about 7 MiB) need DIFAT sectors.
    auto lb = MemoryLockBytes();
    std::map<std::u16string, std::size_t> sizes;
    {
        auto root = CreateOn(lb.Get());
        // 8 MiB is 16384 sectors of 512 bytes. At 128 entries per FAT sector that takes 128 FAT
        // sectors, more than the 109 slots in the header.
        WriteStream(root.Get(), u"huge", Pattern(8 * 1024 * 1024, 9));
        for (int i = 0; i < 600; ++i) {
            const std::u16string name = u"e" + Utf8ToUtf16(std::to_string(i));
            // i * 37 % 9000 spreads sizes over 0 to 8999, on both sides of the cutoff: e0 is
            // empty, e200 has 7400 bytes and e250 has 250.
            sizes[name] = static_cast<std::size_t>(i * 37 % 9000);
            WriteStream(root.Get(), name.c_str(), Pattern(sizes[name], static_cast<unsigned>(i)));
        }
    }
    const auto image = Bytes(lb.Get());
    // Header field 44 counts FAT sectors, and field 72 counts DIFAT sectors.
    EXPECT_GT(Get32(image, 44), 109u);
    EXPECT_GE(Get32(image, 72), 1u);
    auto root = OpenOn(lb.Get(), kRead);
    EXPECT_EQ(ReadStream(root.Get(), u"huge"), Pattern(8 * 1024 * 1024, 9));
    int i = 0;
    // The map runs in name order, not creation order, so the seed is read back from the digits
    // after e.
    for (const auto& [name, size] : sizes) {
        const int n = std::stoi(Utf16ToUtf8(name.substr(1)));
        EXPECT_EQ(ReadStream(root.Get(), name.c_str()), Pattern(size, static_cast<unsigned>(n)));
        ++i;
    }
    // The 600 numbered streams plus huge.
    EXPECT_EQ(List(root.Get()).size(), 601u);
}

} // namespace
