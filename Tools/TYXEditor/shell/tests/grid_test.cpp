// The table that edits its cells in place, on a page of its own, driven as a
// user drives it: a click opens the editor on a cell, typed text and keys
// move it or end the edit, and the page hears each changed cell once. Rows
// travel as tab-separated text with their empty cells.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontInfo>
#include <QMouseEvent>
#include <QScrollBar>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Tools/TYXEditor/shell/grid.h"
#include "platform/mem/global.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/win/text.h"

namespace {

constexpr UINT kTableDialog = 9410;
constexpr int kGridId = 1036;

// A page as the table pages are: the grid and an edit beside it.
const char* const kScript = R"(
9410 DIALOGEX 0, 0, 260, 130
STYLE DS_SETFONT | WS_CHILD | WS_VISIBLE
FONT 8, "MS Shell Dlg"
BEGIN
    CONTROL         "", 1036, "SysListView32", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP, 5, 5, 200, 90
    EDITTEXT        1037, 5, 105, 60, 14, ES_AUTOHSCROLL
END
)";

struct Change {
    int row;
    int column;
    std::u16string text;
    bool operator==(const Change& o) const { return row == o.row && column == o.column && text == o.text; }
};

void PrintTo(const Change& c, std::ostream* os) { *os << "(" << c.row << "," << c.column << ",\"" << Utf16ToUtf8(c.text) << "\")"; }

using Rows = std::vector<std::vector<std::u16string>>;

// A left click of the user at a point of the widget.
void ClickAt(QWidget* widget, QPoint at)
{
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    ui::testing::ProcessEvents();
}

// The page: its table, the table's adapter over the page, and the rows the
// page shows. A changed cell is taken into the rows and the table refilled,
// as the pages do once their command has run.
class TablePage : public CDialog {
public:
    TablePage() : CDialog(kTableDialog) {}

    CMyTable table;
    CAdapterForMyTable<TablePage*> adapter{this};
    Rows rows;
    std::vector<Change> changes;
    // Which cells may be edited; by default, as on the spectrum page, the
    // empty last row only in its first column.
    std::function<BOOL(const LVHITTESTINFO&)> canEdit;
    // What the page does with a change (by default: take it and refill).
    std::function<void(const LVHITTESTINFO&)> onChanged;
    // The list's notifications to the page.
    std::vector<UINT> listCodes;

    void OnCellChanged(LVHITTESTINFO* cell, int)
    {
        changes.push_back({cell->iItem, cell->iSubItem, table.GetEditText()});
        if (onChanged) {
            onChanged(*cell);
            return;
        }
        if (cell->iItem < 0 || cell->iItem >= static_cast<int>(rows.size()))
            return;
        rows[static_cast<std::size_t>(cell->iItem)][static_cast<std::size_t>(cell->iSubItem)] = table.GetEditText();
        FillTable();
    }
    BOOL CanEdit(LVHITTESTINFO* cell, int)
    {
        if (canEdit)
            return canEdit(*cell);
        return cell->iItem < table.GetItemCount() - 1 || cell->iSubItem == 0;
    }

    void FillTable()
    {
        table.DeleteAllItems();
        for (const auto& row : rows) {
            const int at = table.InsertItem(table.GetItemCount(), row[0].c_str());
            for (std::size_t c = 1; c < row.size(); ++c)
                table.SetItemText(at, static_cast<int>(c), row[c].c_str());
        }
    }

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (reinterpret_cast<NMHDR*>(lParam)->idFrom == static_cast<UINT_PTR>(kGridId))
            listCodes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        return CDialog::OnNotify(wParam, lParam, result);
    }
};

Rows SpectrumRows()
{
    Rows rows;
    for (int i = 0; i < 29; ++i)
        rows.push_back({Utf8ToUtf16(std::to_string(380 + 5 * i)), u"0.5"});
    rows.push_back({u"", u""});
    return rows;
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::EnsureApplication();
        static bool registered = false;
        if (!registered) {
            registered = true;
            ui::RegisterResourceScript("grid_test.rc", kScript, std::strlen(kScript));
        }
        host.AttachWidget(new QWidget, true);
        host.GetWidget()->resize(600, 400);
        ASSERT_TRUE(page.Create(kTableDialog, &host));
        ASSERT_TRUE(ui::SubclassDlgItem(page.table, kGridId, &page));
        CMyTable& table = page.table;
        table.InsertColumn(0, u"Wave length", LVCFMT_LEFT, 115);
        table.InsertColumn(1, u"Intensity", LVCFMT_RIGHT, 90);
        table.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        page.rows = SpectrumRows();
        page.FillTable();
        table.SetListener(&page.adapter);
        ui::testing::ActivateWindow(&host);
    }

    void TearDown() override
    {
        page.DestroyWindow();
        host.DestroyWindow();
        ui::testing::ProcessEvents();
    }

    CWnd* Editor() { return page.table.GetDlgItem(CMyTable::kEditorId); }
    bool EditorOpen() { return Editor() && Editor()->IsWindowVisible(); }
    QWidget* Focused() const { return QApplication::focusWidget(); }

    // The editor is open on the cell: it lies exactly on the cell, inside the
    // part of the table that shows rows, and has the focus.
    ::testing::AssertionResult EditorOn(int row, int column)
    {
        if (!EditorOpen())
            return ::testing::AssertionFailure() << "the editor is closed";
        CRect cell;
        if (!page.table.GetSubItemRect(row, column, LVIR_BOUNDS, cell))
            return ::testing::AssertionFailure() << "no such cell";
        if (column == 0)
            cell.right = cell.left + page.table.GetColumnWidth(0);
        CRect placed;
        Editor()->GetWindowRect(&placed);
        page.table.ScreenToClient(&placed);
        if (!(placed == cell))
            return ::testing::AssertionFailure() << "the editor lies at " << placed.left << "," << placed.top
                                                 << ", the cell at " << cell.left << "," << cell.top;
        QWidget* e = Editor()->GetWidget();
        if (!e->parentWidget()->rect().contains(e->geometry()))
            return ::testing::AssertionFailure() << "the editor is outside the rows shown";
        if (!e->hasFocus())
            return ::testing::AssertionFailure() << "the editor has no focus";
        return ::testing::AssertionSuccess();
    }

    std::vector<int> SelectedRows()
    {
        std::vector<int> selected;
        for (POSITION pos = page.table.GetFirstSelectedItemPosition(); pos;)
            selected.push_back(page.table.GetNextSelectedItem(pos));
        return selected;
    }

    // A step of the user: "=text" types, "scroll" clicks the scroll bar's
    // arrow, anything else is a key sequence.
    void Do(const std::string& step)
    {
        if (step.rfind('=', 0) == 0) {
            ASSERT_NE(Focused(), nullptr);
            ui::testing::TypeText(Focused(), Utf8ToUtf16(step.substr(1)));
            ui::testing::ProcessEvents();
        } else if (step == "scroll") {
            QScrollBar* bar = static_cast<QAbstractScrollArea*>(page.table.GetWidget())->verticalScrollBar();
            ASSERT_TRUE(bar->isVisible());
            ClickAt(bar, QPoint(bar->width() / 2, bar->height() - 3));
        } else {
            ui::testing::SendKeys(&page, step.c_str());
        }
    }

    CWnd host;
    TablePage page;
};

TEST_F(GridTest, KeySequencesMoveTheEditorAndReportEachChangedCellOnce)
{
    struct Case {
        const char* name;
        int row;
        int column;
        std::vector<std::string> steps;
        std::vector<Change> reported;
        // Where the editor is open afterwards (row -1: closed) and its text.
        int editRow;
        int editColumn;
        std::u16string editText;
        std::optional<std::vector<int>> selected;
    };
    const std::vector<Case> cases = {
        {"typed text, then Tab", 0, 1, {"=0.25", "Tab"}, {{0, 1, u"0.25"}}, -1, 0, u"", std::nullopt},
        {"Shift+Tab", 1, 0, {"=381", "Shift+Tab"}, {{1, 0, u"381"}}, -1, 0, u"", std::nullopt},
        {"typed text, then right", 0, 0, {"=377", "Right"}, {{0, 0, u"377"}}, 0, 1, u"0.5", std::nullopt},
        {"left", 1, 1, {"Left"}, {}, 1, 0, u"385", std::vector<int>{1}},
        {"typed text, then down", 0, 1, {"=0.75", "Down"}, {{0, 1, u"0.75"}}, 1, 1, u"0.5", std::nullopt},
        {"up", 2, 0, {"Up"}, {}, 1, 0, u"385", std::vector<int>{1}},
        {"every cell once on the way", 0, 0, {"=376", "Right", "=0.3", "Down", "Left"},
         {{0, 0, u"376"}, {0, 1, u"0.3"}}, 1, 0, u"385", std::nullopt},
        // Past the table's edges the editor closes; nothing outside the rows
        // is selected (above the first row not every row).
        {"up in the first row", 0, 0, {"Up"}, {}, -1, 0, u"", std::vector<int>{0}},
        {"up in the first row ends the edit", 0, 1, {"=0.125", "Up"}, {{0, 1, u"0.125"}}, -1, 0, u"", std::nullopt},
        {"left in the first column", 1, 0, {"Left"}, {}, -1, 0, u"", std::vector<int>{1}},
        {"right in the last column", 1, 1, {"Right"}, {}, -1, 0, u"", std::vector<int>{1}},
        {"down in the last row", 29, 0, {"=600", "Down"}, {{29, 0, u"600"}}, -1, 0, u"", std::nullopt},
        // A neighbour that may not be edited keeps the editor where it is.
        {"down onto a cell that may not be edited", 28, 1, {"=0.1", "Down"}, {}, 28, 1, u"0.1",
         std::vector<int>{29}},
        {"down past the rows shown", 4, 0, {"Down", "Down", "Down", "Down", "Down", "Down"}, {}, 10, 0, u"430",
         std::vector<int>{10}},
        // Enter and Escape belong to the page (its default button, Cancel).
        {"Enter", 0, 0, {"=390", "Return"}, {}, 0, 0, u"390", std::vector<int>{0}},
        {"Escape", 0, 1, {"=0.9", "Escape"}, {}, 0, 1, u"0.9", std::vector<int>{0}},
        {"the same text again", 0, 0, {"=380", "Tab"}, {}, -1, 0, u"", std::vector<int>{0}},
        {"nothing typed", 0, 1, {"Tab"}, {}, -1, 0, u"", std::vector<int>{0}},
        {"scrolling", 0, 1, {"=0.2", "scroll"}, {{0, 1, u"0.2"}}, -1, 0, u"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.rows = SpectrumRows();
        page.FillTable();
        page.table.EnsureVisible(0, FALSE);
        ASSERT_TRUE(ui::testing::ClickListCell(&page.table, c.row, c.column));
        ASSERT_TRUE(EditorOn(c.row, c.column));
        EXPECT_EQ(Editor()->GetWindowText(), page.rows[static_cast<std::size_t>(c.row)][static_cast<std::size_t>(c.column)]);
        page.changes.clear();
        page.listCodes.clear();
        for (const std::string& step : c.steps)
            Do(step);

        EXPECT_EQ(page.changes, c.reported);
        // The page took each change into its rows and refilled the table.
        for (const Change& change : c.reported)
            EXPECT_EQ(page.table.GetItemText(change.row, change.column), change.text);
        if (c.editRow < 0) {
            EXPECT_FALSE(EditorOpen());
            EXPECT_NE(Focused(), Editor()->GetWidget());
        } else {
            EXPECT_TRUE(EditorOn(c.editRow, c.editColumn));
            EXPECT_EQ(Editor()->GetWindowText(), c.editText);
        }
        if (c.selected) {
            EXPECT_EQ(SelectedRows(), *c.selected);
        }
        // The editor's keys never reach the list.
        for (UINT code : page.listCodes)
            EXPECT_TRUE(code != LVN_KEYDOWN && code != NM_RETURN && code != LVN_ITEMACTIVATE) << code;

        page.table.HideEditor();
        ui::testing::ProcessEvents();
    }
}

TEST_F(GridTest, TheEditorIsTheTablesChildWithItsFontAndOpensOnlyOnCellsItMayEdit)
{
    CMyTable& table = page.table;
    QFont font = table.GetWidget()->font();
    font.setPixelSize(15);
    table.GetWidget()->setFont(font);

    // A click on a cell that may not be edited selects its row only.
    ASSERT_TRUE(ui::testing::ClickListCell(&table, 29, 1));
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(SelectedRows(), std::vector<int>{29});
    page.canEdit = [](const LVHITTESTINFO&) { return FALSE; };
    ASSERT_TRUE(ui::testing::ClickListCell(&table, 3, 0));
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(SelectedRows(), std::vector<int>{3});
    page.canEdit = nullptr;

    // The editor made on the first edit: child 1001 of the table, bordered,
    // in the tab order, with the table's font; it is used again.
    ASSERT_TRUE(ui::testing::ClickListCell(&table, 3, 1));
    ASSERT_TRUE(EditorOn(3, 1));
    CWnd* editor = Editor();
    EXPECT_EQ(editor->GetParent(), &table);
    EXPECT_EQ(editor->GetStyle() & (WS_CHILD | WS_BORDER | WS_TABSTOP), WS_CHILD | WS_BORDER | WS_TABSTOP);
    EXPECT_EQ(QFontInfo(editor->GetWidget()->font()).pixelSize(), 15);
    ui::testing::ScreenshotIfRequested(&page);
    ASSERT_TRUE(ui::testing::ClickListCell(&table, 5, 0));
    EXPECT_TRUE(EditorOn(5, 0));
    EXPECT_EQ(Editor(), editor);
    EXPECT_EQ(SelectedRows(), std::vector<int>{5});

    // A click below the rows closes the editor and selects nothing more.
    page.rows.resize(3);
    table.HideEditor();
    page.FillTable();
    ASSERT_TRUE(ui::testing::ClickListCell(&table, 1, 1));
    CRect last;
    ASSERT_TRUE(table.GetItemRect(2, &last, LVIR_BOUNDS));
    QWidget* rowsShown = static_cast<QAbstractScrollArea*>(table.GetWidget())->viewport();
    ClickAt(rowsShown, QPoint(20, static_cast<int>(last.bottom) + 30) - rowsShown->pos());
    EXPECT_FALSE(EditorOpen());
    EXPECT_EQ(SelectedRows(), std::vector<int>{1});

    // A cell without a rectangle opens nothing: never the editor over the
    // first cell while another one is edited.
    table.StartCellEdit(1, 0);
    ASSERT_TRUE(EditorOn(1, 0));
    for (auto [row, column] : {std::pair{7, 0}, std::pair{-1, 0}, std::pair{0, 2}, std::pair{0, -1}}) {
        table.StartCellEdit(row, column);
        EXPECT_FALSE(EditorOpen()) << row << "," << column;
        table.StartCellEdit(1, 0);
    }
    // The page's own start of an edit makes that cell the edited one.
    table.StartCellEdit(2, 1);
    ASSERT_TRUE(EditorOn(2, 1));
    page.changes.clear();
    ui::testing::TypeText(Focused(), u"0.625");
    ui::testing::SendKeys(&page, "Tab");
    EXPECT_EQ(page.changes, (std::vector<Change>{{2, 1, u"0.625"}}));
    EXPECT_EQ(table.GetEditText(), u"0.625");

    // Without a listener a click only selects its row.
    CCtrlListener* none = nullptr;
    table.SetListener(none);
    ASSERT_TRUE(ui::testing::ClickListCell(&table, 0, 0));
    EXPECT_FALSE(EditorOpen());
    EXPECT_EQ(SelectedRows(), std::vector<int>{0});
}

TEST_F(GridTest, ARefillWhileEditingDropsTheTypedText)
{
    // The page's refill as a holder's notification runs it: every row goes,
    // the page takes the focus, the rows come back. The edit then ends on a
    // row that no longer exists, which the page leaves alone.
    std::vector<int> rowsAtChange;
    page.onChanged = [&](const LVHITTESTINFO&) { rowsAtChange.push_back(page.table.GetItemCount()); };
    ASSERT_TRUE(ui::testing::ClickListCell(&page.table, 2, 1));
    ui::testing::TypeText(Focused(), u"0.875");
    page.table.DeleteAllItems();
    page.SetFocus();
    ui::testing::ProcessEvents();
    page.FillTable();

    EXPECT_FALSE(EditorOpen());
    EXPECT_EQ(page.changes, (std::vector<Change>{{2, 1, u"0.875"}}));
    EXPECT_EQ(rowsAtChange, std::vector<int>{0});
    std::u16string refilled;
    for (const auto& row : SpectrumRows())
        refilled += row[0] + u"\t" + row[1] + u"\r\n";
    EXPECT_EQ(page.table.GetAsText(), refilled);
}

TEST_F(GridTest, RowsAreTabSeparatedTextWithTheirEmptyCells)
{
    CMyTable& table = page.table;
    // The spectrum's table ends with its empty row.
    table.DeleteAllItems();
    EXPECT_EQ(table.GetAsText(), u"");
    table.InsertItem(0, u"380");
    table.SetItemText(0, 1, u"0.5");
    table.InsertItem(1, u"");
    EXPECT_EQ(table.GetAsText(), u"380\t0.5\r\n\t\r\n");

    // A table of three columns, as the maintenance tables have.
    CMyTable three;
    ASSERT_TRUE(three.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 200, 100), &page, 1040));
    for (int c = 0; c < 3; ++c)
        three.InsertColumn(c, u"", LVCFMT_LEFT, 60);
    struct Case {
        const char* name;
        std::u16string text;
        Rows rows;
    };
    const std::vector<Case> cases = {
        {"rows and columns", u"1\t2\t3\r\n4\t5\t6\r\n", {{u"1", u"2", u"3"}, {u"4", u"5", u"6"}}},
        {"a blank line between two rows", u"1\t2\t3\r\n\r\n  \r\n4\t5\t6", {{u"1", u"2", u"3"}, {u"4", u"5", u"6"}}},
        {"two TABs keep the empty cell between", u"1\t\t3\r\n", {{u"1", u"", u"3"}}},
        {"empty first and last cells", u"\t2\t\r\n", {{u"", u"2", u""}}},
        {"a row of empty cells", u"\t\t\r\n", {{u"", u"", u""}}},
        {"fields beyond the columns are dropped", u"1\t2\t3\t4\t5\r\n", {{u"1", u"2", u"3"}}},
        {"fewer fields leave the cells empty", u"1\r\n", {{u"1", u"", u""}}},
        {"LF and CR end lines too", u"1\n2\r3", {{u"1", u"", u""}, {u"2", u"", u""}, {u"3", u"", u""}}},
        {"cells keep their spaces", u" 1 \t2\r\n", {{u" 1 ", u"2", u""}}},
        {"nothing", u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        three.InsertItem(0, u"old");
        EXPECT_TRUE(three.SetFromText(c.text));
        Rows rows;
        for (int r = 0; r < three.GetItemCount(); ++r)
            rows.push_back({three.GetItemText(r, 0), three.GetItemText(r, 1), three.GetItemText(r, 2)});
        EXPECT_EQ(rows, c.rows);
    }
}

TEST_F(GridTest, CopyAndPasteOfRowsKeepTheirEmptyCells)
{
    CMyTable& table = page.table;
    table.SetItemText(1, 0, u"");
    table.SetItemText(3, 1, u"");
    const std::u16string copied = table.GetAsText();

    // Copy: the rows as text on the clipboard.
    ASSERT_TRUE(OpenClipboard(page.GetSafeHwnd()));
    ASSERT_TRUE(EmptyClipboard());
    const std::size_t bytes = (copied.size() + 1) * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    ASSERT_NE(block, nullptr);
    std::memcpy(GlobalLock(block), copied.c_str(), bytes);
    GlobalUnlock(block);
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
    ASSERT_TRUE(CloseClipboard());

    // Paste into another table, while a cell is being edited there.
    CMyTable other;
    ASSERT_TRUE(other.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 220, 100), &page, 1041));
    other.InsertColumn(0, u"Wave length", LVCFMT_LEFT, 115);
    other.InsertColumn(1, u"Intensity", LVCFMT_RIGHT, 90);
    other.InsertItem(0, u"700");
    other.SetListener(&page.adapter);
    other.StartCellEdit(0, 0);
    ASSERT_NE(other.GetDlgItem(CMyTable::kEditorId), nullptr);
    ASSERT_TRUE(OpenClipboard(page.GetSafeHwnd()));
    HANDLE pasted = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(pasted, nullptr);
    const std::u16string text(static_cast<const char16_t*>(GlobalLock(pasted)));
    GlobalUnlock(pasted);
    CloseClipboard();
    EXPECT_TRUE(other.SetFromText(text));

    EXPECT_FALSE(other.GetDlgItem(CMyTable::kEditorId)->IsWindowVisible());
    ASSERT_EQ(other.GetItemCount(), table.GetItemCount());
    for (int r = 0; r < table.GetItemCount(); ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(other.GetItemText(r, c), table.GetItemText(r, c)) << r << "," << c;
    EXPECT_EQ(other.GetItemText(1, 0), u"");
    EXPECT_EQ(other.GetItemText(1, 1), u"0.5");
    EXPECT_EQ(other.GetAsText(), copied);
}

}  // namespace
