/*
 * Implements the DataItem "Geometry" page and the commands that only it defines. The page keeps
 * one double per axis of each vector: first the DataItem's position, rotation and size, then those
 * of its 3-D model. Field f therefore lies in row f / 3 on axis f % 3. Fields are copied from the
 * holder by row and axis bits. A field is written back only when the focus leaves an edit whose
 * typed value differs from the holder's: through CCmdFor3DData for the DataItem's own rows, and
 * through CCmdFor3DDataItem for the model's. The shape and rotatable members use the DataItem's
 * long command, and loading a model file uses CCmdFor3dModelDataItem.
 */
#include "Tools/TYXEditor/pages/data_item_geometry.h"

#include <iterator>

#include "Tools/TYXEditor/pages/data_item_general.h"
#include "Tools/TYXEditor/pages/decimal_edit.h"
#include "Tools/TYXEditor/res/dialogs/DataItemGeometry.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"

// ---- commands ----

HRESULT CCmdFor3DDataItem::Do()
{
    using H = CTYXHolderDataItem;
    // Only the model's three vectors and a single axis bit are accepted. A combined axis such as x
    // | y gives E_INVALIDARG.
    const auto member = static_cast<MemberBit>(GetMemberId());
    const LONG axis = GetParam();
    if (member != kDataItemPositionM3D && member != kDataItemRotationM3D && member != kDataItemSizeM3D)
        return E_INVALIDARG;
    if (axis != kAxisX && axis != kAxisY && axis != kAxisZ) return E_INVALIDARG;
    return Exchange([&](const H& h) { return Vector3Component(h.GetVector(member), axis); },
                    [&](H& h, double v) { return h.SetVectorComponent(member, axis, v); });
}

// Exchange is not used: SetM3DFile is called directly with the stored path. A missing holder gives
// E_UNEXPECTED.
HRESULT CCmdFor3dModelDataItem::Do()
{
    CTYXHolderDataItem* holder = GetHolder();
    if (!holder) return E_UNEXPECTED;
    if (static_cast<MemberBit>(GetMemberId()) != kDataItemM3DFile) return E_INVALIDARG;
    return holder->SetM3DFile(Value());
}

// Answers E_FAIL for any command of its own kind, without looking at the value, and E_INVALIDARG
// for any other kind.
HRESULT CCmdFor3dModelDataItem::IsSameValue(const CCommand* other) const
{
    return IsOfMyKind(other) ? E_FAIL : E_INVALIDARG;
}

// Answers the same way as IsSameValue: E_FAIL for its own kind, E_INVALIDARG otherwise.
HRESULT CCmdFor3dModelDataItem::CanMerge(const CCommand* other) const
{
    return IsOfMyKind(other) ? E_FAIL : E_INVALIDARG;
}

// ---- page ----

IMPLEMENT_DYNCREATE(CTYXPropPageDataItemGeometry, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageDataItemGeometry, CTYXPropertyPage)
    ON_CBN_SELCHANGE(IDC_GEOMETRY_SHAPE3D, &CTYXPropPageDataItemGeometry::OnSelChangeShape3D)
    ON_BN_CLICKED(IDC_GEOMETRY_ROTATABLE, &CTYXPropPageDataItemGeometry::OnClickedRotatable)
    ON_BN_CLICKED(IDC_GEOMETRY_HAS_M3D, &CTYXPropPageDataItemGeometry::OnClickedHasM3D)
    ON_BN_CLICKED(IDC_GEOMETRY_LOAD_M3D, &CTYXPropPageDataItemGeometry::OnClickedLoadM3D)
    ON_CONTROL_RANGE(EN_CHANGE, IDC_GEOMETRY_POSITION_X, IDC_GEOMETRY_SIZE_M3D_Z,
                     &CTYXPropPageDataItemGeometry::OnChangeCoordinate)
    ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_GEOMETRY_POSITION_X, IDC_GEOMETRY_SIZE_M3D_Z,
                     &CTYXPropPageDataItemGeometry::OnKillFocusCoordinate)
END_MESSAGE_MAP()

namespace {
// Coordinate, shape and rotatable edits pass kMergeWindow; loading a model file passes
// kNoMergeWindow.
constexpr LONG kMergeWindow = 1000;
constexpr LONG kNoMergeWindow = 0;
// The vectors by row: the DataItem's own three, then the model's.
constexpr MemberBit kRowMembers[CTYXPropPageDataItemGeometry::kVectorCount] = {
    kDataItemPosition, kDataItemRotation, kDataItemSize, kDataItemPositionM3D, kDataItemRotationM3D, kDataItemSizeM3D};
// Rows from this index on belong to the model. They are compared through IsEqualValue, not
// exactly, and they are copied only while a model is present.
constexpr int kFirstModelRow = 3;
constexpr LONG kAxes[3] = {kAxisX, kAxisY, kAxisZ};
constexpr LONG kAllAxes = kAxisX | kAxisY | kAxisZ;
constexpr MemberBit kShownMembers = kDataItemShape3D | kDataItemPosition | kDataItemRotation | kDataItemSize |
                                    kDataItemRotatable | kDataItemPositionM3D | kDataItemRotationM3D |
                                    kDataItemSizeM3D;
// The shape texts 163 to 171, with their shapes: none, then one bit each.
constexpr UINT kFirstShapeText = 163;
// The item data of the shape rows. The texts from 163 follow this order, so shape 8, at index 4,
// shows text 167.
constexpr LONG kShapes[] = {0, 1, 2, 4, 8, 16, 32, 64, 128};

// The edit ids from IDC_GEOMETRY_POSITION_X run in field order, so the model's position x is field
// 9.
int FieldOf(UINT id) { return static_cast<int>(id) - IDC_GEOMETRY_POSITION_X; }
}  // namespace

CTYXPropPageDataItemGeometry::CTYXPropPageDataItemGeometry() : CTYXPropertyPage(IDD_PROPPAGE_DATAITEM_GEOMETRY) {}

CTYXPropPageDataItemGeometry::~CTYXPropPageDataItemGeometry() = default;

MemberBit CTYXPropPageDataItemGeometry::GetMemberMask() const { return kShownMembers; }

// The model file is not a shown member, but updates listen for it so that loading a model
// refreshes the model rows.
MemberBit CTYXPropPageDataItemGeometry::GetUpdateMask() const { return kShownMembers | kDataItemM3DFile; }

HRESULT CTYXPropPageDataItemGeometry::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    m_pHolder = viewHolder ? DYNAMIC_DOWNCAST(CTYXHolderDataItem, viewHolder->GetHolder()) : nullptr;
    // The DataItem's own vectors; the model's come with ShowM3D.
    if (m_pHolder)
        for (int row = 0; row < kFirstModelRow; ++row) CopyRow(row, kAllAxes);
    return S_OK;
}

void CTYXPropPageDataItemGeometry::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_GEOMETRY_HAS_M3D, m_btnHasM3D);
    DDX_Control(dx, IDC_GEOMETRY_SHAPE3D, m_cbShape3D);
    DDX_Control(dx, IDC_GEOMETRY_ROTATABLE, m_btnRotatable);
    // The edits are bound by consecutive ids, one per field.
    for (int i = 0; i < kFieldCount; ++i) DDX_Text(dx, IDC_GEOMETRY_POSITION_X + i, m_dValues[i]);
}

BOOL CTYXPropPageDataItemGeometry::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    ShowShape3D(TRUE);
    ShowRotatable();
    ShowM3D();
    return TRUE;
}

// Returns 0 without a holder or for an index outside the fields. For example, field 5 is row 1
// (rotation), axis z.
double CTYXPropPageDataItemGeometry::HolderComponent(int field) const
{
    if (!m_pHolder || field < 0 || field >= kFieldCount) return 0;
    return Vector3Component(m_pHolder->GetVector(kRowMembers[field / 3]), kAxes[field % 3]);
}

// axes is a bit set: kAllAxes copies the whole row, and a single bit copies one component. The
// row's other fields keep their values.
void CTYXPropPageDataItemGeometry::CopyRow(int row, LONG axes)
{
    for (int i = 0; i < 3; ++i)
        if (axes & kAxes[i]) m_dValues[3 * row + i] = HolderComponent(3 * row + i);
}

// Every id from the model's position x through its size z is switched, so all the model's edits
// must lie in that id range.
void CTYXPropPageDataItemGeometry::EnableM3DFields(BOOL enable)
{
    for (int id = IDC_GEOMETRY_POSITION_M3D_X; id <= IDC_GEOMETRY_SIZE_M3D_Z; ++id)
        if (CWnd* edit = GetDlgItem(id)) edit->EnableWindow(enable);
}

void CTYXPropPageDataItemGeometry::ShowShape3D(BOOL fill)
{
    if (!m_cbShape3D.GetSafeHwnd()) return;
    if (fill) FillComboFromStrings(&m_cbShape3D, kFirstShapeText, kShapes);
    const auto shape = static_cast<DWORD_PTR>(m_pHolder ? m_pHolder->GetShape3D() : 0);
    SelectComboItemByData(&m_cbShape3D, &shape);
}

void CTYXPropPageDataItemGeometry::ShowRotatable()
{
    if (m_btnRotatable.GetSafeHwnd())
        m_btnRotatable.SetCheck(m_pHolder && m_pHolder->GetRotatable() != 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CTYXPropPageDataItemGeometry::ShowM3D()
{
    if (!GetSafeHwnd()) return;
    const bool has = m_pHolder && m_pHolder->GetHasM3D() != 0;
    if (m_btnHasM3D.GetSafeHwnd()) m_btnHasM3D.SetCheck(has ? BST_CHECKED : BST_UNCHECKED);
    EnableM3DFields(has ? TRUE : FALSE);
    // Without a model the edits keep their last values, disabled.
    if (!has) return;
    // The model rows are refreshed only after the edits have been enabled.
    for (int row = kFirstModelRow; row < kVectorCount; ++row) CopyRow(row, kAllAxes);
    ShowFields();
}

// Does the same as Issue on the General page, but always with the DataItem's long command.
bool CTYXPropPageDataItemGeometry::IssueLong(LONG value, MemberBit member)
{
    auto command = std::make_unique<CCmdForLongDataItem>();
    command->InitCommand(m_pHolder, value, static_cast<LONG>(member), kMergeWindow);
    if (ExecuteCommand(std::move(command)) == S_OK) return true;
    AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
    return false;
}

void CTYXPropPageDataItemGeometry::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    if (!unit || !m_pHolder || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    // A vector's hint names the changed axis; any other hint counts for all.
    const auto* axisHint = dynamic_cast<const CTYXMemberLong*>(unit);
    if (code == kCodeMemberChanged) {
        if ((mask & GetUpdateMask()) == 0) return;
        // The shape is reselected only when the combo disagrees with the holder.
        if (mask & kDataItemShape3D) {
            const int selected = m_cbShape3D.GetCurSel();
            if (selected < 0 || static_cast<LONG>(m_cbShape3D.GetItemData(selected)) != m_pHolder->GetShape3D())
                ShowShape3D(FALSE);
        }
        if (mask & kDataItemRotatable) ShowRotatable();
        if (mask & kDataItemM3DFile) ShowM3D();
        bool vectors = false;
        for (int row = 0; row < kVectorCount; ++row) {
            if ((mask & kRowMembers[row]) == 0) continue;
            // Each changed vector copies only the hinted axes. For example, a hint of 2 with the
            // size bit refreshes only size y.
            CopyRow(row, axisHint ? axisHint->GetValue() : kAllAxes);
            vectors = true;
        }
        if (vectors) ShowFields();
        return;
    }
    if (code != kCodeShowMember || (mask & GetMemberMask()) == 0) return;
    CWnd* focus = nullptr;
    // Rotatable is checked after the shape, so it takes the focus when both are named.
    if (mask & kDataItemShape3D) focus = GetDlgItem(IDC_GEOMETRY_SHAPE3D);
    if (mask & kDataItemRotatable) focus = GetDlgItem(IDC_GEOMETRY_ROTATABLE);
    if (focus) focus->SetFocus();
    // The first vector named chooses the row, its first axis the edit; a
    // hint without an axis focuses no edit.
    const LONG axes = axisHint ? axisHint->GetValue() : 0;
    // Only the first named vector in row order is considered. If no axis bit is set, the loop
    // returns without focusing an edit.
    for (int row = 0; row < kVectorCount; ++row) {
        if ((mask & kRowMembers[row]) == 0) continue;
        for (int i = 0; i < 3; ++i) {
            if ((axes & kAxes[i]) == 0) continue;
            if (CWnd* edit = GetDlgItem(IDC_GEOMETRY_POSITION_X + 3 * row + i)) edit->SetFocus();
            return;
        }
        return;
    }
}

void CTYXPropPageDataItemGeometry::OnSelChangeShape3D()
{
    if (!m_pHolder) return;
    const int selected = m_cbShape3D.GetCurSel();
    if (selected < 0) return;
    const auto shape = static_cast<LONG>(m_cbShape3D.GetItemData(selected));
    // An unchanged shape issues nothing, and a refused one reselects the holder's shape.
    if (shape == m_pHolder->GetShape3D()) return;
    if (!IssueLong(shape, kDataItemShape3D)) ShowShape3D(FALSE);
}

void CTYXPropPageDataItemGeometry::OnClickedRotatable()
{
    if (!m_pHolder) return;
    const LONG state = m_btnRotatable.GetCheck() == BST_CHECKED ? 1 : 0;
    // The box and the holder are compared as zero or non-zero.
    if ((state != 0) == (m_pHolder->GetRotatable() != 0)) return;
    if (!IssueLong(state, kDataItemRotatable)) ShowRotatable();
}

void CTYXPropPageDataItemGeometry::OnClickedHasM3D()
{
    // Shown only: the box follows the holder.
    if (m_btnHasM3D.GetSafeHwnd())
        m_btnHasM3D.SetCheck(m_pHolder && m_pHolder->GetHasM3D() > 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CTYXPropPageDataItemGeometry::OnClickedLoadM3D()
{
    if (!m_pHolder) return;
    // Only the chosen path goes into the command; applying the file is left to the holder's
    // SetM3DFile. A refusal is told to the user.
    CFileDialog dialog(TRUE, u".m3d", nullptr, ui::OFN_HIDEREADONLY,
                       u"M3D Files (*.m3d)|*.m3d|All Files (*.*)|*.*||");
    if (dialog.DoModal() != IDOK) return;
    auto command = std::make_unique<CCmdFor3dModelDataItem>();
    command->InitCommand(m_pHolder, dialog.GetPathName(), static_cast<LONG>(kDataItemM3DFile), kNoMergeWindow);
    if (ExecuteCommand(std::move(command)) != S_OK) AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
}

void CTYXPropPageDataItemGeometry::OnChangeCoordinate(UINT id)
{
    // A number too large for a double is no value yet; the focus leaving
    // tells the user.
    std::u16string text;
    GetDlgItemText(static_cast<int>(id), text);
    // Only text that parses as a double reaches the shared number-change handler.
    if (ui::ParseDialogDouble(text, nullptr)) OnNumberEditChange(this, static_cast<int>(id));
}

void CTYXPropPageDataItemGeometry::OnKillFocusCoordinate(UINT id)
{
    const int field = FieldOf(id);
    if (!m_pHolder || field < 0 || field >= kFieldCount) return;
    // Tabbing through never writes: the text shown (15 digits of the
    // holder's value) is committed only when the user changed it.
    double value = 0;
    const TypedNumber typed = ReadTypedDecimal(this, static_cast<int>(id), &value);
    // kNothing ends here without writing. kValue is compared with the holder's component, and any
    // other answer restores that component.
    if (typed == TypedNumber::kNothing) return;
    const double held = HolderComponent(field);
    if (typed == TypedNumber::kValue) {
        m_dValues[field] = value;
        const int row = field / 3;
        // The DataItem's own rows compare exactly; the model's rows compare through IsEqualValue.
        const bool same = row < kFirstModelRow ? value == held : IsEqualValue(value, held, -1) != FALSE;
        // A model coordinate within the five decimals the page compares
        // stays the holder's, and shows as such.
        if (same) m_dValues[field] = held;
        if (!same) {
            std::unique_ptr<CCommand> command;
            // The row picks the command: the template command for the DataItem's own vectors,
            // CCmdFor3DDataItem for the model's. Both carry the axis bit as their parameter.
            if (row < kFirstModelRow) {
                auto c = std::make_unique<CCmdFor3DData<CTYXHolderDataItem*>>();
                c->InitCommandWithParam(m_pHolder, value, static_cast<LONG>(kRowMembers[row]), kAxes[field % 3],
                                        kMergeWindow);
                command = std::move(c);
            } else {
                auto c = std::make_unique<CCmdFor3DDataItem>();
                c->InitCommandWithParam(m_pHolder, value, static_cast<LONG>(kRowMembers[row]), kAxes[field % 3],
                                        kMergeWindow);
                command = std::move(c);
            }
            // A refused command is told to the user and puts the holder's component back in the
            // field.
            if (ExecuteCommand(std::move(command)) != S_OK) {
                AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
                m_dValues[field] = HolderComponent(field);
            }
        }
    } else {
        m_dValues[field] = held;
    }
    // The fields are shown on every path past the early returns, so the edit always ends up
    // displaying the stored value.
    ShowFields();
}
