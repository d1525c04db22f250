// The IDEA processor: turns the bytes of one stream into a ciphered stream
// on another and back (format: docs/formats/ciphered-stream.md).
//
// IDEA (64-bit blocks, 128-bit key) is used block by block in electronic-
// codebook mode, with no chaining and no integrity check. The format exists
// for compatibility with stored files and packages; it hides bytes from a
// casual look but does not protect them: equal blocks give equal cipher
// blocks, and a wrong password decodes, without any error, to wrong bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/objidl.h"
#include "platform/win/errors.h"
#include "platform/win/types.h"

// The process-wide password; processors made without a password take it.
extern std::u16string IdeaKeyPassword;

// A ciphered stream that is empty, truncated, longer than its length field
// says, or otherwise not of the format.
inline constexpr HRESULT E_IDEA_INVALIDDATA = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

inline constexpr std::size_t kIdeaKeyWords = 8;
inline constexpr std::size_t kIdeaSubkeys = 52;
inline constexpr std::size_t kIdeaBlockBytes = 8;

// Encode and Decode run on a key that is fixed when the processor is made,
// so that one processor always ciphers and deciphers alike whatever becomes
// of IdeaKeyPassword later.
//
// Results: S_OK; E_POINTER when one stream is null (both null: nothing
// happens, S_OK); a failed stream call's own result; STG_E_WRITEFAULT for a
// write that takes fewer bytes than given; STG_E_READFAULT when the input
// ends before the size its Stat reported; STG_E_DOCFILETOOLARGE for an input
// of 4 GiB or more (the length field has 32 bits); E_IDEA_INVALIDDATA for a
// damaged ciphered stream (Decode), found before anything is written when
// the input can tell its size.
class CIDEAProcessor {
public:
    CIDEAProcessor(); // takes the key from IdeaKeyPassword now
    explicit CIDEAProcessor(const std::u16string& password);

    // Ciphers the input from its position to its end into the output at its
    // position. The length field is the number of bytes from that position.
    HRESULT Encode(IStream* in, IStream* out);
    // Deciphers from the input's position into the output at its position.
    HRESULT Decode(IStream* in, IStream* out);

private:
    WORD m_encrypt[kIdeaSubkeys];
    WORD m_decrypt[kIdeaSubkeys];
};

// ---- the building blocks ----

// Multiplication modulo 65537, the word 0 standing for 65536.
WORD IdeaMul(WORD a, WORD b);
// The inverse under IdeaMul (0 and 1 are their own).
WORD IdeaMulInverse(WORD a);

// The key of a password's ANSI (Windows-1252) bytes up to the first NUL: word
// 0 is c0 * 256, word i (1 <= i < min(n, 8)) is ci * 256 + c(i-1), the rest 0.
// Bytes after the eighth do not count. A null text is empty.
void IdeaKeyFromPassword(LPCSTR ansi, WORD key[kIdeaKeyWords]);
// The key of a wide password as the processors make it: its Windows-1252
// form (a character outside it counts as '?'), up to the first NUL.
void IdeaKeyFromWidePassword(std::u16string_view password, WORD key[kIdeaKeyWords]);
// The standard schedule: 52 encryption subkeys, word 0 the key's first 16 bits.
void IdeaExpandKey(const WORD key[kIdeaKeyWords], WORD subkeys[kIdeaSubkeys]);
// The decryption subkeys of encryption subkeys.
void IdeaInvertKey(const WORD encrypt[kIdeaSubkeys], WORD decrypt[kIdeaSubkeys]);
// One block of four words through eight rounds and the output transformation.
void IdeaCipherBlock(const WORD subkeys[kIdeaSubkeys], const WORD in[4], WORD out[4]);

// ---- many blocks at once ----

enum class IdeaForm {
    kScalar,
    kSse2, // 8 blocks per step in 16-bit lanes
    kAvx2, // 16 blocks per step
    kAvx512, // 32 blocks per step (AVX-512 BW)
};
enum class IdeaWordOrder { kBigEndian, kLittleEndian };

bool IdeaFormSupported(IdeaForm form);
IdeaForm IdeaBestForm();

// Ciphers `blocks` blocks of 8 bytes from `in` to `out` (which may be the
// same buffer, not otherwise overlapping), reading each 16-bit word in
// `inOrder` and writing it in `outOrder`. The stream format enciphers
// big-endian words into little-endian ones and deciphers the other way.
void IdeaCipherBlocks(const WORD subkeys[kIdeaSubkeys], const BYTE* in, BYTE* out, std::size_t blocks,
                      IdeaWordOrder inOrder, IdeaWordOrder outOrder);
// The same in a given form, which must be supported.
void IdeaCipherBlocksWith(IdeaForm form, const WORD subkeys[kIdeaSubkeys], const BYTE* in, BYTE* out,
                          std::size_t blocks, IdeaWordOrder inOrder, IdeaWordOrder outOrder);

// ---- the stream runs and their byte-level access ----

// The state of one run: the decoder's output buffer, the end flag, and the
// first failure of a stream call.
struct IdeaStreamState {
    static constexpr std::size_t kBufferSize = 2048;
    BYTE buffer[kBufferSize];
    std::size_t fill = 0;
    bool end = false;
    HRESULT error = S_OK;
};

// Run a whole stream with the key of `password` (converted to ANSI; null
// counts as empty), with the results of CIDEAProcessor. The state ends with
// its end flag set when the input was read to its end, and the run's result.
HRESULT IdeaEncryptWithPassword(IStream* in, IStream* out, IdeaStreamState& state, LPCWSTR password);
HRESULT IdeaDecryptWithPassword(IStream* in, IStream* out, IdeaStreamState& state, LPCWSTR password);
// The same with a key made already.
HRESULT IdeaEncryptStream(IStream* in, IStream* out, IdeaStreamState& state, const WORD key[kIdeaKeyWords]);
HRESULT IdeaDecryptStream(IStream* in, IStream* out, IdeaStreamState& state, const WORD key[kIdeaKeyWords]);

// One byte, or one word of two bytes little-endian. A short or failed read
// sets the end flag (a failure is also kept in `error`) and gives false.
bool IdeaReadByte(IStream* in, IdeaStreamState& state, BYTE& byte);
bool IdeaReadWord(IStream* in, IdeaStreamState& state, WORD& word);
// Adds a byte to the buffer, first writing a full buffer out.
HRESULT IdeaPutByte(IStream* out, IdeaStreamState& state, BYTE byte);
// Writes what the buffer holds and empties it.
HRESULT IdeaFlushBytes(IStream* out, IdeaStreamState& state);
// Two bytes, little-endian.
HRESULT IdeaWriteWord(IStream* out, IdeaStreamState& state, WORD word);

namespace idea_detail {
// The forms' batch kernels. Words are read byte-swapped when swapIn and
// written byte-swapped when swapOut (relative to the host's little-endian).
using BlocksFn = void (*)(const WORD* subkeys, const BYTE* in, BYTE* out, std::size_t blocks, bool swapIn,
                          bool swapOut);
#if defined(__x86_64__)
void Sse2Blocks(const WORD* subkeys, const BYTE* in, BYTE* out, std::size_t blocks, bool swapIn, bool swapOut);
void Avx2Blocks(const WORD* subkeys, const BYTE* in, BYTE* out, std::size_t blocks, bool swapIn, bool swapOut);
void Avx512Blocks(const WORD* subkeys, const BYTE* in, BYTE* out, std::size_t blocks, bool swapIn, bool swapOut);
#endif
} // namespace idea_detail
