// The holder base and its protocols, on a hand-built Product -> DataItem ->
// LightEmittingObj holder tree (core_holders.h) over real luminaire objects
// behind a test hook, with the real validator tree and a document-like
// owner.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder.h"
#include "Tools/TYXEditor/binding/validate_kinds.h"
#include "core_holders.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"
#include "platform/com/oleauto.h"

using namespace core_test;
using luminaire::testing::Hook;

namespace {

// The fields the tests treat as valid: a lamp data entry and a photometric model. Dim 40 and
// position (1,0,3) are the values later compared against, e.g. y is 0 before SetPositionY.
luminaire::LightEmittingObjModel ValidLeo(const std::u16string& name)
{
    luminaire::LightEmittingObjModel leo;
    leo.name = name;
    leo.dimValue = 40;
    leo.position = {1, 0, 3};
    leo.lampData.resize(1);
    leo.photometric = luminaire::PhotometricObjModel{};
    return leo;
}

// DataItem 0: a luminaire with two normal and one emergency
// LightEmittingObj, all valid; DataItem 1: an accessory without any.
ComPtr<IProduct> SampleProduct()
{
    luminaire::ProductModel m;
    m.manufacturer = u"Maker";
    m.dataItems.resize(2);
    auto& d0 = m.dataItems[0];
    d0.type = 1;
    d0.manufacturer = u"Lights";
    // Read into the holder's cache only after AddLanguage(1031) and a reload.
    d0.description = {{1031, u"Leuchte"}};
    d0.position = {1, 2, 3};
    d0.lightEmitting = {ValidLeo(u"L0"), ValidLeo(u"L1")};
    d0.emergency = {ValidLeo(u"E0")};
    // The flag puts E0 in the emergency list, which the holders and validators place after the two
    // normal ones, at index 2.
    d0.emergency[0].isEmergency = 1;
    m.dataItems[1].type = 2;
    ComPtr<IProduct> p;
    // EXPECT rather than ASSERT because the function returns a value; on failure p stays null.
    EXPECT_EQ(luminaire::CreateProduct(m, IID_IProduct, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

ComPtr<IUnknown> ObjectOf(const CTYXHolder* holder)
{
    ComPtr<IUnknown> p;
    // GetObject adds a reference that the ComPtr releases.
    EXPECT_EQ(holder->GetObject(p.ReleaseAndGetAddressOf()), S_OK);
    return p;
}

LONG Count(IDataItem* item, bool emergency)
{
    // n starts at -1 so a count call that writes nothing stands out from an empty list.
    LONG n = -1;
    if (emergency)
        item->get_EmergencyLightEmittingObjCount(&n);
    else
        item->get_LightEmittingObjCount(&n);
    return n;
}

// One product behind a hook, opened by the document; the probes are made
// before the document so that they outlive the validators that mark them.
class HolderTree : public testing::Test {
protected:
    void SetUp() override
    {
        // The document opens the hook's object, so every call the holders make passes through the
        // hook, which can count it or fail it.
        ASSERT_EQ(doc.Open(hook.Unknown()), S_OK);
        root = doc.Root();
        item = root->GetDataItem(0);
        accessory = root->GetDataItem(1);
        ASSERT_TRUE(item && accessory);
        // The DataItem's validator is a CTYXValidateDataItem, so the cast holds.
        itemValidator = static_cast<CTYXValidateDataItem*>(item->GetValidator());
        ASSERT_TRUE(itemValidator);
        ComPtr<IUnknown> unknown = ObjectOf(item);
        ASSERT_EQ(unknown->QueryInterface(IID_IDataItem, itemObject.ReleaseAndGetVoidAddressOf()), S_OK);
        // Clears the calls made by Open and the lookups above, so each test counts from zero.
        hook.ClearLog();
    }
    // Indexes 0 and 1 are the normal children, 2 the emergency one.
    CoreLeoHolder* Leo(int index) const { return static_cast<CoreLeoHolder*>(item->GetChild(index)); }

    ComPtr<IProduct> real = SampleProduct();
    // The hook wraps real, which is declared first so it exists when the hook is built.
    Hook hook{real};
    // Declared before the probes and the document, which keep a pointer to it, so it outlives
    // them.
    CoreLog log;
    CoreProbe entry{"entry", log};
    CoreProbe rootEntry{"root", log};
    CoreDocument doc{log};
    CoreProductHolder* root = nullptr;
    CoreDataItemHolder* item = nullptr;
    CoreDataItemHolder* accessory = nullptr;
    CTYXValidateDataItem* itemValidator = nullptr;
    ComPtr<IDataItem> itemObject;
};

} // namespace

TEST_F(HolderTree, AnEditReachesTheObjectThenTheValidatorThenTheDocumentThenTheEntries)
{
    // Each probe goes on a holder and, through it, on that holder's validator, which is why
    // "entry:4" and "root:4" appear.
    ASSERT_TRUE(accessory->AttachObserver(entry.Observer()));
    ASSERT_TRUE(root->AttachObserver(rootEntry.Observer()));
    auto* accessoryValidator = accessory->GetValidator();
    std::vector<std::string> atDocument;
    // Runs inside the document's notification: the put count and the accessory's results show what
    // has already happened by then.
    doc.onChange = [&](CTYXHolder* sender, CTYXMemberUnit*, ObserverCode) {
        EXPECT_EQ(sender, accessory);
        atDocument.push_back("puts " + std::to_string(hook.Count("DataItem.put_Type")));
        for (const std::string& r : CoreResults(accessoryValidator, kCheckType))
            atDocument.push_back(r);
    };

    // Type 0 draws warning 202: the accessory's level climbs to the product.
    ASSERT_EQ(accessory->SetType(0), S_OK);
    EXPECT_EQ(accessory->GetType(), 0);
    // "puts 1": the object was written once before the document heard; "1/202": the validator
    // already holds the warning.
    EXPECT_EQ(atDocument, (std::vector<std::string>{"puts 1", "1/202"}));
    // The product validator tells its observers of the level, then the
    // document, then of its results.
    EXPECT_EQ(log, (CoreLog{"entry:4", "root:4", "doc:revalidate", "root:5", "doc:2:4", "entry:2:4"}));
    // The product reports the warning child as 144 at level 1.
    EXPECT_EQ(CoreResults(doc.Validator(), kCheckChildren), (std::vector<std::string>{"1/144"}));
    EXPECT_TRUE(accessory->HasWarnings());
    EXPECT_FALSE(accessory->HasErrors());
    // A warning alone is enough to make IsValid false.
    EXPECT_FALSE(accessory->IsValid());

    // A change of the root's own results: its entry hears code 5 first.
    log.clear();
    // Cleared so the old hook's check that the sender is the accessory does not fire for the root.
    doc.onChange = nullptr;
    ASSERT_EQ(root->SetManufacturer(u""), S_OK);
    // An empty manufacturer changes the root validator's results, so the root's probe hears code 5
    // first; then the document and the probe hear code 2 with mask 2, the manufacturer bit. No
    // code 4 appears, so the level did not change.
    EXPECT_EQ(log, (CoreLog{"root:5", "doc:2:2", "root:2:2"}));
}

TEST_F(HolderTree, ARefusedWriteAnswersItsResultKeepsTheCacheAndCallsNobody)
{
    item->AddLanguage(1031);
    // The reload reads the 1031 description, but it also replaces the child holders with new ones.
    ASSERT_EQ(item->SetObject(ObjectOf(item).Get()), S_OK); // reads the description of 1031
    ASSERT_EQ(item->GetDescription(1031), u"Leuchte");
    // A second Init is needed so the reloaded children get paired with their validators and the
    // document's observer again.
    item->Init(doc.Container(), itemValidator);
    // Taken after the reload: the earlier child holders were destroyed by it.
    CoreLeoHolder* leo = Leo(0);
    ASSERT_TRUE(item->AttachObserver(entry.Observer()));
    ASSERT_TRUE(leo->AttachObserver(entry.Observer()));
    ASSERT_TRUE(accessory->AttachObserver(entry.Observer()));

    struct Case {
        const char* method;
        std::function<HRESULT()> set;
        std::function<bool()> unchanged; // the cache as before
        MemberBit bit;
    };
    const Case cases[] = {
        // (an accessory: the luminaire's type change would also revalidate)
        {"DataItem.put_Type", [&] { return accessory->SetType(3); }, [&] { return accessory->GetType() == 2; },
         kBitType},
        {"DataItem.put_Manufacturer", [&] { return item->SetManufacturer(u"Other"); },
         [&] { return item->GetManufacturer() == u"Lights"; }, kBitManufacturer},
        {"DataItem.put_Description", [&] { return item->SetDescription(u"Neu", 1031); },
         [&] { return item->GetDescription(1031) == u"Leuchte"; }, kBitDescription},
        {"DataItem.put_Position", [&] { return item->SetPositionZ(9); }, [&] { return item->GetPosition().z == 3; },
         kBitPosition},
        {"LightEmittingObj.put_DimValue", [&] { return leo->SetDimValue(75); },
         [&] { return leo->GetDimValue() == 40; }, kBitDimValue},
        {"LightEmittingObj.put_Position", [&] { return leo->SetPositionY(2); },
         [&] { return leo->GetPosition().y == 0; }, kBitPosition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        log.clear();
        // One failing call, so the repeat of the same write further on goes through.
        hook.FailMethod(c.method, E_ACCESSDENIED, 1);
        EXPECT_EQ(c.set(), E_ACCESSDENIED);
        EXPECT_TRUE(c.unchanged());
        // A refused write notifies nobody: not the document, not the entry.
        EXPECT_TRUE(log.empty());
        // The same write accepted: cached and announced once.
        EXPECT_EQ(c.set(), S_OK);
        EXPECT_FALSE(c.unchanged());
        // The document hears first, then the entry, with the member's bit, e.g. "doc:2:4" then
        // "entry:2:4" for the type.
        EXPECT_EQ(log, (CoreLog{"doc:2:" + std::to_string(c.bit), "entry:2:" + std::to_string(c.bit)}));
    }
    // A positive result is a refusal too.
    log.clear();
    hook.FailMethod("LightEmittingObj.put_Name", S_FALSE, 1);
    // S_FALSE is returned as it came and treated as a refusal: the cache keeps "L0" and nobody is
    // notified.
    EXPECT_EQ(leo->SetName(u"Other"), S_FALSE);
    EXPECT_EQ(leo->GetName(), u"L0");
    EXPECT_TRUE(log.empty());
}

TEST_F(HolderTree, HintsNameTheComponentAndTheLanguage)
{
    CoreLeoHolder* leo = Leo(0);
    std::vector<std::unique_ptr<CTYXMemberUnit>> hints;
    // Clones are kept so the hints can be examined after the calls return.
    entry.onCall = [&](CTYXHolder*, CTYXMemberUnit* hint, ObserverCode code) {
        if (code == kCodeMemberChanged) hints.push_back(hint->Clone(hint));
    };
    ASSERT_TRUE(leo->AttachObserver(entry.Observer()));
    // The entry is on both the leaf and its DataItem, yet one position edit yields one hint: the
    // change is announced on the leaf only.
    ASSERT_TRUE(item->AttachObserver(entry.Observer()));

    // The whole vector goes to the object with one component replaced.
    ASSERT_EQ(leo->SetPositionY(2.5), S_OK);
    ComPtr<IUnknown> leoUnknown = ObjectOf(leo);
    ComPtr<ILightEmittingObj> leoObject;
    ASSERT_EQ(leoUnknown->QueryInterface(IID_ILightEmittingObj, leoObject.ReleaseAndGetVoidAddressOf()), S_OK);
    TYX_VECTOR3 v{};
    ASSERT_EQ(leoObject->get_Position(&v), S_OK);
    // x and z keep ValidLeo's 1 and 3; only y is replaced.
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.y, 2.5);
    EXPECT_EQ(v.z, 3);
    EXPECT_EQ(leo->GetPosition().y, 2.5);
    ASSERT_EQ(hints.size(), 1u);
    // The hint is a CTYXMemberLong whose value names the axis, here kAxisY.
    const auto* axis = DYNAMIC_DOWNCAST(CTYXMemberLong, hints[0].get());
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->GetMask(), kBitPosition);
    EXPECT_EQ(axis->GetValue(), kAxisY);

    // A text names its language; a language the holder lacks writes nothing.
    item->AddLanguage(1036);
    // Succeeds only because 1036 was added just before; without it the holder has no cache entry
    // for the language.
    ASSERT_EQ(item->SetDescription(u"Luminaire", 1036), S_OK);
    ASSERT_EQ(hints.size(), 2u);
    const auto* text = DYNAMIC_DOWNCAST(CTYXMemberText, hints[1].get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetMask(), kBitDescription);
    EXPECT_EQ(text->GetLanguage(), 1036);
    com::BStr stored;
    ASSERT_EQ(itemObject->get_Description(1036, stored.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(stored.View(), u"Luminaire");
    hook.ClearLog();
    // 1040 was never added: E_INVALIDARG, no put_Description call at all, and no new hint.
    EXPECT_EQ(item->SetDescription(u"Text", 1040), E_INVALIDARG);
    EXPECT_EQ(hook.Count("put_Description"), 0u);
    EXPECT_EQ(hints.size(), 2u);

    // A null text is a null BSTR, cached empty.
    ASSERT_EQ(item->SetManufacturer(static_cast<const char16_t*>(nullptr)), S_OK);
    // A null text reaches the object as a null BSTR, and both the cache and the object read back
    // empty.
    EXPECT_EQ(item->GetManufacturer(), u"");
    ASSERT_EQ(itemObject->get_Manufacturer(stored.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(stored.View(), u"");
    // Still announced, as the third hint.
    EXPECT_EQ(hints.size(), 3u);
}

TEST_F(HolderTree, InitPairsChildrenWithTheValidatorsChildrenByPosition)
{
    CTYXValidateObj* rootValidator = doc.Validator();
    // Pairing is by position, so both trees must list the same number of children.
    ASSERT_EQ(root->GetChildCount(), rootValidator->GetChildCount());
    for (int i = 0; i < root->GetChildCount(); ++i)
        EXPECT_EQ(root->GetChild(i)->GetValidator(), rootValidator->GetChildAt(i));
    // Normal ones first, then the emergency one, on both sides.
    ASSERT_EQ(item->GetChildCount(), 3);
    ASSERT_EQ(itemValidator->GetChildCount(), 3);
    for (int i = 0; i < 3; ++i) {
        CTYXHolder* child = item->GetChild(i);
        EXPECT_EQ(child->GetValidator(), itemValidator->GetChildAt(i));
        EXPECT_TRUE(child->GetValidator()->IsSameObject(ObjectOf(child).Get()));
        EXPECT_EQ(child->GetContainer(), doc.Container());
    }
    // The emergency child sits after both normal ones on the holder side too.
    EXPECT_EQ(static_cast<CoreLeoHolder*>(item->GetChild(2))->GetName(), u"E0");
    // Indexes past the end or below zero give null rather than failing.
    EXPECT_EQ(item->GetChild(3), nullptr);
    EXPECT_EQ(item->GetChild(-1), nullptr);

    // The validator's observer and the document's, nothing else; a second
    // Init starts from an empty list.
    ASSERT_TRUE(item->AttachObserver(entry.Observer()));
    item->Init(doc.Container(), itemValidator);
    // Exactly two: the validator's observer and the document's; the entry attached before the
    // second Init is gone.
    EXPECT_EQ(item->Observers().GetCount(), 2u);
    EXPECT_TRUE(item->Observers().HasObserver(itemValidator->GetObserver()));
    EXPECT_TRUE(item->Observers().HasObserver(doc.Observer()));
    EXPECT_FALSE(item->Observers().HasObserver(entry.Observer()));
}

TEST_F(HolderTree, AttachObserverGoesThroughTheValidatorFirst)
{
    // Already on the validator: refused there, so not attached here either.
    ASSERT_EQ(itemValidator->AttachObserver(entry.Observer()), 1);
    // The validator refused the duplicate, so the holder does not add it to its own list either.
    EXPECT_FALSE(item->AttachObserver(entry.Observer()));
    EXPECT_FALSE(item->Observers().HasObserver(entry.Observer()));
    // The first detach still reports success though the holder's own list lacks the entry; the
    // second finds it nowhere.
    EXPECT_TRUE(item->DetachObserver(entry.Observer()));
    EXPECT_FALSE(item->DetachObserver(entry.Observer()));

    ASSERT_TRUE(item->AttachObserver(rootEntry.Observer()));
    EXPECT_TRUE(item->Observers().HasObserver(rootEntry.Observer()));
    EXPECT_TRUE(item->DetachObserver(rootEntry.Observer()));
    EXPECT_FALSE(item->Observers().HasObserver(rootEntry.Observer()));
    ASSERT_TRUE(item->AttachObserver(rootEntry.Observer()));
    // A second attach of the same observer is refused.
    EXPECT_FALSE(item->AttachObserver(rootEntry.Observer()));

    // Without a validator: the holder's own list, and nothing to report.
    CoreLeoHolder loose;
    // With no validator the holder's own list alone decides, and still refuses duplicates.
    EXPECT_TRUE(loose.AttachObserver(entry.Observer()));
    EXPECT_FALSE(loose.AttachObserver(entry.Observer()));
    EXPECT_FALSE(loose.HasErrors());
    EXPECT_FALSE(loose.HasWarnings());
    EXPECT_TRUE(loose.IsValid());
    // With no object taken, the write answers E_FAIL.
    EXPECT_EQ(loose.SetDimValue(3), E_FAIL); // no object
}

TEST_F(HolderTree, RemoveAndInsertKeepHolderObjectAndValidatorInStep)
{
    ASSERT_TRUE(item->AttachObserver(entry.Observer()));
    std::vector<std::unique_ptr<CTYXMemberUnit>> hints;
    entry.onCall = [&](CTYXHolder*, CTYXMemberUnit* hint, ObserverCode code) {
        if (code == kCodeMemberChanged) hints.push_back(hint->Clone(hint));
    };
    int repairs = 0;
    // Counts the kind's repair step, which runs once per successful insert or remove.
    item->repair = [&] { ++repairs; };

    CoreLeoHolder* first = Leo(0);
    CoreLeoHolder* second = Leo(1);
    ComPtr<IUnknown> firstObject = ObjectOf(first);
    std::unique_ptr<CTYXHolder> out0;
    // out0 receives ownership of the removed holder.
    ASSERT_EQ(item->RemoveChildHolder(first, &out0), S_OK);
    ASSERT_EQ(out0.get(), first);
    EXPECT_EQ(item->GetNormalCount(), 1);
    EXPECT_EQ(Count(itemObject.Get(), false), 1);
    EXPECT_EQ(itemValidator->GetLightEmittingObjCount(), 1);
    // The second child moves to index 0 and is paired with validator child 0, which wraps its
    // object.
    EXPECT_EQ(item->GetChild(0), second);
    EXPECT_EQ(second->GetValidator(), itemValidator->GetChildAt(0));
    EXPECT_TRUE(itemValidator->GetChildAt(0)->IsSameObject(ObjectOf(second).Get()));
    ASSERT_EQ(hints.size(), 1u);
    const auto* removed = DYNAMIC_DOWNCAST(CTYXMemberObj, hints[0].get());
    ASSERT_TRUE(removed);
    // The removal hint is a CTYXMemberObj with the child-list mask, IsAdded 0 and the removed
    // object.
    EXPECT_EQ(removed->GetMask(), kMemberChildList);
    EXPECT_EQ(removed->IsAdded(), 0);
    EXPECT_EQ(removed->Object(), firstObject.Get());
    EXPECT_EQ(repairs, 1);
    // Out of the tree: it answers from its cache and keeps no link into it.
    EXPECT_EQ(first->GetName(), u"L0");
    EXPECT_EQ(first->GetDimValue(), 40);
    // Out of the tree the holder keeps its cache but no parent, validator or observers, and with
    // no validator it counts as valid.
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(first->GetValidator(), nullptr);
    EXPECT_TRUE(first->IsValid());
    EXPECT_EQ(first->Observers().GetCount(), 0u);
    // One normal child left: the children check has nothing to report yet.
    EXPECT_TRUE(CoreResults(itemValidator, kCheckChildren).empty());

    // The last normal one goes: a luminaire without any gives 201 here and
    // 144 at the product.
    std::unique_ptr<CTYXHolder> out1;
    // Snapshot, so the check below sees whether the removal reached the document's Revalidate.
    const int revalidations = doc.revalidations;
    ASSERT_EQ(item->RemoveChildHolder(second, &out1), S_OK);
    EXPECT_EQ(CoreResults(itemValidator, kCheckChildren), (std::vector<std::string>{"2/201"}));
    // The product's 144 now carries level 2: with a warning child it was "1/144", with an error
    // child it is "2/144".
    EXPECT_EQ(CoreResults(doc.Validator(), kCheckChildren), (std::vector<std::string>{"2/144"}));
    EXPECT_EQ(itemValidator->GetLevel(), kLevelError);
    EXPECT_EQ(doc.Validator()->GetLevel(), kLevelError);
    EXPECT_GT(doc.revalidations, revalidations);
    EXPECT_TRUE(item->HasErrors());
    EXPECT_TRUE(root->HasWarnings() || root->HasErrors());

    // Back in (undo): appended, paired, announced; the errors fall away.
    hints.clear();
    ASSERT_EQ(item->InsertChildHolder(out0), S_OK);
    // Ownership moved into the DataItem, leaving out0 empty.
    EXPECT_EQ(out0, nullptr);
    // Still one normal child: second was removed too, and first takes its place at index 0.
    EXPECT_EQ(item->GetNormalCount(), 1);
    EXPECT_EQ(Count(itemObject.Get(), false), 1);
    EXPECT_EQ(itemValidator->GetLightEmittingObjCount(), 1);
    EXPECT_EQ(item->GetChild(0), first);
    EXPECT_EQ(first->GetParent(), item);
    ASSERT_NE(first->GetValidator(), nullptr);
    EXPECT_EQ(first->GetValidator(), itemValidator->GetChildAt(0));
    EXPECT_TRUE(first->GetValidator()->IsSameObject(firstObject.Get()));
    // Two observers again: the new validator's and the document's.
    EXPECT_EQ(first->Observers().GetCount(), 2u);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(DYNAMIC_DOWNCAST(CTYXMemberObj, hints[0].get())->IsAdded(), 1);
    EXPECT_TRUE(CoreResults(itemValidator, kCheckChildren).empty());
    EXPECT_TRUE(CoreResults(doc.Validator(), kCheckChildren).empty());
    EXPECT_EQ(doc.Validator()->GetLevel(), kLevelValid);
    // Three: two removes and this insert.
    EXPECT_EQ(repairs, 3);

    // The re-inserted holder writes through again.
    ASSERT_EQ(first->SetName(u"L0 again"), S_OK);
    ASSERT_EQ(item->InsertChildHolder(out1), S_OK);
    EXPECT_EQ(item->GetChildCount(), 3);
    // Index 2 is the emergency child again, and its pairing still matches: appending a normal
    // child did not put it out of step with its validator.
    EXPECT_EQ(item->GetChild(2)->GetValidator(), itemValidator->GetChildAt(2));
}

TEST_F(HolderTree, RefusedInsertsAndRemovesChangeNothing)
{
    ASSERT_TRUE(item->AttachObserver(entry.Observer()));
    CoreLeoHolder* first = Leo(0);
    std::unique_ptr<CTYXHolder> taken;
    // Leaves a detached holder to try inserting, and one normal child in the tree.
    ASSERT_EQ(item->RemoveChildHolder(first, &taken), S_OK);
    log.clear();

    // Checks the holder list, the object and the validator at once, and that nobody was notified.
    auto unchanged = [&](int normal) {
        EXPECT_EQ(item->GetNormalCount(), normal);
        EXPECT_EQ(Count(itemObject.Get(), false), normal);
        EXPECT_EQ(itemValidator->GetLightEmittingObjCount(), normal);
        EXPECT_TRUE(log.empty());
    };
    // A holder of another kind, no holder, a holder the list does not hold.
    std::unique_ptr<CTYXHolder> wrongKind = std::make_unique<CoreDataItemHolder>();
    std::unique_ptr<CTYXHolder> none;
    // The wrong kind is refused and the caller keeps ownership.
    EXPECT_EQ(item->InsertChildHolder(wrongKind), E_INVALIDARG);
    EXPECT_NE(wrongKind, nullptr);
    EXPECT_EQ(item->InsertChildHolder(none), E_INVALIDARG);
    std::unique_ptr<CTYXHolder> out;
    // A holder the list no longer holds: E_FAIL.
    EXPECT_EQ(item->RemoveChildHolder(first, &out), E_FAIL);
    // No place to put the removed holder: E_INVALIDARG, checked before anything is removed.
    EXPECT_EQ(item->RemoveChildHolder(Leo(0), nullptr), E_INVALIDARG);
    // The product refuses a leaf at its kind check, and out stays empty.
    EXPECT_EQ(root->RemoveChildHolder(first, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    unchanged(1);

    // The object refuses: the DataItem answers E_FAIL, the product its result.
    hook.FailMethod("AddLightEmittingObj", E_ACCESSDENIED, 1);
    // The object refused the add: the DataItem answers E_FAIL and the caller keeps the holder.
    EXPECT_EQ(item->InsertChildHolder(taken), E_FAIL);
    EXPECT_EQ(taken.get(), first);
    hook.FailMethod("RemoveLightEmittingObj", E_ACCESSDENIED, 1);
    CTYXHolder* second = Leo(0);
    // The object refused the removal: the holder stays in place and stays paired.
    EXPECT_EQ(item->RemoveChildHolder(second, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(item->GetChild(0), second);
    EXPECT_EQ(second->GetValidator(), itemValidator->GetChildAt(0));
    unchanged(1);

    std::unique_ptr<CTYXHolder> accessoryOut;
    ASSERT_EQ(root->RemoveChildHolder(accessory, &accessoryOut), S_OK);
    log.clear();
    hook.FailMethod("AddDataItem", E_ACCESSDENIED, 1);
    // With passResult set, the product returns the object's own E_ACCESSDENIED.
    EXPECT_EQ(root->InsertChildHolder(accessoryOut), E_ACCESSDENIED);
    EXPECT_EQ(accessoryOut.get(), accessory);
    EXPECT_EQ(root->GetChildCount(), 1);
    EXPECT_EQ(doc.Validator()->GetChildCount(), 1);
    EXPECT_EQ(root->InsertChildHolder(accessoryOut), S_OK);
    // Inserted again, the accessory is appended at index 1 on the validator side as well.
    EXPECT_EQ(doc.Validator()->GetChildAt(1), accessory->GetValidator());
}

TEST_F(HolderTree, AddChildWrapsAnObjectOfTheKindOrDeletesTheNewHolder)
{
    auto newLeo = [] {
        ComPtr<IUnknown> p;
        EXPECT_EQ(luminaire::CreateLightEmittingObj(ValidLeo(u"New"), IID_IUnknown, p.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        return p;
    };
    ComPtr<IUnknown> lamp;
    ASSERT_EQ(luminaire::CreateLampData({}, IID_IUnknown, lamp.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(item->AddChild(nullptr), E_INVALIDARG);
    // A lamp data object is not of the child kind: E_INVALIDARG, and nothing is added.
    EXPECT_EQ(item->AddChild(lamp.Get()), E_INVALIDARG);
    EXPECT_EQ(item->GetChildCount(), 3);

    // The new holder's load fails: nothing reaches the object.
    ComPtr<IUnknown> failing = hook.Wrap(newLeo().Get());
    // The new holder's load reads the position last, so failing that read makes its SetObject, and
    // so AddChild, answer E_UNEXPECTED before any add call.
    hook.FailMethod(failing.Get(), "get_Position", E_UNEXPECTED);
    EXPECT_EQ(item->AddChild(failing.Get()), E_UNEXPECTED);
    EXPECT_EQ(hook.Count("AddLightEmittingObj"), 0u);
    // The insert fails: the DataItem's answer comes back.
    hook.FailMethod("AddLightEmittingObj", E_ACCESSDENIED, 1);
    // The object refuses: the DataItem's E_FAIL comes back, and the object still has its two
    // normal children.
    EXPECT_EQ(item->AddChild(newLeo().Get()), E_FAIL);
    EXPECT_EQ(item->GetChildCount(), 3);
    EXPECT_EQ(Count(itemObject.Get(), false), 2);

    ComPtr<IUnknown> added = newLeo();
    ASSERT_EQ(item->AddChild(added.Get()), S_OK);
    EXPECT_EQ(item->GetNormalCount(), 3);
    EXPECT_EQ(Count(itemObject.Get(), false), 3);
    // The object added is found again by identity in the tree.
    CTYXHolder* holder = item->FindHolder(added.Get());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(item->GetChild(2), holder);
    EXPECT_EQ(static_cast<CoreLeoHolder*>(holder)->GetName(), u"New");
    EXPECT_EQ(holder->GetValidator(), itemValidator->GetChildAt(2));
    // Four: three normal and one emergency.
    EXPECT_EQ(itemValidator->GetChildCount(), 4);
}

TEST_F(HolderTree, FindHolderSearchesDepthFirstInChildOrder)
{
    // The search starts with the holder it is called on.
    EXPECT_EQ(root->FindHolder(ObjectOf(root).Get()), root);
    CTYXHolder* emergency = item->GetChild(2);
    EXPECT_EQ(root->FindHolder(ObjectOf(emergency).Get()), emergency);
    EXPECT_EQ(root->FindHolder(ObjectOf(accessory).Get()), accessory);
    // Only the holder and its descendants are searched; the emergency leaf is under the other
    // DataItem.
    EXPECT_EQ(accessory->FindHolder(ObjectOf(emergency).Get()), nullptr);
    EXPECT_EQ(root->FindHolder(nullptr), nullptr);
    ComPtr<IUnknown> foreign;
    ASSERT_EQ(luminaire::CreateLightEmittingObj({}, IID_IUnknown, foreign.ReleaseAndGetVoidAddressOf()), S_OK);
    // An object outside the tree gives null.
    EXPECT_EQ(root->FindHolder(foreign.Get()), nullptr);
}

TEST_F(HolderTree, NotifyParentClimbsWhileEachLevelsFlagIsSet)
{
    CoreLeoHolder* leo = Leo(0);
    EXPECT_EQ(leo->GetParent(), item);
    EXPECT_EQ(item->GetParent(), root);
    // The flag starts at 0, so nothing climbs.
    leo->NotifyParent(leo, nullptr); // flag 0: nothing
    leo->SetNotifyParent(1);
    EXPECT_EQ(leo->GetNotifyParent(), 1);
    // Each level checks its own flag: the leaf's is set, the DataItem's is not, so the product
    // hears nothing.
    leo->NotifyParent(leo, nullptr); // reaches the DataItem, whose flag is 0
    EXPECT_TRUE(root->climbed.empty());
    item->SetNotifyParent(1);
    leo->NotifyParent(leo, nullptr);
    // Both flags set: the product receives the call, with the leaf as the sender.
    EXPECT_EQ(root->climbed, (std::vector<CTYXHolder*>{leo}));
}

TEST_F(HolderTree, AKindsStepsRunInsideTheProtocolInTheirPlace)
{
    ASSERT_TRUE(item->AttachObserver(entry.Observer()));
    CoreLeoHolder* first = Leo(0);

    // The remove call is the kind's; its refusal is a refusal.
    std::vector<LONG> removedAt;
    item->removeAt = [&](LONG index) {
        removedAt.push_back(index);
        // Only the object index 1 is really removed; index 0 is refused.
        return index == 1 ? itemObject->RemoveLightEmittingObj(index) : E_ACCESSDENIED;
    };
    std::unique_ptr<CTYXHolder> out;
    // The step's refusal becomes the DataItem's E_FAIL; first stays and nobody hears.
    EXPECT_EQ(item->RemoveChildHolder(first, &out), E_FAIL);
    EXPECT_EQ(item->GetChild(0), first);
    EXPECT_TRUE(log.empty());
    CTYXHolder* second = Leo(1);
    ASSERT_EQ(item->RemoveChildHolder(second, &out), S_OK);
    // second was at object index 1 because first was still there.
    EXPECT_EQ(removedAt, (std::vector<LONG>{0, 1}));
    EXPECT_EQ(Count(itemObject.Get(), false), 1);

    // The check runs before the add and may refuse with its own result.
    item->check = [&](IUnknown* child) { return child == ObjectOf(second).Get() ? E_ABORT : S_OK; };
    log.clear();
    EXPECT_EQ(item->InsertChildHolder(out), E_ABORT);
    EXPECT_EQ(hook.Count("AddLightEmittingObj"), 0u);
    EXPECT_TRUE(log.empty());

    // The repair sees the child paired and nothing announced yet.
    item->check = nullptr;
    bool repaired = false;
    // The repair runs once the child is paired with its validator and before any notification.
    item->repair = [&] {
        repaired = true;
        EXPECT_EQ(second->GetValidator(), itemValidator->GetChildAt(1));
        EXPECT_TRUE(log.empty());
    };
    ASSERT_EQ(item->InsertChildHolder(out), S_OK);
    EXPECT_TRUE(repaired);
    // Announced last, with the child-list hint, whose mask shows as 1.
    EXPECT_EQ(log, (CoreLog{"doc:2:1", "entry:2:1"}));
}
