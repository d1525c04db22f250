// Reading the XML form of a luminaire object: what the text and the user
// property loaders share, and the XML form of a whole load written once.
#pragma once

#include "Tools/TYXEditor/binding/texts.h"
#include "platform/com/unknwn.h"
#include "platform/xml/msxml.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace binding {

// A new document (a load document, load_document.h) with the object written
// into it; `node` is the object's element. E_FAIL when the document cannot be made or the save
// fails (or hands back no node).
HRESULT SaveObjectXml(const XmlSaveFunction& save, ComPtr<IXMLDOMNode>& node);

// The element of `object` (by its identity, its IUnknown) in the load open on
// this thread, where it has one; else SaveObjectXml, whose node (or failure)
// an open load then keeps for the object's next reader. Outside a load every
// call writes the object anew.
HRESULT ObjectXml(IUnknown* object, const XmlSaveFunction& save, ComPtr<IXMLDOMNode>& node);

// The XML form of the objects of one holder load. An object writes its whole
// subtree (a Product every DataItem; through SaveToXml with every
// distribution, through its text parts only their texts and user
// properties), so a tree whose holders each wrote their own object would
// write the same data many times over. Instead the holder that loads opens a scope with its object: the
// object writes itself once, and each child holder it loads takes the child's
// element from that document (AdoptChild), through ObjectXml, for all its
// readers (texts, user properties).
//
// The first scope on a thread owns the load; a scope opened while one is open
// (a child holder's) adds to it, writing its object only when the load has no
// element for it yet. The load ends, and its document goes, with the scope
// that opened it.
class XmlLoadScope {
public:
    XmlLoadScope(IUnknown* object, const XmlSaveFunction& save) noexcept;
    template <XmlSavable I> explicit XmlLoadScope(I* object) noexcept : XmlLoadScope(object, XmlSaveOf(object)) {}
    ~XmlLoadScope();
    XmlLoadScope(const XmlLoadScope&) = delete;
    XmlLoadScope& operator=(const XmlLoadScope&) = delete;

    // Gives `child` element `index` of the list element `list` under the
    // element of `parent`, as the luminaire objects write their lists: only
    // when the list has exactly `count` child elements (the parent's count of
    // that list), all named `item`. Otherwise, outside a load, or for a parent
    // without an element in it, nothing: the child writes itself when read.
    static void AdoptChild(IUnknown* parent, std::u16string_view list, std::u16string_view item, LONG count, LONG index,
                           IUnknown* child) noexcept;

    // The elements of one load, by object identity (text_xml.cpp).
    struct Load;

private:
    std::unique_ptr<Load> owned_;
};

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
