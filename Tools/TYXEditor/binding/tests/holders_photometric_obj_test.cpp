// The PhotometricObj holder over a real object loaded from an Eulumdat
// file: the cache against the object, the setters with their bits, the
// values asked of the object each time, refused calls through a test hook.
#include <gtest/gtest.h>
#include "platform/testing/test_data.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "core_holders.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"
#include "platform/com/oleauto.h"
#include "platform/com/taskmem.h"

using core_test::CoreLog;
using core_test::CoreProbe;
using luminaire::testing::Hook;
using Bit = PhotometricObjMemberBit;

namespace {

// Widens byte by byte: each char becomes one char16_t of the same value, so paths made of plain
// ASCII keep their text.
std::u16string U16(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// 24 C planes of no symmetry, 37 gamma angles.
ComPtr<IPhotometricObj> FromEulumdat(const char* file = "no_symmetry.ldt")
{
    ComPtr<IPhotometricObj> p;
    // A helper that returns a value cannot use ASSERT, which only returns from void functions, so
    // failures are recorded with EXPECT and the test goes on with whatever object came back.
    EXPECT_EQ(luminaire::CreatePhotometricObj({}, IID_IPhotometricObj, p.ReleaseAndGetVoidAddressOf()), S_OK);
    // TestData resolves the name inside the test data tree; the path is also streamed into the
    // failure message below so a missing file shows where it was looked for.
    const std::string path = tyx::testing::TestData("ldt/" + std::string(file));
    com::BStr bpath(U16(path));
    EXPECT_EQ(p->LoadFromFile(bpath.Get()), S_OK) << path;
    // Descriptive strings the file leaves empty, so every getter has a value.
    com::BStr a(u"Maker"), b(u"Downlight 24"), c(u"Report 7"), d(u"http://example.org/d");
    // These four strings and the two numbers below are set after the load, so the tests can
    // compare holder getters against known literals ("Maker", 1.25, 2.5) instead of asking the
    // object.
    EXPECT_EQ(p->put_Manufacturer(a.Get()), S_OK);
    EXPECT_EQ(p->put_Name(b.Get()), S_OK);
    EXPECT_EQ(p->put_MeasureProtocol(c.Get()), S_OK);
    EXPECT_EQ(p->put_URL(d.Get()), S_OK);
    EXPECT_EQ(p->put_MeasureTilt(2.5), S_OK);
    EXPECT_EQ(p->put_CorrectionFactor(1.25), S_OK);
    return p;
}

// Returns the block the getter hands out as a vector, or an empty vector when the call fails or
// gives no block; the block is freed on every path.
std::vector<double> ArrayOf(IPhotometricObj* p, HRESULT (IPhotometricObj::*get)(LONG*, DOUBLE**))
{
    LONG n = 0;
    DOUBLE* block = nullptr;
    std::vector<double> v;
    if ((p->*get)(&n, &block) == S_OK && block) v.assign(block, block + n);
    // CoTaskMemFree accepts a null pointer, so the free needs no guard when the getter failed.
    CoTaskMemFree(block);
    return v;
}

// Reads one BSTR property through a member pointer and copies it into a u16string, so the caller
// does not have to manage the BSTR's lifetime.
std::u16string StringOf(IPhotometricObj* p, HRESULT (IPhotometricObj::*get)(BSTR*))
{
    com::BStr s;
    EXPECT_EQ((p->*get)(s.ReleaseAndGetAddressOf()), S_OK);
    return std::u16string(com::ViewOf(s.Get()));
}

// The value starts value-initialized, so a failed getter yields zero or false besides the recorded
// failure.
template <class T> T ValueOf(IPhotometricObj* p, HRESULT (IPhotometricObj::*get)(T*))
{
    T v{};
    EXPECT_EQ((p->*get)(&v), S_OK);
    return v;
}

// Records the code-2 notifications of one holder with their hint classes.
struct Heard {
    CoreLog log;
    CoreProbe probe{"p", log};
    std::vector<std::string> classes;
    // The probe logs each notification as "p:<code>:<bit>" into log; the callback below adds the
    // class of each hint.
    explicit Heard(CTYXHolder& holder)
    {
        // typeid on the dereferenced hint names the class of the object passed; a missing hint is
        // recorded as "null" so the list still shows one entry per call.
        probe.onCall = [this](CTYXHolder*, CTYXMemberUnit* hint, ObserverCode) {
            classes.push_back(hint ? typeid(*hint).name() : "null");
        };
        // Attached only after the holder is set up, so only notifications from later calls are
        // heard.
        holder.AttachObserver(probe.Observer());
    }
};

} // namespace

TEST(PhotometricObjHolder, LoadCachesEveryMemberAndListOfTheObject)
{
    ComPtr<IPhotometricObj> p = FromEulumdat();
    CTYXHolderPhotometricObj h;
    ASSERT_EQ(h.SetObject(p.Get()), S_OK);

    EXPECT_EQ(h.GetManufacturer(), u"Maker");
    EXPECT_EQ(h.GetName(), u"Downlight 24");
    EXPECT_EQ(h.GetMeasureProtocol(), u"Report 7");
    EXPECT_EQ(h.GetURL(), u"http://example.org/d");
    EXPECT_EQ(h.GetEta(), ValueOf(p.Get(), &IPhotometricObj::get_Eta));
    EXPECT_EQ(h.GetEtaA(), ValueOf(p.Get(), &IPhotometricObj::get_EtaA));
    EXPECT_EQ(h.GetEtaB(), ValueOf(p.Get(), &IPhotometricObj::get_EtaB));
    EXPECT_EQ(h.GetSymmetry(), ValueOf(p.Get(), &IPhotometricObj::get_Symmetry));
    EXPECT_EQ(h.GetDeltaC(), ValueOf(p.Get(), &IPhotometricObj::get_DeltaC));
    EXPECT_EQ(h.GetDeltaG(), ValueOf(p.Get(), &IPhotometricObj::get_DeltaG));
    EXPECT_EQ(h.GetCorrectionFactor(), 1.25);
    EXPECT_EQ(h.GetMeasureTilt(), 2.5);
    EXPECT_EQ(h.GetCutoffBelow(), ValueOf(p.Get(), &IPhotometricObj::get_CutoffBelow));
    EXPECT_EQ(h.GetCutoffAbove(), ValueOf(p.Get(), &IPhotometricObj::get_CutoffAbove));

    // The Eulumdat file holds ten direct ratios; indices 0 to 9 are valid and both neighbours
    // outside that range must give nullptr rather than a stale cell.
    ASSERT_EQ(h.GetDirectRatioCount(), 10);
    for (int i = 0; i < 10; ++i) {
        DOUBLE v = -1;
        ASSERT_EQ(p->GetDirectRatio(i, &v), S_OK);
        EXPECT_EQ(*h.GetDirectRatio(i), v) << i;
    }
    EXPECT_EQ(h.GetDirectRatio(10), nullptr);
    EXPECT_EQ(h.GetDirectRatio(-1), nullptr);

    EXPECT_EQ(h.GetCAngles(), ArrayOf(p.Get(), &IPhotometricObj::get_CAngles));
    EXPECT_EQ(h.GetGammaAngles(), ArrayOf(p.Get(), &IPhotometricObj::get_GammaAngles));
    const std::vector<double> half = ArrayOf(p.Get(), &IPhotometricObj::get_HalfValueAngles);
    EXPECT_FALSE(half.empty());
    EXPECT_EQ(h.GetHalfValueAngles(), half);
    EXPECT_EQ(h.GetHalfValueAngleCount(), static_cast<int>(half.size()));

    // The matrix is c-major: C plane 2, gamma angle 5 of 24 x 37 sits at
    // 2 * 37 + 5.
    ASSERT_EQ(h.GetCAngleCount(), 24);
    ASSERT_EQ(h.GetGammaAngleCount(), 37);
    ASSERT_EQ(h.GetIntensityCount(), 24 * 37);
    LONG nC = 0, nG = 0;
    DOUBLE* block = nullptr;
    ASSERT_EQ(p->get_Intensities(&nC, &nG, &block), S_OK);
    // The object's block holds nC times nG values, 24 × 37 = 888 here, which is what the holder's
    // flat list must equal in size and order.
    const std::vector<double> all(block, block + nC * nG);
    CoTaskMemFree(block);
    EXPECT_EQ(h.GetIntensities(), all);
    DOUBLE i25 = -1;
    ASSERT_EQ(p->GetIntensity(2, 5, &i25), S_OK);
    // C plane 2, gamma 5 is cell 2 × 37 + 5 = 79 of the flat list.
    EXPECT_EQ(*h.GetIntensityAt(2 * 37 + 5), i25);
    // Pointer equality: the two-index and the flat accessors must return the address of the same
    // cached cell, not copies.
    EXPECT_EQ(h.GetIntensity(2, 5), h.GetIntensityAt(79));
    // Index 24 is one past the last C plane and 37 one past the last gamma angle, so both calls
    // fall outside the matrix.
    EXPECT_EQ(h.GetIntensity(24, 0), nullptr);
    EXPECT_EQ(h.GetIntensity(0, 37), nullptr);
    // 24 × 37 = 888 is one past the last flat cell.
    EXPECT_EQ(h.GetIntensityAt(24 * 37), nullptr);

    // The maximum is the object's.
    EXPECT_EQ(h.GetIMax(), ValueOf(p.Get(), &IPhotometricObj::get_IMax));
    EXPECT_EQ(h.GetCIMax(), ValueOf(p.Get(), &IPhotometricObj::get_CIMax));
    EXPECT_EQ(h.GetGIMax(), ValueOf(p.Get(), &IPhotometricObj::get_GIMax));
    EXPECT_GT(h.GetIMax(), 0.0);
}

TEST(PhotometricObjHolder, LoadOfASymmetricFileKeepsTheMeasuredPlanes)
{
    ComPtr<IPhotometricObj> p = FromEulumdat("symmetry_to_c0c90c180c270.ldt");
    CTYXHolderPhotometricObj h;
    ASSERT_EQ(h.SetObject(p.Get()), S_OK);
    // A file with symmetry 4 keeps only the measured planes, so the cached C angles must match the
    // object's list and the matrix must be its C count times its gamma count.
    EXPECT_EQ(h.GetSymmetry(), 4);
    EXPECT_EQ(h.GetCAngles(), ArrayOf(p.Get(), &IPhotometricObj::get_CAngles));
    EXPECT_EQ(h.GetIntensityCount(), h.GetCAngleCount() * h.GetGammaAngleCount());
    EXPECT_EQ(h.GetIMax(), ValueOf(p.Get(), &IPhotometricObj::get_IMax));
}

TEST(PhotometricObjHolder, SettersWriteCacheAndAnnounceTheirBit)
{
    // One row per settable member: the call, a check of the holder's cache, a check of the object
    // behind it, and the bit the notification must carry.
    struct Row {
        const char* name;
        std::function<HRESULT(CTYXHolderPhotometricObj&)> set;
        std::function<bool(const CTYXHolderPhotometricObj&)> cached;
        std::function<bool(IPhotometricObj*)> stored;
        MemberBit bit;
    };
    const std::vector<Row> rows = {
        {"Manufacturer", [](auto& h) { return h.SetManufacturer(u"Other"); },
         [](const auto& h) { return h.GetManufacturer() == u"Other"; },
         [](IPhotometricObj* p) { return StringOf(p, &IPhotometricObj::get_Manufacturer) == u"Other"; },
         Bit::Manufacturer},
        {"Name", [](auto& h) { return h.SetName(u"N2"); }, [](const auto& h) { return h.GetName() == u"N2"; },
         [](IPhotometricObj* p) { return StringOf(p, &IPhotometricObj::get_Name) == u"N2"; }, Bit::Name},
        {"MeasureProtocol", [](auto& h) { return h.SetMeasureProtocol(u"R9"); },
         [](const auto& h) { return h.GetMeasureProtocol() == u"R9"; },
         [](IPhotometricObj* p) { return StringOf(p, &IPhotometricObj::get_MeasureProtocol) == u"R9"; },
         Bit::MeasureProtocol},
        {"URL", [](auto& h) { return h.SetURL(u""); }, [](const auto& h) { return h.GetURL().empty(); },
         [](IPhotometricObj* p) { return StringOf(p, &IPhotometricObj::get_URL).empty(); }, Bit::URL},
        {"Eta", [](auto& h) { return h.SetEta(61.5); }, [](const auto& h) { return h.GetEta() == 61.5; },
         [](IPhotometricObj* p) { return ValueOf(p, &IPhotometricObj::get_Eta) == 61.5; }, Bit::Eta},
        {"EtaA", [](auto& h) { return h.SetEtaA(12.25); }, [](const auto& h) { return h.GetEtaA() == 12.25; },
         [](IPhotometricObj* p) { return ValueOf(p, &IPhotometricObj::get_EtaA) == 12.25; }, Bit::EtaA},
        {"EtaB", [](auto& h) { return h.SetEtaB(49.25); }, [](const auto& h) { return h.GetEtaB() == 49.25; },
         [](IPhotometricObj* p) { return ValueOf(p, &IPhotometricObj::get_EtaB) == 49.25; }, Bit::EtaB},
        {"Symmetry", [](auto& h) { return h.SetSymmetry(3); }, [](const auto& h) { return h.GetSymmetry() == 3; },
         [](IPhotometricObj* p) { return ValueOf(p, &IPhotometricObj::get_Symmetry) == 3; }, Bit::Symmetry},
        {"DeltaC", [](auto& h) { return h.SetDeltaC(7.5); }, [](const auto& h) { return h.GetDeltaC() == 7.5; },
         [](IPhotometricObj* p) { return ValueOf(p, &IPhotometricObj::get_DeltaC) == 7.5; }, Bit::DeltaC},
        {"DeltaG", [](auto& h) { return h.SetDeltaG(2.5); }, [](const auto& h) { return h.GetDeltaG() == 2.5; },
         [](IPhotometricObj* p) { return ValueOf(p, &IPhotometricObj::get_DeltaG) == 2.5; }, Bit::DeltaG},
        {"CorrectionFactor", [](auto& h) { return h.SetCorrectionFactor(0.75); },
         [](const auto& h) { return h.GetCorrectionFactor() == 0.75; },
         [](IPhotometricObj* p) { return ValueOf(p, &IPhotometricObj::get_CorrectionFactor) == 0.75; },
         Bit::CorrectionFactor},
        {"MeasureTilt", [](auto& h) { return h.SetMeasureTilt(-15); },
         [](const auto& h) { return h.GetMeasureTilt() == -15; },
         [](IPhotometricObj* p) { return ValueOf(p, &IPhotometricObj::get_MeasureTilt) == -15; }, Bit::MeasureTilt},
    };
    // Each row gets a fresh object and holder, so one row's write cannot change another row's
    // starting values or its notifications.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ComPtr<IPhotometricObj> p = FromEulumdat();
        CTYXHolderPhotometricObj h;
        ASSERT_EQ(h.SetObject(p.Get()), S_OK);
        Heard heard(h);
        ASSERT_EQ(row.set(h), S_OK);
        EXPECT_TRUE(row.cached(h));
        EXPECT_TRUE(row.stored(p.Get()));
        // Exactly one notification with code 2 whose number is the row's member bit; a second or
        // missing notification fails here.
        EXPECT_EQ(heard.log, (CoreLog{"p:2:" + std::to_string(row.bit)}));
        // The hint must be a plain CTYXMemberUnit, not a derived class.
        EXPECT_EQ(heard.classes, (std::vector<std::string>{typeid(CTYXMemberUnit).name()}));
    }
}

TEST(PhotometricObjHolder, RefusedWriteKeepsCacheAndTellsNobody)
{
    ComPtr<IPhotometricObj> real = FromEulumdat();
    // The hook passes calls through to the real object and can be told to fail a named method or
    // refuse an interface; the holder is given the hook's pointer so those failures reach it.
    Hook hook(real);
    CTYXHolderPhotometricObj h;
    ASSERT_EQ(h.SetObject(hook.Get<IPhotometricObj>().Get()), S_OK);
    const double eta = h.GetEta();
    Heard heard(h);

    hook.FailMethod("put_Eta", E_ACCESSDENIED);
    // The object's error code comes back unchanged, the cache keeps the old value and the real
    // object is not written.
    EXPECT_EQ(h.SetEta(eta + 10), E_ACCESSDENIED);
    EXPECT_EQ(h.GetEta(), eta);
    EXPECT_EQ(ValueOf(real.Get(), &IPhotometricObj::get_Eta), eta);

    hook.FailMethod("put_Name", E_FAIL);
    EXPECT_EQ(h.SetName(u"refused"), E_FAIL);
    EXPECT_EQ(h.GetName(), u"Downlight 24");

    // The object's own range check goes back the same way.
    EXPECT_EQ(h.SetSymmetry(5), E_INVALIDARG);
    EXPECT_EQ(h.SetMeasureTilt(91), E_INVALIDARG);
    // The no-symmetry file gives 0; the tilt 2.5 is the value FromEulumdat stored.
    EXPECT_EQ(h.GetSymmetry(), 0);
    EXPECT_EQ(h.GetMeasureTilt(), 2.5);
    // Covers all four refused writes above: none of them produced a notification.
    EXPECT_TRUE(heard.log.empty());

    // Without an object nothing is written or announced.
    CTYXHolderPhotometricObj empty;
    Heard none(empty);
    // A holder with no object returns E_FAIL for writes and zero for cached reads.
    EXPECT_EQ(empty.SetEta(1), E_FAIL);
    EXPECT_EQ(empty.SetURL(u"x"), E_FAIL);
    EXPECT_EQ(empty.GetEta(), 0);
    EXPECT_TRUE(none.log.empty());
}

TEST(PhotometricObjHolder, MaximumIsAskedOfTheObjectEachTime)
{
    ComPtr<IPhotometricObj> real = FromEulumdat();
    Hook hook(real);
    CTYXHolderPhotometricObj h;
    ASSERT_EQ(h.SetObject(hook.Get<IPhotometricObj>().Get()), S_OK);
    const double before = h.GetIMax();
    const std::vector<double> cached = h.GetIntensities();

    // A new distribution on the object: the maximum follows, the cache not.
    std::vector<double> doubled = cached;
    for (double& v : doubled) v *= 2;
    // Written straight to the real object, past the hook and the holder, so the holder's cache
    // never hears of it.
    ASSERT_EQ(real->put_Intensities(24, 37, doubled.data()), S_OK);
    // Doubling every cell doubles the maximum, which the holder reports only because it asks the
    // object each time.
    EXPECT_DOUBLE_EQ(h.GetIMax(), 2 * before);
    EXPECT_EQ(h.GetIntensities(), cached);

    hook.ClearLog();
    // Two reads after clearing the log must make two object calls, one each.
    h.GetIMax();
    h.GetIMax();
    EXPECT_EQ(hook.Count("get_IMax"), 2u);

    hook.FailMethod("get_IMax", E_FAIL);
    hook.FailMethod("get_GIMax", E_UNEXPECTED);
    // A failed read of the maximum or its gamma angle gives -1.0; the other figures are still
    // asked for and answered.
    EXPECT_EQ(h.GetIMax(), -1.0);
    EXPECT_EQ(h.GetGIMax(), -1.0);
    // The holder's call goes through the hook and is counted below; the comparison value is read
    // from the real object and is not.
    EXPECT_EQ(h.GetCIMax(), ValueOf(real.Get(), &IPhotometricObj::get_CIMax));

    // An object without the second interface gives no angles of the maximum.
    hook.RefuseInterface(IID_IPhotometricObj2);
    // With the second interface refused, the holder gives -1.0 without reaching get_CIMax, so the
    // count stays at the one call made above.
    EXPECT_EQ(h.GetCIMax(), -1.0);
    EXPECT_EQ(hook.Count("get_CIMax"), 1u);

    CTYXHolderPhotometricObj empty;
    // Without an object all three maximum figures are -1.0.
    EXPECT_EQ(empty.GetIMax(), -1.0);
    EXPECT_EQ(empty.GetCIMax(), -1.0);
    EXPECT_EQ(empty.GetGIMax(), -1.0);
}

TEST(PhotometricObjHolder, RefusedReadsOfTheLoadLeaveTheirEntries)
{
    // A distribution whose values are missing has no half-value angles
    // (E_FAIL); each of its cells reads as 0.
    luminaire::PhotometricObjModel m;
    m.name = u"flat";
    m.eta = 40;
    m.directRatios = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    m.cAngles = {0, 90, 180, 270};
    m.gammaAngles = {0, 45, 90};
    ComPtr<IPhotometricObj> real;
    ASSERT_EQ(luminaire::CreatePhotometricObj(m, IID_IPhotometricObj, real.ReleaseAndGetVoidAddressOf()), S_OK);
    {
        // Asked directly of the real object, before any hook exists, to confirm the precondition
        // the holder later meets.
        LONG n = 5;
        DOUBLE* block = nullptr;
        EXPECT_EQ(real->get_HalfValueAngles(&n, &block), E_FAIL);
        CoTaskMemFree(block);
    }
    Hook hook(real);
    hook.FailMethod("get_Eta", E_FAIL);
    hook.FailMethod("get_Name", E_FAIL);
    // The third argument limits the failure to the first call; later calls pass through.
    hook.FailMethod("GetDirectRatio", E_FAIL, 1);  // position 0 only
    hook.FailMethod("GetIntensity", E_FAIL, 1);    // C 0, gamma 0 only
    CTYXHolderPhotometricObj h;
    ASSERT_EQ(h.SetObject(hook.Get<IPhotometricObj>().Get()), S_OK);
    // The lists, the cells and the computed figures are read when first asked.
    EXPECT_EQ(hook.Count("GetDirectRatio"), 0u);
    EXPECT_EQ(hook.Count("GetIntensity"), 0u);
    EXPECT_EQ(hook.Count("get_HalfValueAngles"), 0u);

    // Failed scalar and string reads leave zero and the empty string in the cache; SetObject still
    // succeeds.
    EXPECT_EQ(h.GetEta(), 0);
    EXPECT_EQ(h.GetName(), u"");
    EXPECT_EQ(h.GetHalfValueAngleCount(), 0);
    // Only the first direct ratio failed, so it reads as 0 and the other nine keep the model's
    // values.
    EXPECT_EQ(h.GetDirectRatios(), (std::vector<double>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(h.GetIntensityCount(), 12);
    // 4 C angles × 3 gamma angles = 12 cells, one GetIntensity call per cell.
    EXPECT_EQ(hook.Count("GetIntensity"), 12u);

    // Without angle lists there is no matrix to read.
    Hook second(real);
    second.FailMethod("get_CAngles", E_FAIL);
    CTYXHolderPhotometricObj h2;
    ASSERT_EQ(h2.SetObject(second.Get<IPhotometricObj>().Get()), S_OK);
    EXPECT_EQ(h2.GetCAngleCount(), 0);
    EXPECT_EQ(h2.GetGammaAngleCount(), 3);
    // With no C angles the matrix has no cells, so no intensity is asked for at all.
    EXPECT_EQ(h2.GetIntensityCount(), 0);
    EXPECT_EQ(second.Count("GetIntensity"), 0u);
}

TEST(PhotometricObjHolder, SecondLoadReplacesTheListsInsteadOfAppending)
{
    ComPtr<IPhotometricObj> a = FromEulumdat();
    ComPtr<IPhotometricObj> b = FromEulumdat("symmetry_to_c0c180.ldt");
    CTYXHolderPhotometricObj h;
    ASSERT_EQ(h.SetObject(a.Get()), S_OK);
    // Setting the same object twice must not append: the counts below stay at 10, 24 and 24 × 37.
    ASSERT_EQ(h.SetObject(a.Get()), S_OK);
    EXPECT_EQ(h.GetDirectRatioCount(), 10);
    EXPECT_EQ(h.GetCAngleCount(), 24);
    EXPECT_EQ(h.GetIntensityCount(), 24 * 37);

    ASSERT_EQ(h.SetObject(b.Get()), S_OK);
    EXPECT_TRUE(h.IsSameObject(b.Get()));
    EXPECT_FALSE(h.IsSameObject(a.Get()));
    EXPECT_EQ(h.GetCAngles(), ArrayOf(b.Get(), &IPhotometricObj::get_CAngles));
    EXPECT_EQ(h.GetIntensityCount(), h.GetCAngleCount() * h.GetGammaAngleCount());
    // The second file also has ten direct ratios, so the count staying at 10 shows the list was
    // replaced, not extended to 20.
    EXPECT_EQ(h.GetDirectRatioCount(), 10);
}

TEST(PhotometricObjHolder, ObjectIdentityAndTheRefusedChildOperations)
{
    ComPtr<IPhotometricObj> p = FromEulumdat();
    CTYXHolderPhotometricObj h;

    // Before a load and for what is not a PhotometricObj: nothing taken.
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(h.GetObject(&out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(h.SetObject(nullptr), E_INVALIDARG);
    ComPtr<ILampData> lamp;
    ASSERT_EQ(luminaire::CreateLampData({}, IID_ILampData, lamp.ReleaseAndGetVoidAddressOf()), S_OK);
    // A lamp data object is not a photometric object, so the holder refuses it and keeps no
    // object.
    EXPECT_EQ(h.SetObject(lamp.Get()), E_INVALIDARG);
    EXPECT_EQ(h.FindHolder(lamp.Get()), nullptr);

    ASSERT_EQ(h.SetObject(p.Get()), S_OK);
    EXPECT_EQ(h.GetObject(nullptr), E_POINTER);
    ComPtr<IUnknown> got;
    ASSERT_EQ(h.QueryObject(got.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(got.Get(), static_cast<IUnknown*>(p.Get()));
    EXPECT_TRUE(h.IsSameObject(p.Get()));
    EXPECT_FALSE(h.IsSameObject(nullptr));
    // FindHolder gives the holder itself when asked for its own object.
    EXPECT_EQ(h.FindHolder(p.Get()), &h);
    EXPECT_EQ(h.FindHolder(nullptr), nullptr);
    // This holder never has children; the child operations below answer E_NOTIMPL.
    EXPECT_EQ(h.GetChildCount(), 0);
    EXPECT_EQ(h.GetChild(0), nullptr);

    EXPECT_EQ(h.AddChild(lamp.Get()), E_NOTIMPL);
    EXPECT_EQ(h.RemoveChild(lamp.Get()), E_NOTIMPL);
    std::unique_ptr<CTYXHolder> child = std::make_unique<CTYXHolderPhotometricObj>();
    CTYXHolder* raw = child.get();
    EXPECT_EQ(h.InsertChildHolder(child), E_NOTIMPL);
    // The refused insert leaves ownership with the caller: the unique_ptr still holds the same
    // holder.
    EXPECT_EQ(child.get(), raw);
    std::unique_ptr<CTYXHolder> taken;
    EXPECT_EQ(h.RemoveChildHolder(raw, &taken), E_NOTIMPL);
    EXPECT_EQ(taken, nullptr);
    EXPECT_TRUE(h.IsKindOf(RUNTIME_CLASS(CTYXHolderPhotometricObj)));
}

TEST(PhotometricObjHolder, ExportXmlWritesThroughTheObject)
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp needs a writable buffer ending in six X characters and a NUL, so the template is
    // copied into a vector; an unset or empty TMPDIR falls back to /tmp.
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/hold-photo-XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    const char* dir = mkdtemp(buf.data());
    ASSERT_NE(dir, nullptr);
    const std::string file = std::string(dir) + "/dist.xml";

    CTYXHolderPhotometricObj empty;
    // With no object there is nothing to write through, so export fails before touching the path.
    EXPECT_EQ(empty.ExportXml(U16(file)), E_FAIL);

    ComPtr<IPhotometricObj> p = FromEulumdat();
    CTYXHolderPhotometricObj h;
    ASSERT_EQ(h.SetObject(p.Get()), S_OK);
    EXPECT_EQ(h.ExportXml(U16(file)), S_OK);
    EXPECT_TRUE(std::filesystem::exists(file));
    // An empty path is refused; only a result other than S_OK is required, not a particular code.
    EXPECT_NE(h.ExportXml(u""), S_OK);

    // The file loads back into an object with the same distribution.
    ComPtr<IPhotometricObj> back;
    ASSERT_EQ(luminaire::CreatePhotometricObj({}, IID_IPhotometricObj, back.ReleaseAndGetVoidAddressOf()), S_OK);
    com::BStr bpath(U16(file));
    // Loading the exported file into a new object and holder checks that the distribution and name
    // survive the round trip.
    ASSERT_EQ(back->LoadFromFile(bpath.Get()), S_OK);
    CTYXHolderPhotometricObj h2;
    ASSERT_EQ(h2.SetObject(back.Get()), S_OK);
    EXPECT_EQ(h2.GetIntensities(), h.GetIntensities());
    EXPECT_EQ(h2.GetName(), h.GetName());
    // The temporary directory and the file in it are removed only when every ASSERT above has
    // passed.
    std::filesystem::remove_all(dir);
}
