// A holder load writes the XML form once: what the tree finds in the
// product's document (languages and user properties of the Product, every
// DataItem, LightEmittingObj and LampData) is what each object finds writing
// itself alone, with one SaveToXml per load. Children whose list in the
// document disagrees with their parent's list, or whose parent could not be
// written, write themselves.
#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/binding/load_document.h"
#include "Tools/TYXEditor/binding/text_xml.h"
#include "texts_fixture.h"

#include <functional>
#include <type_traits>

using luminaire::UserProperty;
using luminaire::testing::Hook;
using namespace texts_test;

namespace {

constexpr LANGID kEnglishGB = 2057;
constexpr LANGID kChinese = 2052;

std::string Narrow(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? std::string(1, static_cast<char>(c)) : "\\u" + std::to_string(static_cast<unsigned>(c));
    return out;
}

std::string Ids(const std::vector<LANGID>& ids)
{
    std::string out = "langs";
    for (LANGID id : ids)
        out += " " + std::to_string(id);
    return out;
}

// Each property: its name, then every language with display name and text.
template <class Props> std::string PropsText(const Props& props)
{
    std::string out;
    for (int i = 0; i < props.GetUserPropCount(); ++i) {
        const CUserPropObj* prop = props.GetUserProp(i);
        out += " [" + Narrow(prop->GetName());
        std::vector<LANGID> ids;
        prop->GetLanguages(ids);
        for (LANGID id : ids) {
            std::u16string display, text;
            prop->GetDisplayName(id, display);
            prop->GetText(id, text);
            out += " " + std::to_string(id) + "=" + Narrow(display) + "|" + Narrow(text);
        }
        out += "]";
    }
    return out;
}

template <class I> constexpr bool kHasUserProps = std::is_same_v<I, IProduct> || std::is_same_v<I, IDataItem>;

// What the discovery finds for an object writing itself alone (no load is
// open here).
template <class I> std::string Alone(I* object)
{
    std::vector<LANGID> ids;
    std::string out = CollectXmlTextLanguages(object, ids) == S_OK ? Ids(ids) : "<failed>";
    if constexpr (kHasUserProps<I>) {
        RecordingHolder owner;
        CTYXUserProps<I> props(owner);
        out += props.LoadUserProps(object) == S_OK ? PropsText(props) : " <failed>";
    }
    return out;
}

// What a holder found.
template <class H> std::string Found(const H& holder)
{
    std::vector<LANGID> ids;
    holder.GetLanguages(ids);
    std::string out = Ids(ids);
    if constexpr (requires { holder.GetUserPropCount(); }) out += PropsText(holder);
    return out;
}

// ---- The same walk over the objects and over the holders ----

using Lines = std::vector<std::string>;

void ObjectLines(ILightEmittingObj* leo, const std::string& path, Lines& out)
{
    out.push_back(path + ": " + Alone(leo));
    LONG count = 0;
    ASSERT_EQ(leo->get_LampDataCount(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<ILampData> lamp;
        ASSERT_EQ(leo->GetLampData(i, lamp.ReleaseAndGetAddressOf()), S_OK);
        out.push_back(path + " lamp " + std::to_string(i) + ": " + Alone(lamp.Get()));
    }
}

void ObjectLines(IDataItem* item, const std::string& path, Lines& out)
{
    out.push_back(path + ": " + Alone(item));
    LONG normal = 0, emergency = 0;
    ASSERT_EQ(item->get_LightEmittingObjCount(&normal), S_OK);
    ASSERT_EQ(item->get_EmergencyLightEmittingObjCount(&emergency), S_OK);
    for (LONG i = 0; i < normal + emergency; ++i) {
        ComPtr<ILightEmittingObj> leo;
        const bool isNormal = i < normal;
        ASSERT_EQ(isNormal ? item->GetLightEmittingObj(i, leo.ReleaseAndGetAddressOf())
                           : item->GetEmergencyLightEmittingObj(i - normal, leo.ReleaseAndGetAddressOf()),
                  S_OK);
        ObjectLines(leo.Get(),
                    path + (isNormal ? " normal " : " emergency ") + std::to_string(isNormal ? i : i - normal), out);
    }
}

Lines ObjectLines(IProduct* product)
{
    Lines out{"product: " + Alone(product)};
    LONG count = 0;
    EXPECT_EQ(product->get_DataItemCount(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IDataItem> item;
        EXPECT_EQ(product->GetDataItem(i, item.ReleaseAndGetAddressOf()), S_OK);
        if (item) ObjectLines(item.Get(), "item " + std::to_string(i), out);
    }
    return out;
}

void HolderLines(const CTYXHolderLightEmittingObj& leo, const std::string& path, Lines& out)
{
    out.push_back(path + ": " + Found(leo));
    for (int i = 0; i < leo.GetLampDataCount(); ++i)
        out.push_back(path + " lamp " + std::to_string(i) + ": " + Found(*leo.GetLampData(i)));
}

void HolderLines(const CTYXHolderDataItem& item, const std::string& path, Lines& out)
{
    out.push_back(path + ": " + Found(item));
    for (int i = 0; i < item.GetLightEmittingObjCount(); ++i)
        HolderLines(*item.GetLightEmittingObj(i), path + " normal " + std::to_string(i), out);
    for (int i = 0; i < item.GetEmergencyLightEmittingObjCount(); ++i)
        HolderLines(*item.GetEmergencyLightEmittingObj(i), path + " emergency " + std::to_string(i), out);
}

Lines HolderLines(const CTYXHolderProduct& product)
{
    Lines out{"product: " + Found(product)};
    for (int i = 0; i < product.GetDataItemCount(); ++i)
        HolderLines(*product.GetDataItem(i), "item " + std::to_string(i), out);
    return out;
}

// ---- The product ----

luminaire::LampDataModel Lamp(luminaire::Texts name, luminaire::Texts color)
{
    luminaire::LampDataModel m;
    m.name = std::move(name);
    m.color = std::move(color);
    return m;
}

luminaire::LightEmittingObjModel Leo(luminaire::Texts displayName, std::vector<luminaire::LampDataModel> lamps,
                                     bool emergency = false)
{
    luminaire::LightEmittingObjModel m;
    m.displayName = std::move(displayName);
    m.lampData = std::move(lamps);
    m.isEmergency = emergency ? 1 : 0;
    return m;
}

// Every kind, each in its own languages, some codes the editor does not
// know (Hebrew is written "lang-1037"), user properties on the Product and
// the DataItems, names that are no XML names.
luminaire::ProductModel MixedProduct()
{
    luminaire::ProductModel m;
    m.description = {{kEnglishGB, u"Product"}, {kGerman, u"Produkt"}};
    m.family = {{kHebrew, u"unknown code"}};
    m.extraRef = {{kChinese, u"参考"}};
    m.userProperties = {
        UserProperty{u"Schutz art",
                     {{kFrench, u"Protection", u"IP 65"}, {kHebrew, u"x", u"y"}, {kGerman, u"Schutz", u"IP 65"}}},
        UserProperty{u"Farbe", {{kGerman, u"Farbe", u"weiß"}}},
    };

    luminaire::DataItemModel first;
    first.description = {{kEnglishGB, u"Luminaire"}};
    first.userProperties = {UserProperty{u"1st <class>", {{kEnglishUS, u"Class", u"I"}, {kHebrew, u"-", u"-"}}}};
    first.lightEmitting = {Leo({{kEnglishUS, u"Down"}}, {Lamp({{kGerman, u"T5"}}, {{kFrench, u"chaud"}})}),
                           Leo({{kGerman, u"Auf"}, {kFrench, u"Haut"}}, {Lamp({}, {}), Lamp({{kHebrew, u"?"}}, {})})};
    first.emergency = {Leo({{kChinese, u"应急"}}, {Lamp({{kHungarian, u"LED"}}, {})}, true)};

    luminaire::DataItemModel second;
    second.description = {{kFrench, u"Luminaire"}};
    second.orderNo = {{kHungarian, u"12"}};
    second.articleName = {{kHebrew, u"skipped"}};
    second.userProperties = {UserProperty{u"Höhe", {{kGerman, u"Höhe", u"3 m"}}}};
    second.lightEmitting = {Leo({}, {})};

    luminaire::DataItemModel third; // no texts, no properties, emergency light only
    third.emergency = {Leo({{kEnglishGB, u"Exit"}}, {Lamp({{kEnglishGB, u"LED"}}, {{kEnglishGB, u"white"}})}, true)};

    m.dataItems = {std::move(first), std::move(second), std::move(third)};
    return m;
}

} // namespace

TEST(XmlLoad, TheTreeFindsInOneWriteWhatEveryObjectFindsAlone)
{
    ComPtr<IProduct> real = MakeProduct(MixedProduct());
    const Lines alone = ObjectLines(real.Get());
    // The oracle reads the model: languages in the order written, unknown
    // codes skipped, escaped names decoded.
    ASSERT_EQ(alone.size(), 14u);
    EXPECT_EQ(alone[0], "product: langs 1031 2052 2057 [Schutz art 1036=Protection|IP 65 1031=Schutz|IP 65]"
                        " [Farbe 1031=Farbe|wei\\u223]");
    EXPECT_EQ(alone[1], "item 0: langs 2057 [1st <class> 1033=Class|I]");
    EXPECT_EQ(alone[4], "item 0 normal 1: langs 1031 1036");
    EXPECT_EQ(alone[7], "item 0 emergency 0: langs 2052");
    EXPECT_EQ(alone[9], "item 1: langs 1036 1038 [H\\u246he 1031=H\\u246he|3 m]");

    Hook hook(real);
    CTYXHolderProduct holder;
    ASSERT_EQ(holder.SetObject(hook.Unknown()), S_OK);
    EXPECT_EQ(HolderLines(holder), alone);
    EXPECT_EQ(hook.Count("SaveToXml"), 1u);
    EXPECT_EQ(hook.Count("Product.SaveToXml"), 1u);

    // Nothing of the load is left: each reader after it writes anew.
    ComPtr<IUnknown> object;
    ASSERT_EQ(holder.GetDataItem(0)->GetObject(object.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IDataItem> item;
    ASSERT_EQ(object->QueryInterface(IID_IDataItem, item.ReleaseAndGetVoidAddressOf()), S_OK);
    std::vector<LANGID> ids;
    ASSERT_EQ(CollectXmlTextLanguages(item.Get(), ids), S_OK);
    ASSERT_EQ(CollectXmlTextLanguages(item.Get(), ids), S_OK);
    EXPECT_EQ(ids, (std::vector<LANGID>{kEnglishGB, kEnglishGB}));
    EXPECT_EQ(hook.Count("SaveToXml"), 3u);
}

TEST(XmlLoad, AHolderLoadedAloneWritesItsObjectOnce)
{
    ComPtr<IProduct> product = MakeProduct(MixedProduct());
    ComPtr<IDataItem> item;
    ASSERT_EQ(product->GetDataItem(0, item.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<ILightEmittingObj> leo;
    ASSERT_EQ(item->GetLightEmittingObj(1, leo.ReleaseAndGetAddressOf()), S_OK);

    Lines alone;
    ObjectLines(item.Get(), "item", alone);
    Hook itemHook(item);
    CTYXHolderDataItem itemHolder; // as a pasted or imported data item is loaded
    ASSERT_EQ(itemHolder.SetObject(itemHook.Unknown()), S_OK);
    Lines found;
    HolderLines(itemHolder, "item", found);
    EXPECT_EQ(found, alone);
    EXPECT_EQ(itemHook.Count("SaveToXml"), 1u);

    alone.clear();
    ObjectLines(leo.Get(), "leo", alone);
    Hook leoHook(leo);
    CTYXHolderLightEmittingObj leoHolder;
    ASSERT_EQ(leoHolder.SetObject(leoHook.Unknown()), S_OK);
    found.clear();
    HolderLines(leoHolder, "leo", found);
    EXPECT_EQ(found, alone);
    EXPECT_EQ(leoHook.Count("SaveToXml"), 1u);
}

TEST(XmlLoad, HoldersOutsideTheProductsDocumentWriteTheirOwn)
{
    ComPtr<IProduct> real = MakeProduct(MixedProduct());
    Lines alone = ObjectLines(real.Get());

    // The product cannot write itself: its own discoveries fail as they
    // always did, and each data item writes itself, once.
    {
        Hook hook(real);
        hook.FailMethod("Product.SaveToXml", E_ACCESSDENIED);
        CTYXHolderProduct holder;
        ASSERT_EQ(holder.SetObject(hook.Unknown()), S_OK);
        Lines found = HolderLines(holder);
        EXPECT_EQ(found[0], "product: langs");
        found[0] = alone[0];
        EXPECT_EQ(found, alone);
        EXPECT_EQ(hook.Count("Product.SaveToXml"), 1u);
        EXPECT_EQ(hook.Count("DataItem.SaveToXml"), 3u);
        EXPECT_EQ(hook.Count("SaveToXml"), 4u);
    }

    // A reload whose count read is refused keeps the count of the last load
    // (3) while the product now has 2 data items: the document's list
    // disagrees, so no data item takes an element from it.
    Hook hook(real);
    CTYXHolderProduct holder;
    ASSERT_EQ(holder.SetObject(hook.Unknown()), S_OK);
    ASSERT_EQ(real->RemoveDataItem(2), S_OK);
    alone = ObjectLines(real.Get());
    hook.ClearLog();
    hook.FailMethod("get_DataItemCount", E_ACCESSDENIED);
    ASSERT_EQ(holder.SetObject(hook.Unknown()), S_OK);
    ASSERT_EQ(holder.GetDataItemCount(), 3);
    Lines found = HolderLines(holder);
    EXPECT_EQ(found.back(), "item 2: langs");
    found.pop_back();
    EXPECT_EQ(found, alone);
    EXPECT_EQ(hook.Count("Product.SaveToXml"), 1u);
    EXPECT_EQ(hook.Count("DataItem.SaveToXml"), 2u);
    EXPECT_EQ(hook.Count("LightEmittingObj.SaveToXml") + hook.Count("LampData.SaveToXml"), 0u);
}

namespace {

// An element and its children, for documents written by hand.
struct El {
    std::u16string name;
    std::vector<El> children;
};

// A save that writes `element` and counts its calls.
XmlSaveFunction Writes(El element, int& calls)
{
    return [element = std::move(element), &calls](IXMLDOMDocument2* doc, IXMLDOMNode* parent,
                                                  IXMLDOMNode** out) -> HRESULT {
        ++calls;
        std::function<ComPtr<IXMLDOMNode>(IXMLDOMNode*, const El&)> add = [&](IXMLDOMNode* to, const El& e) {
            ComPtr<IXMLDOMElement> made;
            ComPtr<IXMLDOMNode> added;
            EXPECT_EQ(doc->createElement(B(e.name).Get(), made.ReleaseAndGetAddressOf()), S_OK);
            EXPECT_EQ(to->appendChild(made.Get(), added.ReleaseAndGetAddressOf()), S_OK);
            for (const El& child : e.children)
                add(added.Get(), child);
            return added;
        };
        *out = add(parent, element).Detach();
        return S_OK;
    };
}

// An element with the texts of one language.
El WithText(std::u16string name, std::u16string code)
{
    return El{std::move(name), {El{u"Text", {El{std::move(code), {}}}}}};
}

} // namespace

TEST(XmlLoad, AChildTakesItsElementOnlyWhenTheListsAgree)
{
    // Any two objects: the load knows them by identity only.
    ComPtr<IDataItem> parent = MakeDataItem();
    ComPtr<IDataItem> child = MakeDataItem();
    const El agreeing{u"Obj", {El{u"Kids", {WithText(u"Kid", u"de"), WithText(u"Kid", u"fr")}}}};
    const struct {
        const char* what;
        El document;
        std::u16string_view list;
        LONG count;
        LONG index;
        bool adopted;
    } cases[] = {
        {"agreeing lists", agreeing, u"Kids", 2, 1, true},
        {"a list longer than the object's", agreeing, u"Kids", 1, 0, false},
        {"a list shorter than the object's", agreeing, u"Kids", 3, 1, false},
        {"an element of another kind", El{u"Obj", {El{u"Kids", {WithText(u"Kid", u"de"), WithText(u"Other", u"fr")}}}},
         u"Kids", 2, 0, false},
        {"no list element", agreeing, u"Others", 2, 1, false},
        {"an index outside the list", agreeing, u"Kids", 2, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int parentCalls = 0, childCalls = 0;
        const XmlSaveFunction childSave = Writes(WithText(u"Obj", u"it"), childCalls);
        std::vector<LANGID> ids;
        {
            binding::XmlLoadScope load(parent.Get(), Writes(c.document, parentCalls));
            binding::XmlLoadScope::AdoptChild(parent.Get(), c.list, u"Kid", c.count, c.index, child.Get());
            // A child holder's own scope and both its readers.
            binding::XmlLoadScope inner(child.Get(), childSave);
            ASSERT_EQ(CollectXmlTextLanguages(child.Get(), childSave, ids), S_OK);
            ASSERT_EQ(CollectXmlTextLanguages(child.Get(), childSave, ids), S_OK);
        }
        EXPECT_EQ(parentCalls, 1);
        EXPECT_EQ(childCalls, c.adopted ? 0 : 1);
        const LANGID expected = c.adopted ? kFrench : 1040;
        EXPECT_EQ(ids, (std::vector<LANGID>{expected, expected}));
    }

    // A parent that could not write itself has no list to give, and a failed
    // write is remembered for the load.
    int childCalls = 0;
    const XmlSaveFunction childSave = Writes(WithText(u"Obj", u"it"), childCalls);
    {
        binding::XmlLoadScope load(parent.Get(), [](IXMLDOMDocument2*, IXMLDOMNode*, IXMLDOMNode**) { return E_FAIL; });
        binding::XmlLoadScope::AdoptChild(parent.Get(), u"Kids", u"Kid", 2, 0, child.Get());
        std::vector<LANGID> ids;
        EXPECT_EQ(CollectXmlTextLanguages(parent.Get(), childSave, ids), E_FAIL);
        EXPECT_EQ(CollectXmlTextLanguages(child.Get(), childSave, ids), S_OK);
        EXPECT_EQ(ids, std::vector<LANGID>{1040});
    }
    EXPECT_EQ(childCalls, 1);
}

TEST(XmlLoad, TheObjectsTextPartsGiveWhatTheirWholeFormGave)
{
    // Besides the mixed product: empty texts, a property with empty texts,
    // texts and names beyond Latin.
    luminaire::ProductModel model = MixedProduct();
    luminaire::DataItemModel empty;
    empty.description = {{kGerman, u""}};
    empty.articleNo = {{kEnglishUS, u""}, {kChinese, u"编号"}};
    empty.userProperties = {UserProperty{u"leer", {{kGerman, u"", u""}}}, UserProperty{u"Ω", {{1049, u"Ом", u""}}}};
    empty.lightEmitting = {Leo({{kGerman, u""}}, {Lamp({{kGerman, u""}}, {{kEnglishUS, u""}})})};
    model.dataItems.push_back(std::move(empty));
    ComPtr<IProduct> real = MakeProduct(model);

    // The objects hand over their text parts; a hook on them does not, so
    // through it everything comes from the whole form.
    ComPtr<IXmlTextParts> parts;
    ASSERT_EQ(real->QueryInterface(IID_IXmlTextParts, parts.ReleaseAndGetVoidAddressOf()), S_OK);
    Hook hook(real);
    ASSERT_FALSE(hook.Get<IXmlTextParts>());

    // Each object alone, then the whole tree in one load.
    const Lines whole = ObjectLines(hook.Get<IProduct>().Get());
    EXPECT_EQ(hook.Count("SaveToXml"), whole.size() + 5); // the properties of the Product and the DataItems too
    EXPECT_EQ(whole.back(), "item 3 normal 0 lamp 0: langs 1031 1033");
    EXPECT_EQ(whole[whole.size() - 3], "item 3: langs 1031 1033 2052 [leer 1031=|] [\\u937 1049=\\u1054\\u1084|]");
    EXPECT_EQ(ObjectLines(real.Get()), whole);

    hook.ClearLog();
    CTYXHolderProduct fromWhole;
    ASSERT_EQ(fromWhole.SetObject(hook.Unknown()), S_OK);
    EXPECT_EQ(hook.Count("SaveToXml"), 1u);
    CTYXHolderProduct fromParts;
    ASSERT_EQ(fromParts.SetObject(real.Get()), S_OK);
    EXPECT_EQ(HolderLines(fromWhole), whole);
    EXPECT_EQ(HolderLines(fromParts), whole);
}

namespace {

std::u16string NameOf(IXMLDOMNode* node)
{
    com::BStr name;
    EXPECT_EQ(node->get_baseName(name.ReleaseAndGetAddressOf()), S_OK);
    return std::u16string(name.View());
}

// The base names of the children, through first child and next sibling.
std::vector<std::u16string> Names(IXMLDOMNode* parent)
{
    std::vector<std::u16string> names;
    for (const binding::XmlChild& c : binding::ChildElements(parent))
        names.push_back(c.baseName);
    return names;
}

} // namespace

TEST(LoadDocument, KeepsTheTreeAsWrittenAndRefusesWhatNoTreeCanHold)
{
    ComPtr<IXMLDOMDocument2> doc;
    ASSERT_EQ(binding::CreateLoadDocument(doc.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IXMLDOMNode> root;
    ASSERT_EQ(doc->QueryInterface(IID_IXMLDOMNode, root.ReleaseAndGetVoidAddressOf()), S_OK);
    const auto element = [&](std::u16string_view name) {
        ComPtr<IXMLDOMElement> e;
        EXPECT_EQ(doc->createElement(B(name).Get(), e.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IXMLDOMNode> node;
        if (e) {
            EXPECT_EQ(e->QueryInterface(IID_IXMLDOMNode, node.ReleaseAndGetVoidAddressOf()), S_OK);
        }
        return node;
    };
    ComPtr<IXMLDOMNode> obj = element(u"Obj"), a = element(u"a"), b = element(u"x:b"), c = element(u"c");
    ComPtr<IXMLDOMNode> added;
    ASSERT_EQ(root->appendChild(obj.Get(), added.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(added.Get(), obj.Get());
    for (IXMLDOMNode* n : {a.Get(), b.Get(), c.Get()})
        ASSERT_EQ(obj->appendChild(n, nullptr), S_OK);
    ComPtr<IXMLDOMText> text;
    ASSERT_EQ(doc->createTextNode(B(u"words").Get(), text.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(a->appendChild(text.Get(), nullptr), S_OK);
    EXPECT_EQ(Names(obj.Get()), (std::vector<std::u16string>{u"a", u"b", u"c"})); // the prefix is no part of the name
    com::BStr words;
    ASSERT_EQ(obj->get_text(words.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(words.View(), u"words");
    ComPtr<IXMLDOMElement> asElement;
    ASSERT_EQ(obj->QueryInterface(IID_IXMLDOMElement, asElement.ReleaseAndGetVoidAddressOf()), S_OK);
    com::Variant value;
    value.vt = VT_BSTR;
    value.bstrVal = B(u"1.0").Detach();
    const auto version = [&] {
        com::Variant v;
        EXPECT_EQ(asElement->getAttribute(B(u"version").Get(), &v), S_OK);
        return std::u16string(v.vt == VT_BSTR ? com::ViewOf(v.bstrVal) : u"(none)");
    };
    ASSERT_EQ(asElement->setAttribute(B(u"version").Get(), value), S_OK);
    EXPECT_EQ(version(), u"1.0");
    // A value of another kind is kept as its text, in place of the first.
    com::Variant count;
    count.vt = VT_I4;
    count.lVal = 42;
    ASSERT_EQ(asElement->setAttribute(B(u"version").Get(), count), S_OK);
    EXPECT_EQ(version(), u"42");

    // Moving and taking out renumber the siblings.
    ASSERT_EQ(obj->appendChild(a.Get(), nullptr), S_OK);
    EXPECT_EQ(Names(obj.Get()), (std::vector<std::u16string>{u"b", u"c", u"a"}));
    ComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(obj->removeChild(c.Get(), removed.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(removed.Get(), c.Get());
    EXPECT_EQ(Names(obj.Get()), (std::vector<std::u16string>{u"b", u"a"}));
    ComPtr<IXMLDOMNode> parent;
    EXPECT_EQ(c->get_parentNode(parent.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_EQ(obj->removeChild(c.Get(), nullptr), E_INVALIDARG);

    // No cycles, nothing under a text, nothing foreign.
    EXPECT_EQ(b->appendChild(obj.Get(), nullptr), E_FAIL);
    EXPECT_EQ(obj->appendChild(obj.Get(), nullptr), E_FAIL);
    EXPECT_EQ(text->appendChild(c.Get(), nullptr), E_FAIL);
    ComPtr<IXMLDOMDocument2> other;
    ASSERT_EQ(xml::CreateDocument(other.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IXMLDOMElement> foreign;
    ASSERT_EQ(other->createElement(B(u"f").Get(), foreign.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(obj->appendChild(foreign.Get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(Names(obj.Get()), (std::vector<std::u16string>{u"b", u"a"}));

    // A node outlives the document and its parent, detached.
    doc = nullptr;
    root = nullptr;
    asElement = nullptr;
    added = nullptr;
    obj = nullptr;
    EXPECT_EQ(b->get_parentNode(parent.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_EQ(NameOf(b.Get()), u"b");
    ComPtr<IXMLDOMNode> next;
    EXPECT_EQ(b->get_nextSibling(next.ReleaseAndGetAddressOf()), S_FALSE);
}

TEST(LoadDocument, KeepsTextsOfEverySizeAndLongListsWhole)
{
    ComPtr<IXMLDOMDocument2> doc;
    ASSERT_EQ(binding::CreateLoadDocument(doc.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IXMLDOMNode> root;
    ASSERT_EQ(doc->QueryInterface(IID_IXMLDOMNode, root.ReleaseAndGetVoidAddressOf()), S_OK);
    // Names and texts from empty to far beyond the blocks the document takes
    // its memory in, each under an element of its own, in a list of 3000.
    const auto text = [](std::size_t i) {
        const std::size_t size = i % 7 == 0 ? 20000 + i : i % 40;
        return std::u16string(size, static_cast<char16_t>(u'a' + i % 26));
    };
    const std::u16string longName(3000, u'n');
    constexpr std::size_t kCount = 3000;
    for (std::size_t i = 0; i < kCount; ++i) {
        ComPtr<IXMLDOMElement> e;
        ASSERT_EQ(doc->createElement(B(i % 500 == 0 ? longName : u"item").Get(), e.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IXMLDOMText> t;
        ASSERT_EQ(doc->createTextNode(B(text(i)).Get(), t.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(e->appendChild(t.Get(), nullptr), S_OK);
        ASSERT_EQ(root->appendChild(e.Get(), nullptr), S_OK);
    }
    const std::vector<binding::XmlChild> children = binding::ChildElements(root.Get());
    ASSERT_EQ(children.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(children[i].baseName, i % 500 == 0 ? longName : u"item") << i;
        com::BStr words;
        ASSERT_EQ(children[i].node->get_text(words.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(words.View(), text(i)) << i;
    }
}
