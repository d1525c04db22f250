// XML text read in one pass, without a tree: the reader of the luminaire
// files asks for an element's children one start tag at a time and takes a
// member's text whole, straight from the file's bytes where it needs no
// decoding. The whole document is checked for well-formedness (XML 1.0, no
// DTD): names, attributes (none twice), references, comments, processing
// instructions, CDATA, matching end tags, one root with nothing but markup
// and blanks around it, valid characters in valid UTF-8. A DOCTYPE is read
// past; one that declares an entity is refused, as no entity is expanded.
//
// Texts follow the DOM document's rules for a member's text: the text of
// an element and of everything in it, joined; line ends as LF; a run of
// blanks alone between markup is dropped unless it is all the element holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/errors.h"
#include "platform/xml/msxml.h"

namespace luminaire {

// The bytes of an XML file as UTF-8. The encoding comes from a byte-order
// mark, else from the shape of the first characters (UTF-16 and UTF-32 in
// either byte order), else from the XML declaration (ISO-8859-1 or latin1,
// in any case); anything else is UTF-8. `text` is then the bytes themselves
// (past a UTF-8 mark) or their conversion, kept in `converted`. Fails with
// XML_E_INVALID_DOCUMENT when the bytes are no text of their encoding; *at
// (when given) is then where in the bytes.
HRESULT XmlTextOf(std::string_view bytes, std::string& converted, std::string_view& text,
                  std::size_t* at = nullptr);

class XmlScanner {
public:
    struct Element {
        std::string_view name;      // as written, with its prefix
        std::string_view baseName;  // without it
        std::size_t offset = 0;     // of its '<' in the text
    };

    // text must stay as it is while the scanner reads it. At most maxMarkup
    // tags, comments, processing instructions and CDATA sections are read.
    XmlScanner(std::string_view text, std::size_t maxMarkup);

    // S_OK, XML_E_INVALID_DOCUMENT, XML_E_DOCUMENT_TOO_LARGE or
    // E_OUTOFMEMORY; the first failure stays.
    HRESULT Result() const { return hr_; }
    // Where in the text the scanner stopped on its failure.
    std::size_t FailureOffset() const { return failedAt_; }
    // Where in the text the scanner stands.
    std::size_t Offset() const { return static_cast<std::size_t>(p_ - begin_); }

    // Reads what comes before the root and the root's start tag.
    bool Root(Element& root);
    // The next child element of the innermost open element: reads its start
    // tag, and it becomes the innermost. false at the innermost element's
    // end tag (read, the element closed) or on a failure.
    bool Child(Element& child);
    // The rest of the innermost element as text, its end tag read: a view
    // of the file's bytes when they are the text as they stand, else of the
    // scanner's own copy, valid until the scanner reads on (*copied then
    // true). Empty on a failure.
    std::string_view Text(bool* copied = nullptr);
    // The rest of the innermost element passed over (and checked), its end
    // tag read.
    void Skip();
    // An attribute of the start tag read last, decoded; null when it has
    // none of that name. Valid until the next start tag is read.
    const std::string_view* Attribute(std::string_view name) const;
    // Checks the rest of the document, from wherever the reading stopped:
    // every open element to its end tag, and what follows the root.
    HRESULT Finish();

private:
    struct Open {
        std::string_view name;
        bool holdsNode;  // a child or a text kept so far (for the blanks rule)
    };
    struct Attr {
        std::string_view name;
        std::string_view value;
        std::size_t decoded;  // offset into decoded_, or npos
        std::size_t length;
    };

    bool Fail(const char* at, HRESULT hr = XML_E_INVALID_DOCUMENT);
    bool Counted(const char* at);
    bool Prolog();
    bool StartTag(Element& e);
    bool EndTag();
    const char* CharactersTo(const char* p, std::string_view close, const char*& fault) const;
    bool Comment();
    bool ProcessingInstruction();
    bool Doctype();
    bool XmlDeclaration();
    bool Reference(const char*& at, std::string& out);
    bool CheckedRun(const char*& p, bool keep, std::string& out);
    bool CharData(bool keep, std::string& out);
    bool CData(bool keep, std::string& out);
    // Closes the innermost element when its start tag closed itself.
    bool ClosePendingEmpty();
    // The rest of the innermost element up to and with its end tag, its
    // texts joined into out when keep.
    bool Content(bool keep, std::string& out);
    const char* Name(const char* p) const;
    std::size_t Colon(std::string_view name) const;
    bool Blanks(const char*& p) const;

    const char* const begin_;
    const char* p_;
    const char* const end_;
    std::size_t markup_ = 0;
    const std::size_t maxMarkup_;
    std::vector<Open> open_;
    bool pendingEmpty_ = false;  // the innermost element's tag closed itself
    bool rootDone_ = false;
    std::vector<Attr> attrs_;
    std::vector<std::string_view> attrNames_;
    std::string decoded_;
    std::string text_;
    HRESULT hr_ = S_OK;
    std::size_t failedAt_ = 0;
};

}  // namespace luminaire
