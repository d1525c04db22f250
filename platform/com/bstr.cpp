// BSTR: a task-memory block holding a 32-bit byte count, the characters and
// a terminating NUL character. The BSTR points just past the count.
#include "platform/com/oleauto.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/taskmem.h"
#include "platform/win/text.h"

namespace {

constexpr std::size_t kPrefix = sizeof(DWORD);
// Byte counts beyond this are refused, so that the count and the sizes
// derived from it never wrap.
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

std::byte* BlockOf(BSTR s) { return reinterpret_cast<std::byte*>(s) - kPrefix; }

// A new string of `bytes` bytes; the bytes are copied from `from` when it is
// not null, else zeroed. Three zero bytes follow: a NUL character right
// after the bytes, and with an odd count still a whole NUL character after
// the last whole one.
BSTR Allocate(const void* from, UINT bytes)
{
    if (bytes > kMaxBytes) return nullptr;
    const std::size_t total = kPrefix + bytes + sizeof(OLECHAR) + 1;
    auto* block = static_cast<std::byte*>(CoTaskMemAlloc(total));
    if (!block) return nullptr;
    const DWORD count = bytes;
    std::memcpy(block, &count, kPrefix);
    std::byte* text = block + kPrefix;
    if (from)
        std::memcpy(text, from, bytes);
    else
        std::memset(text, 0, bytes);
    std::memset(text + bytes, 0, total - kPrefix - bytes);
    return reinterpret_cast<BSTR>(text);
}

bool CharsFit(UINT length) { return length <= kMaxBytes / sizeof(OLECHAR); }

}  // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text) return nullptr;
    const std::size_t length = StrLen16(text);
    if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
    return Allocate(text, static_cast<UINT>(length * sizeof(OLECHAR)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    if (!CharsFit(length)) return nullptr;
    return Allocate(text, length * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) { return Allocate(bytes, length); }

INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length)
{
    if (!bstr) return FALSE;
    if (!CharsFit(length)) return FALSE;
    BSTR fresh;
    if (text) {
        // The new text may lie inside the old string: copy before freeing.
        fresh = Allocate(text, length * static_cast<UINT>(sizeof(OLECHAR)));
    } else {
        fresh = Allocate(nullptr, length * static_cast<UINT>(sizeof(OLECHAR)));
        if (fresh && *bstr) {
            const UINT keep = std::min(length, SysStringLen(*bstr));
            std::memcpy(fresh, *bstr, keep * sizeof(OLECHAR));
        }
    }
    if (!fresh) return FALSE;
    SysFreeString(*bstr);
    *bstr = fresh;
    return TRUE;
}

INT SysReAllocString(BSTR* bstr, const OLECHAR* text)
{
    if (!bstr) return FALSE;
    if (!text) {
        SysFreeString(*bstr);
        *bstr = nullptr;
        return TRUE;
    }
    const std::size_t length = StrLen16(text);
    if (length > kMaxBytes / sizeof(OLECHAR)) return FALSE;
    return SysReAllocStringLen(bstr, text, static_cast<UINT>(length));
}

void SysFreeString(BSTR bstr)
{
    if (bstr) CoTaskMemFree(BlockOf(bstr));
}

UINT SysStringByteLen(BSTR bstr)
{
    if (!bstr) return 0;
    DWORD count;
    std::memcpy(&count, BlockOf(bstr), kPrefix);
    return count;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / static_cast<UINT>(sizeof(OLECHAR)); }

namespace com {

HRESULT BStr::Assign(std::u16string_view text) noexcept
{
    if (text.size() > kMaxBytes / sizeof(OLECHAR)) return E_OUTOFMEMORY;
    BSTR fresh = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!fresh) return E_OUTOFMEMORY;
    Reset(fresh);
    return S_OK;
}

HRESULT BStr::AssignUtf8(std::string_view text) noexcept
{
    try {
        return Assign(Utf8ToUtf16(text));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT BStr::CopyTo(BSTR* out) const noexcept
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!s_) return S_OK;
    *out = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s_), SysStringByteLen(s_));
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::string BStr::Utf8() const { return Utf16ToUtf8(View()); }

}  // namespace com
