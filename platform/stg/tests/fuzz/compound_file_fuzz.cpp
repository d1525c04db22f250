// Compound-file images from the input, on memory lock bytes: every element
// is enumerated, opened, stated and read to its end. Then, on a copy opened
// for writing, a stream is created, one element destroyed and one stream
// resized (across the small-stream cutoff, often); once Commit says so, the
// image opened again must hold exactly that.
#include "platform/testing/fuzz.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/taskmem.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/stg/stg.h"

namespace {

constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxElements = 5000;
constexpr std::uint64_t kMaxBytes = 64u << 20;  // read in all, per image
constexpr char16_t kNewName[] = u"FuzzNew";

// Copies the input into moveable global memory. TRUE hands that memory to the lock bytes, so it is
// freed here only when their creation fails. An empty input skips the copy.
ComPtr<ILockBytes> LockBytesOn(const std::uint8_t* data, std::size_t size)
{
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!mem) return nullptr;
    if (size) {
        std::memcpy(GlobalLock(mem), data, size);
        GlobalUnlock(mem);
    }
    ComPtr<ILockBytes> lb;
    if (CreateILockBytesOnHGlobal(mem, TRUE, &lb) != S_OK) {
        GlobalFree(mem);
        return nullptr;
    }
    return lb;
}

// Shared by one whole walk, so an image with huge trees or sizes stops after kMaxElements elements
// or kMaxBytes bytes, however deep its storages nest.
struct Budget {
    std::size_t elements = 0;
    std::uint64_t bytes = 0;
};

// A failed read says why; a read that stops early without saying so would
// hand the caller a silently short stream.
void ReadStream(IStream* s, std::uint64_t size, Budget& budget)
{
    STATSTG st{};
    TYX_FUZZ_CHECK(s->Stat(&st, STATFLAG_NONAME) == S_OK);
    TYX_FUZZ_CHECK(st.type == STGTY_STREAM);
    // Stat must agree with the size the enumerator reported for this element.
    TYX_FUZZ_CHECK(st.cbSize.QuadPart == size);
    std::uint8_t buf[4096];
    std::uint64_t total = 0;
    // Stops at the stream's size or when the byte budget is spent. A budget stop only cuts the
    // read short, and the end checks still apply.
    while (total < size && budget.bytes < kMaxBytes) {
        ULONG n = 0;
        const HRESULT hr = s->Read(buf, sizeof buf, &n);
        TYX_FUZZ_CHECK(n <= sizeof buf);
        if (FAILED(hr)) {
            TYX_FUZZ_CHECK(hr == STG_E_DOCFILECORRUPT || hr == STG_E_READFAULT);
            return;
        }
        // A success with zero bytes before the size is reached is the silent short read.
        TYX_FUZZ_CHECK(n > 0 || total == size);
        total += n;
        budget.bytes += n;
    }
    TYX_FUZZ_CHECK(total <= size);
    ULARGE_INTEGER end{};
    // Whatever was read, seeking to the end must land on the enumerated size. A read from there
    // must return S_OK with zero bytes, and n starts at 1 so the call has to set it.
    TYX_FUZZ_CHECK(s->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end) == S_OK);
    TYX_FUZZ_CHECK(end.QuadPart == size);
    ULONG n = 1;
    TYX_FUZZ_CHECK(s->Read(buf, sizeof buf, &n) == S_OK && n == 0);
}

void Walk(IStorage* stg, int depth, Budget& budget)
{
    STATSTG self{};
    TYX_FUZZ_CHECK(stg->Stat(&self, STATFLAG_NONAME) == S_OK);
    TYX_FUZZ_CHECK(self.type == STGTY_STORAGE);
    CLSID clsid{};
    // The class read from the storage must be the one Stat reports.
    TYX_FUZZ_CHECK(ReadClassStg(stg, &clsid) == S_OK && clsid == self.clsid);

    ComPtr<IEnumSTATSTG> e;
    if (stg->EnumElements(0, nullptr, 0, &e) != S_OK) return;
    for (;;) {
        STATSTG st{};
        ULONG got = 0;
        if (e->Next(1, &st, &got) != S_OK) break;
        TYX_FUZZ_CHECK(got == 1 && st.pwcsName);
        const std::u16string name(st.pwcsName);
        CoTaskMemFree(st.pwcsName);
        // Once the cap is passed, each further element at any level returns at once.
        if (++budget.elements > kMaxElements) return;
        if (st.type == STGTY_STORAGE) {
            ComPtr<IStorage> sub;
            // A storage that will not open, or that lies deeper than kMaxDepth, is skipped rather
            // than treated as a failure.
            if (depth < kMaxDepth && stg->OpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, &sub) == S_OK)
                Walk(sub.Get(), depth + 1, budget);
        } else {
            TYX_FUZZ_CHECK(st.type == STGTY_STREAM);
            ComPtr<IStream> s;
            if (stg->OpenStream(name.c_str(), nullptr, kRead, 0, &s) == S_OK)
                ReadStream(s.Get(), st.cbSize.QuadPart, budget);
        }
    }
}

// Folds only ASCII a–z; every other code unit stays as it is.
std::u16string Upper(std::u16string s)
{
    for (auto& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
    return s;
}

struct Element {
    std::u16string name;
    DWORD type;
    std::uint64_t size;
};

// The storage's elements, in enumeration order.
std::vector<Element> Elements(IStorage* stg)
{
    std::vector<Element> out;
    ComPtr<IEnumSTATSTG> e;
    if (stg->EnumElements(0, nullptr, 0, &e) != S_OK) return out;
    // Capped at kMaxElements, so an enumerator that never ends cannot grow the list without bound.
    while (out.size() < kMaxElements) {
        STATSTG st{};
        ULONG got = 0;
        if (e->Next(1, &st, &got) != S_OK) break;
        out.push_back({st.pwcsName, st.type, st.cbSize.QuadPart});
        CoTaskMemFree(st.pwcsName);
    }
    return out;
}

// Matches names ignoring ASCII case. A damaged image can hold more than one, so callers compare
// counts.
std::size_t CountNamed(IStorage* stg, const std::u16string& name)
{
    std::size_t n = 0;
    for (const auto& e : Elements(stg)) n += Upper(e.name) == Upper(name);
    return n;
}

// Up to `max` bytes from the start of a stream; false when it cannot be read.
bool ReadPrefix(IStream* s, std::size_t max, std::vector<std::uint8_t>& out)
{
    // One Read only; a short read shrinks out to what came back.
    out.resize(max);
    ULONG n = 0;
    if (s->Read(out.data(), static_cast<ULONG>(max), &n) != S_OK) return false;
    out.resize(n);
    return true;
}

void TryWrites(const std::uint8_t* data, std::size_t size)
{
    ComPtr<ILockBytes> lb = LockBytesOn(data, size);
    if (!lb) return;
    // Small and regular streams both, from the input's length.
    std::vector<std::uint8_t> payload((size * 7) % 9000);
    // The length is (size * 7) % 9000: a 100-byte input gives 700, a small stream, and a 1000-byte
    // input gives 7000, a regular one.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 31 + size);

    std::u16string victim, resized;
    std::size_t victimsBefore = 0;
    bool destroyed = false;
    std::uint64_t newSize = 0;
    std::vector<std::uint8_t> kept;
    {
        ComPtr<IStorage> stg;
        if (StgOpenStorageOnILockBytes(lb.Get(), nullptr, kWrite, nullptr, 0, &stg) != S_OK) return;
        {
            ComPtr<IStream> s;
            if (stg->CreateStream(kNewName, STGM_CREATE | kWrite, 0, 0, &s) != S_OK) return;
            ULONG written = 0;
            if (s->Write(payload.data(), static_cast<ULONG>(payload.size()), &written) != S_OK) return;
            TYX_FUZZ_CHECK(written == payload.size());
        }
        const auto elements = Elements(stg.Get());
        // The victim is the first element not named FuzzNew, of either type.
        for (const auto& e : elements)
            if (Upper(e.name) != Upper(kNewName)) {
                victim = e.name;
                break;
            }
        // Another stream changes size; what stays of it must stay as it was.
        for (const auto& e : elements) {
            if (e.type != STGTY_STREAM || Upper(e.name) == Upper(kNewName) || Upper(e.name) == Upper(victim))
                continue;
            ComPtr<IStream> s;
            if (stg->OpenStream(e.name.c_str(), nullptr, kWrite, 0, &s) != S_OK) break;
            // newSize = (e.size * 3 + size) % 12000, so a 300-byte stream with a 1000-byte input
            // becomes 1900. kept is read before SetSize and is the part that must survive: the
            // smaller of the two sizes, at most 16384 bytes.
            newSize = (e.size * 3 + size) % 12000;
            if (!ReadPrefix(s.Get(), static_cast<std::size_t>(std::min<std::uint64_t>({e.size, newSize, 16384})), kept))
                break;
            ULARGE_INTEGER to{};
            to.QuadPart = newSize;
            if (s->SetSize(to) == S_OK) resized = e.name;
            break;
        }
        // The count is taken before the destroy so it can be compared after the commit.
        if (!victim.empty()) {
            victimsBefore = CountNamed(stg.Get(), victim);
            destroyed = stg->DestroyElement(victim.c_str()) == S_OK;
        }
        // When Commit fails nothing is checked. Once it succeeds, every change must be in the
        // image.
        if (stg->Commit(STGC_DEFAULT) != S_OK) return;
    }

    ComPtr<IStorage> again;
    TYX_FUZZ_CHECK(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kRead, nullptr, 0, &again) == S_OK);
    ComPtr<IStream> s;
    TYX_FUZZ_CHECK(again->OpenStream(kNewName, nullptr, kRead, 0, &s) == S_OK);
    // One byte more than was written, so any extra bytes at the end of FuzzNew would show.
    std::vector<std::uint8_t> back(payload.size() + 1);
    ULONG n = 0;
    TYX_FUZZ_CHECK(s->Read(back.data(), static_cast<ULONG>(back.size()), &n) == S_OK);
    TYX_FUZZ_CHECK(n == payload.size() && std::memcmp(back.data(), payload.data(), n) == 0);
    s.Reset();
    if (destroyed) TYX_FUZZ_CHECK(CountNamed(again.Get(), victim) + 1 == victimsBefore);
    // Checked only when exactly one element still bears the name, so the stream opened is the one
    // that was resized.
    if (!resized.empty() && CountNamed(again.Get(), resized) == 1) {
        TYX_FUZZ_CHECK(again->OpenStream(resized.c_str(), nullptr, kRead, 0, &s) == S_OK);
        STATSTG st{};
        TYX_FUZZ_CHECK(s->Stat(&st, STATFLAG_NONAME) == S_OK && st.cbSize.QuadPart == newSize);
        std::vector<std::uint8_t> now;
        TYX_FUZZ_CHECK(ReadPrefix(s.Get(), kept.size(), now) && now == kept);
        s.Reset();
    }
    Budget budget;
    Walk(again.Get(), 0, budget);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ComPtr<ILockBytes> lb = LockBytesOn(data, size);
    if (!lb) return 0;
    // Must answer yes or no, never an error. An image that opens must have been answered yes.
    const HRESULT is = StgIsStorageILockBytes(lb.Get());
    TYX_FUZZ_CHECK(is == S_OK || is == S_FALSE);
    ComPtr<IStorage> stg;
    if (StgOpenStorageOnILockBytes(lb.Get(), nullptr, kRead, nullptr, 0, &stg) == S_OK) {
        TYX_FUZZ_CHECK(is == S_OK);
        Budget budget;
        Walk(stg.Get(), 0, budget);
    }
    // The read-only objects are released before TryWrites builds its own copy of the input.
    stg.Reset();
    lb.Reset();
    TryWrites(data, size);
    return 0;
}
