/*
 * Converts spectra to and from two-column text, with a wavelength, a tab and a value on each line.
 * Parsing splits the text into lines and takes an integer wavelength and a decimal value (with a
 * point or a comma) from the first two tokens; an overflow anywhere rejects the whole text. The
 * points are sorted and deduplicated, and SpectrumFromText then hands them to SetSamples, which
 * resamples them onto the grid. ScanDecimal converts through an ASCII copy with from_chars and
 * decides for itself whether an out-of-range result underflowed or overflowed.
 */
#include "colour/spectrum_text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <numeric>

#include "colour/spectrum.h"
#include "storage/text_file.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsSeparator(char16_t c) { return c == u' ' || c == u'\t'; }

// The leading integer of a token (sign and digits); false without digits or
// beyond 32 bits (`overflow`).
bool ScanLong(const char16_t* p, const char16_t* end, LONG& value, bool& overflow)
{
    bool negative = false;
    if (p < end && (*p == u'+' || *p == u'-')) negative = *p++ == u'-';
    // Digits stop at the first non-digit, so "400nm" reads 400.
    if (p == end || !IsDigit(*p)) return false;
    long long v = 0;
    for (; p < end && IsDigit(*p); ++p) {
        v = v * 10 + (*p - u'0');
        // The accumulator may reach INT_MAX + 1 so that -2147483648 is accepted, while
        // "2147483648" fails once the sign has been applied. The check inside the loop also keeps
        // long digit runs from overflowing long long.
        if (v > static_cast<long long>(INT_MAX) + 1) {
            overflow = true;
            return false;
        }
    }
    if (negative) v = -v;
    if (v > INT_MAX) {
        overflow = true;
        return false;
    }
    value = static_cast<LONG>(v);
    return true;
}

}  // namespace

const char16_t* ScanDecimal(const char16_t* begin, const char16_t* end, double& value, bool decimalComma,
                            bool& overflow)
{
    value = 0;
    std::string narrow;
    const char16_t* p = begin;
    // Copies an optional sign, the digits and a single decimal point into ASCII. A comma counts as
    // the point only when decimalComma is set, and it is written as '.'.
    if (p < end && (*p == u'+' || *p == u'-')) narrow.push_back(static_cast<char>(*p++));
    bool digits = false;
    bool point = false;
    for (; p < end; ++p) {
        if (IsDigit(*p)) {
            digits = true;
            narrow.push_back(static_cast<char>(*p));
        } else if (!point && (*p == u'.' || (decimalComma && *p == u','))) {
            point = true;
            narrow.push_back('.');
        } else {
            break;
        }
    }
    // Without digits, e.g. "." or "-", nothing is consumed and begin is returned.
    if (!digits) return begin;
    // An exponent counts only with at least one digit.
    if (p < end && (*p == u'e' || *p == u'E')) {
        const char16_t* q = p + 1;
        std::string exp = "e";
        if (q < end && (*q == u'+' || *q == u'-')) exp.push_back(static_cast<char>(*q++));
        // When no digit follows the e, e.g. "2e", the scan stops before the e and reads 2.
        if (q < end && IsDigit(*q)) {
            for (; q < end && IsDigit(*q); ++q) exp.push_back(static_cast<char>(*q));
            narrow += exp;
            p = q;
        }
    }
    const char* first = narrow.data();
    // from_chars does not accept a leading '+', so it is skipped.
    if (*first == '+') ++first;
    double v = 0;
    const auto r = std::from_chars(first, narrow.data() + narrow.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small reads as 0; too large is an error. Which one it is follows
        // from the position of the first significant digit and the exponent.
        long long order = 0;
        bool seenPoint = false, significant = false;
        std::size_t i = first - narrow.data();
        if (narrow[i] == '-') ++i;
        // Traced: "12" gives order 2 and "0.001" gives order -3. So "12e400" sums to 402 and
        // counts as overflow, while "0.001e-400" sums to -403 and reads as 0.
        for (; i < narrow.size() && narrow[i] != 'e'; ++i) {
            const char c = narrow[i];
            if (c == '.') {
                seenPoint = true;
            } else if (!significant && c == '0') {
                if (seenPoint) --order;
            } else {
                if (!significant && seenPoint) --order;  // the digit itself lies after the point
                significant = true;
                if (!seenPoint) ++order;
            }
        }
        long long exponent = 0;
        if (i < narrow.size()) {
            bool negative = false;
            std::size_t j = i + 1;
            if (j < narrow.size() && (narrow[j] == '-' || narrow[j] == '+')) negative = narrow[j++] == '-';
            // The exponent is capped at 1e9 so that a very long exponent cannot overflow the
            // accumulator.
            for (; j < narrow.size(); ++j) exponent = std::min(exponent * 10 + (narrow[j] - '0'), 1000000000LL);
            if (negative) exponent = -exponent;
        }
        if (order + exponent > 0) overflow = true;
        // In both cases value stays 0 and the scan end is returned, so the number counts as
        // consumed; only the overflow flag tells the two cases apart.
        return p;
    }
    // Any other failure leaves value at 0 and reports that nothing was consumed.
    if (r.ec != std::errc()) return begin;
    value = v;
    return p;
}

void SpectrumToText(int count, const LONG* wavelengths, const double* values, std::u16string& text)
{
    // Appends to text without clearing it. Nothing happens for a non-positive count or null
    // arrays.
    if (count <= 0 || !wavelengths || !values) return;
    // Wide enough for any double in fixed notation.
    char line[400];
    for (int i = 0; i < count; ++i) {
        char* p = line;
        char* const end = line + sizeof line;
        p = std::to_chars(p, end, static_cast<long>(wavelengths[i])).ptr;
        *p++ = '\t';
        // end - 2 keeps room for the CR LF; e.g. 400 and 0.5 give "400\t0.500000\r\n".
        const auto r = std::to_chars(p, end - 2, values[i], std::chars_format::fixed, 6);
        p = r.ptr;
        *p++ = '\r';
        *p++ = '\n';
        text.append(line, p);
    }
}

bool ParseSpectrumText(const std::u16string& text, std::vector<LONG>& wavelengths, std::vector<double>& values)
{
    std::vector<std::pair<LONG, double>> points;
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    while (p < end) {
        const char16_t* lineEnd = p;
        while (lineEnd < end && *lineEnd != u'\r' && *lineEnd != u'\n') ++lineEnd;
        const char16_t* next = lineEnd;
        if (next < end && *next == u'\r') ++next;
        // A CR, an LF or a CR LF pair ends a line. An LF followed by a CR ends two lines, the
        // second of them empty.
        if (next < end && *next == u'\n' && (next == lineEnd || next[-1] == u'\r')) ++next;

        // Trim the line, then take its first two tokens.
        const char16_t* a = p;
        const char16_t* b = lineEnd;
        while (a < b && IsWideSpace(*a)) ++a;
        while (b > a && IsWideSpace(b[-1])) --b;
        const char16_t* t1 = a;
        const char16_t* t1End = t1;
        while (t1End < b && !IsSeparator(*t1End)) ++t1End;
        const char16_t* t2 = t1End;
        while (t2 < b && IsSeparator(*t2)) ++t2;
        const char16_t* t2End = t2;
        while (t2End < b && !IsSeparator(*t2End)) ++t2End;
        p = next;
        // Lines with one token, and blank lines, are skipped.
        if (t2 == t2End) continue;  // fewer than two tokens

        bool overflow = false;
        LONG nm = 0;
        if (!ScanLong(t1, t1End, nm, overflow)) {
            // A wavelength that overflows fails the whole text. Any other non-numeric first token,
            // such as a header word, only skips its line.
            if (overflow) return false;
            continue;  // no number where the wavelength belongs
        }
        double v = 0;
        // A second token that is not a number reads as 0; only an overflow is an error.
        ScanDecimal(t2, t2End, v, true, overflow);
        if (overflow) return false;
        // The point count is capped: the whole parse fails rather than truncating.
        if (points.size() >= kMaxSpectrumTextPoints) return false;
        try {
            points.emplace_back(nm, v);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    if (points.empty()) return false;
    // The stable sort followed by unique keeps the first line given for each wavelength.
    std::stable_sort(points.begin(), points.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    points.erase(std::unique(points.begin(), points.end(), [](const auto& x, const auto& y) { return x.first == y.first; }),
                 points.end());
    try {
        std::vector<LONG> w(points.size());
        std::vector<double> v(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            w[i] = points[i].first;
            v[i] = points[i].second;
        }
        // The outputs are swapped in only on success, so every false return leaves their old
        // contents in place.
        wavelengths.swap(w);
        values.swap(v);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool SpectrumFromText(const std::u16string& text, CSpectralDistribution& spectrum)
{
    std::vector<LONG> w;
    std::vector<double> v;
    // At least three distinct wavelengths are required; with fewer, the spectrum is left
    // unchanged.
    if (!ParseSpectrumText(text, w, v) || w.size() < 3) return false;
    spectrum.SetSamples(static_cast<int>(w.size()), w.data(), v.data());
    return true;
}
