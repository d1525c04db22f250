/*
 * Binds the user property page to a Product holder, if the view holder has one.
 */
#include "Tools/TYXEditor/pages/product_user_prop.h"

#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/view_holder.h"

IMPLEMENT_DYNCREATE(CTYXPropPageProductUserProp, CTYXPropPageUserProp)

CTYXPropPageProductUserProp::CTYXPropPageProductUserProp() : CTYXPropPageUserProp(IDD_PROPPAGE_PRODUCT_USERPROP) {}

HRESULT CTYXPropPageProductUserProp::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropPageUserProp::SetViewHolder(viewHolder);
    // Null when there is no view holder or its holder is not a Product.
    m_pHolder = viewHolder ? dynamic_cast<CTYXHolderProduct*>(viewHolder->GetHolder()) : nullptr;
    return S_OK;
}
