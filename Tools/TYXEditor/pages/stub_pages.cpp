/*
 * Gives each placeholder property page runtime-class support and a constructor that only passes
 * its dialog template ID to CTYXPropertyPage. The editor can then create every page from its
 * runtime class and show that template. No page adds members or handlers, so all behaviour beyond
 * the chosen template comes from CTYXPropertyPage. Each IMPLEMENT_DYNCREATE pairs with the
 * DECLARE_DYNCREATE in the header.
 */
#include "Tools/TYXEditor/pages/stub_pages.h"

#include "Tools/TYXEditor/res/resource.h"

// The base named here must match the class's real base, or DYNAMIC_DOWNCAST and IsKindOf checks on
// the page give wrong answers.
IMPLEMENT_DYNCREATE(CTYXPropPageProductAllgemein, CTYXPropertyPage)
CTYXPropPageProductAllgemein::CTYXPropPageProductAllgemein() : CTYXPropertyPage(IDD_PROPPAGE_PRODUCT_GENERAL) {}

IMPLEMENT_DYNCREATE(CTYXPropPageProductMounting, CTYXPropertyPage)
CTYXPropPageProductMounting::CTYXPropPageProductMounting() : CTYXPropertyPage(IDD_PROPPAGE_PRODUCT_MOUNTING) {}

IMPLEMENT_DYNCREATE(CTYXPropPageProductPictures, CTYXPropertyPage)
CTYXPropPageProductPictures::CTYXPropPageProductPictures() : CTYXPropertyPage(IDD_PROPPAGE_PRODUCT_PICTURES) {}

IMPLEMENT_DYNCREATE(CTYXPropPageDataItemGeometry, CTYXPropertyPage)
CTYXPropPageDataItemGeometry::CTYXPropPageDataItemGeometry() : CTYXPropertyPage(IDD_PROPPAGE_DATAITEM_GEOMETRY) {}

IMPLEMENT_DYNCREATE(CTYXPropPageLightEmittingObjGeometry, CTYXPropertyPage)
CTYXPropPageLightEmittingObjGeometry::CTYXPropPageLightEmittingObjGeometry() : CTYXPropertyPage(IDD_PROPPAGE_LEO_GEOMETRY) {}

IMPLEMENT_DYNCREATE(CTYXPropPageLightEmittingObjPhotometry, CTYXPropertyPage)
CTYXPropPageLightEmittingObjPhotometry::CTYXPropPageLightEmittingObjPhotometry() : CTYXPropertyPage(IDD_PROPPAGE_LEO_PHOTOMETRY) {}

IMPLEMENT_DYNCREATE(CTYXPropPageLightEmittingObjLMF, CTYXPropertyPage)
CTYXPropPageLightEmittingObjLMF::CTYXPropPageLightEmittingObjLMF() : CTYXPropertyPage(IDD_PROPPAGE_LEO_LMF) {}

IMPLEMENT_DYNCREATE(CTYXPropPagePhotometricObjAllgemein, CTYXPropertyPage)
CTYXPropPagePhotometricObjAllgemein::CTYXPropPagePhotometricObjAllgemein() : CTYXPropertyPage(IDD_PROPPAGE_PHOTOMETRICOBJ_GENERAL) {}

IMPLEMENT_DYNCREATE(CTYXPropPagePhotometricObjIValues, CTYXPropertyPage)
CTYXPropPagePhotometricObjIValues::CTYXPropPagePhotometricObjIValues() : CTYXPropertyPage(IDD_PROPPAGE_PHOTOMETRICOBJ_IVALUES) {}

IMPLEMENT_DYNCREATE(CTYXPropPagePhotometricObjLVK, CTYXPropertyPage)
CTYXPropPagePhotometricObjLVK::CTYXPropPagePhotometricObjLVK() : CTYXPropertyPage(IDD_PROPPAGE_PHOTOMETRICOBJ_LDC) {}
