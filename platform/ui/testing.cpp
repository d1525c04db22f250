/*
 * Lets tests drive the Qt-backed window classes as a user would, offscreen and without a real
 * event loop. Menu and toolbar commands are found through the command id stored in each QAction's
 * data. Keys, clicks and drops are sent through QTest or QApplication::sendEvent, and most calls
 * end with ProcessEvents so that handlers and notifications have run before they return. Popup
 * menus and the About box are answered by hooks installed in ui::detail. The popup hook records
 * what it offered in the file's globals. RunModal swaps in a modal-dialog hook for the span of one
 * DoModal call.
 */
#include "platform/ui/testing.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTextCursor>
#include <QWindow>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/ui/app.h"
#include "platform/ui/app_style.h"
#include "platform/ui/detail.h"
#include "platform/ui/qtutil.h"
#include "platform/win/text.h"

namespace ui::testing {

namespace {

// The file that ScreenshotIfRequested writes; an empty string means no picture is taken.
std::string g_screenshot;
// Only stored and returned here; the tests decide what to write into it.
std::string g_screenshotDir;
// Commands offered by the last hooked popup. The top menu's items come first, then the submenus,
// the last submenu pushed being visited first.
std::vector<UINT> g_lastPopup;
// Screen point where the last hooked popup opened; zeroed by ChooseInNextPopup.
POINT g_lastPopupAt;

// Null when there is no frame or its widget is not a QMainWindow.
QMenuBar* MenuBarOf(CFrameWnd* frame)
{
    auto* window = frame ? qobject_cast<QMainWindow*>(frame->GetWidget()) : nullptr;
    return window ? window->menuBar() : nullptr;
}

// Finds the action of a command and the menu that holds it, opening
// (updating) each popup on the way as a user's pointer would.
QAction* FindCommand(CFrameWnd* frame, QMenu* menu, UINT command, QMenu** holder)
{
    // States are updated before they are read, so visible, enabled and checked match what a
    // just-opened popup would show.
    frame->UpdateMenuStates(menu);
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            // Depth first: a submenu is searched before the later siblings of its entry, and the
            // first match wins.
            if (QAction* found = FindCommand(frame, a->menu(), command, holder))
                return found;
        } else if (a->isVisible() && a->data().isValid() && a->data().toUInt() == command) {
            *holder = menu;
            return a;
        }
    }
    return nullptr;
}

// Top-level popups are searched in menu-bar order. Bar actions without a menu are skipped, and the
// holding menu is discarded.
QAction* FindInMenuBar(CFrameWnd* frame, UINT command)
{
    QMenuBar* bar = MenuBarOf(frame);
    if (!bar)
        return nullptr;
    for (QAction* top : bar->actions()) {
        if (!top->menu())
            continue;
        QMenu* holder = nullptr;
        if (QAction* a = FindCommand(frame, top->menu(), command, &holder))
            return a;
    }
    return nullptr;
}

// A negative index from CommandToIndex means the command has no button on this bar.
QAction* ButtonAction(CToolBar* bar, UINT command)
{
    int index = bar ? bar->CommandToIndex(command) : -1;
    return index >= 0 ? bar->ButtonAction(index) : nullptr;
}

// The button that shows an action (a drop-down button is a widget of its own).
QToolButton* ButtonOf(QToolBar* toolbar, QAction* action)
{
    // A drop-down button may not be the widget registered for the action, so children whose
    // defaultAction is the action are tried next.
    if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action)))
        return button;
    for (QToolButton* button : toolbar->findChildren<QToolButton*>())
        if (button->defaultAction() == action)
            return button;
    return nullptr;
}

}  // namespace

// Qt's own globals go before the static objects of a program are
// destroyed: the application ends in ShutdownApplication, else it stays.
QApplication* g_application = nullptr;

void EnsureApplication()
{
    // A no-op when any application object already exists, whether made here or by the test
    // program.
    if (QCoreApplication::instance())
        return;
    // Offscreen is only a default; a platform set in the environment is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps referring to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "tyx-test";
    static char* argv[] = {name, nullptr};
    g_application = new QApplication(argc, argv);
    ui::InstallApplicationStyle();
}

void ShutdownApplication()
{
    // Windows and their pending deletions go first, so no widget outlives the QApplication deleted
    // below.
    ui::DestroyAllWindows();
    // Posted deleteLater events are not run by a bare processEvents outside an event loop, so they
    // are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::FlushDeletes();
    delete g_application;
    g_application = nullptr;
}

void ProcessEvents()
{
    EnsureApplication();
    // A fixed four rounds, so that events posted by handlers, and deletions they schedule, get
    // delivered too.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::FlushDeletes();
    }
    // Idle work runs with a rising count until OnIdle returns false, as an idle loop does. One
    // more pass then delivers what it posted.
    if (CWinApp* app = AfxGetApp()) {
        LONG count = 0;
        while (app->OnIdle(count++)) {
        }
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ui::FlushDeletes();
}

// When the command is not found, every field keeps its default: false and empty.
MenuState MenuCommandState(CFrameWnd* frame, UINT command)
{
    MenuState state;
    QAction* a = FindInMenuBar(frame, command);
    if (!a)
        return state;
    state.found = true;
    state.enabled = a->isEnabled();
    state.checked = a->isChecked();
    state.text = FromQString(a->text());
    return state;
}

// trigger() fires the command without opening the popup. A disabled action is left untouched and
// false is returned.
bool ClickMenuCommand(CFrameWnd* frame, UINT command)
{
    QAction* a = FindInMenuBar(frame, command);
    if (!a || !a->isEnabled())
        return false;
    a->trigger();
    ProcessEvents();
    return true;
}

// Every bar action gives one title, including one that has no popup.
std::vector<std::u16string> MenuTitles(CFrameWnd* frame)
{
    std::vector<std::u16string> titles;
    if (QMenuBar* bar = MenuBarOf(frame))
        for (QAction* top : bar->actions())
            titles.push_back(FromQString(top->text()));
    return titles;
}

std::vector<std::pair<UINT, std::u16string>> MenuItems(CFrameWnd* frame, int popupIndex)
{
    std::vector<std::pair<UINT, std::u16string>> items;
    QMenuBar* bar = MenuBarOf(frame);
    // Out-of-range indexes, including negatives, give an empty list rather than an error.
    if (!bar || popupIndex < 0 || popupIndex >= bar->actions().size())
        return items;
    QMenu* menu = bar->actions()[popupIndex]->menu();
    if (!menu)
        return items;
    frame->UpdateMenuStates(menu);
    for (QAction* a : menu->actions()) {
        if (!a->isVisible())
            continue;
        // An action without data, such as a separator, is reported with id 0.
        UINT id = a->data().isValid() ? a->data().toUInt() : 0;
        items.emplace_back(id, FromQString(a->text()));
    }
    return items;
}

// Read straight from the button's action, so the result reflects the last idle update.
ButtonState ToolbarButtonState(CToolBar* bar, UINT command)
{
    ButtonState state;
    QAction* a = ButtonAction(bar, command);
    if (!a)
        return state;
    state.found = true;
    state.enabled = a->isEnabled();
    state.checked = a->isChecked();
    state.toolTip = FromQString(a->toolTip());
    state.statusTip = FromQString(a->statusTip());
    return state;
}

// As with menus, a disabled button is not triggered and false is returned.
bool ClickToolbarButton(CToolBar* bar, UINT command)
{
    QAction* a = ButtonAction(bar, command);
    if (!a || !a->isEnabled())
        return false;
    a->trigger();
    ProcessEvents();
    return true;
}

bool ClickDropDownArrow(CToolBar* bar, UINT command)
{
    QAction* a = ButtonAction(bar, command);
    auto* toolbar = bar ? qobject_cast<QToolBar*>(bar->GetWidget()) : nullptr;
    if (!a || !toolbar)
        return false;
    QToolButton* button = ButtonOf(toolbar, a);
    if (!button)
        return false;
    // The arrow is the right end of a drop-down button.
    QPoint arrow(button->width() - 3, button->height() / 2);
    // The same point is used for local and global coordinates. For a 30x24 button the press lands
    // at (27,12) in the button.
    QPointF local(arrow);
    QPointF global(button->mapToGlobal(arrow));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Press and release go directly to the button, not through its window, so no hover or enter
    // events come first.
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
    ProcessEvents();
    return true;
}

void SendKeys(CWnd* window, const char* keys)
{
    QWidget* w = window ? window->GetWidget() : nullptr;
    if (!w)
        return;
    QWidget* top = w->window();
    // The focused widget is used only if it belongs to this window's top level; otherwise the keys
    // go to the top-level widget.
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != top)
        target = top;
    // The text is parsed as a key sequence, and each combination is clicked in order: "Ctrl+N"
    // gives one click, Ctrl with N.
    QKeySequence sequence(QString::fromUtf8(keys));
    for (int i = 0; i < sequence.count(); ++i) {
        QKeyCombination combination = sequence[i];
        QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
    }
    ProcessEvents();
}

// Unlike SendKeys, the events are not processed afterwards.
void TypeText(QWidget* widget, const std::u16string& text)
{
    if (widget)
        QTest::keyClicks(widget, ToQString(text));
}

void ChooseInNextPopup(UINT command)
{
    // Cleared now, so LastPopupCommands is empty until a popup shows.
    g_lastPopup.clear();
    g_lastPopupAt = POINT{};
    ui::detail::SetPopupHook([command](QMenu* menu, const QPoint& at) -> QAction* {
        g_lastPopup.clear();
        g_lastPopupAt = POINT{at.x(), at.y()};
        QAction* chosen = nullptr;
        std::vector<QMenu*> pending{menu};
        // Submenus are walked with an explicit stack. Every non-separator action that carries data
        // is recorded.
        while (!pending.empty()) {
            QMenu* m = pending.back();
            pending.pop_back();
            for (QAction* a : m->actions()) {
                if (a->menu()) {
                    pending.push_back(a->menu());
                } else if (!a->isSeparator() && a->data().isValid()) {
                    g_lastPopup.push_back(a->data().toUInt());
                    // Command 0 never matches, so the popup is dismissed. If an id occurs twice,
                    // the last one visited is chosen.
                    if (command && a->data().toUInt() == command)
                        chosen = a;
                }
            }
        }
        return chosen;
    });
}

// Returns a copy of the recording.
std::vector<UINT> LastPopupCommands() { return g_lastPopup; }

POINT LastPopupPosition() { return g_lastPopupAt; }

// Only removes the hook; the recorded commands and position stay readable.
void ResetPopups() { ui::detail::SetPopupHook(nullptr); }

void CaptureAboutBox(std::u16string* text)
{
    // A null pointer removes the capture.
    if (!text) {
        ui::detail::SetAboutHook(nullptr);
        return;
    }
    // The hook writes through the pointer, so the string must outlive the capture.
    ui::detail::SetAboutHook([text](const std::u16string& shown) { *text = shown; });
}

void DropFiles(CWnd* window, const std::vector<std::u16string>& files)
{
    QWidget* w = window ? window->GetWidget() : nullptr;
    if (!w)
        return;
    // The mime data lives on the stack; both events are sent synchronously, so it outlasts them.
    QMimeData data;
    QList<QUrl> urls;
    for (const std::u16string& f : files)
        urls.push_back(QUrl::fromLocalFile(ToQString(f)));
    data.setUrls(urls);
    // The drop point is the widget's centre: for a 200x100 widget, (100,50).
    QPointF at(w->width() / 2.0, w->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    // The drop is sent even if the enter event was not accepted.
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    ProcessEvents();
}

bool SaveScreenshot(CWnd* window, const std::string& path)
{
    QWidget* w = window ? window->GetWidget() : nullptr;
    if (!w || path.empty())
        return false;
    // Pending layout and paint run first, so the picture shows the current state.
    ProcessEvents();
    // Grabs the whole top-level window. It is false when the PNG cannot be written.
    return w->window()->grab().save(QString::fromStdString(path), "PNG");
}

void SetScreenshotPath(std::string path) { g_screenshot = std::move(path); }

const std::string& ScreenshotPath() { return g_screenshot; }

void SetScreenshotDir(std::string dir) { g_screenshotDir = std::move(dir); }

const std::string& ScreenshotDir() { return g_screenshotDir; }

void ScreenshotIfRequested(CWnd* window)
{
    // The result of the save is ignored.
    if (!g_screenshot.empty())
        SaveScreenshot(window, g_screenshot);
}

namespace {

QWidget* Item(CWnd* dialog, int id)
{
    // The control may be hidden or disabled; UsableItem filters those out.
    QWidget* w = dialog ? ui::FindDialogItem(dialog->GetWidget(), id) : nullptr;
    return w;
}

QWidget* UsableItem(CWnd* dialog, int id)
{
    QWidget* w = Item(dialog, id);
    return w && w->isVisible() && w->isEnabled() ? w : nullptr;
}

// Two clicks in quick succession at a point of the widget, through its
// window: each press goes to the widget under the pointer at that time.
bool DoubleClickAt(QWidget* widget, const QPoint& at)
{
    QWidget* top = widget->window();
    QWindow* window = top->windowHandle();
    // Without a native window handle the event cannot be routed through the window.
    if (!window || !widget->isVisible())
        return false;
    ProcessEvents();
    // The point is mapped to top-level coordinates and sent to the QWindow, which hands each press
    // to whatever widget is then under it.
    QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, at));
    ProcessEvents();
    return true;
}

QWidget* FocusTarget()
{
    // The application-wide focus widget, which may lie outside the dialog.
    QWidget* f = QApplication::focusWidget();
    return f;
}

}  // namespace

void ActivateWindow(CWnd* window)
{
    QWidget* w = window ? window->GetWidget() : nullptr;
    if (!w)
        return;
    QWidget* top = w->window();
    top->show();
    top->activateWindow();
    // Sets the active window explicitly, since activateWindow alone may not take effect offscreen.
    QApplication::setActiveWindow(top);
    ProcessEvents();
}

bool FocusControl(CWnd* dialog, int id)
{
    QWidget* w = UsableItem(dialog, id);
    if (!w)
        return false;
    // A control that takes no click focus is left unfocused, yet true is still returned.
    if (w->focusPolicy() & Qt::ClickFocus)
        w->setFocus(Qt::MouseFocusReason);
    ProcessEvents();
    return true;
}

bool ClickControl(CWnd* dialog, int id)
{
    // Guarded because focusing runs kill-focus handlers, which may delete or disable the control;
    // both are checked again before the click.
    QPointer<QWidget> w = UsableItem(dialog, id);
    if (!w)
        return false;
    if (w->focusPolicy() & Qt::ClickFocus)
        w->setFocus(Qt::MouseFocusReason);
    ProcessEvents();
    // A check box or radio button takes clicks on its box and text only.
    QPoint at = w->rect().center();
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
        at = QPoint(std::min(6, w->width() / 2), w->height() / 2);
    if (w && w->isEnabled())
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    ProcessEvents();
    return true;
}

bool DoubleClickControl(CWnd* dialog, int id, int position)
{
    QWidget* w = UsableItem(dialog, id);
    if (!w)
        return false;
    QPoint at = w->rect().center();
    if (auto* e = qobject_cast<QLineEdit*>(w); e && position >= 0) {
        int x = 0;
        // Moves right until the caret index under x reaches position. For position 3, that is the
        // first x where a click puts the caret at index 3 or later.
        while (x < e->width() && e->cursorPositionAt(QPoint(x, at.y())) < position)
            ++x;
        // The position lies beyond the visible text, so there is nothing to click.
        if (x == e->width())
            return false;
        at.setX(x);
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(w); t && position >= 0) {
        QTextCursor cursor(t->document());
        cursor.setPosition(position);
        // The caret rectangle is in viewport coordinates and is mapped to the edit itself.
        at = t->viewport()->mapTo(t, t->cursorRect(cursor).center());
    }
    return DoubleClickAt(w, at);
}

bool TypeInto(CWnd* dialog, int id, const std::u16string& text, bool replace)
{
    // FocusControl already rejects a missing, hidden or disabled control.
    if (!FocusControl(dialog, id))
        return false;
    QWidget* w = Item(dialog, id);
    if (!w)
        return false;
    if (replace) {
        // Selecting everything makes the typed keys replace the text. Other widget types keep
        // their text.
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->selectAll();
        else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
            t->selectAll();
        // An empty text clears the edit as the Delete key does.
        if (text.empty())
            QTest::keyClick(w, Qt::Key_Delete);
    }
    QTest::keyClicks(w, ToQString(text));
    ProcessEvents();
    return true;
}

// Falls back to the dialog's widget only when nothing in the application has focus.
void PressTab(CWnd* dialog, bool backwards)
{
    QWidget* target = FocusTarget();
    if (!target && dialog)
        target = dialog->GetWidget();
    if (!target)
        return;
    if (backwards)
        QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
    else
        QTest::keyClick(target, Qt::Key_Tab);
    ProcessEvents();
}

void PressEnter(CWnd* dialog)
{
    QWidget* target = FocusTarget();
    if (!target && dialog)
        target = dialog->GetWidget();
    if (target)
        QTest::keyClick(target, Qt::Key_Return);
    ProcessEvents();
}

void PressEscape(CWnd* dialog)
{
    QWidget* target = FocusTarget();
    if (!target && dialog)
        target = dialog->GetWidget();
    if (target)
        QTest::keyClick(target, Qt::Key_Escape);
    ProcessEvents();
}

bool ChooseComboItem(CWnd* dialog, int id, int index)
{
    auto* c = qobject_cast<QComboBox*>(UsableItem(dialog, id));
    // -1 is accepted and clears the choice without emitting activated.
    if (!c || index < -1 || index >= c->count())
        return false;
    QPointer<QComboBox> guard(c);
    // Guarded because focus handlers may destroy the combo box.
    FocusControl(dialog, id);
    if (!guard)
        return false;
    // As a choice in the open list: the box shows the item and reports it.
    c->setCurrentIndex(index);
    if (index >= 0)
        Q_EMIT c->activated(index);
    ProcessEvents();
    return true;
}

bool ChooseListItem(CWnd* dialog, int id, int index)
{
    auto* l = qobject_cast<QListWidget*>(UsableItem(dialog, id));
    if (!l || index < 0 || index >= l->count())
        return false;
    FocusControl(dialog, id);
    // Scrolled into view first, so that the item's rectangle lies inside the viewport clicked
    // below.
    l->scrollToItem(l->item(index));
    const QRect r = l->visualItemRect(l->item(index));
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    ProcessEvents();
    return true;
}

bool PickDate(CWnd* dialog, int id, int year, int month, int day)
{
    auto* d = qobject_cast<QDateTimeEdit*>(UsableItem(dialog, id));
    // An impossible date, such as month 13, gives false before anything is touched.
    const QDate date(year, month, day);
    if (!d || !date.isValid())
        return false;
    FocusControl(dialog, id);
    d->setDate(date);
    ProcessEvents();
    return true;
}

bool ClickSpin(CWnd* dialog, int id, bool up)
{
    QWidget* s = UsableItem(dialog, id);
    if (!s)
        return false;
    // The arrow buttons are found among the spin control's children. Up or right counts as up, and
    // the first matching button is clicked.
    const auto buttons = s->findChildren<QToolButton*>();
    for (QToolButton* b : buttons) {
        const bool isUp = b->arrowType() == Qt::UpArrow || b->arrowType() == Qt::RightArrow;
        if (isUp == up) {
            b->click();
            ProcessEvents();
            return true;
        }
    }
    // False when no child button has an arrow of the asked direction.
    return false;
}

int FocusedControlId(CWnd* dialog)
{
    QWidget* f = QApplication::focusWidget();
    QWidget* d = dialog ? dialog->GetWidget() : nullptr;
    // Climbs from the focus widget to the dialog's direct child, so focus inside a compound
    // control reports that control's id.
    for (; f && d; f = f->parentWidget())
        if (f->parentWidget() == d)
            return CWnd::FromHandle(ui::HandleFromWidget(f))->GetDlgCtrlID();
    return 0;
}

RECT ControlRect(CWnd* dialog, int id)
{
    QWidget* w = Item(dialog, id);
    if (!w)
        return RECT{};
    // Geometry is relative to the parent. Right and bottom are exclusive: (10,20) sized 30x40
    // gives {10,20,40,60}.
    const QRect g = w->geometry();
    return RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

bool IsControlVisible(CWnd* dialog, int id)
{
    QWidget* w = Item(dialog, id);
    // Visible relative to the dialog, which holds even while the dialog itself is hidden.
    return w && w->isVisibleTo(dialog->GetWidget());
}

bool IsControlEnabled(CWnd* dialog, int id)
{
    QWidget* w = Item(dialog, id);
    return w && w->isEnabled();
}

namespace {

// The scroll area of a tree or list control that a user can click.
QAbstractScrollArea* ClickableArea(CWnd* control)
{
    auto* area = control ? qobject_cast<QAbstractScrollArea*>(control->GetWidget()) : nullptr;
    // Hidden or disabled areas give null, so callers report them as not clickable.
    return area && area->isVisible() && area->isEnabled() ? area : nullptr;
}

// A control-client point in the area's viewport, when the viewport shows it.
bool ToViewport(QAbstractScrollArea* area, const RECT& client, QPoint* at)
{
    // The rectangle's centre, less the viewport's offset inside the control (frame, header).
    // Client {0,0,100,20} with the viewport at (1,25) gives (49,-15), which is outside.
    const QPoint centre((client.left + client.right) / 2, (client.top + client.bottom) / 2);
    *at = centre - area->viewport()->geometry().topLeft();
    return area->viewport()->rect().contains(*at);
}

// The control takes the focus as a click gives it, then the click comes.
void ClickIn(QAbstractScrollArea* area, const QPoint& at, Qt::MouseButton button)
{
    // Guarded because the focus change and event processing may delete the viewport.
    QPointer<QWidget> viewport = area->viewport();
    const bool takesFocus = (area->focusPolicy() & Qt::ClickFocus) != 0;
    if (takesFocus)
        area->setFocus(Qt::MouseFocusReason);
    // Where the window that lost the focus took it back (a page whose field
    // the user is to correct), the press of the same click comes at once.
    if (!takesFocus || area->hasFocus())
        ProcessEvents();
    if (viewport && viewport->isVisible())
        QTest::mouseClick(viewport, button, Qt::NoModifier, at);
    ProcessEvents();
}

// The list's area and the centre of the cell in its viewport, the row
// scrolled into view first; null when the cell is not there to click.
QAbstractScrollArea* CellCentre(CListCtrl* list, int row, int column, QPoint* at)
{
    QAbstractScrollArea* area = ClickableArea(list);
    CRect cell;
    // The first lookup rejects a missing row or column before anything scrolls.
    if (!area || !list->GetSubItemRect(row, column, LVIR_LABEL, cell))
        return nullptr;
    list->EnsureVisible(row, FALSE);
    // Measured again after EnsureVisible, because scrolling moves the cell.
    if (!list->GetSubItemRect(row, column, LVIR_LABEL, cell) || !ToViewport(area, cell, at))
        return nullptr;
    return area;
}

}  // namespace

bool ClickTreeItem(CTreeCtrl* tree, HTREEITEM item, bool right)
{
    QAbstractScrollArea* area = ClickableArea(tree);
    CRect label;
    // GetItemRect fails for items that are not shown, such as one under a collapsed parent.
    if (!area || !tree->GetItemRect(item, &label, TRUE))
        return false;
    tree->EnsureVisible(item);
    QPoint at;
    if (!tree->GetItemRect(item, &label, TRUE) || !ToViewport(area, label, &at))
        return false;
    ClickIn(area, at, right ? Qt::RightButton : Qt::LeftButton);
    return true;
}

bool ExpandTreeItem(CTreeCtrl* tree, HTREEITEM item, bool expand)
{
    QAbstractScrollArea* area = ClickableArea(tree);
    CRect label;
    if (!area || !tree->GetItemRect(item, &label, TRUE) || !tree->ItemHasChildren(item))
        return false;
    // Read anew at each call, so it reflects the state after the click.
    auto expanded = [tree, item] { return tree->GetItemState(item, TVIS_EXPANDED) != 0; };
    if (expanded() == expand)
        return true;
    tree->EnsureVisible(item);
    if (!tree->GetItemRect(item, &label, TRUE))
        return false;
    // The button is the run of points left of the item that hit-test as it.
    const LONG y = (label.top + label.bottom) / 2;
    LONG right = -1;
    LONG left = -1;
    // The scan starts just left of the label. right is the first hit, left the last one before a
    // miss: hits from x 14 down to 5 give the rectangle {5,y,15,y+1}, centred at x 10.
    for (LONG x = label.left - 1; x >= 0; --x) {
        UINT flags = 0;
        const bool onButton = tree->HitTest(CPoint(x, y), &flags) == item && flags == TVHT_ONITEMBUTTON;
        if (onButton && right < 0)
            right = x;
        if (onButton)
            left = x;
        else if (right >= 0)
            break;
    }
    auto* view = qobject_cast<QTreeView*>(area);
    const bool hasButton =
        right >= 0 && (tree->GetParentItem(item) != nullptr || (view && view->rootIsDecorated()));
    QPoint at;
    if (hasButton && ToViewport(area, RECT{left, y, right + 1, y + 1}, &at)) {
        ClickIn(area, at, Qt::LeftButton);
    } else {
        QPointer<QWidget> guard(area);
        // The arrow key only acts if the tree kept the focus after the click.
        if (!ClickTreeItem(tree, item) || !guard || !guard->hasFocus())
            return false;
        QTest::keyClick(area, expand ? Qt::Key_Right : Qt::Key_Left);
        ProcessEvents();
    }
    // The window is checked first, since the notifications may have destroyed the tree.
    return tree->GetSafeHwnd() && expanded() == expand;
}

bool ClickListCell(CListCtrl* list, int row, int column, bool right)
{
    QPoint at;
    QAbstractScrollArea* area = CellCentre(list, row, column, &at);
    if (!area)
        return false;
    ClickIn(area, at, right ? Qt::RightButton : Qt::LeftButton);
    return true;
}

bool DoubleClickListCell(CListCtrl* list, int row, int column)
{
    QPoint at;
    QAbstractScrollArea* area = CellCentre(list, row, column, &at);
    // The viewport is given so that the double click is routed to whatever covers the cell.
    return area && DoubleClickAt(area->viewport(), at);
}

bool ChoosePropertyPage(CPropertySheet* sheet, int index)
{
    QWidget* w = sheet ? sheet->GetWidget() : nullptr;
    // Only the sheet's own tab bar, not one inside a page.
    auto* tabs = w ? w->findChild<QTabBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!tabs || !tabs->isVisible() || index < 0 || index >= tabs->count() || !tabs->isTabEnabled(index))
        return false;
    const QPoint at = tabs->tabRect(index).center();
    // A tab scrolled out of the bar has its centre outside it and is not clicked.
    if (!tabs->rect().contains(at))
        return false;
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, at);
    ProcessEvents();
    return true;
}

INT_PTR RunModal(CDialog& dialog, const std::function<void(CDialog*)>& script, bool* stillOpen)
{
    if (stillOpen)
        *stillOpen = false;
    // Captured by reference, which holds because DoModal returns before this frame does. Other
    // dialogs, such as nested ones, pass through untouched.
    ui::ModalDialogHook previous = ui::SetModalDialogHook([&](CDialog* d) {
        if (d != &dialog)
            return;
        ActivateWindow(d);
        if (script)
            script(d);
        ProcessEvents();
        // A dialog the script left open is cancelled, so DoModal still returns.
        if (d->GetSafeHwnd() && d->IsWindowVisible()) {
            if (stillOpen)
                *stillOpen = true;
            d->EndDialog(IDCANCEL);
        }
    });
    const INT_PTR result = dialog.DoModal();
    // The previous hook is restored once the loop has ended.
    ui::SetModalDialogHook(std::move(previous));
    return result;
}

bool SaveWindowScreenshot(CWnd* window, const std::string& path)
{
    QWidget* w = window ? window->GetWidget() : nullptr;
    if (!w || path.empty())
        return false;
    ProcessEvents();
    // Grabs the widget alone, not its top-level window.
    return w->grab().save(QString::fromStdString(path), "PNG");
}

// Joins the folder and name with '/' and converts the path to UTF-16.
std::u16string TempDir::File(const std::string& name) const { return Utf8ToUtf16(Path() + "/" + name); }

}  // namespace ui::testing
