// A number typed into a page and not left yet is never lost: each command of
// the frame (menu, toolbar, accelerator), a click in the tree and a change of
// page first commit it as leaving the field does, with the same message for
// a text that is no number: where the user goes back to correct it the
// command does not run, where the user gives it up the stored value returns
// and the command runs. Undo then takes back that very number, on every page
// that reads numbers. Apart from that, a save point that went with the whole
// history leaves the document modified.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/testing/test_data.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "Tools/TYXEditor/pages/data_item_general.h"
#include "Tools/TYXEditor/pages/data_item_geometry.h"
#include "Tools/TYXEditor/pages/lamp_data_color.h"
#include "Tools/TYXEditor/pages/lamp_data_general.h"
#include "Tools/TYXEditor/pages/lamp_data_llmf.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_geometry.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_photometry.h"
#include "Tools/TYXEditor/pages/photometric_obj_general.h"
#include "Tools/TYXEditor/pages/product_general.h"
#include "Tools/TYXEditor/pages/product_mounting.h"
#include "Tools/TYXEditor/res/dialogs/DataItemGeometry.h"
#include "Tools/TYXEditor/res/dialogs/LampDataColor.h"
#include "Tools/TYXEditor/res/dialogs/LampDataGeneral.h"
#include "Tools/TYXEditor/res/dialogs/LampDataLLMF.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjGeometry.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjPhotometry.h"
#include "Tools/TYXEditor/res/dialogs/PhotometricObjGeneral.h"
#include "Tools/TYXEditor/res/dialogs/ProductGeneral.h"
#include "Tools/TYXEditor/res/dialogs/ProductMounting.h"
#include "platform/ui/ddx.h"

namespace editor_test {
namespace {

// The product a TYX file holds.
luminaire::ProductModel FileModel(const std::u16string& path)
{
    luminaire::ProductModel model;
    ComPtr<IPersistFile> file;
    EXPECT_EQ(luminaire::CreateProduct(luminaire::ProductModel{}, IID_IPersistFile, file.ReleaseAndGetVoidAddressOf()),
              S_OK);
    if (!file || file->Load(path.c_str(), 0) != S_OK) {
        ADD_FAILURE() << "cannot read " << Utf16ToUtf8(path);
        return model;
    }
    EXPECT_EQ(luminaire::SnapshotOf(file.Get(), model), S_OK);
    return model;
}

std::string FileText(const std::u16string& path)
{
    std::ifstream in(std::filesystem::path(Utf16ToUtf8(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double ShownNumber(CWnd* page, int id)
{
    double value = NAN;
    return ui::ParseDialogDouble(ControlText(page, id), &value) ? value : NAN;
}

class TypedValues : public EditorTest {
protected:
    // The saved product open on its light-emitting object's Geometry page
    // (`before` done there), the text typed into HeightC90 and the field not
    // left. Each start has prompts of its own.
    void TypeHeight(const std::u16string& text, const std::function<void()>& before = nullptr)
    {
        scripted.reset();
        scripted = std::make_unique<ui::ScriptedPrompts>();
        path = Tyx("saved.tyx");
        Start({path});
        doc = Doc();
        ASSERT_NE(doc, nullptr);
        page = ShowPage<CTYXPropPageLightEmittingObjGeometry>(LeoEntry());
        ASSERT_NE(page, nullptr);
        ASSERT_NE(Form()->GetPropertySheet()->GetActiveIndex(), 1);
        if (before) before();
        stored = ControlText(page, IDC_LEOG_HEIGHT_C90);
        ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LEOG_HEIGHT_C90, text));
    }
    // The editor ended as the fixture ends it, for the next start.
    void Stop()
    {
        if (app) app->ExitInstance();
        app.reset();
        ui::testing::ProcessEvents();
        EXPECT_EQ(Prompts().Unexpected(), 0);
        scripted.reset();
    }
    ui::ScriptedPrompts& Prompts() { return scripted ? *scripted : prompts; }
    double HeldHeight() const { return ModelOf(doc).dataItems.at(0).lightEmitting.at(0).heightC90; }
    void Keys(const char* keys) { ui::testing::SendKeys(Main(), keys); }

    std::u16string path;
    std::u16string stored;  // the text of the stored height
    CTYXEditorDoc* doc = nullptr;
    CTYXPropertyPage* page = nullptr;
    std::unique_ptr<ui::ScriptedPrompts> scripted;
};

TEST_F(TypedValues, EveryCommandCommitsATypedNumberFirst)
{
    struct Case {
        const char* name;
        std::function<void()> before;  // done ahead of the typing
        std::function<void()> run;     // the user's command, the field not left
        std::function<void()> check;   // what the command did with the number
    };
    const std::u16string copy = dir.File("copy.tyx");
    const std::u16string xml = dir.File("out.xml");
        auto saved = [this](const std::u16string& file) {
        EXPECT_DOUBLE_EQ(FileModel(file).dataItems.at(0).lightEmitting.at(0).heightC90, 0.25);
    };
    const Case cases[] = {
        {"Ctrl+S saves it", nullptr, [this] { Keys("Ctrl+S"); },
         [&] {
             saved(path);
             EXPECT_FALSE(doc->IsModified());
         }},
        {"the toolbar's Save saves it", nullptr,
         [this] { EXPECT_TRUE(ui::testing::ClickToolbarButton(&Main()->GetToolBar(), ID_FILE_SAVE)); },
         [&] {
             saved(path);
             EXPECT_FALSE(doc->IsModified());
         }},
        {"Save As writes it",
         nullptr,
         [&] {
             Prompts().AnswerFileDialog(Chosen(copy));
             EXPECT_TRUE(Click(ID_FILE_SAVE_AS));
         },
         [&] { saved(copy); }},
        {"Close asks to save it",
         nullptr,
         [this] {
             Prompts().AnswerMessageBox(IDYES);
             EXPECT_TRUE(Click(ID_FILE_CLOSE));
         },
         [&] {
             EXPECT_EQ(Prompts().MessageBoxes().size(), 1u);
             EXPECT_EQ(OpenDocuments(), 0);
             saved(path);
         }},
        {"Exit asks to save it",
         nullptr,
         [this] {
             Prompts().AnswerMessageBox(IDCANCEL);
             EXPECT_TRUE(Click(ID_APP_EXIT));
         },
         [this] {
             EXPECT_EQ(Prompts().MessageBoxes().size(), 1u);
             EXPECT_EQ(OpenDocuments(), 1);
             EXPECT_EQ(HeldHeight(), 0.25);
         }},
        {"Redo no longer applies once the number is in",
         [this] {
             ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LEOG_HEIGHT_C0, u"1"));
             ui::testing::PressTab(page);
             Keys("Ctrl+Z");
             EXPECT_TRUE(doc->GetCommandManager().CanRedo());
         },
         [this] { EXPECT_TRUE(ui::testing::ClickMenuCommand(Main(), ID_EDIT_REDO)); },
         [this] {
             EXPECT_EQ(HeldHeight(), 0.25);
             EXPECT_EQ(ModelOf(doc).dataItems.at(0).lightEmitting.at(0).heightC0, 0.0);
             EXPECT_EQ(UndoSteps(), 1u);
             EXPECT_FALSE(doc->GetCommandManager().CanRedo());
         }},
        {"Import opens the other file",
         nullptr,
         [this] {
             Prompts().AnswerFileDialog(Chosen(Utf8ToUtf16(tyx::testing::TestData("ldt/absolute.ldt"))));
             EXPECT_TRUE(Click(ID_FILE_IMPORT));
         },
         [this] {
             EXPECT_EQ(OpenDocuments(), 2);
             EXPECT_EQ(HeldHeight(), 0.25);
         }},
        {"Export writes it",
         nullptr,
         [&] {
             Prompts().AnswerFileDialog(Chosen(xml));
             EXPECT_TRUE(Click(ID_FILE_EXPORT));
         },
         [&] {
             EXPECT_EQ(HeldHeight(), 0.25);
             EXPECT_NE(FileText(xml).find("0.25"), std::string::npos);
         }},
        {"a click in the tree shows the other entry", nullptr, [this] { EXPECT_TRUE(ClickEntry(Root())); },
         [this] {
             EXPECT_EQ(HeldHeight(), 0.25);
             EXPECT_EQ(Form()->GetCurrentViewHolder(), Root());
         }},
        {"a change of page shows the other page", nullptr, [this] { EXPECT_TRUE(ChooseTab(1)); },
         [this] {
             EXPECT_EQ(HeldHeight(), 0.25);
             EXPECT_EQ(Form()->GetPropertySheet()->GetActiveIndex(), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(TypeHeight(u"0.25", c.before));
        c.run();
        c.check();
        Stop();
    }
}

TEST_F(TypedValues, UndoTakesBackTheTypedNumberItself)
{
    ASSERT_NO_FATAL_FAILURE(TypeHeight(u"0.25"));
    // The Edit menu offers Undo for the typed number alone.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(HeldHeight(), 0.0);
    EXPECT_EQ(ControlText(page, IDC_LEOG_HEIGHT_C90), stored);
    EXPECT_EQ(UndoSteps(), 1u);
    EXPECT_TRUE(doc->GetCommandManager().CanRedo());
    // Leaving the field now changes nothing: the text is what the object holds.
    ui::testing::PressTab(page);
    EXPECT_EQ(UndoSteps(), 1u);
    EXPECT_TRUE(doc->GetCommandManager().CanRedo());
    Keys("Ctrl+Y");
    EXPECT_EQ(HeldHeight(), 0.25);
    EXPECT_DOUBLE_EQ(ShownNumber(page, IDC_LEOG_HEIGHT_C90), 0.25);
    EXPECT_EQ(Prompts().Unexpected(), 0);
}

// A text that is no number: the user is told as when leaving the field.
TEST_F(TypedValues, ATextThatIsNoNumberIsToldBeforeTheCommand)
{
    struct Case {
        const char* name;
        std::function<void()> answers;  // what the command itself asks, scripted
        std::function<void()> run;
        std::function<bool()> ran;  // whether the command did its work
        bool pageStays;
    };
    const Case cases[] = {
        {"Save As", [this] { Prompts().AnswerFileDialog(ui::FileDialogAnswer{}); },
         [this] { EXPECT_TRUE(Click(ID_FILE_SAVE_AS)); }, [this] { return !Prompts().FileDialogs().empty(); },
         true},
        {"Close", [this] { Prompts().AnswerMessageBox(IDNO); }, [this] { EXPECT_TRUE(Click(ID_FILE_CLOSE)); },
         [this] { return OpenDocuments() == 0; }, false},
        {"a click in the tree", nullptr, [this] { EXPECT_TRUE(ClickEntry(Root())); },
         [this] { return Form()->GetCurrentViewHolder() == Root() || Tree()->GetSelectedViewHolder() == Root(); },
         false},
        {"a change of page", nullptr, [this] { EXPECT_TRUE(ChooseTab(1)); },
         [this] { return Form()->GetPropertySheet()->GetActiveIndex() == 1; }, false},
    };
    for (const Case& c : cases) {
        for (const bool correct : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (correct ? ", back to correct it" : ", given up"));
            ASSERT_NO_FATAL_FAILURE(TypeHeight(u"1.2.3"));
            Prompts().AnswerMessageBox(correct ? IDOK : IDCANCEL);
            if (c.answers) c.answers();
            c.run();
            ASSERT_EQ(Prompts().MessageBoxes().size(), 1u);
            EXPECT_EQ(Prompts().MessageBoxes()[0].text, u"Error: not valid value");
            EXPECT_EQ(c.ran(), !correct);
            EXPECT_EQ(UndoSteps(), 0u);
            if (correct) {
                // The focus is back in the field, which waits for the
                // correction; the corrected number goes in before the command.
                EXPECT_EQ(ui::testing::FocusedControlId(page), IDC_LEOG_HEIGHT_C90);
                EXPECT_EQ(HeldHeight(), 0.0);
                ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LEOG_HEIGHT_C90, u"0.5"));
                c.run();
                EXPECT_TRUE(c.ran());
                if (OpenDocuments() > 0) {
                    EXPECT_EQ(HeldHeight(), 0.5);
                }
            } else {
                // The stored value is back.
                if (OpenDocuments() > 0) {
                    EXPECT_EQ(HeldHeight(), 0.0);
                }
                if (c.pageStays) {
                    EXPECT_EQ(ControlText(page, IDC_LEOG_HEIGHT_C90), stored);
                }
            }
            Stop();
        }
    }
}

// Every page that reads numbers: a typed number is committed by Undo before
// it is undone, and Redo brings it back.
TEST_F(TypedValues, EveryNumberEditOfEveryPageCommitsBeforeUndo)
{
    using Show = std::function<CTYXPropertyPage*()>;
    struct Row {
        const char* name;
        Show show;
        int control;
        const char16_t* typed;
        double value;
    };
    auto leo = [this] { return LeoEntry(); };
    auto lamp = [this] { return LeoEntry() ? LeoEntry()->LampDataViews().at(0).get() : nullptr; };
    auto photometric = [this] { return LeoEntry() ? LeoEntry()->GetPhotometricObjView() : nullptr; };
    const Row rows[] = {
        {"Product gross price", [this] { return ShowPage<CTYXPropPageProductAllgemein>(Root()); },
         IDC_PRODUCT_GROSSPRICE, u"99", 99},
        {"Product article id", [this] { return ShowPage<CTYXPropPageProductAllgemein>(Root()); },
         IDC_PRODUCT_ARTICLEID, u"12", 12},
        {"Product country", [this] { return ShowPage<CTYXPropPageProductAllgemein>(Root()); }, IDC_PRODUCT_COUNTRY,
         u"49", 49},
        {"Mounting distance", [this] { return ShowPage<CTYXPropPageProductMounting>(Root()); },
         IDC_MOUNTING_DISTANCE_0, u"2.75", 2.75},
        {"DataItem article id", [this] { return ShowPage<CTYXPropPageDataItemAllgemein>(DataItemEntry()); },
         IDC_ARTICLEID, u"816", 816},
        {"DataItem position X", [this] { return ShowPage<CTYXPropPageDataItemGeometry>(DataItemEntry()); },
         IDC_GEOMETRY_POSITION_X, u"0.125", 0.125},
        {"LEO height C90", [&] { return ShowPage<CTYXPropPageLightEmittingObjGeometry>(leo()); },
         IDC_LEOG_HEIGHT_C90, u"0.25", 0.25},
        {"LEO position X", [&] { return ShowPage<CTYXPropPageLightEmittingObjGeometry>(leo()); },
         IDC_LEOG_POSITION_X, u"0.5", 0.5},
        {"LEO LDC rotation", [&] { return ShowPage<CTYXPropPageLightEmittingObjPhotometry>(leo()); },
         IDC_LEOP_LDC_ROTATION, u"15", 15},
        {"PhotometricObj eta", [&] { return ShowPage<CTYXPropPagePhotometricObjAllgemein>(photometric()); },
         IDC_PO_ETA, u"0.8", 0.8},
        {"LampData lamps", [&] { return ShowPage<CTYXPropPageLampDataAllgemein>(lamp()); }, IDC_LAMPGEN_NOLAMPS,
         u"2", 2},
        {"LampData colour temperature", [&] { return ShowPage<CTYXPropPageLampDataColor>(lamp()); },
         IDC_LAMPCOLOR_TEMPERATURE, u"3500", 3500},
        {"LampData lifetime", [&] { return ShowPage<CTYXPropPageLampDataLLMF>(lamp()); }, IDC_LAMPLLMF_LIFETIME,
         u"20000", 20000},
    };
    ScopedTickCount clock(100000);
    Start({Tyx("numbers.tyx")});
    ASSERT_NE(Doc(), nullptr);
    CTYXCommandManager& history = Doc()->GetCommandManager();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTYXPropertyPage* shown = row.show();
        ASSERT_NE(shown, nullptr);
        const std::u16string before = ControlText(shown, row.control);
        const std::size_t steps = UndoSteps();
        ASSERT_TRUE(ui::testing::TypeInto(shown, row.control, row.typed));
        ASSERT_TRUE(Click(ID_EDIT_UNDO));
        EXPECT_EQ(UndoSteps(), steps + 1);
        EXPECT_TRUE(history.CanRedo());
        EXPECT_EQ(ControlText(shown, row.control), before);
        // Leaving the field issues nothing: its text is the object's.
        ui::testing::PressTab(shown);
        EXPECT_EQ(UndoSteps(), steps + 1);
        EXPECT_TRUE(history.CanRedo());
        EXPECT_EQ(ControlText(shown, row.control), before);
        ASSERT_TRUE(Click(ID_EDIT_REDO));
        EXPECT_DOUBLE_EQ(ShownNumber(shown, row.control), row.value);
        clock.Advance(5000);  // the next edit is a step of its own
    }
    EXPECT_EQ(Prompts().Unexpected(), 0);
}

// A reload the page did not cause (the document changed from elsewhere)
// keeps the number typed and not left yet: leaving the field commits it.
TEST_F(TypedValues, AReloadKeepsATypedNumberUntilItsFieldIsLeft)
{
    ASSERT_NO_FATAL_FAILURE(TypeHeight(u"0.25"));
    auto* holder = DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, LeoEntry()->GetHolder());
    ASSERT_NE(holder, nullptr);
    auto other = std::make_unique<CCmdForDoubleLEO>();
    other->InitCommand(holder, 1.5, static_cast<LONG>(LightEmittingObjMemberBit::kHeightC0), 0);
    ASSERT_EQ(LeoEntry()->ExecuteCommand(std::move(other)), S_OK);
    ui::testing::ProcessEvents();
    EXPECT_DOUBLE_EQ(ShownNumber(page, IDC_LEOG_HEIGHT_C0), 1.5);
    EXPECT_EQ(ControlText(page, IDC_LEOG_HEIGHT_C90), u"0.25");
    ui::testing::PressTab(page);
    EXPECT_EQ(HeldHeight(), 0.25);
    EXPECT_EQ(UndoSteps(), 2u);
    EXPECT_EQ(Prompts().Unexpected(), 0);
}

// A text the page commits when its field is left goes the same way.
TEST_F(TypedValues, ATypedCurrencyCodeIsCommittedBeforeSave)
{
    path = Tyx("currency.tyx");
    Start({path});
    CTYXPropertyPage* general = ShowPage<CTYXPropPageProductAllgemein>(Root());
    ASSERT_NE(general, nullptr);
    ASSERT_TRUE(ui::testing::TypeInto(general, IDC_PRODUCT_CURRENCY, u"usd"));
    Keys("Ctrl+S");
    EXPECT_EQ(FileModel(path).currency, u"USD");
    EXPECT_FALSE(Doc()->IsModified());
    EXPECT_EQ(Prompts().Unexpected(), 0);
}

// Saved, undone, then an edit the object refuses: the history is empty, the
// file holds what the window no longer shows.
TEST_F(TypedValues, ASavePointGoneWithTheWholeHistoryLeavesTheDocumentModified)
{
    const std::u16string path = Tyx("lux.tyx");
    Start({path});
    CTYXPropertyPage* general = ShowPage<CTYXPropPageDataItemAllgemein>(DataItemEntry());
    ASSERT_NE(general, nullptr);
    ASSERT_TRUE(ui::testing::TypeInto(general, IDC_MANUFACTURER, u"Lux"));
    ui::testing::PressTab(general);
    ui::testing::SendKeys(Main(), "Ctrl+S");
    ASSERT_EQ(FileModel(path).dataItems.at(0).manufacturer, u"Lux");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    CTYXPropertyPage* geometry = ShowPage<CTYXPropPageDataItemGeometry>(DataItemEntry());
    ASSERT_NE(geometry, nullptr);
    Prompts().AnswerFileDialog(Chosen(dir.File("missing.m3d")));
    Prompts().AnswerMessageBox(IDOK);  // the object does not accept it
    ASSERT_TRUE(ui::testing::ClickControl(geometry, IDC_GEOMETRY_LOAD_M3D));
    EXPECT_EQ(UndoSteps(), 0u);
    EXPECT_TRUE(Doc()->GetCommandManager().IsModifiedSinceSave());
    EXPECT_TRUE(Enabled(ID_FILE_SAVE));
    // Close asks, and Yes writes what the window shows.
    Prompts().AnswerMessageBox(IDYES);
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    EXPECT_EQ(OpenDocuments(), 0);
    EXPECT_EQ(FileModel(path).dataItems.at(0).manufacturer, u"Kest Lum");
    EXPECT_EQ(Prompts().MessageBoxes().size(), 2u);
    EXPECT_EQ(Prompts().Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
