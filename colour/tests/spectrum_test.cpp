/*
 * Checks CSpectralDistribution, an 81-point grid from 380 to 780 nm in 5 nm steps. Samples given
 * through SetSamples, or through AddSample followed by FinalizeSamples, are sorted, cleaned of
 * duplicates and non-finite entries, and resampled onto the grid. Outside the samples, values are
 * extrapolated or held. The tests also cover the daylight and blackbody generators, luminous
 * normalisation and the global D65, A and equal-energy spectra. The tests cover copies, GetData
 * records and MultiplySpectra too.
 */
#include "colour/spectrum.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "colour_test_util.h"

namespace {

using colour_test::GridIndex;

// Splits the pairs into the two parallel arrays SetSamples takes. The order is passed through
// unchanged, so any sorting is done by the spectrum.
CSpectralDistribution FromSamples(std::vector<std::pair<LONG, double>> points)
{
    std::vector<LONG> w;
    std::vector<double> v;
    for (auto [a, b] : points) {
        w.push_back(a);
        v.push_back(b);
    }
    CSpectralDistribution s;
    s.SetSamples(static_cast<int>(w.size()), w.data(), v.data());
    return s;
}

TEST(SpectralDistribution, DefaultIsAnEmptyEmitter)
{
    const CSpectralDistribution s;
    EXPECT_EQ(s.GetType(), SPECTRUM_EMITTER);
    EXPECT_EQ(s.GetParameter(), 0.0);
    for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_EQ(s.GetValue(i), 0.0);
    // Indexes outside 0–80, such as -1 and 81, read as 0 rather than failing.
    EXPECT_EQ(s.GetValue(-1), 0.0);
    EXPECT_EQ(s.GetValue(81), 0.0);
    EXPECT_FALSE(s.IsPending());
}

// Below 400 nm the slope of the first two samples, 0.01 per nm, continues, so 380 reads 1 -
// 20·0.01 = 0.8. Above 600 the last value, 3, is held flat.
TEST(SpectralDistribution, ResamplesCoarseSamples)
{
    const auto s = FromSamples({{400, 1}, {500, 2}, {600, 3}});
    EXPECT_DOUBLE_EQ(s.GetValue(GridIndex(380)), 0.8);  // extrapolated from the first two
    EXPECT_DOUBLE_EQ(s.GetValue(GridIndex(450)), 1.5);
    for (int nm = 600; nm <= 780; nm += 5) EXPECT_EQ(s.GetValue(GridIndex(nm)), 3.0) << nm;
    EXPECT_FALSE(s.IsPending());
    // SetSamples applies its samples at once: nothing stays pending and the sample count is back
    // to 0.
    EXPECT_EQ(s.GetSampleCount(), 0u);

    // Descending order gives the same grid.
    EXPECT_EQ(colour_test::Grid(FromSamples({{600, 3}, {400, 1}, {500, 2}})), colour_test::Grid(s));
}

TEST(SpectralDistribution, FineSamplesInterpolateAtEveryGridWavelength)
{
    // 1 nm data whose value is its wavelength: each grid point must take the
    // value at its own wavelength, not that of the sample 1 nm below it.
    std::vector<std::pair<LONG, double>> points;
    for (LONG nm = 380; nm <= 780; ++nm) points.emplace_back(nm, nm);
    const auto s = FromSamples(points);
    for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_EQ(s.GetValue(i), 380.0 + 5 * i);

    // Half-way between samples 2 nm apart: interpolated.
    const auto t = FromSamples({{384, 0}, {386, 2}, {500, 2}});
    // 385 nm lies half-way between 384 (0) and 386 (2), giving 1.
    EXPECT_DOUBLE_EQ(t.GetValue(GridIndex(385)), 1.0);
}

TEST(SpectralDistribution, NarrowPairsAndEnds)
{
    // (500, 1), (502, 5): 500 takes the lower sample, 505 and above the last.
    const auto s = FromSamples({{500, 1}, {502, 5}});
    EXPECT_EQ(s.GetValue(GridIndex(500)), 1.0);
    EXPECT_EQ(s.GetValue(GridIndex(380)), 1.0);  // no slope taken from a pair under 5 nm apart
    EXPECT_EQ(s.GetValue(GridIndex(505)), 5.0);
    EXPECT_EQ(s.GetValue(GridIndex(780)), 5.0);

    // Data beyond 780 nm is not extended: 780 lies between 700 and 800.
    const auto t = FromSamples({{600, 0}, {700, 1}, {800, 3}});
    // 780 nm is 80 of the 100 nm from 700 to 800, so it reads 1 + 0.8·2 = 2.6.
    EXPECT_DOUBLE_EQ(t.GetValue(GridIndex(780)), 2.6);

    // One sample fills the grid.
    const auto u = FromSamples({{550, 0.7}});
    for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_EQ(u.GetValue(i), 0.7);
}

TEST(SpectralDistribution, DuplicateAndNonFiniteSamples)
{
    CSpectralDistribution s;
    s.AddSample(500, 1);
    s.AddSample(500, 9);  // the first value given for a wavelength counts
    s.AddSample(std::numeric_limits<double>::quiet_NaN(), 4);
    s.AddSample(550, std::numeric_limits<double>::infinity());
    s.AddSample(600, 3);
    s.FinalizeSamples();
    // With the duplicate 500 = 9 and both non-finite samples dropped, 550 lies half-way between
    // 500 (1) and 600 (3), giving 2.
    EXPECT_DOUBLE_EQ(s.GetValue(GridIndex(550)), 2.0);
    for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_TRUE(std::isfinite(s.GetValue(i)));

    // Nothing usable: the grid stays as it was.
    CSpectralDistribution t = D65Spectrum;
    // An empty sample set, or one with only unusable samples, leaves the D65 grid untouched.
    t.SetSamples(0, nullptr, nullptr);
    EXPECT_TRUE(t.IsEqual(D65Spectrum));
    t.AddSample(std::numeric_limits<double>::quiet_NaN(), 1);
    t.FinalizeSamples();
    EXPECT_TRUE(t.IsEqual(D65Spectrum));

    // Extreme extrapolation saturates instead of overflowing.
    const auto u = FromSamples({{700, -DBL_MAX}, {705, DBL_MAX}});
    for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_TRUE(std::isfinite(u.GetValue(i)));
}

TEST(SpectralDistribution, CopiesAreIndependent)
{
    CSpectralDistribution a = IlluminantASpectrum;
    CSpectralDistribution b = a;
    b.Scale(2);
    b.SetType(SPECTRUM_REFLECTANCE);
    EXPECT_EQ(a.GetValue(10) * 2, b.GetValue(10));
    EXPECT_EQ(a.GetType(), SPECTRUM_EMITTER);
    SpectralDistributionData d;
    a.GetData(d);
    // GetData copies out the parameter, type and values. A is scaled so that 560 nm reads 100.
    EXPECT_EQ(d.parameter, 2856.0);
    EXPECT_EQ(d.type, SPECTRUM_EMITTER);
    EXPECT_EQ(d.values[GridIndex(560)], 100.0);
}

TEST(SpectralDistribution, Generators)
{
    CSpectralDistribution d;
    d.MakeDaylightSpectrum(3000);
    CSpectralDistribution d4000;
    d4000.MakeDaylightSpectrum(4000);
    // A daylight request below 4000 K is raised to 4000 and gives the same spectrum as 4000 K.
    EXPECT_EQ(d.GetParameter(), 4000.0);
    EXPECT_EQ(d.GetType(), SPECTRUM_EMITTER);
    EXPECT_TRUE(d.IsEqual(d4000));
    d.MakeDaylightSpectrum(6500);
    for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_NEAR(d.GetValue(i), D65Spectrum.GetValue(i), 1.5) << i;

    CSpectralDistribution b;
    b.MakeBlackbodySpectrum(2856);
    EXPECT_EQ(b.GetType(), SPECTRUM_BLACKBODY);
    EXPECT_EQ(b.GetParameter(), 2856.0);
    // At 2856 K the grid is scaled so that 780 nm (index 80) is 1, and every shorter wavelength is
    // below it. At 6500 K it is 380 nm that reads 1, and 500 nm exceeds it.
    EXPECT_DOUBLE_EQ(b.GetValue(80), 1.0);
    for (int i = 0; i < 80; ++i) EXPECT_LT(b.GetValue(i), 1.0);
    // The same shape as the Planck exitance.
    EXPECT_NEAR(b.GetValue(GridIndex(560)), PlanckExitance(560, 2856) / PlanckExitance(780, 2856), 1e-12);
    b.MakeBlackbodySpectrum(6500);
    EXPECT_DOUBLE_EQ(b.GetValue(0), 1.0);
    EXPECT_GT(b.GetValue(GridIndex(500)), 1.0);
}

TEST(SpectralDistribution, GeneratorsAtTemperaturesWithoutASpectrum)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A zero, negative, NaN or infinite temperature clears both the values and the parameter to 0,
    // even when D65 was there before.
    for (double t : {0.0, -100.0, nan, inf}) {
        CSpectralDistribution b = D65Spectrum;
        b.MakeBlackbodySpectrum(t);
        EXPECT_EQ(b.GetParameter(), 0.0) << t;
        for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_EQ(b.GetValue(i), 0.0) << t;
    }
    // Extreme but valid temperatures stay finite (no 0 / 0, no overflow).
    for (double t : {1.0, 50.0, 1e9, 1e300}) {
        CSpectralDistribution b;
        b.MakeBlackbodySpectrum(t);
        for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_TRUE(std::isfinite(b.GetValue(i))) << t;
        // Even at 1 K and at 1e300 K no grid value may exceed 1 by more than 1e-12.
        EXPECT_LE(*std::max_element(b.GetValues(), b.GetValues() + 81), 1.0 + 1e-12) << t;
    }
    CSpectralDistribution d;
    d.MakeDaylightSpectrum(inf);
    // An infinite daylight temperature is capped at 25000, while NaN gives an empty spectrum.
    EXPECT_EQ(d.GetParameter(), 25000.0);
    d.MakeDaylightSpectrum(nan);
    EXPECT_EQ(d.GetParameter(), 0.0);
    for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_EQ(d.GetValue(i), 0.0);
}

TEST(SpectralDistribution, LuminousSums)
{
    CSpectralDistribution zero;
    // A spectrum of zeros has no luminous sum to scale by and stays all zero.
    zero.NormalizeLuminous(1000);
    for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_EQ(zero.GetValue(i), 0.0);

    CSpectralDistribution a = IlluminantASpectrum;
    a.NormalizeLuminous(1000);
    EXPECT_NEAR(a.GetLuminousSum(), 1000, 1e-9);

    // A reflectance of 1 under D65 has relative luminance 1. Under the empty default spectrum the
    // result is 0.
    EXPECT_NEAR(RelativeLuminance(EqualEnergySpectrum, D65Spectrum), 1.0, 1e-12);
    EXPECT_EQ(RelativeLuminance(EqualEnergySpectrum, CSpectralDistribution()), 0.0);

    // The product takes the emitter type with parameter 0. Multiplying A by a flat 1 leaves A's
    // values unchanged.
    const auto p = MultiplySpectra(EqualEnergySpectrum, IlluminantASpectrum);
    EXPECT_EQ(p.GetType(), SPECTRUM_EMITTER);
    EXPECT_EQ(p.GetParameter(), 0.0);
    EXPECT_TRUE(p.IsEqual(IlluminantASpectrum));
}

TEST(SpectralDistribution, GlobalsAreTheirKinds)
{
    EXPECT_EQ(D65Spectrum.GetType(), SPECTRUM_EMITTER);
    EXPECT_EQ(D65Spectrum.GetParameter(), 6500.0);
    EXPECT_EQ(IlluminantASpectrum.GetParameter(), 2856.0);
    EXPECT_EQ(EqualEnergySpectrum.GetType(), SPECTRUM_REFLECTANCE);
    for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_EQ(EqualEnergySpectrum.GetValue(i), 1.0);
}

}  // namespace
