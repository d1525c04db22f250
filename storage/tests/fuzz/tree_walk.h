// What the targets on whole compound files share: every element of a
// storage walked and every stream read to its end, within a budget, into a
// listing that two opens of the same image must agree on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/com/objidl.h"
#include "platform/com/taskmem.h"
#include "platform/stg/stg.h"
#include "platform/testing/fuzz.h"

namespace fuzz_tree {

inline constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
inline constexpr int kMaxDepth = 32;
inline constexpr std::size_t kMaxElements = 2000;
inline constexpr std::uint64_t kMaxBytes = 16u << 20;

struct Budget {
    std::size_t elements = 0;
    std::uint64_t bytes = 0;
};

// A stream read through; its bytes are summed into `listing` (a read that
// fails says so, and one that ends early without saying so is a fault).
inline void ReadStream(IStream* s, std::uint64_t size, Budget& budget, std::string& listing)
{
    std::uint8_t buf[8192];
    std::uint64_t total = 0, sum = 0;
    while (total < size && budget.bytes < kMaxBytes) {
        ULONG n = 0;
        const HRESULT hr = s->Read(buf, sizeof buf, &n);
        if (FAILED(hr)) {
            TYX_FUZZ_CHECK(hr == STG_E_DOCFILECORRUPT || hr == STG_E_READFAULT);
            listing += " read failed";
            return;
        }
        TYX_FUZZ_CHECK(n > 0 && n <= sizeof buf);
        for (ULONG i = 0; i < n; ++i) sum = sum * 131 + buf[i];
        total += n;
        budget.bytes += n;
    }
    TYX_FUZZ_CHECK(total <= size);
    listing += " " + std::to_string(total) + ":" + std::to_string(sum);
}

// One line per element, depth first in enumeration order.
inline void Walk(IStorage* stg, int depth, Budget& budget, std::string& listing)
{
    ComPtr<IEnumSTATSTG> e;
    if (stg->EnumElements(0, nullptr, 0, &e) != S_OK) {
        listing += "no enumeration\n";
        return;
    }
    for (;;) {
        STATSTG st{};
        ULONG got = 0;
        if (e->Next(1, &st, &got) != S_OK) break;
        TYX_FUZZ_CHECK(got == 1 && st.pwcsName);
        const std::u16string name(st.pwcsName);
        CoTaskMemFree(st.pwcsName);
        if (++budget.elements > kMaxElements) return;
        listing += std::string(static_cast<std::size_t>(depth), ' ') + std::to_string(name.size()) + " " +
                   std::to_string(st.type) + " " + std::to_string(st.cbSize.QuadPart);
        if (st.type == STGTY_STORAGE) {
            listing += "\n";
            ComPtr<IStorage> sub;
            if (depth < kMaxDepth && stg->OpenStorage(name.c_str(), nullptr, kRead, nullptr, 0, &sub) == S_OK)
                Walk(sub.Get(), depth + 1, budget, listing);
        } else {
            TYX_FUZZ_CHECK(st.type == STGTY_STREAM);
            ComPtr<IStream> s;
            if (stg->OpenStream(name.c_str(), nullptr, kRead, 0, &s) == S_OK)
                ReadStream(s.Get(), st.cbSize.QuadPart, budget, listing);
            listing += "\n";
        }
    }
}

inline std::string Listing(IStorage* stg)
{
    Budget budget;
    std::string listing;
    Walk(stg, 0, budget, listing);
    return listing;
}

}  // namespace fuzz_tree
