// The window classes a dialog template names ("Edit", "Button",
// "SysListView32", ...): each makes the widget of a control of that class.
// The dialog code registers the classes it makes itself; the list, tree and
// other common controls register theirs from their own source files.
#pragma once

#include <string_view>

#include "platform/win/types.h"

class QWidget;

namespace ui {

// Makes the widget of a control: its style bits as the template gives them
// (WS_* and the class's own), its parent the dialog's widget.
using ControlFactory = QWidget* (*)(DWORD style, DWORD exStyle, QWidget* parent);

// Registers a class name (compared case-insensitively, as Windows does);
// a second registration of a name replaces the first.
void RegisterControlClass(std::u16string_view className, ControlFactory factory);
// The factory of a class name, or null.
ControlFactory FindControlClass(std::u16string_view className);

// Registers a class at static initialisation:
//     static ui::ControlClassRegistration reg(u"SysListView32", &MakeListWidget);
struct ControlClassRegistration {
    ControlClassRegistration(std::u16string_view className, ControlFactory factory)
    {
        RegisterControlClass(className, factory);
    }
};

}  // namespace ui
