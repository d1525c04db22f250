/*
 * Drives a property page that lists user properties by name, the chosen property's languages, and
 * the display name and text of the chosen language. It turns edits into commands built by the
 * derived class's factory methods. The two combos hold the page's state: each name item carries
 * its property pointer and each language item its language id, and the methods read selections
 * back from them instead of keeping copies. Adding a property or a language swaps the visible
 * controls and refills the language list; the current selection is saved in the view holder first
 * and restored when the mode ends. Holder changes arrive through Update, which patches the name
 * list, refills the languages or refreshes the texts according to the member bits.
 */
#include "Tools/TYXEditor/pages/user_prop_page.h"

#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/res/dialogs/DataItemUserProp.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"

namespace {
constexpr LANGID kFirstOfferedLanguage = 2057;  // English (United Kingdom)
constexpr UINT kMsgAddSomeText = 199;            // "Error: please add some text"
constexpr UINT kMsgNoMoreLanguages = 206;        // "Error: no mutch languages"
constexpr UINT kMsgAddAllTexts = 207;            // "Error: please add all texts"
constexpr UINT kMsgNameOrTextMissing = 208;      // "Error: name not valid or some text missing"
// The selection kept in the view holder is stored and looked up under this mask, the property-list
// bit alone, so saving and reading it must pass the same value.
constexpr MemberBit kSelectionMask = kUserPropListBit;
}  // namespace

IMPLEMENT_DYNAMIC(CTYXPropPageUserProp, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageUserProp, CTYXPropertyPage)
    ON_CBN_SELCHANGE(IDC_USERPROP_LANGUAGE, &CTYXPropPageUserProp::OnSelChangeLanguage)
    ON_CBN_SELCHANGE(IDC_USERPROP_NAME, &CTYXPropPageUserProp::OnSelChangeName)
    ON_BN_CLICKED(IDC_USERPROP_ADD, &CTYXPropPageUserProp::OnClickedAddProperty)
    ON_BN_CLICKED(IDC_USERPROP_REMOVE, &CTYXPropPageUserProp::OnClickedRemoveProperty)
    ON_BN_CLICKED(IDC_USERPROP_ADD_LANGUAGE, &CTYXPropPageUserProp::OnClickedAddLanguage)
    ON_BN_CLICKED(IDC_USERPROP_REMOVE_LANGUAGE, &CTYXPropPageUserProp::OnClickedRemoveLanguage)
    ON_BN_CLICKED(IDC_USERPROP_ADD_OK, &CTYXPropPageUserProp::OnClickedPropertyOk)
    ON_BN_CLICKED(IDC_USERPROP_ADD_CANCEL, &CTYXPropPageUserProp::OnClickedCancel)
    ON_BN_CLICKED(IDC_USERPROP_LANGUAGE_OK, &CTYXPropPageUserProp::OnClickedLanguageOk)
    ON_BN_CLICKED(IDC_USERPROP_LANGUAGE_CANCEL, &CTYXPropPageUserProp::OnClickedCancel)
    ON_EN_CHANGE(IDC_USERPROP_DISPLAYNAME, &CTYXPropPageUserProp::OnChangeDisplayName)
    ON_EN_CHANGE(IDC_USERPROP_TEXT, &CTYXPropPageUserProp::OnChangeText)
    ON_EN_CHANGE(IDC_USERPROP_NEW_NAME, &CTYXPropPageUserProp::OnChangeNewName)
END_MESSAGE_MAP()

BOOL SelectComboItemByText(CComboBox* combo, const std::u16string& text)
{
    // A null or empty combo gets no selection. Example: with items "Alpha" and "Beta", the text
    // "Gamma" is not found, so item 0 is selected and FALSE returned.
    if (!combo || combo->GetCount() == 0) return FALSE;
    const int found = combo->FindStringExact(-1, text.c_str());
    combo->SetCurSel(found >= 0 ? found : 0);
    return found >= 0 ? TRUE : FALSE;
}

CTYXPropPageUserProp::CTYXPropPageUserProp(UINT templateId) : CTYXPropertyPage(templateId) {}

CTYXPropPageUserProp::~CTYXPropPageUserProp() = default;

MemberBit CTYXPropPageUserProp::GetMemberMask() const
{
    return kUserPropListBit | kUserPropLanguagesBit | kUserPropDisplayNameBit | kUserPropTextBit;
}

// Only the three edits are exchanged as strings; the combos are bound as controls, so
// UpdateData(TRUE) refreshes m_strDisplayName, m_strText and m_strNewName but never a selection.
void CTYXPropPageUserProp::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_USERPROP_LANGUAGE, m_cbLanguage);
    DDX_Control(dx, IDC_USERPROP_NAME, m_cbName);
    DDX_Text(dx, IDC_USERPROP_DISPLAYNAME, m_strDisplayName);
    DDX_Text(dx, IDC_USERPROP_TEXT, m_strText);
    DDX_Text(dx, IDC_USERPROP_NEW_NAME, m_strNewName);
}

// Order matters: the language list is built from the property the name list selected, and the
// texts and buttons read both selections.
BOOL CTYXPropPageUserProp::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    FillNameCombo();
    FillLanguageCombo();
    ShowTexts();
    UpdateButtons();
    return TRUE;
}

CUserPropObj* CTYXPropPageUserProp::SelectedProperty() const
{
    // Reads the pointer stored as item data by FillNameCombo or Update; before the combo window
    // exists there is nothing to read.
    if (!m_cbName.GetSafeHwnd()) return nullptr;
    const int selected = m_cbName.GetCurSel();
    return selected < 0 ? nullptr : static_cast<CUserPropObj*>(m_cbName.GetItemDataPtr(selected));
}

std::u16string CTYXPropPageUserProp::SelectedName() const
{
    std::u16string name;
    const int selected = m_cbName.GetSafeHwnd() ? m_cbName.GetCurSel() : -1;
    if (selected >= 0) m_cbName.GetLBText(selected, name);
    return name;
}

bool CTYXPropPageUserProp::SelectedLanguage(LANGID& language) const
{
    // On false the argument is left as it was, which is why callers set it to 0 first.
    if (!m_cbLanguage.GetSafeHwnd()) return false;
    const int selected = m_cbLanguage.GetCurSel();
    if (selected < 0) return false;
    language = static_cast<LANGID>(m_cbLanguage.GetItemData(selected));
    return true;
}

void CTYXPropPageUserProp::Show(std::initializer_list<int> ids, int show)
{
    // Ids with no control on the page are skipped.
    for (int id : ids)
        if (CWnd* control = GetDlgItem(id)) control->ShowWindow(show);
}

void CTYXPropPageUserProp::EnableTexts(BOOL enable)
{
    for (int id : {IDC_USERPROP_DISPLAYNAME, IDC_USERPROP_TEXT})
        if (CWnd* edit = GetDlgItem(id)) edit->EnableWindow(enable);
}

CUserPropObj* CTYXPropPageUserProp::FirstUnlistedUserProp() const
{
    // A property put back by an undo enters the holder's list where it was,
    // not at its end.
    for (int i = 0; i < GetUserPropCount(); ++i) {
        CUserPropObj* prop = GetUserProp(i);
        // Matching is by pointer, not by name, and each holder entry is compared with every list
        // item.
        bool listed = false;
        for (int n = 0; n < m_cbName.GetCount() && !listed; ++n)
            listed = m_cbName.GetItemDataPtr(n) == prop;
        if (prop && !listed) return prop;
    }
    return nullptr;
}

// Rebuilds the list from the holder, pairing each name with its property pointer. It then
// reselects the name kept in the view holder, falling back to the first item when none is kept or
// that name is gone.
void CTYXPropPageUserProp::FillNameCombo()
{
    if (!m_cbName.GetSafeHwnd()) return;
    m_cbName.ResetContent();
    if (!HasHolder()) return;
    for (int i = 0; i < GetUserPropCount(); ++i) {
        CUserPropObj* prop = GetUserProp(i);
        if (!prop) continue;
        const int index = m_cbName.AddString(prop->GetName().c_str());
        if (index >= 0) m_cbName.SetItemDataPtr(index, prop);
    }
    const auto* kept = m_pViewHolder ? DYNAMIC_DOWNCAST(CTYXMemberUserProp, m_pViewHolder->FindMemberUnit(&kSelectionMask))
                                     : nullptr;
    SelectComboItemByText(&m_cbName, kept ? kept->Name() : std::u16string());
}

// Lists the selected property's languages whose names GetLanguageName resolves; other ids are left
// out. With no property or no listed language, the texts are cleared and their edits disabled;
// otherwise the first language is selected.
void CTYXPropPageUserProp::FillLanguageCombo()
{
    if (!m_cbLanguage.GetSafeHwnd()) return;
    m_cbLanguage.ResetContent();
    if (const CUserPropObj* prop = SelectedProperty()) {
        std::vector<LANGID> ids;
        prop->GetLanguages(ids);
        for (LANGID id : ids) {
            std::u16string name;
            if (GetLanguageName(id, name) != S_OK) continue;
            const int index = m_cbLanguage.AddString(name.c_str());
            if (index >= 0) m_cbLanguage.SetItemData(index, id);
        }
    }
    if (m_cbLanguage.GetCount() > 0) {
        m_cbLanguage.SetCurSel(0);
        EnableTexts(TRUE);
    } else {
        m_strDisplayName.clear();
        m_strText.clear();
        ShowFields();
        EnableTexts(FALSE);
    }
    UpdateButtons();
}

void CTYXPropPageUserProp::UpdateButtons()
{
    // Removing the property and adding a language need a selected property; removing a language
    // also needs a selected language.
    const bool selected = SelectedProperty() != nullptr;
    LANGID language = 0;
    if (CWnd* remove = GetDlgItem(IDC_USERPROP_REMOVE)) remove->EnableWindow(selected ? TRUE : FALSE);
    if (CWnd* add = GetDlgItem(IDC_USERPROP_ADD_LANGUAGE)) add->EnableWindow(selected ? TRUE : FALSE);
    // A property never loses its last language here.
    const bool removable = SelectedLanguage(language) && m_cbLanguage.GetCount() >= 2;
    if (CWnd* remove = GetDlgItem(IDC_USERPROP_REMOVE_LANGUAGE)) remove->EnableWindow(removable ? TRUE : FALSE);
}

// Leaves the edits untouched when no property or language is selected or the property has no text
// in that language. Text 0 is the display name, text 1 the text.
void CTYXPropPageUserProp::ShowTexts()
{
    const CUserPropObj* prop = SelectedProperty();
    LANGID language = 0;
    if (!prop || !SelectedLanguage(language)) return;
    const CTextInUserProp* text = prop->FindText(language);
    if (!text) return;
    m_strDisplayName = text->GetText0();
    m_strText = text->GetText1();
    ShowFields();
}

void CTYXPropPageUserProp::OnTextChanged(MemberBit member)
{
    LANGID language = 0;
    // Add modes, a missing holder or a missing selection issue nothing. UpdateData(TRUE) pulls the
    // edited string in first, and the command carries the property's name and the language.
    if (IsAdding() || !HasHolder() || !SelectedProperty() || !SelectedLanguage(language)) return;
    UpdateData(TRUE);
    ExecuteCommand(MakeTextCommand(member == kUserPropDisplayNameBit ? m_strDisplayName : m_strText, member,
                                   language, SelectedName()));
}

void CTYXPropPageUserProp::OnSelChangeLanguage()
{
    // In an add mode the language list holds the offered languages, whose texts are not shown.
    if (!IsAdding()) ShowTexts();
    UpdateButtons();
}

void CTYXPropPageUserProp::OnSelChangeName()
{
    if (!SelectedProperty()) return;
    // During an add mode the change asks first. OK keeps the mode and puts back the name kept in
    // the view holder; Cancel ends the mode and goes on with the new choice.
    if (IsAdding()) {
        if (AfxMessageBox(kMsgAddSomeText, MB_OKCANCEL) != IDCANCEL) {
            const auto* kept = m_pViewHolder ? DYNAMIC_DOWNCAST(CTYXMemberUserProp,
                                                                m_pViewHolder->FindMemberUnit(&kSelectionMask))
                                             : nullptr;
            SelectComboItemByText(&m_cbName, kept ? kept->Name() : std::u16string());
            return;
        }
        EndAdd();
    }
    FillLanguageCombo();
    if (!IsAdding()) ShowTexts();
    UpdateButtons();
}

void CTYXPropPageUserProp::OnClickedRemoveProperty()
{
    // The page's list is not changed here; Update deletes the entry once the holder reports that
    // the property has left.
    if (CUserPropObj* prop = SelectedProperty()) ExecuteCommand(MakePropertyCommand(nullptr, prop));
}

void CTYXPropPageUserProp::OnClickedRemoveLanguage()
{
    CUserPropObj* prop = SelectedProperty();
    LANGID language = 0;
    // Repeats the button rule: with fewer than two languages, or no text object for the selected
    // language, nothing is issued.
    if (!prop || m_cbLanguage.GetCount() < 2 || !SelectedLanguage(language)) return;
    CTextInUserProp* text = prop->FindText(language);
    if (!text) return;
    ExecuteCommand(MakeLanguageCommand(nullptr, text, prop->GetName()));
}

void CTYXPropPageUserProp::BeginAddProperty()
{
    if (!HasHolder()) return;
    m_bAddProperty = TRUE;
    // Hides the name combo and the normal buttons, and shows the new-name edit with its OK and
    // Cancel.
    Show({IDC_USERPROP_NAME, IDC_USERPROP_ADD, IDC_USERPROP_REMOVE, IDC_USERPROP_ADD_LANGUAGE,
          IDC_USERPROP_REMOVE_LANGUAGE, IDC_USERPROP_LANGUAGE_OK, IDC_USERPROP_LANGUAGE_CANCEL},
         SW_HIDE);
    Show({IDC_USERPROP_ADD_OK, IDC_USERPROP_ADD_CANCEL, IDC_USERPROP_NEW_NAME}, SW_SHOW);
    if (CWnd* name = GetDlgItem(IDC_USERPROP_NEW_NAME)) name->EnableWindow(TRUE);
    // The selection is saved before FillAddLanguageCombo replaces the language list. That call may
    // end the mode at once when no language can be offered, and the saved selection is then
    // restored.
    SaveSelection();
    FillAddLanguageCombo();
    if (!m_bAddProperty) return;  // no language to offer
    m_strNewName.clear();
    m_strDisplayName.clear();
    m_strText.clear();
    ShowFields();
    // The OK button starts disabled while the new name is empty.
    UpdateNewNameOk();
}

void CTYXPropPageUserProp::OnClickedAddLanguage()
{
    if (SelectedProperty()) BeginAddLanguage();
}

void CTYXPropPageUserProp::BeginAddLanguage()
{
    const CUserPropObj* prop = SelectedProperty();
    if (!prop) return;
    m_bAddLanguage = TRUE;
    m_strNewName = prop->GetName();
    Show({IDC_USERPROP_NAME, IDC_USERPROP_ADD, IDC_USERPROP_REMOVE, IDC_USERPROP_ADD_LANGUAGE,
          IDC_USERPROP_REMOVE_LANGUAGE, IDC_USERPROP_ADD_OK, IDC_USERPROP_ADD_CANCEL},
         SW_HIDE);
    // The new-name edit is shown but disabled, holding the selected property's name, which cannot
    // be changed here.
    Show({IDC_USERPROP_LANGUAGE_OK, IDC_USERPROP_LANGUAGE_CANCEL, IDC_USERPROP_NEW_NAME}, SW_SHOW);
    if (CWnd* name = GetDlgItem(IDC_USERPROP_NEW_NAME)) name->EnableWindow(FALSE);
    SaveSelection();
    FillAddLanguageCombo();
    if (!m_bAddLanguage) return;  // no language to offer
    m_strDisplayName.clear();
    m_strText.clear();
    ShowFields();
}

void CTYXPropPageUserProp::FillAddLanguageCombo()
{
    // In language add mode the languages the property already has are skipped; in property add
    // mode every language with a resolvable name is offered. An empty list ends the mode after the
    // message.
    const CUserPropObj* prop = SelectedProperty();
    m_cbLanguage.ResetContent();
    std::vector<LANGID> all;
    GetAllLanguageIds(all);
    for (LANGID id : all) {
        std::u16string name;
        if (m_bAddLanguage && prop && prop->HasLanguage(id)) continue;
        if (GetLanguageName(id, name) != S_OK) continue;
        const int index = m_cbLanguage.AddString(name.c_str());
        if (index >= 0) m_cbLanguage.SetItemData(index, id);
    }
    if (m_cbLanguage.GetCount() == 0) {
        AfxMessageBox(kMsgNoMoreLanguages, MB_OK);
        EndAdd();
        return;
    }
    const auto first = static_cast<DWORD_PTR>(kFirstOfferedLanguage);
    SelectComboItemByData(&m_cbLanguage, &first);
    m_cbLanguage.EnableWindow(TRUE);
    // The edits are enabled again because FillLanguageCombo disables them when the selected
    // property had no languages.
    EnableTexts(TRUE);
}

void CTYXPropPageUserProp::GetTextFromPage(CTextInUserProp& text)
{
    UpdateData(TRUE);
    LANGID language = 0;
    // Without a selected language the text's language is 0.
    SelectedLanguage(language);
    text.SetLanguage(language);
    text.SetTextAt(0, m_strDisplayName);
    text.SetTextAt(1, m_strText);
}

void CTYXPropPageUserProp::AddTextFromPage(CUserPropObj& prop)
{
    auto text = std::make_unique<CTextInUserProp>();
    GetTextFromPage(*text);
    // An object with either text empty is discarded. A property built this way then has no
    // language, which OnClickedPropertyOk treats as missing input.
    if (text->GetText0().empty() || text->GetText1().empty()) return;
    prop.AddText(text);
}

void CTYXPropPageUserProp::OnChangeNewName()
{
    // In language add mode the edit is disabled and holds the property's name, so only property
    // add mode checks it.
    if (!m_bAddProperty) return;
    UpdateData(TRUE);
    UpdateNewNameOk();
}

void CTYXPropPageUserProp::UpdateNewNameOk()
{
    // A name that differs from a listed one only in letter case is taken.
    const bool free = !m_strNewName.empty() && m_cbName.FindStringExact(-1, m_strNewName.c_str()) < 0;
    if (CWnd* ok = GetDlgItem(IDC_USERPROP_ADD_OK)) ok->EnableWindow(free ? TRUE : FALSE);
}

void CTYXPropPageUserProp::OnClickedPropertyOk()
{
    if (!m_bAddProperty || !HasHolder()) return;
    UpdateData(TRUE);
    auto prop = std::make_unique<CUserPropObj>();
    AddTextFromPage(*prop);
    // When either text or the name is empty, OK keeps the mode and the input, and Cancel ends it.
    if (prop->GetLanguageCount() == 0 || m_strNewName.empty()) {
        if (AfxMessageBox(kMsgNameOrTextMissing, MB_OKCANCEL) == IDCANCEL) EndAdd();
        return;
    }
    prop->SetName(m_strNewName);
    const std::u16string name = m_strNewName;
    // The property goes in while the page is still adding, so that a refusal
    // keeps the mode and what the user typed.
    if (ExecuteCommand(MakePropertyCommand(std::move(prop), nullptr)) != S_OK) {
        AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
        return;
    }
    // EndAdd restores the selection kept before the mode; the new property is then selected by
    // name over it, and its languages and texts are shown.
    EndAdd();
    SelectComboItemByText(&m_cbName, name);
    FillLanguageCombo();
    ShowTexts();
}

void CTYXPropPageUserProp::OnClickedLanguageOk()
{
    const CUserPropObj* prop = SelectedProperty();
    if (!m_bAddLanguage || !prop) return;
    auto text = std::make_unique<CTextInUserProp>();
    GetTextFromPage(*text);
    if (text->GetText0().empty() || text->GetText1().empty()) {
        if (AfxMessageBox(kMsgAddAllTexts, MB_OKCANCEL) == IDCANCEL) EndAdd();
        return;
    }
    // The id is read before the text object moves into the command. It is selected again after
    // EndAdd has refilled the language list from the restored property.
    const auto language = static_cast<DWORD_PTR>(text->GetLanguage());
    if (ExecuteCommand(MakeLanguageCommand(std::move(text), nullptr, prop->GetName())) != S_OK) {
        AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
        return;
    }
    EndAdd();
    SelectComboItemByData(&m_cbLanguage, &language);
    ShowTexts();
    UpdateButtons();
}

// Called on Cancel, after a successful OK, and when a prompt or an empty language offer ends the
// mode. The normal controls return, the texts are cleared, and the selection saved at the start is
// restored.
void CTYXPropPageUserProp::EndAdd()
{
    m_bAddProperty = FALSE;
    m_bAddLanguage = FALSE;
    Show({IDC_USERPROP_NAME, IDC_USERPROP_ADD, IDC_USERPROP_REMOVE, IDC_USERPROP_ADD_LANGUAGE,
          IDC_USERPROP_REMOVE_LANGUAGE},
         SW_SHOW);
    Show({IDC_USERPROP_NEW_NAME, IDC_USERPROP_ADD_OK, IDC_USERPROP_ADD_CANCEL, IDC_USERPROP_LANGUAGE_OK,
          IDC_USERPROP_LANGUAGE_CANCEL},
         SW_HIDE);
    m_strDisplayName.clear();
    m_strText.clear();
    ShowFields();
    RestoreSelection();
    ShowTexts();
}

void CTYXPropPageUserProp::SaveSelection()
{
    // Stores the selected name and language in the view holder's unit under kSelectionMask. When
    // there is no such unit, one is created and passed to the holder through release, after which
    // the page no longer owns it. Without a selected property the earlier kept selection stays.
    if (!m_pViewHolder || !SelectedProperty()) return;
    auto* unit = DYNAMIC_DOWNCAST(CTYXMemberUserProp, m_pViewHolder->FindMemberUnit(&kSelectionMask));
    std::unique_ptr<CTYXMemberUserProp> made;
    if (!unit) {
        made = std::make_unique<CTYXMemberUserProp>();
        unit = made.get();
    }
    LANGID language = 0;
    SelectedLanguage(language);
    unit->SetMask(kSelectionMask);
    unit->SetName(SelectedName());
    unit->SetLanguage(language);
    if (made) m_pViewHolder->AddMemberUnit(made.release());
}

void CTYXPropPageUserProp::RestoreSelection()
{
    if (!m_cbName.GetSafeHwnd()) return;
    // An empty name list only clears the language list and texts through FillLanguageCombo.
    if (m_cbName.GetCount() == 0) {
        FillLanguageCombo();
        return;
    }
    const auto* kept =
        m_pViewHolder ? DYNAMIC_DOWNCAST(CTYXMemberUserProp, m_pViewHolder->FindMemberUnit(&kSelectionMask)) : nullptr;
    // The kept name is selected, or item 0 when it is gone, and its languages are listed. With no
    // kept unit, language 0 is searched for.
    SelectComboItemByText(&m_cbName, kept ? kept->Name() : std::u16string());
    FillLanguageCombo();
    const auto language = static_cast<DWORD_PTR>(kept ? kept->GetLanguage() : 0);
    SelectComboItemByData(&m_cbLanguage, &language);
    ShowTexts();
    UpdateButtons();
}

LRESULT CTYXPropPageUserProp::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The base class handles the message first; the selection work follows.
    const LRESULT result = CTYXPropertyPage::WindowProc(message, wParam, lParam);
    // In an add mode the lists are those of the mode: the kept selection
    // stays the one shown before it began.
    if (message == WM_SHOWWINDOW && !IsAdding() && m_cbName.GetSafeHwnd()) {
        // Showing the page restores the kept selection, and hiding it saves the selection.
        if (wParam)
            RestoreSelection();
        else
            SaveSelection();
    }
    return result;
}

void CTYXPropPageUserProp::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    // Ignored before the page window exists or without a holder.
    if (!unit || !HasHolder() || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    if (code == kCodeMemberChanged) {
        if ((mask & GetUpdateMask()) == 0) return;
        if (mask & kUserPropListBit) {
            // The counts decide the case: more names listed than the holder has means a removal,
            // fewer means an addition, and equal leaves the list. Example: four listed and three
            // held deletes the entry whose pointer FindUserPropIndex no longer finds; the scan
            // runs backwards so deletions keep the remaining indices valid.
            if (m_cbName.GetCount() > GetUserPropCount()) {
                // A property that left the holder leaves the list before
                // anything may free it.
                for (int i = m_cbName.GetCount() - 1; i >= 0; --i)
                    if (FindUserPropIndex(static_cast<const CUserPropObj*>(m_cbName.GetItemDataPtr(i))) < 0)
                        m_cbName.DeleteString(static_cast<UINT>(i));
                if (m_cbName.GetCount() == 0) m_cbName.ResetContent();
                FillLanguageCombo();
                UpdateButtons();
            } else if (m_cbName.GetCount() < GetUserPropCount()) {
                // Only the first unlisted property is added per notice. It is selected with its
                // languages only when it is the sole entry.
                CUserPropObj* prop = FirstUnlistedUserProp();
                const int index = prop ? m_cbName.AddString(prop->GetName().c_str()) : -1;
                if (index >= 0) m_cbName.SetItemDataPtr(index, prop);
                if (index >= 0 && m_cbName.GetCount() == 1) {
                    m_cbName.SetCurSel(index);
                    FillLanguageCombo();
                    ShowTexts();
                }
                UpdateButtons();
            }
        }
        if (mask & kUserPropLanguagesBit) {
            // In an add mode the language list holds the offered languages and is left as it is;
            // this also ends the handling of the notice.
            if (IsAdding()) return;
            LANGID kept = 0;
            const bool had = SelectedLanguage(kept);
            FillLanguageCombo();
            // The language selected before the refill is selected again by its id.
            const auto data = static_cast<DWORD_PTR>(kept);
            if (had) SelectComboItemByData(&m_cbLanguage, &data);
            ShowTexts();
            UpdateButtons();
        }
        if ((mask & (kUserPropDisplayNameBit | kUserPropTextBit)) && !IsAdding()) {
            const auto* hint = dynamic_cast<const CTYXMemberUserProp*>(unit);
            const CUserPropObj* prop = SelectedProperty();
            LANGID language = 0;
            // A text change for another property or language leaves the edits alone.
            if (!hint || !prop || !SelectedLanguage(language) || hint->Name() != SelectedName() ||
                hint->GetLanguage() != language)
                return;
            const CTextInUserProp* text = prop->FindText(language);
            if (!text) return;
            // Each edit is set only when its member bit is set and its value differs.
            if ((mask & kUserPropDisplayNameBit) && m_strDisplayName != text->GetText0())
                m_strDisplayName = text->GetText0();
            if ((mask & kUserPropTextBit) && m_strText != text->GetText1()) m_strText = text->GetText1();
            ShowFields();
        }
        return;
    }
    if (code == kCodeShowMember && (mask & GetMemberMask()) != 0) {
        // A request to show one of the page's members ends any add mode first. The list bit only
        // focuses the name combo; otherwise the named property and language are selected.
        if (IsAdding()) EndAdd();
        if (mask & kUserPropListBit) {
            m_cbName.SetFocus();
            return;
        }
        const auto* hint = dynamic_cast<const CTYXMemberUserProp*>(unit);
        if (!hint) return;
        const int found = m_cbName.FindStringExact(-1, hint->Name().c_str());
        if (found < 0) return;
        m_cbName.SetCurSel(found);
        FillLanguageCombo();
        const auto language = static_cast<DWORD_PTR>(hint->GetLanguage());
        SelectComboItemByData(&m_cbLanguage, &language);
        ShowTexts();
        UpdateButtons();
        // Each set bit focuses its control in turn, so the last one wins: text over display name
        // over language. Example: the language and text bits together focus the text edit.
        const std::pair<MemberBit, int> order[] = {{kUserPropLanguagesBit, IDC_USERPROP_LANGUAGE},
                                                   {kUserPropDisplayNameBit, IDC_USERPROP_DISPLAYNAME},
                                                   {kUserPropTextBit, IDC_USERPROP_TEXT}};
        for (const auto& [bit, id] : order)
            if (mask & bit)
                if (CWnd* control = GetDlgItem(id)) control->SetFocus();
    }
}
