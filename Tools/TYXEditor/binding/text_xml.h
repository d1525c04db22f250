// Reading the XML form of a luminaire object: what the text and the user
// property loaders share.
#pragma once

#include "Tools/TYXEditor/binding/texts.h"
#include "platform/com/unknwn.h"
#include "platform/xml/msxml.h"

#include <string>
#include <string_view>
#include <vector>

namespace binding {

// A new DOM document with the object written into it; `node` is the
// object's element. E_FAIL when the document cannot be made or the save
// fails (or hands back no node).
HRESULT SaveObjectXml(const XmlSaveFunction& save, ComPtr<IXMLDOMNode>& node);

// The first child whose base name equals `name` (case-sensitive); null when
// there is none.
ComPtr<IXMLDOMNode> FindChildByBaseName(IXMLDOMNode* parent, std::u16string_view name);

// The child elements with their base names, in document order.
struct XmlChild {
    ComPtr<IXMLDOMNode> node;
    std::u16string baseName;
};
std::vector<XmlChild> ChildElements(IXMLDOMNode* parent);

} // namespace binding
