/*
 * Checks the colorimetry helpers against known figures and against hostile input. It covers
 * chromaticity and correlated colour temperature of the standard illuminants and of blackbodies,
 * the cases ComputeCct refuses, finite results for extreme spectra, the sRGB conversions and gamut
 * clip, segment intersection, display colours, the blackbody helpers, temperature-to-integer
 * clamping, and CVec2D with its archive form. Chromaticity is the shared step: IntegrateXyz fills
 * a CColorTriple with chromaticity in x and y and luminance in z. ClipToSrgbGamut and XyYToXyz
 * then work on that same layout.
 */
#include "colour/colorimetry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

#include "colour/spectrum.h"
#include "colour_test_util.h"

namespace {

// std::isfinite rejects NaN and both infinities, so one bad component fails the whole triple.
bool Finite(const CColorTriple& c) { return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z); }

CColorTriple Chromaticity(const CSpectralDistribution& s)
{
    CColorTriple c;
    c.IntegrateXyz(s);
    return c;
}

TEST(Colorimetry, ChromaticityOfTheStandardIlluminants)
{
    // CIE 15: A (0.44757, 0.40745), D65 (0.31271, 0.32902).
    const CColorTriple a = Chromaticity(IlluminantASpectrum);
    EXPECT_NEAR(a.x, 0.44757, 0.0002);
    EXPECT_NEAR(a.y, 0.40745, 0.0002);
    const CColorTriple d = Chromaticity(D65Spectrum);
    EXPECT_NEAR(d.x, 0.31271, 0.0002);
    EXPECT_NEAR(d.y, 0.32902, 0.0002);
    EXPECT_GT(d.z, 0);
}

TEST(Colorimetry, CorrelatedColourTemperature)
{
    EXPECT_NEAR(D65Spectrum.GetCct(), 6504, 3);
    EXPECT_NEAR(IlluminantASpectrum.GetCct(), 2856, 2);
    // An empty distribution has no light and reports 0 instead of failing.
    EXPECT_EQ(CSpectralDistribution().GetCct(), 0.0);

    // Blackbodies: the temperature within 0.1 % over Robertson's range
    // (600 mired down), none beyond its last line. Above 14000 K the grid's
    // cut at 380 nm (it misses the blue light below) lowers the result by up
    // to 0.25 % at 20000 K; the same sums over 360-830 nm stay within 0.05 %.
    for (double t = 1000; t <= 20000; t += t < 3000 ? 50 : 250) {
        CSpectralDistribution b;
        b.MakeBlackbodySpectrum(t);
        const double cct = b.GetCct();
        // Below 1666.6 K (600 mired, since 1e6 / 600 ≈ 1666.7) GetCct must give 0. The band from
        // 1666.6 to 1670 K is not checked, and the 50 K steps (1650, then 1700) never land in it.
        if (t < 1666.6) {
            EXPECT_EQ(cct, 0.0) << t;
        } else if (t > 1670) {
            // The tolerance is 0.1 % up to 14000 K, so ±6.5 K at 6500 K, and 0.25 % above that, so
            // ±50 K at 20000 K.
            EXPECT_NEAR(cct, t, t * (t <= 14000 ? 0.001 : 0.0025)) << t;
        }
    }
}

TEST(Colorimetry, ComputeCctRefusesWhatHasNoColourTemperature)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        CColorTriple xyz;
        const char* what;
    } cases[] = {
        {{0, 0, 0}, "no light"},
        {{1e-11, 1e-11, 1e-11}, "below the threshold"},
        {{0.2, 0.1, 2.0}, "blue far off the locus"},
        {{0.7, 0.3, 0.0}, "red beyond the last line"},
        {{1, 0, 1}, "Y = 0"},
        {{1, -1, 1}, "Y < 0"},
        {{nan, 1, 1}, "NaN"},
        {{inf, 1, 1}, "infinite"},
        {{DBL_MAX, DBL_MAX, DBL_MAX}, "sums overflow"},
    };
    for (const auto& c : cases) {
        // t starts at 123, so the check proves that a refused call leaves its output untouched.
        double t = 123;
        EXPECT_FALSE(c.xyz.ComputeCct(t)) << c.what;
        EXPECT_EQ(t, 123) << c.what;
    }
    // A white of equal energy (x = y = 1/3) is about 5455 K.
    double t = 0;
    // Equal X, Y and Z give x = y = 1/3.
    ASSERT_TRUE(CColorTriple(1, 1, 1).ComputeCct(t));
    EXPECT_NEAR(t, 5455, 5);
}

TEST(Colorimetry, HostileSpectraGiveNoNaN)
{
    const double big[] = {1e300, DBL_MAX, -DBL_MAX, -1.0, 1e-320};
    for (double v : big) {
        double values[kSpectrumGridSize];
        // Odd grid points get v and even ones -v/3, so each spectrum mixes both signs. With
        // -DBL_MAX the even points become positive, and with 1e-320 both values are subnormal.
        for (int i = 0; i < kSpectrumGridSize; ++i) values[i] = i % 2 ? v : -v / 3;
        for (int type : {SPECTRUM_EMITTER, SPECTRUM_BLACKBODY, SPECTRUM_REFLECTANCE}) {
            // The same values are tried as each of the three types, with 3000 as the parameter.
            const CSpectralDistribution s(type, 3000, values);
            EXPECT_TRUE(std::isfinite(s.GetCct())) << v;
            EXPECT_TRUE(Finite(s.GetNormalizedRgb(100))) << v;
            EXPECT_TRUE(Finite(s.GetNormalizedRgb(50))) << v;
            EXPECT_TRUE(Finite(s.GetNormalizedLinearRgb(100))) << v;
            const CColorTriple d = s.GetDisplayColor();
            EXPECT_TRUE(Finite(d)) << v;
            // GetDisplayColor must keep every component within [0, 1], even for these spectra.
            for (double c : {d.x, d.y, d.z}) {
                EXPECT_GE(c, 0) << v;
                EXPECT_LE(c, 1) << v;
            }
        }
    }
}

TEST(Colorimetry, SrgbConversions)
{
    CColorTriple white(0.9505, 1.0, 1.089);
    white.XyzToSrgb();
    EXPECT_NEAR(white.x, 1, 0.002);
    EXPECT_NEAR(white.y, 1, 0.002);
    EXPECT_NEAR(white.z, 1, 0.002);

    // Both companding branches survive a round trip; negatives stay linear.
    for (double c : {-0.2, 0.002, 0.03, 0.5, 1.2}) {
        CColorTriple t(c, c, c);
        t.SrgbToXyz();
        t.XyzToSrgb();
        EXPECT_NEAR(t.x, c, 1e-5) << c;
        EXPECT_TRUE(Finite(t));
    }

    CColorTriple y0(0.3, 0.0, 5.0);
    // A chromaticity y of 0 gives X = Z = 0 rather than a division by zero, whatever the luminance
    // (5 here).
    y0.XyYToXyz();
    EXPECT_EQ(y0.x, 0.0);
    EXPECT_EQ(y0.z, 0.0);

    CColorTriple c(-1, 2, std::numeric_limits<double>::quiet_NaN());
    // Clamp sends NaN to the lower bound, here 0.
    c.Clamp(0, 1);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 1);
    EXPECT_EQ(c.z, 0);
}

TEST(Colorimetry, GamutClipping)
{
    // Points already inside the gamut, the D65 white among them, must come out unchanged.
    for (CColorTriple inside : {CColorTriple(0.3127, 0.329, 0.5), CColorTriple(0.4, 0.4, 0.5)}) {
        CColorTriple p = inside;
        p.ClipToSrgbGamut();
        EXPECT_EQ(p.x, inside.x);
        EXPECT_EQ(p.y, inside.y);
    }
    CColorTriple red(0.70, 0.30, 0.42);
    // (0.70, 0.30) lies outside the triangle. The clip moves it toward the white point onto the
    // gamut boundary and leaves the luminance in z as it was.
    red.ClipToSrgbGamut();
    EXPECT_NEAR(red.x, 0.599, 0.002);
    EXPECT_NEAR(red.y, 0.308, 0.002);
    EXPECT_EQ(red.z, 0.42);
    // On the line from the point to the white point.
    const double slope = (0.329 - 0.30) / (0.3127 - 0.70);
    EXPECT_NEAR(red.y - 0.30, slope * (red.x - 0.70), 1e-9);
}

TEST(Colorimetry, IntersectSegments)
{
    CVec2D hit;
    EXPECT_TRUE(IntersectSegments({2, 0}, {0, 2}, {-1, 1}, {0, 0}, &hit));
    EXPECT_DOUBLE_EQ(hit.x, 0);
    EXPECT_DOUBLE_EQ(hit.y, 1);
    // The out point is optional, and the return value still reports the hit.
    EXPECT_TRUE(IntersectSegments({2, 0}, {0, 2}, {-1, 1}, {0, 0}));      // no out point
    EXPECT_FALSE(IntersectSegments({1, 0}, {2, 0.00001}, {0, 0}, {0, 1}));  // parallel
    EXPECT_FALSE(IntersectSegments({0.5, 0}, {0, 2}, {-1, 1}, {0, 0}));    // stops short
}

TEST(Colorimetry, DisplayColours)
{
    const CColorTriple w = EqualEnergySpectrum.GetDisplayColor();
    EXPECT_NEAR(w.x, 1, 1e-3);
    EXPECT_NEAR(w.y, 1, 1e-3);
    EXPECT_NEAR(w.z, 1, 1e-3);

    // A saturated reflectance (only the long-wave end) keeps its luminance and
    // takes the clipped chromaticity.
    double values[kSpectrumGridSize] = {};
    // The reflectance is 1 from the 650 nm grid index to the end of the grid and 0 below it.
    for (int i = colour_test::GridIndex(650); i < kSpectrumGridSize; ++i) values[i] = 1;
    const CSpectralDistribution deepRed(SPECTRUM_REFLECTANCE, 0, values);
    // The expected shown colour is built by hand: chromaticity of the product with D65, luminance
    // from RelativeLuminance, then the gamut clip and the conversion to XYZ.
    CColorTriple expected = Chromaticity(MultiplySpectra(deepRed, D65Spectrum));
    expected.z = RelativeLuminance(deepRed, D65Spectrum);
    ASSERT_GT(expected.x, 0.66);
    expected.ClipToSrgbGamut();
    expected.XyYToXyz();
    CColorTriple shown = deepRed.GetDisplayColor();
    // The shown sRGB is turned back into XYZ, so that its Y can be compared with the luminance and
    // its X with the clipped expectation.
    shown.SrgbToXyz();
    EXPECT_NEAR(shown.y, RelativeLuminance(deepRed, D65Spectrum), 1e-6);
    EXPECT_NEAR(shown.x, expected.x, 1e-6);

    // Emitters show with the luminance fixed: D65 is white.
    const CColorTriple d = D65Spectrum.GetDisplayColor();
    EXPECT_NEAR(d.x, d.y, 0.01);
    EXPECT_NEAR(d.z, d.y, 0.01);
    // Without light: white.
    const CColorTriple n = CSpectralDistribution().GetNormalizedRgb(100);
    EXPECT_EQ(n.x, 1);
    EXPECT_EQ(n.y, 1);
    EXPECT_EQ(n.z, 1);
}

TEST(Colorimetry, BlackbodyHelpers)
{
    // A scale of 1 returns the temperature within 1e-9 relative; a smaller scale lowers it, and a
    // zero scale or a negative temperature gives 0.
    for (double t : {2000.0, 6500.0}) EXPECT_NEAR(ScaledPlanckTemperature(t, 1), t, t * 1e-9);
    EXPECT_LT(ScaledPlanckTemperature(3000, 0.5), 3000);
    EXPECT_EQ(ScaledPlanckTemperature(3000, 0), 0.0);
    EXPECT_EQ(ScaledPlanckTemperature(-1, 1), 0.0);

    CColorTriple c;
    c.BlackbodyChromaticity(2856);
    const CColorTriple a = Chromaticity(IlluminantASpectrum);
    EXPECT_NEAR(c.x, a.x, 0.0005);
    EXPECT_NEAR(c.y, a.y, 0.0005);
    // BlackbodyChromaticity puts y into z as well, so the triple reads as x, y, Y with Y equal to
    // y.
    EXPECT_EQ(c.y, c.z);
    c.BlackbodyChromaticity(0);
    EXPECT_EQ(c.x, 0.0);

    // Below level 100 a blackbody shows at the temperature of k times its
    // exitance at 580 nm (k = level): hotter, so bluer; level 0 stays finite.
    EXPECT_GT(ScaledPlanckTemperature(3000, 20), 3000);
    CSpectralDistribution b;
    b.MakeBlackbodySpectrum(3000);
    const CColorTriple full = b.GetNormalizedRgb(100);
    const CColorTriple scaled = b.GetNormalizedRgb(20);
    // A smaller x/z, that is red over blue, means a bluer colour at level 20 than at level 100.
    EXPECT_LT(scaled.x / scaled.z, full.x / full.z);
    EXPECT_TRUE(Finite(b.GetNormalizedRgb(0)));
}

TEST(Colorimetry, TemperatureToIntegerIsClampedFirst)
{
    const struct {
        double in;
        int out;
    } cases[] = {{6504.9, 6504}, {0.0, 0}, {-5.0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
                 {1e300, INT_MAX}, {std::numeric_limits<double>::infinity(), INT_MAX}};
    // Fractions are dropped, not rounded (6504.9 gives 6504); negatives and NaN give 0, and values
    // too large for int, infinity included, give INT_MAX.
    for (const auto& c : cases) EXPECT_EQ(ColourTemperatureToInt(c.in), c.out) << c.in;
}

TEST(Colorimetry, Vec2DArithmeticAndArchive)
{
    const CVec2D a(1, 2), b(3, -1);
    EXPECT_EQ((a + b).x, 4);
    EXPECT_EQ((a - b).y, 3);
    EXPECT_EQ((2.0 * a).y, 4);
    EXPECT_EQ((a * 3).x, 3);
    EXPECT_EQ((a / 2).y, 1);
    // Dividing by zero gives zero components instead of infinities.
    EXPECT_EQ((a / 0).x, 0);
    EXPECT_EQ(a.Dot(b), 1);

    colour_test::MemoryArchive out(CArchiveBase::store);
    CVec2D(0.25, -7.5).Serialize(out);
    // Two doubles of 8 bytes each make 16 bytes.
    ASSERT_EQ(out.Bytes().size(), 16u);
    colour_test::MemoryArchive in(CArchiveBase::load, out.Bytes());
    CVec2D r;
    r.Serialize(in);
    EXPECT_EQ(r.GetX(), 0.25);
    EXPECT_EQ(r.GetY(), -7.5);
    // A short record fails and changes nothing.
    colour_test::MemoryArchive cut(CArchiveBase::load, std::vector<BYTE>(out.Bytes().begin(), out.Bytes().begin() + 12));
    CVec2D k(1, 1);
    EXPECT_THROW(k.Serialize(cut), CArchiveBaseException);
    EXPECT_EQ(k.x, 1);
}

}  // namespace
