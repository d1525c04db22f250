// VariantChangeType from a BSTR of the input (UTF-16 when the first byte is
// odd, else UTF-8 after it) to every number, boolean, currency and date type
// and back to text. What converts must print as text that converts again to
// the same value, and print the same way once more.
#include "platform/testing/fuzz.h"

#include <string>

#include "platform/com/oleauto.h"
#include "platform/win/errors.h"
#include "platform/win/text.h"

namespace {

constexpr VARTYPE kTypes[] = {VT_I1,  VT_UI1, VT_I2,  VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT,
                              VT_I8, VT_UI8, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BOOL};

// The failures a conversion from text may give.
bool IsConversionError(HRESULT hr) { return hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW; }

// The value bits of a scalar of type vt.
bool SameValue(const VARIANT& a, const VARIANT& b)
{
    if (a.vt != b.vt) return false;
    switch (a.vt) {
    case VT_R4:
        return a.fltVal == b.fltVal;
    case VT_R8:
    case VT_DATE:
        return a.dblVal == b.dblVal;
    default:
        return a.llVal == b.llVal;
    }
}

std::u16string_view Text(const VARIANT& v) { return com::ViewOf(v.bstrVal); }

// The value of "[sign] up to 15 digits [. up to 4 digits]" (blanks around it
// allowed) in ten-thousandths: currency that must come out exact.
bool PlainCurrency(std::u16string_view t, LONGLONG& out)
{
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    bool negative = false;
    if (!t.empty() && (t.front() == u'+' || t.front() == u'-')) {
        negative = t.front() == u'-';
        t.remove_prefix(1);
    }
    const std::size_t point = t.find(u'.');
    const std::u16string_view whole = t.substr(0, point);
    const std::u16string_view frac = point == t.npos ? std::u16string_view() : t.substr(point + 1);
    if (whole.size() > 15 || frac.size() > 4 || whole.size() + frac.size() == 0) return false;
    LONGLONG v = 0;
    for (char16_t c : whole) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    for (std::size_t k = 0; k < 4; ++k) {
        const char16_t c = k < frac.size() ? frac[k] : u'0';
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    out = negative ? -v : v;
    return true;
}

void CheckType(const VARIANT& text, VARTYPE vt, USHORT flags)
{
    com::Variant value;
    const HRESULT hr = VariantChangeType(&value, &text, flags, vt);
    if (FAILED(hr)) {
        TYX_FUZZ_CHECK(IsConversionError(hr) && value.vt == VT_EMPTY);
        return;
    }
    TYX_FUZZ_CHECK(value.vt == vt);
    LONGLONG exact;
    if (vt == VT_CY && PlainCurrency(Text(text), exact)) TYX_FUZZ_CHECK(value.cyVal.int64 == exact);
    com::Variant printed;
    const HRESULT back = VariantChangeType(&printed, &value, flags, VT_BSTR);
    if (vt == VT_DATE && back == DISP_E_OVERFLOW) return;  // within range, but rounds to the next day past 9999
    TYX_FUZZ_CHECK(back == S_OK && printed.vt == VT_BSTR);
    com::Variant again;
    const HRESULT hr2 = VariantChangeType(&again, &printed, flags, vt);
    TYX_FUZZ_CHECK(hr2 == S_OK);
    com::Variant reprinted;
    TYX_FUZZ_CHECK(VariantChangeType(&reprinted, &again, flags, VT_BSTR) == S_OK);
    TYX_FUZZ_CHECK(Text(reprinted) == Text(printed));
    // Dates print to the second; everything else prints every digit.
    if (vt != VT_DATE) TYX_FUZZ_CHECK(SameValue(again, value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    std::u16string text;
    if (data[0] & 1) {
        text.resize((size - 1) / 2);
        for (std::size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
    } else {
        text = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    }
    const USHORT flags = (data[0] & 2) ? VARIANT_ALPHABOOL : 0;

    com::Variant source;
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    TYX_FUZZ_CHECK(source.bstrVal);
    for (VARTYPE vt : kTypes) CheckType(source, vt, flags);

    // Any type at all: a result or an error, never a broken variant.
    const auto vt = static_cast<VARTYPE>(size > 2 ? data[1] | (data[2] << 8) : data[0]);
    com::Variant any;
    if (SUCCEEDED(VariantChangeType(&any, &source, flags, vt))) TYX_FUZZ_CHECK(vt == VT_VARIANT || any.vt == vt);
    TYX_FUZZ_CHECK(VariantClear(&any) == S_OK);

    // In place: the BSTR is given up only when the conversion succeeds.
    const VARTYPE target = kTypes[data[0] % std::size(kTypes)];
    const HRESULT hr = VariantChangeType(&source, &source, flags, target);
    TYX_FUZZ_CHECK(SUCCEEDED(hr) ? source.vt == target : (source.vt == VT_BSTR && Text(source) == text));
    return 0;
}
