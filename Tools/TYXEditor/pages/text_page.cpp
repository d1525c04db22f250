/*
 * Runs the per-language text page for any kind that supplies the pure virtual side: languages,
 * text objects and commands. In normal mode the combo lists the object's named languages, and each
 * EN_CHANGE of a field's edit becomes a text command for the selected language. BeginAddLanguage
 * switches the combo to the languages the object lacks and clears the edits. OnClickedOk turns the
 * typed texts into one add command, and EndAddLanguage relists the object's languages. Update
 * keeps the edits in step with holder notices and carries out requests to show a member.
 */
#include "Tools/TYXEditor/pages/text_page.h"

#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/res/dialogs/DataItemText.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"
#include "platform/ui/vkeys.h"

namespace {
constexpr LANGID kFirstOfferedLanguage = 2057;  // English (United Kingdom)
// Set in every mask GetMemberMask answers; a notice carrying it relists the combo instead of
// refreshing texts.
constexpr MemberBit kLanguagesBit = 0x10;
constexpr UINT kMsgAddSomeText = 199;     // "Error: please add some text"
constexpr UINT kMsgNoMoreLanguages = 206;  // "Error: no mutch languages"
}  // namespace

IMPLEMENT_DYNAMIC(CTYXPropPageText, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageText, CTYXPropertyPage)
    ON_CBN_SELCHANGE(IDC_TEXT_LANGUAGE, &CTYXPropPageText::OnSelChangeLanguage)
    ON_BN_CLICKED(IDC_TEXT_ADD_LANGUAGE, &CTYXPropPageText::OnClickedAddLanguage)
    ON_BN_CLICKED(IDC_TEXT_ADD_OK, &CTYXPropPageText::OnClickedOk)
    ON_BN_CLICKED(IDC_TEXT_ADD_CANCEL, &CTYXPropPageText::OnClickedCancel)
END_MESSAGE_MAP()

CTYXPropPageText::CTYXPropPageText(UINT templateId, std::span<const TextField> fields, bool escapeEndsAdding)
    : CTYXPropertyPage(templateId), m_fields(fields), m_escapeEndsAdding(escapeEndsAdding), m_texts(fields.size())
{
}

CTYXPropPageText::~CTYXPropPageText() = default;

MemberBit CTYXPropPageText::GetMemberMask() const
{
    // Fields with bits 0x20 and 0x40, for example, give 0x10 | 0x20 | 0x40 = 0x70.
    MemberBit mask = kLanguagesBit;
    for (const TextField& field : m_fields) mask |= field.bit;
    return mask;
}

MemberBit CTYXPropPageText::GetMemberOfControl(int controlId) const
{
    for (const TextField& field : m_fields)
        if (field.control == controlId) return field.bit;
    return 0;
}

int CTYXPropPageText::GetControlOfMember(MemberBit mask) const
{
    // The first field in m_fields order wins, so a mask with two text bits yields the earlier
    // field's edit.
    for (const TextField& field : m_fields)
        if (mask & field.bit) return field.control;
    return 0;
}

void CTYXPropPageText::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_TEXT_LANGUAGE, m_cbLanguage);
    // m_texts was sized to m_fields in the constructor, so index i of both names the same text.
    for (std::size_t i = 0; i < m_fields.size(); ++i) DDX_Text(dx, m_fields[i].control, m_texts[i]);
}

BOOL CTYXPropPageText::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    // FillLanguageCombo returns at once while m_cbLanguage has no window, so it runs after the
    // base initialisation.
    FillLanguageCombo();
    return TRUE;
}

bool CTYXPropPageText::SelectedLanguage(LANGID& language) const
{
    if (!m_cbLanguage.GetSafeHwnd()) return false;
    const int selected = m_cbLanguage.GetCurSel();
    if (selected < 0) return false;
    // The item data holds the LANGID stored when the language was listed.
    language = static_cast<LANGID>(m_cbLanguage.GetItemData(selected));
    return true;
}

bool CTYXPropPageText::SelectListedLanguage(LANGID language)
{
    // Matches on item data, not on the shown name.
    for (int i = 0; i < m_cbLanguage.GetCount(); ++i) {
        if (static_cast<LANGID>(m_cbLanguage.GetItemData(i)) == language) {
            m_cbLanguage.SetCurSel(i);
            return true;
        }
    }
    return false;
}

void CTYXPropPageText::EnableTexts(BOOL enable)
{
    // A field whose control the template lacks is skipped.
    for (const TextField& field : m_fields)
        if (CWnd* edit = GetDlgItem(field.control)) edit->EnableWindow(enable);
}

void CTYXPropPageText::ShowAddControls(bool adding)
{
    const int show = adding ? SW_SHOW : SW_HIDE;
    // Add mode shows OK, Cancel and the hint and hides the add button; normal mode does the
    // reverse.
    for (int id : {IDC_TEXT_ADD_OK, IDC_TEXT_ADD_CANCEL, IDC_TEXT_ADD_HINT})
        if (CWnd* control = GetDlgItem(id)) control->ShowWindow(show);
    if (CWnd* add = GetDlgItem(IDC_TEXT_ADD_LANGUAGE)) add->ShowWindow(adding ? SW_HIDE : SW_SHOW);
}

void CTYXPropPageText::ShowTexts()
{
    LANGID language = 0;
    // Without a holder, a selection or (below) the language's text object, the edits keep what
    // they show.
    if (!HasHolder() || !SelectedLanguage(language)) return;
    const CTextContainer* text = FindText(language);
    if (!text) return;
    // Each field reads its own position of the text object, not position i.
    for (std::size_t i = 0; i < m_fields.size(); ++i) m_texts[i] = text->GetTextAt(m_fields[i].index);
    ShowFields();
}

void CTYXPropPageText::FillLanguageCombo()
{
    if (!m_cbLanguage.GetSafeHwnd()) return;
    m_cbLanguage.ResetContent();
    if (HasHolder()) {
        std::vector<LANGID> ids;
        GetLanguages(ids);
        for (LANGID id : ids) {
            std::u16string name;
            // A language whose name lookup does not answer S_OK is left out, so an object's
            // language can go unlisted.
            if (GetLanguageName(id, name) != S_OK) continue;
            const int index = m_cbLanguage.AddString(name.c_str());
            // The data goes to the index AddString answers, which is the item just added even in a
            // sorted combo; a negative index (a failed add) is skipped.
            if (index >= 0) m_cbLanguage.SetItemData(index, id);
        }
    }
    const bool listed = m_cbLanguage.GetCount() > 0;
    // With nothing listed the edits are disabled, so no text command can arise without a language.
    EnableTexts(listed ? TRUE : FALSE);
    if (!listed) return;
    // 0 is asked for when there is no view holder.
    const auto remembered = static_cast<DWORD_PTR>(m_pViewHolder ? m_pViewHolder->GetRememberedLanguage() : 0);
    SelectComboItemByData(&m_cbLanguage, &remembered);
    ShowTexts();
}

void CTYXPropPageText::BeginAddLanguage()
{
    if (!HasHolder()) return;
    // Set first: change notices from the edits while they are cleared below then issue no text
    // command.
    m_bAddLanguage = TRUE;
    ShowAddControls(true);
    LANGID selected = 0;
    // Kept before the combo is emptied, so the relist in EndAddLanguage returns to this language.
    if (m_pViewHolder && SelectedLanguage(selected)) m_pViewHolder->SetRememberedLanguage(selected);
    m_cbLanguage.ResetContent();
    std::vector<LANGID> all;
    GetAllLanguageIds(all);
    for (LANGID id : all) {
        std::u16string name;
        // Only languages the object lacks and whose names are known are offered.
        if (FindText(id) || GetLanguageName(id, name) != S_OK) continue;
        const int index = m_cbLanguage.AddString(name.c_str());
        if (index >= 0) m_cbLanguage.SetItemData(index, id);
    }
    // Every known language is present already: the message, then back to normal mode.
    if (m_cbLanguage.GetCount() == 0) {
        AfxMessageBox(kMsgNoMoreLanguages, MB_OK);
        EndAddLanguage();
        return;
    }
    const auto first = static_cast<DWORD_PTR>(kFirstOfferedLanguage);
    SelectComboItemByData(&m_cbLanguage, &first);
    EnableTexts(TRUE);
    // The new language starts with all its edits empty.
    for (std::u16string& text : m_texts) text.clear();
    ShowFields();
}

void CTYXPropPageText::EndAddLanguage()
{
    // Cleared before the relist, so FillLanguageCombo enables and fills the edits for the object's
    // languages.
    m_bAddLanguage = FALSE;
    ShowAddControls(false);
    FillLanguageCombo();
}

void CTYXPropPageText::GetTextsFromPage(CTextContainer& text)
{
    // Pulls the edits into m_texts before they are copied into the text object.
    UpdateData(TRUE);
    for (std::size_t i = 0; i < m_fields.size(); ++i) text.SetTextAt(m_fields[i].index, m_texts[i]);
}

void CTYXPropPageText::OnClickedOk()
{
    LANGID language = 0;
    if (!m_bAddLanguage || !HasHolder() || !SelectedLanguage(language)) return;
    // A kind that answers no text object ends the click with nothing done.
    std::unique_ptr<CTextContainer> text = NewText();
    if (!text) return;
    text->SetLanguage(language);
    GetTextsFromPage(*text);
    bool anyText = false;
    // Looks at all of the text object's texts, not only the page's fields.
    for (const std::u16string& t : text->Texts()) anyText = anyText || !t.empty();
    if (!anyText) {
        // OK keeps the mode and what was typed; Cancel leaves it.
        if (AfxMessageBox(kMsgAddSomeText, MB_OKCANCEL) == IDCANCEL) EndAddLanguage();
        return;
    }
    // The language goes in while the page is still adding: the holder's
    // notice of the new language is not for the page, which lists the
    // languages again when the mode ends. A refused addition keeps the mode
    // and what the user typed.
    if (ExecuteCommand(MakeAddLanguage(std::move(text))) != S_OK) {
        AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
        return;
    }
    EndAddLanguage();
    // The added language is shown only if its name made it into the relisted combo.
    if (SelectListedLanguage(language)) ShowTexts();
}

void CTYXPropPageText::OnSelChangeLanguage()
{
    // In add mode the listed languages are ones the object lacks, which have no texts to show.
    if (!m_bAddLanguage) ShowTexts();
}

void CTYXPropPageText::OnTextChanged(const TextField& field, std::size_t i)
{
    LANGID language = 0;
    if (m_bAddLanguage || !HasHolder() || m_cbLanguage.GetCount() == 0 || !SelectedLanguage(language)) return;
    // Reads every edit, but only field i's text goes into the command.
    UpdateData(TRUE);
    CWnd* edit = GetDlgItem(field.control);
    DWORD start = 0;
    DWORD end = 0;
    // The selection is saved before the command, whose refresh rewrites the edit's text.
    if (edit) edit->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    ExecuteCommand(MakeTextCommand(m_texts[i], field.bit, language));
    // The refresh the command causes leaves the caret where the user typed.
    if (edit && edit->GetSafeHwnd()) {
        edit->SendMessage(EM_SETSEL, start, static_cast<LPARAM>(end));
        edit->SendMessage(EM_SCROLLCARET);
    }
}

BOOL CTYXPropPageText::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const BOOL handled = CTYXPropertyPage::OnCommand(wParam, lParam);
    // The base handles the message first; only EN_CHANGE from a control (non-zero lParam) counts,
    // and not while loading.
    if (IsLoading() || lParam == 0 || HIWORD(static_cast<DWORD>(wParam)) != EN_CHANGE) return handled;
    const int id = LOWORD(static_cast<DWORD>(wParam));
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].control != id) continue;
        OnTextChanged(m_fields[i], i);
        // A field's change is reported handled whatever the base answered.
        return TRUE;
    }
    return handled;
}

LRESULT CTYXPropPageText::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Ends the mode before the base sees the key, and only on pages built with escapeEndsAdding.
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE && m_escapeEndsAdding && m_bAddLanguage) EndAddLanguage();
    const LRESULT result = CTYXPropertyPage::WindowProc(message, wParam, lParam);
    // In add mode the combo lists languages the object lacks: the kept
    // language stays the one shown before the mode began.
    if (message == WM_SHOWWINDOW && m_escapeEndsAdding && !m_bAddLanguage && m_pViewHolder &&
        m_cbLanguage.GetSafeHwnd() && m_cbLanguage.GetCount() > 0) {
        // Shown: reselect the remembered language and show its texts. Hidden: remember the
        // selection.
        if (wParam) {
            const auto remembered = static_cast<DWORD_PTR>(m_pViewHolder->GetRememberedLanguage());
            SelectComboItemByData(&m_cbLanguage, &remembered);
            ShowTexts();
        } else {
            LANGID language = 0;
            if (SelectedLanguage(language)) m_pViewHolder->SetRememberedLanguage(language);
        }
    }
    return result;
}

void CTYXPropPageText::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    if (!unit || !HasHolder() || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    if (code == kCodeMemberChanged) {
        // Notices whose bits miss the page's mask are ignored.
        if ((mask & GetUpdateMask()) == 0) return;
        if (mask & kLanguagesBit) {
            // The notice of a language being added arrives while the mode lasts; EndAddLanguage
            // relists instead.
            if (m_bAddLanguage) return;
            LANGID kept = 0;
            const bool had = SelectedLanguage(kept);
            FillLanguageCombo();
            // The selection survives the relist when its language is still listed.
            if (had && SelectListedLanguage(kept)) ShowTexts();
            return;
        }
        const auto* hint = dynamic_cast<const CTYXMemberText*>(unit);
        LANGID language = 0;
        // Text notices count only as CTYXMemberText for the language shown.
        if (!hint || !SelectedLanguage(language) || hint->GetLanguage() != language) return;
        const CTextContainer* text = FindText(language);
        if (!text) return;
        // Only fields whose bit the mask has and whose text differs are replaced; a mask of 0x20
        // touches just that field.
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            if ((mask & m_fields[i].bit) && m_texts[i] != text->GetTextAt(m_fields[i].index))
                m_texts[i] = text->GetTextAt(m_fields[i].index);
        ShowFields();
        return;
    }
    if (code == kCodeShowMember && (mask & GetMemberMask()) != 0) {
        // A show request ends add mode first so the combo lists the object's languages again.
        if (m_bAddLanguage) EndAddLanguage();
        if (mask & kLanguagesBit) {
            m_cbLanguage.SetFocus();
            return;
        }
        const auto* hint = dynamic_cast<const CTYXMemberText*>(unit);
        if (!hint) return;
        LANGID language = 0;
        // Switches to the hint's language when another is selected; an unlisted language ends the
        // request.
        if (!SelectedLanguage(language) || language != hint->GetLanguage())
            if (!SelectListedLanguage(hint->GetLanguage())) return;
        ShowTexts();
        // Focus goes to the edit of the first field whose bit the mask has.
        if (CWnd* edit = GetDlgItem(GetControlOfMember(mask))) edit->SetFocus();
    }
}
