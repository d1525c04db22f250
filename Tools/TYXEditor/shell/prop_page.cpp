#include "Tools/TYXEditor/shell/prop_page.h"

#include <cmath>
#include <limits>

#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/controls.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"

IMPLEMENT_DYNAMIC(CTYXPropertyPage, CPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropertyPage, CPropertyPage)
    ON_COMMAND(ID_EDIT_UNDO, &CTYXPropertyPage::OnEditUndo)
    ON_UPDATE_COMMAND_UI(ID_EDIT_UNDO, &CTYXPropertyPage::OnUpdateEditUndo)
END_MESSAGE_MAP()

CTYXPropertyPage::CTYXPropertyPage(UINT templateId) : CPropertyPage(templateId) {}

CTYXPropertyPage::~CTYXPropertyPage() = default;

HRESULT CTYXPropertyPage::SetViewHolder(CTYXViewHolder* viewHolder)
{
    m_pViewHolder = viewHolder;
    return S_OK;
}

void CTYXPropertyPage::Update(CTYXHolder*, CTYXMemberUnit*, ObserverCode) {}

void CTYXPropertyPage::UpdateFromHolder(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code)
{
    Loading loading(*this);
    Update(sender, unit, code);
}

void CTYXPropertyPage::OnUpdateEditCopy(CCmdUI* cmdUI) { OnUpdateEditCopyCut(cmdUI); }

void CTYXPropertyPage::OnEditCopy() { CopyInFocusedEdit(); }

BOOL CTYXPropertyPage::IsEqualValue(double a, double b, short digits) const
{
    // The products are compared as whole numbers; doubles hold every value
    // the truncation can give, so no size of value overflows.
    double scale = 1.0;
    if (digits < 0)
        scale = 100000.0;
    else if (digits > 0)
        scale = std::pow(10.0, digits);
    const double scaledA = a * scale;
    const double scaledB = b * scale;
    // A product past a double's range (a huge value, or more decimals than a
    // double holds): truncating would drop nothing, so the values are
    // compared as they are.
    if (!std::isfinite(scaledA) || !std::isfinite(scaledB)) return a == b ? TRUE : FALSE;
    return std::trunc(scaledA) == std::trunc(scaledB) ? TRUE : FALSE;
}

BOOL CTYXPropertyPage::OnInitDialog()
{
    BOOL result;
    {
        Loading loading(*this);
        result = CPropertyPage::OnInitDialog();
    }
    m_userChanged.clear();
    m_bInitialised = TRUE;
    return result;
}

BOOL CTYXPropertyPage::PreTranslateMessage(MSG* msg)
{
    if (msg && msg->message == WM_KEYDOWN && GetSafeHwnd())
        SendMessage(WM_KEYDOWN, msg->wParam, msg->lParam);
    return CPropertyPage::PreTranslateMessage(msg);
}

BOOL CTYXPropertyPage::OnKillActive()
{
    if (!CommitPendingEdit()) return FALSE;
    return CPropertyPage::OnKillActive();
}

BOOL CTYXPropertyPage::ShowFields()
{
    Loading loading(*this);
    // The text pending in the focused field is the user's until the field is
    // left (every command, click in the tree and change of page leaves it
    // first): the load writes around it, so that it is committed as typed.
    const int focused = FocusedControl();
    const bool keep = focused != 0 && focused != m_inHand && IsPending(focused);
    std::u16string typed;
    if (keep) GetDlgItemText(focused, typed);
    const BOOL done = UpdateData(FALSE);
    m_userChanged.clear();
    if (keep) {
        std::u16string shown;
        GetDlgItemText(focused, shown);
        if (shown != typed) SetDlgItemText(focused, typed.c_str());
        m_userChanged.insert(focused);
    }
    return done;
}

bool CTYXPropertyPage::CommitsOnLeaving(int controlId)
{
    AFX_CMDHANDLERINFO probe;
    return DispatchOwnMap(MAKELONG(static_cast<WORD>(controlId), EN_KILLFOCUS), CN_COMMAND, nullptr, &probe) != FALSE;
}

int CTYXPropertyPage::FocusedControl() const
{
    CWnd* focus = CWnd::GetFocus();
    return focus && focus->GetParent() == this ? focus->GetDlgCtrlID() : 0;
}

BOOL CTYXPropertyPage::CommitPendingEdit()
{
    const int id = FocusedControl();
    if (id == 0 || !IsPending(id)) return TRUE;
    CWnd* control = GetDlgItem(id);
    if (!control) return TRUE;
    // Exactly what leaving the field does, the focus staying where it is.
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), EN_KILLFOCUS),
                reinterpret_cast<LPARAM>(control->GetSafeHwnd()));
    return IsPending(id) ? FALSE : TRUE;
}

CTYXPropertyPage* CTYXPropertyPage::PendingPage()
{
    CWnd* focus = CWnd::GetFocus();
    auto* page = focus ? DYNAMIC_DOWNCAST(CTYXPropertyPage, focus->GetParent()) : nullptr;
    return page && page->IsPending(focus->GetDlgCtrlID()) ? page : nullptr;
}

BOOL CTYXPropertyPage::CommitFocusedEdit()
{
    CTYXPropertyPage* page = PendingPage();
    return page ? page->CommitPendingEdit() : TRUE;
}

BOOL CTYXPropertyPage::CommitBeforeCommand(UINT command)
{
    if (command == ID_EDIT_CUT || command == ID_EDIT_COPY || command == ID_EDIT_PASTE) return TRUE;
    return CommitFocusedEdit();
}

void CTYXPropertyPage::ReturnToField(int controlId)
{
    m_returned = controlId;
    if (m_correcting != controlId) {
        m_correcting = controlId;
        PostMessage(kMsgCorrectionTold, 0, 0);
    }
    if (CWnd* control = GetDlgItem(controlId)) control->SetFocus();
}

HRESULT CTYXPropertyPage::ExecuteCommand(std::unique_ptr<CCommand> command)
{
    if (!m_pViewHolder) return E_UNEXPECTED;
    return m_pViewHolder->ExecuteCommand(std::move(command));
}

BOOL CTYXPropertyPage::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const WORD code = HIWORD(static_cast<DWORD>(wParam));
    const int id = LOWORD(static_cast<DWORD>(wParam));
    if (lParam != 0 && (code == EN_CHANGE || code == EN_UPDATE)) {
        // The page's own writes into its controls are no edits.
        if (IsLoading()) return TRUE;
        if (code == EN_CHANGE) m_userChanged.insert(id);
    }
    if (lParam == 0 || (code != EN_CHANGE && code != EN_KILLFOCUS)) return CPropertyPage::OnCommand(wParam, lParam);
    if (code == EN_KILLFOCUS && id == m_correcting) {
        // The same click takes the focus once more (the view's activation,
        // then the control's own): the user was told already and is back in
        // the field.
        ReturnToField(id);
        return TRUE;
    }
    if (code == EN_CHANGE && id == m_correcting) m_correcting = 0;
    // The handler works on this control's text: a load it causes writes the
    // control as well.
    const int outer = m_inHand;
    m_inHand = id;
    if (code == EN_KILLFOCUS) m_returned = 0;
    const BOOL handled = CPropertyPage::OnCommand(wParam, lParam);
    m_inHand = outer;
    // Left: the text is committed or given up, unless the user went back to
    // correct it.
    if (code == EN_KILLFOCUS) {
        if (m_returned == id)
            m_userChanged.insert(id);
        else
            m_userChanged.erase(id);
        m_returned = 0;
    }
    return handled;
}

LRESULT CTYXPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The page offers no context menu of its own.
    if (message == WM_CONTEXTMENU) return 0;
    // The input that made the user go back into a field is over: leaving the
    // field again is a new attempt.
    if (message == kMsgCorrectionTold) {
        m_correcting = 0;
        return 0;
    }
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

namespace {

// The focused window when it is an edit control, else null.
HWND FocusedEdit()
{
    HWND focus = ::GetFocus();
    if (!focus) return nullptr;
    char16_t name[16] = {};
    if (GetClassNameW(focus, name, 16) <= 0) return nullptr;
    std::u16string kind(name);
    for (char16_t& c : kind)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return kind == u"edit" ? focus : nullptr;
}

void SendToFocusedEdit(UINT message)
{
    if (HWND edit = FocusedEdit()) SendMessageW(edit, message, 0, 0);
}

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

void CTYXPropertyPage::OnUpdateEditCopyCut(CCmdUI* cmdUI)
{
    if (!cmdUI) return;
    HWND edit = FocusedEdit();
    if (!edit) {
        cmdUI->Enable(FALSE);
        return;
    }
    const auto selection = static_cast<DWORD>(SendMessageW(edit, EM_GETSEL, 0, 0));
    cmdUI->Enable(LOWORD(selection) != HIWORD(selection));
}

void CTYXPropertyPage::OnUpdateEditPaste(CCmdUI* cmdUI)
{
    if (!cmdUI) return;
    HWND edit = FocusedEdit();
    const bool writable = edit && (static_cast<DWORD>(GetWindowLongW(edit, GWL_STYLE)) & ES_READONLY) == 0;
    cmdUI->Enable(writable && IsClipboardFormatAvailable(CF_TEXT));
}

void CTYXPropertyPage::CopyInFocusedEdit() { SendToFocusedEdit(WM_COPY); }

void CTYXPropertyPage::CutInFocusedEdit() { SendToFocusedEdit(WM_CUT); }

void CTYXPropertyPage::PasteInFocusedEdit() { SendToFocusedEdit(WM_PASTE); }

// ---------------------------------------------------------------------------

BOOL IsIntegerText(const std::u16string& text)
{
    std::u16string_view digits(text);
    const bool negative = !digits.empty() && digits.front() == u'-';
    if (negative) digits.remove_prefix(1);
    if (digits.empty()) return FALSE;
    // The 32-bit range: at most 2147483647, or 2147483648 after a minus.
    long long value = 0;
    for (char16_t c : digits) {
        if (!IsAsciiDigit(c)) return FALSE;
        value = value * 10 + (c - u'0');
        if (value > 2147483648LL) return FALSE;
    }
    return value <= (negative ? 2147483648LL : 2147483647LL) ? TRUE : FALSE;
}

BOOL IsDecimalText(const std::u16string& text)
{
    std::u16string_view digits(text);
    if (!digits.empty() && digits.front() == u'-') digits.remove_prefix(1);
    if (digits.empty()) return FALSE;
    bool point = false;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const char16_t c = digits[i];
        if (c == u'.') {
            if (point || i == 0) return FALSE;
            point = true;
        } else if (!IsAsciiDigit(c)) {
            return FALSE;
        }
    }
    return TRUE;
}

namespace {

using TextTest = BOOL (*)(const std::u16string&);

void EditChange(CTYXPropertyPage* page, int controlId, TextTest test)
{
    if (!page) return;
    std::u16string text;
    page->GetDlgItemText(controlId, text);
    if (test(text)) page->UpdateData(TRUE);
}

HRESULT EditKillFocus(CTYXPropertyPage* page, int controlId, TextTest test)
{
    if (!page) return E_INVALIDARG;
    std::u16string text;
    page->GetDlgItemText(controlId, text);
    if (test(text)) return S_OK;
    if (AfxMessageBox(kMsgNotValidValue, MB_OKCANCEL) != IDOK) return E_FAIL;
    {
        CTYXPropertyPage::Loading loading(*page);
        page->UpdateData(FALSE);
    }
    page->ReturnToField(controlId);
    return 1;
}

}  // namespace

void OnNumberEditChange(CTYXPropertyPage* page, int controlId) { EditChange(page, controlId, IsDecimalText); }

void OnIntegerEditChange(CTYXPropertyPage* page, int controlId) { EditChange(page, controlId, IsIntegerText); }

HRESULT OnNumberEditKillFocus(CTYXPropertyPage* page, int controlId)
{
    return EditKillFocus(page, controlId, IsDecimalText);
}

HRESULT OnIntegerEditKillFocus(CTYXPropertyPage* page, int controlId)
{
    return EditKillFocus(page, controlId, IsIntegerText);
}

void FillComboFromStrings(CComboBox* combo, UINT firstStringId, std::span<const LONG> values)
{
    if (!combo) return;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::u16string text;
        ui::LoadStringResource(firstStringId + static_cast<UINT>(i), &text);
        const int index = combo->AddString(text.c_str());
        if (index >= 0) combo->SetItemData(index, static_cast<DWORD_PTR>(values[i]));
    }
}

BOOL SelectComboItemByData(CComboBox* combo, const DWORD_PTR* value)
{
    if (!combo) return FALSE;
    const int count = combo->GetCount();
    if (value) {
        for (int i = 0; i < count; ++i) {
            if (combo->GetItemData(i) == *value) {
                combo->SetCurSel(i);
                return TRUE;
            }
        }
    }
    if (count > 0) combo->SetCurSel(0);
    return FALSE;
}
