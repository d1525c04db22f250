// The scheme of the pages that edit an object's texts per language (the
// Text pages of the DataItem, the Product and the light-emitting object): a
// language combo box that lists the object's languages, one edit per text of
// the selected language, and an "add new language" mode in which the combo
// lists the languages the object lacks and the edits collect the new
// language's texts.
//
// In normal mode every change of an edit is a text command for the selected
// language (keystrokes within a second are one undo step); in add mode the
// edits issue nothing, and OK adds the language with its texts. The object's
// view holder keeps the language last shown, so that the page opens on it
// again after it was rebuilt.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/texts.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

class CTYXPropPageText : public CTYXPropertyPage {
    DECLARE_DYNAMIC(CTYXPropPageText)
public:
    // One text of the page: its edit, its member bit and its position in the
    // kind's text object.
    struct TextField {
        int control;
        MemberBit bit;
        int index;
    };

    ~CTYXPropPageText() override;

    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    // The languages bit and the bits of the page's texts.
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask(); }
    // The selected language's texts into the edits, when the object has it.
    virtual void ShowTexts();
    // The object's languages that the language table names; the remembered
    // one selected, its texts shown. The edits are enabled only when there
    // is a language.
    virtual void FillLanguageCombo();
    // The member bit of a text edit, 0 for other controls; the edit of a
    // member (the first text whose bit the mask has), 0 for none.
    virtual MemberBit GetMemberOfControl(int controlId) const;
    virtual int GetControlOfMember(MemberBit mask) const;
    virtual void BeginAddLanguage();
    virtual void EndAddLanguage();
    // The edits into the fields, and the fields into the text object.
    virtual void GetTextsFromPage(CTextContainer& text);

    BOOL OnInitDialog() override;

    bool IsAddingLanguage() const { return m_bAddLanguage != FALSE; }
    const std::u16string& GetPageText(std::size_t i) const { return m_texts.at(i); }

protected:
    // `escapeEndsAdding`: Escape ends the add mode and the page keeps its
    // language in the view holder when it is hidden (the light-emitting
    // object's page does neither).
    CTYXPropPageText(UINT templateId, std::span<const TextField> fields, bool escapeEndsAdding);

    // The kind's side: its languages, its text object of a language (null
    // when absent), its text command, a new text object and the command that
    // adds it.
    virtual bool HasHolder() const = 0;
    virtual void GetLanguages(std::vector<LANGID>& ids) const = 0;
    virtual const CTextContainer* FindText(LANGID language) const = 0;
    virtual std::unique_ptr<CCommand> MakeTextCommand(const std::u16string& text, MemberBit member,
                                                      LANGID language) = 0;
    virtual std::unique_ptr<CTextContainer> NewText() const = 0;
    virtual std::unique_ptr<CCommand> MakeAddLanguage(std::unique_ptr<CTextContainer> text) = 0;

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void OnSelChangeLanguage();
    void OnClickedAddLanguage() { BeginAddLanguage(); }
    void OnClickedOk();
    void OnClickedCancel() { EndAddLanguage(); }

    DECLARE_MESSAGE_MAP()

private:
    // The language of the combo's selection; false without one.
    bool SelectedLanguage(LANGID& language) const;
    // Selects the language when the combo lists it.
    bool SelectListedLanguage(LANGID language);
    void OnTextChanged(const TextField& field, std::size_t i);
    void EnableTexts(BOOL enable);
    void ShowAddControls(bool adding);

    std::span<const TextField> m_fields;
    bool m_escapeEndsAdding;
    CComboBox m_cbLanguage;
    std::vector<std::u16string> m_texts;
    BOOL m_bAddLanguage = FALSE;
};
