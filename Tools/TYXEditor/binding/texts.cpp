/*
 * Implements the per-language text container, lookups in the language table, and the reading of an
 * object's languages from its XML form. Serialize writes language, count and texts; a load fills a
 * scratch vector and swaps it in only after every read has succeeded. Each language lookup walks
 * the rows until the row with id 0, and the first match wins. Both CollectXmlTextLanguages forms
 * pass the object's element to TextLanguagesOf: one always writes a fresh document through
 * SaveObjectXml, the other takes the element of an open holder load through ObjectXml.
 */
#include "Tools/TYXEditor/binding/texts.h"

#include "Tools/TYXEditor/binding/text_xml.h"
#include "luminaire/interfaces.h"
#include "storage/archive.h"

#include <new>

// ---------------------------------------------------------------------------
// CTextContainer

CTextContainer::CTextContainer(std::size_t count, std::u16string_view initial)
    : texts_(count, std::u16string(initial)), initial_(initial)
{
}

std::u16string CTextContainer::GetTextAt(int index) const
{
    // The fixed getters rely on this check: CTextInLampData holds 2 texts, so GetText4 gives index
    // 4 >= 2 and returns empty.
    if (index < 0 || index >= GetTextCount()) return {};
    return texts_[static_cast<std::size_t>(index)];
}

bool CTextContainer::SetTextAt(int index, std::u16string text)
{
    if (index < 0 || index >= GetTextCount()) return false;
    texts_[static_cast<std::size_t>(index)] = std::move(text);
    return true;
}

void CTextContainer::Serialize(CArchiveBase& ar)
{
    if (ar.IsStoring()) {
        // Copied into a WORD and a DWORD so that exactly 16 and 32 bits go to the archive,
        // whatever the in-memory types are.
        const WORD language = language_;
        const DWORD count = static_cast<DWORD>(texts_.size());
        ar.Write(language);
        ar.Write(count);
        for (const std::u16string& text : texts_)
            ar.WriteString(text);
        return;
    }
    // An archive that is neither storing nor loading is refused with E_UNEXPECTED.
    if (!ar.IsLoading()) throw CArchiveBaseException(E_UNEXPECTED);
    WORD language = 0;
    DWORD count = 0;
    ar.Read(language);
    ar.Read(count);
    // The class fixes how many texts there are: a larger count is damage,
    // and would leave the fixed readers pointing at the wrong texts.
    if (count > texts_.size()) throw CArchiveBaseException(E_ARCHIVE_INVALIDDATA);
    // Positions the record lacks keep the initial text: a CTextInUserProp record with count 1
    // reads read[0] from the archive and leaves read[1] as " ".
    std::vector<std::u16string> read(texts_.size(), initial_);
    for (DWORD i = 0; i < count; ++i)
        ar.ReadString(read[i]);
    // Assigned only after the loop, so a ReadString that throws leaves both language and texts as
    // they were.
    language_ = language;
    texts_.swap(read);
}

// ---------------------------------------------------------------------------
// The language table

const LanguageRow LanguageTable[kLanguageCount + 1] = {
    {1031, u"de", u"Deutsch (Deutschland)", 0},
    {1036, u"fr", u"Français (France)", 0},
    {1040, u"it", u"Italiano (Italia)", 0},
    {1043, u"nl", u"Nederlands (Nederland)", 0},
    {2067, u"nl-be", u"Nederlands (België)", 0},
    {1053, u"sv", u"Svenska", 0},
    {2057, u"en-gb", u"English (United Kingdom)", 0},
    {2070, u"pt", u"Português (Portugal)", 0},
    {1034, u"es", u"Español (España)", 0},
    {2068, u"nn-no", u"Norsk (nynorsk)", 0},
    {1035, u"fi", u"suomi", 0},
    {1030, u"da", u"Dansk", 0},
    {1045, u"pl", u"Polski", 238},
    {1033, u"en-us", u"English (United States)", 0},
    {1038, u"hu", u"Magyar", 238},
    {1055, u"tr", u"Türkçe", 162},
    {1032, u"el", u"Ελληνικά", 161},
    {1049, u"ru", u"Русский", 204},
    {1029, u"cs", u"Čeština", 238},
    // No blank before the parenthesis here, one in the next row: as the
    // names were always shown.
    {2052, u"zh-cn", u"中文(中国)", 134},
    {1028, u"zh-tw", u"中文 (台灣)", 136},
    {0, u"", u"", 0},
};

HRESULT ParseLanguageId(std::u16string_view code, LANGID& id)
{
    // Codes are compared whole, so "nl" matches only its own row and never the "nl-be" row.
    for (const LanguageRow* row = LanguageTable; row->id != 0; ++row) {
        if (code == row->code) {
            id = row->id;
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT GetAllLanguageIds(std::vector<LANGID>& ids)
{
    try {
        // Appends without clearing; an allocation failure can leave part of the table in `ids`.
        for (const LanguageRow* row = LanguageTable; row->id != 0; ++row)
            ids.push_back(row->id);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT GetLanguageName(LANGID id, std::u16string& name)
{
    for (const LanguageRow* row = LanguageTable; row->id != 0; ++row) {
        if (row->id == id) {
            try {
                name = row->name;
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            return S_OK;
        }
    }
    return E_FAIL;
}

// ---------------------------------------------------------------------------
// Languages from the XML form

namespace {

// The languages of an object's element, appended to `ids` only when all are
// read.
HRESULT TextLanguagesOf(IXMLDOMNode* node, std::vector<LANGID>& ids)
{
    // The ids are gathered aside, so `ids` grows only after the whole "Text" element has been
    // scanned.
    std::vector<LANGID> found;
    // Without a "Text" element `found` stays empty and the result is S_OK with `ids` unchanged.
    if (ComPtr<IXMLDOMNode> text = binding::FindChildByBaseName(node, u"Text")) {
        for (const binding::XmlChild& child : binding::ChildElements(text.Get())) {
            LANGID id = 0;
            // A child whose base name is no known code, such as "xx", is skipped.
            if (ParseLanguageId(child.baseName, id) == S_OK) found.push_back(id);
        }
    }
    ids.insert(ids.end(), found.begin(), found.end());
    return S_OK;
}

} // namespace

HRESULT SaveXmlTextParts(IUnknown* object, IXMLDOMDocument2* document, IXMLDOMNode* parent, IXMLDOMNode** node)
{
    ComPtr<IXmlTextParts> parts;
    // A null object, a failed query and a null interface all give E_NOINTERFACE, which XmlSaveOf
    // takes as the cue to fall back to SaveToXml.
    if (!object || FAILED(object->QueryInterface(IID_IXmlTextParts, parts.ReleaseAndGetVoidAddressOf())) || !parts)
        return E_NOINTERFACE;
    return parts->SaveTextPartsToXml(document, parent, node);
}

HRESULT CollectXmlTextLanguages(const XmlSaveFunction& save, std::vector<LANGID>& ids)
{
    try {
        ComPtr<IXMLDOMNode> node;
        // Every failure of the save becomes E_FAIL here.
        if (FAILED(binding::SaveObjectXml(save, node))) return E_FAIL;
        return TextLanguagesOf(node.Get(), ids);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CollectXmlTextLanguages(IUnknown* object, const XmlSaveFunction& save, std::vector<LANGID>& ids)
{
    if (!object) return E_FAIL;
    try {
        ComPtr<IXMLDOMNode> node;
        // Inside an open load the element written earlier is reused, and a save that failed
        // earlier returns E_FAIL again without being repeated.
        if (FAILED(binding::ObjectXml(object, save, node))) return E_FAIL;
        return TextLanguagesOf(node.Get(), ids);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
