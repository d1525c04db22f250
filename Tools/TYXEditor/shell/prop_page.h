// The base of every property page of the editor, and the small helpers the
// pages share: numeric-text tests and edit handlers, the rounded comparison
// of doubles, the combo filling from the string table and selection by item
// data, and Cut, Copy and Paste in the focused edit control.
//
// A page shows members of the object of one tree entry (its view holder) and
// turns the user's edits into commands that it hands to that view holder.
// Three rules keep the history honest:
//  - the page's own loads never issue commands: while a page writes its
//    fields into its controls (ShowFields, and every Update the view holder
//    asks for) the controls' change notifications do not reach its handlers;
//  - a text the user did not change is never committed: IsUserChanged tells
//    whether the user typed into a control since the page last loaded it;
//  - a typed text is never lost: where the page commits a control's text
//    when the focus leaves it, the text is pending until then. A load keeps
//    it as typed, and before a command of the frame, a change of page or of
//    tree entry runs (CommitFocusedEdit, OnKillActive, PendingPage) the
//    page commits it exactly as leaving the field does.
#pragma once

#include <memory>
#include <set>
#include <span>
#include <string>

#include "Tools/TYXEditor/binding/member_unit.h"
#include "Tools/TYXEditor/binding/observer.h"
#include "platform/ui/propsheet.h"

class CCmdUI;
class CCommand;
class CComboBox;
class CTYXHolder;
class CTYXViewHolder;

class CTYXPropertyPage : public CPropertyPage {
    DECLARE_DYNAMIC(CTYXPropertyPage)
public:
    explicit CTYXPropertyPage(UINT templateId);
    ~CTYXPropertyPage() override;

    // Binds the page to the view holder (not owned) and its holder. The base
    // keeps the view holder only; a page keeps its typed holder as well.
    virtual HRESULT SetViewHolder(CTYXViewHolder* viewHolder);
    // Code 1: `unit` names a member whose control takes the focus. Code 2:
    // `unit` is a change hint; the controls of its members are reloaded.
    virtual void Update(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code);
    virtual void ReservedPageOperation(void*) {}
    // The members the page shows, and those whose change makes it reload.
    virtual MemberBit GetMemberMask() const { return 0; }
    virtual MemberBit GetUpdateMask() const { return 0; }
    virtual void OnUpdateEditCopy(CCmdUI* cmdUI);
    virtual void OnEditCopy();
    // Whether a and b agree at `digits` decimals (truncated toward zero);
    // digits with bit 15 set means five decimals, 0 or less none.
    virtual BOOL IsEqualValue(double a, double b, short digits) const;
    virtual BOOL IsInitialised() const { return m_bInitialised; }

    CTYXViewHolder* GetViewHolder() const { return m_pViewHolder; }

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // A change of page commits the pending text first; where the user goes
    // back to correct it, the page stays.
    BOOL OnKillActive() override;

    // The view holder's refresh of a member: Update as the page's own load.
    void UpdateFromHolder(CTYXHolder* sender, CTYXMemberUnit* unit, ObserverCode code);

    // Whether the user changed the control's text since the page last wrote
    // its fields into its controls.
    bool IsUserChanged(int controlId) const { return m_userChanged.count(controlId) != 0; }

    // While one lives, the page writes into its own controls.
    class Loading {
    public:
        explicit Loading(CTYXPropertyPage& page) : page_(page) { ++page_.m_loading; }
        ~Loading() { --page_.m_loading; }
        Loading(const Loading&) = delete;
        Loading& operator=(const Loading&) = delete;

    private:
        CTYXPropertyPage& page_;
    };
    bool IsLoading() const { return m_loading > 0; }

    // The pending text of the page's focused edit committed as leaving the
    // field commits it. FALSE when the user went back to correct it: the
    // focus is in the field and the text still pending.
    BOOL CommitPendingEdit();
    // The same on the page whose edit has the focus, where there is one.
    static BOOL CommitFocusedEdit();
    // Before a command of the frame: CommitFocusedEdit, except for the
    // commands that work on the focused edit itself (Cut, Copy, Paste).
    static BOOL CommitBeforeCommand(UINT command);
    // The page whose focused edit holds a pending text, else null.
    static CTYXPropertyPage* PendingPage();
    // The focus back into the control whose text the user is to correct
    // after leaving it: its text stays pending.
    void ReturnToField(int controlId);

    // Cut, Copy and Paste in the focused edit control: the command states
    // and WM_CUT, WM_COPY, WM_PASTE to the focused window.
    static void OnUpdateEditCopyCut(CCmdUI* cmdUI);
    static void OnUpdateEditPaste(CCmdUI* cmdUI);
    static void CopyInFocusedEdit();
    static void CutInFocusedEdit();
    static void PasteInFocusedEdit();

protected:
    // The fields into the controls as the page's own load. The user's marks
    // are cleared, except where the focused control holds a pending text that
    // is not the one being committed: that control keeps its text and mark.
    BOOL ShowFields();
    // The command to the view holder; E_UNEXPECTED without one.
    HRESULT ExecuteCommand(std::unique_ptr<CCommand> command);

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnEditUndo() {}
    void OnUpdateEditUndo(CCmdUI*) {}

    CTYXViewHolder* m_pViewHolder = nullptr;
    BOOL m_bInitialised = FALSE;

    DECLARE_MESSAGE_MAP()

private:
    // The control's text is committed when the focus leaves it: the page has
    // a kill-focus entry for it.
    bool CommitsOnLeaving(int controlId);
    bool IsPending(int controlId) { return IsUserChanged(controlId) && CommitsOnLeaving(controlId); }
    // The control of this page that has the focus, else 0.
    int FocusedControl() const;

    int m_loading = 0;
    std::set<int> m_userChanged;
    // Posted when the page puts the focus back into a field: the input that
    // caused it has been handled by then.
    static constexpr UINT kMsgCorrectionTold = WM_USER + 0x2E1;

    int m_inHand = 0;      // the control whose notification the page handles
    int m_returned = 0;    // the control the page put the focus back into
    int m_correcting = 0;  // that control, until the input that left it ends
};

// A number text: one leading minus sign, then at least one ASCII digit; an
// integer must also lie within the 32-bit range.
BOOL IsIntegerText(const std::u16string& text);
// One leading minus sign, then digits with at most one decimal point that
// is not the first character ("12." is a number, ".5" is not).
BOOL IsDecimalText(const std::u16string& text);

// The change of a numeric edit: while its text is a number, the page's
// controls are exchanged into its fields.
void OnNumberEditChange(CTYXPropertyPage* page, int controlId);
void OnIntegerEditChange(CTYXPropertyPage* page, int controlId);
// The focus left a numeric edit: S_OK when its text is a number; else the
// user is told ("Error: not valid value", OK and Cancel): OK reloads the
// controls from the fields and puts the focus back (1), Cancel changes
// nothing (E_FAIL).
HRESULT OnNumberEditKillFocus(CTYXPropertyPage* page, int controlId);
HRESULT OnIntegerEditKillFocus(CTYXPropertyPage* page, int controlId);

// Adds one item for each value, after the combo's items and in the values'
// order (a sorted combo puts each at its place): the text of string
// firstStringId + i for values[i], empty when the string table has none,
// with the value as the item's data.
void FillComboFromStrings(CComboBox* combo, UINT firstStringId, std::span<const LONG> values);

// Selects the first item whose data is the value (TRUE); else item 0 when
// there is one (FALSE).
BOOL SelectComboItemByData(CComboBox* combo, const DWORD_PTR* value);
