// The description of VLTSERVERTOOLSLib.
#include "Tools/VLTServerTools/type_library.h"

namespace {

using Helper = ITYXServerHelper;

// Parameter names and variant types for CreateTYXFromDatabase, in the order of its arguments: a
// connection string, the article id as a 32-bit integer, then three paths. The out pointer pVal is
// not listed.
constexpr com::DispParam kFromDatabaseParams[] = {
    {u"bstrConnectionString", VT_BSTR}, {u"ArticleID", VT_I4},   {u"bstrLDCPath", VT_BSTR},
    {u"bstrPicturePath", VT_BSTR},      {u"bstrModelPath", VT_BSTR},
};
// A single BSTR file name. CreateFromFile, LoadPhotometricObjFromFile and SaveTYX share it because
// it is each one's only argument.
constexpr com::DispParam kFileNameParams[] = {{u"bstrFilename", VT_BSTR}};

// Each entry binds a member of ITYXServerHelper to its name and DISPID. The methods take 1 to 14,
// and the Product getter and setter share 15 as the two halves of one property. Entries with no
// parameter table take no argument besides their out pointer.
constexpr com::DispMember kHelperMembers[] = {
    com::DispMethod<&Helper::CreateTYXFromDatabase>(u"CreateTYXFromDatabase", 1, kFromDatabaseParams),
    com::DispMethod<&Helper::CreateFromFile>(u"CreateFromFile", 2, kFileNameParams),
    com::DispMethod<&Helper::CreateProduct>(u"CreateProduct", 3),
    com::DispMethod<&Helper::CreateDataItem>(u"CreateDataItem", 4),
    com::DispMethod<&Helper::CreateLightEmittingObj>(u"CreateLightEmittingObj", 5),
    com::DispMethod<&Helper::CreatePhotometricObj>(u"CreatePhotometricObj", 6),
    com::DispMethod<&Helper::CreateLampData>(u"CreateLampData", 7),
    com::DispMethod<&Helper::AddDataItem>(u"AddDataItem", 8),
    com::DispMethod<&Helper::AddLightEmittingObj>(u"AddLightEmittingObj", 9),
    com::DispMethod<&Helper::AddEmergencyLightEmittingObj>(u"AddEmergencyLightEmittingObj", 10),
    com::DispMethod<&Helper::AddPhotometricObj>(u"AddPhotometricObj", 11),
    com::DispMethod<&Helper::AddLampData>(u"AddLampData", 12),
    com::DispMethod<&Helper::LoadPhotometricObjFromFile>(u"LoadPhotometricObjFromFile", 13, kFileNameParams),
    com::DispMethod<&Helper::SaveTYX>(u"SaveTYX", 14, kFileNameParams),
    com::DispPropertyGet<&Helper::get_Product>(u"Product", 15),
    com::DispPropertyPut<&Helper::put_Product>(u"Product", 15),
};

// One help string per entry of kHelperMembers, at the same index. The getter and setter of Product
// each need their own string, although the two are the same text.
constexpr std::u16string_view kHelperHelp[] = {
    u"Methode CreateTYXFromDatabase",
    u"Methode CreateFromFile",
    u"Methode CreateProduct",
    u"Methode CreateDataItem",
    u"Methode CreateLightEmittingObj",
    u"Methode CreatePhotometricObj",
    u"Methode CreateLampData",
    u"Methode AddDataItem",
    u"Methode AddLightEmittingObj",
    u"Methode AddEmergencyLightEmittingObj",
    u"Methode AddPhotometricObj",
    u"Methode AddLampData",
    u"Methode LoadPhotometricObjFromFile",
    u"Methode SaveTYX",
    u"Eigenschaft Product",
    u"Eigenschaft Product",
};
// Makes adding a member without its help string, or the reverse, fail to compile.
static_assert(std::size(kHelperHelp) == std::size(kHelperMembers));

// Marked dual, so clients can reach the same members both by DISPID through IDispatch and through
// the vtable of ITYXServerHelper.
constexpr com::TypeLibInterface kInterfaces[] = {
    {&IID_ITYXServerHelper, u"ITYXServerHelper", u"ITYXServerHelper-Schnittstelle",
     com::TypeLibInterface::kDual, kHelperMembers, kHelperHelp},
};

// The library's only co-class, with its CLSID, name and help string.
constexpr com::TypeLibCoClass kCoClasses[] = {
    {&CLSID_TYXServerHelper, u"TYXServerHelper", u"Veltra TYXServerHelper Class", 0, true},
};

}  // namespace

// Joins the header's identity, version and locale constants to the interface and co-class tables
// above.
constexpr com::TypeLibDescription kVLTServerToolsTypeLib{
    &LIBID_VLTSERVERTOOLSLib, u"VLTSERVERTOOLSLib", kVLTServerToolsLibMajor, kVLTServerToolsLibMinor,
    kVLTServerToolsLibLcid,   u"VLTServerTools 1.0 Typbibliothek", kInterfaces, kCoClasses};
