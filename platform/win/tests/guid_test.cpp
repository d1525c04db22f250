#include "platform/win/guid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "platform/win/errors.h"
#include "platform/win/text.h"

using namespace std::string_view_literals;

namespace {

// The class the registration tool points lamp-less HTML plug-ins at.
constexpr GUID kSample{0x0CE1B925, 0xA92E, 0x11D2, {0xA1, 0xDE, 0x00, 0x60, 0x08, 0x6E, 0x6D, 0x73}};
constexpr std::string_view kSampleText = "{0CE1B925-A92E-11D2-A1DE-0060086E6D73}";

TEST(GuidText, FormatsUpperCaseBraced)
{
    EXPECT_EQ(GuidToStringA(kSample), kSampleText);
    EXPECT_EQ(GuidToString(kSample), AnsiToUtf16(kSampleText));
    EXPECT_EQ(GuidToStringA(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    const GUID ones{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    EXPECT_EQ(GuidToStringA(ones), "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}");
    // Data1-3 are numbers (printed high digit first), Data4 is bytes in order.
    const GUID order{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    EXPECT_EQ(GuidToStringA(order), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
}

TEST(GuidText, ParsesEitherCaseBothWidths)
{
    for (std::string_view text : {kSampleText, "{0ce1b925-a92e-11d2-a1de-0060086e6d73}"sv,
                                  "{0cE1B925-a92E-11d2-A1dE-0060086e6D73}"sv}) {
        const auto narrow = GuidFromString(text);
        ASSERT_TRUE(narrow) << text;
        EXPECT_EQ(*narrow, kSample);
        const auto wide = GuidFromString(std::u16string_view(AnsiToUtf16(text)));
        ASSERT_TRUE(wide) << text;
        EXPECT_EQ(*wide, kSample);
    }
}

TEST(GuidText, RejectsAnythingButTheBracedForm)
{
    const std::string_view cases[] = {
        ""sv,
        "{}"sv,
        "0CE1B925-A92E-11D2-A1DE-0060086E6D73"sv,      // no braces
        "{0CE1B925-A92E-11D2-A1DE-0060086E6D73"sv,     // no closing brace
        "0CE1B925-A92E-11D2-A1DE-0060086E6D73}"sv,     // no opening brace
        "(0CE1B925-A92E-11D2-A1DE-0060086E6D73)"sv,    // other brackets
        "{0CE1B925-A92E-11D2-A1DE-0060086E6D73} "sv,   // trailing blank
        " {0CE1B925-A92E-11D2-A1DE-0060086E6D73}"sv,   // leading blank
        "{0CE1B925-A92E-11D2-A1DE-0060086E6D731}"sv,   // one digit too many
        "{0CE1B925-A92E-11D2-A1DE-0060086E6D7}"sv,     // one digit too few
        "{0CE1B925A-92E-11D2-A1DE-0060086E6D73}"sv,    // dash moved
        "{0CE1B925-A92E-11D2-A1DE0-060086E6D73}"sv,    // dash moved in the last group
        "{0CE1B925-A92E-11D2-A1DE-0060-86E6D73}"sv,    // extra dash
        "{0CE1B925_A92E_11D2_A1DE_0060086E6D73}"sv,    // other separator
        "{0CE1B92G-A92E-11D2-A1DE-0060086E6D73}"sv,    // not hex
        "{0CE1B925-A92E-11D2-A1DE-0060086E6D7g}"sv,    // not hex at the end
        "{+CE1B925-A92E-11D2-A1DE-0060086E6D73}"sv,    // sign
        "{0CE1B925- 92E-11D2-A1DE-0060086E6D73}"sv,    // blank
        "{0x1B9250-A92E-11D2-A1DE-0060086E6D73}"sv,    // prefix
        "{0CE1B925-A92E-11D2-A1DE-0060086E6D\0""3}"sv,  // NUL inside
        "{0CE1B925-A92E-11D2-A1DE-0060086E6D\xB3}"sv,  // high byte
    };
    for (std::string_view text : cases) {
        EXPECT_FALSE(GuidFromString(text)) << text;
        EXPECT_FALSE(GuidFromString(std::u16string_view(AnsiToUtf16(text)))) << text;
    }
    // Full-width digits are digits to Unicode, not to a GUID.
    EXPECT_FALSE(GuidFromString(u"{\uFF10CE1B925-A92E-11D2-A1DE-0060086E6D73}"sv));
    EXPECT_FALSE(GuidFromString(u"{\uFF10CE1B92-A92E-11D2-A1DE-0060086E6D73}"sv));
}

TEST(GuidText, IIDFromStringLeavesTheTargetOnFailure)
{
    IID iid = GUID_NULL;
    const std::u16string text = AnsiToUtf16(kSampleText);
    EXPECT_EQ(IIDFromString(text.c_str(), &iid), S_OK);
    EXPECT_EQ(iid, kSample);
    IID kept = kSample;
    EXPECT_TRUE(FAILED(IIDFromString(u"{0CE1B925-A92E-11D2-A1DE-0060086E6D7}", &kept)));
    EXPECT_TRUE(FAILED(IIDFromString(u"Register.PlugIn", &kept)));
    EXPECT_EQ(kept, kSample);
    EXPECT_TRUE(FAILED(IIDFromString(text.c_str(), nullptr)));
}

TEST(StringFromGuid2, NeedsThirtyNineCharacters)
{
    char16_t buf[64];
    for (int size : {39, 40, 64}) {
        std::fill(std::begin(buf), std::end(buf), u'X');
        EXPECT_EQ(StringFromGUID2(kSample, buf, size), 39) << size;
        EXPECT_EQ(std::u16string(buf), AnsiToUtf16(kSampleText));
        EXPECT_EQ(buf[39], u'X');
    }
    for (int size : {38, 1, 0, -1}) {
        std::fill(std::begin(buf), std::end(buf), u'X');
        EXPECT_EQ(StringFromGUID2(kSample, buf, size), 0) << size;
        EXPECT_EQ(buf[0], u'X');  // nothing written
    }
    EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(CoCreateGuidTest, RandomVersionFourWithTheStandardVariant)
{
    constexpr int kCount = 2000;
    std::set<GUID> seen;
    DWORD orData1 = 0, andData1 = 0xFFFFFFFF;
    BYTE orLast = 0, andLast = 0xFF;
    for (int i = 0; i < kCount; ++i) {
        GUID g{};
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        EXPECT_EQ(g.Data3 >> 12, 4) << GuidToStringA(g);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80) << GuidToStringA(g);
        seen.insert(g);
        orData1 |= g.Data1, andData1 &= g.Data1;
        orLast |= g.Data4[7], andLast &= g.Data4[7];
        // The text form of a new GUID reads back as the same GUID.
        EXPECT_EQ(GuidFromString(GuidToString(g)), g);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCount));
    // Every other bit takes both values.
    EXPECT_EQ(orData1, 0xFFFFFFFFu);
    EXPECT_EQ(andData1, 0u);
    EXPECT_EQ(orLast, 0xFF);
    EXPECT_EQ(andLast, 0);
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

} // namespace
