// The widgets behind the simple controls, as the dialog code and the data
// exchange reach them (internal to platform/ui).
#pragma once

#include <QWidget>

#include "platform/ui/controls.h"

namespace ui::controls {

// The style bits a control was made with (0 for other widgets).
DWORD StyleOf(const QWidget* widget);
// WM_COMMAND with the code to the control's parent window; the control may
// be gone when this returns.
void NotifyParent(QWidget* control, WORD code);
// WM_NOTIFY to the parent; the parent's answer.
LRESULT NotifyParent(QWidget* control, NMHDR* header);
// A control's id as the dialog gave it.
int ControlId(const QWidget* control);
// The widget of a control window class, made for a template.
QWidget* MakeControl(std::u16string_view className, DWORD style, DWORD exStyle, QWidget* parent);
// Kinds of button widgets, for the dialog's default button and radio groups.
bool IsPushButton(const QWidget* widget);
bool IsDefaultPushButton(const QWidget* widget);
void SetDefaultPushButton(QWidget* widget, bool isDefault);
bool IsEdit(const QWidget* widget);
bool IsRadioButton(const QWidget* widget);
// Selects all text of an edit (EM_SETSEL 0, -1).
void SelectAllText(QWidget* edit);
// The spin buttons that take their buddy from the control made before
// them, once the dialog's controls exist.
void ResolveAutoBuddy(QWidget* spin);

}  // namespace ui::controls
