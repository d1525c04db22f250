// Member masks and change hints.
//
// Every property of a holder kind has one bit of a 32-bit member mask; the
// same bit names the member in a setter's change hint, in a command, in a
// validation result and in a page's mask of shown members. Bit 1 always
// means the kind's child list. A change hint is the second argument of a
// code-2 notification: the member's bit plus what an observer needs beyond
// it (the vector component, the language, the property name, the table row,
// the child object).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/unknwn.h"
#include "platform/ui/object.h"
#include "platform/win/errors.h"
#include "platform/win/types.h"

using MemberBit = std::uint32_t;

// The component of a vector member that changed.
using AxisBit = LONG;
inline constexpr AxisBit kAxisX = 1;
inline constexpr AxisBit kAxisY = 2;
inline constexpr AxisBit kAxisZ = 4;

inline constexpr MemberBit kMemberChildList = 0x1;

class CTYXMemberUnit : public CObject {
    DECLARE_DYNAMIC(CTYXMemberUnit)
public:
    CTYXMemberUnit() = default;
    ~CTYXMemberUnit() override = default;

    // A new hint of the source's class with its mask and fields; null for a
    // null source. Callers pass the hint itself: hint->Clone(hint).
    virtual std::unique_ptr<CTYXMemberUnit> Clone(const CTYXMemberUnit* source) const;
    virtual void SetMask(MemberBit mask) { mask_ = mask; }
    virtual MemberBit GetMask() const { return mask_; }
    // The string resource whose number is the mask; empty when there is none.
    virtual void GetDescription(std::u16string& text) const;
    // Empty in every class.
    virtual void GetValueText(std::u16string& text) const;

protected:
    CTYXMemberUnit(const CTYXMemberUnit&) = default;
    // The copy behind Clone.
    virtual std::unique_ptr<CTYXMemberUnit> CloneThis() const;

private:
    MemberBit mask_ = 0;
};

// A number: the AxisBit of a vector member, a mounting-kind bit, a new ID.
class CTYXMemberLong : public CTYXMemberUnit {
    DECLARE_DYNAMIC(CTYXMemberLong)
public:
    CTYXMemberLong() = default;
    virtual void SetValue(LONG value) { value_ = value; }
    virtual LONG GetValue() const { return value_; }

protected:
    CTYXMemberLong(const CTYXMemberLong&) = default;
    std::unique_ptr<CTYXMemberUnit> CloneThis() const override;

private:
    LONG value_ = 0;
};

// The language of a changed text.
class CTYXMemberText : public CTYXMemberUnit {
    DECLARE_DYNAMIC(CTYXMemberText)
public:
    CTYXMemberText() = default;
    virtual void SetLanguage(LANGID language) { language_ = language; }
    virtual LANGID GetLanguage() const { return language_; }

protected:
    CTYXMemberText(const CTYXMemberText&) = default;
    std::unique_ptr<CTYXMemberUnit> CloneThis() const override;

private:
    LANGID language_ = 0;
};

// The user property and the language of a changed user-property text.
class CTYXMemberUserProp : public CTYXMemberText {
    DECLARE_DYNAMIC(CTYXMemberUserProp)
public:
    CTYXMemberUserProp() = default;
    virtual void SetName(const std::u16string& name) { name_ = name; }
    virtual void GetName(std::u16string& name) const { name = name_; }
    const std::u16string& Name() const { return name_; }

protected:
    CTYXMemberUserProp(const CTYXMemberUserProp&) = default;
    std::unique_ptr<CTYXMemberUnit> CloneThis() const override;

private:
    std::u16string name_;
};

// The name of a user property that was added or removed.
class CTYXMemberString : public CTYXMemberUnit {
    DECLARE_DYNAMIC(CTYXMemberString)
public:
    CTYXMemberString() = default;
    virtual void SetString(const std::u16string& text) { text_ = text; }
    virtual void GetString(std::u16string& text) const { text = text_; }
    const std::u16string& String() const { return text_; }

protected:
    CTYXMemberString(const CTYXMemberString&) = default;
    std::unique_ptr<CTYXMemberUnit> CloneThis() const override;

private:
    std::u16string text_;
};

// A child that entered (added 1) or left (added 0) a child list; mask 1.
// The hint holds one reference to the child.
class CTYXMemberObj : public CTYXMemberUnit {
    DECLARE_DYNAMIC(CTYXMemberObj)
public:
    CTYXMemberObj() = default;
    // No change when it is the held object; else takes a reference to the
    // new one and releases the old one.
    virtual void SetObject(IUnknown* object);
    // E_POINTER for a null out pointer; else the object with a new reference
    // (null when none) and S_OK.
    virtual HRESULT GetObject(IUnknown** object) const;
    virtual void SetAdded(int added) { added_ = added; }
    virtual int IsAdded() const { return added_; }
    IUnknown* Object() const { return object_.Get(); }

protected:
    CTYXMemberObj(const CTYXMemberObj&) = default;
    std::unique_ptr<CTYXMemberUnit> CloneThis() const override;

private:
    ComPtr<IUnknown> object_;
    int added_ = 1;
};

// A row of a lamp maintenance / survival table: its burning time and value.
class CTYXMemberLLMF : public CTYXMemberUnit {
    DECLARE_DYNAMIC(CTYXMemberLLMF)
public:
    CTYXMemberLLMF() = default;
    virtual void SetKey(double key) { key_ = key; }
    virtual double GetKey() const { return key_; }
    virtual void SetValue(double value) { value_ = value; }
    virtual double GetValue() const { return value_; }

protected:
    CTYXMemberLLMF(const CTYXMemberLLMF&) = default;
    std::unique_ptr<CTYXMemberUnit> CloneThis() const override;

private:
    double key_ = 0;
    double value_ = 0;
};

// A row of a spectrum: its wavelength and intensity.
class CTYXMemberSpectrum : public CTYXMemberUnit {
    DECLARE_DYNAMIC(CTYXMemberSpectrum)
public:
    CTYXMemberSpectrum() = default;
    virtual void SetKey(LONG key) { key_ = key; }
    virtual LONG GetKey() const { return key_; }
    virtual void SetValue(double value) { value_ = value; }
    virtual double GetValue() const { return value_; }

protected:
    CTYXMemberSpectrum(const CTYXMemberSpectrum&) = default;
    std::unique_ptr<CTYXMemberUnit> CloneThis() const override;

private:
    LONG key_ = 0;
    double value_ = 0;
};

// A row of a luminaire maintenance table: interval, factor and a parameter
// (0 after an addition, -1 after a change or a removal).
class CTYXMemberLMF : public CTYXMemberUnit {
    DECLARE_DYNAMIC(CTYXMemberLMF)
public:
    CTYXMemberLMF() = default;
    virtual void SetKey(double key) { key_ = key; }
    virtual double GetKey() const { return key_; }
    virtual void SetValue(double value) { value_ = value; }
    virtual double GetValue() const { return value_; }
    virtual void SetParam(int param) { param_ = param; }
    virtual int GetParam() const { return param_; }

protected:
    CTYXMemberLMF(const CTYXMemberLMF&) = default;
    std::unique_ptr<CTYXMemberUnit> CloneThis() const override;

private:
    double key_ = 0;
    double value_ = 0;
    int param_ = 0;
};

// The position (0 = bit 1) of the lowest set bit. E_INVALIDARG for a zero
// or negative (as signed 32-bit) mask, a null out pointer, or, with `single`,
// a mask with further bits.
HRESULT SingleBitIndex(MemberBit mask, int* index, BOOL single);
// The position 0-31 of the lowest set bit; -1 for a zero mask, and -1 with
// `single` when further bits are set.
int MaskBitIndex(MemberBit mask, BOOL single);
