// Every Eulumdat file of the project's test data, and small files of the
// layouts those lack, imported into the editor as a user imports them,
// exported with the writer and imported again: the layout comes back as it
// was (symmetry, plane and gamma counts, distances, every angle the written
// decimals carry), every other value within the decimals the writer gives
// it, and a second export writes the same file.
#include "Tools/TYXEditor/shell/ldt_writer.h"
#include "platform/testing/test_data.h"
#include "Tools/TYXEditor/shell/tests/document_fixture.h"
#include "luminaire/eulumdat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using doc_test::Chosen;
using luminaire::LightEmittingObjModel;

std::vector<std::filesystem::path> TestDataLdtFiles()
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(tyx::testing::TestData("ldt")))
        if (e.path().extension() == ".ldt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Half a unit of the last written decimal, and a little for the binary.
double Tolerance(int decimals, double value)
{
    return 0.5 * std::pow(10.0, -decimals) + 1e-9 * std::fabs(value);
}

void Near(const std::string& field, double before, double after, int decimals)
{
    EXPECT_LE(std::fabs(before - after), Tolerance(decimals, before))
        << field << ": " << before << " came back as " << after;
}

void NearAll(const std::string& field, const std::vector<double>& before, const std::vector<double>& after,
             int decimals)
{
    ASSERT_EQ(before.size(), after.size()) << field << ": count";
    for (size_t i = 0; i < before.size(); ++i)
        Near(field + "[" + std::to_string(i) + "]", before[i], after[i], decimals);
}

// An angle comes back exactly when six decimals carry it (11.25 and 22.5
// do), as the writer writes angles; else to that decimal.
void SameAngles(const std::string& field, const std::vector<double>& before, const std::vector<double>& after)
{
    ASSERT_EQ(before.size(), after.size()) << field << ": count";
    for (size_t i = 0; i < before.size(); ++i) {
        const std::string at = field + "[" + std::to_string(i) + "]";
        if (std::round(before[i] * 1e6) / 1e6 == before[i])
            EXPECT_EQ(before[i], after[i]) << at;
        else
            Near(at, before[i], after[i], 6);
    }
}

std::u16string Text(const luminaire::Texts& texts)
{
    const auto it = texts.find(luminaire::kEulumdatLanguage);
    return it == texts.end() ? std::u16string() : it->second;
}

// What the format carries of a light-emitting object.
void ExpectSameEulumdat(const LightEmittingObjModel& a, const LightEmittingObjModel& b)
{
    const auto& ha = a.eulumdat;
    const auto& hb = b.eulumdat;
#define LDT_TEXT_(field) EXPECT_EQ(ha.field, hb.field) << #field
    LDT_TEXT_(companyIdentification);
    LDT_TEXT_(typeIndicator);
    LDT_TEXT_(measurementReportNumber);
    LDT_TEXT_(luminaireName);
    LDT_TEXT_(luminaireNumber);
    LDT_TEXT_(fileName);
    LDT_TEXT_(dateUser);
#undef LDT_TEXT_
    Near("luminaireLength", ha.luminaireLength, hb.luminaireLength, 0);
    Near("luminaireWidth", ha.luminaireWidth, hb.luminaireWidth, 0);
    Near("luminaireHeight", ha.luminaireHeight, hb.luminaireHeight, 0);
    Near("luminousAreaLength", ha.luminousAreaLength, hb.luminousAreaLength, 0);
    Near("luminousAreaWidth", ha.luminousAreaWidth, hb.luminousAreaWidth, 0);
    // The heights are kept in metres and written in whole millimetres.
    Near("heightC0", a.heightC0, b.heightC0, 3);
    Near("heightC90", a.heightC90, b.heightC90, 3);
    Near("heightC180", a.heightC180, b.heightC180, 3);
    Near("heightC270", a.heightC270, b.heightC270, 3);
    Near("downwardFluxFraction", ha.downwardFluxFraction, hb.downwardFluxFraction, 1);
    Near("lightOutputRatio", ha.lightOutputRatio, hb.lightOutputRatio, 1);
    Near("conversionFactor", ha.conversionFactor, hb.conversionFactor, 3);
    EXPECT_EQ(a.name, b.name) << "name";
    EXPECT_EQ(a.shape2D, b.shape2D) << "shape2D";

    ASSERT_EQ(a.lampData.size(), b.lampData.size()) << "lamp sets";
    for (size_t i = 0; i < a.lampData.size(); ++i) {
        SCOPED_TRACE("lamp set " + std::to_string(i));
        const auto& la = a.lampData[i];
        const auto& lb = b.lampData[i];
        EXPECT_EQ(la.noLamps, lb.noLamps) << "number of lamps";
        EXPECT_EQ(Text(la.name), Text(lb.name)) << "lamp type";
        Near("total flux", la.totalFlux, lb.totalFlux, 0);
        EXPECT_EQ(Text(la.color), Text(lb.color)) << "colour";
        EXPECT_EQ(la.colorTemperature, lb.colorTemperature) << "colour temperature";
        EXPECT_EQ(la.colorIndex, lb.colorIndex) << "colour rendering";
        Near("wattage", la.totalLoad, lb.totalLoad, 0);
    }

    ASSERT_TRUE(a.photometric.has_value() && b.photometric.has_value()) << "photometric object";
    const auto& pa = *a.photometric;
    const auto& pb = *b.photometric;
    // The layout as it was.
    EXPECT_EQ(pa.symmetry, pb.symmetry) << "symmetry";
    EXPECT_EQ(pa.cAngles.size(), pb.cAngles.size()) << "C planes";
    EXPECT_EQ(pa.gammaAngles.size(), pb.gammaAngles.size()) << "gamma angles";
    EXPECT_EQ(pa.deltaC, pb.deltaC) << "deltaC";
    EXPECT_EQ(pa.deltaG, pb.deltaG) << "deltaG";
    SameAngles("cAngles", pa.cAngles, pb.cAngles);
    SameAngles("gammaAngles", pa.gammaAngles, pb.gammaAngles);
    Near("measureTilt", pa.measureTilt, pb.measureTilt, 1);
    NearAll("directRatios", pa.directRatios, pb.directRatios, 6);
    const double max = pa.intensities.empty() ? 0 : *std::max_element(pa.intensities.begin(), pa.intensities.end());
    NearAll("intensities", pa.intensities, pb.intensities, max < 10 ? 3 : 1);
}

// The first line where two files differ, with its number; empty when they
// are the same.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        size_t at = 0;
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(text.substr(at, end - at));
        out.push_back(text.substr(at));
        return out;
    };
    const std::vector<std::string> la = lines(a), lb = lines(b);
    for (size_t i = 0; i < std::max(la.size(), lb.size()); ++i) {
        const std::string x = i < la.size() ? la[i] : "(none)", y = i < lb.size() ? lb[i] : "(none)";
        if (x != y) return "line " + std::to_string(i + 1) + ": " + x + " | " + y;
    }
    return "";
}

// A small file of one layout: its C and gamma angles, the distances its
// header gives, and the intensities of the planes its symmetry lists, each
// value naming its plane and gamma.
struct Layout {
    const char* name;
    int isym;
    std::vector<double> c;
    double dc;
    std::vector<double> gamma;
    double dg;
};

std::vector<double> Steps(double step, int count)
{
    std::vector<double> angles;
    for (int i = 0; i < count; ++i) angles.push_back(i * step);
    return angles;
}

std::string Shortest(double v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string LdtOf(const Layout& l)
{
    const size_t mc = l.c.size();
    std::vector<std::string> lines = {"Fixture", "1", std::to_string(l.isym), std::to_string(mc), Shortest(l.dc),
                                      std::to_string(l.gamma.size()), Shortest(l.dg), "R-1", l.name, "F-1",
                                      std::string(l.name) + ".ldt", "2024 me", "600", "300", "80", "500", "250", "10",
                                      "10", "10", "10", "100", "80", "1", "0", "1", "1", "LED", "3000", "4000K", "80",
                                      "30"};
    for (int i = 1; i <= 10; ++i) lines.push_back(Shortest(i / 10.0));
    for (double c : l.c) lines.push_back(Shortest(c));
    for (double g : l.gamma) lines.push_back(Shortest(g));
    const size_t listed = l.isym == 1 ? 1 : l.isym == 2 || l.isym == 3 ? mc / 2 + 1 : l.isym == 4 ? mc / 4 + 1 : mc;
    for (size_t k = 0; k < listed; ++k)
        for (size_t g = 0; g < l.gamma.size(); ++g) lines.push_back(Shortest(100 + 10.0 * k + 0.5 * g));
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

class LdtRoundTrip : public doc_test::DocumentTest {
protected:
    // File Import of the file; the new document's product.
    luminaire::ProductModel ImportFile(const std::u16string& path)
    {
        Import(Chosen(path));
        CTYXEditorDoc* doc = ActiveDoc();
        EXPECT_NE(doc, nullptr);
        EXPECT_TRUE(prompts.MessageBoxes().empty()) << "the import reported a failure";
        return doc_test::ModelOf(doc);
    }
    // The document's first light-emitting object through the writer.
    HRESULT Export(CTYXEditorDoc* doc, const std::u16string& path)
    {
        ComPtr<IUnknown> object;
        if (!doc || !doc->GetHolderProduct()) return E_FAIL;
        HRESULT hr = doc->GetHolderProduct()->QueryObject(object.ReleaseAndGetAddressOf());
        ComPtr<IProduct> product;
        if (SUCCEEDED(hr)) hr = object.As(std::addressof(product));
        ComPtr<IDataItem> item;
        if (SUCCEEDED(hr)) hr = product->GetDataItem(0, item.ReleaseAndGetAddressOf());
        ComPtr<ILightEmittingObj> leo;
        if (SUCCEEDED(hr)) hr = item->GetLightEmittingObj(0, leo.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) hr = CLdtWriter(leo.Get()).WriteLdtFile(path);
        return hr;
    }
    // Import, export, import of one file: the same values, and the same
    // file when the second import is exported.
    void RoundTrip(const std::u16string& path, const std::string& name)
    {
        const luminaire::ProductModel first = ImportFile(path);
        ASSERT_EQ(first.dataItems.size(), 1u);
        ASSERT_EQ(first.dataItems[0].lightEmitting.size(), 1u);

        const std::u16string written = dir.File(name);
        ASSERT_EQ(Export(ActiveDoc(), written), S_OK);
        const luminaire::ProductModel second = ImportFile(written);
        ASSERT_EQ(second.dataItems.size(), 1u);
        ASSERT_EQ(second.dataItems[0].lightEmitting.size(), 1u);
        ExpectSameEulumdat(first.dataItems[0].lightEmitting[0], second.dataItems[0].lightEmitting[0]);

        // The file itself: the import reads it back as it was written, and
        // the written file gives the same lines when written again.
        const std::string bytes = doc_test::ReadBytes(written);
        LightEmittingObjModel parsed;
        int badLine = 0;
        EXPECT_EQ(luminaire::ParseEulumdat(bytes, parsed, &badLine), S_OK) << "line " << badLine;
        const std::u16string again = dir.File("again-" + name);
        ASSERT_EQ(Export(ActiveDoc(), again), S_OK);
        EXPECT_EQ(FirstDifference(doc_test::ReadBytes(again), bytes), "") << "a second export differs";
    }
};

} // namespace

TEST_F(LdtRoundTrip, EveryTestDataFileComesBackWithEveryValue)
{
    Start();
    const auto files = TestDataLdtFiles();
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        RoundTrip(Utf8ToUtf16(file.string()), file.filename().string());
    }
}

TEST_F(LdtRoundTrip, UnevenPlanesAndFractionalDistancesKeepTheirLayout)
{
    Start();
    const Layout layouts[] = {
        // Planes that are not evenly spaced: the file says distance 0.
        {"uneven", 2, {0, 10, 90, 180, 270, 350}, 0, {0, 30, 60, 90}, 30},
        {"c22.5", 0, Steps(22.5, 16), 22.5, Steps(22.5, 5), 22.5},
        // Written as 11 the distance would no longer divide the circle
        // into 32 planes.
        {"c11.25-g2.5", 4, Steps(11.25, 32), 11.25, Steps(2.5, 73), 2.5},
        {"c7.5-g7.5", 3, Steps(7.5, 48), 7.5, Steps(7.5, 25), 7.5},
        {"rotational", 1, Steps(22.5, 16), 22.5, {0, 45, 90}, 45},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string name = std::string(layout.name) + ".ldt";
        const std::u16string path = WriteFile("in-" + name, LdtOf(layout));
        // The file is the layout it claims.
        LightEmittingObjModel read;
        ASSERT_EQ(luminaire::ParseEulumdat(doc_test::ReadBytes(path), read, nullptr), S_OK);
        ASSERT_EQ(read.photometric->cAngles, layout.c);
        ASSERT_EQ(read.photometric->deltaC, layout.dc);
        RoundTrip(path, name);
    }
}
