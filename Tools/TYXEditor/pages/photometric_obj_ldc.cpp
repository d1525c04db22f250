/*
 * Shows the light distribution picture that the photometric object draws itself, inside a square
 * centred in a frame control. SetViewHolder fetches the picture: it first drops the previous one,
 * then asks the holder for its object, the object for IPhotometricObj, and that interface for the
 * picture. WindowProc sends each WM_PAINT to Paint, which renders the kept picture, if any, into
 * the square from GetDiagramRect.
 */
#include "Tools/TYXEditor/pages/photometric_obj_ldc.h"

#include "Tools/TYXEditor/res/dialogs/PhotometricObjLDC.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "luminaire/interfaces.h"
#include "platform/ui/dc.h"
#include "platform/ui/ddx.h"

IMPLEMENT_DYNCREATE(CTYXPropPagePhotometricObjLVK, CTYXPropertyPage)

CTYXPropPagePhotometricObjLVK::CTYXPropPagePhotometricObjLVK() : CTYXPropertyPage(IDD_PROPPAGE_PHOTOMETRICOBJ_LDC) {}

CTYXPropPagePhotometricObjLVK::~CTYXPropPagePhotometricObjLVK() = default;

HRESULT CTYXPropPagePhotometricObjLVK::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    m_pHolder = viewHolder ? DYNAMIC_DOWNCAST(CTYXHolderPhotometricObj, viewHolder->GetHolder()) : nullptr;
    // Dropping the old picture first means any failed step below leaves no picture from an earlier
    // holder, so Paint draws nothing.
    m_picture.Reset();
    if (!m_pHolder) return E_FAIL;
    ComPtr<IUnknown> object;
    const HRESULT hr = m_pHolder->QueryObject(object.ReleaseAndGetAddressOf());
    if (hr != S_OK) return hr;
    ComPtr<IPhotometricObj> photometric;
    if (!object || FAILED(object->QueryInterface(IID_IPhotometricObj, photometric.ReleaseAndGetVoidAddressOf())) ||
        !photometric)
        return E_FAIL;
    return photometric->GetLDCPicture(m_picture.ReleaseAndGetAddressOf());
}

void CTYXPropPagePhotometricObjLVK::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_LDC_FRAME, m_frame);
}

CRect CTYXPropPagePhotometricObjLVK::GetDiagramRect() const
{
    CRect square;
    // Before the frame window exists the result is an empty, all-zero rectangle.
    if (!m_frame.GetSafeHwnd()) return square;
    m_frame.GetWindowRect(&square);
    const LONG width = square.Width();
    const LONG height = square.Height();
    // Half the difference on each side; an odd difference leaves its last
    // pixel out, so the square's sides stay equal.
    if (width > height) {
        // Example: a frame 300 wide and 201 high gives a difference of 99, moves left by 49 and
        // sets the width to 201, leaving 50 pixels free on the right.
        square.left += (width - height) / 2;
        square.right = square.left + height;
    } else if (height > width) {
        square.top += (height - width) / 2;
        square.bottom = square.top + width;
    }
    // GetWindowRect gives screen coordinates; Paint draws in the page's client coordinates.
    ScreenToClient(&square);
    return square;
}

void CTYXPropPagePhotometricObjLVK::Paint()
{
    CPaintDC dc(this);
    if (!m_picture) return;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    // Both HIMETRIC extents are needed for the source rectangle; failing to read either skips
    // drawing.
    if (FAILED(m_picture->get_Width(&width)) || FAILED(m_picture->get_Height(&height))) return;
    const CRect square = GetDiagramRect();
    const RECT bounds = square;
    const LONG side = square.Width();
    // The source starts at y = height with a negative height, which turns HIMETRIC's upward y axis
    // so the picture draws upright; the destination is side by side, so the whole picture is
    // stretched into the square.
    m_picture->Render(dc.GetSafeHdc(), square.left, square.top, side, side, 0, height, width,
                      -height, &bounds);
}

LRESULT CTYXPropPagePhotometricObjLVK::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        Paint();
        return 0;
    }
    return CTYXPropertyPage::WindowProc(message, wParam, lParam);
}
