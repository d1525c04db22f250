// What the list and tree controls share (internal to platform/ui): input
// as window messages with the control's own handling as their default,
// and WM_NOTIFY reflected to the control's object, then to its parent.
#pragma once

#include <QPoint>
#include <QWidget>

class QAbstractScrollArea;
class QContextMenuEvent;

#include <functional>

#include "platform/ui/wnd.h"

namespace ui::commctl {

// Sends the message to the widget's window object; `standard` (the
// control's own handling) runs when the message reaches the control
// class's WindowProc, or after it when the object is none of the control
// classes. True when it ran.
bool Deliver(QWidget* control, UINT message, WPARAM wParam, LPARAM lParam, const std::function<void()>& standard);
// For the control classes' WindowProc: runs the pending own handling of the
// message; true when there was one.
bool RunStandard(QWidget* control, UINT message);
// Whether the control's own handling of input is running (what changes
// now, the user changed).
bool InInput(QWidget* control);

// WM_NOTIFY of a control: reflected to its window object first; when that
// does not take it, sent to the nearest parent window. The answer.
LRESULT Notify(QWidget* control, NMHDR* header);

// The control's scroll-bar actions as WM_VSCROLL / WM_HSCROLL to its window
// object, before the control scrolls, as Windows sends them.
void ForwardScrollBars(QAbstractScrollArea* control);
// A context menu asked for from the keyboard goes to the window object as
// WM_CONTEXTMENU at (-1, -1); the mouse's comes from the button messages.
void ForwardContextMenu(QWidget* control, QContextMenuEvent* e);

WORD VirtualKey(int qtKey);
WPARAM MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
inline LPARAM PointParam(QPoint p)
{
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(p.x())),
                                        static_cast<WORD>(static_cast<std::int16_t>(p.y()))));
}

}  // namespace ui::commctl
