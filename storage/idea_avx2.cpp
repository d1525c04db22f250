// IDEA on sixteen blocks at once in the 16-bit lanes of AVX2 registers.
// Compiled for baseline x86-64: the functions carry their own target and
// run only after the processor check in idea.cpp.
#include "storage/idea.h"

#if defined(__x86_64__)

#include <cstring>
#include <immintrin.h>

#define TYX_LANES __attribute__((target("avx2")))

namespace {

using V = __m256i;

TYX_LANES inline V Load(const BYTE* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
TYX_LANES inline void Store(BYTE* p, V x) { _mm256_storeu_si256(reinterpret_cast<V*>(p), x); }
TYX_LANES inline V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
TYX_LANES inline V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
TYX_LANES inline V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
TYX_LANES inline V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
TYX_LANES inline V UnpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
TYX_LANES inline V UnpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
TYX_LANES inline V UnpackLo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
TYX_LANES inline V UnpackHi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }

TYX_LANES inline V Mul(V x, WORD k)
{
    const V zero = _mm256_setzero_si256();
    const V one = _mm256_set1_epi16(1);
    if (k == 0) return _mm256_sub_epi16(one, x); // -1 * x
    const V K = _mm256_set1_epi16(static_cast<short>(k));
    const V lo = _mm256_mullo_epi16(x, K);
    const V hi = _mm256_mulhi_epu16(x, K);
    // lo - hi, plus 1 where lo < hi: -1 where hi <= lo, then + 1.
    const V noBorrow = _mm256_cmpeq_epi16(_mm256_subs_epu16(hi, lo), zero);
    const V t = _mm256_add_epi16(_mm256_sub_epi16(lo, hi), _mm256_add_epi16(noBorrow, one));
    // A lane of 0 is -1, whose product is 1 - k.
    return _mm256_blendv_epi8(t, _mm256_set1_epi16(static_cast<short>(1 - k)), _mm256_cmpeq_epi16(x, zero));
}

TYX_LANES inline V Add(V x, WORD k) { return _mm256_add_epi16(x, _mm256_set1_epi16(static_cast<short>(k))); }

TYX_LANES inline V Swap(V x)
{
    const V order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                                     8, 11, 10, 13, 12, 15, 14);
    return _mm256_shuffle_epi8(x, order);
}

#include "storage/idea_lanes.h"

} // namespace

TYX_LANES void idea_detail::Avx2Blocks(const WORD* subkeys, const BYTE* in, BYTE* out, std::size_t blocks,
                                       bool swapIn, bool swapOut)
{
    LaneBlocks(subkeys, in, out, blocks, swapIn, swapOut);
}

#endif
