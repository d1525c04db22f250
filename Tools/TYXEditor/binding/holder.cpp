// The holder base: tree links, observers, the pairing with the validators
// and the non-template halves of the child protocols.
#include "Tools/TYXEditor/binding/holder.h"

#include "Tools/TYXEditor/binding/validate.h"

IMPLEMENT_DYNAMIC(CTYXHolder, CObject)

// The observer list goes without telling anybody: the observers belong to
// their owners, which outlive or forget this holder on their own.
CTYXHolder::~CTYXHolder() = default;

int CTYXHolder::SetParent(CTYXHolder* parent)
{
    parent_ = parent;
    return 0;
}

void CTYXHolder::NotifyParent(CTYXHolder* sender, CTYXMemberUnit* hint)
{
    if (notifyParent_ && parent_) parent_->OnChildChanged(sender, hint);
}

void CTYXHolder::OnChildChanged(CTYXHolder* sender, CTYXMemberUnit* hint)
{
    NotifyParent(sender, hint);
}

HRESULT CTYXHolder::AddChild(IUnknown*)
{
    return S_OK;
}

HRESULT CTYXHolder::RemoveChild(IUnknown*)
{
    return S_OK;
}

// Without a validator (before Init, or taken out of the tree) a holder has
// nothing to report: valid, no errors, no warnings.
BOOL CTYXHolder::HasErrors() const
{
    return validator_ ? validator_->HasErrors() : FALSE;
}

BOOL CTYXHolder::HasWarnings() const
{
    return validator_ ? validator_->HasWarnings() : FALSE;
}

BOOL CTYXHolder::IsValid() const
{
    return validator_ ? validator_->IsValid() : TRUE;
}

BOOL CTYXHolder::IsSameObject(IUnknown*) const
{
    return FALSE;
}

CTYXHolder* CTYXHolder::GetChild(int) const
{
    return nullptr;
}

BOOL CTYXHolder::AttachObserver(CTYXObserver* observer)
{
    // The validator decides; without one the holder's own list does.
    if (!validator_) return observers_.AddObserver(observer) ? TRUE : FALSE;
    const int taken = validator_->AttachObserver(observer);
    if (taken) observers_.AddObserver(observer);
    return taken ? TRUE : FALSE;
}

BOOL CTYXHolder::DetachObserver(CTYXObserver* observer)
{
    if (!validator_) return observers_.RemoveObserver(observer) ? TRUE : FALSE;
    const int gone = validator_->DetachObserver(observer);
    if (gone) observers_.RemoveObserver(observer);
    return gone ? TRUE : FALSE;
}

void CTYXHolder::RemoveAllObservers()
{
    observers_.RemoveAllObservers();
}

void CTYXHolder::Init(CTYXHolderContainer* container, CTYXValidateObj* validator)
{
    RemoveAllObservers();
    container_ = container;
    validator_ = validator;
    // The validator hears every change first, then the document.
    if (validator_) observers_.AddObserver(validator_->GetObserver());
    if (container_) observers_.AddObserver(container_->GetObserver());
    // Children and child validators pair by position; the count is read
    // again each time.
    for (int i = 0; i < GetChildCount(); ++i) {
        CTYXHolder* child = GetChild(i);
        if (!child) continue;
        child->Init(container_, validator_ ? validator_->GetChildAt(i) : nullptr);
    }
}

void CTYXHolder::Notify(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
{
    observers_.NotifyObservers(sender, hint, code);
}

void CTYXHolder::EnterChild(CTYXHolder& child, IUnknown* childObject, const CTYXChildSteps& steps)
{
    if (steps.setParent) child.SetParent(this);
    child.RemoveAllObservers();
    CTYXValidateObj* validator = GetValidator();
    child.Init(GetContainer(), validator ? validator->OnChildAddedRemoved(childObject) : nullptr);
    if (steps.repair) steps.repair();
    CTYXMemberObj hint;
    hint.SetMask(kMemberChildList);
    hint.SetObject(childObject);
    hint.SetAdded(1);
    NotifyChange(hint);
}

void CTYXHolder::LeaveChild(CTYXHolder& child, IUnknown* childObject, const CTYXChildSteps& steps)
{
    // A holder out of the tree keeps no link into it: it may outlive its
    // parent in the command that took it out.
    if (child.GetParent() == this) child.SetParent(nullptr);
    child.RemoveAllObservers();
    if (CTYXValidateObj* validator = GetValidator()) validator->OnChildAddedRemoved(childObject);
    // The parent validator has deleted the child's validators.
    child.ForgetValidators();
    if (steps.repair) steps.repair();
    CTYXMemberObj hint;
    hint.SetMask(kMemberChildList);
    hint.SetObject(childObject);
    hint.SetAdded(0);
    NotifyChange(hint);
}

void CTYXHolder::ForgetValidators()
{
    validator_ = nullptr;
    for (int i = 0; i < GetChildCount(); ++i) {
        if (CTYXHolder* child = GetChild(i)) {
            // Their lists still name the deleted validators' observers.
            child->RemoveAllObservers();
            child->ForgetValidators();
        }
    }
}

CTYXHolder* CTYXHolder::FindInTree(IUnknown* object)
{
    if (!object) return nullptr;
    if (IsSameObject(object)) return this;
    for (int i = 0; i < GetChildCount(); ++i) {
        CTYXHolder* child = GetChild(i);
        if (!child) continue;
        if (CTYXHolder* found = child->FindHolder(object)) return found;
    }
    return nullptr;
}
