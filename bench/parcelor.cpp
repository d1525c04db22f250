// The package writer, plain and ciphered, against libgsf (GsfOutfileMSOle)
// packing the same folder: 5,000 files, 200 MiB in all, in 50 sub-folders,
// sizes spread from a few bytes to about 120 KiB (a third of them below the
// 4096-byte cutoff of the mini stream). The gsf case walks the folder and
// reads the files as the writer does. Prints the ratios ours/gsf, and the
// peak memory of each form, each packing once in a process of its own.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "parcelor/folder_packer.h"
#include "bench/ratio_reporter.h"

// Last: GLib defines TRUE and FALSE as macros, which our headers declare as
// constants.
#include <gsf/gsf.h>

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 50;
constexpr int kFilesPerFolder = 100;
constexpr std::uint64_t kTotal = 200ull << 20;

[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "bench_parcelor: %s\n", what.c_str());
    std::exit(1);
}

std::string g_root;    // the folder that holds the tree and the packages
std::string g_folder;  // the tree

// Sizes that add up to kTotal exactly.
std::uint64_t MakeFolder()
{
    std::vector<std::uint64_t> sizes;
    std::uint32_t x = 2463534242u;
    std::uint64_t weight = 0;
    for (int i = 0; i < kFolders * kFilesPerFolder; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // One third small (mini stream), the rest large.
        const std::uint64_t w = i % 3 == 0 ? 1 + x % 4000 : 8192 + x % 110000;
        sizes.push_back(w);
        weight += w;
    }
    std::uint64_t total = 0;
    for (auto& s : sizes) {
        s = s * kTotal / weight;
        total += s;
    }
    sizes.back() += kTotal - total;
    constexpr std::size_t kPiece = 128 * 1024;
    std::vector<char> bytes(kPiece + 4096);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::uint64_t written = 0;
    for (int f = 0; f < kFolders; ++f) {
        const std::string dir = g_folder + "/Leuchten " + std::to_string(f);
        fs::create_directories(dir);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const std::uint64_t size = sizes[static_cast<std::size_t>(f * kFilesPerFolder + i)];
            std::ofstream out(dir + "/daten_" + std::to_string(i) + ".ldt", std::ios::binary);
            // Each file starts at another place of the pattern.
            for (std::uint64_t left = size; left;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
                out.write(bytes.data() + left % 4096, static_cast<std::streamsize>(n));
                left -= n;
            }
            written += size;
        }
    }
    return written;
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

void GsfPack()
{
    const std::string path = g_root + "/gsf.opk";
    GError* err = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &err);
    if (!sink) Die("gsf_output_stdio_new");
    GsfOutfile* root = gsf_outfile_msole_new(sink);
    std::vector<char> buffer(1 << 20);
    GsfAddFolder(root, g_folder, buffer);
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    g_object_unref(sink);
    // The writer syncs its package before it replaces the old one; the peer's
    // file is synced too, so that both time a package that survives.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) Die("fsync");
    ::close(fd);
}

void OursPlain()
{
    FolderPacker packer;
    if (!packer.CreatePackage(g_folder)) Die("CreatePackage: " + packer.FailureText());
}

void OursCiphered()
{
    FolderPacker packer;
    if (!packer.CreateEncryptedPackage(g_folder, "Geheim12")) Die("CreateEncryptedPackage: " + packer.FailureText());
}

// The peak resident memory of one run, in MiB, in a child process so that
// no other case's memory counts; negative when the run failed.
double PeakMiB(void (*run)())
{
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) Die("fork");
    if (child == 0) {
        run();
        std::fflush(nullptr);
        ::_exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv)
{
    gsf_init();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-parcelor-XXXXXX";
    if (!::mkdtemp(pattern.data())) Die("mkdtemp");
    g_root = pattern;
    g_folder = g_root + "/Lights";
    const std::uint64_t total = MakeFolder();
    std::printf("Folder: %d files in %d sub-folders, %.1f MiB\n", kFolders * kFilesPerFolder, kFolders,
                total / 1048576.0);

    const struct {
        const char* name;
        void (*run)();
    } cases[] = {{"Pack/ours-plain", OursPlain}, {"Pack/ours-ciphered", OursCiphered}, {"Pack/gsf", GsfPack}};
    for (const auto& c : cases) {
        benchmark::RegisterBenchmark(c.name, [&c, total](benchmark::State& state) {
            for (auto _ : state) c.run();
            state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
        })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
    // One package per run, repeated and interleaved, the fastest runs
    // compared: a shared machine's load then weighs on every case alike.
    // Flags given win.
    std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=7"),
                               const_cast<char*>("--benchmark_min_time=0.01"),
                               const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                               const_cast<char*>("--benchmark_report_aggregates_only=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto gsf = reporter.times.find("Pack/gsf/real_time");
    for (const char* ours : {"Pack/ours-plain/real_time", "Pack/ours-ciphered/real_time"}) {
        const auto it = reporter.times.find(ours);
        if (it != reporter.times.end() && gsf != reporter.times.end() && gsf->second > 0)
            std::printf("%-30s ours/gsf: %.2f\n", ours, it->second / gsf->second);
    }
    for (const auto& c : cases) std::printf("%-20s peak memory %.1f MiB\n", c.name, PeakMiB(c.run));
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(g_root, ec);
    return 0;
}
