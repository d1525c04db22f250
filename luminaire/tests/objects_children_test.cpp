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

// Every list the editor's undo puts an entry back into takes it at a
// position: 0 .. count (count appends), the entries after it move up and
// answer their new indexes; any other position is refused with nothing
// changed.
TEST(ObjectsChildren, EntriesGoInAtAPositionOfTheirList)
{
    ComPtr<IProduct> p = Create<IProduct>(CLSID_Product);
    ComPtr<IDataItem> d = Create<IDataItem>(CLSID_DataItem);
    ComPtr<ILightEmittingObj> leo = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    ComPtr<IProductInsert> productSide = As<IProductInsert>(p.Get());
    ComPtr<IProductPictureData> pictureSide = As<IProductPictureData>(p.Get());
    ComPtr<IDataItemInsert> itemSide = As<IDataItemInsert>(d.Get());
    ComPtr<ILightEmittingObjInsert> leoSide = As<ILightEmittingObjInsert>(leo.Get());
    ASSERT_TRUE(productSide && pictureSide && itemSide && leoSide);

    // Four entries put at 0, 1, 0, 1: the list holds them as 2, 3, 0, 1.
    const std::vector<std::size_t> order{2, 3, 0, 1};
    const LONG positions[] = {0, 1, 0, 1};
    //     make: ComPtr<I>()   insert: HRESULT(LONG, I*)   at: ComPtr<I>(LONG)
    const auto children = [&](const char* name, auto make, auto insert, auto at) {
        SCOPED_TRACE(name);
        std::vector<decltype(make())> made;
        for (LONG position : positions) {
            made.push_back(make());
            ASSERT_EQ(insert(position, made.back().Get()), S_OK);
        }
        for (LONG i = 0; i < 4; ++i) {
            const auto child = at(i);
            ASSERT_TRUE(child);
            EXPECT_EQ(child.Get(), made[order[i]].Get()) << i;
            LONG index = -2;
            EXPECT_EQ(child->get_Index(&index), S_OK);
            EXPECT_EQ(index, i);
        }
        const auto extra = make();
        for (LONG bad : {-1, 5}) EXPECT_EQ(insert(bad, extra.Get()), E_INVALIDARG) << bad;
        EXPECT_FALSE(at(4));
    };
    children(
        "data items", [] { return Create<IDataItem>(CLSID_DataItem); },
        [&](LONG i, IDataItem* c) { return productSide->InsertDataItem(i, c); },
        [&](LONG i) {
            ComPtr<IDataItem> c;
            (void)p->GetDataItem(i, c.ReleaseAndGetAddressOf());
            return c;
        });
    children(
        "user data items",
        [] {
            ComPtr<IUserDataItem> u;
            EXPECT_EQ(luminaire::CreateUserDataItem({}, IID_IUserDataItem, u.ReleaseAndGetVoidAddressOf()), S_OK);
            return u;
        },
        [&](LONG i, IUserDataItem* c) { return productSide->InsertUserDataItem(i, c); },
        [&](LONG i) {
            ComPtr<IUserDataItem> c;
            (void)p->GetUserDataItem(i, c.ReleaseAndGetAddressOf());
            return c;
        });
    for (const bool emergency : {false, true})
        children(
            emergency ? "emergency light-emitting objects" : "light-emitting objects",
            [] { return Create<ILightEmittingObj>(CLSID_LightEmittingObj); },
            [&](LONG i, ILightEmittingObj* c) {
                return emergency ? itemSide->InsertEmergencyLightEmittingObj(i, c)
                                 : itemSide->InsertLightEmittingObj(i, c);
            },
            [&](LONG i) {
                ComPtr<ILightEmittingObj> c;
                (void)(emergency ? d->GetEmergencyLightEmittingObj(i, c.ReleaseAndGetAddressOf())
                                 : d->GetLightEmittingObj(i, c.ReleaseAndGetAddressOf()));
                return c;
            });
    children(
        "lamp data", [] { return Create<ILampData>(CLSID_LampData); },
        [&](LONG i, ILampData* c) { return leoSide->InsertLampData(i, c); },
        [&](LONG i) {
            ComPtr<ILampData> c;
            (void)leo->GetLampData(i, c.ReleaseAndGetAddressOf());
            return c;
        });
    LONG flag = 0;
    ComPtr<ILightEmittingObj> exitSign;
    ASSERT_EQ(d->GetEmergencyLightEmittingObj(0, exitSign.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(exitSign->get_IsEmergency(&flag), S_OK);
    EXPECT_EQ(flag, 1);

    // Pictures and user properties, told apart by their address and name.
    const std::string png = PngBytes(2, 2);
    tyx::testing::TempDir folder;
    const std::string file = folder / "picture.png";
    tyx::testing::WriteFile(file, png);
    //     insert: HRESULT(LONG, BSTR name)   names: the list's names in order
    const auto named = [&](const char* name, auto insert, auto names) {
        SCOPED_TRACE(name);
        for (std::size_t n = 0; n < 4; ++n)
            ASSERT_EQ(insert(positions[n], B(std::u16string(1, static_cast<char16_t>(u'a' + n))).Get()), S_OK);
        EXPECT_EQ(names(), (std::vector<std::u16string>{u"c", u"d", u"a", u"b"}));
        for (LONG bad : {-1, 5}) EXPECT_EQ(insert(bad, B(u"z").Get()), E_INVALIDARG) << bad;
        EXPECT_EQ(names().size(), 4u);
    };
    const auto pictureUrls = [&] {
        std::vector<std::u16string> urls;
        for (const luminaire::AttachedFile& f : SnapshotOf<ProductModel>(p.Get()).pictures) urls.push_back(f.url);
        return urls;
    };
    named(
        "pictures from their bytes",
        [&](LONG i, BSTR url) {
            return pictureSide->InsertPictureData(i, url, static_cast<LONG>(png.size()),
                                                  reinterpret_cast<const BYTE*>(png.data()));
        },
        pictureUrls);
    const auto propNames = [](const luminaire::UserProperties& props) {
        std::vector<std::u16string> names;
        for (const luminaire::UserProperty& u : props) names.push_back(u.name);
        return names;
    };
    named(
        "product user properties",
        [&](LONG i, BSTR n) { return productSide->InsertUserPropertyText(i, n, 1033, B(u"d").Get(), B(u"t").Get()); },
        [&] { return propNames(SnapshotOf<ProductModel>(p.Get()).userProperties); });
    named(
        "data item user properties",
        [&](LONG i, BSTR n) { return itemSide->InsertUserPropertyText(i, n, 1033, B(u"d").Get(), B(u"t").Get()); },
        [&] { return propNames(SnapshotOf<luminaire::DataItemModel>(d.Get()).userProperties); });

    // A picture read from a file goes to its position as well; a property
    // whose name is there already keeps its place and takes the language.
    ASSERT_EQ(productSide->InsertPicture(1, B(Utf8ToUtf16(file)).Get(), 1), S_OK);
    EXPECT_EQ(pictureUrls()[1], Utf8ToUtf16(file));
    EXPECT_EQ(productSide->InsertPicture(7, B(Utf8ToUtf16(file)).Get(), 1), E_INVALIDARG);
    ASSERT_EQ(productSide->InsertUserPropertyText(0, B(u"b").Get(), 1031, B(u"d").Get(), B(u"t").Get()), S_OK);
    const luminaire::UserProperties props = SnapshotOf<ProductModel>(p.Get()).userProperties;
    EXPECT_EQ(propNames(props), (std::vector<std::u16string>{u"c", u"d", u"a", u"b"}));
    EXPECT_EQ(props[3].texts.size(), 2u);
}
