#include "Tools/TYXEditor/binding/text_xml.h"

#include "Tools/TYXEditor/binding/load_document.h"

#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"

#include <algorithm>
#include <new>
#include <unordered_map>

namespace binding {

namespace {

std::u16string BaseName(IXMLDOMNode* node)
{
    com::BStr name;
    if (FAILED(node->get_baseName(name.ReleaseAndGetAddressOf()))) return {};
    return std::u16string(name.View());
}

} // namespace

HRESULT SaveObjectXml(const XmlSaveFunction& save, ComPtr<IXMLDOMNode>& node)
{
    if (!save) return E_FAIL;
    // What is written is read back at once and dropped: a plain tree takes
    // it (load_document.h).
    ComPtr<IXMLDOMDocument2> document;
    if (FAILED(CreateLoadDocument(document.ReleaseAndGetAddressOf())) || !document) return E_FAIL;
    ComPtr<IXMLDOMNode> root;
    if (FAILED(document->QueryInterface(IID_IXMLDOMNode, root.ReleaseAndGetVoidAddressOf())) || !root) return E_FAIL;
    ComPtr<IXMLDOMNode> written;
    if (FAILED(save(document.Get(), root.Get(), written.ReleaseAndGetAddressOf())) || !written) return E_FAIL;
    node = std::move(written);
    return S_OK;
}

ComPtr<IXMLDOMNode> FindChildByBaseName(IXMLDOMNode* parent, std::u16string_view name)
{
    if (!parent) return {};
    ComPtr<IXMLDOMNode> child;
    if (parent->get_firstChild(child.ReleaseAndGetAddressOf()) != S_OK) return {};
    while (child) {
        if (BaseName(child.Get()) == name) return child;
        ComPtr<IXMLDOMNode> next;
        if (child->get_nextSibling(next.ReleaseAndGetAddressOf()) != S_OK) break;
        child = std::move(next);
    }
    return {};
}

std::vector<XmlChild> ChildElements(IXMLDOMNode* parent)
{
    std::vector<XmlChild> children;
    if (!parent) return children;
    ComPtr<IXMLDOMNode> child;
    if (parent->get_firstChild(child.ReleaseAndGetAddressOf()) != S_OK) return children;
    while (child) {
        DOMNodeType type = NODE_INVALID;
        if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_ELEMENT)
            children.push_back({child, BaseName(child.Get())});
        ComPtr<IXMLDOMNode> next;
        if (child->get_nextSibling(next.ReleaseAndGetAddressOf()) != S_OK) break;
        child = std::move(next);
    }
    return children;
}

// ---------------------------------------------------------------------------
// The XML form of one load

struct XmlLoadScope::Load {
    // A list element of an object, read once for all its children.
    struct List {
        std::u16string name;
        std::u16string item;
        // Empty when any child element is not named `item`.
        std::vector<ComPtr<IXMLDOMNode>> elements;
    };
    struct Entry {
        // Held, so that no object made during the load can take its address.
        ComPtr<IUnknown> identity;
        // Null when the object could not be written: its readers fail as the
        // first one did, without writing it again.
        ComPtr<IXMLDOMNode> node;
        std::vector<List> lists;
    };
    std::unordered_map<IUnknown*, Entry> entries;

    Entry* Find(IUnknown* identity)
    {
        const auto it = entries.find(identity);
        return it == entries.end() ? nullptr : &it->second;
    }
    // An object's entry with `node` (null for a failed save); an entry it
    // has already stays.
    void Register(ComPtr<IUnknown> identity, ComPtr<IXMLDOMNode> node)
    {
        IUnknown* key = identity.Get();
        entries.try_emplace(key, Entry{std::move(identity), std::move(node), {}});
    }
};

namespace {

// The load open on this thread; null outside one.
thread_local XmlLoadScope::Load* t_load = nullptr;

ComPtr<IUnknown> IdentityOf(IUnknown* object)
{
    ComPtr<IUnknown> identity;
    if (!object || FAILED(object->QueryInterface(IID_IUnknown, identity.ReleaseAndGetVoidAddressOf()))) return {};
    return identity;
}

} // namespace

HRESULT ObjectXml(IUnknown* object, const XmlSaveFunction& save, ComPtr<IXMLDOMNode>& node)
{
    XmlLoadScope::Load* load = t_load;
    ComPtr<IUnknown> identity = load ? IdentityOf(object) : nullptr;
    if (!identity) return SaveObjectXml(save, node);
    if (const XmlLoadScope::Load::Entry* entry = load->Find(identity.Get())) {
        if (!entry->node) return E_FAIL;
        node = entry->node;
        return S_OK;
    }
    ComPtr<IXMLDOMNode> written;
    const HRESULT hr = SaveObjectXml(save, written);
    try {
        load->Register(std::move(identity), written);
    } catch (const std::bad_alloc&) {
        // Not kept: the next reader writes the object again.
    }
    if (FAILED(hr)) return hr;
    node = std::move(written);
    return S_OK;
}

XmlLoadScope::XmlLoadScope(IUnknown* object, const XmlSaveFunction& save) noexcept
{
    try {
        if (!t_load) {
            owned_ = std::make_unique<Load>();
            t_load = owned_.get();
        }
        // An object without an identity is written by its readers.
        if (!IdentityOf(object)) return;
        ComPtr<IXMLDOMNode> node;
        (void)ObjectXml(object, save, node);
    } catch (const std::bad_alloc&) {
        // Without a load every reader writes its object itself.
    }
}

XmlLoadScope::~XmlLoadScope()
{
    if (owned_ && t_load == owned_.get()) t_load = nullptr;
}

void XmlLoadScope::AdoptChild(IUnknown* parent, std::u16string_view list, std::u16string_view item, LONG count,
                              LONG index, IUnknown* child) noexcept
{
    Load* load = t_load;
    if (!load || index < 0 || index >= count) return;
    try {
        const ComPtr<IUnknown> parentIdentity = IdentityOf(parent);
        Load::Entry* entry = parentIdentity ? load->Find(parentIdentity.Get()) : nullptr;
        if (!entry || !entry->node) return;
        auto it = std::find_if(entry->lists.begin(), entry->lists.end(),
                               [&](const Load::List& l) { return l.name == list && l.item == item; });
        if (it == entry->lists.end()) {
            Load::List read{std::u16string(list), std::u16string(item), {}};
            if (ComPtr<IXMLDOMNode> element = FindChildByBaseName(entry->node.Get(), list)) {
                std::vector<XmlChild> children = ChildElements(element.Get());
                if (std::all_of(children.begin(), children.end(),
                                [&](const XmlChild& c) { return c.baseName == item; }))
                    for (XmlChild& c : children)
                        read.elements.push_back(std::move(c.node));
            }
            entry->lists.push_back(std::move(read));
            it = entry->lists.end() - 1;
        }
        // Element i is child i only when the list and the object's agree.
        if (it->elements.size() != static_cast<std::size_t>(count)) return;
        ComPtr<IUnknown> identity = IdentityOf(child);
        if (identity) load->Register(std::move(identity), it->elements[static_cast<std::size_t>(index)]);
    } catch (const std::bad_alloc&) {
        // Not adopted: the child writes itself.
    }
}

} // namespace binding
