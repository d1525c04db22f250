// The control numbers of the UserDataItem's General page. Read by its page
// and by UserDataItemGeneral.dlg, so it holds #define lines only.
#pragma once

#define IDC_STATIC_INDEX 1037
#define IDC_INDEX 1038
#define IDC_STATIC_CLSID 1134
#define IDC_CLSID 1135
