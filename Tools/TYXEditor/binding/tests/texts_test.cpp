// Texts per language: the text classes and their archive form, the language
// table, the language discovery in the XML form, and the holder text
// operations over real luminaire objects.
#include "Tools/TYXEditor/binding/text_map.h"
#include "Tools/TYXEditor/binding/texts.h"
#include "platform/xml/msxml.h"
#include "storage/archive.h"
#include "storage/stream_archive.h"
#include "texts_fixture.h"

using luminaire::testing::Hook;
using namespace texts_test;

namespace {

// Writes the record through a store-mode archive at the stream's current position; the stream is
// not rewound here, so each test uses a fresh stream and the record starts at offset zero.
template <class T> void Store(T& text, IStream* stream)
{
    CStreamArchive ar(CArchiveBase::store, stream);
    text.Serialize(ar);
}

// Rewinds first so the record Store wrote is read from its start; an archive error thrown inside
// the lambda comes back from CatchArchiveCode as an HRESULT, otherwise the result is S_OK. Because
// of the rewind, one stream can be loaded several times.
template <class T> HRESULT Load(T& text, IStream* stream)
{
    Rewind(stream);
    CStreamArchive ar(CArchiveBase::load, stream);
    return CatchArchiveCode([&] {
        text.Serialize(ar);
        return S_OK;
    });
}

// Gives text i the prefix plus the digit i. For example, prefix u"t" on a product's eight texts
// yields "t0" to "t7". The single character u'0' + i is only a digit while the count stays at ten
// or below.
template <class T> void Fill(T& text, LANGID language, std::u16string_view prefix)
{
    text.SetLanguage(language);
    for (int i = 0; i < text.GetTextCount(); ++i)
        text.SetTextAt(i, std::u16string(prefix) + static_cast<char16_t>(u'0' + i));
}

} // namespace

TEST(TextContainer, ClassesHaveTheirCountsAndInitialTexts)
{
    const CTextInDataItem item;
    const CTextInProduct product;
    const CTextInLampData lamp;
    const CTextInLightEmittingObj leo;
    const CTextInUserProp prop;
    EXPECT_EQ(item.Texts(), std::vector<std::u16string>(5));
    EXPECT_EQ(product.Texts(), std::vector<std::u16string>(8));
    EXPECT_EQ(lamp.Texts(), std::vector<std::u16string>(2));
    EXPECT_EQ(leo.Texts(), std::vector<std::u16string>(1));
    // Unlike the other classes, a user property starts with one blank per text, not empty strings.
    EXPECT_EQ(prop.Texts(), (std::vector<std::u16string>{u" ", u" "}));
    EXPECT_EQ(item.GetLanguage(), 0);

    CTextInProduct p;
    Fill(p, kFrench, u"t");
    EXPECT_EQ(p.GetText0(), u"t0");
    EXPECT_EQ(p.GetText4(), u"t4");
    EXPECT_EQ(p.GetText7(), u"t7");
    // Outside the texts: nothing to read, nothing written.
    EXPECT_EQ(p.GetTextAt(8), u"");
    // A negative index is out of range as well, and reads as empty instead of failing.
    EXPECT_EQ(p.GetTextAt(-1), u"");
    EXPECT_FALSE(p.SetTextAt(8, u"x"));
    // A one-text container asked for its second text gets an empty string back.
    EXPECT_EQ(CTextInLightEmittingObj().GetText1(), u"");
}

TEST(TextContainer, ArchiveRoundTripReplacesLanguageAndTexts)
{
    CTextInProduct stored;
    Fill(stored, kFrench, u"Français ");
    // An empty text between filled ones must come back empty and must not shift the later texts.
    stored.SetTextAt(3, u""); // an empty text in between
    ComPtr<IStream> stream = MemoryStream();
    Store(stored, stream.Get());

    // A container that already has texts gets exactly the stored ones.
    CTextInProduct loaded;
    // Prefilled with other texts and another language, so the checks below show that Load replaces
    // them instead of merging.
    Fill(loaded, kGerman, u"alt ");
    ASSERT_EQ(Load(loaded, stream.Get()), S_OK);
    EXPECT_EQ(loaded.GetLanguage(), kFrench);
    EXPECT_EQ(loaded.Texts(), stored.Texts());
    // The count stays the class's fixed count after loading.
    EXPECT_EQ(loaded.GetTextCount(), CTextInProduct::kTextCount);

    // The blanks of a user property survive as they are.
    CTextInUserProp prop;
    // Text 0 is left at its blank default; only text 1 is set, so the round trip has to keep the
    // blank.
    prop.SetLanguage(kHungarian);
    prop.SetTextAt(1, u"IP 65");
    ComPtr<IStream> s2 = MemoryStream();
    Store(prop, s2.Get());
    CTextInUserProp back;
    ASSERT_EQ(Load(back, s2.Get()), S_OK);
    EXPECT_EQ(back.Texts(), (std::vector<std::u16string>{u" ", u"IP 65"}));
    EXPECT_EQ(back.GetLanguage(), kHungarian);
}

TEST(TextContainer, DamagedRecordsAreRefusedAndChangeNothing)
{
    CTextInDataItem target;
    Fill(target, kGerman, u"keep ");
    const std::vector<std::u16string> before = target.Texts();

    // A product's eight texts do not fit a data item's five.
    CTextInProduct product;
    Fill(product, kFrench, u"p");
    ComPtr<IStream> larger = MemoryStream();
    Store(product, larger.Get());
    // The stored count of eight is larger than a data item's five, so the record is refused
    // instead of being cut to fit.
    EXPECT_EQ(Load(target, larger.Get()), E_ARCHIVE_INVALIDDATA);

    // A hostile count is refused before anything is read for it.
    ComPtr<IStream> hostile = MemoryStream();
    {
        // Writes by hand only the header (language, then count) with no texts after it. A load
        // that tried to read that many texts would run off the end and get the cut-off error seen
        // below; E_ARCHIVE_INVALIDDATA shows the count itself is rejected.
        CStreamArchive ar(CArchiveBase::store, hostile.Get());
        const WORD language = kFrench;
        const DWORD count = 0xFFFFFFFF;
        ar.Write(language);
        ar.Write(count);
    }
    EXPECT_EQ(Load(target, hostile.Get()), E_ARCHIVE_INVALIDDATA);

    // A record cut off in its last text.
    CTextInDataItem item;
    Fill(item, kFrench, u"long enough ");
    ComPtr<IStream> cut = MemoryStream();
    Store(item, cut.Get());
    ULARGE_INTEGER size{};
    // Keeps 140 bytes: a 2-byte language, a 4-byte count, then four whole texts, each a 4-byte
    // length plus 13 UTF-16 units ("long enough " is 12 characters, plus the digit), then the
    // fifth text's length and 10 of its 26 bytes.
    size.QuadPart = 2 + 4 + 4 * (4 + 2 * 13) + 4 + 10;
    ASSERT_EQ(cut->SetSize(size), S_OK);
    // Running out of data inside a text gives a different code from the refused counts above.
    EXPECT_EQ(Load(target, cut.Get()), STG_E_DOCFILECORRUPT);

    // None of the three failed loads touched the target, so a load either completes or leaves
    // language and texts as they were.
    EXPECT_EQ(target.GetLanguage(), kGerman);
    EXPECT_EQ(target.Texts(), before);

    // A shorter record fills the rest with the class's initial texts.
    CTextInLampData lamp;
    Fill(lamp, kHungarian, u"l");
    ComPtr<IStream> shorter = MemoryStream();
    Store(lamp, shorter.Get());
    CTextInUserProp prop;
    // The lamp record's two texts exactly fill a user property's two, so both blanks are replaced.
    ASSERT_EQ(Load(prop, shorter.Get()), S_OK);
    EXPECT_EQ(prop.Texts(), (std::vector<std::u16string>{u"l0", u"l1"}));
    // The same stream is loaded again; Load rewinds it first.
    ASSERT_EQ(Load(target, shorter.Get()), S_OK);
    EXPECT_EQ(target.Texts(), (std::vector<std::u16string>{u"l0", u"l1", u"", u"", u""}));
}

TEST(LanguageTable, HoldsTheTwentyOneLanguagesInOrder)
{
    // The 42 stays in front: GetAllLanguageIds appends the table's ids instead of replacing the
    // vector's contents.
    std::vector<LANGID> ids{42};
    ASSERT_EQ(GetAllLanguageIds(ids), S_OK);
    EXPECT_EQ(ids, (std::vector<LANGID>{42,   1031, 1036, 1040, 1043, 2067, 1053, 2057, 2070, 1034, 2068,
                                        1035, 1030, 1045, 1033, 1038, 1055, 1032, 1049, 1029, 2052, 1028}));
    // The table has one more entry past its languages, whose id is 0.
    EXPECT_EQ(LanguageTable[kLanguageCount].id, 0);
    EXPECT_EQ(LanguageTable[12].charset, 238);
    EXPECT_EQ(LanguageTable[16].charset, 161);
    EXPECT_EQ(LanguageTable[19].charset, 134);
    EXPECT_EQ(LanguageTable[20].charset, 136);

    std::u16string name;
    ASSERT_EQ(GetLanguageName(2052, name), S_OK);
    EXPECT_EQ(name, u"中文(中国)"); // no blank before the parenthesis
    ASSERT_EQ(GetLanguageName(1028, name), S_OK);
    EXPECT_EQ(name, u"中文 (台灣)");
    ASSERT_EQ(GetLanguageName(1036, name), S_OK);
    EXPECT_EQ(name, u"Français (France)");
    ASSERT_EQ(GetLanguageName(1032, name), S_OK);
    EXPECT_EQ(name, u"Ελληνικά");
    // An id that is not in the table fails.
    EXPECT_EQ(GetLanguageName(kHebrew, name), E_FAIL);
    EXPECT_EQ(GetLanguageName(0, name), E_FAIL);
    // The failed lookups left the name from the last successful call untouched.
    EXPECT_EQ(name, u"Ελληνικά");
}

TEST(LanguageTable, ParseLanguageIdComparesCodesExactly)
{
    const struct {
        std::u16string_view code;
        HRESULT result;
        LANGID id;
    } cases[] = {
        {u"de", S_OK, 1031},   {u"zh-tw", S_OK, 1028},    {u"nl-be", S_OK, 2067}, {u"cs", S_OK, 1029},
        {u"DE", E_FAIL, 7},    {u"", E_FAIL, 7},          {u"en", E_FAIL, 7},     {u"de ", E_FAIL, 7},
        {u"en-GB", E_FAIL, 7}, {u"lang-1037", E_FAIL, 7},
    };
    // Every case starts with id 7. On failure the id must still be 7, so a failed parse is shown
    // to write nothing. Matching is exact: case, a trailing blank and a region part all count.
    for (const auto& c : cases) {
        LANGID id = 7;
        // The failure message narrows each char16_t to char, which is enough for these ASCII
        // codes.
        EXPECT_EQ(ParseLanguageId(c.code, id), c.result) << std::string(c.code.begin(), c.code.end());
        EXPECT_EQ(id, c.id);
    }
}

namespace {

// Writes <Obj> with the given children (each "name" or "name/child/child").
XmlSaveFunction FixedXml(std::vector<std::vector<std::u16string>> children)
{
    // The returned save function ignores any object and builds <Obj> under the given parent. It
    // detaches the node into *out, so the caller owns that reference. The children are captured by
    // value, so they live as long as the function does.
    return [children](IXMLDOMDocument2* doc, IXMLDOMNode* parent, IXMLDOMNode** out) -> HRESULT {
        auto add = [doc](IXMLDOMNode* to, const std::u16string& name) {
            ComPtr<IXMLDOMElement> e;
            ComPtr<IXMLDOMNode> added;
            // EXPECT instead of ASSERT: gtest's ASSERT macros can only be used in functions
            // returning void, and this lambda returns the node.
            EXPECT_EQ(doc->createElement(B(name).Get(), e.ReleaseAndGetAddressOf()), S_OK);
            EXPECT_EQ(to->appendChild(e.Get(), added.ReleaseAndGetAddressOf()), S_OK);
            return added;
        };
        ComPtr<IXMLDOMNode> obj = add(parent, u"Obj");
        for (const auto& names : children) {
            ComPtr<IXMLDOMNode> child = add(obj.Get(), names[0]);
            for (std::size_t i = 1; i < names.size(); ++i)
                add(child.Get(), names[i]);
        }
        *out = obj.Detach();
        return S_OK;
    };
}

} // namespace

// Only the first element named exactly "Text" is read, so lowercase "text" is ignored. Each child
// of that element whose name is a table code is appended in order, and the unknown "xx" is
// skipped. The later Text with "it" is never reached, and the leading 1 shows the ids are
// appended.
TEST(CollectXmlTextLanguages, ReadsTheFirstTextElementInDocumentOrder)
{
    std::vector<LANGID> ids{1};
    ASSERT_EQ(
        CollectXmlTextLanguages(FixedXml({{u"text", u"de"}, {u"Text", u"fr", u"xx", u"en-us"}, {u"Text", u"it"}}), ids),
        S_OK);
    EXPECT_EQ(ids, (std::vector<LANGID>{1, kFrench, kEnglishUS}));

    ids.clear();
    // With no Text element the call still succeeds and appends nothing.
    EXPECT_EQ(CollectXmlTextLanguages(FixedXml({{u"UserProperties", u"de"}}), ids), S_OK);
    EXPECT_TRUE(ids.empty());

    // A save that hands back no node, or none at all.
    const XmlSaveFunction noNode = [](IXMLDOMDocument2*, IXMLDOMNode*, IXMLDOMNode**) { return S_OK; };
    // The save reports S_OK but never writes *out, which still counts as failure.
    EXPECT_EQ(CollectXmlTextLanguages(noNode, ids), E_FAIL);
    EXPECT_EQ(CollectXmlTextLanguages(XmlSaveFunction(), ids), E_FAIL);
}

TEST(CollectXmlTextLanguages, ReadsEveryKindOfObject)
{
    luminaire::DataItemModel item;
    item.description[kFrench] = u"Leuchte";
    item.articleName[kHebrew] = u"skipped"; // no code of the table
    item.orderNo[kHungarian] = u"12";
    ComPtr<IDataItem> dataItem = MakeDataItem(item);
    std::vector<LANGID> ids;
    // This overload gets the XML form from the object itself. Hebrew is left out although the
    // object holds a text for it.
    ASSERT_EQ(CollectXmlTextLanguages(dataItem.Get(), ids), S_OK);
    EXPECT_EQ(ids, (std::vector<LANGID>{kFrench, kHungarian}));

    luminaire::ProductModel product;
    product.extraRef[kGerman] = u"ref";
    luminaire::LampDataModel lampModel;
    lampModel.color[kEnglishUS] = u"warm";
    luminaire::LightEmittingObjModel leoModel;
    leoModel.displayName[2052] = u"灯";
    ids.clear();
    // ids is not cleared between the three objects, so each call appends after the previous ones.
    ASSERT_EQ(CollectXmlTextLanguages(MakeProduct(product).Get(), ids), S_OK);
    ASSERT_EQ(CollectXmlTextLanguages(MakeObject<ILampData>(&luminaire::CreateLampData, lampModel).Get(), ids), S_OK);
    ASSERT_EQ(
        CollectXmlTextLanguages(MakeObject<ILightEmittingObj>(&luminaire::CreateLightEmittingObj, leoModel).Get(), ids),
        S_OK);
    EXPECT_EQ(ids, (std::vector<LANGID>{kGerman, kEnglishUS, 2052}));

    // No object, or one that cannot write itself.
    EXPECT_EQ(CollectXmlTextLanguages(static_cast<IDataItem*>(nullptr), ids), E_FAIL);
    // The hook makes the object's SaveToXml refuse. The refusal is reported as E_FAIL, not passed
    // through, and the size check shows nothing was appended.
    Hook hook(dataItem);
    hook.FailMethod("SaveToXml", E_ACCESSDENIED);
    EXPECT_EQ(CollectXmlTextLanguages(hook.Get<IDataItem>().Get(), ids), E_FAIL);
    EXPECT_EQ(ids.size(), 3u);
}

// ---------------------------------------------------------------------------
// The holder text operations

namespace {

using DataItemTexts = CTYXTextMap<CTextInDataItem, IDataItem>;

std::unique_ptr<CTextInDataItem> DataItemText(LANGID language, std::vector<std::u16string> texts)
{
    // Fills the leading positions with the given texts; positions past the list keep their initial
    // empty texts.
    auto t = std::make_unique<CTextInDataItem>();
    t->SetLanguage(language);
    for (std::size_t i = 0; i < texts.size(); ++i)
        t->SetTextAt(static_cast<int>(i), texts[i]);
    return t;
}

} // namespace

TEST(TextMap, LoadTextsReadsEachLanguageOnceInXmlOrder)
{
    luminaire::DataItemModel item;
    item.description = {{kHungarian, u"Leuchte hu"}, {kFrench, u"Luminaire"}};
    item.articleName = {{kFrench, u"Nom"}, {kHebrew, u"unknown"}};
    item.advertisementText = {{kHungarian, u"Reklám"}};
    ComPtr<IDataItem> real = MakeDataItem(item);
    Hook hook(real);
    ComPtr<IDataItem> object = hook.Get<IDataItem>();
    // The article name read is refused. The French record is still made, and its text 1 keeps its
    // initial empty value instead of failing the load.
    hook.FailMethod("get_ArticleName", E_FAIL);

    RecordingHolder holder;
    DataItemTexts texts(holder, kDataItemTextMembers);
    ASSERT_EQ(texts.LoadTexts(object.Get()), S_OK);
    std::vector<LANGID> ids{99};
    texts.GetLanguages(ids);
    // The 99 is gone, so GetLanguages replaces the vector's contents. The Hebrew text on the
    // object is not turned into a language.
    EXPECT_EQ(ids, (std::vector<LANGID>{kFrench, kHungarian}));
    ASSERT_TRUE(texts.FindText(kFrench));
    EXPECT_EQ(texts.FindText(kFrench)->Texts(), (std::vector<std::u16string>{u"Luminaire", u"", u"", u"", u""}));
    // Position 4 of a data item holds the advertisement text.
    EXPECT_EQ(texts.GetText(4, kHungarian), u"Reklám");
    EXPECT_EQ(texts.GetText(0, kHebrew), u"");
    EXPECT_FALSE(texts.FindText(kHebrew));
    // Loading posts no hints to the holder.
    EXPECT_TRUE(holder.hints.empty());

    // Loading again keeps the records it has.
    hook.ClearHooks();
    // The cached French text is changed before reloading. It survives, because languages the map
    // already holds are not read again.
    texts.FindText(kFrench)->SetTextAt(0, u"cached");
    ASSERT_EQ(texts.LoadTexts(object.Get()), S_OK);
    EXPECT_EQ(texts.GetLanguageCount(), 2u);
    EXPECT_EQ(texts.GetText(0, kFrench), u"cached");

    // A failed discovery changes nothing.
    hook.FailMethod("SaveToXml", E_ACCESSDENIED);
    // A fresh map whose discovery fails returns E_FAIL and gains no languages.
    DataItemTexts other(holder, kDataItemTextMembers);
    EXPECT_EQ(other.LoadTexts(object.Get()), E_FAIL);
    EXPECT_EQ(other.GetLanguageCount(), 0u);
    EXPECT_EQ(other.LoadTexts(nullptr), E_FAIL);
}

TEST(TextMap, AddLanguageWritesOnlyNonEmptyTexts)
{
    ComPtr<IDataItem> real = MakeDataItem();
    Hook hook(real);
    ComPtr<IDataItem> object = hook.Get<IDataItem>();
    RecordingHolder holder;
    DataItemTexts texts(holder, kDataItemTextMembers);

    // Texts 0, 2 and 3 are empty. Only positions 1 and 4 are put, in position order, as the log
    // shows.
    auto text = DataItemText(kFrench, {u"", u"Nom", u"", u"", u"Pub"});
    const CTextInDataItem* added = text.get();
    ASSERT_EQ(texts.AddLanguage(object.Get(), text), S_OK);
    EXPECT_EQ(hook.Log(), (std::vector<std::string>{"DataItem.put_ArticleName", "DataItem.put_AdvertisementText"}));
    // On success the map takes the container: the caller's pointer is empty, and the map holds
    // that same object.
    EXPECT_FALSE(text);
    EXPECT_EQ(texts.FindText(kFrench), added);
    EXPECT_EQ(Get(real.Get(), &IDataItem::get_ArticleName, kFrench), u"Nom");
    ASSERT_EQ(holder.hints.size(), 1u);
    EXPECT_EQ(holder.hints[0]->GetMask(), kTextLanguagesBit);
    // One hint with the language-list bit. It is a plain unit, not a CTYXMemberText carrying a
    // language.
    EXPECT_FALSE(DYNAMIC_DOWNCAST(CTYXMemberText, holder.hints[0].get()));

    // Refused puts are not examined: the language is taken all the same.
    hook.ClearLog();
    // The description put is refused, yet AddLanguage returns S_OK and keeps the German record;
    // the count shows the put was tried.
    hook.FailMethod("put_Description", E_ACCESSDENIED);
    auto german = DataItemText(kGerman, {u"Beschreibung"});
    EXPECT_EQ(texts.AddLanguage(object.Get(), german), S_OK);
    EXPECT_EQ(hook.Count("put_Description"), 1u);
    EXPECT_TRUE(texts.FindText(kGerman));

    // A language the map holds: refused, written nowhere, left with the caller.
    hook.ClearLog();
    auto again = DataItemText(kFrench, {u"x", u"y"});
    // Adding a language twice is refused before any put, and the caller keeps ownership.
    EXPECT_EQ(texts.AddLanguage(object.Get(), again), E_INVALIDARG);
    EXPECT_TRUE(again);
    std::unique_ptr<CTextInDataItem> none;
    EXPECT_EQ(texts.AddLanguage(object.Get(), none), E_INVALIDARG);
    EXPECT_TRUE(hook.Log().empty());
    // The refused adds post no hint. The two hints come from French and from German, whose add
    // succeeded although its put was refused.
    EXPECT_EQ(holder.hints.size(), 2u);
    std::vector<LANGID> ids;
    texts.GetLanguages(ids);
    // Languages are listed in the order they were added.
    EXPECT_EQ(ids, (std::vector<LANGID>{kFrench, kGerman}));
}

TEST(TextMap, SetTextWritesFirstAndKeepsTheCacheOnRefusal)
{
    luminaire::DataItemModel item;
    item.orderNo[kFrench] = u"old";
    ComPtr<IDataItem> real = MakeDataItem(item);
    Hook hook(real);
    ComPtr<IDataItem> object = hook.Get<IDataItem>();
    RecordingHolder holder;
    DataItemTexts texts(holder, kDataItemTextMembers);
    ASSERT_EQ(texts.LoadTexts(object.Get()), S_OK);

    // Position 3 of a data item writes OrderNo. The hint is a CTYXMemberText that carries both the
    // member mask and the language.
    ASSERT_EQ(texts.SetText(object.Get(), 3, u"new", kFrench), S_OK);
    EXPECT_EQ(texts.GetText(3, kFrench), u"new");
    EXPECT_EQ(Get(real.Get(), &IDataItem::get_OrderNo, kFrench), u"new");
    ASSERT_EQ(holder.hints.size(), 1u);
    const auto* hint = DYNAMIC_DOWNCAST(CTYXMemberText, holder.hints[0].get());
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->GetMask(), 0x100u);
    EXPECT_EQ(hint->GetLanguage(), kFrench);

    hook.FailMethod("put_OrderNo", E_ACCESSDENIED);
    // The object is written first, and the cache changes only after that succeeds. A refusal
    // returns the object's error, keeps "new" and posts no hint.
    EXPECT_EQ(texts.SetText(object.Get(), 3, u"refused", kFrench), E_ACCESSDENIED);
    EXPECT_EQ(texts.GetText(3, kFrench), u"new");
    EXPECT_EQ(holder.hints.size(), 1u);

    // A language or a text the holder does not have: nothing is written.
    hook.ClearHooks();
    hook.ClearLog();
    // Unknown language, index 5 (past the five texts) and -1 are all rejected before any put, so
    // the log stays empty.
    EXPECT_EQ(texts.SetText(object.Get(), 0, u"x", kGerman), E_INVALIDARG);
    EXPECT_EQ(texts.SetText(object.Get(), 5, u"x", kFrench), E_INVALIDARG);
    EXPECT_EQ(texts.SetText(object.Get(), -1, u"x", kFrench), E_INVALIDARG);
    EXPECT_TRUE(hook.Log().empty());
    // A null object is E_FAIL, which is different from the E_INVALIDARG for bad arguments.
    EXPECT_EQ(texts.SetText(nullptr, 0, u"x", kFrench), E_FAIL);
    EXPECT_EQ(holder.hints.size(), 1u);
}

TEST(TextMap, ProductTextsInThreeLanguagesRoundTripThroughTheObject)
{
    ComPtr<IProduct> product = MakeProduct();
    RecordingHolder holder;
    CTYXTextMap<CTextInProduct, IProduct> texts(holder, kProductTextMembers);
    const LANGID languages[] = {kHungarian, 2052, kGerman};
    for (LANGID language : languages) {
        auto t = std::make_unique<CTextInProduct>();
        // The prefix is "ü" followed by the character whose code equals the language id, so every
        // language gets different texts.
        Fill(*t, language, u"ü" + std::u16string(1, static_cast<char16_t>(language)));
        ASSERT_EQ(texts.AddLanguage(product.Get(), t), S_OK);
    }
    // Each text reached the member of its position.
    EXPECT_EQ(Get(product.Get(), &IProduct::get_Assortment, kGerman), texts.GetText(5, kGerman));
    EXPECT_EQ(Get(product.Get(), &IProduct::get_ExtraRef, 2052), texts.GetText(7, 2052));
    ASSERT_EQ(texts.SetText(product.Get(), 6, u"Familie", kGerman), S_OK);
    // Setting position 6 posts a hint with its own member mask.
    EXPECT_EQ(holder.hints.back()->GetMask(), 0x800u);

    // A second map over the same holder reads every language back through the object alone.
    CTYXTextMap<CTextInProduct, IProduct> reloaded(holder, kProductTextMembers);
    ASSERT_EQ(reloaded.LoadTexts(product.Get()), S_OK);
    std::vector<LANGID> ids;
    reloaded.GetLanguages(ids);
    EXPECT_EQ(ids, (std::vector<LANGID>{kGerman, kHungarian, 2052})); // the object lists them by identifier
    // All eight texts of every language must match what was written.
    for (LANGID language : languages)
        EXPECT_EQ(reloaded.FindText(language)->Texts(), texts.FindText(language)->Texts()) << language;
}

TEST(TextMap, LampDataAndLightEmittingObjTextsUseTheirMembers)
{
    ComPtr<ILampData> lamp = MakeObject<ILampData>(&luminaire::CreateLampData, luminaire::LampDataModel{});
    ComPtr<ILightEmittingObj> leo =
        MakeObject<ILightEmittingObj>(&luminaire::CreateLightEmittingObj, luminaire::LightEmittingObjModel{});
    RecordingHolder holder;
    CTYXTextMap<CTextInLampData, ILampData> lampTexts(holder, kLampDataTextMembers);
    CTYXTextMap<CTextInLightEmittingObj, ILightEmittingObj> leoTexts(holder, kLightEmittingObjTextMembers);

    auto lt = std::make_unique<CTextInLampData>();
    lt->SetLanguage(kFrench);
    // A record whose texts are all empty can still be added.
    ASSERT_EQ(lampTexts.AddLanguage(lamp.Get(), lt), S_OK);
    ASSERT_EQ(lampTexts.SetText(lamp.Get(), 1, u"blanc chaud", kFrench), S_OK);
    EXPECT_EQ(Get(lamp.Get(), &ILampData::get_Color, kFrench), u"blanc chaud");
    // Lamp data position 1 is the colour, and setting it posts that member's mask.
    EXPECT_EQ(holder.hints.back()->GetMask(), 0x80000u);

    auto et = std::make_unique<CTextInLightEmittingObj>();
    et->SetLanguage(kGerman);
    et->SetTextAt(0, u"Hauptlicht");
    ASSERT_EQ(leoTexts.AddLanguage(leo.Get(), et), S_OK);
    // AddLanguage posts the same language-list bit for every container class.
    EXPECT_EQ(holder.hints.back()->GetMask(), kTextLanguagesBit);
    EXPECT_EQ(Get(leo.Get(), &ILightEmittingObj::get_DisplayName, kGerman), u"Hauptlicht");
    ASSERT_EQ(leoTexts.SetText(leo.Get(), 0, u"Neben", kGerman), S_OK);
    EXPECT_EQ(holder.hints.back()->GetMask(), 0x800000u);
}
