// A user's session with the editor: open a TYX file, type into fields (the
// keystrokes of one field merge), change several members, add a data item,
// undo and redo through the menu, save, go on editing and drop an undone
// addition, close without saving, then open the saved file in a second
// document and compare it member for member.
#include "Tools/TYXEditor/shell/tests/document_fixture.h"

#include "Tools/TYXEditor/shell/command_child.h"
#include "Tools/TYXEditor/shell/tests/test_commands.h"
#include "platform/win/clock.h"

namespace doc_test {
namespace {

using namespace shell_testing;

std::unique_ptr<CCommand> AddDataItem(CTYXHolderProduct* product, const luminaire::DataItemModel& model)
{
    ComPtr<IDataItem> object;
    EXPECT_EQ(luminaire::CreateDataItem(model, IID_IDataItem, object.ReleaseAndGetVoidAddressOf()), S_OK);
    auto holder = std::make_unique<CTYXHolderDataItem>();
    EXPECT_EQ(holder->SetObject(object.Get()), S_OK);
    auto command = std::make_unique<CCmdAddRemoveHolder<CTYXHolderProduct, CTYXHolderDataItem>>();
    command->SetHolder(product);
    command->SetObject(std::move(holder));
    command->SetDirection(TRUE);
    return command;
}

using DocumentSessionTest = DocumentTest;

TEST_F(DocumentSessionTest, OpenEditUndoRedoSaveAndReopenAProduct)
{
    ScopedTickCount clock(10000);
    const std::u16string path = Tyx("session.tyx");
    Start({path});
    HookDoc* doc = ActiveDoc();
    ASSERT_NE(doc, nullptr);
    CTYXHolderProduct* product = doc->GetHolderProduct();
    CTYXCommandManager& manager = doc->GetCommandManager();

    // Typing "Lux" into the manufacturer field: one step.
    for (const char16_t* text : {u"L", u"Lu", u"Lux"}) {
        ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdManufacturer>(product, text, kProductManufacturer)), S_OK);
        clock.Advance(200);
    }
    clock.Advance(2000);
    ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdGrossPrice>(product, 249.75, kProductGrossPrice)), S_OK);
    clock.Advance(2000);
    ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdArticleID>(product, 815, kProductArticleID)), S_OK);
    clock.Advance(2000);
    ASSERT_EQ(doc->ExecuteCommand(MakeDistanceCommand(product, 3.25, 1)), S_OK);
    clock.Advance(2000);
    luminaire::DataItemModel accessory;
    accessory.type = 2;
    accessory.manufacturer = u"Acc";
    ASSERT_EQ(doc->ExecuteCommand(AddDataItem(product, accessory)), S_OK);
    EXPECT_EQ(manager.GetCount(), 5u);
    EXPECT_EQ(product->GetManufacturer(), u"Lux");
    EXPECT_EQ(product->GetDataItemCount(), 2);

    // Undo the addition and the distance, redo both.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(product->GetDataItemCount(), 1);
    EXPECT_EQ(product->GetDefaultDistance(1), 1.5);
    EXPECT_EQ(doc->GetLastChangedHolder(), product);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(product->GetDataItemCount(), 2);
    EXPECT_EQ(product->GetDefaultDistance(1), 3.25);
    EXPECT_FALSE(Enabled(ID_EDIT_REDO));

    ASSERT_TRUE(Enabled(ID_FILE_SAVE));
    ASSERT_TRUE(Click(ID_FILE_SAVE));
    EXPECT_FALSE(doc->IsModified());
    const luminaire::ProductModel saved = ModelOf(doc);

    // Go on: undo the addition, then a new edit drops it for good (with the
    // holder the command kept outside the tree).
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    clock.Advance(2000);
    ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdArticleID>(product, 999, kProductArticleID)), S_OK);
    EXPECT_EQ(manager.GetCount(), 5u);
    EXPECT_FALSE(Enabled(ID_EDIT_REDO));
    EXPECT_TRUE(Enabled(ID_FILE_SAVE));
    prompts.AnswerMessageBox(IDNO);
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    ui::testing::ProcessEvents();
    EXPECT_EQ(OpenDocs(), 0);
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Save changes to " + path + u"?");

    // The saved file, in a second document.
    ASSERT_EQ(saved.dataItems.size(), 2u);
    luminaire::ProductModel expected = ValidProduct();
    expected.manufacturer = u"Lux";
    expected.grossPrice = 249.75;
    expected.articleID = 815;
    expected.defaultDistance[0] = 3.25;
    expected.dataItems.push_back(accessory);
    EXPECT_EQ(saved, expected);
    ASSERT_NE(app->OpenDocumentFile(path.c_str()), nullptr);
    HookDoc* second = ActiveDoc();
    EXPECT_EQ(ModelOf(second), saved);
    CTYXHolderProduct* reread = second->GetHolderProduct();
    EXPECT_EQ(reread->GetManufacturer(), u"Lux");
    EXPECT_EQ(reread->GetGrossPrice(), 249.75);
    EXPECT_EQ(reread->GetArticleID(), 815);
    EXPECT_EQ(reread->GetDefaultDistance(1), 3.25);
    ASSERT_EQ(reread->GetDataItemCount(), 2);
    EXPECT_EQ(reread->GetDataItem(1)->GetManufacturer(), u"Acc");
    EXPECT_EQ(second->GetValidationLevel(), 0);
    EXPECT_FALSE(second->GetCommandManager().CanUndo());
    EXPECT_FALSE(Enabled(ID_FILE_SAVE));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace doc_test
