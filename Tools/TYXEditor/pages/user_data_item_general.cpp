/*
 * Constructs the UserDataItem's general page from its dialog template, defining no exchange or
 * handlers here.
 */
#include "Tools/TYXEditor/pages/user_data_item_general.h"

#include "Tools/TYXEditor/res/resource.h"

IMPLEMENT_DYNCREATE(CTYXPropPageUserDataItemAllgemein, CTYXPropertyPage)

CTYXPropPageUserDataItemAllgemein::CTYXPropPageUserDataItemAllgemein()
    : CTYXPropertyPage(IDD_PROPPAGE_USERDATAITEM_GENERAL)
{
}
