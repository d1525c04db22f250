/*
 * Edits the general data of a product holder. Each user edit becomes a command made in Issue
 * (string, long or double) or in OnClickedLoadM4D (3D model) and run through ExecuteCommand. The
 * command's Do picks the holder's getter and setter by member id. Holder changes come back through
 * Update, which refreshes only the parts whose member bit is set, mostly only where the shown
 * value differs from the holder's. A product's time stamp is a packed BCD date that the two free
 * functions convert to and from the date picker's time value.
 */
#include "Tools/TYXEditor/pages/product_general.h"

#include <ctime>
#include <vector>

#include "Tools/TYXEditor/binding/texts.h"
#include "Tools/TYXEditor/pages/currency_table.h"
#include "Tools/TYXEditor/pages/decimal_edit.h"
#include "Tools/TYXEditor/res/dialogs/ProductGeneral.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"

// ---- commands ----

HRESULT CCmdForStringInProduct::Do()
{
    using H = CTYXHolderProduct;
    using S = std::u16string;
    // An unknown member fails with E_FAIL here, while the long and double commands below answer
    // S_OK for one and change nothing.
    switch (GetMemberId()) {
    case kProductManufacturer:
        return Exchange([](const H& h) { return h.GetManufacturer(); },
                        [](H& h, const S& v) { return h.SetManufacturer(v); });
    case kProductCurrency:
        return Exchange([](const H& h) { return h.GetCurrency(); }, [](H& h, const S& v) { return h.SetCurrency(v); });
    default:
        return E_FAIL;
    }
}

HRESULT CCmdForLongInProduct::Do()
{
    using H = CTYXHolderProduct;
    switch (GetMemberId()) {
    case kProductType:
        return Exchange([](const H& h) { return h.GetType(); }, [](H& h, LONG v) { return h.SetType(v); });
    case kProductArticleID:
        return Exchange([](const H& h) { return h.GetArticleID(); }, [](H& h, LONG v) { return h.SetArticleID(v); });
    case kProductTimeStamp:
        return Exchange([](const H& h) { return h.GetTimeStamp(); }, [](H& h, LONG v) { return h.SetTimeStamp(v); });
    case kProductCountry:
        return Exchange([](const H& h) { return h.GetCountry(); }, [](H& h, LONG v) { return h.SetCountry(v); });
    case kProductLanguage:
        return Exchange([](const H& h) { return h.GetLanguage(); }, [](H& h, LONG v) { return h.SetLanguage(v); });
    case kProductReferencePlane:
        return Exchange([](const H& h) { return h.GetReferencePlane(); },
                        [](H& h, LONG v) { return h.SetReferencePlane(v); });
    case kProductSavePictures:
        return Exchange([](const H& h) { return h.GetSavePictures(); },
                        [](H& h, LONG v) { return h.SetSavePictures(v); });
    default:
        // A member id not listed answers S_OK and leaves the holder untouched.
        return S_OK;
    }
}

HRESULT CCmdForDoubleProduct::Do()
{
    using H = CTYXHolderProduct;
    // The gross price is the only double member; any other id is answered S_OK without a change.
    if (GetMemberId() != static_cast<LONG>(kProductGrossPrice)) return S_OK;
    return Exchange([](const H& h) { return h.GetGrossPrice(); }, [](H& h, double v) { return h.SetGrossPrice(v); });
}

HRESULT CCmdFor3dModelProduct::Do()
{
    // Unlike the other commands this one calls the setter directly with the command's value; a
    // missing holder gives E_UNEXPECTED.
    CTYXHolderProduct* holder = GetHolder();
    if (!holder) return E_UNEXPECTED;
    return holder->SetM4DFile(Value());
}

// ---- time stamps ----

namespace {

// The hexadecimal digits of a BCD field read as a decimal number, up to the
// first digit above 9.
int DecimalOfBcd(DWORD field, int digits)
{
    // Digits are read from the highest nibble down, e.g. 0x4321 with 4 digits gives 4321, while
    // 0x1A with 2 digits gives 1 because A stops the loop.
    int value = 0;
    for (int i = digits - 1; i >= 0; --i) {
        const DWORD digit = (field >> (4 * i)) & 0xF;
        if (digit > 9) break;
        value = value * 10 + static_cast<int>(digit);
    }
    return value;
}

DWORD BcdOf(int value, int digits)
{
    DWORD bcd = 0;
    for (int i = 0; i < digits; ++i) {
        // Each decimal digit goes into its own nibble, lowest first; digits beyond the count are
        // dropped, e.g. 123 with 2 digits gives 0x23.
        bcd |= static_cast<DWORD>(value % 10) << (4 * i);
        value /= 10;
    }
    return bcd;
}

}  // namespace

HRESULT ProductTimeStampToTime(LONG stamp, LONGLONG* time)
{
    if (!time) return E_POINTER;
    const auto bits = static_cast<DWORD>(stamp);
    // The stamp holds the year in BCD in the upper 16 bits, the month in bits 8 to 15 and the day
    // in the low 8; an empty upper half means year 2000, and a zero month or day counts as 1.
    const int year = bits <= 0xFFFF ? 2000 : DecimalOfBcd(bits >> 16, 4);
    const DWORD monthBits = (bits >> 8) & 0xFF;
    const DWORD dayBits = bits & 0xFF;
    const int month = monthBits == 0 ? 1 : DecimalOfBcd(monthBits, 2);
    const int day = dayBits == 0 ? 1 : DecimalOfBcd(dayBits, 2);
    // Only ranges are checked, so day 31 in a shorter month passes and mktime carries it into the
    // next month.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) return E_FAIL;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    // tm_isdst = -1 lets mktime decide on daylight saving itself; the result is local midnight of
    // that day.
    t.tm_isdst = -1;
    const std::time_t local = std::mktime(&t);
    // A date that mktime cannot represent gives E_INVALIDARG rather than E_FAIL.
    if (local == static_cast<std::time_t>(-1)) return E_INVALIDARG;
    *time = static_cast<LONGLONG>(local);
    return S_OK;
}

LONG ProductTimeStampOfTime(LONGLONG time)
{
    const auto v = static_cast<std::time_t>(time);
    std::tm t{};
    // A time localtime_r cannot convert gives 0, which OnDateTimeChange refuses to issue.
    if (!localtime_r(&v, &t)) return 0;
    const int year = t.tm_year + 1900;
    // Only years that fit four BCD digits are packed; others give 0.
    if (year < 0 || year > 9999) return 0;
    // Packs the layout ProductTimeStampToTime reads, e.g. month 7 and day 9 give low 16 bits of
    // 0x0709.
    return static_cast<LONG>((BcdOf(year, 4) << 16) | (BcdOf(t.tm_mon + 1, 2) << 8) | BcdOf(t.tm_mday, 2));
}

// ---- combo helpers ----

void RemoveEmptyComboEntry(CComboBox* combo)
{
    // Only index 0 is checked, so only an empty entry placed first is removed.
    if (!combo || combo->GetCount() <= 0) return;
    std::u16string text;
    combo->GetLBText(0, text);
    if (text.empty()) combo->DeleteString(0);
}

void SelectEmptyComboEntry(CComboBox* combo)
{
    if (!combo) return;
    std::u16string text;
    // An empty entry is added when the box is empty or its first entry has text; SetCurSel(0) then
    // selects it only when it lands first, as it does in the sorted currency-country box.
    if (combo->GetCount() <= 0 || (combo->GetLBText(0, text), !text.empty())) combo->AddString(u"");
    combo->SetCurSel(0);
}

// ---- page ----

IMPLEMENT_DYNCREATE(CTYXPropPageProductAllgemein, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageProductAllgemein, CTYXPropertyPage)
    ON_BN_CLICKED(IDC_PRODUCT_INTERIOR, &CTYXPropPageProductAllgemein::OnClickedType)
    ON_BN_CLICKED(IDC_PRODUCT_EXTERIOR, &CTYXPropPageProductAllgemein::OnClickedType)
    ON_NOTIFY(DTN_DATETIMECHANGE, IDC_PRODUCT_TIMESTAMP, &CTYXPropPageProductAllgemein::OnDateTimeChange)
    ON_EN_CHANGE(IDC_PRODUCT_MANUFACTURER, &CTYXPropPageProductAllgemein::OnChangeManufacturer)
    ON_EN_CHANGE(IDC_PRODUCT_ARTICLEID, &CTYXPropPageProductAllgemein::OnChangeArticleId)
    ON_EN_CHANGE(IDC_PRODUCT_COUNTRY, &CTYXPropPageProductAllgemein::OnChangeCountry)
    ON_EN_CHANGE(IDC_PRODUCT_GROSSPRICE, &CTYXPropPageProductAllgemein::OnChangeGrossPrice)
    ON_EN_CHANGE(IDC_PRODUCT_CURRENCY, &CTYXPropPageProductAllgemein::OnChangeCurrency)
    ON_EN_KILLFOCUS(IDC_PRODUCT_ARTICLEID, &CTYXPropPageProductAllgemein::OnKillFocusArticleId)
    ON_EN_KILLFOCUS(IDC_PRODUCT_COUNTRY, &CTYXPropPageProductAllgemein::OnKillFocusCountry)
    ON_EN_KILLFOCUS(IDC_PRODUCT_GROSSPRICE, &CTYXPropPageProductAllgemein::OnKillFocusGrossPrice)
    ON_EN_KILLFOCUS(IDC_PRODUCT_CURRENCY, &CTYXPropPageProductAllgemein::OnKillFocusCurrency)
    ON_CBN_SELCHANGE(IDC_PRODUCT_LANGUAGE, &CTYXPropPageProductAllgemein::OnSelChangeLanguage)
    ON_CBN_SELCHANGE(IDC_PRODUCT_CURRENCY_COUNTRY, &CTYXPropPageProductAllgemein::OnSelChangeCurrencyCountry)
    ON_BN_CLICKED(IDC_PRODUCT_HAS_M4D, &CTYXPropPageProductAllgemein::OnClickedHasM4D)
    ON_BN_CLICKED(IDC_PRODUCT_LOAD_M4D, &CTYXPropPageProductAllgemein::OnClickedLoadM4D)
END_MESSAGE_MAP()

namespace {
constexpr LONG kMergeWindow = 1000;
constexpr UINT kMsgOnlyThreeChars = 209;  // "Error: only 3 chars"
constexpr int kCurrencyLength = 3;
// The members the page shows; GetMemberMask returns them, and Update moves focus only for these.
// kProductM4DFile is not among them.
constexpr MemberBit kShownMembers = kProductManufacturer | kProductType | kProductArticleID | kProductTimeStamp |
                                     kProductCountry | kProductLanguage | kProductGrossPrice | kProductCurrency;

std::u16string Trimmed(const std::u16string& text)
{
    // Only space, tab, carriage return and line feed count as blank.
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    // All-blank text gives an empty string, because first meets last.
    return text.substr(first, last - first);
}
}  // namespace

CTYXPropPageProductAllgemein::CTYXPropPageProductAllgemein() : CTYXPropertyPage(IDD_PROPPAGE_PRODUCT_GENERAL) {}

CTYXPropPageProductAllgemein::~CTYXPropPageProductAllgemein() = default;

MemberBit CTYXPropPageProductAllgemein::GetMemberMask() const { return kShownMembers; }

HRESULT CTYXPropPageProductAllgemein::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    m_pHolder = viewHolder ? DYNAMIC_DOWNCAST(CTYXHolderProduct, viewHolder->GetHolder()) : nullptr;
    // With no product holder the fields keep their earlier values.
    if (m_pHolder) {
        m_strManufacturer = m_pHolder->GetManufacturer();
        m_nArticleId = m_pHolder->GetArticleID();
        m_nCountry = m_pHolder->GetCountry();
        m_dGrossPrice = m_pHolder->GetGrossPrice();
        m_strCurrency = m_pHolder->GetCurrency();
    }
    return S_OK;
}

void CTYXPropPageProductAllgemein::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Text(dx, IDC_PRODUCT_MANUFACTURER, m_strManufacturer);
    DDX_Text(dx, IDC_PRODUCT_ARTICLEID, m_nArticleId);
    DDX_Text(dx, IDC_PRODUCT_COUNTRY, m_nCountry);
    DDX_Text(dx, IDC_PRODUCT_GROSSPRICE, m_dGrossPrice);
    DDX_Control(dx, IDC_PRODUCT_TIMESTAMP, m_dtTimeStamp);
    DDX_Control(dx, IDC_PRODUCT_INTERIOR, m_btnInterior);
    DDX_Control(dx, IDC_PRODUCT_EXTERIOR, m_btnExterior);
    DDX_Control(dx, IDC_PRODUCT_LANGUAGE, m_cbLanguage);
    DDX_Control(dx, IDC_PRODUCT_CURRENCY_COUNTRY, m_cbCurrencyCountry);
    DDX_Text(dx, IDC_PRODUCT_CURRENCY, m_strCurrency);
    DDX_Control(dx, IDC_PRODUCT_HAS_M4D, m_btnHasM4D);
}

BOOL CTYXPropPageProductAllgemein::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    Loading loading(*this);
    ShowTimeStamp();
    ShowType();
    ShowVersion();
    ShowLanguage(TRUE);
    // The edit takes at most three characters; OnKillFocusCurrency accepts three or more after
    // trimming and asks about fewer.
    if (auto* currency = static_cast<CEdit*>(GetDlgItem(IDC_PRODUCT_CURRENCY))) currency->LimitText(kCurrencyLength);
    std::vector<std::u16string> countries;
    GetCurrencyCountries(countries);
    for (const std::u16string& country : countries) m_cbCurrencyCountry.AddString(country.c_str());
    // Must follow the AddString loop, because it selects the country by its name in the box.
    ShowCurrencyCountry();
    ShowHasM4D();
    return TRUE;
}

HRESULT CTYXPropPageProductAllgemein::TimeStampToTime(const LONG* stamp, LONGLONG* time) const
{
    if (!stamp) return E_POINTER;
    return ProductTimeStampToTime(*stamp, time);
}

HRESULT CTYXPropPageProductAllgemein::TimeToTimeStamp(const LONGLONG* time, LONG* stamp) const
{
    if (!time || !stamp) return E_POINTER;
    *stamp = ProductTimeStampOfTime(*time);
    return S_OK;
}

HRESULT CTYXPropPageProductAllgemein::ShowTimeStamp()
{
    if (!m_pHolder) return E_UNEXPECTED;
    const LONG stamp = m_pHolder->GetTimeStamp();
    LONGLONG time = 0;
    // A stamp that does not decode leaves the picker unchanged, and its error is returned.
    const HRESULT hr = TimeStampToTime(&stamp, &time);
    if (hr != S_OK) return hr;
    if (m_dtTimeStamp.GetSafeHwnd()) m_dtTimeStamp.SetTime(CTime(time));
    return S_OK;
}

void CTYXPropPageProductAllgemein::ShowType()
{
    const LONG type = m_pHolder ? m_pHolder->GetType() : 0;
    // Bit 1 is interior and bit 2 exterior, and both or neither may be set; ReadType builds the
    // same bits back from the buttons.
    if (m_btnInterior.GetSafeHwnd()) m_btnInterior.SetCheck((type & 1) ? BST_CHECKED : BST_UNCHECKED);
    if (m_btnExterior.GetSafeHwnd()) m_btnExterior.SetCheck((type & 2) ? BST_CHECKED : BST_UNCHECKED);
}

LONG CTYXPropPageProductAllgemein::ReadType() const
{
    LONG type = 0;
    if (m_btnInterior.GetSafeHwnd() && m_btnInterior.GetCheck() == BST_CHECKED) type |= 1;
    if (m_btnExterior.GetSafeHwnd() && m_btnExterior.GetCheck() == BST_CHECKED) type |= 2;
    return type;
}

void CTYXPropPageProductAllgemein::ShowVersion()
{
    const auto version = static_cast<DWORD>(m_pHolder ? m_pHolder->GetTYXVersion() : 0);
    Loading loading(*this);
    // The upper 16 bits are the major number and the lower the minor, e.g. 0x00020005 shows as
    // 2.5.
    const std::u16string text = ui::FormatDialogInt(version >> 16) + u"." + ui::FormatDialogInt(version & 0xFFFF);
    SetDlgItemText(IDC_PRODUCT_VERSION, text.c_str());
}

void CTYXPropPageProductAllgemein::ShowLanguage(BOOL fill)
{
    if (!m_cbLanguage.GetSafeHwnd()) return;
    if (fill) {
        std::vector<LANGID> ids;
        GetAllLanguageIds(ids);
        for (const LANGID id : ids) {
            std::u16string name;
            // Languages whose name cannot be got are left out of the box.
            if (GetLanguageName(id, name) != S_OK) continue;
            const int index = m_cbLanguage.AddString(name.c_str());
            // Item data holds the LANGID, so a selection maps back to the language without parsing
            // its name.
            if (index >= 0) m_cbLanguage.SetItemData(index, id);
        }
    }
    const auto language = static_cast<DWORD_PTR>(m_pHolder ? m_pHolder->GetLanguage() : 0);
    SelectComboItemByData(&m_cbLanguage, &language);
}

void CTYXPropPageProductAllgemein::ShowCurrencyCountry()
{
    if (!m_cbCurrencyCountry.GetSafeHwnd()) return;
    std::u16string country;
    if (FindCountryByCurrencyCode(m_strCurrency, country) == S_OK) {
        RemoveEmptyComboEntry(&m_cbCurrencyCountry);
        // The box is sorted: an exact match comes before longer names.
        if (m_cbCurrencyCountry.SelectString(-1, country.c_str()) >= 0) return;
    }
    // Reached when the code has no country or the country is not in the box: the empty entry is
    // selected.
    SelectEmptyComboEntry(&m_cbCurrencyCountry);
}

void CTYXPropPageProductAllgemein::ShowHasM4D()
{
    if (m_btnHasM4D.GetSafeHwnd())
        m_btnHasM4D.SetCheck(m_pHolder && m_pHolder->GetHasM4D() > 0 ? BST_CHECKED : BST_UNCHECKED);
}

template <class C, class T>
bool CTYXPropPageProductAllgemein::Issue(const T& value, MemberBit member)
{
    auto command = std::make_unique<C>();
    command->InitCommand(m_pHolder, value, static_cast<LONG>(member), kMergeWindow);
    // A result other than S_OK shows the refusal message and returns false, and each caller then
    // shows the holder's value again.
    if (ExecuteCommand(std::move(command)) == S_OK) return true;
    AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
    return false;
}

void CTYXPropPageProductAllgemein::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    // Updates that arrive before the page window exists, or without a unit or holder, are ignored.
    if (!unit || !m_pHolder || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    if (code == kCodeMemberChanged) {
        if ((mask & GetUpdateMask()) == 0) return;
        // Comparing the shown buttons with the holder keeps a change this page issued from
        // redrawing the controls it came from.
        if ((mask & kProductType) && ReadType() != m_pHolder->GetType()) ShowType();
        if (mask & kProductLanguage) {
            const int selected = m_cbLanguage.GetCurSel();
            // Compared as WORD because the item data holds a LANGID; no selection always re-shows.
            if (selected < 0 || static_cast<WORD>(m_cbLanguage.GetItemData(selected)) !=
                                    static_cast<WORD>(m_pHolder->GetLanguage()))
                ShowLanguage(FALSE);
        }
        if (mask & kProductManufacturer) m_strManufacturer = m_pHolder->GetManufacturer();
        if ((mask & kProductCurrency) && m_strCurrency != m_pHolder->GetCurrency()) {
            m_strCurrency = m_pHolder->GetCurrency();
            ShowCurrencyCountry();
        }
        if (mask & kProductTimeStamp) {
            CTime shown;
            m_dtTimeStamp.GetTime(shown);
            const LONGLONG time = shown.GetTime();
            LONG stamp = 0;
            // The picker's time is packed and compared, so the picker is reset only when its date
            // differs from the stored stamp or cannot be packed.
            if (TimeToTimeStamp(&time, &stamp) != S_OK || stamp != m_pHolder->GetTimeStamp()) ShowTimeStamp();
        }
        if (mask & kProductGrossPrice) m_dGrossPrice = m_pHolder->GetGrossPrice();
        if (mask & kProductArticleID) m_nArticleId = m_pHolder->GetArticleID();
        if (mask & kProductCountry) m_nCountry = m_pHolder->GetCountry();
        if (mask & kProductM4DFile) ShowHasM4D();
        // Runs once after all member fields above are copied, so every changed field reaches its
        // control together.
        ShowFields();
        return;
    }
    if (code == kCodeShowMember && (mask & GetMemberMask()) != 0) {
        // A later control takes the focus from an earlier one.
        const std::pair<MemberBit, int> order[] = {
            {kProductType, IDC_PRODUCT_EXTERIOR},      {kProductManufacturer, IDC_PRODUCT_MANUFACTURER},
            {kProductLanguage, IDC_PRODUCT_LANGUAGE},  {kProductTimeStamp, IDC_PRODUCT_TIMESTAMP},
            {kProductCurrency, IDC_PRODUCT_CURRENCY},  {kProductGrossPrice, IDC_PRODUCT_GROSSPRICE},
            {kProductArticleID, IDC_PRODUCT_ARTICLEID}, {kProductCountry, IDC_PRODUCT_COUNTRY}};
        for (const auto& [bit, id] : order)
            if (mask & bit)
                if (CWnd* control = GetDlgItem(id)) control->SetFocus();
    }
}

void CTYXPropPageProductAllgemein::OnClickedType()
{
    if (!m_pHolder) return;
    const LONG type = ReadType();
    if (type == m_pHolder->GetType()) return;
    // A refused type sets the buttons back from the holder.
    if (!Issue<CCmdForLongInProduct>(type, kProductType)) ShowType();
}

void CTYXPropPageProductAllgemein::OnDateTimeChange(NMHDR*, LRESULT* result)
{
    if (result) *result = 0;
    if (!m_pHolder) return;
    CTime picked;
    m_dtTimeStamp.GetTime(picked);
    const LONGLONG time = picked.GetTime();
    LONG stamp = 0;
    // A stamp of 0, from a time that could not be packed, is never issued, and neither is an
    // unchanged one.
    if (TimeToTimeStamp(&time, &stamp) != S_OK || stamp == 0 || stamp == m_pHolder->GetTimeStamp()) return;
    if (!Issue<CCmdForLongInProduct>(stamp, kProductTimeStamp)) ShowTimeStamp();
}

void CTYXPropPageProductAllgemein::OnSelChangeLanguage()
{
    if (!m_pHolder) return;
    const int selected = m_cbLanguage.GetCurSel();
    if (selected < 0) return;
    // The item data is cut to its LANGID before the comparison with the holder.
    const auto language = static_cast<LONG>(static_cast<WORD>(m_cbLanguage.GetItemData(selected)));
    if (language == m_pHolder->GetLanguage()) return;
    if (!Issue<CCmdForLongInProduct>(language, kProductLanguage)) ShowLanguage(FALSE);
}

void CTYXPropPageProductAllgemein::OnChangeManufacturer()
{
    if (!m_pHolder) return;
    GetDlgItemText(IDC_PRODUCT_MANUFACTURER, m_strManufacturer);
    // Issued on every change of the text, not on leaving the field; a refusal puts the holder's
    // manufacturer back into the edit.
    if (!Issue<CCmdForStringInProduct>(m_strManufacturer, kProductManufacturer)) {
        m_strManufacturer = m_pHolder->GetManufacturer();
        ShowFields();
    }
}

void CTYXPropPageProductAllgemein::OnChangeArticleId() { OnIntegerEditChange(this, IDC_PRODUCT_ARTICLEID); }

void CTYXPropPageProductAllgemein::OnChangeCountry() { OnIntegerEditChange(this, IDC_PRODUCT_COUNTRY); }

void CTYXPropPageProductAllgemein::OnChangeGrossPrice() { OnNumberEditChange(this, IDC_PRODUCT_GROSSPRICE); }

void CTYXPropPageProductAllgemein::CommitInteger(int controlId, int& field, LONG stored, MemberBit member)
{
    const HRESULT checked = OnIntegerEditKillFocus(this, controlId);
    // A check result of 1 (S_FALSE) returns with the text left as typed; S_OK parses and issues;
    // any other result restores the stored value.
    if (checked == 1) return;
    if (checked == S_OK) {
        std::u16string text;
        GetDlgItemText(controlId, text);
        long long value = 0;
        // Text that does not parse as a 32-bit integer leaves the field as it was, so it is
        // compared with the stored value unchanged.
        if (ui::ParseDialogInt(text, INT32_MIN, INT32_MAX, &value)) field = static_cast<int>(value);
        if (field == stored) return;
        if (!Issue<CCmdForLongInProduct>(static_cast<LONG>(field), member)) field = stored;
    } else {
        field = stored;
    }
    ShowFields();
}

void CTYXPropPageProductAllgemein::OnKillFocusArticleId()
{
    if (m_pHolder) CommitInteger(IDC_PRODUCT_ARTICLEID, m_nArticleId, m_pHolder->GetArticleID(), kProductArticleID);
}

void CTYXPropPageProductAllgemein::OnKillFocusCountry()
{
    if (m_pHolder) CommitInteger(IDC_PRODUCT_COUNTRY, m_nCountry, m_pHolder->GetCountry(), kProductCountry);
}

void CTYXPropPageProductAllgemein::OnKillFocusGrossPrice()
{
    if (!m_pHolder) return;
    // A price the user did not retype stays as stored: its text need not
    // give back the stored double to the last bit.
    double value = 0;
    const TypedNumber typed = ReadTypedDecimal(this, IDC_PRODUCT_GROSSPRICE, &value);
    // kNothing leaves field and control as they are; a value that could not be read restores the
    // stored price.
    if (typed == TypedNumber::kNothing) return;
    if (typed == TypedNumber::kValue) {
        m_dGrossPrice = value;
        // An unchanged price issues no command but still returns before ShowFields.
        if (m_dGrossPrice == m_pHolder->GetGrossPrice()) return;
        if (!Issue<CCmdForDoubleProduct>(m_dGrossPrice, kProductGrossPrice)) m_dGrossPrice = m_pHolder->GetGrossPrice();
    } else {
        m_dGrossPrice = m_pHolder->GetGrossPrice();
    }
    ShowFields();
}

void CTYXPropPageProductAllgemein::OnChangeCurrency()
{
    GetDlgItemText(IDC_PRODUCT_CURRENCY, m_strCurrency);
    std::u16string country;
    // Only a full three-character code with a known country selects that country; nothing is
    // issued until the field loses focus.
    if (m_strCurrency.size() == kCurrencyLength && FindCountryByCurrencyCode(m_strCurrency, country) == S_OK) {
        RemoveEmptyComboEntry(&m_cbCurrencyCountry);
        const int index = m_cbCurrencyCountry.FindStringExact(-1, country.c_str());
        // A country missing from the box selects index 0.
        m_cbCurrencyCountry.SetCurSel(index >= 0 ? index : 0);
        return;
    }
    SelectEmptyComboEntry(&m_cbCurrencyCountry);
}

void CTYXPropPageProductAllgemein::OnKillFocusCurrency()
{
    if (!m_pHolder) return;
    GetDlgItemText(IDC_PRODUCT_CURRENCY, m_strCurrency);
    // The untrimmed text is compared first, so text equal to the stored code issues nothing and is
    // not trimmed.
    if (m_strCurrency == m_pHolder->GetCurrency()) return;
    m_strCurrency = Trimmed(m_strCurrency);
    if (m_strCurrency.size() >= kCurrencyLength) {
        if (Issue<CCmdForStringInProduct>(m_strCurrency, kProductCurrency)) return;
    } else if (AfxMessageBox(kMsgOnlyThreeChars, MB_OKCANCEL) == IDOK) {
        ReturnToField(IDC_PRODUCT_CURRENCY);
        return;
    }
    // Cancelled or refused: the holder's code again.
    m_strCurrency = m_pHolder->GetCurrency();
    ShowFields();
    ShowCurrencyCountry();
}

void CTYXPropPageProductAllgemein::OnSelChangeCurrencyCountry()
{
    if (!m_pHolder || m_cbCurrencyCountry.GetCount() <= 0) return;
    const int selected = m_cbCurrencyCountry.GetCurSel();
    if (selected < 0) return;
    std::u16string country;
    m_cbCurrencyCountry.GetLBText(selected, country);
    // Picking the empty placeholder changes nothing.
    if (country.empty()) return;
    RemoveEmptyComboEntry(&m_cbCurrencyCountry);
    std::u16string code;
    if (FindCurrencyCodeByCountry(country, code) != S_OK || code == m_strCurrency) return;
    {
        // The new code is written inside the Loading scope, and OnKillFocusCurrency then reads it
        // back and issues it as if it had been typed.
        Loading loading(*this);
        SetDlgItemText(IDC_PRODUCT_CURRENCY, code.c_str());
    }
    OnKillFocusCurrency();
}

// The click only shows the holder's state again, so the check box follows GetHasM4D rather than
// the click.
void CTYXPropPageProductAllgemein::OnClickedHasM4D() { ShowHasM4D(); }

void CTYXPropPageProductAllgemein::OnClickedLoadM4D()
{
    if (!m_pHolder) return;
    CFileDialog dialog(TRUE, u".m4d", nullptr, OFN_HIDEREADONLY, u"M4D Files (*.m4d)|*.m4d|All Files (*.*)|*.*||",
                       this);
    if (dialog.DoModal() != IDOK) return;
    auto command = std::make_unique<CCmdFor3dModelProduct>();
    // Issued with the kProductM4DFile member id and 0 in the place where Issue passes
    // kMergeWindow; a refusal shows the same message as Issue.
    command->InitCommand(m_pHolder, dialog.GetPathName(), static_cast<LONG>(kProductM4DFile), 0);
    if (ExecuteCommand(std::move(command)) != S_OK) AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
}
