// What the object tests share: creating objects by class, BSTRs, small
// picture files, and a product with every member set.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/xml_file.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/testing/temp_dir.h"
#include "platform/win/text.h"

namespace objects_test {

using luminaire::ProductModel;

template <class I>
ComPtr<I> Create(REFCLSID clsid)
{
    ComPtr<I> p;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, kTyxCreateContext, IidOf<I>, p.ReleaseAndGetVoidAddressOf());
    EXPECT_EQ(hr, S_OK);
    return p;
}

template <class I>
ComPtr<I> As(IUnknown* p)
{
    ComPtr<I> q;
    if (p) p->QueryInterface(IidOf<I>, q.ReleaseAndGetVoidAddressOf());
    return q;
}

inline com::BStr B(std::u16string_view text)
{
    return com::BStr(text);
}

inline std::u16string U(const std::string& utf8)
{
    return Utf8ToUtf16(utf8);
}

// The smallest file a picture can be made from: a PNG signature and its
// header chunk (w x h pixels).
inline std::string PngBytes(uint32_t w = 4, uint32_t h = 3)
{
    std::string b("\x89PNG\r\n\x1a\n", 8);
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<char>((v >> s) & 0xFF));
    };
    be32(13);
    b += "IHDR";
    be32(w);
    be32(h);
    b += std::string("\x08\x06\x00\x00\x00", 5);
    be32(0);  // CRC, not checked
    return b;
}

inline std::vector<uint8_t> Bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

// A distribution of 4 C planes and 3 gamma angles.
inline luminaire::PhotometricObjModel Distribution(double scale = 1.0)
{
    luminaire::PhotometricObjModel p;
    p.manufacturer = u"Photometer GmbH";
    p.name = u"Measurement 7";
    p.measureProtocol = u"P-2016-03";
    p.url = u"http://example.org/ldc.ldt";
    p.eta = 81.5;
    p.etaA = 12.25;
    p.etaB = 69.25;
    p.symmetry = 0;
    p.deltaC = 90;
    p.deltaG = 45;
    p.correctionFactor = 1.125;
    p.measureTilt = 5;
    p.directRatios = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95};
    p.cAngles = {0, 90, 180, 270};
    p.gammaAngles = {0, 45, 90};
    for (int c = 0; c < 4; ++c)
        for (int g = 0; g < 3; ++g) p.intensities.push_back(scale * (300 - 100 * g + c));
    return p;
}

inline luminaire::LampDataModel Lamp(int n)
{
    luminaire::LampDataModel l;
    l.name = {{1031, u"Leuchtstofflampe " + U(std::to_string(n))}, {2057, u"Fluorescent lamp"}, {1036, u"Lampe"}};
    l.color = {{1031, u"warmweiß"}, {2057, u"warm white"}};
    l.noLamps = 2 + n;
    l.totalFlux = 2400.5;
    l.correctionFactor = 0.95;
    l.totalLoad = 58.5;
    l.lampLoad = 28;
    l.colorIndex = 85;
    l.dimmable = 1;
    l.lifetime = 20;
    l.colorTemperature = 3000;
    l.extraDouble = 1.5;
    l.extraLong = 7;
    l.extraLongC = 3;
    l.spectrumLabel = u"measured";
    l.burningTimes = std::vector<double>{1000, 2000, 4000};
    l.lumenMaintenanceFactors = std::vector<double>{0.98, 0.95, 0.9};
    l.survivalFactors = std::vector<double>{1.0, 0.99, 0.97};
    l.spectrum = std::vector<luminaire::SpectrumPoint>{{380, 0.1}, {385, 0.25}, {390, 0.5}, {780, 0.05}};
    return l;
}

inline luminaire::LightEmittingObjModel Leo(int n, bool emergency)
{
    luminaire::LightEmittingObjModel e;
    e.name = u"LEO " + U(std::to_string(n));
    e.dimValue = 50;
    e.position = {1, 2, 3};
    e.rotation = {0, 90, 180};
    e.size = {0.6, 0.3, 0.05};
    e.shape2D = 1;
    e.tiltMin = -10;
    e.tiltMax = 30;
    e.tiltDist = 5;
    e.rotMin = 0;
    e.rotMax = 350;
    e.rotDist = 10;
    e.ldcRotation = 15;
    e.lumDistType = 4;
    e.heightC0 = 0.01;
    e.heightC90 = 0.02;
    e.heightC180 = 0.03;
    e.heightC270 = 0.04;
    e.isEmergency = emergency ? 1 : 0;
    e.displayName = {{1031, u"Lichtaustritt"}, {2057, u"Light exit"}, {1040, u"Uscita"}};
    e.id = 100 + n;
    e.extraLong = 11;
    e.extraLongA = 12;
    e.extraDouble = 13.5;
    e.extraFlag = 1;
    e.extraLongB = 14;
    e.maintenanceIntervals = std::vector<double>{1000, 2000};
    e.maintenanceFactors[0] = std::vector<double>{0.95, 0.9};
    e.maintenanceFactors[1] = std::vector<double>{0.9, 0.85};
    e.maintenanceFactors[2] = std::vector<double>{0.85, 0.8};
    e.maintenanceFactors[3] = std::vector<double>{0.8, 0.7};
    e.eulumdat.companyIdentification = u"Company";
    e.eulumdat.typeIndicator = 1;
    e.eulumdat.measurementReportNumber = u"R-1";
    e.eulumdat.luminaireName = u"Downlight";
    e.eulumdat.luminaireNumber = u"DL-1";
    e.eulumdat.fileName = u"dl.ldt";
    e.eulumdat.dateUser = u"2016-03-14 tester";
    e.eulumdat.luminaireLength = 600;
    e.eulumdat.luminaireWidth = 300;
    e.eulumdat.luminaireHeight = 50;
    e.eulumdat.luminousAreaLength = 590;
    e.eulumdat.luminousAreaWidth = 290;
    e.eulumdat.downwardFluxFraction = 100;
    e.eulumdat.lightOutputRatio = 81.5;
    e.eulumdat.conversionFactor = 1;
    e.lampSelection = {{u"T5", 2, u"G5", u"830", u"EVG", 1.5, 2.5}, {u"T8", 1, u"G13", u"840", u"KVG", 3, 4}};
    e.photometric = Distribution(1.0 + n);
    e.lampData = {Lamp(n), Lamp(n + 1)};
    return e;
}

inline luminaire::DataItemModel Item(int n, const std::string& png)
{
    luminaire::DataItemModel d;
    d.shape3D = 2;
    d.type = n == 0 ? 1 : 2;
    d.position = {0.5, 1.5, 2.5};
    d.rotation = {10, 20, 30};
    d.size = {0.6, 0.6, 0.1};
    d.color = 0x00FF8040;
    d.articleNo = {{1031, u"A-1"}, {2057, u"A-1e"}, {1036, u"A-1f"}};
    d.articleName = {{1031, u"Leuchte"}, {2057, u"Luminaire"}, {1036, u"Luminaire f"}};
    d.articleID = 4711 + n;
    d.manufacturer = u"Maker";
    d.description = {{1031, u"Beschreibung"}, {2057, u"Description"}, {1036, u"Déscription"}};
    d.orderNo = {{1031, u"O-1"}, {2057, u"O-1e"}, {1036, u"O-1f"}};
    d.advertisementText = {{1031, u"Werbung"}, {2057, u"Advert"}, {1036, u"Publicité"}};
    d.rotatable = 1;
    d.includedInMeasurement = 1;
    d.positionM3D = {0.1, 0.2, 0.3};
    d.rotationM3D = {1, 2, 3};
    d.sizeM3D = {4, 5, 6};
    d.m3dName = u"body.m3d";
    d.rotationAxes[0] = {1, {0, 90, 5, 1}};
    d.rotationAxes[2] = {1, {-45, 45, 15, 2}};
    d.model3D = luminaire::AttachedFile{u"/models/body.m3d", Bytes("M3D model bytes\0\x01\x02")};
    d.userProperties = {{u"IP rating", {{1031, u"Schutzart", u"IP20"}, {2057, u"Protection", u"IP20"}}},
                        {u"Key.3", {{2057, u"Third", u"three"}}}};
    d.lightEmitting = {Leo(3 * n, false), Leo(3 * n + 1, false)};
    d.emergency = {Leo(3 * n + 2, true)};
    (void)png;
    return d;
}

// A product with every member set, texts in three languages, user
// properties, pictures, two data items each with normal and emergency
// light-emitting objects, lamp data with spectra and maintenance tables.
inline ProductModel FullProduct()
{
    const std::string png = PngBytes();
    ProductModel p;
    p.manufacturer = u"Leuchten & Söhne";
    p.orderNo = {{1031, u"B-100"}, {2057, u"B-100e"}, {1036, u"B-100f"}};
    p.type = 3;
    p.assortment = {{1031, u"Büro"}, {2057, u"Office"}, {1036, u"Bureau"}};
    p.family = {{1031, u"Familie"}, {2057, u"Family"}, {1036, u"Famille"}};
    p.articleID = 123456;
    p.description = {{1031, u"Ein Produkt"}, {2057, u"A product"}, {1036, u"Un produit"}};
    p.timeStamp = 0x20160314;
    p.mountingTypes = 0x805;
    p.referencePlane = 4;
    p.language = 1031;
    p.country = 49;
    p.articleNo = {{1031, u"N-1"}, {2057, u"N-1e"}, {1036, u"N-1f"}};
    p.articleName = {{1031, u"Name"}, {2057, u"Name e"}, {1036, u"Nom"}};
    p.extraRef = {{1031, u"X"}, {2057, u"Xe"}, {1036, u"Xf"}};
    p.savePictures = 1;
    p.extraLong = 77;
    p.advertisementText = {{1031, u"Kaufen"}, {2057, u"Buy"}, {1036, u"Acheter"}};
    p.grossPrice = 199.95;
    p.currency = u"EUR";
    p.setupFlags = 8;
    for (int i = 0; i < luminaire::kMountingKinds; ++i) {
        p.defaultDistance[i] = 1.5 + i;
        p.defaultMountingHeight[i] = 2.25 + i;
    }
    p.model4D = luminaire::AttachedFile{u"/models/product.m4d", Bytes("M4D")};
    p.pictures = {{u"/pictures/front.png", Bytes(png)}, {u"http://example.org/back.png", {}}};
    p.userPictures = {{1, {u"/pictures/one.png", Bytes(png)}}, {4, {u"/pictures/four.png", Bytes(PngBytes(8, 8))}}};
    p.userProperties = {{u"Colour", {{1031, u"Farbe", u"weiß"}, {2057, u"Colour", u"white"}, {1036, u"Couleur", u"blanc"}}},
                        {u"with space", {{2057, u"Spaced", u"yes"}}}};
    p.dataItems = {Item(0, png), Item(1, png)};
    p.userDataItems = {{GUID{0x01020304, 0x0506, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}}, Bytes("opaque\0bytes")}};
    return p;
}

template <class Model>
Model SnapshotOf(IUnknown* object)
{
    Model m;
    EXPECT_EQ(luminaire::SnapshotOf(object, m), S_OK);
    return m;
}

}  // namespace objects_test
