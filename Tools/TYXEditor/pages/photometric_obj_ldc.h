// The LDC page of a PhotometricObj: the polar light distribution curve that
// the object draws itself, scaled into the largest square inside the page's
// frame. The page only shows; it issues no commands and takes no change
// hints (the sheet is built anew when the object is replaced).
#pragma once

#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "Tools/TYXEditor/shell/prop_page.h"
#include "platform/com/olectl.h"
#include "platform/ui/controls.h"

class CTYXPropPagePhotometricObjLVK : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPagePhotometricObjLVK)
public:
    ~CTYXPropPagePhotometricObjLVK() override;

    // Keeps the view holder and its holder and takes the object's picture:
    // the holder's failure to give its object is answered unchanged, no
    // object is E_FAIL, else the result of the object's GetLDCPicture.
    HRESULT SetViewHolder(CTYXViewHolder* viewHolder) override;

    // The largest square centred in the frame, in page client coordinates.
    CRect GetDiagramRect() const;
    IPicture* GetPicture() const { return m_picture.Get(); }
    CTYXHolderPhotometricObj* GetPhotometricObjHolder() const { return m_pHolder; }

protected:
    CTYXPropPagePhotometricObjLVK();
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();

    CTYXHolderPhotometricObj* m_pHolder = nullptr;
    CStatic m_frame;
    ComPtr<IPicture> m_picture;
};
