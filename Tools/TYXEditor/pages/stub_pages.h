// The pages whose own work is still to come: each stands on its real dialog
// (caption and size) and shows nothing of its object yet, so that every
// object shows all its tabs. Each moves to a file of its own when it is
// built.
#pragma once

#include "Tools/TYXEditor/shell/prop_page.h"

// LampData

class CTYXPropPageLampDataAllgemein : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageLampDataAllgemein)
protected:
    CTYXPropPageLampDataAllgemein();
};

class CTYXPropPageLampDataLLMF : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageLampDataLLMF)
protected:
    CTYXPropPageLampDataLLMF();
};

class CTYXPropPageLampDataColor : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageLampDataColor)
protected:
    CTYXPropPageLampDataColor();
};
