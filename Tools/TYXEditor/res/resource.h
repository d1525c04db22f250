// The editor's own resource and command numbers. Read by C++ code and by
// TYXEditor.rc, so it holds #define lines only.
#pragma once

// Resources.
#define IDR_MAINFRAME 128
#define IDR_TYXTREETYPE 129
#define IDR_TYXVALIDATETYPE 130

// Commands of the object tree and its child frame.
#define ID_TREE_EXPAND 32779
#define ID_ADD_PHOTOMETRICOBJ 32785
#define ID_ADD_LAMPDATA 32786
#define ID_ADD_EMERGENCYLEO 32787
#define ID_ADD_LEO 32788
#define ID_ADD_DATAITEM 32789
#define ID_ADD_NEW 32794
#define ID_DELETE_OBJ 32825
#define ID_ADD_EULUMDAT_DATAITEM 32837
#define ID_ADD_EULUMDAT_LEO 32838
#define ID_ADD_EULUMDAT_EMERGENCYLEO 32839
#define ID_ADD_EULUMDAT_PHOTOMETRICOBJ 32841
#define ID_EXPORT_EULUMDAT 32846
#define ID_ADD_FILTERCONTROLLER 32850

// Commands of the document and the application.
#define ID_FILE_EXPORT 32832
#define ID_FILE_IMPORT 32833
#define ID_VIEW_VALIDATE 32842

// Dialogs: the form view, the placeholder page and the DataItem's General
// page, with their controls. Later pages keep their control numbers in a
// header of their own beside their template (dialogs/Name.h), since the
// same number has other roles on other pages.
#define IDD_TYXEDITOR_FORM 101
#define IDD_PROPPAGE_PLACEHOLDER 107
#define IDD_PROPPAGE_DATAITEM_GENERAL 110
#define IDC_PATH 1000
#define IDC_STATIC_MANUFACTURER 1001
#define IDC_MANUFACTURER 1002
#define IDC_STATIC_TYPE 1003
#define IDC_ARTICLEID 1007
#define IDC_STATIC_ARTICLEID 1008
#define IDC_M3DNAME 1009
#define IDC_STATIC_M3DNAME 1010
#define IDC_RED 1029
#define IDC_GREEN 1030
#define IDC_BLUE 1031
#define IDC_TYPE 1129
#define IDC_INCLUDED_IN_MEASUREMENT 1186
#define IDC_COLOR_SWATCH 1198

// The object tree's images: the seven kinds, valid, then with a warning,
// then with an error.
#define IDB_TREE_IMAGES 130

// The other property pages, by object kind in the order of their sheets.
#define IDD_PROPPAGE_PRODUCT_GENERAL 106
#define IDD_PROPPAGE_PRODUCT_TEXT 118
#define IDD_PROPPAGE_PRODUCT_MOUNTING 136
#define IDD_PROPPAGE_PRODUCT_PICTURES 109
#define IDD_PROPPAGE_PRODUCT_USERPROP 140
#define IDD_PROPPAGE_DATAITEM_GEOMETRY 133
#define IDD_PROPPAGE_DATAITEM_TEXT 137
#define IDD_PROPPAGE_DATAITEM_USERPROP 141
#define IDD_PROPPAGE_USERDATAITEM_GENERAL 135
#define IDD_PROPPAGE_LEO_GEOMETRY 134
#define IDD_PROPPAGE_LEO_PHOTOMETRY 113
#define IDD_PROPPAGE_LEO_LMF 148
#define IDD_PROPPAGE_LEO_TEXT 151
#define IDD_PROPPAGE_LAMPDATA_GENERAL 115
#define IDD_PROPPAGE_LAMPDATA_LLMF 149
#define IDD_PROPPAGE_LAMPDATA_COLOR 150
#define IDD_PROPPAGE_PHOTOMETRICOBJ_GENERAL 116
#define IDD_PROPPAGE_PHOTOMETRICOBJ_IVALUES 119
#define IDD_PROPPAGE_PHOTOMETRICOBJ_LDC 139

// The spectrum preview's band of the spectral colours, 300 x 100, 24 bits
// (make_images.py computes it from the colour library's tables).
#define IDB_SPECTRUM_BAND 9154
