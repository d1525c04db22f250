// The generated tables (colour/cie_tables.h) against the published files they
// were made from.
#include "colour/cie_tables.h"

#include <gtest/gtest.h>

#include "colour_test_util.h"

namespace {

using namespace colour_test;


// Each CGATS row maps a wavelength to a value through at(). The float tables must equal the file
// value cast to float exactly, for all 81 grid points of the three rows.
TEST(CieTables, ColourMatchingFunctionsAreColordsAt5nm)
{
    COLOUR_REQUIRE_COLORD();
    const auto rows = ReadCgats(std::string(kColordDir) + "/cmf/CIE1931-2deg-XYZ.cmf");
    ASSERT_EQ(rows.size(), 3u);
    const float* tables[3] = {colour_tables::kXBar, colour_tables::kYBar, colour_tables::kZBar};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < colour_tables::kGridSize; ++i)
            EXPECT_EQ(tables[c][i], static_cast<float>(rows[c].at(380.0 + 5 * i))) << "row " << c << " at " << 380 + 5 * i;
    // y-bar serves as V(lambda): 1 at 555 nm.
    EXPECT_EQ(PhotopicLuminosity()[GridIndex(555)], 1.0f);
}

// Each file is rescaled by 100 over its 560 nm value before comparing. The global spectra must
// hold exactly the table values.
TEST(CieTables, IlluminantsAreColordsScaledTo100At560nm)
{
    COLOUR_REQUIRE_COLORD();
    const struct {
        const char* file;
        const double* table;
        const CSpectralDistribution* global;
    } cases[] = {{"CIE-A.sp", colour_tables::kIlluminantA, &IlluminantASpectrum},
                 {"CIE-D65.sp", colour_tables::kIlluminantD65, &D65Spectrum}};
    for (const auto& c : cases) {
        const auto rows = ReadCgats(std::string(kColordDir) + "/illuminant/" + c.file);
        ASSERT_EQ(rows.size(), 1u) << c.file;
        const double scale = 100.0 / rows[0].at(560.0);
        for (int i = 0; i < colour_tables::kGridSize; ++i) {
            EXPECT_NEAR(c.table[i], rows[0].at(380.0 + 5 * i) * scale, 1e-9) << c.file << " at " << 380 + 5 * i;
            EXPECT_EQ(c.global->GetValue(i), c.table[i]);
        }
        EXPECT_DOUBLE_EQ(c.table[GridIndex(560)], 100.0) << c.file;
    }
}

// The daylight components have 41 entries at 10 nm steps, from 380 + 10·0 to 380 + 10·40 = 780.
TEST(CieTables, DaylightComponentsAreTheColord10nmValues)
{
    COLOUR_REQUIRE_COLORD();
    const auto rows = ReadCgats(std::string(kColordDir) + "/ref/CIE-1986-daylight-SPD.cmf");
    ASSERT_EQ(rows.size(), 3u);
    const double* tables[3] = {colour_tables::kDaylightS0, colour_tables::kDaylightS1, colour_tables::kDaylightS2};
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 41; ++j) EXPECT_EQ(tables[c][j], rows[c].at(380.0 + 10 * j)) << c << " " << 380 + 10 * j;
}

// Each TSV row is a wavelength followed by the 14 samples, 15 columns in all. Rows outside 380–780
// are skipped, and the count check requires every grid wavelength to appear once. The
// isotemperature lines must match in count and order, with all four fields compared exactly.
TEST(CieTables, TestColourSamplesAndRobertsonLinesAreTheSharedTables)
{
    const auto tcs = ReadTsv(SharedData("cie-13.3-test-colour-samples-5nm.tsv"));
    ASSERT_FALSE(tcs.empty());
    int checked = 0;
    for (const auto& row : tcs) {
        ASSERT_EQ(row.size(), 15u);
        const int nm = static_cast<int>(row[0]);
        if (nm < 380 || nm > 780) continue;
        for (int s = 0; s < 14; ++s) EXPECT_EQ(colour_tables::kTestColourSamples[s][GridIndex(nm)], row[s + 1]);
        ++checked;
    }
    EXPECT_EQ(checked, colour_tables::kGridSize);

    const auto lines = ReadTsv(SharedData("robertson-1968-isotemperature-lines.tsv"));
    ASSERT_EQ(lines.size(), std::size(colour_tables::kRobertson));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = colour_tables::kRobertson[i];
        EXPECT_EQ(l.mired, lines[i][0]);
        EXPECT_EQ(l.u, lines[i][1]);
        EXPECT_EQ(l.v, lines[i][2]);
        EXPECT_EQ(l.t, lines[i][3]);
    }
}

}  // namespace
