/*
 * Turns the bytes of an XML file into UTF-8 text (XmlTextOf) and reads that text with XmlScanner,
 * a pull parser that checks well-formedness as it goes and builds no tree. A caller takes the
 * root's start tag with Root, steps to each child start tag with Child, reads or drops an
 * element's content with Text or Skip, looks up the latest start tag's attributes with Attribute,
 * and ends with Finish. The scanner keeps a stack of open elements (open_), the attributes of the
 * last start tag with a buffer for their decoded values, and leaves a <x/> element open in
 * pendingEmpty_ until the next reading call closes it. The first failure is kept in hr_ with its
 * byte offset, and the reading calls then stop at once; a count of markup items bounds the work.
 */
#include "luminaire/xml_scanner.h"

#include "platform/win/text.h"
#include "platform/xml/msxml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace luminaire {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The XML 1.0 Char range: below U+0020 only tab, LF and CR; the surrogates U+D800..U+DFFF and
// U+FFFE, U+FFFF are out, so a reference &#xFFFE; is refused.
bool IsXmlChar(char32_t c)
{
    return c < 0x20 ? (c == 0x9 || c == 0xA || c == 0xD)
                    : (c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF));
}

// The character at p in UTF-8: its length, or 0 when the bytes are no
// character (cut short, overlong, a surrogate, beyond U+10FFFF).
std::size_t DecodeUtf8(const char* p, const char* end, char32_t& c)
{
    std::size_t length = 0;
    bool bad = false;
    // The leading :: calls the platform decoder rather than this overload of the same name; bad
    // covers every malformed case, and the 0 returned then tells callers to fail at p.
    c = ::DecodeUtf8(std::string_view(p, static_cast<std::size_t>(end - p)), length, bad);
    return bad ? 0 : length;
}

// The ASCII name characters: 1 may start a name, 2 may follow; the bytes
// of other characters are 0 (they are decoded).
constexpr auto kNameBytes = [] {
    // Letters, '_' and ':' get both bits; digits, '-' and '.' get only bit 2, so "a5" is a name
    // but "5a" is not.
    std::array<unsigned char, 256> t{};
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = 3;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = 3;
    t['_'] = t[':'] = 3;
    for (int c = '0'; c <= '9'; ++c) t[c] = 2;
    t['-'] = t['.'] = 2;
    return t;
}();

// The first byte at or after p that a text cannot take as it stands: '<',
// '&', ']' (of "]]>"), a control character (tab and LF among them) or a
// byte of a character beyond ASCII; end when there is none.
const char* FindSpecial(const char* p, const char* end)
{
#if defined(__SSE2__)
    // Each comparison yields 0xFF in a matching byte; the OR of the four tests marks every byte
    // that ends a plain run.
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), bracket = _mm_set1_epi8(']'),
                  space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bytes from 0x80 on are negative, so below the blank too.
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, bracket), _mm_cmplt_epi8(v, space)));
        // The lowest set mask bit is the first hit: a mask of 0b1000 returns p + 3.
        if (const int bits = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(bits));
        p += 16;
    }
#endif
    // The last fewer than sixteen bytes (or all of them without SSE2) get the same test one byte
    // at a time, so both paths stop at the same byte.
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '<' || c == '&' || c == ']' || c < 0x20 || c >= 0x80) return p;
    }
    return end;
}

// Whether n bytes at a and b are the same: the short names of tags
// compared without a call.
bool SameBytes(const char* a, const char* b, std::size_t n)
{
    // memcpy loads eight bytes without assuming alignment; any difference ends the comparison, and
    // the last n % 8 bytes are compared singly.
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (; n; ++a, ++b, --n)
        if (*a != *b) return false;
    return true;
}

// The first byte at or after p that is no blank; end when there is none.
const char* SkipBlanks(const char* p, const char* end)
{
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
        // The mask has a bit per blank; inverting it and keeping the low 16 bits leaves the
        // non-blanks, whose lowest bit gives the answer.
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFF;
        if (other) return p + __builtin_ctz(other);
        p += 16;
    }
#endif
    while (p != end && IsBlank(*p)) ++p;
    return p;
}

#if defined(__SSE2__)
// The bytes of v that are ASCII name characters after the first
// (letters, digits, '_', ':', '.', '-'), as bits.
unsigned NameCharacters(__m128i v)
{
    // Signed comparisons against lo - 1 and hi + 1 test lo <= x <= hi; bytes from 0x80 on are
    // negative and never fall in these ASCII ranges.
    const auto within = [](__m128i x, char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                             _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    // OR with 0x20 folds 'A'..'Z' onto 'a'..'z'; no other byte lands there, since 0x40 and
    // 0x5B..0x5F become 0x60 and 0x7B..0x7F.
    const __m128i letter = within(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
    // '-' '.' and the digits and ':' lie together, with '/' among them.
    const __m128i digitLike = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), within(v, '-', ':'));
    const __m128i name = _mm_or_si128(_mm_or_si128(letter, digitLike), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
    return static_cast<unsigned>(_mm_movemask_epi8(name));
}
#endif

bool StartsWith(const char* p, const char* end, std::string_view s)
{
    return static_cast<std::size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// The value of the encoding pseudo-attribute of an XML declaration at the
// start of bytes (in an encoding that keeps ASCII as it is); empty when
// there is none.
std::string_view DeclaredEncoding(std::string_view bytes)
{
    // A declaration is looked for only at byte 0; without "?>" the search runs over all the bytes,
    // and the first "encoding" found is taken.
    if (bytes.substr(0, 5) != "<?xml") return {};
    const std::string_view decl = bytes.substr(0, bytes.find("?>"));
    const std::size_t name = decl.find("encoding");
    if (name == std::string_view::npos) return {};
    std::size_t i = name + 8;
    while (i < decl.size() && IsBlank(decl[i])) ++i;
    if (i == decl.size() || decl[i] != '=') return {};
    ++i;
    while (i < decl.size() && IsBlank(decl[i])) ++i;
    if (i == decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    // The value runs to the next quote of the same kind: encoding='latin1' gives latin1.
    const std::size_t close = decl.find(decl[i], i + 1);
    if (close == std::string_view::npos) return {};
    return decl.substr(i + 1, close - i - 1);
}

enum class Encoding { Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Latin1 };

Encoding Detect(std::string_view bytes, std::size_t& mark)
{
    // Past the end gives 0x100, which matches no byte, so a text shorter than four bytes cannot
    // match a mark it does not hold.
    const auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
    const unsigned b0 = at(0), b1 = at(1), b2 = at(2), b3 = at(3);
    mark = 0;
    // The UTF-32 LE mark FF FE 00 00 must be tested before the UTF-16 LE mark FF FE, which it
    // begins with.
    if (b0 == 0 && b1 == 0 && b2 == 0xFE && b3 == 0xFF) return mark = 4, Encoding::Utf32Be;
    if (b0 == 0xFF && b1 == 0xFE && b2 == 0 && b3 == 0) return mark = 4, Encoding::Utf32Le;
    if (b0 == 0xFE && b1 == 0xFF) return mark = 2, Encoding::Utf16Be;
    if (b0 == 0xFF && b1 == 0xFE) return mark = 2, Encoding::Utf16Le;
    if (b0 == 0xEF && b1 == 0xBB && b2 == 0xBF) return mark = 3, Encoding::Utf8;
    // Without a mark, the first '<' tells.
    if (b0 == 0 && b1 == 0 && b2 == 0 && b3 == '<') return Encoding::Utf32Be;
    if (b0 == '<' && b1 == 0 && b2 == 0 && b3 == 0) return Encoding::Utf32Le;
    if (b0 == 0 && b1 == '<') return Encoding::Utf16Be;
    if (b0 == '<' && b1 == 0) return Encoding::Utf16Le;
    // Without a mark or a wide '<', only a declared iso-8859-1 or latin1 (in any case) is read as
    // Latin-1; any other name, or none, means UTF-8.
    const std::string_view declared = DeclaredEncoding(bytes);
    if (EqualsNoCase(declared, "iso-8859-1") || EqualsNoCase(declared, "latin1")) return Encoding::Latin1;
    return Encoding::Utf8;
}

}  // namespace

// UTF-8 is passed through unchecked, since the scanner validates every character it reads; other
// encodings are converted into converted and text views it, so converted must outlive text.
HRESULT XmlTextOf(std::string_view bytes, std::string& converted, std::string_view& text, std::size_t* at)
{
    std::size_t mark = 0;
    const Encoding encoding = Detect(bytes, mark);
    bytes.remove_prefix(mark);
    converted.clear();
    if (encoding == Encoding::Utf8) {
        text = bytes;
        return S_OK;
    }
    // On a bad unit text keeps what was converted so far and *at is its length, the offset in that
    // UTF-8 text where the fault stands.
    const auto fail = [&] {
        text = converted;
        if (at) *at = converted.size();
        return XML_E_INVALID_DOCUMENT;
    };
    try {
        const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
        if (encoding == Encoding::Latin1) {
            // Each Latin-1 byte becomes one UTF-8 byte below 0x80 or two from 0x80 on; the reserve
            // is an estimate, not a bound.
            converted.reserve(bytes.size() + bytes.size() / 8);
            for (std::size_t i = 0; i < bytes.size(); ++i) AppendUtf8(converted, byte(i));
        } else if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be) {
            const bool big = encoding == Encoding::Utf16Be;
            const auto unit = [&](std::size_t i) { return big ? byte(i) << 8 | byte(i + 1) : byte(i + 1) << 8 | byte(i); };
            converted.reserve(bytes.size() / 2 + bytes.size() / 8);
            for (std::size_t i = 0; i < bytes.size(); i += 2) {
                // An odd byte count leaves half a unit at the end, which fails.
                if (i + 1 >= bytes.size()) return fail();
                char32_t c = unit(i);
                // A low surrogate first, or a high one without a low one after it, is no character
                // and fails.
                if (c >= 0xDC00 && c <= 0xDFFF) return fail();
                if (c >= 0xD800 && c <= 0xDBFF) {
                    if (i + 3 >= bytes.size()) return fail();
                    const char32_t low = unit(i + 2);
                    if (low < 0xDC00 || low > 0xDFFF) return fail();
                    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; i then
                    // also skips the low unit's two bytes.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
                AppendUtf8(converted, c);
            }
        } else {
            const bool big = encoding == Encoding::Utf32Be;
            converted.reserve(bytes.size() / 4 + bytes.size() / 8);
            for (std::size_t i = 0; i < bytes.size(); i += 4) {
                // Fewer than four bytes left fail, as do values beyond U+10FFFF and surrogates,
                // which UTF-8 cannot carry.
                if (i + 3 >= bytes.size()) return fail();
                const char32_t c = big ? byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3)
                                       : byte(i + 3) << 24 | byte(i + 2) << 16 | byte(i + 1) << 8 | byte(i);
                if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return fail();
                AppendUtf8(converted, c);
            }
        }
    } catch (const std::bad_alloc&) {
        // Growing converted can throw; the exception becomes a result instead.
        return E_OUTOFMEMORY;
    }
    text = converted;
    return S_OK;
}

// begin_ stays at the text's first byte so failure offsets count from there; a UTF-8 mark is
// skipped here too, for text handed in without XmlTextOf.
XmlScanner::XmlScanner(std::string_view text, std::size_t maxMarkup)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), maxMarkup_(maxMarkup)
{
    if (StartsWith(p_, end_, "\xEF\xBB\xBF")) p_ += 3;
}

// Only the first failure is kept, with its offset from begin_; later faults, often results of the
// first, leave it as it is. It returns false so a caller can write return Fail(p).
bool XmlScanner::Fail(const char* at, HRESULT hr)
{
    if (SUCCEEDED(hr_)) {
        hr_ = hr;
        failedAt_ = static_cast<std::size_t>(at - begin_);
    }
    return false;
}

bool XmlScanner::Counted(const char* at)
{
    // Each start tag (an empty one once), end tag, comment, processing instruction, declaration,
    // doctype and CDATA section counts one; with maxMarkup_ at 2 the third item fails with
    // XML_E_DOCUMENT_TOO_LARGE.
    return ++markup_ <= maxMarkup_ || Fail(at, XML_E_DOCUMENT_TOO_LARGE);
}

// The scanner's innermost steps, inlined where they are used.
#define TYX_SCANNER_INLINE [[gnu::always_inline]] inline

TYX_SCANNER_INLINE const char* XmlScanner::Name(const char* p) const
{
    const char* const from = p;
#if defined(__SSE2__)
    // An ASCII name sixteen bytes at a time; the first byte is checked below.
    if (p != end_ && (kNameBytes[static_cast<unsigned char>(*p)] & 1)) {
        // The first byte passed the start test; the rest of an ASCII name is then skipped sixteen
        // bytes at a time up to the first byte that is no ASCII name character.
        for (++p; end_ - p >= 16; p += 16) {
            const unsigned rest = ~NameCharacters(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) & 0xFFFF;
            if (rest) {
                p += __builtin_ctz(rest);
                break;
            }
        }
        // A stop at a byte from 0x80 on is left to the loop below, which decodes it; otherwise the
        // short tail is finished through the table and the name ends at that ASCII byte.
        if (p == end_ || static_cast<unsigned char>(*p) < 0x80) {
            // The tail of the text, or a name that ends in ASCII.
            while (p != end_ && (kNameBytes[static_cast<unsigned char>(*p)] & 2)) ++p;
            if (p == end_ || static_cast<unsigned char>(*p) < 0x80) return p;
        }
    }
#endif
    // The general path: ASCII runs go through the table, other characters are decoded and tested
    // against the XML name rules, the first character under the stricter start rule.
    while (p != end_) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            if (!(kNameBytes[b] & (p == from ? 1 : 2))) break;
            // The rest of an ASCII name; a byte beyond ASCII stops it.
            for (++p; p != end_ && (kNameBytes[static_cast<unsigned char>(*p)] & 2);) ++p;
            continue;
        }
        char32_t c = 0;
        const std::size_t n = DecodeUtf8(p, end_, c);
        if (!n || !(p == from ? xml::IsNameStartChar(c) : xml::IsNameChar(c))) break;
        p += n;
    }
    // An empty name gives null, which every caller turns into a failure.
    return p == from ? nullptr : p;
}

// Blanks inside markup, a few at most: one byte at a time (SkipBlanks is
// for the runs between elements).
TYX_SCANNER_INLINE bool XmlScanner::Blanks(const char*& p) const
{
    // Returns whether any blank was passed, for places where XML requires one, such as before an
    // attribute's name.
    const char* const from = p;
    while (p != end_ && IsBlank(*p)) ++p;
    return p != from;
}

// Characters that need no decoding from p on: checked, and appended to out
// when keep. Stops at '<', '&', CR or the end.
bool XmlScanner::CheckedRun(const char*& p, bool keep, std::string& out)
{
    // Stops without taking '<', '&' or CR, which the caller decodes or normalises; true means no
    // fault so far, also at the end of the text.
    const char* const stop = end_;
    for (;;) {
        const char* q = FindSpecial(p, stop);
        if (keep) out.append(p, q);
        p = q;
        if (p == stop) return true;
        const auto c = static_cast<unsigned char>(*p);
        if (c == '<' || c == '&' || c == '\r') return true;
        // Tab and LF are the only control characters a text keeps as they stand.
        if (c == '\t' || c == '\n') {
            if (keep) out += static_cast<char>(c);
            ++p;
        } else if (c == ']') {
            // A lone ']' is text, but "]]>" may not appear outside a CDATA section.
            if (StartsWith(p, stop, "]]>")) return Fail(p);
            if (keep) out += ']';
            ++p;
        } else if (c >= 0x80) {
            char32_t cp = 0;
            const std::size_t n = DecodeUtf8(p, stop, cp);
            if (!n || !IsXmlChar(cp)) return Fail(p);
            if (keep) out.append(p, n);
            p += n;
        } else {
            return Fail(p);  // a control character
        }
    }
}

// A character or entity reference at `at` ('&'): its character appended,
// `at` moved past it.
bool XmlScanner::Reference(const char*& at, std::string& out)
{
    // Numeric references take decimal digits or, after a lowercase 'x', hexadecimal ones of either
    // case; &#X41; has no digits and fails.
    const char* p = at + 1;
    if (p != end_ && *p == '#') {
        ++p;
        const bool hex = p != end_ && *p == 'x';
        if (hex) ++p;
        char32_t c = 0;
        const char* const digits = p;
        for (; p != end_; ++p) {
            const char d = *p;
            unsigned v;
            if (d >= '0' && d <= '9')
                v = static_cast<unsigned>(d - '0');
            else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f')
                v = static_cast<unsigned>((d | 0x20) - 'a' + 10);
            else
                break;
            c = c * (hex ? 16 : 10) + v;
            // Checked at each digit, so the value fails as soon as it passes U+10FFFF and c never
            // overflows.
            if (c > 0x10FFFF) return Fail(at);
        }
        // Needs at least one digit, a ';' and a legal character: &#x20AC; appends the three UTF-8
        // bytes of U+20AC, while &#0; fails at the '&'.
        if (p == digits || p == end_ || *p != ';' || !IsXmlChar(c)) return Fail(at);
        AppendUtf8(out, c);
        at = p + 1;
        return true;
    }
    // Only the predefined entities: no other is declared.
    const char* const name = p;
    const char* const nameEnd = Name(p);
    if (!nameEnd || nameEnd == end_ || *nameEnd != ';') return Fail(at);
    const std::string_view n(name, static_cast<std::size_t>(nameEnd - name));
    char c;
    if (n == "lt")
        c = '<';
    else if (n == "gt")
        c = '>';
    else if (n == "amp")
        c = '&';
    else if (n == "apos")
        c = '\'';
    else if (n == "quot")
        c = '"';
    else
        return Fail(at);
    out += c;
    at = nameEnd + 1;
    return true;
}

// Where the first ':' of a name of the text stands, or npos.
TYX_SCANNER_INLINE std::size_t XmlScanner::Colon(std::string_view name) const
{
#if defined(__SSE2__)
    // The vector path needs sixteen bytes readable from the name's start within the text; the mask
    // keeps only the name's own bytes, so "tyx:Product" gives 3.
    if (name.size() <= 16 && end_ - name.data() >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data()));
        const unsigned colons = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')))) &
                                ((1u << name.size()) - 1);
        return colons ? static_cast<std::size_t>(__builtin_ctz(colons)) : std::string_view::npos;
    }
#endif
    return name.find(':');
}

bool XmlScanner::StartTag(Element& e)
{
    const char* const start = p_;
    if (!Counted(start)) return false;
    const char* p = Name(start + 1);
    if (!p) return Fail(start + 1);
    // From the local view, not read back from e (a store just made).
    const std::string_view name(start + 1, static_cast<std::size_t>(p - start - 1));
    const std::size_t colon = Colon(name);
    e.name = name;
    // baseName is the part after the first colon, or the whole name when there is none.
    e.baseName = colon == std::string_view::npos ? name : name.substr(colon + 1);
    e.offset = static_cast<std::size_t>(start - begin_);
    // Reset at each start tag, so Attribute answers only for the latest one.
    attrs_.clear();
    decoded_.clear();
    bool empty = false;
    for (;;) {
        const bool blank = Blanks(p);
        if (p == end_) return Fail(p);
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            if (end_ - p < 2 || p[1] != '>') return Fail(p);
            p += 2;
            empty = true;
            break;
        }
        // An attribute must follow a blank: in <a x="1"y="2"> the y fails.
        const char* const nameEnd = blank ? Name(p) : nullptr;
        if (!nameEnd) return Fail(p);
        Attr a{std::string_view(p, static_cast<std::size_t>(nameEnd - p)), {}, std::string::npos, 0};
        p = nameEnd;
        Blanks(p);
        if (p == end_ || *p != '=') return Fail(p);
        ++p;
        Blanks(p);
        if (p == end_ || (*p != '"' && *p != '\'')) return Fail(p);
        const char quote = *p++;
        const char* const value = p;
        // The value as it stands unless it holds a reference or a blank
        // other than the space (each becomes a space).
        bool plain = true;
        // The raw value is checked first: '<' and control characters other than tab, LF and CR
        // fail, and bytes from 0x80 on must decode to legal characters.
        for (; p != end_ && *p != quote; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '<') return Fail(p);
            if (c == '&' || c == '\t' || c == '\n' || c == '\r') {
                plain = false;
            } else if (c < 0x20) {
                return Fail(p);
            } else if (c >= 0x80) {
                char32_t cp = 0;
                const std::size_t n = DecodeUtf8(p, end_, cp);
                if (!n || !IsXmlChar(cp)) return Fail(p);
                p += n - 1;
            }
        }
        if (p == end_) return Fail(p);
        if (plain) {
            a.value = std::string_view(value, static_cast<std::size_t>(p - value));
        } else {
            a.decoded = decoded_.size();
            // The decoded value goes to decoded_: references resolved, each tab, LF or CR one
            // space and a CR LF pair a single space, so "a\r\nb" becomes "a b".
            for (const char* v = value; v != p;) {
                const char c = *v;
                if (c == '&') {
                    if (!Reference(v, decoded_)) return false;
                } else if (c == '\r' || c == '\n' || c == '\t') {
                    decoded_ += ' ';
                    ++v;
                    if (c == '\r' && v != p && *v == '\n') ++v;
                } else {
                    decoded_ += c;
                    ++v;
                }
            }
            a.length = decoded_.size() - a.decoded;
        }
        ++p;  // the closing quote
        attrs_.push_back(a);
    }
    // Decoded values become views only now: appending a later value may move decoded_'s storage
    // and leave earlier views dangling, so each kept its offset meanwhile.
    for (Attr& a : attrs_)
        if (a.decoded != std::string::npos) a.value = std::string_view(decoded_).substr(a.decoded, a.length);
    // Names compare in full, prefix included; up to eight attributes make at most 28 pairs, more
    // are sorted in attrNames_.
    if (attrs_.size() > 1) {
        // No attribute twice; many are sorted rather than compared in pairs.
        bool twice = false;
        if (attrs_.size() <= 8) {
            for (std::size_t i = 0; i < attrs_.size() && !twice; ++i)
                for (std::size_t j = i + 1; j < attrs_.size() && !twice; ++j) twice = attrs_[i].name == attrs_[j].name;
        } else {
            attrNames_.clear();
            for (const Attr& a : attrs_) attrNames_.push_back(a.name);
            std::sort(attrNames_.begin(), attrNames_.end());
            twice = std::adjacent_find(attrNames_.begin(), attrNames_.end()) != attrNames_.end();
        }
        if (twice) return Fail(start);
    }
    // The parent now holds a child element, so Content drops the blank runs around it.
    if (!open_.empty()) open_.back().holdsNode = true;
    open_.push_back({name, false});
    // A <x/> stays open so its attributes can be read; the next reading call closes it as an
    // element without content.
    pendingEmpty_ = empty;
    p_ = p;
    return true;
}

bool XmlScanner::EndTag()
{
    const char* const start = p_;
    if (!Counted(start)) return false;
    // The innermost element's name, and no more of a name.
    const std::string_view name = open_.empty() ? std::string_view() : open_.back().name;
    const char* p = start + 2;
    if (name.empty() || static_cast<std::size_t>(end_ - p) < name.size() || !SameBytes(p, name.data(), name.size()))
        return Fail(start);
    p += name.size();
    // With <ab> open, </abc> matches the first two bytes, but the 'c' is neither '>' nor a blank,
    // so the tag fails at its '<'.
    if (p != end_ && *p != '>' && !IsBlank(*p)) return Fail(start);
    Blanks(p);
    if (p == end_ || *p != '>') return Fail(p);
    p_ = p + 1;
    open_.pop_back();
    // rootDone_ records that the root has closed, which Finish requires.
    if (open_.empty()) rootDone_ = true;
    return true;
}

// Checks the characters from p up to `close`: where `close` ends, or null
// with fault at a character XML cannot carry, or at the end of the text.
const char* XmlScanner::CharactersTo(const char* p, std::string_view close, const char*& fault) const
{
    // Each character is validated on the way; an unterminated construct reports fault at the end
    // of the text, which callers replace with the construct's start.
    for (;;) {
        if (p == end_) return fault = p, nullptr;
        if (*p == close[0] && StartsWith(p, end_, close)) return p + close.size();
        char32_t c = 0;
        const std::size_t n = DecodeUtf8(p, end_, c);
        if (!n || !IsXmlChar(c)) return fault = p, nullptr;
        p += n;
    }
}

bool XmlScanner::Comment()
{
    if (!Counted(p_)) return false;
    const char* fault = nullptr;
    // No "--" inside, nor a '-' before the end.
    const char* const after = CharactersTo(p_ + 4, "--", fault);
    if (!after) return Fail(fault == end_ ? p_ : fault);
    if (after == end_ || *after != '>') return Fail(after - 2);
    p_ = after + 1;
    return true;
}

bool XmlScanner::ProcessingInstruction()
{
    if (!Counted(p_)) return false;
    const char* p = Name(p_ + 2);
    if (!p) return Fail(p_ + 2);
    // "xml" in any case is reserved; the declaration stands only at the start.
    if (EqualsNoCase(std::string_view(p_ + 2, static_cast<std::size_t>(p - p_ - 2)), "xml")) return Fail(p_);
    // The target must be followed directly by "?>" or by a blank; any other byte after the name
    // fails.
    if (!StartsWith(p, end_, "?>") && !Blanks(p)) return Fail(p);
    const char* fault = nullptr;
    const char* const after = CharactersTo(p, "?>", fault);
    if (!after) return Fail(fault == end_ ? p_ : fault);
    p_ = after;
    return true;
}

// <?xml version="1.x" encoding="name" standalone="yes|no"?>, encoding and
// standalone optional, in that order.
bool XmlScanner::XmlDeclaration()
{
    if (!Counted(p_)) return false;
    const char* p = p_ + 5;
    // Reads one blank-led name="value" pair; when no blank and name follow, p is restored and only
    // a required pair fails.
    const auto pseudo = [&](std::string_view name, auto valid, bool required) {
        const char* const from = p;
        if (!Blanks(p) || !StartsWith(p, end_, name)) {
            p = from;
            return !required;
        }
        p += name.size();
        Blanks(p);
        if (p == end_ || *p != '=') return false;
        ++p;
        Blanks(p);
        if (p == end_ || (*p != '"' && *p != '\'')) return false;
        const char quote = *p++;
        const char* const value = p;
        while (p != end_ && *p != quote) ++p;
        if (p == end_ || !valid(std::string_view(value, static_cast<std::size_t>(p - value)))) return false;
        ++p;
        return true;
    };
    // "1." and at least one digit: 1.0 and 1.10 pass, 1. and 2.0 fail.
    const auto version = [](std::string_view v) {
        return v.size() > 2 && v.substr(0, 2) == "1." &&
               std::all_of(v.begin() + 2, v.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // A letter first, then letters, digits, '.', '_' and '-'.
    const auto encodingName = [](std::string_view v) {
        return !v.empty() && ((v[0] | 0x20) >= 'a' && (v[0] | 0x20) <= 'z') &&
               std::all_of(v.begin(), v.end(), [](char c) {
                   return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                          c == '-';
               });
    };
    const auto yesNo = [](std::string_view v) { return v == "yes" || v == "no"; };
    // A fault in the pairs, or anything other than blanks before "?>", fails where reading
    // stopped.
    if (!pseudo("version", version, true) || !pseudo("encoding", encodingName, false) ||
        !pseudo("standalone", yesNo, false))
        return Fail(p);
    Blanks(p);
    if (!StartsWith(p, end_, "?>")) return Fail(p);
    p_ = p + 2;
    return true;
}

// <!DOCTYPE name ... [ internal subset ] >: read past, its quoted literals,
// comments and processing instructions skipped; one that declares an
// entity is refused at the declaration.
bool XmlScanner::Doctype()
{
    if (!Counted(p_)) return false;
    const char* const body = p_ + 9;
    const char* p = body;
    // A blank and a name must follow "<!DOCTYPE"; when either is missing the failure is placed at
    // the byte after the keyword.
    if (!Blanks(p) || !(p = Name(p))) return Fail(p ? p : body);
    bool subset = false;
    const auto skipTo = [&](std::string_view close) {
        const char* fault = nullptr;
        const char* const after = CharactersTo(p, close, fault);
        p = after ? after : fault;
        return after != nullptr;
    };
    // Quoted literals are skipped whole, so a '>' or ']' inside one ends nothing; comments and
    // processing instructions are skipped only inside the [ ] subset, and '>' ends the doctype
    // only outside it.
    for (;;) {
        if (p == end_) return Fail(p_);
        const char c = *p;
        if (c == '"' || c == '\'') {
            ++p;
            if (!skipTo(std::string_view(&c, 1))) return Fail(p);
        } else if (subset && StartsWith(p, end_, "<!--")) {
            p += 4;
            if (!skipTo("-->")) return Fail(p);
        } else if (subset && StartsWith(p, end_, "<?")) {
            p += 2;
            if (!skipTo("?>")) return Fail(p);
        } else if (!subset && c == '[') {
            subset = true;
            ++p;
        } else if (subset && c == ']') {
            subset = false;
            ++p;
        } else if (!subset && c == '>') {
            break;
        } else {
            char32_t cp = 0;
            const std::size_t n = DecodeUtf8(p, end_, cp);
            if (!n || !IsXmlChar(cp)) return Fail(p);
            p += n;
        }
    }
    const std::string_view text(body, static_cast<std::size_t>(p - body));
    // The whole doctype text is searched for an entity declaration, since Reference resolves only
    // the predefined entities.
    if (const std::size_t at = xml::FindEntityDeclaration(text); at != std::string_view::npos) return Fail(body + at);
    p_ = p + 1;
    return true;
}

bool XmlScanner::Prolog()
{
    // The declaration is read only at the very start and only as "<?xml" followed by a blank;
    // anywhere else an xml target is refused by ProcessingInstruction.
    if (StartsWith(p_, end_, "<?xml") && end_ - p_ > 5 && IsBlank(p_[5]) && !XmlDeclaration()) return false;
    bool doctype = false;
    for (;;) {
        Blanks(p_);
        // Before the root only blanks and markup may stand; text fails here.
        if (p_ == end_ || *p_ != '<' || end_ - p_ < 2) return Fail(p_);
        if (p_[1] == '?') {
            if (!ProcessingInstruction()) return false;
        } else if (StartsWith(p_, end_, "<!--")) {
            if (!Comment()) return false;
        } else if (!doctype && StartsWith(p_, end_, "<!DOCTYPE")) {
            // One doctype at most: a second one falls to the '!' branch and fails.
            doctype = true;
            if (!Doctype()) return false;
        } else if (p_[1] == '!') {
            return Fail(p_);
        } else {
            // Any other '<' is taken as the root's start tag, which StartTag then checks.
            return true;
        }
    }
}

bool XmlScanner::Root(Element& root)
{
    // A failure already recorded ends the reading before anything is parsed.
    if (FAILED(hr_) || !Prolog()) return false;
    return StartTag(root);
}

// Character data from p_ up to the next markup (or the end): checked,
// decoded and appended to out when keep.
bool XmlScanner::CharData(bool keep, std::string& out)
{
    while (p_ != end_ && *p_ != '<') {
        if (*p_ == '&') {
            const std::size_t mark = out.size();
            if (!Reference(p_, out)) return false;
            // A reference that is not kept is still checked, then cut off again, so out keeps its
            // size.
            if (!keep) out.resize(mark);
        } else if (*p_ == '\r') {
            // CR and CR LF both become a single LF.
            if (keep) out += '\n';
            if (++p_ != end_ && *p_ == '\n') ++p_;
        } else if (!CheckedRun(p_, keep, out)) {
            return false;
        }
    }
    return true;
}

// A CDATA section at p_: its characters appended to out when keep.
bool XmlScanner::CData(bool keep, std::string& out)
{
    const char* const start = p_;
    if (!Counted(start)) return false;
    // Reading starts after the nine bytes of "<![CDATA["; an unterminated section fails at its
    // start.
    const char* p = start + 9;
    for (;;) {
        if (p == end_) return Fail(start);
        if (*p == ']' && StartsWith(p, end_, "]]>")) break;
        if (*p == '\r') {
            if (keep) out += '\n';
            if (++p != end_ && *p == '\n') ++p;
            continue;
        }
        char32_t c = 0;
        const std::size_t n = DecodeUtf8(p, end_, c);
        if (!n || !IsXmlChar(c)) return Fail(p);
        if (keep) out.append(p, n);
        p += n;
    }
    p_ = p + 3;
    return true;
}

bool XmlScanner::ClosePendingEmpty()
{
    // Returns whether an empty element was pending; closing it pops open_ and may end the root.
    if (!pendingEmpty_) return false;
    pendingEmpty_ = false;
    open_.pop_back();
    if (open_.empty()) rootDone_ = true;
    return true;
}

bool XmlScanner::Content(bool keep, std::string& out)
{
    if (FAILED(hr_)) return false;
    if (ClosePendingEmpty()) return true;
    // The element open on entry is read to its end tag, nested elements included; with keep, out
    // gets every descendant's text and CDATA in order, the markup dropped.
    const std::size_t depth = open_.size();
    for (;;) {
        const char* const run = p_;
        const std::size_t mark = out.size();
        if (!CharData(keep, out)) return false;
        // An element still open needs at least "</" more, so reaching the end of the text inside
        // it fails.
        if (end_ - p_ < 2) return Fail(p_);
        // A blank run survives only while the element holds no node and an end tag follows: "<a>
        // </a>" keeps two spaces, "<a> <b/> </a>" keeps none.
        if (keep && p_ != run) {
            // A run of blanks alone is kept only when it is all the element holds.
            if (std::all_of(run, p_, IsBlank) && (open_.back().holdsNode || p_[1] != '/'))
                out.resize(mark);
            else
                open_.back().holdsNode = true;
        }
        const char next = p_[1];
        if (next == '/') {
            if (!EndTag()) return false;
            // Only the end tag of the element open on entry returns; deeper ones continue the
            // loop.
            if (open_.size() < depth) return true;
        } else if (next == '?') {
            if (!ProcessingInstruction()) return false;
        } else if (StartsWith(p_, end_, "<!--")) {
            if (!Comment()) return false;
        } else if (StartsWith(p_, end_, "<![CDATA[")) {
            if (!CData(keep, out)) return false;
            open_.back().holdsNode = true;
        } else if (next == '!') {
            return Fail(p_);
        } else {
            Element child;
            // A nested start tag goes into a local Element, and a <c/> is closed at once since
            // nothing reads it.
            if (!StartTag(child)) return false;
            ClosePendingEmpty();
        }
    }
}

bool XmlScanner::Child(Element& child)
{
    // An element written as <x/> has no children: it is closed and false is returned.
    if (FAILED(hr_) || ClosePendingEmpty()) return false;
    for (;;) {
        // Text between the children is checked, not kept.
        p_ = SkipBlanks(p_, end_);
        // Text between children is validated but not kept: with keep false, CharData leaves text_
        // at its size.
        if (p_ != end_ && *p_ != '<' && !CharData(false, text_)) return false;
        if (end_ - p_ < 2) return Fail(p_);
        const char next = p_[1];
        // The parent's end tag is consumed and false returned; false also comes on failure, and
        // hr_ tells the two apart.
        if (next == '/') {
            EndTag();
            return false;
        }
        if (next == '?') {
            if (!ProcessingInstruction()) return false;
        } else if (StartsWith(p_, end_, "<!--")) {
            if (!Comment()) return false;
        } else if (StartsWith(p_, end_, "<![CDATA[")) {
            if (!CData(false, text_)) return false;
        } else if (next == '!') {
            return Fail(p_);
        } else {
            return StartTag(child);
        }
    }
}

std::string_view XmlScanner::Text(bool* copied)
{
    if (copied) *copied = false;
    text_.clear();
    if (FAILED(hr_)) return {};
    if (!pendingEmpty_) {
        // Most texts are the bytes up to the end tag as they stand.
        const char* q = p_;
        // The fast path: a checked run ending right at "</" is returned as a view of the source
        // text, not copied, and the end tag is read; p_ moves only when this works.
        if (CheckedRun(q, false, text_) && end_ - q >= 2 && q[0] == '<' && q[1] == '/') {
            const std::string_view text(p_, static_cast<std::size_t>(q - p_));
            p_ = q;
            return EndTag() ? text : std::string_view();
        }
        // A bad character in the run is a failure, not a reason to try the slow path.
        if (FAILED(hr_)) return {};
    }
    // Otherwise references, CR, CDATA, comments, children or a pending <x/> force a copy:
    // "a&amp;b" comes back as "a&b" in text_, which the next Text or Skip clears.
    if (copied) *copied = true;
    if (!Content(true, text_)) return {};
    return text_;
}

void XmlScanner::Skip()
{
    // The rest of the current element is read and dropped; a fault is left in hr_.
    text_.clear();
    Content(false, text_);
}

// The pointer refers into attrs_, so it holds only until the next start tag is read; names compare
// in full, prefix included.
const std::string_view* XmlScanner::Attribute(std::string_view name) const
{
    for (const Attr& a : attrs_)
        if (a.name == name) return &a.value;
    return nullptr;
}

// Elements the caller left open are skipped to their ends, the innermost first, before the rest of
// the text is checked.
HRESULT XmlScanner::Finish()
{
    while (SUCCEEDED(hr_) && !open_.empty()) Skip();
    // Text whose root never closed fails at the point reached.
    if (SUCCEEDED(hr_) && !rootDone_) Fail(p_);
    // After the root only comments, processing instructions and blanks.
    while (SUCCEEDED(hr_)) {
        Blanks(p_);
        // Blanks, processing instructions and comments are consumed to the end; any other byte
        // after the root, such as a second root element or text, fails and ends the loop.
        if (p_ == end_) break;
        if (StartsWith(p_, end_, "<?"))
            ProcessingInstruction();
        else if (StartsWith(p_, end_, "<!--"))
            Comment();
        else
            Fail(p_);
    }
    return hr_;
}

}  // namespace luminaire
