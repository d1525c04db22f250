/*
 * Compresses and expands byte sequences with an LZSS scheme: each output begins with the original
 * size as four little-endian bytes, followed by a bit stream. In that stream, literals and match
 * lengths share one adaptive Huffman code, and a match's position is sent as a fixed code for its
 * upper six bits plus six plain bits. The encoder searches an N-byte ring through binary trees,
 * one per first byte, to find the longest earlier match. The decoder rebuilds the same ring and
 * the same adaptive tree symbol by symbol. Both read and write through buffers in the LzhContext,
 * which a file, memory, stream or archive carrier fills and drains, and every I/O error is kept in
 * ioResult.
 */
#include "storage/lzh.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "platform/com/taskmem.h"
#include "platform/win/errors.h"
#include "platform/win/file.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"
#include "storage/stream_archive.h"

namespace {

using Ctx = LzhContext;
// Ring indices wrap with & (N - 1), which works only when N is a power of two.
constexpr int N = Ctx::N;
constexpr int F = Ctx::F;
constexpr int THRESHOLD = Ctx::THRESHOLD;
constexpr int N_CHAR = Ctx::N_CHAR;
constexpr int T = Ctx::T;
constexpr int R = Ctx::R;
constexpr int NIL = Ctx::NIL;
constexpr std::size_t kIoSize = Ctx::kIoSize;
// The ring position of the first byte of data; everything before it holds spaces.
constexpr int kStart = N - F;

// ---- the fixed code of a position's upper six bits

struct PositionCode {
    // By the table below there is one 3-bit code, three of 4 bits, eight of 5, twelve of 6,
    // twenty-four of 7 and sixteen of 8. Their Kraft sum is exactly 1, so the code is complete.
    std::uint8_t length[64];  // 3 to 8 bits
    std::uint8_t code[64];  // left-aligned in a byte
    // By the next eight bits of the input: the upper value and its code length.
    std::uint8_t value[256];
    std::uint8_t valueLength[256];
};

// Built at compile time. Example: v = 0 gives 000 (0x00); v = 1 gives (0 + 1) << 1 = 0010 (0x20);
// v = 3 gives 0100 (0x40); v = 4, the first 5-bit value, gives (4 + 1) << 1 = 01010 (0x50).
constexpr PositionCode MakePositionCode()
{
    PositionCode t{};
    unsigned code = 0;
    for (int v = 0; v < 64; ++v) {
        t.length[v] = static_cast<std::uint8_t>(v < 1 ? 3 : v < 4 ? 4 : v < 12 ? 5 : v < 24 ? 6 : v < 48 ? 7 : 8);
        // Canonical: each code is the previous one plus one, widened to its length.
        if (v > 0) code = (code + 1) << (t.length[v] - t.length[v - 1]);
        t.code[v] = static_cast<std::uint8_t>(code << (8 - t.length[v]));
        // Fills the 2^(8 - length) table entries whose leading bits are this code. The 3-bit code
        // 000, for example, fills entries 0x00 to 0x1F.
        for (unsigned low = 0; low < (1u << (8 - t.length[v])); ++low) {
            t.value[t.code[v] | low] = static_cast<std::uint8_t>(v);
            t.valueLength[t.code[v] | low] = t.length[v];
        }
    }
    return t;
}

constexpr PositionCode kPosition = MakePositionCode();
// These pin the canonical codes at each change of length, so an edit to the length rule that
// alters the bit stream fails to compile.
static_assert(kPosition.code[0] == 0x00 && kPosition.code[1] == 0x20 && kPosition.code[3] == 0x40);
static_assert(kPosition.code[4] == 0x50 && kPosition.code[12] == 0x90 && kPosition.code[24] == 0xC0);
static_assert(kPosition.code[48] == 0xF0 && kPosition.code[63] == 0xFF);

// ---- carriers

void Fail(Ctx& x, HRESULT hr)
{
    // Only the first error is kept. An S_OK passed as a failure is stored as E_UNEXPECTED, so a
    // failed run never reports success.
    if (x.ioResult == S_OK) x.ioResult = hr == S_OK ? E_UNEXPECTED : hr;
}

// The next piece of input into inCur..inEnd; false at its end.
bool RefillIn(Ctx& x)
{
    if (x.inEof) return false;
    // inLimit caps each read. The encoder sets it to the announced size, so it never consumes
    // input past that size; decoding leaves it at the maximum.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kIoSize, x.inLimit));
    std::size_t got = 0;
    const BYTE* from = x.inBuffer;
    if (want > 0) {
        switch (x.mode) {
        case LZH_IO_FILE: {
            DWORD n = 0;
            if (!ReadFile(x.inFile, x.inBuffer, static_cast<DWORD>(want), &n, nullptr))
                Fail(x, HRESULT_FROM_WIN32(GetLastError()));
            else
                got = n;
            break;
        }
        // inTaken counts how much of the caller's buffer has been handed out. The second refill
        // finds it all taken and reports the end.
        case LZH_IO_MEMORY:
            // The caller's buffer is the input window; nothing is copied.
            if (x.inTaken < x.inMemorySize) {
                got = static_cast<std::size_t>(std::min<std::uint64_t>(x.inMemorySize - x.inTaken, x.inLimit));
                from = x.inMemory + x.inTaken;
            }
            break;
        case LZH_IO_STREAM: {
            ULONG n = 0;
            const HRESULT hr = x.inStream->Read(x.inBuffer, static_cast<ULONG>(want), &n);
            if (FAILED(hr))
                Fail(x, hr);
            else
                got = std::min<std::size_t>(n, want);
            break;
        }
        case LZH_IO_ARCHIVE:
            try {
                // The end of an archive is its position reaching its length.
                const DWORD length = x.inArchive->GetLength();
                const DWORD position = x.inArchive->GetPosition();
                const std::size_t n = length > position ? std::min<std::size_t>(want, length - position) : 0;
                if (n > 0) got = std::min<std::size_t>(n, x.inArchive->ReadBytes(x.inBuffer, static_cast<DWORD>(n)));
            } catch (const CArchiveBaseException& e) {
                Fail(x, e.GetCode());
            } catch (const std::bad_alloc&) {
                Fail(x, E_OUTOFMEMORY);
            } catch (...) {
                Fail(x, E_UNEXPECTED);
            }
            break;
        default:
            Fail(x, E_UNEXPECTED);
            break;
        }
    }
    // A read error and a true end both end the input here. The error survives in ioResult, and
    // once inEof is set every later refill returns false at once.
    if (got == 0) {
        x.inEof = true;
        x.inCur = x.inEnd = nullptr;
        return false;
    }
    x.inLimit -= got;
    x.inTaken += got;
    x.inCur = from;
    x.inEnd = from + got;
    return true;
}

inline bool GetInByte(Ctx& x, int& c)
{
    if (x.inCur == x.inEnd && !RefillIn(x)) return false;
    c = *x.inCur++;
    return true;
}

// Hands the buffered output to the carrier; false once any write failed.
bool FlushOut(Ctx& x)
{
    // The count is cleared before any check, so PutByte can always keep filling the buffer. Once a
    // write has failed, every later chunk is dropped and false is returned.
    const std::size_t n = x.outCount;
    x.outCount = 0;
    if (x.outFailed) return false;
    if (n == 0) return true;
    std::size_t taken = 0;
    switch (x.mode) {
    case LZH_IO_FILE: {
        DWORD w = 0;
        if (!WriteFile(x.outFile, x.outBuffer, static_cast<DWORD>(n), &w, nullptr))
            Fail(x, HRESULT_FROM_WIN32(GetLastError()));
        else if (w < n)
            Fail(x, STG_E_WRITEFAULT);
        taken = w;
        break;
    }
    case LZH_IO_MEMORY: {
        // The memory carrier appends at written. Output that does not fit is cut off and reported
        // as STG_E_MEDIUMFULL.
        const std::size_t room = x.outMemorySize > x.written ? x.outMemorySize - x.written : 0;
        taken = std::min(n, room);
        if (taken > 0) std::memcpy(x.outMemory + x.written, x.outBuffer, taken);
        if (taken < n) Fail(x, STG_E_MEDIUMFULL);
        break;
    }
    case LZH_IO_STREAM: {
        ULONG w = 0;
        const HRESULT hr = x.outStream->Write(x.outBuffer, static_cast<ULONG>(n), &w);
        if (FAILED(hr))
            Fail(x, hr);
        else if (w < n)
            Fail(x, STG_E_WRITEFAULT);
        // Capped at n for the same reason as on the read side.
        taken = std::min<std::size_t>(w, n);
        break;
    }
    case LZH_IO_ARCHIVE:
        try {
            x.outArchive->WriteBytes(x.outBuffer, static_cast<DWORD>(n));
            taken = n;
        } catch (const CArchiveBaseException& e) {
            Fail(x, e.GetCode());
        } catch (const std::bad_alloc&) {
            Fail(x, E_OUTOFMEMORY);
        } catch (...) {
            Fail(x, E_UNEXPECTED);
        }
        break;
    default:
        Fail(x, E_UNEXPECTED);
        break;
    }
    x.written += taken;
    // A short write marks the run as failed; Encode checks outFailed after each step and stops.
    if (taken < n) x.outFailed = true;
    return !x.outFailed;
}

// FlushOut's result is ignored here: a failure is kept in outFailed, and the buffer is emptied
// either way.
inline void PutByte(Ctx& x, unsigned b)
{
    if (x.outCount == kIoSize) FlushOut(x);
    x.outBuffer[x.outCount++] = static_cast<BYTE>(b);
}

// The run's state apart from the carriers and the length to encode.
void ResetRun(Ctx& x)
{
    // Leaves mode, the carriers and length alone, since callers set them before the run. That is
    // why LzhEncode and LzhDecode can call this at their start.
    x.count = 0;
    x.written = 0;
    x.ioResult = S_OK;
    x.bitBuffer = 0;
    x.bitCount = 0;
    x.padBits = 0;
    x.putBuffer = 0;
    x.putCount = 0;
    x.inCur = x.inEnd = nullptr;
    x.inEof = false;
    x.inLimit = std::numeric_limits<std::uint64_t>::max();
    x.inTaken = 0;
    x.outCount = 0;
    x.outFailed = false;
    x.matchLength = 0;
    x.matchPosition = 0;
}

// ---- bits

// Appends the low n bits of code (n <= 32), the highest first.
inline void LzhPutCode(Ctx& x, int n, std::uint32_t code)
{
    // putBuffer holds putCount pending bits at its top, and the new code is placed just under
    // them. After each call putCount is below 8, so with n <= 32 at most 39 bits are ever held.
    // Example: with putCount 3 and n 5, the shift is 56 and the code fills bits 60 to 56.
    x.putBuffer |= static_cast<std::uint64_t>(code) << (64 - x.putCount - n);
    x.putCount += n;
    while (x.putCount >= 8) {
        PutByte(x, static_cast<unsigned>(x.putBuffer >> 56));
        x.putBuffer <<= 8;
        x.putCount -= 8;
    }
}

// Tops the bit buffer up to at least 57 bits. Past the end of the input it
// takes zero bits and counts them, so that a decoder that needs one of them
// can tell.
void FillBits(Ctx& x)
{
    // Each byte goes just under the bits already held. With bitCount 50, for instance, it is
    // shifted by 6 and fills bits 13 to 6. The loop ends holding 57 to 64 bits.
    while (x.bitCount <= 56) {
        unsigned b = 0;
        if (x.inCur != x.inEnd || RefillIn(x))
            b = *x.inCur++;
        else
            x.padBits += 8;
        x.bitBuffer |= static_cast<std::uint64_t>(b) << (56 - x.bitCount);
        x.bitCount += 8;
    }
}

// ---- adaptive Huffman code of literals and lengths

void LzhStartHuffman(Ctx& x)
{
    // Node i holds son i + T when it is the leaf of symbol i, and prnt[symbol + T] finds that
    // leaf. An inner node's children are son[j] and son[j] + 1. freq[T] = 0xFFFF stops the upward
    // search in LzhUpdateFrequency, and prnt[R] = 0 ends its climb after the root.
    for (int i = 0; i < N_CHAR; ++i) {
        x.freq[i] = 1;
        x.son[i] = static_cast<std::uint16_t>(i + T);
        x.prnt[i + T] = static_cast<std::uint16_t>(i);
    }
    for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
        x.freq[j] = static_cast<std::uint16_t>(x.freq[i] + x.freq[i + 1]);
        x.son[j] = static_cast<std::uint16_t>(i);
        x.prnt[i] = x.prnt[i + 1] = static_cast<std::uint16_t>(j);
    }
    x.freq[T] = 0xFFFF;
    x.prnt[R] = 0;
}

// Runs when the root's count reaches MAX_FREQ. Halving with (f + 1) / 2 keeps every leaf at 1 or
// more: 5 becomes 3, and 1 stays 1.
void LzhRebuildTree(Ctx& x)
{
    // Leaves to the front, in their order, with halved frequencies.
    int j = 0;
    for (int i = 0; i < T; ++i) {
        if (x.son[i] >= T) {
            x.freq[j] = static_cast<std::uint16_t>((x.freq[i] + 1) / 2);
            x.son[j] = x.son[i];
            ++j;
        }
    }
    // Pairs from the front make the inner nodes, each inserted after the
    // last node of no greater frequency.
    for (int i = 0, k = 0, n = N_CHAR; n < T; i += 2, ++n) {
        const unsigned f = x.freq[i] + x.freq[i + 1];
        for (k = n - 1; f < x.freq[k]; --k) {
        }
        ++k;
        const std::size_t moved = static_cast<std::size_t>(n - k);
        std::memmove(&x.freq[k + 1], &x.freq[k], moved * sizeof x.freq[0]);
        x.freq[k] = static_cast<std::uint16_t>(f);
        std::memmove(&x.son[k + 1], &x.son[k], moved * sizeof x.son[0]);
        x.son[k] = static_cast<std::uint16_t>(i);
    }
    // A leaf entry has one parent link to set, while an inner node sets the links of both of its
    // children.
    for (int i = 0; i < T; ++i) {
        const int k = x.son[i];
        if (k >= T)
            x.prnt[k] = static_cast<std::uint16_t>(i);
        else
            x.prnt[k] = x.prnt[k + 1] = static_cast<std::uint16_t>(i);
    }
}

// Adds one to each node on the path from the symbol's leaf up to the root. Example: with counts 3,
// 3, 3, 4 at nodes 5 to 8, raising node 5 to 4 swaps it with node 7, the last node still at 3.
inline void LzhUpdateFrequency(Ctx& x, int symbol)
{
    if (x.freq[R] == Ctx::MAX_FREQ) LzhRebuildTree(x);
    int c = x.prnt[symbol + T];
    do {
        const unsigned k = ++x.freq[c];
        // Keep the frequencies ascending: swap with the last node of lower
        // frequency (the sentinel after the root stops the search).
        int l = c + 1;
        if (k > x.freq[l]) {
            while (k > x.freq[++l]) {
            }
            --l;
            x.freq[c] = x.freq[l];
            x.freq[l] = static_cast<std::uint16_t>(k);

            // The two subtrees trade places. A leaf child has one parent link, and an inner node's
            // two children at son and son + 1 both need relinking.
            const int i = x.son[c];
            x.prnt[i] = static_cast<std::uint16_t>(l);
            if (i < T) x.prnt[i + 1] = static_cast<std::uint16_t>(l);
            const int j = x.son[l];
            x.son[l] = static_cast<std::uint16_t>(i);
            x.prnt[j] = static_cast<std::uint16_t>(c);
            if (j < T) x.prnt[j + 1] = static_cast<std::uint16_t>(c);
            x.son[c] = static_cast<std::uint16_t>(j);
            c = l;
        }
        c = x.prnt[c];
    } while (c != 0);  // the root's parent
}

// First children sit at even indices, with the second just after, so a node's low bit is the
// branch taken into it. The root adds no bit. The code is sent in two pieces when longer than 32
// bits, because LzhPutCode takes at most 32. The tree is updated after sending, just as Decode
// updates after reading, so the two trees stay the same.
void LzhEncodeChar(Ctx& x, int symbol)
{
    // Leaf to root; the bit of the root's level goes out first. A tree whose
    // root counts at most 0x8000 is no deeper than 21 levels, but nothing here
    // relies on that.
    std::uint64_t code = 0;
    int length = 0;
    int k = x.prnt[symbol + T];
    do {
        code |= static_cast<std::uint64_t>(k & 1) << length;
        ++length;
        k = x.prnt[k];
    } while (k != R && length < 64);
    if (length > 32) {
        LzhPutCode(x, length - 32, static_cast<std::uint32_t>(code >> 32));
        length = 32;
    }
    LzhPutCode(x, length, static_cast<std::uint32_t>(code));
    LzhUpdateFrequency(x, symbol);
}

// Example: position 100 has upper value 1 and code 0010, then low bits 100100, so ten bits are
// sent, forming the value 164. The upper value must be below 64, the size of the table.
void LzhEncodePosition(Ctx& x, unsigned position)
{
    const unsigned upper = position >> 6;
    const int length = kPosition.length[upper];
    const unsigned code = ((static_cast<unsigned>(kPosition.code[upper]) >> (8 - length)) << 6) | (position & 0x3F);
    LzhPutCode(x, length + 6, code);
}

// ---- the match tree: one binary search tree of ring positions per first byte

void LzhInitTree(Ctx& x)
{
    // rson[N + 1 + b] is the root of the tree for first byte b. dad = NIL marks a position that is
    // in no tree, which LzhDeleteNode skips.
    for (int i = N + 1; i <= N + 256; ++i)
        x.rson[i] = NIL;
    for (int i = 0; i < N; ++i)
        x.dad[i] = NIL;
}

// The first byte in memory as the lowest.
inline std::uint64_t LittleEndian(std::uint64_t v)
{
    // Puts the first byte in the low bits, so a count of trailing zeros finds the first byte that
    // differs in memory order.
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(v);
    return v;
}

// Adds ring position r to the tree of its first byte while tracking the longest match among the
// nodes passed. The comparison starts at byte 1, because byte 0 is the same throughout one tree.
// The initial cmp = 1 sends the first step into the head's rson, which is the only link the head
// uses.
void LzhInsertNode(Ctx& x, int r)
{
    const BYTE* key = &x.ring[r];
    int p = N + 1 + key[0];
    int cmp = 1;
    x.rson[r] = x.lson[r] = NIL;
    x.matchLength = 0;
    for (;;) {
        if (cmp >= 0) {
            if (x.rson[p] != NIL) {
                p = x.rson[p];
            } else {
                x.rson[p] = static_cast<std::uint16_t>(r);
                x.dad[r] = static_cast<std::uint16_t>(p);
                return;
            }
        } else {
            if (x.lson[p] != NIL) {
                p = x.lson[p];
            } else {
                x.lson[p] = static_cast<std::uint16_t>(r);
                x.dad[r] = static_cast<std::uint16_t>(p);
                return;
            }
        }
        // The common prefix over up to F bytes, eight at a time; cmp is the
        // difference of the first bytes that differ.
        const BYTE* other = &x.ring[p];
        int i = 1;
        for (;;) {
            std::uint64_t a, b;
            // Reads run past the ring's end near its top. Encode keeps the ring's first F - 1
            // bytes mirrored after N so those reads see the wrapped bytes.
            std::memcpy(&a, key + i, 8);
            std::memcpy(&b, other + i, 8);
            if (a != b) {
                // Example: when the words first differ in their third byte, the lowest set bit of
                // the XOR lies in bits 16 to 23, so i advances by 2.
                i += __builtin_ctzll(LittleEndian(a) ^ LittleEndian(b)) >> 3;
                if (i >= F)
                    i = F;
                else
                    cmp = key[i] - other[i];
                break;
            }
            i += 8;
            if (i >= F) {
                i = F;
                break;
            }
        }
        if (i > THRESHOLD) {
            // This is the backward distance minus one. With r = 10 and p = 7 it is 2, and Decode
            // recovers p as 10 - 2 - 1.
            const int position = ((r - p) & (N - 1)) - 1;
            if (i > x.matchLength) {
                x.matchPosition = position;
                x.matchLength = i;
                // At a full match of F bytes nothing longer can be found, so r replaces p below.
                if (i >= F) break;
            } else if (i == x.matchLength && position < x.matchPosition) {
                // The nearest of equally long matches.
                x.matchPosition = position;
            }
        }
    }
    // A full match: r takes p's place in the tree.
    x.dad[r] = x.dad[p];
    x.lson[r] = x.lson[p];
    x.rson[r] = x.rson[p];
    x.dad[x.lson[p]] = static_cast<std::uint16_t>(r);
    x.dad[x.rson[p]] = static_cast<std::uint16_t>(r);
    if (x.rson[x.dad[p]] == p)
        x.rson[x.dad[p]] = static_cast<std::uint16_t>(r);
    else
        x.lson[x.dad[p]] = static_cast<std::uint16_t>(r);
    x.dad[p] = NIL;
}

// If p has both children, its predecessor (the rightmost node of the left subtree) is moved into
// its place.
void LzhDeleteNode(Ctx& x, int p)
{
    if (x.dad[p] == NIL) return;
    int q;
    if (x.rson[p] == NIL) {
        q = x.lson[p];
    } else if (x.lson[p] == NIL) {
        q = x.rson[p];
    } else {
        q = x.lson[p];
        if (x.rson[q] != NIL) {
            do {
                q = x.rson[q];
            } while (x.rson[q] != NIL);
            x.rson[x.dad[q]] = x.lson[q];
            x.dad[x.lson[q]] = x.dad[q];
            x.lson[q] = x.lson[p];
            x.dad[x.lson[p]] = static_cast<std::uint16_t>(q);
        }
        x.rson[q] = x.rson[p];
        x.dad[x.rson[p]] = static_cast<std::uint16_t>(q);
    }
    x.dad[q] = x.dad[p];
    if (x.rson[x.dad[p]] == p)
        x.rson[x.dad[p]] = static_cast<std::uint16_t>(q);
    else
        x.lson[x.dad[p]] = static_cast<std::uint16_t>(q);
    x.dad[p] = NIL;
}

void FillRing(Ctx& x)
{
    // The encoder's lookahead beyond the start reads zeros until input arrives. Decode overwrites
    // that part with spaces.
    std::memset(x.ring, ' ', kStart);
    std::memset(x.ring + kStart, 0, sizeof x.ring - kStart);
}

// Bytes the input still holds from its position, when the carrier can say.
bool InputAvailable(Ctx& x, std::uint64_t& bytes)
{
    // Decode uses this only to bound the announced size; a carrier that cannot answer leaves that
    // check out.
    switch (x.mode) {
    case LZH_IO_FILE: {
        LARGE_INTEGER size{}, position{};
        if (!GetFileSizeEx(x.inFile, &size) || !SetFilePointerEx(x.inFile, ToLargeInteger(0), &position, FILE_CURRENT))
            return false;
        bytes = size.QuadPart > position.QuadPart ? static_cast<std::uint64_t>(size.QuadPart - position.QuadPart) : 0;
        return true;
    }
    case LZH_IO_MEMORY:
        // A memory run starts at the buffer's beginning, so the remainder is the whole buffer.
        bytes = x.inMemorySize;
        return true;
    case LZH_IO_STREAM: {
        STATSTG stat{};
        ULARGE_INTEGER position{};
        if (FAILED(x.inStream->Stat(&stat, STATFLAG_NONAME))) return false;
        if (stat.pwcsName) CoTaskMemFree(stat.pwcsName);
        if (FAILED(x.inStream->Seek(ToLargeInteger(0), STREAM_SEEK_CUR, &position))) return false;
        bytes = stat.cbSize.QuadPart > position.QuadPart ? stat.cbSize.QuadPart - position.QuadPart : 0;
        return true;
    }
    case LZH_IO_ARCHIVE:
        try {
            const DWORD length = x.inArchive->GetLength();
            const DWORD position = x.inArchive->GetPosition();
            bytes = length > position ? length - position : 0;
            return true;
        } catch (...) {
            return false;
        }
    default:
        return false;
    }
}

bool CarriersSet(const Ctx& x)
{
    switch (x.mode) {
    case LZH_IO_FILE:
        return x.inFile && x.inFile != INVALID_HANDLE_VALUE && x.outFile && x.outFile != INVALID_HANDLE_VALUE;
    case LZH_IO_MEMORY:
        // Empty memory may come with null pointers.
        return (x.inMemory || x.inMemorySize == 0) && (x.outMemory || x.outMemorySize == 0);
    case LZH_IO_STREAM:
        return x.inStream && x.outStream;
    case LZH_IO_ARCHIVE:
        return x.inArchive && x.outArchive;
    default:
        return false;
    }
}

int Finished(Ctx& x, int result)
{
    // The final flush happens only on success. Any recorded I/O error then turns the result into
    // LZH_ERR_IO, even a data error caused by a failed read.
    if (result == LZH_OK && !FlushOut(x)) result = LZH_ERR_IO;
    if (x.ioResult != S_OK && result != LZH_ERR_OPEN) result = LZH_ERR_IO;
    return result;
}

int Encode(Ctx& x)
{
    // The header is the size in four little-endian bytes: 0x00012345 is written as 45 23 01 00.
    const DWORD size = x.length;
    for (int i = 0; i < 4; ++i)
        PutByte(x, (size >> (8 * i)) & 0xFF);
    if (size == 0) return Finished(x, LZH_OK);
    x.inLimit = size;

    LzhStartHuffman(x);
    LzhInitTree(x);
    FillRing(x);
    int r = kStart;
    int s = 0;
    int len = 0;
    int c = 0;
    // Fills the lookahead with up to F bytes starting at kStart.
    while (len < F && GetInByte(x, c))
        x.ring[r + len++] = static_cast<BYTE>(c);
    x.count = static_cast<DWORD>(len);
    // The F all-space positions before r enter the trees, so input that begins with spaces can
    // match into the prefilled area. Inserting r last leaves its own match in matchLength and
    // matchPosition.
    for (int i = 1; i <= F; ++i)
        LzhInsertNode(x, r - i);
    LzhInsertNode(x, r);
    while (len > 0) {
        // Near the end of input, a match can reach past the remaining lookahead, so it is
        // shortened.
        if (x.matchLength > len) x.matchLength = len;
        if (x.matchLength <= THRESHOLD) {
            x.matchLength = 1;
            LzhEncodeChar(x, x.ring[r]);
        } else {
            // Lengths follow the 256 byte symbols: the shortest match, THRESHOLD + 1, becomes
            // symbol 256.
            LzhEncodeChar(x, 255 - THRESHOLD + x.matchLength);
            LzhEncodePosition(x, static_cast<unsigned>(x.matchPosition));
        }
        // Saved first, because LzhInsertNode overwrites matchLength.
        const int last = x.matchLength;
        int i = 0;
        for (; i < last && GetInByte(x, c); ++i) {
            LzhDeleteNode(x, s);
            x.ring[s] = static_cast<BYTE>(c);
            if (s < F - 1) x.ring[s + N] = static_cast<BYTE>(c);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            LzhInsertNode(x, r);
        }
        x.count += static_cast<DWORD>(i);
        // Input has ended, so the window slides with no new bytes. The lookahead shrinks, and a
        // position is inserted only while bytes remain.
        for (; i < last; ++i) {
            LzhDeleteNode(x, s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len) LzhInsertNode(x, r);
        }
        if (x.outFailed) return Finished(x, LZH_ERR_IO);
    }
    // The last partial byte goes out with zero bits below the code.
    if (x.putCount > 0) PutByte(x, static_cast<unsigned>(x.putBuffer >> 56));
    // An input that ended before the size it announced.
    if (x.count != size) Fail(x, STG_E_READFAULT);
    return Finished(x, LZH_OK);
}

// Reads the size header, then decodes symbols until that many bytes are out. Input that ends early
// or points past the size is refused as LZH_ERR_DATA.
int Decode(Ctx& x)
{
    std::uint64_t available = 0;
    const bool known = InputAvailable(x, available);
    DWORD size = 0;
    for (int i = 0; i < 4; ++i) {
        int b = 0;
        if (!GetInByte(x, b)) return Finished(x, LZH_ERR_DATA);
        size |= static_cast<DWORD>(b) << (8 * i);
    }
    x.length = size;
    if (size == 0) return Finished(x, LZH_OK);
    // Refused before anything is written.
    if (known && size > LzhMaxOriginalSize(available > 4 ? available - 4 : 0)) return Finished(x, LZH_ERR_DATA);

    LzhStartHuffman(x);
    FillRing(x);
    // Spaces throughout: a damaged stream that reaches back before the start
    // reads spaces, as a valid one does.
    std::memset(x.ring + kStart, ' ', N - kStart);
    unsigned r = kStart;
    DWORD remaining = size;
    BYTE* const ring = x.ring;
    while (remaining > 0) {
        // Makes room for F bytes, the longest match the encoder sends, so a match is always copied
        // into the buffer in one piece.
        if (x.outCount + F > kIoSize && !FlushOut(x)) return Finished(x, LZH_ERR_IO);
        if (x.bitCount < 40) FillBits(x);

        // Root to leaf: a 1 bit takes the second child.
        unsigned c = x.son[R];
        std::uint64_t bits = x.bitBuffer;
        int used = 0;
        // Inner nodes are below T and leaves are T or more.
        while (c < static_cast<unsigned>(T)) {
            c = x.son[c + static_cast<unsigned>(bits >> 63)];
            bits <<= 1;
            ++used;
        }
        c -= T;
        unsigned position = 0;
        // Example: bits 0010 100100 give a top byte of 0x29, which maps to value 1 with length 4.
        // Shifting right by 54 and masking gives 36, so the position is 64 + 36 = 100.
        if (c >= 256) {
            const unsigned top = static_cast<unsigned>(bits >> 56);
            const int length = kPosition.valueLength[top];
            position = (static_cast<unsigned>(kPosition.value[top]) << 6) |
                       (static_cast<unsigned>(bits >> (58 - length)) & 0x3F);
            bits <<= length + 6;
            used += length + 6;
        }
        x.bitBuffer = bits;
        x.bitCount -= used;
        // Bits past the end of the input: the stream was cut short.
        if (x.bitCount < x.padBits) return Finished(x, LZH_ERR_DATA);
        LzhUpdateFrequency(x, static_cast<int>(c));

        BYTE* out = x.outBuffer + x.outCount;
        if (c < 256) {
            ring[r] = static_cast<BYTE>(c);
            r = (r + 1) & (N - 1);
            *out = static_cast<BYTE>(c);
            ++x.outCount;
            --remaining;
        } else {
            const unsigned length = c - (255 - THRESHOLD);
            // A match past the announced size comes from no encoder.
            if (length > remaining) return Finished(x, LZH_ERR_DATA);
            // With position 0, from = r - 1, and the loop repeats the last byte. Copying byte by
            // byte lets a match overlap the bytes it writes.
            unsigned from = (r - position - 1) & (N - 1);
            for (unsigned k = 0; k < length; ++k) {
                const BYTE b = ring[from];
                from = (from + 1) & (N - 1);
                ring[r] = b;
                r = (r + 1) & (N - 1);
                out[k] = b;
            }
            x.outCount += length;
            remaining -= length;
        }
    }
    x.count = size;
    return Finished(x, LZH_OK);
}

// ---- file helpers

std::atomic<unsigned> g_tempNumber{0};

// A new file beside `target` that the run writes before it is renamed.
HANDLE CreateTempBeside(LPCWSTR target, std::u16string& path)
{
    // CREATE_NEW refuses a name that is taken, so a fresh number is tried up to 100 times. Any
    // other error ends the search.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char number[16];
        const int n = std::snprintf(number, sizeof number, "%u", g_tempNumber.fetch_add(1) + 1u);
        path = target;
        path += u".~lzh";
        for (int i = 0; i < n; ++i)
            path += static_cast<char16_t>(number[i]);
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

int RunFiles(Ctx* x, LPCWSTR input, LPCWSTR output, bool encode)
{
    if (!x || !input || !output) return LZH_ERR_OPEN;
    HANDLE in = CreateFileW(input, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return LZH_ERR_OPEN;
    std::u16string temp, target;
    HANDLE out = INVALID_HANDLE_VALUE;
    try {
        // Through a link the file it leads to is replaced; a folder, FIFO or
        // device never is.
        std::string named, resolved;
        // Only a path that resolves gets a temporary file; otherwise out stays invalid and the run
        // fails with LZH_ERR_OPEN.
        if (PosixPathFromWide(output, named) == ERROR_SUCCESS && ResolveSaveTarget(named, resolved) == ERROR_SUCCESS) {
            target = WidePathFromPosix(resolved);
            out = CreateTempBeside(target.c_str(), temp);
        }
    } catch (const std::bad_alloc&) {
    }
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return LZH_ERR_OPEN;
    }
    ResetRun(*x);
    x->mode = LZH_IO_FILE;
    x->inFile = in;
    x->outFile = out;
    int result = LZH_OK;
    if (encode) {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(in, &size)) {
            Fail(*x, HRESULT_FROM_WIN32(GetLastError()));
            result = LZH_ERR_IO;
        } else if (size.QuadPart > 0xFFFFFFFFll) {
            Fail(*x, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
            result = LZH_ERR_IO;
        } else {
            x->length = static_cast<DWORD>(size.QuadPart);
            result = LzhEncode(x);
        }
    } else {
        result = LzhDecode(x);
    }
    CloseHandle(in);
    // A failed close can mean lost data, so it fails an otherwise good run.
    if (!CloseHandle(out) && result == LZH_OK) {
        Fail(*x, HRESULT_FROM_WIN32(GetLastError()));
        result = LZH_ERR_IO;
    }
    x->inFile = x->outFile = nullptr;
    // The target is replaced only after a complete, closed output. On any failure the temporary
    // file is removed and the target stays as it was.
    if (result == LZH_OK && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) result = LZH_ERR_OPEN;
    if (result != LZH_OK) DeleteFileW(temp.c_str());
    return result;
}

// Sets length to the bytes from the stream's position to its end, refusing more than 32 bits can
// hold.
int StreamSize(Ctx& x, IStream* in)
{
    STATSTG stat{};
    ULARGE_INTEGER position{};
    HRESULT hr = in->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr)) {
        if (stat.pwcsName) CoTaskMemFree(stat.pwcsName);
        hr = in->Seek(ToLargeInteger(0), STREAM_SEEK_CUR, &position);
    }
    if (FAILED(hr)) {
        Fail(x, hr);
        return LZH_ERR_IO;
    }
    const ULONGLONG left = stat.cbSize.QuadPart > position.QuadPart ? stat.cbSize.QuadPart - position.QuadPart : 0;
    if (left > 0xFFFFFFFFull) {
        Fail(x, STG_E_DOCFILETOOLARGE);
        return LZH_ERR_IO;
    }
    x.length = static_cast<DWORD>(left);
    return LZH_OK;
}

HRESULT ResultOf(const Ctx& x, int result)
{
    switch (result) {
    case LZH_OK:
        return S_OK;
    case LZH_ERR_DATA:
        return STG_E_DOCFILECORRUPT;
    case LZH_ERR_OPEN:
        return E_POINTER;
    default:
        // An I/O failure reports the carrier's own error when one was kept.
        return x.ioResult != S_OK ? x.ioResult : STG_E_WRITEFAULT;
    }
}

} // namespace

// ---- the coders

int LzhEncode(LzhContext* context)
{
    // length must already be set; ResetRun leaves it as the caller set it.
    if (!context) return LZH_ERR_OPEN;
    ResetRun(*context);
    if (!CarriersSet(*context)) return LZH_ERR_OPEN;
    return Encode(*context);
}

int LzhDecode(LzhContext* context)
{
    if (!context) return LZH_ERR_OPEN;
    ResetRun(*context);
    // Stays 0 until the header has been read.
    context->length = 0;
    if (!CarriersSet(*context)) return LZH_ERR_OPEN;
    return Decode(*context);
}

// ---- entry points

int LzhEncodeFile(LzhContext* context, LPCWSTR input, LPCWSTR output)
{
    return RunFiles(context, input, output, true);
}

int LzhDecodeFile(LzhContext* context, LPCWSTR input, LPCWSTR output)
{
    return RunFiles(context, input, output, false);
}

namespace {

bool SetMemory(Ctx* x, const void* input, std::size_t inputSize, void* output, std::size_t outputSize)
{
    // A null pointer is allowed only with a size of zero.
    if (!x || (!input && inputSize) || (!output && outputSize)) return false;
    x->mode = LZH_IO_MEMORY;
    x->inMemory = static_cast<const BYTE*>(input);
    x->inMemorySize = inputSize;
    x->outMemory = static_cast<BYTE*>(output);
    x->outMemorySize = outputSize;
    return true;
}

} // namespace

int LzhEncodeMemory(LzhContext* context, const void* input, std::size_t inputSize, void* output,
                    std::size_t outputSize)
{
    if (!SetMemory(context, input, inputSize, output, outputSize)) return LZH_ERR_OPEN;
    if (inputSize > 0xFFFFFFFFull) {
        // Reset first, so the error lands in a fresh ioResult.
        ResetRun(*context);
        Fail(*context, STG_E_DOCFILETOOLARGE);
        return LZH_ERR_IO;
    }
    context->length = static_cast<DWORD>(inputSize);
    return LzhEncode(context);
}

int LzhDecodeMemory(LzhContext* context, const void* input, std::size_t inputSize, void* output,
                    std::size_t outputSize)
{
    if (!SetMemory(context, input, inputSize, output, outputSize)) return LZH_ERR_OPEN;
    return LzhDecode(context);
}

int LzhEncodeStream(LzhContext* context, IStream* input, IStream* output)
{
    if (!context || !input || !output) return LZH_ERR_OPEN;
    context->mode = LZH_IO_STREAM;
    context->inStream = input;
    context->outStream = output;
    // Reset before StreamSize, so a failure it records is not mixed with an earlier run's.
    ResetRun(*context);
    if (StreamSize(*context, input) != LZH_OK) return LZH_ERR_IO;
    return LzhEncode(context);
}

int LzhDecodeStream(LzhContext* context, IStream* input, IStream* output)
{
    if (!context || !input || !output) return LZH_ERR_OPEN;
    context->mode = LZH_IO_STREAM;
    context->inStream = input;
    context->outStream = output;
    return LzhDecode(context);
}

int LzhEncodeArchive(LzhContext* context, CArchiveBase* output)
{
    // The caller sets inArchive beforehand, as RunOnStreams does.
    if (!context || !output || !context->inArchive) return LZH_ERR_OPEN;
    context->mode = LZH_IO_ARCHIVE;
    context->outArchive = output;
    try {
        const DWORD length = context->inArchive->GetLength();
        const DWORD position = context->inArchive->GetPosition();
        // The original size is what the input archive holds from its position to its end.
        context->length = length > position ? length - position : 0;
    } catch (const CArchiveBaseException& e) {
        ResetRun(*context);
        Fail(*context, e.GetCode());
        return LZH_ERR_IO;
    } catch (...) {
        ResetRun(*context);
        Fail(*context, E_UNEXPECTED);
        return LZH_ERR_IO;
    }
    return LzhEncode(context);
}

int LzhDecodeArchive(LzhContext* context, CArchiveBase* output)
{
    if (!context || !output || !context->inArchive) return LZH_ERR_OPEN;
    context->mode = LZH_IO_ARCHIVE;
    context->outArchive = output;
    return LzhDecode(context);
}

// ---- CLzhProcessor

namespace {

// Wraps the two streams in archives: a reading archive over in, set as the context's input, and a
// buffered one over out handed to run. On success, the buffered output is finished inside the try
// so its last write can still fail the call.
template <class Run>
HRESULT RunOnStreams(IStream* in, IStream* out, Run run)
{
    if (!in || !out) return E_POINTER;
    try {
        auto context = std::make_unique<LzhContext>();
        CStreamArchive input(CArchiveBase::load, in);
        CBufferedStreamArchive output(out);
        context->inArchive = &input;
        const int result = run(context.get(), &output);
        if (result != LZH_OK) return ResultOf(*context, result);
        // Inside the handler, so that the last write-out is reported too.
        output.Finish();
        return S_OK;
    } catch (const CArchiveBaseException& e) {
        return e.GetCode();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace

HRESULT CLzhProcessor::Encode(IStream* in, IStream* out)
{
    // Refuses input longer than 32 bits before anything is written, because the archive reports
    // only 32-bit lengths.
    if (!in || !out) return E_POINTER;
    // The archive sees 32-bit lengths only.
    STATSTG stat{};
    ULARGE_INTEGER position{};
    if (SUCCEEDED(in->Stat(&stat, STATFLAG_NONAME))) {
        if (stat.pwcsName) CoTaskMemFree(stat.pwcsName);
        if (SUCCEEDED(in->Seek(ToLargeInteger(0), STREAM_SEEK_CUR, &position)) &&
            stat.cbSize.QuadPart > position.QuadPart && stat.cbSize.QuadPart - position.QuadPart > 0xFFFFFFFFull)
            return STG_E_DOCFILETOOLARGE;
    }
    return RunOnStreams(in, out, [](LzhContext* c, CArchiveBase* o) { return LzhEncodeArchive(c, o); });
}

HRESULT CLzhProcessor::Decode(IStream* in, IStream* out)
{
    return RunOnStreams(in, out, [](LzhContext* c, CArchiveBase* o) { return LzhDecodeArchive(c, o); });
}
