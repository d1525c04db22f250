// The objects' text parts (IXmlTextParts): for every object of a product,
// and for each one saved alone, the Text and UserProperties elements of the
// whole XML form and of its children in their lists, and nothing else.
#include "luminaire/interfaces.h"
#include "luminaire/objects.h"
#include "platform/com/oleauto.h"
#include "platform/xml/msxml.h"
#include "sample_models.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace luminaire {
namespace {

std::u16string BaseName(IXMLDOMNode* n)
{
    com::BStr name;
    if (FAILED(n->get_baseName(name.ReleaseAndGetAddressOf()))) return u"?";
    return std::u16string(name.View());
}

std::u16string Xml(IXMLDOMNode* n)
{
    com::BStr xml;
    EXPECT_EQ(n->get_xml(xml.ReleaseAndGetAddressOf()), S_OK);
    return std::u16string(xml.View());
}

std::vector<ComPtr<IXMLDOMNode>> Children(IXMLDOMNode* n)
{
    std::vector<ComPtr<IXMLDOMNode>> out;
    ComPtr<IXMLDOMNode> c;
    for (HRESULT hr = n->get_firstChild(c.ReleaseAndGetAddressOf()); hr == S_OK && c;) {
        out.push_back(c);
        hr = c->get_nextSibling(c.ReleaseAndGetAddressOf());
    }
    return out;
}

bool IsList(std::u16string_view name)
{
    return name == u"DataItems" || name == u"LightEmittingObjs" || name == u"EmergencyLightEmittingObjs" ||
           name == u"LampDataList";
}

// The text parts of an object's element: its name, its Text and
// UserProperties elements as written, its children's parts in their lists.
// Other children are passed over in the whole form; in the parts they are
// marked, as nothing else belongs there.
std::u16string Parts(IXMLDOMNode* element, bool onlyParts)
{
    std::u16string out = u"{" + BaseName(element);
    for (const ComPtr<IXMLDOMNode>& c : Children(element)) {
        const std::u16string name = BaseName(c.Get());
        if (name == u"Text" || name == u"UserProperties") {
            out += Xml(c.Get());
        } else if (IsList(name)) {
            out += u"[" + name;
            for (const ComPtr<IXMLDOMNode>& item : Children(c.Get())) out += Parts(item.Get(), onlyParts);
            out += u"]";
        } else if (name == u"PhotometricObj") {
            out += Parts(c.Get(), onlyParts);
        } else if (onlyParts) {
            out += u"<unexpected " + name + u">";
        }
    }
    return out + u"}";
}

ComPtr<IXMLDOMNode> NewDocument(ComPtr<IXMLDOMDocument2>& doc)
{
    ComPtr<IXMLDOMNode> root;
    EXPECT_EQ(xml::CreateDocument(doc.ReleaseAndGetAddressOf()), S_OK);
    if (doc) {
        EXPECT_EQ(doc->QueryInterface(IID_IXMLDOMNode, root.ReleaseAndGetVoidAddressOf()), S_OK);
    }
    return root;
}

// The object's whole form and its parts, each in a document of its own.
template <class I> void ExpectSameParts(I* object, const std::string& what)
{
    SCOPED_TRACE(what);
    ComPtr<IXMLDOMDocument2> fullDoc, partsDoc;
    ComPtr<IXMLDOMNode> fullRoot = NewDocument(fullDoc), partsRoot = NewDocument(partsDoc);
    ComPtr<IXMLDOMNode> full, parts;
    ASSERT_EQ(object->SaveToXml(fullDoc.Get(), fullRoot.Get(), full.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IXmlTextParts> side;
    ASSERT_EQ(object->QueryInterface(IID_IXmlTextParts, side.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(side->SaveTextPartsToXml(partsDoc.Get(), partsRoot.Get(), parts.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_TRUE(full && parts);
    const std::u16string expected = Parts(full.Get(), false);
    EXPECT_EQ(Parts(parts.Get(), true), expected);
    // The parts are all there is under the parent.
    EXPECT_EQ(Children(partsRoot.Get()).size(), 1u);
    EXPECT_NE(expected.find(u"<Text"), std::u16string::npos);
}

// Several data items, normal and emergency objects, a data item without
// any, one without a distribution or lamps; texts with markup, control
// characters, blanks at the ends, non-Latin and empty texts, a language
// without a code, user properties whose names are no XML names.
ProductModel RichProduct()
{
    ProductModel p = samples::Product();
    DataItemModel bare;
    bare.description = {{1031, u""}};
    p.dataItems.push_back(bare);
    LightEmittingObjModel plain;
    plain.displayName = {{2052, u"灯 "}, {1033, u""}};
    p.dataItems[1].lightEmitting.push_back(plain);
    p.dataItems[0].userProperties.push_back({u"Ω ohm", {{1049, u"", u"Ом"}}});
    return p;
}

TEST(XmlTextParts, EveryObjectHandsOverTheTextAndUserPropertiesOfItsWholeForm)
{
    ComPtr<IProduct> product;
    ASSERT_EQ(CreateProduct(RichProduct(), IID_IProduct, product.ReleaseAndGetVoidAddressOf()), S_OK);
    ExpectSameParts(product.Get(), "product");
    LONG items = 0;
    ASSERT_EQ(product->get_DataItemCount(&items), S_OK);
    ASSERT_EQ(items, 3);
    for (LONG i = 0; i < items; ++i) {
        ComPtr<IDataItem> item;
        ASSERT_EQ(product->GetDataItem(i, item.ReleaseAndGetAddressOf()), S_OK);
        const std::string at = "item " + std::to_string(i);
        ExpectSameParts(item.Get(), at);
        LONG normal = 0, emergency = 0;
        ASSERT_EQ(item->get_LightEmittingObjCount(&normal), S_OK);
        ASSERT_EQ(item->get_EmergencyLightEmittingObjCount(&emergency), S_OK);
        for (LONG k = 0; k < normal + emergency; ++k) {
            ComPtr<ILightEmittingObj> leo;
            ASSERT_EQ(k < normal ? item->GetLightEmittingObj(k, leo.ReleaseAndGetAddressOf())
                                 : item->GetEmergencyLightEmittingObj(k - normal, leo.ReleaseAndGetAddressOf()),
                      S_OK);
            const std::string leoAt = at + " leo " + std::to_string(k);
            ExpectSameParts(leo.Get(), leoAt);
            ComPtr<IPhotometricObj> photometric;
            if (leo->get_PhotometricObj(photometric.ReleaseAndGetAddressOf()) == S_OK && photometric)
                ExpectSameParts(photometric.Get(), leoAt + " photometric");
            LONG lamps = 0;
            ASSERT_EQ(leo->get_LampDataCount(&lamps), S_OK);
            for (LONG l = 0; l < lamps; ++l) {
                ComPtr<ILampData> lamp;
                ASSERT_EQ(leo->GetLampData(l, lamp.ReleaseAndGetAddressOf()), S_OK);
                ExpectSameParts(lamp.Get(), leoAt + " lamp " + std::to_string(l));
            }
        }
    }

    // An empty product: its empty Text and UserProperties and its empty list.
    ComPtr<IProduct> empty;
    ASSERT_EQ(CreateProduct(ProductModel{}, IID_IProduct, empty.ReleaseAndGetVoidAddressOf()), S_OK);
    ExpectSameParts(empty.Get(), "empty product");
}

TEST(XmlTextParts, AFailedSaveLeavesNothing)
{
    ComPtr<IXmlTextParts> parts;
    ASSERT_EQ(CreateProduct(samples::Product(), IID_IXmlTextParts, parts.ReleaseAndGetVoidAddressOf()), S_OK);
    ComPtr<IXMLDOMDocument2> doc;
    ComPtr<IXMLDOMNode> root = NewDocument(doc);
    IXMLDOMNode* node = root.Get();  // not null before
    EXPECT_EQ(parts->SaveTextPartsToXml(nullptr, root.Get(), &node), E_INVALIDARG);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(parts->SaveTextPartsToXml(doc.Get(), nullptr, nullptr), E_INVALIDARG);

    // A parent that takes no element: nothing is left under it.
    ComPtr<IXMLDOMText> text;
    ASSERT_EQ(doc->createTextNode(com::BStr(u"t").Get(), text.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IXMLDOMNode> textNode;
    ASSERT_EQ(text->QueryInterface(IID_IXMLDOMNode, textNode.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_TRUE(FAILED(parts->SaveTextPartsToXml(doc.Get(), textNode.Get(), nullptr)));
    EXPECT_TRUE(Children(textNode.Get()).empty());
    EXPECT_TRUE(Children(root.Get()).empty());
}

}  // namespace
}  // namespace luminaire
