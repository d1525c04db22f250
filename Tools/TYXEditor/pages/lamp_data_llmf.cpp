/*
 * Backs the LLMF / LSF page: a grid of maintenance rows (burning time, lumen maintenance,
 * survival) and the lifetime edit, usable only when the lamp object answers ILampData2. FillTable
 * copies the holder's rows into m_rows and shows them with three decimals, each grid row's item
 * data pointing back into m_rows. A cell edit is parsed, checked and turned into a
 * CCmdForLLMFValueLampData keyed by burning time, which adds, removes, moves or changes one row.
 * The grid is then refilled by the holder's change notification, not by the edit itself.
 */
#include "Tools/TYXEditor/pages/lamp_data_llmf.h"

#include <cmath>
#include <string>

#include "Tools/TYXEditor/pages/edit_table.h"
#include "Tools/TYXEditor/pages/lamp_data_commands.h"
#include "Tools/TYXEditor/res/dialogs/LampDataLLMF.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "luminaire/interfaces.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"
#include "platform/win/number_text.h"
#include "platform/win/text.h"

namespace {

constexpr UINT kHeadingBurningTime = 215;
constexpr UINT kHeadingLumenMaintenance = 216;
constexpr UINT kHeadingSurvival = 217;
constexpr LONG kMergeWindow = 1000;
constexpr MemberBit kShownMembers = LampDataMemberBit::LLMF | LampDataMemberBit::Lifetime;
// 2^53: from here on a double no longer holds every whole number.
constexpr double kExactWholeNumbers = 9007199254740992.0;


}  // namespace

bool TruncateBurningTime(double hours, double& truncated)
{
    // Burning times are kept to whole thousandths of an hour: 12.3456 h gives 12345.6, truncated
    // to 12345, so 12.345 h.
    const double thousandths = hours * 1000.0;
    // Rejects NaN, anything under one thousandth (0.0004 h gives 0.4) and products at or past
    // 2^53, where truncating is no longer exact.
    if (!(thousandths >= 1.0) || !(thousandths < kExactWholeNumbers)) return false;
    truncated = std::trunc(thousandths) / 1000.0;
    return truncated > 0;
}

IMPLEMENT_DYNCREATE(CTYXPropPageLampDataLLMF, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageLampDataLLMF, CTYXPropertyPage)
    ON_BN_CLICKED(IDC_LAMPLLMF_DELETE_ROW, &CTYXPropPageLampDataLLMF::OnDeleteRow)
    ON_EN_CHANGE(IDC_LAMPLLMF_LIFETIME, &CTYXPropPageLampDataLLMF::OnChangeLifetime)
    ON_EN_KILLFOCUS(IDC_LAMPLLMF_LIFETIME, &CTYXPropPageLampDataLLMF::OnKillFocusLifetime)
END_MESSAGE_MAP()

CTYXPropPageLampDataLLMF::CTYXPropPageLampDataLLMF() : CTYXPropertyPage(IDD_PROPPAGE_LAMPDATA_LLMF) {}

CTYXPropPageLampDataLLMF::~CTYXPropPageLampDataLLMF() = default;

MemberBit CTYXPropPageLampDataLLMF::GetMemberMask() const { return kShownMembers; }

HRESULT CTYXPropPageLampDataLLMF::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    m_pHolder = viewHolder ? dynamic_cast<CTYXHolderLampData*>(viewHolder->GetHolder()) : nullptr;
    return S_OK;
}

void CTYXPropPageLampDataLLMF::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_LAMPLLMF_GRID, m_grid);
    DDX_Control(dx, IDC_LAMPLLMF_DELETE_ROW, m_btnDeleteRow);
    DDX_Text(dx, IDC_LAMPLLMF_LIFETIME, m_dLifetime);
}

void CTYXPropPageLampDataLLMF::SetupColumns()
{
    m_grid.InsertColumn(0, ui::LoadStringResource(kHeadingBurningTime).c_str(), LVCFMT_LEFT, 115);
    m_grid.InsertColumn(1, ui::LoadStringResource(kHeadingLumenMaintenance).c_str(), LVCFMT_RIGHT, 90);
    m_grid.InsertColumn(2, ui::LoadStringResource(kHeadingSurvival).c_str(), LVCFMT_RIGHT, 90);
    m_grid.ModifyStyle(0, LVS_SINGLESEL | LVS_SHOWSELALWAYS);
    m_grid.SetExtendedStyle(m_grid.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
}

BOOL CTYXPropPageLampDataLLMF::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    // The columns are set up before the holder check, so the grid has its headings even when FALSE
    // is returned.
    SetupColumns();
    if (!m_pHolder) return FALSE;
    ComPtr<IUnknown> object;
    if (m_pHolder->GetObject(object.ReleaseAndGetAddressOf()) != S_OK || !object) return FALSE;
    ComPtr<ILampData2> extension;
    // Unless the object also answers ILampData2, the grid, delete button and lifetime edit are
    // disabled, a notice replaces the title, the table is not filled and no listener is set.
    const bool available =
        SUCCEEDED(object->QueryInterface(IidOf<ILampData2>, extension.ReleaseAndGetVoidAddressOf())) && extension;
    if (CWnd* label = GetDlgItem(IDC_LAMPLLMF_NOT_AVAILABLE)) label->ShowWindow(available ? SW_HIDE : SW_SHOW);
    if (CWnd* label = GetDlgItem(IDC_LAMPLLMF_TITLE)) label->ShowWindow(available ? SW_SHOW : SW_HIDE);
    m_grid.EnableWindow(available);
    m_btnDeleteRow.EnableWindow(available);
    if (!available) {
        if (CWnd* edit = GetDlgItem(IDC_LAMPLLMF_LIFETIME)) edit->EnableWindow(FALSE);
        return TRUE;
    }
    FillTable();
    m_grid.SetListener(&m_adapter);
    m_dLifetime = m_pHolder->GetLifetime();
    ShowFields();
    return TRUE;
}

const TYX_LLMF* CTYXPropPageLampDataLLMF::RowOf(int row) const
{
    if (row < 0 || row >= m_grid.GetItemCount()) return nullptr;
    const DWORD_PTR data = m_grid.GetItemData(row);
    // Item data 0, or data beyond the rows of the last fill, maps to no row.
    return data > 0 && data <= m_rows.size() ? &m_rows[data - 1] : nullptr;
}

void CTYXPropPageLampDataLLMF::FillTable()
{
    if (!m_grid.GetSafeHwnd()) return;
    m_rows.clear();
    // A failed read shows an empty table.
    if (m_pHolder && m_pHolder->GetLLMFArray(m_rows) != S_OK) m_rows.clear();
    EditTableRows rows;
    rows.reserve(m_rows.size());
    for (const TYX_LLMF& r : m_rows)
        rows.push_back({FixedText16(r.burningTime, 3), FixedText16(r.lumenMaintenance, 3), FixedText16(r.survival, 3)});
    FillEditTable(*this, m_grid, rows);
}

void CTYXPropPageLampDataLLMF::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    if (!unit || !m_pHolder || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    if ((mask & GetUpdateMask()) == 0) return;
    if (code == kCodeMemberChanged) {
        if (mask & LampDataMemberBit::LLMF) FillTable();
        if (mask & LampDataMemberBit::Lifetime) m_dLifetime = m_pHolder->GetLifetime();
        ShowFields();
        return;
    }
    // Only the lifetime can be shown on request; a request naming only the table moves no focus.
    if (code == kCodeShowMember && (mask & LampDataMemberBit::Lifetime))
        if (CWnd* edit = GetDlgItem(IDC_LAMPLLMF_LIFETIME)) edit->SetFocus();
}

BOOL CTYXPropPageLampDataLLMF::CanEdit(LVHITTESTINFO* cell, int)
{
    return CanEditTableCell(m_grid, cell);
}

bool CTYXPropPageLampDataLLMF::Issue(const TYX_LLMF& row, double param)
{
    auto command = std::make_unique<CCmdForLLMFValueLampData>();
    command->InitCommandWithParam(m_pHolder, row, static_cast<LONG>(LampDataMemberBit::LLMF), param, 0);
    if (ExecuteCommand(std::move(command)) == S_OK) return true;
    AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
    return false;
}

void CTYXPropPageLampDataLLMF::OnCellChanged(LVHITTESTINFO* cell, int)
{
    // A page taken away closes its editor as it goes: the text is dropped.
    if (!IsWindowVisible()) return;
    if (!cell || !m_pHolder || cell->iItem < 0 || cell->iItem >= m_grid.GetItemCount()) return;
    // The editor's text is cleaned by CellNumberText and must be decimal text that parses as a
    // double; otherwise the editor is hidden and the edit dropped.
    const std::u16string text = CellNumberText(m_grid.GetEditText());
    double number = 0;
    if (!IsDecimalText(text) || !ui::ParseDialogDouble(text, &number)) {
        m_grid.HideEditor();
        AfxMessageBox(kMsgNotValidValue, MB_OK);
        return;
    }
    const TYX_LLMF* shown = RowOf(cell->iItem);
    TYX_LLMF present;
    if (cell->iSubItem == 0) {
        double hours = 0;
        // The new time is truncated to thousandths and refused when the lamp already has a row at
        // it, so no two rows share a burning time.
        if (!TruncateBurningTime(number, hours) || m_pHolder->GetLLMF(hours, present)) {
            AfxMessageBox(kMsgNotValidValue, MB_OK);
            return;
        }
        // Typed into a row with no point behind it, the time adds a new row with both factors 0.
        if (!shown) {
            Issue(TYX_LLMF{hours, 0.0, 0.0}, -1.0);
            return;
        }
        // The row is reread from the holder by its shown time, so the move keeps the factors it
        // holds now; a row gone meanwhile does nothing.
        if (!m_pHolder->GetLLMF(shown->burningTime, present) || hours == present.burningTime) return;
        TYX_LLMF moved = present;
        moved.burningTime = hours;
        Issue(moved, present.burningTime);
        return;
    }
    // A factor must lie in [0, 1] and belong to a filled row; NaN fails the range test too.
    if (!shown || cell->iSubItem > 2 || !(number >= 0 && number <= 1)) {
        AfxMessageBox(kMsgNotValidValue, MB_OK);
        return;
    }
    if (!m_pHolder->GetLLMF(shown->burningTime, present)) return;
    TYX_LLMF changed = present;
    // Column 1 edits the lumen maintenance, column 2 the survival; a value equal at three
    // decimals, as shown, issues nothing.
    double& factor = cell->iSubItem == 1 ? changed.lumenMaintenance : changed.survival;
    if (IsEqualValue(number, factor, 3)) return;
    factor = number;
    Issue(changed, present.burningTime);
}

void CTYXPropPageLampDataLLMF::OnDeleteRow()
{
    if (!m_pHolder) return;
    const int row = m_grid.GetNextItem(-1, LVNI_SELECTED);
    // With no selection nothing happens; the selected empty row is answered with the invalid-value
    // message.
    if (row < 0) return;
    const TYX_LLMF* shown = RowOf(row);
    if (!shown) {
        AfxMessageBox(kMsgNotValidValue, MB_OK);
        return;
    }
    TYX_LLMF present;
    // Parameter -1.0 with a row the lamp has removes it; the same command done again adds it back.
    if (m_pHolder->GetLLMF(shown->burningTime, present)) Issue(present, -1.0);
}

void CTYXPropPageLampDataLLMF::OnChangeLifetime() { OnNumberEditChange(this, IDC_LAMPLLMF_LIFETIME); }

void CTYXPropPageLampDataLLMF::OnKillFocusLifetime()
{
    // The lifetime is read only from a visible page not being loaded, and only when the user
    // changed its text.
    if (!m_pHolder || IsLoading() || !IsWindowVisible() || !IsUserChanged(IDC_LAMPLLMF_LIFETIME)) return;
    const HRESULT checked = OnNumberEditKillFocus(this, IDC_LAMPLLMF_LIFETIME);
    // A result of 1 leaves the edit as it is; any other failure shows the holder's lifetime again.
    if (checked == 1) return;
    if (checked == S_OK) {
        // UpdateData(TRUE) reads the edit into m_dLifetime; a value equal to the held one at five
        // decimals issues no command.
        UpdateData(TRUE);
        if (!IsEqualValue(m_dLifetime, m_pHolder->GetLifetime(), static_cast<short>(0x8000))) {
            auto command = std::make_unique<CCmdForDoubleLampData>();
            command->InitCommand(m_pHolder, m_dLifetime, static_cast<LONG>(LampDataMemberBit::Lifetime), kMergeWindow);
            if (ExecuteCommand(std::move(command)) != S_OK) {
                AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
                m_dLifetime = m_pHolder->GetLifetime();
            }
        }
    } else {
        m_dLifetime = m_pHolder->GetLifetime();
    }
    ShowFields();
}
