// The one-pass XML reader: what it takes and how it gives texts back, what
// it refuses (and where), each encoding, and documents far larger than
// usual in every direction. Whatever it takes, the DOM document takes too.
#include "luminaire/xml_scanner.h"

#include "platform/com/oleauto.h"
#include "platform/win/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace luminaire {
namespace {

using namespace std::string_literals;

// What Scan reports about one document: the code Finish returns, the root's joined text, and the
// offset the scanner gives for a refusal.
struct Scanned {
    HRESULT hr = S_OK;
    std::string text;  // the root's text
    size_t at = 0;     // where a refusal stands
};

// Reads only the root element and its text, then leaves the rest to Finish. maxMarkup bounds the
// pieces of markup, and the default of 1000 is far above any short case here. The text stays empty
// when Root fails, and at is taken even on success.
Scanned Scan(std::string_view doc, size_t maxMarkup = 1000)
{
    XmlScanner s(doc, maxMarkup);
    Scanned r;
    XmlScanner::Element root;
    // Text on the root joins the text of every element below it, as the nested cases show, so one
    // call covers the whole body.
    if (s.Root(root)) r.text = std::string(s.Text());
    // Finish comes after the reads: it scans whatever they left and gives the verdict for the
    // whole document.
    r.hr = s.Finish();
    r.at = s.FailureOffset();
    return r;
}

// Loads the same document, widened to UTF-16, into the DOM. It is false when the document cannot
// be created, when loadXML fails, or when loadXML reports the text as not well formed.
bool DomTakes(std::string_view doc)
{
    ComPtr<IXMLDOMDocument2> dom;
    if (FAILED(xml::CreateDocument(&dom))) return false;
    com::BStr text(Utf8ToUtf16(doc));
    VARIANT_BOOL ok = VARIANT_FALSE;
    // loadXML can return a success code while setting ok to false, so both are checked.
    return SUCCEEDED(dom->loadXML(text.Get(), &ok)) && ok == VARIANT_TRUE;
}

TEST(XmlScanner, WellFormedDocumentsGiveTheirTexts)
{
    const struct {
        const char* what;
        std::string doc, text;
    } cases[] = {
        {"plain", "<a>x y</a>", "x y"},
        {"empty", "<a/>", ""},
        {"everything before and after the root",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<!-- c -->\n<?pi data?>\n"
         "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ELEMENT a (#PCDATA)> <!-- ] > --> <?p ]>?> <!ATTLIST a b CDATA '>'>]>\n"
         "<a>x</a >\n<!-- after --><?after?>\n",
         "x"},
        {"references", "<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x1F600;&#13;</a>", "<>&'\"AB\xF0\x9F\x98\x80\r"},
        {"CDATA joins the text", "<a>1<![CDATA[<b>&amp;\r\n]]>2</a>", "1<b>&amp;\n2"},
        {"line ends", "<a>1\r\n2\r3\n4</a>", "1\n2\n3\n4"},
        {"nested texts joined", "<a>x<b>y<c>z</c></b><d/>w<?p?><!--c--></a>", "xyzw"},
        {"blanks alone are all it holds", "<a> \t\n </a>", " \t\n "},
        {"blanks beside markup are dropped", "<a> <b> x </b> </a>", " x "},
        {"blanks before the first node are dropped", "<a> t<b/> </a>", " t"},
        {"a comment is no node", "<a><!--c--> </a>", " "},
        {"names beyond ASCII and prefixes", "<p:Gr\xC3\xB6\xC3\x9F" "e xmlns:p=\"u\">1</p:Gr\xC3\xB6\xC3\x9F" "e>", "1"},
        {"characters beyond ASCII", "<a>M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80</a>", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a ] alone", "<a>]] ]> ]</a>", "]] ]> ]"},
    };
    // Each well-formed case must also be taken by the DOM, so the scanner is held to accept no
    // less than it on these.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scanned s = Scan(c.doc);
        EXPECT_EQ(s.hr, S_OK) << "at " << s.at;
        EXPECT_EQ(s.text, c.text);
        EXPECT_TRUE(DomTakes(c.doc));
    }
}

TEST(XmlScanner, ChildrenAndAttributes)
{
    const std::string doc =
        "<r v='1.0'>\n\t<x:a b = '1' c=\"&lt;&#9;x&#10;\" d=\"a\tb\r\nc\"/>text<!--c--><b>B<i/></b><c>C</c></r>";
    // A bound of 100 is far above the few tags and the comment in this document.
    XmlScanner s(doc, 100);
    XmlScanner::Element e;
    ASSERT_TRUE(s.Root(e));
    EXPECT_EQ(e.name, "r");
    ASSERT_NE(s.Attribute("v"), nullptr);
    EXPECT_EQ(*s.Attribute("v"), "1.0");
    ASSERT_TRUE(s.Child(e));
    EXPECT_EQ(e.name, "x:a");
    EXPECT_EQ(e.baseName, "a");
    // offset is the position of the element's '<' in the document's bytes.
    EXPECT_EQ(e.offset, doc.find("<x:a"));
    EXPECT_EQ(*s.Attribute("b"), "1");
    EXPECT_EQ(*s.Attribute("c"), "<\tx\n");  // references stand as they are, blanks become spaces
    EXPECT_EQ(*s.Attribute("d"), "a b c");
    // Attribute answers for the element last returned, so the root's v is no longer found once x:a
    // is current.
    EXPECT_EQ(s.Attribute("v"), nullptr);
    // After this false the scanner stands again among the root's children, so the next Child
    // returns x:a's sibling b.
    EXPECT_FALSE(s.Child(e));  // an empty element has none
    ASSERT_TRUE(s.Child(e));
    EXPECT_EQ(e.name, "b");
    // Skip passes over the rest of b, its text and its child i, so the next Child finds c.
    s.Skip();
    ASSERT_TRUE(s.Child(e));
    bool copied = true;
    // copied tells whether Text had to build a new string or could hand back a view of the
    // document itself.
    EXPECT_EQ(s.Text(&copied), "C");
    EXPECT_FALSE(copied);  // straight from the document's bytes
    // c holds no element, so this returns false; Finish then reads what is left of the document.
    EXPECT_FALSE(s.Child(e));
    EXPECT_EQ(s.Finish(), S_OK);
}

TEST(XmlScanner, MalformedDocumentsAreRefusedWhereTheFaultIs)
{
    const struct {
        const char* what;
        std::string doc;
        const char* fault;  // the text the refusal stands at
    } cases[] = {
        {"nothing", "", ""},
        {"blanks only", " \n", ""},
        {"text before the root", "x<a/>", "x"},
        {"text after the root", "<a/> x", "x"},
        {"a second root", "<a/><b/>", "<b/>"},
        {"CDATA after the root", "<a/><![CDATA[x]]>", "<![CDATA"},
        {"an end tag of another name", "<a><b></a></b>", "</a>"},
        {"an end tag longer than the name", "<a></ab>", "</ab>"},
        {"unclosed", "<a><b/>", ""},
        {"cut in a tag", "<a><b", ""},
        {"an attribute twice", "<a b='1' b='2'/>", "<a"},
        {"an attribute twice among many", "<a p0='' p1='' p2='' p3='' p4='' p5='' p6='' p7='' p8='' p3=''/>", "<a"},
        {"an attribute without value", "<a b/>", "/>"},
        {"a value without quotes", "<a b=1/>", "1/>"},
        {"attributes run together", "<a b='1'c='2'/>", "c="},
        {"< in a value", "<a b='<'/>", "<'/>"},
        {"an undeclared entity", "<a>&x;</a>", "&x;"},
        {"a bare ampersand", "<a>AT&T</a>", "&T"},
        {"a reference to no character", "<a>&#0;</a>", "&#0;"},
        {"a reference to a surrogate", "<a>&#xD800;</a>", "&#xD800;"},
        {"a reference beyond Unicode", "<a>&#1114112;</a>", "&#1114112;"},
        {"a reference without digits", "<a>&#x;</a>", "&#x;"},
        {"a reference without its end", "<a>&#65 </a>", "&#65"},
        {"]]> in a text", "<a>x]]>y</a>", "]]>"},
        {"-- in a comment", "<a><!-- a -- b --></a>", "-- b"},
        {"a comment ending in --->", "<a><!-- a ---></a>", "---"},
        {"an XML declaration not at the start", " <?xml version=\"1.0\"?><a/>", "<?xml"},
        {"a reserved PI target", "<a><?XmL x?></a>", "<?XmL"},
        {"a declaration without version", "<?xml encoding=\"UTF-8\"?><a/>", " encoding"},
        {"a declaration of version 2", "<?xml version=\"2.0\"?><a/>", "\"?><a/>"},
        {"a name starting with a digit", "<1a/>", "1a"},
        {"an attribute name starting with a digit", "<a 1b='x'/>", "1b"},
        {"a control character in a text", "<a>x\x01</a>", "\x01"},
        {"a control character in a value", "<a b='\x1F'/>", "\x1F"},
        {"a control character in a comment", "<a><!--\x02--></a>", "\x02"},
        {"a byte that starts no character", "<a>\x80</a>", "\x80"},
        {"a character cut short", "<a>\xC3</a>", "\xC3"},
        {"an overlong form", "<a>\xC0\x80</a>", "\xC0"},
        {"an encoded surrogate", "<a>\xED\xA0\x80</a>", "\xED"},
        {"U+FFFE", "<a>\xEF\xBF\xBE</a>", "\xEF"},
        {"a bad byte in a name", "<a\xFF/>", "\xFF"},
        {"an entity declared", "<!DOCTYPE a [\n<!ENTITY m \"x\">\n]><a>&m;</a>", "<!ENTITY"},
        {"a DOCTYPE after the root", "<a/><!DOCTYPE a>", "<!DOCTYPE"},
        {"a DOCTYPE inside", "<a><!DOCTYPE a></a>", "<!DOCTYPE"},
        {"two DOCTYPEs", "<!DOCTYPE a><!DOCTYPE a><a/>", "<!DOCTYPE a><a/>"},
        {"an unterminated comment", "<a><!-- x</a>", "<!--"},
        {"an unterminated CDATA section", "<a><![CDATA[x</a>", "<![CDATA"},
        {"an unterminated processing instruction", "<a><?p x</a>", "<?p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scanned s = Scan(c.doc);
        EXPECT_EQ(s.hr, XML_E_INVALID_DOCUMENT);
        // An empty fault text stands for the end of the document, as for "nothing" or "unclosed".
        // Otherwise the refusal is expected where the fault text first occurs. In "two DOCTYPEs"
        // that text begins only at the second declaration, at offset 12.
        const size_t fault = std::string_view(c.fault).empty() ? c.doc.size() : c.doc.find(c.fault);
        EXPECT_EQ(s.at, fault);
    }
}

TEST(XmlScanner, MarkupIsCountedUpToItsBound)
{
    const std::string doc = "<a><b/><!--c--><![CDATA[x]]><?p?></a>";  // six pieces of markup
    EXPECT_EQ(Scan(doc, 6).hr, S_OK);
    const Scanned s = Scan(doc, 5);
    EXPECT_EQ(s.hr, XML_E_DOCUMENT_TOO_LARGE);
    // With a bound of 5, the refusal stands at the sixth piece, the root's end tag, so the bound
    // is checked as the pieces are met.
    EXPECT_EQ(s.at, doc.find("</a>"));
}

// Builds UTF-16 bytes from code units, high byte first when big. When mark is set, the byte-order
// mark comes first in the matching order. Lone surrogate units are written as given, so the tests
// can form text no encoding holds.
std::string Utf16(std::u16string_view text, bool big, bool mark)
{
    std::string bytes = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t c : text) {
        // The code unit 0x003C gives hi 0x00 and lo 0x3C, written 3C 00 little-endian or 00 3C
        // big-endian.
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        bytes += big ? hi : lo;
        bytes += big ? lo : hi;
    }
    return bytes;
}

// Writes each code point as four bytes, most significant first when big. No mark is added, and
// values beyond Unicode are written unchanged.
std::string Utf32(std::u32string_view text, bool big)
{
    std::string bytes;
    for (char32_t c : text)
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(c >> (8 * (big ? 3 - i : i)));
    return bytes;
}

TEST(XmlScanner, EncodingsComeFromTheMarkTheFirstCharactersOrTheDeclaration)
{
    const std::string utf8 = "<a>M\xC3\xBC\xF0\x9F\x98\x80</a>";
    const std::u16string utf16 = Utf8ToUtf16(utf8);
    // The same text as utf8, written as code points because Utf32 takes it in this form.
    const std::u32string utf32 = U"<a>M\u00FC\U0001F600</a>";
    const struct {
        const char* what;
        std::string bytes, text;
    } cases[] = {
        {"UTF-8", utf8, utf8},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, utf8},
        {"UTF-16 LE", Utf16(utf16, false, true), utf8},
        {"UTF-16 BE", Utf16(utf16, true, true), utf8},
        {"UTF-16 LE without a mark", Utf16(utf16, false, false), utf8},
        {"UTF-16 BE without a mark", Utf16(utf16, true, false), utf8},
        {"UTF-32 LE", Utf32(utf32, false), utf8},
        {"UTF-32 BE with its mark", "\x00\x00\xFE\xFF"s + Utf32(utf32, true), utf8},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>M\xFC</a>",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>M\xC3\xBC</a>"},
        {"latin1 in any case", "<?xml version='1.0' encoding = 'Latin1' ?><a>\xE9</a>",
         "<?xml version='1.0' encoding = 'Latin1' ?><a>\xC3\xA9</a>"},
        {"another name is UTF-8", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string converted;
        std::string_view text;
        // XmlTextOf gives the document as UTF-8 in text. The declaration is kept as written, so
        // the ISO-8859-1 expectations still carry it, with only the content turned to UTF-8. An
        // unknown encoding name leaves the bytes as UTF-8.
        ASSERT_EQ(XmlTextOf(c.bytes, converted, text), S_OK);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(Scan(text).hr, S_OK);
    }
    // Text that its encoding cannot hold: where the converted text stops.
    for (const std::string& bad : {Utf16(u"<a>\n\xD800x</a>", false, true), Utf16(u"<a>\n\xDC00</a>", true, true),
                                   Utf16(u"<a/>", false, true) + "x", Utf32(U"<a>\n", false) + "\x00\x00\x11\x00"s}) {
        std::string converted;
        std::string_view text;
        size_t at = 0;
        EXPECT_EQ(XmlTextOf(bad, converted, text, &at), XML_E_INVALID_DOCUMENT);
        // The refusal offset is counted in the converted text and equals its length: conversion
        // stops at the first unit its encoding cannot hold and keeps what came before.
        EXPECT_EQ(at, text.size());
    }
}

// Documents far larger than products are in each of their dimensions: the
// reading stays linear (the fuzz replay bounds its time) and its memory
// grows with the depth alone.
TEST(XmlScanner, LargeDocumentsInEveryDimension)
{
    // With n at 200000, each case goes far past usual sizes: that many levels of nesting,
    // attributes, repetitions of references, or characters in one name.
    const size_t n = 200000;
    std::string deep;
    for (size_t i = 0; i < n; ++i) deep += "<d>";
    deep += "x";
    for (size_t i = 0; i < n; ++i) deep += "</d>";
    // Nesting n deep takes 2n tags, below the 3n bound; the default bound of 1000 would refuse it.
    EXPECT_EQ(Scan(deep, 3 * n).text, "x");

    std::string attributes = "<a";
    for (size_t i = 0; i < n; ++i) attributes += " a" + std::to_string(i) + "=''";
    EXPECT_EQ(Scan(attributes + "/>").hr, S_OK);
    // Repeating a7 at the end must still be found as a duplicate among n attributes.
    EXPECT_EQ(Scan(attributes + " a7=''/>").hr, XML_E_INVALID_DOCUMENT);

    std::string references = "<a>", expected;
    for (size_t i = 0; i < n; ++i) {
        references += "&amp;x\r\n<![CDATA[y]]><!---->";
        // One repetition adds the reference's &, the x, the line end reduced to \n and the CDATA's
        // y; the empty comment adds nothing.
        expected += "&x\ny";
    }
    // Each repetition holds two pieces of markup, the CDATA and the comment, so with the root's
    // two tags the 2n + 2 pieces stay under 3n.
    const Scanned s = Scan(references + "</a>", 3 * n);
    EXPECT_EQ(s.hr, S_OK);
    EXPECT_EQ(s.text, expected);

    const std::string name(n, 'n');
    // A name and a text of n characters each in a one-element document; the default bound
    // suffices, as there are only two tags.
    EXPECT_EQ(Scan("<" + name + ">" + std::string(n, 't') + "</" + name + ">").text, std::string(n, 't'));
}

}  // namespace
}  // namespace luminaire
