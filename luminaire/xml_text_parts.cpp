// The parts of the objects' XML form that tell their languages and user
// properties (IXmlTextParts): each object's element with only its Text and
// UserProperties elements, and its children's elements in their lists. The
// objects write them from their own members and children, without making a
// model of the whole subtree, so that no intensity or picture is copied or
// written.
#include "luminaire/object_io.h"
#include "luminaire/objects.h"
#include "platform/com/oleauto.h"
#include "platform/xml/msxml.h"

#include <string_view>
#include <vector>

namespace luminaire {
namespace {

// A new element `name`, appended under parent.
HRESULT AddElement(IXMLDOMDocument2* doc, IXMLDOMNode* parent, std::u16string_view name, ComPtr<IXMLDOMElement>& e)
{
    const com::BStr n(name);
    if (!n.Get()) return E_OUTOFMEMORY;
    HRESULT hr = doc->createElement(n.Get(), e.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && !e) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = parent->appendChild(e.Get(), nullptr);
    return hr;
}

// The list element `name` with the text parts of each child.
template <class T>
HRESULT AddList(IXMLDOMDocument2* doc, IXMLDOMNode* parent, std::u16string_view name, const std::vector<ComPtr<T>>& list)
{
    ComPtr<IXMLDOMElement> e;
    HRESULT hr = AddElement(doc, parent, name, e);
    for (std::size_t i = 0; i < list.size() && SUCCEEDED(hr); ++i) hr = list[i]->SaveTextPartsToXml(doc, e.Get(), nullptr);
    return hr;
}

// The object's element `kind` with its own text parts, then what `children`
// adds under it; taken out again when anything fails.
template <class M, class Children>
HRESULT SaveParts(IXMLDOMDocument2* doc, IXMLDOMNode* parent, std::u16string_view kind, const M& m,
                  IXMLDOMNode** node, Children children)
{
    if (node) *node = nullptr;
    if (!doc || !parent) return E_INVALIDARG;
    return Guard([&]() -> HRESULT {
        ComPtr<IXMLDOMElement> e;
        HRESULT hr = AddElement(doc, parent, kind, e);
        if (SUCCEEDED(hr)) hr = AppendTextPartsXml(doc, e.Get(), m);
        if (SUCCEEDED(hr)) hr = children(e.Get());
        if (FAILED(hr)) {
            if (e) (void)parent->removeChild(e.Get(), nullptr);
            return hr;
        }
        if (node) return e->QueryInterface(IID_IXMLDOMNode, reinterpret_cast<void**>(node));
        return S_OK;
    });
}

HRESULT NoChildren(IXMLDOMNode*) { return S_OK; }

}  // namespace

HRESULT PhotometricObj::SaveTextPartsToXml(IXMLDOMDocument2* document, IXMLDOMNode* parent, IXMLDOMNode** node)
{
    return SaveParts(document, parent, u"PhotometricObj", m_, node, NoChildren);
}

HRESULT LampData::SaveTextPartsToXml(IXMLDOMDocument2* document, IXMLDOMNode* parent, IXMLDOMNode** node)
{
    return SaveParts(document, parent, u"LampData", m_, node, NoChildren);
}

HRESULT LightEmittingObj::SaveTextPartsToXml(IXMLDOMDocument2* document, IXMLDOMNode* parent, IXMLDOMNode** node)
{
    return SaveParts(document, parent, u"LightEmittingObj", m_, node, [&](IXMLDOMNode* e) {
        HRESULT hr = photometric_ ? photometric_->SaveTextPartsToXml(document, e, nullptr) : S_OK;
        if (SUCCEEDED(hr)) hr = AddList(document, e, u"LampDataList", lamps_);
        return hr;
    });
}

HRESULT DataItem::SaveTextPartsToXml(IXMLDOMDocument2* document, IXMLDOMNode* parent, IXMLDOMNode** node)
{
    return SaveParts(document, parent, u"DataItem", m_, node, [&](IXMLDOMNode* e) {
        HRESULT hr = AddList(document, e, u"LightEmittingObjs", normal_);
        if (SUCCEEDED(hr)) hr = AddList(document, e, u"EmergencyLightEmittingObjs", emergency_);
        return hr;
    });
}

HRESULT Product::SaveTextPartsToXml(IXMLDOMDocument2* document, IXMLDOMNode* parent, IXMLDOMNode** node)
{
    return SaveParts(document, parent, u"Product", m_, node,
                     [&](IXMLDOMNode* e) { return AddList(document, e, u"DataItems", dataItems_); });
}

}  // namespace luminaire
