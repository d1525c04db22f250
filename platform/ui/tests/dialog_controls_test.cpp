// The simple controls as a dialog sees them: which notifications come from
// the user and which from the program, control by control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractScrollArea>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

#include "platform/ui/control_widgets.h"
#include "platform/ui/hwnd.h"
#include "platform/ui/tests/dialog_support.h"
#include "platform/ui/widget_data.h"

using namespace dialog_test;
using namespace ui::testing;

namespace {

// The ids of controls expected in the kControlsDialog template. The tests look each one up by id,
// so each value must match the template.
constexpr int IDC_NAME = 100;
constexpr int IDC_NUMBER = 101;
constexpr int IDC_TEXT = 102;
constexpr int IDC_FLAG = 103;
constexpr int IDC_MANUAL = 104;
constexpr int IDC_KIND = 105;
constexpr int IDC_SORTED = 106;
constexpr int IDC_LIST = 107;
constexpr int IDC_DATE = 108;
constexpr int IDC_SPIN = 109;
constexpr int IDC_R1 = 110;
constexpr int IDC_R2 = 111;
constexpr int IDC_R3 = 112;
constexpr int IDC_R4 = 113;
constexpr int IDC_PUSH = 114;
constexpr int IDC_LINK = 115;
constexpr int IDC_SECRET = 116;
constexpr int IDC_TRI = 117;
constexpr int IDC_BUDDY = 118;
constexpr int IDC_CODE = 119;
constexpr int IDC_LOWER = 120;

// Each test gets a new, active controls dialog whose recorded notes start empty.
class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        RegisterDialogs();
        ASSERT_TRUE(dialog.Create(kControlsDialog));
        ActivateWindow(&dialog);
        // Clears the notifications sent during creation and activation, so each count below covers
        // only the test's own actions.
        dialog.notes.clear();
    }
    // An unchecked static_cast of the item found for id. The first test checks that the ids used
    // with Item have objects of the expected classes.
    template <class T>
    T* Item(int id)
    {
        return static_cast<T*>(dialog.GetDlgItem(id));
    }
    RecordingDialog dialog;
};

TEST_F(Controls, TemplateControlsHaveObjectsOfTheirClass)
{
    EXPECT_TRUE(dialog.GetDlgItem(IDC_NAME)->IsKindOf(RUNTIME_CLASS(CEdit)));
    EXPECT_TRUE(dialog.GetDlgItem(IDC_FLAG)->IsKindOf(RUNTIME_CLASS(CButton)));
    EXPECT_TRUE(dialog.GetDlgItem(IDC_KIND)->IsKindOf(RUNTIME_CLASS(CComboBox)));
    EXPECT_TRUE(dialog.GetDlgItem(IDC_LIST)->IsKindOf(RUNTIME_CLASS(CListBox)));
    EXPECT_TRUE(dialog.GetDlgItem(IDC_DATE)->IsKindOf(RUNTIME_CLASS(CDateTimeCtrl)));
    EXPECT_TRUE(dialog.GetDlgItem(IDC_SPIN)->IsKindOf(RUNTIME_CLASS(CSpinButtonCtrl)));
    EXPECT_TRUE(dialog.GetDlgItem(IDC_LINK)->IsKindOf(RUNTIME_CLASS(CStatic)));
    char16_t name[32] = {};
    for (auto [id, cls] : {std::pair<int, std::u16string>{IDC_NAME, u"Edit"}, {IDC_TEXT, u"Edit"},
                           {IDC_PUSH, u"Button"}, {IDC_KIND, u"ComboBox"}, {IDC_LIST, u"ListBox"},
                           {IDC_LINK, u"Static"}, {IDC_DATE, u"SysDateTimePick32"}}) {
        // Reads the Win32 class name through the handle, independently of the object's runtime
        // class checked above. The 32-unit buffer holds the longest name, SysDateTimePick32.
        GetClassNameW(dialog.GetDlgItem(id)->GetSafeHwnd(), name, 32);
        EXPECT_EQ(std::u16string(name), cls) << id;
    }
    // An id with no control gives no object, not an error.
    EXPECT_EQ(dialog.GetDlgItem(9999), nullptr);
    char16_t dialogClass[16] = {};
    GetClassNameW(dialog.GetSafeHwnd(), dialogClass, 16);
    // The dialog window itself has the standard dialog class name.
    EXPECT_EQ(std::u16string(dialogClass), u"#32770");
}

TEST_F(Controls, SingleLineEditAnnouncesUserAndProgramTexts)
{
    TypeInto(&dialog, IDC_NAME, u"ab");
    // Typing "ab" gives two keystrokes and so two EN_CHANGE notes.
    EXPECT_EQ(dialog.Count(IDC_NAME, EN_CHANGE), 2);  // one per key
    dialog.notes.clear();
    dialog.SetDlgItemText(IDC_NAME, u"xyz");
    EXPECT_EQ(dialog.Count(IDC_NAME, EN_CHANGE), 1);
    // Windows announces the program's text even when it is the same.
    dialog.SetDlgItemText(IDC_NAME, u"xyz");
    EXPECT_EQ(dialog.Count(IDC_NAME, EN_CHANGE), 2);
    // ... also through the Win32 call on a window without an object of its own.
    SetDlgItemTextW(dialog.GetSafeHwnd(), IDC_NAME, u"q");
    EXPECT_EQ(dialog.Count(IDC_NAME, EN_CHANGE), 3);
}

TEST_F(Controls, MultiLineEditAnnouncesOnlyTheUsersEdits)
{
    // A text set by the program gives no EN_CHANGE for the multi-line edit, unlike the single-line
    // case above.
    dialog.SetDlgItemText(IDC_TEXT, u"first\r\nsecond");
    EXPECT_EQ(dialog.Count(IDC_TEXT, EN_CHANGE), 0);
    // The false argument types after the existing text without replacing it; the one key gives
    // exactly one note.
    TypeInto(&dialog, IDC_TEXT, u"z", false);
    EXPECT_EQ(dialog.Count(IDC_TEXT, EN_CHANGE), 1);
}

TEST_F(Controls, MultiLineEditKeepsTheLineEndsItWasGiven)
{
    CWnd* text = dialog.GetDlgItem(IDC_TEXT);
    // Each value reads back unchanged, with the same length in UTF-16 units: CR LF pairs, lone LFs
    // and a mix.
    for (const std::u16string value : {u"a\r\nb\r\n", u"only\nfeeds", u"mixed\r\nand\nlone"}) {
        text->SetWindowText(value);
        EXPECT_EQ(text->GetWindowText(), value);
        EXPECT_EQ(text->GetWindowTextLength(), static_cast<int>(value.size()));
    }
    // The user's new lines read back as CR LF.
    text->SetWindowText(u"x");
    // true replaces "x" with "a". Ctrl+Return then inserts a new line, and "b" is appended after
    // it.
    TypeInto(&dialog, IDC_TEXT, u"a", true);
    FocusControl(&dialog, IDC_TEXT);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    TypeInto(&dialog, IDC_TEXT, u"b", false);
    EXPECT_EQ(text->GetWindowText(), u"a\r\nb");
}

TEST_F(Controls, KillFocusReachesTheDialogBeforeTheNextControlHasTheFocus)
{
    FocusControl(&dialog, IDC_NAME);
    dialog.notes.clear();
    FocusControl(&dialog, IDC_NUMBER);
    // At least two notes are needed, or the index reads below would go out of range; Describe
    // lists the notes if they are missing.
    ASSERT_GE(dialog.notes.size(), 2u) << Describe(dialog.notes);
    EXPECT_EQ(dialog.notes[0], (Note{IDC_NAME, EN_KILLFOCUS}));
    EXPECT_EQ(dialog.notes[1], (Note{IDC_NUMBER, EN_SETFOCUS}));
    // focusId records which control had the focus when the note came. At the kill-focus note it is
    // no longer IDC_NAME.
    EXPECT_NE(dialog.notes[0].focusId, IDC_NAME);

    // A handler that puts the focus back (an invalid number) keeps it: the
    // next control never gets it.
    dialog.onKillFocus = [this](int id) {
        if (id == IDC_NUMBER)
            dialog.GetDlgItem(IDC_NUMBER)->SetFocus();
    };
    dialog.notes.clear();
    ClickControl(&dialog, IDC_NAME);
    EXPECT_EQ(FocusedControlId(&dialog), IDC_NUMBER);
    EXPECT_EQ(dialog.Count(IDC_NAME, EN_SETFOCUS), 0) << Describe(dialog.notes);
}

TEST_F(Controls, TabFollowsTheTemplateOrderOverTabStops)
{
    FocusControl(&dialog, IDC_NAME);
    std::vector<int> order;
    // Seven forward tabs starting from IDC_NAME; each step records the control that then has the
    // focus.
    for (int i = 0; i < 7; ++i) {
        PressTab(&dialog);
        order.push_back(FocusedControlId(&dialog));
    }
    // The multi-line edit takes Tab as a move too; statics are skipped.
    EXPECT_EQ(order, (std::vector<int>{IDC_NUMBER, IDC_TEXT, IDC_FLAG, IDC_MANUAL, IDC_KIND, IDC_SORTED, IDC_LIST}));
    FocusControl(&dialog, IDC_TRI);
    // From IDC_TRI, a forward Tab reaches IDOK. The true argument below tabs backwards, returning
    // to IDC_TRI.
    PressTab(&dialog);
    EXPECT_EQ(FocusedControlId(&dialog), IDOK);  // Cancel has NOT WS_TABSTOP
    PressTab(&dialog, true);
    EXPECT_EQ(FocusedControlId(&dialog), IDC_TRI);
}

TEST_F(Controls, EditStylesFilterTheUsersKeys)
{
    // Of "1a-2.3", the number style keeps only the digits: "123".
    TypeInto(&dialog, IDC_NUMBER, u"1a-2.3");
    EXPECT_EQ(dialog.GetDlgItem(IDC_NUMBER)->GetWindowText(), u"123");
    // The program may set any text.
    dialog.SetDlgItemText(IDC_NUMBER, u"-5");
    EXPECT_EQ(dialog.GetDlgItem(IDC_NUMBER)->GetWindowText(), u"-5");

    auto* name = Item<CEdit>(IDC_NAME);
    // LimitText caps typing at 3 characters, so of "abcdef" only "abc" is kept.
    name->LimitText(3);
    EXPECT_EQ(name->GetLimitText(), 3u);
    TypeInto(&dialog, IDC_NAME, u"abcdef");
    EXPECT_EQ(name->GetWindowText(), u"abc");
    name->SetWindowText(u"longer than three");  // the limit is the user's only
    EXPECT_EQ(name->GetWindowText(), u"longer than three");

    // The password style hides the echo but keeps the real text for the program to read.
    TypeInto(&dialog, IDC_SECRET, u"pw");
    EXPECT_EQ(dialog.GetDlgItem(IDC_SECRET)->GetWindowText(), u"pw");
    EXPECT_EQ(qobject_cast<QLineEdit*>(dialog.GetDlgItem(IDC_SECRET)->GetWidget())->echoMode(), QLineEdit::Password);

    // SetReadOnly sets ES_READONLY in the style. Typing is then dropped, while SetWindowText still
    // works.
    name->SetReadOnly(TRUE);
    EXPECT_TRUE(name->GetStyle() & ES_READONLY);
    name->SetWindowText(u"kept");
    TypeInto(&dialog, IDC_NAME, u"x", false);
    EXPECT_EQ(name->GetWindowText(), u"kept");
}

TEST_F(Controls, CaseEditsShowWhatIsTypedAndPastedInTheirCase)
{
    // Typed letters are changed to the control's case, so "usd" shows as "USD" and "MiXed" as
    // "mixed".
    TypeInto(&dialog, IDC_CODE, u"usd");
    EXPECT_EQ(dialog.GetDlgItem(IDC_CODE)->GetWindowText(), u"USD");
    TypeInto(&dialog, IDC_LOWER, u"MiXed");
    EXPECT_EQ(dialog.GetDlgItem(IDC_LOWER)->GetWindowText(), u"mixed");
    // Each typed letter announces a change, as any other typing does.
    dialog.notes.clear();
    // false appends to the existing "USD", giving "USDAB", with one EN_CHANGE for each of the two
    // letters.
    TypeInto(&dialog, IDC_CODE, u"ab", false);
    EXPECT_EQ(dialog.GetDlgItem(IDC_CODE)->GetWindowText(), u"USDAB");
    EXPECT_EQ(dialog.Count(IDC_CODE, EN_CHANGE), 2);
    QGuiApplication::clipboard()->setText(QStringLiteral("chf"));
    // Emptied first so the paste is the whole text. Ctrl+V then brings "chf" in as "CHF".
    dialog.SetDlgItemText(IDC_CODE, u"");
    FocusControl(&dialog, IDC_CODE);
    SendKeys(&dialog, "Ctrl+V");
    EXPECT_EQ(dialog.GetDlgItem(IDC_CODE)->GetWindowText(), u"CHF");
    // The program's own text is shown as it is set.
    dialog.SetDlgItemText(IDC_CODE, u"eur");
    EXPECT_EQ(dialog.GetDlgItem(IDC_CODE)->GetWindowText(), u"eur");
}

TEST_F(Controls, EditSelection)
{
    auto* name = Item<CEdit>(IDC_NAME);
    name->SetWindowText(u"hello");
    // SetSel(1, 3) selects "el" of "hello"; ReplaceSel swaps those two letters for "EL".
    name->SetSel(1, 3);
    int start = 0;
    int end = 0;
    name->GetSel(start, end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    name->ReplaceSel(u"EL");
    EXPECT_EQ(name->GetWindowText(), u"hELlo");
    // An end of -1 selects to the end. GetSel then packs the start in the low word and the end in
    // the high word: MAKELONG(0, 5).
    name->SetSel(0, -1);
    EXPECT_EQ(name->GetSel(), MAKELONG(0, 5));
}

TEST_F(Controls, ADoubleClickSelectsTheRunBetweenBlanksAsWindowsDoes)
{
    struct Case {
        int id;
        const char16_t* text;
        int position;  // where the click puts the caret
        const char16_t* selected;
    };
    // Each case sets the text, double-clicks at a caret position and compares the selected text.
    // In "x 1.5\r\n2.5 y", position 7 is the '2' after LF, so only "2.5" is selected.
    for (const Case& c : {
             Case{IDC_NAME, u"1.000 x", 3, u"1.000"},
             Case{IDC_NAME, u"1.000 x", 6, u"x"},
             Case{IDC_NAME, u"-12.5e3", 0, u"-12.5e3"},
             Case{IDC_NAME, u"a   b", 2, u"   "},
             Case{IDC_NAME, u"name@host.example", 9, u"name@host.example"},
             Case{IDC_TEXT, u"x 1.5\r\n2.5 y", 3, u"1.5"},
             Case{IDC_TEXT, u"x 1.5\r\n2.5 y", 7, u"2.5"},  // a line ends a run
         }) {
        // Labels any failure with the case's text; the units are narrowed one by one, which is
        // enough for this ASCII text.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        Item<CEdit>(c.id)->SetWindowText(c.text);
        // A failed double click would leave the selection from the previous case, so the case
        // stops here.
        ASSERT_TRUE(DoubleClickControl(&dialog, c.id, c.position));
        QWidget* w = Item<CEdit>(c.id)->GetWidget();
        QString selected;
        // The single-line and multi-line edits are different Qt widgets, and each reports its
        // selection in its own way.
        if (auto* line = qobject_cast<QLineEdit*>(w))
            selected = line->selectedText();
        else if (auto* text = qobject_cast<QPlainTextEdit*>(w))
            selected = text->textCursor().selectedText();
        EXPECT_EQ(selected.toStdU16String(), c.selected);
    }
}

TEST_F(Controls, MultiLineEditSelectionAndItsCaretScrolledIntoView)
{
    auto* text = Item<CEdit>(IDC_TEXT);
    std::u16string lines;
    // 60 lines of "line" plus "last", which is more text than the edit shows at once, so scrolling
    // can be seen.
    for (int i = 0; i < 60; ++i) lines += u"line\r\n";
    lines += u"last";
    text->SetWindowText(lines.c_str());
    // An end past the text is its end.
    int start = 0;
    int end = 0;
    // 100000 is past the end, so the selection end becomes the text's end.
    text->SetSel(0, 100000, TRUE);
    text->GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_GT(end, 60);
    // The selection moves, the view stays until the caret is scrolled to.
    text->SetSel(end - 4, end - 2, TRUE);
    int stop = 0;
    text->GetSel(start, stop);
    EXPECT_EQ(start, end - 4);
    EXPECT_EQ(stop, end - 2);
    auto* widget = qobject_cast<QAbstractScrollArea*>(text->GetWidget());
    ASSERT_NE(widget, nullptr);
    // The selection moved near the end, but the vertical scroll bar is still at the top.
    EXPECT_EQ(widget->verticalScrollBar()->value(), 0);
    // EM_SCROLLCARET is what brings the caret into view and moves the scroll bar.
    text->SendMessage(EM_SCROLLCARET);
    EXPECT_GT(widget->verticalScrollBar()->value(), 0);
    // A start of -1 leaves no selection.
    text->SetSel(-1, 0);
    text->GetSel(start, stop);
    EXPECT_EQ(start, stop);
}

TEST_F(Controls, ButtonsReportOnlyTheUsersClicks)
{
    auto* flag = Item<CButton>(IDC_FLAG);
    // Neither SetCheck nor CheckDlgButton sends BN_CLICKED. The box is left unchecked, so the
    // click below checks it.
    flag->SetCheck(BST_CHECKED);
    dialog.CheckDlgButton(IDC_FLAG, BST_UNCHECKED);
    EXPECT_EQ(dialog.Count(IDC_FLAG, BN_CLICKED), 0);
    ClickControl(&dialog, IDC_FLAG);
    EXPECT_EQ(dialog.Count(IDC_FLAG, BN_CLICKED), 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_FLAG), static_cast<UINT>(BST_CHECKED));
    ClickControl(&dialog, IDC_PUSH);
    EXPECT_EQ(dialog.Count(IDC_PUSH, BN_CLICKED), 1);
    // A plain check box leaves its state to the program.
    ClickControl(&dialog, IDC_MANUAL);
    EXPECT_EQ(dialog.Count(IDC_MANUAL, BN_CLICKED), 1);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_MANUAL), static_cast<UINT>(BST_UNCHECKED));
    // A disabled button cannot be clicked.
    dialog.GetDlgItem(IDC_PUSH)->EnableWindow(FALSE);
    // ClickControl returns false for the disabled button, and the count stays at 1.
    EXPECT_FALSE(ClickControl(&dialog, IDC_PUSH));
    EXPECT_EQ(dialog.Count(IDC_PUSH, BN_CLICKED), 1);
}

TEST_F(Controls, ThreeStateBoxCyclesAsWindowsDoes)
{
    std::vector<UINT> states;
    for (int i = 0; i < 3; ++i) {
        // Three clicks from unchecked go checked, indeterminate, then back to unchecked.
        ClickControl(&dialog, IDC_TRI);
        states.push_back(dialog.IsDlgButtonChecked(IDC_TRI));
    }
    EXPECT_EQ(states, (std::vector<UINT>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));
}

TEST_F(Controls, AutomaticRadioButtonsAreExclusiveWithinTheirGroup)
{
    // IDC_R4 is in a separate group, so the clicks on R1 to R3 leave it checked.
    dialog.CheckDlgButton(IDC_R4, BST_CHECKED);
    ClickControl(&dialog, IDC_R1);
    ClickControl(&dialog, IDC_R3);
    EXPECT_EQ(dialog.GetCheckedRadioButton(IDC_R1, IDC_R3), IDC_R3);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_R1), 0u);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_R4), static_cast<UINT>(BST_CHECKED));  // another group
    ClickControl(&dialog, IDC_R3);  // clicking the checked one keeps it
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_R3), static_cast<UINT>(BST_CHECKED));
    // CheckRadioButton moves the check within IDC_R1 to IDC_R3 without any BN_CLICKED note.
    dialog.CheckRadioButton(IDC_R1, IDC_R3, IDC_R2);
    EXPECT_EQ(dialog.GetCheckedRadioButton(IDC_R1, IDC_R3), IDC_R2);
    EXPECT_EQ(dialog.Count(IDC_R2, BN_CLICKED), 0);
}

TEST_F(Controls, ComboBoxItemsAndSelection)
{
    auto* kind = Item<CComboBox>(IDC_KIND);
    // The list grows to [none, Luminaire, Lamp]. SetItemData then tags Lamp at index 2 with 42.
    EXPECT_EQ(kind->AddString(u"Luminaire"), 0);
    EXPECT_EQ(kind->AddString(u"Lamp"), 1);
    EXPECT_EQ(kind->InsertString(0, u"none"), 0);
    // No selection until someone makes one.
    EXPECT_EQ(kind->GetCurSel(), CB_ERR);
    kind->SetItemData(2, 42);
    EXPECT_EQ(kind->GetItemData(2), 42u);
    // A new item has no data; the data stays with its item.
    EXPECT_EQ(kind->InsertString(1, u"Other"), 1);
    EXPECT_EQ(kind->GetItemData(1), 0u);
    EXPECT_EQ(kind->GetItemData(3), 42u);
    EXPECT_EQ(kind->DeleteString(1), 3);
    // Index 7 does not exist, so the call returns CB_ERR cast to the data type.
    EXPECT_EQ(kind->GetItemData(7), static_cast<DWORD_PTR>(CB_ERR));
    // Exact search ignores case, so "LAMP" finds Lamp at 2, while "Lam" finds nothing. Prefix
    // search for "l" starts after the given index: after 1 it is Lamp at 2, and after 2 it wraps
    // to Luminaire at 1.
    EXPECT_EQ(kind->FindStringExact(-1, u"LAMP"), 2);
    EXPECT_EQ(kind->FindStringExact(-1, u"Lam"), CB_ERR);
    EXPECT_EQ(kind->FindString(-1, u"l"), 1);
    EXPECT_EQ(kind->FindString(1, u"l"), 2);  // after the start, wrapping
    EXPECT_EQ(kind->FindString(2, u"l"), 1);
    std::u16string text;
    // Returns the text length, 9 for "Luminaire"; index 3 is out of range and gives CB_ERR.
    EXPECT_EQ(kind->GetLBText(1, text), 9);
    EXPECT_EQ(text, u"Luminaire");
    EXPECT_EQ(kind->GetLBText(3, text), CB_ERR);
    EXPECT_EQ(kind->SetCurSel(1), 1);
    EXPECT_EQ(kind->GetWindowText(), u"Luminaire");
    // An out-of-range SetCurSel returns CB_ERR and also clears the current selection.
    EXPECT_EQ(kind->SetCurSel(5), CB_ERR);
    EXPECT_EQ(kind->GetCurSel(), CB_ERR);
    kind->SetCurSel(2);
    // Deleting the selected item returns the remaining count, 2, and leaves no selection.
    EXPECT_EQ(kind->DeleteString(2), 2);  // the selected item: no selection left
    EXPECT_EQ(kind->GetCurSel(), CB_ERR);
    kind->SetCurSel(1);
    // Selection 1 is Lamp; deleting item 0 moves Lamp to index 0, and the selection moves with it.
    kind->DeleteString(0);
    EXPECT_EQ(kind->GetCurSel(), 0);  // the selection moves with its item
    kind->ResetContent();
    EXPECT_EQ(kind->GetCount(), 0);
    EXPECT_EQ(kind->GetCurSel(), CB_ERR);
}

// A dialog finds its controls by id as they are now: after an id changes,
// after a control comes and after it goes.
TEST_F(Controls, ItemsAreFoundByTheirCurrentIds)
{
    CWnd* name = dialog.GetDlgItem(IDC_NAME);
    ASSERT_NE(name, nullptr);
    // The new id replaces the old one for lookups at once; the old id finds nothing.
    name->SetDlgCtrlID(IDC_LOWER + 50);
    EXPECT_EQ(dialog.GetDlgItem(IDC_NAME), nullptr);
    EXPECT_EQ(dialog.GetDlgItem(IDC_LOWER + 50), name);
    {
        // A second edit made with the freed id IDC_NAME is found under that id while it exists.
        CEdit added;
        ASSERT_TRUE(added.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 40, 12}, &dialog, IDC_NAME));
        EXPECT_EQ(dialog.GetDlgItem(IDC_NAME)->GetSafeHwnd(), added.GetSafeHwnd());
        added.DestroyWindow();
        ProcessEvents();  // the widget goes on the next pass
    }
    // Once the added edit's widget is gone, IDC_NAME finds nothing until the first edit takes its
    // id back.
    EXPECT_EQ(dialog.GetDlgItem(IDC_NAME), nullptr);
    name->SetDlgCtrlID(IDC_NAME);
    EXPECT_EQ(dialog.GetDlgItem(IDC_NAME), name);
    EXPECT_EQ(dialog.GetDlgItem(IDC_LOWER + 50), nullptr);
}

// What the framework keeps about a control (its object, id, style and class)
// goes with the control's widget, so that a widget made later at the same
// address starts as a stranger.
TEST_F(Controls, AControlsRecordGoesWithItsWidget)
{
    std::vector<const QObject*> gone;
    // Eight controls are made and destroyed in turn, so a later widget may reuse a freed address.
    for (int i = 0; i < 8; ++i) {
        CEdit added;
        ASSERT_TRUE(added.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{0, 0, 40, 12}, &dialog, IDC_LOWER + 60));
        QWidget* w = added.GetWidget();
        // The record holds the owning object and the control id, and the handle maps back to the
        // same object.
        const ui::WidgetData* data = ui::FindWidgetData(w);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->permanent, &added);
        EXPECT_EQ(data->controlId, IDC_LOWER + 60);
        EXPECT_EQ(CWnd::FromHandlePermanent(added.GetSafeHwnd()), &added);
        added.DestroyWindow();
        ProcessEvents();  // the widget goes on the next pass
        gone.push_back(w);
    }
    // After the pass, the record of each destroyed widget is gone as well.
    for (const QObject* w : gone)
        EXPECT_EQ(ui::FindWidgetData(w), nullptr);
    for (int i = 0; i < 8; ++i) {
        // A bare QLineEdit, made possibly at a freed address, has no object and a style of 0.
        auto* stranger = new QLineEdit(dialog.GetWidget());
        EXPECT_EQ(CWnd::FromHandlePermanent(ui::HandleFromWidget(stranger)), nullptr);
        EXPECT_EQ(ui::controls::StyleOf(stranger), 0u);
        delete stranger;
    }
    // None of the added edits is left under its id.
    EXPECT_EQ(dialog.GetDlgItem(IDC_LOWER + 60), nullptr);
}

TEST_F(Controls, SortedComboBoxPlacesItemsIgnoringCase)
{
    auto* sorted = Item<CComboBox>(IDC_SORTED);
    // The five strings go into the sorted combo in this order, including an empty one.
    for (const char16_t* t : {u"beta", u"Alpha", u"gamma", u"", u"alpha"})
        sorted->AddString(t);
    std::vector<std::u16string> items;
    for (int i = 0; i < sorted->GetCount(); ++i) {
        std::u16string t;
        sorted->GetLBText(i, t);
        items.push_back(t);
    }
    // The empty string sorts first. Alpha and alpha are equal when case is ignored, and they stay
    // in the order they were added.
    EXPECT_EQ(items, (std::vector<std::u16string>{u"", u"Alpha", u"alpha", u"beta", u"gamma"}));
}

TEST_F(Controls, ComboSelectionChangeComesOnlyFromTheUser)
{
    auto* kind = Item<CComboBox>(IDC_KIND);
    kind->AddString(u"a");
    kind->AddString(u"b");
    // Two program selections send no CBN_SELCHANGE; the user's choice below sends one.
    kind->SetCurSel(0);
    kind->SetCurSel(1);
    EXPECT_EQ(dialog.Count(IDC_KIND, CBN_SELCHANGE), 0);
    ChooseComboItem(&dialog, IDC_KIND, 0);
    EXPECT_EQ(dialog.Count(IDC_KIND, CBN_SELCHANGE), 1);
    EXPECT_EQ(kind->GetCurSel(), 0);
}

TEST_F(Controls, ListBoxSelectionChangeComesOnlyFromTheUser)
{
    auto* list = Item<CListBox>(IDC_LIST);
    list->AddString(u"pear");
    // The list sorts its items, so "Apple" is first, then fig, then pear.
    list->AddString(u"Apple");
    list->AddString(u"fig");
    std::u16string first;
    list->GetText(0, first);
    EXPECT_EQ(first, u"Apple");
    EXPECT_EQ(list->GetCurSel(), LB_ERR);
    // Data 7 is put on pear at index 2, and fig is selected. Deleting Apple then moves both down
    // by one, with no LBN_SELCHANGE.
    list->SetItemData(2, 7);
    list->SetCurSel(1);
    list->DeleteString(0);
    EXPECT_EQ(dialog.Count(IDC_LIST, LBN_SELCHANGE), 0);
    EXPECT_EQ(list->GetCurSel(), 0);
    // The user picks pear at 1, which sends one note; its data 7 came along with it, and fig at 0
    // has none.
    ChooseListItem(&dialog, IDC_LIST, 1);
    EXPECT_EQ(dialog.Count(IDC_LIST, LBN_SELCHANGE), 1);
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_EQ(list->GetItemData(1), 7u);
    EXPECT_EQ(list->GetItemData(0), 0u);
    EXPECT_EQ(list->FindStringExact(-1, u"FIG"), 0);
}

TEST_F(Controls, DateChangeComesOnlyFromTheUser)
{
    auto* date = Item<CDateTimeCtrl>(IDC_DATE);
    SYSTEMTIME st{};
    st.wYear = 2016;
    st.wMonth = 3;
    st.wDay = 14;
    // Both SetTime forms are accepted, and neither sends DTN_DATETIMECHANGE.
    EXPECT_TRUE(date->SetTime(&st));
    EXPECT_TRUE(date->SetTime(CTime(2017, 1, 2, 0, 0, 0)));
    EXPECT_EQ(dialog.Count(IDC_DATE, DTN_DATETIMECHANGE), 0);
    // The user picks 29 February 2020, a leap day. It reads back through both the SYSTEMTIME and
    // the CTime forms of GetTime.
    PickDate(&dialog, IDC_DATE, 2020, 2, 29);
    EXPECT_EQ(dialog.Count(IDC_DATE, DTN_DATETIMECHANGE), 1);
    SYSTEMTIME got{};
    EXPECT_EQ(date->GetTime(&got), GDT_VALID);
    EXPECT_EQ(got.wYear, 2020);
    EXPECT_EQ(got.wMonth, 2);
    EXPECT_EQ(got.wDay, 29);
    CTime t;
    date->GetTime(t);
    EXPECT_EQ(t, CTime(2020, 2, 29, 0, 0, 0));
    // Month 13 makes the time invalid, so SetTime fails.
    st.wMonth = 13;
    EXPECT_FALSE(date->SetTime(&st));
}

TEST_F(Controls, SpinButtonStepsItsBuddy)
{
    auto* spin = Item<CSpinButtonCtrl>(IDC_SPIN);
    EXPECT_EQ(spin->GetBuddy()->GetDlgCtrlID(), IDC_BUDDY);  // the control before it
    // Aligned to the buddy's right edge, which makes room for it.
    RECT buddyPlace{230, 10, 270, 24};
    dialog.MapDialogRect(&buddyPlace);
    EXPECT_EQ(ControlRect(&dialog, IDC_SPIN).right, buddyPlace.right);
    EXPECT_EQ(ControlRect(&dialog, IDC_BUDDY).right, ControlRect(&dialog, IDC_SPIN).left);
    // Range 0 to 3. SetPos(2) writes "2" into the buddy's text.
    spin->SetRange32(0, 3);
    spin->SetPos(2);
    EXPECT_EQ(dialog.GetDlgItem(IDC_BUDDY)->GetWindowText(), u"2");
    // Two up clicks from 2 stop at 3, but each click still sends UDN_DELTAPOS, so the count is 2.
    ClickSpin(&dialog, IDC_SPIN, true);
    ClickSpin(&dialog, IDC_SPIN, true);  // stops at the upper end
    EXPECT_EQ(spin->GetPos(), 3);
    EXPECT_EQ(dialog.Count(IDC_SPIN, UDN_DELTAPOS), 2);
    // The spin reads its position from the buddy's text, so setting "1" moves it; one down click
    // then writes "0".
    dialog.SetDlgItemText(IDC_BUDDY, u"1");  // the buddy's text is the position
    EXPECT_EQ(spin->GetPos(), 1);
    ClickSpin(&dialog, IDC_SPIN, false);
    EXPECT_EQ(dialog.GetDlgItem(IDC_BUDDY)->GetWindowText(), u"0");
}

TEST_F(Controls, StaticWithNotifyReportsClicks)
{
    // A static with notification reports the click as STN_CLICKED, and its text keeps the '&'
    // mnemonic marker.
    ClickControl(&dialog, IDC_LINK);
    EXPECT_EQ(dialog.Count(IDC_LINK, STN_CLICKED), 1);
    EXPECT_EQ(dialog.GetDlgItem(IDC_LINK)->GetWindowText(), u"&Link");
}

}  // namespace

namespace {

// A dialog that takes the X key away from its controls.
class KeyEater : public RecordingDialog {
public:
    // The window handle of each message the dialog sees before it is sent on, in order.
    std::vector<HWND> seen;
    BOOL PreTranslateMessage(MSG* msg) override
    {
        seen.push_back(msg->hwnd);
        // TRUE for a key-down of the X key means the message is taken, and it never reaches the
        // control.
        return msg->message == WM_KEYDOWN && msg->wParam == 'X';
    }
};

TEST(DialogKeys, PreTranslateMessageSeesTheControlsKeysFirst)
{
    EnsureApplication();
    RegisterDialogs();
    KeyEater dialog;
    ASSERT_TRUE(dialog.Create(kControlsDialog));
    ActivateWindow(&dialog);
    // Typing "aXb" into the name edit leaves "ab", since the dialog swallows the X.
    TypeInto(&dialog, IDC_NAME, u"aXb");
    EXPECT_EQ(dialog.GetDlgItem(IDC_NAME)->GetWindowText(), u"ab");
    ASSERT_FALSE(dialog.seen.empty());
    // The first message seen is addressed to the edit, not the dialog, so the dialog's hook sees
    // the control's keys before the control does.
    EXPECT_EQ(dialog.seen.front(), dialog.GetDlgItem(IDC_NAME)->GetSafeHwnd());
}

}  // namespace
