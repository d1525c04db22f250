// The command family over real holders and luminaire objects: the kind
// test, the holder binding, the fill operations, the age and merge tests,
// the value exchange of Do, the archive record, and the add/remove and
// replace commands with their ownership of child holders (a leak or a double
// delete shows under the sanitizers).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Tools/TYXEditor/shell/command_child.h"
#include "Tools/TYXEditor/shell/tests/command_fixture.h"
#include "Tools/TYXEditor/shell/tests/test_commands.h"
#include "platform/com/oleauto.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/win/clock.h"
#include "storage/stream_archive.h"

using namespace cmd_testing;
using shell_testing::CmdArticleID;
using shell_testing::CmdDefaultDistance;
using shell_testing::CmdGrossPrice;
using shell_testing::CmdManufacturer;
using shell_testing::MakeCommand;
using shell_testing::MakeDistanceCommand;

namespace {

// Casts each UTF-16 unit to char one at a time, which is enough for the ASCII class names printed
// in failure messages.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The smallest command of each abstract level.
class BareCommand : public CCommand {
public:
    HRESULT Do() override { return S_OK; }
    HRESULT Undo() override { return S_OK; }
};
// Bound to a product holder but carries no value, so its kind list ends at CCmdWithChangedObjRef
// above CCommand.
class BoundCommand : public CCmdWithChangedObjRef<CTYXHolderProduct> {
public:
    HRESULT Do() override { return S_OK; }
    HRESULT Undo() override { return S_OK; }
};
// Adds a LONG value to the holder binding; the kind test expects it to answer its own level and
// both levels above it.
class ValueOnlyCommand : public CCmdForBasicDataWithChangedObjRef<LONG, CTYXHolderProduct> {
public:
    HRESULT Do() override { return S_OK; }
    HRESULT Undo() override { return S_OK; }
};

// A second value command class on the gross price: of another kind.
class CmdPriceElsewhere : public CCmdForBasicDataInHolder<double, CTYXHolderProduct> {
public:
    // Overriding the class name alone makes it another kind: the compare rows expect E_INVALIDARG
    // against CmdGrossPrice although holder, member and value type match.
    std::u16string GetCommandClassName() const override { return u"CmdPriceElsewhere"; }
    HRESULT Do() override { return S_OK; }
    HRESULT Undo() override { return S_OK; }
};

using AddDataItem = CCmdAddRemoveHolder<CTYXHolderProduct, CTYXHolderDataItem>;
using AddUserDataItem = CCmdAddRemoveHolder<CTYXHolderProduct, CTYXHolderUserDataItem>;
using AddLeo = CCmdAddRemoveHolder<CTYXHolderDataItem, CTYXHolderLightEmittingObj>;
using AddLamp = CCmdAddRemoveHolder<CTYXHolderLightEmittingObj, CTYXHolderLampData>;

// Reads the manufacturer through the COM object behind the holder, not the holder's own getter, so
// a test can check that both sides agree; "?" marks a missing object or a failed read.
std::u16string ManufacturerOf(const CTYXHolderProduct& holder)
{
    ComPtr<IProduct> product = ObjectOf<IProduct>(&holder);
    com::BStr text;
    if (!product || product->get_Manufacturer(text.ReleaseAndGetAddressOf()) != S_OK) return u"?";
    return std::u16string(com::ViewOf(text.Get()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Kinds

TEST(CommandKind, EachClassAnswersItsOwnNameAndItsNamedAncestors)
{
    // Every row is asked about every name here, so a class must answer TRUE for its own name and
    // its listed ancestors and FALSE for all the others, sibling classes included.
    const std::u16string allNames[] = {u"CCommand",
                                       u"CCmdWithChangedObjRef",
                                       u"CCmdForBasicDataWithChangedObjRef",
                                       u"CCmdForBasicDataInHolder",
                                       u"CCmdForBasicDataInHolderWithParam",
                                       u"CCmdAddRemoveObj",
                                       u"CCmdReplaceObj",
                                       u"CmdManufacturer",
                                       u"CmdDefaultDistance"};
    // The two holder-in levels are left out, so the value commands are expected to answer FALSE
    // for them.
    const std::set<std::u16string> value = {u"CCmdForBasicDataWithChangedObjRef", u"CCmdWithChangedObjRef",
                                            u"CCommand"};
    // Shared by all four add/remove instantiations and by the replace command, which answers
    // CCmdAddRemoveObj although its own name is CCmdReplaceObj.
    const std::set<std::u16string> addRemove = {u"CCmdAddRemoveObj", u"CCmdWithChangedObjRef", u"CCommand"};
    struct Row {
        std::shared_ptr<CCommand> command;
        std::u16string own;
        std::set<std::u16string> kinds;  // besides its own name
    };
    const Row rows[] = {
        {std::make_shared<BareCommand>(), u"CCommand", {}},
        {std::make_shared<BoundCommand>(), u"CCmdWithChangedObjRef", {u"CCommand"}},
        {std::make_shared<ValueOnlyCommand>(), u"CCmdForBasicDataWithChangedObjRef",
         {u"CCmdWithChangedObjRef", u"CCommand"}},
        {std::make_shared<CmdManufacturer>(), u"CmdManufacturer", value},
        {std::make_shared<CmdDefaultDistance>(), u"CmdDefaultDistance", value},
        {std::make_shared<AddDataItem>(), u"CCmdAddRemoveObj", addRemove},
        {std::make_shared<AddUserDataItem>(), u"CCmdAddRemoveObj", addRemove},
        {std::make_shared<AddLeo>(), u"CCmdAddRemoveObj", addRemove},
        {std::make_shared<AddLamp>(), u"CCmdAddRemoveObj", addRemove},
        {std::make_shared<CCmdReplaceHolderPhotometric>(), u"CCmdReplaceObj", addRemove},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.command->GetCommandClassName(), row.own);
        for (const std::u16string& name : allNames) {
            // count yields 0 or 1, so the ternary turns membership into the BOOL value that
            // IsCommandKind is compared with.
            const BOOL expected = name == row.own || row.kinds.count(name) ? TRUE : FALSE;
            EXPECT_EQ(row.command->IsCommandKind(name), expected) << Narrow(row.own) << " asked " << Narrow(name);
        }
    }
}

// ---------------------------------------------------------------------------
// Holder binding and the fill operations

TEST(CommandHolder, SameHolderAsksForABoundCommandOnTheSameHolder)
{
    CommandDocument doc;
    CTYXHolderProduct other;
    auto command = MakeCommand<CmdManufacturer>(&doc.Root(), u"A", kProductManufacturer);

    // Null is refused before any comparison is made.
    EXPECT_EQ(command->IsSameHolder(nullptr), E_INVALIDARG);
    EXPECT_EQ(command->SetHolder(nullptr), E_INVALIDARG);
    // The refused SetHolder(nullptr) leaves the earlier binding in place.
    EXPECT_EQ(command->GetHolder(), &doc.Root());

    BareCommand bare;
    // A command with no holder binding cannot match, and it answers E_FAIL, not E_INVALIDARG.
    EXPECT_EQ(command->IsSameHolder(&bare), E_FAIL);
    // Only the holder is compared here: a command of another value class on the same root matches.
    EXPECT_EQ(command->IsSameHolder(MakeCommand<CmdGrossPrice>(&doc.Root(), 1.0, kProductGrossPrice).get()), S_OK);
    EXPECT_EQ(command->IsSameHolder(MakeCommand<CmdManufacturer>(&other, u"A", kProductManufacturer).get()), E_FAIL);
    // Add/remove commands are compared by their parent holder.
    AddDataItem add;
    ASSERT_EQ(add.SetHolder(&doc.Root()), S_OK);
    EXPECT_EQ(command->IsSameHolder(&add), S_OK);
    // doc.Main() is a light-emitting object holder, not the root, so the answer is E_FAIL.
    AddLamp lamp;
    ASSERT_EQ(lamp.SetHolder(&doc.Main()), S_OK);
    EXPECT_EQ(command->IsSameHolder(&lamp), E_FAIL);
}

namespace {

// Records the fill steps; SetValue refuses on demand.
class SpyCommand : public CCmdForBasicDataInHolderWithParam<double, CTYXHolderProduct, LONG> {
    using Base = CCmdForBasicDataInHolderWithParam<double, CTYXHolderProduct, LONG>;

public:
    HRESULT Do() override { return S_OK; }
    HRESULT Undo() override { return S_OK; }
    // Each override logs its step and then defers to the base, so steps records the order in which
    // Init calls the setters.
    HRESULT SetHolder(CTYXHolderProduct* holder) override
    {
        steps.push_back("holder");
        return Base::SetHolder(holder);
    }
    HRESULT SetValue(const double& value) override
    {
        steps.push_back("value");
        // A refusal returns before the base setter runs, so the stored value keeps its default.
        return refuseValue != S_OK ? refuseValue : Base::SetValue(value);
    }
    void SetMemberId(const LONG& member) override
    {
        steps.push_back("member");
        Base::SetMemberId(member);
    }
    void SetMergeWindow(const LONG& window) override
    {
        steps.push_back("window");
        Base::SetMergeWindow(window);
    }
    void SetParam(const LONG& param) override
    {
        steps.push_back("param");
        Base::SetParam(param);
    }

    // S_OK lets the value through; any other code is returned unchanged from SetValue.
    HRESULT refuseValue = S_OK;
    // Appended in call order and compared as a whole with each row's expected sequence.
    std::vector<std::string> steps;
};

}  // namespace

TEST(CommandFill, InitStopsAtTheFirstFailingStepAndStoresTheParameterLast)
{
    CTYXHolderProduct holder;
    using Steps = std::vector<std::string>;
    struct Row {
        const char* what;
        bool withParam;
        CTYXHolderProduct* holder;
        HRESULT refuseValue;
        HRESULT result;
        Steps steps;
    };
    // Member, window and param are void setters, so only the holder and value steps can stop Init;
    // a null holder stops before SetValue is called.
    const Row rows[] = {
        {"no holder", false, nullptr, S_OK, E_INVALIDARG, {"holder"}},
        {"value refused", false, &holder, E_OUTOFMEMORY, E_OUTOFMEMORY, {"holder", "value"}},
        {"filled", false, &holder, S_OK, S_OK, {"holder", "value", "member", "window"}},
        {"param: no holder", true, nullptr, S_OK, E_INVALIDARG, {"holder"}},
        {"param: value refused", true, &holder, E_FAIL, E_FAIL, {"holder", "value"}},
        {"param: filled", true, &holder, S_OK, S_OK, {"holder", "value", "member", "window", "param"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SpyCommand command;
        command.refuseValue = row.refuseValue;
        // The param form takes 4 before the window of 300 in its arguments, yet the expected steps
        // show the param stored after the window.
        const HRESULT hr = row.withParam ? command.InitCommandWithParam(row.holder, 2.5, 0x40, 4, 300)
                                         : command.InitCommand(row.holder, 2.5, 0x40, 300);
        EXPECT_EQ(hr, row.result);
        EXPECT_EQ(command.steps, row.steps);
        // A failed Init leaves nothing further to check.
        if (hr != S_OK) continue;
        EXPECT_EQ(command.GetHolder(), &holder);
        EXPECT_EQ(command.GetValue(), 2.5);
        EXPECT_EQ(command.GetMemberId(), 0x40);
        EXPECT_EQ(command.GetMergeWindow(), 300);
        // Without InitCommandWithParam the param keeps its default, which reads as 0.
        EXPECT_EQ(command.GetParam(), row.withParam ? 4 : 0);
    }
}

// ---------------------------------------------------------------------------
// Age and merge tests over the creation tick

TEST(CommandAge, OlderThanNeedsMoreThanTheWindowAcrossTheTickWrap)
{
    struct Row {
        ULONGLONG first, second;
        LONG window;
        BOOL older;
    };
    // A gap equal to the window is not older. Ticks are kept as DWORD, so 0xFFFFFF00 to
    // 0x100000100 becomes 0xFFFFFF00 to 0x100, a gap of 0x200 after the wrap: older for a window
    // of 0x1FF, not for 0x200. The row {2000, 1000, 0} is not older even with window 0, because
    // the first command is the newer one.
    const Row rows[] = {
        {1000, 2000, 1000, FALSE},  // exactly the window
        {1000, 2001, 1000, TRUE},
        {1000, 1500, 1000, FALSE},
        {2000, 1000, 0, FALSE},                      // the other is older
        {0xFFFFFF00, 0x100000100ull, 0x1FF, TRUE},   // 0x200 ms across the wrap
        {0xFFFFFF00, 0x100000100ull, 0x200, FALSE},
    };
    // Each command reads the fixed clock when it is constructed, so calling Set before each
    // construction chooses the two creation ticks.
    ScopedTickCount clock;
    for (const Row& row : rows) {
        clock.Set(row.first);
        BareCommand first;
        clock.Set(row.second);
        BareCommand second;
        // Only the low 32 bits of the tick are kept.
        EXPECT_EQ(first.GetCreationTick(), static_cast<DWORD>(row.first));
        // Asks whether first is older than second by more than the window.
        EXPECT_EQ(first.IsOlderThan(&second, &row.window), row.older) << row.first << " " << row.second;
    }
}

TEST(CommandCompare, SameValueAndMergeByKindHolderMemberParameterValueAndWindow)
{
    CommandDocument doc;
    CTYXHolderProduct other;
    CTYXHolderProduct* root = &doc.Root();
    using Make = std::function<std::unique_ptr<CCommand>()>;
    // Factories delay construction, so each command is built only after the clock has been set to
    // its row's tick.
    auto manufacturer = [&](std::u16string v, LONG window = 1000, CTYXHolderProduct* h = nullptr,
                            LONG member = kProductManufacturer) -> Make {
        // A null h means the document root.
        return [=] { return MakeCommand<CmdManufacturer>(h ? h : root, v, member, window); };
    };
    auto price = [&](double v, LONG window = 1000) -> Make {
        return [=] { return MakeCommand<CmdGrossPrice>(root, v, kProductGrossPrice, window); };
    };
    // kind becomes the command's parameter, which selects one of the holder's default distances.
    auto distance = [&](double v, LONG kind) -> Make {
        return [=] { return MakeDistanceCommand(root, v, kind); };
    };
    struct Row {
        const char* what;
        Make first;
        ULONGLONG firstTick;
        Make second;
        ULONGLONG secondTick;
        HRESULT sameValue;  // first.IsSameValue(second)
        HRESULT canMerge;   // first.CanMerge(second)
    };
    // Far enough from zero that t - 50 is still a valid earlier tick.
    const ULONGLONG t = 50000;
    // nextafter gives the next double above 1.0; the rows expect IsSameValue to tell it apart from
    // 1.0 by exact comparison, while CanMerge still allows the merge.
    const double one = 1.0;
    // IsSameValue needs the same class, holder, member, parameter and value. CanMerge ignores the
    // value but needs the same class, holder, member and parameter, and a second command younger
    // than the first command's window: a gap of 999 merges with window 1000, a gap of 1000 does
    // not. Window -1 and window 0 never merge here. Across the wrap, 0xFFFFFE00 to 0x100 is a gap
    // of 0x300 (768), under 1000. A different class answers E_INVALIDARG for both.
    const Row rows[] = {
        {"same value, inside the window", manufacturer(u"A"), t, manufacturer(u"A"), t + 500, S_OK, S_OK},
        {"other value", manufacturer(u"A"), t, manufacturer(u"B"), t + 500, E_FAIL, S_OK},
        {"one below the window", manufacturer(u"A"), t, manufacturer(u"B"), t + 999, E_FAIL, S_OK},
        {"exactly the window", manufacturer(u"A"), t, manufacturer(u"A"), t + 1000, S_OK, E_FAIL},
        {"other holder", manufacturer(u"A"), t, manufacturer(u"A", 1000, &other), t, E_FAIL, E_FAIL},
        {"other member", manufacturer(u"A"), t, manufacturer(u"A", 1000, nullptr, kProductArticleID), t, E_FAIL,
         E_FAIL},
        {"other value class", manufacturer(u"A"), t, price(1), t, E_INVALIDARG, E_INVALIDARG},
        {"other class, same member and value type", price(1), t,
         [&] { return MakeCommand<CmdPriceElsewhere>(root, 1.0, kProductGrossPrice); }, t, E_INVALIDARG,
         E_INVALIDARG},
        {"add/remove command", manufacturer(u"A"), t,
         [&] {
             // The holder is set so that the class difference, not a missing binding, is what
             // yields E_INVALIDARG.
             auto c = std::make_unique<AddDataItem>();
             c->SetHolder(root);
             return c;
         },
         t, E_INVALIDARG, E_INVALIDARG},
        {"plain command", manufacturer(u"A"), t, [] { return std::make_unique<BareCommand>(); }, t, E_INVALIDARG,
         E_INVALIDARG},
        {"double equal", price(one), t, price(one), t, S_OK, S_OK},
        {"double one bit apart", price(one), t, price(std::nextafter(one, 2.0)), t, E_FAIL, S_OK},
        {"same kind parameter", distance(3, 4), t, distance(3, 4), t + 1, S_OK, S_OK},
        {"other kind parameter", distance(3, 4), t, distance(3, 1), t + 1, E_FAIL, E_FAIL},
        {"window -1, same tick", manufacturer(u"A", -1), t, manufacturer(u"B"), t, E_FAIL, E_FAIL},
        {"window -1, the other older", manufacturer(u"A", -1), t, manufacturer(u"B"), t - 50, E_FAIL, E_FAIL},
        {"window 0", price(1, 0), t, price(2), t, E_FAIL, E_FAIL},
        {"the older window decides: long", price(1, 1000), t, price(2, 0), t + 10, E_FAIL, S_OK},
        {"the older window decides: short", price(1, 5), t, price(2, 1000), t + 10, E_FAIL, E_FAIL},
        {"across the tick wrap", manufacturer(u"A"), 0xFFFFFE00, manufacturer(u"B"), 0x100000100ull, E_FAIL, S_OK},
    };
    ScopedTickCount clock;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Setting the tick before each factory call fixes the creation tick of each command.
        clock.Set(row.firstTick);
        std::unique_ptr<CCommand> first = row.first();
        clock.Set(row.secondTick);
        std::unique_ptr<CCommand> second = row.second();
        EXPECT_EQ(first->IsSameValue(second.get()), row.sameValue);
        EXPECT_EQ(first->CanMerge(second.get()), row.canMerge);
    }
}

// ---------------------------------------------------------------------------
// Value exchange

TEST(ValueCommand, DoExchangesTheValueWithTheHolderAndARefusalKeepsBoth)
{
    CommandDocument doc;
    CTYXHolderProduct& root = doc.Root();
    auto command = MakeCommand<CmdManufacturer>(&root, u"New", kProductManufacturer);

    // Do writes the command's value into the holder and keeps the holder's previous value in
    // exchange, so afterwards GetValue reads the old "Kest".
    ASSERT_EQ(command->Do(), S_OK);
    EXPECT_EQ(root.GetManufacturer(), u"New");
    EXPECT_EQ(ManufacturerOf(root), u"New");
    EXPECT_EQ(command->GetValue(), u"Kest");
    // The replaced value is what an inverse edit would set.
    EXPECT_EQ(command->IsSameValue(MakeCommand<CmdManufacturer>(&root, u"Kest", kProductManufacturer).get()), S_OK);

    // Undo swaps the two values back, leaving "New" in the command again.
    ASSERT_EQ(command->Undo(), S_OK);
    EXPECT_EQ(root.GetManufacturer(), u"Kest");
    EXPECT_EQ(command->GetValue(), u"New");

    // Only the next put_Manufacturer call fails: the refused Do changes neither the holder, nor
    // the object, nor the command's stored value, and the next Do succeeds.
    doc.Hook().FailMethod("put_Manufacturer", E_ACCESSDENIED, 1);
    EXPECT_EQ(command->Do(), E_ACCESSDENIED);
    EXPECT_EQ(root.GetManufacturer(), u"Kest");
    EXPECT_EQ(ManufacturerOf(root), u"Kest");
    EXPECT_EQ(command->GetValue(), u"New");
    EXPECT_EQ(command->Do(), S_OK);
    EXPECT_EQ(root.GetManufacturer(), u"New");

    // A parameter command touches its own kind only.
    auto distance = MakeDistanceCommand(&root, 9, 4);
    // Kind 4 changes from 2.5 to 9, while kind 1 keeps 1.5.
    ASSERT_EQ(distance->Do(), S_OK);
    EXPECT_EQ(root.GetDefaultDistance(4), 9);
    EXPECT_EQ(root.GetDefaultDistance(1), 1.5);
    EXPECT_EQ(distance->GetValue(), 2.5);

    // An unbound command changes nothing.
    CmdArticleID unbound;
    // SetValue stores the value without binding a holder.
    unbound.SetValue(99);
    // Only a result other than S_OK is required; the exact code is left open.
    EXPECT_NE(unbound.Do(), S_OK);
    EXPECT_EQ(unbound.GetValue(), 99);
    // 7 is the article id the document starts with.
    EXPECT_EQ(root.GetArticleID(), 7);
}

// ---------------------------------------------------------------------------
// The archive record

TEST(CommandArchive, TheBaseWritesNameThenTickAndBoundCommandsNothing)
{
    // Constructed with a tick, so both commands get the creation tick 0x12345678.
    ScopedTickCount clock(0x12345678);
    BareCommand bare;
    CmdManufacturer bound;
    ComPtr<IStream> stream;
    // A growable memory stream; TRUE frees its memory block when the stream is released.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
    {
        // Scoped so the storing archive is finished before the block is inspected.
        CStreamArchive archive(CArchiveBase::store, stream.Get());
        bare.Serialize(archive);
        // The bound command adds no bytes, so the block holds only the bare command's record.
        bound.Serialize(archive);
    }
    HGLOBAL block = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &block), S_OK);
    // Four bytes of character count plus four bytes of tick make 8 in all.
    ASSERT_EQ(GlobalSize(block), 8u);
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(block));
    const std::vector<BYTE> written(bytes, bytes + 8);
    GlobalUnlock(block);
    // An empty name (a count of 0 characters), then the tick.
    EXPECT_EQ(written, (std::vector<BYTE>{0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}));

    // Rewinds so the load reads the same record back.
    LARGE_INTEGER start{};
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    // The clock now reads 5, so a tick of 0x12345678 after loading can only come from the stream.
    clock.Set(5);
    BareCommand read;
    CStreamArchive archive(CArchiveBase::load, stream.Get());
    read.Serialize(archive);
    EXPECT_EQ(read.GetCreationTick(), 0x12345678u);
    EXPECT_TRUE(read.GetName().empty());
}

// ---------------------------------------------------------------------------
// Add/remove commands over the four parent/child holder pairs

namespace {

// One parent/child pair: a new child is added, undone, redone; then the same
// child is removed, put back and removed again; the commands go in every
// state. Counts are checked in the holder, its validator and the object.
struct PairCase {
    const char* what;
    std::function<void(CommandDocument&)> run;
};

// H is the parent holder type and C the child type; the add command takes ownership of fresh,
// while existing was already in the document. The hook fails addMethod and removeMethod once each.
template <class H, class C>
void AddRemoveRoundTrip(CommandDocument& doc, H& parent, std::unique_ptr<C> fresh, C& existing,
                        std::function<LONG()> objectCount, const char* addMethod, const char* removeMethod)
{
    // Baselines taken before any step; every check is relative because each parent starts with its
    // own children.
    const int holders = parent.GetChildCount();
    const int validators = parent.GetValidator()->GetChildCount();
    const LONG objects = objectCount();
    // The holder tree, the validator tree and the COM object must all move by the same delta after
    // each step.
    auto expectCounts = [&](int delta, const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(parent.GetChildCount(), holders + delta);
        EXPECT_EQ(parent.GetValidator()->GetChildCount(), validators + delta);
        EXPECT_EQ(objectCount(), objects + delta);
    };
    // Compares pointers, so it finds the very holder that was added.
    auto isChild = [&](const C* child) {
        for (int i = 0; i < parent.GetChildCount(); ++i)
            if (parent.GetChild(i) == child) return true;
        return false;
    };
    // Kept as a raw pointer because fresh is moved into the command below.
    C* added = fresh.get();
    {
        CCmdAddRemoveHolder<H, C> add;
        ASSERT_EQ(add.SetHolder(&parent), S_OK);
        ASSERT_EQ(add.SetObject(std::move(fresh)), S_OK);
        // The expected result depends on the object set: FALSE here for a fresh child, TRUE below
        // for one already in the tree.
        EXPECT_FALSE(add.SetDirection(TRUE));

        // A refused insert keeps the child with the command.
        doc.Hook().FailMethod(addMethod, E_ACCESSDENIED, 1);
        EXPECT_NE(add.Do(), S_OK);
        EXPECT_FALSE(add.IsInModel());
        EXPECT_EQ(add.GetObject(), added);
        expectCounts(0, "refused add");

        // After the refusal, Do simply tries again.
        ASSERT_EQ(add.Do(), S_OK);
        EXPECT_TRUE(add.IsInModel());
        EXPECT_TRUE(isChild(added));
        // Insertion pairs the child with a validator.
        EXPECT_NE(added->GetValidator(), nullptr);
        expectCounts(1, "add");
        ASSERT_EQ(add.Undo(), S_OK);
        EXPECT_FALSE(add.IsInModel());
        EXPECT_FALSE(isChild(added));
        expectCounts(0, "undo add");
        ASSERT_EQ(add.Do(), S_OK);
        expectCounts(1, "redo add");
    }  // in the model: left to the tree
    // Destroying the add command neither removed the child nor deleted it.
    ASSERT_TRUE(isChild(added));
    {
        CCmdAddRemoveHolder<H, C> remove;
        ASSERT_EQ(remove.SetHolder(&parent), S_OK);
        // The raw-pointer overload names a child that the tree already holds.
        ASSERT_EQ(remove.SetObject(added), S_OK);
        EXPECT_TRUE(remove.SetDirection(FALSE));

        // The next remove call on the object fails, so the holder keeps the child and the counts
        // stay at +1.
        doc.Hook().FailMethod(removeMethod, E_ACCESSDENIED, 1);
        EXPECT_NE(remove.Do(), S_OK);
        EXPECT_TRUE(remove.IsInModel());
        EXPECT_TRUE(isChild(added));
        expectCounts(1, "refused remove");

        ASSERT_EQ(remove.Do(), S_OK);
        EXPECT_FALSE(isChild(added));
        expectCounts(0, "remove");
        // Undo puts the same child back and pairs it with a validator again.
        ASSERT_EQ(remove.Undo(), S_OK);
        EXPECT_TRUE(isChild(added));
        EXPECT_NE(added->GetValidator(), nullptr);
        expectCounts(1, "undo remove");
        ASSERT_EQ(remove.Do(), S_OK);
        expectCounts(0, "redo remove");
    }  // outside: deleted with the command
    {
        // A child that was there from the start comes back as the same
        // holder, paired with a validator again.
        CCmdAddRemoveHolder<H, C> remove;
        remove.SetHolder(&parent);
        remove.SetObject(&existing);
        remove.SetDirection(FALSE);
        ASSERT_EQ(remove.Do(), S_OK);
        // Removing a child that was there from the start takes the counts below the baseline.
        expectCounts(-1, "remove existing");
        ASSERT_EQ(remove.Undo(), S_OK);
        EXPECT_TRUE(isChild(&existing));
        EXPECT_NE(existing.GetValidator(), nullptr);
        expectCounts(0, "undo remove existing");
    }
    {
        // Never executed: the command still owns its child.
        CCmdAddRemoveHolder<H, C> add;
        add.SetHolder(&parent);
        add.SetObject(std::make_unique<C>());
        add.SetDirection(TRUE);
    }
}

}  // namespace

TEST(AddRemoveCommand, EveryParentChildPairAddsUndoesRedoesAndRemoves)
{
    const PairCase cases[] = {
        {"DataItem into Product",
         [](CommandDocument& doc) {
             CTYXHolderProduct& p = doc.Root();
             // The object count is read through the interface getter, the third of the three
             // counts compared.
             AddRemoveRoundTrip(doc, p, doc.NewDataItem(u"New"), *p.GetDataItem(1),
                                [&] { return ObjectCount(&p, &IProduct::get_DataItemCount); }, "AddDataItem",
                                "RemoveDataItem");
         }},
        {"UserDataItem into Product",
         [](CommandDocument& doc) {
             CTYXHolderProduct& p = doc.Root();
             AddRemoveRoundTrip(doc, p, doc.NewUserDataItem(), *p.GetUserDataItem(0),
                                [&] { return ObjectCount(&p, &IProduct::get_UserDataItemCount); }, "AddUserDataItem",
                                "RemoveUserDataItem");
         }},
        {"LightEmittingObj into DataItem",
         [](CommandDocument& doc) {
             CTYXHolderDataItem& d = doc.Luminaire();
             // NewLeo's flag chooses the list: false for the main list here, true for the
             // emergency list in the next case.
             AddRemoveRoundTrip(doc, d, doc.NewLeo(u"new", false), doc.Main(),
                                [&] { return ObjectCount(&d, &IDataItem::get_LightEmittingObjCount); },
                                "AddLightEmittingObj", "RemoveLightEmittingObj");
         }},
        {"emergency LightEmittingObj into DataItem",
         [](CommandDocument& doc) {
             CTYXHolderDataItem& d = doc.Luminaire();
             // The emergency objects have their own count and their own add and remove methods on
             // the data item.
             AddRemoveRoundTrip(doc, d, doc.NewLeo(u"new exit", true), *d.GetEmergencyLightEmittingObj(0),
                                [&] { return ObjectCount(&d, &IDataItem::get_EmergencyLightEmittingObjCount); },
                                "AddEmergencyLightEmittingObj", "RemoveEmergencyLightEmittingObj");
         }},
        {"LampData into LightEmittingObj",
         [](CommandDocument& doc) {
             CTYXHolderLightEmittingObj& l = doc.Main();
             AddRemoveRoundTrip(doc, l, doc.NewLamp(u"new lamp"), *l.GetLampData(0),
                                [&] { return ObjectCount(&l, &ILightEmittingObj::get_LampDataCount); },
                                "AddLampData", "RemoveLampData");
         }},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh document for each case, so every round trip starts from the same tree and the
        // same hook.
        CommandDocument doc;
        c.run(doc);
    }
}

TEST(AddRemoveCommand, RemovingWhatWasJustAddedIsItsInverse)
{
    CommandDocument doc;
    auto fresh = doc.NewDataItem(u"New");
    CTYXHolderDataItem* added = fresh.get();
    AddDataItem add;
    add.SetHolder(&doc.Root());
    add.SetObject(std::move(fresh));
    add.SetDirection(TRUE);

    AddDataItem remove;
    remove.SetHolder(&doc.Root());
    remove.SetObject(added);
    remove.SetDirection(FALSE);
    EXPECT_EQ(add.IsSameValue(&remove), E_FAIL);  // not added yet
    ASSERT_EQ(add.Do(), S_OK);
    // Once the child is in, adding it and removing it from the same parent compare as the same
    // value.
    EXPECT_EQ(add.IsSameValue(&remove), S_OK);

    AddDataItem removeOther;
    removeOther.SetHolder(&doc.Root());
    removeOther.SetObject(doc.Root().GetDataItem(0));
    removeOther.SetDirection(FALSE);
    // A remove of another child does not match.
    EXPECT_EQ(add.IsSameValue(&removeOther), E_FAIL);

    // Another kind answers E_FAIL, never E_INVALIDARG; add/remove never merges.
    auto value = MakeCommand<CmdManufacturer>(&doc.Root(), u"A", kProductManufacturer);
    EXPECT_EQ(add.IsSameValue(value.get()), E_FAIL);
    EXPECT_EQ(add.CanMerge(&remove), E_FAIL);
    CCmdReplaceHolderPhotometric replace;
    // The replace command, with no binding, does not match either.
    EXPECT_EQ(replace.IsSameValue(&remove), E_FAIL);
}

// ---------------------------------------------------------------------------
// Replacing the PhotometricObj holder

TEST(ReplacePhotometricCommand, ReplaceUndoRedoAndARefusalKeepTheHoldersOwned)
{
    CommandDocument doc;
    CTYXHolderLightEmittingObj& leo = doc.Main();
    // The main light-emitting object starts with a photometric object named "dist main".
    CTYXHolderPhotometricObj* old = leo.GetPhotometricObj();
    ASSERT_TRUE(old);
    auto fresh = doc.NewPhotometric(u"new dist");
    CTYXHolderPhotometricObj* replacement = fresh.get();
    // Reads the name through the COM objects, so the check covers the object model as well as the
    // holder tree.
    auto objectName = [&] {
        ComPtr<ILightEmittingObj> object = ObjectOf<ILightEmittingObj>(&leo);
        ComPtr<IPhotometricObj> photometric;
        com::BStr name;
        if (!object || object->get_PhotometricObj(photometric.ReleaseAndGetAddressOf()) != S_OK || !photometric ||
            photometric->get_Name(name.ReleaseAndGetAddressOf()) != S_OK)
            return std::u16string(u"?");
        return std::u16string(com::ViewOf(name.Get()));
    };

    CCmdReplaceHolderPhotometric replace;
    // A null parent is refused.
    EXPECT_EQ(replace.InitReplace(nullptr, nullptr, old), E_INVALIDARG);
    // Init takes ownership of the new holder and records the old one; the tree does not change
    // until Do.
    ASSERT_EQ(replace.InitReplace(&leo, std::move(fresh), old), S_OK);
    EXPECT_FALSE(replace.IsInModel());
    EXPECT_EQ(replace.GetObject(), replacement);
    EXPECT_EQ(replace.GetOldObject(), old);

    doc.Hook().FailMethod("put_PhotometricObj", E_ACCESSDENIED, 1);
    EXPECT_NE(replace.Do(), S_OK);
    EXPECT_FALSE(replace.IsInModel());
    // The refused Do leaves the old holder in place and keeps the new one with the command.
    EXPECT_EQ(leo.GetPhotometricObj(), old);

    ASSERT_EQ(replace.Do(), S_OK);
    EXPECT_TRUE(replace.IsInModel());
    EXPECT_EQ(leo.GetPhotometricObj(), replacement);
    EXPECT_EQ(objectName(), u"new dist");
    // The new holder gets a validator when it enters the tree.
    EXPECT_NE(replacement->GetValidator(), nullptr);

    ASSERT_EQ(replace.Undo(), S_OK);
    EXPECT_FALSE(replace.IsInModel());
    EXPECT_EQ(leo.GetPhotometricObj(), old);
    // Undo restores the old holder in both the holder tree and the object.
    EXPECT_EQ(objectName(), u"dist main");

    // Redo after an undo installs the same new holder again.
    ASSERT_EQ(replace.Do(), S_OK);
    EXPECT_EQ(leo.GetPhotometricObj(), replacement);
    // Destroyed with the new holder in: the old one goes with the command.
}

TEST(ReplacePhotometricCommand, ReplacingAMissingOneCannotBeUndone)
{
    CommandDocument doc;
    CTYXHolderLightEmittingObj& bare = doc.Bare();
    ASSERT_EQ(bare.GetPhotometricObj(), nullptr);
    auto fresh = doc.NewPhotometric(u"first");
    CTYXHolderPhotometricObj* first = fresh.get();
    {
        CCmdReplaceHolderPhotometric replace;
        // Init accepts a null old object, unlike a null parent.
        ASSERT_EQ(replace.InitReplace(&bare, std::move(fresh), nullptr), S_OK);
        ASSERT_EQ(replace.Do(), S_OK);
        EXPECT_EQ(bare.GetPhotometricObj(), first);
        // With no old holder to put back, Undo refuses with E_FAIL, and the new holder stays in
        // the tree, still marked as in the model.
        EXPECT_EQ(replace.Undo(), E_FAIL);
        EXPECT_TRUE(replace.IsInModel());
        EXPECT_EQ(bare.GetPhotometricObj(), first);
    }
    // Leaving scope with the holder in the model leaves it in the tree.
    EXPECT_EQ(bare.GetPhotometricObj(), first);
    {
        // Undone, the command owns the new holder and deletes it.
        CCmdReplaceHolderPhotometric replace;
        // This time first is the old object, so Undo has something to restore.
        ASSERT_EQ(replace.InitReplace(&bare, doc.NewPhotometric(u"second"), first), S_OK);
        ASSERT_EQ(replace.Do(), S_OK);
        ASSERT_EQ(replace.Undo(), S_OK);
        EXPECT_EQ(bare.GetPhotometricObj(), first);
    }
    // first outlives the undone command, which deleted only the holder it owned.
    EXPECT_EQ(bare.GetPhotometricObj(), first);
}
