// The bytes of the images written (header, directory tree), and damaged
// images answered at once with STG_E_DOCFILECORRUPT or STG_E_INVALIDHEADER.
#include "stgtest.h"

#include "platform/testing/processor_time.h"

#include <functional>

using namespace stgtest;

namespace {

// Builds the image that the damage and rebuild tests start from: "big" (10000 bytes) and "in2"
// (9000) are past the 4096-byte cutoff and take regular sectors, "mini" (300) and "in" (200) go to
// the mini stream, and storage "g" gives the root tree a second level.
std::vector<std::uint8_t> BaseImage()
{
    auto lb = MemoryLockBytes();
    {
        ComPtr<IStorage> root;
        EXPECT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
        WriteStream(root.Get(), u"big", Pattern(10000, 1));
        WriteStream(root.Get(), u"mini", Pattern(300, 2));
        ComPtr<IStorage> g;
        EXPECT_EQ(root->CreateStorage(u"g", kCreate, 0, 0, &g), S_OK);
        WriteStream(g.Get(), u"in", Pattern(200, 3));
        WriteStream(g.Get(), u"in2", Pattern(9000, 4));
    }
    // The bytes are copied only after the inner scope has released every storage, so the image is
    // the one they leave behind.
    return Bytes(lb.Get());
}

// Opens the image and reads everything in it; the first failure is returned.
HRESULT OpenAndReadAll(const std::vector<std::uint8_t>& image, DWORD mode)
{
    auto lb = MemoryLockBytes(image);
    ComPtr<IStorage> root;
    HRESULT hr = StgOpenStorageOnILockBytes(lb.Get(), nullptr, mode, nullptr, 0, &root);
    if (FAILED(hr)) return hr;
    // Each name is tried as a storage first, and read as a stream only when OpenStorage fails.
    // Elements of either type are reached, and the first failing HRESULT unwinds the whole walk.
    std::function<HRESULT(IStorage*)> walk = [&](IStorage* s) -> HRESULT {
        for (const auto& name : List(s)) {
            ComPtr<IStorage> sub;
            if (SUCCEEDED(s->OpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, &sub))) {
                if (HRESULT h = walk(sub.Get()); FAILED(h)) return h;
                continue;
            }
            HRESULT h = S_OK;
            ReadStream(s, name.c_str(), &h);
            if (FAILED(h)) return h;
        }
        return S_OK;
    };
    return walk(root.Get());
}

TEST(FormatImage, HeaderOfANewFile)
{
    auto lb = MemoryLockBytes();
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
    }
    const auto b = Bytes(lb.Get());
    ASSERT_EQ(b.size(), 1536u); // header, one FAT sector, one directory sector
    const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    EXPECT_EQ(std::memcmp(b.data(), sig, 8), 0);
    EXPECT_EQ(b[26], 3);          // major version
    EXPECT_EQ(b[30], 9);          // 512-byte sectors
    // Header offset 56 is the mini-stream cutoff, the field the "mini cutoff" case damages.
    EXPECT_EQ(Get32(b, 56), 4096u);
    EXPECT_EQ(Get32(b, 44), 1u);  // FAT sectors
    // Offset 60 is where the mini FAT starts, as the damage test reads it. A new file has no small
    // streams, so it holds the end-of-chain value.
    EXPECT_EQ(Get32(b, 60), 0xFFFFFFFEu);
    RawImage raw(b);
    EXPECT_EQ(raw.Name(0), u"Root Entry");
    // Byte 66 of a directory entry is its type. The root's is 5, the value the "root of another
    // type" case replaces.
    EXPECT_EQ(raw.bytes[raw.EntryAt(0) + 66], 5);
    EXPECT_EQ(raw.Fat(raw.fatSectors[0]), 0xFFFFFFFDu);
}

// Checks a storage's child tree: ordered as the format orders names, a
// black root, no red node with a red child, one black height.
void CheckTree(const RawImage& raw, std::uint32_t storage, std::size_t expectedCount)
{
    std::size_t count = 0;
    std::u16string previous;
    bool first = true;
    // Returns the black height of the subtree at id, counting nil leaves. It reads entry bytes 67
    // (colour, 0 = red), 68 (left) and 72 (right), and its in-order walk feeds the order check.
    std::function<int(std::uint32_t, bool)> visit = [&](std::uint32_t id, bool parentRed) -> int {
        // The no-entry value is a black nil leaf of height 1. A lone black node with two nil
        // children therefore returns 1 + 1 = 2.
        if (id == 0xFFFFFFFFu) return 1;
        const std::size_t at = raw.EntryAt(id);
        const bool red = raw.bytes[at + 67] == 0;
        EXPECT_FALSE(red && parentRed) << "red child of a red node";
        const int left = visit(Get32(raw.bytes, at + 68), red);
        const std::u16string key = ToUpper16(raw.Name(id));
        if (!first) {
            // Shorter names come first, and only names of equal length compare by upper-cased code
            // units, so "Z" sorts before "AA".
            const bool ordered =
                previous.size() < key.size() || (previous.size() == key.size() && previous < key);
            EXPECT_TRUE(ordered) << Utf16ToUtf8(previous) << " before " << Utf16ToUtf8(key);
        }
        first = false;
        previous = key;
        ++count;
        const int right = visit(Get32(raw.bytes, at + 72), red);
        EXPECT_EQ(left, right) << "black heights differ";
        return left + (red ? 0 : 1);
    };
    // Offset 76 of the storage's entry holds the root of its child tree.
    const std::uint32_t top = Get32(raw.bytes, raw.EntryAt(storage) + 76);
    if (top != 0xFFFFFFFFu) {
        // Colour byte 1 is black. An empty tree has no root to check.
        EXPECT_EQ(raw.bytes[raw.EntryAt(top) + 67], 1) << "red root";
    }
    visit(top, false);
    EXPECT_EQ(count, expectedCount);
}

TEST(FormatImage, DirectoryIsARedBlackTreeInTheFormatsOrder)
{
    for (int n : {1, 2, 3, 7, 8, 100, 255}) {
        auto lb = MemoryLockBytes();
        {
            ComPtr<IStorage> root;
            ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
            // Every i gives a distinct name: 31 and 1000 share no factor, so i * 31 % 1000 differs
            // for each i below 1000. For example, i = 1 gives "bbb31", stored as "BBB31" because i
            // is odd.
            for (int i = 0; i < n; ++i) {
                // Names of different lengths and cases.
                std::u16string name = Utf8ToUtf16(std::string(1 + (i * 7) % 5, static_cast<char>('a' + i % 26)) +
                                                  std::to_string(i * 31 % 1000));
                if (i % 2) name = ToUpper16(name);
                WriteStream(root.Get(), name.c_str(), {});
            }
            // Grown one insertion at a time.
            CheckTree(RawImage(Bytes(lb.Get())), 0, static_cast<std::size_t>(n));
            // Some go again, leaving holes in the directory.
            for (int i = 0; i < n; i += 3) {
                // The lower-case name is rebuilt, so for odd i the destroy must find an
                // upper-cased entry. The test expects lookups that ignore case.
                std::u16string name = Utf8ToUtf16(std::string(1 + (i * 7) % 5, static_cast<char>('a' + i % 26)) +
                                                  std::to_string(i * 31 % 1000));
                ASSERT_EQ(root->DestroyElement(name.c_str()), S_OK);
            }
        }
        RawImage raw(Bytes(lb.Get()));
        // Every third i from 0 is gone, which is (n + 2) / 3 removals. For example, n = 7 removes
        // 0, 3 and 6 and leaves 4.
        CheckTree(raw, 0, static_cast<std::size_t>(n - (n + 2) / 3));
    }
}

TEST(FormatImage, ReusedDirectorySlotsCarryNothingOver)
{
    // On a file nothing is written before the release, so freed directory
    // slots are taken again while the image still holds their old records.
    TempDir dir;
    const auto path = dir.Wide("slots.cfb");
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &root), S_OK);
        for (const char16_t* name : {u"g1", u"g2"}) {
            ComPtr<IStorage> g;
            ASSERT_EQ(root->CreateStorage(name, kCreate, 0, 0, &g), S_OK);
            WriteStream(g.Get(), u"a", Pattern(10, 1));
            WriteStream(g.Get(), u"b", Pattern(5000, 2));
        }
    }
    {
        // The slots of g1 and its streams go to two streams and then a
        // storage, those of g2 to three streams.
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kWrite, nullptr, 0, &root), S_OK);
        ASSERT_EQ(root->DestroyElement(u"g1"), S_OK);
        WriteStream(root.Get(), u"s1", Pattern(20, 3));
        WriteStream(root.Get(), u"s2", Pattern(20, 4));
        ComPtr<IStorage> t;
        ASSERT_EQ(root->CreateStorage(u"t", kCreate, 0, 0, &t), S_OK);
        t.Reset();
        ASSERT_EQ(root->DestroyElement(u"g2"), S_OK);
        for (const char16_t* name : {u"u1", u"u2", u"u3"}) WriteStream(root.Get(), name, Pattern(30, 5));
    }
    ComPtr<ILockBytes> lb;
    ASSERT_EQ(CreateILockBytesOnFile(path.c_str(), STGM_READ, &lb), S_OK);
    const auto image = Bytes(lb.Get());
    ASSERT_EQ(OpenAndReadAll(image, kRead), S_OK);
    const RawImage raw(image);
    // A reused slot must not keep an old child pointer, or a stream or the empty storage t would
    // seem to have children.
    for (const char16_t* name : {u"s1", u"s2", u"t", u"u1", u"u2", u"u3"})
        EXPECT_EQ(Get32(image, raw.EntryAt(raw.Find(name)) + 76), 0xFFFFFFFFu) << Utf16ToUtf8(name);
    CheckTree(raw, 0, 6);
    ComPtr<IStorage> back;
    ASSERT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kRead, nullptr, 0, &back), S_OK);
    // Enumeration follows the format's order, length first: "t" has one character, so it comes
    // before s1, s2 and the u names.
    EXPECT_EQ(List(back.Get()), (std::vector<std::u16string>{u"t", u"s1", u"s2", u"u1", u"u2", u"u3"}));
}

TEST(FormatImage, AnotherWritersTreeIsRebuiltOnAnyChange)
{
    // Readers need only the order; a writer keeps every tree red-black.
    auto image = BaseImage();
    const RawImage raw(image);
    // Colour byte 0 makes all three children of the root red. That breaks the red-root and
    // red-child rules while the order stays valid for readers.
    for (const char16_t* name : {u"big", u"mini", u"g"}) image[raw.EntryAt(raw.Find(name)) + 67] = 0;
    auto lb = MemoryLockBytes(image);
    {
        ComPtr<IStorage> root, g;
        ASSERT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kWrite, nullptr, 0, &root), S_OK);
        ASSERT_EQ(root->OpenStorage(u"g", nullptr, kWrite, nullptr, 0, &g), S_OK);
        // Only g gains a child, yet both trees must come back red-black: the root's with big, mini
        // and g, and g's with in, in2 and new.
        WriteStream(g.Get(), u"new", Pattern(5, 5));
    }
    const RawImage after(Bytes(lb.Get()));
    CheckTree(after, 0, 3);
    CheckTree(after, after.Find(u"g"), 3);
}

TEST(FormatImage, DamagedImagesAreRefusedAtOnce)
{
    const auto base = BaseImage();
    ASSERT_EQ(OpenAndReadAll(base, kRead), S_OK);
    const RawImage raw(base);
    const std::uint32_t big = raw.Find(u"big"), mini = raw.Find(u"mini"), g = raw.Find(u"g"),
                        in = raw.Find(u"in");
    ASSERT_NE(big, 0xFFFFFFFFu);
    ASSERT_NE(g, 0xFFFFFFFFu);
    // Offset 116 of an entry is its first sector, and offset 120 is its size.
    const std::uint32_t bigStart = Get32(base, raw.EntryAt(big) + 116);
    // The mini FAT's first sector, turned into a byte offset in the image.
    const std::size_t miniFatAt = RawImage::Offset(Get32(base, 60));
    const std::uint32_t miniStart = Get32(base, raw.EntryAt(mini) + 116);
    // Counts the sectors after the 512-byte header, so sectors + 5 and sectors + 100 both lie past
    // the end.
    const std::uint32_t sectors = static_cast<std::uint32_t>(base.size() / 512 - 1);

    using Mutation = std::function<void(std::vector<std::uint8_t>&)>;
    const struct {
        const char* what;
        Mutation mutate;
        HRESULT expected;
    } cases[] = {
        {"byte order", [](auto& b) { b[28] = 0xFF; }, STG_E_INVALIDHEADER},
        {"sector shift", [](auto& b) { b[30] = 10; }, STG_E_INVALIDHEADER},
        {"version", [](auto& b) { b[26] = 5; }, STG_E_INVALIDHEADER},
        {"mini cutoff", [](auto& b) { Put32(b, 56, 512); }, STG_E_INVALIDHEADER},
        {"truncated header", [](auto& b) { b.resize(300); }, STG_E_INVALIDHEADER},
        {"FAT sector count beyond the file", [](auto& b) { Put32(b, 44, 0xFFFFFFF0u); }, STG_E_DOCFILECORRUPT},
        {"no FAT sector", [](auto& b) { Put32(b, 44, 0); }, STG_E_DOCFILECORRUPT},
        {"FAT sector past the end", [](auto& b) { Put32(b, 76, 0x00FFFFFFu); }, STG_E_DOCFILECORRUPT},
        {"DIFAT chain into a FAT sector",
         [&](auto& b) {
             // 110 FAT sectors are more than the header's own list of 109 can hold. The DIFAT
             // chain named at header offset 68 is therefore followed, and here it is aimed at a
             // FAT sector.
             Put32(b, 44, 110);
             Put32(b, 68, raw.fatSectors[0]);
         },
         STG_E_DOCFILECORRUPT},
        {"directory start past the end", [&](auto& b) { Put32(b, 48, sectors + 5); }, STG_E_DOCFILECORRUPT},
        {"loop in the FAT", [&](auto& b) { Put32(b, raw.FatAt(bigStart), bigStart); }, STG_E_DOCFILECORRUPT},
        {"chain ends early", [&](auto& b) { Put32(b, raw.FatAt(bigStart), 0xFFFFFFFEu); }, STG_E_DOCFILECORRUPT},
        {"stream sector past the end",
         [&](auto& b) { Put32(b, raw.EntryAt(big) + 116, sectors + 100); },
         STG_E_DOCFILECORRUPT},
        {"chains share sectors",
         [&](auto& b) { Put32(b, raw.EntryAt(raw.Find(u"in2")) + 116, bigStart); },
         STG_E_DOCFILECORRUPT},
        {"huge stream size", [&](auto& b) { Put32(b, raw.EntryAt(big) + 120, 0xFFFFFF00u); }, STG_E_DOCFILECORRUPT},
        {"mini stream pointing outside itself",
         [&](auto& b) { Put32(b, raw.EntryAt(mini) + 116, 5000); },
         STG_E_DOCFILECORRUPT},
        {"loop in the mini FAT", [&](auto& b) { Put32(b, miniFatAt + 4 * miniStart, miniStart); },
         STG_E_DOCFILECORRUPT},
        {"mini stream larger than the file",
         [&](auto& b) { Put32(b, raw.EntryAt(0) + 120, 0x7FFFFFC0u); },
         STG_E_DOCFILECORRUPT},
        {"directory cycle", [&](auto& b) { Put32(b, raw.EntryAt(g) + 76, g); }, STG_E_DOCFILECORRUPT},
        {"child pointing at the root", [&](auto& b) { Put32(b, raw.EntryAt(in) + 68, 0); }, STG_E_DOCFILECORRUPT},
        {"an entry in two storages",
         [&](auto& b) {
             // g's subtree also hangs below "mini", a leaf of the root's tree.
             Put32(b, raw.EntryAt(mini) + 68, Get32(b, raw.EntryAt(g) + 76));
         },
         STG_E_DOCFILECORRUPT},
        {"entry index past the directory", [&](auto& b) { Put32(b, raw.EntryAt(0) + 76, 100000); },
         STG_E_DOCFILECORRUPT},
        {"unknown entry type", [&](auto& b) { b[raw.EntryAt(big) + 66] = 7; }, STG_E_DOCFILECORRUPT},
        {"root of another type", [&](auto& b) { b[raw.EntryAt(0) + 66] = 1; }, STG_E_DOCFILECORRUPT},
        {"name length beyond the field", [&](auto& b) { b[raw.EntryAt(big) + 64] = 66; }, STG_E_DOCFILECORRUPT},
    };
    // Each case damages a fresh copy, which is opened both read-only and for writing. The
    // two-second processor-time limit demands a refusal at once, not after walking a loop or a
    // huge size.
    for (const auto& c : cases) {
        for (DWORD mode : {kRead, kWrite}) {
            auto image = base;
            c.mutate(image);
            const double start = tyx::testing::ProcessorSeconds();
            EXPECT_EQ(OpenAndReadAll(image, mode), c.expected) << c.what;
            EXPECT_LT(tyx::testing::ProcessorSeconds() - start, 2.0) << c.what;
        }
    }
    // No signature: not a compound file at all.
    auto image = base;
    image[0] = 0;
    // Here the test expects this error, not a corruption code.
    EXPECT_EQ(OpenAndReadAll(image, kRead), STG_E_FILEALREADYEXISTS);
}

TEST(FormatImage, WritableOpenOfALeakyImageReusesItsLostSectors)
{
    // A chain longer than its stream's size is cut, and what no chain reaches is free.
    auto image = BaseImage();
    const RawImage raw(image);
    const std::uint32_t big = raw.Find(u"big");
    // The chain still covers 10000 bytes, 20 sectors of 512, while the new size needs only 10.
    // Once the chain is cut, the other 10 are reached by no stream.
    Put32(image, raw.EntryAt(big) + 120, 5000);
    auto lb = MemoryLockBytes(image);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kWrite, nullptr, 0, &root), S_OK);
        auto got = ReadStream(root.Get(), u"big");
        auto want = Pattern(10000, 1);
        want.resize(5000);
        EXPECT_EQ(got, want);
        // 4500 bytes are past the cutoff and need 9 regular sectors. These fit in the 10 lost
        // ones, so the file must not grow.
        WriteStream(root.Get(), u"new", Pattern(4500, 9));
    }
    EXPECT_LE(Bytes(lb.Get()).size(), image.size());
    EXPECT_EQ(OpenAndReadAll(Bytes(lb.Get()), kRead), S_OK);
}

} // namespace
