/*
 * Tests the Eulumdat writer by handing it a fake light-emitting object whose getters answer from a
 * plain Values struct, log their own names in call order and count every reference taken. Write()
 * runs WriteLdt into a string stream and splits the result at CR LF. RatioLine and IntensityLine
 * find where a value lands from the lamp-set and angle counts. The stream tests check each line's
 * text, the getter order, rounding, which intensities each symmetry selects, and that failures
 * pass through with nothing written. The LdtWriterFile tests check that WriteLdtFile replaces a
 * target whole or leaves it untouched. Each check ends with every count back at zero.
 */
#include "Tools/TYXEditor/shell/ldt_writer.h"
#include "platform/com/taskmem.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"
#include "platform/win/errors.h"
#include "platform/win/number_text.h"
#include "platform/win/text.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <locale>
#include <optional>
#include <sstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Stubs of every method of a dispatch interface; a fake overrides the few it
// answers.
template <class... T> void Ignore(const T&...) {}
// Expands to one override that answers E_NOTIMPL; `args` is the parenthesised list of parameter
// names, so `Ignore args` becomes a call that uses each parameter of the stub.
#define LDT_STUB_(name, params, args)                                                                                  \
    HRESULT name params override                                                                                       \
    {                                                                                                                  \
        Ignore args;                                                                                                   \
        return E_NOTIMPL;                                                                                              \
    }
// The four IDispatch methods of both fakes, all E_NOTIMPL, so nothing is answered through late
// binding.
#define LDT_DISPATCH_STUBS_                                                                                            \
    HRESULT GetTypeInfoCount(UINT*) override                                                                           \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }                                                                                                                  \
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override                                                              \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }                                                                                                                  \
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override                                             \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }                                                                                                                  \
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override                      \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// Lives on the test's stack: Release never deletes, the count shows that
// every reference taken was given back.
class Counted {
public:
    // References held right now; every test expects 0 after a write, meaning each QueryInterface
    // or AddRef the writer made was matched by a Release.
    ULONG refs = 0;

protected:
    // Plain counters: Release never frees, since the fakes are members or locals of the test.
    ULONG Up() { return ++refs; }
    // A Release past zero wraps the unsigned count to a large number, which the checks against 0
    // then show.
    ULONG Down() { return --refs; }
};

// Every IPhotometricObj method answers E_NOTIMPL unless FakePhotometric overrides it.
class PhotometricStubs : public IPhotometricObj {
public:
    LDT_DISPATCH_STUBS_
    TYX_PHOTOMETRICOBJ_METHODS(LDT_STUB_)
};

// Answers IUnknown and get_Symmetry only; its own count is checked apart from the source's.
class FakePhotometric final : public PhotometricStubs, public Counted {
public:
    // The symmetry indicator the writer reads for the third line and for the intensity selection.
    LONG symmetry = 0;
    // A failing value here makes get_Symmetry fail without touching its output.
    HRESULT symmetryResult = S_OK;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // One interface behind one pointer, so IUnknown, IDispatch and IPhotometricObj all give
        // the same address.
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IPhotometricObj) return E_NOINTERFACE;
        *out = static_cast<IPhotometricObj*>(this);
        // The reference handed out is counted, so the writer must release what it queried.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return Up(); }
    ULONG Release() override { return Down(); }
    HRESULT get_Symmetry(LONG* value) override
    {
        if (FAILED(symmetryResult)) return symmetryResult;
        *value = symmetry;
        return S_OK;
    }
};

// Every ILightEmittingObj method answers E_NOTIMPL unless FakeSource overrides it.
class LeoStubs : public ILightEmittingObj {
public:
    LDT_DISPATCH_STUBS_
    TYX_LIGHTEMITTINGOBJ_METHODS(LDT_STUB_)
};

// One lamp set; the writer gives each set six lines, which RatioLine counts as 6 per set.
struct Lamp {
    LONG count;
    std::u16string type;
    double flux;
    std::u16string color;
    LONG rendering;
    double wattage;
};

// The values a fake hands out, one per line of the file.
struct Values {
    // The defaults give the file the test below spells out line by line.
    std::u16string company = u"ACME";
    LONG type = 1;
    // The header counts match cAngles and gammaAngles below, 2 planes 15 apart and 3 gammas 2.5
    // apart, though the writer writes the vectors as handed out.
    LONG cCount = 2;
    double dc = 15;
    LONG gCount = 3;
    double dg = 2.5;
    std::u16string report = u"R-17";
    std::u16string name = u"Downlight";
    std::u16string number = u"DL 1";
    std::u16string fileName = u"dl.ldt";
    std::u16string dateUser = u"2024-01-02 me";
    // Luminaire length, width, height, luminous area length and width, then the heights at C0,
    // C90, C180, C270; 600.4, 300.5 and 10.49 come out as 600, 300 and 10.
    double lengths[9] = {600.4, 300.5, 80, 590, 0, 10, 10.49, 0, 12};
    // lor 78.25 is exact in binary, so its tie rounds to even: "78.2".
    double dff = 100, lor = 78.25, factor = 1, tilt = 0;
    // Flux 2500.4 and wattage 28.6 are written whole, as 2500 and 29.
    std::vector<Lamp> lamps = {{1, u"T5", 2500.4, u"3000", 80, 28.6}};
    double ratios[10] = {0.5, 0.6, 0.7, 0.75, 0.8, 0.85, 0.9, 0.92, 0.95, 1};
    std::vector<double> cAngles = {0, 15};
    std::vector<double> gammaAngles = {0, 2.5, 5};
    // The intensity grid's own counts, apart from the header's and from the vector's size; the
    // tests keep intC*intG values in the vector.
    LONG intC = 2, intG = 3;
    // Plane-major: 100, 90.25, 80 are the three gammas of C0, then C15. With a maximum of 101 they
    // get one decimal, so 90.25 ties to even as "90.2".
    std::vector<double> intensities = {100, 90.25, 80, 101, 91, 81};
    // Hand back a null block where an array is asked for.
    bool nullIntensities = false, nullCAngles = false;
    // Lets the C-angle count disagree with the block handed out.
    std::optional<LONG> cAngleCount; // none: the vector's size
    // The writer reads this to choose the decimals of the intensities, not the intensities
    // themselves.
    double maxIntensity = 101;
};

// One object behind both ILightEmittingObj and IEulumdatData, with one reference count for both.
class FakeSource final : public LeoStubs, public IEulumdatData, public Counted {
public:
    Values v;
    FakePhotometric photometric;
    // Without a photometric object, get_PhotometricObj still succeeds and gives null. Without
    // answersEulumdat, QueryInterface for IEulumdatData fails.
    bool hasPhotometric = true, answersEulumdat = true;
    // Compared with the stringized method name, so it must spell a getter exactly as in
    // kGetterOrder.
    std::string failing; // the method that answers failure
    HRESULT failure = E_ACCESSDENIED;
    // Every getter entered, in order, the failing one included.
    std::vector<std::string> calls;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        // IUnknown and IDispatch give the ILightEmittingObj pointer, so the identity pointer is
        // the same whichever interface is asked.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ILightEmittingObj)
            *out = static_cast<ILightEmittingObj*>(this);
        else if (iid == IID_IEulumdatData && answersEulumdat)
            *out = static_cast<IEulumdatData*>(this);
        else
            return E_NOINTERFACE;
        // Same effect as AddRef: one count per pointer handed out.
        Up();
        return S_OK;
    }
    ULONG AddRef() override { return Up(); }
    ULONG Release() override { return Down(); }

    // Logged through Enter like the other getters; the embedded fake's AddRef means the writer
    // must release it as well.
    HRESULT get_PhotometricObj(IPhotometricObj** object) override
    {
        if (HRESULT hr = Enter("get_PhotometricObj"); FAILED(hr)) return hr;
        *object = hasPhotometric ? &photometric : nullptr;
        if (*object) (*object)->AddRef();
        return S_OK;
    }

// `#name` gives the string the call log and `failing` are compared with; an empty text becomes a
// null BSTR.
#define LDT_TEXT_(name, field)                                                                                         \
    HRESULT name(BSTR* out) override                                                                                   \
    {                                                                                                                  \
        return Answer(#name, [&] { *out = Bstr(v.field); });                                                           \
    }
// The output is filled only when the getter does not fail, through Answer.
#define LDT_VALUE_(name, type, expression)                                                                             \
    HRESULT name(type* out) override                                                                                   \
    {                                                                                                                  \
        return Answer(#name, [&] { *out = expression; });                                                              \
    }
// `at(set)` throws for a set index outside the vector.
#define LDT_LAMP_(name, type, expression)                                                                              \
    HRESULT name(LONG set, type* out) override                                                                         \
    {                                                                                                                  \
        return Answer(#name, [&] { *out = expression; });                                                              \
    }

    LDT_TEXT_(get_CompanyIdentification, company)
    LDT_VALUE_(get_TypeIndicator, LONG, v.type)
    LDT_VALUE_(get_CPlaneCount, LONG, v.cCount)
    LDT_VALUE_(get_CPlaneDistance, DOUBLE, v.dc)
    LDT_VALUE_(get_GammaCount, LONG, v.gCount)
    LDT_VALUE_(get_GammaDistance, DOUBLE, v.dg)
    LDT_TEXT_(get_MeasurementReportNumber, report)
    LDT_TEXT_(get_LuminaireName, name)
    LDT_TEXT_(get_LuminaireNumber, number)
    LDT_TEXT_(get_FileName, fileName)
    LDT_TEXT_(get_DateUser, dateUser)
    LDT_VALUE_(get_LuminaireLength, DOUBLE, v.lengths[0])
    LDT_VALUE_(get_LuminaireWidth, DOUBLE, v.lengths[1])
    LDT_VALUE_(get_LuminaireHeight, DOUBLE, v.lengths[2])
    LDT_VALUE_(get_LuminousAreaLength, DOUBLE, v.lengths[3])
    LDT_VALUE_(get_LuminousAreaWidth, DOUBLE, v.lengths[4])
    LDT_VALUE_(get_LuminousAreaHeightC0, DOUBLE, v.lengths[5])
    LDT_VALUE_(get_LuminousAreaHeightC90, DOUBLE, v.lengths[6])
    LDT_VALUE_(get_LuminousAreaHeightC180, DOUBLE, v.lengths[7])
    LDT_VALUE_(get_LuminousAreaHeightC270, DOUBLE, v.lengths[8])
    LDT_VALUE_(get_DownwardFluxFraction, DOUBLE, v.dff)
    LDT_VALUE_(get_LightOutputRatio, DOUBLE, v.lor)
    LDT_VALUE_(get_ConversionFactor, DOUBLE, v.factor)
    LDT_VALUE_(get_MeasurementTilt, DOUBLE, v.tilt)
    LDT_VALUE_(get_LampSetCount, LONG, static_cast<LONG>(v.lamps.size()))
    LDT_LAMP_(GetLampCount, LONG, v.lamps.at(set).count)
    LDT_LAMP_(GetLampType, BSTR, Bstr(v.lamps.at(set).type))
    LDT_LAMP_(GetLampFlux, DOUBLE, v.lamps.at(set).flux)
    LDT_LAMP_(GetLampColor, BSTR, Bstr(v.lamps.at(set).color))
    LDT_LAMP_(GetLampColorRendering, LONG, v.lamps.at(set).rendering)
    LDT_LAMP_(GetLampWattage, DOUBLE, v.lamps.at(set).wattage)
    LDT_VALUE_(get_MaxIntensity, DOUBLE, v.maxIntensity)
#undef LDT_TEXT_
#undef LDT_VALUE_
#undef LDT_LAMP_

    HRESULT get_DirectRatios(DOUBLE* ratios) override
    {
        // Always copies ten values, so the writer must pass room for ten.
        return Answer("get_DirectRatios", [&] { std::copy(v.ratios, v.ratios + 10, ratios); });
    }
    // The block always holds the whole vector, whatever count is given; a negative cAngleCount or
    // nullCAngles give a count with no matching lines.
    HRESULT get_CAngles(LONG* count, DOUBLE** values) override
    {
        return Answer("get_CAngles", [&] {
            *count = v.cAngleCount.value_or(static_cast<LONG>(v.cAngles.size()));
            *values = v.nullCAngles ? nullptr : Block(v.cAngles);
        });
    }
    HRESULT get_GammaAngles(LONG* count, DOUBLE** values) override
    {
        return Answer("get_GammaAngles", [&] {
            *count = static_cast<LONG>(v.gammaAngles.size());
            *values = Block(v.gammaAngles);
        });
    }
    // With nullIntensities the counts still arrive, but the block is null.
    HRESULT get_Intensities(LONG* cCount, LONG* gammaCount, DOUBLE** values) override
    {
        return Answer("get_Intensities", [&] {
            *cCount = v.intC;
            *gammaCount = v.intG;
            *values = v.nullIntensities ? nullptr : Block(v.intensities);
        });
    }

private:
    // Logs first, so a failing getter still appears last in `calls`.
    HRESULT Enter(const char* name)
    {
        calls.emplace_back(name);
        return failing == name ? failure : S_OK;
    }
    // `fill` runs only after Enter succeeds, so a failing getter leaves its outputs as they were.
    template <class F> HRESULT Answer(const char* name, F fill)
    {
        if (HRESULT hr = Enter(name); FAILED(hr)) return hr;
        fill();
        return S_OK;
    }
    // An empty text is a null BSTR; the writer writes it as an empty line, as the report number
    // shows.
    static BSTR Bstr(const std::u16string& text)
    {
        return text.empty() ? nullptr : SysAllocString(text.c_str());
    }
    // Allocates at least one element, so even an empty vector gives a non-null block. The block
    // goes to the caller, and the leak sanitizer shows one left unfreed.
    static DOUBLE* Block(const std::vector<double>& values)
    {
        auto* block = static_cast<DOUBLE*>(CoTaskMemAlloc(std::max<size_t>(values.size(), 1) * sizeof(DOUBLE)));
        std::copy(values.begin(), values.end(), block);
        return block;
    }
};

// Splits at each `end` and returns the lines without their ends; "a\r\nb\r\n" gives {"a", "b"},
// with `at` ending at 6, the text's size.
std::vector<std::string> SplitLines(const std::string& text, const std::string& end = "\r\n")
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
        lines.push_back(text.substr(at, next - at));
    // Text after the last line end is dropped from the result, so this flags it.
    EXPECT_EQ(at, text.size()) << "the last line has no line end";
    return lines;
}

// Writes the fake into a string; the lines, or none on failure.
std::vector<std::string> Write(FakeSource& source, HRESULT expected = S_OK)
{
    // A fresh writer on each call; the source lives on, so `calls` and the counts build up across
    // calls on one source.
    std::ostringstream out;
    CLdtWriter writer(&source);
    EXPECT_EQ(writer.WriteLdt(out), expected);
    // On an expected failure the stream must stay empty: the writer puts nothing out unless it got
    // every value.
    if (FAILED(expected)) {
        EXPECT_EQ(out.str(), "") << "nothing is written on failure";
        return {};
    }
    return SplitLines(out.str());
}

// Lines before the lamp sets (26) and after them: where a value lands.
constexpr size_t kLampLine = 25;
// First direct-ratio line: the count line and six lines per set come after kLampLine; one set
// gives 25 + 1 + 6 = 32.
size_t RatioLine(const Values& v)
{
    return kLampLine + 1 + 6 * v.lamps.size();
}
// First intensity line: ten ratios, then the C angles as handed out (none when the block is null),
// then the gammas; the defaults give 32 + 10 + 2 + 3 = 47.
size_t IntensityLine(const Values& v)
{
    return RatioLine(v) + 10 + (v.nullCAngles ? 0 : v.cAngles.size()) + v.gammaAngles.size();
}

} // namespace

// The getters in the order the writer asks them (one lamp set).
constexpr const char* kGetterOrder[] = {
    "get_CompanyIdentification",
    "get_TypeIndicator",
    "get_PhotometricObj",
    "get_CPlaneCount",
    "get_CPlaneDistance",
    "get_GammaCount",
    "get_GammaDistance",
    "get_MeasurementReportNumber",
    "get_LuminaireName",
    "get_LuminaireNumber",
    "get_FileName",
    "get_DateUser",
    "get_LuminaireLength",
    "get_LuminaireWidth",
    "get_LuminaireHeight",
    "get_LuminousAreaLength",
    "get_LuminousAreaWidth",
    "get_LuminousAreaHeightC0",
    "get_LuminousAreaHeightC90",
    "get_LuminousAreaHeightC180",
    "get_LuminousAreaHeightC270",
    "get_DownwardFluxFraction",
    "get_LightOutputRatio",
    "get_ConversionFactor",
    "get_MeasurementTilt",
    "get_LampSetCount",
    "GetLampCount",
    "GetLampType",
    "GetLampFlux",
    "GetLampColor",
    "GetLampColorRendering",
    "GetLampWattage",
    "get_DirectRatios",
    "get_CAngles",
    "get_GammaAngles",
    "get_Intensities",
    "get_MaxIntensity",
};

// The symmetry on the third line comes from the photometric object's get_Symmetry, which is not
// logged, so kGetterOrder lacks it.
TEST(LdtWriter, WritesEveryLineInTheFormatsOrderAndReleasesWhatItTook)
{
    FakeSource source;
    source.photometric.symmetry = 0;
    // Each CR and each LF becomes one space, so "\r\n" gives two: "Line  one two three".
    source.v.name = u"Line\r\none\rtwo\nthree";
    source.v.number = u"Caf\u00e9 \u20ac"; // both in Windows-1252
    // The empty text goes out as a null BSTR and comes back as an empty line.
    source.v.report = u"";                 // a null BSTR
    source.v.tilt = -0.04;                 // rounds to zero
    const std::vector<std::string> lines = Write(source);
    const std::vector<std::string> expected = {
        "ACME", "1", "0", "2", "15", "3", "2.5", "", "Line  one two three", "Caf\xe9 \x80", "dl.ldt", "2024-01-02 me",
        "600", "300", "80", "590", "0", "10", "10", "0", "12", "100.0", "78.2", "1.000", "0.0",
        // lamp sets
        "1", "1", "T5", "2500", "3000", "80", "29",
        // direct ratios
        "0.500000", "0.600000", "0.700000", "0.750000", "0.800000", "0.850000", "0.900000", "0.920000", "0.950000",
        "1.000000",
        // angles, intensities
        "0.0", "15.0", "0.0", "2.5", "5.0", "100.0", "90.2", "80.0", "101.0", "91.0", "81.0"};
    // 53 lines in all: 25 header lines, 7 for the lamp sets, 10 ratios, 5 angles and 6
    // intensities.
    EXPECT_EQ(lines, expected);

    const std::vector<std::string> order(std::begin(kGetterOrder), std::end(kGetterOrder));
    EXPECT_EQ(source.calls, order);
    // Both counts at zero: the IEulumdatData and photometric references taken during the write
    // were all released.
    EXPECT_EQ(source.refs, 0u);
    EXPECT_EQ(source.photometric.refs, 0u);
    // The task-memory blocks and BSTRs are checked by the leak sanitizer.
}

// The same value goes to both distances, the tilt and the factor, and each line is checked against
// its own rule.
TEST(LdtWriter, NumbersRoundAsFixedOutputDoesAndKeepNoSignOnZero)
{
    struct Case {
        double value;
        const char* dc;     // lines 5 and 7: 1 decimal below 10, else none, and up to 6 as needed
        const char* tilt;   // line 25: 1 decimal
        const char* factor; // line 24: 3 decimals
    };
    // Ties resolve by the binary value: 2.25 and 11.25 are exact and round to even ("2.2",
    // "11.2"), while 0.05 and 0.0005 are stored slightly high and round up ("0.1", "0.001"). The
    // one-decimal minimum of the distances follows the value before rounding: 9.9999999 is below
    // 10 and gives "10.0", while 10 gives "10".
    const Case cases[] = {
        {15, "15", "15.0", "15.000"},
        {7.5, "7.5", "7.5", "7.500"},
        {10, "10", "10.0", "10.000"},
        {5, "5.0", "5.0", "5.000"},
        {22.5, "22.5", "22.5", "22.500"},
        {11.25, "11.25", "11.2", "11.250"},
        {0.703125, "0.703125", "0.7", "0.703"},
        {360.0 / 7, "51.428571", "51.4", "51.429"},
        {0.1 + 0.2, "0.3", "0.3", "0.300"},
        {9.96, "9.96", "10.0", "9.960"},
        {9.9999999, "10.0", "10.0", "10.000"},
        {2.25, "2.25", "2.2", "2.250"},
        {0.05, "0.05", "0.1", "0.050"},
        {0.0005, "0.0005", "0.0", "0.001"},
        {1e-9, "0.0", "0.0", "0.000"},
        {-1e-9, "0.0", "-0.0", "-0.000"},
        {-0.0004, "-0.0004", "-0.0", "-0.000"},
        {-2.5, "-2.5", "-2.5", "-2.500"},
        {-0.0, "0.0", "0.0", "0.000"},
        {1e20, "100000000000000000000", "100000000000000000000.0", "100000000000000000000.000"},
    };
    // Each case gets a new source, so no value from the previous case remains.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        FakeSource source;
        source.v.dc = source.v.dg = source.v.tilt = source.v.factor = c.value;
        const auto lines = Write(source);
        ASSERT_GT(lines.size(), kLampLine);
        // Zero after rounding is written unsigned; everything else as printf has it.
        auto unsigned0 = [](std::string s) {
            // Strips the sign only when nothing but '-', '0' and '.' remain: "-0.000" becomes
            // "0.000", while "-0.0004" keeps its sign.
            return s.find_first_not_of("-0.") == std::string::npos && s[0] == '-' ? s.substr(1) : s;
        };
        EXPECT_EQ(lines[4], unsigned0(c.dc));
        EXPECT_EQ(lines[6], unsigned0(c.dc));
        EXPECT_EQ(lines[24], unsigned0(c.tilt));
        EXPECT_EQ(lines[23], unsigned0(c.factor));
        // The factor line equals FixedText at three decimals once the sign of a rounded zero is
        // dropped.
        EXPECT_EQ(lines[23], unsigned0(FixedText(c.value, 3)));
    }
}

// The decimals follow get_MaxIntensity, not the values: 9.5 gives three decimals to each, 10 gives
// one, so 1.25 becomes "1.250" or "1.2".
TEST(LdtWriter, IntensitiesGetThreeDecimalsBelowAMaximumOfTen)
{
    FakeSource source;
    source.v.intensities = {9.5, 1.25, 0.0004, 3, 2, 1};
    for (const double max : {9.5, 10.0}) {
        source.v.maxIntensity = max;
        const auto lines = Write(source);
        const std::vector<std::string> written(lines.begin() + IntensityLine(source.v), lines.end());
        if (max < 10)
            EXPECT_EQ(written, (std::vector<std::string>{"9.500", "1.250", "0.000", "3.000", "2.000", "1.000"}));
        else
            EXPECT_EQ(written, (std::vector<std::string>{"9.5", "1.2", "0.0", "3.0", "2.0", "1.0"}));
    }
}

// Each intensity is 1000 plus its cell index, plane * nG + gamma, so the written lines, less 1000,
// show which cells the writer chose and in what order.
TEST(LdtWriter, IntensityPositionsFollowTheSymmetryAndStayInsideTheArray)
{
    struct Case {
        const char* what;
        LONG isym, nC, nG;
        std::vector<int> positions; // empty with `all`: 0 .. nC*nG-1
        bool all = false;
    };
    auto span = [](int from, int to) {
        std::vector<int> p;
        for (int i = from; i < to; ++i)
            p.push_back(i);
        return p;
    };
    std::vector<int> c270ToC90; // planes 18..23 then 0..6 of 24, 19 gammas each
    for (int plane : {18, 19, 20, 21, 22, 23, 0, 1, 2, 3, 4, 5, 6})
        for (int g = 0; g < 19; ++g)
            c270ToC90.push_back(plane * 19 + g);
    // C0-C180 lists nC/2 + 1 planes (3 of 4, 2 of 3) and both-planes lists nC/4 + 1 (3 of 8, 1 of
    // 2). C90-C270 starts at plane 3*nC/4 and wraps past the last plane: 18 to 23, then 0 to 6 of
    // 24. A lone plane is read twice. Counts of zero or less give no intensity lines, and the
    // write still succeeds.
    const Case cases[] = {
        {"none: every plane", 0, 4, 2, {}, true},
        {"an unknown indicator: every plane", 7, 3, 2, {}, true},
        {"about the vertical axis: the first plane", 1, 4, 3, span(0, 3)},
        {"C0-C180: planes 0 to nC/2", 2, 4, 2, span(0, 6)},
        {"C0-C180 with an odd count", 2, 3, 2, span(0, 4)},
        {"C0-C180 with one plane", 2, 1, 2, span(0, 2)},
        {"C90-C270: C270 through C0 to C90", 3, 24, 19, c270ToC90},
        {"C90-C270 with two planes wraps", 3, 2, 1, {1, 0}},
        {"C90-C270 with one plane stays on it", 3, 1, 2, {0, 1, 0, 1}},
        {"both: planes 0 to nC/4", 4, 8, 1, span(0, 3)},
        {"both with fewer than four planes", 4, 2, 2, span(0, 2)},
        {"no planes", 0, 0, 5, {}},
        {"no planes, the first one asked", 1, 0, 5, {}},
        {"no gammas", 3, 24, 0, {}},
        {"negative counts", 2, -4, 3, {}},
        {"negative counts, modulo", 3, -4, -3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSource source;
        source.photometric.symmetry = c.isym;
        source.v.intC = c.nC;
        source.v.intG = c.nG;
        // Zero unless both counts are positive, so -4 by -3 does not make 12 cells.
        const int cells = c.nC > 0 && c.nG > 0 ? c.nC * c.nG : 0;
        source.v.intensities.clear();
        for (int p = 0; p < cells; ++p)
            source.v.intensities.push_back(1000 + p); // the value names its cell
        std::vector<int> expected = c.all ? span(0, cells) : c.positions;
        const auto lines = Write(source);
        std::vector<int> written;
        for (size_t i = IntensityLine(source.v); i < lines.size(); ++i)
            written.push_back(std::stoi(lines[i]) - 1000);
        EXPECT_EQ(written, expected);
    }
}

// Neither the header's plane count nor the intensity counts limit the angle lines: every angle in
// the block is written.
TEST(LdtWriter, AnglesAreWrittenAsHandedOut)
{
    FakeSource source;
    source.v.cAngles = {0, 90, 180, 270}; // more than the header's count: all of them
    auto lines = Write(source);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + RatioLine(source.v) + 10, lines.begin() + RatioLine(source.v) + 14),
        (std::vector<std::string>{"0.0", "90.0", "180.0", "270.0"}));
    EXPECT_EQ(lines[RatioLine(source.v) + 14], "0.0"); // the gammas follow

    // With the count at 4 and no block, the gammas move up to RatioLine + 10, and the file ends
    // six intensities after them.
    source.v.nullCAngles = true; // a count without a block: no lines
    source.v.cAngleCount = 4;
    lines = Write(source);
    EXPECT_EQ(lines.size(), IntensityLine(source.v) + 6);
    EXPECT_EQ(lines[RatioLine(source.v) + 10], "0.0");
    EXPECT_EQ(lines[RatioLine(source.v) + 11], "2.5");

    source.v.nullCAngles = false;
    // The block still holds two angles, yet none is written: the gamma 2.5 stays at RatioLine +
    // 11.
    source.v.cAngleCount = -3; // a negative count: none
    lines = Write(source);
    EXPECT_EQ(lines[RatioLine(source.v) + 11], "2.5");
}

// The set count comes first, then each set's six lines in order. A count of -1 is written as it
// is, 1200.5 and 14.5 are exact ties that round to even, and empty texts give empty lines.
TEST(LdtWriter, LampSetsAreWrittenInOrder)
{
    FakeSource source;
    source.v.lamps = {{-1, u"LED", 1200.5, u"4000K", 90, 14.5}, {2, u"", 0, u"", 0, 0}};
    const auto lines = Write(source);
    const std::vector<std::string> sets(lines.begin() + kLampLine, lines.begin() + RatioLine(source.v));
    EXPECT_EQ(sets,
              (std::vector<std::string>{"2", "-1", "LED", "1200", "4000K", "90", "14", "2", "", "0", "", "0", "0"}));
}

TEST(LdtWriter, FailuresAreAnsweredAndNothingIsWritten)
{

    // Each getter fails in turn: the writer returns that result, makes no later call, writes
    // nothing and releases what it held.
    for (const char* getter : kGetterOrder) {
        SCOPED_TRACE(getter);
        FakeSource source;
        source.failing = getter;
        Write(source, E_ACCESSDENIED);
        EXPECT_EQ(source.calls.back(), getter) << "the writer stops at the failure";
        EXPECT_EQ(source.refs, 0u);
        EXPECT_EQ(source.photometric.refs, 0u);
    }
    {
        FakeSource source;
        // A failing get_Symmetry passes through as it is, and the photometric object is still
        // released.
        source.photometric.symmetryResult = E_OUTOFMEMORY;
        Write(source, E_OUTOFMEMORY);
        EXPECT_EQ(source.photometric.refs, 0u);
    }
    {
        FakeSource source;
        source.answersEulumdat = false;
        // Without IEulumdatData the writer answers E_NOINTERFACE.
        Write(source, E_NOINTERFACE);
    }
    {
        FakeSource source;
        source.hasPhotometric = false;
        // A null photometric object with S_OK answers E_FAIL.
        Write(source, E_FAIL);
    }
    {
        SCOPED_TRACE("an intensity array missing behind its counts");
        FakeSource source;
        source.v.nullIntensities = true;
        // Counts of 2 by 3 with a null block answer E_POINTER.
        Write(source, E_POINTER);
    }
    // NaN or an infinity, in an intensity or in a header value, stops the write with
    // ERROR_INVALID_DATA.
    for (const double bad : {NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE("a value that is no number");
        FakeSource source;
        source.v.intensities[4] = bad;
        Write(source, HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
        FakeSource header;
        header.v.lor = bad;
        Write(header, HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    }
    {
        // A writer with no source answers E_POINTER on writing.
        CLdtWriter writer(nullptr);
        std::ostringstream out;
        EXPECT_EQ(writer.WriteLdt(out), E_POINTER);
    }
}

// A stream that is already bad gives E_FAIL, and one that throws on badbit gives E_UNEXPECTED.
TEST(LdtWriter, StreamFailuresAreAnswered)
{
    FakeSource source;
    CLdtWriter writer(&source);
    std::ostringstream bad;
    bad.setstate(std::ios_base::badbit);
    EXPECT_EQ(writer.WriteLdt(bad), E_FAIL);
    std::ostringstream throwing;
    throwing.setstate(std::ios_base::badbit);
    try {
        // Setting exceptions on a stream that already holds badbit throws at once; catching that
        // leaves a bad stream that throws on each later write.
        throwing.exceptions(std::ios_base::badbit);
    } catch (const std::ios_base::failure&) {
    }
    EXPECT_EQ(writer.WriteLdt(throwing), E_UNEXPECTED);
    // Another line end, as asked.
    std::ostringstream lf;
    // The line end is a parameter: "\n" gives the same number of lines with no CR anywhere.
    EXPECT_EQ(writer.WriteLdt(lf, "\n"), S_OK);
    EXPECT_EQ(SplitLines(lf.str(), "\n").size(), IntensityLine(source.v) + 6);
    EXPECT_EQ(lf.str().find('\r'), std::string::npos);
}

// The C++ global locale, the C numeric locale and the stream's own locale all become German, and
// the output must still match the one written under the classic locale.
TEST(LdtWriter, NumbersKeepTheirPointUnderAGermanLocale)
{
    FakeSource source;
    std::ostringstream plain;
    ASSERT_EQ(CLdtWriter(&source).WriteLdt(plain), S_OK);

    // A comma-decimal facet stands in where the machine lacks de_DE.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        // Groups of three, with '.' between them, so a grouping writer would put a separator in
        // 1000 as well as a comma for the point.
        std::string do_grouping() const override { return "\3"; }
    };
    std::locale german;
    try {
        german = std::locale("de_DE.UTF-8");
    } catch (const std::runtime_error&) {
        german = std::locale(std::locale::classic(), new Comma);
    }
    const std::locale before = std::locale::global(german);
    const char* cBefore = std::setlocale(LC_NUMERIC, nullptr);
    const std::string savedC = cBefore ? cBefore : "C";
    // May fail where de_DE is not installed, leaving the C numeric locale as it was.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    std::ostringstream out;
    out.imbue(german);
    const HRESULT hr = CLdtWriter(&source).WriteLdt(out);
    // Both locales are restored before the checks, so a failing expectation cannot leave later
    // tests under German numbers.
    std::setlocale(LC_NUMERIC, savedC.c_str());
    std::locale::global(before);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(out.str(), plain.str());
    // The light output ratio 78.25 written with a point, confirming the plain output is the point
    // form.
    EXPECT_NE(plain.str().find("\r\n78.2\r\n"), std::string::npos);
}

// The file: CR LF lines, replaced whole or not at all.
class LdtWriterFile : public ::testing::Test {
protected:
    // A fresh directory per test, so Entries sees only what the test and the writer left.
    tyx::testing::TempDir dir{"tyx-ldt"};
    FakeSource source;

    std::u16string Wide(const std::string& name) const { return Utf8ToUtf16(dir / name); }
    // Sorted names of the directory's entries; a leftover temporary file would show up here.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(LdtWriterFile, WritesTheStreamsLinesWithCrLf)
{
    std::ostringstream stream;
    ASSERT_EQ(CLdtWriter(&source).WriteLdt(stream), S_OK);
    // The file holds the same bytes as the stream output with the default CR LF line end.
    ASSERT_EQ(CLdtWriter(&source).WriteLdtFile(Wide("a.ldt")), S_OK);
    EXPECT_EQ(tyx::testing::ReadFile(dir / "a.ldt"), stream.str());
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.ldt"});
    // A backslash is a separator, as everywhere on the platform.
    ASSERT_EQ(std::filesystem::create_directory(dir / "sub"), true);
    // A path built with backslashes reaches sub/b.ldt.
    EXPECT_EQ(CLdtWriter(&source).WriteLdtFile(Utf8ToUtf16(dir.Path() + "\\sub\\b.ldt")), S_OK);
    EXPECT_EQ(tyx::testing::ReadFile(dir / "sub/b.ldt"), stream.str());
}

TEST_F(LdtWriterFile, ReplacesAnExistingFileKeepingItsPermissions)
{
    // The old file is far longer than the new one, so any of its bytes left past the new end would
    // show as 'x'.
    tyx::testing::WriteFile(dir / "a.ldt", std::string(100000, 'x')); // longer than the new one
    ::chmod((dir / "a.ldt").c_str(), 0640);
    ASSERT_EQ(CLdtWriter(&source).WriteLdtFile(Wide("a.ldt")), S_OK);
    const std::string written = tyx::testing::ReadFile(dir / "a.ldt");
    EXPECT_EQ(written.substr(0, 6), "ACME\r\n");
    EXPECT_EQ(written.find('x'), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.ldt").c_str(), &st), 0);
    // The target keeps its 0640 mode after being replaced, and no second entry is left behind.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.ldt"});
}

TEST_F(LdtWriterFile, AFailureLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    const std::string old = "the user's file\r\n";
    tyx::testing::WriteFile(dir / "a.ldt", old);
    // A getter failure leaves the old file's bytes in place.
    source.failing = "get_Intensities";
    EXPECT_EQ(CLdtWriter(&source).WriteLdtFile(Wide("a.ldt")), E_ACCESSDENIED);
    EXPECT_EQ(tyx::testing::ReadFile(dir / "a.ldt"), old);
    source.failing.clear();

    ::chmod((dir / "a.ldt").c_str(), 0444); // read-only, as Windows keeps it even for an administrator
    // A read-only target is refused with ERROR_ACCESS_DENIED and left as it was.
    EXPECT_EQ(CLdtWriter(&source).WriteLdtFile(Wide("a.ldt")), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(tyx::testing::ReadFile(dir / "a.ldt"), old);

    ASSERT_TRUE(std::filesystem::create_directory(dir / "folder"));
    // A folder given as the target is refused and remains a folder.
    EXPECT_EQ(CLdtWriter(&source).WriteLdtFile(Wide("folder")), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));

    // A missing parent folder, or an existing file used as a folder, answers ERROR_PATH_NOT_FOUND;
    // an empty path answers E_INVALIDARG.
    EXPECT_EQ(CLdtWriter(&source).WriteLdtFile(Wide("missing/a.ldt")), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CLdtWriter(&source).WriteLdtFile(Wide("a.ldt/b.ldt")), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CLdtWriter(&source).WriteLdtFile(u""), E_INVALIDARG);
    // None of the failed writes left a temporary file.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.ldt", "folder"}));
}

// Writing through a link replaces the file it points at, and the link stays a link.
TEST_F(LdtWriterFile, ALinkKeepsPointingAtTheWrittenFile)
{
    tyx::testing::WriteFile(dir / "real.ldt", "old");
    std::filesystem::create_symlink(dir / "real.ldt", dir / "link.ldt");
    ASSERT_EQ(CLdtWriter(&source).WriteLdtFile(Wide("link.ldt")), S_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ldt"));
    EXPECT_EQ(tyx::testing::ReadFile(dir / "real.ldt").substr(0, 4), "ACME");

    // A link whose file is missing gets the file, relative to the link's folder.
    std::filesystem::create_directory(dir / "sub");
    // A relative link target resolves against the link's own folder, so the file appears as
    // sub/made.ldt.
    std::filesystem::create_symlink("made.ldt", dir / "sub/dangling.ldt");
    ASSERT_EQ(CLdtWriter(&source).WriteLdtFile(Wide("sub/dangling.ldt")), S_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "sub/dangling.ldt"));
    EXPECT_EQ(tyx::testing::ReadFile(dir / "sub/made.ldt").substr(0, 4), "ACME");
}

TEST_F(LdtWriterFile, WritesThroughLinksAndNeverOverAFifoOrFolder)
{
    // The callback counts a write as done only when WriteLdtFile answers S_OK.
    tyx::testing::ExpectWritesOnlyRegularFiles(dir, [&](const std::string& path) {
        return CLdtWriter(&source).WriteLdtFile(Utf8ToUtf16(path)) == S_OK;
    }, "a.ldt");
}
