// Window handles. A handle is the address of the window's QWidget, so that
// code written against handles (owners of dialogs and message boxes, the
// focused window) reaches the widget without a table.
#pragma once

#include "platform/win/types.h"

class QWidget;

namespace ui {

inline HWND HandleFromWidget(QWidget* widget) { return reinterpret_cast<HWND>(widget); }
inline QWidget* WidgetFromHandle(HWND handle) { return reinterpret_cast<QWidget*>(handle); }

}  // namespace ui
