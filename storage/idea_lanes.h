// The batch kernels' one algorithm, whatever the width of their registers:
// each 16-bit lane of a register holds the same word of one block, four
// registers a group of blocks. The shuffles work within each 128-bit part,
// as SSE2's do, so each part carries eight of the blocks and the way back
// restores them to their places.
//
// A piece of the kernel files (idea_sse2.cpp, idea_avx2.cpp,
// idea_avx512.cpp), included inside their anonymous namespace once they
// have defined TYX_LANES (the target of their functions, empty for the
// baseline) and, for their register type V:
//   V Load(const BYTE*); void Store(BYTE*, V);
//   V Xor(V, V); V Add16(V, V);
//   V UnpackLo16(V, V), UnpackHi16, UnpackLo32, UnpackHi32, UnpackLo64, UnpackHi64;
//   V Mul(V, WORD): multiplication modulo 65537 (0 standing for 65536) of every lane;
//   V Add(V, WORD); V Swap(V): the two bytes of every lane exchanged.

constexpr std::size_t kGroupBytes = 4 * sizeof(V);
constexpr std::size_t kGroupBlocks = kGroupBytes / kIdeaBlockBytes;

// G groups, interleaved: one group alone waits on the latency of each
// round's chain of multiplications.
template <int G>
TYX_LANES void Groups(const WORD* k, const BYTE* in, BYTE* out, bool swapIn, bool swapOut)
{
    V x1[G], x2[G], x3[G], x4[G];
    for (int g = 0; g < G; ++g) {
        const BYTE* p = in + kGroupBytes * g;
        const V b0 = Load(p), b1 = Load(p + sizeof(V)), b2 = Load(p + 2 * sizeof(V)), b3 = Load(p + 3 * sizeof(V));
        const V t0 = UnpackLo16(b0, b1), t1 = UnpackHi16(b0, b1);
        const V t2 = UnpackLo16(b2, b3), t3 = UnpackHi16(b2, b3);
        const V u0 = UnpackLo16(t0, t1), u1 = UnpackHi16(t0, t1);
        const V u2 = UnpackLo16(t2, t3), u3 = UnpackHi16(t2, t3);
        x1[g] = UnpackLo64(u0, u2);
        x2[g] = UnpackHi64(u0, u2);
        x3[g] = UnpackLo64(u1, u3);
        x4[g] = UnpackHi64(u1, u3);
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
        V t[G], s[G];
        for (int g = 0; g < G; ++g)
            t[g] = Mul(Xor(x1[g], x3[g]), k[4]);
        for (int g = 0; g < G; ++g)
            s[g] = Mul(Add16(t[g], Xor(x2[g], x4[g])), k[5]);
        for (int g = 0; g < G; ++g) {
            t[g] = Add16(t[g], s[g]);
            x1[g] = Xor(x1[g], s[g]);
            x4[g] = Xor(x4[g], t[g]);
            const V middle = Xor(x2[g], t[g]);
            x2[g] = Xor(x3[g], s[g]);
            x3[g] = middle;
        }
    }
    for (int g = 0; g < G; ++g) {
        V y1 = Mul(x1[g], k[0]), y2 = Add(x3[g], k[1]), y3 = Add(x2[g], k[2]), y4 = Mul(x4[g], k[3]);
        if (swapOut) {
            y1 = Swap(y1);
            y2 = Swap(y2);
            y3 = Swap(y3);
            y4 = Swap(y4);
        }
        const V p0 = UnpackLo16(y1, y2), p1 = UnpackHi16(y1, y2);
        const V q0 = UnpackLo16(y3, y4), q1 = UnpackHi16(y3, y4);
        BYTE* o = out + kGroupBytes * g;
        Store(o, UnpackLo32(p0, q0));
        Store(o + sizeof(V), UnpackHi32(p0, q0));
        Store(o + 2 * sizeof(V), UnpackLo32(p1, q1));
        Store(o + 3 * sizeof(V), UnpackHi32(p1, q1));
    }
}

// Four groups per step, then one, then the last blocks in a group of zeros.
TYX_LANES void LaneBlocks(const WORD* subkeys, const BYTE* in, BYTE* out, std::size_t blocks, bool swapIn,
                          bool swapOut)
{
    constexpr int kWide = 4;
    for (; blocks >= kGroupBlocks * kWide; blocks -= kGroupBlocks * kWide, in += kGroupBytes * kWide,
                                           out += kGroupBytes * kWide)
        Groups<kWide>(subkeys, in, out, swapIn, swapOut);
    for (; blocks >= kGroupBlocks; blocks -= kGroupBlocks, in += kGroupBytes, out += kGroupBytes)
        Groups<1>(subkeys, in, out, swapIn, swapOut);
    if (blocks) {
        BYTE rest[kGroupBytes] = {};
        std::memcpy(rest, in, blocks * kIdeaBlockBytes);
        Groups<1>(subkeys, rest, rest, swapIn, swapOut);
        std::memcpy(out, rest, blocks * kIdeaBlockBytes);
    }
}
