// The intensity table page (IValues) of a PhotometricObj with a distribution
// of 72 C planes x 181 gamma angles (13,032 intensities), driven through the
// real editor headless: a click on a PhotometricObj entry in the tree, whose
// sheet opens on its IValues page (the page the entry showed last), builds
// the sheet anew, makes the page and fills its table; the clicks alternate
// between two such entries so that each round builds the page again. The
// peer fills a bare QTreeWidget of the page's table size with the same
// columns and the same "%.3f" cells and shows it. Each round of either runs
// the events to the end, paints included.
#include "Tools/TYXEditor/pages/photometric_obj_ivalues.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/child_frame.h"
#include "Tools/TYXEditor/shell/editor_app.h"
#include "Tools/TYXEditor/shell/editor_view.h"
#include "Tools/TYXEditor/shell/left_view.h"
#include "Tools/TYXEditor/shell/main_frame.h"
#include "Tools/TYXEditor/shell/view_holders.h"
#include "bench/editor_bench.h"
#include "bench/ratio_reporter.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "platform/com/objidl.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/win/number_text.h"

#include <QApplication>
#include <QHeaderView>
#include <QTreeWidget>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// 72 C planes at 5 degrees cover 0 to 355 and 181 gammas at 1 degree cover 0 to 180, so 72 x 181 =
// 13,032 intensities.
constexpr int kCPlanes = 72;
constexpr int kGammas = 181;
constexpr int kIValuesPage = 1;

bench::EditorRun* g_run = nullptr;

// The intensities are stored C plane by C plane, with (c, g) at index g + c * 181; with offset 0,
// c = 2 and g = 10 give 500 - 25 + 0.5 + 0.0625 = 475.5625, and the smallest value, at c = 0 and g
// = 180, is 50.0625.
luminaire::PhotometricObjModel Distribution(double offset)
{
    luminaire::PhotometricObjModel p;
    p.name = u"large";
    for (int c = 0; c < kCPlanes; ++c) p.cAngles.push_back(5.0 * c);
    for (int g = 0; g < kGammas; ++g) p.gammaAngles.push_back(1.0 * g);
    for (int c = 0; c < kCPlanes; ++c)
        for (int g = 0; g < kGammas; ++g) p.intensities.push_back(offset + 500.0 - 2.5 * g + 0.25 * c + 0.0625);
    return p;
}

// One data item holding two light-emitting objects, with distributions offset by 0 and by 100;
// these give the two PhotometricObj entries the benchmark alternates between.
luminaire::ProductModel Product()
{
    luminaire::ProductModel m;
    m.manufacturer = u"Bench";
    luminaire::DataItemModel item;
    item.type = 1;
    for (int i = 0; i < 2; ++i) {
        luminaire::LightEmittingObjModel leo;
        leo.name = i == 0 ? u"first" : u"second";
        leo.photometric = Distribution(i * 100.0);
        luminaire::LampDataModel lamp;
        lamp.noLamps = 1;
        lamp.totalFlux = 1000;
        leo.lampData.push_back(lamp);
        item.lightEmitting.push_back(leo);
    }
    m.dataItems = {item};
    return m;
}

std::vector<CTYXViewHolder*> g_entries;
// Starts at 740 x 430 and takes the real table widget's size whenever ShowsWholeTable finds one,
// which main's checks do before any benchmark runs, so the peer's tree matches the page's table.
QSize g_tableSize(740, 430);

bool Click(CTYXViewHolder* entry)
{
    CLeftView* view = g_run->ActiveTree();
    return view && ui::testing::ClickTreeItem(&view->GetTreeCtrl(), entry->GetTreeItem());
}

// The IValues page the click showed, with all its cells.
bool ShowsWholeTable(CTYXViewHolder* entry)
{
    CTYXEditorView* form = g_run->ActiveTree() ? g_run->ActiveTree()->GetEditorView() : nullptr;
    auto* page = form ? dynamic_cast<CTYXPropPagePhotometricObjIValues*>(form->GetActivePage()) : nullptr;
    // The active page must be of the IValues page type, have a window, and belong to this entry
    // rather than the one shown before.
    if (!page || !page->GetSafeHwnd() || form->GetCurrentViewHolder() != entry) return false;
    CListCtrl& table = page->GetTable();
    if (QWidget* w = table.GetWidget()) g_tableSize = w->size();
    // 181 rows, 73 header columns (the gamma column plus the 72 C planes) and text in the last
    // cell of the last row show that the fill reached its end.
    return table.GetItemCount() == kGammas && table.GetHeaderCtrl()->GetItemCount() == kCPlanes + 1 &&
           !table.GetItemText(kGammas - 1, kCPlanes).empty();
}

void BM_ShowIntensityPage(benchmark::State& state)
{
    std::size_t round = 0;
    for (auto _ : state) {
        // round % 2 alternates the two entries, so each click replaces the other entry's sheet and
        // the page is built again.
        CTYXViewHolder* entry = g_entries[round++ % 2];
        const bool clicked = Click(entry);
        // The check is paused out of the timing, so a round's time is the click alone with
        // everything it runs.
        state.PauseTiming();
        const bool shown = clicked && ShowsWholeTable(entry);
        state.ResumeTiming();
        if (!shown) {
            // A failed round marks the benchmark with an error and leaves the loop, so no time is
            // reported for a page that did not fill.
            state.SkipWithError("the click did not show the whole intensity table");
            break;
        }
    }
}

QString ThreeDecimals(double v) { return QString::fromStdString(FixedText(v, 3)); }

// Each round builds a new tree with the page's header and cells, shows it at the page table's size
// and times that.
void BM_BareTreeWidget(benchmark::State& state)
{
    const luminaire::PhotometricObjModel p = Distribution(0);
    QWidget host;
    host.resize(g_tableSize + QSize(20, 20));
    host.show();
    // Settling before the loop keeps the host's own showing out of the first timed round.
    bench::Settle();
    for (auto _ : state) {
        auto* tree = new QTreeWidget(&host);
        tree->setRootIsDecorated(false);
        tree->setColumnCount(kCPlanes + 1);
        QStringList labels{QStringLiteral("GAngle / CPlane")};
        for (double c : p.cAngles) labels << ThreeDecimals(c);
        tree->setHeaderLabels(labels);
        tree->setColumnWidth(0, 95);
        for (int c = 1; c <= kCPlanes; ++c) tree->setColumnWidth(c, 60);
        QList<QTreeWidgetItem*> items;
        for (int g = 0; g < kGammas; ++g) {
            auto* item = new QTreeWidgetItem;
            item->setText(0, ThreeDecimals(p.gammaAngles[static_cast<std::size_t>(g)]));
            for (int c = 0; c < kCPlanes; ++c) {
                // Reads the layout that Distribution stores: g = 10 and c = 2 read index 372.
                item->setText(c + 1, ThreeDecimals(p.intensities[static_cast<std::size_t>(g + c * kGammas)]));
                item->setTextAlignment(c + 1, Qt::AlignRight | Qt::AlignVCenter);
            }
            items << item;
        }
        tree->addTopLevelItems(items);
        tree->resize(g_tableSize);
        tree->show();
        bench::Settle();
        // Deleting the tree, and settling the events this leaves, are kept out of the time.
        state.PauseTiming();
        delete tree;
        bench::Settle();
        state.ResumeTiming();
    }
}

}  // namespace

// With --benchmark_repetitions the fastest repetition of each is compared.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
// MinTime and UseRealTime become part of the benchmark's name, "/min_time:2.000/real_time", which
// is the name Report looks up.
BENCHMARK(BM_ShowIntensityPage)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_BareTreeWidget)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0)
    ->ComputeStatistics("min", Fastest);

namespace {

// Prints our time over the peer's and checks it against two goals: at most 1.5 times the peer, and
// under 100 ms.
void Report(const RatioReporter& reporter)
{
    // One run, or the fastest of the repetitions.
    const auto find = [&](const std::string& name) {
        const auto fastest = reporter.times.find(name + "_min");
        // With repetitions the "_min" statistic exists and is used; a single run has only the
        // plain name.
        return fastest != reporter.times.end() ? fastest : reporter.times.find(name);
    };
    const auto ours = find("BM_ShowIntensityPage/min_time:2.000/real_time");
    const auto peer = find("BM_BareTreeWidget/min_time:2.000/real_time");
    // Returns without printing when either result is missing or the peer's time is not positive,
    // which avoids a division by zero.
    if (ours == reporter.times.end() || peer == reporter.times.end() || peer->second <= 0) return;
    // A smaller ratio is better: ours at 30 ms over a peer at 20 ms gives 1.50, which still meets
    // the 1.5x goal.
    const double ratio = ours->second / peer->second;
    std::printf("intensity page of %d x %d: %8.2f ms / bare QTreeWidget %8.2f ms: %5.2f  (within 1.5x: %s, "
                "under 100 ms: %s)\n",
                kCPlanes, kGammas, ours->second, peer->second, ratio, ratio <= 1.5 ? "met" : "missed",
                ours->second < 100.0 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv)
{
    bench::EditorRun run;
    g_run = &run;
    if (!run.Start(Product(), "large_distribution.tyx", true)) return 1;
    ui::testing::ProcessEvents();
    CLeftView* view = g_run->ActiveTree();
    CTYXViewHolderProduct* root = view ? view->GetRootViewHolder() : nullptr;
    auto* item = root && !root->DataItemViews().empty()
                     ? dynamic_cast<CTYXViewHolderDataItem*>(root->DataItemViews()[0].get())
                     : nullptr;
    // The product must open with exactly the two light-emitting entries that Product built.
    if (!item || item->LightEmittingObjViews().size() != 2) {
        std::fprintf(stderr, "the product did not open\n");
        return 1;
    }
    // Both entries open on their IValues page from now on.
    CTreeCtrl& tree = view->GetTreeCtrl();
    ui::testing::ExpandTreeItem(&tree, root->GetTreeItem());
    ui::testing::ExpandTreeItem(&tree, item->GetTreeItem());
    for (const auto& leoEntry : item->LightEmittingObjViews()) {
        auto* leo = dynamic_cast<CTYXViewHolderLightEmittingObj*>(leoEntry.get());
        ui::testing::ExpandTreeItem(&tree, leo->GetTreeItem());
        CTYXViewHolder* entry = leo->GetPhotometricObjView();
        CPropertySheet* sheet = view->GetEditorView()->GetPropertySheet();
        // The first click opens the entry's sheet, page index 1 is chosen and the full table is
        // checked; any failure exits with 1 before timing.
        if (!Click(entry) || !ui::testing::ChoosePropertyPage(sheet, kIValuesPage) || !ShowsWholeTable(entry)) {
            std::fprintf(stderr, "the intensity page did not show\n");
            return 1;
        }
        // Only entries whose page showed in full are kept, so g_entries holds both of them when
        // the loop ends.
        g_entries.push_back(entry);
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Report(reporter);
    benchmark::Shutdown();
    return run.Finish();
}
