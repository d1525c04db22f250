/*
 * Keeps one double field per number edit and a combo box for the luminous distribution type,
 * copies the holder's values into the fields, and writes them to the edits without ever reading
 * them back through data exchange. Each edit is read by its own handler when it loses focus. A
 * changed value becomes a double command for its member bit, and a new combo selection becomes a
 * long command. A refused command shows a message and puts the holder's value back. Holder
 * notifications either reload the changed fields and show them again, or move the focus to the
 * controls of the named members.
 */
#include "Tools/TYXEditor/pages/light_emitting_obj_photometry.h"

#include <utility>

#include "Tools/TYXEditor/pages/decimal_edit.h"
#include "Tools/TYXEditor/pages/light_emitting_obj_geometry.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjPhotometry.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"

namespace bit = LightEmittingObjMemberBit;

IMPLEMENT_DYNCREATE(CTYXPropPageLightEmittingObjPhotometry, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageLightEmittingObjPhotometry, CTYXPropertyPage)
    // The labels between the edits send no change of focus.
    ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_LEOP_DIM_VALUE, IDC_LEOP_LDC_ROTATION,
                     &CTYXPropPageLightEmittingObjPhotometry::OnKillFocusNumber)
    ON_CBN_SELCHANGE(IDC_LEOP_LUM_DIST_TYPE, &CTYXPropPageLightEmittingObjPhotometry::OnSelChangeLumDistType)
END_MESSAGE_MAP()

namespace {

constexpr LONG kMergeWindow = 1000;
// The type texts 178 to 183 stand for the types 0, 1, 2, 4, 8 and 16.
constexpr UINT kFirstTypeText = 178;
// Item data of the combo entries, in the order of their texts; the holder's type is matched
// against it when an entry is selected.
constexpr LONG kTypes[] = {0, 1, 2, 4, 8, 16};

// The edits with their members, in the order in which a hint focuses them.
constexpr std::pair<int, MemberBit> kEdits[] = {
    {IDC_LEOP_DIM_VALUE, bit::kDimValue}, {IDC_LEOP_LDC_ROTATION, bit::kLDCRotation},
    {IDC_LEOP_ROT_MIN, bit::kRotMin},     {IDC_LEOP_ROT_MAX, bit::kRotMax},
    {IDC_LEOP_ROT_DIST, bit::kRotDist},   {IDC_LEOP_TILT_MIN, bit::kTiltMin},
    {IDC_LEOP_TILT_MAX, bit::kTiltMax},   {IDC_LEOP_TILT_DIST, bit::kTiltDist},
};

// Finds an edit's member bit by a linear search of kEdits and gives 0 for an id that is not
// listed. OnKillFocusNumber asks only for ids that Field accepted, and Field knows exactly the
// eight kEdits ids.
MemberBit BitOf(int id)
{
    for (const auto& [edit, member] : kEdits)
        if (edit == id) return member;
    return 0;
}

}  // namespace

CTYXPropPageLightEmittingObjPhotometry::CTYXPropPageLightEmittingObjPhotometry()
    : CTYXPropertyPage(IDD_PROPPAGE_LEO_PHOTOMETRY)
{
}

CTYXPropPageLightEmittingObjPhotometry::~CTYXPropPageLightEmittingObjPhotometry() = default;

// Nine bits: the distribution type plus one per edit. Through GetUpdateMask the same mask decides
// which changes Update refreshes.
MemberBit CTYXPropPageLightEmittingObjPhotometry::GetMemberMask() const
{
    MemberBit mask = bit::kLumDistType;
    for (const auto& [edit, member] : kEdits) mask |= member;
    return mask;
}

// Gives null for any id outside the eight edits, which is how OnKillFocusNumber ignores other
// controls in its range. LoadFields and DoDataExchange dereference the result unchecked because
// they pass only kEdits ids.
double* CTYXPropPageLightEmittingObjPhotometry::Field(int id)
{
    switch (id) {
    case IDC_LEOP_ROT_MIN:
        return &m_dRotMin;
    case IDC_LEOP_ROT_MAX:
        return &m_dRotMax;
    case IDC_LEOP_ROT_DIST:
        return &m_dRotDist;
    case IDC_LEOP_TILT_MIN:
        return &m_dTiltMin;
    case IDC_LEOP_TILT_MAX:
        return &m_dTiltMax;
    case IDC_LEOP_TILT_DIST:
        return &m_dTiltDist;
    case IDC_LEOP_LDC_ROTATION:
        return &m_dLDCRotation;
    case IDC_LEOP_DIM_VALUE:
        return &m_dDimValue;
    default:
        return nullptr;
    }
}

// Unlike Field, an unlisted id falls through to the dim value, so callers must pass only kEdits
// ids. Without a holder every value is 0.
double CTYXPropPageLightEmittingObjPhotometry::HolderValue(int id) const
{
    if (!m_pHolder) return 0;
    switch (id) {
    case IDC_LEOP_ROT_MIN:
        return m_pHolder->GetRotMin();
    case IDC_LEOP_ROT_MAX:
        return m_pHolder->GetRotMax();
    case IDC_LEOP_ROT_DIST:
        return m_pHolder->GetRotDist();
    case IDC_LEOP_TILT_MIN:
        return m_pHolder->GetTiltMin();
    case IDC_LEOP_TILT_MAX:
        return m_pHolder->GetTiltMax();
    case IDC_LEOP_TILT_DIST:
        return m_pHolder->GetTiltDist();
    case IDC_LEOP_LDC_ROTATION:
        return m_pHolder->GetLDCRotation();
    default:
        return m_pHolder->GetDimValue();
    }
}

// Only the fields change here; the edits show them at the next data exchange.
void CTYXPropPageLightEmittingObjPhotometry::LoadFields()
{
    for (const auto& [edit, member] : kEdits) *Field(edit) = HolderValue(edit);
}

// A holder of another kind leaves m_pHolder null. Update and both handlers then do nothing, and
// the fields keep their last values.
HRESULT CTYXPropPageLightEmittingObjPhotometry::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    m_pHolder = viewHolder ? dynamic_cast<CTYXHolderLightEmittingObj*>(viewHolder->GetHolder()) : nullptr;
    if (m_pHolder) LoadFields();
    return S_OK;
}

void CTYXPropPageLightEmittingObjPhotometry::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    // The combo box is bound in both directions so that ShowLumDistType can find its window.
    DDX_Control(dx, IDC_LEOP_LUM_DIST_TYPE, m_cbLumDistType);
    // Written only: each edit is read by its handler when the user leaves it.
    if (dx->m_bSaveAndValidate) return;
    for (const auto& [edit, member] : kEdits) DDX_Text(dx, edit, *Field(edit));
}

BOOL CTYXPropPageLightEmittingObjPhotometry::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    // TRUE fills the type texts once; every later refresh passes FALSE and only selects an entry.
    ShowLumDistType(TRUE);
    return TRUE;
}

void CTYXPropPageLightEmittingObjPhotometry::ShowLumDistType(BOOL fill)
{
    // Nothing can be shown before the dialog has bound the combo box.
    if (!m_cbLumDistType.GetSafeHwnd()) return;
    if (fill) FillComboFromStrings(&m_cbLumDistType, kFirstTypeText, kTypes);
    // Without a holder, type 0 (the first entry) is selected.
    const auto type = static_cast<DWORD_PTR>(m_pHolder ? m_pHolder->GetLumDistType() : 0);
    SelectComboItemByData(&m_cbLumDistType, &type);
}

void CTYXPropPageLightEmittingObjPhotometry::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    // Nothing is refreshed until a holder is set and the page window exists.
    if (!unit || !m_pHolder || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    if (code == kCodeMemberChanged) {
        if ((mask & GetUpdateMask()) == 0) return;
        // The combo is reselected only when nothing is selected or the selected item's data
        // differs from the holder's type. For example, holder type 4 with the item of data 4
        // selected leaves the combo as it is.
        if (mask & bit::kLumDistType) {
            const int selected = m_cbLumDistType.GetCurSel();
            if (selected < 0 ||
                static_cast<LONG>(m_cbLumDistType.GetItemData(selected)) != m_pHolder->GetLumDistType())
                ShowLumDistType(FALSE);
        }
        // Only the changed members' fields are reloaded; ShowFields then writes them out.
        for (const auto& [edit, member] : kEdits)
            if (mask & member) *Field(edit) = HolderValue(edit);
        ShowFields();
        return;
    }
    // Any other code, and any show request for members of other pages, is ignored.
    if (code != kCodeShowMember || (mask & GetMemberMask()) == 0) return;
    // A later control takes the focus from an earlier one.
    if (mask & bit::kLumDistType)
        if (CWnd* control = GetDlgItem(IDC_LEOP_LUM_DIST_TYPE)) control->SetFocus();
    for (const auto& [edit, member] : kEdits)
        if (mask & member)
            if (CWnd* control = GetDlgItem(edit)) control->SetFocus();
}

// Handles every edit in the message range. Controls without a field are ignored.
void CTYXPropPageLightEmittingObjPhotometry::OnKillFocusNumber(UINT id)
{
    const int edit = static_cast<int>(id);
    double* field = Field(edit);
    if (!m_pHolder || !field) return;
    double typed = 0;
    // kNothing leaves both field and edit untouched. kRestore puts the holder's value back into
    // the edit.
    switch (ReadTypedDecimal(this, edit, &typed)) {
    case TypedNumber::kNothing:
        return;
    case TypedNumber::kRestore:
        *field = HolderValue(edit);
        break;
    case TypedNumber::kValue: {
        *field = typed;
        // Equal at five decimals: nothing to change.
        if (IsEqualValue(*field, HolderValue(edit), -1)) return;
        auto command = std::make_unique<CCmdForDoubleLEO>();
        // The command's member id is the edit's bit from kEdits.
        command->InitCommand(m_pHolder, *field, static_cast<LONG>(BitOf(edit)), kMergeWindow);
        // On refusal the field falls back to the holder's value, which ShowFields then puts back
        // into the edit.
        if (ExecuteCommand(std::move(command)) != S_OK) {
            AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
            *field = HolderValue(edit);
        }
        break;
    }
    }
    ShowFields();
}

// No command is issued for an empty selection or for the type already held. A refused type is
// told, and the combo reselects the holder's type.
void CTYXPropPageLightEmittingObjPhotometry::OnSelChangeLumDistType()
{
    if (!m_pHolder) return;
    const int selected = m_cbLumDistType.GetCurSel();
    if (selected < 0) return;
    const auto type = static_cast<LONG>(m_cbLumDistType.GetItemData(selected));
    if (type == m_pHolder->GetLumDistType()) return;
    auto command = std::make_unique<CCmdForLongLEO>();
    command->InitCommand(m_pHolder, type, static_cast<LONG>(bit::kLumDistType), kMergeWindow);
    if (ExecuteCommand(std::move(command)) != S_OK) {
        AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
        ShowLumDistType(FALSE);
    }
}
