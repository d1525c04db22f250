// A user's session with the editor's table pages, through its windows only:
// a light-emitting object imported from an Eulumdat file shows its
// intensities on its PhotometricObj's IValues page and its diagram on the
// LDC page, and is deleted and brought back while they are shown; on the LMF
// page, tabbing through cells changes nothing, a maintenance factor of a row
// read with four decimals is edited, undone and redone by the menu, the
// row's interval is changed, and the row is deleted and brought back; the
// product saved and reopened holds what the session made of it. The
// sanitizers watch every step.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/testing/test_data.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cstdio>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_lmf.h"
#include "Tools/TYXEditor/pages/photometric_obj_ivalues.h"
#include "Tools/TYXEditor/pages/photometric_obj_ldc.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjLMF.h"
#include "luminaire/eulumdat.h"

namespace editor_test {
namespace {

class TablesSessionTest : public EditorTest {
protected:
    std::vector<TYX_LMF> Rows(CTYXHolderLightEmittingObj* leo)
    {
        std::vector<TYX_LMF> rows;
        EXPECT_EQ(leo->GetLMFArray(rows), S_OK);
        return rows;
    }
};

TEST_F(TablesSessionTest, IntensitiesDiagramAndMaintenanceFactorsOfALuminaire)
{
    ScopedTickCount clock(50000);
    const std::u16string path = Tyx("session.tyx", MaintenanceProduct());
    Start({path});
    CTYXEditorDoc* doc = Doc();
    ASSERT_NE(doc, nullptr);

    // ---- a light-emitting object from an Eulumdat file ----
    const std::u16string ldt = Utf8ToUtf16(tyx::testing::TestData("ldt/no_symmetry.ldt"));
    ASSERT_TRUE(ClickEntry(DataItemEntry()));
    prompts.AnswerFileDialog(Chosen(ldt));
    ASSERT_TRUE(Click(ID_ADD_EULUMDAT_LEO));
    CTYXViewHolderLightEmittingObj* imported = LeoEntry(1);
    ASSERT_NE(imported, nullptr);
    ASSERT_NE(imported->GetPhotometricObjView(), nullptr);

    // Its intensity table: the file's counts, every number with three
    // decimals.
    const luminaire::PhotometricObjModel file = PhotometryFromEulumdat(ldt);
    ASSERT_GT(file.cAngles.size(), 1u);
    ASSERT_GT(file.gammaAngles.size(), 1u);
    ASSERT_TRUE(ClickEntry(imported->GetPhotometricObjView()));
    ASSERT_TRUE(ChooseTab(1));
    auto* ivalues = DYNAMIC_DOWNCAST(CTYXPropPagePhotometricObjIValues, ActivePage());
    ASSERT_NE(ivalues, nullptr);
    CListCtrl& table = ivalues->GetTable();
    ASSERT_EQ(table.GetHeaderCtrl()->GetItemCount(), static_cast<int>(file.cAngles.size()) + 1);
    ASSERT_EQ(table.GetItemCount(), static_cast<int>(file.gammaAngles.size()));
    EXPECT_EQ(Heading(table, 0), u"GAngle / CPlane");
    const std::size_t gammas = file.gammaAngles.size();
    for (std::size_t k = 0; k < file.cAngles.size(); ++k)
        EXPECT_EQ(Heading(table, static_cast<int>(k) + 1), ThreeDecimals(file.cAngles[k]));
    for (std::size_t j = 0; j < gammas; ++j) {
        EXPECT_EQ(table.GetItemText(static_cast<int>(j), 0), ThreeDecimals(file.gammaAngles[j]));
        for (std::size_t k = 0; k < file.cAngles.size(); ++k)
            EXPECT_EQ(table.GetItemText(static_cast<int>(j), static_cast<int>(k) + 1),
                      ThreeDecimals(file.intensities[j + k * gammas]))
                << j << " " << k;
    }

    // Its diagram, drawn inside the frame.
    ASSERT_TRUE(ChooseTab(2));
    auto* ldc = DYNAMIC_DOWNCAST(CTYXPropPagePhotometricObjLVK, ActivePage());
    ASSERT_NE(ldc, nullptr);
    ASSERT_NE(ldc->GetPicture(), nullptr);
    const CRect square = ldc->GetDiagramRect();
    ASSERT_GT(square.Width(), 100);
    const QImage shot = ldc->GetWidget()->grab().toImage();
    const QColor page = shot.pixelColor(square.left - 40, square.top + 5);
    int drawn = 0;
    for (int y = square.top + 2; y < square.bottom - 2; ++y)
        for (int x = square.left + 2; x < square.right - 2; ++x) drawn += shot.pixelColor(x, y) != page ? 1 : 0;
    EXPECT_GT(drawn, 500);
    ui::testing::ScreenshotIfRequested(Main());

    // The imported object deleted while its distribution's pages are shown:
    // the history takes that as the undo of its import, and redo brings it
    // back. The pages follow the live entries.
    const std::size_t afterImport = UndoSteps();
    ASSERT_TRUE(ChooseTab(1));
    ASSERT_TRUE(ClickEntry(imported));
    ASSERT_TRUE(Enabled(ID_DELETE_OBJ));
    ASSERT_TRUE(Click(ID_DELETE_OBJ));
    ASSERT_EQ(LeoEntry(1), nullptr);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    imported = LeoEntry(1);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(UndoSteps(), afterImport);
    ASSERT_TRUE(ClickEntry(imported->GetPhotometricObjView()));
    ASSERT_TRUE(ChooseTab(1));
    ivalues = DYNAMIC_DOWNCAST(CTYXPropPagePhotometricObjIValues, ActivePage());
    ASSERT_NE(ivalues, nullptr);
    EXPECT_EQ(ivalues->GetPhotometricObjHolder(), imported->GetPhotometricObjView()->GetHolder());
    EXPECT_EQ(ivalues->GetTable().GetItemCount(), static_cast<int>(file.gammaAngles.size()));

    // ---- the maintenance factors of the first light-emitting object ----
    CTYXViewHolderLightEmittingObj* entry = LeoEntry(0);
    ASSERT_TRUE(ClickEntry(entry));
    ASSERT_TRUE(ChooseTab(2));
    auto* lmf = DYNAMIC_DOWNCAST(CTYXPropPageLightEmittingObjLMF, ActivePage());
    ASSERT_NE(lmf, nullptr);
    CTYXHolderLightEmittingObj* leo = lmf->GetLightEmittingObjHolder();
    CMyTable& grid = lmf->GetTable();
    ASSERT_EQ(grid.GetItemCount(), 3);
    EXPECT_EQ(grid.GetItemText(0, 0), u"1000.123");

    // Tabbing through cells without typing changes nothing.
    ASSERT_TRUE(ui::testing::ClickListCell(&grid, 1, 1));
    ui::testing::SendKeys(lmf, "Tab");
    ASSERT_TRUE(ui::testing::ClickListCell(&grid, 0, 0));
    ui::testing::SendKeys(lmf, "Tab");
    EXPECT_EQ(UndoSteps(), afterImport);
    EXPECT_EQ(Rows(leo)[0].interval, 1000.1234);

    // The "normal" factor of the row at 1000.1234 h.
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::ClickListCell(&grid, 0, 3));
    ui::testing::TypeText(QApplication::focusWidget(), u"0,75");
    ui::testing::SendKeys(lmf, "Tab");
    ASSERT_EQ(Rows(leo).size(), 2u);
    EXPECT_EQ(Rows(leo)[0].interval, 1000.1234);
    EXPECT_EQ(Rows(leo)[0].normal, 0.75);
    EXPECT_EQ(grid.GetItemText(0, 3), u"0.750");
    EXPECT_EQ(UndoSteps(), afterImport + 1);
    EXPECT_TRUE(doc->IsModified());

    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Rows(leo)[0].normal, 0.8);
    EXPECT_EQ(grid.GetItemText(0, 3), u"0.800");
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(Rows(leo)[0].normal, 0.75);
    EXPECT_EQ(grid.GetItemText(0, 3), u"0.750");
    EXPECT_EQ(ActivePage(), lmf);

    // Its interval moved to 1500 h, then back by undo to the exact key.
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::ClickListCell(&grid, 0, 0));
    ui::testing::TypeText(QApplication::focusWidget(), u"1500");
    ui::testing::SendKeys(lmf, "Tab");
    EXPECT_EQ(Rows(leo)[0].interval, 1500);
    EXPECT_EQ(Rows(leo)[0].normal, 0.75);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Rows(leo)[0].interval, 1000.1234);

    // The row deleted, and back with its factors.
    ASSERT_TRUE(ui::testing::ClickListCell(&grid, 0, 1));
    ASSERT_TRUE(ui::testing::ClickControl(lmf, IDC_LMF_DELETE_ROW));
    ASSERT_EQ(Rows(leo).size(), 1u);
    EXPECT_EQ(grid.GetItemText(0, 0), u"2000.000");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_EQ(Rows(leo).size(), 2u);
    EXPECT_EQ(Rows(leo)[0].interval, 1000.1234);
    EXPECT_EQ(Rows(leo)[0].normal, 0.75);
    EXPECT_EQ(Rows(leo)[0].dirty, 0.7);

    // ---- saved and reopened ----
    ASSERT_TRUE(Click(ID_FILE_SAVE));
    EXPECT_FALSE(doc->IsModified());
    const luminaire::ProductModel saved = ModelOf(doc);
    ASSERT_EQ(saved.dataItems[0].lightEmitting.size(), 2u);
    const luminaire::LightEmittingObjModel& first = saved.dataItems[0].lightEmitting[0];
    EXPECT_EQ(first.maintenanceIntervals, (std::vector<double>{1000.1234, 2000}));
    EXPECT_EQ(first.maintenanceFactors[2], (std::vector<double>{0.75, 0.7}));
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    CTYXEditorDoc* reopened = Open(path);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(ModelOf(reopened), saved);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
