/*
 * Keeps a list-view grid in step with the cell texts of the number tables and holds the tables'
 * editing rules. FillEditTable rewrites only the items and cells that differ, and it tags each row
 * with its index so the pages can find their data again.
 */
#include "Tools/TYXEditor/pages/edit_table.h"

void FillEditTable(CWnd& page, CMyTable& grid, const EditTableRows& rows)
{
    if (!grid.GetSafeHwnd()) return;
    const CWnd* editor = grid.GetDlgItem(CMyTable::kEditorId);
    if (editor && editor->GetSafeHwnd() && editor->IsWindowVisible()) {
        grid.DeleteAllItems();
        if (::GetFocus() == editor->GetSafeHwnd()) page.SetFocus();
    }
    const CHeaderCtrl* header = grid.GetHeaderCtrl();
    // A grid without a header is filled as one column.
    const int columns = header ? header->GetItemCount() : 1;
    // One item more than there are rows: the empty last row. For example, 3 rows give 4 items.
    const int wanted = static_cast<int>(rows.size()) + 1;
    while (grid.GetItemCount() > wanted) grid.DeleteItem(grid.GetItemCount() - 1);
    for (int r = 0; r < wanted; ++r) {
        // The last item (r == wanted - 1) has no cells, so each of its texts is empty.
        const std::vector<std::u16string>* cells = r < wanted - 1 ? &rows[static_cast<std::size_t>(r)] : nullptr;
        auto text = [&](int c) {
            return cells && c < static_cast<int>(cells->size()) ? (*cells)[static_cast<std::size_t>(c)] : std::u16string();
        };
        if (r >= grid.GetItemCount()) grid.InsertItem(r, text(0).c_str());
        for (int c = 0; c < columns; ++c)
            if (grid.GetItemText(r, c) != text(c)) grid.SetItemText(r, c, text(c).c_str());
        // Row r holds item data r + 1, so 0 marks a row without data; the pages map this back to
        // their own lists.
        grid.SetItemData(r, cells ? static_cast<DWORD_PTR>(r + 1) : 0);
    }
    // Only rows whose selection changes are touched.
    for (int r = 0; r < wanted; ++r) {
        const UINT state = r == 0 && wanted > 1 ? LVIS_SELECTED : 0;
        if ((grid.GetItemState(r, LVIS_SELECTED) & LVIS_SELECTED) != state) grid.SetItemState(r, state, LVIS_SELECTED);
    }
}

BOOL CanEditTableCell(const CMyTable& grid, const LVHITTESTINFO* cell)
{
    if (!cell) return FALSE;
    // With 4 items, a click on item 3 is editable only in column 0. Any cell of items 0 to 2 is
    // editable.
    return cell->iItem == grid.GetItemCount() - 1 && cell->iSubItem != 0 ? FALSE : TRUE;
}

std::u16string CellNumberText(std::u16string text)
{
    // An empty cell therefore reads as 0, and "0,5" becomes "0.5".
    if (text.empty()) text = u"0";
    for (char16_t& c : text)
        if (c == u',') c = u'.';
    return text;
}
