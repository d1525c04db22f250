// Commands: every change the editor makes to a luminaire object is a command
// bound to the holder it acts on. A command exchanges its value with the
// holder's on every Do, so a second Do is its Undo. The document's command
// manager keeps, merges or discards the commands it is given.
//
//   CCommand
//     CCmdWithChangedObjRef<H>                      bound to one holder
//       CCmdForBasicDataWithChangedObjRef<T, H>     + a value
//         CCmdForBasicDataInHolder<T, H>            + member bit, merge window
//           CCmdForBasicDataInHolderWithParam<T, H, P>  + a parameter
//       CCmdAddRemoveObj<H, O>                      (command_child.h)
//
// A concrete value command overrides GetCommandClassName (a name no other
// class answers, so that two value commands are of one kind exactly when they
// are of one class), Do (usually through Exchange) and, where its value type
// needs it, IsSameValue and CanMerge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/ui/object.h"
#include "platform/win/clock.h"
#include "platform/win/errors.h"
#include "platform/win/types.h"

class CArchiveBase;

class CCommand : public CObject {
    DECLARE_DYNAMIC(CCommand)
public:
    // Takes the tick count of its creation (GetTickCount).
    CCommand();
    ~CCommand() override;
    CCommand(const CCommand&) = delete;
    CCommand& operator=(const CCommand&) = delete;

    // The name as a string record, then the creation tick as a 32-bit word.
    // The derived classes serialise nothing.
    virtual void Serialize(CArchiveBase& archive);
    // TRUE when other's tick minus this tick (signed 32-bit) is above *window.
    virtual BOOL IsOlderThan(const CCommand* other, const LONG* window) const;
    virtual std::u16string GetCommandClassName() const { return u"CCommand"; }
    // The most derived class's name, or the name of a named ancestor.
    virtual BOOL IsCommandKind(const std::u16string& name) const;
    virtual HRESULT Do() = 0;
    virtual HRESULT Undo() = 0;
    // Whether other sets what this command's value now holds (E_FAIL here).
    virtual HRESULT IsSameValue(const CCommand* other) const;
    // Whether other may be applied without a step of its own (E_FAIL here).
    virtual HRESULT CanMerge(const CCommand* other) const;
    // Whether Undo can take this command back once it is done. A command
    // that cannot (a model file loaded, a language added) is a barrier: the
    // history before it is no longer offered for undo.
    virtual BOOL IsUndoable() const { return TRUE; }
    virtual HRESULT SpareOperation1(void*) { return E_FAIL; }
    virtual HRESULT SpareOperation2(void*) { return E_FAIL; }

    const std::u16string& GetName() const { return name_; }
    DWORD GetCreationTick() const { return tick_; }

protected:
    // Whether other is of this command's kind: other answers this
    // command's class name.
    BOOL IsOfMyKind(const CCommand* other) const
    {
        return other && other->IsCommandKind(GetCommandClassName());
    }
    // other's creation tick minus this one's, as a signed 32-bit difference.
    LONG TickDifference(const CCommand& other) const
    {
        return static_cast<LONG>(static_cast<DWORD>(other.tick_ - tick_));
    }

private:
    std::u16string name_;  // empty: no command of the editor is named
    DWORD tick_;
};

// ---------------------------------------------------------------------------

template <class H>
class CCmdWithChangedObjRef : public CCommand {
public:
    // Only the base writes its name and tick; a bound command serialises
    // nothing of its own.
    void Serialize(CArchiveBase&) override {}
    std::u16string GetCommandClassName() const override { return u"CCmdWithChangedObjRef"; }
    BOOL IsCommandKind(const std::u16string& name) const override
    {
        return name == u"CCmdWithChangedObjRef" || CCommand::IsCommandKind(name);
    }

    // A second Do: the exchange puts the value back (a command that cannot
    // be undone answers E_FAIL instead).
    HRESULT Undo() override { return this->Do(); }

    // E_INVALIDARG for null; E_FAIL for a command not bound to a holder or
    // bound to another.
    virtual HRESULT IsSameHolder(const CCommand* other) const
    {
        if (!other) return E_INVALIDARG;
        if (!other->IsCommandKind(u"CCmdWithChangedObjRef")) return E_FAIL;
        const auto* bound = dynamic_cast<const CCmdWithChangedObjRef<H>*>(other);
        return bound && bound->GetHolder() == holder_ ? S_OK : E_FAIL;
    }
    // The holder is not owned. Null: E_INVALIDARG, the field stays.
    virtual HRESULT SetHolder(H* holder)
    {
        if (!holder) return E_INVALIDARG;
        holder_ = holder;
        return S_OK;
    }
    virtual H* GetHolder() const { return holder_; }

protected:
    CCmdWithChangedObjRef() = default;

private:
    H* holder_ = nullptr;
};

// How two values of a command compare: exactly (doubles to the last bit,
// texts by their characters, records member by member).
template <class T>
bool CommandValuesEqual(const T& a, const T& b)
{
    return a == b;
}

template <class T, class H>
class CCmdForBasicDataWithChangedObjRef : public CCmdWithChangedObjRef<H> {
public:
    std::u16string GetCommandClassName() const override { return u"CCmdForBasicDataWithChangedObjRef"; }
    BOOL IsCommandKind(const std::u16string& name) const override
    {
        return name == u"CCmdForBasicDataWithChangedObjRef" || CCmdWithChangedObjRef<H>::IsCommandKind(name);
    }

    // Before the first Do: the value to set; after each Do: the value it
    // replaced.
    virtual HRESULT SetValue(const T& value)
    {
        value_ = value;
        return S_OK;
    }
    virtual T GetValue() const { return value_; }

protected:
    CCmdForBasicDataWithChangedObjRef() = default;
    T& Value() { return value_; }
    const T& Value() const { return value_; }

private:
    T value_{};
};

// A member of a holder as a value command reaches it: the member's bit, its
// getter and its setter.
template <class H, class T, class Arg = T>
struct CHolderMember {
    std::uint32_t bit;
    T (H::*get)() const;
    HRESULT (H::*set)(Arg);
};

template <class T, class H>
class CCmdForBasicDataInHolder : public CCmdForBasicDataWithChangedObjRef<T, H> {
public:
    using Holder = H;
    using ValueType = T;

    std::u16string GetCommandClassName() const override { return u"CCmdForBasicDataInHolder"; }

    virtual void SetMemberId(const LONG& member) { member_ = member; }
    virtual void SetMergeWindow(const LONG& window) { window_ = window; }
    LONG GetMemberId() const { return member_; }
    LONG GetMergeWindow() const { return window_; }

    // SetHolder and SetValue (each answering its failure), then the member
    // bit and the merge window.
    HRESULT InitCommand(H* holder, const T& value, const LONG& member, const LONG& window)
    {
        HRESULT hr = this->SetHolder(holder);
        if (hr != S_OK) return hr;
        hr = this->SetValue(value);
        if (hr != S_OK) return hr;
        SetMemberId(member);
        SetMergeWindow(window);
        return S_OK;
    }

    // E_INVALIDARG for a command of another kind; S_OK when other writes the
    // same member (and parameter) of the same holder with the value this
    // command holds now, else E_FAIL.
    HRESULT IsSameValue(const CCommand* other) const override
    {
        const auto* same = SameTarget(other);
        if (!same) return this->IsOfMyKind(other) ? E_FAIL : E_INVALIDARG;
        return CommandValuesEqual(same->Value(), this->Value()) ? S_OK : E_FAIL;
    }
    // E_INVALIDARG for a command of another kind; S_OK when other writes the
    // same member (and parameter) of the same holder and was created less
    // than this command's merge window after it, else E_FAIL. A negative
    // window never merges, not even a command created before this one.
    HRESULT CanMerge(const CCommand* other) const override
    {
        const auto* same = SameTarget(other);
        if (!same) return this->IsOfMyKind(other) ? E_FAIL : E_INVALIDARG;
        if (window_ < 0) return E_FAIL;
        return this->TickDifference(*other) < window_ ? S_OK : E_FAIL;
    }

protected:
    CCmdForBasicDataInHolder() = default;

    // The value commands' Do: read the holder's value, give the holder this
    // command's value; a refusal is answered unchanged and the command keeps
    // its value, else the value read becomes the command's.
    //     read:  T(const H&)          write: HRESULT(H&, const T&)
    template <class Read, class Write>
    HRESULT Exchange(Read&& read, Write&& write)
    {
        H* holder = this->GetHolder();
        if (!holder) return E_UNEXPECTED;
        T before = std::forward<Read>(read)(static_cast<const H&>(*holder));
        const HRESULT hr = std::forward<Write>(write)(*holder, static_cast<const T&>(this->Value()));
        if (hr != S_OK) return hr;
        this->Value() = std::move(before);
        return S_OK;
    }

    // Exchange on the member of the table whose bit is this command's member
    // id; `unknown` for an id the table does not have.
    template <class Arg, std::size_t N>
    HRESULT ExchangeMember(const CHolderMember<H, T, Arg> (&members)[N], HRESULT unknown)
    {
        for (const CHolderMember<H, T, Arg>& m : members)
            if (static_cast<std::uint32_t>(this->GetMemberId()) == m.bit)
                return Exchange([&m](const H& h) { return (h.*m.get)(); },
                                [&m](H& h, const T& v) { return (h.*m.set)(v); });
        return unknown;
    }

    // Whether the parameters of two commands of one class agree (the
    // parameter commands compare theirs).
    virtual bool SameParam(const CCmdForBasicDataInHolder& other) const
    {
        (void)other;
        return true;
    }

private:
    // other as a command of this kind on the same holder, member and
    // parameter, else null.
    const CCmdForBasicDataInHolder* SameTarget(const CCommand* other) const
    {
        if (!this->IsOfMyKind(other)) return nullptr;
        const auto* same = dynamic_cast<const CCmdForBasicDataInHolder*>(other);
        if (!same || same->GetHolder() != this->GetHolder() || same->member_ != member_ || !SameParam(*same))
            return nullptr;
        return same;
    }

    LONG member_ = 0;
    LONG window_ = -1;  // -1 never merges
};

template <class T, class H, class P>
class CCmdForBasicDataInHolderWithParam : public CCmdForBasicDataInHolder<T, H> {
public:
    using ParamType = P;

    std::u16string GetCommandClassName() const override { return u"CCmdForBasicDataInHolderWithParam"; }

    virtual void SetParam(const P& param) { param_ = param; }
    P GetParam() const { return param_; }

    // The parameter stands before the window here and is stored after it.
    HRESULT InitCommandWithParam(H* holder, const T& value, const LONG& member, const P& param, const LONG& window)
    {
        HRESULT hr = this->SetHolder(holder);
        if (hr != S_OK) return hr;
        hr = this->SetValue(value);
        if (hr != S_OK) return hr;
        this->SetMemberId(member);
        this->SetMergeWindow(window);
        SetParam(param);
        return S_OK;
    }

protected:
    CCmdForBasicDataInHolderWithParam() = default;

    bool SameParam(const CCmdForBasicDataInHolder<T, H>& other) const override
    {
        const auto* with = dynamic_cast<const CCmdForBasicDataInHolderWithParam*>(&other);
        return with && CommandValuesEqual(with->param_, param_);
    }

private:
    P param_{};
};
