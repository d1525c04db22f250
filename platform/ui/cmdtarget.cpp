/*
 * Routes commands within one target. OnCmdMsg searches the target's message map and then each base
 * map in turn, running the first matching command or state handler; with handlerInfo, it only
 * reports that a command handler exists. CCmdUI records what state handlers set, and DoUpdate
 * combines a state query with that probe to decide whether to enable an element.
 */
#include "platform/ui/cmdtarget.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The root map has only the End entry and no base, which ends every walk along the chain.
    static const AFX_MSGMAP_ENTRY entries[] = {AFX_MSGMAP_ENTRY{}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::DispatchOwnMap(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    // Derived entries are searched before base entries, so a derived class overrides a base
    // handler for the same id.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->sig != AfxSig::End; ++e) {
            if (id < e->first || id > e->last)
                continue;
            if (code == CN_UPDATE_COMMAND_UI) {
                // State handlers are skipped during a probe, and command entries never answer an
                // update.
                if (e->sig != AfxSig::Update || handlerInfo)
                    continue;
                auto* cmdUI = static_cast<CCmdUI*>(extra);
                if (!cmdUI)
                    return FALSE;
                // If the handler calls ContinueRouting, this returns FALSE so that the caller can
                // pass the update to the next target; the flag is cleared again.
                cmdUI->m_bContinueRouting = FALSE;
                (this->*(e->update))(cmdUI);
                if (cmdUI->m_bContinueRouting) {
                    cmdUI->m_bContinueRouting = FALSE;
                    return FALSE;
                }
                return TRUE;
            }
            if (code != CN_COMMAND || e->sig == AfxSig::Update)
                continue;
            // A probe stops at the first command entry covering the id, without calling it.
            if (handlerInfo) {
                handlerInfo->pTarget = this;
                return TRUE;
            }
            switch (e->sig) {
            case AfxSig::Command:
                (this->*(e->command))();
                return TRUE;
            case AfxSig::CommandRange:
                // A control notification carries its code in the high word;
                // the handler is given the control's (or command's) number.
                (this->*(e->range))(id & 0xFFFFu);
                return TRUE;
            case AfxSig::CommandEx:
                // FALSE lets the command go on to the next handler.
                if ((this->*(e->ex))(id))
                    return TRUE;
                // The search goes on with later entries and base maps.
                break;
            default:
                break;
            }
        }
    }
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    return DispatchOwnMap(id, code, extra, handlerInfo);
}

void CCmdUI::Enable(BOOL on)
{
    m_bEnabled = on ? TRUE : FALSE;
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check)
{
    m_nCheck = check;
    m_bCheckChanged = TRUE;
}

void CCmdUI::SetRadio(BOOL on) { SetCheck(on ? 1 : 0); }

void CCmdUI::SetText(const char16_t* text)
{
    m_strText = text ? text : u"";
    m_bTextChanged = TRUE;
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler)
{
    if (!target)
        return FALSE;
    // Cleared so that an Enable call by the state handler can be told apart from none; if none
    // came, the element is enabled exactly when a command handler is found along the route.
    m_bEnableChanged = FALSE;
    BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (disableIfNoHandler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info;
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return handled;
}
