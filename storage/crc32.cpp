// CRC-32: the table form and the choice of form.
#include "storage/crc32.h"

#include <array>

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// kTables[0] is the byte-wise table; kTables[k][b] is the register after b
// followed by k zero bytes, so that eight bytes are folded in one pass.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeTables()
{
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    // Each entry is the register after shifting one byte b through eight reflected steps with the
    // polynomial.
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int i = 0; i < 8; ++i)
            c = (c >> 1) ^ ((c & 1) ? kPolynomial : 0);
        t[0][b] = c;
    }
    // Each further table feeds one more zero byte. For example, t[1][b] is t[0][b] >> 8 xor t[0]
    // of its low byte, which is b followed by one zero byte.
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr auto kTables = MakeTables();

std::uint32_t Load32(const std::uint8_t* p)
{
    // Little-endian whatever the host: the register is reflected.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

using RawFn = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);

// Builds without x86-64 send every form to TableRaw. No support check is made here; that is the
// caller's duty.
RawFn RawFor(Crc32Form form)
{
    switch (form) {
#if defined(__x86_64__)
    case Crc32Form::kClmul:
        return crc32_detail::ClmulRaw;
    case Crc32Form::kVpclmul:
        return crc32_detail::VpclmulRaw;
#endif
    default:
        return crc32_detail::TableRaw;
    }
}

RawFn BestRaw()
{
    // A function-local static: the form is chosen once, on first use, with initialisation safe
    // across threads.
    static const RawFn best = RawFor(Crc32BestForm());
    return best;
}

} // namespace

std::uint32_t crc32_detail::TableRaw(std::uint32_t state, const std::uint8_t* p, std::size_t n)
{
    const auto& t = kTables;
    for (; n >= 8; n -= 8, p += 8) {
        // The register is xored into the first four bytes. Byte 0 has seven bytes after it, so it
        // goes through t[7], and the eighth byte goes through t[0].
        const std::uint32_t lo = state ^ Load32(p);
        const std::uint32_t hi = Load32(p + 4);
        state = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
                t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    // The remaining 0 to 7 bytes go through the table one byte at a time.
    for (; n; --n, ++p)
        state = (state >> 8) ^ t[0][(state ^ *p) & 0xFF];
    return state;
}

bool Crc32FormSupported(Crc32Form form)
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // callers may come from static initialisers
#endif
    switch (form) {
    case Crc32Form::kTable:
        return true;
#if defined(__x86_64__)
    case Crc32Form::kClmul:
        return __builtin_cpu_supports("pclmul");
    case Crc32Form::kVpclmul:
        return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512vl") && Crc32FormSupported(Crc32Form::kClmul);
#endif
    default:
        return false;
    }
}

Crc32Form Crc32BestForm()
{
    static const Crc32Form best = [] {
        // The forms are tried widest first, with the table as the fallback that every processor
        // supports.
        for (Crc32Form f : {Crc32Form::kVpclmul, Crc32Form::kClmul})
            if (Crc32FormSupported(f)) return f;
        return Crc32Form::kTable;
    }();
    return best;
}

std::uint32_t Crc32UpdateWith(Crc32Form form, std::uint32_t crc, const void* bytes, std::size_t count)
{
    // A null pointer or zero count returns crc unchanged, without the two inversions.
    if (!bytes || !count) return crc;
    // Inverting turns the finished CRC back into the working register. Starting from 0 gives the
    // initial 0xFFFFFFFF, and the outer inversion applies the final xor.
    return ~RawFor(form)(~crc, static_cast<const std::uint8_t*>(bytes), count);
}

std::uint32_t Crc32Update(std::uint32_t crc, const void* bytes, std::size_t count)
{
    if (!bytes || !count) return crc;
    return ~BestRaw()(~crc, static_cast<const std::uint8_t*>(bytes), count);
}

std::uint32_t Crc32(std::size_t count, const void* bytes)
{
    // Starts from 0, the CRC of no bytes.
    return bytes ? Crc32Update(0, bytes, count) : 0;
}
