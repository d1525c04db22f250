// Writing COM objects: a reference-counted base with QueryInterface from the
// object's list of interfaces, a class factory for a class, and the count of
// live objects and server locks of a module (for DllCanUnloadNow).
//
//     class Widget final : public com::ComObject<Widget, IWidget, IPersistStream,
//                                                com::Alias<IPersist, IPersistStream>> { ... };
//     ComPtr<Widget> w = Widget::Make();             // throws std::bad_alloc
//     Widget::Create(outer, riid, ppv);              // for factories; never throws
//     com::CreateClassFactory<Widget>(riid, ppv);    // a factory for the class
#pragma once

#include "platform/com/unknwn.h"

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

namespace com {

// The count of live COM objects and server locks of the module (executable or
// shared library) that the calling code is compiled into. Hidden, so that
// every module keeps its own count.
[[gnu::visibility("hidden")]] inline std::atomic<LONG>& ModuleCount() noexcept
{
    static std::atomic<LONG> count{0};
    return count;
}
[[gnu::visibility("hidden")]] inline void ModuleLock() noexcept
{
    ModuleCount().fetch_add(1);
}
[[gnu::visibility("hidden")]] inline void ModuleUnlock() noexcept
{
    ModuleCount().fetch_sub(1);
}
[[gnu::visibility("hidden")]] inline bool ModuleIsIdle() noexcept
{
    return ModuleCount().load() == 0;
}

// An entry of ComObject's list: answers I's IID with the pointer of the base
// Via, for interfaces reached through another one (IPersist through
// IPersistStream, or a base that two listed interfaces share).
template <class I, class Via> struct Alias {
};

namespace detail {

template <class Entry> struct Entry_ {
    static constexpr bool kInterface = true;
    template <class Self> static void* Find(Self* self, REFIID riid) noexcept
    {
        return riid == IidOf<Entry> ? static_cast<Entry*>(self) : nullptr;
    }
};

template <class I, class Via> struct Entry_<Alias<I, Via>> {
    static constexpr bool kInterface = false;
    template <class Self> static void* Find(Self* self, REFIID riid) noexcept
    {
        return riid == IidOf<I> ? static_cast<I*>(static_cast<Via*>(self)) : nullptr;
    }
};

template <class First, class...> struct FirstOf {
    using Type = First;
};

} // namespace detail

// Derived implements the methods of its interfaces; ComObject gives IUnknown.
// The count starts at one, held by what Make returns; the object deletes
// itself on its last Release. Every interface answers IID_IUnknown with the
// same pointer (that of the first entry). Derived may add
//     void* QueryOtherInterface(REFIID riid);
// for interfaces not in the list, and
//     HRESULT FinalConstruct();
// for a fallible set-up that Create runs before handing the object out.
template <class Derived, class... Entries> class ComObject : public Entries... {
    using First = typename detail::FirstOf<Entries...>::Type;
    static_assert(detail::Entry_<First>::kInterface, "the first entry must be an interface");

public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        void* found = riid == IID_IUnknown ? GetUnknown() : nullptr;
        (void)(found || ... || (found = detail::Entry_<Entries>::Find(this, riid)));
        if (!found) found = static_cast<Derived*>(this)->QueryOtherInterface(riid);
        *ppv = found;
        if (!found) return E_NOINTERFACE;
        static_cast<IUnknown*>(found)->AddRef();
        return S_OK;
    }
    template <class Q> HRESULT QueryInterface(Q** pp) { return QueryInterface(IidOf<Q>, reinterpret_cast<void**>(pp)); }

    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    // The identity of the object.
    IUnknown* GetUnknown() noexcept { return static_cast<First*>(this); }

    // A new object with its first reference. Throws std::bad_alloc.
    template <class... Args> static ComPtr<Derived> Make(Args&&... args)
    {
        ComPtr<Derived> object;
        object.Attach(new Derived(std::forward<Args>(args)...));
        return object;
    }

    // A new default-constructed object, queried for `riid`; what a class
    // factory does. The object does not aggregate.
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) noexcept
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        try {
            ComPtr<Derived> object = Make();
            if constexpr (requires(Derived & d) { d.FinalConstruct(); }) {
                const HRESULT hr = object->FinalConstruct();
                if (FAILED(hr)) return hr;
            }
            return object->QueryInterface(riid, ppv);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    // For Derived's own lookups; nothing beyond the list by default.
    void* QueryOtherInterface(REFIID) noexcept { return nullptr; }

protected:
    ComObject() noexcept : module_(&ModuleCount()) { module_->fetch_add(1); }
    // The count of the module whose constructor ran is the one given back.
    virtual ~ComObject() { module_->fetch_sub(1); }

private:
    std::atomic<ULONG> refs_{1};
    std::atomic<LONG>* module_;
};

// The class factory of T: creates with T::Create; LockServer keeps the module.
template <class T> class ClassFactory final : public ComObject<ClassFactory<T>, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override { return T::Create(outer, riid, ppv); }
    HRESULT LockServer(BOOL lock) override
    {
        lock ? ModuleLock() : ModuleUnlock();
        return S_OK;
    }
};

// A new class factory of T queried for `riid` (a com::ClassFactoryCreator).
template <class T> HRESULT CreateClassFactory(REFIID riid, void** ppv) noexcept
{
    return ClassFactory<T>::Create(nullptr, riid, ppv);
}

// Runs the body of a COM method: an exception that would leave it becomes
// its result (E_OUTOFMEMORY for an allocation, E_UNEXPECTED otherwise).
template <class F>
HRESULT Guard(F&& f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace com
