/*
 * Carries out in-place cell editing for a report list. The edit control tells its table about
 * arrow keys with WM_MOVE_EDIT_CELL, and the table then moves or hides the editor. When the editor
 * loses the focus, the table stores its text and hands a changed cell to the listener. The table
 * takes over clicks to open the editor on cells the listener allows, and hides the editor before
 * scrolling or when the focus goes elsewhere. It also turns its rows into tab-separated text and
 * back. m_editCell is the state that opening, moving and ending an edit share.
 */
#include "Tools/TYXEditor/shell/grid.h"

#include <algorithm>

#include "platform/ui/dialog.h"
#include "platform/ui/vkeys.h"
#include "storage/text_file.h"

IMPLEMENT_DYNAMIC(CMyTableEdit, CEdit)

LRESULT CMyTableEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The table is told before the edit control moves the caret, so the editor may already stand
    // on another cell; selecting all afterwards leaves that cell's text ready to be overwritten.
    if (message == WM_KEYDOWN && (wParam == VK_LEFT || wParam == VK_UP || wParam == VK_RIGHT || wParam == VK_DOWN)) {
        if (CWnd* table = GetParent())
            table->SendMessage(WM_MOVE_EDIT_CELL, wParam, 0);
        const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
        SetSel(0, -1);
        return result;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}

IMPLEMENT_DYNAMIC(CMyTable, CListCtrl)

BEGIN_MESSAGE_MAP(CMyTable, CListCtrl)
    ON_EN_KILLFOCUS(CMyTable::kEditorId, &CMyTable::OnEditKillFocus)
END_MESSAGE_MAP()

CMyTable::CMyTable() = default;
CMyTable::~CMyTable() = default;

void CMyTable::SetListener(CCtrlListener* const& listener) { m_pListener = listener; }

std::u16string CMyTable::GetEditText() const { return m_strEditText; }

void CMyTable::HideEditor()
{
    if (!m_edit.GetSafeHwnd())
        return;
    // A focused editor hands the focus to the table, so that its edit ends
    // (EN_KILLFOCUS) here and not at whichever control would follow it.
    if (::GetFocus() == m_edit.GetSafeHwnd() && IsWindowVisible())
        SetFocus();
    m_edit.ShowWindow(SW_HIDE);
}

bool CMyTable::GetCellRect(int row, int column, CRect& rect) const
{
    if (!GetSubItemRect(row, column, LVIR_BOUNDS, rect))
        return false;
    // Column 0's bounds are the whole row.
    if (column == 0)
        rect.right = rect.left + GetColumnWidth(0);
    // An empty rectangle counts as none, as for a column of zero width.
    return !rect.IsRectEmpty();
}

void CMyTable::StartCellEdit(int row, int column)
{
    // The row is scrolled into view first, so that the rectangle taken next matches where the row
    // now stands.
    if (row >= 0 && row < GetItemCount())
        EnsureVisible(row, FALSE);
    CRect cell;
    if (!GetCellRect(row, column, cell)) {
        HideEditor();
        return;
    }
    m_editCell.iItem = row;
    m_editCell.iSubItem = column;
    // The editor window is made on the first edit and afterwards only moved.
    if (m_edit.GetSafeHwnd()) {
        m_edit.MoveWindow(&cell);
    } else {
        if (!m_edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPSIBLINGS | WS_TABSTOP, cell, this, kEditorId))
            return;
        m_edit.SetFont(GetFont());
    }
    m_edit.SetWindowText(GetItemText(row, column));
    m_edit.SetSel(0, -1);
    m_edit.ShowWindow(SW_SHOW);
    m_edit.SetFocus();
    SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

void CMyTable::MoveEditCell(UINT key)
{
    if (!m_edit.GetSafeHwnd())
        return;
    // The target starts as the edited cell: editing row 2, column 1, VK_RIGHT tries row 2, column
    // 2.
    LVHITTESTINFO target = m_editCell;
    switch (key) {
    case VK_RIGHT: ++target.iSubItem; break;
    case VK_LEFT: --target.iSubItem; break;
    case VK_DOWN: ++target.iItem; break;
    case VK_UP: --target.iItem; break;
    default: return;
    }
    // Only a row of the table is selected (above the first row there is
    // none, and nothing else is marked).
    if (target.iItem >= 0 && target.iItem < GetItemCount()) {
        SetItemState(target.iItem, LVIS_SELECTED, LVIS_SELECTED);
        EnsureVisible(target.iItem, FALSE);
    }
    CRect cell;
    // A target past an edge (row -1, or a column beyond the last) has no rectangle. The editor
    // hides, and the edit ends through its loss of focus.
    if (!GetCellRect(target.iItem, target.iSubItem, cell)) {
        HideEditor();
        return;
    }
    if (!m_pListener || !m_pListener->CanEdit(&target, 0))
        return;  // the editor stays where it is
    // Ends the edit of the old cell; its listener may refill the table.
    HideEditor();
    // The rectangle is taken again because the listener's refill at the end of the old edit may
    // have changed the rows.
    if (!GetCellRect(target.iItem, target.iSubItem, cell))
        return;
    m_editCell = target;
    m_edit.MoveWindow(&cell);
    m_edit.SetWindowText(GetItemText(target.iItem, target.iSubItem));
    m_edit.ShowWindow(SW_SHOW);
    m_edit.SetFocus();
}

void CMyTable::OnEditKillFocus()
{
    // Without a listener nothing can apply the edit, so the editor is left as it is.
    if (!m_pListener)
        return;
    m_edit.ShowWindow(SW_HIDE);
    // Kept for the listener, which reads it through GetEditText.
    m_strEditText = m_edit.GetWindowText();
    // The cell keeps its text: the listener refills the table once its
    // command has run.
    if (m_strEditText != GetItemText(m_editCell.iItem, m_editCell.iSubItem))
        m_pListener->OnCellChanged(&m_editCell, 0);
}

void CMyTable::OnLButtonDown(CPoint point)
{
    // Hiding first ends any edit in progress before the click picks a cell.
    HideEditor();
    LVHITTESTINFO hit;
    hit.pt = point;
    SubItemHitTest(&hit);
    // A click below the last row gives iItem -1 and opens nothing; the listener still decides for
    // every hit cell.
    if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEM) && m_pListener && m_pListener->CanEdit(&hit, 0)) {
        m_editCell = hit;
        StartCellEdit(hit.iItem, hit.iSubItem);
        return;
    }
    // A click that opens no editor selects the row it hit, if there is one.
    HideEditor();
    if (hit.iItem >= 0 && hit.iItem < GetItemCount())
        SetItemState(hit.iItem, LVIS_SELECTED, LVIS_SELECTED);
}

LRESULT CMyTable::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN: {
        // The list's own handling of the click does not run.
        const auto at = static_cast<DWORD>(lParam);
        // The coordinates are read as signed 16-bit values, because a point left of or above the
        // client area is negative.
        OnLButtonDown(CPoint(static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))));
        return 0;
    }
    case WM_MOVE_EDIT_CELL:
        MoveEditCell(static_cast<UINT>(wParam));
        return 0;
    case WM_KILLFOCUS:
        // wParam is the window that gains the focus. The focus moving into the editor keeps it
        // open; moving anywhere else hides it and so ends the edit.
        if (reinterpret_cast<HWND>(wParam) != m_edit.GetSafeHwnd())
            HideEditor();
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // Before the list scrolls.
        HideEditor();
        break;
    default:
        break;
    }
    return CListCtrl::WindowProc(message, wParam, lParam);
}

std::u16string CMyTable::GetAsText() const
{
    const CHeaderCtrl* header = GetHeaderCtrl();
    // Columns come from the header; without one, each row is just CR LF.
    const int columns = header ? header->GetItemCount() : 0;
    std::u16string text;
    for (int row = 0; row < GetItemCount(); ++row) {
        for (int column = 0; column < columns; ++column) {
            if (column > 0)
                text += u'\t';
            text += GetItemText(row, column);
        }
        text += u"\r\n";
    }
    return text;
}

namespace {

// A line without a TAB that holds nothing but white space.
bool IsBlankLine(std::u16string_view line)
{
    return std::all_of(line.begin(), line.end(), [](char16_t c) { return c != u'\t' && IsWideSpace(c); });
}

}  // namespace

BOOL CMyTable::SetFromText(const std::u16string& text)
{
    HideEditor();
    DeleteAllItems();
    const CHeaderCtrl* header = GetHeaderCtrl();
    // At least one column, so a table without a header still takes each line's first field.
    const int columns = std::max(header ? header->GetItemCount() : 0, 1);
    const std::u16string_view all(text);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find_first_of(u"\r\n", start);
        if (end == std::u16string_view::npos)
            end = all.size();
        const std::u16string_view line = all.substr(start, end - start);
        // CR LF, LF and CR each end a line.
        start = end + (all.substr(end, 2) == u"\r\n" ? 2 : 1);
        // A line of spaces gives no row, but a line holding a TAB does, since its fields are empty
        // cells.
        if (IsBlankLine(line))
            continue;
        int row = -1;
        std::size_t from = 0;
        for (int column = 0; column < columns; ++column) {
            const std::size_t tab = line.find(u'\t', from);
            // npos takes the rest of the line as the last field: "x\t\ty" puts x in column 0,
            // nothing in column 1 and y in column 2.
            const std::u16string field(line.substr(from, tab == std::u16string_view::npos ? line.npos : tab - from));
            // Column 0 appends the row; later fields fill that row's cells.
            if (column == 0)
                row = InsertItem(GetItemCount(), field.c_str());
            else
                SetItemText(row, column, field.c_str());
            // Fewer fields than columns leave the rest of the row empty.
            if (tab == std::u16string_view::npos)
                break;
            from = tab + 1;
        }
    }
    // No text is refused.
    return TRUE;
}
