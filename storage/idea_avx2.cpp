// IDEA on sixteen blocks at once in the 16-bit lanes of AVX2 registers. The
// shuffles work within each 128-bit half, so each half carries eight of the
// blocks and the way back restores them to their places. Compiled for
// baseline x86-64: the functions carry their own target and run only after
// the processor check in idea.cpp.
#include "storage/idea.h"

#if defined(__x86_64__)

#include <cstring>
#include <immintrin.h>

#define TYX_AVX2 __attribute__((target("avx2")))

namespace {

// Multiplication modulo 65537 (0 standing for 65536) of every lane by k.
TYX_AVX2 inline __m256i Mul(__m256i x, WORD k)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    if (k == 0) return _mm256_sub_epi16(one, x); // -1 * x
    const __m256i K = _mm256_set1_epi16(static_cast<short>(k));
    const __m256i lo = _mm256_mullo_epi16(x, K);
    const __m256i hi = _mm256_mulhi_epu16(x, K);
    // lo - hi, plus 1 where lo < hi: -1 where hi <= lo, then + 1.
    const __m256i noBorrow = _mm256_cmpeq_epi16(_mm256_subs_epu16(hi, lo), zero);
    const __m256i t = _mm256_add_epi16(_mm256_sub_epi16(lo, hi), _mm256_add_epi16(noBorrow, one));
    // A lane of 0 is -1, whose product is 1 - k.
    return _mm256_blendv_epi8(t, _mm256_set1_epi16(static_cast<short>(1 - k)), _mm256_cmpeq_epi16(x, zero));
}

TYX_AVX2 inline __m256i Add(__m256i x, WORD k)
{
    return _mm256_add_epi16(x, _mm256_set1_epi16(static_cast<short>(k)));
}

TYX_AVX2 inline __m256i Swap(__m256i x)
{
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                                           6, 9, 8, 11, 10, 13, 12, 15, 14);
    return _mm256_shuffle_epi8(x, order);
}

// G groups of sixteen blocks (128 bytes each), interleaved: one group alone
// waits on the latency of each round's chain of multiplications.
template <int G>
TYX_AVX2 void Groups(const WORD* k, const BYTE* in, BYTE* out, bool swapIn, bool swapOut)
{
    __m256i x1[G], x2[G], x3[G], x4[G];
    for (int g = 0; g < G; ++g) {
        const BYTE* p = in + 128 * g;
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i b2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64));
        const __m256i b3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 96));
        const __m256i t0 = _mm256_unpacklo_epi16(b0, b1), t1 = _mm256_unpackhi_epi16(b0, b1);
        const __m256i t2 = _mm256_unpacklo_epi16(b2, b3), t3 = _mm256_unpackhi_epi16(b2, b3);
        const __m256i u0 = _mm256_unpacklo_epi16(t0, t1), u1 = _mm256_unpackhi_epi16(t0, t1);
        const __m256i u2 = _mm256_unpacklo_epi16(t2, t3), u3 = _mm256_unpackhi_epi16(t2, t3);
        x1[g] = _mm256_unpacklo_epi64(u0, u2);
        x2[g] = _mm256_unpackhi_epi64(u0, u2);
        x3[g] = _mm256_unpacklo_epi64(u1, u3);
        x4[g] = _mm256_unpackhi_epi64(u1, u3);
        if (swapIn) {
            x1[g] = Swap(x1[g]);
            x2[g] = Swap(x2[g]);
            x3[g] = Swap(x3[g]);
            x4[g] = Swap(x4[g]);
        }
    }
    for (int round = 0; round < 8; ++round, k += 6) {
        for (int g = 0; g < G; ++g) {
            x1[g] = Mul(x1[g], k[0]);
            x2[g] = Add(x2[g], k[1]);
            x3[g] = Add(x3[g], k[2]);
            x4[g] = Mul(x4[g], k[3]);
        }
        __m256i t[G], s[G];
        for (int g = 0; g < G; ++g)
            t[g] = Mul(_mm256_xor_si256(x1[g], x3[g]), k[4]);
        for (int g = 0; g < G; ++g)
            s[g] = Mul(_mm256_add_epi16(t[g], _mm256_xor_si256(x2[g], x4[g])), k[5]);
        for (int g = 0; g < G; ++g) {
            t[g] = _mm256_add_epi16(t[g], s[g]);
            x1[g] = _mm256_xor_si256(x1[g], s[g]);
            x4[g] = _mm256_xor_si256(x4[g], t[g]);
            const __m256i middle = _mm256_xor_si256(x2[g], t[g]);
            x2[g] = _mm256_xor_si256(x3[g], s[g]);
            x3[g] = middle;
        }
    }
    for (int g = 0; g < G; ++g) {
        __m256i y1 = Mul(x1[g], k[0]), y2 = Add(x3[g], k[1]), y3 = Add(x2[g], k[2]), y4 = Mul(x4[g], k[3]);
        if (swapOut) {
            y1 = Swap(y1);
            y2 = Swap(y2);
            y3 = Swap(y3);
            y4 = Swap(y4);
        }
        const __m256i p0 = _mm256_unpacklo_epi16(y1, y2), p1 = _mm256_unpackhi_epi16(y1, y2);
        const __m256i q0 = _mm256_unpacklo_epi16(y3, y4), q1 = _mm256_unpackhi_epi16(y3, y4);
        BYTE* o = out + 128 * g;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_unpacklo_epi32(p0, q0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_unpackhi_epi32(p0, q0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_unpacklo_epi32(p1, q1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 96), _mm256_unpackhi_epi32(p1, q1));
    }
}

constexpr int kWide = 4; // groups per step of the main loop

} // namespace

TYX_AVX2 void idea_detail::Avx2Blocks(const WORD* subkeys, const BYTE* in, BYTE* out, std::size_t blocks,
                                      bool swapIn, bool swapOut)
{
    for (; blocks >= 16 * kWide; blocks -= 16 * kWide, in += 128 * kWide, out += 128 * kWide)
        Groups<kWide>(subkeys, in, out, swapIn, swapOut);
    for (; blocks >= 16; blocks -= 16, in += 128, out += 128)
        Groups<1>(subkeys, in, out, swapIn, swapOut);
    if (blocks) {
        BYTE rest[128] = {};
        std::memcpy(rest, in, blocks * 8);
        Groups<1>(subkeys, rest, rest, swapIn, swapOut);
        std::memcpy(out, rest, blocks * 8);
    }
}

#endif
