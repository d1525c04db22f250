/*
 * Builds dialogs from resource templates and runs them modeless or modal. CreateFromTemplate makes
 * a DialogWidget, applies the template's font, scales its dialog units into pixels, creates every
 * control with notifications muted, then calls OnInitDialog, whose default loads the fields
 * through UpdateData. DoModal creates, centres and shows the dialog, runs a nested QEventLoop
 * until EndDialog or DestroyWindow quits it, and destroys the widget before returning the result.
 * UpdateData raises a lockout counter during which OnCommand and OnNotify drop control
 * notifications. Controls are found by id through per-parent indexes that persist between lookups.
 */
#include "platform/ui/dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <bit>
#include <optional>
#include <unordered_map>

#include "platform/ui/control_widgets.h"
#include "platform/ui/dc.h"
#include "platform/ui/ddx.h"
#include "platform/ui/qtutil.h"
#include "platform/ui/widget_data.h"
#include "platform/win/text.h"

namespace {

// The hook SetModalDialogHook installs; DoModal calls it once the modal loop is running.
ui::ModalDialogHook& ModalHook()
{
    static ui::ModalDialogHook hook;
    return hook;
}

// Windows rounds dialog units to the nearest pixel (MulDiv).
LONG ScaleUnits(LONG value, LONG numerator, LONG denominator)
{
    // Rounds half away from zero, as MulDiv does, with the product in 64 bits so large values
    // cannot overflow: ScaleUnits(10, 7, 4) is 17.5 and gives 18, and -10 gives -18.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<LONG>(product >= 0 ? (product + half) / denominator : -((-product + half) / denominator));
}

// The dialog fonts of Windows are not on Linux: they stand for a plain
// sans-serif face of about the same width.
void AddFontSubstitutions()
{
    // Substitutions are global to QFont, so they are added once per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    const QStringList faces = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
                               QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")};
    for (const char* name : {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "Microsoft Sans Serif", "Tahoma",
                             "Segoe UI", "System"})
        QFont::insertSubstitutions(QString::fromLatin1(name), faces);
}

QFont DialogFont(const ui::DialogResource& dialog)
{
    AddFontSubstitutions();
    // A template without a font name gets the standard dialog face, and one without a size gets 8
    // points.
    const QString family = dialog.fontName.empty() ? QStringLiteral("MS Shell Dlg") : ui::ToQString(dialog.fontName);
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    // Points at the 96 pixels per inch that the layouts were made for.
    font.setPixelSize(std::max<LONG>(ScaleUnits(dialog.fontPointSize > 0 ? dialog.fontPointSize : 8, 96, 72), 1));
    // Weights of 600 and above count as bold; lighter weights keep the regular face.
    if (dialog.fontWeight >= 600)
        font.setBold(true);
    font.setItalic(dialog.fontItalic);
    return font;
}

SIZE BaseUnitsOf(const QFont& font)
{
    // Measured once per font: every dialog, page and form view asks, and
    // shaping the sample text is most of what laying out a small page costs.
    // The dialog fonts are sized in pixels, so that their metrics do not
    // change with the screen.
    static QHash<QString, SIZE> measured;
    const QString key = font.key();
    if (auto it = measured.constFind(key); it != measured.constEnd())
        return it.value();
    QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    SIZE s;
    // The horizontal base unit is the average width of the 52 letters, rounded: a sample width of
    // 312 gives 312 / 26 = 12 and (12 + 1) / 2 = 6.
    s.cx = std::max((width / 26 + 1) / 2, 1);
    s.cy = std::max(metrics.height(), 1);
    // The cache keeps at most 64 fonts; any font past that is measured again on each request.
    if (measured.size() < 64)
        measured.insert(key, s);
    return s;
}

CWnd* ItemOf(const CWnd* dialog, int id)
{
    QWidget* c = dialog ? ui::FindDialogItem(dialog->GetWidget(), id) : nullptr;
    return c ? CWnd::FromHandle(ui::HandleFromWidget(c)) : nullptr;
}

// The widget of a dialog: Enter and Escape, closing.
class DialogWidget : public QWidget {
public:
    // A child dialog (a page inside another window) is a plain widget and leaves Enter and Escape
    // to default handling.
    DialogWidget(QWidget* parent, bool child) : QWidget(parent, child ? Qt::Widget : Qt::Dialog), child_(child) {}

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(this));
        auto* dialog = ui::DynamicDowncast<CDialog>(wnd);
        // Keys with Ctrl or Alt, and any key when the widget has no CDialog behind it, go to
        // default handling.
        if (child_ || !dialog || e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
            QWidget::keyPressEvent(e);
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            const DWORD def = dialog->GetDefID();
            // Enter presses the default button, or IDOK when no push button is marked default.
            const int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
            CWnd* button = dialog->GetDlgItem(id);
            // A disabled default button swallows Enter without sending anything.
            if (button && !button->IsWindowEnabled())
                return;
            dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                                reinterpret_cast<LPARAM>(button ? button->GetSafeHwnd() : nullptr));
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            CWnd* button = dialog->GetDlgItem(IDCANCEL);
            // Escape always sends IDCANCEL, with a null control handle when the dialog has no
            // cancel button.
            dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                                reinterpret_cast<LPARAM>(button ? button->GetSafeHwnd() : nullptr));
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override
    {
        // The widget never closes itself; it becomes WM_CLOSE, and CDialog::OnClose turns that
        // into IDCANCEL, so an overridden OnCancel decides.
        e->ignore();
        if (CWnd* wnd = CWnd::FromHandlePermanent(ui::HandleFromWidget(this)))
            wnd->SendMessage(WM_CLOSE);
    }

private:
    bool child_;
};

// The virtual key of a Qt key, for the keys dialogs look at.
WPARAM VirtualKey(int key)
{
    // Qt's codes for A-Z and 0-9 equal the Windows virtual keys; F1 maps to 0x70 and onward. Keys
    // not listed give 0, which the filter ignores.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<WPARAM>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<WPARAM>(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    default: return 0;
    }
}

// Hands the keys of the focused control to PreTranslateMessage of the
// dialogs around it, innermost first, before the control sees them.
class PreTranslateFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Only key presses aimed at the focused widget are offered, so a key that a widget passes
        // up to its parent is not offered a second time.
        if (event->type() != QEvent::KeyPress || object != QApplication::focusWidget())
            return false;
        auto* w = static_cast<QWidget*>(object);
        MSG msg;
        msg.hwnd = ui::HandleFromWidget(w);
        msg.message = WM_KEYDOWN;
        msg.wParam = VirtualKey(static_cast<QKeyEvent*>(event)->key());
        if (msg.wParam == 0)
            return false;
        // Each enclosing CDialog is asked in turn, innermost first, skipping dialogs that are
        // quiet while being built or torn down; the first that returns TRUE consumes the key.
        for (QWidget* p = w; p; p = p->parentWidget())
            if (auto* d = ui::DynamicDowncast<CDialog>(CWnd::FromHandlePermanent(ui::HandleFromWidget(p))))
                if (const ui::WidgetData* data = ui::FindWidgetData(p);
                    !(data && data->quiet) && d->PreTranslateMessage(&msg))
                    return true;
        return false;
    }
};

void WatchKeys()
{
    // The filter is parented to the application object, so it goes when the application does; the
    // QPointer then lets a new application get a new filter.
    static QPointer<PreTranslateFilter> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new PreTranslateFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

// controls owns the objects made for the template's controls. loop is set only while DoModal
// waits, ended and result are written by EndDialog, and lockout counts nested UpdateData calls.
struct CDialog::State {
    std::vector<std::unique_ptr<CWnd>> controls;
    QPointer<QEventLoop> loop;
    int result = 0;
    bool modal = false;
    bool ended = false;
    int lockout = 0;
};

struct CDialogAccess {
    static int& Lockout(CDialog* d) { return d->dialog_->lockout; }
};

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() : dialog_(std::make_unique<State>()) {}

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDTemplate(templateId), m_pParentWnd(parent), dialog_(std::make_unique<State>())
{
}

CDialog::~CDialog()
{
    // Muted first, so signals from controls during teardown do not reach handlers of a
    // half-destroyed dialog; quitting the loop lets a waiting DoModal return.
    if (QWidget* w = GetWidget())
        ui::SetNotificationsQuiet(w, true);
    if (dialog_->loop)
        dialog_->loop->quit();
}

BOOL CDialog::CreateFromTemplate(QWidget* parentWidget, bool child)
{
    // A dialog that already has a widget, or whose template is missing, is not created again.
    if (GetWidget())
        return FALSE;
    WatchKeys();
    const ui::DialogResource* tmpl = ui::FindDialogResource(m_nIDTemplate);
    if (!tmpl)
        return FALSE;
    auto* w = new DialogWidget(parentWidget, child);
    // Muting comes before attaching, so nothing the controls do while being built reaches the
    // dialog's handlers or PreTranslateMessage.
    ui::SetNotificationsQuiet(w, true);
    AttachWidget(w, true);
    ui::SetWindowClassName(w, u"#32770");
    // A dialog paints through WM_PAINT (OnPaint), after its background.
    ui::PaintThroughMessages(w);
    m_dwStyle = tmpl->style;
    m_dwExStyle = tmpl->exStyle;
    ui::ApplyDialogFont(*tmpl, w);
    const SIZE units = ui::WidgetBaseUnits(w);
    const RECT r = ui::MapDialogUnits(RECT{tmpl->x, tmpl->y, tmpl->x + tmpl->cx, tmpl->y + tmpl->cy}, units);
    // The size comes from the template's width and height alone: cx 200 with a horizontal unit of
    // 6 gives 200 * 6 / 4 = 300 pixels. Only a child is moved to the template position; a
    // top-level dialog is placed by its caller.
    w->resize(ScaleUnits(tmpl->cx, units.cx, 4), ScaleUnits(tmpl->cy, units.cy, 8));
    if (child)
        w->move(r.left, r.top);
    if (!tmpl->caption.empty())
        w->setWindowTitle(ui::ToQString(tmpl->caption));
    dialog_->controls.clear();
    if (!ui::CreateTemplateControls(*tmpl, w, dialog_->controls)) {
        // A failed control leaves a half-built widget, which is destroyed, so Create and DoModal
        // report failure.
        DestroyWindow();
        return FALSE;
    }
    // Unmuted before OnInitDialog so that handlers and key filtering work for what it does.
    ui::SetNotificationsQuiet(w, false);
    QPointer<QWidget> guard(w);
    const BOOL focusFirst = OnInitDialog();
    // OnInitDialog may destroy the dialog; the guard sees the widget deleted and reports failure
    // instead of touching it.
    if (!guard)
        return FALSE;
    // Only a top-level dialog asks for the first-control focus, which FocusFirstControl applies
    // once the dialog is shown.
    if (focusFirst && !child)
        ui::WidgetDataOf(w).focusFirst = true;
    return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    const ui::DialogResource* tmpl = ui::FindDialogResource(templateId);
    if (!tmpl)
        return FALSE;
    // The template's style decides: a child is placed in the parent's client widget and fails
    // without a parent, while a popup is owned by the parent's widget.
    const bool child = (tmpl->style & WS_CHILD) != 0;
    QWidget* parentWidget = parent ? (child ? parent->GetClientWidget() : parent->GetWidget()) : nullptr;
    if (child && !parentWidget)
        return FALSE;
    if (!CreateFromTemplate(parentWidget, child))
        return FALSE;
    if (tmpl->style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return TRUE;
}

namespace {

void FocusFirstControl(QWidget* dialog)
{
    ui::WidgetData* data = ui::FindWidgetData(dialog);
    // The flag is cleared on first use, so showing the dialog again does not move the focus.
    if (!data || !data->focusFirst)
        return;
    data->focusFirst = false;
    // The first child in creation order that is visible, enabled and a tab stop gets the focus; an
    // edit also gets its text selected.
    for (QObject* o : dialog->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (c && c->isVisibleTo(dialog) && c->isEnabled() && (ui::controls::StyleOf(c) & WS_TABSTOP)) {
            c->setFocus(Qt::TabFocusReason);
            if (ui::controls::IsEdit(c))
                ui::controls::SelectAllText(c);
            return;
        }
    }
}

QWidget* OwnerWidget(CWnd* parent)
{
    // The owner is the top-level window of the parent, else that of the main window, else none.
    if (parent && parent->GetWidget())
        return parent->GetWidget()->window();
    if (CWnd* main = AfxGetMainWnd(); main && main->GetWidget())
        return main->GetWidget()->window();
    return nullptr;
}

}  // namespace

INT_PTR CDialog::DoModal()
{
    // -1 when the dialog already has a widget or its template is missing, with no window shown.
    if (GetWidget() || !ui::FindDialogResource(m_nIDTemplate))
        return -1;
    dialog_->modal = true;
    dialog_->ended = false;
    // The default result, so a dialog destroyed without EndDialog returns IDCANCEL.
    dialog_->result = IDCANCEL;
    QWidget* owner = OwnerWidget(m_pParentWnd);
    if (!CreateFromTemplate(owner, false)) {
        dialog_->modal = false;
        // When OnInitDialog ended the dialog and creation then failed, the result set by EndDialog
        // is still returned.
        return dialog_->ended ? dialog_->result : -1;
    }
    QWidget* w = GetWidget();
    // A dialog ended inside OnInitDialog is never shown.
    if (!dialog_->ended && w) {
        w->setWindowModality(Qt::ApplicationModal);
        // Centred over the owner, or on the screen.
        QRect area = owner ? owner->frameGeometry()
                           : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                               : QRect(0, 0, 1024, 768));
        // Example: with no owner and the fallback area of 1024 x 768, a 300 x 200 dialog moves to
        // (362, 284).
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
        w->show();
        FocusFirstControl(w);
        QEventLoop loop;
        dialog_->loop = &loop;
        if (ModalHook()) {
            CDialog* self = this;
            // The hook runs from a zero-delay timer on the loop, so it sees the dialog only once
            // exec is running.
            QTimer::singleShot(0, &loop, [self] {
                if (ModalHook())
                    ModalHook()(self);
            });
        }
        // show() and FocusFirstControl run before the loop existed, so an EndDialog from them
        // found no loop to quit; without this check exec would wait forever.
        if (!dialog_->ended)
            loop.exec();
        dialog_->loop = nullptr;
    }
    const int result = dialog_->result;
    dialog_->modal = false;
    // The widget is destroyed here unless a handler destroyed it already.
    if (GetWidget())
        DestroyWindow();
    return result;
}

void CDialog::EndDialog(int result)
{
    dialog_->result = result;
    dialog_->ended = true;
    // EndDialog only hides the widget; DoModal destroys it after the loop ends, and a modeless
    // dialog stays hidden but alive.
    if (QWidget* w = GetWidget())
        w->hide();
    if (dialog_->loop)
        dialog_->loop->quit();
}

int CDialog::GetModalResult() const { return dialog_->result; }

BOOL CDialog::OnInitDialog()
{
    // The default loads every field into the controls; returning TRUE asks for the focus on the
    // first control.
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG*) { return FALSE; }

void CDialog::OnOK()
{
    // A failed save keeps the dialog open, with the focus already on the offending control.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Sent as a command with lParam 0, so the lockout cannot drop it and an overridden OnCancel runs.
void CDialog::OnClose() { SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

BOOL CDialog::DestroyWindow()
{
    QWidget* w = GetWidget();
    if (!w)
        return FALSE;
    // Muted and the loop quit before destruction, so a DoModal waiting on it returns its result,
    // IDCANCEL unless EndDialog set another.
    ui::SetNotificationsQuiet(w, true);
    if (dialog_->loop)
        dialog_->loop->quit();
    return CWnd::DestroyWindow();
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    if (!GetWidget())
        return FALSE;
    // The controls' notifications while the exchange writes into them do
    // not reach the dialog's handlers.
    ++dialog_->lockout;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    --dialog_->lockout;
    return dx.Failed() ? FALSE : TRUE;
}

void CDialog::MapDialogRect(LPRECT rect) const
{
    if (rect)
        *rect = ui::MapDialogUnits(*rect, ui::WidgetBaseUnits(GetWidget()));
}

DWORD CDialog::GetDefID() const
{
    QWidget* w = GetWidget();
    if (!w)
        return 0;
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        // The first default push button among the direct children wins; its id goes in the low
        // word and DC_HASDEFID in the high word, and 0 means none.
        if (c && ui::controls::IsDefaultPushButton(c))
            return MAKELONG(static_cast<WORD>(ui::controls::ControlId(c)), DC_HASDEFID);
    }
    return 0;
}

void CDialog::SetDefID(UINT id)
{
    QWidget* w = GetWidget();
    if (!w)
        return;
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        // Every push button is set or cleared, so an id that matches none leaves no default
        // button.
        if (c && ui::controls::IsPushButton(c))
            ui::controls::SetDefaultPushButton(c, ui::controls::ControlId(c) == static_cast<int>(id));
    }
}

void CDialog::NextDlgCtrl() const
{
    if (QWidget* f = QApplication::focusWidget())
        if (QWidget* next = f->nextInFocusChain())
            next->setFocus(Qt::TabFocusReason);
}

void CDialog::PrevDlgCtrl() const
{
    if (QWidget* f = QApplication::focusWidget())
        if (QWidget* previous = f->previousInFocusChain())
            previous->setFocus(Qt::BacktabFocusReason);
}

void CDialog::GotoDlgCtrl(CWnd* control)
{
    if (!control || !control->GetWidget())
        return;
    control->SetFocus();
    if (ui::controls::IsEdit(control->GetWidget()))
        ui::controls::SelectAllText(control->GetWidget());
}

CWnd* CDialog::GetDlgItem(int id) const { return ItemOf(this, id); }

void CDialog::SetDlgItemText(int id, const char16_t* text)
{
    if (CWnd* c = ItemOf(this, id))
        c->SetWindowText(text);
}

int CDialog::GetDlgItemText(int id, std::u16string& text) const
{
    CWnd* c = ItemOf(this, id);
    text = c ? c->GetWindowText() : std::u16string();
    return static_cast<int>(text.size());
}

void CDialog::SetDlgItemInt(int id, UINT value, BOOL isSigned)
{
    // Signed treats the bits as an INT: 0xFFFFFFFF shows as "-1".
    const std::u16string text = isSigned ? ui::FormatDialogInt(static_cast<INT>(value)) : ui::FormatDialogInt(value);
    SetDlgItemText(id, text.c_str());
}

UINT CDialog::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const
{
    std::u16string text;
    GetDlgItemText(id, text);
    long long value = 0;
    // The signed range comes back as UINT bits, so "-1" returns 0xFFFFFFFF; any failure returns 0
    // with *translated set to FALSE.
    const bool ok = isSigned ? ui::ParseDialogInt(text, INT32_MIN, INT32_MAX, &value)
                             : ui::ParseDialogInt(text, 0, UINT32_MAX, &value);
    if (translated)
        *translated = ok ? TRUE : FALSE;
    return ok ? static_cast<UINT>(value) : 0;
}

void CDialog::CheckDlgButton(int id, UINT check) { SendDlgItemMessage(id, BM_SETCHECK, check); }

UINT CDialog::IsDlgButtonChecked(int id) const
{
    return static_cast<UINT>(const_cast<CDialog*>(this)->SendDlgItemMessage(id, BM_GETCHECK));
}

void CDialog::CheckRadioButton(int firstId, int lastId, int checkId)
{
    // Every existing id from first to last is set, checked only for checkId; missing ids are
    // skipped.
    for (int id = firstId; id <= lastId; ++id)
        if (ItemOf(this, id))
            CheckDlgButton(id, id == checkId ? BST_CHECKED : BST_UNCHECKED);
}

int CDialog::GetCheckedRadioButton(int firstId, int lastId) const
{
    // Returns the lowest checked id in the range, or 0 when none is checked.
    for (int id = firstId; id <= lastId; ++id)
        if (ItemOf(this, id) && IsDlgButtonChecked(id) == BST_CHECKED)
            return id;
    return 0;
}

LRESULT CDialog::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* c = ItemOf(this, id);
    return c ? c->SendMessage(message, wParam, lParam) : 0;
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A nonzero lParam marks a control's notification; during an exchange it is dropped but
    // reported as handled.
    if (lParam != 0 && dialog_->lockout > 0)
        return TRUE;
    const WORD code = HIWORD(static_cast<DWORD>(wParam));
    // Notifications with a code go to OnCmdMsg with the id in the low word and the code in the
    // high word; menu commands (lParam 0) and clicks (BN_CLICKED is 0) take the base path.
    if (lParam != 0 && code != 0)
        return OnCmdMsg(MAKELONG(LOWORD(static_cast<DWORD>(wParam)), code), CN_COMMAND, nullptr, nullptr);
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header)
        return FALSE;
    // Notifications arriving during an exchange are swallowed, as in OnCommand.
    if (dialog_->lockout > 0)
        return TRUE;
    if (ui::detail::DispatchNotifyEntry(GetMessageMap(), this, header, result))
        return TRUE;
    return CWnd::OnNotify(wParam, lParam, result);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case DM_GETDEFID:
        return static_cast<LRESULT>(GetDefID());
    case DM_SETDEFID:
        SetDefID(static_cast<UINT>(wParam));
        return TRUE;
    default:
        return CWnd::WindowProc(message, wParam, lParam);
    }
}

namespace ui::detail {

bool DispatchNotifyEntry(const AFX_MSGMAP* map, CCmdTarget* target, NMHDR* header, LRESULT* result)
{
    LRESULT ignored = 0;
    // The message maps are walked from the class to its bases, and the first matching entry wins.
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->sig != AfxSig::End; ++e) {
            // Notify entries are stored as Update entries marked by the top two bits of first; its
            // low 16 bits hold the control id and last holds the notification code.
            if (e->sig != AfxSig::Update || (e->first & 0xC0000000u) != kNotifyEntryMark)
                continue;
            if ((e->first & 0xFFFFu) != (header->idFrom & 0xFFFFu) || e->last != header->code)
                continue;
            // The handler pointer is stored in the update slot and cast back, and a null result
            // pointer is replaced by a local so handlers can always write it.
            auto fn = std::bit_cast<AFX_PMSG_NOTIFY>(e->update);
            (target->*fn)(header, result ? result : &ignored);
            return true;
        }
    }
    return false;
}

}  // namespace ui::detail

namespace ui {

SIZE DialogBaseUnits(const ui::DialogResource& dialog) { return BaseUnitsOf(DialogFont(dialog)); }

// One horizontal dialog unit is a quarter of the base width and one vertical unit an eighth of the
// base height: with units (6, 13), {10, 8, 50, 20} maps to {15, 13, 75, 33}.
RECT MapDialogUnits(const RECT& rect, SIZE units)
{
    RECT r;
    r.left = ScaleUnits(rect.left, units.cx, 4);
    r.right = ScaleUnits(rect.right, units.cx, 4);
    r.top = ScaleUnits(rect.top, units.cy, 8);
    r.bottom = ScaleUnits(rect.bottom, units.cy, 8);
    return r;
}

void ApplyDialogFont(const ui::DialogResource& dialog, QWidget* widget)
{
    if (!widget)
        return;
    const QFont font = DialogFont(dialog);
    widget->setFont(font);
    const SIZE units = BaseUnitsOf(font);
    // Stored on the widget so that WidgetBaseUnits finds it for the widget and for every
    // descendant.
    WidgetDataOf(widget).baseUnits = units;
}

SIZE WidgetBaseUnits(const QWidget* widget)
{
    // The nearest ancestor with stored base units wins; without any, those of the default 8-point
    // dialog font are used.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (const WidgetData* data = FindWidgetData(w); data && data->baseUnits)
            return *data->baseUnits;
    ui::DialogResource plain;
    return DialogBaseUnits(plain);
}

bool CreateTemplateControls(const ui::DialogResource& dialog, QWidget* widget, std::vector<std::unique_ptr<CWnd>>& objects)
{
    if (!widget)
        return false;
    const SIZE units = WidgetBaseUnits(widget);
    const WidgetData* data = FindWidgetData(widget);
    const bool wasQuiet = data && data->quiet;
    SetNotificationsQuiet(widget, true);
    bool ok = true;
    std::vector<QWidget*> made;
    // Controls are made in template order, which is also their child order and so the order of
    // focus, radio groups and default-button searches.
    for (const DialogControl& c : dialog.controls) {
        QWidget* w = controls::MakeControl(c.className, c.style, c.exStyle, widget);
        std::unique_ptr<CWnd> object = w ? NewControlObject(c.className) : nullptr;
        // The first failure stops the loop and returns false; controls made before it stay in
        // place.
        if (!w || !object) {
            delete w;
            ok = false;
            break;
        }
        const int x = ScaleUnits(c.x, units.cx, 4);
        const int y = ScaleUnits(c.y, units.cy, 8);
        const int cx = ScaleUnits(c.cx, units.cx, 4);
        int cy = ScaleUnits(c.cy, units.cy, 8);
        // A combo box's height is that of its open list; the box itself is
        // as high as its font makes it.
        if (EqualNoCase16(c.className, u"ComboBox") && (c.style & 0x3) != CBS_SIMPLE)
            cy = std::min(cy, std::max(w->sizeHint().height(), ScaleUnits(12, units.cy, 8)));
        w->setGeometry(x, y, cx, cy);
        object->AttachWidget(w, false, true);
        // An id of -1 is stored as 0xFFFF, the same value FindDialogItem derives from -1.
        object->SetDlgCtrlID(c.id == -1 ? 0xFFFF : c.id);
        // The read-only bit means something else outside edits.
        DWORD style = c.style & ~WS_VISIBLE;
        if (!EqualNoCase16(c.className, u"Edit"))
            style &= ~ES_READONLY;
        object->ModifyStyle(0, style);
        SetWindowClassName(w, std::u16string(c.className).c_str());
        if (!c.text.empty())
            object->SetWindowText(c.text);
        w->setVisible((c.style & WS_VISIBLE) != 0);
        made.push_back(w);
        objects.push_back(std::move(object));
    }
    // Buddies are resolved only after every control of the template exists.
    for (QWidget* w : made)
        controls::ResolveAutoBuddy(w);
    // The owner's previous quiet state is restored, so a dialog muted by CreateFromTemplate stays
    // muted until it unmutes itself.
    SetNotificationsQuiet(widget, wasQuiet);
    return ok;
}

namespace {

// The id a control was given (CWnd::SetDlgCtrlID), read as GetDlgCtrlID does.
std::optional<WORD> ControlIdOf(const QWidget* w)
{
    // A widget with no assigned id is absent from the index rather than filed under 0.
    const WidgetData* data = FindWidgetData(w);
    if (!data || !data->controlId)
        return std::nullopt;
    return static_cast<WORD>(*data->controlId);
}

// The direct children of a widget by control id, so that a page's exchange,
// which asks for every control, does not read every child's id each time.
// Built by a scan on a miss, the first child of an id kept as the scan
// finds it; every hit is checked against the child itself (still there,
// still the widget's child, still of that id), and a failed check scans
// anew. A widget's index goes when the widget does.
using ChildIds = QHash<WORD, QPointer<QWidget>>;

// Keyed by the owning widget; each entry is removed when its widget is destroyed.
std::unordered_map<const QObject*, ChildIds>& ChildIdIndexes()
{
    // Kept past the end of main: widgets that outlive the statics still
    // report their destruction here.
    static auto* indexes = new std::unordered_map<const QObject*, ChildIds>;
    return *indexes;
}

void IndexChildIds(const QWidget* owner, ChildIds& ids)
{
    ids.clear();
    for (QObject* o : owner->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        // When two children share an id, only the first in child order is indexed.
        if (const std::optional<WORD> id = ControlIdOf(w); id && !ids.contains(*id))
            ids.insert(*id, w);
    }
}

}  // namespace

QWidget* FindDialogItem(const QWidget* parent, int id)
{
    if (!parent)
        return nullptr;
    auto& indexes = ChildIdIndexes();
    // A widget's first lookup creates its index and ties its removal to the widget's destroyed
    // signal.
    auto [entry, added] = indexes.try_emplace(parent);
    if (added)
        QObject::connect(parent, &QObject::destroyed, [parent] { ChildIdIndexes().erase(parent); });
    ChildIds& ids = entry->second;
    // The id is truncated to 16 bits, so -1 and 0xFFFF find the same control.
    const WORD want = static_cast<WORD>(id);
    if (auto it = ids.constFind(want); it != ids.constEnd()) {
        QWidget* w = it.value();
        // A hit is trusted only if the widget still exists, still has this parent and still has
        // this id; anything else rebuilds the index.
        if (w && w->parent() == parent && ControlIdOf(w) == want)
            return w;
    }
    IndexChildIds(parent, ids);
    // After a rebuild an id still missing gives null.
    return ids.value(want);
}

BOOL SubclassDlgItem(CWnd& control, UINT id, CWnd* parent)
{
    QWidget* w = parent ? FindDialogItem(parent->GetWidget(), static_cast<int>(id)) : nullptr;
    if (!w)
        return FALSE;
    // An object already on this control needs nothing further.
    if (control.GetWidget() == w)
        return TRUE;
    // A window object that is still bound to an older dialog's control
    // (a page shown again) is bound anew.
    if (control.GetWidget() && control.GetWidget()->parentWidget() == w->parentWidget())
        return FALSE;
    const DWORD style = controls::StyleOf(w);
    control.AttachWidget(w, false, true);
    // The widget keeps its state; the object learns the template's bits.
    control.ModifyStyle(0, style & ~(WS_VISIBLE | WS_DISABLED | ES_READONLY));
    return TRUE;
}

void SetNotificationsQuiet(QWidget* widget, bool quiet)
{
    // The flag is read by PreTranslateFilter and saved and restored by CreateTemplateControls.
    if (widget)
        WidgetDataOf(widget).quiet = quiet;
}

ModalDialogHook SetModalDialogHook(ModalDialogHook hook)
{
    // Returns the previous hook so a caller can restore it afterwards.
    ModalDialogHook previous = std::move(ModalHook());
    ModalHook() = std::move(hook);
    return previous;
}

}  // namespace ui

HWND GetDlgItem(HWND dialog, int id)
{
    // An invalid dialog handle gives a null control handle.
    QWidget* c = IsWindow(dialog) ? ui::FindDialogItem(ui::WidgetFromHandle(dialog), id) : nullptr;
    return ui::HandleFromWidget(c);
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    HWND item = GetDlgItem(dialog, id);
    if (!item)
        return FALSE;
    CWnd::FromHandle(item)->SetWindowText(text ? text : u"");
    return TRUE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int size)
{
    HWND item = GetDlgItem(dialog, id);
    // Nothing is copied without a buffer of at least one unit.
    if (!item || !text || size <= 0)
        return 0;
    const std::u16string t = CWnd::FromHandle(item)->GetWindowText();
    StrCopy16(text, static_cast<std::size_t>(size), t);
    // Returns the count, capped at size - 1: "hello" into a buffer of 4 returns 3.
    return static_cast<UINT>(std::min<std::size_t>(t.size(), static_cast<std::size_t>(size - 1)));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND item = GetDlgItem(dialog, id);
    if (!item)
        return FALSE;
    CWnd::FromHandle(item)->SendMessage(BM_SETCHECK, check);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? static_cast<UINT>(CWnd::FromHandle(item)->SendMessage(BM_GETCHECK)) : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? CWnd::FromHandle(item)->SendMessage(message, wParam, lParam) : 0;
}

LONG GetDialogBaseUnits()
{
    ui::DialogResource plain;
    const SIZE s = ui::DialogBaseUnits(plain);
    // The default font's base units, width in the low word and height in the high word.
    return static_cast<LONG>(MAKELONG(static_cast<WORD>(s.cx), static_cast<WORD>(s.cy)));
}

BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
    // FALSE for an invalid window or a null rect, which is then left untouched.
    if (!IsWindow(dialog) || !rect)
        return FALSE;
    *rect = ui::MapDialogUnits(*rect, ui::WidgetBaseUnits(ui::WidgetFromHandle(dialog)));
    return TRUE;
}
