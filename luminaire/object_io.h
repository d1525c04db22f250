// The file formats the objects persist through, and the Eulumdat import.
#pragma once

#include <string>
#include <string_view>

#include "luminaire/eulumdat.h"
#include "luminaire/ldc_svg.h"
#include "luminaire/model.h"
#include "luminaire/photometry.h"
#include "platform/com/objidl.h"

// Forward declarations are enough here because the XML functions below take these types only by
// pointer.
struct IXMLDOMDocument2;
struct IXMLDOMNode;

#if __has_include("luminaire/tyx_file.h")
#include "luminaire/tyx_file.h"
#else
namespace luminaire {
// Declared here only when luminaire/tyx_file.h cannot be included. Each kind's model has a save to
// an IStorage and a matching load from one, and each reports through its HRESULT.
HRESULT SaveProductToStorage(IStorage* storage, const ProductModel& m);
HRESULT LoadProductFromStorage(IStorage* storage, ProductModel& m);
HRESULT SaveDataItemToStorage(IStorage*, const DataItemModel&);
HRESULT LoadDataItemFromStorage(IStorage*, DataItemModel&);
HRESULT SaveLightEmittingToStorage(IStorage*, const LightEmittingObjModel&);
HRESULT LoadLightEmittingFromStorage(IStorage*, LightEmittingObjModel&);
HRESULT SaveLampDataToStorage(IStorage*, const LampDataModel&);
HRESULT LoadLampDataFromStorage(IStorage*, LampDataModel&);
HRESULT SavePhotometricToStorage(IStorage*, const PhotometricObjModel&);
HRESULT LoadPhotometricFromStorage(IStorage*, PhotometricObjModel&);
HRESULT SaveUserDataItemToStorage(IStorage*, const UserDataItemModel&);
HRESULT LoadUserDataItemFromStorage(IStorage*, UserDataItemModel&);
HRESULT SaveTyxFile(const std::u16string& path, const ProductModel& m);
HRESULT LoadTyxFile(const std::u16string& path, ProductModel& m);
// The why pointer defaults to null, so a caller can pass no place for a reason text.
HRESULT LoadTyxStorage(IStorage* root, ProductModel& m, std::u16string* why = nullptr);
bool IsTyxFile(const std::u16string& path);
// The ComPtr return hands the storage reference to the caller, so no Release is needed by hand.
ComPtr<IStorage> OpenTyxFile(const std::u16string& path);
}  // namespace luminaire
#endif

#if __has_include("luminaire/xml_file.h")
#include "luminaire/xml_file.h"
#else
namespace luminaire {
// Each Append function takes the document that makes the nodes, the parent node to attach under,
// the model, and an out pointer for the node it adds.
HRESULT AppendProductXml(IXMLDOMDocument2* doc, IXMLDOMNode* parent, const ProductModel& m, IXMLDOMNode** out);
HRESULT AppendDataItemXml(IXMLDOMDocument2*, IXMLDOMNode*, const DataItemModel&, IXMLDOMNode**);
HRESULT AppendLightEmittingXml(IXMLDOMDocument2*, IXMLDOMNode*, const LightEmittingObjModel&, IXMLDOMNode**);
HRESULT AppendLampDataXml(IXMLDOMDocument2*, IXMLDOMNode*, const LampDataModel&, IXMLDOMNode**);
HRESULT AppendPhotometricXml(IXMLDOMDocument2*, IXMLDOMNode*, const PhotometricObjModel&, IXMLDOMNode**);
// One overload per model kind. SaveXmlFileReporting picks among them by overload resolution on the
// model type.
HRESULT SaveXmlFile(const std::u16string& path, const ProductModel&);
HRESULT SaveXmlFile(const std::u16string& path, const DataItemModel&);
HRESULT SaveXmlFile(const std::u16string& path, const LightEmittingObjModel&);
HRESULT SaveXmlFile(const std::u16string& path, const LampDataModel&);
HRESULT SaveXmlFile(const std::u16string& path, const PhotometricObjModel&);
// Only the product and photometric models have a whole-file XML loader declared here.
HRESULT LoadProductXmlFile(const std::u16string& path, ProductModel& m);
HRESULT LoadPhotometricXmlFile(const std::u16string& path, PhotometricObjModel& m);
// FindUserProperty calls DecodeXmlName so that a user property name given in its XML form still
// finds the property.
std::u16string EncodeXmlName(std::u16string_view name);
std::u16string DecodeXmlName(std::u16string_view name);
}  // namespace luminaire
#endif
