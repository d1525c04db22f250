// IDEA in ECB over 64 MiB: our forms against libgcrypt and Botan, both ways,
// and our stream processor between memory streams, in one run. Prints each
// peer's throughput ratio (ours / peer; above 1 is faster).
#include <algorithm>
#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>
#include <cstdio>
#include <cstring>
#include <gcrypt.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/mem/hglobal_stream.h"
#include "storage/idea.h"
#include "bench/ratio_reporter.h"

namespace {

// 64 << 20 is 67,108,864 bytes, and every case ciphers all of it in one call; IDEA blocks are 8
// bytes, so kBlocks is 8,388,608 with no partial tail.
constexpr std::size_t kSize = 64u << 20;
constexpr std::size_t kBlocks = kSize / 8;

// Fills n bytes from a 64-bit Mersenne Twister and keeps only the low 8 bits of each draw, so the
// same seed gives the same bytes every run.
std::vector<BYTE> RandomBytes(std::size_t n, unsigned seed)
{
    std::vector<BYTE> v(n);
    std::mt19937_64 rng(seed);
    for (auto& b : v)
        b = static_cast<BYTE>(rng());
    return v;
}

// Built once through S(): the key as words and as bytes, both of our schedules, the 64 MiB input
// and work buffers, and the two peer handles keyed alike.
struct Setup {
    WORD key[kIdeaKeyWords];
    BYTE keyBytes[16];
    WORD encrypt[kIdeaSubkeys], decrypt[kIdeaSubkeys];
    std::vector<BYTE> plain = RandomBytes(kSize, 7);
    std::vector<BYTE> work = std::vector<BYTE>(kSize);
    gcry_cipher_hd_t gcrypt = nullptr;
    std::unique_ptr<Botan::BlockCipher> botan = Botan::BlockCipher::create("IDEA");

    // The steps must run in this order: the byte key comes from the words, the decryption schedule
    // from the encryption one, and libgcrypt is initialised before its handle is opened.
    Setup()
    {
        IdeaKeyFromPassword("Bench-16", key);
        for (std::size_t i = 0; i < kIdeaKeyWords; ++i) {
            // Each word goes in high byte first, so word 0x1234 becomes bytes 0x12, 0x34, the byte
            // key that both peers are given.
            keyBytes[2 * i] = static_cast<BYTE>(key[i] >> 8);
            keyBytes[2 * i + 1] = static_cast<BYTE>(key[i]);
        }
        IdeaExpandKey(key, encrypt);
        IdeaInvertKey(encrypt, decrypt);
        gcry_check_version(nullptr);
        // ECB takes no IV, so each 8-byte block is ciphered on its own, just as our block calls
        // and Botan's encrypt_n do.
        gcry_cipher_open(&gcrypt, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0);
        gcry_cipher_setkey(gcrypt, keyBytes, sizeof keyBytes);
        botan->set_key(keyBytes, sizeof keyBytes);
    }
};

// A function-local static, so it is built on its first call at the top of main and every case
// after that shares it.
Setup& S()
{
    static Setup s;
    return s;
}

// Each case ciphers S().work in place (refreshed from the plain bytes once).
struct Case {
    std::string name;
    void (*run)();
    // False for a SIMD form this CPU lacks; such cases are never registered.
    bool available = true;
};

// Ciphers work in place with form F; the decrypt call passes the two word orders of the encrypt
// call, swapped.
template <IdeaForm F, bool Encrypt>
void Ours()
{
    auto& s = S();
    if (Encrypt)
        IdeaCipherBlocksWith(F, s.encrypt, s.work.data(), s.work.data(), kBlocks, IdeaWordOrder::kBigEndian,
                             IdeaWordOrder::kLittleEndian);
    else
        IdeaCipherBlocksWith(F, s.decrypt, s.work.data(), s.work.data(), kBlocks, IdeaWordOrder::kLittleEndian,
                             IdeaWordOrder::kBigEndian);
}

// A null input with length 0 tells libgcrypt to cipher the output buffer in place.
template <bool Encrypt>
void Gcrypt()
{
    auto& s = S();
    if (Encrypt)
        gcry_cipher_encrypt(s.gcrypt, s.work.data(), kSize, nullptr, 0);
    else
        gcry_cipher_decrypt(s.gcrypt, s.work.data(), kSize, nullptr, 0);
}

// Passing the same pointer as input and output ciphers all kBlocks blocks in place.
template <bool Encrypt>
void BotanRun()
{
    auto& s = S();
    if (Encrypt)
        s.botan->encrypt_n(s.work.data(), s.work.data(), kBlocks);
    else
        s.botan->decrypt_n(s.work.data(), s.work.data(), kBlocks);
}

// The processor from one memory stream into another (sized once, so the
// timing holds the stream copies but no growth).
ComPtr<IStream> g_in, g_out;
// Points at the processor that is local to main, and is set there before the first StreamEncode.
CIDEAProcessor* g_processor = nullptr;
// Both streams are rewound first, so each run reads the whole input and overwrites the output from
// its start instead of appending; any result other than S_OK aborts.
void StreamEncode()
{
    g_in->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    g_out->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    if (g_processor->Encode(g_in.Get(), g_out.Get()) != S_OK) std::abort();
}

} // namespace

int main(int argc, char** argv)
{
    auto& s = S();
    // The peers agree with us (theirs are big-endian blocks, our cipher words little-endian).
    std::vector<BYTE> ours(s.plain.begin(), s.plain.begin() + 4096), peer = ours, other = ours;
    // Checks 4096 bytes (512 blocks), with big-endian words on both sides to match the peers'
    // block layout.
    IdeaCipherBlocks(s.encrypt, ours.data(), ours.data(), ours.size() / 8, IdeaWordOrder::kBigEndian,
                     IdeaWordOrder::kBigEndian);
    gcry_cipher_encrypt(s.gcrypt, peer.data(), peer.size(), nullptr, 0);
    s.botan->encrypt_n(other.data(), other.data(), other.size() / 8);
    // Any mismatch exits with 1 before a single case is timed.
    if (ours != peer || ours != other) {
        std::fprintf(stderr, "the ciphers disagree\n");
        return 1;
    }

    CIDEAProcessor processor(u"Bench-16");
    g_processor = &processor;
    // A null HGLOBAL with TRUE asks for new growable memory, which is freed when the stream is
    // released.
    CreateStreamOnHGlobal(nullptr, TRUE, &g_in);
    CreateStreamOnHGlobal(nullptr, TRUE, &g_out);
    ULONG n = 0;
    g_in->Write(s.plain.data(), static_cast<ULONG>(kSize), &n);
    StreamEncode(); // sizes the output

    // Only the AVX forms are decrypted; the entries for SIMD forms carry a CPU check, and the rest
    // always run.
    const std::vector<Case> cases = {
        {"Encrypt/ours-avx512", Ours<IdeaForm::kAvx512, true>, IdeaFormSupported(IdeaForm::kAvx512)},
        {"Encrypt/ours-avx2", Ours<IdeaForm::kAvx2, true>, IdeaFormSupported(IdeaForm::kAvx2)},
        {"Encrypt/ours-sse2", Ours<IdeaForm::kSse2, true>, IdeaFormSupported(IdeaForm::kSse2)},
        {"Encrypt/ours-scalar", Ours<IdeaForm::kScalar, true>},
        {"Encrypt/ours-stream", StreamEncode},
        {"Encrypt/gcrypt", Gcrypt<true>},
        {"Encrypt/botan", BotanRun<true>},
        {"Decrypt/ours-avx512", Ours<IdeaForm::kAvx512, false>, IdeaFormSupported(IdeaForm::kAvx512)},
        {"Decrypt/ours-avx2", Ours<IdeaForm::kAvx2, false>, IdeaFormSupported(IdeaForm::kAvx2)},
        {"Decrypt/gcrypt", Gcrypt<false>},
        {"Decrypt/botan", BotanRun<false>},
    };
    for (const auto& c : cases) {
        if (!c.available) continue;
        // The lambda holds c by reference into cases, which lives until RunSpecifiedBenchmarks has
        // returned.
        benchmark::RegisterBenchmark(c.name.c_str(), [&c, &s](benchmark::State& state) {
            // The buffer is refreshed once per call of this function, before its loop, so each
            // later iteration ciphers the previous iteration's output.
            std::memcpy(s.work.data(), s.plain.data(), kSize);
            for (auto _ : state) {
                c.run();
                benchmark::ClobberMemory();
            }
            state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
        })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
    std::printf("IDEA ECB over %zu MiB, our best form: %s\n", kSize >> 20,
                IdeaBestForm() == IdeaForm::kAvx512 ? "avx512"
                : IdeaBestForm() == IdeaForm::kAvx2 ? "avx2"
                : IdeaBestForm() == IdeaForm::kSse2 ? "sse2"
                                                    : "scalar");
    // Repeated in short runs and interleaved by default, the fastest runs
    // compared: a shared machine's load then weighs on every case alike.
    // Flags given win.
    std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=15"),
                               const_cast<char*>("--benchmark_min_time=0.1"),
                               const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                               const_cast<char*>("--benchmark_report_aggregates_only=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    // Initialize takes the count by pointer and may remove the flags it consumes from args.
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints the peer's time over ours, which is our throughput over the peer's: a peer at 200 ms
    // and ours at 100 ms prints 2.00. A missing case prints nothing, and so does a zero time of
    // ours.
    const auto ratio = [&](const std::string& ours, const std::string& peer) {
        const auto o = reporter.times.find(ours + "/real_time"), p = reporter.times.find(peer + "/real_time");
        if (o != reporter.times.end() && p != reporter.times.end() && o->second > 0)
            std::printf("IDEA throughput %s / %s: %.2f\n", ours.c_str(), peer.c_str(), p->second / o->second);
    };
    for (const char* dir : {"Encrypt", "Decrypt"})
        for (const char* ours : {"ours-avx512", "ours-avx2"})
            for (const char* peer : {"gcrypt", "botan"})
                ratio(std::string(dir) + "/" + ours, std::string(dir) + "/" + peer);
    ratio("Encrypt/ours-stream", "Encrypt/botan");
    ratio("Encrypt/ours-sse2", "Encrypt/botan");
    benchmark::Shutdown();
    g_in.Reset();
    g_out.Reset();
    gcry_cipher_close(s.gcrypt);
    return 0;
}
