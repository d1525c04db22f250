// The DataItem holder over real luminaire objects behind a test hook, paired
// with the real DataItem validator.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/binding/holder_user_data_item.h"
#include "Tools/TYXEditor/binding/validate_kinds.h"
#include "hold_dataitem_fixture.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"

using namespace hold_dataitem_test;
using luminaire::testing::Hook;

namespace {

// kGerman and kEnglish are the two languages of FullItem's texts. The loading test expects
// GetLanguages to report them in this order, German first.
constexpr LANGID kGerman = 1031;
constexpr LANGID kEnglish = 2057;

// Builds a minimal light-emitting object model with exactly one lamp record, a default photometric
// model and a dim value of 50. The emergency flag is stored as 1 or 0 because the model field
// takes a number, not a bool.
luminaire::LightEmittingObjModel LeoModel(const std::u16string& name, bool emergency)
{
    luminaire::LightEmittingObjModel leo;
    leo.name = name;
    leo.dimValue = 50;
    leo.isEmergency = emergency ? 1 : 0;
    leo.lampData.resize(1);
    leo.photometric = luminaire::PhotometricObjModel{};
    return leo;
}

// Every member set, texts in two languages, a user property, two normal and
// one emergency light-emitting object.
luminaire::DataItemModel FullItem()
{
    // The texts are deliberately uneven: description exists only in German and orderNo only in
    // English. This lets the tests check that a getter for a missing language answers an empty
    // string.
    luminaire::DataItemModel m;
    m.shape3D = 4;
    m.type = 1;
    m.position = {1, 2, 3};
    m.rotation = {10, 20, 30};
    m.size = {0.5, 0.25, 0.125};
    m.color = 0x102030;
    // articleNo and articleName carry both languages, so the holder ends up with exactly the two
    // language entries German and English.
    m.articleNo = {{kGerman, u"A-1"}, {kEnglish, u"A-1e"}};
    m.articleName = {{kGerman, u"Leuchte"}, {kEnglish, u"Luminaire"}};
    m.articleID = 77;
    m.manufacturer = u"Kest";
    m.description = {{kGerman, u"Beschreibung"}};
    m.orderNo = {{kEnglish, u"O-9"}};
    m.advertisementText = {{kGerman, u"Werbung"}};
    m.rotatable = 1;
    m.includedInMeasurement = 1;
    m.positionM3D = {4, 5, 6};
    m.rotationM3D = {40, 50, 60};
    m.sizeM3D = {7, 8, 9};
    m.m3dName = u"lamp.m3d";
    // Attaching three bytes as the 3D model is what makes a holder loaded from this item report
    // GetHasM3D() as 1.
    m.model3D = luminaire::AttachedFile{u"lamp.m3d", {1, 2, 3}};
    // One user property with a display name and a text per language. The loading test looks it up
    // as "COLOUR" and reads its English text "red".
    m.userProperties = {{u"Colour", {{kGerman, u"Farbe", u"rot"}, {kEnglish, u"Colour", u"red"}}}};
    // List order fixes the holder's child indices: L0 is child 0, L1 is child 1 and the emergency
    // E0 is child 2.
    m.lightEmitting = {LeoModel(u"L0", false), LeoModel(u"L1", false)};
    m.emergency = {LeoModel(u"E0", true)};
    return m;
}

// Exact == comparison is enough because the tests store and read back the same doubles without
// arithmetic.
bool Same(const TYX_VECTOR3& a, const luminaire::Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A GetObject that does not answer S_OK is recorded as a non-fatal failure, and the returned
// pointer is then empty.
ComPtr<IUnknown> ObjectOf(const CTYXHolder* holder)
{
    ComPtr<IUnknown> p;
    EXPECT_EQ(holder->GetObject(p.ReleaseAndGetAddressOf()), S_OK);
    return p;
}

// A DataItem behind a hook, loaded into its holder and paired with its
// validator as the document pairs them. Members are declared so that the
// holder goes first, then the validator, then the document it names.
class DataItemHolder : public testing::Test {
protected:
    // Classes are registered before Load, because Load creates objects through the luminaire
    // factory.
    void SetUp() override
    {
        luminaire::RegisterObjectClasses();
        Load(FullItem());
    }

    // Order matters. The real object is wrapped in a hook, and the holder and validator both load
    // from the hooked pointer, so FindHolder matches that pointer and not the real one. Init comes
    // last and pairs each holder child with the validator child at the same index. The log and the
    // heard hints are cleared at the end, so each test sees only its own calls.
    void Load(const luminaire::DataItemModel& model)
    {
        // ASSERT in this void helper returns only from Load. That is why callers in the tests wrap
        // Load in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(luminaire::CreateDataItem(model, IID_IDataItem, real.ReleaseAndGetVoidAddressOf()), S_OK);
        hook = std::make_unique<Hook>(real);
        item = hook->Get<IDataItem>();
        holder = std::make_unique<CTYXHolderDataItem>();
        // The load result is kept rather than asserted, so tests can check loads that answer an
        // error.
        loadResult = holder->SetObject(item.Get());
        validator = std::make_unique<CTYXValidateDataItem>();
        ASSERT_TRUE(SUCCEEDED(validator->Init(item.Get()))); // S_FALSE: with findings
        holder->Init(&doc, validator.get());
        hook->ClearLog();
        doc.heard.clear();
    }

    // The holder is reset before the validator, the same order member destruction would follow.
    // The holder's children point at the validator's children.
    void TearDown() override
    {
        holder.reset();
        validator.reset();
    }

    // Reads the state from the unhooked object itself, so checks compare the object's contents and
    // not the holder's cache.
    luminaire::DataItemModel Snapshot() const
    {
        luminaire::DataItemModel m;
        EXPECT_EQ(luminaire::SnapshotOf(real.Get(), m), S_OK);
        return m;
    }

    // A light-emitting object holder loaded from a new object of `model`.
    std::unique_ptr<CTYXHolder> NewLeo(const luminaire::LightEmittingObjModel& model)
    {
        // The new holder has no parent and no validator until it is inserted into a data item
        // holder.
        ComPtr<ILightEmittingObj2> leo;
        EXPECT_EQ(luminaire::CreateLightEmittingObj(model, IID_ILightEmittingObj2, leo.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        auto h = std::make_unique<CTYXHolderLightEmittingObj>();
        EXPECT_EQ(h->LoadFromObject(leo.Get()), S_OK);
        return h;
    }

    // Starts at -1 so that a count getter that fails without writing shows as -1 instead of a
    // plausible count.
    LONG ObjectCount(bool emergency) const
    {
        LONG n = -1;
        if (emergency)
            real->get_EmergencyLightEmittingObjCount(&n);
        else
            real->get_LightEmittingObjCount(&n);
        return n;
    }

    // The fixture document records every hint it hears in heard. Tests clear it before each action
    // they check.
    ItemDocument doc;
    ComPtr<IDataItem> real;
    std::unique_ptr<Hook> hook;
    ComPtr<IDataItem> item; // the hooked object
    std::unique_ptr<CTYXValidateDataItem> validator;
    std::unique_ptr<CTYXHolderDataItem> holder;
    // Stays E_FAIL until Load has run SetObject.
    HRESULT loadResult = E_FAIL;
};

} // namespace

// ---------------------------------------------------------------------------
// Loading

TEST_F(DataItemHolder, LoadCachesEveryMemberAndAnswersFromTheCache)
{
    // Every getter below reads the holder's cache, so nothing further is meaningful if loading
    // failed.
    ASSERT_EQ(loadResult, S_OK);
    const luminaire::DataItemModel m = FullItem();
    EXPECT_EQ(holder->GetShape3D(), m.shape3D);
    EXPECT_EQ(holder->GetType(), m.type);
    EXPECT_EQ(holder->GetColor(), static_cast<LONG>(m.color));
    EXPECT_EQ(holder->GetArticleID(), m.articleID);
    EXPECT_EQ(holder->GetManufacturer(), m.manufacturer);
    EXPECT_EQ(holder->GetRotatable(), 1);
    EXPECT_EQ(holder->GetIncludedInMeasurement(), 1);
    // Reported as 1 because FullItem attaches a model file, not because of m3dName.
    EXPECT_EQ(holder->GetHasM3D(), 1);
    EXPECT_EQ(holder->GetM3DName(), m.m3dName);
    EXPECT_TRUE(Same(holder->GetPosition(), m.position));
    EXPECT_TRUE(Same(holder->GetRotation(), m.rotation));
    EXPECT_TRUE(Same(holder->GetSize(), m.size));
    EXPECT_TRUE(Same(holder->GetPositionM3D(), m.positionM3D));
    EXPECT_TRUE(Same(holder->GetRotationM3D(), m.rotationM3D));
    EXPECT_TRUE(Same(holder->GetSizeM3D(), m.sizeM3D));
    // The loaded counts match FullItem: two normal objects and one emergency object.
    EXPECT_EQ(holder->GetLoadedLightEmittingObjCount(), 2);
    EXPECT_EQ(holder->GetLoadedEmergencyLightEmittingObjCount(), 1);

    std::vector<LANGID> languages;
    holder->GetLanguages(languages);
    EXPECT_EQ(languages, (std::vector<LANGID>{kGerman, kEnglish}));
    EXPECT_EQ(holder->GetDescription(kGerman), u"Beschreibung");
    // English has no description, and the getter answers an empty string rather than an error.
    EXPECT_EQ(holder->GetDescription(kEnglish), u"");
    EXPECT_EQ(holder->GetArticleName(kEnglish), u"Luminaire");
    EXPECT_EQ(holder->GetArticleNo(kGerman), u"A-1");
    EXPECT_EQ(holder->GetOrderNo(kEnglish), u"O-9");
    EXPECT_EQ(holder->GetAdvertisementText(kGerman), u"Werbung");
    // No text entry exists for a language the model never used, so FindText answers null.
    EXPECT_EQ(holder->FindText(1036), nullptr);

    ASSERT_EQ(holder->GetUserPropCount(), 1);
    // "COLOUR" finds the property stored as "Colour", so the lookup ignores case.
    EXPECT_EQ(holder->FindUserProp(u"COLOUR"), holder->GetUserProp(0));
    std::u16string text;
    holder->GetUserPropText(text, u"Colour", kEnglish);
    EXPECT_EQ(text, u"red");

    // Children: normal ones first, then the emergency one, each with this
    // parent and paired with the validator's child at its position.
    ASSERT_EQ(holder->GetChildCount(), 3);
    EXPECT_EQ(holder->GetLightEmittingObjCount(), 2);
    EXPECT_EQ(holder->GetEmergencyLightEmittingObjCount(), 1);
    // Index 2 is the first emergency child because the two normal children come first.
    EXPECT_EQ(holder->GetChild(2), holder->GetEmergencyLightEmittingObj(0));
    EXPECT_EQ(holder->GetChild(1), holder->GetLightEmittingObj(1));
    // Indices past the end and below zero both answer null rather than failing.
    EXPECT_EQ(holder->GetChild(3), nullptr);
    EXPECT_EQ(holder->GetChild(-1), nullptr);
    EXPECT_TRUE(holder->GetEmergencyLightEmittingObj(0)->GetIsEmergency());
    for (int i = 0; i < 3; ++i) {
        // Each child points back at this holder and is paired with the validator child of the same
        // index.
        EXPECT_EQ(holder->GetChild(i)->GetParent(), holder.get());
        EXPECT_EQ(holder->GetChild(i)->GetValidator(), validator->GetChildAt(i));
    }

    // FindHolder: itself, then down the lists; nobody for a stranger.
    EXPECT_EQ(holder->FindHolder(item.Get()), holder.get());
    // FindHolder also searches the children, matching a child by the object that child holds.
    EXPECT_EQ(holder->FindHolder(ObjectOf(holder->GetChild(2)).Get()), holder->GetChild(2));
    EXPECT_EQ(holder->FindHolder(real.Get()), nullptr); // not the pointer it was given
    EXPECT_EQ(holder->FindHolder(nullptr), nullptr);

    // Not one getter asked the object.
    (void)holder->GetManufacturer();
    (void)holder->GetSizeM3D();
    (void)holder->GetDescription(kGerman);
    // The hook log was cleared at the end of Load, so an empty log proves the getters never called
    // the object.
    EXPECT_TRUE(hook->Log().empty());
}

TEST_F(DataItemHolder, LoadAnswersTheModelNameReadOnlyWithoutLightEmittingObjects)
{
    // An item with no texts, no children and only a model name.
    luminaire::DataItemModel bare;
    bare.m3dName = u"x.m3d";
    // Load asserts internally, and this stops the test if one of those assertions failed.
    ASSERT_NO_FATAL_FAILURE(Load(bare));
    ASSERT_EQ(loadResult, S_OK);

    // Loads the given model, then makes three getters refuse, then loads a new holder from the
    // hooked object. It returns what SetObject answered.
    auto reload = [&](bool withChildren) {
        luminaire::DataItemModel m = withChildren ? FullItem() : bare;
        Load(m);
        hook->FailMethod("DataItem.get_M3DName", E_ACCESSDENIED);
        hook->FailMethod("DataItem.get_Manufacturer", E_ACCESSDENIED);
        hook->FailMethod("DataItem.get_ArticleID", E_ACCESSDENIED);
        CTYXHolderDataItem fresh;
        const HRESULT hr = fresh.SetObject(item.Get());
        // Refused reads: strings empty, numbers as constructed.
        EXPECT_EQ(fresh.GetM3DName(), u"");
        EXPECT_EQ(fresh.GetManufacturer(), u"");
        // A refused number keeps the value the holder was constructed with, here 0.
        EXPECT_EQ(fresh.GetArticleID(), 0);
        return hr;
    };
    // Without children the refused reads decide the load result.
    EXPECT_EQ(reload(false), E_ACCESSDENIED);
    // With children the last child's load answers.
    EXPECT_EQ(reload(true), S_OK);

    // Neither a null object nor one of another kind is taken.
    CTYXHolderDataItem other;
    // A null object is refused before anything is cached.
    EXPECT_EQ(other.SetObject(nullptr), E_INVALIDARG);
    ComPtr<IUserDataItem> stranger;
    ASSERT_EQ(luminaire::CreateUserDataItem({}, IID_IUserDataItem, stranger.ReleaseAndGetVoidAddressOf()), S_OK);
    // A user data item is refused because it is not a data item.
    EXPECT_EQ(other.SetObject(stranger.Get()), E_INVALIDARG);
    IUnknown* none = nullptr;
    // A holder that never loaded answers E_FAIL for its object, and E_POINTER when the out pointer
    // itself is null.
    EXPECT_EQ(other.GetObject(&none), E_FAIL);
    EXPECT_EQ(other.GetObject(nullptr), E_POINTER);
}

TEST_F(DataItemHolder, AChildTheObjectDoesNotHandOutKeepsItsPlace)
{
    // The first normal child cannot be had while the holder loads; the
    // validator, made afterwards, gets all three.
    CTYXValidateDataItem paired; // outlives the holder that points into it
    CTYXHolderDataItem fresh;
    // With a count of 1 only the first call fails. During SetObject that first call is for normal
    // child 0.
    hook->FailMethod("DataItem.GetLightEmittingObj", E_ACCESSDENIED, 1);
    EXPECT_EQ(fresh.SetObject(item.Get()), S_OK); // the emergency child loads last
    // The validator is initialised after the single failure has been used up, so it sees all three
    // children.
    ASSERT_TRUE(SUCCEEDED(paired.Init(item.Get())));
    fresh.Init(&doc, &paired);

    // The child whose object was refused still takes a slot, so the count stays three and the
    // later indices do not shift.
    ASSERT_EQ(fresh.GetChildCount(), 3);
    ASSERT_EQ(fresh.GetLightEmittingObjCount(), 2);
    IUnknown* none = nullptr;
    // Child 0 has no object to hand out.
    EXPECT_NE(fresh.GetChild(0)->GetObject(&none), S_OK);
    ComPtr<ILightEmittingObj> second;
    ASSERT_EQ(item->GetLightEmittingObj(1, second.ReleaseAndGetAddressOf()), S_OK);
    // The object's index 1 still maps to holder child 1, which shows the lost child kept its
    // place.
    EXPECT_EQ(fresh.FindHolder(second.Get()), fresh.GetChild(1));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fresh.GetChild(i)->GetValidator(), paired.GetChildAt(i)) << i;
    EXPECT_TRUE(fresh.GetEmergencyLightEmittingObj(0)->GetIsEmergency());

    // The holder at the object's index 1 is removed, not its neighbour.
    std::unique_ptr<CTYXHolder> out;
    // Removal is matched by the object's index, so the child that has an object at index 1 is the
    // one taken out.
    CTYXHolder* expected = fresh.GetChild(1);
    ASSERT_EQ(fresh.RemoveChildHolder(expected, &out), S_OK);
    EXPECT_EQ(out.get(), expected);

    // The last child not handed out: its failed load answers.
    CTYXHolderDataItem lastLost;
    // The object now holds one normal and one emergency object after the removal above. The
    // emergency getter fails once, and that lost child still occupies a slot, giving a count of 2.
    hook->FailMethod("DataItem.GetEmergencyLightEmittingObj", E_ACCESSDENIED, 1);
    EXPECT_NE(lastLost.SetObject(item.Get()), S_OK);
    EXPECT_EQ(lastLost.GetChildCount(), 2);
}

// ---------------------------------------------------------------------------
// Members

TEST_F(DataItemHolder, EverySetterWritesCachesAndAnnouncesItsBit)
{
    // One row per scalar setter: the setter call, a check of the cache, a check of the stored
    // object, and the hint mask it must announce.
    struct Row {
        const char* name;
        std::function<HRESULT()> set;
        std::function<bool()> cached;
        std::function<bool(const luminaire::DataItemModel&)> stored;
        MemberBit bit;
    };
    // Type and M3DName both expect the bit 0x4 in this table.
    const Row rows[] = {
        {"Manufacturer", [&] { return holder->SetManufacturer(u"Other"); },
         [&] { return holder->GetManufacturer() == u"Other"; },
         [](const auto& m) { return m.manufacturer == u"Other"; }, 0x2},
        {"Type", [&] { return holder->SetType(3); }, [&] { return holder->GetType() == 3; },
         [](const auto& m) { return m.type == 3; }, 0x4},
        {"M3DName", [&] { return holder->SetM3DName(u"b.m3d"); }, [&] { return holder->GetM3DName() == u"b.m3d"; },
         [](const auto& m) { return m.m3dName == u"b.m3d"; }, 0x4},
        {"ArticleID", [&] { return holder->SetArticleID(4711); }, [&] { return holder->GetArticleID() == 4711; },
         [](const auto& m) { return m.articleID == 4711; }, 0x8},
        {"Shape3D", [&] { return holder->SetShape3D(16); }, [&] { return holder->GetShape3D() == 16; },
         [](const auto& m) { return m.shape3D == 16; }, 0x800},
        {"Color", [&] { return holder->SetColor(0xABCDEF); }, [&] { return holder->GetColor() == 0xABCDEF; },
         [](const auto& m) { return m.color == 0xABCDEFu; }, 0x80000},
        {"Rotatable", [&] { return holder->SetRotatable(0); }, [&] { return holder->GetRotatable() == 0; },
         [](const auto& m) { return m.rotatable == 0; }, 0x100000},
        {"IncludedInMeasurement", [&] { return holder->SetIncludedInMeasurement(0); },
         [&] { return holder->GetIncludedInMeasurement() == 0; },
         [](const auto& m) { return m.includedInMeasurement == 0; }, 0x200000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // heard is cleared per row, so the size check below counts only this setter's hint.
        doc.heard.clear();
        ASSERT_EQ(r.set(), S_OK);
        EXPECT_TRUE(r.cached());
        // Snapshot reads the object, so this proves the value was written through and not only
        // cached.
        EXPECT_TRUE(r.stored(Snapshot()));
        ASSERT_EQ(doc.Hints().size(), 1u);
        EXPECT_EQ(doc.LastHint()->GetMask(), r.bit);
        // The hint names the holder as its sender.
        EXPECT_EQ(doc.heard.back().sender, holder.get());
    }
}

TEST_F(DataItemHolder, AVectorComponentPutsTheWholeVectorAndNamesItsAxis)
{
    using luminaire::Vector3;
    // One row per vector: its member bit, the model member to compare in a snapshot, and a setter
    // chosen by axis 0, 1 or 2.
    struct Vec {
        MemberBit bit;
        Vector3 luminaire::DataItemModel::*stored;
        std::function<HRESULT(int axis, double v)> set; // axis 0, 1, 2
    };
    const Vec vectors[] = {
        {0x1000, &luminaire::DataItemModel::position,
         [&](int a, double v) {
             return a == 0 ? holder->SetPositionX(v) : a == 1 ? holder->SetPositionY(v) : holder->SetPositionZ(v);
         }},
        {0x20000, &luminaire::DataItemModel::rotation,
         [&](int a, double v) {
             return a == 0 ? holder->SetRotationX(v) : a == 1 ? holder->SetRotationY(v) : holder->SetRotationZ(v);
         }},
        {0x40000, &luminaire::DataItemModel::size,
         [&](int a, double v) { return a == 0 ? holder->SetSizeX(v) : a == 1 ? holder->SetSizeY(v) : holder->SetSizeZ(v); }},
        {0x400000, &luminaire::DataItemModel::positionM3D,
         [&](int a, double v) {
             return a == 0 ? holder->SetPositionM3DX(v) : a == 1 ? holder->SetPositionM3DY(v) : holder->SetPositionM3DZ(v);
         }},
        {0x800000, &luminaire::DataItemModel::rotationM3D,
         [&](int a, double v) {
             return a == 0 ? holder->SetRotationM3DX(v) : a == 1 ? holder->SetRotationM3DY(v) : holder->SetRotationM3DZ(v);
         }},
        {0x1000000, &luminaire::DataItemModel::sizeM3D,
         [&](int a, double v) {
             return a == 0 ? holder->SetSizeM3DX(v) : a == 1 ? holder->SetSizeM3DY(v) : holder->SetSizeM3DZ(v);
         }},
    };
    // Maps the loop's axis index to the AxisBit that the hint must carry as its value.
    const AxisBit axes[] = {kAxisX, kAxisY, kAxisZ};
    for (const Vec& v : vectors) {
        for (int a = 0; a < 3; ++a) {
            SCOPED_TRACE(testing::Message() << "bit " << v.bit << " axis " << a);
            // The cached vector before the write. Only the changed axis may differ afterwards.
            const TYX_VECTOR3 before = holder->GetVector(v.bit);
            TYX_VECTOR3 expected = before;
            // The values 100.5, 101.5 and 102.5 differ per axis, so a write to the wrong component
            // shows up.
            const double value = 100.5 + a;
            (a == 0 ? expected.x : a == 1 ? expected.y : expected.z) = value;
            doc.heard.clear();
            ASSERT_EQ(v.set(a, value), S_OK);
            const TYX_VECTOR3 after = holder->GetVector(v.bit);
            EXPECT_TRUE(after.x == expected.x && after.y == expected.y && after.z == expected.z);
            // The whole vector stored in the object must equal the cached one after one component
            // changed.
            EXPECT_TRUE(Same(after, Snapshot().*(v.stored)));
            ASSERT_EQ(doc.Hints().size(), 1u);
            // A vector write announces a CTYXMemberLong whose mask is the vector's bit and whose
            // value is the axis.
            const auto* hint = DYNAMIC_DOWNCAST(CTYXMemberLong, doc.LastHint());
            ASSERT_NE(hint, nullptr);
            EXPECT_EQ(hint->GetMask(), v.bit);
            EXPECT_EQ(hint->GetValue(), axes[a]);
        }
    }
    // The example of the position: (1, 2, 3) with y = 2.5.
    Load(FullItem());
    // Load restored the position (1, 2, 3). Setting y to 2.5 gives (1, 2.5, 3), and the hint value
    // is 2, which is the value kAxisY takes in the loop above.
    ASSERT_EQ(holder->SetPositionY(2.5), S_OK);
    EXPECT_TRUE(Same(holder->GetPosition(), Vector3{1, 2.5, 3}));
    // The static_cast relies on the loop above having shown that a vector write announces a
    // CTYXMemberLong.
    EXPECT_EQ(static_cast<const CTYXMemberLong*>(doc.LastHint())->GetValue(), 2);
    // No vector behind another bit or axis.
    EXPECT_EQ(holder->SetVectorComponent(0x80000, kAxisX, 1), E_INVALIDARG);
    // Axis 3 is outside the three axes.
    EXPECT_EQ(holder->SetVectorComponent(0x1000, 3, 1), E_INVALIDARG);
    // The log was cleared by Load, and the two refused calls never reached the object, so only
    // SetPositionY wrote.
    EXPECT_EQ(hook->Count("put_Position"), 1u);
}

TEST_F(DataItemHolder, TextSettersWriteTheLanguageAndAnnounceItsTextBit)
{
    // Member-function and member pointers let one loop run all five text kinds.
    struct Row {
        HRESULT (CTYXHolderDataItem::*set)(const std::u16string&, LANGID);
        std::u16string (CTYXHolderDataItem::*get)(LANGID) const;
        luminaire::Texts luminaire::DataItemModel::*stored;
        MemberBit bit;
    };
    const Row rows[] = {
        {&CTYXHolderDataItem::SetDescription, &CTYXHolderDataItem::GetDescription,
         &luminaire::DataItemModel::description, 0x20},
        {&CTYXHolderDataItem::SetArticleName, &CTYXHolderDataItem::GetArticleName,
         &luminaire::DataItemModel::articleName, 0x40},
        {&CTYXHolderDataItem::SetArticleNo, &CTYXHolderDataItem::GetArticleNo, &luminaire::DataItemModel::articleNo,
         0x80},
        {&CTYXHolderDataItem::SetOrderNo, &CTYXHolderDataItem::GetOrderNo, &luminaire::DataItemModel::orderNo, 0x100},
        {&CTYXHolderDataItem::SetAdvertisementText, &CTYXHolderDataItem::GetAdvertisementText,
         &luminaire::DataItemModel::advertisementText, 0x400},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bit);
        doc.heard.clear();
        ASSERT_EQ(((*holder).*r.set)(u"neu", kEnglish), S_OK);
        EXPECT_EQ(((*holder).*r.get)(kEnglish), u"neu");
        // at() throws if English is missing. For description, which held only German, this shows
        // the write created the English entry.
        EXPECT_EQ((Snapshot().*r.stored).at(kEnglish), u"neu");
        const auto* hint = DYNAMIC_DOWNCAST(CTYXMemberText, doc.LastHint());
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->GetMask(), r.bit);
        // A text hint carries the language that was written.
        EXPECT_EQ(hint->GetLanguage(), kEnglish);
        // A language the holder lacks is not written.
        EXPECT_EQ(((*holder).*r.set)(u"x", 1036), E_INVALIDARG);
    }
    // The language the holder lacks was refused before reaching the object, so only one
    // description write was logged.
    EXPECT_EQ(hook->Count("put_Description"), 1u);

    // A new language: its non-empty texts are written, then announced.
    auto french = std::make_unique<CTextInDataItem>();
    french->SetLanguage(1036);
    // Slot 1 lands in articleName, as the snapshot below shows. The description slot stays empty.
    french->SetTextAt(1, u"Luminaire FR");
    CTextInDataItem* kept = french.get();
    doc.heard.clear();
    // AddLanguage takes ownership on success and leaves the caller's pointer null.
    ASSERT_EQ(holder->AddLanguage(french), S_OK);
    EXPECT_EQ(french, nullptr);
    EXPECT_EQ(holder->FindText(1036), kept);
    EXPECT_EQ(Snapshot().articleName.at(1036), u"Luminaire FR");
    // Empty texts of the new language are not written, so the object has no description for it.
    EXPECT_EQ(Snapshot().description.count(1036), 0u);
    // Adding a language announces 0x10, not a per-text bit.
    EXPECT_EQ(doc.LastHint()->GetMask(), 0x10u);
    auto again = std::make_unique<CTextInDataItem>();
    again->SetLanguage(kGerman);
    // A language the holder already has is refused, and ownership stays with the caller.
    EXPECT_EQ(holder->AddLanguage(again), E_INVALIDARG);
    EXPECT_NE(again, nullptr);
}

TEST_F(DataItemHolder, ARefusedWriteKeepsTheCacheAndCallsNobody)
{
    // Taken before the refused writes, so the whole object can be compared at the end.
    const luminaire::DataItemModel before = Snapshot();
    struct Row {
        const char* method;
        std::function<HRESULT()> set;
        std::function<bool()> unchanged;
    };
    const Row rows[] = {
        {"put_Manufacturer", [&] { return holder->SetManufacturer(u"X"); },
         [&] { return holder->GetManufacturer() == u"Kest"; }},
        {"put_Type", [&] { return holder->SetType(2); }, [&] { return holder->GetType() == 1; }},
        {"put_Color", [&] { return holder->SetColor(1); }, [&] { return holder->GetColor() == 0x102030; }},
        {"put_SizeM3D", [&] { return holder->SetSizeM3DY(1); }, [&] { return holder->GetSizeM3D().y == 8; }},
        {"put_ArticleName", [&] { return holder->SetArticleName(u"X", kGerman); },
         [&] { return holder->GetArticleName(kGerman) == u"Leuchte"; }},
        {"LoadM3DFile", [&] { return holder->SetM3DFile(u"/nowhere/x.m3d"); },
         [&] { return holder->GetHasM3D() == 1; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.method);
        doc.heard.clear();
        // Only the next call of this method fails, so each row is refused exactly once.
        hook->FailMethod(r.method, E_ACCESSDENIED, 1);
        // The object's error code is passed through unchanged.
        EXPECT_EQ(r.set(), E_ACCESSDENIED);
        EXPECT_TRUE(r.unchanged());
        // A refused write announces nothing.
        EXPECT_TRUE(doc.heard.empty());
    }
    // After all refusals the object equals its earlier snapshot member for member.
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(DataItemHolder, SetTypeIsRefusedWhenTheObjectKeepsAnotherType)
{
    // The put answers success without reaching the object.
    hook->FailMethod("put_Type", S_OK, 1);
    // The hooked put answers success but the object keeps type 1, so the holder's read-back does
    // not match and SetType answers E_FAIL with the cache unchanged.
    EXPECT_EQ(holder->SetType(0), E_FAIL);
    EXPECT_EQ(holder->GetType(), 1);
    EXPECT_TRUE(doc.heard.empty());
    // A read-back that fails proves nothing either; the object gets the
    // cached type back so that both still agree.
    hook->FailMethod("get_Type", E_ACCESSDENIED, 1);
    // The read-back fails, so the holder writes the cached type 1 back to the object and answers
    // E_FAIL.
    EXPECT_EQ(holder->SetType(2), E_FAIL);
    EXPECT_EQ(holder->GetType(), 1);
    // The object was returned to the cached type.
    EXPECT_EQ(Snapshot().type, 1);
    EXPECT_TRUE(doc.heard.empty());
    // Taken and read back: cached, and the validator heard it first.
    ASSERT_EQ(holder->SetType(0), S_OK);
    // Both put and read-back succeeded, so the new type is cached.
    EXPECT_EQ(holder->GetType(), 0);
    // The validator's cached type was updated too.
    EXPECT_EQ(validator->GetCachedType(), 0);
    EXPECT_EQ(doc.LastHint()->GetMask(), 0x4u);
}

TEST_F(DataItemHolder, SetM3DFileLoadsTheModelAndRefreshesTheFlagOnly)
{
    luminaire::DataItemModel bare;
    // Starts from an item without a model file.
    ASSERT_NO_FATAL_FAILURE(Load(bare));
    ASSERT_EQ(holder->GetHasM3D(), 0);
    TempFolder folder;
    const auto path = folder.File("model.m3d");
    // Writes the nine characters of "M3D model" as the file's bytes.
    std::ofstream(path, std::ios::binary) << "M3D model";

    // A missing file is an error, keeps the flag at 0 and announces nothing.
    EXPECT_NE(holder->SetM3DFile(TempFolder::Wide(folder.File("missing.m3d"))), S_OK);
    EXPECT_EQ(holder->GetHasM3D(), 0);
    EXPECT_TRUE(doc.heard.empty());

    ASSERT_EQ(holder->SetM3DFile(TempFolder::Wide(path)), S_OK);
    EXPECT_EQ(holder->GetHasM3D(), 1);
    EXPECT_EQ(holder->GetM3DName(), u""); // the path is not the model's name
    ASSERT_EQ(doc.Hints().size(), 1u);
    // Loading a model file announces 0x2000000 and no other hint.
    EXPECT_EQ(doc.LastHint()->GetMask(), 0x2000000u);
    const auto m = Snapshot();
    ASSERT_TRUE(m.model3D.has_value());
    // The attached model holds exactly the nine bytes written above.
    EXPECT_EQ(m.model3D->bytes.size(), 9u);

    // The export writes the object's XML file.
    const auto xml = folder.File("item.xml");
    // The export path must be wide text, as TempFolder::Wide gives.
    ASSERT_EQ(holder->ExportXml(TempFolder::Wide(xml)), S_OK);
    EXPECT_TRUE(std::filesystem::file_size(xml) > 0);
}

TEST_F(DataItemHolder, UserPropertiesReachTheObjectUnderTheDataItemsNames)
{
    // The new property is owned by the caller until AddUserProp takes it.
    auto prop = std::make_unique<CUserPropObj>(u"Finish");
    prop->SetDisplayName(u"Oberfläche", kGerman);
    prop->SetText(u"matt", kGerman);
    ASSERT_EQ(holder->AddUserProp(prop), S_OK);
    // A lowercase name finds "Finish", so the lookup ignores case.
    EXPECT_TRUE(holder->HasUserProp(u"finish"));
    // Arguments run text, language, property name.
    ASSERT_EQ(holder->SetUserPropText(u"glänzend", kGerman, u"Finish"), S_OK);
    const auto* hint = DYNAMIC_DOWNCAST(CTYXMemberUserProp, doc.LastHint());
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->GetMask(), 0x10000u);
    // A user-property hint names the property it changed.
    EXPECT_EQ(hint->Name(), u"Finish");

    auto m = Snapshot();
    // The new property is appended after "Colour".
    ASSERT_EQ(m.userProperties.size(), 2u);
    EXPECT_EQ(m.userProperties[1].name, u"Finish");
    // Only a German text exists, so it is the first entry.
    EXPECT_EQ(m.userProperties[1].texts.at(0).text, u"glänzend");

    // A refused text write keeps the holder's text.
    hook->FailMethod("SetUserPropertyText", E_ACCESSDENIED, 1);
    // A display-name write reaches the object through SetUserPropertyText, so that refusal fails
    // it. The holder's name stays as it was.
    EXPECT_EQ(holder->SetUserPropDisplayName(u"X", kGerman, u"Finish"), E_ACCESSDENIED);
    std::u16string display;
    holder->GetUserPropDisplayName(display, u"Finish", kGerman);
    EXPECT_EQ(display, u"Oberfläche");

    std::unique_ptr<CUserPropObj> removed;
    // Removal hands the property out to the caller, the object loses it too, and 0x2000 is
    // announced.
    ASSERT_EQ(holder->RemoveUserProp(holder->FindUserProp(u"Finish"), &removed), S_OK);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(holder->GetUserPropCount(), 1);
    EXPECT_EQ(Snapshot().userProperties.size(), 1u);
    EXPECT_EQ(doc.LastHint()->GetMask(), 0x2000u);
}

// ---------------------------------------------------------------------------
// Light-emitting objects

TEST_F(DataItemHolder, InsertChoosesTheListByTheChildsEmergencyFlag)
{
    auto emergency = NewLeo(LeoModel(u"E1", true));
    CTYXHolder* e = emergency.get();
    // InsertChildHolder takes ownership on success and leaves the caller's pointer null.
    ASSERT_EQ(holder->InsertChildHolder(emergency), S_OK);
    EXPECT_EQ(emergency, nullptr);
    // The object now holds two emergency and two normal objects.
    EXPECT_EQ(ObjectCount(true), 2);
    EXPECT_EQ(ObjectCount(false), 2);
    // Normal children first: the new one is child 2 + 1.
    EXPECT_EQ(holder->GetChild(3), e);
    // The new emergency child comes after the two normal children and the first emergency child,
    // which makes it child 3.
    EXPECT_EQ(holder->GetEmergencyLightEmittingObj(1), e);
    EXPECT_EQ(e->GetParent(), holder.get());
    // The validator gained a matching child at the same index.
    EXPECT_EQ(e->GetValidator(), validator->GetChildAt(3));
    EXPECT_EQ(validator->GetEmergencyLightEmittingObjCount(), 2);
    const auto* hint = DYNAMIC_DOWNCAST(CTYXMemberObj, doc.LastHint());
    ASSERT_NE(hint, nullptr);
    // Adding announces a CTYXMemberObj with mask 1, marked as added, naming the child's object.
    EXPECT_EQ(hint->GetMask(), 1u);
    EXPECT_EQ(hint->IsAdded(), 1);
    EXPECT_EQ(hint->Object(), ObjectOf(e).Get());

    // AddChild builds the holder from an object (a normal one here).
    ComPtr<ILightEmittingObj2> normal;
    ASSERT_EQ(luminaire::CreateLightEmittingObj(LeoModel(u"L2", false), IID_ILightEmittingObj2,
                                                normal.ReleaseAndGetVoidAddressOf()),
              S_OK);
    // AddChild wraps the object in a new holder and inserts that holder.
    ASSERT_EQ(holder->AddChild(normal.Get()), S_OK);
    EXPECT_EQ(holder->GetLightEmittingObjCount(), 3);
    // The new normal child lands after the two normal children, at index 2, and pushes the
    // emergency children to 3 and 4.
    EXPECT_TRUE(holder->GetChild(2)->IsSameObject(normal.Get()));
    EXPECT_EQ(holder->GetChild(4), e);
    EXPECT_EQ(validator->GetChildAt(2), holder->GetChild(2)->GetValidator());
}

TEST_F(DataItemHolder, AnInsertThatCannotBeDoneLeavesEverythingAsItWas)
{
    // Another kind of holder, a null one, an object without the interface.
    std::unique_ptr<CTYXHolder> wrongKind = std::make_unique<CTYXHolderUserDataItem>();
    // A holder of another kind is refused, and the caller keeps it.
    EXPECT_EQ(holder->InsertChildHolder(wrongKind), E_INVALIDARG);
    EXPECT_NE(wrongKind, nullptr);
    std::unique_ptr<CTYXHolder> none;
    EXPECT_EQ(holder->InsertChildHolder(none), E_INVALIDARG);
    // The data item itself is not a light-emitting object, so AddChild refuses it.
    EXPECT_EQ(holder->AddChild(item.Get()), E_INVALIDARG);
    EXPECT_EQ(holder->AddChild(nullptr), E_INVALIDARG);

    // The object refuses the add: E_FAIL, and the holder stays with us.
    auto leo = NewLeo(LeoModel(u"L2", false));
    // The object's refusal comes back as E_FAIL, not as its own code. Holder, object and validator
    // keep three children, and no hint is sent.
    hook->FailMethod("AddLightEmittingObj", E_ACCESSDENIED, 1);
    EXPECT_EQ(holder->InsertChildHolder(leo), E_FAIL);
    EXPECT_NE(leo, nullptr);
    EXPECT_EQ(holder->GetChildCount(), 3);
    EXPECT_EQ(ObjectCount(false), 2);
    EXPECT_EQ(validator->GetChildCount(), 3);
    EXPECT_TRUE(doc.Hints().empty());
}

TEST_F(DataItemHolder, AddingAChildPutsBackATypeTheObjectChanged)
{
    // The object changes its type while the child is paired in (the
    // container is asked for its observer then): the holder puts it back.
    auto leo = NewLeo(LeoModel(u"L2", false));
    // onAttach runs while the child is being paired in and changes the type on the unhooked
    // object, behind the holder's back.
    doc.onAttach = [&] { real->put_Type(5); };
    ASSERT_EQ(holder->InsertChildHolder(leo), S_OK);
    doc.onAttach = nullptr;
    // The holder restored its cached type 1 on the object.
    EXPECT_EQ(Snapshot().type, 1);
    EXPECT_EQ(holder->GetType(), 1);
    // The one logged put is the holder's restore. The change made on the unhooked object does not
    // appear in the log.
    EXPECT_EQ(hook->Count("put_Type"), 1u);

    // Unchanged: never put.
    hook->ClearLog();
    auto another = NewLeo(LeoModel(u"L3", false));
    // When the type did not change, no put is made.
    ASSERT_EQ(holder->InsertChildHolder(another), S_OK);
    EXPECT_EQ(hook->Count("put_Type"), 0u);
}

TEST_F(DataItemHolder, RemoveHandsTheHolderOutAndShiftsTheLaterChildren)
{
    CTYXHolder* first = holder->GetChild(0);
    CTYXHolder* second = holder->GetChild(1);
    CTYXHolder* emergency = holder->GetChild(2);
    const ComPtr<IUnknown> firstObject = ObjectOf(first);
    std::unique_ptr<CTYXHolder> out;
    // The removed holder is handed out through out.
    ASSERT_EQ(holder->RemoveChildHolder(first, &out), S_OK);
    EXPECT_EQ(out.get(), first);
    // The removed holder is detached from both parent and validator.
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(first->GetValidator(), nullptr);
    // Later children shift down by one.
    EXPECT_EQ(holder->GetChild(0), second);
    EXPECT_EQ(holder->GetChild(1), emergency);
    EXPECT_EQ(ObjectCount(false), 1);
    EXPECT_EQ(validator->GetLightEmittingObjCount(), 1);
    // The shifted child is re-paired with the validator child now at its index.
    EXPECT_EQ(second->GetValidator(), validator->GetChildAt(0));
    const auto* hint = DYNAMIC_DOWNCAST(CTYXMemberObj, doc.LastHint());
    ASSERT_NE(hint, nullptr);
    // Removal announces the same hint kind as an add, marked as not added and naming the removed
    // object.
    EXPECT_EQ(hint->IsAdded(), 0);
    EXPECT_EQ(hint->Object(), firstObject.Get());

    // The shifted child is found at its new index; the removed one is not
    // here any more, and comes back at the end (as an undo does).
    std::unique_ptr<CTYXHolder> again;
    // The holder is no longer a child, so removing it again fails.
    EXPECT_EQ(holder->RemoveChildHolder(first, &again), E_FAIL);
    // Reinserting appends at the end of the normal list, index 1, ahead of the emergency child.
    ASSERT_EQ(holder->InsertChildHolder(out), S_OK);
    EXPECT_EQ(holder->GetChild(1), first);
    EXPECT_EQ(first->GetParent(), holder.get());

    // The emergency list is its own: its child 0 goes, the normal stay.
    ASSERT_EQ(holder->RemoveChildHolder(emergency, &again), S_OK);
    EXPECT_EQ(again.get(), emergency);
    // Removing the emergency child leaves the two normal children.
    EXPECT_EQ(holder->GetChildCount(), 2);
    EXPECT_EQ(ObjectCount(true), 0);
    EXPECT_EQ(validator->GetEmergencyLightEmittingObjCount(), 0);
}

TEST_F(DataItemHolder, ARemovedChildGoesBackToThePositionItHad)
{
    CTYXHolder* first = holder->GetChild(0);
    CTYXHolder* second = holder->GetChild(1);
    std::unique_ptr<CTYXHolder> out;
    LONG at = -1;
    // RemoveLightEmittingObj also reports the index the child had, here 0.
    ASSERT_EQ(holder->RemoveLightEmittingObj(first, &out, &at), S_OK);
    EXPECT_EQ(at, 0);
    // Back at 0: in the object, the holder's list and the validator's, each
    // child paired with the validator of its own object.
    ASSERT_EQ(holder->InsertLightEmittingObj(out, at), S_OK);
    // Reinserting at that index restores the old order in the holder.
    EXPECT_EQ(holder->GetLightEmittingObj(0), first);
    EXPECT_EQ(holder->GetLightEmittingObj(1), second);
    EXPECT_EQ(first->GetValidator(), validator->GetChildAt(0));
    EXPECT_EQ(second->GetValidator(), validator->GetChildAt(1));
    for (CTYXHolder* child : {first, second})
        EXPECT_EQ(child->GetValidator()->IsSameObject(ObjectOf(child).Get()), TRUE);
    const luminaire::DataItemModel model = Snapshot();
    ASSERT_EQ(model.lightEmitting.size(), 2u);
    // The object's first entry has the first child's name, so the object order matches too.
    EXPECT_EQ(model.lightEmitting[0].name, dynamic_cast<CTYXHolderLightEmittingObj*>(first)->GetName());

    // An object that cannot put a child at a position takes it at the end,
    // and the holder's list follows it.
    ASSERT_EQ(holder->RemoveLightEmittingObj(first, &out, &at), S_OK);
    // Without IDataItemInsert the object cannot place a child at an index.
    hook->RefuseInterface(IID_IDataItemInsert);
    ASSERT_EQ(holder->InsertLightEmittingObj(out, at), S_OK);
    // The child is appended at the end instead, and the holder's list follows the object: first
    // now sits at index 1.
    EXPECT_EQ(holder->GetLightEmittingObj(0), second);
    EXPECT_EQ(holder->GetLightEmittingObj(1), first);
    EXPECT_EQ(first->GetValidator(), validator->GetChildAt(1));
    EXPECT_EQ(Snapshot().lightEmitting[1].name, dynamic_cast<CTYXHolderLightEmittingObj*>(first)->GetName());
}

TEST_F(DataItemHolder, ARefusedOrMisplacedRemoveChangesNothing)
{
    std::unique_ptr<CTYXHolder> out;
    CTYXHolder* emergency = holder->GetChild(2);
    // A refused emergency remove answers E_FAIL.
    hook->FailMethod("RemoveEmergencyLightEmittingObj", E_ACCESSDENIED, 1);
    EXPECT_EQ(holder->RemoveChildHolder(emergency, &out), E_FAIL);
    hook->FailMethod("DataItem.RemoveLightEmittingObj", E_ACCESSDENIED, 1);
    // A refused normal remove answers E_FAIL as well.
    EXPECT_EQ(holder->RemoveChildHolder(holder->GetChild(1), &out), E_FAIL);
    // A child of another data item, a null one, another kind, no out.
    auto stranger = NewLeo(LeoModel(u"X", false));
    // A holder that belongs to no data item is not a child, so the remove answers E_FAIL.
    EXPECT_EQ(holder->RemoveChildHolder(stranger.get(), &out), E_FAIL);
    // Null, another kind of holder and a null out pointer are all refused with E_INVALIDARG.
    EXPECT_EQ(holder->RemoveChildHolder(nullptr, &out), E_INVALIDARG);
    CTYXHolderUserDataItem wrongKind;
    EXPECT_EQ(holder->RemoveChildHolder(&wrongKind, &out), E_INVALIDARG);
    EXPECT_EQ(holder->RemoveChildHolder(emergency, nullptr), E_INVALIDARG);

    // No failed remove touched out.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(holder->GetChildCount(), 3);
    EXPECT_EQ(ObjectCount(false), 2);
    EXPECT_EQ(ObjectCount(true), 1);
    EXPECT_EQ(validator->GetChildCount(), 3);
    // No failed remove announced anything.
    EXPECT_TRUE(doc.Hints().empty());
}

TEST_F(DataItemHolder, ARemoveTheObjectCallsAnInvalidIndexIsRetriedWithLentEmergencyObjects)
{
    // Two normal children, no emergency one; the first remove of child 1
    // answers the invalid-index error.
    luminaire::DataItemModel m = FullItem();
    // Emergency children are removed from the model, leaving two normal children and none in the
    // emergency list.
    m.emergency.clear();
    ASSERT_NO_FATAL_FAILURE(Load(m));
    CTYXHolder* second = holder->GetChild(1);
    // The first remove answers the invalid-index code once.
    hook->FailMethod("DataItem.RemoveLightEmittingObj", kDataItemInvalidIndex, 1);
    std::unique_ptr<CTYXHolder> out;
    ASSERT_EQ(holder->RemoveChildHolder(second, &out), S_OK);
    EXPECT_EQ(out.get(), second);

    std::vector<std::string> calls;
    // Keeps only the add and remove calls from the log, in call order.
    for (const std::string& call : hook->Log())
        if (call.find("Remove") != std::string::npos || call.find("Add") != std::string::npos) calls.push_back(call);
    // The trace: the remove fails, two emergency objects are added, the remove is retried and
    // succeeds, and both emergency objects are removed again.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "DataItem.RemoveLightEmittingObj", "DataItem.AddEmergencyLightEmittingObj",
                         "DataItem.AddEmergencyLightEmittingObj", "DataItem.RemoveLightEmittingObj",
                         "DataItem.RemoveEmergencyLightEmittingObj", "DataItem.RemoveEmergencyLightEmittingObj"}));
    // The end state is one normal object and no emergency objects, in the object, the holder and
    // the validator alike.
    EXPECT_EQ(ObjectCount(false), 1);
    EXPECT_EQ(ObjectCount(true), 0);
    EXPECT_EQ(holder->GetLightEmittingObjCount(), 1);
    EXPECT_EQ(holder->GetEmergencyLightEmittingObjCount(), 0);
    EXPECT_EQ(validator->GetChildCount(), 1);

    // When the second call fails too the lent objects still go again, and
    // the holder keeps its child.
    hook->FailMethod("DataItem.RemoveLightEmittingObj", kDataItemInvalidIndex, 2);
    // Both removes fail, so the result is E_FAIL. The lent emergency objects are still removed,
    // and the holder keeps its one child.
    EXPECT_EQ(holder->RemoveChildHolder(holder->GetChild(0), &out), E_FAIL);
    EXPECT_EQ(ObjectCount(true), 0);
    EXPECT_EQ(ObjectCount(false), 1);
    EXPECT_EQ(holder->GetChildCount(), 1);
}
