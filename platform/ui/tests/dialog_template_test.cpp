// Dialog templates: what the parser makes of a DIALOG or DIALOGEX
// statement, its errors, and the conversion of dialog units.
#include <gtest/gtest.h>

#include "platform/ui/control_classes.h"
#include "platform/ui/tests/dialog_support.h"

using namespace dialog_test;

namespace {

// Returns the first control whose id matches, or nullptr if none does. The pointer aims into
// d.controls, so it holds only while that vector stays unchanged.
const ui::DialogControl* Find(const ui::DialogResource& d, int id)
{
    for (const auto& c : d.controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

TEST(DialogTemplates, StatementsGiveTheirClassesAndImpliedStyles)
{
    RegisterDialogs();
    const ui::DialogResource* d = ui::FindDialogResource(kControlsDialog);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->caption, u"Controls");
    EXPECT_EQ(d->fontName, u"MS Shell Dlg");
    EXPECT_EQ(d->fontPointSize, 8);
    EXPECT_EQ(d->cx, 300);
    EXPECT_EQ(d->cy, 260);
    // The style is compared exactly, so any bit the parser adds beyond what the statements state
    // or imply fails here.
    EXPECT_EQ(d->style, DS_SETFONT | WS_POPUP | WS_CAPTION);
    struct Case {
        int id;
        const char16_t* className;
        DWORD style;
        const char16_t* text;
    };
    // Every control carries WS_CHILD | WS_VISIBLE on top of what its statement implies, so each
    // expected style is built on this base.
    const DWORD base = WS_CHILD | WS_VISIBLE;
    for (const Case& c : {
             Case{100, u"Edit", base | ES_LEFT | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, u""},
             Case{103, u"Button", base | BS_AUTOCHECKBOX | WS_TABSTOP, u"Flag"},
             Case{105, u"ComboBox", base | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u""},
             Case{107, u"ListBox", base | LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_TABSTOP | WS_BORDER, u""},
             Case{108, u"SysDateTimePick32", base | DTS_RIGHTALIGN | WS_TABSTOP, u""},
             Case{110, u"Button", base | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, u"One"},
             Case{115, u"Static", base | SS_LEFT | WS_GROUP | SS_NOTIFY, u"&Link"},
             Case{IDCANCEL, u"Button", base | BS_PUSHBUTTON, u"Cancel"},  // NOT WS_TABSTOP
             Case{IDOK, u"Button", base | BS_DEFPUSHBUTTON | WS_TABSTOP, u"OK"},
         }) {
        const ui::DialogControl* control = Find(*d, c.id);
        // ASSERT_NE returns from the whole test on the first missing id, so the cases after it go
        // unchecked. The id is streamed so that any failure names its control.
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_EQ(control->className, c.className) << c.id;
        EXPECT_EQ(control->style, c.style) << c.id;
        EXPECT_EQ(control->text, c.text) << c.id;
    }
    // The group box has id -1, so Find cannot single it out. It is picked by position instead,
    // third from the end, which ties this check to the order of the controls in the template.
    const ui::DialogControl* group = &d->controls[d->controls.size() - 3];
    EXPECT_EQ(group->id, -1);
    EXPECT_EQ(group->style, base | BS_GROUPBOX);
    EXPECT_EQ(group->x, 5);
    EXPECT_EQ(group->cy, 75);
    // The old statement: FONT makes DS_SETFONT, CAPTION makes WS_CAPTION.
    const ui::DialogResource* old = ui::FindDialogResource(kModalDialog);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->style, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
    EXPECT_EQ(old->fontName, u"MS Sans Serif");
    // An id with no registered template gives nullptr rather than an error.
    EXPECT_EQ(ui::FindDialogResource(4711), nullptr);
}

TEST(DialogTemplates, BadTemplatesNameTheirLine)
{
    struct Case {
        const char* script;
        const char* message;
    };
    for (const Case& c : {
             Case{"1 DIALOGEX 0, 0, 10\nBEGIN\nEND\n", "t.rc:2: expected ','"},
             Case{"1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  FOO 1, 2, 3, 4, 5\nEND\n", "t.rc:3: unknown control statement 'FOO'"},
             Case{"1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  EDITTEXT 70000, 1, 2, 3, 4\nEND\n", "t.rc:3: control id 70000"},
             Case{"1 DIALOGEX 0, 0, 10, -5\nBEGIN\nEND\n", "size cannot be negative"},
             Case{"1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  CONTROL \"\", 1, \"\", 0, 1, 2, 3, 4\nEND\n", "t.rc:3: the window class is empty"},
             Case{"1 DIALOGEX 0, 0, 10, 10\nBOGUS 1\nBEGIN\nEND\n", "t.rc:2: unknown dialog statement 'BOGUS'"},
             Case{"1 DIALOGEX 0, 0, 10, 10\nMENU 5\nBEGIN\nEND\n", "t.rc:2: dialog templates here take no MENU"},
             Case{"1 DIALOG 0, 0, 10, 10\nFONT 0, \"x\"\nBEGIN\nEND\n", "t.rc:2: font size 0"},
             Case{"1 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n1 DIALOGEX 0, 0, 5, 5\nBEGIN\nEND\n", "dialog 1 is defined twice"},
             Case{"1 DIALOG 0, 0, 10, 10\nSTYLE WS_CHILD | NOPE\nBEGIN\nEND\n", "t.rc:2: 'NOPE' is not a number"},
             Case{"1 DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"x\", 1, 2, 3\n", "t.rc:3: expected ','"},
             Case{"1 DIALOG 0, 0, 10, 10\nBEGIN\n  LTEXT \"x\", 1, 2, 3, 4, 5\n", "END or '}' missing"},
         }) {
        // An empty string means the script parsed. Messages are matched as substrings, so extra
        // wording around them passes. Most name their line as t.rc:N, but the negative size, the
        // duplicate dialog and the missing END are matched without one.
        const std::string error = ui::CheckResourceScript("t.rc", c.script);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << " -> " << error;
    }
    // Braces stand in for BEGIN and END, commas need no spaces, and a dialog with no controls is
    // valid.
    EXPECT_EQ(ui::CheckResourceScript("t.rc", "1 DIALOGEX 0,0,1,1 { }"), "");
}

TEST(DialogTemplates, EveryTemplateClassHasAControl)
{
    ui::testing::EnsureApplication();
    RegisterDialogs();
    for (UINT id : {kControlsDialog, kModalDialog, kPageA})
        for (const auto& c : ui::FindDialogResource(id)->controls)
            EXPECT_NE(ui::FindControlClass(c.className), nullptr) << std::string(c.className.begin(), c.className.end());
    // Names are compared without regard to case.
    EXPECT_EQ(ui::FindControlClass(u"EDIT"), ui::FindControlClass(u"Edit"));
    EXPECT_EQ(ui::FindControlClass(u"NoSuchClass"), nullptr);
}

TEST(DialogUnits, ConvertWithTheFontsBaseUnitsRoundingToTheNearestPixel)
{
    struct Case {
        RECT units;
        SIZE base;
        RECT pixels;
    };
    for (const Case& c : {
             // x scales by base.cx / 4 and y by base.cy / 8, then rounds to the nearest pixel. For
             // example, 15 * 6 / 4 = 22.5 gives 23, 21 * 13 / 8 = 34.125 gives 34, and 29 * 13 / 8
             // = 47.125 gives 47.
             Case{{15, 21, 66, 29}, {6, 13}, {23, 34, 99, 47}},  // 22.5 rounds up, 34.125 down
             Case{{0, 0, 500, 400}, {6, 13}, {0, 0, 750, 650}},
             Case{{1, 1, 3, 3}, {7, 15}, {2, 2, 5, 6}},
             Case{{-2, -4, 0, 0}, {6, 13}, {-3, -7, 0, 0}},
         }) {
        const RECT r = ui::MapDialogUnits(c.units, c.base);
        EXPECT_EQ(r.left, c.pixels.left);
        EXPECT_EQ(r.top, c.pixels.top);
        EXPECT_EQ(r.right, c.pixels.right);
        EXPECT_EQ(r.bottom, c.pixels.bottom);
    }
}

}  // namespace
