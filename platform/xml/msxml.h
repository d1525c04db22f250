// The MSXML DOM subset this system calls: a DOM document that parses and
// writes through pugixml, its element and text nodes, node lists and the
// parse error of the last load.
//
// The interface and class identifiers are MSXML's own values. Only the
// members callers use are declared, in MSXML's order; IDispatch is present
// for the interfaces' shape but has no members (GetIDsOfNames answers
// DISP_E_UNKNOWNNAME).
//
// Behaviour callers rely on, and where it differs from MSXML:
// - Every node object keeps its document alive. While a node object lives,
//   the same node is handed out as the same object (pointer identity).
// - A node created with createElement/createTextNode, or taken out with
//   removeChild, lives detached in its document until it is appended again.
// - load and loadXML are synchronous (async is accepted and ignored). A
//   failed load keeps the document's previous content and reports through
//   get_parseError; S_FALSE and *success VARIANT_FALSE, as MSXML does.
//   Documents are read up to kMaxXmlDocumentBytes and kMaxXmlDocumentTags
//   (XML_E_DOCUMENT_TOO_LARGE beyond); DTDs are skipped and no
//   entity is ever resolved or expanded (no external access): a DOCTYPE
//   that declares an entity, internal or external, is refused
//   (XML_E_INVALID_DOCUMENT at the line of the declaration).
// - Whitespace-only text is dropped on load unless preserveWhiteSpace is
//   set or an xml:space="preserve" is in scope; get_text then also trims
//   the ends of the text, as MSXML does.
// - Texts, attribute values and names that XML 1.0 cannot carry (control
//   characters other than tab, LF and CR, lone surrogates, U+FFFE, U+FFFF)
//   are refused with E_INVALIDARG when they are set: a document never holds
//   what its saved form could not read back. A CR in a text is saved as a
//   character reference and so survives the line-end rule of XML readers.
// - save writes UTF-8 with an XML declaration, to a temporary file beside
//   the target that then replaces it (a failed save keeps the old file).
//   A document whose saved form a load would refuse (above
//   kMaxXmlDocumentBytes or kMaxXmlDocumentTags) is not written:
//   XML_E_DOCUMENT_TOO_LARGE. Element-only content is indented; mixed content is written as it is.
// - Threading: as MSXML's apartment-threaded document, one thread at a time.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/com/oleauto.h"

enum DOMNodeType {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

struct IXMLDOMDocument;
struct IXMLDOMElement;
struct IXMLDOMNodeList;
struct IXMLDOMText;
struct IXMLDOMParseError;

struct IXMLDOMNode : IDispatch {
    static constexpr IID kIid{0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
    // "#document", "#text", "#cdata-section", or the element's qualified name.
    virtual HRESULT get_nodeName(BSTR* name) = 0;
    // VT_BSTR for text nodes, VT_NULL for elements and the document.
    virtual HRESULT get_nodeValue(VARIANT* value) = 0;
    virtual HRESULT put_nodeValue(VARIANT value) = 0;
    virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
    // Null (S_FALSE) for the document and for detached nodes.
    virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
    // A live list: it follows later changes of the children.
    virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
    // The null answers give S_FALSE.
    virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_lastChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_previousSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
    // refChild: VT_UNKNOWN/VT_DISPATCH holding a child of this node, or
    // VT_EMPTY/VT_NULL (or a null object) to append. newChild is moved from
    // wherever it is; it must belong to this document.
    virtual HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) = 0;
    virtual HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** oldChild) = 0;
    virtual HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
    virtual HRESULT hasChildNodes(VARIANT_BOOL* has) = 0;
    virtual HRESULT get_ownerDocument(IXMLDOMDocument** document) = 0;
    // The text of the node and all its descendants, in document order.
    virtual HRESULT get_text(BSTR* text) = 0;
    // Replaces the children by one text node (an element), or the value.
    virtual HRESULT put_text(BSTR text) = 0;
    // The node as XML text, without declaration or added whitespace.
    virtual HRESULT get_xml(BSTR* xml) = 0;
    // The namespace the prefix is bound to by an xmlns attribute in scope
    // (empty when none).
    virtual HRESULT get_namespaceURI(BSTR* uri) = 0;
    virtual HRESULT get_prefix(BSTR* prefix) = 0;
    // The local name: the name without its prefix; empty for text and the
    // document.
    virtual HRESULT get_baseName(BSTR* name) = 0;

protected:
    ~IXMLDOMNode() = default;
};

struct IXMLDOMNodeList : IDispatch {
    static constexpr IID kIid{0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
    // Null with S_FALSE for an index out of range.
    virtual HRESULT get_item(LONG index, IXMLDOMNode** item) = 0;
    virtual HRESULT get_length(LONG* length) = 0;
    // The node after the one nextNode last gave (the first after reset).
    virtual HRESULT nextNode(IXMLDOMNode** next) = 0;
    virtual HRESULT reset() = 0;

protected:
    ~IXMLDOMNodeList() = default;
};

struct IXMLDOMElement : IXMLDOMNode {
    static constexpr IID kIid{0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
    virtual HRESULT get_tagName(BSTR* name) = 0;
    // VT_BSTR, or VT_NULL with S_FALSE when the element has no such attribute.
    virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;
    // The value is converted to text (VariantChangeType to VT_BSTR).
    virtual HRESULT setAttribute(BSTR name, VARIANT value) = 0;
    // S_FALSE when there was none.
    virtual HRESULT removeAttribute(BSTR name) = 0;

protected:
    ~IXMLDOMElement() = default;
};

struct IXMLDOMCharacterData : IXMLDOMNode {
    static constexpr IID kIid{0x2933BF84, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
    virtual HRESULT get_data(BSTR* data) = 0;
    virtual HRESULT put_data(BSTR data) = 0;
    virtual HRESULT get_length(LONG* length) = 0;

protected:
    ~IXMLDOMCharacterData() = default;
};

struct IXMLDOMText : IXMLDOMCharacterData {
    static constexpr IID kIid{0x2933BF87, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

protected:
    ~IXMLDOMText() = default;
};

// CDATA sections come only from loaded documents.
struct IXMLDOMCDATASection : IXMLDOMText {
    static constexpr IID kIid{0x2933BF8A, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

protected:
    ~IXMLDOMCDATASection() = default;
};

// The outcome of the last load: errorCode 0 after a successful one.
// line and linepos count from 1; filepos from 0, in characters.
struct IXMLDOMParseError : IDispatch {
    static constexpr IID kIid{0x3EFAA426, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};
    virtual HRESULT get_errorCode(LONG* code) = 0;
    virtual HRESULT get_url(BSTR* url) = 0;
    virtual HRESULT get_reason(BSTR* reason) = 0;
    virtual HRESULT get_srcText(BSTR* text) = 0;
    virtual HRESULT get_line(LONG* line) = 0;
    virtual HRESULT get_linepos(LONG* pos) = 0;
    virtual HRESULT get_filepos(LONG* pos) = 0;

protected:
    ~IXMLDOMParseError() = default;
};

struct IXMLDOMDocument : IXMLDOMNode {
    static constexpr IID kIid{0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
    // Null with S_FALSE when the document has no element.
    virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
    // Replaces the document element (the old one is detached) or sets it.
    virtual HRESULT putref_documentElement(IXMLDOMElement* element) = 0;
    // name: an XML name, with at most one ':' between prefix and local name.
    virtual HRESULT createElement(BSTR tagName, IXMLDOMElement** element) = 0;
    virtual HRESULT createTextNode(BSTR data, IXMLDOMText** text) = 0;
    // source: VT_BSTR file path.
    virtual HRESULT load(VARIANT source, VARIANT_BOOL* success) = 0;
    virtual HRESULT get_parseError(IXMLDOMParseError** error) = 0;
    virtual HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) = 0;
    // destination: VT_BSTR file path.
    virtual HRESULT save(VARIANT destination) = 0;
    virtual HRESULT get_async(VARIANT_BOOL* async) = 0;
    virtual HRESULT put_async(VARIANT_BOOL async) = 0;
    virtual HRESULT get_preserveWhiteSpace(VARIANT_BOOL* preserve) = 0;
    virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL preserve) = 0;

protected:
    ~IXMLDOMDocument() = default;
};

struct IXMLDOMDocument2 : IXMLDOMDocument {
    static constexpr IID kIid{0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
    // Properties are kept and handed back; none changes the behaviour.
    // getProperty of a name never set gives E_INVALIDARG.
    virtual HRESULT setProperty(BSTR name, VARIANT value) = 0;
    virtual HRESULT getProperty(BSTR name, VARIANT* value) = 0;

protected:
    ~IXMLDOMDocument2() = default;
};

inline constexpr const IID& IID_IXMLDOMNode = IXMLDOMNode::kIid;
inline constexpr const IID& IID_IXMLDOMNodeList = IXMLDOMNodeList::kIid;
inline constexpr const IID& IID_IXMLDOMElement = IXMLDOMElement::kIid;
inline constexpr const IID& IID_IXMLDOMCharacterData = IXMLDOMCharacterData::kIid;
inline constexpr const IID& IID_IXMLDOMText = IXMLDOMText::kIid;
inline constexpr const IID& IID_IXMLDOMCDATASection = IXMLDOMCDATASection::kIid;
inline constexpr const IID& IID_IXMLDOMParseError = IXMLDOMParseError::kIid;
inline constexpr const IID& IID_IXMLDOMDocument = IXMLDOMDocument::kIid;
inline constexpr const IID& IID_IXMLDOMDocument2 = IXMLDOMDocument2::kIid;

// The DOM document class ("Msxml2.DOMDocument"), in the process's class
// table: CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL,
// IID_IXMLDOMDocument2, ...).
inline constexpr CLSID CLSID_DOMDocument{0xF6D90F11, 0x9C73, 0x11D3,
                                         {0xB3, 0x2E, 0x00, 0xC0, 0x4F, 0x99, 0x0B, 0xB4}};

// The largest document load and loadXML read: in bytes of UTF-8, and in
// markup ('<' characters), which bounds the nodes built from it.
inline constexpr std::size_t kMaxXmlDocumentBytes = std::size_t(256) << 20;
inline constexpr std::size_t kMaxXmlDocumentTags = std::size_t(2) << 20;

// Parse failures (codes of our own, in MSXML's range): errorCode of the
// parse error when the text is no well-formed XML, or is too large; a file
// that cannot be read gives its Win32 error as an HRESULT.
inline constexpr HRESULT XML_E_INVALID_DOCUMENT = static_cast<HRESULT>(0xC00CE558u);
inline constexpr HRESULT XML_E_DOCUMENT_TOO_LARGE = static_cast<HRESULT>(0xC00CE559u);

namespace xml {

// A new, empty document (the class factory's object), without the class table.
HRESULT CreateDocument(IXMLDOMDocument2** document) noexcept;

// The document class is in the class table from the moment this library is
// loaded. A program that creates documents only through CoCreateInstance
// uses none of the library's symbols, so the linker would leave the library
// out; it calls this once so that the library, and the class, stay.
void RegisterDocumentClass() noexcept;

// The XML 1.0 (fifth edition) name characters.
bool IsNameStartChar(char32_t c) noexcept;
bool IsNameChar(char32_t c) noexcept;
// A name createElement accepts: an XML name with at most one ':', which
// neither starts nor ends it.
bool IsValidElementName(std::u16string_view name) noexcept;
// Characters XML 1.0 can carry in text (tab, LF, CR, U+0020-U+D7FF,
// U+E000-U+FFFD and paired surrogates).
bool IsValidXmlText(std::u16string_view text) noexcept;

// Where the first "<!ENTITY" declaration stands in the text of a DOCTYPE
// (what follows "<!DOCTYPE" up to its closing '>'), skipping quoted
// literals and comments; npos when it declares none. Entities are neither
// expanded nor fetched, so a document that declares one is refused: its
// references would read as their literal "&name;".
std::size_t FindEntityDeclaration(std::string_view doctype) noexcept;

} // namespace xml
