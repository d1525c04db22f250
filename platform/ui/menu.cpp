/*
 * Keeps a menu as a list of item records, loaded from a menu resource or appended to, and changes
 * them by command id or by position through Find. Sub-menus are made on the first GetSubMenu for a
 * position and cached beside the items. TrackPopupMenu turns the items into a Qt menu with
 * BuildQtMenu, lets a frame owner update item states, then shows it through the popup hook or
 * modally, and posts or returns the chosen command. An event filter on each application object
 * records where the last mouse message happened, and GetMessagePos reports that instead of the
 * cursor.
 */
#include "platform/ui/menu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <cstdint>
#include <optional>

#include "platform/ui/detail.h"
#include "platform/ui/frame.h"
#include "platform/ui/qtutil.h"

namespace {

// The static is built on the first call, so SetPopupHook and TrackPopupMenu share one hook however
// early either runs.
ui::detail::PopupHook& Hook()
{
    static ui::detail::PopupHook hook;
    return hook;
}

// Where the last mouse message happened: the screen position of the last
// press, release, double click, move or mouse-made context-menu request
// that the application delivered. The toolkit keeps no position per
// message, and a synthetic click (a test's) does not move the cursor.
std::optional<QPoint> g_mousePos;

class MousePositionWatch : public QObject {
public:
    using QObject::QObject;
    // Returning false only watches events: every event still reaches its target. Context-menu
    // requests made from the keyboard are skipped, so their position is never recorded.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            g_mousePos = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            break;
        case QEvent::ContextMenu:
            if (auto* menu = static_cast<QContextMenuEvent*>(event); menu->reason() == QContextMenuEvent::Mouse)
                g_mousePos = menu->globalPos();
            break;
        default:
            break;
        }
        return false;
    }
};

// Once for each application object, as it is made.
void WatchMousePositions()
{
    // Resetting keeps a position from an earlier application object out of the new one; the filter
    // is a child of the application, so Qt deletes it with it.
    g_mousePos.reset();
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new MousePositionWatch(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchMousePositions)

namespace ui::detail {
PopupHook SetPopupHook(PopupHook hook)
{
    // The previous hook is handed back so the caller can put it back later.
    PopupHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}
}  // namespace ui::detail

CMenu::~CMenu() = default;

BOOL CMenu::LoadMenu(UINT id)
{
    const ui::MenuResource* res = ui::FindMenuResource(id);
    if (!res)
        return FALSE;
    // Cached sub-menus belong to the old items' positions, so they are dropped with them.
    m_items = res->items;
    m_subMenus.clear();
    return TRUE;
}

BOOL CMenu::DestroyMenu()
{
    m_items.clear();
    m_subMenus.clear();
    return TRUE;
}

int CMenu::GetMenuItemCount() const { return static_cast<int>(m_items.size()); }

UINT CMenu::GetMenuItemID(int pos) const
{
    if (pos < 0 || pos >= GetMenuItemCount())
        return 0xFFFFFFFFu;
    const ui::MenuItem& item = m_items[static_cast<std::size_t>(pos)];
    return item.IsPopup() ? 0xFFFFFFFFu : item.command;
}

std::u16string CMenu::GetMenuString(int pos) const
{
    if (pos < 0 || pos >= GetMenuItemCount())
        return {};
    return m_items[static_cast<std::size_t>(pos)].text;
}

CMenu* CMenu::GetSubMenu(int pos)
{
    if (pos < 0 || pos >= GetMenuItemCount() || !m_items[static_cast<std::size_t>(pos)].IsPopup())
        return nullptr;
    // The cache can be shorter than the items, because AppendMenu never grows it. The sub-menu
    // copies the popup's items, so changes made through it stay in this cached copy, which later
    // calls return again.
    if (m_subMenus.size() < m_items.size())
        m_subMenus.resize(m_items.size());
    auto& sub = m_subMenus[static_cast<std::size_t>(pos)];
    if (!sub) {
        sub = std::make_unique<CMenu>();
        sub->m_items = m_items[static_cast<std::size_t>(pos)].popup;
    }
    return sub.get();
}

int CMenu::Find(UINT item, UINT flags) const
{
    // By position the number is the index itself; by command it is the first plain item with that
    // id, so two items with command 100 at positions 2 and 5 give 2.
    if (flags & MF_BYPOSITION)
        return static_cast<int>(item) < GetMenuItemCount() ? static_cast<int>(item) : -1;
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (!m_items[i].IsPopup() && !m_items[i].separator && m_items[i].command == item)
            return static_cast<int>(i);
    return -1;
}

BOOL CMenu::DeleteMenu(UINT item, UINT flags)
{
    int pos = Find(item, flags);
    if (pos < 0)
        return FALSE;
    m_items.erase(m_items.begin() + pos);
    // Erasing the matching cache slot keeps every cached sub-menu at its item's position.
    if (static_cast<std::size_t>(pos) < m_subMenus.size())
        m_subMenus.erase(m_subMenus.begin() + pos);
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const char16_t* text)
{
    ui::MenuItem item;
    item.separator = (flags & MF_SEPARATOR) != 0;
    // Separators get command 0, and Find also skips them by their flag.
    item.command = item.separator ? 0 : id;
    item.text = text ? text : u"";
    item.grayed = (flags & (MF_GRAYED | MF_DISABLED)) != 0;
    item.checked = (flags & MF_CHECKED) != 0;
    m_items.push_back(std::move(item));
    return TRUE;
}

UINT CMenu::EnableMenuItem(UINT item, UINT enable)
{
    int pos = Find(item, enable);
    if (pos < 0)
        return 0xFFFFFFFFu;
    ui::MenuItem& it = m_items[static_cast<std::size_t>(pos)];
    // MF_DISABLED is folded into grayed, so only MF_GRAYED or MF_ENABLED comes back.
    UINT previous = it.grayed ? MF_GRAYED : MF_ENABLED;
    it.grayed = (enable & (MF_GRAYED | MF_DISABLED)) != 0;
    return previous;
}

UINT CMenu::CheckMenuItem(UINT item, UINT check)
{
    int pos = Find(item, check);
    if (pos < 0)
        return 0xFFFFFFFFu;
    ui::MenuItem& it = m_items[static_cast<std::size_t>(pos)];
    UINT previous = it.checked ? MF_CHECKED : MF_UNCHECKED;
    it.checked = (check & MF_CHECKED) != 0;
    return previous;
}

UINT CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT)
{
    QWidget* parent = owner ? owner->GetWidget() : nullptr;
    // The Qt menu is owned here and deleted when the call returns. A frame owner updates its
    // states before it is shown.
    std::unique_ptr<QMenu> menu(ui::BuildQtMenu(m_items, u"", nullptr));
    if (owner && owner->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
        static_cast<CFrameWnd*>(owner)->UpdateMenuStates(menu.get());
    (void)parent;
    QPoint at(x, y);
    // When a hook is set, it picks the action instead of the modal exec.
    QAction* chosen = Hook() ? Hook()(menu.get(), at) : menu->exec(at);
    UINT command = 0;
    // Only enabled actions carrying a command id count; separators and sub-menu entries carry no
    // data.
    if (chosen && chosen->isEnabled() && chosen->data().isValid())
        command = chosen->data().toUInt();
    // Without TPM_RETURNCMD the command is also posted to the owner as WM_COMMAND.
    if (command && owner && !(flags & TPM_RETURNCMD))
        owner->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
    return command;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    QPoint p = QCursor::pos();
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

DWORD GetMessagePos()
{
    // Before any mouse message, the cursor's position.
    const QPoint p = g_mousePos ? *g_mousePos : QCursor::pos();
    // Each coordinate is cut to 16 bits, x in the low word and y in the high word; x = -5 becomes
    // 0xFFFB.
    return MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(p.x())), static_cast<WORD>(static_cast<std::int16_t>(p.y())));
}

namespace ui {

QMenu* BuildQtMenu(const std::vector<MenuItem>& items, const std::u16string& title, QWidget* parent)
{
    // Sub-menus are parented to this menu, so deleting the top menu deletes them all. Only checked
    // items are made checkable, and each plain item's status tip is the first field of the string
    // resource with its command id.
    auto* menu = new QMenu(ToQString(title), parent);
    for (const MenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
        } else if (item.IsPopup()) {
            menu->addMenu(BuildQtMenu(item.popup, item.text, menu));
        } else {
            QAction* action = menu->addAction(ToQString(item.text));
            action->setData(item.command);
            action->setEnabled(!item.grayed);
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            std::u16string prompt = FirstField(LoadStringResource(item.command));
            if (!prompt.empty())
                action->setStatusTip(ToQString(prompt));
        }
    }
    return menu;
}

}  // namespace ui
