// Compound files plain, ciphered and compressed; their elements, objects
// saved into them, and stream copies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/com/comobject.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/stg/stg.h"
#include "platform/testing/temp_dir.h"
#include "storage/compound_file_helpers.h"
#include "storage/idea.h"
#include "storage/lock_bytes.h"
#include "storage/lzh.h"
#include "storage/tests/storage_test_util.h"

namespace {

using storage_test::TempDir;

// The root's class id in every tree these tests write; the olefile test expects its printed form,
// so a change here must be matched in that expected output.
constexpr CLSID kPackageClass = {0x1CB11142, 0x62C6, 0x11D4, {0xA2, 0x54, 0x00, 0x60, 0x08, 0x6E, 0x6D, 0x73}};
// The sub-storage's class id, also the one Note reports from GetClassID, so objects saved by Note
// carry it too.
constexpr CLSID kPartClass = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// A small tree: a class id on the root, a stream, a sub-storage with its
// own class id and stream.
void WriteTree(IStorage* root, const std::string& payload)
{
    // ASSERT_EQ inside a void helper returns only from the helper, not from the calling test, so a
    // failure here leaves the caller running on a partly written tree.
    ASSERT_EQ(WriteClassStg(root, kPackageClass), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamElement(root, u"Contents", stream.ReleaseAndGetAddressOf()), S_OK);
    ULONG n = 0;
    ASSERT_EQ(stream->Write(payload.data(), static_cast<ULONG>(payload.size()), &n), S_OK);
    // The stream is released before the sub-storage is made and before any commit, so no element
    // of the root is still open when the root commits.
    stream.Reset();
    ComPtr<IStorage> sub;
    ASSERT_EQ(CreateStorageElement(root, u"PART", sub.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(WriteClassStg(sub.Get(), kPartClass), S_OK);
    ComPtr<IStream> inner;
    ASSERT_EQ(CreateStreamElement(sub.Get(), u"Inner", inner.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(inner->Write("inner", 5, &n), S_OK);
    inner.Reset();
    // Commits run inner to outer: the sub-storage commits and is released first, then the root
    // commits.
    ASSERT_EQ(sub->Commit(0), S_OK);
    sub.Reset();
    ASSERT_EQ(root->Commit(0), S_OK);
}

// Mirrors WriteTree element for element: both class ids, the payload in Contents and "inner" in
// PART/Inner.
void CheckTree(IStorage* root, const std::string& payload)
{
    CLSID clsid{};
    ASSERT_EQ(ReadClassStg(root, &clsid), S_OK);
    EXPECT_EQ(clsid, kPackageClass);
    ComPtr<IStream> stream;
    ASSERT_EQ(OpenStreamElement(root, u"Contents", stream.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(storage_test::Contents(stream.Get()), payload);
    ComPtr<IStorage> sub;
    ASSERT_EQ(OpenStorageElement(root, u"PART", sub.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(ReadClassStg(sub.Get(), &clsid), S_OK);
    EXPECT_EQ(clsid, kPartClass);
    ComPtr<IStream> inner;
    ASSERT_EQ(OpenStreamElement(sub.Get(), u"Inner", inner.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(storage_test::Contents(inner.Get()), "inner");
}

std::string Payload()
{
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "line " + std::to_string(i % 97) + "\n";
    return s;
}

// A file's bytes together with its modification time, so a rewrite with identical bytes still
// shows up as a change.
struct FileState {
    std::string bytes;
    struct timespec mtime {};
};
FileState StateOf(const std::string& path)
{
    FileState s;
    s.bytes = tyx::testing::ReadFile(path);
    struct stat st {};
    ::stat(path.c_str(), &st);
    s.mtime = st.st_mtim;
    return s;
}
bool Same(const FileState& a, const FileState& b)
{
    // Equal only when bytes, seconds and nanoseconds all match.
    return a.bytes == b.bytes && a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// Both processed forms, through the same calls.
struct Form {
    // Shown by PrintTo and used by the instantiation's naming lambda as the test suffix.
    const char* name;
    HRESULT (*create)(LPCWSTR path, IStorage** storage);
    HRESULT (*open)(LPCWSTR path, BOOL readOnly, IStorage** storage);
};
void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }
// Both ciphered wrappers fix the password to "secret", so Form's create and open share the packed
// form's signatures.
HRESULT CreateCiphered(LPCWSTR path, IStorage** s) { return CreateEncryptedCompoundFile(path, u"secret", s); }
HRESULT OpenCiphered(LPCWSTR path, BOOL ro, IStorage** s) { return OpenEncryptedCompoundFile(path, ro, u"secret", s); }

class ProcessedFile : public ::testing::TestWithParam<Form> {
protected:
    TempDir dir;
    // The same file named twice: the wide path for the storage calls, the narrow one for the file
    // helpers.
    std::u16string path = dir.Wide("file.opk");
    std::string file = dir.Path("file.opk");
};

TEST_P(ProcessedFile, ReopensWithEveryElementAndClassIdAndIsNotPlainOnDisk)
{
    const std::string payload = Payload();
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(GetParam().create(path.c_str(), root.ReleaseAndGetAddressOf()), S_OK);
        WriteTree(root.Get(), payload);
        // Nothing reaches the disk before the storage goes.
        EXPECT_FALSE(tyx::testing::Exists(file));
    }
    ASSERT_TRUE(tyx::testing::Exists(file));
    // The bytes on disk must not pass as a plain compound file.
    EXPECT_NE(StgIsStorageFile(path.c_str()), S_OK);
    ComPtr<IStorage> again;
    ASSERT_EQ(GetParam().open(path.c_str(), TRUE, again.ReleaseAndGetAddressOf()), S_OK);
    CheckTree(again.Get(), payload);
}

TEST_P(ProcessedFile, AFileIsWrittenOnlyWhenSomethingChanged)
{
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(GetParam().create(path.c_str(), root.ReleaseAndGetAddressOf()), S_OK);
        WriteTree(root.Get(), "first");
    }
    // Bytes and modification time after the first save; each later block must leave both untouched
    // until something really changes.
    const FileState written = StateOf(file);
    {
        // Read-only: changes never reach the file.
        ComPtr<IStorage> root;
        ASSERT_EQ(GetParam().open(path.c_str(), TRUE, root.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IStream> stream;
        // On a read-only open, creating an element must fail.
        EXPECT_TRUE(FAILED(CreateStreamElement(root.Get(), u"More", stream.ReleaseAndGetAddressOf())));
    }
    EXPECT_TRUE(Same(StateOf(file), written));
    {
        // Opened for writing and only read.
        ComPtr<IStorage> root;
        ASSERT_EQ(GetParam().open(path.c_str(), FALSE, root.ReleaseAndGetAddressOf()), S_OK);
        CheckTree(root.Get(), "first");
    }
    EXPECT_TRUE(Same(StateOf(file), written));
    {
        // Several commits: the file changes once, at the end.
        ComPtr<IStorage> root;
        ASSERT_EQ(GetParam().open(path.c_str(), FALSE, root.ReleaseAndGetAddressOf()), S_OK);
        for (int i = 0; i < 3; ++i) {
            ComPtr<IStream> stream;
            ASSERT_EQ(CreateStreamElement(root.Get(), (u"S" + std::u16string(1, u'0' + i)).c_str(),
                                          stream.ReleaseAndGetAddressOf()),
                      S_OK);
            ASSERT_EQ(root->Commit(0), S_OK);
            // After each commit the file is still the first save; the three commits show up
            // together only after the storage is released.
            EXPECT_TRUE(Same(StateOf(file), written));
        }
    }
    // Only after release do the bytes differ from the first save.
    EXPECT_NE(StateOf(file).bytes, written.bytes);
    ComPtr<IStorage> again;
    ASSERT_EQ(GetParam().open(path.c_str(), TRUE, again.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IStream> s2;
    // S2 is the last of the streams S0, S1 and S2 made above, so finding it shows every commit's
    // work was saved.
    EXPECT_EQ(OpenStreamElement(again.Get(), u"S2", s2.ReleaseAndGetAddressOf()), S_OK);
}

TEST_P(ProcessedFile, DamagedMissingAndEmptyFilesFailAndStayAsTheyWere)
{
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(GetParam().create(path.c_str(), root.ReleaseAndGetAddressOf()), S_OK);
        WriteTree(root.Get(), Payload());
    }
    const std::string whole = tyx::testing::ReadFile(file);
    ComPtr<IStorage> none;
    // A missing file must fail to open, hand back no storage and not be created by the attempt.
    EXPECT_TRUE(FAILED(GetParam().open(dir.Wide("missing.opk").c_str(), FALSE, none.ReleaseAndGetAddressOf())));
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_FALSE(tyx::testing::Exists(dir.Path("missing.opk")));

    // Empty, a three-byte stub, the first half of a good file, and a file of the same length made
    // of one repeated byte.
    const std::string cases[] = {"", whole.substr(0, 3), whole.substr(0, whole.size() / 2),
                                 std::string(whole.size(), '\x5a')};
    for (const std::string& bytes : cases) {
        tyx::testing::WriteFile(file, bytes);
        ComPtr<IStorage> root;
        EXPECT_TRUE(FAILED(GetParam().open(path.c_str(), FALSE, root.ReleaseAndGetAddressOf()))) << bytes.size();
        EXPECT_EQ(root.Get(), nullptr);
        // Each failed open, even one asked for writing, leaves the bytes exactly as written.
        EXPECT_EQ(tyx::testing::ReadFile(file), bytes);
    }
}

TEST_P(ProcessedFile, AFailedSaveKeepsTheOldFileAndIsReported)
{
    // The target became a folder that cannot be replaced by a file.
    std::shared_ptr<LockBytesOutcome> outcome;
    {
        ComPtr<IStorage> root;
        const std::string name = GetParam().name;
        // The processed forms are made directly here to get the outcome object that Form's
        // function pointers don't pass.
        HRESULT hr = name == "ciphered"
                         ? CreateEncryptedCompoundFile(path.c_str(), u"secret", root.ReleaseAndGetAddressOf(), &outcome)
                         : CreatePackedCompoundFile(path.c_str(), root.ReleaseAndGetAddressOf(), &outcome);
        ASSERT_EQ(hr, S_OK);
        ASSERT_TRUE(outcome);
        // Right after creation nothing has been saved yet, and the outcome holds S_FALSE.
        EXPECT_EQ(outcome->result, S_FALSE);
        WriteTree(root.Get(), "data");
        // The target path becomes a non-empty folder before the storage is released, so the save
        // on release has to fail.
        std::filesystem::create_directory(file);
        tyx::testing::WriteFile(file + "/keep", "kept");
    }
    EXPECT_TRUE(FAILED(outcome->result));
    EXPECT_FALSE(outcome->written);
    EXPECT_EQ(tyx::testing::ReadFile(file + "/keep"), "kept");
    // No temporary file is left behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Dir())) {
        (void)e;
        ++entries;
    }
    // The folder itself must be the only entry left in the temporary directory.
    EXPECT_EQ(entries, 1);
}

INSTANTIATE_TEST_SUITE_P(Forms, ProcessedFile,
                         ::testing::Values(Form{"ciphered", CreateCiphered, OpenCiphered},
                                           Form{"packed", CreatePackedCompoundFile, OpenPackedCompoundFile}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CipheredFile, PasswordsDecideHowAFileOpens)
{
    TempDir dir;
    const std::u16string plain = dir.Wide("plain.opk");
    const std::u16string ciphered = dir.Wide("ciphered.opk");
    {
        ComPtr<IStorage> root;
        // With an empty password the file is written as a plain compound file, which
        // StgIsStorageFile then accepts.
        ASSERT_EQ(CreateEncryptedCompoundFile(plain.c_str(), u"", root.ReleaseAndGetAddressOf()), S_OK);
        WriteTree(root.Get(), "plain");
    }
    EXPECT_EQ(StgIsStorageFile(plain.c_str()), S_OK);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(CreateEncryptedCompoundFile(ciphered.c_str(), u"secret", root.ReleaseAndGetAddressOf()), S_OK);
        WriteTree(root.Get(), "ciphered");
    }
    // The ciphered file's bytes before the failed opens below, compared after the wrong-password
    // open for writing.
    const std::string before = dir.Get("ciphered.opk");
    // A password on a plain file opens it plainly.
    ComPtr<IStorage> a;
    ASSERT_EQ(OpenEncryptedCompoundFile(plain.c_str(), TRUE, u"whatever", a.ReleaseAndGetAddressOf()), S_OK);
    CheckTree(a.Get(), "plain");
    // No password on a ciphered file: the plain open's failure.
    ComPtr<IStorage> b;
    // The plain open's result on the ciphered file; a null password must give back exactly this
    // failure.
    const HRESULT plainOpen = StgOpenStorage(ciphered.c_str(), nullptr, 0x20, nullptr, 0, b.ReleaseAndGetAddressOf());
    EXPECT_TRUE(FAILED(plainOpen));
    EXPECT_EQ(OpenEncryptedCompoundFile(ciphered.c_str(), TRUE, nullptr, b.ReleaseAndGetAddressOf()), plainOpen);
    // A wrong password fails to open and leaves the file alone, even for writing.
    EXPECT_TRUE(FAILED(OpenEncryptedCompoundFile(ciphered.c_str(), FALSE, u"wrong", b.ReleaseAndGetAddressOf())));
    EXPECT_EQ(b.Get(), nullptr);
    EXPECT_EQ(dir.Get("ciphered.opk"), before);
    // Only the first eight characters make the key.
    ComPtr<IStorage> c;
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(CreateEncryptedCompoundFile(ciphered.c_str(), u"abcdefgh", root.ReleaseAndGetAddressOf()), S_OK);
        WriteTree(root.Get(), "eight");
    }
    // A password that shares its first eight characters with the one the file was made with opens
    // it.
    ASSERT_EQ(OpenEncryptedCompoundFile(ciphered.c_str(), TRUE, u"abcdefghXYZ", c.ReleaseAndGetAddressOf()), S_OK);
    CheckTree(c.Get(), "eight");
}

// Two storages on different passwords live at once; each file must still open with its own
// password after both are released.
TEST(CipheredFile, EachFileKeepsThePasswordItWasMadeWith)
{
    TempDir dir;
    ComPtr<IStorage> first;
    ASSERT_EQ(CreateEncryptedCompoundFile(dir.Wide("one.opk").c_str(), u"one", first.ReleaseAndGetAddressOf()), S_OK);
    WriteTree(first.Get(), "one");
    {
        // A second file on another password, made and released while the
        // first is open.
        ComPtr<IStorage> second;
        ASSERT_EQ(CreateEncryptedCompoundFile(dir.Wide("two.opk").c_str(), u"two", second.ReleaseAndGetAddressOf()), S_OK);
        WriteTree(second.Get(), "two");
    }
    first.Reset();
    ComPtr<IStorage> one;
    ASSERT_EQ(OpenEncryptedCompoundFile(dir.Wide("one.opk").c_str(), TRUE, u"one", one.ReleaseAndGetAddressOf()), S_OK);
    CheckTree(one.Get(), "one");
    ComPtr<IStorage> two;
    ASSERT_EQ(OpenEncryptedCompoundFile(dir.Wide("two.opk").c_str(), TRUE, u"two", two.ReleaseAndGetAddressOf()), S_OK);
    CheckTree(two.Get(), "two");
}

TEST(ProcessedImage, ThePlainImageIsACompoundFileForOlefile)
{
    TempDir dir;
    for (const bool ciphered : {true, false}) {
        const std::u16string path = dir.Wide("image.opk");
        {
            ComPtr<IStorage> root;
            ASSERT_EQ(ciphered ? CreateEncryptedCompoundFile(path.c_str(), u"secret", root.ReleaseAndGetAddressOf())
                               : CreatePackedCompoundFile(path.c_str(), root.ReleaseAndGetAddressOf()),
                      S_OK);
            WriteTree(root.Get(), Payload());
        }
        // Decode the file ourselves and hand the plain image to olefile.
        ComPtr<IStream> file;
        // The processed file is decoded here with the same processors, so the plain image is
        // checked by a reader outside this code.
        ASSERT_EQ(CreateFileStream(path.c_str(), TRUE, file.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IStream> image = storage_test::MemoryStream();
        const HRESULT hr = ciphered ? CIDEAProcessor(u"secret").Decode(file.Get(), image.Get())
                                    : CLzhProcessor().Decode(file.Get(), image.Get());
        ASSERT_EQ(hr, S_OK);
        tyx::testing::WriteFile(dir.Path("image.cfb"), storage_test::Contents(image.Get()));
        // The script prints the root class id, the sorted element paths, PART's class id and the
        // length of Contents, one per line.
        const auto r = tyx::testing::RunProgram(
            "/usr/bin/python3",
            {"-c",
             "import olefile,sys\n"
             "o=olefile.OleFileIO(sys.argv[1])\n"
             "print(o.root.clsid)\n"
             "print(sorted('/'.join(e) for e in o.listdir(streams=True, storages=True)))\n"
             "print(o.getclsid('PART'))\n"
             "print(len(o.openstream('Contents').read()))\n",
             dir.Path("image.cfb")},
            dir.Dir());
        ASSERT_EQ(r.code, 0) << r.err;
        // The two class ids here are kPackageClass and kPartClass as olefile prints them, and the
        // last line is the length of Payload.
        EXPECT_EQ(r.out, "1CB11142-62C6-11D4-A254-0060086E6D73\n['Contents', 'PART', 'PART/Inner']\n"
                         "12345678-1234-5678-0102-030405060708\n" +
                             std::to_string(Payload().size()) + "\n");
    }
}

TEST(Elements, NarrowNamesAreFoundWhenTheWideNameIsNot)
{
    // Two narrow characters go into one UTF-16 unit, the first in the low byte: "AB" gives 0x4241;
    // an odd last character stands alone, so "C" gives 0x0043; an empty name stays empty.
    EXPECT_EQ(NarrowElementName("ABC"), std::u16string(u"\x4241\x0043"));
    EXPECT_EQ(NarrowElementName("AB"), std::u16string(u"\x4241"));
    EXPECT_EQ(NarrowElementName(""), u"");

    ComPtr<ILockBytes> bytes;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), 0x1012, 0, root.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamElementNarrow(root.Get(), "Values", stream.ReleaseAndGetAddressOf()), S_OK);
    stream.Reset();
    ComPtr<IStorage> sub;
    ASSERT_EQ(CreateStorageElementNarrow(root.Get(), "Child", sub.ReleaseAndGetAddressOf()), S_OK);
    sub.Reset();
    // Created under narrow names, the elements are still found by their wide names, which is what
    // the test's name requires of the open calls.
    EXPECT_EQ(OpenStreamElement(root.Get(), u"Values", stream.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(OpenStorageElement(root.Get(), u"Child", sub.ReleaseAndGetAddressOf()), S_OK);
    stream.Reset();
    // A name found in neither form reports STG_E_FILENOTFOUND.
    EXPECT_EQ(OpenStreamElement(root.Get(), u"Absent", stream.ReleaseAndGetAddressOf()), STG_E_FILENOTFOUND);
}

TEST(Storages, OnAGlobalBlock)
{
    // A zero-sized moveable block that the storage grows as the tree is written.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    {
        ComPtr<IStorage> created;
        ASSERT_EQ(OpenStorageOnGlobal(FALSE, block, created.ReleaseAndGetAddressOf()), S_OK);
        WriteTree(created.Get(), "global");
    }
    ASSERT_GT(GlobalSize(block), 0u);
    // The count of live global blocks before the read-only open below.
    const SIZE_T live = GlobalLiveBlockCount();
    {
        ComPtr<IStorage> opened;
        ASSERT_EQ(OpenStorageOnGlobal(TRUE, block, opened.ReleaseAndGetAddressOf()), S_OK);
        CheckTree(opened.Get(), "global");
    }
    // Opening with TRUE hands the block to the storage, and releasing the storage frees it, so one
    // block fewer is alive.
    EXPECT_EQ(GlobalLiveBlockCount(), live - 1);

    // A block that holds no compound file stays the caller's.
    HGLOBAL junk = GlobalAlloc(GMEM_MOVEABLE, 600);
    ComPtr<IStorage> none;
    // The open fails on 600 bytes that are no compound file, and the block keeps its size; the
    // test frees it itself.
    EXPECT_TRUE(FAILED(OpenStorageOnGlobal(TRUE, junk, none.ReleaseAndGetAddressOf())));
    EXPECT_EQ(GlobalSize(junk), 600u);
    GlobalFree(junk);
}

// An object that keeps one string in a stream of its storage, or in a stream.
class Note final : public com::ComObject<Note, IPersistStorage, IPersistStream, com::Alias<IPersist, IPersistStorage>> {
public:
    std::string text;
    HRESULT GetClassID(CLSID* clsid) override { *clsid = kPartClass; return S_OK; }
    // Always reports changes, so a save never skips writing.
    HRESULT IsDirty() override { return S_OK; }
    HRESULT InitNew(IStorage*) override { return S_OK; }
    HRESULT Load(IStorage* storage) override
    {
        ComPtr<IStream> s;
        const HRESULT hr = OpenStreamElement(storage, u"Text", s.ReleaseAndGetAddressOf());
        if (FAILED(hr)) return hr;
        // The storage form keeps the text in its Text stream and loads it through the stream form.
        return Load(s.Get());
    }
    HRESULT Save(IStorage* storage, BOOL) override
    {
        ComPtr<IStream> s;
        const HRESULT hr = CreateStreamElement(storage, u"Text", s.ReleaseAndGetAddressOf());
        if (FAILED(hr)) return hr;
        return Save(s.Get(), TRUE);
    }
    HRESULT SaveCompleted(IStorage*) override { return S_OK; }
    HRESULT HandsOffStorage() override { return S_OK; }
    HRESULT Load(IStream* stream) override
    {
        // At most 64 bytes are read, so a longer text would come back cut to its first 64 bytes;
        // "remember" is eight.
        char buffer[64] = {};
        ULONG n = 0;
        const HRESULT hr = stream->Read(buffer, sizeof buffer, &n);
        text.assign(buffer, n);
        return hr;
    }
    HRESULT Save(IStream* stream, BOOL) override
    {
        ULONG n = 0;
        return stream->Write(text.data(), static_cast<ULONG>(text.size()), &n);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override { size->QuadPart = text.size(); return S_OK; }
};

TEST(Objects, SaveAndLoadThroughElements)
{
    ComPtr<ILockBytes> bytes;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes.Get(), 0x1012, 0, root.ReleaseAndGetAddressOf()), S_OK);
    // Null objects are refused with E_INVALIDARG, and the enumeration below checks that the
    // refusals wrote no element into the root.
    EXPECT_EQ(SaveObjectToStorage(nullptr, root.Get(), TRUE), E_INVALIDARG);
    EXPECT_EQ(SaveObjectToStream(nullptr, nullptr), E_INVALIDARG);
    STATSTG stat{};
    ComPtr<IEnumSTATSTG> elements;
    ASSERT_EQ(root->EnumElements(0, nullptr, 0, elements.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(elements->Next(1, &stat, nullptr), S_FALSE);

    ComPtr<Note> note = Note::Make();
    note->text = "remember";
    ASSERT_EQ(SaveObjectToStorageElement(note->GetUnknown(), root.Get(), u"AsStorage", TRUE), S_OK);
    // The same object is saved both ways, into a sub-storage named AsStorage and into a stream
    // named AsStream.
    ASSERT_EQ(SaveObjectToStreamElement(note->GetUnknown(), root.Get(), u"AsStream"), S_OK);

    ComPtr<Note> fromStorage = Note::Make();
    ASSERT_EQ(LoadObjectFromStorageElement(fromStorage->GetUnknown(), root.Get(), u"AsStorage"), S_OK);
    EXPECT_EQ(fromStorage->text, "remember");
    ComPtr<Note> fromStream = Note::Make();
    // The class id written before the data is passed over.
    ASSERT_EQ(LoadObjectFromStreamElement(fromStream->GetUnknown(), root.Get(), u"AsStream"), S_OK);
    EXPECT_EQ(fromStream->text, "remember");
    // Loading from an absent element passes on STG_E_FILENOTFOUND.
    EXPECT_EQ(LoadObjectFromStorageElement(fromStream->GetUnknown(), root.Get(), u"Absent"), STG_E_FILENOTFOUND);
}

TEST(Copies, WholeStreamsToAndFromFiles)
{
    TempDir dir;
    ComPtr<IStream> stream = storage_test::MemoryStream("0123456789");
    LARGE_INTEGER middle{};
    middle.QuadPart = 5;
    // The stream is left at offset 5; the file still gets all ten bytes, so the copy starts from
    // the beginning.
    stream->Seek(middle, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(CopyStreamToFile(stream.Get(), dir.Wide("copy.txt").c_str()), S_OK);
    EXPECT_EQ(dir.Get("copy.txt"), "0123456789");

    ComPtr<IStream> target = storage_test::MemoryStream("ab");
    target->Seek(middle, STREAM_SEEK_SET, nullptr);
    middle.QuadPart = 2;
    // The target's first seek goes past its two bytes, the second brings it back to its end, and
    // the copy lands there: "ab" then the file.
    target->Seek(middle, STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(CopyFileToStream(dir.Wide("copy.txt").c_str(), target.Get()), S_OK);
    EXPECT_EQ(storage_test::Contents(target.Get()), "ab0123456789");
    EXPECT_EQ(CopyFileToStream(dir.Wide("missing.txt").c_str(), target.Get()), 2);

}

}  // namespace
