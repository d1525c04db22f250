// The Color page of a LampData: the lamp's spectrum as an editable table of
// wavelength (nm) and relative intensity, ended by one empty row through
// which a point is added; the lamp's colour temperature; the spectrum
// preview, redrawn from the table at each fill; and the spectrum saved to and
// loaded from text files. Every change is an undoable command on the holder;
// the table is refilled by the holder's change notification.
#pragma once

#include <string>
#include <vector>

#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/pages/edit_table.h"
#include "Tools/TYXEditor/pages/spectrum_preview.h"
#include "Tools/TYXEditor/shell/grid.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/ui/controls.h"

// The largest spectrum file the page reads (a file of the most points a
// spectrum text holds takes well under this).
inline constexpr std::size_t kMaxSpectrumFileBytes = 4u << 20;

class CTYXPropPageLampDataColor : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageLampDataColor)
public:
    ~CTYXPropPageLampDataColor() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code) override;
    MemberBit GetMemberMask() const override;
    MemberBit GetUpdateMask() const override { return GetMemberMask(); }
    // The grid's listener calls: a cell's edit ended with a changed text,
    // and whether a cell may be edited.
    virtual void OnCellChanged(LVHITTESTINFO* cell, int reserved);
    virtual BOOL CanEdit(LVHITTESTINFO* cell, int reserved);
    virtual void SetupColumns();
    virtual void FillTable();

    BOOL OnInitDialog() override;

    CMyTable& GetGrid() { return m_grid; }
    CSpectrumPreview& GetPreview() { return m_preview; }

protected:
    CTYXPropPageLampDataColor();
    void DoDataExchange(CDataExchange* dx) override;

    void OnDeleteRow();
    void OnInsertRow();
    void OnSave();
    void OnLoad();
    void OnKillFocusColorTemperature();

    DECLARE_MESSAGE_MAP()

private:
    // The point a row shows, or null for the empty row and inserted rows.
    const TYX_SPECTRUM_VALUE* PointOfRow(int row) const;
    // The table's text as the preview's spectrum, with the colour
    // temperature as its reference.
    void UpdatePreview();
    // Hands the command to the view holder; a refusal is told (142).
    bool Issue(const TYX_SPECTRUM_VALUE& point, LONG param);

    CTYXHolderLampData* m_pHolder = nullptr;
    CMyTable m_grid;
    CAdapterForMyTable<CTYXPropPageLampDataColor*> m_adapter{this};
    CButton m_btnDeleteRow;
    LONG m_nColorTemperature = 0;
    CSpectrumPreview m_preview;
    // The points of the last fill; row r with item data d > 0 shows point
    // d - 1.
    std::vector<TYX_SPECTRUM_VALUE> m_points;
};
