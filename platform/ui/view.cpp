/*
 * Gives the view classes their windows. Create fills a CREATESTRUCT and lets PreCreateWindow
 * adjust it, then asks the virtual CreateViewWidget for a widget: one that paints through OnDraw,
 * or a form's template controls. It attaches that widget as owned and adds the view to the
 * context's document. The first view installs one application-wide event filter that makes a
 * focused or clicked view its frame's active view. Destruction detaches the view from its frame
 * first and from its document last. Commands try the window's map before the document, and a form
 * swallows control notifications while UpdateData runs.
 */
#include "platform/ui/view.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QHeaderView>
#include <QPainter>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>

#include "platform/ui/ddx.h"
#include "platform/ui/dialog.h"
#include "platform/ui/frame.h"
#include "platform/ui/qtutil.h"
#include "platform/win/text.h"

namespace {

// A plain view's widget paints through the view's OnDraw.
class ViewWidget : public QWidget {
public:
    // StrongFocus lets the plain view take focus by tab and by click, so the activation filter
    // sees a FocusIn for it.
    explicit ViewWidget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The widget's record leads back to its permanent window object; a widget attached to
        // anything but a CView paints nothing.
        CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(this));
        if (!wnd || !wnd->IsKindOf(RUNTIME_CLASS(CView)))
            return;
        QPainter painter(this);
        // The CDC wraps this paint event's painter only, so OnDraw must not keep it past the call.
        CDC dc(&painter);
        static_cast<CView*>(wnd)->OnDraw(&dc);
    }
};

// Focus anywhere in a view, its controls included, or a click on it makes
// the view its frame's active view, as a click activates a view on Windows:
// commands then go to the view the user works in.
class ViewActivation : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Every path returns false, so the filter only watches events and never consumes them.
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::MouseButtonPress)
            return false;
        // Walks from the widget that got the event up through its parents. The first permanent
        // CView wins, and reaching a frame first stops the walk, so a click in a frame's own bars
        // activates no view.
        for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget()) {
            CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(w));
            if (!wnd)
                continue;
            if (wnd->IsKindOf(RUNTIME_CLASS(CFrameWnd)))
                break;
            if (!wnd->IsKindOf(RUNTIME_CLASS(CView)))
                continue;
            auto* view = static_cast<CView*>(wnd);
            if (CFrameWnd* frame = view->GetParentFrame()) {
                frame->SetActiveView(view);
                // An MDI child frame is also activated among its sibling children.
                if (frame->IsKindOf(RUNTIME_CLASS(CMDIChildWnd)))
                    static_cast<CMDIChildWnd*>(frame)->MDIActivate();
            }
            break;
        }
        return false;
    }
};

// One filter for the application, made with the first view.
void WatchViewActivation()
{
    // The QPointer becomes null if the filter is deleted with the application, so a later view
    // installs a new one.
    static QPointer<ViewActivation> filter;
    // Without an application object nothing can be filtered yet; the next view created tries
    // again.
    if (filter || !QCoreApplication::instance())
        return;
    filter = new ViewActivation(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_UPDATE_COMMAND_UI(ID_WINDOW_SPLIT, &CView::OnUpdateSplitCmd)
    ON_COMMAND_EX(ID_WINDOW_SPLIT, &CView::OnSplitCmd)
END_MESSAGE_MAP()

CView::CView() = default;

CView::~CView()
{
    // A view deleted while it is still in its document's list leaves that list here.
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

QWidget* CView::CreateViewWidget(QWidget* parent) { return new ViewWidget(parent); }

BOOL CView::Create(const char16_t*, const char16_t* windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                   CCreateContext* context)
{
    // Refuses a view with no parent or one that already has a widget, so each object is created
    // once.
    if (!parent || GetWidget())
        return FALSE;
    CREATESTRUCT cs;
    cs.style = static_cast<LONG>(style);
    cs.hwndParent = parent->GetSafeHwnd();
    cs.lpCreateParams = context;
    cs.x = rect.left;
    cs.y = rect.top;
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    if (windowName)
        cs.lpszName = windowName;
    // PreCreateWindow may change the style, name and extended style, and the code below uses cs's
    // values; the size and position still come from rect.
    if (!PreCreateWindow(cs))
        return FALSE;
    style = static_cast<DWORD>(cs.style);
    // The widget is made inside the parent's client widget, which for a frame may differ from the
    // frame's own widget.
    QWidget* widget = CreateViewWidget(parent->GetClientWidget());
    if (!widget)
        return FALSE;
    // Owned: destroying the view's window deletes this widget.
    AttachWidget(widget, true);
    m_dwStyle = style;
    m_dwExStyle = cs.dwExStyle;
    SetDlgCtrlID(static_cast<int>(id));
    if (!cs.lpszName.empty())
        widget->setWindowTitle(ui::ToQString(cs.lpszName));
    // An empty or inverted rectangle leaves the widget at its own size; for example, RECT{0,0,0,0}
    // from a frame that lays out its views later.
    if (rect.right > rect.left && rect.bottom > rect.top)
        widget->resize(rect.right - rect.left, rect.bottom - rect.top);
    WatchViewActivation();
    parent->PlaceChildWidget(widget);
    if (style & WS_VISIBLE)
        widget->show();
    // The view joins the document only once its window exists, so document updates reach a view
    // that has a widget.
    if (context && context->m_pCurrentDoc)
        context->m_pCurrentDoc->AddView(this);
    return TRUE;
}

BOOL CView::DestroyWindow()
{
    // The frame forgets the view first, so it no longer routes activation or commands to a window
    // being torn down.
    if (CFrameWnd* frame = GetParentFrame())
        frame->ForgetView(this);
    // OnDestroy and PostNcDestroy still see the document; it may go with
    // its last view afterwards.
    BOOL result = TRUE;
    // A view that has no widget is only released from the kept windows, without OnDestroy or
    // PostNcDestroy.
    if (GetWidget())
        result = CWnd::DestroyWindow();
    else
        ui::ReleaseWindow(this);
    if (m_pDocument)
        m_pDocument->RemoveView(this);
    return result;
}

// The first update is an OnUpdate with no sender and no hint, which by default repaints the whole
// view.
void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL activate, CView* activateView, CView*)
{
    // The focus stays where it is when it is in the view already (a control
    // of a form).
    if (activate && activateView == this)
        if (QWidget* w = GetWidget(); w && w->isVisible()) {
            QWidget* focus = QApplication::focusWidget();
            // Takes the focus only when nothing has it or something outside the view has it, for
            // example another splitter pane.
            if (!focus || (focus != w && !w->isAncestorOf(focus)))
                w->setFocus(Qt::OtherFocusReason);
        }
}

BOOL CView::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    // The window's own message map and its base classes come first; the document gets only
    // commands the view leaves unhandled.
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo))
        return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(id, code, extra, handlerInfo);
}

CSplitterWnd* CView::GetParentSplitter() const
{
    CWnd* p = GetParent();
    return p && p->IsKindOf(RUNTIME_CLASS(CSplitterWnd)) ? static_cast<CSplitterWnd*>(p) : nullptr;
}

void CView::OnUpdateSplitCmd(CCmdUI* cmdUI)
{
    CSplitterWnd* splitter = GetParentSplitter();
    // Disabled while the splitter is dragging a bar, so a keyboard split cannot start in the
    // middle of a drag.
    cmdUI->Enable(splitter && !splitter->IsTracking());
}

BOOL CView::OnSplitCmd(UINT)
{
    CSplitterWnd* splitter = GetParentSplitter();
    // FALSE lets ON_COMMAND_EX routing go on to the next handler for ID_WINDOW_SPLIT.
    if (!splitter)
        return FALSE;
    splitter->DoKeyboardSplit();
    return TRUE;
}

// Form view.

IMPLEMENT_DYNAMIC(CFormView, CView)

CFormView::CFormView(UINT templateId) : m_nIDTemplate(templateId) {}

CFormView::~CFormView()
{
    // Quieting the widget first means the controls deleted with it send no notifications to a form
    // that is already being destroyed.
    if (QWidget* w = GetWidget())
        ui::SetNotificationsQuiet(w, true);
}

QWidget* CFormView::CreateViewWidget(QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setFocusPolicy(Qt::StrongFocus);
    // A form without its template stays empty.
    if (const ui::DialogResource* tmpl = ui::FindDialogResource(m_nIDTemplate)) {
        // The template's font must be set before WidgetBaseUnits measures it, because the base
        // units depend on that font.
        ui::ApplyDialogFont(*tmpl, w);
        const SIZE units = ui::WidgetBaseUnits(w);
        // The template's size is in dialog units; mapping a rectangle from the origin gives the
        // pixel width and height in right and bottom.
        const RECT size = ui::MapDialogUnits(RECT{0, 0, tmpl->cx, tmpl->cy}, units);
        w->resize(size.right, size.bottom);
        // Cleared so that a second widget does not keep the control objects of an earlier one.
        m_controls.clear();
        ui::CreateTemplateControls(*tmpl, w, m_controls);
    }
    return w;
}

void CFormView::OnInitialUpdate()
{
    // The controls receive the fields before OnUpdate runs.
    UpdateData(FALSE);
    CView::OnInitialUpdate();
}

BOOL CFormView::UpdateData(BOOL saveAndValidate)
{
    if (!GetWidget())
        return FALSE;
    // m_lockout counts nested exchanges; while it is above zero, OnCommand and OnNotify consume
    // control notifications. For example, UpdateData(FALSE) writing an edit's text raises
    // EN_CHANGE at lockout 1, and OnCommand returns TRUE without routing it.
    ++m_lockout;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    --m_lockout;
    // DoDataExchange sets Failed when a validation fails, and the form then reports FALSE.
    return dx.Failed() ? FALSE : TRUE;
}

void CFormView::MapDialogRect(LPRECT rect) const
{
    // Uses the base units of the form widget's font, so the result matches the layout of the
    // template controls.
    if (rect)
        *rect = ui::MapDialogUnits(*rect, ui::WidgetBaseUnits(GetWidget()));
}

CWnd* CFormView::GetDlgItem(int id) const
{
    QWidget* c = ui::FindDialogItem(GetWidget(), id);
    // A control with no permanent object gets a temporary one, which lives as long as the widget
    // does.
    return c ? CWnd::FromHandle(ui::HandleFromWidget(c)) : nullptr;
}

void CFormView::SetDlgItemText(int id, const char16_t* text)
{
    if (CWnd* c = GetDlgItem(id))
        c->SetWindowText(text);
}

int CFormView::GetDlgItemText(int id, std::u16string& text) const
{
    CWnd* c = GetDlgItem(id);
    // An id that names no control reads as empty text with length 0.
    text = c ? c->GetWindowText() : std::u16string();
    return static_cast<int>(text.size());
}

void CFormView::CheckDlgButton(int id, UINT check)
{
    if (CWnd* c = GetDlgItem(id))
        c->SendMessage(BM_SETCHECK, check);
}

UINT CFormView::IsDlgButtonChecked(int id) const
{
    CWnd* c = GetDlgItem(id);
    // An id that names no control reads as 0 (unchecked).
    return c ? static_cast<UINT>(c->SendMessage(BM_GETCHECK)) : 0;
}

BOOL CFormView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A nonzero lParam marks a control notification; these are consumed during data exchange,
    // while menu and accelerator commands (lParam 0) still run.
    if (lParam != 0 && m_lockout > 0)
        return TRUE;
    const WORD code = HIWORD(static_cast<DWORD>(wParam));
    // A notification with a nonzero code is routed under one id that combines the control id and
    // the code. A handler for EN_CHANGE of control 1001 therefore never runs command 1001.
    if (lParam != 0 && code != 0)
        return OnCmdMsg(MAKELONG(LOWORD(static_cast<DWORD>(wParam)), code), CN_COMMAND, nullptr, nullptr);
    return CView::OnCommand(wParam, lParam);
}

BOOL CFormView::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header)
        return FALSE;
    // During data exchange a notification counts as handled and result is left untouched.
    if (m_lockout > 0)
        return TRUE;
    // The form's notify entries run before the base class, whose OnNotify returns FALSE.
    if (ui::detail::DispatchNotifyEntry(GetMessageMap(), this, header, result))
        return TRUE;
    return CView::OnNotify(wParam, lParam, result);
}
