// The control numbers of a LightEmittingObj's maintenance factor page. Read
// by its page and by LightEmittingObjLMF.dlg, so it holds #define lines only.
#pragma once

#define IDC_LMF_NOT_AVAILABLE 1032
#define IDC_LMF_CAPTION 1033
#define IDC_LMF_TABLE 1152
#define IDC_LMF_DELETE_ROW 1157
