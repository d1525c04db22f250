// The test hooks: forwarding, failing methods, refused interfaces, the call
// log, and wrapped trees.
#include "luminaire/testing/hook.h"
#include "objects_fixture.h"

using luminaire::testing::Hook;
using namespace objects_test;

namespace {

ComPtr<IProduct> SmallProduct()
{
    ProductModel m;
    m.dataItems.resize(2);
    m.dataItems[0].lightEmitting.resize(1);
    m.dataItems[0].lightEmitting[0].lampData.resize(2);
    m.dataItems[0].lightEmitting[0].photometric = Distribution();
    ComPtr<IProduct> p;
    EXPECT_EQ(luminaire::CreateProduct(m, IID_IProduct, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

}  // namespace

TEST(ObjectsHook, CallsAreForwardedAndLogged)
{
    ComPtr<IProduct> real = SmallProduct();
    auto hook = Hook(real);
    ComPtr<IProduct> p = hook.Get<IProduct>();
    ASSERT_TRUE(p);
    EXPECT_NE(static_cast<IUnknown*>(p.Get()), As<IUnknown>(real.Get()).Get());
    EXPECT_EQ(Hook::Inner(p.Get()), As<IUnknown>(real.Get()).Get());

    ASSERT_EQ(p->put_Manufacturer(B(u"Maker").Get()), S_OK);
    LONG n = 0;
    ASSERT_EQ(p->get_DataItemCount(&n), S_OK);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(SnapshotOf<ProductModel>(real.Get()).manufacturer, u"Maker");
    EXPECT_EQ(hook.Log(), (std::vector<std::string>{"Product.put_Manufacturer", "Product.get_DataItemCount"}));
    EXPECT_EQ(hook.Count("put_Manufacturer"), 1u);
    hook.ClearLog();
    EXPECT_TRUE(hook.Calls().empty());

    // Every interface of the wrapper answers the wrapper's identity.
    ComPtr<IUnknown> a = As<IUnknown>(As<IPersistFile>(p.Get()).Get());
    ComPtr<IUnknown> b = As<IUnknown>(As<IProduct3>(p.Get()).Get());
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a.Get(), hook.Unknown());
}

TEST(ObjectsHook, FailedMethodsDoNotReachTheObject)
{
    ComPtr<IProduct> real = SmallProduct();
    Hook hook(real.Get());
    ComPtr<IProduct> p = hook.Get<IProduct>();

    hook.FailMethod("put_Manufacturer", E_ACCESSDENIED, 1);  // the next call only
    EXPECT_EQ(p->put_Manufacturer(B(u"first").Get()), E_ACCESSDENIED);
    EXPECT_EQ(SnapshotOf<ProductModel>(real.Get()).manufacturer, u"");
    EXPECT_EQ(p->put_Manufacturer(B(u"second").Get()), S_OK);

    hook.FailMethod("get_Type", E_FAIL);
    LONG type = -1;
    EXPECT_EQ(p->get_Type(&type), E_FAIL);
    EXPECT_EQ(type, -1);  // out values stay as the caller set them
    EXPECT_EQ(p->get_Type(&type), E_FAIL);
    EXPECT_EQ(hook.Count("Product.get_Type"), 2u);  // failed calls are logged too

    // A rule for one kind leaves the others alone.
    hook.FailMethod("DataItem.put_Type", E_FAIL);
    ComPtr<IDataItem> item;
    ASSERT_EQ(p->GetDataItem(0, &item), S_OK);
    EXPECT_EQ(item->put_Type(1), E_FAIL);
    EXPECT_EQ(p->put_Manufacturer(B(u"third").Get()), S_OK);

    hook.ClearHooks();
    EXPECT_EQ(p->get_Type(&type), S_OK);
    EXPECT_EQ(item->put_Type(1), S_OK);
}

TEST(ObjectsHook, ChildrenAreWrappedOnceAndGoBackUnwrapped)
{
    ComPtr<IProduct> real = SmallProduct();
    Hook hook(real.Get());
    ComPtr<IProduct> p = hook.Get<IProduct>();

    ComPtr<IDataItem> first, again;
    ASSERT_EQ(p->GetDataItem(0, &first), S_OK);
    ASSERT_EQ(p->GetDataItem(0, &again), S_OK);
    EXPECT_EQ(first.Get(), again.Get());  // holders compare pointers
    ComPtr<IDataItem> realFirst;
    ASSERT_EQ(real->GetDataItem(0, &realFirst), S_OK);
    EXPECT_NE(first.Get(), realFirst.Get());
    EXPECT_EQ(Hook::Inner(first.Get()), As<IUnknown>(realFirst.Get()).Get());

    // Down the tree: every level is wrapped and logged under its kind.
    ComPtr<ILightEmittingObj> leo;
    ASSERT_EQ(first->GetLightEmittingObj(0, &leo), S_OK);
    ComPtr<IPhotometricObj> photometric;
    ASSERT_EQ(leo->get_PhotometricObj(&photometric), S_OK);
    ASSERT_TRUE(photometric);
    double imax = 0;
    ASSERT_EQ(photometric->get_IMax(&imax), S_OK);
    EXPECT_EQ(hook.Count("PhotometricObj.get_IMax"), 1u);
    ComPtr<IDataItem> parent;
    ASSERT_EQ(leo->get_DataItem(&parent), S_OK);
    EXPECT_EQ(parent.Get(), first.Get());

    // Removing and adding back through the wrappers, as an undo does.
    ASSERT_EQ(p->RemoveDataItem(0), S_OK);
    ASSERT_EQ(p->AddDataItem(first.Get()), S_OK);
    ComPtr<IDataItem> last;
    ASSERT_EQ(real->GetDataItem(1, &last), S_OK);
    EXPECT_EQ(last.Get(), realFirst.Get());  // the real product holds the real child
    LONG index = -1;
    ASSERT_EQ(first->get_Index(&index), S_OK);
    EXPECT_EQ(index, 1);
}

TEST(ObjectsHook, OneObjectOfTheTreeCanBeHookedAlone)
{
    ComPtr<IProduct> real = SmallProduct();
    Hook hook(real.Get());
    ComPtr<IProduct> p = hook.Get<IProduct>();
    ComPtr<IDataItem> first, second;
    ASSERT_EQ(p->GetDataItem(0, &first), S_OK);
    ASSERT_EQ(p->GetDataItem(1, &second), S_OK);

    // By the wrapper or by the real object: the same rule.
    hook.FailMethod(first.Get(), "get_Size", E_FAIL);
    TYX_VECTOR3 size{};
    EXPECT_EQ(first->get_Size(&size), E_FAIL);
    EXPECT_EQ(second->get_Size(&size), S_OK);

    hook.RefuseInterface(Hook::Inner(second.Get()), IID_IDataItem3);
    EXPECT_FALSE(As<IDataItem3>(second.Get()));
    EXPECT_TRUE(As<IDataItem3>(first.Get()));
}

TEST(ObjectsHook, RefusedInterfacesAndWhatTheObjectLacks)
{
    ComPtr<IProduct> real = Create<IProduct>(CLSID_Product);
    Hook hook(real.Get());
    hook.RefuseInterface(IID_IProductSetup);
    EXPECT_FALSE(hook.Get<IProductSetup>());
    EXPECT_TRUE(hook.Get<IPersistFile>());
    // The wrapper answers nothing the object does not.
    ComPtr<IDataItem> wrappedItem = hook.Wrap(Create<IDataItem>(CLSID_DataItem).Get());
    ASSERT_TRUE(wrappedItem);
    EXPECT_FALSE(As<IPersistFile>(wrappedItem.Get()));
    EXPECT_TRUE(As<IPersistStorage>(wrappedItem.Get()));

    // A wrapped object is still ours: the lists take it.
    ComPtr<IProduct> p = hook.Get<IProduct>();
    ASSERT_EQ(p->AddDataItem(wrappedItem.Get()), S_OK);
    ASSERT_EQ(real->AddDataItem(wrappedItem.Get()), E_INVALIDARG);  // already listed

    Hook none(nullptr);
    EXPECT_FALSE(none.Get<IProduct>());
}
