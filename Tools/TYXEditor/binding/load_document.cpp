#include "Tools/TYXEditor/binding/load_document.h"

#include "platform/com/oleauto.h"

#include <algorithm>
#include <cstddef>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace binding {
namespace {

// Not an interface: asked of a node of a load document, it answers the
// node's tree part (no reference taken).
constexpr IID kTreeIid{0x4E1B7C52, 0x2D0A, 0x4F36, {0x8B, 0x61, 0x0C, 0x95, 0xE2, 0x37, 0xA4, 0x18}};

HRESULT OutString(std::u16string_view text, BSTR* out) noexcept
{
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

template <class T> HRESULT OutNode(T* node, IXMLDOMNode** out) noexcept
{
    if (!out) return E_POINTER;
    *out = node ? node->AsNode() : nullptr;
    if (!*out) return S_FALSE;
    (*out)->AddRef();
    return S_OK;
}

// Where a document's nodes and their names, texts and lists live: taken in
// blocks and given back all at once, when the document and the last of its
// nodes have gone (each holds a reference). A node that goes only runs its
// destructor. The document is written once and read back at once, so what
// a removed node or a replaced text took is not worth taking back earlier.
class Arena {
public:
    std::pmr::memory_resource* Resource() { return &blocks_; }
    // A T made in the arena, holding a reference of it; null when out of
    // memory.
    template <class T, class... Args> T* Make(Args&&... args) noexcept
    {
        try {
            void* at = blocks_.allocate(sizeof(T), alignof(T));
            return new (at) T(this, std::forward<Args>(args)...);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    void AddRef() { ++refs_; }
    void Release()
    {
        if (--refs_ == 0) delete this;
    }

private:
    std::pmr::monotonic_buffer_resource blocks_{std::size_t(16) << 10};
    ULONG refs_ = 1;
};

// What every node keeps: its kind, name or text, attributes, its place.
struct Tree {
    explicit Tree(std::pmr::memory_resource* in) : name(in), attributes(in), children(in) {}
    DOMNodeType type = NODE_INVALID;
    std::pmr::u16string name; // an element's; a text's data
    std::pmr::vector<std::pair<std::pmr::u16string, std::pmr::u16string>> attributes;
    // Each child holds a reference of its node for its parent.
    std::pmr::vector<Tree*> children;
    Tree* parent = nullptr;
    std::size_t index = 0;
    IXMLDOMNode* self = nullptr;

    IXMLDOMNode* AsNode() const { return self; }

    ~Tree()
    {
        for (Tree* child : children) {
            child->parent = nullptr;
            child->self->Release();
        }
    }

    static Tree* Of(IUnknown* node)
    {
        Tree* tree = nullptr;
        if (!node || FAILED(node->QueryInterface(kTreeIid, reinterpret_cast<void**>(&tree)))) return nullptr;
        return tree;
    }

    bool IsAncestorOrSelf(const Tree* other) const
    {
        for (const Tree* t = this; t; t = t->parent)
            if (t == other) return true;
        return false;
    }

    // Out of the parent's list, dropping the parent's reference: the caller
    // holds one of its own.
    void Detach()
    {
        if (!parent) return;
        Tree* from = parent;
        const std::size_t at = index;
        from->children.erase(from->children.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t i = at; i < from->children.size(); ++i)
            from->children[i]->index = i;
        parent = nullptr;
        self->Release();
    }

    HRESULT Append(IXMLDOMNode* newChild, IXMLDOMNode** out)
    {
        if (out) *out = nullptr;
        Tree* child = Of(newChild);
        if (!child) return E_INVALIDARG;
        if (type == NODE_TEXT || child->type == NODE_DOCUMENT || IsAncestorOrSelf(child)) return E_FAIL;
        try {
            if (children.size() == children.capacity()) children.reserve(std::max<std::size_t>(4, 2 * children.size()));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        child->self->AddRef(); // the new parent's
        child->Detach();
        child->parent = this;
        child->index = children.size();
        children.push_back(child);
        return OutNode(child, out) == S_OK || !out ? S_OK : E_UNEXPECTED;
    }

    HRESULT Remove(IXMLDOMNode* oldChild, IXMLDOMNode** out)
    {
        if (out) *out = nullptr;
        Tree* child = Of(oldChild);
        if (!child || child->parent != this) return E_INVALIDARG;
        ComPtr<IXMLDOMNode> keep(child->self);
        child->Detach();
        if (out) *out = keep.Detach();
        return S_OK;
    }

    Tree* Sibling(std::ptrdiff_t step) const
    {
        if (!parent) return nullptr;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(index) + step;
        if (at < 0 || at >= static_cast<std::ptrdiff_t>(parent->children.size())) return nullptr;
        return parent->children[static_cast<std::size_t>(at)];
    }
};

// The node methods over a Tree, for each kind's interface I.
template <class I> class Node : public I {
public:
    // Takes `name` and, with bad_alloc, nothing: the arena's reference is
    // taken last.
    Node(Arena* arena, DOMNodeType type, std::u16string_view name) : tree_(arena->Resource()), arena_(arena)
    {
        tree_.type = type;
        tree_.name.assign(name.data(), name.size());
        tree_.self = this;
        arena_->AddRef();
    }
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == kTreeIid) {
            *ppv = &tree_;
            return S_OK;
        }
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode || riid == IidOf<I> ||
            Also(riid)) {
            *ppv = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) {
            Arena* arena = arena_;
            this->~Node();
            arena->Release();
        }
        return left;
    }

    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    HRESULT get_nodeName(BSTR* name) override
    {
        switch (tree_.type) {
        case NODE_DOCUMENT: return OutString(u"#document", name);
        case NODE_TEXT: return OutString(u"#text", name);
        default: return OutString(tree_.name, name);
        }
    }
    HRESULT get_nodeValue(VARIANT* value) override
    {
        if (!value) return E_POINTER;
        VariantInit(value);
        if (tree_.type != NODE_TEXT) {
            value->vt = VT_NULL;
            return S_OK;
        }
        value->vt = VT_BSTR;
        return OutString(tree_.name, &value->bstrVal);
    }
    HRESULT put_nodeValue(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_nodeType(DOMNodeType* type) override
    {
        if (!type) return E_POINTER;
        *type = tree_.type;
        return S_OK;
    }
    HRESULT get_parentNode(IXMLDOMNode** parent) override { return OutNode(tree_.parent, parent); }
    HRESULT get_childNodes(IXMLDOMNodeList**) override { return E_NOTIMPL; }
    HRESULT get_firstChild(IXMLDOMNode** child) override
    {
        return OutNode(tree_.children.empty() ? nullptr : tree_.children.front(), child);
    }
    HRESULT get_lastChild(IXMLDOMNode** child) override
    {
        return OutNode(tree_.children.empty() ? nullptr : tree_.children.back(), child);
    }
    HRESULT get_previousSibling(IXMLDOMNode** sibling) override { return OutNode(tree_.Sibling(-1), sibling); }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override { return OutNode(tree_.Sibling(1), sibling); }
    HRESULT insertBefore(IXMLDOMNode*, VARIANT, IXMLDOMNode**) override { return E_NOTIMPL; }
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** oldChild) override { return tree_.Remove(child, oldChild); }
    HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override
    {
        return tree_.Append(newChild, outNewChild);
    }
    HRESULT hasChildNodes(VARIANT_BOOL* has) override
    {
        if (!has) return E_POINTER;
        *has = tree_.children.empty() ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    HRESULT get_ownerDocument(IXMLDOMDocument**) override { return E_NOTIMPL; }
    HRESULT get_text(BSTR* text) override
    {
        try {
            std::u16string all;
            AppendText(tree_, all);
            return OutString(all, text);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT put_text(BSTR) override { return E_NOTIMPL; }
    HRESULT get_xml(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_namespaceURI(BSTR* uri) override { return OutString(u"", uri); }
    HRESULT get_prefix(BSTR* prefix) override
    {
        const std::size_t colon = Colon();
        return OutString(colon == std::u16string::npos ? std::u16string_view() :
                                                          std::u16string_view(tree_.name).substr(0, colon),
                         prefix);
    }
    HRESULT get_baseName(BSTR* name) override
    {
        if (tree_.type != NODE_ELEMENT) return OutString(u"", name);
        const std::size_t colon = Colon();
        return OutString(colon == std::u16string::npos ? std::u16string_view(tree_.name) :
                                                          std::u16string_view(tree_.name).substr(colon + 1),
                         name);
    }

protected:
    virtual bool Also(REFIID) const { return false; }
    Tree tree_;
    Arena* arena_;

private:
    std::size_t Colon() const { return tree_.type == NODE_ELEMENT ? tree_.name.find(u':') : std::u16string::npos; }
    static void AppendText(const Tree& t, std::u16string& out)
    {
        if (t.type == NODE_TEXT) out += t.name;
        for (const Tree* child : t.children)
            AppendText(*child, out);
    }
    ULONG refs_ = 1;
};

class Element final : public Node<IXMLDOMElement> {
public:
    Element(Arena* arena, std::u16string_view name) : Node(arena, NODE_ELEMENT, name) {}

    HRESULT get_tagName(BSTR* name) override { return OutString(tree_.name, name); }
    HRESULT getAttribute(BSTR name, VARIANT* value) override
    {
        if (!value) return E_POINTER;
        VariantInit(value);
        for (const auto& [n, v] : tree_.attributes) {
            if (n != com::ViewOf(name)) continue;
            value->vt = VT_BSTR;
            return OutString(v, &value->bstrVal);
        }
        value->vt = VT_NULL;
        return S_FALSE;
    }
    HRESULT setAttribute(BSTR name, VARIANT value) override
    {
        if (com::ViewOf(name).empty()) return E_INVALIDARG;
        // A text value is taken as it is; any other is changed to text.
        VARIANT text;
        VariantInit(&text);
        HRESULT hr = value.vt == VT_BSTR ? S_OK : VariantChangeType(&text, &value, 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        try {
            const std::u16string_view n = com::ViewOf(name);
            const std::u16string_view v = com::ViewOf(value.vt == VT_BSTR ? value.bstrVal : text.bstrVal);
            auto it = tree_.attributes.begin();
            while (it != tree_.attributes.end() && it->first != n)
                ++it;
            if (it != tree_.attributes.end())
                it->second.assign(v.data(), v.size());
            else
                tree_.attributes.emplace_back(n, v);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        VariantClear(&text);
        return hr;
    }
    HRESULT removeAttribute(BSTR name) override
    {
        for (auto it = tree_.attributes.begin(); it != tree_.attributes.end(); ++it) {
            if (it->first != com::ViewOf(name)) continue;
            tree_.attributes.erase(it);
            return S_OK;
        }
        return S_FALSE;
    }
};

class Text final : public Node<IXMLDOMText> {
public:
    Text(Arena* arena, std::u16string_view data) : Node(arena, NODE_TEXT, data) {}

    HRESULT get_data(BSTR* data) override { return OutString(tree_.name, data); }
    HRESULT put_data(BSTR data) override
    {
        try {
            const std::u16string_view text = com::ViewOf(data);
            tree_.name.assign(text.data(), text.size());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT get_length(LONG* length) override
    {
        if (!length) return E_POINTER;
        *length = static_cast<LONG>(tree_.name.size());
        return S_OK;
    }

protected:
    bool Also(REFIID riid) const override { return riid == IID_IXMLDOMCharacterData; }
};

class Document final : public Node<IXMLDOMDocument2> {
public:
    explicit Document(Arena* arena) : Node(arena, NODE_DOCUMENT, u"") {}

    HRESULT get_documentElement(IXMLDOMElement** element) override
    {
        if (!element) return E_POINTER;
        *element = nullptr;
        for (const Tree* child : tree_.children) {
            if (child->type != NODE_ELEMENT) continue;
            return child->self->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element));
        }
        return S_FALSE;
    }
    HRESULT putref_documentElement(IXMLDOMElement*) override { return E_NOTIMPL; }
    HRESULT createElement(BSTR tagName, IXMLDOMElement** element) override
    {
        if (!element) return E_POINTER;
        *element = nullptr;
        if (com::ViewOf(tagName).empty()) return E_INVALIDARG;
        *element = arena_->Make<Element>(com::ViewOf(tagName));
        return *element ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT createTextNode(BSTR data, IXMLDOMText** text) override
    {
        if (!text) return E_POINTER;
        *text = arena_->Make<Text>(com::ViewOf(data));
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT load(VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT get_parseError(IXMLDOMParseError**) override { return E_NOTIMPL; }
    HRESULT loadXML(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT save(VARIANT) override { return E_NOTIMPL; }
    HRESULT get_async(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_async(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_preserveWhiteSpace(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT put_preserveWhiteSpace(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT setProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT getProperty(BSTR, VARIANT*) override { return E_NOTIMPL; }

protected:
    bool Also(REFIID riid) const override { return riid == IID_IXMLDOMDocument; }
};

} // namespace

HRESULT CreateLoadDocument(IXMLDOMDocument2** document) noexcept
{
    if (!document) return E_POINTER;
    auto* arena = new (std::nothrow) Arena();
    if (!arena) return E_OUTOFMEMORY;
    *document = arena->Make<Document>();
    arena->Release(); // the document's reference keeps it
    return *document ? S_OK : E_OUTOFMEMORY;
}

} // namespace binding
