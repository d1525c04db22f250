// What the seed programs of the luminaire targets (and of storage_object)
// write: products of realistic size and Eulumdat files as photometry
// laboratories publish them.
#pragma once

#include <string>

#include "luminaire/model.h"
#include "luminaire/tests/sample_models.h"

namespace fuzz_seeds {

// A distribution of `planes` C planes over the whole circle and `angles`
// gamma angles from 0 to 180 degrees, falling off with gamma.
inline void FillDistribution(luminaire::PhotometricObjModel& p, int planes, int angles, double salt)
{
    p.cAngles.clear();
    p.gammaAngles.clear();
    for (int c = 0; c < planes; ++c) p.cAngles.push_back(360.0 * c / planes);
    for (int g = 0; g < angles; ++g) p.gammaAngles.push_back(180.0 * g / (angles - 1));
    p.intensities.resize(static_cast<std::size_t>(planes) * static_cast<std::size_t>(angles));
    for (std::size_t k = 0; k < p.intensities.size(); ++k)
        p.intensities[k] = 300.0 - 1.6 * p.gammaAngles[k % static_cast<std::size_t>(angles)] + salt;
}

// A product of `items` data items, each with a distribution of 24 C planes
// and 37 gamma angles.
inline luminaire::ProductModel Catalogue(int items)
{
    luminaire::ProductModel p = luminaire::samples::Product();
    const luminaire::DataItemModel model = p.dataItems[0];
    p.dataItems.clear();
    for (int i = 0; i < items; ++i) {
        luminaire::DataItemModel d = model;
        FillDistribution(*d.lightEmitting[0].photometric, 24, 37, i);
        p.dataItems.push_back(std::move(d));
    }
    return p;
}

// An Eulumdat file without symmetry (isym 0) of `planes` C planes and
// `angles` gamma angles, with two lamp sets; CR LF line ends.
inline std::string EulumdatText(int planes, int angles)
{
    std::string s;
    auto line = [&](const std::string& text) { s += text + "\r\n"; };
    line("ACME Lighting Ltd.");
    line("1");  // point source with symmetry about the vertical axis
    line("0");  // no symmetry
    line(std::to_string(planes));
    line(std::to_string(360.0 / planes));
    line(std::to_string(angles));
    line(std::to_string(180.0 / (angles - 1)));
    line("Report 2026-117, goniophotometer G2");
    line("Downlight 2 x 18 W high resolution");
    line("DL-218-HR");
    line("dl218hr.ldt");
    line("2026-03-01 lab");
    for (const char* v : {"210", "0", "95", "180", "0", "0", "0", "0", "0"}) line(v);
    line("100");   // downward flux fraction
    line("78.5");  // light output ratio
    line("1.0");
    line("0");
    line("2");  // lamp sets
    for (int set = 0; set < 2; ++set) {
        line("2");
        line("TC-D 18W/840");
        line("2400");
        line("4000");
        line("1B");
        line("41");
    }
    for (int i = 1; i <= 10; ++i) line(std::to_string(0.3 + i * 0.06));
    for (int c = 0; c < planes; ++c) line(std::to_string(360.0 * c / planes));
    for (int g = 0; g < angles; ++g) line(std::to_string(180.0 * g / (angles - 1)));
    for (int c = 0; c < planes; ++c)
        for (int g = 0; g < angles; ++g) line(std::to_string(320.0 - 1.7 * 180.0 * g / (angles - 1) + c % 7));
    return s;
}

}  // namespace fuzz_seeds
