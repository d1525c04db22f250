// The control numbers of a light-emitting object's Text page.
// Read by its page and by LightEmittingObjText.dlg, so it holds #define lines only.
#pragma once

#define IDC_TEXT_STATIC_LANGUAGE 1017
#define IDC_TEXT_LANGUAGE 1118
#define IDC_TEXT_ADD_LANGUAGE 1157
#define IDC_TEXT_ADD_OK 1019
#define IDC_TEXT_ADD_CANCEL 1024
#define IDC_TEXT_ADD_HINT 1023
#define IDC_TEXT_DISPLAYNAME 1005
