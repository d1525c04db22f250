// The light-emitting object's Photometry page: the ranges of its rotation
// and tilt angles (minimum, maximum, step), the rotation of its distribution
// curve, its dim value and its luminous distribution type. Every edit is a
// value command of the Geometry page's kinds on the holder.
#pragma once

#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

class CTYXPropPageLightEmittingObjPhotometry : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageLightEmittingObjPhotometry)
public:
    ~CTYXPropPageLightEmittingObjPhotometry() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask(); }
    // The distribution-type texts (when fill) and the holder's type selected.
    virtual void ShowLumDistType(BOOL fill);

    BOOL OnInitDialog() override;

protected:
    CTYXPropPageLightEmittingObjPhotometry();
    void DoDataExchange(CDataExchange* dx) override;

    void OnKillFocusNumber(UINT id);
    void OnSelChangeLumDistType();

    DECLARE_MESSAGE_MAP()

private:
    // The field of an edit, and the holder's value of its member.
    double* Field(int id);
    double HolderValue(int id) const;
    void LoadFields();

    CTYXHolderLightEmittingObj* m_pHolder = nullptr;
    double m_dRotMin = 0;
    double m_dRotMax = 0;
    double m_dRotDist = 0;
    double m_dTiltMin = 0;
    double m_dTiltMax = 0;
    double m_dTiltDist = 0;
    double m_dLDCRotation = 0;
    double m_dDimValue = 0;
    CComboBox m_cbLumDistType;
};
