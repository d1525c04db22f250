// Property sheets and pages. A sheet shows one page at a time under a row of
// tabs; pages can be added and removed while it is shown. A page's dialog
// is made from its template when the page is first shown, so its controls
// exist only from then on. The sheet of the editor is a child of its form
// view: Create(parent, WS_CHILD | WS_VISIBLE, 0); such a sheet has no OK,
// Cancel or Apply buttons.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
    DECLARE_DYNAMIC(CPropertyPage)
public:
    explicit CPropertyPage(UINT templateId, UINT captionId = 0);
    ~CPropertyPage() override;

    // The page becomes the active one: the first time after OnInitDialog,
    // later the fields are exchanged into the controls. FALSE refuses.
    virtual BOOL OnSetActive();
    // The page stops being active: the controls are exchanged into the
    // fields; FALSE (a value did not convert) keeps the page.
    virtual BOOL OnKillActive();
    void OnOK() override;
    void OnCancel() override;
    virtual BOOL OnApply();
    void SetModified(BOOL changed = TRUE);
    BOOL IsModified() const { return m_bModified; }
    // The tab's text: the caption string, else the template's caption.
    std::u16string GetCaption() const;
    CPropertySheet* GetSheet() const { return m_pSheet; }
    // Not Windows: the page's dialog exists (it was shown once).
    bool HasWindow() const { return GetSafeHwnd() != nullptr; }

protected:
    BOOL m_bFirstSetActive = TRUE;
    BOOL m_bModified = FALSE;
    UINT m_nIDCaption = 0;

private:
    CPropertySheet* m_pSheet = nullptr;
    friend class CPropertySheet;
};

class CPropertySheet : public CWnd {
    DECLARE_DYNAMIC(CPropertySheet)
public:
    CPropertySheet();
    explicit CPropertySheet(const char16_t* caption, CWnd* parent = nullptr, UINT selectPage = 0);
    ~CPropertySheet() override;

    // The sheet's window: with WS_CHILD in the parent, sized to hold the
    // largest page. A page added before is shown (the one SetActivePage
    // chose, else the first).
    virtual BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1), DWORD exStyle = 0);
    BOOL DestroyWindow() override;

    // The page is not owned; it stays with the caller, who deletes it after
    // RemovePage (or after the sheet is gone). A shown sheet without an
    // active page activates the page added.
    //
    // While the sheet's window is hidden (ShowWindow(SW_HIDE)), adding and
    // removing pages activates none, so that emptying and refilling it
    // makes no page's dialog; SetActivePage then makes only the page it
    // activates, and showing the sheet again activates its start page (the
    // one SetActivePage chose last, else the first) when none is active.
    void AddPage(CPropertyPage* page);
    // Destroys the page's dialog; when it was active the next page (or the
    // one before) becomes active, unless the sheet is hidden.
    void RemovePage(CPropertyPage* page);
    void RemovePage(int index);

    int GetPageCount() const;
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(CPropertyPage* page) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    // FALSE when the index is out of range or a page refused the change.
    // The page it activates hears WM_SHOWWINDOW (TRUE), after its
    // OnInitDialog the first time; the page it hides WM_SHOWWINDOW (FALSE).
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    void SetTitle(const char16_t* title);

    // The tab row's and the page area's widget (not Windows).
    QWidget* GetPageArea() const;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    struct State;
    std::unique_ptr<State> sheet_;
    // Shows the page with that index, making its dialog first; false when
    // the current page refused to go or the new one to come.
    bool Activate(int index, bool ask);
    // Hidden by ShowWindow(SW_HIDE) rather than only by a hidden parent.
    bool IsExplicitlyHidden() const;
    int StartIndex() const;
    void Relayout();
    void SyncTabs();
    friend struct SheetAccess;
};
