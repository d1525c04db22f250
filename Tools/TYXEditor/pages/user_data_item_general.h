// The one page of a UserDataItem ("General"): the editor carries such an
// object along without editing it, so the page shows its dialog only.
#pragma once

#include "Tools/TYXEditor/shell/prop_page.h"

class CTYXPropPageUserDataItemAllgemein : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageUserDataItemAllgemein)
protected:
    CTYXPropPageUserDataItemAllgemein();
};
