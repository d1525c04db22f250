// User properties: named entries of a Product or a DataItem, each with a
// display name and a text per language. The objects store them one
// property text of one language at a time and list them only in their XML
// form ("UserProperties", one element per property, one child per language).
#pragma once

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/texts.h"
#include "luminaire/interfaces.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Member bits of the user properties (DataItem and Product alike).
inline constexpr MemberBit kUserPropListBit = 0x2000;
inline constexpr MemberBit kUserPropLanguagesBit = 0x4000;
inline constexpr MemberBit kUserPropDisplayNameBit = 0x8000;
inline constexpr MemberBit kUserPropTextBit = 0x10000;

// One property: its name and its texts per language (owned, in the order
// the languages came).
class CUserPropObj : public CObject {
public:
    CUserPropObj() = default;
    explicit CUserPropObj(std::u16string name) : name_(std::move(name)) {}
    ~CUserPropObj() override = default;
    CUserPropObj(const CUserPropObj&) = delete;
    CUserPropObj& operator=(const CUserPropObj&) = delete;

    void SetName(std::u16string name) { name_ = std::move(name); }
    const std::u16string& GetName() const { return name_; }

    // Empties `ids`, then every language in order.
    void GetLanguages(std::vector<LANGID>& ids) const;
    CTextInUserProp* FindText(LANGID language) const;
    BOOL HasLanguage(LANGID language) const { return FindText(language) != nullptr; }
    std::size_t GetLanguageCount() const { return texts_.size(); }
    // 1 when the property took the text object; 0 when it is null or its
    // language is present (the text object stays with the caller).
    int AddText(std::unique_ptr<CTextInUserProp>& text);
    // Takes the language out and hands its text object over; null when the
    // language is absent. (A caller that wants it deleted drops it.)
    std::unique_ptr<CTextInUserProp> RemoveText(LANGID language);
    // The text object of the language, made (both texts a blank) and stored
    // when absent; null only when memory runs out.
    CTextInUserProp* GetOrCreateText(LANGID language);
    // Text 0 or text 1 of GetOrCreateText; false when it could not be made.
    bool SetDisplayName(const std::u16string& text, LANGID language);
    bool SetText(const std::u16string& text, LANGID language);
    // FALSE (out unchanged) when the language is absent.
    BOOL GetDisplayName(LANGID language, std::u16string& out) const;
    BOOL GetText(LANGID language, std::u16string& out) const;
    void DeleteAllTexts() { texts_.clear(); }

private:
    std::u16string name_;
    std::vector<std::unique_ptr<CTextInUserProp>> texts_;
};

// The object's side that puts a property of a new name at a position.
template <class I> struct UserPropInsertSide;
template <> struct UserPropInsertSide<IProduct> {
    using type = IProductInsert;
};
template <> struct UserPropInsertSide<IDataItem> {
    using type = IDataItemInsert;
};

// The user properties of a holder, for the kinds whose object is I (IDataItem
// or IProduct: SetUserPropertyText, RemoveUserPropertyText,
// GetUserPropertyText, SaveToXml). The kind embeds one list and forwards its
// own operations to it with its object:
//
//     CTYXUserProps<IDataItem> userProps_{*this};
//     HRESULT AddUserProp(std::unique_ptr<CUserPropObj>& p) { return userProps_.AddUserProp(object_.Get(), p); }
//
// A write the object refuses leaves the holder as it was, and the object too
// as far as it can be put back (see each operation).
template <class I> class CTYXUserProps {
public:
    explicit CTYXUserProps(CTYXHolder& owner) : owner_(owner) {}
    CTYXUserProps(const CTYXUserProps&) = delete;
    CTYXUserProps& operator=(const CTYXUserProps&) = delete;

    // Reads the properties from the object's XML form (its element in an
    // open holder load, text_xml.h), each known language through
    // GetUserPropertyText (a refused read leaves that language's blanks), and
    // appends those the list lacks, in document order. Element names are
    // decoded as the objects encode them. A failed XML form leaves the list as
    // it was and gives E_FAIL.
    HRESULT LoadUserProps(I* object);

    int GetUserPropCount() const { return static_cast<int>(props_.size()); }
    // Null outside 0 .. count - 1.
    CUserPropObj* GetUserProp(int index) const;
    // The first property whose name equals `name` with A-Z lower-cased.
    CUserPropObj* FindUserProp(std::u16string_view name) const;
    BOOL HasUserProp(std::u16string_view name) const { return FindUserProp(name) != nullptr; }
    // The position by pointer, -1 when absent.
    int FindUserPropIndex(const CUserPropObj* prop) const;

    // E_INVALIDARG for a null property, one not in the list, or a language it
    // lacks; else SetUserPropertyText(name, language, display name, text).
    HRESULT WriteUserPropText(I* object, CUserPropObj* prop, LANGID language);
    // Language 0: every language of the property, all attempted; the result
    // is the first refusal (S_OK without languages). Else WriteUserPropText.
    HRESULT WriteUserProp(I* object, CUserPropObj* prop, LANGID language);

    // E_INVALIDARG for a null property or an empty name, E_FAIL when the name
    // is taken (in any case). Writes every language; when one is refused the
    // languages already written are removed from the object again, the
    // property stays with the caller and the refusal is returned. Else the
    // list takes it and a CTYXMemberString (0x2000, the name) is announced.
    // With `at` inside the list the property goes to that position, in the
    // list and among the object's properties (when the object can put it
    // there: UserPropInsertSide), else at the end.
    HRESULT AddUserProp(I* object, std::unique_ptr<CUserPropObj>& prop, int at = -1);
    // E_INVALIDARG for a null property or one not in the list, E_POINTER for
    // a null `out`. Removes every language from the object; when one is
    // refused the languages already removed are written back and the refusal
    // is returned. Else the property goes to `out`, its position to `at`
    // (when given) and a unit hint 0x2000 is announced.
    HRESULT RemoveUserProp(I* object, CUserPropObj* prop, std::unique_ptr<CUserPropObj>* out, int* at = nullptr);
    // E_INVALIDARG when no property has the name, the text object is null or
    // the property has its language. The property takes the text object and
    // writes it; a refusal hands it back (it stays in `text`). Else a
    // CTYXMemberUserProp (0x4000, name, language).
    HRESULT AddUserPropText(I* object, std::unique_ptr<CTextInUserProp>& text, const std::u16string& name);
    // E_INVALIDARG as AddUserPropText, and when the property lacks the
    // language; E_POINTER for a null `out`. RemoveUserPropertyText; a refusal
    // is returned with nothing changed. Else the property's text object goes
    // to `out` and a CTYXMemberUserProp (0x4000) is announced.
    HRESULT RemoveUserPropText(I* object, const CTextInUserProp* text, const std::u16string& name,
                               std::unique_ptr<CTextInUserProp>* out);
    // E_INVALIDARG when no property has the name. Stores the value as text 0
    // (1) of the language, made when absent, and writes the language; when the
    // object refuses, the old text comes back (a language made for the write
    // goes again) and the refusal is returned. Else a CTYXMemberUserProp
    // (0x8000 / 0x10000, name, language).
    HRESULT SetUserPropDisplayName(I* object, const std::u16string& value, LANGID language, const std::u16string& name);
    HRESULT SetUserPropText(I* object, const std::u16string& value, LANGID language, const std::u16string& name);
    // Text 0 (1); empty when the property or the language is absent.
    void GetUserPropDisplayName(std::u16string& out, const std::u16string& name, LANGID language) const;
    void GetUserPropText(std::u16string& out, const std::u16string& name, LANGID language) const;

private:
    HRESULT SetUserPropString(I* object, int index, MemberBit bit, const std::u16string& value, LANGID language,
                              const std::u16string& name);
    HRESULT RemoveLanguage(I* object, const CUserPropObj& prop, LANGID language);
    // WriteUserPropText; with `side`, the text goes in through its
    // InsertUserPropertyText at the object's position `at`.
    HRESULT WriteUserPropTextAt(I* object, CUserPropObj* prop, LANGID language,
                                typename UserPropInsertSide<I>::type* side, LONG at);

    CTYXHolder& owner_;
    std::vector<std::unique_ptr<CUserPropObj>> props_;
};

extern template class CTYXUserProps<IDataItem>;
extern template class CTYXUserProps<IProduct>;
