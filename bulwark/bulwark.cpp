/*
 * Implements the logger class declared in the header. The logger checks a category name and hands
 * out a new category object holding its own copy of that name on each call. Each write on a
 * category reads the current UTC time, formats one record and appends it through the shared file
 * functions. Running out of memory while building a category or a record becomes E_OUTOFMEMORY.
 * The class is registered as built in through a static class entry.
 */
#include "bulwark/bulwark.h"

#include <new>

#include "platform/com/comobject.h"
#include "platform/com/objbase.h"
#include "platform/win/text.h"

const CLSID CLSID_Bulwark{0x06877AA5, 0x89D3, 0x11D2, {0xBD, 0xAA, 0x00, 0xA0, 0x24, 0x4F, 0xB1, 0xA2}};

namespace {

// Accepts 1 to 64 UTF-16 units and rejects the space, C0 controls (at or below 0x20), DEL, and
// 0x80 to 0xA0, which covers the C1 controls and the no-break space.
bool IsValidCategoryName(std::u16string_view name)
{
    if (name.empty() || name.size() > bulwark::kMaxCategoryLength) return false;
    for (char16_t c : name)
        if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xA0)) return false;
    return true;
}

class Category final : public com::ComObject<Category, IBulwarkCategory> {
public:
    explicit Category(std::u16string name) : name_(std::move(name)) {}

    HRESULT GetName(BSTR* name) override
    {
        if (!name) return E_POINTER;
        *name = SysAllocStringLen(name_.data(), static_cast<UINT>(name_.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT Write(BSTR text) override
    {
        try {
            SYSTEMTIME now{};
            GetSystemTime(&now);
            return bulwark::AppendRecord(bulwark::FormatRecord(now, name_, com::ViewOf(text)));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    std::u16string name_;
};

class Logger final : public com::ComObject<Logger, IBulwark> {
public:
    HRESULT GetCategory(BSTR name, IBulwarkCategory** category) override
    {
        if (!category) return E_POINTER;
        *category = nullptr;
        const std::u16string_view view = com::ViewOf(name);
        if (!IsValidCategoryName(view)) return E_INVALIDARG;
        try {
            *category = Category::Make(std::u16string(view)).Detach();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
};

const com::BuiltInClass kLoggerClass{CLSID_Bulwark, com::CreateClassFactory<Logger>};

}  // namespace
