// The LMF page of a light-emitting object, driven in the running editor as a
// user does it (the tree, the sheet's tab, clicks into the table's cells,
// typing, Tab, the "delete row" button, the Edit menu), and its row command
// against a holder.
#include <QApplication>

#include <optional>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_lmf.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjLMF.h"
#include "Tools/TYXEditor/tests/editor_fixture.h"

namespace editor_test {
namespace {

constexpr int kLmfPage = 2;  // Geometry, Photometry, LMF, Text

// The first interval has four decimals. The table shows it as 1000.123, so only an exact
// comparison finds the stored row.
const std::vector<TYX_LMF> kStart = {{1000.1234, 0.9, 0.85, 0.8, 0.7}, {2000, 0.8, 0.75, 0.7, 0.6}};

// std::to_string writes six decimals, so 1000.1234 reads as 1000.123400. Tables that differ only
// past the sixth decimal therefore compare equal. The string form lets a failure print both
// tables.
std::string Describe(const std::vector<TYX_LMF>& rows)
{
    std::string s;
    for (const TYX_LMF& r : rows)
        s += "(" + std::to_string(r.interval) + " " + std::to_string(r.veryClean) + " " + std::to_string(r.clean) +
             " " + std::to_string(r.normal) + " " + std::to_string(r.dirty) + ")";
    return s;
}

// Opens the product, shows the LMF tab of the light-emitting object's entry, and keeps the page
// and its holder for the tests.
class LmfPageTest : public EditorTest {
protected:
    // The tests rely on the default product's rows being kStart.
    void OpenProduct(const luminaire::ProductModel& model = MaintenanceProduct())
    {
        Start({Tyx("lamp.tyx", model)});
        ShowPage();
    }
    void ShowPage()
    {
        // Both pointers are checked here, so every test can use them directly.
        page = EditorTest::ShowPage<CTYXPropPageLightEmittingObjLMF>(LeoEntry(), kLmfPage);
        ASSERT_NE(page, nullptr);
        holder = page->GetLightEmittingObjHolder();
        ASSERT_NE(holder, nullptr);
    }
    CMyTable& Table() { return page->GetTable(); }
    // Reads the stored rows through the holder, not the table, so what the object holds is checked
    // apart from what the page shows.
    std::vector<TYX_LMF> Rows() const
    {
        std::vector<TYX_LMF> rows;
        EXPECT_EQ(holder->GetLMFArray(rows), S_OK);
        return rows;
    }
    // Reads all five columns of every line, including the trailing empty line for a new interval.
    std::vector<std::vector<std::u16string>> Shown()
    {
        std::vector<std::vector<std::u16string>> rows;
        for (int r = 0; r < Table().GetItemCount(); ++r) {
            rows.emplace_back();
            for (int c = 0; c < 5; ++c) rows.back().push_back(Table().GetItemText(r, c));
        }
        return rows;
    }
    // An open cell editor is the table's child with kEditorId, present and visible. A hidden one
    // counts as closed.
    bool EditorOpen()
    {
        CWnd* editor = Table().GetDlgItem(CMyTable::kEditorId);
        return editor && editor->IsWindowVisible();
    }
    // A click into the cell, the text typed over the cell's, then Tab.
    void Edit(int row, int column, const std::u16string& text)
    {
        // The test fails here if the click opens no editor, so typed text never lands in another
        // control.
        ASSERT_TRUE(ui::testing::ClickListCell(&Table(), row, column));
        ASSERT_TRUE(EditorOpen());
        ui::testing::TypeText(QApplication::focusWidget(), text);
        // Tab ends the edit. Processing events afterwards means any command or message box has run
        // when Edit returns.
        ui::testing::SendKeys(page, "Tab");
        ui::testing::ProcessEvents();
    }
    // Counts every refusal message shown so far. Tests compare this with the count taken before an
    // edit.
    std::size_t Refusals() const
    {
        std::size_t n = 0;
        for (const auto& box : prompts.MessageBoxes()) n += box.text == u"Error: not valid value" ? 1 : 0;
        return n;
    }

    CTYXPropPageLightEmittingObjLMF* page = nullptr;
    CTYXHolderLightEmittingObj* holder = nullptr;
};

TEST_F(LmfPageTest, ShowsTheRowsWithThreeDecimalsAndAnEmptyRowForANewInterval)
{
    OpenProduct();
    using Row = std::vector<std::u16string>;
    EXPECT_EQ(Shown(), (std::vector<Row>{{u"1000.123", u"0.900", u"0.850", u"0.800", u"0.700"},
                                         {u"2000.000", u"0.800", u"0.750", u"0.700", u"0.600"},
                                         {u"", u"", u"", u"", u""}}));
    // The first row starts selected.
    EXPECT_EQ(Table().GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_TRUE(page->GetDlgItem(IDC_LMF_CAPTION)->IsWindowVisible());
    EXPECT_FALSE(page->GetDlgItem(IDC_LMF_NOT_AVAILABLE)->IsWindowVisible());
    // 0x200000 is also the member id the row command is given in LmfCommandTest.
    EXPECT_EQ(page->GetMemberMask(), 0x200000u);
    // In the empty row only the interval opens an editor.
    ASSERT_TRUE(ui::testing::ClickListCell(&Table(), 2, 1));
    EXPECT_FALSE(EditorOpen());
    ASSERT_TRUE(ui::testing::ClickListCell(&Table(), 2, 0));
    EXPECT_TRUE(EditorOpen());
    ui::testing::ScreenshotIfRequested(Main());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// Each edit either changes the table as given, which one undo takes back,
// or is refused with "Error: not valid value" and issues nothing.
TEST_F(LmfPageTest, EditsOfCellsBecomeOneUndoableStepOrAreRefused)
{
    // Ticks start at 50000 and move on 2000 before each edit, so the test sets the time at which
    // each edit is issued.
    ScopedTickCount clock(50000);
    OpenProduct();
    struct Case {
        const char* what;
        int row;
        int column;
        std::u16string typed;
        std::optional<std::vector<TYX_LMF>> after;  // none: refused
    };
    const TYX_LMF a = kStart[0];
    const TYX_LMF b = kStart[1];
    // Columns 1 to 3 pick those factors; any other column sets the dirty factor.
    const auto with = [](TYX_LMF row, int column, double v) {
        (column == 1 ? row.veryClean : column == 2 ? row.clean : column == 3 ? row.normal : row.dirty) = v;
        return row;
    };
    const auto moved = [](TYX_LMF row, double interval) {
        row.interval = interval;
        return row;
    };
    // Every expected table is in ascending interval order. A new small interval goes first, and a
    // moved one stays in place when it does not pass its neighbour. Refused inputs: 0, negatives,
    // non-numbers, intervals that match an existing one after the cut to three decimals, intervals
    // too large for thousandths, and factors of 1 or below 0.
    const std::vector<Case> cases = {
        {"a new interval", 2, 0, u"2.5", std::vector<TYX_LMF>{{2.5, 0, 0, 0, 0}, a, b}},
        {"a new interval cut to three decimals", 2, 0, u"500.12345", std::vector<TYX_LMF>{{500.123, 0, 0, 0, 0}, a, b}},
        {"a comma as the decimal point", 2, 0, u"3,25", std::vector<TYX_LMF>{{3.25, 0, 0, 0, 0}, a, b}},
        {"a new interval of 0", 2, 0, u"0", std::nullopt},
        {"a negative interval", 2, 0, u"-5", std::nullopt},
        {"no number", 2, 0, u"abc", std::nullopt},
        {"an interval the table has", 2, 0, u"2000", std::nullopt},
        {"an interval that cuts onto one the table has", 2, 0, u"2000.0004", std::nullopt},
        {"an interval whose thousandths a double cannot hold", 2, 0, u"99999999999999999", std::nullopt},
        {"a factor of 1", 1, 2, u"1", std::nullopt},
        {"a negative factor", 1, 2, u"-0.1", std::nullopt},
        {"a factor just below 1", 1, 2, u"0.999", std::vector<TYX_LMF>{a, with(b, 2, 0.999)}},
        {"a factor of the row with four decimals", 0, 4, u"0.65", std::vector<TYX_LMF>{with(a, 4, 0.65), b}},
        {"the interval with four decimals changed", 0, 0, u"1500", std::vector<TYX_LMF>{moved(a, 1500), b}},
        {"an interval changed to one the table has", 0, 0, u"2000", std::nullopt},
        {"an interval changed onto one the table has by its cut", 0, 0, u"2000.0001", std::nullopt},
        {"a large interval changed", 1, 0, u"3000000", std::vector<TYX_LMF>{a, moved(b, 3000000)}},
    };
    // Each change is undone before the next case: the history then offers
    // nothing to undo, and a new step replaces the one offered for redo.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t refusals = Refusals();
        // A refused edit shows one message box, so its answer is queued before the edit.
        if (!c.after) prompts.AnswerMessageBox(IDOK);
        clock.Advance(2000);
        Edit(c.row, c.column, c.typed);
        if (!c.after) {
            EXPECT_EQ(Refusals(), refusals + 1);
            // A refusal leaves the rows as kStart and Undo disabled, because every earlier case
            // was undone.
            EXPECT_EQ(Describe(Rows()), Describe(kStart));
            EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
            continue;
        }
        EXPECT_EQ(Refusals(), refusals);
        EXPECT_EQ(Describe(Rows()), Describe(*c.after));
        // There is one more line than rows: the empty line for a new interval.
        EXPECT_EQ(Table().GetItemCount(), static_cast<int>(c.after->size()) + 1);
        EXPECT_EQ(UndoSteps(), 1u);
        EXPECT_TRUE(Enabled(ID_EDIT_UNDO));
        EXPECT_FALSE(Enabled(ID_EDIT_REDO));
        // Undone before the next case, so each case starts from kStart.
        ASSERT_TRUE(Click(ID_EDIT_UNDO));
        EXPECT_EQ(Describe(Rows()), Describe(kStart));
        // After the refill, the first line shows its rounded interval again.
        EXPECT_EQ(Table().GetItemText(0, 0), u"1000.123");
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(LmfPageTest, AFactorEqualToThreeDecimalsIssuesNothing)
{
    OpenProduct();
    // 0.8004 at three decimals is 0.800, the stored veryClean of the second row, so no step is
    // issued.
    Edit(1, 1, u"0.8004");
    EXPECT_EQ(UndoSteps(), 0u);
    EXPECT_EQ(Describe(Rows()), Describe(kStart));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(LmfPageTest, DeleteRowRemovesTheRowWithFourDecimalsAndUndoRestoresItsFactors)
{
    OpenProduct();
    // The empty last row cannot be deleted.
    ASSERT_TRUE(ui::testing::ClickListCell(&Table(), 2, 1));
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LMF_DELETE_ROW));
    EXPECT_EQ(Refusals(), 1u);
    EXPECT_EQ(UndoSteps(), 0u);

    // Any cell of the first row selects that row, and deletion removes the whole row.
    ASSERT_TRUE(ui::testing::ClickListCell(&Table(), 0, 2));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LMF_DELETE_ROW));
    EXPECT_EQ(Describe(Rows()), Describe({kStart[1]}));
    // The remaining row plus the empty line.
    EXPECT_EQ(Table().GetItemCount(), 2);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Describe(Rows()), Describe(kStart));
    // Undo restores the exact four-decimal interval, not the shown 1000.123.
    EXPECT_EQ(Rows().at(0).interval, 1000.1234);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(Describe(Rows()), Describe({kStart[1]}));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// An update while a cell is being edited closes the editor; what was typed
// goes, and the page's own refill issues nothing, so redo still works.
TEST_F(LmfPageTest, AnUpdateClosesTheEditorWithoutIssuingACommand)
{
    ScopedTickCount clock(50000);
    OpenProduct();
    Edit(0, 1, u"0.5");
    ASSERT_EQ(UndoSteps(), 1u);
    clock.Advance(2000);
    // A second edit is opened but not finished when Undo arrives.
    ASSERT_TRUE(ui::testing::ClickListCell(&Table(), 1, 3));
    ui::testing::TypeText(QApplication::focusWidget(), u"0.25");
    ASSERT_TRUE(EditorOpen());
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_FALSE(EditorOpen());
    EXPECT_EQ(Describe(Rows()), Describe(kStart));
    // The typed 0.25 is dropped, and the cell shows the stored 0.700 again.
    EXPECT_EQ(Table().GetItemText(1, 3), u"0.700");
    // Redo is still offered because refilling the table issued no command that would replace it.
    ASSERT_TRUE(Enabled(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(Rows().at(0).veryClean, 0.5);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(LmfPageTest, AnObjectWithoutTheTableInterfaceShowsTheNoticeAndDisablesTheTable)
{
    // Starting without a file and opening through hooked documents lets the test refuse
    // ILightEmittingObj3 before the page is shown.
    Start();
    UseHookedDocuments();
    auto* doc = dynamic_cast<HookedEditorDoc*>(EditorTest::Open(Tyx("lamp.tyx", MaintenanceProduct())));
    ASSERT_NE(doc, nullptr);
    doc->hook->RefuseInterface(IID_ILightEmittingObj3);
    ShowPage();
    EXPECT_TRUE(page->GetDlgItem(IDC_LMF_NOT_AVAILABLE)->IsWindowVisible());
    EXPECT_FALSE(page->GetDlgItem(IDC_LMF_CAPTION)->IsWindowVisible());
    EXPECT_FALSE(Table().IsWindowEnabled());
    EXPECT_FALSE(page->GetDlgItem(IDC_LMF_DELETE_ROW)->IsWindowEnabled());
    // Nothing is shown, not even the empty line.
    EXPECT_EQ(Table().GetItemCount(), 0);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- the row command against the holder ----

class LmfCommandTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        Start({Tyx("lamp.tyx", MaintenanceProduct())});
        // The first light-emitting object of the first data item. The tests assume its rows are
        // kStart.
        holder = Doc()->GetHolderProduct()->GetDataItem(0)->GetLightEmittingObj(0);
        ASSERT_NE(holder, nullptr);
    }
    std::unique_ptr<CCmdForLMFValueLEO> Command(const TYX_LMF& row, double param)
    {
        auto command = std::make_unique<CCmdForLMFValueLEO>();
        // 0x200000 is the member mask the page reports. The trailing 0 is the window that, as the
        // merge check below shows, never merges.
        EXPECT_EQ(command->InitCommandWithParam(holder, row, 0x200000, param, 0), S_OK);
        return command;
    }
    std::vector<TYX_LMF> Rows() const
    {
        std::vector<TYX_LMF> rows;
        EXPECT_EQ(holder->GetLMFArray(rows), S_OK);
        return rows;
    }
    CTYXHolderLightEmittingObj* holder = nullptr;
};

TEST_F(LmfCommandTest, EachDoTogglesTheRowAndAChangeSwapsBack)
{
    const TYX_LMF added{2.5, 0.1, 0.2, 0.3, 0.4};
    auto add = Command(added, -1.0);
    // Do and Undo are called directly, with no manager between.
    ASSERT_EQ(add->Do(), S_OK);
    EXPECT_EQ(Describe(Rows()), Describe({added, kStart[0], kStart[1]}));
    ASSERT_EQ(add->Undo(), S_OK);
    EXPECT_EQ(Describe(Rows()), Describe(kStart));

    // A removal keeps the row it removed, exactly.
    auto remove = Command(TYX_LMF{1000.1234, 0, 0, 0, 0}, -1.0);
    // The command names the row by interval only. Undo still restores the removed row's real
    // factors, not the zeros the command was given.
    ASSERT_EQ(remove->Do(), S_OK);
    EXPECT_EQ(Describe(Rows()), Describe({kStart[1]}));
    ASSERT_EQ(remove->Undo(), S_OK);
    EXPECT_EQ(Describe(Rows()), Describe(kStart));

    const TYX_LMF changed{1500, 0.9, 0.85, 0.8, 0.7};
    auto change = Command(changed, 1000.1234);
    // Takes the row at 1000.1234 and changes it to 1500.
    ASSERT_EQ(change->Do(), S_OK);
    EXPECT_EQ(Describe(Rows()), Describe({changed, kStart[1]}));
    // After Do the command holds the inverse: the param is the new interval and the value is the
    // old row, so Undo swaps back.
    EXPECT_EQ(change->GetParam(), 1500);
    EXPECT_TRUE(change->GetValue() == kStart[0]);
    ASSERT_EQ(change->Undo(), S_OK);
    EXPECT_EQ(Describe(Rows()), Describe(kStart));

    // 7 names no row and gives E_INVALIDARG; -2 gives E_FAIL. Neither changes the rows.
    EXPECT_EQ(Command(changed, 7)->Do(), E_INVALIDARG);
    EXPECT_EQ(Command(changed, -2)->Do(), E_FAIL);
    EXPECT_EQ(Describe(Rows()), Describe(kStart));
}

TEST_F(LmfCommandTest, SameValueAndMergeCompareTheParameterAndAllFiveNumbers)
{
    auto first = Command(kStart[0], 2000);
    EXPECT_EQ(first->GetCommandClassName(), u"CCmdForLMFValueLEO");
    EXPECT_EQ(first->IsSameValue(Command(kStart[0], 2000).get()), S_OK);
    TYX_LMF other = kStart[0];
    other.dirty = 0.7000000001;
    // A dirty factor that differs by 1e-10 already counts as a different value, so the comparison
    // is exact.
    EXPECT_EQ(first->IsSameValue(Command(other, 2000).get()), E_FAIL);
    // The same row with a different param also counts as different.
    EXPECT_EQ(first->IsSameValue(Command(kStart[0], 1000.1234).get()), E_FAIL);
    // Window 0: never merged.
    EXPECT_EQ(first->CanMerge(Command(kStart[0], 2000).get()), E_FAIL);
}

}  // namespace
}  // namespace editor_test
