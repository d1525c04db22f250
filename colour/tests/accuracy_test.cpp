// The colour temperature and the colour rendering of the CIE fluorescent
// illuminants, read as spectrum text the way a user loads a lamp's file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "colour/color_rendering.h"
#include "colour/spectrum_text.h"
#include "colour_test_util.h"

namespace {

using namespace colour_test;

// colord's sample set written as a spectrum text file, read back as text.
std::u16string SpectrumFile(const TempDir& dir, const std::string& name)
{
    const auto rows = ReadCgats(std::string(kColordDir) + "/illuminant/" + name + ".sp");
    const std::string path = dir.Path() + "/" + name + ".txt";
    {
        std::ofstream out(path, std::ios::binary);
        out.imbue(std::locale::classic());
        out.precision(8);
        for (const auto& [nm, v] : rows.at(0)) out << nm << '\t' << v << "\r\n";
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return std::u16string(bytes.begin(), bytes.end());
}

struct Published {
    const char* name;
    double cct;
    int ra;
};

// CIE 15:2004, Table T.8.2 (fluorescent lamp illuminants F1 to F12):
// correlated colour temperature and general colour rendering index.
constexpr Published kFluorescent[] = {
    {"CIE-F1", 6430, 76},  {"CIE-F2", 4230, 64},  {"CIE-F3", 3450, 57},  {"CIE-F4", 2940, 51},
    {"CIE-F5", 6350, 72},  {"CIE-F6", 4150, 59},  {"CIE-F7", 6500, 90},  {"CIE-F8", 5000, 95},
    {"CIE-F9", 4150, 90},  {"CIE-F10", 5000, 81}, {"CIE-F11", 4000, 83}, {"CIE-F12", 3000, 83},
};

TEST(Accuracy, FluorescentIlluminantsFromSpectrumText)
{
    COLOUR_REQUIRE_COLORD();
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    for (const auto& p : kFluorescent) {
        CSpectralDistribution s;
        ASSERT_TRUE(SpectrumFromText(SpectrumFile(dir, p.name), s)) << p.name;
        const double cct = s.GetCct();
        EXPECT_NEAR(cct, p.cct, 20) << p.name;
        // As the Color page does: the whole kelvin as the reference temperature.
        s.SetParameter(ColourTemperatureToInt(cct));
        CColorRendering r;
        r.SetSpectrum(s);
        ASSERT_TRUE(r.IsComputed()) << p.name;
        EXPECT_NEAR(r.GetRa(), p.ra, 1) << p.name;
    }
}

TEST(Accuracy, StandardIlluminantsFromSpectrumText)
{
    COLOUR_REQUIRE_COLORD();
    TempDir dir;
    // colord holds A and D65 from 300 to 830 nm at 1 nm.
    const struct {
        const char* name;
        double cct;
    } cases[] = {{"CIE-A", 2856}, {"CIE-D65", 6504}};
    for (const auto& c : cases) {
        CSpectralDistribution s;
        ASSERT_TRUE(SpectrumFromText(SpectrumFile(dir, c.name), s)) << c.name;
        EXPECT_NEAR(s.GetCct(), c.cct, 3) << c.name;
        s.SetParameter(s.GetCct());
        CColorRendering r;
        r.SetSpectrum(s);
        ASSERT_TRUE(r.IsComputed());
        EXPECT_EQ(r.GetRa(), 100) << c.name;
    }
}

}  // namespace
