// The holder base: a holder wraps one luminaire object, caches its members
// for the pages, owns the holders of its child objects and writes every
// change through to the object before it announces it. The holders form a
// tree that mirrors the object tree; each holder is paired with the
// validator of its object (the document owns the validator tree).
//
// Notification order after a change: the validator's observer, then the
// document's, then the observers attached later (the tree entry's).
#pragma once

#include <memory>

#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/observer.h"
#include "platform/com/unknwn.h"
#include "platform/ui/object.h"
#include "platform/win/types.h"

class CTYXValidateObj;

class CTYXHolder : public CObject {
    DECLARE_DYNAMIC(CTYXHolder)
public:
    ~CTYXHolder() override;
    CTYXHolder(const CTYXHolder&) = delete;
    CTYXHolder& operator=(const CTYXHolder&) = delete;

    virtual int SetParent(CTYXHolder* parent);
    virtual CTYXHolder* GetParent() const { return parent_; }
    // With the notify-parent flag set, calls the parent's OnChildChanged.
    virtual void NotifyParent(CTYXHolder* sender, CTYXMemberUnit* hint);
    virtual void OnChildChanged(CTYXHolder* sender, CTYXMemberUnit* hint);
    // Container kinds: make the child holder of the object's kind and insert
    // it; leaves: E_NOTIMPL. Base: S_OK.
    virtual HRESULT AddChild(IUnknown* object);
    virtual HRESULT RemoveChild(IUnknown* object);
    // Takes the holder into the tree (owned from then on). On failure the
    // holder stays with the caller: `holder` is left as it was.
    virtual HRESULT InsertChildHolder(std::unique_ptr<CTYXHolder>& holder) = 0;
    // Takes the holder out of the tree and hands it to the caller in `out`
    // (the command that removed it).
    virtual HRESULT RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out) = 0;
    // Takes the object, reads all members into the cache, builds the
    // child holders.
    virtual HRESULT SetObject(IUnknown* object) = 0;
    virtual HRESULT ExportXml(const std::u16string& path) = 0;
    virtual BOOL HasErrors() const;
    virtual BOOL HasWarnings() const;
    virtual BOOL IsValid() const;
    virtual int GetReserved() const { return 0; }
    // The wrapped object with a new reference; E_POINTER for a null pointer.
    virtual HRESULT GetObject(IUnknown** object) const = 0;
    virtual BOOL IsSameObject(IUnknown* object) const;
    // This holder when it wraps the object, else the first descendant that
    // does (depth first, in child order), else null.
    virtual CTYXHolder* FindHolder(IUnknown* object) = 0;
    virtual void SetNotifyParent(int flag) { notifyParent_ = flag; }
    virtual int GetNotifyParent() const { return notifyParent_; }
    // Over all child lists, in the kind's fixed list order.
    virtual int GetChildCount() const { return 0; }
    // Null outside 0 .. GetChildCount() - 1.
    virtual CTYXHolder* GetChild(int index) const;
    // Attaches to the validator first, and to the holder only when the
    // validator took it; the result is the validator's.
    virtual BOOL AttachObserver(CTYXObserver* observer);
    virtual BOOL DetachObserver(CTYXObserver* observer);
    virtual void RemoveAllObservers();
    // Attaches the validator's and the container's observers (in that order)
    // and pairs every child with the validator's child at the same position.
    virtual void Init(CTYXHolderContainer* container, CTYXValidateObj* validator);
    virtual CTYXValidateObj* GetValidator() const { return validator_; }
    virtual CTYXHolderContainer* GetContainer() const { return container_; }
    virtual void Notify(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code);

    // Sends a code-2 notification of `hint` from this holder.
    void NotifyChange(CTYXMemberUnit& hint) { Notify(this, &hint, kCodeMemberChanged); }
    const CTYXObservable& Observers() const { return observers_; }

protected:
    CTYXHolder() = default;

private:
    CTYXHolder* parent_ = nullptr;
    int notifyParent_ = 0;
    CTYXHolderContainer* container_ = nullptr;
    CTYXValidateObj* validator_ = nullptr;
    CTYXObservable observers_;
};
