// The page base and its helpers: the numeric-text tests, the rounded
// comparison, the combo filling from the string table and selection by item
// data, and, in the running editor, how the form view makes, keeps and drops
// the pages of the selected object and how Cut, Copy and Paste follow the
// focused edit.
#include <limits>

#include "Tools/TYXEditor/pages/page_classes.h"
#include "Tools/TYXEditor/res/dialogs/UserDataItemGeneral.h"
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls.h"
#include "platform/ui/ddx.h"
#include "platform/ui/resources.h"

namespace editor_test {
namespace {

struct TextCase {
    std::u16string text;
    bool integer;
    bool decimal;
};

TEST(NumericText, IntegerAndDecimalTextsAreAsciiNumbersWithOneLeadingMinus)
{
    const TextCase cases[] = {
        {u"", false, false},
        {u"-", false, false},
        {u".", false, false},
        {u"-.", false, false},
        {u"1e5", false, false},
        {u"+1", false, false},
        {u" 1", false, false},
        {u"1 ", false, false},
        {u"1-", false, false},
        {u"--1", false, false},
        {u"1,5", false, false},
        {u"\u0661\u0662", false, false},        // Arabic-Indic digits
        {u"\uFF11", false, false},              // a full-width one
        {u"0", true, true},
        {u"-0", true, true},
        {u"007", true, true},
        {u"2147483647", true, true},
        {u"2147483648", false, true},
        {u"-2147483648", true, true},
        {u"-2147483649", false, true},
        {u"99999999999", false, true},
        {u"00000000000000000002147483647", true, true},
        {u"-0.5", false, true},
        {u"12.", false, true},
        {u"3.25", false, true},
        {u".5", false, false},
        {u"-.5", false, false},
        {u"1.2.3", false, false},
        {u"1..2", false, false},
        {u"\u0663.\u0661", false, false},
    };
    for (const TextCase& c : cases) {
        const std::string shown = Utf16ToUtf8(c.text);
        EXPECT_EQ(IsIntegerText(c.text) != FALSE, c.integer) << '"' << shown << '"';
        EXPECT_EQ(IsDecimalText(c.text) != FALSE, c.decimal) << '"' << shown << '"';
    }
}

TEST(NumericText, AnIntegerTextIsOneTheExchangeTakes)
{
    // What the test lets through, the page's exchange must read without a
    // message of its own.
    for (const std::u16string text : {u"2147483647", u"-2147483648", u"0000000000012", u"-0"}) {
        ASSERT_TRUE(IsIntegerText(text));
        long long value = 0;
        EXPECT_TRUE(ui::ParseDialogInt(text, INT32_MIN, INT32_MAX, &value)) << Utf16ToUtf8(text);
    }
}

struct EqualCase {
    double a;
    double b;
    short digits;
    bool equal;
};

TEST(IsEqualValue, ComparesAtTheShownDecimalsAndNeverOverflows)
{
    const double huge = std::numeric_limits<double>::max();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const EqualCase cases[] = {
        {1.23456, 1.23459, 4, true},
        {1.23456, 1.23459, 5, false},
        {1.23456, 1.23459, static_cast<short>(0x8000), false},  // the flag: five decimals
        {1.2, 1.9, 0, true},
        {1.2, 1.9, -7, false},                                   // negative: five decimals as well
        {-1.25, -1.29, 1, true},
        {-1.25, 1.25, 1, false},
        {30000.5, 30000.5, -1, true},                            // 3000050000: past 32 bits
        {30000.5, 30000.4, -1, false},
        {1e15, 1e15, 5, true},
        {1e15, 1e15 + 1, 5, false},
        {huge, huge, 5, true},
        {huge, huge / 2, 5, false},                              // both products are too large for a double
        {-huge, huge, 5, false},
        {1e300, 1e300, 30000, true},
        {1e300, 2e300, 30000, false},
        {0.0, 0.0, 400, true},                                   // 10^400 is no double
        {0.1, 0.2, 400, false},
        {inf, inf, 2, true},
        {inf, -inf, 2, false},
        {nan, nan, 2, false},
        {nan, 1.0, 2, false},
    };
    const CTYXPropertyPage page(IDD_PROPPAGE_USERDATAITEM_GENERAL);
    for (const EqualCase& c : cases)
        EXPECT_EQ(page.IsEqualValue(c.a, c.b, c.digits) != FALSE, c.equal)
            << c.a << " " << c.b << " at " << c.digits;
}

// ---- in the running editor ----

TEST_F(EditorTest, SelectComboItemByDataChoosesTheItemOrTheFirst)
{
    Start({Tyx("lamp.tyx")});
    ASSERT_TRUE(ClickEntry(Root()->DataItemViews()[0].get()));
    CTYXPropertyPage* page = ActivePage();
    ASSERT_NE(page, nullptr);
    // The type combo: data 0 to 6 in this order.
    auto* combo = static_cast<CComboBox*>(page->GetDlgItem(IDC_TYPE));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 7);
    const std::size_t commands = Doc()->GetCommandManager().GetCount();

    DWORD_PTR value = 5;
    EXPECT_TRUE(SelectComboItemByData(combo, &value));
    EXPECT_EQ(combo->GetCurSel(), 5);
    value = 42;
    EXPECT_FALSE(SelectComboItemByData(combo, &value));
    EXPECT_EQ(combo->GetCurSel(), 0);
    combo->SetCurSel(3);
    EXPECT_FALSE(SelectComboItemByData(combo, nullptr));
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_FALSE(SelectComboItemByData(nullptr, &value));
    // The program's selection is no edit of the user's.
    ui::testing::ProcessEvents();
    EXPECT_EQ(Doc()->GetCommandManager().GetCount(), commands);

    combo->ResetContent();
    value = 0;
    EXPECT_FALSE(SelectComboItemByData(combo, &value));
    EXPECT_EQ(combo->GetCurSel(), CB_ERR);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, FillComboFromStringsAddsEachValueWithTheTextAtItsPlace)
{
    Start({Tyx("lamp.tyx")});
    auto* page = ShowPage<CTYXPropPageDataItemAllgemein>(DataItemEntry());
    auto* combo = page ? dynamic_cast<CComboBox*>(page->GetDlgItem(IDC_TYPE)) : nullptr;
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 7);
    // The texts 138 and 139 are the last two types; 140 is no string.
    ASSERT_FALSE(ui::LoadStringResource(140, nullptr));

    // The text goes by the value's place, not by the value; a negative value
    // must be widened as the selection widens the holder's value.
    const LONG values[] = {-1, 64, 0x7fffffff};
    FillComboFromStrings(combo, 138, values);
    struct Item {
        std::u16string text;
        LONG value;
    };
    const Item expected[] = {{u"Pylon", -1}, {u"Jib", 64}, {u"", 0x7fffffff}};
    ASSERT_EQ(combo->GetCount(), 10);  // after the seven types
    for (int i = 0; i < 3; ++i) {
        std::u16string text;
        combo->GetLBText(7 + i, text);
        EXPECT_EQ(text, expected[i].text) << i;
        EXPECT_EQ(combo->GetItemData(7 + i), static_cast<DWORD_PTR>(expected[i].value)) << i;
    }
    const auto minusOne = static_cast<DWORD_PTR>(LONG{-1});
    EXPECT_TRUE(SelectComboItemByData(combo, &minusOne));
    EXPECT_EQ(combo->GetCurSel(), 7);

    FillComboFromStrings(combo, 138, {});
    FillComboFromStrings(nullptr, 138, values);
    EXPECT_EQ(combo->GetCount(), 10);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, ComingBackToAnObjectShowsThePageThatWasOpen)
{
    Start({Tyx("lamp.tyx")});
    CTYXViewHolder* item = Root()->DataItemViews()[0].get();
    CPropertySheet* sheet = Form()->GetPropertySheet();
    ASSERT_TRUE(ClickEntry(item));
    ASSERT_TRUE(ui::testing::ChoosePropertyPage(sheet, 2));
    ASSERT_EQ(sheet->GetActiveIndex(), 2);

    ASSERT_TRUE(ClickEntry(Root()));
    EXPECT_EQ(Form()->GetCurrentViewHolder(), Root());
    EXPECT_EQ(sheet->GetActiveIndex(), 0);  // never shown before: the first page
    ASSERT_TRUE(ui::testing::ChoosePropertyPage(sheet, 3));

    ASSERT_TRUE(ClickEntry(item));
    EXPECT_EQ(sheet->GetActiveIndex(), 2);
    EXPECT_NE(DYNAMIC_DOWNCAST(CTYXPropPageDataItemText, sheet->GetActivePage()), nullptr);
    ASSERT_TRUE(ClickEntry(Root()));
    EXPECT_EQ(sheet->GetActiveIndex(), 3);
    EXPECT_NE(DYNAMIC_DOWNCAST(CTYXPropPageProductPictures, sheet->GetActivePage()), nullptr);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// A page that counts how often a page of its class was made.
int g_pagesMade = 0;

class CountedPage : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CountedPage)
public:
    BOOL OnInitDialog() override
    {
        ++g_pagesMade;
        return CTYXPropertyPage::OnInitDialog();
    }

protected:
    CountedPage() : CTYXPropertyPage(IDD_PROPPAGE_USERDATAITEM_GENERAL) {}
};
IMPLEMENT_DYNCREATE(CountedPage, CTYXPropertyPage)

// A tree entry with four counted pages, over the product's holder.
class CountedEntry : public CTYXViewHolder {
public:
    const CRuntimeClass* const* GetPageClasses() const override
    {
        static const CRuntimeClass* const classes[] = {RUNTIME_CLASS(CountedPage), RUNTIME_CLASS(CountedPage),
                                                       RUNTIME_CLASS(CountedPage), RUNTIME_CLASS(CountedPage),
                                                       nullptr};
        return classes;
    }
    int GetKindId() const override { return kKindUserDataItem; }
};

int PagesWithWindow(CPropertySheet* sheet)
{
    int made = 0;
    for (int i = 0; i < sheet->GetPageCount(); ++i)
        if (sheet->GetPage(i)->GetSafeHwnd()) ++made;
    return made;
}

TEST_F(EditorTest, ShowingAnObjectMakesOnlyThePageThatIsShown)
{
    Start({Tyx("lamp.tyx")});
    CPropertySheet* sheet = Form()->GetPropertySheet();
    ASSERT_TRUE(ClickEntry(Root()->DataItemViews()[0].get()));
    ASSERT_EQ(sheet->GetPageCount(), 4);
    EXPECT_EQ(PagesWithWindow(sheet), 1);
    ASSERT_TRUE(ClickEntry(Root()));
    ASSERT_EQ(sheet->GetPageCount(), 5);
    EXPECT_EQ(PagesWithWindow(sheet), 1);

    // The pages that go are not made on their way out either.
    g_pagesMade = 0;
    auto entry = std::make_unique<CountedEntry>();
    ASSERT_EQ(entry->Init(Root()->GetHolder(), Tree(), Root()), S_OK);
    ASSERT_TRUE(ClickEntry(entry.get()));
    EXPECT_EQ(g_pagesMade, 1);
    ASSERT_TRUE(ui::testing::ChoosePropertyPage(sheet, 2));
    EXPECT_EQ(g_pagesMade, 2);
    ASSERT_TRUE(ClickEntry(Root()));
    EXPECT_EQ(g_pagesMade, 2);
    ASSERT_TRUE(ClickEntry(entry.get()));
    EXPECT_EQ(g_pagesMade, 3);
    EXPECT_EQ(sheet->GetActiveIndex(), 2);
    EXPECT_EQ(PagesWithWindow(sheet), 1);

    Tree()->GetTreeCtrl().DeleteItem(entry->GetTreeItem());
    Tree()->ViewHolderGoing(entry.get());
    entry.reset();
    ui::testing::ProcessEvents();
    EXPECT_NE(Form()->GetCurrentViewHolder(), nullptr);
    EXPECT_EQ(Form()->GetCurrentViewHolder(), Tree()->GetSelectedViewHolder());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, CopyFollowsTheSelectionAndPasteNeedsAWritableEdit)
{
    luminaire::ProductModel model = ValidProduct();
    model.userDataItems.emplace_back();
    Start({Tyx("lamp.tyx", model)});
    ASSERT_TRUE(ClickEntry(Root()->DataItemViews()[0].get()));
    CTYXPropertyPage* page = ActivePage();
    ASSERT_NE(page, nullptr);

    // A writable edit: Copy with a selection puts the text on the clipboard,
    // and then Paste is offered.
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_MANUFACTURER));
    CWnd* manufacturer = page->GetDlgItem(IDC_MANUFACTURER);
    manufacturer->SendMessage(EM_SETSEL, 0, 0);
    EXPECT_FALSE(Enabled(ID_EDIT_COPY));
    EXPECT_FALSE(Enabled(ID_EDIT_CUT));
    manufacturer->SendMessage(EM_SETSEL, 0, -1);
    EXPECT_TRUE(Enabled(ID_EDIT_COPY));
    EXPECT_TRUE(Enabled(ID_EDIT_CUT));
    ASSERT_TRUE(Click(ID_EDIT_COPY));
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(Enabled(ID_EDIT_PASTE));

    // A read-only edit that shows a text: Copy follows its selection, Paste
    // is never offered.
    ASSERT_TRUE(ClickEntry(Root()->UserDataItemViews()[0].get()));
    page = ActivePage();
    ASSERT_NE(DYNAMIC_DOWNCAST(CTYXPropPageUserDataItemAllgemein, page), nullptr);
    page->SetDlgItemText(IDC_CLSID, u"{12345678-1234-5678-0102-030405060708}");
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_CLSID));
    ASSERT_EQ(ui::testing::FocusedControlId(page), IDC_CLSID);
    CWnd* clsid = page->GetDlgItem(IDC_CLSID);
    clsid->SendMessage(EM_SETSEL, 0, 0);
    EXPECT_FALSE(Enabled(ID_EDIT_COPY));
    EXPECT_FALSE(Enabled(ID_EDIT_PASTE));
    clsid->SendMessage(EM_SETSEL, 1, 9);
    EXPECT_TRUE(Enabled(ID_EDIT_COPY));
    EXPECT_FALSE(Enabled(ID_EDIT_PASTE));
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(EditorTest, SavingEmptiesThePathLabel)
{
    const std::u16string path = Tyx("lamp.tyx");
    Start({path});
    ASSERT_TRUE(ClickEntry(Root()->DataItemViews()[0].get()));
    EXPECT_EQ(ControlText(Form(), IDC_PATH), path);
    ASSERT_TRUE(ui::testing::TypeInto(ActivePage(), IDC_MANUFACTURER, u"Lux"));
    ASSERT_TRUE(Doc()->IsModified());
    ASSERT_TRUE(Click(ID_FILE_SAVE));
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_EQ(Doc()->GetPathName(), path);
    EXPECT_EQ(ControlText(Form(), IDC_PATH), u"");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// The user leaves the DataItem while its ArticleID holds a number past the
// 32-bit range and gives the answer to the one message. OK puts the last
// number the edit took back into it and the user back into the edit: the
// DataItem stays, and that number is the user's edit when the next click
// leaves it; Cancel puts back the stored number and the click goes on.
class InvalidNumberTest : public EditorTest {
protected:
    void LeaveWithInvalidNumber(int answer, LONG stored)
    {
        Start({Tyx("lamp.tyx")});
        CTYXViewHolder* item = Root()->DataItemViews()[0].get();
        ASSERT_TRUE(ClickEntry(item));
        ASSERT_TRUE(ui::testing::TypeInto(ActivePage(), IDC_ARTICLEID, u"99999999999"));
        prompts.AnswerMessageBox(answer);
        ASSERT_TRUE(ClickEntry(Root()));
        ui::testing::ProcessEvents();

        ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
        EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: not valid value");
        if (answer == IDOK) {
            EXPECT_EQ(Form()->GetCurrentViewHolder(), item);
            EXPECT_EQ(Tree()->GetSelectedViewHolder(), item);
            EXPECT_EQ(ui::testing::FocusedControlId(ActivePage()), IDC_ARTICLEID);
            EXPECT_EQ(ControlText(ActivePage(), IDC_ARTICLEID), ui::FormatDialogInt(stored));
            EXPECT_EQ(Doc()->GetCommandManager().GetCount(), 0u);
            ASSERT_TRUE(ClickEntry(Root()));
            EXPECT_EQ(prompts.MessageBoxes().size(), 1u);
        }
        EXPECT_EQ(prompts.Unexpected(), 0);
        EXPECT_EQ(Form()->GetCurrentViewHolder(), Root());
        CPropertySheet* sheet = Form()->GetPropertySheet();
        ASSERT_EQ(sheet->GetPageCount(), 5);
        for (int i = 0; i < sheet->GetPageCount(); ++i) EXPECT_EQ(Form()->GetPage(i)->GetViewHolder(), Root());
        auto* holder = DYNAMIC_DOWNCAST(CTYXHolderDataItem, item->GetHolder());
        EXPECT_EQ(holder->GetArticleID(), stored);
        EXPECT_EQ(Doc()->GetCommandManager().GetCount(), stored == 815 ? 0u : 1u);

        // The object shows its stored number when it comes back.
        ASSERT_TRUE(ClickEntry(item));
        EXPECT_EQ(ControlText(ActivePage(), IDC_ARTICLEID), ui::FormatDialogInt(stored));
        EXPECT_EQ(prompts.MessageBoxes().size(), 1u);
    }
};

TEST_F(InvalidNumberTest, LeavingAnObjectAfterOkAsksOnceAndKeepsTheLastNumberTaken)
{
    LeaveWithInvalidNumber(IDOK, 999999999);
}

TEST_F(InvalidNumberTest, LeavingAnObjectAfterCancelAsksOnceAndKeepsTheStoredNumber)
{
    LeaveWithInvalidNumber(IDCANCEL, 815);
}

}  // namespace
}  // namespace editor_test
