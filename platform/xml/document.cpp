// The DOM document over pugixml.
//
// A document's nodes live in one pugi::xml_document (the store). Detached
// nodes (just created, or removed) are kept under a hidden element of the
// store, so that pugixml's moves within one document keep every node where
// it is in memory: a node object is a pointer into the store and stays valid
// however the tree changes. A load builds a new store; node objects of the
// old one keep it alive, detached from the document.
#include "platform/xml/msxml.h"

#include "platform/com/comobject.h"
#include "platform/com/dispatch.h"
#include "platform/com/objbase.h"
#include "platform/win/errors.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <pugixml.hpp>

namespace {

// Declared early because Store keeps a back-pointer to the document that owns it.
class DocumentImpl;

// Shared through shared_ptr by the document and every node object made from it. A store replaced
// by a load stays alive while any of its node objects remains.
struct Store {
    pugi::xml_document doc;
    pugi::xml_node parking;  // parent of the detached nodes; never shown
    // Keyed by the pugixml node, so Wrap hands back the same object for the same node. Attach adds
    // an entry and the ChildNode destructor erases it.
    std::unordered_map<pugi::xml_node_struct*, IXMLDOMNode*> live;  // node objects, not counted
    // Cleared by the DocumentImpl destructor, so later reads find null rather than a destroyed
    // document.
    DocumentImpl* owner = nullptr;
    bool current = true;        // false once the document has loaded other content
    // ChildList compares it with its cached value. removeChild, Insert, put_text and a successful
    // Parse raise it.
    std::uint64_t generation = 0;  // counts changes of child lists

    // Prepends, so the parking element is the document node's first child. It is never a child of
    // anything else. Returns false when pugixml cannot allocate the node or its name.
    bool AddParking()
    {
        parking = doc.prepend_child(pugi::node_element);
        return parking && parking.set_name("tyx-detached");
    }
};

// What every node object of ours holds; found from an interface pointer
// with dynamic_cast.
struct NodeState {
    // The virtual destructor makes NodeState polymorphic, which the dynamic_cast in StateOf needs.
    virtual ~NodeState() = default;
    std::shared_ptr<Store> store;
    pugi::xml_node node;
};

// Gives null for a null pointer and for an object not made here, so callers refuse such nodes with
// E_INVALIDARG.
NodeState* StateOf(IUnknown* p) noexcept
{
    return p ? dynamic_cast<NodeState*>(p) : nullptr;
}

// ---- helpers ----

HRESULT OutBstr(std::u16string_view text, BSTR* out) noexcept
{
    // The length is passed explicitly, so the text need not end in a NUL. A failed allocation
    // leaves *out null and gives E_OUTOFMEMORY.
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// *out is nulled first, so the caller sees null when the conversion throws.
HRESULT OutBstrUtf8(std::string_view text, BSTR* out) noexcept
{
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
        return OutBstr(Utf8ToUtf16(text), out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Used for "no such node": the result is null and S_FALSE, not an error.
template <class T> HRESULT OutNull(T** out) noexcept
{
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_FALSE;
}

bool IsXmlSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True for an empty string as well.
bool AllSpace(const char* s) noexcept
{
    for (; *s; ++s)
        if (!IsXmlSpace(*s)) return false;
    return true;
}

bool IsText(pugi::xml_node n) noexcept
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The parking element sits only among the document node's children. Each of these steps therefore
// skips at most one node, and only at the top level.
pugi::xml_node VisibleFirst(const Store& s, pugi::xml_node n)
{
    pugi::xml_node c = n.first_child();
    return c == s.parking ? c.next_sibling() : c;
}
pugi::xml_node VisibleLast(const Store& s, pugi::xml_node n)
{
    pugi::xml_node c = n.last_child();
    return c == s.parking ? c.previous_sibling() : c;
}
pugi::xml_node VisibleNext(const Store& s, pugi::xml_node n)
{
    pugi::xml_node c = n.next_sibling();
    return c == s.parking ? c.next_sibling() : c;
}
pugi::xml_node VisiblePrevious(const Store& s, pugi::xml_node n)
{
    pugi::xml_node c = n.previous_sibling();
    return c == s.parking ? c.previous_sibling() : c;
}
// There is no parent for the document node, for the top of a detached subtree, or for a top-level
// node of a store the document has replaced by a load.
pugi::xml_node VisibleParent(const Store& s, pugi::xml_node n)
{
    if (n.type() == pugi::node_document) return {};
    pugi::xml_node p = n.parent();
    if (p == s.parking) return {};
    if (p.type() == pugi::node_document && !s.current) return {};
    return p;
}

// Whether xml:space="preserve" is in scope at n.
bool PreserveInScope(pugi::xml_node n)
{
    // Walks up past non-elements. The nearest element carrying xml:space decides, so a value other
    // than "preserve" on a closer element ends the search with false.
    for (; n; n = n.parent()) {
        if (n.type() != pugi::node_element) continue;
        if (pugi::xml_attribute a = n.attribute("xml:space")) return std::strcmp(a.value(), "preserve") == 0;
    }
    return false;
}

// Frees a detached subtree once no node object points into it. Leaves go
// first, so pugixml never recurses (input may nest deeply).
void FreeIfUnused(Store& s, pugi::xml_node top)
{
    // Acts only on a direct child of the parking element. A null top (from DetachedTop on an
    // attached node) returns at once.
    if (!top || top.parent() != s.parking) return;
    if (!s.live.empty()) {
        std::vector<pugi::xml_node> stack{top};
        while (!stack.empty()) {
            pugi::xml_node n = stack.back();
            stack.pop_back();
            // One live node object anywhere in the subtree keeps the whole subtree.
            if (s.live.count(n.internal_object())) return;
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) stack.push_back(c);
        }
    }
    // Post-order removal: a node is removed only once it has no children. Removing the last leaf
    // lets its parent go on to its next first child, so each remove_child frees one node.
    std::vector<pugi::xml_node> path{top};
    while (!path.empty()) {
        pugi::xml_node n = path.back();
        if (pugi::xml_node c = n.first_child()) {
            path.push_back(c);
        } else {
            path.pop_back();
            n.parent().remove_child(n);
        }
    }
}

// The detached subtree a node lies in, if any.
pugi::xml_node DetachedTop(const Store& s, pugi::xml_node n)
{
    // Returns the ancestor (or n itself) that is a direct child of the parking element, or null
    // when n is attached to the tree.
    for (pugi::xml_node p = n.parent(); p; n = p, p = p.parent())
        if (p == s.parking) return n;
    return {};
}

// Serialises with a CR as a character reference: XML readers turn a literal
// CR into LF. (Only texts can hold one here: attributes are escaped by
// pugixml, and CDATA from a parse holds none after line-end handling.)
struct XmlStringWriter final : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override
    {
        std::string_view rest(static_cast<const char*>(data), size);
        // For "a\rb" the loop appends "a", then "&#13;", then leaves "b" to the final append.
        for (size_t cr; (cr = rest.find('\r')) != std::string_view::npos; rest.remove_prefix(cr + 1)) {
            out.append(rest.substr(0, cr));
            out += "&#13;";
        }
        out.append(rest);
    }
};

// True when any element, or the root, has both text and element children. save then writes without
// indentation, because indenting would add whitespace among those texts.
bool HasMixedContent(const Store& s, pugi::xml_node root)
{
    std::vector<pugi::xml_node> stack{root};
    while (!stack.empty()) {
        pugi::xml_node n = stack.back();
        stack.pop_back();
        bool text = false, element = false;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (c == s.parking) continue;
            if (IsText(c)) text = true;
            if (c.type() == pugi::node_element) {
                element = true;
                stack.push_back(c);
            }
        }
        if (text && element) return true;
    }
    return false;
}

void Print(const Store& s, pugi::xml_node n, XmlStringWriter& w, bool indent)
{
    const unsigned flags = indent ? pugi::format_indent : pugi::format_raw;
    // The document node is printed child by child through the Visible helpers so that the parking
    // element never appears. Indentation uses one tab per level.
    if (n.type() == pugi::node_document) {
        for (pugi::xml_node c = VisibleFirst(s, n); c; c = VisibleNext(s, c)) c.print(w, "\t", flags);
    } else {
        n.print(w, "\t", flags);
    }
}

// Text of n and its descendants.
std::string TextOf(const Store& s, pugi::xml_node n)
{
    // A text node gives its own value. Otherwise children are pushed last-first, so they pop in
    // document order and the texts join in reading order.
    if (IsText(n)) return n.value();
    std::string text;
    std::vector<pugi::xml_node> stack;
    for (pugi::xml_node c = VisibleLast(s, n); c; c = VisiblePrevious(s, c)) stack.push_back(c);
    while (!stack.empty()) {
        pugi::xml_node c = stack.back();
        stack.pop_back();
        if (IsText(c)) {
            text += c.value();
        } else {
            for (pugi::xml_node g = c.last_child(); g; g = g.previous_sibling()) stack.push_back(g);
        }
    }
    return text;
}

// Strips only space, tab, LF and CR from both ends; an all-space string becomes empty.
std::string_view Trim(std::string_view s) noexcept
{
    while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The UTF-8 form of a caller's text; false when XML cannot carry it.
bool ToXmlUtf8(std::u16string_view text, std::string& out)
{
    // Fails for characters XML cannot hold (most controls, lone surrogates, U+FFFE, U+FFFF) or
    // when the strict conversion refuses the text.
    return xml::IsValidXmlText(text) && Utf16ToUtf8Strict(text, out);
}

// A BSTR is taken as it is. Other types go through VariantChangeType, and its failure code is
// returned unchanged.
HRESULT VariantToText(const VARIANT& v, std::u16string& out) noexcept
{
    if (v.vt == VT_BSTR) {
        out.assign(com::ViewOf(v.bstrVal));
        return S_OK;
    }
    com::Variant text;
    const HRESULT hr = VariantChangeType(&text, &v, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    out.assign(com::ViewOf(text.bstrVal));
    return S_OK;
}

// Accepts a BSTR, a BSTR by reference, or a VARIANT by reference holding either; other types give
// E_INVALIDARG. A Win32 error from the path conversion comes back as an HRESULT.
HRESULT PathOf(const VARIANT& v, std::string& path) noexcept
{
    const VARIANT* p = &v;
    if (p->vt == (VT_VARIANT | VT_BYREF) && p->pvarVal) p = p->pvarVal;
    std::u16string_view wide;
    if (p->vt == VT_BSTR)
        wide = com::ViewOf(p->bstrVal);
    else if (p->vt == (VT_BSTR | VT_BYREF) && p->pbstrVal)
        wide = com::ViewOf(*p->pbstrVal);
    else
        return E_INVALIDARG;
    const DWORD err = PosixPathFromWide(wide, path);
    return err ? HRESULT_FROM_WIN32(err) : S_OK;
}

HRESULT ErrnoResult(int err) noexcept
{
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err));
}

template <class I> using DispatchStub = com::DispatchWithoutMembers<I>;

HRESULT Wrap(const std::shared_ptr<Store>& store, pugi::xml_node n, IXMLDOMNode** out) noexcept;

// Wrap's S_FALSE for a null node passes through with *out null. Otherwise the result is the node's
// interface I, taken by QueryInterface.
template <class I> HRESULT WrapAs(const std::shared_ptr<Store>& store, pugi::xml_node n, I** out) noexcept
{
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IXMLDOMNode> node;
    const HRESULT hr = Wrap(store, n, &node);
    if (hr != S_OK) return hr;
    return node->QueryInterface(IidOf<I>, reinterpret_cast<void**>(out));
}

// ---- the node methods shared by every kind ----

template <class I> class NodeImpl : public DispatchStub<I>, public NodeState {
public:
    // Document, text and CDATA nodes report fixed DOM names; every other kind reports pugixml's
    // name.
    HRESULT get_nodeName(BSTR* name) override
    {
        switch (node.type()) {
        case pugi::node_document: return OutBstr(u"#document", name);
        case pugi::node_pcdata: return OutBstr(u"#text", name);
        case pugi::node_cdata: return OutBstr(u"#cdata-section", name);
        default: return OutBstrUtf8(node.name(), name);
        }
    }
    // A node other than text or CDATA has a null value with S_OK, not an error.
    HRESULT get_nodeValue(VARIANT* value) override
    {
        if (!value) return E_POINTER;
        VariantInit(value);
        if (!IsText(node)) {
            value->vt = VT_NULL;
            return S_OK;
        }
        const HRESULT hr = OutBstrUtf8(node.value(), &value->bstrVal);
        if (SUCCEEDED(hr)) value->vt = VT_BSTR;
        return hr;
    }
    // Only text and CDATA nodes take a value; any other kind gives E_FAIL.
    HRESULT put_nodeValue(VARIANT value) override
    {
        if (!IsText(node)) return E_FAIL;
        try {
            std::u16string text;
            const HRESULT hr = VariantToText(value, text);
            if (FAILED(hr)) return hr;
            return SetValue(text);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT get_nodeType(DOMNodeType* type) override
    {
        if (!type) return E_POINTER;
        switch (node.type()) {
        case pugi::node_document: *type = NODE_DOCUMENT; break;
        case pugi::node_element: *type = NODE_ELEMENT; break;
        case pugi::node_pcdata: *type = NODE_TEXT; break;
        case pugi::node_cdata: *type = NODE_CDATA_SECTION; break;
        // A pugixml kind with no mapping above reports NODE_INVALID.
        default: *type = NODE_INVALID; break;
        }
        return S_OK;
    }
    HRESULT get_parentNode(IXMLDOMNode** parent) override { return Wrap(store, VisibleParent(*store, node), parent); }
    HRESULT get_childNodes(IXMLDOMNodeList** children) override;
    HRESULT get_firstChild(IXMLDOMNode** child) override { return Wrap(store, VisibleFirst(*store, node), child); }
    HRESULT get_lastChild(IXMLDOMNode** child) override { return Wrap(store, VisibleLast(*store, node), child); }
    HRESULT get_previousSibling(IXMLDOMNode** sibling) override
    {
        // Needed because a detached top's pugixml siblings are other detached nodes under the
        // parking element. Those, and the document's siblings, must not show.
        if (!VisibleParent(*store, node)) return OutNull(sibling);
        return Wrap(store, VisiblePrevious(*store, node), sibling);
    }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override
    {
        if (!VisibleParent(*store, node)) return OutNull(sibling);
        return Wrap(store, VisibleNext(*store, node), sibling);
    }
    // An empty or null refChild means append. A VT_UNKNOWN or VT_DISPATCH holding null also
    // appends. Other variant types are refused.
    HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** outNewChild) override
    {
        if (outNewChild) *outNewChild = nullptr;
        IUnknown* ref = nullptr;
        if (refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH)
            ref = refChild.punkVal;
        else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL)
            return E_INVALIDARG;
        ComPtr<IXMLDOMNode> refNode;
        if (ref && FAILED(ref->QueryInterface(&refNode))) return E_INVALIDARG;
        return Insert(newChild, refNode.Get(), outNewChild);
    }
    // The child must be a visible child of this node in the same store. It is moved under the
    // parking element rather than freed, so the caller's reference stays valid. Its destructor
    // frees the subtree later.
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** oldChild) override
    {
        if (oldChild) *oldChild = nullptr;
        NodeState* c = StateOf(child);
        if (!c) return E_INVALIDARG;
        if (c->store != store || VisibleParent(*store, c->node) != node) return E_INVALIDARG;
        if (!store->parking.append_move(c->node)) return E_FAIL;
        ++store->generation;
        if (oldChild) {
            *oldChild = child;
            child->AddRef();
        }
        return S_OK;
    }
    HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override
    {
        if (outNewChild) *outNewChild = nullptr;
        return Insert(newChild, nullptr, outNewChild);
    }
    // S_FALSE along with VARIANT_FALSE when there are no visible children.
    HRESULT hasChildNodes(VARIANT_BOOL* has) override
    {
        if (!has) return E_POINTER;
        const bool any = static_cast<bool>(VisibleFirst(*store, node));
        *has = any ? VARIANT_TRUE : VARIANT_FALSE;
        return any ? S_OK : S_FALSE;
    }
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override;
    HRESULT get_text(BSTR* text) override
    {
        if (!text) return E_POINTER;
        *text = nullptr;
        try {
            const std::string all = TextOf(*store, node);
            std::string_view shown = all;
            // Unless whitespace is preserved, leading and trailing whitespace of the joined text
            // is cut; inner whitespace stays.
            if (!PreservesSpace()) shown = Trim(shown);
            return OutBstrUtf8(shown, text);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // A text node just takes the new value. An element loses every child, each freed unless a node
    // object still points into it, and gets one text child unless the text is empty. The text is
    // checked before anything is removed, so bad text leaves the children as they were.
    HRESULT put_text(BSTR text) override
    {
        try {
            if (IsText(node)) return SetValue(com::ViewOf(text));
            if (node.type() != pugi::node_element) return E_FAIL;
            std::string utf8;
            if (!ToXmlUtf8(com::ViewOf(text), utf8)) return E_INVALIDARG;
            // An element's children never include the parking element, so plain first_child is
            // enough here.
            while (pugi::xml_node c = node.first_child()) {
                if (!store->parking.append_move(c)) return E_FAIL;
                FreeIfUnused(*store, c);
            }
            ++store->generation;
            if (!utf8.empty()) {
                pugi::xml_node t = node.append_child(pugi::node_pcdata);
                if (!t || !t.set_value(utf8.c_str())) return E_OUTOFMEMORY;
            }
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // Prints this node in raw form, with no XML declaration and no indentation.
    HRESULT get_xml(BSTR* xml) override
    {
        if (!xml) return E_POINTER;
        *xml = nullptr;
        try {
            XmlStringWriter w;
            Print(*store, node, w, false);
            return OutBstrUtf8(w.out, xml);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // The prefix is the part of the name before ':'. "xml" is fixed; any other prefix looks for
    // xmlns:prefix (or xmlns without one) on this element and then on each ancestor element. For
    // "a:b" it looks for xmlns:a. If none is found, the result is an empty string.
    HRESULT get_namespaceURI(BSTR* uri) override
    {
        if (!uri) return E_POINTER;
        *uri = nullptr;
        if (node.type() != pugi::node_element) return OutBstr(u"", uri);
        try {
            const std::string_view name = node.name();
            const size_t colon = name.find(':');
            const std::string prefix(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon));
            if (prefix == "xml") return OutBstr(u"http://www.w3.org/XML/1998/namespace", uri);
            const std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
            // The walk stops at the first ancestor that is not an element, such as the document
            // node or the parking element.
            for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent())
                if (pugi::xml_attribute a = n.attribute(attr.c_str())) return OutBstrUtf8(a.value(), uri);
            return OutBstr(u"", uri);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // Nodes other than elements, and names without ':', give an empty string.
    HRESULT get_prefix(BSTR* prefix) override
    {
        const std::string_view name = node.type() == pugi::node_element ? node.name() : "";
        const size_t colon = name.find(':');
        return OutBstrUtf8(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon), prefix);
    }
    // "a:b" gives "b"; a name without ':' is given whole.
    HRESULT get_baseName(BSTR* name) override
    {
        const std::string_view full = node.type() == pugi::node_element ? node.name() : "";
        const size_t colon = full.find(':');
        return OutBstrUtf8(colon == std::string_view::npos ? full : full.substr(colon + 1), name);
    }

protected:
    virtual bool PreservesSpace() const;

    // The text is checked and converted before pugixml sees it. A refused set_value is reported as
    // out of memory.
    HRESULT SetValue(std::u16string_view text)
    {
        std::string utf8;
        if (!ToXmlUtf8(text, utf8)) return E_INVALIDARG;
        return node.set_value(utf8.c_str()) ? S_OK : E_OUTOFMEMORY;
    }

    // The checks run in order: same store, a parent that can hold children, no document as child,
    // no cycle, a valid reference child, and the document's one-element rule. No check moves
    // anything, so a refused insert leaves the tree unchanged.
    HRESULT Insert(IXMLDOMNode* newChild, IXMLDOMNode* ref, IXMLDOMNode** outNewChild)
    {
        NodeState* c = StateOf(newChild);
        if (!c || c->store != store) return E_INVALIDARG;
        if (node.type() != pugi::node_element && node.type() != pugi::node_document) return E_FAIL;
        if (c->node.type() == pugi::node_document) return E_INVALIDARG;
        // The walk starts at this node itself, so inserting a node into itself is refused too.
        for (pugi::xml_node a = node; a; a = a.parent())
            if (a == c->node) return E_INVALIDARG;  // a node into its own subtree
        pugi::xml_node before;
        if (ref) {
            NodeState* r = StateOf(ref);
            if (!r || r->store != store || VisibleParent(*store, r->node) != node) return E_INVALIDARG;
            before = r->node;
        }
        // The document accepts only elements, and only when no other element is already there.
        // Moving the current document element again is allowed.
        if (node.type() == pugi::node_document) {
            if (c->node.type() != pugi::node_element) return E_FAIL;
            for (pugi::xml_node e = VisibleFirst(*store, node); e; e = VisibleNext(*store, e))
                if (e.type() == pugi::node_element && e != c->node) return E_FAIL;  // one document element
        }
        // Inserting a node before itself skips the move but still succeeds.
        if (before != c->node) {
            // The new child may come from the parking element or from another parent. A move
            // within the one pugixml document keeps the node at the same address.
            const pugi::xml_node moved = before ? node.insert_move_before(c->node, before) : node.append_move(c->node);
            if (!moved) return E_FAIL;
        }
        ++store->generation;
        if (outNewChild) {
            *outNewChild = newChild;
            newChild->AddRef();
        }
        return S_OK;
    }
};

// ---- node lists ----

class ChildList final : public com::ComObject<ChildList, DispatchStub<IXMLDOMNodeList>,
                                              com::Alias<IDispatch, DispatchStub<IXMLDOMNodeList>>> {
public:
    // owner_ holds the parent's node object, so the parent stays registered and is not freed while
    // the list uses parent_.
    void Init(ComPtr<IUnknown> owner, std::shared_ptr<Store> store, pugi::xml_node parent)
    {
        owner_ = std::move(owner);
        store_ = std::move(store);
        parent_ = parent;
    }
    // A negative index gives S_FALSE. An index past the end makes At return null, which Wrap also
    // turns into S_FALSE.
    HRESULT get_item(LONG index, IXMLDOMNode** item) override
    {
        if (!item) return E_POINTER;
        *item = nullptr;
        if (index < 0) return S_FALSE;
        return Wrap(store_, At(index), item);
    }
    // Counted on every call by walking all visible children.
    HRESULT get_length(LONG* length) override
    {
        if (!length) return E_POINTER;
        LONG n = 0;
        for (pugi::xml_node c = VisibleFirst(*store_, parent_); c; c = VisibleNext(*store_, c)) ++n;
        *length = n;
        return S_OK;
    }
    HRESULT nextNode(IXMLDOMNode** next) override
    {
        if (!next) return E_POINTER;
        *next = nullptr;
        // The cursor moves only when an item was found, so at the end it stays there.
        const HRESULT hr = Wrap(store_, At(cursor_), next);
        if (hr == S_OK) ++cursor_;
        return hr;
    }
    HRESULT reset() override
    {
        cursor_ = 0;
        return S_OK;
    }

private:
    // Walks from the last place asked for while the children are unchanged,
    // so that reading the items in order costs one step each.
    pugi::xml_node At(LONG index)
    {
        // Restarts from the first child when the tree changed, when the cache ran off the end, or
        // when the index went back. Reading items 0, 1, 2 takes one step each; asking for 1 after
        // 2 walks from the start again.
        if (cacheGeneration_ != store_->generation || !cacheNode_ || index < cacheIndex_) {
            cacheGeneration_ = store_->generation;
            cacheIndex_ = 0;
            cacheNode_ = VisibleFirst(*store_, parent_);
        }
        while (cacheNode_ && cacheIndex_ < index) {
            cacheNode_ = VisibleNext(*store_, cacheNode_);
            ++cacheIndex_;
        }
        return cacheNode_;
    }

    ComPtr<IUnknown> owner_;
    std::shared_ptr<Store> store_;
    pugi::xml_node parent_;
    // nextNode's position, kept apart from the cache that At uses for any index.
    LONG cursor_ = 0;
    std::uint64_t cacheGeneration_ = 0;
    LONG cacheIndex_ = 0;
    pugi::xml_node cacheNode_;
};

// ---- element and text nodes ----

// A node object other than the document: registered in its store for as
// long as it lives.
template <class Derived, class I> class ChildNode : public NodeImpl<I> {
public:
    void Attach(ComPtr<DocumentImpl> doc, std::shared_ptr<Store> s, pugi::xml_node n, IXMLDOMNode* self);
    // A store is null when Attach never ran. Otherwise the entry is removed first, so FreeIfUnused
    // does not count this object and can free the detached subtree it was the last user of.
    ~ChildNode() override
    {
        if (!this->store) return;
        this->store->live.erase(this->node.internal_object());
        // DetachedTop is null for an attached node, so nothing is freed then.
        FreeIfUnused(*this->store, DetachedTop(*this->store, this->node));
    }

protected:
    bool PreservesSpace() const override;
    // A counted reference to the document, taken from the store's owner when the object was made.
    // The document's whitespace setting stays reachable as long as this node object lives.
    ComPtr<DocumentImpl> doc_;
};

class ElementNode final
    : public com::ComObject<ElementNode, ChildNode<ElementNode, IXMLDOMElement>,
                            com::Alias<IXMLDOMNode, ChildNode<ElementNode, IXMLDOMElement>>,
                            com::Alias<IDispatch, ChildNode<ElementNode, IXMLDOMElement>>> {
public:
    // The full qualified name, prefix included.
    HRESULT get_tagName(BSTR* name) override { return OutBstrUtf8(node.name(), name); }
    // A missing attribute gives VT_NULL with S_FALSE. Lookup is by exact UTF-8 name.
    HRESULT getAttribute(BSTR name, VARIANT* value) override
    {
        if (!value) return E_POINTER;
        VariantInit(value);
        value->vt = VT_NULL;
        try {
            const pugi::xml_attribute a = node.attribute(Utf16ToUtf8(com::ViewOf(name)).c_str());
            if (!a) return S_FALSE;
            const HRESULT hr = OutBstrUtf8(a.value(), &value->bstrVal);
            if (FAILED(hr)) return hr;
            value->vt = VT_BSTR;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // The name is checked by the element-name rules. An existing attribute is overwritten in
    // place, so setting a name twice never makes a duplicate.
    HRESULT setAttribute(BSTR name, VARIANT value) override
    {
        try {
            if (!xml::IsValidElementName(com::ViewOf(name))) return E_INVALIDARG;
            std::u16string text;
            HRESULT hr = VariantToText(value, text);
            if (FAILED(hr)) return hr;
            std::string key, utf8;
            if (!Utf16ToUtf8Strict(com::ViewOf(name), key) || !ToXmlUtf8(text, utf8)) return E_INVALIDARG;
            pugi::xml_attribute a = node.attribute(key.c_str());
            if (!a) a = node.append_attribute(key.c_str());
            return a && a.set_value(utf8.c_str()) ? S_OK : E_OUTOFMEMORY;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // S_FALSE when the element has no attribute of that name.
    HRESULT removeAttribute(BSTR name) override
    {
        try {
            return node.remove_attribute(Utf16ToUtf8(com::ViewOf(name)).c_str()) ? S_OK : S_FALSE;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
};

template <class Derived, class I> class CharacterNode : public ChildNode<Derived, I> {
public:
    HRESULT get_data(BSTR* data) override { return OutBstrUtf8(this->node.value(), data); }
    HRESULT put_data(BSTR data) override
    {
        try {
            return this->SetValue(com::ViewOf(data));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // Counted in UTF-16 units, so a character above U+FFFF counts as 2.
    HRESULT get_length(LONG* length) override
    {
        if (!length) return E_POINTER;
        try {
            *length = static_cast<LONG>(Utf8ToUtf16(this->node.value()).size());
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
};

class TextNode final
    : public com::ComObject<TextNode, CharacterNode<TextNode, IXMLDOMText>,
                            com::Alias<IXMLDOMCharacterData, CharacterNode<TextNode, IXMLDOMText>>,
                            com::Alias<IXMLDOMNode, CharacterNode<TextNode, IXMLDOMText>>,
                            com::Alias<IDispatch, CharacterNode<TextNode, IXMLDOMText>>> {
};

// Also answers as IXMLDOMText, since a CDATA section is a kind of text in the DOM.
class CDataNode final
    : public com::ComObject<CDataNode, CharacterNode<CDataNode, IXMLDOMCDATASection>,
                            com::Alias<IXMLDOMText, CharacterNode<CDataNode, IXMLDOMCDATASection>>,
                            com::Alias<IXMLDOMCharacterData, CharacterNode<CDataNode, IXMLDOMCDATASection>>,
                            com::Alias<IXMLDOMNode, CharacterNode<CDataNode, IXMLDOMCDATASection>>,
                            com::Alias<IDispatch, CharacterNode<CDataNode, IXMLDOMCDATASection>>> {
};

// ---- the parse error ----

struct ParseOutcome {
    // A code of zero means the last load succeeded or none has run.
    LONG code = 0;
    std::u16string url, reason, srcText;
    LONG line = 0, linepos = 0, filepos = 0;
};

// Holds a copy of the document's outcome taken when it was asked for; later loads do not change
// it.
class ParseError final : public com::ComObject<ParseError, DispatchStub<IXMLDOMParseError>,
                                               com::Alias<IDispatch, DispatchStub<IXMLDOMParseError>>> {
public:
    ParseOutcome outcome;
    HRESULT get_errorCode(LONG* code) override { return Long(outcome.code, code); }
    HRESULT get_url(BSTR* url) override { return OutBstr(outcome.url, url); }
    HRESULT get_reason(BSTR* reason) override { return OutBstr(outcome.reason, reason); }
    HRESULT get_srcText(BSTR* text) override { return OutBstr(outcome.srcText, text); }
    HRESULT get_line(LONG* line) override { return Long(outcome.line, line); }
    HRESULT get_linepos(LONG* pos) override { return Long(outcome.linepos, pos); }
    HRESULT get_filepos(LONG* pos) override { return Long(outcome.filepos, pos); }

private:
    // S_FALSE when the value is zero, as for errorCode after a successful load.
    static HRESULT Long(LONG v, LONG* out)
    {
        if (!out) return E_POINTER;
        *out = v;
        return v ? S_OK : S_FALSE;
    }
};

// ---- the document ----

class DocumentImpl final
    : public com::ComObject<DocumentImpl, NodeImpl<IXMLDOMDocument2>,
                            com::Alias<IXMLDOMDocument, NodeImpl<IXMLDOMDocument2>>,
                            com::Alias<IXMLDOMNode, NodeImpl<IXMLDOMDocument2>>,
                            com::Alias<IDispatch, NodeImpl<IXMLDOMDocument2>>> {
public:
    // Every document starts with a store of its own that holds the parking element; node is that
    // store's document node.
    HRESULT FinalConstruct()
    {
        store = std::make_shared<Store>();
        store->owner = this;
        if (!store->AddParking()) return E_OUTOFMEMORY;
        node = store->doc;
        return S_OK;
    }
    ~DocumentImpl() override
    {
        if (store) store->owner = nullptr;
    }

    bool PreserveWhiteSpace() const { return preserveWhiteSpace_; }

    // The first visible element child, or S_FALSE when the document has none.
    HRESULT get_documentElement(IXMLDOMElement** element) override
    {
        if (!element) return E_POINTER;
        *element = nullptr;
        for (pugi::xml_node c = VisibleFirst(*store, node); c; c = VisibleNext(*store, c))
            if (c.type() == pugi::node_element) return WrapAs(store, c, element);
        return S_FALSE;
    }
    // A different current document element is detached first and freed unless still referenced.
    // The loop stops after it, as there is at most one. appendChild then puts the new element in.
    HRESULT putref_documentElement(IXMLDOMElement* element) override
    {
        NodeState* e = StateOf(element);
        if (!e || e->store != store || e->node.type() != pugi::node_element) return E_INVALIDARG;
        for (pugi::xml_node c = VisibleFirst(*store, node); c; c = VisibleNext(*store, c)) {
            if (c.type() != pugi::node_element || c == e->node) continue;
            if (!store->parking.append_move(c)) return E_FAIL;
            FreeIfUnused(*store, c);
            break;
        }
        return appendChild(element, nullptr);
    }
    // The new element is made under the parking element, so it exists detached. It is freed when
    // its last object goes if it was never inserted.
    HRESULT createElement(BSTR tagName, IXMLDOMElement** element) override
    {
        if (!element) return E_POINTER;
        *element = nullptr;
        if (!xml::IsValidElementName(com::ViewOf(tagName))) return E_INVALIDARG;
        try {
            std::string name;
            if (!Utf16ToUtf8Strict(com::ViewOf(tagName), name)) return E_INVALIDARG;
            pugi::xml_node n = store->parking.append_child(pugi::node_element);
            if (!n || !n.set_name(name.c_str())) return E_OUTOFMEMORY;
            return WrapAs(store, n, element);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT createTextNode(BSTR data, IXMLDOMText** text) override
    {
        if (!text) return E_POINTER;
        *text = nullptr;
        try {
            std::string utf8;
            if (!ToXmlUtf8(com::ViewOf(data), utf8)) return E_INVALIDARG;
            pugi::xml_node n = store->parking.append_child(pugi::node_pcdata);
            if (!n || !n.set_value(utf8.c_str())) return E_OUTOFMEMORY;
            return WrapAs(store, n, text);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    // The URL is recorded only for a plain BSTR source. An unreadable or oversized file is
    // reported through parseError with S_FALSE. A bad argument type returns its error directly.
    HRESULT load(VARIANT source, VARIANT_BOOL* success) override
    {
        if (success) *success = VARIANT_FALSE;
        try {
            std::u16string url;
            if (source.vt == VT_BSTR) url.assign(com::ViewOf(source.bstrVal));
            std::string path;
            HRESULT hr = PathOf(source, path);
            if (FAILED(hr)) return hr;
            std::string bytes;
            hr = ReadWhole(path, bytes);
            if (FAILED(hr)) {
                Fail(hr, url, hr == XML_E_DOCUMENT_TOO_LARGE ? u"The document is too large." : u"The file cannot be read.");
                return S_FALSE;
            }
            return Parse(bytes, pugi::encoding_auto, url, success);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT get_parseError(IXMLDOMParseError** error) override
    {
        if (!error) return E_POINTER;
        *error = nullptr;
        try {
            ComPtr<ParseError> e = ParseError::Make();
            e->outcome = outcome_;
            return e->QueryInterface(IID_IXMLDOMParseError, reinterpret_cast<void**>(error));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT loadXML(BSTR xmlText, VARIANT_BOOL* success) override
    {
        if (success) *success = VARIANT_FALSE;
        try {
            const std::u16string_view text = com::ViewOf(xmlText);
            // A UTF-16 unit becomes at most 3 UTF-8 bytes, so text within a third of the byte
            // limit always converts within it. Longer text is refused even when it would fit.
            if (text.size() > kMaxXmlDocumentBytes / 3) {
                Fail(XML_E_DOCUMENT_TOO_LARGE, u"", u"The document is too large.");
                return S_FALSE;
            }
            return Parse(Utf16ToUtf8(text), pugi::encoding_utf8, u"", success);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT save(VARIANT destination) override
    {
        try {
            std::string path;
            HRESULT hr = PathOf(destination, path);
            if (FAILED(hr)) return hr;
            XmlStringWriter w;
            w.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
            // Indents unless some element mixes text with elements.
            Print(*store, node, w, !HasMixedContent(*store, node));
            // The output always holds the declaration, so back() has a character to read.
            if (w.out.back() != '\n') w.out += '\n';
            // Nothing is written that a load would refuse: markup is the only
            // '<' of the text (texts and attributes escape theirs).
            if (w.out.size() > kMaxXmlDocumentBytes ||
                static_cast<size_t>(std::count(w.out.begin(), w.out.end(), '<')) > kMaxXmlDocumentTags)
                return XML_E_DOCUMENT_TOO_LARGE;
            // The limits above hold for every write, so any file saved here fits the limits load
            // applies.
            return WriteReplacing(path, w.out);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT get_async(VARIANT_BOOL* async) override { return Bool(async_, async); }
    HRESULT put_async(VARIANT_BOOL async) override
    {
        async_ = async != VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_preserveWhiteSpace(VARIANT_BOOL* preserve) override { return Bool(preserveWhiteSpace_, preserve); }
    HRESULT put_preserveWhiteSpace(VARIANT_BOOL preserve) override
    {
        preserveWhiteSpace_ = preserve != VARIANT_FALSE;
        return S_OK;
    }
    // Any name is accepted and a copy of the value is kept. In this class only getProperty reads
    // them back.
    HRESULT setProperty(BSTR name, VARIANT value) override
    {
        try {
            com::Variant copy;
            const HRESULT hr = VariantCopy(&copy, &value);
            if (FAILED(hr)) return hr;
            properties_[std::u16string(com::ViewOf(name))] = std::move(copy);
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT getProperty(BSTR name, VARIANT* value) override
    {
        if (!value) return E_POINTER;
        VariantInit(value);
        try {
            const auto it = properties_.find(std::u16string(com::ViewOf(name)));
            // E_INVALIDARG for a name never set.
            if (it == properties_.end()) return E_INVALIDARG;
            return VariantCopy(value, &it->second);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

protected:
    bool PreservesSpace() const override { return preserveWhiteSpace_; }

private:
    static HRESULT Bool(bool v, VARIANT_BOOL* out)
    {
        if (!out) return E_POINTER;
        *out = v ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // Resets the outcome, so line, linepos, filepos and srcText are zero or empty unless Locate
    // fills them.
    void Fail(HRESULT code, std::u16string url, std::u16string reason)
    {
        outcome_ = ParseOutcome{};
        outcome_.code = code;
        outcome_.url = std::move(url);
        outcome_.reason = std::move(reason);
    }

    // Interrupted reads are retried. The size limit is checked before each append, so the buffer
    // never grows past it.
    static HRESULT ReadWhole(const std::string& path, std::string& bytes)
    {
        const int fd = OpenRegularFile(path, O_RDONLY);
        if (fd < 0) return ErrnoResult(errno);
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int err = errno;
                ::close(fd);
                return ErrnoResult(err);
            }
            if (n == 0) break;
            if (bytes.size() + static_cast<size_t>(n) > kMaxXmlDocumentBytes) {
                ::close(fd);
                return XML_E_DOCUMENT_TOO_LARGE;
            }
            bytes.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        return S_OK;
    }

    // Writes a sibling temporary file and renames it over the target (through
    // a link, the file it leads to); never over a folder, FIFO or device.
    static HRESULT WriteReplacing(const std::string& named, const std::string& bytes)
    {
        std::string path;
        if (const DWORD err = ResolveSaveTarget(named, path)) return HRESULT_FROM_WIN32(err);
        std::string temp = path + ".~XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0) return ErrnoResult(errno);
        struct stat st;
        // The target's permission bits are kept when it exists; a new file gets 0644.
        const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
        int err = 0;
        size_t done = 0;
        while (done < bytes.size() && !err) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                err = errno;
            else
                done += static_cast<size_t>(n);
        }
        // The mode is set and the data flushed before the rename, so the renamed file is complete.
        if (!err && ::fchmod(fd, mode) != 0) err = errno;
        if (!err && ::fsync(fd) != 0) err = errno;
        // close runs in every case; its error counts only when nothing failed before.
        if (::close(fd) != 0 && !err) err = errno;
        if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
        // On any failure the temporary file is removed and the target is left untouched.
        if (err) {
            ::unlink(temp.c_str());
            return ErrnoResult(err);
        }
        return S_OK;
    }

    // Builds a whole new store and swaps it in only on success, so a failed parse leaves the
    // document and its nodes as they were.
    HRESULT Parse(const std::string& bytes, pugi::xml_encoding encoding, const std::u16string& url,
                  VARIANT_BOOL* success)
    {
        // A node costs pugixml some 64 bytes, and "<a/>" makes one of four:
        // bound the nodes before building them.
        if (static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '<')) > kMaxXmlDocumentTags) {
            Fail(XML_E_DOCUMENT_TOO_LARGE, url, u"The document has too many elements.");
            return S_FALSE;
        }
        auto fresh = std::make_shared<Store>();
        fresh->owner = this;
        // As a fragment, so that top-level text stays visible and can be refused.
        const unsigned flags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_doctype |
                               pugi::parse_wconv_attribute | pugi::parse_ws_pcdata | pugi::parse_fragment;
        const pugi::xml_parse_result r = fresh->doc.load_buffer(bytes.data(), bytes.size(), flags, encoding);
        const char* problem = nullptr;
        size_t offset = static_cast<size_t>(r.offset);
        // Out of memory is returned as an error, not reported as a parse failure.
        if (r.status == pugi::status_out_of_memory) return E_OUTOFMEMORY;
        if (!r) problem = r.description();
        int elements = 0;
        if (!problem) {
            // pugixml takes several top-level elements and top-level text; XML does not.
            std::vector<pugi::xml_node> strays;
            bool entity = false;
            for (pugi::xml_node c = fresh->doc.first_child(); c; c = c.next_sibling()) {
                if (c.type() == pugi::node_element) ++elements;
                if (c.type() == pugi::node_doctype) {
                    // Read only to refuse entities; the tree holds no DOCTYPE.
                    const std::size_t at = xml::FindEntityDeclaration(c.value());
                    if (at != std::string_view::npos && !problem) {
                        problem = "The document declares an entity; entities are not supported.";
                        entity = true;
                        // Puts the reported position at the entity declaration, not at the
                        // doctype's start.
                        offset = static_cast<size_t>(c.offset_debug()) + at;
                    }
                    strays.push_back(c);
                }
                if (IsText(c)) {
                    if (!problem && (c.type() == pugi::node_cdata || !AllSpace(c.value())))
                        problem = "Text is not allowed outside the document element.";
                    strays.push_back(c);
                }
            }
            // The doctype and top-level texts are always removed, so the tree's top level holds
            // only elements.
            for (pugi::xml_node c : strays) fresh->doc.remove_child(c);
            if (!problem && elements == 0) problem = "The document has no document element.";
            if (!problem && elements > 1) problem = "Only one top-level element is allowed.";
            if (!problem && HasDuplicateAttribute(fresh->doc)) problem = "An attribute is given twice.";
            if (problem && !entity) offset = 0;
        }
        if (problem) {
            Fail(XML_E_INVALID_DOCUMENT, url, Utf8ToUtf16(problem));
            Locate(bytes, offset);
            return S_FALSE;
        }
        // DropSpace walks only top-level elements, so it runs before the parking element is added.
        if (!preserveWhiteSpace_) DropSpace(*fresh);
        if (!fresh->AddParking()) return E_OUTOFMEMORY;
        // The old store is marked replaced and its generation raised. Its lists restart, and its
        // top-level nodes show no parent. Its node objects keep it alive.
        store->current = false;
        ++store->generation;
        store = std::move(fresh);
        node = store->doc;
        outcome_ = ParseOutcome{};
        outcome_.url = url;
        if (success) *success = VARIANT_TRUE;
        return S_OK;
    }

    // line, linepos, filepos and the source line of a failure.
    void Locate(const std::string& bytes, size_t offset)
    {
        offset = std::min(offset, bytes.size());
        LONG line = 1;
        size_t lineStart = 0;
        for (size_t i = 0; i < offset; ++i)
            if (bytes[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        size_t lineEnd = bytes.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = bytes.size();
        lineEnd = std::min(lineEnd, lineStart + 256);
        outcome_.line = line;
        outcome_.linepos = static_cast<LONG>(Utf8ToUtf16(std::string_view(bytes).substr(lineStart, offset - lineStart)).size()) + 1;
        outcome_.filepos = static_cast<LONG>(std::min<size_t>(offset, 0x7FFFFFFF));
        outcome_.srcText = Utf8ToUtf16(std::string_view(bytes).substr(lineStart, lineEnd - lineStart));
    }

    // Sorts each element's attribute names and looks for equal neighbours. The views point into
    // the store, which outlives the call.
    static bool HasDuplicateAttribute(pugi::xml_node root)
    {
        std::vector<pugi::xml_node> stack{root};
        std::vector<std::string_view> names;
        while (!stack.empty()) {
            pugi::xml_node n = stack.back();
            stack.pop_back();
            names.clear();
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) names.emplace_back(a.name());
            std::sort(names.begin(), names.end());
            if (std::adjacent_find(names.begin(), names.end()) != names.end()) return true;
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_element) stack.push_back(c);
        }
        return false;
    }

    // Whitespace-only texts go, except where xml:space="preserve" holds.
    static void DropSpace(Store& s)
    {
        std::vector<std::pair<pugi::xml_node, bool>> stack;
        std::vector<pugi::xml_node> drop;
        for (pugi::xml_node c = s.doc.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element) stack.emplace_back(c, false);
        while (!stack.empty()) {
            auto [n, preserve] = stack.back();
            stack.pop_back();
            if (pugi::xml_attribute a = n.attribute("xml:space")) preserve = std::strcmp(a.value(), "preserve") == 0;
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
                if (c.type() == pugi::node_element)
                    stack.emplace_back(c, preserve);
                else if (c.type() == pugi::node_pcdata && !preserve && AllSpace(c.value()))
                    drop.push_back(c);
            }
        }
        for (pugi::xml_node c : drop) c.parent().remove_child(c);
    }

    bool async_ = false;
    bool preserveWhiteSpace_ = false;
    ParseOutcome outcome_;
    std::map<std::u16string, com::Variant> properties_;
};

// True when the document's setting preserves whitespace, or when xml:space="preserve" is in scope
// at the node.
template <class I> bool NodeImpl<I>::PreservesSpace() const
{
    return (store->owner && store->owner->PreserveWhiteSpace()) || PreserveInScope(node);
}

// Reads the document's setting through the counted doc_ reference.
template <class Derived, class I> bool ChildNode<Derived, I>::PreservesSpace() const
{
    return (doc_ && doc_->PreserveWhiteSpace()) || PreserveInScope(this->node);
}

// Registers self in the store's map without taking a reference, so the map alone never keeps a
// node object alive.
template <class Derived, class I>
void ChildNode<Derived, I>::Attach(ComPtr<DocumentImpl> doc, std::shared_ptr<Store> s, pugi::xml_node n,
                                   IXMLDOMNode* self)
{
    doc_ = std::move(doc);
    s->live.emplace(n.internal_object(), self);
    this->store = std::move(s);
    this->node = n;
}

template <class I> HRESULT NodeImpl<I>::get_childNodes(IXMLDOMNodeList** children)
{
    if (!children) return E_POINTER;
    *children = nullptr;
    try {
        ComPtr<ChildList> list = ChildList::Make();
        ComPtr<IUnknown> self;
        // The list keeps this node's IUnknown, so the node object outlives the list.
        this->QueryInterface(IID_IUnknown, self.ReleaseAndGetVoidAddressOf());
        list->Init(std::move(self), store, node);
        return list->QueryInterface(IID_IXMLDOMNodeList, reinterpret_cast<void**>(children));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The document itself has no owner document (S_FALSE). A node of a replaced store still reports
// the document that loaded over it.
template <class I> HRESULT NodeImpl<I>::get_ownerDocument(IXMLDOMDocument** document)
{
    if (!document) return E_POINTER;
    *document = nullptr;
    if (node.type() == pugi::node_document || !store->owner) return S_FALSE;
    return store->owner->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(document));
}

// Make's reference goes to the caller through Detach, so the new object starts with one reference,
// held by *out.
template <class T> HRESULT MakeNode(const std::shared_ptr<Store>& store, pugi::xml_node n, IXMLDOMNode** out)
{
    ComPtr<T> object = T::Make();
    IXMLDOMNode* self = static_cast<IXMLDOMNode*>(object.Get());
    object->Attach(ComPtr<DocumentImpl>(store->owner), store, n, self);
    *out = self;
    (void)object.Detach();
    return S_OK;
}

// A null node gives S_FALSE. The document node is given out only for the current store of a living
// document. A node that already has an object gets that object, so one node keeps one identity.
// Any kind other than element and CDATA is wrapped as a TextNode.
HRESULT Wrap(const std::shared_ptr<Store>& store, pugi::xml_node n, IXMLDOMNode** out) noexcept
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!n) return S_FALSE;
    if (n.type() == pugi::node_document) {
        if (!store->current || !store->owner) return S_FALSE;
        return store->owner->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(out));
    }
    const auto it = store->live.find(n.internal_object());
    if (it != store->live.end()) {
        *out = it->second;
        (*out)->AddRef();
        return S_OK;
    }
    try {
        switch (n.type()) {
        case pugi::node_element: return MakeNode<ElementNode>(store, n, out);
        case pugi::node_cdata: return MakeNode<CDataNode>(store, n, out);
        default: return MakeNode<TextNode>(store, n, out);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The class is registered when this object is constructed.
const com::BuiltInClass kDomDocumentClass{CLSID_DOMDocument, com::CreateClassFactory<DocumentImpl>};

// Decodes one code point; a lone surrogate comes back as itself.
char32_t NextCodePoint(std::u16string_view s, size_t& i) noexcept
{
    const char32_t c = s[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    return c;
}

bool IsSurrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDFFF; }

} // namespace

namespace xml {

HRESULT CreateDocument(IXMLDOMDocument2** document) noexcept
{
    return DocumentImpl::Create(nullptr, IID_IXMLDOMDocument2, reinterpret_cast<void**>(document));
}

void RegisterDocumentClass() noexcept
{
    // The class is registered as the library loads; this call only needs to
    // exist.
}

// Includes ':' as well as letters and '_'; digits, '-' and '.' are allowed only after the first
// character.
bool IsNameStartChar(char32_t c) noexcept
{
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) noexcept
{
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// At most one colon, and it may be neither first nor last. Each part must begin with a start
// character. "a:b" passes; ":a", "a:" and "a:b:c" fail. A lone surrogate fails too.
bool IsValidElementName(std::u16string_view name) noexcept
{
    if (name.empty()) return false;
    bool start = true;  // at the start of the name or of the local part
    int colons = 0;
    for (size_t i = 0; i < name.size();) {
        const char32_t c = NextCodePoint(name, i);
        if (IsSurrogate(c)) return false;
        if (c == ':') {
            if (start || ++colons > 1) return false;
            start = true;
            continue;
        }
        if (start ? !IsNameStartChar(c) : !IsNameChar(c)) return false;
        start = false;
    }
    return !start;
}

// Below 0x20 only tab, LF and CR pass. Lone surrogates, U+FFFE and U+FFFF fail; surrogate pairs
// pass as one code point.
bool IsValidXmlText(std::u16string_view text) noexcept
{
    for (size_t i = 0; i < text.size();) {
        const char32_t c = NextCodePoint(text, i);
        if (c < 0x20 ? (c != 0x9 && c != 0xA && c != 0xD) : (IsSurrogate(c) || c == 0xFFFE || c == 0xFFFF))
            return false;
    }
    return true;
}

// Quoted strings and comments are skipped, so "<!ENTITY" inside them is not counted. An unclosed
// quote or comment ends the search with npos. The result is an offset into the doctype text.
std::size_t FindEntityDeclaration(std::string_view doctype) noexcept
{
    constexpr std::string_view kDeclaration = "<!ENTITY";
    for (std::size_t i = 0; i < doctype.size();) {
        const char c = doctype[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = doctype.find(c, i + 1);
            if (close == std::string_view::npos) return std::string_view::npos;
            i = close + 1;
        } else if (doctype.compare(i, 4, "<!--") == 0) {
            const std::size_t close = doctype.find("-->", i + 4);
            if (close == std::string_view::npos) return std::string_view::npos;
            i = close + 3;
        } else if (doctype.compare(i, kDeclaration.size(), kDeclaration) == 0) {
            return i;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

} // namespace xml
