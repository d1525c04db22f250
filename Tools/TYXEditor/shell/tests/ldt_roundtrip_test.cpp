// Every Eulumdat file of the shared data, imported into the editor as a user
// imports it, exported with the writer and imported again: every value the
// format carries comes back, within the decimals the writer gives it.
#include "Tools/TYXEditor/shell/ldt_writer.h"
#include "platform/testing/test_data.h"
#include "Tools/TYXEditor/shell/tests/document_fixture.h"
#include "luminaire/eulumdat.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using doc_test::Chosen;
using luminaire::LightEmittingObjModel;

std::vector<std::filesystem::path> SharedLdtFiles()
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
    EXPECT_EQ(pa.symmetry, pb.symmetry) << "symmetry";
    Near("deltaC", pa.deltaC, pb.deltaC, pa.deltaC < 10 ? 1 : 0);
    Near("deltaG", pa.deltaG, pb.deltaG, pa.deltaG < 10 ? 1 : 0);
    Near("measureTilt", pa.measureTilt, pb.measureTilt, 1);
    NearAll("directRatios", pa.directRatios, pb.directRatios, 6);
    NearAll("cAngles", pa.cAngles, pb.cAngles, 1);
    NearAll("gammaAngles", pa.gammaAngles, pb.gammaAngles, 1);
    const double max = pa.intensities.empty() ? 0 : *std::max_element(pa.intensities.begin(), pa.intensities.end());
    NearAll("intensities", pa.intensities, pb.intensities, max < 10 ? 3 : 1);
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
};

} // namespace

TEST_F(LdtRoundTrip, EverySharedFileComesBackWithEveryValue)
{
    Start();
    const auto files = SharedLdtFiles();
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const luminaire::ProductModel first = ImportFile(Utf8ToUtf16(file.string()));
        ASSERT_EQ(first.dataItems.size(), 1u);
        ASSERT_EQ(first.dataItems[0].lightEmitting.size(), 1u);

        const std::u16string written = dir.File(file.filename().string());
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
        const std::u16string again = dir.File("again-" + file.filename().string());
        ASSERT_EQ(Export(ActiveDoc(), again), S_OK);
        EXPECT_EQ(doc_test::ReadBytes(again), bytes) << "a second export differs";
    }
}
