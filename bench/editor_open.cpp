// The editor's File Open of the large product (bench/large_product.h) at
// every size of bench/scaling.h, driven through the real editor headless:
// the TYX file opened into a tree frame (the document, its holders, the
// tree of the product shown and painted; not expanded), the document closed
// after each round. The peer is the luminaire objects opening the same file
// alone: a Product made by its class and loaded from the file. Both are
// also measured for the peak memory they add, each in a process of its own.
#include "Tools/TYXEditor/shell/editor_doc.h"
#include "bench/editor_bench.h"
#include "bench/large_product.h"
#include "bench/ratio_reporter.h"
#include "bench/scaling.h"
#include "luminaire/interfaces.h"
#include "luminaire/objects.h"
#include "platform/com/objbase.h"
#include "platform/com/objidl.h"
#include "platform/com/oleauto.h"
#include "platform/ui/testing.h"
#include "platform/win/text.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

bench::EditorRun* g_run = nullptr;
// The product's file at each size.
std::map<int, std::u16string> g_files;

// Writes the product of n data items beside the editor's own file.
bool WriteProduct(int n, const std::u16string& path)
{
    ComPtr<IPersistFile> file;
    return SUCCEEDED(luminaire::CreateProduct(bench::LargeProduct(n), IID_IPersistFile,
                                              file.ReleaseAndGetVoidAddressOf())) &&
           SUCCEEDED(file->Save(path.c_str(), FALSE));
}

// File Open: the document with its tree frame, shown and painted.
CDocument* EditorOpen(const std::u16string& path)
{
    CDocument* doc = g_run->App()->OpenDocumentFile(path.c_str());
    ui::testing::ProcessEvents();
    return doc;
}

bool EditorOpened(CDocument* doc)
{
    CLeftView* tree = g_run->ActiveTree();
    return doc && tree && tree->GetDocument() == doc && tree->GetTreeCtrl().GetRootItem() != nullptr;
}

void CloseDocument(CDocument* doc)
{
    if (doc) doc->OnCloseDocument();
    ui::testing::ProcessEvents();
}

// The objects alone: the product the editor's document makes, loaded from
// the file as the document loads it.
ComPtr<IProduct> ObjectsOpen(const std::u16string& path)
{
    ComPtr<IProduct> product;
    if (FAILED(CoCreateInstance(CLSID_Product, nullptr, CLSCTX_ALL, IID_IProduct,
                                reinterpret_cast<void**>(product.ReleaseAndGetAddressOf()))) ||
        !product)
        return nullptr;
    com::BStr name(path);
    if (FAILED(product->LoadFromFile(name.Get()))) return nullptr;
    return product;
}

void BM_EditorOpen(benchmark::State& state)
{
    const std::u16string& path = g_files[static_cast<int>(state.range(0))];
    ui::testing::ActivateWindow(g_run->Main());
    for (auto _ : state) {
        CDocument* doc = EditorOpen(path);
        state.PauseTiming();
        const bool opened = EditorOpened(doc);
        CloseDocument(doc);
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("the product did not open into a tree frame");
            break;
        }
    }
}

void BM_ObjectsOpen(benchmark::State& state)
{
    const std::u16string& path = g_files[static_cast<int>(state.range(0))];
    for (auto _ : state) {
        ComPtr<IProduct> product = ObjectsOpen(path);
        state.PauseTiming();
        const bool opened = product != nullptr;
        product = nullptr;
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("the objects did not open the product");
            break;
        }
    }
}

// The fastest of the repetitions: the least disturbed by other load.
double Fastest(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

void Register()
{
    for (int n : bench::kScalingSizes) {
        // The small sizes take a few milliseconds a round: more rounds.
        const double minTime = n >= 3200 ? 3.0 : 1.0;
        benchmark::RegisterBenchmark("EditorOpen", BM_EditorOpen)
            ->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(3)
            ->ComputeStatistics("min", Fastest)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark("ObjectsOpen", BM_ObjectsOpen)
            ->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(minTime)->Repetitions(3)
            ->ComputeStatistics("min", Fastest)->ReportAggregatesOnly(true);
    }
}

std::string Pattern(const char* name, int n)
{
    const double minTime = n >= 3200 ? 3.0 : 1.0;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s/%d/min_time:%.3f/repeats:3/real_time", name, n, minTime);
    return buf;
}

// Beside the real times, the processor times of the same runs: on a loaded
// machine they show the ratio that waiting for a processor blurs.
class Reporter : public RatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        RatioReporter::ReportRuns(runs);
        for (const auto& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                cpuTimes[r.run_name.str()] = r.GetAdjustedCPUTime();
    }
    std::map<std::string, double> cpuTimes;
};

std::vector<double> Times(const std::map<std::string, double>& all, const char* name)
{
    std::vector<double> times;
    for (int n : bench::kScalingSizes) {
        const auto it = all.find(Pattern(name, n));
        times.push_back(it == all.end() ? std::numeric_limits<double>::quiet_NaN() : it->second);
    }
    return times;
}

// The peak memory each open adds, in a process of its own (MiB), measured
// before the timed rounds: memory they freed stays with the process and
// would be taken again without counting. What the writing of the files
// left is given back first, and the editor has opened and closed the
// smallest product once.
std::vector<double> g_editorPeak, g_objectsPeak;

void MeasurePeaks()
{
    const auto mib = [](long kib) { return kib < 0 ? std::numeric_limits<double>::quiet_NaN() : kib / 1024.0; };
    // What the first document of a run sets up once (fonts, styles, the
    // frames' resources) is no part of an open's memory.
    CloseDocument(EditorOpen(g_files[bench::kScalingSizes.front()]));
    for (int n : bench::kScalingSizes) {
        const std::u16string& path = g_files[n];
        ::malloc_trim(0);
        g_editorPeak.push_back(mib(bench::PeakKiB([&] { return EditorOpened(EditorOpen(path)); })));
        ::malloc_trim(0);
        g_objectsPeak.push_back(mib(bench::PeakKiB([&] { return ObjectsOpen(path) != nullptr; })));
    }
}

void Report(const Reporter& reporter)
{
    bench::ScalingTable table("Editor File Open of the large product (N data items)", bench::kScalingSizes);
    const std::vector<double> editor = Times(reporter.times, "EditorOpen");
    const std::vector<double> objects = Times(reporter.times, "ObjectsOpen");
    table.Add("editor File Open into a tree frame", editor, "ms");
    table.Add("objects' own TYX open", objects, "ms");
    table.AddRatio("editor / objects", editor, objects, 2.0);
    const std::vector<double> editorCpu = Times(reporter.cpuTimes, "EditorOpen");
    const std::vector<double> objectsCpu = Times(reporter.cpuTimes, "ObjectsOpen");
    table.Add("editor open, processor time", editorCpu, "ms");
    table.Add("objects' open, processor time", objectsCpu, "ms");
    table.AddRatio("editor / objects, processor", editorCpu, objectsCpu, 2.0);

    table.Add("editor peak memory at open", g_editorPeak, "MiB");
    table.Add("objects' peak memory at open", g_objectsPeak, "MiB");
    table.AddRatio("editor / objects, memory", g_editorPeak, g_objectsPeak, 1.5);
    table.Print();
}

} // namespace

int main(int argc, char** argv)
{
    bench::EditorRun run;
    g_run = &run;
    // The editor starts without a document; its own file is the smallest.
    const int first = bench::kScalingSizes.front();
    if (!run.Start(bench::LargeProduct(first), "large" + std::to_string(first) + ".tyx", false)) return 1;
    const std::u16string& own = run.File();
    const std::u16string folder = own.substr(0, own.find_last_of(u'/') + 1);
    for (int n : bench::kScalingSizes) {
        g_files[n] = n == first ? own : folder + u"large" + Utf8ToUtf16(std::to_string(n)) + u".tyx";
        if (n != first && !WriteProduct(n, g_files[n])) {
            std::fprintf(stderr, "cannot write the product of %d data items\n", n);
            return 1;
        }
    }
    MeasurePeaks();
    benchmark::Initialize(&argc, argv);
    Register();
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Report(reporter);
    benchmark::Shutdown();
    return run.Finish();
}
