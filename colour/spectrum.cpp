/*
 * Implements the spectral distribution: blackbody and daylight spectra, resampling of (wavelength,
 * value) samples onto the 81-point grid, luminous normalisation, a three-Gaussian spectrum for an
 * sRGB colour, and archive storage. Blackbody values come from the Planck functions here, which
 * work in logarithms so that ratios stay finite at extreme temperatures. Samples given to
 * AddSample or SetSamples reach the grid only when FinalizeSamples runs, and that call also
 * empties the sample list. RelativeLuminance and NormalizeAndCap weigh a surface by an illuminant
 * through NormalizeLuminous and MultiplySpectra.
 */
#include "colour/spectrum.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "colour/colorimetry.h"
#include "storage/archive.h"

namespace {

constexpr double kPlanckH = 6.626176e-34;
constexpr double kLightC = 299792458.0;
// The first radiation constant for exitance, 2 pi h c^2; the Planck functions below convert
// wavelengths to metres before using it.
constexpr double kPlanckC1 = 2.0 * 3.14159265358979323846 * kPlanckH * kLightC * kLightC;
// The second radiation constant h c / k in metre kelvin, used in the exponent c2 / (lambda T).
constexpr double kPlanckC2 = 0.014387863142323088;

// Grid index to wavelength: GridNm(0) = 380 and GridNm(80) = 780.
constexpr double GridNm(int i) { return kSpectrumFirstNm + kSpectrumStepNm * i; }

// Built at compile time so that EqualEnergySpectrum below can be constant-initialised from it.
constexpr std::array<double, kSpectrumGridSize> Ones()
{
    std::array<double, kSpectrumGridSize> a{};
    for (auto& v : a) v = 1.0;
    return a;
}
constexpr std::array<double, kSpectrumGridSize> kOnes = Ones();

bool Finite(double x) { return std::isfinite(x); }

}  // namespace

// Constant-initialised, so other static objects can read these during startup regardless of
// initialisation order.
constinit const CSpectralDistribution D65Spectrum{SPECTRUM_EMITTER, 6500.0, colour_tables::kIlluminantD65};
constinit const CSpectralDistribution IlluminantASpectrum{SPECTRUM_EMITTER, 2856.0, colour_tables::kIlluminantA};
constinit const CSpectralDistribution EqualEnergySpectrum{SPECTRUM_REFLECTANCE, 0.0, kOnes.data()};

double PlanckExitance(double wavelengthNm, double temperature)
{
    // The comparisons are negated so that a NaN temperature or wavelength also returns 0.
    if (!(temperature > 0) || !Finite(temperature) || !(wavelengthNm > 0)) return 0.0;
    const double l = wavelengthNm * 1e-9;
    // expm1 keeps precision when c2 / (lambda T) is small, that is at high temperatures, where
    // exp(a) - 1 would lose most of its digits.
    const double e = std::expm1(kPlanckC2 / (l * temperature));
    const double m = kPlanckC1 / (std::pow(l, 5) * e);
    return Finite(m) ? m : 0.0;
}

double LogPlanckExitance(double wavelengthNm, double temperature)
{
    const double l = wavelengthNm * 1e-9;
    const double a = kPlanckC2 / (l * temperature);
    // log(exp(a) - 1) without overflow for large a.
    const double logExpm1 = a > 30 ? a + std::log1p(-std::exp(-a)) : std::log(std::expm1(a));
    // log(C1 / (lambda^5 (exp(a) - 1))) is split into separate terms, so no intermediate value
    // leaves the double range.
    return std::log(kPlanckC1) - 5 * std::log(l) - logExpm1;
}

double PlanckRatio(double wavelengthNm, double referenceNm, double temperature)
{
    if (!(temperature > 0) || !Finite(temperature) || !(wavelengthNm > 0) || !(referenceNm > 0)) return 0.0;
    // The ratio is taken as a difference of logarithms. At very low temperatures both exitances
    // underflow to 0, and a direct quotient would be 0/0.
    const double r = std::exp(LogPlanckExitance(wavelengthNm, temperature) - LogPlanckExitance(referenceNm, temperature));
    return Finite(r) ? r : 0.0;
}

CSpectralDistribution::CSpectralDistribution(const SpectralDistributionData& record)
    : CSpectralDistribution(record.type, record.parameter, record.values)
{
    // Runs after the delegated constructor has copied the values, so GetCct sees the record's
    // spectrum. A NaN parameter also takes this path.
    if (!(m_parameter > 0)) m_parameter = GetCct();
}

double CSpectralDistribution::GetValue(int index) const
{
    return index >= 0 && index < kSpectrumGridSize ? m_values[index] : 0.0;
}

void CSpectralDistribution::GetData(SpectralDistributionData& record) const
{
    record.parameter = m_parameter;
    record.type = m_type;
    std::copy(std::begin(m_values), std::end(m_values), record.values);
}

void CSpectralDistribution::Scale(double factor)
{
    for (double& v : m_values) v *= factor;
}

double CSpectralDistribution::GetLuminousSum() const
{
    double sum = 0;
    const float* vl = PhotopicLuminosity();
    for (int i = 0; i < kSpectrumGridSize; ++i) sum += m_values[i] * vl[i];
    return sum;
}

void CSpectralDistribution::NormalizeLuminous(double target)
{
    double sum = GetLuminousSum();
    // Example: a luminous sum of 250 and a target of 1000 give k = 4. A zero sum makes k equal the
    // target, so a dark spectrum stays zero.
    if (sum == 0 || !Finite(sum)) sum = 1.0;
    const double k = target / sum;
    // A k that is not finite, for instance from an infinite target, leaves the values unchanged.
    if (Finite(k)) Scale(k);
}

void CSpectralDistribution::MakeBlackbodySpectrum(double temperature)
{
    // The type is set before the check, so even the dark result is marked as a blackbody.
    m_type = SPECTRUM_BLACKBODY;
    if (!(temperature > 0) || !Finite(temperature)) {
        // No blackbody at this temperature: a dark spectrum without parameter.
        m_parameter = 0;
        std::fill(std::begin(m_values), std::end(m_values), 0.0);
        return;
    }
    m_parameter = temperature;
    // Normalised to the larger end of the range.
    const double ref =
        LogPlanckExitance(780, temperature) > LogPlanckExitance(380, temperature) ? 780.0 : 380.0;
    for (int i = 0; i < kSpectrumGridSize; ++i) m_values[i] = PlanckRatio(GridNm(i), ref, temperature);
}

void CSpectralDistribution::MakeDaylightSpectrum(double temperature)
{
    m_type = SPECTRUM_EMITTER;
    // std::clamp would pass NaN through unchanged, so NaN is handled first. Infinities are clamped
    // to 4000 or 25000 K.
    if (std::isnan(temperature)) {
        m_parameter = 0;
        std::fill(std::begin(m_values), std::end(m_values), 0.0);
        return;
    }
    const double t = std::clamp(temperature, 4000.0, 25000.0);
    const double t2 = t * t;
    const double t3 = t2 * t;
    // The daylight chromaticity x comes from one of two cubic polynomials in 1/T, split at 7000 K.
    // y follows from x, and M1 and M2 then weight the S1 and S2 basis tables that are added to S0.
    const double x = t < 7000 ? -4.6070e9 / t3 + 2.9678e6 / t2 + 99.11 / t + 0.244063
                              : -2.0064e9 / t3 + 1.9018e6 / t2 + 247.48 / t + 0.23704;
    const double y = -3.000 * x * x + 2.870 * x - 0.275;
    const double m = 0.0241 + 0.2562 * x - 0.7341 * y;
    const double m1 = (-1.3515 - 1.7703 * x + 5.9114 * y) / m;
    const double m2 = (0.0300 - 31.4424 * x + 30.0717 * y) / m;
    // The basis tables hold 41 values, which fill the even grid indices (380, 390, ..., 780 nm).
    for (int j = 0; j < 41; ++j)
        m_values[2 * j] =
            colour_tables::kDaylightS0[j] + m1 * colour_tables::kDaylightS1[j] + m2 * colour_tables::kDaylightS2[j];
    // Each odd grid point (385, 395, ...) is the mean of its neighbours, e.g. index 1 averages
    // indices 0 and 2. The loop reads at most index 80.
    for (int i = 1; i < kSpectrumGridSize; i += 2) m_values[i] = (m_values[i - 1] + m_values[i + 1]) / 2;
    // The stored parameter is the clamped temperature, e.g. 30000 K is recorded as 25000.
    m_parameter = t;
}

void CSpectralDistribution::AddSample(double wavelengthNm, double value)
{
    m_samples.emplace_back(wavelengthNm, value);
}

void CSpectralDistribution::FinalizeSamples()
{
    // The sample list is moved out and left empty, so a second call without new samples changes
    // only the flag.
    m_pending = false;
    std::vector<std::pair<double, double>> s;
    s.swap(m_samples);
    // Samples that are not finite cannot be placed or interpolated.
    std::erase_if(s, [](const auto& p) { return !Finite(p.first) || !Finite(p.second); });
    // When no usable sample remains, the grid is left as it was.
    if (s.empty()) return;
    // One value per wavelength: the first one given.
    std::stable_sort(s.begin(), s.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    s.erase(std::unique(s.begin(), s.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
            s.end());
    // A single sample gives a flat spectrum at its value.
    if (s.size() == 1) {
        std::fill(std::begin(m_values), std::end(m_values), s[0].second);
        return;
    }
    const std::size_t n = s.size();
    std::size_t i = 0;  // s[i].first <= A < s[i + 1].first once A passes the first sample
    // The grid ascends, so i only moves forward and the walk is linear in grid points plus
    // samples.
    for (int g = 0; g < kSpectrumGridSize; ++g) {
        const double a = GridNm(g);
        double v;
        // Example with samples (400, 1) and (410, 3): 380 nm extrapolates to 1 + (-20 / 10) * 2 =
        // -3, 405 nm interpolates to 2, and 780 nm takes the last value, 3.
        if (a <= s[0].first) {
            // Extrapolated from the first two samples, unless they are too
            // close for a slope worth extending.
            const auto& [w, u] = s[0];
            const auto& [x, t] = s[1];
            v = (a == w || x - w < kSpectrumStepNm) ? u : u + (a - w) / (x - w) * (t - u);
        } else if (a >= s[n - 1].first) {
            // Past the last sample the value is held flat, with no extrapolation.
            v = s[n - 1].second;
        } else {
            while (i + 1 < n && s[i + 1].first <= a) ++i;
            const auto& [w, u] = s[i];
            const auto& [x, t] = s[i + 1];
            v = a == w ? u : u + (a - w) / (x - w) * (t - u);
        }
        // A result that overflows is saturated to the largest double of the same sign.
        if (!Finite(v)) v = v > 0 ? DBL_MAX : -DBL_MAX;
        m_values[g] = v;
    }
}

void CSpectralDistribution::SetSamples(int count, const LONG* wavelengths, const double* values)
{
    // Earlier samples are dropped. Null arrays or a non-positive count reach FinalizeSamples with
    // no samples, which leaves the grid unchanged.
    m_pending = true;
    m_samples.clear();
    if (count > 0 && wavelengths && values) {
        m_samples.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) AddSample(static_cast<double>(wavelengths[i]), values[i]);
    }
    FinalizeSamples();
}

void CSpectralDistribution::AddSpectrum(const CSpectralDistribution& other)
{
    // The values are added point by point; this spectrum keeps its own parameter and type.
    for (int i = 0; i < kSpectrumGridSize; ++i) m_values[i] += other.m_values[i];
}

bool CSpectralDistribution::IsEqual(const CSpectralDistribution& other) const
{
    for (int i = 0; i < kSpectrumGridSize; ++i)
        if (!IsNearlyEqual(m_values[i], other.m_values[i])) return false;
    return true;
}

void CSpectralDistribution::NormalizeAndCap(double target, const CSpectralDistribution& illuminant)
{
    const double lum = RelativeLuminance(*this, illuminant);
    // Example: a relative luminance of 0.5 with a target of 0.2 gives k = 0.4. If the peak then
    // exceeds 1, every value is divided by it, so the luminance can end below the target.
    const double k = target / lum;
    if (lum != 0 && Finite(k)) Scale(k);
    const double top = *std::max_element(std::begin(m_values), std::end(m_values));
    if (top > 1 && Finite(top)) Scale(1.0 / top);
}

void CSpectralDistribution::SpectrumFromRgb(const CColorTriple& srgb)
{
    CColorTriple xyz = srgb;
    xyz.SrgbToXyz();
    static constexpr double kCentres[3] = {680, 550, 429};
    const float* cmf[3] = {colour_tables::kXBar, colour_tables::kYBar, colour_tables::kZBar};
    // a[j][i] is component j (X, Y, Z) of Gaussian basis i, centred at 680, 550 or 429 nm with
    // width 100, summed over the grid against the colour-matching tables.
    Matrix3x3 a{};
    for (int g = 0; g < kSpectrumGridSize; ++g)
        for (int i = 0; i < 3; ++i) {
            const double b = Gaussian(GridNm(g), kCentres[i], 100);
            for (int j = 0; j < 3; ++j) a[j][i] += b * cmf[j][g];
        }
    Vector3 rhs{xyz.x, xyz.y, xyz.z};
    Vector3 w{};
    // Solves a w = XYZ for the basis weights. The returned flag is not needed, because a zero w
    // gives a black spectrum.
    SolveLinear3(a, rhs, w);  // a singular system leaves w zero
    for (int g = 0; g < kSpectrumGridSize; ++g) {
        float v = 0;
        for (int i = 0; i < 3; ++i)
            v += static_cast<float>(w[i]) * static_cast<float>(Gaussian(GridNm(g), kCentres[i], 100));
        // Negative or non-finite sums are set to 0. Where a weight is negative, the XYZ of the
        // result can therefore differ from the fitted one.
        m_values[g] = v > 0 && std::isfinite(v) ? v : 0.0;
    }
}

void CSpectralDistribution::Serialize(CArchiveBase& archive)
{
    if (archive.IsStoring()) {
        // A store writes the grid size as the count, which is exactly what a load accepts.
        const int version = 1;
        const DWORD count = kSpectrumGridSize;
        archive.Write(version);
        archive.Write(m_type);
        archive.Write(m_parameter);
        archive.Write(count);
        for (double v : m_values) archive.Write(v);
        return;
    }
    int version = 0;
    int type = 0;
    double parameter = 0;
    DWORD count = 0;
    archive.Read(version);
    if (version != 1) throw CArchiveBaseException(E_ARCHIVE_INVALIDDATA);
    archive.Read(type);
    archive.Read(parameter);
    archive.Read(count);
    if (count != kSpectrumGridSize || !Finite(parameter)) throw CArchiveBaseException(E_ARCHIVE_INVALIDDATA);
    double values[kSpectrumGridSize];
    for (double& v : values) {
        archive.Read(v);
        if (!Finite(v)) throw CArchiveBaseException(E_ARCHIVE_INVALIDDATA);
    }
    m_type = type;
    m_parameter = parameter;
    std::copy(std::begin(values), std::end(values), m_values);
}

CSpectralDistribution MultiplySpectra(const CSpectralDistribution& a, const CSpectralDistribution& b)
{
    double v[kSpectrumGridSize];
    for (int i = 0; i < kSpectrumGridSize; ++i) v[i] = a.GetValues()[i] * b.GetValues()[i];
    // The product is marked as an emitter with parameter 0, whatever kinds the inputs are.
    return CSpectralDistribution(SPECTRUM_EMITTER, 0.0, v);
}

double RelativeLuminance(const CSpectralDistribution& reflectance, const CSpectralDistribution& illuminant)
{
    CSpectralDistribution light = illuminant;
    // The illuminant copy is normalised to a luminous sum of 1000, so dividing by 1000 gives 1 for
    // a reflectance of all ones, such as EqualEnergySpectrum.
    light.NormalizeLuminous(1000);
    const double r = MultiplySpectra(reflectance, light).GetLuminousSum() / 1000;
    return Finite(r) ? r : 0.0;
}
