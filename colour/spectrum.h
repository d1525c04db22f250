// The spectral distribution: a relative spectrum on the 81-point grid from
// 380 to 780 nm in 5 nm steps, with a kind and a temperature parameter.
//
// Nothing here yields NaN: sums that are zero, temperatures that are not
// positive or not finite and samples that are not finite give neutral values
// instead (an unchanged grid, zeros, white).
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "colour/cie_tables.h"
#include "colour/colorimetry.h"
#include "platform/win/types.h"

class CArchiveBase;

inline constexpr int kSpectrumGridSize = colour_tables::kGridSize;
inline constexpr int kSpectrumFirstNm = 380;
inline constexpr int kSpectrumLastNm = 780;
inline constexpr int kSpectrumStepNm = 5;

// Kinds of spectra.
inline constexpr int SPECTRUM_EMITTER = 1;
inline constexpr int SPECTRUM_BLACKBODY = 2;
inline constexpr int SPECTRUM_REFLECTANCE = 3;

// The data record: what GetData copies out and the record constructor takes.
struct SpectralDistributionData {
    double parameter = 0.0;
    int type = SPECTRUM_EMITTER;
    double values[kSpectrumGridSize] = {};
};

// Spectral exitance of a blackbody (W per m^2 and m of wavelength).
double PlanckExitance(double wavelengthNm, double temperature);
// exitance(wavelength, T) / exitance(reference, T), computed so that it
// neither overflows nor underflows to 0/0 at extreme temperatures; 0 for a
// temperature that is not positive and finite.
double PlanckRatio(double wavelengthNm, double referenceNm, double temperature);
// log of PlanckExitance, finite for every positive, finite temperature.
double LogPlanckExitance(double wavelengthNm, double temperature);

class CSpectralDistribution {
public:
    constexpr CSpectralDistribution() = default;
    // `values` holds the 81 grid values.
    constexpr CSpectralDistribution(int type, double parameter, const double* values)
        : m_parameter(parameter), m_type(type)
    {
        for (int i = 0; i < kSpectrumGridSize; ++i) m_values[i] = values[i];
    }
    // From a record; a parameter of 0 or less becomes GetCct of the spectrum.
    explicit CSpectralDistribution(const SpectralDistributionData& record);
    CSpectralDistribution(const CSpectralDistribution&) = default;
    CSpectralDistribution& operator=(const CSpectralDistribution&) = default;
    CSpectralDistribution(CSpectralDistribution&&) noexcept = default;
    CSpectralDistribution& operator=(CSpectralDistribution&&) noexcept = default;
    ~CSpectralDistribution() = default;

    int GetType() const { return m_type; }
    void SetType(int type) { m_type = type; }
    double GetParameter() const { return m_parameter; }
    void SetParameter(double parameter) { m_parameter = parameter; }
    // Index 0..80 (380 + 5 i nm); any other index reads 0.
    double GetValue(int index) const;
    const double* GetValues() const { return m_values; }
    void GetData(SpectralDistributionData& record) const;

    void Scale(double factor);
    double GetLuminousSum() const;
    // A luminous sum of 0 counts as 1.
    void NormalizeLuminous(double target);

    // Both replace parameter, type and values.
    void MakeBlackbodySpectrum(double temperature);
    void MakeDaylightSpectrum(double temperature);

    void AddSample(double wavelengthNm, double value);
    void FinalizeSamples();
    void SetSamples(int count, const LONG* wavelengths, const double* values);
    bool IsPending() const { return m_pending; }
    std::size_t GetSampleCount() const { return m_samples.size(); }

    // Colorimetry.
    double GetCct() const;
    CColorTriple GetNormalizedRgb(double level) const;
    CColorTriple GetDisplayColor() const;

    // The server build's further operations.
    void AddSpectrum(const CSpectralDistribution& other);
    bool IsEqual(const CSpectralDistribution& other) const;
    bool IsNotEqual(const CSpectralDistribution& other) const { return !IsEqual(other); }
    void NormalizeAndCap(double target, const CSpectralDistribution& illuminant);
    CColorTriple GetNormalizedLinearRgb(double level) const;
    void SpectrumFromRgb(const CColorTriple& srgb);
    // Version 1: int32 1, type, parameter, count 81, the values. A load
    // refuses another version or count, and values that are not finite,
    // with E_ARCHIVE_INVALIDDATA, before it changes anything.
    void Serialize(CArchiveBase& archive);

private:
    double m_parameter = 0.0;
    int m_type = SPECTRUM_EMITTER;
    double m_values[kSpectrumGridSize] = {};
    bool m_pending = false;
    std::vector<std::pair<double, double>> m_samples;
};

CSpectralDistribution MultiplySpectra(const CSpectralDistribution& a, const CSpectralDistribution& b);
// The luminance factor of a surface under an illuminant (1 for a perfect white).
double RelativeLuminance(const CSpectralDistribution& reflectance, const CSpectralDistribution& illuminant);

// V(lambda) on the grid.
inline constexpr const float* PhotopicLuminosity() { return colour_tables::kYBar; }

extern const CSpectralDistribution D65Spectrum;
extern const CSpectralDistribution IlluminantASpectrum;
extern const CSpectralDistribution EqualEnergySpectrum;
