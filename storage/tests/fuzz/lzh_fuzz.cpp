// The LZH coder on hostile data. The first byte chooses:
// - even: the rest is compressed input. Decoding ends with a result, never
//   puts out more than the code can describe, and a success gives exactly
//   the announced length; the memory and stream decoders agree; what was
//   decoded encodes and decodes back to itself.
// - odd: the rest is plain data. It encodes and decodes back to itself, and
//   the code cut by one byte is refused.
#include "platform/testing/fuzz.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/mem/hglobal_stream.h"
#include "storage/lzh.h"

namespace {

ComPtr<IStream> StreamOn(const void* data, std::size_t size)
{
    ComPtr<IStream> s;
    TYX_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &s) == S_OK);
    ULONG n = 0;
    if (size) s->Write(data, static_cast<ULONG>(size), &n);
    s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    return s;
}

std::string Contents(IStream* s)
{
    STATSTG st{};
    s->Stat(&st, STATFLAG_NONAME);
    std::string out(static_cast<std::size_t>(st.cbSize.QuadPart), '\0');
    s->Seek(ToLargeInteger(0), STREAM_SEEK_SET, nullptr);
    ULONG n = 0;
    if (!out.empty()) s->Read(out.data(), static_cast<ULONG>(out.size()), &n);
    return out;
}

std::string Encode(LzhContext& context, std::string_view plain)
{
    // Literal codes stay well under 3 bytes each.
    std::string code(plain.size() * 3 + 8, '\0');
    TYX_FUZZ_CHECK(LzhEncodeMemory(&context, plain.data(), plain.size(), code.data(), code.size()) == LZH_OK);
    code.resize(static_cast<std::size_t>(context.written));
    return code;
}

void CheckCompressed(LzhContext& context, std::string_view code)
{
    const std::uint64_t bound = code.size() >= 4 ? LzhMaxOriginalSize(code.size() - 4) : 0;
    std::uint32_t announced = 0;
    for (std::size_t i = 0; i < 4 && i < code.size(); ++i)
        announced |= static_cast<std::uint32_t>(static_cast<unsigned char>(code[i])) << (8 * i);
    std::vector<BYTE> out(static_cast<std::size_t>(std::min<std::uint64_t>(announced, bound)));
    const int r = LzhDecodeMemory(&context, code.data(), code.size(), out.data(), out.size());
    TYX_FUZZ_CHECK(r == LZH_OK || r == LZH_ERR_DATA);
    TYX_FUZZ_CHECK(context.written <= bound);
    if (r == LZH_OK) TYX_FUZZ_CHECK(code.size() >= 4 && context.written == announced);
    const std::string plain(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(context.written));

    auto in = StreamOn(code.data(), code.size());
    auto decoded = StreamOn(nullptr, 0);
    const HRESULT hr = CLzhProcessor().Decode(in.Get(), decoded.Get());
    TYX_FUZZ_CHECK(hr == (r == LZH_OK ? S_OK : STG_E_DOCFILECORRUPT));
    if (r != LZH_OK) return;
    TYX_FUZZ_CHECK(Contents(decoded.Get()) == plain);

    const std::string again = Encode(context, plain);
    std::string back(plain.size(), '\0');
    TYX_FUZZ_CHECK(LzhDecodeMemory(&context, again.data(), again.size(), back.data(), back.size()) == LZH_OK);
    TYX_FUZZ_CHECK(back == plain);
}

void CheckPlain(LzhContext& context, std::string_view plain)
{
    const std::string code = Encode(context, plain);
    TYX_FUZZ_CHECK(code.size() >= 4);
    std::string back(plain.size(), '\0');
    TYX_FUZZ_CHECK(LzhDecodeMemory(&context, code.data(), code.size(), back.data(), back.size()) == LZH_OK);
    TYX_FUZZ_CHECK(back == plain);
    if (!plain.empty())
        TYX_FUZZ_CHECK(LzhDecodeMemory(&context, code.data(), code.size() - 1, back.data(), back.size()) ==
                       LZH_ERR_DATA);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tyx::fuzz::Input in(data, size);
    const bool plain = in.U8() & 1;
    const std::string_view rest = in.Rest();
    auto context = std::make_unique<LzhContext>();
    if (plain)
        CheckPlain(*context, rest);
    else
        CheckCompressed(*context, rest);
    return 0;
}
