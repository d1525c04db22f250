// Compound files checked against independent readers and writers: what we
// write must read the same in olefile (with its defect checks and a
// structural check of our own, oracle/olefile_dump.py) and in gsf, and what
// gsf and our own fixture writer (oracle/cfb_image.py: version 4, shuffled
// layouts, a DIFAT chain, damaged images) write must read back exactly.
//
// The tools are Debian's /usr/bin/python3 with python3-olefile, and gsf from
// libgsf-bin; scripts/install-deps installs them.
#include "platform/com/taskmem.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/stg/stg.h"
#include "platform/win/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "platform/testing/test_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string kPython = TYX_ORACLE_PYTHON;
const std::string kGsf = TYX_ORACLE_GSF;
const std::string kOracleDir = ::tyx::testing::SourceDir() + "/platform/stg/tests/oracle";

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

// ---- contents and their CRC-32 (zlib's polynomial, as the tools print) ----

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    while (n--) crc = table[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The bytes of a test stream: a function of its seed and the offset, so
// that a sector read from the wrong place or the wrong stream shows.
void Fill(std::uint32_t seed, std::uint64_t offset, std::uint8_t* p, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t i = offset + k;
        std::uint64_t z = (seed + 1) * 0x9E3779B97F4A7C15ull ^ (i >> 3) * 0xBF58476D1CE4E5B9ull;
        z ^= z >> 31;
        z *= 0x94D049BB133111EBull;
        z ^= z >> 29;
        p[k] = static_cast<std::uint8_t>(z >> (8 * (i & 7)));
    }
}

std::uint32_t ContentCrc(std::uint32_t seed, std::uint64_t size)
{
    std::vector<std::uint8_t> buf(1 << 16);
    std::uint32_t crc = 0;
    for (std::uint64_t pos = 0; pos < size;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size - pos));
        Fill(seed, pos, buf.data(), n);
        crc = Crc32(crc, buf.data(), n);
        pos += n;
    }
    return crc;
}

std::string Hex8(std::uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

std::string ClsidText(const CLSID& c)
{
    if (c == GUID_NULL) return "null";
    char b[48];
    std::snprintf(b, sizeof b, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", c.Data1, c.Data2, c.Data3,
                  c.Data4[0], c.Data4[1], c.Data4[2], c.Data4[3], c.Data4[4], c.Data4[5], c.Data4[6], c.Data4[7]);
    return b;
}

CLSID ClsidFromSeed(std::uint32_t seed)
{
    std::uint8_t b[16];
    Fill(seed * 31 + 7, 0, b, sizeof b);
    CLSID c;
    std::memcpy(&c, b, sizeof c);
    return c;
}

// FILETIMEs in whole microseconds, which olefile's datetimes keep.
ULONGLONG Ticks(int k) { return 132000000000000000ull + static_cast<ULONGLONG>(k) * 10000070ull; }

std::string Join(Lines lines)
{
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

Lines SplitLines(const std::string& text)
{
    Lines out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(l);
    return out;
}

// Only the lines of the given kinds ("D", "F", "C", "!").
Lines Only(const Lines& lines, std::string_view kinds)
{
    Lines out;
    for (const auto& l : lines)
        if (kinds.find(l[0]) != std::string_view::npos) out.push_back(l);
    return out;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// ---- child processes ----

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

ToolRun RunTool(const std::vector<std::string>& argv, const fs::path& scratch, const fs::path& cwd = {})
{
    static int counter = 0;
    const std::string outPath = (scratch / ("tool-" + std::to_string(++counter) + ".out")).string();
    const std::string errPath = outPath.substr(0, outPath.size() - 3) + "err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string dir = cwd.string();
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ToolRun r;
    if (rc != 0) {
        r.err = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return r;
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = ReadAll(outPath);
    r.err = ReadAll(errPath);
    std::error_code ec;
    fs::remove(outPath, ec);
    fs::remove(errPath, ec);
    return r;
}

std::vector<std::string> Python(std::vector<std::string> args)
{
    args.insert(args.begin(), {kPython, "-E", "-s"});
    return args;
}

// ---- the model of a tree ----

struct Elem {
    std::u16string name;
    bool storage = false;
    std::uint64_t size = 0;
    std::uint32_t seed = 0;
    CLSID clsid = GUID_NULL;
    ULONGLONG ctime = 0, mtime = 0;
    std::vector<Elem> kids;
};

Elem Stream(std::u16string name, std::uint64_t size, std::uint32_t seed)
{
    Elem e;
    e.name = std::move(name);
    e.size = size;
    e.seed = seed;
    return e;
}

Elem Storage(std::u16string name, std::vector<Elem> kids, std::uint32_t clsidSeed = 0, int time = 0)
{
    Elem e;
    e.name = std::move(name);
    e.storage = true;
    e.kids = std::move(kids);
    if (clsidSeed) e.clsid = ClsidFromSeed(clsidSeed);
    if (time) {
        e.ctime = Ticks(time);
        e.mtime = Ticks(time + 1);
    }
    return e;
}

void AddManifest(const Elem& e, const std::string& prefix, Lines& out)
{
    for (const auto& k : e.kids) {
        const std::string path = prefix + Utf16ToUtf8(k.name);
        if (k.storage) {
            out.push_back("D\t" + path);
            out.push_back("C\t" + path + "\t" + ClsidText(k.clsid) + "\t" + std::to_string(k.ctime) + "\t" +
                          std::to_string(k.mtime));
            AddManifest(k, path + "/", out);
        } else {
            out.push_back("F\t" + path + "\t" + std::to_string(k.size) + "\t" + Hex8(ContentCrc(k.seed, k.size)));
        }
    }
}

Lines Manifest(const Elem& root)
{
    Lines out{"C\t/\t" + ClsidText(root.clsid)};
    AddManifest(root, "", out);
    return out;
}

// ---- writing and reading with ours ----

std::string HrText(HRESULT hr)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(hr));
    return b;
}

void WriteRange(IStream* s, std::uint32_t seed, std::uint64_t from, std::uint64_t to)
{
    std::vector<std::uint8_t> buf;
    unsigned k = 0;
    for (std::uint64_t pos = from; pos < to;) {
        // Odd piece sizes, so that writes end anywhere within a sector.
        const std::size_t want = 1 + (seed * 7919u + k++ * 104729u) % 65536u;
        const auto n = static_cast<ULONG>(std::min<std::uint64_t>(want, to - pos));
        buf.resize(n);
        Fill(seed, pos, buf.data(), n);
        ULONG written = 0;
        ASSERT_EQ(s->Write(buf.data(), n, &written), S_OK) << "at " << pos;
        ASSERT_EQ(written, n);
        pos += n;
    }
}

// With `commitEach`, each storage is committed once its elements are
// written, as products are saved.
void WriteTree(IStorage* stg, const Elem& e, bool commitEach = false)
{
    for (const auto& k : e.kids) {
        if (k.storage) {
            ComPtr<IStorage> sub;
            ASSERT_EQ(stg->CreateStorage(k.name.c_str(), kCreate, 0, 0, &sub), S_OK) << Utf16ToUtf8(k.name);
            if (k.clsid != GUID_NULL) {
                ASSERT_EQ(sub->SetClass(k.clsid), S_OK);
            }
            ASSERT_NO_FATAL_FAILURE(WriteTree(sub.Get(), k, commitEach));
            if (commitEach) {
                ASSERT_EQ(sub->Commit(STGC_DEFAULT), S_OK);
            }
            sub.Reset();
            // Times last: writing into the storage may touch them.
            if (k.ctime || k.mtime) {
                const FILETIME c = TicksToFileTime(k.ctime), m = TicksToFileTime(k.mtime);
                ASSERT_EQ(stg->SetElementTimes(k.name.c_str(), &c, nullptr, &m), S_OK);
            }
        } else {
            ComPtr<IStream> s;
            ASSERT_EQ(stg->CreateStream(k.name.c_str(), kCreate, 0, 0, &s), S_OK) << Utf16ToUtf8(k.name);
            ASSERT_NO_FATAL_FAILURE(WriteRange(s.Get(), k.seed, 0, k.size));
        }
    }
}

std::string Name(const STATSTG& st) { return st.pwcsName ? Utf16ToUtf8(st.pwcsName) : std::string("(null)"); }

void DumpStorage(IStorage* stg, const std::string& prefix, Lines& out)
{
    ComPtr<IEnumSTATSTG> e;
    HRESULT hr = stg->EnumElements(0, nullptr, 0, &e);
    if (hr != S_OK) {
        out.push_back("! " + prefix + ": EnumElements " + HrText(hr));
        return;
    }
    std::vector<std::uint8_t> buf(1 << 16);
    for (;;) {
        STATSTG st{};
        ULONG got = 0;
        hr = e->Next(1, &st, &got);
        if (hr != S_OK || got != 1) {
            if (FAILED(hr)) out.push_back("! " + prefix + ": Next " + HrText(hr));
            break;
        }
        const std::string path = prefix + Name(st);
        const std::u16string name = st.pwcsName ? std::u16string(st.pwcsName) : std::u16string();
        CoTaskMemFree(st.pwcsName);
        if (st.type == STGTY_STORAGE) {
            out.push_back("D\t" + path);
            out.push_back("C\t" + path + "\t" + ClsidText(st.clsid) + "\t" + std::to_string(FileTimeToTicks(st.ctime)) +
                          "\t" + std::to_string(FileTimeToTicks(st.mtime)));
            ComPtr<IStorage> sub;
            hr = stg->OpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, &sub);
            if (hr != S_OK) {
                out.push_back("! " + path + ": OpenStorage " + HrText(hr));
                continue;
            }
            CLSID clsid{};
            if (ReadClassStg(sub.Get(), &clsid) != S_OK || clsid != st.clsid)
                out.push_back("! " + path + ": ReadClassStg differs from the enumeration");
            DumpStorage(sub.Get(), path + "/", out);
        } else if (st.type == STGTY_STREAM) {
            ComPtr<IStream> s;
            hr = stg->OpenStream(name.c_str(), nullptr, kRead, 0, &s);
            if (hr != S_OK) {
                out.push_back("! " + path + ": OpenStream " + HrText(hr));
                continue;
            }
            std::uint64_t total = 0;
            std::uint32_t crc = 0;
            for (;;) {
                ULONG n = 0;
                hr = s->Read(buf.data(), static_cast<ULONG>(buf.size()), &n);
                if (FAILED(hr)) {
                    out.push_back("! " + path + ": Read " + HrText(hr) + " at " + std::to_string(total));
                    break;
                }
                if (n == 0) break;
                crc = Crc32(crc, buf.data(), n);
                total += n;
            }
            if (total != st.cbSize.QuadPart)
                out.push_back("! " + path + ": read " + std::to_string(total) + " of " +
                              std::to_string(st.cbSize.QuadPart) + " bytes");
            out.push_back("F\t" + path + "\t" + std::to_string(total) + "\t" + Hex8(crc));
        } else {
            out.push_back("! " + path + ": element type " + std::to_string(st.type));
        }
    }
}

Lines DumpOurs(IStorage* root)
{
    Lines out;
    STATSTG st{};
    const HRESULT hr = root->Stat(&st, STATFLAG_NONAME);
    if (hr != S_OK) out.push_back("! root: Stat " + HrText(hr));
    CLSID clsid{};
    if (ReadClassStg(root, &clsid) != S_OK || clsid != st.clsid) out.push_back("! root: ReadClassStg differs from Stat");
    out.push_back("C\t/\t" + ClsidText(st.clsid));
    DumpStorage(root, "", out);
    return out;
}

Lines DumpFile(const fs::path& path, DWORD mode = STGM_READ | STGM_SHARE_DENY_WRITE)
{
    ComPtr<IStorage> root;
    const std::u16string name = Utf8ToUtf16(path.string());
    const HRESULT hr = StgOpenStorage(name.c_str(), nullptr, mode, nullptr, 0, &root);
    if (hr != S_OK) return {"! StgOpenStorage " + HrText(hr)};
    return DumpOurs(root.Get());
}

std::uint32_t Le32(const std::string& b, std::size_t off)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[off + i]);
    return v;
}

// ---- the fixture ----

class Oracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/stg-oracle-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    ::testing::AssertionResult HaveOlefile()
    {
        if (::access(kPython.c_str(), X_OK) != 0)
            return ::testing::AssertionFailure() << kPython << " is missing: run scripts/install-deps";
        const auto r = RunTool(Python({"-c", "import olefile"}), dir_);
        if (r.status != 0)
            return ::testing::AssertionFailure()
                   << "python3-olefile is missing for " << kPython << ": run scripts/install-deps\n"
                   << r.err;
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult HaveGsf()
    {
        if (::access(kGsf.c_str(), X_OK) != 0)
            return ::testing::AssertionFailure() << kGsf << " (libgsf-bin) is missing: run scripts/install-deps";
        return ::testing::AssertionSuccess();
    }

    // olefile's reading, with our structural check unless `checks` says otherwise.
    Lines Olefile(const fs::path& file, const std::string& checks = "all")
    {
        const auto r = RunTool(Python({kOracleDir + "/olefile_dump.py", file.string(), "--checks=" + checks}), dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        return SplitLines(r.out);
    }

    // Writes one of cfb_image.py's cases and returns its manifest.
    Lines Fixture(const std::string& name, const fs::path& out)
    {
        const auto r = RunTool(Python({kOracleDir + "/cfb_image.py", name, out.string()}), dir_);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        return SplitLines(r.out);
    }

    // What gsf lists: "D path" and "F path size", without the root.
    Lines GsfList(const fs::path& file)
    {
        const auto r = RunTool({kGsf, "list", file.string()}, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        Lines out;
        for (const auto& l : SplitLines(r.out)) {
            // "f  <date> <time>  <size> <path>" or "d  <size> <path>": the
            // size is the first run of digits between two spaces.
            if (l.size() < 3 || (l[0] != 'd' && l[0] != 'f') || l[1] != ' ') continue;
            for (std::size_t i = 1; i + 1 < l.size(); ++i) {
                if (l[i] != ' ' || !std::isdigit(static_cast<unsigned char>(l[i + 1]))) continue;
                std::size_t j = i + 1;
                while (j < l.size() && std::isdigit(static_cast<unsigned char>(l[j]))) ++j;
                if (j >= l.size() || l[j] != ' ') continue;
                const std::string size = l.substr(i + 1, j - i - 1), path = l.substr(j + 1);
                if (path != "*root*") out.push_back(l[0] == 'd' ? "D\t" + path : "F\t" + path + "\t" + size);
                break;
            }
        }
        return out;
    }

    // The model is what the open tree holds before its last commit, and
    // what every reader (ours, olefile and, when asked, gsf) finds in the
    // file after it; the tree and its lock bytes are let go.
    void CommitAndCompare(const fs::path& file, const Elem& model, ComPtr<IStorage>& root, ComPtr<ILockBytes>& lb,
                          bool gsfToo = false);

    fs::path dir_;
};

// The manifest as gsf lists it: storages and streams with sizes. gsf lists
// a storage without children as an empty file.
Lines AsGsfList(const Lines& manifest)
{
    Lines out;
    const Lines kept = Only(manifest, "DF");
    for (const auto& l : kept) {
        if (l[0] == 'F') {
            out.push_back(l.substr(0, l.rfind('\t')));
            continue;
        }
        const std::string inside = l.substr(2) + "/";
        const bool empty = std::none_of(kept.begin(), kept.end(), [&](const std::string& k) {
            return k.compare(2, inside.size(), inside) == 0;
        });
        out.push_back(empty ? "F\t" + l.substr(2) + "\t0" : l);
    }
    return out;
}

void Oracle::CommitAndCompare(const fs::path& file, const Elem& model, ComPtr<IStorage>& root,
                              ComPtr<ILockBytes>& lb, bool gsfToo)
{
    const Lines expected = Manifest(model);
    ASSERT_EQ(Join(DumpOurs(root.Get())), Join(expected));
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    root.Reset();
    lb.Reset();
    EXPECT_EQ(Join(Olefile(file)), Join(expected));
    if (gsfToo) {
        EXPECT_EQ(Join(GsfList(file)), Join(AsGsfList(expected)));
    }
    EXPECT_EQ(Join(DumpFile(file)), Join(expected));
}

// ---- a large tree written by us ----

// Hundreds of streams in nested storages, sizes on both sides of the
// 4096-byte cutoff and of the sector sizes, names that sort by length
// before case-folded text, two large streams written in turns (so that
// their chains interleave), and more than 109 FAT sectors in all.
Elem BigTree()
{
    static const std::uint64_t sizes[] = {0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 8191, 8192, 20000, 100};
    std::vector<Elem> dirs;
    std::uint32_t seed = 1000;
    for (int d = 0; d < 4; ++d) {
        std::vector<Elem> kids;
        for (int i = 0; i < 80; ++i) {
            const std::uint64_t size = i < 15 ? sizes[i] : (static_cast<std::uint64_t>(i) * 131 * (d + 1)) % 6000;
            kids.push_back(Stream(u"s" + Utf8ToUtf16(std::to_string(i)), size, seed++));
        }
        dirs.push_back(Storage(u"Dir" + Utf8ToUtf16(std::to_string(d)), std::move(kids), 10 + d, 10 * d + 1));
    }
    Elem deep = Storage(u"L5", {Stream(u"bottom", 4097, seed++)}, 0, 60);
    for (int level = 4; level >= 1; --level)
        deep = Storage(u"L" + Utf8ToUtf16(std::to_string(level)), {deep, Stream(u"at", 100u * level, seed++)}, 20 + level,
                       60 + 2 * level);
    dirs[0].kids.push_back(deep);
    dirs.push_back(Storage(u"Empty", {}, 0, 90));
    dirs.push_back(Storage(u"Names",
                           {Stream(u"\u00c4rger \u03a9mega", 777, seed++), Stream(std::u16string(31, u'x'), 5000, seed++),
                            Stream(u"abc", 10, seed++), Stream(u"ABD", 20, seed++), Stream(u"ab", 30, seed++),
                            Stream(u"Zz", 40, seed++), Stream(u"zzz", 50, seed++), Stream(u"a", 60, seed++)},
                           30, 92));
    dirs.push_back(Stream(u"Mid", 300000, seed++));
    Elem root = Storage(u"", std::move(dirs), 99);
    return root;
}

// Writes BigTree() and the parts that need more than plain writes, and fills
// `model` with what the file must hold.
void WriteBigFile(const fs::path& path, Elem& model)
{
    model = BigTree();
    const std::u16string name = Utf8ToUtf16(path.string());
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(name.c_str(), kCreate, 0, &root), S_OK);
    ASSERT_EQ(WriteClassStg(root.Get(), model.clsid), S_OK);
    ASSERT_NO_FATAL_FAILURE(WriteTree(root.Get(), model));

    // Two large streams in turns: 6 MiB and 1.5 MiB, odd ends.
    const Elem big1 = Stream(u"Big1", 6 * 1024 * 1024 + 123, 1), big2 = Stream(u"Big2", 1536 * 1024 + 7, 2);
    {
        ComPtr<IStream> a, b;
        ASSERT_EQ(root->CreateStream(big1.name.c_str(), kCreate, 0, 0, &a), S_OK);
        ASSERT_EQ(root->CreateStream(big2.name.c_str(), kCreate, 0, 0, &b), S_OK);
        std::uint64_t pa = 0, pb = 0;
        while (pa < big1.size || pb < big2.size) {
            const std::uint64_t na = std::min<std::uint64_t>(big1.size - pa, 40000);
            ASSERT_NO_FATAL_FAILURE(WriteRange(a.Get(), big1.seed, pa, pa + na));
            pa += na;
            const std::uint64_t nb = std::min<std::uint64_t>(big2.size - pb, 11111);
            ASSERT_NO_FATAL_FAILURE(WriteRange(b.Get(), big2.seed, pb, pb + nb));
            pb += nb;
        }
    }
    model.kids.push_back(big1);
    model.kids.push_back(big2);

    // Across the cutoff: shrunk below it, grown past it on a second opening,
    // shrunk to exactly the cutoff, and grown from small to large.
    struct Resize {
        const char16_t* name;
        std::uint32_t seed;
        std::uint64_t first, second;  // written, then resized to or appended up to
        bool append;
    };
    const Resize resizes[] = {{u"Shrunk", 3, 5000, 3000, false},
                              {u"Grown", 4, 4000, 4097, true},
                              {u"ToCutoff", 5, 70000, 4096, false},
                              {u"SmallToLarge", 6, 10, 600000, true},
                              {u"LargeToEmpty", 7, 9000, 0, false}};
    for (const auto& r : resizes) {
        {
            ComPtr<IStream> s;
            ASSERT_EQ(root->CreateStream(r.name, kCreate, 0, 0, &s), S_OK);
            ASSERT_NO_FATAL_FAILURE(WriteRange(s.Get(), r.seed, 0, r.first));
        }
        ComPtr<IStream> s;
        ASSERT_EQ(root->OpenStream(r.name, nullptr, kWrite, 0, &s), S_OK);
        if (r.append) {
            ULARGE_INTEGER end{};
            ASSERT_EQ(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end), S_OK);
            ASSERT_EQ(end.QuadPart, r.first);
            ASSERT_NO_FATAL_FAILURE(WriteRange(s.Get(), r.seed, r.first, r.second));
        } else {
            ULARGE_INTEGER size{};
            size.QuadPart = r.second;
            ASSERT_EQ(s->SetSize(size), S_OK);
        }
        model.kids.push_back(Stream(r.name, r.second, r.seed));
    }

    // Elements that are gone again, and one renamed: their sectors and
    // entries must come back free.
    {
        ComPtr<IStream> s;
        ASSERT_EQ(root->CreateStream(u"Gone", kCreate, 0, 0, &s), S_OK);
        ASSERT_NO_FATAL_FAILURE(WriteRange(s.Get(), 8, 0, 10000));
        ComPtr<IStorage> sub;
        ASSERT_EQ(root->CreateStorage(u"GoneDir", kCreate, 0, 0, &sub), S_OK);
        ASSERT_NO_FATAL_FAILURE(WriteTree(sub.Get(), Storage(u"", {Stream(u"x", 100, 9), Stream(u"y", 5000, 10)})));
        ComPtr<IStream> old;
        ASSERT_EQ(root->CreateStream(u"OldName", kCreate, 0, 0, &old), S_OK);
        ASSERT_NO_FATAL_FAILURE(WriteRange(old.Get(), 11, 0, 1234));
    }
    ASSERT_EQ(root->DestroyElement(u"Gone"), S_OK);
    ASSERT_EQ(root->DestroyElement(u"GoneDir"), S_OK);
    ASSERT_EQ(root->RenameElement(u"OldName", u"Renamed"), S_OK);
    model.kids.push_back(Stream(u"Renamed", 1234, 11));

    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

TEST_F(Oracle, BigTreeReadsTheSameInOlefile)
{
    ASSERT_TRUE(HaveOlefile());
    const fs::path file = Path("big.cfb");
    Elem model;
    ASSERT_NO_FATAL_FAILURE(WriteBigFile(file, model));

    // Past the header's 109 FAT sectors, so the DIFAT chain is in use.
    const std::string bytes = ReadAll(file);
    ASSERT_GE(bytes.size(), 512u);
    EXPECT_GT(Le32(bytes, 0x2C), 109u) << "FAT sectors";
    EXPECT_GE(Le32(bytes, 0x48), 1u) << "DIFAT sectors";
    EXPECT_EQ(bytes.size() % 512, 0u);

    const Lines expected = Manifest(model);
    EXPECT_EQ(Join(Olefile(file)), Join(expected));
    EXPECT_EQ(Join(DumpFile(file)), Join(expected));
}

TEST_F(Oracle, BigTreeReadsTheSameInGsf)
{
    ASSERT_TRUE(HaveGsf());
    const fs::path file = Path("big.cfb");
    Elem model;
    ASSERT_NO_FATAL_FAILURE(WriteBigFile(file, model));
    const Lines expected = Manifest(model);
    EXPECT_EQ(Join(GsfList(file)), Join(AsGsfList(expected)));

    // Every stream through one `gsf cat`, cut apart by the expected sizes.
    std::vector<std::string> args{kGsf, "cat", file.string()};
    std::vector<std::pair<std::string, std::uint64_t>> streams;
    for (const auto& l : Only(expected, "F")) {
        const auto t1 = l.find('\t', 2), t2 = l.rfind('\t');
        streams.emplace_back(l.substr(2, t1 - 2), std::stoull(l.substr(t1 + 1, t2 - t1 - 1)));
        args.push_back(streams.back().first);
    }
    const auto r = RunTool(args, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    Lines got;
    std::size_t pos = 0;
    for (const auto& [path, size] : streams) {
        const std::size_t n = std::min<std::size_t>(size, r.out.size() - pos);
        const auto crc = Crc32(0, reinterpret_cast<const std::uint8_t*>(r.out.data()) + pos, n);
        pos += n;
        got.push_back("F\t" + path + "\t" + std::to_string(n) + "\t" + Hex8(crc));
    }
    EXPECT_EQ(pos, r.out.size()) << "gsf cat gave more bytes than the streams hold";
    EXPECT_EQ(Join(got), Join(Only(expected, "F")));
}

// A new file, written directly or through lock bytes on it.
void CreateCompoundFile(const fs::path& file, bool onLockBytes, ComPtr<IStorage>& root, ComPtr<ILockBytes>& lb)
{
    const std::u16string name = Utf8ToUtf16(file.string());
    if (onLockBytes) {
        ASSERT_EQ(CreateILockBytesOnFile(name.c_str(), STGM_CREATE | STGM_READWRITE, &lb), S_OK);
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
    } else {
        ASSERT_EQ(StgCreateDocfile(name.c_str(), kCreate, 0, &root), S_OK);
    }
}

// Runs `body` on a new file written directly (the first path) and on one
// written through lock bytes on it (the second).
template <class Body>
void OnFileAndLockBytes(const fs::path& direct, const fs::path& onLockBytes, const Body& body)
{
    for (const bool lockBytes : {false, true}) {
        SCOPED_TRACE(lockBytes ? "lock bytes" : "file");
        const fs::path& file = lockBytes ? onLockBytes : direct;
        ComPtr<IStorage> root;
        ComPtr<ILockBytes> lb;
        ASSERT_NO_FATAL_FAILURE(CreateCompoundFile(file, lockBytes, root, lb));
        ASSERT_NO_FATAL_FAILURE(body(file, lockBytes, root, lb));
    }
}

// A file larger than the part of the FAT kept in memory (that of 8 MiB) and
// than the part of the DIFAT kept (that of 64 MiB), with more records than
// the part of the directory kept (64 KiB): the early pages of all leave
// memory once written and come back when an early stream is shrunk, read,
// removed or renamed, or its sectors reused. On a file committed midway and
// on lock bytes flushed as each stream closes.
TEST_F(Oracle, FileLargerThanTheFatInMemoryReadsTheSameInOlefile)
{
    ASSERT_TRUE(HaveOlefile());
    constexpr std::uint64_t kMiB = 1 << 20;
    const auto check = [&](const fs::path& file, bool onLockBytes, ComPtr<IStorage>& root, ComPtr<ILockBytes>& lb) {
        std::vector<Elem> smalls;
        for (int i = 0; i < 2500; ++i) smalls.push_back(Stream(u"s" + Utf8ToUtf16(std::to_string(i)), i % 60 * 997u, 300u + i));
        Elem model = Storage(u"", {Stream(u"A", 45 * kMiB + 5, 21), Storage(u"S", smalls, 0, 500), Stream(u"B", 40 * kMiB, 22)});
        ASSERT_NO_FATAL_FAILURE(WriteTree(root.Get(), model));
        if (!onLockBytes) {
            ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        }
        {
            // A's sectors come free and C takes them; B grows at the end.
            ComPtr<IStream> a, b, c;
            ASSERT_EQ(root->OpenStream(u"A", nullptr, kWrite, 0, &a), S_OK);
            ASSERT_EQ(a->SetSize(ToULargeInteger(kMiB + 3)), S_OK);
            ASSERT_EQ(root->CreateStream(u"C", kCreate, 0, 0, &c), S_OK);
            ASSERT_NO_FATAL_FAILURE(WriteRange(c.Get(), 23, 0, 30 * kMiB));
            ASSERT_EQ(root->OpenStream(u"B", nullptr, kWrite, 0, &b), S_OK);
            ASSERT_EQ(b->Seek(ToLargeInteger(40 * kMiB), STREAM_SEEK_SET, nullptr), S_OK);
            ASSERT_NO_FATAL_FAILURE(WriteRange(b.Get(), 22, 40 * kMiB, 41 * kMiB));
            ComPtr<IStorage> sub;
            ASSERT_EQ(root->OpenStorage(u"S", nullptr, kWrite, nullptr, 0, &sub), S_OK);
            ASSERT_EQ(sub->DestroyElement(u"s5"), S_OK);
            ASSERT_EQ(sub->RenameElement(u"s7", u"renamed"), S_OK);
            const FILETIME made = TicksToFileTime(Ticks(500)), changed = TicksToFileTime(Ticks(501));
            ASSERT_EQ(root->SetElementTimes(u"S", &made, nullptr, &changed), S_OK);
        }
        auto& kids = model.kids[1].kids;
        kids[7].name = u"renamed";
        kids.erase(kids.begin() + 5);
        model.kids[0].size = kMiB + 3;
        model.kids[2].size = 41 * kMiB;
        model.kids.push_back(Stream(u"C", 30 * kMiB, 23));
        ASSERT_NO_FATAL_FAILURE(CommitAndCompare(file, model, root, lb));
    };
    OnFileAndLockBytes(Path("large.cfb"), Path("large-lb.cfb"), check);
}

// A file whose mini FAT is larger than the part of it kept in memory (that
// of 512 KiB of small streams): its early pages leave memory once written and
// come back when an early small stream is shrunk, grown, read or removed, or
// its mini sectors reused. On a file committed midway and on lock bytes
// flushed as each stream closes.
TEST_F(Oracle, MiniFatLargerThanItsPartInMemoryReadsTheSameInOlefile)
{
    ASSERT_TRUE(HaveOlefile());
    const auto check = [&](const fs::path& file, bool onLockBytes, ComPtr<IStorage>& root, ComPtr<ILockBytes>& lb) {
        // About 4.3 MiB of small streams: a mini FAT of some 270 KiB.
        std::vector<Elem> smalls;
        for (int i = 0; i < 1500; ++i)
            smalls.push_back(Stream(u"m" + Utf8ToUtf16(std::to_string(i)), 2000u + i % 7 * 297u, 700u + i));
        Elem model = Storage(u"", {Storage(u"M", smalls, 0, 900), Stream(u"big", 300000, 40)});
        ASSERT_NO_FATAL_FAILURE(WriteTree(root.Get(), model));
        if (!onLockBytes) {
            ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        }
        {
            // The first streams' mini sectors: m0 shrinks, m1 grows beyond
            // its neighbours, m2 goes and a new stream takes its sectors.
            ComPtr<IStorage> sub;
            ASSERT_EQ(root->OpenStorage(u"M", nullptr, kWrite, nullptr, 0, &sub), S_OK);
            ComPtr<IStream> m0, m1, fresh;
            ASSERT_EQ(sub->OpenStream(u"m0", nullptr, kWrite, 0, &m0), S_OK);
            ASSERT_EQ(m0->SetSize(ToULargeInteger(100)), S_OK);
            ASSERT_EQ(sub->OpenStream(u"m1", nullptr, kWrite, 0, &m1), S_OK);
            ASSERT_EQ(m1->Seek(ToLargeInteger(2297), STREAM_SEEK_SET, nullptr), S_OK);
            ASSERT_NO_FATAL_FAILURE(WriteRange(m1.Get(), 701, 2297, 4000));
            ASSERT_EQ(sub->DestroyElement(u"m2"), S_OK);
            ASSERT_EQ(sub->CreateStream(u"fresh", kCreate, 0, 0, &fresh), S_OK);
            ASSERT_NO_FATAL_FAILURE(WriteRange(fresh.Get(), 41, 0, 3500));
            const FILETIME made = TicksToFileTime(Ticks(900)), changed = TicksToFileTime(Ticks(901));
            ASSERT_EQ(root->SetElementTimes(u"M", &made, nullptr, &changed), S_OK);
        }
        auto& kids = model.kids[0].kids;
        kids[0].size = 100;
        kids[1].size = 4000;
        kids.erase(kids.begin() + 2);
        kids.push_back(Stream(u"fresh", 3500, 41));
        ASSERT_NO_FATAL_FAILURE(CommitAndCompare(file, model, root, lb));
    };
    OnFileAndLockBytes(Path("minifat.cfb"), Path("minifat-lb.cfb"), check);
}

// Chains too long for all their places to stay in memory (the directory's
// and the mini stream's, of more than 512 sectors each, found from every
// second or fourth place through the FAT): cut at their ends when the last
// elements go, and grown again; a storage's records that left memory at a
// commit are read back and changed. On a file committed midway and on
// lock bytes flushed as each stream closes.
TEST_F(Oracle, LongChainsCutAndGrownAgainReadTheSameInOlefileAndGsf)
{
    ASSERT_TRUE(HaveOlefile());
    ASSERT_TRUE(HaveGsf());
    const auto numbered = [](const char16_t* prefix, int i) { return prefix + Utf8ToUtf16(std::to_string(i)); };
    const auto check = [&](const fs::path& file, bool onLockBytes, ComPtr<IStorage>& root, ComPtr<ILockBytes>& lb) {
        // 2400 records after the big stream's and T's; some 1800 sectors of
        // mini stream.
        std::vector<Elem> smalls;
        for (int i = 0; i < 2400; ++i) smalls.push_back(Stream(numbered(u"t", i), 200u + i % 5 * 80u, 900u + i));
        Elem model = Storage(u"", {Stream(u"big", 5000, 41), Storage(u"T", smalls, 0, 700)});
        ASSERT_NO_FATAL_FAILURE(WriteTree(root.Get(), model));
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
        auto& kids = model.kids[1].kids;
        {
            ComPtr<IStorage> sub;
            ASSERT_EQ(root->OpenStorage(u"T", nullptr, kWrite, nullptr, 0, &sub), S_OK);
            // The last half goes: both chains are cut on the commit.
            for (int i = 1200; i < 2400; ++i) ASSERT_EQ(sub->DestroyElement(numbered(u"t", i).c_str()), S_OK);
            kids.resize(1200);
            if (!onLockBytes) {
                ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
            }
            // Early records and mini sectors change, and new ones follow.
            ComPtr<IStream> early;
            ASSERT_EQ(sub->OpenStream(u"t0", nullptr, kWrite, 0, &early), S_OK);
            ASSERT_NO_FATAL_FAILURE(WriteRange(early.Get(), 77, 0, 1000));
            early.Reset();
            kids[0] = Stream(u"t0", 1000, 77);
            ASSERT_EQ(sub->RenameElement(u"t3", u"renamed"), S_OK);
            kids[3].name = u"renamed";
            for (int i = 0; i < 300; ++i) {
                ComPtr<IStream> fresh;
                ASSERT_EQ(sub->CreateStream(numbered(u"u", i).c_str(), kCreate, 0, 0, &fresh), S_OK);
                ASSERT_NO_FATAL_FAILURE(WriteRange(fresh.Get(), 5000u + i, 0, 3000));
                kids.push_back(Stream(numbered(u"u", i), 3000, 5000u + i));
            }
        }
        const FILETIME made = TicksToFileTime(Ticks(700)), changed = TicksToFileTime(Ticks(701));
        ASSERT_EQ(root->SetElementTimes(u"T", &made, nullptr, &changed), S_OK);
        ASSERT_NO_FATAL_FAILURE(CommitAndCompare(file, model, root, lb, true));
    };
    OnFileAndLockBytes(Path("chains.cfb"), Path("chains-lb.cfb"), check);
}

// Saved as products are: each storage committed when written, elements
// destroyed between commits, and a deep nesting. A commit writes only the
// records and sectors that changed since the last one, so the file must
// still read whole in the other readers.
TEST_F(Oracle, FileCommittedStorageByStorageReadsTheSameInOlefileAndGsf)
{
    ASSERT_TRUE(HaveOlefile());
    ASSERT_TRUE(HaveGsf());
    std::vector<Elem> items;
    std::uint32_t seed = 5000;
    for (int i = 0; i < 400; ++i)
        items.push_back(Storage(u"Item" + Utf8ToUtf16(std::to_string(i)),
                                {Stream(u"Name", 40u + i % 30, seed++), Stream(u"Value", i % 9 ? 700 : 6000, seed++)},
                                i % 5 ? 0 : 200 + i, 1000 + 2 * i));
    Elem deep = Storage(u"N", {Stream(u"bottom", 5000, seed++)}, 0, 3000);
    for (int level = 0; level < 60; ++level)
        deep = Storage(u"N", {deep, Stream(u"at", 10u * level, seed++)}, 0, 3002 + 2 * level);
    items.push_back(deep);
    const Elem model = Storage(u"", std::move(items), 77);
    const fs::path file = Path("committed.cfb");
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(Utf8ToUtf16(file.string()).c_str(), kCreate, 0, &root), S_OK);
        ASSERT_EQ(root->SetClass(model.clsid), S_OK);
        ASSERT_NO_FATAL_FAILURE(WriteTree(root.Get(), model, true));
        for (int i = 0; i < 50; ++i) {
            const std::u16string name = u"Gone" + Utf8ToUtf16(std::to_string(i));
            ComPtr<IStorage> gone;
            ASSERT_EQ(root->CreateStorage(name.c_str(), kCreate, 0, 0, &gone), S_OK);
            ASSERT_NO_FATAL_FAILURE(WriteTree(gone.Get(), Storage(u"", {Stream(u"x", 100u * i, seed++)})));
            ASSERT_EQ(gone->Commit(STGC_DEFAULT), S_OK);
            gone.Reset();
            if (i > 0) {
                ASSERT_EQ(root->DestroyElement((u"Gone" + Utf8ToUtf16(std::to_string(i - 1))).c_str()), S_OK);
            }
        }
        ASSERT_EQ(root->DestroyElement(u"Gone49"), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    const Lines expected = Manifest(model);
    EXPECT_EQ(Join(Olefile(file)), Join(expected));
    EXPECT_EQ(Join(GsfList(file)), Join(AsGsfList(expected)));
    EXPECT_EQ(Join(DumpFile(file)), Join(expected));
}

// An image made on memory lock bytes (as objects are saved into a global
// block), taken out of the block and checked like a file.
TEST_F(Oracle, LockBytesImageReadsTheSameInOlefile)
{
    ASSERT_TRUE(HaveOlefile());
    std::vector<Elem> kids;
    for (int i = 0; i < 30; ++i) kids.push_back(Stream(u"k" + Utf8ToUtf16(std::to_string(i)), 300u * i, 700 + i));
    Elem model = Storage(u"", {Storage(u"Object", std::move(kids), 71, 40), Stream(u"Contents", 4096, 72),
                               Stream(u"Large", 200000, 73)},
                         70);
    ComPtr<ILockBytes> lb;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &lb), S_OK);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
        ASSERT_EQ(root->SetClass(model.clsid), S_OK);
        ASSERT_NO_FATAL_FAILURE(WriteTree(root.Get(), model));
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    ASSERT_EQ(lb->Flush(), S_OK);
    HGLOBAL mem = nullptr;
    ASSERT_EQ(GetHGlobalFromILockBytes(lb.Get(), &mem), S_OK);
    const fs::path file = Path("lockbytes.cfb");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(static_cast<const char*>(GlobalLock(mem)), static_cast<std::streamsize>(GlobalSize(mem)));
        GlobalUnlock(mem);
    }
    EXPECT_EQ(Join(Olefile(file)), Join(Manifest(model)));
}

// ---- files written by gsf ----

// Files on disk for `gsf createole`, mirrored in the model.
void MakeFolder(const fs::path& dir, const Elem& model)
{
    fs::create_directories(dir);
    for (const auto& k : model.kids) {
        if (k.storage) {
            MakeFolder(dir / Utf16ToUtf8(k.name), k);
            continue;
        }
        std::vector<std::uint8_t> data(k.size);
        Fill(k.seed, 0, data.data(), data.size());
        std::ofstream(dir / Utf16ToUtf8(k.name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }
}

Elem GsfModel()
{
    std::vector<Elem> small;
    for (int i = 0; i < 40; ++i) small.push_back(Stream(u"m" + Utf8ToUtf16(std::to_string(i)), 50u * i + 3, 200 + i));
    return Storage(u"", {Storage(u"tree", {
                                              Stream(u"f0", 0, 1),
                                              Stream(u"f1", 1, 2),
                                              Stream(u"f64", 64, 3),
                                              Stream(u"f4095", 4095, 4),
                                              Stream(u"f4096", 4096, 5),
                                              Stream(u"f4097", 4097, 6),
                                              Stream(u"f70000", 70000, 7),
                                              Stream(u"f1M", 1024 * 1024 + 3, 8),
                                              Stream(u"\u00c4rger", 500, 9),
                                              Storage(u"sub", std::move(small)),
                                              Storage(u"deeper", {Storage(u"deepest", {Stream(u"x", 4500, 10)})}),
                                          })});
}

// gsf gives storages no class and no times.
Lines Shape(const Lines& manifest) { return Only(manifest, "DF"); }

// The model's root holds one storage, "tree", which gsf writes from a folder.
fs::path WriteWithGsf(const fs::path& dir, const Elem& model)
{
    MakeFolder(dir / "tree", model.kids[0]);
    const auto r = RunTool({kGsf, "createole", "gsf.cfb", "tree"}, dir, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir / "gsf.cfb";
}

TEST_F(Oracle, GsfFileReadsBackExactly)
{
    ASSERT_TRUE(HaveGsf());
    Elem model = GsfModel();
    const fs::path file = WriteWithGsf(dir_, model);
    const Lines expected = Manifest(model);
    EXPECT_EQ(Join(Shape(DumpFile(file))), Join(Shape(expected)));
    const std::u16string name = Utf8ToUtf16(file.string());
    EXPECT_EQ(StgIsStorageFile(name.c_str()), S_OK);
}

// Our writer working in a file laid out by another writer: appended,
// new, destroyed and renamed elements; the result must satisfy both tools.
TEST_F(Oracle, GsfFileChangedByUsStaysReadable)
{
    ASSERT_TRUE(HaveGsf());
    ASSERT_TRUE(HaveOlefile());
    Elem model = GsfModel();
    const fs::path file = WriteWithGsf(dir_, model);
    {
        const std::u16string name = Utf8ToUtf16(file.string());
        ComPtr<IStorage> root, tree;
        ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, kWrite, nullptr, 0, &root), S_OK);
        ASSERT_EQ(root->OpenStorage(u"tree", nullptr, kWrite, nullptr, 0, &tree), S_OK);
        ASSERT_EQ(tree->DestroyElement(u"f4096"), S_OK);
        ASSERT_EQ(tree->RenameElement(u"f1", u"renamed"), S_OK);
        const struct {
            const char16_t* name;
            std::uint64_t from, to;
        } appends[] = {{u"f70000", 70000, 90001}, {u"f4095", 4095, 4200}, {u"f64", 64, 1000}};
        for (const auto& a : appends) {
            ComPtr<IStream> s;
            ASSERT_EQ(tree->OpenStream(a.name, nullptr, kWrite, 0, &s), S_OK);
            ASSERT_EQ(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, nullptr), S_OK);
            auto& elem = *std::find_if(model.kids[0].kids.begin(), model.kids[0].kids.end(),
                                       [&](const Elem& e) { return e.name == a.name; });
            ASSERT_NO_FATAL_FAILURE(WriteRange(s.Get(), elem.seed, a.from, a.to));
            elem.size = a.to;
        }
        const Elem added = Storage(u"", {Stream(u"added", 5000, 50), Stream(u"small-added", 100, 51),
                                         Storage(u"newdir", {Stream(u"n", 4096, 52)}, 53, 70)});
        ASSERT_NO_FATAL_FAILURE(WriteTree(tree.Get(), added));
        ASSERT_EQ(tree->Commit(STGC_DEFAULT), S_OK);
        tree.Reset();
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);

        auto& kids = model.kids[0].kids;
        kids.erase(std::remove_if(kids.begin(), kids.end(), [](const Elem& e) { return e.name == u"f4096"; }),
                   kids.end());
        for (auto& k : kids)
            if (k.name == u"f1") k.name = u"renamed";
        kids.insert(kids.end(), added.kids.begin(), added.kids.end());
    }
    const Lines expected = Manifest(model);
    const Lines olefile = Olefile(file, "no-colors");
    EXPECT_EQ(Join(Shape(olefile)), Join(Shape(expected)));
    EXPECT_EQ(Join(Only(olefile, "!")), "");
    EXPECT_EQ(Join(GsfList(file)), Join(AsGsfList(expected)));
    EXPECT_EQ(Join(Shape(DumpFile(file))), Join(Shape(expected)));
}

// ---- images from our own fixture writer ----

TEST_F(Oracle, ForeignLayoutsReadBackExactly)
{
    ASSERT_TRUE(HaveOlefile());
    // Version 4 plain and shuffled (FAT last, free gaps with junk, sibling
    // chains, spare directory entries); version 3 shuffled; version 3 with
    // a DIFAT chain of two sectors after the data.
    for (const char* name : {"v4-tree", "v4-scattered", "v3-scattered", "v3-difat"}) {
        SCOPED_TRACE(name);
        const fs::path file = Path(std::string(name) + ".cfb");
        const Lines expected = Fixture(name, file);
        ASSERT_FALSE(expected.empty());
        // The fixture itself, as olefile reads it.
        ASSERT_EQ(Join(Olefile(file, "none")), Join(expected)) << "the fixture writer is wrong";
        EXPECT_EQ(Join(DumpFile(file)), Join(expected));

        // The same on lock bytes in memory.
        const std::string bytes = ReadAll(file);
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        ASSERT_NE(mem, nullptr);
        std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
        GlobalUnlock(mem);
        ComPtr<ILockBytes> lb;
        ASSERT_EQ(CreateILockBytesOnHGlobal(mem, TRUE, &lb), S_OK);
        EXPECT_EQ(StgIsStorageILockBytes(lb.Get()), S_OK);
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kRead, nullptr, 0, &root), S_OK);
        EXPECT_EQ(Join(DumpOurs(root.Get())), Join(expected));
    }
}

// Damaged images: every reading path reports the damage, nothing crashes,
// and a file opened for writing is left as it was.
TEST_F(Oracle, DamagedImagesAreRefused)
{
    ASSERT_TRUE(HaveOlefile());
    const char* cases[] = {"bad-chain-loop", "bad-dir-loop",    "bad-child-loop",  "bad-start",
                           "bad-mini-start", "bad-size",        "bad-mini-loop",   "bad-shift",
                           "bad-name-length", "bad-truncated",  "bad-difat-loop",  "bad-mini-past-end"};
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        const fs::path file = Path(std::string(name) + ".cfb");
        Fixture(name, file);
        const std::string before = ReadAll(file);
        ASSERT_FALSE(before.empty());
        for (const DWORD mode : {STGM_READ | STGM_SHARE_DENY_WRITE, kWrite}) {
            const Lines got = DumpFile(file, mode);
            const Lines faults = Only(got, "!");
            EXPECT_FALSE(faults.empty()) << "read without complaint:\n" << Join(got);
            // Every failure is the corruption code (a header we cannot read
            // at all may say so instead).
            for (const auto& f : faults) {
                const bool corrupt = f.find(HrText(STG_E_DOCFILECORRUPT)) != std::string::npos;
                const bool header = std::string(name) == "bad-shift" &&
                                    (f.find(HrText(STG_E_INVALIDHEADER)) != std::string::npos ||
                                     f.find(HrText(STG_E_OLDFORMAT)) != std::string::npos);
                EXPECT_TRUE(corrupt || header) << f;
            }
            EXPECT_TRUE(ReadAll(file) == before) << "the damaged file was changed";
        }
    }
}

} // namespace
