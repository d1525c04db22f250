// The control numbers of the LampData's LLMF / LSF page. Read by its page
// and by LampDataLLMF.dlg, so it holds #define lines only.
#pragma once

#define IDC_LAMPLLMF_LIFETIME 1005
#define IDC_LAMPLLMF_NOT_AVAILABLE 1032
#define IDC_LAMPLLMF_TITLE 1033
#define IDC_LAMPLLMF_GRID 1034
#define IDC_LAMPLLMF_DELETE_ROW 1157
