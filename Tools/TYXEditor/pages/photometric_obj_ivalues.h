// The IValues page of a PhotometricObj: the luminous intensities of its
// distribution as a table, one row per gamma angle and one column per C
// plane, each value with three decimals. The page only shows; it issues no
// commands and takes no change hints (the sheet is built anew when the
// object is replaced).
#pragma once

#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "Tools/TYXEditor/shell/grid.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "luminaire/interfaces.h"

class CTYXPropPagePhotometricObjIValues : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPagePhotometricObjIValues)
public:
    ~CTYXPropPagePhotometricObjIValues() override;

    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;
    BOOL OnInitDialog() override;
    // The list paints itself; the page draws nothing of its own.
    virtual void Paint();

    // Fills the empty table from the object: the header column, one column
    // per C angle, one row per gamma angle, and the intensities. A query
    // that fails leaves its part empty. The intensities are read only
    // within the counts the object gives with them, and only cells of the
    // rows and columns the angle lists made are set, so counts that
    // disagree with the angle lists leave cells empty and never read past
    // the values handed out.
    static void FillTable(CListCtrl& table, IPhotometricObj* object);

    CTYXHolderPhotometricObj* GetPhotometricObjHolder() const { return m_pHolder; }
    CMyTable& GetTable() { return m_table; }

protected:
    CTYXPropPagePhotometricObjIValues();
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CTYXHolderPhotometricObj* m_pHolder = nullptr;
    CMyTable m_table;
};
