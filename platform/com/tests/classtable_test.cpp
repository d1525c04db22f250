// The class table of the process, apartments, and class identifier text.
#include "platform/com/tests/comtest.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using comtest::TagOf;
using comtest::Thing;

// The three class identifiers differ only in their final byte, giving the tests three distinct
// classes; none of them is found in the temporary registry once its registrations are gone.
constexpr CLSID kClsA{0x3B9F1C41, 0x1D2E, 0x4F00, {0x8A, 0x11, 0, 0, 0, 0, 0, 0x0A}};
constexpr CLSID kClsB{0x3B9F1C41, 0x1D2E, 0x4F00, {0x8A, 0x11, 0, 0, 0, 0, 0, 0x0B}};
constexpr CLSID kClsC{0x3B9F1C41, 0x1D2E, 0x4F00, {0x8A, 0x11, 0, 0, 0, 0, 0, 0x0C}};

class ClassTableTest : public ::testing::Test {
protected:
    // TempRegistry::Dir makes the process-wide registry folder and sets TYX_REGISTRY_DIR only on
    // its first call, so it has to run before any COM call reads the registry; later calls just
    // return the same folder.
    void SetUp() override { comtest::TempRegistry::Dir(); }
};

// The tag of any object this factory creates tells which registration served a request; the
// returned pointer holds one reference of its own.
template <int kTag> ComPtr<IClassFactory> Factory()
{
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(S_OK, com::CreateClassFactory<Thing<kTag>>(IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()));
    return factory;
}

// The tag of a new object of `clsid`, or its failure.
HRESULT Create(REFCLSID clsid, int* tag, DWORD context = CLSCTX_ALL)
{
    ComPtr<IUnknown> object;
    // CLSCTX_ALL by default lets a lookup match a registration of any context; the tag is left 0
    // when nothing was created and -1 when the object lacks IThing.
    const HRESULT hr = CoCreateInstance(clsid, nullptr, context, IID_IUnknown, object.ReleaseAndGetVoidAddressOf());
    *tag = object ? TagOf(object.Get()) : 0;
    return hr;
}

// Reads the count without changing it: AddRef lifts it by one and Release returns the count after
// dropping that extra reference, so a factory held by one ComPtr and by the class table gives 3
// and then 2.
ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

TEST_F(ClassTableTest, ARegisteredClassObjectServesUntilRevoked)
{
    ComPtr<IClassFactory> factory = Factory<1>();
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(kClsA, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    EXPECT_NE(0u, cookie);
    EXPECT_EQ(2u, RefCount(factory.Get())); // the table holds one

    int tag = 0;
    EXPECT_EQ(S_OK, Create(kClsA, &tag));
    EXPECT_EQ(1, tag);
    ComPtr<IClassFactory> got;
    // CoGetClassObject hands back the very factory that was registered, not a wrapper around it.
    ASSERT_EQ(S_OK, CoGetClassObject(kClsA, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     got.ReleaseAndGetVoidAddressOf()));
    EXPECT_EQ(factory.Get(), got.Get());
    // Releasing this second reference now keeps the later count check at the test's own pointer
    // alone.
    got = nullptr;
    ComPtr<IUnknown> object;
    EXPECT_EQ(S_OK,
              CoCreateInstanceFromProcessTable(kClsA, nullptr, IID_IUnknown, object.ReleaseAndGetVoidAddressOf()));
    EXPECT_EQ(1, TagOf(object.Get()));

    // Revoking drops the table's reference and forgets the cookie, so a second revoke fails
    // instead of releasing again.
    EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
    EXPECT_EQ(1u, RefCount(factory.Get()));
    EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(cookie));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, Create(kClsA, &tag));
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstanceFromProcessTable(kClsA, nullptr, IID_IUnknown, object.ReleaseAndGetVoidAddressOf()));
    // A failed lookup leaves the out pointer null.
    EXPECT_EQ(nullptr, object.Get());
}

TEST_F(ClassTableTest, TheNewestRegistrationWinsAndBuiltInClassesComeLast)
{
    int tag = 0;
    {
        // While this registrar lives, kClsB resolves to a built-in factory for Thing<1>; leaving
        // the block removes it, as the last check of the test shows.
        const com::BuiltInClass builtIn{kClsB, com::CreateClassFactory<Thing<1>>};
        EXPECT_EQ(S_OK, Create(kClsB, &tag));
        EXPECT_EQ(1, tag);

        DWORD second = 0, third = 0;
        // The factory is a temporary that dies at the end of the statement; the class table's own
        // reference keeps it serving.
        ASSERT_EQ(S_OK,
                  CoRegisterClassObject(kClsB, Factory<2>().Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &second));
        ASSERT_EQ(S_OK,
                  CoRegisterClassObject(kClsB, Factory<3>().Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &third));
        // Every registration gets its own cookie, even for the same class.
        EXPECT_NE(second, third);
        EXPECT_EQ(S_OK, Create(kClsB, &tag));
        EXPECT_EQ(3, tag);
        // Lookups pick the newest live registration: revoking 3 exposes 2, and revoking 2 falls
        // back to the built-in class with tag 1.
        ASSERT_EQ(S_OK, CoRevokeClassObject(third));
        EXPECT_EQ(S_OK, Create(kClsB, &tag));
        EXPECT_EQ(2, tag);
        ASSERT_EQ(S_OK, CoRevokeClassObject(second));
        EXPECT_EQ(S_OK, Create(kClsB, &tag));
        EXPECT_EQ(1, tag);

        // Several built-in classes at once; each goes with its registrar.
        {
            // A second built-in class is added and removed with its own registrar without touching
            // kClsB's.
            const com::BuiltInClass other{kClsC, com::CreateClassFactory<Thing<4>>};
            EXPECT_EQ(S_OK, Create(kClsC, &tag));
            EXPECT_EQ(4, tag);
        }
        EXPECT_EQ(REGDB_E_CLASSNOTREG, Create(kClsC, &tag));
        EXPECT_EQ(S_OK, Create(kClsB, &tag));
    }
    EXPECT_EQ(REGDB_E_CLASSNOTREG, Create(kClsB, &tag));
}

TEST_F(ClassTableTest, ARegistrationServesOnlyTheContextsItWasMadeFor)
{
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(kClsA, Factory<5>().Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    int tag = 0;
    // An in-process-only request skips the local-server registration, while ALL and LOCAL_SERVER
    // both find it.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, Create(kClsA, &tag, CLSCTX_INPROC_SERVER));
    EXPECT_EQ(S_OK, Create(kClsA, &tag, CLSCTX_ALL));
    EXPECT_EQ(5, tag);
    EXPECT_EQ(S_OK, Create(kClsA, &tag, CLSCTX_LOCAL_SERVER));
    // A context of zero is an argument error, not a failed lookup.
    EXPECT_EQ(E_INVALIDARG, Create(kClsA, &tag, 0));
    EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));

    // A built-in class is in-process.
    const com::BuiltInClass builtIn{kClsA, com::CreateClassFactory<Thing<6>>};
    EXPECT_EQ(REGDB_E_CLASSNOTREG, Create(kClsA, &tag, CLSCTX_LOCAL_SERVER));
    EXPECT_EQ(S_OK, Create(kClsA, &tag, CLSCTX_INPROC_SERVER));
}

TEST_F(ClassTableTest, ArgumentErrors)
{
    ComPtr<IClassFactory> factory = Factory<1>();
    // Seeded with a non-zero value so the next check shows that a failed registration zeroes the
    // cookie.
    DWORD cookie = 7;
    EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(kClsA, nullptr, CLSCTX_INPROC_SERVER, 0, &cookie));
    EXPECT_EQ(0u, cookie);
    EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(kClsA, factory.Get(), CLSCTX_INPROC_SERVER, 0, nullptr));
    // An unknown flag bit and a zero context are both refused before anything is stored.
    EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(kClsA, factory.Get(), CLSCTX_INPROC_SERVER, 0x100, &cookie));
    EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(kClsA, factory.Get(), 0, 0, &cookie));
    // None of the refused registrations kept a reference to the factory.
    EXPECT_EQ(1u, RefCount(factory.Get()));
    // Cookie 0 is never issued, so revoking it fails.
    EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(0));

    // Each entry point refuses a null out pointer with E_POINTER.
    EXPECT_EQ(E_POINTER, CoCreateInstance(kClsA, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
    EXPECT_EQ(E_POINTER, CoGetClassObject(kClsA, CLSCTX_ALL, nullptr, IID_IClassFactory, nullptr));
    EXPECT_EQ(E_POINTER, CoCreateInstanceFromProcessTable(kClsA, nullptr, IID_IUnknown, nullptr));

    // The factory's own answers come through unchanged.
    ASSERT_EQ(S_OK, CoRegisterClassObject(kClsA, factory.Get(), CLSCTX_INPROC_SERVER, 0, &cookie));
    // Seeded non-null so the check shows that a failing create clears the out pointer.
    void* p = reinterpret_cast<void*>(1);
    // The factory stands in only as a non-null outer object; Thing refuses aggregation and that
    // answer comes back unchanged.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(kClsA, factory.Get(), CLSCTX_ALL, IID_IUnknown, &p));
    EXPECT_EQ(nullptr, p);
    constexpr IID kNobody{0x3B9F1C4F, 0x1D2E, 0x4F00, {0x8A, 0x11, 0, 0, 0, 0, 0, 0xFF}};
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(kClsA, nullptr, CLSCTX_ALL, kNobody, &p));
    // CoGetClassObject passes through the factory's own QueryInterface failure for an IID that
    // nothing implements.
    EXPECT_EQ(E_NOINTERFACE, CoGetClassObject(kClsA, CLSCTX_ALL, nullptr, kNobody, &p));
    EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
}

TEST(ApartmentTest, InitialisationIsCountedPerThread)
{
    // A thread of its own, untouched by other tests.
    std::thread([] {
        // A thread's first initialisation returns S_OK; later ones in the same mode, CoInitialize
        // and OleInitialize included, return S_FALSE and each adds to the count.
        EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
        EXPECT_EQ(S_FALSE, OleInitialize(nullptr));
        // Asking for the other mode fails with RPC_E_CHANGED_MODE and is not counted; an unknown
        // flag bit is an argument error.
        EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        EXPECT_EQ(E_INVALIDARG, CoInitializeEx(nullptr, 0x100));

        // Another thread has its own count and mode.
        std::thread([] {
            // The inner thread starts uncounted, so it may choose the multithreaded mode although
            // the outer thread is apartment-threaded.
            EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE));
            // OleInitialize needs the apartment-threaded mode, so it is refused here and, like
            // every refused call, not counted.
            EXPECT_EQ(RPC_E_CHANGED_MODE, OleInitialize(nullptr));
            EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
            // These two calls balance this thread's two counted initialisations, the S_OK and the
            // S_FALSE.
            CoUninitialize();
            CoUninitialize();
        }).join();

        // The outer count was three; these two calls leave one, the next S_FALSE makes two, and
        // two more calls bring it to zero.
        OleUninitialize();
        CoUninitialize();
        // The change of mode was not counted: one more closes the thread.
        EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        CoUninitialize();
        CoUninitialize();
        CoUninitialize(); // unbalanced: ignored
        // With the count back at zero the thread may pick a new mode, so this returns S_OK.
        EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        CoUninitialize();
    }).join();
}

TEST_F(ClassTableTest, ClassIdentifierText)
{
    constexpr CLSID kClsid{0x1CB11142, 0x62C6, 0x11D4, {0xA2, 0x54, 0x00, 0x60, 0x08, 0x6E, 0x6D, 0x73}};
    LPOLESTR text = nullptr;
    ASSERT_EQ(S_OK, StringFromCLSID(kClsid, &text));
    // The text is braced, upper-case and dash-grouped, and CLSIDFromString reads it back to the
    // same value.
    EXPECT_EQ(u"{1CB11142-62C6-11D4-A254-0060086E6D73}", std::u16string(text));
    CLSID back = CLSID_NULL;
    EXPECT_EQ(S_OK, CLSIDFromString(text, &back));
    EXPECT_EQ(kClsid, back);
    // Strings from StringFromCLSID and StringFromIID come from the task allocator and are freed
    // with CoTaskMemFree.
    CoTaskMemFree(text);
    ASSERT_EQ(S_OK, StringFromIID(IID_IClassFactory, &text));
    EXPECT_EQ(u"{00000001-0000-0000-C000-000000000046}", std::u16string(text));
    CoTaskMemFree(text);

    // Lower-case hex digits parse as well.
    EXPECT_EQ(S_OK, CLSIDFromString(u"{1cb11142-62c6-11d4-a254-0060086e6d73}", &back));
    EXPECT_EQ(kClsid, back);

    struct Case {
        const char16_t* text;
        HRESULT expected;
    } cases[] = {
        {u"{1CB11142-62C6-11D4-A254-0060086E6D7}", CO_E_CLASSSTRING},   // short
        {u"{1CB11142-62C6-11D4-A254-0060086E6D733}", CO_E_CLASSSTRING}, // long
        {u"{1CB11142-62C6-11D4-A254-0060086E6D7G}", CO_E_CLASSSTRING},  // not hex
        {u"{1CB1114262C6-11D4-A254-0060086E6D73}", CO_E_CLASSSTRING},
        {u"1CB11142-62C6-11D4-A254-0060086E6D73", CO_E_CLASSSTRING}, // unbraced: no such ProgID
        {u"", CO_E_CLASSSTRING},
        {u"No.Such.ProgId", CO_E_CLASSSTRING},
    };
    // back is reset to kClsid before each case, so the check below shows that every failure writes
    // CLSID_NULL.
    for (const Case& c : cases) {
        back = kClsid;
        // The case index, taken from the pointer difference, names the failing row.
        EXPECT_EQ(c.expected, CLSIDFromString(c.text, &back)) << "case " << (&c - cases);
        EXPECT_EQ(CLSID_NULL, back);
    }
    back = kClsid;
    // A null string is accepted and yields CLSID_NULL.
    EXPECT_EQ(S_OK, CLSIDFromString(nullptr, &back));
    EXPECT_EQ(CLSID_NULL, back);
    // Null out pointers and a null ProgID are argument errors.
    EXPECT_EQ(E_INVALIDARG, CLSIDFromString(u"{1CB11142-62C6-11D4-A254-0060086E6D73}", nullptr));
    EXPECT_EQ(E_INVALIDARG, StringFromCLSID(kClsid, nullptr));
    EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(nullptr, &back));
    EXPECT_EQ(E_INVALIDARG, ProgIDFromCLSID(kClsid, nullptr));
}

} // namespace
