// The photometric pages in the running editor, through its windows only:
// the General page of a distribution imported from an Eulumdat file, and the
// Geometry and Photometry pages of a light-emitting object. Fields are typed
// into and tabbed through, commands come from the menus, and every message
// box is scripted; the state is read only to check it.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/testing/test_data.h"

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_geometry.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_photometry.h"
#include "Tools/TYXEditor/pages/photometric_obj_general.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjGeometry.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjPhotometry.h"
#include "Tools/TYXEditor/res/dialogs/PhotometricObjGeneral.h"

namespace editor_test {
namespace {

class PhotometrySessionTest : public EditorTest {
protected:
    // An Eulumdat file of the project's test data with the light output
    // ratio, conversion factor and tilt replaced: values that three decimals
    // or fifteen digits do not carry whole.
    std::u16string EulumdatWith(const std::string& ratio, const std::string& factor, const std::string& tilt)
    {
        std::ifstream in(tyx::testing::TestData("ldt/no_symmetry.ldt"), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        EXPECT_GT(lines.size(), 25u);
        lines[22] = ratio;
        lines[23] = factor;
        lines[24] = tilt;
        const std::u16string path = dir.File("measured.ldt");
        std::ofstream out(Utf16ToUtf8(path), std::ios::binary);
        for (const std::string& line : lines) out << line << "\n";
        return path;
    }

    bool TypeIntoPage(int id, const std::u16string& text, bool replace = true)
    {
        return ui::testing::TypeInto(ActivePage(), id, text, replace);
    }
    void Tab() { ui::testing::PressTab(ActivePage()); }
    int FocusedInPage() { return ui::testing::FocusedControlId(ActivePage()); }
    std::u16string Shown(int id)
    {
        std::u16string text;
        if (ActivePage()) ActivePage()->GetDlgItemText(id, text);
        return text;
    }
    CTYXHolderLightEmittingObj* LeoHolder1() const
    {
        return LeoEntry(1) ? dynamic_cast<CTYXHolderLightEmittingObj*>(LeoEntry(1)->GetHolder()) : nullptr;
    }
    CTYXHolderLightEmittingObj* LeoHolder() const
    {
        return LeoEntry() ? dynamic_cast<CTYXHolderLightEmittingObj*>(LeoEntry()->GetHolder()) : nullptr;
    }
};

TEST_F(PhotometrySessionTest, TabbingThroughTheGeneralPageOfAnImportedDistributionChangesNothing)
{
    ScopedTickCount clock(10000);
    const std::u16string ldt = EulumdatWith("0.8523", "1.234567890123456789", "12.3456789012345678");
    // The light-emitting object's distribution replaced by the file's, and
    // saved, so that the document starts unmodified.
    Start({Tyx("leo.tyx")});
    ASSERT_TRUE(Select(LeoEntry()));
    prompts.AnswerFileDialog(Chosen(ldt));
    ASSERT_TRUE(Click(ID_ADD_EULUMDAT_PHOTOMETRICOBJ));
    ASSERT_EQ(UndoSteps(), 1u);
    ASSERT_TRUE(Click(ID_FILE_SAVE));
    ASSERT_FALSE(Doc()->IsModified());
    const luminaire::ProductModel before = ModelOf(Doc());

    ASSERT_NE(LeoEntry(), nullptr);
    CTYXViewHolder* entry = LeoEntry()->GetPhotometricObjView();
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(Select(entry));
    auto* page = dynamic_cast<CTYXPropPagePhotometricObjAllgemein*>(ActivePage());
    ASSERT_NE(page, nullptr);
    CTYXHolderPhotometricObj* holder = page->GetPhotometricObjHolder();
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->GetEta(), 0.8523);
    EXPECT_EQ(Shown(IDC_PO_ETA), u"0.852");
    EXPECT_EQ(Shown(IDC_PO_CORRECTION_FACTOR), u"1.23456789012346");
    EXPECT_EQ(Shown(IDC_PO_MEASURE_TILT), u"12.3456789012346");
    // The object's computed values: ten direct ratios always.
    auto* ratios = dynamic_cast<CListBox*>(ActivePage()->GetDlgItem(IDC_PO_DIRECT_RATIOS));
    ASSERT_NE(ratios, nullptr);
    EXPECT_EQ(ratios->GetCount(), 10);

    // Every field gets the focus once and loses it again.
    ASSERT_TRUE(ui::testing::FocusControl(ActivePage(), IDC_PO_MANUFACTURER));
    std::set<int> visited;
    for (int i = 0; i < 25; ++i) {
        visited.insert(FocusedInPage());
        Tab();
    }
    for (int id : {IDC_PO_MANUFACTURER, IDC_PO_NAME, IDC_PO_MEASURE_PROTOCOL, IDC_PO_URL, IDC_PO_SYMMETRY, IDC_PO_ETA,
                   IDC_PO_ETAA, IDC_PO_ETAB, IDC_PO_MEASURE_TILT, IDC_PO_CORRECTION_FACTOR})
        EXPECT_EQ(visited.count(id), 1u) << id;
    EXPECT_EQ(UndoSteps(), 1u);
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_FALSE(Enabled(ID_FILE_SAVE));
    EXPECT_EQ(holder->GetEta(), 0.8523);
    EXPECT_EQ(ModelOf(Doc()), before);
    EXPECT_EQ(Shown(IDC_PO_ETA), u"0.852");

    // Typing what the field shows is a change of the user's: Eta becomes
    // 0.852, one step, and undo brings back the measured value whole.
    clock.Advance(2000);
    ASSERT_TRUE(TypeIntoPage(IDC_PO_ETA, u"0.852"));
    Tab();
    EXPECT_EQ(holder->GetEta(), 0.852);
    EXPECT_EQ(UndoSteps(), 2u);
    EXPECT_TRUE(Doc()->IsModified());
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetEta(), 0.8523);
    EXPECT_EQ(FocusedInPage(), IDC_PO_ETA);
    EXPECT_FALSE(Doc()->IsModified());
    // Redo works with the page open: its own reload issued nothing.
    ASSERT_TRUE(Enabled(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(holder->GetEta(), 0.852);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(PhotometrySessionTest, TabbingThroughTheLightEmittingObjectsPagesChangesNothing)
{
    // Values that fifteen digits do not carry whole.
    luminaire::ProductModel model = ValidProduct();
    luminaire::LightEmittingObjModel& m = model.dataItems[0].lightEmitting[0];
    m.position = {1.0 / 3, 0.1234567890123456789, 2.0 / 3};
    m.heightC0 = 0.1 + 0.2;
    m.rotMin = 1.0 / 7;
    m.dimValue = 12.3456789012345678;
    Start({Tyx("leo.tyx", model)});
    ASSERT_TRUE(Select(LeoEntry()));
    const luminaire::ProductModel before = ModelOf(Doc());
    for (int sheetPage : {0, 1}) {
        SCOPED_TRACE(sheetPage);
        ASSERT_TRUE(ChooseTab(sheetPage));
        const int first = sheetPage == 0 ? IDC_LEOG_NAME : IDC_LEOP_ROT_MIN;
        ASSERT_TRUE(ui::testing::FocusControl(ActivePage(), first));
        std::set<int> visited;
        for (int i = 0; i < 20; ++i) {
            visited.insert(FocusedInPage());
            Tab();
        }
        const std::vector<int> edits =
            sheetPage == 0 ? std::vector<int>{IDC_LEOG_ID, IDC_LEOG_HEIGHT_C0, IDC_LEOG_POSITION_X, IDC_LEOG_POSITION_Y,
                                              IDC_LEOG_SIZE_Z}
                           : std::vector<int>{IDC_LEOP_ROT_MIN, IDC_LEOP_TILT_DIST, IDC_LEOP_DIM_VALUE};
        for (int id : edits) EXPECT_EQ(visited.count(id), 1u) << id;
    }
    EXPECT_EQ(UndoSteps(), 0u);
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_EQ(ModelOf(Doc()), before);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(PhotometrySessionTest, APositionComponentIsOneStepAndItsUndoFocusesTheComponent)
{
    ScopedTickCount clock(10000);
    Start({Tyx("leo.tyx")});
    ASSERT_TRUE(Select(LeoEntry()));
    auto* page = dynamic_cast<CTYXPropPageLightEmittingObjGeometry*>(ActivePage());
    ASSERT_NE(page, nullptr);
    CTYXHolderLightEmittingObj* holder = LeoHolder();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(Shown(IDC_LEOG_SIZE_X), u"0.5");

    // The same value again is no change.
    ASSERT_TRUE(TypeIntoPage(IDC_LEOG_POSITION_Y, u"0"));
    Tab();
    EXPECT_EQ(UndoSteps(), 0u);
    clock.Advance(2000);
    ASSERT_TRUE(TypeIntoPage(IDC_LEOG_POSITION_Y, u"0.5"));
    Tab();
    EXPECT_EQ(holder->GetPosition().y, 0.5);
    EXPECT_EQ(UndoSteps(), 1u);
    EXPECT_EQ(FocusedInPage(), IDC_LEOG_POSITION_Z);

    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetPosition().y, 0.0);
    EXPECT_EQ(Shown(IDC_LEOG_POSITION_Y), u"0");
    EXPECT_EQ(ActivePage(), page);
    EXPECT_EQ(FocusedInPage(), IDC_LEOG_POSITION_Y);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(holder->GetPosition().y, 0.5);
    EXPECT_EQ(Shown(IDC_LEOG_POSITION_Y), u"0.5");
    EXPECT_EQ(FocusedInPage(), IDC_LEOG_POSITION_Y);

    // A height equal at five decimals is no change; a new one is a step.
    ASSERT_TRUE(TypeIntoPage(IDC_LEOG_HEIGHT_C90, u"0.000001"));
    Tab();
    EXPECT_EQ(UndoSteps(), 1u);
    clock.Advance(2000);
    ASSERT_TRUE(TypeIntoPage(IDC_LEOG_HEIGHT_C90, u"0.25"));
    Tab();
    EXPECT_EQ(holder->GetHeightC90(), 0.25);
    EXPECT_EQ(UndoSteps(), 2u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(PhotometrySessionTest, TheIdTakesOnlyWholeNumbersWhileTheUserTypes)
{
    ScopedTickCount clock(10000);
    Start({Tyx("leo.tyx")});
    ASSERT_TRUE(Select(LeoEntry()));
    CTYXHolderLightEmittingObj* holder = LeoHolder();
    ASSERT_NE(holder, nullptr);
    const LONG original = holder->GetID();
    EXPECT_EQ(Shown(IDC_LEOG_ID), Utf8ToUtf16(std::to_string(original)));

    // Emptied, then a minus first: no message, nothing taken.
    ASSERT_TRUE(TypeIntoPage(IDC_LEOG_ID, u""));
    ASSERT_TRUE(TypeIntoPage(IDC_LEOG_ID, u"-", false));
    EXPECT_TRUE(prompts.MessageBoxes().empty());
    EXPECT_EQ(holder->GetID(), original);
    EXPECT_EQ(UndoSteps(), 0u);
    // The digits that follow are taken as they come, in one step.
    ASSERT_TRUE(TypeIntoPage(IDC_LEOG_ID, u"42", false));
    EXPECT_EQ(holder->GetID(), -42);
    EXPECT_EQ(UndoSteps(), 1u);
    Tab();
    EXPECT_TRUE(prompts.MessageBoxes().empty());
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetID(), original);
    EXPECT_EQ(FocusedInPage(), IDC_LEOG_ID);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(holder->GetID(), -42);

    // Left empty or past the 32-bit range: "not valid value"; Cancel shows
    // the object's ID again, which nothing changed or truncated.
    struct Case {
        std::u16string typed;
        LONG kept;
    };
    const Case cases[] = {{u"", -42}, {u"-", -42}, {u"99999999999", 999999999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.typed));
        clock.Advance(2000);
        prompts.AnswerMessageBox(IDCANCEL);
        const std::size_t boxes = prompts.MessageBoxes().size();
        ASSERT_TRUE(TypeIntoPage(IDC_LEOG_ID, c.typed));
        EXPECT_EQ(prompts.MessageBoxes().size(), boxes);
        Tab();
        ASSERT_EQ(prompts.MessageBoxes().size(), boxes + 1);
        EXPECT_EQ(prompts.MessageBoxes().back().text, u"Error: not valid value");
        EXPECT_EQ(holder->GetID(), c.kept);
        EXPECT_EQ(Shown(IDC_LEOG_ID), Utf8ToUtf16(std::to_string(c.kept)));
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(PhotometrySessionTest, ThePhotometryPageTakesPointNumbersAndItsTypes)
{
    ScopedTickCount clock(10000);
    luminaire::ProductModel model = ValidProduct();
    model.dataItems[0].lightEmitting[0].tiltMax = 90;
    model.dataItems[0].lightEmitting[0].lumDistType = 3;  // no type of the list
    Start({Tyx("leo.tyx", model)});
    ASSERT_TRUE(Select(LeoEntry()));
    ASSERT_TRUE(ChooseTab(1));
    ASSERT_NE(dynamic_cast<CTYXPropPageLightEmittingObjPhotometry*>(ActivePage()), nullptr);
    CTYXHolderLightEmittingObj* holder = LeoHolder();

    // An unknown type shows "not specified"; choosing it sends 0.
    CComboBox* types = dynamic_cast<CComboBox*>(ActivePage()->GetDlgItem(IDC_LEOP_LUM_DIST_TYPE));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->GetCurSel(), 0);
    ASSERT_TRUE(ui::testing::ChooseComboItem(ActivePage(), IDC_LEOP_LUM_DIST_TYPE, 0));
    EXPECT_EQ(holder->GetLumDistType(), 0);
    EXPECT_EQ(UndoSteps(), 1u);
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::ChooseComboItem(ActivePage(), IDC_LEOP_LUM_DIST_TYPE, 4));
    EXPECT_EQ(holder->GetLumDistType(), 8);

    // 90.000001 against 90 is no change; "12,5" is no number (Cancel keeps
    // the object's value).
    clock.Advance(2000);
    ASSERT_TRUE(TypeIntoPage(IDC_LEOP_TILT_MAX, u"90.000001"));
    Tab();
    EXPECT_EQ(UndoSteps(), 2u);
    prompts.AnswerMessageBox(IDCANCEL);
    ASSERT_TRUE(TypeIntoPage(IDC_LEOP_DIM_VALUE, u"12,5"));
    Tab();
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes().back().text, u"Error: not valid value");
    EXPECT_EQ(Shown(IDC_LEOP_DIM_VALUE), u"0");
    ASSERT_TRUE(TypeIntoPage(IDC_LEOP_DIM_VALUE, u"12.5"));
    Tab();
    EXPECT_EQ(holder->GetDimValue(), 12.5);
    EXPECT_EQ(UndoSteps(), 3u);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetDimValue(), 0.0);
    EXPECT_EQ(FocusedInPage(), IDC_LEOP_DIM_VALUE);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(holder->GetDimValue(), 12.5);

    // A number past what a double holds is refused, not made infinite.
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(TypeIntoPage(IDC_LEOP_TILT_MIN, u"1" + std::u16string(400, u'0')));
    Tab();
    ASSERT_EQ(prompts.MessageBoxes().size(), 2u);
    EXPECT_EQ(prompts.MessageBoxes().back().text, u"Error: not valid value");
    EXPECT_EQ(holder->GetTiltMin(), 0.0);
    EXPECT_EQ(Shown(IDC_LEOP_TILT_MIN), u"0");
    EXPECT_EQ(UndoSteps(), 3u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(PhotometrySessionTest, NoPageStaysBoundToADeletedObject)
{
    luminaire::ProductModel model = ValidProduct();
    model.dataItems[0].lightEmitting.push_back(Leo(u"side"));
    Start({Tyx("two.tyx", model)});
    for (int sheetPage : {0, 1}) {
        SCOPED_TRACE(sheetPage);
        CTYXViewHolderLightEmittingObj* side = LeoEntry(1);
        ASSERT_TRUE(Select(side));
        ASSERT_TRUE(ChooseTab(sheetPage));
        ASSERT_TRUE(Click(ID_DELETE_OBJ));
        ASSERT_EQ(LeoEntry(1), nullptr);
        ASSERT_TRUE(Click(ID_EDIT_UNDO));
        ASSERT_NE(LeoEntry(1), nullptr);
        // The pages shown now belong to a live entry, and edit it.
        ASSERT_TRUE(Select(LeoEntry(1)));
        ASSERT_TRUE(ChooseTab(sheetPage));
        ASSERT_NE(ActivePage(), nullptr);
        EXPECT_EQ(ActivePage()->GetViewHolder(), LeoEntry(1));
        const int edit = sheetPage == 0 ? IDC_LEOG_HEIGHT_C0 : IDC_LEOP_ROT_MAX;
        ASSERT_TRUE(TypeIntoPage(edit, u"3"));
        Tab();
        EXPECT_EQ(sheetPage == 0 ? LeoHolder1()->GetHeightC0() : LeoHolder1()->GetRotMax(), 3.0);
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
