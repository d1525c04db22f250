// The editable table of the pages that edit a lamp's spectrum, its lumen
// maintenance and survival factors and a luminaire's maintenance factors: a
// report list whose cells are edited in place by an edit control laid over
// the cell; the arrow keys move that editor from cell to cell.
//
// The table changes no cell itself. When an edit ends with a text that
// differs from the cell's, it asks its listener, which turns the change
// into an undoable command and refills the table. It also renders its rows
// as tab-separated text and refills itself from such text.
//
// Where a cell has no rectangle (beyond the first or last row or column) the
// editor is hidden; it never opens over another cell, and nothing outside
// the rows is selected. Text read back keeps empty cells in their columns.
#pragma once

#include <string>
#include <type_traits>

#include "platform/ui/controls.h"
#include "platform/ui/listctrl.h"

// The table's own message: an arrow key (wParam, the virtual key) pressed
// in the editor.
inline constexpr UINT WM_MOVE_EDIT_CELL = WM_USER + 100;

// Decides and applies the edits of a table's cells. The cell is the table's
// hit-test record (row index iItem, column index iSubItem); the second
// argument is always 0.
class CCtrlListener {
public:
    virtual ~CCtrlListener() = default;
    // An edit of the cell ended with a text that differs from the cell's;
    // the new text is the table's GetEditText.
    virtual void OnCellChanged(LVHITTESTINFO* cell, int reserved) = 0;
    // Whether the cell may be edited.
    virtual BOOL CanEdit(LVHITTESTINFO* cell, int reserved) = 0;
};

// The table's in-place editor (child 1001 of the table): the arrow keys
// first tell the table (WM_MOVE_EDIT_CELL), then move the caret as usual,
// after which the whole text is selected.
class CMyTableEdit : public CEdit {
    DECLARE_DYNAMIC(CMyTableEdit)
public:
    CMyTableEdit() = default;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CMyTable : public CListCtrl {
    DECLARE_DYNAMIC(CMyTable)
public:
    // The editor's child id.
    static constexpr UINT kEditorId = 1001;

    CMyTable();
    ~CMyTable() override;

    // The page sets its adapter once after making its controls; not owned.
    virtual void SetListener(CCtrlListener* const& listener);
    // The editor's text when the last edit ended.
    virtual std::u16string GetEditText() const;
    // Hides the editor when its window exists; an edit in progress ends
    // (and is reported) as the focus leaves it.
    virtual void HideEditor();
    virtual void ReservedTableOperation(void*, void*, void*) {}

    // Opens the editor on the cell, which becomes the edited cell: the
    // cell's text, all of it selected, the focus, and the row selected. A
    // cell without a rectangle opens nothing (the editor is hidden).
    void StartCellEdit(int row, int column);
    // The handler of WM_MOVE_EDIT_CELL: the editor goes to the neighbouring
    // cell in the key's direction when the listener lets that cell be
    // edited; past the table's edges it is hidden.
    void MoveEditCell(UINT key);

    // Every row, its columns' texts joined by TAB, each row ended by CR LF;
    // no header line. An empty table gives the empty text.
    std::u16string GetAsText() const;
    // Replaces every row with the text's lines (CR LF, LF or CR end them),
    // split at each TAB: an empty field is an empty cell in its column;
    // fields beyond the columns are dropped; blank lines give no row.
    BOOL SetFromText(const std::u16string& text);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The editor lost the focus: the edit ends.
    void OnEditKillFocus();

    DECLARE_MESSAGE_MAP()

private:
    // A cell's rectangle in client coordinates; false when it has none.
    bool GetCellRect(int row, int column, CRect& rect) const;
    void OnLButtonDown(CPoint point);

    CMyTableEdit m_edit;
    LVHITTESTINFO m_editCell;
    std::u16string m_strEditText;
    CCtrlListener* m_pListener = nullptr;
};

// The listener of a page's table: forwards to the page's OnCellChanged and
// CanEdit. Page is the page class or a pointer to it.
template <class Page>
class CAdapterForMyTable : public CCtrlListener {
public:
    using PageClass = std::remove_pointer_t<Page>;
    explicit CAdapterForMyTable(PageClass* page = nullptr) : m_pPage(page) {}
    void SetPage(PageClass* page) { m_pPage = page; }

    void OnCellChanged(LVHITTESTINFO* cell, int reserved) override
    {
        if (m_pPage)
            m_pPage->OnCellChanged(cell, reserved);
    }
    BOOL CanEdit(LVHITTESTINFO* cell, int reserved) override
    {
        return m_pPage ? m_pPage->CanEdit(cell, reserved) : FALSE;
    }

private:
    PageClass* m_pPage;
};
