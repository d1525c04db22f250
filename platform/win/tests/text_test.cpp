/*
 * Checks the text conversions and C-string helpers of the win layer: UTF-8 and UTF-16 in both
 * directions, the single-byte code page 1252 that GetACP reports, the MultiByteToWideChar and
 * WideCharToMultiByte entry points with their sizing, short-buffer and error rules,
 * case-insensitive comparison, and bounded copy and trim. Malformed input is expected to become
 * replacement characters rather than fail, unless a strict flag asks for failure. Each failing
 * call is checked by SetLastError(0) before it and GetLastError after it, so the code seen belongs
 * to that call. Every test builds its own inputs and shares no state with the others.
 */
#include "platform/win/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/errors.h"

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// U+FFFD, the replacement character expected wherever input cannot be converted.
constexpr char16_t kFFFD = 0xFFFD;

// Each case sits at the edges of one encoded length: one, two, three and four bytes, with the
// four-byte sequences becoming surrogate pairs in UTF-16.
TEST(Utf8, RoundTripsEveryEncodingLength)
{
    // utf8 is a string_view so a literal with the sv suffix keeps an embedded NUL and its full
    // length; a plain char pointer would end at the NUL.
    const struct {
        std::string_view utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain ASCII\n"sv, u"plain ASCII\n"},
        {"\0x"sv, u"\0x"s},  // NUL is a character like any other
        {"\x7F\xC2\x80\xC3\xA9\xDF\xBF", u"\u007F\u0080\u00E9\u07FF"},
        {"\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF", u"\u0800\u20AC\uFFFF"},
        {"\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0001F600\U0010FFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(Utf16ToUtf8(c.utf16), std::string(c.utf8));
    }
    // Worked pair for U+1F600: 0x1F600 - 0x10000 = 0xF600; the high unit is 0xD800 + (0xF600 >>
    // 10) = 0xD83D and the low unit is 0xDC00 + (0xF600 & 0x3FF) = 0xDE00.
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string({0xD83D, 0xDE00}));
}

// The expected counts show that overlong forms, encoded surrogates and values above U+10FFFF are
// not taken as one bad character: every byte of them yields its own U+FFFD, so the case beyond
// U+10FFFF gives four.
TEST(Utf8, MalformedBytesBecomeReplacementCharacters)
{
    // Each byte that starts no valid sequence gives one U+FFFD; the rest survives.
    const struct {
        const char* what;
        std::string_view in;
        std::u16string want;
    } cases[] = {
        {"lone continuation", "a\x80z", {u'a', kFFFD, u'z'}},
        {"invalid lead bytes", "\xFF\xFE\xF8", {kFFFD, kFFFD, kFFFD}},
        {"overlong slash", "\xC0\xAF", {kFFFD, kFFFD}},
        {"overlong three bytes", "\xE0\x80\x80", {kFFFD, kFFFD, kFFFD}},
        {"encoded surrogate", "\xED\xA0\x80", {kFFFD, kFFFD, kFFFD}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {kFFFD, kFFFD, kFFFD, kFFFD}},
        {"lead byte at the end", "ok\xC3", {u'o', u'k', kFFFD}},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.want) << c.what;
}

// A lead byte followed by too few continuation bytes must stop at the first byte that does not
// continue it, so the 'A' right after decodes as itself. The test requires at least one
// replacement before it but leaves open how many.
TEST(Utf8, CutSequenceDoesNotSwallowWhatFollows)
{
    for (std::string_view in : {"\xE2\x82" "A"sv, "\xF0\x9F\x98" "A"sv, "\xC3" "A"sv}) {
        const std::u16string out = Utf8ToUtf16(in);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out.back(), u'A');
        for (std::size_t i = 0; i + 1 < out.size(); ++i) EXPECT_EQ(out[i], kFFFD);
    }
}

// In the UTF-16 to UTF-8 direction a surrogate without its partner becomes r, the three bytes of
// U+FFFD, while a valid pair found after a stray high unit is still encoded as one four-byte
// character.
TEST(Utf8, LoneSurrogatesBecomeReplacementCharacters)
{
    const std::string r = "\xEF\xBF\xBD";
    const struct {
        const char* what;
        std::u16string in;
        std::string want;
    } cases[] = {
        {"high at the end", {u'a', 0xD800}, "a" + r},
        {"low alone", {0xDC00, u'b'}, r + "b"},
        {"high before a non-surrogate", {0xDBFF, u'c'}, r + "c"},
        {"reversed pair", {0xDC00, 0xD800}, r + r},
        {"two highs then a low", {0xD800, 0xD800, 0xDC00}, r + "\xF0\x90\x80\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.want) << c.what;
}

// The whole 0x80-0x9F row of Windows-1252, the five undefined bytes included.
constexpr char16_t kRow80[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Each of the 256 bytes maps to one UTF-16 unit: bytes outside 0x80-0x9F keep their value, bytes
// in that row come from kRow80, and converting back must give the exact 256 bytes.
TEST(Ansi, EveryByteBothWays)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::u16string wide = AnsiToUtf16(all);
    ASSERT_EQ(wide.size(), 256u);
    for (int b = 0; b < 256; ++b) {
        const char16_t want = (b >= 0x80 && b < 0xA0) ? kRow80[b - 0x80] : static_cast<char16_t>(b);
        EXPECT_EQ(wide[b], want) << b;
    }
    // lossy starts true so the test sees Utf16ToAnsi clear it.
    bool lossy = true;
    EXPECT_EQ(Utf16ToAnsi(wide, &lossy), all);
    EXPECT_FALSE(lossy);
}

// Characters with no byte in code page 1252 become '?' and set lossy; U+0080 and U+009F count as
// unmappable because their bytes hold other characters in the table above, and a surrogate pair
// gives a single '?'.
TEST(Ansi, UnmappableCharactersBecomeQuestionMarks)
{
    const struct {
        const char* what;
        std::u16string in;
        std::string want;
    } cases[] = {
        {"C1 control that 1252 uses for a letter", u"\u0080\u009F", "??"},
        {"outside Latin", u"a\u0100\u03A9\u4E2Dz", "a???z"},
        {"beyond the BMP is one character", u"\U0001F600!", "?!"},
        {"lone surrogate", {0xD800, u'x'}, "?x"},
    };
    for (const auto& c : cases) {
        // lossy starts false so each case proves the call sets it.
        bool lossy = false;
        EXPECT_EQ(Utf16ToAnsi(c.in, &lossy), c.want) << c.what;
        EXPECT_TRUE(lossy) << c.what;
    }
}

TEST(MultiByteToWideCharTest, SizingAndShortBuffers)
{
    // -1: the terminator is converted and counted.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\x80", -1, nullptr, 0), 4);
    // Filling the buffer with 'X' makes any write past the expected count visible.
    char16_t out[8];
    std::fill(std::begin(out), std::end(out), u'X');
    // A buffer of exactly the 4 units counted above succeeds, and byte 0x80 comes out as U+20AC,
    // the first entry of kRow80.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\x80", -1, out, 4), 4);
    EXPECT_EQ(std::u16string(out, 4), std::u16string(u"ab\u20AC\0", 4));

    // An explicit length converts exactly that, without a terminator.
    std::fill(std::begin(out), std::end(out), u'X');
    // Four source bytes give two units, one for the three-byte sequence and one for 'b'; out[2]
    // keeps its 'X', so nothing is written past the count.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE2\x82\xAC" "b", 4, out, 2), 2);
    EXPECT_EQ(std::u16string(out, 3), u"\u20ACbX");
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, nullptr, 0), 2);  // a surrogate pair

    // Three units are one short of the four that "abc" plus its terminator needs, so the call
    // returns 0 with ERROR_INSUFFICIENT_BUFFER.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, out, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // Each row breaks one parameter rule, including a zero source length, a length below -1 and
    // code page 932; every row must return 0 and set ERROR_INVALID_PARAMETER.
    const struct {
        const char* what;
        UINT cp;
        LPCSTR src;
        int srcLen;
        LPWSTR dst;
        int dstLen;
    } invalid[] = {
        {"null source", CP_ACP, nullptr, 3, out, 8},
        {"empty source", CP_ACP, "abc", 0, out, 8},
        {"length below -1", CP_ACP, "abc", -2, out, 8},
        {"negative output size", CP_ACP, "abc", 3, out, -1},
        {"null output with a size", CP_ACP, "abc", 3, nullptr, 8},
        {"unknown code page", 932, "abc", 3, out, 8},
    };
    for (const auto& c : invalid) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(c.cp, 0, c.src, c.srcLen, c.dst, c.dstLen), 0) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
    }
}

// Without flags the invalid byte becomes U+FFFD and still counts; MB_ERR_INVALID_CHARS turns the
// same input into failure with ERROR_NO_UNICODE_TRANSLATION, while valid input under the flag
// converts normally, 'a' plus a two-byte sequence giving 2 units.
TEST(MultiByteToWideCharTest, InvalidUtf8WithTheStrictFlag)
{
    char16_t out[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, out, 8), 2);
    EXPECT_EQ(out[1], kFFFD);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3\xA9", 3, out, 8), 2);
}

TEST(WideCharToMultiByteTest, SizingAndShortBuffers)
{
    // Sizing with -1: 'a' takes 1 byte, U+20AC takes 3, and the terminator 1 more, making 5.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u20AC", -1, nullptr, 0, nullptr, nullptr), 5);
    char out[8];
    std::fill(std::begin(out), std::end(out), 'X');
    // An explicit length of 2 units writes no terminator, so 4 bytes fill the buffer and out[4]
    // keeps its 'X'.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u20AC", 2, out, 4, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(out, 5), "a\xE2\x82\xAC" "X");

    SetLastError(0);
    // A 3-byte buffer cannot hold the 4 bytes needed.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u20AC", 2, out, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    SetLastError(0);
    // A zero source length is refused here as on the multibyte side.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"abc", 0, out, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Passing a used-default pointer with CP_UTF8 is itself an error, even for plain 'a'.
    BOOL used = FALSE;
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 8, nullptr, &used), 0);  // UTF-8 has no default
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// In code page 1252 U+00E9 maps to 0xE9 and U+20AC to 0x80 without using the default; other
// characters become '?' unless a default string is given.
TEST(WideCharToMultiByteTest, DefaultCharacterAndItsFlag)
{
    char out[8];
    // used starts TRUE so the first call must clear it.
    BOOL used = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9\u20AC", 2, out, 8, nullptr, &used), 2);
    EXPECT_EQ(std::string(out, 2), "\xE9\x80");
    EXPECT_FALSE(used);

    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u03A9\U0001F600b", -1, out, 8, nullptr, &used), 5);
    EXPECT_STREQ(out, "a??b");
    EXPECT_TRUE(used);

    used = FALSE;
    // With "*" as the default the five characters give five bytes plus the terminator, 6.
    EXPECT_EQ(WideCharToMultiByte(CP_1252, 0, u"a\u03A9\U0001F600b?", -1, out, 8, "*", &used), 6);
    EXPECT_STREQ(out, "a**b?");  // a real '?' stays a '?'
    EXPECT_TRUE(used);
}

// The expected signs follow code unit order after upper-casing: '_' (0x5F) lands above 'A'-'Z'
// (0x41-0x5A), U+00DF has no single upper-case unit and so stays above 'S', and U+00FF folds to
// U+0178.
TEST(CaseFolding, ComparesUnitByUnitAfterUpperCasing)
{
    const struct {
        std::u16string_view a, b;
        int want;
    } cases[] = {
        {u"Manufacturer", u"MANUFACTURER", 0},
        {u"", u"", 0},
        {u"abc", u"abd", -1},
        {u"ab", u"abc", -1},
        {u"abc", u"AB", 1},
        {u"a", u"B", -1},
        {u"_", u"a", 1},  // '_' sorts after the upper-case letters
        {u"\u00E9t\u00E9", u"\u00C9T\u00C9", 0},
        {u"\u00FF", u"\u0178", 0},  // ÿ and Ÿ
        {u"\u00F7", u"\u00D7", 1},  // ÷ and × are no letters
        {u"\u0101\u013A\u017E", u"\u0100\u0139\u017D", 0},
        {u"\u03C3\u03C2", u"\u03A3\u03A3", 0},  // both sigmas
        {u"\u0434\u0451", u"\u0414\u0401", 0},
        {u"stra\u00DFe", u"STRASSE", 1},  // ß is one character, not "SS"
        {u"\uFF41", u"\uFF21", 0},
    };
    for (const auto& c : cases) {
        const int got = CompareNoCase16(c.a, c.b);
        // Only the sign of the result is checked, reduced to -1, 0 or 1, and the swapped call must
        // give the opposite sign.
        EXPECT_EQ((got > 0) - (got < 0), c.want) << Utf16ToUtf8(c.a) << " vs " << Utf16ToUtf8(c.b);
        const int back = CompareNoCase16(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.want);
    }
    // A null string compares like an empty one.
    EXPECT_EQ(lstrcmpiW(nullptr, u""), 0);
    EXPECT_LT(lstrcmpiW(nullptr, u"a"), 0);
    // Dotless U+0131 upper-cases to plain 'I', as the expected string shows.
    EXPECT_EQ(ToUpper16(u"mixed \u00E9 \u0131"), u"MIXED \u00C9 I");
    EXPECT_EQ(ToLower16(u'I'), u'i');
}

// The narrow forms fold only ASCII letters, so 0xE9 and 0xC9 stay different.
TEST(CaseFolding, AnsiFormFoldsAsciiOnly)
{
    EXPECT_TRUE(EqualNoCaseA("Default", "DEFAULT"));
    EXPECT_TRUE(EqualNoCaseA("protocol", "Protocol"));
    EXPECT_FALSE(EqualNoCaseA("\xE9", "\xC9"));
    EXPECT_LT(CompareNoCaseA("a", "b\x80"), 0);
    EXPECT_GT(CompareNoCaseA("\x80", "z"), 0);  // bytes compare unsigned
    // A string that is a prefix of the other after folding sorts first.
    EXPECT_LT(CompareNoCaseA("Def", "default"), 0);
}

// StrCopy16 and StrCopyA take the destination size in units including the terminator and return
// false when the source does not fit, leaving a cut but terminated copy.
TEST(CStrings, CopiesCutAndTerminate)
{
    char16_t w[4] = {u'X', u'X', u'X', u'X'};
    EXPECT_TRUE(StrCopy16(w, 4, u"abc"));
    EXPECT_EQ(std::u16string(w), u"abc");
    // Size 3 leaves room for two units and the terminator, so "wxyz" is cut to "wx".
    EXPECT_FALSE(StrCopy16(w, 3, u"wxyz"));
    EXPECT_EQ(std::u16string(w), u"wx");
    // With size 0 nothing is written, so w[0] still holds 'w' from the copy before.
    EXPECT_FALSE(StrCopy16(w, 0, u"a"));
    EXPECT_EQ(w[0], u'w');

    char a[3] = {'X', 'X', 'X'};
    // Size 1 only fits the terminator, so a[0] becomes '\0'.
    EXPECT_FALSE(StrCopyA(a, 1, "abc"));
    EXPECT_EQ(a[0], '\0');
    EXPECT_TRUE(StrCopyA(a, 3, "ab"));
    EXPECT_STREQ(a, "ab");
    EXPECT_FALSE(StrCopyA(nullptr, 3, "ab"));

    EXPECT_EQ(StrLen16(nullptr), 0u);
    // lstrlenW counts UTF-16 units, so the surrogate pair counts as two and the result is 3.
    EXPECT_EQ(lstrlenW(u"\U0001F600x"), 3);
    // 1252 matches the table the Ansi tests expect from AnsiToUtf16.
    EXPECT_EQ(GetACP(), 1252u);
}

// Both trim forms remove any character of the set from both ends in place and return TRUE only
// when something was removed; "abcba" with set "ab" leaves "c", and an all-blank string becomes
// empty.
TEST(CStrings, TrimRemovesTheSetAtBothEnds)
{
    struct Case {
        const char* text;
        const char* set;
        const char* result;
        BOOL changed;
    };
    for (const Case& c : {
             Case{"  -x a-  ", " ", "-x a-", TRUE},
             Case{"-x a-", " ", "-x a-", FALSE},
             Case{" \t x\t ", " \t", "x", TRUE},
             Case{"   ", " ", "", TRUE},
             Case{"", " ", "", FALSE},
             Case{"abcba", "ab", "c", TRUE},
         }) {
        char a[16];
        // The 16-byte buffer holds every case text with its terminator.
        StrCopyA(a, sizeof a, c.text);
        EXPECT_EQ(StrTrimA(a, c.set), c.changed) << c.text;
        EXPECT_STREQ(a, c.result) << c.text;

        // The wide form runs on the same cases through AnsiToUtf16 and must agree with the narrow
        // one.
        std::u16string w = AnsiToUtf16(c.text);
        EXPECT_EQ(StrTrimW(w.data(), AnsiToUtf16(c.set).c_str()), c.changed) << c.text;
        EXPECT_EQ(std::u16string(w.c_str()), AnsiToUtf16(c.result)) << c.text;
    }
    // A null string is left alone and gives FALSE.
    EXPECT_FALSE(StrTrimA(nullptr, " "));
}

} // namespace
