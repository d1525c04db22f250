/*
 * Builds an in-memory XML tree that objects write into and that is read back at once.
 * CreateLoadDocument makes an Arena and a Document in it; the Document creates Element and Text
 * nodes in the same arena, and appendChild and removeChild link them through each node's Tree. All
 * three kinds share Node<I>, which holds a Tree with the kind, name or text, attributes and
 * sibling links, and reaches another node's Tree by asking it for kTreeIid. References tie it
 * together: a parent holds one per child, each node holds one on the arena, and the arena's memory
 * goes back only when its count reaches zero.
 */
#include "Tools/TYXEditor/binding/load_document.h"

#include "platform/com/oleauto.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// An empty text is S_OK whatever comes back; a null BSTR for non-empty text means E_OUTOFMEMORY.
HRESULT OutString(std::u16string_view text, BSTR* out) noexcept
{
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

// A missing node (no parent, sibling or child) gives S_FALSE with a null out, the DOM way to
// report absence; otherwise the node with a new reference.
template <class T> HRESULT OutNode(T* node, IXMLDOMNode** out) noexcept
{
    if (!out) return E_POINTER;
    *out = node ? node->AsNode() : nullptr;
    if (!*out) return S_FALSE;
    (*out)->AddRef();
    return S_OK;
}

// Where a document's nodes, their names, texts and attribute lists live:
// taken from blocks and given back all at once, when the document and the
// last of its nodes have gone (each holds a reference). A node that goes
// only runs its destructor. The document is written once and read back at
// once, so what a removed node or a replaced text took is not worth taking
// back earlier; what a block leaves empty is at most a few of the largest.
class Arena final : public std::pmr::memory_resource {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    // Frees the blocks only; each node has already run its destructor in its own Release before
    // dropping its arena reference.
    ~Arena() override
    {
        while (blocks_) {
            Block* next = blocks_->next;
            ::operator delete(blocks_);
            blocks_ = next;
        }
    }

    // A T made in the arena, holding a reference of it; null when out of
    // memory.
    template <class T, class... Args> T* Make(Args&&... args) noexcept
    {
        try {
            // Each T's constructor gets the arena first and takes the arena reference itself. A
            // bad_alloc from allocate or from the constructor's Keep lands here, and any memory
            // already taken stays until the arena goes.
            return new (allocate(sizeof(T), alignof(T))) T(this, std::forward<Args>(args)...);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // A copy of `text` in the arena; bad_alloc.
    std::u16string_view Keep(std::u16string_view text)
    {
        // Empty text takes no memory: the result is a default view.
        if (text.empty()) return {};
        auto* at = static_cast<char16_t*>(allocate(text.size() * sizeof(char16_t), alignof(char16_t)));
        std::copy(text.begin(), text.end(), at);
        return {at, text.size()};
    }
    void AddRef() { ++refs_; }
    // Starts at 1 for the creator; once CreateLoadDocument drops that, the last node's Release
    // deletes the arena.
    void Release()
    {
        if (--refs_ == 0) delete this;
    }

private:
    // The header is max-aligned, so the bytes at block + 1 start max-aligned too.
    struct alignas(std::max_align_t) Block {
        Block* next;
    };
    // The blocks double from the first to the largest: an object's own
    // document is small, a product's is not.
    static constexpr std::size_t kFirstBlockBytes = std::size_t(1) << 10;
    static constexpr std::size_t kBlockBytes = std::size_t(32) << 10;

    // Rounds up to a multiple of alignment: address 0x1006 with alignment 8 adds (8 - 6) % 8 = 2,
    // giving 0x1008; an aligned address adds (8 - 0) % 8 = 0.
    static std::byte* Aligned(std::byte* at, std::size_t alignment)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(at);
        return at + ((alignment - address % alignment) % alignment);
    }
    // A new block of `bytes` after its header, first in the list.
    std::byte* NewBlock(std::size_t bytes)
    {
        // `bytes` excludes the header; the destructor frees the whole list.
        auto* block = static_cast<Block*>(::operator new(sizeof(Block) + bytes));
        block->next = blocks_;
        blocks_ = block;
        return reinterpret_cast<std::byte*>(block + 1);
    }
    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        // The bump path takes the piece from the current block. Testing at <= end_ first keeps
        // end_ - at from going negative when padding passes the end, for example with next_ 3
        // bytes short of end_ and alignment 8.
        if (std::byte* at = next_ ? Aligned(next_, alignment) : nullptr;
            at && at <= end_ && bytes <= static_cast<std::size_t>(end_ - at)) {
            next_ = at + bytes;
            return at;
        }
        // A large piece has a block of its own; the current one stays.
        if (bytes > kBlockBytes / 4) return Aligned(NewBlock(bytes + alignment), alignment);
        // A block is at least the current size and at least this piece with its padding. Sizes run
        // 1, 2, 4, 8 and 16 KiB, then 32 KiB each; what the old block had left is abandoned.
        const std::size_t size = std::max(blockBytes_, bytes + alignment);
        next_ = NewBlock(size);
        end_ = next_ + size;
        blockBytes_ = std::min(2 * blockBytes_, kBlockBytes);
        std::byte* at = Aligned(next_, alignment);
        next_ = at + bytes;
        return at;
    }
    // Attribute vectors that grow come here; their old storage stays in the arena.
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    Block* blocks_ = nullptr;
    std::size_t blockBytes_ = kFirstBlockBytes;
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    ULONG refs_ = 1;
};

// What every node keeps: its kind, name or text, attributes, its place
// among its siblings. Each child holds a reference of its node for its
// parent.
struct Tree {
    // The attribute vector allocates from the node's arena.
    explicit Tree(Arena* arena) : attributes(arena) {}
    DOMNodeType type = NODE_INVALID;
    std::u16string_view name; // an element's; a text's data; in the arena
    std::pmr::vector<std::pair<std::u16string_view, std::u16string_view>> attributes;
    Tree* parent = nullptr;
    Tree* first = nullptr;
    Tree* last = nullptr;
    Tree* previous = nullptr;
    Tree* next = nullptr;
    // The IXMLDOMNode of the Node embedding this Tree, set in its constructor; used to hand out
    // and release references.
    IXMLDOMNode* self = nullptr;

    IXMLDOMNode* AsNode() const { return self; }

    // Runs when the node's count reaches zero. Each child loses its links and the reference this
    // parent held, so a child still held elsewhere lives on as a detached root.
    ~Tree()
    {
        for (Tree* child = first; child;) {
            Tree* after = child->next;
            child->parent = child->previous = child->next = nullptr;
            child->self->Release();
            child = after;
        }
    }

    // Only nodes of this file answer kTreeIid. They give their Tree's address without AddRef, so
    // it stays valid only while the caller holds the node; other nodes give null.
    static Tree* Of(IUnknown* node)
    {
        Tree* tree = nullptr;
        if (!node || FAILED(node->QueryInterface(kTreeIid, reinterpret_cast<void**>(&tree)))) return nullptr;
        return tree;
    }

    // True when `other` is this node or an ancestor, that is, when appending `other` here would
    // make a loop.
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
        // A root has no list to leave and no parent reference to drop. A missing neighbour means
        // the node was at one end of the list, so the parent's first or last moves instead.
        if (!parent) return;
        (previous ? previous->next : parent->first) = next;
        (next ? next->previous : parent->last) = previous;
        parent = previous = next = nullptr;
        // Comes after the links are cleared, because this may be the last reference and would
        // destroy the node and its Tree.
        self->Release();
    }

    HRESULT Append(IXMLDOMNode* newChild, IXMLDOMNode** out)
    {
        if (out) *out = nullptr;
        Tree* child = Of(newChild);
        if (!child) return E_INVALIDARG;
        // A text takes no children, a document is never a child, and no node may go under itself
        // or its own descendant.
        if (type == NODE_TEXT || child->type == NODE_DOCUMENT || IsAncestorOrSelf(child)) return E_FAIL;
        // Taken before Detach: if the old parent held the only reference, Detach would destroy the
        // child mid-move. A child already last here is detached and put back at the end.
        child->self->AddRef(); // the new parent's
        child->Detach();
        child->parent = this;
        child->previous = last;
        (last ? last->next : first) = child;
        last = child;
        // S_OK with a null out; otherwise out holds the child with a new reference.
        return OutNode(child, out) == S_OK || !out ? S_OK : E_UNEXPECTED;
    }

    HRESULT Remove(IXMLDOMNode* oldChild, IXMLDOMNode** out)
    {
        if (out) *out = nullptr;
        Tree* child = Of(oldChild);
        // Only a direct child of this node can be removed.
        if (!child || child->parent != this) return E_INVALIDARG;
        // `keep` holds the child through Detach; it then goes to out or is released here, which
        // destroys a child no one else holds.
        ComPtr<IXMLDOMNode> keep(child->self);
        child->Detach();
        if (out) *out = keep.Detach();
        return S_OK;
    }
};

// The node methods over a Tree, for each kind's interface I.
template <class I> class Node : public I {
public:
    // Takes `name` and, with bad_alloc, nothing: the arena's reference is
    // taken last.
    Node(Arena* arena, DOMNodeType type, std::u16string_view name) : tree_(arena), arena_(arena)
    {
        tree_.type = type;
        // The name is copied into the arena, so the caller's string may go right after.
        tree_.name = arena->Keep(name);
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
        // No AddRef: this is the inner Tree, not an interface, as Of expects.
        if (riid == kTreeIid) {
            *ppv = &tree_;
            return S_OK;
        }
        // Each kind answers the base DOM interfaces and its own I; Also adds the ids a kind
        // answers beyond these.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode || riid == IidOf<I> ||
            Also(riid)) {
            *ppv = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // The node lives in arena memory, so it is destroyed, not deleted. arena_ is read before the
    // destructor ends the object and released after it, so the memory outlasts the destructor.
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
        // Document and text nodes have fixed DOM names; an element's is its tag.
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
        // Only texts have a value; other kinds give VT_NULL with S_OK.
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
        return OutNode(tree_.first, child);
    }
    HRESULT get_lastChild(IXMLDOMNode** child) override
    {
        return OutNode(tree_.last, child);
    }
    HRESULT get_previousSibling(IXMLDOMNode** sibling) override { return OutNode(tree_.previous, sibling); }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override { return OutNode(tree_.next, sibling); }
    HRESULT insertBefore(IXMLDOMNode*, VARIANT, IXMLDOMNode**) override { return E_NOTIMPL; }
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** oldChild) override { return tree_.Remove(child, oldChild); }
    HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) override
    {
        return tree_.Append(newChild, outNewChild);
    }
    HRESULT hasChildNodes(VARIANT_BOOL* has) override
    {
        if (!has) return E_POINTER;
        *has = tree_.first ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_ownerDocument(IXMLDOMDocument**) override { return E_NOTIMPL; }
    // Joins the data of every text in this subtree depth first in sibling order: <a>x<b>y</b>z</a>
    // gives "xyz".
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
    // Only element names split: "ns:item" gives prefix "ns" and base name "item"; with no colon
    // the prefix is empty.
    HRESULT get_prefix(BSTR* prefix) override
    {
        const std::size_t colon = Colon();
        return OutString(colon == std::u16string::npos ? std::u16string_view() :
                                                          std::u16string_view(tree_.name).substr(0, colon),
                         prefix);
    }
    HRESULT get_baseName(BSTR* name) override
    {
        // Non-elements have an empty base name.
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
        for (const Tree* child = t.first; child; child = child->next)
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
        // Linear search by exact name; the first match wins. S_FALSE with VT_NULL when absent.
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
            // An existing name keeps its place and gets a new value; a new one is appended, so
            // attributes stay in first-set order.
            if (it != tree_.attributes.end())
                it->second = arena_->Keep(v);
            else
                tree_.attributes.emplace_back(arena_->Keep(n), arena_->Keep(v));
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        // Reached on success and after bad_alloc alike, so a converted text is always freed.
        VariantClear(&text);
        return hr;
    }
    HRESULT removeAttribute(BSTR name) override
    {
        for (auto it = tree_.attributes.begin(); it != tree_.attributes.end(); ++it) {
            if (it->first != com::ViewOf(name)) continue;
            // Erasing keeps the other attributes' order; the old name and value stay in the arena.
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
            // The new data replaces the view; the old copy stays in the arena.
            tree_.name = arena_->Keep(com::ViewOf(data));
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
    // The empty name is never shown: get_nodeName answers "#document".
    explicit Document(Arena* arena) : Node(arena, NODE_DOCUMENT, u"") {}

    HRESULT get_documentElement(IXMLDOMElement** element) override
    {
        if (!element) return E_POINTER;
        *element = nullptr;
        // The first element child is the document element; other children before it are skipped,
        // and S_FALSE with null means there is none yet.
        for (const Tree* child = tree_.first; child; child = child->next) {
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
        // An empty tag name is refused; the new element is a root until appendChild links it.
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
    // nothrow, so this noexcept function reports failure as E_OUTOFMEMORY rather than throwing.
    auto* arena = new (std::nothrow) Arena();
    if (!arena) return E_OUTOFMEMORY;
    *document = arena->Make<Document>();
    // After this the document's reference is the arena's only one; if Make failed, the count drops
    // to zero and the arena is freed.
    arena->Release(); // the document's reference keeps it
    return *document ? S_OK : E_OUTOFMEMORY;
}

} // namespace binding
