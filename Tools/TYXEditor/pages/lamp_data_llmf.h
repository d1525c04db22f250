// The LLMF / LSF page of a LampData: the lamp lumen maintenance and lamp
// survival factors by burning time, as an editable table ended by one empty
// row through which a burning time is added, and the lamp's lifetime in
// 1000 h. Each row keeps the exact burning time of the lamp's table, so a
// time read from a file with more decimals than the three shown is still
// found when its row is changed or deleted.
#pragma once

#include <vector>

#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/shell/grid.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

class CTYXPropPageLampDataLLMF : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageLampDataLLMF)
public:
    ~CTYXPropPageLampDataLLMF() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask(); }
    virtual void OnCellChanged(LVHITTESTINFO* cell, int reserved);
    // The Color page's rule: in the last row only the burning time.
    virtual BOOL CanEdit(LVHITTESTINFO* cell, int reserved);
    virtual void SetupColumns();
    virtual void FillTable();

    BOOL OnInitDialog() override;

    CMyTable& GetGrid() { return m_grid; }

protected:
    CTYXPropPageLampDataLLMF();
    void DoDataExchange(CDataExchange* dx) override;

    void OnDeleteRow();
    void OnChangeLifetime();
    void OnKillFocusLifetime();

    DECLARE_MESSAGE_MAP()

private:
    const TYX_LLMF* RowOf(int row) const;
    bool Issue(const TYX_LLMF& row, double param);

    CTYXHolderLampData* m_pHolder = nullptr;
    CMyTable m_grid;
    CAdapterForMyTable<CTYXPropPageLampDataLLMF*> m_adapter{this};
    CButton m_btnDeleteRow;
    double m_dLifetime = 0;
    // The rows of the last fill, with their exact burning times; row r with
    // item data d > 0 shows row d - 1.
    std::vector<TYX_LLMF> m_rows;
};

// A burning time as the table keeps a new one: truncated to 3 decimals.
// False for a time that is not above 0 after that, or too large for its
// thousandths to be whole numbers a double holds exactly.
bool TruncateBurningTime(double hours, double& truncated);
