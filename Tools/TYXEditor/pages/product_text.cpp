/*
 * Adapts the shared text page to a Product holder. The field table ties each dialog control to a
 * Product member. Each edit becomes a CCmdForTextInProduct command on that holder, and adding a
 * language becomes an add command that takes ownership of a new CTextInProduct.
 */
#include "Tools/TYXEditor/pages/product_text.h"

#include "Tools/TYXEditor/pages/text_commands.h"
#include "Tools/TYXEditor/res/dialogs/ProductText.h"
#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/view_holder.h"

namespace {
constexpr LONG kMergeWindow = 1000;
// Eight controls, each with its Product member and a third value that counts 0 to 7 in table
// order.
constexpr CTYXPropPageText::TextField kFields[] = {
    {IDC_TEXT_DESCRIPTION, kProductDescription, 0}, {IDC_TEXT_ARTICLENAME, kProductArticleName, 1},
    {IDC_TEXT_ARTICLENO, kProductArticleNo, 2},     {IDC_TEXT_ORDERNO, kProductOrderNo, 3},
    {IDC_TEXT_ADVERTISEMENT, kProductAdvertisementText, 4}, {IDC_TEXT_ASSORTMENT, kProductAssortment, 5},
    {IDC_TEXT_FAMILY, kProductFamily, 6},           {IDC_TEXT_EXTRAREF, kProductExtraRef, 7},
};
}  // namespace

IMPLEMENT_DYNCREATE(CTYXPropPageProductText, CTYXPropPageText)

CTYXPropPageProductText::CTYXPropPageProductText() : CTYXPropPageText(IDD_PROPPAGE_PRODUCT_TEXT, kFields, true) {}

HRESULT CTYXPropPageProductText::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropPageText::SetViewHolder(viewHolder);
    // The holder is null when there is no view holder or its holder is not a Product, so HasHolder
    // then reports false; S_OK is returned either way.
    m_pHolder = viewHolder ? dynamic_cast<CTYXHolderProduct*>(viewHolder->GetHolder()) : nullptr;
    return S_OK;
}

std::unique_ptr<CCommand> CTYXPropPageProductText::MakeTextCommand(const std::u16string& text, MemberBit member, LANGID language)
{
    auto command = std::make_unique<CCmdForTextInProduct>();
    if (command->InitCommandWithParam(m_pHolder, text, static_cast<LONG>(member), language, kMergeWindow) != S_OK)
        return nullptr;
    return command;
}

std::unique_ptr<CTextContainer> CTYXPropPageProductText::NewText() const { return std::make_unique<CTextInProduct>(); }

std::unique_ptr<CCommand> CTYXPropPageProductText::MakeAddLanguage(std::unique_ptr<CTextContainer> text)
{
    // typed takes the object only if it really is a CTextInProduct; otherwise text still owns it
    // and frees it. release follows so the two owners never delete it twice.
    std::unique_ptr<CTextInProduct> typed(dynamic_cast<CTextInProduct*>(text.get()));
    if (!typed) return nullptr;
    text.release();
    auto command = std::make_unique<CCmdAddRemoveLanguage<CTYXHolderProduct, CTextInProduct>>();
    if (command->SetHolder(m_pHolder) != S_OK) return nullptr;
    command->SetObject(std::move(typed));
    command->SetDirection(TRUE);
    return command;
}
