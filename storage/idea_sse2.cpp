// IDEA on eight blocks at once in the 16-bit lanes of SSE2 registers (part
// of every x86-64 processor): one register holds the same word of each block.
#include "storage/idea.h"

#if defined(__x86_64__)

#include <cstring>
#include <emmintrin.h>

#define TYX_LANES

namespace {

using V = __m128i;

inline V Load(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
inline void Store(BYTE* p, V x) { _mm_storeu_si128(reinterpret_cast<V*>(p), x); }
inline V Xor(V a, V b) { return _mm_xor_si128(a, b); }
inline V Add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
inline V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
inline V UnpackLo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
inline V UnpackHi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
inline V UnpackLo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
inline V UnpackHi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }

inline V Mul(V x, WORD k)
{
    const V zero = _mm_setzero_si128();
    const V one = _mm_set1_epi16(1);
    if (k == 0) return _mm_sub_epi16(one, x); // -1 * x
    const V K = _mm_set1_epi16(static_cast<short>(k));
    const V lo = _mm_mullo_epi16(x, K);
    const V hi = _mm_mulhi_epu16(x, K);
    // lo - hi, plus 1 where lo < hi: -1 where hi <= lo, then + 1.
    const V noBorrow = _mm_cmpeq_epi16(_mm_subs_epu16(hi, lo), zero);
    const V t = _mm_add_epi16(_mm_sub_epi16(lo, hi), _mm_add_epi16(noBorrow, one));
    // A lane of 0 is -1, whose product is 1 - k.
    const V xZero = _mm_cmpeq_epi16(x, zero);
    const V negK = _mm_set1_epi16(static_cast<short>(1 - k));
    return _mm_or_si128(_mm_and_si128(xZero, negK), _mm_andnot_si128(xZero, t));
}

inline V Add(V x, WORD k) { return _mm_add_epi16(x, _mm_set1_epi16(static_cast<short>(k))); }

inline V Swap(V x) { return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); }

#include "storage/idea_lanes.h"

} // namespace

void idea_detail::Sse2Blocks(const WORD* subkeys, const BYTE* in, BYTE* out, std::size_t blocks, bool swapIn,
                             bool swapOut)
{
    LaneBlocks(subkeys, in, out, blocks, swapIn, swapOut);
}

#endif
