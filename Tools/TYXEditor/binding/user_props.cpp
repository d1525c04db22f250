/*
 * Keeps the user properties of a data item or product. Each CUserPropObj holds a name and one
 * CTextInUserProp per language, with the display name at position 0 and the text at 1.
 * CTYXUserProps keeps these objects in list order. LoadUserProps takes names and languages from
 * the object's "UserProperties" element through ObjectXml, so an open load's element is reused,
 * and then fetches each text with GetUserPropertyText. The editing methods (AddUserProp,
 * RemoveUserProp, AddUserPropText, RemoveUserPropText, SetUserPropString) keep the cache and the
 * object in step: when the object refuses, they undo their change. Only after success do they
 * announce a hint through the owner's NotifyChange. Names are compared with only ASCII letters
 * folded.
 */
#include "Tools/TYXEditor/binding/user_props.h"

#include "Tools/TYXEditor/binding/text_xml.h"
#include "luminaire/xml_file.h"
#include "platform/com/oleauto.h"

#include <algorithm>
#include <new>

// ---------------------------------------------------------------------------
// CUserPropObj

void CUserPropObj::GetLanguages(std::vector<LANGID>& ids) const
{
    // Cleared first; languages come out in the order their texts were added.
    ids.clear();
    ids.reserve(texts_.size());
    for (const auto& text : texts_)
        ids.push_back(text->GetLanguage());
}

CTextInUserProp* CUserPropObj::FindText(LANGID language) const
{
    // AddText and GetOrCreateText never add a second text for a held language, so the first match
    // is the only one.
    for (const auto& text : texts_)
        if (text->GetLanguage() == language) return text.get();
    return nullptr;
}

int CUserPropObj::AddText(std::unique_ptr<CTextInUserProp>& text)
{
    // A null text or one for a held language gives 0, and the text stays with the caller.
    if (!text || HasLanguage(text->GetLanguage())) return 0;
    try {
        texts_.push_back(std::move(text));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

std::unique_ptr<CTextInUserProp> CUserPropObj::RemoveText(LANGID language)
{
    const auto it =
        std::find_if(texts_.begin(), texts_.end(), [&](const auto& text) { return text->GetLanguage() == language; });
    if (it == texts_.end()) return nullptr;
    // The element is taken before erase, and the erase keeps the remaining texts in their order.
    std::unique_ptr<CTextInUserProp> text = std::move(*it);
    texts_.erase(it);
    return text;
}

CTextInUserProp* CUserPropObj::GetOrCreateText(LANGID language)
{
    // A new text starts with both positions set to the blank " " that CTextInUserProp starts with.
    if (CTextInUserProp* text = FindText(language)) return text;
    try {
        auto text = std::make_unique<CTextInUserProp>();
        text->SetLanguage(language);
        texts_.push_back(std::move(text));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // back() is the text pushed just above.
    return texts_.back().get();
}

bool CUserPropObj::SetDisplayName(const std::u16string& text, LANGID language)
{
    // A missing language is created, so setting only a display name for a new language leaves its
    // text at " ".
    CTextInUserProp* t = GetOrCreateText(language);
    try {
        return t && t->SetTextAt(0, text);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CUserPropObj::SetText(const std::u16string& text, LANGID language)
{
    CTextInUserProp* t = GetOrCreateText(language);
    try {
        return t && t->SetTextAt(1, text);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

BOOL CUserPropObj::GetDisplayName(LANGID language, std::u16string& out) const
{
    const CTextInUserProp* t = FindText(language);
    if (!t) return FALSE;
    // CTextInUserProp is built with two texts and neither SetTextAt nor Serialize changes that
    // count, so positions 0 and 1 exist; FALSE leaves `out` untouched.
    out = t->Texts()[0];
    return TRUE;
}

BOOL CUserPropObj::GetText(LANGID language, std::u16string& out) const
{
    const CTextInUserProp* t = FindText(language);
    if (!t) return FALSE;
    out = t->Texts()[1];
    return TRUE;
}

// ---------------------------------------------------------------------------
// CTYXUserProps

namespace {

char16_t LowerAZ(char16_t c)
{
    // Only A to Z are folded: "Color" equals "COLOR", but "Ä" and "ä" stay different.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameName(std::u16string_view a, std::u16string_view b)
{
    // The lengths are compared first, so the element-wise compare never runs past b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return LowerAZ(x) == LowerAZ(y); });
}

// Runs `body` and turns running out of memory into its result.
template <class F> HRESULT Guarded(F&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Made before the change it announces, so that nothing can fail after it.
std::unique_ptr<CTYXMemberUserProp> UserPropHint(MemberBit bit, const std::u16string& name, LANGID language)
{
    // make_unique can throw bad_alloc; the callers' Guarded turns that into E_OUTOFMEMORY before
    // anything has changed.
    auto hint = std::make_unique<CTYXMemberUserProp>();
    hint->SetMask(bit);
    hint->SetName(name);
    hint->SetLanguage(language);
    return hint;
}

} // namespace

template <class I> HRESULT CTYXUserProps<I>::LoadUserProps(I* object)
{
    if (!object) return E_FAIL;
    return Guarded([&]() -> HRESULT {
        ComPtr<IXMLDOMNode> node;
        // Any failure in getting the element becomes E_FAIL; inside an open load the element, or a
        // failure recorded earlier, comes from the load.
        if (FAILED(binding::ObjectXml(object, XmlSaveOf(object), node))) return E_FAIL;
        ComPtr<IXMLDOMNode> list = binding::FindChildByBaseName(node.Get(), u"UserProperties");
        // An object without a "UserProperties" element has nothing to load.
        if (!list) return S_OK;
        // New properties are built aside and appended only at the end, so an E_OUTOFMEMORY return
        // part way through leaves props_ as it was.
        std::vector<std::unique_ptr<CUserPropObj>> loaded;
        // A name already held, or already read in this load, is skipped without regard to ASCII
        // case; of "Color" and "color" only the first is kept.
        const auto known = [&](std::u16string_view name) {
            return HasUserProp(name) || std::any_of(loaded.begin(), loaded.end(),
                                                    [&](const auto& p) { return SameName(p->GetName(), name); });
        };
        for (const binding::XmlChild& element : binding::ChildElements(list.Get())) {
            // The objects write names that are no XML names in an escaped form.
            std::u16string name = luminaire::DecodeXmlName(element.baseName);
            // No property can be addressed without a name.
            if (name.empty() || known(name)) continue;
            // The object is asked by name, so the name is made a BSTR once per property; a null
            // BSTR means the allocation failed.
            const com::BStr bname(name);
            if (!bname.Get()) return E_OUTOFMEMORY;
            auto prop = std::make_unique<CUserPropObj>(std::move(name));
            for (const binding::XmlChild& lang : binding::ChildElements(element.node.Get())) {
                LANGID id = 0;
                // Unknown language codes and a second element for the same language are skipped.
                if (ParseLanguageId(lang.baseName, id) != S_OK || prop->HasLanguage(id)) continue;
                com::BStr display, text;
                const HRESULT hr = object->GetUserPropertyText(bname.Get(), id, display.ReleaseAndGetAddressOf(),
                                                               text.ReleaseAndGetAddressOf());
                // The text is created even when the get failed, so the language is still listed,
                // with blank texts.
                CTextInUserProp* t = prop->GetOrCreateText(id);
                if (!t) return E_OUTOFMEMORY;
                if (SUCCEEDED(hr)) {
                    t->SetTextAt(0, std::u16string(display.View()));
                    t->SetTextAt(1, std::u16string(text.View()));
                }
            }
            loaded.push_back(std::move(prop));
        }
        // reserve is the only step here that can throw; after it the pushes stay within capacity.
        props_.reserve(props_.size() + loaded.size());
        for (auto& prop : loaded)
            props_.push_back(std::move(prop));
        return S_OK;
    });
}

template <class I> CUserPropObj* CTYXUserProps<I>::GetUserProp(int index) const
{
    if (index < 0 || index >= GetUserPropCount()) return nullptr;
    return props_[static_cast<std::size_t>(index)].get();
}

template <class I> CUserPropObj* CTYXUserProps<I>::FindUserProp(std::u16string_view name) const
{
    for (const auto& prop : props_)
        if (SameName(prop->GetName(), name)) return prop.get();
    return nullptr;
}

// Matches by pointer identity, so a property that this holder does not hold gives -1, as null
// does.
template <class I> int CTYXUserProps<I>::FindUserPropIndex(const CUserPropObj* prop) const
{
    if (!prop) return -1;
    for (std::size_t i = 0; i < props_.size(); ++i)
        if (props_[i].get() == prop) return static_cast<int>(i);
    return -1;
}

template <class I> HRESULT CTYXUserProps<I>::WriteUserPropText(I* object, CUserPropObj* prop, LANGID language)
{
    return WriteUserPropTextAt(object, prop, language, nullptr, 0);
}

template <class I>
HRESULT CTYXUserProps<I>::WriteUserPropTextAt(I* object, CUserPropObj* prop, LANGID language,
                                              typename UserPropInsertSide<I>::type* side, LONG at)
{
    // Checked in this order: an unknown property or a missing language gives E_INVALIDARG, then a
    // null object gives E_FAIL.
    if (FindUserPropIndex(prop) < 0) return E_INVALIDARG;
    const CTextInUserProp* text = prop->FindText(language);
    if (!text) return E_INVALIDARG;
    if (!object) return E_FAIL;
    const com::BStr name(prop->GetName());
    const com::BStr display(text->Texts()[0]);
    const com::BStr value(text->Texts()[1]);
    if (!name.Get() || !display.Get() || !value.Get()) return E_OUTOFMEMORY;
    // With an insert side the text goes into the object's list at position `at`; without one it is
    // set by name.
    if (side) return side->InsertUserPropertyText(at, name.Get(), language, display.Get(), value.Get());
    return object->SetUserPropertyText(name.Get(), language, display.Get(), value.Get());
}

template <class I> HRESULT CTYXUserProps<I>::WriteUserProp(I* object, CUserPropObj* prop, LANGID language)
{
    if (!prop) return E_INVALIDARG;
    // A nonzero language writes only that language; language 0 writes every language the property
    // holds.
    if (language != 0) return WriteUserPropText(object, prop, language);
    return Guarded([&]() -> HRESULT {
        std::vector<LANGID> languages;
        prop->GetLanguages(languages);
        // A refusal that a later success hid would leave the object short of
        // a language the holder shows: the first one counts.
        HRESULT result = S_OK;
        for (LANGID id : languages) {
            const HRESULT hr = WriteUserPropText(object, prop, id);
            // Later languages are still written after a failure. With three languages where the
            // second fails with E_X and the third with E_Y, the result is E_X.
            if (hr != S_OK && result == S_OK) result = hr;
        }
        return result;
    });
}

template <class I> HRESULT CTYXUserProps<I>::RemoveLanguage(I* object, const CUserPropObj& prop, LANGID language)
{
    // Null object checks are left to the callers: the ones in this file test the object before
    // calling this.
    const com::BStr name(prop.GetName());
    if (!name.Get()) return E_OUTOFMEMORY;
    return object->RemoveUserPropertyText(name.Get(), language);
}

template <class I> HRESULT CTYXUserProps<I>::AddUserProp(I* object, std::unique_ptr<CUserPropObj>& prop, int at)
{
    // On every refusal the property stays with the caller: E_INVALIDARG for null or unnamed,
    // E_FAIL for a name already held (ASCII case ignored) or a null object.
    if (!prop || prop->GetName().empty()) return E_INVALIDARG;
    if (HasUserProp(prop->GetName())) return E_FAIL;
    if (!object) return E_FAIL;
    return Guarded([&]() -> HRESULT {
        std::vector<LANGID> languages;
        prop->GetLanguages(languages);
        CTYXMemberString hint;
        hint.SetMask(kUserPropListBit);
        hint.SetString(prop->GetName());
        // The object lists only the properties that have a text, in the
        // order of the list: the new one goes before those that follow it.
        using Side = typename UserPropInsertSide<I>::type;
        ComPtr<Side> side;
        // An `at` outside the list, or an object without the insert interface, makes the property
        // go to the end.
        const bool inside = at >= 0 && static_cast<std::size_t>(at) < props_.size();
        if (inside && FAILED(object->QueryInterface(IidOf<Side>, side.ReleaseAndGetVoidAddressOf()))) side.Reset();
        const std::size_t position = side ? static_cast<std::size_t>(at) : props_.size();
        // The object's position counts only the properties before it that have a language. With A
        // (2 languages), B (none), C (1) and at 2, the position is 2 and objectAt is 1.
        const auto objectAt = static_cast<LONG>(
            std::count_if(props_.begin(), props_.begin() + static_cast<std::ptrdiff_t>(position),
                          [](const auto& p) { return p->GetLanguageCount() > 0; }));
        // An allocation failure surfaces here, before the list changes; the insert below then
        // needs no reallocation.
        props_.reserve(props_.size() + 1);
        CUserPropObj* added = prop.get();
        props_.insert(props_.begin() + static_cast<std::ptrdiff_t>(position), std::move(prop));
        std::size_t written = 0;
        HRESULT hr = S_OK;
        // Only the first language is inserted through the side at objectAt; the rest are set on
        // the property it created. A property without languages writes nothing and is only listed.
        for (; written < languages.size(); ++written)
            if ((hr = WriteUserPropTextAt(object, added, languages[written], written == 0 ? side.Get() : nullptr,
                                          objectAt)) != S_OK)
                break;
        if (hr != S_OK) {
            // Take back what reached the object: it must not keep a property
            // the holder does not list.
            for (std::size_t i = 0; i < written; ++i)
                (void)RemoveLanguage(object, *added, languages[i]);
            // The property goes back to the caller, leaving the list as it was before the call.
            prop = std::move(props_[position]);
            props_.erase(props_.begin() + static_cast<std::ptrdiff_t>(position));
            return hr;
        }
        owner_.NotifyChange(hint);
        return S_OK;
    });
}

template <class I>
HRESULT CTYXUserProps<I>::RemoveUserProp(I* object, CUserPropObj* prop, std::unique_ptr<CUserPropObj>* out,
                                         int* at)
{
    // Checked in this order: an unknown property gives E_INVALIDARG, a null `out` gives E_POINTER,
    // then a null object gives E_FAIL.
    const int index = FindUserPropIndex(prop);
    if (index < 0) return E_INVALIDARG;
    if (!out) return E_POINTER;
    if (!object) return E_FAIL;
    return Guarded([&]() -> HRESULT {
        std::vector<LANGID> languages;
        prop->GetLanguages(languages);
        // The cache still holds every language, so after a refusal the ones already removed are
        // written back from it.
        for (std::size_t i = 0; i < languages.size(); ++i) {
            if (const HRESULT hr = RemoveLanguage(object, *prop, languages[i]); hr != S_OK) {
                // Put back what was removed: the holder still shows it all.
                for (std::size_t j = 0; j < i; ++j)
                    (void)WriteUserPropText(object, prop, languages[j]);
                return hr;
            }
        }
        *out = std::move(props_[static_cast<std::size_t>(index)]);
        props_.erase(props_.begin() + index);
        if (at) *at = index;
        CTYXMemberUnit hint;
        hint.SetMask(kUserPropListBit);
        owner_.NotifyChange(hint);
        return S_OK;
    });
}

template <class I>
HRESULT CTYXUserProps<I>::AddUserPropText(I* object, std::unique_ptr<CTextInUserProp>& text, const std::u16string& name)
{
    CUserPropObj* prop = FindUserProp(name);
    // On these refusals the text stays with the caller.
    if (!prop || !text || prop->HasLanguage(text->GetLanguage())) return E_INVALIDARG;
    if (!object) return E_FAIL;
    const LANGID language = text->GetLanguage();
    return Guarded([&]() -> HRESULT {
        const auto hint = UserPropHint(kUserPropLanguagesBit, name, language);
        // Null and duplicate texts were refused above, so 0 here can only mean the allocation
        // failed.
        if (!prop->AddText(text)) return E_OUTOFMEMORY;
        if (const HRESULT hr = WriteUserPropText(object, prop, language); hr != S_OK) {
            // When the object refuses, the text goes back to the caller and the property is as
            // before.
            text = prop->RemoveText(language);
            return hr;
        }
        owner_.NotifyChange(*hint);
        return S_OK;
    });
}

template <class I>
HRESULT CTYXUserProps<I>::RemoveUserPropText(I* object, const CTextInUserProp* text, const std::u16string& name,
                                             std::unique_ptr<CTextInUserProp>* out)
{
    CUserPropObj* prop = FindUserProp(name);
    if (!prop || !text || !prop->HasLanguage(text->GetLanguage())) return E_INVALIDARG;
    if (!out) return E_POINTER;
    if (!object) return E_FAIL;
    const LANGID language = text->GetLanguage();
    return Guarded([&]() -> HRESULT {
        const auto hint = UserPropHint(kUserPropLanguagesBit, name, language);
        // The object is changed first, so the cached text is dropped only when the object has
        // dropped it too.
        if (const HRESULT hr = RemoveLanguage(object, *prop, language); hr != S_OK) return hr;
        *out = prop->RemoveText(language);
        owner_.NotifyChange(*hint);
        return S_OK;
    });
}

template <class I>
HRESULT CTYXUserProps<I>::SetUserPropString(I* object, int index, MemberBit bit, const std::u16string& value,
                                            LANGID language, const std::u16string& name)
{
    CUserPropObj* prop = FindUserProp(name);
    if (!prop) return E_INVALIDARG;
    if (!object) return E_FAIL;
    return Guarded([&]() -> HRESULT {
        const auto hint = UserPropHint(bit, name, language);
        // Remembers whether the language is new, so that undoing can remove it rather than restore
        // a text.
        const bool made = !prop->HasLanguage(language);
        CTextInUserProp* text = prop->GetOrCreateText(language);
        if (!text) return E_OUTOFMEMORY;
        std::u16string old = text->GetTextAt(index);
        std::u16string copy = value;
        text->SetTextAt(index, std::move(copy));
        // The whole language is written, both the display name and the text, not just the position
        // that changed.
        if (const HRESULT hr = WriteUserPropText(object, prop, language); hr != S_OK) {
            // The holder keeps what the object has.
            if (made)
                (void)prop->RemoveText(language);
            else
                text->SetTextAt(index, std::move(old));
            return hr;
        }
        owner_.NotifyChange(*hint);
        return S_OK;
    });
}

template <class I>
HRESULT CTYXUserProps<I>::SetUserPropDisplayName(I* object, const std::u16string& value, LANGID language,
                                                 const std::u16string& name)
{
    return SetUserPropString(object, 0, kUserPropDisplayNameBit, value, language, name);
}

template <class I>
HRESULT CTYXUserProps<I>::SetUserPropText(I* object, const std::u16string& value, LANGID language,
                                          const std::u16string& name)
{
    return SetUserPropString(object, 1, kUserPropTextBit, value, language, name);
}

template <class I>
void CTYXUserProps<I>::GetUserPropDisplayName(std::u16string& out, const std::u16string& name, LANGID language) const
{
    // Cleared first, so `out` is empty when either the property or its language is missing.
    out.clear();
    if (const CUserPropObj* prop = FindUserProp(name)) prop->GetDisplayName(language, out);
}

template <class I>
void CTYXUserProps<I>::GetUserPropText(std::u16string& out, const std::u16string& name, LANGID language) const
{
    out.clear();
    if (const CUserPropObj* prop = FindUserProp(name)) prop->GetText(language, out);
}

// The member templates are defined only in this file, so these instantiations are the ones other
// files link against.
template class CTYXUserProps<IDataItem>;
template class CTYXUserProps<IProduct>;
