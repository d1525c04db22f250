/*
 * Computes the CIE colour rendering indices of a light source. ComputeColorRendering scales the
 * source to Y = 100 and builds a reference of the same temperature: a blackbody below 5000 K,
 * daylight otherwise. For each of the fourteen test samples it compares the colour under the
 * source, adapted to the reference white by von Kries, with the colour under the reference, giving
 * Ri = 100 - 4.6 ΔE. Ra is the mean of the first eight. New indices replace the stored ones only
 * when every sample gives a finite result.
 */
#include "colour/color_rendering.h"

#include <climits>
#include <cmath>

#include "colour/colorimetry.h"

namespace {

bool Finite(double x) { return std::isfinite(x); }

struct Colour {
    double x, y, Y;
};

// IntegrateXyz leaves chromaticity in x and y and absolute luminance in z, hence the renaming to
// Y.
Colour Integrate(const CSpectralDistribution& s)
{
    CColorTriple c;
    c.IntegrateXyz(s);
    return {c.x, c.y, c.z};
}

}  // namespace

constinit const CSpectralDistribution TestColorSampleSpectra[kTestColourSampleCount] = {
#define TYX_TCS(i) CSpectralDistribution(SPECTRUM_REFLECTANCE, 0.0, colour_tables::kTestColourSamples[i])
    TYX_TCS(0), TYX_TCS(1), TYX_TCS(2),  TYX_TCS(3),  TYX_TCS(4),  TYX_TCS(5),  TYX_TCS(6),
    TYX_TCS(7), TYX_TCS(8), TYX_TCS(9), TYX_TCS(10), TYX_TCS(11), TYX_TCS(12), TYX_TCS(13),
#undef TYX_TCS
};

// For x = y = 1/3, den is 19/3, so u ≈ 0.2105, v ≈ 0.3158, and c and d both come to about 2. A
// zero den or v gives non-finite values, which ComputeColorRendering rejects through its final
// finite check.
UvcdCoordinates ComputeUvcd(double x, double y)
{
    UvcdCoordinates r;
    const double den = -2 * x + 12 * y + 3;
    r.u = 4 * x / den;
    r.v = 6 * y / den;
    r.c = (4 - r.u - 10 * r.v) / r.v;
    r.d = (1.708 * r.v + 0.404 - 1.481 * r.u) / r.v;
    return r;
}

// Halves round upward: 2.5 gives 3 and -2.5 gives -2.
int RoundIndex(double x)
{
    if (std::isnan(x)) return 0;
    const double r = std::floor(x + 0.5);
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(r);
}

CColorRendering::CColorRendering() : m_source(D65Spectrum) {}

void CColorRendering::SetSpectrum(const CSpectralDistribution& spectrum)
{
    m_source = spectrum;
    ComputeColorRendering();
}

int CColorRendering::GetRi(int index) const
{
    if (index < 0) index = 0;
    if (index > kTestColourSampleCount - 1) index = kTestColourSampleCount - 1;
    return m_r[index];
}

const CSpectralDistribution& TestColorSample(int index)
{
    return TestColorSampleSpectra[index >= 0 && index < kTestColourSampleCount ? index : 0];
}

void CColorRendering::ComputeColorRendering()
{
    // Cleared first so that every early return leaves IsComputed false.
    m_computed = false;
    const int type = m_source.GetType();
    if (type != SPECTRUM_EMITTER && type != SPECTRUM_BLACKBODY) return;

    const Colour k = Integrate(m_source);
    if (!(k.Y > 0) || !Finite(k.Y)) return;
    // The source is scaled in place before the temperature check, so GetTestSource returns the
    // scaled copy even when a later step fails.
    m_source.Scale(100 / k.Y);
    const UvcdCoordinates ck = ComputeUvcd(k.x, k.y);

    const double t = m_source.GetParameter();
    if (!(t > 0) || !Finite(t)) return;
    CSpectralDistribution reference;
    if (t < 5000)
        reference.MakeBlackbodySpectrum(t);
    else
        reference.MakeDaylightSpectrum(t);
    const Colour r = Integrate(reference);
    if (!(r.Y > 0) || !Finite(r.Y)) return;
    reference.Scale(100 / r.Y);
    const UvcdCoordinates cr = ComputeUvcd(r.x, r.y);

    // Results go to a local array first, so a failing sample leaves m_r as it was.
    int indices[kTestColourSampleCount];
    double sum = 0;
    for (int i = 0; i < kTestColourSampleCount; ++i) {
        const CSpectralDistribution& sample = TestColorSampleSpectra[i];
        const Colour ki = Integrate(MultiplySpectra(sample, m_source));
        const UvcdCoordinates cki = ComputeUvcd(ki.x, ki.y);
        const Colour ri = Integrate(MultiplySpectra(sample, reference));
        const UvcdCoordinates cri = ComputeUvcd(ri.x, ri.y);

        const double n = 16.518 + 1.481 * (cr.c / ck.c) * cki.c - (cr.d / ck.d) * cki.d;
        const double uk = (10.872 + 0.404 * (cr.c / ck.c) * cki.c - 4 * (cr.d / ck.d) * cki.d) / n;
        const double vk = 5.520 / n;

        // W* uses Y relative to the 100-scaled whites; ur and vr measure the sample's offset from
        // the reference white, and ukk and vkk measure the adapted sample's offset.
        const double wr = 25 * std::cbrt(ri.Y) - 17;
        const double ur = 13 * wr * (cri.u - cr.u);
        const double vr = 13 * wr * (cri.v - cr.v);
        const double wk = 25 * std::cbrt(ki.Y) - 17;
        const double ukk = 13 * wk * (uk - cr.u);
        const double vkk = 13 * wk * (vk - cr.v);

        const double de = std::sqrt((ur - ukk) * (ur - ukk) + (vr - vkk) * (vr - vkk) + (wr - wk) * (wr - wk));
        // ΔE = 0 gives 100 and ΔE = 5 gives 77; Ra averages the unrounded R1..R8 before rounding.
        const double ri100 = 100 - 4.6 * de;
        if (!Finite(ri100)) return;
        indices[i] = RoundIndex(ri100);
        if (i < 8) sum += ri100;
    }
    for (int i = 0; i < kTestColourSampleCount; ++i) m_r[i] = indices[i];
    m_ra = RoundIndex(sum / 8);
    m_computed = true;
}
