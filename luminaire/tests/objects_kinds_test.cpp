// The six kinds as COM objects: creation by class, identities, dispatch by
// name, and what the setters refuse.
#include <cmath>
#include <functional>
#include <limits>

#include "objects_fixture.h"

using namespace objects_test;

namespace {

// One creatable class: the name labels failures through SCOPED_TRACE, and the interfaces are those
// every instance of the class must answer.
struct KindCase {
    const char* name;
    CLSID clsid;
    std::vector<IID> interfaces;
};

// Builds the table afresh on each call. Every entry lists IID_IDispatch and IID_IPersistStorage,
// which the dispatch and class-ID checks below rely on.
std::vector<KindCase> Kinds()
{
    return {
        {"Product",
         CLSID_Product,
         {IID_IProduct, IID_IProduct2, IID_IProduct3, IID_IDispatch, IID_IPersistFile, IID_IPersistStorage,
          IID_IPersist, IID_IProductSetup, IID_IProductPictureData, IID_IProductInsert}},
        {"DataItem",
         CLSID_DataItem,
         {IID_IDataItem, IID_IDataItem2, IID_IDataItem3, IID_IDispatch, IID_IPersistStorage, IID_IPersist,
          IID_IDataItemInsert}},
        {"LightEmittingObj",
         CLSID_LightEmittingObj,
         {IID_ILightEmittingObj, IID_ILightEmittingObj2, IID_ILightEmittingObj3, IID_ILightEmittingObj4,
          IID_IDispatch, IID_IEulumdatData, IID_ILightEmittingObjInsert, IID_IPersistStorage, IID_IPersist}},
        {"LampData",
         CLSID_LampData,
         {IID_ILampData, IID_ILampData2, IID_ILampData3, IID_ILampDataSpectrum, IID_IDispatch, IID_IPersistStorage,
          IID_IPersist}},
        {"PhotometricObj",
         CLSID_PhotometricObj,
         {IID_IPhotometricObj, IID_IPhotometricObj2, IID_IDispatch, IID_IPersistStorage, IID_IPersist}},
    };
}

}  // namespace

// COM identity, checked per kind: each listed interface must be granted, and asking it back for
// IID_IUnknown must give the very pointer the object was created as. Then one interface of another
// kind must be refused, and the class ID read back must be the one the object was created by.
TEST(ObjectsKinds, EveryClassIsCreatedWithTheCallersContextAndAnswersOneIdentity)
{
    for (const KindCase& k : Kinds()) {
        // All kinds run the same assertions, so the trace is what tells a failure's kind.
        SCOPED_TRACE(k.name);
        ComPtr<IUnknown> object = Create<IUnknown>(k.clsid);
        ASSERT_TRUE(object);
        for (const IID& iid : k.interfaces) {
            ComPtr<IUnknown> i;
            // ReleaseAndGetVoidAddressOf drops what the previous iteration held before the
            // out-parameter is written.
            ASSERT_EQ(object->QueryInterface(iid, i.ReleaseAndGetVoidAddressOf()), S_OK);
            ComPtr<IUnknown> back;
            ASSERT_EQ(i->QueryInterface(IID_IUnknown, back.ReleaseAndGetVoidAddressOf()), S_OK);
            // Raw IUnknown pointers are the one comparison COM makes meaningful for identity; an
            // interface that answered IUnknown with a pointer of its own would fail here.
            EXPECT_EQ(back.Get(), object.Get());
        }
        // A kind answers no other kind's interface.
        ComPtr<IUnknown> none;
        // IID_IProduct would be the Product's own interface, so the Product alone is probed with
        // IID_IDataItem; every other kind is probed with IID_IProduct.
        const IID& foreign = k.clsid == CLSID_Product ? IID_IDataItem : IID_IProduct;
        EXPECT_EQ(object->QueryInterface(foreign, none.ReleaseAndGetVoidAddressOf()), E_NOINTERFACE);
        CLSID clsid{};
        // Every listed kind answers IPersistStorage, so As cannot come back empty here.
        EXPECT_EQ(As<IPersistStorage>(object.Get())->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, k.clsid);
    }
}

// A non-null outer unknown asks for aggregation, which the DataItem class must refuse with
// CLASS_E_NOAGGREGATION. The Product here is only some live IUnknown to pass.
TEST(ObjectsKinds, CreationWithAnOuterUnknownIsRefused)
{
    ComPtr<IUnknown> outer = Create<IUnknown>(CLSID_Product);
    ComPtr<IUnknown> inner;
    EXPECT_EQ(CoCreateInstance(CLSID_DataItem, outer.Get(), kTyxCreateContext, IID_IUnknown,
                               inner.ReleaseAndGetVoidAddressOf()),
              CLASS_E_NOAGGREGATION);
}

TEST(ObjectsKinds, ScriptsReachMembersByName)
{
    ComPtr<IDispatch> product = Create<IDispatch>(CLSID_Product);
    // Looks up one name with locale 0. A failed lookup is reported with its name and returns
    // DISPID_UNKNOWN, so the Invoke that uses it fails as well.
    auto id = [&](IDispatch* d, const char16_t* name) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID dispid = DISPID_UNKNOWN;
        EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid), S_OK) << Utf16ToUtf8(name);
        return dispid;
    };
    // Put a property, with the names' case as a script writes them.
    com::Variant value;
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(u"Maker");
    // A property put needs its value passed as the one named argument DISPID_PROPERTYPUT;
    // DISPPARAMS is {arguments, named IDs, argument count, named count}.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&value, &named, 1, 1};
    // The name is written in lower case while the typed getter is get_Manufacturer, so the lookup
    // must ignore case.
    ASSERT_EQ(product->Invoke(id(product.Get(), u"manufacturer"), IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr,
                              nullptr, nullptr),
              S_OK);
    BSTR read = nullptr;
    // Reading through the typed interface shows that dispatch and the vtable share one state; the
    // caller frees the returned BSTR.
    ASSERT_EQ(As<IProduct>(product.Get())->get_Manufacturer(&read), S_OK);
    EXPECT_EQ(com::ViewOf(read), u"Maker");
    SysFreeString(read);

    // Children go in and out as objects.
    ComPtr<IDispatch> item = Create<IDispatch>(CLSID_DataItem);
    com::Variant arg;
    arg.vt = VT_DISPATCH;
    arg.pdispVal = item.Get();
    // Gives the variant a reference of its own, apart from the one the ComPtr holds.
    item->AddRef();
    // A method call has no named arguments, so the named count is 0.
    DISPPARAMS add{&arg, nullptr, 1, 0};
    ASSERT_EQ(product->Invoke(id(product.Get(), u"AddDataItem"), IID_NULL, 0, DISPATCH_METHOD, &add, nullptr, nullptr,
                              nullptr),
              S_OK);
    com::Variant index;
    index.vt = VT_I4;
    index.lVal = 0;
    DISPPARAMS get{&index, nullptr, 1, 0};
    com::Variant child;
    ASSERT_EQ(product->Invoke(id(product.Get(), u"GetDataItem"), IID_NULL, 0, DISPATCH_METHOD, &get, &child, nullptr,
                              nullptr),
              S_OK);
    ASSERT_EQ(child.vt, VT_DISPATCH);
    // Compared through IUnknown, as the returned dispatch pointer need not be the one item holds.
    EXPECT_EQ(As<IUnknown>(child.pdispVal).Get(), As<IUnknown>(item.Get()).Get());

    // A text per language: the language is the property's argument.
    com::Variant args[2];
    args[0].vt = VT_BSTR;
    args[0].bstrVal = SysAllocString(u"Bürolicht");
    args[1].vt = VT_I4;
    args[1].lVal = 1031;
    DISPPARAMS putText{args, &named, 2, 1};
    ASSERT_EQ(product->Invoke(id(product.Get(), u"Description"), IID_NULL, 0, DISPATCH_PROPERTYPUT, &putText, nullptr,
                              nullptr, nullptr),
              S_OK);
    // The typed getter takes the language first; reading with the same 1031 must give back the
    // text put through dispatch.
    ASSERT_EQ(As<IProduct>(product.Get())->get_Description(1031, &read), S_OK);
    EXPECT_EQ(com::ViewOf(read), u"Bürolicht");
    SysFreeString(read);

    // A refused value reaches the script as the setter's result.
    com::Variant bad;
    bad.vt = VT_I4;
    // The data item setter refuses 7 in the setter table, so 9 is refused too. Invoke must hand
    // back E_INVALIDARG as the setter returned it.
    bad.lVal = 9;
    DISPPARAMS putBad{&bad, &named, 1, 1};
    EXPECT_EQ(item->Invoke(id(item.Get(), u"Type"), IID_NULL, 0, DISPATCH_PROPERTYPUT, &putBad, nullptr, nullptr,
                           nullptr),
              E_INVALIDARG);
}

namespace {

// One setter call on a fresh object of its kind, and whether it must pass.
struct SetterCase {
    // Streamed with a failed expectation, so the message names the case.
    const char* what;
    // Captures the objects by reference, so all cases of one kind act on one shared object, in
    // table order.
    std::function<HRESULT()> call;
    HRESULT expected;
};

// NaN fails every comparison, so a bound written as "refuse if below 0" would let it through; the
// cases check it is refused all the same.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Infinity passes any lower bound, so the tilt setter must refuse it on its own.
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

// Cases run in table order on one object per kind, and refused calls must not change state. So the
// last accepted value is what the getters see: product type 3 is accepted, then 4 is refused, and
// get_Type gives 3.
TEST(ObjectsKinds, SettersRefuseOutOfRangeValuesAndKeepTheOldOne)
{
    ComPtr<IProduct> p = Create<IProduct>(CLSID_Product);
    ComPtr<IDataItem> d = Create<IDataItem>(CLSID_DataItem);
    ComPtr<ILightEmittingObj> e = Create<ILightEmittingObj>(CLSID_LightEmittingObj);
    ComPtr<ILampData> l = Create<ILampData>(CLSID_LampData);
    ComPtr<IPhotometricObj> f = Create<IPhotometricObj>(CLSID_PhotometricObj);
    // The size vector has one negative component, y = -0.5. The NaN vector has NaN in y. The fine
    // vector is all negative, which a position accepts.
    TYX_VECTOR3 negative{1, -0.5, 1}, nan{0, kNaN, 0}, fine{-1, 2, -3};
    // The second factor, 1.5, lies above 1, so each setter bounding factors to 0..1 refuses the
    // pair.
    double factors[] = {0.5, 1.5};
    double descending[] = {10, 5};
    // Two equal wavelengths, for the case that refuses a repeated wavelength.
    LONG wavelengths[] = {400, 400};
    double values[] = {1, 1};
    // One character over the limit; the accepted manufacturer of 256 shows lengths well under it
    // pass.
    const std::u16string tooLong(luminaire::kMaxTextLength + 1, u'x');

    // Time stamps are packed BCD, one nibble per decimal digit: a month nibble pair of 13, a day
    // of 00 and a nibble A are refused, and 0 stands for none. Distance kind 2048 is one bit; 0, 3
    // and 4096 are no bit, two bits, and a bit past the twelve that 0xFFF covers.
    const std::vector<SetterCase> cases = {
        {"product type 3", [&] { return p->put_Type(3); }, S_OK},
        {"product type 4", [&] { return p->put_Type(4); }, E_INVALIDARG},
        {"time stamp 2016-03-14", [&] { return p->put_TimeStamp(0x20160314); }, S_OK},
        {"time stamp 0 (none)", [&] { return p->put_TimeStamp(0); }, S_OK},
        {"time stamp month 13", [&] { return p->put_TimeStamp(0x20161301); }, E_INVALIDARG},
        {"time stamp day 00", [&] { return p->put_TimeStamp(0x20160300); }, E_INVALIDARG},
        {"time stamp not BCD", [&] { return p->put_TimeStamp(0x2016031A); }, E_INVALIDARG},
        {"mounting types all twelve", [&] { return p->put_MountingTypes(0xFFF); }, S_OK},
        {"mounting types beyond", [&] { return p->put_MountingTypes(0x1000); }, E_INVALIDARG},
        {"distance kind 2048", [&] { return p->put_DefaultDistance(2048, 3); }, S_OK},
        {"distance kind 0", [&] { return p->put_DefaultDistance(0, 3); }, E_INVALIDARG},
        {"distance kind 3", [&] { return p->put_DefaultDistance(3, 3); }, E_INVALIDARG},
        {"distance kind 4096", [&] { return p->put_DefaultDistance(4096, 3); }, E_INVALIDARG},
        {"height negative", [&] { return p->put_DefaultMountingHeight(8, -1); }, E_INVALIDARG},
        {"reference plane 16", [&] { return p->put_ReferencePlane(16); }, S_OK},
        {"reference plane 3", [&] { return p->put_ReferencePlane(3); }, E_INVALIDARG},
        {"gross price NaN", [&] { return p->put_GrossPrice(kNaN); }, E_INVALIDARG},
        {"language 0x10000", [&] { return p->put_Language(0x10000); }, E_INVALIDARG},
        {"manufacturer too long", [&] { return p->put_Manufacturer(B(tooLong).Get()); }, E_INVALIDARG},
        {"manufacturer of 256", [&] { return p->put_Manufacturer(B(std::u16string(256, u'm')).Get()); }, S_OK},
        {"data item type 6", [&] { return d->put_Type(6); }, S_OK},
        {"data item type 7", [&] { return d->put_Type(7); }, E_INVALIDARG},
        {"data item type -1", [&] { return d->put_Type(-1); }, E_INVALIDARG},
        {"shape 3D 128", [&] { return d->put_Shape3D(128); }, S_OK},
        {"shape 3D 3", [&] { return d->put_Shape3D(3); }, E_INVALIDARG},
        {"colour beyond RGB", [&] { return d->put_Color(0x1000000); }, E_INVALIDARG},
        {"size negative", [&] { return d->put_Size(&negative); }, E_INVALIDARG},
        {"position NaN", [&] { return d->put_Position(&nan); }, E_INVALIDARG},
        {"position negative", [&] { return d->put_Position(&fine); }, S_OK},
        {"no vector", [&] { return d->put_Rotation(nullptr); }, E_POINTER},
        {"shape 2D 2", [&] { return e->put_Shape2D(2); }, S_OK},
        {"shape 2D 3", [&] { return e->put_Shape2D(3); }, E_INVALIDARG},
        {"dim value 101", [&] { return e->put_DimValue(101); }, E_INVALIDARG},
        {"distribution type 5", [&] { return e->put_LumDistType(5); }, E_INVALIDARG},
        {"tilt infinite", [&] { return e->put_TiltMax(kInf); }, E_INVALIDARG},
        {"height C90 negative", [&] { return e->put_HeightC90(-0.1); }, E_INVALIDARG},
        {"environment 4", [&] { return e->put_MaintenanceFactors(4, 2, factors); }, E_INVALIDARG},
        {"factor above 1", [&] { return e->put_MaintenanceFactors(0, 2, factors); }, E_INVALIDARG},
        {"negative count", [&] { return e->put_MaintenanceIntervals(-1, factors); }, E_INVALIDARG},
        {"count without values", [&] { return e->put_MaintenanceIntervals(2, nullptr); }, E_POINTER},
        {"lamps negative (absolute photometry)", [&] { return l->put_NoLamps(-1); }, S_OK},
        {"lamps beyond any luminaire", [&] { return l->put_NoLamps(100001); }, E_INVALIDARG},
        {"flux negative", [&] { return l->put_TotalFlux(-1); }, E_INVALIDARG},
        {"colour index 101", [&] { return l->put_ColorIndex(101); }, E_INVALIDARG},
        {"survival above 1", [&] { return l->put_LampSurvivalFactors(2, factors); }, E_INVALIDARG},
        {"spectrum repeated wavelength", [&] { return l->put_Spectrum(2, wavelengths, values); }, E_INVALIDARG},
        {"symmetry 4", [&] { return f->put_Symmetry(4); }, S_OK},
        {"symmetry 5", [&] { return f->put_Symmetry(5); }, E_INVALIDARG},
        {"eta above 100", [&] { return f->put_Eta(100.5); }, E_INVALIDARG},
        {"direct ratio index 10", [&] { return f->SetDirectRatio(10, 0.5); }, E_INVALIDARG},
        {"C angles descending", [&] { return f->put_CAngles(2, descending); }, E_INVALIDARG},
        {"intensities of other counts", [&] { return f->put_Intensities(1, 1, values); }, E_INVALIDARG},
    };
    // Later cases depend on the state earlier ones left, so the loop must keep the table's order.
    for (const SetterCase& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;

    // The refused values left the accepted ones in place.
    LONG type = -1, stamp = -1, kinds = -1;
    EXPECT_EQ(p->get_Type(&type), S_OK);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(p->get_TimeStamp(&stamp), S_OK);
    // 0 is the last accepted stamp (the "none" case); the three refusals after it left it in
    // place.
    EXPECT_EQ(stamp, 0);
    EXPECT_EQ(p->get_MountingTypes(&kinds), S_OK);
    EXPECT_EQ(kinds, 0xFFF);
    EXPECT_EQ(d->get_Type(&type), S_OK);
    EXPECT_EQ(type, 6);
    TYX_VECTOR3 size{-1, -1, -1};
    EXPECT_EQ(d->get_Size(&size), S_OK);
    // The refused negative size left the fresh object's y at 0, overwriting the -1 preset.
    EXPECT_EQ(size.y, 0);
    double distance = -1;
    EXPECT_EQ(p->get_DefaultDistance(2048, &distance), S_OK);
    // The distance 3 was stored under kind 2048; asking with kind 3 is refused just as the setter
    // refused it.
    EXPECT_EQ(distance, 3);
    EXPECT_EQ(p->get_DefaultDistance(3, &distance), E_INVALIDARG);
}

// Any nonzero flag reads back as 1: -1 and 2 both give 1. The -5 preset shows the getter wrote.
TEST(ObjectsKinds, FlagsAreStoredAsZeroOrOne)
{
    // A database's "yes" is -1.
    ComPtr<IDataItem> d = Create<IDataItem>(CLSID_DataItem);
    ASSERT_EQ(d->put_Rotatable(-1), S_OK);
    LONG v = -5;
    ASSERT_EQ(d->get_Rotatable(&v), S_OK);
    EXPECT_EQ(v, 1);
    ComPtr<ILampData> l = Create<ILampData>(CLSID_LampData);
    ASSERT_EQ(l->put_Dimmable(2), S_OK);
    ASSERT_EQ(l->get_Dimmable(&v), S_OK);
    EXPECT_EQ(v, 1);
}
