// The IDEA processor: key making, the scalar cipher, the choice of batch
// form, and the stream runs.
#include "storage/idea.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/win/text.h"

// Read by the default CIDEAProcessor constructor only at construction; a processor keeps its own
// subkeys, so later changes here do not reach it.
std::u16string IdeaKeyPassword;

// ---- the building blocks ----

WORD IdeaMul(WORD a, WORD b)
{
    // 0 stands for 65536, which is -1 modulo 65537.
    if (a == 0) return static_cast<WORD>(1 - b);
    if (b == 0) return static_cast<WORD>(1 - a);
    // Both words are nonzero here, so the product is at most 65535 * 65535 and fits in 32 bits.
    // Example: a = b = 256 gives p = 65536, lo = 0, hi = 1; lo < hi, so the result is 0 - 1 + 1 =
    // 0, which stands for 65536, the true product.
    const std::uint32_t p = static_cast<std::uint32_t>(a) * b;
    const WORD lo = static_cast<WORD>(p), hi = static_cast<WORD>(p >> 16);
    // p = hi * 65536 + lo = lo - hi (mod 65537); a borrow wraps by 65537.
    return static_cast<WORD>(lo - hi + (lo < hi ? 1 : 0));
}

WORD IdeaMulInverse(WORD a)
{
    // The group has order 65536, so a^65535 is the inverse.
    WORD result = 1, base = a;
    // Square-and-multiply over the sixteen one-bits of 65535. For 0, which is -1, an odd power
    // gives -1 again, so 0 comes back 0; 1 stays 1.
    for (unsigned e = 65535; e; e >>= 1) {
        if (e & 1) result = IdeaMul(result, base);
        base = IdeaMul(base, base);
    }
    return result;
}

// Example: bytes 0x41, 0x42 give n = 2, key[0] = 0x4100, key[1] = 0x4241, and words 2 to 7 keep
// the 0 written by the fill.
void IdeaKeyFromPassword(LPCSTR ansi, WORD key[kIdeaKeyWords])
{
    // The fill comes first so that a null or short text leaves every unused word at 0.
    std::fill(key, key + kIdeaKeyWords, WORD{0});
    if (!ansi) return;
    std::size_t n = 0;
    while (n < kIdeaKeyWords && ansi[n])
        ++n;
    const auto byte = [&](std::size_t i) { return static_cast<WORD>(static_cast<unsigned char>(ansi[i])); };
    if (n) key[0] = static_cast<WORD>(byte(0) << 8);
    for (std::size_t i = 1; i < n; ++i)
        key[i] = static_cast<WORD>(byte(i) << 8 | byte(i - 1));
}

void IdeaExpandKey(const WORD key[kIdeaKeyWords], WORD subkeys[kIdeaSubkeys])
{
    // Eight subkeys at a time are the 128-bit key, rotated 25 bits left
    // between the groups.
    std::uint64_t hi = 0, lo = 0;
    // hi holds key words 0 to 3 and lo words 4 to 7, each with the earlier word in the higher
    // bits.
    for (std::size_t i = 0; i < 4; ++i) {
        hi = hi << 16 | key[i];
        lo = lo << 16 | key[i + 4];
    }
    for (std::size_t i = 0; i < kIdeaSubkeys; ++i) {
        const std::size_t j = i % 8;
        // The rotation runs before subkeys 8, 16, ..., 48, six times in all. Subkeys 48 to 51 are
        // the first four words of the seventh group.
        if (i && !j) {
            // Each half gives its top 25 bits to the other half, so the pair rotates as one
            // 128-bit value.
            const std::uint64_t h = hi << 25 | lo >> 39;
            lo = lo << 25 | hi >> 39;
            hi = h;
        }
        const std::uint64_t half = j < 4 ? hi : lo;
        // Word j % 4 is counted from the top of its half: shift 48 for word 0, down to 0 for word
        // 3.
        subkeys[i] = static_cast<WORD>(half >> (48 - 16 * (j % 4)));
    }
}

void IdeaInvertKey(const WORD encrypt[kIdeaSubkeys], WORD decrypt[kIdeaSubkeys])
{
    // Decryption round r undoes encryption round 8 - r (round 8 being the
    // output transformation); its middle additions trade places except in
    // the first and the last.
    for (std::size_t r = 0; r <= 8; ++r) {
        // For r = 0, e is encryption subkeys 48 to 51, the output transformation.
        const WORD* e = encrypt + 6 * (8 - r);
        WORD* d = decrypt + 6 * r;
        const bool outer = r == 0 || r == 8;
        d[0] = IdeaMulInverse(e[0]);
        // Additive inverses modulo 65536. The inner rounds exchange them because each encryption
        // round ends by exchanging x2 and x3.
        d[1] = static_cast<WORD>(0 - e[outer ? 1 : 2]);
        d[2] = static_cast<WORD>(0 - e[outer ? 2 : 1]);
        d[3] = IdeaMulInverse(e[3]);
        // The last decryption step is an output transformation with four subkeys (48 to 51), so it
        // has no d[4] or d[5]. Its e is encrypt + 0, and reading e[-2] there would run before the
        // array.
        if (r < 8) {
            // The multiply-add subkeys come unchanged from the round before, e.g. r = 0 takes
            // encrypt[46] and encrypt[47].
            d[4] = e[-2];
            d[5] = e[-1];
        }
    }
}

// The same function enciphers and deciphers; only the subkey table differs.
void IdeaCipherBlock(const WORD subkeys[kIdeaSubkeys], const WORD in[4], WORD out[4])
{
    WORD x1 = in[0], x2 = in[1], x3 = in[2], x4 = in[3];
    const WORD* k = subkeys;
    for (int round = 0; round < 8; ++round, k += 6) {
        x1 = IdeaMul(x1, k[0]);
        x2 = static_cast<WORD>(x2 + k[1]);
        x3 = static_cast<WORD>(x3 + k[2]);
        x4 = IdeaMul(x4, k[3]);
        // The multiply-add structure mixes the xor of the two outer words and of the two middle
        // words.
        WORD t0 = IdeaMul(x1 ^ x3, k[4]);
        const WORD t1 = IdeaMul(static_cast<WORD>(t0 + (x2 ^ x4)), k[5]);
        t0 = static_cast<WORD>(t0 + t1);
        x1 ^= t1;
        x4 ^= t0;
        // x2 and x3 trade places here, each xored with the other multiply-add output.
        const WORD middle = x2 ^ t0;
        x2 = x3 ^ t1;
        x3 = middle;
    }
    // The output transformation undoes the last round's exchange.
    out[0] = IdeaMul(x1, k[0]);
    // x3 and x2 are read crossed, cancelling the exchange of round 8.
    out[1] = static_cast<WORD>(x3 + k[1]);
    out[2] = static_cast<WORD>(x2 + k[2]);
    out[3] = IdeaMul(x4, k[3]);
}

// ---- many blocks at once ----

namespace {

// Each block is read into words before anything is written, so in and out may be the same buffer.
void ScalarBlocks(const WORD* subkeys, const BYTE* in, BYTE* out, std::size_t blocks, bool swapIn, bool swapOut)
{
    // The scalar form reads bytes, so "swapped" simply means big-endian here.
    for (std::size_t b = 0; b < blocks; ++b, in += 8, out += 8) {
        WORD words[4], result[4];
        // Example: bytes 0x12, 0x34 give 0x1234 when swapIn and 0x3412 otherwise.
        for (int i = 0; i < 4; ++i)
            words[i] = swapIn ? static_cast<WORD>(in[2 * i] << 8 | in[2 * i + 1])
                              : static_cast<WORD>(in[2 * i + 1] << 8 | in[2 * i]);
        IdeaCipherBlock(subkeys, words, result);
        for (int i = 0; i < 4; ++i) {
            const BYTE high = static_cast<BYTE>(result[i] >> 8), low = static_cast<BYTE>(result[i]);
            out[2 * i] = swapOut ? high : low;
            out[2 * i + 1] = swapOut ? low : high;
        }
    }
}

// Support is not checked here. Without __x86_64__ every form maps to the scalar kernel.
idea_detail::BlocksFn KernelFor(IdeaForm form)
{
    switch (form) {
#if defined(__x86_64__)
    case IdeaForm::kSse2:
        return idea_detail::Sse2Blocks;
    case IdeaForm::kAvx2:
        return idea_detail::Avx2Blocks;
    case IdeaForm::kAvx512:
        return idea_detail::Avx512Blocks;
#endif
    default:
        return ScalarBlocks;
    }
}

} // namespace

bool IdeaFormSupported(IdeaForm form)
{
#if defined(__x86_64__)
    // __builtin_cpu_supports needs the CPU model data filled in, which the init call does even if
    // it runs before the runtime's own constructor.
    __builtin_cpu_init(); // callers may come from static initialisers
#endif
    switch (form) {
    case IdeaForm::kScalar:
        return true;
#if defined(__x86_64__)
    case IdeaForm::kSse2:
        return true; // part of x86-64
    case IdeaForm::kAvx2:
        return __builtin_cpu_supports("avx2");
    case IdeaForm::kAvx512:
        // The 16-bit lane operations of the 512-bit kernel are in AVX-512 BW, so BW is required on
        // top of F.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
    default:
        return false;
    }
}

IdeaForm IdeaBestForm()
{
    // Detected once; the static's initialisation is thread-safe in C++11. Forms are tried widest
    // first, and the scalar form is the last resort.
    static const IdeaForm best = [] {
        for (IdeaForm f : {IdeaForm::kAvx512, IdeaForm::kAvx2, IdeaForm::kSse2})
            if (IdeaFormSupported(f)) return f;
        return IdeaForm::kScalar;
    }();
    return best;
}

// The form is not checked for support; an unsupported vector form would run instructions the
// processor lacks.
void IdeaCipherBlocksWith(IdeaForm form, const WORD subkeys[kIdeaSubkeys], const BYTE* in, BYTE* out,
                          std::size_t blocks, IdeaWordOrder inOrder, IdeaWordOrder outOrder)
{
    if (!blocks) return;
    KernelFor(form)(subkeys, in, out, blocks, inOrder == IdeaWordOrder::kBigEndian,
                    outOrder == IdeaWordOrder::kBigEndian);
}

void IdeaCipherBlocks(const WORD subkeys[kIdeaSubkeys], const BYTE* in, BYTE* out, std::size_t blocks,
                      IdeaWordOrder inOrder, IdeaWordOrder outOrder)
{
    // The kernel is chosen on the first call and kept for the whole process.
    static const idea_detail::BlocksFn best = KernelFor(IdeaBestForm());
    if (!blocks) return;
    best(subkeys, in, out, blocks, inOrder == IdeaWordOrder::kBigEndian, outOrder == IdeaWordOrder::kBigEndian);
}

// ---- streams ----

namespace {

// Bytes per read and write of a run: a multiple of the block.
constexpr std::size_t kChunk = 64 * 1024;
// The largest length the 32-bit length field can hold.
constexpr std::uint64_t kMaxPlain = 0xFFFFFFFFu;

// Reads until `n` bytes came or the stream gives none.
HRESULT ReadFull(IStream* s, BYTE* p, std::size_t n, std::size_t& got)
{
    // A short stream is not an error here: S_OK with got < n. Each caller decides what a short
    // read means.
    got = 0;
    while (got < n) {
        const ULONG want = static_cast<ULONG>(std::min<std::size_t>(n - got, kChunk));
        ULONG read = 0;
        const HRESULT hr = s->Read(p + got, want, &read);
        if (FAILED(hr)) return hr;
        if (read == 0) break;
        // A count above the request is clamped, so got never passes n.
        got += std::min<ULONG>(read, want);
    }
    return S_OK;
}

HRESULT WriteAll(IStream* s, const BYTE* p, std::size_t n)
{
    while (n) {
        const ULONG give = static_cast<ULONG>(std::min<std::size_t>(n, kChunk));
        ULONG written = 0;
        const HRESULT hr = s->Write(p, give, &written);
        if (FAILED(hr)) return hr;
        // A write that takes nothing would loop forever, and one claiming more than given would
        // underflow n; both end as STG_E_WRITEFAULT.
        if (written == 0 || written > give) return STG_E_WRITEFAULT;
        p += written;
        n -= written;
    }
    return S_OK;
}

// The bytes from the stream's position to its end.
HRESULT BytesLeft(IStream* s, std::uint64_t& left)
{
    STATSTG st{};
    HRESULT hr = s->Stat(&st, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    ULARGE_INTEGER pos{};
    hr = s->Seek(ToLargeInteger(0), STREAM_SEEK_CUR, &pos);
    if (FAILED(hr)) return hr;
    // A position past the end gives 0 rather than a wrapped difference.
    left = st.cbSize.QuadPart > pos.QuadPart ? st.cbSize.QuadPart - pos.QuadPart : 0;
    return S_OK;
}

// Little-endian: 300 is written as 2C 01 00 00.
void PutLength(BYTE* p, DWORD length)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(length >> (8 * i));
}

HRESULT EncryptRun(IStream* in, IStream* out, const WORD* subkeys, IdeaStreamState& state)
{
    std::uint64_t length = 0;
    HRESULT hr = BytesLeft(in, length);
    if (FAILED(hr)) return hr;
    if (length > kMaxPlain) return STG_E_DOCFILETOOLARGE;
    // The extra block's room lets the zero padding follow a full last chunk of kChunk bytes.
    std::vector<BYTE> buffer(kChunk + kIdeaBlockBytes);

    BYTE head[4];
    // The length comes from Stat before any read, which is why a shorter input is refused.
    PutLength(head, static_cast<DWORD>(length));
    if (FAILED(hr = WriteAll(out, head, sizeof head))) return hr;
    std::uint64_t left = length;
    // A do-while so that an empty input still writes its one padding block. Output size is (length
    // / 8 + 1) * 8 after the head: 10 bytes give 16, 16 give 24, 0 give 8.
    do {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
        std::size_t got = 0;
        if (FAILED(hr = ReadFull(in, buffer.data(), want, got))) return hr;
        if (got < want) return STG_E_READFAULT; // the stream is shorter than it said
        left -= got;
        std::size_t blocks = got / kIdeaBlockBytes;
        if (!left) {
            // The last block is completed with zeros; a length that is a
            // multiple of 8 gets a whole block of them.
            std::memset(buffer.data() + got, 0, kIdeaBlockBytes - got % kIdeaBlockBytes);
            ++blocks;
        }
        IdeaCipherBlocks(subkeys, buffer.data(), buffer.data(), blocks, IdeaWordOrder::kBigEndian,
                         IdeaWordOrder::kLittleEndian);
        if (FAILED(hr = WriteAll(out, buffer.data(), blocks * kIdeaBlockBytes))) return hr;
    } while (left);
    state.end = true;
    return S_OK;
}

// Input: a 4-byte little-endian length, then length / 8 + 1 blocks; only length bytes of the
// deciphered text are written.
HRESULT DecryptRun(IStream* in, IStream* out, const WORD* subkeys, IdeaStreamState& state)
{
    BYTE head[4];
    std::size_t got = 0;
    HRESULT hr = ReadFull(in, head, sizeof head, got);
    if (FAILED(hr)) return hr;
    // Covers an empty input too: fewer than four bytes cannot hold the length.
    if (got < sizeof head) {
        state.end = true;
        return E_IDEA_INVALIDDATA;
    }
    const DWORD length = static_cast<DWORD>(head[0] | head[1] << 8 | head[2] << 16 | static_cast<DWORD>(head[3]) << 24);
    const std::uint64_t cipherBytes = (std::uint64_t{length} / kIdeaBlockBytes + 1) * kIdeaBlockBytes;
    // A stream that can tell its size is checked before anything is written.
    std::uint64_t available = 0;
    // When Stat or Seek fails the check is skipped, and truncation is found only by the reads
    // below, after some output may have been written.
    if (SUCCEEDED(BytesLeft(in, available)) && available != cipherBytes) return E_IDEA_INVALIDDATA;

    std::vector<BYTE> buffer(kChunk);
    std::uint64_t left = cipherBytes, plainLeft = length;
    while (left) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
        if (FAILED(hr = ReadFull(in, buffer.data(), want, got))) return hr;
        if (got < want) {
            state.end = true;
            return E_IDEA_INVALIDDATA;
        }
        left -= want;
        IdeaCipherBlocks(subkeys, buffer.data(), buffer.data(), want / kIdeaBlockBytes, IdeaWordOrder::kLittleEndian,
                         IdeaWordOrder::kBigEndian);
        // Drops the padding: length 10 with want 16 writes 10 bytes. Once plainLeft is 0, further
        // chunks are deciphered but nothing is written.
        const std::size_t put = static_cast<std::size_t>(std::min<std::uint64_t>(plainLeft, want));
        if (FAILED(hr = WriteAll(out, buffer.data(), put))) return hr;
        plainLeft -= put;
    }
    // Nothing may follow the last block.
    BYTE extra = 0;
    // Without a size this is the only check for trailing bytes, made after all output is written.
    if (FAILED(hr = ReadFull(in, &extra, 1, got))) return hr;
    state.end = true;
    return got ? E_IDEA_INVALIDDATA : S_OK;
}

using RunFn = HRESULT (*)(IStream*, IStream*, const WORD*, IdeaStreamState&);

// The state is reset first, so one state can serve several runs. The result is also kept in
// state.error.
HRESULT Run(RunFn run, IStream* in, IStream* out, const WORD* subkeys, IdeaStreamState& state)
{
    state.fill = 0;
    state.end = false;
    state.error = S_OK;
    if (!in && !out) return S_OK;
    if (!in || !out) return state.error = E_POINTER;
    try {
        return state.error = run(in, out, subkeys, state);
    } catch (const std::bad_alloc&) {
        return state.error = E_OUTOFMEMORY;
    }
}

// The ANSI form of at most the password's first eight characters (up to a
// NUL), without allocating: a character outside Windows-1252 counts as '?'.
void KeyFromWide(std::u16string_view password, WORD key[kIdeaKeyWords])
{
    // find gives npos without a NUL, and the min then keeps the whole view.
    password = password.substr(0, std::min(password.find(u'\0'), password.size()));
    // Eight characters are at most sixteen units (surrogate pairs).
    password = password.substr(0, 2 * kIdeaKeyWords);
    // The conversion may fill at most 32 bytes, keeping the last byte for the terminator;
    // IdeaKeyFromPassword uses only the first eight.
    char ansi[4 * kIdeaKeyWords + 1] = {};
    const int n = password.empty() ? 0
                                   : WideCharToMultiByte(CP_ACP, 0, password.data(), static_cast<int>(password.size()),
                                                         ansi, static_cast<int>(sizeof ansi - 1), nullptr, nullptr);
    // WideCharToMultiByte returns 0 on failure, and the text is then empty.
    ansi[n > 0 ? n : 0] = '\0';
    IdeaKeyFromPassword(ansi, key);
}

void SubkeysFromKey(const WORD key[kIdeaKeyWords], WORD encrypt[kIdeaSubkeys], WORD* decrypt)
{
    IdeaExpandKey(key, encrypt);
    // Decryption tables are made only when asked for; the encrypting paths pass null.
    if (decrypt) IdeaInvertKey(encrypt, decrypt);
}

} // namespace

void IdeaKeyFromWidePassword(std::u16string_view password, WORD key[kIdeaKeyWords]) { KeyFromWide(password, key); }

HRESULT IdeaEncryptStream(IStream* in, IStream* out, IdeaStreamState& state, const WORD key[kIdeaKeyWords])
{
    WORD subkeys[kIdeaSubkeys];
    // The key is expanded again on every call; only the encryption table is needed.
    SubkeysFromKey(key, subkeys, nullptr);
    return Run(EncryptRun, in, out, subkeys, state);
}

HRESULT IdeaDecryptStream(IStream* in, IStream* out, IdeaStreamState& state, const WORD key[kIdeaKeyWords])
{
    WORD encrypt[kIdeaSubkeys], decrypt[kIdeaSubkeys];
    // The decryption table is derived from the encryption table, so both are made.
    SubkeysFromKey(key, encrypt, decrypt);
    return Run(DecryptRun, in, out, decrypt, state);
}

HRESULT IdeaEncryptWithPassword(IStream* in, IStream* out, IdeaStreamState& state, LPCWSTR password)
{
    WORD key[kIdeaKeyWords];
    KeyFromWide(View16(password), key);
    return IdeaEncryptStream(in, out, state, key);
}

HRESULT IdeaDecryptWithPassword(IStream* in, IStream* out, IdeaStreamState& state, LPCWSTR password)
{
    WORD key[kIdeaKeyWords];
    KeyFromWide(View16(password), key);
    return IdeaDecryptStream(in, out, state, key);
}

namespace {

void NoteFailure(IdeaStreamState& state, HRESULT hr)
{
    // Only the first failure is kept; later ones do not overwrite it.
    if (FAILED(hr) && SUCCEEDED(state.error)) state.error = hr;
}

bool ReadExactly(IStream* in, IdeaStreamState& state, BYTE* p, std::size_t n)
{
    std::size_t got = 0;
    // A null stream is reported as E_POINTER into state.error, and the end flag is set like a
    // short read.
    const HRESULT hr = in ? ReadFull(in, p, n, got) : E_POINTER;
    NoteFailure(state, hr);
    if (SUCCEEDED(hr) && got == n) return true;
    state.end = true;
    return false;
}

} // namespace

bool IdeaReadByte(IStream* in, IdeaStreamState& state, BYTE& byte)
{
    return ReadExactly(in, state, &byte, 1);
}

bool IdeaReadWord(IStream* in, IdeaStreamState& state, WORD& word)
{
    BYTE two[2];
    if (!ReadExactly(in, state, two, 2)) return false;
    // Little-endian: bytes 0x34, 0x12 give 0x1234.
    word = static_cast<WORD>(two[0] | two[1] << 8);
    return true;
}

HRESULT IdeaFlushBytes(IStream* out, IdeaStreamState& state)
{
    // An empty buffer returns S_OK without touching out, even when out is null.
    if (!state.fill) return S_OK;
    const HRESULT hr = out ? WriteAll(out, state.buffer, state.fill) : E_POINTER;
    NoteFailure(state, hr);
    // On failure fill is kept, so the buffered bytes stay in place.
    if (SUCCEEDED(hr)) state.fill = 0;
    return hr;
}

HRESULT IdeaPutByte(IStream* out, IdeaStreamState& state, BYTE byte)
{
    // The buffer is written out only when full; the last bytes stay until IdeaFlushBytes is
    // called.
    if (state.fill >= IdeaStreamState::kBufferSize) {
        const HRESULT hr = IdeaFlushBytes(out, state);
        if (FAILED(hr)) return hr;
    }
    state.buffer[state.fill++] = byte;
    return S_OK;
}

HRESULT IdeaWriteWord(IStream* out, IdeaStreamState& state, WORD word)
{
    const BYTE two[2] = {static_cast<BYTE>(word), static_cast<BYTE>(word >> 8)};
    // Written directly, past the buffer: bytes put earlier must be flushed first to keep their
    // order.
    const HRESULT hr = out ? WriteAll(out, two, 2) : E_POINTER;
    NoteFailure(state, hr);
    return hr;
}

// ---- the processor ----

CIDEAProcessor::CIDEAProcessor() : CIDEAProcessor(IdeaKeyPassword) {}

CIDEAProcessor::CIDEAProcessor(const std::u16string& password)
{
    WORD key[kIdeaKeyWords];
    // The key is taken once here, and both tables are made now, so Encode and Decode do no key
    // work.
    KeyFromWide(password, key);
    SubkeysFromKey(key, m_encrypt, m_decrypt);
}

HRESULT CIDEAProcessor::Encode(IStream* in, IStream* out)
{
    IdeaStreamState state;
    // A fresh state per call; only its HRESULT is returned.
    return Run(EncryptRun, in, out, m_encrypt, state);
}

HRESULT CIDEAProcessor::Decode(IStream* in, IStream* out)
{
    IdeaStreamState state;
    // Decode runs the same cipher as Encode, but with the inverted table.
    return Run(DecryptRun, in, out, m_decrypt, state);
}
