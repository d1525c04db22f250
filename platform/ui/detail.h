// Hooks between the framework's parts and its test kit (internal to
// platform/ui).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/types.h"

class CWnd;
class QAction;
class QMenu;
class QPoint;

namespace ui::detail {

// Replaces showing a popup menu: gets the menu (states set) and its
// position, returns the chosen action or null.
using PopupHook = std::function<QAction*(QMenu*, const QPoint&)>;
PopupHook SetPopupHook(PopupHook hook);

// Replaces the About box's modal loop (tests): gets its text.
using AboutHook = std::function<void(const std::u16string&)>;
AboutHook SetAboutHook(AboutHook hook);

void SendDropFiles(CWnd* wnd, std::vector<std::u16string> files);

}  // namespace ui::detail
