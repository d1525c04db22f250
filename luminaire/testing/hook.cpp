// The hooked wrappers of the six kinds.
#include "luminaire/testing/hook.h"

#include <functional>
#include <map>
#include <optional>

#include "luminaire/objects.h"
#include "platform/com/comobject.h"

namespace luminaire::testing {

namespace {

// Asked of a wrapper, it answers the identity of the object it wraps.
constexpr IID kHookInnerIid{0x7E3A9B11, 0x42C0, 0x4D7A, {0x9F, 0x21, 0x5B, 0x8E, 0x13, 0x6C, 0xA4, 0x02}};

// Returns the object's IUnknown identity, fetched by QueryInterface for IID_IUnknown, so two
// different interface pointers on one object compare equal as map and rule keys; a null pointer or
// a failed query gives an empty pointer.
ComPtr<IUnknown> IdentityOf(IUnknown* p)
{
    ComPtr<IUnknown> u;
    if (p) p->QueryInterface(IID_IUnknown, u.ReleaseAndGetVoidAddressOf());
    return u;
}

}  // namespace

// Holds the state that one Hook shares with every wrapper it makes: the identity-to-wrapper map,
// the fail and refuse rules, and the call log. Wrappers hold it through shared_ptr, and
// enable_shared_from_this lets Wrap give each new wrapper its own shared reference, so the session
// must already be owned by a shared_ptr when Wrap runs.
class HookSession : public std::enable_shared_from_this<HookSession> {
public:
    // Makes a method return a chosen HRESULT instead of reaching the real object. A positive times
    // drops by one per match and stops matching at zero. A negative times is never decremented and
    // never equals zero, so it matches until ClearHooks.
    struct FailRule {
        IUnknown* object;  // null: every object
        // Either a bare method name such as "IsDirty" or one qualified by kind such as
        // "Product.IsDirty"; Before accepts both forms.
        std::string method;
        HRESULT result;
        int times;
    };
    // Makes the wrapper answer E_NOINTERFACE for iid; a null object applies the rule to every
    // wrapped object.
    struct RefuseRule {
        IUnknown* object;
        IID iid;
    };

    // Keyed by the real object's IUnknown identity, so each object gets at most one wrapper per
    // session. The value is the wrapper's own IUnknown, held without a reference; the wrapper's
    // destructor removes its entry.
    std::map<IUnknown*, IUnknown*> wrappers;  // real identity -> wrapper identity (not counted)
    std::vector<FailRule> fails;
    std::vector<RefuseRule> refusals;
    // Every hooked call in order, including calls that a fail rule answers without reaching the
    // real object.
    std::vector<HookedCall> calls;

    // Logs the call, then scans the fail rules newest first, so a later rule for the same method
    // wins over an earlier one. Example: after FailMethod("IsDirty", E_FAIL, 1), a call to
    // Product.IsDirty returns E_FAIL and that rule's times falls to 0. The next call finds no
    // rule, gets nullopt, and the real method runs.
    std::optional<HRESULT> Before(const char* kind, const char* method, IUnknown* object)
    {
        calls.push_back({kind, method, object});
        // The qualified form lets a rule target one kind: "Product.IsDirty" matches only
        // HookedProduct calls, while "IsDirty" matches every kind.
        const std::string qualified = std::string(kind) + "." + method;
        for (auto it = fails.rbegin(); it != fails.rend(); ++it) {
            if (it->times == 0 || (it->object && it->object != object)) continue;
            if (it->method != method && it->method != qualified) continue;
            if (it->times > 0) --it->times;
            return it->result;
        }
        return std::nullopt;
    }

    // True when any refusal names this iid and applies either to every object or to this identity.
    // Refusals carry no count, so they hold until ClearHooks.
    bool Refused(IUnknown* object, REFIID iid) const
    {
        for (const RefuseRule& r : refusals)
            if (r.iid == iid && (!r.object || r.object == object)) return true;
        return false;
    }

    ComPtr<IUnknown> Wrap(IUnknown* object);
};

namespace {

// What every wrapper shares: the session, the real object, the kind.
class WrapperBase {
public:
    // identity is the real object's IUnknown, and the wrapper keeps a reference to it for its
    // whole life. kind is kept as a raw pointer; Wrap passes string literals for it.
    WrapperBase(std::shared_ptr<HookSession> session, ComPtr<IUnknown> identity, const char* kind)
        : session_(std::move(session)), identity_(std::move(identity)), kind_(kind)
    {
    }
    // Erases the map entry only when it still points at this wrapper, so an entry that names some
    // other wrapper for the same identity is left alone.
    virtual ~WrapperBase()
    {
        auto it = session_->wrappers.find(identity_.Get());
        if (it != session_->wrappers.end() && it->second == self_) session_->wrappers.erase(it);
    }
    // Wrap's helper calls this once, right after construction, with the same IUnknown it puts in
    // the map. Until then self_ is null and the destructor erases nothing.
    void SetSelf(IUnknown* self) { self_ = self; }

protected:
    // Checks the rules, unwraps objects going in, calls, wraps objects
    // coming out.
    template <class F, class... A>
    HRESULT Run(const char* method, F&& call, A&... args)
    {
        // A matched fail rule returns before any argument is touched or the inner object is
        // called, so out-parameters keep whatever the caller put in them.
        if (auto fail = session_->Before(kind_, method, identity_.Get())) return *fail;
        (Unwrap(args), ...);
        // The lambda captured the arguments by reference, so it sees the real pointers that Unwrap
        // has just put in place of wrappers.
        const HRESULT hr = call();
        // Out-parameters are wrapped only on success; on failure they are returned exactly as the
        // inner object left them.
        if (SUCCEEDED(hr)) (WrapOut(args), ...);
        return hr;
    }

    // kHookInnerIid hands back the real identity with a reference, and kLuminaireObjectIid is
    // answered by the real object itself rather than the wrapper. For any other iid except
    // IUnknown, a refusal rule or the real object's own refusal gives E_NOINTERFACE. A wrapper
    // class therefore answers no more interfaces than the object it wraps, and a successful answer
    // comes from the wrapper's own ComObject table via base.
    HRESULT Query(REFIID riid, void** ppv, HRESULT (*base)(void*, REFIID, void**), void* self)
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == kHookInnerIid) return identity_->QueryInterface(IID_IUnknown, ppv);
        if (riid == kLuminaireObjectIid) return identity_->QueryInterface(riid, ppv);
        // IUnknown skips both the refusal check and the probe and goes straight to the wrapper's
        // own table.
        if (riid != IID_IUnknown) {
            if (session_->Refused(identity_.Get(), riid)) return E_NOINTERFACE;
            // Only whether the real object answers matters; the probe's reference is dropped when
            // it leaves scope.
            ComPtr<IUnknown> probe;
            if (FAILED(identity_->QueryInterface(riid, probe.ReleaseAndGetVoidAddressOf()))) return E_NOINTERFACE;
        }
        return base(self, riid, ppv);
    }

    template <class I>
    I* InnerAs() const
    {
        I* p = nullptr;
        if (SUCCEEDED(identity_->QueryInterface(IidOf<I>, reinterpret_cast<void**>(&p)))) p->Release();
        return p;  // the wrapper's reference to the identity keeps it
    }

    // Arguments of any other type pass through unchanged; the overloads below catch in-parameters
    // of the five child interface types.
    template <class T>
    static void Unwrap(T&)
    {
    }
    // Replaces a wrapper passed in by the caller with the real object under it, so the inner
    // object is handed real objects, not wrappers. A pointer that does not answer kHookInnerIid is
    // not a wrapper and stays as it is. The replacement is borrowed, not counted.
    template <class I>
    static void UnwrapChild(I*& p)
    {
        if (!p) return;
        IUnknown* inner = nullptr;
        if (FAILED(p->QueryInterface(kHookInnerIid, reinterpret_cast<void**>(&inner))) || !inner) return;
        I* real = nullptr;
        if (SUCCEEDED(inner->QueryInterface(IidOf<I>, reinterpret_cast<void**>(&real))) && real) {
            real->Release();  // the wrapper the caller holds keeps it
            p = real;
        }
        inner->Release();
    }
    static void Unwrap(IDataItem*& p) { UnwrapChild(p); }
    static void Unwrap(IUserDataItem*& p) { UnwrapChild(p); }
    static void Unwrap(ILightEmittingObj*& p) { UnwrapChild(p); }
    static void Unwrap(ILampData*& p) { UnwrapChild(p); }
    static void Unwrap(IPhotometricObj*& p) { UnwrapChild(p); }

    // Only I** out-parameters of the five child types match the overloads below; everything else
    // is left alone. The overloads take I**& because Run passes its arguments as lvalue
    // references.
    template <class T>
    void WrapOut(T&)
    {
    }
    // Swaps a returned child pointer for the session's wrapper of the same object, so a caller
    // walking down from a hooked object keeps receiving hooked objects. The reference the inner
    // call handed out is released, and the caller owns the reference QueryInterface added on the
    // wrapper instead. If wrapping fails, the original pointer stays.
    template <class I>
    void WrapChild(I** p)
    {
        if (!p || !*p) return;
        // Wrap returns the mapped wrapper when one exists, so the same child fetched twice comes
        // back as the same wrapper.
        ComPtr<IUnknown> w = session_->Wrap(*p);
        I* wrapped = nullptr;
        if (!w || FAILED(w->QueryInterface(IidOf<I>, reinterpret_cast<void**>(&wrapped)))) return;
        (*p)->Release();
        *p = wrapped;
    }
    void WrapOut(IDataItem**& p) { WrapChild(p); }
    void WrapOut(IUserDataItem**& p) { WrapChild(p); }
    void WrapOut(ILightEmittingObj**& p) { WrapChild(p); }
    void WrapOut(ILampData**& p) { WrapChild(p); }
    void WrapOut(IPhotometricObj**& p) { WrapChild(p); }

    // Shared ownership keeps the session's rules and log reachable for as long as any wrapper
    // lives.
    std::shared_ptr<HookSession> session_;
    ComPtr<IUnknown> identity_;
    const char* kind_;
    // The wrapper's own IUnknown, uncounted; it is used only to match this wrapper's map entry in
    // the destructor.
    IUnknown* self_ = nullptr;
};

// Defines an override that runs under the method's own name through Run. The same argument list
// goes to the inner call and, through TYX_COMMA_ARGS, to Run, whose trailing parameters are the
// ones it unwraps before the call and wraps after it.
#define TYX_HOOK_FORWARD_(name, params, args) \
    HRESULT name params override { return Run(#name, [&]() { return Inner()->name args; } TYX_COMMA_ARGS(args)); }

// A side interface's method, forwarded to the same side of the inner object.
#define TYX_HOOK_SIDE_FORWARD_(Side, name, params, args)                                                   \
    HRESULT name params override                                                                         \
    {                                                                                                    \
        return Run(#name, [&]() { return InnerAs<Side>()->name args; } TYX_COMMA_ARGS(args));           \
    }
// Binds each kind's side interface, so the TYX_*INSERT_METHODS lists expand into forwards that
// reach the same side of the real object.
#define TYX_HOOK_PRODUCTINSERT_(name, params, args) TYX_HOOK_SIDE_FORWARD_(IProductInsert, name, params, args)
#define TYX_HOOK_DATAITEMINSERT_(name, params, args) TYX_HOOK_SIDE_FORWARD_(IDataItemInsert, name, params, args)
#define TYX_HOOK_LEOINSERT_(name, params, args) TYX_HOOK_SIDE_FORWARD_(ILightEmittingObjInsert, name, params, args)

// IDispatch, IUnknown's QueryInterface and IPersistStorage, forwarded.
#define TYX_HOOK_COMMON_(Class)                                                                          \
    using WrapperBase::WrapperBase;                                                                      \
    HRESULT QueryInterface(REFIID riid, void** ppv) override                                             \
    {                                                                                                    \
        return Query(riid, ppv, &Class::BaseQuery, this);                                                \
    }                                                                                                    \
    static HRESULT BaseQuery(void* self, REFIID riid, void** ppv)                                        \
    {                                                                                                    \
        return static_cast<Class*>(self)->ComObject::QueryInterface(riid, ppv);                         \
    }                                                                                                    \
    HRESULT GetTypeInfoCount(UINT* count) override                                                       \
    {                                                                                                    \
        return Run("GetTypeInfoCount", [&] { return InnerAs<IDispatch>()->GetTypeInfoCount(count); }); \
    }                                                                                                    \
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override                                \
    {                                                                                                    \
        return Run("GetTypeInfo", [&] { return InnerAs<IDispatch>()->GetTypeInfo(index, lcid, info); }); \
    }                                                                                                    \
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override     \
    {                                                                                                    \
        return Run("GetIDsOfNames",                                                                      \
                   [&] { return InnerAs<IDispatch>()->GetIDsOfNames(riid, names, count, lcid, ids); });  \
    }                                                                                                    \
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,   \
                   EXCEPINFO* excep, UINT* argErr) override                                              \
    {                                                                                                    \
        return Run("Invoke", [&] {                                                                       \
            return InnerAs<IDispatch>()->Invoke(id, riid, lcid, flags, params, result, excep, argErr);   \
        });                                                                                              \
    }                                                                                                    \
    HRESULT GetClassID(CLSID* clsid) override                                                            \
    {                                                                                                    \
        return Run("GetClassID", [&] { return InnerAs<IPersistStorage>()->GetClassID(clsid); });        \
    }                                                                                                    \
    HRESULT IsDirty() override                                                                           \
    {                                                                                                    \
        return Run("IsDirty", [&] { return InnerAs<IPersistStorage>()->IsDirty(); });                   \
    }                                                                                                    \
    HRESULT InitNew(IStorage* storage) override                                                          \
    {                                                                                                    \
        return Run("InitNew", [&] { return InnerAs<IPersistStorage>()->InitNew(storage); });            \
    }                                                                                                    \
    HRESULT Load(IStorage* storage) override                                                             \
    {                                                                                                    \
        return Run("IPersistStorage::Load", [&] { return InnerAs<IPersistStorage>()->Load(storage); }); \
    }                                                                                                    \
    HRESULT Save(IStorage* storage, BOOL sameAsLoad) override                                            \
    {                                                                                                    \
        return Run("IPersistStorage::Save",                                                              \
                   [&] { return InnerAs<IPersistStorage>()->Save(storage, sameAsLoad); });               \
    }                                                                                                    \
    HRESULT SaveCompleted(IStorage* storage) override                                                    \
    {                                                                                                    \
        return Run("IPersistStorage::SaveCompleted",                                                     \
                   [&] { return InnerAs<IPersistStorage>()->SaveCompleted(storage); });                  \
    }                                                                                                    \
    HRESULT HandsOffStorage() override                                                                   \
    {                                                                                                    \
        return Run("HandsOffStorage", [&] { return InnerAs<IPersistStorage>()->HandsOffStorage(); });   \
    }

class HookedProduct final
    : public com::ComObject<HookedProduct, IProduct3, com::Alias<IProduct2, IProduct3>, com::Alias<IProduct, IProduct3>,
                            com::Alias<IDispatch, IProduct3>, IPersistFile, IPersistStorage,
                            com::Alias<IPersist, IPersistStorage>, IProductSetup, IProductPictureData,
                            IProductInsert>,
      public WrapperBase {
public:
    // Expands the shared QueryInterface, IDispatch and IPersistStorage forwards. These pass no
    // argument list to Run, so none of their pointers are unwrapped or wrapped. Their persistence
    // calls are logged as "IPersistStorage::Load" and similar, so a rule on plain "Load" matches
    // none of them; it has to name "IPersistStorage::Load" or "IPersistFile::Load".
    TYX_HOOK_COMMON_(HookedProduct)
    TYX_PRODUCT_METHODS(TYX_HOOK_FORWARD_)
    TYX_PRODUCTINSERT_METHODS(TYX_HOOK_PRODUCTINSERT_)
    HRESULT InsertPictureData(LONG index, BSTR url, LONG size, const BYTE* bytes) override
    {
        // No argument list goes to Run, so url and the byte buffer reach the real object exactly
        // as given.
        return Run("InsertPictureData",
                   [&] { return InnerAs<IProductPictureData>()->InsertPictureData(index, url, size, bytes); });
    }
    HRESULT AddPictureData(BSTR url, LONG size, const BYTE* bytes) override
    {
        return Run("AddPictureData", [&] { return InnerAs<IProductPictureData>()->AddPictureData(url, size, bytes); });
    }
    HRESULT SetUserPictureData(LONG id, BSTR url, LONG size, const BYTE* bytes) override
    {
        return Run("SetUserPictureData",
                   [&] { return InnerAs<IProductPictureData>()->SetUserPictureData(id, url, size, bytes); });
    }
    // Setup flags are forwarded to the real object's IProductSetup side; nothing is wrapped
    // because these methods take no interface pointers.
    HRESULT get_SetupFlags(LONG* flags) override
    {
        return Run("get_SetupFlags", [&] { return InnerAs<IProductSetup>()->get_SetupFlags(flags); });
    }
    HRESULT put_SetupFlags(LONG flags) override
    {
        return Run("put_SetupFlags", [&] { return InnerAs<IProductSetup>()->put_SetupFlags(flags); });
    }
    HRESULT ApplySetup(LONG* applied) override
    {
        return Run("ApplySetup", [&] { return InnerAs<IProductSetup>()->ApplySetup(applied); });
    }
    // Named "IPersistFile::Load" so that it stays apart from the IPersistStorage Load, both in the
    // log and when rules are matched.
    HRESULT Load(LPCOLESTR file, DWORD mode) override
    {
        return Run("IPersistFile::Load", [&] { return InnerAs<IPersistFile>()->Load(file, mode); });
    }
    HRESULT Save(LPCOLESTR file, BOOL remember) override
    {
        return Run("IPersistFile::Save", [&] { return InnerAs<IPersistFile>()->Save(file, remember); });
    }
    HRESULT SaveCompleted(LPCOLESTR file) override
    {
        return Run("IPersistFile::SaveCompleted", [&] { return InnerAs<IPersistFile>()->SaveCompleted(file); });
    }
    HRESULT GetCurFile(LPOLESTR* file) override
    {
        return Run("GetCurFile", [&] { return InnerAs<IPersistFile>()->GetCurFile(file); });
    }

private:
    // The borrowed IProduct of the real object, which every TYX_PRODUCT_METHODS forward calls
    // through.
    IProduct* Inner() const { return InnerAs<IProduct>(); }
};

class HookedDataItem final
    : public com::ComObject<HookedDataItem, IDataItem3, com::Alias<IDataItem2, IDataItem3>,
                            com::Alias<IDataItem, IDataItem3>, com::Alias<IDispatch, IDataItem3>, IDataItemInsert,
                            IPersistStorage, com::Alias<IPersist, IPersistStorage>>,
      public WrapperBase {
public:
    // Same shared members as the product wrapper; the IDataItemInsert methods are forwarded
    // through InnerAs<IDataItemInsert>.
    TYX_HOOK_COMMON_(HookedDataItem)
    TYX_DATAITEM_METHODS(TYX_HOOK_FORWARD_)
    TYX_DATAITEMINSERT_METHODS(TYX_HOOK_DATAITEMINSERT_)

private:
    IDataItem* Inner() const { return InnerAs<IDataItem>(); }
};

class HookedUserDataItem final
    : public com::ComObject<HookedUserDataItem, IUserDataItem, com::Alias<IDispatch, IUserDataItem>, IPersistStorage,
                            com::Alias<IPersist, IPersistStorage>>,
      public WrapperBase {
public:
    // A user data item has no side interface here, so it carries only the shared members and its
    // own method list.
    TYX_HOOK_COMMON_(HookedUserDataItem)
    TYX_USERDATAITEM_METHODS(TYX_HOOK_FORWARD_)

private:
    IUserDataItem* Inner() const { return InnerAs<IUserDataItem>(); }
};

// The Eulumdat side interface, forwarded (its names do not meet the kind's).
class EulumdatForward : public IEulumdatData {
protected:
    // EulumdatInner and RunEulumdat are pure virtual so the forwards defined here can reach the
    // real object and WrapperBase::Run, which this base cannot see. HookedLightEmittingObj
    // supplies both.
    virtual IEulumdatData* EulumdatInner() const = 0;
    // std::function carries the lambda because Run is a template and cannot be virtual. No
    // argument list is passed on, so Eulumdat outputs are never wrapped.
    virtual HRESULT RunEulumdat(const char* method, const std::function<HRESULT()>& call) = 0;
#define TYX_HOOK_EULUMDAT_(name, params, args) \
    HRESULT name params override { return RunEulumdat(#name, [&] { return EulumdatInner()->name args; }); }
public:
    // These calls are logged under the kind "LightEmittingObj", like the wrapper's other methods.
    TYX_EULUMDATDATA_METHODS(TYX_HOOK_EULUMDAT_)
#undef TYX_HOOK_EULUMDAT_
};

class HookedLightEmittingObj final
    : public com::ComObject<HookedLightEmittingObj, ILightEmittingObj4, com::Alias<ILightEmittingObj3, ILightEmittingObj4>,
                            com::Alias<ILightEmittingObj2, ILightEmittingObj4>,
                            com::Alias<ILightEmittingObj, ILightEmittingObj4>, com::Alias<IDispatch, ILightEmittingObj4>,
                            EulumdatForward, ILightEmittingObjInsert, IPersistStorage,
                            com::Alias<IPersist, IPersistStorage>>,
      public WrapperBase {
public:
    TYX_HOOK_COMMON_(HookedLightEmittingObj)
    TYX_LIGHTEMITTINGOBJ_METHODS(TYX_HOOK_FORWARD_)
    TYX_LIGHTEMITTINGOBJINSERT_METHODS(TYX_HOOK_LEOINSERT_)

private:
    // The borrowed ILightEmittingObj of the real object that the TYX_HOOK_FORWARD_ lambdas call
    // through.
    ILightEmittingObj* Inner() const { return InnerAs<ILightEmittingObj>(); }
    IEulumdatData* EulumdatInner() const override { return InnerAs<IEulumdatData>(); }
    // Sends Eulumdat calls into the same Run as the other methods, so fail rules and the log treat
    // them alike.
    HRESULT RunEulumdat(const char* method, const std::function<HRESULT()>& call) override
    {
        return Run(method, call);
    }
};

class HookedLampData final
    : public com::ComObject<HookedLampData, ILampData3, com::Alias<ILampData2, ILampData3>,
                            com::Alias<ILampData, ILampData3>, com::Alias<IDispatch, ILampData3>, ILampDataSpectrum,
                            IPersistStorage, com::Alias<IPersist, IPersistStorage>>,
      public WrapperBase {
public:
    TYX_HOOK_COMMON_(HookedLampData)
    TYX_LAMPDATA_METHODS(TYX_HOOK_FORWARD_)
    HRESULT get_SpectrumLabel(BSTR* label) override
    {
        // The spectrum label passes straight through; a fail rule on "get_SpectrumLabel" leaves
        // label untouched.
        return Run("get_SpectrumLabel", [&] { return InnerAs<ILampDataSpectrum>()->get_SpectrumLabel(label); });
    }
    HRESULT put_SpectrumLabel(BSTR label) override
    {
        return Run("put_SpectrumLabel", [&] { return InnerAs<ILampDataSpectrum>()->put_SpectrumLabel(label); });
    }

private:
    ILampData* Inner() const { return InnerAs<ILampData>(); }
};

class HookedPhotometricObj final
    : public com::ComObject<HookedPhotometricObj, IPhotometricObj2, com::Alias<IPhotometricObj, IPhotometricObj2>,
                            com::Alias<IDispatch, IPhotometricObj2>, IPersistStorage,
                            com::Alias<IPersist, IPersistStorage>>,
      public WrapperBase {
public:
    // Photometric objects have no side interface here beyond IDispatch and IPersistStorage.
    TYX_HOOK_COMMON_(HookedPhotometricObj)
    TYX_PHOTOMETRICOBJ_METHODS(TYX_HOOK_FORWARD_)

private:
    IPhotometricObj* Inner() const { return InnerAs<IPhotometricObj>(); }
};

#undef TYX_HOOK_LEOINSERT_
#undef TYX_HOOK_DATAITEMINSERT_
#undef TYX_HOOK_PRODUCTINSERT_
#undef TYX_HOOK_SIDE_FORWARD_
#undef TYX_HOOK_FORWARD_
#undef TYX_HOOK_COMMON_

// Attach adopts the raw new without adding a reference. SetSelf has to run before the wrapper is
// handed out, so its destructor can later find its own map entry.
template <class W>
ComPtr<IUnknown> MakeWrapper(std::shared_ptr<HookSession> session, ComPtr<IUnknown> identity, const char* kind)
{
    ComPtr<W> w;
    w.Attach(new W(std::move(session), std::move(identity), kind));
    w->SetSelf(w->GetUnknown());
    return ComPtr<IUnknown>(w->GetUnknown());
}

// A QueryInterface probe; the reference it gains is released when q leaves scope.
template <class I>
bool Answers(IUnknown* p)
{
    ComPtr<I> q;
    return SUCCEEDED(p->QueryInterface(IidOf<I>, q.ReleaseAndGetVoidAddressOf()));
}

}  // namespace

// Unwraps first through Hook::Inner, so wrapping a wrapper yields that same wrapper rather than a
// second layer. An identity already in the map returns its wrapper. Otherwise the first interface
// the object answers picks the class, in the order Product, DataItem, LightEmittingObj, LampData,
// PhotometricObj, UserDataItem. For example, an object answering both IDataItem and IUserDataItem
// becomes a HookedDataItem. An object answering none gives null and is not recorded.
ComPtr<IUnknown> HookSession::Wrap(IUnknown* object)
{
    ComPtr<IUnknown> identity = IdentityOf(Hook::Inner(object));
    if (!identity) return nullptr;
    // Building a ComPtr from the stored raw pointer adds a counted reference for the caller; the
    // entry is still valid because the wrapper's destructor removes it.
    if (auto it = wrappers.find(identity.Get()); it != wrappers.end()) return ComPtr<IUnknown>(it->second);
    // Throws std::bad_weak_ptr if the session is not owned by a shared_ptr; the Hook constructor
    // creates it with make_shared.
    std::shared_ptr<HookSession> self = shared_from_this();
    ComPtr<IUnknown> w;
    IUnknown* id = identity.Get();
    if (Answers<IProduct>(id))
        w = MakeWrapper<HookedProduct>(self, identity, "Product");
    else if (Answers<IDataItem>(id))
        w = MakeWrapper<HookedDataItem>(self, identity, "DataItem");
    else if (Answers<ILightEmittingObj>(id))
        w = MakeWrapper<HookedLightEmittingObj>(self, identity, "LightEmittingObj");
    else if (Answers<ILampData>(id))
        w = MakeWrapper<HookedLampData>(self, identity, "LampData");
    else if (Answers<IPhotometricObj>(id))
        w = MakeWrapper<HookedPhotometricObj>(self, identity, "PhotometricObj");
    else if (Answers<IUserDataItem>(id))
        w = MakeWrapper<HookedUserDataItem>(self, identity, "UserDataItem");
    else
        return nullptr;
    // Stored uncounted; the returned w carries the only reference Wrap hands out.
    wrappers[id] = w.Get();
    return w;
}

// root_ is the wrapper of the given object, or null if the object answers none of the six kinds.
Hook::Hook(IUnknown* object) : session_(std::make_shared<HookSession>())
{
    root_ = session_->Wrap(object);
}

Hook::~Hook() = default;

// Objects obtained outside the hooked tree can be wrapped into the same session here, sharing its
// rules, log and map.
ComPtr<IUnknown> Hook::Wrap(IUnknown* object)
{
    return session_->Wrap(object);
}

// Returns the real IUnknown behind a wrapper as a borrowed pointer; any other pointer, or null,
// comes back as it was given.
IUnknown* Hook::Inner(IUnknown* object)
{
    if (!object) return nullptr;
    IUnknown* inner = nullptr;
    if (SUCCEEDED(object->QueryInterface(kHookInnerIid, reinterpret_cast<void**>(&inner))) && inner) {
        inner->Release();  // the wrapper keeps it
        return inner;
    }
    return object;
}

namespace {

// Turns a wrapper or any interface pointer into the real identity, which is the key Before and
// Refused compare against. A rule set on a wrapper therefore matches the calls that wrapper makes.
IUnknown* RuleObject(IUnknown* object)
{
    return IdentityOf(Hook::Inner(object)).Get();  // identities outlive the rule's use as keys
}

}  // namespace

// Applies to every object; times follows the counting described for FailRule.
void Hook::FailMethod(std::string_view method, HRESULT result, int times)
{
    session_->fails.push_back({nullptr, std::string(method), result, times});
}

// Limited to one object, which may be given either as its wrapper or as the real object.
void Hook::FailMethod(IUnknown* object, std::string_view method, HRESULT result, int times)
{
    session_->fails.push_back({RuleObject(object), std::string(method), result, times});
}

// Refuses iid on every wrapped object until ClearHooks.
void Hook::RefuseInterface(REFIID iid)
{
    session_->refusals.push_back({nullptr, iid});
}

// Refuses iid on one object only, whether given as its wrapper or as the real object.
void Hook::RefuseInterface(IUnknown* object, REFIID iid)
{
    session_->refusals.push_back({RuleObject(object), iid});
}

// Removes every fail and refuse rule; the call log and the wrappers already made stay as they are.
void Hook::ClearHooks()
{
    session_->fails.clear();
    session_->refusals.clear();
}

// A reference into the session, so later calls append to it and ClearLog empties it.
const std::vector<HookedCall>& Hook::Calls() const
{
    return session_->calls;
}

// One "kind.method" string per call, such as "Product.IPersistStorage::Load".
std::vector<std::string> Hook::Log() const
{
    std::vector<std::string> log;
    log.reserve(session_->calls.size());
    for (const HookedCall& c : session_->calls) log.push_back(c.kind + "." + c.method);
    return log;
}

// Matches the same way Before matches rules: "IsDirty" counts calls of every kind, while
// "Product.IsDirty" counts only product calls.
size_t Hook::Count(std::string_view method) const
{
    size_t n = 0;
    for (const HookedCall& c : session_->calls)
        if (c.method == method || c.kind + "." + c.method == method) ++n;
    return n;
}

// Empties the log only; rules and wrappers are kept.
void Hook::ClearLog()
{
    session_->calls.clear();
}

}  // namespace luminaire::testing
