// CIE 1931 colorimetry, sRGB and the correlated colour temperature
// (Robertson's isotemperature lines), with the server build's HSL, linear RGB
// and chromatic adaptation.
#pragma once

#include <array>

class CArchiveBase;
class CSpectralDistribution;

// The tolerance of the spectrum and HSL comparisons (ten double epsilons).
inline constexpr double kColourTolerance = 2.220446049250313e-15;

inline bool IsNearlyZero(double x, double tolerance = kColourTolerance)
{
    return (x < 0 ? -x : x) < tolerance;
}
inline bool IsNearlyEqual(double a, double b, double tolerance = kColourTolerance)
{
    return IsNearlyZero(a - b, tolerance);
}

class CVec2D {
public:
    CVec2D() = default;
    CVec2D(double x, double y) : x(x), y(y) {}
    CVec2D(const CVec2D&) = default;
    CVec2D& operator=(const CVec2D&) = default;
    virtual ~CVec2D() = default;
    // x then y as doubles.
    virtual void Serialize(CArchiveBase& archive);

    double GetX() const { return x; }
    double GetY() const { return y; }
    void SetX(double value) { x = value; }
    void SetY(double value) { y = value; }
    CVec2D operator*(double k) const { return {x * k, y * k}; }
    // A divisor of 0 (or not finite) gives (0, 0).
    CVec2D operator/(double k) const;
    double Dot(const CVec2D& other) const { return x * other.x + y * other.y; }

    double x = 0.0;
    double y = 0.0;
};

inline CVec2D operator+(const CVec2D& a, const CVec2D& b) { return {a.x + b.x, a.y + b.y}; }
inline CVec2D operator-(const CVec2D& a, const CVec2D& b) { return {a.x - b.x, a.y - b.y}; }
inline CVec2D operator*(double k, const CVec2D& v) { return {k * v.x, k * v.y}; }

// The segment from P along A against the segment from Q along B; the meeting
// point (Q + s B) goes to `point` when one is given.
bool IntersectSegments(const CVec2D& a, const CVec2D& b, const CVec2D& p, const CVec2D& q, CVec2D* point = nullptr);

// A colour-matching table on the spectrum grid (81 values per function).
struct ColourMatchingFunctions {
    const float* xBar;
    const float* yBar;
    const float* zBar;
};
// The CIE 1931 2-degree standard observer at 5 nm, 380 to 780 nm.
const ColourMatchingFunctions& Cie1931TwoDegreeObserver();

using Matrix3x3 = std::array<std::array<double, 3>, 3>;
using Vector3 = std::array<double, 3>;

class CColorTriple {
public:
    CColorTriple() = default;
    CColorTriple(double x, double y, double z) : x(x), y(y), z(z) {}

    // (x, y, Y) of the spectrum; a zero or infinite X + Y + Z gives x = y = 0.
    void IntegrateXyz(const CSpectralDistribution& spectrum,
                      const ColourMatchingFunctions& table = Cie1931TwoDegreeObserver());
    void XyYToXyz();
    void XyzToSrgb();
    void SrgbToXyz();
    // NaN components become lo.
    void Clamp(double lo, double hi);
    // False when there is no colour temperature (no light, Y <= 0, or beyond
    // the last isotemperature line); the temperature is then untouched.
    bool ComputeCct(double& temperature) const;
    void ClipToSrgbGamut();
    void IntegrateBlackbody(double temperature);
    void BlackbodyChromaticity(double temperature);

    // The server build's further operations.
    void ScaleTriple(double k);
    // Negative components keep their sign: -(|c|^e).
    void PowerTriple(double e);
    void XyzToLinearRgb();
    void XyYToLinearRgb();
    void SrgbToChromaticity();
    void HslToRgb();
    void RgbToHsl();
    void Adapt();

    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The temperature whose exitance at 580 nm is k times that of T; 0 when T or
// k is not positive and finite.
double ScaledPlanckTemperature(double temperature, double k);

// A colour temperature as a whole number of kelvin for a 32-bit field: the
// fraction is cut off after the value has been clamped to 0..2147483647
// (NaN gives 0), so that no conversion overflows.
int ColourTemperatureToInt(double kelvin);

// Bradford adaptation from the source white to the destination white (XYZ);
// the matrix is process-wide and read by CColorTriple::Adapt. Whites that give
// no finite cone ratio leave it as it was (the identity at start).
void ComputeAdaptation(const CColorTriple& sourceWhite, const CColorTriple& destinationWhite);
const Matrix3x3& GetAdaptationMatrix();
Matrix3x3 MatrixProduct(const Matrix3x3& a, const Matrix3x3& b);
// Gaussian elimination with partial pivoting; the matrix and right-hand side
// are overwritten. False (and a zero solution) for a singular system.
bool SolveLinear3(Matrix3x3& matrix, Vector3& rhs, Vector3& solution);
double Gaussian(double wavelength, double centre, double width);
