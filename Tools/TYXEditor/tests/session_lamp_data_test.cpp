// A user's work on a lamp through the editor's windows. On the General page
// its numbers, dimmable flag and texts are edited, undone and redone. On the
// Color page a spectrum point is typed into the empty last row and an
// intensity changed, and the table, the preview and the colour temperature
// follow each step, its undo and its redo; the spectrum is saved to a text
// file and loaded from one (a damaged, an oversized and a missing file are
// refused with a message); a lamp without spectrum is given one and the undo
// takes it away again. On the LLMF / LSF page a row whose burning time has
// more decimals than the table shows is changed, moved and deleted. A lamp
// whose object lacks the tables says so; a lamp deleted while its page is
// typed into takes nothing of what was typed. A double click selects a whole
// number in the cells of the LMF, LLMF and spectrum tables and in a page edit.
#include "Tools/TYXEditor/tests/editor_fixture.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/pages/lamp_data_color.h"
#include "Tools/TYXEditor/pages/lamp_data_general.h"
#include "Tools/TYXEditor/pages/lamp_data_llmf.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_lmf.h"
#include "Tools/TYXEditor/res/dialogs/LampDataColor.h"
#include "Tools/TYXEditor/res/dialogs/LampDataGeneral.h"
#include "Tools/TYXEditor/res/dialogs/LampDataLLMF.h"

namespace editor_test {
namespace {

// The lamp with a spectrum and a maintenance table whose first burning time
// has four decimals, and a second lamp without either.
luminaire::ProductModel LampProduct()
{
    luminaire::ProductModel m = ValidProduct();
    luminaire::LampDataModel& lamp = m.dataItems[0].lightEmitting[0].lampData[0];
    lamp.colorTemperature = 3000;
    lamp.lifetime = 20;
    lamp.dimmable = 1;
    lamp.lampLoad = 12.500001;
    lamp.name = {{1033, u"main lamp"}, {1031, u"Hauptlampe"}};
    lamp.color = {{1033, u"warm white"}, {1031, u"warmweiss"}};
    lamp.spectrum = std::vector<luminaire::SpectrumPoint>{{400, 0.2}, {450, 0.6}, {500, 0.4}, {600, 0.9}, {650, 0.7}};
    lamp.burningTimes = std::vector<double>{1000.1234, 2000};
    lamp.lumenMaintenanceFactors = std::vector<double>{0.95, 0.9};
    lamp.survivalFactors = std::vector<double>{0.99, 0.97};
    luminaire::LampDataModel bare;
    bare.name = {{1033, u"bare lamp"}};
    bare.noLamps = 1;
    bare.colorTemperature = 2700;
    m.dataItems[0].lightEmitting[0].lampData.push_back(bare);
    return m;
}

class LampDataSessionTest : public EditorTest {
protected:
    CTYXViewHolder* LampEntry(std::size_t i) const
    {
        CTYXViewHolderLightEmittingObj* leo = LeoEntry(0);
        return leo && i < leo->LampDataViews().size() ? leo->LampDataViews()[i].get() : nullptr;
    }
    CTYXHolderLampData* LampHolder(std::size_t i) const
    {
        CTYXViewHolder* entry = LampEntry(i);
        return entry ? dynamic_cast<CTYXHolderLampData*>(entry->GetHolder()) : nullptr;
    }
    static std::vector<std::vector<std::u16string>> Cells(CMyTable& grid, int columns)
    {
        std::vector<std::vector<std::u16string>> rows;
        for (int r = 0; r < grid.GetItemCount(); ++r) {
            rows.emplace_back();
            for (int c = 0; c < columns; ++c) rows.back().push_back(grid.GetItemText(r, c));
        }
        return rows;
    }
    // A click on the cell, the text typed over the cell's, and Tab.
    void TypeIntoCell(CTYXPropertyPage* page, CMyTable& grid, int row, int column, const std::u16string& text)
    {
        ASSERT_TRUE(ui::testing::ClickListCell(&grid, row, column));
        ASSERT_TRUE(EditorOpen(grid));
        ui::testing::TypeText(QApplication::focusWidget(), text);
        ui::testing::PressTab(page);
        ui::testing::ProcessEvents();
    }
    static bool EditorOpen(CMyTable& grid)
    {
        CWnd* editor = grid.GetDlgItem(CMyTable::kEditorId);
        return editor && editor->IsWindowVisible();
    }
    std::u16string Shown(int id) const
    {
        std::u16string text;
        ActivePage()->GetDlgItemText(id, text);
        return text;
    }
    static QImage Picture(CSpectrumPreview& preview) { return preview.GetWidget()->grab().toImage(); }
    std::u16string LastMessage() const
    {
        return prompts.MessageBoxes().empty() ? std::u16string() : prompts.MessageBoxes().back().text;
    }
    std::u16string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::u16string path = dir.File(name);
        std::ofstream(Utf16ToUtf8(path), std::ios::binary) << bytes;
        return path;
    }
    static std::string ReadFile(const std::u16string& path)
    {
        std::ifstream in(Utf16ToUtf8(path), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
};

TEST_F(LampDataSessionTest, TheColorPageEditsSavesAndLoadsTheSpectrumWithItsPreviewAndTemperature)
{
    ScopedTickCount clock(10000);
    Start({Tyx("lamp.tyx", LampProduct())});
    auto* page = ShowPage<CTYXPropPageLampDataColor>(LampEntry(0), 2);
    ASSERT_NE(page, nullptr);
    CTYXHolderLampData* lamp = LampHolder(0);
    CMyTable& grid = page->GetGrid();
    CTYXCommandManager& manager = Doc()->GetCommandManager();
    using Rows = std::vector<std::vector<std::u16string>>;
    const Rows original = {{u"400", u"0.200000"}, {u"450", u"0.600000"}, {u"500", u"0.400000"},
                           {u"600", u"0.900000"}, {u"650", u"0.700000"}, {u"", u""}};
    EXPECT_EQ(Cells(grid, 2), original);
    EXPECT_EQ(Shown(IDC_LAMPCOLOR_TEMPERATURE), u"3000");
    EXPECT_FALSE(ui::testing::IsControlVisible(page, IDC_LAMPCOLOR_NOT_AVAILABLE));

    // In the empty last row only the wavelength may be typed.
    ASSERT_TRUE(ui::testing::ClickListCell(&grid, 5, 1));
    EXPECT_FALSE(EditorOpen(grid));

    // A new point: the table, the preview and the temperature together.
    const QImage before = Picture(page->GetPreview());
    TypeIntoCell(page, grid, 5, 0, u"550");
    Rows added = original;
    added.insert(added.begin() + 3, {u"550", u"0.000000"});
    EXPECT_EQ(Cells(grid, 2), added);
    const QImage withPoint = Picture(page->GetPreview());
    EXPECT_NE(withPoint, before);
    const std::u16string addedTemperature = Shown(IDC_LAMPCOLOR_TEMPERATURE);
    EXPECT_NE(addedTemperature, u"3000");
    EXPECT_EQ(addedTemperature, Utf8ToUtf16(std::to_string(lamp->GetColorTemperature())));
    EXPECT_EQ(manager.GetCount(), 1u);

    // Its intensity, with a decimal comma.
    TypeIntoCell(page, grid, 3, 1, u"0,8");
    EXPECT_EQ(grid.GetItemText(3, 1), u"0.800000");
    EXPECT_NE(Picture(page->GetPreview()), withPoint);
    const std::u16string changedTemperature = Shown(IDC_LAMPCOLOR_TEMPERATURE);
    EXPECT_NE(changedTemperature, addedTemperature);
    // Equal to three decimals: nothing is issued.
    TypeIntoCell(page, grid, 3, 1, u"0.8004");
    EXPECT_EQ(manager.GetCount(), 2u);

    // Undo and redo with the page open, each refreshing all three.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Cells(grid, 2), added);
    EXPECT_EQ(Picture(page->GetPreview()), withPoint);
    EXPECT_EQ(Shown(IDC_LAMPCOLOR_TEMPERATURE), addedTemperature);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Cells(grid, 2), original);
    EXPECT_EQ(Shown(IDC_LAMPCOLOR_TEMPERATURE), u"3000");
    EXPECT_EQ(Picture(page->GetPreview()), before);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(grid.GetItemText(3, 1), u"0.800000");
    EXPECT_EQ(Shown(IDC_LAMPCOLOR_TEMPERATURE), changedTemperature);
    EXPECT_EQ(manager.GetCount(), 2u);

    // An undo while a cell is being typed into refills the table: the typed
    // text is dropped, never written into the row that now stands there.
    ASSERT_TRUE(ui::testing::ClickListCell(&grid, 0, 1));
    ui::testing::TypeText(QApplication::focusWidget(), u"0.3");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    ui::testing::PressTab(page);
    EXPECT_FALSE(EditorOpen(grid));
    EXPECT_EQ(grid.GetItemText(0, 1), u"0.200000");
    EXPECT_EQ(grid.GetItemText(3, 1), u"0.000000");
    EXPECT_EQ(manager.GetCount(), 2u);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(grid.GetItemText(3, 1), u"0.800000");

    // Refused: a wavelength with a fraction, one outside the range, one
    // the lamp has, an intensity above 1. Nothing is issued.
    for (const auto& [row, column, text] : std::vector<std::tuple<int, int, std::u16string>>{
             {6, 0, u"560.5"}, {6, 0, u"781"}, {6, 0, u"450"}, {0, 0, u"500"}, {0, 1, u"1.5"}, {0, 1, u"x"}}) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        prompts.AnswerMessageBox(IDOK);
        TypeIntoCell(page, grid, row, column, text);
        EXPECT_EQ(LastMessage(), u"Error: not valid value");
        EXPECT_EQ(manager.GetCount(), 2u);
    }
    EXPECT_EQ(grid.GetItemText(0, 0), u"400");

    // Saved: the lamp's points as text lines.
    const std::u16string saved = dir.File("spectrum.txt");
    prompts.AnswerFileDialog(Chosen(saved));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LAMPCOLOR_SAVE));
    EXPECT_EQ(ReadFile(saved), "400\t0.200000\r\n450\t0.600000\r\n500\t0.400000\r\n550\t0.800000\r\n"
                               "600\t0.900000\r\n650\t0.700000\r\n");
    // A folder that is not there: the message names the file and why.
    const std::u16string nowhere = dir.File("missing/spectrum.txt");
    const std::size_t boxes = prompts.MessageBoxes().size();
    prompts.AnswerFileDialog(Chosen(nowhere));
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LAMPCOLOR_SAVE));
    ASSERT_EQ(prompts.MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(LastMessage().rfind(u"Error: Can not save\n" + nowhere + u"\n", 0), 0u) << Utf16ToUtf8(LastMessage());

    // Refused files: two points, more than a spectrum file holds, none.
    std::string large;
    while (large.size() <= kMaxSpectrumFileBytes) large += "500\t0.5\r\n";
    const std::u16string missing = dir.File("absent.txt");
    const struct {
        const char* name;
        std::u16string path;
        std::u16string message;
    } refused[] = {
        {"two lines", WriteFile("two.txt", "500\t1\r\n550\t1\r\n"), u"Error: Invalid file format."},
        {"no numbers", WriteFile("words.txt", "wavelength intensity\r\n"), u"Error: Invalid file format."},
        {"too large", WriteFile("large.txt", large), u"Error: Invalid file format."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        prompts.AnswerFileDialog(Chosen(r.path));
        prompts.AnswerMessageBox(IDOK);
        ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LAMPCOLOR_LOAD));
        EXPECT_EQ(LastMessage(), r.message);
        EXPECT_EQ(grid.GetItemCount(), 7);
        EXPECT_EQ(manager.GetCount(), 2u);
    }
    prompts.AnswerFileDialog(Chosen(missing));
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LAMPCOLOR_LOAD));
    EXPECT_NE(LastMessage().find(missing), std::u16string::npos) << Utf16ToUtf8(LastMessage());
    EXPECT_EQ(manager.GetCount(), 2u);

    // A valid file replaces table, preview and temperature in one step.
    const QImage edited = Picture(page->GetPreview());
    prompts.AnswerFileDialog(Chosen(WriteFile("three.txt", "450\t0.6\r\n550\t1\r\n650\t0,8\r\n")));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LAMPCOLOR_LOAD));
    EXPECT_EQ(Cells(grid, 2), (Rows{{u"450", u"0.600000"}, {u"550", u"1.000000"}, {u"650", u"0.800000"}, {u"", u""}}));
    EXPECT_NE(Picture(page->GetPreview()), edited);
    EXPECT_NE(Shown(IDC_LAMPCOLOR_TEMPERATURE), changedTemperature);
    EXPECT_EQ(manager.GetCount(), 3u);
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(grid.GetItemCount(), 7);
    EXPECT_EQ(Shown(IDC_LAMPCOLOR_TEMPERATURE), changedTemperature);

    // The colour temperature typed: one step; tabbing through changes
    // nothing; a fraction is refused.
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LAMPCOLOR_TEMPERATURE, u"4000"));
    ui::testing::PressTab(page);
    EXPECT_EQ(lamp->GetColorTemperature(), 4000);
    EXPECT_EQ(manager.GetCount(), 3u);
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_LAMPCOLOR_TEMPERATURE));
    ui::testing::PressTab(page);
    EXPECT_EQ(manager.GetCount(), 3u);
    clock.Advance(2000);
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LAMPCOLOR_TEMPERATURE, u"4500.5"));
    ui::testing::PressTab(page);
    EXPECT_EQ(LastMessage(), u"Error: not valid value");
    EXPECT_EQ(lamp->GetColorTemperature(), 4000);
    EXPECT_EQ(Shown(IDC_LAMPCOLOR_TEMPERATURE), u"4000");

    // Insert row: an empty row above the selected one, its wavelength cell
    // open; the point typed there goes into its place in the table.
    const std::size_t stepsBefore = manager.GetCount();
    ASSERT_TRUE(ui::testing::ClickListCell(&grid, 1, 0));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LAMPCOLOR_INSERT_ROW));
    ASSERT_TRUE(EditorOpen(grid));
    EXPECT_EQ(grid.GetItemText(1, 0), u"");
    ui::testing::TypeText(QApplication::focusWidget(), u"420");
    ui::testing::PressTab(page);
    EXPECT_EQ(manager.GetCount(), stepsBefore + 1);
    EXPECT_EQ(grid.GetItemCount(), 8);
    EXPECT_EQ(grid.GetItemText(1, 0), u"420");
    EXPECT_EQ(grid.GetItemText(1, 1), u"0.000000");
    EXPECT_EQ(grid.GetItemText(2, 0), u"450");
    // Deleting the selected point, and its undo.
    ASSERT_TRUE(ui::testing::ClickListCell(&grid, 2, 0));
    ui::testing::PressTab(page);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LAMPCOLOR_DELETE_ROW));
    EXPECT_EQ(grid.GetItemText(2, 0), u"500");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(grid.GetItemText(2, 0), u"450");
    EXPECT_EQ(grid.GetItemText(2, 1), u"0.600000");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(LampDataSessionTest, TheFirstSpectrumOfALampIsTakenAwayByItsUndo)
{
    Start({Tyx("bare.tyx", LampProduct())});
    auto* page = ShowPage<CTYXPropPageLampDataColor>(LampEntry(1), 2);
    ASSERT_NE(page, nullptr);
    CMyTable& grid = page->GetGrid();
    EXPECT_EQ(grid.GetItemCount(), 1);
    EXPECT_EQ(Shown(IDC_LAMPCOLOR_TEMPERATURE), u"2700");
    prompts.AnswerFileDialog(Chosen(WriteFile("three.txt", "450\t0.6\r\n550\t1\r\n650\t0.8\r\n")));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LAMPCOLOR_LOAD));
    EXPECT_EQ(grid.GetItemCount(), 4);
    EXPECT_NE(Shown(IDC_LAMPCOLOR_TEMPERATURE), u"2700");

    ASSERT_TRUE(Enabled(ID_EDIT_UNDO));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(grid.GetItemCount(), 1);
    EXPECT_EQ(Shown(IDC_LAMPCOLOR_TEMPERATURE), u"2700");
    const luminaire::LampDataModel undone = ModelOf(Doc()).dataItems[0].lightEmitting[0].lampData[1];
    EXPECT_FALSE(undone.spectrum.has_value());
    EXPECT_EQ(undone.colorTemperature, 2700);
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_EQ(grid.GetItemCount(), 4);
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);
}

TEST_F(LampDataSessionTest, PointsTypedWithoutLightKeepTheLampsColourTemperature)
{
    const std::u16string path = Tyx("dark.tyx", LampProduct());
    Start({path});
    auto* page = ShowPage<CTYXPropPageLampDataColor>(LampEntry(1), 2);
    ASSERT_NE(page, nullptr);
    CMyTable& grid = page->GetGrid();
    ASSERT_EQ(grid.GetItemCount(), 1);
    ASSERT_EQ(Shown(IDC_LAMPCOLOR_TEMPERATURE), u"2700");
    // Each wavelength into the empty last row; its intensity stays 0.
    for (const char16_t* wavelength : {u"450", u"550", u"650"}) {
        SCOPED_TRACE(Utf16ToUtf8(wavelength));
        TypeIntoCell(page, grid, grid.GetItemCount() - 1, 0, wavelength);
        EXPECT_EQ(Shown(IDC_LAMPCOLOR_TEMPERATURE), u"2700");
        EXPECT_EQ(LampHolder(1)->GetColorTemperature(), 2700);
    }
    ASSERT_EQ(grid.GetItemCount(), 4);
    EXPECT_EQ(UndoSteps(), 3u);

    ASSERT_TRUE(Click(ID_FILE_SAVE));
    ASSERT_TRUE(Click(ID_FILE_CLOSE));
    prompts.AnswerFileDialog(Chosen(path));
    ASSERT_TRUE(Click(ID_FILE_OPEN));
    const luminaire::LampDataModel saved = ModelOf(Doc()).dataItems[0].lightEmitting[0].lampData[1];
    ASSERT_TRUE(saved.spectrum.has_value());
    EXPECT_EQ(saved.spectrum->size(), 3u);
    EXPECT_EQ(saved.colorTemperature, 2700);
    EXPECT_EQ(prompts.MessageBoxes().size(), 0u);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(LampDataSessionTest, TheLLMFPageKeepsTheExactBurningTimeOfEachRow)
{
    ScopedTickCount clock(10000);
    Start({Tyx("llmf.tyx", LampProduct())});
    auto* page = ShowPage<CTYXPropPageLampDataLLMF>(LampEntry(0), 1);
    ASSERT_NE(page, nullptr);
    CTYXHolderLampData* lamp = LampHolder(0);
    CMyTable& grid = page->GetGrid();
    CTYXCommandManager& manager = Doc()->GetCommandManager();
    using Rows = std::vector<std::vector<std::u16string>>;
    EXPECT_EQ(Cells(grid, 3), (Rows{{u"1000.123", u"0.950", u"0.990"}, {u"2000.000", u"0.900", u"0.970"}, {u"", u"", u""}}));
    EXPECT_EQ(Shown(IDC_LAMPLLMF_LIFETIME), u"20");
    auto rows = [&] {
        std::vector<TYX_LLMF> r;
        EXPECT_EQ(lamp->GetLLMFArray(r), S_OK);
        return r;
    };

    // The row read from the file with four decimals: a factor changed, the
    // time moved, both undone.
    TypeIntoCell(page, grid, 0, 2, u"0.9");
    EXPECT_EQ(rows()[0], (TYX_LLMF{1000.1234, 0.95, 0.9}));
    TypeIntoCell(page, grid, 0, 2, u"0.9004");
    EXPECT_EQ(manager.GetCount(), 1u);
    TypeIntoCell(page, grid, 0, 0, u"1500");
    EXPECT_EQ(rows()[0], (TYX_LLMF{1500, 0.95, 0.9}));
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(rows()[0].burningTime, 1000.1234);
    EXPECT_EQ(grid.GetItemText(0, 0), u"1000.123");

    // Deleted from its selected row, and back with its factors.
    ASSERT_TRUE(ui::testing::ClickListCell(&grid, 0, 1));
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LAMPLLMF_DELETE_ROW));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(grid.GetItemText(0, 0), u"2000.000");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(rows()[0], (TYX_LLMF{1000.1234, 0.95, 0.9}));

    // A new time, cut to three decimals; a large one kept exactly.
    TypeIntoCell(page, grid, 2, 0, u"1000.12345");
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(rows()[0], (TYX_LLMF{1000.123, 0, 0}));
    EXPECT_EQ(rows()[1].burningTime, 1000.1234);
    TypeIntoCell(page, grid, 3, 0, u"3000000.5");
    EXPECT_EQ(rows().back().burningTime, 3000000.5);
    const std::size_t steps = manager.GetCount();

    // Refused: no time above 0, one the table has, one whose thousandths a
    // double no longer holds exactly, a factor above 1.
    for (const auto& [row, column, text] : std::vector<std::tuple<int, int, std::u16string>>{
             {4, 0, u"0"}, {4, 0, u"-5"}, {4, 0, u"0.0004"}, {4, 0, u"2000"}, {4, 0, u"99999999999999999"},
             {0, 0, u"2000"}, {0, 1, u"1.01"}}) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        prompts.AnswerMessageBox(IDOK);
        TypeIntoCell(page, grid, row, column, text);
        EXPECT_EQ(LastMessage(), u"Error: not valid value");
        EXPECT_EQ(manager.GetCount(), steps);
    }
    // Delete on the empty last row.
    prompts.AnswerMessageBox(IDOK);
    ASSERT_TRUE(ui::testing::ClickListCell(&grid, 4, 0));
    ui::testing::PressTab(page);
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LAMPLLMF_DELETE_ROW));
    EXPECT_EQ(LastMessage(), u"Error: not valid value");
    EXPECT_EQ(rows().size(), 4u);

    // The lifetime: one step when typed, none when tabbed through.
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LAMPLLMF_LIFETIME, u"25"));
    ui::testing::PressTab(page);
    EXPECT_EQ(lamp->GetLifetime(), 25);
    EXPECT_EQ(manager.GetCount(), steps + 1);
    ASSERT_TRUE(ui::testing::FocusControl(page, IDC_LAMPLLMF_LIFETIME));
    ui::testing::PressTab(page);
    EXPECT_EQ(manager.GetCount(), steps + 1);
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(LampDataSessionTest, ALampWithoutTheTablesShowsThatTheyAreNotAvailable)
{
    Start();
    UseHookedDocuments();
    auto* doc = dynamic_cast<HookedEditorDoc*>(Open(Tyx("old.tyx", LampProduct())));
    ASSERT_NE(doc, nullptr);
    doc->hook->RefuseInterface(IID_ILampData2);
    doc->hook->RefuseInterface(IID_ILampData3);
    const struct {
        int index;
        int title;
        int notAvailable;
        std::vector<int> disabled;
    } pages[] = {
        {1, IDC_LAMPLLMF_TITLE, IDC_LAMPLLMF_NOT_AVAILABLE,
         {IDC_LAMPLLMF_GRID, IDC_LAMPLLMF_DELETE_ROW, IDC_LAMPLLMF_LIFETIME}},
        {2, IDC_LAMPCOLOR_TITLE, IDC_LAMPCOLOR_NOT_AVAILABLE,
         {IDC_LAMPCOLOR_GRID, IDC_LAMPCOLOR_DELETE_ROW, IDC_LAMPCOLOR_TEMPERATURE}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.index);
        auto* page = ShowPage<CTYXPropertyPage>(LampEntry(0), p.index);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(ui::testing::IsControlVisible(page, p.notAvailable));
        EXPECT_FALSE(ui::testing::IsControlVisible(page, p.title));
        for (int id : p.disabled) EXPECT_FALSE(ui::testing::IsControlEnabled(page, id)) << id;
    }
    EXPECT_TRUE(ui::testing::IsControlEnabled(ActivePage(), IDC_LAMPCOLOR_LOAD));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(LampDataSessionTest, TheGeneralPageEditsTheNumbersDimmableAndTexts)
{
    ScopedTickCount clock(10000);
    Start({Tyx("general.tyx", LampProduct())});
    auto* page = ShowPage<CTYXPropPageLampDataAllgemein>(LampEntry(0), 0);
    ASSERT_NE(page, nullptr);
    CTYXHolderLampData* lamp = LampHolder(0);
    CTYXCommandManager& manager = Doc()->GetCommandManager();
    auto checked = [&] {
        return ActivePage()->GetDlgItem(IDC_LAMPGEN_DIMMABLE)->SendMessage(BM_GETCHECK, 0, 0) == BST_CHECKED;
    };
    CComboBox* combo = dynamic_cast<CComboBox*>(page->GetDlgItem(IDC_TEXT_LANGUAGE));
    auto item = [&](LANGID language) {
        for (int i = 0; combo && i < combo->GetCount(); ++i)
            if (combo->GetItemData(i) == language) return i;
        return -1;
    };
    EXPECT_TRUE(checked());
    EXPECT_EQ(Shown(IDC_LAMPGEN_NOLAMPS), u"1");
    EXPECT_EQ(Shown(IDC_LAMPGEN_TOTALFLUX), u"1200");
    ASSERT_GE(item(1033), 0);
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_TEXT_LANGUAGE, item(1033)));
    EXPECT_EQ(Shown(IDC_LAMPGEN_NAME), u"main lamp");
    EXPECT_EQ(Shown(IDC_LAMPGEN_COLOR), u"warm white");

    // Unchecked: one command with 0.
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_LAMPGEN_DIMMABLE));
    EXPECT_EQ(lamp->GetDimmable(), 0);
    EXPECT_EQ(manager.GetCount(), 1u);
    // Equal to five decimals: nothing; tabbing through the edits: nothing.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LAMPGEN_LAMPLOAD, u"12.5"));
    ui::testing::PressTab(page);
    EXPECT_EQ(lamp->GetLampLoad(), 12.500001);
    for (int id : {IDC_LAMPGEN_NOLAMPS, IDC_LAMPGEN_TOTALFLUX, IDC_LAMPGEN_CORRECTIONFACTOR}) {
        ASSERT_TRUE(ui::testing::FocusControl(page, id));
        ui::testing::PressTab(page);
    }
    EXPECT_EQ(manager.GetCount(), 1u);

    // Numbers taken when the focus leaves them.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LAMPGEN_TOTALFLUX, u"1300"));
    ui::testing::PressTab(page);
    EXPECT_EQ(lamp->GetTotalFlux(), 1300);
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LAMPGEN_NOLAMPS, u"2"));
    ui::testing::PressTab(page);
    EXPECT_EQ(lamp->GetNoLamps(), 2);
    EXPECT_EQ(manager.GetCount(), 3u);
    // Not a number, and Cancel: the holder's value comes back.
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LAMPGEN_TOTALFLUX, u"13x"));
    prompts.AnswerMessageBox(IDCANCEL);
    ui::testing::PressTab(page);
    EXPECT_EQ(LastMessage(), u"Error: not valid value");
    EXPECT_EQ(Shown(IDC_LAMPGEN_TOTALFLUX), u"1300");
    EXPECT_EQ(manager.GetCount(), 3u);

    // Undo and redo with the page open.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Shown(IDC_LAMPGEN_NOLAMPS), u"1");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(Shown(IDC_LAMPGEN_TOTALFLUX), u"1200");
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_TRUE(checked());
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    ASSERT_TRUE(Click(ID_EDIT_REDO));
    EXPECT_FALSE(checked());
    EXPECT_EQ(Shown(IDC_LAMPGEN_NOLAMPS), u"2");
    EXPECT_EQ(manager.GetCount(), 3u);

    // The texts of the language chosen; the choice survives a page switch.
    ASSERT_GE(item(1031), 0);
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_TEXT_LANGUAGE, item(1031)));
    EXPECT_EQ(Shown(IDC_LAMPGEN_NAME), u"Hauptlampe");
    clock.Advance(2000);
    ASSERT_TRUE(ui::testing::TypeInto(page, IDC_LAMPGEN_COLOR, u"neutral"));
    EXPECT_EQ(lamp->GetColorText(1031), u"neutral");
    EXPECT_EQ(lamp->GetColorText(1033), u"warm white");
    ASSERT_TRUE(ChooseTab(2));
    ASSERT_TRUE(ChooseTab(0));
    ASSERT_EQ(ActivePage(), page);
    EXPECT_EQ(Shown(IDC_LAMPGEN_NAME), u"Hauptlampe");
    EXPECT_EQ(Shown(IDC_LAMPGEN_COLOR), u"neutral");
    // Another lamp shown in between: the entry keeps the language chosen.
    ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_TEXT_LANGUAGE, item(1033)));
    page = ShowPage<CTYXPropPageLampDataAllgemein>(LampEntry(1), 0);
    ASSERT_NE(page, nullptr);
    page = ShowPage<CTYXPropPageLampDataAllgemein>(LampEntry(0), 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Shown(IDC_LAMPGEN_NAME), u"main lamp");
    EXPECT_EQ(Shown(IDC_LAMPGEN_NOLAMPS), u"2");
    EXPECT_FALSE(checked());

    // Adding a language disables the numbers and Dimmable; Escape ends it.
    ASSERT_TRUE(ui::testing::ClickControl(page, IDC_TEXT_ADD_LANGUAGE));
    ASSERT_TRUE(page->IsAddingLanguage());
    for (int id : {IDC_LAMPGEN_NOLAMPS, IDC_LAMPGEN_LAMPLOAD, IDC_LAMPGEN_DIMMABLE, IDC_LAMPGEN_COLORINDEX,
                   IDC_LAMPGEN_TOTALFLUX, IDC_LAMPGEN_CORRECTIONFACTOR, IDC_LAMPGEN_TOTALLOAD})
        EXPECT_FALSE(ui::testing::IsControlEnabled(page, id)) << id;
    ui::testing::PressEscape(page);
    EXPECT_FALSE(page->IsAddingLanguage());
    EXPECT_TRUE(ui::testing::IsControlEnabled(page, IDC_LAMPGEN_TOTALFLUX));
    EXPECT_TRUE(ui::testing::IsControlEnabled(page, IDC_LAMPGEN_DIMMABLE));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(LampDataSessionTest, ALampDeletedWhileItsPageIsTypedIntoTakesATypedNumberFirstAndACellNothing)
{
    Start();
    // A cell of either table, the colour temperature, a number of the
    // General page: each typed into, then the lamp deleted from the menu. A
    // number typed into a field goes in before the command runs, as leaving
    // the field would take it; a cell's text goes nowhere.
    const struct {
        int page;
        int edit;  // 0: the table's first intensity or factor cell
        const char16_t* text;
    } cases[] = {{1, 0, u"0.5"}, {2, 0, u"0.5"}, {2, IDC_LAMPCOLOR_TEMPERATURE, u"5000"},
                 {0, IDC_LAMPGEN_TOTALFLUX, u"999"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Each in a document of its own.
        ASSERT_NE(Open(Tyx("delete" + std::to_string(c.page) + std::to_string(c.edit) + ".tyx", LampProduct())),
                  nullptr);
        CTYXViewHolderLightEmittingObj* leo = LeoEntry(0);
        ASSERT_NE(leo, nullptr);
        auto* page = ShowPage<CTYXPropertyPage>(LampEntry(0), c.page);
        ASSERT_NE(page, nullptr);
        if (c.edit) {
            ASSERT_TRUE(ui::testing::FocusControl(page, c.edit));
            ASSERT_TRUE(ui::testing::TypeInto(page, c.edit, c.text));
        } else {
            CMyTable* grid = c.page == 1 ? &static_cast<CTYXPropPageLampDataLLMF*>(page)->GetGrid()
                                         : &static_cast<CTYXPropPageLampDataColor*>(page)->GetGrid();
            ASSERT_TRUE(ui::testing::ClickListCell(grid, 0, 1));
            ui::testing::TypeText(QApplication::focusWidget(), c.text);
        }
        const std::size_t steps = Doc()->GetCommandManager().GetCount();
        ASSERT_TRUE(Click(ID_DELETE_OBJ));
        ui::testing::ProcessEvents();
        EXPECT_EQ(leo->LampDataViews().size(), 1u);
        const bool committed = c.edit != 0;
        EXPECT_EQ(Doc()->GetCommandManager().GetCount(), steps + (committed ? 2 : 1));
        ASSERT_TRUE(Click(ID_EDIT_UNDO));
        ASSERT_EQ(leo->LampDataViews().size(), 2u);
        // Back with the typed number; one more Undo takes it back.
        auto expectLamp = [](const luminaire::ProductModel& model, LONG temperature, double flux) {
            bool found = false;
            for (const luminaire::LampDataModel& l : model.dataItems[0].lightEmitting[0].lampData) {
                if (!l.burningTimes) continue;
                found = true;
                EXPECT_EQ(l.lumenMaintenanceFactors->at(0), 0.95);
                ASSERT_TRUE(l.spectrum.has_value());
                EXPECT_EQ(l.spectrum->at(0).value, 0.2);
                EXPECT_EQ(l.colorTemperature, temperature);
                EXPECT_EQ(l.totalFlux, flux);
            }
            EXPECT_TRUE(found);
        };
        const bool temperature = c.edit == IDC_LAMPCOLOR_TEMPERATURE;
        const bool flux = c.edit == IDC_LAMPGEN_TOTALFLUX;
        expectLamp(ModelOf(Doc()), temperature ? 5000 : 3000, flux ? 999 : 1200);
        if (committed) {
            ASSERT_TRUE(Click(ID_EDIT_UNDO));
            expectLamp(ModelOf(Doc()), 3000, 1200);
        }
    }
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(LampDataSessionTest, ACellTypedIntoIsTakenWhenAnotherPageIsChosen)
{
    Start({Tyx("tab.tyx", LampProduct())});
    auto* page = ShowPage<CTYXPropPageLampDataLLMF>(LampEntry(0), 1);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ui::testing::ClickListCell(&page->GetGrid(), 0, 1));
    ui::testing::TypeText(QApplication::focusWidget(), u"0.5");
    ASSERT_TRUE(ChooseTab(2));
    std::vector<TYX_LLMF> rows;
    ASSERT_EQ(LampHolder(0)->GetLLMFArray(rows), S_OK);
    EXPECT_EQ(rows[0].lumenMaintenance, 0.5);
    EXPECT_EQ(Doc()->GetCommandManager().GetCount(), 1u);
}

// The table of a page that shows one.
CMyTable* GridOf(CTYXPropertyPage* page)
{
    if (auto* lmf = dynamic_cast<CTYXPropPageLightEmittingObjLMF*>(page)) return &lmf->GetTable();
    if (auto* llmf = dynamic_cast<CTYXPropPageLampDataLLMF*>(page)) return &llmf->GetGrid();
    if (auto* color = dynamic_cast<CTYXPropPageLampDataColor*>(page)) return &color->GetGrid();
    return nullptr;
}

// The text a double click left selected in the focused edit.
std::u16string SelectedText()
{
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return edit ? edit->selectedText().toStdU16String() : u"<no edit>";
}

TEST_F(LampDataSessionTest, ADoubleClickSelectsAWholeNumberInTableCellsAndPageEdits)
{
    luminaire::ProductModel product = LampProduct();
    luminaire::LightEmittingObjModel& leo = product.dataItems[0].lightEmitting[0];
    leo.maintenanceIntervals = std::vector<double>{1000};
    leo.maintenanceFactors = {std::vector<double>{0.9}, std::vector<double>{0.85}, std::vector<double>{0.8},
                              std::vector<double>{0.7}};
    Start({Tyx("double.tyx", product)});
    auto lmfNormal = [&] {
        std::vector<TYX_LMF> rows;
        EXPECT_EQ(dynamic_cast<CTYXHolderLightEmittingObj*>(LeoEntry(0)->GetHolder())->GetLMFArray(rows), S_OK);
        return rows.empty() ? -1.0 : rows[0].normal;
    };
    auto llmfMaintenance = [&] {
        std::vector<TYX_LLMF> rows;
        EXPECT_EQ(LampHolder(0)->GetLLMFArray(rows), S_OK);
        return rows.empty() ? -1.0 : rows[0].lumenMaintenance;
    };
    auto spectrumAt400 = [&] {
        TYX_SPECTRUM_VALUE point{};
        return LampHolder(0)->GetSpectrumValue(400, point) ? point.intensity : -1.0;
    };

    // A cell double-clicked: the first click opens its editor, the second
    // selects the whole number, and what is typed replaces it.
    struct Cell {
        const char* table;
        bool lamp;
        int tab;
        int row, column;
        const char16_t* shown;
        const char16_t* typed;
        std::function<double()> stored;
        double value;
    };
    const Cell cells[] = {
        {"LMF", false, 2, 0, 3, u"0.800", u"0.9", lmfNormal, 0.9},
        {"LLMF", true, 1, 0, 1, u"0.950", u"0.9", llmfMaintenance, 0.9},
        {"spectrum", true, 2, 0, 1, u"0.200000", u"0.5", spectrumAt400, 0.5},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.table);
        CTYXPropertyPage* page = ShowPage<CTYXPropertyPage>(c.lamp ? LampEntry(0) : LeoEntry(0), c.tab);
        ASSERT_NE(page, nullptr);
        CMyTable* grid = GridOf(page);
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->GetItemText(c.row, c.column), c.shown);
        ASSERT_TRUE(ui::testing::DoubleClickListCell(grid, c.row, c.column));
        ASSERT_TRUE(EditorOpen(*grid));
        EXPECT_EQ(SelectedText(), c.shown);
        ui::testing::TypeText(QApplication::focusWidget(), c.typed);
        ui::testing::PressTab(page);
        EXPECT_EQ(c.stored(), c.value);
    }

    // A page edit double-clicked inside its text: the run between blanks,
    // the number whole, a word of a text alone.
    auto* page = ShowPage<CTYXPropPageLampDataAllgemein>(LampEntry(0), 0);
    ASSERT_NE(page, nullptr);
    CComboBox* combo = dynamic_cast<CComboBox*>(page->GetDlgItem(IDC_TEXT_LANGUAGE));
    ASSERT_NE(combo, nullptr);
    for (int i = 0; i < combo->GetCount(); ++i)
        if (combo->GetItemData(i) == 1033) {
            ASSERT_TRUE(ui::testing::ChooseComboItem(page, IDC_TEXT_LANGUAGE, i));
        }
    struct Edit {
        int id;
        int position;
        const char16_t* selected;
        const char16_t* typed;
    };
    for (const Edit& e : {Edit{IDC_LAMPGEN_LAMPLOAD, 4, u"12.500001", u"7.5"}, Edit{IDC_LAMPGEN_COLOR, 7, u"white", u"light"}}) {
        SCOPED_TRACE(e.id);
        ASSERT_TRUE(ui::testing::DoubleClickControl(page, e.id, e.position));
        EXPECT_EQ(ui::testing::FocusedControlId(page), e.id);
        EXPECT_EQ(SelectedText(), e.selected);
        ui::testing::TypeText(QApplication::focusWidget(), e.typed);
        ui::testing::PressTab(page);
    }
    EXPECT_EQ(LampHolder(0)->GetLampLoad(), 7.5);
    EXPECT_EQ(LampHolder(0)->GetColorText(1033), u"warm light");
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
