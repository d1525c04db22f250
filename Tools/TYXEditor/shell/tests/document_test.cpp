// The editor's document: new, open and import with the start-up flags and
// the import dialog, damaged files, save with its refusals and failures, the
// save prompt, XML export, undo and redo with their hints, the validation
// level, the change notifications it keeps, and its command states.
#include "Tools/TYXEditor/shell/tests/document_fixture.h"
#include "platform/testing/special_files.h"
#include "platform/testing/test_data.h"

#include "Tools/TYXEditor/shell/command_child.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/tests/test_commands.h"
#include "platform/ui/prompt.h"

namespace doc_test {
namespace {

using shell_testing::CmdManufacturer;
using shell_testing::MakeCommand;

// The import dialog must get this exact filter: label and pattern pairs split by bars, ending in a
// double bar. It offers Eulumdat first, then XML, then all files.
constexpr char16_t kImportFilter[] = u"Eulumdat Files (*.ldt)|*.ldt|XML Files (*.xml)|*.xml|All Files (*.*)|*.*||";
// The export dialog's filter has only XML and all files. The export test compares it verbatim, so
// any change to the dialog's filter must be made here too.
constexpr char16_t kExportFilter[] = u"XML Files (*.xml)|*.xml|All Files (*.*)|*.*||";

// Turns a name under the shared test data's ldt folder into a UTF-16 path the editor accepts; for
// example, "absolute.ldt" becomes the path of ldt/absolute.ldt in the test data.
std::u16string SharedLdt(const char* name) { return Wide(tyx::testing::TestData(std::string("ldt/") + name)); }

// rfind with start position 0 can only match at index 0, so this is true exactly when text begins
// with start. For example, "Failed to open document.\nP\nwhy" starts with "Failed to open
// document.\nP"; an empty start is always true.
bool StartsWith(const std::u16string& text, const std::u16string& start) { return text.rfind(start, 0) == 0; }

// Builds a removal command for the product's data item at index but does not run it; the caller
// passes it to ExecuteCommand. The item is looked up now, so the index must be valid when the
// command is built, not only when it runs.
std::unique_ptr<CCmdAddRemoveHolder<CTYXHolderProduct, CTYXHolderDataItem>> RemoveDataItem(CTYXEditorDoc* doc, int index)
{
    auto command = std::make_unique<CCmdAddRemoveHolder<CTYXHolderProduct, CTYXHolderDataItem>>();
    command->SetHolder(doc->GetHolderProduct());
    command->SetObject(doc->GetHolderProduct()->GetDataItem(index));
    // FALSE selects removal; AddDataItem in the session test builds the same command type with
    // TRUE to add.
    command->SetDirection(FALSE);
    return command;
}

// ---- New, open and import with the start-up flags ----

TEST_F(DocumentTest, StartWithoutAFileOpensNoDocumentAndTheNextNewMakesAnEmptyProduct)
{
    Start();
    EXPECT_EQ(OpenDocs(), 0);
    // With no file, start-up's automatic New was swallowed: the flag is set, yet no document
    // exists.
    EXPECT_TRUE(app->m_bFirstNewDone);
    EXPECT_TRUE(prompts.MessageBoxes().empty());

    // After the swallowed automatic New, the user's first New is not skipped and opens a document.
    ASSERT_TRUE(Click(ID_FILE_NEW));
    ASSERT_EQ(OpenDocs(), 1);
    HookDoc* doc = ActiveDoc();
    ASSERT_NE(doc->GetHolderProduct(), nullptr);
    EXPECT_EQ(doc->GetHolderProduct()->GetDataItemCount(), 0);
    EXPECT_TRUE(doc->GetPathName().empty());
    // A brand-new document counts as modified at once, though no command has run.
    EXPECT_TRUE(doc->IsModified());
    // Nothing in it: the missing data item is an error.
    EXPECT_EQ(doc->GetValidationLevel(), 2);
    // The product holder's validator is the document's root validator, the one the validation
    // level is read from.
    EXPECT_EQ(doc->GetHolderProduct()->GetValidator(), doc->GetValidateProduct());
    EXPECT_TRUE(prompts.FileDialogs().empty());
}

// A start with a file has set the first-new flag before the file opened:
// the user's first New or Import is never the one skipped.
TEST_F(DocumentTest, StartWithAFileOpensItAndTheUsersFirstNewOrImportIsNotSkipped)
{
    // One file serves both runs; each run starts a fresh editor on it.
    const std::u16string path = Tyx("start.tyx");
    for (UINT command : {ID_FILE_NEW, ID_FILE_IMPORT}) {
        Start({path});
        ASSERT_EQ(OpenDocs(), 1);
        HookDoc* first = ActiveDoc();
        EXPECT_EQ(first->GetPathName(), path);
        EXPECT_FALSE(first->IsModified());
        EXPECT_EQ(ModelOf(first), ValidProduct());
        // Only the Import run queues a dialog answer, so exactly one file dialog is recorded over
        // both runs.
        if (command == ID_FILE_IMPORT) prompts.AnswerFileDialog(Chosen(SharedLdt("absolute.ldt")));
        ASSERT_TRUE(Click(command));
        EXPECT_EQ(OpenDocs(), 2) << command;
        EXPECT_NE(ActiveDoc(), first);
        ASSERT_NE(ActiveDoc()->GetHolderProduct(), nullptr);
        // The imported Eulumdat file gives one data item; New gives an empty product with none.
        EXPECT_EQ(ActiveDoc()->GetHolderProduct()->GetDataItemCount(), command == ID_FILE_IMPORT ? 1 : 0);
        EXPECT_FALSE(app->m_bImportPending);
        // Closing the editor and draining events before the next Start lets the second run begin
        // with no documents. The scripted prompts are kept across runs, which is why the final
        // counts cover both.
        app.reset();
        ui::testing::ProcessEvents();
    }
    EXPECT_EQ(prompts.FileDialogs().size(), 1u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// A start with a shell conversation runs no automatic New: the user's first
// New is not the one skipped.
TEST_F(DocumentTest, AStartWithoutTheAutomaticNewSkipsNoNewOfTheUser)
{
    // The "-dde" argument makes a start that opens no document and still marks the first New as
    // done.
    Start({u"-dde"});
    EXPECT_EQ(OpenDocs(), 0);
    EXPECT_TRUE(app->m_bFirstNewDone);
    ASSERT_TRUE(Click(ID_FILE_NEW));
    EXPECT_EQ(OpenDocs(), 1);
}

// The automatic New at start-up takes a pending import with it; only the
// document's flag logic is seen here, as the application sets the flags.
TEST_F(DocumentTest, TheSkippedFirstNewClearsAPendingImportAndOpensNoDialog)
{
    Start();
    // The flags are set by hand to the state the automatic New sees at start-up. OnFileNew is then
    // called directly, because the menu would go through the user's path.
    app->m_bFirstNewDone = FALSE;
    app->m_bImportPending = TRUE;
    app->OnFileNew();
    EXPECT_EQ(OpenDocs(), 0);
    EXPECT_TRUE(app->m_bFirstNewDone);
    EXPECT_FALSE(app->m_bImportPending);
    EXPECT_TRUE(prompts.FileDialogs().empty());
    // The next New makes an empty product, not an import.
    ASSERT_TRUE(Click(ID_FILE_NEW));
    EXPECT_EQ(OpenDocs(), 1);
    EXPECT_TRUE(prompts.FileDialogs().empty());
}

TEST_F(DocumentTest, ImportAsksWithTheEulumdatDialogAndLoadsByTheFileNamesExtension)
{
    // An XML file made by the export of a product.
    ComPtr<IProduct> source;
    // The XML input comes from the library's own export of the valid product, so its expected
    // model is known.
    ASSERT_EQ(luminaire::CreateProduct(ValidProduct(), IID_IProduct, source.ReleaseAndGetVoidAddressOf()), S_OK);
    const std::u16string xml = dir.File("lamp.xml");
    ASSERT_EQ(source->SaveToXmlFile(com::BStr(xml).Get()), S_OK);
    const std::string xmlBytes = ReadBytes(xml);
    // A folder named folder.xml lets a file inside it carry ".xml" only in its folder part.
    std::filesystem::create_directory(dir.path() + "/folder.xml");
    // TYX bytes are stored under names that are not XML by extension. The loader must be chosen by
    // the name alone, and LoadFromFile then reads these bytes as the valid product.
    const std::string tyxBytes = ReadBytes(Tyx("plain.tyx"));
    struct Case {
        std::u16string path;
        bool asXml;
        luminaire::ProductModel expected;
    };
    // The Eulumdat case has an empty expected model; the check further down skips such cases and
    // compares only the loader used.
    const Case cases[] = {
        {SharedLdt("symmetry_to_c0c180.ldt"), false, {}},
        {WriteFile("UPPER.XML", xmlBytes), true, ValidProduct()},
        {WriteFile("mixed.Xml", xmlBytes), true, ValidProduct()},
        // No extension, a point that starts the name, a point in the folder
        // only: none of them is XML by its name.
        {WriteFile("noextension", tyxBytes), false, ValidProduct()},
        {WriteFile(".xml", tyxBytes), false, ValidProduct()},
        {WriteFile("folder.xml/lamp", tyxBytes), false, ValidProduct()},
    };
    Start();
    for (const Case& c : cases) {
        // Each import adds one document and none is closed, so the count must grow by exactly one
        // per case.
        const int before = OpenDocs();
        Import(Chosen(c.path));
        ASSERT_EQ(OpenDocs(), before + 1) << Utf8(c.path);
        HookDoc* doc = ActiveDoc();
        // The hook counts calls per method name: an XML name must use LoadFromXmlFile once and
        // LoadFromFile never, and the reverse for every other name.
        EXPECT_EQ(doc->hook->Count("LoadFromXmlFile"), c.asXml ? 1u : 0u) << Utf8(c.path);
        EXPECT_EQ(doc->hook->Count("LoadFromFile"), c.asXml ? 0u : 1u) << Utf8(c.path);
        if (!c.expected.dataItems.empty()) {
            EXPECT_EQ(ModelOf(doc), c.expected) << Utf8(c.path);
        }
        EXPECT_TRUE(doc->GetPathName().empty());
        // Set by the import: the product is in no TYX file yet, also
        // after the idle Save rule ran.
        ui::testing::ProcessEvents();
        EXPECT_TRUE(doc->IsModified()) << Utf8(c.path);
    }
    // One dialog per case; the first request is checked for the dialog's setup.
    ASSERT_EQ(prompts.FileDialogs().size(), std::size(cases));
    const ui::FileDialogRequest& request = prompts.FileDialogs()[0];
    EXPECT_TRUE(request.open);
    // The default extension keeps its star ("*.ldt"), unlike the export's plain "xml", and no
    // initial name is proposed.
    EXPECT_EQ(request.defaultExt, u"*.ldt");
    EXPECT_EQ(request.initialName, u"");
    EXPECT_EQ(request.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    EXPECT_EQ(request.filter, kImportFilter);
    EXPECT_TRUE(prompts.MessageBoxes().empty());
}

TEST_F(DocumentTest, ACancelledImportShowsNothingAndTheNextNewIsNoImport)
{
    Start();
    // An empty answer stands for a cancelled dialog.
    Import(ui::FileDialogAnswer{});
    EXPECT_EQ(OpenDocs(), 0);
    EXPECT_TRUE(prompts.MessageBoxes().empty());
    // Cancelling still clears the pending import, so the New that follows makes a plain document
    // without a second dialog.
    EXPECT_FALSE(app->m_bImportPending);
    ASSERT_TRUE(Click(ID_FILE_NEW));
    EXPECT_EQ(OpenDocs(), 1);
    EXPECT_EQ(prompts.FileDialogs().size(), 1u);
}

// ---- Damaged and missing files ----

TEST_F(DocumentTest, DamagedOrMissingFilesAreReportedAndLeaveTheOpenDocumentAsItWas)
{
    // The good file's bytes also give the truncated case: its first half.
    const std::u16string good = Tyx("good.tyx");
    const std::string bytes = ReadBytes(good);
    struct Case {
        std::u16string path;
        std::u16string reason;  // the system's text of the failure, when it has one
    };
    // Cases with an empty reason are checked only by the message's start, since their text after
    // the path is not pinned down.
    const Case cases[] = {
        {WriteFile("garbage.tyx", "\x01\x02garbage"), u"The data is invalid."},
        {WriteFile("garbage.ldt", "garbage\r\n\x01"), u"The data is invalid."},
        {WriteFile("garbage.xml", "<product><unclosed"), u""},
        {WriteFile("truncated.tyx", bytes.substr(0, bytes.size() / 2)), u"The data is invalid."},
        {WriteFile("empty.ldt", ""), u""},
        {dir.File("missing.tyx"), u"The system cannot find the file specified."},
        {dir.File("missing.xml"), u""},
    };
    Start({good});
    HookDoc* open = ActiveDoc();
    // One edit first gives the open document one command and a modified state; no failed open may
    // disturb either.
    ASSERT_EQ(open->ExecuteCommand(MakeCommand<CmdManufacturer>(open->GetHolderProduct(), u"edited", kProductManufacturer)), S_OK);
    const luminaire::ProductModel before = ModelOf(open);
    // Each damaged or missing file is tried once by Open and once by Import, fourteen attempts in
    // all.
    for (bool import : {false, true}) {
        for (const Case& c : cases) {
            const std::size_t boxes = prompts.MessageBoxes().size();
            // The answer is queued before the attempt, because the box is shown during the call.
            prompts.AnswerMessageBox(IDOK);
            if (import)
                Import(Chosen(c.path));
            else
                EXPECT_EQ(app->OpenDocumentFile(c.path.c_str()), nullptr);
            // Draining events lets any document the failure left behind be torn down before
            // counting.
            ui::testing::ProcessEvents();
            EXPECT_EQ(OpenDocs(), 1) << Utf8(c.path);
            ASSERT_EQ(prompts.MessageBoxes().size(), boxes + 1) << Utf8(c.path);
            const MessageBoxRequest& box = prompts.MessageBoxes().back();
            // The message is the fixed head, a newline and the path; when a system text is known
            // it follows after another newline. For example, missing.tyx gives the head, the path,
            // then "The system cannot find the file specified."
            const std::u16string expected = u"Failed to open document.\n" + c.path;
            if (c.reason.empty())
                EXPECT_TRUE(StartsWith(box.text, expected)) << Utf8(box.text);
            else
                EXPECT_EQ(box.text, expected + u"\n" + c.reason);
            // MB_TYPEMASK keeps only the button bits, so this asserts a plain OK box.
            EXPECT_EQ(box.type & MB_TYPEMASK, MB_OK);
        }
    }
    // After all fourteen failures the edited document is still active, with its model, its single
    // command and its modified flag unchanged.
    EXPECT_EQ(ActiveDoc(), open);
    EXPECT_EQ(ModelOf(open), before);
    EXPECT_EQ(open->GetCommandManager().GetCount(), 1u);
    EXPECT_TRUE(open->IsModified());
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// A FIFO named as a file, at the start, by Open or by Import: refused at
// once, naming it, whatever its extension.
TEST_F(DocumentTest, AFifoGivenAsAFileIsRefusedWithoutWaitingOnIt)
{
    for (const char* name : {"fifo.tyx", "fifo.ldt", "fifo.xml"}) {
        const std::u16string path = dir.File(name);
        // mkfifo with mode 0600 makes a named pipe; opening it for reading would block until a
        // writer appears, so the editor must refuse it before reading.
        ASSERT_EQ(::mkfifo(Utf8(path).c_str(), 0600), 0);
        // Every extension and every way must give the same message, ending with the system's
        // access-denied text.
        const std::u16string expected = u"Failed to open document.\n" + path + u"\nAccess is denied.";
        // Way 0 is a start with the FIFO on the command line, way 1 is Open and way 2 is Import.
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(testing::Message() << name << " way " << way);
            const std::size_t boxes = prompts.MessageBoxes().size();
            prompts.AnswerMessageBox(IDOK);
            // A new watch is made for each attempt, so it observes only that attempt.
            tyx::testing::FifoWatch watch(Utf8(path));
            if (way == 0) {
                // The start with the FIFO as its file: no document, whatever the start says then.
                app = std::make_unique<EditorApp>(RUNTIME_CLASS(HookDoc));
                app->SetCommandLine({path});
                ASSERT_TRUE(app->InitApplication());
                app->InitInstance();
            } else if (way == 1)
                EXPECT_EQ(app->OpenDocumentFile(path.c_str()), nullptr);
            else
                Import(Chosen(path));
            ui::testing::ProcessEvents();
            EXPECT_FALSE(watch.Released()) << "the editor waited on the FIFO";
            ASSERT_EQ(prompts.MessageBoxes().size(), boxes + 1);
            EXPECT_EQ(prompts.MessageBoxes().back().text, expected);
            // No way may leave a document open.
            EXPECT_EQ(OpenDocs(), 0);
        }
        // Dropping the editor after each name lets the next name's way 0 build a fresh one.
        app.reset();
        ui::testing::ProcessEvents();
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(DocumentTest, AProductThatCannotBeMadeOrReadIsReportedAndMakesNoDocument)
{
    Start();
    // With this result, HookDoc's CreateProductObject fails before making anything, so New cannot
    // build a product.
    g_createResult = E_OUTOFMEMORY;
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(Click(ID_FILE_NEW));
    EXPECT_EQ(OpenDocs(), 0);
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    // Only the start is fixed; more text may follow the head.
    EXPECT_TRUE(StartsWith(prompts.MessageBoxes()[0].text, u"Failed to create empty document.")) << Utf8(prompts.MessageBoxes()[0].text);

    // A product whose members cannot be read gets no holders.
    g_createResult = S_OK;
    // The product is made and loaded, but the hook refuses the IProduct2 query, so no holders can
    // be built and the open fails.
    g_arrange = [](luminaire::testing::Hook& hook) { hook.RefuseInterface(IID_IProduct2); };
    prompts.AnswerMessageBox(IDOK);
    EXPECT_EQ(app->OpenDocumentFile(Tyx("good.tyx").c_str()), nullptr);
    ui::testing::ProcessEvents();
    EXPECT_EQ(OpenDocs(), 0);
    // The second box belongs to the refused open and names the file.
    ASSERT_EQ(prompts.MessageBoxes().size(), 2u);
    EXPECT_TRUE(StartsWith(prompts.MessageBoxes()[1].text, u"Failed to open document.\n" + dir.File("good.tyx")));
}

// ---- Save ----

TEST_F(DocumentTest, SaveFollowsTheCommandManagerThroughSaveUndoAndRedo)
{
    const std::u16string path = Tyx("lamp.tyx");
    Start({path});
    HookDoc* doc = ActiveDoc();
    HintView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    // A freshly opened, unedited file offers neither Save nor Undo nor Redo.
    EXPECT_FALSE(Enabled(ID_FILE_SAVE));
    EXPECT_FALSE(Enabled(ID_EDIT_UNDO));
    EXPECT_FALSE(Enabled(ID_EDIT_REDO));

    ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdManufacturer>(doc->GetHolderProduct(), u"Other", kProductManufacturer)), S_OK);
    // Draining events runs the idle command-state update.
    ui::testing::ProcessEvents();
    // The idle update alone sets the flag that the save prompt reads.
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(Enabled(ID_FILE_SAVE));
    EXPECT_TRUE(Enabled(ID_EDIT_UNDO));

    // Hints are cleared so only what Save itself sends is seen: exactly one kHintSaved.
    view->hints.clear();
    ASSERT_TRUE(Click(ID_FILE_SAVE));
    EXPECT_EQ(view->hints, std::vector<LPARAM>{kHintSaved});
    EXPECT_FALSE(doc->IsModified());
    EXPECT_FALSE(Enabled(ID_FILE_SAVE));
    ComPtr<IProduct> saved;
    // The saved file is read back through a separate product, to show the edit reached the disk.
    ASSERT_EQ(luminaire::CreateProduct({}, IID_IProduct, saved.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(saved->LoadFromFile(com::BStr(path).Get()), S_OK);
    luminaire::ProductModel reread;
    ASSERT_EQ(luminaire::SnapshotOf(saved.Get(), reread), S_OK);
    EXPECT_EQ(reread.manufacturer, u"Other");

    view->hints.clear();
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    // Undo sends exactly one hint, kHintShowLastChange, and restores the manufacturer read from
    // the file.
    EXPECT_EQ(view->hints, std::vector<LPARAM>{kHintShowLastChange});
    EXPECT_EQ(doc->GetHolderProduct()->GetManufacturer(), u"Kest");
    // Undo leaves the save point, so Save is offered again and the document is modified.
    EXPECT_TRUE(Enabled(ID_FILE_SAVE));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(Enabled(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(doc->GetHolderProduct()->GetManufacturer(), u"Other");
    // Redo returns to the save point, which clears the modified state again: the state follows the
    // command manager's position, not a sticky flag.
    EXPECT_FALSE(Enabled(ID_FILE_SAVE));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(prompts.MessageBoxes().empty());
}

// A failed save tells the user, keeps the save point and the modified flag,
// and leaves the user's file whole.
TEST_F(DocumentTest, AFailedSaveIsReportedKeepsTheDocumentModifiedAndTheOldFileWhole)
{
    // A non-empty folder named folder.tyx is the Save As target that cannot take a file; its
    // content is checked afterwards to stay intact.
    std::filesystem::create_directory(dir.path() + "/folder.tyx");
    std::ofstream(dir.path() + "/folder.tyx/inside") << "x";
    struct Case {
        const char* name;
        std::function<void(HookDoc*)> arrange;
        bool saveAs;  // to the folder, by Save As
        std::u16string reason;
    };
    const Case cases[] = {
        {"save refused", [](HookDoc* d) { d->hook->FailMethod("IPersistFile::Save", STG_E_MEDIUMFULL); }, false,
         u"There is insufficient disk space to complete operation."},
        {"no file persistence", [](HookDoc* d) { d->hook->RefuseInterface(IID_IPersistFile); }, false, u""},
        {"target is a folder", [](HookDoc*) {}, true, u""},
    };
    for (const Case& c : cases) {
        // The file is written afresh for each case, and its bytes are kept to prove a failed save
        // left it whole.
        const std::u16string path = Tyx("lamp.tyx");
        const std::string old = ReadBytes(path);
        Start({path});
        HookDoc* doc = ActiveDoc();
        ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdManufacturer>(doc->GetHolderProduct(), u"Other", kProductManufacturer)), S_OK);
        // The failure is arranged after the edit, so only the save is affected.
        c.arrange(doc);
        prompts.AnswerMessageBox(IDOK);
        const std::u16string target = c.saveAs ? dir.File("folder.tyx") : path;
        if (c.saveAs) prompts.AnswerFileDialog(Chosen(target));
        ASSERT_TRUE(Click(c.saveAs ? ID_FILE_SAVE_AS : ID_FILE_SAVE)) << c.name;
        ASSERT_FALSE(prompts.MessageBoxes().empty()) << c.name;
        const MessageBoxRequest& box = prompts.MessageBoxes().back();
        const std::u16string expected = u"Failed to save document.\n" + target;
        if (c.reason.empty())
            EXPECT_TRUE(StartsWith(box.text, expected)) << c.name << ": " << Utf8(box.text);
        else
            EXPECT_EQ(box.text, expected + u"\n" + c.reason) << c.name;
        // After any of the failures the save point, the modified flag, Save's state and the path
        // are unchanged, even after a failed Save As to another name.
        EXPECT_TRUE(doc->GetCommandManager().IsModifiedSinceSave()) << c.name;
        EXPECT_TRUE(doc->IsModified()) << c.name;
        EXPECT_TRUE(Enabled(ID_FILE_SAVE)) << c.name;
        EXPECT_EQ(doc->GetPathName(), path) << c.name;
        EXPECT_EQ(ReadBytes(path), old) << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/folder.tyx"));
        EXPECT_EQ(ReadBytes(dir.File("folder.tyx/inside")), "x");
        app.reset();
        ui::testing::ProcessEvents();
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// With errors nothing is saved: Save and Save As are off, a save that is
// asked for anyway is refused, and closing asks with OK and Cancel.
TEST_F(DocumentTest, AProductWithErrorsIsNeverSavedAndClosingAsksWithOkAndCancel)
{
    const std::u16string path = Tyx("errors.tyx", ProductWithErrors());
    const std::string old = ReadBytes(path);
    Start({path});
    HookDoc* doc = ActiveDoc();
    // Level 2 counts as an error from the moment the file opens.
    ASSERT_EQ(doc->GetValidationLevel(), 2);
    ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdManufacturer>(doc->GetHolderProduct(), u"Other", kProductManufacturer)), S_OK);
    EXPECT_FALSE(Enabled(ID_FILE_SAVE));
    EXPECT_FALSE(Enabled(ID_FILE_SAVE_AS));

    prompts.AnswerMessageBox(IDOK);
    // A direct call bypasses the disabled menu items and must still be refused, with a plain OK
    // box.
    EXPECT_FALSE(doc->OnSaveDocument(path.c_str()));
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: Can not save");
    EXPECT_EQ(prompts.MessageBoxes()[0].type & MB_TYPEMASK, MB_OK);
    EXPECT_TRUE(doc->GetCommandManager().IsModifiedSinceSave());

    // Cancelling the close prompt keeps the document open; its text adds the path.
    prompts.AnswerMessageBox(IDCANCEL);
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    EXPECT_EQ(OpenDocs(), 1);
    ASSERT_EQ(prompts.MessageBoxes().size(), 2u);
    EXPECT_EQ(prompts.MessageBoxes()[1].text, u"Error: Can not save\n" + path);
    EXPECT_EQ(prompts.MessageBoxes()[1].type & MB_TYPEMASK, MB_OKCANCEL);
    // OK closes without writing, so the file keeps its old bytes.
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    ui::testing::ProcessEvents();
    EXPECT_EQ(OpenDocs(), 0);
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// A file read from another format is saved as TYX only under a name the
// user chose: Save proposes the TYX name and leaves the file that was read.
TEST_F(DocumentTest, SaveOfAFileOfAnotherFormatAsksForATyxName)
{
    ComPtr<IProduct> source;
    ASSERT_EQ(luminaire::CreateProduct(ValidProduct(), IID_IProduct, source.ReleaseAndGetVoidAddressOf()), S_OK);
    const std::u16string xml = dir.File("lamp.xml");
    ASSERT_EQ(source->SaveToXmlFile(com::BStr(xml).Get()), S_OK);
    const std::string old = ReadBytes(xml);
    Start({xml});
    HookDoc* doc = ActiveDoc();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetValidationLevel(), 0);
    ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdManufacturer>(doc->GetHolderProduct(), u"Other", kProductManufacturer)), S_OK);
    // The answer is queued because Save of a non-TYX file opens a save dialog instead of writing.
    prompts.AnswerFileDialog(Chosen(dir.File("lamp.tyx")));
    ASSERT_TRUE(Click(ID_FILE_SAVE));
    ASSERT_EQ(prompts.FileDialogs().size(), 1u);
    // The proposal is the read file's name with its extension replaced: lamp.xml becomes lamp.tyx.
    EXPECT_EQ(prompts.FileDialogs()[0].initialName, dir.File("lamp.tyx"));
    EXPECT_FALSE(prompts.FileDialogs()[0].open);
    // The XML file that was read stays as it was; only the chosen TYX file is written.
    EXPECT_EQ(ReadBytes(xml), old);
    EXPECT_EQ(doc->GetPathName(), dir.File("lamp.tyx"));
    EXPECT_FALSE(doc->IsModified());
    // From now on Save writes the TYX file without asking.
    ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdManufacturer>(doc->GetHolderProduct(), u"Third", kProductManufacturer)), S_OK);
    ASSERT_TRUE(Click(ID_FILE_SAVE));
    // Still one dialog: the second Save wrote to the new path directly.
    EXPECT_EQ(prompts.FileDialogs().size(), 1u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- Export ----

TEST_F(DocumentTest, ExportProposesTheDocumentsFileNameWithXmlAndReportsAFailure)
{
    const std::u16string path = Tyx("lamp.tyx");
    Start({path});
    HookDoc* opened = ActiveDoc();
    // A second document from New has no path, which is the empty-path case.
    ASSERT_TRUE(Click(ID_FILE_NEW));
    HookDoc* fresh = ActiveDoc();
    ASSERT_NE(fresh, opened);
    struct Case {
        HookDoc* doc;
        std::u16string path;
        std::u16string proposed;
    };
    // The proposal is the file name part with ".xml" appended: "lamp.tyx" gives "lamp.tyx.xml", an
    // empty path gives ".xml", and a backslash path gives "win.tyx.xml", so backslashes also
    // separate folders.
    const Case cases[] = {
        {opened, path, u"lamp.tyx.xml"},
        {fresh, u"", u".xml"},
        {opened, u"C:\\data\\win.tyx", u"win.tyx.xml"},
    };
    for (const Case& c : cases) {
        // The path is set directly to steer the proposal without opening other files.
        c.doc->m_strPathName = c.path;
        const std::u16string target = dir.File("out.xml");
        // Removing the old output ensures each read-back checks this export only.
        std::filesystem::remove(Utf8(target));
        prompts.AnswerFileDialog(Chosen(target));
        c.doc->OnFileExport();
        const ui::FileDialogRequest& request = prompts.FileDialogs().back();
        EXPECT_EQ(request.initialName, c.proposed);
        EXPECT_FALSE(request.open);
        EXPECT_EQ(request.defaultExt, u"xml");
        EXPECT_EQ(request.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
        EXPECT_EQ(request.filter, kExportFilter);
        // The export is read back and compared on manufacturer and data item count.
        ComPtr<IProduct> back;
        ASSERT_EQ(luminaire::CreateProduct({}, IID_IProduct, back.ReleaseAndGetVoidAddressOf()), S_OK);
        ASSERT_EQ(back->LoadFromXmlFile(com::BStr(target).Get()), S_OK);
        luminaire::ProductModel model;
        ASSERT_EQ(luminaire::SnapshotOf(back.Get(), model), S_OK);
        EXPECT_EQ(model.manufacturer, ModelOf(c.doc).manufacturer);
        EXPECT_EQ(model.dataItems.size(), ModelOf(c.doc).dataItems.size());
    }
    EXPECT_TRUE(prompts.MessageBoxes().empty());

    // A folder cannot take the file; a cancelled dialog writes nothing.
    std::filesystem::create_directory(dir.path() + "/folder.xml");
    // A folder as target makes the write fail; OK is queued for the error box.
    prompts.AnswerFileDialog(Chosen(dir.File("folder.xml")));
    prompts.AnswerMessageBox(IDOK);
    opened->OnFileExport();
    ASSERT_EQ(prompts.MessageBoxes().size(), 1u);
    // What failed, then the file, then why.
    const std::u16string told = prompts.MessageBoxes()[0].text;
    // The head ends with a newline after the path; a non-empty reason must follow it.
    const std::u16string head = u"Error: Export failed\n" + dir.File("folder.xml") + u"\n";
    EXPECT_EQ(told.substr(0, head.size()), head) << Utf16ToUtf8(told);
    EXPECT_GT(told.size(), head.size()) << "the reason";
    EXPECT_EQ(prompts.MessageBoxes()[0].type & MB_TYPEMASK, MB_OK);
    // A cancelled dialog adds no box and writes nothing.
    prompts.AnswerFileDialog(ui::FileDialogAnswer{});
    opened->OnFileExport();
    EXPECT_EQ(prompts.MessageBoxes().size(), 1u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- Undo and redo, the level, the change notifications ----

TEST_F(DocumentTest, ARefusedCommandIsAnsweredAndFailedUndoAndRedoAreReported)
{
    Start({Tyx("lamp.tyx")});
    HookDoc* doc = ActiveDoc();
    // The third argument limits the failure, so only the next call fails and the same command
    // succeeds right after.
    doc->hook->FailMethod("put_Manufacturer", E_ACCESSDENIED, 1);
    EXPECT_EQ(doc->ExecuteCommand(MakeCommand<CmdManufacturer>(doc->GetHolderProduct(), u"Other", kProductManufacturer)),
              E_ACCESSDENIED);
    // A refused command is not recorded.
    EXPECT_EQ(doc->GetCommandManager().GetCount(), 0u);
    ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdManufacturer>(doc->GetHolderProduct(), u"Other", kProductManufacturer)), S_OK);
    HintView* view = ViewOf(doc);
    view->hints.clear();
    // Without a limit the failure holds, so Undo's own put_Manufacturer fails and OnEditUndo
    // reports it.
    doc->hook->FailMethod("put_Manufacturer", E_ACCESSDENIED);
    prompts.AnswerMessageBox(IDOK);
    doc->OnEditUndo();
    // With the hooks cleared, Undo on the manager itself succeeds, which makes the Redo that
    // follows possible.
    doc->hook->ClearHooks();
    ASSERT_EQ(doc->GetCommandManager().Undo(), S_OK);
    doc->hook->FailMethod("put_Manufacturer", E_ACCESSDENIED);
    prompts.AnswerMessageBox(IDOK);
    doc->OnEditRedo();
    ASSERT_EQ(prompts.MessageBoxes().size(), 2u);
    EXPECT_EQ(prompts.MessageBoxes()[0].text, u"Error: undo failed");
    EXPECT_EQ(prompts.MessageBoxes()[1].text, u"Error: redo failed");
    EXPECT_EQ(prompts.MessageBoxes()[1].type & MB_TYPEMASK, MB_OK);
    // Neither the failed menu calls nor the direct Undo on the manager sent any hint.
    EXPECT_TRUE(view->hints.empty());
}

TEST_F(DocumentTest, TheLevelFollowsTheRootValidatorThroughCommands)
{
    Start({Tyx("lamp.tyx")});
    HookDoc* doc = ActiveDoc();
    ASSERT_EQ(doc->GetValidationLevel(), 0);
    // Removing the only data item raises the level to 2, and Save and Save As go off.
    ASSERT_EQ(doc->ExecuteCommand(RemoveDataItem(doc, 0)), S_OK);
    EXPECT_EQ(doc->GetValidationLevel(), 2);
    EXPECT_EQ(doc->GetValidationLevel(), doc->GetValidateProduct()->GetLevel());
    EXPECT_FALSE(Enabled(ID_FILE_SAVE));
    EXPECT_FALSE(Enabled(ID_FILE_SAVE_AS));
    // An empty manufacturer is a warning only.
    ASSERT_EQ(doc->GetCommandManager().Undo(), S_OK);
    EXPECT_EQ(doc->GetValidationLevel(), 0);
    ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdManufacturer>(doc->GetHolderProduct(), u"", kProductManufacturer)), S_OK);
    EXPECT_EQ(doc->GetValidationLevel(), 1);
    // Level 1 still allows saving.
    EXPECT_TRUE(Enabled(ID_FILE_SAVE));
    EXPECT_TRUE(Enabled(ID_FILE_SAVE_AS));
}

TEST_F(DocumentTest, TheDocumentKeepsACopyOfTheLastChangeOnlyWhenSenderHintAndCodeAreGiven)
{
    Start({Tyx("lamp.tyx")});
    HookDoc* doc = ActiveDoc();
    CTYXHolderProduct* product = doc->GetHolderProduct();
    CTYXHolderDataItem* item = product->GetDataItem(0);
    // No hint is kept before the first change.
    EXPECT_EQ(doc->GetLastChangeHint(), nullptr);

    ASSERT_EQ(doc->ExecuteCommand(MakeCommand<CmdManufacturer>(product, u"Other", kProductManufacturer)), S_OK);
    EXPECT_EQ(doc->GetLastChangedHolder(), product);
    ASSERT_NE(doc->GetLastChangeHint(), nullptr);
    // The kept hint carries the executed command's member bit.
    EXPECT_EQ(doc->GetLastChangeHint()->GetMask(), static_cast<MemberBit>(kProductManufacturer));

    CTYXMemberUnit hint;
    hint.SetMask(kProductGrossPrice);
    // The kept pointer is compared afterwards to show no case replaced it.
    const CTYXMemberUnit* kept = doc->GetLastChangeHint();
    struct Case {
        CTYXHolder* sender;
        CTYXMemberUnit* hint;
        ObserverCode code;
    };
    // Each case lacks one requirement: no sender, no hint, or a code other than a member change.
    // None may touch the last change.
    for (const Case& c : {Case{nullptr, &hint, kCodeMemberChanged}, Case{item, nullptr, kCodeMemberChanged},
                          Case{item, &hint, kCodeSubjectGone}}) {
        doc->OnObservedChange(c.sender, c.hint, c.code);
        EXPECT_EQ(doc->GetLastChangedHolder(), product);
        EXPECT_EQ(doc->GetLastChangeHint(), kept);
    }
    // The tree's show-member notification counts too; the hint is copied.
    doc->OnObservedChange(item, &hint, kCodeShowMember);
    EXPECT_EQ(doc->GetLastChangedHolder(), item);
    ASSERT_NE(doc->GetLastChangeHint(), nullptr);
    // The document keeps its own copy, not the caller's object, so the local hint may go out of
    // scope.
    EXPECT_NE(doc->GetLastChangeHint(), &hint);
    EXPECT_EQ(doc->GetLastChangeHint()->GetMask(), static_cast<MemberBit>(kProductGrossPrice));
}

// The command manager goes last, after both trees, with the removed child
// holders its commands keep (the sanitizer watches).
TEST_F(DocumentTest, ClosingADocumentWhoseCommandsHoldRemovedHoldersFreesThem)
{
    luminaire::ProductModel model = ValidProduct();
    // The data item is duplicated and the copy gets an extra light-emitting object, so the copy
    // has one at index 1.
    model.dataItems.push_back(model.dataItems[0]);
    model.dataItems[1].lightEmitting.push_back(Leo(u"side"));
    Start({Tyx("two.tyx", model)});
    HookDoc* doc = ActiveDoc();
    CTYXHolderDataItem* second = doc->GetHolderProduct()->GetDataItem(1);
    auto removeLeo = std::make_unique<CCmdAddRemoveHolder<CTYXHolderDataItem, CTYXHolderLightEmittingObj>>();
    removeLeo->SetHolder(second);
    removeLeo->SetObject(second->GetLightEmittingObj(1));
    removeLeo->SetDirection(FALSE);
    ASSERT_EQ(doc->ExecuteCommand(std::move(removeLeo)), S_OK);
    // Removing item 1 and then item 0, and undoing only the last step, leaves item 1 with its
    // removed object held by commands outside the tree.
    ASSERT_EQ(doc->ExecuteCommand(RemoveDataItem(doc, 1)), S_OK);
    ASSERT_EQ(doc->ExecuteCommand(RemoveDataItem(doc, 0)), S_OK);
    ASSERT_EQ(doc->GetCommandManager().Undo(), S_OK);
    EXPECT_EQ(doc->GetHolderProduct()->GetDataItemCount(), 1);
    // Saving first lets the close run without a prompt.
    ASSERT_TRUE(Click(ID_FILE_SAVE));
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    ui::testing::ProcessEvents();
    EXPECT_EQ(OpenDocs(), 0);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

// ---- Views and frames ----

TEST_F(DocumentTest, ValidateViewTreeFrameAndSelectionGoThroughTheApplicationAndTheViews)
{
    Start({Tyx("lamp.tyx")});
    HookDoc* doc = ActiveDoc();
    EXPECT_TRUE(Enabled(ID_VIEW_VALIDATE));
    // The click reaches the application with this document, and the menu item goes off once shown.
    ASSERT_TRUE(Click(ID_VIEW_VALIDATE));
    EXPECT_EQ(app->validateViewsFor, std::vector<CTYXEditorDoc*>{doc});
    EXPECT_TRUE(doc->IsValidateViewShown());
    EXPECT_FALSE(Enabled(ID_VIEW_VALIDATE));
    // A second direct request does not call the application again while the view counts as shown.
    doc->OnShowValidateView();
    EXPECT_EQ(app->validateViewsFor.size(), 1u);
    // Clearing the shown flag enables the menu item again.
    doc->SetValidateViewShown(FALSE);
    EXPECT_TRUE(Enabled(ID_VIEW_VALIDATE));

    // The tree frame comes from the application, which the fixture answers with the main frame.
    EXPECT_EQ(doc->OpenTreeFrame(), app->mainFrame);
    EXPECT_EQ(app->treeFramesFor, std::vector<CTYXEditorDoc*>{doc});

    HintView* view = ViewOf(doc);
    view->hints.clear();
    view->hintObjects.clear();
    CObject* argument = doc->GetHolderProduct();
    // A selection reaches the view as kHintSelection, with the argument as the hint object.
    doc->NotifySelection(argument);
    EXPECT_EQ(view->hints, std::vector<LPARAM>{kHintSelection});
    EXPECT_EQ(view->hintObjects, std::vector<CObject*>{argument});
}

// A document before its product is built (the framework deletes such a
// document after a refused New): every command copes.
TEST_F(DocumentTest, ADocumentWithoutAProductOffersNothingAndDoesNothing)
{
    Start();
    // Made from the runtime class, outside any template, so no product is built.
    auto doc = ui::CreateObjectAs<CTYXEditorDoc>(RUNTIME_CLASS(CTYXEditorDoc));
    ASSERT_NE(doc, nullptr);
    // Every listed command is off while there is no product.
    for (UINT id : std::initializer_list<UINT>{ID_EDIT_UNDO, ID_EDIT_REDO, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_EXPORT,
                                               ID_VIEW_VALIDATE})
        EXPECT_FALSE(StateOf(doc.get(), id).m_bEnabled) << id;
    // Each handler returns without a prompt, a dialog or a call to the application.
    doc->OnEditUndo();
    doc->OnEditRedo();
    doc->OnFileExport();
    doc->OnShowValidateView();
    EXPECT_TRUE(prompts.MessageBoxes().empty());
    EXPECT_TRUE(prompts.FileDialogs().empty());
    EXPECT_TRUE(app->validateViewsFor.empty());
    EXPECT_TRUE(FAILED(doc->ExportXml(dir.File("x.xml"))));
    EXPECT_EQ(doc->Revalidate(), 0);
    // With nothing to save, closing is allowed without asking.
    EXPECT_TRUE(doc->SaveModified());
    prompts.AnswerMessageBox(IDOK);
    // The save is refused with one box, and no file is created.
    EXPECT_FALSE(doc->OnSaveDocument(dir.File("x.tyx").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/x.tyx"));
    EXPECT_EQ(prompts.MessageBoxes().size(), 1u);
}

}  // namespace
}  // namespace doc_test
