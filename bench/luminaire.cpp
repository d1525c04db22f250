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
// At growing sizes (bench/scaling.h: products of N data items) the XML save
// of a model is compared with a direct writer: a plain loop that writes the
// same document with std::to_chars numbers into one string and that string
// to a file, synced to the disk as the save syncs its own; also the peak
// memory each adds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string>

#include <pugixml.hpp>

#include "luminaire/interfaces.h"
#include "luminaire/objects.h"
#include "luminaire/xml_file.h"
#include "platform/com/objbase.h"
#include "platform/stg/stg.h"
#include "platform/win/text.h"
#include "bench/large_product.h"
#include "bench/ratio_reporter.h"
#include "bench/scaling.h"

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

// ---- the direct writer ----
//
// The document of a large product as a plain loop writes it: the members in
// the order VisitMembers gives, numbers with std::to_chars, all into one
// string. It knows only what the large product holds (no pictures, user
// properties, lamp selections or texts that need escapes).
class DirectXml {
public:
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

    void Product(const luminaire::ProductModel& m)
    {
        Start("Product");
        out += " version=\"1.0\">\n";
        ++depth_;
        Members(m);
        List("DefaultDistance", m.defaultDistance);
        List("DefaultMountingHeight", m.defaultMountingHeight);
        Empty("Pictures");
        Empty("UserPictures");
        Empty("UserProperties");
        Open("DataItems");
        for (const auto& d : m.dataItems) DataItem(d);
        Close("DataItems");
        Empty("UserDataItems");
        Close("Product");
    }

private:
    void DataItem(const luminaire::DataItemModel& m)
    {
        Open("DataItem");
        Members(m);
        static constexpr const char* kAxes[3] = {"RotationAxisX", "RotationAxisY", "RotationAxisZ"};
        for (int i = 0; i < 3; ++i) {
            Start(kAxes[i]);
            out += " flag=\"";
            Number(int64_t{m.rotationAxes[i].flag});
            out += "\">";
            Numbers(m.rotationAxes[i].values);
            End(kAxes[i]);
        }
        Empty("UserProperties");
        Open("LightEmittingObjs");
        for (const auto& l : m.lightEmitting) LightEmitting(l);
        Close("LightEmittingObjs");
        Empty("EmergencyLightEmittingObjs");
        Close("DataItem");
    }
    void LightEmitting(const luminaire::LightEmittingObjModel& m)
    {
        Open("LightEmittingObj");
        Members(m);
        Open("Eulumdat");
        Visitor v{*this, {}};
        const_cast<luminaire::EulumdatHeader&>(m.eulumdat).VisitMembers(v);
        Close("Eulumdat");
        Empty("LampSelection");
        if (m.photometric) {
            Open("PhotometricObj");
            Members(*m.photometric);
            Close("PhotometricObj");
        }
        Open("LampDataList");
        for (const auto& l : m.lampData) {
            Open("LampData");
            Members(l);
            Close("LampData");
        }
        Close("LampDataList");
        Close("LightEmittingObj");
    }

    struct Visitor {
        DirectXml& w;
        std::vector<std::pair<const char*, const luminaire::Texts*>> texts;
        void operator()(const char* name, const std::u16string& v) { w.Text(name, v); }
        void operator()(const char* name, int32_t v) { w.Leaf(name, v); }
        void operator()(const char* name, uint32_t v) { w.Leaf(name, v); }
        void operator()(const char* name, double v) { w.Leaf(name, v); }
        void operator()(const char* name, const luminaire::Vector3& v)
        {
            w.Start(name);
            w.out += " x=\"";
            w.Number(v.x);
            w.out += "\" y=\"";
            w.Number(v.y);
            w.out += "\" z=\"";
            w.Number(v.z);
            w.out += "\" />\n";
        }
        void operator()(const char* name, const luminaire::Texts& v) { texts.emplace_back(name, &v); }
        void operator()(const char* name, const std::vector<double>& v) { w.List(name, v); }
        void operator()(const char* name, const std::optional<std::vector<double>>& v)
        {
            if (v) w.List(name, *v);
        }
    };
    template <class M> void Members(const M& m)
    {
        Visitor v{*this, {}};
        const_cast<M&>(m).VisitMembers(v);
        std::set<LANGID> languages;
        for (const auto& [name, map] : v.texts)
            for (const auto& [lang, text] : *map) languages.insert(lang);
        if (languages.empty()) return Empty("Text");
        Open("Text");
        for (LANGID lang : languages) {
            const std::string code = Utf16ToUtf8(luminaire::LanguageCode(lang));
            Open(code);
            for (const auto& [name, map] : v.texts)
                if (const auto it = map->find(lang); it != map->end()) Text(name, it->second);
            Close(code);
        }
        Close("Text");
    }

    void Tabs() { out.append(static_cast<size_t>(depth_), '\t'); }
    void Start(std::string_view name)
    {
        Tabs();
        out += '<';
        out += name;
    }
    void End(std::string_view name)
    {
        out += "</";
        out += name;
        out += ">\n";
    }
    void Open(std::string_view name)
    {
        Start(name);
        out += ">\n";
        ++depth_;
    }
    void Close(std::string_view name)
    {
        --depth_;
        Tabs();
        End(name);
    }
    void Empty(std::string_view name)
    {
        Start(name);
        out += " />\n";
    }
    void Number(double v)
    {
        char b[32];
        out.append(b, std::to_chars(b, b + sizeof b, v).ptr);
    }
    void Number(int64_t v)
    {
        char b[24];
        out.append(b, std::to_chars(b, b + sizeof b, v).ptr);
    }
    template <class T> void Leaf(const char* name, T v)
    {
        Start(name);
        out += '>';
        if constexpr (std::is_floating_point_v<T>) Number(static_cast<double>(v));
        else Number(static_cast<int64_t>(v));
        End(name);
    }
    void Numbers(const auto& values)
    {
        bool first = true;
        for (double v : values) {
            if (!first) out += ' ';
            first = false;
            Number(v);
        }
    }
    void List(const char* name, const auto& values)
    {
        if (std::size(values) == 0) return Empty(name);
        Start(name);
        out += '>';
        Numbers(values);
        End(name);
    }
    void Text(const char* name, std::u16string_view text)
    {
        if (text.empty()) return Empty(name);
        Start(name);
        out += '>';
        for (const char c : Utf16ToUtf8(text)) {
            if (c == '&') out += "&amp;";
            else if (c == '<') out += "&lt;";
            else if (c == '>') out += "&gt;";
            else out += c;
        }
        End(name);
    }

    int depth_ = 0;
};

bool WriteWhole(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

bool DirectSave(const luminaire::ProductModel& m, const std::string& path)
{
    DirectXml w;
    w.Product(m);
    return WriteWhole(path, w.out);
}

// The large products of the scaling table, built once.
const luminaire::ProductModel& LargeAt(int n)
{
    static std::map<int, luminaire::ProductModel> built;
    auto it = built.find(n);
    if (it == built.end()) it = built.emplace(n, bench::LargeProduct(n)).first;
    return it->second;
}

void BM_SaveXmlAt(benchmark::State& state)
{
    const luminaire::ProductModel& m = LargeAt(static_cast<int>(state.range(0)));
    const std::u16string path = Path("scaled.xml");
    for (auto _ : state) Check(state, luminaire::SaveXmlFile(path, m), "save xml");
}

void BM_DirectXmlAt(benchmark::State& state)
{
    const luminaire::ProductModel& m = LargeAt(static_cast<int>(state.range(0)));
    const std::string path = g_dir + "/direct.xml";
    for (auto _ : state)
        if (!DirectSave(m, path)) state.SkipWithError("direct xml");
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
// The scaling cases: each size run a few times (a run of the largest takes
// seconds; the disk's share varies), the fastest counted.
void ScalingArgs(benchmark::internal::Benchmark* b)
{
    for (int n : bench::kScalingSizes) b->Arg(n);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ComputeStatistics("min", Fastest);
}
BENCHMARK(BM_SaveXmlAt)->Apply(ScalingArgs);
BENCHMARK(BM_DirectXmlAt)->Apply(ScalingArgs);

// The scaling table of the XML save: times, ratio, and the peak memory each
// writer adds (in a process of its own).
void PrintXmlSaveScaling(const RatioReporter& reporter)
{
    const auto& sizes = bench::kScalingSizes;
    const std::vector<double> ours = bench::TimesAt(reporter, "BM_SaveXmlAt/{N}/repeats:7/real_time", sizes);
    const std::vector<double> peer = bench::TimesAt(reporter, "BM_DirectXmlAt/{N}/repeats:7/real_time", sizes);
    std::vector<double> oursKiB, objectKiB, peerKiB, mib;
    const std::u16string path = Path("memory.xml");
    const com::BStr objectPath(path);
    for (int n : sizes) {
        const luminaire::ProductModel& m = LargeAt(n);
        oursKiB.push_back(static_cast<double>(bench::PeakKiB([&] { return SUCCEEDED(luminaire::SaveXmlFile(path, m)); })));
        ComPtr<IProduct> product;
        if (SUCCEEDED(luminaire::CreateProduct(m, IID_IProduct, product.ReleaseAndGetVoidAddressOf())))
            objectKiB.push_back(static_cast<double>(
                bench::PeakKiB([&] { return SUCCEEDED(product->SaveToXmlFile(objectPath.Get())); })));
        std::error_code ec;
        mib.push_back(static_cast<double>(fs::file_size(g_dir + "/memory.xml", ec)) / 1048576.0);
        peerKiB.push_back(static_cast<double>(bench::PeakKiB([&] { return DirectSave(m, g_dir + "/direct.xml"); })));
    }
    bench::ScalingTable table("XML save of a product of N data items (SaveXmlFile) against a direct writer", sizes);
    table.Add("XML file", mib, "MiB");
    table.Add("XML save", ours, "ms");
    table.Add("direct writer", peer, "ms");
    table.AddRatio("XML save / direct writer", ours, peer, 1.5);
    table.Add("XML save peak memory added", oursKiB, "KiB", 0.1);
    table.Add("direct writer peak memory added", peerKiB, "KiB");
    // The objects' save takes a model of the product first (Snapshot).
    table.Add("IProduct::SaveToXmlFile peak added", objectKiB, "KiB");
    table.Print();
}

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
    // The direct writer writes the very bytes of the save.
    {
        const luminaire::ProductModel& m = LargeAt(bench::kScalingSizes.front());
        DirectXml w;
        w.Product(m);
        std::string saved;
        if (FAILED(luminaire::SaveXmlFile(Path("same.xml"), m))) return 1;
        std::ifstream in(g_dir + "/same.xml", std::ios::binary);
        saved.assign(std::istreambuf_iterator<char>(in), {});
        if (saved != w.out) {
            std::fprintf(stderr, "the direct writer's document differs from the save's\n");
            return 1;
        }
    }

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
    PrintXmlSaveScaling(reporter);
    benchmark::Shutdown();
    g_product = nullptr;
    fs::remove_all(g_dir, ec);
    return 0;
}
