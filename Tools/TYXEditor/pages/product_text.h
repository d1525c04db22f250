// The Product's Text page: the DataItem's five texts and Assortment, Family
// and ExtraRef per language, and the addition of a language.
#pragma once

#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/pages/text_page.h"

class CTYXPropPageProductText : public CTYXPropPageText {
    DECLARE_DYNCREATE(CTYXPropPageProductText)
public:
    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    CTYXHolderProduct* GetProductHolder() const { return m_pHolder; }

protected:
    CTYXPropPageProductText();

    bool HasHolder() const override { return m_pHolder != nullptr; }
    void GetLanguages(std::vector<LANGID>& ids) const override { m_pHolder->GetLanguages(ids); }
    const CTextContainer* FindText(LANGID language) const override { return m_pHolder->FindText(language); }
    std::unique_ptr<CCommand> MakeTextCommand(const std::u16string& text, MemberBit member, LANGID language) override;
    std::unique_ptr<CTextContainer> NewText() const override;
    std::unique_ptr<CCommand> MakeAddLanguage(std::unique_ptr<CTextContainer> text) override;

private:
    CTYXHolderProduct* m_pHolder = nullptr;
};
