/*
 * Edits a photometric object's general data. Four text edits, seven number edits and a symmetry
 * combo each turn a change into an undoable command. Maximum intensity, its angles, the cutoff
 * angles, direct ratios and half-value angles are only shown. The three command classes map the
 * command's member bit to the holder's getter and setter, so a page handler only names the bit.
 * The page copies holder values into its fields and writes numbers out through DoDataExchange,
 * reading them back only when an edit loses focus, while text edits send a command at every
 * change.
 */
#include "Tools/TYXEditor/pages/photometric_obj_general.h"

#include <cmath>
#include <utility>

#include "Tools/TYXEditor/pages/decimal_edit.h"
#include "Tools/TYXEditor/res/dialogs/PhotometricObjGeneral.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"
#include "platform/win/number_text.h"

using bit = PhotometricObjMemberBit;

// ---- commands ----

HRESULT CCmdForStringPhotometricObj::Do()
{
    using H = CTYXHolderPhotometricObj;
    // Each entry pairs a member bit with the holder's getter and setter; ExchangeMember is given
    // E_INVALIDARG as the result for a bit outside the table.
    static constexpr CHolderMember<H, std::u16string, const std::u16string&> members[] = {
        {bit::Manufacturer, &H::GetManufacturer, &H::SetManufacturer},
        {bit::Name, &H::GetName, &H::SetName},
        {bit::MeasureProtocol, &H::GetMeasureProtocol, &H::SetMeasureProtocol},
        {bit::URL, &H::GetURL, &H::SetURL},
    };
    return ExchangeMember(members, E_INVALIDARG);
}

HRESULT CCmdForLongPhotometricObj::Do()
{
    using H = CTYXHolderPhotometricObj;
    // Symmetry is the only long member; any other bit is refused before the holder is touched.
    if (static_cast<MemberBit>(GetMemberId()) != bit::Symmetry) return E_INVALIDARG;
    return Exchange([](const H& h) { return h.GetSymmetry(); }, [](H& h, LONG v) { return h.SetSymmetry(v); });
}

HRESULT CCmdForDoublePhotometricObj::Do()
{
    using H = CTYXHolderPhotometricObj;
    // Only these seven numbers can be changed by command. The maximum intensity and the cutoffs
    // shown on the page have no entry.
    static constexpr CHolderMember<H, double> members[] = {
        {bit::Eta, &H::GetEta, &H::SetEta},
        {bit::EtaA, &H::GetEtaA, &H::SetEtaA},
        {bit::EtaB, &H::GetEtaB, &H::SetEtaB},
        {bit::DeltaC, &H::GetDeltaC, &H::SetDeltaC},
        {bit::DeltaG, &H::GetDeltaG, &H::SetDeltaG},
        {bit::CorrectionFactor, &H::GetCorrectionFactor, &H::SetCorrectionFactor},
        {bit::MeasureTilt, &H::GetMeasureTilt, &H::SetMeasureTilt},
    };
    return ExchangeMember(members, E_INVALIDARG);
}

// ---- page ----

IMPLEMENT_DYNCREATE(CTYXPropPagePhotometricObjAllgemein, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPagePhotometricObjAllgemein, CTYXPropertyPage)
    // The four text edits are the only edits from the manufacturer to the
    // URL, the seven number edits the only ones from Eta to the tilt.
    ON_CONTROL_RANGE(EN_CHANGE, IDC_PO_MANUFACTURER, IDC_PO_URL, &CTYXPropPagePhotometricObjAllgemein::OnChangeText)
    ON_CONTROL_RANGE(EN_KILLFOCUS, IDC_PO_ETA, IDC_PO_MEASURE_TILT,
                     &CTYXPropPagePhotometricObjAllgemein::OnKillFocusNumber)
    ON_CBN_SELCHANGE(IDC_PO_SYMMETRY, &CTYXPropPagePhotometricObjAllgemein::OnSelChangeSymmetry)
END_MESSAGE_MAP()

namespace {

constexpr LONG kMergeWindow = 1000;
// The symmetry texts 190 to 194 stand for the symmetries 0 to 4.
constexpr UINT kFirstSymmetryText = 190;
// Item data of the symmetry entries, in the order of their texts.
constexpr LONG kSymmetries[] = {0, 1, 2, 3, 4};

// A show request focuses the text edits in this order, before the symmetry combo and the number
// edits.
constexpr std::pair<int, MemberBit> kTextEdits[] = {
    {IDC_PO_MANUFACTURER, bit::Manufacturer},
    {IDC_PO_NAME, bit::Name},
    {IDC_PO_MEASURE_PROTOCOL, bit::MeasureProtocol},
    {IDC_PO_URL, bit::URL},
};

// The number edits in the order in which a hint focuses them.
constexpr std::pair<int, MemberBit> kNumberEdits[] = {
    {IDC_PO_ETA, bit::Eta},
    {IDC_PO_ETAA, bit::EtaA},
    {IDC_PO_ETAB, bit::EtaB},
    {IDC_PO_DELTAC, bit::DeltaC},
    {IDC_PO_DELTAG, bit::DeltaG},
    {IDC_PO_MEASURE_TILT, bit::MeasureTilt},
    {IDC_PO_CORRECTION_FACTOR, bit::CorrectionFactor},
};

// Finds the edit's bit by a linear search and gives 0 for an unlisted id. Callers avoid that by
// first getting a non-null field for the same id.
template <std::size_t N>
MemberBit BitOf(const std::pair<int, MemberBit> (&edits)[N], int id)
{
    for (const auto& [edit, member] : edits)
        if (edit == id) return member;
    return 0;
}

// The efficiencies show three decimals and compare at five; the other
// numbers show fifteen digits and compare exactly.
bool IsEfficiency(int id) { return id == IDC_PO_ETA || id == IDC_PO_ETAA || id == IDC_PO_ETAB; }

// "%.3f" whatever the locale.
std::u16string Fixed3(double value) { return FixedText16(value, 3); }

}  // namespace

CTYXPropPagePhotometricObjAllgemein::CTYXPropPagePhotometricObjAllgemein()
    : CTYXPropertyPage(IDD_PROPPAGE_PHOTOMETRICOBJ_GENERAL)
{
}

CTYXPropPagePhotometricObjAllgemein::~CTYXPropPagePhotometricObjAllgemein() = default;

// Twelve bits: symmetry, the four texts and the seven numbers, that is, every member this page can
// focus.
MemberBit CTYXPropPagePhotometricObjAllgemein::GetMemberMask() const
{
    MemberBit mask = bit::Symmetry;
    for (const auto& [edit, member] : kTextEdits) mask |= member;
    for (const auto& [edit, member] : kNumberEdits) mask |= member;
    return mask;
}

// Adds the shown-only values, so a change to them refreshes the page, but a show request for them
// alone is not taken.
MemberBit CTYXPropPagePhotometricObjAllgemein::GetUpdateMask() const
{
    return GetMemberMask() | bit::IMax | bit::CutoffBelow | bit::CutoffAbove;
}

// Null for any id other than the four text edits; OnChangeText relies on this to ignore other
// controls.
std::u16string* CTYXPropPagePhotometricObjAllgemein::TextField(int id)
{
    switch (id) {
    case IDC_PO_MANUFACTURER:
        return &m_strManufacturer;
    case IDC_PO_NAME:
        return &m_strName;
    case IDC_PO_MEASURE_PROTOCOL:
        return &m_strMeasureProtocol;
    case IDC_PO_URL:
        return &m_strURL;
    default:
        return nullptr;
    }
}

// An unlisted id yields the URL, so only kTextEdits ids may be passed.
std::u16string CTYXPropPagePhotometricObjAllgemein::HolderText(int id) const
{
    if (!m_pHolder) return {};
    switch (id) {
    case IDC_PO_MANUFACTURER:
        return m_pHolder->GetManufacturer();
    case IDC_PO_NAME:
        return m_pHolder->GetName();
    case IDC_PO_MEASURE_PROTOCOL:
        return m_pHolder->GetMeasureProtocol();
    default:
        return m_pHolder->GetURL();
    }
}

double* CTYXPropPagePhotometricObjAllgemein::NumberField(int id)
{
    switch (id) {
    case IDC_PO_ETA:
        return &m_dEta;
    case IDC_PO_ETAA:
        return &m_dEtaA;
    case IDC_PO_ETAB:
        return &m_dEtaB;
    case IDC_PO_DELTAC:
        return &m_dDeltaC;
    case IDC_PO_DELTAG:
        return &m_dDeltaG;
    case IDC_PO_CORRECTION_FACTOR:
        return &m_dCorrectionFactor;
    case IDC_PO_MEASURE_TILT:
        return &m_dMeasureTilt;
    default:
        return nullptr;
    }
}

// An unlisted id yields the measure tilt, so only kNumberEdits ids may be passed.
double CTYXPropPagePhotometricObjAllgemein::HolderNumber(int id) const
{
    if (!m_pHolder) return 0;
    switch (id) {
    case IDC_PO_ETA:
        return m_pHolder->GetEta();
    case IDC_PO_ETAA:
        return m_pHolder->GetEtaA();
    case IDC_PO_ETAB:
        return m_pHolder->GetEtaB();
    case IDC_PO_DELTAC:
        return m_pHolder->GetDeltaC();
    case IDC_PO_DELTAG:
        return m_pHolder->GetDeltaG();
    case IDC_PO_CORRECTION_FACTOR:
        return m_pHolder->GetCorrectionFactor();
    default:
        return m_pHolder->GetMeasureTilt();
    }
}

// Fills only the fields; the controls follow at the next data exchange.
void CTYXPropPagePhotometricObjAllgemein::LoadFields()
{
    for (const auto& [edit, member] : kTextEdits) *TextField(edit) = HolderText(edit);
    for (const auto& [edit, member] : kNumberEdits) *NumberField(edit) = HolderNumber(edit);
}

HRESULT CTYXPropPagePhotometricObjAllgemein::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    m_pHolder = viewHolder ? dynamic_cast<CTYXHolderPhotometricObj*>(viewHolder->GetHolder()) : nullptr;
    if (m_pHolder) LoadFields();
    return S_OK;
}

void CTYXPropPagePhotometricObjAllgemein::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_PO_SYMMETRY, m_cbSymmetry);
    DDX_Control(dx, IDC_PO_HALF_VALUE_ANGLES, m_lbHalfValueAngles);
    DDX_Control(dx, IDC_PO_DIRECT_RATIOS, m_lbDirectRatios);
    // Text edits are exchanged both ways: a save copies each edit's text into its field.
    for (const auto& [edit, member] : kTextEdits) DDX_Text(dx, edit, *TextField(edit));
    // The numbers are only written here: each edit is read by its handler
    // when the user leaves it, so that a text the page wrote (three decimals
    // of an efficiency, fifteen digits of the others) never replaces the
    // value the object holds.
    if (dx->m_bSaveAndValidate) return;
    for (const auto& [edit, member] : kNumberEdits) {
        double& field = *NumberField(edit);
        if (!IsEfficiency(edit)) {
            DDX_Text(dx, edit, field);
            continue;
        }
        // Example: an efficiency of 0.85 gives "0.850". The edit is written only when it shows
        // something else, so a text that already matches is left alone.
        const std::u16string text = Fixed3(field);
        std::u16string shown;
        GetDlgItemText(edit, shown);
        if (shown != text) SetDlgItemText(edit, text.c_str());
    }
}

BOOL CTYXPropPagePhotometricObjAllgemein::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    Loading loading(*this);
    ShowSymmetry(TRUE);
    ShowIMax();
    ShowCIMax();
    ShowGIMax();
    ShowCutoffAbove();
    ShowCutoffBelow();
    FillDirectRatios();
    FillHalfValueAngles();
    return TRUE;
}

// -1.0 means unknown only when emptyWhenUnknown is set. A CIMax of -1.0, also passed when there is
// no holder, shows an empty edit, while an IMax of -1.0 shows "-1.000".
void CTYXPropPagePhotometricObjAllgemein::ShowNumber(int id, double value, bool emptyWhenUnknown)
{
    if (!GetSafeHwnd()) return;
    Loading loading(*this);
    SetDlgItemText(id, emptyWhenUnknown && value == -1.0 ? u"" : Fixed3(value).c_str());
}

void CTYXPropPagePhotometricObjAllgemein::ShowIMax()
{
    ShowNumber(IDC_PO_IMAX, m_pHolder ? m_pHolder->GetIMax() : 0, false);
}

void CTYXPropPagePhotometricObjAllgemein::ShowCIMax()
{
    ShowNumber(IDC_PO_CIMAX, m_pHolder ? m_pHolder->GetCIMax() : -1.0, true);
}

void CTYXPropPagePhotometricObjAllgemein::ShowGIMax()
{
    ShowNumber(IDC_PO_GIMAX, m_pHolder ? m_pHolder->GetGIMax() : -1.0, true);
}

void CTYXPropPagePhotometricObjAllgemein::ShowCutoffAbove()
{
    ShowNumber(IDC_PO_CUTOFF_ABOVE, m_pHolder ? m_pHolder->GetCutoffAbove() : 0, false);
}

void CTYXPropPagePhotometricObjAllgemein::ShowCutoffBelow()
{
    ShowNumber(IDC_PO_CUTOFF_BELOW, m_pHolder ? m_pHolder->GetCutoffBelow() : 0, false);
}

void CTYXPropPagePhotometricObjAllgemein::ShowSymmetry(BOOL fill)
{
    if (!m_cbSymmetry.GetSafeHwnd()) return;
    if (fill) FillComboFromStrings(&m_cbSymmetry, kFirstSymmetryText, kSymmetries);
    const auto symmetry = static_cast<DWORD_PTR>(m_pHolder ? m_pHolder->GetSymmetry() : 0);
    SelectComboItemByData(&m_cbSymmetry, &symmetry);
}

// The list is cleared before the holder check, so without a holder it stays empty. A ratio the
// holder lacks shows as 0.000, which keeps one row per index up to kDirectRatioCount.
void CTYXPropPagePhotometricObjAllgemein::FillDirectRatios()
{
    if (!m_lbDirectRatios.GetSafeHwnd()) return;
    m_lbDirectRatios.ResetContent();
    if (!m_pHolder) return;
    for (int i = 0; i < CTYXHolderPhotometricObj::kDirectRatioCount; ++i) {
        const double* ratio = m_pHolder->GetDirectRatio(i);
        m_lbDirectRatios.AddString(Fixed3(ratio ? *ratio : 0).c_str());
    }
}

// One row per angle, in the holder's order, each with three decimals; an empty sequence leaves the
// list empty.
void CTYXPropPagePhotometricObjAllgemein::FillHalfValueAngles()
{
    if (!m_lbHalfValueAngles.GetSafeHwnd()) return;
    m_lbHalfValueAngles.ResetContent();
    if (!m_pHolder) return;
    for (double angle : m_pHolder->GetHalfValueAngles()) m_lbHalfValueAngles.AddString(Fixed3(angle).c_str());
}

void CTYXPropPagePhotometricObjAllgemein::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    if (!unit || !m_pHolder || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    if (code == kCodeMemberChanged) {
        if ((mask & GetUpdateMask()) == 0) return;
        // Each shown-only value is rewritten only when its own bit changed.
        if (mask & bit::Symmetry) ShowSymmetry(FALSE);
        if (mask & bit::IMax) ShowIMax();
        if (mask & bit::CutoffAbove) ShowCutoffAbove();
        if (mask & bit::CutoffBelow) ShowCutoffBelow();
        for (const auto& [edit, member] : kTextEdits)
            if ((mask & member) && *TextField(edit) != HolderText(edit)) *TextField(edit) = HolderText(edit);
        for (const auto& [edit, member] : kNumberEdits)
            if (mask & member) *NumberField(edit) = HolderNumber(edit);
        ShowFields();
        return;
    }
    if (code != kCodeShowMember || (mask & GetMemberMask()) == 0) return;
    // A later control takes the focus from an earlier one.
    auto focus = [this](int id) {
        if (CWnd* control = GetDlgItem(id)) control->SetFocus();
    };
    // Focus runs through the text edits, then symmetry, then the numbers. For example, a hint for
    // Name and Eta ends on Eta.
    for (const auto& [edit, member] : kTextEdits)
        if (mask & member) focus(edit);
    if (mask & bit::Symmetry) focus(IDC_PO_SYMMETRY);
    for (const auto& [edit, member] : kNumberEdits)
        if (mask & member) focus(edit);
}

// EN_CHANGE arrives at each keystroke and also when the page writes the text itself. Comparing
// with the holder's text keeps the page's own writes from becoming commands, while each differing
// keystroke sends one.
void CTYXPropPagePhotometricObjAllgemein::OnChangeText(UINT id)
{
    const int edit = static_cast<int>(id);
    std::u16string* field = TextField(edit);
    if (!m_pHolder || !field) return;
    std::u16string text;
    GetDlgItemText(edit, text);
    if (text == HolderText(edit)) return;
    // The field is not written here; Update copies the holder's text into it.
    auto command = std::make_unique<CCmdForStringPhotometricObj>();
    command->InitCommand(m_pHolder, text, static_cast<LONG>(BitOf(kTextEdits, edit)), kMergeWindow);
    // A refusal is not told; the next refresh shows the holder's text.
    ExecuteCommand(std::move(command));
}

// Unlike a refused number, a refused symmetry is not told.
void CTYXPropPagePhotometricObjAllgemein::OnSelChangeSymmetry()
{
    if (!m_pHolder) return;
    const int selected = m_cbSymmetry.GetCurSel();
    if (selected < 0) return;
    const auto symmetry = static_cast<LONG>(m_cbSymmetry.GetItemData(selected));
    if (symmetry == m_pHolder->GetSymmetry()) return;
    auto command = std::make_unique<CCmdForLongPhotometricObj>();
    command->InitCommand(m_pHolder, symmetry, static_cast<LONG>(bit::Symmetry), kMergeWindow);
    ExecuteCommand(std::move(command));
}

void CTYXPropPagePhotometricObjAllgemein::OnKillFocusNumber(UINT id)
{
    const int edit = static_cast<int>(id);
    double* field = NumberField(edit);
    if (!m_pHolder || !field) return;
    double typed = 0;
    // kNothing keeps both field and text. kRestore shows the holder's value again.
    switch (ReadTypedDecimal(this, edit, &typed)) {
    case TypedNumber::kNothing:
        return;
    case TypedNumber::kRestore:
        *field = HolderNumber(edit);
        break;
    case TypedNumber::kValue: {
        *field = typed;
        const double held = HolderNumber(edit);
        // Efficiencies compare at five decimals, so leaving an unchanged "0.850" does not replace
        // a held 0.8500004. The other numbers are shown with fifteen digits and must match
        // exactly.
        if (IsEfficiency(edit) ? IsEqualValue(*field, held, -1) != FALSE : *field == held) return;
        auto command = std::make_unique<CCmdForDoublePhotometricObj>();
        command->InitCommand(m_pHolder, *field, static_cast<LONG>(BitOf(kNumberEdits, edit)), kMergeWindow);
        // A refused value is told, and the field returns to the holder's value for ShowFields to
        // show.
        if (ExecuteCommand(std::move(command)) != S_OK) {
            AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
            *field = HolderNumber(edit);
        }
        break;
    }
    }
    ShowFields();
}
