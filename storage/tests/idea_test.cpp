// The IDEA processor: the cipher against libgcrypt in every form, the key
// from a password, the ciphered stream byte for byte, and damaged input.
#include "storage/idea.h"

#include <gcrypt.h>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "storage/tests/storage_test_util.h"

namespace {

using storage_test::Contents;
using storage_test::MemoryStream;
using storage_test::NewLimitedStream;
using Bytes = std::vector<BYTE>;

std::mt19937& Rng()
{
    // There is one seeded generator for the whole program. Each test's values repeat from run to
    // run only while the tests run in the same order.
    static std::mt19937 rng(20261215);
    return rng;
}

Bytes RandomBytes(std::size_t n)
{
    Bytes v(n);
    for (auto& b : v)
        b = static_cast<BYTE>(Rng()());
    return v;
}

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Byte order of each 16-bit word exchanged.
Bytes SwapWords(Bytes b)
{
    // An odd last byte is left where it is.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        std::swap(b[i], b[i + 1]);
    return b;
}

// libgcrypt's IDEA in ECB: big-endian blocks, the key as 16 big-endian bytes.
class Gcrypt {
public:
    // The eight key words go to libgcrypt as 16 bytes, each word high byte first. A key with zero
    // words stays zero in this form, which matters because RandomKeys makes such keys on purpose.
    explicit Gcrypt(const WORD key[kIdeaKeyWords])
    {
        // The version check runs once per process, through the static. It also prepares the
        // library before the first handle is opened.
        static const bool ready = gcry_check_version(nullptr) != nullptr;
        EXPECT_TRUE(ready);
        EXPECT_EQ(gcry_cipher_open(&h_, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0), 0u);
        BYTE k[16];
        for (std::size_t i = 0; i < kIdeaKeyWords; ++i) {
            k[2 * i] = static_cast<BYTE>(key[i] >> 8);
            k[2 * i + 1] = static_cast<BYTE>(key[i]);
        }
        EXPECT_EQ(gcry_cipher_setkey(h_, k, sizeof k), 0u);
    }
    ~Gcrypt() { gcry_cipher_close(h_); }
    Gcrypt(const Gcrypt&) = delete;
    Gcrypt& operator=(const Gcrypt&) = delete;

    // Ciphers a copy in ECB, one 8-byte block after another, so the size must be a multiple of 8.
    // An empty copy is returned without calling libgcrypt.
    Bytes Encrypt(Bytes b)
    {
        if (!b.empty()) {
            EXPECT_EQ(gcry_cipher_encrypt(h_, b.data(), b.size(), nullptr, 0), 0u);
        }
        return b;
    }
    Bytes Decrypt(Bytes b)
    {
        if (!b.empty()) {
            EXPECT_EQ(gcry_cipher_decrypt(h_, b.data(), b.size(), nullptr, 0), 0u);
        }
        return b;
    }

private:
    gcry_cipher_hd_t h_ = nullptr;
};

// The decryption subkeys are inverted from the expanded encryption subkeys, so the two arrays must
// be filled in this order.
struct Keys {
    WORD key[kIdeaKeyWords], encrypt[kIdeaSubkeys], decrypt[kIdeaSubkeys];
    explicit Keys(const WORD k[kIdeaKeyWords])
    {
        std::copy(k, k + kIdeaKeyWords, key);
        IdeaExpandKey(key, encrypt);
        IdeaInvertKey(encrypt, decrypt);
    }
};

Keys RandomKeys()
{
    WORD k[kIdeaKeyWords];
    for (auto& w : k)
        w = static_cast<WORD>(Rng()());
    // Zero words give zero subkeys, the multiplication's special case.
    if (Rng()() % 4 == 0) k[Rng()() % kIdeaKeyWords] = 0;
    return Keys(k);
}

Bytes WordsToBigEndian(const WORD w[4])
{
    Bytes b;
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<BYTE>(w[i] >> 8));
        b.push_back(static_cast<BYTE>(w[i]));
    }
    return b;
}

TEST(IdeaMul, IsMultiplicationModulo65537AndInverts)
{
    // The reference treats 0 as 65536 and maps a product of 65536 back to 0. For example, 0 * 1
    // gives 65536 * 1 mod 65537 = 65536, which becomes 0. And 0 * 0 gives 65536 * 65536 mod 65537
    // = 1.
    const auto reference = [](WORD a, WORD b) {
        const std::uint64_t x = a ? a : 65536, y = b ? b : 65536;
        return static_cast<WORD>(x * y % 65537 % 65536); // 65536 back to 0
    };
    for (WORD a : {0, 1, 2, 0x8000, 0xFFFF})
        for (WORD b : {0, 1, 2, 0x8000, 0xFFFF})
            ASSERT_EQ(IdeaMul(a, b), reference(a, b)) << a << " * " << b;
    for (int i = 0; i < 200000; ++i) {
        const WORD a = static_cast<WORD>(Rng()()), b = static_cast<WORD>(Rng()());
        ASSERT_EQ(IdeaMul(a, b), reference(a, b)) << a << " * " << b;
    }
    // All 65536 values are checked, 0 included. Since 65536 * 65536 mod 65537 is 1, 0 must be its
    // own inverse.
    for (std::uint32_t a = 0; a <= 0xFFFF; ++a)
        ASSERT_EQ(IdeaMul(static_cast<WORD>(a), IdeaMulInverse(static_cast<WORD>(a))), 1) << a;
}

TEST(IdeaCipherBlock, KnownVectorAndLibgcryptBothWays)
{
    // The published test vector.
    const WORD key[kIdeaKeyWords] = {1, 2, 3, 4, 5, 6, 7, 8};
    const Keys k(key);
    const WORD plain[4] = {0, 1, 2, 3}, cipher[4] = {0x11FB, 0xED2B, 0x0198, 0x6DE5};
    WORD out[4], back[4];
    IdeaCipherBlock(k.encrypt, plain, out);
    EXPECT_EQ(std::vector<WORD>(out, out + 4), std::vector<WORD>(cipher, cipher + 4));
    IdeaCipherBlock(k.decrypt, out, back);
    EXPECT_EQ(std::vector<WORD>(back, back + 4), std::vector<WORD>(plain, plain + 4));

    // The random input is also put through the decryption subkeys and compared with libgcrypt's
    // decryption, so the decryption direction does not depend on encryption being right.
    for (int i = 0; i < 300; ++i) {
        const Keys r = RandomKeys();
        Gcrypt peer(r.key);
        WORD in[4];
        for (auto& w : in)
            w = static_cast<WORD>(Rng()());
        IdeaCipherBlock(r.encrypt, in, out);
        ASSERT_EQ(WordsToBigEndian(out), peer.Encrypt(WordsToBigEndian(in)));
        IdeaCipherBlock(r.decrypt, in, out);
        ASSERT_EQ(WordsToBigEndian(out), peer.Decrypt(WordsToBigEndian(in)));
    }
}

const char* Name(IdeaForm f)
{
    switch (f) {
    case IdeaForm::kScalar:
        return "scalar";
    case IdeaForm::kSse2:
        return "sse2";
    case IdeaForm::kAvx2:
        return "avx2";
    // kAvx512 and any other value share this name.
    default:
        return "avx512";
    }
}

class IdeaForms : public ::testing::TestWithParam<IdeaForm> {
protected:
    void SetUp() override
    {
        // Forms the processor lacks are skipped, not failed, so every instance passes on any
        // machine.
        if (!IdeaFormSupported(GetParam())) GTEST_SKIP() << Name(GetParam()) << " not on this processor";
    }
    Bytes Run(const WORD* subkeys, const Bytes& in, IdeaWordOrder from, IdeaWordOrder to)
    {
        // The output starts filled with 0xAA, so a byte the cipher forgets to write differs from
        // the expected cipher text. The block count is the input size divided by 8.
        Bytes out(in.size(), 0xAA);
        IdeaCipherBlocksWith(GetParam(), subkeys, in.data(), out.data(), in.size() / 8, from, to);
        return out;
    }
};

// Every count of blocks up to three full groups of the widest form and a
// longer run, in every pairing of word orders, both ways, and in place.
TEST_P(IdeaForms, BlocksEqualLibgcryptInEveryWordOrder)
{
    constexpr auto BE = IdeaWordOrder::kBigEndian, LE = IdeaWordOrder::kLittleEndian;
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 97; ++n)
        counts.push_back(n);
    counts.push_back(1001);
    for (std::size_t n : counts) {
        const Keys k = RandomKeys();
        Gcrypt peer(k.key);
        const Bytes plain = RandomBytes(n * 8);
        const Bytes cipher = peer.Encrypt(plain);
        ASSERT_EQ(Run(k.encrypt, plain, BE, BE), cipher) << n;
        // Writing little-endian words gives libgcrypt's big-endian output with each pair of bytes
        // exchanged. This is why the expected value is SwapWords(cipher).
        ASSERT_EQ(Run(k.encrypt, plain, BE, LE), SwapWords(cipher)) << n;
        ASSERT_EQ(Run(k.encrypt, SwapWords(plain), LE, LE), SwapWords(cipher)) << n;
        ASSERT_EQ(Run(k.decrypt, SwapWords(cipher), LE, BE), plain) << n;
        ASSERT_EQ(Run(k.decrypt, cipher, BE, LE), SwapWords(plain)) << n;
        Bytes inPlace = plain;
        // With input and output at the same address, every form must still match libgcrypt. A form
        // that wrote a block before reading all of it would fail here.
        IdeaCipherBlocksWith(GetParam(), k.encrypt, inPlace.data(), inPlace.data(), n, BE, BE);
        ASSERT_EQ(inPlace, cipher) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, IdeaForms, ::testing::Values(IdeaForm::kScalar, IdeaForm::kSse2, IdeaForm::kAvx2,
                                                                IdeaForm::kAvx512),
                         [](const auto& info) { return std::string(Name(info.param)); });

std::vector<WORD> KeyOf(LPCSTR ansi)
{
    std::vector<WORD> k(kIdeaKeyWords);
    IdeaKeyFromPassword(ansi, k.data());
    return k;
}

TEST(IdeaKeyFromPassword, PairsNeighbouringBytes)
{
    struct Case {
        LPCSTR ansi;
        std::vector<WORD> key;
    };
    // Word i holds byte i in its high half and byte i-1 in its low half, with 0 before the first
    // byte. For example, "AB" gives 0x4100 and then 0x4241. Bytes after the eighth are ignored,
    // and a null or empty password gives all zeros.
    const Case cases[] = {
        {nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"A", {0x4100, 0, 0, 0, 0, 0, 0, 0}},
        {"AB", {0x4100, 0x4241, 0, 0, 0, 0, 0, 0}},
        {"\xE9\xFF", {0xE900, 0xFFE9, 0, 0, 0, 0, 0, 0}}, // bytes are unsigned
        {"ABCDEFGH", {0x4100, 0x4241, 0x4342, 0x4443, 0x4544, 0x4645, 0x4746, 0x4847}},
        {"ABCDEFGHIJ", {0x4100, 0x4241, 0x4342, 0x4443, 0x4544, 0x4645, 0x4746, 0x4847}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyOf(c.ansi), c.key) << (c.ansi ? c.ansi : "(null)");
}

std::string Encoded(CIDEAProcessor& p, const std::string& plain)
{
    auto in = MemoryStream(plain), out = MemoryStream();
    EXPECT_EQ(p.Encode(in.Get(), out.Get()), S_OK);
    return Contents(out.Get());
}

// Encrypts with the key directly and a fresh state, without going through a processor, so the
// processor's own password handling is what gets compared.
std::string EncodedWithKey(LPCSTR ansi, const std::string& plain)
{
    WORD key[kIdeaKeyWords];
    IdeaKeyFromPassword(ansi, key);
    auto in = MemoryStream(plain), out = MemoryStream();
    IdeaStreamState state;
    EXPECT_EQ(IdeaEncryptStream(in.Get(), out.Get(), state, key), S_OK);
    return Contents(out.Get());
}

// The wide password counts by its Windows-1252 bytes up to a NUL, eight at most.
TEST(IdeaKeyFromPassword, WidePasswordsByTheirAnsiBytes)
{
    const std::string plain = "sixteen bytes...";
    struct Case {
        std::u16string wide;
        LPCSTR ansi;
    };
    const Case cases[] = {
        {u"\u00E9t\u00E9", "\xE9t\xE9"},
        {u"\u20AC", "\x80"},       // the euro sign's 1252 byte
        {u"\u4E2Dx", "?x"},        // outside 1252
        {std::u16string(u"AB\0CD", 5), "AB"},
        {u"Longer than eight", "Longer t"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        // Each wide password must encrypt exactly like its narrow form. A character outside 1252
        // becomes '?', an embedded NUL ends the password, and only the first eight bytes count.
        CIDEAProcessor p(c.wide);
        EXPECT_EQ(Encoded(p, plain), EncodedWithKey(c.ansi, plain)) << c.ansi;
    }
    IdeaStreamState state;
    auto in = MemoryStream(plain), out = MemoryStream();
    // A null password encrypts like an empty one, and the state ends marked as finished.
    EXPECT_EQ(IdeaEncryptWithPassword(in.Get(), out.Get(), state, nullptr), S_OK);
    EXPECT_EQ(Contents(out.Get()), EncodedWithKey("", plain));
    EXPECT_TRUE(state.end);
}

TEST(CipheredStream, KeyIsFixedWhenTheProcessorIsMade)
{
    IdeaKeyPassword = u"first";
    // The default processor takes the global password at construction. Changing it afterwards does
    // not change `made`, but `now`, made later, uses the new value.
    CIDEAProcessor made;
    IdeaKeyPassword = u"second";
    CIDEAProcessor first(u"first"), now;
    const std::string plain = "the same bytes";
    EXPECT_EQ(Encoded(made, plain), Encoded(first, plain));
    EXPECT_NE(Encoded(now, plain), Encoded(first, plain));
    // Clears the global password so later tests build default processors with the same password as
    // before this test.
    IdeaKeyPassword.clear();
}

// What the format says, built independently: the length, then libgcrypt's
// blocks of the zero-completed big-endian words, each word stored low byte first.
std::string ExpectedStream(const char* password, const Bytes& plain)
{
    WORD key[kIdeaKeyWords];
    IdeaKeyFromPassword(password, key);
    Gcrypt peer(key);
    Bytes padded = plain;
    // The plain text is always padded to the next multiple of 8 with at least one zero byte. So 7
    // bytes become 8, while 8 bytes become 16 and give 4 + 16 = 20 bytes in the stream.
    padded.resize((plain.size() / 8 + 1) * 8, 0);
    const DWORD n = static_cast<DWORD>(plain.size());
    // The plain length goes first as four bytes, low byte first.
    Bytes out = {static_cast<BYTE>(n), static_cast<BYTE>(n >> 8), static_cast<BYTE>(n >> 16),
                 static_cast<BYTE>(n >> 24)};
    const Bytes body = SwapWords(peer.Encrypt(padded));
    out.insert(out.end(), body.begin(), body.end());
    return AsString(out);
}

TEST(CipheredStream, FormatByteForByteAndBack)
{
    struct Case {
        std::size_t plain, stream;
    };
    // Each stream size is 4 + (plain / 8 + 1) * 8. For example, 2047 gives 4 + 2048 = 2052, 2048
    // gives 4 + 2056 = 2060, and 200003 gives 4 + 200008 = 200012.
    const Case cases[] = {{0, 12},         {1, 12},         {7, 12},         {8, 20},         {9, 20},
                          {16, 28},        {2047, 2052},    {2048, 2060},    {65535, 65540},  {65536, 65548},
                          {65537, 65548},  {200003, 200012}};
    CIDEAProcessor p(u"Secret-9");
    for (const auto& c : cases) {
        const Bytes plain = RandomBytes(c.plain);
        const std::string encoded = Encoded(p, AsString(plain));
        ASSERT_EQ(encoded.size(), c.stream) << c.plain;
        ASSERT_EQ(encoded, ExpectedStream("Secret-9", plain)) << c.plain;
        auto in = MemoryStream(encoded), out = MemoryStream();
        ASSERT_EQ(p.Decode(in.Get(), out.Get()), S_OK) << c.plain;
        ASSERT_EQ(Contents(out.Get()), AsString(plain)) << c.plain;
    }
}

TEST(CipheredStream, DecodeStopsAtTheLengthAndAWrongPasswordGoesUnnoticed)
{
    CIDEAProcessor right(u"right"), wrong(u"wrong");
    const std::string plain = "1234567";
    const std::string encoded = Encoded(right, plain);
    for (CIDEAProcessor* p : {&right, &wrong}) {
        auto in = MemoryStream(encoded), out = MemoryStream();
        // The length is stored in the clear, so the wrong password still decodes to seven bytes
        // with S_OK. Only their content differs, and nothing in the format reports the mismatch.
        ASSERT_EQ(p->Decode(in.Get(), out.Get()), S_OK);
        const std::string decoded = Contents(out.Get());
        ASSERT_EQ(decoded.size(), plain.size());
        if (p == &right)
            EXPECT_EQ(decoded, plain);
        else
            EXPECT_NE(decoded, plain);
    }
}

// The byte-level calls, driven as a byte-at-a-time encoder and decoder would
// drive them, agree with the batch runs: same stream, same bytes.
TEST(CipheredStream, ByteLevelCallsAgreeWithTheRuns)
{
    const Bytes plain = RandomBytes(5000);
    WORD key[kIdeaKeyWords];
    IdeaKeyFromPassword("bytewise", key);
    const Keys k(key);

    // Encoder: words of two plain bytes, high byte first, zero-completed.
    auto in = MemoryStream(AsString(plain));
    auto out = NewLimitedStream();
    IdeaStreamState st;
    const DWORD n = static_cast<DWORD>(plain.size());
    // The length is written as two words, low word first. Each word is stored low byte first,
    // which gives the four length bytes that ExpectedStream writes.
    ASSERT_EQ(IdeaWriteWord(out.Get(), st, static_cast<WORD>(n)), S_OK); // the length, low word first
    ASSERT_EQ(IdeaWriteWord(out.Get(), st, static_cast<WORD>(n >> 16)), S_OK);
    // When the input runs out at a word boundary, the break leaves the remaining words at zero.
    // The 5000 bytes end exactly on a block, so the last pass reads nothing and ciphers an
    // all-zero block, matching ExpectedStream's extra padding block.
    while (!st.end) {
        WORD words[4] = {0, 0, 0, 0}, cipher[4];
        for (int w = 0; w < 4; ++w) {
            BYTE high = 0, low = 0;
            if (!IdeaReadByte(in.Get(), st, high)) break;
            const bool full = IdeaReadByte(in.Get(), st, low);
            words[w] = static_cast<WORD>(high << 8 | low);
            if (!full) break;
        }
        IdeaCipherBlock(k.encrypt, words, cipher);
        for (WORD c : cipher)
            ASSERT_EQ(IdeaWriteWord(out.Get(), st, c), S_OK);
    }
    EXPECT_EQ(std::string(out->data.begin(), out->data.end()), EncodedWithKey("bytewise", AsString(plain)));

    // Decoder: through the 2048-byte buffer, stopping at the length.
    auto cin = MemoryStream(std::string(out->data.begin(), out->data.end()));
    auto plainOut = NewLimitedStream();
    IdeaStreamState ds;
    WORD low = 0, high = 0;
    ASSERT_TRUE(IdeaReadWord(cin.Get(), ds, low));
    ASSERT_TRUE(IdeaReadWord(cin.Get(), ds, high));
    // The two words rebuild the plain length. For example, 5000 is low 5000 and high 0.
    const DWORD length = low | static_cast<DWORD>(high) << 16;
    DWORD put = 0;
    while (!ds.end) {
        WORD words[4] = {0, 0, 0, 0}, clear[4];
        // `n` counts only the words actually read, so a short last block does not put out words
        // that were never in the stream.
        int n = 0;
        while (n < 4 && IdeaReadWord(cin.Get(), ds, words[n]))
            ++n;
        IdeaCipherBlock(k.decrypt, words, clear);
        for (int w = 0; w < n; ++w)
            for (BYTE b : {static_cast<BYTE>(clear[w] >> 8), static_cast<BYTE>(clear[w])})
                if (put < length) {
                    ASSERT_EQ(IdeaPutByte(plainOut.Get(), ds, b), S_OK);
                    ++put;
                }
    }
    // The flush writes what is left in the buffer. 5000 bytes go out as 2048 + 2048 + 904, which
    // is three writes.
    ASSERT_EQ(IdeaFlushBytes(plainOut.Get(), ds), S_OK);
    EXPECT_EQ(plainOut->data, std::vector<char>(plain.begin(), plain.end()));
    EXPECT_EQ(plainOut->writes, 3); // 2048 + 2048 + 904
    EXPECT_EQ(ds.error, S_OK);
}

// A stream over another one whose Stat, reads and read sizes can be changed.
class ProbeStream final : public IStream {
public:
    explicit ProbeStream(ComPtr<IStream> inner) : inner_(std::move(inner)) {}

    // These four fields change the probe's behaviour. A failing statResult replaces Stat, statSize
    // replaces the size Stat reports, a failing readResult replaces every Read, and maxRead caps
    // the bytes a single Read asks the inner stream for.
    HRESULT statResult = S_OK;
    std::optional<std::uint64_t> statSize;
    HRESULT readResult = S_OK;
    ULONG maxRead = 0xFFFFFFFFu;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_ISequentialStream && riid != IID_IStream) return E_NOINTERFACE;
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override
    {
        // The count is cleared before a failure is returned, so callers never see a stale count.
        if (read) *read = 0;
        if (FAILED(readResult)) return readResult;
        // Capping the request gives short reads even though the inner stream has more bytes.
        return inner_->Read(pv, std::min(cb, maxRead), read);
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override { return inner_->Write(pv, cb, written); }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* pos) override
    {
        return inner_->Seek(move, origin, pos);
    }
    HRESULT SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* st, DWORD flag) override
    {
        if (FAILED(statResult)) return statResult;
        const HRESULT hr = inner_->Stat(st, flag);
        if (SUCCEEDED(hr) && statSize) st->cbSize.QuadPart = *statSize;
        return hr;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    ComPtr<IStream> inner_;
    // The count starts at zero, so the first AddRef, by whoever takes the pointer, brings it to
    // one.
    std::atomic<ULONG> refs_{0};
};

ComPtr<ProbeStream> Probe(const std::string& bytes) { return ComPtr<ProbeStream>(new ProbeStream(MemoryStream(bytes))); }

TEST(CipheredStream, DamagedStreamsFail)
{
    CIDEAProcessor p(u"key");
    const std::string seven = Encoded(p, "1234567"), eight = Encoded(p, "12345678");
    // `seven` is 12 bytes: the length and one block. `block` is that one block, used to build
    // streams whose length does not fit their blocks.
    const std::string block = seven.substr(4, 8);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case breaks the rule that a stream is four length bytes plus exactly (length / 8 + 1)
    // blocks. For example, "a block missing" claims eight bytes but carries one block where two
    // are needed.
    const Case cases[] = {
        {"empty", ""},
        {"part of a length", seven.substr(0, 3)},
        {"a length, no block", std::string("\0\0\0\0", 4)},
        {"last block cut", seven.substr(0, 11)},
        {"a block missing", eight.substr(0, 12)},
        {"a block too many", seven + block},
        {"a byte after the end", seven + "x"},
        {"length 4 GiB - 1", "\xFF\xFF\xFF\xFF" + block},
        {"length 2 GiB", std::string("\0\0\0\x80", 4) + block + block},
    };
    for (const auto& c : cases) {
        // A stream that tells its size: refused before anything is written.
        auto in = MemoryStream(c.bytes), out = MemoryStream();
        EXPECT_EQ(p.Decode(in.Get(), out.Get()), E_IDEA_INVALIDDATA) << c.what;
        EXPECT_EQ(Contents(out.Get()), "") << c.what;
        // One that does not, read three bytes at a time: refused when the
        // bytes run out or go on, having written no more than they hold.
        auto probe = Probe(c.bytes);
        // Without a size from Stat, Decode can find the damage only while reading. The three-byte
        // reads make it meet the end inside lengths and blocks.
        probe->statResult = E_NOTIMPL;
        probe->maxRead = 3;
        out = MemoryStream();
        EXPECT_EQ(p.Decode(probe.Get(), out.Get()), E_IDEA_INVALIDDATA) << c.what;
        EXPECT_LE(Contents(out.Get()).size(), c.bytes.size()) << c.what;
    }
}

TEST(CipheredStream, StreamFailuresAreReported)
{
    CIDEAProcessor p(u"key");
    const std::string plain(5000, 'p');
    const std::string encoded = Encoded(p, plain);

    // The same failures are checked in both directions. A failing write passes its error on, a
    // stream that takes only 10 bytes gives STG_E_WRITEFAULT, and a failing read passes its error
    // on.
    for (bool encode : {true, false}) {
        const std::string& input = encode ? plain : encoded;
        const auto run = [&](IStream* in, IStream* out) { return encode ? p.Encode(in, out) : p.Decode(in, out); };
        auto failing = NewLimitedStream();
        failing->failWith = STG_E_MEDIUMFULL;
        EXPECT_EQ(run(MemoryStream(input).Get(), failing.Get()), STG_E_MEDIUMFULL) << encode;
        auto small = NewLimitedStream();
        small->room = 10;
        EXPECT_EQ(run(MemoryStream(input).Get(), small.Get()), STG_E_WRITEFAULT) << encode;
        auto unreadable = Probe(input);
        unreadable->readResult = STG_E_ACCESSDENIED;
        EXPECT_EQ(run(unreadable.Get(), MemoryStream().Get()), STG_E_ACCESSDENIED) << encode;
        // With both streams null there is nothing to do, which gives S_OK. With only one stream
        // null the result is E_POINTER.
        EXPECT_EQ(run(nullptr, nullptr), S_OK) << encode;
        EXPECT_EQ(run(MemoryStream(input).Get(), nullptr), E_POINTER) << encode;
        EXPECT_EQ(run(nullptr, MemoryStream().Get()), E_POINTER) << encode;
    }

    // An input shorter than its Stat says, or too large for the length field.
    auto shorter = Probe(plain);
    shorter->statSize = plain.size() + 5;
    // Stat promises five more bytes than the stream holds, so Encode reports a read fault.
    EXPECT_EQ(p.Encode(shorter.Get(), MemoryStream().Get()), STG_E_READFAULT);
    auto huge = Probe(plain);
    huge->statSize = std::uint64_t{5} << 30;
    auto out = MemoryStream();
    // A size of 5 GiB does not fit the four-byte length field, so Encode refuses it before writing
    // anything.
    EXPECT_EQ(p.Encode(huge.Get(), out.Get()), STG_E_DOCFILETOOLARGE);
    EXPECT_EQ(Contents(out.Get()), "");
    auto unsized = Probe(plain);
    unsized->statResult = E_NOTIMPL;
    // Encode needs the size from Stat to write the length first, so a failing Stat is passed on.
    // Decode, in the damaged-streams test, copes without it.
    EXPECT_EQ(p.Encode(unsized.Get(), MemoryStream().Get()), E_NOTIMPL);
}

// Both runs work from the streams' positions and cope with short reads.
TEST(CipheredStream, RunsFromThePositionsWithShortReads)
{
    CIDEAProcessor p(u"position");
    const std::string plain = "skip" + std::string(3000, 'q') + "end";
    auto in = Probe(plain);
    in->maxRead = 5;
    // The input starts at position 4, so "skip" is not encoded. Reads of at most 5 bytes split
    // words and blocks.
    in->Seek(ToLargeInteger(4), STREAM_SEEK_SET, nullptr);
    auto out = MemoryStream("head");
    out->Seek(ToLargeInteger(0), STREAM_SEEK_END, nullptr);
    ASSERT_EQ(p.Encode(in.Get(), out.Get()), S_OK);
    const std::string stream = Contents(out.Get());
    ASSERT_EQ(stream.substr(0, 4), "head");
    EXPECT_EQ(stream.substr(4), Encoded(p, plain.substr(4)));

    auto cin = Probe(stream);
    cin->maxRead = 7;
    // Decoding starts after "head". The result is appended after "xy", because the output stream
    // was positioned at its end.
    cin->Seek(ToLargeInteger(4), STREAM_SEEK_SET, nullptr);
    auto back = MemoryStream("xy");
    back->Seek(ToLargeInteger(0), STREAM_SEEK_END, nullptr);
    ASSERT_EQ(p.Decode(cin.Get(), back.Get()), S_OK);
    EXPECT_EQ(Contents(back.Get()), "xy" + plain.substr(4));
}

} // namespace
