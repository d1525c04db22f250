// The first page of a light-emitting object ("Geometry"): its name, ID and
// outline, the heights in the four main C planes, and its position, rotation
// and size; whether it is an emergency object is shown only. Every edit is an
// undoable command on the light-emitting object's holder; the value commands
// serve its Photometry page as well.
#pragma once

#include <string>

#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/pages/command_3d.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

// A text member of the light-emitting object: its name (4).
class CCmdForStringLEO : public CCmdForBasicDataInHolder<std::u16string, CTYXHolderLightEmittingObj> {
public:
    CCmdForStringLEO() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForStringLEO"; }
    HRESULT Do() override;
};

// A whole-number member: the outline (8), the distribution type (0x800), the
// extra number (0x2000) and the ID (0x400000).
class CCmdForLongLEO : public CCmdForBasicDataInHolder<LONG, CTYXHolderLightEmittingObj> {
public:
    CCmdForLongLEO() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForLongLEO"; }
    HRESULT Do() override;
};

// A number member: the dim value (2), the tilt range (0x10, 0x20, 0x40), the
// rotation range (0x80, 0x100, 0x200), the distribution's rotation (0x400)
// and the four heights (0x4000, 0x8000, 0x10000, 0x80000).
class CCmdForDoubleLEO : public CCmdForBasicDataInHolder<double, CTYXHolderLightEmittingObj> {
public:
    CCmdForDoubleLEO() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForDoubleLEO"; }
    HRESULT Do() override;
};

// The light-emitting object's cached vector of its position (0x1000),
// rotation (0x20000) or size (0x40000), for CCmdFor3DData.
inline TYX_VECTOR3 CachedVector3(const CTYXHolderLightEmittingObj& holder, MemberBit member)
{
    namespace bit = LightEmittingObjMemberBit;
    return member == bit::kRotation ? holder.GetRotation() : member == bit::kSize ? holder.GetSize() : holder.GetPosition();
}

class CTYXPropPageLightEmittingObjGeometry : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageLightEmittingObjGeometry)
public:
    ~CTYXPropPageLightEmittingObjGeometry() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask(); }
    // The outline texts (when fill) and the holder's outline selected.
    virtual void ShowShape2D(BOOL fill);

    BOOL OnInitDialog() override;

    CTYXHolderLightEmittingObj* GetLightEmittingObjHolder() const { return m_pHolder; }

protected:
    CTYXPropPageLightEmittingObjGeometry();
    void DoDataExchange(CDataExchange* dx) override;

    void OnChangeName();
    void OnChangeId();
    void OnKillFocusId();
    void OnSelChangeShape2D();
    void OnClickedIsEmergency();
    void OnKillFocusHeight(UINT id);
    void OnKillFocusVector(UINT id);

    DECLARE_MESSAGE_MAP()

private:
    // A command of the page on the holder; a refusal is told (string 142).
    template <class C, class T>
    bool Issue(const T& value, MemberBit member);
    void ShowEmergency();
    double* HeightField(int id);
    double HolderHeight(int id) const;

    CTYXHolderLightEmittingObj* m_pHolder = nullptr;
    LONG m_nID = 0;
    std::u16string m_strName;
    double m_dHeightC0 = 0;
    double m_dHeightC90 = 0;
    double m_dHeightC180 = 0;
    double m_dHeightC270 = 0;
    TYX_VECTOR3 m_position{};
    TYX_VECTOR3 m_rotation{};
    TYX_VECTOR3 m_size{};
    CButton m_btnIsEmergency;
    CComboBox m_cbShape2D;
};
