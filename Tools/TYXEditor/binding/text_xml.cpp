#include "Tools/TYXEditor/binding/text_xml.h"

#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"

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
    ComPtr<IXMLDOMDocument2> document;
    if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2,
                                document.ReleaseAndGetVoidAddressOf())) ||
        !document)
        return E_FAIL;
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

} // namespace binding
