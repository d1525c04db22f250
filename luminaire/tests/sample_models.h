// Models with every member set to a value of its own, for the file tests:
// a reader that drops or mixes up a member cannot give the model back.
#pragma once

#include "luminaire/model.h"

#include <string>

namespace luminaire::samples {

// Gives each member a distinct value; texts hold what files find hard
// (CR LF, blanks at the ends, a control character, markup, non-Latin).
struct Filler {
    // Counter shared by every value one Filler makes; each call bumps it first, so no two members
    // of one tree get the same value.
    int n = 0;

    // When n becomes 12 the text starts with " text 12", followed by the fixed hard characters.
    std::u16string Text()
    {
        ++n;
        std::u16string s = u" text ";
        for (char c : std::to_string(n)) s += static_cast<char16_t>(c);
        return s + u" \u00e4\u4e2d\r\n<&>\u0001 ";
    }
    void operator()(const char*, std::u16string& v) { v = Text(); }
    // Always below -1000: the call that takes n from 0 to 1 gives -1001.
    void operator()(const char*, int32_t& v) { v = -1000 - ++n; }
    // Values above 0x7FFFFFFF, which do not fit in int32_t.
    void operator()(const char*, uint32_t& v) { v = 0xF0000000u + static_cast<uint32_t>(++n); }
    // n plus one third has no short decimal form, so only a writer that keeps full precision gives
    // it back.
    void operator()(const char*, double& v) { v = ++n + 1.0 / 3.0; }
    void operator()(const char*, Vector3& v)
    {
        // A braced list is evaluated left to right, so n rises by one for each part in order. The
        // parts sit near the smallest and largest magnitudes a double holds.
        v = {++n * 0.1, -(++n) * 1e-300, ++n * 1e300};
    }
    void operator()(const char*, Texts& v)
    {
        // The middle entry has an empty text, so a round trip has to keep a language whose text is
        // empty.
        v = {{1031, Text()}, {2057, u""}, {3079, Text()}};  // 3079: a language without a code
    }
    void operator()(const char*, std::vector<double>& v) { v = {++n + 0.25, -(++n) + 0.5}; }
    void operator()(const char*, std::optional<std::vector<double>>& v) { v = std::vector<double>{++n * 0.7}; }
};

inline PhotometricObjModel Photometric(Filler& f)
{
    PhotometricObjModel p;
    // VisitMembers fills every member first. The lines below then replace the members the loaders
    // check against each other: 2 C angles times 3 gammas give the 6 intensities, since a mismatch
    // is refused on load.
    p.VisitMembers(f);
    p.symmetry = 2;
    p.directRatios = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    p.cAngles = {0, 90};
    p.gammaAngles = {0, 45, 90};
    p.intensities = {100, 80.5, 0, 99, 70.25, 1e-3};
    return p;
}

inline LampDataModel Lamp(Filler& f)
{
    LampDataModel l;
    l.VisitMembers(f);
    l.lumenMaintenanceFactors.reset();  // one of the table's columns unset
    // Wavelengths rise from one point to the next, since a spectrum out of order is refused on
    // load.
    l.spectrum = std::vector<SpectrumPoint>{{380, 0.5}, {385, 0.75}, {780, 1e-9}};
    return l;
}

inline LightEmittingObjModel LightEmitting(Filler& f, bool emergency)
{
    LightEmittingObjModel l;
    l.VisitMembers(f);
    l.shape2D = 1;
    l.isEmergency = emergency ? 1 : 0;
    l.maintenanceFactors[0] = std::vector<double>{0.9, 0.8};
    // Set but empty, unlike the unset entries, so a writer has to keep the two apart.
    l.maintenanceFactors[3] = std::vector<double>{};
    l.eulumdat.VisitMembers(f);
    l.lampSelection = {{u"a", 1, u"b", u"", u" d ", 2.5, -3.25}, {f.Text(), 7, u"x", u"y", u"z", 0, 1}};
    l.photometric = Photometric(f);
    // Both lamps draw from the one Filler, so their values differ.
    l.lampData = {Lamp(f), Lamp(f)};
    return l;
}

inline DataItemModel DataItem(Filler& f)
{
    DataItemModel d;
    d.VisitMembers(f);
    d.type = 3;
    d.rotationAxes[0] = {1, {0, 90, 180, 270}};
    d.rotationAxes[2] = {1, {-1.5, 0, 1.5, 3}};
    d.model3D = AttachedFile{u"C:\\models\\lamp.m3d", {0, 1, 2, 255, 254}};
    d.userProperties = {{u"IP rating", {{1031, u"Schutzart", u"IP 65"}, {1033, u"Protection", u""}}},
                        {u"1st: _x0041_", {{3079, u" ", u" "}}},
                        {u"empty", {}}};
    d.lightEmitting = {LightEmitting(f, false)};
    d.emergency = {LightEmitting(f, true)};
    return d;
}

inline ProductModel Product()
{
    Filler f;
    ProductModel p;
    p.VisitMembers(f);
    // For i = 1 this gives a distance of 1.5 and a height of 50.
    for (int i = 0; i < kMountingKinds; ++i) {
        p.defaultDistance[i] = i * 1.5;
        p.defaultMountingHeight[i] = 100.0 / (i + 1);
    }
    p.model4D = AttachedFile{u"model.m4d", {}};
    p.pictures = {{u"pic.png", {0x89, 'P', 'N', 'G', 0}}, {u"http://example.com/pic.jpg", {}}};
    // Keys 1 and 5 leave a gap; the storage names these entries UserPicture.0 and UserPicture.1.
    p.userPictures = {{1, {u"u1.bmp", {'B', 'M'}}}, {5, {u"u5.gif", {'G', 'I', 'F'}}}};
    p.userProperties = {{u"Colour", {{1031, u"Farbe", u"wei\u00df"}}}};
    // Two items filled from the one Filler hold different values throughout.
    p.dataItems = {DataItem(f), DataItem(f)};
    p.userDataItems = {{GUID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}}, {9, 8, 7}},
                       {GUID_NULL, {}}};
    return p;
}

}  // namespace luminaire::samples
