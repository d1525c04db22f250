#include "luminaire/photometry.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace luminaire {
namespace {

bool Consistent(const PhotometricObjModel& p)
{
    const std::size_t nC = p.cAngles.size(), nG = p.gammaAngles.size();
    return nC > 0 && nG > 0 && nG <= p.intensities.size() / nC && p.intensities.size() == nC * nG;
}

// The last index i with a[i] <= x (0 when x lies below a[0]); a plain
// bisection that stays in bounds whatever order the values are in.
std::size_t Floor(const std::vector<double>& a, double x)
{
    std::size_t lo = 0, hi = a.size();
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (a[mid] <= x)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

// The intensity of plane c along gamma, linear between measured angles and
// 0 outside them.
double AlongGamma(const PhotometricObjModel& p, std::size_t c, double gamma)
{
    const std::vector<double>& g = p.gammaAngles;
    const std::size_t nG = g.size();
    if (!(gamma >= g.front() && gamma <= g.back())) return 0;
    const double* row = p.intensities.data() + c * nG;
    const std::size_t i = Floor(g, gamma);
    if (i + 1 >= nG || g[i + 1] <= g[i]) return row[i];
    const double t = (gamma - g[i]) / (g[i + 1] - g[i]);
    return row[i] + t * (row[i + 1] - row[i]);
}

double ReduceBySymmetry(int32_t symmetry, double c)
{
    switch (symmetry) {
    case 2: return c > 180 ? 360 - c : c;
    case 3:
        if (c > 90 && c < 270) {
            c = 180 - c;
            if (c < 0) c += 360;
        }
        return c;
    case 4:
        if (c > 180) c = 360 - c;
        return c > 90 ? 180 - c : c;
    default: return c;
    }
}

}  // namespace

double GetIntensity(const PhotometricObjModel& p, double c, double gamma)
{
    if (!Consistent(p) || !std::isfinite(c) || !std::isfinite(gamma)) return 0;
    gamma = gamma < 0 ? 0 : (gamma > 180 ? 180 : gamma);
    const std::vector<double>& C = p.cAngles;
    const std::size_t nC = C.size();
    if (p.symmetry == 1 || nC == 1) return AlongGamma(p, 0, gamma);
    c = std::fmod(c, 360.0);
    if (c < 0) c += 360;
    c = ReduceBySymmetry(p.symmetry, c);

    // Between two planes, or across 360 between the last and the first.
    std::size_t a, b;
    double t;
    if (c >= C.front() && c < C.back()) {
        a = Floor(C, c);
        b = a + 1 < nC ? a + 1 : a;
        const double span = C[b] - C[a];
        t = span > 0 ? (c - C[a]) / span : 0;
    } else {
        a = nC - 1;
        b = 0;
        const double span = C.front() + 360 - C.back();
        const double from = c >= C.back() ? c - C.back() : c + 360 - C.back();
        t = span > 0 ? from / span : 0;
        if (t < 0) t = 0;
        if (t > 1) t = 1;
    }
    const double ia = AlongGamma(p, a, gamma);
    if (t == 0) return ia;
    return ia + t * (AlongGamma(p, b, gamma) - ia);
}

namespace {

double Finite(double v) { return std::isfinite(v) ? v : 0; }

// The half-value boundaries of one main plane: the profile along the plane
// angle from the nadir, negative towards `back` and positive towards
// `front`.
void HalfValues(const PhotometricObjModel& p, double front, double back, std::vector<double>& out)
{
    const std::vector<double>& g = p.gammaAngles;
    std::vector<std::pair<double, double>> profile;  // (plane angle, intensity)
    profile.reserve(2 * g.size());
    for (std::size_t i = g.size(); i-- > 0;)
        if (g[i] > 0) profile.emplace_back(-g[i], Finite(GetIntensity(p, back, g[i])));
    for (double gamma : g) {
        double value = Finite(GetIntensity(p, front, gamma));
        // The nadir belongs to both halves.
        if (gamma == 0) value = (value + Finite(GetIntensity(p, back, 0))) / 2;
        profile.emplace_back(gamma, value);
    }

    double top = 0;
    for (const auto& point : profile) top = std::fmax(top, point.second);
    if (!(top > 0)) {
        out.push_back(0);
        out.push_back(0);
        return;
    }
    // The outermost points at half the maximum on either side, so that a
    // batwing's two peaks count as one beam.
    const double half = top / 2;
    const auto crossing = [&](std::size_t inside, std::size_t outside) {
        const auto [a0, i0] = profile[inside];
        const auto [a1, i1] = profile[outside];
        return a0 + (i0 - half) / (i0 - i1) * (a1 - a0);
    };
    std::size_t last = profile.size() - 1;
    while (profile[last].second < half) --last;
    const double forward = last + 1 < profile.size() ? crossing(last, last + 1) : profile.back().first;
    std::size_t first = 0;
    while (profile[first].second < half) ++first;
    const double backward = first > 0 ? crossing(first, first - 1) : profile.front().first;
    out.push_back(forward);
    out.push_back(backward);
}

}  // namespace

PhotometryFigures ComputeFigures(const PhotometricObjModel& p)
{
    PhotometryFigures f;
    if (!Consistent(p)) {
        f.cIMax = f.gIMax = -1;
        return f;
    }
    const std::size_t nC = p.cAngles.size(), nG = p.gammaAngles.size();

    std::size_t best = 0;
    for (std::size_t k = 1; k < p.intensities.size(); ++k)
        if (p.intensities[k] > Finite(p.intensities[best])) best = k;
    f.iMax = Finite(p.intensities[best]);
    f.cIMax = p.cAngles[best / nG];
    f.gIMax = p.gammaAngles[best % nG];

    HalfValues(p, 0, 180, f.halfValueAngles);
    HalfValues(p, 90, 270, f.halfValueAngles);

    // Light at gamma index g in any plane.
    std::vector<bool> lit(nG, false);
    for (std::size_t c = 0; c < nC; ++c)
        for (std::size_t g = 0; g < nG; ++g)
            if (p.intensities[c * nG + g] > 0) lit[g] = true;
    const std::vector<double>& G = p.gammaAngles;
    // The light ends at the next measured angle after the last lit one (the
    // intensity falls linearly to it), or at the last lit one when it is the
    // end of the measured range.
    const auto endAfter = [&](std::size_t g) { return g + 1 < nG ? G[g + 1] : G[g]; };
    f.cutoffBelow = 0;
    for (std::size_t g = nG; g-- > 0;)
        if (G[g] <= 90 && lit[g]) {
            f.cutoffBelow = std::fmin(endAfter(g), 90.0);
            break;
        }
    f.cutoffAbove = 90;
    for (std::size_t g = nG; g-- > 0;) {
        if (G[g] < 90) break;
        if (lit[g]) {
            f.cutoffAbove = std::fmax(endAfter(g), 90.0);
            break;
        }
    }
    return f;
}

}  // namespace luminaire
