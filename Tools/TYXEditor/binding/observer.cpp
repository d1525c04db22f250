// The observer list of holders and validators.
#include "Tools/TYXEditor/binding/observer.h"

#include <algorithm>

int CTYXObservable::AddObserver(CTYXObserver* observer)
{
    if (!observer || HasObserver(observer)) return 0;
    observers_.push_back(observer);
    return 1;
}

int CTYXObservable::RemoveObserver(CTYXObserver* observer)
{
    const auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it == observers_.end()) return 0;
    observers_.erase(it);
    return 1;
}

int CTYXObservable::HasObserver(CTYXObserver* observer) const
{
    return std::find(observers_.begin(), observers_.end(), observer) != observers_.end() ? 1 : 0;
}

void CTYXObservable::ResetSubjects()
{
    for (std::size_t i = 0; i < observers_.size(); ++i)
        observers_[i]->SetSubject(0);
}

void CTYXObservable::RemoveAllObservers()
{
    std::vector<CTYXObserver*>().swap(observers_);
}

void CTYXObservable::NotifyObservers(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
{
    // By position, with the length read again each time: observers may
    // attach or detach themselves while they are called.
    for (std::size_t i = 0; i < observers_.size(); ++i)
        observers_[i]->Update(sender, hint, code);
}
