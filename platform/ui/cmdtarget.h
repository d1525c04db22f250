// Command targets and their message maps: numeric commands are routed from
// target to target (view, document, child frame, main frame, application),
// each looking the command up in the table of its class and of its bases.
// A command-state handler fills a CCmdUI (enable, check, text) before a menu
// shows or while the program is idle.
//
//   class CMyView : public CView { ... DECLARE_MESSAGE_MAP() };
//   BEGIN_MESSAGE_MAP(CMyView, CView)
//       ON_COMMAND(ID_EDIT_COPY, &CMyView::OnEditCopy)
//       ON_UPDATE_COMMAND_UI(ID_EDIT_COPY, &CMyView::OnUpdateEditCopy)
//   END_MESSAGE_MAP()
#pragma once

#include <string>

#include "platform/ui/afxres.h"
#include "platform/ui/object.h"

class CCmdUI;
class CCmdTarget;

// The codes of OnCmdMsg.
inline constexpr int CN_COMMAND = 0;
inline constexpr int CN_UPDATE_COMMAND_UI = -1;

using AFX_PMSG = void (CCmdTarget::*)();
using AFX_PMSG_UPDATE = void (CCmdTarget::*)(CCmdUI*);
using AFX_PMSG_RANGE = void (CCmdTarget::*)(UINT);
using AFX_PMSG_EX = BOOL (CCmdTarget::*)(UINT);

enum class AfxSig { End, Command, Update, CommandRange, CommandEx };

struct AFX_MSGMAP_ENTRY {
    AfxSig sig = AfxSig::End;
    UINT first = 0;
    UINT last = 0;
    AFX_PMSG command = nullptr;
    AFX_PMSG_UPDATE update = nullptr;
    AFX_PMSG_RANGE range = nullptr;
    AFX_PMSG_EX ex = nullptr;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Filled by a probe of OnCmdMsg: the target that has a handler.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget = nullptr;
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // CN_COMMAND runs the handler, CN_UPDATE_COMMAND_UI (extra: the CCmdUI)
    // runs the state handler; with handlerInfo, a command is only looked up.
    // TRUE when this target (or one it routes to) handled it.
    virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo);

    // The application's wait cursor (CWinApp::DoWaitCursor).
    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor();

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // Only this object's tables, without routing further.
    BOOL DispatchOwnMap(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo);
};

// The state of one command's user-interface element while it is updated.
// The base class keeps what the handler set; the elements (menu items,
// toolbar buttons, status-bar panes) derive from it and apply it.
class CCmdUI {
public:
    virtual ~CCmdUI() = default;

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;

    // What the update gave; m_bEnabled stays TRUE when nobody said otherwise.
    BOOL m_bEnabled = TRUE;
    int m_nCheck = 0;
    BOOL m_bCheckChanged = FALSE;
    std::u16string m_strText;
    BOOL m_bTextChanged = FALSE;

    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
    virtual void SetRadio(BOOL on = TRUE);
    virtual void SetText(const char16_t* text);
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Asks the target for the state; without a state handler and with
    // disableIfNoHandler the element is enabled exactly when a command
    // handler exists. TRUE when a state handler ran.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

namespace ui::detail {

template <class T>
AFX_MSGMAP_ENTRY CommandEntry(UINT id, void (T::*fn)())
{
    AFX_MSGMAP_ENTRY e;
    e.sig = AfxSig::Command;
    e.first = e.last = id;
    e.command = static_cast<AFX_PMSG>(fn);
    return e;
}

template <class T>
AFX_MSGMAP_ENTRY UpdateEntry(UINT first, UINT last, void (T::*fn)(CCmdUI*))
{
    AFX_MSGMAP_ENTRY e;
    e.sig = AfxSig::Update;
    e.first = first;
    e.last = last;
    e.update = static_cast<AFX_PMSG_UPDATE>(fn);
    return e;
}

template <class T>
AFX_MSGMAP_ENTRY RangeEntry(UINT first, UINT last, void (T::*fn)(UINT))
{
    AFX_MSGMAP_ENTRY e;
    e.sig = AfxSig::CommandRange;
    e.first = first;
    e.last = last;
    e.range = static_cast<AFX_PMSG_RANGE>(fn);
    return e;
}

template <class T>
AFX_MSGMAP_ENTRY ExEntry(UINT first, UINT last, BOOL (T::*fn)(UINT))
{
    AFX_MSGMAP_ENTRY e;
    e.sig = AfxSig::CommandEx;
    e.first = first;
    e.last = last;
    e.ex = static_cast<AFX_PMSG_EX>(fn);
    return e;
}

inline AFX_MSGMAP_ENTRY EndEntry() { return AFX_MSGMAP_ENTRY{}; }

}  // namespace ui::detail

#define DECLARE_MESSAGE_MAP()                        \
protected:                                           \
    static const AFX_MSGMAP* GetThisMessageMap();    \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                  \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                             \
    {                                                                           \
        using ThisClass = theClass;                                             \
        using TheBaseClass = baseClass;                                         \
        static_assert(sizeof(ThisClass) > 0);                                   \
        static const AFX_MSGMAP_ENTRY entries_[] = {

// Handlers are named with their class: ON_COMMAND(ID_X, &CMyView::OnX).
#define ON_COMMAND(id, memberFxn) ui::detail::CommandEntry(id, memberFxn),
#define ON_COMMAND_RANGE(id, idLast, memberFxn) ui::detail::RangeEntry(id, idLast, memberFxn),
#define ON_COMMAND_EX(id, memberFxn) ui::detail::ExEntry(id, id, memberFxn),
#define ON_COMMAND_EX_RANGE(id, idLast, memberFxn) ui::detail::ExEntry(id, idLast, memberFxn),
#define ON_UPDATE_COMMAND_UI(id, memberFxn) ui::detail::UpdateEntry(id, id, memberFxn),
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn) ui::detail::UpdateEntry(id, idLast, memberFxn),

#define END_MESSAGE_MAP()                                                               \
    ui::detail::EndEntry()                                                              \
        };                                                                              \
        static const AFX_MSGMAP messageMap_ = {&TheBaseClass::GetThisMessageMap, entries_}; \
        return &messageMap_;                                                            \
    }
