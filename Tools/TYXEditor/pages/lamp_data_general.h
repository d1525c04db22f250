// The General page of a LampData: the number of lamps, the lamp and total
// loads, the colour index, the total flux, the correction factor and whether
// the lamp is dimmable; and its name and colour name per language, after the
// text-page scheme (the language combo, the add-language mode). Every edit is
// an undoable command on the holder; a number is taken when the focus leaves
// its edit, and only when the user changed its text.
#pragma once

#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/pages/text_page.h"
#include "platform/ui/controls.h"

class CTYXPropPageLampDataAllgemein : public CTYXPropPageText {
    DECLARE_DYNCREATE(CTYXPropPageLampDataAllgemein)
public:
    // The numbers the page shows, in the order of their fields.
    static constexpr int kNumberCount = 6;

    ~CTYXPropPageLampDataAllgemein() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask(); }
    // The numeric edits and Dimmable are disabled while a language is added.
    void BeginAddLanguage() override;
    void EndAddLanguage() override;
    virtual void ShowDimmable();

    BOOL OnInitDialog() override;

    CTYXHolderLampData* GetLampDataHolder() const { return m_pHolder; }

protected:
    CTYXPropPageLampDataAllgemein();
    void DoDataExchange(CDataExchange* dx) override;

    bool HasHolder() const override { return m_pHolder != nullptr; }
    void GetLanguages(std::vector<LANGID>& ids) const override { m_pHolder->GetLanguages(ids); }
    const CTextContainer* FindText(LANGID language) const override { return m_pHolder->FindText(language); }
    std::unique_ptr<CCommand> MakeTextCommand(const std::u16string& text, MemberBit member, LANGID language) override;
    std::unique_ptr<CTextContainer> NewText() const override;
    std::unique_ptr<CCommand> MakeAddLanguage(std::unique_ptr<CTextContainer> text) override;

    void OnClickedDimmable();
    void OnKillFocusNumber(UINT id);

    DECLARE_MESSAGE_MAP()

private:
    void ReadNumbers();
    void EnableNumbers(BOOL enable);

    CTYXHolderLampData* m_pHolder = nullptr;
    // The number of lamps, lamp load, colour index, total flux, correction
    // factor and total load, as the holder held them at the last load.
    double m_values[kNumberCount] = {};
    CButton m_btnDimmable;
};
