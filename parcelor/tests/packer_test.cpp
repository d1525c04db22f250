// The package writer against the independent readers, and its failures.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "package_support.h"
#include "parcelor/folder_packer.h"
#include "platform/testing/special_files.h"
#include "platform/ui/prompt.h"
#include "platform/win/text.h"
#include "platform/win/time.h"
#include "storage/compound_file_helpers.h"
#include "storage/idea.h"
#include "platform/stg/stg.h"
#include "platform/mem/hglobal_stream.h"

namespace {

using namespace parcelor_test;
using tyx::testing::Exists;
using tyx::testing::ReadFile;
using tyx::testing::TempDir;
using tyx::testing::WriteFile;

// A tree with what a real one holds: nesting, empty files and folders,
// sizes around the compound file's 4096-byte cutoff, one of several MiB,
// spaces and Windows-1252 letters in names.
Tree RealTree()
{
    return Tree{
        {"readme.txt", "Lights of the 2026 catalogue\r\n"},
        {"empty.bin", ""},
        {"Daten/Leuchten mit Ä/größe €.ldt", Pattern(4095, 1)},
        {"Daten/Leuchten mit Ä/cutoff.ldt", Pattern(4096, 2)},
        {"Daten/Leuchten mit Ä/over.ldt", Pattern(4097, 3)},
        {"Daten/sub/deeper/café.xml", "<tyx/>"},
        {"Daten/sub/deeper/null", ""},
        {"Bilder/big picture.bmp", Pattern(5 * 1024 * 1024 + 123, 4)},
        {"Leer/", ""},
    };
}

// Derives the storages a package of the tree must hold: each folder part of every path, plus each
// path ending in '/'. For example, "Daten/sub/deeper/café.xml" gives "Daten", "Daten/sub" and
// "Daten/sub/deeper", and "Leer/" gives "Leer". Each prefix goes through ElementPath with a
// placeholder "/x" leaf, so it is converted as a folder part of a longer path would be. The result
// is then cut back to as many characters as the prefix had.
std::vector<std::string> Storages(const Tree& tree)
{
    std::vector<std::string> storages;
    for (const auto& [path, bytes] : tree) {
        std::string p = path;
        if (!p.empty() && p.back() == '/') p.pop_back();
        for (std::size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1))
            storages.push_back(ElementPath(p.substr(0, slash) + "/x").substr(0, slash));
        // A path ending in '/' is an empty folder: it has no file below it to make it a storage,
        // so it is added here.
        if (path.back() == '/') storages.push_back(ElementPath(p + "/x").substr(0, p.size()));
    }
    // Many files share folders, so the list is sorted and duplicates dropped, giving the same
    // order as the sorted listing it is compared with.
    std::sort(storages.begin(), storages.end());
    storages.erase(std::unique(storages.begin(), storages.end()), storages.end());
    return storages;
}

// Maps each file's converted element path to its bytes; folder entries (a trailing '/') make no
// stream.
Tree Streams(const Tree& tree)
{
    Tree streams;
    for (const auto& [path, bytes] : tree)
        if (path.back() != '/') streams[ElementPath(path)] = bytes;
    return streams;
}

// Checks that a reader's listing holds exactly the tree. A read error stops the check first, and
// the listed storages are sorted because readers may list them in any order. Since every expected
// path must be found among as many listed streams, an extra stream fails the check too.
void ExpectPackageHolds(const Listing& listing, const Tree& tree)
{
    ASSERT_EQ(listing.error, "");
    std::vector<std::string> storages = listing.storages;
    std::sort(storages.begin(), storages.end());
    EXPECT_EQ(storages, Storages(tree));
    const Tree expected = Streams(tree);
    ASSERT_EQ(listing.streams.size(), expected.size());
    for (const auto& [path, bytes] : expected) {
        const auto it = listing.streams.find(path);
        ASSERT_NE(it, listing.streams.end()) << path;
        // A plain equality test rather than EXPECT_EQ, so that a mismatch in a file of several MiB
        // prints only the two sizes.
        EXPECT_TRUE(it->second == bytes) << path << ": " << it->second.size() << " bytes, wanted " << bytes.size();
    }
}

// Sorted names of a folder's direct entries; the tests use it to see that nothing stray, such as a
// temporary file, is left beside the package.
std::vector<std::string> Entries(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own temporary folder, with the folder to pack, "Lights", and the package the
// packer puts beside it, "Lights.opk". The scripted prompts record any message box shown.
class PackerTest : public ::testing::Test {
protected:
    TempDir dir{"parcelor"};
    std::string folder = dir / "Lights";
    std::string package = dir / "Lights.opk";
    ui::ScriptedPrompts prompts;
};

TEST_F(PackerTest, PlainPackageReadByOlefileGsfAndOurStorage)
{
    const Tree tree = RealTree();
    MakeTree(folder, tree);
    FolderPacker packer;
    // The trailing slash must still put the package beside the folder, not inside it.
    ASSERT_TRUE(packer.CreatePackage(folder + "/")) << packer.FailureText();
    EXPECT_EQ(packer.FailureText(), "");
    ASSERT_TRUE(Exists(package));
    ExpectPackageHolds(ReadWithOlefile(package, dir.Path()), tree);
    ExpectPackageHolds(ReadWithGsf(package, dir.Path()), tree);
    // An empty password reads the package as a plain compound file.
    ExpectPackageHolds(ReadWithStorage(package, u""), tree);
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);
    // Nothing but the package is left beside the folder.
    int entries = 0;
    // Entries other than .stdout, .stderr and olefile must be just the folder and the package,
    // which makes 2.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        entries += e.path().filename() != ".stdout" && e.path().filename() != ".stderr" &&
                   e.path().filename() != "olefile";
    EXPECT_EQ(entries, 2);
}


TEST_F(PackerTest, SecondPackageReplacesTheFirstAndIsStampedWithOneMoment)
{
    MakeTree(folder, {{"one.txt", "first"}, {"Sub/two.txt", "second"}});
    FolderPacker packer;
    // The first package holds Sub; the second run must replace it whole rather than add to it.
    ASSERT_TRUE(packer.CreatePackage(folder));
    std::filesystem::remove_all(folder + "/Sub");
    WriteFile(folder + "/one.txt", "changed");
    FILETIME before{};
    CoFileTimeNow(&before);
    ASSERT_TRUE(packer.CreatePackage(folder)) << packer.FailureText();
    EXPECT_EQ(packer.GetFolder(), folder);
    // Before any reading moves the access time on.
    struct stat st;
    ASSERT_EQ(::stat(package.c_str(), &st), 0);
    // The modification and access times must be the very same moment, down to the nanosecond, and
    // that moment must not lie before the one taken before the run.
    EXPECT_EQ(st.st_mtim.tv_sec, st.st_atim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, st.st_atim.tv_nsec);
    EXPECT_GE(FileTimeToTicks(FileTimeFromTimespec(st.st_mtim)), FileTimeToTicks(before));
    ExpectPackageHolds(ReadWithStorage(package, u""), Tree{{"one.txt", "changed"}});
}

TEST_F(PackerTest, EmptyFolderGivesAnEmptyRootStorage)
{
    std::filesystem::create_directories(folder);
    FolderPacker packer;
    ASSERT_TRUE(packer.CreatePackage(folder));
    // No file and no folder: the package holds a root storage with no storages and no streams.
    ExpectPackageHolds(ReadWithOlefile(package, dir.Path()), Tree{});
}

TEST_F(PackerTest, CipheredPackageOpensOnlyWithItsPassword)
{
    const Tree tree = RealTree();
    MakeTree(folder, tree);
    FolderPacker packer;
    ASSERT_TRUE(packer.CreateEncryptedPackage(folder, "Geheim12")) << packer.FailureText();
    // The ciphered bytes must not pass as a compound file.
    EXPECT_NE(StgIsStorageFile(Utf8ToUtf16(package).c_str()), S_OK);
    ExpectPackageHolds(ReadWithStorage(package, u"Geheim12"), tree);
    // Only the first eight characters make the key.
    ExpectPackageHolds(ReadWithStorage(package, u"Geheim12 and more"), tree);
    EXPECT_NE(ReadWithStorage(package, u"Geheim13").error, "");
    EXPECT_NE(ReadWithStorage(package, u"").error, "");

    // The key is the one a narrow password of the same text makes: the first
    // block deciphers to the compound-file signature.
    const std::string bytes = ReadFile(package);
    // The first ciphered block is read from bytes 4 to 11, as four little-endian 16-bit words, so
    // 12 bytes are the least needed.
    ASSERT_GE(bytes.size(), 12u);
    WORD key[kIdeaKeyWords], encrypt[kIdeaSubkeys], decrypt[kIdeaSubkeys];
    IdeaKeyFromPassword("Geheim12", key);
    IdeaExpandKey(key, encrypt);
    IdeaInvertKey(encrypt, decrypt);
    WORD in[4], out[4];
    for (int i = 0; i < 4; ++i)
        in[i] = static_cast<WORD>(static_cast<unsigned char>(bytes[4 + 2 * i]) |
                                  static_cast<unsigned char>(bytes[5 + 2 * i]) << 8);
    IdeaCipherBlock(decrypt, in, out);
    const WORD signature[4] = {0xD0CF, 0x11E0, 0xA1B1, 0x1AE1};
    EXPECT_TRUE(std::equal(out, out + 4, signature));
}

// The compound-file image of a ciphered package, with the times of its
// directory entries cleared: two packages of one tree written at different
// moments differ only there.
std::string ImageWithoutTimes(const std::string& package, const std::u16string& password)
{
    // Deciphers the package into a memory stream. If it does not decipher or the FAT check fails,
    // it returns a short text that can never equal a real image, so the comparison fails.
    const std::string ciphered = ReadFile(package);
    ComPtr<IStream> in, out;
    CreateStreamOnHGlobal(nullptr, TRUE, in.ReleaseAndGetAddressOf());
    CreateStreamOnHGlobal(nullptr, TRUE, out.ReleaseAndGetAddressOf());
    in->Write(ciphered.data(), static_cast<ULONG>(ciphered.size()), nullptr);
    in->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    if (CIDEAProcessor(password).Decode(in.Get(), out.Get()) != S_OK) return "not ciphered";
    STATSTG st{};
    out->Stat(&st, STATFLAG_NONAME);
    std::string image(static_cast<std::size_t>(st.cbSize.QuadPart), '\0');
    out->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    out->Read(image.data(), static_cast<ULONG>(image.size()), nullptr);
    const auto get32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, image.data() + at, 4);
        return v;
    };
    // Bytes 30 and 31 of the header hold the power of two of the sector size: for example, 9 gives
    // 512-byte sectors and 12 gives 4096-byte ones.
    const std::size_t sectorSize = std::size_t{1} << (static_cast<unsigned char>(image[30]) | image[31] << 8);
    // A nonzero count at offset 72 means FAT sectors listed beyond the header's own list, which
    // fatEntry does not follow.
    if (get32(72) != 0) return "a FAT too large for this check";
    const auto fatEntry = [&](std::uint32_t sector) {
        const std::size_t perSector = sectorSize / 4;
        // The header's list at offset 76 names the FAT sector holding the entry, and a sector n
        // lies at (n + 1) × sectorSize, past the header. For example, with 512-byte sectors (128
        // entries each), sector 5's entry is the 4-byte value at byte 20 of the first listed FAT
        // sector.
        return get32((get32(76 + 4 * (sector / perSector)) + 1) * sectorSize + 4 * (sector % perSector));
    };
    // Follows the directory chain from the sector named at offset 48 until a value of 0xFFFFFFFA
    // or above ends it. In each 128-byte directory entry it zeroes the 16 bytes from offset 100,
    // which hold the creation and modification times.
    for (std::uint32_t sector = get32(48); sector < 0xFFFFFFFAu; sector = fatEntry(sector))
        for (std::size_t entry = 0; entry < sectorSize; entry += 128)
            std::fill_n(image.begin() + static_cast<std::ptrdiff_t>((sector + 1) * sectorSize + entry + 100), 16, '\0');
    return image;
}

// The package is ciphered as the compound file writes it; its bytes are
// those of the image built in memory and ciphered on release, as packages
// were written before, but for the moments in it.
TEST_F(PackerTest, CipheredPackageEqualsTheOneCipheredFromMemory)
{
    Tree tree = RealTree();
    // Forty more files of 3 to 27303 bytes (700 × i + 3) give both small and large streams and
    // many directory entries.
    for (int i = 0; i < 40; ++i) tree["Viele/datei " + std::to_string(i) + ".ldt"] = Pattern(700 * i + 3, 10 + i);
    MakeTree(folder, tree);
    FolderPacker packer;
    ASSERT_TRUE(packer.CreateEncryptedPackage(folder, "Geheim12")) << packer.FailureText();

    const std::string old = dir / "old.opk";
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(CreateEncryptedCompoundFile(Utf8ToUtf16(old).c_str(), u"Geheim12", root.ReleaseAndGetAddressOf()), S_OK);
        FolderPacker inMemory;
        ASSERT_TRUE(inMemory.AddFolder(root.Get(), folder)) << inMemory.FailureText();
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    EXPECT_EQ(ReadFile(package).size(), ReadFile(old).size());
    const std::string image = ImageWithoutTimes(package, u"Geheim12");
    // More than 5 MiB shows that a real image was deciphered, with the 5 MiB picture in it, and
    // not a short failure text.
    EXPECT_GT(image.size(), 5u << 20);
    EXPECT_TRUE(image == ImageWithoutTimes(old, u"Geheim12"));
    // Nothing else beside them.
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"Lights", "Lights.opk", "old.opk"}));
}

// A folder larger than the part of the compound file's FAT and directory
// kept in memory (that of 64 MiB of package and of 2048 elements): their
// early parts leave memory as the package grows, ciphered ones written
// before their time.
TEST_F(PackerTest, LargeFolderPackagesHoldEveryFile)
{
    Tree tree;
    // Sixteen files of over 5 MiB each come to more than 80 MiB, past 64 MiB. The 2200 small
    // files, spread over three folders with sizes of 37 × i² mod 9000 bytes (so some are empty),
    // make more than 2048 elements.
    for (int i = 0; i < 16; ++i) tree["Gross/teil " + std::to_string(i) + ".bin"] = Pattern((5u << 20) + 77u * i, 50 + i);
    for (int i = 0; i < 2200; ++i) tree["Klein " + std::to_string(i % 3) + "/" + std::to_string(i) + ".ldt"] = Pattern(37u * i * i % 9000, i);
    MakeTree(folder, tree);
    FolderPacker packer;
    ASSERT_TRUE(packer.CreatePackage(folder)) << packer.FailureText();
    ExpectPackageHolds(ReadWithOlefile(package, dir.Path()), tree);
    ExpectPackageHolds(ReadWithStorage(package, u""), tree);
    // The same packer then writes the ciphered package over the plain one.
    ASSERT_TRUE(packer.CreateEncryptedPackage(folder, "Geheim12")) << packer.FailureText();
    ExpectPackageHolds(ReadWithStorage(package, u"Geheim12"), tree);
}

TEST_F(PackerTest, EmptyPasswordGivesAPlainPackage)
{
    MakeTree(folder, {{"a.txt", "plain"}});
    FolderPacker packer;
    ASSERT_TRUE(packer.CreateEncryptedPackage(folder, ""));
    // An empty password falls back to an uncipered compound file that standard readers accept.
    EXPECT_EQ(StgIsStorageFile(Utf8ToUtf16(package).c_str()), S_OK);
    ExpectPackageHolds(ReadWithOlefile(package, dir.Path()), Tree{{"a.txt", "plain"}});
}

// Expected lists show the rule: folders named CVS in any letter case and names beginning ".#" are
// left out. "a.#b", "CVSROOT" and "CVS.txt" stay in.
TEST_F(PackerTest, VersionControlLeftoversStayOutOnlyWhenAsked)
{
    const Tree tree{
        {"CVS/Entries", "e"},           {"sub/cvs/Root", "r"}, {".#a.txt.1.2", "lock"}, {"sub/.#b", "lock"},
        {"a.#b", "kept"},               {"CVSROOT/x", "kept"}, {"sub/CVS.txt", "kept"}, {"sub/y", "kept"},
    };
    MakeTree(folder, tree);
    FolderPacker packer;
    // Leaving the leftovers out is off by default, so the first package holds all of them.
    EXPECT_FALSE(packer.GetIgnoreCVS());
    ASSERT_TRUE(packer.CreatePackage(folder));
    ExpectPackageHolds(ReadWithOlefile(package, dir.Path()), tree);

    packer.SetIgnoreCVS(TRUE);
    ASSERT_TRUE(packer.CreatePackage(folder));
    ExpectPackageHolds(ReadWithOlefile(package, dir.Path()),
                       Tree{{"a.#b", "kept"}, {"CVSROOT/x", "kept"}, {"sub/CVS.txt", "kept"}, {"sub/y", "kept"}});
}

TEST_F(PackerTest, OnlyFilesAndRealFoldersGoIn)
{
    MakeTree(folder, {{"file.txt", "real"}, {"Sub/inner.txt", "inner"}});
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
    std::filesystem::create_directory_symlink(folder + "/Sub", folder + "/folder link");
    std::filesystem::create_directory_symlink(folder, folder + "/Sub/loop");
    std::filesystem::create_symlink(folder + "/file.txt", folder + "/file link");
    std::filesystem::create_symlink(folder + "/missing", folder + "/dangling");
    FolderPacker packer;
    ASSERT_TRUE(packer.CreatePackage(folder)) << packer.FailureText();
    // The pipe, the folder link (and with it the loop link back to the top) and the dangling link
    // are left out. The link to a file goes in with the file's bytes, under the link's name.
    ExpectPackageHolds(ReadWithOlefile(package, dir.Path()),
                       Tree{{"file.txt", "real"}, {"file link", "real"}, {"Sub/inner.txt", "inner"}});
}

// What a folder holds, by name.
// A packer that changes the tree once a folder has been listed.
class MidwayPacker : public FolderPacker {
public:
    // Called with each folder's path once the packer reports that folder listed, so a test can
    // change the tree between listing and packing.
    std::function<void(const std::string&)> onListed;

protected:
    void OnFolderListed(const std::string& path) override
    {
        if (onListed) onListed(path);
    }
};

// One failing run: the tree to build, a change made before the run, a change made while folders
// are listed, and the texts the failure must show.
struct FailureCase {
    const char* name;
    Tree tree;
    std::function<void(const std::string& folder)> prepare;
    std::function<void(const std::string& listed, const std::string& folder)> midway;
    const char* failure;  // a part of FailureText
    const char* message;  // a part of the one message box the packer shows, or null for none
};

// Every failure leaves the older package whole and nothing else behind.
TEST_F(PackerTest, FailuresLeaveTheOlderPackageWhole)
{
    // 32 characters, one over the 31 that the failure text names as the limit.
    const std::string longName(32, 'n');
    const FailureCase cases[] = {
        {"missing folder", {}, [](const std::string& f) { std::filesystem::remove_all(f); }, nullptr,
         "Lights: no such folder", nullptr},
        {"folder name over 31", {{"ok.txt", "x"}, {longName + "/x", "x"}}, nullptr, nullptr, "31 characters", nullptr},
        {"file name over 31", {{"ok.txt", "x"}, {"sub/" + longName, "x"}}, nullptr, nullptr, "31 characters", nullptr},
        {"name with a colon", {{"a:b", "x"}}, nullptr, nullptr, "31 characters", nullptr},
        {"files differing in case", {{"Sub/a.txt", "1"}, {"Sub/A.TXT", "2"}}, nullptr, nullptr,
         "Sub: the names \"A.TXT\" and \"a.txt\" differ only in letter case", nullptr},
        {"folders differing in case", {{"sub/x", "1"}, {"SUB/y", "2"}}, nullptr, nullptr,
         "\"SUB\" and \"sub\" differ only in letter case", nullptr},
        {"non-ASCII letters differing in case", {{"é/x", "1"}, {"É/y", "2"}}, nullptr, nullptr,
         "\"É\" and \"é\" differ only in letter case", nullptr},
        {"file vanished midway", {{"a.txt", "1"}, {"b.txt", "2"}}, nullptr,
         [](const std::string& listed, const std::string& f) {
             if (listed == f) std::filesystem::remove(f + "/b.txt");
         },
         "b.txt: No such file", nullptr},
        {"folder vanished midway", {{"a.txt", "1"}, {"Sub/Deep/x", "2"}}, nullptr,
         [](const std::string& listed, const std::string& f) {
             if (listed == f + "/Sub") std::filesystem::remove_all(f + "/Sub/Deep");
         },
         "Deep: No such file", nullptr},
        {"package is read-only", {{"a.txt", "1"}}, [](const std::string& f) { ::chmod((f + ".opk").c_str(), 0444); },
         nullptr, "read-only", "Package is Read Only!\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::remove(package);
        MakeTree(folder, c.tree);
        // Stands for an older package; every failing run must leave these bytes exactly.
        WriteFile(package, "the older package");
        if (c.prepare) c.prepare(folder);
        ui::ScriptedPrompts boxes;
        // Where a box is expected, one OK answer is scripted before each run.
        if (c.message) boxes.AnswerMessageBox(IDOK);
        MidwayPacker packer;
        if (c.midway) packer.onListed = [&](const std::string& listed) { c.midway(listed, folder); };
        // Plain and ciphered runs share one packer, so boxes accumulate: after the ciphered run
        // two have been shown.
        for (bool encrypted : {false, true}) {
            const bool made = encrypted ? packer.CreateEncryptedPackage(folder, "pw") : packer.CreatePackage(folder);
            EXPECT_FALSE(made);
            EXPECT_NE(packer.FailureText().find(c.failure), std::string::npos) << packer.FailureText();
            EXPECT_EQ(packer.FailureShown(), c.message != nullptr);
            EXPECT_EQ(ReadFile(package), "the older package");
            if (c.message) {
                ASSERT_EQ(boxes.MessageBoxes().size(), encrypted ? 2u : 1u);
                const std::string text = Utf16ToUtf8(boxes.MessageBoxes().back().text);
                EXPECT_NE(text.find(c.message), std::string::npos) << text;
                boxes.AnswerMessageBox(IDOK);
            } else {
                EXPECT_EQ(boxes.MessageBoxes().size(), 0u);
            }
            // The midway change damaged the tree, so it is rebuilt for the ciphered run.
            if (c.midway) MakeTree(folder, c.tree);
        }
        EXPECT_LE(boxes.Unexpected(), 0);
        // Nothing beside them: no temporary file of ours or of the storage.
        std::vector<std::string> expected{"Lights", "Lights.opk"};
        // The missing-folder case removed the folder, so only the package is left.
        if (!Exists(folder)) expected.erase(expected.begin());
        EXPECT_EQ(Entries(dir.Path()), expected);
        ::chmod(package.c_str(), 0644);
    }
}

// A file that turns into a pipe after the listing: opening it must not wait
// for a writer that never comes. The alarm only cuts a blocked open short.
TEST_F(PackerTest, FileThatBecameAPipeFailsWithoutWaiting)
{
    MakeTree(folder, {{"a.txt", "1"}});
    MidwayPacker packer;
    packer.onListed = [&](const std::string&) {
        std::filesystem::remove(folder + "/a.txt");
        ASSERT_EQ(::mkfifo((folder + "/a.txt").c_str(), 0600), 0);
    };
    // The empty handler is installed with no SA_RESTART, so when the alarm fires after 2 seconds,
    // a blocking open returns with EINTR instead of hanging the test.
    struct sigaction wake {}, previous {};
    wake.sa_handler = [](int) {};
    ::sigaction(SIGALRM, &wake, &previous);
    ::alarm(2);
    const bool made = packer.CreatePackage(folder);
    ::alarm(0);
    ::sigaction(SIGALRM, &previous, nullptr);
    EXPECT_FALSE(made);
    EXPECT_NE(packer.FailureText().find("a.txt: no longer a file"), std::string::npos) << packer.FailureText();
    // No older package existed, and the failed run must not leave one.
    EXPECT_FALSE(Exists(package));
}

TEST_F(PackerTest, UnreadableFileFailsThePackage)
{
    // The superuser bypasses file permissions, so the failure cannot be made for it.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    MakeTree(folder, {{"a.txt", "1"}, {"secret.txt", "2"}});
    ::chmod((folder + "/secret.txt").c_str(), 0);
    FolderPacker packer;
    EXPECT_FALSE(packer.CreatePackage(folder));
    EXPECT_NE(packer.FailureText().find("secret.txt: Permission denied"), std::string::npos) << packer.FailureText();
    EXPECT_FALSE(Exists(package));
}

// A disk that fills up: the file-size limit makes every write past it fail
// as a full disk does. Midway, the write of the file then under way fails
// (for a ciphered package, one of those after the write that failed on the
// writer thread); at the package's last bytes, the package's completion
// does. Run in a child, which alone has the limit.
TEST_F(PackerTest, FullDiskFailsThePackage)
{
    MakeTree(folder, {{"small.txt", "1"}, {"Big/large.bin", Pattern(8 << 20, 9)}});
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "ciphered" : "plain");
        const auto pack = [&](FolderPacker& packer) {
            return encrypted ? packer.CreateEncryptedPackage(folder, "pw") : packer.CreatePackage(folder);
        };
        FolderPacker whole;
        ASSERT_TRUE(pack(whole)) << whole.FailureText();
        // The size of a whole package of this kind sets the second limit: one byte short makes
        // only its final bytes fail.
        const rlim_t size = ReadFile(package).size();
        const struct {
            rlim_t limit;
            const char* failure;
        } cases[] = {{1 << 20, "large.bin: the package cannot be written ("}, {size - 1, "cannot be written ("}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.failure);
            WriteFile(package, "the older package");
            const pid_t child = ::fork();
            if (child == 0) {
                // With SIGXFSZ ignored, a write past the limit fails with an error instead of
                // killing the child.
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{c.limit, c.limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                FolderPacker packer;
                const bool made = pack(packer);
                // The child ends with _exit so that none of the parent's copied state is torn down
                // twice. Exit 1 means the package was made, 2 means the failure text was wrong,
                // and 0 means the expected failure.
                if (made) ::_exit(1);
                // The code with the system's text of it: what is full, or
                // which limit was met.
                const std::string& text = packer.FailureText();
                const std::size_t code = text.rfind("(0x");
                // The text must end in "(0x", eight characters of code, a space at code + 11, then
                // the system's message starting with a capital letter at code + 12 and closing
                // with ".)". A size beyond code + 14 ensures there is room for all of that.
                const bool named = code != std::string::npos && text.size() > code + 14 && text[code + 11] == ' ' &&
                                   std::isupper(static_cast<unsigned char>(text[code + 12])) &&
                                   text.compare(text.size() - 2, 2, ".)") == 0;
                if (text.find(c.failure) == std::string::npos || !named) {
                    std::fprintf(stderr, "the failure: %s\n", packer.FailureText().c_str());
                    ::_exit(2);
                }
                ::_exit(0);
            }
            int status = -1;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(ReadFile(package), "the older package");
            EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"Lights", "Lights.opk"}));
        }
    }
}

// A file beyond what a stream can hold is named, with the limit, before
// anything of its folder is packed (sparse files: nothing is really written).
TEST_F(PackerTest, FileOf4GiBIsNamedBeforePacking)
{
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "through a link" : "the file itself");
        std::filesystem::remove_all(folder);
        MakeTree(folder, {{"a.txt", "1"}, {"Sub/b.txt", "2"}});
        const std::string huge = dir / "huge.bin";
        WriteFile(huge, "");
        // Resizing an empty file gives a sparse file of exactly 4 GiB (4294967296 bytes) without
        // writing its data.
        std::filesystem::resize_file(huge, std::uint64_t{4} << 30);
        const std::string inside = folder + "/Sub/huge.bin";
        if (linked)
            std::filesystem::create_symlink(huge, inside);
        else
            std::filesystem::rename(huge, inside);
        MidwayPacker packer;
        int listed = 0;
        packer.onListed = [&](const std::string&) { ++listed; };
        EXPECT_FALSE(packer.CreatePackage(folder));
        EXPECT_EQ(packer.FailureText(), inside + ": 4294967296 bytes; a file in a package is limited to 4 GiB");
        // The folder-listed hook is reached only once before the failure.
        EXPECT_EQ(listed, 1) << "the folder that holds it is not packed";
        EXPECT_FALSE(Exists(package));
        // Removes the link's target; in the renamed case the file lies inside the folder and is
        // removed with it on the next round.
        std::filesystem::remove(huge);
    }
}

// Through a link the package it leads to is replaced and the link stays; a
// FIFO or folder in the package's place is refused before any work, named.
TEST_F(PackerTest, APackageIsWrittenThroughLinksAndNeverOverWhatIsNoFile)
{
    const Tree tree = {{"a.txt", "1"}, {"Sub/b.txt", "2"}};
    MakeTree(folder, tree);
    const std::string real = dir / "real.opk";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* failure; // null for a package made
    } cases[] = {
        {"link to a package", [&] { WriteFile(real, "old"), ::symlink("real.opk", package.c_str()); }, nullptr},
        {"link to a missing package", [&] { ::symlink("real.opk", package.c_str()); }, nullptr},
        {"FIFO", [&] { ::mkfifo(package.c_str(), 0600); }, "Lights.opk: a FIFO of that name is in the way"},
        {"folder", [&] { ::mkdir(package.c_str(), 0700); }, "Lights.opk: a folder of that name is in the way"},
        {"link to a FIFO", [&] { ::mkfifo(real.c_str(), 0600), ::symlink("real.opk", package.c_str()); },
         "Lights.opk: a FIFO of that name is in the way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(package);
        std::filesystem::remove_all(real);
        c.prepare();
        struct stat before {};
        ASSERT_EQ(::lstat(package.c_str(), &before), 0);
        for (bool encrypted : {false, true}) {
            // The packer runs through RunInChild, whose result is checked: 0 for the expected
            // outcome, 2 for a package not made, 3 for a wrong or missing failure text.
            const int outcome = tyx::testing::RunInChild([&] {
                FolderPacker packer;
                const bool made = encrypted ? packer.CreateEncryptedPackage(folder, "pw") : packer.CreatePackage(folder);
                if (!c.failure) return made ? 0 : 2;
                return !made && packer.FailureText().find(c.failure) != std::string::npos ? 0 : 3;
            });
            EXPECT_EQ(outcome, 0) << (encrypted ? "ciphered" : "plain");
            struct stat after {};
            ASSERT_EQ(::lstat(package.c_str(), &after), 0);
            // lstat looks at the package's own name, so a link must still be a link afterwards,
            // and a FIFO or folder must still be one.
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "the package's place changed its kind";
        }
        // The last run of each case was ciphered with "pw", so the package reached through the
        // link must open with it.
        if (!c.failure) ExpectPackageHolds(ReadWithStorage(real, u"pw"), tree);
        std::vector<std::string> expected{"Lights", "Lights.opk"};
        // real.opk is only expected when a case made it, as a file or as a FIFO.
        if (Exists(real) || tyx::testing::IsKind(real, S_IFIFO)) expected.push_back("real.opk");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(dir.Path()), expected);
    }
}

// A run killed half-way leaves its temporary file beside the package; the
// next run removes it, and the older package stayed whole.
TEST_F(PackerTest, TheNextRunRemovesWhatAKilledRunLeft)
{
    MakeTree(folder, {{"a.txt", "1"}, {"Sub/b.txt", Pattern(1 << 20, 3)}});
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "ciphered" : "plain");
        WriteFile(package, "the older package");
        ASSERT_TRUE(tyx::testing::KillWhenReached([&](const std::function<void()>& reached) {
            MidwayPacker packer;
            packer.onListed = [&](const std::string& listed) {
                // Reaching the Sub folder is in the middle of the package, and the run is killed
                // there.
                if (listed == folder + "/Sub") reached(); // in the middle of the package
            };
            encrypted ? packer.CreateEncryptedPackage(folder, "pw") : packer.CreatePackage(folder);
        }));
        // More than the folder and the package means the killed run left a temporary file behind.
        ASSERT_GT(Entries(dir.Path()).size(), 2u) << "the killed run left nothing to remove";
        EXPECT_EQ(ReadFile(package), "the older package");

        FolderPacker packer;
        ASSERT_TRUE(encrypted ? packer.CreateEncryptedPackage(folder, "pw") : packer.CreatePackage(folder))
            << packer.FailureText();
        // The next full run must have removed the killed run's leftover.
        EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"Lights", "Lights.opk"}));
    }
}

TEST(PackerPaths, PackageLiesBesideTheFolder)
{
    EXPECT_EQ(FolderPacker::PackagePath("/data/Lights"), "/data/Lights.opk");
    // Trailing slashes are dropped before ".opk" is added.
    EXPECT_EQ(FolderPacker::PackagePath("/data/Lights//"), "/data/Lights.opk");
    // The root, or a path that resolves to it, has nothing beside it, so there is no package path.
    EXPECT_EQ(FolderPacker::PackagePath("/"), "");
    EXPECT_EQ(FolderPacker::PackagePath("//."), "");
    EXPECT_EQ(FolderPacker::PackagePath(""), "");
    // Only ASCII letters change case; é and ß stay as they are.
    EXPECT_EQ(FolderPacker::UpperCaseName("daten-é_ß.x"), "DATEN-é_ß.X");
}

// Runs in the folder for its lifetime.
class WorkingFolder {
public:
    // The previous working folder is saved in the initializer, before the constructor changes it,
    // so the destructor can go back. The working folder belongs to the whole process.
    explicit WorkingFolder(const std::string& folder) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

// However the folder is named, its package lies beside it, and packing it
// again packs only the folder's own files, never an earlier package or the
// package's temporary file.
TEST_F(PackerTest, EveryFormOfTheFolderPathPutsThePackageBesideIt)
{
    const Tree tree{{"a.txt", "one"}, {"Sub/b.txt", "two"}};
    MakeTree(folder, tree);
    const struct {
        const char* name;
        std::string workingFolder;  // relative to dir
        std::string path;           // relative to the working folder, or absolute
    } cases[] = {
        {"plain", "", "Lights"},
        {"trailing dot", "", "Lights/."},
        {"trailing dot and slash", "", "Lights/./"},
        {"dot parts and repeated slashes", "", ".//Lights/.//"},
        {"absolute with a trailing dot", "", folder + "/."},
        {"absolute through a sub-folder and back", "", folder + "/Sub/.."},
        {"the working folder", "Lights", "."},
        {"the working folder with a slash", "Lights", "./"},
        {"the parent of the working folder", "Lights/Sub", ".."},
        {"the parent with a slash and a dot", "Lights/Sub", "../."},
        {"back and down again", "Lights/Sub", "../../Lights"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(package);
        const WorkingFolder in(dir / c.workingFolder);
        // Every form must resolve to the one package beside Lights.
        EXPECT_EQ(FolderPacker::PackagePath(c.path), package);
        // The second run finds the first run's package beside the folder, so it shows that an
        // earlier package is never packed into the new one.
        for (int run = 0; run < 2; ++run) {
            FolderPacker packer;
            ASSERT_TRUE(packer.CreatePackage(c.path)) << packer.FailureText();
            // GetFolder returns the path as it was given, not a resolved form.
            EXPECT_EQ(packer.GetFolder(), c.path);
            ExpectPackageHolds(ReadWithStorage(package, u""), tree);
            // Nothing of the packer's is left inside the folder.
            EXPECT_EQ(Entries(folder), (std::vector<std::string>{"Sub", "a.txt"}));
            EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"Lights", "Lights.opk"}));
        }
    }
}

// A folder that is a link to the folder holding it would get its package
// inside itself: refused, and nothing is written.
TEST_F(PackerTest, FolderLinkedToItsOwnParentIsRefused)
{
    MakeTree(folder, {{"a.txt", "one"}});
    std::filesystem::create_directory_symlink(folder, folder + "/Loop");
    // Loop resolves to the folder itself, so Loop's package would lie inside the folder being
    // packed.
    for (const std::string& path : {folder + "/Loop", folder + "/Loop/"}) {
        FolderPacker packer;
        EXPECT_FALSE(packer.CreatePackage(path));
        EXPECT_NE(packer.FailureText().find("would lie inside the folder it packs"), std::string::npos)
            << packer.FailureText();
        EXPECT_EQ(Entries(folder), (std::vector<std::string>{"Loop", "a.txt"}));
    }
    // A link to a folder elsewhere packs that folder beside the link.
    std::filesystem::create_directory_symlink(folder, dir / "Link");
    FolderPacker packer;
    ASSERT_TRUE(packer.CreatePackage(dir / "Link")) << packer.FailureText();
    // The package is named after the link and lies beside it, not beside Lights.
    EXPECT_TRUE(Exists(dir / "Link.opk"));
}

}  // namespace
