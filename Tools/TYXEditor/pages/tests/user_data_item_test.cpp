// The UserDataItem's one page: the editor carries such an object along
// unchanged, so the page shows its two read-only fields empty whatever the
// user or the document does.
#include "Tools/TYXEditor/pages/page_classes.h"
#include "Tools/TYXEditor/res/dialogs/UserDataItemGeneral.h"
#include "Tools/TYXEditor/tests/editor_fixture.h"

namespace editor_test {
namespace {

luminaire::ProductModel WithUserDataItem()
{
    luminaire::ProductModel model = ValidProduct();
    luminaire::UserDataItemModel user;
    user.clsid = GUID{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    user.data = {1, 2, 3};
    model.userDataItems = {user};
    return model;
}

class UserDataItemPageTest : public EditorTest {
protected:
    void Open()
    {
        Start({Tyx("user.tyx", WithUserDataItem())});
        ASSERT_NE(Root(), nullptr);
        ASSERT_EQ(Root()->UserDataItemViews().size(), 1u);
        entry = Root()->UserDataItemViews()[0].get();
        ASSERT_TRUE(ClickEntry(entry));
    }
    CTYXPropPageUserDataItemAllgemein* Page() const
    {
        return DYNAMIC_DOWNCAST(CTYXPropPageUserDataItemAllgemein, ActivePage());
    }
    // Both fields are there, read-only and empty.
    void ExpectEmptyFields() const
    {
        CTYXPropPageUserDataItemAllgemein* page = Page();
        ASSERT_NE(page, nullptr);
        for (const int id : {IDC_INDEX, IDC_CLSID}) {
            SCOPED_TRACE(id);
            CWnd* edit = page->GetDlgItem(id);
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->GetWindowText(), u"");
            EXPECT_NE(static_cast<DWORD>(GetWindowLongW(edit->GetSafeHwnd(), GWL_STYLE)) & ES_READONLY, 0u);
        }
    }

    CTYXViewHolder* entry = nullptr;
};

TEST_F(UserDataItemPageTest, SelectingTheObjectShowsItsPageWithEmptyFields)
{
    Open();
    EXPECT_EQ(Form()->GetCurrentViewHolder(), entry);
    EXPECT_EQ(Form()->GetPropertySheet()->GetPageCount(), 1);
    ASSERT_NE(Page(), nullptr);
    EXPECT_EQ(Page()->GetViewHolder(), entry);
    EXPECT_EQ(Page()->GetMemberMask(), 0u);
    EXPECT_EQ(Page()->GetUpdateMask(), 0u);
    ExpectEmptyFields();
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(UserDataItemPageTest, NoEditUndoOrRefreshFillsTheFields)
{
    ScopedTickCount clock(50000);
    Open();
    // The user's keys do not reach a read-only field.
    ASSERT_TRUE(ui::testing::TypeInto(Page(), IDC_INDEX, u"5"));
    ASSERT_TRUE(ui::testing::TypeInto(Page(), IDC_CLSID, u"{0}"));
    ExpectEmptyFields();
    EXPECT_EQ(Doc()->GetCommandManager().GetCount(), 0u);

    // The holder's refresh and a request to show a member reach no field.
    CTYXMemberUnit everything;
    everything.SetMask(~MemberBit{0});
    entry->OnHolderNotify(entry->GetHolder(), &everything, kCodeMemberChanged);
    entry->OnHolderNotify(entry->GetHolder(), &everything, kCodeShowMember);
    ui::testing::ProcessEvents();
    EXPECT_EQ(Form()->GetCurrentViewHolder(), entry);
    ExpectEmptyFields();

    // An edit elsewhere, its undo and its redo.
    ASSERT_TRUE(ClickEntry(Root()->DataItemViews()[0].get()));
    ASSERT_TRUE(ui::testing::TypeInto(ActivePage(), IDC_MANUFACTURER, u"Lux"));
    ASSERT_TRUE(ClickEntry(entry));
    ExpectEmptyFields();
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ASSERT_TRUE(ClickEntry(entry));
    ExpectEmptyFields();
    EXPECT_EQ(Doc()->GetCommandManager().GetCount(), 1u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
