// The package writer, plain and ciphered, against libgsf (GsfOutfileMSOle)
// packing the same folders, of 16, 64, 256 and 1024 MiB: about 24 files per
// MiB in sub-folders of 100, sizes spread from a few bytes to about 120 KiB
// (a third of them below the 4096-byte cutoff of the mini stream) and one
// file in 200 of a few MiB. The gsf case walks the folder and reads the files
// as the writer does. Prints one table of the times, the ratios ours/gsf and
// the peak memory each form adds (each packing once in a process of its
// own), with the growth exponents between the smallest and the largest
// folder: the writer's memory is meant to stay flat. What still grows, some
// 0.2 KiB per MiB in all: the root's sub-storages, which stay in memory
// while the root is open (a few hundred bytes for each folder of 100 files,
// platform/stg/compound_file.h), a bit per page of the compound file's
// tables, and the chain of the largest file, which a larger folder is more
// likely to hold (4 bytes per 512 bytes of it while it is written).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "parcelor/folder_packer.h"
#include "bench/ratio_reporter.h"
#include "bench/scaling.h"

// Last: GLib defines TRUE and FALSE as macros, which our headers declare as
// constants.
#include <gsf/gsf.h>

namespace {

namespace fs = std::filesystem;

// The folders' sizes in MiB.
const std::vector<int> kSizesMiB = {16, 64, 256, 1024};
constexpr int kFilesPerFolder = 100;

[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "bench_parcelor: %s\n", what.c_str());
    std::exit(1);
}

std::string g_root;  // the folder that holds the trees and the packages

std::string FolderOf(int mib) { return g_root + "/Lights" + std::to_string(mib); }

struct Made {
    std::uint64_t bytes = 0;
    int files = 0;
    int folders = 0;
};

// Files of the spread sizes until the folder holds `mib` MiB exactly (the
// last file cut to fit).
Made MakeFolder(const std::string& folder, int mib)
{
    const std::uint64_t total = static_cast<std::uint64_t>(mib) << 20;
    constexpr std::size_t kPiece = 128 * 1024;
    std::vector<char> bytes(kPiece + 4096);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::uint32_t x = 2463534242u;
    Made made;
    std::string dir;
    while (made.bytes < total) {
        if (made.files % kFilesPerFolder == 0) {
            dir = folder + "/Leuchten " + std::to_string(made.folders++);
            fs::create_directories(dir);
        }
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // One third small (mini stream), one in 200 large, the rest between.
        const int i = made.files;
        std::uint64_t size = i % 3 == 0 ? 1 + x % 4000 : i % 200 == 1 ? (2u << 20) + x % (4u << 20) : 8192 + x % 110000;
        size = std::min(size, total - made.bytes);
        std::ofstream out(dir + "/daten_" + std::to_string(i % kFilesPerFolder) + ".ldt", std::ios::binary);
        // Each file starts at another place of the pattern.
        for (std::uint64_t left = size; left;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
            out.write(bytes.data() + left % 4096, static_cast<std::streamsize>(n));
            left -= n;
        }
        if (!out) Die("cannot write the folder " + folder);
        made.bytes += size;
        ++made.files;
    }
    return made;
}

// ---- libgsf over the folder ----

void GsfAddFolder(GsfOutfile* storage, const std::string& path, std::vector<char>& buffer)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir) Die("opendir " + path);
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        const std::string child = path + "/" + name;
        struct stat st;
        if (::lstat(child.c_str(), &st) != 0) Die("lstat " + child);
        if (S_ISDIR(st.st_mode)) {
            std::string upper = name;
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            GsfOutput* sub = gsf_outfile_new_child(storage, upper.c_str(), TRUE);
            if (!sub) Die("gsf_outfile_new_child " + upper);
            GsfAddFolder(GSF_OUTFILE(sub), child, buffer);
            gsf_output_close(sub);
            g_object_unref(sub);
        } else if (S_ISREG(st.st_mode)) {
            const int fd = ::open(child.c_str(), O_RDONLY);
            if (fd < 0) Die("open " + child);
            GsfOutput* out = gsf_outfile_new_child(storage, name.c_str(), FALSE);
            if (!out) Die("gsf_outfile_new_child " + name);
            for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
                if (!gsf_output_write(out, static_cast<std::size_t>(n), reinterpret_cast<const guint8*>(buffer.data())))
                    Die("gsf_output_write");
            ::close(fd);
            gsf_output_close(out);
            g_object_unref(out);
        }
    }
    ::closedir(dir);
}

void GsfPack(int mib)
{
    const std::string path = g_root + "/gsf" + std::to_string(mib) + ".opk";
    GError* err = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &err);
    if (!sink) Die("gsf_output_stdio_new");
    GsfOutfile* root = gsf_outfile_msole_new(sink);
    std::vector<char> buffer(1 << 20);
    GsfAddFolder(root, FolderOf(mib), buffer);
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    g_object_unref(sink);
    // The writer syncs its package before it replaces the old one; the peer's
    // file is synced too, so that both time a package that survives.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) Die("fsync");
    ::close(fd);
}

void OursPlain(int mib)
{
    FolderPacker packer;
    if (!packer.CreatePackage(FolderOf(mib))) Die("CreatePackage: " + packer.FailureText());
}

void OursCiphered(int mib)
{
    FolderPacker packer;
    if (!packer.CreateEncryptedPackage(FolderOf(mib), "Geheim12")) Die("CreateEncryptedPackage: " + packer.FailureText());
}

struct Case {
    const char* name;
    void (*run)(int mib);
};
const Case kCases[] = {{"ours-plain", OursPlain}, {"ours-ciphered", OursCiphered}, {"gsf", GsfPack}};

}  // namespace

int main(int argc, char** argv)
{
    gsf_init();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-parcelor-XXXXXX";
    if (!::mkdtemp(pattern.data())) Die("mkdtemp");
    g_root = pattern;
    std::map<int, std::uint64_t> bytes;
    for (int mib : kSizesMiB) {
        const Made made = MakeFolder(FolderOf(mib), mib);
        bytes[mib] = made.bytes;
        std::printf("Folder of %4d MiB: %6d files in %4d sub-folders\n", mib, made.files, made.folders);
    }

    // Memory first, before the benchmark library holds anything: each case
    // packs each folder once in a process of its own.
    std::map<std::string, std::vector<double>> peaks;
    for (const Case& c : kCases)
        for (int mib : kSizesMiB)
            peaks[c.name].push_back(static_cast<double>(bench::PeakKiB([&] {
                c.run(mib);
                return true;
            })));

    for (int mib : kSizesMiB)
        for (const Case& c : kCases) {
            const std::uint64_t total = bytes[mib];
            benchmark::RegisterBenchmark((std::string("Pack/") + c.name + "/" + std::to_string(mib)).c_str(),
                                         [&c, mib, total](benchmark::State& state) {
                                             for (auto _ : state) c.run(mib);
                                             state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
                                         })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
        }
    // One package per run, repeated and interleaved, the fastest runs
    // compared: a shared machine's load then weighs on every case alike.
    // Flags given win.
    std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=3"),
                               const_cast<char*>("--benchmark_min_time=0.01"),
                               const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                               const_cast<char*>("--benchmark_report_aggregates_only=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    bench::ScalingTable table("Packing a folder of N MiB", kSizesMiB);
    std::map<std::string, std::vector<double>> times;
    for (const Case& c : kCases) {
        times[c.name] = bench::TimesAt(reporter, std::string("Pack/") + c.name + "/{N}/real_time", kSizesMiB);
        table.Add(std::string("time ") + c.name, times[c.name], "ms");
    }
    table.AddRatio("time ours-plain / gsf", times["ours-plain"], times["gsf"]);
    table.AddRatio("time ours-ciphered / gsf", times["ours-ciphered"], times["gsf"]);
    // Flat: the memory of the largest folder at most 1.23 times that of the
    // smallest one, 64 times smaller.
    for (const Case& c : kCases)
        table.Add(std::string("peak memory added ") + c.name, peaks[c.name], "KiB",
                  c.run == GsfPack ? std::numeric_limits<double>::quiet_NaN() : 0.05);
    table.AddRatio("memory ours-plain / gsf", peaks["ours-plain"], peaks["gsf"]);
    table.Print();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
