// The light-emitting object's Text page: its display name per language, and
// the addition of a language. Unlike the other Text pages it leaves the add
// mode only by its buttons (Escape does not end it) and keeps its language
// in the view holder only when the add mode begins.
#pragma once

#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/pages/text_page.h"

class CTYXPropPageLightEmittingObjText : public CTYXPropPageText {
    DECLARE_DYNCREATE(CTYXPropPageLightEmittingObjText)
public:
    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    CTYXHolderLightEmittingObj* GetLightEmittingObjHolder() const { return m_pHolder; }

protected:
    CTYXPropPageLightEmittingObjText();

    bool HasHolder() const override { return m_pHolder != nullptr; }
    void GetLanguages(std::vector<LANGID>& ids) const override { m_pHolder->GetLanguages(ids); }
    const CTextContainer* FindText(LANGID language) const override { return m_pHolder->FindText(language); }
    std::unique_ptr<CCommand> MakeTextCommand(const std::u16string& text, MemberBit member, LANGID language) override;
    std::unique_ptr<CTextContainer> NewText() const override;
    std::unique_ptr<CCommand> MakeAddLanguage(std::unique_ptr<CTextContainer> text) override;

private:
    CTYXHolderLightEmittingObj* m_pHolder = nullptr;
};
