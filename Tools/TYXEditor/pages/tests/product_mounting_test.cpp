// The Product's Mounting page driven in the running editor as a user does
// it: kinds checked and unchecked, default values typed and tabbed through,
// the reference plane chosen, undone and redone with the page open.
#include <string>

#include "Tools/TYXEditor/pages/product_mounting.h"
#include "Tools/TYXEditor/res/dialogs/ProductMounting.h"
#include "Tools/TYXEditor/tests/editor_fixture.h"

namespace editor_test {
namespace {

// Tests the Product Mounting page, reached as the third tab under the tree root. Each mounting
// kind has a row with a check box and its height and distance edits. Row n stands for bit 1 << n
// of the kinds mask: row 4 is kind 16 and row 11 is kind 2048. A row's edits are enabled only
// while its box is checked, and a combo picks the reference plane. Each test opens the page with a
// kinds mask, acts as a user, then checks the holder, the command count, undo and redo with the
// page open, and that no prompt came up unanswered.
constexpr int kPageIndex = 2;  // General, Text, Mounting, ...
constexpr int kPendant = 4;     // the row of kind 16
constexpr int kAiming = 11;     // the row of kind 2048

// Only row 0 and the pendant row get stored values here; every other row keeps what ValidProduct
// gives it.
luminaire::ProductModel Product(int32_t kinds)
{
    luminaire::ProductModel m = ValidProduct();
    m.mountingTypes = kinds;
    m.referencePlane = 3;  // no plane of the list
    m.defaultDistance[0] = 1.5;
    m.defaultMountingHeight[0] = 0.1 + 0.2;  // no 15-digit text gives it back
    m.defaultMountingHeight[kPendant] = 2.75;
    return m;
}

// Boxes and height edits step by two IDs per row.
int KindBox(int row) { return IDC_MOUNTING_KIND_0 + 2 * row; }
int HeightEdit(int row) { return IDC_MOUNTING_HEIGHT_0 + 2 * row; }
// Rows 0 to 10 have consecutive distance IDs, and every row from 11 on maps to
// IDC_MOUNTING_DISTANCE_11.
int DistanceEdit(int row) { return row < 11 ? IDC_MOUNTING_DISTANCE_0 + row : IDC_MOUNTING_DISTANCE_11; }

class ProductMountingTest : public EditorTest {
protected:
    // The default 0x5 checks rows 0 and 2, the kinds 1 and 4.
    void OpenPage(int32_t kinds = 0x5)
    {
        Start({Tyx("product.tyx", Product(kinds))});
        ASSERT_NE(Root(), nullptr);
        page = ShowPage<CTYXPropPageProductMounting>(Root(), kPageIndex);
        ASSERT_NE(page, nullptr);
        holder = page->GetProductHolder();
        ASSERT_NE(holder, nullptr);
    }
    std::u16string Text(int id) const { return ControlText(page, id); }
    bool Checked(int row) const
    {
        auto* box = static_cast<CButton*>(page->GetDlgItem(KindBox(row)));
        return box && box->GetCheck() == BST_CHECKED;
    }
    CComboBox* Plane() const { return static_cast<CComboBox*>(page->GetDlgItem(IDC_MOUNTING_PLANE)); }
    CTYXCommandManager& Commands() { return Doc()->GetCommandManager(); }

    CTYXPropPageProductMounting* page = nullptr;
    CTYXHolderProduct* holder = nullptr;
};

TEST_F(ProductMountingTest, ShowsTheKindsWithTheirValuesAndTabbingChangesNothing)
{
    OpenPage();
    // Each row's two edits follow its box: enabled exactly when it is checked.
    for (int row = 0; row < kProductMountingKindCount; ++row) {
        SCOPED_TRACE(row);
        const bool on = row == 0 || row == 2;
        EXPECT_EQ(Checked(row), on);
        EXPECT_EQ(ui::testing::IsControlEnabled(page, DistanceEdit(row)), on);
        EXPECT_EQ(ui::testing::IsControlEnabled(page, HeightEdit(row)), on);
    }
    EXPECT_EQ(Text(IDC_MOUNTING_DISTANCE_0), u"1.5");
    EXPECT_EQ(Text(HeightEdit(kPendant)), u"2.75");
    // A stored plane that the list does not hold shows its first entry.
    ASSERT_EQ(Plane()->GetCount(), 6);
    EXPECT_EQ(Plane()->GetCurSel(), 0);
    EXPECT_EQ(Text(IDC_MOUNTING_PLANE), u"not specified");
    EXPECT_EQ(page->GetMemberMask(), 0x3C00000u);

    const luminaire::ProductModel before = ModelOf(Doc());
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_MOUNTING_PLANE));
    // Twelve Tabs from the plane combo cross the page, and nothing may be sent.
    for (int i = 0; i < 12; ++i) ui::testing::PressTab(page);
    EXPECT_EQ(Commands().GetCount(), 0u);
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_TRUE(ModelOf(Doc()) == before);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// Starts with kind 1 alone. Checking the pendant gives 1 | 16 = 17, unchecking row 0 leaves 16,
// and unchecking that last kind is refused.
TEST_F(ProductMountingTest, KindsAreCheckedButTheLastOneStays)
{
    ScopedTickCount clock(10000);
    OpenPage(0x1);
    ASSERT_TRUE(ui::testing::ClickControl(page, KindBox(kPendant)));
    EXPECT_EQ(holder->GetMountingKinds(), 17);
    EXPECT_TRUE(ui::testing::IsControlEnabled(page, IDC_MOUNTING_DISTANCE_4));
    EXPECT_TRUE(ui::testing::IsControlEnabled(page, IDC_MOUNTING_HEIGHT_4));
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::ClickControl(page, KindBox(0)));
    EXPECT_EQ(holder->GetMountingKinds(), 16);
    EXPECT_FALSE(ui::testing::IsControlEnabled(page, IDC_MOUNTING_DISTANCE_0));
    clock.Advance(2000);
    // The last kind cannot go: the user is told why and it stays checked.
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::ClickControl(page, KindBox(kPendant)));
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: at least one mounting kind must stay checked");
    EXPECT_TRUE(Checked(kPendant));
    EXPECT_EQ(holder->GetMountingKinds(), 16);
    // Two commands, because the refused click added none.
    EXPECT_EQ(Commands().GetCount(), 2u);

    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetMountingKinds(), 17);
    EXPECT_TRUE(Checked(0));
    EXPECT_TRUE(ui::testing::IsControlEnabled(page, IDC_MOUNTING_DISTANCE_0));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_FALSE(Checked(0));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(ProductMountingTest, ValuesAreSentForTheirKindAndUndoFocusesTheirEdit)
{
    ScopedTickCount clock(10000);
    // Checks rows 0, 2, 4 and 11, so both edited rows are enabled.
    OpenPage(0x5 | 0x10 | 0x800);
    ASSERT_TRUE(ui::testing::TypeInto(page, DistanceEdit(kAiming), u"12.5"));
    ui::testing::PressTab(page);
    // The getters take the kind's bit value, not the row: 2048 for row 11, 16 for row 4.
    EXPECT_EQ(holder->GetDefaultDistance(2048), 12.5);
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::TypeInto(page, HeightEdit(kPendant), u"3"));
    ui::testing::PressTab(page);
    EXPECT_EQ(holder->GetDefaultMountingHeight(16), 3.0);
    EXPECT_EQ(Commands().GetCount(), 2u);
    // Retyping the same number sends nothing.
    ASSERT_TRUE(ui::testing::TypeInto(page, HeightEdit(kPendant), u"3.0"));
    ui::testing::PressTab(page);
    EXPECT_EQ(Commands().GetCount(), 2u);

    // Text that is no number: told; Cancel shows the stored value again.
    prompts.AnswerMessageBox(IDCANCEL);
    // A comma as decimal separator is not read as a number.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_MOUNTING_DISTANCE_0, u"1,5"));
    ui::testing::PressTab(page);
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: not valid value");
    EXPECT_EQ(Text(IDC_MOUNTING_DISTANCE_0), u"1.5");
    EXPECT_EQ(Commands().GetCount(), 2u);

    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetDefaultMountingHeight(16), 2.75);
    EXPECT_EQ(Text(HeightEdit(kPendant)), u"2.75");
    EXPECT_EQ(ui::testing::FocusedControlId(page), HeightEdit(kPendant));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    // Undoing the distance step returns row 11 to 0, and the focus moves to that row's distance
    // edit.
    EXPECT_EQ(holder->GetDefaultDistance(2048), 0.0);
    EXPECT_EQ(ui::testing::FocusedControlId(page), DistanceEdit(kAiming));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    // Redo shows the 3 the holder stores; the later 3.0 was never sent.
    EXPECT_EQ(Text(HeightEdit(kPendant)), u"3");
    EXPECT_EQ(Commands().GetCount(), 2u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// Combo index and stored plane differ: index 5 stores 16 and index 1 stores 1.
TEST_F(ProductMountingTest, TheReferencePlaneIsChosenByItsValue)
{
    ScopedTickCount clock(10000);
    OpenPage();
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_MOUNTING_PLANE, 5));
    EXPECT_EQ(Text(IDC_MOUNTING_PLANE), u"Mounted on a pylon");
    EXPECT_EQ(holder->GetReferencePlane(), 16);
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_MOUNTING_PLANE, 1));
    EXPECT_EQ(holder->GetReferencePlane(), 1);
    // Focus is moved away first, so the check that undo brings it back to the combo can fail.
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_MOUNTING_DISTANCE_0));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetReferencePlane(), 16);
    EXPECT_EQ(Plane()->GetCurSel(), 5);
    EXPECT_EQ(ui::testing::FocusedControlId(page), IDC_MOUNTING_PLANE);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
