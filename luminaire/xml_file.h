// The XML form of the luminaire objects: one element per object, built in a
// caller's DOM document (SaveToXml) or written as a file, and the readers of
// product and photometric files. docs/formats/xml-file.md describes it.
//
// Readers refuse a damaged or foreign file and leave the caller's model
// untouched. Results:
//   kXmlForeignDocument  well-formed, but not this kind's element, or no version
//   kTyxNewerVersion     written by a newer major format version (tyx_file.h)
//   kXmlDamaged          a member that does not read (text for a number,
//                        bad base64, a language twice, broken invariants,
//                        a text longer than kMaxTextLength characters)
//   XML_E_INVALID_DOCUMENT, XML_E_DOCUMENT_TOO_LARGE (msxml.h), or the
//                        file's own error when it cannot be read; also
//                        XML_E_DOCUMENT_TOO_LARGE when the model would take
//                        more than 64 MiB beyond its texts and numbers
//                        (elements of a few bytes that stand for large structs)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "luminaire/model.h"
#include "luminaire/tyx_file.h"
#include "platform/win/errors.h"
#include "platform/xml/msxml.h"

namespace luminaire {

inline constexpr HRESULT kXmlForeignDocument = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
inline constexpr HRESULT kXmlDamaged = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Appends the object's element under parent (an element or the document
// node of doc) and hands it out through *out when out is not null.
HRESULT AppendProductXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const ProductModel& m, IXMLDOMNode** out);
HRESULT AppendDataItemXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const DataItemModel& m, IXMLDOMNode** out);
HRESULT AppendLightEmittingXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const LightEmittingObjModel& m,
                               IXMLDOMNode** out);
HRESULT AppendLampDataXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const LampDataModel& m, IXMLDOMNode** out);
HRESULT AppendPhotometricXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const PhotometricObjModel& m,
                             IXMLDOMNode** out);

// Appends under `element` (an object's element in doc) what the above write
// of the model's texts and user properties: its "Text" element and, for a
// product or a data item, its "UserProperties" element, the same elements.
HRESULT AppendTextPartsXml(IXMLDOMDocument2* doc, IXMLDOMNode* element, const ProductModel& m);
HRESULT AppendTextPartsXml(IXMLDOMDocument2* doc, IXMLDOMNode* element, const DataItemModel& m);
HRESULT AppendTextPartsXml(IXMLDOMDocument2* doc, IXMLDOMNode* element, const LightEmittingObjModel& m);
HRESULT AppendTextPartsXml(IXMLDOMDocument2* doc, IXMLDOMNode* element, const LampDataModel& m);
HRESULT AppendTextPartsXml(IXMLDOMDocument2* doc, IXMLDOMNode* element, const PhotometricObjModel& m);

// A document holding the object's element alone, saved to path: written as
// it is made, through a buffer of a fixed size, to a temporary file beside
// the target that replaces it once whole (the memory the save takes does not
// grow with the object). The bytes are those the DOM's save (msxml.h) gives
// for the document of AppendXxxXml. Nothing is written that the reader would
// refuse: a product or photometric object that CheckReadBack (tyx_file.h)
// refuses (E_INVALIDARG for a text too long, XML_E_DOCUMENT_TOO_LARGE for
// too much model), and a document above kMaxXmlDocumentBytes or
// kMaxXmlDocumentTags (XML_E_DOCUMENT_TOO_LARGE; a product's pictures and
// files that alone exceed the bytes are refused before the document is
// built). On failure *why (when given) names the bound, else it is empty.
HRESULT SaveXmlFile(const std::u16string& path, const ProductModel& m, std::u16string* why = nullptr);
HRESULT SaveXmlFile(const std::u16string& path, const DataItemModel& m, std::u16string* why = nullptr);
HRESULT SaveXmlFile(const std::u16string& path, const LightEmittingObjModel& m, std::u16string* why = nullptr);
HRESULT SaveXmlFile(const std::u16string& path, const LampDataModel& m, std::u16string* why = nullptr);
HRESULT SaveXmlFile(const std::u16string& path, const PhotometricObjModel& m, std::u16string* why = nullptr);

// On failure *line (when given) is the 1-based line of the text at fault,
// or 0 when the failure has no place in it (a foreign document, a file
// that cannot be read); *why (when given) says what is wrong when the
// result alone does not (a text too long, and which), else it is empty.
HRESULT LoadProductXmlFile(const std::u16string& path, ProductModel& m, int* line = nullptr,
                           std::u16string* why = nullptr);
HRESULT LoadPhotometricXmlFile(const std::u16string& path, PhotometricObjModel& m, int* line = nullptr,
                               std::u16string* why = nullptr);
// The same, from XML text already in memory (the fuzz target's entry).
HRESULT LoadProductXml(std::u16string_view xml, ProductModel& m);

// The model memory a load may build besides its texts and lists of numbers:
// the same as the TYX reader's, charged alike.
inline constexpr std::size_t kMaxXmlModelBytes = kMaxLoadModelBytes;

// User-property names as element names, reversibly: characters a name
// cannot hold at their place become _xHHHH_ (_xHHHHHHHH_ beyond U+FFFF),
// a '_' that starts "_x" becomes _x005F_, and the empty name is "_x_".
// DecodeXmlName gives back a name that holds no escape as it is.
std::u16string EncodeXmlName(std::u16string_view name);
std::u16string DecodeXmlName(std::u16string_view name);

// The code of a language in the XML ("de", "en-gb"; "lang-1234" for one the
// language table lacks), and back (false for a code that is neither).
std::u16string LanguageCode(LANGID language);
bool LanguageFromCode(std::u16string_view code, LANGID& language);

}  // namespace luminaire
