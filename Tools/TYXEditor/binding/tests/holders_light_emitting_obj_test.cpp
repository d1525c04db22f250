// The LightEmittingObj holder over real luminaire objects behind a test
// hook, paired with a real validator: load, the setter protocol, texts, the
// LampData and PhotometricObj children and the luminaire maintenance table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "Tools/TYXEditor/binding/validate_kinds.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"
#include "platform/com/oleauto.h"
#include "platform/com/taskmem.h"

using luminaire::testing::Hook;
using Holder = CTYXHolderLightEmittingObj;

namespace {

constexpr LANGID kGerman = 1031;
constexpr LANGID kEnglish = 1033;
constexpr LANGID kFrench = 1036;
constexpr LANGID kItalian = 1040;

// Sets every member to a value that differs from the type's zero value, so each getter's answer
// can be traced to the model. Factor list i is environment i of the table, in the same position
// order as the unsorted intervals. So sorting by interval has to carry each factor with its
// interval: 5000 is stored second, so its row takes the second entry of lists 0 to 3, giving 0.95,
// 0.9, 0.85, 0.8.
luminaire::LightEmittingObjModel FullModel()
{
    luminaire::LightEmittingObjModel m;
    m.name = u"Spot";
    m.dimValue = 40;
    m.position = {1, 0, 3};
    m.rotation = {10, 20, 30};
    m.size = {0.5, 0.25, 0.125};
    m.shape2D = 2;
    m.tiltMin = -10;
    m.tiltMax = 20;
    m.tiltDist = 5;
    m.rotMin = -30;
    m.rotMax = 40;
    m.rotDist = 10;
    m.ldcRotation = 15;
    m.lumDistType = 2;
    m.heightC0 = 1;
    m.heightC90 = 2;
    m.heightC180 = 3;
    m.heightC270 = 4;
    m.displayName = {{kGerman, u"Strahler"}, {kEnglish, u"Spotlight"}, {kFrench, u"Projecteur"}};
    m.id = 77;
    m.extraLong = 5;
    // Stored out of order: the holder answers it sorted.
    m.maintenanceIntervals = std::vector<double>{20000, 5000, 10000};
    m.maintenanceFactors[0] = std::vector<double>{0.7, 0.95, 0.9};
    m.maintenanceFactors[1] = std::vector<double>{0.6, 0.9, 0.8};
    m.maintenanceFactors[2] = std::vector<double>{0.5, 0.85, 0.7};
    m.maintenanceFactors[3] = std::vector<double>{0.4, 0.8, 0.6};
    // Two LampData entries with different lamp counts, so the holder's children can be told apart
    // by GetNoLamps.
    m.lampData.resize(2);
    m.lampData[0].noLamps = 1;
    m.lampData[1].noLamps = 2;
    luminaire::PhotometricObjModel p;
    p.name = u"LDC";
    m.photometric = p;
    return m;
}

// EXPECT is used rather than ASSERT because gtest's fatal assertions only compile in functions
// returning void. A failed create is reported, and a null pointer comes back.
ComPtr<ILightEmittingObj2> MakeLeo(const luminaire::LightEmittingObjModel& m)
{
    ComPtr<ILightEmittingObj2> p;
    EXPECT_EQ(luminaire::CreateLightEmittingObj(m, IID_ILightEmittingObj2, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

// Creates a real LampData object that is not part of any luminaire. Tests use it both as a new
// child and as an object the holder must not find.
ComPtr<ILampData> MakeLamp(LONG noLamps)
{
    luminaire::LampDataModel m;
    m.noLamps = noLamps;
    ComPtr<ILampData> p;
    EXPECT_EQ(luminaire::CreateLampData(m, IID_ILampData, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

// Creates a real PhotometricObj with a given name, so the replacement and the previous one can be
// told apart by GetName.
ComPtr<IPhotometricObj> MakePhotometric(const std::u16string& name)
{
    luminaire::PhotometricObjModel m;
    m.name = name;
    ComPtr<IPhotometricObj> p;
    EXPECT_EQ(luminaire::CreatePhotometricObj(m, IID_IPhotometricObj, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

// Gives back the object a holder wraps, or null for a null holder without calling it. Tests
// compare these against objects read from the real luminaire.
ComPtr<IUnknown> ObjectOf(const CTYXHolder* holder)
{
    ComPtr<IUnknown> p;
    if (holder) {
        EXPECT_EQ(holder->GetObject(p.ReleaseAndGetAddressOf()), S_OK);
    }
    return p;
}

// The same real object, through a hook's wrapper or not.
bool Same(IUnknown* a, IUnknown* b)
{
    // The hook may hand out its own wrapper, so each side is first unwrapped by Hook::Inner. It is
    // then asked for IUnknown, whose pointer is what COM identity compares.
    auto identity = [](IUnknown* p) {
        ComPtr<IUnknown> u;
        if (p) Hook::Inner(p)->QueryInterface(IID_IUnknown, u.ReleaseAndGetVoidAddressOf());
        return u;
    };
    ComPtr<IUnknown> ua = identity(a);
    // The check on ua means two null or unreadable sides never count as the same object.
    return ua && ua == identity(b);
}

// The getter allocates the block with task memory and hands ownership to the caller. This helper
// copies the count doubles out and then frees the block.
std::vector<double> Block(LONG count, DOUBLE* block)
{
    std::vector<double> v(block, block + count);
    CoTaskMemFree(block);
    return v;
}

// Answers nullopt when the read fails, so a list the object does not have is told apart from an
// empty one.
std::optional<std::vector<double>> Intervals(ILightEmittingObj2* o)
{
    LONG n = 0;
    DOUBLE* b = nullptr;
    if (o->get_MaintenanceIntervals(&n, &b) != S_OK) return std::nullopt;
    return Block(n, b);
}

// Environment picks one of the four factor lists, 0 to 3, the same index as maintenanceFactors in
// the model.
std::optional<std::vector<double>> Factors(ILightEmittingObj2* o, LONG environment)
{
    LONG n = 0;
    DOUBLE* b = nullptr;
    if (o->get_MaintenanceFactors(environment, &n, &b) != S_OK) return std::nullopt;
    return Block(n, b);
}

using Doubles = std::vector<double>;

// Hears what the document would: every code-2 notification, with a copy of
// its hint.
struct Recorder {
    // Other observer codes are ignored and return 0 like the recorded ones. Each hint is cloned so
    // the recorder owns its own copy after the call returns.
    int Handle(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
    {
        if (code != kCodeMemberChanged) return 0;
        senders.push_back(sender);
        hints.push_back(hint ? hint->Clone(hint) : nullptr);
        return 0;
    }
    // dynamic_cast gives null both when nothing was recorded and when the last hint is of another
    // class. So ASSERT_TRUE on the result also checks the hint's kind.
    template <class T> T* Last() const
    {
        return hints.empty() ? nullptr : dynamic_cast<T*>(hints.back().get());
    }
    void Clear()
    {
        senders.clear();
        hints.clear();
    }

    std::vector<CTYXHolder*> senders;
    std::vector<std::unique_ptr<CTYXMemberUnit>> hints;
    // The container the holder is given at Init. It forwards each notification to Handle on this
    // recorder.
    CTYXHolderContainerObj<Recorder, &Recorder::Handle> container{this};
};

// One LightEmittingObj behind a hook, its holder loaded and paired with its
// validator as the DataItem holder would pair it. The recorder outlives the
// validator, the validator the holder.
class LeoHolder : public testing::Test {
protected:
    // Every test starts from FullModel. Tests that need another model call Load again, which tears
    // this one down first.
    void SetUp() override { Load(FullModel()); }

    // The holder is loaded from the hook before the validator exists, and only Init links holder,
    // validator and recorder. The hook's log and the recordings are then cleared, so counts in a
    // test start from what the test itself does.
    void Load(const luminaire::LightEmittingObjModel& m)
    {
        // Torn down in the reverse of build order, so the holder goes before the validator and the
        // hook it was paired with.
        holder.reset();
        validator.reset();
        hook.reset();
        real = MakeLeo(m);
        hook = std::make_unique<Hook>(real);
        holder = std::make_unique<Holder>();
        ASSERT_EQ(holder->SetObject(hook->Unknown()), S_OK);
        validator = std::make_unique<CTYXValidateLEO>();
        ASSERT_FALSE(FAILED(validator->Init(hook->Unknown())));
        holder->Init(&recorder.container, validator.get());
        hook->ClearLog();
        recorder.Clear();
    }
    // Reads the real object directly, not through the hook, so the read is neither logged nor hit
    // by FailMethod. It answers -1 if the call leaves the count unset.
    LONG LampCount() const
    {
        LONG n = -1;
        real->get_LampDataCount(&n);
        return n;
    }
    // Also goes past the hook to see which PhotometricObj the luminaire itself holds after a
    // replace or remove.
    ComPtr<IPhotometricObj> PhotometricOfObject() const
    {
        ComPtr<IPhotometricObj> p;
        EXPECT_EQ(real->get_PhotometricObj(p.ReleaseAndGetAddressOf()), S_OK);
        return p;
    }
    // Counts writes of the maintenance table that went through the hook. Zero shows a refusal
    // happened before any write reached the object.
    LONG PutCount() const
    {
        return static_cast<LONG>(hook->Count("put_MaintenanceIntervals") + hook->Count("put_MaintenanceFactors"));
    }

    Recorder recorder;
    ComPtr<ILightEmittingObj2> real;
    std::unique_ptr<Hook> hook;
    std::unique_ptr<CTYXValidateLEO> validator;
    std::unique_ptr<Holder> holder;
};

} // namespace

// ---------------------------------------------------------------------------
// Load

TEST_F(LeoHolder, LoadCachesEveryMemberTextAndChild)
{
    const Holder& h = *holder;
    EXPECT_EQ(h.GetName(), u"Spot");
    const std::vector<std::pair<double, double>> numbers = {
        {h.GetDimValue(), 40},   {double(h.GetShape2D()), 2}, {h.GetTiltMin(), -10},    {h.GetTiltMax(), 20},
        {h.GetTiltDist(), 5},    {h.GetRotMin(), -30},        {h.GetRotMax(), 40},      {h.GetRotDist(), 10},
        {h.GetLDCRotation(), 15}, {double(h.GetLumDistType()), 2}, {h.GetHeightC0(), 1}, {h.GetHeightC90(), 2},
        {h.GetHeightC180(), 3},  {h.GetHeightC270(), 4},
    };
    for (std::size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i].first, numbers[i].second) << "member " << i;
    TYX_VECTOR3 v{};
    h.GetPosition(&v);
    EXPECT_EQ(Doubles({v.x, v.y, v.z}), Doubles({1, 0, 3}));
    h.GetRotation(&v);
    EXPECT_EQ(Doubles({v.x, v.y, v.z}), Doubles({10, 20, 30}));
    h.GetSize(&v);
    EXPECT_EQ(Doubles({v.x, v.y, v.z}), Doubles({0.5, 0.25, 0.125}));
    EXPECT_EQ(h.GetIsEmergency(), 0);
    // ExtraLong is only written; the ID is asked for when wanted.
    EXPECT_EQ(h.GetExtraLong(), 0);

    // The vector starts holding kItalian to show that GetLanguages replaces its contents rather
    // than appending to them.
    std::vector<LANGID> languages{kItalian};
    h.GetLanguages(languages);
    EXPECT_EQ(languages, (std::vector<LANGID>{kGerman, kEnglish, kFrench}));
    EXPECT_EQ(h.GetDisplayNameText(kFrench), u"Projecteur");
    // Asking for a language the holder does not hold overwrites the output with an empty text
    // rather than leaving "old".
    std::u16string text = u"old";
    h.GetDisplayNameText(&text, kItalian);
    EXPECT_EQ(text, u"");
    ASSERT_TRUE(h.FindText(kGerman));
    EXPECT_EQ(h.FindText(kGerman)->GetText0(), u"Strahler");
    EXPECT_EQ(h.FindText(kItalian), nullptr);

    // Children: the LampData holders in the object's order, then the
    // PhotometricObj holder, which answers every index past them.
    ASSERT_EQ(h.GetChildCount(), 3);
    ASSERT_EQ(h.GetLampDataCount(), 2);
    EXPECT_EQ(h.GetLampData(0)->GetNoLamps(), 1);
    EXPECT_EQ(h.GetLampData(1)->GetNoLamps(), 2);
    EXPECT_EQ(h.GetChild(0), h.GetLampData(0));
    EXPECT_EQ(h.GetChild(1), h.GetLampData(1));
    ASSERT_TRUE(h.GetPhotometricObj());
    EXPECT_EQ(h.GetPhotometricObj()->GetName(), u"LDC");
    EXPECT_EQ(h.GetChild(2), h.GetPhotometricObj());
    // Index 7 is far past the children, yet it answers the PhotometricObj. A negative index
    // answers null.
    EXPECT_EQ(h.GetChild(7), h.GetPhotometricObj());
    EXPECT_EQ(h.GetChild(-1), nullptr);
    // No parent link from this holder; the validators paired by position.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.GetChild(i)->GetParent(), nullptr);
        EXPECT_EQ(h.GetChild(i)->GetValidator(), validator->GetChildAt(i));
    }
}

TEST_F(LeoHolder, FindHolderAndObjectIdentity)
{
    ComPtr<IUnknown> own = ObjectOf(holder.get());
    // The holder finds itself by the object it wraps, and IsSameObject accepts that pointer.
    EXPECT_EQ(holder->FindHolder(own.Get()), holder.get());
    EXPECT_TRUE(holder->IsSameObject(own.Get()));
    // Through another interface of the same object.
    ComPtr<ILightEmittingObj3> third;
    ASSERT_EQ(own->QueryInterface(IID_ILightEmittingObj3, third.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_TRUE(holder->IsSameObject(third.Get()));

    ComPtr<IUnknown> lamp1 = ObjectOf(holder->GetLampData(1));
    EXPECT_EQ(holder->FindHolder(lamp1.Get()), holder->GetLampData(1));
    ComPtr<IUnknown> photometric = ObjectOf(holder->GetPhotometricObj());
    EXPECT_EQ(holder->FindHolder(photometric.Get()), holder->GetPhotometricObj());
    // A LampData object that is not in this luminaire has no holder in the tree, and null finds
    // nothing.
    EXPECT_EQ(holder->FindHolder(MakeLamp(3).Get()), nullptr);
    EXPECT_EQ(holder->FindHolder(nullptr), nullptr);
    // A null out pointer is refused with E_POINTER rather than written through.
    EXPECT_EQ(holder->GetObject(nullptr), E_POINTER);
}

TEST_F(LeoHolder, RefusedSizeReadLoadsValuesAndTextsWithoutChildren)
{
    // Only the size read fails. SetObject reports that result, yet the name, the heights and the
    // texts read before it are still cached. Child loading is skipped, shown by get_LampDataCount
    // never being called.
    hook->FailMethod("LightEmittingObj.get_Size", E_ACCESSDENIED);
    Holder fresh;
    EXPECT_EQ(fresh.SetObject(hook->Unknown()), E_ACCESSDENIED);
    EXPECT_EQ(fresh.GetName(), u"Spot");
    EXPECT_EQ(fresh.GetHeightC270(), 4);
    EXPECT_EQ(fresh.GetDisplayNameText(kEnglish), u"Spotlight");
    EXPECT_EQ(fresh.GetChildCount(), 0);
    EXPECT_EQ(fresh.GetChild(0), nullptr);
    EXPECT_EQ(hook->Count("get_LampDataCount"), 0u);
}

TEST_F(LeoHolder, ObjectsOfAnotherKindAreRefused)
{
    Holder fresh;
    // Null is refused by both entry points, and so is a LampData object, which is not a
    // LightEmittingObj.
    EXPECT_EQ(fresh.SetObject(nullptr), E_INVALIDARG);
    EXPECT_EQ(fresh.LoadFromObject(nullptr), E_INVALIDARG);
    EXPECT_EQ(fresh.SetObject(MakeLamp(1).Get()), E_INVALIDARG);
    // With no object set, reading values and loading children fail with E_FAIL.
    EXPECT_EQ(fresh.ReadValues(), E_FAIL);
    EXPECT_EQ(fresh.LoadChildren(), E_FAIL);
    // When the hook denies ILightEmittingObj2, the holder counts the hook as an object of another
    // kind.
    hook->RefuseInterface(IID_ILightEmittingObj2);
    EXPECT_EQ(fresh.SetObject(hook->Unknown()), E_INVALIDARG);
    ComPtr<IUnknown> none;
    // GetObject on a holder without an object fails and leaves the out pointer null.
    EXPECT_EQ(fresh.GetObject(none.ReleaseAndGetAddressOf()), E_FAIL);
    EXPECT_FALSE(none);
    // A holder without an object writes nothing and announces nothing.
    EXPECT_NE(fresh.SetDimValue(1), S_OK);
    EXPECT_NE(fresh.AddLMF(1000, 0.5, 0.5, 0.5, 0.5), S_OK);
}

// ---------------------------------------------------------------------------
// Setters

TEST_F(LeoHolder, EveryScalarSetterWritesCachesAndAnnouncesItsBit)
{
    // Each row pairs a setter with the holder's cached getter, the object's own getter, the mask
    // bit it must announce, and a value unlike FullModel's. Bits missing from the table belong to
    // other members: 0x1 children, 0x4 name, 0x1000 position, 0x20000 rotation, 0x40000 size,
    // 0x200000 table, 0x400000 ID, 0x800000 display name.
    struct Row {
        const char* name;
        std::function<HRESULT(Holder&, double)> set;
        std::function<double(const Holder&)> cached;
        std::function<double(ILightEmittingObj2*)> stored;
        MemberBit bit;
        double value;
    };
// The object getter's variable starts at -1, so a getter that fails yields a value no row expects.
#define DOUBLE_ROW(Member, bit, value)                                                                        \
    Row{#Member, [](Holder& h, double x) { return h.Set##Member(x); },                                      \
        [](const Holder& h) { return h.Get##Member(); },                                                    \
        [](ILightEmittingObj2* o) {                                                                         \
            DOUBLE d = -1;                                                                                  \
            o->get_##Member(&d);                                                                            \
            return d;                                                                                       \
        },                                                                                                  \
        bit, value}
// LONG members pass through the row's double. Every LONG value in the table is whole, so the cast
// back is exact.
#define LONG_ROW(Member, bit, value)                                                                          \
    Row{#Member, [](Holder& h, double x) { return h.Set##Member(static_cast<LONG>(x)); },                   \
        [](const Holder& h) { return double(h.Get##Member()); },                                            \
        [](ILightEmittingObj2* o) {                                                                         \
            LONG l = -1;                                                                                    \
            o->get_##Member(&l);                                                                            \
            return double(l);                                                                               \
        },                                                                                                  \
        bit, value}
    const Row rows[] = {
        DOUBLE_ROW(DimValue, 0x2, 55),       LONG_ROW(Shape2D, 0x8, 1),           DOUBLE_ROW(TiltMin, 0x10, -12.5),
        DOUBLE_ROW(TiltMax, 0x20, 33),       DOUBLE_ROW(TiltDist, 0x40, 7.5),     DOUBLE_ROW(RotMin, 0x80, -45),
        DOUBLE_ROW(RotMax, 0x100, 45),       DOUBLE_ROW(RotDist, 0x200, 15),      DOUBLE_ROW(LDCRotation, 0x400, 90),
        LONG_ROW(LumDistType, 0x800, 8),     LONG_ROW(ExtraLong, 0x2000, 123456), DOUBLE_ROW(HeightC0, 0x4000, 0.5),
        DOUBLE_ROW(HeightC90, 0x8000, 1.5),  DOUBLE_ROW(HeightC180, 0x10000, 2.5),
        DOUBLE_ROW(HeightC270, 0x80000, 3.5),
    };
#undef DOUBLE_ROW
#undef LONG_ROW
    // The holder is not reset between rows, so each row also shows that a setter leaves the
    // members set by earlier rows alone.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder.Clear();
        // A row passes only if the setter returns S_OK and the value lands in both the cache and
        // the object, with exactly one announcement.
        ASSERT_EQ(row.set(*holder, row.value), S_OK);
        EXPECT_EQ(row.cached(*holder), row.value);
        EXPECT_EQ(row.stored(real.Get()), row.value);
        ASSERT_EQ(recorder.hints.size(), 1u);
        EXPECT_EQ(recorder.senders[0], holder.get());
        EXPECT_EQ(recorder.hints[0]->GetMask(), row.bit);
        // Scalar setters send a plain CTYXMemberUnit, with no payload beyond the mask, unlike the
        // vector setters below.
        EXPECT_EQ(recorder.hints[0]->GetRuntimeClass(), RUNTIME_CLASS(CTYXMemberUnit));
    }

    recorder.Clear();
    // The name is a string, so it is checked outside the table, with bit 0x4.
    ASSERT_EQ(holder->SetName(u"Downlight"), S_OK);
    EXPECT_EQ(holder->GetName(), u"Downlight");
    com::BStr name;
    ASSERT_EQ(real->get_Name(name.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(name.View(), u"Downlight");
    ASSERT_EQ(recorder.hints.size(), 1u);
    EXPECT_EQ(recorder.hints[0]->GetMask(), 0x4u);
}

TEST_F(LeoHolder, AVectorComponentWritesTheWholeVectorAndNamesItsAxis)
{
    struct Row {
        const char* name;
        HRESULT (Holder::*set)(double);
        TYX_VECTOR3 (Holder::*cached)() const;
        HRESULT (ILightEmittingObj::*stored)(TYX_VECTOR3*);
        MemberBit bit;
        // The axis value 1, 2 or 4 is what the hint carries to name the changed component.
        LONG axis;
    };
    const Row rows[] = {
        {"PositionX", &Holder::SetPositionX, &Holder::GetPosition, &ILightEmittingObj::get_Position, 0x1000, 1},
        {"PositionY", &Holder::SetPositionY, &Holder::GetPosition, &ILightEmittingObj::get_Position, 0x1000, 2},
        {"PositionZ", &Holder::SetPositionZ, &Holder::GetPosition, &ILightEmittingObj::get_Position, 0x1000, 4},
        {"RotationX", &Holder::SetRotationX, &Holder::GetRotation, &ILightEmittingObj::get_Rotation, 0x20000, 1},
        {"RotationY", &Holder::SetRotationY, &Holder::GetRotation, &ILightEmittingObj::get_Rotation, 0x20000, 2},
        {"RotationZ", &Holder::SetRotationZ, &Holder::GetRotation, &ILightEmittingObj::get_Rotation, 0x20000, 4},
        {"SizeX", &Holder::SetSizeX, &Holder::GetSize, &ILightEmittingObj::get_Size, 0x40000, 1},
        {"SizeY", &Holder::SetSizeY, &Holder::GetSize, &ILightEmittingObj::get_Size, 0x40000, 2},
        {"SizeZ", &Holder::SetSizeZ, &Holder::GetSize, &ILightEmittingObj::get_Size, 0x40000, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder.Clear();
        // The expected vector starts from the current cache, so the two untouched components must
        // survive the write.
        TYX_VECTOR3 expected = ((*holder).*row.cached)();
        // The values 3, 4 and 6 differ per axis. Rows build on each other: Position goes from
        // {1,0,3} to {3,0,3}, then {3,4,3}, then {3,4,6}.
        const double value = 2.0 + row.axis;
        (row.axis == 1 ? expected.x : row.axis == 2 ? expected.y : expected.z) = value;
        ASSERT_EQ(((*holder).*row.set)(value), S_OK);
        const TYX_VECTOR3 cached = ((*holder).*row.cached)();
        EXPECT_EQ(Doubles({cached.x, cached.y, cached.z}), Doubles({expected.x, expected.y, expected.z}));
        TYX_VECTOR3 stored{};
        ASSERT_EQ(((*real.Get()).*row.stored)(&stored), S_OK);
        EXPECT_EQ(Doubles({stored.x, stored.y, stored.z}), Doubles({expected.x, expected.y, expected.z}));
        // Vector setters announce a CTYXMemberLong whose value names the axis. Last also checks
        // the hint is of that class.
        auto* hint = recorder.Last<CTYXMemberLong>();
        ASSERT_TRUE(hint);
        EXPECT_EQ(recorder.hints.size(), 1u);
        EXPECT_EQ(hint->GetMask(), row.bit);
        EXPECT_EQ(hint->GetValue(), row.axis);
    }
}

TEST_F(LeoHolder, ARefusedWriteKeepsTheCacheAndTellsNobody)
{
    // Each refused write returns the hook's result unchanged, whatever that result is.
    hook->FailMethod("put_Position", E_ACCESSDENIED);
    hook->FailMethod("put_TiltMax", E_INVALIDARG);
    hook->FailMethod("put_Name", E_OUTOFMEMORY);
    hook->FailMethod("put_ID", E_ACCESSDENIED);
    hook->FailMethod("put_DisplayName", E_ACCESSDENIED);
    EXPECT_EQ(holder->SetPositionY(2.0), E_ACCESSDENIED);
    EXPECT_EQ(holder->SetTiltMax(30), E_INVALIDARG);
    EXPECT_EQ(holder->SetName(u"Other"), E_OUTOFMEMORY);
    EXPECT_EQ(holder->SetID(9), E_ACCESSDENIED);
    EXPECT_EQ(holder->SetDisplayName(u"Anders", kGerman), E_ACCESSDENIED);
    // The cached values after the refusals are still FullModel's.
    const TYX_VECTOR3 p = holder->GetPosition();
    EXPECT_EQ(Doubles({p.x, p.y, p.z}), Doubles({1, 0, 3}));
    EXPECT_EQ(holder->GetTiltMax(), 20);
    EXPECT_EQ(holder->GetName(), u"Spot");
    EXPECT_EQ(holder->GetID(), 77);
    EXPECT_EQ(holder->GetDisplayNameText(kGerman), u"Strahler");
    EXPECT_TRUE(recorder.hints.empty());

    // The object's own refusal of a value out of its range.
    hook->ClearHooks();
    EXPECT_EQ(holder->SetDimValue(150), E_INVALIDARG);
    EXPECT_EQ(holder->GetDimValue(), 40);
    EXPECT_TRUE(recorder.hints.empty());
}

TEST_F(LeoHolder, TheIdIsAskedOfTheObjectEachTime)
{
    // 77 is the ID from FullModel.
    EXPECT_EQ(holder->GetID(), 77);
    ASSERT_EQ(holder->SetID(5), S_OK);
    auto* hint = recorder.Last<CTYXMemberLong>();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->GetMask(), 0x400000u);
    EXPECT_EQ(hint->GetValue(), 5);
    // The ID is written straight to the real object, past the holder. The holder answers 9, so
    // GetID reads the object rather than a cache.
    ASSERT_EQ(real->put_ID(9), S_OK);
    EXPECT_EQ(holder->GetID(), 9);
    // A refused read answers the value last written.
    hook->FailMethod("get_ID", E_ACCESSDENIED);
    EXPECT_EQ(holder->GetID(), 5);

    // A fresh holder has written no ID, so while get_ID is still refused it answers 0.
    Holder fresh;
    ASSERT_EQ(fresh.SetObject(hook->Unknown()), S_OK);
    EXPECT_EQ(fresh.GetID(), 0);
}

// ---------------------------------------------------------------------------
// Texts

TEST_F(LeoHolder, TiltMinAndANewLanguageShareBit0x10)
{
    // SetTiltMin and AddLanguage both announce 0x10, so a receiver cannot tell the two changes
    // apart by the mask alone.
    ASSERT_EQ(holder->SetTiltMin(-5), S_OK);
    auto record = std::make_unique<CTextInLightEmittingObj>();
    record->SetLanguage(kItalian);
    record->SetTextAt(0, u"Proiettore");
    ASSERT_EQ(holder->AddLanguage(record), S_OK);
    // On success AddLanguage takes ownership and leaves the caller's pointer empty.
    EXPECT_FALSE(record);
    ASSERT_EQ(recorder.hints.size(), 2u);
    EXPECT_EQ(recorder.hints[0]->GetMask(), 0x10u);
    EXPECT_EQ(recorder.hints[1]->GetMask(), 0x10u);
    com::BStr text;
    ASSERT_EQ(real->get_DisplayName(kItalian, text.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(text.View(), u"Proiettore");
    EXPECT_EQ(holder->GetDisplayNameText(kItalian), u"Proiettore");

    // A language already held: refused, the record stays with the caller.
    auto again = std::make_unique<CTextInLightEmittingObj>();
    again->SetLanguage(kGerman);
    EXPECT_EQ(holder->AddLanguage(again), E_INVALIDARG);
    EXPECT_TRUE(again);
    // The refused add sends no third announcement.
    EXPECT_EQ(recorder.hints.size(), 2u);
}

TEST_F(LeoHolder, SetDisplayNameAnnouncesTheLanguage)
{
    ASSERT_EQ(holder->SetDisplayName(u"Scheinwerfer", kGerman), S_OK);
    EXPECT_EQ(holder->GetDisplayNameText(kGerman), u"Scheinwerfer");
    com::BStr text;
    ASSERT_EQ(real->get_DisplayName(kGerman, text.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(text.View(), u"Scheinwerfer");
    auto* hint = recorder.Last<CTYXMemberText>();
    ASSERT_TRUE(hint);
    // The display name announces a CTYXMemberText carrying the language it changed, with bit
    // 0x800000.
    EXPECT_EQ(hint->GetMask(), 0x800000u);
    EXPECT_EQ(hint->GetLanguage(), kGerman);

    // Only languages of the holder.
    recorder.Clear();
    EXPECT_EQ(holder->SetDisplayName(u"Proiettore", kItalian), E_INVALIDARG);
    // Only the earlier German write reached the object. The Italian one was refused before any
    // write.
    EXPECT_EQ(hook->Count("put_DisplayName"), 1u);
    EXPECT_TRUE(recorder.hints.empty());
}

// ---------------------------------------------------------------------------
// LampData children

TEST_F(LeoHolder, LampDataInAndOutKeepHoldersObjectAndValidatorsInStep)
{
    CTYXHolder* first = holder->GetLampData(0);
    CTYXHolder* second = holder->GetLampData(1);
    ComPtr<ILampData> added = MakeLamp(3);
    // AddChild with a LampData object adds it to the object and creates its holder. The holder is
    // appended after the existing LampData children.
    ASSERT_EQ(holder->AddChild(added.Get()), S_OK);
    ASSERT_EQ(holder->GetLampDataCount(), 3);
    EXPECT_EQ(LampCount(), 3);
    EXPECT_EQ(holder->GetLampData(2)->GetNoLamps(), 3);
    // The PhotometricObj holder moves to index 3, after the three LampData holders.
    EXPECT_EQ(holder->GetChild(3), holder->GetPhotometricObj());
    EXPECT_EQ(validator->GetLampDataCount(), 3);
    EXPECT_EQ(holder->GetLampData(2)->GetValidator(), validator->GetLampDataAt(2));
    EXPECT_EQ(holder->GetLampData(2)->GetParent(), nullptr);
    auto* hint = recorder.Last<CTYXMemberObj>();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->GetMask(), 0x1u);
    EXPECT_EQ(hint->IsAdded(), 1);
    // Compared by identity, because the hint's object and the created one may differ only by the
    // hook's wrapper.
    EXPECT_TRUE(Same(hint->Object(), added.Get()));

    // The first goes out: the others move up, in the object as well.
    std::unique_ptr<CTYXHolder> out;
    // Ownership of the removed holder passes to out. It leaves detached, with no validator and no
    // observers.
    ASSERT_EQ(holder->RemoveChildHolder(first, &out), S_OK);
    EXPECT_EQ(out.get(), first);
    EXPECT_EQ(out->GetValidator(), nullptr);
    EXPECT_EQ(out->Observers().GetCount(), 0u);
    EXPECT_EQ(holder->GetChild(0), second);
    EXPECT_EQ(LampCount(), 2);
    EXPECT_EQ(validator->GetLampDataCount(), 2);
    EXPECT_EQ(holder->GetLampData(0)->GetValidator(), validator->GetLampDataAt(0));
    hint = recorder.Last<CTYXMemberObj>();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->IsAdded(), 0);

    // The command puts it back: it comes in at the end.
    std::unique_ptr<CTYXHolder> back = std::move(out);
    // InsertChildHolder takes ownership and empties back. The holder is appended at index 2, and
    // its validator is the validator's LampData at index 2.
    ASSERT_EQ(holder->InsertChildHolder(back), S_OK);
    EXPECT_FALSE(back);
    EXPECT_EQ(holder->GetChild(2), first);
    EXPECT_EQ(holder->GetLampData(2)->GetNoLamps(), 1);
    EXPECT_EQ(first->GetValidator(), validator->GetLampDataAt(2));

    // Removing every LampData draws the validator's error.
    for (int i = holder->GetLampDataCount() - 1; i >= 0; --i) {
        std::unique_ptr<CTYXHolder> gone;
        ASSERT_EQ(holder->RemoveLampData(holder->GetLampData(i), &gone), S_OK);
    }
    EXPECT_EQ(LampCount(), 0);
    // Only the PhotometricObj child remains.
    EXPECT_EQ(holder->GetChildCount(), 1);
    EXPECT_TRUE(holder->HasErrors());
}

TEST_F(LeoHolder, LampDataRefusalsChangeNothing)
{
    // A holder whose object reports an index that another holder holds.
    auto stranger = std::make_unique<CTYXHolderLampData>();
    ComPtr<IUnknown> firstObject = ObjectOf(holder->GetLampData(0));
    // The stranger wraps the same object as child 0 but is not itself in the tree. The remove
    // fails with E_FAIL and out stays empty.
    ASSERT_EQ(stranger->LoadFromObject(firstObject.Get()), S_OK);
    std::unique_ptr<CTYXHolder> out;
    EXPECT_EQ(holder->RemoveChildHolder(stranger.get(), &out), E_FAIL);
    EXPECT_FALSE(out);
    EXPECT_EQ(LampCount(), 2);

    // The object refuses the add or the remove: its result, nothing moves.
    hook->FailMethod("AddLampData", E_ACCESSDENIED);
    hook->FailMethod("LightEmittingObj.RemoveLampData", E_UNEXPECTED);
    auto fresh = std::make_unique<CTYXHolderLampData>();
    ASSERT_EQ(fresh->LoadFromObject(MakeLamp(4).Get()), S_OK);
    std::unique_ptr<CTYXHolder> child = std::move(fresh);
    CTYXHolder* kept = child.get();
    // A refused insert leaves the holder with the caller, shown by the pointer being unchanged.
    EXPECT_EQ(holder->InsertChildHolder(child), E_ACCESSDENIED);
    EXPECT_EQ(child.get(), kept);
    EXPECT_EQ(holder->AddChild(MakeLamp(5).Get()), E_ACCESSDENIED);
    EXPECT_EQ(holder->RemoveChildHolder(holder->GetLampData(1), &out), E_UNEXPECTED);
    EXPECT_FALSE(out);
    EXPECT_EQ(holder->GetLampDataCount(), 2);
    EXPECT_EQ(LampCount(), 2);
    EXPECT_EQ(validator->GetLampDataCount(), 2);
    EXPECT_TRUE(recorder.hints.empty());

    // Neither a child kind nor a child.
    std::unique_ptr<CTYXHolder> other = std::make_unique<Holder>();
    // A LightEmittingObj holder is not a child kind. It is refused and stays with the caller, and
    // the same holds for an empty pointer.
    EXPECT_EQ(holder->InsertChildHolder(other), E_INVALIDARG);
    EXPECT_TRUE(other);
    std::unique_ptr<CTYXHolder> none;
    EXPECT_EQ(holder->InsertChildHolder(none), E_INVALIDARG);
    EXPECT_EQ(holder->RemoveChildHolder(other.get(), &out), E_INVALIDARG);
    EXPECT_EQ(holder->AddChild(nullptr), E_INVALIDARG);
    // The luminaire's own object is not a child kind either.
    EXPECT_EQ(holder->AddChild(real.Get()), E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// The PhotometricObj child

TEST_F(LeoHolder, ReplacingThePhotometricObjHandsBackThePreviousHolder)
{
    CTYXHolderPhotometricObj* previous = holder->GetPhotometricObj();
    ComPtr<IUnknown> previousObject = ObjectOf(previous);
    ComPtr<IPhotometricObj> replacement = MakePhotometric(u"New");
    auto fresh = std::make_unique<CTYXHolderPhotometricObj>();
    ASSERT_EQ(fresh->SetObject(replacement.Get()), S_OK);
    CTYXHolderPhotometricObj* incoming = fresh.get();
    std::unique_ptr<CTYXHolder> slot = std::move(fresh);

    // For a PhotometricObj, InsertChildHolder is a swap: slot comes back holding the previous
    // holder.
    ASSERT_EQ(holder->InsertChildHolder(slot), S_OK);
    EXPECT_EQ(slot.get(), previous);
    EXPECT_EQ(holder->GetPhotometricObj(), incoming);
    EXPECT_EQ(holder->GetChild(2), incoming);
    EXPECT_TRUE(Same(PhotometricOfObject().Get(), replacement.Get()));
    ASSERT_TRUE(validator->GetPhotometricObj());
    EXPECT_TRUE(validator->GetPhotometricObj()->IsSameObject(replacement.Get()));
    EXPECT_EQ(incoming->GetValidator(), validator->GetPhotometricObj());
    // The one handed back keeps no link into the tree.
    EXPECT_EQ(previous->GetValidator(), nullptr);
    EXPECT_EQ(previous->GetContainer(), nullptr);
    EXPECT_EQ(previous->Observers().GetCount(), 0u);
    auto* hint = recorder.Last<CTYXMemberObj>();
    ASSERT_TRUE(hint);
    // The swap sends exactly one announcement, an add of the new object. No separate removal of
    // the old one is announced.
    EXPECT_EQ(recorder.hints.size(), 1u);
    EXPECT_EQ(hint->GetMask(), 0x1u);
    EXPECT_EQ(hint->IsAdded(), 1);
    EXPECT_TRUE(Same(hint->Object(), replacement.Get()));

    // Undo puts the previous one back the same way.
    ASSERT_EQ(holder->ReplacePhotometricObj(slot), S_OK);
    EXPECT_EQ(slot.get(), incoming);
    EXPECT_EQ(holder->GetPhotometricObj(), previous);
    EXPECT_TRUE(Same(PhotometricOfObject().Get(), previousObject.Get()));
    EXPECT_EQ(previous->GetValidator(), validator->GetPhotometricObj());
    EXPECT_EQ(incoming->GetValidator(), nullptr);

    // Refused by the object: the holder stays with the caller.
    recorder.Clear();
    hook->FailMethod("put_PhotometricObj", E_ACCESSDENIED);
    // slot still holds the incoming holder, and GetPhotometricObj is still the previous one.
    EXPECT_EQ(holder->ReplacePhotometricObj(slot), E_ACCESSDENIED);
    EXPECT_EQ(slot.get(), incoming);
    EXPECT_EQ(holder->GetPhotometricObj(), previous);
    EXPECT_TRUE(recorder.hints.empty());
}

TEST_F(LeoHolder, AddChildOfAPhotometricObjToALeoWithoutOne)
{
    auto m = FullModel();
    m.photometric.reset();
    Load(m);
    // With no PhotometricObj, indices past the LampData children answer null, unlike the full
    // model where they answer the PhotometricObj.
    EXPECT_EQ(holder->GetChildCount(), 2);
    EXPECT_EQ(holder->GetChild(2), nullptr);
    EXPECT_EQ(holder->GetChild(9), nullptr);
    // The validator reports the missing PhotometricObj as an error.
    EXPECT_TRUE(holder->HasErrors());

    ComPtr<IPhotometricObj> added = MakePhotometric(u"First");
    // AddChild with a PhotometricObj object creates its holder and pairs it with the validator's
    // new child. This clears the error.
    ASSERT_EQ(holder->AddChild(added.Get()), S_OK);
    EXPECT_EQ(holder->GetChildCount(), 3);
    ASSERT_TRUE(holder->GetPhotometricObj());
    EXPECT_EQ(holder->GetPhotometricObj()->GetName(), u"First");
    EXPECT_TRUE(Same(PhotometricOfObject().Get(), added.Get()));
    EXPECT_EQ(holder->GetPhotometricObj()->GetValidator(), validator->GetPhotometricObj());
    EXPECT_FALSE(holder->HasErrors());

    // Inserting the first one by holder hands back nothing.
    Load(m);
    auto fresh = std::make_unique<CTYXHolderPhotometricObj>();
    ASSERT_EQ(fresh->SetObject(MakePhotometric(u"Second").Get()), S_OK);
    std::unique_ptr<CTYXHolder> slot = std::move(fresh);
    // There was no previous holder, so slot comes back empty.
    ASSERT_EQ(holder->InsertChildHolder(slot), S_OK);
    EXPECT_FALSE(slot);
    EXPECT_EQ(holder->GetPhotometricObj()->GetName(), u"Second");
}

TEST_F(LeoHolder, RemovePhotometricObjFollowsTheObject)
{
    CTYXHolderPhotometricObj* photometric = holder->GetPhotometricObj();
    const std::size_t observers = photometric->Observers().GetCount();
    std::unique_ptr<CTYXHolder> out;
    // The object still holds it: the holder stays in the tree, attached.
    EXPECT_EQ(holder->RemoveChildHolder(photometric, &out), E_FAIL);
    EXPECT_FALSE(out);
    EXPECT_EQ(holder->GetPhotometricObj(), photometric);
    // Its observer count is unchanged, so the holder stays attached in the tree.
    EXPECT_EQ(photometric->Observers().GetCount(), observers);
    EXPECT_TRUE(recorder.hints.empty());

    // Once the object has let it go, the holder leaves without a further
    // write to the object.
    ComPtr<IUnknown> object = ObjectOf(photometric);
    // The PhotometricObj is cleared straight on the real object, past the holder, and the log is
    // then cleared. Any put counted afterwards could only come from the holder.
    ASSERT_EQ(real->put_PhotometricObj(nullptr), S_OK);
    hook->ClearLog();
    ASSERT_EQ(holder->RemoveChildHolder(photometric, &out), S_OK);
    EXPECT_EQ(out.get(), photometric);
    EXPECT_EQ(hook->Count("put_PhotometricObj"), 0u);
    EXPECT_EQ(holder->GetPhotometricObj(), nullptr);
    EXPECT_EQ(holder->GetChildCount(), 2);
    EXPECT_EQ(photometric->GetValidator(), nullptr);
    EXPECT_EQ(validator->GetPhotometricObj(), nullptr);
    auto* hint = recorder.Last<CTYXMemberObj>();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->IsAdded(), 0);
    EXPECT_TRUE(Same(hint->Object(), object.Get()));
    // The luminaire is without a PhotometricObj again, so the validator's error returns.
    EXPECT_TRUE(holder->HasErrors());

    // Not (any more) this holder's child.
    std::unique_ptr<CTYXHolder> again;
    // The removed holder is no longer a child, so removing it again fails with E_FAIL and hands
    // nothing back.
    EXPECT_EQ(holder->RemovePhotometricObj(out.get(), &again), E_FAIL);
    EXPECT_FALSE(again);
}

// ---------------------------------------------------------------------------
// The luminaire maintenance table

TEST_F(LeoHolder, TheTableIsReadWholeAndAnsweredByInterval)
{
    std::vector<TYX_LMF> rows;
    // Each row is an interval followed by its factors for environments 0 to 3, sorted by interval
    // regardless of the stored order.
    ASSERT_EQ(holder->GetLMFArray(rows), S_OK);
    EXPECT_EQ(rows, (std::vector<TYX_LMF>{{5000, 0.95, 0.9, 0.85, 0.8},
                                          {10000, 0.9, 0.8, 0.7, 0.6},
                                          {20000, 0.7, 0.6, 0.5, 0.4}}));
    // A second read into a vector that is no longer empty is refused, so the output must start
    // empty. The same holds for the map.
    EXPECT_EQ(holder->GetLMFArray(rows), E_INVALIDARG);
    Holder::LMFMap map;
    ASSERT_EQ(holder->GetLMFMap(map), S_OK);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(holder->GetLMFMap(map), E_INVALIDARG);

    TYX_LMF row{};
    EXPECT_TRUE(holder->GetLMF(10000, &row));
    EXPECT_EQ(row, (TYX_LMF{10000, 0.9, 0.8, 0.7, 0.6}));
    // Lookup is by exact interval: 10000.001 finds no row.
    EXPECT_FALSE(holder->GetLMF(10000.001, &row));

    // Nothing is cached: a change in the object shows at once.
    double intervals[] = {1000};
    // Only the interval list is replaced, leaving three factors per list. The single interval 1000
    // pairs with the first entry of each list, so veryClean, environment 0, is 0.7.
    ASSERT_EQ(real->put_MaintenanceIntervals(1, intervals), S_OK);
    EXPECT_FALSE(holder->GetLMF(10000, &row));
    EXPECT_TRUE(holder->GetLMF(1000, &row));
    EXPECT_EQ(row.veryClean, 0.7);

    // Without the table interface there is no table.
    hook->RefuseInterface(IID_ILightEmittingObj3);
    EXPECT_FALSE(holder->GetLMF(1000, &row));
    Holder::LMFMap none;
    EXPECT_NE(holder->GetLMFMap(none), S_OK);
    EXPECT_NE(holder->AddLMF(2000, 0.5, 0.5, 0.5, 0.5), S_OK);
    EXPECT_EQ(PutCount(), 0);
}

TEST_F(LeoHolder, ShortOrMissingFactorListsLeaveZero)
{
    auto m = FullModel();
    // A factor pairs with the interval at the same stored position. The single 0.5 therefore goes
    // with 20000, the first interval stored, and after sorting it shows on the last row. The
    // missing list 3 yields 0 on every row.
    m.maintenanceFactors[2] = std::vector<double>{0.5};
    m.maintenanceFactors[3].reset();
    Load(m);
    std::vector<TYX_LMF> rows;
    ASSERT_EQ(holder->GetLMFArray(rows), S_OK);
    EXPECT_EQ(rows, (std::vector<TYX_LMF>{{5000, 0.95, 0.9, 0, 0},
                                          {10000, 0.9, 0.8, 0, 0},
                                          {20000, 0.7, 0.6, 0.5, 0}}));
}

TEST_F(LeoHolder, TableEditsWriteAscendingRowsAndAnnounceTheKey)
{
    // The whole table is written back in ascending order: intervals {5000,10000,15000,20000}, and
    // environment 0 becomes {0.95,0.9,0.8,0.7} with the new 0.8 in third place.
    ASSERT_EQ(holder->AddLMF(15000, 0.8, 0.7, 0.6, 0.5), S_OK);
    EXPECT_EQ(Intervals(real.Get()), (Doubles{5000, 10000, 15000, 20000}));
    EXPECT_EQ(Factors(real.Get(), 0), (Doubles{0.95, 0.9, 0.8, 0.7}));
    EXPECT_EQ(Factors(real.Get(), 3), (Doubles{0.8, 0.6, 0.5, 0.4}));
    auto* hint = recorder.Last<CTYXMemberLMF>();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->GetMask(), 0x200000u);
    EXPECT_EQ(hint->GetKey(), 15000);
    // An add announces its interval with param 0 and value 0. The change and the remove below
    // announce param -1.
    EXPECT_EQ(hint->GetParam(), 0);
    EXPECT_EQ(hint->GetValue(), 0.0);

    // Another row under an interval in use: refused before any write.
    recorder.Clear();
    hook->ClearLog();
    // Adding a duplicate interval, or removing an interval not in the table, gives E_INVALIDARG.
    EXPECT_EQ(holder->AddLMF(10000, 0.1, 0.1, 0.1, 0.1), E_INVALIDARG);
    EXPECT_EQ(holder->RemoveLMF(12345), E_INVALIDARG);
    EXPECT_EQ(PutCount(), 0);
    EXPECT_TRUE(recorder.hints.empty());

    // A change moves the row to its new interval.
    ASSERT_EQ(holder->ChangeLMF(TYX_LMF{30000, 0.5, 0.4, 0.3, 0.2}, 10000), S_OK);
    EXPECT_EQ(Intervals(real.Get()), (Doubles{5000, 15000, 20000, 30000}));
    EXPECT_EQ(Factors(real.Get(), 2), (Doubles{0.85, 0.6, 0.5, 0.3}));
    hint = recorder.Last<CTYXMemberLMF>();
    ASSERT_TRUE(hint);
    // The announced key is the row's new interval, not the old one.
    EXPECT_EQ(hint->GetKey(), 30000);
    EXPECT_EQ(hint->GetParam(), -1);

    // Environment 1 keeps 15000→0.7, 20000→0.6, 30000→0.4 once 5000 is gone.
    ASSERT_EQ(holder->RemoveLMF(5000), S_OK);
    EXPECT_EQ(Intervals(real.Get()), (Doubles{15000, 20000, 30000}));
    EXPECT_EQ(Factors(real.Get(), 1), (Doubles{0.7, 0.6, 0.4}));
    hint = recorder.Last<CTYXMemberLMF>();
    ASSERT_TRUE(hint);
    // A remove announces the interval that was taken out.
    EXPECT_EQ(hint->GetKey(), 5000);
    EXPECT_EQ(hint->GetParam(), -1);
}

// A NaN compares equivalent to every key of a map: used as a key it must
// match no row rather than all of them.
TEST_F(LeoHolder, ANaNIntervalMatchesNoRow)
{
    const double nan = std::nan("");
    TYX_LMF row{};
    EXPECT_FALSE(holder->GetLMF(nan, &row));
    EXPECT_EQ(holder->RemoveLMF(nan), E_INVALIDARG);
    EXPECT_EQ(holder->ChangeLMF(TYX_LMF{30000, 0.5, 0.4, 0.3, 0.2}, nan), E_INVALIDARG);
    EXPECT_EQ(holder->AddLMF(nan, 0.5, 0.5, 0.5, 0.5), E_INVALIDARG);
    EXPECT_EQ(PutCount(), 0);
    EXPECT_TRUE(recorder.hints.empty());
    // The object still holds its intervals in the original stored order, so nothing was written
    // back.
    EXPECT_EQ(Intervals(real.Get()), (Doubles{20000, 5000, 10000}));
}

TEST_F(LeoHolder, TheFirstRowStartsATable)
{
    auto m = FullModel();
    m.maintenanceIntervals.reset();
    for (auto& f : m.maintenanceFactors)
        f.reset();
    Load(m);
    Holder::LMFMap map;
    // With no table in the object, reading or removing gives E_FAIL, not the E_INVALIDARG of an
    // unknown interval.
    EXPECT_EQ(holder->GetLMFMap(map), E_FAIL);
    EXPECT_EQ(holder->RemoveLMF(1000), E_FAIL);
    EXPECT_EQ(PutCount(), 0);

    // Adding to a luminaire with no table creates a one-row table: one interval and one factor per
    // environment.
    ASSERT_EQ(holder->AddLMF(1000, 0.9, 0.8, 0.7, 0.6), S_OK);
    EXPECT_EQ(Intervals(real.Get()), (Doubles{1000}));
    EXPECT_EQ(Factors(real.Get(), 3), (Doubles{0.6}));
    ASSERT_EQ(holder->RemoveLMF(1000), S_OK);
    std::vector<TYX_LMF> rows;
    // Once the only row is gone, the read no longer succeeds and leaves rows empty.
    EXPECT_NE(holder->GetLMFArray(rows), S_OK);
    EXPECT_TRUE(rows.empty());
}

TEST_F(LeoHolder, AFailedTableReadChangesNothing)
{
    // Each table read that fails makes add, change and remove return that same result.
    const std::pair<const char*, HRESULT> reads[] = {
        {"get_MaintenanceIntervals", E_ACCESSDENIED},
        {"get_MaintenanceFactors", E_ACCESSDENIED},
        {"get_MaintenanceFactors", E_OUTOFMEMORY},
    };
    for (const auto& [method, result] : reads) {
        SCOPED_TRACE(method);
        // The hooks are cleared per row, so only one read fails at a time.
        hook->ClearHooks();
        hook->ClearLog();
        hook->FailMethod(method, result);
        EXPECT_EQ(holder->AddLMF(15000, 0.5, 0.5, 0.5, 0.5), result);
        EXPECT_EQ(holder->ChangeLMF(TYX_LMF{5000, 0.5, 0.5, 0.5, 0.5}, 5000), result);
        EXPECT_EQ(holder->RemoveLMF(5000), result);
        EXPECT_FALSE(holder->GetLMF(5000, nullptr));
        // A failed read stops an edit before any write and before any announcement.
        EXPECT_EQ(PutCount(), 0);
        EXPECT_TRUE(recorder.hints.empty());
    }
    EXPECT_EQ(Intervals(real.Get()), (Doubles{20000, 5000, 10000}));
}

TEST_F(LeoHolder, ARefusedWriteBackRestoresTheTableAsRead)
{
    auto m = FullModel();
    m.maintenanceFactors[3].reset(); // the restore keeps it without factors
    Load(m);
    // The intervals are written, the first factor list is refused.
    hook->FailMethod("put_MaintenanceFactors", E_INVALIDARG, 1);
    // The add reports E_FAIL, not the hook's E_INVALIDARG. The object is back to the table as
    // read: unsorted intervals, list 0 as stored, and list 3 still absent.
    EXPECT_EQ(holder->AddLMF(15000, 0.5, 0.5, 0.5, 0.5), E_FAIL);
    EXPECT_EQ(Intervals(real.Get()), (Doubles{20000, 5000, 10000}));
    EXPECT_EQ(Factors(real.Get(), 0), (Doubles{0.7, 0.95, 0.9}));
    EXPECT_EQ(Factors(real.Get(), 3), std::nullopt);
    EXPECT_TRUE(recorder.hints.empty());

    // The restore refused as well: its result, and the pages are told to
    // read the table again.
    hook->FailMethod("put_MaintenanceFactors", E_ACCESSDENIED);
    // Here the restore fails too, the result is that of the refused write, and, unlike the refused
    // add above, an announcement is still sent.
    EXPECT_EQ(holder->RemoveLMF(5000), E_ACCESSDENIED);
    auto* hint = recorder.Last<CTYXMemberLMF>();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->GetKey(), 5000);
    EXPECT_EQ(hint->GetParam(), -1);
}

TEST_F(LeoHolder, ExportXmlWritesTheObject)
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the trailing XXXXXX with a unique name and creates the directory, under
    // TMPDIR when it is set and non-empty, or /tmp otherwise.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/hold-leo-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern.data()));
    const std::filesystem::path dir(pattern);
    const std::filesystem::path file = dir / "leo.xml";
    const std::string utf8 = file.string();
    // The path is widened into UTF-16 one byte per unit.
    EXPECT_EQ(holder->ExportXml(std::u16string(utf8.begin(), utf8.end())), S_OK);
    EXPECT_TRUE(std::filesystem::exists(file));
    // The checks before this are non-fatal, so the directory is removed even when the export
    // fails.
    std::filesystem::remove_all(dir);
}
