// The validator framework on real luminaire trees: results and their
// containers, levels, names, the child lists and how a change travels.
#include <gtest/gtest.h>

#include "Tools/TYXEditor/binding/tests/valid_fixture.h"
#include "luminaire/testing/hook.h"
#include "platform/win/errors.h"

namespace {

using namespace valid_test;

// Makes one result per level, each with message id 0 and its own unit of the same mask. Every Add
// has to return S_OK, so a refused add fails the calling test.
std::unique_ptr<CTYXValidateResultContainer> ContainerOf(std::initializer_list<LONG> levels, MemberBit mask = 1)
{
    auto c = std::make_unique<CTYXValidateResultContainer>();
    for (LONG level : levels) EXPECT_EQ(c->Add(Hint(mask), std::make_unique<CTYXValidateResult>(level, 0)), S_OK);
    return c;
}

// The count that Release returns after the AddRef is the count before the call. Tests use it to
// compare counts before and after a tree holds an object.
ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// Levels 1, 0 and 1 give two warnings (the level-1 ones) and one error (level 0), with severity 2,
// even though no result has level 2.
TEST(ValidateResult, ContainerKeepsUnitsAndResultsInStep) {
    CTYXValidateResultContainer c;
    EXPECT_EQ(c.GetMask(), 0u);
    EXPECT_EQ(c.GetSeverity(), 0);
    // A null unit or a null result is refused, and nothing is stored. The first accepted Add then
    // fixes the container's mask.
    EXPECT_EQ(c.Add(nullptr, std::make_unique<CTYXValidateResult>(1, 0)), E_INVALIDARG);
    EXPECT_EQ(c.Add(Hint(4), nullptr), E_INVALIDARG);
    EXPECT_EQ(c.Add(Hint(4), std::make_unique<CTYXValidateResult>(1, 202)), S_OK);
    EXPECT_EQ(c.GetSeverity(), 1);
    // Every unit of one container has the first unit's mask.
    EXPECT_EQ(c.Add(Hint(2), std::make_unique<CTYXValidateResult>(2, 0)), E_INVALIDARG);
    // Any level but 1 counts as an error.
    EXPECT_EQ(c.Add(Hint(4), std::make_unique<CTYXValidateResult>(0, 5)), S_OK);
    EXPECT_EQ(c.Add(Hint(4), std::make_unique<CTYXValidateResult>(1, 6)), S_OK);
    EXPECT_EQ(c.GetCount(), 3);
    EXPECT_EQ(c.GetWarningCount(), 2);
    EXPECT_EQ(c.GetErrorCount(), 1);
    EXPECT_EQ(c.GetSeverity(), 2);
    EXPECT_EQ(c.GetMask(), 4u);
    EXPECT_EQ(c.GetResultAt(1)->GetMessageId(), 5);
    EXPECT_EQ(c.GetResultAt(2)->GetMessageId(), 6);
    // Index 2 is the last of the three entries; -1 and 3 lie outside the two ends and give 0 or
    // nullptr instead of failing.
    EXPECT_EQ(c.HasEntry(2, 7, 7), 1);
    for (int outside : {-1, 3}) {
        EXPECT_EQ(c.HasEntry(outside), 0);
        EXPECT_EQ(c.GetUnitAt(outside), nullptr);
        EXPECT_EQ(c.GetResultAt(outside), nullptr);
    }
    // Made by class, as the framework makes it.
    auto made = ui::CreateObjectAs<CTYXValidateResultContainer>(RUNTIME_CLASS(CTYXValidateResultContainer));
    ASSERT_NE(made, nullptr);
    // A container made by class starts empty, like one made directly.
    EXPECT_EQ(made->GetCount(), 0);
}

// A message id that names a string wins over the free text. Id 0, or an id with no string such as
// 31999, falls back to the text from SetText.
TEST(ValidateResult, TextComesFromTheStringTableElseTheFreeText) {
    CTYXValidateResult r(2, kMsgLampDataMissing);
    r.SetText(u"free");
    std::u16string text;
    r.GetText(text);
    EXPECT_EQ(text, u"LampData missing");
    r.SetMessageId(0);
    r.GetText(text);
    EXPECT_EQ(text, u"free");
    r.SetMessageId(31999);  // no such string
    r.GetText(text);
    EXPECT_EQ(text, u"free");
}

// SetResults answers 0 only when the id had no results and the new container is empty; each other
// pairing answers 1. An empty container removes the id.
TEST(ValidateObj, SetResultsAnswers) {
    struct Case {
        bool had;
        bool filled;
        int answer;
    } cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 1}, {true, true, 1}};
    for (const Case& c : cases) {
        // A fresh validator for each case, so that `had` alone decides what id 7 held before.
        CTYXValidateObj v;
        if (c.had) {
            ASSERT_EQ(v.SetResults(ContainerOf({1}), 7), 1);
        }
        EXPECT_EQ(v.SetResults(c.filled ? ContainerOf({1}) : ContainerOf({}), 7), c.answer)
            << c.had << c.filled;
        // An id stays only while its container holds results.
        EXPECT_EQ(v.Results().count(7), c.filled ? 1u : 0u);
        EXPECT_EQ(v.IsValid(), c.filled ? FALSE : TRUE);
    }
}

// SetResults does not move the level by itself. Each RecomputeLevel afterwards returns 1 if the
// level moved and 0 if it did not, as the second call at level 2 shows.
TEST(ValidateObj, LevelClimbsAndFallsBack) {
    CTYXValidateObj v;
    EXPECT_EQ(v.RecomputeLevel(), 0);
    // With no results there is no summary; otherwise the summary's level matches the validator's
    // level.
    EXPECT_EQ(v.BuildSummaryResult(), nullptr);
    v.SetResults(ContainerOf({1}), 4);
    EXPECT_EQ(v.RecomputeLevel(), 1);
    EXPECT_EQ(v.GetLevel(), 1);
    EXPECT_EQ(v.BuildSummaryResult()->GetLevel(), 1);
    v.SetResults(ContainerOf({1, 2}), 1);
    EXPECT_EQ(v.RecomputeLevel(), 1);
    EXPECT_EQ(v.GetLevel(), 2);
    EXPECT_EQ(v.RecomputeLevel(), 0);
    EXPECT_TRUE(v.HasErrors());
    EXPECT_TRUE(v.HasWarnings());
    EXPECT_EQ(v.BuildSummaryResult()->GetLevel(), 2);
    // Emptying id 1 drops its level 2, but id 4 still holds level 1, so the level falls back to 1.
    v.SetResults(ContainerOf({}), 1);
    EXPECT_EQ(v.RecomputeLevel(), 1);
    EXPECT_EQ(v.GetLevel(), 1);
    EXPECT_FALSE(v.HasErrors());
    // A null container removes id 4 just as an empty one does, leaving level 0.
    v.SetResults(nullptr, 4);
    EXPECT_EQ(v.RecomputeLevel(), 1);
    EXPECT_EQ(v.GetLevel(), 0);

    // The base has no object of its own.
    IUnknown* object = nullptr;
    EXPECT_EQ(v.GetObject(&object), E_NOTIMPL);
    EXPECT_EQ(v.Init(nullptr), E_NOTIMPL);
    // With TRUE, the caller's 5 and 6 keep their sum of 11, because the base has nothing to add.
    // With FALSE, the sum becomes 0. A null output pointer is refused.
    int errors = 5, warnings = 6;
    EXPECT_EQ(v.GetCounts(&errors, &warnings, TRUE), S_OK);
    EXPECT_EQ(errors + warnings, 11);
    EXPECT_EQ(v.GetCounts(&errors, &warnings, FALSE), S_OK);
    EXPECT_EQ(errors + warnings, 0);
    EXPECT_EQ(v.GetCounts(nullptr, &warnings, FALSE), E_INVALIDARG);
}

TEST(ValidateTree, ChildOrderCountsAndWarningsFromBelow) {
    // DataItem 0: a luminaire whose normal LightEmittingObj lacks its
    // distribution; DataItem 1: not specified (a warning); one UserDataItem.
    luminaire::ProductModel model =
        Product({Item(1, {Leo(2, false)}, {Leo(1, true), Leo(0, true)}), Item(0)});
    model.userDataItems.resize(1);
    ComPtr<IProduct> product = MakeProduct(model);
    Tree tree(product.Get());
    ASSERT_EQ(tree.init, S_FALSE);  // the level moved from 0

    // The failing normal LightEmittingObj lacks its distribution (196), and the second emergency
    // one lacks LampData (195). DataItem(0)'s level 2 reaches the root as result 144.
    EXPECT_EQ(Findings(tree.root),
              "Product=2 1:2/144; DataItem(0)=2 1:2/144; LightEmittingObj(0)=2 1:2/196; "
              "EmergencyLightEmittingObj(1)=2 1:2/195; DataItem(1)=1 4:1/202; ");
    // The root lists DataItems first and then UserDataItems: 2 + 1 = 3.
    EXPECT_EQ(tree.root.GetChildCount(), 3);
    EXPECT_EQ(NameOf(*tree.At({1})), "DataItem(1)");
    EXPECT_EQ(NameOf(*tree.At({2})), "UserDataItem(0)");
    EXPECT_EQ(tree.At({3}), nullptr);
    EXPECT_EQ(tree.At({-1}), nullptr);
    // Normal ones first, then the emergency ones.
    EXPECT_EQ(tree.At({0})->GetChildCount(), 3);
    // Child index 2 is 1 normal plus emergency index 1, and the name carries the index within the
    // emergency list.
    EXPECT_EQ(NameOf(*tree.At({0, 2})), "EmergencyLightEmittingObj(1)");
    EXPECT_EQ(tree.At({0, 3}), nullptr);
    // LampData first, then the distribution; past that nothing.
    EXPECT_EQ(tree.At({0, 0})->GetChildCount(), 2);
    EXPECT_EQ(NameOf(*tree.At({0, 0, 1})), "LampData(1)");
    EXPECT_EQ(tree.At({0, 0, 2}), nullptr);
    EXPECT_EQ(tree.At({0, 1})->GetChildCount(), 2);
    EXPECT_EQ(NameOf(*tree.At({0, 1, 1})), "PhotometricObj");
    // Any index past the LampData names the distribution.
    EXPECT_EQ(tree.At({0, 1, 2}), tree.At({0, 1, 1}));

    int errors = 0, warnings = 0;
    // The 4 errors are the root's 144, DataItem(0)'s 144, 196 and 195. The 1 warning is
    // DataItem(1)'s 202. A null third argument is refused.
    EXPECT_EQ(tree.root.CountResults(&errors, &warnings, &tree.root), S_OK);
    EXPECT_EQ(errors, 4);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(tree.root.CountResults(&errors, &warnings, nullptr), E_INVALIDARG);
    // The root's own containers hold errors only; the warning is below.
    EXPECT_TRUE(tree.root.HasWarnings());
    // DataItem(0)'s subtree holds errors only, so it answers false although the root answers true.
    EXPECT_FALSE(tree.At({0})->HasWarnings());
    EXPECT_EQ(tree.root.WorstChildLevel(), 2);
    // DataItem(1) has no children, so its worst child level is 0.
    EXPECT_EQ(tree.At({1})->WorstChildLevel(), 0);
}

TEST(ValidateTree, NamesTakeTheIndexOrMinusOne) {
    luminaire::ProductModel model = Product({GoodLuminaire(), Item(1, {}, {Leo(0, false), Leo(1, true)})});
    // Two UserDataItems, so root child 3 is UserDataItem(1): the two DataItems come first.
    model.userDataItems.resize(2);
    ComPtr<IProduct> real = MakeProduct(model);
    luminaire::testing::Hook hook(real);
    Tree tree(hook.Get<IProduct>().Get());
    struct Case {
        std::initializer_list<int> path;
        const char* name;
    } cases[] = {
        {{}, "Product"},
        {{1}, "DataItem(1)"},
        {{0, 0}, "LightEmittingObj(0)"},
        {{1, 1}, "EmergencyLightEmittingObj(1)"},
        {{0, 0, 0}, "LampData(0)"},
        {{0, 0, 1}, "PhotometricObj"},
        {{3}, "UserDataItem(1)"},
    };
    for (const Case& c : cases) EXPECT_EQ(NameOf(*tree.At(c.path)), c.name);
    // The index is failed after the tree is built, and the names still change to -1, so the index
    // is read each time a name is asked for. Product and PhotometricObj carry no index.
    hook.FailMethod("get_Index", E_FAIL);
    EXPECT_EQ(NameOf(*tree.At({1, 1})), "EmergencyLightEmittingObj(-1)");
    EXPECT_EQ(NameOf(*tree.At({3})), "UserDataItem(-1)");
}

// The edit's road: the LEO, its DataItem and the Product each tell their
// observers of the new level, the document hears it from the root, and the
// root alone tells that its results changed.
TEST(ValidateTree, RemovingTheOnlyLampDataClimbsToTheDocumentAndBack) {
    ComPtr<IProduct> product = MakeProduct(Product({GoodLuminaire()}));
    Tree tree(product.Get());
    ASSERT_EQ(Findings(tree.root), "");
    CTYXValidateObj* leoV = tree.At({0, 0});
    LogObserver leoObs("leo", tree.log), itemObs("item", tree.log), rootObs("product", tree.log);
    // Attaching the same observer twice answers 0 the second time.
    ASSERT_EQ(leoV->AttachObserver(&leoObs), 1);
    EXPECT_EQ(leoV->AttachObserver(&leoObs), 0);
    tree.At({0})->AttachObserver(&itemObs);
    tree.root.AttachObserver(&rootObs);

    ComPtr<IDataItem> item;
    ComPtr<ILightEmittingObj> leo;
    ComPtr<ILampData> lamp;
    ASSERT_EQ(product->GetDataItem(0, &item), S_OK);
    ASSERT_EQ(item->GetLightEmittingObj(0, &leo), S_OK);
    ASSERT_EQ(leo->GetLampData(0, &lamp), S_OK);

    // The model is edited first, and then the validator is told. OnChildAddedRemoved drops the
    // lamp's validator and returns null, and OnObjectChanged with a child-list hint reruns the
    // checks and passes the new level upward.
    ASSERT_EQ(leo->RemoveLampData(0), S_OK);
    EXPECT_EQ(leoV->OnChildAddedRemoved(lamp.Get()), nullptr);
    EXPECT_EQ(leoV->GetChildCount(), 1);  // the distribution is left
    leoV->OnObjectChanged(nullptr, ChildHint(lamp.Get(), false).get(), kCodeMemberChanged);
    // Levels are logged bottom-up with code 4. The document hears from the root, and only the root
    // then logs 5.
    EXPECT_EQ(tree.log, (EventLog{"leo:4", "item:4", "product:4", "doc", "product:5"}));
    EXPECT_EQ(Findings(tree.root), "Product=2 1:2/144; DataItem(0)=2 1:2/144; LightEmittingObj(0)=2 1:2/195; ");

    tree.log.clear();
    ASSERT_EQ(leo->AddLampData(lamp.Get()), S_OK);
    // Re-adding the same lamp creates a new validator for it, at child index 0 ahead of the
    // distribution.
    CTYXValidateObj* lampV = leoV->OnChildAddedRemoved(lamp.Get());
    ASSERT_NE(lampV, nullptr);
    EXPECT_TRUE(lampV->IsSameObject(lamp.Get()));
    EXPECT_EQ(leoV->GetChildAt(0), lampV);
    leoV->OnObjectChanged(nullptr, ChildHint(lamp.Get(), true).get(), kCodeMemberChanged);
    EXPECT_EQ(tree.log, (EventLog{"leo:4", "item:4", "product:4", "doc", "product:5"}));
    EXPECT_EQ(Findings(tree.root), "");

    // A hint that names no checked member, or no hint, changes nothing.
    tree.log.clear();
    leoV->OnObjectChanged(nullptr, Hint(0x4).get(), kCodeMemberChanged);
    leoV->OnObjectChanged(nullptr, nullptr, kCodeMemberChanged);
    tree.root.OnObjectChanged(nullptr, nullptr, kCodeMemberChanged);
    EXPECT_TRUE(tree.log.empty());
    // The observers were declared after the tree and die before it, so they are detached here.
    leoV->DetachObserver(&leoObs);
    tree.At({0})->DetachObserver(&itemObs);
    tree.root.DetachObserver(&rootObs);
}

TEST(ValidateTree, ALevelThatStaysTellsOnlyTheResults) {
    // The LEO already has an error; losing its distribution as well keeps
    // its level: it says so with code 5 and the parent hears nothing.
    ComPtr<IProduct> product = MakeProduct(Product({Item(1, {Leo(0, true)})}));
    Tree tree(product.Get());
    CTYXValidateObj* leoV = tree.At({0, 0});
    LogObserver leoObs("leo", tree.log), rootObs("product", tree.log);
    leoV->AttachObserver(&leoObs);
    tree.root.AttachObserver(&rootObs);
    ComPtr<IDataItem> item;
    ComPtr<ILightEmittingObj> leo;
    ComPtr<IPhotometricObj> photometric;
    product->GetDataItem(0, &item);
    item->GetLightEmittingObj(0, &leo);
    leo->get_PhotometricObj(&photometric);
    // The LightEmittingObj already lacks LampData, so its level is 2 before and after the
    // distribution goes.
    ASSERT_EQ(leo->put_PhotometricObj(nullptr), S_OK);
    EXPECT_EQ(leoV->OnChildAddedRemoved(photometric.Get()), nullptr);
    leoV->OnObjectChanged(nullptr, ChildHint(photometric.Get(), false).get(), kCodeMemberChanged);
    // The level stays the same, so the LightEmittingObj logs only 5, and neither its DataItem nor
    // the root logs anything.
    EXPECT_EQ(tree.log, (EventLog{"leo:5"}));
    EXPECT_EQ(Findings(*leoV), "LightEmittingObj(0)=2 1:2/195,2/196; ");
    leoV->DetachObserver(&leoObs);
    tree.root.DetachObserver(&rootObs);
}

TEST(ValidateTree, TypeEnteringOrLeavingLuminaireRerunsTheChildrenCheck) {
    // DataItem 1 is a luminaire with emergency LightEmittingObjs only.
    ComPtr<IProduct> product = MakeProduct(Product({GoodLuminaire(), Item(1, {}, {Leo(1, true)})}));
    Tree tree(product.Get());
    ASSERT_EQ(Findings(tree.root), "Product=2 1:2/144; DataItem(1)=2 1:2/201; ");
    auto* itemV = DYNAMIC_DOWNCAST(CTYXValidateDataItem, tree.At({1}));
    ASSERT_NE(itemV, nullptr);
    LogObserver itemObs("item", tree.log), rootObs("product", tree.log);
    itemV->AttachObserver(&itemObs);
    tree.root.AttachObserver(&rootObs);
    ComPtr<IDataItem> item;
    product->GetDataItem(1, &item);

    // Leaving type 1 drops the 201 result of having emergency LightEmittingObjs only. DataItem(1)
    // falls to level 0, and the product's 144 goes with it.
    ASSERT_EQ(item->put_Type(2), S_OK);
    itemV->OnObjectChanged(nullptr, Hint(kValidateMaskType).get(), kCodeMemberChanged);
    EXPECT_EQ(itemV->GetCachedType(), 2);
    EXPECT_EQ(tree.log, (EventLog{"item:4", "product:4", "doc", "product:5"}));
    EXPECT_EQ(Findings(tree.root), "");

    // Between two other types nothing is rerun and nobody is told.
    tree.log.clear();
    // The step from 2 to 3 neither enters nor leaves type 1 and leaves the type check's result
    // unchanged, so nothing is rerun.
    ASSERT_EQ(item->put_Type(3), S_OK);
    itemV->OnObjectChanged(nullptr, Hint(kValidateMaskType).get(), kCodeMemberChanged);
    EXPECT_TRUE(tree.log.empty());

    tree.log.clear();
    ASSERT_EQ(item->put_Type(1), S_OK);
    itemV->OnObjectChanged(nullptr, Hint(kValidateMaskType).get(), kCodeMemberChanged);
    EXPECT_EQ(tree.log, (EventLog{"item:4", "product:4", "doc", "product:5"}));
    EXPECT_EQ(Findings(tree.root), "Product=2 1:2/144; DataItem(1)=2 1:2/201; ");

    // Type 0: the warning replaces the error; the level moves 2 -> 1.
    tree.log.clear();
    // Type 0 is not a luminaire, so 201 is dropped again, and the type check adds the level-1 202
    // under check 4.
    ASSERT_EQ(item->put_Type(0), S_OK);
    itemV->OnObjectChanged(nullptr, Hint(kValidateMaskType).get(), kCodeMemberChanged);
    EXPECT_EQ(tree.log, (EventLog{"item:4", "product:4", "doc", "product:5"}));
    EXPECT_EQ(Findings(tree.root), "Product=1 1:1/144; DataItem(1)=1 4:1/202; ");
    itemV->DetachObserver(&itemObs);
    tree.root.DetachObserver(&rootObs);
}

TEST(ValidateTree, AFlipWithoutNewFindingsStillTellsTheProduct) {
    // The only DataItem has LightEmittingObjs but is not a luminaire yet.
    ComPtr<IProduct> product = MakeProduct(Product({Item(2, {Leo(1, true)})}));
    Tree tree(product.Get());
    ASSERT_EQ(Findings(tree.root), "Product=2 1:2/148; ");
    LogObserver itemObs("item", tree.log), rootObs("product", tree.log);
    tree.At({0})->AttachObserver(&itemObs);
    tree.root.AttachObserver(&rootObs);
    ComPtr<IDataItem> item;
    product->GetDataItem(0, &item);
    // The DataItem stays at level 0, so it logs nothing. The root still reruns its luminaire
    // check, drops 148 and logs 4, then the document hears it, and then 5.
    ASSERT_EQ(item->put_Type(1), S_OK);
    tree.At({0})->OnObjectChanged(nullptr, Hint(kValidateMaskType).get(), kCodeMemberChanged);
    EXPECT_EQ(tree.log, (EventLog{"product:4", "doc", "product:5"}));
    EXPECT_EQ(Findings(tree.root), "");
    tree.At({0})->DetachObserver(&itemObs);
    tree.root.DetachObserver(&rootObs);
}

TEST(ValidateTree, DataItemListsFollowTheEmergencyFlag) {
    ComPtr<IProduct> product = MakeProduct(Product({GoodLuminaire()}));
    Tree tree(product.Get());
    auto* itemV = DYNAMIC_DOWNCAST(CTYXValidateDataItem, tree.At({0}));
    ASSERT_NE(itemV, nullptr);
    ComPtr<IDataItem> item;
    product->GetDataItem(0, &item);

    ComPtr<ILightEmittingObj> first = Make<ILightEmittingObj>(&luminaire::CreateLightEmittingObj, Leo(0, false));
    ComPtr<ILightEmittingObj> second = Make<ILightEmittingObj>(&luminaire::CreateLightEmittingObj, Leo(1, true));
    // Each added emergency object gets a validator appended to the emergency list, and the call
    // returns that validator.
    ASSERT_EQ(item->AddEmergencyLightEmittingObj(first.Get()), S_OK);
    CTYXValidateObj* firstV = itemV->OnChildAddedRemoved(first.Get());
    ASSERT_NE(firstV, nullptr);
    ASSERT_EQ(item->AddEmergencyLightEmittingObj(second.Get()), S_OK);
    CTYXValidateObj* secondV = itemV->OnChildAddedRemoved(second.Get());
    ASSERT_NE(secondV, nullptr);
    EXPECT_EQ(itemV->GetLightEmittingObjCount(), 1);
    EXPECT_EQ(itemV->GetEmergencyLightEmittingObjCount(), 2);
    // Child index 2 is the one normal object plus emergency index 1.
    EXPECT_EQ(itemV->GetChildAt(2), secondV);
    EXPECT_EQ(NameOf(*secondV), "EmergencyLightEmittingObj(1)");
    // A new validator has run its checks and reports to the DataItem.
    EXPECT_EQ(Findings(*firstV), "EmergencyLightEmittingObj(0)=2 1:2/195,2/196; ");
    EXPECT_EQ(firstV->GetParent(), itemV->GetParentLink());
    // Not a LightEmittingObj: nothing.
    ComPtr<ILampData> lamp = Make<ILampData>(&luminaire::CreateLampData, luminaire::LampDataModel{});
    // An object that is not a LightEmittingObj, or null, gets no validator.
    EXPECT_EQ(itemV->OnChildAddedRemoved(lamp.Get()), nullptr);
    EXPECT_EQ(itemV->OnChildAddedRemoved(nullptr), nullptr);

    // After first is removed, secondV moves to emergency index 0 and its name follows. The normal
    // list keeps its one entry.
    ASSERT_EQ(item->RemoveEmergencyLightEmittingObj(0), S_OK);
    EXPECT_EQ(itemV->OnChildAddedRemoved(first.Get()), nullptr);
    ASSERT_EQ(itemV->GetEmergencyLightEmittingObjCount(), 1);
    EXPECT_EQ(itemV->GetEmergencyLightEmittingObjAt(0), secondV);
    EXPECT_EQ(NameOf(*secondV), "EmergencyLightEmittingObj(0)");
    EXPECT_EQ(itemV->GetLightEmittingObjCount(), 1);
}

TEST(ValidateTree, ProductTakesADataItemAtTheIndexItHas) {
    ComPtr<IProduct> product = MakeProduct(Product({GoodLuminaire()}));
    Tree tree(product.Get());
    ComPtr<IDataItem> d0;
    product->GetDataItem(0, &d0);
    ComPtr<IDataItem> d1 = Make<IDataItem>(&luminaire::CreateDataItem, Item(2));
    ComPtr<IDataItem> d2 = Make<IDataItem>(&luminaire::CreateDataItem, Item(0));
    // One the product does not list gets no validator.
    EXPECT_EQ(tree.root.OnChildAddedRemoved(d2.Get()), nullptr);
    ASSERT_EQ(product->AddDataItem(d2.Get()), S_OK);
    CTYXValidateObj* d2V = tree.root.OnChildAddedRemoved(d2.Get());
    ASSERT_NE(d2V, nullptr);
    // The new validator has already run its checks: type 0 gives the warning under check 4, at the
    // index the product gives it.
    EXPECT_EQ(Findings(*d2V), "DataItem(1)=1 4:1/202; ");
    // Put in before it (an undone removal): its validator goes there too.
    ComPtr<IProductInsert> insert;
    ASSERT_EQ(product->QueryInterface(IID_IProductInsert, insert.ReleaseAndGetVoidAddressOf()), S_OK);
    // An insert at index 1 places d1's validator at 1, and d2's validator moves to 2.
    ASSERT_EQ(insert->InsertDataItem(1, d1.Get()), S_OK);
    CTYXValidateObj* d1V = tree.root.OnChildAddedRemoved(d1.Get());
    ASSERT_NE(d1V, nullptr);
    ASSERT_EQ(tree.root.GetDataItemCount(), 3);
    EXPECT_EQ(tree.root.GetDataItemAt(1), d1V);
    EXPECT_EQ(tree.root.GetDataItemAt(2), d2V);

    // A removed DataItem leaves by the index it still answers.
    ASSERT_EQ(product->RemoveDataItem(1), S_OK);
    EXPECT_EQ(tree.root.OnChildAddedRemoved(d1.Get()), nullptr);
    ASSERT_EQ(product->RemoveDataItem(0), S_OK);
    EXPECT_EQ(tree.root.OnChildAddedRemoved(d0.Get()), nullptr);
    ASSERT_EQ(tree.root.GetDataItemCount(), 1);
    EXPECT_EQ(tree.root.GetDataItemAt(0), d2V);

    // UserDataItems: appended while the list is short, else dropped by object.
    ComPtr<IUserDataItem> user = Make<IUserDataItem>(&luminaire::CreateUserDataItem, luminaire::UserDataItemModel{});
    ASSERT_EQ(product->AddUserDataItem(user.Get()), S_OK);
    CTYXValidateObj* userV = tree.root.OnChildAddedRemoved(user.Get());
    ASSERT_NE(userV, nullptr);
    // With one DataItem left, the UserDataItem's validator is root child 1.
    EXPECT_EQ(tree.root.GetChildAt(1), userV);
    ASSERT_EQ(product->RemoveUserDataItem(0), S_OK);
    EXPECT_EQ(tree.root.OnChildAddedRemoved(user.Get()), nullptr);
    EXPECT_EQ(tree.root.GetUserDataItemCount(), 0);
}

TEST(ValidateTree, LeoFollowsItsLampDataAndItsDistribution) {
    ComPtr<IProduct> product = MakeProduct(Product({Item(1, {Leo(1, true)})}));
    Tree tree(product.Get());
    auto* leoV = DYNAMIC_DOWNCAST(CTYXValidateLEO, tree.At({0, 0}));
    ASSERT_NE(leoV, nullptr);
    ComPtr<IDataItem> item;
    ComPtr<ILightEmittingObj> leo;
    ComPtr<ILampData> lamp0;
    product->GetDataItem(0, &item);
    item->GetLightEmittingObj(0, &leo);
    leo->GetLampData(0, &lamp0);

    ComPtr<ILampData> lamp1 = Make<ILampData>(&luminaire::CreateLampData, luminaire::LampDataModel{});
    ASSERT_EQ(leo->AddLampData(lamp1.Get()), S_OK);
    CTYXValidateObj* lamp1V = leoV->OnChildAddedRemoved(lamp1.Get());
    ASSERT_NE(lamp1V, nullptr);
    EXPECT_EQ(NameOf(*lamp1V), "LampData(1)");
    // Counts equal: nothing happens.
    EXPECT_EQ(leoV->OnChildAddedRemoved(lamp1.Get()), nullptr);
    EXPECT_EQ(leoV->GetLampDataCount(), 2);
    ASSERT_EQ(leo->RemoveLampData(0), S_OK);
    // Removing lamp0 drops its validator, and lamp1's validator moves to index 0.
    EXPECT_EQ(leoV->OnChildAddedRemoved(lamp0.Get()), nullptr);
    ASSERT_EQ(leoV->GetLampDataCount(), 1);
    EXPECT_EQ(leoV->GetLampDataAt(0), lamp1V);

    // A new distribution replaces the old validator; the same one keeps it.
    CTYXValidateObj* oldV = leoV->GetPhotometricObj();
    ASSERT_NE(oldV, nullptr);
    ComPtr<IPhotometricObj> p1 =
        Make<IPhotometricObj>(&luminaire::CreatePhotometricObj, luminaire::PhotometricObjModel{});
    ASSERT_EQ(leo->put_PhotometricObj(p1.Get()), S_OK);
    // p1 replaces the old distribution's validator at child 1, after the one LampData. Asking
    // again with p1 returns the same validator.
    CTYXValidateObj* newV = leoV->OnChildAddedRemoved(p1.Get());
    ASSERT_NE(newV, nullptr);
    EXPECT_TRUE(newV->IsSameObject(p1.Get()));
    EXPECT_EQ(leoV->GetChildAt(1), newV);
    EXPECT_EQ(leoV->OnChildAddedRemoved(p1.Get()), newV);
    EXPECT_EQ(leoV->GetPhotometricObj(), newV);
    ASSERT_EQ(leo->put_PhotometricObj(nullptr), S_OK);
    // With the distribution gone, the call returns null and leaves only the LampData child.
    EXPECT_EQ(leoV->OnChildAddedRemoved(p1.Get()), nullptr);
    EXPECT_EQ(leoV->GetPhotometricObj(), nullptr);
    EXPECT_EQ(leoV->GetChildCount(), 1);
    EXPECT_EQ(leoV->GetChildAt(1), nullptr);
}

TEST(ValidateTree, DestroyingTheTreeReleasesObjectsAndMarksObservers) {
    ComPtr<IProduct> product = MakeProduct(Product({GoodLuminaire()}));
    ComPtr<IDataItem> item;
    ComPtr<ILightEmittingObj> leo;
    product->GetDataItem(0, &item);
    item->GetLightEmittingObj(0, &leo);
    const ULONG productRefs = RefCount(product.Get());
    const ULONG leoRefs = RefCount(leo.Get());
    EventLog log;
    LogObserver rootObs("product", log), leoObs("leo", log);
    {
        Tree tree(product.Get());
        // While the tree is alive, it holds extra references on the objects it validates.
        EXPECT_GT(RefCount(product.Get()), productRefs);
        EXPECT_GT(RefCount(leo.Get()), leoRefs);
        tree.root.AttachObserver(&rootObs);
        tree.At({0, 0})->AttachObserver(&leoObs);

        ComPtr<IUnknown> got;
        // GetObject hands back the validated object, and IsSameObject compares identity, so it is
        // false for the DataItem. A null output pointer gives E_POINTER.
        EXPECT_EQ(tree.At({0, 0})->GetObject(&got), S_OK);
        EXPECT_TRUE(tree.At({0, 0})->IsSameObject(got.Get()));
        EXPECT_TRUE(tree.At({0, 0})->IsSameObject(leo.Get()));
        EXPECT_FALSE(tree.At({0, 0})->IsSameObject(item.Get()));
        EXPECT_EQ(tree.At({0, 0})->GetObject(nullptr), E_POINTER);
    }
    // Destroying the tree leaves the still-attached observers with subject 0 and logs nothing. The
    // reference counts return to their earlier values.
    EXPECT_EQ(rootObs.GetSubject(), 0);
    EXPECT_EQ(leoObs.GetSubject(), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(RefCount(product.Get()), productRefs);
    EXPECT_EQ(RefCount(leo.Get()), leoRefs);
}

TEST(ValidateTree, InitRefusesWhatIsNotItsKind) {
    ComPtr<IDataItem> item = Make<IDataItem>(&luminaire::CreateDataItem, Item(0));
    CTYXValidateProduct product;
    // Null, and a DataItem given to a product validator, are both refused with E_INVALIDARG, and
    // no children are built.
    EXPECT_EQ(product.Init(nullptr), E_INVALIDARG);
    EXPECT_EQ(product.Init(item.Get()), E_INVALIDARG);
    EXPECT_EQ(product.SetObject(nullptr), E_INVALIDARG);
    EXPECT_EQ(product.GetChildCount(), 0);
    // AttachObject keeps the object but checks nothing.
    CTYXValidateDataItem v;
    EXPECT_EQ(v.AttachObject(item.Get()), S_OK);
    EXPECT_TRUE(v.IsSameObject(item.Get()));
    EXPECT_TRUE(v.IsValid());
    EXPECT_EQ(v.GetCachedType(), 0);
    // Init runs the checks on the attached item, so the type-0 warning appears. S_FALSE reports
    // that the level moved from 0 to 1.
    EXPECT_EQ(v.Init(item.Get()), S_FALSE);
    EXPECT_EQ(v.GetLevel(), 1);
    EXPECT_EQ(v.Results().count(kCheckType), 1u);
}

}  // namespace
