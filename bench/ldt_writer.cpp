// The editor's Eulumdat export: one light-emitting object with a full
// distribution (72 C planes x 181 gamma angles, no symmetry: 13032
// intensity lines) and two lamp sets, written into memory by CLdtWriter.
// The peer writes the same lines from the same getters with std::ostream
// << std::fixed << std::setprecision, the usual way of writing such a file;
// the ratio is what the locale-independent formatting costs or saves.
#include "Tools/TYXEditor/shell/ldt_writer.h"

#include "bench/ratio_reporter.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "platform/com/taskmem.h"
#include "platform/win/text.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <iomanip>
#include <sstream>
#include <string>

namespace {

// The object both writers read. main creates it before any benchmark runs and releases it before
// returning.
ComPtr<ILightEmittingObj> g_leo;

// Plane c, gamma g holds 412.35 - 2.125 g + 0.0625 c, stored plane by plane: 72 × 181 = 13032
// values. For c = 2 and g = 10 that is 412.35 - 21.25 + 0.125 = 391.225. The fractions make every
// line need its decimals formatted.
luminaire::LightEmittingObjModel MakeLeo()
{
    luminaire::LightEmittingObjModel leo;
    leo.name = u"Downlight";
    leo.eulumdat.companyIdentification = u"ACME";
    leo.eulumdat.luminaireName = u"Downlight 2x28W";
    leo.eulumdat.luminaireLength = 600;
    leo.eulumdat.lightOutputRatio = 78.5;
    leo.eulumdat.downwardFluxFraction = 100;
    leo.eulumdat.conversionFactor = 1;
    luminaire::PhotometricObjModel p;
    p.deltaC = 5;
    p.deltaG = 1;
    for (int c = 0; c < 72; ++c)
        p.cAngles.push_back(5.0 * c);
    for (int g = 0; g <= 180; ++g)
        p.gammaAngles.push_back(g);
    for (int c = 0; c < 72; ++c)
        for (int g = 0; g <= 180; ++g)
            p.intensities.push_back(412.35 - g * 2.125 + c * 0.0625);
    leo.photometric = p;
    // Two equal lamp sets, so the lamp loop of both writers runs twice.
    for (int i = 0; i < 2; ++i) {
        luminaire::LampDataModel lamp;
        lamp.name[2057] = u"T5";
        lamp.color[2057] = u"3000";
        lamp.noLamps = 1;
        lamp.totalFlux = 2600;
        lamp.totalLoad = 31;
        lamp.colorIndex = 80;
        leo.lampData.push_back(lamp);
    }
    return leo;
}

void BM_CLdtWriter(benchmark::State& state)
{
    // The writer is built once over the shared object. Each iteration writes into a fresh
    // ostringstream, so the stream's growth is part of every run. Taking the output's size through
    // DoNotOptimize keeps the write from being dropped.
    CLdtWriter writer(g_leo.Get());
    for (auto _ : state) {
        std::ostringstream out;
        if (FAILED(writer.WriteLdt(out))) state.SkipWithError("WriteLdt failed");
        benchmark::DoNotOptimize(out.str().size());
    }
}

// The same lines with the stream's own number formatting.
HRESULT WriteWithIostream(ILightEmittingObj* leo, std::ostream& out)
{
    ComPtr<IEulumdatData> d;
    if (FAILED(leo->QueryInterface(IID_IEulumdatData, d.ReleaseAndGetVoidAddressOf()))) return E_NOINTERFACE;
    ComPtr<IPhotometricObj> photometric;
    leo->get_PhotometricObj(photometric.ReleaseAndGetAddressOf());
    LONG l = 0;
    DOUBLE v = 0;
    BSTR s = nullptr;
    const char* end = "\r\n";
    // Under std::fixed, setprecision counts digits after the point: precision 1 writes 78.5 as
    // "78.5", and precision 0 writes 600 as "600".
    out << std::fixed;
    // The HRESULT is only passed through. The string the getter left in s is written, freed and
    // reset, so the next getter starts from null.
    auto text = [&](HRESULT hr) {
        out << Utf16ToAnsi(com::ViewOf(s)) << end;
        SysFreeString(s);
        s = nullptr;
        return hr;
    };
    auto number = [&](HRESULT hr, int decimals) {
        out << std::setprecision(decimals) << v << end;
        return hr;
    };
    text(d->get_CompanyIdentification(&s));
    d->get_TypeIndicator(&l);
    out << l << end;
    photometric->get_Symmetry(&l);
    out << l << end;
    d->get_CPlaneCount(&l);
    out << l << end;
    d->get_CPlaneDistance(&v);
    // Distances below 10 get one decimal, others none: the C plane distance 5 is written "5.0",
    // and a distance of 15 would be "15".
    number(S_OK, v < 10 ? 1 : 0);
    d->get_GammaCount(&l);
    out << l << end;
    d->get_GammaDistance(&v);
    number(S_OK, v < 10 ? 1 : 0);
    text(d->get_MeasurementReportNumber(&s));
    text(d->get_LuminaireName(&s));
    text(d->get_LuminaireNumber(&s));
    text(d->get_FileName(&s));
    text(d->get_DateUser(&s));
    number(d->get_LuminaireLength(&v), 0);
    number(d->get_LuminaireWidth(&v), 0);
    number(d->get_LuminaireHeight(&v), 0);
    number(d->get_LuminousAreaLength(&v), 0);
    number(d->get_LuminousAreaWidth(&v), 0);
    number(d->get_LuminousAreaHeightC0(&v), 0);
    number(d->get_LuminousAreaHeightC90(&v), 0);
    number(d->get_LuminousAreaHeightC180(&v), 0);
    number(d->get_LuminousAreaHeightC270(&v), 0);
    number(d->get_DownwardFluxFraction(&v), 1);
    number(d->get_LightOutputRatio(&v), 1);
    number(d->get_ConversionFactor(&v), 3);
    number(d->get_MeasurementTilt(&v), 1);
    LONG sets = 0;
    d->get_LampSetCount(&sets);
    out << sets << end;
    for (LONG i = 0; i < sets; ++i) {
        d->GetLampCount(i, &l);
        out << l << end;
        text(d->GetLampType(i, &s));
        number(d->GetLampFlux(i, &v), 0);
        text(d->GetLampColor(i, &s));
        d->GetLampColorRendering(i, &l);
        out << l << end;
        number(d->GetLampWattage(i, &v), 0);
    }
    // The ten direct ratios come as one fixed array, written with six decimals.
    DOUBLE ratios[10];
    d->get_DirectRatios(ratios);
    out << std::setprecision(6);
    for (const DOUBLE r : ratios)
        out << r << end;
    LONG n = 0;
    DOUBLE* block = nullptr;
    out << std::setprecision(1);
    d->get_CAngles(&n, &block);
    for (LONG i = 0; i < n; ++i)
        out << block[i] << end;
    // The angle and intensity blocks come from the task allocator and are freed here by the
    // caller. n is reused for the gamma block.
    CoTaskMemFree(block);
    d->get_GammaAngles(&n, &block);
    for (LONG i = 0; i < n; ++i)
        out << block[i] << end;
    CoTaskMemFree(block);
    LONG nC = 0, nG = 0;
    d->get_Intensities(&nC, &nG, &block);
    d->get_MaxIntensity(&v);
    // A maximum below 10 gets three decimals, anything else one. MakeLeo's intensities are all far
    // above 10, so 391.225 is written as "391.2".
    out << std::setprecision(v < 10 ? 3 : 1);
    // The intensity block is nC × nG values in one run, 13032 lines here.
    for (LONG i = 0; i < nC * nG; ++i)
        out << block[i] << end;
    CoTaskMemFree(block);
    return S_OK;
}

void BM_IostreamLines(benchmark::State& state)
{
    for (auto _ : state) {
        std::ostringstream out;
        WriteWithIostream(g_leo.Get(), out);
        benchmark::DoNotOptimize(out.str().size());
    }
}

BENCHMARK(BM_CLdtWriter)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_IostreamLines)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The classes are registered before the first object is created.
    luminaire::RegisterObjectClasses();
    if (FAILED(luminaire::CreateLightEmittingObj(MakeLeo(), IID_ILightEmittingObj, g_leo.ReleaseAndGetVoidAddressOf())))
        return 1;
    // Both write the same bytes, or the comparison means nothing.
    std::ostringstream ours, peer;
    // The benchmarks are only run when both writers give the same bytes. Otherwise the program
    // prints a message and exits with 1.
    if (FAILED(CLdtWriter(g_leo.Get()).WriteLdt(ours)) || FAILED(WriteWithIostream(g_leo.Get(), peer)) ||
        ours.str() != peer.str()) {
        std::fprintf(stderr, "the two writers disagree\n");
        return 1;
    }
    std::printf("file %.1f KiB\n", ours.str().size() / 1024.0);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The reporter keys times by run name. UseRealTime adds the "/real_time" suffix.
    const auto a = reporter.times.find("BM_CLdtWriter/real_time");
    const auto b = reporter.times.find("BM_IostreamLines/real_time");
    // A ratio below 1 means CLdtWriter is faster. The check on b also covers a run left out by a
    // benchmark filter and keeps the division off zero.
    if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
        std::printf("CLdtWriter / iostream lines: %.2f\n", a->second / b->second);
    benchmark::Shutdown();
    // The shared object is released before main returns.
    g_leo = nullptr;
    return 0;
}
