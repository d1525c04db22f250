/*
 * Keeps the geometry page of a light-emitting object in step with its holder and turns each user
 * edit into an undoable command. The string command acts only on the name. The long and double
 * commands look up the command's member id in a table of getter and setter pairs. SetViewHolder
 * copies the holder's values into the page's fields, DoDataExchange writes them to the controls,
 * and each number is read back by its own handler: the name and ID while typing, the heights and
 * vector components when their edit loses focus. Update copies the members the holder reports as
 * changed into the fields, or moves focus to the control of a member to be shown.
 */
#include "Tools/TYXEditor/pages/light_emitting_obj_geometry.h"

#include <cstdint>
#include <utility>

#include "Tools/TYXEditor/pages/decimal_edit.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjGeometry.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"

namespace bit = LightEmittingObjMemberBit;

// ---- commands ----

HRESULT CCmdForStringLEO::Do()
{
    using H = CTYXHolderLightEmittingObj;
    // Only the name is a text member; a command with any other id changes nothing and still
    // reports success.
    if (GetMemberId() != static_cast<LONG>(bit::kName)) return S_OK;
    return Exchange([](const H& h) { return h.GetName(); },
                    [](H& h, const std::u16string& v) { return h.SetName(v); });
}

HRESULT CCmdForLongLEO::Do()
{
    using H = CTYXHolderLightEmittingObj;
    // Each entry pairs a member bit with the holder's getter and setter, so this one command class
    // serves every long member listed here.
    static constexpr CHolderMember<H, LONG> members[] = {
        {bit::kShape2D, &H::GetShape2D, &H::SetShape2D},
        {bit::kLumDistType, &H::GetLumDistType, &H::SetLumDistType},
        {bit::kExtraLong, &H::GetExtraLong, &H::SetExtraLong},
        {bit::kID, &H::GetID, &H::SetID},
    };
    return ExchangeMember(members, S_OK);
}

HRESULT CCmdForDoubleLEO::Do()
{
    using H = CTYXHolderLightEmittingObj;
    // The four heights, the tilt and rotation ranges, the dim value and the distribution's
    // rotation all go through this one table.
    static constexpr CHolderMember<H, double> members[] = {
        {bit::kDimValue, &H::GetDimValue, &H::SetDimValue},
        {bit::kTiltMin, &H::GetTiltMin, &H::SetTiltMin},
        {bit::kTiltMax, &H::GetTiltMax, &H::SetTiltMax},
        {bit::kTiltDist, &H::GetTiltDist, &H::SetTiltDist},
        {bit::kRotMin, &H::GetRotMin, &H::SetRotMin},
        {bit::kRotMax, &H::GetRotMax, &H::SetRotMax},
        {bit::kRotDist, &H::GetRotDist, &H::SetRotDist},
        {bit::kLDCRotation, &H::GetLDCRotation, &H::SetLDCRotation},
        {bit::kHeightC0, &H::GetHeightC0, &H::SetHeightC0},
        {bit::kHeightC90, &H::GetHeightC90, &H::SetHeightC90},
        {bit::kHeightC180, &H::GetHeightC180, &H::SetHeightC180},
        {bit::kHeightC270, &H::GetHeightC270, &H::SetHeightC270},
    };
    return ExchangeMember(members, S_OK);
}

namespace {

// The component of the vector that the axis bit names; null for another.
const double* Component(const TYX_VECTOR3& v, LONG axis)
{
    // The axis values are tested one at a time as single bits, so a combined value such as kAxisX
    // | kAxisY falls to default and yields null.
    switch (axis) {
    case kAxisX:
        return &v.x;
    case kAxisY:
        return &v.y;
    case kAxisZ:
        return &v.z;
    default:
        return nullptr;
    }
}

double* Component(TYX_VECTOR3& v, LONG axis)
{
    // The cast removes only the const this overload added, since v itself is not const.
    return const_cast<double*>(Component(static_cast<const TYX_VECTOR3&>(v), axis));
}

}  // namespace

// ---- page ----

IMPLEMENT_DYNCREATE(CTYXPropPageLightEmittingObjGeometry, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageLightEmittingObjGeometry, CTYXPropertyPage)
    ON_EN_CHANGE(IDC_LEOG_NAME, &CTYXPropPageLightEmittingObjGeometry::OnChangeName)
    ON_EN_CHANGE(IDC_LEOG_ID, &CTYXPropPageLightEmittingObjGeometry::OnChangeId)
    ON_EN_KILLFOCUS(IDC_LEOG_ID, &CTYXPropPageLightEmittingObjGeometry::OnKillFocusId)
    ON_CBN_SELCHANGE(IDC_LEOG_SHAPE2D, &CTYXPropPageLightEmittingObjGeometry::OnSelChangeShape2D)
    ON_BN_CLICKED(IDC_LEOG_IS_EMERGENCY, &CTYXPropPageLightEmittingObjGeometry::OnClickedIsEmergency)
    // The labels between the height edits send no change of focus.
    ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_LEOG_HEIGHT_C0, IDC_LEOG_HEIGHT_C270,
                     &CTYXPropPageLightEmittingObjGeometry::OnKillFocusHeight)
    ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_LEOG_POSITION_X, IDC_LEOG_SIZE_Z,
                     &CTYXPropPageLightEmittingObjGeometry::OnKillFocusVector)
END_MESSAGE_MAP()

namespace {

// Given to every command of this page, the scalar and the vector ones alike.
constexpr LONG kMergeWindow = 1000;
// The outline texts 184 to 186 stand for the outlines 0 to 2.
constexpr UINT kFirstShapeText = 184;
constexpr LONG kShapes[] = {0, 1, 2};
// GetUpdateMask returns this same set, so Update ignores a change to any member outside it, such
// as the emergency flag.
constexpr MemberBit kShownMembers = bit::kName | bit::kShape2D | bit::kPosition | bit::kHeightC0 | bit::kHeightC90 |
                                     bit::kHeightC180 | bit::kRotation | bit::kSize | bit::kHeightC270 | bit::kID;

// The vector edits: member bit and axis of each, from IDC_LEOG_POSITION_X on.
struct VectorEdit {
    MemberBit member;
    LONG axis;
};
// Indexed by control id minus IDC_LEOG_POSITION_X, so the nine edit ids must be consecutive in
// this order: position, rotation, size, each as X, Y, Z.
constexpr VectorEdit kVectorEdits[] = {
    {bit::kPosition, kAxisX}, {bit::kPosition, kAxisY}, {bit::kPosition, kAxisZ},
    {bit::kRotation, kAxisX}, {bit::kRotation, kAxisY}, {bit::kRotation, kAxisZ},
    {bit::kSize, kAxisX},     {bit::kSize, kAxisY},     {bit::kSize, kAxisZ},
};

// The height edits with their member bits.
constexpr std::pair<int, MemberBit> kHeightEdits[] = {
    {IDC_LEOG_HEIGHT_C0, bit::kHeightC0},
    {IDC_LEOG_HEIGHT_C90, bit::kHeightC90},
    {IDC_LEOG_HEIGHT_C180, bit::kHeightC180},
    {IDC_LEOG_HEIGHT_C270, bit::kHeightC270},
};

// Returns 0 for any id that is not a height edit; OnKillFocusHeight only calls it after
// HeightField has accepted the id.
MemberBit HeightBit(int id)
{
    for (const auto& [edit, member] : kHeightEdits)
        if (edit == id) return member;
    return 0;
}

// Any member other than position or rotation reads the size, so callers must pass one of the three
// vector bits.
TYX_VECTOR3 HolderVector(const CTYXHolderLightEmittingObj& holder, MemberBit member)
{
    if (member == bit::kPosition) return holder.GetPosition();
    if (member == bit::kRotation) return holder.GetRotation();
    return holder.GetSize();
}

}  // namespace

CTYXPropPageLightEmittingObjGeometry::CTYXPropPageLightEmittingObjGeometry()
    : CTYXPropertyPage(IDD_PROPPAGE_LEO_GEOMETRY)
{
}

CTYXPropPageLightEmittingObjGeometry::~CTYXPropPageLightEmittingObjGeometry() = default;

MemberBit CTYXPropPageLightEmittingObjGeometry::GetMemberMask() const { return kShownMembers; }

// With no holder, or a holder of another kind, the fields keep their earlier values and every
// handler returns early because m_pHolder is null.
HRESULT CTYXPropPageLightEmittingObjGeometry::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    m_pHolder = viewHolder ? dynamic_cast<CTYXHolderLightEmittingObj*>(viewHolder->GetHolder()) : nullptr;
    if (m_pHolder) {
        m_strName = m_pHolder->GetName();
        m_nID = m_pHolder->GetID();
        m_dHeightC0 = m_pHolder->GetHeightC0();
        m_dHeightC90 = m_pHolder->GetHeightC90();
        m_dHeightC180 = m_pHolder->GetHeightC180();
        m_dHeightC270 = m_pHolder->GetHeightC270();
        m_pHolder->GetPosition(&m_position);
        m_pHolder->GetRotation(&m_rotation);
        m_pHolder->GetSize(&m_size);
    }
    return S_OK;
}

void CTYXPropPageLightEmittingObjGeometry::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_LEOG_IS_EMERGENCY, m_btnIsEmergency);
    DDX_Control(dx, IDC_LEOG_SHAPE2D, m_cbShape2D);
    DDX_Text(dx, IDC_LEOG_NAME, m_strName);
    // The numbers are only written here: each edit is read by its own
    // handler when the user leaves it, so that a text the page wrote is
    // never taken for a value (and a half-typed one stops no page change).
    if (dx->m_bSaveAndValidate) return;
    DDX_Text(dx, IDC_LEOG_ID, m_nID);
    DDX_Text(dx, IDC_LEOG_HEIGHT_C0, m_dHeightC0);
    DDX_Text(dx, IDC_LEOG_HEIGHT_C90, m_dHeightC90);
    DDX_Text(dx, IDC_LEOG_HEIGHT_C180, m_dHeightC180);
    DDX_Text(dx, IDC_LEOG_HEIGHT_C270, m_dHeightC270);
    // The order matches kVectorEdits, so the edit IDC_LEOG_POSITION_X + i shows components[i].
    double* components[] = {&m_position.x, &m_position.y, &m_position.z, &m_rotation.x, &m_rotation.y,
                            &m_rotation.z, &m_size.x,     &m_size.y,     &m_size.z};
    for (int i = 0; i < 9; ++i) DDX_Text(dx, IDC_LEOG_POSITION_X + i, *components[i]);
}

BOOL CTYXPropPageLightEmittingObjGeometry::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    ShowEmergency();
    // The combo is filled only here; later calls pass FALSE and just reselect an item.
    ShowShape2D(TRUE);
    return TRUE;
}

void CTYXPropPageLightEmittingObjGeometry::ShowEmergency()
{
    // Checked only when the flag is positive; a zero or negative flag, or no holder, leaves it
    // unchecked. The window check covers calls made before the dialog exists.
    if (m_btnIsEmergency.GetSafeHwnd())
        m_btnIsEmergency.SetCheck(m_pHolder && m_pHolder->GetIsEmergency() > 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CTYXPropPageLightEmittingObjGeometry::ShowShape2D(BOOL fill)
{
    if (!m_cbShape2D.GetSafeHwnd()) return;
    if (fill) FillComboFromStrings(&m_cbShape2D, kFirstShapeText, kShapes);
    // With no holder the combo selects outline 0.
    const auto shape = static_cast<DWORD_PTR>(m_pHolder ? m_pHolder->GetShape2D() : 0);
    SelectComboItemByData(&m_cbShape2D, &shape);
}

template <class C, class T>
bool CTYXPropPageLightEmittingObjGeometry::Issue(const T& value, MemberBit member)
{
    // The member bit becomes the command's id. Any result other than S_OK, including S_FALSE,
    // counts as a refusal that is told to the user, and the caller then restores its field from
    // the holder.
    auto command = std::make_unique<C>();
    command->InitCommand(m_pHolder, value, static_cast<LONG>(member), kMergeWindow);
    if (ExecuteCommand(std::move(command)) == S_OK) return true;
    AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
    return false;
}

double* CTYXPropPageLightEmittingObjGeometry::HeightField(int id)
{
    switch (id) {
    case IDC_LEOG_HEIGHT_C0:
        return &m_dHeightC0;
    case IDC_LEOG_HEIGHT_C90:
        return &m_dHeightC90;
    case IDC_LEOG_HEIGHT_C180:
        return &m_dHeightC180;
    case IDC_LEOG_HEIGHT_C270:
        return &m_dHeightC270;
    default:
        return nullptr;
    }
}

// Any id other than the first three reads C270, so callers must pass only height edit ids, and
// m_pHolder must be non-null.
double CTYXPropPageLightEmittingObjGeometry::HolderHeight(int id) const
{
    switch (id) {
    case IDC_LEOG_HEIGHT_C0:
        return m_pHolder->GetHeightC0();
    case IDC_LEOG_HEIGHT_C90:
        return m_pHolder->GetHeightC90();
    case IDC_LEOG_HEIGHT_C180:
        return m_pHolder->GetHeightC180();
    default:
        return m_pHolder->GetHeightC270();
    }
}

void CTYXPropPageLightEmittingObjGeometry::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    if (!unit || !m_pHolder || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    // A vector's hint names the components that changed.
    const auto* axes = dynamic_cast<CTYXMemberLong*>(unit);
    // Only a CTYXMemberLong unit carries axis bits; for any other unit axisBits is 0, so no vector
    // component is copied.
    const LONG axisBits = axes ? axes->GetValue() : 0;
    if (code == kCodeMemberChanged) {
        if ((mask & GetUpdateMask()) == 0) return;
        if (mask & bit::kShape2D) {
            // The combo is reselected only when its item differs from the holder's outline, so a
            // choice the user has just made there is not reset.
            const int selected = m_cbShape2D.GetCurSel();
            if (selected < 0 || static_cast<LONG>(m_cbShape2D.GetItemData(selected)) != m_pHolder->GetShape2D())
                ShowShape2D(FALSE);
        }
        if ((mask & bit::kName) && m_strName != m_pHolder->GetName()) m_strName = m_pHolder->GetName();
        if ((mask & bit::kID) && m_nID != m_pHolder->GetID()) m_nID = m_pHolder->GetID();
        const std::pair<MemberBit, TYX_VECTOR3*> vectors[] = {
            {bit::kPosition, &m_position}, {bit::kRotation, &m_rotation}, {bit::kSize, &m_size}};
        for (const auto& [member, field] : vectors) {
            if ((mask & member) == 0) continue;
            const TYX_VECTOR3 held = HolderVector(*m_pHolder, member);
            // Example: a change to the position's Y arriving with axisBits kAxisY copies only
            // m_position.y; x and z keep the page's values.
            for (LONG axis : {kAxisX, kAxisY, kAxisZ})
                if (axisBits & axis) *Component(*field, axis) = *Component(held, axis);
        }
        // Heights are copied whole, whatever the axis bits.
        for (const auto& [id, member] : kHeightEdits)
            if (mask & member) *HeightField(id) = HolderHeight(id);
        ShowFields();
        return;
    }
    // For a show request, name, outline and ID are each focused in turn, so with several bits the
    // last focus wins. Vector and height members stop at the first match.
    if (code != kCodeShowMember || (mask & GetMemberMask()) == 0) return;
    auto focus = [this](int id) {
        if (CWnd* control = GetDlgItem(id)) control->SetFocus();
    };
    if (mask & bit::kShape2D) focus(IDC_LEOG_SHAPE2D);
    if (mask & bit::kName) focus(IDC_LEOG_NAME);
    if (mask & bit::kID) focus(IDC_LEOG_ID);
    const std::pair<MemberBit, int> vectors[] = {
        {bit::kPosition, IDC_LEOG_POSITION_X}, {bit::kRotation, IDC_LEOG_ROTATION_X}, {bit::kSize, IDC_LEOG_SIZE_X}};
    for (const auto& [member, first] : vectors) {
        if ((mask & member) == 0) continue;
        // A vector without a component named focuses nothing more.
        if (axisBits & kAxisX)
            focus(first);
        else if (axisBits & kAxisY)
            focus(first + 1);
        else if (axisBits & kAxisZ)
            focus(first + 2);
        // Returns after the first vector member found in the mask, so any later vector bit and
        // every height bit are not looked at.
        return;
    }
    for (const auto& [id, member] : kHeightEdits) {
        if (mask & member) {
            focus(id);
            return;
        }
    }
}

void CTYXPropPageLightEmittingObjGeometry::OnClickedIsEmergency()
{
    // Shown only: the kind of the object is not changed here.
    ShowEmergency();
}

void CTYXPropPageLightEmittingObjGeometry::OnSelChangeShape2D()
{
    if (!m_pHolder) return;
    const int selected = m_cbShape2D.GetCurSel();
    if (selected < 0) return;
    const auto shape = static_cast<LONG>(m_cbShape2D.GetItemData(selected));
    // Reselecting the outline the holder already has issues no command.
    if (shape == m_pHolder->GetShape2D()) return;
    // On a refusal the combo goes back to the holder's outline without refilling the list.
    if (!Issue<CCmdForLongLEO>(shape, bit::kShape2D)) ShowShape2D(FALSE);
}

void CTYXPropPageLightEmittingObjGeometry::OnChangeName()
{
    if (!m_pHolder) return;
    // This also runs when ShowFields writes the text; the equality test below then stops a
    // needless command.
    GetDlgItemText(IDC_LEOG_NAME, m_strName);
    if (m_strName == m_pHolder->GetName()) return;
    if (!Issue<CCmdForStringLEO>(m_strName, bit::kName)) {
        m_strName = m_pHolder->GetName();
        ShowFields();
    }
}

void CTYXPropPageLightEmittingObjGeometry::OnChangeId()
{
    if (!m_pHolder) return;
    // Only a whole number in the 32-bit range is taken while the user types:
    // an emptied field or a first "-" waits for the next key.
    std::u16string text;
    GetDlgItemText(IDC_LEOG_ID, text);
    long long value = 0;
    // Example: "99999999999" fails the 32-bit range check here and is left for OnKillFocusId.
    if (!IsIntegerText(text) || !ui::ParseDialogInt(text, INT32_MIN, INT32_MAX, &value)) return;
    m_nID = static_cast<LONG>(value);
    if (m_nID == m_pHolder->GetID()) return;
    if (!Issue<CCmdForLongLEO>(m_nID, bit::kID)) {
        m_nID = m_pHolder->GetID();
        ShowFields();
    }
}

void CTYXPropPageLightEmittingObjGeometry::OnKillFocusId()
{
    // IsUserChanged limits this to text the user typed, so leaving a field the page filled does
    // nothing.
    if (!m_pHolder || !IsUserChanged(IDC_LEOG_ID)) return;
    std::u16string text;
    GetDlgItemText(IDC_LEOG_ID, text);
    if (IsIntegerText(text)) return;  // taken while typing
    // Left empty, as "-" or out of range: told, then corrected or restored.
    LONG ignored = 0;
    // kNothing leaves the field alone; any other result restores the held ID, because a typed
    // value is never issued from here.
    if (ReadTypedInteger(this, IDC_LEOG_ID, &ignored) == TypedNumber::kNothing) return;
    m_nID = m_pHolder->GetID();
    ShowFields();
}

void CTYXPropPageLightEmittingObjGeometry::OnKillFocusHeight(UINT id)
{
    const int edit = static_cast<int>(id);
    // HeightField returns null for an id in the message range that is not one of the four height
    // edits.
    double* field = HeightField(edit);
    if (!m_pHolder || !field) return;
    double typed = 0;
    switch (ReadTypedDecimal(this, edit, &typed)) {
    case TypedNumber::kNothing:
        return;
    case TypedNumber::kRestore:
        *field = HolderHeight(edit);
        break;
    case TypedNumber::kValue:
        *field = typed;
        // Equal at five decimals: nothing to change.
        if (IsEqualValue(*field, HolderHeight(edit), -1)) return;
        // On a refusal the field returns to the held height before ShowFields writes it back.
        if (!Issue<CCmdForDoubleLEO>(*field, HeightBit(edit))) *field = HolderHeight(edit);
        break;
    }
    ShowFields();
}

void CTYXPropPageLightEmittingObjGeometry::OnKillFocusVector(UINT id)
{
    // Example: IDC_LEOG_POSITION_X + 4 gives index 4, the rotation's Y in kVectorEdits.
    const int index = static_cast<int>(id) - IDC_LEOG_POSITION_X;
    if (!m_pHolder || index < 0 || index >= 9) return;
    const VectorEdit& edit = kVectorEdits[index];
    TYX_VECTOR3* vector = edit.member == bit::kPosition ? &m_position : edit.member == bit::kRotation ? &m_rotation : &m_size;
    double* field = Component(*vector, edit.axis);
    // The held component is read before the edit so that a restore needs no second read.
    const double held = *Component(HolderVector(*m_pHolder, edit.member), edit.axis);
    double typed = 0;
    switch (ReadTypedDecimal(this, static_cast<int>(id), &typed)) {
    case TypedNumber::kNothing:
        return;
    case TypedNumber::kRestore:
        *field = held;
        break;
    case TypedNumber::kValue: {
        *field = typed;
        // Compared exactly, unlike the heights' five-decimal test, so any different typed value is
        // issued.
        if (*field == held) return;
        auto command = std::make_unique<CCmdFor3DData<CTYXHolderLightEmittingObj*>>();
        // The axis is passed as the command's parameter, so the command changes only that one
        // component of the vector.
        command->InitCommandWithParam(m_pHolder, *field, static_cast<LONG>(edit.member), edit.axis, kMergeWindow);
        if (ExecuteCommand(std::move(command)) != S_OK) {
            AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
            *field = *Component(HolderVector(*m_pHolder, edit.member), edit.axis);
        }
        break;
    }
    }
    // Reached after a restore, an accepted change or a refusal, so the controls always show the
    // fields.
    ShowFields();
}
