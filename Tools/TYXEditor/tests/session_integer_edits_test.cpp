// A user types whole numbers past the 32-bit range into the whole-number
// edits of the Product's and the DataItem's General pages and leaves the
// edit. The Product's article id and country are refused with "Error: not
// valid value": OK puts back the last number the edit accepted and the
// focus into it, Cancel shows the stored value again. A colour component
// out of range puts the stored colour back into the three edits without a
// message. Nothing is stored and no undo step is made in either case.
#include "Tools/TYXEditor/pages/data_item_general.h"
#include "Tools/TYXEditor/pages/product_general.h"
#include "Tools/TYXEditor/res/dialogs/ProductGeneral.h"
#include "Tools/TYXEditor/tests/editor_fixture.h"

#include <string>

namespace editor_test {
namespace {

class IntegerEditSession : public EditorTest {
protected:
    std::u16string Shown(int id) const { return ControlText(ActivePage(), id); }

    // The number is typed, the edit left with Tab and the message, when one
    // comes, answered; the page and the document are then checked.
    struct Case {
        int control;
        std::u16string typed;
        int answer;            // 0: no message is expected
        std::u16string shown;  // the edit's text afterwards
    };
    void Run(const Case& c, const std::u16string& stored, const luminaire::ProductModel& unchanged)
    {
        SCOPED_TRACE(Utf16ToUtf8(c.typed) + " in " + std::to_string(c.control) + " answered " +
                     std::to_string(c.answer));
        const std::size_t boxes = prompts.MessageBoxes().size();
        if (c.answer) prompts.AnswerMessageBox(c.answer);
        ASSERT_TRUE(ui::testing::TypeInto(ActivePage(), c.control, c.typed));
        ui::testing::PressTab(ActivePage());
        if (c.answer) {
            ASSERT_EQ(prompts.MessageBoxes().size(), boxes + 1);
            EXPECT_EQ(prompts.MessageBoxes().back().text, u"Error: not valid value");
        } else {
            EXPECT_EQ(prompts.MessageBoxes().size(), boxes);
        }
        EXPECT_EQ(Shown(c.control), c.shown);
        if (c.answer == IDOK) {
            EXPECT_EQ(ui::testing::FocusedControlId(ActivePage()), c.control);
        }
        EXPECT_EQ(ModelOf(Doc()), unchanged);
        EXPECT_EQ(UndoSteps(), 0u);
        // The stored value typed again and left: equal, so nothing is issued.
        ASSERT_TRUE(ui::testing::TypeInto(ActivePage(), c.control, stored));
        ui::testing::PressTab(ActivePage());
        EXPECT_EQ(UndoSteps(), 0u);
    }
};

TEST_F(IntegerEditSession, DataItemGeneralKeepsTheColourWhenAComponentIsPastTheRange)
{
    luminaire::ProductModel original = ValidProduct();
    original.dataItems[0].color = 0x336699;  // red 153, green 102, blue 51
    Start({Tyx("item.tyx", original)});
    ASSERT_NE(ShowPage<CTYXPropPageDataItemAllgemein>(DataItemEntry()), nullptr);
    const luminaire::ProductModel unchanged = ModelOf(Doc());

    // 4294967296 is 0 modulo 2^32: taken truncated, it would store black.
    const std::pair<int, std::u16string> components[] = {{IDC_RED, u"153"}, {IDC_GREEN, u"102"}, {IDC_BLUE, u"51"}};
    for (const auto& [control, stored] : components) {
        for (const std::u16string typed : {u"99999999999", u"4294967296"}) {
            Run({control, typed, 0, stored}, stored, unchanged);
            EXPECT_EQ(Shown(IDC_RED), u"153");
            EXPECT_EQ(Shown(IDC_GREEN), u"102");
            EXPECT_EQ(Shown(IDC_BLUE), u"51");
        }
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(IntegerEditSession, ProductGeneralRefusesNumbersPastTheRange)
{
    luminaire::ProductModel original = ValidProduct();
    original.articleID = 4711;
    original.country = 49;
    Start({Tyx("product.tyx", original)});
    ASSERT_TRUE(ClickEntry(Root()));
    ASSERT_TRUE(ChooseTab(0));
    ASSERT_NE(dynamic_cast<CTYXPropPageProductAllgemein*>(ActivePage()), nullptr);
    const luminaire::ProductModel unchanged = ModelOf(Doc());

    // The country edit takes digits only; the article id also a minus sign.
    const Case articleId[] = {
        {IDC_PRODUCT_ARTICLEID, u"99999999999", IDOK, u"999999999"},
        {IDC_PRODUCT_ARTICLEID, u"99999999999", IDCANCEL, u"4711"},
        {IDC_PRODUCT_ARTICLEID, u"-99999999999", IDOK, u"-999999999"},
        {IDC_PRODUCT_ARTICLEID, u"-2147483649", IDCANCEL, u"4711"},
    };
    for (const Case& c : articleId)
        Run(c, u"4711", unchanged);
    const Case country[] = {
        {IDC_PRODUCT_COUNTRY, u"99999999999", IDOK, u"999999999"},
        {IDC_PRODUCT_COUNTRY, u"2147483648", IDCANCEL, u"49"},
    };
    for (const Case& c : country)
        Run(c, u"49", unchanged);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

} // namespace
} // namespace editor_test
