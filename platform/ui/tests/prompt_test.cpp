/*
 * Tests the prompt service that message boxes, file dialogs and folder dialogs go through.
 * ui::Prompts() returns the current service. A ScriptedPrompts makes itself current for its
 * lifetime, hands out queued answers in order, records every request, and counts the calls it had
 * no answer for. The platform-style entry points MessageBoxW and MessageBoxA, AfxMessageBox,
 * CFileDialog and SHBrowseForFolder are checked to go through it. The Qt tests show real modal
 * dialogs: WhenShown arms a polling timer before the blocking call, and that timer acts on the
 * dialog from inside the dialog's own event loop.
 */
#include "platform/ui/prompt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/com/taskmem.h"
#include "platform/testing/temp_dir.h"
#include "platform/ui/afxres.h"
#include "platform/ui/hwnd.h"
#include "platform/ui/testing.h"

namespace {

namespace fs = std::filesystem;

// Called at the start of each Qt test.
void App() {
    ui::testing::EnsureApplication();
}

// Runs `act` on the modal dialog of type T once it shows; fails the test
// when none shows within a few seconds.
template <class T>
void WhenShown(std::function<void(T*)> act) {
    // The counter and the timer are on the heap because the lambda keeps running after WhenShown
    // has returned, while the caller blocks in a modal call. They poll every 10 ms.
    auto* tries = new int(0);
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        // A modal widget of another type is ignored, and polling goes on.
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            // The timer is inside its own timeout signal here, so it is scheduled for deletion
            // rather than deleted at once.
            timer->deleteLater();
            delete tries;
            // The timer stops before act runs, so act runs only once, even if it opens another
            // modal dialog.
            act(w);
            return;
        }
        // After 300 ticks, about three seconds, the test fails. Any modal widget still open is
        // closed so that the blocked call returns instead of hanging the run.
        if (++*tries > 300) {
            timer->stop();
            ADD_FAILURE() << "no dialog showed";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
    // This must be called before the blocking call; afterwards nothing would run until the dialog
    // closes.
    timer->start(10);
}

// Members start in declaration order, so dir exists before path reads dir.Path().
struct TempDir {
    tyx::testing::TempDir dir{"prompt-test"};
    fs::path path{dir.Path()};
};

// Requests and answers hold UTF-16 paths, so the expected paths are converted the same way.
std::u16string U16(const fs::path& p) {
    return p.u16string();
}

TEST(ScriptedPrompts, RecordsAnswersAndCountsTheUnexpected) {
    ui::PromptService* before = &ui::Prompts();
    {
        ui::ScriptedPrompts prompts;
        // Constructing a ScriptedPrompts makes it the current service.
        EXPECT_EQ(&ui::Prompts(), &prompts);
        // Answers are used in order: the first box gets IDNO, the second IDYES.
        prompts.AnswerMessageBox(IDNO);
        prompts.AnswerMessageBox(IDYES);
        // MessageBoxW of the platform goes through the service too.
        EXPECT_EQ(MessageBoxW(nullptr, u"first", u"cap", MB_YESNO), IDNO);
        // The narrow MessageBoxA goes through the same service; its text is recorded as UTF-16
        // ("second").
        EXPECT_EQ(MessageBoxA(nullptr, "second", nullptr, MB_YESNOCANCEL | MB_ICONQUESTION), IDYES);
        // With the queue empty, the box gets IDCANCEL and counts as unexpected, which makes the
        // count 1.
        EXPECT_EQ(MessageBoxW(nullptr, u"third", nullptr, MB_OKCANCEL), IDCANCEL);  // nothing scripted
        ASSERT_EQ(prompts.MessageBoxes().size(), 3u);
        EXPECT_EQ(prompts.MessageBoxes()[0].caption, u"cap");
        EXPECT_EQ(prompts.MessageBoxes()[1].text, u"second");
        EXPECT_EQ(prompts.MessageBoxes()[1].type, MB_YESNOCANCEL | MB_ICONQUESTION);
        EXPECT_EQ(prompts.Unexpected(), 1);

        // Default requests with no scripted answer come back not ok. Each one adds to the count,
        // so it reaches 3.
        EXPECT_FALSE(prompts.FileDialog({}).ok);
        EXPECT_FALSE(prompts.FolderDialog({}).ok);
        EXPECT_EQ(prompts.Unexpected(), 3);
    }
    // The destructor puts back the service that was current before.
    EXPECT_EQ(&ui::Prompts(), before);
}

TEST(ScriptedPrompts, NestedServicesRestoreInOrder) {
    ui::ScriptedPrompts outer;
    {
        ui::ScriptedPrompts inner;
        inner.AnswerMessageBox(IDRETRY);
        // The inner service answers its own box. Once it is gone, the outer one is current again,
        // and it records only "y", which makes its size 1.
        EXPECT_EQ(MessageBoxW(nullptr, u"x", nullptr, MB_RETRYCANCEL), IDRETRY);
    }
    outer.AnswerMessageBox(IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, u"y", nullptr, MB_OK), IDOK);
    EXPECT_EQ(outer.MessageBoxes().size(), 1u);
}

TEST(AfxMessageBox, TakesTheTitleAndTheStringTable) {
    ui::ScriptedPrompts prompts;
    const std::u16string oldTitle = ui::ApplicationTitle();
    ui::SetApplicationTitle(u"TYXEditor");
    prompts.AnswerMessageBox(IDCANCEL);
    prompts.AnswerMessageBox(IDOK);
    prompts.AnswerMessageBox(IDOK);
    // The string id is looked up in the string table and passed on unformatted: "%1" stays in the
    // text.
    EXPECT_EQ(AfxMessageBox(AFX_IDP_ASK_TO_SAVE, MB_YESNOCANCEL), IDCANCEL);
    // Here id 100 loads as an empty text, and the type without an argument is MB_OK.
    EXPECT_EQ(AfxMessageBox(100), IDOK);  // a number without text
    EXPECT_EQ(AfxMessageBox(u"Error: TYX does not accept", MB_OK | MB_ICONEXCLAMATION), IDOK);
    ui::SetApplicationTitle(oldTitle);
    ASSERT_EQ(prompts.MessageBoxes().size(), 3u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Save changes to %1?");
    EXPECT_EQ(prompts.MessageBoxes()[0].caption, u"TYXEditor");
    EXPECT_EQ(prompts.MessageBoxes()[0].type, MB_YESNOCANCEL);
    EXPECT_EQ(prompts.MessageBoxes()[1].text, u"");
    EXPECT_EQ(prompts.MessageBoxes()[1].type, MB_OK);
    EXPECT_EQ(prompts.MessageBoxes()[2].type, MB_OK | MB_ICONEXCLAMATION);
}

TEST(FileDialogs, FilterAndDefaultExtension) {
    // The filter string holds name and pattern pairs split by '|' and ends with "||". Patterns are
    // split at ';' and trimmed, so "*.bmp; *.dib" gives two.
    const auto filters =
        ui::ParseFileFilter(u"Picture Files (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp; *.dib|All Files (*.*)|*.*||");
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[0].name, u"Picture Files (*.jpg)");
    EXPECT_EQ(filters[1].patterns, (std::vector<std::u16string>{u"*.bmp", u"*.dib"}));
    EXPECT_EQ(filters[2].patterns, (std::vector<std::u16string>{u"*.*"}));
    EXPECT_TRUE(ui::ParseFileFilter(u"").empty());
    // "Dangling" has no pattern after it, so only the pair before it counts.
    EXPECT_EQ(ui::ParseFileFilter(u"Odd|*.x|Dangling").size(), 1u);

    struct Case {
        const char16_t* path;
        const char16_t* ext;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"/d/lamp", u"*.jpg", u"/d/lamp.jpg"},      // the callers' "*.ext" form
        {u"/d/lamp", u".tyx", u"/d/lamp.tyx"},
        {u"/d/lamp", u"xml", u"/d/lamp.xml"},
        {u"/d/lamp", u"*.JPEG", u"/d/lamp.JPEG"},    // kept whole, not cut to three letters
        {u"/d/lamp.ldt", u"*.txt", u"/d/lamp.ldt"},  // has an extension already
        {u"/d.x/lamp", u"txt", u"/d.x/lamp.txt"},    // a point in a folder is no extension
        {u"/d/lamp", u"", u"/d/lamp"},
        {u"/d/lamp", u"*.", u"/d/lamp"},             // "*." plus an empty extension adds nothing
        {u"/d/lamp", u"*.*", u"/d/lamp"},
    };
    // On failure the message carries the index of the case.
    for (const Case& c : cases) EXPECT_EQ(ui::ApplyDefaultExtension(c.path, c.ext), c.result) << (&c - cases);
}

TEST(FileDialogs, CFileDialogAsksTheService) {
    ui::ScriptedPrompts prompts;
    // The answer is ok, a path, the read-only box checked, and filter index 2. The last two come
    // back through GetReadOnlyPref and m_ofn.nFilterIndex.
    prompts.AnswerFileDialog({true, u"/data/Lamp Pictures/lamp.JPG", true, 2});
    CFileDialog dialog(TRUE, u"*.jpg", nullptr, OFN_READONLY,
                       u"Picture Files (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|WMF Files (*.wmf)|*.wmf|All Files (*.*)|*.*||");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), u"/data/Lamp Pictures/lamp.JPG");
    // The path is split into name, extension without its point, and title without its extension:
    // "lamp.JPG", "JPG", "lamp".
    EXPECT_EQ(dialog.GetFileName(), u"lamp.JPG");
    EXPECT_EQ(dialog.GetFileExt(), u"JPG");
    EXPECT_EQ(dialog.GetFileTitle(), u"lamp");
    EXPECT_TRUE(dialog.GetReadOnlyPref());
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 2u);
    const ui::FileDialogRequest& r = prompts.FileDialogs().at(0);
    EXPECT_TRUE(r.open);
    // The request keeps the default extension exactly as given, "*.jpg".
    EXPECT_EQ(r.defaultExt, u"*.jpg");
    EXPECT_EQ(r.flags, OFN_READONLY);
    EXPECT_EQ(r.initialName, u"");
    EXPECT_EQ(r.owner, nullptr);

    // A framework window as the parent, and a cancelled save.
    struct FakeWnd {
        // Its handle is the value the request records as owner.
        HWND GetSafeHwnd() const { return reinterpret_cast<HWND>(0x1234); }
    } wnd;
    CFileDialog save(FALSE, u"xml", u"lamp.tyx.xml", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                     u"XML Files (*.xml)|*.xml|All Files (*.*)|*.*||", &wnd);
    // Nothing is scripted, so the save is cancelled, the path stays empty and the unexpected count
    // becomes 1.
    EXPECT_EQ(save.DoModal(), IDCANCEL);  // nothing scripted: cancelled
    EXPECT_EQ(save.GetPathName(), u"");
    EXPECT_EQ(prompts.FileDialogs().at(1).owner, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(prompts.FileDialogs().at(1).initialName, u"lamp.tyx.xml");
    EXPECT_FALSE(prompts.FileDialogs().at(1).open);
    EXPECT_EQ(prompts.Unexpected(), 1);
}

// On BFFM_INITIALIZED the callback sets the selection to the folder carried in data.
// HandleBrowseMessage must claim the message and set the result to 0.
int CALLBACK_Select(HWND browser, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) {
        LRESULT result = 1;
        EXPECT_TRUE(ui::HandleBrowseMessage(browser, BFFM_SETSELECTIONW, TRUE, data, &result));
        EXPECT_EQ(result, 0);
    }
    return 0;
}

TEST(FolderDialogs, BrowseForFolder) {
    ui::ScriptedPrompts prompts;
    // Two answers are queued: the first picks a folder, the second cancels.
    prompts.AnswerFolderDialog({true, u"/home/user/Packages/Lamps"});
    prompts.AnswerFolderDialog({false, u""});
    const char16_t* current = u"/home/user/Packages";
    char16_t display[MAX_PATH] = {};
    BROWSEINFO info;
    info.lpszTitle = u"Select Folder to convert";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    info.lpfn = CALLBACK_Select;
    // lParam carries the starting folder. The callback passes it on, and the request records it as
    // initialFolder.
    info.lParam = reinterpret_cast<LPARAM>(current);
    info.pszDisplayName = display;
    LPITEMIDLIST list = SHBrowseForFolder(&info);
    ASSERT_NE(list, nullptr);
    char16_t path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDList(list, path));
    EXPECT_EQ(std::u16string(path), u"/home/user/Packages/Lamps");
    // The display name gets only the last part of the chosen path.
    EXPECT_EQ(std::u16string(display), u"Lamps");
    // The returned list is freed with CoTaskMemFree.
    CoTaskMemFree(list);
    const ui::FolderDialogRequest& r = prompts.FolderDialogs().at(0);
    EXPECT_EQ(r.title, u"Select Folder to convert");
    EXPECT_EQ(r.initialFolder, u"/home/user/Packages");
    EXPECT_EQ(r.flags, BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE);

    // The second scripted answer cancels, so SHBrowseForFolder returns null.
    EXPECT_EQ(SHBrowseForFolder(&info), nullptr);  // cancelled
    // Handles that are no browser's are left to the window.
    EXPECT_FALSE(ui::HandleBrowseMessage(reinterpret_cast<HWND>(&info), BFFM_SETSELECTIONW, TRUE, 0, nullptr));
    const std::uint8_t junk[16] = {};
    // A block that SHBrowseForFolder did not return gives no path.
    EXPECT_FALSE(SHGetPathFromIDList(reinterpret_cast<LPCITEMIDLIST>(junk), path));
}

// ---- the Qt service ----

struct BoxCase {
    UINT type;
    std::vector<QMessageBox::StandardButton> standard;  // in order; custom ones by text below
    std::vector<QString> custom;
    int defaultAnswer;
};

TEST(QtPrompts, MessageBoxButtonsDefaultsAndAnswers) {
    App();
    // MB_DEFBUTTON3 on a box with two buttons falls back to the first, so it answers IDRETRY. In
    // MB_CANCELTRYCONTINUE only Cancel is a standard button; Try Again is the second button and so
    // the default.
    const BoxCase cases[] = {
        {MB_OK, {QMessageBox::Ok}, {}, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, {QMessageBox::Ok, QMessageBox::Cancel}, {}, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}, {}, IDIGNORE},
        {MB_YESNOCANCEL | MB_ICONQUESTION, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, {}, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, {QMessageBox::Yes, QMessageBox::No}, {}, IDNO},
        {MB_RETRYCANCEL | MB_DEFBUTTON3, {QMessageBox::Retry, QMessageBox::Cancel}, {}, IDRETRY},  // no third: the first
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, {QMessageBox::Cancel}, {"&Try Again", "&Continue"}, IDTRYAGAIN},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.type);
        // The handler is armed before MessageBoxW blocks, and it runs inside that call.
        WhenShown<QMessageBox>([&c](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Caption"));
            EXPECT_EQ(box->text(), QStringLiteral("Text"));
            // The count must equal the standard plus the custom buttons, so no extra button may
            // appear.
            EXPECT_EQ(box->buttons().size(), static_cast<qsizetype>(c.standard.size() + c.custom.size()));
            for (auto b : c.standard) EXPECT_NE(box->button(b), nullptr) << b;
            for (const QString& t : c.custom) {
                bool found = false;
                for (QAbstractButton* b : box->buttons()) found = found || b->text() == t;
                EXPECT_TRUE(found) << t.toStdString();
            }
            // Only MB_ICONQUESTION maps to Question here; the other icons are checked further
            // down.
            EXPECT_EQ(box->icon(), (c.type & MB_ICONMASK) == MB_ICONQUESTION ? QMessageBox::Question : QMessageBox::NoIcon);
            ASSERT_NE(box->defaultButton(), nullptr);
            box->defaultButton()->click();
        });
        EXPECT_EQ(MessageBoxW(nullptr, u"Text", u"Caption", c.type), c.defaultAnswer);
    }

    // Another button than the default, and the icons.
    WhenShown<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Error"));  // no caption
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Save?", nullptr, MB_YESNOCANCEL | MB_ICONERROR), IDNO);
    WhenShown<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        // Rejecting, as Escape does, maps to the Cancel button's IDCANCEL.
        box->reject();  // Escape: the Cancel button
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"x", nullptr, MB_OKCANCEL | MB_ICONEXCLAMATION), IDCANCEL);
    WhenShown<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        // A box whose only button is OK answers IDOK even when rejected.
        box->reject();  // a box with only OK answers OK
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"x", nullptr, MB_OK | MB_ICONINFORMATION), IDOK);
}

TEST(QtPrompts, OpenDialogFiltersReadOnlyBoxAndDefaultExtension) {
    App();
    TempDir dir;
    // The file must exist: "a" is typed with no extension and has to resolve to a.ldt.
    std::ofstream(dir.path / "a.ldt") << "x";
    ui::FileDialogRequest r;
    r.open = true;
    r.filter = u"Eulumdat Files (*.ldt)|*.ldt|XML Files (*.xml)|*.xml|All Files (*.*)|*.*||";
    r.defaultExt = u"*.ldt";
    r.initialName = U16(dir.path / "a");
    r.flags = OFN_READONLY;  // the box shows, checked
    WhenShown<QFileDialog>([](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Open"));
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
        // "*.*" is shown as "*" in the name filter.
        EXPECT_EQ(d->nameFilters(),
                  (QStringList{"Eulumdat Files (*.ldt)", "XML Files (*.xml)", "All Files (*)"}));
        // The read-only box is found by its object name, "readOnly".
        auto* box = d->findChild<QCheckBox*>(QStringLiteral("readOnly"));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isChecked());
        box->setChecked(false);
        // The second filter is picked, which must come back as filterIndex 2, counted from 1.
        d->selectNameFilter(QStringLiteral("XML Files (*.xml)"));
        // accept is called through invokeMethod, by its name.
        QMetaObject::invokeMethod(d, "accept");
    });
    const ui::FileDialogAnswer a = ui::Prompts().FileDialog(r);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.path, U16(dir.path / "a.ldt"));  // "a" typed, the default extension added
    EXPECT_FALSE(a.readOnly);
    EXPECT_EQ(a.filterIndex, 2);

    r.flags = OFN_HIDEREADONLY;
    WhenShown<QFileDialog>([](QFileDialog* d) {
        // OFN_HIDEREADONLY means no checkbox at all, and rejecting returns not ok.
        EXPECT_EQ(d->findChild<QCheckBox*>(QStringLiteral("readOnly")), nullptr);
        d->reject();
    });
    EXPECT_FALSE(ui::Prompts().FileDialog(r).ok);
}

TEST(QtPrompts, SaveDialogConfirmsOverwriteOnlyWhenAsked) {
    App();
    TempDir dir;
    // The target must already exist for an overwrite question to arise.
    std::ofstream(dir.path / "old.xml") << "x";
    ui::FileDialogRequest r;
    r.open = false;
    r.title = u"Export";
    r.filter = u"XML Files (*.xml)|*.xml||";
    r.defaultExt = u"xml";
    r.initialName = U16(dir.path / "old.xml");
    for (const bool prompt : {false, true}) {
        SCOPED_TRACE(prompt);
        r.flags = OFN_HIDEREADONLY | (prompt ? OFN_OVERWRITEPROMPT : 0);
        bool asked = false;
        WhenShown<QFileDialog>([&asked](QFileDialog* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Export"));
            EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
            // A confirmation shows while the dialog is still open.
            QTimer::singleShot(300, d, [&asked] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    asked = true;
                    box->button(QMessageBox::Yes)->click();
                }
            });
            // With OFN_OVERWRITEPROMPT, accepting opens the question box inside the dialog, and
            // the timer clicks Yes so the save goes on.
            QMetaObject::invokeMethod(d, "accept");
        });
        const ui::FileDialogAnswer a = ui::Prompts().FileDialog(r);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.path, U16(dir.path / "old.xml"));
        EXPECT_EQ(asked, prompt);
    }
}

}  // namespace
