/*
 * Implements the Mounting page and its two commands: one for the whole set of mounting kinds and
 * one for a kind's default distance or height, with the kind given as its bit parameter. Row i of
 * the page (0..11) ties kind box i, distance edit i and height edit i to the kind bit 1 << i. A
 * user action reads the controls and compares them with the holder. On a difference it runs a
 * command through ExecuteCommand; a refused command shows a message and the controls are set back
 * from the holder. Update keeps the controls in step when members change and moves the focus when
 * a member is to be shown.
 */
#include "Tools/TYXEditor/pages/product_mounting.h"

#include "Tools/TYXEditor/res/dialogs/ProductMounting.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/pages/decimal_edit.h"
#include "Tools/TYXEditor/pages/product_general.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"

namespace {
// The last argument of every InitCommand on this page, passed unchanged for the kinds, the plane
// and each default value.
constexpr LONG kMergeWindow = 1000;
// "Error: one mounting kind at least must stay checked"
constexpr UINT kMsgNoMountingKind = 187;
// The reference-plane texts 172 to 177 with their values.
constexpr UINT kFirstPlaneText = 172;
// Item data of the plane box in text order: texts 172..177 carry 0, 1, 2, 4, 8 and 16. The
// selected entry's data is what a plane command sends and what Update compares with the holder.
constexpr LONG kPlaneValues[] = {0, 1, 2, 4, 8, 16};
// The members this page shows; it is also the update mask, so Update ignores a change to any other
// member.
constexpr MemberBit kShownMembers =
    kProductReferencePlane | kProductMountingKinds | kProductDefaultMountingHeight | kProductDefaultDistance;

// Row i of these three tables belongs to kind bit 1 << i; RowOf, ReadKinds and ShowKinds rely on
// the same index in all three.
constexpr int kKindBoxes[kProductMountingKindCount] = {
    IDC_MOUNTING_KIND_0, IDC_MOUNTING_KIND_1, IDC_MOUNTING_KIND_2,  IDC_MOUNTING_KIND_3,
    IDC_MOUNTING_KIND_4, IDC_MOUNTING_KIND_5, IDC_MOUNTING_KIND_6,  IDC_MOUNTING_KIND_7,
    IDC_MOUNTING_KIND_8, IDC_MOUNTING_KIND_9, IDC_MOUNTING_KIND_10, IDC_MOUNTING_KIND_11};
constexpr int kDistanceEdits[kProductMountingKindCount] = {
    IDC_MOUNTING_DISTANCE_0, IDC_MOUNTING_DISTANCE_1, IDC_MOUNTING_DISTANCE_2,  IDC_MOUNTING_DISTANCE_3,
    IDC_MOUNTING_DISTANCE_4, IDC_MOUNTING_DISTANCE_5, IDC_MOUNTING_DISTANCE_6,  IDC_MOUNTING_DISTANCE_7,
    IDC_MOUNTING_DISTANCE_8, IDC_MOUNTING_DISTANCE_9, IDC_MOUNTING_DISTANCE_10, IDC_MOUNTING_DISTANCE_11};
constexpr int kHeightEdits[kProductMountingKindCount] = {
    IDC_MOUNTING_HEIGHT_0, IDC_MOUNTING_HEIGHT_1, IDC_MOUNTING_HEIGHT_2,  IDC_MOUNTING_HEIGHT_3,
    IDC_MOUNTING_HEIGHT_4, IDC_MOUNTING_HEIGHT_5, IDC_MOUNTING_HEIGHT_6,  IDC_MOUNTING_HEIGHT_7,
    IDC_MOUNTING_HEIGHT_8, IDC_MOUNTING_HEIGHT_9, IDC_MOUNTING_HEIGHT_10, IDC_MOUNTING_HEIGHT_11};

// Row 3 gives 0x8; rows run 0..11, so the result stays within twelve bits.
DWORD KindBit(int row) { return DWORD{1} << row; }
}  // namespace

// ---- commands ----

HRESULT CCmdMountingType::Do()
{
    using H = CTYXHolderProduct;
    // Any member other than the kinds leaves the holder as it is and still succeeds.
    if (GetMemberId() != static_cast<LONG>(kProductMountingKinds)) return S_OK;
    // Getter and setter of the whole kind set, handed to Exchange.
    return Exchange([](const H& h) { return h.GetMountingKinds(); },
                    [](H& h, LONG v) { return h.SetMountingKinds(v); });
}

HRESULT CCmdForDoubleWithParamProduct::Do()
{
    using H = CTYXHolderProduct;
    // The parameter is the kind's bit, not its row: row 2 arrives as 4.
    const auto kind = static_cast<DWORD>(GetParam());
    switch (GetMemberId()) {
    case kProductDefaultMountingHeight:
        return Exchange([kind](const H& h) { return h.GetDefaultMountingHeight(kind); },
                        [kind](H& h, double v) { return h.SetDefaultMountingHeight(v, kind); });
    case kProductDefaultDistance:
        return Exchange([kind](const H& h) { return h.GetDefaultDistance(kind); },
                        [kind](H& h, double v) { return h.SetDefaultDistance(v, kind); });
    default:
        // Only the two default members are handled; any other fails the command.
        return E_FAIL;
    }
}

HRESULT CheckMountingKinds(const LONG* kinds, std::u16string* message)
{
    // A null pointer gives E_POINTER. Any set with a bit passes, so 0x9 (kinds 0 and 3) gives S_OK
    // while 0 is refused. The text is loaded only for the refusal and only when a string is given.
    if (!kinds) return E_POINTER;
    if (*kinds != 0) return S_OK;
    if (message) ui::LoadStringResource(kMsgNoMountingKind, message);
    return E_FAIL;
}

// ---- page ----

IMPLEMENT_DYNCREATE(CTYXPropPageProductMounting, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageProductMounting, CTYXPropertyPage)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_MOUNTING_KIND_0, IDC_MOUNTING_KIND_11, &CTYXPropPageProductMounting::OnClickedKind)
    ON_CBN_SELCHANGE(IDC_MOUNTING_PLANE, &CTYXPropPageProductMounting::OnSelChangeReferencePlane)
    ON_CONTROL_RANGE(EN_CHANGE, IDC_MOUNTING_DISTANCE_0, IDC_MOUNTING_DISTANCE_11,
                     &CTYXPropPageProductMounting::OnChangeValue)
    ON_CONTROL_RANGE(EN_CHANGE, IDC_MOUNTING_HEIGHT_0, IDC_MOUNTING_HEIGHT_11,
                     &CTYXPropPageProductMounting::OnChangeValue)
    ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_MOUNTING_DISTANCE_0, IDC_MOUNTING_DISTANCE_11,
                     &CTYXPropPageProductMounting::OnKillFocusValue)
    ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_MOUNTING_HEIGHT_0, IDC_MOUNTING_HEIGHT_11,
                     &CTYXPropPageProductMounting::OnKillFocusValue)
END_MESSAGE_MAP()

CTYXPropPageProductMounting::CTYXPropPageProductMounting() : CTYXPropertyPage(IDD_PROPPAGE_PRODUCT_MOUNTING) {}

CTYXPropPageProductMounting::~CTYXPropPageProductMounting() = default;

MemberBit CTYXPropPageProductMounting::GetMemberMask() const { return kShownMembers; }

HRESULT CTYXPropPageProductMounting::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    // With no view holder, or a holder that is not a Product, m_pHolder stays null; the handlers
    // then return early and the Show methods show empty values.
    m_pHolder = viewHolder ? DYNAMIC_DOWNCAST(CTYXHolderProduct, viewHolder->GetHolder()) : nullptr;
    return S_OK;
}

void CTYXPropPageProductMounting::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_MOUNTING_PLANE, m_cbReferencePlane);
    for (int i = 0; i < kProductMountingKindCount; ++i) {
        DDX_Control(dx, kKindBoxes[i], m_btnKinds[static_cast<std::size_t>(i)]);
        // DDX_Text binds each row's distance and height to the text of its edit.
        DDX_Text(dx, kDistanceEdits[i], m_dDistances[static_cast<std::size_t>(i)]);
        DDX_Text(dx, kHeightEdits[i], m_dHeights[static_cast<std::size_t>(i)]);
        DDX_Control(dx, kDistanceEdits[i], m_edDistances[static_cast<std::size_t>(i)]);
        DDX_Control(dx, kHeightEdits[i], m_edHeights[static_cast<std::size_t>(i)]);
    }
}

BOOL CTYXPropPageProductMounting::OnInitDialog()
{
    // The base runs first. The fields are loaded before ShowKinds, whose ShowFields call displays
    // them, and the plane box is filled only here.
    CTYXPropertyPage::OnInitDialog();
    LoadDefaults();
    ShowKinds();
    ShowReferencePlane(TRUE);
    return TRUE;
}

bool CTYXPropPageProductMounting::RowOf(UINT id, int* row, bool* distance)
{
    for (int i = 0; i < kProductMountingKindCount; ++i) {
        // IDC_MOUNTING_HEIGHT_5 gives row 5 with distance false; the outputs are written only when
        // a row is found.
        if (static_cast<int>(id) == kDistanceEdits[i] || static_cast<int>(id) == kHeightEdits[i]) {
            *row = i;
            *distance = static_cast<int>(id) == kDistanceEdits[i];
            return true;
        }
    }
    return false;
}

LONG CTYXPropPageProductMounting::ReadKinds() const
{
    LONG kinds = 0;
    for (int i = 0; i < kProductMountingKindCount; ++i) {
        const CButton& box = m_btnKinds[static_cast<std::size_t>(i)];
        // A box without a window counts as unchecked; boxes 0 and 3 checked give 0x9.
        if (box.GetSafeHwnd() && box.GetCheck() == BST_CHECKED) kinds |= static_cast<LONG>(KindBit(i));
    }
    return kinds;
}

void CTYXPropPageProductMounting::ShowKinds()
{
    if (!GetSafeHwnd()) return;
    // Without a holder every box is cleared and every edit disabled.
    const auto kinds = static_cast<DWORD>(m_pHolder ? m_pHolder->GetMountingKinds() : 0);
    for (int i = 0; i < kProductMountingKindCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const bool on = (kinds & KindBit(i)) != 0;
        m_btnKinds[at].SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
        // An unchecked kind's edits are disabled, so its values can be changed only while the kind
        // is in the set.
        m_edDistances[at].EnableWindow(on);
        m_edHeights[at].EnableWindow(on);
    }
    ShowFields();
}

void CTYXPropPageProductMounting::ShowReferencePlane(BOOL fill)
{
    if (!m_cbReferencePlane.GetSafeHwnd()) return;
    // The box is filled only when asked; otherwise only the selection moves to the holder's plane,
    // 0 without a holder.
    if (fill) FillComboFromStrings(&m_cbReferencePlane, kFirstPlaneText, kPlaneValues);
    const auto plane = static_cast<DWORD_PTR>(m_pHolder ? m_pHolder->GetReferencePlane() : 0);
    SelectComboItemByData(&m_cbReferencePlane, &plane);
}

void CTYXPropPageProductMounting::LoadDefaults()
{
    if (!m_pHolder) return;
    for (int i = 0; i < kProductMountingKindCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Each kind is asked for by its bit, the same parameter the value commands send.
        m_dDistances[at] = m_pHolder->GetDefaultDistance(KindBit(i));
        m_dHeights[at] = m_pHolder->GetDefaultMountingHeight(KindBit(i));
    }
}

void CTYXPropPageProductMounting::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    if (!unit || !m_pHolder || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    if (code == kCodeMemberChanged) {
        // Each part is redrawn only where the controls differ from the holder, so a change the
        // user has just made through a control is not redisplayed.
        if ((mask & GetUpdateMask()) == 0) return;
        if (mask & kProductReferencePlane) {
            const int selected = m_cbReferencePlane.GetCurSel();
            // With no selection, or with a selection whose data differs from the holder's plane,
            // the box is reselected without refilling.
            if (selected < 0 ||
                static_cast<LONG>(m_cbReferencePlane.GetItemData(selected)) != m_pHolder->GetReferencePlane())
                ShowReferencePlane(FALSE);
        }
        if ((mask & kProductMountingKinds) && ReadKinds() != m_pHolder->GetMountingKinds()) ShowKinds();
        if (mask & (kProductDefaultDistance | kProductDefaultMountingHeight)) {
            // The defaults are reloaded for all twelve rows together, replacing whatever the
            // fields held.
            LoadDefaults();
            ShowFields();
        }
        return;
    }
    // For kCodeShowMember the matching control takes the focus; when several bits are set, the
    // later call wins.
    if (code != kCodeShowMember || (mask & GetMemberMask()) == 0) return;
    if (mask & kProductReferencePlane) m_cbReferencePlane.SetFocus();
    if (mask & kProductMountingKinds) m_btnKinds[0].SetFocus();
    if (mask & (kProductDefaultDistance | kProductDefaultMountingHeight)) {
        // The hint names the kind by its bit.
        const auto* kind = dynamic_cast<const CTYXMemberLong*>(unit);
        // A unit that is not a CTYXMemberLong, or that holds a zero kind, moves no focus to an
        // edit.
        if (!kind || kind->GetValue() == 0) return;
        const int row = MaskBitIndex(static_cast<MemberBit>(kind->GetValue()), FALSE);
        // The row from MaskBitIndex is checked against 0..11 before it indexes the edit arrays.
        if (row < 0 || row >= kProductMountingKindCount) return;
        const auto at = static_cast<std::size_t>(row);
        // When both value bits are set, the distance edit takes the focus.
        if (mask & kProductDefaultDistance)
            m_edDistances[at].SetFocus();
        else
            m_edHeights[at].SetFocus();
    }
}

void CTYXPropPageProductMounting::OnClickedKind(UINT)
{
    if (!m_pHolder) return;
    const LONG kinds = ReadKinds();
    // A click that leaves the set as the holder has it issues nothing.
    if (kinds == m_pHolder->GetMountingKinds()) return;
    std::u16string message;
    // Unchecking the last kind is refused here, before any command: the message is shown and the
    // ShowKinds call below checks the box again.
    if (CheckMountingKinds(&kinds, &message) != S_OK) {
        AfxMessageBox(message.c_str(), MB_OK);
    } else {
        auto command = std::make_unique<CCmdMountingType>();
        // The whole new set is sent, not the clicked bit: checking box 4 next to box 0 sends 0x11.
        command->InitCommand(m_pHolder, kinds, static_cast<LONG>(kProductMountingKinds), kMergeWindow);
        if (ExecuteCommand(std::move(command)) != S_OK) AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
    }
    // The boxes and the enabled edits follow the holder again.
    ShowKinds();
}

void CTYXPropPageProductMounting::OnSelChangeReferencePlane()
{
    if (!m_pHolder) return;
    const int selected = m_cbReferencePlane.GetCurSel();
    if (selected < 0) return;
    const auto plane = static_cast<LONG>(m_cbReferencePlane.GetItemData(selected));
    if (plane == m_pHolder->GetReferencePlane()) return;
    auto command = std::make_unique<CCmdForLongInProduct>();
    command->InitCommand(m_pHolder, plane, static_cast<LONG>(kProductReferencePlane), kMergeWindow);
    // On a refusal the box goes back to the holder's plane; on success it already shows the new
    // one.
    if (ExecuteCommand(std::move(command)) != S_OK) {
        AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
        ShowReferencePlane(FALSE);
    }
}

void CTYXPropPageProductMounting::OnChangeValue(UINT id) { OnNumberEditChange(this, static_cast<int>(id)); }

void CTYXPropPageProductMounting::OnKillFocusValue(UINT id)
{
    int row = 0;
    bool distance = false;
    if (!m_pHolder || !RowOf(id, &row, &distance)) return;
    const auto at = static_cast<std::size_t>(row);
    const DWORD kind = KindBit(row);
    double& field = distance ? m_dDistances[at] : m_dHeights[at];
    const double stored = distance ? m_pHolder->GetDefaultDistance(kind) : m_pHolder->GetDefaultMountingHeight(kind);
    // A value the user did not retype stays as stored: its text need not
    // give back the stored double to the last bit.
    double value = 0;
    const TypedNumber typed = ReadTypedDecimal(this, static_cast<int>(id), &value);
    // kNothing leaves the field and the edit as they are, without a redisplay.
    if (typed == TypedNumber::kNothing) return;
    if (typed == TypedNumber::kValue) {
        field = value;
        // An unchanged value issues no command and needs no redisplay.
        if (field == stored) return;
        auto command = std::make_unique<CCmdForDoubleWithParamProduct>();
        // The member picks distance or height and the parameter is the kind bit: the height of row
        // 2 goes as 0x1000000 with parameter 4.
        command->InitCommandWithParam(m_pHolder, field,
                                      static_cast<LONG>(distance ? kProductDefaultDistance
                                                                 : kProductDefaultMountingHeight),
                                      static_cast<LONG>(kind), kMergeWindow);
        if (ExecuteCommand(std::move(command)) != S_OK) {
            AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
            // A refused value falls back to the stored one, which ShowFields then shows.
            field = stored;
        }
    } else {
        // Any other reading result puts the stored value back into the field.
        field = stored;
    }
    ShowFields();
}
