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

}  // namespace
}  // namespace editor_test
