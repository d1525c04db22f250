#include "luminaire/number_text.h"

#include <charconv>
#include <system_error>
#include <type_traits>

namespace luminaire {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool AsciiToken(std::string_view& text)
{
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x7E || u <= 0x20) return false;
    }
    return !text.empty();
}

constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common plain decimal ("-12.5", "400") of at most 15 significant
// digits and 22 decimals at p, without from_chars: the digits and the power
// of ten are both exact doubles, so one division rounds as from_chars does.
// The end of the number, or null (v untouched) when what follows the digits
// is not the end or a blank, or the number is of another form. kBounded
// false looks at no bound: the caller knows a blank follows the number.
template <bool kBounded> struct Bound {
    const char* end;
    bool Before(const char* q) const { return !kBounded || q != end; }
};

template <bool kBounded> inline const char* PlainDecimal(const char* p, const char* end, double& v)
{
    const Bound<kBounded> in{end};
    const bool negative = in.Before(p) && *p == '-';
    const char* q = p + negative;
    const char* const first = q;
    std::uint64_t digits = 0;
    for (unsigned d; in.Before(q) && (d = static_cast<unsigned char>(*q) - unsigned('0')) < 10; ++q)
        digits = digits * 10 + d;
    if (q == first) return nullptr;
    double value;
    if (in.Before(q) && *q == '.') {
        const char* const point = q++;
        for (unsigned d; in.Before(q) && (d = static_cast<unsigned char>(*q) - unsigned('0')) < 10; ++q)
            digits = digits * 10 + d;
        const std::ptrdiff_t decimals = q - point - 1;
        if (decimals == 0 || decimals > 22 || q - first - 1 > 15) return nullptr;
        value = static_cast<double>(digits) / kPowers[decimals];
    } else {
        if (q - first > 15) return nullptr;
        value = static_cast<double>(digits);
    }
    if (in.Before(q) && !IsSpace(*q)) return nullptr;
    v = negative ? -value : value;
    return q;
}

template <class T> bool Parse(std::string_view text, T& v)
{
    if (!AsciiToken(text)) return false;
    if constexpr (std::is_same_v<T, double>) {
        if (PlainDecimal<true>(text.data(), text.data() + text.size(), v)) return true;
    }
    const char* first = text.data();
    const char* last = first + text.size();
    if (*first == '+' && text.size() > 1 && first[1] != '-') ++first;  // to_chars never writes one; others may
    const auto r = std::from_chars(first, last, v);
    return r.ec == std::errc() && r.ptr == last;
}

template <class T> bool ParseList(std::string_view text, std::vector<T>& out)
{
    out.clear();
    const char* p = text.data();
    const char* const end = p + text.size();
    // Every number before the last one has a blank after it: up to the last
    // one, plain decimals are read without looking for the end.
    const char* last = end;
    while (last != p && IsSpace(last[-1])) --last;
    while (last != p && !IsSpace(last[-1])) --last;
    for (;;) {
        while (p != end && IsSpace(*p)) ++p;
        if (p == end) break;
        T v{};
        if constexpr (std::is_same_v<T, double>) {
            if (const char* next = p < last ? PlainDecimal<false>(p, end, v) : PlainDecimal<true>(p, end, v)) {
                out.push_back(v);
                p = next;
                continue;
            }
        }
        const char* q = p;
        while (q != end && !IsSpace(*q)) ++q;
        if (!Parse(std::string_view(p, static_cast<size_t>(q - p)), v)) return false;
        out.push_back(v);
        p = q;
    }
    return true;
}

}  // namespace

bool ParseNumber(std::string_view text, double& v) { return Parse(text, v); }
bool ParseNumber(std::string_view text, std::int32_t& v) { return Parse(text, v); }
bool ParseNumber(std::string_view text, std::uint32_t& v) { return Parse(text, v); }
bool ParseNumberList(std::string_view text, std::vector<double>& out) { return ParseList(text, out); }
bool ParseNumberList(std::string_view text, std::vector<std::int32_t>& out) { return ParseList(text, out); }

}  // namespace luminaire
