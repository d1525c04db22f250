// The package dialog driven as a user drives it, headless: the settings it
// starts from, the folder browser, the options, Create Package and its
// messages, and what it keeps afterwards.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include <filesystem>
#include <functional>

#include "package_support.h"
#include "parcelor/package_dialog.h"
#include "parcelor/packager_app.h"
#include "parcelor/res/resource.h"
#include "platform/registry/registry.h"
#include "platform/registry/store.h"
#include "platform/stg/stg.h"
#include "platform/ui/testing.h"
#include "platform/win/text.h"
#include "platform/testing/test_paths.h"

namespace {

using namespace parcelor_test;
using namespace ui::testing;
using tyx::testing::Exists;
using tyx::testing::ReadFile;

// The program's settings key below HKEY_CURRENT_USER. SetUp and TearDown delete its whole tree, so
// each test starts with no settings and leaves none behind.
constexpr const char16_t* kKey = u"Software\\Kest GmbH\\Parcelor";

// Every value below the program's key, as "Section\Name=value".
void CollectValues(HKEY parent, const std::u16string& path, std::vector<std::string>& out)
{
    // A key that cannot be opened adds nothing, so with no settings at all the result is empty.
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        // RegEnumValueW overwrites both lengths, so they are reset for every value. Enumeration
        // ends at the first failure, which includes running out of values.
        DWORD nameLength = 256;
        BYTE data[1024];
        DWORD size = sizeof data, type = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        std::string value;
        // Only DWORD and string values are turned into text; a value of any other type is listed
        // with nothing after the "=".
        if (type == REG_DWORD)
            value = std::to_string(*reinterpret_cast<const DWORD*>(data));
        else if (type == REG_SZ)
            value = Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(data)));
        // The key prefix is cut off. For example, path kKey + "\Folders", name "IgnoreCVSDirs" and
        // DWORD 1 give "\Folders\IgnoreCVSDirs=1".
        out.push_back(Utf16ToUtf8(path.substr(std::u16string(kKey).size())) + "\\" +
                      Utf16ToUtf8(std::u16string(name, nameLength)) + "=" + value);
    }
    // Sub-key names are gathered and the key is closed before any recursion, so no enumeration is
    // open while deeper keys are read. Each sub-key is reopened from the root by its full path.
    std::vector<std::u16string> subKeys;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD nameLength = 256;
        if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subKeys.emplace_back(name, nameLength);
    }
    RegCloseKey(key);
    for (const auto& sub : subKeys) CollectValues(parent, path + u"\\" + sub, out);
}

std::vector<std::string> Settings()
{
    std::vector<std::string> values;
    CollectValues(HKEY_CURRENT_USER, kKey, values);
    // Sorted so that comparisons with the expected lists do not depend on the order in which the
    // registry enumerates values and keys.
    std::sort(values.begin(), values.end());
    return values;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings tree is deleted before the app is given its registry key. Profile writes by
        // Set and by the dialog then land below kKey and start from nothing.
        EnsureApplication();
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        app.InitApplication();
        app.SetRegistryKey(u"Kest GmbH");
        // The CVS folder in the tree lets the tests see whether the ignore option keeps
        // version-control leftovers out of the package.
        MakeTree(folder, {{"a.txt", "alpha"}, {"Sub/b.txt", "beta"}, {"CVS/Entries", "left out"}});
    }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }

    // Writes an integer setting under the given section and entry below kKey, where the dialog
    // finds it when it starts.
    void Set(const char16_t* section, const char16_t* entry, int value) { app.WriteProfileInt(section, entry, value); }

    PackagerApp app;
    // Declared before folder and package, whose initialisers call dir.path(). Members are built in
    // declaration order, so moving this line below them would use an unbuilt TempDir.
    TempDir dir;
    std::string folder = dir.path() + "/Lights";
    // The package is expected next to the folder, with ".opk" appended: <temp>/Lights gives
    // <temp>/Lights.opk.
    std::string package = folder + ".opk";
    // Scripted answers for message boxes and the folder browser; each box shown is recorded for
    // the checks made after RunModal.
    ui::ScriptedPrompts prompts;
};

// The colour of the middle of the program's icon (res/parcelor.png).
const QColor kIconColour(0x20, 0x50, 0xA0);

// The colour at the middle of a 32 x 32 picture of the icon.
QColor IconColour(const QImage& icon)
{
    // A null picture gives an invalid QColor, which never equals kIconColour, so a missing icon
    // fails the check instead of being sampled.
    if (icon.isNull()) return QColor();
    return icon.pixelColor(icon.width() / 2, icon.height() / 2);
}

QLineEdit* PasswordEdit(CDialog* dialog)
{
    return qobject_cast<QLineEdit*>(ui::FindDialogItem(dialog->GetWidget(), IDC_PASSWORD));
}

TEST_F(DialogTest, TemplateIsTheDialogOfTheProgram)
{
    const ui::DialogResource* d = ui::FindDialogResource(IDD_PARCELOR_DIALOG);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->caption, u"Veltra Parcelor");
    EXPECT_EQ(d->cx, 267);
    EXPECT_EQ(d->cy, 71);
    EXPECT_EQ(d->fontName, u"MS Sans Serif");
    std::vector<int> ids;
    for (const auto& c : d->controls) ids.push_back(c.id);
    // The control ids in template order. The password label (1005) sits before the password edit
    // (1003), and the two buttons come last, at indexes 7 and 8.
    EXPECT_EQ(ids, (std::vector<int>{-1, 1000, 1001, 1002, 1005, 1003, 1004, IDOK, IDCANCEL}));
    // Index 6 is the ignore-CVS check box; the doubled ampersand shows a literal "&" rather than
    // marking a mnemonic.
    EXPECT_EQ(d->controls[6].text, u"Ignore CVS Directories && Files\n(\"CVS\", \".#*\")");
    EXPECT_EQ(d->controls[8].text, u"&Close");
    EXPECT_EQ(ui::LoadStringResource(IDS_ABOUTBOX), u"Inf&o über Parcelor...");
}

// With "Enabled" missing the options of the cipher are hidden, and a package
// is plain whatever "Encrypted" holds. A folder typed by hand is enough.
TEST_F(DialogTest, WithoutEncryptionEnabledTheCipherIsHiddenAndUnused)
{
    // Encrypted is set but Enabled is left out, so the test shows that the stored Encrypted value
    // alone cannot cipher a package.
    Set(u"Encryption", u"Encrypted", 1);
    PackageDialog dialog;
    RunModal(dialog, [&](CDialog* d) {
        for (int id : {IDC_ENCRYPTED, IDC_PASSWORD_LABEL, IDC_PASSWORD}) EXPECT_FALSE(IsControlVisible(d, id)) << id;
        EXPECT_TRUE(IsControlVisible(d, IDC_FOLDER));
        EXPECT_EQ(d->IsDlgButtonChecked(IDC_IGNORE_CVS), 1u);
        ASSERT_TRUE(TypeInto(d, IDC_FOLDER, Utf8ToUtf16(folder)));
        prompts.AnswerMessageBox(IDOK);
        ASSERT_TRUE(ClickControl(d, IDOK));
        EXPECT_TRUE(d->IsWindowVisible());  // it stays for further packages
        ClickControl(d, IDCANCEL);
    });
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Package successfully created.\n" + Utf8ToUtf16(package));
    EXPECT_EQ(prompts.MessageBoxes()[0].type & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_EQ(StgIsStorageFile(Utf8ToUtf16(package).c_str()), S_OK);
    EXPECT_EQ(ReadWithStorage(package, u"").streams.count("CVS/Entries"), 0u);
    // Settings are written on success. Encrypted is stored as 0 because the cipher was off,
    // Enabled is not written back, and IgnoreCVSDirs keeps its default of 1.
    EXPECT_EQ(Settings(), (std::vector<std::string>{"\\Encryption\\Encrypted=0",
                                                    "\\Folders\\IgnoreCVSDirs=1",
                                                    "\\Folders\\LastFolder=" + folder}));
}

// The README's way of turning the cipher on: its .reg text, merged as
// tyxreg merges it, shows the cipher's controls.
TEST_F(DialogTest, TheReadmeTurnsTheCipherOn)
{
    // Only the indented block from the registry editor header up to the "    EOF" line is taken,
    // so no other README text reaches the parser.
    const std::string readme = ReadFile(::tyx::testing::SourceDir() + "/README.md");
    const std::string first = "    Windows Registry Editor Version 5.00\n";
    const std::size_t from = readme.find(first);
    ASSERT_NE(from, std::string::npos) << "README.md shows no .reg text";
    const std::size_t to = readme.find("\n    EOF\n", from);
    ASSERT_NE(to, std::string::npos);
    std::string regText;
    // The loop stops once at passes to, the newline before the EOF line, so that line itself is
    // left out.
    for (std::size_t at = from; at <= to;) {
        const std::size_t end = readme.find('\n', at);
        const std::string line = readme.substr(at, end - at);
        // The four-space indent is stripped, so "    [HKEY_CURRENT_USER\Software]" becomes
        // "[HKEY_CURRENT_USER\Software]". Unindented lines, such as blank ones, pass through
        // unchanged.
        regText += (line.rfind("    ", 0) == 0 ? line.substr(4) : line) + "\n";
        at = end + 1;
    }
    tyx::registry::RegDocument document;
    tyx::registry::RegParseError error;
    ASSERT_TRUE(tyx::registry::ParseRegText(regText, document, error)) << error.line << ": " << error.message;
    // Every section is applied inside one hive transaction. The first nonzero result from Root or
    // ApplyRegSection ends the lambda with that code, and the assertion then fails.
    ASSERT_EQ(tyx::registry::ChangeHives([&](tyx::registry::HiveTransaction& change) {
                  for (const auto& section : document.sections) {
                      tyx::registry::Key* root = nullptr;
                      if (const DWORD rc = change.Root(section.hive, root)) return rc;
                      if (const DWORD rc = tyx::registry::ApplyRegSection(*root, section)) return rc;
                      change.Changed(section.hive);
                  }
                  return static_cast<DWORD>(ERROR_SUCCESS);
              }),
              static_cast<DWORD>(ERROR_SUCCESS));
    PackageDialog dialog;
    RunModal(dialog, [&](CDialog* d) {
        for (int id : {IDC_ENCRYPTED, IDC_PASSWORD_LABEL, IDC_PASSWORD}) EXPECT_TRUE(IsControlVisible(d, id)) << id;
    });
}

TEST_F(DialogTest, BrowseTickEncryptedTypePasswordAndCreate)
{
    // Enabled turns the cipher controls on. LastFolder points at a path that does not exist, to
    // show that the browser is still started there.
    Set(u"Encryption", u"Enabled", 1);
    Set(u"Encryption", u"Encrypted", 1);
    app.WriteProfileString(u"Folders", u"LastFolder", u"/where/it/was");
    // Ignoring CVS starts off here; the later click turns it on, and the package must then leave
    // CVS/Entries out.
    Set(u"Folders", u"IgnoreCVSDirs", 0);
    prompts.AnswerFolderDialog(ui::FolderDialogAnswer{true, Utf8ToUtf16(folder)});
    prompts.AnswerMessageBox(IDOK);
    PackageDialog dialog;
    bool stillOpen = false;
    RunModal(
        dialog,
        [&](CDialog* d) {
            // "Encrypted" starts as the settings left it, with an empty password.
            EXPECT_EQ(d->IsDlgButtonChecked(IDC_ENCRYPTED), 1u);
            EXPECT_TRUE(IsControlEnabled(d, IDC_PASSWORD));
            EXPECT_EQ(PasswordEdit(d)->text(), QString());
            // Unticking Encrypted disables the password edit, and ticking it again enables it;
            // each click takes effect at once.
            ASSERT_TRUE(ClickControl(d, IDC_ENCRYPTED));
            EXPECT_FALSE(IsControlEnabled(d, IDC_PASSWORD));
            ASSERT_TRUE(ClickControl(d, IDC_ENCRYPTED));
            EXPECT_TRUE(IsControlEnabled(d, IDC_PASSWORD));

            ASSERT_TRUE(ClickControl(d, IDC_BROWSE));
            std::u16string shown;
            d->GetDlgItemText(IDC_FOLDER, shown);
            EXPECT_EQ(shown, Utf8ToUtf16(folder));
            // Eight characters go in, and none of them shows.
            ASSERT_TRUE(TypeInto(d, IDC_PASSWORD, u"Geheim123"));
            EXPECT_EQ(PasswordEdit(d)->text(), QString("Geheim12"));
            EXPECT_EQ(PasswordEdit(d)->echoMode(), QLineEdit::Password);
            EXPECT_EQ(PasswordEdit(d)->displayText().indexOf("Geheim"), -1);
            ASSERT_TRUE(ClickControl(d, IDC_IGNORE_CVS));
            ScreenshotIfRequested(d);
            ASSERT_TRUE(ClickControl(d, IDOK));
        },
        &stillOpen);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(prompts.FolderDialogs().size(), 1u);
    const auto& browse = prompts.FolderDialogs()[0];
    EXPECT_EQ(browse.title, u"Select Folder to convert");
    EXPECT_EQ(browse.flags, BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE);
    // The browser starts at the stored LastFolder even though that path does not exist.
    EXPECT_EQ(browse.initialFolder, u"/where/it/was");
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Package successfully created.\n" + Utf8ToUtf16(package));

    // A ciphered package is not recognised as a plain compound file, unlike the ones made without
    // a password.
    EXPECT_NE(StgIsStorageFile(Utf8ToUtf16(package).c_str()), S_OK);
    const Listing listing = ReadWithStorage(package, u"Geheim12");
    ASSERT_EQ(listing.error, "");
    // Sub becomes SUB, as ElementPath describes. CVS/Entries is missing because ignore-CVS was
    // ticked before the click.
    EXPECT_EQ(listing.streams, (Tree{{"a.txt", "alpha"}, {"SUB/b.txt", "beta"}}));
    // A password that is only a prefix of the right one must fail to open the package.
    EXPECT_NE(ReadWithStorage(package, u"Geheim").error, "");

    // After success, the settings hold the options and the folder but no entry for the password.
    EXPECT_EQ(Settings(), (std::vector<std::string>{"\\Encryption\\Enabled=1", "\\Encryption\\Encrypted=1",
                                                    "\\Folders\\IgnoreCVSDirs=1",
                                                    "\\Folders\\LastFolder=" + folder}));
    // The password is nowhere in the settings store.
    for (const auto& file : std::filesystem::recursive_directory_iterator(std::getenv("TYX_REGISTRY_DIR")))
        if (file.is_regular_file()) {
            EXPECT_EQ(ReadFile(file.path().string()).find("Geheim"), std::string::npos);
        }

    // The next start shows the same folder and options, and no password.
    PackageDialog again;
    // A second dialog shows that the folder and options survive a restart, while the password edit
    // starts empty.
    RunModal(again, [&](CDialog* d) {
        std::u16string shown;
        d->GetDlgItemText(IDC_FOLDER, shown);
        EXPECT_EQ(shown, Utf8ToUtf16(folder));
        EXPECT_EQ(d->IsDlgButtonChecked(IDC_ENCRYPTED), 1u);
        EXPECT_EQ(d->IsDlgButtonChecked(IDC_IGNORE_CVS), 1u);
        EXPECT_EQ(PasswordEdit(d)->text(), QString());
    });
}

TEST_F(DialogTest, EncryptedWithoutPasswordGivesAPlainPackage)
{
    Set(u"Encryption", u"Enabled", 1);
    Set(u"Encryption", u"Encrypted", 1);
    // The folder comes from LastFolder, so Create Package is clicked without anything being typed.
    app.WriteProfileString(u"Folders", u"LastFolder", Utf8ToUtf16(folder).c_str());
    prompts.AnswerMessageBox(IDOK);
    PackageDialog dialog;
    RunModal(dialog, [&](CDialog* d) { ASSERT_TRUE(ClickControl(d, IDOK)); });
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Package successfully created.\n" + Utf8ToUtf16(package));
    // With Encrypted ticked but no password typed, the result is still a plain storage file.
    EXPECT_EQ(StgIsStorageFile(Utf8ToUtf16(package).c_str()), S_OK);
}

TEST_F(DialogTest, NoFolderAndFailureKeepTheSettings)
{
    // An empty LastFolder makes the dialog start with an empty folder field.
    app.WriteProfileString(u"Folders", u"LastFolder", u"");
    // This snapshot is compared at the end, after one refusal and one failed creation.
    const std::vector<std::string> before = Settings();
    const std::string missing = dir.path() + "/Missing";
    prompts.AnswerMessageBox(IDOK);
    prompts.AnswerMessageBox(IDOK);
    // A cancelled browser answer, so the folder field must stay empty after Browse.
    prompts.AnswerFolderDialog(ui::FolderDialogAnswer{false, u""});
    PackageDialog dialog;
    RunModal(dialog, [&](CDialog* d) {
        ASSERT_TRUE(ClickControl(d, IDOK));
        // A cancelled browser changes nothing.
        ASSERT_TRUE(ClickControl(d, IDC_BROWSE));
        std::u16string shown;
        d->GetDlgItemText(IDC_FOLDER, shown);
        EXPECT_EQ(shown, u"");
        ASSERT_TRUE(TypeInto(d, IDC_FOLDER, Utf8ToUtf16(missing)));
        // Toggling ignore-CVS before the failing click gives the dialog a changed option that it
        // must not save.
        ASSERT_TRUE(ClickControl(d, IDC_IGNORE_CVS));
        ASSERT_TRUE(ClickControl(d, IDOK));
    });
    ASSERT_EQ(prompts.MessageBoxes().size(), 2u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Please select a folder first.\n");
    EXPECT_EQ(prompts.MessageBoxes()[0].type & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_EQ(prompts.MessageBoxes()[1].text, u"Creation of Package failed.\n" + Utf8ToUtf16(missing) +
                                                  u": no such folder");
    EXPECT_EQ(prompts.MessageBoxes()[1].type & MB_ICONMASK, MB_ICONERROR);
    // A failed creation leaves no package file behind.
    EXPECT_FALSE(Exists(missing + ".opk"));
    EXPECT_EQ(Settings(), before);
}

// Each failure is told once, in one box that names what failed and why.
TEST_F(DialogTest, EveryFailureSaysWhatFailedAndWhy)
{
    const std::string file = dir.path() + "/plain.txt";
    // Thirty-two characters, one more than the 31 that the expected message allows for an element
    // name.
    const std::string longName(32, 'n');
    // Each case gives the folder to type, a setup step run after the standard tree is made, and
    // the exact text and type of the single box expected.
    const struct {
        const char* what;
        std::string folder;
        std::function<void()> prepare;
        std::string text;  // the one box's text
        UINT type;
    } cases[] = {
        {"missing folder", dir.path() + "/Missing", nullptr,
         "Creation of Package failed.\n" + dir.path() + "/Missing: no such folder", MB_ICONERROR},
        {"a file given as the folder", file, [&] { tyx::testing::WriteFile(file, "x"); },
         "Creation of Package failed.\n" + file + ": a file, not a folder; choose the folder to pack", MB_ICONERROR},
        {"a name over 31 characters", folder, [&] { MakeTree(folder, {{longName + "/x", "x"}}); },
         "Creation of Package failed.\n" + folder + "/" + longName +
             ": the name cannot name a package element (at most 31 characters, none of / \\ : !)",
         MB_ICONERROR},
        {"a folder in the package's place", folder, [&] { std::filesystem::create_directories(package); },
         "Creation of Package failed.\n" + package +
             ": a folder of that name is in the way; the package cannot replace it",
         MB_ICONERROR},
        {"names differing in case", folder, [&] { MakeTree(folder, {{"Sub/a.txt", "1"}, {"Sub/A.TXT", "2"}}); },
         "Creation of Package failed.\n" + folder +
             "/Sub: the names \"A.TXT\" and \"a.txt\" differ only in letter case; a package cannot hold both",
         MB_ICONERROR},
        {"a read-only package", folder,
         [&] {
             // A read-only file already sits in the package's place; the expected box carries only
             // MB_OK, with no error icon.
             tyx::testing::WriteFile(package, "older");
             ::chmod(package.c_str(), 0444);
         },
         "Package is Read Only!\n" + package, MB_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder and any package left by the previous case, whether a file or a folder, are
        // removed before the tree is rebuilt, so cases do not see each other's leftovers.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(package);
        MakeTree(folder, {{"a.txt", "alpha"}});
        if (c.prepare) c.prepare();
        // A fresh prompt set for each case, answering its one box, so each case counts only its
        // own boxes.
        ui::ScriptedPrompts boxes;
        boxes.AnswerMessageBox(IDOK);
        PackageDialog dialog;
        RunModal(dialog, [&](CDialog* d) {
            ASSERT_TRUE(TypeInto(d, IDC_FOLDER, Utf8ToUtf16(c.folder)));
            ASSERT_TRUE(ClickControl(d, IDOK));
        });
        ASSERT_EQ(boxes.MessageBoxes().size(), 1u);
        EXPECT_EQ(Utf16ToUtf8(boxes.MessageBoxes()[0].text), c.text);
        // The whole box type is compared, not only the icon bits, so MB_OK in the read-only case
        // means no icon at all.
        EXPECT_EQ(boxes.MessageBoxes()[0].type, c.type);
        ::chmod(package.c_str(), 0644);
    }
    // The last case left a read-only package, and its contents are unchanged, so the failed run
    // did not overwrite it.
    EXPECT_EQ(ReadFile(package), "older");
}

// The program: its settings key, the one dialog, the about command.
TEST_F(DialogTest, ProgramRunsTheDialogOnceAndShowsItsAboutBox)
{
    // The app name comes from the string table; together with the registry key it forms kKey.
    EXPECT_EQ(app.m_pszAppName, u"Parcelor");
    std::vector<std::u16string> captions;
    std::vector<UINT> popup;
    // The hook runs for each modal dialog that InitInstance brings up, including the about box
    // opened from inside the main one. The previous hook is restored afterwards.
    ui::ModalDialogHook previous = ui::SetModalDialogHook([&](CDialog* d) {
        ActivateWindow(d);
        captions.push_back(d->GetWindowText());
        // Both windows show the program's icon; the about box also in its
        // ICON control.
        EXPECT_EQ(IconColour(d->GetWidget()->windowIcon().pixmap(32, 32).toImage()), kIconColour);
        if (d->GetTemplateId() == IDD_PARCELOR_DIALOG) {
            // The about item of the system menu, chosen with a right click.
            ChooseInNextPopup(IDM_ABOUTBOX);
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(4, 4), d->GetWidget()->mapToGlobal(QPoint(4, 4)));
            QCoreApplication::sendEvent(d->GetWidget(), &click);
            // Kept for the check below; ResetPopups then clears the popup state so that later
            // tests start fresh.
            popup = LastPopupCommands();
            ResetPopups();
            d->EndDialog(IDCANCEL);
        } else {
            // The ICON control's rectangle in dialog units. MapDialogRect turns it into pixels,
            // and left + 16, top + 16 is the middle of a 32 by 32 icon drawn at its corner.
            RECT place{11, 17, 31, 37};  // the template's ICON control
            d->MapDialogRect(&place);
            const QImage shown = d->GetWidget()->grab().toImage();
            EXPECT_EQ(shown.pixelColor(place.left + 16, place.top + 16), kIconColour);
            d->EndDialog(IDOK);
        }
    });
    // Returns only after the hook has ended both modal dialogs.
    EXPECT_FALSE(app.InitInstance());
    ui::SetModalDialogHook(std::move(previous));
    // The app must not keep pointing at the dialog, which was a local that went away when
    // InitInstance returned.
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(captions, (std::vector<std::u16string>{u"Veltra Parcelor", u"Info über Parcelor"}));
    EXPECT_EQ(popup, (std::vector<UINT>{IDM_ABOUTBOX}));
    // Balances the COM initialisation done in InitInstance.
    app.ExitInstance();
}

}  // namespace
