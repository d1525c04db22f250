// The pages whose own work is still to come: each stands on its real dialog
// (caption and size) and shows nothing of its object yet, so that every
// object shows all its tabs. Each moves to a file of its own when it is
// built.
#pragma once

#include "Tools/TYXEditor/shell/prop_page.h"

// Product

class CTYXPropPageProductAllgemein : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageProductAllgemein)
protected:
    CTYXPropPageProductAllgemein();
};

class CTYXPropPageProductMounting : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageProductMounting)
protected:
    CTYXPropPageProductMounting();
};

class CTYXPropPageProductPictures : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageProductPictures)
protected:
    CTYXPropPageProductPictures();
};

// DataItem

class CTYXPropPageDataItemGeometry : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageDataItemGeometry)
protected:
    CTYXPropPageDataItemGeometry();
};

// LightEmittingObj

class CTYXPropPageLightEmittingObjGeometry : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageLightEmittingObjGeometry)
protected:
    CTYXPropPageLightEmittingObjGeometry();
};

class CTYXPropPageLightEmittingObjPhotometry : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageLightEmittingObjPhotometry)
protected:
    CTYXPropPageLightEmittingObjPhotometry();
};

class CTYXPropPageLightEmittingObjLMF : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPageLightEmittingObjLMF)
protected:
    CTYXPropPageLightEmittingObjLMF();
};

// PhotometricObj

class CTYXPropPagePhotometricObjAllgemein : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPagePhotometricObjAllgemein)
protected:
    CTYXPropPagePhotometricObjAllgemein();
};

class CTYXPropPagePhotometricObjIValues : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPagePhotometricObjIValues)
protected:
    CTYXPropPagePhotometricObjIValues();
};

class CTYXPropPagePhotometricObjLVK : public CTYXPropertyPage {
    DECLARE_DYNCREATE(CTYXPropPagePhotometricObjLVK)
protected:
    CTYXPropPagePhotometricObjLVK();
};
