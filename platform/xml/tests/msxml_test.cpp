// The DOM document: creation through the class table, building and walking
// trees as the holders do, node identity and lifetime, loading and saving.
#include "platform/xml/msxml.h"

#include "platform/com/objbase.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"
#include "platform/win/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using tyx::testing::TempDir;

// The BStr returned is a temporary that lives to the end of the full expression, so B(x).Get()
// stays valid for the call it is passed to.
com::BStr B(std::u16string_view s) { return com::BStr(s); }

ComPtr<IXMLDOMDocument2> NewDocument()
{
    // The class is registered before each creation so CoCreateInstance can find it.
    xml::RegisterDocumentClass();
    ComPtr<IXMLDOMDocument2> doc;
    // EXPECT rather than ASSERT, since a gtest fatal assertion needs a void function; on failure
    // the pointer comes back null, and callers assert on it.
    EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2,
                               doc.ReleaseAndGetVoidAddressOf()),
              S_OK);
    return doc;
}

ComPtr<IXMLDOMElement> Element(IXMLDOMDocument2* doc, std::u16string_view name)
{
    ComPtr<IXMLDOMElement> e;
    // The name goes into the failure message, so a refused name shows which one it was.
    EXPECT_EQ(doc->createElement(B(name).Get(), &e), S_OK) << Utf16ToUtf8(name);
    return e;
}

ComPtr<IXMLDOMElement> Append(IXMLDOMDocument2* doc, IXMLDOMNode* parent, std::u16string_view name)
{
    ComPtr<IXMLDOMElement> e = Element(doc, name);
    // The element is appended to the given parent, and the returned pointer lets a test build
    // below it.
    EXPECT_EQ(parent->appendChild(e.Get(), nullptr), S_OK);
    return e;
}

void AppendText(IXMLDOMDocument2* doc, IXMLDOMNode* parent, std::u16string_view text)
{
    ComPtr<IXMLDOMText> t;
    // Fatal assertions are allowed in this void helper; a failure returns only from the helper,
    // and the gtest failure is still recorded for the test.
    ASSERT_EQ(doc->createTextNode(B(text).Get(), &t), S_OK);
    ASSERT_EQ(parent->appendChild(t.Get(), nullptr), S_OK);
}

std::u16string Str(HRESULT (IXMLDOMNode::*get)(BSTR*), IXMLDOMNode* n)
{
    com::BStr s;
    // Any success code is accepted, not only S_OK, and the getter is called through a member
    // pointer so one helper serves every string property.
    EXPECT_TRUE(SUCCEEDED((n->*get)(s.ReleaseAndGetAddressOf())));
    return std::u16string(s.View());
}

std::string Xml(IXMLDOMNode* n) { return Utf16ToUtf8(Str(&IXMLDOMNode::get_xml, n)); }

// The base names of the children, through the list as the holders walk it.
std::vector<std::u16string> ChildBaseNames(IXMLDOMNode* n)
{
    ComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(n->get_childNodes(&list), S_OK);
    LONG length = -1;
    // length starts at -1, so a failed call reads as a negative length and the loop below makes no
    // calls.
    EXPECT_EQ(list->get_length(&length), S_OK);
    std::vector<std::u16string> names;
    for (LONG i = 0; i < length; ++i) {
        ComPtr<IXMLDOMNode> c;
        EXPECT_EQ(list->get_item(i, &c), S_OK);
        names.push_back(Str(&IXMLDOMNode::get_baseName, c.Get()));
    }
    ComPtr<IXMLDOMNode> past;
    // Reading one past the end must give S_FALSE and a null node, not an error.
    EXPECT_EQ(list->get_item(length, &past), S_FALSE);
    EXPECT_FALSE(past);
    return names;
}

bool LoadXml(IXMLDOMDocument2* doc, std::u16string_view text)
{
    // ok starts as true, so a failed load has to clear it itself for the check below to hold.
    VARIANT_BOOL ok = VARIANT_TRUE;
    const HRESULT hr = doc->loadXML(B(text).Get(), &ok);
    // The result code and the flag must agree: S_OK with true, or a failure with false.
    EXPECT_EQ(hr == S_OK, ok == VARIANT_TRUE);
    return hr == S_OK;
}

ComPtr<IXMLDOMNode> Root(IXMLDOMDocument2* doc)
{
    ComPtr<IXMLDOMElement> e;
    // The result is ignored: with no document element the returned pointer is null.
    doc->get_documentElement(&e);
    return ComPtr<IXMLDOMNode>(e.Get());
}

com::Variant PathVariant(const std::string& path)
{
    com::Variant v;
    v.vt = VT_BSTR;
    // The path is converted from UTF-8 and stored as a VT_BSTR, as load and save take it.
    v.bstrVal = SysAllocString(Utf8ToUtf16(path).c_str());
    return v;
}

TEST(DomDocument, BuildsAndWalksAsTheHoldersDo)
{
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(doc);
    ComPtr<IXMLDOMNode> docNode;
    // The document is also a node, and the tree is built on that node as a parent.
    ASSERT_EQ(doc.As(std::addressof(docNode)), S_OK);

    ComPtr<IXMLDOMElement> product = Append(doc.Get(), docNode.Get(), u"Product");
    ComPtr<IXMLDOMElement> text = Append(doc.Get(), product.Get(), u"Text");
    Append(doc.Get(), text.Get(), u"fr");
    Append(doc.Get(), text.Get(), u"tyx:xx");  // a prefixed name: the base name drops the prefix
    ComPtr<IXMLDOMElement> en = Append(doc.Get(), text.Get(), u"en-us");
    // The text holds '&', '<' and '>' so the serialised form below shows their escapes.
    AppendText(doc.Get(), en.Get(), u"Lamp & <shade>");

    // The document node has the root element as its only child.
    EXPECT_EQ(ChildBaseNames(docNode.Get()), std::vector<std::u16string>{u"Product"});
    EXPECT_EQ(ChildBaseNames(text.Get()), (std::vector<std::u16string>{u"fr", u"xx", u"en-us"}));
    ComPtr<IXMLDOMNode> fr, prefixed;
    ASSERT_EQ(text->get_firstChild(&fr), S_OK);
    ASSERT_EQ(fr->get_nextSibling(&prefixed), S_OK);
    EXPECT_EQ(Str(&IXMLDOMNode::get_nodeName, prefixed.Get()), u"tyx:xx");
    EXPECT_EQ(Str(&IXMLDOMNode::get_prefix, prefixed.Get()), u"tyx");

    ComPtr<IXMLDOMNode> textNode;
    ASSERT_EQ(en->get_firstChild(&textNode), S_OK);
    DOMNodeType type = NODE_INVALID;
    ASSERT_EQ(textNode->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, NODE_TEXT);
    // A text node has an empty base name.
    EXPECT_EQ(Str(&IXMLDOMNode::get_baseName, textNode.Get()), u"");
    // The element's text joins the text of all its descendants.
    EXPECT_EQ(Str(&IXMLDOMNode::get_text, product.Get()), u"Lamp & <shade>");
    EXPECT_EQ(Xml(docNode.Get()),
              "<Product><Text><fr/><tyx:xx/><en-us>Lamp &amp; &lt;shade&gt;</en-us></Text></Product>");

    ComPtr<IXMLDOMNode> parent;
    ASSERT_EQ(product->get_parentNode(&parent), S_OK);
    EXPECT_EQ(parent.Get(), docNode.Get());
    // The document node has no parent: S_FALSE and a null pointer.
    ASSERT_EQ(docNode->get_parentNode(&parent), S_FALSE);
    EXPECT_FALSE(parent);
}

TEST(DomDocument, SameNodeSameObjectAndNodesKeepTheDocument)
{
    ComPtr<IXMLDOMNode> child;
    {
        ComPtr<IXMLDOMDocument2> doc = NewDocument();
        ASSERT_TRUE(LoadXml(doc.Get(), u"<a><b>x</b><c/></a>"));
        ComPtr<IXMLDOMNode> root = Root(doc.Get());
        ComPtr<IXMLDOMNode> first, again;
        ASSERT_EQ(root->get_firstChild(&first), S_OK);
        ComPtr<IXMLDOMNodeList> list;
        ASSERT_EQ(root->get_childNodes(&list), S_OK);
        ASSERT_EQ(list->get_item(0, &again), S_OK);
        // The same child reached through firstChild and through the list is one object.
        EXPECT_EQ(first.Get(), again.Get());
        ComPtr<IUnknown> u1, u2;
        first->QueryInterface(IID_IUnknown, u1.ReleaseAndGetVoidAddressOf());
        ComPtr<IXMLDOMElement> asElement;
        ASSERT_EQ(first.As(std::addressof(asElement)), S_OK);
        asElement->QueryInterface(IID_IUnknown, u2.ReleaseAndGetVoidAddressOf());
        // Both interfaces answer IUnknown with the same pointer, as COM identity requires.
        EXPECT_EQ(u1.Get(), u2.Get());
        ComPtr<IXMLDOMText> notText;
        // An element does not answer the text interface.
        EXPECT_EQ(first.As(std::addressof(notText)), E_NOINTERFACE);
        child = first;
    }
    // The document is gone from the caller's hands; the node still answers.
    EXPECT_EQ(Str(&IXMLDOMNode::get_text, child.Get()), u"x");
    ComPtr<IXMLDOMDocument> owner;
    // Once the local document pointer is gone, the node still leads to its owner document and the
    // whole tree.
    ASSERT_EQ(child->get_ownerDocument(&owner), S_OK);
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(owner->get_documentElement(&root), S_OK);
    EXPECT_EQ(Xml(root.Get()), "<a><b>x</b><c/></a>");
}

TEST(DomDocument, MovesRemovesAndRefusesBadTrees)
{
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(LoadXml(doc.Get(), u"<r><a/><b/><c/></r>"));
    ComPtr<IXMLDOMNode> r = Root(doc.Get()), a, c;
    ASSERT_EQ(r->get_firstChild(&a), S_OK);
    ASSERT_EQ(r->get_lastChild(&c), S_OK);

    com::Variant before;
    before.vt = VT_UNKNOWN;
    before.punkVal = a.Get();
    // The variant gets a reference of its own, matching the pointer it holds in punkVal.
    a->AddRef();
    // Inserting c, the last child, before a moves it rather than copying it.
    ASSERT_EQ(r->insertBefore(c.Get(), before, nullptr), S_OK);
    EXPECT_EQ(Xml(r.Get()), "<r><c/><a/><b/></r>");

    ComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(r->removeChild(a.Get(), &removed), S_OK);
    EXPECT_EQ(removed.Get(), a.Get());
    EXPECT_EQ(Xml(r.Get()), "<r><c/><b/></r>");
    ComPtr<IXMLDOMNode> none;
    EXPECT_EQ(a->get_parentNode(&none), S_FALSE);
    // A node that is no longer a child cannot be removed again.
    EXPECT_EQ(r->removeChild(a.Get(), nullptr), E_INVALIDARG);  // no longer a child
    ASSERT_EQ(c->appendChild(a.Get(), nullptr), S_OK);         // a detached node goes back in
    EXPECT_EQ(Xml(r.Get()), "<r><c><a/></c><b/></r>");

    // Appending r under its own descendant a would make a cycle, and is refused.
    EXPECT_EQ(a->appendChild(r.Get(), nullptr), E_INVALIDARG);  // into its own subtree
    ComPtr<IXMLDOMNode> docNode;
    ASSERT_EQ(doc.As(std::addressof(docNode)), S_OK);
    // A document takes a single element: a second one at the top is refused.
    EXPECT_TRUE(FAILED(docNode->appendChild(Element(doc.Get(), u"second").Get(), nullptr)));
    ComPtr<IXMLDOMText> t;
    ASSERT_EQ(doc->createTextNode(B(u"x").Get(), &t), S_OK);
    // Text directly under the document is refused, and so are children of a text node.
    EXPECT_TRUE(FAILED(docNode->appendChild(t.Get(), nullptr)));
    EXPECT_TRUE(FAILED(t->appendChild(a.Get(), nullptr)));

    ComPtr<IXMLDOMDocument2> other = NewDocument();
    // A node made by another document is refused, and the tree stays as it was.
    EXPECT_EQ(r->appendChild(Element(other.Get(), u"foreign").Get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(Xml(r.Get()), "<r><c><a/></c><b/></r>");
}

TEST(DomDocument, RefusesNamesAndTextsXmlCannotCarry)
{
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    // Empty, a leading digit, a space, a colon at either end, two colons and '<' are all refused.
    for (std::u16string_view bad : {u"", u"1a", u"a b", u":a", u"a:", u"a:b:c", u"a<"}) {
        ComPtr<IXMLDOMElement> e;
        EXPECT_EQ(doc->createElement(B(bad).Get(), &e), E_INVALIDARG) << Utf16ToUtf8(bad);
    }
    // Non-ASCII letters, '-', '.', and a single colon between two parts are accepted.
    for (std::u16string_view good : {u"a", u"_x0020_", u"nl-be", u"a.b", u"\u00e9t\u00e9", u"p:q"}) {
        ComPtr<IXMLDOMElement> e;
        EXPECT_EQ(doc->createElement(B(good).Get(), &e), S_OK) << Utf16ToUtf8(good);
    }
    // A control character, a lone high surrogate and U+FFFE cannot appear in XML text.
    const std::u16string control = u"a\u0001b", lone = std::u16string(u"a") + char16_t(0xD800);
    for (const std::u16string& bad : {control, lone, std::u16string(u"\uFFFE")}) {
        ComPtr<IXMLDOMText> t;
        EXPECT_EQ(doc->createTextNode(B(bad).Get(), &t), E_INVALIDARG);
    }
}

TEST(DomDocument, LoadFailuresReportAndKeepTheDocument)
{
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(LoadXml(doc.Get(), u"<keep/>"));
    struct Case {
        std::u16string_view text;
        LONG line;
    };
    for (const Case& c : {Case{u"<a>\n<b></a>", 2}, Case{u"", 1}, Case{u"<a/><b/>", 1}, Case{u"text<a/>", 1},
                          Case{u"<a x='1' x='2'/>", 1},
                          // Entities are never expanded, so a document declaring one is
                          // refused at the declaration, internal, external or parameter.
                          Case{u"<!DOCTYPE a [<!ENTITY m 'Kest'>]><a>&m;</a>", 1},
                          Case{u"<?xml version='1.0'?>\n<!DOCTYPE a [\n<!-- <!ENTITY x 'y'> -->\n"
                               u"<!ATTLIST a t CDATA '<!ENTITY'>\n<!ENTITY m \"Kest\">\n]>\n<a>&m;</a>",
                               5},
                          Case{u"<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><a>&e;</a>", 1},
                          Case{u"<!DOCTYPE a [\n<!ENTITY % p 'x'>]><a/>", 2}}) {
        // Every case must fail, report the line of the error, and leave the earlier tree in place.
        EXPECT_FALSE(LoadXml(doc.Get(), c.text)) << Utf16ToUtf8(c.text);
        ComPtr<IXMLDOMParseError> error;
        ASSERT_EQ(doc->get_parseError(&error), S_OK);
        LONG code = 0, line = 0;
        error->get_errorCode(&code);
        error->get_line(&line);
        EXPECT_EQ(code, XML_E_INVALID_DOCUMENT);
        EXPECT_EQ(line, c.line) << Utf16ToUtf8(c.text);
        EXPECT_EQ(Xml(Root(doc.Get()).Get()), "<keep/>");
    }
    // Markup beyond the bound is refused before any node is built.
    std::u16string many = u"<r>";
    // kMaxXmlDocumentTags children plus the root's own tags go past the bound.
    for (size_t i = 0; i < kMaxXmlDocumentTags; ++i) many += u"<a/>";
    EXPECT_FALSE(LoadXml(doc.Get(), many + u"</r>"));
    ComPtr<IXMLDOMParseError> tooLarge;
    ASSERT_EQ(doc->get_parseError(&tooLarge), S_OK);
    LONG tooLargeCode = 0;
    tooLarge->get_errorCode(&tooLargeCode);
    EXPECT_EQ(tooLargeCode, XML_E_DOCUMENT_TOO_LARGE);

    // A DOCTYPE without entities is read past; the tree holds no node of it.
    ASSERT_TRUE(LoadXml(doc.Get(), u"<!DOCTYPE a SYSTEM 'a.dtd' [<!ELEMENT a (#PCDATA)>]><a>x</a>"));
    ComPtr<IXMLDOMNode> first;
    // The DOCTYPE leaves no node, so the first child is the element.
    ASSERT_EQ(doc->get_firstChild(&first), S_OK);
    EXPECT_EQ(Xml(first.Get()), "<a>x</a>");

    TempDir dir("tyx-xml");
    VARIANT_BOOL ok = VARIANT_TRUE;
    // A missing file gives S_FALSE, a false flag and the Win32 file-not-found code as the parse
    // error.
    EXPECT_EQ(doc->load(PathVariant(dir / "missing.xml"), &ok), S_FALSE);
    EXPECT_EQ(ok, VARIANT_FALSE);
    ComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(doc->get_parseError(&error), S_OK);
    LONG code = 0;
    error->get_errorCode(&code);
    EXPECT_EQ(code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST(DomDocument, WhitespaceFollowsPreserveAndXmlSpace)
{
    const std::u16string_view text = u"<a>\n  <b> x </b>\n  <c xml:space='preserve'> </c>\n  <d> </d>\n</a>";
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(LoadXml(doc.Get(), text));
    ComPtr<IXMLDOMNode> a = Root(doc.Get());
    // By default the whitespace between the elements is dropped, leaving three children.
    EXPECT_EQ(ChildBaseNames(a.Get()).size(), 3u);
    ComPtr<IXMLDOMNode> b, c;
    a->get_firstChild(&b);
    b->get_nextSibling(&c);
    EXPECT_EQ(Str(&IXMLDOMNode::get_text, b.Get()), u"x");
    // Under xml:space='preserve' a single space is kept as the element's text.
    EXPECT_EQ(Str(&IXMLDOMNode::get_text, c.Get()), u" ");

    ASSERT_EQ(doc->put_preserveWhiteSpace(VARIANT_TRUE), S_OK);
    ASSERT_TRUE(LoadXml(doc.Get(), text));
    a = Root(doc.Get());
    // With whitespace preserved, the four whitespace runs between and around the elements become
    // nodes: seven children.
    EXPECT_EQ(ChildBaseNames(a.Get()).size(), 7u);
    ComPtr<IXMLDOMNode> space;
    a->get_firstChild(&space);
    space->get_nextSibling(&b);
    EXPECT_EQ(Str(&IXMLDOMNode::get_text, b.Get()), u" x ");
}

TEST(DomDocument, SaveAndLoadKeepTextsExactly)
{
    TempDir dir("tyx-xml");
    const std::string path = dir / "doc.xml";
    // Line breaks of both kinds, padding, a tab, characters outside the BMP, markup characters and
    // "]]>" must all come back unchanged.
    const std::u16string texts[] = {u"line 1\r\nline 2\rend", u" padded ", u"\t", u"\u00e4\u4e2d\U0001F600 &<>\"'",
                                    u"]]>"};
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ComPtr<IXMLDOMNode> docNode;
    ASSERT_EQ(doc.As(std::addressof(docNode)), S_OK);
    ComPtr<IXMLDOMElement> root = Append(doc.Get(), docNode.Get(), u"root");
    for (const auto& t : texts) {
        ComPtr<IXMLDOMElement> e = Append(doc.Get(), root.Get(), u"t");
        com::Variant preserve;
        preserve.vt = VT_BSTR;
        preserve.bstrVal = SysAllocString(u"preserve");
        // Each element is marked xml:space='preserve' so its whitespace survives loading it again.
        ASSERT_EQ(e->setAttribute(B(u"xml:space").Get(), preserve), S_OK);
        AppendText(doc.Get(), e.Get(), t);
    }
    ASSERT_EQ(doc->save(PathVariant(path)), S_OK);
    const std::string saved = tyx::testing::ReadFile(path);
    // The saved file must start with the UTF-8 declaration.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << saved;

    ComPtr<IXMLDOMDocument2> back = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(back->load(PathVariant(path), &ok), S_OK);
    ComPtr<IXMLDOMNode> e;
    ASSERT_EQ(Root(back.Get())->get_firstChild(&e), S_OK);
    for (const auto& t : texts) {
        ASSERT_TRUE(e);
        EXPECT_EQ(Str(&IXMLDOMNode::get_text, e.Get()), t);
        ComPtr<IXMLDOMNode> next;
        e->get_nextSibling(&next);
        e = next;
    }

    // A save that cannot be made leaves the old file as it was.
    EXPECT_TRUE(FAILED(doc->save(PathVariant(dir / "no-such-folder/doc.xml"))));
    ASSERT_TRUE(LoadXml(doc.Get(), u"<other/>"));
    ASSERT_EQ(doc->save(PathVariant(path)), S_OK);
    // The saved form writes an empty element as "<other />".
    EXPECT_NE(tyx::testing::ReadFile(path).find("<other />"), std::string::npos);
    // A single file in the folder: the failed save leaves nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// A save never writes what a load refuses: at the bound of tags the file is
// written and loads back; one tag more, or more bytes than a load takes,
// and the save fails, the old file kept.
TEST(DomDocument, SaveWritesNoDocumentALoadWouldRefuse)
{
    TempDir dir("tyx-xml-bound");
    const std::string path = dir / "doc.xml";
    // The saved form's '<': the declaration, the root's two tags and one per child.
    std::u16string text = u"<r>";
    text.reserve(4 * kMaxXmlDocumentTags);
    // Three fewer children than the bound, so the declaration, the root's two tags and the
    // children make exactly kMaxXmlDocumentTags.
    for (size_t i = 0; i < kMaxXmlDocumentTags - 3; ++i) text += u"<a/>";
    text += u"</r>";
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(LoadXml(doc.Get(), text));
    ASSERT_EQ(doc->save(PathVariant(path)), S_OK);
    ComPtr<IXMLDOMDocument2> back = NewDocument();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(back->load(PathVariant(path), &ok), S_OK);
    back.Reset();
    const std::string saved = tyx::testing::ReadFile(path);

    // One more child puts the saved form one tag over the bound, so the save fails and the file
    // keeps the earlier bytes.
    Append(doc.Get(), Root(doc.Get()).Get(), u"a");
    EXPECT_EQ(doc->save(PathVariant(path)), XML_E_DOCUMENT_TOO_LARGE);
    EXPECT_TRUE(tyx::testing::ReadFile(path) == saved);

    // 257 texts of 1 MiB.
    ASSERT_TRUE(LoadXml(doc.Get(), u"<r/>"));
    const std::u16string mebibyte(size_t(1) << 20, u'x');
    // One text more than the byte bound holds in whole MiB, so the saved form exceeds
    // kMaxXmlDocumentBytes.
    for (size_t i = 0; i <= kMaxXmlDocumentBytes >> 20; ++i)
        AppendText(doc.Get(), Append(doc.Get(), Root(doc.Get()).Get(), u"t").Get(), mebibyte);
    EXPECT_EQ(doc->save(PathVariant(path)), XML_E_DOCUMENT_TOO_LARGE);
    EXPECT_TRUE(tyx::testing::ReadFile(path) == saved);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(DomDocument, SavesThroughLinksAndNeverOverWhatIsNoFileAndLoadsNoFifo)
{
    TempDir dir("tyx-xml");
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(LoadXml(doc.Get(), u"<new/>"));
    tyx::testing::ExpectWritesOnlyRegularFiles(dir, [&](const std::string& path) {
        // The callback reports whether the save went through, for the helper to check against each
        // kind of path.
        return doc->save(PathVariant(path)) == S_OK;
    }, "doc.xml");
    tyx::testing::ExpectRefusesFifo(dir, [&](const std::string& path) {
        VARIANT_BOOL ok = VARIANT_TRUE;
        // A load counts as accepted when it returns S_OK or leaves the flag anything but false.
        return NewDocument()->load(PathVariant(path), &ok) == S_OK || ok != VARIANT_FALSE;
    });
}

TEST(DomDocument, LiveListsAndNodesOfAnEarlierLoad)
{
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(LoadXml(doc.Get(), u"<a><b/></a>"));
    ComPtr<IXMLDOMNode> a = Root(doc.Get());
    ComPtr<IXMLDOMNodeList> list;
    ASSERT_EQ(a->get_childNodes(&list), S_OK);
    ComPtr<IXMLDOMNode> item;
    // nextNode moves a cursor; the first call gives b.
    ASSERT_EQ(list->nextNode(&item), S_OK);
    Append(doc.Get(), a.Get(), u"c");
    LONG length = 0;
    list->get_length(&length);
    // The list is live: the node appended after it was taken counts in its length, and nextNode
    // reaches it.
    EXPECT_EQ(length, 2);
    ASSERT_EQ(list->nextNode(&item), S_OK);
    EXPECT_EQ(Str(&IXMLDOMNode::get_baseName, item.Get()), u"c");
    EXPECT_EQ(list->nextNode(&item), S_FALSE);

    ASSERT_TRUE(LoadXml(doc.Get(), u"<z/>"));
    // A new load detaches the old tree, and its nodes keep their children.
    EXPECT_EQ(Xml(a.Get()), "<a><b/><c/></a>");  // still whole, now detached
    ComPtr<IXMLDOMNode> parent;
    EXPECT_EQ(a->get_parentNode(&parent), S_FALSE);
    // The detached node belongs to the old tree and cannot be appended into the new one.
    EXPECT_EQ(Root(doc.Get())->appendChild(a.Get(), nullptr), E_INVALIDARG);
}

TEST(DomDocument, PutTextReplacesChildrenAndPropertiesRoundTrip)
{
    ComPtr<IXMLDOMDocument2> doc = NewDocument();
    ASSERT_TRUE(LoadXml(doc.Get(), u"<a><b>1</b>2</a>"));
    ComPtr<IXMLDOMNode> a = Root(doc.Get()), b;
    a->get_firstChild(&b);
    // put_text replaces all the element's children with a single text node.
    ASSERT_EQ(a->put_text(B(u"new").Get()), S_OK);
    EXPECT_EQ(Xml(a.Get()), "<a>new</a>");
    EXPECT_EQ(Xml(b.Get()), "<b>1</b>");  // the old child lives on, detached

    com::Variant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"XPath");
    ASSERT_EQ(doc->setProperty(B(u"SelectionLanguage").Get(), v), S_OK);
    com::Variant back;
    ASSERT_EQ(doc->getProperty(B(u"SelectionLanguage").Get(), &back), S_OK);
    EXPECT_EQ(com::ViewOf(back.bstrVal), u"XPath");
    com::Variant unset;
    // A property never set is refused, not given an empty value.
    EXPECT_EQ(doc->getProperty(B(u"Unset").Get(), &unset), E_INVALIDARG);

    ComPtr<IXMLDOMElement> e;
    ASSERT_EQ(a.As(std::addressof(e)), S_OK);
    com::Variant number;
    number.vt = VT_I4;
    number.lVal = 42;
    // A VT_I4 value is stored as text and read back as the string "42".
    ASSERT_EQ(e->setAttribute(B(u"n").Get(), number), S_OK);
    com::Variant got;
    ASSERT_EQ(e->getAttribute(B(u"n").Get(), &got), S_OK);
    EXPECT_EQ(com::ViewOf(got.bstrVal), u"42");
    EXPECT_EQ(e->removeAttribute(B(u"n").Get()), S_OK);
    com::Variant gone;
    // A removed attribute reads as S_FALSE with a VT_NULL value.
    EXPECT_EQ(e->getAttribute(B(u"n").Get(), &gone), S_FALSE);
    EXPECT_EQ(gone.vt, VT_NULL);
}

} // namespace
