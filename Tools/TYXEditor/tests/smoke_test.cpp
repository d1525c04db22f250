#include "Tools/TYXEditor/tests/editor_fixture.h"

namespace editor_test {
namespace {

TEST_F(EditorTest, OpensAProductAndShowsThePagesOfTheSelectedObject)
{
    Start({Tyx("lamp.tyx")});
    ASSERT_NE(Tree(), nullptr);
    ASSERT_NE(Root(), nullptr);
    ASSERT_EQ(Root()->DataItemViews().size(), 1u);
    // The tree has the focus and selects its first entry: the Product's pages show.
    EXPECT_EQ(Form()->GetCurrentViewHolder(), Root());
    ASSERT_TRUE(ui::testing::ExpandTreeItem(&Tree()->GetTreeCtrl(), Root()->GetTreeItem()));
    CTYXViewHolder* item = Root()->DataItemViews()[0].get();
    ASSERT_TRUE(ui::testing::ClickTreeItem(&Tree()->GetTreeCtrl(), item->GetTreeItem()));
    EXPECT_EQ(Form()->GetCurrentViewHolder(), item);
    EXPECT_EQ(Form()->GetPropertySheet()->GetPageCount(), 4);
    ui::testing::ScreenshotIfRequested(Main());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
