/*
 * Tests of the light distribution diagram and its scale, parsing the SVG that DrawLdcSvg returns
 * with pugixml. Synthetic distributions are built plane by plane over gamma 0 to 180 degrees. The
 * points of each curve path are read back to check their number and how far they reach. The
 * farthest point of a curve must lie at the radius that ChooseLdcScale gives the maximum and at
 * the angle of the peak. Empty input must still draw the frame. A table pins the round steps and
 * ring counts of the scale.
 */
#include "luminaire/ldc_svg.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "luminaire/photometry.h"
#include "platform/testing/temp_dir.h"

namespace luminaire {
namespace {

// Gamma 0, 5, ... 180; every plane of `planes` from f(c, gamma).
template <class F> PhotometricObjModel Distribution(std::vector<double> planes, F f)
{
    PhotometricObjModel p;
    p.cAngles = planes;
    // There are 37 gamma angles, and intensities are stored plane by plane, with all gammas of the
    // first plane before the next.
    for (int g = 0; g <= 180; g += 5) p.gammaAngles.push_back(g);
    for (double c : planes)
        for (double g : p.gammaAngles) p.intensities.push_back(std::fmax(0.0, f(c, g)));
    return p;
}

struct Pt {
    double x, y;
};

// Returns the points of the path with this id, empty if there is none.
std::vector<Pt> PathPoints(const pugi::xml_document& doc, const char* id)
{
    const pugi::xml_node path = doc.find_node([&](pugi::xml_node n) {
        return std::string(n.name()) == "path" && std::string(n.attribute("id").value()) == id;
    });
    std::vector<Pt> out;
    if (!path) return out;
    std::istringstream in(path.attribute("d").value());
    char op;
    Pt p;
    while (in >> op >> p.x >> p.y) out.push_back(p);
    return out;
}

TEST(LdcSvg, IsWellFormedSvgWithSizeScaleAnglesAndLegend)
{
    // The maximum is 300, at C0 and gamma 0, so the scale has three rings of 100.
    const PhotometricObjModel p = Distribution({0, 90, 180, 270}, [](double c, double g) { return 300 - c / 3 - g; });
    const std::string svg = DrawLdcSvg(p);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(svg.c_str())) << svg;
    const pugi::xml_node root = doc.child("svg");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
    EXPECT_STREQ(root.attribute("width").value(), "400");
    EXPECT_STREQ(root.attribute("height").value(), "400");
    EXPECT_STREQ(root.attribute("viewBox").value(), "0 0 400 400");

    std::vector<std::string> texts;
    for (const auto& t : doc.select_nodes("//text")) texts.push_back(t.node().child_value());
    const auto has = [&](const std::string& s) { return std::find(texts.begin(), texts.end(), s) != texts.end(); };
    for (int a = 0; a <= 180; a += 30) EXPECT_TRUE(has(std::to_string(a) + "\u00B0")) << a;
    EXPECT_TRUE(has("cd/klm"));
    EXPECT_TRUE(has("C0 - C180"));
    EXPECT_TRUE(has("C90 - C270"));
    // Maximum 300: three rings of 100.
    for (const char* v : {"100", "200", "300"}) EXPECT_TRUE(has(v)) << v;
    // No ring label above the maximum.
    EXPECT_FALSE(has("350"));

    // Two half planes of 37 angles each share one point: 2 * 37 - 1 = 73.
    EXPECT_EQ(PathPoints(doc, kLdcCurveC0C180).size(), 2 * p.gammaAngles.size() - 1);
    EXPECT_EQ(PathPoints(doc, kLdcCurveC90C270).size(), 2 * p.gammaAngles.size() - 1);
    // A curve counts as dashed when the element with this id has a stroke-dasharray attribute.
    const auto dashed = [&](const char* id) {
        return !doc.find_node([&](pugi::xml_node n) {
                       return std::string(n.attribute("id").value()) == id;
                   }).attribute("stroke-dasharray").empty();
    };
    EXPECT_FALSE(dashed(kLdcCurveC0C180));
    EXPECT_TRUE(dashed(kLdcCurveC90C270));

    // The validating parser agrees.
    tyx::testing::TempDir dir("ldc-svg");
    tyx::testing::WriteFile(dir / "ldc.svg", svg);
    // xmllint with --noout exits 0 only when it can parse the file.
    const auto run = tyx::testing::RunProgram("/usr/bin/xmllint", {"--noout", dir / "ldc.svg"}, dir.Path());
    EXPECT_EQ(run.code, 0) << run.err;
}

TEST(LdcSvg, FarthestPointOfTheCurveIsTheMaximum)
{
    // Each beam peaks at 30 (or 45) degrees in one half plane; the curve
    // holding it reaches farthest at that angle, at the radius the scale
    // gives the maximum.
    const struct {
        const char* what;
        PhotometricObjModel p;
        const char* curve;
        double theta;  // from the nadir, positive to the right (C0, C90)
    } cases[] = {
        {"C0 at 30", Distribution({0, 90, 180, 270}, [](double c, double g) { return c == 0 ? 870 - 8 * std::fabs(g - 30) : 100 - g; }),
         kLdcCurveC0C180, 30},
        {"C180 at 30", Distribution({0, 90, 180, 270}, [](double c, double g) { return c == 180 ? 870 - 8 * std::fabs(g - 30) : 100 - g; }),
         kLdcCurveC0C180, -30},
        {"C270 at 45", Distribution({0, 90, 180, 270}, [](double c, double g) { return c == 270 ? 43 - std::fabs(g - 45) : 10 - g; }),
         kLdcCurveC90C270, -45},
    };
    for (const auto& t : cases) {
        const PhotometryFigures f = ComputeFigures(t.p);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(DrawLdcSvg(t.p).c_str())) << t.what;
        const std::vector<Pt> points = PathPoints(doc, t.curve);
        ASSERT_FALSE(points.empty()) << t.what;
        Pt far = points[0];
        double best = -1;
        for (const Pt& pt : points)
            if (const double r = std::hypot(pt.x - kLdcCentreX, pt.y - kLdcCentreY); r > best) best = r, far = pt;
        // The maximum over the outer ring's value, times the drawing radius.
        const double expectedRadius = f.iMax / ChooseLdcScale(f.iMax).Outer() * kLdcRadius;
        EXPECT_NEAR(best, expectedRadius, 0.02) << t.what;
        // atan2(dx, dy) with y growing downward measures from the nadir, positive to the right.
        const double theta = std::atan2(far.x - kLdcCentreX, far.y - kLdcCentreY) * 180 / std::numbers::pi;
        EXPECT_NEAR(theta, t.theta, 0.05) << t.what;
        // No point may fall outside the outer ring.
        EXPECT_LE(best, kLdcRadius + 1e-9) << t.what;
    }
}

TEST(LdcSvg, EmptyDistributionDrawsTheFrameOnly)
{
    // A model with nothing in it and a single plane of zeros must both draw only the frame.
    for (const PhotometricObjModel& p : {PhotometricObjModel{}, Distribution({0}, [](double, double) { return 0; })}) {
        const std::string svg = DrawLdcSvg(p);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(svg.c_str()));
        EXPECT_TRUE(doc.select_nodes("//path").empty());
        // No scale group, because nothing is there to scale.
        EXPECT_FALSE(doc.select_node("//g[@id='scale']"));
        EXPECT_TRUE(doc.select_node("//g[@id='grid']/circle"));
        EXPECT_EQ(doc.select_nodes("//g[@id='angles']/text").size(), 12u);
        EXPECT_TRUE(doc.select_node("//g[@id='legend']"));
    }
}

TEST(LdcSvg, ScaleStepsAreRound)
{
    const struct {
        double maximum, step;
        int rings;
    } cases[] = {
        {2200, 500, 5}, {300, 100, 3}, {301, 100, 4}, {100, 20, 5}, {9.5, 2, 5}, {1, 0.2, 5},
        {12, 2.5, 5},   {0.3, 0.1, 3}, {1e6, 200000, 5}, {0, 0, 0}, {-5, 0, 0},
    };
    for (const auto& t : cases) {
        const LdcScale s = ChooseLdcScale(t.maximum);
        // The tolerance is relative to the step.
        EXPECT_NEAR(s.step, t.step, t.step * 1e-12) << t.maximum;
        EXPECT_EQ(s.rings, t.rings) << t.maximum;
        // Only a scale with rings has an outer value to compare.
        if (s.rings) {
            EXPECT_GE(s.Outer(), t.maximum);
        }
    }
}

}  // namespace
}  // namespace luminaire
