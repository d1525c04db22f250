/*
 * Tests the resource script parser and the resource tables built from it. CheckResourceScript
 * parses a script, reading the files it names through a callback, and returns an empty string or
 * the first error as "file:line: message". RegisterResourceFile and RegisterResourceScript add
 * embedded scripts, which LoadStringResource and the Find*Resource functions then read. The first
 * tests cover syntax, errors and runaway input. The editor tests then fix the exact menus,
 * accelerators, toolbar, images and strings of the editor's embedded script.
 */
#include "platform/ui/resources.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Tools/TYXEditor/res/resource.h"
#include "platform/ui/afxres.h"
#include "platform/ui/testing.h"
#include "platform/ui/vkeys.h"
#include "platform/win/text.h"
#include "platform/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Called only where an image is decoded with Qt.
void EnsureGuiApplication() {
    ui::testing::EnsureApplication();
}

// The script is always named "t.rc", which is why each error starts with "t.rc:". The callback
// serves only the names in files. An unknown name returns false, which the parser reports as a
// missing file.
std::string Check(const std::string& text, std::map<std::string, std::string> files = {}) {
    return ui::CheckResourceScript("t.rc", text, [&files](const std::string& name, std::vector<std::uint8_t>* bytes) {
        const auto it = files.find(name);
        if (it == files.end()) return false;
        bytes->assign(it->second.begin(), it->second.end());
        return true;
    });
}

// Every resource script of the tree parses, with the files it names.
TEST(Resources, EveryScriptOfTheTreeParses) {
    const fs::path root = ::tyx::testing::SourceDir();
    std::vector<std::string> scripts;
    // The whole source tree is walked, and scripts are collected only where the two filters below
    // allow.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // Folders named build… or starting with a point are skipped without descending into them.
        if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        // Only .rc files whose folder is named "res" count.
        if (it->is_regular_file() && it->path().extension() == ".rc" && it->path().parent_path().filename() == "res")
            scripts.push_back(it->path().string());
    }
    // The tree must hold at least two such scripts, so an empty walk cannot pass.
    EXPECT_GE(scripts.size(), 2u);
    for (const std::string& s : scripts) {
        SCOPED_TRACE(s);
        // Included files are looked up in platform/ui first, then at the root.
        EXPECT_EQ(ui::CheckResourceScriptFile(s, {(root / "platform/ui").string(), root.string()}), "");
    }
}

TEST(Resources, BrokenScriptsNameFileAndLine) {
    // "BM" and 40 zero bytes pass the BITMAP type check but not the ICON one.
    const std::string bmp = "BM" + std::string(40, '\0');
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"STRINGTABLE\nBEGIN\n  1 \"a\"\n", "t.rc:3: END or '}' missing"},
        {"\n1 RCDATA\nBEGIN\nEND\n", "t.rc:2: unknown resource type 'RCDATA'"},
        {"STRINGTABLE BEGIN\n1 \"abc\nEND\n", "t.rc:2: string without its closing quote"},
        {"STRINGTABLE BEGIN 1 \"a\\qb\" END", "t.rc:1: unknown escape '\\q'"},
        {"STRINGTABLE BEGIN 1 \"\xff\" END", "t.rc:1: text is not valid UTF-8"},
        {"STRINGTABLE BEGIN\n ID_NOPE \"x\" END", "t.rc:2: 'ID_NOPE' is not a number nor a #defined name"},
        {"STRINGTABLE BEGIN 1 \"x\"\n1 \"y\" END", "t.rc:2: string 1 is defined twice"},
        {"STRINGTABLE BEGIN 70000 \"x\" END", "t.rc:1: string number 70000 is out of range"},
        {"0 MENU BEGIN POPUP \"a\" BEGIN MENUITEM \"b\", 1 END END", "t.rc:1: resource number 0 is out of range"},
        {"#include \"nope.h\"\n", "t.rc:1: cannot find the included file 'nope.h'"},
        {"\n#frobnicate\n", "t.rc:2: unknown directive '#frobnicate'"},
        {"#ifdef X\n", "t.rc:2: #if without #endif"},
        {"#endif\n", "t.rc:1: #endif without #if"},
        {"#define A A\nSTRINGTABLE BEGIN A \"x\" END", "t.rc:2: macro 'A' expands too deeply"},
        {"#define F(x) x\nSTRINGTABLE BEGIN F(1) \"x\" END", "t.rc:2: 'F' is a macro with arguments"},
        {"1 MENU\nBEGIN\n POPUP \"&File\"\n BEGIN\n END\nEND", "t.rc:3: popup \"&File\" has no entries"},
        {"1 MENU BEGIN\n POPUP \"a\" BEGIN\n  MENUITEM \"b\" 2\n END END", "t.rc:3: expected ','"},
        {"1 MENU BEGIN POPUP \"a\" BEGIN MENUITEM \"b\", 2, BOLD END END", "t.rc:1: unknown menu option 'BOLD'"},
        {"1 BITMAP \"gone.bmp\"", "t.rc:1: cannot find the image file 'gone.bmp'"},
        {"1 BITMAP \"text.bmp\"", "t.rc:1: 'text.bmp' is not a BMP or PNG image"},
        {"1 ICON \"img.bmp\"", "t.rc:1: 'img.bmp' is not an ICO or PNG image"},
        {"1 ACCELERATORS BEGIN \"^N\", 5, VIRTKEY END", "t.rc:1: bad control key \"^N\""},
        {"1 ACCELERATORS BEGIN \"NN\", 5 END", "t.rc:1: a key is one character"},
        {"1 ACCELERATORS BEGIN VK_F1, 5, VIRTKEY, HYPER END", "t.rc:1: unknown accelerator option 'HYPER'"},
        {"1 TOOLBAR 16, 15 BEGIN BUTTON 0 END", "t.rc:1: command 0 is out of range"},
        {"1 TOOLBAR 16, 15 BEGIN\n BUTTON 3\n ICON 4\nEND", "t.rc:3: expected BUTTON or SEPARATOR"},
        {"/* never closed\n\n", "t.rc:1: comment without its end"},
        {"STRINGTABLE BEGIN (1 \"x\" END", "t.rc:1: expected ')'"},
        {"STRINGTABLE BEGIN 1/0 \"x\" END", "t.rc:1: division by zero"},
        {"#error stop here\n", "t.rc:1: #error stop here"},
        {"STRINGTABLE BEGIN 1 @ END", "t.rc:1: unexpected character '@'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case gets the same two files: text.bmp holds plain text, img.bmp the BMP bytes
        // above.
        const std::string error = Check(c.text, {{"text.bmp", "hello"}, {"img.bmp", bmp}});
        // rfind(error, 0) == 0 is a prefix test, so a message may add more text after the expected
        // part.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

TEST(Resources, ErrorsInAHeaderNameTheHeader) {
    const std::string error = Check("#include \"ids.h\"\n", {{"ids.h", "#define A 1\n\n#if\n#endif\n"}});
    // An error inside an included header names the header and its own line, 3, not the script.
    EXPECT_EQ(error, "ids.h:3: #if without a condition");
}

// Hostile scripts end with an error, not a crash or a hang.
TEST(Resources, RunawayInputIsBounded) {
    // 500 nested parentheses must stop at a depth limit rather than recurse.
    std::string parens = "STRINGTABLE BEGIN " + std::string(500, '(') + "1" + std::string(500, ')') + " \"x\" END";
    EXPECT_NE(Check(parens).find("nested too deeply"), std::string::npos);

    // Each level doubles: 2^30 terms of a sum.
    std::string doubling;
    // Each M_i expands to two copies of M_(i+1), and M30 is "+1", so M0 would be 2^30 terms. The
    // size limit has to stop it first.
    for (int i = 0; i < 30; ++i)
        doubling += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + " M" + std::to_string(i + 1) + "\n";
    doubling += "#define M30 +1\nSTRINGTABLE BEGIN 0 M0 \"x\" END";
    EXPECT_NE(Check(doubling).find("macros expand to too much text"), std::string::npos);
    // Two macros that name each other must stop at the depth limit.
    EXPECT_NE(Check("#define A B\n#define B A\nSTRINGTABLE BEGIN A \"x\" END").find("expands too deeply"),
              std::string::npos);

    // A header that includes itself must stop at the include depth limit.
    EXPECT_NE(Check("#include \"self.h\"\n", {{"self.h", "#include \"self.h\"\n"}}).find("nested too deeply"),
              std::string::npos);

    std::string popups = "1 MENU BEGIN ";
    // Forty popups opened and never closed: the nesting limit is reported, not the missing END.
    for (int i = 0; i < 40; ++i) popups += "POPUP \"p\" BEGIN ";
    EXPECT_NE(Check(popups).find("popups nested too deeply"), std::string::npos);
}

// A script registered at run time shows what the syntax gives.
TEST(Resources, SyntaxForms) {
    static const char kScript[] = R"(// comment
#include "ids.h"
#define BASE 40000
#define NEXT (BASE + 1)
#ifdef MISSING
STRINGTABLE BEGIN 40009 "not taken" END
#elif defined(BASE) && BASE == 40000
STRINGTABLE DISCARDABLE
{
    BASE,   "Tab\there, ""quoted"" and \"escaped\"\nnext line"
    NEXT    "joined " "text"
    40002   L"wide \x00e4 and UTF-8 ä"
    HEADER_ID | 1 "from the header"
}
#else
STRINGTABLE BEGIN 40009 "else" END
#endif
/* a block
   comment */
40000 MENU PRELOAD DISCARDABLE
BEGIN
    POPUP "&Top"
    BEGIN
        MENUITEM "&Checked", 40100, CHECKED
        MENUITEM "&Grey", 40101 GRAYED CHECKED
        MENUITEM SEPARATOR
        POPUP "&Inner"
        BEGIN
            MENUITEM "Deep", 40102
        END
    END
END
40000 ACCELERATORS
BEGIN
    "^C",   40200
    "a",    40201, ASCII
    "q",    40202, VIRTKEY, SHIFT, ALT, NOINVERT
    VK_F1,  40203, VIRTKEY, CONTROL
    0x41,   40204, VIRTKEY
END
40000 TOOLBAR 24, 22
BEGIN
    BUTTON 40100
    SEPARATOR
    BUTTON NEXT
END
)";
    // The header holds a C++ line that is skipped. HEADER_ID is 40002, so "HEADER_ID | 1" in the
    // script is 40003.
    static const char kHeader[] = "#pragma once\n// C++ lines are ignored in a header\nint x = 1;\n#define HEADER_ID 40002\n";
    const std::string text = kScript;
    std::map<std::string, std::string> files{{"ids.h", kHeader}};
    // The script is checked before it is registered, because a broken embedded script ends the
    // program at the first lookup (see the death test).
    ASSERT_EQ(Check(text, files), "");
    // The header is registered first so the script can find it. sizeof - 1 leaves out the
    // terminating zero.
    ui::RegisterResourceFile("syntax.rc", "ids.h", reinterpret_cast<const std::uint8_t*>(kHeader), sizeof kHeader - 1);
    ui::RegisterResourceScript("syntax.rc", kScript, sizeof kScript - 1);

    // A doubled "" inside a string gives one quote, as the escaped \" does.
    EXPECT_EQ(ui::LoadStringResource(40000), u"Tab\there, \"quoted\" and \"escaped\"\nnext line");
    // Strings that follow each other are joined into one.
    EXPECT_EQ(ui::LoadStringResource(40001), u"joined text");
    // A wide literal's \x00e4 and raw UTF-8 "ä" give the same character.
    EXPECT_EQ(ui::LoadStringResource(40002), u"wide \u00e4 and UTF-8 \u00e4");
    EXPECT_EQ(ui::LoadStringResource(40003), u"from the header");
    std::u16string missing = u"unchanged";
    // Neither the #ifdef MISSING branch nor the #else branch is taken, so 40009 does not exist.
    // The call returns false and leaves its output as it was.
    EXPECT_FALSE(ui::LoadStringResource(40009, &missing));
    EXPECT_EQ(missing, u"unchanged");

    const ui::MenuResource* menu = ui::FindMenuResource(40000);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 1u);
    const auto& top = menu->items[0];
    EXPECT_TRUE(top.IsPopup());
    // The four entries are the checked item, the grey item, the separator and the Inner popup.
    ASSERT_EQ(top.popup.size(), 4u);
    EXPECT_TRUE(top.popup[0].checked);
    EXPECT_FALSE(top.popup[0].grayed);
    EXPECT_TRUE(top.popup[1].grayed && top.popup[1].checked);
    EXPECT_TRUE(top.popup[2].separator);
    EXPECT_EQ(top.popup[3].popup.at(0).command, 40102u);

    const ui::AcceleratorResource* keys = ui::FindAcceleratorResource(40000);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->entries.size(), 5u);
    EXPECT_EQ(keys->entries[0].flags, 0);
    // "^C" is Ctrl+C as a character: C is the third letter, so 3, with no flags.
    EXPECT_EQ(keys->entries[0].key, 3);  // Ctrl+C as a character
    EXPECT_EQ(keys->entries[1].key, 'a');
    EXPECT_EQ(keys->entries[2].flags, ui::FVIRTKEY | ui::FSHIFT | ui::FALT);
    // With VIRTKEY the letter "q" is stored as 'Q'.
    EXPECT_EQ(keys->entries[2].key, 'Q');
    EXPECT_EQ(keys->entries[3].key, VK_F1);
    EXPECT_EQ(keys->entries[3].flags, ui::FVIRTKEY | ui::FCONTROL);
    // 0x41 is 'A'.
    EXPECT_EQ(keys->entries[4].key, 'A');

    const ui::ToolbarResource* bar = ui::FindToolbarResource(40000);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->buttonWidth, 24);
    EXPECT_EQ(bar->buttonHeight, 22);
    // A separator is 0 in the button list, and NEXT is BASE + 1, 40001.
    EXPECT_EQ(bar->buttons, (std::vector<UINT>{40100, 0, 40001}));
}

TEST(Resources, ProgramStringsOverrideTheFramework) {
    // The framework's own texts are there for every program.
    EXPECT_EQ(ui::LoadStringResource(AFX_IDP_ASK_TO_SAVE), u"Save changes to %1?");
    EXPECT_EQ(ui::LoadStringResource(ID_APP_ABOUT), u"Display program information, version number and copyright\nAbout");
    EXPECT_EQ(ui::LoadStringResource(ID_INDICATOR_CAPS), u"CAP");
    static const char kOverride[] = "STRINGTABLE BEGIN 0xF109 \"Our own failure text\" END";
    ui::RegisterResourceScript("override.rc", kOverride, sizeof kOverride - 1);
    // A registered script replaces the framework's text for the same id.
    EXPECT_EQ(ui::LoadStringResource(AFX_IDP_COMMAND_FAILURE), u"Our own failure text");
}

// An embedded script that does not parse ends the program at the first
// lookup, naming the file and line.
TEST(ResourcesDeathTest, ABrokenEmbeddedScriptEndsTheProgram) {
    // The "threadsafe" style runs the death statement in a fresh run of the test program rather
    // than a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            static const char kBroken[] = "STRINGTABLE BEGIN\n 1 \"x\nEND";
            ui::RegisterResourceScript("broken.rc", kBroken, sizeof kBroken - 1);
            ui::LoadStringResource(1);
        },
        "resources: broken.rc:2: string without its closing quote");
}

// ---- the editor's main frame ----

struct Item {
    // The table form used below. Each popup is opened by a kPopup entry holding its text and
    // closed by kEnd.
    UINT command;  // 0: separator; kPopup: a popup with the items that follow, up to kEnd
    const char16_t* text;
    bool grayed = false;
};
constexpr UINT kPopup = 0xFFFFFFFF;
constexpr UINT kEnd = 0xFFFFFFFE;

// Flattens a menu into the table form above.
void Flatten(const std::vector<ui::MenuItem>& items, std::vector<Item>& out) {
    // Popups become kPopup, then their entries by recursion, then kEnd. The text pointers point
    // into the menu resource, which must outlive the result.
    for (const ui::MenuItem& m : items) {
        if (m.IsPopup()) {
            out.push_back({kPopup, nullptr});
            out.back().text = m.text.c_str();
            Flatten(m.popup, out);
            out.push_back({kEnd, nullptr});
        } else if (m.separator) {
            out.push_back({0, nullptr});
        } else {
            out.push_back({m.command, m.text.c_str(), m.grayed});
        }
    }
}

// Sizes are compared first so that the loop cannot read past either table. Null texts compare as
// empty.
void ExpectMenu(UINT id, const std::vector<Item>& expected) {
    SCOPED_TRACE("menu " + std::to_string(id));
    const ui::MenuResource* menu = ui::FindMenuResource(id);
    ASSERT_NE(menu, nullptr);
    std::vector<Item> got;
    Flatten(menu->items, got);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(got[i].command, expected[i].command);
        EXPECT_EQ(std::u16string(got[i].text ? got[i].text : u""), std::u16string(expected[i].text ? expected[i].text : u""));
        EXPECT_EQ(got[i].grayed, expected[i].grayed);
    }
}

// The File popup that menus 129 and 130 share.
const std::vector<Item> kFile129 = {
    {kPopup, u"&File"},
    {57600, u"&New\tCtrl+N"}, {57601, u"&Open...\tCtrl+O"}, {57602, u"&Close"}, {57603, u"&Save\tCtrl+S"},
    {57604, u"Save &As..."}, {0, nullptr}, {32833, u"&Import"}, {32832, u"&Export"}, {0, nullptr},
    {57616, u"Recent File"}, {0, nullptr}, {57665, u"E&xit"},
    {kEnd, nullptr},
};
const std::vector<Item> kWindowHelp = {
    {kPopup, u"&Window"},
    {57648, u"&New Window"}, {57650, u"&Cascade"}, {57651, u"&Tile"}, {57649, u"&Arrange Icons"},
    {kEnd, nullptr},
    {kPopup, u"&Help"}, {57664, u"&About TYXEditor..."}, {kEnd, nullptr},
};

// Concatenates the parts in order, for menus built from shared pieces.
std::vector<Item> Join(std::initializer_list<std::vector<Item>> parts) {
    std::vector<Item> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(EditorResources, Menus) {
    // Only menu 128 has Recent File greyed, and it has no Edit popup.
    ExpectMenu(128, {
        {kPopup, u"&File"},
        {57600, u"&New\tCtrl+N"}, {57601, u"&Open...\tCtrl+O"}, {0, nullptr}, {32833, u"Import"}, {0, nullptr},
        {57616, u"Recent File", true}, {0, nullptr}, {57602, u"&Close"}, {57665, u"E&xit"},
        {kEnd, nullptr},
        {kPopup, u"&View"}, {59392, u"&Toolbar"}, {59393, u"&Status Bar"}, {57653, u"S&plit"}, {kEnd, nullptr},
        {kPopup, u"&Help"}, {57664, u"&About TYXEditor..."}, {kEnd, nullptr},
    });
    ExpectMenu(129, Join({kFile129,
                          {
                              {kPopup, u"&Edit"},
                              {57643, u"&Undo\tCtrl+Z"}, {57644, u"&Redo \tCtrl+Y"}, {0, nullptr},
                              {57635, u"Cu&t\tCtrl+X"}, {57634, u"&Copy\tCtrl+C"}, {57637, u"&Paste\tCtrl+V"},
                              {32825, u"&Delete TYX Obj\tEntf"},
                              {kPopup, u"&Add new"},
                              {32789, u"&DataItem"}, {32788, u"&LightEmittingObj"},
                              {32787, u"&EmergencyLightEmittingObj"}, {32786, u"L&ampData"},
                              {32850, u"FilterController"},
                              {kEnd, nullptr},
                              {kPopup, u"A&dd new from Eulumdat"},
                              {32837, u"&DataItem"}, {32838, u"&LightEmittingObj"},
                              {32839, u"&EmergencyLightEmittingObj"}, {32841, u"&PhotometricObj"},
                              {kEnd, nullptr},
                              {32846, u"&Export as Eulumdat"},
                              {kEnd, nullptr},
                              {kPopup, u"&View"},
                              {59392, u"&Toolbar"}, {59393, u"&Status Bar"}, {57653, u"S&plit"}, {0, nullptr},
                              {32779, u"&Expand Tree\tF10"}, {32842, u"S&how Validate View"},
                              {kEnd, nullptr},
                          },
                          kWindowHelp}));
    ExpectMenu(130, Join({kFile129,
                          {
                              {kPopup, u"&View"},
                              {59392, u"&Toolbar"}, {59393, u"&Status Bar"}, {57653, u"S&plit"}, {0, nullptr},
                              {32842, u"S&how Validate View"},
                              {kEnd, nullptr},
                          },
                          kWindowHelp}));
}

// The popup that the add-new drop-down shows: menu 129, second popup, eighth entry.
TEST(EditorResources, AddNewPopupIsWhereTheDropDownLooks) {
    // Counted from 0, the Edit popup's eighth entry is index 7: Undo, Redo, separator, Cut, Copy,
    // Paste, Delete, then Add new.
    const ui::MenuResource* menu = ui::FindMenuResource(129);
    ASSERT_NE(menu, nullptr);
    const ui::MenuItem& edit = menu->items.at(1);
    EXPECT_EQ(edit.text, u"&Edit");
    const ui::MenuItem& addNew = edit.popup.at(7);
    EXPECT_EQ(addNew.text, u"&Add new");
    EXPECT_EQ(addNew.popup.size(), 5u);
}

TEST(EditorResources, Accelerators) {
    const ui::AcceleratorResource* table = ui::FindAcceleratorResource(128);
    ASSERT_NE(table, nullptr);
    using ui::FALT, ui::FCONTROL, ui::FSHIFT, ui::FVIRTKEY;
    const std::vector<std::tuple<BYTE, WORD, UINT>> expected = {
        {FCONTROL, 'N', 57600}, {FCONTROL, 'O', 57601},     {FCONTROL, 'S', 57603},     {FCONTROL, 'Z', 57643},
        {FCONTROL, 'Y', 57644}, {FCONTROL, 'X', 57635},     {FCONTROL, 'C', 57634},     {FCONTROL, 'V', 57637},
        {FALT, VK_BACK, 57643}, {FSHIFT, VK_DELETE, 57635}, {FCONTROL, VK_INSERT, 57634}, {FSHIFT, VK_INSERT, 57637},
        {0, VK_F6, 57680},      {FSHIFT, VK_F6, 57681},     {0, VK_F10, 32779},
    };
    ASSERT_EQ(table->entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table->entries[i].flags, FVIRTKEY | std::get<0>(expected[i]));
        EXPECT_EQ(table->entries[i].key, std::get<1>(expected[i]));
        EXPECT_EQ(table->entries[i].command, std::get<2>(expected[i]));
    }
}

TEST(EditorResources, ToolbarAndItsImages) {
    const ui::ToolbarResource* bar = ui::FindToolbarResource(128);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->buttonWidth, 16);
    EXPECT_EQ(bar->buttonHeight, 15);
    // Seventeen entries, five of them separators (0), leave twelve buttons.
    const std::vector<UINT> buttons = {57600, 57601, 57603, 0,     57635, 57634, 57637, 0,     32794,
                                       32825, 0,     57643, 57644, 0,     32779, 0,     57664};
    EXPECT_EQ(bar->buttons, buttons);

    EnsureGuiApplication();
    const ui::ImageResource* strip = ui::FindImageResource(ui::ImageKind::Bitmap, 128);
    ASSERT_NE(strip, nullptr);
    QImage image;
    ASSERT_TRUE(image.loadFromData(strip->bytes.data(), static_cast<int>(strip->bytes.size()), "BMP"));
    // Twelve buttons of 16 pixels give a strip 192 wide.
    EXPECT_EQ(image.width(), 12 * 16);  // one image per button, in button order
    EXPECT_EQ(image.height(), 15);
    // The strip is a palette image with at most 16 colours.
    EXPECT_LE(image.colorCount(), 16);
    EXPECT_GT(image.colorCount(), 0);

    // Icons 128 and 129 both decode as ICO, 32 pixels wide.
    for (UINT id : {128u, 129u}) {
        const ui::ImageResource* icon = ui::FindImageResource(ui::ImageKind::Icon, id);
        ASSERT_NE(icon, nullptr) << id;
        QImage i;
        EXPECT_TRUE(i.loadFromData(icon->bytes.data(), static_cast<int>(icon->bytes.size()), "ICO")) << id;
        EXPECT_EQ(i.width(), 32) << id;
    }
    // Lookups are by kind and number, so ids that are absent give null.
    EXPECT_EQ(ui::FindImageResource(ui::ImageKind::Bitmap, 129), nullptr);
    EXPECT_EQ(ui::FindImageResource(ui::ImageKind::Icon, 130), nullptr);
}

TEST(EditorResources, Strings) {
    const std::vector<std::pair<UINT, std::u16string>> expected = {
        {128, u"TYX Editor"},
        {129, u"Editor View\nTYX\nTYX\nTYX Files (*.tyx)\n.tyx\nTYXFile\nTYXFile"},
        {130, u"ValidateView\nTYX\n\n\n\nTYXFile\nTYXFile"},
        {57344, u"TYXEditor"},
        {57345, u"Ready"},
        {57600, u"Create a new document\nNew"},
        {57601, u"Open an existing document\nOpen"},
        {57603, u"Save the active document\nSave"},
        {57635, u"Cut the selection and put it on the Clipboard\nCut"},
        {57634, u"Copy the selection and put it on the Clipboard\nCopy"},
        {57637, u"Insert Clipboard contents\nPaste"},
        {32794, u"add new TYX Obj \nadd new TYX Obj"},
        {32825, u"Delete TYX Obj \nDelete TYX Obj"},
        {57643, u"Undo the last action\nUndo"},
        {57644, u"Redo the previously undone action\nRedo"},
        {32779, u"Expand Tree \nExpand Tree"},
        {32785, u"add new PhotometricObj \nadd new PhotometricObj"},
        {32786, u"add new LampData \nadd new LampData"},
        {32787, u"add new EmergencyLightEmittingObj \nadd new EmergencyLightEmittingObj"},
        {32788, u"add new LightEmittingObj \nadd new LightEmittingObj"},
        {32789, u"add new DataItem \nadd new DataItem"},
    };
    for (const auto& [id, text] : expected) EXPECT_EQ(ui::LoadStringResource(id), text) << id;
    // The About button's prompt is the framework's; its tooltip is "About".
    const std::u16string about = ui::LoadStringResource(57664);
    // Only the part after the first newline is checked: the tooltip.
    EXPECT_EQ(about.substr(about.find(u'\n') + 1), u"About");
    // The start-up failure box of string 100 has a text.
    EXPECT_FALSE(ui::LoadStringResource(100).empty());
}

// The embedded copy checks like the file on disk (the registered files serve
// the plain CheckResourceScript).
TEST(EditorResources, EmbeddedScriptChecksWithItsFiles) {
    const char* name = "Tools/TYXEditor/res/TYXEditor.rc";
    std::vector<std::uint8_t> bytes;
    const fs::path path = fs::path(::tyx::testing::SourceDir()) / name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buffer[4096];
    // Reads the whole file in 4 KB pieces until fread returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    // The embedded script's files are registered under this name, so the plain check finds them.
    EXPECT_EQ(ui::CheckResourceScript(name, text), "");
    // Under a name with no registered files, the same text fails because its files cannot be
    // found.
    EXPECT_NE(ui::CheckResourceScript("unregistered.rc", text), "");  // its files are not there
}

}  // namespace
