// The luminaire objects: a product of 200 data items with 4 light-emitting
// objects each, every one with a full distribution (24 C planes x 37 gamma
// angles) and a lamp, saved and opened as a TYX file (IPersistFile) and as
// XML (SaveToXmlFile / LoadFromXmlFile). The XML load is compared with
// pugixml's bare parse of the same file (pugi::xml_document::load_file):
// the ratio is what building the objects costs on top of reading the text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <pugixml.hpp>

#include "luminaire/interfaces.h"
#include "luminaire/objects.h"
#include "platform/com/objbase.h"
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

void BM_PugixmlParse(benchmark::State& state)
{
    const std::string path = g_dir + "/bench.xml";
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_file(path.c_str())) state.SkipWithError("pugixml parse");
        benchmark::DoNotOptimize(doc.first_child());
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

BENCHMARK(BM_BuildFromModel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveTyx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenTyx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveXml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenXml)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond)->UseRealTime();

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

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_OpenXml/real_time");
    const auto peer = reporter.times.find("BM_PugixmlParse/real_time");
    if (ours != reporter.times.end() && peer != reporter.times.end() && peer->second > 0)
        std::printf("XML open / pugixml parse: %.2f\n", ours->second / peer->second);
    benchmark::Shutdown();
    g_product = nullptr;
    fs::remove_all(g_dir, ec);
    return 0;
}
