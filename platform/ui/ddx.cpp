/*
 * Moves values between a dialog's fields and its controls in either direction, as
 * m_bSaveAndValidate of a CDataExchange selects: load writes fields into controls, save reads
 * controls back and validates them. Each DDX_ or DDV_ call first checks Failed(), then finds its
 * control through PrepareCtrl or PrepareEditCtrl, which record the id that a later Fail or
 * DDV_MaxChars works on. A missing control or an unconvertible text fails the exchange, and every
 * later call of the same DoDataExchange then returns at once. Numbers go through the
 * locale-independent formatting and parsing at the end, which accept only ASCII digits,
 * surrounding blanks and one sign.
 */
#include "platform/ui/ddx.h"

#include <QWidget>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/ui/afxres.h"
#include "platform/ui/control_widgets.h"
#include "platform/ui/dialog.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"

namespace {

// Turns a prepared handle into its window object; a null handle (PrepareCtrl found no control and
// has already failed the exchange) gives null, so callers just return.
CWnd* Control(CDataExchange*, HWND handle) { return handle ? CWnd::FromHandle(handle) : nullptr; }

// Loading writes a text only when the control shows another one, so that
// an unchanged field sends no change notification.
void SetTextIfDifferent(CWnd* control, const std::u16string& text)
{
    // The whole text is compared, so a field whose text already matches is not written again.
    if (control->GetWindowText() != text)
        control->SetWindowText(text);
}

// Widens each byte to one char16_t by value, which is exact only for ASCII input such as the
// digits, signs and exponents the formatters produce.
std::u16string Ascii16(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// A text of ASCII characters only; false for anything else.
bool ToAscii(std::u16string_view text, std::string& out)
{
    out.clear();
    for (char16_t c : text) {
        // One non-ASCII unit, such as a full-width digit, rejects the whole text, so the parsers
        // below never see anything but single-byte characters.
        if (c > 0x7F)
            return false;
        out += static_cast<char>(c);
    }
    return true;
}

// Only spaces and tabs are trimmed, and only at the ends: " 12\t" gives "12", while "1 2" keeps
// its inner blank and later fails to parse.
std::string_view TrimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Loads a string resource and puts a in place of the first "%1" and b in place of the first "%2";
// a placeholder the text lacks is skipped, so a one-argument message needs no b.
std::u16string Format1(UINT stringId, const std::u16string& a, const std::u16string& b = {})
{
    std::u16string text = ui::LoadStringResource(stringId);
    // Each placeholder is replaced at most once, and "%1" is handled before "%2".
    for (auto [key, value] : {std::pair<std::u16string_view, const std::u16string*>{u"%1", &a}, {u"%2", &b}}) {
        const auto at = text.find(key);
        if (at != std::u16string::npos)
            text.replace(at, 2, *value);
    }
    return text;
}

// The control of a typed exchange: null when the exchange has failed already
// or the dialog has no control of that class under the id.
template <class C> C* ExchangeControl(CDataExchange* dx, int id)
{
    // A control of another class gives null without failing the exchange, so the typed DDX call
    // does nothing for that id.
    if (dx->Failed())
        return nullptr;
    HWND h = dx->PrepareCtrl(id);
    return h ? ui::DynamicDowncast<C>(CWnd::FromHandle(h)) : nullptr;
}

void TextInteger(CDataExchange* dx, int id, long long& value, long long minimum, long long maximum, UINT message)
{
    if (dx->Failed())
        return;
    CWnd* c = Control(dx, dx->PrepareEditCtrl(id));
    if (!c)
        return;
    if (dx->m_bSaveAndValidate) {
        long long parsed = 0;
        if (!ui::ParseDialogInt(c->GetWindowText(), minimum, maximum, &parsed)) {
            // The message comes before Fail, which moves the focus to this control and selects its
            // text because PrepareEditCtrl marked it as an edit.
            AfxMessageBox(message);
            dx->Fail();
            return;
        }
        value = parsed;
    } else {
        SetTextIfDifferent(c, ui::FormatDialogInt(value));
    }
}

// Like TextInteger for floating point. The limit compares the absolute value, so "1e39" parses as
// a double yet fails for a float, whose maximum is about 3.4e38.
void TextDouble(CDataExchange* dx, int id, double& value, double limit)
{
    if (dx->Failed())
        return;
    CWnd* c = Control(dx, dx->PrepareEditCtrl(id));
    if (!c)
        return;
    if (dx->m_bSaveAndValidate) {
        double parsed = 0;
        if (!ui::ParseDialogDouble(c->GetWindowText(), &parsed) || std::fabs(parsed) > limit) {
            AfxMessageBox(AFX_IDP_PARSE_REAL);
            dx->Fail();
            return;
        }
        value = parsed;
    } else {
        SetTextIfDifferent(c, ui::FormatDialogDouble(value));
    }
}

}  // namespace

// m_idLastControl starts at 0, which DDV_MaxChars treats as "no control prepared yet".
CDataExchange::CDataExchange(CWnd* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog)
{
}

HWND CDataExchange::PrepareCtrl(int id)
{
    // The id is recorded and the edit mark cleared before the lookup, so a following Fail targets
    // this id even when the control turns out to be missing.
    m_idLastControl = id;
    m_bEditLastControl = FALSE;
    QWidget* w = m_pDlgWnd ? ui::FindDialogItem(m_pDlgWnd->GetWidget(), id) : nullptr;
    if (!w) {
        // A field without its control: the exchange cannot go on.
        m_failed = true;
        return nullptr;
    }
    return ui::HandleFromWidget(w);
}

HWND CDataExchange::PrepareEditCtrl(int id)
{
    HWND h = PrepareCtrl(id);
    // The edit mark is set only for a control that exists; DDV_MaxChars and Fail use it to decide
    // whether the control takes a text limit or a selection.
    m_bEditLastControl = h ? TRUE : FALSE;
    return h;
}

void CDataExchange::Fail()
{
    // The exchange fails even when the last control can no longer be found; only the focus move is
    // skipped then.
    m_failed = true;
    QWidget* w = m_pDlgWnd ? ui::FindDialogItem(m_pDlgWnd->GetWidget(), m_idLastControl) : nullptr;
    if (!w)
        return;
    w->setFocus(Qt::OtherFocusReason);
    if (m_bEditLastControl)
        ui::controls::SelectAllText(w);
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    long long v = value;
    TextInteger(dx, id, v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), AFX_IDP_PARSE_INT);
    // On a failed save v still holds the old value, so writing it back leaves the field unchanged.
    value = static_cast<int>(v);
}

void DDX_Text(CDataExchange* dx, int id, long& value)
{
    long long v = value;
    // The range is that of a 32-bit integer, whatever the size of long on the platform.
    TextInteger(dx, id, v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                AFX_IDP_PARSE_INT);
    value = static_cast<long>(v);
}

void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    long long v = value;
    // The range 0..UINT max fits in long long, so "-1" is rejected as out of range rather than
    // wrapped.
    TextInteger(dx, id, v, 0, std::numeric_limits<UINT>::max(), AFX_IDP_PARSE_UINT);
    value = static_cast<UINT>(v);
}

void DDX_Text(CDataExchange* dx, int id, short& value)
{
    long long v = value;
    TextInteger(dx, id, v, std::numeric_limits<short>::min(), std::numeric_limits<short>::max(), AFX_IDP_PARSE_INT);
    value = static_cast<short>(v);
}

// The limit is the largest double, so only the parse itself can fail; ParseDialogDouble already
// rejects non-finite results.
void DDX_Text(CDataExchange* dx, int id, double& value) { TextDouble(dx, id, value, std::numeric_limits<double>::max()); }

void DDX_Text(CDataExchange* dx, int id, float& value)
{
    double v = value;
    TextDouble(dx, id, v, std::numeric_limits<float>::max());
    // The narrowing happens only after TextDouble has checked the value against the float range.
    value = static_cast<float>(v);
}

// Strings are taken as they are, without trimming or validation; a length check is DDV_MaxChars's
// job.
void DDX_Text(CDataExchange* dx, int id, std::u16string& value)
{
    if (dx->Failed())
        return;
    CWnd* c = Control(dx, dx->PrepareEditCtrl(id));
    if (!c)
        return;
    if (dx->m_bSaveAndValidate)
        value = c->GetWindowText();
    else
        SetTextIfDifferent(c, value);
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    if (dx->Failed())
        return;
    CWnd* c = Control(dx, dx->PrepareCtrl(id));
    if (!c)
        return;
    if (dx->m_bSaveAndValidate) {
        // Save stores the button's raw state, e.g. 2 for an indeterminate three-state box.
        value = static_cast<int>(c->SendMessage(BM_GETCHECK));
    } else {
        // On load a value outside 0..2 is reset to 0 in the field itself before being sent, so the
        // field matches the control afterwards.
        if (value < 0 || value > 2)
            value = 0;
        c->SendMessage(BM_SETCHECK, static_cast<WPARAM>(value));
    }
}

// Walks the parent's children in creation order from the given button to the end of its group.
// Save sets value to -1, then to the index of any checked button; load checks the button whose
// index equals value and unchecks the rest, so -1 clears the group. Example: three buttons with
// the second checked save as 1.
void DDX_Radio(CDataExchange* dx, int id, int& value)
{
    if (dx->Failed())
        return;
    HWND first = dx->PrepareCtrl(id);
    if (!first)
        return;
    QWidget* start = ui::WidgetFromHandle(first);
    QWidget* parent = start->parentWidget();
    if (dx->m_bSaveAndValidate)
        value = -1;
    int index = 0;
    bool inGroup = false;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w)
            continue;
        if (w == start) {
            inGroup = true;
        } else if (!inGroup) {
            continue;
        } else if ((ui::controls::StyleOf(w) & WS_GROUP) || !ui::controls::IsRadioButton(w)) {
            break;
        }
        CWnd* c = CWnd::FromHandle(ui::HandleFromWidget(w));
        if (dx->m_bSaveAndValidate) {
            if (c->SendMessage(BM_GETCHECK) == BST_CHECKED)
                value = index;
        } else {
            c->SendMessage(BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED);
        }
        ++index;
    }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index)
{
    auto* c = ExchangeControl<CComboBox>(dx, id);
    if (!c)
        return;
    if (dx->m_bSaveAndValidate)
        index = c->GetCurSel();
    else
        c->SetCurSel(index);
}

void DDX_CBString(CDataExchange* dx, int id, std::u16string& value)
{
    auto* c = ExchangeControl<CComboBox>(dx, id);
    if (!c)
        return;
    // The low two style bits hold the combo kind; a drop-down list has no edit field, so its text
    // is only ever the selected item.
    const bool list = (ui::controls::StyleOf(c->GetWidget()) & 0x3) == CBS_DROPDOWNLIST;
    if (dx->m_bSaveAndValidate) {
        if (list) {
            const int i = c->GetCurSel();
            value.clear();
            // With no selection the field stays empty rather than keeping its old text.
            if (i != CB_ERR)
                c->GetLBText(i, value);
        } else {
            value = c->GetWindowText();
        }
    } else if (c->SelectString(-1, value.c_str()) == CB_ERR && !list) {
        SetTextIfDifferent(c, value);
    }
}

void DDX_CBStringExact(CDataExchange* dx, int id, std::u16string& value)
{
    auto* c = ExchangeControl<CComboBox>(dx, id);
    if (!c)
        return;
    // Save is the same as for DDX_CBString, which prepares the control once more.
    if (dx->m_bSaveAndValidate) {
        DDX_CBString(dx, id, value);
        return;
    }
    // Load selects only an item equal to the whole text, not one that merely begins with it.
    const int i = c->FindStringExact(-1, value.c_str());
    if (i != CB_ERR)
        c->SetCurSel(i);
    else if ((ui::controls::StyleOf(c->GetWidget()) & 0x3) != CBS_DROPDOWNLIST)
        SetTextIfDifferent(c, value);
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index)
{
    auto* l = ExchangeControl<CListBox>(dx, id);
    if (!l)
        return;
    if (dx->m_bSaveAndValidate)
        index = l->GetCurSel();
    else
        l->SetCurSel(index);
}

void DDX_LBString(CDataExchange* dx, int id, std::u16string& value)
{
    auto* l = ExchangeControl<CListBox>(dx, id);
    if (!l)
        return;
    if (dx->m_bSaveAndValidate) {
        const int i = l->GetCurSel();
        value.clear();
        // With no selection the field becomes empty.
        if (i != LB_ERR)
            l->GetText(i, value);
    } else {
        l->SelectString(-1, value.c_str());
    }
}

void DDX_DateTimeCtrl(CDataExchange* dx, int id, SYSTEMTIME& value)
{
    auto* d = ExchangeControl<CDateTimeCtrl>(dx, id);
    if (!d)
        return;
    if (dx->m_bSaveAndValidate)
        d->GetTime(&value);
    else
        d->SetTime(&value);
}

void DDX_DateTimeCtrl(CDataExchange* dx, int id, CTime& value)
{
    auto* d = ExchangeControl<CDateTimeCtrl>(dx, id);
    if (!d)
        return;
    if (dx->m_bSaveAndValidate)
        d->GetTime(value);
    else
        d->SetTime(value);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    if (dx->Failed())
        return;
    HWND h = dx->PrepareCtrl(id);
    // The object is attached only while it is not already on this control, so repeated UpdateData
    // calls leave an existing binding alone.
    if (!h || control.GetSafeHwnd() == h)
        return;
    ui::SubclassDlgItem(control, static_cast<UINT>(id), dx->m_pDlgWnd);
}

// Must follow the DDX_Text of the same control, because it works on the last prepared control.
// Save fails when the text is longer than maxChars UTF-16 units, e.g. 11 units against a limit of
// 10; load sends EM_LIMITTEXT only when that control was prepared as an edit.
void DDV_MaxChars(CDataExchange* dx, const std::u16string& value, int maxChars)
{
    if (dx->Failed())
        return;
    if (dx->m_bSaveAndValidate) {
        if (static_cast<long long>(value.size()) > maxChars) {
            AfxMessageBox(Format1(AFX_IDP_PARSE_STRING_SIZE, ui::FormatDialogInt(maxChars)).c_str(),
                          MB_ICONEXCLAMATION);
            dx->Fail();
        }
        return;
    }
    if (dx->m_idLastControl != 0 && dx->m_bEditLastControl)
        if (QWidget* w = ui::FindDialogItem(dx->m_pDlgWnd->GetWidget(), dx->m_idLastControl))
            CWnd::FromHandle(ui::HandleFromWidget(w))->SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(maxChars));
}

// Checks only on save and only a value that an earlier DDX call already converted; a failure names
// both bounds, e.g. 15 against 1..10 shows "1" and "10", and moves the focus to the last prepared
// control.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum)
{
    if (dx->Failed() || !dx->m_bSaveAndValidate || (value >= minimum && value <= maximum))
        return;
    AfxMessageBox(Format1(AFX_IDP_PARSE_INT_RANGE, ui::FormatDialogInt(minimum), ui::FormatDialogInt(maximum)).c_str(),
                  MB_ICONEXCLAMATION);
    dx->Fail();
}

void DDV_MinMaxDouble(CDataExchange* dx, double value, double minimum, double maximum)
{
    if (dx->Failed() || !dx->m_bSaveAndValidate || (value >= minimum && value <= maximum))
        return;
    AfxMessageBox(
        Format1(AFX_IDP_PARSE_REAL_RANGE, ui::FormatDialogDouble(minimum), ui::FormatDialogDouble(maximum)).c_str(),
        MB_ICONEXCLAMATION);
    dx->Fail();
}

namespace ui {

// 32 characters hold any long long, whose longest text, the minimum, is 20 characters. Example:
// -42 gives u"-42".
std::u16string FormatDialogInt(long long value)
{
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return Ascii16(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)));
}

std::u16string FormatDialogDouble(double value)
{
    char buffer[64];
    // "%.15g", without the locale's decimal point.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    if (r.ec != std::errc())
        return u"0";
    return Ascii16(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)));
}

bool ParseDialogInt(std::u16string_view text, long long minimum, long long maximum, long long* value)
{
    std::string ascii;
    if (!ToAscii(text, ascii))
        return false;
    std::string_view s = TrimBlanks(ascii);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Rejects empty or blank texts, a sign on its own, and a second sign such as "--5" or "+-5",
    // which from_chars would otherwise see.
    if (s.empty() || s.front() == '-' || s.front() == '+')
        return false;
    unsigned long long magnitude = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    // The end-pointer check rejects trailing characters, so "12a" fails instead of giving 12.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    // The magnitude is capped at the long long maximum, so negating it always fits.
    if (magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return false;
    const long long v = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    // Example: " -7 " against 0..UINT max parses to -7 and then fails the range; a null value
    // pointer only validates.
    if (v < minimum || v > maximum)
        return false;
    if (value)
        *value = v;
    return true;
}

bool ParseDialogDouble(std::u16string_view text, double* value)
{
    std::string ascii;
    if (!ToAscii(text, ascii))
        return false;
    std::string_view s = TrimBlanks(ascii);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Digits first: no second sign, no "inf" or "nan".
    if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.'))
        return false;
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
        return false;
    if (value)
        *value = negative ? -v : v;
    return true;
}

}  // namespace ui
