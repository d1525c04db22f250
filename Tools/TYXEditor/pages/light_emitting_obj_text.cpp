/*
 * Adapts the shared Text page to the light-emitting object: it supplies the single display-name
 * field, and factories that build this holder's text command, empty text container and
 * add-language command for the base page to run. SetViewHolder must set the holder before the base
 * calls GetLanguages or FindText, which dereference it unchecked; HasHolder reports whether a
 * holder is set.
 */
#include "Tools/TYXEditor/pages/light_emitting_obj_text.h"

#include "Tools/TYXEditor/pages/text_commands.h"
#include "Tools/TYXEditor/res/dialogs/LightEmittingObjText.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/view_holder.h"

namespace {
constexpr LONG kMergeWindow = 1000;
constexpr CTYXPropPageText::TextField kFields[] = {
    {IDC_TEXT_DISPLAYNAME, LightEmittingObjMemberBit::kDisplayName, 0},
};
}  // namespace

IMPLEMENT_DYNCREATE(CTYXPropPageLightEmittingObjText, CTYXPropPageText)

CTYXPropPageLightEmittingObjText::CTYXPropPageLightEmittingObjText() : CTYXPropPageText(IDD_PROPPAGE_LEO_TEXT, kFields, false) {}

HRESULT CTYXPropPageLightEmittingObjText::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropPageText::SetViewHolder(viewHolder);
    m_pHolder = viewHolder ? dynamic_cast<CTYXHolderLightEmittingObj*>(viewHolder->GetHolder()) : nullptr;
    return S_OK;
}

// Gives null when the command does not accept its initial values, so the caller has no command to
// run.
std::unique_ptr<CCommand> CTYXPropPageLightEmittingObjText::MakeTextCommand(const std::u16string& text, MemberBit member, LANGID language)
{
    auto command = std::make_unique<CCmdForTextInLightEmittingObj>();
    if (command->InitCommandWithParam(m_pHolder, text, static_cast<LONG>(member), language, kMergeWindow) != S_OK)
        return nullptr;
    return command;
}

std::unique_ptr<CTextContainer> CTYXPropPageLightEmittingObjText::NewText() const { return std::make_unique<CTextInLightEmittingObj>(); }

// Ownership moves to typed only when the container is of this holder's kind; otherwise text still
// owns it and frees it on return. Releasing after the cast keeps exactly one owner, and if
// SetHolder fails, typed frees the container.
std::unique_ptr<CCommand> CTYXPropPageLightEmittingObjText::MakeAddLanguage(std::unique_ptr<CTextContainer> text)
{
    std::unique_ptr<CTextInLightEmittingObj> typed(dynamic_cast<CTextInLightEmittingObj*>(text.get()));
    if (!typed) return nullptr;
    text.release();
    auto command = std::make_unique<CCmdAddRemoveLanguage<CTYXHolderLightEmittingObj, CTextInLightEmittingObj>>();
    if (command->SetHolder(m_pHolder) != S_OK) return nullptr;
    command->SetObject(std::move(typed));
    command->SetDirection(TRUE);
    return command;
}
