// Dialogs made from dialog templates (FindDialogResource): modal (DoModal,
// EndDialog) and modeless (Create), laid out in dialog units of the
// template's font, with the default button, Enter and Escape, tab order by
// template order, and the message-map entries of control notifications.
//
//   BEGIN_MESSAGE_MAP(CMyPage, CPropertyPage)
//       ON_EN_CHANGE(IDC_NAME, &CMyPage::OnChangeName)
//       ON_EN_KILLFOCUS(IDC_NAME, &CMyPage::OnKillFocusName)
//       ON_BN_CLICKED(IDC_FLAG, &CMyPage::OnFlag)
//       ON_CBN_SELCHANGE(IDC_KIND, &CMyPage::OnSelChangeKind)
//       ON_NOTIFY(DTN_DATETIMECHANGE, IDC_DATE, &CMyPage::OnDateChange)
//   END_MESSAGE_MAP()
#pragma once

#include <bit>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/resources.h"
#include "platform/ui/wnd.h"
#include "platform/win/msgbox.h"

class CDataExchange;
class QWidget;

// Dialog styles.
inline constexpr DWORD DS_ABSALIGN = 0x0001;
inline constexpr DWORD DS_SYSMODAL = 0x0002;
inline constexpr DWORD DS_3DLOOK = 0x0004;
inline constexpr DWORD DS_FIXEDSYS = 0x0008;
inline constexpr DWORD DS_NOFAILCREATE = 0x0010;
inline constexpr DWORD DS_LOCALEDIT = 0x0020;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_NOIDLEMSG = 0x0100;
inline constexpr DWORD DS_SETFOREGROUND = 0x0200;
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD DS_CENTER = 0x0800;
inline constexpr DWORD DS_CENTERMOUSE = 0x1000;
inline constexpr DWORD DS_CONTEXTHELP = 0x2000;
inline constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;

// A message as the message loop hands it to PreTranslateMessage.
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};
using LPMSG = MSG*;

namespace ui::detail {

// Control notifications are command entries whose number holds the control
// in the low word and the code in the high word (BN_CLICKED, code 0, is the
// plain command, as on Windows). WM_NOTIFY entries are kept as state
// entries under a number no command uses, which only the notify dispatch
// reads.
inline constexpr UINT kNotifyEntryMark = 0x40000000u;

using AFX_PMSG_NOTIFY = void (CCmdTarget::*)(NMHDR*, LRESULT*);

template <class T>
AFX_MSGMAP_ENTRY ControlEntry(WORD code, UINT first, UINT last, void (T::*fn)())
{
    AFX_MSGMAP_ENTRY e;
    e.sig = AfxSig::Command;
    e.first = MAKELONG(static_cast<WORD>(first), code);
    e.last = MAKELONG(static_cast<WORD>(last), code);
    e.command = static_cast<AFX_PMSG>(fn);
    return e;
}

template <class T>
AFX_MSGMAP_ENTRY ControlRangeEntry(WORD code, UINT first, UINT last, void (T::*fn)(UINT))
{
    AFX_MSGMAP_ENTRY e;
    e.sig = AfxSig::CommandRange;
    e.first = MAKELONG(static_cast<WORD>(first), code);
    e.last = MAKELONG(static_cast<WORD>(last), code);
    e.range = static_cast<AFX_PMSG_RANGE>(fn);
    return e;
}

template <class T>
AFX_MSGMAP_ENTRY NotifyEntry(UINT code, UINT id, void (T::*fn)(NMHDR*, LRESULT*))
{
    AFX_MSGMAP_ENTRY e;
    e.sig = AfxSig::Update;
    e.first = kNotifyEntryMark | (id & 0xFFFFu);
    e.last = code;
    // Same size and layout: the dispatch turns it back before the call.
    e.update = std::bit_cast<AFX_PMSG_UPDATE>(static_cast<AFX_PMSG_NOTIFY>(fn));
    return e;
}

// Runs the WM_NOTIFY entry of a map chain for the header; false without one.
bool DispatchNotifyEntry(const AFX_MSGMAP* map, CCmdTarget* target, NMHDR* header, LRESULT* result);

}  // namespace ui::detail

#define ON_CONTROL(code, id, memberFxn) ui::detail::ControlEntry(code, id, id, memberFxn),
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn) ui::detail::ControlRangeEntry(code, id, idLast, memberFxn),
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SELENDCANCEL(id, memberFxn) ON_CONTROL(CBN_SELENDCANCEL, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_LBN_SETFOCUS(id, memberFxn) ON_CONTROL(LBN_SETFOCUS, id, memberFxn)
#define ON_LBN_KILLFOCUS(id, memberFxn) ON_CONTROL(LBN_KILLFOCUS, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)
// Handler: void OnX(NMHDR* header, LRESULT* result).
#define ON_NOTIFY(code, id, memberFxn) ui::detail::NotifyEntry(code, id, memberFxn),

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Shows the dialog and runs its own event loop until EndDialog: the
    // value given to EndDialog, or -1 when the template is missing.
    virtual INT_PTR DoModal();
    // A modeless dialog: a child of the parent when the template has
    // WS_CHILD, else a window of its own owned by the parent.
    virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    // Keys pressed in the dialog or in one of its controls come here first
    // (WM_KEYDOWN, wParam the virtual key), for the dialog and each dialog
    // around it; TRUE takes the key away from the control.
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual void OnOK();
    virtual void OnCancel();
    BOOL DestroyWindow() override;

    // TRUE: controls into fields (with validation), FALSE: fields into
    // controls. FALSE when a value did not convert (the user was told).
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // Dialog units of this dialog's font to pixels.
    void MapDialogRect(LPRECT rect) const;
    UINT GetTemplateId() const { return m_nIDTemplate; }
    int GetModalResult() const;

    // The default push button (DM_GETDEFID / DM_SETDEFID).
    DWORD GetDefID() const;
    void SetDefID(UINT id);
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* control);

    // Only the dialog's own controls, as Windows looks them up.
    CWnd* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const char16_t* text);
    int GetDlgItemText(int id, std::u16string& text) const;
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    void CheckRadioButton(int firstId, int lastId, int checkId);
    int GetCheckedRadioButton(int firstId, int lastId) const;
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

protected:
    virtual void DoDataExchange(CDataExchange*) {}
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;
    // Makes the window from the template (the framework's part of Create
    // and DoModal); the property page uses it for its child dialog.
    BOOL CreateFromTemplate(QWidget* parentWidget, bool child);

    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    struct State;
    std::unique_ptr<State> dialog_;
    friend class CDataExchange;
    friend class CPropertySheet;
    friend struct CDialogAccess;
};

namespace ui {

// A template's dialog font: the average character width (of A-Z and a-z,
// as Windows measures it) and the character height, in pixels.
SIZE DialogBaseUnits(const DialogResource& dialog);
// Dialog units to pixels with those base units.
RECT MapDialogUnits(const RECT& rect, SIZE baseUnits);

// Makes the controls of a template in a widget, as a dialog does: each at
// its place in dialog units, in template order, with an object of its class
// attached (kept in the returned list). Used by dialogs and form views.
// Returns false when a control's class is unknown (the controls made so far
// stay).
bool CreateTemplateControls(const DialogResource& dialog, QWidget* widget,
                            std::vector<std::unique_ptr<CWnd>>& objects);
// The font and base units of a template applied to a widget.
void ApplyDialogFont(const DialogResource& dialog, QWidget* widget);
SIZE WidgetBaseUnits(const QWidget* widget);
// The direct child with a control id, or null.
QWidget* FindDialogItem(const QWidget* parent, int id);
// Attaches an object to the control of a dialog (SubclassDlgItem and
// DDX_Control): FALSE when there is no such control or the object has a
// window already.
BOOL SubclassDlgItem(CWnd& control, UINT id, CWnd* parent);
// While set, the controls of the widget send no notifications (a window
// being made or destroyed).
void SetNotificationsQuiet(QWidget* widget, bool quiet);

// Runs for each dialog whose modal loop starts (tests drive it from here);
// the previous hook is returned.
using ModalDialogHook = std::function<void(CDialog*)>;
ModalDialogHook SetModalDialogHook(ModalDialogHook hook);

}  // namespace ui

// Win32 forms.
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int size);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
LONG GetDialogBaseUnits();
BOOL MapDialogRect(HWND dialog, LPRECT rect);
