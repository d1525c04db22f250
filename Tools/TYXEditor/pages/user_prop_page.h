// The scheme of the User Property pages of the DataItem and the Product: a
// property chosen by name and one of its languages, its display name and
// text in that language, and two add modes, one for a new property (named in
// an edit over the name combo, every language offered) and one for a new
// language of the selected property (only the languages it lacks offered).
//
// In normal mode every change of the display name or the text is a command
// for the selected property and language; in the add modes the edits collect
// input and issue nothing. The view holder keeps the selected property and
// language as a member unit, so that the page opens on them again after it
// was rebuilt.
#pragma once

#include <memory>
#include <string>

#include "Tools/TYXEditor/binding/user_props.h"
#include "Tools/TYXEditor/pages/text_commands.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

class CTYXPropPageUserProp : public CTYXPropertyPage {
    DECLARE_DYNAMIC(CTYXPropPageUserProp)
public:
    ~CTYXPropPageUserProp() override;

    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    // The property list, a property's languages, display name and text.
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask(); }
    virtual void ShowTexts();
    virtual void FillNameCombo();
    // The first property of the holder that the name list lacks; null when
    // it lists them all.
    CUserPropObj* FirstUnlistedUserProp() const;
    virtual void FillLanguageCombo();
    virtual void BeginAddProperty();
    virtual void BeginAddLanguage();
    virtual void EndAdd();
    virtual void FillAddLanguageCombo();
    // A text object of the page's language and texts, given to the property
    // when both texts are there (else dropped).
    virtual void AddTextFromPage(CUserPropObj& prop);
    virtual void GetTextFromPage(CTextInUserProp& text);
    virtual void SaveSelection();
    virtual void RestoreSelection();
    void UpdateButtons();

    BOOL OnInitDialog() override;

    bool IsAdding() const { return m_bAddProperty || m_bAddLanguage; }
    // The selected property (null without one) and its name.
    CUserPropObj* SelectedProperty() const;
    std::u16string SelectedName() const;

protected:
    explicit CTYXPropPageUserProp(UINT templateId);

    // The holder's side: its properties and the four commands.
    virtual bool HasHolder() const = 0;
    virtual int GetUserPropCount() const = 0;
    virtual CUserPropObj* GetUserProp(int index) const = 0;
    virtual int FindUserPropIndex(const CUserPropObj* prop) const = 0;
    virtual std::unique_ptr<CCommand> MakeTextCommand(const std::u16string& value, MemberBit member, LANGID language,
                                                      const std::u16string& name) = 0;
    virtual std::unique_ptr<CCommand> MakePropertyCommand(std::unique_ptr<CUserPropObj> added,
                                                          CUserPropObj* removed) = 0;
    virtual std::unique_ptr<CCommand> MakeLanguageCommand(std::unique_ptr<CTextInUserProp> added,
                                                          CTextInUserProp* removed, const std::u16string& name) = 0;

    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void OnSelChangeLanguage();
    void OnSelChangeName();
    void OnClickedAddProperty() { BeginAddProperty(); }
    void OnClickedRemoveProperty();
    void OnClickedAddLanguage();
    void OnClickedRemoveLanguage();
    void OnClickedPropertyOk();
    void OnClickedLanguageOk();
    void OnClickedCancel() { EndAdd(); }
    void OnChangeDisplayName() { OnTextChanged(kUserPropDisplayNameBit); }
    void OnChangeText() { OnTextChanged(kUserPropTextBit); }
    void OnChangeNewName();

    DECLARE_MESSAGE_MAP()

private:
    bool SelectedLanguage(LANGID& language) const;
    void OnTextChanged(MemberBit member);
    void Show(std::initializer_list<int> ids, int show);
    void EnableTexts(BOOL enable);
    void UpdateNewNameOk();

    CComboBox m_cbLanguage;
    CComboBox m_cbName;
    std::u16string m_strDisplayName;
    std::u16string m_strText;
    std::u16string m_strNewName;
    BOOL m_bAddProperty = FALSE;
    BOOL m_bAddLanguage = FALSE;
};

// Selects the item with the text (the combo's exact search, which ignores
// case): TRUE; else item 0 (FALSE). An empty combo is left alone (FALSE).
BOOL SelectComboItemByText(CComboBox* combo, const std::u16string& text);

// The four commands of the page over the holder H, filled as the page issues
// them.
template <class H>
std::unique_ptr<CCommand> MakeUserPropTextCommand(H* holder, const std::u16string& value, MemberBit member,
                                                  LANGID language, const std::u16string& name)
{
    auto command = std::make_unique<CCmdForTextInUserProp<H>>();
    if (command->InitCommandWithParam(holder, value, static_cast<LONG>(member), language, 1000) != S_OK)
        return nullptr;
    command->SetUserPropName(name);
    return command;
}

// An addition (`added`, owned from here) or a removal (`removed`, the
// holder's).
template <class H>
std::unique_ptr<CCommand> MakeUserPropCommand(H* holder, std::unique_ptr<CUserPropObj> added, CUserPropObj* removed)
{
    auto command = std::make_unique<CCmdAddRemoveUserProp<H>>();
    if (command->SetHolder(holder) != S_OK) return nullptr;
    if (added)
        command->SetObject(std::move(added));
    else
        command->SetObject(removed);
    command->SetDirection(removed ? FALSE : TRUE);
    return command;
}

template <class H>
std::unique_ptr<CCommand> MakeUserPropTextAddRemove(H* holder, std::unique_ptr<CTextInUserProp> added,
                                                    CTextInUserProp* removed, const std::u16string& name)
{
    auto command = std::make_unique<CCmdAddRemoveUserPropText<H>>();
    if (command->SetHolder(holder) != S_OK) return nullptr;
    if (added)
        command->SetObject(std::move(added));
    else
        command->SetObject(removed);
    command->SetDirection(removed ? FALSE : TRUE);
    command->SetUserPropName(name);
    return command;
}
