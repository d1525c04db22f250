/*
 * Builds a read-only table of a photometric object's luminous intensities when the page's dialog
 * opens. SetViewHolder keeps the holder cast to the photometric type, or null. OnInitDialog asks
 * that holder for its object and the object for IPhotometricObj. FillTable then turns the C angles
 * into columns, the gamma angles into rows and the intensities into cell texts. TaskArray owns
 * each array the object hands out and frees it on every path out of FillTable, and WindowProc
 * sends WM_PAINT to Paint instead of the base class.
 */
#include "Tools/TYXEditor/pages/photometric_obj_ivalues.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "Tools/TYXEditor/res/dialogs/PhotometricObjIValues.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/com/taskmem.h"
#include "platform/ui/dc.h"
#include "platform/ui/ddx.h"
#include "platform/ui/resources.h"
#include "platform/win/number_text.h"

namespace {

// Resource id of the first column's header text, loaded in FillTable; the two widths are the
// header column's and each C-plane column's.
constexpr UINT kHeaderText = 156;  // "GAngle / CPlane"
constexpr int kHeaderWidth = 95;
constexpr int kAngleWidth = 60;

// "%.3f" of the value, as the table shows every number.
const char16_t* ThreeDecimals(double value, std::u16string& text)
{
    // The returned pointer belongs to the caller's buffer and stays valid only until that buffer
    // is next assigned, so every caller hands it to the list before the next value is formatted.
    text = FixedText16(value, 3);
    return text.c_str();
}

// A list of task memory that the object handed out, freed when it goes.
struct TaskArray {
    DOUBLE* values = nullptr;
    // CoTaskMemFree accepts null, so an array the object never handed out needs no check; whatever
    // a get_ call stored is freed, whatever that call returned.
    ~TaskArray() { CoTaskMemFree(values); }
};

}  // namespace

IMPLEMENT_DYNCREATE(CTYXPropPagePhotometricObjIValues, CTYXPropertyPage)

CTYXPropPagePhotometricObjIValues::CTYXPropPagePhotometricObjIValues()
    : CTYXPropertyPage(IDD_PROPPAGE_PHOTOMETRICOBJ_IVALUES)
{
}

CTYXPropPagePhotometricObjIValues::~CTYXPropPagePhotometricObjIValues() = default;

HRESULT CTYXPropPagePhotometricObjIValues::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    // DYNAMIC_DOWNCAST yields null when the holder is not a photometric one, and a null holder
    // leaves the table with only its header column.
    m_pHolder = viewHolder ? DYNAMIC_DOWNCAST(CTYXHolderPhotometricObj, viewHolder->GetHolder()) : nullptr;
    return S_OK;
}

void CTYXPropPagePhotometricObjIValues::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_IVALUES_TABLE, m_table);
}

BOOL CTYXPropPagePhotometricObjIValues::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    ComPtr<IUnknown> object;
    ComPtr<IPhotometricObj> photometric;
    // Only an exact S_OK with a non-null object goes on to the interface query; otherwise
    // photometric stays null and FillTable fills no angles or values.
    if (m_pHolder && m_pHolder->GetObject(object.ReleaseAndGetAddressOf()) == S_OK && object)
        object->QueryInterface(IID_IPhotometricObj, photometric.ReleaseAndGetVoidAddressOf());
    FillTable(m_table, photometric.Get());
    return TRUE;
}

void CTYXPropPagePhotometricObjIValues::FillTable(CListCtrl& table, IPhotometricObj* object)
{
    std::u16string header;
    ui::LoadStringResource(kHeaderText, &header);
    // Column 0 carries each row's gamma angle, so the C-plane columns start at index 1.
    table.InsertColumn(0, header.c_str(), LVCFMT_LEFT, kHeaderWidth);
    if (object) {
        std::u16string text;
        LONG cCount = 0;
        TaskArray cAngles;
        // C angle i becomes column i + 1, in the object's order, so column k + 1 stands for plane
        // k below.
        if (object->get_CAngles(&cCount, &cAngles.values) == S_OK && cAngles.values)
            for (LONG i = 0; i < cCount; ++i)
                table.InsertColumn(static_cast<int>(i) + 1, ThreeDecimals(cAngles.values[i], text), LVCFMT_RIGHT,
                                   kAngleWidth);

        LONG gammaCount = 0;
        TaskArray gammaAngles;
        // Inserting at index j in rising order appends each row, so row j shows gamma angle j.
        if (object->get_GammaAngles(&gammaCount, &gammaAngles.values) == S_OK && gammaAngles.values)
            for (LONG j = 0; j < gammaCount; ++j)
                table.InsertItem(static_cast<int>(j), ThreeDecimals(gammaAngles.values[j], text));

        LONG planes = 0;
        LONG gammas = 0;
        TaskArray intensities;
        if (object->get_Intensities(&planes, &gammas, &intensities.values) == S_OK && intensities.values &&
            planes > 0 && gammas > 0) {
            // Values run gamma-fastest within each C plane; the object
            // handed out planes x gammas of them.
            const LONG rows = std::min<LONG>(gammas, table.GetItemCount());
            // The C-plane columns are the header's items minus the gamma column; with no header
            // control no plane is filled.
            const CHeaderCtrl* columns = table.GetHeaderCtrl();
            const LONG shownPlanes = std::min<LONG>(planes, columns ? columns->GetItemCount() - 1 : 0);
            for (LONG j = 0; j < rows; ++j)
                for (LONG k = 0; k < shownPlanes; ++k) {
                    // Example: with gammas = 5, row 2 of plane 3 reads index 2 + 3 * 5 = 17; since
                    // j < gammas and k < planes, the index stays below planes * gammas.
                    const std::size_t at = static_cast<std::size_t>(j) +
                                           static_cast<std::size_t>(k) * static_cast<std::size_t>(gammas);
                    table.SetItemText(static_cast<int>(j), static_cast<int>(k) + 1,
                                      ThreeDecimals(intensities.values[at], text));
                }
        }
    }
    table.SetExtendedStyle(table.GetExtendedStyle() | LVS_EX_GRIDLINES);
}

void CTYXPropPagePhotometricObjIValues::Paint()
{
    // Creating the CPaintDC begins and ends painting, which validates the update region; without
    // it Windows would keep sending WM_PAINT.
    CPaintDC dc(this);
}

LRESULT CTYXPropPagePhotometricObjIValues::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_PAINT answers 0 here and never reaches the base class.
    if (message == WM_PAINT) {
        Paint();
        return 0;
    }
    return CTYXPropertyPage::WindowProc(message, wParam, lParam);
}
