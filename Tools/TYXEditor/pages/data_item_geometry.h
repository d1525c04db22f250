// The DataItem's "Geometry" page: its 3-D shape and Rotatable flag, its
// position, rotation and size, and, when it has a 3-D model, the model's
// position, rotation and size; a button loads a model file into the
// DataItem. Every coordinate is a command of its own on one component.
#pragma once

#include <string>

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/pages/command_3d.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

// The DataItem's cached vector of a vector member (for CCmdFor3DData).
inline TYX_VECTOR3 CachedVector3(const CTYXHolderDataItem& holder, MemberBit member)
{
    return holder.GetVector(member);
}

// One component of the 3-D model's position (0x400000), rotation
// (0x800000) or size (0x1000000); the parameter is the axis bit.
class CCmdFor3DDataItem : public CCmdForBasicDataInHolderWithParam<double, CTYXHolderDataItem, LONG> {
public:
    CCmdFor3DDataItem() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdFor3DDataItem"; }
    HRESULT Do() override;
};

// Loads a 3-D model file (its full path) into the DataItem. A load cannot
// be taken back, so the command is a barrier in the history; and since it
// keeps the path it loaded rather than a value it replaced, loading the same
// file again is a new load, never taken for the inverse of the last one.
class CCmdFor3dModelDataItem : public CCmdForBasicDataInHolder<std::u16string, CTYXHolderDataItem> {
public:
    CCmdFor3dModelDataItem() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdFor3dModelDataItem"; }
    HRESULT Do() override;
    HRESULT Undo() override { return E_FAIL; }
    BOOL IsUndoable() const override { return FALSE; }
    HRESULT IsSameValue(const CCommand* other) const override;
    HRESULT CanMerge(const CCommand* other) const override;
};

class CTYXPropPageDataItemGeometry : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageDataItemGeometry)
public:
    // The six vectors of the page in the order of their rows.
    static constexpr int kVectorCount = 6;
    static constexpr int kFieldCount = 3 * kVectorCount;

    ~CTYXPropPageDataItemGeometry() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override;
    // Enables or disables the nine edits of the model's vectors.
    virtual void EnableM3DFields(BOOL enable);
    // The shape texts (when fill) and the holder's shape selected.
    virtual void ShowShape3D(BOOL fill);
    virtual void ShowRotatable();
    // The has-M3D box, the model edits enabled by it and, with a model, its
    // vectors shown.
    virtual void ShowM3D();

    BOOL OnInitDialog() override;

    CTYXHolderDataItem* GetDataItemHolder() const { return m_pHolder; }

protected:
    CTYXPropPageDataItemGeometry();
    void DoDataExchange(CDataExchange* dx) override;

    void OnSelChangeShape3D();
    void OnClickedRotatable();
    void OnClickedHasM3D();
    void OnClickedLoadM3D();
    void OnChangeCoordinate(UINT id);
    void OnKillFocusCoordinate(UINT id);

    DECLARE_MESSAGE_MAP()

private:
    // The holder's component of a field (row and axis of its index).
    double HolderComponent(int field) const;
    // Copies the holder's components of a row (the axes of the bits) into
    // the fields.
    void CopyRow(int row, LONG axes);
    bool IssueLong(LONG value, MemberBit member);

    CTYXHolderDataItem* m_pHolder = nullptr;
    // Position, rotation and size, then the model's, each x, y, z: the edits
    // 1005 to 1022 in order.
    double m_dValues[kFieldCount] = {};
    CButton m_btnHasM3D;
    CComboBox m_cbShape3D;
    CButton m_btnRotatable;
};
