// The IDEA decoder on hostile ciphered streams. A stream is accepted exactly
// when its size matches its length field, and then decodes to that many
// bytes, which encode again to the same stream up to the last block (whose
// padding the encoder sets to zeros). Refused streams write nothing. The
// input's bytes also go through as plain text and must come back.
//
// Input: one byte n, then n % 9 password bytes (Windows-1252), then the stream.
#include "platform/testing/fuzz.h"

#include <string>

#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/win/text.h"
#include "storage/idea.h"

namespace {

ComPtr<IStream> StreamOn(std::string_view bytes)
{
    ComPtr<IStream> s;
    TYX_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &s) == S_OK);
    ULONG n = 0;
    if (!bytes.empty()) TYX_FUZZ_CHECK(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n) == S_OK);
    s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    return s;
}

std::string Contents(IStream* s)
{
    HGLOBAL h = nullptr;
    TYX_FUZZ_CHECK(GetHGlobalFromStream(s, &h) == S_OK);
    const auto* p = static_cast<const char*>(GlobalLock(h));
    std::string out(p, GlobalSize(h));
    GlobalUnlock(h);
    return out;
}

void Check(std::string_view password, std::string_view stream)
{
    CIDEAProcessor p(AnsiToUtf16(password));

    auto in = StreamOn(stream), out = StreamOn({});
    const HRESULT hr = p.Decode(in.Get(), out.Get());
    TYX_FUZZ_CHECK(hr == S_OK || hr == E_IDEA_INVALIDDATA);
    const std::string decoded = Contents(out.Get());
    bool matches = false;
    std::uint64_t length = 0;
    if (stream.size() >= 4) {
        for (int i = 3; i >= 0; --i)
            length = length << 8 | static_cast<unsigned char>(stream[i]);
        matches = stream.size() == 4 + 8 * (length / 8 + 1);
    }
    TYX_FUZZ_CHECK((hr == S_OK) == matches);
    if (hr != S_OK) {
        TYX_FUZZ_CHECK(decoded.empty());
    } else {
        TYX_FUZZ_CHECK(decoded.size() == length);
        auto again = StreamOn({});
        in = StreamOn(decoded);
        TYX_FUZZ_CHECK(p.Encode(in.Get(), again.Get()) == S_OK);
        const std::string encoded = Contents(again.Get());
        TYX_FUZZ_CHECK(encoded.size() == stream.size());
        const std::size_t whole = 4 + 8 * (length / 8);
        TYX_FUZZ_CHECK(encoded.compare(0, whole, stream.substr(0, whole)) == 0);
    }

    // The same bytes as plain text.
    auto plain = StreamOn(stream), cipher = StreamOn({}), back = StreamOn({});
    TYX_FUZZ_CHECK(p.Encode(plain.Get(), cipher.Get()) == S_OK);
    cipher->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    TYX_FUZZ_CHECK(p.Decode(cipher.Get(), back.Get()) == S_OK);
    TYX_FUZZ_CHECK(Contents(back.Get()) == stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tyx::fuzz::Input in(data, size);
    const std::string_view password = in.Bytes(in.U8() % 9);
    const std::string_view stream = in.Rest();
    const SIZE_T blocksBefore = GlobalLiveBlockCount();
    Check(password, stream);
    TYX_FUZZ_CHECK(GlobalLiveBlockCount() == blocksBefore);
    return 0;
}
