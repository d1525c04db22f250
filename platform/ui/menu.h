// Menus loaded from menu resources, for popup menus that a program shows
// itself (context menus, drop-down buttons).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/resources.h"

class CWnd;
class QMenu;
class QWidget;

inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

class CMenu {
public:
    CMenu() = default;
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL LoadMenu(UINT id);
    BOOL DestroyMenu();
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int pos) const;  // 0 for separators, 0xFFFFFFFF for popups
    std::u16string GetMenuString(int pos) const;
    // The popup at a position, owned by this menu; null when it is no popup.
    CMenu* GetSubMenu(int pos);
    BOOL DeleteMenu(UINT item, UINT flags);
    BOOL AppendMenu(UINT flags, UINT id = 0, const char16_t* text = nullptr);
    UINT EnableMenuItem(UINT item, UINT enable);
    UINT CheckMenuItem(UINT item, UINT check);
    // Shows the menu at a screen point; the command chosen goes to the
    // owner as WM_COMMAND (or is returned with TPM_RETURNCMD). Before it
    // shows, a frame owner sets the command states. The chosen command, or 0.
    UINT TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);

    const std::vector<ui::MenuItem>& Items() const { return m_items; }

private:
    int Find(UINT item, UINT flags) const;
    std::vector<ui::MenuItem> m_items;
    std::vector<std::unique_ptr<CMenu>> m_subMenus;  // by position, filled on demand
};

BOOL GetCursorPos(POINT* point);
// The screen position of the message being handled, x in the low and y in
// the high 16 bits (signed): where the last mouse message the program got
// happened (a click, a move, a context-menu request by the mouse), before
// any the cursor's position.
DWORD GetMessagePos();
inline constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<int>(static_cast<short>(LOWORD(static_cast<DWORD>(lp)))); }
inline constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<int>(static_cast<short>(HIWORD(static_cast<DWORD>(lp)))); }

namespace ui {
// Builds a Qt menu for menu items; commands carry their number as the
// action's data, prompts from the string table as status tips.
QMenu* BuildQtMenu(const std::vector<MenuItem>& items, const std::u16string& title, QWidget* parent);
}  // namespace ui
