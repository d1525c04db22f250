// The control numbers of a PhotometricObj's intensity table page. Read by
// its page and by PhotometricObjIValues.dlg, so it holds #define lines only.
#pragma once

#define IDC_STATIC_IVALUES 1154
#define IDC_IVALUES_TABLE 1121
