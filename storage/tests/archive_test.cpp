// The archive stream format, its round trips over every carrier, and what
// the reader does with malformed or hostile data.
#include "storage/archive.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "platform/mem/global.h"
#include "storage/file_archive.h"
#include "storage/persist.h"
#include "storage/stream_archive.h"
#include "storage_test_util.h"

using storage_test::Bytes;
using storage_test::Contents;
using storage_test::MemoryStream;

namespace {

// Both test classes count up in their constructors and down in their destructors. Tests compare it
// across a read to show that a failed read destroys what it built.
int g_live = 0;  // test objects alive

// A value and a text.
class CTestLeaf : public CPersistObj {
    TYX_DECLARE_PERSIST(CTestLeaf)
public:
    CTestLeaf() { ++g_live; }
    ~CTestLeaf() override { --g_live; }
    void Serialize(CArchiveBase& ar) override
    {
        // The version words come first, then the fields, in the same order when storing and
        // loading.
        CPersistObj::Serialize(ar);
        if (ar.IsStoring()) {
            ar.Write(value);
            ar.WriteString(text);
        } else {
            ar.Read(value);
            ar.ReadString(text);
        }
    }
    int value = 0;
    std::u16string text;
};
// Version 1.0 is written as the words 1 and 0, which are the bytes 1,0,0,0 ahead of the leaf's
// data.
TYX_IMPLEMENT_PERSIST(CTestLeaf, 1, 0)

// A list of object slots; it owns the objects that were new where it read
// them, and only points at the others.
class CTestNode : public CPersistObj {
    TYX_DECLARE_PERSIST(CTestNode)
public:
    CTestNode() { ++g_live; }
    ~CTestNode() override { --g_live; }
    void Serialize(CArchiveBase& ar) override
    {
        CPersistObj::Serialize(ar);
        if (ar.IsStoring()) {
            ar.Write(static_cast<DWORD>(slots.size()));
            for (CPersistObj* p : slots)
                ar.WriteObject(p);
        } else {
            DWORD n = 0;
            ar.Read(n);
            for (DWORD i = 0; i < n; ++i) {
                CPersistObj* p = nullptr;
                bool created = false;
                // created is true only when this read made a new object, not when it resolved a
                // back reference. Only new objects go into owned, so a slot pointing back at the
                // root is not deleted twice.
                ar.ReadObjectChecked(p, nullptr, &created);
                if (created) owned.emplace_back(p);
                slots.push_back(p);
            }
        }
    }
    std::vector<CPersistObj*> slots;
    std::vector<std::unique_ptr<CPersistObj>> owned;
};
TYX_IMPLEMENT_PERSIST(CTestNode, 1, 0)

HRESULT CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CArchiveBaseException& e) {
        return e.GetCode();
    }
    return S_OK;
}

// Writes through a store CStreamArchive on a fresh memory stream and returns every byte. The
// archive's scope ends before the stream is read.
std::string Stored(const std::function<void(CArchiveBase&)>& write)
{
    auto s = MemoryStream();
    {
        CStreamArchive ar(CArchiveBase::store, s.Get());
        write(ar);
    }
    return Contents(s.Get());
}

// A little-endian 32-bit word, the form used for counts, tags and indexes: Le32(7) is 07 00 00 00.
std::string Le32(DWORD v) { return Bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)}); }
// A string as the archive stores it: a 32-bit count of UTF-16 units, then each unit low byte
// first, with no terminator. Utf16(u"ab") is 02 00 00 00 61 00 62 00.
std::string Utf16(std::u16string_view t)
{
    std::string out = Le32(static_cast<DWORD>(t.size()));
    for (char16_t c : t) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

TEST(ArchiveFormat, ValuesAreLittleEndianWithoutPadding)
{
    const GUID g{0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
    const std::string got = Stored([&](CArchiveBase& ar) {
        ar.Write(BYTE{0xAB});
        ar.Write(char{'x'});
        ar.Write(true);
        ar.Write(WORD{0x1234});
        ar.Write(SHORT{-2});
        ar.Write(int{-1});
        ar.Write(DWORD{0x11223344});
        ar.Write(1.0f);
        ar.Write(1.0);
        ar.WriteGuid(g);
        ar.WriteString(u"A\u00e9");
        ar.WriteString(std::u16string());
        ar.Write("raw", 3);
    });
    // Values are packed in order with no alignment. bool takes one byte and SHORT -2 is FE FF. The
    // GUID's first three fields are byte-swapped while its last eight bytes keep their order. Each
    // string is a count then its units, and the raw write adds no count.
    const std::string want = Bytes({0xAB, 'x', 1, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x44, 0x33, 0x22,
                                    0x11, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 4, 3, 2, 1, 6, 5, 8, 7,
                                    9, 10, 11, 12, 13, 14, 15, 16, 2, 0, 0, 0, 'A', 0, 0xE9, 0, 0, 0, 0, 0}) +
                             "raw";
    EXPECT_EQ(got, want);
}

TEST(ArchiveFormat, ObjectRecordsAndBackReferences)
{
    CTestLeaf leaf;
    leaf.value = 7;
    const std::string got = Stored([&](CArchiveBase& ar) {
        ar.WriteObject(nullptr);
        ar.WriteObject(&leaf);
        ar.WriteObject(&leaf);
    });
    // Version words 1 and 0, then value 7, then the empty text's zero count.
    const std::string leafData = Bytes({1, 0, 0, 0}) + Le32(7) + Le32(0);  // version 1.0, value, empty text
    // Tag 0 is null. Tag 1 is a new object, with its class name and data. Tag 2 is a back
    // reference, with the class name and the object's index, which is 0 for the first object
    // written.
    EXPECT_EQ(got, Le32(0) + Le32(1) + Utf16(u"CTestLeaf") + leafData + Le32(2) + Utf16(u"CTestLeaf") + Le32(0));

    // Nested: the node is numbered before its data, so a slot pointing at
    // the node itself is a reference to index 0 and the leaf inside is 1.
    CTestNode node;
    node.slots = {&leaf, &node, &leaf};
    const std::string nested = Stored([&](CArchiveBase& ar) { ar.WriteObject(&node); });
    EXPECT_EQ(nested, Le32(1) + Utf16(u"CTestNode") + Bytes({1, 0, 0, 0}) + Le32(3) + Le32(1) +
                          Utf16(u"CTestLeaf") + leafData + Le32(2) + Utf16(u"CTestNode") + Le32(0) + Le32(2) +
                          Utf16(u"CTestLeaf") + Le32(1));
}

TEST(ArchiveFormat, GlobalBlockIsItsSizeThenItsBytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 5);
    std::memcpy(GlobalLock(h), "hello", 5);
    GlobalUnlock(h);
    // No tag or terminator here: a 5-byte block is Le32(5) followed by its bytes.
    EXPECT_EQ(Stored([&](CArchiveBase& ar) { ar.WriteGlobal(h); }), Le32(5) + "hello");
    GlobalFree(h);
}

// ---- round trips over every carrier

struct Carrier {
    // Shown by PrintTo and used by the instantiation to name each test.
    const char* name;
    // Writes through a store archive of the kind and returns the bytes.
    std::function<std::string(const std::function<void(CArchiveBase&)>&)> store;
    // A load archive of the kind on the bytes.
    std::function<std::unique_ptr<CArchiveBase>(const std::string&)> load;
};

void PrintTo(const Carrier& c, std::ostream* os) { *os << c.name; }

// One temporary directory for the whole run, made on first use; the round-trip tests check Ok()
// first.
storage_test::TempDir& Dir()
{
    static storage_test::TempDir dir;
    return dir;
}

std::vector<Carrier> Carriers()
{
    // The archive takes its own reference on the memory stream, so the temporary ComPtr can go at
    // the end of the statement.
    auto streamLoad = [](const std::string& bytes) -> std::unique_ptr<CArchiveBase> {
        return std::make_unique<CStreamArchive>(CArchiveBase::load, MemoryStream(bytes).Get());
    };
    return {
        {"stream", Stored, streamLoad},
        {"buffered",
         [](const std::function<void(CArchiveBase&)>& write) {
             auto s = MemoryStream();
             CBufferedStreamArchive ar(s.Get());
             write(ar);
             // Finish throws if the stream refused the bytes, which fails the test; the destructor
             // would swallow that failure.
             ar.Finish();
             return Contents(s.Get());
         },
         streamLoad},
        {"file",
         [](const std::function<void(CArchiveBase&)>& write) {
             const auto path = Dir().Wide("roundtrip.bin");
             {
                 CFileArchive ar(path, CArchiveBase::store, true);
                 write(ar);
             }
             // The archive was destroyed at the end of the scope before its file is read back.
             return Dir().Get("roundtrip.bin");
         },
         [](const std::string& bytes) -> std::unique_ptr<CArchiveBase> {
             // Loads use a second file name, so bytes being loaded never overwrite the store path.
             Dir().Put("roundtrip-in.bin", bytes);
             return std::make_unique<CFileArchive>(Dir().Wide("roundtrip-in.bin"), CArchiveBase::load, false);
         }},
    };
}

class ArchiveRoundTrip : public ::testing::TestWithParam<Carrier> {};

TEST_P(ArchiveRoundTrip, EveryValueTypeComesBack)
{
    ASSERT_TRUE(Dir().Ok());
    const GUID g{0xDEADBEEF, 0x1234, 0xABCD, {1, 2, 3, 4, 5, 6, 7, 8}};
    const std::u16string text = u"Leuchte \u00e4\u20ac \U0001F4A1";
    // A lone high surrogate is not valid UTF-16 on its own. Expecting it back unchanged shows that
    // strings are kept as raw units.
    const std::u16string lone(1, char16_t(0xD800));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 70000);  // more than one read piece
    auto* b = static_cast<BYTE*>(GlobalLock(block));
    for (int i = 0; i < 70000; ++i)
        b[i] = static_cast<BYTE>(i * 7);
    GlobalUnlock(block);
    // A zero-byte block covers the empty case of WriteGlobal and ReadGlobal.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);

    const std::string bytes = GetParam().store([&](CArchiveBase& ar) {
        ar.Write(BYTE{200});
        ar.Write(char{-3});
        ar.Write(false);
        ar.Write(WORD{65535});
        ar.Write(SHORT{-32768});
        ar.Write(int{INT32_MIN});
        ar.Write(DWORD{0xFFFFFFFF});
        ar.Write(-0.5f);
        ar.Write(3.141592653589793);
        ar.WriteGuid(g);
        ar.WriteString(text);
        ar.WriteString(text.c_str());
        ar.WriteString(lone);
        // A null wide pointer is expected back as the empty string, replacing t4's stale text.
        ar.WriteString(static_cast<LPCWSTR>(nullptr));
        ar.WriteGlobal(block);
        ar.WriteGlobal(empty);
        ar.Write("xyz", 3);
    });
    GlobalFree(block);
    GlobalFree(empty);

    auto ar = GetParam().load(bytes);
    BYTE u8;
    char c;
    // f starts as true, so reading false proves the read assigned it.
    bool f = true;
    WORD w;
    SHORT sh;
    int i;
    DWORD dw;
    float fl;
    double d;
    GUID g2{};
    std::u16string t1, t2, t3, t4 = u"stale";
    HGLOBAL h1 = nullptr, h2 = nullptr;
    char raw[3];
    ar->Read(u8);
    ar->Read(c);
    ar->Read(f);
    ar->Read(w);
    ar->Read(sh);
    ar->Read(i);
    ar->Read(dw);
    ar->Read(fl);
    ar->Read(d);
    ar->ReadGuid(g2);
    ar->ReadString(t1);
    ar->ReadString(t2);
    ar->ReadString(t3);
    ar->ReadString(t4);
    ar->ReadGlobal(h1);
    ar->ReadGlobal(h2);
    EXPECT_EQ(ar->Read(raw, 3), 3u);
    EXPECT_EQ(u8, 200);
    EXPECT_EQ(c, -3);
    EXPECT_FALSE(f);
    EXPECT_EQ(w, 65535);
    EXPECT_EQ(sh, -32768);
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_EQ(dw, 0xFFFFFFFFu);
    EXPECT_EQ(fl, -0.5f);
    EXPECT_EQ(d, 3.141592653589793);
    EXPECT_EQ(std::memcmp(&g, &g2, sizeof g), 0);
    EXPECT_EQ(t1, text);
    EXPECT_EQ(t2, text);
    EXPECT_EQ(t3, lone);
    EXPECT_EQ(t4, u"");
    ASSERT_NE(h1, nullptr);
    ASSERT_EQ(GlobalSize(h1), 70000u);
    // The block comes back with no lock held.
    EXPECT_EQ(GlobalFlags(h1) & GMEM_LOCKCOUNT, 0u);
    const auto* r = static_cast<const BYTE*>(GlobalLock(h1));
    bool same = true;
    for (int k = 0; k < 70000; ++k)
        same = same && r[k] == static_cast<BYTE>(k * 7);
    GlobalUnlock(h1);
    EXPECT_TRUE(same);
    EXPECT_EQ(GlobalSize(h2), 0u);
    EXPECT_EQ(std::string(raw, 3), "xyz");
    GlobalFree(h1);
    GlobalFree(h2);
}

TEST_P(ArchiveRoundTrip, ObjectGraphKeepsIdentityAndCycles)
{
    ASSERT_TRUE(Dir().Ok());
    CTestNode root;
    CTestLeaf leaf;
    leaf.value = 42;
    leaf.text = u"lamp";
    CTestNode child;
    child.slots = {&leaf, &root, nullptr};  // a cycle back to the root
    root.slots = {&leaf, &child, &leaf};

    const std::string bytes = GetParam().store([&](CArchiveBase& ar) { ar.WriteObject(&root); });
    // The leaf's data goes once: later records are references.
    EXPECT_EQ(bytes.find("lamp"), bytes.rfind("lamp"));

    auto ar = GetParam().load(bytes);
    CTestNode* got = nullptr;
    // The caller owns only the root. The root's owned list holds the leaf and the child, which
    // were new where the root read them.
    ar->ReadObjectAs(got);
    ASSERT_NE(got, nullptr);
    std::unique_ptr<CTestNode> own(got);
    ASSERT_EQ(got->slots.size(), 3u);
    auto* l = dynamic_cast<CTestLeaf*>(got->slots[0]);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->value, 42);
    EXPECT_EQ(l->text, u"lamp");
    EXPECT_EQ(l->m_nMajorVersion, 1);
    // The same pointer, not an equal copy, because the third slot was a back reference.
    EXPECT_EQ(got->slots[2], l);
    auto* c = dynamic_cast<CTestNode*>(got->slots[1]);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->slots.size(), 3u);
    EXPECT_EQ(c->slots[0], l);
    // The cycle resolves to the root being read, which was numbered before its data.
    EXPECT_EQ(c->slots[1], got);
    EXPECT_EQ(c->slots[2], nullptr);
}

// One instance per carrier, each named by its name field.
INSTANTIATE_TEST_SUITE_P(Carriers, ArchiveRoundTrip, ::testing::ValuesIn(Carriers()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- malformed and hostile data

struct BadCase {
    const char* what;
    std::string bytes;
    HRESULT code;
};

TEST(ArchiveRead, MalformedObjectRecordsAreRefusedWithTheirCode)
{
    // A complete leaf record (value 5, empty text), so the reference cases have one object to
    // point at.
    const std::string leaf = Le32(1) + Utf16(u"CTestLeaf") + Bytes({1, 0, 0, 0}) + Le32(5) + Le32(0);
    const HRESULT invalid = E_ARCHIVE_INVALIDDATA;
    // Class lookup matches case exactly, so the lowercase name is not found. A class-name count of
    // 2^31 with only two bytes behind it fails as a short read instead of allocating.
    const BadCase cases[] = {
        {"unknown tag", Le32(3), invalid},
        {"negative tag", Le32(0xFFFFFFFF), invalid},
        {"unknown class", Le32(1) + Utf16(u"CNoSuchThing"), static_cast<HRESULT>(ERROR_NOT_FOUND)},
        {"class in other case", Le32(1) + Utf16(u"ctestleaf"), static_cast<HRESULT>(ERROR_NOT_FOUND)},
        {"reference before any object", Le32(2) + Utf16(u"CTestLeaf") + Le32(0), invalid},
        {"reference past the objects read", leaf + Le32(2) + Utf16(u"CTestLeaf") + Le32(1), invalid},
        {"reference to another class", leaf + Le32(2) + Utf16(u"CTestNode") + Le32(0), invalid},
        {"object data cut short", leaf.substr(0, leaf.size() - 2), STG_E_DOCFILECORRUPT},
        {"class name count of 2^31", Le32(1) + Le32(0x80000000u) + "CT", STG_E_DOCFILECORRUPT},
    };
    for (const auto& c : cases) {
        auto ar = std::make_unique<CStreamArchive>(CArchiveBase::load, MemoryStream(c.bytes).Get());
        // keep destroys the first object even when the second read throws, and b is deleted only
        // when it is not a reference back to a.
        const HRESULT got = CodeOf([&] {
            CPersistObj* a = nullptr;
            CPersistObj* b = nullptr;
            ar->ReadObject(a);
            std::unique_ptr<CPersistObj> keep(a);
            ar->ReadObject(b);
            if (b != a) delete b;
        });
        EXPECT_EQ(got, c.code) << c.what;
        // After each case, every test object built during the read is gone.
        EXPECT_EQ(g_live, 0) << c.what;
    }
}

TEST(ArchiveRead, BackReferenceNamesTheRecordTheObjectWasReadBy)
{
    // An old class name kept readable by a record that makes the new class.
    static ObjectInfo alias{u"COldLeaf", 8, 1, 0, &CTestLeaf::CreateObject, nullptr};
    // The temporary adds the static record to the list for the rest of the run. As the newest
    // record, it is what the lookup finds for COldLeaf.
    RegisterPersistObjInfo{alias};
    // Version 1.0, value 9, empty text.
    const std::string data = Bytes({1, 0, 0, 0}) + Le32(9) + Le32(0);
    CStreamArchive ar(CArchiveBase::load,
                      MemoryStream(Le32(1) + Utf16(u"COldLeaf") + data + Le32(2) + Utf16(u"COldLeaf") + Le32(0))
                          .Get());
    CTestLeaf* first = nullptr;
    CTestLeaf* second = nullptr;
    ar.ReadObjectAs(first);
    std::unique_ptr<CTestLeaf> own(first);
    ar.ReadObjectAs(second);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->value, 9);
    // The back reference names COldLeaf, the record the first object was read through, and
    // resolves to that same object.
    EXPECT_EQ(second, first);
}

TEST(ArchiveRead, HostileCountsAllocateOnlyWhatArrives)
{
    // Under the sanitizers a reservation of gigabytes would abort the test.
    const BadCase cases[] = {
        {"string of 2^31 units", Le32(0x80000000u) + "abcd", STG_E_DOCFILECORRUPT},
        {"string of 2^32-1 units", Le32(0xFFFFFFFFu), STG_E_DOCFILECORRUPT},
        {"block of 4 GiB - 1", Le32(0xFFFFFFFFu) + std::string(100, 'x'), STG_E_DOCFILECORRUPT},
    };
    const SIZE_T blocks = GlobalLiveBlockCount();
    for (const auto& c : cases) {
        CStreamArchive ar(CArchiveBase::load, MemoryStream(c.bytes).Get());
        std::u16string text = u"kept";
        HGLOBAL h = nullptr;
        const HRESULT got = CodeOf([&] {
            // The case's name decides which reader runs.
            if (std::string(c.what).starts_with("block"))
                ar.ReadGlobal(h);
            else
                ar.ReadString(text);
        });
        EXPECT_EQ(got, c.code) << c.what;
        // A failed read leaves the target string untouched and the handle null.
        EXPECT_EQ(text, u"kept") << c.what;
        EXPECT_EQ(h, nullptr) << c.what;
    }
    EXPECT_EQ(GlobalLiveBlockCount(), blocks);
}

TEST(ArchiveRead, ShortReadsFailAndLeaveTheValue)
{
    storage_test::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    dir.Put("short.bin", Bytes({1, 2, 3}));
    CFileArchive file(dir.Wide("short.bin"), CArchiveBase::load, false);
    CStreamArchive stream(CArchiveBase::load, MemoryStream(Bytes({1, 2, 3})).Get());
    for (CArchiveBase* ar : {static_cast<CArchiveBase*>(&file), static_cast<CArchiveBase*>(&stream)}) {
        // Rewinding before each read makes all three fail on the same three bytes.
        ar->Seek(0);
        int v = 99;
        double d = 2.5;
        GUID g = GUID_NULL;
        // Over the same three bytes, the file archive reports ERROR_HANDLE_EOF and the stream
        // archive STG_E_DOCFILECORRUPT.
        const HRESULT want = ar == &file ? static_cast<HRESULT>(ERROR_HANDLE_EOF) : STG_E_DOCFILECORRUPT;
        EXPECT_EQ(CodeOf([&] { ar->Read(v); }), want);
        EXPECT_EQ(v, 99);
        ar->Seek(0);
        EXPECT_EQ(CodeOf([&] { ar->Read(d); }), want);
        EXPECT_EQ(d, 2.5);
        ar->Seek(0);
        EXPECT_EQ(CodeOf([&] { ar->ReadGuid(g); }), want);
        EXPECT_EQ(g, GUID_NULL);
    }
}

TEST(ArchiveRead, FailedObjectLeavesNothingBehind)
{
    // A node whose second child is cut short: the node, its first child and
    // the half-read second child are all destroyed.
    CTestLeaf a, b;
    a.value = 1;
    b.text = u"second";
    CTestNode node;
    node.slots = {&a, &b};
    std::string bytes = Stored([&](CArchiveBase& ar) { ar.WriteObject(&node); });
    // Dropping the last three bytes cuts the second leaf's text short.
    bytes.resize(bytes.size() - 3);
    const int before = g_live;
    CStreamArchive ar(CArchiveBase::load, MemoryStream(bytes).Get());
    // A non-null sentinel shows that a failed ReadObject leaves the output pointer as it was.
    CPersistObj* got = reinterpret_cast<CPersistObj*>(&ar);  // must stay untouched
    EXPECT_EQ(CodeOf([&] { ar.ReadObject(got); }), STG_E_DOCFILECORRUPT);
    EXPECT_EQ(got, reinterpret_cast<CPersistObj*>(&ar));
    EXPECT_EQ(g_live, before);
}

TEST(ArchiveRead, NestingIsBounded)
{
    // Nodes inside nodes: a depth real data never reaches is refused before
    // the reader runs out of stack, and everything built so far goes.
    auto nested = [](int depth) {
        std::string bytes;
        for (int i = 0; i < depth; ++i)
            bytes += Le32(1) + Utf16(u"CTestNode") + Bytes({1, 0, 0, 0}) + Le32(1);
        return bytes + Le32(0);
    };
    {
        // A depth of 100 is accepted.
        CStreamArchive ar(CArchiveBase::load, MemoryStream(nested(100)).Get());
        CTestNode* node = nullptr;
        ar.ReadObjectAs(node);
        std::unique_ptr<CTestNode> own(node);
        EXPECT_NE(node, nullptr);
    }
    CStreamArchive ar(CArchiveBase::load, MemoryStream(nested(100000)).Get());
    CPersistObj* obj = nullptr;
    // A depth of 100000 is refused with E_ARCHIVE_INVALIDDATA, and g_live then shows every node
    // built so far was destroyed.
    EXPECT_EQ(CodeOf([&] { ar.ReadObject(obj); }), E_ARCHIVE_INVALIDDATA);
    EXPECT_EQ(g_live, 0);
}

TEST(ArchiveRead, ObjectOfAnotherKindIsRefusedBeforeItReads)
{
    CTestLeaf leaf;
    const std::string bytes = Stored([&](CArchiveBase& ar) {
        ar.WriteObject(&leaf);
        ar.WriteObject(&leaf);
    });
    const int before = g_live;
    CStreamArchive ar(CArchiveBase::load, MemoryStream(bytes).Get());
    CTestNode* node = nullptr;
    // The stream starts with a leaf record. Asking for a CTestNode fails without any leaf staying
    // alive, and node stays null.
    EXPECT_EQ(CodeOf([&] { ar.ReadObjectAs(node); }), E_ARCHIVE_INVALIDDATA);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(g_live, before);
}

TEST(ArchiveRead, StringIntoBufferNeedsRoomForTheTerminator)
{
    const std::string bytes = Utf16(u"abc");
    char16_t buf[4] = {u'x', u'x', u'x', u'x'};
    CStreamArchive fits(CArchiveBase::load, MemoryStream(bytes).Get());
    // Three units plus a terminator need four slots.
    fits.ReadString(buf, 4);
    EXPECT_EQ(std::u16string(buf), u"abc");

    char16_t small[3] = {u'x', u'x', u'x'};
    CStreamArchive tooSmall(CArchiveBase::load, MemoryStream(bytes).Get());
    // Three slots are too few for three units and a terminator. The buffer keeps its first unit
    // unchanged.
    EXPECT_EQ(CodeOf([&] { tooSmall.ReadString(small, 3); }), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(small[0], u'x');
}

TEST(ArchiveState, ModesTablesAndCopiedState)
{
    auto s = MemoryStream();
    // Mode 0 is neither store nor load. Object writes throw E_UNEXPECTED until SetMode sets a
    // mode.
    CStreamArchive none(0, s.Get());
    EXPECT_FALSE(none.IsStoring());
    EXPECT_FALSE(none.IsLoading());
    EXPECT_EQ(CodeOf([&] { none.WriteObject(nullptr); }), E_UNEXPECTED);
    none.SetMode(CArchiveBase::store);
    EXPECT_TRUE(none.IsStoring());

    // A clone continues the numbering: an object the first archive wrote is
    // a back reference in the clone.
    CTestLeaf leaf;
    none.WriteObject(&leaf);
    auto clone = none.Clone();
    EXPECT_EQ(clone->GetMode(), CArchiveBase::store);
    clone->WriteObject(&leaf);
    // The clone shares s with the original, so both archives' records are in one stream.
    const std::string all = Contents(s.Get());
    EXPECT_EQ(all.substr(all.size() - 4), Le32(0));
    // The clone's record is a back reference: tag 2, then the 22-byte Utf16(u"CTestLeaf") (4 bytes
    // plus 9 units of 2), then index 0 as the last four bytes.
    EXPECT_EQ(all.substr(all.size() - 4 - 22 - 4, 4), Le32(2));
}

} // namespace
