// The control numbers of a PhotometricObj's light distribution diagram page.
// Read by its page and by PhotometricObjLDC.dlg, so it holds #define lines
// only.
#pragma once

#define IDC_LDC_FRAME 1155
#define IDC_STATIC_LDC 1156
