// Subjects and observers of the data binding.
//
// Every holder and every validator is a subject: it keeps its observers in
// the order they were attached and calls each of them with (sender, hint,
// code) when something happens. The observers are small members of the
// parties that want to hear (document, validators, tree entries, validation
// view); CTYXObserverObj forwards each call to its owner's handler.
#pragma once

#include <vector>

#include "platform/ui/object.h"
#include "platform/win/types.h"

class CTYXHolder;
class CTYXMemberUnit;

// The third argument of every Update.
using ObserverCode = int;
inline constexpr ObserverCode kCodeSubjectGone = 0;     // sender and hint null; the observer detaches itself
inline constexpr ObserverCode kCodeShowMember = 1;      // sender a holder, hint a CTYXMemberUnit (from the tree)
inline constexpr ObserverCode kCodeMemberChanged = 2;   // sender the holder, hint its change hint
inline constexpr ObserverCode kCodeLevelChanged = 4;    // a validator's level changed; both null
inline constexpr ObserverCode kCodeResultsChanged = 5;  // a validator's results changed; both null

class CTYXObserver : public CObject {
public:
    ~CTYXObserver() override = default;
    virtual int Update(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code) = 0;
    // The subject mark: 1 from construction on, 0 once the subject went away.
    virtual void SetSubject(int value) { subject_ = value; }
    virtual int GetSubject() const { return subject_; }

protected:
    CTYXObserver() = default;

private:
    int subject_ = 1;
};

// The observer list of a subject. It does not own the observers and never
// holds one twice.
class CTYXObservable : public CObject {
public:
    ~CTYXObservable() override = default;
    // 1 when appended, 0 when it was already there (or null).
    virtual int AddObserver(CTYXObserver* observer);
    // 1 when found and removed, 0 otherwise.
    virtual int RemoveObserver(CTYXObserver* observer);
    virtual int HasObserver(CTYXObserver* observer) const;
    // Marks every observer's subject as gone; the list stays.
    virtual void ResetSubjects();
    virtual void RemoveAllObservers();
    // Calls every observer in list order. The length is read again before
    // each call: an observer appended during the pass is called in it, and
    // one that removes itself makes the pass skip the entry after it.
    virtual void NotifyObservers(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code);

    std::size_t GetCount() const { return observers_.size(); }

private:
    std::vector<CTYXObserver*> observers_;
};

// An observer that hands every call to a handler of its owner:
//     int Owner::Handler(CTYXHolder*, CTYXMemberUnit*, ObserverCode)
template <class Owner, int (Owner::*Handler)(CTYXHolder*, CTYXMemberUnit*, ObserverCode)>
class CTYXObserverObj final : public CTYXObserver {
public:
    explicit CTYXObserverObj(Owner* owner = nullptr) : owner_(owner) {}
    int Update(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code) override
    {
        return owner_ ? (owner_->*Handler)(sender, hint, code) : 0;
    }
    virtual void SetOwner(Owner* owner) { owner_ = owner; }
    Owner* GetOwner() const { return owner_; }

private:
    Owner* owner_;
};

// Carries the news that a child validator's level changed to its parent (a
// validator, or the document for the root). The argument always points at 0.
class CTYXValidateParent : public CObject {
public:
    ~CTYXValidateParent() override = default;
    virtual void OnChildLevelChanged(int* reserved) = 0;

protected:
    CTYXValidateParent() = default;
};

template <class Owner, void (Owner::*Handler)(int*)>
class CTYXValidateParentObj final : public CTYXValidateParent {
public:
    explicit CTYXValidateParentObj(Owner* owner = nullptr) : owner_(owner) {}
    void OnChildLevelChanged(int* reserved) override
    {
        if (owner_) (owner_->*Handler)(reserved);
    }
    virtual void SetOwner(Owner* owner) { owner_ = owner; }

private:
    Owner* owner_;
};

// Gives every holder the observer it attaches in Init (the document's).
class CTYXHolderContainer : public CObject {
public:
    ~CTYXHolderContainer() override = default;
    virtual CTYXObserver* GetObserver() = 0;

protected:
    CTYXHolderContainer() = default;
};

template <class Owner, int (Owner::*Handler)(CTYXHolder*, CTYXMemberUnit*, ObserverCode)>
class CTYXHolderContainerObj final : public CTYXHolderContainer {
public:
    explicit CTYXHolderContainerObj(Owner* owner = nullptr) : owner_(owner), observer_(owner) {}
    CTYXObserver* GetObserver() override { return &observer_; }
    virtual void SetOwner(Owner* owner)
    {
        owner_ = owner;
        observer_.SetOwner(owner);
    }

private:
    Owner* owner_;
    CTYXObserverObj<Owner, Handler> observer_;
};
