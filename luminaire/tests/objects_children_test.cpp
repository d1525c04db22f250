// Children: lists, indexes, parents.
#include "objects_fixture.h"

using namespace objects_test;

namespace {

LONG IndexOf(IDataItem* d)
{
    LONG i = -2;
    EXPECT_EQ(d->get_Index(&i), S_OK);
    return i;
}
LONG IndexOf(ILightEmittingObj* e)
{
    LONG i = -2;
    EXPECT_EQ(e->get_Index(&i), S_OK);
    return i;
}
LONG IndexOf(ILampData* l)
{
    LONG i = -2;
    EXPECT_EQ(l->get_Index(&i), S_OK);
    return i;
}

}  // namespace

TEST(ObjectsChildren, AddAppendsRemoveShiftsAndARemovedChildKeepsItsIndex)
{
    ComPtr<IProduct> p = Create<IProduct>(CLSID_Product);
    std::vector<ComPtr<IDataItem>> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(Create<IDataItem>(CLSID_DataItem));
        EXPECT_EQ(IndexOf(items.back().Get()), -1);  // in no list yet
        ASSERT_EQ(p->AddDataItem(items.back().Get()), S_OK);
        EXPECT_EQ(IndexOf(items.back().Get()), i);
    }
    ASSERT_EQ(p->RemoveDataItem(0), S_OK);
    EXPECT_EQ(IndexOf(items[0].Get()), 0);  // the removed one still answers its old index
    EXPECT_EQ(IndexOf(items[1].Get()), 0);
    EXPECT_EQ(IndexOf(items[2].Get()), 1);
    LONG count = -1;
    ASSERT_EQ(p->get_DataItemCount(&count), S_OK);
    EXPECT_EQ(count, 2);

    // The list hands out the very objects that were added.
    ComPtr<IDataItem> at1;
    ASSERT_EQ(p->GetDataItem(1, &at1), S_OK);
    EXPECT_EQ(at1.Get(), items[2].Get());

    // Putting the removed one back (an undo) appends it.
    ASSERT_EQ(p->AddDataItem(items[0].Get()), S_OK);
    EXPECT_EQ(IndexOf(items[0].Get()), 2);

    // A child can be in one list only, once.
    EXPECT_EQ(p->AddDataItem(items[1].Get()), E_INVALIDARG);
    ComPtr<IProduct> other = Create<IProduct>(CLSID_Product);
    EXPECT_EQ(other->AddDataItem(items[1].Get()), E_INVALIDARG);

    for (LONG bad : {-1, 3})
        EXPECT_EQ(p->RemoveDataItem(bad), E_INVALIDARG) << bad;
    ComPtr<IDataItem> none;
    EXPECT_EQ(p->GetDataItem(3, &none), E_INVALIDARG);
    EXPECT_EQ(p->AddDataItem(nullptr), E_POINTER);
    ASSERT_EQ(p->get_DataItemCount(&count), S_OK);
    EXPECT_EQ(count, 3);
}

TEST(ObjectsChildren, TheListsTakeOnlyTheirOwnKind)
{
    // A foreign object with the right interface identifier is not ours.
    ComPtr<IProduct> p = Create<IProduct>(CLSID_Product);
    ComPtr<ILightEmittingObj> leo = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    ComPtr<IDataItem> item = Create<IDataItem>(CLSID_DataItem);
    EXPECT_EQ(p->AddDataItem(reinterpret_cast<IDataItem*>(leo.Get())), E_INVALIDARG);
    EXPECT_EQ(item->AddLightEmittingObj(reinterpret_cast<ILightEmittingObj*>(item.Get())), E_INVALIDARG);
    EXPECT_EQ(leo->AddLampData(reinterpret_cast<ILampData*>(leo.Get())), E_INVALIDARG);
}

TEST(ObjectsChildren, NormalAndEmergencyListsAreCountedApartAndFollowTheFlag)
{
    ComPtr<IDataItem> d = Create<IDataItem>(CLSID_DataItem);
    ComPtr<ILightEmittingObj> normal = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    ComPtr<ILightEmittingObj> emergency = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    ASSERT_EQ(normal->put_IsEmergency(1), S_OK);  // the list decides
    ASSERT_EQ(d->AddLightEmittingObj(normal.Get()), S_OK);
    ASSERT_EQ(d->AddEmergencyLightEmittingObj(emergency.Get()), S_OK);

    LONG n = -1, flag = -1;
    ASSERT_EQ(d->get_LightEmittingObjCount(&n), S_OK);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(d->get_EmergencyLightEmittingObjCount(&n), S_OK);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(normal->get_IsEmergency(&flag), S_OK);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(emergency->get_IsEmergency(&flag), S_OK);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(IndexOf(normal.Get()), 0);
    EXPECT_EQ(IndexOf(emergency.Get()), 0);

    // Inside a list the flag cannot contradict it.
    EXPECT_EQ(emergency->put_IsEmergency(0), E_UNEXPECTED);
    EXPECT_EQ(emergency->put_IsEmergency(1), S_OK);

    ComPtr<IDataItem> parent;
    ASSERT_EQ(emergency->get_DataItem(&parent), S_OK);
    EXPECT_EQ(parent.Get(), d.Get());

    // Removing the normal one leaves the emergency list alone.
    ASSERT_EQ(d->RemoveLightEmittingObj(0), S_OK);
    ASSERT_EQ(normal->get_DataItem(&parent), S_OK);
    EXPECT_FALSE(parent);
    EXPECT_EQ(d->RemoveLightEmittingObj(0), E_INVALIDARG);
    ASSERT_EQ(d->get_EmergencyLightEmittingObjCount(&n), S_OK);
    EXPECT_EQ(n, 1);
    ComPtr<ILightEmittingObj> got;
    ASSERT_EQ(d->GetEmergencyLightEmittingObj(0, &got), S_OK);
    EXPECT_EQ(got.Get(), emergency.Get());
    EXPECT_EQ(normal->put_IsEmergency(1), S_OK);  // free again
}

TEST(ObjectsChildren, LampDataAndThePhotometricObject)
{
    ComPtr<ILightEmittingObj> leo = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    ComPtr<IPhotometricObj> photometric;
    photometric = Create<IPhotometricObj>(CLSID_PhotometricObj);  // a present value, to be cleared
    ASSERT_EQ(leo->get_PhotometricObj(&photometric), S_OK);     // none: S_OK with null
    EXPECT_FALSE(photometric);

    ComPtr<IPhotometricObj> first = Create<IPhotometricObj>(CLSID_PhotometricObj);
    ComPtr<IPhotometricObj> second = Create<IPhotometricObj>(CLSID_PhotometricObj);
    ASSERT_EQ(leo->put_PhotometricObj(first.Get()), S_OK);
    ASSERT_EQ(leo->put_PhotometricObj(second.Get()), S_OK);  // a replace
    ASSERT_EQ(leo->get_PhotometricObj(&photometric), S_OK);
    EXPECT_EQ(photometric.Get(), second.Get());
    // One photometric object belongs to one light-emitting object.
    ComPtr<ILightEmittingObj> other = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    EXPECT_EQ(other->put_PhotometricObj(second.Get()), E_INVALIDARG);
    EXPECT_EQ(other->put_PhotometricObj(first.Get()), S_OK);  // the replaced one is free
    ASSERT_EQ(leo->put_PhotometricObj(nullptr), S_OK);
    ASSERT_EQ(leo->get_PhotometricObj(&photometric), S_OK);
    EXPECT_FALSE(photometric);

    ComPtr<ILampData> a = Create<ILampData>(CLSID_LampData);
    ComPtr<ILampData> b = Create<ILampData>(CLSID_LampData);
    ASSERT_EQ(leo->AddLampData(a.Get()), S_OK);
    ASSERT_EQ(leo->AddLampData(b.Get()), S_OK);
    EXPECT_EQ(leo->AddLampData(a.Get()), E_INVALIDARG);
    ASSERT_EQ(leo->RemoveLampData(0), S_OK);
    EXPECT_EQ(IndexOf(a.Get()), 0);
    EXPECT_EQ(IndexOf(b.Get()), 0);
    LONG n = -1;
    ASSERT_EQ(leo->get_LampDataCount(&n), S_OK);
    EXPECT_EQ(n, 1);
}

TEST(ObjectsChildren, ChildrenOutliveTheirParent)
{
    ComPtr<ILightEmittingObj> leo = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    {
        ComPtr<IDataItem> d = Create<IDataItem>(CLSID_DataItem);
        ASSERT_EQ(d->AddLightEmittingObj(leo.Get()), S_OK);
    }
    ComPtr<IDataItem> parent;
    ASSERT_EQ(leo->get_DataItem(&parent), S_OK);
    EXPECT_FALSE(parent);
    ComPtr<IDataItem> again = Create<IDataItem>(CLSID_DataItem);
    EXPECT_EQ(again->AddLightEmittingObj(leo.Get()), S_OK);
}

TEST(ObjectsChildren, UserDataItemsComeFromModelsAndKeepTheirClass)
{
    const CLSID foreign{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
    ComPtr<IUserDataItem> u;
    ASSERT_EQ(luminaire::CreateUserDataItem({foreign, Bytes("x")}, IID_IUserDataItem, u.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ComPtr<IProduct> p = Create<IProduct>(CLSID_Product);
    ASSERT_EQ(p->AddUserDataItem(u.Get()), S_OK);
    LONG index = -1;
    CLSID clsid{};
    ASSERT_EQ(u->get_Index(&index), S_OK);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(u->get_CLSID(&clsid), S_OK);
    EXPECT_EQ(clsid, foreign);
    ASSERT_EQ(p->RemoveUserDataItem(0), S_OK);
    LONG count = -1;
    ASSERT_EQ(p->get_UserDataItemCount(&count), S_OK);
    EXPECT_EQ(count, 0);
}
