// The package maker's dialog (dialog 102): the folder, whether the package
// is ciphered and whether version-control leftovers stay out, and the
// "Create Package" button that runs the writer. The last folder and options
// are kept in the user's settings; the password never is.
#pragma once

#include <string>

#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/dialog.h"
#include "platform/ui/prompt.h"

class AboutDialog : public CDialog {
public:
    AboutDialog();
    BOOL OnInitDialog() override;
};

// Gives the dialog icon 128 as its window icon and draws it in the place of
// each ICON control of the dialog's template.
void ShowProgramIcon(CDialog* dialog);

class PackageDialog : public CDialog {
public:
    explicit PackageDialog(CWnd* parent = nullptr);
    ~PackageDialog() override;

    // The window's system menu. The desktops give a program no way into
    // theirs, so it shows as the dialog's context menu (a right click on
    // the dialog itself); a chosen item arrives as WM_SYSCOMMAND.
    CMenu* GetSystemMenu(BOOL revert);

    BOOL OnInitDialog() override;

    CEdit m_editPassword;
    std::u16string m_strFolder;
    BOOL m_bEncrypted = FALSE;
    std::u16string m_strPassword;
    BOOL m_bIgnoreCVS = TRUE;
    BOOL m_bEncryptionEnabled = FALSE;
    // Icon 128, as its image resource (null when the program has none).
    const void* m_hIcon = nullptr;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    LRESULT OnQueryDragIcon();
    void OnBrowse();
    void OnOptionChanged();
    void OnOK() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

private:
    class SystemMenuFilter;
    CMenu m_systemMenu;
    std::unique_ptr<SystemMenuFilter> m_systemMenuFilter;
};

// Selects the dialog's folder in the browser once it is up.
int BrowseCallbackProc(HWND browser, UINT message, LPARAM lParam, LPARAM data);
