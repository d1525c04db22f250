// What the framework keeps about a widget beside the toolkit's own state:
// the window object that owns it, its control id and styles, and the flags
// its parts set on it (internal to platform/ui).
//
// Every message that is routed, every paint and every control notification
// asks for some of this, so it is kept in one table by the widget's address
// rather than in the toolkit's named properties, whose every read compares
// the name with each property of the widget's class first. A widget's record
// is made by the first setter and goes when the widget is destroyed.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/win/types.h"

class CWnd;
class QObject;

namespace ui {

struct WidgetData {
    // The object whose messages the widget's handle reaches (not a
    // temporary one made for a foreign widget).
    CWnd* permanent = nullptr;
    // As given by SetDlgCtrlID.
    std::optional<int> controlId;
    // The window style a control was made with; none where the widget is
    // not a control.
    std::optional<DWORD> style;
    // The window class name it was made as, where its widget's class does
    // not tell.
    std::optional<std::u16string> className;
    // The dialog base units of its font (dialogs and forms).
    std::optional<SIZE> baseUnits;
    // Its controls send no notifications to it.
    bool quiet = false;
    // A change the program makes to the control's own state is running.
    bool selfQuiet = false;
    // Part of a frame's client area rather than a control of its own.
    bool clientPart = false;
    // Paints through WM_PAINT messages to its window object.
    bool paintsThroughMessages = false;
    // A dialog whose first control takes the focus as it is first shown.
    bool focusFirst = false;
};

// The widget's record, or null when nothing was set on it.
const WidgetData* FindWidgetData(const QObject* widget);
WidgetData* FindWidgetData(QObject* widget);
// The widget's record, made on first use.
WidgetData& WidgetDataOf(QObject* widget);

}  // namespace ui
