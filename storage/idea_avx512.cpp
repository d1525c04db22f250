// IDEA on thirty-two blocks at once in the 16-bit lanes of AVX-512
// registers, its comparisons giving masks. Compiled for baseline x86-64:
// the functions carry their own target and run only after the processor
// check in idea.cpp.
#include "storage/idea.h"

#if defined(__x86_64__)

#include <cstdint>
#include <cstring>
#include <immintrin.h>

#define TYX_LANES __attribute__((target("avx512f,avx512bw")))

namespace {

using V = __m512i;

TYX_LANES inline V Load(const BYTE* p) { return _mm512_loadu_si512(p); }
TYX_LANES inline void Store(BYTE* p, V x) { _mm512_storeu_si512(p, x); }
TYX_LANES inline V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
TYX_LANES inline V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
TYX_LANES inline V UnpackLo16(V a, V b) { return _mm512_unpacklo_epi16(a, b); }
TYX_LANES inline V UnpackHi16(V a, V b) { return _mm512_unpackhi_epi16(a, b); }
// Every lane through a mask: the unmasked forms make g++ 12 warn of the
// undefined register they pass on.
TYX_LANES inline V UnpackLo32(V a, V b) { return _mm512_maskz_unpacklo_epi32(0xFFFF, a, b); }
TYX_LANES inline V UnpackHi32(V a, V b) { return _mm512_maskz_unpackhi_epi32(0xFFFF, a, b); }
TYX_LANES inline V UnpackLo64(V a, V b) { return _mm512_maskz_unpacklo_epi64(0xFF, a, b); }
TYX_LANES inline V UnpackHi64(V a, V b) { return _mm512_maskz_unpackhi_epi64(0xFF, a, b); }

TYX_LANES inline V Mul(V x, WORD k)
{
    const V one = _mm512_set1_epi16(1);
    if (k == 0) return _mm512_sub_epi16(one, x); // -1 * x
    const V K = _mm512_set1_epi16(static_cast<short>(k));
    const V lo = _mm512_mullo_epi16(x, K);
    const V hi = _mm512_mulhi_epu16(x, K);
    // lo - hi, plus 1 where lo < hi.
    const V difference = _mm512_sub_epi16(lo, hi);
    const V t = _mm512_mask_add_epi16(difference, _mm512_cmplt_epu16_mask(lo, hi), difference, one);
    // A lane of 0 is -1, whose product is 1 - k.
    return _mm512_mask_mov_epi16(t, _mm512_testn_epi16_mask(x, x), _mm512_set1_epi16(static_cast<short>(1 - k)));
}

TYX_LANES inline V Add(V x, WORD k) { return _mm512_add_epi16(x, _mm512_set1_epi16(static_cast<short>(k))); }

TYX_LANES inline V Swap(V x)
{
    // Bytes 1, 0, 3, 2, ... 15, 14 of each 128-bit part.
    const std::int64_t low = 0x0607040502030001, high = 0x0E0F0C0D0A0B0809;
    return _mm512_shuffle_epi8(x, _mm512_set_epi64(high, low, high, low, high, low, high, low));
}

#include "storage/idea_lanes.h"

} // namespace

TYX_LANES void idea_detail::Avx512Blocks(const WORD* subkeys, const BYTE* in, BYTE* out, std::size_t blocks,
                                         bool swapIn, bool swapOut)
{
    LaneBlocks(subkeys, in, out, blocks, swapIn, swapOut);
}

#endif
