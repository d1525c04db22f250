// The LampData holder over real lamp objects: the load, the cached members
// and their announcing setters, the texts, the members reached through the
// extensions, the maintenance and spectrum tables with their edits and
// restore paths, and spectrum text with its colour temperature.
#include "Tools/TYXEditor/binding/holder_lamp_data.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/observer.h"
#include "colour/colorimetry.h"
#include "colour/spectrum.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"
#include "platform/win/number_text.h"

using luminaire::LampDataModel;
using luminaire::testing::Hook;

namespace {

constexpr LANGID kGerman = 1031;
constexpr LANGID kEnglish = 1033;
constexpr LANGID kFrench = 1036;
constexpr LANGID kItalian = 1040;

// CIE illuminant D65, 380 to 780 nm in 5 nm steps (relative, 1 at 560 nm).
constexpr double kD65[81] = {
    0.499755, 0.523118, 0.546482, 0.687015, 0.827549, 0.871204, 0.91486,  0.924589, 0.934318, 0.90057,  0.866823,
    0.957736, 1.04865,  1.10936,  1.17008,  1.1741,   1.17812,  1.16336,  1.14861,  1.15392,  1.15923,  1.12367,
    1.08811,  1.09082,  1.09354,  1.08578,  1.07802,  1.06296,  1.0479,   1.06239,  1.07689,  1.06047,  1.04405,
    1.04225,  1.04046,  1.02023,  1.0,      0.981671, 0.963342, 0.960611, 0.95788,  0.922368, 0.886856, 0.893459,
    0.900062, 0.898026, 0.895991, 0.886489, 0.876987, 0.854936, 0.832886, 0.834939, 0.836992, 0.81863,  0.800268,
    0.801207, 0.802146, 0.812462, 0.822778, 0.80281,  0.782842, 0.740027, 0.697213, 0.706652, 0.716091, 0.72979,
    0.74349,  0.679765, 0.61604,  0.657448, 0.698856, 0.724863, 0.75087,  0.693398, 0.635927, 0.550054, 0.464182,
    0.566118, 0.668054, 0.650941, 0.633828,
};

// Spectrum text of 81 lines, 380 to 780 nm, from a function of the wavelength.
std::u16string SpectrumText(const std::function<double(int)>& value)
{
    std::string text = "Wavelength\tValue\r\n"; // a header line the reader skips
    // Eighty lines at 5 nm steps cover 380 to 780 nm: i = 0 gives 380 and i = 80 gives 380 + 400 =
    // 780.
    for (int i = 0; i < 81; ++i) {
        const int nm = 380 + 5 * i;
        // Each line is the wavelength, a tab, the value with six decimals, and CRLF.
        text += IntegerText(nm) + "\t" + FixedText(value(nm), 6) + "\r\n";
    }
    // Widens each byte of the narrow text to one char16_t, giving the UTF-16 form the holder's
    // text setter takes.
    return std::u16string(text.begin(), text.end());
}

// A blackbody's relative exitance at `nm` for temperature `t`.
double Planck(int nm, double t)
{
    // Converts nanometres to metres, so 500 nm becomes 5e-7.
    const double m = nm * 1e-9;
    // The constant factor in front scales every wavelength alike, so the curve's shape, and with
    // it the colour temperature the tests check, stays the same.
    return 1e-30 / (std::pow(m, 5) * (std::exp(1.4388e-2 / (m * t)) - 1));
}

// A lamp with every member set, texts in three languages, a three-row maintenance table and a
// three-point spectrum. Italian is left out so that tests can use it as a language the lamp lacks.
LampDataModel FullModel()
{
    LampDataModel m;
    m.name = {{kGerman, u"Leuchtstofflampe"}, {kEnglish, u"Fluorescent lamp"}, {kFrench, u"Tube fluorescent"}};
    m.color = {{kGerman, u"Warmweiß"}, {kEnglish, u"Warm white"}, {kFrench, u"Blanc chaud"}};
    m.noLamps = 2;
    m.totalFlux = 5200;
    m.correctionFactor = 0.95;
    m.totalLoad = 116;
    m.lampLoad = 54;
    m.colorIndex = 85;
    m.dimmable = 1;
    m.lifetime = 20;
    m.colorTemperature = 3000;
    // The three columns have equal length and row i pairs burningTimes[i] with the two factors at
    // i, so 2000 h goes with 0.95 and 0.99.
    m.burningTimes = std::vector<double>{1000, 2000, 4000};
    m.lumenMaintenanceFactors = std::vector<double>{0.98, 0.95, 0.9};
    m.survivalFactors = std::vector<double>{1.0, 0.99, 0.97};
    m.spectrum = std::vector<luminaire::SpectrumPoint>{{400, 0.1}, {500, 0.5}, {600, 0.8}};
    return m;
}

// Uses EXPECT and not ASSERT because gtest's ASSERT macros only compile in functions returning
// void. A failed creation is reported and an empty pointer comes back.
ComPtr<ILampData> MakeLamp(const LampDataModel& model)
{
    ComPtr<ILampData> p;
    EXPECT_EQ(luminaire::CreateLampData(model, IID_ILampData, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

// Lamp::Model passes the object behind the hook, so the snapshot reflects what that object itself
// holds and not what the holder has cached.
LampDataModel Stored(IUnknown* object)
{
    LampDataModel m;
    EXPECT_EQ(luminaire::SnapshotOf(Hook::Inner(object), m), S_OK);
    return m;
}

// Copies of every hint a holder announces.
class HintLog {
public:
    // Every announcement must carry kCodeMemberChanged. A null hint is logged as null so that the
    // log's size still counts announcements.
    int On(CTYXHolder*, CTYXMemberUnit* hint, ObserverCode code)
    {
        EXPECT_EQ(code, kCodeMemberChanged);
        // Keeps a clone owned by the log, so later checks read the hint by value.
        hints.push_back(hint ? hint->Clone(hint) : nullptr);
        return 0;
    }
    CTYXObserver* Observer() { return &observer_; }
    // One mask per logged hint, in announcement order; a null hint gives mask 0.
    std::vector<MemberBit> Masks() const
    {
        std::vector<MemberBit> masks;
        for (const auto& h : hints)
            masks.push_back(h ? h->GetMask() : 0);
        return masks;
    }
    // Null both when nothing was logged and when the last hint is not an H, so a non-null check
    // also checks the hint's type.
    template <class H> const H* Last() const
    {
        return hints.empty() ? nullptr : dynamic_cast<const H*>(hints.back().get());
    }

    std::vector<std::unique_ptr<CTYXMemberUnit>> hints;

private:
    CTYXObserverObj<HintLog, &HintLog::On> observer_{this};
};

// A lamp behind a hook, its holder loaded from it and a hint log attached.
struct Lamp {
    // Members are built in declaration order, so real exists before hook wraps it and the holder
    // loads only once object is set.
    explicit Lamp(const LampDataModel& model = FullModel()) : real(MakeLamp(model)), hook(real)
    {
        // The holder gets the hooked interface, so each call it makes to the lamp passes the hook,
        // where tests fail methods, refuse interfaces and count calls.
        object = hook.Get<ILampData>();
        EXPECT_EQ(holder.SetObject(object.Get()), S_OK);
        EXPECT_TRUE(holder.AttachObserver(log.Observer()));
        // Drops the calls made by the load, so counts and Log() in a test cover only what the test
        // itself caused.
        hook.ClearLog();
    }
    LampDataModel Model() const { return Stored(real.Get()); }

    ComPtr<ILampData> real;
    Hook hook;
    ComPtr<ILampData> object;
    CTYXHolderLampData holder;
    HintLog log;
};

// Gives an empty vector when the lamp has no table, so both cases compare the same way.
std::vector<double> Times(const LampDataModel& m)
{
    return m.burningTimes.value_or(std::vector<double>{});
}

std::vector<LONG> Wavelengths(const LampDataModel& m)
{
    std::vector<LONG> w;
    for (const auto& p : m.spectrum.value_or(std::vector<luminaire::SpectrumPoint>{}))
        w.push_back(p.wavelength);
    return w;
}

} // namespace

// ---- Load ----

TEST(HolderLampData, LoadReadsEveryMemberAndText)
{
    Lamp lamp;
    CTYXHolderLampData& h = lamp.holder;
    EXPECT_EQ(h.GetNoLamps(), 2);
    EXPECT_EQ(h.GetTotalFlux(), 5200);
    EXPECT_EQ(h.GetCorrectionFactor(), 0.95);
    EXPECT_EQ(h.GetTotalLoad(), 116);
    EXPECT_EQ(h.GetLampLoad(), 54);
    EXPECT_EQ(h.GetColorIndex(), 85);
    EXPECT_EQ(h.GetDimmable(), 1);
    EXPECT_EQ(h.GetLifetime(), 20);
    EXPECT_EQ(h.GetColorTemperature(), 3000);

    std::vector<LANGID> languages;
    h.GetLanguages(languages);
    // Sorted because the order GetLanguages returns is not part of what is checked.
    std::sort(languages.begin(), languages.end());
    EXPECT_EQ(languages, (std::vector<LANGID>{kGerman, kEnglish, kFrench}));
    EXPECT_EQ(h.GetNameText(kGerman), u"Leuchtstofflampe");
    EXPECT_EQ(h.GetColorText(kFrench), u"Blanc chaud");
    // A language without texts reads as empty text and has no text record.
    EXPECT_EQ(h.GetNameText(kItalian), u"");
    EXPECT_EQ(h.FindText(kItalian), nullptr);
    ASSERT_NE(h.FindText(kEnglish), nullptr);
    EXPECT_EQ(h.FindText(kEnglish)->GetText1(), u"Warm white");

    // A leaf that finds itself by its object, through any of its interfaces.
    ComPtr<ILampData3> third;
    ASSERT_EQ(lamp.object->QueryInterface(IID_ILampData3, third.ReleaseAndGetVoidAddressOf()), S_OK);
    // The holder recognises its object through an interface other than the one it was given.
    EXPECT_EQ(h.FindHolder(third.Get()), &h);
    EXPECT_EQ(h.FindHolder(lamp.real.Get()), nullptr); // the hook's object, not the one behind it
    EXPECT_EQ(h.FindHolder(nullptr), nullptr);
    // A lamp holder is a leaf: it has no children and refuses every child operation with
    // E_NOTIMPL.
    EXPECT_EQ(h.GetChildCount(), 0);
    EXPECT_EQ(h.AddChild(lamp.object.Get()), E_NOTIMPL);
    EXPECT_EQ(h.RemoveChild(lamp.object.Get()), E_NOTIMPL);
    std::unique_ptr<CTYXHolder> child = std::make_unique<CTYXHolderLampData>();
    EXPECT_EQ(h.InsertChildHolder(child), E_NOTIMPL);
    // The refused insert leaves ownership with the caller.
    EXPECT_NE(child, nullptr);
    ComPtr<IUnknown> got;
    EXPECT_EQ(h.GetObject(got.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(h.IsSameObject(got.Get()));
    // A null out pointer is refused before anything is written.
    EXPECT_EQ(h.GetObject(nullptr), E_POINTER);
    // Loading announces nothing to observers.
    EXPECT_TRUE(lamp.log.hints.empty());
}

TEST(HolderLampData, LoadRefusesOtherObjectsAndReportsTheLastRead)
{
    CTYXHolderLampData h;
    EXPECT_EQ(h.SetObject(nullptr), E_INVALIDARG);
    EXPECT_EQ(h.LoadFromObject(nullptr), E_INVALIDARG);
    ComPtr<IDataItem> item;
    ASSERT_EQ(luminaire::CreateDataItem({}, IID_IDataItem, item.ReleaseAndGetVoidAddressOf()), S_OK);
    // An object that is not a lamp is refused like a null one.
    EXPECT_EQ(h.SetObject(item.Get()), E_INVALIDARG);
    EXPECT_EQ(h.ReadValues(), E_FAIL); // still without object
    ComPtr<IUnknown> none;
    // An empty holder still answers S_OK, with a null object.
    EXPECT_EQ(h.GetObject(none.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(none, nullptr);

    // Each refused read keeps its member as it was; only the last one's
    // result is the load's.
    ComPtr<ILampData> real = MakeLamp(FullModel());
    Hook hook(real);
    // Without a count the failure repeats on every call; later tests pass 1 to fail a single call.
    hook.FailMethod("get_NoLamps", E_ACCESSDENIED);
    EXPECT_EQ(h.SetObject(hook.Unknown()), S_OK);
    // The refused NoLamps read leaves the fresh holder's 0 and not the object's 2.
    EXPECT_EQ(h.GetNoLamps(), 0);
    EXPECT_EQ(h.GetTotalFlux(), 5200);
    hook.FailMethod("get_Dimmable", E_ACCESSDENIED);
    // Reloading the same object keeps the members whose reads fail; loading a different object
    // does not, as the next test shows.
    EXPECT_EQ(h.LoadFromObject(hook.Unknown()), E_ACCESSDENIED);
    EXPECT_EQ(h.GetDimmable(), 1);

    // The XML export is the object's, with its result.
    hook.FailMethod("SaveToXmlFile", E_ACCESSDENIED, 1);
    EXPECT_EQ(h.ExportXml(u"/nonexistent/lamp.xml"), E_ACCESSDENIED);
    // The holder calls the export once and does not retry after the refusal.
    EXPECT_EQ(hook.Count("SaveToXmlFile"), 1u);
    // Without an object there is nothing to export.
    EXPECT_EQ(CTYXHolderLampData().ExportXml(u"lamp.xml"), E_FAIL);
}

TEST(HolderLampData, LoadingAnotherObjectForgetsTheFormerOnesMembersAndLanguages)
{
    Lamp lamp;
    LampDataModel other;
    other.name = {{kItalian, u"Lampada"}};
    other.noLamps = 7;
    ComPtr<ILampData> second = MakeLamp(other);
    Hook hook(second);
    // This read fails, so TotalFlux has nothing to keep from the new lamp.
    hook.FailMethod("get_TotalFlux", E_ACCESSDENIED);
    ASSERT_EQ(lamp.holder.SetObject(hook.Unknown()), S_OK);
    std::vector<LANGID> languages;
    lamp.holder.GetLanguages(languages);
    // The languages are replaced, not merged with the first lamp's three.
    EXPECT_EQ(languages, std::vector<LANGID>{kItalian});
    EXPECT_EQ(lamp.holder.GetNoLamps(), 7);
    EXPECT_EQ(lamp.holder.GetTotalFlux(), 0); // not the first lamp's 5200
}

// ---- Cached members ----

TEST(HolderLampData, SettersWriteCacheAndAnnounceOnlyWhatTheObjectTook)
{
    // One setter under test: the hooked put method it reaches, the mask its hint must carry, how
    // to set, read the cache and read the stored model, and a value that differs from FullModel's.
    struct Row {
        const char* put;
        MemberBit bit;
        std::function<HRESULT(CTYXHolderLampData&, double)> set;
        std::function<double(const CTYXHolderLampData&)> cached;
        std::function<double(const LampDataModel&)> stored;
        double value;
    };
    const std::vector<Row> rows = {
        {"put_NoLamps", 0x2, [](auto& h, double v) { return h.SetNoLamps(static_cast<LONG>(v)); },
         [](auto& h) { return h.GetNoLamps(); }, [](auto& m) { return m.noLamps; }, -3},
        {"put_CorrectionFactor", 0x8, [](auto& h, double v) { return h.SetCorrectionFactor(v); },
         [](auto& h) { return h.GetCorrectionFactor(); }, [](auto& m) { return m.correctionFactor; }, 0.8},
        {"put_TotalLoad", 0x20, [](auto& h, double v) { return h.SetTotalLoad(v); },
         [](auto& h) { return h.GetTotalLoad(); }, [](auto& m) { return m.totalLoad; }, 60.5},
        {"put_LampLoad", 0x40, [](auto& h, double v) { return h.SetLampLoad(v); },
         [](auto& h) { return h.GetLampLoad(); }, [](auto& m) { return m.lampLoad; }, 29},
        {"put_ColorIndex", 0x80, [](auto& h, double v) { return h.SetColorIndex(static_cast<LONG>(v)); },
         [](auto& h) { return h.GetColorIndex(); }, [](auto& m) { return m.colorIndex; }, 90},
        {"put_Dimmable", 0x100, [](auto& h, double v) { return h.SetDimmable(static_cast<LONG>(v)); },
         [](auto& h) { return h.GetDimmable(); }, [](auto& m) { return m.dimmable; }, 0},
        {"put_TotalFlux", 0x200, [](auto& h, double v) { return h.SetTotalFlux(v); },
         [](auto& h) { return h.GetTotalFlux(); }, [](auto& m) { return m.totalFlux; }, 1234.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.put);
        // A fresh lamp for each row keeps the hint log and hook failures of one row out of the
        // next.
        Lamp lamp;
        ASSERT_EQ(row.set(lamp.holder, row.value), S_OK);
        EXPECT_EQ(row.cached(lamp.holder), row.value);
        EXPECT_EQ(row.stored(lamp.Model()), row.value);
        // Exactly one hint, carrying the row's mask.
        EXPECT_EQ(lamp.log.Masks(), std::vector<MemberBit>{row.bit});

        lamp.hook.FailMethod(row.put, E_ACCESSDENIED);
        // The refused put changes neither cache nor object and adds no hint.
        EXPECT_EQ(row.set(lamp.holder, 1), E_ACCESSDENIED);
        EXPECT_EQ(row.cached(lamp.holder), row.value);
        EXPECT_EQ(row.stored(lamp.Model()), row.value);
        EXPECT_EQ(lamp.log.hints.size(), 1u);
    }

    // The object's own refusal of a value out of range, likewise.
    Lamp lamp;
    // 101 is refused by the object itself; its E_INVALIDARG comes back and the cache keeps 85.
    EXPECT_EQ(lamp.holder.SetColorIndex(101), E_INVALIDARG);
    EXPECT_EQ(lamp.holder.GetColorIndex(), 85);
    EXPECT_TRUE(lamp.log.hints.empty());
}

TEST(HolderLampData, TextsPerLanguage)
{
    Lamp lamp;
    ASSERT_EQ(lamp.holder.SetName(u"Fluorescent tube", kEnglish), S_OK);
    ASSERT_EQ(lamp.holder.SetColorText(u"Neutral white", kGerman), S_OK);
    // A name edit and a colour edit announce different masks; the text hint carries the language
    // it concerns.
    EXPECT_EQ(lamp.log.Masks(), (std::vector<MemberBit>{0x4, 0x80000}));
    ASSERT_NE(lamp.log.Last<CTYXMemberText>(), nullptr);
    EXPECT_EQ(lamp.log.Last<CTYXMemberText>()->GetLanguage(), kGerman);
    EXPECT_EQ(lamp.holder.GetNameText(kEnglish), u"Fluorescent tube");
    EXPECT_EQ(lamp.Model().name.at(kEnglish), u"Fluorescent tube");
    EXPECT_EQ(lamp.Model().color.at(kGerman), u"Neutral white");

    // A language the holder has no texts for, and a refused put: nothing.
    EXPECT_EQ(lamp.holder.SetName(u"Lampada", kItalian), E_INVALIDARG);
    lamp.hook.FailMethod("put_Color", E_ACCESSDENIED, 1);
    // The put fails once; the cached French colour keeps its old text and no third hint goes out.
    EXPECT_EQ(lamp.holder.SetColorText(u"Blanc", kFrench), E_ACCESSDENIED);
    EXPECT_EQ(lamp.holder.GetColorText(kFrench), u"Blanc chaud");
    EXPECT_EQ(lamp.log.hints.size(), 2u);

    auto text = std::make_unique<CTextInLampData>();
    text->SetLanguage(kItalian);
    // Index 1 is the colour text, as the colour read below shows.
    text->SetTextAt(1, u"Bianco caldo");
    // On success the holder takes ownership and nulls the caller's pointer, announcing mask 0x10.
    ASSERT_EQ(lamp.holder.AddLanguage(text), S_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(lamp.log.Masks().back(), 0x10u);
    EXPECT_EQ(lamp.holder.GetColorText(kItalian), u"Bianco caldo");
    EXPECT_EQ(lamp.Model().color.at(kItalian), u"Bianco caldo");
    EXPECT_EQ(lamp.Model().name.count(kItalian), 0u); // empty texts are not written

    auto again = std::make_unique<CTextInLampData>();
    again->SetLanguage(kItalian);
    // A language that is already present is refused, and ownership stays with the caller.
    EXPECT_EQ(lamp.holder.AddLanguage(again), E_INVALIDARG);
    EXPECT_NE(again, nullptr);
}

// ---- Lifetime and colour temperature ----

TEST(HolderLampData, LifetimeAndColorTemperatureGoThroughTheExtensionsUncached)
{
    Lamp lamp;
    ASSERT_EQ(lamp.holder.SetLifetime(16), S_OK);
    ASSERT_EQ(lamp.holder.SetColorTemperature(4000), S_OK);
    // Lifetime and colour temperature each announce their own mask.
    EXPECT_EQ(lamp.log.Masks(), (std::vector<MemberBit>{0x800, 0x2000}));
    EXPECT_EQ(lamp.Model().lifetime, 16);
    EXPECT_EQ(lamp.Model().colorTemperature, 4000);
    // Asked of the object each time.
    ComPtr<ILampData3> third;
    // Changing the object directly, past the holder, shows in the holder's getters, which proves
    // they read the object and keep no copy.
    ASSERT_EQ(lamp.real->QueryInterface(IID_ILampData3, third.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(third->put_Lifetime(12), S_OK);
    ASSERT_EQ(third->put_ColorTemperature(6500), S_OK);
    EXPECT_EQ(lamp.holder.GetLifetime(), 12);
    EXPECT_EQ(lamp.holder.GetColorTemperature(), 6500);

    // Refused by the object, or read failing.
    EXPECT_EQ(lamp.holder.SetColorTemperature(100001), E_INVALIDARG);
    lamp.hook.FailMethod("put_Lifetime", E_ACCESSDENIED, 1);
    EXPECT_EQ(lamp.holder.SetLifetime(3), E_ACCESSDENIED);
    EXPECT_EQ(lamp.Model().lifetime, 12);
    lamp.hook.FailMethod("get_ColorTemperature", E_ACCESSDENIED, 1);
    // A failed read comes back as -1; neither failure adds a hint.
    EXPECT_EQ(lamp.holder.GetColorTemperature(), -1);
    EXPECT_EQ(lamp.log.hints.size(), 2u);

    // Without the extensions.
    lamp.hook.RefuseInterface(IID_ILampData2);
    EXPECT_EQ(lamp.holder.GetLifetime(), -1);
    EXPECT_EQ(lamp.holder.SetLifetime(5), E_NOINTERFACE);
    EXPECT_EQ(lamp.holder.GetColorTemperature(), 6500); // the other one is still there
    lamp.hook.RefuseInterface(IID_ILampData3);
    EXPECT_EQ(lamp.holder.GetColorTemperature(), -1);
    EXPECT_EQ(lamp.holder.SetColorTemperature(5000), E_NOINTERFACE);
    // The refused writes reach nothing: the stored values are the earlier 12 and 6500.
    EXPECT_EQ(lamp.Model().lifetime, 12);
    EXPECT_EQ(lamp.Model().colorTemperature, 6500);
    EXPECT_EQ(lamp.log.hints.size(), 2u);
}

// ---- Maintenance table ----

TEST(HolderLampData, MaintenanceTableReads)
{
    // No table.
    LampDataModel bare;
    Lamp none(bare);
    std::vector<TYX_LLMF> rows;
    // With no burning times the read fails and leaves the out vector untouched.
    EXPECT_EQ(none.holder.GetLLMFArray(rows), E_FAIL);
    EXPECT_TRUE(rows.empty());
    TYX_LLMF row{1, 2, 3};
    EXPECT_FALSE(none.holder.GetLLMF(1000, row));
    // A failed lookup leaves the out row as it was.
    EXPECT_EQ(row, (TYX_LLMF{1, 2, 3}));

    // Burning times in the object's order; short factor columns repeat the
    // row before's factor.
    LampDataModel m;
    // The times are out of order. There is one lumen factor for three times and no survival
    // column, which reads as 0 in every row.
    m.burningTimes = std::vector<double>{2000, 1000, 4000};
    m.lumenMaintenanceFactors = std::vector<double>{0.9};
    Lamp lamp(m);
    TYXLLMFMap map;
    ASSERT_EQ(lamp.holder.GetLLMFMap(map), S_OK);
    ASSERT_EQ(map.size(), 3u);
    // In the object's order 2000 comes first; 1000, second, takes 0.9 from the row before it.
    EXPECT_EQ(map.at(2000), (TYX_LLMF{2000, 0.9, 0}));
    EXPECT_EQ(map.at(1000), (TYX_LLMF{1000, 0.9, 0}));
    ASSERT_EQ(lamp.holder.GetLLMFArray(rows), S_OK);
    // The array is ordered by burning time, unlike the object's columns.
    EXPECT_EQ(rows, (std::vector<TYX_LLMF>{{1000, 0.9, 0}, {2000, 0.9, 0}, {4000, 0.9, 0}}));
    EXPECT_TRUE(lamp.holder.GetLLMF(4000, row));
    EXPECT_EQ(row, (TYX_LLMF{4000, 0.9, 0}));
    // Only an exact burning time matches; 3000 lies between rows and NaN equals nothing.
    EXPECT_FALSE(lamp.holder.GetLLMF(3000, row));
    EXPECT_FALSE(lamp.holder.GetLLMF(std::nan(""), row));

    // Out containers must come empty.
    EXPECT_EQ(lamp.holder.GetLLMFMap(map), E_INVALIDARG);
    EXPECT_EQ(lamp.holder.GetLLMFArray(rows), E_INVALIDARG);

    // A factor column the object cannot hand out fails the read; no
    // extension: the query's failure.
    lamp.hook.FailMethod("get_LampSurvivalFactors", E_OUTOFMEMORY, 1);
    TYXLLMFMap failed;
    EXPECT_EQ(lamp.holder.GetLLMFMap(failed), E_OUTOFMEMORY);
    lamp.hook.RefuseInterface(IID_ILampData2);
    EXPECT_EQ(lamp.holder.GetLLMFMap(failed), E_NOINTERFACE);
    EXPECT_TRUE(failed.empty());
}

TEST(HolderLampData, MaintenanceTableEdits)
{
    Lamp lamp;
    // Add: the row goes in by burning time; the hint carries its survival factor.
    ASSERT_EQ(lamp.holder.AddLLMF(1500, 0.96, 0.995), S_OK);
    LampDataModel m = lamp.Model();
    EXPECT_EQ(Times(m), (std::vector<double>{1000, 1500, 2000, 4000}));
    EXPECT_EQ(*m.lumenMaintenanceFactors, (std::vector<double>{0.98, 0.96, 0.95, 0.9}));
    EXPECT_EQ(*m.survivalFactors, (std::vector<double>{1.0, 0.995, 0.99, 0.97}));
    const auto* hint = lamp.log.Last<CTYXMemberLLMF>();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->GetMask(), 0x400u);
    EXPECT_EQ(hint->GetKey(), 1500);
    EXPECT_EQ(hint->GetValue(), 0.995);

    // An existing burning time: refused, nothing written.
    lamp.hook.ClearLog();
    EXPECT_EQ(lamp.holder.AddLLMF(2000, 0.5, 0.5), E_INVALIDARG);
    // The duplicate is found before any column is written.
    EXPECT_EQ(lamp.hook.Count("put_BurningTimes"), 0u);
    EXPECT_EQ(lamp.log.hints.size(), 1u);

    // Change moves a row to a new burning time; hint: the new time, value 0.
    ASSERT_EQ(lamp.holder.ChangeLLMF(TYX_LLMF{3000, 0.92, 0.98}, TYX_LLMF{2000, 0.95, 0.99}), S_OK);
    m = lamp.Model();
    EXPECT_EQ(Times(m), (std::vector<double>{1000, 1500, 3000, 4000}));
    EXPECT_EQ((*m.lumenMaintenanceFactors)[2], 0.92);
    hint = lamp.log.Last<CTYXMemberLLMF>();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->GetKey(), 3000);
    EXPECT_EQ(hint->GetValue(), 0);
    // In place (same burning time) is a change too.
    ASSERT_EQ(lamp.holder.ChangeLLMF(TYX_LLMF{3000, 0.91, 0.98}, 3000), S_OK);
    EXPECT_EQ((*lamp.Model().lumenMaintenanceFactors)[2], 0.91);

    // A change from a missing row, or onto another row's time, would make up
    // or drop a row: refused.
    const LampDataModel before = lamp.Model();
    // 2000 no longer exists, having moved to 3000.
    EXPECT_EQ(lamp.holder.ChangeLLMF(TYX_LLMF{5000, 0.8, 0.9}, 2000), E_INVALIDARG);
    // Moving 4000 onto 1000's time would merge two rows.
    EXPECT_EQ(lamp.holder.ChangeLLMF(TYX_LLMF{1000, 0.8, 0.9}, 4000), E_INVALIDARG);
    EXPECT_EQ(lamp.holder.RemoveLLMF(2500), E_INVALIDARG);
    // An infinite burning time is refused.
    EXPECT_EQ(lamp.holder.AddLLMF(INFINITY, 0.8, 0.9), E_INVALIDARG);
    EXPECT_EQ(lamp.Model(), before);
    // The hints are still the add and the two changes.
    EXPECT_EQ(lamp.log.hints.size(), 3u);

    // Remove, down to no table at all.
    for (double t : {1000.0, 1500.0, 3000.0, 4000.0}) {
        ASSERT_EQ(lamp.holder.RemoveLLMF(t), S_OK);
        EXPECT_EQ(lamp.log.Last<CTYXMemberLLMF>()->GetKey(), t);
    }
    // Removing the last row leaves no burning times at all, not an empty list.
    EXPECT_FALSE(lamp.Model().burningTimes.has_value());
    // A lamp without a table answers E_FAIL, where a missing row in an existing table gives
    // E_INVALIDARG.
    EXPECT_EQ(lamp.holder.RemoveLLMF(1000), E_FAIL); // no table to remove from

    // A lamp without a table takes its first row.
    ASSERT_EQ(lamp.holder.AddLLMF(500, 0.99, 1), S_OK);
    EXPECT_EQ(Times(lamp.Model()), std::vector<double>{500});
}

TEST(HolderLampData, TableEditWhoseReadFailsChangesNothing)
{
    Lamp lamp;
    const LampDataModel before = lamp.Model();
    // Both reads fail on every call, so each edit below stops at its read and returns the read's
    // error.
    lamp.hook.FailMethod("get_BurningTimes", E_ACCESSDENIED);
    lamp.hook.FailMethod("get_Spectrum", E_ACCESSDENIED);
    EXPECT_EQ(lamp.holder.AddLLMF(1500, 0.9, 0.9), E_ACCESSDENIED);
    EXPECT_EQ(lamp.holder.ChangeLLMF(TYX_LLMF{1000, 0.9, 0.9}, 1000), E_ACCESSDENIED);
    EXPECT_EQ(lamp.holder.RemoveLLMF(1000), E_ACCESSDENIED);
    EXPECT_EQ(lamp.holder.AddSpectrumValue(450, 0.3), E_ACCESSDENIED);
    EXPECT_EQ(lamp.holder.ChangeSpectrumValue(TYX_SPECTRUM_VALUE{500, 0.3}, 500), E_ACCESSDENIED);
    EXPECT_EQ(lamp.holder.RemoveSpectrumValue(500), E_ACCESSDENIED);
    // No column and no spectrum was written by any of the six edits.
    EXPECT_EQ(lamp.hook.Count("put_BurningTimes") + lamp.hook.Count("put_LampLumenMaintenanceFactors") +
                  lamp.hook.Count("put_LampSurvivalFactors") + lamp.hook.Count("put_Spectrum"),
              0u);
    EXPECT_TRUE(lamp.log.hints.empty());
    EXPECT_EQ(lamp.Model(), before);
}

TEST(HolderLampData, RefusedTableWriteIsUndoneAndNotAnnounced)
{
    // The object refuses a factor above 1 after it took the burning times:
    // the table goes back as it was.
    {
        Lamp lamp;
        const LampDataModel before = lamp.Model();
        // The 1.5 factor is refused after the new times went in. The holder puts the old times
        // back and answers E_FAIL.
        EXPECT_EQ(lamp.holder.AddLLMF(1500, 1.5, 0.9), E_FAIL);
        EXPECT_EQ(lamp.Model(), before);
        // Two puts of the burning times: the edit, then the restore.
        EXPECT_EQ(lamp.hook.Count("put_BurningTimes"), 2u);
        // A negative intensity is refused in the same way, for adding and for changing a point.
        EXPECT_EQ(lamp.holder.AddSpectrumValue(450, -1), E_FAIL);
        EXPECT_EQ(lamp.holder.ChangeSpectrumValue(TYX_SPECTRUM_VALUE{500, -1}, 500), E_FAIL);
        EXPECT_EQ(lamp.Model(), before);
        EXPECT_TRUE(lamp.log.hints.empty());
    }
    // The last column refused once: the restore puts all three back.
    {
        Lamp lamp;
        const LampDataModel before = lamp.Model();
        // Only the first survival put fails, so the restore's survival put succeeds and the table
        // ends as before.
        lamp.hook.FailMethod("put_LampSurvivalFactors", E_ACCESSDENIED, 1);
        EXPECT_EQ(lamp.holder.RemoveLLMF(2000), E_FAIL);
        EXPECT_EQ(lamp.Model(), before);
        EXPECT_TRUE(lamp.log.hints.empty());
    }
    // When the table cannot be put back either, the pages must read it
    // again: the hint goes out with the second failure.
    {
        Lamp lamp;
        // Every spectrum put fails, the restore's as well, so the object's error comes back and
        // the 0x1000 hint goes out.
        lamp.hook.FailMethod("put_Spectrum", E_ACCESSDENIED);
        EXPECT_EQ(lamp.holder.RemoveSpectrumValue(500), E_ACCESSDENIED);
        EXPECT_EQ(lamp.log.Masks(), std::vector<MemberBit>{0x1000});
        // One put for the edit and one for the failed restore.
        EXPECT_EQ(lamp.hook.Count("put_Spectrum"), 2u);
    }
    // No extension: nothing read, nothing written.
    {
        Lamp lamp;
        lamp.hook.RefuseInterface(IID_ILampData2);
        lamp.hook.RefuseInterface(IID_ILampData3);
        EXPECT_EQ(lamp.holder.AddLLMF(1500, 0.9, 0.9), E_NOINTERFACE);
        EXPECT_EQ(lamp.holder.WriteLLMFMap({}), E_NOINTERFACE);
        EXPECT_EQ(lamp.holder.RemoveSpectrumValue(500), E_NOINTERFACE);
        EXPECT_EQ(lamp.holder.WriteSpectrumMap({}), E_NOINTERFACE);
        // Not a single call reached the object, not even a read.
        EXPECT_TRUE(lamp.hook.Log().empty());
        EXPECT_TRUE(lamp.log.hints.empty());
    }
}

TEST(HolderLampData, WholeTableWritesAreSortedAndReportRefusals)
{
    Lamp lamp;
    TYXLLMFMap map{{3000, {3000, 0.9, 0.95}}, {500, {500, 1, 1}}};
    // The map's entries end up stored in ascending burning time.
    ASSERT_EQ(lamp.holder.WriteLLMFMap(map), S_OK);
    EXPECT_EQ(Times(lamp.Model()), (std::vector<double>{500, 3000}));
    TYXSpectrumMap spectrum{{700, {700, 0.2}}, {420, {420, 0.6}}};
    ASSERT_EQ(lamp.holder.WriteSpectrumMap(spectrum), S_OK);
    EXPECT_EQ(Wavelengths(lamp.Model()), (std::vector<LONG>{420, 700}));
    // A lumen factor of 2 makes the object refuse the whole write, and its E_INVALIDARG comes
    // back.
    map.emplace(100, TYX_LLMF{100, 2, 1});
    EXPECT_EQ(lamp.holder.WriteLLMFMap(map), E_INVALIDARG);
    // Unlike the single-row edits, whole-table writes send no hint.
    EXPECT_TRUE(lamp.log.hints.empty()); // the whole writes announce nothing
}

// ---- Spectrum ----

TEST(HolderLampData, SpectrumReadsAndEdits)
{
    Lamp lamp;
    std::vector<TYX_SPECTRUM_VALUE> points;
    ASSERT_EQ(lamp.holder.GetSpectrumArray(points), S_OK);
    EXPECT_EQ(points, (std::vector<TYX_SPECTRUM_VALUE>{{400, 0.1}, {500, 0.5}, {600, 0.8}}));
    // The out vector is no longer empty, so the read refuses it.
    EXPECT_EQ(lamp.holder.GetSpectrumArray(points), E_INVALIDARG);
    TYX_SPECTRUM_VALUE point;
    EXPECT_TRUE(lamp.holder.GetSpectrumValue(600, point));
    EXPECT_EQ(point, (TYX_SPECTRUM_VALUE{600, 0.8}));
    // Only an exact wavelength matches.
    EXPECT_FALSE(lamp.holder.GetSpectrumValue(450, point));

    ASSERT_EQ(lamp.holder.AddSpectrumValue(450, 0.3), S_OK);
    const auto* hint = lamp.log.Last<CTYXMemberSpectrum>();
    ASSERT_NE(hint, nullptr);
    // Mask 0x1000, the wavelength as key and the intensity as value.
    EXPECT_EQ(hint->GetMask(), 0x1000u);
    EXPECT_EQ(hint->GetKey(), 450);
    EXPECT_EQ(hint->GetValue(), 0.3);
    EXPECT_EQ(lamp.holder.AddSpectrumValue(450, 0.4), E_INVALIDARG);

    // Moves the 500 nm point to 505 nm; as with table changes, the hint carries the new key and
    // value 0.
    ASSERT_EQ(lamp.holder.ChangeSpectrumValue(TYX_SPECTRUM_VALUE{505, 0.55}, TYX_SPECTRUM_VALUE{500, 0.5}), S_OK);
    EXPECT_FALSE(lamp.holder.GetSpectrumValue(500, point));
    EXPECT_TRUE(lamp.holder.GetSpectrumValue(505, point));
    EXPECT_EQ(point.intensity, 0.55);
    hint = lamp.log.Last<CTYXMemberSpectrum>();
    EXPECT_EQ(hint->GetKey(), 505);
    EXPECT_EQ(hint->GetValue(), 0);
    // 600 nm already has a point, so moving onto it would merge two points.
    EXPECT_EQ(lamp.holder.ChangeSpectrumValue(TYX_SPECTRUM_VALUE{600, 0.1}, 505), E_INVALIDARG);
    // 500 was moved away above, so there is no such point to change.
    EXPECT_EQ(lamp.holder.ChangeSpectrumValue(TYX_SPECTRUM_VALUE{610, 0.1}, 500), E_INVALIDARG);

    ASSERT_EQ(lamp.holder.RemoveSpectrumValue(400), S_OK);
    EXPECT_EQ(lamp.log.Last<CTYXMemberSpectrum>()->GetKey(), 400);
    EXPECT_EQ(lamp.holder.RemoveSpectrumValue(400), E_INVALIDARG);
    EXPECT_EQ(Wavelengths(lamp.Model()), (std::vector<LONG>{450, 505, 600}));
    // One hint each for the add, the change and the remove; the refused edits sent none.
    EXPECT_EQ(lamp.log.hints.size(), 3u);

    // A lamp without spectrum: E_FAIL on reading, a first point on adding.
    Lamp bare(LampDataModel{});
    points.clear();
    // With no spectrum the read fails; adding still works and gives the lamp its first point.
    EXPECT_EQ(bare.holder.GetSpectrumArray(points), E_FAIL);
    EXPECT_FALSE(bare.holder.GetSpectrumValue(500, point));
    ASSERT_EQ(bare.holder.AddSpectrumValue(555, 1), S_OK);
    EXPECT_EQ(Wavelengths(bare.Model()), std::vector<LONG>{555});
}

TEST(HolderLampData, SpectrumTextSetsSpectrumAndItsColorTemperature)
{
    // A spectrum shape with the bounds its written colour temperature must fall between.
    struct Row {
        const char* name;
        std::function<double(int)> value;
        LONG low, high;
    };
    const std::vector<Row> rows = {
        {"D65", [](int nm) { return kD65[(nm - 380) / 5]; }, 6450, 6560},
        {"blackbody 2856 K", [](int nm) { return Planck(nm, 2856); }, 2836, 2876},
        // Beyond what a lamp takes: the highest it takes, not the former 3000 K.
        {"blackbody 200000 K", [](int nm) { return Planck(nm, 200000); }, 100000, 100000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Lamp lamp;
        const std::u16string text = SpectrumText(row.value);
        ASSERT_EQ(lamp.holder.SetSpectrumText(text), S_OK);
        const LampDataModel m = lamp.Model();
        ASSERT_TRUE(m.spectrum.has_value());
        // All 81 text lines become points, from 380 to 780 nm.
        EXPECT_EQ(m.spectrum->size(), 81u);
        EXPECT_EQ(m.spectrum->front().wavelength, 380);
        EXPECT_EQ(m.spectrum->back().wavelength, 780);
        EXPECT_GE(m.colorTemperature, row.low);
        EXPECT_LE(m.colorTemperature, row.high);
        // Cut towards zero, from the points as written.
        std::vector<LONG> w;
        std::vector<double> v;
        for (const auto& p : *m.spectrum) {
            w.push_back(p.wavelength);
            v.push_back(p.value);
        }
        // The expected temperature is computed from the points as stored, which the six-decimal
        // text has already rounded, and not from the generating function.
        CSpectralDistribution expected;
        expected.SetSamples(81, w.data(), v.data());
        // Truncated and then capped at 100000, so 6503.9 would give 6503.
        EXPECT_EQ(m.colorTemperature, std::min<LONG>(static_cast<LONG>(std::trunc(expected.GetCct())), 100000));
        // A single hint for spectrum and temperature together; its mask includes the 0x2000 bit
        // the colour temperature setter announces alone.
        EXPECT_EQ(lamp.log.Masks(), std::vector<MemberBit>{0x6000});
        EXPECT_EQ(lamp.holder.GetColorTemperature(), m.colorTemperature);
    }
}

TEST(HolderLampData, SpectrumTextThatIsNoSpectrumWritesNothing)
{
    Lamp lamp;
    const LampDataModel before = lamp.Model();
    // Empty text, a header only and two points are all refused. The last text has two lines for
    // 400 nm, which leaves two distinct points and is refused too.
    for (const char16_t* text : {u"", u"Wavelength\tValue\r\n", u"400\t0.1\r\n500\t0.2\r\n",
                                 u"400\t0.1\n400\t0.3\n500\t0.2\n"}) // duplicates collapse to two points
        EXPECT_EQ(lamp.holder.SetSpectrumText(text), E_FAIL);
    // The object's refusal (a negative value) is answered; no temperature.
    EXPECT_EQ(lamp.holder.SetSpectrumText(u"400\t0.1\n500\t-0.2\n600\t0.3\n"), E_INVALIDARG);
    lamp.hook.RefuseInterface(IID_ILampData3);
    // Without ILampData3 the spectrum is not written at all.
    EXPECT_EQ(lamp.holder.SetSpectrumText(SpectrumText([](int) { return 1.0; })), E_NOINTERFACE);
    // The single call is the refused spectrum put; the unparsable texts reached no put and no
    // temperature was ever put.
    EXPECT_EQ(lamp.hook.Count("put_Spectrum") + lamp.hook.Count("put_ColorTemperature"), 1u);
    EXPECT_EQ(lamp.Model(), before);
    EXPECT_TRUE(lamp.log.hints.empty());
}

TEST(HolderLampData, SpectrumTextOfTheObjectsPoints)
{
    LampDataModel m;
    m.spectrum = std::vector<luminaire::SpectrumPoint>{{380, 0.5}, {385, 1}, {390, 0.1234567}};
    Lamp lamp(m);
    std::u16string text = u"old";
    ASSERT_EQ(lamp.holder.GetSpectrumText(text), S_OK);
    // Each point becomes wavelength, tab, six decimals and CRLF, with no header line; 0.1234567
    // rounds to 0.123457.
    EXPECT_EQ(text, u"380\t0.500000\r\n385\t1.000000\r\n390\t0.123457\r\n");
    // What it gives is what it takes.
    ASSERT_EQ(lamp.holder.SetSpectrumText(text), S_OK);
    EXPECT_EQ(Wavelengths(lamp.Model()), (std::vector<LONG>{380, 385, 390}));

    Lamp bare(LampDataModel{});
    EXPECT_EQ(bare.holder.GetSpectrumText(text), E_FAIL);
    // On failure the text is cleared and not left as it was.
    EXPECT_EQ(text, u"");
    text = u"old";
    lamp.hook.RefuseInterface(IID_ILampData3);
    // Reading the spectrum text needs ILampData3 and clears the text when it is refused.
    EXPECT_EQ(lamp.holder.GetSpectrumText(text), E_NOINTERFACE);
    EXPECT_EQ(text, u"");
}
