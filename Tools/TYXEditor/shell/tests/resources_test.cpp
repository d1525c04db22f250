// The editor's resources as the program finds them: every property page's
// template with its caption and size, the UserDataItem page's controls, the
// messages, the tree's images and the accelerators the menus advertise.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "Tools/TYXEditor/res/dialogs/UserDataItemGeneral.h"
#include "Tools/TYXEditor/res/resource.h"
#include "platform/ui/afxres.h"
#include "platform/ui/controls.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/ui/vkeys.h"
#include "platform/win/text.h"

namespace {

// Checks the editor's compiled resources through the platform UI lookups. Dialog templates are
// fetched by ID with FindDialogResource and compared field by field, and message strings come from
// LoadStringResource. The tree bitmap is loaded into a CImageList and drawn into an offscreen
// device context so its pixels can be sampled, and the main accelerator table is searched entry by
// entry. Narrow turns the UTF-16 texts the resources hold into UTF-8, so gtest can compare them
// with plain literals and print them on failure.
std::string Narrow(const std::u16string& text) { return Utf16ToUtf8(text); }

TEST(EditorResources, EveryPropertyPageHasItsTemplateWithCaptionSizeAndFont)
{
    // The caption and size one page's template must carry, with cx and cy compared exactly as the
    // template stores them.
    struct Page {
        UINT id;
        const char* caption;
        int cx;
        int cy;
    };
    const Page pages[] = {
        {IDD_PROPPAGE_PRODUCT_GENERAL, "General", 423, 281},
        {IDD_PROPPAGE_PRODUCT_TEXT, "Text", 564, 318},
        {IDD_PROPPAGE_PRODUCT_MOUNTING, "Mounting", 566, 318},
        {IDD_PROPPAGE_PRODUCT_PICTURES, "Pictures", 456, 314},
        {IDD_PROPPAGE_PRODUCT_USERPROP, "User Property", 564, 318},
        {IDD_PROPPAGE_DATAITEM_GENERAL, "General", 497, 298},
        {IDD_PROPPAGE_DATAITEM_GEOMETRY, "Geometry", 448, 294},
        {IDD_PROPPAGE_DATAITEM_TEXT, "Text", 564, 318},
        {IDD_PROPPAGE_DATAITEM_USERPROP, "User Property", 564, 318},
        {IDD_PROPPAGE_USERDATAITEM_GENERAL, "General", 382, 241},
        {IDD_PROPPAGE_LEO_GEOMETRY, "Geometry", 404, 275},
        {IDD_PROPPAGE_LEO_PHOTOMETRY, "Photometry", 443, 292},
        {IDD_PROPPAGE_LEO_LMF, "LMF", 443, 292},
        {IDD_PROPPAGE_LEO_TEXT, "Text", 404, 275},
        {IDD_PROPPAGE_LAMPDATA_GENERAL, "General", 465, 306},
        {IDD_PROPPAGE_LAMPDATA_LLMF, "LLMF / LSF", 443, 292},
        {IDD_PROPPAGE_LAMPDATA_COLOR, "Color", 443, 292},
        {IDD_PROPPAGE_PHOTOMETRICOBJ_GENERAL, "General", 465, 294},
        {IDD_PROPPAGE_PHOTOMETRICOBJ_IVALUES, "IValues", 466, 300},
        {IDD_PROPPAGE_PHOTOMETRICOBJ_LDC, "LDC", 466, 324},
    };
    // The numeric IDs, parallel to pages index for index, so a renumbered constant in resource.h
    // fails even when its template still loads; the size assertion below keeps the two lists the
    // same length.
    const std::vector<UINT> numbers = {106, 118, 136, 109, 140, 110, 133, 137, 141, 135,
                                       134, 113, 148, 151, 115, 149, 150, 116, 119, 139};
    ASSERT_EQ(std::size(pages), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const Page& page = pages[i];
        // Labels every failure in this iteration with the number and caption, for example "dialog
        // 140 User Property", since several pages share a caption.
        SCOPED_TRACE("dialog " + std::to_string(numbers[i]) + " " + page.caption);
        EXPECT_EQ(page.id, numbers[i]);
        const ui::DialogResource* dialog = ui::FindDialogResource(page.id);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Narrow(dialog->caption), page.caption);
        EXPECT_EQ(dialog->cx, page.cx);
        EXPECT_EQ(dialog->cy, page.cy);
        // A page of a sheet: a child with a caption, made disabled until shown.
        const DWORD pageStyle = DS_SETFONT | WS_CHILD | WS_DISABLED | WS_CAPTION;
        // Masking and then comparing requires all four bits while still allowing other style bits;
        // the next line rejects WS_POPUP, because a page is a child window.
        EXPECT_EQ(dialog->style & pageStyle, pageStyle);
        EXPECT_EQ(dialog->style & WS_POPUP, 0u);
        // The font name and point size are checked together with DS_SETFONT above.
        EXPECT_EQ(Narrow(dialog->fontName), "MS Shell Dlg");
        EXPECT_EQ(dialog->fontPointSize, 8);
        // No page is blank.
        EXPECT_FALSE(dialog->controls.empty());
    }
}

TEST(EditorResources, TheUserDataItemPageShowsIndexAndClassIdReadOnly)
{
    const ui::DialogResource* dialog = ui::FindDialogResource(IDD_PROPPAGE_USERDATAITEM_GENERAL);
    ASSERT_NE(dialog, nullptr);
    struct Control {
        int id;
        const char* className;
        const char* text;
        int x, y, cx, cy;
    };
    const Control expected[] = {
        {IDC_STATIC_INDEX, "Static", "Index", 15, 9, 69, 8},
        {IDC_INDEX, "Edit", "", 97, 6, 191, 14},
        {IDC_STATIC_CLSID, "Static", "CLSID", 15, 30, 69, 8},
        {IDC_CLSID, "Edit", "", 97, 28, 191, 14},
    };
    EXPECT_EQ(IDC_STATIC_INDEX, 1037);
    EXPECT_EQ(IDC_INDEX, 1038);
    EXPECT_EQ(IDC_STATIC_CLSID, 1134);
    EXPECT_EQ(IDC_CLSID, 1135);
    // Controls are compared by position, so reordering them in the template fails even when every
    // field still matches.
    ASSERT_EQ(dialog->controls.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Control& e = expected[i];
        const ui::DialogControl& c = dialog->controls[i];
        SCOPED_TRACE("control " + std::to_string(e.id));
        EXPECT_EQ(c.id, e.id);
        EXPECT_EQ(Narrow(c.className), e.className);
        EXPECT_EQ(Narrow(c.text), e.text);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.cx, e.cx);
        EXPECT_EQ(c.cy, e.cy);
        // Only the edit controls must be read-only and scroll horizontally; the statics are not
        // checked for style bits.
        if (c.className == u"Edit") {
            EXPECT_NE(c.style & ES_READONLY, 0u);
            EXPECT_NE(c.style & ES_AUTOHSCROLL, 0u);
        }
    }
}

TEST(EditorResources, TheStartUpClipboardAndValueMessagesLoad)
{
    std::u16string text;
    // Message 100 is checked only for a substring, so its other wording may change; the streamed
    // text shows the actual string on failure.
    ASSERT_TRUE(ui::LoadStringResource(100, &text));
    EXPECT_NE(Narrow(text).find("could not start"), std::string::npos) << Narrow(text);
    // The same buffer is reused, so each assertion relies on LoadStringResource replacing its
    // contents.
    ASSERT_TRUE(ui::LoadStringResource(203, &text));
    EXPECT_EQ(Narrow(text), "Error: Copy to clipboard failed");
    ASSERT_TRUE(ui::LoadStringResource(205, &text));
    EXPECT_EQ(Narrow(text), "Error: not valid value");
}

// The tree's images: the seven kinds valid, with a warning, with an error;
// magenta is transparent, and the states differ only in the mark in the
// lower right corner.
TEST(EditorResources, TheTreeImagesAreSevenKindsInThreeStatesToldApartByTheirMark)
{
    ui::testing::EnsureApplication();
    CImageList images;
    // Splits the bitmap into 16-pixel-wide images with a grow count of 0, and makes magenta the
    // mask colour so magenta pixels draw as transparent.
    ASSERT_TRUE(images.Create(IDB_TREE_IMAGES, 16, 0, RGB(255, 0, 255)));
    // 21 images are seven kinds in three states, laid out state-major, so image state * 7 + kind
    // holds kind 2 with a warning at index 9.
    ASSERT_EQ(images.GetImageCount(), 21);
    int cx = 0;
    int cy = 0;
    ASSERT_TRUE(images.GetIconSize(&cx, &cy));
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);

    // Each image drawn over white, side by side.
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap surface;
    // One strip 21 * 16 = 336 pixels wide, so image i covers x from i * 16 to i * 16 + 15.
    ASSERT_TRUE(surface.CreateCompatibleBitmap(&dc, 21 * 16, 16));
    // The previous bitmap is kept so it can be selected back once sampling is done.
    CBitmap* old = dc.SelectObject(&surface);
    // A white background makes transparent pixels read as white, which lets the loop below count
    // every non-white pixel as drawn.
    dc.FillSolidRect(0, 0, 21 * 16, 16, RGB(255, 255, 255));
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(images.Draw(&dc, i, CPoint(i * 16, 0), ILD_NORMAL));
    // Maps image-local coordinates into the strip; image 3 at (2, 5) reads the strip at (50, 5).
    auto pixel = [&](int image, int x, int y) { return dc.GetPixel(image * 16 + x, y); };

    const int markLeft = 9;  // the mark fills x and y 9 to 15
    // True inside the 7-by-7 square in the lower right corner, where both x and y are at least 9.
    auto inMark = [&](int x, int y) { return x >= markLeft && y >= markLeft; };
    for (int i = 0; i < 21; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // A magenta pixel here would mean the mask colour was not applied.
                EXPECT_NE(pixel(i, x, y), RGB(255, 0, 255)) << x << "," << y;
                drawn += pixel(i, x, y) != RGB(255, 255, 255);
            }
        EXPECT_EQ(pixel(i, 15, 0), RGB(255, 255, 255));  // the top right corner is clear
        // At least 41 of the 256 pixels must be non-white, so no image is nearly empty.
        EXPECT_GT(drawn, 40);
    }
    // Outside the mark a kind looks the same in every state; the kinds differ.
    for (int kind = 0; kind < 7; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        // States 1 and 2 must match state 0 pixel for pixel outside the mark; ASSERT_EQ ends the
        // whole test at the first mismatch.
        for (int state = 1; state < 3; ++state)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    if (inMark(x, y))
                        continue;
                    ASSERT_EQ(pixel(state * 7 + kind, x, y), pixel(kind, x, y)) << "state " << state;
                }
        // Each pair of kinds is compared once, because other < kind, which gives 21 pairs; each
        // pair needs more than 10 differing pixels outside the mark.
        for (int other = 0; other < kind; ++other) {
            int differ = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    differ += !inMark(x, y) && pixel(kind, x, y) != pixel(other, x, y);
            EXPECT_GT(differ, 10) << "like kind " << other;
        }
    }
    // The mark's fill: green when valid, yellow with a warning, red with an
    // error.
    for (int kind = 0; kind < 7; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        // (10, 11) lies inside the mark, so it samples the mark's fill for each of the three
        // states of this kind.
        const COLORREF valid = pixel(kind, 10, 11);
        const COLORREF warning = pixel(7 + kind, 10, 11);
        const COLORREF error = pixel(14 + kind, 10, 11);
        // Green must exceed twice red and twice blue; RGB(0, 160, 0) passes, while a grey such as
        // RGB(128, 128, 128) fails.
        EXPECT_TRUE(GetGValue(valid) > 2 * GetRValue(valid) && GetGValue(valid) > 2 * GetBValue(valid));
        // Yellow is tested with absolute bounds instead of ratios, since red and green are both
        // high; RGB(255, 200, 0) passes.
        EXPECT_TRUE(GetRValue(warning) > 200 && GetGValue(warning) > 150 && GetBValue(warning) < 80);
        EXPECT_TRUE(GetRValue(error) > 2 * GetGValue(error) && GetRValue(error) > 2 * GetBValue(error));
    }
    // Puts the original bitmap back into the DC before the DC and the surface go out of scope.
    dc.SelectObject(old);
}

TEST(EditorResources, TheAcceleratorsHoldWhatTheMenusShowButNoDelete)
{
    const ui::AcceleratorResource* table = ui::FindAcceleratorResource(IDR_MAINFRAME);
    ASSERT_NE(table, nullptr);
    // Returns the command of the first entry whose flags and key both match exactly, or 0 when
    // none does; a Ctrl+Delete entry therefore does not count as Delete.
    auto find = [&](BYTE flags, WORD key) -> UINT {
        for (const ui::AcceleratorEntry& e : table->entries)
            if (e.flags == flags && e.key == key)
                return e.command;
        return 0;
    };
    struct Key {
        BYTE flags;
        WORD key;
        UINT command;
        const char* what;
    };
    using ui::FCONTROL;
    using ui::FVIRTKEY;
    // With FVIRTKEY the letters are virtual-key codes, so 'Y' means the Y key, not the character.
    // An expected command of 0 means no entry may exist for that key.
    const Key keys[] = {
        {FVIRTKEY | FCONTROL, 'Y', ID_EDIT_REDO, "Ctrl+Y"},
        {FVIRTKEY, VK_F10, ID_TREE_EXPAND, "F10"},
        {FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO, "Ctrl+Z"},
        // The tree takes Delete itself, only while it has the focus.
        {FVIRTKEY, VK_DELETE, 0, "Delete"},
    };
    for (const Key& k : keys)
        EXPECT_EQ(find(k.flags, k.key), k.command) << k.what;
}

}  // namespace
