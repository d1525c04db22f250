// The texts of a holder: one text object per language, in the order the
// languages were found or added, and the operations every kind with texts
// offers under its own names (LoadTexts, ReadTexts, GetLanguages, FindText,
// AddLanguage and the per-language setters and getters). A kind holder
// embeds one map, names its text members in a table and forwards:
//
//     CTYXTextMap<CTextInDataItem, IDataItem> texts_{*this, kDataItemTextMembers};
//     HRESULT SetDescription(const std::u16string& text, LANGID language)
//     {
//         return texts_.SetText(object_.Get(), 0, text, language);
//     }
#pragma once

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/texts.h"
#include "luminaire/interfaces.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

// The languages of every kind (announced by AddLanguage).
inline constexpr MemberBit kTextLanguagesBit = 0x10;

// One text of a kind: its member bit and the object's methods. Position i of
// a kind's table is text i of its text class.
template <class I> struct CTYXTextMember {
    MemberBit bit;
    HRESULT (I::*get)(LANGID, BSTR*);
    HRESULT (I::*put)(LANGID, BSTR);
};

inline constexpr CTYXTextMember<IDataItem> kDataItemTextMembers[] = {
    {0x20, &IDataItem::get_Description, &IDataItem::put_Description},
    {0x40, &IDataItem::get_ArticleName, &IDataItem::put_ArticleName},
    {0x80, &IDataItem::get_ArticleNo, &IDataItem::put_ArticleNo},
    {0x100, &IDataItem::get_OrderNo, &IDataItem::put_OrderNo},
    {0x400, &IDataItem::get_AdvertisementText, &IDataItem::put_AdvertisementText},
};

inline constexpr CTYXTextMember<IProduct> kProductTextMembers[] = {
    {0x20, &IProduct::get_Description, &IProduct::put_Description},
    {0x40, &IProduct::get_ArticleName, &IProduct::put_ArticleName},
    {0x80, &IProduct::get_ArticleNo, &IProduct::put_ArticleNo},
    {0x100, &IProduct::get_OrderNo, &IProduct::put_OrderNo},
    {0x400, &IProduct::get_AdvertisementText, &IProduct::put_AdvertisementText},
    {0x200, &IProduct::get_Assortment, &IProduct::put_Assortment},
    {0x800, &IProduct::get_Family, &IProduct::put_Family},
    {0x1000, &IProduct::get_ExtraRef, &IProduct::put_ExtraRef},
};

inline constexpr CTYXTextMember<ILampData> kLampDataTextMembers[] = {
    {0x4, &ILampData::get_Name, &ILampData::put_Name},
    {0x80000, &ILampData::get_Color, &ILampData::put_Color},
};

inline constexpr CTYXTextMember<ILightEmittingObj> kLightEmittingObjTextMembers[] = {
    {0x800000, &ILightEmittingObj::get_DisplayName, &ILightEmittingObj::put_DisplayName},
};

template <class TText, class I> class CTYXTextMap {
public:
    using Member = CTYXTextMember<I>;

    // `owner` announces the changes; `members` must outlive the map (the
    // kinds' tables above are static).
    CTYXTextMap(CTYXHolder& owner, std::span<const Member> members, MemberBit languageBit = kTextLanguagesBit)
        : owner_(owner), members_(members), languageBit_(languageBit)
    {
    }
    CTYXTextMap(const CTYXTextMap&) = delete;
    CTYXTextMap& operator=(const CTYXTextMap&) = delete;

    // Learns the object's languages from its XML form and reads a text object
    // for each one the map lacks; languages already held keep their texts.
    // A failed discovery changes nothing and gives its result.
    HRESULT LoadTexts(I* object);
    // One get per text for the text object's language; a failed get leaves
    // that text as it was. E_FAIL without an object.
    HRESULT ReadTexts(I* object, TText& text) const;
    // Empties `ids`, then the languages in map order.
    void GetLanguages(std::vector<LANGID>& ids) const;
    TText* FindText(LANGID language) const;
    std::size_t GetLanguageCount() const { return texts_.size(); }

    // E_INVALIDARG for a null text object or a language the map holds, E_FAIL
    // without an object (the text object stays with the caller then).
    // Otherwise writes every non-empty text (results not examined), takes the
    // text object and announces the language bit.
    HRESULT AddLanguage(I* object, std::unique_ptr<TText>& text);
    // Text `index` of a language the map holds: put, and only when the object
    // took it, cache and announce a CTYXMemberText with the text's bit. A
    // refused put gives its result with the cache unchanged. E_INVALIDARG for
    // an index outside the table or a language the map lacks (nothing is
    // written), E_FAIL without an object.
    HRESULT SetText(I* object, int index, const std::u16string& text, LANGID language);
    // Text `index` of a language; empty when the map lacks it.
    std::u16string GetText(int index, LANGID language) const;

private:
    CTYXHolder& owner_;
    std::span<const Member> members_;
    MemberBit languageBit_;
    std::vector<std::unique_ptr<TText>> texts_;
};

extern template class CTYXTextMap<CTextInDataItem, IDataItem>;
extern template class CTYXTextMap<CTextInProduct, IProduct>;
extern template class CTYXTextMap<CTextInLampData, ILampData>;
extern template class CTYXTextMap<CTextInLightEmittingObj, ILightEmittingObj>;
