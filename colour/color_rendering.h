// The CIE 13.3 colour rendering indices: R1..R14 for the fourteen test colour
// samples and the general index Ra (the mean of R1..R8).
#pragma once

#include "colour/spectrum.h"

inline constexpr int kTestColourSampleCount = 14;

// Test colour samples 1 to 14 (reflectances, parameter 0).
extern const CSpectralDistribution TestColorSampleSpectra[kTestColourSampleCount];

struct UvcdCoordinates {
    double u = 0, v = 0, c = 0, d = 0;
};
// CIE 1960 u, v and the c, d of the von Kries adaptation from x, y.
UvcdCoordinates ComputeUvcd(double x, double y);

class CColorRendering {
public:
    CColorRendering();

    // Copies the spectrum (values, type, parameter) and computes. The
    // parameter is the reference temperature: the caller stores the
    // correlated colour temperature there.
    void SetSpectrum(const CSpectralDistribution& spectrum);
    // Computes for emitters and blackbodies with a positive, finite
    // reference temperature and a positive luminance; otherwise (and
    // whenever a step has no finite result) the previous indices stay and
    // IsComputed answers false.
    void ComputeColorRendering();
    bool IsComputed() const { return m_computed; }
    // R(index + 1), the index clamped to 0..13.
    int GetRi(int index) const;
    int GetRa() const { return m_ra; }
    // The normalised copy of the last spectrum.
    const CSpectralDistribution& GetTestSource() const { return m_source; }

private:
    CSpectralDistribution m_source;
    int m_r[kTestColourSampleCount] = {};
    int m_ra = 0;
    bool m_computed = false;
};

// Test colour sample index + 1 for 0..13, sample 1 for any other index.
const CSpectralDistribution& TestColorSample(int index);

// Rounds to nearest (floor(x + 0.5), also for negative x) and clamps into
// the int range; NaN gives 0.
int RoundIndex(double x);
