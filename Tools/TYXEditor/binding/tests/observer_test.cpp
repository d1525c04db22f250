// The observer list: order of calls, observers that detach or attach while
// they are called, duplicates, and the subject marks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/observer.h"

namespace {

// Logs "name" per call and runs an optional action inside its Update.
class Probe {
public:
    // Tests CTYXObservable's observer list and the observer templates. Each Probe owns a
    // CTYXObserverObj bound to its own Handle, which appends the probe's name to a shared log and
    // then runs an optional action. The action lets a test detach or attach observers from inside
    // a notification. The tests expect calls in attach order and a list length that is read again
    // during each pass. They also expect duplicates and null to be refused, and ResetSubjects to
    // clear each observer's subject mark while keeping the list. Finally, the template wrappers
    // should forward updates and level changes to whatever owner they hold at the time.
    Probe(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log), observer_(this) {}
    int Handle(CTYXHolder*, CTYXMemberUnit*, ObserverCode)
    {
        log_.push_back(name_);
        if (action) action();
        return 0;
    }
    CTYXObserver* Observer() { return &observer_; }
    std::function<void()> action;

private:
    std::string name_;
    std::vector<std::string>& log_;
    // Constructed with this as its owner, so its Update calls Handle on this probe.
    CTYXObserverObj<Probe, &Probe::Handle> observer_;
};

using Log = std::vector<std::string>;

} // namespace

TEST(Observable, CallsInOrderAndRereadsTheLengthDuringThePass)
{
    Log log;
    Probe a("A", log), b("B", log), c("C", log), d("D", log);
    CTYXObservable subject;
    // With no observers the pass calls nothing.
    subject.NotifyObservers(nullptr, nullptr, kCodeMemberChanged); // empty: nothing
    // AddObserver answers 1 when it adds an entry.
    ASSERT_EQ(subject.AddObserver(a.Observer()), 1);
    ASSERT_EQ(subject.AddObserver(b.Observer()), 1);
    ASSERT_EQ(subject.AddObserver(c.Observer()), 1);

    subject.NotifyObservers(nullptr, nullptr, kCodeMemberChanged);
    EXPECT_EQ(log, (Log{"A", "B", "C"}));

    // A leaves during its call: B moves into its place and is skipped.
    log.clear();
    a.action = [&] { subject.RemoveObserver(a.Observer()); };
    subject.NotifyObservers(nullptr, nullptr, kCodeMemberChanged);
    EXPECT_EQ(log, (Log{"A", "C"}));
    // Only A left; B is skipped in that pass but remains attached.
    EXPECT_EQ(subject.GetCount(), 2u);

    // An observer attached during the pass is called in it.
    log.clear();
    c.action = [&] { subject.AddObserver(d.Observer()); };
    subject.NotifyObservers(nullptr, nullptr, kCodeMemberChanged);
    // C's action stays set, so later passes try to add D again, which the duplicate check refuses.
    EXPECT_EQ(log, (Log{"B", "C", "D"}));
}

TEST(Observable, RefusesDuplicatesAndAnswersWhatItDid)
{
    Log log;
    Probe a("A", log), b("B", log);
    CTYXObservable subject;
    EXPECT_EQ(subject.AddObserver(a.Observer()), 1);
    // A second add of the same observer answers 0 and leaves a single entry.
    EXPECT_EQ(subject.AddObserver(a.Observer()), 0);
    EXPECT_EQ(subject.AddObserver(nullptr), 0);
    EXPECT_EQ(subject.GetCount(), 1u);
    EXPECT_EQ(subject.HasObserver(a.Observer()), 1);
    EXPECT_EQ(subject.HasObserver(b.Observer()), 0);

    // Removing an observer that was never attached answers 0 and changes nothing.
    EXPECT_EQ(subject.RemoveObserver(b.Observer()), 0);
    EXPECT_EQ(subject.GetCount(), 1u);
    subject.NotifyObservers(nullptr, nullptr, kCodeMemberChanged);
    EXPECT_EQ(log, (Log{"A"})); // one entry, one call

    EXPECT_EQ(subject.RemoveObserver(a.Observer()), 1);
    EXPECT_EQ(subject.RemoveObserver(a.Observer()), 0);
    EXPECT_EQ(subject.GetCount(), 0u);
}

TEST(Observable, ResetSubjectsMarksEveryObserverAndKeepsTheList)
{
    Log log;
    Probe a("A", log), b("B", log);
    // A fresh observer's subject mark is 1 until ResetSubjects sets it to 0.
    EXPECT_EQ(a.Observer()->GetSubject(), 1);
    CTYXObservable subject;
    subject.AddObserver(a.Observer());
    subject.AddObserver(b.Observer());
    subject.ResetSubjects();
    EXPECT_EQ(a.Observer()->GetSubject(), 0);
    EXPECT_EQ(b.Observer()->GetSubject(), 0);
    EXPECT_EQ(subject.GetCount(), 2u);
    subject.RemoveAllObservers();
    EXPECT_EQ(subject.GetCount(), 0u);
    EXPECT_EQ(subject.HasObserver(a.Observer()), 0);
}

namespace {

struct Owner {
    int Handle(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
    {
        // The arguments are recorded, and 7 is returned so a forwarded call can be told apart from
        // a template's own 0.
        seen = {sender, hint, code};
        return 7;
    }
    void Level(int* reserved) { levelArg = reserved; }
    struct Call {
        CTYXHolder* sender = nullptr;
        CTYXMemberUnit* hint = nullptr;
        ObserverCode code = -1;
    } seen;
    int* levelArg = nullptr;
};

} // namespace

TEST(Observable, TemplatesForwardToTheirOwner)
{
    Owner owner;
    CTYXMemberUnit hint;
    // sender is only compared and never dereferenced.
    auto* sender = reinterpret_cast<CTYXHolder*>(&owner); // only compared

    CTYXObserverObj<Owner, &Owner::Handle> observer;
    // Without an owner, Update calls nothing and answers 0.
    EXPECT_EQ(observer.Update(sender, &hint, kCodeMemberChanged), 0); // no owner yet
    observer.SetOwner(&owner);
    EXPECT_EQ(observer.Update(sender, &hint, kCodeMemberChanged), 7);
    EXPECT_EQ(owner.seen.sender, sender);
    EXPECT_EQ(owner.seen.hint, &hint);
    EXPECT_EQ(owner.seen.code, kCodeMemberChanged);

    // The container hands out its embedded observer, which follows its owner.
    Owner other;
    CTYXHolderContainerObj<Owner, &Owner::Handle> container(&owner);
    // Retargeting the container moves its embedded observer too: the update reaches other, while
    // owner keeps the code from the earlier direct call.
    container.SetOwner(&other);
    EXPECT_EQ(container.GetObserver()->Update(nullptr, nullptr, kCodeResultsChanged), 7);
    EXPECT_EQ(other.seen.code, kCodeResultsChanged);
    EXPECT_EQ(owner.seen.code, kCodeMemberChanged);

    int zero = 0;
    CTYXValidateParentObj<Owner, &Owner::Level> parent(&owner);
    // OnChildLevelChanged passes its pointer to Level unchanged.
    parent.OnChildLevelChanged(&zero);
    EXPECT_EQ(owner.levelArg, &zero);
}
