// The Product's Pictures page driven in the running editor as a user does
// it: pictures listed and previewed, added, removed and put back by undo
// (also when the file they came from is gone), exported, and the Save
// Pictures flag switched.
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "Tools/TYXEditor/pages/product_pictures.h"
#include "Tools/TYXEditor/res/dialogs/ProductPictures.h"
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "Tools/TYXEditor/tests/picture_bytes.h"

namespace editor_test {
namespace {

// Pictures are the fourth page of the product sheet, so ShowPage is given index 3.
constexpr int kPageIndex = 3;  // General, Text, Mounting, Pictures, ...
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;

// A placeable metafile header of 1 x 0.5 inch: kept and listed, not drawn.
std::vector<uint8_t> WmfBytes()
{
    // Forty zero bytes with the fixed leading bytes copied in front and three 16-bit fields stored
    // low byte first, e.g. 1440 becomes 0xA0 then 0x05; the listing test expects this header to
    // show as "96 x 48".
    std::vector<uint8_t> b(40, 0);
    const uint8_t magic[] = {0xD7, 0xCD, 0xC6, 0x9A};
    std::copy(std::begin(magic), std::end(magic), b.begin());
    b[10] = 1440 & 0xFF, b[11] = 1440 >> 8;
    b[12] = 720 & 0xFF, b[13] = 720 >> 8;
    b[14] = 1440 & 0xFF, b[15] = 1440 >> 8;
    return b;
}

// Pictures of a product made on another machine: their files are not here.
luminaire::ProductModel Product()
{
    // Save Pictures is -1 so the test can see that this value shows unchecked. The paths mix
    // backslash and slash forms, none of which exists on the test machine.
    luminaire::ProductModel m = ValidProduct();
    m.savePictures = -1;
    m.pictures = {{u"C:\\photos\\lamp.png", ImageBytes(64, 48, kRed, "PNG")},
                  {u"C:\\photos\\side.jpeg", ImageBytes(32, 16, kBlue, "JPEG")},
                  {u"/srv/pictures/back.png", ImageBytes(8, 8, kRed, "PNG")}};
    // User pictures are keyed: 4 becomes the list's item data, and a newly added user picture
    // takes 5.
    m.userPictures = {{4, {u"C:\\drawings\\plan.wmf", WmfBytes()}}};
    return m;
}

class ProductPicturesTest : public EditorTest {
protected:
    // Starts the editor on one document, shows the Pictures page and keeps the page and its
    // holder. Every other helper dereferences page, so this must run first in each test.
    void OpenPage(const luminaire::ProductModel& model = Product())
    {
        Start({Tyx("product.tyx", model)});
        ASSERT_NE(Root(), nullptr);
        page = ShowPage<CTYXPropPageProductPictures>(Root(), kPageIndex);
        ASSERT_NE(page, nullptr);
        holder = page->GetProductHolder();
        ASSERT_NE(holder, nullptr);
    }
    std::u16string Text(int id) const { return ControlText(page, id); }
    CListBox* List(int id) const { return static_cast<CListBox*>(page->GetDlgItem(id)); }
    std::vector<std::u16string> Entries(int id) const
    {
        std::vector<std::u16string> out;
        // Reads every row in list order, so tests can compare the whole list, including its order,
        // with one vector.
        for (int i = 0; i < List(id)->GetCount(); ++i) {
            std::u16string text;
            List(id)->GetText(i, text);
            out.push_back(text);
        }
        return out;
    }
    // The item data of the list's selection, -1 without one.
    int SelectedData(int id) const
    {
        const int at = List(id)->GetCurSel();
        return at < 0 ? -1 : static_cast<int>(List(id)->GetItemData(at));
    }
    QRgb PreviewCentre(int frameId)
    {
        // The frame's rectangle is in page coordinates, so the centre is read from a grab of the
        // whole page widget.
        const RECT r = ui::testing::ControlRect(page, frameId);
        const QImage shot = page->GetWidget()->grab().toImage();
        // Forcing the alpha byte to opaque makes the pixel comparable with the opaque kRed and
        // kBlue.
        return shot.pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2) | 0xFF000000;
    }
    // Whether the preview shows about the colour (JPEG and scaling shift
    // it a little).
    bool Shows(int frameId, QRgb colour)
    {
        const QRgb seen = PreviewCentre(frameId);
        // Each channel may be off by up to 23. For example, a seen 0xFFE80A08 differs from red by
        // 23, 10 and 8 and passes.
        return std::abs(qRed(seen) - qRed(colour)) < 24 && std::abs(qGreen(seen) - qGreen(colour)) < 24 &&
               std::abs(qBlue(seen) - qBlue(colour)) < 24;
    }
    CTYXCommandManager& Commands() { return Doc()->GetCommandManager(); }

    CTYXPropPageProductPictures* page = nullptr;
    CTYXHolderProduct* holder = nullptr;
};

TEST_F(ProductPicturesTest, ListsAndPreviewsThePicturesOfTheProduct)
{
    OpenPage();
    EXPECT_EQ(Entries(IDC_PICTURES_LIST), (std::vector<std::u16string>{u"64 x 48", u"32 x 16", u"8 x 8"}));
    EXPECT_EQ(Entries(IDC_PICTURES_USER_LIST), (std::vector<std::u16string>{u"96 x 48"}));
    EXPECT_EQ(List(IDC_PICTURES_USER_LIST)->GetItemData(0), 4u);
    // The first showing selects the first entries.
    EXPECT_EQ(SelectedData(IDC_PICTURES_LIST), 0);
    EXPECT_EQ(Text(IDC_PICTURES_URL), u"C:\\photos\\lamp.png");
    // The size field shows the byte count of the stored picture, formatted as the dialog formats
    // integers, not the pixel size.
    EXPECT_EQ(Text(IDC_PICTURES_SIZE), ui::FormatDialogInt(static_cast<long long>(Product().pictures[0].bytes.size())));
    EXPECT_EQ(Text(IDC_PICTURES_USER_URL), u"C:\\drawings\\plan.wmf");
    EXPECT_TRUE(Shows(IDC_PICTURES_PREVIEW, kRed));
    ASSERT_TRUE(ui::testing::ChooseListItem(page, IDC_PICTURES_LIST, 1));
    EXPECT_EQ(Text(IDC_PICTURES_URL), u"C:\\photos\\side.jpeg");
    EXPECT_TRUE(Shows(IDC_PICTURES_PREVIEW, kBlue));
    // The metafile is kept and shown as one that cannot be drawn here.
    ASSERT_NE(page->GetShownUserPicture(), nullptr);
    // Not red only proves that the red PNG from the main list has not leaked into the user
    // preview.
    EXPECT_FALSE(Shows(IDC_PICTURES_USER_PREVIEW, kRed));
    EXPECT_TRUE(ui::testing::IsControlEnabled(page, IDC_PICTURES_EXPORT_USER));
    // Save Pictures -1 shows unchecked; a click sends 1.
    auto* save = static_cast<CButton*>(page->GetDlgItem(IDC_PICTURES_SAVE));
    EXPECT_EQ(save->GetCheck(), BST_UNCHECKED);
    // The click goes through the page, and the new value is read back from the holder the page
    // writes to.
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PICTURES_SAVE));
    EXPECT_EQ(holder->GetSavePictures(), 1);
    EXPECT_EQ(page->GetMemberMask(), 0x1C000000u);
    ui::testing::ScreenshotIfRequested(Main());
    // The page tests end by checking that the prompt stub saw nothing it had no prepared answer
    // for.
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(ProductPicturesTest, RemovedPicturesComeBackByUndoWithoutTheirFiles)
{
    OpenPage();
    // The model is copied before any removal so that undo can be checked against it field by
    // field.
    const luminaire::ProductModel before = ModelOf(Doc());
    ASSERT_TRUE(ui::testing::ChooseListItem(page, IDC_PICTURES_LIST, 1));
    // This removes side.jpeg at index 1 of three. The selection keeps index 1, which now holds
    // back.png.
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PICTURES_REMOVE));
    // The same index again: now the picture after the removed one.
    EXPECT_EQ(Entries(IDC_PICTURES_LIST), (std::vector<std::u16string>{u"64 x 48", u"8 x 8"}));
    EXPECT_EQ(SelectedData(IDC_PICTURES_LIST), 1);
    EXPECT_EQ(Text(IDC_PICTURES_URL), u"/srv/pictures/back.png");
    // Index 1 is now the last of two, so after this removal no entry remains at that index and the
    // selection falls back to 0.
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PICTURES_REMOVE));
    // The last one gone: the first is selected.
    EXPECT_EQ(SelectedData(IDC_PICTURES_LIST), 0);
    // Removing the only user picture leaves nothing selected, so its buttons are disabled and its
    // fields are empty, with size "0".
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PICTURES_REMOVE_USER));
    EXPECT_EQ(List(IDC_PICTURES_USER_LIST)->GetCount(), 0);
    EXPECT_FALSE(ui::testing::IsControlEnabled(page, IDC_PICTURES_REMOVE_USER));
    EXPECT_FALSE(ui::testing::IsControlEnabled(page, IDC_PICTURES_EXPORT_USER));
    EXPECT_EQ(Text(IDC_PICTURES_USER_URL), u"");
    EXPECT_EQ(Text(IDC_PICTURES_USER_SIZE), u"0");
    EXPECT_EQ(Text(IDC_PICTURES_URL), u"C:\\photos\\lamp.png");

    // None of the files exists here; the pictures come back as they were,
    // each in its place.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Click(ID_EDIT_UNDO));
    const luminaire::ProductModel now = ModelOf(Doc());
    EXPECT_EQ(now.pictures, before.pictures);
    EXPECT_EQ(now.userPictures, before.userPictures);
    EXPECT_EQ(List(IDC_PICTURES_USER_LIST)->GetCount(), 1);
    // Redo removes the picture where it now stands.
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(ModelOf(Doc()).pictures, std::vector<luminaire::AttachedFile>{before.pictures[0]});
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(ProductPicturesTest, AddedPicturesAreUndoneAtTheIndexTheyGot)
{
    OpenPage();
    const std::u16string png = dir.File("new.png");
    WriteBytes(png, ImageBytes(20, 10, kBlue, "PNG"));
    // The answer is queued before the click, because the click opens the file dialog
    // synchronously.
    prompts.AnswerFileDialog(Chosen(png));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PICTURES_ADD));
    ASSERT_EQ(prompts.FileDialogs().size(), 1u);
    EXPECT_EQ(prompts.FileDialogs()[0].filter,
              u"Picture Files (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|WMF Files (*.wmf)|*.wmf|All Files (*.*)|*.*||");
    EXPECT_EQ(Entries(IDC_PICTURES_LIST).size(), 4u);
    // A new picture is appended after the three existing ones and is listed by its pixel size.
    EXPECT_EQ(Entries(IDC_PICTURES_LIST)[3], u"20 x 10");
    prompts.AnswerFileDialog(Chosen(png));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PICTURES_ADD_USER));
    std::vector<int> ids;
    holder->GetUserPictureIndexes(ids);
    // The added user picture takes the key after the largest one, 5 after 4.
    EXPECT_EQ(ids, (std::vector<int>{4, 5}));
    // Each add is one undoable command, so undo steps and redo steps match the clicks.
    EXPECT_EQ(Commands().GetCount(), 2u);

    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_TRUE(ModelOf(Doc()).pictures == Product().pictures);
    EXPECT_EQ(List(IDC_PICTURES_USER_LIST)->GetCount(), 1);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    // Redo replays the oldest undone command, the main-list add, which puts new.png back at the
    // end.
    EXPECT_EQ(ModelOf(Doc()).pictures.back().url, png);

    // A file that is no picture is refused and told.
    const std::u16string text = dir.File("notes.txt");
    WriteBytes(text, {'n', 'o'});
    prompts.AnswerFileDialog(Chosen(text));
    // Both the file choice and the OK to the error box are queued before the click that uses them.
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PICTURES_ADD));
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: TYX does not accept");
    // The count is still 4 because the redone add remains and the refused file added nothing.
    EXPECT_EQ(Entries(IDC_PICTURES_LIST).size(), 4u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(ProductPicturesTest, ExportWritesThePicturesOwnBytesOrSaysWhyNot)
{
    OpenPage();
    ASSERT_TRUE(ui::testing::ChooseListItem(page, IDC_PICTURES_LIST, 1));
    const std::u16string target = dir.File("out.jpeg");
    prompts.AnswerFileDialog(Chosen(target));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PICTURES_EXPORT));
    ASSERT_EQ(prompts.FileDialogs().size(), 1u);
    const ui::FileDialogRequest& asked = prompts.FileDialogs()[0];
    EXPECT_FALSE(asked.open);
    // The save dialog proposes the name after the last path separator. The extension is
    // upper-cased and given a "*." prefix for the default and the filter.
    EXPECT_EQ(asked.initialName, u"side.jpeg");
    EXPECT_EQ(asked.defaultExt, u"*.JPEG");
    EXPECT_EQ(asked.filter, u"JPEG Files (*.JPEG)|*.JPEG|All Files (*.*)|*.*||");
    // Export writes the stored bytes unchanged, without re-encoding the JPEG.
    EXPECT_EQ(ReadBytes(target), Product().pictures[1].bytes);

    // A folder that is not there: nothing written, and the user learns why.
    const std::u16string nowhere = dir.File("missing/out.png");
    prompts.AnswerFileDialog(Chosen(nowhere));
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PICTURES_EXPORT));
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    const std::u16string& told = prompts.MessageBoxes()[0].text;
    EXPECT_NE(told.find(u"Error: Export failed"), std::u16string::npos) << Utf16ToUtf8(told);
    // The message names the failing target path so the user can see which folder is missing.
    EXPECT_NE(told.find(nowhere), std::u16string::npos) << Utf16ToUtf8(told);
    EXPECT_FALSE(std::filesystem::exists(Utf16ToUtf8(nowhere)));
    // Exporting changes nothing in the document, so even the successful export above left no undo
    // command.
    EXPECT_EQ(Commands().GetCount(), 0u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(ProductPicturesTest, SwitchingPagesKeepsBothSelections)
{
    luminaire::ProductModel model = Product();
    // A second user picture with key 9 lets the test check that the selection is restored by key
    // and not only at row 0.
    model.userPictures.push_back({9, {u"/srv/u.png", ImageBytes(4, 4, kBlue, "PNG")}});
    OpenPage(model);
    ASSERT_TRUE(ui::testing::ChooseListItem(page, IDC_PICTURES_LIST, 2));
    ASSERT_TRUE(ui::testing::ChooseListItem(page, IDC_PICTURES_USER_LIST, 1));
    // Page 0 and then back re-runs the page's showing. The selections must survive it rather than
    // reset to the first entries.
    ASSERT_TRUE(ui::testing::ChoosePropertyPage(Form()->GetPropertySheet(), 0));
    ASSERT_TRUE(ui::testing::ChoosePropertyPage(Form()->GetPropertySheet(), kPageIndex));
    EXPECT_EQ(SelectedData(IDC_PICTURES_LIST), 2);
    EXPECT_EQ(SelectedData(IDC_PICTURES_USER_LIST), 9);
    EXPECT_EQ(Text(IDC_PICTURES_USER_URL), u"/srv/u.png");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST(PictureExportName, TakesTheNameAfterEitherSlashAndItsExtension)
{
    struct Case {
        std::u16string url, name, extension;
    };
    // Cases mix separators and dots. The name follows the last separator of either kind, and the
    // extension follows the last dot and is upper-cased. With no dot, the whole name is the
    // extension, as in "noext" giving "NOEXT".
    const Case cases[] = {{u"C:\\lamps\\lamp.jpeg", u"lamp.jpeg", u"JPEG"},
                          {u"/srv/pictures/lamp.png", u"lamp.png", u"PNG"},
                          {u"C:\\mixed/dir\\a.b.Jpg", u"a.b.Jpg", u"JPG"},
                          {u"C:\\lamps\\noext", u"noext", u"NOEXT"},
                          {u"plain.bmp", u"plain.bmp", u"BMP"}};
    for (const Case& c : cases) {
        std::u16string name, extension;
        PictureExportName(c.url, &name, &extension);
        EXPECT_EQ(name, c.name) << Utf16ToUtf8(c.url);
        EXPECT_EQ(extension, c.extension) << Utf16ToUtf8(c.url);
    }
}

}  // namespace
}  // namespace editor_test
