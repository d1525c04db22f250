/*
 * Checks GetIntensity and ComputeFigures on small hand-built distributions, and on one EULUMDAT
 * test file read by ReadEulumdatPhotometry. Models store intensities plane by plane, so the value
 * for C plane k and gamma j sits at index k times the gamma count plus j. ByFunction's loops and
 * the real-file test's index arithmetic both rely on that layout. The intensity tests pin
 * interpolation, wrapping of C, symmetry folding and the zero answers. The figure tests pin the
 * maximum, half-value angles and cutoffs that ComputeFigures derives from the same model.
 */
#include "luminaire/photometry.h"
#include "platform/testing/test_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "luminaire/eulumdat.h"
#include "platform/testing/temp_dir.h"
#include "platform/win/errors.h"

namespace luminaire {
namespace {

// Builds a model straight from its parts with no check that the intensities fit the angle counts,
// so tests can hand GetIntensity mismatched sizes.
PhotometricObjModel Model(int32_t symmetry, std::vector<double> c, std::vector<double> g, std::vector<double> i)
{
    PhotometricObjModel p;
    p.symmetry = symmetry;
    p.cAngles = std::move(c);
    p.gammaAngles = std::move(g);
    p.intensities = std::move(i);
    return p;
}

// Gamma 0, 10, ... 180 with each plane's intensities from a function.
template <class F> PhotometricObjModel ByFunction(int32_t symmetry, std::vector<double> planes, F f)
{
    PhotometricObjModel p;
    p.symmetry = symmetry;
    p.cAngles = planes;
    for (int g = 0; g <= 180; g += 10) p.gammaAngles.push_back(g);
    for (double c : planes)
        for (double g : p.gammaAngles) p.intensities.push_back(std::fmax(0.0, f(c, g)));
    return p;
}

TEST(PhotometryIntensity, InterpolatesBetweenPlanesAndGammaAngles)
{
    // Plane C0 holds 100, 60, 0 at gamma 0, 45, 90; C90 holds 200, 100, 20; C180 holds 300, 140,
    // 40; C270 holds 400, 180, 60.
    const PhotometricObjModel p = Model(0, {0, 90, 180, 270}, {0, 45, 90},
                                        {100, 60, 0, 200, 100, 20, 300, 140, 40, 400, 180, 60});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Worked: C45 at gamma 22.5 lies halfway between C0 (80 at 22.5) and C90 (150 at 22.5), giving
    // 115. C359 interpolates from C270 (400) towards C0 taken as C360 (100) over 89 of 90 degrees.
    // Below the first gamma the value at gamma 0 holds, past the last measured gamma the answer is
    // zero, and a NaN angle gives zero.
    const struct {
        double c, g, expected;
    } cases[] = {
        {0, 0, 100},     {90, 45, 100},  {270, 90, 60},   {45, 0, 150},    // on a plane, between planes
        {0, 22.5, 80},   {45, 22.5, 115},                                  // between gammas, both
        {315, 0, 250},   {-45, 0, 250},  {359, 0, 400 - 300 * 89 / 90.0},  // across 360
        {405, 0, 150},   {720, 45, 60},                                    // C modulo 360
        {0, 120, 0},     {0, 180, 0},    {0, -10, 100},                    // beyond the measured gammas
        {nan, 0, 0},     {0, nan, 0},
    };
    for (const auto& t : cases) EXPECT_NEAR(GetIntensity(p, t.c, t.g), t.expected, 1e-9) << t.c << " " << t.g;
}

TEST(PhotometryIntensity, SymmetryAnswersForPlanesNotStored)
{
    // Symmetry 1 uses the first plane for every C. Symmetry 2 mirrors C across C0-C180, so C225
    // reads C135, halfway between 20 and 30. Symmetry 3 mirrors across C90-C270, so C200 reads
    // C340, between C270 at 40 and C360 taken from C0 at 10, giving 40 - 30 * 70 / 90. Symmetry 4
    // folds into C0-C90, so C315 reads C45, giving 15.
    const struct {
        PhotometricObjModel p;
        double c, expected;
    } cases[] = {
        {Model(1, {0}, {0, 90}, {10, 0}), 123, 10},
        {Model(1, {0, 180}, {0, 90}, {10, 0, 99, 99}), 180, 10},  // only the first plane counts
        {Model(2, {0, 90, 180}, {0, 90}, {10, 0, 20, 0, 30, 0}), 270, 20},
        {Model(2, {0, 90, 180}, {0, 90}, {10, 0, 20, 0, 30, 0}), 225, 25},
        {Model(3, {0, 90, 270}, {0, 90}, {10, 0, 20, 0, 40, 0}), 180, 10},
        {Model(3, {0, 90, 270}, {0, 90}, {10, 0, 20, 0, 40, 0}), 135, 15},
        {Model(3, {0, 90, 270}, {0, 90}, {10, 0, 20, 0, 40, 0}), 200, 40 - 30 * 70 / 90.0},
        {Model(4, {0, 90}, {0, 90}, {10, 0, 20, 0}), 270, 20},
        {Model(4, {0, 90}, {0, 90}, {10, 0, 20, 0}), 200, 10 + 10 * 20 / 90.0},
        {Model(4, {0, 90}, {0, 90}, {10, 0, 20, 0}), 315, 15},
    };
    for (const auto& t : cases)
        EXPECT_NEAR(GetIntensity(t.p, t.c, 0), t.expected, 1e-9) << t.p.symmetry << " C" << t.c;
}

// Three shapes whose counts do not agree: no planes, two by two angles with three intensities, and
// one plane with no gammas.
TEST(PhotometryIntensity, EmptyOrMismatchedDistributionsGiveZero)
{
    EXPECT_EQ(GetIntensity(PhotometricObjModel{}, 0, 0), 0);
    EXPECT_EQ(GetIntensity(Model(0, {0, 90}, {0, 90}, {1, 2, 3}), 0, 0), 0);
    EXPECT_EQ(GetIntensity(Model(0, {0}, {}, {}), 0, 0), 0);
}

TEST(PhotometryFigures, MaximumAndItsAngles)
{
    // The first of two equal maxima, C planes first.
    const PhotometryFigures f = ComputeFigures(Model(0, {0, 90, 180, 270}, {0, 45, 90},
                                                     {100, 60, 0, 200, 400, 20, 300, 140, 40, 400, 180, 60}));
    // C90 gamma 45 and C270 gamma 0 both hold 400; scanning plane by plane reaches C90 first.
    EXPECT_EQ(f.iMax, 400);
    EXPECT_EQ(f.cIMax, 90);
    EXPECT_EQ(f.gIMax, 45);

    const PhotometryFigures empty = ComputeFigures(PhotometricObjModel{});
    // An empty model has no maximum, which shows as -1 for both of its angles.
    EXPECT_EQ(empty.iMax, 0);
    EXPECT_EQ(empty.cIMax, -1);
    EXPECT_EQ(empty.gIMax, -1);
    EXPECT_TRUE(empty.halfValueAngles.empty());
    EXPECT_EQ(empty.cutoffBelow, 0);
    EXPECT_EQ(empty.cutoffAbove, 0);
}

TEST(PhotometryFigures, HalfValueAnglesPerMainPlane)
{
    const std::vector<double> quadrants = {0, 90, 180, 270};
    // Each case expects four angles. The first pair are where the intensity falls to half its
    // maximum across the C0-C180 plane, signed positive towards C0 and negative towards C180; the
    // second pair are the same across C90-C270. In the narrower case C0 falls as 100 - 2g and
    // reaches 50 at 25, while C180 falls as 100 - 4g and reaches it at 12.5, hence 25 and -12.5.
    // The batwing's dip below half at the nadir does not end the beam. A dark pair gives 0, 0; one
    // never reaching half gives ±180.
    const struct {
        const char* what;
        PhotometricObjModel p;
        std::vector<double> expected;
    } cases[] = {
        {"rotationally symmetric", ByFunction(1, {0}, [](double, double g) { return 100 - 2 * g; }),
         {25, -25, 25, -25}},
        {"narrower towards C180, wide in C90-C270",
         ByFunction(0, quadrants,
                    [](double c, double g) { return c == 0 ? 100 - 2 * g : c == 180 ? 100 - 4 * g : 100 - g; }),
         {25, -12.5, 50, -50}},
        // Peaks at 30 degrees either side, a dip to 40 at the nadir: one beam.
        {"batwing", ByFunction(2, {0, 90, 180}, [](double, double g) { return g <= 30 ? 40 + 2 * g : 160 - 2 * g; }),
         {55, -55, 55, -55}},
        // A beam tilted 40 degrees towards C0: both boundaries on the C0 side.
        {"tilted", ByFunction(0, quadrants,
                              [](double c, double g) {
                                  // theta is a signed angle across C0-C180; C90 and C270 get 200,
                                  // which drives the formula below zero, so those planes come out
                                  // dark. The peak is 100 at theta 40, and half is reached at 30
                                  // and 50.
                                  const double theta = c == 0 ? g : c == 180 ? -g : 200;
                                  return 100 - 5 * std::fabs(theta - 40);
                              }),
         {50, 30, 0, 0}},
        {"never falls to half", ByFunction(1, {0}, [](double, double) { return 10; }), {180, -180, 180, -180}},
    };
    for (const auto& t : cases) {
        const PhotometryFigures f = ComputeFigures(t.p);
        ASSERT_EQ(f.halfValueAngles.size(), 4u) << t.what;
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(f.halfValueAngles[i], t.expected[i], 1e-9) << t.what << i;
    }
}

TEST(PhotometryFigures, CutoffAngles)
{
    // As these cases expect, cutoffBelow is the measured gamma just after the last lit one up to
    // 90, capped at 90, and cutoffAbove is the one just after the last lit gamma from 90 up,
    // capped at 180. With nothing lit they stay at 0 and 90. Light to the horizontal is lit at 90,
    // so its cutoffBelow is 90 and its cutoffAbove is 100. When no gamma was measured past the
    // last lit one, that gamma itself is the answer, as in measured to 80.
    const struct {
        const char* what;
        PhotometricObjModel p;
        double below, above;
    } cases[] = {
        {"downlight dark from 70", ByFunction(1, {0}, [](double, double g) { return g <= 60 ? 100 : 0; }), 70, 90},
        {"uplight", ByFunction(1, {0}, [](double, double g) { return g >= 120 ? 100 : 0; }), 0, 180},
        {"light to the horizontal", ByFunction(1, {0}, [](double, double g) { return g <= 90 ? 100 : 0; }), 90, 100},
        // Light in one plane only still counts.
        {"one plane", ByFunction(0, {0, 90, 180, 270}, [](double c, double g) { return c == 270 && g <= 40 ? 5 : 0; }),
         50, 90},
        {"measured to 80 only", Model(1, {0}, {0, 40, 80}, {10, 10, 10}), 80, 90},
        {"dark", ByFunction(1, {0}, [](double, double) { return 0; }), 0, 90},
    };
    for (const auto& t : cases) {
        const PhotometryFigures f = ComputeFigures(t.p);
        EXPECT_EQ(f.cutoffBelow, t.below) << t.what;
        EXPECT_EQ(f.cutoffAbove, t.above) << t.what;
    }
}

TEST(PhotometryFigures, MaximumOfARealFileAsItsLinesGiveIt)
{
    const std::string text =
        tyx::testing::ReadFile(tyx::testing::TestData("ldt/symmetry_to_c0c180.ldt"));
    std::vector<std::string> lines;
    // Splits on LF only and keeps a last line that has no newline, so lines[i] is the file's line
    // i + 1.
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
    }
    // 26 header lines, 6 for the one lamp set, 10 ratios, 36 C angles (line
    // 43 on), 37 gamma angles (line 79 on), then C0 .. C180 (line 116 on).
    const int mc = std::stoi(lines[3]), ng = std::stoi(lines[5]);
    ASSERT_EQ(mc, 36);
    ASSERT_EQ(ng, 37);
    double best = -1;
    int at = 0;
    // The 19 planes C0 to C180, ng values each, are scanned in file order. A strict greater-than
    // keeps the first of equal maxima, matching the earlier maximum test, and best starts at -1 so
    // a file of zeros still sets at.
    for (int k = 0; k < 19 * ng; ++k)
        if (const double v = std::stod(lines[115 + k]); v > best) best = v, at = k;

    PhotometricObjModel p;
    ASSERT_EQ(ReadEulumdatPhotometry(text, p), S_OK);
    const PhotometryFigures f = ComputeFigures(p);
    EXPECT_EQ(f.iMax, best);
    // Intensities run plane by plane, so at / ng is the plane index and at % ng is the gamma
    // index; for example, at 40 with ng 37 is plane 1, gamma 3.
    EXPECT_EQ(f.cIMax, std::stod(lines[42 + at / ng]));
    EXPECT_EQ(f.gIMax, std::stod(lines[78 + at % ng]));
}

}  // namespace
}  // namespace luminaire
