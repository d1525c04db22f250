// The spectrum preview of the LampData Color page, headless: one spectrum
// change, as a typed intensity makes it, to the redrawn preview with new
// indices (the colour temperature, then R1..R14 and Ra, then a paint of the
// control, which draws off screen and copies), in the curve view and in the
// colour-rendering view. The peer does the bare colour-library computation
// (the same CCT and colour rendering) and paints the same curve with a bare
// QPainter on a plain QWidget of the same size: the band image stretched, the
// veil above the curve and the 80 lines. Each round of either ends with the
// widget painted (repaint).
#include "Tools/TYXEditor/pages/spectrum_preview.h"
#include "Tools/TYXEditor/res/resource.h"
#include "bench/ratio_reporter.h"
#include "colour/color_rendering.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr UINT kDialog = 9300;
constexpr int kPreview = 1038;

// The Color page's preview: 175 x 121 dialog units.
const char* const kScript = R"(
9300 DIALOGEX 0, 0, 443, 160
STYLE DS_SETFONT | WS_CHILD | WS_VISIBLE
FONT 8, "MS Shell Dlg"
BEGIN
    CONTROL "Button3", 1038, "Button", BS_OWNERDRAW | WS_TABSTOP, 251, 29, 175, 121
END
)";

// A warm white LED on the grid, normalised to 1 as the page's table holds
// it; each round changes one intensity back and forth.
struct Lamp {
    std::vector<double> values;
    int round = 0;
    Lamp()
    {
        for (int i = 0; i < kSpectrumGridSize; ++i) {
            const double nm = kSpectrumFirstNm + i * kSpectrumStepNm;
            const double blue = std::exp(-0.5 * std::pow((nm - 450.0) / 10.0, 2));
            const double phosphor = 0.9 * std::exp(-0.5 * std::pow((nm - 600.0) / 60.0, 2));
            values.push_back((0.3 * blue + phosphor) / 0.9);
        }
    }
    // The next spectrum: the 550 nm intensity typed anew, the parameter the
    // colour temperature the holder computes from it.
    CSpectralDistribution Next()
    {
        values[34] = (++round % 2) ? 0.61 : 0.59;
        CSpectralDistribution s(SPECTRUM_EMITTER, 0, values.data());
        s.SetParameter(ColourTemperatureToInt(s.GetCct()));
        return s;
    }
};

CWnd* g_host = nullptr;
CDialog* g_dialog = nullptr;
CSpectrumPreview* g_preview = nullptr;

void BM_Preview(benchmark::State& state, bool curve)
{
    ShowSpectrumCurve = curve ? TRUE : FALSE;
    Lamp lamp;
    QWidget* widget = g_preview->GetWidget();
    for (auto _ : state) {
        g_preview->SetSpectrum(lamp.Next());
        widget->repaint();
    }
    ShowSpectrumCurve = TRUE;
}

// The same curve as the preview's, drawn straight with QPainter.
class BareCurve : public QWidget {
public:
    BareCurve() : band_(LoadBand()) {}
    std::vector<double> values = std::vector<double>(kSpectrumGridSize, 0.0);
    double maximum = 1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double w = width();
        const double h = height();
        p.drawImage(QRectF(0, 0, w, h), band_);
        const double dx = w / 80.0;
        const double dy = h / maximum;
        QPolygonF veil;
        veil << QPointF(-1, -1);
        for (int i = 0; i < kSpectrumGridSize; ++i)
            veil << QPointF(-1 + i * dx, h - values[static_cast<std::size_t>(i)] * dy);
        veil << QPointF(w, -1);
        QPainterPath path;
        path.addPolygon(veil);
        path.closeSubpath();
        p.fillPath(path, QColor(240, 240, 240, 220));
        p.setPen(QPen(QColor(0, 0, 255), 1.0));
        for (int i = 0; i + 1 < kSpectrumGridSize; ++i)
            p.drawLine(QPointF(static_cast<int>(i * dx), static_cast<int>(h - values[static_cast<std::size_t>(i)] * dy + 1)),
                       QPointF(static_cast<int>((i + 1) * dx),
                               static_cast<int>(h - values[static_cast<std::size_t>(i + 1)] * dy + 1)));
    }

private:
    static QImage LoadBand()
    {
        const ui::ImageResource* res = ui::FindImageResource(ui::ImageKind::Bitmap, IDB_SPECTRUM_BAND);
        QImage image;
        if (res)
            image.loadFromData(res->bytes.data(), static_cast<int>(res->bytes.size()), "BMP");
        return image;
    }
    QImage band_;
};

BareCurve* g_bare = nullptr;

void BM_BareColourLibraryAndQPainter(benchmark::State& state)
{
    Lamp lamp;
    CColorRendering rendering;
    for (auto _ : state) {
        const CSpectralDistribution s = lamp.Next();
        rendering.SetSpectrum(s);
        benchmark::DoNotOptimize(rendering.GetRa());
        g_bare->values.assign(s.GetValues(), s.GetValues() + kSpectrumGridSize);
        g_bare->maximum = *std::max_element(g_bare->values.begin(), g_bare->values.end());
        g_bare->repaint();
    }
}

// The colour library's part alone: CCT and colour rendering.
void BM_ColourLibraryAlone(benchmark::State& state)
{
    Lamp lamp;
    CColorRendering rendering;
    for (auto _ : state) {
        rendering.SetSpectrum(lamp.Next());
        benchmark::DoNotOptimize(rendering.GetRa());
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Preview, curve, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Preview, colour_rendering, false)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareColourLibraryAndQPainter)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ColourLibraryAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

namespace {

void Report(const RatioReporter& reporter)
{
    const struct {
        const char* what;
        const char* ours;
    } figures[] = {
        {"curve view", "BM_Preview/curve/real_time"},
        {"colour-rendering view", "BM_Preview/colour_rendering/real_time"},
    };
    const auto peer = reporter.times.find("BM_BareColourLibraryAndQPainter/real_time");
    for (const auto& f : figures) {
        const auto ours = reporter.times.find(f.ours);
        if (ours == reporter.times.end()) continue;
        const double oursMs = ours->second / 1000.0;
        std::printf("%-22s %8.3f ms", f.what, oursMs);
        if (peer != reporter.times.end() && peer->second > 0)
            std::printf("  / bare colour library + QPainter %8.3f ms: %5.2f", peer->second / 1000.0,
                        ours->second / peer->second);
        std::printf("  under 5 ms: %s\n", oursMs < 5.0 ? "met" : "missed");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::testing::EnsureApplication();
    ui::RegisterResourceScript("bench_spectrum_preview.rc", kScript, std::strlen(kScript));
    auto host = std::make_unique<CWnd>();
    host->AttachWidget(new QWidget, true);
    host->GetWidget()->resize(800, 400);
    host->GetWidget()->show();
    auto dialog = std::make_unique<CDialog>(kDialog);
    auto preview = std::make_unique<CSpectrumPreview>();
    if (!dialog->Create(kDialog, host.get()) || !ui::SubclassDlgItem(*preview, kPreview, dialog.get())) {
        std::fprintf(stderr, "the preview was not made\n");
        return 1;
    }
    auto bare = std::make_unique<BareCurve>();
    bare->resize(preview->GetWidget()->size());
    bare->show();
    g_host = host.get();
    g_dialog = dialog.get();
    g_preview = preview.get();
    g_bare = bare.get();
    ui::testing::ProcessEvents();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Report(reporter);
    benchmark::Shutdown();

    bare.reset();
    dialog->DestroyWindow();
    ui::testing::ProcessEvents();
    preview.reset();
    dialog.reset();
    host.reset();
    ui::testing::ShutdownApplication();
    return 0;
}
