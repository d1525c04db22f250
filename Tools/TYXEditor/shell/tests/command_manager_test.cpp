// The command manager over real holders: a table of edit sequences with the
// history, the modified state and the holder's values after every step; the
// order in which commands are deleted; child holders added and removed
// through the manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Tools/TYXEditor/shell/command_child.h"
#include "Tools/TYXEditor/shell/command_manager.h"
#include "Tools/TYXEditor/shell/tests/command_fixture.h"
#include "Tools/TYXEditor/shell/tests/test_commands.h"
#include "platform/win/clock.h"

using namespace cmd_testing;
using Position = CTYXCommandManager::Position;

namespace {

// Commands alive right now: the manager must delete every command it does
// not keep as soon as Execute returns.
int g_live = 0;

// Wraps a command type so that building or deleting one moves g_live. After each step the tests
// compare g_live with GetCount, so a command the manager neither keeps nor deletes shows up as a
// mismatch. C's destructor must be virtual, as the override requires.
template <class C>
class Counted : public C {
public:
    Counted() { ++g_live; }
    ~Counted() override { --g_live; }
};

// Builds a counted manufacturer command on the product root. The caller sets the clock first, so
// the command is made at the step's tick. Per the table, a later manufacturer edit merges into the
// step when it comes less than the step command's window after it: A at 1000 and B at 1500 merge,
// C at 2400 does not, and B at 2000 does not either.
std::unique_ptr<CCommand> ManufacturerEdit(CTYXHolderProduct& root, const std::u16string& value, LONG window)
{
    auto command = std::make_unique<Counted<shell_testing::CmdManufacturer>>();
    command->InitCommand(&root, value, kProductManufacturer, window);
    return command;
}

// The same for the gross price. The table shows that an edit of another member is a step of its
// own even inside the window: A at 1000, then Price 20 at 1100, gives count 2.
std::unique_ptr<CCommand> PriceEdit(CTYXHolderProduct& root, double value, LONG window)
{
    auto command = std::make_unique<Counted<shell_testing::CmdGrossPrice>>();
    command->InitCommand(&root, value, kProductGrossPrice, window);
    return command;
}

// The kinds of step a table row performs. Describe's names array is indexed by this order, so the
// two must stay aligned.
enum class Op { Edit, Price, Undo, Redo, Save, DropLast };

// One step's input. Fields the op does not use stay at their defaults.
struct Action {
    Op op;
    std::u16string text;  // Edit
    double price = 0;     // Price
    ULONGLONG at = 0;     // the tick of the edit's creation
    LONG window = 1000;
    // FailMethod arms it for one call, and the test clears the hooks after the step, so a refusal
    // never reaches a later step.
    const char* refuse = nullptr;  // the object refuses the next call of this method
};

// Aggregate initialisation follows Action's field order, so a new field must be added here in its
// place.
Action Edit(std::u16string text, ULONGLONG at, LONG window = 1000) { return {Op::Edit, text, 0, at, window, nullptr}; }
Action Price(double price, ULONGLONG at, LONG window = 1000) { return {Op::Price, u"", price, at, window, nullptr}; }
Action Plain(Op op)
{
    // Value-initialised, so the default member initialisers still apply: window 1000, refuse null.
    Action action{};
    action.op = op;
    return action;
}
Action Undo() { return Plain(Op::Undo); }
Action Redo() { return Plain(Op::Redo); }
Action Save() { return Plain(Op::Save); }
Action DropLast() { return Plain(Op::DropLast); }
// The same action, with the named method of the hooked objects failing once with E_ACCESSDENIED.
Action Refused(Action action, const char* method)
{
    action.refuse = method;
    return action;
}
// Method names handed to FailMethod. The manufacturer edit and the price edit each reach the
// object through one of them.
constexpr const char* kPutManufacturer = "put_Manufacturer";
constexpr const char* kPutPrice = "put_GrossPrice";

// The state after a step. CanUndo and CanRedo follow from count and
// position: undo with a position, redo with a command after it.
struct Expect {
    // What the call returns. Save returns nothing, so its row expects S_OK.
    HRESULT result;
    std::size_t count;
    // The index of the current command, or kNone when every command is undone or there are none.
    Position position;
    bool modified;
    std::u16string manufacturer;
    // Compared exactly, because prices are only set, never computed.
    double price;
};

// The action and the state the manager and holder must show right after it.
struct Step {
    Action action;
    Expect expect;
};

struct Sequence {
    // The SCOPED_TRACE label. Each sequence runs on a new document, clock and manager.
    const char* what;
    std::vector<Step> steps;
};

constexpr Position kNone = CTYXCommandManager::kNoPosition;
const std::u16string K = u"Kest";  // the product's values before any edit
// The gross price SmallProduct gives the product.
constexpr double P = 10;

// Each row is checked against count, position, modified state and values. An edit that sets back
// the value the current step replaced is its inverse and undoes it: A at 1000 gives count 1,
// position 0; K at 1200 gives count 1, kNone, not modified; A again at 1400 redoes it, position 0.
// A refused edit returns E_ACCESSDENIED, while refused undo, redo and drop return E_FAIL and keep
// the position.
const Sequence kSequences[] = {
    {"an empty history",
     {
         {Undo(), {E_FAIL, 0, kNone, false, K, P}},
         {Redo(), {E_FAIL, 0, kNone, false, K, P}},
         {DropLast(), {E_FAIL, 0, kNone, false, K, P}},
         {Save(), {S_OK, 0, kNone, false, K, P}},
     }},
    {"edits inside the first edit's window merge into its step",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Edit(u"B", 1500), {S_OK, 1, 0, true, u"B", P}},
         {Edit(u"C", 2400), {S_OK, 2, 1, true, u"C", P}},  // 1400 ms after the step's command
         {Undo(), {S_OK, 2, 0, true, u"B", P}},
         {Undo(), {S_OK, 2, kNone, false, K, P}},
         {Redo(), {S_OK, 2, 0, true, u"B", P}},
         {Redo(), {S_OK, 2, 1, true, u"C", P}},
         {Redo(), {E_FAIL, 2, 1, true, u"C", P}},
     }},
    {"the window's edge and a window of -1 make steps of their own",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Edit(u"B", 2000), {S_OK, 2, 1, true, u"B", P}},
         {Edit(u"C", 5000, -1), {S_OK, 3, 2, true, u"C", P}},
         {Edit(u"D", 5000), {S_OK, 4, 3, true, u"D", P}},
         {Undo(), {S_OK, 4, 2, true, u"C", P}},
         {Undo(), {S_OK, 4, 1, true, u"B", P}},
     }},
    {"setting a value back undoes; doing it again redoes",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Edit(K, 1200), {S_OK, 1, kNone, false, K, P}},
         {Edit(u"A", 1400), {S_OK, 1, 0, true, u"A", P}},
         {Edit(u"B", 9000), {S_OK, 2, 1, true, u"B", P}},
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {Edit(u"B", 9500), {S_OK, 2, 1, true, u"B", P}},
     }},
    {"undoing everything, then a new edit drops the whole list",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Price(20, 3000), {S_OK, 2, 1, true, u"A", 20}},
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {Undo(), {S_OK, 2, kNone, false, K, P}},
         {Edit(u"B", 9000), {S_OK, 1, 0, true, u"B", P}},
         {Redo(), {E_FAIL, 1, 0, true, u"B", P}},
     }},
    {"the first edit after a save is a step of its own",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Save(), {S_OK, 1, 0, false, u"A", P}},
         {Edit(u"B", 1200), {S_OK, 2, 1, true, u"B", P}},
         {Undo(), {S_OK, 2, 0, false, u"A", P}},
         {Redo(), {S_OK, 2, 1, true, u"B", P}},
         {Edit(u"A", 1300), {S_OK, 2, 0, false, u"A", P}},  // the inverse of B
     }},
    {"a save at the start: back there the document is not modified",
     {
         {Save(), {S_OK, 0, kNone, false, K, P}},
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Price(20, 1100), {S_OK, 2, 1, true, u"A", 20}},
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {Undo(), {S_OK, 2, kNone, false, K, P}},
     }},
    {"a merge into the current step keeps the undone steps",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Price(20, 1100), {S_OK, 2, 1, true, u"A", 20}},
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {Edit(u"B", 1300), {S_OK, 2, 0, true, u"B", P}},
         {Redo(), {S_OK, 2, 1, true, u"B", 20}},
         {Undo(), {S_OK, 2, 0, true, u"B", P}},
         {Undo(), {S_OK, 2, kNone, false, K, P}},
     }},
    {"never a merge into the undone step",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Price(20, 5000), {S_OK, 2, 1, true, u"A", 20}},
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {Price(30, 5200), {S_OK, 2, 1, true, u"A", 30}},
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {Redo(), {S_OK, 2, 1, true, u"A", 30}},
     }},
    {"a dropped save point leaves the document modified until the next save",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Save(), {S_OK, 1, 0, false, u"A", P}},
         {Undo(), {S_OK, 1, kNone, true, K, P}},
         {Price(20, 5000), {S_OK, 1, 0, true, K, 20}},  // at the saved command's index
         {Undo(), {S_OK, 1, kNone, true, K, P}},
         {Redo(), {S_OK, 1, 0, true, K, 20}},
         {Save(), {S_OK, 1, 0, false, K, 20}},
     }},
    {"a new step where the saved one was is still a change",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Price(20, 5000), {S_OK, 2, 1, true, u"A", 20}},
         {Save(), {S_OK, 2, 1, false, u"A", 20}},
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {Edit(u"B", 9000), {S_OK, 2, 1, true, u"B", P}},
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {Redo(), {S_OK, 2, 1, true, u"B", P}},
     }},
    {"undo and drop the last step",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Edit(u"B", 5000), {S_OK, 2, 1, true, u"B", P}},
         {Save(), {S_OK, 2, 1, false, u"B", P}},
         {DropLast(), {S_OK, 1, 0, true, u"A", P}},
         {Undo(), {S_OK, 1, kNone, true, K, P}},
         {DropLast(), {E_FAIL, 1, kNone, true, K, P}},
         {Redo(), {S_OK, 1, 0, true, u"A", P}},
         {Edit(u"C", 9000), {S_OK, 2, 1, true, u"C", P}},
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {DropLast(), {E_FAIL, 2, 0, true, u"A", P}},  // not the last step
         {Refused(Redo(), kPutManufacturer), {E_FAIL, 2, 0, true, u"A", P}},
         {Redo(), {S_OK, 2, 1, true, u"C", P}},
         {Refused(DropLast(), kPutManufacturer), {E_FAIL, 2, 1, true, u"C", P}},
         {Save(), {S_OK, 2, 1, false, u"C", P}},
     }},
    {"refused edits leave the history; a dropped tail stays dropped",
     {
         {Refused(Edit(u"A", 1000), kPutManufacturer), {E_ACCESSDENIED, 0, kNone, false, K, P}},
         {Edit(u"A", 2000), {S_OK, 1, 0, true, u"A", P}},
         {Refused(Edit(u"B", 2500), kPutManufacturer), {E_ACCESSDENIED, 1, 0, true, u"A", P}},  // a merge
         {Price(20, 5000), {S_OK, 2, 1, true, u"A", 20}},
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {Refused(Edit(u"C", 9000), kPutManufacturer), {E_ACCESSDENIED, 1, 0, true, u"A", P}},
         {Redo(), {E_FAIL, 1, 0, true, u"A", P}},
     }},
    {"a save point dropped with the whole history leaves the document modified",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Save(), {S_OK, 1, 0, false, u"A", P}},
         {Undo(), {S_OK, 1, kNone, true, K, P}},
         {Refused(Edit(u"B", 5000), kPutManufacturer), {E_ACCESSDENIED, 0, kNone, true, K, P}},
         {Save(), {S_OK, 0, kNone, false, K, P}},
     }},
    {"refused undo and redo keep the position",
     {
         {Edit(u"A", 1000), {S_OK, 1, 0, true, u"A", P}},
         {Price(20, 5000), {S_OK, 2, 1, true, u"A", 20}},
         {Refused(Undo(), kPutPrice), {E_FAIL, 2, 1, true, u"A", 20}},
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {Refused(Redo(), kPutPrice), {E_FAIL, 2, 0, true, u"A", P}},
         {Redo(), {S_OK, 2, 1, true, u"A", 20}},
         {Refused(Price(P, 5100), kPutPrice), {E_FAIL, 2, 1, true, u"A", 20}},  // an inverse
         {Undo(), {S_OK, 2, 0, true, u"A", P}},
         {Refused(Price(20, 5200), kPutPrice), {E_FAIL, 2, 0, true, u"A", P}},  // a redo
         {Price(20, 5300), {S_OK, 2, 1, true, u"A", 20}},
     }},
};

// The step's label for SCOPED_TRACE, for example "price 20.000000 @3000, refused by
// put_GrossPrice".
std::string Describe(const Action& a)
{
    static const char* const names[] = {"edit", "price", "undo", "redo", "save", "drop last"};
    std::string s = names[static_cast<int>(a.op)];
    // Copies each char16_t into a char, which reads right only for ASCII text; every text in the
    // table is ASCII.
    if (a.op == Op::Edit) s += " " + std::string(a.text.begin(), a.text.end()) + " @" + std::to_string(a.at);
    if (a.op == Op::Price) s += " " + std::to_string(a.price) + " @" + std::to_string(a.at);
    if (a.refuse) s += std::string(", refused by ") + a.refuse;
    return s;
}

}  // namespace

TEST(CommandManager, EditSequences)
{
    // Each sequence starts over with its own document, fake tick clock and manager, so no state
    // carries between rows of different sequences.
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.what);
        CommandDocument doc;
        ScopedTickCount clock;
        // g_live counts from zero for each sequence. The previous sequence's manager has already
        // been destroyed and checked at the end of the loop.
        g_live = 0;
        {
            // Scoped, so that the manager's destructor has run before the final g_live check.
            CTYXCommandManager manager;
            CTYXHolderProduct& root = doc.Root();
            int index = 0;
            for (const Step& step : sequence.steps) {
                SCOPED_TRACE("step " + std::to_string(++index) + ": " + Describe(step.action));
                const Action& a = step.action;
                // The count 1 makes only the next call of the method fail.
                if (a.refuse) doc.Hook().FailMethod(a.refuse, E_ACCESSDENIED, 1);
                HRESULT hr = S_OK;
                switch (a.op) {
                case Op::Edit:
                    // The merge windows in the table depend on the tick each edit is made at.
                    clock.Set(a.at);
                    hr = manager.Execute(ManufacturerEdit(root, a.text, a.window));
                    break;
                case Op::Price:
                    clock.Set(a.at);
                    hr = manager.Execute(PriceEdit(root, a.price, a.window));
                    break;
                case Op::Undo:
                    hr = manager.Undo();
                    break;
                case Op::Redo:
                    hr = manager.Redo();
                    break;
                case Op::Save:
                    manager.SetSavePoint();
                    break;
                case Op::DropLast:
                    hr = manager.UndoAndDropLast();
                    break;
                }
                // Drops a refusal the step did not consume, so it cannot fail a call in the next
                // step.
                doc.Hook().ClearHooks();
                const Expect& e = step.expect;
                EXPECT_EQ(hr, e.result);
                EXPECT_EQ(manager.GetCount(), e.count);
                EXPECT_EQ(manager.GetCurrentPosition(), e.position);
                // CanUndo is expected exactly when there is a current command.
                EXPECT_EQ(manager.CanUndo(), e.position != kNone ? TRUE : FALSE);
                // Redo is expected when a command follows the position: count 2 at position 0
                // gives 1 < 2, so redo; at position 1 it gives none.
                EXPECT_EQ(manager.CanRedo(), e.position + 1 < static_cast<Position>(e.count) ? TRUE : FALSE);
                EXPECT_EQ(manager.IsModifiedSinceSave(), e.modified ? TRUE : FALSE);
                EXPECT_EQ(root.GetManufacturer(), e.manufacturer);
                EXPECT_EQ(root.GetGrossPrice(), e.price);
                // Merged, refused, inverse and dropped commands must already be deleted when the
                // call returns. Only the kept ones are alive.
                EXPECT_EQ(static_cast<std::size_t>(g_live), manager.GetCount()) << "commands alive";
            }
        }
        // Once the manager is gone, every command it kept has been deleted as well.
        EXPECT_EQ(g_live, 0) << "the manager deletes what it keeps";
    }
}

namespace {

// A command that always applies and logs its deletion.
class LoggedCommand : public CCommand {
public:
    LoggedCommand(int id, std::vector<int>& deleted) : id_(id), deleted_(deleted) {}
    // The id is recorded at deletion, which gives the order the manager deletes in.
    ~LoggedCommand() override { deleted_.push_back(id_); }
    HRESULT Do() override { return S_OK; }
    HRESULT Undo() override { return S_OK; }

private:
    int id_;
    std::vector<int>& deleted_;
};

}  // namespace

// Four commands, two undone, leave 3 and 4 as the undone tail. Executing 5 deletes that tail from
// the end (4, then 3) and keeps 1, 2, 5. The manager's destructor then deletes those from first to
// last.
TEST(CommandManager, DropsTheTailFromTheEndAndDeletesTheRestFirstToLast)
{
    std::vector<int> deleted;
    {
        CTYXCommandManager manager;
        // A null command is rejected and nothing is kept.
        EXPECT_EQ(manager.Execute(nullptr), E_INVALIDARG);
        for (int id = 1; id <= 4; ++id) ASSERT_EQ(manager.Execute(std::make_unique<LoggedCommand>(id, deleted)), S_OK);
        ASSERT_EQ(manager.Undo(), S_OK);
        ASSERT_EQ(manager.Undo(), S_OK);
        // Commands carry no names.
        EXPECT_EQ(manager.GetUndoName(), u"");
        EXPECT_EQ(manager.GetRedoName(), u"");
        EXPECT_EQ(manager.GetCommandName(1), u"");
        // An index past the end also gives an empty name.
        EXPECT_EQ(manager.GetCommandName(99), u"");
        ASSERT_EQ(manager.Execute(std::make_unique<LoggedCommand>(5, deleted)), S_OK);
        EXPECT_EQ(deleted, (std::vector<int>{4, 3}));
        EXPECT_EQ(manager.GetCount(), 3u);
    }
    EXPECT_EQ(deleted, (std::vector<int>{4, 3, 1, 2, 5}));
}

// Adds and removes DataItem holders through CCmdAddRemoveHolder. After each step, the holder tree,
// the validator tree and the product object must agree on the count.
TEST(CommandManager, ChildHoldersThroughTheManager)
{
    CommandDocument doc;
    CTYXHolderProduct& root = doc.Root();
    CTYXCommandManager manager;
    // The three counts in one vector, so a single comparison shows which tree is out of step.
    auto counts = [&] {
        return std::vector<int>{root.GetDataItemCount(), doc.Validator().GetDataItemCount(),
                                static_cast<int>(ObjectCount(&root, &IProduct::get_DataItemCount))};
    };
    // SmallProduct has two DataItems, so two is the starting state.
    const std::vector<int> two{2, 2, 2}, three{3, 3, 3}, one{1, 1, 1};
    // A removal is given the holder already in the tree by pointer, where an add is given
    // ownership of a new one.
    auto removal = [&](CTYXHolderDataItem* item) {
        auto command = std::make_unique<CCmdAddRemoveHolder<CTYXHolderProduct, CTYXHolderDataItem>>();
        command->SetHolder(&root);
        command->SetObject(item);
        command->SetDirection(FALSE);
        return command;
    };

    // A new holder over a new object wrapped by the product's hook. The raw pointer is taken
    // before ownership moves into the command.
    auto fresh = doc.NewDataItem(u"New");
    CTYXHolderDataItem* added = fresh.get();
    auto add = std::make_unique<CCmdAddRemoveHolder<CTYXHolderProduct, CTYXHolderDataItem>>();
    add->SetHolder(&root);
    add->SetObject(std::move(fresh));
    add->SetDirection(TRUE);
    ASSERT_EQ(manager.Execute(std::move(add)), S_OK);
    EXPECT_EQ(counts(), three);
    // The add appends the holder after the existing two, at index 2.
    EXPECT_EQ(root.GetDataItem(2), added);
    ASSERT_EQ(manager.Undo(), S_OK);
    EXPECT_EQ(counts(), two);
    ASSERT_EQ(manager.Redo(), S_OK);
    EXPECT_EQ(counts(), three);
    // After the redo, the same holder is bound to the validator at the same index in the validator
    // tree.
    EXPECT_EQ(added->GetValidator(), doc.Validator().GetDataItemAt(2));

    // Removing what was just added is the inverse: the add is undone.
    ASSERT_EQ(manager.Execute(removal(added)), S_OK);
    // The add is kept as an undone step, so the count stays 1 at position kNone.
    EXPECT_EQ(manager.GetCount(), 1u);
    EXPECT_EQ(manager.GetCurrentPosition(), kNone);
    EXPECT_EQ(counts(), two);

    // A DataItem of the file out and back: the same holder, in its place,
    // with a validator of its own.
    CTYXHolderDataItem* first = root.GetDataItem(0);
    // A new command at kNone drops the undone add, so only the removal is kept.
    ASSERT_EQ(manager.Execute(removal(first)), S_OK);
    EXPECT_EQ(manager.GetCount(), 1u);  // the undone add was dropped
    EXPECT_EQ(counts(), one);
    ASSERT_EQ(manager.Undo(), S_OK);
    EXPECT_EQ(counts(), two);
    // The undo puts the very same holder back at index 0.
    EXPECT_EQ(root.GetDataItem(0), first);
    EXPECT_EQ(first->GetValidator(), doc.Validator().GetDataItemAt(0));
    ASSERT_EQ(manager.Redo(), S_OK);
    EXPECT_EQ(counts(), one);
    // The manager goes first and deletes the holder the removal owns.
}

namespace {

// A value command whose Undo cannot work, as a model file load: once done,
// it is a barrier. It counts the Undo calls it gets.
class BarrierManufacturer : public Counted<shell_testing::CmdManufacturer> {
public:
    // The counter lives outside the manager's scope, so it outlives every command that refers to
    // it.
    explicit BarrierManufacturer(int& undos) : undos_(undos) {}
    BOOL IsUndoable() const override { return FALSE; }
    HRESULT Undo() override
    {
        ++undos_;
        return E_FAIL;
    }

private:
    int& undos_;
};

enum class BarrierOp { Edit, Barrier, Undo, Redo, Save };

// One row: the input, then the state expected after it. canUndo is given directly because next to
// a barrier it no longer follows from the position: the barrier at position 1 gives CanUndo false.
struct BarrierStep {
    BarrierOp op;
    std::u16string text;  // Edit, Barrier
    ULONGLONG at;
    HRESULT result;
    std::size_t count;
    Position position;
    bool canUndo;
    bool modified;
    std::u16string manufacturer;
};

struct BarrierSequence {
    const char* what;
    std::vector<BarrierStep> steps;
};

// In the first sequence the barrier at 5000 is position 1 with no undo, and Undo returns E_FAIL. C
// at 5100 is a new step despite the window, so Undo goes back to the barrier and stops there. In
// the third sequence, a save after the barrier makes undoing back to it unmodified.
const BarrierSequence kBarrierSequences[] = {
    {"the steps before a barrier are no longer offered; after it they are",
     {
         {BarrierOp::Edit, u"A", 1000, S_OK, 1, 0, true, true, u"A"},
         {BarrierOp::Barrier, u"M", 5000, S_OK, 2, 1, false, true, u"M"},
         {BarrierOp::Undo, u"", 0, E_FAIL, 2, 1, false, true, u"M"},
         // Inside the barrier's merge window: still a step of its own.
         {BarrierOp::Edit, u"C", 5100, S_OK, 3, 2, true, true, u"C"},
         {BarrierOp::Undo, u"", 0, S_OK, 3, 1, false, true, u"M"},
         {BarrierOp::Undo, u"", 0, E_FAIL, 3, 1, false, true, u"M"},
         {BarrierOp::Redo, u"", 0, S_OK, 3, 2, true, true, u"C"},
     }},
    {"a barrier takes no inverse, no redo and no merge",
     {
         {BarrierOp::Edit, u"A", 1000, S_OK, 1, 0, true, true, u"A"},
         {BarrierOp::Barrier, u"M", 5000, S_OK, 2, 1, false, true, u"M"},
         // Setting back what the barrier replaced is a step of its own.
         {BarrierOp::Edit, u"A", 5100, S_OK, 3, 2, true, true, u"A"},
         {BarrierOp::Undo, u"", 0, S_OK, 3, 1, false, true, u"M"},
         // The same load again, as the undone edit's inverse: a new step.
         {BarrierOp::Barrier, u"M", 9000, S_OK, 3, 2, false, true, u"M"},
         {BarrierOp::Undo, u"", 0, E_FAIL, 3, 2, false, true, u"M"},
         {BarrierOp::Barrier, u"N", 9100, S_OK, 4, 3, false, true, u"N"},
     }},
    {"the save point across a barrier",
     {
         {BarrierOp::Save, u"", 0, S_OK, 0, kNone, false, false, K},
         {BarrierOp::Barrier, u"M", 1000, S_OK, 1, 0, false, true, u"M"},
         {BarrierOp::Save, u"", 0, S_OK, 1, 0, false, false, u"M"},
         {BarrierOp::Edit, u"C", 5000, S_OK, 2, 1, true, true, u"C"},
         {BarrierOp::Undo, u"", 0, S_OK, 2, 0, false, false, u"M"},
         {BarrierOp::Redo, u"", 0, S_OK, 2, 1, true, true, u"C"},
         {BarrierOp::Save, u"", 0, S_OK, 2, 1, true, false, u"C"},
         {BarrierOp::Barrier, u"N", 9000, S_OK, 3, 2, false, true, u"N"},
     }},
};

}  // namespace

// Runs each barrier sequence like EditSequences, without refusals and with every edit on a
// 1000-tick window.
TEST(CommandManager, ABarrierEndsTheHistoryThatUndoOffers)
{
    for (const BarrierSequence& sequence : kBarrierSequences) {
        SCOPED_TRACE(sequence.what);
        CommandDocument doc;
        ScopedTickCount clock;
        g_live = 0;
        int undos = 0;
        {
            CTYXCommandManager manager;
            CTYXHolderProduct& root = doc.Root();
            int index = 0;
            for (const BarrierStep& step : sequence.steps) {
                SCOPED_TRACE("step " + std::to_string(++index));
                HRESULT hr = S_OK;
                switch (step.op) {
                case BarrierOp::Edit:
                    clock.Set(step.at);
                    hr = manager.Execute(ManufacturerEdit(root, step.text, 1000));
                    break;
                case BarrierOp::Barrier: {
                    clock.Set(step.at);
                    // A new barrier for each row, carrying the row's text as its value.
                    auto command = std::make_unique<BarrierManufacturer>(undos);
                    command->InitCommand(&root, step.text, kProductManufacturer, 1000);
                    hr = manager.Execute(std::move(command));
                    break;
                }
                case BarrierOp::Undo:
                    hr = manager.Undo();
                    break;
                case BarrierOp::Redo:
                    hr = manager.Redo();
                    break;
                case BarrierOp::Save:
                    manager.SetSavePoint();
                    break;
                }
                EXPECT_EQ(hr, step.result);
                EXPECT_EQ(manager.GetCount(), step.count);
                EXPECT_EQ(manager.GetCurrentPosition(), step.position);
                EXPECT_EQ(manager.CanUndo(), step.canUndo ? TRUE : FALSE);
                // CanRedo still follows from count and position; only CanUndo changes next to a
                // barrier.
                EXPECT_EQ(manager.CanRedo(), step.position + 1 < static_cast<Position>(step.count) ? TRUE : FALSE);
                EXPECT_EQ(manager.IsModifiedSinceSave(), step.modified ? TRUE : FALSE);
                EXPECT_EQ(root.GetManufacturer(), step.manufacturer);
                EXPECT_EQ(static_cast<std::size_t>(g_live), manager.GetCount()) << "commands alive";
            }
        }
        EXPECT_EQ(undos, 0) << "a barrier's Undo is never called";
        EXPECT_EQ(g_live, 0);
    }
}

// A barrier whose Do fails is not kept, and the history before it stays
// offered.
TEST(CommandManager, ARefusedBarrierLeavesTheHistory)
{
    CommandDocument doc;
    ScopedTickCount clock(1000);
    CTYXCommandManager manager;
    CTYXHolderProduct& root = doc.Root();
    ASSERT_EQ(manager.Execute(ManufacturerEdit(root, u"A", 1000)), S_OK);
    int undos = 0;
    auto barrier = std::make_unique<BarrierManufacturer>(undos);
    barrier->InitCommand(&root, u"M", kProductManufacturer, 1000);
    // 4000 ticks after the edit, outside its window, so the barrier would be a step of its own.
    clock.Set(5000);
    doc.Hook().FailMethod(kPutManufacturer, E_ACCESSDENIED, 1);
    // The manager returns the failing Do's result and keeps nothing from the barrier.
    EXPECT_EQ(manager.Execute(std::move(barrier)), E_ACCESSDENIED);
    doc.Hook().ClearHooks();
    EXPECT_EQ(manager.GetCount(), 1u);
    EXPECT_TRUE(manager.CanUndo());
    // The edit before the refused barrier can still be undone, which restores the product's
    // manufacturer.
    EXPECT_EQ(manager.Undo(), S_OK);
    EXPECT_EQ(root.GetManufacturer(), K);
    EXPECT_EQ(undos, 0);
}
