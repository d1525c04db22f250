/*
 * Builds a frame's toolbar and status bar on Qt widgets. CToolBar keeps a vector of Button records
 * (command, style, state, image index) as the source of truth, and every change to them calls
 * Rebuild to regenerate the QToolBar's actions; CToolBarCtrl edits the same records as a friend.
 * Clicks post WM_COMMAND to the owning frame, drop-down arrows send TBN_DROPDOWN through
 * WM_NOTIFY, and idle updates run the command state handlers and copy the results back into the
 * records. CStatusBar keeps one QLabel per Pane and blanks or shows its text by its command state.
 * Create or CreateEx must succeed first, since LoadToolBar and SetIndicators fail without the
 * widget.
 */
#include "platform/ui/toolbar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QToolBar>
#include <QToolButton>

#include "platform/ui/app.h"
#include "platform/ui/frame.h"
#include "platform/ui/qtutil.h"
#include "platform/ui/resources.h"
#include "platform/win/text.h"

namespace {

// A drop-down button: a click on its arrow notifies the frame instead of
// opening a menu of its own.
class DropDownButton : public QToolButton {
public:
    // Keeps the toolbar and this button's index so a press on the arrow can tell the toolbar which
    // button it was.
    DropDownButton(CToolBar* bar, int index, QWidget* parent) : QToolButton(parent), bar_(bar), index_(index) {}

    // The action's own (missing) menu would take the arrow away: it comes after.
    void SetAction(QAction* action)
    {
        setDefaultAction(action);
        // Left presses on the arrow are intercepted in mousePressEvent, so this empty menu only
        // makes MenuButtonPopup draw a separate arrow and is not popped up by them.
        setMenu(&empty_);
        setPopupMode(QToolButton::MenuButtonPopup);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // The arrow's rectangle comes from the current style, so the hit test matches where the
        // arrow is actually drawn.
        QRect arrow = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
        // Only a left press inside the arrow is diverted; a press on the main part goes to
        // QToolButton and triggers the action as usual.
        if (event->button() == Qt::LeftButton && arrow.contains(event->position().toPoint())) {
            event->accept();
            bar_->DropDown(index_);
            return;
        }
        QToolButton::mousePressEvent(event);
    }

private:
    CToolBar* bar_;
    int index_;
    QMenu empty_;
};

// Bridges command update handlers to a QAction; each setter compares first so the action emits no
// change signal when nothing changes.
class ToolbarCmdUI : public CCmdUI {
public:
    explicit ToolbarCmdUI(QAction* action) : action_(action) {}
    void Enable(BOOL on) override
    {
        CCmdUI::Enable(on);
        if (action_->isEnabled() != (on != FALSE))
            action_->setEnabled(on != FALSE);
    }
    void SetCheck(int check) override
    {
        CCmdUI::SetCheck(check);
        // Any handler that calls SetCheck makes the button checkable, even if its style lacked
        // BTNS_CHECK.
        action_->setCheckable(true);
        if (action_->isChecked() != (check != 0))
            action_->setChecked(check != 0);
    }
    void SetText(const char16_t* text) override { CCmdUI::SetText(text); }  // buttons show no text

private:
    QAction* action_;
};

// Writes a handler's enable result into a caller's bool instead of a widget, so the status bar
// itself decides whether to redraw the pane.
class PaneCmdUI : public CCmdUI {
public:
    explicit PaneCmdUI(bool* enabled) : enabled_(enabled) {}
    void Enable(BOOL on) override
    {
        CCmdUI::Enable(on);
        *enabled_ = on != FALSE;
    }
    void SetCheck(int check) override { CCmdUI::SetCheck(check); }

private:
    bool* enabled_;
};

// Returns the parent if it is a frame, otherwise the parent's frame; null parent gives null, which
// makes both CreateEx methods fail.
CFrameWnd* FrameOf(CWnd* parent)
{
    if (!parent)
        return nullptr;
    if (parent->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
        return static_cast<CFrameWnd*>(parent);
    return parent->GetParentFrame();
}

}  // namespace

// Control bars.

IMPLEMENT_DYNAMIC(CControlBar, CWnd)

CControlBar::~CControlBar()
{
    // Unregisters so the frame keeps no pointer to a destroyed bar.
    if (m_pFrame)
        m_pFrame->RemoveControlBar(this);
}

void CControlBar::EnableDocking(DWORD dockStyle) { m_dwDockStyle = dockStyle; }

void CControlBar::OnIdleUpdateCmdUI()
{
    // Before CreateEx sets m_pFrame this does nothing; the frame's m_bAutoMenuEnable decides
    // whether commands without handlers are disabled.
    if (m_pFrame)
        OnUpdateCmdUI(m_pFrame, m_pFrame->m_bAutoMenuEnable);
}

BOOL CControlBar::DestroyWindow()
{
    if (m_pFrame) {
        m_pFrame->RemoveControlBar(this);
        // Cleared so the destructor does not remove the bar from the frame a second time.
        m_pFrame = nullptr;
    }
    return GetWidget() ? CWnd::DestroyWindow() : TRUE;
}

// Toolbar.

struct CToolBar::Images {
    // One pixmap per image cut from the bitmap strip; Button::image indexes into this.
    std::vector<QPixmap> images;
};

IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

CToolBar::CToolBar() : m_ctrl(this), images_(std::make_unique<Images>()) {}
CToolBar::~CToolBar() = default;

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateEx(parent, TBSTYLE_FLAT, style, RECT{}, id); }

BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, RECT, UINT id)
{
    CFrameWnd* frame = FrameOf(parent);
    auto* window = frame ? qobject_cast<QMainWindow*>(frame->GetWidget()) : nullptr;
    // Fails when there is no frame, the frame's widget is not a QMainWindow, or the bar was
    // already created.
    if (!window || GetWidget())
        return FALSE;
    auto* bar = new QToolBar(window);
    // Gives each id its own object name, e.g. id 5 becomes "tyx_toolbar_5"; QMainWindow::saveState
    // identifies toolbars by these names.
    bar->setObjectName(QStringLiteral("tyx_toolbar_%1").arg(id));
    // A default until LoadToolBar applies the resource's button size.
    bar->setIconSize(QSize(16, 15));
    bar->setMovable((style & CBRS_GRIPPER) != 0);
    AttachWidget(bar, true);
    SetDlgCtrlID(static_cast<int>(id));
    m_dwCtrlStyle = ctrlStyle;
    // The bar style drops the window bits; m_dwStyle keeps the full style.
    m_dwBarStyle = style & ~(WS_CHILD | WS_VISIBLE);
    m_dwStyle = style;
    m_pFrame = frame;
    frame->AddControlBar(this);
    // Alignment bits are tested bottom, left, right, with top as default, so CBRS_ALIGN_ANY (all
    // four bits) lands at the bottom.
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    if (style & CBRS_ALIGN_BOTTOM)
        area = Qt::BottomToolBarArea;
    else if (style & CBRS_ALIGN_LEFT)
        area = Qt::LeftToolBarArea;
    else if (style & CBRS_ALIGN_RIGHT)
        area = Qt::RightToolBarArea;
    window->addToolBar(area, bar);
    bar->setVisible((style & WS_VISIBLE) != 0);
    return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT id)
{
    const ui::ToolbarResource* res = ui::FindToolbarResource(id);
    if (!res || !GetWidget())
        return FALSE;
    // Cleared even when no bitmap is found, leaving every button without an icon.
    images_->images.clear();
    if (const ui::ImageResource* bmp = ui::FindImageResource(ui::ImageKind::Bitmap, id)) {
        QImage strip = QImage::fromData(bmp->bytes.data(), static_cast<int>(bmp->bytes.size()));
        // A bitmap that fails to decode or a non-positive button size gives no images; the width
        // check also keeps the cutting loop from never advancing.
        if (!strip.isNull() && res->buttonWidth > 0 && res->buttonHeight > 0) {
            strip = strip.convertToFormat(QImage::Format_ARGB32);
            // The light grey of the bitmaps is the button face: transparent.
            for (int y = 0; y < strip.height(); ++y)
                for (int x = 0; x < strip.width(); ++x)
                    if ((strip.pixel(x, y) & 0xFFFFFFu) == 0xC0C0C0u)
                        strip.setPixel(x, y, 0);
            // Cuts whole cells left to right and drops a partial last cell: a 100-pixel strip with
            // 16-pixel buttons yields 6 images, ignoring the last 4 columns.
            for (int x = 0; x + res->buttonWidth <= strip.width(); x += res->buttonWidth)
                images_->images.push_back(
                    QPixmap::fromImage(strip.copy(x, 0, res->buttonWidth, std::min(res->buttonHeight, strip.height()))));
        }
    }
    m_buttons.clear();
    int image = 0;
    // Command 0 is a separator, and image numbers count only real buttons: commands {10, 0, 11}
    // get images 0, -1, 1.
    for (UINT command : res->buttons) {
        Button b;
        b.id = command;
        b.style = command == 0 ? BTNS_SEP : BTNS_BUTTON;
        b.image = command == 0 ? -1 : image++;
        m_buttons.push_back(b);
    }
    if (auto* bar = qobject_cast<QToolBar*>(GetWidget()))
        bar->setIconSize(QSize(res->buttonWidth, res->buttonHeight));
    Rebuild();
    return TRUE;
}

void CToolBar::Rebuild()
{
    auto* bar = qobject_cast<QToolBar*>(GetWidget());
    if (!bar)
        return;
    // Old actions go with clear, and each b.action is reset below so no pointer to them is kept.
    bar->clear();
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        Button& b = m_buttons[i];
        b.action = nullptr;
        if (b.style & BTNS_SEP) {
            bar->addSeparator();
            continue;
        }
        std::u16string text = ui::LoadStringResource(b.id);
        std::u16string prompt = ui::FirstField(text);
        // The tooltip is whatever follows the first newline, e.g. "Open a file\nOpen" gives
        // "Open"; without a newline the tip is empty and the prompt becomes the action text.
        auto nl = text.find(u'\n');
        std::u16string tip = nl == std::u16string::npos ? std::u16string() : text.substr(nl + 1);
        auto* action = new QAction(bar);
        action->setData(b.id);
        action->setText(ui::ToQString(tip.empty() ? prompt : tip));
        action->setToolTip(ui::ToQString(tip));
        action->setStatusTip(ui::ToQString(prompt));
        // An image index out of range, as SetButtonInfo can set, leaves the button without an
        // icon.
        if (b.image >= 0 && static_cast<std::size_t>(b.image) < images_->images.size())
            action->setIcon(QIcon(images_->images[static_cast<std::size_t>(b.image)]));
        action->setEnabled((b.state & TBSTATE_ENABLED) != 0);
        if (b.style & BTNS_CHECK) {
            action->setCheckable(true);
            action->setChecked((b.state & TBSTATE_CHECKED) != 0);
        }
        UINT id = b.id;
        CToolBar* self = this;
        // Captures the id by value and uses the action as context, so the connection ends with the
        // action; posting runs the command after the click returns, and a bar destroyed from its
        // frame posts nothing.
        QObject::connect(action, &QAction::triggered, action, [self, id] {
            if (self->m_pFrame)
                self->m_pFrame->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
        });
        // A drop-down button needs both its BTNS_DROPDOWN style and the bar's
        // TBSTYLE_EX_DRAWDDARROWS extended style; otherwise it is a plain action.
        if ((b.style & BTNS_DROPDOWN) && (m_dwExStyle & TBSTYLE_EX_DRAWDDARROWS)) {
            auto* button = new DropDownButton(this, static_cast<int>(i), bar);
            button->SetAction(action);
            button->setAutoRaise((m_dwCtrlStyle & TBSTYLE_FLAT) != 0);
            bar->addWidget(button);
        } else {
            bar->addAction(action);
        }
        b.action = action;
    }
}

UINT CToolBar::GetItemID(int index) const
{
    // Out of range gives 0, the same as a separator's id.
    return index >= 0 && index < GetCount() ? m_buttons[static_cast<std::size_t>(index)].id : 0;
}

int CToolBar::CommandToIndex(UINT id) const
{
    // Separators are skipped, and with duplicate commands the first button wins.
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].id == id && !(m_buttons[i].style & BTNS_SEP))
            return static_cast<int>(i);
    return -1;
}

UINT CToolBar::GetButtonStyle(int index) const
{
    if (index < 0 || index >= GetCount())
        return 0;
    const Button& b = m_buttons[static_cast<std::size_t>(index)];
    // Merges state into framework style bits: a disabled, checked BTNS_CHECK button gives 0x02 |
    // TBBS_DISABLED | TBBS_CHECKED.
    UINT style = b.style;
    if (!(b.state & TBSTATE_ENABLED))
        style |= TBBS_DISABLED;
    if (b.state & TBSTATE_CHECKED)
        style |= TBBS_CHECKED;
    return style;
}

void CToolBar::SetButtonStyle(int index, UINT style)
{
    if (index < 0 || index >= GetCount())
        return;
    Button& b = m_buttons[static_cast<std::size_t>(index)];
    b.style = static_cast<BYTE>(style & 0xFF);
    // State is rebuilt from the two flags alone, so pressed and hidden bits are cleared.
    b.state = static_cast<BYTE>((style & TBBS_DISABLED) ? 0 : TBSTATE_ENABLED);
    if (style & TBBS_CHECKED)
        b.state |= TBSTATE_CHECKED;
    Rebuild();
}

QAction* CToolBar::ButtonAction(int index) const
{
    return index >= 0 && index < GetCount() ? m_buttons[static_cast<std::size_t>(index)].action : nullptr;
}

void CToolBar::DropDown(int index)
{
    if (!m_pFrame || index < 0 || index >= GetCount())
        return;
    // Only the header, the item and tbButton's command and style are filled in; SendMessage
    // returns after the frame handles it, so the local structure stays valid throughout.
    NMTOOLBARW nm;
    nm.hdr.hwndFrom = GetSafeHwnd();
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    nm.hdr.code = TBN_DROPDOWN;
    nm.iItem = static_cast<int>(m_buttons[static_cast<std::size_t>(index)].id);
    nm.tbButton.idCommand = nm.iItem;
    nm.tbButton.fsStyle = m_buttons[static_cast<std::size_t>(index)].style;
    m_pFrame->SendMessage(WM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID()), reinterpret_cast<LPARAM>(&nm));
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler)
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        Button& b = m_buttons[i];
        // Separators have no action and are skipped.
        if (!b.action)
            continue;
        ToolbarCmdUI state(b.action);
        state.m_nID = b.id;
        state.m_nIndex = static_cast<UINT>(i);
        state.DoUpdate(target, disableIfNoHandler);
        // Copies the handlers' results back so GetButtonStyle, IsButtonEnabled and Rebuild see the
        // current state; the checked bit only changes for checkable actions.
        b.state = static_cast<BYTE>((b.state & ~TBSTATE_ENABLED) | (b.action->isEnabled() ? TBSTATE_ENABLED : 0));
        if (b.action->isCheckable())
            b.state = static_cast<BYTE>((b.state & ~TBSTATE_CHECKED) | (b.action->isChecked() ? TBSTATE_CHECKED : 0));
    }
}

DWORD CToolBarCtrl::GetExtendedStyle() const { return m_bar->m_dwExStyle; }

DWORD CToolBarCtrl::SetExtendedStyle(DWORD style)
{
    DWORD previous = m_bar->m_dwExStyle;
    m_bar->m_dwExStyle = style;
    // Rebuilds only on a change, since Rebuild recreates every action; returns the previous style
    // either way.
    if (previous != style)
        m_bar->Rebuild();
    return previous;
}

int CToolBarCtrl::GetButtonInfo(int id, TBBUTTONINFOW* info) const
{
    if (!info)
        return -1;
    // With TBIF_BYINDEX the id is the index; otherwise it is looked up as a command, and a miss
    // returns -1.
    int index = (info->dwMask & TBIF_BYINDEX) ? id : m_bar->CommandToIndex(static_cast<UINT>(id));
    if (index < 0 || index >= m_bar->GetCount())
        return -1;
    const CToolBar::Button& b = m_bar->m_buttons[static_cast<std::size_t>(index)];
    // Only the masked fields are copied; text, size and lParam are never filled.
    if (info->dwMask & TBIF_COMMAND)
        info->idCommand = static_cast<int>(b.id);
    if (info->dwMask & TBIF_IMAGE)
        info->iImage = b.image;
    if (info->dwMask & TBIF_STATE)
        info->fsState = b.state;
    if (info->dwMask & TBIF_STYLE)
        info->fsStyle = b.style;
    return index;
}

BOOL CToolBarCtrl::SetButtonInfo(int id, TBBUTTONINFOW* info)
{
    if (!info)
        return FALSE;
    int index = (info->dwMask & TBIF_BYINDEX) ? id : m_bar->CommandToIndex(static_cast<UINT>(id));
    if (index < 0 || index >= m_bar->GetCount())
        return FALSE;
    CToolBar::Button& b = m_bar->m_buttons[static_cast<std::size_t>(index)];
    if (info->dwMask & TBIF_COMMAND)
        b.id = static_cast<UINT>(info->idCommand);
    if (info->dwMask & TBIF_IMAGE)
        b.image = info->iImage;
    if (info->dwMask & TBIF_STATE)
        b.state = info->fsState;
    if (info->dwMask & TBIF_STYLE)
        b.style = info->fsStyle;
    // Rebuilds even when the mask selected no fields.
    m_bar->Rebuild();
    return TRUE;
}

BOOL CToolBarCtrl::IsButtonEnabled(int id) const
{
    int index = m_bar->CommandToIndex(static_cast<UINT>(id));
    // A command not on the toolbar reports FALSE.
    return index >= 0 && (m_bar->m_buttons[static_cast<std::size_t>(index)].state & TBSTATE_ENABLED) != 0;
}

BOOL CToolBarCtrl::IsButtonChecked(int id) const
{
    int index = m_bar->CommandToIndex(static_cast<UINT>(id));
    return index >= 0 && (m_bar->m_buttons[static_cast<std::size_t>(index)].state & TBSTATE_CHECKED) != 0;
}

int CToolBarCtrl::GetButtonCount() const { return m_bar->GetCount(); }

// Status bar.

IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

CStatusBar::CStatusBar() = default;
CStatusBar::~CStatusBar() = default;

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) { return CreateEx(parent, 0, style, id); }

BOOL CStatusBar::CreateEx(CWnd* parent, DWORD, DWORD style, UINT id)
{
    CFrameWnd* frame = FrameOf(parent);
    auto* window = frame ? qobject_cast<QMainWindow*>(frame->GetWidget()) : nullptr;
    if (!window || GetWidget())
        return FALSE;
    auto* bar = new QStatusBar(window);
    // The size grip is turned off for this status bar.
    bar->setSizeGripEnabled(false);
    window->setStatusBar(bar);
    AttachWidget(bar, true);
    SetDlgCtrlID(static_cast<int>(id));
    m_dwBarStyle = style & ~(WS_CHILD | WS_VISIBLE);
    m_dwStyle = style;
    m_pFrame = frame;
    frame->AddControlBar(this);
    bar->setVisible((style & WS_VISIBLE) != 0);
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count)
{
    auto* bar = qobject_cast<QStatusBar*>(GetWidget());
    // Rejects a missing widget, negative count, or null ids with a positive count; count 0 just
    // removes all panes.
    if (!bar || (count > 0 && !ids) || count < 0)
        return FALSE;
    for (Pane& p : m_panes)
        delete static_cast<QLabel*>(p.label);
    m_panes.clear();
    for (int i = 0; i < count; ++i) {
        Pane p;
        p.id = ids[i];
        auto* label = new QLabel(bar);
        p.label = label;
        // Separator panes stretch on the left and only the first shows the idle message; other ids
        // are permanent panes on the right, at least their text's width plus 8 pixels, e.g. 30
        // pixels of text gives 38.
        if (p.id == ID_SEPARATOR) {
            p.text = i == 0 ? ui::FrameworkString(AFX_IDS_IDLEMESSAGE) : std::u16string();
            bar->addWidget(label, 1);
        } else {
            p.text = ui::FrameworkString(p.id);
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(ui::ToQString(p.text)) + 8);
            bar->addPermanentWidget(label);
        }
        m_panes.push_back(std::move(p));
        ShowPane(m_panes.back());
    }
    return TRUE;
}

void CStatusBar::ShowPane(Pane& pane)
{
    // A disabled pane shows nothing but keeps its text for when it is enabled again.
    if (auto* label = static_cast<QLabel*>(pane.label))
        label->setText(pane.enabled ? ui::ToQString(pane.text) : QString());
}

UINT CStatusBar::GetItemID(int index) const
{
    return index >= 0 && index < GetCount() ? m_panes[static_cast<std::size_t>(index)].id : 0;
}

int CStatusBar::CommandToIndex(UINT id) const
{
    for (std::size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == id)
            return static_cast<int>(i);
    return -1;
}

std::u16string CStatusBar::GetPaneText(int index) const
{
    return index >= 0 && index < GetCount() ? m_panes[static_cast<std::size_t>(index)].text : std::u16string();
}

BOOL CStatusBar::SetPaneText(int index, const char16_t* text, BOOL)
{
    if (index < 0 || index >= GetCount())
        return FALSE;
    Pane& p = m_panes[static_cast<std::size_t>(index)];
    // Null text becomes empty; the third argument is ignored and the label updates at once.
    p.text = text ? text : u"";
    ShowPane(p);
    return TRUE;
}

BOOL CStatusBar::IsPaneEnabled(int index) const
{
    return index >= 0 && index < GetCount() && m_panes[static_cast<std::size_t>(index)].enabled;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL)
{
    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        Pane& p = m_panes[i];
        // The message pane has no command state.
        if (p.id == ID_SEPARATOR)
            continue;
        // Starts from the current state, so a handler that never calls Enable leaves the pane as
        // it is; the label is redrawn only on a change.
        bool enabled = p.enabled;
        PaneCmdUI state(&enabled);
        state.m_nID = p.id;
        state.m_nIndex = static_cast<UINT>(i);
        // A pane without a state handler keeps its text.
        state.DoUpdate(target, FALSE);
        if (enabled != p.enabled) {
            p.enabled = enabled;
            ShowPane(p);
        }
    }
}

LRESULT CStatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The window text of a status bar is its message pane.
    if (message == WM_SETTEXT) {
        // Sets pane 0 whatever its id, and reports success even with no panes.
        if (!m_panes.empty())
            SetPaneText(0, reinterpret_cast<LPCWSTR>(lParam));
        return TRUE;
    }
    if (message == WM_GETTEXTLENGTH)
        return m_panes.empty() ? 0 : static_cast<LRESULT>(m_panes[0].text.size());
    if (message == WM_GETTEXT) {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (!buffer || wParam == 0 || m_panes.empty())
            return 0;
        StrCopy16(buffer, wParam, m_panes[0].text);
        // Returns the copied length, clipped to wParam - 1: a 10-unit text with wParam 5 returns
        // 4.
        return static_cast<LRESULT>(std::min<std::size_t>(m_panes[0].text.size(), wParam - 1));
    }
    return CControlBar::WindowProc(message, wParam, lParam);
}
