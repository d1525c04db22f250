#include "Tools/TYXEditor/pages/light_emitting_obj_lmf.h"

#include <charconv>
#include <cmath>
#include <string>

#include "Tools/TYXEditor/pages/edit_table.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjLMF.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "luminaire/interfaces.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"
#include "platform/win/number_text.h"

namespace bits = LightEmittingObjMemberBit;

// ---- command ----

HRESULT CCmdForLMFValueLEO::Do()
{
    CTYXHolderLightEmittingObj* holder = GetHolder();
    if (!holder) return E_UNEXPECTED;
    TYX_LMF& value = Value();
    const double param = GetParam();
    if (param == -1.0) {
        TYX_LMF present{};
        if (holder->GetLMF(value.interval, &present)) {
            const HRESULT hr = holder->RemoveLMF(value.interval);
            // The row as it was goes back on the next Do.
            if (hr == S_OK) value = present;
            return hr;
        }
        return holder->AddLMF(value.interval, value.veryClean, value.clean, value.normal, value.dirty);
    }
    if (param < 0) return E_FAIL;
    TYX_LMF old{};
    if (!holder->GetLMF(param, &old)) return E_INVALIDARG;
    const HRESULT hr = holder->ChangeLMF(value, param);
    if (hr != S_OK) return hr;
    SetParam(value.interval);
    value = old;
    return S_OK;
}

// ---- page ----

namespace {

constexpr UINT kFirstColumnText = 210;  // "Intervals / EC", then the four environments
constexpr int kIntervalWidth = 100;
constexpr int kFactorWidth = 80;
constexpr int kEnvironments = 4;
// Thousandths up to 2^53 are whole numbers a double holds exactly.
constexpr double kMaxThousandths = 9007199254740992.0;

double& FactorOf(TYX_LMF& row, int column)
{
    switch (column) {
    case 1: return row.veryClean;
    case 2: return row.clean;
    case 3: return row.normal;
    default: return row.dirty;
    }
}

// The edited text as a number text: empty counts as "0", a comma as the
// decimal point. False for anything but a decimal number.
bool ReadDecimalText(const std::u16string& typed, std::string* ascii)
{
    const std::u16string text = CellNumberText(typed);
    if (!IsDecimalText(text)) return false;
    ascii->assign(text.begin(), text.end());  // ASCII digits, '-' and '.' only
    return true;
}

// The number of a decimal text, whatever the program's locale; false when
// it lies beyond a double's range.
bool ReadNumber(const std::string& ascii, double* value)
{
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), *value);
    (void)end;
    return error == std::errc() && std::isfinite(*value);
}

// The number of a decimal text truncated to three decimals: the digits past
// the third are dropped before it is read, so that 1000.123 stays 1000.123
// and does not become 1000.122 through a product in binary. False when the
// thousandths of the number cannot all be held.
bool ReadThousandths(const std::string& ascii, double* value)
{
    std::string cut = ascii;
    const std::size_t point = cut.find('.');
    if (point != std::string::npos && cut.size() > point + 4) cut.resize(point + 4);
    return ReadNumber(cut, value) && std::fabs(*value) * 1000.0 < kMaxThousandths;
}

}  // namespace

IMPLEMENT_DYNCREATE(CTYXPropPageLightEmittingObjLMF, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageLightEmittingObjLMF, CTYXPropertyPage)
    ON_BN_CLICKED(IDC_LMF_DELETE_ROW, &CTYXPropPageLightEmittingObjLMF::OnClickedDeleteRow)
END_MESSAGE_MAP()

CTYXPropPageLightEmittingObjLMF::CTYXPropPageLightEmittingObjLMF() : CTYXPropertyPage(IDD_PROPPAGE_LEO_LMF) {}

CTYXPropPageLightEmittingObjLMF::~CTYXPropPageLightEmittingObjLMF() = default;

MemberBit CTYXPropPageLightEmittingObjLMF::GetMemberMask() const { return bits::kLMFTable; }

HRESULT CTYXPropPageLightEmittingObjLMF::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    m_pHolder = viewHolder ? DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, viewHolder->GetHolder()) : nullptr;
    return S_OK;
}

void CTYXPropPageLightEmittingObjLMF::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_LMF_TABLE, m_table);
    DDX_Control(dx, IDC_LMF_DELETE_ROW, m_btnDeleteRow);
}

BOOL CTYXPropPageLightEmittingObjLMF::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    SetupColumns();
    ComPtr<IUnknown> object;
    if (!m_pHolder || m_pHolder->GetObject(object.ReleaseAndGetAddressOf()) != S_OK || !object) return FALSE;
    ComPtr<ILightEmittingObj3> table;
    const bool available =
        SUCCEEDED(object->QueryInterface(IID_ILightEmittingObj3, table.ReleaseAndGetVoidAddressOf())) && table;
    if (CWnd* label = GetDlgItem(IDC_LMF_NOT_AVAILABLE)) label->ShowWindow(available ? SW_HIDE : SW_SHOW);
    if (CWnd* label = GetDlgItem(IDC_LMF_CAPTION)) label->ShowWindow(available ? SW_SHOW : SW_HIDE);
    m_table.EnableWindow(available ? TRUE : FALSE);
    m_btnDeleteRow.EnableWindow(available ? TRUE : FALSE);
    if (available) {
        FillTable();
        m_table.SetListener(&m_adapter);
    }
    return TRUE;
}

void CTYXPropPageLightEmittingObjLMF::SetupColumns()
{
    for (int column = 0; column <= kEnvironments; ++column) {
        std::u16string heading;
        ui::LoadStringResource(kFirstColumnText + static_cast<UINT>(column), &heading);
        m_table.InsertColumn(column, heading.c_str(), column == 0 ? LVCFMT_LEFT : LVCFMT_RIGHT,
                             column == 0 ? kIntervalWidth : kFactorWidth);
    }
    m_table.ModifyStyle(0, LVS_SINGLESEL | LVS_SHOWSELALWAYS);
    m_table.SetExtendedStyle(m_table.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
}

void CTYXPropPageLightEmittingObjLMF::FillTable()
{
    if (!m_table.GetSafeHwnd()) return;
    m_rows.clear();
    std::vector<TYX_LMF> rows;
    if (m_pHolder && m_pHolder->GetLMFArray(rows) == S_OK) m_rows = std::move(rows);
    EditTableRows texts;
    texts.reserve(m_rows.size());
    for (TYX_LMF& row : m_rows) {
        std::vector<std::u16string> cells{FixedText16(row.interval, 3)};
        for (int column = 1; column <= kEnvironments; ++column) cells.push_back(FixedText16(FactorOf(row, column), 3));
        texts.push_back(std::move(cells));
    }
    FillEditTable(*this, m_table, texts);
}

void CTYXPropPageLightEmittingObjLMF::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    if (!GetSafeHwnd()) return;
    // An edit still open ends here; the page's own load reports no change
    // (see OnCellChanged), so its text goes.
    m_table.HideEditor();
    if (code == kCodeMemberChanged && unit && (unit->GetMask() & bits::kLMFTable)) FillTable();
}

bool CTYXPropPageLightEmittingObjLMF::ShownRow(int row, TYX_LMF* shown) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size()) return false;
    *shown = m_rows[static_cast<std::size_t>(row)];
    return true;
}

BOOL CTYXPropPageLightEmittingObjLMF::CanEdit(LVHITTESTINFO* cell, int)
{
    if (!cell || !m_pHolder) return FALSE;
    if (cell->iItem < 0 || cell->iItem >= m_table.GetItemCount() || cell->iSubItem < 0 || cell->iSubItem > kEnvironments)
        return FALSE;
    return CanEditTableCell(m_table, cell);
}

void CTYXPropPageLightEmittingObjLMF::Refuse()
{
    m_table.HideEditor();
    AfxMessageBox(kMsgNotValidValue, MB_OK);
}

void CTYXPropPageLightEmittingObjLMF::Issue(const TYX_LMF& row, double param)
{
    auto command = std::make_unique<CCmdForLMFValueLEO>();
    command->InitCommandWithParam(m_pHolder, row, static_cast<LONG>(bits::kLMFTable), param, 0);
    if (ExecuteCommand(std::move(command)) != S_OK) AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
}

void CTYXPropPageLightEmittingObjLMF::OnCellChanged(LVHITTESTINFO* cell, int)
{
    // An edit that a refill of the page's own closes is dropped.
    if (!cell || !m_pHolder || IsLoading()) return;
    const int row = cell->iItem;
    const int column = cell->iSubItem;
    const int rows = m_table.GetItemCount();
    if (row < 0 || row >= rows || column < 0 || column > kEnvironments) return;
    std::string text;
    double value = 0;
    if (!ReadDecimalText(m_table.GetEditText(), &text) || !ReadNumber(text, &value)) {
        Refuse();
        return;
    }
    TYX_LMF existing{};
    if (column == 0) {
        double interval = 0;
        if (value <= 0 || !ReadThousandths(text, &interval) || interval <= 0) {
            Refuse();
            return;
        }
        if (row == rows - 1) {
            // A new interval; one that truncates onto a row of the table
            // would be refused by the holder, so it is refused here.
            if (m_pHolder->GetLMF(value, &existing) || m_pHolder->GetLMF(interval, &existing)) {
                Refuse();
                return;
            }
            Issue(TYX_LMF{interval, 0, 0, 0, 0}, -1.0);
            return;
        }
        TYX_LMF shown{};
        if (!ShownRow(row, &shown) || !m_pHolder->GetLMF(shown.interval, &shown)) return;
        if (IsEqualValue(value, shown.interval, 3)) return;
        // Another row's interval, also after truncation, would replace that
        // row.
        if (m_pHolder->GetLMF(value, &existing) || m_pHolder->GetLMF(interval, &existing)) {
            Refuse();
            return;
        }
        const double old = shown.interval;
        shown.interval = interval;
        Issue(shown, old);
        return;
    }
    if (value < 0 || value >= 1) {
        Refuse();
        return;
    }
    TYX_LMF current{};
    if (!ShownRow(row, &current) || !m_pHolder->GetLMF(current.interval, &current)) return;
    double& factor = FactorOf(current, column);
    if (IsEqualValue(value, factor, 3)) return;
    factor = value;
    Issue(current, current.interval);
}

void CTYXPropPageLightEmittingObjLMF::OnClickedDeleteRow()
{
    if (!m_pHolder) return;
    const int selected = m_table.GetNextItem(-1, LVNI_SELECTED);
    if (selected < 0) return;
    TYX_LMF shown{};
    if (!ShownRow(selected, &shown)) {
        AfxMessageBox(kMsgNotValidValue, MB_OK);
        return;
    }
    if (!m_pHolder->GetLMF(shown.interval, &shown)) return;
    Issue(shown, -1.0);
}
