// Object helpers: QueryInterface identity, reference counts, the module
// count, the class factory, and enumerators.
#include "platform/com/comobject.h"
#include "platform/com/enum.h"
#include "platform/com/objidl.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test interface carries its identifier as kIid and has a protected destructor, so objects go
// away only through Release, never by delete on an interface pointer.
struct IA : IUnknown {
    static constexpr IID kIid{0x7E1F0001, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};
    virtual int A() = 0;

protected:
    ~IA() = default;
};
struct IB : IUnknown {
    static constexpr IID kIid{0x7E1F0002, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};
    virtual int B() = 0;

protected:
    ~IB() = default;
};
struct IOther : IUnknown {
    static constexpr IID kIid{0x7E1F0003, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};
    virtual int Other() = 0;

protected:
    ~IOther() = default;
};
// An identifier that no interface here answers.
constexpr IID kNobody{0x7E1F00FF, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};

// Counts destructor runs of Widget and Fussy; it is atomic because objects are handled from
// several threads, and tests reset it before use.
std::atomic<int> g_destroyed{0};

// Two interfaces, IPersist reached through IPersistStream, and one more
// answered by the lookup hook.
class Widget final : public com::ComObject<Widget, IA, IB, IPersistStream, com::Alias<IPersist, IPersistStream>>,
                     public IOther {
public:
    // IOther brings its own IUnknown: forward it to the object's.
    using ComObject::QueryInterface;
    // IOther adds a second IUnknown, and these overrides send its slots to ComObject, so both
    // bases share one reference count and one QueryInterface; the using-declaration keeps
    // ComObject's typed QueryInterface overload, called below with a single out pointer, visible
    // beside the override.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return ComObject::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return ComObject::AddRef(); }
    ULONG Release() override { return ComObject::Release(); }

    // Gives the IOther subobject for its IID and null for anything else.
    void* QueryOtherInterface(REFIID riid) noexcept
    {
        return riid == IidOf<IOther> ? static_cast<IOther*>(this) : nullptr;
    }

    int A() override { return 1; }
    int B() override { return 2; }
    int Other() override { return 3; }
    // Answers with CLSID_NULL so that a call through the IPersist alias succeeds.
    HRESULT GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_NULL;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    // Persistence members the tests never call fail with E_NOTIMPL.
    HRESULT Load(IStream*) override { return E_NOTIMPL; }
    HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

    ~Widget() override { g_destroyed.fetch_add(1); }
};

// Asks for IUnknown and releases that reference at once, keeping only the pointer value for
// identity comparison; it is null if the query failed.
IUnknown* Identity(IUnknown* p)
{
    IUnknown* unknown = nullptr;
    EXPECT_EQ(S_OK, p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    if (unknown) unknown->Release();
    return unknown;
}

TEST(ComObjectTest, EveryInterfaceHasTheSameIdentityAndReachesEveryOther)
{
    ComPtr<Widget> w = Widget::Make();
    // Each static_cast gives a different subobject address for the same object.
    IUnknown* faces[] = {static_cast<IA*>(w.Get()), static_cast<IB*>(w.Get()), static_cast<IPersistStream*>(w.Get()),
                         static_cast<IOther*>(w.Get())};
    // IPersist has no subobject of its own; it is answered through the IPersistStream alias.
    const IID* iids[] = {&IidOf<IA>, &IidOf<IB>, &IidOf<IPersistStream>, &IidOf<IPersist>, &IidOf<IOther>};
    IUnknown* identity = Identity(faces[0]);
    ASSERT_NE(nullptr, identity);
    for (IUnknown* face : faces) {
        EXPECT_EQ(identity, Identity(face));
        for (const IID* iid : iids) {
            void* p = nullptr;
            ASSERT_EQ(S_OK, face->QueryInterface(*iid, &p));
            // The same interface pointer whichever interface asked, and back
            // to the same identity.
            void* again = nullptr;
            // faces[3] is the IOther base, so the pointer from every face is also compared against
            // what that base returns.
            ASSERT_EQ(S_OK, faces[3]->QueryInterface(*iid, &again));
            EXPECT_EQ(p, again);
            EXPECT_EQ(identity, Identity(static_cast<IUnknown*>(p)));
            // Both successful queries took a reference, released here to keep the count balanced.
            static_cast<IUnknown*>(p)->Release();
            static_cast<IUnknown*>(again)->Release();
        }
    }
    ComPtr<IPersist> persist;
    // The typed overload takes the IID from the pointer type.
    ASSERT_EQ(S_OK, w->QueryInterface(persist.ReleaseAndGetAddressOf()));
    CLSID clsid;
    EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
    ComPtr<IOther> other;
    // IOther, answered by the hook rather than by the interface list, is reachable from IA too.
    ASSERT_EQ(S_OK, static_cast<IA*>(w.Get())->QueryInterface(other.ReleaseAndGetAddressOf()));
    EXPECT_EQ(3, other->Other());
}

TEST(ComObjectTest, QueryInterfaceFailures)
{
    ComPtr<Widget> w = Widget::Make();
    // Seeded non-null so the check shows that the failure clears it.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, w->QueryInterface(kNobody, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(E_POINTER, w->QueryInterface(IidOf<IA>, nullptr));
    // Failures take no reference.
    EXPECT_EQ(2u, w->AddRef());
    EXPECT_EQ(1u, w->Release());
}

TEST(ComObjectTest, CountsAndSingleDestruction)
{
    g_destroyed = 0;
    // Each live object adds one to the module count and gives it back when destroyed.
    const LONG before = com::ModuleCount().load();
    {
        ComPtr<Widget> w = Widget::Make();
        EXPECT_EQ(before + 1, com::ModuleCount().load());
        // Detach hands the single reference over to raw without releasing it.
        Widget* raw = w.Detach();
        // All interfaces share one count, which goes 1, 2, 3, 2, 1 and finally 0; the destructor
        // runs only at 0.
        EXPECT_EQ(2u, raw->AddRef());
        EXPECT_EQ(3u, static_cast<IB*>(raw)->AddRef());
        EXPECT_EQ(2u, static_cast<IOther*>(raw)->Release());
        EXPECT_EQ(1u, raw->Release());
        EXPECT_EQ(0, g_destroyed.load());
        EXPECT_EQ(0u, static_cast<IPersistStream*>(raw)->Release());
        EXPECT_EQ(1, g_destroyed.load());
    }
    EXPECT_EQ(before, com::ModuleCount().load());

    // Many threads taking and dropping references: destroyed exactly once,
    // by the last Release.
    g_destroyed = 0;
    ComPtr<Widget> shared = Widget::Make();
    std::vector<std::thread> threads;
    // Eight threads each make 20000 AddRef and Release pairs on the raw pointer; last holds a
    // reference throughout, so the count never reaches zero while they run.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([raw = shared.Get()] {
            for (int i = 0; i < 20000; ++i) {
                raw->AddRef();
                raw->Release();
            }
        });
    ComPtr<Widget> last = shared;
    // Dropping shared before the threads finish leaves last as the only lasting reference.
    shared = nullptr;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(0, g_destroyed.load());
    // Releasing last after the join is the final Release and destroys the object exactly once.
    last = nullptr;
    EXPECT_EQ(1, g_destroyed.load());
    EXPECT_EQ(before, com::ModuleCount().load());
}

// Fallible set-up: refuses when told to.
std::atomic<bool> g_refuse{false};
// When g_refuse is set, FinalConstruct fails and CreateInstance returns that failure.
class Fussy final : public com::ComObject<Fussy, IA> {
public:
    HRESULT FinalConstruct() { return g_refuse ? E_ACCESSDENIED : S_OK; }
    int A() override { return 7; }
    ~Fussy() override { g_destroyed.fetch_add(1); }
};

TEST(ComObjectTest, ClassFactoryCreates)
{
    const LONG before = com::ModuleCount().load();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, com::CreateClassFactory<Fussy>(IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()));
    EXPECT_EQ(before + 1, com::ModuleCount().load()); // a live factory keeps the module

    ComPtr<IA> a;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IidOf<IA>, a.ReleaseAndGetVoidAddressOf()));
    EXPECT_EQ(7, a->A());
    a = nullptr;

    g_destroyed = 0;
    // Aggregation is refused before any object is built, while an unknown IID and a refused
    // FinalConstruct each build an object and then destroy it, so made ends at 2.
    struct Case {
        IUnknown* outer;
        const IID* iid;
        bool refuse;
        HRESULT expected;
    } cases[] = {
        {factory.Get(), &IID_IUnknown, false, CLASS_E_NOAGGREGATION},
        {nullptr, &kNobody, false, E_NOINTERFACE},
        {nullptr, &IidOf<IA>, true, E_ACCESSDENIED},
    };
    int made = 0;
    for (const Case& c : cases) {
        g_refuse = c.refuse;
        // Seeded non-null so each failure is seen to clear the out pointer.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.expected, factory->CreateInstance(c.outer, *c.iid, &p));
        EXPECT_EQ(nullptr, p);
        if (c.expected != CLASS_E_NOAGGREGATION) ++made;
    }
    g_refuse = false;
    EXPECT_EQ(made, g_destroyed.load()); // every refused object is gone
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IidOf<IA>, nullptr));

    // LockServer(TRUE) keeps the module count raised after the factory is released, and a new
    // factory's LockServer(FALSE) gives that count back.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory = nullptr;
    EXPECT_EQ(before + 1, com::ModuleCount().load());
    ASSERT_EQ(S_OK, com::CreateClassFactory<Fussy>(IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()));
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory = nullptr;
    // If nothing else was alive before the test, the module reports idle once everything is gone.
    EXPECT_TRUE(before != 0 || com::ModuleIsIdle());
    EXPECT_EQ(before, com::ModuleCount().load());
}

// Enumerators.

std::vector<STATSTG> Elements(std::initializer_list<const char16_t*> names)
{
    // Each name is duplicated with CoTaskMemStrDup, and the type rises by one per item from
    // STGTY_STREAM, so a to d carry STGTY_STREAM through STGTY_STREAM + 3.
    std::vector<STATSTG> items;
    DWORD type = STGTY_STREAM;
    for (const char16_t* name : names) {
        STATSTG s{};
        s.pwcsName = CoTaskMemStrDup(name, std::char_traits<char16_t>::length(name));
        s.type = type++;
        items.push_back(s);
    }
    return items;
}

std::vector<std::u16string> TakeNames(STATSTG* got, ULONG count)
{
    // Copies each name handed out by Next and frees the returned string, because every fetched
    // item is the caller's to free.
    std::vector<std::u16string> names;
    for (ULONG i = 0; i < count; ++i) {
        names.emplace_back(got[i].pwcsName);
        CoTaskMemFree(got[i].pwcsName);
    }
    return names;
}

using Names = std::vector<std::u16string>;

TEST(EnumeratorTest, NextSkipResetAndClone)
{
    ComPtr<IEnumSTATSTG> e;
    ASSERT_EQ(S_OK, com::CreateEnumerator<com::CopyStatStg>(Elements({u"a", u"b", u"c", u"d"}), &e));
    STATSTG got[4] = {};
    // Seeded so the checks show that Next writes the count.
    ULONG fetched = 99;
    // A null fetched count is allowed only when asking for one item; asking for two returns
    // E_INVALIDARG below.
    ASSERT_EQ(S_OK, e->Next(1, got, nullptr)); // one at a time needs no count
    EXPECT_EQ(Names{u"a"}, TakeNames(got, 1));
    // Skips b, which leaves the position at c.
    EXPECT_EQ(S_OK, e->Skip(1));

    ComPtr<IEnumSTATSTG> clone;
    // The clone starts at the same position, c, and moves independently.
    ASSERT_EQ(S_OK, e->Clone(&clone));

    // Four are asked for but only c and d remain, so S_FALSE comes with a count of 2.
    ASSERT_EQ(S_FALSE, e->Next(4, got, &fetched));
    EXPECT_EQ(2u, fetched);
    EXPECT_EQ((Names{u"c", u"d"}), TakeNames(got, fetched));
    // got[1] is d, the fourth item, so its type is STGTY_STREAM + 3; the field stays readable
    // after its name was freed.
    EXPECT_EQ(DWORD{STGTY_STREAM + 3}, got[1].type);
    EXPECT_EQ(S_FALSE, e->Next(1, got, &fetched));
    EXPECT_EQ(0u, fetched);

    // The clone kept its own position over the same items.
    ASSERT_EQ(S_OK, clone->Next(2, got, &fetched));
    EXPECT_EQ((Names{u"c", u"d"}), TakeNames(got, fetched));

    EXPECT_EQ(S_OK, e->Reset());
    // Skipping past the end returns S_FALSE and leaves the enumerator at the end, while skipping
    // exactly the four items returns S_OK.
    EXPECT_EQ(S_FALSE, e->Skip(5));
    EXPECT_EQ(S_FALSE, e->Next(1, got, &fetched));
    EXPECT_EQ(S_OK, e->Reset());
    EXPECT_EQ(S_OK, e->Skip(4));
    // Reset's result is not checked here.
    e->Reset();
    ASSERT_EQ(S_OK, e->Next(4, got, &fetched));
    EXPECT_EQ((Names{u"a", u"b", u"c", u"d"}), TakeNames(got, fetched));

    EXPECT_EQ(E_INVALIDARG, e->Next(2, got, nullptr));
    EXPECT_EQ(E_POINTER, e->Next(1, nullptr, &fetched));
    EXPECT_EQ(E_POINTER, e->Clone(nullptr));
    // Asking for zero items succeeds and fetches nothing.
    EXPECT_EQ(S_OK, e->Next(0, got, &fetched));
    EXPECT_EQ(0u, fetched);
}

// An enumerator interface over IA pointers, built by CreateEnumerator with CopyInterface<IA>.
struct IEnumA : IUnknown {
    static constexpr IID kIid{0x7E1F0010, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};
    virtual HRESULT Next(ULONG count, IA** items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumA** clone) = 0;

protected:
    ~IEnumA() = default;
};

TEST(EnumeratorTest, InterfaceItemsAndTheOwnerLiveAsLongAsTheEnumerator)
{
    g_destroyed = 0;
    std::vector<IA*> items;
    for (int i = 0; i < 2; ++i)
        items.push_back(Widget::Make().Detach()); // the references move in
    ComPtr<Widget> owner = Widget::Make();
    ComPtr<IEnumA> e;
    // The third argument is an owner that the enumerator keeps alive, so dropping the test's
    // reference destroys nothing.
    ASSERT_EQ(S_OK, com::CreateEnumerator<com::CopyInterface<IA>>(std::move(items), &e, static_cast<IA*>(owner.Get())));
    owner = nullptr;
    EXPECT_EQ(0, g_destroyed.load());

    IA* got[2] = {};
    ULONG fetched = 0;
    // Next hands out a reference of the caller's own to each item.
    ASSERT_EQ(S_OK, e->Next(2, got, &fetched));
    ComPtr<IEnumA> clone;
    // The clone shares the enumerator's items, so releasing e destroys nothing.
    ASSERT_EQ(S_OK, e->Clone(&clone));
    e = nullptr;
    EXPECT_EQ(0, g_destroyed.load()); // the clone holds the snapshot
    clone = nullptr;
    EXPECT_EQ(1, g_destroyed.load()); // the owner went; the items handed out live on
    EXPECT_EQ(1, got[0]->A());
    got[0]->Release();
    got[1]->Release();
    // Releasing the two handed-out references destroys the items, bringing the count to 3.
    EXPECT_EQ(3, g_destroyed.load());
}

// Hands out items until the one marked 0, which it cannot copy.
struct CopyUnlessZero {
    // Copies made and not yet destroyed.
    static inline int live = 0;
    // The out item is nulled first so a failed copy leaves nothing to destroy; an item pointing at
    // 0 fails with E_OUTOFMEMORY.
    static HRESULT Copy(int** to, int* const* from) noexcept
    {
        *to = nullptr;
        if (**from == 0) return E_OUTOFMEMORY;
        *to = *from;
        ++live;
        return S_OK;
    }
    static void Destroy(int** item) noexcept
    {
        // Only a non-null item counts as a live copy.
        if (*item) --live;
        *item = nullptr;
    }
};

// Enumerator interface over int pointers, used with CopyUnlessZero.
struct IEnumInt : IUnknown {
    static constexpr IID kIid{0x7E1F0011, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};
    virtual HRESULT Next(ULONG count, int** items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumInt** clone) = 0;

protected:
    ~IEnumInt() = default;
};

TEST(EnumeratorTest, AFailedCopyHandsOutNothingAndKeepsThePosition)
{
    int values[] = {1, 2, 0, 4};
    std::vector<int*> items{&values[0], &values[1], &values[2], &values[3]};
    ComPtr<IEnumInt> e;
    ASSERT_EQ(S_OK, com::CreateEnumerator<CopyUnlessZero>(std::move(items), &e));
    int* got[4] = {};
    ULONG fetched = 9;
    // The first item is copied and then destroyed by hand, and live is reset so the next call
    // starts counting from zero.
    EXPECT_EQ(S_OK, e->Next(1, got, &fetched));
    CopyUnlessZero::Destroy(&got[0]);
    CopyUnlessZero::live = 0;
    // The copy of the second item succeeds and the third item, which holds 0, fails; the copy
    // already made is destroyed and none is reported fetched.
    EXPECT_EQ(E_OUTOFMEMORY, e->Next(3, got, &fetched));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(0, CopyUnlessZero::live); // what was copied before the failure was given back
    // The failed call did not move the position, so the second item comes next.
    EXPECT_EQ(S_OK, e->Next(1, got, &fetched));
    EXPECT_EQ(&values[1], got[0]); // still at the second item
}

} // namespace
