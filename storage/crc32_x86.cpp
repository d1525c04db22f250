// CRC-32 by carry-less multiplication: the message is folded into 128-bit
// (or four-lane 512-bit) accumulators, each step multiplying an accumulator
// by x^D mod P to carry it D bits further, then the last 16 bytes of
// remainder go through the table. Compiled for baseline x86-64; the
// functions carry their own target attributes and run only after the
// processor check in crc32.cpp.
#include "storage/crc32.h"

#if defined(__x86_64__)

#include <immintrin.h>

namespace {

// x^n mod P, bit-reflected over 32 bits (bit i holds the coefficient of x^(31-i)).
constexpr std::uint32_t XPowMod(unsigned n)
{
    std::uint32_t r = 0x80000000u; // x^0
    for (unsigned i = 0; i < n; ++i)
        r = (r >> 1) ^ ((r & 1) ? 0xEDB88320u : 0);
    return r;
}

// An accumulator's low quadword holds the 64 higher-order coefficients H and
// its high quadword the lower ones L. Carried D bits on, A * x^D = H * x^(D+64)
// + L * x^D. A reflected 64 x 32-bit product, read as a 128-bit accumulator,
// is the product times x^33: hence the 33 taken off the exponents.
struct FoldConstants {
    std::uint64_t lo, hi;
};
constexpr FoldConstants Fold(unsigned distance)
{
    return {XPowMod(distance + 64 - 33), XPowMod(distance - 33)};
}

constexpr FoldConstants kFold128 = Fold(128);
constexpr FoldConstants kFold512 = Fold(512);
constexpr FoldConstants kFold2048 = Fold(2048);

// How far ahead of the 512-bit loop to prefetch.
constexpr std::size_t kPrefetch = 4096;
// Lengths from which the loads are aligned to cache lines (the bytes before
// go through the table, which costs little only beside a long run).
constexpr std::size_t kAlignFrom = 256 * 1024;

__attribute__((target("pclmul"))) inline __m128i Constants128(FoldConstants k)
{
    return _mm_set_epi64x(static_cast<long long>(k.hi), static_cast<long long>(k.lo));
}

__attribute__((target("pclmul"))) inline __m128i Fold128(__m128i acc, __m128i k, __m128i next)
{
    const __m128i a = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i b = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(a, b), next);
}

__attribute__((target("pclmul"))) inline __m128i Load128(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The register of the 16 bytes in `acc` (from a zero register), then the tail.
__attribute__((target("pclmul"))) std::uint32_t Finish(__m128i acc, const std::uint8_t* p, std::size_t n)
{
    alignas(16) std::uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), acc);
    return crc32_detail::TableRaw(crc32_detail::TableRaw(0, rest, 16), p, n);
}

#define TYX_AVX512_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul")))

TYX_AVX512_TARGET inline __m512i Constants512(FoldConstants k)
{
    const auto lo = static_cast<long long>(k.lo), hi = static_cast<long long>(k.hi);
    return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

TYX_AVX512_TARGET inline __m512i Fold512(__m512i acc, __m512i k, __m512i next)
{
    const __m512i a = _mm512_clmulepi64_epi128(acc, k, 0x00);
    const __m512i b = _mm512_clmulepi64_epi128(acc, k, 0x11);
    return _mm512_ternarylogic_epi64(a, b, next, 0x96); // a ^ b ^ next
}

TYX_AVX512_TARGET inline __m512i Load512(const std::uint8_t* p)
{
    return _mm512_loadu_si512(p);
}

// (The masked form: g++ 12 warns falsely about the plain one's undefined source.)
template <int I>
TYX_AVX512_TARGET inline __m128i Lane(__m512i z)
{
    return _mm512_maskz_extracti32x4_epi32(0xF, z, I);
}

} // namespace

__attribute__((target("pclmul"))) std::uint32_t crc32_detail::ClmulRaw(std::uint32_t state, const std::uint8_t* p,
                                                                      std::size_t n)
{
    if (n < 64) return TableRaw(state, p, n);
    __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x1 = Load128(p + 16), x2 = Load128(p + 32), x3 = Load128(p + 48);
    p += 64;
    n -= 64;
    const __m128i k512 = Constants128(kFold512);
    for (; n >= 64; p += 64, n -= 64) {
        x0 = Fold128(x0, k512, Load128(p));
        x1 = Fold128(x1, k512, Load128(p + 16));
        x2 = Fold128(x2, k512, Load128(p + 32));
        x3 = Fold128(x3, k512, Load128(p + 48));
    }
    const __m128i k128 = Constants128(kFold128);
    x1 = Fold128(x0, k128, x1);
    x2 = Fold128(x1, k128, x2);
    x3 = Fold128(x2, k128, x3);
    for (; n >= 16; p += 16, n -= 16)
        x3 = Fold128(x3, k128, Load128(p));
    return Finish(x3, p, n);
}

TYX_AVX512_TARGET std::uint32_t crc32_detail::VpclmulRaw(std::uint32_t state, const std::uint8_t* p, std::size_t n)
{
    if (n < 256) return ClmulRaw(state, p, n);
    if (n >= kAlignFrom) {
        // Whole cache lines per load from here on.
        const std::size_t head = (64 - (reinterpret_cast<std::uintptr_t>(p) & 63)) & 63;
        state = TableRaw(state, p, head);
        p += head;
        n -= head;
    }
    __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_maskz_set1_epi32(1, static_cast<int>(state)));
    __m512i z1 = Load512(p + 64), z2 = Load512(p + 128), z3 = Load512(p + 192);
    p += 256;
    n -= 256;
    const __m512i k2048 = Constants512(kFold2048);
    for (; n >= 256; p += 256, n -= 256) {
        _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetch, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetch + 64, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetch + 128, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p) + kPrefetch + 192, _MM_HINT_T0);
        z0 = Fold512(z0, k2048, Load512(p));
        z1 = Fold512(z1, k2048, Load512(p + 64));
        z2 = Fold512(z2, k2048, Load512(p + 128));
        z3 = Fold512(z3, k2048, Load512(p + 192));
    }
    const __m512i k512 = Constants512(kFold512);
    z1 = Fold512(z0, k512, z1);
    z2 = Fold512(z1, k512, z2);
    z3 = Fold512(z2, k512, z3);
    for (; n >= 64; p += 64, n -= 64)
        z3 = Fold512(z3, k512, Load512(p));
    // The four lanes, earliest first, into one 128-bit accumulator.
    const __m128i k128 = Constants128(kFold128);
    __m128i x = Fold128(Lane<0>(z3), k128, Lane<1>(z3));
    x = Fold128(x, k128, Lane<2>(z3));
    x = Fold128(x, k128, Lane<3>(z3));
    for (; n >= 16; p += 16, n -= 16)
        x = Fold128(x, k128, Load128(p));
    return Finish(x, p, n);
}

#endif
