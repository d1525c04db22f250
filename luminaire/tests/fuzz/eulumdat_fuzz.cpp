// Eulumdat bytes into the light-emitting object and the photometric object;
// whatever is accepted must be a distribution the figures, the intensity
// lookup and the diagram can work on.
#include <cmath>
#include <string>

#include "luminaire/eulumdat.h"
#include "luminaire/ldc_svg.h"
#include "luminaire/photometry.h"
#include "platform/testing/fuzz.h"
#include "platform/win/errors.h"

// Both readers get the same bytes, so the light-emitting reader and the photometric reader must
// agree on every input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace luminaire;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    LightEmittingObjModel leo;
    // A non-default name makes any field a failing read touched show up in the comparison with the
    // copy `before`.
    leo.name = u"before";
    const LightEmittingObjModel before = leo;
    const HRESULT hr = ReadEulumdatLightEmitting(bytes, leo);
    PhotometricObjModel p;
    const HRESULT hp = ReadEulumdatPhotometry(bytes, p);
    // Either both readers accept the input or both refuse it.
    TYX_FUZZ_CHECK(SUCCEEDED(hr) == SUCCEEDED(hp));
    if (FAILED(hr)) {
        // A refusal must be one of exactly two error codes.
        TYX_FUZZ_CHECK(hr == HRESULT_FROM_WIN32(ERROR_INVALID_DATA) || hr == E_OUTOFMEMORY);
        TYX_FUZZ_CHECK(leo == before);
        return 0;
    }
    TYX_FUZZ_CHECK(leo.photometric && *leo.photometric == p);
    // Intensities are either empty or a full grid, for example 24 planes by 37 angles give 888
    // values.
    TYX_FUZZ_CHECK(p.intensities.size() == p.cAngles.size() * p.gammaAngles.size() || p.intensities.empty());
    TYX_FUZZ_CHECK(p.directRatios.size() == 10);
    TYX_FUZZ_CHECK(leo.lampData.size() <= static_cast<std::size_t>(kEulumdatMaxLampSets));
    // Strictly increasing, so repeated angles must not survive a successful read.
    for (std::size_t i = 1; i < p.cAngles.size(); ++i) TYX_FUZZ_CHECK(p.cAngles[i] > p.cAngles[i - 1]);
    for (std::size_t i = 1; i < p.gammaAngles.size(); ++i) TYX_FUZZ_CHECK(p.gammaAngles[i] > p.gammaAngles[i - 1]);

    const PhotometryFigures f = ComputeFigures(p);
    TYX_FUZZ_CHECK(std::isfinite(f.iMax) && std::isfinite(f.cutoffBelow) && std::isfinite(f.cutoffAbove));
    for (double a : f.halfValueAngles) TYX_FUZZ_CHECK(std::isfinite(a) && std::fabs(a) <= 180);
    // Some queried C and gamma angles need not be listed planes or angles, and the lookup must
    // still give finite values there.
    for (double c : {0.0, 33.0, 90.0, 181.0, 359.9})
        for (double g : {0.0, 45.5, 90.0, 180.0}) TYX_FUZZ_CHECK(std::isfinite(GetIntensity(p, c, g)));
    const std::string svg = DrawLdcSvg(p);
    // The closing tag shows that drawing ran to its end.
    TYX_FUZZ_CHECK(svg.find("</svg>") != std::string::npos);
    return 0;
}
