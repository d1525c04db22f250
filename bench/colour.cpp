// The colour library's work for one lamp spectrum as the editor does it:
// a spectrum measured at 1 nm (401 raw samples, 380-780 nm) resampled onto
// the grid, its correlated colour temperature, and its colour rendering
// indices R1..R14 and Ra. No peer library; the times are per call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "colour/color_rendering.h"
#include "colour/spectrum.h"

namespace {

// A warm white LED: a blue peak and a broad phosphor band.
struct RawSpectrum {
    std::vector<LONG> wavelengths;
    std::vector<double> values;
    RawSpectrum()
    {
        for (LONG nm = 380; nm <= 780; ++nm) {
            const double blue = std::exp(-0.5 * std::pow((nm - 450.0) / 10.0, 2));
            const double phosphor = 0.9 * std::exp(-0.5 * std::pow((nm - 600.0) / 60.0, 2));
            wavelengths.push_back(nm);
            values.push_back(0.3 * blue + phosphor);
        }
    }
};

const RawSpectrum kRaw;

CSpectralDistribution Resampled()
{
    CSpectralDistribution s;
    s.SetSamples(static_cast<int>(kRaw.wavelengths.size()), kRaw.wavelengths.data(), kRaw.values.data());
    return s;
}

void BM_Resample(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(Resampled());
}

void BM_Cct(benchmark::State& state)
{
    const CSpectralDistribution s = Resampled();
    for (auto _ : state) benchmark::DoNotOptimize(s.GetCct());
}

void BM_ColourRendering(benchmark::State& state)
{
    CSpectralDistribution s = Resampled();
    s.SetParameter(s.GetCct());
    CColorRendering r;
    for (auto _ : state) {
        r.SetSpectrum(s);
        benchmark::DoNotOptimize(r.GetRa());
    }
}

// The whole path: raw samples to CCT and Ra.
void BM_CctAndRaFromRawSamples(benchmark::State& state)
{
    CColorRendering r;
    for (auto _ : state) {
        CSpectralDistribution s = Resampled();
        const double cct = s.GetCct();
        s.SetParameter(ColourTemperatureToInt(cct));
        r.SetSpectrum(s);
        benchmark::DoNotOptimize(r.GetRa());
    }
    CSpectralDistribution s = Resampled();
    state.counters["cct_K"] = s.GetCct();
    state.counters["Ra"] = r.GetRa();
}

}  // namespace

BENCHMARK(BM_Resample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cct)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColourRendering)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CctAndRaFromRawSamples)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
