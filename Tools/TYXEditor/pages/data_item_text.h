// The DataItem's Text page: Description, ArticleName, ArticleNo, OrderNo and
// AdvertisementText per language, and the addition of a language.
#pragma once

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/pages/text_page.h"

// The Text page for a DataItem. Its overrides read straight from m_pHolder, so the base page may
// call them only once HasHolder answers true.
class CTYXPropPageDataItemText : public CTYXPropPageText {
    DECLARE_DYNCREATE(CTYXPropPageDataItemText)
public:
    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    CTYXHolderDataItem* GetDataItemHolder() const { return m_pHolder; }

protected:
    CTYXPropPageDataItemText();

    bool HasHolder() const override { return m_pHolder != nullptr; }
    // Needs a holder (HasHolder true), as FindText does; both hand back the holder's own languages
    // and texts.
    void GetLanguages(std::vector<LANGID>& ids) const override { m_pHolder->GetLanguages(ids); }
    const CTextContainer* FindText(LANGID language) const override { return m_pHolder->FindText(language); }
    std::unique_ptr<CCommand> MakeTextCommand(const std::u16string& text, MemberBit member, LANGID language) override;
    std::unique_ptr<CTextContainer> NewText() const override;
    std::unique_ptr<CCommand> MakeAddLanguage(std::unique_ptr<CTextContainer> text) override;

private:
    CTYXHolderDataItem* m_pHolder = nullptr;
};
