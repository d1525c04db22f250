// The commands of the text and user-property pages.
//
// Texts per language: one command class per kind with texts (DataItem,
// Product, LightEmittingObj, LampData); the value is the text, the parameter
// the language, the member bit names the text. Two commands are the same
// value, and merge, only for one language.
//
// Languages: CCmdAddRemoveLanguage<H, T> adds a language (its text object)
// to a holder. The luminaire objects cannot drop a language once it is
// written, so the addition cannot be taken back: the command is a barrier in
// the history (IsUndoable answers FALSE) and its removal fails.
//
// User properties, over both holders that carry them (CTYXHolderDataItem and
// CTYXHolderProduct): the display name or text of one language of a named
// property, a whole property added or removed, a language of a property
// added or removed.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/binding/user_props.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/command_child.h"

// One text of a kind: its member bit, its position in the kind's text
// object and the holder's setter.
template <class H>
struct CTYXTextSetter {
    MemberBit bit;
    int index;
    HRESULT (H::*set)(const std::u16string&, LANGID);
};

// The text commands' common Do over the kind's table of texts.
template <class H>
class CCmdForTextInHolder : public CCmdForBasicDataInHolderWithParam<std::u16string, H, LANGID> {
public:
    // The holder's text of the member in the command's language is read
    // (empty when the holder lacks the language); the setter gets the
    // command's text. A refusal is answered and the command keeps its text;
    // else the text read becomes the command's. E_FAIL for a member the
    // kind has no text for.
    HRESULT Do() override
    {
        const LANGID language = this->GetParam();
        for (const CTYXTextSetter<H>& text : Texts()) {
            if (static_cast<LONG>(text.bit) != this->GetMemberId()) continue;
            return this->Exchange(
                [&](const H& h) {
                    const auto* record = h.FindText(language);
                    return record ? record->GetTextAt(text.index) : std::u16string();
                },
                [&](H& h, const std::u16string& value) { return (h.*text.set)(value, language); });
        }
        return E_FAIL;
    }

protected:
    CCmdForTextInHolder() = default;
    virtual std::span<const CTYXTextSetter<H>> Texts() const = 0;
};

// Description 0x20, ArticleName 0x40, ArticleNo 0x80, OrderNo 0x100,
// AdvertisementText 0x400.
class CCmdForTextInDataItem : public CCmdForTextInHolder<CTYXHolderDataItem> {
public:
    CCmdForTextInDataItem() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForTextInDataItem"; }

protected:
    std::span<const CTYXTextSetter<CTYXHolderDataItem>> Texts() const override;
};

// The DataItem's five, Assortment 0x200, Family 0x800, ExtraRef 0x1000.
class CCmdForTextInProduct : public CCmdForTextInHolder<CTYXHolderProduct> {
public:
    CCmdForTextInProduct() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForTextInProduct"; }

protected:
    std::span<const CTYXTextSetter<CTYXHolderProduct>> Texts() const override;
};

// The display name, 0x800000.
class CCmdForTextInLightEmittingObj : public CCmdForTextInHolder<CTYXHolderLightEmittingObj> {
public:
    CCmdForTextInLightEmittingObj() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForTextInLightEmittingObj"; }

protected:
    std::span<const CTYXTextSetter<CTYXHolderLightEmittingObj>> Texts() const override;
};

// The name 4 and the colour name 0x80000.
class CCmdForTextInLampData : public CCmdForTextInHolder<CTYXHolderLampData> {
public:
    CCmdForTextInLampData() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForTextInLampData"; }

protected:
    std::span<const CTYXTextSetter<CTYXHolderLampData>> Texts() const override;
};

// ---------------------------------------------------------------------------

// A language of a holder, H one of the four kinds with texts and T its text
// class. Filled as the pages fill it: SetHolder, SetObject (the new text
// object, owned until the holder takes it), SetDirection(TRUE).
template <class H, class T>
class CCmdAddRemoveLanguage : public CCmdAddRemoveObj<H, T> {
public:
    CCmdAddRemoveLanguage() = default;

    // The holder's AddLanguage: it writes the non-empty texts and takes the
    // text object. A refusal (the language is there already, the object is
    // missing) leaves the text object with the command.
    HRESULT AddToHolder() override
    {
        H* holder = this->GetHolder();
        if (!holder) return E_UNEXPECTED;
        std::unique_ptr<T> text = this->TakeOutside();
        if (!text) return E_UNEXPECTED;
        const HRESULT hr = holder->AddLanguage(text);
        if (text) this->KeepOutside(std::move(text));
        return hr;
    }
    // The objects keep a language once written: nothing can take it out.
    HRESULT RemoveFromHolder() override { return E_FAIL; }
    BOOL IsUndoable() const override { return FALSE; }
};

using CCmdAddLanguageDataItem = CCmdAddRemoveLanguage<CTYXHolderDataItem, CTextInDataItem>;
using CCmdAddLanguageProduct = CCmdAddRemoveLanguage<CTYXHolderProduct, CTextInProduct>;
using CCmdAddLanguageLightEmittingObj = CCmdAddRemoveLanguage<CTYXHolderLightEmittingObj, CTextInLightEmittingObj>;
using CCmdAddLanguageLampData = CCmdAddRemoveLanguage<CTYXHolderLampData, CTextInLampData>;

// ---------------------------------------------------------------------------
// User properties. H is CTYXHolderDataItem or CTYXHolderProduct.

// The display name (0x8000) or the text (0x10000) of one language of the
// property named by SetUserPropName. Two commands are the same value, and
// merge, only for the same language and the same name, compared exactly.
template <class H>
class CCmdForTextInUserProp : public CCmdForBasicDataInHolderWithParam<std::u16string, H, LANGID> {
public:
    CCmdForTextInUserProp() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForTextInUserProp"; }

    void SetUserPropName(const std::u16string& name) { name_ = name; }
    const std::u16string& GetUserPropName() const { return name_; }

    // The holder's text of the property and language is read, the holder
    // gets the command's; a refusal is answered unchanged and the command
    // keeps its text, else the text read becomes the command's. E_FAIL for
    // another member.
    HRESULT Do() override
    {
        const LANGID language = this->GetParam();
        const std::u16string name = name_;
        switch (static_cast<MemberBit>(this->GetMemberId())) {
        case kUserPropDisplayNameBit:
            return this->Exchange(
                [&](const H& h) { return ReadDisplayName(h, name, language); },
                [&](H& h, const std::u16string& value) { return h.SetUserPropDisplayName(value, language, name); });
        case kUserPropTextBit:
            return this->Exchange(
                [&](const H& h) { return ReadText(h, name, language); },
                [&](H& h, const std::u16string& value) { return h.SetUserPropText(value, language, name); });
        default:
            return E_FAIL;
        }
    }

protected:
    bool SameParam(const CCmdForBasicDataInHolder<std::u16string, H>& other) const override
    {
        const auto* same = dynamic_cast<const CCmdForTextInUserProp*>(&other);
        return same && same->name_ == name_ &&
               CCmdForBasicDataInHolderWithParam<std::u16string, H, LANGID>::SameParam(other);
    }

private:
    // The two holders answer their texts in two shapes.
    static std::u16string ReadDisplayName(const CTYXHolderDataItem& h, const std::u16string& name, LANGID language)
    {
        std::u16string out;
        h.GetUserPropDisplayName(out, name, language);
        return out;
    }
    static std::u16string ReadDisplayName(const CTYXHolderProduct& h, const std::u16string& name, LANGID language)
    {
        return h.GetUserPropDisplayName(name, language);
    }
    static std::u16string ReadText(const CTYXHolderDataItem& h, const std::u16string& name, LANGID language)
    {
        std::u16string out;
        h.GetUserPropText(out, name, language);
        return out;
    }
    static std::u16string ReadText(const CTYXHolderProduct& h, const std::u16string& name, LANGID language)
    {
        return h.GetUserPropText(name, language);
    }

    std::u16string name_;
};

// A whole property: added (SetObject with the new property, owned until the
// holder takes it, SetDirection(TRUE)) or removed (SetObject with the
// holder's property, SetDirection(FALSE)); Undo does the other, and a
// removed property goes back to the position it had.
template <class H>
class CCmdAddRemoveUserProp : public CCmdAddRemoveObj<H, CUserPropObj> {
public:
    CCmdAddRemoveUserProp() = default;

    // A refusal (a name taken in any letter case, a write the object
    // refused) leaves the property with the command.
    HRESULT AddToHolder() override
    {
        H* holder = this->GetHolder();
        if (!holder) return E_UNEXPECTED;
        std::unique_ptr<CUserPropObj> prop = this->TakeOutside();
        if (!prop) return E_UNEXPECTED;
        const HRESULT hr = holder->AddUserProp(prop, position_);
        if (prop) this->KeepOutside(std::move(prop));
        return hr;
    }
    HRESULT RemoveFromHolder() override
    {
        H* holder = this->GetHolder();
        if (!holder || !this->GetObject()) return E_UNEXPECTED;
        std::unique_ptr<CUserPropObj> out;
        const HRESULT hr = holder->RemoveUserProp(this->GetObject(), &out, &position_);
        if (out) this->KeepOutside(std::move(out));
        return hr;
    }

private:
    int position_ = -1;  // -1: the end (a new property)
};

// One language of the property named by SetUserPropName, as its text
// object: added or removed as CCmdAddRemoveUserProp does a property.
template <class H>
class CCmdAddRemoveUserPropText : public CCmdAddRemoveObj<H, CTextInUserProp> {
public:
    CCmdAddRemoveUserPropText() = default;

    void SetUserPropName(const std::u16string& name) { name_ = name; }
    const std::u16string& GetUserPropName() const { return name_; }

    HRESULT AddToHolder() override
    {
        H* holder = this->GetHolder();
        if (!holder) return E_UNEXPECTED;
        std::unique_ptr<CTextInUserProp> text = this->TakeOutside();
        if (!text) return E_UNEXPECTED;
        const HRESULT hr = holder->AddUserPropText(text, name_);
        if (text) this->KeepOutside(std::move(text));
        return hr;
    }
    HRESULT RemoveFromHolder() override
    {
        H* holder = this->GetHolder();
        if (!holder || !this->GetObject()) return E_UNEXPECTED;
        std::unique_ptr<CTextInUserProp> out;
        const HRESULT hr = holder->RemoveUserPropText(this->GetObject(), name_, &out);
        if (out) this->KeepOutside(std::move(out));
        return hr;
    }

private:
    std::u16string name_;
};
