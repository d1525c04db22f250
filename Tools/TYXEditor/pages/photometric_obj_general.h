// The first page of a PhotometricObj ("General"): its four descriptive texts,
// symmetry, efficiencies, correction factor and measuring tilt, and what the
// object computes from its distribution (steps, cut-off angles, maximum
// intensity and its angles, half-value angles, direct ratios), shown only.
// Every edit is an undoable command on the PhotometricObj holder.
#pragma once

#include <string>

#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

// A text member: manufacturer (2), name (4), measure protocol (8), URL (0x10).
class CCmdForStringPhotometricObj : public CCmdForBasicDataInHolder<std::u16string, CTYXHolderPhotometricObj> {
public:
    CCmdForStringPhotometricObj() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForStringPhotometricObj"; }
    HRESULT Do() override;
};

// The symmetry (0x100).
class CCmdForLongPhotometricObj : public CCmdForBasicDataInHolder<LONG, CTYXHolderPhotometricObj> {
public:
    CCmdForLongPhotometricObj() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForLongPhotometricObj"; }
    HRESULT Do() override;
};

// A number member: Eta (0x20), EtaA (0x40), EtaB (0x80), DeltaC (0x400),
// DeltaG (0x800), the correction factor (0x1000), the measuring tilt
// (0x20000).
class CCmdForDoublePhotometricObj : public CCmdForBasicDataInHolder<double, CTYXHolderPhotometricObj> {
public:
    CCmdForDoublePhotometricObj() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForDoublePhotometricObj"; }
    HRESULT Do() override;
};

class CTYXPropPagePhotometricObjAllgemein : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPagePhotometricObjAllgemein)
public:
    ~CTYXPropPagePhotometricObjAllgemein() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    // The members, and the values the object computes anew.
    MemberBit GetUpdateMask() const override;
    virtual void ShowIMax();
    virtual void ShowCIMax();
    virtual void ShowGIMax();
    virtual void ShowCutoffAbove();
    virtual void ShowCutoffBelow();
    // The symmetry texts (when fill) and the holder's symmetry selected.
    virtual void ShowSymmetry(BOOL fill);
    virtual void FillDirectRatios();
    virtual void FillHalfValueAngles();

    BOOL OnInitDialog() override;

    CTYXHolderPhotometricObj* GetPhotometricObjHolder() const { return m_pHolder; }

protected:
    CTYXPropPagePhotometricObjAllgemein();
    void DoDataExchange(CDataExchange* dx) override;

    void OnChangeText(UINT id);
    void OnSelChangeSymmetry();
    void OnKillFocusNumber(UINT id);

    DECLARE_MESSAGE_MAP()

private:
    std::u16string* TextField(int id);
    std::u16string HolderText(int id) const;
    double* NumberField(int id);
    double HolderNumber(int id) const;
    void LoadFields();
    void ShowNumber(int id, double value, bool emptyWhenUnknown);

    CTYXHolderPhotometricObj* m_pHolder = nullptr;
    std::u16string m_strManufacturer;
    std::u16string m_strName;
    std::u16string m_strMeasureProtocol;
    std::u16string m_strURL;
    double m_dEta = 0;
    double m_dEtaA = 0;
    double m_dEtaB = 0;
    double m_dDeltaC = 0;
    double m_dDeltaG = 0;
    double m_dCorrectionFactor = 0;
    double m_dMeasureTilt = 0;
    CComboBox m_cbSymmetry;
    CListBox m_lbHalfValueAngles;
    CListBox m_lbDirectRatios;
};
