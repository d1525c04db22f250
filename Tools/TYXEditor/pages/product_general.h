// The first page of a Product ("General"): manufacturer, language, currency
// with the country of its table, article id, gross price, time stamp,
// country number, kind of lighting, the format version and the 3-D model.
// Every edit is an undoable command on the Product holder; the Product's
// value commands serve its Mounting and Pictures pages as well.
#pragma once

#include <string>

#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

// A text member of the Product: the manufacturer (2) or the currency code
// (0x200000); any other bit fails (E_FAIL).
class CCmdForStringInProduct : public CCmdForBasicDataInHolder<std::u16string, CTYXHolderProduct> {
public:
    CCmdForStringInProduct() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForStringInProduct"; }
    HRESULT Do() override;
};

// A number member of the Product: type (4), article id (8), time stamp
// (0x20000), country (0x40000), language (0x80000), reference plane
// (0x400000), save pictures (0x10000000). Another bit changes nothing.
class CCmdForLongInProduct : public CCmdForBasicDataInHolder<LONG, CTYXHolderProduct> {
public:
    CCmdForLongInProduct() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForLongInProduct"; }
    HRESULT Do() override;
};

// The gross price (0x100000); another bit changes nothing.
class CCmdForDoubleProduct : public CCmdForBasicDataInHolder<double, CTYXHolderProduct> {
public:
    CCmdForDoubleProduct() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForDoubleProduct"; }
    HRESULT Do() override;
};

// Loads a 3-D model file into the Product. The object keeps no earlier
// model to go back to, so the command cannot be undone: it is a barrier of
// the history, and loading the same file again is a new command, never the
// inverse of this one.
class CCmdFor3dModelProduct : public CCmdForBasicDataInHolder<std::u16string, CTYXHolderProduct> {
public:
    CCmdFor3dModelProduct() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdFor3dModelProduct"; }
    HRESULT Do() override;
    HRESULT Undo() override { return E_FAIL; }
    BOOL IsUndoable() const override { return FALSE; }
    HRESULT IsSameValue(const CCommand*) const override { return E_FAIL; }
    HRESULT CanMerge(const CCommand*) const override { return E_FAIL; }
};

// The Product's time stamp is a date in binary-coded decimal, 0xYYYYMMDD
// (14 March 2016 is 0x20160314). A stamp of 0xFFFF or less stands for the
// year 2000; a month or day of 0 for 1. The time is local midnight of that
// date; a day past its month's end rolls over. E_FAIL for a year below 1900,
// a month outside 1..12 or a day outside 1..31; E_INVALIDARG for a date the
// system cannot represent.
HRESULT ProductTimeStampToTime(LONG stamp, LONGLONG* time);
// The local date of the time packed as above; 0 for a time without one.
LONG ProductTimeStampOfTime(LONGLONG time);

class CTYXPropPageProductAllgemein : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageProductAllgemein)
public:
    ~CTYXPropPageProductAllgemein() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask() | kProductM4DFile; }
    virtual HRESULT TimeStampToTime(const LONG* stamp, LONGLONG* time) const;
    virtual HRESULT TimeToTimeStamp(const LONGLONG* time, LONG* stamp) const;
    // The currency's country selected in its box, else the empty entry.
    virtual void ShowCurrencyCountry();
    // The language names (when fill) and the holder's language selected.
    virtual void ShowLanguage(BOOL fill);
    virtual void ShowVersion();
    // The picker on the holder's time stamp; a stamp that is no date leaves
    // the picker's date and answers the conversion's failure.
    virtual HRESULT ShowTimeStamp();
    virtual void ShowType();
    virtual LONG ReadType() const;

    BOOL OnInitDialog() override;

    CTYXHolderProduct* GetProductHolder() const { return m_pHolder; }

protected:
    CTYXPropPageProductAllgemein();
    void DoDataExchange(CDataExchange* dx) override;

    void OnClickedType();
    void OnDateTimeChange(NMHDR* header, LRESULT* result);
    void OnChangeManufacturer();
    void OnChangeArticleId();
    void OnChangeCountry();
    void OnChangeGrossPrice();
    void OnChangeCurrency();
    void OnKillFocusArticleId();
    void OnKillFocusCountry();
    void OnKillFocusGrossPrice();
    void OnKillFocusCurrency();
    void OnSelChangeLanguage();
    void OnSelChangeCurrencyCountry();
    void OnClickedHasM4D();
    void OnClickedLoadM4D();

    DECLARE_MESSAGE_MAP()

private:
    // A command of the page on the holder; a refusal is told (string 142).
    template <class C, class T>
    bool Issue(const T& value, MemberBit member);
    // The kill focus of an integer edit: its field, the holder's value and
    // the member of its command.
    void CommitInteger(int controlId, int& field, LONG stored, MemberBit member);
    void ShowHasM4D();

    CTYXHolderProduct* m_pHolder = nullptr;
    std::u16string m_strManufacturer;
    int m_nArticleId = 0;
    int m_nCountry = 0;
    double m_dGrossPrice = 0;
    CDateTimeCtrl m_dtTimeStamp;
    CButton m_btnInterior;
    CButton m_btnExterior;
    CComboBox m_cbLanguage;
    CComboBox m_cbCurrencyCountry;
    std::u16string m_strCurrency;
    CButton m_btnHasM4D;
};

// Entry 0 deleted when the box has entries and its text is empty.
void RemoveEmptyComboEntry(CComboBox* combo);
// An empty entry added unless entry 0 is one already (in a sorted box it
// lands first); then entry 0 selected.
void SelectEmptyComboEntry(CComboBox* combo);
