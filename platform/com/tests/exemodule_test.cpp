// The module object of a program: the class objects it registered, revoked
// together at exit, and only those.
#include "platform/com/exemodule.h"
#include "platform/com/tests/comtest.h"

#include <gtest/gtest.h>

namespace {

using comtest::TagOf;
using comtest::Thing;

constexpr CLSID kClsA{0x5C0E7A20, 0x4B1D, 0x4E6A, {0x9F, 0x21, 0, 0, 0, 0, 0, 0x0A}};
constexpr CLSID kClsB{0x5C0E7A20, 0x4B1D, 0x4E6A, {0x9F, 0x21, 0, 0, 0, 0, 0, 0x0B}};

class ExeModuleTest : public ::testing::Test {
protected:
    void SetUp() override { comtest::TempRegistry::Dir(); }
};

template <int kTag> ComPtr<IClassFactory> Factory()
{
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(S_OK, com::CreateClassFactory<Thing<kTag>>(IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()));
    return factory;
}

// The tag of a new object of `clsid`, or 0 when none can be made.
int Created(REFCLSID clsid)
{
    ComPtr<IUnknown> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.ReleaseAndGetVoidAddressOf());
    return object ? TagOf(object.Get()) : 0;
}

ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

TEST_F(ExeModuleTest, AProgramWithoutClassObjectsRevokesNothing)
{
    com::ExeModule module;
    EXPECT_EQ(S_OK, module.RevokeClassObjects());
    EXPECT_EQ(0u, module.ClassObjectCount());
    // A refused registration is not kept.
    EXPECT_EQ(E_INVALIDARG, module.RegisterClassObject(kClsA, nullptr));
    EXPECT_EQ(E_INVALIDARG, module.RegisterClassObject(kClsA, Factory<1>().Get(), 0));
    EXPECT_EQ(0u, module.ClassObjectCount());
    EXPECT_EQ(0, Created(kClsA));
}

TEST_F(ExeModuleTest, RevokingEndsEveryRegistrationOfTheModuleOnceAndNoOther)
{
    ComPtr<IClassFactory> a = Factory<1>();
    ComPtr<IClassFactory> b = Factory<2>();
    DWORD other = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(kClsB, Factory<3>().Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &other));
    {
        com::ExeModule module;
        ASSERT_EQ(S_OK, module.RegisterClassObject(kClsA, a.Get()));
        ASSERT_EQ(S_OK, module.RegisterClassObject(kClsB, b.Get(), CLSCTX_INPROC_SERVER));
        EXPECT_EQ(2u, module.ClassObjectCount());
        EXPECT_EQ(1, Created(kClsA));
        EXPECT_EQ(2, Created(kClsB)); // the newest registration of the class
        EXPECT_EQ(2u, RefCount(a.Get()));

        EXPECT_EQ(S_OK, module.RevokeClassObjects());
        EXPECT_EQ(0u, module.ClassObjectCount());
        EXPECT_EQ(1u, RefCount(a.Get()));
        EXPECT_EQ(1u, RefCount(b.Get()));
        EXPECT_EQ(0, Created(kClsA));
        // The registration the program made on its own still serves.
        EXPECT_EQ(3, Created(kClsB));
        EXPECT_EQ(S_OK, module.RevokeClassObjects());
        EXPECT_EQ(3, Created(kClsB));

        // Registered again after a revocation, it is revoked again.
        ASSERT_EQ(S_OK, module.RegisterClassObject(kClsA, a.Get()));
        EXPECT_EQ(1, Created(kClsA));
        EXPECT_EQ(S_OK, module.RevokeClassObjects());
        EXPECT_EQ(0, Created(kClsA));
    }
    EXPECT_EQ(S_OK, CoRevokeClassObject(other));
}

} // namespace
