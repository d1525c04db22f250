// The LZH coder: LZHUF (LZSS in a 4096-byte ring, one adaptive Huffman code
// for literals and match lengths, a fixed prefix code for the upper bits of
// match positions) with the original length as a uint32 in front. The byte
// format is described in docs/formats/compressed-stream.md.
//
// CLzhProcessor codes between two IStreams (the compressed lock bytes use
// it); the Lzh* functions code between files, memory buffers, streams and
// archives through a caller's LzhContext.
//
// A decoder never trusts the stored length: a length larger than the code
// bytes can produce (LzhMaxOriginalSize) is refused before anything is
// written, and a stream that ends before the length is reached, or whose
// last match runs past it, is damaged. Both are LZH_ERR_DATA here and
// STG_E_DOCFILECORRUPT from CLzhProcessor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/objidl.h"
#include "platform/win/types.h"
#include "storage/archive.h"

// Results of the Lzh* functions.
inline constexpr int LZH_OK = 0;
// A file cannot be opened or created, or a carrier is null.
inline constexpr int LZH_ERR_OPEN = -1;
// Compressed input without its length, cut short, damaged, or announcing
// more bytes than it can hold.
inline constexpr int LZH_ERR_DATA = -2;
// A carrier failed (a read or write error, a full output buffer, an input
// that delivered fewer bytes than its size promised, a size of 4 GiB or
// more); LzhContext::ioResult holds the reason.
inline constexpr int LZH_ERR_IO = -3;

// The most original bytes that `codeBytes` bytes of code (the bytes after the
// length) can describe: every bit yields at most 6 bytes, since the shortest
// match is a 1-bit length code and a 9-bit position for 60 bytes, and the
// shortest literal is 1 bit for 1 byte.
constexpr std::uint64_t LzhMaxOriginalSize(std::uint64_t codeBytes) { return codeBytes * 48; }

// How the coder reaches its input and output.
enum LzhIoMode : int {
    LZH_IO_FILE = 0,
    LZH_IO_MEMORY = 1,
    LZH_IO_STREAM = 2,
    LZH_IO_ARCHIVE = 3,
};

// One coder run's state. Large (some 180 KiB): allocate it once, on the heap,
// and reuse it freely; every entry point resets what it uses. The carriers
// are set by the entry points, except `inArchive`, which the caller of
// LzhEncodeArchive and LzhDecodeArchive sets. After a run `length` is the
// original size, `count` the original bytes coded, `written` the bytes put
// out, and `ioResult` the first carrier failure (S_OK when none).
struct LzhContext {
    static constexpr int N = 4096;  // ring size
    static constexpr int F = 60;  // look-ahead, longest match
    static constexpr int THRESHOLD = 2;  // longest match coded as literals
    static constexpr int N_CHAR = 256 - THRESHOLD + F;  // 314 symbols
    static constexpr int T = N_CHAR * 2 - 1;  // 627 tree nodes
    static constexpr int R = T - 1;  // root
    static constexpr int NIL = N;  // no node in the match tree
    static constexpr unsigned MAX_FREQ = 0x8000;
    static constexpr std::size_t kIoSize = 65536;

    // ---- carriers
    int mode = LZH_IO_MEMORY;
    HANDLE inFile = nullptr;
    HANDLE outFile = nullptr;
    const BYTE* inMemory = nullptr;
    std::size_t inMemorySize = 0;
    BYTE* outMemory = nullptr;
    std::size_t outMemorySize = 0;
    IStream* inStream = nullptr;
    IStream* outStream = nullptr;
    CArchiveBase* inArchive = nullptr;
    CArchiveBase* outArchive = nullptr;

    // ---- results of the run
    DWORD length = 0;
    DWORD count = 0;
    std::uint64_t written = 0;
    HRESULT ioResult = S_OK;

    // ---- the coder's own (the tables live here so that a run allocates nothing)
    // After the ring, F - 1 bytes mirror its start, and 8 more let the
    // matcher compare a word at a time.
    BYTE ring[N + F - 1 + 8];
    std::uint16_t lson[N + 1];
    std::uint16_t rson[N + 257];  // N + 1 + c: root of the tree of first byte c
    std::uint16_t dad[N + 1];
    int matchLength = 0;
    int matchPosition = 0;
    std::uint16_t freq[T + 1];  // freq[T]: sentinel
    std::uint16_t prnt[T + N_CHAR];  // [T + c]: the leaf of symbol c
    std::uint16_t son[T];  // son[i], son[i] + 1; >= T: a leaf (symbol + T)

    std::uint64_t bitBuffer = 0;  // reading: next bit at the top
    int bitCount = 0;
    int padBits = 0;  // zero bits after the end of the input, at the tail of bitBuffer
    std::uint64_t putBuffer = 0;  // writing: next free bit at 63 - putCount
    int putCount = 0;

    // Input and output pass through these in large pieces.
    const BYTE* inCur = nullptr;
    const BYTE* inEnd = nullptr;
    bool inEof = false;
    std::uint64_t inLimit = 0;  // bytes still to take from the carrier
    std::uint64_t inTaken = 0;  // bytes taken from it so far
    std::size_t outCount = 0;
    bool outFailed = false;
    BYTE inBuffer[kIoSize];
    BYTE outBuffer[kIoSize];
};

// The coders themselves, on the carriers the context holds: LZH_OK,
// LZH_ERR_DATA (decoding only) or LZH_ERR_IO. Encoding codes `length` bytes.
int LzhEncode(LzhContext* context);
int LzhDecode(LzhContext* context);

// Between files: the input opened for reading with read sharing and
// OPEN_EXISTING (the encoder's length is its size), the output for writing.
// The output appears at `output` only when the whole run succeeds (it is
// written to a temporary file beside it and renamed), so a damaged input
// never replaces an earlier file. LZH_ERR_OPEN when a file cannot be opened,
// created or put in place.
int LzhEncodeFile(LzhContext* context, LPCWSTR input, LPCWSTR output);
int LzhDecodeFile(LzhContext* context, LPCWSTR input, LPCWSTR output);

// Between memory buffers; the encoder's length is `inputSize`. Output that
// does not fit is LZH_ERR_IO (STG_E_MEDIUMFULL) after filling the buffer;
// context->written is the number of bytes put into it.
int LzhEncodeMemory(LzhContext* context, const void* input, std::size_t inputSize, void* output,
                    std::size_t outputSize);
int LzhDecodeMemory(LzhContext* context, const void* input, std::size_t inputSize, void* output,
                    std::size_t outputSize);

// Between streams, from the input's position to its end (the encoder's
// length is the size from Stat less the position). LZH_ERR_OPEN when
// either is null.
int LzhEncodeStream(LzhContext* context, IStream* input, IStream* output);
int LzhDecodeStream(LzhContext* context, IStream* input, IStream* output);

// Between archives: the input is context->inArchive, from its position to its
// length. Archive exceptions are caught: their code lands in ioResult.
// LZH_ERR_OPEN when either archive is null.
int LzhEncodeArchive(LzhContext* context, CArchiveBase* output);
int LzhDecodeArchive(LzhContext* context, CArchiveBase* output);

// Codes from the input stream's position to its end into the output stream
// at its position: a load stream archive on the input, a 64 KiB buffered
// store archive on the output. S_OK; the code of an archive exception (the
// stream's failure, STG_E_WRITEFAULT for a short write); STG_E_DOCFILECORRUPT
// for compressed input that is missing, damaged or announces more than it
// can hold; STG_E_DOCFILETOOLARGE for an input of 4 GiB or more; E_POINTER
// for a null stream; E_OUTOFMEMORY; E_UNEXPECTED for any other failure.
class CLzhProcessor {
public:
    HRESULT Encode(IStream* in, IStream* out);
    HRESULT Decode(IStream* in, IStream* out);
};
