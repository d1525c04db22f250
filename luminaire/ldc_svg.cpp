/*
 * Renders a luminous intensity distribution as SVG text in a fixed 400-unit square. DrawLdcSvg
 * first checks that the intensity grid is complete (C planes times gamma angles). Profile then
 * samples the C0/C180 and C90/C270 planes through GetIntensity. Their largest value goes to
 * ChooseLdcScale, whose rings fix how many pixels one cd/klm spans. Curve turns each profile into
 * a path through Polar, and every number written passes through Num, so output is the same under
 * any locale and never shows "-0".
 */
#include "luminaire/ldc_svg.h"

#include <cmath>
#include <numbers>

#include "luminaire/photometry.h"
#include "platform/win/number_text.h"

namespace luminaire {
namespace {

// Fixed-point text, locale-independent, without "-0".
std::string Num(double v, int decimals = 2)
{
    // Non-finite values print as 0, so no NaN or infinity reaches the SVG.
    if (!std::isfinite(v)) v = 0;
    std::string s = FixedText(v, decimals);
    // Trailing zeros are trimmed only after a decimal point, so "100" keeps its zeros while
    // "12.50" becomes "12.5" and "3.00" becomes "3".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // For example, -0.001 at 2 decimals gives "-0.00", which the trimming reduces to "-0" and this
    // line turns into "0".
    if (s == "-0") s = "0";
    return s;
}

struct Point {
    double x, y;
};

// The point at plane angle theta (degrees from the nadir, positive to the
// right) and distance r from the pole.
Point Polar(double theta, double r)
{
    const double a = theta * std::numbers::pi / 180.0;
    // SVG y grows downward, so cos makes theta 0 point down. For example, Polar(0, r) is (200,
    // 190+r) and Polar(90, r) is (200+r, 190).
    return {kLdcCentreX + r * std::sin(a), kLdcCentreY + r * std::cos(a)};
}

// The intensities of one main plane along the plane angle, from the back
// half's largest gamma through the nadir to the front half's largest.
std::vector<std::pair<double, double>> Profile(const PhotometricObjModel& p, double front, double back)
{
    std::vector<std::pair<double, double>> out;
    const std::vector<double>& g = p.gammaAngles;
    // The reverse loop with i-- > 0 is safe on an empty list. It walks the back plane from its
    // largest gamma down, skipping gamma 0 so the nadir appears once, from the front loop. For
    // example, gammas {0, 90, 180} give thetas -180, -90, 0, 90, 180.
    for (std::size_t i = g.size(); i-- > 0;)
        if (g[i] > 0) out.emplace_back(-g[i], std::fmax(0.0, GetIntensity(p, back, g[i])));
    for (double gamma : g) out.emplace_back(gamma, std::fmax(0.0, GetIntensity(p, front, gamma)));
    return out;
}

void Curve(std::string& svg, const char* id, const std::vector<std::pair<double, double>>& profile, double scale,
           bool dashed)
{
    // An empty profile writes no path element at all.
    if (profile.empty()) return;
    svg += "<path id=\"";
    svg += id;
    svg += "\" fill=\"none\" stroke=\"";
    // The C90-C270 curve is red and dashed, and C0-C180 is solid blue; these match the legend
    // lines drawn at the end.
    svg += dashed ? "#c00000\" stroke-dasharray=\"6 4" : "#0030c0";
    svg += "\" stroke-width=\"1.5\" d=\"";
    bool first = true;
    for (const auto& [theta, value] : profile) {
        const Point pt = Polar(theta, value * scale);
        // The first point starts the path with M, and every later point adds an L segment.
        svg += first ? "M" : " L";
        svg += Num(pt.x) + " " + Num(pt.y);
        first = false;
    }
    svg += "\"/>\n";
}

}  // namespace

LdcScale ChooseLdcScale(double maximum)
{
    LdcScale s;
    // !(maximum > 0) also catches NaN, so a zero, negative or NaN maximum returns the empty scale
    // with no rings.
    if (!(maximum > 0) || !std::isfinite(maximum)) return s;
    // The target step is a fifth of the maximum. For example, maximum 730 gives raw 146 and
    // magnitude 100. Multiplier 1 gives 100, which is below raw; multiplier 2 gives 200, which is
    // enough. rings is then ceil(3.65) = 4, for an outer value of 800.
    const double raw = maximum / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        s.step = m * magnitude;
        // The small tolerance keeps an exact fit from gaining an extra ring through rounding. For
        // example, maximum 1000 gives step 200 and 5 rings, not 6. The last multiplier, 10, always
        // exceeds raw, so the loop ends with a step at least as large as raw.
        if (s.step >= raw * (1 - 1e-12)) break;
    }
    s.rings = static_cast<int>(std::ceil(maximum / s.step * (1 - 1e-12)));
    if (s.rings < 1) s.rings = 1;
    return s;
}

std::string DrawLdcSvg(const PhotometricObjModel& p)
{
    // The curves are drawn only when intensities fill the whole C-by-gamma grid; otherwise maximum
    // stays 0 and no scale is chosen.
    const bool hasData = !p.cAngles.empty() && !p.gammaAngles.empty() &&
                         p.intensities.size() == p.cAngles.size() * p.gammaAngles.size();
    std::vector<std::pair<double, double>> c0, c90;
    double maximum = 0;
    if (hasData) {
        // The front planes (C0, C90) go to the right of the vertical axis and their opposite
        // planes (C180, C270) to the left.
        c0 = Profile(p, 0, 180);
        c90 = Profile(p, 90, 270);
        for (const auto* profile : {&c0, &c90})
            for (const auto& point : *profile) maximum = std::fmax(maximum, point.second);
    }
    const LdcScale scale = ChooseLdcScale(maximum);
    // perUnit is pixels per cd/klm. For example, an outer value of 800 gives 150/800 = 0.1875.
    // Without rings it is 0 and no curve is drawn.
    const double perUnit = scale.rings ? kLdcRadius / scale.Outer() : 0;

    const std::string size = std::to_string(kLdcSvgSize);
    std::string svg;
    svg.reserve(8192);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + size + "\" height=\"" + size +
           "\" viewBox=\"0 0 " + size + " " + size + "\" font-family=\"sans-serif\">\n";
    // The frame is inset by half a unit so its stroke stays inside the square.
    svg += "<rect x=\"0.5\" y=\"0.5\" width=\"" + Num(kLdcSvgSize - 1) + "\" height=\"" + Num(kLdcSvgSize - 1) +
           "\" fill=\"#ffffff\" stroke=\"#000000\"/>\n";

    // Grid: the scale's rings (or the outer circle alone), the radial lines
    // every 30 degrees and their labels.
    svg += "<g id=\"grid\" fill=\"none\" stroke=\"#b0b0b0\" stroke-width=\"0.7\">\n";
    // Without a scale, the outer circle alone is drawn.
    const int rings = scale.rings ? scale.rings : 1;
    for (int i = 1; i <= rings; ++i)
        svg += "<circle cx=\"" + Num(kLdcCentreX) + "\" cy=\"" + Num(kLdcCentreY) + "\" r=\"" +
               Num(kLdcRadius * i / rings) + "\"/>\n";
    // Twelve radial lines are drawn, one every 30 degrees around the pole.
    for (int theta = 0; theta < 360; theta += 30) {
        const Point end = Polar(theta, kLdcRadius);
        svg += "<line x1=\"" + Num(kLdcCentreX) + "\" y1=\"" + Num(kLdcCentreY) + "\" x2=\"" + Num(end.x) +
               "\" y2=\"" + Num(end.y) + "\"/>\n";
    }
    svg += "</g>\n<g id=\"angles\" font-size=\"10\" fill=\"#000000\" text-anchor=\"middle\">\n";
    // The run goes -150..180 so that 180 at the top is labelled once, since -180 would land on the
    // same spot. abs makes both sides read 30 to 150.
    for (int theta = -150; theta <= 180; theta += 30) {
        // The labels sit 13 units outside the outer circle; the 3.5 offset lowers each baseline
        // toward the spoke's end.
        const Point at = Polar(theta, kLdcRadius + 13);
        svg += "<text x=\"" + Num(at.x) + "\" y=\"" + Num(at.y + 3.5) + "\">" + std::to_string(std::abs(theta)) +
               "\u00B0</text>\n";
    }
    svg += "</g>\n";
    if (scale.rings) {
        svg += "<g id=\"scale\" font-size=\"9\" fill=\"#404040\">\n";
        for (int i = 1; i <= scale.rings; ++i)
            svg += "<text x=\"" + Num(kLdcCentreX + 3) + "\" y=\"" + Num(kLdcCentreY - kLdcRadius * i / rings + 10) +
                   "\">" + Num(scale.step * i, 3) + "</text>\n";
        svg += "</g>\n";
    }
    svg += "<text x=\"10\" y=\"20\" font-size=\"11\">cd/klm</text>\n";

    // A distribution without any light has no curve to show.
    if (scale.rings) {
        // The two paths carry the ids declared in the header, so callers can find them in the
        // text.
        Curve(svg, kLdcCurveC0C180, c0, perUnit, false);
        Curve(svg, kLdcCurveC90C270, c90, perUnit, true);
    }

    // Legend.
    svg += "<g id=\"legend\" font-size=\"11\">\n";
    // The legend's sample lines copy each curve's colour and dash pattern at fixed spots near the
    // bottom of the square.
    svg += "<line x1=\"70\" y1=\"381\" x2=\"100\" y2=\"381\" stroke=\"#0030c0\" stroke-width=\"1.5\"/>\n";
    svg += "<text x=\"106\" y=\"385\">C0 - C180</text>\n";
    svg += "<line x1=\"220\" y1=\"381\" x2=\"250\" y2=\"381\" stroke=\"#c00000\" stroke-width=\"1.5\" "
           "stroke-dasharray=\"6 4\"/>\n";
    svg += "<text x=\"256\" y=\"385\">C90 - C270</text>\n";
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace luminaire
