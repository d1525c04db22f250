// Texts per language and the languages the editor knows.
//
// A luminaire object reads and writes its texts one language at a time and
// cannot list its languages; the holders learn them from the object's XML
// form, whose "Text" element has one child per language code (the parts of
// it that the object hands over, XmlSaveOf).
#pragma once

#include "platform/ui/object.h"
#include "platform/win/errors.h"
#include "platform/win/types.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CArchiveBase;
struct IUnknown;
struct IXMLDOMDocument2;
struct IXMLDOMNode;

// The texts of one language. The number of texts is fixed by the class.
class CTextContainer : public CObject {
public:
    ~CTextContainer() override = default;

    LANGID GetLanguage() const { return language_; }
    void SetLanguage(LANGID language) { language_ = language; }

    int GetTextCount() const { return static_cast<int>(texts_.size()); }
    // A copy of the text; empty for an index outside the texts.
    std::u16string GetTextAt(int index) const;
    // False (nothing changed) for an index outside the texts.
    bool SetTextAt(int index, std::u16string text);
    const std::vector<std::u16string>& Texts() const { return texts_; }

    std::u16string GetText0() const { return GetTextAt(0); }
    std::u16string GetText1() const { return GetTextAt(1); }
    std::u16string GetText2() const { return GetTextAt(2); }
    std::u16string GetText3() const { return GetTextAt(3); }
    std::u16string GetText4() const { return GetTextAt(4); }

    // Stored: the language (16 bits), the number of texts (32 bits), the
    // texts. A load replaces language and texts only once everything is read;
    // a stored count above the class's is refused (E_ARCHIVE_INVALIDDATA),
    // and positions a shorter record lacks get the class's initial text.
    // Failures are thrown as CArchiveBaseException, as every archive does.
    virtual void Serialize(CArchiveBase& ar);

protected:
    CTextContainer(std::size_t count, std::u16string_view initial);
    CTextContainer(const CTextContainer&) = default;
    CTextContainer& operator=(const CTextContainer&) = default;

private:
    LANGID language_ = 0;
    std::vector<std::u16string> texts_;
    std::u16string initial_;
};

// 0 Description, 1 ArticleName, 2 ArticleNo, 3 OrderNo, 4 AdvertisementText.
class CTextInDataItem : public CTextContainer {
public:
    static constexpr int kTextCount = 5;
    CTextInDataItem() : CTextContainer(kTextCount, u"") {}

protected:
    explicit CTextInDataItem(std::size_t count) : CTextContainer(count, u"") {}
};

// The data item's five, then 5 Assortment, 6 Family, 7 ExtraRef.
class CTextInProduct : public CTextInDataItem {
public:
    static constexpr int kTextCount = 8;
    CTextInProduct() : CTextInDataItem(kTextCount) {}
    std::u16string GetText5() const { return GetTextAt(5); }
    std::u16string GetText6() const { return GetTextAt(6); }
    std::u16string GetText7() const { return GetTextAt(7); }
};

// 0 Name, 1 Color.
class CTextInLampData : public CTextContainer {
public:
    static constexpr int kTextCount = 2;
    CTextInLampData() : CTextContainer(kTextCount, u"") {}
};

// 0 display name.
class CTextInLightEmittingObj : public CTextContainer {
public:
    static constexpr int kTextCount = 1;
    CTextInLightEmittingObj() : CTextContainer(kTextCount, u"") {}
};

// 0 display name, 1 text; both a single blank until set.
class CTextInUserProp : public CTextContainer {
public:
    static constexpr int kTextCount = 2;
    CTextInUserProp() : CTextContainer(kTextCount, u" ") {}
};

// ---------------------------------------------------------------------------
// The language table

struct LanguageRow {
    LANGID id;
    const char16_t* code;
    const char16_t* name;
    BYTE charset; // the Windows GDI character set; nothing reads it
};

inline constexpr std::size_t kLanguageCount = 21;
// kLanguageCount rows, then a row with language 0.
extern const LanguageRow LanguageTable[kLanguageCount + 1];

// The identifier of a code, compared exactly ("de", not "DE"); E_FAIL for a
// code the table lacks (id unchanged).
HRESULT ParseLanguageId(std::u16string_view code, LANGID& id);
// Appends every identifier of the table, in table order.
HRESULT GetAllLanguageIds(std::vector<LANGID>& ids);
// The display name of the first row with that identifier; E_FAIL (name
// unchanged) when there is none.
HRESULT GetLanguageName(LANGID id, std::u16string& name);

// ---------------------------------------------------------------------------
// Languages from the XML form

// An object's SaveToXml(document, parent, out node).
using XmlSaveFunction = std::function<HRESULT(IXMLDOMDocument2*, IXMLDOMNode*, IXMLDOMNode**)>;

// The luminaire interfaces with SaveToXml (IDataItem, ILampData,
// ILightEmittingObj, IProduct).
template <class I>
concept XmlSavable = requires(I* o, IXMLDOMDocument2* d, IXMLDOMNode* p, IXMLDOMNode** n)
{
    o->SaveToXml(d, p, n);
};

// The parts of the object's XML form that tell its languages and user
// properties (IXmlTextParts, luminaire/interfaces.h): E_NOINTERFACE when
// the object does not hand them over.
HRESULT SaveXmlTextParts(IUnknown* object, IXMLDOMDocument2* document, IXMLDOMNode* parent, IXMLDOMNode** node);

// The object's XML form for its readers, as a function (the object is not
// referenced): its text parts where it hands them over, which hold every
// Text and UserProperties element that SaveToXml writes, else its
// SaveToXml.
template <XmlSavable I> XmlSaveFunction XmlSaveOf(I* object)
{
    return [object](IXMLDOMDocument2* d, IXMLDOMNode* p, IXMLDOMNode** n) {
        const HRESULT hr = SaveXmlTextParts(object, d, p, n);
        return hr == E_NOINTERFACE ? object->SaveToXml(d, p, n) : hr;
    };
}

// Lets `save` write the object into a new document and appends, in document
// order, the identifier of every child of the object's first "Text" element
// whose base name is a known code (unknown ones are skipped). S_OK also
// without a "Text" element. E_FAIL when no document can be made or the save
// fails; `ids` is then unchanged.
HRESULT CollectXmlTextLanguages(const XmlSaveFunction& save, std::vector<LANGID>& ids);
// The same from the object's element in an open holder load, where it has
// one (binding::ObjectXml, text_xml.h); E_FAIL for a null object.
HRESULT CollectXmlTextLanguages(IUnknown* object, const XmlSaveFunction& save, std::vector<LANGID>& ids);

// The same for any luminaire interface with SaveToXml; E_FAIL for a null
// object.
template <XmlSavable I> HRESULT CollectXmlTextLanguages(I* object, std::vector<LANGID>& ids)
{
    if (!object) return E_FAIL;
    return CollectXmlTextLanguages(object, XmlSaveOf(object), ids);
}
