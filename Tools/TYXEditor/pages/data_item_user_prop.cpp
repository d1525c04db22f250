/*
 * Attaches the shared user-property page to a DataItem. The base page gets the view holder first,
 * and then the DataItem holder is kept for the overrides, or null when the view shows another kind
 * of object.
 */
#include "Tools/TYXEditor/pages/data_item_user_prop.h"

#include "Tools/TYXEditor/res/resource.h"
#include "Tools/TYXEditor/shell/view_holder.h"

IMPLEMENT_DYNCREATE(CTYXPropPageDataItemUserProp, CTYXPropPageUserProp)

CTYXPropPageDataItemUserProp::CTYXPropPageDataItemUserProp() : CTYXPropPageUserProp(IDD_PROPPAGE_DATAITEM_USERPROP) {}

HRESULT CTYXPropPageDataItemUserProp::SetViewHolder(CTYXViewHolder* viewHolder)
{
    CTYXPropPageUserProp::SetViewHolder(viewHolder);
    m_pHolder = viewHolder ? dynamic_cast<CTYXHolderDataItem*>(viewHolder->GetHolder()) : nullptr;
    return S_OK;
}
