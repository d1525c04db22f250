// The data exchange between fields and controls, and modal dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <clocale>
#include <cmath>

#include "platform/ui/prompt.h"
#include "platform/ui/tests/dialog_support.h"

using namespace dialog_test;
using namespace ui::testing;

namespace {

// These ids must equal the #define lines of kTestScript, because the dialogs are built from that
// template and each DDX call looks its control up by this number.
constexpr int IDC_NAME = 100;
constexpr int IDC_NUMBER = 101;
constexpr int IDC_FLAG = 103;
constexpr int IDC_KIND = 105;
constexpr int IDC_LIST = 107;
constexpr int IDC_R1 = 110;
constexpr int IDC_R2 = 111;
constexpr int IDC_PUSH = 114;

// A dialog whose exchange the test gives.
class ExchangeDialog : public CDialog {
public:
    // Defaults to the large controls template 9001; the modal tests pass kModalDialog, and one
    // test passes an id that has no template at all.
    explicit ExchangeDialog(UINT id = kControlsDialog) : CDialog(id) {}
    // Each test sets this before the dialog is created, because creating it already runs a loading
    // exchange; while it is empty DoDataExchange does nothing.
    std::function<void(CDataExchange*)> exchange;
    // Counts EN_CHANGE from IDC_NAME, so tests can tell exchange writes, which must not reach the
    // handler, from the program's and the user's own edits.
    int nameChanges = 0;
    int pushes = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override
    {
        if (exchange)
            exchange(dx);
    }
    void OnChangeName() { ++nameChanges; }
    void OnPush() { ++pushes; }
    DECLARE_MESSAGE_MAP()
};

// Routes the edit's change notification and the push button's click to the two counters.
BEGIN_MESSAGE_MAP(ExchangeDialog, CDialog)
    ON_EN_CHANGE(IDC_NAME, &ExchangeDialog::OnChangeName)
    ON_BN_CLICKED(IDC_PUSH, &ExchangeDialog::OnPush)
END_MESSAGE_MAP()

class Exchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        // RegisterDialogs keeps a static flag, so calling it from every test registers the
        // templates only the first time.
        EnsureApplication();
        RegisterDialogs();
    }
    // A failing ASSERT here ends only Open; the test body goes on after it.
    void Open(ExchangeDialog& d)
    {
        ASSERT_TRUE(d.Create(d.GetTemplateId()));
        // Activation gives the dialog the focus that the focus checks after a failed exchange
        // depend on.
        ActivateWindow(&d);
    }
};

TEST(DialogNumbers, FormatAsWindowsDoesWhateverTheLocale)
{
    // setlocale returns null when the German locale is missing; the test then runs under the
    // current locale and skips the restore. When it is set, printf would write a decimal comma, so
    // passing cases show the formatting ignores the process locale.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    struct Case {
        double value;
        const char16_t* text;
    };
    // The expected texts follow printf's %.15g: 15 significant digits, so 1/3 ends after fifteen
    // 3s and 1234567890123456789 rounds to 1.23456789012346e+18; exponent form when the exponent
    // is below -4 or at least 15; at least two exponent digits; no trailing zeros.
    for (const Case& c : {Case{0.1, u"0.1"}, Case{1.0 / 3, u"0.333333333333333"}, Case{1e-7, u"1e-07"},
                          Case{123456789.125, u"123456789.125"}, Case{-2.5e20, u"-2.5e+20"}, Case{0, u"0"},
                          Case{1234567890123456789.0, u"1.23456789012346e+18"}})
        EXPECT_EQ(ui::FormatDialogDouble(c.value), c.text) << c.value;
    // INT32_MIN has no positive int of the same size, yet it must print in full.
    EXPECT_EQ(ui::FormatDialogInt(-2147483648LL), u"-2147483648");
    if (german)
        std::setlocale(LC_ALL, "C");
}

TEST(DialogNumbers, IntegerTextsAreWholeNumbersInRange)
{
    struct Case {
        const char16_t* text;
        bool ok;
        long long value;
    };
    // Blanks around the number and one optional sign are allowed; only ASCII digits count, so
    // U+0663 fails; a point, exponent or inner blank fails; 2147483648, one past INT32_MAX, fails
    // like the 20-digit text that would overflow 64 bits.
    for (const Case& c : {Case{u"12", true, 12}, Case{u" 12\t", true, 12}, Case{u"+7", true, 7},
                          Case{u"-2147483648", true, -2147483648LL}, Case{u"", false, 0}, Case{u"-", false, 0},
                          Case{u"1.5", false, 0}, Case{u"1e3", false, 0}, Case{u"12a", false, 0},
                          Case{u"--1", false, 0}, Case{u"+-1", false, 0}, Case{u"1 2", false, 0},
                          Case{u"2147483648", false, 0}, Case{u"99999999999999999999", false, 0},
                          Case{u"\u0663", false, 0}}) {
        // Compared only when parsing succeeds, so the test fixes nothing about what a failed parse
        // leaves in v.
        long long v = -1;
        // The message narrows each UTF-16 unit to a char, which reads right only for the ASCII
        // cases.
        EXPECT_EQ(ui::ParseDialogInt(c.text, INT32_MIN, INT32_MAX, &v), c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(DialogNumbers, DecimalTextsAreFiniteNumbers)
{
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
    };
    // An exponent and a point with digits on one side only are allowed; a comma, hex, inf, nan and
    // 1e999, which overflows a double, are refused.
    for (const Case& c : {Case{u"1e3", true, 1000}, Case{u"-0.5", true, -0.5}, Case{u"12.", true, 12},
                          Case{u".5", true, 0.5}, Case{u" 2.5 ", true, 2.5}, Case{u"1,5", false, 0},
                          Case{u"inf", false, 0}, Case{u"nan", false, 0}, Case{u"0x10", false, 0},
                          Case{u"1e999", false, 0}, Case{u"+-1", false, 0}, Case{u"", false, 0},
                          Case{u"-", false, 0}}) {
        double v = -1;
        EXPECT_EQ(ui::ParseDialogDouble(c.text, &v), c.ok)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST_F(Exchange, NumbersAndTextsGoBothWays)
{
    ExchangeDialog d;
    int whole = 42;
    double real = 1.0 / 3;
    std::u16string name = u"start";
    d.exchange = [&](CDataExchange* dx) {
        DDX_Text(dx, IDC_NUMBER, whole);
        DDX_Text(dx, IDC_KIND + 11, name);  // the password edit (116)
        DDX_Text(dx, IDC_NAME, real);
    };
    // Open runs the first, loading exchange, so the controls show the fields before any UpdateData
    // call; 1/3 shows as in the FormatDialogDouble case.
    Open(d);
    EXPECT_EQ(d.GetDlgItem(IDC_NUMBER)->GetWindowText(), u"42");
    EXPECT_EQ(d.GetDlgItem(IDC_NAME)->GetWindowText(), u"0.333333333333333");
    EXPECT_EQ(d.GetDlgItem(116)->GetWindowText(), u"start");
    // IDC_NUMBER is ES_NUMBER, yet this program write with blanks and a minus sign reaches the
    // save, and the parser trims the blanks to give -17.
    d.SetDlgItemText(IDC_NUMBER, u" -17 ");
    d.SetDlgItemText(IDC_NAME, u"2.5e3");
    d.SetDlgItemText(116, u"typed");
    EXPECT_TRUE(d.UpdateData(TRUE));
    EXPECT_EQ(whole, -17);
    EXPECT_EQ(real, 2500.0);
    EXPECT_EQ(name, u"typed");
}

TEST_F(Exchange, ATextThatIsNotANumberTellsTheUserAndStopsTheExchange)
{
    ExchangeDialog d;
    int whole = 5;
    double real = 1.5;
    d.exchange = [&](CDataExchange* dx) {
        // IDC_NAME is exchanged as an int here, so a decimal text in it fails the save.
        DDX_Text(dx, IDC_NAME, whole);
        DDX_Text(dx, 116, real);
    };
    Open(d);
    ui::ScriptedPrompts prompts;
    prompts.AnswerMessageBox(IDOK);
    d.SetDlgItemText(IDC_NAME, u"3.5");  // passes a decimal test, not the integer exchange
    d.SetDlgItemText(116, u"7.25");
    // Focus is moved away first, so the check below shows that the failure moved it back to the
    // bad control.
    FocusControl(&d, IDC_PUSH);
    EXPECT_FALSE(d.UpdateData(TRUE));
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Please enter an integer.");
    EXPECT_EQ(whole, 5);
    EXPECT_EQ(real, 1.5);  // the rest of the exchange did not run
    ProcessEvents();
    EXPECT_EQ(FocusedControlId(&d), IDC_NAME);
    // The whole bad text is selected, so the user's next typing replaces it.
    EXPECT_EQ(qobject_cast<QLineEdit*>(d.GetDlgItem(IDC_NAME)->GetWidget())->selectedText(), QStringLiteral("3.5"));

    prompts.AnswerMessageBox(IDOK);
    // Now IDC_NAME is valid and is saved before the double fails, so whole becomes 8 although
    // UpdateData returns FALSE.
    d.SetDlgItemText(IDC_NAME, u"8");
    d.SetDlgItemText(116, u"abc");
    EXPECT_FALSE(d.UpdateData(TRUE));
    ASSERT_EQ(prompts.MessageBoxes().size(), 2u);
    EXPECT_EQ(prompts.MessageBoxes()[1].text, u"Please enter a number.");
    EXPECT_EQ(whole, 8);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(Exchange, LoadingWritesOnlyChangedTextsAndHandlersDoNotHearIt)
{
    ExchangeDialog d;
    std::u16string name = u"same";
    d.exchange = [&](CDataExchange* dx) { DDX_Text(dx, IDC_NAME, name); };
    Open(d);
    EXPECT_EQ(d.nameChanges, 0);  // OnInitDialog's exchange
    auto* edit = static_cast<CEdit*>(d.GetDlgItem(IDC_NAME));
    // Selects "am" in "same"; finding this selection unchanged after the next load shows the text
    // was not written again.
    edit->SetSel(1, 3);
    d.nameChanges = 0;
    EXPECT_TRUE(d.UpdateData(FALSE));
    int start = 0;
    int end = 0;
    edit->GetSel(start, end);
    EXPECT_EQ(std::pair(start, end), std::pair(1, 3));  // not rewritten
    name = u"other";
    // The field now differs, so the load writes the control, yet the change handler hears nothing.
    EXPECT_TRUE(d.UpdateData(FALSE));
    EXPECT_EQ(edit->GetWindowText(), u"other");
    EXPECT_EQ(d.nameChanges, 0);
    // The program's own writes outside an exchange reach the handler.
    d.SetDlgItemText(IDC_NAME, u"third");
    EXPECT_EQ(d.nameChanges, 1);
    // Typing one character notifies once more, bringing the count to 2.
    TypeInto(&d, IDC_NAME, u"x");
    EXPECT_EQ(d.nameChanges, 2);
}

TEST_F(Exchange, MaxCharsLimitsTheEditAndRefusesLongerTexts)
{
    ExchangeDialog d;
    std::u16string secret;
    d.exchange = [&](CDataExchange* dx) {
        DDX_Text(dx, 116, secret);
        // DDV_MaxChars works both ways: on load it limits the edit to 8 characters, on save it
        // refuses a longer text.
        DDV_MaxChars(dx, secret, 8);
    };
    Open(d);
    TypeInto(&d, 116, u"0123456789");
    EXPECT_EQ(d.GetDlgItem(116)->GetWindowText(), u"01234567");
    EXPECT_TRUE(d.UpdateData(TRUE));
    EXPECT_EQ(secret, u"01234567");
    ui::ScriptedPrompts prompts;
    prompts.AnswerMessageBox(IDOK);
    // A program write is not cut by the edit limit, so these 12 characters reach the save and fail
    // there.
    d.SetDlgItemText(116, u"far too long");
    EXPECT_FALSE(d.UpdateData(TRUE));
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Please enter no more than 8 characters.");
    EXPECT_EQ(FocusedControlId(&d), 116);
}

TEST_F(Exchange, ButtonsAndListsExchangeTheirState)
{
    ExchangeDialog d;
    int flag = 1;
    int radio = 1;
    int kind = 2;
    std::u16string kindText;
    std::u16string listText = u"b";
    d.exchange = [&](CDataExchange* dx) {
        // flag 1 loads as checked; radio 1 is an index in the group that starts at IDC_R1, so
        // IDC_R2 gets checked.
        DDX_Check(dx, IDC_FLAG, flag);
        DDX_Radio(dx, IDC_R1, radio);
        // CBIndex and CBString both drive IDC_KIND; in a load the later call wins, so the combo
        // ends on "one", index 1, not on index 2.
        DDX_CBIndex(dx, IDC_KIND, kind);
        DDX_CBString(dx, IDC_KIND, kindText);
        DDX_LBString(dx, IDC_LIST, listText);
    };
    Open(d);
    auto* combo = static_cast<CComboBox*>(d.GetDlgItem(IDC_KIND));
    auto* list = static_cast<CListBox*>(d.GetDlgItem(IDC_LIST));
    // Items are added after Open, whose load ran against empty lists; the UpdateData(FALSE) below
    // is what selects them.
    for (const char16_t* t : {u"zero", u"one", u"two"})
        combo->AddString(t);
    for (const char16_t* t : {u"a", u"bee", u"c"})
        list->AddString(t);
    kindText = u"on";  // loading selects the first item that begins with it
    EXPECT_TRUE(d.UpdateData(FALSE));
    EXPECT_EQ(d.IsDlgButtonChecked(IDC_FLAG), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(d.GetCheckedRadioButton(IDC_R1, IDC_R2 + 1), IDC_R2);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(list->GetCurSel(), 1);
    // The clicks uncheck the auto checkbox and move the radio to IDC_R1, so the save gives 0 and
    // 0; CBString saves the chosen item's full text.
    ClickControl(&d, IDC_FLAG);
    ClickControl(&d, IDC_R1);
    ChooseComboItem(&d, IDC_KIND, 2);
    EXPECT_TRUE(d.UpdateData(TRUE));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(radio, 0);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(kindText, u"two");
    EXPECT_EQ(listText, u"bee");
}

TEST_F(Exchange, ControlObjectsAttachOnceAndAgainToANewWindow)
{
    ExchangeDialog d;
    CComboBox combo;
    // DDX_Control ties this CComboBox object to the dialog's control, after which GetDlgItem
    // returns the object itself.
    d.exchange = [&](CDataExchange* dx) { DDX_Control(dx, IDC_KIND, combo); };
    Open(d);
    EXPECT_EQ(d.GetDlgItem(IDC_KIND), &combo);
    combo.AddString(u"x");
    EXPECT_TRUE(d.UpdateData(TRUE));
    EXPECT_EQ(d.GetDlgItem(IDC_KIND), &combo);
    EXPECT_EQ(combo.GetCount(), 1);
    // After destruction and a new Create the exchange attaches the same object to the new control,
    // which starts with no items.
    d.DestroyWindow();
    ProcessEvents();
    ASSERT_TRUE(d.Create(kControlsDialog));
    EXPECT_EQ(d.GetDlgItem(IDC_KIND), &combo);
    EXPECT_EQ(combo.GetCount(), 0);
}

TEST_F(Exchange, MissingControlFailsTheExchange)
{
    ExchangeDialog d;
    int value = 3;
    // 4242 is no control of template 9001, so the save fails at that call and value keeps 3.
    d.exchange = [&](CDataExchange* dx) { DDX_Text(dx, 4242, value); };
    Open(d);
    EXPECT_FALSE(d.UpdateData(TRUE));
    EXPECT_EQ(value, 3);
}

// Modal dialogs.

TEST_F(Exchange, EnterRunsTheDefaultButtonAndTakesTheValues)
{
    ExchangeDialog d(kModalDialog);
    int number = 1;
    d.exchange = [&](CDataExchange* dx) { DDX_Text(dx, IDC_NUMBER, number); };
    bool open = false;
    const INT_PTR result = RunModal(d, [](CDialog* dlg) {
        EXPECT_EQ(dlg->GetDlgItem(IDC_NUMBER)->GetWindowText(), u"1");
        EXPECT_EQ(FocusedControlId(dlg), IDC_NAME);  // the first tab stop
        TypeInto(dlg, IDC_NUMBER, u"12");
        // Enter triggers IDOK, the template's DEFPUSHBUTTON, which saves and then ends the loop
        // with IDOK.
        PressEnter(dlg);
    }, &open);
    EXPECT_FALSE(open);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(number, 12);
    EXPECT_EQ(d.GetSafeHwnd(), nullptr);
}

TEST_F(Exchange, EscapeAndTheCloseBoxCancel)
{
    ExchangeDialog d(kModalDialog);
    int number = 1;
    d.exchange = [&](CDataExchange* dx) { DDX_Text(dx, IDC_NUMBER, number); };
    EXPECT_EQ(RunModal(d, [](CDialog* dlg) {
                  TypeInto(dlg, IDC_NUMBER, u"99");
                  PressEscape(dlg);
              }),
              IDCANCEL);
    EXPECT_EQ(number, 1);
    // Template 9002 has WS_SYSMENU and so a close box; closing the widget also ends with IDCANCEL,
    // on a second modal run of the same object.
    EXPECT_EQ(RunModal(d, [](CDialog* dlg) { dlg->GetWidget()->close(); }), IDCANCEL);
}

TEST_F(Exchange, InvalidValueKeepsTheModalDialogOpen)
{
    ExchangeDialog d(kModalDialog);
    int number = 1;
    d.exchange = [&](CDataExchange* dx) { DDX_Text(dx, IDC_NUMBER, number); };
    ui::ScriptedPrompts prompts;
    prompts.AnswerMessageBox(IDOK);
    bool stayed = false;
    const INT_PTR result = RunModal(d, [&](CDialog* dlg) {
        TypeInto(dlg, IDC_NUMBER, u"x");
        ClickControl(dlg, IDOK);
        stayed = dlg->IsWindowVisible() != FALSE;
        // Enter on a focused push button clicks that button, not the default.
        FocusControl(dlg, IDC_PUSH);
        // Enter clicks the focused IDC_PUSH instead of OK, so pushes becomes 1 and no second
        // message box appears.
        PressEnter(dlg);
        ClickControl(dlg, IDCANCEL);
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(d.pushes, 1);
    EXPECT_EQ(prompts.MessageBoxes().size(), 1u);
}

TEST_F(Exchange, ModalDialogWithoutItsTemplateFails)
{
    ExchangeDialog d(4711);
    // 4711 names no registered template; DoModal reports that with -1.
    EXPECT_EQ(d.DoModal(), -1);
}

}  // namespace
