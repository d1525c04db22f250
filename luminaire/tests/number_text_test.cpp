// Numbers read from the XML form's texts: the plain decimals read without
// std::from_chars give the very bits it gives, wherever they stand in the
// text, and every form the reader must refuse is refused.
#include "luminaire/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace luminaire {
namespace {

double FromChars(const std::string& s)
{
    double v = 0;
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(first, s.data() + s.size(), v);
    EXPECT_EQ(r.ec, std::errc()) << s;
    return v;
}

bool SameBits(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

TEST(NumberText, PlainDecimalsAnywhereInAListMatchFromChars)
{
    std::mt19937_64 rng(7);
    std::vector<std::string> tokens = {"0", "-0", "7", "-0.5", "397.625", "1234567", "123456.7", "0.000001",
                                       "000123", "12.50", "9999999", "-9999999", "1.0", "12345678", "0.1234567",
                                       // Longer than the reader looks at in one go, and 16 digits.
                                       "-0.00000000000000000012345678", "123456789012345.6", "1234567890123456"};
    // Every length up to nine characters, with the dot anywhere.
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(rng() % 9);
        std::string t = rng() % 4 == 0 ? "-" : "";
        const int dot = static_cast<int>(rng() % (digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == dot && d > 0) t += '.';
            t += static_cast<char>('0' + rng() % 10);
        }
        tokens.push_back(t);
    }
    const char* blanks[] = {" ", "\t", "\n", "\r\n", "   "};
    std::string text;
    std::vector<double> expected;
    for (size_t i = 0; i < tokens.size(); ++i) {
        text += tokens[i];
        text += blanks[i % 5];
        expected.push_back(FromChars(tokens[i]));
    }
    // Cut the text after each of its last tokens, so that the forms also
    // stand at the very end, without a blank after them.
    for (size_t cut = 0; cut < 12; ++cut) {
        std::string shortened = text;
        std::vector<double> want = expected;
        for (size_t k = 0; k < cut; ++k) {
            shortened.erase(shortened.find_last_not_of(" \t\r\n") + 1);
            shortened.erase(shortened.find_last_of(" \t\r\n") + 1);
            want.pop_back();
        }
        shortened.erase(shortened.find_last_not_of(" \t\r\n") + 1);
        std::vector<double> got;
        ASSERT_TRUE(ParseNumberList(shortened, got)) << cut;
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(SameBits(got[i], want[i])) << tokens[i];
    }
    for (const std::string& t : tokens) {
        double v = 1;
        ASSERT_TRUE(ParseNumber(t, v)) << t;
        EXPECT_TRUE(SameBits(v, FromChars(t))) << t;
    }
}

TEST(NumberText, OtherFormsAndRefusals)
{
    struct Case {
        const char* text;
        bool reads;
        double value;
    };
    const Case cases[] = {
        {" +7 ", true, 7},        {"1e3", true, 1000},     {"-2.5e-17", true, -2.5e-17},
        {"5e-324", true, 5e-324}, {"0x10", false, 0},      {"1.", true, 1},
        {".5", true, 0.5},            {"1..2", false, 0},      {"1.2.3", false, 0},
        {"12a", false, 0},        {"--1", false, 0},       {"+-1", false, 0},
        {"", false, 0},           {"   ", false, 0},       {"1 2", false, 0},
        {"nan", true, NAN},       {"1,5", false, 0},       {"12345678901234567", true, 12345678901234567.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double v = 0;
        EXPECT_EQ(ParseNumber(c.text, v), c.reads);
        if (c.reads && !std::isnan(c.value)) {
            EXPECT_EQ(v, c.value);
        }
    }
    // In a list, a bad token anywhere refuses the list.
    std::vector<double> out;
    for (const char* bad : {"1 2 3.. 4 5 6 7 8 9", "1 2 3 4 5 6 7 8 .9.", "100 200 3x0 400 500 600",
                            "1.5 2.5\x80 3.5 4.5 5.5 6.5", "1 2 3 4 5 6 7 8 9 1-"})
        EXPECT_FALSE(ParseNumberList(bad, out)) << bad;
    std::vector<std::int32_t> ints;
    ASSERT_TRUE(ParseNumberList("380 385\t-1 +4 2147483647", ints));
    EXPECT_EQ(ints, (std::vector<std::int32_t>{380, 385, -1, 4, 2147483647}));
    EXPECT_FALSE(ParseNumberList("380 2147483648", ints));
    EXPECT_FALSE(ParseNumberList("380 1.5", ints));
}

}  // namespace
}  // namespace luminaire
