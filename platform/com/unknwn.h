// IUnknown, IClassFactory and ComPtr: the ground of every COM object.
#pragma once

#include <utility>

#include "platform/win/errors.h"
#include "platform/win/guid.h"

// Interfaces declare their identifier as `kIid`; IidOf<T> finds it.
template <class T>
inline constexpr const IID& IidOf = T::kIid;

// Every interface derives from this. The destructor is protected, so an object is never deleted
// through an interface pointer and its lifetime is governed only by AddRef and Release.
struct IUnknown {
    static constexpr IID kIid{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

    // A typed QueryInterface that takes the identifier from Q's kIid, so the IID cannot disagree
    // with the pointer type that receives the result.
    template <class Q>
    HRESULT QueryInterface(Q** pp)
    {
        return QueryInterface(IidOf<Q>, reinterpret_cast<void**>(pp));
    }

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;
inline constexpr const IID& IID_IUnknown = IUnknown::kIid;

struct IClassFactory : IUnknown {
    static constexpr IID kIid{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
inline constexpr const IID& IID_IClassFactory = IClassFactory::kIid;

// A counted reference to a COM interface: AddRef on copy, Release on reset.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    // Adopting a raw pointer adds a reference of its own. To take over a reference the caller
    // already counted, use Attach instead, or that reference is never released.
    ComPtr(T* p) noexcept : p_(p)
    {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    ComPtr(const ComPtr<U>& o) noexcept : ComPtr(static_cast<T*>(o.Get()))
    {
    }
    ~ComPtr() { Reset(); }

    // Copy and swap: the by-value parameter takes the new reference by AddRef or by move, and the
    // swap hands the old pointer to o, whose destructor releases it. Self-assignment works because
    // the AddRef happens before the old reference goes.
    ComPtr& operator=(ComPtr o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept
    {
        Reset();
        return *this;
    }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    void Reset() noexcept
    {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    // Takes over a reference the caller already holds.
    void Attach(T* p) noexcept
    {
        Reset();
        p_ = p;
    }
    // Hands the reference to the caller.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }
    // For out-parameters: releases what is held first.
    T** ReleaseAndGetAddressOf() noexcept
    {
        Reset();
        return &p_;
    }
    // Taking the address releases what is held, so `&ptr` passed as an out-parameter never leaks
    // an old reference. The catch is that &ptr is not the address of the ComPtr itself; use
    // std::addressof for that.
    T** operator&() noexcept { return ReleaseAndGetAddressOf(); }
    void** ReleaseAndGetVoidAddressOf() noexcept { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }

    template <class U>
    HRESULT As(ComPtr<U>* out) const noexcept
    {
        if (!p_) return E_POINTER;
        // out is reset before QueryInterface writes into it, so whatever out held earlier is
        // released and not overwritten.
        return p_->QueryInterface(IidOf<U>, out->ReleaseAndGetVoidAddressOf());
    }
    HRESULT CopyTo(T** out) const noexcept
    {
        // The caller receives its own reference. An empty holder stores null and still returns
        // S_OK.
        if (!out) return E_POINTER;
        *out = p_;
        if (p_) p_->AddRef();
        return S_OK;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};
