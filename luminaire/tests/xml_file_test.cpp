// The XML form: files back member for member and valid for xmllint, the
// elements the holders read out of a caller's document, the name escapes,
// and refusals that leave the model as it was.
#include "luminaire/xml_file.h"

#include "luminaire/objects.h"
#include "luminaire/tyx_file.h"
#include "platform/com/objbase.h"
#include "platform/stg/stg.h"
#include "platform/testing/special_files.h"
#include "platform/testing/temp_dir.h"
#include "platform/win/text.h"
#include "sample_models.h"
#include "bench/large_product.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace luminaire {
namespace {

using tyx::testing::TempDir;

std::vector<std::u16string> ChildNames(IXMLDOMNode* n)
{
    std::vector<std::u16string> names;
    ComPtr<IXMLDOMNodeList> list;
    EXPECT_EQ(n->get_childNodes(&list), S_OK);
    for (ComPtr<IXMLDOMNode> c; list && list->nextNode(&c) == S_OK;) {
        com::BStr name;
        c->get_baseName(name.ReleaseAndGetAddressOf());
        names.emplace_back(name.View());
    }
    return names;
}

ComPtr<IXMLDOMNode> ChildNamed(IXMLDOMNode* n, std::u16string_view name)
{
    for (ComPtr<IXMLDOMNode> c, next; SUCCEEDED(n->get_firstChild(&c)) && c;) {
        for (; c; c = next) {
            com::BStr b;
            c->get_baseName(b.ReleaseAndGetAddressOf());
            if (b.View() == name) return c;
            c->get_nextSibling(&next);
        }
    }
    return nullptr;
}

class XmlFile : public ::testing::Test {
protected:
    TempDir dir_{"tyx-xml"};
    std::u16string Path(std::string_view name) { return Utf8ToUtf16(dir_ / name); }
    void Write(std::string_view name, std::string_view text) { tyx::testing::WriteFile(dir_ / name, text); }
};

TEST_F(XmlFile, ProductComesBackMemberForMemberAndIsValidXml)
{
    const ProductModel product = samples::Product();
    ASSERT_EQ(SaveXmlFile(Path("p.xml"), product), S_OK);
    const auto lint = tyx::testing::RunProgram("/usr/bin/xmllint", {"--noout", dir_ / "p.xml"}, dir_.Path());
    EXPECT_EQ(lint.code, 0) << lint.err;
    ProductModel back;
    ASSERT_EQ(LoadProductXmlFile(Path("p.xml"), back), S_OK);
    EXPECT_TRUE(back == product);
    EXPECT_EQ(back.dataItems[0].userProperties, product.dataItems[0].userProperties);
    EXPECT_EQ(back.dataItems[1].emergency[0].lampData[0], product.dataItems[1].emergency[0].lampData[0]);

    ProductModel empty;
    ASSERT_EQ(SaveXmlFile(Path("e.xml"), empty), S_OK);
    back.manufacturer = u"x";
    ASSERT_EQ(LoadProductXmlFile(Path("e.xml"), back), S_OK);
    EXPECT_TRUE(back == empty);
}

TEST_F(XmlFile, SavesThroughLinksAndNeverOverWhatIsNoFile)
{
    const ProductModel product = samples::Product();
    tyx::testing::ExpectWritesOnlyRegularFiles(dir_, [&](const std::string& path) {
        return SUCCEEDED(SaveXmlFile(Utf8ToUtf16(path), product));
    }, "p.xml");
    ProductModel back;
    ASSERT_EQ(LoadProductXmlFile(Path("targets-p.xml/real-p.xml"), back), S_OK);
    EXPECT_TRUE(back == product);
}

TEST_F(XmlFile, ReadersRefuseAFifoWithoutWaitingOnIt)
{
    tyx::testing::ExpectRefusesFifo(dir_, [&](const std::string& path) {
        ProductModel m;
        return LoadProductXmlFile(Utf8ToUtf16(path), m) == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) ? false : true;
    });
    tyx::testing::ExpectRefusesFifo(dir_, [&](const std::string& path) {
        PhotometricObjModel m;
        return LoadPhotometricXmlFile(Utf8ToUtf16(path), m) == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) ? false : true;
    });
}

TEST_F(XmlFile, PhotometryFileComesBackAndOtherKindsAreWritten)
{
    const ProductModel product = samples::Product();
    const LightEmittingObjModel& leo = product.dataItems[0].lightEmitting[0];
    ASSERT_EQ(SaveXmlFile(Path("ph.xml"), *leo.photometric), S_OK);
    PhotometricObjModel p;
    ASSERT_EQ(LoadPhotometricXmlFile(Path("ph.xml"), p), S_OK);
    EXPECT_TRUE(p == *leo.photometric);
    EXPECT_EQ(LoadProductXmlFile(Path("ph.xml"), *std::make_unique<ProductModel>()), kXmlForeignDocument);

    for (auto [name, hr] : {std::pair{"d.xml", SaveXmlFile(Path("d.xml"), product.dataItems[0])},
                            std::pair{"l.xml", SaveXmlFile(Path("l.xml"), leo)},
                            std::pair{"ld.xml", SaveXmlFile(Path("ld.xml"), leo.lampData[0])}}) {
        EXPECT_EQ(hr, S_OK) << name;
        EXPECT_EQ(tyx::testing::RunProgram("/usr/bin/xmllint", {"--noout", dir_ / name}, dir_.Path()).code, 0);
    }
    EXPECT_EQ(LoadPhotometricXmlFile(Path("l.xml"), p), kXmlForeignDocument);
    EXPECT_TRUE(p == *leo.photometric);
}

// What the holders read: the languages under "Text" and the property names
// under "UserProperties" of the element SaveToXml appends.
TEST(XmlForm, AppendedElementCarriesLanguagesAndPropertyNames)
{
    xml::RegisterDocumentClass();
    ComPtr<IXMLDOMDocument2> doc;
    ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2,
                               doc.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ComPtr<IXMLDOMNode> docNode;
    ASSERT_EQ(doc.As(std::addressof(docNode)), S_OK);

    DataItemModel item = samples::Product().dataItems[0];
    item.orderNo[1036] = u"fr only";
    ComPtr<IXMLDOMNode> out;
    ASSERT_EQ(AppendDataItemXml(doc.Get(), docNode.Get(), item, &out), S_OK);
    ASSERT_TRUE(out);
    EXPECT_EQ(ChildNames(docNode.Get()), std::vector<std::u16string>{u"DataItem"});

    ComPtr<IXMLDOMNode> text = ChildNamed(out.Get(), u"Text");
    ASSERT_TRUE(text);
    EXPECT_EQ(ChildNames(text.Get()), (std::vector<std::u16string>{u"de", u"fr", u"en-gb", u"lang-3079"}));
    ComPtr<IXMLDOMNode> props = ChildNamed(out.Get(), u"UserProperties");
    ASSERT_TRUE(props);
    std::vector<std::u16string> decoded;
    for (const auto& n : ChildNames(props.Get())) decoded.push_back(DecodeXmlName(n));
    EXPECT_EQ(decoded, (std::vector<std::u16string>{u"IP rating", u"1st: _x0041_", u"empty"}));
    ComPtr<IXMLDOMNode> first;
    props->get_firstChild(&first);
    EXPECT_EQ(ChildNames(first.Get()), (std::vector<std::u16string>{u"de", u"en-us"}));

    // Each kind appends under an element as well; failures append nothing.
    ComPtr<IXMLDOMNode> leo = ChildNamed(ChildNamed(out.Get(), u"LightEmittingObjs").Get(), u"LightEmittingObj");
    ASSERT_TRUE(leo);
    ASSERT_EQ(AppendLampDataXml(doc.Get(), leo.Get(), LampDataModel{}, nullptr), S_OK);
    ASSERT_EQ(AppendPhotometricXml(doc.Get(), leo.Get(), PhotometricObjModel{}, nullptr), S_OK);
    ASSERT_EQ(AppendLightEmittingXml(doc.Get(), out.Get(), LightEmittingObjModel{}, nullptr), S_OK);
    ASSERT_EQ(AppendProductXml(doc.Get(), nullptr, ProductModel{}, nullptr), E_INVALIDARG);
    EXPECT_TRUE(FAILED(AppendProductXml(doc.Get(), docNode.Get(), ProductModel{}, nullptr)));  // a second root
    EXPECT_EQ(ChildNames(docNode.Get()), std::vector<std::u16string>{u"DataItem"});
}

TEST(XmlForm, NamesEscapeReversiblyIntoElementNames)
{
    const std::u16string lone = std::u16string(u"a") + char16_t(0xDC00) + u"b";
    for (const std::u16string& name :
         {std::u16string(u"plain"), std::u16string(u""), std::u16string(u"a b"), std::u16string(u"1st"),
          std::u16string(u"_x0041_"), std::u16string(u"_x_"), std::u16string(u"a:b"), std::u16string(u"-dash"),
          std::u16string(u"\u00e4\u00df \U0001F600"), std::u16string(u"x_y_"), std::u16string(u"tab\there"),
          lone}) {
        const std::u16string encoded = EncodeXmlName(name);
        EXPECT_TRUE(xml::IsValidElementName(encoded)) << Utf16ToUtf8(encoded);
        EXPECT_EQ(encoded.find(u':'), std::u16string::npos);
        EXPECT_EQ(DecodeXmlName(encoded), name) << Utf16ToUtf8(encoded);
    }
    EXPECT_EQ(EncodeXmlName(u"plain"), u"plain");
    EXPECT_EQ(EncodeXmlName(u"a b"), u"a_x0020_b");
    EXPECT_EQ(EncodeXmlName(u"1st"), u"_x0031_st");
    EXPECT_EQ(EncodeXmlName(u"_x0041_"), u"_x005F_x0041_");
    // Names that hold no escape, or a broken one, come back as they are.
    for (std::u16string_view s : {u"Colour", u"_x12_", u"_xZZZZ_", u"_x0041", u"a_b"})
        EXPECT_EQ(DecodeXmlName(s), s);
    EXPECT_EQ(DecodeXmlName(u"a_x0020_b"), u"a b");

    LANGID id = 0;
    EXPECT_TRUE(LanguageFromCode(u"zh-tw", id));
    EXPECT_EQ(id, 1028);
    EXPECT_EQ(LanguageCode(3079), u"lang-3079");
    EXPECT_TRUE(LanguageFromCode(u"lang-3079", id));
    EXPECT_EQ(id, 3079);
    for (std::u16string_view bad : {u"DE", u"", u"lang-", u"lang-65536", u"lang-1a", u"lang--1"})
        EXPECT_FALSE(LanguageFromCode(bad, id)) << Utf16ToUtf8(bad);
}

TEST_F(XmlFile, DamagedOrForeignFilesLeaveTheModelAsItWas)
{
    struct Case {
        const char* what;
        std::string text;
        HRESULT expected;
    };
    const std::string head = "<?xml version=\"1.0\"?>\n<Product version=\"1.0\">";
    const Case cases[] = {
        {"not xml", "Manufacturer,Type\n", XML_E_INVALID_DOCUMENT},
        {"cut short", head + "<Manufacturer>x</Manuf", XML_E_INVALID_DOCUMENT},
        {"two roots", "<Product version=\"1.0\"/><Product version=\"1.0\"/>", XML_E_INVALID_DOCUMENT},
        {"text outside the root", "<Product version=\"1.0\"/>x", XML_E_INVALID_DOCUMENT},
        {"an attribute twice", "<Product version=\"1.0\" version=\"1.0\"/>", XML_E_INVALID_DOCUMENT},
        {"an element twice",
         head + "<Pictures><Picture><Data a=\"1\" a=\"2\">AA==</Data></Picture></Pictures></Product>",
         XML_E_INVALID_DOCUMENT},
        {"another root", "<DataItem version=\"1.0\"/>", kXmlForeignDocument},
        {"no version", "<Product/>", kXmlForeignDocument},
        {"a bad version", "<Product version=\"one\"/>", kXmlForeignDocument},
        {"a newer version", "<Product version=\"2.0\"/>", kTyxNewerVersion},
        {"text for a number", head + "<Type>seven</Type></Product>", kXmlDamaged},
        {"a number with more", head + "<GrossPrice>1.5 2</GrossPrice></Product>", kXmlDamaged},
        {"an int out of range", head + "<Type>4294967296</Type></Product>", kXmlDamaged},
        {"a vector without z", head + "<DataItems><DataItem><Position x=\"1\" y=\"2\"/></DataItem></DataItems></Product>",
         kXmlDamaged},
        {"bad base64", head + "<Pictures><Picture><Data>AB=C</Data></Picture></Pictures></Product>", kXmlDamaged},
        {"an escaped number with more", head + "<Type escaped=\"1\">_x0037_x</Type></Product>", kXmlDamaged},
        {"a language twice", head + "<Text><de/><de/></Text></Product>", kXmlDamaged},
        {"a user data item without class", head + "<UserDataItems><UserDataItem/></UserDataItems></Product>",
         kXmlDamaged},
        {"twelve distances expected", head + "<DefaultDistance>1 2</DefaultDistance></Product>", kXmlDamaged},
        {"user pictures out of order",
         head + "<UserPictures><UserPicture id=\"2\"/><UserPicture id=\"1\"/></UserPictures></Product>", kXmlDamaged},
        {"a type out of range", head + "<DataItems><DataItem><Type>7</Type></DataItem></DataItems></Product>",
         kXmlDamaged},
    };
    ProductModel kept;
    kept.manufacturer = u"unchanged";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("bad.xml", c.text);
        ProductModel m = kept;
        EXPECT_EQ(LoadProductXmlFile(Path("bad.xml"), m), c.expected);
        EXPECT_TRUE(m == kept);
        EXPECT_EQ(LoadProductXml(Utf8ToUtf16(c.text), m), c.expected);
        EXPECT_TRUE(m == kept);
    }
    ProductModel m = kept;
    EXPECT_EQ(LoadProductXmlFile(Path("missing.xml"), m), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(m == kept);
}

// Elements of a few bytes that would each become a large model struct:
// the load stops at its bound instead of building far more than the file.
TEST(XmlForm, ListsFarLargerThanTheirTextAreRefused)
{
    std::u16string text = u"<Product version=\"1.0\"><DataItems>";
    for (size_t i = 0; i < kMaxXmlModelBytes / sizeof(DataItemModel) + 16; ++i) text += u"<DataItem/>";
    text += u"</DataItems></Product>";
    ProductModel m;
    m.manufacturer = u"kept";
    EXPECT_EQ(LoadProductXml(text, m), XML_E_DOCUMENT_TOO_LARGE);
    EXPECT_EQ(m.manufacturer, u"kept");
    EXPECT_TRUE(m.dataItems.empty());
}

// The XML reader charges the model as the TYX reader does (which holds
// this product too): ten thousand data items, each with its texts and a
// light-emitting object, round-trip; the reader used to charge every
// element as if it built a struct, and refused them.
TEST_F(XmlFile, TenThousandDataItemsRoundTrip)
{
    DataItemModel item;
    item.type = 1;
    item.manufacturer = u"Maker";
    item.articleName = {{1031, u"Leuchte"}, {2057, u"Luminaire"}};
    item.articleNo = {{1031, u"L-1"}};
    item.lightEmitting.emplace_back().name = u"LED module";
    ProductModel product;
    product.manufacturer = u"Maker";
    product.dataItems.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        item.articleID = i;
        product.dataItems.push_back(item);
    }
    ASSERT_LT(ModelBytesOf(product), kMaxXmlModelBytes);
    ASSERT_EQ(SaveXmlFile(Path("many.xml"), product), S_OK);
    ProductModel back;
    int line = 0;
    ASSERT_EQ(LoadProductXmlFile(Path("many.xml"), back, &line), S_OK) << "line " << line;
    EXPECT_TRUE(back == product);
}

// At the readers' model bound: the product at it is written and read back
// by both forms; one text more, and both writers refuse it naming the
// bound, and both readers refuse a file that holds it.
TEST_F(XmlFile, AtTheModelBoundBothFormsRoundTripAndBeyondItNeitherIsWritten)
{
    // Texts in many languages cost the most model for their markup.
    ProductModel product;
    DataItemModel& item = product.dataItems.emplace_back();
    Texts* texts[] = {&product.orderNo,   &product.assortment,        &product.family,  &product.description,
                      &product.articleNo, &product.articleName,       &product.extraRef, &product.advertisementText,
                      &item.articleNo,    &item.articleName,          &item.description, &item.orderNo,
                      &item.advertisementText};
    const size_t base = ModelBytesOf(product);
    product.family.emplace(1, u"t");
    const size_t entry = ModelBytesOf(product) - base;
    product.family.clear();
    const size_t entries = (kMaxXmlModelBytes - base) / entry;  // the most that fit
    for (size_t i = 0; i < entries; ++i)
        texts[i % std::size(texts)]->emplace(static_cast<LANGID>(1 + i / std::size(texts)), u"t");
    ASSERT_EQ(ModelBytesOf(product), base + entries * entry);
    ASSERT_GT(ModelBytesOf(product) + entry, kMaxXmlModelBytes);
    ProductModel beyond = product;
    beyond.articleName.emplace(65535, u"t");

    // The writers take it (the XML one is shown the same check: building a
    // document of a million elements is slow under a sanitizer), and both
    // readers give it back.
    std::u16string said;
    EXPECT_EQ(CheckReadBack(product, &said), S_OK);
    ASSERT_EQ(SaveTyxFile(Path("bound.tyx"), product), S_OK);
    ProductModel back;
    ASSERT_EQ(LoadTyxFile(Path("bound.tyx"), back), S_OK);
    EXPECT_TRUE(back == product);
    const auto xmlOf = [](const ProductModel& m) {
        const auto textsOf = [](const std::vector<std::pair<const char*, const Texts*>>& members) {
            std::map<LANGID, std::string> languages;
            for (const auto& [name, texts] : members)
                for (const auto& [language, text] : *texts)
                    languages[language] += std::string("<") + name + ">" + Utf16ToUtf8(text) + "</" + name + ">";
            std::string xml = "<Text>";
            for (const auto& [language, members] : languages)
                xml += "<lang-" + std::to_string(language) + ">" + members + "</lang-" + std::to_string(language) + ">";
            return xml + "</Text>\n";
        };
        const DataItemModel& d = m.dataItems[0];
        return "<Product version=\"1.0\">" +
               textsOf({{"OrderNo", &m.orderNo}, {"Assortment", &m.assortment}, {"Family", &m.family},
                        {"Description", &m.description}, {"ArticleNo", &m.articleNo},
                        {"ArticleName", &m.articleName}, {"ExtraRef", &m.extraRef},
                        {"AdvertisementText", &m.advertisementText}}) +
               "<DataItems><DataItem>" +
               textsOf({{"ArticleNo", &d.articleNo}, {"ArticleName", &d.articleName}, {"Description", &d.description},
                        {"OrderNo", &d.orderNo}, {"AdvertisementText", &d.advertisementText}}) +
               "</DataItem></DataItems></Product>\n";
    };
    Write("bound.xml", xmlOf(product));
    back = {};
    ASSERT_EQ(LoadProductXmlFile(Path("bound.xml"), back), S_OK);
    EXPECT_TRUE(back == product);

    const std::string why = "the product's objects and texts would take " + std::to_string(ModelBytesOf(beyond)) +
                            " bytes of model memory when read, more than the 67108864 (64 MiB) the readers build";
    EXPECT_EQ(SaveTyxFile(Path("beyond.tyx"), beyond, &said), STG_E_DOCFILETOOLARGE);
    EXPECT_EQ(Utf16ToUtf8(said), why);
    EXPECT_EQ(SaveXmlFile(Path("beyond.xml"), beyond, &said), XML_E_DOCUMENT_TOO_LARGE);
    EXPECT_EQ(Utf16ToUtf8(said), why);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "beyond.tyx") || std::filesystem::exists(dir_ / "beyond.xml"));

    // Written by others, the readers refuse it.
    {
        ComPtr<IStorage> stg;
        ASSERT_EQ(StgCreateDocfile(Path("beyond.tyx").c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   &stg),
                  S_OK);
        ASSERT_EQ(SaveProductToStorage(stg.Get(), beyond), S_OK);
        ASSERT_EQ(stg->Commit(STGC_DEFAULT), S_OK);
    }
    Write("beyond.xml", xmlOf(beyond));
    ProductModel kept;
    kept.manufacturer = u"kept";
    back = kept;
    EXPECT_EQ(LoadTyxFile(Path("beyond.tyx"), back), STG_E_DOCFILETOOLARGE);
    EXPECT_EQ(LoadProductXmlFile(Path("beyond.xml"), back), XML_E_DOCUMENT_TOO_LARGE);
    EXPECT_TRUE(back == kept);
}

// Pictures whose base64 alone is larger than the reader takes: refused
// before the document is built, naming the bound; the TYX form holds them.
TEST_F(XmlFile, PicturesLargerThanTheReaderTakesAreRefusedBeforeWriting)
{
    ProductModel product;
    product.manufacturer = u"Maker";
    const size_t each = kMaxXmlDocumentBytes / 4 * 3 / 4 + 1;  // four of them: one byte beyond in base64
    for (int i = 0; i < 4; ++i)
        product.pictures.push_back({u"picture" + std::u16string(1, u'0' + i) + u".png", std::vector<uint8_t>(each, 7)});
    const size_t base64 = 4 * ((each + 2) / 3 * 4);
    ASSERT_GT(base64, kMaxXmlDocumentBytes);
    Write("pictures.xml", "old");
    std::u16string why;
    EXPECT_EQ(SaveXmlFile(Path("pictures.xml"), product, &why), XML_E_DOCUMENT_TOO_LARGE);
    EXPECT_EQ(Utf16ToUtf8(why), "the XML file would be larger than 268435456 bytes (256 MiB), the most the XML reader "
                                "takes: its pictures and files alone take " +
                                    std::to_string(base64) + " bytes in base64");
    EXPECT_EQ(tyx::testing::ReadFile(dir_ / "pictures.xml"), "old");
}

// FNV-1a of the bytes: the golden form of a saved file.
uint64_t Fnv1a(std::string_view bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// A product whose texts, names and numbers take every path of the writer:
// a lone surrogate and a character beyond U+FFFF, escapes spelled out in
// the text, blanks and tabs at the ends, names no element may carry as
// they are, and the numbers at the ends of the doubles.
ProductModel HardProduct()
{
    ProductModel p = samples::Product();
    const std::u16string lone(1, char16_t(0xD800));
    p.manufacturer = lone + u" lone \U0001F600 _x0041_ _x \t";
    p.description[0] = u"\tlanguage 0\r";
    p.description[65535] = u"_x_x0041_&amp;\"'";
    p.articleID = std::numeric_limits<int32_t>::min();
    const double inf = std::numeric_limits<double>::infinity();
    p.defaultDistance = {-0.0, 5e-324, 1.7976931348623157e308, 0.1 + 0.2, -inf, inf, 1e22, 123456789012345678.0,
                         1e-7, 2.5, 0, -1e-300};
    DataItemModel& d = p.dataItems[0];
    for (const std::u16string name : {u"a b", u"_x", u"1x", u"\u00e4\u00df", u"\U0001F600", u"x:y", u"-dash", u".dot"})
        d.userProperties.push_back({name, {{1031, u"<d>", u"&t;"}}});
    d.userProperties.push_back({u"e" + lone, {}});
    d.rotationAxes[1] = {-7, {1e-320, -0.5, 1e100, 3.0}};
    return p;
}

// The bytes every save writes, fixed once: a change of the writer that
// changes a byte of a file (a number's digits, an escape, the layout) shows
// here. The DOM form that SaveToXml appends to a caller's document is fixed
// alike.
TEST_F(XmlFile, SavedBytesStayTheSame)
{
    const ProductModel product = samples::Product();
    const ProductModel hard = HardProduct();
    const LightEmittingObjModel& leo = product.dataItems[1].emergency[0];
    const ProductModel large1 = bench::LargeProduct(1);
    const ProductModel large20 = bench::LargeProduct(20);
    struct Case {
        const char* name;
        std::function<HRESULT(const std::u16string&)> save;
        size_t bytes;
        uint64_t fnv;
    };
    const Case cases[] = {
        {"product", [&](const std::u16string& f) { return SaveXmlFile(f, product); }, 39535, 0xc0603acfe7445a97ull},
        {"hard product", [&](const std::u16string& f) { return SaveXmlFile(f, hard); }, 40788, 0x9fd9eeb44aeb5172ull},
        {"empty product", [&](const std::u16string& f) { return SaveXmlFile(f, ProductModel{}); }, 632, 0xefcffbb06b319c5eull},
        {"data item", [&](const std::u16string& f) { return SaveXmlFile(f, hard.dataItems[0]); }, 18173, 0xe9fd3b158ab7364full},
        {"light-emitting", [&](const std::u16string& f) { return SaveXmlFile(f, leo); }, 6888, 0x54b047e0a5ebd207ull},
        {"lamp", [&](const std::u16string& f) { return SaveXmlFile(f, leo.lampData[1]); }, 1320, 0x847795c863ef9aebull},
        {"photometric", [&](const std::u16string& f) { return SaveXmlFile(f, *leo.photometric); }, 969, 0x60898835e8085a4aull},
        {"large product of 1", [&](const std::u16string& f) { return SaveXmlFile(f, large1); }, 38483, 0x2c87cefc8c4a3d91ull},
        {"large product of 20", [&](const std::u16string& f) { return SaveXmlFile(f, large20); }, 754461, 0xb1a81bd9be01bbaeull},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.save(Path("golden.xml")), S_OK) << c.name;
        const std::string bytes = tyx::testing::ReadFile(dir_ / "golden.xml");
        EXPECT_EQ(bytes.size(), c.bytes) << c.name;
        EXPECT_EQ(Fnv1a(bytes), c.fnv) << c.name;
    }

    xml::RegisterDocumentClass();
    ComPtr<IXMLDOMDocument2> doc;
    ASSERT_EQ(xml::CreateDocument(&doc), S_OK);
    ComPtr<IXMLDOMNode> docNode;
    ASSERT_EQ(doc.As(std::addressof(docNode)), S_OK);
    ComPtr<IXMLDOMNode> root;
    ASSERT_EQ(AppendProductXml(doc.Get(), docNode.Get(), hard, &root), S_OK);
    ASSERT_EQ(AppendLampDataXml(doc.Get(), root.Get(), leo.lampData[0], nullptr), S_OK);
    com::BStr text;
    ASSERT_EQ(root->get_xml(text.ReleaseAndGetAddressOf()), S_OK);
    const std::string dom = Utf16ToUtf8(text.View());
    EXPECT_EQ(dom.size(), 35529u);
    EXPECT_EQ(Fnv1a(dom), 0xac055479b29cb528ull);
}

// Numbers come back bit for bit, whether the reader takes them as plain
// decimals or hands them to the full conversion (more digits, exponents).
TEST_F(XmlFile, ListNumbersComeBackBitForBit)
{
    const std::vector<double> values = {0.0, -0.0, 0.1, 2.675, 400, -397.5, 123456789012345.0, 1234567.891,
                                        0.30000000000000004, 1e-5, 5e-324, 1.7976931348623157e308, 1e22,
                                        9007199254740993.0, 0.000123456789012345, 1.0 / 3, -2.5e-17};
    ProductModel product = samples::Product();
    ASSERT_FALSE(product.dataItems.empty());
    ASSERT_FALSE(product.dataItems[0].lightEmitting.empty());
    ASSERT_TRUE(product.dataItems[0].lightEmitting[0].photometric);
    // One C plane with a gamma angle per value.
    PhotometricObjModel& photometric = *product.dataItems[0].lightEmitting[0].photometric;
    photometric.cAngles = {0};
    photometric.gammaAngles.clear();
    for (size_t i = 0; i < values.size(); ++i) photometric.gammaAngles.push_back(5.0 * static_cast<double>(i));
    photometric.intensities = values;
    ASSERT_EQ(SaveXmlFile(Path("n.xml"), product), S_OK);
    ProductModel back;
    ASSERT_EQ(LoadProductXmlFile(Path("n.xml"), back), S_OK);
    const std::vector<double>& read = back.dataItems[0].lightEmitting[0].photometric->intensities;
    ASSERT_EQ(read.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(read[i], values[i]) << i;
        EXPECT_EQ(std::signbit(read[i]), std::signbit(values[i])) << i;
    }
}

// A product of a megabyte and more comes back whole, its long lists (read
// beside the rest) each in its own place, and a damaged item deep in it,
// an attribute twice after the damage or too much to build is refused,
// with the line of the damage met first.
TEST_F(XmlFile, LargeProductsComeBackAndTheirFaultsAreFound)
{
    ProductModel product = samples::Product();
    ASSERT_FALSE(product.dataItems.empty());
    DataItemModel item = product.dataItems[0];
    ASSERT_FALSE(item.lightEmitting.empty());
    PhotometricObjModel p;
    for (int c = 0; c < 24; ++c) p.cAngles.push_back(15.0 * c);
    for (int g = 0; g <= 72; ++g) p.gammaAngles.push_back(2.5 * g);
    for (size_t i = 0; i < p.cAngles.size() * p.gammaAngles.size(); ++i) p.intensities.push_back(400.0 - 0.125 * i);
    item.lightEmitting.resize(1);
    item.lightEmitting[0].photometric = p;
    // Some items also have an emergency object, of other intensities.
    LightEmittingObjModel emergency = item.lightEmitting[0];
    emergency.isEmergency = 1;
    for (double& v : emergency.photometric->intensities) v += 1000;
    product.dataItems.clear();
    for (int i = 0; i < 100; ++i) {
        item.articleID = i;
        item.emergency.clear();
        if (i % 10 == 3) item.emergency.push_back(emergency);
        product.dataItems.push_back(item);
    }
    ASSERT_EQ(SaveXmlFile(Path("large.xml"), product), S_OK);
    ProductModel back;
    ASSERT_EQ(LoadProductXmlFile(Path("large.xml"), back), S_OK);
    EXPECT_TRUE(back == product);
    // A photometry file of its own, as large.
    ASSERT_EQ(SaveXmlFile(Path("photometry.xml"), *emergency.photometric), S_OK);
    PhotometricObjModel photometry;
    ASSERT_EQ(LoadPhotometricXmlFile(Path("photometry.xml"), photometry), S_OK);
    EXPECT_TRUE(photometry == *emergency.photometric);

    const std::string text = tyx::testing::ReadFile(dir_ / "large.xml");
    ASSERT_GE(text.size(), size_t(1) << 20);
    // The place of an element in the 70th and in the 80th item.
    const auto inItem = [&](int index, const std::string& what) {
        size_t at = 0;
        for (int i = 0; i <= index; ++i) at = text.find("<DataItem>", at + 1);
        return text.find(what, at);
    };
    const auto lineOf = [&](size_t at) { return 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n')); };
    ProductModel kept;
    kept.manufacturer = u"kept";

    std::string damaged = text;
    const size_t intensities = inItem(70, "<Intensities>");
    damaged.replace(intensities + 13, 3, "4x0");
    Write("damaged.xml", damaged);
    ProductModel m = kept;
    int line = 0;
    EXPECT_EQ(LoadProductXmlFile(Path("damaged.xml"), m, &line), kXmlDamaged);
    EXPECT_EQ(line, lineOf(intensities));
    EXPECT_TRUE(m == kept);
    // With a damaged number after it, and before it.
    for (const int item : {80, 60}) {
        std::string both = damaged;
        const size_t id = both.find("<ArticleID>", inItem(item, "<DataItem>"));
        both.replace(id + 11, 1, "x");
        Write("both.xml", both);
        EXPECT_EQ(LoadProductXmlFile(Path("both.xml"), m, &line), kXmlDamaged);
        EXPECT_EQ(line, lineOf(item == 80 ? intensities : id)) << item;
        EXPECT_TRUE(m == kept);
    }

    std::string twice = damaged;
    const size_t position = inItem(80, "<Position x=");
    twice.insert(position + 10, "x=\"1\" ");
    Write("twice.xml", twice);
    EXPECT_EQ(LoadProductXmlFile(Path("twice.xml"), m, &line), XML_E_INVALID_DOCUMENT);
    EXPECT_TRUE(m == kept);

    std::string many = "<Product version=\"1.0\"><DataItems>";
    const size_t items = kMaxXmlModelBytes / sizeof(DataItemModel) + 16;
    for (size_t i = 0; i < items || many.size() < (size_t(2) << 20); ++i) many += "<DataItem/>";
    many += "</DataItems></Product>";
    Write("many.xml", many);
    EXPECT_EQ(LoadProductXmlFile(Path("many.xml"), m, &line), XML_E_DOCUMENT_TOO_LARGE);
    EXPECT_TRUE(m == kept);
}

// Markup is counted before any node is built: as many tags as the bound
// read, one more is refused.
TEST_F(XmlFile, MarkupBeyondTheBoundIsRefusedBeforeItIsParsed)
{
    const std::string head = "<Product version=\"1.0\"><Manufacturer>", tail = "</Manufacturer></Product>";
    std::string text = head;
    text.reserve(head.size() + 4 * kMaxXmlDocumentTags + tail.size() + 8);
    for (size_t i = 0; i < kMaxXmlDocumentTags - 4; ++i) text += "<a/>";
    Write("bound.xml", text + tail);
    ProductModel m;
    EXPECT_EQ(LoadProductXmlFile(Path("bound.xml"), m), S_OK);
    Write("beyond.xml", text + "<a/>" + tail);
    EXPECT_EQ(LoadProductXmlFile(Path("beyond.xml"), m), XML_E_DOCUMENT_TOO_LARGE);
}

// The file is read where it stands when it is UTF-8, and converted first
// when it is not: every encoding reads the same, and text after the root
// is refused in each.
TEST_F(XmlFile, EveryEncodingReadsTheSame)
{
    const std::u16string body = u"<Product version=\"1.0\"><Manufacturer>M\u00fcller</Manufacturer></Product>";
    const auto utf16 = [](std::u16string_view text, bool big) {
        std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
        for (char16_t c : text) {
            const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
            bytes += big ? hi : lo;
            bytes += big ? lo : hi;
        }
        return bytes;
    };
    struct Case {
        const char* what;
        std::string text, trailing;
    };
    const std::string utf8 = Utf16ToUtf8(body);
    const Case cases[] = {
        {"UTF-8", utf8, utf8 + "x"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, "\xEF\xBB\xBF" + utf8 + "x"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Product version=\"1.0\"><Manufacturer>M\xFCller</Manufacturer></Product>\n",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Product version=\"1.0\"/>\xFC"},
        {"UTF-16 LE", utf16(body, false), utf16(body + u"x", false)},
        {"UTF-16 BE", utf16(body, true), utf16(body + u"x", true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("e.xml", c.text);
        ProductModel m;
        ASSERT_EQ(LoadProductXmlFile(Path("e.xml"), m), S_OK);
        EXPECT_EQ(m.manufacturer, u"M\u00fcller");
        Write("t.xml", c.trailing);
        EXPECT_EQ(LoadProductXmlFile(Path("t.xml"), m), XML_E_INVALID_DOCUMENT);
    }
}

TEST_F(XmlFile, ReadsWhatOtherWritersMayProduce)
{
    // Unknown elements and languages are skipped, texts come from the Text
    // element, numbers may carry blanks and a plus sign.
    Write("other.xml",
          "<Product version=\"1.3\">\n  <Type> +7 </Type>\n  <Future><Type>1</Type></Future>\n"
          "  <Text><de><Description>Leuchte</Description><Unknown>x</Unknown></de><xx-yy/></Text>\n"
          "  <GrossPrice>1e3</GrossPrice>\n</Product>\n");
    ProductModel m;
    ASSERT_EQ(LoadProductXmlFile(Path("other.xml"), m), S_OK);
    EXPECT_EQ(m.type, 7);
    EXPECT_EQ(m.grossPrice, 1000.0);
    EXPECT_EQ(m.description, (Texts{{1031, u"Leuchte"}}));
    EXPECT_TRUE(m.articleName.empty());
}

TEST_F(XmlFile, TextsKeepWhatTheFileSaysWithoutExpandingEntities)
{
    // A DOCTYPE without entities is read past; escaped texts and numbers
    // decode; CDATA joins the text around it; blanks and a CR stay.
    Write("texts.xml",
          "<!DOCTYPE Product SYSTEM \"product.dtd\">\n<Product version=\"1.0\">"
          "<Manufacturer>&amp;e;</Manufacturer><Type escaped=\"1\">_x0037_</Type>"
          "<Text><lang-3079><Description> a <![CDATA[<b>]]> c&#13;</Description>"
          "<ArticleName escaped=\"1\">x_x0001_y_x005F_z</ArticleName></lang-3079></Text></Product>");
    ProductModel m;
    ASSERT_EQ(LoadProductXmlFile(Path("texts.xml"), m), S_OK);
    EXPECT_EQ(m.manufacturer, u"&e;");
    EXPECT_EQ(m.type, 7);
    EXPECT_EQ(m.description, (Texts{{3079, u" a <b> c\r"}}));
    EXPECT_EQ(m.articleName, (Texts{{3079, u"x\u0001y_z"}}));

    // An entity would read as its literal name, a wrong value reported as
    // success: a document that declares one is refused, naming its line.
    Write("entity.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE Product [\n<!ENTITY m \"Kest\">\n]>\n"
                        "<Product version=\"1.0\"><Manufacturer>&m;</Manufacturer></Product>\n");
    int line = 0;
    EXPECT_EQ(LoadProductXmlFile(Path("entity.xml"), m, &line), XML_E_INVALID_DOCUMENT);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(m.manufacturer, u"&e;");
}

// Peak resident memory of the process so far, in bytes.
size_t PeakMemory()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

// The save writes the file as it makes it: its memory does not grow with
// the file (a document built whole takes several times the file).
TEST_F(XmlFile, SavingTakesFarLessMemoryThanTheFile)
{
    const ProductModel product = bench::LargeProduct(400);
    const size_t before = PeakMemory();
    ASSERT_EQ(SaveXmlFile(Path("large.xml"), product), S_OK);
    const size_t grown = PeakMemory() - before;
    const size_t file = std::filesystem::file_size(dir_ / "large.xml");
    EXPECT_GT(file, size_t(10) << 20);
    EXPECT_LT(grown, file / 2) << "peak grew by " << grown / 1024 << " KiB for a file of " << file / 1024 << " KiB";
}

// A text longer than the objects' setters take refuses the file, names the
// element and its line, and is measured before it is converted or copied.
TEST_F(XmlFile, TextsLongerThanTheObjectsTakeAreRefusedWithoutCopyingThem)
{
    const std::string head = "<?xml version=\"1.0\"?>\n<Product version=\"1.0\">\n";
    const std::string fits(kMaxTextLength, 'k');
    const std::string over(kMaxTextLength + 1, 'k');
    // Three bytes of UTF-8 per character: fits in characters, not in bytes.
    std::string wide;
    for (size_t i = 0; i < kMaxTextLength; ++i) wide += "\u20ac";
    const struct {
        const char* what;
        std::string body;
        const char* member;  // null: loads
    } cases[] = {
        {"at the limit", "<Manufacturer>" + fits + "</Manufacturer>", nullptr},
        {"at the limit in wide characters", "<Manufacturer>" + wide + "</Manufacturer>", nullptr},
        {"a member", "<Currency>" + over + "</Currency>", "Currency"},
        {"a text of a language", "<Text><de><ArticleName>" + over + "</ArticleName></de></Text>", "ArticleName"},
        {"escaped, too long once decoded", "<Manufacturer escaped=\"1\">" + fits + "_x0041_</Manufacturer>",
         "Manufacturer"},
        {"a picture's file name", "<Pictures><Picture><Url>" + over + "</Url></Picture></Pictures>", "Url"},
        {"a user property's name", "<UserProperties><" + over + "/></UserProperties>", over.c_str()},
        {"a user property's text",
         "<UserProperties><Colour><de><Text>" + over + "</Text></de></Colour></UserProperties>", "Text"},
        {"a child's text", "<DataItems><DataItem><M3DName>" + over + "</M3DName></DataItem></DataItems>", "M3DName"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("long.xml", head + c.body + "\n</Product>\n");
        ProductModel m;
        m.manufacturer = u"kept";
        int line = 0;
        std::u16string why;
        const HRESULT hr = LoadProductXmlFile(Path("long.xml"), m, &line, &why);
        if (!c.member) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(m.manufacturer.size(), kMaxTextLength);
            continue;
        }
        EXPECT_EQ(hr, kXmlDamaged);
        EXPECT_EQ(line, 3);
        EXPECT_EQ(Utf16ToUtf8(why), std::string("the text ") + c.member +
                                        " is longer than 65535 characters, the most the objects take");
        EXPECT_EQ(m.manufacturer, u"kept");
    }

    // A manufacturer of 64 million characters: the file is read once, the
    // text is never converted to UTF-16 (128 MiB) nor copied.
    const size_t huge = size_t(64) << 20;
    {
        std::string big = head + "<Manufacturer>";
        big.append(huge, 'x');
        big += "</Manufacturer></Product>";
        Write("huge.xml", big);
    }
    const size_t before = PeakMemory();
    ProductModel m;
    int line = 0;
    EXPECT_EQ(LoadProductXmlFile(Path("huge.xml"), m, &line), kXmlDamaged);
    EXPECT_EQ(line, 3);
    EXPECT_TRUE(m.manufacturer.empty());
    // The file's bytes, and some room.
    EXPECT_LT(PeakMemory() - before, 3 * huge) << "peak grew by " << (PeakMemory() - before) / (1 << 20) << " MiB";
}

}  // namespace
}  // namespace luminaire
