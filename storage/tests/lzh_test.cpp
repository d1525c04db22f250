/*
 * Tests the LZH coder on several fronts: the layout of its output (a four-byte little-endian
 * length, then the code bits), round trips over inputs of edge sizes, agreement with independent
 * LHA -lh1- data and with the lhasa extractor, refusal of damaged code, and each entry point for
 * processors, memory, streams, archives and files. Helpers build deterministic inputs (xorshift
 * bytes and word text), run the coder through memory streams, and read little-endian fields and
 * the LHA CRC-16. Coding starts from the input's current position and writes at the output's
 * current position, so tests rewind or seek a stream before they use it again. A context reused
 * across calls in one test is read right after the call whose written, length or ioResult it
 * should show.
 */
#include "storage/lzh.h"
#include "platform/testing/special_files.h"
#include "platform/testing/test_data.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/text.h"
#include "storage/lock_bytes.h"
#include "storage/stream_archive.h"
#include "storage/tests/storage_test_util.h"

using namespace storage_test;

namespace {

// Deterministic bytes from a xorshift32 generator with shifts 13, 17 and 5; each output byte is
// the top byte of the state after a step.
std::string RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::string s(n, '\0');
    // seed | 1 keeps the state nonzero, because xorshift stays at zero once it starts there and
    // would then give only zero bytes.
    std::uint32_t x = seed | 1;
    for (auto& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// Words from a small vocabulary in lines: repeats at every distance, so
// matches of all lengths and positions, and many rebuilds of the code.
std::string Text(std::size_t n, std::uint32_t seed = 7)
{
    static const char* const words[] = {"luminaire", "lamp", "the", "of", "flux", "photometric", "data", "item",
                                        "colour", "spectrum", "a", "LightEmittingObj", "1000", "0.85", "mounting"};
    std::string s;
    std::uint32_t x = seed;
    while (s.size() < n) {
        // Linear congruential step, taken mod 2^32 by unsigned wraparound; the word and the
        // separator are picked from the higher bits, because the low bits of this kind of
        // generator repeat with short periods.
        x = x * 1103515245u + 12345u;
        // 15 is the number of entries in words.
        s += words[(x >> 16) % 15];
        // About one word in 11 ends a line with CR LF; the rest are followed by a space.
        s += ((x >> 8) % 11 == 0) ? "\r\n" : " ";
    }
    // The last word can run past n, so the text is cut to exactly n bytes.
    s.resize(n);
    return s;
}

// Four bytes of v, lowest first; for example 70000, which is 0x11170, gives the hex bytes 70 11 01
// 00.
std::string Le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// Little-endian unsigned value of 1 to 4 bytes at offset at, with no bounds check, so the caller
// must keep at + bytes within s; the cast to unsigned char stops bytes above 127 from
// sign-extending into the higher bits.
std::uint32_t ReadLe(const std::string& s, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

// CRC-16 of LHA archives (reflected polynomial 0xA001, start 0).
std::uint16_t Crc16(const std::string& s)
{
    std::uint16_t crc = 0;
    for (unsigned char c : s) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = static_cast<std::uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

// Encodes with a fresh processor between two memory streams; a failing result is recorded without
// stopping the test, and whatever was written is returned either way.
std::string Encoded(const std::string& plain)
{
    auto in = MemoryStream(plain);
    auto out = MemoryStream();
    EXPECT_EQ(CLzhProcessor().Encode(in.Get(), out.Get()), S_OK);
    return Contents(out.Get());
}

// Returns the decoder's result and always sets plain to what was written, so tests can check the
// partial output that a bad input leaves.
HRESULT DecodeTo(const std::string& code, std::string& plain)
{
    auto in = MemoryStream(code);
    auto out = MemoryStream();
    const HRESULT hr = CLzhProcessor().Decode(in.Get(), out.Get());
    plain = Contents(out.Get());
    return hr;
}

// Whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the format

TEST(LzhFormat, EmptyInputIsFourZeroBytes)
{
    // Empty input codes to its length alone, zero, with no code bits after it.
    EXPECT_EQ(Encoded(""), std::string(4, '\0'));
    // plain starts out non-empty, so the check below shows that DecodeTo replaced it.
    std::string plain = "x";
    EXPECT_EQ(DecodeTo(std::string(4, '\0'), plain), S_OK);
    EXPECT_EQ(plain, "");
}

TEST(LzhFormat, LengthInFrontLittleEndian)
{
    // 70000 needs three bytes, so this checks more than the low 16 bits of the length.
    const std::string plain = Text(70000);
    const std::string code = Encoded(plain);
    ASSERT_GE(code.size(), 4u);
    EXPECT_EQ(ReadLe(code, 0, 4), 70000u);
}

// A run of equal bytes: one literal, then matches of 60 at distance 1.
TEST(LzhFormat, RunOfEqualBytesIsTiny)
{
    const std::string plain(1000, 'a');
    const std::string code = Encoded(plain);
    // 1 literal + 17 matches, each a length code of about 9 bits and a 9-bit position.
    EXPECT_LT(code.size(), 4u + 50u);
    std::string back;
    EXPECT_EQ(DecodeTo(code, back), S_OK);
    EXPECT_EQ(back, plain);
}

// The ring starts with spaces: leading spaces are one match at once.
TEST(LzhFormat, LeadingSpacesMatchTheRing)
{
    const std::string code = Encoded(std::string(60, ' ') + "x");
    // One match (length code and 9-bit position) and one literal.
    EXPECT_LE(code.size(), 4u + 4u);
    std::string back;
    EXPECT_EQ(DecodeTo(code, back), S_OK);
    EXPECT_EQ(back, std::string(60, ' ') + "x");
}

TEST(LzhFormat, RoundTrips)
{
    std::string allBytes;
    // 7 is odd, so i * 7 runs through all 256 values within each round of 256, and i / 256 shifts
    // that order every round; each value therefore appears 20 times.
    for (int i = 0; i < 256 * 20; ++i)
        allBytes.push_back(static_cast<char>(i * 7 + i / 256));
    // Period 4097: every repeat lies one byte beyond the ring.
    const std::string period = RandomBytes(4097, 3);
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"one byte", "Z"},
        {"two bytes", "ab"},
        {"three equal", "zzz"},
        {"59", RandomBytes(59, 1)},
        {"60", Text(60)},
        {"61", Text(61)},
        {"ring minus one", Text(4095)},
        {"ring", Text(4096)},
        {"ring plus one", Text(4097)},
        {"all byte values", allBytes},
        {"period beyond the ring", period + period + period},
        {"runs across the ring end", std::string(4000, 'q') + std::string(300, 'r') + std::string(5000, 'q')},
        {"random 1 MiB", RandomBytes(1 << 20, 11)},
        {"text 4 MiB", Text(4 << 20)},
        {"spaces and zeros", std::string(5000, ' ') + std::string(5000, '\0') + std::string(70, ' ')},
    };
    // The cases sit at the coder's edges: 59 to 61 straddle the longest match of 60, and 4095 to
    // 4097 straddle the 4096-byte ring.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = Encoded(c.data);
        std::string back;
        ASSERT_EQ(DecodeTo(code, back), S_OK);
        // EXPECT_TRUE on == instead of EXPECT_EQ, so that a mismatch of megabytes is not printed
        // in full.
        EXPECT_TRUE(back == c.data);
    }
}

// ---- independent checks

// Our decoder expands the -lh1- data another program wrote.
TEST(LzhOracle, DecodesForeignLh1Data)
{
    const std::string archive = ReadFile(tyx::testing::TestData("lzh/lh1.lzh"));
    ASSERT_GT(archive.size(), 30u);
    // The method id sits at offset 2 of a level-0 LHA header.
    ASSERT_EQ(archive.substr(2, 5), "-lh1-");
    // Byte 0 gives the header size counted from offset 2, so the packed data begins at 2 plus that
    // size.
    const std::size_t headerEnd = 2 + static_cast<unsigned char>(archive[0]);
    // The packed size is at offset 7 and the original size at offset 11, both 32-bit
    // little-endian.
    const std::uint32_t packed = ReadLe(archive, 7, 4);
    const std::uint32_t original = ReadLe(archive, 11, 4);
    // Byte 21 is the length of the file name, and the CRC-16 of the original data follows right
    // after the name.
    const std::size_t nameLength = static_cast<unsigned char>(archive[21]);
    const std::uint16_t crc = static_cast<std::uint16_t>(ReadLe(archive, 22 + nameLength, 2));
    ASSERT_EQ(original, 18092u);
    ASSERT_LE(headerEnd + packed, archive.size());
    // Our decoder expects the length in front of the bits, so the original size is put ahead of
    // the packed -lh1- data.
    const std::string code = Le32(original) + archive.substr(headerEnd, packed);

    auto context = std::make_unique<LzhContext>();
    std::string plain(original, '\0');
    ASSERT_EQ(LzhDecodeMemory(context.get(), code.data(), code.size(), plain.data(), plain.size()), LZH_OK);
    EXPECT_EQ(context->written, original);
    EXPECT_EQ(Crc16(plain), crc);
    EXPECT_EQ(Crc16(plain), 0xA33A);
    // It needs every byte of its data.
    EXPECT_EQ(LzhDecodeMemory(context.get(), code.data(), code.size() - 1, plain.data(), plain.size()),
              LZH_ERR_DATA);
}

// Our code bits behind a level-0 -lh1- header (the length moves into the
// header) are what lhasa extracts: LHA's -lh1- is the same code with the
// same ring start, length symbols and position code.
TEST(LzhOracle, LhasaExtractsOurOutput)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"small.txt", "Hello, hello, hello world"},
        {"spaces.txt", std::string(200, ' ') + "x" + std::string(61, ' ')},
        {"run.bin", std::string(100000, 'a')},
        {"text.txt", Text(3 << 20, 99)},  // many rebuilds of the code
        {"random.bin", RandomBytes(300000, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = Encoded(c.data);
        ASSERT_GE(code.size(), 4u);
        const std::string bits = code.substr(4);
        const std::string name = c.name;
        // The fields after the method id come in level-0 order: packed size, original size and a
        // fixed four-byte value, then attribute, level, name and CRC.
        std::string header = "-lh1-" + Le32(static_cast<std::uint32_t>(bits.size())) +
                             Le32(static_cast<std::uint32_t>(c.data.size())) + Le32(0x3C210000u);
        header += '\x20';  // attribute: archive
        header += '\0';  // header level 0
        // The name length is a single byte, so names here must stay under 256 bytes.
        header += static_cast<char>(name.size());
        header += name;
        const std::uint16_t crc = Crc16(c.data);
        header += static_cast<char>(crc & 0xFF);
        header += static_cast<char>(crc >> 8);
        // The header checksum is the low byte of the sum of every header byte after the first two;
        // header holds exactly those bytes until the size and sum are put in front.
        unsigned sum = 0;
        for (unsigned char b : header)
            sum += b;
        // The size byte does not count itself or the checksum byte; the trailing zero is a header
        // size of zero, which ends the archive.
        const std::string archive = std::string(1, static_cast<char>(header.size())) +
                                    std::string(1, static_cast<char>(sum & 0xFF)) + header + bits + '\0';
        const std::string base = std::string(c.name) + ".lzh";
        dir.Put(base, archive);
        const std::string outDir = dir.Path(std::string(c.name) + ".out");
        // Extracts into outDir with all output discarded, so only the exit status and the
        // extracted file are checked; the command assumes a POSIX shell.
        const std::string command = std::string(TYX_ORACLE_LHA) + " -xqw=" + outDir + " " + dir.Path(base) +
                                    " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_TRUE(ReadFile(outDir + "/" + name) == c.data);
    }
}

// ---- bad compressed input

TEST(LzhDecodeErrors, RefusedWithOneCodeAndNothingWritten)
{
    // Valid code bits to place behind false lengths.
    const std::string good = Encoded(Text(20000));
    const std::string bits = good.substr(4);
    struct Case {
        const char* name;
        std::string code;
    } cases[] = {
        {"empty", ""},
        {"length cut", Bytes({5, 0, 0})},
        {"length without code", Le32(5)},
        {"4 GiB - 1 from 100 bytes", Le32(0xFFFFFFFFu) + bits.substr(0, 100)},
        {"one past the bound", Le32(static_cast<std::uint32_t>(LzhMaxOriginalSize(bits.size()) + 1)) + bits},
    };
    // Each damaged code goes through the processor, whose output stream must not see a single
    // Write call, and through the memory entry point, which must report zero bytes written; the
    // 64-byte buffer shows that the refusal comes before any output, not from running out of room.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = MemoryStream(c.code);
        auto out = NewLimitedStream();
        EXPECT_EQ(CLzhProcessor().Decode(in.Get(), out.Get()), STG_E_DOCFILECORRUPT);
        EXPECT_EQ(out->writes, 0);
        auto context = std::make_unique<LzhContext>();
        std::string plain(64, '\0');
        EXPECT_EQ(LzhDecodeMemory(context.get(), c.code.data(), c.code.size(), plain.data(), plain.size()),
                  LZH_ERR_DATA);
        EXPECT_EQ(context->written, 0u);
    }
}

TEST(LzhDecodeErrors, StreamThatRunsOutFails)
{
    const std::string plain = Text(200000);
    const std::string good = Encoded(plain);
    struct Case {
        const char* name;
        std::string code;
    } cases[] = {
        {"last byte cut", good.substr(0, good.size() - 1)},
        {"cut in half", good.substr(0, good.size() / 2)},
        {"length one more", Le32(static_cast<std::uint32_t>(plain.size() + 1)) + good.substr(4)},
        // Within the bound, but nothing like what the bytes hold.
        {"length at the bound", Le32(static_cast<std::uint32_t>(LzhMaxOriginalSize(good.size() - 4))) + good.substr(4)},
    };
    // Every case must fail as corrupt, and whatever was written before the failure must be a
    // leading part of the true plain text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string back;
        EXPECT_EQ(DecodeTo(c.code, back), STG_E_DOCFILECORRUPT);
        EXPECT_LE(back.size(), plain.size());
        EXPECT_EQ(back, plain.substr(0, back.size()));
    }
}

// Whatever the bytes, decoding ends with a result and no more output than
// the bound allows.
TEST(LzhDecodeErrors, GarbageIsBounded)
{
    // One context serves all 200 seeds, so each call must set written afresh.
    auto context = std::make_unique<LzhContext>();
    std::vector<BYTE> out(1 << 16);
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        // Between 4 and 100 random bytes, with both the length and the content depending on the
        // seed.
        std::string code = RandomBytes(4 + seed % 97, seed);
        code[2] = code[3] = 0;  // lengths below 64 KiB, so that some get past the bound
        const int r = LzhDecodeMemory(context.get(), code.data(), code.size(), out.data(), out.size());
        EXPECT_TRUE(r == LZH_OK || r == LZH_ERR_DATA) << seed;
        // Even when decoding fails, written must not exceed the bound for the bytes that follow
        // the length.
        EXPECT_LE(context->written, LzhMaxOriginalSize(code.size() - 4));
        if (r == LZH_OK) {
            // A success must produce exactly the length given in front.
            EXPECT_EQ(context->written, ReadLe(code, 0, 4));
        }
    }
}

// ---- carriers and their failures

TEST(LzhProcessor, CodesFromTheInputPositionToTheOutputPosition)
{
    const std::string plain = Text(5000);
    auto in = MemoryStream("skip" + plain);
    // The encoder must start at offset 4, not at the start of the stream.
    ASSERT_EQ(in->Seek(ToLargeInteger(4), STREAM_SEEK_SET, nullptr), S_OK);
    auto out = MemoryStream("keep");
    ASSERT_EQ(out->Seek(ToLargeInteger(4), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(CLzhProcessor().Encode(in.Get(), out.Get()), S_OK);
    const std::string written = Contents(out.Get());
    ASSERT_EQ(written.substr(0, 4), "keep");
    // The bytes after "keep" equal a fresh encoding, so the output began at the output position
    // and left the earlier bytes alone.
    EXPECT_EQ(written.substr(4), Encoded(plain));

    // Decode reads from the current position, so the stream is moved past "keep" first.
    ASSERT_EQ(out->Seek(ToLargeInteger(4), STREAM_SEEK_SET, nullptr), S_OK);
    auto back = MemoryStream();
    ASSERT_EQ(CLzhProcessor().Decode(out.Get(), back.Get()), S_OK);
    EXPECT_EQ(Contents(back.Get()), plain);
}

TEST(LzhProcessor, WriteFailuresAreReported)
{
    const std::string plain = RandomBytes(200000, 9);
    const std::string code = Encoded(plain);
    struct Case {
        const char* name;
        HRESULT failWith;
        std::size_t room;
        HRESULT expected;
    } cases[] = {
        {"stream fails", STG_E_MEDIUMFULL, SIZE_MAX, STG_E_MEDIUMFULL},
        {"short write in the middle", S_OK, 70000, STG_E_WRITEFAULT},
        {"short last write", S_OK, 150000, STG_E_WRITEFAULT},
    };
    // The same failure is placed on the encoder's output and on the decoder's output. A failing
    // stream's own code is passed on, while a write that takes fewer bytes than it was given
    // becomes STG_E_WRITEFAULT; the test needs both outputs to pass 150000 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto enc = NewLimitedStream();
        enc->failWith = c.failWith;
        enc->room = c.room;
        auto in = MemoryStream(plain);
        EXPECT_EQ(CLzhProcessor().Encode(in.Get(), enc.Get()), c.expected);
        auto dec = NewLimitedStream();
        dec->failWith = c.failWith;
        dec->room = c.room;
        auto cin = MemoryStream(code);
        EXPECT_EQ(CLzhProcessor().Decode(cin.Get(), dec.Get()), c.expected);
    }
    // A null stream on either side gives E_POINTER.
    EXPECT_EQ(CLzhProcessor().Encode(nullptr, MemoryStream().Get()), E_POINTER);
    EXPECT_EQ(CLzhProcessor().Decode(MemoryStream().Get(), nullptr), E_POINTER);
}

// A memory stream whose Stat claims `extra` bytes more than it holds.
class OversizedStream final : public IStream {
public:
    // The wrapped stream does all the work; only Stat is changed.
    OversizedStream(ComPtr<IStream> inner, ULONGLONG extra) : inner_(std::move(inner)), extra_(extra) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return inner_->QueryInterface(riid, ppv); }
    // AddRef and Release return fixed counts: the test keeps the object on the stack, so they
    // never delete it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override { return inner_->Read(pv, cb, read); }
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
    HRESULT Stat(STATSTG* st, DWORD flags) override
    {
        const HRESULT hr = inner_->Stat(st, flags);
        // Only the reported size grows; reads still end where the inner data ends, so a coder that
        // trusts Stat finds fewer bytes than it was told.
        st->cbSize.QuadPart += extra_;
        return hr;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

private:
    ComPtr<IStream> inner_;
    ULONGLONG extra_;
};

// The length in front is the number of bytes coded, or nothing is claimed.
TEST(LzhProcessor, InputThatDoesNotHoldItsSizeFails)
{
    const std::string plain = Text(1000);
    struct Case {
        const char* name;
        ULONGLONG extra;
        HRESULT processor;  // the stream archive's code for a short read
        HRESULT stream;
    } cases[] = {
        {"shorter than its size", 10, STG_E_DOCFILECORRUPT, STG_E_READFAULT},
        {"4 GiB and more", 5ull << 30, STG_E_DOCFILETOOLARGE, STG_E_DOCFILETOOLARGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream claims either 10 bytes more than its 1000, or 5 GiB more, which puts the
        // total past 4 GiB.
        OversizedStream in(MemoryStream(plain), c.extra);
        auto out = MemoryStream();
        EXPECT_EQ(CLzhProcessor().Encode(&in, out.Get()), c.processor);
        // Rewinds the stream, because the failed encode has already read from it.
        in.Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
        auto context = std::make_unique<LzhContext>();
        EXPECT_EQ(LzhEncodeStream(context.get(), &in, out.Get()), LZH_ERR_IO);
        // The low-level entry point keeps the stream's cause in ioResult, while the processor
        // turns a short read into STG_E_DOCFILECORRUPT.
        EXPECT_EQ(context->ioResult, c.stream);
    }
}

TEST(LzhEntryPoints, MemoryBuffers)
{
    auto context = std::make_unique<LzhContext>();
    const std::string plain = Text(100000);
    // An output buffer as large as the input, which is enough here because text compresses.
    std::string code(plain.size(), '\0');
    ASSERT_EQ(LzhEncodeMemory(context.get(), plain.data(), plain.size(), code.data(), code.size()), LZH_OK);
    // written is the number of code bytes produced, and it is used to trim the buffer.
    code.resize(static_cast<std::size_t>(context->written));
    EXPECT_EQ(code, Encoded(plain));

    std::string back(plain.size(), '\0');
    ASSERT_EQ(LzhDecodeMemory(context.get(), code.data(), code.size(), back.data(), back.size()), LZH_OK);
    EXPECT_EQ(back, plain);

    // Output that does not fit: the buffer is filled and the run fails.
    std::string small(100, '\0');
    EXPECT_EQ(LzhDecodeMemory(context.get(), code.data(), code.size(), small.data(), small.size()), LZH_ERR_IO);
    EXPECT_EQ(context->ioResult, STG_E_MEDIUMFULL);
    EXPECT_EQ(context->written, 100u);
    EXPECT_EQ(small, plain.substr(0, 100));
    // Encoding into 100 bytes fails in the same way.
    EXPECT_EQ(LzhEncodeMemory(context.get(), plain.data(), plain.size(), small.data(), small.size()), LZH_ERR_IO);
    // Without a context the call is refused as LZH_ERR_OPEN.
    EXPECT_EQ(LzhEncodeMemory(nullptr, plain.data(), plain.size(), small.data(), small.size()), LZH_ERR_OPEN);
}

TEST(LzhEntryPoints, Streams)
{
    auto context = std::make_unique<LzhContext>();
    const std::string plain = Text(30000);
    auto in = MemoryStream(plain);
    auto code = MemoryStream();
    ASSERT_EQ(LzhEncodeStream(context.get(), in.Get(), code.Get()), LZH_OK);
    // After encoding, length holds the number of plain bytes that were read.
    EXPECT_EQ(context->length, plain.size());
    EXPECT_EQ(Contents(code.Get()), Encoded(plain));
    // Decoding reads from the current position, which encoding left at the end.
    code->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    auto back = MemoryStream();
    ASSERT_EQ(LzhDecodeStream(context.get(), code.Get(), back.Get()), LZH_OK);
    EXPECT_EQ(Contents(back.Get()), plain);
    EXPECT_EQ(LzhEncodeStream(context.get(), nullptr, back.Get()), LZH_ERR_OPEN);
    EXPECT_EQ(LzhDecodeStream(context.get(), in.Get(), nullptr), LZH_ERR_OPEN);

    auto failing = NewLimitedStream();
    failing->failWith = STG_E_ACCESSDENIED;
    // Rewinds the input that the first encode used up, so that the failure comes from the output
    // alone.
    in->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(LzhEncodeStream(context.get(), in.Get(), failing.Get()), LZH_ERR_IO);
    EXPECT_EQ(context->ioResult, STG_E_ACCESSDENIED);
}

TEST(LzhEntryPoints, Archives)
{
    auto context = std::make_unique<LzhContext>();
    const std::string plain = Text(90000);
    auto in = MemoryStream("ab" + plain);
    auto code = MemoryStream();
    {
        // Two bytes are read through the archive first; the encoder must go on from there, so its
        // output matches the encoding of plain without "ab".
        CStreamArchive input(CArchiveBase::load, in.Get());
        BYTE skip[2];
        input.Read(skip, 2);
        CBufferedStreamArchive output(code.Get());
        // The input archive is passed through the context, the output archive as an argument.
        context->inArchive = &input;
        ASSERT_EQ(LzhEncodeArchive(context.get(), &output), LZH_OK);
        // Finish completes the buffered output before the block closes and code is read.
        output.Finish();
    }
    EXPECT_EQ(Contents(code.Get()), Encoded(plain));
    code->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    auto back = MemoryStream();
    {
        CStreamArchive input(CArchiveBase::load, code.Get());
        CStreamArchive output(CArchiveBase::store, back.Get());
        context->inArchive = &input;
        ASSERT_EQ(LzhDecodeArchive(context.get(), &output), LZH_OK);
        // A null output archive is refused, as is an encode with no input archive set below.
        EXPECT_EQ(LzhDecodeArchive(context.get(), nullptr), LZH_ERR_OPEN);
        context->inArchive = nullptr;
        EXPECT_EQ(LzhEncodeArchive(context.get(), &output), LZH_ERR_OPEN);
    }
    EXPECT_EQ(Contents(back.Get()), plain);
}

TEST(LzhEntryPoints, Files)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    auto context = std::make_unique<LzhContext>();
    const std::string plain = Text(150000);
    dir.Put("plain", plain);
    // The file entry points take UTF-16 paths, which Wide supplies.
    ASSERT_EQ(LzhEncodeFile(context.get(), dir.Wide("plain").c_str(), dir.Wide("code").c_str()), LZH_OK);
    EXPECT_EQ(dir.Get("code"), Encoded(plain));
    ASSERT_EQ(LzhDecodeFile(context.get(), dir.Wide("code").c_str(), dir.Wide("back").c_str()), LZH_OK);
    EXPECT_EQ(dir.Get("back"), plain);
    // In place: the output replaces the input only once it is complete.
    ASSERT_EQ(LzhDecodeFile(context.get(), dir.Wide("code").c_str(), dir.Wide("code").c_str()), LZH_OK);
    EXPECT_EQ(dir.Get("code"), plain);

    // A missing input fails before any output file is created.
    EXPECT_EQ(LzhEncodeFile(context.get(), dir.Wide("missing").c_str(), dir.Wide("new").c_str()), LZH_ERR_OPEN);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("new")));
    // An output in a folder that does not exist cannot be opened.
    EXPECT_EQ(LzhEncodeFile(context.get(), dir.Wide("plain").c_str(), dir.Wide("no/such/folder").c_str()),
              LZH_ERR_OPEN);

    // A damaged input leaves an earlier output as it was, and no stray file.
    dir.Put("cut", Encoded(plain).substr(0, 3000));
    dir.Put("old", "earlier contents");
    EXPECT_EQ(LzhDecodeFile(context.get(), dir.Wide("cut").c_str(), dir.Wide("old").c_str()), LZH_ERR_DATA);
    EXPECT_EQ(dir.Get("old"), "earlier contents");
    // Stray files are looked for by a '~' anywhere in their names.
    for (const auto& e : std::filesystem::directory_iterator(dir.Dir()))
        EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
}

// The files the library writes whole: through links, never over what is no
// file; and a FIFO given as the input is refused without waiting on it.
TEST(LzhEntryPoints, FilesAreWrittenThroughLinksAndNeverOverWhatIsNoFile)
{
    tyx::testing::TempDir dir("lzh-targets");
    tyx::testing::WriteFile(dir / "plain", Text(5000));
    const std::u16string plain = Utf8ToUtf16(dir / "plain");
    // The encoder and then WriteFileAtomically are each run through the shared check of where the
    // library writes; a writer reports success as a bool.
    tyx::testing::ExpectWritesOnlyRegularFiles(dir, [&](const std::string& path) {
        auto context = std::make_unique<LzhContext>();
        return LzhEncodeFile(context.get(), plain.c_str(), Utf8ToUtf16(path).c_str()) == LZH_OK;
    }, "code");
    tyx::testing::ExpectWritesOnlyRegularFiles(dir, [&](const std::string& path) {
        return SUCCEEDED(storage_detail::WriteFileAtomically(Utf8ToUtf16(path), [](IStream* out) {
            return out->Write("new", 3, nullptr);
        }));
    }, "spectrum.txt");
    // Decoding is given a FIFO as its input path and must refuse it.
    tyx::testing::ExpectRefusesFifo(dir, [&](const std::string& path) {
        auto context = std::make_unique<LzhContext>();
        return LzhDecodeFile(context.get(), Utf8ToUtf16(path).c_str(), Utf8ToUtf16(dir / "out").c_str()) == LZH_OK;
    });
}

} // namespace
