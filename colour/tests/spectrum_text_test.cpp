/*
 * Checks the text form of spectra. SpectrumToText appends a "wavelength<tab>value" line with six
 * decimals and CRLF for each point. ParseSpectrumText reads the wavelength and value at the start
 * of each line, whatever the separators and line ends. It skips lines that do not begin with a
 * number, sorts by wavelength and keeps the first point of each wavelength. If the text holds no
 * spectrum, is out of range or is too long, it returns false and leaves both output vectors as
 * they were. SpectrumFromText builds on that parse, needs three distinct wavelengths and keeps the
 * target's type and parameter.
 */
#include "colour/spectrum_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <random>

#include "colour/spectrum.h"
#include "colour_test_util.h"

namespace {

struct Points {
    std::vector<LONG> w;
    std::vector<double> v;
};

// Checks the parser's return value against expected and hands back whatever it wrote to the
// vectors.
Points Parse(const std::u16string& text, bool expected = true)
{
    Points p;
    EXPECT_EQ(ParseSpectrumText(text, p.w, p.v), expected);
    return p;
}

TEST(SpectrumText, WritesOneLinePerPoint)
{
    const LONG w[] = {380, 385, -5};
    const double v[] = {0.5, 1234.0000004, -0.25};
    std::u16string text = u"kept:";
    // The output is appended after the existing "kept:" text. -5 is written as it stands, and
    // 1234.0000004 rounds to 1234.000000.
    SpectrumToText(3, w, v, text);
    EXPECT_EQ(text, u"kept:380\t0.500000\r\n385\t1234.000000\r\n-5\t-0.250000\r\n");

    // Values of any size are written whole, not cut at a line buffer.
    const double huge[] = {1e300};
    std::u16string big;
    SpectrumToText(1, w, huge, big);
    // 1e300 prints as 301 digits plus ".000000" (7 characters) plus CRLF (2), after the 4
    // characters of "380<tab>".
    EXPECT_EQ(big.size(), std::u16string(u"380\t").size() + 301 + 7 + 2);
    EXPECT_EQ(big.substr(big.size() - 9), u".000000\r\n");

    std::u16string none;
    // A zero count or a null wavelength array writes nothing.
    SpectrumToText(0, w, v, none);
    SpectrumToText(2, nullptr, v, none);
    EXPECT_TRUE(none.empty());
}

TEST(SpectrumText, RoundTripRoundsToSixDecimals)
{
    std::vector<LONG> w;
    std::vector<double> v;
    for (int i = 0; i < 81; ++i) {
        w.push_back(380 + 5 * i);
        // Dividing by 97 gives fractions that six decimals cannot hold exactly. The tolerance,
        // 5e-7, is half of the last written decimal.
        v.push_back(D65Spectrum.GetValue(i) / 97.0);
    }
    std::u16string text;
    SpectrumToText(81, w.data(), v.data(), text);
    const Points p = Parse(text);
    EXPECT_EQ(p.w, w);
    ASSERT_EQ(p.v.size(), v.size());
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(p.v[i], v[i], 5e-7);
}

TEST(SpectrumText, LineEndsAndSeparators)
{
    const Points expected{{380, 385, 390}, {1, 2, 3}};
    // The cases mix CRLF, LF and CR endings, runs of spaces and tabs, blank lines and extra tokens
    // after the value. All must give the same three points.
    const std::u16string texts[] = {
        u"380\t1\r\n385\t2\r\n390\t3\r\n",
        u"380\t1\n385\t2\n390\t3",
        u"380\t1\r385\t2\r390\t3\r",
        u"380\t1\r\n385\t2\n390\t3\r",
        u"380 1\n  385   2  \n\t390\t \t3\n",
        u"\n\n380 1\r\n\r\n\r385 2\n\n390 3\n\n",
        u"380 1 extra tokens\n385 2 x\n390 3 4 5\n",
    };
    for (const auto& t : texts) {
        const Points p = Parse(t);
        EXPECT_EQ(p.w, expected.w);
        EXPECT_EQ(p.v, expected.v);
    }
}

TEST(SpectrumText, HeadersAndTextLinesAreSkipped)
{
    // "385" alone has no value and is skipped. Lines starting with a letter or "#" are skipped,
    // even when numbers follow.
    const Points p = Parse(u"Spectrum\nnm value\n# 400 1\nWavelength 2\n380 0.1\n385\n390 abc\n");
    EXPECT_EQ(p.w, (std::vector<LONG>{380, 390}));
    EXPECT_EQ(p.v, (std::vector<double>{0.1, 0.0}));  // an unreadable value reads as 0
}

// A comma works as a decimal point, and the fraction of a wavelength is cut off (380.5 gives 380).
// A second separator, a dangling "e" or trailing letters end the number. Underflow such as 1e-400
// reads as 0, as do inf, nan and hex.
TEST(SpectrumText, NumbersAsTheyAreWritten)
{
    const struct {
        const char16_t* line;
        LONG nm;
        double value;
    } cases[] = {
        {u"380 0,25", 380, 0.25},   {u"380.5 0.25", 380, 0.25}, {u"+381 .5", 381, 0.5},
        {u"382 1,5,7", 382, 1.5},   {u"383 1.5.7", 383, 1.5},   {u"384 2e3", 384, 2000},
        {u"385 2E-2x", 385, 0.02},  {u"386 7e", 386, 7},        {u"387 -0,5", 387, -0.5},
        {u"388 inf", 388, 0},       {u"389 nan", 389, 0},       {u"390 0x10", 390, 0},
        {u"391 1e-400", 391, 0},    {u"-5 1", -5, 1},           {u"392nm 3", 392, 3},
        {u"394 -00000000000000000000001e-330", 394, 0},
        {u"393 +4", 393, 4},
    };
    for (const auto& c : cases) {
        const Points p = Parse(c.line);
        ASSERT_EQ(p.w.size(), 1u) << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
        EXPECT_EQ(p.w[0], c.nm);
        EXPECT_DOUBLE_EQ(p.v[0], c.value);
    }
}

TEST(SpectrumText, SortsAndCollapsesDuplicates)
{
    // The output is sorted. 400 keeps its first value, 4, and the later 400 = 7 and 400.5 = 8 (cut
    // to 400) are dropped.
    const Points p = Parse(u"500 5\n400 4\n450 9\n400 7\n400.5 8\n");
    EXPECT_EQ(p.w, (std::vector<LONG>{400, 450, 500}));
    EXPECT_EQ(p.v, (std::vector<double>{4, 9, 5}));  // the first point of a wavelength
}

TEST(SpectrumText, WhatIsNotASpectrumLeavesTheListsAlone)
{
    const std::u16string texts[] = {
        u"",
        u"\r\n\n",
        u"no spectrum here\n",
        u"380 1e400\n385 1\n",            // beyond the double range
        u"380 -0,0001e313\n",
        u"99999999999 1\n385 1\n",        // beyond 32 bits
        u"-99999999999 1\n385 1\n",
    };
    for (const auto& t : texts) {
        std::vector<LONG> w{1, 2};
        std::vector<double> v{3};
        EXPECT_FALSE(ParseSpectrumText(t, w, v));
        EXPECT_EQ(w, (std::vector<LONG>{1, 2}));
        EXPECT_EQ(v, (std::vector<double>{3}));
    }
    // Limits of 32 bits still read.
    const Points p = Parse(u"2147483647 1\n-2147483648 2\n");
    // Both 32-bit limits read, and sorting puts INT32_MIN first.
    EXPECT_EQ(p.w, (std::vector<LONG>{INT32_MIN, INT32_MAX}));
}

TEST(SpectrumText, BoundsWhatItKeeps)
{
    std::u16string many;
    // kMaxSpectrumTextPoints + 1 identical lines are refused, even though they would collapse to a
    // single point. The limit therefore counts lines read, not distinct wavelengths.
    for (std::size_t i = 0; i <= kMaxSpectrumTextPoints; ++i) many += u"500 1\n";
    std::vector<LONG> w;
    std::vector<double> v;
    EXPECT_FALSE(ParseSpectrumText(many, w, v));
    EXPECT_TRUE(w.empty());

    // A million lines of comments around a real spectrum: read, in linear time.
    std::u16string padded(1000000, u'\n');
    padded += u"380 1\r\n385 2\r\n390 3";
    padded += std::u16string(1000000, u'\r');
    EXPECT_TRUE(ParseSpectrumText(padded, w, v));
    EXPECT_EQ(w.size(), 3u);

    // Binary garbage never crashes and never yields a value that is not finite.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::u16string junk(1 + rng() % 400, u'\0');
        for (auto& c : junk) c = static_cast<char16_t>(round % 2 ? rng() % 128 : rng());
        std::vector<LONG> jw;
        std::vector<double> jv;
        if (ParseSpectrumText(junk, jw, jv)) {
            ASSERT_EQ(jw.size(), jv.size());
            for (double x : jv) EXPECT_TRUE(std::isfinite(x));
            EXPECT_TRUE(std::is_sorted(jw.begin(), jw.end()));
        }
    }
}

TEST(SpectrumText, IgnoresTheCLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The locale name is copied because a later setlocale call may reuse the returned buffer. The
    // old locale is restored before any ASSERT can return early.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    const LONG w[] = {380};
    const double v[] = {0.5};
    std::u16string text;
    SpectrumToText(1, w, v, text);
    std::vector<LONG> pw;
    std::vector<double> pv;
    const bool parsed = ParseSpectrumText(u"380 0.75\n385 0,25\n", pw, pv);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(text, u"380\t0.500000\r\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(pv, (std::vector<double>{0.75, 0.25}));
}

TEST(SpectrumText, SpectrumFromTextNeedsThreePoints)
{
    CSpectralDistribution s = IlluminantASpectrum;
    EXPECT_FALSE(SpectrumFromText(u"", s));
    // Two points, or three lines that share one wavelength after cutting, are too few, and s keeps
    // A. ParseSpectrumText alone does accept the two points.
    EXPECT_FALSE(SpectrumFromText(u"400 1\n500 2\n", s));
    EXPECT_FALSE(SpectrumFromText(u"400 1\n400 2\n400.5 3\n", s));  // one wavelength
    EXPECT_TRUE(s.IsEqual(IlluminantASpectrum));
    std::vector<LONG> w;
    std::vector<double> v;
    EXPECT_TRUE(ParseSpectrumText(u"400 1\n500 2\n", w, v));

    ASSERT_TRUE(SpectrumFromText(u"600 3\n400 1\n500 2\n", s));
    // The unordered points resample as in the spectrum tests: 380 extrapolates to 0.8 and 780
    // holds 3.
    EXPECT_DOUBLE_EQ(s.GetValue(0), 0.8);
    EXPECT_DOUBLE_EQ(s.GetValue(80), 3.0);
    EXPECT_EQ(s.GetType(), SPECTRUM_EMITTER);  // the kind and parameter stay
    EXPECT_EQ(s.GetParameter(), 2856.0);
}

}  // namespace
