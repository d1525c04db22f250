// The LMF page of a light-emitting object: its luminaire maintenance
// factors as an editable table, one row per maintenance interval (ascending)
// and one column per environment (very clean, clean, normal, dirty), with an
// empty last row in which a new interval is typed. Every change is an
// undoable command on the holder.
//
// Each row keeps the exact interval it shows, so a row read from a file with
// more decimals than the table shows can still be changed and deleted. A new
// or changed interval is stored truncated to three decimals; an interval too
// large for its thousandths to be held is refused.
#pragma once

#include <vector>

#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/shell/command.h"
#include "Tools/TYXEditor/shell/grid.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

// One row of the maintenance table (member 0x200000). Parameter -1.0: the
// value's row is added, or removed when the table has its interval; each Do
// does the other. Parameter >= 0: the row of that interval is replaced by the
// value; after the Do the parameter is the value's interval and the value the
// row it replaced, so the next Do puts it back.
class CCmdForLMFValueLEO
    : public CCmdForBasicDataInHolderWithParam<TYX_LMF, CTYXHolderLightEmittingObj, double> {
public:
    CCmdForLMFValueLEO() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForLMFValueLEO"; }
    HRESULT Do() override;
};

class CTYXPropPageLightEmittingObjLMF : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageLightEmittingObjLMF)
public:
    ~CTYXPropPageLightEmittingObjLMF() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    // Any update first closes an open cell editor; a change of the table
    // refills it.
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask(); }
    // The table's listener: an edited cell becomes a command.
    virtual void OnCellChanged(LVHITTESTINFO* cell, int reserved);
    // Any cell of a table row; in the empty last row only the interval.
    virtual BOOL CanEdit(LVHITTESTINFO* cell, int reserved);
    virtual void SetupColumns();
    // The holder's rows, then the empty row; row 0 selected (FillEditTable).
    virtual void FillTable();

    BOOL OnInitDialog() override;

    CTYXHolderLightEmittingObj* GetLightEmittingObjHolder() const { return m_pHolder; }
    CMyTable& GetTable() { return m_table; }

protected:
    CTYXPropPageLightEmittingObjLMF();
    void DoDataExchange(CDataExchange* dx) override;

    void OnClickedDeleteRow();

    DECLARE_MESSAGE_MAP()

private:
    // The exact row the table shows at `row`; false for the empty last row.
    bool ShownRow(int row, TYX_LMF* shown) const;
    // The command of a row; a refusal is told (string 142).
    void Issue(const TYX_LMF& row, double param);
    // The user's text is no valid value (string 205).
    void Refuse();

    CTYXHolderLightEmittingObj* m_pHolder = nullptr;
    CMyTable m_table;
    CAdapterForMyTable<CTYXPropPageLightEmittingObjLMF> m_adapter{this};
    CButton m_btnDeleteRow;
    // The rows shown, in the table's order, each with its exact interval.
    std::vector<TYX_LMF> m_rows;
};
