// The editor's module object: it serves no classes to other programs, so
// there is nothing for it to revoke at exit but what it may have registered.
#pragma once

#include "platform/com/exemodule.h"

class CTYXEditorModule : public com::ExeModule {};

// The one module object of the process.
CTYXEditorModule& EditorModule();
