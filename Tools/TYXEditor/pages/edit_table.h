// The editable number tables of the lamp and maintenance pages: a grid of
// rows ended by one empty row through which a row is added.
#pragma once

#include <string>
#include <vector>

#include "Tools/TYXEditor/shell/grid.h"
#include "platform/ui/controls.h"

// The cell texts of a table's rows, row by row.
using EditTableRows = std::vector<std::vector<std::u16string>>;

// The rows and the empty last row into the grid; row r gets the item data
// r + 1 (the empty row 0), and row 0 is selected when there are rows. The
// rows are changed in place, so that an edit of one cell redraws little;
// while the grid's editor is open every row is deleted first and the page
// takes the focus, so that the editor closes on a row that no longer exists
// and its text is dropped.
void FillEditTable(CWnd& page, CMyTable& grid, const EditTableRows& rows);

// The rule of these tables: in the empty last row only the first column may
// be edited; every other cell may.
BOOL CanEditTableCell(const CMyTable& grid, const LVHITTESTINFO* cell);

// A cell's text as the pages read it: empty counts as 0, a comma is a point.
std::u16string CellNumberText(std::u16string text);
