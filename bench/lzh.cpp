// The LZH coder, ours against liblhasa's -lh1- decoder: decoding 10 MiB of
// text that our encoder compressed (liblhasa reads the same code bits, the
// length going to its decoder instead of in front), and our encoding of it.
// Ours runs in memory mode and through CLzhProcessor on memory streams (the
// way the compressed lock bytes call it). Prints the decode time ratios
// ours/lhasa and the compression ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mem/hglobal_stream.h"
#include "storage/lzh.h"
#include "bench/ratio_reporter.h"

extern "C" {
#include <lha_decoder.h>
}

namespace {

// 10 << 20 = 10485760 bytes of text.
constexpr std::size_t kTextSize = 10u << 20;

[[noreturn]] void Die(const char* what)
{
    std::fprintf(stderr, "bench_lzh: %s\n", what);
    std::exit(1);
}

// Text-like data: words drawn with a skewed distribution, in lines of
// varying length, with numbers, as in product descriptions and data files.
std::string MakeText(std::size_t size)
{
    // Fifty words. Squaring the draw in the index below makes the early ones most frequent.
    static const char* const words[] = {
        "the", "of", "and", "a", "to", "in", "is", "lamp", "luminaire", "flux", "for", "with", "data", "light",
        "colour", "temperature", "spectrum", "photometric", "mounting", "height", "ceiling", "recessed", "LED",
        "maintenance", "factor", "emergency", "object", "product", "distribution", "intensity", "candela",
        "lumen", "efficiency", "optic", "reflector", "diffuser", "housing", "aluminium", "white", "grey",
        "module", "driver", "dimmable", "IP65", "surface", "pendant", "linear", "round", "square", "beam"};
    constexpr int kWords = sizeof words / sizeof words[0];
    std::string s;
    s.reserve(size + 64);
    // A 32-bit xorshift generator with a fixed seed, so the text, and so the code and its size,
    // are the same on every run.
    std::uint32_t x = 2463534242u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    int column = 0;
    while (s.size() < size) {
        const std::uint32_t r = next();
        // Skewed: low indices far more often.
        const int w = static_cast<int>((static_cast<std::uint64_t>(r % kWords) * (r % kWords)) / kWords);
        // About one draw in thirteen writes a number such as "1234.56" in place of a word.
        if (r % 13 == 0) {
            char number[16];
            std::snprintf(number, sizeof number, "%u.%u", (r >> 8) % 5000, (r >> 20) % 100);
            s += number;
        } else {
            s += words[w];
        }
        // Every word counts 6 columns whatever its length. The limit is 50 to 79, so a line breaks
        // after 9 to 14 words.
        column += 6;
        if (column > 50 + static_cast<int>((r >> 24) % 30)) {
            s += "\r\n";
            column = 0;
        } else {
            s += ' ';
        }
    }
    // The last word may run past size. The 64 extra bytes reserved cover that, and resize trims it
    // back.
    s.resize(size);
    return s;
}

struct Data {
    std::string text;
    std::string code;  // ours: length in front, then the code bits
};

// Built once, on first use. main calls it first, so generating and encoding the text stays out of
// every timing.
const Data& TheData()
{
    static const Data d = [] {
        Data d;
        d.text = MakeText(kTextSize);
        auto context = std::make_unique<LzhContext>();
        // Room for 1.5 times the text plus 64 bytes. The code is then trimmed to the byte count
        // the context reports written.
        d.code.resize(d.text.size() + d.text.size() / 2 + 64);
        if (LzhEncodeMemory(context.get(), d.text.data(), d.text.size(), d.code.data(), d.code.size()) != LZH_OK)
            Die("encode");
        d.code.resize(static_cast<std::size_t>(context->written));
        return d;
    }();
    return d;
}

// ---- liblhasa

struct Source {
    const char* data;
    std::size_t left;
};

// This is liblhasa's read callback. It copies at most what is left and advances, so it returns 0
// once the code is used up.
std::size_t ReadSource(void* buf, std::size_t len, void* user)
{
    auto* s = static_cast<Source*>(user);
    const std::size_t n = len < s->left ? len : s->left;
    std::memcpy(buf, s->data, n);
    s->data += n;
    s->left -= n;
    return n;
}

std::size_t LhasaDecode(const Data& d, std::vector<std::uint8_t>& out)
{
    // A writable array, because lha_decoder_for_name takes a non-const char pointer.
    static char name[] = "-lh1-";
    LHADecoderType* type = lha_decoder_for_name(name);
    if (!type) Die("liblhasa has no -lh1- decoder");
    // The first four bytes hold the length our decoder reads. liblhasa gets the length as the text
    // size passed to lha_decoder_new instead.
    Source src{d.code.data() + 4, d.code.size() - 4};
    LHADecoder* decoder = lha_decoder_new(type, ReadSource, &src, d.text.size());
    if (!decoder) Die("lha_decoder_new");
    std::size_t total = 0;
    for (;;) {
        // The output is read in pieces of at most 64 KiB until the decoder returns 0. The caller
        // compares the total with the text size.
        const std::size_t n = lha_decoder_read(decoder, out.data() + total, std::min<std::size_t>(65536, out.size() - total));
        if (n == 0) break;
        total += n;
    }
    lha_decoder_free(decoder);
    return total;
}

// ---- ours

ComPtr<IStream> StreamWith(const std::string& bytes)
{
    // The bytes go into a memory stream, and the stream is wound back to its start so the first
    // read begins at byte 0.
    ComPtr<IStream> s;
    if (CreateStreamOnHGlobal(nullptr, TRUE, &s) != S_OK) Die("CreateStreamOnHGlobal");
    ULONG n = 0;
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
    s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    return s;
}

void Check(bool ok, const char* what)
{
    if (!ok) Die(what);
}

void DecodeOursMemory(benchmark::State& state)
{
    const Data& d = TheData();
    // The context is allocated once and reused by every iteration.
    auto context = std::make_unique<LzhContext>();
    std::vector<std::uint8_t> out(d.text.size());
    for (auto _ : state) {
        Check(LzhDecodeMemory(context.get(), d.code.data(), d.code.size(), out.data(), out.size()) == LZH_OK,
              "decode");
        benchmark::DoNotOptimize(out.data());
    }
    // The check runs after timing, on the last iteration's output.
    Check(std::memcmp(out.data(), d.text.data(), out.size()) == 0, "our decode differs");
    // Encode and decode both count the text's size, so their throughputs compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.text.size()));
}

void DecodeOursStream(benchmark::State& state)
{
    const Data& d = TheData();
    auto in = StreamWith(d.code);
    for (auto _ : state) {
        // Rewound each time, since the previous decode read the input to its end. A new output
        // stream per iteration keeps the output from growing across runs.
        in->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
        ComPtr<IStream> out;
        CreateStreamOnHGlobal(nullptr, TRUE, &out);
        Check(CLzhProcessor().Decode(in.Get(), out.Get()) == S_OK, "processor decode");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.text.size()));
}

void DecodeLhasa(benchmark::State& state)
{
    const Data& d = TheData();
    std::vector<std::uint8_t> out(d.text.size());
    for (auto _ : state) {
        Check(LhasaDecode(d, out) == d.text.size(), "lhasa decoded a different amount");
        benchmark::DoNotOptimize(out.data());
    }
    Check(std::memcmp(out.data(), d.text.data(), out.size()) == 0, "lhasa's decode of our code differs");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.text.size()));
}

void EncodeOursMemory(benchmark::State& state)
{
    const Data& d = TheData();
    auto context = std::make_unique<LzhContext>();
    std::vector<std::uint8_t> out(d.code.size() + 64);
    for (auto _ : state) {
        Check(LzhEncodeMemory(context.get(), d.text.data(), d.text.size(), out.data(), out.size()) == LZH_OK,
              "encode");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.text.size()));
}

void EncodeOursStream(benchmark::State& state)
{
    const Data& d = TheData();
    auto in = StreamWith(d.text);
    for (auto _ : state) {
        in->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
        ComPtr<IStream> out;
        CreateStreamOnHGlobal(nullptr, TRUE, &out);
        Check(CLzhProcessor().Encode(in.Get(), out.Get()) == S_OK, "processor encode");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * d.text.size()));
}

} // namespace

int main(int argc, char** argv)
{
    const Data& d = TheData();
    // Prints the code size as a percentage of the text. For example, 4 MiB of code for the 10 MiB
    // text would print 40.0%.
    std::printf("text %zu bytes, code %zu bytes (%.1f%%)\n", d.text.size(), d.code.size(),
                100.0 * static_cast<double>(d.code.size()) / static_cast<double>(d.text.size()));
    benchmark::RegisterBenchmark("Decode/ours-memory", DecodeOursMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Decode/ours-stream", DecodeOursStream)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Decode/lhasa", DecodeLhasa)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Encode/ours-memory", EncodeOursMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("Encode/ours-stream", EncodeOursStream)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Registered names gain "/real_time" from UseRealTime.
    const auto lhasa = reporter.times.find("Decode/lhasa/real_time");
    for (const char* ours : {"Decode/ours-memory/real_time", "Decode/ours-stream/real_time"}) {
        const auto o = reporter.times.find(ours);
        // A ratio above 1 means ours is slower than liblhasa. A filtered-out lhasa run prints
        // nothing.
        if (o != reporter.times.end() && lhasa != reporter.times.end() && lhasa->second > 0)
            std::printf("%s / lhasa: %.2f\n", ours, o->second / lhasa->second);
    }
    benchmark::Shutdown();
    return 0;
}
