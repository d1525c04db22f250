// A user's session on the Product's own pages, through the editor's windows
// only: on General the currency is typed in lower case and the date picked;
// on Mounting kinds are checked and unchecked (the last one stays, and the
// user is told why); on Pictures a JPEG and a PNG picture are added and
// previewed, one is removed and its file deleted before the removal is
// undone, and one is exported; a metafile the product came with stays
// listed though it cannot be drawn. The product is saved, the document
// closed, the file opened again and compared with what the session made.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "Tools/TYXEditor/tests/picture_bytes.h"

#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "Tools/TYXEditor/pages/product_general.h"
#include "Tools/TYXEditor/pages/product_mounting.h"
#include "Tools/TYXEditor/pages/product_pictures.h"
#include "Tools/TYXEditor/res/dialogs/ProductGeneral.h"
#include "Tools/TYXEditor/res/dialogs/ProductMounting.h"
#include "Tools/TYXEditor/res/dialogs/ProductPictures.h"

namespace editor_test {
namespace {

constexpr int kGeneralPage = 0;
constexpr int kMountingPage = 2;
constexpr int kPicturesPage = 3;

// A placeable metafile of 1 x 0.5 inch.
std::vector<uint8_t> WmfBytes()
{
    std::vector<uint8_t> b(40, 0);
    const uint8_t head[] = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0xA0, 0x05, 0xD0, 0x02, 0xA0, 0x05};
    std::copy(std::begin(head), std::end(head), b.begin());
    return b;
}

class ProductSession : public EditorTest {
protected:
    CTYXPropertyPage* ShowTab(int index)
    {
        EXPECT_TRUE(ChooseTab(index));
        return ActivePage();
    }
    std::u16string Selected(CWnd* page, int id) const
    {
        auto* combo = static_cast<CComboBox*>(page->GetDlgItem(id));
        std::u16string text = u"<none>";
        if (combo && combo->GetCurSel() >= 0) combo->GetLBText(combo->GetCurSel(), text);
        return text;
    }
    bool Checked(CWnd* page, int id) const
    {
        auto* box = static_cast<CButton*>(page->GetDlgItem(id));
        return box && box->GetCheck() == BST_CHECKED;
    }
    std::vector<std::u16string> Entries(CWnd* page, int id) const
    {
        auto* list = static_cast<CListBox*>(page->GetDlgItem(id));
        std::vector<std::u16string> out;
        for (int i = 0; list && i < list->GetCount(); ++i) {
            std::u16string text;
            list->GetText(i, text);
            out.push_back(text);
        }
        return out;
    }
    // The colour in the middle of a preview frame as the page shows it.
    QRgb PreviewCentre(CWnd* page, int frameId) const
    {
        const RECT r = ui::testing::ControlRect(page, frameId);
        return page->GetWidget()->grab().toImage().pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};

TEST_F(ProductSession, GeneralMountingAndPicturesPagesEditTheProduct)
{
    ScopedTickCount clock(100000);
    luminaire::ProductModel original = ValidProduct();
    original.currency.clear();
    original.timeStamp = 0x20160314;
    original.mountingTypes = 0x1;
    original.userPictures = {{2, {u"C:\\drawings\\plan.wmf", WmfBytes()}}};
    const std::u16string path = Tyx("session.tyx", original);
    Start({path});
    ASSERT_NE(Root(), nullptr);
    ASSERT_TRUE(ClickEntry(Root()));
    CTYXEditorDoc* doc = Doc();
    ASSERT_NE(doc, nullptr);
    CTYXCommandManager& manager = doc->GetCommandManager();

    // ---- General: the currency typed in lower case, a date picked ----
    CTYXPropertyPage* general = ShowTab(kGeneralPage);
    ASSERT_NE(DYNAMIC_DOWNCAST(CTYXPropPageProductAllgemein, general), nullptr);
    EXPECT_EQ(Selected(general, IDC_PRODUCT_CURRENCY_COUNTRY), u"");
    ASSERT_TRUE(ui::testing::TypeInto(general, IDC_PRODUCT_CURRENCY, u"usd"));
    EXPECT_EQ(ControlText(general, IDC_PRODUCT_CURRENCY), u"USD");
    EXPECT_EQ(Selected(general, IDC_PRODUCT_CURRENCY_COUNTRY), u"USA");
    ASSERT_TRUE(ui::testing::PickDate(general, IDC_PRODUCT_TIMESTAMP, 2026, 12, 16));
    EXPECT_EQ(manager.GetCount(), 2u);  // the code when the edit was left, then the date
    clock.Advance(2000);

    // ---- Mounting: a kind checked; the last one cannot go ----
    CTYXPropertyPage* mounting = ShowTab(kMountingPage);
    ASSERT_NE(DYNAMIC_DOWNCAST(CTYXPropPageProductMounting, mounting), nullptr);
    ASSERT_TRUE(ui::testing::ClickControl(mounting, IDC_MOUNTING_KIND_4));  // pendant
    EXPECT_TRUE(ui::testing::IsControlEnabled(mounting, IDC_MOUNTING_HEIGHT_4));
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::TypeInto(mounting, IDC_MOUNTING_HEIGHT_4, u"2.5"));
    ui::testing::PressTab(mounting);
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::ClickControl(mounting, IDC_MOUNTING_KIND_0));
    clock.Advance(2000);
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::ClickControl(mounting, IDC_MOUNTING_KIND_4));
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: at least one mounting kind must stay checked");
    EXPECT_TRUE(Checked(mounting, IDC_MOUNTING_KIND_4));
    EXPECT_FALSE(Checked(mounting, IDC_MOUNTING_KIND_0));
    EXPECT_EQ(manager.GetCount(), 5u);

    // ---- Pictures: a JPEG and a PNG added and previewed ----
    CTYXPropertyPage* pictures = ShowTab(kPicturesPage);
    ASSERT_NE(DYNAMIC_DOWNCAST(CTYXPropPageProductPictures, pictures), nullptr);
    EXPECT_EQ(Entries(pictures, IDC_PICTURES_USER_LIST), std::vector<std::u16string>{u"96 x 48"});
    EXPECT_EQ(ControlText(pictures, IDC_PICTURES_USER_URL), u"C:\\drawings\\plan.wmf");
    const std::u16string jpeg = dir.File("front.jpg");
    const std::u16string png = dir.File("side.png");
    WriteBytes(jpeg, ImageBytes(40, 30, Qt::red, "JPEG"));
    WriteBytes(png, ImageBytes(30, 20, Qt::blue, "PNG"));
    prompts.AnswerFileDialog(Chosen(jpeg));
    ASSERT_TRUE(ui::testing::ClickControl(pictures, IDC_PICTURES_ADD));
    prompts.AnswerFileDialog(Chosen(png));
    ASSERT_TRUE(ui::testing::ClickControl(pictures, IDC_PICTURES_ADD));
    EXPECT_EQ(Entries(pictures, IDC_PICTURES_LIST), (std::vector<std::u16string>{u"40 x 30", u"30 x 20"}));
    ASSERT_TRUE(ui::testing::ChooseListItem(pictures, IDC_PICTURES_LIST, 1));
    EXPECT_EQ(ControlText(pictures, IDC_PICTURES_URL), png);
    const QRgb shown = PreviewCentre(pictures, IDC_PICTURES_PREVIEW);
    EXPECT_TRUE(qRed(shown) < 24 && qGreen(shown) < 24 && qBlue(shown) > 230) << std::hex << shown;
    ui::testing::ScreenshotIfRequested(Main());

    // ---- the JPEG removed, its file deleted, the removal undone ----
    ASSERT_TRUE(ui::testing::ChooseListItem(pictures, IDC_PICTURES_LIST, 0));
    const std::vector<uint8_t> jpegBytes = ReadBytes(jpeg);
    ASSERT_TRUE(ui::testing::ClickControl(pictures, IDC_PICTURES_REMOVE));
    EXPECT_EQ(Entries(pictures, IDC_PICTURES_LIST), std::vector<std::u16string>{u"30 x 20"});
    ASSERT_TRUE(std::filesystem::remove(Utf16ToUtf8(jpeg)));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Entries(pictures, IDC_PICTURES_LIST), (std::vector<std::u16string>{u"40 x 30", u"30 x 20"}));
    EXPECT_EQ(manager.GetCount(), 8u);

    // ---- the JPEG exported: its own bytes under the proposed name ----
    ASSERT_TRUE(ui::testing::ChooseListItem(pictures, IDC_PICTURES_LIST, 0));
    EXPECT_EQ(ControlText(pictures, IDC_PICTURES_URL), jpeg);
    const std::u16string exported = dir.File("exported.jpg");
    prompts.AnswerFileDialog(Chosen(exported));
    ASSERT_TRUE(ui::testing::ClickControl(pictures, IDC_PICTURES_EXPORT));
    ASSERT_FALSE(prompts.FileDialogs().empty());
    EXPECT_EQ(prompts.FileDialogs().back().initialName, u"front.jpg");
    EXPECT_EQ(prompts.FileDialogs().back().filter, u"JPG Files (*.JPG)|*.JPG|All Files (*.*)|*.*||");
    EXPECT_EQ(ReadBytes(exported), jpegBytes);

    // ---- save, close, open again and compare ----
    ASSERT_TRUE(Click(ID_FILE_SAVE));
    EXPECT_FALSE(doc->IsModified());
    const luminaire::ProductModel saved = ModelOf(doc);
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    prompts.AnswerFileDialog(Chosen(path));
    ASSERT_TRUE(Click(ID_FILE_OPEN));
    CTYXEditorDoc* reopened = Doc();
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened, doc);
    const luminaire::ProductModel read = ModelOf(reopened);
    EXPECT_TRUE(read == saved);

    luminaire::ProductModel expected = original;
    expected.currency = u"USD";
    expected.timeStamp = 0x20261216;
    expected.mountingTypes = 0x10;
    expected.defaultMountingHeight[4] = 2.5;
    expected.pictures = {{jpeg, jpegBytes}, {png, ImageBytes(30, 20, Qt::blue, "PNG")}};
    EXPECT_EQ(read.currency, expected.currency);
    EXPECT_EQ(read.timeStamp, expected.timeStamp);
    EXPECT_EQ(read.mountingTypes, expected.mountingTypes);
    EXPECT_EQ(read.defaultMountingHeight, expected.defaultMountingHeight);
    EXPECT_EQ(read.pictures, expected.pictures);
    EXPECT_EQ(read.userPictures, original.userPictures);
    EXPECT_TRUE(read == expected);
    EXPECT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
