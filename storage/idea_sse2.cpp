// IDEA on eight blocks at once in the 16-bit lanes of SSE2 registers (part
// of every x86-64 processor): one register holds the same word of each block.
#include "storage/idea.h"

#if defined(__x86_64__)

#include <cstring>
#include <emmintrin.h>

namespace {

// Multiplication modulo 65537 (0 standing for 65536) of every lane by k.
inline __m128i Mul(__m128i x, WORD k)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    if (k == 0) return _mm_sub_epi16(one, x); // -1 * x
    const __m128i K = _mm_set1_epi16(static_cast<short>(k));
    const __m128i lo = _mm_mullo_epi16(x, K);
    const __m128i hi = _mm_mulhi_epu16(x, K);
    // lo - hi, plus 1 where lo < hi: -1 where hi <= lo, then + 1.
    const __m128i noBorrow = _mm_cmpeq_epi16(_mm_subs_epu16(hi, lo), zero);
    const __m128i t = _mm_add_epi16(_mm_sub_epi16(lo, hi), _mm_add_epi16(noBorrow, one));
    // A lane of 0 is -1, whose product is 1 - k.
    const __m128i xZero = _mm_cmpeq_epi16(x, zero);
    const __m128i negK = _mm_set1_epi16(static_cast<short>(1 - k));
    return _mm_or_si128(_mm_and_si128(xZero, negK), _mm_andnot_si128(xZero, t));
}

inline __m128i Add(__m128i x, WORD k)
{
    return _mm_add_epi16(x, _mm_set1_epi16(static_cast<short>(k)));
}

inline __m128i Swap(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// G groups of eight blocks (64 bytes each), interleaved: one group alone
// waits on the latency of each round's chain of multiplications.
template <int G>
void Groups(const WORD* k, const BYTE* in, BYTE* out, bool swapIn, bool swapOut)
{
    __m128i x1[G], x2[G], x3[G], x4[G];
    for (int g = 0; g < G; ++g) {
        const BYTE* p = in + 64 * g;
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        const __m128i t0 = _mm_unpacklo_epi16(b0, b1), t1 = _mm_unpackhi_epi16(b0, b1);
        const __m128i t2 = _mm_unpacklo_epi16(b2, b3), t3 = _mm_unpackhi_epi16(b2, b3);
        const __m128i u0 = _mm_unpacklo_epi16(t0, t1), u1 = _mm_unpackhi_epi16(t0, t1);
        const __m128i u2 = _mm_unpacklo_epi16(t2, t3), u3 = _mm_unpackhi_epi16(t2, t3);
        x1[g] = _mm_unpacklo_epi64(u0, u2);
        x2[g] = _mm_unpackhi_epi64(u0, u2);
        x3[g] = _mm_unpacklo_epi64(u1, u3);
        x4[g] = _mm_unpackhi_epi64(u1, u3);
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
        __m128i t[G], s[G];
        for (int g = 0; g < G; ++g)
            t[g] = Mul(_mm_xor_si128(x1[g], x3[g]), k[4]);
        for (int g = 0; g < G; ++g)
            s[g] = Mul(_mm_add_epi16(t[g], _mm_xor_si128(x2[g], x4[g])), k[5]);
        for (int g = 0; g < G; ++g) {
            t[g] = _mm_add_epi16(t[g], s[g]);
            x1[g] = _mm_xor_si128(x1[g], s[g]);
            x4[g] = _mm_xor_si128(x4[g], t[g]);
            const __m128i middle = _mm_xor_si128(x2[g], t[g]);
            x2[g] = _mm_xor_si128(x3[g], s[g]);
            x3[g] = middle;
        }
    }
    for (int g = 0; g < G; ++g) {
        __m128i y1 = Mul(x1[g], k[0]), y2 = Add(x3[g], k[1]), y3 = Add(x2[g], k[2]), y4 = Mul(x4[g], k[3]);
        if (swapOut) {
            y1 = Swap(y1);
            y2 = Swap(y2);
            y3 = Swap(y3);
            y4 = Swap(y4);
        }
        const __m128i p0 = _mm_unpacklo_epi16(y1, y2), p1 = _mm_unpackhi_epi16(y1, y2);
        const __m128i q0 = _mm_unpacklo_epi16(y3, y4), q1 = _mm_unpackhi_epi16(y3, y4);
        BYTE* o = out + 64 * g;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi32(p0, q0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi32(p0, q0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_unpacklo_epi32(p1, q1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 48), _mm_unpackhi_epi32(p1, q1));
    }
}

constexpr int kWide = 4; // groups per step of the main loop

} // namespace

void idea_detail::Sse2Blocks(const WORD* subkeys, const BYTE* in, BYTE* out, std::size_t blocks, bool swapIn,
                             bool swapOut)
{
    for (; blocks >= 8 * kWide; blocks -= 8 * kWide, in += 64 * kWide, out += 64 * kWide)
        Groups<kWide>(subkeys, in, out, swapIn, swapOut);
    for (; blocks >= 8; blocks -= 8, in += 64, out += 64)
        Groups<1>(subkeys, in, out, swapIn, swapOut);
    if (blocks) {
        BYTE rest[64] = {};
        std::memcpy(rest, in, blocks * 8);
        Groups<1>(subkeys, rest, rest, swapIn, swapOut);
        std::memcpy(out, rest, blocks * 8);
    }
}

#endif
