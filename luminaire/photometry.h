// Figures computed from an intensity distribution (the PhotometricObj's
// read-only values) and the intensity in any direction.
//
// Angles are in degrees: C from 0 to 360 around the vertical axis, gamma
// from 0 (nadir, straight down) to 180 (zenith).
#pragma once

#include <vector>

#include "luminaire/model.h"

namespace luminaire {

struct PhotometryFigures {
    // Four plane angles, measured from the nadir within a main plane:
    // [0], [1] the C0-C180 plane, [2], [3] the C90-C270 plane. In each plane
    // they are the outermost angles on the C0 (C90) side and on the C180
    // (C270) side at which the intensity has fallen to half of the plane's
    // own maximum (interpolated linearly), so a batwing's two peaks make one
    // beam. An angle is positive towards C0 (C90) and negative towards C180
    // (C270): a downlight of 60 degrees beam gives 30, -30, 30, -30, and a
    // beam tilted towards C0 shows two positive angles. A side that never
    // falls to half gives the end of the measured range (+-180 when measured
    // to the zenith); a plane without light gives 0, 0. Empty for an empty
    // distribution.
    std::vector<double> halfValueAngles;
    // The smallest gamma from the nadir beyond which no light is emitted
    // below the horizontal (0..90: 90 when light reaches the horizontal, 0
    // when there is none below), and likewise above it (90..180: 180 when
    // light reaches the zenith, 90 when there is none above). "No light"
    // is an intensity of 0 or less in every C plane; between two measured
    // angles the intensity is linear, and beyond the measured range it is 0.
    // Both 0 for an empty distribution.
    double cutoffBelow = 0, cutoffAbove = 0;
    // The largest stored intensity (cd/klm) and the C and gamma angles of its
    // first occurrence (C planes first, then gamma); -1 for both angles, and
    // 0 intensity, when the distribution is empty.
    double iMax = 0, cIMax = 0, gIMax = 0;
};

PhotometryFigures ComputeFigures(const PhotometricObjModel& p);

// The intensity (cd/klm) at (c, gamma), linear between C planes (across 360
// to the first plane) and between gamma angles. The symmetry is applied
// first, so a distribution that holds only the planes its symmetry needs
// answers for every direction: 1 uses the first plane, 2 mirrors C into
// 0..180, 3 into 270..90, 4 into 0..90. C is taken modulo 360; gamma is
// clamped to 0..180 and outside the measured gamma range the answer is 0.
// 0 for an empty distribution or one whose counts do not match.
double GetIntensity(const PhotometricObjModel& p, double c, double gamma);

}  // namespace luminaire
