/*
 * Runs the program's main dialog and its about box. The main dialog reads its settings from the
 * profile, shows the encryption controls only when the profile enables them, and keeps the folder,
 * options and password in step with the controls through DoDataExchange. OnOK hands the folder and
 * options to a FolderPacker and reports its result; the settings are saved only after a success. A
 * right click on the dialog opens its system menu through an event filter that GetSystemMenu
 * installs, and the About item chosen there arrives in OnSysCommand through WindowProc.
 * ShowProgramIcon sets the window icon and draws it over each ICON control in the dialog template.
 */
#include "parcelor/package_dialog.h"

#include <QContextMenuEvent>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include "parcelor/folder_packer.h"
#include "parcelor/res/resource.h"
#include "platform/com/taskmem.h"
#include "platform/ui/app.h"
#include "platform/ui/ddx.h"
#include "platform/win/text.h"

namespace {

// The same limit as the FolderPacker's password, which takes effect only up to eight characters.
constexpr int kPasswordChars = 8;
constexpr UINT kQueryDragIconMessage = 0x0037;  // WM_QUERYDRAGICON

CWinApp& App() { return *AfxGetApp(); }

// Icon 128 as a picture; null when the program has none or it does not
// decode.
QPixmap ProgramIcon()
{
    QPixmap picture;
    if (const ui::ImageResource* icon = ui::FindImageResource(ui::ImageKind::Icon, IDR_MAINFRAME))
        picture.loadFromData(icon->bytes.data(), static_cast<uint>(icon->bytes.size()));
    return picture;
}

}  // namespace

void ShowProgramIcon(CDialog* dialog)
{
    QWidget* window = dialog->GetWidget();
    const QPixmap icon = ProgramIcon();
    if (!window || icon.isNull()) return;
    // The big and the small icon are one picture here.
    window->setWindowIcon(QIcon(icon));
    // The template's ICON controls: a static control draws no picture of
    // its own, so the icon is laid over it at its natural size, from the
    // control's top left corner as Windows places it.
    const ui::DialogResource* form = ui::FindDialogResource(dialog->GetTemplateId());
    if (!form) return;
    for (const ui::DialogControl& control : form->controls) {
        if (control.className != u"Static" || (control.style & SS_TYPEMASK) != SS_ICON) continue;
        // Given in dialog units; MapDialogRect turns them into pixels.
        RECT place{control.x, control.y, control.x + control.cx, control.y + control.cy};
        dialog->MapDialogRect(&place);
        auto* picture = new QLabel(window);
        picture->setObjectName("programIcon");
        picture->setPixmap(icon);
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Only the position comes from the control; the width and height are the picture's own.
        picture->setGeometry(place.left, place.top, icon.width(), icon.height());
        picture->show();
    }
}

AboutDialog::AboutDialog() : CDialog(IDD_ABOUTBOX) {}

BOOL AboutDialog::OnInitDialog()
{
    const BOOL result = CDialog::OnInitDialog();
    ShowProgramIcon(this);
    return result;
}

BEGIN_MESSAGE_MAP(PackageDialog, CDialog)
    ON_BN_CLICKED(IDC_BROWSE, &PackageDialog::OnBrowse)
    ON_BN_CLICKED(IDC_ENCRYPTED, &PackageDialog::OnOptionChanged)
    ON_BN_CLICKED(IDC_IGNORE_CVS, &PackageDialog::OnOptionChanged)
END_MESSAGE_MAP()

// Shows the system menu on a right click into the dialog itself.
class PackageDialog::SystemMenuFilter : public QObject {
public:
    explicit SystemMenuFilter(PackageDialog* dialog) : m_dialog(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ContextMenu || watched != m_dialog->GetWidget()) return false;
        const QPoint at = static_cast<QContextMenuEvent*>(event)->globalPos();
        // With TPM_RETURNCMD the choice comes back as a value (0 when the menu is dismissed) and
        // is then sent as WM_SYSCOMMAND, so it reaches OnSysCommand through WindowProc.
        const UINT id = m_dialog->m_systemMenu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY, at.x(), at.y(), m_dialog);
        if (id) m_dialog->SendMessage(WM_SYSCOMMAND, id, 0);
        // Returning true consumes the event, so no other context menu opens.
        return true;
    }

private:
    PackageDialog* m_dialog;
};

PackageDialog::PackageDialog(CWnd* parent) : CDialog(IDD_PARCELOR_DIALOG, parent)
{
    // Non-null only when the program has an icon resource; it decides whether the icon is drawn
    // and is what OnQueryDragIcon returns.
    m_hIcon = ui::FindImageResource(ui::ImageKind::Icon, IDR_MAINFRAME);
}

PackageDialog::~PackageDialog() = default;

CMenu* PackageDialog::GetSystemMenu(BOOL revert)
{
    QWidget* widget = GetWidget();
    if (!widget) return nullptr;
    // The filter stays installed; a later call that does not revert hands back the emptied menu.
    if (revert) {
        m_systemMenu.DestroyMenu();
        return nullptr;
    }
    if (!m_systemMenuFilter) {
        m_systemMenuFilter = std::make_unique<SystemMenuFilter>(this);
        widget->installEventFilter(m_systemMenuFilter.get());
    }
    return &m_systemMenu;
}

void PackageDialog::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PASSWORD, m_editPassword);
    DDX_Text(dx, IDC_FOLDER, m_strFolder);
    DDX_Check(dx, IDC_ENCRYPTED, m_bEncrypted);
    DDX_Text(dx, IDC_PASSWORD, m_strPassword);
    DDV_MaxChars(dx, m_strPassword, kPasswordChars);
    DDX_Check(dx, IDC_IGNORE_CVS, m_bIgnoreCVS);
    // Runs only once the edit control has a window, and enables it only while the encryption box
    // is checked.
    if (m_editPassword.GetSafeHwnd()) m_editPassword.EnableWindow(m_bEncrypted ? TRUE : FALSE);
}

BOOL PackageDialog::OnInitDialog()
{
    CDialog::OnInitDialog();

    m_bEncryptionEnabled = App().GetProfileInt(u"Encryption", u"Enabled", 0) != 0 ? TRUE : FALSE;
    // Unchecked before the controls are hidden, so a hidden box never starts out checked.
    CheckDlgButton(IDC_ENCRYPTED, BST_UNCHECKED);
    const int show = m_bEncryptionEnabled ? SW_SHOW : SW_HIDE;
    for (int id : {IDC_ENCRYPTED, IDC_PASSWORD_LABEL, IDC_PASSWORD})
        if (CWnd* control = GetDlgItem(id)) control->ShowWindow(show);

    m_strFolder = App().GetProfileString(u"Folders", u"LastFolder", u"");
    // Without encryption enabled in the profile, the stored choice is ignored.
    m_bEncrypted = m_bEncryptionEnabled && App().GetProfileInt(u"Encryption", u"Encrypted", 0) != 0 ? TRUE : FALSE;
    m_strPassword.clear();
    // With no stored value, CVS folders are left out.
    m_bIgnoreCVS = App().GetProfileInt(u"Folders", u"IgnoreCVSDirs", 1) != 0 ? TRUE : FALSE;

    const std::u16string about = ui::LoadStringResource(IDS_ABOUTBOX);
    // The About item is added only when the string resource loads and a menu exists; this call
    // also installs the right-click filter.
    if (CMenu* systemMenu = GetSystemMenu(FALSE); systemMenu && !about.empty()) {
        systemMenu->AppendMenu(MF_SEPARATOR);
        systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about.c_str());
    }
    if (m_hIcon) ShowProgramIcon(this);

    UpdateData(FALSE);
    return TRUE;
}

LRESULT PackageDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case kQueryDragIconMessage:
        return OnQueryDragIcon();
    default:
        return CDialog::WindowProc(message, wParam, lParam);
    }
}

void PackageDialog::OnSysCommand(UINT id, LPARAM lParam)
{
    // The low four bits of a system command are masked off before the comparison.
    if ((id & 0xFFF0u) == IDM_ABOUTBOX) {
        AboutDialog about;
        about.DoModal();
        return;
    }
    CDialog::WindowProc(WM_SYSCOMMAND, id, lParam);
}

// The window managers draw a minimised window's icon themselves: the
// dialog only paints as any dialog does.
void PackageDialog::OnPaint() { CDialog::WindowProc(WM_PAINT, 0, 0); }

LRESULT PackageDialog::OnQueryDragIcon() { return reinterpret_cast<LRESULT>(m_hIcon); }

int BrowseCallbackProc(HWND browser, UINT message, LPARAM, LPARAM data)
{
    if (message == BFFM_INITIALIZED && data) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

void PackageDialog::OnBrowse()
{
    // Reads the edit box first, so a folder the user typed is the one selected when the browser
    // opens.
    UpdateData(TRUE);
    char16_t displayName[MAX_PATH] = {};
    BROWSEINFOW info;
    info.hwndOwner = GetSafeHwnd();
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = u"Select Folder to convert";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    info.lpfn = &BrowseCallbackProc;
    // BrowseCallbackProc receives this pointer as data and selects that path once the browser has
    // started.
    info.lParam = reinterpret_cast<LPARAM>(m_strFolder.c_str());
    LPITEMIDLIST list = SHBrowseForFolderW(&info);
    if (!list) return;
    char16_t path[MAX_PATH] = {};
    // The folder is replaced only when the choice has a file-system path; the item list is freed
    // either way.
    if (SHGetPathFromIDListW(list, path)) m_strFolder = path;
    CoTaskMemFree(list);
    UpdateData(FALSE);
}

void PackageDialog::OnOptionChanged() { UpdateData(TRUE); }

void PackageDialog::OnOK()
{
    // Fails when a check fails, such as a password longer than kPasswordChars, and nothing is
    // packed.
    if (!UpdateData(TRUE)) return;
    if (m_strFolder.empty()) {
        AfxMessageBox(u"Please select a folder first.\n", MB_ICONINFORMATION);
        return;
    }
    CWaitCursor wait;
    FolderPacker packer;
    packer.SetIgnoreCVS(m_bIgnoreCVS);
    const std::string folder = Utf16ToUtf8(m_strFolder);
    const bool done = m_bEncrypted && m_bEncryptionEnabled
                          ? packer.CreateEncryptedPackage(folder, Utf16ToUtf8(m_strPassword))
                          : packer.CreatePackage(folder);
    // The normal cursor returns before any message box appears.
    wait.Restore();
    // The program's texts end with a line break; what was written, or why
    // nothing was, follows on the next line.
    if (done) {
        // The settings are stored only after a success, so a failed run leaves the previous ones
        // in place.
        App().WriteProfileString(u"Folders", u"LastFolder", m_strFolder.c_str());
        App().WriteProfileInt(u"Encryption", u"Encrypted", m_bEncrypted ? 1 : 0);
        App().WriteProfileInt(u"Folders", u"IgnoreCVSDirs", m_bIgnoreCVS ? 1 : 0);
        // PackagePath normalizes again, giving the same path the packer wrote to, provided the
        // current directory has not changed.
        const std::u16string text = u"Package successfully created.\n" + Utf8ToUtf16(FolderPacker::PackagePath(folder));
        AfxMessageBox(text.c_str(), MB_ICONINFORMATION);
    } else if (!packer.FailureShown()) {
        const std::u16string text = u"Creation of Package failed.\n" + Utf8ToUtf16(packer.FailureText());
        AfxMessageBox(text.c_str(), MB_ICONERROR);
    }
}
