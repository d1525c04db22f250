// The control numbers of the DataItem's Text page (the text-page scheme's
// language row, then the five texts).
// Read by its page and by DataItemText.dlg, so it holds #define lines only.
#pragma once

#define IDC_TEXT_STATIC_LANGUAGE 1017
#define IDC_TEXT_LANGUAGE 1118
#define IDC_TEXT_ADD_LANGUAGE 1157
#define IDC_TEXT_ADD_OK 1019
#define IDC_TEXT_ADD_CANCEL 1024
#define IDC_TEXT_ADD_HINT 1023
#define IDC_TEXT_STATIC_ARTICLENAME 1141
#define IDC_TEXT_ARTICLENAME 1007
#define IDC_TEXT_STATIC_ARTICLENO 1140
#define IDC_TEXT_ARTICLENO 1006
#define IDC_TEXT_STATIC_ORDERNO 1139
#define IDC_TEXT_ORDERNO 1151
#define IDC_TEXT_STATIC_DESCRIPTION 1138
#define IDC_TEXT_DESCRIPTION 1146
#define IDC_TEXT_STATIC_ADVERTISEMENT 1147
#define IDC_TEXT_ADVERTISEMENT 1008
