/*
 * Binds the shared text page to a DataItem holder. The base page drives the edits listed in
 * kFields, and this class supplies the holder's languages and texts and builds the commands that
 * change one text or add a language. SetViewHolder has to run first, since every command built
 * here targets m_pHolder.
 */
#include "Tools/TYXEditor/pages/data_item_text.h"

#include "Tools/TYXEditor/pages/text_commands.h"
#include "Tools/TYXEditor/res/dialogs/DataItemText.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/view_holder.h"

namespace {
// Given to every text command as its merge window.
constexpr LONG kMergeWindow = 1000;
// The edits in the order their hints are read, with their text's position.
constexpr CTYXPropPageText::TextField kFields[] = {
    {IDC_TEXT_DESCRIPTION, kDataItemDescription, 0},   {IDC_TEXT_ARTICLENAME, kDataItemArticleName, 1},
    {IDC_TEXT_ARTICLENO, kDataItemArticleNo, 2},       {IDC_TEXT_ORDERNO, kDataItemOrderNo, 3},
    {IDC_TEXT_ADVERTISEMENT, kDataItemAdvertisementText, 4},
};
}  // namespace

IMPLEMENT_DYNCREATE(CTYXPropPageDataItemText, CTYXPropPageText)

CTYXPropPageDataItemText::CTYXPropPageDataItemText() : CTYXPropPageText(IDD_PROPPAGE_DATAITEM_TEXT, kFields, true) {}

HRESULT CTYXPropPageDataItemText::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropPageText::SetViewHolder(viewHolder);
    // A view holder whose holder is no DataItem leaves m_pHolder null, and HasHolder then answers
    // false.
    m_pHolder = viewHolder ? dynamic_cast<CTYXHolderDataItem*>(viewHolder->GetHolder()) : nullptr;
    return S_OK;
}

std::unique_ptr<CCommand> CTYXPropPageDataItemText::MakeTextCommand(const std::u16string& text, MemberBit member, LANGID language)
{
    auto command = std::make_unique<CCmdForTextInDataItem>();
    if (command->InitCommandWithParam(m_pHolder, text, static_cast<LONG>(member), language, kMergeWindow) != S_OK)
        return nullptr;
    return command;
}

std::unique_ptr<CTextContainer> CTYXPropPageDataItemText::NewText() const { return std::make_unique<CTextInDataItem>(); }

std::unique_ptr<CCommand> CTYXPropPageDataItemText::MakeAddLanguage(std::unique_ptr<CTextContainer> text)
{
    // Ownership moves to typed only when the container really is a CTextInDataItem. Otherwise text
    // still owns it and frees it on return, and no command is made.
    std::unique_ptr<CTextInDataItem> typed(dynamic_cast<CTextInDataItem*>(text.get()));
    if (!typed) return nullptr;
    text.release();
    auto command = std::make_unique<CCmdAddRemoveLanguage<CTYXHolderDataItem, CTextInDataItem>>();
    if (command->SetHolder(m_pHolder) != S_OK) return nullptr;
    command->SetObject(std::move(typed));
    // TRUE is the direction this page gives for a language being added.
    command->SetDirection(TRUE);
    return command;
}
