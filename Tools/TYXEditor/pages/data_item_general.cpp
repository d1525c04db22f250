/*
 * Implements the DataItem "General" page and the two value commands it issues. Each command's Do
 * chooses a getter and setter pair by its member bit and hands both to Exchange; an unknown bit
 * gives E_INVALIDARG. The page copies the holder's values into its fields when the holder is set.
 * Each user edit becomes a command through Issue, and a refused command puts the holder's value
 * back on screen. Update refreshes changed fields, or moves the focus to a named member's control,
 * and WindowProc paints the colour swatch from the three edit values.
 */
#include "Tools/TYXEditor/pages/data_item_general.h"

#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/ui/dc.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"

// ---- commands ----

HRESULT CCmdForLongDataItem::Do()
{
    using H = CTYXHolderDataItem;
    // Each case pairs the getter and setter of one member for Exchange. Only these six bits are
    // accepted; any other id gives E_INVALIDARG.
    switch (GetMemberId()) {
    case kDataItemType:
        return Exchange([](const H& h) { return h.GetType(); }, [](H& h, LONG v) { return h.SetType(v); });
    case kDataItemArticleID:
        return Exchange([](const H& h) { return h.GetArticleID(); }, [](H& h, LONG v) { return h.SetArticleID(v); });
    case kDataItemShape3D:
        return Exchange([](const H& h) { return h.GetShape3D(); }, [](H& h, LONG v) { return h.SetShape3D(v); });
    case kDataItemColor:
        return Exchange([](const H& h) { return h.GetColor(); }, [](H& h, LONG v) { return h.SetColor(v); });
    case kDataItemRotatable:
        return Exchange([](const H& h) { return h.GetRotatable(); }, [](H& h, LONG v) { return h.SetRotatable(v); });
    case kDataItemIncludedInMeasurement:
        return Exchange([](const H& h) { return h.GetIncludedInMeasurement(); },
                        [](H& h, LONG v) { return h.SetIncludedInMeasurement(v); });
    default:
        return E_INVALIDARG;
    }
}

HRESULT CCmdForStringDataItem::Do()
{
    using H = CTYXHolderDataItem;
    switch (GetMemberId()) {
    case kDataItemManufacturer:
        return Exchange([](const H& h) { return h.GetManufacturer(); },
                        [](H& h, const std::u16string& v) { return h.SetManufacturer(v); });
    // The 3-D model name is addressed by the type bit, the same bit the long command reads as the
    // type. The command class, not the bit, tells the two members apart.
    case kDataItemType:
        return Exchange([](const H& h) { return h.GetM3DName(); },
                        [](H& h, const std::u16string& v) { return h.SetM3DName(v); });
    default:
        return E_INVALIDARG;
    }
}

// ---- page ----

IMPLEMENT_DYNCREATE(CTYXPropPageDataItemAllgemein, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageDataItemAllgemein, CTYXPropertyPage)
    ON_CBN_SELCHANGE(IDC_TYPE, &CTYXPropPageDataItemAllgemein::OnSelChangeType)
    ON_BN_CLICKED(IDC_INCLUDED_IN_MEASUREMENT, &CTYXPropPageDataItemAllgemein::OnClickedIncludedInMeasurement)
    ON_EN_CHANGE(IDC_MANUFACTURER, &CTYXPropPageDataItemAllgemein::OnChangeManufacturer)
    ON_EN_CHANGE(IDC_ARTICLEID, &CTYXPropPageDataItemAllgemein::OnChangeArticleId)
    ON_EN_CHANGE(IDC_M3DNAME, &CTYXPropPageDataItemAllgemein::OnChangeModelName)
    ON_EN_KILLFOCUS(IDC_ARTICLEID, &CTYXPropPageDataItemAllgemein::OnKillFocusArticleId)
    ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_RED, IDC_BLUE, &CTYXPropPageDataItemAllgemein::OnKillFocusColor)
END_MESSAGE_MAP()

namespace {
// Passed as the last argument of InitCommand for every edit this page issues.
constexpr LONG kMergeWindow = 1000;
// The type texts 133 to 139 stand for the types 0 to 6.
constexpr UINT kFirstTypeText = 133;
// The combo's item data, in the order of the texts that start at 133. The selection is compared
// with the holder by item data, not by index.
constexpr LONG kTypes[] = {0, 1, 2, 3, 4, 5, 6};
// The members this page shows. It is also the update mask, so Update ignores changes to any other
// member.
constexpr MemberBit kShownMembers = kDataItemManufacturer | kDataItemType | kDataItemArticleID | kDataItemColor |
                                     kDataItemIncludedInMeasurement;
}  // namespace

CTYXPropPageDataItemAllgemein::CTYXPropPageDataItemAllgemein() : CTYXPropertyPage(IDD_PROPPAGE_DATAITEM_GENERAL) {}

CTYXPropPageDataItemAllgemein::~CTYXPropPageDataItemAllgemein() = default;

MemberBit CTYXPropPageDataItemAllgemein::GetMemberMask() const { return kShownMembers; }

// Red is the low byte, green the next one and blue the third. For example, 0x00336699 gives red
// 0x99 = 153, green 0x66 = 102 and blue 0x33 = 51. Any bits above the third byte are dropped.
void CTYXPropPageDataItemAllgemein::SplitColor(LONG color)
{
    const auto c = static_cast<DWORD>(color);
    m_nRed = static_cast<int>(c & 0xFF);
    m_nGreen = static_cast<int>((c >> 8) & 0xFF);
    m_nBlue = static_cast<int>((c >> 16) & 0xFF);
}

HRESULT CTYXPropPageDataItemAllgemein::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    // DYNAMIC_DOWNCAST yields null for a holder of another class. The page then has no holder, and
    // its fields keep their last values.
    m_pHolder = viewHolder ? DYNAMIC_DOWNCAST(CTYXHolderDataItem, viewHolder->GetHolder()) : nullptr;
    if (m_pHolder) {
        m_strManufacturer = m_pHolder->GetManufacturer();
        m_nArticleId = m_pHolder->GetArticleID();
        m_strModelName = m_pHolder->GetM3DName();
        SplitColor(m_pHolder->GetColor());
    }
    return S_OK;
}

void CTYXPropPageDataItemAllgemein::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_TYPE, m_cbType);
    DDX_Control(dx, IDC_INCLUDED_IN_MEASUREMENT, m_btnIncluded);
    DDX_Control(dx, IDC_COLOR_SWATCH, m_stColor);
    DDX_Text(dx, IDC_MANUFACTURER, m_strManufacturer);
    DDX_Text(dx, IDC_ARTICLEID, m_nArticleId);
    DDX_Text(dx, IDC_RED, m_nRed);
    DDX_Text(dx, IDC_GREEN, m_nGreen);
    DDX_Text(dx, IDC_BLUE, m_nBlue);
    DDX_Text(dx, IDC_M3DNAME, m_strModelName);
}

BOOL CTYXPropPageDataItemAllgemein::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    // The combo list is filled only here; later calls pass FALSE, which reselects without
    // rebuilding the list.
    ShowType(TRUE);
    ShowIncludedInMeasurement();
    return TRUE;
}

void CTYXPropPageDataItemAllgemein::ShowType(BOOL fill)
{
    // Before the dialog exists there is no combo, so the selection is left to OnInitDialog.
    if (!m_cbType.GetSafeHwnd()) return;
    if (fill) FillComboFromStrings(&m_cbType, kFirstTypeText, kTypes);
    // Without a holder, type 0 is selected.
    const auto type = static_cast<DWORD_PTR>(m_pHolder ? m_pHolder->GetType() : 0);
    SelectComboItemByData(&m_cbType, &type);
}

void CTYXPropPageDataItemAllgemein::ShowIncludedInMeasurement()
{
    if (m_btnIncluded.GetSafeHwnd())
        m_btnIncluded.SetCheck(m_pHolder && m_pHolder->GetIncludedInMeasurement() > 0 ? BST_CHECKED : BST_UNCHECKED);
}

// The swatch rectangle in page client coordinates. It is empty while the static control does not
// exist yet.
RECT CTYXPropPageDataItemAllgemein::SwatchRect() const
{
    RECT rect{};
    if (!m_stColor.GetSafeHwnd()) return rect;
    m_stColor.GetWindowRect(&rect);
    ScreenToClient(&rect);
    return rect;
}

void CTYXPropPageDataItemAllgemein::InvalidateSwatch()
{
    if (!GetSafeHwnd()) return;
    const RECT rect = SwatchRect();
    InvalidateRect(&rect, TRUE);
}

void CTYXPropPageDataItemAllgemein::ShowColor()
{
    // The fields are split even without a window, so the edits receive them when the dialog's data
    // exchange runs.
    SplitColor(m_pHolder ? m_pHolder->GetColor() : 0);
    if (!GetSafeHwnd()) return;
    ShowFields();
    InvalidateSwatch();
}

// The inverse of SplitColor: red 153, green 102 and blue 51 give 0x336699. A null pointer counts
// as 0.
LONG CTYXPropPageDataItemAllgemein::MakeColor(const int* red, const int* green, const int* blue) const
{
    const auto r = static_cast<DWORD>(red ? *red : 0);
    const auto g = static_cast<DWORD>(green ? *green : 0);
    const auto b = static_cast<DWORD>(blue ? *blue : 0);
    return static_cast<LONG>(r | (g << 8) | (b << 16));
}

// Builds a command of type C for m_pHolder and runs it. Any result other than S_OK, S_FALSE
// included, tells the user and returns false, so the caller can restore the holder's value on
// screen.
template <class C, class T>
bool CTYXPropPageDataItemAllgemein::Issue(const T& value, MemberBit member)
{
    auto command = std::make_unique<C>();
    command->InitCommand(m_pHolder, value, static_cast<LONG>(member), kMergeWindow);
    if (ExecuteCommand(std::move(command)) == S_OK) return true;
    AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
    return false;
}

void CTYXPropPageDataItemAllgemein::CommitColor()
{
    if (!m_pHolder) return;
    const LONG color = MakeColor(&m_nRed, &m_nGreen, &m_nBlue);
    // An unchanged colour issues no command, and a refused one puts the holder's colour back into
    // the edits. The swatch is repainted in either case.
    if (color != m_pHolder->GetColor() && !Issue<CCmdForLongDataItem>(color, kDataItemColor)) ShowColor();
    InvalidateSwatch();
}

void CTYXPropPageDataItemAllgemein::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    // Nothing is done without a unit, a holder and a window.
    if (!unit || !m_pHolder || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    if (code == kCodeMemberChanged) {
        if ((mask & GetUpdateMask()) == 0) return;
        const int selected = m_cbType.GetCurSel();
        // The type is compared with the combo on every member change inside the mask, not only on
        // the type bit. It is reselected only when they differ, so the list is never refilled
        // here.
        if (selected < 0 || static_cast<LONG>(m_cbType.GetItemData(selected)) != m_pHolder->GetType()) ShowType(FALSE);
        if ((mask & kDataItemManufacturer) && m_strManufacturer != m_pHolder->GetManufacturer())
            m_strManufacturer = m_pHolder->GetManufacturer();
        if (mask & kDataItemIncludedInMeasurement) ShowIncludedInMeasurement();
        if ((mask & kDataItemArticleID) && m_nArticleId != m_pHolder->GetArticleID())
            m_nArticleId = m_pHolder->GetArticleID();
        if ((mask & kDataItemType) && m_strModelName != m_pHolder->GetM3DName()) m_strModelName = m_pHolder->GetM3DName();
        // A colour that differs from the edits goes through ShowColor, which calls ShowFields
        // itself; that is why this branch returns early.
        if ((mask & kDataItemColor) && m_pHolder->GetColor() != MakeColor(&m_nRed, &m_nGreen, &m_nBlue)) {
            ShowColor();
            return;
        }
        ShowFields();
        return;
    }
    if (code == kCodeShowMember && (mask & GetMemberMask()) != 0) {
        // A later control takes the focus from an earlier one.
        const std::pair<MemberBit, int> order[] = {{kDataItemType, IDC_TYPE},
                                                   {kDataItemIncludedInMeasurement, IDC_INCLUDED_IN_MEASUREMENT},
                                                   {kDataItemManufacturer, IDC_MANUFACTURER},
                                                   {kDataItemArticleID, IDC_ARTICLEID},
                                                   {kDataItemColor, IDC_RED},
                                                   {kDataItemType, IDC_M3DNAME}};
        // Each named member's control takes the focus in turn, so the last match in this list
        // keeps it. The type bit also matches the model name edit, which therefore wins over the
        // type combo.
        for (const auto& [bit, id] : order)
            if (mask & bit)
                if (CWnd* control = GetDlgItem(id)) control->SetFocus();
    }
}

// Only WM_PAINT is handled here, and the base never sees it. Just the swatch is painted, each
// component masked to a byte; for example, red 300 paints as 300 & 0xFF = 44.
LRESULT CTYXPropPageDataItemAllgemein::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT) return CTYXPropertyPage::WindowProc(message, wParam, lParam);
    CPaintDC dc(this);
    m_crPainted = RGB(m_nRed & 0xFF, m_nGreen & 0xFF, m_nBlue & 0xFF);
    RECT rect = SwatchRect();
    dc.FillSolidRect(&rect, m_crPainted);
    return 0;
}

void CTYXPropPageDataItemAllgemein::OnSelChangeType()
{
    if (!m_pHolder) return;
    const int selected = m_cbType.GetCurSel();
    if (selected < 0) return;
    // The type comes from the item data, not from the row index.
    const auto type = static_cast<LONG>(m_cbType.GetItemData(selected));
    if (type == m_pHolder->GetType()) return;
    // A refused type puts the holder's type back in the combo.
    if (!Issue<CCmdForLongDataItem>(type, kDataItemType)) ShowType(FALSE);
}

void CTYXPropPageDataItemAllgemein::OnClickedIncludedInMeasurement()
{
    if (!m_pHolder) return;
    // The box is reduced to 0 or 1 and compared with the holder by sign, so a held 2 and a checked
    // box count as equal and issue nothing.
    const LONG state = m_btnIncluded.GetCheck() == BST_CHECKED ? 1 : 0;
    if ((state > 0) == (m_pHolder->GetIncludedInMeasurement() > 0)) return;
    if (!Issue<CCmdForLongDataItem>(state, kDataItemIncludedInMeasurement)) ShowIncludedInMeasurement();
}

void CTYXPropPageDataItemAllgemein::OnChangeManufacturer()
{
    if (!m_pHolder) return;
    // Every keystroke issues a command, even when the text equals the holder's. A refusal restores
    // the holder's text.
    GetDlgItemText(IDC_MANUFACTURER, m_strManufacturer);
    if (!Issue<CCmdForStringDataItem>(m_strManufacturer, kDataItemManufacturer)) {
        m_strManufacturer = m_pHolder->GetManufacturer();
        ShowFields();
    }
}

void CTYXPropPageDataItemAllgemein::OnChangeModelName()
{
    if (!m_pHolder) return;
    GetDlgItemText(IDC_M3DNAME, m_strModelName);
    // Unlike the manufacturer, an unchanged model name issues no command.
    if (m_strModelName == m_pHolder->GetM3DName()) return;
    if (!Issue<CCmdForStringDataItem>(m_strModelName, kDataItemType)) {
        m_strModelName = m_pHolder->GetM3DName();
        ShowFields();
    }
}

// Keystrokes only go through the shared integer check; the value is committed when the focus
// leaves the edit.
void CTYXPropPageDataItemAllgemein::OnChangeArticleId() { OnIntegerEditChange(this, IDC_ARTICLEID); }

void CTYXPropPageDataItemAllgemein::OnKillFocusArticleId()
{
    if (!m_pHolder) return;
    // The shared check's answer decides: 1 stops here, S_OK commits the typed value, and anything
    // else restores the holder's value.
    const HRESULT checked = OnIntegerEditKillFocus(this, IDC_ARTICLEID);
    if (checked == 1) return;
    if (checked == S_OK) {
        std::u16string text;
        GetDlgItemText(IDC_ARTICLEID, text);
        long long value = 0;
        // Text that does not parse leaves m_nArticleId at its last value, which is then compared
        // with the holder's.
        if (ui::ParseDialogInt(text, INT32_MIN, INT32_MAX, &value)) m_nArticleId = static_cast<int>(value);
        if (m_nArticleId == m_pHolder->GetArticleID()) return;
        if (!Issue<CCmdForLongDataItem>(static_cast<LONG>(m_nArticleId), kDataItemArticleID))
            m_nArticleId = m_pHolder->GetArticleID();
    } else {
        m_nArticleId = m_pHolder->GetArticleID();
    }
    // Every path that gets this far shows the fields, whether they hold the committed value or the
    // restored one.
    ShowFields();
}

void CTYXPropPageDataItemAllgemein::OnKillFocusColor(UINT id)
{
    if (!m_pHolder) return;
    // Each edit is read on its own: an emptied one restores the colour
    // instead of stopping at the exchange's own message.
    int* components[] = {&m_nRed, &m_nGreen, &m_nBlue};
    // Only the edit that lost the focus decides the range. The other two are still read when they
    // parse, so the commit uses all three current texts.
    bool inRange = true;
    for (int i = 0; i < 3; ++i) {
        std::u16string text;
        GetDlgItemText(IDC_RED + i, text);
        long long value = 0;
        const bool number = ui::ParseDialogInt(text, INT32_MIN, INT32_MAX, &value);
        if (number) *components[i] = static_cast<int>(value);
        // For example, leaving red with 300 or with an empty text clears inRange and stops the
        // commit.
        if (static_cast<int>(id) == IDC_RED + i && (!number || value < 0 || value > 255)) inRange = false;
    }
    if (!inRange) {
        // The holder's colour is split back into all three edits.
        ShowColor();
        return;
    }
    CommitColor();
}
