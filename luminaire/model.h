// The luminaire data as plain values: one struct per kind, children held by
// value. The COM objects keep their members in these structs; the TYX and XML
// files and the Eulumdat import read and write them, so a file format never
// needs an object to exist.
//
// Every kind lists its stored members once, in VisitMembers, by the name the
// files use; a file format walks that list and handles the children itself.
// A visitor is called as v(name, member) with member one of:
//     std::u16string, int32_t, uint32_t, double, Vector3, Texts,
//     std::vector<double>, std::optional<std::vector<double>>.
// Members a kind keeps outside the list (children, pictures, tables of
// records, user properties) are named where they are declared.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/guid.h"
#include "platform/win/types.h"

namespace luminaire {

// One text per 16-bit language identifier.
using Texts = std::map<LANGID, std::u16string>;

// Three doubles x, y, z (the layout of TYX_VECTOR3).
struct Vector3 {
    double x = 0;
    double y = 0;
    double z = 0;
    friend bool operator==(const Vector3&, const Vector3&) = default;
};

// A named user property with a display name and a text per language, the
// languages in the order they were set.
struct UserPropertyText {
    LANGID language = 0;
    std::u16string display;
    std::u16string text;
    friend bool operator==(const UserPropertyText&, const UserPropertyText&) = default;
};
struct UserProperty {
    std::u16string name;
    std::vector<UserPropertyText> texts;
    friend bool operator==(const UserProperty&, const UserProperty&) = default;
};
// In the order added; names are unique when compared case-insensitively.
using UserProperties = std::vector<UserProperty>;

// An attached file kept whole: a picture (PNG, JPEG, BMP, GIF, SVG, WMF,
// EMF) or a 3-D model. url is the name it was added under (the path given,
// or the URL of a picture that is only referenced); bytes are the file's
// contents (empty for a picture that is only referenced).
struct AttachedFile {
    std::u16string url;
    std::vector<uint8_t> bytes;
    friend bool operator==(const AttachedFile&, const AttachedFile&) = default;
};
struct UserPicture {
    int32_t id = 0;
    AttachedFile file;
    friend bool operator==(const UserPicture&, const UserPicture&) = default;
};

// One axis of a data item's rotation range (put_RotationAxisX/Y/Z).
struct RotationAxis {
    int32_t flag = 0;  // 1 when set
    double values[4] = {0, 0, 0, 0};
    friend bool operator==(const RotationAxis&, const RotationAxis&) = default;
};

// One lamp-selection record of a light-emitting object.
struct LampSelection {
    std::u16string text1;
    int32_t number = 0;
    std::u16string text2;
    std::u16string text3;
    std::u16string text4;
    double value1 = 0;
    double value2 = 0;
    friend bool operator==(const LampSelection&, const LampSelection&) = default;
};

struct SpectrumPoint {
    int32_t wavelength = 0;  // nm
    double value = 0;
    friend bool operator==(const SpectrumPoint&, const SpectrumPoint&) = default;
};

struct LampDataModel {
    Texts name;
    Texts color;
    int32_t noLamps = 0;
    double totalFlux = 0;
    double correctionFactor = 0;
    double totalLoad = 0;
    double lampLoad = 0;
    int32_t colorIndex = 0;
    int32_t dimmable = 0;
    double lifetime = 0;           // 1000 h
    int32_t colorTemperature = 0;  // K
    double extraDouble = 0;
    int32_t extraLong = 0;
    int32_t extraLongC = 0;
    std::u16string spectrumLabel;
    // The maintenance table, three columns of one length; none when unset.
    std::optional<std::vector<double>> burningTimes;
    std::optional<std::vector<double>> lumenMaintenanceFactors;
    std::optional<std::vector<double>> survivalFactors;
    // Kept outside VisitMembers:
    std::optional<std::vector<SpectrumPoint>> spectrum;  // ascending wavelengths

    template <class V> void VisitMembers(V&& v)
    {
        v("Name", name);
        v("Color", color);
        v("NoLamps", noLamps);
        v("TotalFlux", totalFlux);
        v("CorrectionFactor", correctionFactor);
        v("TotalLoad", totalLoad);
        v("LampLoad", lampLoad);
        v("ColorIndex", colorIndex);
        v("Dimmable", dimmable);
        v("Lifetime", lifetime);
        v("ColorTemperature", colorTemperature);
        v("ExtraDouble", extraDouble);
        v("ExtraLong", extraLong);
        v("ExtraLongC", extraLongC);
        v("SpectrumLabel", spectrumLabel);
        v("BurningTimes", burningTimes);
        v("LampLumenMaintenanceFactors", lumenMaintenanceFactors);
        v("LampSurvivalFactors", survivalFactors);
    }
    friend bool operator==(const LampDataModel&, const LampDataModel&) = default;
};

// The measured intensity distribution. Intensities are in cd/klm, the value
// of C plane c and gamma angle g at intensities[c * gammaAngles.size() + g].
// Half-value angles, cut-off angles and the maximum are computed from the
// distribution (photometry.h), not stored.
struct PhotometricObjModel {
    std::u16string manufacturer;
    std::u16string name;
    std::u16string measureProtocol;
    std::u16string url;
    double eta = 0;
    double etaA = 0;
    double etaB = 0;
    int32_t symmetry = 0;  // 0 none, 1 about the vertical axis, 2 C0-C180, 3 C90-C270, 4 both
    double deltaC = 0;
    double deltaG = 0;
    double correctionFactor = 0;
    double measureTilt = 0;
    std::vector<double> directRatios = std::vector<double>(10, 0.0);  // always ten
    std::vector<double> cAngles;
    std::vector<double> gammaAngles;
    std::vector<double> intensities;

    template <class V> void VisitMembers(V&& v)
    {
        v("Manufacturer", manufacturer);
        v("Name", name);
        v("MeasureProtocol", measureProtocol);
        v("URL", url);
        v("Eta", eta);
        v("EtaA", etaA);
        v("EtaB", etaB);
        v("Symmetry", symmetry);
        v("DeltaC", deltaC);
        v("DeltaG", deltaG);
        v("CorrectionFactor", correctionFactor);
        v("MeasureTilt", measureTilt);
        v("DirectRatios", directRatios);
        v("CAngles", cAngles);
        v("GammaAngles", gammaAngles);
        v("Intensities", intensities);
    }
    friend bool operator==(const PhotometricObjModel&, const PhotometricObjModel&) = default;
};

// The Eulumdat header fields a light-emitting object keeps from its import;
// IEulumdatData answers from them only the values no member holds, or whose
// holder is missing (docs/formats/eulumdat-export.md says which).
struct EulumdatHeader {
    std::u16string companyIdentification;
    int32_t typeIndicator = 0;
    std::u16string measurementReportNumber;
    std::u16string luminaireName;
    std::u16string luminaireNumber;
    std::u16string fileName;
    std::u16string dateUser;
    double luminaireLength = 0;
    double luminaireWidth = 0;
    double luminaireHeight = 0;
    double luminousAreaLength = 0;
    double luminousAreaWidth = 0;
    double downwardFluxFraction = 0;
    double lightOutputRatio = 0;
    double conversionFactor = 0;

    template <class V> void VisitMembers(V&& v)
    {
        v("CompanyIdentification", companyIdentification);
        v("TypeIndicator", typeIndicator);
        v("MeasurementReportNumber", measurementReportNumber);
        v("LuminaireName", luminaireName);
        v("LuminaireNumber", luminaireNumber);
        v("FileName", fileName);
        v("DateUser", dateUser);
        v("LuminaireLength", luminaireLength);
        v("LuminaireWidth", luminaireWidth);
        v("LuminaireHeight", luminaireHeight);
        v("LuminousAreaLength", luminousAreaLength);
        v("LuminousAreaWidth", luminousAreaWidth);
        v("DownwardFluxFraction", downwardFluxFraction);
        v("LightOutputRatio", lightOutputRatio);
        v("ConversionFactor", conversionFactor);
    }
    friend bool operator==(const EulumdatHeader&, const EulumdatHeader&) = default;
};

struct LightEmittingObjModel {
    std::u16string name;
    double dimValue = 0;
    Vector3 position;
    Vector3 rotation;
    Vector3 size;
    int32_t shape2D = 0;  // 0 not specified, 1 rectangle, 2 circle
    double tiltMin = 0;
    double tiltMax = 0;
    double tiltDist = 0;
    double rotMin = 0;
    double rotMax = 0;
    double rotDist = 0;
    double ldcRotation = 0;
    int32_t lumDistType = 0;
    double heightC0 = 0;
    double heightC90 = 0;
    double heightC180 = 0;
    double heightC270 = 0;
    int32_t isEmergency = 0;
    Texts displayName;
    int32_t id = 0;
    int32_t extraLong = 0;
    int32_t extraLongA = 0;
    double extraDouble = 0;
    int32_t extraFlag = 0;
    int32_t extraLongB = 0;
    std::optional<std::vector<double>> maintenanceIntervals;
    // Kept outside VisitMembers:
    std::array<std::optional<std::vector<double>>, 4> maintenanceFactors;  // per environment 0..3
    EulumdatHeader eulumdat;
    std::vector<LampSelection> lampSelection;
    std::optional<PhotometricObjModel> photometric;
    std::vector<LampDataModel> lampData;

    template <class V> void VisitMembers(V&& v)
    {
        v("Name", name);
        v("DimValue", dimValue);
        v("Position", position);
        v("Rotation", rotation);
        v("Size", size);
        v("Shape2D", shape2D);
        v("TiltMin", tiltMin);
        v("TiltMax", tiltMax);
        v("TiltDist", tiltDist);
        v("RotMin", rotMin);
        v("RotMax", rotMax);
        v("RotDist", rotDist);
        v("LDCRotation", ldcRotation);
        v("LumDistType", lumDistType);
        v("HeightC0", heightC0);
        v("HeightC90", heightC90);
        v("HeightC180", heightC180);
        v("HeightC270", heightC270);
        v("IsEmergency", isEmergency);
        v("DisplayName", displayName);
        v("ID", id);
        v("ExtraLong", extraLong);
        v("ExtraLongA", extraLongA);
        v("ExtraDouble", extraDouble);
        v("ExtraFlag", extraFlag);
        v("ExtraLongB", extraLongB);
        v("MaintenanceIntervals", maintenanceIntervals);
    }
    friend bool operator==(const LightEmittingObjModel&, const LightEmittingObjModel&) = default;
};

struct DataItemModel {
    int32_t shape3D = 0;
    int32_t type = 0;  // 0..6
    Vector3 position;
    Vector3 rotation;
    Vector3 size;
    uint32_t color = 0;  // COLORREF
    Texts articleNo;
    Texts articleName;
    int32_t articleID = 0;
    std::u16string manufacturer;
    Texts description;
    Texts orderNo;
    Texts advertisementText;
    int32_t rotatable = 0;
    int32_t includedInMeasurement = 0;
    Vector3 positionM3D;
    Vector3 rotationM3D;
    Vector3 sizeM3D;
    std::u16string m3dName;
    // Kept outside VisitMembers:
    std::array<RotationAxis, 3> rotationAxes;  // x, y, z
    std::optional<AttachedFile> model3D;     // get_HasM3D
    UserProperties userProperties;
    std::vector<LightEmittingObjModel> lightEmitting;  // normal ones
    std::vector<LightEmittingObjModel> emergency;      // isEmergency set on each

    template <class V> void VisitMembers(V&& v)
    {
        v("Shape3D", shape3D);
        v("Type", type);
        v("Position", position);
        v("Rotation", rotation);
        v("Size", size);
        v("Color", color);
        v("ArticleNo", articleNo);
        v("ArticleName", articleName);
        v("ArticleID", articleID);
        v("Manufacturer", manufacturer);
        v("Description", description);
        v("OrderNo", orderNo);
        v("AdvertisementText", advertisementText);
        v("Rotatable", rotatable);
        v("IncludedInMeasurement", includedInMeasurement);
        v("PositionM3D", positionM3D);
        v("RotationM3D", rotationM3D);
        v("SizeM3D", sizeM3D);
        v("M3DName", m3dName);
    }
    friend bool operator==(const DataItemModel&, const DataItemModel&) = default;
};

// An item another application keeps in the product: its class identifier
// and the bytes it was loaded with, handed back unchanged.
struct UserDataItemModel {
    GUID clsid{};
    std::vector<uint8_t> data;
    friend bool operator==(const UserDataItemModel&, const UserDataItemModel&) = default;
};

// Mounting kinds are the bits 1, 2, 4 ... 2048; the default distance and
// height are kept per kind, at the bit's index.
inline constexpr int kMountingKinds = 12;

struct ProductModel {
    std::u16string manufacturer;
    Texts orderNo;
    int32_t type = 0;
    Texts assortment;
    Texts family;
    int32_t articleID = 0;
    Texts description;
    int32_t timeStamp = 0;  // BCD 0xYYYYMMDD
    int32_t mountingTypes = 0;
    int32_t referencePlane = 0;
    int32_t language = 0;
    int32_t country = 0;
    Texts articleNo;
    Texts articleName;
    Texts extraRef;
    int32_t savePictures = 0;
    int32_t extraLong = 0;
    Texts advertisementText;
    double grossPrice = 0;
    std::u16string currency;
    int32_t setupFlags = 0;
    // Kept outside VisitMembers:
    std::array<double, kMountingKinds> defaultDistance{};
    std::array<double, kMountingKinds> defaultMountingHeight{};
    std::optional<AttachedFile> model4D;  // get_HasM4D
    std::vector<AttachedFile> pictures;
    std::vector<UserPicture> userPictures;  // ascending ids, unique
    UserProperties userProperties;
    std::vector<DataItemModel> dataItems;
    std::vector<UserDataItemModel> userDataItems;

    template <class V> void VisitMembers(V&& v)
    {
        v("Manufacturer", manufacturer);
        v("OrderNo", orderNo);
        v("Type", type);
        v("Assortment", assortment);
        v("Family", family);
        v("ArticleID", articleID);
        v("Description", description);
        v("TimeStamp", timeStamp);
        v("MountingTypes", mountingTypes);
        v("ReferencePlane", referencePlane);
        v("Language", language);
        v("Country", country);
        v("ArticleNo", articleNo);
        v("ArticleName", articleName);
        v("ExtraRef", extraRef);
        v("SavePictures", savePictures);
        v("ExtraLong", extraLong);
        v("AdvertisementText", advertisementText);
        v("GrossPrice", grossPrice);
        v("Currency", currency);
        v("SetupFlags", setupFlags);
    }
    friend bool operator==(const ProductModel&, const ProductModel&) = default;
};

// The format version of the files this build writes (get_TYXVersion: high
// word major, low word minor).
inline constexpr int32_t kTyxFormatVersion = (1 << 16) | 0;

}  // namespace luminaire
