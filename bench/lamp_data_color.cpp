// One spectrum cell edit on the LampData Color page, driven through the real
// editor headless: a click into the intensity cell of 550 nm, the new value
// typed and Tab, which runs the whole chain (the table's listener, the
// command, the manager, the holder and the lamp object, the change
// notification, the refilled table, the colour temperature and the preview's
// new colour rendering indices) and ends with the preview painted; the time
// taken is that of the commit (Tab) to the painted preview, the click and
// the typing are counters beside it. The lamp has a spectrum of 81 points,
// 380 to 780 nm. The peer is a bare
// QTableWidget of the same rows: its cell is set, its change handler computes
// the colour temperature and the colour rendering of the same spectrum and
// repaints a plain widget of the preview's size.
#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/pages/lamp_data_color.h"
#include "Tools/TYXEditor/shell/child_frame.h"
#include "Tools/TYXEditor/shell/editor_app.h"
#include "Tools/TYXEditor/shell/editor_doc.h"
#include "Tools/TYXEditor/shell/editor_view.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/main_frame.h"
#include "Tools/TYXEditor/shell/view_holders.h"
#include "bench/editor_bench.h"
#include "bench/ratio_reporter.h"
#include "colour/color_rendering.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "platform/com/objidl.h"
#include "platform/ui/prompt.h"
#include "platform/ui/testing.h"
#include "platform/win/text.h"

#include <QApplication>
#include <QPainter>
#include <QTableWidget>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRow550 = 34;  // (550 - 380) / 5

bench::EditorRun* g_run = nullptr;

// A warm white LED on the 5 nm grid.
std::vector<double> WarmWhite()
{
    std::vector<double> values;
    for (int i = 0; i < kSpectrumGridSize; ++i) {
        const double nm = kSpectrumFirstNm + i * kSpectrumStepNm;
        const double blue = std::exp(-0.5 * std::pow((nm - 450.0) / 10.0, 2));
        const double phosphor = 0.9 * std::exp(-0.5 * std::pow((nm - 600.0) / 60.0, 2));
        values.push_back(std::round((0.3 * blue + phosphor) / 0.9 * 1e6) / 1e6);
    }
    return values;
}

luminaire::ProductModel LampProduct()
{
    luminaire::ProductModel m;
    m.manufacturer = u"Bench";
    luminaire::DataItemModel lum;
    lum.type = 1;
    lum.manufacturer = u"Bench Lum";
    luminaire::LightEmittingObjModel leo;
    leo.name = u"main";
    luminaire::LampDataModel lamp;
    lamp.name = {{1033, u"LED"}};
    lamp.noLamps = 1;
    lamp.colorTemperature = 3000;
    std::vector<luminaire::SpectrumPoint> points;
    const std::vector<double> values = WarmWhite();
    for (int i = 0; i < kSpectrumGridSize; ++i)
        points.push_back({kSpectrumFirstNm + i * kSpectrumStepNm, values[static_cast<std::size_t>(i)]});
    lamp.spectrum = points;
    leo.lampData = {lamp};
    lum.lightEmitting = {leo};
    m.dataItems = {lum};
    return m;
}

// A new intensity each round, never the one two rounds before (which the
// history would take for the undo of the last step).
std::u16string Typed(std::size_t round)
{
    return Utf8ToUtf16(std::to_string(10 + round % 80).insert(0, "0."));
}

void BM_SpectrumCellEdit(benchmark::State& state)
{
    ui::testing::ActivateWindow(g_run->Main());
    auto* doc = dynamic_cast<CTYXEditorDoc*>(g_run->App()->OpenDocumentFile(g_run->File().c_str()));
    ui::testing::ProcessEvents();
    CLeftView* view = g_run->ActiveTree();
    CTYXViewHolderProduct* root = view ? view->GetRootViewHolder() : nullptr;
    CTYXPropPageLampDataColor* page = nullptr;
    CTYXHolderLampData* lamp = nullptr;
    if (root && !root->DataItemViews().empty()) {
        auto* item = dynamic_cast<CTYXViewHolderDataItem*>(root->DataItemViews()[0].get());
        auto* leo = item && !item->LightEmittingObjViews().empty()
                        ? dynamic_cast<CTYXViewHolderLightEmittingObj*>(item->LightEmittingObjViews()[0].get())
                        : nullptr;
        CTYXViewHolder* entry = leo && !leo->LampDataViews().empty() ? leo->LampDataViews()[0].get() : nullptr;
        CTreeCtrl& tree = view->GetTreeCtrl();
        if (entry && ui::testing::ExpandTreeItem(&tree, root->GetTreeItem()) &&
            ui::testing::ExpandTreeItem(&tree, item->GetTreeItem()) &&
            ui::testing::ExpandTreeItem(&tree, leo->GetTreeItem()) &&
            ui::testing::ClickTreeItem(&tree, entry->GetTreeItem()) &&
            ui::testing::ChoosePropertyPage(view->GetEditorView()->GetPropertySheet(), 2)) {
            page = dynamic_cast<CTYXPropPageLampDataColor*>(view->GetEditorView()->GetActivePage());
            lamp = dynamic_cast<CTYXHolderLampData*>(entry->GetHolder());
        }
    }
    if (!page || !lamp || page->GetGrid().GetItemCount() != kSpectrumGridSize + 1) {
        state.SkipWithError("no Color page with the lamp's spectrum");
        if (doc) doc->OnCloseDocument();
        return;
    }
    CMyTable& grid = page->GetGrid();
    grid.EnsureVisible(kRow550, FALSE);
    QWidget* preview = page->GetPreview().GetWidget();
    const std::size_t before = doc->GetCommandManager().GetCount();
    std::size_t round = 0;
    // The benchmark's time is the edit from its commit on: Tab, everything
    // it runs, the events after it and the preview's paint. The click that
    // opens the editor and the typing stand outside it (the test kit's
    // click runs the application's idle work and paints the whole page);
    // each part of a round is a counter of its own.
    using Clock = std::chrono::steady_clock;
    double split[5] = {};
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        Clock::time_point mark = Clock::now();
        auto lap = [&](int i) {
            const Clock::time_point now = Clock::now();
            split[i] += std::chrono::duration<double, std::milli>(now - mark).count();
            mark = now;
        };
        ui::testing::ClickListCell(&grid, kRow550, 1);
        lap(0);
        ui::testing::TypeText(QApplication::focusWidget(), Typed(round));
        lap(1);
        state.ResumeTiming();
        mark = Clock::now();
        ui::testing::PressTab(page);
        lap(2);
        ui::testing::ProcessEvents();
        lap(3);
        preview->repaint();
        lap(4);
    }
    const char* names[] = {"open_ms", "type_ms", "tab_ms", "events_ms", "paint_ms"};
    for (int i = 0; i < 5; ++i) state.counters[names[i]] = benchmark::Counter(split[i], benchmark::Counter::kAvgIterations);
    TYX_SPECTRUM_VALUE point;
    const bool taken = lamp->GetSpectrumValue(550, point) && point.intensity == (10 + round % 80) / 100.0;
    if (!taken || doc->GetCommandManager().GetCount() - before != round)
        state.SkipWithError("the typed intensities did not reach the lamp as steps of the history");
    doc->OnCloseDocument();
    ui::testing::ProcessEvents();
}

// The peer: a plain widget painting the curve of the values.
class BareCurve : public QWidget {
public:
    std::vector<double> values;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(240, 240, 240));
        double maximum = 0;
        for (double v : values) maximum = std::max(maximum, v);
        if (maximum <= 0) return;
        const double dx = width() / 80.0;
        const double dy = height() / maximum;
        p.setPen(QPen(QColor(0, 0, 255), 1.0));
        for (std::size_t i = 0; i + 1 < values.size(); ++i)
            p.drawLine(QPointF(i * dx, height() - values[i] * dy), QPointF((i + 1) * dx, height() - values[i + 1] * dy));
    }
};

void BM_BareTableWidget(benchmark::State& state)
{
    QWidget host;
    host.resize(900, 500);
    auto* table = new QTableWidget(kSpectrumGridSize + 1, 2, &host);
    table->setGeometry(60, 40, 300, 300);
    auto* curve = new BareCurve;
    curve->setParent(&host);
    curve->setGeometry(380, 40, 262, 197);
    const std::vector<double> values = WarmWhite();
    for (int i = 0; i < kSpectrumGridSize; ++i) {
        table->setItem(i, 0, new QTableWidgetItem(QString::number(kSpectrumFirstNm + i * kSpectrumStepNm)));
        table->setItem(i, 1, new QTableWidgetItem(QString::number(values[static_cast<std::size_t>(i)], 'f', 6)));
    }
    CColorRendering rendering;
    QObject::connect(table, &QTableWidget::itemChanged, [&](QTableWidgetItem*) {
        std::vector<LONG> wavelengths;
        std::vector<double> column;
        for (int i = 0; i < kSpectrumGridSize; ++i) {
            wavelengths.push_back(table->item(i, 0)->text().toLong());
            column.push_back(table->item(i, 1)->text().toDouble());
        }
        CSpectralDistribution s;
        s.SetSamples(kSpectrumGridSize, wavelengths.data(), column.data());
        s.SetParameter(ColourTemperatureToInt(s.GetCct()));
        rendering.SetSpectrum(s);
        benchmark::DoNotOptimize(rendering.GetRa());
        curve->values = std::move(column);
        curve->repaint();
    });
    host.show();
    ui::testing::ProcessEvents();
    std::size_t round = 0;
    for (auto _ : state) {
        ++round;
        table->item(kRow550, 1)->setText(QString::fromStdU16String(Typed(round)));
        ui::testing::ProcessEvents();
    }
}

}  // namespace

BENCHMARK(BM_SpectrumCellEdit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareTableWidget)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    bench::EditorRun run;
    g_run = &run;
    if (!run.Start(LampProduct(), "lamp.tyx", false)) return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_SpectrumCellEdit/real_time");
    const auto peer = reporter.times.find("BM_BareTableWidget/real_time");
    if (ours != reporter.times.end()) {
        const double ms = ours->second / 1000.0;
        std::printf("spectrum cell edit, commit to redrawn preview %8.3f ms", ms);
        if (peer != reporter.times.end() && peer->second > 0)
            std::printf("  / bare QTableWidget + colour library + QPainter %8.3f ms: %5.2f", peer->second / 1000.0,
                        ours->second / peer->second);
        std::printf("  under 5 ms: %s\n", ms < 5.0 ? "met" : "missed");
    }
    benchmark::Shutdown();
    return run.Finish();
}
