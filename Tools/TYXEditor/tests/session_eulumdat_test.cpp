// A user's work with Eulumdat files through the editor's windows: every
// Eulumdat file of the project's test data imported from the File menu is a
// luminaire that is saved as a TYX file at once and opens again as saved; an
// imported product edited on the pages of its data item, its light-emitting
// object and its distribution is exported with Export as Eulumdat, and the
// file says what the pages show.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/testing/test_data.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Tools/TYXEditor/pages/data_item_geometry.h"
#include "Tools/TYXEditor/pages/data_item_text.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_geometry.h"
#include "Tools/TYXEditor/pages/photometric_obj_general.h"
#include "Tools/TYXEditor/res/dialogs/DataItemGeometry.h"
#include "Tools/TYXEditor/res/dialogs/DataItemText.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjGeometry.h"
#include "Tools/TYXEditor/res/dialogs/PhotometricObjGeneral.h"

namespace editor_test {
namespace {

class EulumdatSession : public EditorTest {
protected:
    // File Import of the file; the new document is the active one.
    bool Import(const std::u16string& path)
    {
        const int before = OpenDocuments();
        prompts.AnswerFileDialog(Chosen(path));
        return Click(ID_FILE_IMPORT) && OpenDocuments() == before + 1 && Doc() != nullptr;
    }
    // Export as Eulumdat of the first light-emitting object, read back.
    luminaire::LightEmittingObjModel Export(const std::string& name)
    {
        const std::u16string path = dir.File(name);
        EXPECT_TRUE(Select(LeoEntry()));
        EXPECT_TRUE(Enabled(ID_EXPORT_EULUMDAT));
        prompts.AnswerFileDialog(Chosen(path));
        EXPECT_TRUE(Click(ID_EXPORT_EULUMDAT));
        return LeoFromEulumdat(path);
    }
    // The text typed over the field's, then Tab.
    void Type(int id, const std::u16string& text)
    {
        ASSERT_TRUE(ui::testing::TypeInto(ActivePage(), id, text)) << id;
        ui::testing::PressTab(ActivePage());
    }
    // The shape chosen by its value in the page's combo box.
    void ChooseShape(int id, LONG shape)
    {
        auto* combo = static_cast<CComboBox*>(ActivePage()->GetDlgItem(id));
        ASSERT_NE(combo, nullptr);
        for (int i = 0; i < combo->GetCount(); ++i)
            if (static_cast<LONG>(combo->GetItemData(i)) == shape) {
                ASSERT_TRUE(ui::testing::ChooseComboItem(ActivePage(), id, i));
                return;
            }
        FAIL() << "no shape " << shape;
    }
};

TEST_F(EulumdatSession, EveryImportedFileIsALuminaireThatIsSavedAtOnceAndOpensAgain)
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(tyx::testing::TestData("ldt")))
        if (e.path().extension() == ".ldt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    Start();
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        ASSERT_TRUE(Import(Utf8ToUtf16(file.string())));
        CTYXEditorDoc* imported = Doc();
        const luminaire::ProductModel model = ModelOf(imported);
        ASSERT_EQ(model.dataItems.size(), 1u);
        EXPECT_EQ(model.dataItems[0].type, 1);
        EXPECT_NE(imported->GetValidationLevel(), 2);
        // Nothing has been done to it, and yet it is in no TYX file.
        EXPECT_EQ(UndoSteps(), 0u);
        EXPECT_TRUE(Enabled(ID_FILE_SAVE));
        EXPECT_TRUE(Enabled(ID_FILE_SAVE_AS));

        // Save asks for the TYX file; the document is then unmodified.
        const std::u16string saved = dir.File(file.stem().string() + ".tyx");
        prompts.AnswerFileDialog(Chosen(saved));
        ASSERT_TRUE(Click(ID_FILE_SAVE));
        ASSERT_TRUE(std::filesystem::exists(Utf16ToUtf8(saved)));
        EXPECT_FALSE(imported->IsModified());
        EXPECT_FALSE(Enabled(ID_FILE_SAVE));

        // Closed without a question, and opened again as it was saved.
        ASSERT_TRUE(Click(ID_FILE_CLOSE));
        EXPECT_EQ(OpenDocuments(), 0);
        prompts.AnswerFileDialog(Chosen(saved));
        ASSERT_TRUE(Click(ID_FILE_OPEN));
        ASSERT_NE(Doc(), nullptr);
        EXPECT_TRUE(ModelOf(Doc()) == model);
        EXPECT_FALSE(Doc()->IsModified());
        ASSERT_TRUE(Click(ID_FILE_CLOSE));
    }
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EulumdatSession, AnImportedProductClosedUnsavedAsksToBeSaved)
{
    Start();
    ASSERT_TRUE(Import(Utf8ToUtf16(tyx::testing::TestData("ldt/absolute.ldt"))));
    ui::testing::ProcessEvents();
    EXPECT_TRUE(Doc()->IsModified());
    prompts.AnswerMessageBox(IDCANCEL);
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].type & MB_TYPEMASK, MB_YESNOCANCEL);
    EXPECT_EQ(OpenDocuments(), 1);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EulumdatSession, TheExportWritesWhatThePagesShow)
{
    ScopedTickCount clock(10000);
    const std::u16string ldt =
        Utf8ToUtf16(tyx::testing::TestData("ldt/rectangular_luminaire_round_luminous_opening_with_heights.ldt"));
    const luminaire::LightEmittingObjModel imported = LeoFromEulumdat(ldt);
    Start();
    ASSERT_TRUE(Import(ldt));

    // The luminaire: its size on the data item's Geometry page, its number
    // on its Text page (the import's one language).
    ASSERT_NE(ShowPage<CTYXPropPageDataItemGeometry>(DataItemEntry()), nullptr);
    Type(IDC_GEOMETRY_SIZE_X, u"0.25");
    Type(IDC_GEOMETRY_SIZE_Y, u"0.08");
    Type(IDC_GEOMETRY_SIZE_Z, u"0.04");
    ASSERT_NE(ShowPage<CTYXPropPageDataItemText>(DataItemEntry()), nullptr);
    Type(IDC_TEXT_ARTICLENO, u"P-200");
    // The luminous area: a rectangle now, with its size and a height.
    ASSERT_NE(ShowPage<CTYXPropPageLightEmittingObjGeometry>(LeoEntry()), nullptr);
    ChooseShape(IDC_LEOG_SHAPE2D, 1);
    Type(IDC_LEOG_SIZE_X, u"0.2");
    Type(IDC_LEOG_SIZE_Y, u"0.03");
    Type(IDC_LEOG_HEIGHT_C90, u"0.015");
    // The measurement's texts, its light output ratio and factor.
    ASSERT_NE(ShowPage<CTYXPropPagePhotometricObjAllgemein>(LeoEntry()->GetPhotometricObjView()), nullptr);
    Type(IDC_PO_MANUFACTURER, u"Lux GmbH");
    Type(IDC_PO_NAME, u"Panel");
    Type(IDC_PO_MEASURE_PROTOCOL, u"M-77");
    Type(IDC_PO_URL, u"panel.ldt");
    Type(IDC_PO_ETA, u"72.5");
    Type(IDC_PO_CORRECTION_FACTOR, u"0.9");
    EXPECT_EQ(UndoSteps(), 14u);
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);

    const luminaire::LightEmittingObjModel file = Export("edited.ldt");
    const luminaire::EulumdatHeader& h = file.eulumdat;
    struct Text {
        const char* line;
        std::u16string written, expected;
    };
    const Text texts[] = {
        {"company", h.companyIdentification, u"Lux GmbH"},
        {"report number", h.measurementReportNumber, u"M-77"},
        {"luminaire name", h.luminaireName, u"Panel"},
        {"luminaire number", h.luminaireNumber, u"P-200"},
        {"file name", h.fileName, u"panel.ldt"},
        // No member holds it: as imported.
        {"date and user", h.dateUser, imported.eulumdat.dateUser},
    };
    for (const Text& t : texts) EXPECT_EQ(Utf16ToUtf8(t.written), Utf16ToUtf8(t.expected)) << t.line;
    struct Number {
        const char* line;
        double written, expected;
    };
    const Number numbers[] = {
        {"luminaire length", h.luminaireLength, 250},
        {"luminaire width", h.luminaireWidth, 80},
        {"luminaire height", h.luminaireHeight, 40},
        {"luminous area length", h.luminousAreaLength, 200},
        {"luminous area width", h.luminousAreaWidth, 30},
        {"height C0", file.heightC0 * 1000, imported.heightC0 * 1000},
        {"height C90", file.heightC90 * 1000, 15},
        {"light output ratio", h.lightOutputRatio, 72.5},
        {"conversion factor", h.conversionFactor, 0.9},
        {"type indicator", double(h.typeIndicator), double(imported.eulumdat.typeIndicator)},
        {"downward flux fraction", h.downwardFluxFraction, imported.eulumdat.downwardFluxFraction},
    };
    for (const Number& n : numbers) EXPECT_NEAR(n.written, n.expected, 1e-9) << n.line;
    EXPECT_EQ(file.shape2D, 1);

    // Round outlines: a vertical cylinder and a circle give a diameter and
    // a width of 0.
    ASSERT_NE(ShowPage<CTYXPropPageDataItemGeometry>(DataItemEntry()), nullptr);
    ChooseShape(IDC_GEOMETRY_SHAPE3D, 2);
    ASSERT_NE(ShowPage<CTYXPropPageLightEmittingObjGeometry>(LeoEntry()), nullptr);
    ChooseShape(IDC_LEOG_SHAPE2D, 2);
    const luminaire::LightEmittingObjModel round = Export("round.ldt");
    EXPECT_EQ(round.eulumdat.luminaireLength, 250);
    EXPECT_EQ(round.eulumdat.luminaireWidth, 0);
    EXPECT_EQ(round.eulumdat.luminousAreaLength, 200);
    EXPECT_EQ(round.eulumdat.luminousAreaWidth, 0);
    EXPECT_EQ(round.shape2D, 2);
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
