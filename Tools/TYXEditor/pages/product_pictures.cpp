/*
 * Implements the Pictures page of a Product and the command that adds or removes one picture. The
 * page has two lists, product pictures and user pictures, whose item data is the holder's index of
 * each picture. A selection loads that picture for the preview painted in WindowProc and fills the
 * URL and size fields. Adding, removing and the save flag run as commands through ExecuteCommand;
 * the holder's change notices come back through Update, which refills the lists and keeps the
 * selection by index. The selections are stored in the Product view holder when the page is hidden
 * or refilled, and restored when it is shown.
 */
#include "Tools/TYXEditor/pages/product_pictures.h"

#include <cstring>

#include "Tools/TYXEditor/pages/product_general.h"
#include "Tools/TYXEditor/res/dialogs/ProductPictures.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/failure.h"
#include "Tools/TYXEditor/shell/messages.h"
#include "Tools/TYXEditor/shell/view_holders.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/ui/dc.h"
#include "platform/ui/ddx.h"
#include "platform/ui/prompt.h"
#include "platform/ui/resources.h"
#include "storage/lock_bytes.h"

// ---- the command ----

namespace {

// The bytes a picture was made from, as its own save writes them.
HRESULT BytesOfPicture(IPicture* picture, std::vector<std::uint8_t>& bytes)
{
    if (!picture) return E_POINTER;
    ComPtr<IStream> stream;
    // With TRUE the stream owns its HGLOBAL, so the block is freed when the stream is released at
    // the end of the function, after the copy.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    LONG size = 0;
    // SaveAsFile reports in size how many bytes it wrote; the HGLOBAL can be larger than that, so
    // only size bytes are copied.
    hr = picture->SaveAsFile(stream.Get(), TRUE, &size);
    if (FAILED(hr)) return hr;
    HGLOBAL memory = nullptr;
    hr = GetHGlobalFromStream(stream.Get(), &memory);
    if (FAILED(hr)) return hr;
    // An empty save, or a size beyond the block, gives E_FAIL and nothing is copied.
    if (size <= 0 || static_cast<SIZE_T>(size) > GlobalSize(memory)) return E_FAIL;
    const auto* data = static_cast<const std::uint8_t*>(GlobalLock(memory));
    if (!data) return E_OUTOFMEMORY;
    bytes.assign(data, data + size);
    GlobalUnlock(memory);
    return S_OK;
}

}  // namespace

HRESULT CCmdForPictureProduct::Do()
{
    CTYXHolderProduct* holder = GetHolder();
    if (!holder) return E_UNEXPECTED;
    const LONG member = GetMemberId();
    const bool user = member == static_cast<LONG>(kProductUserPictures);
    // A member other than the two picture lists is accepted and changes nothing.
    if (!user && member != static_cast<LONG>(kProductPictures)) return S_OK;

    // m_bAdd chooses the direction; each successful Do flips it, so the same command alternately
    // adds and removes the picture.
    if (m_bAdd) {
        int added = -1;
        HRESULT hr;
        // Starting at E_NOINTERFACE sends a command without kept bytes straight to the file path
        // in Value().
        hr = E_NOINTERFACE;
        if (m_bKept)
            hr = user ? holder->RestoreUserPicture(GetParam(), Value(), m_bytes)
                      : holder->RestorePicture(Value(), m_bytes, GetParam(), &added);
        // Without kept bytes, or an object that takes none, the file is read.
        if (hr == E_NOINTERFACE)
            hr = user ? holder->AddUserPicture(Value(), GetParam(), &added)
                      : holder->AddPicture(Value(), GetParam(), &added);
        // A failure leaves m_bAdd set, so the command stays in its adding direction.
        if (hr != S_OK) return hr;
        // A removed picture goes back to its place; a new one is appended.
        // The index it really has is the one the next removal takes.
        if (added >= 0) SetParam(added);
        m_bAdd = FALSE;
        return S_OK;
    }

    const LONG at = GetParam();
    // A removal needs an index, and -1, an add that never learnt one, fails.
    if (at < 0) return E_FAIL;
    // The picture is kept before it goes, so that its undo needs no file.
    std::vector<std::uint8_t> bytes;
    ComPtr<IPicture> picture;
    // The bytes come from the picture's own save. If the get or the save fails, the picture is
    // still removed, but it later comes back from the file in Value().
    const bool kept = (user ? holder->GetUserPicture(at, picture.ReleaseAndGetAddressOf())
                            : holder->GetPicture(at, picture.ReleaseAndGetAddressOf())) == S_OK &&
                      BytesOfPicture(picture.Get(), bytes) == S_OK;
    // The URL is read before the removal, while the index still names this picture.
    std::u16string url = user ? holder->GetUserPictureURL(at) : holder->GetPictureURL(at);
    const HRESULT hr = user ? holder->RemoveUserPicture(at) : holder->RemovePicture(at);
    // After a failed removal neither the kept bytes nor the direction change.
    if (hr != S_OK) return hr;
    m_bKept = kept;
    if (kept) {
        m_bytes = std::move(bytes);
        // The holder's URL replaces the one the page gave only when bytes were kept and the URL is
        // not empty; the restore receives it together with the bytes.
        if (!url.empty()) Value() = std::move(url);
    }
    m_bAdd = TRUE;
    return S_OK;
}

// Selects the first entry whose data equals the value and answers TRUE. When none matches, or the
// value is null, it selects the first entry (if there is one) and answers FALSE.
BOOL SelectListItemByData(CListBox* list, const DWORD_PTR* value)
{
    if (!list) return FALSE;
    const int count = list->GetCount();
    if (value) {
        for (int i = 0; i < count; ++i) {
            if (list->GetItemData(i) == *value) {
                list->SetCurSel(i);
                return TRUE;
            }
        }
    }
    if (count > 0) list->SetCurSel(0);
    return FALSE;
}

void PictureExportName(const std::u16string& url, std::u16string* name, std::u16string* extension)
{
    const std::size_t slash = url.find_last_of(u"\\/");
    const std::u16string file = slash == std::u16string::npos ? url : url.substr(slash + 1);
    const std::size_t point = file.rfind(u'.');
    std::u16string ext = point == std::u16string::npos ? file : file.substr(point + 1);
    for (char16_t& c : ext)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (name) *name = file;
    if (extension) *extension = ext;
}

// ---- page ----

IMPLEMENT_DYNCREATE(CTYXPropPageProductPictures, CTYXPropertyPage)

BEGIN_MESSAGE_MAP(CTYXPropPageProductPictures, CTYXPropertyPage)
    ON_LBN_SELCHANGE(IDC_PICTURES_LIST, &CTYXPropPageProductPictures::OnSelChangePictures)
    ON_LBN_SELCHANGE(IDC_PICTURES_USER_LIST, &CTYXPropPageProductPictures::OnSelChangeUserPictures)
    ON_BN_CLICKED(IDC_PICTURES_SAVE, &CTYXPropPageProductPictures::OnClickedSavePictures)
    ON_BN_CLICKED(IDC_PICTURES_ADD, &CTYXPropPageProductPictures::OnClickedAddPicture)
    ON_BN_CLICKED(IDC_PICTURES_ADD_USER, &CTYXPropPageProductPictures::OnClickedAddUserPicture)
    ON_BN_CLICKED(IDC_PICTURES_EXPORT, &CTYXPropPageProductPictures::OnClickedExportPicture)
    ON_BN_CLICKED(IDC_PICTURES_EXPORT_USER, &CTYXPropPageProductPictures::OnClickedExportUserPicture)
    ON_BN_CLICKED(IDC_PICTURES_REMOVE, &CTYXPropPageProductPictures::OnClickedRemovePicture)
    ON_BN_CLICKED(IDC_PICTURES_REMOVE_USER, &CTYXPropPageProductPictures::OnClickedRemoveUserPicture)
END_MESSAGE_MAP()

namespace {
// Passed with the save flag command; the picture commands pass 0 in its place.
constexpr LONG kMergeWindow = 1000;
constexpr MemberBit kShownMembers = kProductPictures | kProductUserPictures | kProductSavePictures;
// What a list shows for a picture the object cannot deliver, and what a
// preview shows for a picture this system keeps but cannot draw (a
// metafile).
constexpr char16_t kNotReadable[] = u"(not readable)";
constexpr char16_t kNotDrawable[] = u"(cannot be shown)";
}  // namespace

CTYXPropPageProductPictures::CTYXPropPageProductPictures() : CTYXPropertyPage(IDD_PROPPAGE_PRODUCT_PICTURES) {}

CTYXPropPageProductPictures::~CTYXPropPageProductPictures() = default;

MemberBit CTYXPropPageProductPictures::GetMemberMask() const { return kShownMembers; }

HRESULT CTYXPropPageProductPictures::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropertyPage::SetViewHolder(viewHolder);
    // With no view holder, or a holder that is not a Product, m_pHolder stays null, and the
    // handlers and fills return early.
    m_pHolder = viewHolder ? DYNAMIC_DOWNCAST(CTYXHolderProduct, viewHolder->GetHolder()) : nullptr;
    return S_OK;
}

CTYXViewHolderProduct* CTYXPropPageProductPictures::ProductView() const
{
    // Null for a view holder that is not a Product's; RememberSelection and RestoreSelection then
    // do nothing.
    return dynamic_cast<CTYXViewHolderProduct*>(m_pViewHolder);
}

void CTYXPropPageProductPictures::DoDataExchange(CDataExchange* dx)
{
    CTYXPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, IDC_PICTURES_LIST, m_lbPictures);
    DDX_Control(dx, IDC_PICTURES_PREVIEW, m_stPreview);
    DDX_Control(dx, IDC_PICTURES_USER_LIST, m_lbUserPictures);
    DDX_Control(dx, IDC_PICTURES_USER_PREVIEW, m_stUserPreview);
    DDX_Control(dx, IDC_PICTURES_EXPORT, m_btnExport);
    DDX_Control(dx, IDC_PICTURES_EXPORT_USER, m_btnExportUser);
    DDX_Control(dx, IDC_PICTURES_REMOVE, m_btnRemove);
    DDX_Control(dx, IDC_PICTURES_REMOVE_USER, m_btnRemoveUser);
    DDX_Control(dx, IDC_PICTURES_SAVE, m_btnSavePictures);
    // The URL and size of each list's selection are text fields, set by the selection handlers and
    // shown through ShowFields.
    DDX_Text(dx, IDC_PICTURES_URL, m_strPictureURL);
    DDX_Text(dx, IDC_PICTURES_SIZE, m_nPictureSize);
    DDX_Text(dx, IDC_PICTURES_USER_URL, m_strUserPictureURL);
    DDX_Text(dx, IDC_PICTURES_USER_SIZE, m_nUserPictureSize);
}

BOOL CTYXPropPageProductPictures::OnInitDialog()
{
    CTYXPropertyPage::OnInitDialog();
    // The lists are filled without keeping a selection, so none is selected and EnableButtons
    // disables export and remove; WM_SHOWWINDOW restores the remembered selection afterwards.
    ShowSavePictures();
    FillPictureList(FALSE);
    FillUserPictureList(FALSE);
    EnableButtons();
    return TRUE;
}

void CTYXPropPageProductPictures::ShowSavePictures()
{
    if (m_btnSavePictures.GetSafeHwnd())
        m_btnSavePictures.SetCheck(m_pHolder && m_pHolder->GetSavePictures() > 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CTYXPropPageProductPictures::EnableButtons()
{
    if (!GetSafeHwnd()) return;
    // A list's remove and export buttons are enabled only while that list has a selection.
    const BOOL picture = m_lbPictures.GetCurSel() >= 0;
    const BOOL user = m_lbUserPictures.GetCurSel() >= 0;
    m_btnRemove.EnableWindow(picture);
    m_btnExport.EnableWindow(picture);
    m_btnRemoveUser.EnableWindow(user);
    m_btnExportUser.EnableWindow(user);
}

void CTYXPropPageProductPictures::GetPictureSizeText(std::u16string& text, IPicture* picture)
{
    text.clear();
    if (!picture) return;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    // Failing calls leave 0, giving "0 x 0".
    picture->get_Width(&width);
    picture->get_Height(&height);
    SIZE size{width, height};
    CClientDC dc(this);
    // HIMETRIC is hundredths of a millimetre, so a 2540 x 2540 picture is one inch square and
    // reads 96 x 96 on a 96-DPI screen.
    dc.HIMETRICtoDP(&size);
    text = ui::FormatDialogInt(size.cx) + u" x " + ui::FormatDialogInt(size.cy);
}

void CTYXPropPageProductPictures::FillList(CListBox& list, bool user, BOOL keep)
{
    if (!list.GetSafeHwnd() || !m_pHolder) return;
    // The selection is remembered only when the list held entries, and RememberSelection records
    // both lists, not just this one.
    if (list.GetCount() > 0) {
        if (keep) RememberSelection();
        list.ResetContent();
    }
    std::vector<int> indexes;
    if (user)
        m_pHolder->GetUserPictureIndexes(indexes);
    else
        m_pHolder->GetPictureIndexes(indexes);
    for (std::size_t n = 0; n < indexes.size(); ++n) {
        ComPtr<IPicture> picture;
        const HRESULT hr = user ? m_pHolder->GetUserPicture(indexes[n], picture.ReleaseAndGetAddressOf())
                                : m_pHolder->GetPicture(indexes[n], picture.ReleaseAndGetAddressOf());
        // A picture the holder cannot deliver still gets an entry, so every index appears in the
        // list.
        std::u16string text = kNotReadable;
        if (hr == S_OK && picture) GetPictureSizeText(text, picture.Get());
        const int at = list.InsertString(static_cast<int>(n), text.c_str());
        // The item data is the holder's index, which need not equal the list position.
        if (at >= 0) list.SetItemData(at, static_cast<DWORD_PTR>(indexes[n]));
    }
    // Restoring reselects by index and refreshes both previews and both field groups.
    if (keep) RestoreSelection();
}

void CTYXPropPageProductPictures::FillPictureList(BOOL keep) { FillList(m_lbPictures, false, keep); }

void CTYXPropPageProductPictures::FillUserPictureList(BOOL keep) { FillList(m_lbUserPictures, true, keep); }

void CTYXPropPageProductPictures::RememberSelection()
{
    CTYXViewHolderProduct* view = ProductView();
    if (!view || !GetSafeHwnd()) return;
    if (m_lbPictures.GetCount() > 0) {
        const int selected = m_lbPictures.GetCurSel();
        // -1 records no selection; a list without entries keeps its earlier record.
        view->m_pictureIndex = selected < 0 ? -1 : static_cast<int>(m_lbPictures.GetItemData(selected));
    }
    if (m_lbUserPictures.GetCount() > 0) {
        const int selected = m_lbUserPictures.GetCurSel();
        view->m_userPictureIndex = selected < 0 ? -1 : static_cast<int>(m_lbUserPictures.GetItemData(selected));
    }
}

void CTYXPropPageProductPictures::RestoreSelection()
{
    CTYXViewHolderProduct* view = ProductView();
    if (!view || !GetSafeHwnd()) return;
    const auto picture = static_cast<DWORD_PTR>(view->m_pictureIndex);
    // An index that is not found falls back to the first entry, so a list with entries always ends
    // with a selection.
    SelectListItemByData(&m_lbPictures, &picture);
    // SetCurSel sends no LBN_SELCHANGE, so the handlers are called directly to load each preview
    // and its fields.
    OnSelChangePictures();
    const auto user = static_cast<DWORD_PTR>(view->m_userPictureIndex);
    SelectListItemByData(&m_lbUserPictures, &user);
    OnSelChangeUserPictures();
}

RECT CTYXPropPageProductPictures::PreviewRect(int frameId) const
{
    RECT rect{};
    CWnd* frame = GetDlgItem(frameId);
    // A missing frame gives an empty rectangle.
    if (!frame) return rect;
    frame->GetWindowRect(&rect);
    // The frame's screen rectangle is turned into page client coordinates, as InvalidateRect and
    // painting need.
    ScreenToClient(&rect);
    return rect;
}

void CTYXPropPageProductPictures::OnSelChangePictures()
{
    if (!m_pHolder || !GetSafeHwnd()) return;
    const RECT rect = PreviewRect(IDC_PICTURES_PREVIEW);
    // The old preview area is invalidated before the picture is released, so the next WM_PAINT
    // clears it even when nothing new is selected.
    InvalidateRect(&rect, TRUE);
    m_pPicture.Reset();
    const int selected = m_lbPictures.GetCurSel();
    if (selected < 0) {
        m_strPictureURL.clear();
        m_nPictureSize = 0;
    } else {
        const int index = static_cast<int>(m_lbPictures.GetItemData(selected));
        // A failed GetPicture leaves m_pPicture empty, and WM_PAINT draws nothing there.
        m_pHolder->GetPicture(index, m_pPicture.ReleaseAndGetAddressOf());
        m_strPictureURL = m_pHolder->GetPictureURL(index);
        m_nPictureSize = static_cast<int>(m_pHolder->GetPictureSize(index));
    }
    ShowFields();
    EnableButtons();
}

void CTYXPropPageProductPictures::OnSelChangeUserPictures()
{
    if (!m_pHolder || !GetSafeHwnd()) return;
    const RECT rect = PreviewRect(IDC_PICTURES_USER_PREVIEW);
    InvalidateRect(&rect, TRUE);
    m_pUserPicture.Reset();
    const int selected = m_lbUserPictures.GetCurSel();
    if (selected < 0) {
        m_strUserPictureURL.clear();
        m_nUserPictureSize = 0;
    } else {
        // The same steps as for product pictures, on the user list and its own members.
        const int id = static_cast<int>(m_lbUserPictures.GetItemData(selected));
        m_pHolder->GetUserPicture(id, m_pUserPicture.ReleaseAndGetAddressOf());
        m_strUserPictureURL = m_pHolder->GetUserPictureURL(id);
        m_nUserPictureSize = static_cast<int>(m_pHolder->GetUserPictureSize(id));
    }
    ShowFields();
    EnableButtons();
}

LRESULT CTYXPropPageProductPictures::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SHOWWINDOW) {
        // The base handles the message first; showing then restores the selection, and hiding
        // records it in the view holder.
        const LRESULT result = CTYXPropertyPage::WindowProc(message, wParam, lParam);
        if (wParam)
            RestoreSelection();
        else
            RememberSelection();
        return result;
    }
    // WM_PAINT is handled here alone, without the base handler; CPaintDC validates the area.
    if (message != WM_PAINT) return CTYXPropertyPage::WindowProc(message, wParam, lParam);
    CPaintDC dc(this);
    const std::pair<IPicture*, int> previews[] = {{m_pPicture.Get(), IDC_PICTURES_PREVIEW},
                                                  {m_pUserPicture.Get(), IDC_PICTURES_USER_PREVIEW}};
    for (const auto& [picture, frame] : previews) {
        // An empty preview paints nothing and leaves the area as the invalidation erased it.
        if (!picture) continue;
        RECT rect = PreviewRect(frame);
        OLE_XSIZE_HIMETRIC width = 0;
        OLE_YSIZE_HIMETRIC height = 0;
        picture->get_Width(&width);
        picture->get_Height(&height);
        // Stretched to the frame, upright: the source from its bottom edge.
        const HRESULT hr = picture->Render(dc.GetSafeHdc(), rect.left, rect.top, rect.right - rect.left,
                                           rect.bottom - rect.top, 0, height, width, -height, nullptr);
        // A render failure shows the text centred in the frame.
        if (FAILED(hr)) dc.DrawText(kNotDrawable, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    return 0;
}

void CTYXPropPageProductPictures::OnClickedSavePictures()
{
    if (!m_pHolder) return;
    // The box maps to 0 or 1.
    const LONG state = m_btnSavePictures.GetCheck() == BST_CHECKED ? 1 : 0;
    // The compare is on/off, so a stored 2 with the box checked issues nothing.
    if ((state > 0) == (m_pHolder->GetSavePictures() > 0)) return;
    auto command = std::make_unique<CCmdForLongInProduct>();
    command->InitCommand(m_pHolder, state, static_cast<LONG>(kProductSavePictures), kMergeWindow);
    if (ExecuteCommand(std::move(command)) != S_OK) {
        AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
        // A refused change puts the box back to the holder's state.
        ShowSavePictures();
    }
}

void CTYXPropPageProductPictures::AddPictureFromFile(BOOL user)
{
    if (!m_pHolder) return;
    CFileDialog dialog(TRUE, u"*.jpg", nullptr, OFN_READONLY,
                       u"Picture Files (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|WMF Files (*.wmf)|*.wmf|All Files (*.*)|*.*||",
                       static_cast<HWND>(nullptr));
    if (dialog.DoModal() != IDOK) return;
    auto command = std::make_unique<CCmdForPictureProduct>();
    // Parameter -1 means the index is unknown until Do adds the picture and stores it; 0 takes the
    // place that kMergeWindow has in the save flag command.
    command->InitCommandWithParam(m_pHolder, dialog.GetPathName(),
                                  static_cast<LONG>(user ? kProductUserPictures : kProductPictures), -1, 0);
    if (ExecuteCommand(std::move(command)) != S_OK) AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
}

void CTYXPropPageProductPictures::RemoveSelected(CListBox& list, const std::u16string& url, MemberBit member)
{
    if (!m_pHolder) return;
    const int selected = list.GetCurSel();
    if (selected < 0) return;
    auto command = std::make_unique<CCmdForPictureProduct>();
    // The value is the URL shown for the selection, and the parameter is the holder's index taken
    // from the item data.
    command->InitCommandWithParam(m_pHolder, url, static_cast<LONG>(member),
                                  static_cast<LONG>(list.GetItemData(selected)), 0);
    command->SetDirection(FALSE);
    if (ExecuteCommand(std::move(command)) != S_OK) AfxMessageBox(kMsgTyxDoesNotAccept, MB_OK);
}

void CTYXPropPageProductPictures::OnClickedRemovePicture()
{
    RemoveSelected(m_lbPictures, m_strPictureURL, kProductPictures);
}

void CTYXPropPageProductPictures::OnClickedRemoveUserPicture()
{
    RemoveSelected(m_lbUserPictures, m_strUserPictureURL, kProductUserPictures);
}

void CTYXPropPageProductPictures::ExportPicture(IPicture* picture, const std::u16string& url)
{
    if (!picture) return;
    std::u16string name, extension;
    PictureExportName(url, &name, &extension);
    // For lamp.jpg the dialog proposes lamp.jpg, with default *.JPG and filter "JPG Files
    // (*.JPG)|*.JPG|All Files (*.*)|*.*||".
    const std::u16string defaultExt = u"*." + extension;
    const std::u16string filter =
        extension + u" Files (*." + extension + u")|*." + extension + u"|All Files (*.*)|*.*||";
    CFileDialog dialog(FALSE, defaultExt.c_str(), name.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       filter.c_str(), static_cast<HWND>(nullptr));
    if (dialog.DoModal() != IDOK) return;
    const std::u16string path = dialog.GetPathName();
    // The file takes its place only once the whole picture is written.
    const HRESULT hr = storage_detail::WriteFileAtomically(path, [picture](IStream* out) -> HRESULT {
        LONG size = 0;
        const HRESULT saved = picture->SaveAsFile(out, TRUE, &size);
        // The size written is not used; only the save's result counts.
        return FAILED(saved) ? saved : S_OK;
    });
    // A failure is reported with the export message, the path and the result code.
    if (FAILED(hr)) {
        std::u16string text;
        ui::LoadStringResource(kMsgExportFailed, &text);
        ReportFailure(text, path, hr);
    }
}

void CTYXPropPageProductPictures::Update(CTYXHolder*, CTYXMemberUnit* unit, ObserverCode code)
{
    if (!unit || !m_pHolder || !GetSafeHwnd()) return;
    const MemberBit mask = unit->GetMask();
    if (code == kCodeMemberChanged) {
        // The lists are refilled with keep TRUE, so after a change the selection follows the same
        // holder index.
        if ((mask & GetUpdateMask()) == 0) return;
        if (mask & kProductSavePictures) ShowSavePictures();
        if (mask & kProductPictures) FillPictureList(TRUE);
        if (mask & kProductUserPictures) FillUserPictureList(TRUE);
        return;
    }
    if (code != kCodeShowMember) return;
    // A later control takes the focus from an earlier one.
    const std::pair<MemberBit, int> order[] = {{kProductSavePictures, IDC_PICTURES_SAVE},
                                               {kProductPictures, IDC_PICTURES_LIST},
                                               {kProductUserPictures, IDC_PICTURES_USER_LIST}};
    for (const auto& [bit, id] : order)
        if (mask & bit)
            if (CWnd* control = GetDlgItem(id)) control->SetFocus();
}
