/*
 * Backs the General page: six numeric members are driven from the kNumbers table, whose order is
 * also that of m_values, while the name and colour texts go through the text-page base and the
 * Dimmable check box is handled apart. SetViewHolder loads the numbers and DoDataExchange only
 * shows them. Each number is read back on its own when its edit loses the focus, then validated,
 * compared with the holder and issued as a long or double command. Holder notifications refresh
 * the numbers, the check box or the texts, by the bits they carry.
 */
#include "Tools/TYXEditor/pages/lamp_data_general.h"

#include "Tools/TYXEditor/pages/lamp_data_commands.h"
#include "Tools/TYXEditor/pages/text_commands.h"
#include "Tools/TYXEditor/res/dialogs/LampDataGeneral.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"

namespace {

using Bit = LampDataMemberBit;
using H = CTYXHolderLampData;
constexpr LONG kMergeWindow = 1000;
// Doubles are compared at five decimals.
constexpr short kFiveDecimals = static_cast<short>(0x8000);

constexpr CTYXPropPageText::TextField kFields[] = {
    {IDC_LAMPGEN_NAME, Bit::Name, 0},
    {IDC_LAMPGEN_COLOR, Bit::ColorText, 1},
};

// One numeric field: its edit, its member bit, whether it is a whole number, and a reader giving
// the holder's value as a double for either kind.
struct NumberMember {
    int control;
    MemberBit bit;
    bool integer;
    double (*read)(const H&);
};
// In the order in which a focus request moves through them.
constexpr NumberMember kNumbers[CTYXPropPageLampDataAllgemein::kNumberCount] = {
    {IDC_LAMPGEN_NOLAMPS, Bit::NoLamps, true, [](const H& h) { return double(h.GetNoLamps()); }},
    {IDC_LAMPGEN_LAMPLOAD, Bit::LampLoad, false, [](const H& h) { return h.GetLampLoad(); }},
    {IDC_LAMPGEN_COLORINDEX, Bit::ColorIndex, true, [](const H& h) { return double(h.GetColorIndex()); }},
    {IDC_LAMPGEN_TOTALFLUX, Bit::TotalFlux, false, [](const H& h) { return h.GetTotalFlux(); }},
    {IDC_LAMPGEN_CORRECTIONFACTOR, Bit::CorrectionFactor, false, [](const H& h) { return h.GetCorrectionFactor(); }},
    {IDC_LAMPGEN_TOTALLOAD, Bit::TotalLoad, false, [](const H& h) { return h.GetTotalLoad(); }},
};

// The union of the numeric bits, built from kNumbers so a field added there joins the member mask
// and the notification checks.
constexpr MemberBit NumberBits()
{
    MemberBit bits = 0;
    for (const NumberMember& n : kNumbers) bits |= n.bit;
    return bits;
}

}  // namespace

// The kill-focus range spans the control ids from IDC_LAMPGEN_NOLAMPS to IDC_LAMPGEN_COLORINDEX;
// OnKillFocusNumber ignores any id in it that kNumbers does not list.
IMPLEMENT_DYNCREATE(CTYXPropPageLampDataAllgemein, CTYXPropPageText)

BEGIN_MESSAGE_MAP(CTYXPropPageLampDataAllgemein, CTYXPropPageText)
    ON_BN_CLICKED(IDC_LAMPGEN_DIMMABLE, &CTYXPropPageLampDataAllgemein::OnClickedDimmable)
    ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_LAMPGEN_NOLAMPS, IDC_LAMPGEN_COLORINDEX,
                     &CTYXPropPageLampDataAllgemein::OnKillFocusNumber)
END_MESSAGE_MAP()

CTYXPropPageLampDataAllgemein::CTYXPropPageLampDataAllgemein()
    : CTYXPropPageText(IDD_PROPPAGE_LAMPDATA_GENERAL, kFields, true)
{
}

CTYXPropPageLampDataAllgemein::~CTYXPropPageLampDataAllgemein() = default;

MemberBit CTYXPropPageLampDataAllgemein::GetMemberMask() const
{
    return CTYXPropPageText::GetMemberMask() | NumberBits() | Bit::Dimmable;
}

void CTYXPropPageLampDataAllgemein::ReadNumbers()
{
    // Without a holder every shown number is 0.
    for (int i = 0; i < kNumberCount; ++i) m_values[i] = m_pHolder ? kNumbers[i].read(*m_pHolder) : 0;
}

HRESULT CTYXPropPageLampDataAllgemein::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropPageText::SetViewHolder(viewHolder);
    // The base is told first; a holder that is not a LampData leaves m_pHolder null and the
    // numbers at 0.
    m_pHolder = viewHolder ? dynamic_cast<CTYXHolderLampData*>(viewHolder->GetHolder()) : nullptr;
    ReadNumbers();
    return S_OK;
}

void CTYXPropPageLampDataAllgemein::DoDataExchange(CDataExchange* dx)
{
    CTYXPropPageText::DoDataExchange(dx);
    DDX_Control(dx, IDC_LAMPGEN_DIMMABLE, m_btnDimmable);
    // Shown only: each number is read on its own when the focus leaves its
    // edit, so that a half-typed number elsewhere is never read with it.
    if (dx->m_bSaveAndValidate) return;
    for (int i = 0; i < kNumberCount; ++i) {
        // A whole-number member goes through an int copy so it shows without decimals; its stored
        // double is whole, as it is either read from a LONG or parsed as an integer.
        if (kNumbers[i].integer) {
            int value = static_cast<int>(m_values[i]);
            DDX_Text(dx, kNumbers[i].control, value);
        } else {
            DDX_Text(dx, kNumbers[i].control, m_values[i]);
        }
    }
}

BOOL CTYXPropPageLampDataAllgemein::OnInitDialog()
{
    CTYXPropPageText::OnInitDialog();
    ShowDimmable();
    return TRUE;
}

void CTYXPropPageLampDataAllgemein::ShowDimmable()
{
    // Checked only for a value above 0; with no holder the box is cleared, and before the control
    // exists nothing is done.
    if (m_btnDimmable.GetSafeHwnd())
        m_btnDimmable.SetCheck(m_pHolder && m_pHolder->GetDimmable() > 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CTYXPropPageLampDataAllgemein::EnableNumbers(BOOL enable)
{
    for (const NumberMember& n : kNumbers)
        if (CWnd* edit = GetDlgItem(n.control)) edit->EnableWindow(enable);
    if (m_btnDimmable.GetSafeHwnd()) m_btnDimmable.EnableWindow(enable);
}

void CTYXPropPageLampDataAllgemein::BeginAddLanguage()
{
    CTYXPropPageText::BeginAddLanguage();
    // The base may decline to enter the mode; the numbers are disabled only when it did.
    if (!IsAddingLanguage()) return;
    EnableNumbers(FALSE);
    if (CWnd* combo = GetDlgItem(IDC_TEXT_LANGUAGE)) combo->SetFocus();
}

void CTYXPropPageLampDataAllgemein::EndAddLanguage()
{
    CTYXPropPageText::EndAddLanguage();
    EnableNumbers(TRUE);
}

void CTYXPropPageLampDataAllgemein::Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code)
{
    if (!unit || !m_pHolder || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    const MemberBit own = NumberBits() | Bit::Dimmable;
    if (code == kCodeMemberChanged && (mask & own)) {
        // A unit naming Dimmable refreshes only the check box and returns, leaving the numbers and
        // texts as shown.
        if (mask & Bit::Dimmable) {
            ShowDimmable();
            return;
        }
        // Only the numbers whose bits the unit names are reread; the others keep their shown
        // values.
        for (int i = 0; i < kNumberCount; ++i)
            if (mask & kNumbers[i].bit) m_values[i] = kNumbers[i].read(*m_pHolder);
        ShowFields();
    } else if (code == kCodeShowMember && (mask & own)) {
        // The add-language mode is left first, since it keeps the numeric edits disabled.
        if (IsAddingLanguage()) EndAddLanguage();
        // Each named edit takes the focus in kNumbers order, so with several bits the last one
        // keeps it.
        for (const NumberMember& n : kNumbers)
            if (mask & n.bit)
                if (CWnd* edit = GetDlgItem(n.control)) edit->SetFocus();
        if ((mask & Bit::Dimmable) && m_btnDimmable.GetSafeHwnd()) m_btnDimmable.SetFocus();
    }
    // Text bits go on to the base whatever the code.
    if (mask & CTYXPropPageText::GetMemberMask()) CTYXPropPageText::Update(sender, unit, code);
}

std::unique_ptr<CCommand> CTYXPropPageLampDataAllgemein::MakeTextCommand(const std::u16string& text,
                                                                       MemberBit member, LANGID language)
{
    auto command = std::make_unique<CCmdForTextInLampData>();
    // A failed init gives null rather than a half-set command.
    if (command->InitCommandWithParam(m_pHolder, text, static_cast<LONG>(member), language, kMergeWindow) != S_OK)
        return nullptr;
    return command;
}

std::unique_ptr<CTextContainer> CTYXPropPageLampDataAllgemein::NewText() const
{
    return std::make_unique<CTextInLampData>();
}

std::unique_ptr<CCommand> CTYXPropPageLampDataAllgemein::MakeAddLanguage(std::unique_ptr<CTextContainer> text)
{
    // Only a CTextInLampData is taken; for any other container null is returned and the container
    // is freed with text.
    std::unique_ptr<CTextInLampData> typed(dynamic_cast<CTextInLampData*>(text.get()));
    if (!typed) return nullptr;
    // typed now owns the object, so text gives it up without freeing it.
    text.release();
    auto command = std::make_unique<CCmdAddLanguageLampData>();
    if (command->SetHolder(m_pHolder) != S_OK) return nullptr;
    command->SetObject(std::move(typed));
    command->SetDirection(TRUE);
    return command;
}

void CTYXPropPageLampDataAllgemein::OnClickedDimmable()
{
    if (!m_pHolder || IsLoading()) return;
    const LONG state = m_btnDimmable.GetCheck() == BST_CHECKED ? 1 : 0;
    // Compared as zero against non-zero, so a holder value above 1 counts as checked and no
    // command is issued for it.
    if ((state != 0) == (m_pHolder->GetDimmable() != 0)) return;
    auto command = std::make_unique<CCmdForLongLampData>();
    command->InitCommand(m_pHolder, state, static_cast<LONG>(Bit::Dimmable), kMergeWindow);
    if (ExecuteCommand(std::move(command)) != S_OK) {
        // After a refusal the box is reset from the holder.
        AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
        ShowDimmable();
    }
}

void CTYXPropPageLampDataAllgemein::OnKillFocusNumber(UINT id)
{
    // Not from a page that is being taken away (its object deleted).
    if (!m_pHolder || IsLoading() || IsAddingLanguage() || !IsWindowVisible() || !IsUserChanged(static_cast<int>(id)))
        return;
    int i = 0;
    while (i < kNumberCount && kNumbers[i].control != static_cast<int>(id)) ++i;
    if (i == kNumberCount) return;
    const NumberMember& member = kNumbers[i];
    const HRESULT checked = member.integer ? OnIntegerEditKillFocus(this, member.control)
                                           : OnNumberEditKillFocus(this, member.control);
    // A result of 1 from the check leaves the edit and the stored value as they are; any other
    // failure shows the holder's value again.
    if (checked == 1) return;
    const double held = member.read(*m_pHolder);
    if (checked != S_OK) {
        m_values[i] = held;
        ShowFields();
        return;
    }
    std::u16string text;
    GetDlgItemText(member.control, text);
    double value = 0;
    long long whole = 0;
    // Whole numbers must lie in the 32-bit range; for example "12" gives whole 12, and value 12.0
    // for the comparison below.
    const bool number = member.integer ? ui::ParseDialogInt(text, INT32_MIN, INT32_MAX, &whole)
                                       : ui::ParseDialogDouble(text, &value);
    if (!number) {
        // A decimal text beyond what a double holds.
        AfxMessageBox(kMsgNotValidValue, MB_OK);
        m_values[i] = held;
        ShowFields();
        return;
    }
    if (member.integer) value = static_cast<double>(whole);
    // A whole number must equal the held one exactly; a double matching at five decimals issues no
    // command and leaves the text as typed.
    if (member.integer ? value == held : IsEqualValue(value, held, kFiveDecimals)) return;
    // Stored first so ShowFields shows it; a refusal replaces it with the holder's value.
    m_values[i] = value;
    std::unique_ptr<CCommand> command;
    if (member.integer) {
        auto c = std::make_unique<CCmdForLongLampData>();
        c->InitCommand(m_pHolder, static_cast<LONG>(whole), static_cast<LONG>(member.bit), kMergeWindow);
        command = std::move(c);
    } else {
        auto c = std::make_unique<CCmdForDoubleLampData>();
        c->InitCommand(m_pHolder, value, static_cast<LONG>(member.bit), kMergeWindow);
        command = std::move(c);
    }
    if (ExecuteCommand(std::move(command)) != S_OK) {
        AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
        m_values[i] = member.read(*m_pHolder);
    }
    ShowFields();
}
