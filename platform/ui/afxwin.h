// The framework in one include: application, documents, views, frames,
// bars, menus and the command targets.
#pragma once

#include "platform/ui/afxres.h"
#include "platform/ui/app.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/dc.h"
#include "platform/ui/doctemplate.h"
#include "platform/ui/document.h"
#include "platform/ui/frame.h"
#include "platform/ui/listctrl.h"
#include "platform/ui/menu.h"
#include "platform/ui/object.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/treectrl.h"
#include "platform/ui/view.h"
#include "platform/ui/wnd.h"
