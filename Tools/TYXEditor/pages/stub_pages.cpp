#include "Tools/TYXEditor/pages/stub_pages.h"

#include "Tools/TYXEditor/res/resource.h"

IMPLEMENT_DYNCREATE(CTYXPropPageLampDataAllgemein, CTYXPropertyPage)
CTYXPropPageLampDataAllgemein::CTYXPropPageLampDataAllgemein() : CTYXPropertyPage(IDD_PROPPAGE_LAMPDATA_GENERAL) {}

IMPLEMENT_DYNCREATE(CTYXPropPageLampDataLLMF, CTYXPropertyPage)
CTYXPropPageLampDataLLMF::CTYXPropPageLampDataLLMF() : CTYXPropertyPage(IDD_PROPPAGE_LAMPDATA_LLMF) {}

IMPLEMENT_DYNCREATE(CTYXPropPageLampDataColor, CTYXPropertyPage)
CTYXPropPageLampDataColor::CTYXPropPageLampDataColor() : CTYXPropertyPage(IDD_PROPPAGE_LAMPDATA_COLOR) {}
