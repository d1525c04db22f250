// The creatable classes in the process's class table.
#include "luminaire/objects.h"
#include "platform/com/objbase.h"

namespace luminaire {

namespace {

const com::BuiltInClass kProductClass{CLSID_Product, com::CreateClassFactory<Product>};
const com::BuiltInClass kDataItemClass{CLSID_DataItem, com::CreateClassFactory<DataItem>};
const com::BuiltInClass kLightEmittingObjClass{CLSID_LightEmittingObj, com::CreateClassFactory<LightEmittingObj>};
const com::BuiltInClass kLampDataClass{CLSID_LampData, com::CreateClassFactory<LampData>};
const com::BuiltInClass kPhotometricObjClass{CLSID_PhotometricObj, com::CreateClassFactory<PhotometricObj>};

}  // namespace

void RegisterObjectClasses() noexcept
{
    // The classes are registered as the library loads; this call only needs
    // to exist.
}

}  // namespace luminaire
