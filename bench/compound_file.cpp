// Compound files, ours against libgsf (GsfOutfileMSOle / GsfInfileMSOle):
// writing and reading a 50 MiB tree of 2000 small streams in 20 storages and
// four large streams, to a file. Prints the time ratios ours/gsf, and the
// peak memory of each case (measured in a child process of its own), for the
// 50 MiB tree and for a 150 MiB tree with the same elements, so that memory
// that grows with the file rather than with the open elements shows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/com/taskmem.h"
#include "platform/stg/stg.h"
#include "platform/win/text.h"
#include "bench/ratio_reporter.h"
#include "bench/scaling.h"

// Last: GLib defines TRUE and FALSE as macros, which our headers declare as
// constants.
#include <gsf/gsf.h>

namespace {

namespace fs = std::filesystem;

// Flags for every element written. STGM_CREATE replaces an element or file of the same name.
// Elements inside a storage must be opened share-exclusive.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// Read-only flags for sub-storages and streams. The root is opened separately with deny-write
// sharing.
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
// The largest piece passed per write or read call, the same for both implementations, so each
// makes the same number of calls per stream.
constexpr std::size_t kChunk = 64 * 1024;

// The shape of the test file: storages of small streams, plus large streams directly under the
// root. total is the sum of all stream sizes, and every read must return exactly that many bytes.
struct Tree {
    struct Stream {
        std::string name;
        std::size_t size;
    };
    struct Storage {
        std::string name;
        std::vector<Stream> streams;
    };
    std::vector<Storage> storages;
    std::vector<Stream> large;
    std::uint64_t total = 0;
};

// bigKiB: the size of each of the four large streams.
Tree MakeTree(std::size_t bigKiB)
{
    Tree t;
    // A fixed seed, so every run and both implementations get identical stream sizes.
    std::uint32_t x = 12345;
    for (int s = 0; s < 20; ++s) {
        Tree::Storage st{"Storage" + std::to_string(s), {}};
        for (int i = 0; i < 100; ++i) {
            // A linear congruential step; unsigned arithmetic wraps modulo 2^32.
            x = x * 1103515245u + 12345u;
            // Dropping the low eight bits and reducing modulo 8192 gives sizes 0 to 8191 bytes, so
            // empty streams can occur.
            const std::size_t size = (x >> 8) % 8192;
            st.streams.push_back({"Stream" + std::to_string(i), size});
            t.total += size;
        }
        t.storages.push_back(std::move(st));
    }
    for (int i = 0; i < 4; ++i) {
        // Each large stream is 1000 bytes longer than the one before. With bigKiB = 10752 the
        // sizes are 11010048, 11011048, 11012048 and 11013048 bytes.
        const std::size_t size = bigKiB * 1024 + 1000u * i;
        t.large.push_back({"Large" + std::to_string(i), size});
        t.total += size;
    }
    return t;
}

// Bytes to write: a fixed pattern, twice the chunk long so that any offset
// has a whole chunk after it.
const std::vector<std::uint8_t>& Pattern()
{
    // Built once on first use and shared by every write in both implementations.
    static const std::vector<std::uint8_t> p = [] {
        std::vector<std::uint8_t> v(2 * kChunk);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
        return v;
    }();
    return p;
}

// Exits with status 1 on any failure, so a broken case never reports a time.
[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "bench_compound_file: %s\n", what.c_str());
    std::exit(1);
}

// ---- ours ----

void OursWriteStream(IStorage* stg, const Tree::Stream& s)
{
    IStream* out = nullptr;
    const std::u16string name = Utf8ToUtf16(s.name);
    // Compared with S_OK exactly, so any other success code also counts as a failure.
    if (stg->CreateStream(name.c_str(), kCreate, 0, 0, &out) != S_OK) Die("CreateStream " + s.name);
    for (std::size_t pos = 0; pos < s.size;) {
        const std::size_t n = std::min(kChunk, s.size - pos);
        ULONG w = 0;
        // pos % kChunk is below kChunk and n is at most kChunk, so the source never runs past the
        // 2 * kChunk pattern. A write shorter than n also counts as a failure.
        if (out->Write(Pattern().data() + pos % kChunk, static_cast<ULONG>(n), &w) != S_OK || w != n)
            Die("Write " + s.name);
        pos += n;
    }
    out->Release();
}

// Writes all storages, then the large streams at the root, and commits before the final Release.
void OursWrite(const Tree& t, const std::string& path)
{
    const std::u16string name = Utf8ToUtf16(path);
    IStorage* root = nullptr;
    if (StgCreateDocfile(name.c_str(), kCreate, 0, &root) != S_OK) Die("StgCreateDocfile");
    for (const auto& st : t.storages) {
        IStorage* sub = nullptr;
        const std::u16string n = Utf8ToUtf16(st.name);
        if (root->CreateStorage(n.c_str(), kCreate, 0, 0, &sub) != S_OK) Die("CreateStorage");
        for (const auto& s : st.streams) OursWriteStream(sub, s);
        sub->Release();
    }
    for (const auto& s : t.large) OursWriteStream(root, s);
    if (root->Commit(STGC_DEFAULT) != S_OK) Die("Commit");
    root->Release();
}

// Recursively returns the number of stream bytes under stg. One buffer serves the whole walk, so
// no stream costs an allocation.
std::uint64_t OursReadStorage(IStorage* stg, std::vector<std::uint8_t>& buf)
{
    std::uint64_t total = 0;
    IEnumSTATSTG* e = nullptr;
    if (stg->EnumElements(0, nullptr, 0, &e) != S_OK) Die("EnumElements");
    STATSTG st{};
    ULONG got = 0;
    // Fetches one element at a time. The loop ends on S_FALSE or on any error from Next.
    while (e->Next(1, &st, &got) == S_OK && got == 1) {
        if (st.type == STGTY_STORAGE) {
            IStorage* sub = nullptr;
            if (stg->OpenStorage(st.pwcsName, nullptr, kRead, nullptr, 0, &sub) != S_OK) Die("OpenStorage");
            total += OursReadStorage(sub, buf);
            sub->Release();
        } else {
            IStream* s = nullptr;
            if (stg->OpenStream(st.pwcsName, nullptr, kRead, 0, &s) != S_OK) Die("OpenStream");
            for (;;) {
                ULONG n = 0;
                // Reads whole buffers until a read returns 0 bytes, the end of the stream.
                if (s->Read(buf.data(), static_cast<ULONG>(buf.size()), &n) != S_OK) Die("Read");
                if (n == 0) break;
                total += n;
            }
            s->Release();
        }
        // The enumerator allocates each element name with the task allocator, and the caller must
        // free it.
        CoTaskMemFree(st.pwcsName);
    }
    e->Release();
    return total;
}

std::uint64_t OursRead(const std::string& path)
{
    const std::u16string name = Utf8ToUtf16(path);
    IStorage* root = nullptr;
    // Opened with deny-write sharing rather than exclusive, unlike the elements inside it.
    if (StgOpenStorage(name.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root) != S_OK)
        Die("StgOpenStorage");
    std::vector<std::uint8_t> buf(kChunk);
    const std::uint64_t total = OursReadStorage(root, buf);
    root->Release();
    return total;
}

// ---- libgsf ----

void GsfWriteStream(GsfOutfile* dir, const Tree::Stream& s)
{
    // FALSE makes a stream here; the call with TRUE below makes a storage.
    GsfOutput* out = gsf_outfile_new_child(dir, s.name.c_str(), FALSE);
    if (!out) Die("gsf_outfile_new_child " + s.name);
    for (std::size_t pos = 0; pos < s.size;) {
        const std::size_t n = std::min(kChunk, s.size - pos);
        if (!gsf_output_write(out, n, Pattern().data() + pos % kChunk)) Die("gsf_output_write");
        pos += n;
    }
    // Closing before the unref is what completes the child's output.
    gsf_output_close(out);
    g_object_unref(out);
}

void GsfWrite(const Tree& t, const std::string& path)
{
    GError* err = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &err);
    if (!sink) Die("gsf_output_stdio_new");
    GsfOutfile* root = gsf_outfile_msole_new(sink);
    for (const auto& st : t.storages) {
        GsfOutput* sub = gsf_outfile_new_child(root, st.name.c_str(), TRUE);
        for (const auto& s : st.streams) GsfWriteStream(GSF_OUTFILE(sub), s);
        gsf_output_close(sub);
        g_object_unref(sub);
    }
    for (const auto& s : t.large) GsfWriteStream(root, s);
    gsf_output_close(GSF_OUTPUT(root));  // closes the sink too
    g_object_unref(root);
    g_object_unref(sink);
    // Ours syncs the file before it replaces the old one; so that both time
    // a save that survives a power loss, the peer's file is synced too.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) Die("fsync");
    ::close(fd);
}

// Mirrors OursReadStorage: the sum of all stream bytes under dir, using a shared buffer.
std::uint64_t GsfReadInfile(GsfInfile* dir, std::vector<std::uint8_t>& buf)
{
    std::uint64_t total = 0;
    const int n = gsf_infile_num_children(dir);
    for (int i = 0; i < n; ++i) {
        GsfInput* child = gsf_infile_child_by_index(dir, i);
        if (!child) Die("gsf_infile_child_by_index");
        // Only a child that is an infile and reports a non-negative child count is walked as a
        // storage; any other child is read as a stream.
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            total += GsfReadInfile(GSF_INFILE(child), buf);
        } else {
            // Reads exactly the size the stream declares, in pieces no larger than the buffer. A
            // failed read exits rather than looping forever.
            gsf_off_t left = gsf_input_size(child);
            while (left > 0) {
                const auto k = static_cast<std::size_t>(std::min<gsf_off_t>(left, static_cast<gsf_off_t>(buf.size())));
                if (!gsf_input_read(child, k, buf.data())) Die("gsf_input_read");
                left -= static_cast<gsf_off_t>(k);
                total += k;
            }
        }
        g_object_unref(child);
    }
    return total;
}

std::uint64_t GsfRead(const std::string& path)
{
    GError* err = nullptr;
    GsfInput* in = gsf_input_stdio_new(path.c_str(), &err);
    if (!in) Die("gsf_input_stdio_new");
    // Parses the compound file's structure from the stdio input. Both are released after the walk.
    GsfInfile* root = gsf_infile_msole_new(in, &err);
    if (!root) Die("gsf_infile_msole_new");
    std::vector<std::uint8_t> buf(kChunk);
    const std::uint64_t total = GsfReadInfile(root, buf);
    g_object_unref(root);
    g_object_unref(in);
    return total;
}

// ---- cases, memory, ratios ----

std::string g_dir;

// Each writer has its own file, while both readers share the file "read".
std::string FileFor(const char* who) { return g_dir + "/" + who + ".cfb"; }

struct Case {
    const char* name;
    void (*run)(const Tree&);
};

void WriteOurs(const Tree& t) { OursWrite(t, FileFor("write-ours")); }
void WriteGsf(const Tree& t) { GsfWrite(t, FileFor("write-gsf")); }
void ReadOurs(const Tree& t)
{
    // Checking the byte total against the tree makes a reader that skips or loses streams fail the
    // run instead of looking fast.
    if (OursRead(FileFor("read")) != t.total) Die("ours read a different amount");
}
void ReadGsf(const Tree& t)
{
    if (GsfRead(FileFor("read")) != t.total) Die("gsf read a different amount");
}

// Order of the memory lines and of registration: writes before reads, ours before gsf.
const Case kCases[] = {{"Write/ours", WriteOurs}, {"Write/gsf", WriteGsf}, {"Read/ours", ReadOurs}, {"Read/gsf", ReadGsf}};

} // namespace

int main(int argc, char** argv)
{
    // Must run before any other gsf call.
    gsf_init();
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces XXXXXX in place, so the string's own buffer is passed.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-compound-file-XXXXXX";
    if (!::mkdtemp(pattern.data())) Die("mkdtemp");
    g_dir = pattern;

    const Tree tree = MakeTree(10 * 1024 + 512); // 4 x 10.5 MiB + 2000 small: ~50 MiB
    // 35 MiB per large stream, with the same 2000 small streams.
    const Tree bigger = MakeTree(35 * 1024);     // the same elements, ~150 MiB

    // Memory first, before the benchmark library holds anything.
    std::printf("Peak memory added by each case (KiB), file of %.0f MiB and of %.0f MiB:\n",
                tree.total / 1048576.0, bigger.total / 1048576.0);
    for (const Tree* t : {&tree, &bigger}) {
        // The shared read file gets the current tree's size before its cases are measured, so the
        // 150 MiB readers read a 150 MiB file.
        OursWrite(*t, FileFor("read"));
        for (const auto& c : kCases) std::printf("  %-12s %8.0f MiB file: %8ld KiB\n", c.name, t->total / 1048576.0, bench::PeakKiB([&] { c.run(*t); return true; }));
    }

    // The memory loop left the larger tree in "read", so it is rewritten at the 50 MiB size for
    // the timed reads.
    OursWrite(tree, FileFor("read"));
    std::printf("Tree: %zu storages, %zu streams, %.1f MiB\n", tree.storages.size(),
                tree.storages.size() * 100 + tree.large.size(), tree.total / 1048576.0);
    for (const auto& c : kCases) {
        // The lambda keeps references to the case and the tree. Both outlive
        // RunSpecifiedBenchmarks: kCases is static, and tree is in main's scope.
        benchmark::RegisterBenchmark(c.name, [&c, &tree](benchmark::State& state) {
            for (auto _ : state) c.run(tree);
            // Bytes processed let the library report throughput alongside the time.
            state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree.total));
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    // Called after registration, so command-line filters also apply to these dynamically
    // registered cases.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* op : {"Write", "Read"}) {
        const auto ours = reporter.times.find(std::string(op) + "/ours/real_time");
        const auto peer = reporter.times.find(std::string(op) + "/gsf/real_time");
        // A filtered-out case leaves no entry, and a zero peer time would divide by zero; either
        // way no ratio is printed.
        if (ours != reporter.times.end() && peer != reporter.times.end() && peer->second > 0)
            std::printf("%-5s ours/gsf: %.2f\n", op, ours->second / peer->second);
    }
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code overload, so a failed cleanup does not throw at exit.
    fs::remove_all(g_dir, ec);
    return 0;
}
