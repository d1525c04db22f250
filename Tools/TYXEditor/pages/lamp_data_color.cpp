/*
 * Shows a lamp's spectrum as a table of wavelength and intensity with a preview, and its colour
 * temperature. OnInitDialog enables editing only when the lamp object offers ILampData2. FillTable
 * copies the holder's points into m_points and the grid. OnCellChanged and OnDeleteRow turn an
 * edit into one point command through Issue. The holder's notifications come back through Update,
 * which refills the table. Save and Load move the whole spectrum text to or from a file in the
 * system ANSI code page, and a load replaces the text with one command.
 */
#include "Tools/TYXEditor/pages/lamp_data_color.h"

#include <cmath>
#include <string>

#include "Tools/TYXEditor/pages/lamp_data_commands.h"
#include "Tools/TYXEditor/res/dialogs/LampDataColor.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/failure.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holder.h"
#include "colour/spectrum_text.h"
#include "luminaire/interfaces.h"
#include "platform/ui/afxres.h"
#include "platform/ui/app.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"
#include "platform/win/errors.h"
#include "platform/win/file.h"
#include "platform/win/number_text.h"
#include "platform/win/text.h"
#include "storage/lock_bytes.h"

namespace {

constexpr UINT kMsgInvalidFileFormat = 226;  // "Error: Invalid file format."
constexpr UINT kHeadingWavelength = 224;
constexpr UINT kHeadingIntensity = 225;
// The merge window of the colour-temperature command.
constexpr LONG kMergeWindow = 1000;
// The inclusive bounds of a wavelength cell, checked by ReadWavelength.
constexpr LONG kFirstWavelength = 380;
constexpr LONG kLastWavelength = 780;
// Answered by GetMemberMask as the members this page shows.
constexpr MemberBit kShownMembers =
    LampDataMemberBit::Spectrum | LampDataMemberBit::ColorTemperature | LampDataMemberBit::SpectrumText;

// A whole wavelength of the visible range; a fraction is no wavelength.
bool ReadWavelength(const std::u16string& text, LONG& wavelength)
{
    double value = 0;
    // "450" is accepted, but "450.5" is refused because it differs from its floor; "379" and "781"
    // fall outside the bounds.
    if (!ui::ParseDialogDouble(text, &value) || value != std::floor(value)) return false;
    if (value < kFirstWavelength || value > kLastWavelength) return false;
    wavelength = static_cast<LONG>(value);
    return true;
}

// Reads the whole file, refusing one larger than the limit (S_FALSE) before
// reading any of it; a file that cannot be opened or read answers why.
HRESULT ReadBoundedFile(const std::u16string& path, std::size_t limit, std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = S_OK;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        hr = HRESULT_FROM_WIN32(GetLastError());
    } else if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > limit) {
        hr = S_FALSE;
    } else {
        // The read stops one byte past the limit, also for a file that grows.
        try {
            bytes.clear();
            // Read in 64 KiB chunks, each appended to bytes.
            char chunk[65536];
            for (;;) {
                DWORD read = 0;
                if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr)) {
                    hr = HRESULT_FROM_WIN32(GetLastError());
                    break;
                }
                // A read of 0 bytes is the end of the file.
                if (read == 0) break;
                bytes.append(chunk, read);
                // For example, with a limit of 100, a file that grows to 150 bytes after its size
                // was taken gives S_FALSE here.
                if (bytes.size() > limit) {
                    hr = S_FALSE;
                    break;
                }
            }
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    // Reached on every path once the file is open, including out of memory.
    CloseHandle(file);
    return hr;
}

// Converts with the system ANSI code page. The first call measures the text and the second fills
// it; a conversion that fails gives an empty text.
std::u16string FromAnsi(const std::string& bytes)
{
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size());
    const int count = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    if (count <= 0) return {};
    std::u16string text(static_cast<std::size_t>(count), u'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, reinterpret_cast<LPWSTR>(text.data()), count);
    return text;
}

// The reverse of FromAnsi, measured and filled the same way; a failure gives no bytes, and the
// file written is then empty.
std::string ToAnsi(const std::u16string& text)
{
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const auto* wide = reinterpret_cast<LPCWSTR>(text.data());
    const int count = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return {};
    std::string bytes(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, length, bytes.data(), count, nullptr, nullptr);
    return bytes;
}

}  // namespace

IMPLEMENT_DYNCREATE(CTYXPropPageLampDataColor, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageLampDataColor, CTYXPropertyPage)
    ON_BN_CLICKED(IDC_LAMPCOLOR_DELETE_ROW, &CTYXPropPageLampDataColor::OnDeleteRow)
    ON_BN_CLICKED(IDC_LAMPCOLOR_INSERT_ROW, &CTYXPropPageLampDataColor::OnInsertRow)
    ON_BN_CLICKED(IDC_LAMPCOLOR_SAVE, &CTYXPropPageLampDataColor::OnSave)
    ON_BN_CLICKED(IDC_LAMPCOLOR_LOAD, &CTYXPropPageLampDataColor::OnLoad)
    ON_EN_KILLFOCUS(IDC_LAMPCOLOR_TEMPERATURE, &CTYXPropPageLampDataColor::OnKillFocusColorTemperature)
END_MESSAGE_MAP()

CTYXPropPageLampDataColor::CTYXPropPageLampDataColor() : CTYXPropertyPage(IDD_PROPPAGE_LAMPDATA_COLOR) {}

CTYXPropPageLampDataColor::~CTYXPropPageLampDataColor() = default;

MemberBit CTYXPropPageLampDataColor::GetMemberMask() const { return kShownMembers; }

HRESULT CTYXPropPageLampDataColor::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    // A holder of another kind leaves m_pHolder null, and every handler then returns at once.
    m_pHolder = viewHolder ? dynamic_cast<CTYXHolderLampData*>(viewHolder->GetHolder()) : nullptr;
    return S_OK;
}

void CTYXPropPageLampDataColor::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_LAMPCOLOR_GRID, m_grid);
    DDX_Control(dx, IDC_LAMPCOLOR_DELETE_ROW, m_btnDeleteRow);
    DDX_Control(dx, IDC_LAMPCOLOR_PREVIEW, m_preview);
    // Shown only: the edit's text is read on its own when the focus leaves
    // it, so that a fraction is refused there and not on every keystroke.
    if (!dx->m_bSaveAndValidate) DDX_Text(dx, IDC_LAMPCOLOR_TEMPERATURE, m_nColorTemperature);
}

void CTYXPropPageLampDataColor::SetupColumns()
{
    // Column 0 is the wavelength and column 1 the intensity; FillTable fills them in that order.
    m_grid.InsertColumn(0, ui::LoadStringResource(kHeadingWavelength).c_str(), LVCFMT_LEFT, 115);
    m_grid.InsertColumn(1, ui::LoadStringResource(kHeadingIntensity).c_str(), LVCFMT_RIGHT, 90);
    // With a single selection, row 0 selected by FillEditTable is the row that OnDeleteRow finds
    // first.
    m_grid.ModifyStyle(0, LVS_SINGLESEL | LVS_SHOWSELALWAYS);
    m_grid.SetExtendedStyle(m_grid.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
}

BOOL CTYXPropPageLampDataColor::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    SetupColumns();
    // The columns are set up even without a holder, so an empty grid still has its headings.
    if (!m_pHolder) return FALSE;
    m_nColorTemperature = m_pHolder->GetColorTemperature();
    ComPtr<IUnknown> object;
    if (m_pHolder->GetObject(object.ReleaseAndGetAddressOf()) != S_OK || !object) return FALSE;
    ComPtr<ILampData2> extension;
    // Without ILampData2, the "not available" label shows, the grid, the delete button and the
    // temperature edit are disabled, the table is not filled, and the grid's listener is never
    // set.
    const bool available = SUCCEEDED(object->QueryInterface(IidOf<ILampData2>, extension.ReleaseAndGetVoidAddressOf())) &&
                           extension;
    if (CWnd* label = GetDlgItem(IDC_LAMPCOLOR_NOT_AVAILABLE)) label->ShowWindow(available ? SW_HIDE : SW_SHOW);
    if (CWnd* label = GetDlgItem(IDC_LAMPCOLOR_TITLE)) label->ShowWindow(available ? SW_SHOW : SW_HIDE);
    m_grid.EnableWindow(available);
    m_btnDeleteRow.EnableWindow(available);
    if (!available) {
        if (CWnd* edit = GetDlgItem(IDC_LAMPCOLOR_TEMPERATURE)) edit->EnableWindow(FALSE);
        return TRUE;
    }
    FillTable();
    m_grid.SetListener(&m_adapter);
    ShowFields();
    return TRUE;
}

const TYX_SPECTRUM_VALUE* CTYXPropPageLampDataColor::PointOfRow(int row) const
{
    if (row < 0 || row >= m_grid.GetItemCount()) return nullptr;
    const DWORD_PTR data = m_grid.GetItemData(row);
    // Item data 0 (the empty row or an inserted one) gives no point. Data 3 gives m_points[2], as
    // long as m_points still holds three points.
    return data > 0 && data <= m_points.size() ? &m_points[data - 1] : nullptr;
}

void CTYXPropPageLampDataColor::FillTable()
{
    if (!m_grid.GetSafeHwnd()) return;
    m_points.clear();
    // A failed read leaves the table with only its empty row.
    if (m_pHolder && m_pHolder->GetSpectrumArray(m_points) != S_OK) m_points.clear();
    EditTableRows rows;
    rows.reserve(m_points.size());
    for (const TYX_SPECTRUM_VALUE& p : m_points)
        rows.push_back({Utf8ToUtf16(IntegerText(p.wavelength, 3)), FixedText16(p.intensity, 6)});
    FillEditTable(*this, m_grid, rows);
    UpdatePreview();
}

void CTYXPropPageLampDataColor::UpdatePreview()
{
    if (!m_preview.GetSafeHwnd()) return;
    CSpectralDistribution spectrum;
    // The preview is read back from the grid's text, not from m_points, so it shows what the table
    // shows; the temperature is given as its parameter.
    SpectrumFromText(m_grid.GetAsText(), spectrum);
    spectrum.SetParameter(m_nColorTemperature);
    m_preview.SetSpectrum(spectrum);
}

void CTYXPropPageLampDataColor::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    if (!unit || !m_pHolder || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    if ((mask & GetUpdateMask()) == 0) return;
    if (code == kCodeMemberChanged) {
        bool temperatureChanged = false;
        if (mask & LampDataMemberBit::ColorTemperature) {
            const LONG temperature = m_pHolder->GetColorTemperature();
            temperatureChanged = temperature != m_nColorTemperature;
            m_nColorTemperature = temperature;
        }
        // A spectrum change refills the table, and the refill also redraws the preview; a change
        // of the temperature alone only redraws the preview.
        if (mask & (LampDataMemberBit::Spectrum | LampDataMemberBit::SpectrumText))
            FillTable();
        else if (temperatureChanged)
            UpdatePreview();  // the preview's reference temperature
        ShowFields();
        return;
    }
    // A request to show the temperature puts the focus into its edit.
    if (code == kCodeShowMember && (mask & LampDataMemberBit::ColorTemperature))
        if (CWnd* edit = GetDlgItem(IDC_LAMPCOLOR_TEMPERATURE)) edit->SetFocus();
}

BOOL CTYXPropPageLampDataColor::CanEdit(LVHITTESTINFO* cell, int) { return CanEditTableCell(m_grid, cell); }

bool CTYXPropPageLampDataColor::Issue(const TYX_SPECTRUM_VALUE& point, LONG param)
{
    auto command = std::make_unique<CCmdForSpectrumValueLampData>();
    // The last parameter is the wavelength of the point being replaced; -1 is passed both for a
    // new point and for a deletion. The merge window is 0.
    command->InitCommandWithParam(m_pHolder, point, static_cast<LONG>(LampDataMemberBit::Spectrum), param, 0);
    if (ExecuteCommand(std::move(command)) == S_OK) return true;
    AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
    return false;
}

void CTYXPropPageLampDataColor::OnCellChanged(LVHITTESTINFO* cell, int)
{
    // A page taken away (its object deleted, another one shown) closes its
    // editor as it goes: what was typed there is dropped.
    if (!IsWindowVisible()) return;
    if (!cell || !m_pHolder || cell->iItem < 0 || cell->iItem >= m_grid.GetItemCount()) return;
    // An empty cell reads as "0" and a comma as a point, so "0,5" becomes "0.5".
    const std::u16string text = CellNumberText(m_grid.GetEditText());
    if (!IsDecimalText(text)) {
        // The editor is closed so that the text that is no number is dropped.
        m_grid.HideEditor();
        AfxMessageBox(kMsgNotValidValue, MB_OK);
        return;
    }
    const TYX_SPECTRUM_VALUE* point = PointOfRow(cell->iItem);
    TYX_SPECTRUM_VALUE present;
    // Column 0, or a row without a point, is about a wavelength; column 1 of a row with a point is
    // about an intensity.
    if (!point || cell->iSubItem == 0) {
        // A new point (the empty row, or an inserted one: its wavelength
        // first), or a point moved to another wavelength.
        LONG wavelength = 0;
        // Refused: an intensity typed on a row without a point, a wavelength that is not whole or
        // lies outside the range, and a wavelength the spectrum already holds. Typing 550 where
        // 550 already exists is refused.
        if (cell->iSubItem != 0 || !ReadWavelength(text, wavelength) ||
            m_pHolder->GetSpectrumValue(wavelength, present)) {
            AfxMessageBox(kMsgNotValidValue, MB_OK);
            return;
        }
        if (!point) {
            // A new point starts with intensity 0.
            Issue(TYX_SPECTRUM_VALUE{wavelength, 0.0}, -1);
            return;
        }
        if (m_pHolder->GetSpectrumValue(point->wavelength, present) && wavelength != present.wavelength)
            Issue(TYX_SPECTRUM_VALUE{wavelength, present.intensity}, present.wavelength);
        return;
    }
    double intensity = 0;
    // The negated range test also refuses NaN. For example, 1.2 and -0.1 are refused, while 0 and
    // 1 are accepted.
    if (!ui::ParseDialogDouble(text, &intensity) || !(intensity >= 0 && intensity <= 1)) {
        AfxMessageBox(kMsgNotValidValue, MB_OK);
        return;
    }
    if (!m_pHolder->GetSpectrumValue(point->wavelength, present)) return;
    // A value equal to the held one, as IsEqualValue judges with 3, issues no command.
    if (IsEqualValue(intensity, present.intensity, 3)) return;
    Issue(TYX_SPECTRUM_VALUE{present.wavelength, intensity}, present.wavelength);
}

void CTYXPropPageLampDataColor::OnDeleteRow()
{
    if (!m_pHolder) return;
    // The first selected row; the grid allows only one.
    const int row = m_grid.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    const TYX_SPECTRUM_VALUE* point = PointOfRow(row);
    // The empty row, or an inserted row without a point, cannot be deleted.
    if (!point) {
        AfxMessageBox(kMsgNotValidValue, MB_OK);
        return;
    }
    TYX_SPECTRUM_VALUE present;
    // Deletion passes the holder's present point, with -1.
    if (m_pHolder->GetSpectrumValue(point->wavelength, present)) Issue(present, -1);
}

void CTYXPropPageLampDataColor::OnInsertRow()
{
    if (!m_grid.GetSafeHwnd()) return;
    int row = m_grid.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) row = m_grid.GetItemCount();
    // The inserted row has no point until its wavelength is typed, so editing starts in column 0.
    row = m_grid.InsertItem(row, u"");
    if (row >= 0) m_grid.StartCellEdit(row, 0);
}

void CTYXPropPageLampDataColor::OnSave()
{
    if (!m_pHolder) return;
    CFileDialog dialog(FALSE, u"*.txt", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, u"Text Files (*.txt)|*.txt||",
                       this);
    if (dialog.DoModal() != IDOK) return;
    const std::u16string path = dialog.GetPathName();
    std::u16string text;
    // A lamp without spectrum gives an empty file.
    if (FAILED(m_pHolder->GetSpectrumText(text))) text.clear();
    const std::string bytes = ToAnsi(text);
    // The bytes are written in one call, and a short write counts as a write fault.
    const HRESULT hr = storage_detail::WriteFileAtomically(path, [&](IStream* out) -> HRESULT {
        ULONG written = 0;
        // An empty text still produces an empty file.
        if (bytes.empty()) return S_OK;
        const HRESULT w = out->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        if (FAILED(w)) return w;
        return written == bytes.size() ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    });
    if (FAILED(hr)) ReportFailure(ui::LoadStringResource(kMsgCanNotSave), path, hr);
}

void CTYXPropPageLampDataColor::OnLoad()
{
    if (!m_pHolder) return;
    CFileDialog dialog(TRUE, u"*.txt", nullptr, OFN_HIDEREADONLY, u"Text Files (*.txt)|*.txt|All Files (*.*)|*.*||",
                       this);
    if (dialog.DoModal() != IDOK) return;
    const std::u16string path = dialog.GetPathName();
    std::string bytes;
    // A file over kMaxSpectrumFileBytes answers S_FALSE, which passes the FAILED test and ends at
    // the format message below.
    const HRESULT read = ReadBoundedFile(path, kMaxSpectrumFileBytes, bytes);
    if (FAILED(read)) {
        ReportFailure(ui::FrameworkString(AFX_IDP_FAILED_TO_OPEN_DOC), path, read);
        return;
    }
    // A file that is too large is not converted at all.
    const std::u16string text = read == S_OK ? FromAnsi(bytes) : std::u16string();
    // What the holder cannot take is told before any command is made.
    std::vector<LONG> wavelengths;
    std::vector<double> values;
    // The text must parse and give at least three wavelengths, or no command is made.
    if (read != S_OK || !ParseSpectrumText(text, wavelengths, values) || wavelengths.size() < 3) {
        AfxMessageBox(kMsgInvalidFileFormat, MB_OK);
        return;
    }
    auto command = std::make_unique<CCmdForStringLampData>();
    command->SetHolder(m_pHolder);
    command->SetValue(text);
    command->SetMemberId(static_cast<LONG>(LampDataMemberBit::SpectrumText));
    command->SetMergeWindow(-1);
    // The holder can still refuse text that parsed; the user sees the same message.
    if (ExecuteCommand(std::move(command)) != S_OK) {
        AfxMessageBox(kMsgInvalidFileFormat, MB_OK);
        return;
    }
    ShowFields();
}

void CTYXPropPageLampDataColor::OnKillFocusColorTemperature()
{
    // Nothing is read while the page is loading or hidden, or when the user did not change the
    // text.
    if (!m_pHolder || IsLoading() || !IsWindowVisible() || !IsUserChanged(IDC_LAMPCOLOR_TEMPERATURE)) return;
    const HRESULT checked = OnNumberEditKillFocus(this, IDC_LAMPCOLOR_TEMPERATURE);
    // 1 means the user was sent back to correct the text.
    if (checked == 1) return;
    if (checked == S_OK) {
        std::u16string text;
        GetDlgItemText(IDC_LAMPCOLOR_TEMPERATURE, text);
        long long value = 0;
        // For example, "6500.5" is refused, and so is "3000000000".
        if (!ui::ParseDialogInt(text, INT32_MIN, INT32_MAX, &value)) {
            // A fraction, or a number beyond what the lamp holds.
            AfxMessageBox(kMsgNotValidValue, MB_OK);
            ShowFields();
            // The holder's value is shown again, and the focus goes back to the edit.
            ReturnToField(IDC_LAMPCOLOR_TEMPERATURE);
            return;
        }
        m_nColorTemperature = static_cast<LONG>(value);
        // A value equal to the holder's issues no command.
        if (m_nColorTemperature != m_pHolder->GetColorTemperature()) {
            auto command = std::make_unique<CCmdForLongLampData>();
            command->InitCommand(m_pHolder, m_nColorTemperature, static_cast<LONG>(LampDataMemberBit::ColorTemperature),
                                 kMergeWindow);
            if (ExecuteCommand(std::move(command)) != S_OK) {
                AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
                // After a refusal the field falls back to the holder's value, which ShowFields
                // then shows.
                m_nColorTemperature = m_pHolder->GetColorTemperature();
            }
        }
    } else {
        // Any other failure of the check shows the holder's value again.
        m_nColorTemperature = m_pHolder->GetColorTemperature();
    }
    ShowFields();
}
