// The driver of a fuzz target in the test build, where libFuzzer is not
// linked: it feeds the target every seed of its corpus, then a fixed number
// of deterministic mutations of them, so that a crash, a sanitizer report or
// a broken property fails the test run the same way every time.
//
//   fuzz_<name> --corpus DIR [--corpus DIR...] [--mutations N] [--big N]
//               [--seconds-per-mib S] [--seed S] [--crash-dir DIR]
//   fuzz_<name> FILE|DIR...      replays just these inputs (a saved crash)
//
// Most mutations stay near the size of their seed; `--big` of them grow the
// input to between 64 KiB and 1 MiB, by repeating a piece of it, so that
// work that grows faster than the input shows. Every input gets a budget of
// processor time (not wall-clock time, which a loaded machine stretches):
// two seconds plus `--seconds-per-mib` for each MiB of input. An input that
// uses it up is stopped and fails the run like a crash.
//
// When the target dies, the input it was given is saved as
// <crash-dir>/crash-<name> (default: the current folder), so that it can be
// run again by itself, under this driver or the libFuzzer build.
#include "platform/testing/fuzz.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using Bytes = std::vector<std::uint8_t>;

// Inputs grow to this at most (the -max_len of the libFuzzer runs).
constexpr std::size_t kMaxInput = 1024 * 1024;
// What a big mutation grows to at least.
constexpr std::size_t kMinBigInput = 64 * 1024;
// Processor time any input may take, whatever its size.
constexpr double kBaseSeconds = 2.0;

// ---- what to save when the target dies ----

// Set before each input; read only by the death handlers.
const std::uint8_t* gData = nullptr;
std::size_t gSize = 0;
std::string gWhat;       // which input, for the message
std::string gCrashPath;  // where it goes
std::string gOverTime;   // the message for an input that ran out of time

void WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0) return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void Say(const char* text) { WriteAll(STDERR_FILENO, text, std::strlen(text)); }

// Only async-signal-safe calls: it runs from a signal handler too.
void SaveInput()
{
    static volatile sig_atomic_t saved = 0;
    if (saved || gCrashPath.empty()) return;
    saved = 1;
    const int fd = open(gCrashPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (gSize) WriteAll(fd, gData, gSize);
    close(fd);
    Say("fuzz replay: failed on ");
    Say(gWhat.c_str());
    Say("; the input is saved in ");
    Say(gCrashPath.c_str());
    Say("\n");
}

void OnSignal(int sig)
{
    SaveInput();
    signal(sig, SIG_DFL);
    raise(sig);
}

// The budget ran out: the input is stopped and kept like a crash.
void OnOverTime(int)
{
    Say(gOverTime.c_str());
    SaveInput();
    signal(SIGABRT, SIG_DFL);
    abort();
}

void InstallHandlers()
{
    signal(SIGPROF, OnOverTime);
    // A sanitizer reports memory errors itself and then calls back; abort()
    // from a failed property it leaves alone.
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveInput);
    signal(SIGABRT, OnSignal);
    if (!__sanitizer_set_death_callback) {
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, OnSignal);
    }
}

// ---- inputs ----

bool ReadFile(const std::filesystem::path& path, Bytes& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The regular files of a folder by name, or the file itself.
std::vector<std::filesystem::path> InputFiles(const std::filesystem::path& path)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(path, ec))
            if (entry.is_regular_file(ec)) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    } else if (std::filesystem::is_regular_file(path, ec)) {
        files.push_back(path);
    }
    return files;
}

double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// How the inputs used their budgets, for the closing line.
struct TimeUse {
    double worstShare = 0;  // of its budget, by the input that used most
    double worstSeconds = 0;
    std::size_t worstSize = 0;
    std::size_t largest = 0;
};

double gSecondsPerMib = 20.0;
TimeUse gTimeUse;

double BudgetFor(std::size_t size)
{
    return kBaseSeconds + gSecondsPerMib * static_cast<double>(size) / (1024.0 * 1024.0);
}

void Run(const Bytes& input, std::string what)
{
    gWhat = std::move(what);
    // An empty vector may have no data pointer; the target gets a valid one.
    static const std::uint8_t kNothing = 0;
    gData = input.empty() ? &kNothing : input.data();
    gSize = input.size();
    const double budget = BudgetFor(gSize);
    char text[160];
    std::snprintf(text, sizeof text, "fuzz replay: %zu bytes took more than %.1f s of processor time\n", gSize,
                  budget);
    gOverTime = text;
    // The timer counts the processor time of the whole process.
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(budget);
    timer.it_value.tv_usec = static_cast<suseconds_t>((budget - static_cast<double>(timer.it_value.tv_sec)) * 1e6);
    const double start = ProcessSeconds();
    setitimer(ITIMER_PROF, &timer, nullptr);
    LLVMFuzzerTestOneInput(gData, gSize);
    const itimerval off{};
    setitimer(ITIMER_PROF, &off, nullptr);
    const double took = ProcessSeconds() - start;
    if (took / budget > gTimeUse.worstShare) gTimeUse = {took / budget, took, gSize, gTimeUse.largest};
    gTimeUse.largest = std::max(gTimeUse.largest, gSize);
}

// ---- mutations ----

// splitmix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform enough below n (n > 0).
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
    // Small numbers much more often than large ones: 1..max.
    std::size_t Length(std::size_t max)
    {
        const std::size_t cap = std::max<std::size_t>(1, std::min(max, std::size_t(1) << Below(10)));
        return 1 + Below(cap);
    }

private:
    std::uint64_t state_;
};

// Bytes that end, quote, separate or escape things in the formats we read,
// and the first bytes of multi-byte and wide characters.
constexpr std::uint8_t kInterestingBytes[] = {
    0x00, 0x01, 0x09, 0x0A, 0x0D, 0x1F, 0x20, '"', '#', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
    '0',  '1',  '7',  '9',  ':',  ';',  '=',  '?', '@', 'A',  'F', 'T', 'Z', '[', '\\', ']', 'a',
    'e',  'f',  'x',  '{',  '}',  0x7F, 0x80, 0x81, 0x9F, 0xA0, 0xBB, 0xBF, 0xC0, 0xC3, 0xD8, 0xDC,
    0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF8, 0xFE, 0xFF,
};

constexpr std::uint64_t kInterestingValues[] = {
    0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
    0x100000000ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFEull,
};

std::uint8_t InterestingByte(Random& rng)
{
    return kInterestingBytes[rng.Below(std::size(kInterestingBytes))];
}

void MutateOnce(Bytes& b, const std::vector<Bytes>& corpus, Random& rng)
{
    const std::size_t n = b.size();
    switch (rng.Below(14)) {
    case 0:  // flip a bit
        if (n) b[rng.Below(n)] ^= static_cast<std::uint8_t>(1u << rng.Below(8));
        break;
    case 1:  // a byte that means something
        if (n) b[rng.Below(n)] = InterestingByte(rng);
        break;
    case 2:  // any byte
        if (n) b[rng.Below(n)] = static_cast<std::uint8_t>(rng.Next());
        break;
    case 3:  // a byte one up or down
        if (n) b[rng.Below(n)] += rng.Below(2) ? 1 : 0xFF;
        break;
    case 4: {  // erase a run
        if (!n) break;
        const std::size_t at = rng.Below(n);
        const std::size_t len = std::min(rng.Length(n), n - at);
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
        break;
    }
    case 5: {  // insert a few bytes
        const std::size_t at = rng.Below(n + 1);
        const std::size_t len = rng.Length(8);
        Bytes ins(len);
        for (auto& c : ins) c = rng.Below(2) ? InterestingByte(rng) : static_cast<std::uint8_t>(rng.Next());
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), ins.begin(), ins.end());
        break;
    }
    case 6: {  // insert one byte many times
        const std::size_t at = rng.Below(n + 1);
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), rng.Length(512), InterestingByte(rng));
        break;
    }
    case 7: {  // repeat a chunk
        if (!n) break;
        const std::size_t at = rng.Below(n);
        const std::size_t len = std::min(rng.Length(64), n - at);
        const Bytes chunk(b.begin() + static_cast<std::ptrdiff_t>(at),
                          b.begin() + static_cast<std::ptrdiff_t>(at + len));
        const std::size_t times = 1 + rng.Length(64);
        for (std::size_t k = 0; k < times; ++k)
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
        break;
    }
    case 8:  // cut off the end
        if (n) b.resize(rng.Below(n));
        break;
    case 9: {  // the front of this one, the back of another
        const Bytes& other = corpus[rng.Below(corpus.size())];
        const std::size_t keep = rng.Below(n + 1);
        const std::size_t from = rng.Below(other.size() + 1);
        b.resize(keep);
        b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
    }
    case 10: {  // a piece of another input put in
        const Bytes& other = corpus[rng.Below(corpus.size())];
        if (other.empty()) break;
        const std::size_t from = rng.Below(other.size());
        const std::size_t len = std::min(rng.Length(other.size()), other.size() - from);
        const std::size_t at = rng.Below(n + 1);
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                 other.begin() + static_cast<std::ptrdiff_t>(from + len));
        break;
    }
    case 11: {  // a piece of itself copied over another place
        if (n < 2) break;
        const std::size_t from = rng.Below(n), to = rng.Below(n);
        const std::size_t len = std::min({rng.Length(n), n - from, n - to});
        std::copy_n(Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.end()).begin(), len,
                    b.begin() + static_cast<std::ptrdiff_t>(to));
        break;
    }
    case 12: {  // an integer at a boundary, little-endian, over the bytes there
        const std::size_t width = std::size_t(1) << rng.Below(4);
        if (n < width) break;
        std::uint64_t v = kInterestingValues[rng.Below(std::size(kInterestingValues))];
        if (rng.Below(4) == 0) v = 0 - v;
        const std::size_t at = rng.Below(n - width + 1);
        for (std::size_t k = 0; k < width; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
        break;
    }
    default: {  // a run of decimal digits, for numbers that overflow
        const std::size_t at = rng.Below(n + 1);
        Bytes digits(rng.Length(40));
        for (auto& c : digits) c = static_cast<std::uint8_t>('0' + rng.Below(10));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), digits.begin(), digits.end());
        break;
    }
    }
}

Bytes Mutate(const Bytes& seed, const std::vector<Bytes>& corpus, Random& rng)
{
    Bytes b = seed;
    const std::size_t steps = 1 + rng.Below(rng.Below(4) == 0 ? 16 : 4);
    for (std::size_t k = 0; k < steps; ++k) {
        MutateOnce(b, corpus, rng);
        if (b.size() > kMaxInput) b.resize(kMaxInput);
    }
    return b;
}

// Grows the input to `target` bytes by repeating one piece of it in place:
// a line or a run of lines where it has line ends, else a run of bytes, and
// at times a single byte (a long name or number). The rest of the input
// stays around it, so that its header still reads.
Bytes Grow(Bytes b, std::size_t target, Random& rng)
{
    if (b.empty()) b.push_back(InterestingByte(rng));
    const std::size_t n = b.size();
    std::size_t from = rng.Below(n), len = 1;
    switch (rng.Below(4)) {
    case 0:  // one byte
        break;
    case 1: {  // a run of lines
        const auto begin = b.begin() + static_cast<std::ptrdiff_t>(from);
        const auto lineStart = std::find(std::make_reverse_iterator(begin), b.rend(), std::uint8_t('\n')).base();
        from = static_cast<std::size_t>(lineStart - b.begin());
        std::size_t end = from;
        for (std::size_t lines = 1 + rng.Below(8); lines > 0 && end < n; --lines) {
            const auto next = std::find(b.begin() + static_cast<std::ptrdiff_t>(end), b.end(), std::uint8_t('\n'));
            end = static_cast<std::size_t>(next - b.begin()) + (next == b.end() ? 0 : 1);
        }
        len = std::max<std::size_t>(1, end - from);
        break;
    }
    case 2:  // the whole input after some point
        len = n - from;
        break;
    default:  // a piece of any length
        len = std::min(rng.Length(4096), n - from);
        break;
    }
    const Bytes piece(b.begin() + static_cast<std::ptrdiff_t>(from),
                      b.begin() + static_cast<std::ptrdiff_t>(from + len));
    Bytes out;
    out.reserve(target + len);
    out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(from));
    while (out.size() + (n - from) < target) out.insert(out.end(), piece.begin(), piece.end());
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(from), b.end());
    if (out.size() > kMaxInput) out.resize(kMaxInput);
    return out;
}

// A size between kMinBigInput and kMaxInput, as many of each power of two.
std::size_t BigSize(Random& rng)
{
    const std::size_t low = kMinBigInput << rng.Below(4);
    return std::min(kMaxInput, low + rng.Below(low + 1));
}

int Usage(const char* self)
{
    std::fprintf(stderr,
                 "usage: %s --corpus DIR [--corpus DIR...] [--mutations N] [--big N] [--seconds-per-mib S]\n"
                 "          [--seed S] [--crash-dir DIR]\n"
                 "       %s FILE|DIR...\n",
                 self, self);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string self = std::filesystem::path(argv[0]).filename().string();
    std::vector<std::string> corpusDirs;
    std::string crashDir = ".";
    std::vector<std::string> replay;
    unsigned long long mutations = 4000, big = 12, seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--corpus" && hasValue) {
            corpusDirs.push_back(argv[++i]);
        } else if (arg == "--mutations" && hasValue) {
            mutations = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--big" && hasValue) {
            big = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--seconds-per-mib" && hasValue) {
            const std::string_view text = argv[++i];
            // Read with a point whatever the locale.
            if (std::from_chars(text.data(), text.data() + text.size(), gSecondsPerMib).ec != std::errc())
                return Usage(argv[0]);
            if (!(gSecondsPerMib > 0)) return Usage(argv[0]);
        } else if (arg == "--seed" && hasValue) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--crash-dir" && hasValue) {
            crashDir = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return Usage(argv[0]);
        } else {
            replay.push_back(arg);
        }
    }
    if (corpusDirs.empty() == replay.empty()) return Usage(argv[0]);

    const auto start = std::chrono::steady_clock::now();
    if (!replay.empty()) {
        // Replaying a saved input must not overwrite it.
        std::size_t count = 0;
        InstallHandlers();
        for (const auto& arg : replay) {
            for (const auto& file : InputFiles(arg)) {
                Bytes input;
                if (!ReadFile(file, input)) {
                    std::fprintf(stderr, "%s: cannot read %s\n", self.c_str(), file.c_str());
                    return 1;
                }
                std::fprintf(stderr, "%s: running %s (%zu bytes)\n", self.c_str(), file.c_str(), input.size());
                Run(input, file.string());
                ++count;
            }
        }
        std::fprintf(stderr, "%s: %zu inputs ran\n", self.c_str(), count);
        return count ? 0 : 1;
    }

    std::vector<Bytes> corpus;
    std::vector<std::string> names;
    for (const auto& dir : corpusDirs) {
        const auto files = InputFiles(dir);
        // A missing or empty corpus would make a test that tests less than it says.
        if (files.empty()) {
            std::fprintf(stderr, "%s: no seed inputs in %s\n", self.c_str(), dir.c_str());
            return 1;
        }
        for (const auto& file : files) {
            Bytes input;
            if (!ReadFile(file, input)) {
                std::fprintf(stderr, "%s: cannot read %s\n", self.c_str(), file.c_str());
                return 1;
            }
            if (input.size() > kMaxInput) {
                std::fprintf(stderr, "%s: %s is larger than 1 MiB\n", self.c_str(), file.c_str());
                return 1;
            }
            corpus.push_back(std::move(input));
            names.push_back(file.filename().string());
        }
    }

    gCrashPath = (std::filesystem::path(crashDir) / ("crash-" + self)).string();
    InstallHandlers();
    Run(Bytes(), "the empty input");
    for (std::size_t k = 0; k < corpus.size(); ++k) Run(corpus[k], "seed " + names[k]);
    Random rng(seed);
    // The big ones spread evenly among the others.
    const unsigned long long bigEvery = big ? std::max(1ull, mutations / big) : 0;
    // Seeds of realistic size take long to run: one mutation in sixteen starts
    // from one of them, the others from the small seeds (when there are any).
    std::vector<std::size_t> small, large;
    for (std::size_t k = 0; k < corpus.size(); ++k) (corpus[k].size() > kMinBigInput ? large : small).push_back(k);
    for (unsigned long long m = 0; m < mutations; ++m) {
        const std::vector<std::size_t>& from = large.empty() || (!small.empty() && rng.Below(16) != 0) ? small : large;
        const std::size_t base = from[rng.Below(from.size())];
        Bytes input = Mutate(corpus[base], corpus, rng);
        std::string what = "mutation " + std::to_string(m) + " of seed " + names[base];
        if (bigEvery && m % bigEvery == bigEvery - 1 && m / bigEvery < big) {
            input = Grow(std::move(input), BigSize(rng), rng);
            what = "big " + what;
        }
        Run(input, std::move(what));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s: %zu seeds and %llu mutations (%llu big, up to %zu bytes) ran in %.2f s (seed %llu); "
                "the slowest for its size took %.2f s for %zu bytes, %.0f%% of its budget\n",
                self.c_str(), corpus.size(), mutations, std::min(big, mutations), gTimeUse.largest, took.count(),
                seed, gTimeUse.worstSeconds, gTimeUse.worstSize, 100 * gTimeUse.worstShare);
    return 0;
}
