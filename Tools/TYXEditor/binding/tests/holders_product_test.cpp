// The Product holder over a real product behind a test hook, paired with
// the real validator tree: the load, the setter protocol of every member,
// the mounting kinds, pictures and user pictures, the child lists, texts
// and user properties, and a save and reload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/binding/validate_kinds.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"
#include "platform/com/oleauto.h"

using luminaire::testing::Hook;

namespace {

// Language ids that key the product's texts. The full product holds German, English and French,
// and never Italian, so Italian tests the absent language until a test adds it.
constexpr LANGID kGerman = 1031;
constexpr LANGID kEnglish = 1033;
constexpr LANGID kFrench = 1036;
constexpr LANGID kItalian = 1040;

// A 1 x 1 pixel 24-bit BMP.
std::vector<std::uint8_t> Bmp()
{
    return {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24,
            0,   0,   0,  0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Every picture made here carries the same BMP bytes, so any picture's size read back equals
// Bmp().size().
luminaire::AttachedFile Picture(const std::u16string& url)
{
    return {url, Bmp()};
}

// Text n of the product is "<code> <n>" in each language, so that a text in
// the wrong place or language shows.
std::u16string TextOf(int position, LANGID language)
{
    // Any language other than German or English gets the "fr" code, so only the three loaded
    // languages give distinct texts.
    const std::u16string code = language == kGerman ? u"de" : language == kEnglish ? u"en" : u"fr";
    // The position becomes one character, so only positions 0 to 9 give a readable digit; the
    // eight text lists use 0 to 7.
    return code + u" " + std::u16string(1, static_cast<char16_t>(u'0' + position));
}

// The setter cases below write values that differ from the ones set here, so a read that still
// shows the value set here proves a refused write left the cache and the object untouched.
luminaire::ProductModel FullProduct()
{
    luminaire::ProductModel m;
    m.manufacturer = u"Kest";
    m.type = 2;
    m.articleID = 4711;
    m.timeStamp = 0x20240131;
    m.mountingTypes = 0x809;
    m.referencePlane = 4;
    m.language = kGerman;
    m.country = 49;
    m.grossPrice = 129.5;
    m.currency = u"EUR";
    m.savePictures = 1;
    m.extraLong = 77;
    luminaire::Texts* texts[] = {&m.description, &m.articleName,       &m.articleNo, &m.orderNo,
                                 &m.advertisementText, &m.assortment, &m.family,    &m.extraRef};
    // Array order is the text position: Description is 0 and ExtraRef is 7. TextCase and
    // CTextInProduct::GetTextAt rely on the same order, so text 6 is Family.
    for (int i = 0; i < 8; ++i)
        for (LANGID l : {kGerman, kEnglish, kFrench})
            (*texts[i])[l] = TextOf(i, l);
    // Kind 1 << i gets distance 1 + i and height 0.5 + i. For example, kind 8 (i = 3) has distance
    // 4.0 and height 3.5, and kind 2048 (i = 11) has distance 12.0.
    for (int i = 0; i < luminaire::kMountingKinds; ++i) {
        m.defaultDistance[static_cast<std::size_t>(i)] = 1.0 + i;
        m.defaultMountingHeight[static_cast<std::size_t>(i)] = 0.5 + i;
    }
    m.model4D = luminaire::AttachedFile{u"model.m4d", {1, 2, 3}};
    m.pictures = {Picture(u"front.bmp"), Picture(u"side.bmp")};
    // User picture ids 1 and 4 leave a gap at 2, and 4 is the highest id, which the user picture
    // test relies on.
    m.userPictures = {{1, Picture(u"u1.bmp")}, {4, Picture(u"u4.bmp")}};
    m.userProperties = {{u"Colour", {{kGerman, u"Farbe", u"weiss"}, {kEnglish, u"Colour", u"white"}}}};
    // Data item types 1 and 2 let the reload test tell which item survived after item 0 was
    // removed.
    m.dataItems.resize(2);
    m.dataItems[0].type = 1;
    m.dataItems[0].manufacturer = u"first";
    m.dataItems[1].type = 2;
    m.dataItems[1].manufacturer = u"second";
    m.userDataItems.resize(1);
    // A user data item with a GUID and some bytes, so the child lists hold one item of each kind.
    m.userDataItems[0].clsid = GUID{0x1234, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    m.userDataItems[0].data = {9, 8, 7};
    return m;
}

// Gives a null pointer when the object is null or refuses the interface, so callers can test the
// result.
template <class I> ComPtr<I> As(IUnknown* object)
{
    ComPtr<I> p;
    if (object) object->QueryInterface(IidOf<I>, p.ReleaseAndGetVoidAddressOf());
    return p;
}

// Reads a holder's object and also checks that GetObject succeeds. A null holder gives a null
// pointer without calling anything.
ComPtr<IUnknown> ObjectOf(const CTYXHolder* holder)
{
    ComPtr<IUnknown> p;
    if (holder) {
        EXPECT_EQ(holder->GetObject(p.ReleaseAndGetAddressOf()), S_OK);
    }
    return p;
}

com::BStr B(std::u16string_view text)
{
    return com::BStr(text);
}

// A folder of its own under $TMPDIR, removed with the object.
class TempDir {
public:
    // Falls back to /tmp when TMPDIR is unset or empty. When mkdtemp fails, path_ stays empty and
    // Ok() reports it.
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/holder_product_XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir()
    {
        // The overload that takes an error_code keeps the destructor from throwing when removal
        // fails.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::u16string File(const std::string& name) const
    {
        return std::filesystem::path(path_ + "/" + name).u16string();
    }
    // Writes the bytes in binary mode, so a BMP arrives unchanged, and returns the full path in
    // the form the holder's file methods take.
    std::u16string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        std::ofstream out(path_ + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return File(name);
    }
    bool Ok() const { return !path_.empty(); }

private:
    std::string path_;
};

// The document of one product: holder and validator tree, paired; its
// container keeps a copy of every hint the holders announce.
class ProductDocument {
public:
    // Order of steps: the holder loads the product first, then the validator is parented to this
    // document and built over the same product. Only then does the holder's Init pair it with the
    // container and the validator tree. container_ and parentLink_ are built with this, so change
    // notices reach OnChange.
    explicit ProductDocument(IUnknown* product) : container_(this), parentLink_(this)
    {
        holder_ = std::make_unique<CTYXHolderProduct>();
        // The result is kept, not asserted, so that the fixture's SetUp can assert on it.
        loadResult = holder_->SetObject(product);
        validator_ = std::make_unique<CTYXValidateProduct>();
        validator_->SetParent(&parentLink_);
        (void)validator_->Init(product);
        holder_->Init(&container_, validator_.get());
    }
    ~ProductDocument()
    {
        holder_.reset(); // it points into the validator tree
        validator_.reset();
    }

    // Records only member-changed notices. Each sender and its hint go in matching positions of
    // the two lists, so senders[0] belongs to hints[0].
    int OnChange(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
    {
        if (code == kCodeMemberChanged) {
            senders.push_back(sender);
            // A clone is stored so the hint can be inspected after the holder's call has returned.
            // A null hint is kept as a null entry, so the two lists stay the same length.
            hints.push_back(hint ? hint->Clone(hint) : nullptr);
        }
        return 0;
    }
    void OnLevel(int*) {}

    CTYXHolderProduct& Holder() const { return *holder_; }
    CTYXValidateProduct& Validator() const { return *validator_; }
    // Clears both lists together, so that the next OnlyHint sees only what was announced after
    // this call.
    void Forget()
    {
        hints.clear();
        senders.clear();
    }

    // Starts as E_FAIL, so a document whose constructor never set it does not pass as loaded.
    HRESULT loadResult = E_FAIL;
    std::vector<std::unique_ptr<CTYXMemberUnit>> hints;
    std::vector<CTYXHolder*> senders;

private:
    CTYXHolderContainerObj<ProductDocument, &ProductDocument::OnChange> container_;
    CTYXValidateParentObj<ProductDocument, &ProductDocument::OnLevel> parentLink_;
    std::unique_ptr<CTYXValidateProduct> validator_;
    std::unique_ptr<CTYXHolderProduct> holder_;
};

// A fresh product object built from the model, reached directly and not through any hook.
ComPtr<IProduct> MakeProduct(const luminaire::ProductModel& model)
{
    ComPtr<IProduct> p;
    EXPECT_EQ(luminaire::CreateProduct(model, IID_IProduct, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

// The full product behind a hook, opened.
class ProductHolder : public testing::Test {
protected:
    // Each assertion stops the test before any holder call when building the product, loading it
    // or making the folder failed.
    void SetUp() override
    {
        ASSERT_TRUE(product);
        ASSERT_EQ(doc.loadResult, S_OK);
        ASSERT_TRUE(dir.Ok());
        // Clears the calls the load made, so per-test counts and logs start from zero.
        hook.ClearLog();
    }
    CTYXHolderProduct& H() { return doc.Holder(); }
    // The one hint announced since the last Forget (null when not exactly one).
    const CTYXMemberUnit* OnlyHint() const { return doc.hints.size() == 1 ? doc.hints[0].get() : nullptr; }
    // n starts at -1, so a getter that fails or leaves n alone shows as -1 and not as a plausible
    // count.
    LONG ObjectCount(HRESULT (IProduct::*get)(LONG*)) const
    {
        LONG n = -1;
        (real.Get()->*get)(&n);
        return n;
    }

    // Member order matters. real is built first, hook wraps it, and product is the hook's view, so
    // every call the holder makes is logged and can be failed. The tests read through real to
    // check the object without touching the hook's log or its failures.
    ComPtr<IProduct> real = MakeProduct(FullProduct());
    Hook hook{real};
    ComPtr<IProduct> product = hook.Get<IProduct>();
    // The document opens the hooked product, so the holder's load and writes all pass through the
    // hook.
    ProductDocument doc{product.Get()};
    TempDir dir;
};

} // namespace

TEST_F(ProductHolder, LoadReadsEveryMemberTextPropertyAndChild)
{
    CTYXHolderProduct& h = H();
    EXPECT_EQ(h.GetManufacturer(), u"Kest");
    EXPECT_EQ(h.GetType(), 2);
    EXPECT_EQ(h.GetArticleID(), 4711);
    EXPECT_EQ(h.GetTimeStamp(), 0x20240131);
    EXPECT_EQ(h.GetMountingKinds(), 0x809);
    EXPECT_EQ(h.GetReferencePlane(), 4);
    EXPECT_EQ(h.GetLanguage(), kGerman);
    EXPECT_EQ(h.GetCountry(), 49);
    EXPECT_DOUBLE_EQ(h.GetGrossPrice(), 129.5);
    EXPECT_EQ(h.GetCurrency(), u"EUR");
    EXPECT_EQ(h.GetSavePictures(), 1);
    EXPECT_EQ(h.GetHasM4D(), 1);
    LONG version = 0;
    ASSERT_EQ(real->get_TYXVersion(&version), S_OK);
    EXPECT_EQ(h.GetTYXVersion(), version);
    // Kind 1 << i pairs with FullProduct's values, for example kind 4 (i = 2) with distance 3.0
    // and height 2.5.
    for (int i = 0; i < kProductMountingKindCount; ++i) {
        const DWORD kind = DWORD{1} << i;
        EXPECT_DOUBLE_EQ(h.GetDefaultDistance(kind), 1.0 + i) << kind;
        EXPECT_DOUBLE_EQ(h.GetDefaultMountingHeight(kind), 0.5 + i) << kind;
    }

    std::vector<LANGID> languages;
    h.GetLanguages(languages);
    // Three languages were loaded, and an absent fourth language gets no record, as the Italian
    // check below shows.
    EXPECT_EQ(languages.size(), 3u);
    for (LANGID l : {kGerman, kEnglish, kFrench}) {
        const CTextInProduct* text = h.FindText(l);
        ASSERT_TRUE(text) << l;
        for (int i = 0; i < CTextInProduct::kTextCount; ++i)
            EXPECT_EQ(text->GetTextAt(i), TextOf(i, l)) << "text " << i << " language " << l;
    }
    EXPECT_EQ(h.FindText(kItalian), nullptr);

    ASSERT_EQ(h.GetUserPropCount(), 1);
    // The name is looked up in lower case but stored as "Colour", which shows the lookup ignores
    // case.
    EXPECT_TRUE(h.HasUserProp(u"colour"));
    EXPECT_EQ(h.GetUserPropDisplayName(u"Colour", kGerman), u"Farbe");
    EXPECT_EQ(h.GetUserPropText(u"Colour", kEnglish), u"white");
    // An unknown property reads as an empty string, not as a failure.
    EXPECT_EQ(h.GetUserPropText(u"Size", kEnglish), u"");

    // Data items first, then user data items, each paired with its object
    // and validator and parented to the product.
    ASSERT_EQ(h.GetChildCount(), 3);
    ASSERT_EQ(h.GetDataItemCount(), 2);
    ASSERT_EQ(h.GetUserDataItemCount(), 1);
    // With three children, valid indexes are 0 to 2, and both 3 and -1 give null.
    EXPECT_EQ(h.GetChild(3), nullptr);
    EXPECT_EQ(h.GetChild(-1), nullptr);
    // Index 2 is past the two data items, so it lands on user data item 0.
    EXPECT_EQ(h.GetChild(2), h.GetUserDataItem(0));
    EXPECT_TRUE(DYNAMIC_DOWNCAST(CTYXHolderUserDataItem, h.GetChild(2)));
    for (int i = 0; i < 2; ++i) {
        CTYXHolder* child = h.GetChild(i);
        ASSERT_TRUE(DYNAMIC_DOWNCAST(CTYXHolderDataItem, child));
        EXPECT_EQ(child->GetParent(), &h);
        EXPECT_EQ(child->GetValidator(), doc.Validator().GetDataItemAt(i));
        ComPtr<IDataItem> listed;
        ASSERT_EQ(product->GetDataItem(i, listed.ReleaseAndGetAddressOf()), S_OK);
        // The object the product lists at i is the one paired with holder i.
        EXPECT_TRUE(child->IsSameObject(listed.Get()));
        EXPECT_EQ(h.FindHolder(listed.Get()), child);
    }
    ComPtr<IUserDataItem> user;
    ASSERT_EQ(product->GetUserDataItem(0, user.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(h.FindHolder(user.Get()), h.GetUserDataItem(0));
    EXPECT_EQ(h.GetUserDataItem(0)->GetParent(), &h);
    EXPECT_EQ(h.FindHolder(product.Get()), &h);
    // The product is asked through another interface, so the comparison must be by object
    // identity, not by the interface pointer.
    EXPECT_TRUE(h.IsSameObject(As<IProduct3>(product.Get()).Get()));
    EXPECT_FALSE(h.IsSameObject(nullptr));
    // A different product object finds no holder in this tree.
    EXPECT_EQ(h.FindHolder(MakeProduct({}).Get()), nullptr);
    // The load announces nothing.
    EXPECT_TRUE(doc.hints.empty());
}

// These holders have no document or validator. The first is never loaded, and the second loads
// through a hook that refuses some reads.
TEST(ProductHolderLoad, RefusesWhatIsNotAProductAndKeepsRefusedReadsAtTheirDefaults)
{
    CTYXHolderProduct empty;
    ComPtr<IDataItem> item;
    ASSERT_EQ(luminaire::CreateDataItem({}, IID_IDataItem, item.ReleaseAndGetVoidAddressOf()), S_OK);
    // Both a null pointer and an object that is not a product are refused.
    EXPECT_EQ(empty.SetObject(nullptr), E_INVALIDARG);
    EXPECT_EQ(empty.SetObject(item.Get()), E_INVALIDARG);
    ComPtr<IUnknown> none;
    // An unloaded holder hands out a null object with S_OK. Only a null out-pointer is an error.
    EXPECT_EQ(empty.GetObject(none.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(empty.GetObject(nullptr), E_POINTER);
    // Before any load every kind has its entry, 0.
    EXPECT_DOUBLE_EQ(empty.GetDefaultDistance(2048), 0.0);
    // With no object, a setter has nothing to write to and fails.
    EXPECT_EQ(empty.SetType(1), E_FAIL);

    ComPtr<IProduct> real = MakeProduct(FullProduct());
    Hook hook(real);
    // Without a count these refusals hold for the whole load.
    hook.FailMethod("Product.get_Manufacturer", E_FAIL);
    hook.FailMethod("Product.get_Type", E_FAIL);
    hook.FailMethod("Product.get_DefaultDistance", E_FAIL);
    hook.FailMethod("Product.GetDataItem", E_FAIL);
    CTYXHolderProduct h;
    EXPECT_EQ(h.SetObject(hook.Unknown()), S_OK);
    // Refused reads leave their defaults, an empty string and 0, while reads that were not
    // refused, such as the article id, still load.
    EXPECT_EQ(h.GetManufacturer(), u"");
    EXPECT_EQ(h.GetType(), 0);
    EXPECT_EQ(h.GetArticleID(), 4711);
    // Only the distance getter is refused. The height at kind 4 (i = 2) still loads as 0.5 + 2 =
    // 2.5.
    EXPECT_DOUBLE_EQ(h.GetDefaultDistance(4), 0.0);
    EXPECT_DOUBLE_EQ(h.GetDefaultMountingHeight(4), 2.5);
    // A child that cannot be had still holds its place, so that holder i
    // stays the partner of the object's child i.
    ASSERT_EQ(h.GetDataItemCount(), 2);
    ComPtr<IUnknown> lost;
    (void)h.GetDataItem(1)->GetObject(lost.ReleaseAndGetAddressOf());
    EXPECT_EQ(lost.Get(), nullptr);
    EXPECT_EQ(h.GetChild(2), h.GetUserDataItem(0));
}

// ---------------------------------------------------------------------------
// The setter protocol

namespace {

// Which hint class a setter must announce: Unit is a plain CTYXMemberUnit, Text is a
// CTYXMemberText with a language, and Long is a CTYXMemberLong with a kind bit.
enum class HintKind { Unit, Text, Long };

// One row per setter. Each row has the method the hook fails by name, the write to do, checks of
// the holder's cache and of the object, and the hint the write must announce.
struct SetterCase {
    const char* method;                                  // the object's put
    std::function<HRESULT(CTYXHolderProduct&)> set;      // the new value
    std::function<bool(const CTYXHolderProduct&)> isNew; // the cache holds it
    std::function<bool(IProduct*)> objectIsNew;          // the object holds it
    // The member bit the announced hint must carry.
    MemberBit bit;
    HintKind kind;
    LONG hintValue; // the language or the kind bit
};

// The value is read straight from the object. A failing getter counts as "not new", just like a
// value that differs.
template <class T> std::function<bool(IProduct*)> ObjectValue(HRESULT (IProduct::*get)(T*), T expected)
{
    return [get, expected](IProduct* p) {
        T v{};
        return (p->*get)(&v) == S_OK && v == expected;
    };
}

std::function<bool(IProduct*)> ObjectString(HRESULT (IProduct::*get)(BSTR*), std::u16string expected)
{
    return [get, expected](IProduct* p) {
        com::BStr v;
        return (p->*get)(v.ReleaseAndGetAddressOf()) == S_OK && v.View() == expected;
    };
}

// Reads one language's text from the object, so a write that landed in another language does not
// pass.
std::function<bool(IProduct*)> ObjectText(HRESULT (IProduct::*get)(LANGID, BSTR*), LANGID l, std::u16string expected)
{
    return [get, l, expected](IProduct* p) {
        com::BStr v;
        return (p->*get)(l, v.ReleaseAndGetAddressOf()) == S_OK && v.View() == expected;
    };
}

// v starts at -1, so a getter that fails or leaves v alone never matches the expected value.
std::function<bool(IProduct*)> ObjectKind(HRESULT (IProduct::*get)(LONG, DOUBLE*), LONG kind, double expected)
{
    return [get, kind, expected](IProduct* p) {
        double v = -1;
        return (p->*get)(kind, &v) == S_OK && v == expected;
    };
}

using P = CTYXHolderProduct;

// Every text case writes "neu" in French at its own position. Positions differ between cases, so
// one case's write cannot make a later case look already done.
SetterCase TextCase(const char* method, HRESULT (P::*set)(const std::u16string&, LANGID), int position,
                    HRESULT (IProduct::*get)(LANGID, BSTR*), MemberBit bit)
{
    return {method,
            [set](P& h) { return (h.*set)(u"neu", kFrench); },
            [position](const P& h) { return h.FindText(kFrench)->GetTextAt(position) == u"neu"; },
            ObjectText(get, kFrench, u"neu"),
            bit,
            HintKind::Text,
            kFrench};
}

// The new values differ from FullProduct's. For example, Type goes from 2 to 3 and SavePictures
// from 1 to 0, so isNew is false until the write lands.
std::vector<SetterCase> SetterCases()
{
    return {
        {"put_Manufacturer", [](P& h) { return h.SetManufacturer(u"Other"); },
         [](const P& h) { return h.GetManufacturer() == u"Other"; },
         ObjectString(&IProduct::get_Manufacturer, u"Other"), 0x2, HintKind::Unit, 0},
        {"put_Type", [](P& h) { return h.SetType(3); }, [](const P& h) { return h.GetType() == 3; },
         ObjectValue<LONG>(&IProduct::get_Type, 3), 0x4, HintKind::Unit, 0},
        {"put_ArticleID", [](P& h) { return h.SetArticleID(99); }, [](const P& h) { return h.GetArticleID() == 99; },
         ObjectValue<LONG>(&IProduct::get_ArticleID, 99), 0x8, HintKind::Unit, 0},
        {"put_TimeStamp", [](P& h) { return h.SetTimeStamp(0x20250615); },
         [](const P& h) { return h.GetTimeStamp() == 0x20250615; },
         ObjectValue<LONG>(&IProduct::get_TimeStamp, 0x20250615), 0x20000, HintKind::Unit, 0},
        {"put_Country", [](P& h) { return h.SetCountry(33); }, [](const P& h) { return h.GetCountry() == 33; },
         ObjectValue<LONG>(&IProduct::get_Country, 33), 0x40000, HintKind::Unit, 0},
        {"put_Language", [](P& h) { return h.SetLanguage(kFrench); },
         [](const P& h) { return h.GetLanguage() == kFrench; }, ObjectValue<LONG>(&IProduct::get_Language, kFrench),
         0x80000, HintKind::Unit, 0},
        {"put_GrossPrice", [](P& h) { return h.SetGrossPrice(10.25); },
         [](const P& h) { return h.GetGrossPrice() == 10.25; }, ObjectValue<DOUBLE>(&IProduct::get_GrossPrice, 10.25),
         0x100000, HintKind::Unit, 0},
        {"put_Currency", [](P& h) { return h.SetCurrency(u"CHF"); },
         [](const P& h) { return h.GetCurrency() == u"CHF"; }, ObjectString(&IProduct::get_Currency, u"CHF"),
         0x200000, HintKind::Unit, 0},
        {"put_ReferencePlane", [](P& h) { return h.SetReferencePlane(16); },
         [](const P& h) { return h.GetReferencePlane() == 16; },
         ObjectValue<LONG>(&IProduct::get_ReferencePlane, 16), 0x400000, HintKind::Unit, 0},
        {"put_MountingTypes", [](P& h) { return h.SetMountingKinds(0x6); },
         [](const P& h) { return h.GetMountingKinds() == 0x6; },
         ObjectValue<LONG>(&IProduct::get_MountingTypes, 0x6), 0x800000, HintKind::Unit, 0},
        {"put_SavePictures", [](P& h) { return h.SetSavePictures(0); },
         [](const P& h) { return h.GetSavePictures() == 0; }, ObjectValue<LONG>(&IProduct::get_SavePictures, 0),
         0x10000000, HintKind::Unit, 0},
        {"put_DefaultMountingHeight", [](P& h) { return h.SetDefaultMountingHeight(2.5, 8); },
         [](const P& h) { return h.GetDefaultMountingHeight(8) == 2.5 && h.GetDefaultDistance(8) == 4.0; },
         ObjectKind(&IProduct::get_DefaultMountingHeight, 8, 2.5), 0x1000000, HintKind::Long, 8},
        {"put_DefaultDistance", [](P& h) { return h.SetDefaultDistance(7.5, 2048); },
         [](const P& h) { return h.GetDefaultDistance(2048) == 7.5 && h.GetDefaultDistance(1024) == 11.0; },
         ObjectKind(&IProduct::get_DefaultDistance, 2048, 7.5), 0x2000000, HintKind::Long, 2048},
        TextCase("put_Description", &P::SetDescription, 0, &IProduct::get_Description, 0x20),
        TextCase("put_ArticleName", &P::SetArticleName, 1, &IProduct::get_ArticleName, 0x40),
        TextCase("put_ArticleNo", &P::SetArticleNo, 2, &IProduct::get_ArticleNo, 0x80),
        TextCase("put_OrderNo", &P::SetOrderNo, 3, &IProduct::get_OrderNo, 0x100),
        TextCase("put_AdvertisementText", &P::SetAdvertisementText, 4, &IProduct::get_AdvertisementText, 0x400),
        TextCase("put_Assortment", &P::SetAssortment, 5, &IProduct::get_Assortment, 0x200),
        TextCase("put_Family", &P::SetFamily, 6, &IProduct::get_Family, 0x800),
        TextCase("put_ExtraRef", &P::SetExtraRef, 7, &IProduct::get_ExtraRef, 0x1000),
    };
}

} // namespace

// All cases share one document, so each case's state carries on into the next. doc.Forget at the
// end of each pass keeps the hints of one case apart from the next.
TEST_F(ProductHolder, EverySetterWritesThroughThenCachesAndAnnouncesOnce)
{
    for (const SetterCase& c : SetterCases()) {
        SCOPED_TRACE(c.method);
        // Refused: the object's result, nothing cached, nothing announced.
        hook.FailMethod(c.method, E_ACCESSDENIED, 1);
        EXPECT_EQ(c.set(H()), E_ACCESSDENIED);
        // After a refused write, neither the cache nor the object holds the new value, which shows
        // the object is written before the cache.
        EXPECT_FALSE(c.isNew(H()));
        EXPECT_FALSE(c.objectIsNew(real.Get()));
        EXPECT_TRUE(doc.hints.empty());

        hook.ClearLog();
        EXPECT_EQ(c.set(H()), S_OK);
        // Exactly one call per successful write, so the setter does not retry or write twice.
        EXPECT_EQ(hook.Count(c.method), 1u);
        EXPECT_TRUE(c.isNew(H()));
        EXPECT_TRUE(c.objectIsNew(real.Get()));
        const CTYXMemberUnit* hint = OnlyHint();
        ASSERT_TRUE(hint);
        // Each setter announces its own member bit, and the checks below confirm the exact hint
        // class.
        EXPECT_EQ(hint->GetMask(), c.bit);
        EXPECT_EQ(doc.senders[0], &H());
        switch (c.kind) {
        case HintKind::Unit:
            // Comparing runtime classes rejects subclasses, so a Text or Long hint does not pass
            // where a plain unit is expected.
            EXPECT_EQ(hint->GetRuntimeClass(), RUNTIME_CLASS(CTYXMemberUnit));
            break;
        case HintKind::Text: {
            const auto* text = DYNAMIC_DOWNCAST(CTYXMemberText, hint);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->GetLanguage(), c.hintValue);
            break;
        }
        case HintKind::Long: {
            const auto* value = DYNAMIC_DOWNCAST(CTYXMemberLong, hint);
            ASSERT_TRUE(value);
            EXPECT_EQ(value->GetValue(), c.hintValue);
            break;
        }
        }
        doc.Forget();
    }
}

// The validator starts with no name problem. An empty manufacturer makes the holder report
// warnings, and restoring the loaded name clears them.
TEST_F(ProductHolder, AManufacturerEditReachesTheValidator)
{
    CTYXValidateProduct& v = doc.Validator();
    ASSERT_EQ(v.NameCheck(), 0);
    ASSERT_EQ(H().SetManufacturer(u""), S_OK);
    EXPECT_TRUE(H().HasWarnings());
    ASSERT_EQ(H().SetManufacturer(u"Kest"), S_OK);
    EXPECT_FALSE(H().HasWarnings());
}

TEST_F(ProductHolder, AKindWithoutASingleBitIsRefusedWithoutAskingTheObject)
{
    // 0 has no bit, 3 and 0x1800 have two bits each, and 4096 and 0x80000000 have one bit but no
    // kind entry, as the -1 reads show.
    for (DWORD kind : {0u, 3u, 0x1800u, 4096u, 0x80000000u}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(H().SetDefaultDistance(1.0, kind), E_INVALIDARG);
        EXPECT_EQ(H().SetDefaultMountingHeight(1.0, kind), E_INVALIDARG);
        EXPECT_DOUBLE_EQ(H().GetDefaultDistance(kind), -1.0);
        EXPECT_DOUBLE_EQ(H().GetDefaultMountingHeight(kind), -1.0);
    }
    // None of these kinds reached the object, so the refusal happens in the holder.
    EXPECT_EQ(hook.Count("put_DefaultDistance") + hook.Count("put_DefaultMountingHeight"), 0u);
    EXPECT_TRUE(doc.hints.empty());
    // The object's own refusal of a value goes back as it is.
    EXPECT_EQ(H().SetDefaultDistance(-1.0, 2), E_INVALIDARG);
    EXPECT_DOUBLE_EQ(H().GetDefaultDistance(2), 2.0);
    const std::vector<double> values{1, 2, 3};
    // The kind's bit number is the index. Kind 4 is bit 2, which gives values[2] = 3.0. Kind 8 is
    // bit 3, past the three values, which gives -1.
    EXPECT_DOUBLE_EQ(CTYXHolderProduct::GetValueForKind(values, 4), 3.0);
    EXPECT_DOUBLE_EQ(CTYXHolderProduct::GetValueForKind(values, 8), -1.0);
}

TEST_F(ProductHolder, ModelFileIsReadAgainAfterALoadAndKeptAfterARefusal)
{
    // A product with no model file, opened as a document of its own so its hints are counted apart
    // from the fixture's.
    ProductDocument bare(MakeProduct({}).Get());
    CTYXHolderProduct& h = bare.Holder();
    ASSERT_EQ(h.GetHasM4D(), 0);
    // A missing file is refused, the flag stays 0 and nothing is announced.
    EXPECT_NE(h.SetM4DFile(dir.File("missing.m4d")), S_OK);
    EXPECT_EQ(h.GetHasM4D(), 0);
    EXPECT_TRUE(bare.hints.empty());

    EXPECT_EQ(h.SetM4DFile(dir.Write("model.m4d", {1, 2, 3, 4})), S_OK);
    EXPECT_EQ(h.GetHasM4D(), 1);
    ASSERT_EQ(bare.hints.size(), 1u);
    // The same bit as the distances, but a plain hint: no kind.
    EXPECT_EQ(bare.hints[0]->GetMask(), 0x2000000u);
    EXPECT_EQ(bare.hints[0]->GetRuntimeClass(), RUNTIME_CLASS(CTYXMemberUnit));
}

// ---------------------------------------------------------------------------
// Pictures

TEST_F(ProductHolder, PicturesAreAskedOfTheObjectAndAReAddReportsTheIndexItGot)
{
    // The indexes are appended to what the vector already holds, so 42 stays in front.
    std::vector<int> indexes{42};
    H().GetPictureIndexes(indexes);
    EXPECT_EQ(indexes, (std::vector<int>{42, 0, 1}));
    EXPECT_EQ(H().GetPictureURL(1), u"side.bmp");
    EXPECT_EQ(H().GetPictureSize(0), static_cast<LONG>(Bmp().size()));
    // An index past the list reads as an empty address and size 0, while GetPicture reports
    // E_INVALIDARG for an index past the list.
    EXPECT_EQ(H().GetPictureURL(5), u"");
    EXPECT_EQ(H().GetPictureSize(5), 0);
    ComPtr<IPicture> picture;
    EXPECT_EQ(H().GetPicture(0, picture.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(picture);
    EXPECT_EQ(H().GetPicture(2, picture.ReleaseAndGetAddressOf()), E_INVALIDARG);

    const std::u16string path = dir.Write("new.bmp", Bmp());
    int at = -7;
    // With -1 the picture goes at the end. Two pictures were there, so it gets index 2.
    ASSERT_EQ(H().AddPicture(path, -1, &at), S_OK);
    EXPECT_EQ(at, 2);
    ASSERT_TRUE(OnlyHint());
    EXPECT_EQ(OnlyHint()->GetMask(), 0x4000000u);
    doc.Forget();

    // Undo of an earlier removal of picture 0 adds it again in its place,
    // and the index reported is the one the picture has, so that the next
    // undo removes this picture and not another. An index past the list
    // appends; so does an object that cannot put a picture at a position.
    ASSERT_EQ(H().RemovePicture(0), S_OK);
    doc.Forget();
    // After removing picture 0, the list is side and new, and adding at 0 puts the path first:
    // path, side, new.
    ASSERT_EQ(H().AddPicture(path, 0, &at), S_OK);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(H().GetPictureURL(0), path);
    EXPECT_EQ(H().GetPictureURL(1), u"side.bmp");
    doc.Forget();
    ASSERT_EQ(H().RemovePicture(0), S_OK);
    // Without the insert interface, the add at 0 appends. The list becomes side, new, path, so the
    // reported index is 2.
    hook.RefuseInterface(IID_IProductInsert);
    ASSERT_EQ(H().AddPicture(path, 0, &at), S_OK);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(H().GetPictureURL(at), path);
    EXPECT_EQ(H().GetPictureURL(0), u"side.bmp");
    doc.Forget();

    // Refused: the object's result and no hint.
    at = -7;
    // A failed add leaves the out value alone, so -7 is still there.
    EXPECT_NE(H().AddPicture(dir.File("missing.bmp"), -1, &at), S_OK);
    EXPECT_EQ(at, -7);
    // Three pictures means indexes 0 to 2, so 3 is refused.
    EXPECT_EQ(H().RemovePicture(3), E_INVALIDARG);
    EXPECT_EQ(ObjectCount(&IProduct::get_PictureCount), 3);
    EXPECT_TRUE(doc.hints.empty());
}

TEST_F(ProductHolder, RemovedPicturesArePutBackFromTheirBytesUnderTheirOwnAddress)
{
    const std::vector<std::uint8_t> bmp = Bmp();
    int at = -7;
    // The address given is kept as is, even one that is not in the temp folder, and with -1 the
    // picture goes after the two loaded ones, at 2.
    ASSERT_EQ(H().RestorePicture(u"C:\\elsewhere\\gone.bmp", bmp, -1, &at), S_OK);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(H().GetPictureURL(2), u"C:\\elsewhere\\gone.bmp");
    EXPECT_EQ(H().GetPictureSize(2), static_cast<LONG>(bmp.size()));
    ASSERT_TRUE(OnlyHint());
    EXPECT_EQ(OnlyHint()->GetMask(), 0x4000000u);
    doc.Forget();
    // Given its old index, it goes back there.
    ASSERT_EQ(H().RestorePicture(u"/elsewhere/first.bmp", bmp, 0, &at), S_OK);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(H().GetPictureURL(0), u"/elsewhere/first.bmp");
    EXPECT_EQ(H().GetPictureURL(3), u"C:\\elsewhere\\gone.bmp");
    // Removing first brings the list back to three pictures, the count checked at the end.
    ASSERT_EQ(H().RemovePicture(0), S_OK);
    doc.Forget();
    ASSERT_EQ(H().RestoreUserPicture(7, u"/elsewhere/plan.bmp", bmp), S_OK);
    EXPECT_EQ(H().GetUserPictureURL(7), u"/elsewhere/plan.bmp");
    ASSERT_TRUE(OnlyHint());
    EXPECT_EQ(OnlyHint()->GetMask(), 0x8000000u);
    doc.Forget();

    // Refused before the object is asked, or by it: nothing changes, no hint.
    EXPECT_EQ(H().RestorePicture(u"x.bmp", {}, 0, &at), E_INVALIDARG);
    EXPECT_EQ(H().RestoreUserPicture(-1, u"x.bmp", bmp), E_INVALIDARG);
    EXPECT_EQ(H().RestorePicture(u"x.txt", {'n', 'o'}, 0, &at), CTL_E_INVALIDPICTURE);
    // Restoring from bytes needs this interface. Without it the holder reports E_NOINTERFACE.
    hook.RefuseInterface(IID_IProductPictureData);
    EXPECT_EQ(H().RestorePicture(u"x.bmp", bmp, 0, &at), E_NOINTERFACE);
    EXPECT_EQ(ObjectCount(&IProduct::get_PictureCount), 3);
    EXPECT_TRUE(doc.hints.empty());
}

// Loaded ids are 1 and 4. With no id given, the next is one past the highest, 4 + 1 = 5, and not
// the gap at 2.
TEST_F(ProductHolder, UserPicturesGetTheNextFreeIdUnlessOneIsGiven)
{
    std::vector<int> ids;
    H().GetUserPictureIndexes(ids);
    EXPECT_EQ(ids, (std::vector<int>{1, 4}));
    EXPECT_EQ(H().GetUserPictureURL(4), u"u4.bmp");
    EXPECT_EQ(H().GetUserPictureURL(2), u"");
    EXPECT_EQ(H().GetUserPictureSize(2), 0);

    const std::u16string path = dir.Write("user.bmp", Bmp());
    int id = -1;
    ASSERT_EQ(H().AddUserPicture(path, -1, &id), S_OK);
    EXPECT_EQ(id, 5);
    ASSERT_TRUE(OnlyHint());
    EXPECT_EQ(OnlyHint()->GetMask(), 0x8000000u);
    // A given id is used as is, here to fill the gap at 2.
    ASSERT_EQ(H().AddUserPicture(path, 2, &id), S_OK);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(H().GetUserPictureURL(2), path);
    // Removing 4 leaves 1, 2 and 5. The second removal of 4 below is then refused.
    ASSERT_EQ(H().RemoveUserPicture(4), S_OK);
    doc.Forget();

    id = -1;
    EXPECT_NE(H().AddUserPicture(dir.File("missing.bmp"), -1, &id), S_OK);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(H().RemoveUserPicture(4), E_INVALIDARG);
    EXPECT_TRUE(doc.hints.empty());
    ids.clear();
    H().GetUserPictureIndexes(ids);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 5}));

    // The first user picture of a product gets id 1.
    ProductDocument bare(MakeProduct({}).Get());
    // A product with no user pictures starts at id 1.
    ASSERT_EQ(bare.Holder().AddUserPicture(path, -1, &id), S_OK);
    EXPECT_EQ(id, 1);
}

TEST(ProductHolderUserPictures, TheProbeEndsOnAPictureThatCannotBeShownAndOnAnObjectThatOverCounts)
{
    // A damaged picture: the object holds it but cannot make a picture of it.
    luminaire::ProductModel m;
    // Id 900 holds bytes the object cannot make a picture of, and the assert below confirms the
    // object refuses it.
    m.userPictures = {{3, Picture(u"good.bmp")}, {900, {u"bad.bmp", {'n', 'o', 'n', 'e'}}}};
    ComPtr<IProduct> real = MakeProduct(m);
    ComPtr<IPicture> picture;
    ASSERT_NE(real->GetUserPicture(900, picture.ReleaseAndGetAddressOf()), S_OK);
    ProductDocument doc(real.Get());
    std::vector<int> ids;
    doc.Holder().GetUserPictureIndexes(ids);
    // The damaged picture is still listed, so the probe counts it without needing a picture of it.
    EXPECT_EQ(ids, (std::vector<int>{3, 900}));
    // The next picture does not take the damaged one's id and replace it.
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    int id = -1;
    ASSERT_EQ(doc.Holder().AddUserPicture(dir.Write("p.bmp", Bmp()), -1, &id), S_OK);
    // The next id is 901, one past 900, so the damaged picture keeps its id and its address.
    EXPECT_EQ(id, 901);
    EXPECT_EQ(doc.Holder().GetUserPictureURL(900), u"bad.bmp");

    // An object that answers for none of the ids it counts.
    Hook hook(real);
    // This holder reads the same product through a hook that refuses every user picture read,
    // while the count still reports two.
    hook.FailMethod("GetUserPicture", E_FAIL);
    hook.FailMethod("GetUserPictureSize", E_FAIL);
    CTYXHolderProduct h;
    ASSERT_EQ(h.SetObject(hook.Unknown()), S_OK);
    hook.ClearLog();
    ids.clear();
    // The second argument bounds the probe. Here it asks 1000 ids, finds none and stops, so the
    // list stays empty.
    h.GetUserPictureIndexes(ids, 1000);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(hook.Count("GetUserPicture"), 1000u);
}

// ---------------------------------------------------------------------------
// Children

TEST_F(ProductHolder, NewChildrenGoToTheEndOfTheirListWithTheirValidators)
{
    CTYXHolderProduct& h = H();
    ComPtr<IDataItem> item;
    luminaire::DataItemModel third;
    third.manufacturer = u"third";
    ASSERT_EQ(luminaire::CreateDataItem(third, IID_IDataItem, item.ReleaseAndGetVoidAddressOf()), S_OK);
    // In the hook's session, as the product will hand it out.
    item = hook.Wrap(item.Get());
    ASSERT_EQ(h.AddChild(item.Get()), S_OK);
    ASSERT_EQ(h.GetDataItemCount(), 3);
    // Both the object and the holder's list grew, and so did the validator's list, so all three
    // trees stay paired.
    EXPECT_EQ(ObjectCount(&IProduct::get_DataItemCount), 3);
    CTYXHolderDataItem* added = h.GetDataItem(2);
    EXPECT_TRUE(added->IsSameObject(item.Get()));
    EXPECT_EQ(added->GetParent(), &h);
    EXPECT_EQ(doc.Validator().GetDataItemCount(), 3);
    EXPECT_EQ(added->GetValidator(), doc.Validator().GetDataItemAt(2));
    // The user data item moved up one place across the lists.
    EXPECT_EQ(h.GetChild(3), h.GetUserDataItem(0));
    const auto* hint = DYNAMIC_DOWNCAST(CTYXMemberObj, OnlyHint());
    ASSERT_TRUE(hint);
    // Adding a child announces a CTYXMemberObj with bit 1 and the added flag set, carrying the new
    // child's object.
    EXPECT_EQ(hint->GetMask(), 1u);
    EXPECT_EQ(hint->IsAdded(), 1);
    EXPECT_EQ(hint->Object(), ObjectOf(added).Get());
    doc.Forget();

    ComPtr<IUserDataItem> user;
    ASSERT_EQ(luminaire::CreateUserDataItem({}, IID_IUserDataItem, user.ReleaseAndGetVoidAddressOf()), S_OK);
    user = hook.Wrap(user.Get());
    ASSERT_EQ(h.AddChild(user.Get()), S_OK);
    ASSERT_EQ(h.GetUserDataItemCount(), 2);
    // The user data items follow the three data items, so user item 1 is child 4.
    EXPECT_EQ(h.GetChild(4), h.GetUserDataItem(1));
    EXPECT_EQ(doc.Validator().GetUserDataItemCount(), 2);
    EXPECT_EQ(doc.hints.size(), 1u);
    doc.Forget();

    // Neither kind, nothing, or an object the product lists already.
    EXPECT_EQ(h.AddChild(MakeProduct({}).Get()), E_INVALIDARG);
    EXPECT_EQ(h.AddChild(nullptr), E_INVALIDARG);
    EXPECT_EQ(h.AddDataItemObject(nullptr), E_INVALIDARG);
    EXPECT_EQ(h.AddUserDataItemObject(nullptr), E_INVALIDARG);
    hook.ClearLog();
    // The object is already listed, so the holder refuses it before any Add call, as the zero
    // count shows.
    EXPECT_EQ(h.AddChild(item.Get()), E_INVALIDARG);
    EXPECT_EQ(h.AddChild(user.Get()), E_INVALIDARG);
    EXPECT_EQ(hook.Count("AddDataItem") + hook.Count("AddUserDataItem"), 0u);
    // Two data items and two user data items were added to the loaded three, which makes five
    // children.
    EXPECT_EQ(h.GetChildCount(), 5);
    EXPECT_TRUE(doc.hints.empty());
}

TEST_F(ProductHolder, InsertingAHolderWhoseObjectIsListedChangesNothing)
{
    CTYXHolderProduct& h = H();
    // A second holder of data item 0's object.
    ComPtr<IDataItem> listed;
    ASSERT_EQ(product->GetDataItem(0, listed.ReleaseAndGetAddressOf()), S_OK);
    std::unique_ptr<CTYXHolder> twin = std::make_unique<CTYXHolderDataItem>();
    twin->SetObject(listed.Get());
    hook.ClearLog();
    // A second holder of an object the product already lists is refused, and the caller keeps
    // ownership.
    EXPECT_EQ(h.InsertChildHolder(twin), E_INVALIDARG);
    EXPECT_TRUE(twin);
    EXPECT_EQ(hook.Count("AddDataItem"), 0u);
    EXPECT_EQ(h.GetDataItemCount(), 2);
    EXPECT_TRUE(doc.hints.empty());

    // No holder, a holder without an object, a holder of another kind.
    std::unique_ptr<CTYXHolder> none;
    // Each refusal leaves the caller's pointer as it was: null stays null and the others still own
    // their holder.
    EXPECT_EQ(h.InsertChildHolder(none), E_INVALIDARG);
    std::unique_ptr<CTYXHolder> empty = std::make_unique<CTYXHolderDataItem>();
    EXPECT_EQ(h.InsertChildHolder(empty), E_INVALIDARG);
    std::unique_ptr<CTYXHolder> product2 = std::make_unique<CTYXHolderProduct>();
    product2->SetObject(MakeProduct({}).Get());
    EXPECT_EQ(h.InsertChildHolder(product2), E_INVALIDARG);
    EXPECT_TRUE(empty && product2);

    // The object's refusal goes back as it is, and the holder stays here.
    ComPtr<IDataItem> fresh;
    ASSERT_EQ(luminaire::CreateDataItem({}, IID_IDataItem, fresh.ReleaseAndGetVoidAddressOf()), S_OK);
    std::unique_ptr<CTYXHolder> holder = std::make_unique<CTYXHolderDataItem>();
    holder->SetObject(fresh.Get());
    hook.FailMethod("Product.AddDataItem", E_ACCESSDENIED, 1);
    // The object's refusal comes back unchanged. The holder stays with the caller and the
    // validator count stays 2.
    EXPECT_EQ(h.InsertDataItem(holder), E_ACCESSDENIED);
    EXPECT_TRUE(holder);
    EXPECT_EQ(doc.Validator().GetDataItemCount(), 2);
    EXPECT_TRUE(doc.hints.empty());
    // On success the product takes ownership and empties the caller's pointer.
    EXPECT_EQ(h.InsertDataItem(holder), S_OK);
    EXPECT_FALSE(holder);
    EXPECT_EQ(h.GetDataItemCount(), 3);
}

TEST_F(ProductHolder, RemovingAChildMovesTheLaterOnesUpAndHandsTheHolderOver)
{
    CTYXHolderProduct& h = H();
    CTYXHolderDataItem* first = h.GetDataItem(0);
    CTYXHolderDataItem* second = h.GetDataItem(1);
    std::unique_ptr<CTYXHolder> out;

    // Refused by the object: its result, nothing changed.
    hook.FailMethod("Product.RemoveDataItem", E_ACCESSDENIED, 1);
    // The refusal leaves the out pointer empty and the holder at its place.
    EXPECT_EQ(h.RemoveChildHolder(first, &out), E_ACCESSDENIED);
    EXPECT_FALSE(out);
    EXPECT_EQ(h.GetDataItem(0), first);
    EXPECT_TRUE(doc.hints.empty());

    ASSERT_EQ(h.RemoveChildHolder(first, &out), S_OK);
    // The removed holder is handed back, detached from both its parent and its validator.
    ASSERT_EQ(out.get(), first);
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(first->GetValidator(), nullptr);
    ASSERT_EQ(h.GetDataItemCount(), 1);
    EXPECT_EQ(h.GetDataItem(0), second);
    // The holder that moved up is paired with the validator now at index 0, so the pairing stays
    // by position.
    EXPECT_EQ(second->GetValidator(), doc.Validator().GetDataItemAt(0));
    EXPECT_EQ(doc.Validator().GetDataItemCount(), 1);
    EXPECT_EQ(h.GetChild(1), h.GetUserDataItem(0));
    const auto* hint = DYNAMIC_DOWNCAST(CTYXMemberObj, OnlyHint());
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->IsAdded(), 0);
    // Removing a child announces the same hint class as adding one, with the added flag cleared.
    EXPECT_EQ(hint->Object(), ObjectOf(first).Get());
    doc.Forget();

    // The removed holder is no longer at its (old) index: refused. The one
    // that moved up is found at its new index.
    std::unique_ptr<CTYXHolder> again;
    // The removed holder is no longer in the list at any index, so it is refused.
    EXPECT_EQ(h.RemoveDataItem(first, &again), E_INVALIDARG);
    EXPECT_EQ(h.RemoveChildHolder(nullptr, &again), E_INVALIDARG);
    EXPECT_EQ(h.RemoveChildHolder(&h, &again), E_INVALIDARG);
    EXPECT_TRUE(doc.hints.empty());

    // Undo: it goes in again, at the end.
    ASSERT_EQ(h.InsertChildHolder(out), S_OK);
    EXPECT_EQ(h.GetDataItem(1), first);
    EXPECT_EQ(first->GetValidator(), doc.Validator().GetDataItemAt(1));

    // The user data item the same way.
    CTYXHolderUserDataItem* user = h.GetUserDataItem(0);
    ASSERT_EQ(h.RemoveChildHolder(user, &out), S_OK);
    EXPECT_EQ(out.get(), user);
    EXPECT_EQ(h.GetUserDataItemCount(), 0);
    EXPECT_EQ(ObjectCount(&IProduct::get_UserDataItemCount), 0);
    EXPECT_EQ(doc.Validator().GetUserDataItemCount(), 0);
    // One data item left for each reinserted one, two data items and no user data items, gives two
    // children.
    EXPECT_EQ(h.GetChildCount(), 2);
}

// ---------------------------------------------------------------------------
// Texts and user properties

TEST_F(ProductHolder, AddLanguageWritesOnlyTheTextsItHasAndKeepsTheRecord)
{
    CTYXHolderProduct& h = H();
    auto known = std::make_unique<CTextInProduct>();
    known->SetLanguage(kGerman);
    // German already has a record, so it is refused and the caller keeps ownership.
    EXPECT_EQ(h.AddLanguage(known), E_INVALIDARG);
    EXPECT_TRUE(known);

    auto blank = std::make_unique<CTextInProduct>();
    blank->SetLanguage(kItalian);
    ASSERT_EQ(h.AddLanguage(blank), S_OK);
    EXPECT_FALSE(blank);
    // A language with no texts is recorded without any call to the object.
    EXPECT_TRUE(hook.Log().empty());
    ASSERT_TRUE(h.FindText(kItalian));
    ASSERT_TRUE(OnlyHint());
    // Adding a language announces bit 0x10.
    EXPECT_EQ(OnlyHint()->GetMask(), 0x10u);
    doc.Forget();

    // A text the object refuses does not lose the record.
    auto spanish = std::make_unique<CTextInProduct>();
    spanish->SetLanguage(3082);
    spanish->SetTextAt(5, u"Serie");
    spanish->SetTextAt(7, u"Ref");
    // The count of 1 refuses only the next ExtraRef write.
    hook.FailMethod("put_ExtraRef", E_ACCESSDENIED, 1);
    ASSERT_EQ(h.AddLanguage(spanish), S_OK);
    // Only the texts that are set are written, in position order, and the holder goes on after a
    // refused write.
    EXPECT_EQ(hook.Log(), (std::vector<std::string>{"Product.put_Assortment", "Product.put_ExtraRef"}));
    EXPECT_TRUE(ObjectText(&IProduct::get_Assortment, 3082, u"Serie")(real.Get()));
    ASSERT_TRUE(h.FindText(3082));
    // The record keeps text 7 even though the object refused to store it.
    EXPECT_EQ(h.FindText(3082)->GetText7(), u"Ref");

    // A language without a record is refused before the object is asked.
    hook.ClearLog();
    // Language 1043 has no record, so the write stops in the holder.
    EXPECT_EQ(h.SetFamily(u"x", 1043), E_INVALIDARG);
    EXPECT_TRUE(hook.Log().empty());
}

TEST_F(ProductHolder, ASecondTextLoadKeepsTheRecordsItHas)
{
    CTYXHolderProduct& h = H();
    CTextInProduct* german = h.FindText(kGerman);
    ASSERT_TRUE(german);
    // The edit is made only in the cache, so it shows whether LoadTexts overwrites an existing
    // record.
    german->SetTextAt(6, u"kept");
    ASSERT_EQ(real->put_Family(kItalian, B(u"Famiglia").Get()), S_OK);
    // Italian was written to the object behind the holder's back, and LoadTexts has to find it.
    ASSERT_EQ(h.LoadTexts(), S_OK);
    // The same record survives the reload, edit included, while the new language gets a record of
    // its own.
    EXPECT_EQ(h.FindText(kGerman), german);
    EXPECT_EQ(german->GetText6(), u"kept");
    ASSERT_TRUE(h.FindText(kItalian));
    EXPECT_EQ(h.FindText(kItalian)->GetText6(), u"Famiglia");

    // ReadTexts replaces what the object answers and keeps what it refuses.
    hook.FailMethod("get_Description", E_FAIL, 1);
    CTextInProduct fresh;
    fresh.SetLanguage(kFrench);
    fresh.SetTextAt(0, u"old");
    ASSERT_EQ(h.ReadTexts(fresh), S_OK);
    EXPECT_EQ(fresh.GetText0(), u"old");
    EXPECT_EQ(fresh.GetText1(), TextOf(1, kFrench));
}

TEST_F(ProductHolder, UserPropertiesAreWrittenUnderTheProductsNames)
{
    CTYXHolderProduct& h = H();
    // The name is given in upper case, but the write goes under the product's own spelling
    // "Colour", as the object read below confirms.
    ASSERT_EQ(h.SetUserPropText(u"grau", kGerman, u"COLOUR"), S_OK);
    EXPECT_EQ(h.GetUserPropText(u"Colour", kGerman), u"grau");
    const auto* hint = DYNAMIC_DOWNCAST(CTYXMemberUserProp, OnlyHint());
    ASSERT_TRUE(hint);
    // A user property edit announces bit 0x10000 with the language it touched.
    EXPECT_EQ(hint->GetMask(), 0x10000u);
    EXPECT_EQ(hint->GetLanguage(), kGerman);
    com::BStr display, text;
    ASSERT_EQ(real->GetUserPropertyText(B(u"Colour").Get(), kGerman, display.ReleaseAndGetAddressOf(),
                                        text.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(text.View(), u"grau");
    doc.Forget();

    hook.FailMethod("SetUserPropertyText", E_ACCESSDENIED, 1);
    // The refused write keeps the English display name loaded from FullProduct.
    EXPECT_EQ(h.SetUserPropDisplayName(u"Tint", kEnglish, u"Colour"), E_ACCESSDENIED);
    EXPECT_EQ(h.GetUserPropDisplayName(u"Colour", kEnglish), u"Colour");
    EXPECT_TRUE(doc.hints.empty());

    auto prop = std::make_unique<CUserPropObj>(u"Finish");
    prop->SetText(u"matt", kEnglish);
    ASSERT_EQ(h.AddUserProp(prop), S_OK);
    ASSERT_EQ(h.GetUserPropCount(), 2);
    // The property is found in lower case, and it sits after Colour at index 1.
    CUserPropObj* finish = h.FindUserProp(u"finish");
    ASSERT_TRUE(finish);
    EXPECT_EQ(h.FindUserPropIndex(finish), 1);
    std::unique_ptr<CUserPropObj> removed;
    // The removed property is handed to the caller, and the object no longer answers for it.
    ASSERT_EQ(h.RemoveUserProp(finish, &removed), S_OK);
    EXPECT_EQ(removed.get(), finish);
    EXPECT_FALSE(h.HasUserProp(u"Finish"));
    EXPECT_NE(real->GetUserPropertyText(B(u"Finish").Get(), kEnglish, display.ReleaseAndGetAddressOf(),
                                        text.ReleaseAndGetAddressOf()),
              S_OK);
}

// ---------------------------------------------------------------------------
// Object, export, save and reload

TEST_F(ProductHolder, AttachReplacesTheObjectWithoutReadingAndExportGoesToTheObject)
{
    CTYXHolderProduct& h = H();
    const std::u16string xml = dir.File("product.xml");
    // The export goes through the hooked object's own XML save, one call, which writes the file.
    EXPECT_EQ(h.ExportXml(xml), S_OK);
    EXPECT_EQ(hook.Count("SaveToXmlFile"), 1u);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(xml)));
    EXPECT_EQ(h.ExportXml(u""), E_INVALIDARG);

    ComPtr<IProduct> other = MakeProduct({});
    // A data item's object is not a product, so it is refused.
    EXPECT_EQ(h.AttachObject(As<IDataItem>(h.GetChild(0) ? ObjectOf(h.GetChild(0)).Get() : nullptr).Get()),
              E_INVALIDARG);
    ASSERT_EQ(h.AttachObject(other.Get()), S_OK);
    // The cache keeps the old values because the new object is not read, even though it holds none
    // of them.
    EXPECT_EQ(h.GetManufacturer(), u"Kest");
    EXPECT_TRUE(h.IsSameObject(other.Get()));
    EXPECT_EQ(ObjectOf(&h).Get(), static_cast<IUnknown*>(other.Get()));
    // Writes go to the new object.
    ASSERT_EQ(h.SetArticleID(5), S_OK);
    LONG id = 0;
    other->get_ArticleID(&id);
    EXPECT_EQ(id, 5);
}

TEST_F(ProductHolder, EditsSurviveASaveAndReload)
{
    CTYXHolderProduct& h = H();
    // Edits across scalars, kinds, texts, a new language, user properties, user pictures and
    // children, so the reload checks each path.
    ASSERT_EQ(h.SetManufacturer(u"Saved"), S_OK);
    ASSERT_EQ(h.SetGrossPrice(99.75), S_OK);
    ASSERT_EQ(h.SetDefaultDistance(12.5, 16), S_OK);
    ASSERT_EQ(h.SetOrderNo(u"ON-1", kEnglish), S_OK);
    auto italian = std::make_unique<CTextInProduct>();
    italian->SetLanguage(kItalian);
    italian->SetTextAt(0, u"Lampada");
    ASSERT_EQ(h.AddLanguage(italian), S_OK);
    ASSERT_EQ(h.SetUserPropDisplayName(u"Couleur", kFrench, u"Colour"), S_OK);
    int at = 0;
    ASSERT_EQ(h.AddUserPicture(dir.Write("u.bmp", Bmp()), -1, &at), S_OK);
    std::unique_ptr<CTYXHolder> out;
    ASSERT_EQ(h.RemoveChildHolder(h.GetDataItem(0), &out), S_OK);

    const std::u16string file = dir.File("saved.tyx");
    ComPtr<IPersistFile> persist = As<IPersistFile>(real.Get());
    ASSERT_TRUE(persist);
    // The save goes through real, bypassing the hook, so it cannot be refused or logged.
    ASSERT_EQ(persist->Save(file.c_str(), FALSE), S_OK);
    ComPtr<IProduct> reloaded = MakeProduct({});
    ASSERT_EQ(As<IPersistFile>(reloaded.Get())->Load(file.c_str(), 0), S_OK);
    // A fresh document over the reloaded object reads everything again through its own holder.
    ProductDocument again(reloaded.Get());
    CTYXHolderProduct& r = again.Holder();

    EXPECT_EQ(r.GetManufacturer(), h.GetManufacturer());
    EXPECT_EQ(r.GetType(), h.GetType());
    EXPECT_EQ(r.GetArticleID(), h.GetArticleID());
    EXPECT_EQ(r.GetTimeStamp(), h.GetTimeStamp());
    EXPECT_EQ(r.GetMountingKinds(), h.GetMountingKinds());
    EXPECT_EQ(r.GetReferencePlane(), h.GetReferencePlane());
    EXPECT_EQ(r.GetLanguage(), h.GetLanguage());
    EXPECT_EQ(r.GetCountry(), h.GetCountry());
    EXPECT_DOUBLE_EQ(r.GetGrossPrice(), h.GetGrossPrice());
    EXPECT_EQ(r.GetCurrency(), h.GetCurrency());
    EXPECT_EQ(r.GetSavePictures(), h.GetSavePictures());
    EXPECT_EQ(r.GetHasM4D(), h.GetHasM4D());
    for (int i = 0; i < kProductMountingKindCount; ++i) {
        EXPECT_DOUBLE_EQ(r.GetDefaultDistance(DWORD{1} << i), h.GetDefaultDistance(DWORD{1} << i));
        EXPECT_DOUBLE_EQ(r.GetDefaultMountingHeight(DWORD{1} << i), h.GetDefaultMountingHeight(DWORD{1} << i));
    }
    std::vector<LANGID> mine, theirs;
    h.GetLanguages(mine);
    r.GetLanguages(theirs);
    // Both lists are sorted so the comparison does not depend on the order each load gives.
    std::sort(mine.begin(), mine.end());
    std::sort(theirs.begin(), theirs.end());
    ASSERT_EQ(theirs, mine);
    for (LANGID l : mine)
        EXPECT_EQ(r.FindText(l)->Texts(), h.FindText(l)->Texts()) << l;
    EXPECT_EQ(r.GetUserPropDisplayName(u"Colour", kFrench), u"Couleur");
    EXPECT_EQ(r.GetUserPropText(u"Colour", kEnglish), h.GetUserPropText(u"Colour", kEnglish));
    std::vector<int> ids, savedIds;
    h.GetUserPictureIndexes(ids);
    r.GetUserPictureIndexes(savedIds);
    EXPECT_EQ(savedIds, ids);
    std::vector<int> pictures;
    r.GetPictureIndexes(pictures);
    // The two loaded pictures are saved, and no picture was added in this test.
    EXPECT_EQ(pictures.size(), 2u);
    ASSERT_EQ(r.GetDataItemCount(), 1);
    ASSERT_EQ(r.GetUserDataItemCount(), 1);
    LONG type = 0;
    ASSERT_EQ(As<IDataItem>(ObjectOf(r.GetDataItem(0)).Get())->get_Type(&type), S_OK);
    // Item 0 was removed before saving, so the one left is the former item 1, of type 2.
    EXPECT_EQ(type, 2);
}
