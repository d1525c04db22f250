// The Mounting page of a Product: the reference plane, the mounting kinds
// the luminaire can be used in (twelve kinds, one bit each), and for each
// kind a default distance and a default mounting height in metres, which
// can be edited while the kind is checked. Every edit is an undoable
// command on the Product holder.
#pragma once

#include <array>

#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

// The set of mounting kinds (0x800000).
class CCmdMountingType : public CCmdForBasicDataInHolder<LONG, CTYXHolderProduct> {
public:
    CCmdMountingType() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdMountingType"; }
    HRESULT Do() override;
};

// The default mounting height (0x1000000) or distance (0x2000000) of the
// kind that is the parameter; another bit fails (E_FAIL).
class CCmdForDoubleWithParamProduct : public CCmdForBasicDataInHolderWithParam<double, CTYXHolderProduct, LONG> {
public:
    CCmdForDoubleWithParamProduct() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForDoubleWithParamProduct"; }
    HRESULT Do() override;
};

// S_OK for a set with a kind; the empty set is refused (E_FAIL) with the
// message's text.
HRESULT CheckMountingKinds(const LONG* kinds, std::u16string* message);

class CTYXPropPageProductMounting : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageProductMounting)
public:
    ~CTYXPropPageProductMounting() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask(); }
    // Bit 1 << i set when kind box i is checked.
    virtual LONG ReadKinds() const;
    // The boxes as the holder's kinds, each kind's edits enabled with it.
    virtual void ShowKinds();
    virtual void ShowReferencePlane(BOOL fill);
    // The holder's default distances and heights into the fields.
    virtual void LoadDefaults();

    BOOL OnInitDialog() override;

    CTYXHolderProduct* GetProductHolder() const { return m_pHolder; }

protected:
    CTYXPropPageProductMounting();
    void DoDataExchange(CDataExchange* dx) override;

    void OnClickedKind(UINT id);
    void OnSelChangeReferencePlane();
    void OnChangeValue(UINT id);
    void OnKillFocusValue(UINT id);

    DECLARE_MESSAGE_MAP()

private:
    // The row and column of a value edit: false for another control.
    static bool RowOf(UINT id, int* row, bool* distance);

    CTYXHolderProduct* m_pHolder = nullptr;
    CComboBox m_cbReferencePlane;
    std::array<CButton, kProductMountingKindCount> m_btnKinds;
    std::array<CEdit, kProductMountingKindCount> m_edDistances;
    std::array<CEdit, kProductMountingKindCount> m_edHeights;
    std::array<double, kProductMountingKindCount> m_dDistances{};
    std::array<double, kProductMountingKindCount> m_dHeights{};
};
