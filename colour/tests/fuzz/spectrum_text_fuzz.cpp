// Spectrum text from a file or a database column: parse it as UTF-16 and as
// bytes widened one by one, then fill a spectrum and compute its colour.
#include "platform/testing/fuzz.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "colour/color_rendering.h"
#include "colour/spectrum_text.h"

namespace {

void Check(const std::u16string& text)
{
    std::vector<LONG> w;
    std::vector<double> v;
    if (!ParseSpectrumText(text, w, v)) return;
    TYX_FUZZ_CHECK(!w.empty() && w.size() == v.size() && w.size() <= kMaxSpectrumTextPoints);
    TYX_FUZZ_CHECK(std::adjacent_find(w.begin(), w.end(), [](LONG a, LONG b) { return a >= b; }) == w.end());
    for (double x : v) TYX_FUZZ_CHECK(std::isfinite(x));

    // What is written reads back to the same wavelengths.
    std::u16string again;
    SpectrumToText(static_cast<int>(w.size()), w.data(), v.data(), again);
    std::vector<LONG> w2;
    std::vector<double> v2;
    TYX_FUZZ_CHECK(ParseSpectrumText(again, w2, v2) && w2 == w);

    CSpectralDistribution s;
    if (!SpectrumFromText(text, s)) return;
    const double cct = s.GetCct();
    TYX_FUZZ_CHECK(std::isfinite(cct) && cct >= 0);
    const CColorTriple c = s.GetDisplayColor();
    TYX_FUZZ_CHECK(c.x >= 0 && c.x <= 1 && c.y >= 0 && c.y <= 1 && c.z >= 0 && c.z <= 1);
    s.SetParameter(ColourTemperatureToInt(cct));
    CColorRendering r;
    r.SetSpectrum(s);
    if (r.IsComputed()) TYX_FUZZ_CHECK(r.GetRa() <= 100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Check(std::u16string(data, data + size));
    std::u16string wide(size / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    Check(wide);
    return 0;
}
