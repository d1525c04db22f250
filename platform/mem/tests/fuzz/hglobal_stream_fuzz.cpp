// Memory streams run by a small program taken from the input: writes, reads,
// seeks, SetSize, clones, CopyTo between streams on the same block and on
// another one, and lock bytes on the same block, each checked against a
// model of the bytes and positions. Offsets come near 4 GiB too, where every
// write and size must be refused without growing anything.
#include "platform/testing/fuzz.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/com/unknwn.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"

using tyx::fuzz::Input;

namespace {

using Bytes = std::vector<BYTE>;

// The model grows no block beyond this: the fuzzer looks for wrong sizes,
// not for the memory limit. Requests above kGlobalMaxSize are still made.
constexpr ULONGLONG kCap = 1u << 20;
constexpr std::size_t kMaxStreams = 6;

struct Stream {
    ComPtr<IStream> s;
    Bytes* data;  // the block it works on
    ULONGLONG pos = 0;
};

constexpr auto U = &ToULargeInteger;
constexpr auto L = &ToLargeInteger;

// Bytes for a write: from the input, then a pattern. Room for one more, so
// that even an empty write has a buffer (a null one is refused).
Bytes Payload(Input& in, std::size_t n, BYTE fill)
{
    const auto from = in.Bytes(n);
    Bytes b;
    b.reserve(n + 1);
    b.assign(from.begin(), from.end());
    b.resize(n, fill);
    return b;
}

// What a write of n bytes at offset does to a model block: false when the
// write must be refused, and `skip` when it would pass the model's cap.
bool WriteFits(ULONGLONG offset, ULONGLONG n, bool& skip)
{
    skip = false;
    if (n == 0) return true;
    if (offset > kGlobalMaxSize || n > kGlobalMaxSize - offset) return false;
    skip = offset + n > kCap;
    return true;
}

void ModelWrite(Bytes& data, ULONGLONG offset, const Bytes& b)
{
    if (b.empty()) return;
    if (data.size() < offset + b.size()) data.resize(static_cast<std::size_t>(offset + b.size()), 0);
    std::copy(b.begin(), b.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes ModelRead(const Bytes& data, ULONGLONG offset, ULONGLONG n)
{
    if (offset >= data.size()) return {};
    const auto end = static_cast<std::size_t>(offset + std::min<ULONGLONG>(data.size() - offset, n));
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(offset), data.begin() + static_cast<std::ptrdiff_t>(end));
}

ULONGLONG StatSize(IStream* s)
{
    STATSTG st{};
    TYX_FUZZ_CHECK(s->Stat(&st, STATFLAG_NONAME) == S_OK);
    return st.cbSize.QuadPart;
}

void CheckBlock(IStream* s, const Bytes& data)
{
    TYX_FUZZ_CHECK(StatSize(s) == data.size());
    HGLOBAL h = nullptr;
    TYX_FUZZ_CHECK(GetHGlobalFromStream(s, &h) == S_OK && h);
    TYX_FUZZ_CHECK(GlobalSize(h) == data.size());
    const auto* p = static_cast<const BYTE*>(GlobalLock(h));
    TYX_FUZZ_CHECK(p != nullptr);
    TYX_FUZZ_CHECK(data.empty() || std::memcmp(p, data.data(), data.size()) == 0);
    GlobalUnlock(h);
}

void Run(Input& in)
{
    Bytes a, b;  // the two blocks
    std::vector<Stream> streams;
    streams.push_back({nullptr, &a});
    TYX_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &streams[0].s) == S_OK);
    Stream other{nullptr, &b};
    TYX_FUZZ_CHECK(CreateStreamOnHGlobal(nullptr, TRUE, &other.s) == S_OK);
    HGLOBAL block = nullptr;
    TYX_FUZZ_CHECK(GetHGlobalFromStream(streams[0].s.Get(), &block) == S_OK);
    ComPtr<ILockBytes> lockBytes;
    TYX_FUZZ_CHECK(CreateILockBytesOnHGlobal(block, FALSE, &lockBytes) == S_OK);

    // Index streams.size() is the stream on the other block.
    auto pick = [&](std::size_t k) -> Stream& { return k < streams.size() ? streams[k] : other; };

    for (int step = 0; step < 256 && !in.Empty(); ++step) {
        const BYTE op = in.U8();
        Stream& st = pick(in.U8() % (streams.size() + 1));
        switch (op % 11) {
        case 0:
        case 1: {  // write
            const Bytes payload = Payload(in, in.U16() % 4097, op);
            bool skip;
            const bool fits = WriteFits(st.pos, payload.size(), skip);
            if (skip) break;
            ULONG done = 12345;
            const HRESULT hr = st.s->Write(payload.data(), static_cast<ULONG>(payload.size()), &done);
            if (!fits) {
                TYX_FUZZ_CHECK(hr == STG_E_MEDIUMFULL && done == 0);
                break;
            }
            TYX_FUZZ_CHECK(hr == S_OK && done == payload.size());
            ModelWrite(*st.data, st.pos, payload);
            st.pos += payload.size();
            break;
        }
        case 2: {  // read
            const ULONG n = in.U16() % 8193;
            Bytes buf(n + 1);
            ULONG got = 12345;
            TYX_FUZZ_CHECK(st.s->Read(buf.data(), n, &got) == S_OK);
            const Bytes want = ModelRead(*st.data, st.pos, n);
            TYX_FUZZ_CHECK(got == want.size() && std::equal(want.begin(), want.end(), buf.begin()));
            st.pos += got;
            break;
        }
        case 3: {  // seek
            const DWORD origin = in.U8() % 4;
            const bool back = in.Bool();
            const ULONGLONG amount = in.Size(kGlobalMaxSize);
            const LONGLONG move = back ? static_cast<LONGLONG>(0 - amount) : static_cast<LONGLONG>(amount);
            const ULONGLONG base = origin == STREAM_SEEK_CUR ? st.pos : origin == STREAM_SEEK_END ? st.data->size() : 0;
            // Where it lands, with 128-bit room so that nothing wraps here.
            const __int128 target = static_cast<__int128>(base) + move;
            ULARGE_INTEGER now{};
            now.QuadPart = 999;
            const HRESULT hr = st.s->Seek(L(move), origin, &now);
            if (origin > STREAM_SEEK_END || target < 0 || target > static_cast<__int128>(kGlobalMaxSize)) {
                TYX_FUZZ_CHECK(hr == STG_E_INVALIDFUNCTION);
                break;
            }
            TYX_FUZZ_CHECK(hr == S_OK && now.QuadPart == static_cast<ULONGLONG>(target));
            st.pos = static_cast<ULONGLONG>(target);
            break;
        }
        case 4:
        case 5: {  // set the size, through the stream or the lock bytes
            const ULONGLONG size = in.Size(kGlobalMaxSize);
            if (size <= kGlobalMaxSize && size > kCap) break;
            const bool viaLockBytes = op % 11 == 5 && st.data == &a;
            const HRESULT hr = viaLockBytes ? lockBytes->SetSize(U(size)) : st.s->SetSize(U(size));
            if (size > kGlobalMaxSize) {
                TYX_FUZZ_CHECK(hr == STG_E_MEDIUMFULL);
                break;
            }
            TYX_FUZZ_CHECK(hr == S_OK);
            st.data->resize(static_cast<std::size_t>(size), 0);
            break;
        }
        case 6: {  // clone, or let one go
            if (st.data != &a) break;
            if (in.Bool() && streams.size() < kMaxStreams) {
                Stream clone{nullptr, &a, st.pos};
                TYX_FUZZ_CHECK(st.s->Clone(&clone.s) == S_OK && clone.s);
                streams.push_back(std::move(clone));
            } else if (streams.size() > 1) {
                streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(in.U8() % streams.size()));
            }
            break;
        }
        case 7: {  // CopyTo another stream, a clone or itself
            Stream& to = pick(in.U8() % (streams.size() + 1));
            const ULONGLONG cb = in.Size(kGlobalMaxSize);
            const Bytes piece = ModelRead(*st.data, st.pos, cb);
            // The target position as it is when the copy writes: the source's
            // own, moved on, when the target is the source itself.
            const ULONGLONG at = &to == &st ? st.pos + piece.size() : to.pos;
            bool skip;
            if (!WriteFits(at, piece.size(), skip) || skip) break;
            ULARGE_INTEGER read{}, written{};
            const HRESULT hr = st.s->CopyTo(to.s.Get(), U(cb), &read, &written);
            TYX_FUZZ_CHECK(hr == S_OK && read.QuadPart == piece.size() && written.QuadPart == piece.size());
            st.pos += piece.size();
            ModelWrite(*to.data, at, piece);
            to.pos = at + piece.size();
            break;
        }
        case 8: {  // lock bytes: write at an offset
            const ULONGLONG offset = in.Size(kGlobalMaxSize);
            const Bytes payload = Payload(in, in.U16() % 4097, op);
            bool skip;
            const bool fits = WriteFits(offset, payload.size(), skip);
            if (skip) break;
            ULONG done = 12345;
            const HRESULT hr =
                lockBytes->WriteAt(U(offset), payload.data(), static_cast<ULONG>(payload.size()), &done);
            if (!fits) {
                TYX_FUZZ_CHECK(hr == STG_E_MEDIUMFULL && done == 0);
                break;
            }
            TYX_FUZZ_CHECK(hr == S_OK && done == payload.size());
            ModelWrite(a, offset, payload);
            break;
        }
        case 9: {  // lock bytes: read at an offset
            const ULONGLONG offset = in.Size(kGlobalMaxSize);
            const ULONG n = in.U16() % 8193;
            Bytes buf(n + 1);
            ULONG got = 12345;
            TYX_FUZZ_CHECK(lockBytes->ReadAt(U(offset), buf.data(), n, &got) == S_OK);
            const Bytes want = ModelRead(a, offset, n);
            TYX_FUZZ_CHECK(got == want.size() && std::equal(want.begin(), want.end(), buf.begin()));
            break;
        }
        default:
            CheckBlock(st.s.Get(), *st.data);
            break;
        }
    }
    CheckBlock(streams[0].s.Get(), a);
    CheckBlock(other.s.Get(), b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SIZE_T live = GlobalLiveBlockCount();
    Input in(data, size);
    Run(in);
    // The streams free their blocks with the last of them.
    TYX_FUZZ_CHECK(GlobalLiveBlockCount() == live);
    return 0;
}
