// Test hooks on the luminaire objects: a wrapper that answers the same
// interfaces as a real object by forwarding to it, and on the way refuses
// chosen interfaces, fails chosen methods with a chosen result and logs every
// call. Children the wrapper hands out (GetDataItem, GetLampData,
// get_PhotometricObj, ...) are wrapped too, always by the same wrapper for
// the same object, so a whole tree can be driven through one hook; objects
// passed in (AddDataItem(wrapped), put_PhotometricObj(wrapped)) reach the
// real object unwrapped.
//
//     ComPtr<IProduct> real = ...;
//     luminaire::testing::Hook hook(real);        // or auto hook = Hook(real.Get());
//     ComPtr<IProduct> p = hook.Get<IProduct>();
//     hook.FailMethod("put_Manufacturer", E_FAIL);        // on every object of the tree
//     hook.FailMethod("DataItem.put_Type", E_ACCESSDENIED, 1);  // one kind, next call only
//     hook.FailMethod(child.Get(), "get_Size", E_FAIL);  // one object (wrapped or real)
//     hook.RefuseInterface(IID_IProductSetup);
//     ... drive p ...
//     EXPECT_EQ(hook.Count("put_Manufacturer"), 1u);
//     hook.Log();  // {"Product.put_Manufacturer", ...}
//
// Method names are the interface's ("put_Name", "GetDataItem"); a rule may
// name one kind with "Kind.method" (Product, DataItem, UserDataItem,
// LightEmittingObj, LampData, PhotometricObj). The persistence methods are
// "IPersistStorage::Load", "IPersistStorage::Save", "IPersistStorage::SaveCompleted",
// "IPersistFile::Load", "IPersistFile::Save", "IPersistFile::SaveCompleted",
// "InitNew", "HandsOffStorage", "GetCurFile", "IsDirty", "GetClassID"; the
// dispatch calls "GetIDsOfNames" and "Invoke" (forwarded to the real
// object's IDispatch, so members reached by name are not hooked one by one).
// A failed call does not reach the object and leaves the out parameters as
// the caller set them. A refused interface is refused by QueryInterface only;
// the wrapper answers nothing the real object does not answer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "luminaire/interfaces.h"

namespace luminaire::testing {

struct HookedCall {
    std::string kind;    // "Product", ...
    std::string method;  // "put_Manufacturer", ...
    IUnknown* object;    // the real object's identity (not counted)
};

class HookSession;

class Hook {
public:
    // Wraps one of the six kinds. A null or foreign object gives a hook whose
    // Get() answers null.
    explicit Hook(IUnknown* object);
    template <class I>
    explicit Hook(const ComPtr<I>& object) : Hook(static_cast<IUnknown*>(object.Get()))
    {
    }
    ~Hook();
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    // The wrapper, as the interface I (through its QueryInterface, so a
    // refused interface gives null).
    template <class I>
    ComPtr<I> Get() const
    {
        ComPtr<I> p;
        if (root_) root_->QueryInterface(IidOf<I>, p.ReleaseAndGetVoidAddressOf());
        return p;
    }
    IUnknown* Unknown() const noexcept { return root_.Get(); }
    // Another object wrapped in the same session (its rules and log).
    ComPtr<IUnknown> Wrap(IUnknown* object);
    template <class I>
    ComPtr<I> Wrap(I* object)
    {
        ComPtr<IUnknown> w = Wrap(static_cast<IUnknown*>(object));
        ComPtr<I> p;
        if (w) w->QueryInterface(IidOf<I>, p.ReleaseAndGetVoidAddressOf());
        return p;
    }

    // `times` < 0: every call from now on; else the next `times` calls.
    void FailMethod(std::string_view method, HRESULT result, int times = -1);
    void FailMethod(IUnknown* object, std::string_view method, HRESULT result, int times = -1);
    void RefuseInterface(REFIID iid);
    void RefuseInterface(IUnknown* object, REFIID iid);
    // Removes every rule (the log stays).
    void ClearHooks();

    const std::vector<HookedCall>& Calls() const;
    // "Kind.method" per call, in order.
    std::vector<std::string> Log() const;
    // Calls of a method ("put_Name" or "Kind.put_Name").
    size_t Count(std::string_view method) const;
    void ClearLog();

    // The real object behind a wrapper (borrowed); the object itself when it
    // is not a wrapper.
    static IUnknown* Inner(IUnknown* object);

private:
    std::shared_ptr<HookSession> session_;
    ComPtr<IUnknown> root_;
};

}  // namespace luminaire::testing
