// The holder base: a holder wraps one luminaire object, caches its members
// for the pages, owns the holders of its child objects and writes every
// change through to the object before it announces it. The holders form a
// tree that mirrors the object tree; each holder is paired with the
// validator of its object (the document owns the validator tree).
//
// Notification order after a change: the validator's observer, then the
// document's, then the observers attached later (the tree entry's).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/observer.h"
#include "luminaire/interfaces.h"
#include "platform/com/oleauto.h"
#include "platform/com/unknwn.h"
#include "platform/ui/object.h"
#include "platform/win/types.h"

class CTYXValidateObj;

// How a kind's child list departs from the common insert and remove
// protocol (CTYXHolder::InsertChildInto, CTYXHolder::RemoveChildFrom).
struct CTYXChildSteps {
    // The holder sets itself as the child's parent (the LightEmittingObj's
    // LampData and PhotometricObj children are left without).
    bool setParent = true;
    // A refused add or remove answers the object's result; else E_FAIL.
    bool passResult = false;
    // The answer when the child is not at its own index in the list.
    HRESULT misplaced = E_FAIL;
    // Runs before the add; a non-zero result refuses the insert unchanged.
    std::function<HRESULT(IUnknown* child)> check;
    // Replaces the plain remove-by-index call of the parent object.
    std::function<HRESULT(LONG index)> removeAt;
    // Puts the child into the parent object at a position of its list
    // (InsertBySide); E_NOINTERFACE when the object cannot, and the child is
    // appended instead.
    std::function<HRESULT(LONG index, IUnknown* child)> insertAt;
    // The kind's own repair once the child is in (or out) and paired with
    // its validator, before the change is announced.
    std::function<void()> repair;
};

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

    // The wrapped object with a new reference; the kinds answer GetObject.
    virtual HRESULT QueryObject(IUnknown** object) const { return GetObject(object); }

    // The two-step load of the LampData and LightEmittingObj kinds (SetObject
    // asks for the kind's interface, then LoadFromObject): take the object,
    // ReadValues into the cache and, when that answers S_OK, LoadChildren.
    // The other kinds load in SetObject alone and answer E_NOTIMPL.
    virtual HRESULT LoadFromObject(IUnknown* object)
    {
        (void)object;
        return E_NOTIMPL;
    }
    virtual HRESULT ReadValues() { return E_NOTIMPL; }
    virtual HRESULT LoadChildren() { return E_NOTIMPL; }

protected:
    CTYXHolder() = default;

    // ---- The setter protocol ----
    // `write` puts the new value to the object. A non-zero result goes back
    // unchanged, with cache and observers untouched; else `store` caches the
    // value, `hint` is sent with code 2 and the answer is S_OK.
    template <class Write, class Store> HRESULT WriteThrough(Write&& write, Store&& store, CTYXMemberUnit& hint);

    // A number member: put(value), then the cache and a unit hint of `bit`.
    template <class Ptr, class I, class T, class V>
    HRESULT PutValue(const Ptr& object, HRESULT (I::*put)(T), V& cache, const std::type_identity_t<V>& value,
                     MemberBit bit);
    // A string member, passed as a BSTR made from the text.
    template <class Ptr, class I>
    HRESULT PutString(const Ptr& object, HRESULT (I::*put)(BSTR), std::u16string& cache, std::u16string_view value,
                      MemberBit bit);
    // A null text goes to the object as a null BSTR and is cached empty.
    template <class Ptr, class I>
    HRESULT PutString(const Ptr& object, HRESULT (I::*put)(BSTR), std::u16string& cache, const char16_t* value,
                      MemberBit bit);
    // A text of one language; `cache` is that language's cached text
    // (E_INVALIDARG, nothing written, when the holder has none). The hint
    // is a CTYXMemberText with the language.
    template <class Ptr, class I>
    HRESULT PutText(const Ptr& object, HRESULT (I::*put)(LANGID, BSTR), LANGID language, std::u16string* cache,
                    std::u16string_view value, MemberBit bit);
    // One component of a vector member: the cached vector with that
    // component replaced is put whole and cached whole; the hint is a
    // CTYXMemberLong with the AxisBit. Another axis value: E_INVALIDARG.
    template <class Ptr, class I>
    HRESULT PutVectorComponent(const Ptr& object, HRESULT (I::*put)(TYX_VECTOR3*), TYX_VECTOR3& cache, AxisBit axis,
                               double value, MemberBit bit);

    // ---- Reads for a kind's SetObject ----
    // A refused read leaves the cache as it was; the read's result is
    // answered for the kinds whose load reports it.
    template <class Ptr, class I, class T> static HRESULT ReadValue(const Ptr& object, HRESULT (I::*get)(T*), T& cache);
    // A string read starts from an empty string.
    template <class Ptr, class I>
    static HRESULT ReadString(const Ptr& object, HRESULT (I::*get)(BSTR*), std::u16string& cache);
    // A text of one language; a refused read leaves it as it was.
    template <class Ptr, class I>
    static HRESULT ReadText(const Ptr& object, HRESULT (I::*get)(LANGID, BSTR*), LANGID language,
                            std::u16string& cache);

    // ---- Child lists ----
    // The insert protocol: the child's object (else E_INVALIDARG), the
    // list's add method on this holder's object (refused: E_FAIL, or its
    // result, with nothing changed), append, parent, the child's
    // RemoveAllObservers, its Init with the validator's OnChildAddedRemoved,
    // the repair, a CTYXMemberObj (mask 1, added 1). `child` is taken only on
    // success. With `at` inside the list (0 .. size - 1) the child goes to
    // that position through steps.insertAt instead of the add, in the object
    // and in the list alike; the undo of a removal puts it back so.
    template <class H, class Ptr, class IParent, class IChild>
    HRESULT InsertChildInto(std::vector<std::unique_ptr<H>>& list, std::unique_ptr<CTYXHolder>& child,
                            const Ptr& object, HRESULT (IParent::*add)(IChild*), const CTYXChildSteps& steps = {},
                            LONG at = -1);
    // The remove protocol: the child's position from its object's index
    // (the list must hold the child there, else steps.misplaced), the
    // remove-by-index method, the holder handed out in `out`, the child's
    // RemoveAllObservers, the validator's OnChildAddedRemoved, the repair, a
    // CTYXMemberObj (mask 1, added 0). `removedAt`, when given, gets the
    // position the child had.
    template <class H, class Ptr, class IParent, class IChild>
    HRESULT RemoveChildFrom(std::vector<std::unique_ptr<H>>& list, CTYXHolder* child, std::unique_ptr<CTYXHolder>* out,
                            const Ptr& object, HRESULT (IParent::*remove)(LONG), HRESULT (IChild::*getIndex)(LONG*),
                            const CTYXChildSteps& steps = {}, LONG* removedAt = nullptr);
    // A child put into `parent` at `index` by the insert of the parent's side
    // interface ISide (for CTYXChildSteps::insertAt); E_NOINTERFACE when the
    // parent has no such side.
    template <class ISide, class IChild>
    static HRESULT InsertBySide(IUnknown* parent, HRESULT (ISide::*insert)(LONG, IChild*), LONG index,
                                IUnknown* child);
    // AddChild's protocol: the object must answer IChild (else E_INVALIDARG);
    // a new H takes it with `load` and goes in with `insert`; on a failure
    // of either the new holder is deleted and the failure answered.
    //     load:   HRESULT(H&, IChild*)          (default: SetObject)
    //     insert: HRESULT(std::unique_ptr<CTYXHolder>&)  (default: InsertChildHolder)
    template <class H, class IChild, class Load, class Insert>
    HRESULT AddChildAs(IUnknown* object, Load&& load, Insert&& insert);
    template <class H, class IChild> HRESULT AddChildAs(IUnknown* object);

    // Pairs a child that entered a list with its validator and announces it;
    // the other half of InsertChildInto, for kinds with a single child slot.
    void EnterChild(CTYXHolder& child, IUnknown* childObject, const CTYXChildSteps& steps);
    // Detaches a child that left a list and announces it.
    void LeaveChild(CTYXHolder& child, IUnknown* childObject, const CTYXChildSteps& steps);

    // FindHolder's search: this holder when it wraps the object, else the
    // first descendant that does, children in child order, depth first.
    CTYXHolder* FindInTree(IUnknown* object);

    // The child at `index` across the kind's lists in their order; null
    // outside.
    template <class... Lists> static CTYXHolder* ChildAcross(int index, const Lists&... lists);
    template <class... Lists> static int CountAcross(const Lists&... lists)
    {
        return static_cast<int>((std::size_t{0} + ... + lists.size()));
    }

    template <class T> static T* Raw(T* p) noexcept { return p; }
    template <class T> static T* Raw(const ComPtr<T>& p) noexcept { return p.Get(); }

private:
    // A child whose validator tree was dropped: no link to it stays behind
    // in the child or its descendants.
    void ForgetValidators();

    CTYXHolder* parent_ = nullptr;
    int notifyParent_ = 0;
    CTYXHolderContainer* container_ = nullptr;
    CTYXValidateObj* validator_ = nullptr;
    CTYXObservable observers_;
};

// ---------------------------------------------------------------------------
// The protocol templates

template <class Write, class Store> HRESULT CTYXHolder::WriteThrough(Write&& write, Store&& store, CTYXMemberUnit& hint)
{
    const HRESULT hr = std::forward<Write>(write)();
    if (hr != S_OK) return hr;
    std::forward<Store>(store)();
    NotifyChange(hint);
    return S_OK;
}

template <class Ptr, class I, class T, class V>
HRESULT CTYXHolder::PutValue(const Ptr& object, HRESULT (I::*put)(T), V& cache, const std::type_identity_t<V>& value,
                             MemberBit bit)
{
    auto* o = Raw(object);
    if (!o) return E_FAIL;
    CTYXMemberUnit hint;
    hint.SetMask(bit);
    return WriteThrough([&] { return (o->*put)(value); }, [&] { cache = value; }, hint);
}

template <class Ptr, class I>
HRESULT CTYXHolder::PutString(const Ptr& object, HRESULT (I::*put)(BSTR), std::u16string& cache,
                              std::u16string_view value, MemberBit bit)
{
    auto* o = Raw(object);
    if (!o) return E_FAIL;
    // Everything that may run out of memory happens before the write, so a
    // written value always reaches the cache.
    std::u16string copy;
    try {
        copy.assign(value);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    com::BStr text(value);
    if (!text.Get()) return E_OUTOFMEMORY;
    CTYXMemberUnit hint;
    hint.SetMask(bit);
    return WriteThrough([&] { return (o->*put)(text.Get()); }, [&] { cache.swap(copy); }, hint);
}

template <class Ptr, class I>
HRESULT CTYXHolder::PutString(const Ptr& object, HRESULT (I::*put)(BSTR), std::u16string& cache, const char16_t* value,
                              MemberBit bit)
{
    if (value) return PutString(object, put, cache, std::u16string_view(value), bit);
    auto* o = Raw(object);
    if (!o) return E_FAIL;
    CTYXMemberUnit hint;
    hint.SetMask(bit);
    return WriteThrough([&] { return (o->*put)(nullptr); }, [&] { cache.clear(); }, hint);
}

template <class Ptr, class I>
HRESULT CTYXHolder::PutText(const Ptr& object, HRESULT (I::*put)(LANGID, BSTR), LANGID language, std::u16string* cache,
                            std::u16string_view value, MemberBit bit)
{
    auto* o = Raw(object);
    if (!o) return E_FAIL;
    if (!cache) return E_INVALIDARG;
    std::u16string copy;
    try {
        copy.assign(value);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    com::BStr text(value);
    if (!text.Get()) return E_OUTOFMEMORY;
    CTYXMemberText hint;
    hint.SetMask(bit);
    hint.SetLanguage(language);
    return WriteThrough([&] { return (o->*put)(language, text.Get()); }, [&] { cache->swap(copy); }, hint);
}

template <class Ptr, class I>
HRESULT CTYXHolder::PutVectorComponent(const Ptr& object, HRESULT (I::*put)(TYX_VECTOR3*), TYX_VECTOR3& cache,
                                       AxisBit axis, double value, MemberBit bit)
{
    auto* o = Raw(object);
    if (!o) return E_FAIL;
    TYX_VECTOR3 next = cache;
    switch (axis) {
    case kAxisX:
        next.x = value;
        break;
    case kAxisY:
        next.y = value;
        break;
    case kAxisZ:
        next.z = value;
        break;
    default:
        return E_INVALIDARG;
    }
    CTYXMemberLong hint;
    hint.SetMask(bit);
    hint.SetValue(axis);
    return WriteThrough(
        [&] {
            TYX_VECTOR3 sent = next; // the object gets a copy it may not change ours through
            return (o->*put)(&sent);
        },
        [&] { cache = next; }, hint);
}

template <class Ptr, class I, class T> HRESULT CTYXHolder::ReadValue(const Ptr& object, HRESULT (I::*get)(T*), T& cache)
{
    auto* o = Raw(object);
    if (!o) return E_FAIL;
    T value = cache;
    const HRESULT hr = (o->*get)(&value);
    if (hr == S_OK) cache = value;
    return hr;
}

template <class Ptr, class I>
HRESULT CTYXHolder::ReadString(const Ptr& object, HRESULT (I::*get)(BSTR*), std::u16string& cache)
{
    cache.clear();
    auto* o = Raw(object);
    if (!o) return E_FAIL;
    com::BStr text;
    const HRESULT hr = (o->*get)(text.ReleaseAndGetAddressOf());
    if (hr != S_OK) return hr;
    try {
        cache.assign(com::ViewOf(text.Get()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

template <class Ptr, class I>
HRESULT CTYXHolder::ReadText(const Ptr& object, HRESULT (I::*get)(LANGID, BSTR*), LANGID language,
                             std::u16string& cache)
{
    auto* o = Raw(object);
    if (!o) return E_FAIL;
    com::BStr text;
    const HRESULT hr = (o->*get)(language, text.ReleaseAndGetAddressOf());
    if (hr != S_OK) return hr;
    try {
        cache.assign(com::ViewOf(text.Get()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

template <class ISide, class IChild>
HRESULT CTYXHolder::InsertBySide(IUnknown* parent, HRESULT (ISide::*insert)(LONG, IChild*), LONG index,
                                 IUnknown* child)
{
    ComPtr<ISide> side;
    if (!parent || FAILED(parent->QueryInterface(IidOf<ISide>, side.ReleaseAndGetVoidAddressOf())) || !side)
        return E_NOINTERFACE;
    ComPtr<IChild> typed;
    if (!child || FAILED(child->QueryInterface(IidOf<IChild>, typed.ReleaseAndGetVoidAddressOf())) || !typed)
        return E_INVALIDARG;
    return (side.Get()->*insert)(index, typed.Get());
}

template <class H, class Ptr, class IParent, class IChild>
HRESULT CTYXHolder::InsertChildInto(std::vector<std::unique_ptr<H>>& list, std::unique_ptr<CTYXHolder>& child,
                                    const Ptr& object, HRESULT (IParent::*add)(IChild*), const CTYXChildSteps& steps,
                                    LONG at)
{
    auto* parent = Raw(object);
    if (!child || !parent) return E_INVALIDARG;
    H* typed = dynamic_cast<H*>(child.get());
    if (!typed) return E_INVALIDARG;
    ComPtr<IUnknown> childObject;
    if (child->QueryObject(childObject.ReleaseAndGetAddressOf()) != S_OK || !childObject) return E_INVALIDARG;
    ComPtr<IChild> childAs;
    if (FAILED(childObject->QueryInterface(IidOf<IChild>, childAs.ReleaseAndGetVoidAddressOf())) || !childAs)
        return E_INVALIDARG;
    if (steps.check) {
        const HRESULT hr = steps.check(childObject.Get());
        if (hr != S_OK) return hr;
    }
    // Room first: once the object holds the child, the list must take it.
    try {
        list.reserve(list.size() + 1);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    bool placed = at >= 0 && static_cast<std::size_t>(at) < list.size() && steps.insertAt;
    HRESULT hr = placed ? steps.insertAt(at, childObject.Get()) : E_NOINTERFACE;
    if (hr == E_NOINTERFACE) {
        placed = false;
        hr = (parent->*add)(childAs.Get());
    }
    if (hr != S_OK) return steps.passResult ? hr : E_FAIL;
    child.release();
    list.insert(placed ? list.begin() + at : list.end(), std::unique_ptr<H>(typed));
    EnterChild(*typed, childObject.Get(), steps);
    return S_OK;
}

template <class H, class Ptr, class IParent, class IChild>
HRESULT CTYXHolder::RemoveChildFrom(std::vector<std::unique_ptr<H>>& list, CTYXHolder* child,
                                    std::unique_ptr<CTYXHolder>* out, const Ptr& object,
                                    HRESULT (IParent::*remove)(LONG), HRESULT (IChild::*getIndex)(LONG*),
                                    const CTYXChildSteps& steps, LONG* removedAt)
{
    auto* parent = Raw(object);
    if (!child || !out || !parent) return E_INVALIDARG;
    ComPtr<IUnknown> childObject;
    if (child->QueryObject(childObject.ReleaseAndGetAddressOf()) != S_OK || !childObject) return E_INVALIDARG;
    ComPtr<IChild> childAs;
    if (FAILED(childObject->QueryInterface(IidOf<IChild>, childAs.ReleaseAndGetVoidAddressOf())) || !childAs)
        return steps.misplaced;
    LONG index = -1;
    if ((childAs.Get()->*getIndex)(&index) != S_OK || index < 0 || static_cast<std::size_t>(index) >= list.size() ||
        list[static_cast<std::size_t>(index)].get() != child)
        return steps.misplaced;
    const HRESULT hr = steps.removeAt ? steps.removeAt(index) : (parent->*remove)(index);
    if (hr != S_OK) return steps.passResult ? hr : E_FAIL;
    const auto at = list.begin() + index;
    std::unique_ptr<CTYXHolder> taken = std::move(*at);
    list.erase(at);
    LeaveChild(*taken, childObject.Get(), steps);
    *out = std::move(taken);
    if (removedAt) *removedAt = index;
    return S_OK;
}

template <class H, class IChild, class Load, class Insert>
HRESULT CTYXHolder::AddChildAs(IUnknown* object, Load&& load, Insert&& insert)
{
    if (!object) return E_INVALIDARG;
    ComPtr<IChild> typed;
    if (FAILED(object->QueryInterface(IidOf<IChild>, typed.ReleaseAndGetVoidAddressOf())) || !typed)
        return E_INVALIDARG;
    std::unique_ptr<CTYXHolder> holder;
    try {
        holder = std::make_unique<H>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = load(static_cast<H&>(*holder), typed.Get());
    if (hr != S_OK) return hr;
    hr = insert(holder);
    return hr; // a holder the insert did not take goes with `holder`
}

template <class H, class IChild> HRESULT CTYXHolder::AddChildAs(IUnknown* object)
{
    return AddChildAs<H, IChild>(
        object, [](H& holder, IChild* child) { return holder.SetObject(child); },
        [this](std::unique_ptr<CTYXHolder>& holder) { return InsertChildHolder(holder); });
}

template <class... Lists> CTYXHolder* CTYXHolder::ChildAcross(int index, const Lists&... lists)
{
    if (index < 0) return nullptr;
    auto rest = static_cast<std::size_t>(index);
    CTYXHolder* found = nullptr;
    bool done = false;
    auto step = [&](const auto& list) {
        if (done) return;
        if (rest < list.size()) {
            found = list[rest].get();
            done = true;
        } else {
            rest -= list.size();
        }
    };
    (step(lists), ...);
    return found;
}
