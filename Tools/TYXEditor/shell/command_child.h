// Commands that add, remove or replace a child object of a holder.
//
// An add/remove command owns its object while the object is outside the
// model (the in-model flag is FALSE) and deletes it when it goes in that
// state; while the object is in the model the tree owns it. A replace command
// owns whichever of its two objects is outside. Objects reach the command
// already in the model (a removal: SetObject with the tree's pointer) or
// handed over (an addition: SetObject with the object to own).
#pragma once

#include <memory>

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/binding/holder_user_data_item.h"
#include "Tools/TYXEditor/shell/command.h"

template <class H, class O>
class CCmdAddRemoveObj : public CCmdWithChangedObjRef<H> {
public:
    std::u16string GetCommandClassName() const override { return u"CCmdAddRemoveObj"; }
    BOOL IsCommandKind(const std::u16string& name) const override
    {
        return name == u"CCmdAddRemoveObj" || CCmdWithChangedObjRef<H>::IsCommandKind(name);
    }

    // In the model: RemoveFromHolder, else AddToHolder; on S_OK the flag
    // turns. A refusal is answered and the flag stays.
    HRESULT Do() override
    {
        const HRESULT hr = inModel_ ? RemoveFromHolder() : AddToHolder();
        if (hr != S_OK) return hr;
        inModel_ = !inModel_;
        return S_OK;
    }

    // S_OK when other acts on the same object of the same holder from the
    // same side of the model (the removal of what this command added is its
    // inverse); E_FAIL otherwise, also for another kind.
    HRESULT IsSameValue(const CCommand* other) const override
    {
        if (!this->IsOfMyKind(other)) return E_FAIL;
        const auto* same = dynamic_cast<const CCmdAddRemoveObj*>(other);
        if (!same) return E_FAIL;
        return same->GetHolder() == this->GetHolder() && same->object_ == object_ && same->inModel_ == inModel_
                   ? S_OK
                   : E_FAIL;
    }

    // Put the object into the holder / take it out (E_FAIL here; the
    // instances call the holder).
    virtual HRESULT AddToHolder() { return E_FAIL; }
    virtual HRESULT RemoveFromHolder() { return E_FAIL; }

    // An object in the model: not owned.
    virtual HRESULT SetObject(O* const& object)
    {
        object_ = object;
        outside_.reset();
        return S_OK;
    }
    // An object outside the model: owned from now on.
    HRESULT SetObject(std::unique_ptr<O> object)
    {
        object_ = object.get();
        outside_ = std::move(object);
        return S_OK;
    }
    // The in-model flag becomes the negation of `add` (an addition starts
    // with its object outside); answers the new flag.
    virtual BOOL SetDirection(const BOOL& add)
    {
        inModel_ = add ? FALSE : TRUE;
        return inModel_;
    }
    virtual O* GetObject() const { return object_; }
    virtual BOOL IsInModel() const { return inModel_; }

protected:
    CCmdAddRemoveObj() = default;

    // For the instances: the owned object leaves the command for the tree
    // (TakeOutside), or comes back to it (KeepOutside).
    std::unique_ptr<O> TakeOutside() { return std::move(outside_); }
    void KeepOutside(std::unique_ptr<O> object) { outside_ = std::move(object); }
    void SetInModel(BOOL inModel) { inModel_ = inModel; }

private:
    O* object_ = nullptr;
    std::unique_ptr<O> outside_;  // the object while the command owns it
    BOOL inModel_ = FALSE;
};

// ---------------------------------------------------------------------------
// Child holders added to or removed from their parent holder.

// A holder that came back from the tree as the child kind it is known to be.
template <class C>
std::unique_ptr<C> ChildHolderAs(std::unique_ptr<CTYXHolder> holder)
{
    return std::unique_ptr<C>(static_cast<C*>(holder.release()));
}

template <class H, class C>
struct CTYXChildHolderOps;  // insert and remove of one child kind

template <>
struct CTYXChildHolderOps<CTYXHolderProduct, CTYXHolderDataItem> {
    static constexpr auto insert = &CTYXHolderProduct::InsertDataItem;
    static constexpr auto remove = &CTYXHolderProduct::RemoveDataItem;
};
template <>
struct CTYXChildHolderOps<CTYXHolderProduct, CTYXHolderUserDataItem> {
    static constexpr auto insert = &CTYXHolderProduct::InsertUserDataItem;
    static constexpr auto remove = &CTYXHolderProduct::RemoveUserDataItem;
};
template <>
struct CTYXChildHolderOps<CTYXHolderDataItem, CTYXHolderLightEmittingObj> {
    static constexpr auto insert = &CTYXHolderDataItem::InsertLightEmittingObj;
    static constexpr auto remove = &CTYXHolderDataItem::RemoveLightEmittingObj;
};
template <>
struct CTYXChildHolderOps<CTYXHolderLightEmittingObj, CTYXHolderLampData> {
    static constexpr auto insert = &CTYXHolderLightEmittingObj::InsertLampData;
    static constexpr auto remove = &CTYXHolderLightEmittingObj::RemoveLampData;
};

// The child goes back to the position in its list that its removal took it
// from, so that any sequence of removals, undos and redos keeps the order.
template <class H, class C>
class CCmdAddRemoveHolder : public CCmdAddRemoveObj<H, C> {
public:
    CCmdAddRemoveHolder() = default;

    HRESULT AddToHolder() override;
    HRESULT RemoveFromHolder() override;

private:
    LONG position_ = -1;  // -1: the end (a new child)
};

template <class H, class C>
HRESULT CCmdAddRemoveHolder<H, C>::AddToHolder()
{
    H* holder = this->GetHolder();
    if (!holder) return E_UNEXPECTED;
    std::unique_ptr<CTYXHolder> child = this->TakeOutside();
    if (!child) return E_UNEXPECTED;
    const HRESULT hr = (holder->*CTYXChildHolderOps<H, C>::insert)(child, position_);
    // A refused insert leaves the holder with the caller.
    if (child) this->KeepOutside(ChildHolderAs<C>(std::move(child)));
    return hr;
}

template <class H, class C>
HRESULT CCmdAddRemoveHolder<H, C>::RemoveFromHolder()
{
    H* holder = this->GetHolder();
    if (!holder || !this->GetObject()) return E_UNEXPECTED;
    std::unique_ptr<CTYXHolder> out;
    const HRESULT hr = (holder->*CTYXChildHolderOps<H, C>::remove)(this->GetObject(), &out, &position_);
    if (out) this->KeepOutside(ChildHolderAs<C>(std::move(out)));
    return hr;
}

// ---------------------------------------------------------------------------

template <class H, class O>
class CCmdReplaceObj : public CCmdAddRemoveObj<H, O> {
public:
    std::u16string GetCommandClassName() const override { return u"CCmdReplaceObj"; }

    // Swaps the two objects (E_FAIL here).
    virtual HRESULT SwapObjects() { return E_FAIL; }
    HRESULT AddToHolder() override { return SwapObjects(); }
    HRESULT RemoveFromHolder() override { return SwapObjects(); }

    // The holder (its failure is answered), the new object (owned: it starts
    // outside the model), then the old object (in the model, may be null).
    virtual HRESULT InitReplace(H* holder, std::unique_ptr<O> newObject, O* oldObject)
    {
        HRESULT hr = this->SetHolder(holder);
        if (hr != S_OK) return hr;
        this->SetObject(std::move(newObject));
        this->SetDirection(TRUE);
        return SetOldObject(oldObject);
    }
    virtual HRESULT SetOldObject(O* const& object)
    {
        old_ = object;
        oldOutside_.reset();
        return S_OK;
    }
    virtual O* GetOldObject() const { return old_; }

protected:
    CCmdReplaceObj() = default;

    std::unique_ptr<O> TakeOldOutside() { return std::move(oldOutside_); }
    void KeepOldOutside(std::unique_ptr<O> object) { oldOutside_ = std::move(object); }

private:
    O* old_ = nullptr;
    std::unique_ptr<O> oldOutside_;  // the old object while the command owns it
};

// Replaces a light-emitting object's PhotometricObj holder; Undo puts the
// old one back. A replacement of a missing PhotometricObj cannot be undone.
class CCmdReplaceHolderPhotometric : public CCmdReplaceObj<CTYXHolderLightEmittingObj, CTYXHolderPhotometricObj> {
public:
    CCmdReplaceHolderPhotometric() = default;
    HRESULT SwapObjects() override;
    // Without an old one there is nothing to put back.
    BOOL IsUndoable() const override { return GetOldObject() ? TRUE : FALSE; }
};
