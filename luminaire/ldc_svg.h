// The light distribution curve drawn as an SVG picture: the polar diagram of
// the C0-C180 plane (solid) and the C90-C270 plane (dashed) in cd/klm, with
// 0 degrees pointing down, angle labels every 30 degrees, a radial scale in
// round steps and a legend. The viewBox is fixed (kLdcSvgSize square) and
// the root carries width and height, so a picture made from the bytes has a
// size.
#pragma once

#include <string>

#include "luminaire/model.h"

namespace luminaire {

inline constexpr int kLdcSvgSize = 400;

// Geometry of the drawing, for those who place things on it: the pole (the
// luminaire) and the radius that stands for the scale's outermost value.
inline constexpr double kLdcCentreX = 200;
inline constexpr double kLdcCentreY = 190;
inline constexpr double kLdcRadius = 150;

// The radial scale for curves that reach `maximum` (cd/klm): three to five
// rings of a round step (1, 2, 2.5 or 5 times a power of ten); the outermost
// ring, step * rings, is drawn at kLdcRadius. No rings for a maximum of 0 or
// less.
struct LdcScale {
    double step = 0;
    int rings = 0;
    double Outer() const { return step * rings; }
};
LdcScale ChooseLdcScale(double maximum);

// The ids of the two curve paths in the SVG.
inline constexpr const char* kLdcCurveC0C180 = "c0-c180";
inline constexpr const char* kLdcCurveC90C270 = "c90-c270";

// UTF-8 SVG text. C0 and C90 are drawn to the right of the vertical axis,
// C180 and C270 to the left; each curve joins the intensities at the
// distribution's gamma angles (the symmetry applied, as GetIntensity does).
// An empty distribution, or one without any light, draws the frame (grid,
// angle labels, legend) without curves or scale values.
std::string DrawLdcSvg(const PhotometricObjModel& p);

}  // namespace luminaire
