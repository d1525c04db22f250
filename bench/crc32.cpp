// CRC-32 over 64 MiB: our forms against zlib, libdeflate and ISA-L, in one
// run. Prints each peer's throughput ratio (ours / peer; above 1 is faster).
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <isa-l/crc.h>
#include <libdeflate.h>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "storage/crc32.h"
#include "bench/ratio_reporter.h"

namespace {

// 64 MiB = 67108864 bytes, a multiple of 8, so the fill loop's 8-byte steps end exactly at the end
// of the buffer.
constexpr std::size_t kSize = 64u << 20;

const std::vector<std::uint8_t>& Data()
{
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> v(kSize);
        // A fixed seed gives the same data, and so the same expected CRC, on every run.
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; i < v.size(); i += 8) {
            const std::uint64_t r = rng();
            // Splits each 64-bit draw into eight bytes, lowest byte first.
            for (int j = 0; j < 8; ++j)
                v[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
        }
        return v;
    }();
    return data;
}

struct Case {
    const char* name;
    std::uint32_t (*run)(const std::uint8_t*, std::size_t);
    // False for a form the CPU lacks. Such a case is neither checked nor registered.
    bool available = true;
};

std::uint32_t Ours(const std::uint8_t* p, std::size_t n) { return Crc32(n, p); }
template <Crc32Form F>
std::uint32_t OursIn(const std::uint8_t* p, std::size_t n)
{
    // Every form and every peer starts from a CRC of 0, so all results must equal zlib's.
    return Crc32UpdateWith(F, 0, p, n);
}
std::uint32_t Zlib(const std::uint8_t* p, std::size_t n)
{
    // crc32_z takes a size_t length, so the whole buffer goes in one call.
    return static_cast<std::uint32_t>(::crc32_z(0, p, n));
}
std::uint32_t Deflate(const std::uint8_t* p, std::size_t n) { return libdeflate_crc32(0, p, n); }
std::uint32_t Isal(const std::uint8_t* p, std::size_t n) { return crc32_gzip_refl(0, p, n); }

} // namespace

int main(int argc, char** argv)
{
    const std::vector<Case> cases = {
        {"CRC32/ours", Ours},
        {"CRC32/ours-vpclmul", OursIn<Crc32Form::kVpclmul>, Crc32FormSupported(Crc32Form::kVpclmul)},
        {"CRC32/ours-clmul", OursIn<Crc32Form::kClmul>, Crc32FormSupported(Crc32Form::kClmul)},
        {"CRC32/ours-table", OursIn<Crc32Form::kTable>},
        {"CRC32/zlib", Zlib},
        {"CRC32/libdeflate", Deflate},
        {"CRC32/isal", Isal},
    };
    const auto& data = Data();
    // zlib's result is the reference. A case that differs ends the run with status 1 instead of
    // reporting a time.
    const std::uint32_t expected = Zlib(data.data(), data.size());
    for (const auto& c : cases) {
        if (!c.available) continue;
        if (c.run(data.data(), data.size()) != expected) {
            std::fprintf(stderr, "%s gives a different CRC\n", c.name);
            return 1;
        }
        benchmark::RegisterBenchmark(c.name, [&c, &data](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(c.run(data.data(), data.size()));
            state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
        })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
    // Shows which form plain Crc32 picks on this machine, checked from the fastest form down.
    std::printf("CRC-32 over %zu MiB, our form: %s\n", kSize >> 20,
                Crc32BestForm() == Crc32Form::kVpclmul ? "vpclmul" : Crc32BestForm() == Crc32Form::kClmul ? "clmul" : "table");
    // Repeated in short runs and interleaved by default, the fastest runs
    // compared: a shared machine's load then weighs on every case alike.
    // Flags given win.
    std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=15"),
                               const_cast<char*>("--benchmark_min_time=0.1"),
                               const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                               const_cast<char*>("--benchmark_report_aggregates_only=true")};
    // The user's flags come after the defaults, and that order is what lets them override.
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("CRC32/ours/real_time");
    for (const char* peer : {"zlib", "libdeflate", "isal"}) {
        const auto p = reporter.times.find(std::string("CRC32/") + peer + "/real_time");
        // Peer time over our time is our throughput over the peer's, so a value above 1 means ours
        // is faster.
        if (ours != reporter.times.end() && p != reporter.times.end() && ours->second > 0)
            std::printf("CRC-32 throughput ours/%s: %.2f\n", peer, p->second / ours->second);
    }
    benchmark::Shutdown();
    return 0;
}
