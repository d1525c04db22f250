// Change hints: clones of every class, the child reference of
// CTYXMemberObj, descriptions and the bit positions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Tools/TYXEditor/binding/member_unit.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "platform/ui/resources.h"

namespace {

// Tests the change hints (member units) in four areas: the defaults of fresh hints, cloning, the
// object hint's COM reference and the bit positions. Clone is expected to build a copy of the
// source's own runtime class with all its fields, whichever hint it is called on. CTYXMemberObj is
// expected to keep one COM reference of its own and release it when replaced or destroyed.
// GetDescription is expected to load the string resource numbered by the mask's low 16 bits.
// RefCount reads a reference count with an AddRef/Release pair, which leaves the count unchanged.
// NewLampData makes a real object to count references on. As downcasts a clone through the runtime
// class macros.
ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

ComPtr<IUnknown> NewLampData()
{
    ComPtr<IUnknown> p;
    EXPECT_EQ(luminaire::CreateLampData({}, IID_IUnknown, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

template <class T> const T* As(const std::unique_ptr<CTYXMemberUnit>& p)
{
    // DYNAMIC_DOWNCAST yields null when the unit is not of kind T, so ASSERT_TRUE(As<T>(...)) also
    // checks the class.
    return DYNAMIC_DOWNCAST(T, p.get());
}

} // namespace

TEST(MemberUnit, FreshHintsHoldTheirDefaults)
{
    CTYXMemberLong l;
    CTYXMemberUserProp u;
    CTYXMemberObj o;
    CTYXMemberLMF m;
    EXPECT_EQ(l.GetMask(), 0u);
    EXPECT_EQ(l.GetValue(), 0);
    EXPECT_EQ(u.GetLanguage(), 0);
    EXPECT_TRUE(u.Name().empty());
    EXPECT_EQ(o.Object(), nullptr);
    // A fresh object hint counts as an addition (1); setting 0 later marks a removal.
    EXPECT_EQ(o.IsAdded(), 1);
    EXPECT_EQ(m.GetKey(), 0.0);
    EXPECT_EQ(m.GetParam(), 0);
}

TEST(MemberUnit, ClonesCarryClassAndFieldsAndOutliveTheSource)
{
    auto user = std::make_unique<CTYXMemberUserProp>();
    user->SetMask(0x8000);
    user->SetLanguage(1031);
    user->SetName(u"Farbe");
    auto longHint = std::make_unique<CTYXMemberLong>();
    longHint->SetMask(0x1000);
    longHint->SetValue(kAxisY);
    auto text = std::make_unique<CTYXMemberText>();
    text->SetMask(0x20);
    text->SetLanguage(2057);
    auto str = std::make_unique<CTYXMemberString>();
    str->SetMask(0x2000);
    str->SetString(u"Colour");
    auto llmf = std::make_unique<CTYXMemberLLMF>();
    llmf->SetMask(0x400);
    llmf->SetKey(2000.5);
    llmf->SetValue(0.93);
    auto spectrum = std::make_unique<CTYXMemberSpectrum>();
    spectrum->SetMask(0x800);
    spectrum->SetKey(555);
    spectrum->SetValue(1.25);
    auto lmf = std::make_unique<CTYXMemberLMF>();
    lmf->SetMask(0x200000);
    lmf->SetKey(3.5);
    lmf->SetValue(0.8);
    lmf->SetParam(-1);

    // Called on an unrelated hint: the source alone decides.
    CTYXMemberUnit other;
    // other is a plain CTYXMemberUnit, yet each clone has its source's class, so the source alone
    // fixes what is built.
    auto cu = other.Clone(user.get());
    auto cl = other.Clone(longHint.get());
    auto ct = other.Clone(text.get());
    auto cs = other.Clone(str.get());
    auto cll = other.Clone(llmf.get());
    auto csp = other.Clone(spectrum.get());
    auto clm = other.Clone(lmf.get());
    // Every source is destroyed before the checks, so the clones cannot share storage with them.
    user.reset();
    longHint.reset();
    text.reset();
    str.reset();
    llmf.reset();
    spectrum.reset();
    lmf.reset();

    ASSERT_TRUE(As<CTYXMemberUserProp>(cu));
    EXPECT_EQ(cu->GetRuntimeClass(), RUNTIME_CLASS(CTYXMemberUserProp));
    // CTYXMemberUserProp is a kind of CTYXMemberText, so IsKindOf of the base holds while the
    // exact class stays the derived one.
    EXPECT_TRUE(cu->IsKindOf(RUNTIME_CLASS(CTYXMemberText)));
    EXPECT_EQ(cu->GetMask(), 0x8000u);
    EXPECT_EQ(As<CTYXMemberUserProp>(cu)->GetLanguage(), 1031);
    EXPECT_EQ(As<CTYXMemberUserProp>(cu)->Name(), u"Farbe");

    ASSERT_EQ(cl->GetRuntimeClass(), RUNTIME_CLASS(CTYXMemberLong));
    EXPECT_EQ(cl->GetMask(), 0x1000u);
    EXPECT_EQ(As<CTYXMemberLong>(cl)->GetValue(), kAxisY);
    ASSERT_EQ(ct->GetRuntimeClass(), RUNTIME_CLASS(CTYXMemberText));
    EXPECT_EQ(As<CTYXMemberText>(ct)->GetLanguage(), 2057);
    ASSERT_EQ(cs->GetRuntimeClass(), RUNTIME_CLASS(CTYXMemberString));
    EXPECT_EQ(As<CTYXMemberString>(cs)->String(), u"Colour");
    ASSERT_EQ(cll->GetRuntimeClass(), RUNTIME_CLASS(CTYXMemberLLMF));
    EXPECT_EQ(As<CTYXMemberLLMF>(cll)->GetKey(), 2000.5);
    EXPECT_EQ(As<CTYXMemberLLMF>(cll)->GetValue(), 0.93);
    ASSERT_EQ(csp->GetRuntimeClass(), RUNTIME_CLASS(CTYXMemberSpectrum));
    EXPECT_EQ(As<CTYXMemberSpectrum>(csp)->GetKey(), 555);
    EXPECT_EQ(As<CTYXMemberSpectrum>(csp)->GetValue(), 1.25);
    ASSERT_EQ(clm->GetRuntimeClass(), RUNTIME_CLASS(CTYXMemberLMF));
    EXPECT_EQ(clm->GetMask(), 0x200000u);
    EXPECT_EQ(As<CTYXMemberLMF>(clm)->GetKey(), 3.5);
    EXPECT_EQ(As<CTYXMemberLMF>(clm)->GetValue(), 0.8);
    EXPECT_EQ(As<CTYXMemberLMF>(clm)->GetParam(), -1);

    // A null source gives a null clone.
    EXPECT_EQ(other.Clone(nullptr), nullptr);
    // A clone is independent of its source from the start.
    auto again = cu->Clone(cu.get());
    cu->SetMask(0x4000);
    // again was cloned from cu while cu's mask was 0x8000, so changing cu afterwards leaves again
    // at 0x8000.
    EXPECT_EQ(again->GetMask(), 0x8000u);
}

TEST(MemberUnit, ObjectHintHoldsOneReferenceOfItsOwn)
{
    ComPtr<IUnknown> child = NewLampData();
    // base is the count while only the ComPtr holds the object.
    const ULONG base = RefCount(child.Get());
    {
        auto hint = std::make_unique<CTYXMemberObj>();
        hint->SetMask(kMemberChildList);
        hint->SetObject(child.Get());
        EXPECT_EQ(RefCount(child.Get()), base + 1);
        hint->SetObject(child.Get()); // the held one: no change
        EXPECT_EQ(RefCount(child.Get()), base + 1);
        hint->SetAdded(0);

        auto clone = hint->Clone(hint.get());
        // The clone takes a reference of its own, giving base + 2.
        EXPECT_EQ(RefCount(child.Get()), base + 2);
        hint.reset();
        // Destroying the source hint releases only its own reference.
        EXPECT_EQ(RefCount(child.Get()), base + 1);

        const auto* obj = DYNAMIC_DOWNCAST(CTYXMemberObj, clone.get());
        ASSERT_TRUE(obj);
        EXPECT_EQ(obj->GetMask(), kMemberChildList);
        EXPECT_EQ(obj->IsAdded(), 0); // a removal stays a removal
        EXPECT_EQ(obj->GetObject(nullptr), E_POINTER);
        IUnknown* out = nullptr;
        ASSERT_EQ(obj->GetObject(&out), S_OK);
        EXPECT_EQ(out, child.Get());
        // GetObject hands out an added reference that the caller must release, as the next line
        // does.
        EXPECT_EQ(RefCount(child.Get()), base + 2);
        out->Release();

        // Another object: the old one is released.
        ComPtr<IUnknown> second = NewLampData();
        DYNAMIC_DOWNCAST(CTYXMemberObj, clone.get())->SetObject(second.Get());
        // Replacing the object releases the old one, back to base; second now has 2 references,
        // the ComPtr's and the clone's.
        EXPECT_EQ(RefCount(child.Get()), base);
        EXPECT_EQ(RefCount(second.Get()), 2u);
    }
    // Leaving the scope destroys the clone and the second object, and child is still at base.
    EXPECT_EQ(RefCount(child.Get()), base);

    CTYXMemberObj empty;
    // out is preset to a non-null value to show that GetObject on an empty hint overwrites it with
    // null and still returns S_OK.
    IUnknown* out = reinterpret_cast<IUnknown*>(&empty);
    EXPECT_EQ(empty.GetObject(&out), S_OK);
    EXPECT_EQ(out, nullptr);
}

TEST(MemberUnit, DescriptionIsTheStringOfTheMask)
{
    CTYXMemberUnit hint;
    std::u16string text = u"stale";
    // 0x20000 has no bits in its low 16, just as 0 has none; both times the stale text is cleared
    // and left empty.
    hint.SetMask(0x20000); // no string of that number
    hint.GetDescription(text);
    EXPECT_TRUE(text.empty());
    hint.SetMask(0);
    text = u"stale";
    hint.GetDescription(text);
    EXPECT_TRUE(text.empty());

    // A mask that is a string number gives that string.
    hint.SetMask(128);
    const std::u16string expected = ui::LoadStringResource(128);
    ASSERT_FALSE(expected.empty());
    hint.GetDescription(text);
    EXPECT_EQ(text, expected);
    // Only the low 16 bits name strings: a wider mask is not taken for one.
    hint.SetMask(0x10080);
    // The low 16 bits of 0x10080 are 0x0080 = 128, the number that just gave a string, so the
    // empty result comes from the bit above them.
    hint.GetDescription(text);
    EXPECT_TRUE(text.empty());

    CTYXMemberLong value;
    value.SetValue(4);
    text = u"stale";
    // For a long hint with value 4, GetValueText clears the text and writes nothing.
    value.GetValueText(text);
    EXPECT_TRUE(text.empty());
}

TEST(MemberUnit, BitIndexes)
{
    struct Case {
        MemberBit mask;
        BOOL single;
        HRESULT hr;
        int index; // SingleBitIndex's index when hr is S_OK
        int maskIndex;
    };
    // For example, 0x900 has bits 8 and 11 set: when single is TRUE both functions refuse it, and
    // otherwise both give the lowest bit, 8. SingleBitIndex refuses any mask with bit 31 set, even
    // together with bit 0. For those masks MaskBitIndex still gives 31, or 0 when bit 0 is also
    // set. An empty mask fails in both.
    const Case cases[] = {
        {0x1, TRUE, S_OK, 0, 0},
        {0x800, TRUE, S_OK, 11, 11},
        {0x900, TRUE, E_INVALIDARG, -5, -1},
        {0x900, FALSE, S_OK, 8, 8},
        {0, FALSE, E_INVALIDARG, -5, -1},
        {0x80000000u, FALSE, E_INVALIDARG, -5, 31}, // negative as a signed mask
        {0x80000001u, FALSE, E_INVALIDARG, -5, 0},
        {0x40000000u, TRUE, S_OK, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " single " << c.single);
        int index = -5;
        EXPECT_EQ(SingleBitIndex(c.mask, &index, c.single), c.hr);
        EXPECT_EQ(index, c.index); // untouched on failure
        EXPECT_EQ(MaskBitIndex(c.mask, c.single), c.maskIndex);
    }
    // A null out pointer is refused even for a valid single bit such as 0x4.
    EXPECT_EQ(SingleBitIndex(0x4, nullptr, FALSE), E_INVALIDARG);
}
