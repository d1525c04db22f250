/*
 * Implements the framework's frame windows on top of Qt: a plain frame over a QMainWindow, an MDI
 * frame whose client is a QMdiArea holding child frames as QMdiSubWindows, and a static splitter
 * over a QSplitter. Each top-level frame builds its menu bar and shortcuts from resources; menu
 * items post their commands as WM_COMMAND and shortcuts send them. Routing tries the active view
 * first, then the frame itself, then the application for top-level frames. The Qt widgets turn
 * close requests and dropped files into messages to the CWnd found for their handle, so the
 * framework decides whether a window goes. The MDI frame keeps its children in opening order along
 * with the active one, and on each activation it swaps view activation, focus, menu, accelerators
 * and title, using the per-frame FrameState.
 */
#include "platform/ui/frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "platform/ui/app.h"
#include "platform/ui/detail.h"
#include "platform/ui/menu.h"
#include "platform/ui/prompt.h"
#include "platform/ui/qtutil.h"
#include "platform/ui/resources.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/vkeys.h"
#include "platform/win/text.h"

namespace {

// A dropped URL list as file paths.
std::vector<std::u16string> DroppedFiles(const QMimeData* data)
{
    // Only local-file URLs count, so a drop of web links alone gives an empty list, which both
    // drag handlers take as nothing to accept.
    std::vector<std::u16string> files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.push_back(ui::FromQString(url.toLocalFile()));
    return files;
}

// The top-level Qt window of a frame; it turns close requests, status tips and file drops into
// framework calls.
class MainWindowWidget : public QMainWindow {
public:
    explicit MainWindowWidget(CFrameWnd* owner) : owner_(owner) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The frame decides (save prompts); it destroys the window itself.
        event->ignore();
        if (CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(this)))
            wnd->SendMessage(WM_CLOSE);
    }
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::StatusTip) {
            // The tip reaches owner_ only while this widget's handle still resolves to owner_. The
            // event is consumed either way, so QMainWindow's own status-tip handling never runs.
            if (CWnd::FromHandlePermanent(ui::HandleFromWidget(this)) == owner_) {
                QString tip = static_cast<QStatusTipEvent*>(event)->tip();
                if (tip.isEmpty())
                    owner_->SetMessageText(AFX_IDS_IDLEMESSAGE);
                else
                    owner_->SetMessageText(ui::FromQString(tip).c_str());
            }
            return true;
        }
        return QMainWindow::event(event);
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        // Accepting only drags that offer local files means the drop cursor appears only for them.
        if (!DroppedFiles(event->mimeData()).empty())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        std::vector<std::u16string> files = DroppedFiles(event->mimeData());
        if (files.empty())
            return;
        event->acceptProposedAction();
        // The files reach the frame's OnDropFiles, which opens each one.
        if (CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(this)))
            ui::detail::SendDropFiles(wnd, std::move(files));
    }

private:
    CFrameWnd* owner_;
};

// The Qt sub-window of an MDI child frame: a close request is ignored and becomes WM_CLOSE, so the
// child frame's OnClose decides.
class ChildWindowWidget : public QMdiSubWindow {
public:
    ChildWindowWidget() = default;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(this)))
            wnd->SendMessage(WM_CLOSE);
    }
};

QWidget* NewClientContainer(QWidget* parent)
{
    auto* client = new QWidget(parent);
    auto* layout = new QVBoxLayout(client);
    // With no margins and no spacing, a single view placed by PlaceChildWidget fills the client
    // area edge to edge.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return client;
}

// A virtual key and its flags as a Qt key sequence.
QKeySequence KeyFromAccelerator(const ui::AcceleratorEntry& e)
{
    int key = 0;
    WORD vk = e.key;
    // Without FVIRTKEY the key is a character, and it is upper-cased so that 'z' and 'Z' give the
    // same Qt key.
    if (!(e.flags & ui::FVIRTKEY)) {
        key = QChar(static_cast<char16_t>(vk)).toUpper().unicode();
    } else if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
        // Letters and digits share their codes with Qt's keys, so 'Z' is Qt::Key_Z.
        key = vk;
    } else if (vk >= VK_F1 && vk <= VK_F12) {
        // F-keys are contiguous on both sides, so VK_F5 gives Key_F1 + 4, which is Key_F5; numpad
        // digits map onto the ordinary digit keys.
        key = Qt::Key_F1 + (vk - VK_F1);
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        key = Qt::Key_0 + (vk - VK_NUMPAD0);
    } else {
        switch (vk) {
        case VK_BACK: key = Qt::Key_Backspace; break;
        case VK_TAB: key = Qt::Key_Tab; break;
        case VK_RETURN: key = Qt::Key_Return; break;
        case VK_ESCAPE: key = Qt::Key_Escape; break;
        case VK_SPACE: key = Qt::Key_Space; break;
        case VK_PRIOR: key = Qt::Key_PageUp; break;
        case VK_NEXT: key = Qt::Key_PageDown; break;
        case VK_END: key = Qt::Key_End; break;
        case VK_HOME: key = Qt::Key_Home; break;
        case VK_LEFT: key = Qt::Key_Left; break;
        case VK_UP: key = Qt::Key_Up; break;
        case VK_RIGHT: key = Qt::Key_Right; break;
        case VK_DOWN: key = Qt::Key_Down; break;
        case VK_INSERT: key = Qt::Key_Insert; break;
        case VK_DELETE: key = Qt::Key_Delete; break;
        case VK_HELP: key = Qt::Key_Help; break;
        case VK_PAUSE: key = Qt::Key_Pause; break;
        case VK_MULTIPLY: key = Qt::Key_Asterisk; break;
        case VK_ADD: key = Qt::Key_Plus; break;
        case VK_SUBTRACT: key = Qt::Key_Minus; break;
        case VK_DECIMAL: key = Qt::Key_Period; break;
        case VK_DIVIDE: key = Qt::Key_Slash; break;
        case VK_OEM_PLUS: key = Qt::Key_Plus; break;
        case VK_OEM_MINUS: key = Qt::Key_Minus; break;
        case VK_OEM_COMMA: key = Qt::Key_Comma; break;
        case VK_OEM_PERIOD: key = Qt::Key_Period; break;
        // A key with no mapping gives an empty sequence, which BuildAccelerators skips.
        default: return QKeySequence();
        }
    }
    int mods = 0;
    if (e.flags & ui::FCONTROL)
        mods |= Qt::CTRL;
    if (e.flags & ui::FSHIFT)
        mods |= Qt::SHIFT;
    if (e.flags & ui::FALT)
        mods |= Qt::ALT;
    return QKeySequence(key | mods);
}

// The command state of one menu action.
class MenuCmdUI : public CCmdUI {
public:
    // Connects ON_UPDATE_COMMAND_UI handlers to a QAction: each call updates CCmdUI's own record
    // first and the action second.
    explicit MenuCmdUI(QAction* action) : action_(action) {}
    void Enable(BOOL on) override
    {
        CCmdUI::Enable(on);
        action_->setEnabled(on != FALSE);
    }
    void SetCheck(int check) override
    {
        CCmdUI::SetCheck(check);
        // An action becomes checkable the first time it is checked and stays checkable after it is
        // unchecked.
        action_->setCheckable(check != 0 || action_->isCheckable());
        action_->setChecked(check != 0);
    }
    void SetText(const char16_t* text) override
    {
        CCmdUI::SetText(text);
        action_->setText(ui::ToQString(m_strText));
    }

private:
    QAction* action_;
};

// Property that marks the recent-file actions added to a menu, so that the next UpdateMenuStates
// removes them before adding fresh ones.
const char* const kMruTag = "tyx_mru";

// Moves a splitter's first bar with the keyboard until Enter, Escape or a
// click; sees the keys before the focused widget does.
class KeyboardSplit : public QObject {
public:
    static constexpr const char* kName = "tyx_keyboard_split";
    // The object is parented to the splitter, so it goes with it. Its name lets IsTracking find a
    // running split, and saved_ holds the sizes that Escape restores. The filter is
    // application-wide, so it sees keys before the focused widget does.
    explicit KeyboardSplit(QSplitter* splitter) : QObject(splitter), splitter_(splitter), saved_(splitter->sizes())
    {
        setObjectName(QLatin1String(kName));
        QCoreApplication::instance()->installEventFilter(this);
    }
    void End()
    {
        QCoreApplication::instance()->removeEventFilter(this);
        // Clearing the name at once makes IsTracking false before deleteLater frees the object.
        setObjectName(QString());
        deleteLater();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            // A mouse press anywhere ends the split, and the press itself goes on to its target.
            End();
            return false;
        }
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Each arrow press moves the bar 16 pixels, or 1 pixel with Ctrl.
        int step = key->modifiers() & Qt::ControlModifier ? 1 : 16;
        bool horizontal = splitter_->orientation() == Qt::Horizontal;
        int move = 0;
        switch (key->key()) {
        // An arrow across the splitter's orientation gives 0 and ends the split, as Enter does.
        case Qt::Key_Left: move = horizontal ? -step : 0; break;
        case Qt::Key_Right: move = horizontal ? step : 0; break;
        case Qt::Key_Up: move = horizontal ? 0 : -step; break;
        case Qt::Key_Down: move = horizontal ? 0 : step; break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            break;
        case Qt::Key_Escape:
            splitter_->setSizes(saved_);
            break;
        default:
            return true;  // the keyboard belongs to the bar while it moves
        }
        event->accept();
        // A ShortcutOverride is only claimed, which keeps shortcuts from firing; the KeyPress that
        // follows does the move.
        if (event->type() == QEvent::ShortcutOverride)
            return true;
        // Enter, Escape (after the saved sizes are restored) and a cross-axis arrow end the split.
        if (move == 0) {
            End();
            return true;
        }
        QList<int> sizes = splitter_->sizes();
        if (sizes.size() >= 2) {
            // The clamp keeps both panes at least 1 pixel: with sizes 100 and 50, +16 gives 116
            // and 34, and +60 is cut to +49, giving 149 and 1.
            int d = std::clamp(move, 1 - sizes[0], sizes[1] - 1);
            sizes[0] += d;
            sizes[1] -= d;
            splitter_->setSizes(sizes);
        }
        return true;
    }

private:
    QSplitter* splitter_;
    QList<int> saved_;
};

}  // namespace

// Qt-side state of one frame. QPointer members read null once Qt has deleted their object.
struct CFrameWnd::FrameState {
    QPointer<QWidget> client;
    // The popups of every menu the frame has shown (m_nShownMenu's are in
    // the menu bar), kept for when it is shown again: an MDI frame goes back
    // and forth between its own and its children's.
    std::map<UINT, std::vector<QPointer<QMenu>>> built;
    // Shortcuts are parented to the frame widget; shownAccel is the id of the table they come
    // from, and 0 means none yet.
    std::vector<QShortcut*> shortcuts;
    UINT shownAccel = 0;
    // Set by DestroyWindow so that a nested call returns at once.
    bool destroying = false;
    // The control of an MDI child that had the focus last: it has it again
    // when the child is activated again.
    QPointer<QWidget> lastFocus;
};

// Helpers through which the file-local filters and lambdas read and write a frame's fs_.
struct FrameAccess {
    // The focus moved to `now`: the MDI child that holds it keeps it as its
    // last focus. The toolkit hides a child for a moment while it changes
    // its state (maximised, normal), which moves the focus along the tab
    // chain: such a move is not the user's and is not kept.
    static void NoteFocus(QWidget* now)
    {
        // Walks up from the new focus widget to the first widget that belongs to an MDI child
        // frame; focus outside every child changes nothing.
        for (QWidget* w = now; w; w = w->parentWidget())
            if (auto* child = ui::DynamicDowncast<CMDIChildWnd>(CWnd::FromHandlePermanent(ui::HandleFromWidget(w)))) {
                if (w->isVisible())
                    child->fs_->lastFocus = now;
                return;
            }
    }
    static void RestoreFocus(CMDIChildWnd* child)
    {
        QWidget* focus = child->fs_->lastFocus;
        QWidget* frame = child->GetWidget();
        // The saved widget is used only if it still exists, is still inside this child and can
        // take focus; otherwise the focus stays where activation put it.
        if (focus && frame && frame->isAncestorOf(focus) && focus->isVisibleTo(frame) && focus->isEnabled())
            focus->setFocus(Qt::OtherFocusReason);
    }
    // The key is in the accelerator table the frame shows now.
    static bool HasAccelerator(const CFrameWnd* frame, const QKeySequence& key)
    {
        for (const QShortcut* s : frame->fs_->shortcuts)
            if (s->isEnabled() && s->key() == key)
                return true;
        return false;
    }
};

namespace {

// The accelerators of a frame window come before the focused control's own
// keys, as the message loop translates them before the control sees the
// key: an edit that would take Ctrl+Z for its own undo (it accepts the
// ShortcutOverride) does not see the event, so the frame's shortcut runs.
// Keys outside the table, and every key in another window (a modal
// dialog), stay the control's.
class AcceleratorPrecedence : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !object->isWidgetType())
            return false;
        // The frame is the one of the key's top-level window; for a control inside an MDI child
        // that is the main frame, whose shortcuts are the ones shown.
        QWidget* top = static_cast<QWidget*>(object)->window();
        auto* frame = ui::DynamicDowncast<CFrameWnd>(CWnd::FromHandlePermanent(ui::HandleFromWidget(top)));
        if (!frame)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Keypad and group-switch modifiers are dropped, so Ctrl with the numpad plus key compares
        // as Ctrl++, as KeyFromAccelerator maps VK_ADD.
        const QKeyCombination combination(key->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier),
                                          static_cast<Qt::Key>(key->key()));
        if (!FrameAccess::HasAccelerator(frame, QKeySequence(combination)))
            return false;
        // Ignoring the override tells Qt the control does not want the key, so the shortcut fires;
        // returning true keeps the control from seeing the override.
        event->ignore();
        return true;
    }
};

void GiveAcceleratorsPrecedence()
{
    static QPointer<AcceleratorPrecedence> filter;
    // Installed once per application and only once an application object exists; the QPointer
    // clears if that object, the filter's parent, is destroyed.
    if (filter || !QCoreApplication::instance())
        return;
    filter = new AcceleratorPrecedence(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, &CFrameWnd::OnUpdateControlBarMenu)
    ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, &CFrameWnd::OnUpdateControlBarMenu)
    ON_COMMAND_EX(ID_VIEW_TOOLBAR, &CFrameWnd::OnBarCheck)
    ON_COMMAND_EX(ID_VIEW_STATUS_BAR, &CFrameWnd::OnBarCheck)
    ON_UPDATE_COMMAND_UI(ID_INDICATOR_CAPS, &CFrameWnd::OnUpdateKeyIndicator)
    ON_UPDATE_COMMAND_UI(ID_INDICATOR_NUM, &CFrameWnd::OnUpdateKeyIndicator)
    ON_UPDATE_COMMAND_UI(ID_INDICATOR_SCRL, &CFrameWnd::OnUpdateKeyIndicator)
    ON_COMMAND_RANGE(ID_NEXT_PANE, ID_PREV_PANE, &CFrameWnd::OnPaneCommand)
    ON_UPDATE_COMMAND_UI_RANGE(ID_NEXT_PANE, ID_PREV_PANE, &CFrameWnd::OnUpdatePaneCommand)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() : fs_(std::make_unique<FrameState>()) {}

CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

QWidget* CFrameWnd::CreateFrameWidget(const CREATESTRUCT&)
{
    // The plain frame's client is an empty container set as the central widget; views go into it
    // through PlaceChildWidget.
    auto* window = new MainWindowWidget(this);
    QWidget* client = NewClientContainer(window);
    window->setCentralWidget(client);
    fs_->client = client;
    return window;
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context)
{
    m_nIDResource = resourceId;
    // The order matters. PreCreateWindow may change the style and title before any widget exists.
    // The widget is attached before the menus and accelerators, which need GetWidget. OnCreate
    // runs last, and a -1 from it destroys the half-made frame.
    CREATESTRUCT cs;
    cs.style = static_cast<LONG>(style);
    cs.hwndParent = parent ? parent->GetSafeHwnd() : nullptr;
    cs.lpCreateParams = context;
    // The title is the first field of the resource string; with none, the application title is
    // used.
    std::u16string title = ui::FirstField(ui::LoadStringResource(resourceId));
    if (title.empty())
        title = ui::ApplicationTitle();
    cs.lpszName = title;
    if (!PreCreateWindow(cs))
        return FALSE;
    // WS_VISIBLE is dropped: the frame shows later, through ActivateFrame.
    m_dwStyle = static_cast<DWORD>(cs.style) & ~WS_VISIBLE;
    m_strTitle = cs.lpszName;
    QWidget* widget = CreateFrameWidget(cs);
    if (!widget)
        return FALSE;
    AttachWidget(widget, true);
    widget->setWindowTitle(ui::ToQString(m_strTitle));
    if (const ui::ImageResource* icon = ui::FindImageResource(ui::ImageKind::Icon, resourceId)) {
        QImage image = QImage::fromData(icon->bytes.data(), static_cast<int>(icon->bytes.size()));
        if (!image.isNull())
            widget->setWindowIcon(QIcon(QPixmap::fromImage(image)));
    }
    // m_nIDMenu changes only when a menu resource of that id exists.
    if (ui::FindMenuResource(resourceId))
        m_nIDMenu = resourceId;
    // Only top-level frames build a menu bar and shortcuts; an MDI child's menu and keys are shown
    // by the main frame when the child is activated.
    if (IsTopLevelFrame()) {
        BuildMenu(m_nIDMenu);
        BuildAccelerators(resourceId);
    }
    if (OnCreate(&cs) == -1) {
        DestroyWindow();
        return FALSE;
    }
    OnUpdateFrameTitle(TRUE);
    return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs)
{
    auto* context = static_cast<CCreateContext*>(cs ? cs->lpCreateParams : nullptr);
    // The create context carries the view class; a failed OnCreateClient makes OnCreate return -1.
    return OnCreateClient(cs, context) ? 0 : -1;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context)
{
    if (context && context->m_pNewViewClass)
        return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id)
{
    if (!context)
        return nullptr;
    auto view = ui::CreateObjectAs<CView>(context->m_pNewViewClass);
    if (!view)
        return nullptr;
    CView* raw = view.get();
    // The view is handed to the window keeper before Create, so a failed Create must forget and
    // destroy it, and if DestroyWindow fails, ReleaseWindow frees it instead.
    AdoptView(std::move(view));
    // The empty rectangle is enough because the client layout sizes the view.
    if (!raw->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{}, this, id, context)) {
        ForgetView(raw);
        if (!raw->DestroyWindow())
            ui::ReleaseWindow(raw);
        return nullptr;
    }
    return raw;
}

void CFrameWnd::AdoptView(std::unique_ptr<CView> view)
{
    if (!view)
        return;
    // m_views holds only a raw pointer while ui::KeepWindow takes ownership, so removal goes
    // through ForgetView.
    m_views.push_back(view.get());
    ui::KeepWindow(std::move(view));
}

void CFrameWnd::ForgetView(CView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    // The active view is cleared too, so GetActiveView never returns a forgotten view.
    if (m_pViewActive == view)
        m_pViewActive = nullptr;
}

QWidget* CFrameWnd::GetClientWidget() const { return fs_->client.data(); }

void CFrameWnd::PlaceChildWidget(QWidget* child)
{
    QWidget* client = GetClientWidget();
    // A frame whose client widget is gone leaves the child as it is.
    if (!client)
        return;
    child->setParent(client);
    if (client->layout())
        client->layout()->addWidget(child);
}

CView* CFrameWnd::GetActiveView() const { return m_pViewActive; }

void CFrameWnd::SetActiveView(CView* view, BOOL notify)
{
    CView* old = m_pViewActive;
    // Setting the current view again does nothing; with notify, the old view hears of its
    // deactivation before the new one hears of its activation.
    if (view == old)
        return;
    m_pViewActive = view;
    if (notify && old)
        old->OnActivateView(FALSE, view, old);
    if (notify && view)
        view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument()
{
    CView* view = GetActiveView();
    return view ? view->GetDocument() : nullptr;
}

CFrameWnd* CFrameWnd::GetActiveFrame() { return this; }

void CFrameWnd::ActivateFrame(int cmdShow)
{
    QWidget* w = GetWidget();
    if (!w)
        return;
    // -1 means the default: a window that is already visible is shown without activation
    // (SW_SHOWNA) and a hidden one is shown; raise and activateWindow then bring it to the front
    // either way.
    if (cmdShow == -1)
        cmdShow = w->isVisible() ? SW_SHOWNA : SW_SHOW;
    ShowWindow(cmdShow);
    w->raise();
    w->activateWindow();
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL makeVisible)
{
    CView* first = nullptr;
    if (!GetActiveView()) {
        // The view with AFX_IDW_PANE_FIRST is preferred, then the first adopted view; it becomes
        // active without notification because the views have not had OnInitialUpdate yet.
        for (CView* v : m_views)
            if (v->GetDlgCtrlID() == static_cast<int>(AFX_IDW_PANE_FIRST)) {
                first = v;
                break;
            }
        if (!first && !m_views.empty())
            first = m_views.front();
        if (first)
            SetActiveView(first, FALSE);
    }
    if (makeVisible) {
        // The list is copied because an OnInitialUpdate may destroy views.
        std::vector<CView*> views = m_views;
        for (CView* v : views)
            if (std::find(m_views.begin(), m_views.end(), v) != m_views.end())
                v->OnInitialUpdate();
        ActivateFrame();
        // The first view hears of its activation only after every initial update and after the
        // frame is shown.
        if (first)
            first->OnActivateView(TRUE, first, first);
    }
    // Every frame that shows the document refreshes its title, so each one's ":n" suffix stays
    // current.
    if (doc)
        for (CView* v : doc->Views())
            if (v->GetParentFrame())
                v->GetParentFrame()->OnUpdateFrameTitle(TRUE);
    OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::UpdateFrameTitleForDocument(const std::u16string& docName)
{
    QWidget* w = GetWidget();
    if (!w)
        return;
    std::u16string title = m_strTitle;
    // With frame title "Editor" and document "a.txt", the result is "Editor - a.txt", or "a.txt -
    // Editor" with FWS_PREFIXTITLE; without FWS_ADDTOTITLE or a name, the frame title alone is
    // used.
    if ((GetStyle() & FWS_ADDTOTITLE) && !docName.empty())
        title = (GetStyle() & FWS_PREFIXTITLE) ? docName + u" - " + m_strTitle : m_strTitle + u" - " + docName;
    w->setWindowTitle(ui::ToQString(title));
}

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle)
{
    CDocument* doc = GetActiveDocument();
    UpdateFrameTitleForDocument(addToTitle && doc ? doc->GetTitle() : std::u16string());
}

void CFrameWnd::SetMessageText(const char16_t* text)
{
    // The text goes to pane 0 of the bar with id AFX_IDW_STATUS_BAR; without such a bar nothing
    // happens.
    if (auto* bar = static_cast<CStatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR)))
        bar->SetPaneText(0, text);
}

void CFrameWnd::SetMessageText(UINT id)
{
    // The idle message is the framework's own string; any other id is a resource string, of which
    // only the first field is shown.
    std::u16string text = id == AFX_IDS_IDLEMESSAGE ? ui::FrameworkString(id) : ui::FirstField(ui::LoadStringResource(id));
    SetMessageText(text.c_str());
}

void CFrameWnd::EnableDocking(DWORD dockStyle)
{
    // Records the sides that DockControlBar will allow; Qt's dock options are set whatever sides
    // are given.
    m_dwDockStyle = dockStyle;
    auto* window = qobject_cast<QMainWindow*>(GetWidget());
    if (window)
        window->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);
}

void CFrameWnd::DockControlBar(CControlBar* bar, UINT dockBarId, LPCRECT)
{
    auto* window = qobject_cast<QMainWindow*>(GetWidget());
    auto* toolbar = bar ? qobject_cast<QToolBar*>(bar->GetWidget()) : nullptr;
    // Only bars backed by a QToolBar can dock.
    if (!window || !toolbar)
        return;
    // An explicit dock bar id picks the side; with 0, the bar's own alignment decides, and top is
    // the fallback.
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    DWORD align = bar->GetBarStyle() & CBRS_ALIGN_ANY;
    if (dockBarId == AFX_IDW_DOCKBAR_LEFT || (!dockBarId && align == CBRS_ALIGN_LEFT))
        area = Qt::LeftToolBarArea;
    else if (dockBarId == AFX_IDW_DOCKBAR_RIGHT || (!dockBarId && align == CBRS_ALIGN_RIGHT))
        area = Qt::RightToolBarArea;
    else if (dockBarId == AFX_IDW_DOCKBAR_BOTTOM || (!dockBarId && align == CBRS_ALIGN_BOTTOM))
        area = Qt::BottomToolBarArea;
    Qt::ToolBarAreas allowed;
    // The allowed areas are the sides that both the bar and the frame accept; with none, the bar
    // cannot be moved and stays in its one area.
    DWORD dock = bar->GetDockStyle() & m_dwDockStyle;
    if (dock & CBRS_ALIGN_TOP)
        allowed |= Qt::TopToolBarArea;
    if (dock & CBRS_ALIGN_BOTTOM)
        allowed |= Qt::BottomToolBarArea;
    if (dock & CBRS_ALIGN_LEFT)
        allowed |= Qt::LeftToolBarArea;
    if (dock & CBRS_ALIGN_RIGHT)
        allowed |= Qt::RightToolBarArea;
    toolbar->setMovable(allowed != Qt::ToolBarAreas());
    toolbar->setAllowedAreas(allowed ? allowed : Qt::ToolBarAreas(area));
    window->addToolBar(area, toolbar);
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL)
{
    if (bar && bar->GetWidget())
        bar->GetWidget()->setVisible(show != FALSE);
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const
{
    for (CControlBar* bar : m_bars)
        if (bar && static_cast<UINT>(bar->GetDlgCtrlID()) == id)
            return bar;
    return nullptr;
}

void CFrameWnd::AddControlBar(CControlBar* bar)
{
    if (std::find(m_bars.begin(), m_bars.end(), bar) == m_bars.end())
        m_bars.push_back(bar);
}

void CFrameWnd::RemoveControlBar(CControlBar* bar)
{
    m_bars.erase(std::remove(m_bars.begin(), m_bars.end(), bar), m_bars.end());
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* cmdUI)
{
    // The menu item's id is the bar's id, so the item is checked while that bar shows; an unknown
    // id lets routing go on.
    CControlBar* bar = GetControlBar(cmdUI->m_nID);
    if (!bar || !bar->GetWidget()) {
        cmdUI->ContinueRouting();
        return;
    }
    cmdUI->SetCheck(bar->GetWidget()->isVisibleTo(GetWidget()) ? 1 : 0);
}

BOOL CFrameWnd::OnBarCheck(UINT id)
{
    CControlBar* bar = GetControlBar(id);
    // FALSE for an unknown bar lets the command go on to other handlers.
    if (!bar || !bar->GetWidget())
        return FALSE;
    ShowControlBar(bar, !bar->GetWidget()->isVisibleTo(GetWidget()), FALSE);
    return TRUE;
}

void CFrameWnd::OnUpdateKeyIndicator(CCmdUI* cmdUI)
{
    // The lock keys' states are not known to the toolkit: the panes stay blank.
    cmdUI->Enable(FALSE);
}

namespace {

CSplitterWnd* SplitterOf(CView* view)
{
    // Only windows between the view and its frame are searched, so a splitter outside the view's
    // own frame is never found.
    for (CWnd* p = view ? view->GetParent() : nullptr; p; p = p->GetParent()) {
        if (p->IsKindOf(RUNTIME_CLASS(CSplitterWnd)))
            return static_cast<CSplitterWnd*>(p);
        if (p->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
            break;
    }
    return nullptr;
}

}  // namespace

void CFrameWnd::OnPaneCommand(UINT id)
{
    CView* view = GetActiveView();
    CSplitterWnd* splitter = SplitterOf(view);
    if (splitter) {
        int count = splitter->GetRowCount() * splitter->GetColumnCount();
        int index = splitter->PaneIndex(view);
        // Panes are tried in index order, wrapping and skipping those that are not views. With 2
        // panes and the view at index 1, Next tries (1+1)%2 = 0; Prev adds count - step so the
        // remainder is never negative.
        for (int step = 1; step < count; ++step) {
            int next = (index + (id == ID_NEXT_PANE ? step : count - step)) % count;
            CWnd* pane = splitter->GetPaneByIndex(next);
            if (pane && pane->IsKindOf(RUNTIME_CLASS(CView))) {
                SetActiveView(static_cast<CView*>(pane));
                pane->SetFocus();
                return;
            }
        }
        return;
    }
    // Without a splitter, next and previous pane cycle through the MDI children instead.
    CMDIFrameWnd* mdi = nullptr;
    if (IsKindOf(RUNTIME_CLASS(CMDIFrameWnd)))
        mdi = static_cast<CMDIFrameWnd*>(this);
    else if (IsKindOf(RUNTIME_CLASS(CMDIChildWnd)))
        mdi = static_cast<CMDIChildWnd*>(this)->GetMDIFrame();
    if (mdi) {
        if (id == ID_NEXT_PANE)
            mdi->MDINext();
        else
            mdi->MDIPrev();
    }
}

void CFrameWnd::OnUpdatePaneCommand(CCmdUI* cmdUI)
{
    CSplitterWnd* splitter = SplitterOf(GetActiveView());
    if (splitter) {
        // The command is enabled only when there is another pane or child to go to.
        cmdUI->Enable(splitter->GetRowCount() * splitter->GetColumnCount() > 1);
        return;
    }
    CMDIFrameWnd* mdi = nullptr;
    if (IsKindOf(RUNTIME_CLASS(CMDIFrameWnd)))
        mdi = static_cast<CMDIFrameWnd*>(this);
    else if (IsKindOf(RUNTIME_CLASS(CMDIChildWnd)))
        mdi = static_cast<CMDIChildWnd*>(this)->GetMDIFrame();
    cmdUI->Enable(mdi && mdi->Children().size() > 1);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    // The active view gets the first try, before the frame's own message map.
    if (CView* view = GetActiveView(); view && view->OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    // The application comes last, after the main frame.
    if (IsTopLevelFrame())
        if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(id, code, extra, handlerInfo))
            return TRUE;
    return FALSE;
}

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) { return CWnd::OnCommand(wParam, lParam); }

void CFrameWnd::UpdateMenuStates(QMenu* menu)
{
    if (!menu)
        return;
    CWinApp* app = AfxGetApp();
    CRecentFileList* mru = app ? app->m_pRecentFileList.get() : nullptr;
    // The recent files stand in for their placeholder item.
    QAction* placeholder = nullptr;
    for (QAction* a : menu->actions()) {
        // Entries added by the last opening are removed first, so the list never doubles.
        if (a->property(kMruTag).toBool()) {
            menu->removeAction(a);
            a->deleteLater();
            continue;
        }
        // The placeholder is the resource's ID_FILE_MRU_FILE1 item, told apart from an added entry
        // with the same id by the entry property.
        if (a->data().isValid() && a->data().toUInt() == ID_FILE_MRU_FILE1 && !a->property("tyx_mru_entry").toBool())
            placeholder = a;
    }
    if (placeholder) {
        int count = mru ? mru->GetCount() : 0;
        // The placeholder shows only when the list is empty; the entries go in front of it, in
        // list order.
        placeholder->setVisible(count == 0);
        for (int i = 0; i < count; ++i) {
            auto* entry = new QAction(ui::ToQString(mru->GetMenuText(i)), menu);
            entry->setData(mru->m_nStart + static_cast<UINT>(i));
            entry->setProperty(kMruTag, true);
            entry->setProperty("tyx_mru_entry", true);
            menu->insertAction(placeholder, entry);
            // Each entry posts its own command id, m_nStart + i, so the third file posts m_nStart
            // + 2.
            QObject::connect(entry, &QAction::triggered, entry, [this, id = mru->m_nStart + static_cast<UINT>(i)] {
                PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
            });
        }
    }
    UpdateMenuLists(menu);
    for (QAction* a : menu->actions()) {
        // Separators, submenus, items without an id and hidden items are left out; every other
        // item gets its state through command routing.
        if (a->isSeparator() || a->menu() || !a->data().isValid() || !a->isVisible())
            continue;
        MenuCmdUI state(a);
        state.m_nID = a->data().toUInt();
        state.DoUpdate(this, m_bAutoMenuEnable);
    }
}

void CFrameWnd::BuildMenu(UINT menuId)
{
    auto* window = qobject_cast<QMainWindow*>(GetWidget());
    if (!window)
        return;
    QMenuBar* bar = window->menuBar();
    bar->clear();
    // m_nShownMenu records the id even when no such resource exists, which leaves the bar empty.
    m_nShownMenu = menuId;
    const ui::MenuResource* res = menuId ? ui::FindMenuResource(menuId) : nullptr;
    if (!res)
        return;
    // Their items' states and lists are brought up to date as a popup opens.
    std::vector<QPointer<QMenu>>& built = fs_->built[menuId];
    // Popups built earlier for this id are reused only if none of them has been deleted; otherwise
    // all are rebuilt and the remaining ones are freed.
    if (!built.empty() && std::all_of(built.begin(), built.end(), [](const QPointer<QMenu>& m) { return !m.isNull(); })) {
        for (QMenu* m : built)
            bar->addMenu(m);
        return;
    }
    for (QMenu* m : built)
        if (m)
            m->deleteLater();
    built.clear();
    std::vector<QMenu*> pending;
    for (const ui::MenuItem& item : res->items) {
        if (!item.IsPopup())
            continue;
        QMenu* menu = ui::BuildQtMenu(item.popup, item.text, bar);
        bar->addMenu(menu);
        built.push_back(menu);
        pending.push_back(menu);
    }
    // Every popup, at any depth, updates its states when it opens and runs
    // its commands through the frame.
    while (!pending.empty()) {
        QMenu* menu = pending.back();
        pending.pop_back();
        QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] { UpdateMenuStates(menu); });
        QObject::connect(menu, &QMenu::aboutToHide, menu, [this] { SetMessageText(AFX_IDS_IDLEMESSAGE); });
        for (QAction* a : menu->actions()) {
            if (a->menu()) {
                pending.push_back(a->menu());
            } else if (a->data().isValid()) {
                UINT id = a->data().toUInt();
                // The command is posted rather than sent, so it runs from the message queue and
                // not inside the menu's signal.
                QObject::connect(a, &QAction::triggered, a, [this, id] {
                    PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
                });
            }
        }
    }
}

void CFrameWnd::BuildAccelerators(UINT accelId)
{
    QWidget* w = GetWidget();
    // Showing the same table again does nothing, so OnChildActivated can call this on every
    // activation.
    if (!w || fs_->shownAccel == accelId)
        return;
    GiveAcceleratorsPrecedence();
    for (QShortcut* s : fs_->shortcuts)
        s->deleteLater();
    fs_->shortcuts.clear();
    fs_->shownAccel = accelId;
    const ui::AcceleratorResource* res = ui::FindAcceleratorResource(accelId);
    if (!res)
        return;
    for (const ui::AcceleratorEntry& e : res->entries) {
        QKeySequence key = KeyFromAccelerator(e);
        if (key.isEmpty())
            continue;
        auto* shortcut = new QShortcut(key, w);
        // Window context makes the shortcuts act anywhere in the frame's window, MDI children
        // included.
        shortcut->setContext(Qt::WindowShortcut);
        UINT id = e.command;
        QObject::connect(shortcut, &QShortcut::activated, shortcut,
                         [this, id] { SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 1), 0); });
        fs_->shortcuts.push_back(shortcut);
    }
}

void CFrameWnd::OnIdleUpdateCmdUI()
{
    // The bar list is copied because an update handler may add or remove bars.
    std::vector<CControlBar*> bars = m_bars;
    for (CControlBar* bar : bars)
        if (bar && bar->GetWidget())
            bar->OnUpdateCmdUI(this, m_bAutoMenuEnable);
}

void CFrameWnd::OnClose()
{
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // Closing the main window ends the program: every document first.
        if (!app->SaveAllModified())
            return;
        app->CloseAllDocuments(FALSE);
        DestroyWindow();
        return;
    }
    // For any other frame, the document may veto the close through its save prompt when this is
    // its last frame.
    CDocument* doc = GetActiveDocument();
    if (doc && !doc->CanCloseFrame(this))
        return;
    if (doc) {
        bool otherFrame = false;
        for (CView* v : doc->Views())
            if (v->GetParentFrame() != this)
                otherFrame = true;
        // When this frame holds all of the document's views, closing the document takes the frame
        // down through OnCloseDocument; otherwise only this frame goes.
        if (!otherFrame) {
            doc->OnCloseDocument();
            return;
        }
    }
    DestroyWindow();
}

void CFrameWnd::OnDropFiles(HDROP drop)
{
    if (GetWidget())
        GetWidget()->activateWindow();
    CWinApp* app = AfxGetApp();
    // The first query gives the number of dropped files; each one is then opened through the
    // application in drop order, and the drop handle is freed at the end.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count && app; ++i) {
        // The length query plus one leaves room for the terminating null; the copied length then
        // trims the string.
        std::u16string name(DragQueryFileW(drop, i, nullptr, 0) + 1, u'\0');
        UINT n = DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size()));
        name.resize(n);
        app->OpenDocumentFile(name.c_str());
    }
    DragFinish(drop);
}

BOOL CFrameWnd::DestroyWindow()
{
    if (fs_->destroying)
        return TRUE;
    // Set before any teardown, so re-entry from a view's destruction returns TRUE at once.
    fs_->destroying = true;
    // Each view leaves its document as it goes (a document goes with its
    // last view), so that a view's own destroy steps still see it.
    std::vector<CView*> views = m_views;
    // The active view is cleared first, so no command reaches a view that is being destroyed.
    m_pViewActive = nullptr;
    for (CView* v : views) {
        ForgetView(v);
        // A view whose window could not be destroyed is taken from its document by hand and then
        // released.
        if (!v->DestroyWindow()) {
            if (CDocument* doc = v->GetDocument())
                doc->RemoveView(v);
            ui::ReleaseWindow(v);
        }
    }
    for (CControlBar* bar : std::vector<CControlBar*>(m_bars))
        bar->DestroyWindow();
    m_bars.clear();
    CWinApp* app = AfxGetApp();
    // Read before the window goes; destroying the main frame clears m_pMainWnd and posts the quit
    // message, which ends the loop.
    bool isMain = app && app->m_pMainWnd == this;
    // A frame without a widget is only released.
    BOOL result = GetWidget() ? CWnd::DestroyWindow() : (ui::ReleaseWindow(this), TRUE);
    if (isMain) {
        app->m_pMainWnd = nullptr;
        PostQuitMessage(0);
    }
    return result;
}

// MDI frame.

namespace {

// The window list's commands: one for each open child, in the order the
// children opened.
constexpr UINT kLastWindowListCommand = 0xFFFF;
// Property that marks the window-list actions, so each opening of the Window popup removes them
// before adding fresh ones.
const char* const kWindowListTag = "tyx_window_list";

// The popup that holds the MDI frame's Window commands.
bool IsWindowPopup(QMenu* menu)
{
    for (QAction* a : menu->actions())
        if (a->data().isValid() && a->data().toUInt() >= ID_WINDOW_NEW && a->data().toUInt() <= ID_WINDOW_TILE_VERT)
            return true;
    return false;
}

// The keys of the MDI child windows: Ctrl+F6 and Ctrl+Tab activate the next
// child, with Shift the previous one, so that the keys go through every
// open window in turn. As on Windows, where the message loop translates
// them before any control of the child sees them, they come before the
// focused control's own use of the keys (a tree's, or the toolkit's
// Ctrl+Tab, which only goes back and forth between the last two).
class MdiChildKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !object->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Only Ctrl with F6, Tab or Backtab, and without Alt, is taken; Qt delivers Shift+Tab as
        // Backtab.
        if (!(mods & Qt::ControlModifier) || (mods & Qt::AltModifier) || (!tab && key->key() != Qt::Key_F6))
            return false;
        CMDIChildWnd* child = nullptr;
        // Walks up from the receiver, stopping at its window, to find the MDI sub-window; keys in
        // dialogs and other windows find none and pass on.
        for (auto* w = static_cast<QWidget*>(object); w && !child; w = w->isWindow() ? nullptr : w->parentWidget())
            if (qobject_cast<QMdiSubWindow*>(w))
                child = ui::DynamicDowncast<CMDIChildWnd>(CWnd::FromHandlePermanent(ui::HandleFromWidget(w)));
        CMDIFrameWnd* main = child ? child->GetMDIFrame() : nullptr;
        if (!main)
            return false;
        key->accept();
        // Shift or Backtab goes backwards.
        if (mods & Qt::ShiftModifier || key->key() == Qt::Key_Backtab)
            main->MDIPrev();
        else
            main->MDINext();
        return true;
    }
};

// Installed anew whenever a child is activated: the filter installed last
// comes first, before the toolkit's own filters of the windows since shown.
void HandleMdiChildKeys()
{
    static QPointer<MdiChildKeys> filter;
    if (!QCoreApplication::instance())
        return;
    if (!filter)
        filter = new MdiChildKeys(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

IMPLEMENT_DYNCREATE(CMDIFrameWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMDIFrameWnd, CFrameWnd)
    ON_COMMAND(ID_WINDOW_NEW, &CMDIFrameWnd::OnWindowNew)
    ON_UPDATE_COMMAND_UI(ID_WINDOW_NEW, &CMDIFrameWnd::OnUpdateMDIWindowCmd)
    ON_COMMAND_RANGE(ID_WINDOW_ARRANGE, ID_WINDOW_TILE_VERT, &CMDIFrameWnd::OnMDIWindowCmd)
    ON_UPDATE_COMMAND_UI_RANGE(ID_WINDOW_ARRANGE, ID_WINDOW_TILE_VERT, &CMDIFrameWnd::OnUpdateMDIWindowCmd)
    ON_COMMAND_RANGE(AFX_IDM_FIRST_MDICHILD, kLastWindowListCommand, &CMDIFrameWnd::OnWindowListCmd)
    ON_UPDATE_COMMAND_UI_RANGE(AFX_IDM_FIRST_MDICHILD, kLastWindowListCommand, &CMDIFrameWnd::OnUpdateWindowListCmd)
END_MESSAGE_MAP()

CMDIFrameWnd::CMDIFrameWnd() = default;

CMDIFrameWnd::~CMDIFrameWnd() = default;

QWidget* CMDIFrameWnd::CreateFrameWidget(const CREATESTRUCT&)
{
    auto* window = new MainWindowWidget(this);
    auto* area = new QMdiArea(window);
    area->setObjectName(QStringLiteral("tyx_mdiarea"));
    window->setCentralWidget(area);
    // The MDI area is both the central widget and the client that GetMdiArea returns.
    fs_->client = area;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QApplication::focusChanged, window,
                         [](QWidget*, QWidget* now) { FrameAccess::NoteFocus(now); });
    QObject::connect(area, &QMdiArea::subWindowActivated, area, [this](QMdiSubWindow* sub) {
        // A null activation, which Qt reports when the area loses focus, is ignored, so the last
        // child stays active.
        if (!sub)
            return;
        CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(sub));
        if (wnd && wnd->IsKindOf(RUNTIME_CLASS(CMDIChildWnd)))
            OnChildActivated(static_cast<CMDIChildWnd*>(wnd));
    });
    return window;
}

QWidget* CMDIFrameWnd::GetClientWidget() const { return fs_->client.data(); }

QMdiArea* CMDIFrameWnd::GetMdiArea() const { return qobject_cast<QMdiArea*>(fs_->client.data()); }

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* maximized) const
{
    // The answer comes from the frame's own record of the active child, not from Qt's active
    // sub-window.
    if (maximized)
        *maximized = m_pActiveChild && m_pActiveChild->IsZoomed();
    return m_pActiveChild;
}

void CMDIFrameWnd::MDIActivate(CWnd* child)
{
    // Windows that are not MDI children are ignored.
    if (!child || !child->IsKindOf(RUNTIME_CLASS(CMDIChildWnd)))
        return;
    auto* sub = qobject_cast<QMdiSubWindow*>(child->GetWidget());
    // A child already taken out of the area (its frame is going) is only
    // made the active one of the frame.
    if (QMdiArea* area = GetMdiArea(); area && sub && area->subWindowList().contains(sub))
        area->setActiveSubWindow(sub);
    OnChildActivated(static_cast<CMDIChildWnd*>(child));
}

void CMDIFrameWnd::MDICascade()
{
    if (QMdiArea* area = GetMdiArea())
        area->cascadeSubWindows();
}

void CMDIFrameWnd::MDITile(int)
{
    // Both tile commands lead here and share Qt's one tiling.
    if (QMdiArea* area = GetMdiArea())
        area->tileSubWindows();
}

void CMDIFrameWnd::MDIIconArrange()
{
    // Minimised children line up along the bottom of the client area.
    QMdiArea* area = GetMdiArea();
    if (!area)
        return;
    int x = 0;
    for (CMDIChildWnd* child : m_children)
        if (QWidget* w = child->GetWidget(); w && w->isMinimized()) {
            // Two minimised children 160 wide go to x 0 and x 160, each with its bottom on the
            // viewport's bottom edge.
            w->move(x, area->viewport()->height() - w->height());
            x += w->width();
        }
}

void CMDIFrameWnd::MDINext()
{
    // With fewer than two children nothing changes.
    if (m_children.size() < 2)
        return;
    auto it = std::find(m_children.begin(), m_children.end(), m_pActiveChild);
    // An active child missing from the list counts as index 0; with 3 children and the active one
    // at 2, Next picks (2+1)%3 = 0.
    std::size_t index = it == m_children.end() ? 0 : static_cast<std::size_t>(it - m_children.begin());
    MDIActivate(m_children[(index + 1) % m_children.size()]);
}

void CMDIFrameWnd::MDIPrev()
{
    if (m_children.size() < 2)
        return;
    auto it = std::find(m_children.begin(), m_children.end(), m_pActiveChild);
    std::size_t index = it == m_children.end() ? 0 : static_cast<std::size_t>(it - m_children.begin());
    // Adding the size before subtracting 1 keeps the unsigned index from wrapping: from 0 of 3 it
    // gives (0+3-1)%3 = 2.
    MDIActivate(m_children[(index + m_children.size() - 1) % m_children.size()]);
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame()
{
    CMDIChildWnd* child = MDIGetActive();
    // With no active child, the MDI frame is its own active frame.
    return child ? static_cast<CFrameWnd*>(child) : this;
}

CDocument* CMDIFrameWnd::GetActiveDocument()
{
    CMDIChildWnd* child = MDIGetActive();
    // The MDI frame's document is the one of its active child; with no child there is none.
    return child ? child->GetActiveDocument() : nullptr;
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    // The active child, with its view, gets the first try, then the normal routing that ends at
    // the application.
    if (CMDIChildWnd* child = MDIGetActive(); child && child->OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    return CFrameWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

void CMDIFrameWnd::OnIdleUpdateCmdUI()
{
    CFrameWnd::OnIdleUpdateCmdUI();
    // The children are copied because an idle update may close one.
    for (CMDIChildWnd* child : std::vector<CMDIChildWnd*>(m_children))
        child->OnIdleUpdateCmdUI();
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL addToTitle)
{
    // A maximised child's title stands in brackets after the frame's own,
    // as the MDI frame shows it; the next document's name never stays.
    if (CMDIChildWnd* child = MDIGetActive(); child && child->IsZoomed()) {
        // A maximised child shown on "a.txt" gives "Editor - [a.txt]".
        const std::u16string childTitle = child->GetWindowText();
        if (QWidget* w = GetWidget())
            w->setWindowTitle(ui::ToQString(addToTitle && (GetStyle() & FWS_ADDTOTITLE) && !childTitle.empty()
                                                ? m_strTitle + u" - [" + childTitle + u"]"
                                                : m_strTitle));
        return;
    }
    CDocument* doc = GetActiveDocument();
    std::u16string name;
    if (addToTitle && doc) {
        name = doc->GetTitle();
        // A document shown in several frames gets the child's number, so its second window reads
        // "a.txt:2".
        if (CMDIChildWnd* child = MDIGetActive(); child && child->m_nWindow > 0) {
            char buf[16];
            int n = std::snprintf(buf, sizeof buf, ":%u", child->m_nWindow);
            name += std::u16string(buf, buf + std::max(n, 0));
        }
    }
    UpdateFrameTitleForDocument(name);
}

void CMDIFrameWnd::AddChild(CMDIChildWnd* child)
{
    // Children are kept in opening order, and a duplicate is ignored.
    if (std::find(m_children.begin(), m_children.end(), child) == m_children.end())
        m_children.push_back(child);
}

void CMDIFrameWnd::RemoveChild(CMDIChildWnd* child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return;
    m_children.erase(it);
    // When the active child goes, the last-opened remaining child becomes active; with none left,
    // OnChildActivated(nullptr) brings back the frame's own menu, keys and title.
    if (m_pActiveChild == child) {
        m_pActiveChild = nullptr;
        if (!m_children.empty())
            MDIActivate(m_children.back());
        else
            OnChildActivated(nullptr);
    }
}

void CMDIFrameWnd::OnChildActivated(CMDIChildWnd* child)
{
    // Activating the same child again does nothing; a null child goes on only while a child's menu
    // is shown, so the reset after the last child closes still happens.
    if (child == m_pActiveChild && (child || m_nShownMenu == m_nIDMenu))
        return;
    CMDIChildWnd* old = m_pActiveChild;
    m_pActiveChild = child;
    CView* oldView = old ? old->GetActiveView() : nullptr;
    CView* newView = child ? child->GetActiveView() : nullptr;
    // The views hear of the change only when the active view actually differs.
    if (oldView && oldView != newView)
        oldView->OnActivateView(FALSE, newView, oldView);
    if (newView && oldView != newView)
        newView->OnActivateView(TRUE, newView, oldView);
    // The focus goes back where it was when the child was left.
    if (child) {
        FrameAccess::RestoreFocus(child);
        HandleMdiChildKeys();
    }
    // The menu of the active child's template, else the frame's own.
    UINT menu = child && child->GetMenuResourceId() ? child->GetMenuResourceId() : m_nIDMenu;
    if (menu != m_nShownMenu)
        BuildMenu(menu);
    // The child's resource id also serves as its accelerator table id when such a table exists.
    UINT accel = child && ui::FindAcceleratorResource(child->m_nIDResource) ? child->m_nIDResource : m_nIDResource;
    BuildAccelerators(accel);
    OnUpdateFrameTitle(TRUE);
}

void CMDIFrameWnd::UpdateMenuLists(QMenu* menu)
{
    // Only the popup that holds the Window commands gets the list, and it is rebuilt on each
    // opening: the old tagged entries go, then a separator and one entry per child follow.
    if (!menu || !IsWindowPopup(menu))
        return;
    for (QAction* a : menu->actions())
        if (a->property(kWindowListTag).toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    if (m_children.empty())
        return;
    auto tagged = [](QAction* a) {
        a->setProperty(kWindowListTag, true);
        return a;
    };
    menu->addAction(tagged(menu->addSeparator()));
    // The count is capped at the number of ids from AFX_IDM_FIRST_MDICHILD up to
    // kLastWindowListCommand.
    const std::size_t count = std::min<std::size_t>(m_children.size(), kLastWindowListCommand - AFX_IDM_FIRST_MDICHILD + 1);
    for (std::size_t i = 0; i < count; ++i) {
        // The first nine have their digit as the access key; an "&" of a
        // title stays a character.
        QString title = ui::ToQString(m_children[i]->GetWindowText()).replace(QLatin1Char('&'), QLatin1String("&&"));
        const QString number = QString::number(i + 1);
        // The first child reads "&1 a.txt" with 1 as its access key; the tenth reads "10 b.txt"
        // with none.
        auto* entry = new QAction((i < 9 ? QLatin1Char('&') + number : number) + QLatin1Char(' ') + title, menu);
        const UINT id = AFX_IDM_FIRST_MDICHILD + static_cast<UINT>(i);
        entry->setData(id);
        menu->addAction(tagged(entry));
        QObject::connect(entry, &QAction::triggered, entry,
                         [this, id] { PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0); });
    }
}

void CMDIFrameWnd::OnWindowListCmd(UINT id)
{
    const std::size_t index = id - AFX_IDM_FIRST_MDICHILD;
    // An index beyond the children, left from a menu built before a child closed, does nothing.
    if (index < m_children.size())
        MDIActivate(m_children[index]);
}

void CMDIFrameWnd::OnUpdateWindowListCmd(CCmdUI* cmdUI)
{
    const std::size_t index = cmdUI->m_nID - AFX_IDM_FIRST_MDICHILD;
    cmdUI->Enable(index < m_children.size());
    // Only the active child's entry is checked.
    cmdUI->SetCheck(index < m_children.size() && m_children[index] == m_pActiveChild ? 1 : 0);
}

void CMDIFrameWnd::OnWindowNew()
{
    CMDIChildWnd* active = MDIGetActive();
    CDocument* doc = active ? active->GetActiveDocument() : nullptr;
    CDocTemplate* tmpl = doc ? doc->GetDocTemplate() : nullptr;
    if (!tmpl)
        return;
    // The active child is passed as the existing frame of the document; without a document or
    // template nothing happens.
    CFrameWnd* frame = tmpl->CreateNewFrame(doc, active);
    if (!frame) {
        AfxMessageBox(ui::FrameworkString(AFX_IDP_COMMAND_FAILURE).c_str(), MB_OK);
        return;
    }
    tmpl->InitialUpdateFrame(frame, doc);
}

void CMDIFrameWnd::OnMDIWindowCmd(UINT id)
{
    // Any other id does nothing.
    switch (id) {
    case ID_WINDOW_CASCADE:
        MDICascade();
        break;
    case ID_WINDOW_TILE_HORZ:
    case ID_WINDOW_TILE_VERT:
        MDITile();
        break;
    case ID_WINDOW_ARRANGE:
        MDIIconArrange();
        break;
    default:
        break;
    }
}

void CMDIFrameWnd::OnUpdateMDIWindowCmd(CCmdUI* cmdUI)
{
    if (cmdUI->m_nID == ID_WINDOW_NEW) {
        CMDIChildWnd* active = MDIGetActive();
        CDocument* doc = active ? active->GetActiveDocument() : nullptr;
        // New Window needs a document with a template; the arrange commands need at least one
        // child.
        cmdUI->Enable(doc && doc->GetDocTemplate());
        return;
    }
    cmdUI->Enable(!m_children.empty());
}

// MDI child frame.

IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

CMDIChildWnd::CMDIChildWnd() = default;

CMDIChildWnd::~CMDIChildWnd()
{
    // Keeps the main frame from holding a pointer to a deleted child; after DestroyWindow has run,
    // m_pMDIFrame is null and this does nothing.
    if (m_pMDIFrame)
        m_pMDIFrame->RemoveChild(this);
}

BOOL CMDIChildWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context)
{
    // A child needs an MDI frame: the given parent, else the main window; anything else fails
    // before a widget is made.
    CWnd* main = parent ? parent : AfxGetMainWnd();
    if (!main || !main->IsKindOf(RUNTIME_CLASS(CMDIFrameWnd)))
        return FALSE;
    m_pMDIFrame = static_cast<CMDIFrameWnd*>(main);
    return CFrameWnd::LoadFrame(resourceId, style | WS_CHILD, main, context);
}

namespace {
// The smallest normal size a child frame is given without one of its own.
constexpr int kMinimumChildWidth = 200;
constexpr int kMinimumChildHeight = 150;
}  // namespace

QWidget* CMDIChildWnd::CreateFrameWidget(const CREATESTRUCT& cs)
{
    QMdiArea* area = m_pMDIFrame ? m_pMDIFrame->GetMdiArea() : nullptr;
    if (!area)
        return nullptr;
    auto* sub = new ChildWindowWidget();
    // Qt must not delete the sub-window on close, because the framework destroys it through
    // DestroyWindow.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    QWidget* client = NewClientContainer(sub);
    sub->setWidget(client);
    fs_->client = client;
    area->addSubWindow(sub);
    // After a change of its state (maximised, normal) the main frame's
    // title names the document only while the child is not maximised, and
    // the focus is where it was before.
    QObject::connect(sub, &QMdiSubWindow::windowStateChanged, sub, [this, sub] {
        // The zero timer defers the check until Qt has finished the state change.
        QTimer::singleShot(0, sub, [this] {
            if (m_pMDIFrame && m_pMDIFrame->MDIGetActive() == this) {
                m_pMDIFrame->OnUpdateFrameTitle(TRUE);
                FrameAccess::RestoreFocus(this);
            }
        });
    });
    // Without a size of its own a child takes most of the client area. A
    // child made before the main window shows (the file of the command
    // line) finds no client area yet: it gets a usual window's size, so that
    // it is not tiny once another child is maximised.
    const QSize room = area->isVisible() ? area->size() : QSize();
    // A visible 1000×800 area gives 750×600. A hidden area, or an explicit size below the minimum,
    // ends up at 640×480.
    QSize size = cs.cx > 0 && cs.cy > 0 ? QSize(cs.cx, cs.cy) : room * 3 / 4;
    if (size.width() < kMinimumChildWidth || size.height() < kMinimumChildHeight)
        size = QSize(640, 480);
    sub->resize(size);
    // The child joins the frame's list only once its widget is in the area.
    m_pMDIFrame->AddChild(this);
    return sub;
}

void CMDIChildWnd::MDIActivate()
{
    if (m_pMDIFrame)
        m_pMDIFrame->MDIActivate(this);
}

void CMDIChildWnd::ActivateFrame(int cmdShow)
{
    QWidget* w = GetWidget();
    if (!w)
        return;
    if (cmdShow == -1 || cmdShow == SW_SHOW || cmdShow == SW_SHOWNORMAL) {
        if (!w->isVisible())
            ShowWindow(SW_SHOW);  // the maximised style opens it maximised
    } else {
        // Any other show command is applied as given; either way the child then becomes the active
        // one.
        ShowWindow(cmdShow);
    }
    MDIActivate();
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL addToTitle)
{
    QWidget* w = GetWidget();
    if (!w)
        return;
    CDocument* doc = GetActiveDocument();
    // Before an active view is set, the first view's document names the child.
    if (!doc && !m_views.empty())
        doc = m_views.front()->GetDocument();
    std::u16string title = m_strTitle;
    if (addToTitle && (GetStyle() & FWS_ADDTOTITLE) && doc) {
        title = doc->GetTitle();
        if (m_nWindow > 0) {
            char buf[16];
            int n = std::snprintf(buf, sizeof buf, ":%u", m_nWindow);
            title += std::u16string(buf, buf + std::max(n, 0));
        }
    }
    w->setWindowTitle(ui::ToQString(title));
    // The main frame's title follows when this is its active child.
    if (m_pMDIFrame && m_pMDIFrame->MDIGetActive() == this)
        m_pMDIFrame->OnUpdateFrameTitle(TRUE);
}

BOOL CMDIChildWnd::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    return CFrameWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

BOOL CMDIChildWnd::DestroyWindow()
{
    CMDIFrameWnd* main = m_pMDIFrame;
    auto* sub = qobject_cast<QMdiSubWindow*>(GetWidget());
    // The sub-window leaves the MDI area before its views are destroyed.
    if (main && sub)
        if (QMdiArea* area = main->GetMdiArea())
            area->removeSubWindow(sub);
    BOOL result = CFrameWnd::DestroyWindow();
    // m_pMDIFrame is cleared before RemoveChild, so the destructor does not remove the child a
    // second time.
    if (main) {
        m_pMDIFrame = nullptr;
        main->RemoveChild(this);
    }
    return result;
}

// Static splitter.

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

CSplitterWnd::CSplitterWnd() = default;
CSplitterWnd::~CSplitterWnd() = default;

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id)
{
    // Only a single row or a single column, and only once: 1×3 gives a horizontal splitter, 3×1 a
    // vertical one, and 2×2 fails.
    if (!parent || rows < 1 || cols < 1 || (rows > 1 && cols > 1) || GetWidget())
        return FALSE;
    m_nRows = rows;
    m_nCols = cols;
    m_panes.assign(static_cast<std::size_t>(rows * cols), nullptr);
    m_sizes.assign(static_cast<std::size_t>(rows * cols), 0);
    auto* splitter = new QSplitter(rows > 1 ? Qt::Vertical : Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    AttachWidget(splitter, true);
    m_dwStyle = style;
    SetDlgCtrlID(static_cast<int>(id));
    parent->PlaceChildWidget(splitter);
    return TRUE;
}

BOOL CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initialSize,
                              CCreateContext* context)
{
    if (row < 0 || col < 0 || row >= m_nRows || col >= m_nCols || !GetWidget())
        return FALSE;
    // Panes are stored row by row, and a slot already filled refuses a second view.
    int index = row * m_nCols + col;
    if (m_panes[static_cast<std::size_t>(index)])
        return FALSE;
    CFrameWnd* frame = GetParentFrame();
    auto view = ui::CreateObjectAs<CView>(viewClass);
    if (!view || !frame)
        return FALSE;
    CView* raw = view.get();
    frame->AdoptView(std::move(view));
    CCreateContext local;
    if (context)
        local = *context;
    local.m_pNewViewClass = viewClass;
    // m_pendingPane tells PlaceChildWidget, which runs during Create, which slot the new widget
    // fills; it is reset to -1 either way.
    m_pendingPane = index;
    // Pane ids are AFX_IDW_PANE_FIRST + row*16 + col, so row 0, column 2 gets AFX_IDW_PANE_FIRST +
    // 2.
    UINT paneId = AFX_IDW_PANE_FIRST + static_cast<UINT>(row * 16 + col);
    BOOL ok = raw->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{0, 0, initialSize.cx, initialSize.cy},
                          this, paneId, &local);
    m_pendingPane = -1;
    if (!ok) {
        frame->ForgetView(raw);
        if (!raw->DestroyWindow())
            ui::ReleaseWindow(raw);
        return FALSE;
    }
    m_panes[static_cast<std::size_t>(index)] = raw;
    // Only the size along the split axis is kept: the height for rows, the width for columns.
    m_sizes[static_cast<std::size_t>(index)] = m_nRows > 1 ? initialSize.cy : initialSize.cx;
    if (auto* splitter = qobject_cast<QSplitter*>(GetWidget())) {
        // The panes share the room in the ratio of their initial sizes.
        QList<int> sizes;
        for (std::size_t i = 0; i < m_panes.size(); ++i)
            if (m_panes[i])
                sizes.push_back(std::max(m_sizes[i], 1));
        splitter->setSizes(sizes);
    }
    return TRUE;
}

void CSplitterWnd::PlaceChildWidget(QWidget* child)
{
    auto* splitter = qobject_cast<QSplitter*>(GetWidget());
    if (!splitter)
        return;
    // Panes keep their row and column order whatever order they come in.
    int before = 0;
    // With panes 0 and 2 present and pane 1 pending, one filled slot comes before it, so it goes
    // in at position 1, between them.
    for (int i = 0; i < m_pendingPane && i < static_cast<int>(m_panes.size()); ++i)
        if (m_panes[static_cast<std::size_t>(i)])
            ++before;
    splitter->insertWidget(before, child);
}

BOOL CSplitterWnd::DoKeyboardSplit()
{
    auto* splitter = qobject_cast<QSplitter*>(GetWidget());
    // A keyboard split needs at least two panes and no split already running; the new object is
    // owned by the splitter.
    if (!splitter || splitter->count() < 2 || IsTracking())
        return FALSE;
    new KeyboardSplit(splitter);
    return TRUE;
}

BOOL CSplitterWnd::IsTracking() const
{
    auto* splitter = qobject_cast<QSplitter*>(GetWidget());
    // A running split is found by its object name among the splitter's direct children.
    return splitter && splitter->findChild<QObject*>(QLatin1String(KeyboardSplit::kName), Qt::FindDirectChildrenOnly)
               ? TRUE
               : FALSE;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const
{
    // An index out of range gives null, and so does a slot with no view yet.
    if (row < 0 || col < 0 || row >= m_nRows || col >= m_nCols)
        return nullptr;
    return m_panes[static_cast<std::size_t>(row * m_nCols + col)];
}

int CSplitterWnd::PaneIndex(const CWnd* wnd) const
{
    // -1 means the window is not one of the panes.
    for (std::size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i] && m_panes[i] == wnd)
            return static_cast<int>(i);
    return -1;
}

CWnd* CSplitterWnd::GetPaneByIndex(int index) const
{
    return index >= 0 && index < static_cast<int>(m_panes.size()) ? m_panes[static_cast<std::size_t>(index)] : nullptr;
}
