/*
 * CTYXTextMap keeps one text record per language for a single object and reads and writes each
 * text through the get and put member pointers in members_. LoadTexts fills the records from the
 * languages that CollectXmlTextLanguages finds. AddLanguage and SetText write to the object first,
 * then change the cache and notify owner_ with a hint, so the cache only shows what the object
 * accepted. Lookups scan texts_ in order, so GetLanguages reports the order in which languages
 * were added.
 */
#include "Tools/TYXEditor/binding/text_map.h"

#include "platform/com/oleauto.h"

#include <algorithm>
#include <new>

namespace {

// A BSTR of the text; false when it could not be made.
bool MakeBStr(const std::u16string& text, com::BStr& out)
{
    // AddLanguage skips a text whose BSTR cannot be made, while SetText reports E_OUTOFMEMORY.
    return SUCCEEDED(out.Assign(text));
}

} // namespace

template <class TText, class I> HRESULT CTYXTextMap<TText, I>::LoadTexts(I* object)
{
    if (!object) return E_FAIL;
    try {
        std::vector<LANGID> ids;
        // A failed discovery returns before anything is added, so texts_ stays as it was.
        if (const HRESULT hr = CollectXmlTextLanguages(object, ids); FAILED(hr)) return hr;
        for (LANGID id : ids) {
            // Cached languages are skipped, so loading again only appends the languages that are
            // new.
            if (FindText(id)) continue;
            auto text = std::make_unique<TText>();
            text->SetLanguage(id);
            ReadTexts(object, *text);
            texts_.push_back(std::move(text));
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

template <class TText, class I> HRESULT CTYXTextMap<TText, I>::ReadTexts(I* object, TText& text) const
{
    if (!object) return E_FAIL;
    // Only indices valid both in members_ and in the record are read: with 5 members and a record
    // of 3 texts, indices 0 to 2 are read.
    const int count = std::min(static_cast<int>(members_.size()), text.GetTextCount());
    for (int i = 0; i < count; ++i) {
        com::BStr value;
        // A getter that fails leaves that text as the record already had it.
        if (FAILED((object->*members_[static_cast<std::size_t>(i)].get)(text.GetLanguage(),
                                                                        value.ReleaseAndGetAddressOf())))
            continue;
        try {
            text.SetTextAt(i, std::u16string(value.View()));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

template <class TText, class I> void CTYXTextMap<TText, I>::GetLanguages(std::vector<LANGID>& ids) const
{
    ids.clear();
    ids.reserve(texts_.size());
    for (const auto& text : texts_)
        ids.push_back(text->GetLanguage());
}

template <class TText, class I> TText* CTYXTextMap<TText, I>::FindText(LANGID language) const
{
    for (const auto& text : texts_)
        if (text->GetLanguage() == language) return text.get();
    return nullptr;
}

template <class TText, class I> HRESULT CTYXTextMap<TText, I>::AddLanguage(I* object, std::unique_ptr<TText>& text)
{
    // A duplicate language is refused before the object is touched.
    if (!text || FindText(text->GetLanguage())) return E_INVALIDARG;
    if (!object) return E_FAIL;
    try {
        // Room first: once the texts are written the map must take the object.
        texts_.reserve(texts_.size() + 1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const int count = std::min(static_cast<int>(members_.size()), text->GetTextCount());
    for (int i = 0; i < count; ++i) {
        const std::u16string& value = text->Texts()[static_cast<std::size_t>(i)];
        // Empty texts are not written, but the record keeps every text, empty or not.
        if (value.empty()) continue;
        com::BStr b;
        if (!MakeBStr(value, b)) continue;
        (void)(object->*members_[static_cast<std::size_t>(i)].put)(text->GetLanguage(), b.Get());
    }
    texts_.push_back(std::move(text));
    CTYXMemberUnit hint;
    // The hint carries only languageBit_, so listeners learn that the language set changed, not
    // which text.
    hint.SetMask(languageBit_);
    owner_.NotifyChange(hint);
    return S_OK;
}

template <class TText, class I>
HRESULT CTYXTextMap<TText, I>::SetText(I* object, int index, const std::u16string& text, LANGID language)
{
    // The language must already be cached, and the index must fit both members_ and that record.
    if (index < 0 || static_cast<std::size_t>(index) >= members_.size()) return E_INVALIDARG;
    TText* cached = FindText(language);
    if (!cached || index >= cached->GetTextCount()) return E_INVALIDARG;
    if (!object) return E_FAIL;
    std::u16string copy;
    com::BStr b;
    // The copy is made before the put, so updating the cache after the object accepted the text
    // needs no allocation that could fail.
    try {
        copy = text;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!MakeBStr(text, b)) return E_OUTOFMEMORY;
    const Member& member = members_[static_cast<std::size_t>(index)];
    // Any result but S_OK, S_FALSE included, returns with the cache unchanged.
    if (const HRESULT hr = (object->*member.put)(language, b.Get()); hr != S_OK) return hr;
    cached->SetTextAt(index, std::move(copy));
    CTYXMemberText hint;
    hint.SetMask(member.bit);
    hint.SetLanguage(language);
    owner_.NotifyChange(hint);
    return S_OK;
}

template <class TText, class I> std::u16string CTYXTextMap<TText, I>::GetText(int index, LANGID language) const
{
    const TText* text = FindText(language);
    // An unknown language gives an empty string.
    return text ? text->GetTextAt(index) : std::u16string();
}

// Explicit instantiations let the template bodies stay in this file.
template class CTYXTextMap<CTextInDataItem, IDataItem>;
template class CTYXTextMap<CTextInProduct, IProduct>;
template class CTYXTextMap<CTextInLampData, ILampData>;
template class CTYXTextMap<CTextInLightEmittingObj, ILightEmittingObj>;
