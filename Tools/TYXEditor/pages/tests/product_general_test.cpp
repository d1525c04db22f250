// The Product's General page driven in the running editor as a user does it,
// its time stamp conversion both ways and the table of currencies.
#include <ctime>
#include <fstream>
#include <set>
#include <string>

#include "Tools/TYXEditor/pages/currency_table.h"
#include "Tools/TYXEditor/pages/product_general.h"
#include "Tools/TYXEditor/res/dialogs/ProductGeneral.h"
#include "Tools/TYXEditor/tests/editor_fixture.h"

namespace editor_test {
namespace {

// Tests the Product General page and the helpers behind it. The pure parts come first: the
// conversion between a date stamp packed as hex digits and a time value, then the currency table
// and its lookups both ways. Next the page itself is opened in a started editor and driven as a
// user would, with typed text, Tab, clicks, chosen combo items and picked dates. Afterwards each
// test checks the holder, the command manager's count, undo and redo with the page still open, and
// the recorded prompts. OpenPage must run first in each page test, since page and holder stay null
// until it sets them. Prompt answers are queued before the action that raises them, and each test
// ends by checking that no prompt came up unanswered.
struct LocalDate {
    int year, month, day;
};

// Reads a time value back as a local calendar date, as the date picker shows it. tm_year counts
// from 1900 and tm_mon from 0, hence the offsets, so 14 March 2016 comes back as {2016, 3, 14}.
LocalDate DateOf(LONGLONG time)
{
    const auto v = static_cast<std::time_t>(time);
    std::tm t{};
    localtime_r(&v, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

// Each case passes a stamp through ProductTimeStampToTime. On success it checks the local date and
// that ProductTimeStampOfTime gives the expected stamp back. The last two columns mean nothing for
// failing cases.
TEST(ProductTimeStamp, ConvertsTheBcdDateBothWays)
{
    struct Case {
        LONG stamp;
        HRESULT result;
        LocalDate shown;  // the picker's date
        LONG back;        // the stamp of that date
    };
    // A round trip does not always return its input. Stamp 0 becomes 1 January 2000 and comes back
    // as 0x20000101. 0x20160231 reads as 31 February, which lands two days past 29 February of the
    // leap year 2016, on 2 March, and comes back as 0x20160302.
    const Case cases[] = {
        {0, S_OK, {2000, 1, 1}, 0x20000101},
        {0x20160314, S_OK, {2016, 3, 14}, 0x20160314},
        {0x20160231, S_OK, {2016, 3, 2}, 0x20160302},  // the 31st rolls over
        {0x20160300, S_OK, {2016, 3, 1}, 0x20160301},  // day 0 is the 1st
        {0x20161301, E_FAIL, {}, 0},                   // month 13
        {0x20160132, E_FAIL, {}, 0},                   // day 32
        {0x18991231, E_FAIL, {}, 0},                   // before 1900
        {0x2A160101, E_FAIL, {}, 0},                   // "2" then a non-digit: year 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        // Preset to -1 so the check of a successful conversion does not rest on a value the call
        // never wrote.
        LONGLONG time = -1;
        ASSERT_EQ(ProductTimeStampToTime(c.stamp, &time), c.result);
        // Failing cases only check the returned code; whatever is left in time is not asserted.
        if (c.result != S_OK) continue;
        const LocalDate d = DateOf(time);
        EXPECT_EQ(d.year, c.shown.year);
        EXPECT_EQ(d.month, c.shown.month);
        EXPECT_EQ(d.day, c.shown.day);
        EXPECT_EQ(ProductTimeStampOfTime(time), c.back);
    }
    // A null output pointer is refused with E_POINTER even when the stamp itself is valid.
    EXPECT_EQ(ProductTimeStampToTime(0x20160314, nullptr), E_POINTER);
}

// The table must hold 161 rows with distinct three-letter codes and distinct country names, AED
// first and ZWD last. Lookups both ways match exactly, case included.
TEST(CurrencyTable, HoldsUniqueCodesAndNamesLookedUpExactly)
{
    const auto table = CurrencyTable();
    ASSERT_EQ(table.size(), 161u);
    std::set<std::u16string_view> codes, names;
    for (const CurrencyRow& row : table) {
        EXPECT_EQ(row.code.size(), 3u);
        codes.insert(row.code);
        names.insert(row.country);
    }
    EXPECT_EQ(codes.size(), 161u);
    EXPECT_EQ(names.size(), 161u);
    EXPECT_EQ(table.front().code, u"AED");
    EXPECT_EQ(table.back().code, u"ZWD");

    // Preset to a non-empty value so the successful lookup is seen to overwrite it; after the
    // failing lookups the text is not checked.
    std::u16string text = u"kept";
    EXPECT_EQ(FindCountryByCurrencyCode(u"USD", text), S_OK);
    EXPECT_EQ(text, u"USA");
    EXPECT_EQ(FindCountryByCurrencyCode(u"usd", text), E_FAIL);  // case counts
    EXPECT_EQ(FindCurrencyCodeByCountry(u"Schweiz", text), S_OK);
    EXPECT_EQ(text, u"CHF");
    EXPECT_EQ(FindCurrencyCodeByCountry(u"schweiz", text), E_FAIL);
    // GetCurrencyCountries appends rather than replaces. The entry placed first stays, so 161
    // names make 162, and the table's first country sits at index 1.
    std::vector<std::u16string> countries{u"first"};
    GetCurrencyCountries(countries);
    ASSERT_EQ(countries.size(), 162u);
    EXPECT_EQ(countries[1], u"Vereinigte Arabische Emirate");
}

// A valid product with fixed type, stamp, language and country, and a gross price that shows
// whether the page ever rewrites the stored number.
luminaire::ProductModel Product()
{
    luminaire::ProductModel m = ValidProduct();
    m.type = 1;
    m.timeStamp = 0x20160314;
    m.language = 1031;
    m.country = 49;
    m.grossPrice = 0.1 + 0.2;  // 0.30000000000000004: no 15-digit text gives it back
    return m;
}

class ProductGeneralTest : public EditorTest {
protected:
    // Starts the editor with the product file and clicks the tree root to bring up the General
    // page, then keeps that page and its holder. With hooked set, the file is opened as a hooked
    // document instead, so a test can make chosen model methods fail; otherwise hookedDoc stays
    // null.
    void OpenPage(const luminaire::ProductModel& model = Product(), bool hooked = false)
    {
        if (hooked) {
            Start();
            UseHookedDocuments();
            hookedDoc = dynamic_cast<HookedEditorDoc*>(Open(Tyx("product.tyx", model)));
            ASSERT_NE(hookedDoc, nullptr);
        } else {
            Start({Tyx("product.tyx", model)});
        }
        ASSERT_NE(Root(), nullptr);
        ASSERT_TRUE(ClickEntry(Root()));
        page = DYNAMIC_DOWNCAST(CTYXPropPageProductAllgemein, ActivePage());
        ASSERT_NE(page, nullptr);
        holder = page->GetProductHolder();
        ASSERT_NE(holder, nullptr);
    }
    std::u16string Text(int id) const { return ControlText(page, id); }
    bool Checked(int id) const
    {
        auto* box = static_cast<CButton*>(page->GetDlgItem(id));
        return box && box->GetCheck() == BST_CHECKED;
    }
    CComboBox* Combo(int id) const { return static_cast<CComboBox*>(page->GetDlgItem(id)); }
    std::u16string Selected(int id) const
    {
        CComboBox* combo = Combo(id);
        std::u16string text = u"<none>";
        if (combo && combo->GetCurSel() >= 0) combo->GetLBText(combo->GetCurSel(), text);
        return text;
    }
    CTYXCommandManager& Commands() { return Doc()->GetCommandManager(); }

    HookedEditorDoc* hookedDoc = nullptr;
    CTYXPropPageProductAllgemein* page = nullptr;
    CTYXHolderProduct* holder = nullptr;
};

// Opening the page must show the stored values. Tabbing through every control without editing must
// issue no command, leave the document unmodified and keep the model equal.
TEST_F(ProductGeneralTest, ShowsTheProductAndTabbingThroughChangesNothing)
{
    OpenPage();
    EXPECT_EQ(Text(IDC_PRODUCT_MANUFACTURER), u"Kest");
    EXPECT_EQ(Text(IDC_PRODUCT_ARTICLEID), u"4711");
    EXPECT_EQ(Text(IDC_PRODUCT_COUNTRY), u"49");
    EXPECT_EQ(Text(IDC_PRODUCT_CURRENCY), u"EUR");
    EXPECT_EQ(Selected(IDC_PRODUCT_CURRENCY_COUNTRY), u"Europäische Währungsunion");
    EXPECT_EQ(Text(IDC_PRODUCT_VERSION), u"1.0");
    EXPECT_TRUE(Checked(IDC_PRODUCT_INTERIOR));
    EXPECT_FALSE(Checked(IDC_PRODUCT_EXTERIOR));
    EXPECT_FALSE(Checked(IDC_PRODUCT_HAS_M4D));
    CComboBox* language = Combo(IDC_PRODUCT_LANGUAGE);
    ASSERT_GT(language->GetCount(), 1);
    EXPECT_EQ(language->GetItemData(language->GetCurSel()), 1031u);
    CTime shown;
    static_cast<CDateTimeCtrl*>(page->GetDlgItem(IDC_PRODUCT_TIMESTAMP))->GetTime(shown);
    EXPECT_EQ(ProductTimeStampOfTime(shown.GetTime()), 0x20160314);
    // The update mask holds every bit of the member mask plus one more.
    EXPECT_EQ(page->GetMemberMask(), 0x3E000Eu);
    EXPECT_EQ(page->GetUpdateMask(), 0x23E000Eu);

    const luminaire::ProductModel before = ModelOf(Doc());
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_PRODUCT_MANUFACTURER));
    // Sixteen Tabs move focus across the page, so any control that sent its value on losing focus
    // would show up as a command or a changed model.
    for (int i = 0; i < 16; ++i) ui::testing::PressTab(page);
    EXPECT_EQ(Commands().GetCount(), 0u);
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_TRUE(ModelOf(Doc()) == before);
    // Exact equality. Had leaving the price edit parsed its shown text back, 0.1 + 0.2 would not
    // have survived.
    EXPECT_EQ(holder->GetGrossPrice(), 0.1 + 0.2);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(ProductGeneralTest, TheCurrencyCodeAndItsCountryFollowEachOther)
{
    // The tick count is held fixed and moved forward by hand between the edits below.
    ScopedTickCount clock(10000);
    luminaire::ProductModel model = Product();
    model.currency.clear();
    OpenPage(model);
    EXPECT_EQ(Selected(IDC_PRODUCT_CURRENCY_COUNTRY), u"");
    // Typed in lower case, shown in upper case; the country follows, and no
    // command comes before the edit is left.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_PRODUCT_CURRENCY, u"usd"));
    EXPECT_EQ(Text(IDC_PRODUCT_CURRENCY), u"USD");
    EXPECT_EQ(Selected(IDC_PRODUCT_CURRENCY_COUNTRY), u"USA");
    // While the code is known, the combo holds just the table's 161 countries. The empty entry
    // comes back at index 0 once the code matches none.
    EXPECT_EQ(Combo(IDC_PRODUCT_CURRENCY_COUNTRY)->GetCount(), 161);
    EXPECT_EQ(Commands().GetCount(), 0u);
    // One letter less: the empty entry again, at the top.
    ui::testing::SendKeys(page->GetDlgItem(IDC_PRODUCT_CURRENCY), "Backspace");
    EXPECT_EQ(Text(IDC_PRODUCT_CURRENCY), u"US");
    EXPECT_EQ(Combo(IDC_PRODUCT_CURRENCY_COUNTRY)->GetCurSel(), 0);
    EXPECT_EQ(Selected(IDC_PRODUCT_CURRENCY_COUNTRY), u"");
    // Leaving it with two letters asks for three; Cancel restores the code.
    prompts.AnswerMessageBox(IDCANCEL);
    ui::testing::PressTab(page);
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: only 3 chars");
    // Restored to the stored value, which is empty here, not to the typed US, and nothing is sent.
    EXPECT_EQ(Text(IDC_PRODUCT_CURRENCY), u"");
    EXPECT_EQ(holder->GetCurrency(), u"");
    EXPECT_EQ(Commands().GetCount(), 0u);

    // Choosing a country sets its code at once.
    CComboBox* countries = Combo(IDC_PRODUCT_CURRENCY_COUNTRY);
    const int swiss = countries->FindStringExact(-1, u"Schweiz");
    ASSERT_GE(swiss, 0);
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_PRODUCT_CURRENCY_COUNTRY, swiss));
    EXPECT_EQ(holder->GetCurrency(), u"CHF");
    EXPECT_EQ(Text(IDC_PRODUCT_CURRENCY), u"CHF");
    EXPECT_EQ(Selected(IDC_PRODUCT_CURRENCY_COUNTRY), u"Schweiz");
    EXPECT_EQ(Commands().GetCount(), 1u);
    // A code the table does not know is taken; its country is the empty one.
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_PRODUCT_CURRENCY, u"xyz"));
    ui::testing::PressTab(page);
    // Stored in upper case, like the usd typed earlier.
    EXPECT_EQ(holder->GetCurrency(), u"XYZ");
    EXPECT_EQ(Selected(IDC_PRODUCT_CURRENCY_COUNTRY), u"");
    // Undo with the page open shows the code before, and redo still works.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Text(IDC_PRODUCT_CURRENCY), u"CHF");
    EXPECT_EQ(Selected(IDC_PRODUCT_CURRENCY_COUNTRY), u"Schweiz");
    ASSERT_TRUE(Enabled(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(Text(IDC_PRODUCT_CURRENCY), u"XYZ");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// Each click, the date, the language, the price and the article number goes out as its own
// command: three type clicks and one each for the rest make seven.
TEST_F(ProductGeneralTest, TypeBoxesDateLanguageAndNumbersIssueTheirCommands)
{
    ScopedTickCount clock(10000);
    OpenPage();
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PRODUCT_EXTERIOR));
    // The two boxes act as two bits of the type. Starting from 1 with interior checked, clicking
    // exterior gives 3, interior then gives 2 and exterior gives 0.
    EXPECT_EQ(holder->GetType(), 3);
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PRODUCT_INTERIOR));
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PRODUCT_EXTERIOR));
    EXPECT_EQ(holder->GetType(), 0);
    clock.Advance(2000);

    ASSERT_TRUE(ui::testing::PickDate(page, IDC_PRODUCT_TIMESTAMP, 2019, 11, 5));
    EXPECT_EQ(holder->GetTimeStamp(), 0x20191105);
    clock.Advance(2000);

    CComboBox* language = Combo(IDC_PRODUCT_LANGUAGE);
    int english = -1;
    // Finds the row by its item data, so the test does not depend on the list's order or wording.
    for (int i = 0; i < language->GetCount(); ++i)
        if (language->GetItemData(i) == 2057u) english = i;
    ASSERT_GE(english, 0);
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_PRODUCT_LANGUAGE, english));
    EXPECT_EQ(holder->GetLanguage(), 2057);
    clock.Advance(2000);

    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_PRODUCT_GROSSPRICE, u"1234.5"));
    ui::testing::PressTab(page);
    EXPECT_EQ(holder->GetGrossPrice(), 1234.5);
    // The price is shown again in its shortest form.
    EXPECT_EQ(Text(IDC_PRODUCT_GROSSPRICE), u"1234.5");
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_PRODUCT_ARTICLEID, u"-17"));
    ui::testing::PressTab(page);
    EXPECT_EQ(holder->GetArticleID(), -17);
    const std::size_t steps = Commands().GetCount();
    EXPECT_EQ(steps, 7u);

    // A number past the 32-bit range is refused, never cut.
    prompts.AnswerMessageBox(IDCANCEL);
    // 2147483648 is one past 2147483647, the largest 32-bit signed value.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_PRODUCT_ARTICLEID, u"2147483648"));
    ui::testing::PressTab(page);
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: not valid value");
    EXPECT_EQ(holder->GetArticleID(), -17);
    EXPECT_EQ(Text(IDC_PRODUCT_ARTICLEID), u"-17");
    EXPECT_EQ(Commands().GetCount(), steps);

    // Undo of the date with the page open: the picker follows and focuses.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetTimeStamp(), 0x20191105);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetTimeStamp(), 0x20160314);
    CTime shown;
    static_cast<CDateTimeCtrl*>(page->GetDlgItem(IDC_PRODUCT_TIMESTAMP))->GetTime(shown);
    EXPECT_EQ(ProductTimeStampOfTime(shown.GetTime()), 0x20160314);
    // The fifth undo takes back the last exterior click, returning the type from 0 to 2 with only
    // exterior checked.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetType(), 2);
    EXPECT_TRUE(Checked(IDC_PRODUCT_EXTERIOR));
    EXPECT_FALSE(Checked(IDC_PRODUCT_INTERIOR));
    // Five redos replay the same five steps and the count stays at seven: undo and redo move
    // within the history without adding to it.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(holder->GetArticleID(), -17);
    EXPECT_EQ(Commands().GetCount(), steps);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// Each keystroke reaches the holder at once, without a Tab, yet the three make only one command.
TEST_F(ProductGeneralTest, ManufacturerKeystrokesAreOneStepThatUndoesAndRedoesWithThePageOpen)
{
    ScopedTickCount clock(10000);
    OpenPage();
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_PRODUCT_MANUFACTURER, u"Lux"));
    EXPECT_EQ(holder->GetManufacturer(), u"Lux");
    EXPECT_EQ(Commands().GetCount(), 1u);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(holder->GetManufacturer(), u"Kest");
    EXPECT_EQ(Text(IDC_PRODUCT_MANUFACTURER), u"Kest");
    // Undo puts the focus back on the edit whose value it changed.
    EXPECT_EQ(ui::testing::FocusedControlId(page), IDC_PRODUCT_MANUFACTURER);
    // The page's reload issued nothing: the step is there to redo.
    ASSERT_TRUE(Enabled(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(Text(IDC_PRODUCT_MANUFACTURER), u"Lux");
    EXPECT_EQ(Commands().GetCount(), 1u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// The hooked document makes the model's setters for the article number and the manufacturer return
// E_FAIL.
TEST_F(ProductGeneralTest, ARefusedEditIsToldAndShowsTheStoredValueAgain)
{
    OpenPage(Product(), true);
    hookedDoc->hook->FailMethod("Product.put_ArticleID", E_FAIL);
    hookedDoc->hook->FailMethod("Product.put_Manufacturer", E_FAIL);
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_PRODUCT_ARTICLEID, u"99"));
    ui::testing::PressTab(page);
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: TYX does not accept");
    EXPECT_EQ(Text(IDC_PRODUCT_ARTICLEID), u"4711");
    prompts.AnswerMessageBox(IDOK);
    // The manufacturer is sent as it is typed, so its refusal raises the second box during typing,
    // with no Tab.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_PRODUCT_MANUFACTURER, u"X", false));
    EXPECT_EQ(prompts.MessageBoxes().size(), 2u);
    EXPECT_EQ(Text(IDC_PRODUCT_MANUFACTURER), u"Kest");
    // Refused sets leave no command behind.
    EXPECT_EQ(Commands().GetCount(), 0u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// Loading a model file adds a command that cuts off undo of everything before it. Loading again
// adds another command, and Undo stays off.
TEST_F(ProductGeneralTest, LoadingAModelIsABarrierAndLoadingItAgainIsANewStep)
{
    OpenPage();
    const std::u16string model = dir.File("lamp.m4d");
    // Writes a small file with arbitrary bytes so the load has an existing file to read.
    std::ofstream(Utf16ToUtf8(model), std::ios::binary) << "M4D model bytes";
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_PRODUCT_MANUFACTURER, u"Lux"));
    ASSERT_TRUE(Enabled(ID_EDIT_UNDO));

    prompts.AnswerFileDialog(Chosen(model));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PRODUCT_LOAD_M4D));
    ASSERT_EQ(prompts.FileDialogs().size(), 1u);
    EXPECT_EQ(prompts.FileDialogs()[0].filter, u"M4D Files (*.m4d)|*.m4d|All Files (*.*)|*.*||");
    EXPECT_EQ(holder->GetHasM4D(), 1);
    EXPECT_TRUE(Checked(IDC_PRODUCT_HAS_M4D));
    // Two commands: the manufacturer edit and the load.
    EXPECT_EQ(Commands().GetCount(), 2u);
    // The history before it is out of reach; Undo is not offered.
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));

    prompts.AnswerFileDialog(Chosen(model));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PRODUCT_LOAD_M4D));
    EXPECT_EQ(Commands().GetCount(), 3u);
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    // The box shows the holder's flag whatever the user clicks.
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PRODUCT_HAS_M4D));
    EXPECT_TRUE(Checked(IDC_PRODUCT_HAS_M4D));

    // A file that does not load is refused and told.
    prompts.AnswerFileDialog(Chosen(dir.File("missing.m4d")));
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_PRODUCT_LOAD_M4D));
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: TYX does not accept");
    // Still three, because the refused load adds no command.
    EXPECT_EQ(Commands().GetCount(), 3u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
