/*
 * Checks that FixedText and FixedText16 write a double with a given count of decimals exactly as
 * snprintf's "%.*f" does under the C locale, even after the process switches to a locale whose
 * decimal point is a comma. It also checks that IntegerText pads a whole number with zeros up to a
 * minimum digit count.
 */
#include "platform/win/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/win/text.h"

namespace {

TEST(NumberText, WritesWhatPrintfWritesUnderTheCLocaleInEveryLocale)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {0.2, 6, "0.200000"},
        {1000.1234, 3, "1000.123"},
        {1.0005, 3, "1.000"},  // the double lies below the half
        {0.125, 2, "0.12"},    // an exact half goes to the even digit
        {-0.0004, 3, "-0.000"},
        {-12.5, 0, "-12"},
        {1e21, 1, "1000000000000000000000.0"},
        {std::numeric_limits<double>::max(), 3, nullptr},
        {std::numeric_limits<double>::infinity(), 3, "inf"},
        {-std::numeric_limits<double>::infinity(), 3, "-inf"},
    };
    std::vector<std::string> printed;
    for (const Case& c : cases) {
        char buffer[400];
        // The reference texts are printed before the locale changes, so printed holds what the C
        // locale gives. A row with a null text, such as the largest double, is only compared with
        // FixedText later and never with a fixed string.
        std::snprintf(buffer, sizeof buffer, "%.*f", c.decimals, c.value);
        printed.emplace_back(buffer);
        if (c.text) {
            EXPECT_EQ(printed.back(), c.text);
        }
    }
    // The locale name is copied into a string because the pointer setlocale returns may be
    // overwritten by the next call. The copy is used to restore the locale at the end.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the German locale is missing (scripts/install-deps makes it)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(FixedText(cases[i].value, cases[i].decimals), printed[i]) << printed[i];
        EXPECT_EQ(FixedText16(cases[i].value, cases[i].decimals), Utf8ToUtf16(printed[i])) << printed[i];
    }
    std::setlocale(LC_ALL, before.c_str());

    struct Whole {
        long long value;
        int digits;
        const char* text;
    };
    // The digit count is a minimum that does not count the sign. With 3 digits, -5 becomes "-005"
    // and 12345 keeps all five digits. The smallest long long has no positive counterpart, yet its
    // full text is expected.
    for (const Whole& w : {Whole{80, 3, "080"}, Whole{-5, 3, "-005"}, Whole{12345, 3, "12345"}, Whole{0, 1, "0"},
                           Whole{std::numeric_limits<long long>::min(), 3, "-9223372036854775808"}})
        EXPECT_EQ(IntegerText(w.value, w.digits), w.text) << w.text;
}

} // namespace
