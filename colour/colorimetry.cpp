/*
 * Holds colour conversions that work in place on CColorTriple, whose three fields mean different
 * things at each stage: x, y, Y with luminance in z, then XYZ, sRGB, linear RGB, or h, l, s.
 * Callers chain the steps, for example IntegrateXyz, then XyYToXyz, then XyzToSrgb. Temperature
 * estimates use Robertson lines built at compile time. A Bradford adaptation matrix is kept in
 * g_adaptation, set by ComputeAdaptation and applied by Adapt. Degenerate or non-finite input
 * usually ends in a fixed fallback such as zeros or white rather than NaN.
 */
#include "colour/colorimetry.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

#include "colour/spectrum.h"
#include "storage/archive.h"

namespace {

bool Finite(double x) { return std::isfinite(x); }

// Wavelength in nm of grid index i.
constexpr double GridNm(int i) { return kSpectrumFirstNm + kSpectrumStepNm * i; }

// Robertson's lines with the reciprocal temperatures in 1/K; the 0 mired
// line gets the smallest positive double so that 1 / M stays finite.
struct RobertsonLine {
    double m, u, v, t;
};
// Wraps the array so that a constexpr function can return it by value.
struct RobertsonTable {
    RobertsonLine line[std::size(colour_tables::kRobertson)];
};
constexpr RobertsonTable MakeRobertson()
{
    RobertsonTable r{};
    for (std::size_t i = 0; i < std::size(colour_tables::kRobertson); ++i) {
        const auto& l = colour_tables::kRobertson[i];
        r.line[i] = {l.mired == 0 ? DBL_MIN : l.mired * 1e-6, l.u, l.v, l.t};
    }
    return r;
}
constexpr RobertsonTable kRobertsonLines = MakeRobertson();

// Bradford cone response matrix and its inverse, held in single precision.
constexpr float kBradford[3][3] = {
    {0.8951f, 0.2664f, -0.1614f}, {-0.7502f, 1.7135f, 0.0367f}, {0.0389f, -0.0685f, 1.0296f}};
constexpr float kBradfordInverse[3][3] = {
    {0.986993f, -0.147054f, 0.159963f}, {0.432305f, 0.51836f, 0.049291f}, {-0.008529f, 0.040043f, 0.968487f}};

// Process-wide: identity until ComputeAdaptation succeeds, and read by Adapt and
// GetAdaptationMatrix.
Matrix3x3 g_adaptation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// The sRGB transfer pair: linear below the small threshold, a 2.4 power above it.
double Compand(double c) { return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }
double Linearise(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Results outside 0..1 are kept; the callers clamp or normalise afterwards.
void LinearRgbFromXyz(CColorTriple& c)
{
    const double r = 3.24070846415681 * c.x - 1.5372591668668105 * c.y - 0.4985703912695685 * c.z;
    const double g = -0.969257353104432 * c.x + 1.8759951569004292 * c.y + 0.041555549798501124 * c.z;
    const double b = 0.05563507095221964 * c.x - 0.2039957973524973 * c.y + 1.0570695712583245 * c.z;
    c = {r, g, b};
}

bool AllFinite(const CColorTriple& c) { return Finite(c.x) && Finite(c.y) && Finite(c.z); }

// Shared end of GetNormalizedRgb and GetNormalizedLinearRgb.
CColorTriple NormaliseByLuminance(CColorTriple c)
{
    // Negatives become 0, then each component is divided by the weighted luminance (the Y row of
    // SrgbToXyz), so the result has luminance 1. A zero or non-finite luminance gives white (1, 1,
    // 1).
    c.x = std::max(c.x, 0.0);
    c.y = std::max(c.y, 0.0);
    c.z = std::max(c.z, 0.0);
    const double f = 0.212656 * c.x + 0.715158 * c.y + 0.0721856 * c.z;
    if (!(f > 0) || !Finite(f) || !AllFinite(c)) return {1, 1, 1};
    c = {c.x / f, c.y / f, c.z / f};
    return AllFinite(c) ? c : CColorTriple{1, 1, 1};
}

}  // namespace

// ---- CVec2D

void CVec2D::Serialize(CArchiveBase& archive)
{
    // Stores x then y; loading reads the same order through locals before assigning.
    if (archive.IsStoring()) {
        archive.Write(x);
        archive.Write(y);
    } else {
        double a = 0;
        double b = 0;
        archive.Read(a);
        archive.Read(b);
        x = a;
        y = b;
    }
}

CVec2D CVec2D::operator/(double k) const
{
    // Division by zero or by a non-finite k gives a default-constructed vector.
    if (k == 0 || !Finite(k)) return {};
    return {x / k, y / k};
}

bool IntersectSegments(const CVec2D& a, const CVec2D& b, const CVec2D& p, const CVec2D& q, CVec2D* point)
{
    // Solves q + s·b = p + t·a by cross products; nearly parallel segments (|det| < 0.0001) count
    // as no hit, and a hit needs both s and t within 0..1, so it lies on both segments.
    const double det = a.x * b.y - b.x * a.y;
    if (!(std::fabs(det) >= 0.0001)) return false;
    const CVec2D d = p - q;
    const double s = (a.x * d.y - d.x * a.y) / det;
    const double t = (b.x * d.y - d.x * b.y) / det;
    if (!(s >= 0 && s <= 1 && t >= 0 && t <= 1)) return false;
    if (point) *point = q + s * b;
    return true;
}

// ---- CColorTriple

const ColourMatchingFunctions& Cie1931TwoDegreeObserver()
{
    static constexpr ColourMatchingFunctions kTable{colour_tables::kXBar, colour_tables::kYBar, colour_tables::kZBar};
    return kTable;
}

void CColorTriple::IntegrateXyz(const CSpectralDistribution& spectrum, const ColourMatchingFunctions& table)
{
    double X = 0, Y = 0, Z = 0;
    const double* v = spectrum.GetValues();
    // Sums over the shared grid; a spectrum with equal-energy values yields the observer's white
    // point.
    for (int i = 0; i < kSpectrumGridSize; ++i) {
        X += v[i] * table.xBar[i];
        Y += v[i] * table.yBar[i];
        Z += v[i] * table.zBar[i];
    }
    const double sum = X + Y + Z;
    // A zero or non-finite X + Y + Z leaves chromaticity 0, 0 and keeps Y only if it is finite.
    if (sum == 0 || !Finite(sum)) {
        *this = {0, 0, Finite(Y) ? Y : 0};
        return;
    }
    *this = {X / sum, Y / sum, Y};
}

void CColorTriple::XyYToXyz()
{
    // y = 0 has no defined XYZ, so the result is black. For x = 0.3127, y = 0.329, Y = 1: X ≈
    // 0.9505, Z ≈ 1.0891.
    if (y == 0) {
        *this = {0, 0, 0};
        return;
    }
    const double Y = z;
    *this = {x * Y / y, Y, (1 - x - y) * Y / y};
}

void CColorTriple::XyzToSrgb()
{
    LinearRgbFromXyz(*this);
    *this = {Compand(x), Compand(y), Compand(z)};
}

void CColorTriple::SrgbToXyz()
{
    const double r = Linearise(x), g = Linearise(y), b = Linearise(z);
    *this = {0.412424 * r + 0.357579 * g + 0.180464 * b, 0.212656 * r + 0.715158 * g + 0.0721856 * b,
             0.0193324 * r + 0.119193 * g + 0.950444 * b};
}

void CColorTriple::Clamp(double lo, double hi)
{
    for (double* c : {&x, &y, &z}) {
        // The negated test also sends NaN to lo.
        if (!(*c >= lo)) *c = lo;
        if (*c > hi) *c = hi;
    }
}

bool CColorTriple::ComputeCct(double& temperature) const
{
    // Near-black input has no temperature.
    if (x < 1e-10 && y < 1e-10 && z < 1e-10) return false;
    if (!(y > 0) || !AllFinite(*this)) return false;
    const double den = x + 15 * y + 3 * z;
    if (den == 0 || !Finite(den)) return false;
    const double u = 4 * x / den;
    const double v = 6 * y / den;
    if (!Finite(u) || !Finite(v)) return false;
    const auto& lines = kRobertsonLines.line;
    // Signed distance from u, v to each isotemperature line; where the sign flips between
    // neighbours, the reciprocal temperature is interpolated by the perpendicular distances and
    // inverted. No sign change means the point lies outside the table's range, and the result is
    // false.
    double dPrev = (v - lines[0].v) - lines[0].t * (u - lines[0].u);
    for (std::size_t i = 1; i < std::size(lines); ++i) {
        const double d = (v - lines[i].v) - lines[i].t * (u - lines[i].u);
        if ((d < 0) != (dPrev < 0)) {
            const double dj1 = dPrev / std::sqrt(1 + lines[i - 1].t * lines[i - 1].t);
            const double dj = d / std::sqrt(1 + lines[i].t * lines[i].t);
            const double m = lines[i - 1].m + dj1 / (dj1 - dj) * (lines[i].m - lines[i - 1].m);
            const double t = 1 / m;
            if (!(t > 0) || !Finite(t)) return false;
            temperature = t;
            return true;
        }
        dPrev = d;
    }
    return false;
}

void CColorTriple::ClipToSrgbGamut()
{
    static const CVec2D red(0.64, 0.33);
    static const CVec2D green(0.30, 0.60);
    static const CVec2D blue(0.15, 0.06);
    static const CVec2D white(0.3127, 0.329);
    // A chromaticity outside the sRGB triangle moves to where its segment toward the D65 white
    // crosses an edge. A point inside crosses no edge and is left alone, and z (luminance) is
    // never changed.
    const CVec2D p(x, y);
    const CVec2D s = white - p;
    const CVec2D* edges[3][2] = {{&blue, &green}, {&green, &red}, {&red, &blue}};
    for (const auto& e : edges) {
        CVec2D hit;
        if (IntersectSegments(s, *e[1] - *e[0], p, *e[0], &hit)) {
            x = hit.x;
            y = hit.y;
            return;
        }
    }
}

void CColorTriple::IntegrateBlackbody(double temperature)
{
    *this = {0, 0, 0};
    if (!(temperature > 0) || !Finite(temperature)) return;
    // Relative to the largest of the exitances at 380, 580 and 780 nm.
    const double top = std::max({LogPlanckExitance(380, temperature), LogPlanckExitance(580, temperature),
                                 LogPlanckExitance(780, temperature)});
    double X = 0, Y = 0, Z = 0;
    for (int i = 0; i < kSpectrumGridSize; ++i) {
        const double m = std::exp(LogPlanckExitance(GridNm(i), temperature) - top);
        X += m * colour_tables::kXBar[i];
        Y += m * colour_tables::kYBar[i];
        Z += m * colour_tables::kZBar[i];
    }
    *this = {X, Y, Z};
}

void CColorTriple::BlackbodyChromaticity(double temperature)
{
    IntegrateBlackbody(temperature);
    // Leaves x, y chromaticity with z = y, so a following XyYToXyz gives X + Y + Z = 1.
    const double sum = x + y + z;
    if (!(sum > 0) || !Finite(sum)) {
        *this = {0, 0, 0};
        return;
    }
    *this = {x / sum, y / sum, y / sum};
}

void CColorTriple::ScaleTriple(double k)
{
    x *= k;
    y *= k;
    z *= k;
}

void CColorTriple::PowerTriple(double e)
{
    // Sign-preserving power, so negative components stay negative.
    for (double* c : {&x, &y, &z}) *c = *c < 0 ? -std::pow(-*c, e) : std::pow(*c, e);
}

void CColorTriple::XyzToLinearRgb() { LinearRgbFromXyz(*this); }

void CColorTriple::XyYToLinearRgb()
{
    XyYToXyz();
    XyzToLinearRgb();
}

void CColorTriple::SrgbToChromaticity()
{
    SrgbToXyz();
    const double sum = x + y + z;
    if (sum == 0 || !Finite(sum)) {
        *this = {0, 0, 0};
        return;
    }
    *this = {x / sum, y / sum, y / sum};
}

void CColorTriple::HslToRgb()
{
    const double h = x, l = y, s = z;
    // A saturation that IsNearlyZero accepts gives grey at lightness l.
    if (IsNearlyZero(s)) {
        *this = {l, l, l};
        return;
    }
    const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    const double m1 = 2 * l - m2;
    // Maps a hue in degrees, wrapped once into 0..360, onto the ramp between m1 and m2. For h = 0,
    // l = 0.5, s = 1, m2 = 1 and m1 = 0, giving (1, 0, 0).
    auto hue = [&](double a) {
        if (a > 360) a -= 360;
        if (a < 0) a += 360;
        if (a < 60) return m1 + (m2 - m1) * a / 60;
        if (a < 180) return m2;
        if (a < 240) return m1 + (m2 - m1) * (240 - a) / 60;
        return m1;
    };
    *this = {hue(h + 120), hue(h), hue(h - 120)};
}

void CColorTriple::RgbToHsl()
{
    Clamp(0, 1);
    const double r = x, g = y, b = z;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double l = (mx + mn) / 2;
    double h = 0, s = 0;
    // Channels within 0.0001 of each other count as grey with hue and saturation 0. Output is
    // stored as h, l, s to match HslToRgb.
    if (!(std::fabs(mx - mn) < 0.0001)) {
        const double d = mx - mn;
        s = l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
        const double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
        if (r == mx) h = (bc - gc + 6) * 60;
        if (g == mx) h = (rc - bc + 2) * 60;
        if (b == mx) h = (gc - rc + 4) * 60;
        if (h > 360) h -= 360;
    }
    *this = {h, l, s};
}

void CColorTriple::Adapt()
{
    const auto& m = g_adaptation;
    *this = {m[0][0] * x + m[0][1] * y + m[0][2] * z, m[1][0] * x + m[1][1] * y + m[1][2] * z,
             m[2][0] * x + m[2][1] * y + m[2][2] * z};
}

// ---- free functions

double ScaledPlanckTemperature(double temperature, double k)
{
    // Planck's law solved for temperature at 580 nm. The result is the temperature whose exitance
    // there is k times that of `temperature`, with λ in metres and 0.01438… the second radiation
    // constant. A non-positive or non-finite k, exitance or result gives 0.
    if (!(k > 0) || !Finite(k)) return 0;
    const double m = PlanckExitance(580, temperature);
    if (!(m > 0)) return 0;
    constexpr double l = 580e-9;
    const double c1 = 2.0 * 3.14159265358979323846 * 6.626176e-34 * 299792458.0 * 299792458.0;
    const double t = 0.014387863142323088 / (l * std::log1p(c1 / (std::pow(l, 5) * k * m)));
    return Finite(t) && t > 0 ? t : 0;
}

int ColourTemperatureToInt(double kelvin)
{
    // Truncates toward zero; NaN and non-positive values give 0, and large values clamp to
    // INT_MAX.
    if (!(kelvin > 0)) return 0;
    if (kelvin >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(kelvin);
}

void ComputeAdaptation(const CColorTriple& sourceWhite, const CColorTriple& destinationWhite)
{
    Matrix3x3 m{}, mi{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            m[i][j] = kBradford[i][j];
            mi[i][j] = kBradfordInverse[i][j];
        }
    auto cone = [&](const CColorTriple& w) {
        Vector3 c{};
        for (int i = 0; i < 3; ++i) c[i] = m[i][0] * w.x + m[i][1] * w.y + m[i][2] * w.z;
        return c;
    };
    const Vector3 s = cone(sourceWhite);
    const Vector3 d = cone(destinationWhite);
    Matrix3x3 diag{};
    for (int i = 0; i < 3; ++i) {
        // Builds M⁻¹ · diag(dest / source cone response) · M. Any zero source response or
        // non-finite ratio returns early and leaves the previous matrix in place.
        diag[i][i] = d[i] / s[i];
        if (s[i] == 0 || !Finite(diag[i][i])) return;
    }
    g_adaptation = MatrixProduct(MatrixProduct(mi, diag), m);
}

const Matrix3x3& GetAdaptationMatrix() { return g_adaptation; }

Matrix3x3 MatrixProduct(const Matrix3x3& a, const Matrix3x3& b)
{
    Matrix3x3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}

bool SolveLinear3(Matrix3x3& a, Vector3& b, Vector3& x)
{
    // Gaussian elimination with partial pivoting that overwrites a and b; x stays zero when a
    // pivot is zero or a result is not finite.
    x = {0, 0, 0};
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        if (a[col][col] == 0 || !Finite(a[col][col])) return false;
        for (int r = col + 1; r < 3; ++r) {
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < 3; ++c) a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
    }
    Vector3 s{};
    for (int r = 2; r >= 0; --r) {
        double v = b[r];
        for (int c = r + 1; c < 3; ++c) v -= a[r][c] * s[c];
        s[r] = v / a[r][r];
        if (!Finite(s[r])) return false;
    }
    x = s;
    return true;
}

double Gaussian(double wavelength, double centre, double width)
{
    // width spans two standard deviations: 10 nm from the centre with width 20 gives q = 1 and
    // exp(-0.5) ≈ 0.607.
    const double q = 2 * (wavelength - centre) / width;
    return std::exp(-0.5 * q * q);
}

// ---- colorimetric members of the spectrum

double CSpectralDistribution::GetCct() const
{
    CColorTriple c;
    c.IntegrateXyz(*this);
    c.XyYToXyz();
    double t = 0;
    // 0 when ComputeCct finds no temperature.
    return c.ComputeCct(t) ? t : 0.0;
}

CColorTriple CSpectralDistribution::GetNormalizedRgb(double level) const
{
    CColorTriple c;
    // Below level 100, a blackbody takes the chromaticity of the Planckian at
    // ScaledPlanckTemperature(m_parameter, level); otherwise the spectrum itself is integrated.
    if (level < 100 && m_type == SPECTRUM_BLACKBODY && m_parameter > 0)
        c.BlackbodyChromaticity(ScaledPlanckTemperature(m_parameter, level));
    else
        c.IntegrateXyz(*this);
    c.XyYToXyz();
    c.XyzToSrgb();
    return NormaliseByLuminance(c);
}

CColorTriple CSpectralDistribution::GetNormalizedLinearRgb(double level) const
{
    CColorTriple c;
    if (level < 100 && m_type == SPECTRUM_BLACKBODY && m_parameter > 0)
        c.BlackbodyChromaticity(ScaledPlanckTemperature(m_parameter, level));
    else
        c.IntegrateXyz(*this);
    c.XyYToXyz();
    c.XyzToLinearRgb();
    return NormaliseByLuminance(c);
}

CColorTriple CSpectralDistribution::GetDisplayColor() const
{
    CColorTriple c;
    // A reflectance is seen under D65, with its luminance taken from RelativeLuminance rather than
    // from the integration.
    if (m_type == SPECTRUM_REFLECTANCE) {
        c.IntegrateXyz(MultiplySpectra(*this, D65Spectrum));
        c.z = RelativeLuminance(*this, D65Spectrum);
        c.ClipToSrgbGamut();
        c.XyYToXyz();
        c.XyzToSrgb();
        c.Clamp(0, 1);
        return c;
    }
    c = GetNormalizedRgb(100);
    c.SrgbToXyz();
    const double sum = c.x + c.y + c.z;
    if (!(sum > 0) || !Finite(sum)) return {1, 1, 1};
    // Emitters keep only their chromaticity and get a fixed Y of 0.88; the square root at the end
    // brightens the result further.
    c = {c.x / sum, c.y / sum, 0.88};
    c.ClipToSrgbGamut();
    c.XyYToXyz();
    c.XyzToSrgb();
    // Rounding on the gamut edge can leave a component a hair below 0.
    c.Clamp(0, 1);
    return {std::sqrt(c.x), std::sqrt(c.y), std::sqrt(c.z)};
}
