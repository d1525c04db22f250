// The luminaire objects: a product of 200 data items with 4 light-emitting
// objects each, every one with a full distribution (24 C planes x 37 gamma
// angles) and a lamp, saved and opened as a TYX file (IPersistFile) and as
// XML (SaveToXmlFile / LoadFromXmlFile). The XML load is compared with
// pugixml's bare parse of the same file (pugi::xml_document::load_file):
// the ratio is what building the objects costs on top of reading the text,
// also on one processor, where the open has no second thread to convert
// the long lists of numbers on.
// The TYX open is compared with reading every stream of the same file
// through our compound-file layer alone: the ratio is what reading the
// streams into the model costs on top of their bytes. Every case is repeated
// and the fastest runs compared.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <string>

#include <pugixml.hpp>

#include "luminaire/interfaces.h"
#include "luminaire/objects.h"
#include "platform/com/objbase.h"
#include "platform/stg/stg.h"
#include "platform/win/text.h"
#include "bench/large_product.h"
#include "bench/ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

std::string g_dir;
ComPtr<IProduct> g_product;

std::u16string Path(const char* name)
{
    return Utf8ToUtf16(g_dir + "/" + name);
}

void Check(benchmark::State& state, HRESULT hr, const char* what)
{
    if (FAILED(hr)) state.SkipWithError(what);
}

void BM_SaveTyx(benchmark::State& state)
{
    ComPtr<IPersistFile> file;
    g_product->QueryInterface(IID_IPersistFile, file.ReleaseAndGetVoidAddressOf());
    const std::u16string path = Path("bench.tyx");
    for (auto _ : state) Check(state, file->Save(path.c_str(), FALSE), "save tyx");
}

void BM_OpenTyx(benchmark::State& state)
{
    const std::u16string path = Path("bench.tyx");
    for (auto _ : state) {
        ComPtr<IPersistFile> file;
        CoCreateInstance(CLSID_Product, nullptr, kTyxCreateContext, IID_IPersistFile, file.ReleaseAndGetVoidAddressOf());
        Check(state, file->Load(path.c_str(), STGM_SHARE_DENY_WRITE), "open tyx");
    }
}

void BM_SaveXml(benchmark::State& state)
{
    com::BStr path(Path("bench.xml"));
    for (auto _ : state) Check(state, g_product->SaveToXmlFile(path.Get()), "save xml");
}

void BM_OpenXml(benchmark::State& state)
{
    com::BStr path(Path("bench.xml"));
    for (auto _ : state) {
        ComPtr<IProduct> product;
        CoCreateInstance(CLSID_Product, nullptr, kTyxCreateContext, IID_IProduct, product.ReleaseAndGetVoidAddressOf());
        Check(state, product->LoadFromXmlFile(path.Get()), "open xml");
    }
}

// The same on one processor: the long lists are then converted on the
// reading's own thread.
void BM_OpenXmlOneProcessor(benchmark::State& state)
{
    cpu_set_t all, one;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return state.SkipWithError("sched_getaffinity");
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return state.SkipWithError("sched_setaffinity");
    BM_OpenXml(state);
    sched_setaffinity(0, sizeof all, &all);
}

void BM_PugixmlParse(benchmark::State& state)
{
    const std::string path = g_dir + "/bench.xml";
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_file(path.c_str())) state.SkipWithError("pugixml parse");
        benchmark::DoNotOptimize(doc.first_child());
    }
}

// Every stream's bytes, storage by storage, as the TYX open reads them.
HRESULT ReadAllStreams(IStorage* storage, std::vector<BYTE>& buffer, std::uint64_t& total)
{
    ComPtr<IEnumSTATSTG> elements;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, elements.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    for (STATSTG st{}; elements->Next(1, &st, nullptr) == S_OK; st = {}) {
        if (st.type == STGTY_STORAGE) {
            ComPtr<IStorage> child;
            hr = storage->OpenStorage(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                      child.ReleaseAndGetAddressOf());
            if (SUCCEEDED(hr)) hr = ReadAllStreams(child.Get(), buffer, total);
        } else if (st.type == STGTY_STREAM) {
            ComPtr<IStream> stream;
            hr = storage->OpenStream(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                     stream.ReleaseAndGetAddressOf());
            for (ULONG got = 0; SUCCEEDED(hr) && SUCCEEDED(hr = stream->Read(buffer.data(), static_cast<ULONG>(buffer.size()), &got)) && got;)
                total += got;
        }
        CoTaskMemFree(st.pwcsName);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

void BM_ReadTyxStreams(benchmark::State& state)
{
    const std::u16string path = Path("bench.tyx");
    std::vector<BYTE> buffer(65536);
    for (auto _ : state) {
        ComPtr<IStorage> root;
        std::uint64_t total = 0;
        HRESULT hr = StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                                    root.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) hr = ReadAllStreams(root.Get(), buffer, total);
        Check(state, hr, "read tyx streams");
        benchmark::DoNotOptimize(total);
    }
}

// The objects' own share: building the tree from a model and taking it back.
void BM_BuildFromModel(benchmark::State& state)
{
    const luminaire::ProductModel model = bench::LargeProduct();
    for (auto _ : state) {
        ComPtr<IProduct> product;
        Check(state, luminaire::CreateProduct(model, IID_IProduct, product.ReleaseAndGetVoidAddressOf()), "build");
    }
}

void BM_Snapshot(benchmark::State& state)
{
    for (auto _ : state) {
        luminaire::ProductModel model;
        Check(state, luminaire::SnapshotOf(g_product.Get(), model), "snapshot");
        benchmark::DoNotOptimize(model.dataItems.data());
    }
}

double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_BuildFromModel)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_SaveTyx)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_OpenTyx)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ReadTyxStreams)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_SaveXml)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_OpenXml)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_OpenXmlOneProcessor)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);

}  // namespace

int main(int argc, char** argv)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-luminaire-XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    g_dir = pattern;
    luminaire::RegisterObjectClasses();
    if (FAILED(luminaire::CreateProduct(bench::LargeProduct(), IID_IProduct, g_product.ReleaseAndGetVoidAddressOf())))
        return 1;
    // The files the open cases read.
    ComPtr<IPersistFile> file;
    g_product->QueryInterface(IID_IPersistFile, file.ReleaseAndGetVoidAddressOf());
    com::BStr xml(Path("bench.xml"));
    if (FAILED(file->Save(Path("bench.tyx").c_str(), FALSE)) || FAILED(g_product->SaveToXmlFile(xml.Get()))) return 1;
    std::error_code ec;
    std::printf("TYX file %.1f MiB, XML file %.1f MiB\n", fs::file_size(g_dir + "/bench.tyx", ec) / 1048576.0,
                fs::file_size(g_dir + "/bench.xml", ec) / 1048576.0);

    // Repeated in short runs and interleaved, the fastest runs compared: a
    // shared machine's load then weighs on every case alike. Flags given win.
    std::vector<char*> args = {argv[0], const_cast<char*>("--benchmark_repetitions=15"),
                               const_cast<char*>("--benchmark_min_time=0.1"),
                               const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                               const_cast<char*>("--benchmark_report_aggregates_only=true")};
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char* label, const char* ours, const char* peer) {
        const auto o = reporter.times.find(ours);
        const auto p = reporter.times.find(peer);
        if (o != reporter.times.end() && p != reporter.times.end() && p->second > 0)
            std::printf("%s: %.2f\n", label, o->second / p->second);
    };
    ratio("XML open / pugixml parse", "BM_OpenXml/real_time", "BM_PugixmlParse/real_time");
    ratio("XML open on one processor / pugixml parse", "BM_OpenXmlOneProcessor/real_time", "BM_PugixmlParse/real_time");
    ratio("TYX open / its streams read", "BM_OpenTyx/real_time", "BM_ReadTyxStreams/real_time");
    benchmark::Shutdown();
    g_product = nullptr;
    fs::remove_all(g_dir, ec);
    return 0;
}
