// The control numbers of the LampData's Color page. Read by its page and by
// LampDataColor.dlg, so it holds #define lines only.
#pragma once

#define IDC_LAMPCOLOR_NOT_AVAILABLE 1032
#define IDC_LAMPCOLOR_TITLE 1033
#define IDC_LAMPCOLOR_GRID 1036
#define IDC_LAMPCOLOR_TEMPERATURE 1037
#define IDC_LAMPCOLOR_PREVIEW 1038
#define IDC_LAMPCOLOR_SAVE 1019
#define IDC_LAMPCOLOR_LOAD 1020
#define IDC_LAMPCOLOR_DELETE_ROW 1157
#define IDC_LAMPCOLOR_INSERT_ROW 1158
