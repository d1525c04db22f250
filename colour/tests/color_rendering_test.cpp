/*
 * Checks CColorRendering through its public results: a new object reports nothing computed,
 * sources that match their reference score Ra 100, the reference illuminant is chosen by the
 * spectrum's parameter, refused inputs leave the earlier indices in place, and the helpers for
 * index access, rounding and the u, v, c, d coordinates give their expected values. Rendering is
 * the shared path. It sets the parameter on a copy of the spectrum, then passes that copy to
 * SetSpectrum. Every test here sets the parameter before calling SetSpectrum.
 */
#include "colour/color_rendering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "colour_test_util.h"

namespace {

// Takes the spectrum by value, so the caller's distribution keeps its own parameter; `parameter`
// is the reference temperature in kelvin.
CColorRendering Rendering(CSpectralDistribution s, double parameter)
{
    s.SetParameter(parameter);
    CColorRendering r;
    r.SetSpectrum(s);
    return r;
}

TEST(ColorRendering, NewObjectIsNotComputed)
{
    const CColorRendering r;
    EXPECT_FALSE(r.IsComputed());
    EXPECT_EQ(r.GetRa(), 0);
    // Indices 0 to 13 cover the fourteen test colour samples; each reads 0 until something is
    // computed.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(r.GetRi(i), 0);
    // Before any SetSpectrum, the test source compares equal to D65.
    EXPECT_TRUE(r.GetTestSource().IsEqual(D65Spectrum));
}

TEST(ColorRendering, ReferenceSourcesRenderPerfectly)
{
    CSpectralDistribution b;
    b.MakeBlackbodySpectrum(2856);
    const CSpectralDistribution cases[] = {b, IlluminantASpectrum, D65Spectrum};
    for (const auto& s : cases) {
        // Each source is rated against the reference at its own correlated colour temperature, so
        // a special index may fall just short of 100 while Ra still rounds to 100.
        const CColorRendering r = Rendering(s, s.GetCct());
        ASSERT_TRUE(r.IsComputed());
        EXPECT_EQ(r.GetRa(), 100);
        for (int i = 0; i < 14; ++i) EXPECT_GE(r.GetRi(i), 99) << i;
    }
    // The test source keeps the copy scaled to luminance 100.
    const CColorRendering r = Rendering(IlluminantASpectrum, 2856);
    CColorTriple c;
    c.IntegrateXyz(r.GetTestSource());
    // IntegrateXyz leaves chromaticity in x and y and luminance in z, so z is the level the stored
    // test source was scaled to.
    EXPECT_NEAR(c.z, 100, 1e-9);
}

TEST(ColorRendering, ReferenceIlluminantByTemperature)
{
    // Below 5000 K the reference is the blackbody, from 5000 K on daylight.
    CSpectralDistribution b4999;
    b4999.MakeBlackbodySpectrum(4999);
    // At 4999 K the reference is still the blackbody, so a blackbody matches it exactly.
    EXPECT_EQ(Rendering(b4999, 4999).GetRa(), 100);
    CSpectralDistribution d5000;
    d5000.MakeDaylightSpectrum(5000);
    EXPECT_EQ(Rendering(d5000, 5000).GetRa(), 100);
    CSpectralDistribution b5000;
    b5000.MakeBlackbodySpectrum(5000);
    // At 5000 K the same kind of blackbody is compared with daylight, so the ninth sample (index
    // 8) falls below 100.
    const CColorRendering against = Rendering(b5000, 5000);
    ASSERT_TRUE(against.IsComputed());
    EXPECT_LT(against.GetRi(8), 100);  // a blackbody against D50 is not perfect

    // Above 25000 K: the 25000 K daylight.
    CSpectralDistribution d25;
    d25.MakeDaylightSpectrum(25000);
    // Parameter 30000 must give exactly the indices of parameter 25000, which shows the reference
    // stays at the 25000 K daylight.
    const CColorRendering at30000 = Rendering(d25, 30000);
    EXPECT_EQ(at30000.GetRa(), 100);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(at30000.GetRi(i), Rendering(d25, 25000).GetRi(i));
}

TEST(ColorRendering, WhatIsNotComputedKeepsThePreviousIndices)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    CSpectralDistribution narrow;  // a sodium-like line at 590 nm
    narrow.SetType(SPECTRUM_EMITTER);
    {
        std::vector<LONG> w{380, 585, 590, 595, 780};
        std::vector<double> v{0, 0, 1, 0, 0};
        narrow.SetSamples(5, w.data(), v.data());
    }
    CColorRendering r;
    CSpectralDistribution s = narrow;
    s.SetParameter(2000);  // a line has no colour temperature; the page may still give one
    r.SetSpectrum(s);
    ASSERT_TRUE(r.IsComputed());
    const int ra = r.GetRa();
    // The narrow line scores a negative Ra, and that value is the marker that each refused case
    // below must leave unchanged.
    EXPECT_LT(ra, 0);

    // A reflectance is refused even with a usable 5000 K parameter, so the spectrum's type, not
    // only its parameter, decides.
    CSpectralDistribution reflectance = EqualEnergySpectrum;
    reflectance.SetParameter(5000);
    const struct {
        CSpectralDistribution s;
        const char* what;
    } cases[] = {
        {[&] { auto t = D65Spectrum; t.SetParameter(0); return t; }(), "parameter 0"},
        {[&] { auto t = D65Spectrum; t.SetParameter(-6500); return t; }(), "negative parameter"},
        {[&] { auto t = D65Spectrum; t.SetParameter(nan); return t; }(), "NaN parameter"},
        {[&] { auto t = D65Spectrum; t.SetParameter(inf); return t; }(), "infinite parameter"},
        {reflectance, "reflectance"},
        {[&] { CSpectralDistribution t; t.SetParameter(6500); return t; }(), "no light"},
        {[&] { auto t = D65Spectrum; t.Scale(-1); return t; }(), "negative luminance"},
    };
    for (const auto& c : cases) {
        // A refused SetSpectrum clears IsComputed but GetRa still returns the earlier index, so
        // callers must test IsComputed rather than the value.
        r.SetSpectrum(c.s);
        EXPECT_FALSE(r.IsComputed()) << c.what;
        EXPECT_EQ(r.GetRa(), ra) << c.what;
    }
}

TEST(ColorRendering, IndexAccessAndRounding)
{
    const CColorRendering r = Rendering(IlluminantASpectrum, 2856);
    // Out-of-range indices are clamped to 0 or 13 rather than rejected; TestColorSample maps both
    // 14 and -1 to the first sample.
    EXPECT_EQ(r.GetRi(-3), r.GetRi(0));
    EXPECT_EQ(r.GetRi(20), r.GetRi(13));
    EXPECT_EQ(&TestColorSample(14), &TestColorSample(0));
    EXPECT_EQ(&TestColorSample(-1), &TestColorSample(0));
    EXPECT_EQ(&TestColorSample(13), &TestColorSampleSpectra[13]);
    EXPECT_EQ(TestColorSample(13).GetType(), SPECTRUM_REFLECTANCE);

    // To nearest, also below zero.
    const struct {
        double in;
        int out;
    } cases[] = {{-3.7, -4}, {-3.5, -3}, {-3.2, -3}, {2.5, 3}, {99.49, 99}, {-1e300, INT_MIN},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    // Halves round upward (-3.5 gives -3, 2.5 gives 3), values below the int range give INT_MIN,
    // and NaN gives 0.
    for (const auto& c : cases) EXPECT_EQ(RoundIndex(c.in), c.out) << c.in;
}

TEST(ColorRendering, Uvcd)
{
    // u, v from x, y agree with u = 4X / (X + 15Y + 3Z), v = 6Y / (...).
    const double X = 0.9505, Y = 1.0, Z = 1.089;
    // x and y come from the XYZ of a D65-like white, so ComputeUvcd can be compared with the u, v
    // formulas written in X, Y, Z.
    const UvcdCoordinates c = ComputeUvcd(X / (X + Y + Z), Y / (X + Y + Z));
    EXPECT_NEAR(c.u, 4 * X / (X + 15 * Y + 3 * Z), 1e-12);
    EXPECT_NEAR(c.v, 6 * Y / (X + 15 * Y + 3 * Z), 1e-12);
    EXPECT_NEAR(c.c, (4 - c.u - 10 * c.v) / c.v, 1e-12);
    EXPECT_NEAR(c.d, (1.708 * c.v + 0.404 - 1.481 * c.u) / c.v, 1e-12);
}

}  // namespace
