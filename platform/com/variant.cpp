// VARIANT ownership and the coercions between its types.
#include "platform/com/oleauto.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/com/vartype.h"
#include "platform/win/text.h"

namespace {

using Int128 = __int128;

// The types a variant may carry in its low bits. IsValidVt refuses any base type that is not
// listed here.
bool IsBaseType(VARTYPE t)
{
    switch (t) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_VARIANT:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// A type a variant can hold.
bool IsValidVt(VARTYPE vt)
{
    // Vector and reserved bits are never accepted in a variant's type.
    if (vt & (VT_VECTOR | VT_RESERVED)) return false;
    const VARTYPE base = vt & VT_TYPEMASK;
    if (!IsBaseType(base)) return false;
    const bool decorated = (vt & (VT_ARRAY | VT_BYREF)) != 0;
    // A bare VT_VARIANT is no value, only an array of variants or a reference to one. VT_EMPTY and
    // VT_NULL carry no payload, so neither may be decorated with VT_ARRAY or VT_BYREF.
    if (base == VT_VARIANT) return decorated;
    if (base == VT_EMPTY || base == VT_NULL) return !decorated;
    return true;
}

// A shallow, non-owning view of the value a by-reference variant points at.
HRESULT Deref(const VARIANT& src, VARIANT& view)
{
    if (!(src.vt & VT_BYREF)) {
        view = src;
        return S_OK;
    }
    // A by-reference variant with a null pointer has nothing to read.
    if (!src.byref) return E_INVALIDARG;
    view = VARIANT{};
    const VARTYPE vt = src.vt & ~VT_BYREF;
    if (vt & VT_ARRAY) {
        view.vt = vt;
        // The view shares the referenced array, so the caller must not destroy it through the
        // view.
        view.parray = *src.pparray;
        return S_OK;
    }
    if (vt == VT_VARIANT) {
        // Only one level of indirection is followed: a referenced variant that is itself by
        // reference is refused.
        if (src.pvarVal->vt & VT_BYREF) return E_INVALIDARG;
        view = *src.pvarVal;
        return S_OK;
    }
    view.vt = vt;
    // Copies only as many bytes as ValueSize gives for the type into the union, which was zeroed
    // above. For VT_BSTR this copies the pointer alone, so the view does not own the string.
    std::memcpy(&view.llVal, src.byref, com::detail::ValueSize(vt));
    return S_OK;
}

// A copy of a valid variant that owns its own BSTR, array or reference.
HRESULT CopyValue(const VARIANT& s, VARIANT& d)
{
    d = s;
    // A by-reference copy shares the referenced storage and does not duplicate it.
    if (s.vt & VT_BYREF) return S_OK;
    if (s.vt & VT_ARRAY) {
        d.parray = nullptr;
        const HRESULT hr = SafeArrayCopy(s.parray, &d.parray);
        // On failure d is reset to empty, so it never appears to own the source's array.
        if (FAILED(hr)) VariantInit(&d);
        return hr;
    }
    switch (s.vt) {
    case VT_BSTR:
        if (s.bstrVal) {
            // The copy goes by byte length and not by characters, so embedded nulls and odd byte
            // counts survive. A null BSTR stays null, because d = s already copied the pointer.
            d.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s.bstrVal), SysStringByteLen(s.bstrVal));
            if (!d.bstrVal) {
                VariantInit(&d);
                return E_OUTOFMEMORY;
            }
        }
        break;
    case VT_DISPATCH:
    case VT_UNKNOWN:
        // The copy shares the object, so it needs a reference of its own.
        if (s.punkVal) s.punkVal->AddRef();
        break;
    default:
        break;
    }
    return S_OK;
}

// Replaces *dest by `value` (which it takes over), clearing dest first.
HRESULT Install(VARIANT* dest, VARIANT& value)
{
    // When dest cannot be cleared, value is released so that nothing the caller handed over leaks.
    // On success ownership moves bitwise into dest, and the caller must not clear value
    // afterwards.
    const HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&value);
        return hr;
    }
    *dest = value;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Numbers

struct Number {
    // kind selects which of i, r or cy holds the value. The scaled fields are valid only when
    // hasScaled is set.
    enum Kind { kInt, kReal, kCy } kind = kInt;
    Int128 i = 0;
    double r = 0;
    LONGLONG cy = 0;
    // A decimal text without an exponent also gives its exact count of
    // ten-thousandths and its whole number (both half to even), so that
    // currency and 64-bit integers keep every digit a double would lose.
    bool hasScaled = false;
    Int128 scaled = 0;
    Int128 whole = 0;
};

// Rounds to the nearest whole number, with ties going to the even one. Example: 2.5 gives 2 and
// 3.5 gives 4. For -2.5, floor is -3 and diff is 0.5; fmod(-3, 2) is -1, not 0, so the result is
// -2.
double RoundHalfEven(double x)
{
    const double f = std::floor(x);
    const double diff = x - f;
    if (diff > 0.5) return f + 1;
    if (diff < 0.5) return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Currency to a whole number, half to even.
Int128 RoundCy(LONGLONG cy)
{
    // C++ division truncates toward zero, so rem carries cy's sign. Example: cy -35000 gives q -3
    // and mag 5000; q is odd, so the result is -4. Example: cy 25000 gives q 2, which is even and
    // stays 2.
    Int128 q = cy / 10000;
    const Int128 rem = cy % 10000;
    const Int128 mag = rem < 0 ? -rem : rem;
    if (mag > 5000 || (mag == 5000 && (q & 1) != 0)) q += cy < 0 ? -1 : 1;
    return q;
}

double ToDouble(const Number& n)
{
    switch (n.kind) {
    case Number::kInt:
        return static_cast<double>(n.i);
    case Number::kReal:
        return n.r;
    case Number::kCy:
        // Currency is counted in ten-thousandths, so cy 12500 becomes 1.25.
        return static_cast<double>(n.cy) / 10000.0;
    }
    return 0;
}

HRESULT ToInteger(const Number& n, Int128& out)
{
    switch (n.kind) {
    case Number::kInt:
        out = n.i;
        return S_OK;
    case Number::kCy:
        out = RoundCy(n.cy);
        return S_OK;
    case Number::kReal: {
        if (n.hasScaled) {
            // For decimal text the exact whole part is used instead of the double. Example:
            // "9007199254740993.4" gives 9007199254740993, a value a double cannot hold.
            out = n.whole;
            return S_OK;
        }
        if (!std::isfinite(n.r)) return DISP_E_OVERFLOW;
        const double rounded = RoundHalfEven(n.r);
        // Beyond every integer type; keeps the conversion defined.
        if (!(rounded > -1e20 && rounded < 1e20)) return DISP_E_OVERFLOW;
        out = static_cast<Int128>(rounded);
        return S_OK;
    }
    }
    return E_UNEXPECTED;
}

HRESULT ToCy(const Number& n, LONGLONG& out)
{
    constexpr Int128 kMin = std::numeric_limits<LONGLONG>::min();
    constexpr Int128 kMax = std::numeric_limits<LONGLONG>::max();
    switch (n.kind) {
    case Number::kCy:
        out = n.cy;
        return S_OK;
    case Number::kInt: {
        // Integers from the variant types are below 2^64, so this cannot wrap.
        const Int128 scaled = n.i * 10000;
        // Example: 922337203685478 * 10000 is above LONGLONG's maximum, so the result is overflow.
        if (scaled < kMin || scaled > kMax) return DISP_E_OVERFLOW;
        out = static_cast<LONGLONG>(scaled);
        return S_OK;
    }
    case Number::kReal: {
        if (n.hasScaled) {
            // scaled is the exact count of ten-thousandths. Example: "1.23456" gives 12346,
            // because the fifth fraction digit, 6, rounds up.
            if (n.scaled < kMin || n.scaled > kMax) return DISP_E_OVERFLOW;
            out = static_cast<LONGLONG>(n.scaled);
            return S_OK;
        }
        if (!std::isfinite(n.r)) return DISP_E_OVERFLOW;
        const double scaled = RoundHalfEven(n.r * 10000.0);
        // -2^63 is exactly representable and is a valid LONGLONG, but 2^63 is not. That is why the
        // lower bound is inclusive and the upper bound exclusive.
        if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return DISP_E_OVERFLOW;
        out = static_cast<LONGLONG>(scaled);
        return S_OK;
    }
    }
    return E_UNEXPECTED;
}

// Both bounds are inclusive. isUnsigned matters only for mapping VARIANT_TRUE.
struct IntRange {
    Int128 min;
    Int128 max;
    bool isUnsigned;
};

// Returns false for every type that is not an integer, which sends ConvertScalar on to the real,
// date, currency and boolean targets.
bool IntegerRange(VARTYPE vt, IntRange& range)
{
    switch (vt) {
    case VT_I1:
        range = {-128, 127, false};
        return true;
    case VT_UI1:
        range = {0, 0xFF, true};
        return true;
    case VT_I2:
        range = {-32768, 32767, false};
        return true;
    case VT_UI2:
        range = {0, 0xFFFF, true};
        return true;
    case VT_I4:
    case VT_INT:
        range = {std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), false};
        return true;
    case VT_UI4:
    case VT_UINT:
        range = {0, std::numeric_limits<ULONG>::max(), true};
        return true;
    case VT_I8:
        range = {std::numeric_limits<LONGLONG>::min(), std::numeric_limits<LONGLONG>::max(), false};
        return true;
    case VT_UI8:
        range = {0, std::numeric_limits<ULONGLONG>::max(), true};
        return true;
    default:
        return false;
    }
}

// v must already lie within vt's range. llVal is zeroed first so that a narrower member leaves no
// stale high bytes in the union.
void StoreInteger(VARIANT& out, VARTYPE vt, Int128 v)
{
    out.vt = vt;
    out.llVal = 0;
    switch (vt) {
    case VT_I1:
        out.cVal = static_cast<CHAR>(static_cast<signed char>(v));
        break;
    case VT_UI1:
        out.bVal = static_cast<BYTE>(v);
        break;
    case VT_I2:
        out.iVal = static_cast<SHORT>(v);
        break;
    case VT_UI2:
        out.uiVal = static_cast<USHORT>(v);
        break;
    case VT_I4:
        out.lVal = static_cast<LONG>(v);
        break;
    case VT_INT:
        out.intVal = static_cast<INT>(v);
        break;
    case VT_UI4:
        out.ulVal = static_cast<ULONG>(v);
        break;
    case VT_UINT:
        out.uintVal = static_cast<UINT>(v);
        break;
    case VT_I8:
        out.llVal = static_cast<LONGLONG>(v);
        break;
    case VT_UI8:
        out.ullVal = static_cast<ULONGLONG>(v);
        break;
    default:
        break;
    }
}

bool ReadInteger(const VARIANT& s, Int128& v)
{
    switch (s.vt) {
    case VT_I1:
        // cVal is read as signed char, so the byte 0xFF gives -1 whatever the signedness of CHAR.
        v = static_cast<signed char>(s.cVal);
        return true;
    case VT_UI1:
        v = s.bVal;
        return true;
    case VT_I2:
        v = s.iVal;
        return true;
    case VT_UI2:
        v = s.uiVal;
        return true;
    case VT_I4:
        v = s.lVal;
        return true;
    case VT_INT:
        v = s.intVal;
        return true;
    case VT_UI4:
        v = s.ulVal;
        return true;
    case VT_UINT:
        v = s.uintVal;
        return true;
    case VT_I8:
        v = s.llVal;
        return true;
    case VT_UI8:
        v = s.ullVal;
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Text

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::u16string_view Trim(std::u16string_view t)
{
    while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
    while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
    return t;
}

// The trimmed text as ASCII; false when it holds anything else.
bool AsciiOf(std::u16string_view t, std::string& out)
{
    t = Trim(t);
    out.clear();
    out.reserve(t.size());
    for (char16_t c : t) {
        // An embedded null or any character above 0x7F fails, so non-ASCII digits are a type
        // mismatch.
        if (c == 0 || c > 0x7F) return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number: [sign] digits [. digits] [e [sign] digits], with digits
// on at least one side of the point. Nothing else (no hex, no "inf", no
// thousands separators, no comma as decimal separator).
HRESULT ParseNumber(std::u16string_view text, Number& out)
{
    std::string s;
    if (!AsciiOf(text, s)) return DISP_E_TYPEMISMATCH;
    std::size_t p = 0;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    const std::size_t intStart = p;
    while (p < s.size() && IsDigit(s[p])) ++p;
    const std::size_t intDigits = p - intStart;
    std::size_t fracDigits = 0;
    bool point = false;
    if (p < s.size() && s[p] == '.') {
        point = true;
        ++p;
        const std::size_t fracStart = p;
        while (p < s.size() && IsDigit(s[p])) ++p;
        fracDigits = p - fracStart;
    }
    // A lone "." or "+" fails, while "5." and ".5" are accepted.
    if (intDigits + fracDigits == 0) return DISP_E_TYPEMISMATCH;
    bool exponent = false;
    long long exp = 0;
    if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
        exponent = true;
        ++p;
        bool expNegative = false;
        if (p < s.size() && (s[p] == '+' || s[p] == '-')) expNegative = s[p++] == '-';
        const std::size_t expStart = p;
        while (p < s.size() && IsDigit(s[p])) {
            // Once exp reaches 100000, further digits are consumed but no longer accumulated, so a
            // very long exponent cannot overflow exp. Such a value is still far outside any
            // double.
            if (exp < 100000) exp = exp * 10 + (s[p] - '0');
            ++p;
        }
        // An exponent marker without digits, as in "1e" or "1e+", fails.
        if (p == expStart) return DISP_E_TYPEMISMATCH;
        if (expNegative) exp = -exp;
    }
    // Any trailing character fails, as in "12abc" or "1,5".
    if (p != s.size()) return DISP_E_TYPEMISMATCH;

    // Up to 20 digits fit comfortably in Int128, so "18446744073709551615" stays exact. Range
    // checks against the target type happen later, in ConvertScalar. Longer whole numbers take the
    // double path.
    if (!point && !exponent && intDigits <= 20) {
        // Whole numbers exactly, so that 64-bit values keep every digit.
        Int128 v = 0;
        for (std::size_t k = intStart; k < intStart + intDigits; ++k) v = v * 10 + (s[k] - '0');
        out.kind = Number::kInt;
        out.i = negative ? -v : v;
        return S_OK;
    }
    // Decimals without an exponent also get exact scaled and whole values, then fall through so
    // that r is set as well.
    if (!exponent && intDigits <= 20) {
        const std::size_t fracStart = intStart + intDigits + 1;
        // The number in units of 10^-digits, rounded half to even by the
        // fraction digits after those.
        auto roundedTo = [&](std::size_t digits) {
            Int128 v = 0;
            for (std::size_t k = intStart; k < intStart + intDigits; ++k) v = v * 10 + (s[k] - '0');
            // Missing fraction digits count as zeros: "1.5" taken to 4 digits is 15000.
            for (std::size_t k = 0; k < digits; ++k) v = v * 10 + (k < fracDigits ? s[fracStart + k] - '0' : 0);
            if (fracDigits > digits) {
                const int next = s[fracStart + digits] - '0';
                bool rest = false;
                for (std::size_t k = digits + 1; k < fracDigits; ++k) rest = rest || s[fracStart + k] != '0';
                // Half to even on the first dropped digit. Example: "0.00005" at 4 digits leaves v
                // at 0, which is even and stays 0. Example: "0.00015" gives v 1, which is odd and
                // becomes 2. Any nonzero later digit always rounds up.
                if (next > 5 || (next == 5 && (rest || (v & 1) != 0))) ++v;
            }
            return negative ? -v : v;
        };
        out.hasScaled = true;
        out.scaled = roundedTo(4);
        out.whole = roundedTo(0);
    }

    // std::from_chars does not accept a leading '+', so it is skipped. A leading '-' is parsed by
    // from_chars itself.
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // Overflow or underflow: the position of the first significant digit
        // tells which.
        long long magnitude = 0;
        std::size_t k = intStart;
        while (k < intStart + intDigits && s[k] == '0') ++k;
        if (k < intStart + intDigits) {
            // magnitude is the count of integer digits from the first nonzero one. Example:
            // "123e400" gives 3, and 3 + 400 > 0 means overflow.
            magnitude = static_cast<long long>(intStart + intDigits - k);
        } else {
            std::size_t f = intStart + intDigits + 1;
            while (f < s.size() && s[f] == '0') ++f;
            // For text with no nonzero integer digit, magnitude is minus the count of leading
            // fraction zeros. Example: "0.00012e-400" gives -3 + -400, which underflows.
            magnitude = -static_cast<long long>(f - (intStart + intDigits + 1));
        }
        if (magnitude + exp > 0) return DISP_E_OVERFLOW;
        // Underflow keeps the sign as a signed zero.
        value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != s.data() + s.size()) {
        return DISP_E_TYPEMISMATCH;
    }
    out.kind = Number::kReal;
    out.r = value;
    return S_OK;
}

HRESULT MakeText(std::string_view ascii, VARIANT& out)
{
    // SysAllocStringLen with a null source gives room for the characters plus a terminator, and
    // each ASCII byte is widened into it. Empty text still yields a non-null, empty BSTR.
    BSTR s = SysAllocStringLen(nullptr, static_cast<UINT>(ascii.size()));
    if (!s) return E_OUTOFMEMORY;
    for (std::size_t k = 0; k < ascii.size(); ++k) s[k] = static_cast<unsigned char>(ascii[k]);
    out.vt = VT_BSTR;
    out.bstrVal = s;
    return S_OK;
}

std::string FormatInteger(Int128 v)
{
    char buf[32];
    std::to_chars_result r;
    // Callers pass only values from 64-bit integer types, so negative ones fit long long and the
    // others fit unsigned long long.
    if (v < 0)
        r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    else
        r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned long long>(v));
    return std::string(buf, r.ptr);
}

template <class F>
std::string FormatReal(F v)
{
    if (v == 0) return "0";  // also for -0
    char buf[64];
    // std::to_chars without a format gives the shortest text that reads back to the same value.
    // For a float that means 0.1f prints as "0.1", not as the widened double digits.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string FormatCy(LONGLONG cy)
{
    const Int128 v = cy;
    // The magnitude is taken in Int128, so negating LONGLONG's minimum cannot overflow.
    const Int128 mag = v < 0 ? -v : v;
    std::string text = v < 0 ? "-" : "";
    text += FormatInteger(mag / 10000);
    // Example: cy -12500 gives mag 12500, whole part 1 and frac 2500. The digits "2500" lose their
    // trailing zeros, giving "-1.25".
    int frac = static_cast<int>(mag % 10000);
    if (frac) {
        char digits[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                          char('0' + frac % 10), 0};
        std::string f(digits);
        while (f.back() == '0') f.pop_back();
        text += '.';
        text += f;
    }
    return text;
}

// ---------------------------------------------------------------------------
// Dates

constexpr double kMinDate = -657434.0;   // 0100-01-01
constexpr double kMaxDateEnd = 2958466.0;  // the day after 9999-12-31

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
constexpr long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // The year is shifted to start in March, so a leap day falls at the end of the counted year.
    // era is a 400-year cycle of 146097 days, and 719468 makes 1970-01-01 day 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

// Day zero of a variant date, counted in Unix days. Adding it turns a variant day number into a
// Unix day.
constexpr long long kDateEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(long long y, unsigned m)
{
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Calendar fields of a date, to the nearest second.
bool DateToParts(double date, SYSTEMTIME& st, long long* dayOut = nullptr)
{
    // This test also rejects NaN.
    if (!(date >= kMinDate && date < kMaxDateEnd)) return false;
    const double whole = std::trunc(date);
    // Before day zero the time of day counts away from zero. Example: -1.25 is day -1 at 06:00.
    // The whole part is therefore the day and the absolute fraction is the time.
    const double frac = std::fabs(date - whole);
    long long day = static_cast<long long>(whole);
    long long secs = std::llround(frac * 86400.0);
    // Rounding to the second can reach a full day. Example: 0.9999999999 becomes 86400 seconds and
    // rolls over to day 1 at 00:00:00.
    if (secs >= 86400) {
        secs -= 86400;
        ++day;
    }
    long long y;
    unsigned m, d;
    CivilFromDays(day + kDateEpoch, y, m, d);
    // Rounding can carry the last representable second past year 9999, and that result is refused.
    if (y > 9999) return false;
    const long long unixDay = day + kDateEpoch;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    // The +7 keeps the remainder non-negative for days before 1970. The result counts 0 as Sunday.
    st.wDayOfWeek = static_cast<WORD>(((unixDay % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    st.wHour = static_cast<WORD>(secs / 3600);
    st.wMinute = static_cast<WORD>(secs / 60 % 60);
    st.wSecond = static_cast<WORD>(secs % 60);
    st.wMilliseconds = 0;
    if (dayOut) *dayOut = day;
    return true;
}

bool ValidParts(long long y, unsigned m, unsigned d, unsigned h, unsigned mi, double s)
{
    // The year bounds match kMinDate and kMaxDateEnd. s is a double so that fractional seconds
    // pass.
    return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m) && h < 24 && mi < 60 &&
           s >= 0 && s < 60;
}

double PartsToDate(long long y, unsigned m, unsigned d, unsigned h, unsigned mi, double s)
{
    const double day = static_cast<double>(DaysFromCivil(y, m, d) - kDateEpoch);
    const double time = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
    // This mirrors DateToParts: before day zero the time is subtracted, so day -1 at 06:00 gives
    // -1.25.
    return day >= 0 ? day + time : day - time;
}

std::string FormatDate(const SYSTEMTIME& st, long long day)
{
    char buf[32];
    const bool hasTime = st.wHour || st.wMinute || st.wSecond;
    int n;
    // Day zero prints as a time alone, even at midnight ("00:00:00"). Any other day without a time
    // prints as a date alone.
    if (day == 0)
        n = std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", st.wHour, st.wMinute, st.wSecond);
    else if (!hasTime)
        n = std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
    else
        n = std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                          st.wMinute, st.wSecond);
    return std::string(buf, static_cast<std::size_t>(n));
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" (or with a 'T'), "HH:MM[:SS[.fff]]".
HRESULT ParseDate(std::u16string_view text, double& out)
{
    std::string s;
    if (!AsciiOf(text, s) || s.empty()) return DISP_E_TYPEMISMATCH;
    std::size_t p = 0;
    // Reads minDigits to maxDigits digits and fails if one more digit follows, so a five-digit
    // year is refused.
    auto number = [&](std::size_t minDigits, std::size_t maxDigits, long long& v) {
        const std::size_t start = p;
        v = 0;
        while (p < s.size() && IsDigit(s[p]) && p - start < maxDigits) v = v * 10 + (s[p++] - '0');
        return p - start >= minDigits && !(p < s.size() && IsDigit(s[p]));
    };
    // The defaults are day zero, so a time-only text yields a value in [0, 1).
    long long y = 1899, mo = 12, d = 30, h = 0, mi = 0;
    double sec = 0;
    bool haveTime = false;
    // A hyphen anywhere selects the date form.
    const bool timeOnly = s.find('-') == std::string::npos;
    if (!timeOnly) {
        if (!number(4, 4, y) || p >= s.size() || s[p++] != '-') return DISP_E_TYPEMISMATCH;
        if (!number(1, 2, mo) || p >= s.size() || s[p++] != '-') return DISP_E_TYPEMISMATCH;
        if (!number(1, 2, d)) return DISP_E_TYPEMISMATCH;
        if (p < s.size()) {
            if (s[p] != ' ' && s[p] != 'T') return DISP_E_TYPEMISMATCH;
            while (p < s.size() && (s[p] == ' ' || s[p] == 'T')) ++p;
            haveTime = true;
        }
    } else {
        haveTime = true;
    }
    if (haveTime) {
        if (!number(1, 2, h) || p >= s.size() || s[p++] != ':') return DISP_E_TYPEMISMATCH;
        if (!number(2, 2, mi)) return DISP_E_TYPEMISMATCH;
        if (p < s.size()) {
            long long whole;
            if (s[p++] != ':' || !number(2, 2, whole)) return DISP_E_TYPEMISMATCH;
            sec = static_cast<double>(whole);
            if (p < s.size()) {
                if (s[p++] != '.') return DISP_E_TYPEMISMATCH;
                double scale = 0.1;
                const std::size_t start = p;
                while (p < s.size() && IsDigit(s[p])) {
                    // Each fraction digit adds its decimal place, so ".5" adds half a second.
                    sec += (s[p++] - '0') * scale;
                    scale /= 10;
                }
                if (p == start || p != s.size()) return DISP_E_TYPEMISMATCH;
            }
        }
    }
    if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59) return DISP_E_TYPEMISMATCH;
    // ValidParts checks the day against the month, so February 29 of a non-leap year fails.
    if (!ValidParts(y, static_cast<unsigned>(mo), static_cast<unsigned>(d), static_cast<unsigned>(h),
                    static_cast<unsigned>(mi), sec))
        return DISP_E_TYPEMISMATCH;
    out = PartsToDate(y, static_cast<unsigned>(mo), static_cast<unsigned>(d), static_cast<unsigned>(h),
                      static_cast<unsigned>(mi), sec);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Conversion

HRESULT ToText(const VARIANT& s, USHORT flags, VARIANT& out)
{
    Int128 i;
    switch (s.vt) {
    case VT_EMPTY:
        return MakeText("", out);
    case VT_BOOL:
        // With either flag, booleans become words; otherwise they become "-1" or "0". Any nonzero
        // boolVal counts as true.
        if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) return MakeText(s.boolVal ? "True" : "False", out);
        return MakeText(s.boolVal ? "-1" : "0", out);
    case VT_R4:
        return MakeText(FormatReal(s.fltVal), out);
    case VT_R8:
        return MakeText(FormatReal(s.dblVal), out);
    case VT_CY:
        return MakeText(FormatCy(s.cyVal.int64), out);
    case VT_DATE: {
        SYSTEMTIME st;
        long long day;
        // A date outside the representable years is reported as overflow rather than mismatch.
        if (!DateToParts(s.date, st, &day)) return DISP_E_OVERFLOW;
        return MakeText(FormatDate(st, day), out);
    }
    default:
        // Only the integer types remain valid here. Null, error and object variants are type
        // mismatches.
        if (ReadInteger(s, i)) return MakeText(FormatInteger(i), out);
        return DISP_E_TYPEMISMATCH;
    }
}

bool TextIsWord(std::u16string_view text, std::u16string_view word) { return EqualNoCase16(Trim(text), word); }

// Empty, numbers, booleans, currency, dates and text to a number, a boolean,
// a currency or a date.
HRESULT ConvertScalar(const VARIANT& s, VARTYPE vt, VARIANT& out)
{
    Number n;
    switch (s.vt) {
    case VT_EMPTY:
        // Empty is zero, from Number's defaults.
        break;
    case VT_BOOL:
        n.i = s.boolVal ? -1 : 0;
        break;
    case VT_R4:
        n.kind = Number::kReal;
        n.r = s.fltVal;
        break;
    case VT_R8:
    // A date reads as its day number, so converting a date to a number gives, for example, 1.25.
    case VT_DATE:
        n.kind = Number::kReal;
        n.r = s.dblVal;
        break;
    case VT_CY:
        n.kind = Number::kCy;
        n.cy = s.cyVal.int64;
        break;
    case VT_BSTR: {
        const std::u16string_view text = com::ViewOf(s.bstrVal);
        // Text bound for a date is parsed as a date, never as a number, so "1.5" fails.
        if (vt == VT_DATE) {
            double date;
            const HRESULT hr = ParseDate(text, date);
            if (FAILED(hr)) return hr;
            out.vt = VT_DATE;
            out.date = date;
            return S_OK;
        }
        if (vt == VT_BOOL) {
            // Matching is trimmed and ignores case. Other text falls through to number parsing, so
            // "1" becomes true and "0" becomes false.
            if (TextIsWord(text, u"True") || TextIsWord(text, u"#TRUE#")) {
                out.vt = VT_BOOL;
                out.boolVal = VARIANT_TRUE;
                return S_OK;
            }
            if (TextIsWord(text, u"False") || TextIsWord(text, u"#FALSE#")) {
                out.vt = VT_BOOL;
                out.boolVal = VARIANT_FALSE;
                return S_OK;
            }
        }
        const HRESULT hr = ParseNumber(text, n);
        if (FAILED(hr)) return hr;
        break;
    }
    default:
        // Any type other than an integer has no numeric reading.
        if (!ReadInteger(s, n.i)) return DISP_E_TYPEMISMATCH;
        break;
    }

    IntRange range;
    if (IntegerRange(vt, range)) {
        Int128 v;
        const HRESULT hr = ToInteger(n, v);
        if (FAILED(hr)) return hr;
        // VARIANT_TRUE keeps its bits in the unsigned types (255, 65535, ...).
        if (s.vt == VT_BOOL && range.isUnsigned && v == -1) v = range.max;
        // Example: 300 to VT_UI1 fails, and so does -1 from anything but a boolean into an
        // unsigned type.
        if (v < range.min || v > range.max) return DISP_E_OVERFLOW;
        StoreInteger(out, vt, v);
        return S_OK;
    }
    switch (vt) {
    case VT_R4: {
        const double r = ToDouble(n);
        // Only finite values beyond float's range fail. Infinities and NaN pass through to the
        // float.
        if (std::isfinite(r) && std::fabs(r) > FLT_MAX) return DISP_E_OVERFLOW;
        out.vt = VT_R4;
        out.fltVal = static_cast<float>(r);
        return S_OK;
    }
    case VT_R8:
        out.vt = VT_R8;
        // This never fails, but 64-bit integers above 2^53 lose their low digits.
        out.dblVal = ToDouble(n);
        return S_OK;
    case VT_DATE: {
        const double r = ToDouble(n);
        // Anything outside the representable years fails, NaN included.
        if (!(r >= kMinDate && r < kMaxDateEnd)) return DISP_E_OVERFLOW;
        out.vt = VT_DATE;
        out.date = r;
        return S_OK;
    }
    case VT_CY: {
        LONGLONG cy;
        const HRESULT hr = ToCy(n, cy);
        if (FAILED(hr)) return hr;
        out.vt = VT_CY;
        out.cyVal.int64 = cy;
        return S_OK;
    }
    case VT_BOOL: {
        bool value = false;
        switch (n.kind) {
        case Number::kInt:
            value = n.i != 0;
            break;
        case Number::kReal:
            value = n.r != 0;
            break;
        case Number::kCy:
            value = n.cy != 0;
            break;
        }
        out.vt = VT_BOOL;
        out.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

HRESULT Convert(const VARIANT& s, VARTYPE vt, USHORT flags, VARIANT& out);

// The value property (DISPID_VALUE) of an object, converted.
HRESULT ConvertObjectValue(IDispatch* object, VARTYPE vt, USHORT flags, VARIANT& out)
{
    // A null object, or a call already one level deep, has no value to convert.
    if (!object || (flags & VARIANT_NOVALUEPROP)) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::Variant value;
    HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                                nullptr, nullptr);
    // Any failure of the property get is reported as a type mismatch, not as its own error.
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    VARIANT view;
    hr = Deref(value, view);
    // The value may come back by reference; one level is followed, and its type must be valid.
    if (FAILED(hr) || !IsValidVt(view.vt)) return DISP_E_TYPEMISMATCH;
    // One level only: an object whose value is an object gives no value.
    return Convert(view, vt, flags | VARIANT_NOVALUEPROP, out);
}

// s is a valid variant that is not by reference; out is VT_EMPTY and
// receives a value it owns.
HRESULT Convert(const VARIANT& s, VARTYPE vt, USHORT flags, VARIANT& out)
{
    // A VT_VARIANT target, or one of the same type, yields an owning copy, so no conversion
    // happens.
    if (vt == VT_VARIANT || vt == s.vt) return CopyValue(s, out);
    // Converting to empty discards the value and succeeds.
    if (vt == VT_EMPTY) return S_OK;
    // Only empty can become null.
    if (vt == VT_NULL) {
        if (s.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        out.vt = VT_NULL;
        return S_OK;
    }
    // Arrays pass only as copies of the same type, which the first check handles.
    if ((vt & VT_ARRAY) || (s.vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;

    switch (s.vt) {
    case VT_NULL:
    case VT_ERROR:
        return DISP_E_TYPEMISMATCH;
    case VT_DISPATCH:
        if (vt == VT_UNKNOWN) {
            out.vt = VT_UNKNOWN;
            out.punkVal = nullptr;
            if (!s.pdispVal) return S_OK;
            // A null dispatch pointer becomes a null unknown pointer. Otherwise the identity
            // interface is queried, and out is reset if that fails.
            const HRESULT hr = s.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&out.punkVal));
            if (FAILED(hr)) VariantInit(&out);
            return hr;
        }
        // Every other target reads the object's value property.
        return ConvertObjectValue(s.pdispVal, vt, flags, out);
    case VT_UNKNOWN:
        if (vt == VT_DISPATCH) {
            out.vt = VT_DISPATCH;
            out.pdispVal = nullptr;
            if (!s.punkVal) return S_OK;
            const HRESULT hr = s.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out.pdispVal));
            if (FAILED(hr)) VariantInit(&out);
            return hr;
        }
        return DISP_E_TYPEMISMATCH;
    default:
        break;
    }

    switch (vt) {
    case VT_DISPATCH:
    case VT_UNKNOWN:
        // Empty is the null object.
        if (s.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        out.vt = vt;
        out.punkVal = nullptr;
        return S_OK;
    case VT_ERROR:
        // No conversion ever produces an error code.
        return DISP_E_TYPEMISMATCH;
    case VT_BSTR:
        return ToText(s, flags, out);
    default:
        return ConvertScalar(s, vt, out);
    }
}

}  // namespace

void VariantInit(VARIANTARG* v)
{
    if (!v) return;
    v->vt = VT_EMPTY;
    // Only the type and the reserved words are set; the value bytes keep whatever they held.
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* v)
{
    if (!v) return E_INVALIDARG;
    // An unknown type is refused before anything is freed, so v is left as it was.
    if (!IsValidVt(v->vt)) return DISP_E_BADVARTYPE;
    // A by-reference variant does not own what it points at.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayDestroy(v->parray);
            // If the array cannot be destroyed, v keeps its type and value and the error is
            // returned.
            if (FAILED(hr)) return hr;
        } else if (v->vt == VT_BSTR) {
            SysFreeString(v->bstrVal);
        } else if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) {
            if (v->punkVal) v->punkVal->Release();
        }
    }
    v->vt = VT_EMPTY;
    // The value is zeroed so that no stale pointer remains.
    v->llVal = 0;
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src)
{
    if (!dest || !src) return E_INVALIDARG;
    if (!IsValidVt(src->vt)) return DISP_E_BADVARTYPE;
    // Copying onto itself is a no-op; going on would clear the source before it was copied.
    if (dest == src) return S_OK;
    VARIANT copy;
    const HRESULT hr = CopyValue(*src, copy);
    if (FAILED(hr)) {
        // dest is also cleared when the copy fails.
        VariantClear(dest);
        return hr;
    }
    return Install(dest, copy);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src)
{
    if (!dest || !src) return E_INVALIDARG;
    if (!IsValidVt(src->vt)) return DISP_E_BADVARTYPE;
    // Without VT_BYREF this is a plain VariantCopy.
    if (!(src->vt & VT_BYREF)) return VariantCopy(dest, src);
    VARIANT view;
    HRESULT hr = Deref(*src, view);
    if (FAILED(hr)) return hr;
    // The referenced value's own type is checked as well.
    if (!IsValidVt(view.vt)) return DISP_E_BADVARTYPE;
    VARIANT copy;
    hr = CopyValue(view, copy);
    // Unlike VariantCopy, a failure here leaves dest untouched.
    if (FAILED(hr)) return hr;
    return Install(dest, copy);
}

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, USHORT flags, VARTYPE vt)
{
    if (!dest || !src) return E_INVALIDARG;
    if (!IsValidVt(src->vt)) return DISP_E_BADVARTYPE;
    // The target may be VT_VARIANT, which IsValidVt alone would refuse, but never a by-reference
    // type.
    if ((vt & VT_BYREF) || (vt != VT_VARIANT && !IsValidVt(vt))) return DISP_E_BADVARTYPE;
    VARIANT view;
    // src may be by reference; one level is followed. The result is built apart from dest, so dest
    // may be the same variant as src.
    HRESULT hr = Deref(*src, view);
    if (FAILED(hr)) return hr;
    if (!IsValidVt(view.vt)) return DISP_E_BADVARTYPE;
    VARIANT result;
    VariantInit(&result);
    // The whole value is zeroed so that a partly written result carries no stray bits.
    result.llVal = 0;
    // The text formatting inside Convert allocates std::string, so bad_alloc is caught and mapped
    // to E_OUTOFMEMORY.
    try {
        hr = Convert(view, vt, flags, result);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // dest is untouched when the conversion fails.
    if (FAILED(hr)) return hr;
    return Install(dest, result);
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt)
{
    // The locale has no effect, since VariantChangeTypeEx ignores it.
    return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME st)
{
    if (!st) return FALSE;
    SYSTEMTIME parts;
    // The time is rounded to the nearest second and wMilliseconds is 0. st is untouched on
    // failure.
    if (!DateToParts(vtime, parts)) return FALSE;
    *st = parts;
    return TRUE;
}

INT SystemTimeToVariantTime(LPSYSTEMTIME st, DOUBLE* vtime)
{
    if (!st || !vtime) return FALSE;
    // wMilliseconds and wDayOfWeek are not read.
    if (!ValidParts(st->wYear, st->wMonth, st->wDay, st->wHour, st->wMinute, st->wSecond)) return FALSE;
    *vtime = PartsToDate(st->wYear, st->wMonth, st->wDay, st->wHour, st->wMinute, st->wSecond);
    return TRUE;
}
