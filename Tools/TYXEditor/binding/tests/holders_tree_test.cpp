// The whole holder tree over a full product read from a TYX file: every
// kind, texts in three languages, user properties, pictures, every table,
// normal and emergency light-emitting objects and a user data item. One
// member of each kind is edited through its holder (object, cache, hint and
// validator results checked after each edit), then the product is saved,
// read again into a second tree and compared member for member.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Tools/TYXEditor/binding/holder_data_item.h"
#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"
#include "Tools/TYXEditor/binding/holder_photometric_obj.h"
#include "Tools/TYXEditor/binding/holder_product.h"
#include "Tools/TYXEditor/binding/holder_user_data_item.h"
#include "Tools/TYXEditor/binding/validate_kinds.h"
#include "core_holders.h"
#include "luminaire/interfaces.h"
#include "luminaire/model.h"
#include "luminaire/objects.h"
#include "luminaire/testing/hook.h"
#include "platform/com/objidl.h"
#include "platform/com/oleauto.h"

using core_test::CoreResults;

namespace {

// The three languages every multilingual member is filled and read in; Three, Properties and the
// row readers all walk this list in this order, English first.
constexpr LANGID kEnglish = 1033;
constexpr LANGID kGerman = 1031;
constexpr LANGID kFrench = 1036;
constexpr LANGID kLanguages[] = {kEnglish, kGerman, kFrench};

// ---- Text of values, for messages and comparisons ----

std::string Narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            // At most four hex digits fit a char16_t, so the 8-byte buffer always holds the
            // result; r.ptr marks where the digits end.
            auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c), 16);
            out += "\\u" + std::string(buf, r.ptr);
        }
    }
    return out;
}

// Turns each byte into one char16_t, so only plain ASCII text such as the temporary paths and row
// names round-trips through it.
std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

std::string Num(double v)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Also used for HRESULTs cast to LONG, so S_OK shows as "0" at the front of the table rows.
std::string Num(LONG v)
{
    return std::to_string(v);
}

std::string Vec(const TYX_VECTOR3& v)
{
    // "x,y,z" with each component in Num's shortest form, e.g. "0.6,0.6,0.25".
    return Num(v.x) + "," + Num(v.y) + "," + Num(v.z);
}

std::string List(const std::vector<double>& v)
{
    // Each value is followed by ';', so an empty vector gives "" and {1, 2} gives "1;2;".
    std::string s;
    for (double x : v) s += Num(x) + ";";
    return s;
}

// ---- The product ----

class TempDir {
public:
    TempDir()
    {
        // TMPDIR is used only when it is set and not empty; otherwise the directory goes under
        // /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/hold-tree-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place and creates the directory; on failure path_ stays
        // empty, which every caller checks with ASSERT_FALSE before using File().
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps remove_all from throwing out of the destructor; nothing is
        // removed when creation failed.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    // Joins with '/' and no check, so name must be a plain file name inside the directory.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

luminaire::Texts Three(const std::u16string& base)
{
    return {{kEnglish, base + u" en"}, {kGerman, base + u" d\u00e9"}, {kFrench, base + u" fr"}};
}

// One property whose display name differs per language while its value is the same in all of them:
// for German the display name is "Finish shown 1031" and the text "value Finish".
luminaire::UserProperties Properties(const std::u16string& name)
{
    luminaire::UserProperty p;
    p.name = name;
    for (LANGID l : kLanguages) p.texts.push_back({l, name + u" shown " + Wide(std::to_string(l)), u"value " + name});
    return {p};
}

// A full photometric model with every scalar set and a 4 by 3 grid of C and gamma angles, giving
// 12 intensities that scale with `scale`.
luminaire::PhotometricObjModel Distribution(const std::u16string& name, double scale)
{
    luminaire::PhotometricObjModel m;
    m.manufacturer = u"Lab";
    m.name = name;
    m.measureProtocol = u"P-" + name;
    m.url = u"http://example.org/" + name;
    m.eta = 80;
    m.etaA = 30;
    m.etaB = 50;
    m.symmetry = 0;
    m.deltaC = 90;
    m.deltaG = 45;
    m.correctionFactor = 1;
    m.measureTilt = 5;
    m.directRatios = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    m.cAngles = {0, 90, 180, 270};
    m.gammaAngles = {0, 45, 90};
    // The C angle index is the outer loop, so intensity c*3+g is scale*(300-100g+10c); c=3, g=0
    // gives the largest, 330, which the emergency object (scale 0.1) must report as 33 both at
    // GetIntensity(3, 0) and as IMax.
    for (int c = 0; c < 4; ++c)
        for (int g = 0; g < 3; ++g) m.intensities.push_back(scale * (300 - 100 * g + 10 * c));
    return m;
}

// Lamp data with multilingual name and colour, three burning times whose maintenance and survival
// factors line up by position, and four spectrum points; `lamps` only sets noLamps.
luminaire::LampDataModel Lamp(const std::u16string& name, int32_t lamps)
{
    luminaire::LampDataModel m;
    m.name = Three(name);
    m.color = Three(u"warm");
    m.noLamps = lamps;
    m.totalFlux = 1200;
    m.correctionFactor = 1;
    m.totalLoad = 14;
    m.lampLoad = 14;
    m.colorIndex = 80;
    m.dimmable = 1;
    m.lifetime = 20;
    m.colorTemperature = 3000;
    m.burningTimes = std::vector<double>{0, 5000, 10000};
    m.lumenMaintenanceFactors = std::vector<double>{1, 0.95, 0.9};
    m.survivalFactors = std::vector<double>{1, 0.99, 0.97};
    m.spectrum = std::vector<luminaire::SpectrumPoint>{{400, 0.2}, {500, 0.6}, {600, 1.0}, {700, 0.4}};
    return m;
}

// Builds a light-emitting object; the emergency flag sets isEmergency, the id (900 or 100) and a
// photometric scale of 0.1 instead of 1, so normal and emergency objects differ in several
// members.
luminaire::LightEmittingObjModel Leo(const std::u16string& name, bool emergency, int lamps)
{
    luminaire::LightEmittingObjModel m;
    m.name = name;
    m.dimValue = 50;
    m.position = {0.1, 0.2, 0.3};
    m.rotation = {0, 10, 0};
    m.size = {0.5, 0.25, 0.05};
    m.shape2D = 1;
    m.tiltMin = -10;
    m.tiltMax = 20;
    m.tiltDist = 5;
    m.rotMin = -90;
    m.rotMax = 90;
    m.rotDist = 15;
    m.ldcRotation = 45;
    m.lumDistType = 2;
    m.heightC0 = 0.01;
    m.heightC90 = 0.02;
    m.heightC180 = 0.03;
    m.heightC270 = 0.04;
    m.isEmergency = emergency ? 1 : 0;
    m.displayName = Three(u"shown " + name);
    m.id = emergency ? 900 : 100;
    // Three intervals; each of the four maintenanceFactors vectors gives one factor per interval,
    // so the LMF row of interval i takes entry i of all four: interval 1 reads 0.95/0.9/0.85/0.8,
    // as the load test expects.
    m.maintenanceIntervals = std::vector<double>{1, 2, 3};
    m.maintenanceFactors[0] = std::vector<double>{0.95, 0.9, 0.85};
    m.maintenanceFactors[1] = std::vector<double>{0.9, 0.85, 0.85};
    m.maintenanceFactors[2] = std::vector<double>{0.85, 0.8, 0.85};
    m.maintenanceFactors[3] = std::vector<double>{0.8, 0.75, 0.85};
    m.photometric = Distribution(u"dist " + name, emergency ? 0.1 : 1);
    // Lamp i is named "<name> lamp i" and holds i+1 lamps, so the second lamp of "main" has
    // NoLamps 2 and the French name "main lamp 1 fr".
    for (int i = 0; i < lamps; ++i) m.lampData.push_back(Lamp(name + u" lamp " + Wide(std::to_string(i)), i + 1));
    return m;
}

// A product with every product member set, a luminaire data item carrying two normal objects (with
// two and one lamp data) and one emergency object, a sparse accessory item and one user data item;
// all three tests start from it.
luminaire::ProductModel FullProduct()
{
    luminaire::ProductModel m;
    m.manufacturer = u"Kest";
    m.orderNo = Three(u"order");
    m.type = 1;
    m.assortment = Three(u"range");
    m.family = Three(u"family");
    m.articleID = 4711;
    m.description = Three(u"product");
    m.timeStamp = 0x20261216;
    m.mountingTypes = 0x5; // kinds 1 and 4
    m.referencePlane = 2;
    m.language = kGerman;
    m.country = 49;
    m.articleNo = Three(u"article");
    m.articleName = Three(u"name");
    m.extraRef = Three(u"ref");
    m.savePictures = 1;
    m.advertisementText = Three(u"advert");
    m.grossPrice = 199.5;
    m.currency = u"EUR";
    // Array slots 0 and 2 go with mask bits 0 and 2, that is kinds 1 and 4; the holder getters
    // take the kind bit itself, so GetDefaultDistance(4) reads the 2.5 stored here.
    m.defaultDistance[0] = 1.5;
    m.defaultDistance[2] = 2.5;
    m.defaultMountingHeight[0] = 3;
    m.defaultMountingHeight[2] = 4;
    // An attached model file with a name and content bytes; with it the product holder reports
    // HasM4D as 1.
    m.model4D = luminaire::AttachedFile{u"whole.m4d", {1, 2, 3, 4}};
    m.userProperties = Properties(u"Finish");

    // The luminaire item (type 1): removing it from the product is what raises the product-level
    // result checked in the child-list test.
    luminaire::DataItemModel lum;
    lum.type = 1;
    lum.shape3D = 2;
    lum.position = {1, 2, 3};
    lum.rotation = {0, 0, 90};
    lum.size = {0.6, 0.6, 0.1};
    lum.color = 0x00C0FF;
    lum.articleNo = Three(u"lum no");
    lum.articleName = Three(u"lum name");
    lum.articleID = 17;
    lum.manufacturer = u"Kest Lum";
    lum.description = Three(u"luminaire");
    lum.orderNo = Three(u"lum order");
    lum.advertisementText = Three(u"lum advert");
    lum.rotatable = 1;
    lum.includedInMeasurement = 1;
    lum.positionM3D = {0.5, 0, 0};
    lum.m3dName = u"body";
    // The attached body model makes the data item holder report HasM3D as 1.
    lum.model3D = luminaire::AttachedFile{u"body.m3d", {9, 8, 7}};
    lum.userProperties = Properties(u"IP");
    // Child order in the holder follows these lists: normal objects first, then emergency, so the
    // item's children are main, side, exit.
    lum.lightEmitting = {Leo(u"main", false, 2), Leo(u"side", false, 1)};
    lum.emergency = {Leo(u"exit", true, 1)};

    // The accessory is left mostly at model defaults; only type, manufacturer and description are
    // set, so its holder reads defaults for everything else.
    luminaire::DataItemModel acc;
    acc.type = 2;
    acc.manufacturer = u"Kest Acc";
    acc.description = Three(u"accessory");

    m.dataItems = {lum, acc};
    luminaire::UserDataItemModel user;
    // The GUID and bytes are arbitrary; the comparison row reads only Data1, Data2 and the last
    // Data4 byte from the CLSID.
    user.clsid = GUID{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    user.data = {0xde, 0xad, 0xbe, 0xef};
    m.userDataItems = {user};
    return m;
}

// A tiny picture the objects can decode.
void WriteSvg(const std::string& path, const char* colour)
{
    // The temporary ofstream is destroyed at the end of the statement, which flushes and closes
    // the file before any caller reads it back.
    std::ofstream(path) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" "
                           "height=\"4\" fill=\""
                        << colour << "\"/></svg>";
}

// Writes the product through its IPersistFile; a failing QueryInterface is passed back unchanged.
// TRUE asks the object to take this path as its current file.
HRESULT SaveProduct(IProduct* product, const std::string& path)
{
    ComPtr<IPersistFile> file;
    HRESULT hr = product->QueryInterface(IID_IPersistFile, file.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    const std::u16string p = Wide(path);
    return file->Save(p.c_str(), TRUE);
}

// Starts from an empty product model and loads the file into it. EXPECT_EQ is used instead of
// ASSERT_EQ because ASSERT macros need a void function; callers check the returned pointer
// themselves.
ComPtr<IProduct> OpenProduct(const std::string& path)
{
    ComPtr<IProduct> product;
    EXPECT_EQ(luminaire::CreateProduct({}, IID_IProduct, product.ReleaseAndGetVoidAddressOf()), S_OK);
    ComPtr<IPersistFile> file;
    EXPECT_EQ(product->QueryInterface(IID_IPersistFile, file.ReleaseAndGetVoidAddressOf()), S_OK);
    const std::u16string p = Wide(path);
    EXPECT_EQ(file->Load(p.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE), S_OK) << path;
    return product;
}

// Goes from a holder to its underlying object: QueryObject gives an IUnknown, which is then asked
// for I. The result is null when the holder is null, QueryObject does not return S_OK with an
// object, or the object lacks I.
template <class I> ComPtr<I> ObjectOf(const CTYXHolder* holder)
{
    ComPtr<IUnknown> unknown;
    ComPtr<I> typed;
    if (holder && holder->QueryObject(unknown.ReleaseAndGetAddressOf()) == S_OK && unknown)
        unknown->QueryInterface(IidOf<I>, typed.ReleaseAndGetVoidAddressOf());
    return typed;
}

// ---- The document: owns both trees, hears every holder ----

class TreeDocument {
public:
    // One notification as the document heard it. The hint is stored as a clone owned here so it
    // can be inspected after OnObservedChange returns.
    struct Heard {
        CTYXHolder* sender;
        ObserverCode code;
        std::unique_ptr<CTYXMemberUnit> hint;
        // Lets a test tell whether the validator's level change reached the document before or
        // after the member-changed notification.
        int levelChangesBefore; // level changes the document had heard by then
    };

    // The two adapter members take this document and forward holder notifications to
    // OnObservedChange and validator level changes to OnLevelChanged.
    TreeDocument() : container_(this), parentLink_(this) {}
    ~TreeDocument()
    {
        // Members are destroyed in reverse order of declaration, which would drop validator_
        // before root_; resetting root_ first keeps the holders' validator pointers valid while
        // they are torn down.
        root_.reset(); // the holders point into the validator tree
        validator_.reset();
    }

    // Pairs a fresh holder tree with a fresh validator tree over one product object. Both are
    // built in locals and moved into the members only after every step has succeeded, so a failed
    // Open leaves the document as it was.
    HRESULT Open(IUnknown* product)
    {
        auto root = std::make_unique<CTYXHolderProduct>();
        HRESULT hr = root->SetObject(product);
        // Anything but S_OK from SetObject counts as failure here, while the validator's Init
        // below fails only on a FAILED code.
        if (hr != S_OK) return hr;
        auto validator = std::make_unique<CTYXValidateProduct>();
        // The validator needs its parent link before Init, so that level changes from the start
        // reach OnLevelChanged.
        validator->SetParent(&parentLink_);
        hr = validator->Init(product);
        if (FAILED(hr)) return hr;
        // Init hands each holder the container that reports to this document and the validator
        // root, from which holders are paired with the validators of their own objects.
        root->Init(&container_, validator.get());
        root_ = std::move(root);
        validator_ = std::move(validator);
        return S_OK;
    }

    int OnObservedChange(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
    {
        // Every notification is kept, whatever its code; TakeHint later picks out the member
        // changes.
        heard.push_back({sender, code, hint ? hint->Clone(hint) : nullptr, levelChanges});
        return 0;
    }
    // Only counts; the argument is not read.
    void OnLevelChanged(int*) { ++levelChanges; }

    CTYXHolderProduct& Root() const { return *root_; }
    CTYXValidateProduct& Validator() const { return *validator_; }

    // The one code-2 notification since the last call: its sender must be
    // `sender` and its mask `mask`; null (with a failure) otherwise.
    const CTYXMemberUnit* TakeHint(const CTYXHolder* sender, MemberBit mask)
    {
        // Takes all of `heard`, keeps only member-changed entries and drops the rest, so
        // notifications with other codes never fail the check.
        std::vector<Heard> changes;
        for (Heard& h : heard)
            if (h.code == kCodeMemberChanged) changes.push_back(std::move(h));
        heard.clear();
        // Clears the previously returned hint first, so a failed call returns null instead of a
        // stale pointer.
        last_ = nullptr;
        // Exactly one member change per edit is the rule being checked; zero or two both fail here
        // and return null.
        EXPECT_EQ(changes.size(), 1u);
        if (changes.size() != 1) return nullptr;
        EXPECT_EQ(changes[0].sender, sender);
        EXPECT_TRUE(changes[0].hint);
        if (!changes[0].hint) return nullptr;
        EXPECT_EQ(changes[0].hint->GetMask(), mask);
        // The hint is held in last_, so the pointer returned stays valid until the next TakeHint
        // or until the document is destroyed. Callers that only need the checks ignore it.
        last_ = std::move(changes[0].hint);
        return last_.get();
    }

    // Public so tests can clear it before a step and read the order and level counts of what
    // arrived.
    std::vector<Heard> heard;
    int levelChanges = 0;

private:
    CTYXHolderContainerObj<TreeDocument, &TreeDocument::OnObservedChange> container_;
    CTYXValidateParentObj<TreeDocument, &TreeDocument::OnLevelChanged> parentLink_;
    std::unique_ptr<CTYXHolderProduct> root_;
    std::unique_ptr<CTYXValidateProduct> validator_;
    std::unique_ptr<CTYXMemberUnit> last_;
};

// Every result of the validator tree as "path#check:level/message".
void WalkResults(const CTYXValidateObj* v, const std::string& path, std::vector<std::string>& out)
{
    // Depth-first over the validator tree; each result becomes path#check:level/message, where the
    // path is "P" for the product and "/i" for each child index, so "P/1#4:1/202" is check 4 on
    // the product validator's second child, level 1, message 202.
    if (!v) return;
    for (const auto& [id, container] : v->Results())
        for (int i = 0; i < container->GetCount(); ++i) {
            const CTYXValidateResult* r = container->GetResultAt(i);
            out.push_back(path + "#" + std::to_string(id) + ":" + std::to_string(r->GetLevel()) + "/" +
                          std::to_string(r->GetMessageId()));
        }
    for (int i = 0; i < v->GetChildCount(); ++i) WalkResults(v->GetChildAt(i), path + "/" + std::to_string(i), out);
}

// The document's whole validator state as a vector of strings; an empty vector means no validator
// holds a result.
std::vector<std::string> AllResults(const TreeDocument& doc)
{
    std::vector<std::string> out;
    WalkResults(&doc.Validator(), "P", out);
    return out;
}

// ---- Member tables of the kinds: one row per member, read as text ----

template <class H> using Rows = std::vector<std::pair<std::string, std::function<std::string(const H&)>>>;

// "name=value" for every row, in table order.
template <class H> std::vector<std::string> Describe(const H& h, const Rows<H>& rows)
{
    std::vector<std::string> out;
    for (const auto& [name, read] : rows) out.push_back(name + "=" + read(h));
    return out;
}

// The text of the row called `name`.
template <class H> std::string Row(const H& h, const Rows<H>& rows, const std::string& name)
{
    // Linear search by name; an unknown name records a non-fatal failure and yields "", which then
    // fails the caller's comparison too.
    for (const auto& [n, read] : rows)
        if (n == name) return read(h);
    ADD_FAILURE() << "no row " << name;
    return {};
}

// COM identity of two interface pointers.
bool SameObject(IUnknown* a, IUnknown* b)
{
    // Two nulls count as the same and one null never matches; otherwise COM identity is compared
    // through the IUnknown each pointer gives back, which is the same pointer for the same object.
    if (!a || !b) return a == b;
    ComPtr<IUnknown> ia, ib;
    a->QueryInterface(IID_IUnknown, ia.ReleaseAndGetVoidAddressOf());
    b->QueryInterface(IID_IUnknown, ib.ReleaseAndGetVoidAddressOf());
    return ia.Get() == ib.Get();
}

// The holder's own language list joined with ';'; the load test expects ascending order
// (1031;1033;1036;) even though the model lists English first.
template <class H> std::string Languages(const H& h)
{
    std::vector<LANGID> ids;
    h.GetLanguages(ids);
    std::string s;
    for (LANGID id : ids) s += std::to_string(id) + ";";
    return s;
}

const Rows<CTYXHolderPhotometricObj>& PhotometricRows()
{
    using H = CTYXHolderPhotometricObj;
    // Built once on first use. It also reads members Distribution never sets, such as CutoffBelow,
    // HalfValueAngles and IMax, so a round trip checks those too.
    static const Rows<H> rows = {
        {"Manufacturer", [](const H& h) { return Narrow(h.GetManufacturer()); }},
        {"Name", [](const H& h) { return Narrow(h.GetName()); }},
        {"MeasureProtocol", [](const H& h) { return Narrow(h.GetMeasureProtocol()); }},
        {"URL", [](const H& h) { return Narrow(h.GetURL()); }},
        {"Eta", [](const H& h) { return Num(h.GetEta()); }},
        {"EtaA", [](const H& h) { return Num(h.GetEtaA()); }},
        {"EtaB", [](const H& h) { return Num(h.GetEtaB()); }},
        {"Symmetry", [](const H& h) { return Num(h.GetSymmetry()); }},
        {"DeltaC", [](const H& h) { return Num(h.GetDeltaC()); }},
        {"DeltaG", [](const H& h) { return Num(h.GetDeltaG()); }},
        {"CorrectionFactor", [](const H& h) { return Num(h.GetCorrectionFactor()); }},
        {"MeasureTilt", [](const H& h) { return Num(h.GetMeasureTilt()); }},
        {"CutoffBelow", [](const H& h) { return Num(h.GetCutoffBelow()); }},
        {"CutoffAbove", [](const H& h) { return Num(h.GetCutoffAbove()); }},
        {"DirectRatios", [](const H& h) { return List(h.GetDirectRatios()); }},
        {"HalfValueAngles", [](const H& h) { return List(h.GetHalfValueAngles()); }},
        {"CAngles", [](const H& h) { return List(h.GetCAngles()); }},
        {"GammaAngles", [](const H& h) { return List(h.GetGammaAngles()); }},
        {"Intensities", [](const H& h) { return List(h.GetIntensities()); }},
        {"IMax", [](const H& h) { return Num(h.GetIMax()); }},
        {"CIMax", [](const H& h) { return Num(h.GetCIMax()); }},
        {"GIMax", [](const H& h) { return Num(h.GetGIMax()); }},
    };
    return rows;
}

const Rows<CTYXHolderLampData>& LampRows()
{
    using H = CTYXHolderLampData;
    // The LLMF, Spectrum and SpectrumText rows start with the HRESULT of their read, so a failing
    // read shows as a different string rather than as an empty table.
    static const Rows<H> rows = {
        {"NoLamps", [](const H& h) { return Num(h.GetNoLamps()); }},
        {"TotalFlux", [](const H& h) { return Num(h.GetTotalFlux()); }},
        {"CorrectionFactor", [](const H& h) { return Num(h.GetCorrectionFactor()); }},
        {"TotalLoad", [](const H& h) { return Num(h.GetTotalLoad()); }},
        {"LampLoad", [](const H& h) { return Num(h.GetLampLoad()); }},
        {"ColorIndex", [](const H& h) { return Num(h.GetColorIndex()); }},
        {"Dimmable", [](const H& h) { return Num(h.GetDimmable()); }},
        {"Lifetime", [](const H& h) { return Num(h.GetLifetime()); }},
        {"ColorTemperature", [](const H& h) { return Num(h.GetColorTemperature()); }},
        {"Languages", [](const H& h) { return Languages(h); }},
        {"Names",
         [](const H& h) {
             std::string s;
             // Name and colour text per language as "name|colour;".
             for (LANGID l : kLanguages) s += Narrow(h.GetNameText(l)) + "|" + Narrow(h.GetColorText(l)) + ";";
             return s;
         }},
        {"LLMF",
         [](const H& h) {
             // Rows as burningTime/lumenMaintenance/survival, e.g.
             // "0:0/1/1;5000/0.95/0.99;10000/0.9/0.97;" for lamp data built by Lamp.
             std::vector<TYX_LLMF> rows;
             const HRESULT hr = h.GetLLMFArray(rows);
             std::string s = Num(static_cast<LONG>(hr)) + ":";
             for (const TYX_LLMF& r : rows)
                 s += Num(r.burningTime) + "/" + Num(r.lumenMaintenance) + "/" + Num(r.survival) + ";";
             return s;
         }},
        {"Spectrum",
         [](const H& h) {
             // Points as wavelength/intensity, e.g. "0:400/0.2;500/0.6;600/1;700/0.4;" for Lamp's
             // spectrum.
             std::vector<TYX_SPECTRUM_VALUE> points;
             const HRESULT hr = h.GetSpectrumArray(points);
             std::string s = Num(static_cast<LONG>(hr)) + ":";
             for (const TYX_SPECTRUM_VALUE& p : points) s += Num(p.wavelength) + "/" + Num(p.intensity) + ";";
             return s;
         }},
        {"SpectrumText",
         [](const H& h) {
             std::u16string text;
             const HRESULT hr = h.GetSpectrumText(text);
             return Num(static_cast<LONG>(hr)) + ":" + Narrow(text);
         }},
    };
    return rows;
}

const Rows<CTYXHolderLightEmittingObj>& LeoRows()
{
    using H = CTYXHolderLightEmittingObj;
    // Light-emitting object members, including its counts and whether it has a photometric child;
    // the children are compared separately by the walkers below.
    static const Rows<H> rows = {
        {"Name", [](const H& h) { return Narrow(h.GetName()); }},
        {"DimValue", [](const H& h) { return Num(h.GetDimValue()); }},
        {"Shape2D", [](const H& h) { return Num(h.GetShape2D()); }},
        {"Tilt", [](const H& h) { return Num(h.GetTiltMin()) + "/" + Num(h.GetTiltMax()) + "/" + Num(h.GetTiltDist()); }},
        {"Rot", [](const H& h) { return Num(h.GetRotMin()) + "/" + Num(h.GetRotMax()) + "/" + Num(h.GetRotDist()); }},
        {"LDCRotation", [](const H& h) { return Num(h.GetLDCRotation()); }},
        {"LumDistType", [](const H& h) { return Num(h.GetLumDistType()); }},
        {"Heights",
         [](const H& h) {
             // The four C-plane heights in the order C0, C90, C180, C270, joined by '/'.
             return Num(h.GetHeightC0()) + "/" + Num(h.GetHeightC90()) + "/" + Num(h.GetHeightC180()) + "/" +
                    Num(h.GetHeightC270());
         }},
        {"IsEmergency", [](const H& h) { return Num(h.GetIsEmergency()); }},
        {"Position", [](const H& h) { return Vec(h.GetPosition()); }},
        {"Rotation", [](const H& h) { return Vec(h.GetRotation()); }},
        {"Size", [](const H& h) { return Vec(h.GetSize()); }},
        {"ID", [](const H& h) { return Num(h.GetID()); }},
        {"Languages", [](const H& h) { return Languages(h); }},
        {"DisplayNames",
         [](const H& h) {
             std::string s;
             for (LANGID l : kLanguages) s += Narrow(h.GetDisplayNameText(l)) + ";";
             return s;
         }},
        {"LMF",
         [](const H& h) {
             // Rows as interval/veryClean/clean/normal/dirty, one per maintenance interval.
             std::vector<TYX_LMF> rows;
             const HRESULT hr = h.GetLMFArray(rows);
             std::string s = Num(static_cast<LONG>(hr)) + ":";
             for (const TYX_LMF& r : rows)
                 s += Num(r.interval) + "/" + Num(r.veryClean) + "/" + Num(r.clean) + "/" + Num(r.normal) + "/" +
                      Num(r.dirty) + ";";
             return s;
         }},
        {"LampDataCount", [](const H& h) { return std::to_string(h.GetLampDataCount()); }},
        {"ChildCount", [](const H& h) { return std::to_string(h.GetChildCount()); }},
        {"HasPhotometricObj", [](const H& h) { return std::to_string(h.GetPhotometricObj() != nullptr); }},
    };
    return rows;
}

// User properties of a data item as "name:" followed by "display|text;" for each of the three
// languages; unlike the product holder, the data item holder returns both through out parameters
// keyed by property name.
std::string DataItemUserProps(const CTYXHolderDataItem& h)
{
    std::string s;
    for (int i = 0; i < h.GetUserPropCount(); ++i) {
        const CUserPropObj* p = h.GetUserProp(i);
        s += Narrow(p->GetName()) + ":";
        for (LANGID l : kLanguages) {
            std::u16string display, text;
            h.GetUserPropDisplayName(display, p->GetName(), l);
            h.GetUserPropText(text, p->GetName(), l);
            s += Narrow(display) + "|" + Narrow(text) + ";";
        }
    }
    return s;
}

const Rows<CTYXHolderDataItem>& DataItemRows()
{
    using H = CTYXHolderDataItem;
    // Data item members, its multilingual texts, user properties and the sizes of its two object
    // lists.
    static const Rows<H> rows = {
        {"Manufacturer", [](const H& h) { return Narrow(h.GetManufacturer()); }},
        {"Shape3D", [](const H& h) { return Num(h.GetShape3D()); }},
        {"Type", [](const H& h) { return Num(h.GetType()); }},
        {"Color", [](const H& h) { return Num(h.GetColor()); }},
        {"ArticleID", [](const H& h) { return Num(h.GetArticleID()); }},
        {"Rotatable", [](const H& h) { return Num(h.GetRotatable()); }},
        {"IncludedInMeasurement", [](const H& h) { return Num(h.GetIncludedInMeasurement()); }},
        {"HasM3D", [](const H& h) { return Num(h.GetHasM3D()); }},
        {"M3DName", [](const H& h) { return Narrow(h.GetM3DName()); }},
        {"Position", [](const H& h) { return Vec(h.GetPosition()); }},
        {"Rotation", [](const H& h) { return Vec(h.GetRotation()); }},
        {"Size", [](const H& h) { return Vec(h.GetSize()); }},
        {"PositionM3D", [](const H& h) { return Vec(h.GetPositionM3D()); }},
        {"RotationM3D", [](const H& h) { return Vec(h.GetRotationM3D()); }},
        {"SizeM3D", [](const H& h) { return Vec(h.GetSizeM3D()); }},
        {"Languages", [](const H& h) { return Languages(h); }},
        {"Texts",
         [](const H& h) {
             // Five texts per language, joined by '|' and closed with ';', in the order
             // description, article name, article number, order number, advertisement.
             std::string s;
             for (LANGID l : kLanguages)
                 s += Narrow(h.GetDescription(l)) + "|" + Narrow(h.GetArticleName(l)) + "|" +
                      Narrow(h.GetArticleNo(l)) + "|" + Narrow(h.GetOrderNo(l)) + "|" +
                      Narrow(h.GetAdvertisementText(l)) + ";";
             return s;
         }},
        {"UserProps", [](const H& h) { return DataItemUserProps(h); }},
        {"LightEmittingObjCount", [](const H& h) { return std::to_string(h.GetLightEmittingObjCount()); }},
        {"EmergencyCount", [](const H& h) { return std::to_string(h.GetEmergencyLightEmittingObjCount()); }},
    };
    return rows;
}

const Rows<CTYXHolderProduct>& ProductRows()
{
    using H = CTYXHolderProduct;
    // Product members, texts, user properties, pictures and child counts; TYXVersion is read
    // although FullProduct does not set it.
    static const Rows<H> rows = {
        {"Manufacturer", [](const H& h) { return Narrow(h.GetManufacturer()); }},
        {"Type", [](const H& h) { return Num(h.GetType()); }},
        {"ArticleID", [](const H& h) { return Num(h.GetArticleID()); }},
        {"TimeStamp", [](const H& h) { return Num(h.GetTimeStamp()); }},
        {"MountingKinds", [](const H& h) { return Num(h.GetMountingKinds()); }},
        {"ReferencePlane", [](const H& h) { return Num(h.GetReferencePlane()); }},
        {"Language", [](const H& h) { return Num(h.GetLanguage()); }},
        {"Country", [](const H& h) { return Num(h.GetCountry()); }},
        {"GrossPrice", [](const H& h) { return Num(h.GetGrossPrice()); }},
        {"Currency", [](const H& h) { return Narrow(h.GetCurrency()); }},
        {"TYXVersion", [](const H& h) { return Num(h.GetTYXVersion()); }},
        {"SavePictures", [](const H& h) { return Num(h.GetSavePictures()); }},
        {"HasM4D", [](const H& h) { return Num(h.GetHasM4D()); }},
        {"KindValues",
         [](const H& h) {
             // Kinds are single mask bits, so step i reads kind 1<<i; for FullProduct step 0 (kind
             // 1) gives "1.5/3;" and step 2 (kind 4) gives "2.5/4;".
             std::string s;
             for (int i = 0; i < kProductMountingKindCount; ++i)
                 s += Num(h.GetDefaultDistance(DWORD{1} << i)) + "/" +
                      Num(h.GetDefaultMountingHeight(DWORD{1} << i)) + ";";
             return s;
         }},
        {"Languages", [](const H& h) { return Languages(h); }},
        {"Texts",
         [](const H& h) {
             std::string s;
             for (LANGID l : kLanguages) {
                 // A language without a text block shows as "none;"; otherwise every text of the
                 // block is listed by position, each followed by '|'.
                 const CTextInProduct* t = h.FindText(l);
                 if (!t) {
                     s += "none;";
                     continue;
                 }
                 for (int i = 0; i < t->GetTextCount(); ++i) s += Narrow(t->GetTextAt(i)) + "|";
                 s += ";";
             }
             return s;
         }},
        {"UserProps",
         [](const H& h) {
             std::string s;
             // Same "name:display|text;" form as the data item, through the product holder's
             // return-value getters.
             for (int i = 0; i < h.GetUserPropCount(); ++i) {
                 const std::u16string name = h.GetUserProp(i)->GetName();
                 s += Narrow(name) + ":";
                 for (LANGID l : kLanguages)
                     s += Narrow(h.GetUserPropDisplayName(name, l)) + "|" + Narrow(h.GetUserPropText(name, l)) + ";";
             }
             return s;
         }},
        {"Pictures",
         [](const H& h) {
             // Each picture as url/size/decoded, where decoded is 1 only when GetPicture returns
             // S_OK and an object; the load test expects the source SVG path, its file size and 1.
             std::vector<int> indexes;
             h.GetPictureIndexes(indexes);
             std::string s;
             for (int i : indexes) {
                 ComPtr<IPicture> picture;
                 const HRESULT hr = h.GetPicture(i, picture.ReleaseAndGetAddressOf());
                 s += Narrow(h.GetPictureURL(i)) + "/" + Num(h.GetPictureSize(i)) + "/" +
                      std::to_string(hr == S_OK && picture) + ";";
             }
             return s;
         }},
        {"UserPictures",
         [](const H& h) {
             // Each user picture as "id:url/size/decoded"; with FullProduct plus SetUp only id 3
             // is present.
             std::vector<int> ids;
             h.GetUserPictureIndexes(ids, 64);
             std::string s;
             for (int id : ids) {
                 ComPtr<IPicture> picture;
                 const HRESULT hr = h.GetUserPicture(id, picture.ReleaseAndGetAddressOf());
                 s += std::to_string(id) + ":" + Narrow(h.GetUserPictureURL(id)) + "/" +
                      Num(h.GetUserPictureSize(id)) + "/" + std::to_string(hr == S_OK && picture) + ";";
             }
             return s;
         }},
        {"DataItemCount", [](const H& h) { return std::to_string(h.GetDataItemCount()); }},
        {"UserDataItemCount", [](const H& h) { return std::to_string(h.GetUserDataItemCount()); }},
        {"ChildCount", [](const H& h) { return std::to_string(h.GetChildCount()); }},
    };
    return rows;
}

// Index plus Data1, Data2 and the last Data4 byte of the CLSID are all that is compared for a user
// data item.
std::string UserDataItemRow(const CTYXHolderUserDataItem& h)
{
    const CLSID& c = h.GetClsid();
    return "index=" + std::to_string(h.GetIndex()) + " clsid=" + std::to_string(c.Data1) + "-" +
           std::to_string(c.Data2) + "-" + std::to_string(c.Data4[7]);
}

// Both trees member for member, kind by kind, with the path of each holder.
void CompareTrees(const CTYXHolderProduct& a, const CTYXHolderProduct& b)
{
    EXPECT_EQ(Describe(a, ProductRows()), Describe(b, ProductRows()));
    ASSERT_EQ(a.GetDataItemCount(), b.GetDataItemCount());
    // Data items are paired by index, so a reordering of items shows up as row differences here.
    for (int d = 0; d < a.GetDataItemCount(); ++d) {
        SCOPED_TRACE("DataItem " + std::to_string(d));
        const CTYXHolderDataItem* da = a.GetDataItem(d);
        const CTYXHolderDataItem* db = b.GetDataItem(d);
        ASSERT_TRUE(da && db);
        EXPECT_EQ(Describe(*da, DataItemRows()), Describe(*db, DataItemRows()));
        // e is 0 for the normal list and 1 for the emergency list; both lists of the same item are
        // walked with the same checks.
        for (int e = 0; e < 2; ++e) {
            const int n = e ? da->GetEmergencyLightEmittingObjCount() : da->GetLightEmittingObjCount();
            for (int i = 0; i < n; ++i) {
                SCOPED_TRACE((e ? "emergency LEO " : "LEO ") + std::to_string(i));
                const CTYXHolderLightEmittingObj* la = e ? da->GetEmergencyLightEmittingObj(i) : da->GetLightEmittingObj(i);
                const CTYXHolderLightEmittingObj* lb = e ? db->GetEmergencyLightEmittingObj(i) : db->GetLightEmittingObj(i);
                ASSERT_TRUE(la && lb);
                EXPECT_EQ(Describe(*la, LeoRows()), Describe(*lb, LeoRows()));
                ASSERT_EQ(la->GetLampDataCount(), lb->GetLampDataCount());
                for (int k = 0; k < la->GetLampDataCount(); ++k) {
                    SCOPED_TRACE("LampData " + std::to_string(k));
                    ASSERT_TRUE(la->GetLampData(k) && lb->GetLampData(k));
                    EXPECT_EQ(Describe(*la->GetLampData(k), LampRows()), Describe(*lb->GetLampData(k), LampRows()));
                }
                // Both or neither must have a photometric object before the rows are compared.
                ASSERT_EQ(la->GetPhotometricObj() != nullptr, lb->GetPhotometricObj() != nullptr);
                if (la->GetPhotometricObj()) {
                    EXPECT_EQ(Describe(*la->GetPhotometricObj(), PhotometricRows()),
                              Describe(*lb->GetPhotometricObj(), PhotometricRows()));
                }
            }
        }
    }
    ASSERT_EQ(a.GetUserDataItemCount(), b.GetUserDataItemCount());
    // User data items are paired by index too.
    for (int u = 0; u < a.GetUserDataItemCount(); ++u) {
        ASSERT_TRUE(a.GetUserDataItem(u) && b.GetUserDataItem(u));
        EXPECT_EQ(UserDataItemRow(*a.GetUserDataItem(u)), UserDataItemRow(*b.GetUserDataItem(u)));
    }
}

// Every member of every holder of the tree, as text, in tree order.
std::vector<std::string> TreeText(const CTYXHolderProduct& root)
{
    // Flattens the whole tree into one vector, used in the refused-write test to prove nothing
    // changed.
    std::vector<std::string> out = Describe(root, ProductRows());
    auto add = [&out](std::vector<std::string> more) { out.insert(out.end(), more.begin(), more.end()); };
    for (int d = 0; d < root.GetDataItemCount(); ++d) {
        const CTYXHolderDataItem* item = root.GetDataItem(d);
        add(Describe(*item, DataItemRows()));
        for (int i = 0; i < item->GetChildCount(); ++i) {
            // Walks the child list instead of the two object lists, so objects appear in child
            // order (normal first, then emergency); children of other kinds are skipped.
            const auto* leo = dynamic_cast<const CTYXHolderLightEmittingObj*>(item->GetChild(i));
            if (!leo) continue;
            add(Describe(*leo, LeoRows()));
            for (int k = 0; k < leo->GetLampDataCount(); ++k) add(Describe(*leo->GetLampData(k), LampRows()));
            if (leo->GetPhotometricObj()) add(Describe(*leo->GetPhotometricObj(), PhotometricRows()));
        }
    }
    for (int u = 0; u < root.GetUserDataItemCount(); ++u) out.push_back(UserDataItemRow(*root.GetUserDataItem(u)));
    return out;
}

class WholeTree : public testing::Test {
protected:
    // The product is built in memory, given one picture and user picture 3, written to disk and
    // loaded back into a second object, so every test works on a product read from a file.
    void SetUp() override
    {
        ASSERT_FALSE(dir_.Path().empty());
        ComPtr<IProduct> made;
        ASSERT_EQ(luminaire::CreateProduct(FullProduct(), IID_IProduct, made.ReleaseAndGetVoidAddressOf()), S_OK);
        WriteSvg(dir_.File("front.svg"), "red");
        WriteSvg(dir_.File("user.svg"), "blue");
        // The pictures are added from these SVG paths, so the picture row later reports these
        // paths as its URLs.
        com::BStr front(Wide(dir_.File("front.svg"))), user(Wide(dir_.File("user.svg")));
        ASSERT_EQ(made->AddPicture(front.Get(), 1), S_OK);
        ASSERT_EQ(made->SetUserPicture(3, user.Get()), S_OK);
        ASSERT_EQ(SaveProduct(made.Get(), dir_.File("full.tyx")), S_OK);

        product_ = OpenProduct(dir_.File("full.tyx"));
        ASSERT_TRUE(product_);
        ASSERT_EQ(doc_.Open(product_.Get()), S_OK);
        // Drops whatever Open reported, so each test sees only notifications from its own edits.
        doc_.heard.clear();
    }

    // Declared first so it is destroyed last: the directory is removed only after doc_ and
    // product_ have let go of the product.
    TempDir dir_;
    ComPtr<IProduct> product_;
    TreeDocument doc_;
};

} // namespace

TEST_F(WholeTree, LoadsEveryKindOfTheFile)
{
    CTYXHolderProduct& root = doc_.Root();
    ASSERT_EQ(root.GetDataItemCount(), 2);
    ASSERT_EQ(root.GetUserDataItemCount(), 1);
    // Three children: two data items and one user data item.
    EXPECT_EQ(root.GetChildCount(), 3);
    EXPECT_EQ(root.GetManufacturer(), u"Kest");
    // Kind 4 is bit 2, so this reads defaultDistance[2]; mounting height for kind 1 reads slot 0.
    EXPECT_EQ(root.GetDefaultDistance(4), 2.5);
    EXPECT_EQ(root.GetDefaultMountingHeight(1), 3);
    EXPECT_EQ(Languages(root), "1031;1033;1036;");
    ASSERT_TRUE(root.FindText(kGerman));
    EXPECT_EQ(root.FindText(kGerman)->GetTextAt(0), u"product d\u00e9");
    EXPECT_EQ(root.GetUserPropText(u"Finish", kFrench), u"value Finish");
    EXPECT_EQ(root.GetUserPropDisplayName(u"Finish", kGerman), u"Finish shown 1031");
    EXPECT_EQ(root.GetHasM4D(), 1);
    std::vector<int> ids;
    root.GetUserPictureIndexes(ids, 64);
    // Only the user picture id set in SetUp is present.
    EXPECT_EQ(ids, (std::vector<int>{3}));
    // The picture URL is the path it was added from and the size is that file's byte count; the
    // trailing 1 means it decoded.
    EXPECT_EQ(Row(root, ProductRows(), "Pictures"), Narrow(Wide(dir_.File("front.svg"))) + "/" +
                                                     Num(static_cast<LONG>(std::filesystem::file_size(
                                                         dir_.File("front.svg")))) +
                                                     "/1;");

    const CTYXHolderDataItem* lum = root.GetDataItem(0);
    ASSERT_TRUE(lum);
    EXPECT_EQ(lum->GetType(), 1);
    EXPECT_EQ(lum->GetDescription(kFrench), u"luminaire fr");
    EXPECT_EQ(lum->GetHasM3D(), 1);
    EXPECT_EQ(DataItemUserProps(*lum), "IP:IP shown 1033|value IP;IP shown 1031|value IP;IP shown 1036|value IP;");
    ASSERT_EQ(lum->GetLightEmittingObjCount(), 2);
    ASSERT_EQ(lum->GetEmergencyLightEmittingObjCount(), 1);
    // Two normal and one emergency object, all children of the one item.
    EXPECT_EQ(lum->GetChildCount(), 3);

    const CTYXHolderLightEmittingObj* main = lum->GetLightEmittingObj(0);
    const CTYXHolderLightEmittingObj* exit = lum->GetEmergencyLightEmittingObj(0);
    ASSERT_TRUE(main && exit);
    EXPECT_EQ(main->GetIsEmergency(), 0);
    EXPECT_EQ(exit->GetIsEmergency(), 1);
    EXPECT_EQ(exit->GetName(), u"exit");
    EXPECT_EQ(exit->GetID(), 900);
    EXPECT_EQ(exit->GetDisplayNameText(kGerman), u"shown exit d\u00e9");
    // Three intervals with the four factors for each, taken position by position from the four
    // maintenanceFactors vectors built in Leo.
    EXPECT_EQ(Row(*main, LeoRows(), "LMF"), "0:1/0.95/0.9/0.85/0.8;2/0.9/0.85/0.8/0.75;3/0.85/0.85/0.85/0.85;");
    ASSERT_EQ(main->GetLampDataCount(), 2);
    // Two lamp data followed by the photometric object, which is always the last child here.
    EXPECT_EQ(main->GetChildCount(), 3);
    EXPECT_EQ(main->GetChild(2), main->GetPhotometricObj());

    const CTYXHolderLampData* lamp = main->GetLampData(1);
    ASSERT_TRUE(lamp);
    EXPECT_EQ(lamp->GetNoLamps(), 2);
    EXPECT_EQ(lamp->GetNameText(kFrench), u"main lamp 1 fr");
    EXPECT_EQ(lamp->GetColorTemperature(), 3000);
    EXPECT_EQ(lamp->GetLifetime(), 20);
    EXPECT_EQ(Row(*lamp, LampRows(), "LLMF"), "0:0/1/1;5000/0.95/0.99;10000/0.9/0.97;");
    EXPECT_EQ(Row(*lamp, LampRows(), "Spectrum"), "0:400/0.2;500/0.6;600/1;700/0.4;");

    const CTYXHolderPhotometricObj* photo = exit->GetPhotometricObj();
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->GetName(), u"dist exit");
    EXPECT_EQ(photo->GetIntensityCount(), 12);
    // Index (3, 0) is C 270 and gamma 0: 0.1 * (300 - 0 + 30) = 33, also the largest value, hence
    // IMax.
    EXPECT_DOUBLE_EQ(*photo->GetIntensity(3, 0), 0.1 * 330);
    EXPECT_DOUBLE_EQ(photo->GetIMax(), 0.1 * 330);

    const CTYXHolderUserDataItem* user = root.GetUserDataItem(0);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->GetClsid().Data1, 0x12345678u);

    // Every holder is paired with the validator of its own object.
    EXPECT_TRUE(root.GetValidator()->IsSameObject(product_.Get()));
    EXPECT_TRUE(lum->GetValidator()->IsSameObject(ObjectOf<IDataItem>(lum).Get()));
    EXPECT_TRUE(exit->GetValidator()->IsSameObject(ObjectOf<ILightEmittingObj>(exit).Get()));
    EXPECT_TRUE(lamp->GetValidator()->IsSameObject(ObjectOf<ILampData>(lamp).Get()));
    EXPECT_TRUE(photo->GetValidator()->IsSameObject(ObjectOf<IPhotometricObj>(photo).Get()));
    EXPECT_TRUE(user->GetValidator()->IsSameObject(ObjectOf<IUserDataItem>(user).Get()));
    // The saved and reloaded full product gives no validator result anywhere in the tree.
    EXPECT_TRUE(AllResults(doc_).empty());
    // FindHolder searches from the root by object, down to the photometric level.
    EXPECT_EQ(root.FindHolder(ObjectOf<IPhotometricObj>(photo).Get()), photo);
}

TEST_F(WholeTree, EditsOfEveryKindReachObjectCacheHintAndValidatorsAndSurviveASave)
{
    // Each block edits one member through its holder and checks, in turn: the holder's own value,
    // the COM object's value, exactly one member-changed hint with the expected mask and payload,
    // and the validator results.
    CTYXHolderProduct& root = doc_.Root();
    CTYXHolderDataItem* lum = root.GetDataItem(0);
    CTYXHolderDataItem* acc = root.GetDataItem(1);
    ASSERT_TRUE(lum && acc);
    CTYXHolderLightEmittingObj* main = lum->GetLightEmittingObj(0);
    CTYXHolderLightEmittingObj* exit = lum->GetEmergencyLightEmittingObj(0);
    ASSERT_TRUE(main && exit);
    CTYXHolderLampData* lamp = main->GetLampData(0);
    CTYXHolderPhotometricObj* photo = main->GetPhotometricObj();
    ASSERT_TRUE(lamp && photo);
    const std::vector<std::string> none;

    {
        SCOPED_TRACE("Product manufacturer");
        // An empty manufacturer gives a level-1 result on the product alone, and the product
        // validator's level becomes kLevelWarning; setting a value again removes it.
        ASSERT_EQ(root.SetManufacturer(u""), S_OK);
        EXPECT_EQ(root.GetManufacturer(), u"");
        com::BStr m;
        ASSERT_EQ(product_->get_Manufacturer(m.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(com::ViewOf(m.Get()), u"");
        doc_.TakeHint(&root, kProductManufacturer);
        EXPECT_EQ(AllResults(doc_), (std::vector<std::string>{"P#2:1/220"}));
        EXPECT_EQ(doc_.Validator().GetLevel(), kLevelWarning);
        ASSERT_EQ(root.SetManufacturer(u"Lumen AG"), S_OK);
        doc_.TakeHint(&root, kProductManufacturer);
        EXPECT_EQ(AllResults(doc_), none);
    }
    {
        SCOPED_TRACE("Product mounting height of a kind");
        // Kind 8 is a single mask bit; the hint is a long member that carries the kind whose value
        // changed.
        ASSERT_EQ(root.SetDefaultMountingHeight(3.5, 8), S_OK);
        EXPECT_EQ(root.GetDefaultMountingHeight(8), 3.5);
        DOUBLE v = 0;
        ASSERT_EQ(product_->get_DefaultMountingHeight(8, &v), S_OK);
        EXPECT_EQ(v, 3.5);
        const auto* hint = dynamic_cast<const CTYXMemberLong*>(doc_.TakeHint(&root, kProductDefaultMountingHeight));
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->GetValue(), 8);
    }
    {
        SCOPED_TRACE("Product text and user property");
        // A text edit's hint carries the language that was changed.
        ASSERT_EQ(root.SetDescription(u"neu", kGerman), S_OK);
        EXPECT_EQ(root.FindText(kGerman)->GetTextAt(0), u"neu");
        com::BStr d;
        ASSERT_EQ(product_->get_Description(kGerman, d.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(com::ViewOf(d.Get()), u"neu");
        const auto* text = dynamic_cast<const CTYXMemberText*>(doc_.TakeHint(&root, kProductDescription));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->GetLanguage(), kGerman);

        // The setter takes (text, language, property name) while the getter takes (name,
        // language); the hint records both name and language.
        ASSERT_EQ(root.SetUserPropText(u"matt", kFrench, u"Finish"), S_OK);
        EXPECT_EQ(root.GetUserPropText(u"Finish", kFrench), u"matt");
        com::BStr name(u"Finish"), display, value;
        ASSERT_EQ(product_->GetUserPropertyText(name.Get(), kFrench, display.ReleaseAndGetAddressOf(),
                                                value.ReleaseAndGetAddressOf()),
                  S_OK);
        EXPECT_EQ(com::ViewOf(value.Get()), u"matt");
        const auto* prop = dynamic_cast<const CTYXMemberUserProp*>(doc_.TakeHint(&root, kProductUserPropText));
        ASSERT_TRUE(prop);
        EXPECT_EQ(prop->Name(), u"Finish");
        EXPECT_EQ(prop->GetLanguage(), kFrench);
        EXPECT_EQ(AllResults(doc_), none);
    }
    {
        SCOPED_TRACE("DataItem type and size");
        // Count of level changes before this edit, for the ordering check below.
        const int levels = doc_.levelChanges;
        ASSERT_EQ(acc->SetType(0), S_OK);
        EXPECT_EQ(acc->GetType(), 0);
        LONG type = -1;
        ASSERT_EQ(ObjectOf<IDataItem>(acc)->get_Type(&type), S_OK);
        EXPECT_EQ(type, 0);
        // The validator hears the change first: the new level has climbed to
        // the document before the change itself reaches it.
        ASSERT_FALSE(doc_.heard.empty());
        EXPECT_EQ(doc_.heard.back().code, kCodeMemberChanged);
        EXPECT_EQ(doc_.heard.back().levelChangesBefore, levels + 1);
        EXPECT_EQ(doc_.levelChanges, levels + 1);
        doc_.TakeHint(acc, kDataItemType);
        // Type 0 on the accessory gives a product-level result from check 1 and a data-item result
        // from check 4; these two stay for the rest of the test as accWarning.
        EXPECT_EQ(AllResults(doc_), (std::vector<std::string>{"P#1:1/144", "P/1#4:1/202"}));
        EXPECT_EQ(CoreResults(acc->GetValidator(), kCheckType), (std::vector<std::string>{"1/202"}));

        // Only z changes; x and y keep 0.6, and the hint names the axis, not the value.
        ASSERT_EQ(lum->SetSizeZ(0.25), S_OK);
        EXPECT_EQ(lum->GetSize().z, 0.25);
        EXPECT_EQ(lum->GetSize().x, 0.6);
        TYX_VECTOR3 size{};
        ASSERT_EQ(ObjectOf<IDataItem>(lum)->get_Size(&size), S_OK);
        EXPECT_EQ(Vec(size), "0.6,0.6,0.25");
        const auto* axis = dynamic_cast<const CTYXMemberLong*>(doc_.TakeHint(lum, kDataItemSize));
        ASSERT_TRUE(axis);
        EXPECT_EQ(axis->GetValue(), kAxisZ);
    }
    // Every later edit block must leave exactly these results, showing its edit adds or removes
    // none.
    const std::vector<std::string> accWarning = AllResults(doc_);
    {
        SCOPED_TRACE("LightEmittingObj ID and maintenance row");
        ASSERT_EQ(main->SetID(77), S_OK);
        EXPECT_EQ(main->GetID(), 77);
        LONG id = 0;
        ASSERT_EQ(ObjectOf<ILightEmittingObj>(main)->get_ID(&id), S_OK);
        EXPECT_EQ(id, 77);
        const auto* hint = dynamic_cast<const CTYXMemberLong*>(doc_.TakeHint(main, LightEmittingObjMemberBit::kID));
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->GetValue(), 77);

        // AddLMF(interval, four factors) adds a row for interval 4; the hint carries the interval
        // as its key and 0 as its param.
        ASSERT_EQ(main->AddLMF(4, 0.8, 0.75, 0.7, 0.6), S_OK);
        TYX_LMF row{};
        ASSERT_TRUE(main->GetLMF(4, &row));
        EXPECT_EQ(row.dirty, 0.6);
        const auto* lmf = dynamic_cast<const CTYXMemberLMF*>(doc_.TakeHint(main, LightEmittingObjMemberBit::kLMFTable));
        ASSERT_TRUE(lmf);
        EXPECT_EQ(lmf->GetKey(), 4);
        EXPECT_EQ(lmf->GetParam(), 0);
        EXPECT_EQ(AllResults(doc_), accWarning);
    }
    {
        SCOPED_TRACE("emergency LightEmittingObj display name");
        ASSERT_EQ(exit->SetDisplayName(u"Notausgang", kGerman), S_OK);
        EXPECT_EQ(exit->GetDisplayNameText(kGerman), u"Notausgang");
        com::BStr t;
        ASSERT_EQ(ObjectOf<ILightEmittingObj>(exit)->get_DisplayName(kGerman, t.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(com::ViewOf(t.Get()), u"Notausgang");
        const auto* hint =
            dynamic_cast<const CTYXMemberText*>(doc_.TakeHint(exit, LightEmittingObjMemberBit::kDisplayName));
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->GetLanguage(), kGerman);
        EXPECT_EQ(AllResults(doc_), accWarning);
    }
    {
        SCOPED_TRACE("LampData lamps and tables");
        ASSERT_EQ(lamp->SetNoLamps(3), S_OK);
        EXPECT_EQ(lamp->GetNoLamps(), 3);
        LONG n = 0;
        ASSERT_EQ(ObjectOf<ILampData>(lamp)->get_NoLamps(&n), S_OK);
        EXPECT_EQ(n, 3);
        // Only drains and checks the single hint; its payload is not inspected.
        doc_.TakeHint(lamp, LampDataMemberBit::NoLamps);

        // Spectrum rows are keyed by wavelength, so the hint's key is 650.
        ASSERT_EQ(lamp->AddSpectrumValue(650, 0.8), S_OK);
        TYX_SPECTRUM_VALUE point{};
        ASSERT_TRUE(lamp->GetSpectrumValue(650, point));
        EXPECT_EQ(point.intensity, 0.8);
        const auto* s = dynamic_cast<const CTYXMemberSpectrum*>(doc_.TakeHint(lamp, LampDataMemberBit::Spectrum));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetKey(), 650);

        // LLMF rows are keyed by burning time; after removing 5000 the lookup fails and the hint's
        // key is the removed time.
        ASSERT_EQ(lamp->RemoveLLMF(5000), S_OK);
        TYX_LLMF gone{};
        EXPECT_FALSE(lamp->GetLLMF(5000, gone));
        const auto* l = dynamic_cast<const CTYXMemberLLMF*>(doc_.TakeHint(lamp, LampDataMemberBit::LLMF));
        ASSERT_TRUE(l);
        EXPECT_EQ(l->GetKey(), 5000);
        EXPECT_EQ(AllResults(doc_), accWarning);
    }
    {
        SCOPED_TRACE("PhotometricObj efficiency");
        ASSERT_EQ(photo->SetEta(66.5), S_OK);
        EXPECT_EQ(photo->GetEta(), 66.5);
        DOUBLE eta = 0;
        ASSERT_EQ(ObjectOf<IPhotometricObj>(photo)->get_Eta(&eta), S_OK);
        EXPECT_EQ(eta, 66.5);
        doc_.TakeHint(photo, PhotometricObjMemberBit::Eta);
        EXPECT_EQ(AllResults(doc_), accWarning);
    }
    {
        SCOPED_TRACE("the only LampData of the emergency LightEmittingObj out and back");
        // The emergency object has exactly one lamp data, so removing it leaves it with none.
        CTYXHolder* only = exit->GetLampData(0);
        ASSERT_TRUE(only);
        ComPtr<ILampData> object = ObjectOf<ILampData>(only);
        std::unique_ptr<CTYXHolder> out;
        // Ownership passes to `out`; the holder keeps its identity but loses its validator link.
        ASSERT_EQ(exit->RemoveChildHolder(only, &out), S_OK);
        EXPECT_EQ(out.get(), only);
        EXPECT_EQ(exit->GetLampDataCount(), 0);
        LONG count = -1;
        ASSERT_EQ(ObjectOf<ILightEmittingObj>(exit)->get_LampDataCount(&count), S_OK);
        EXPECT_EQ(count, 0);
        const auto* gone = dynamic_cast<const CTYXMemberObj*>(doc_.TakeHint(exit, kMemberChildList));
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->IsAdded(), 0);
        EXPECT_TRUE(SameObject(gone->Object(), object.Get()));
        EXPECT_EQ(out->GetValidator(), nullptr);
        // The empty emergency object (validator path P/0/2, the third child of the luminaire after
        // main and side) gets a level-2 result, and level-2 results also appear on the luminaire
        // (P/0) and product (P), beside the accessory's warning.
        std::vector<std::string> missing = {"P#1:2/144", "P/0#1:2/144", "P/0/2#1:2/195", "P/1#4:1/202"};
        EXPECT_EQ(AllResults(doc_), missing);

        // InsertChildHolder takes ownership and nulls `out`; the holder goes back to index 0 and
        // is paired with a validator of its same object, which clears the level-2 results.
        ASSERT_EQ(exit->InsertChildHolder(out), S_OK);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(exit->GetLampData(0), only);
        const auto* back = dynamic_cast<const CTYXMemberObj*>(doc_.TakeHint(exit, kMemberChildList));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->IsAdded(), 1);
        ASSERT_TRUE(only->GetValidator());
        EXPECT_TRUE(only->GetValidator()->IsSameObject(object.Get()));
        EXPECT_EQ(AllResults(doc_), accWarning);
    }
    {
        SCOPED_TRACE("the first LampData of two: the second moves up");
        // Removing the first of two lamp data shifts the second to index 0 in the holder, the COM
        // object's index and the validator list, and the photometric child moves from index 2 to
        // 1.
        CTYXHolderLampData* first = main->GetLampData(0);
        CTYXHolderLampData* second = main->GetLampData(1);
        ASSERT_TRUE(first && second);
        std::unique_ptr<CTYXHolder> out;
        ASSERT_EQ(main->RemoveChildHolder(first, &out), S_OK);
        doc_.TakeHint(main, kMemberChildList);
        ASSERT_EQ(main->GetLampDataCount(), 1);
        EXPECT_EQ(main->GetLampData(0), second);
        LONG index = -1;
        ASSERT_EQ(ObjectOf<ILampData>(second)->get_Index(&index), S_OK);
        EXPECT_EQ(index, 0);
        const auto* leoValidator = dynamic_cast<const CTYXValidateLEO*>(main->GetValidator());
        ASSERT_TRUE(leoValidator);
        ASSERT_EQ(leoValidator->GetLampDataCount(), 1);
        EXPECT_EQ(second->GetValidator(), leoValidator->GetLampDataAt(0));
        EXPECT_EQ(main->GetChild(1), photo);

        // Back in, at the end.
        ASSERT_EQ(main->InsertChildHolder(out), S_OK);
        doc_.TakeHint(main, kMemberChildList);
        // Reinsertion appends, so the two lamp data are now in swapped order; this is why the
        // saved file has the lamp with three lamps at index 1.
        EXPECT_EQ(main->GetLampData(1), first);
        ASSERT_EQ(ObjectOf<ILampData>(first)->get_Index(&index), S_OK);
        EXPECT_EQ(index, 1);
        EXPECT_EQ(first->GetValidator(), leoValidator->GetLampDataAt(1));
        EXPECT_EQ(AllResults(doc_), accWarning);
    }
    {
        SCOPED_TRACE("the UserDataItem out and back");
        // The validator's user data item list shrinks and grows in step with the holder's list.
        CTYXHolderUserDataItem* user = root.GetUserDataItem(0);
        ASSERT_TRUE(user);
        std::unique_ptr<CTYXHolder> out;
        ASSERT_EQ(root.RemoveChildHolder(user, &out), S_OK);
        doc_.TakeHint(&root, kMemberChildList);
        EXPECT_EQ(root.GetUserDataItemCount(), 0);
        EXPECT_EQ(doc_.Validator().GetUserDataItemCount(), 0);
        ASSERT_EQ(root.InsertChildHolder(out), S_OK);
        doc_.TakeHint(&root, kMemberChildList);
        ASSERT_EQ(root.GetUserDataItemCount(), 1);
        EXPECT_EQ(root.GetUserDataItem(0), user);
        EXPECT_EQ(user->GetValidator(), doc_.Validator().GetUserDataItemAt(0));
    }

    // Saved and read again: a second tree equal to the edited one.
    ASSERT_EQ(SaveProduct(product_.Get(), dir_.File("edited.tyx")), S_OK);
    // The edited product is read back into a second document with its own holder and validator
    // trees.
    ComPtr<IProduct> reopened = OpenProduct(dir_.File("edited.tyx"));
    ASSERT_TRUE(reopened);
    TreeDocument second;
    ASSERT_EQ(second.Open(reopened.Get()), S_OK);
    // CompareTrees goes by index, so the swapped lamp order must also be in the file.
    CompareTrees(root, second.Root());
    // The accessory warning is rebuilt from the saved data alone, in the same places.
    EXPECT_EQ(AllResults(second), accWarning);

    // The edits themselves are in the second tree.
    const CTYXHolderProduct& r2 = second.Root();
    EXPECT_EQ(r2.GetManufacturer(), u"Lumen AG");
    EXPECT_EQ(r2.GetDataItem(1)->GetType(), 0);
    EXPECT_EQ(r2.GetDataItem(0)->GetLightEmittingObj(0)->GetID(), 77);
    // Index 1 because the edited lamp data was removed and appended again above.
    EXPECT_EQ(r2.GetDataItem(0)->GetLightEmittingObj(0)->GetLampData(1)->GetNoLamps(), 3);
    EXPECT_EQ(r2.GetDataItem(0)->GetLightEmittingObj(0)->GetPhotometricObj()->GetEta(), 66.5);
    EXPECT_EQ(r2.GetDataItem(0)->GetEmergencyLightEmittingObj(0)->GetDisplayNameText(kGerman), u"Notausgang");
}

TEST_F(WholeTree, ChildListsKeepHoldersObjectsAndValidatorsInStep)
{
    CTYXHolderProduct& root = doc_.Root();
    CTYXHolderDataItem* lum = root.GetDataItem(0);
    ASSERT_TRUE(lum);
    CTYXHolderLightEmittingObj* main = lum->GetLightEmittingObj(0);
    CTYXHolderLightEmittingObj* side = lum->GetLightEmittingObj(1);
    CTYXHolderLightEmittingObj* exit = lum->GetEmergencyLightEmittingObj(0);
    ASSERT_TRUE(main && side && exit);
    ComPtr<IDataItem> lumObject = ObjectOf<IDataItem>(lum);
    const auto* lumValidator = dynamic_cast<const CTYXValidateDataItem*>(lum->GetValidator());
    ASSERT_TRUE(lumValidator);

    {
        // Both object lists of a data item share one child list; removing from one must not
        // disturb the other.
        SCOPED_TRACE("the first normal LightEmittingObj out: the second moves up, the emergency one stays");
        std::unique_ptr<CTYXHolder> out;
        ASSERT_EQ(lum->RemoveChildHolder(main, &out), S_OK);
        const auto* hint = dynamic_cast<const CTYXMemberObj*>(doc_.TakeHint(lum, kMemberChildList));
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->IsAdded(), 0);
        ASSERT_EQ(lum->GetLightEmittingObjCount(), 1);
        EXPECT_EQ(lum->GetLightEmittingObj(0), side);
        EXPECT_EQ(lum->GetEmergencyLightEmittingObj(0), exit);
        // Children are now side, exit: the emergency object moves up in the child list though it
        // keeps index 0 in its own list.
        EXPECT_EQ(lum->GetChild(1), exit);
        LONG index = -1, count = -1;
        ASSERT_EQ(ObjectOf<ILightEmittingObj>(side)->get_Index(&index), S_OK);
        EXPECT_EQ(index, 0);
        ASSERT_EQ(lumObject->get_LightEmittingObjCount(&count), S_OK);
        EXPECT_EQ(count, 1);
        ASSERT_EQ(lumObject->get_EmergencyLightEmittingObjCount(&count), S_OK);
        EXPECT_EQ(count, 1);
        ASSERT_EQ(lumValidator->GetLightEmittingObjCount(), 1);
        EXPECT_EQ(side->GetValidator(), lumValidator->GetLightEmittingObjAt(0));
        EXPECT_EQ(exit->GetValidator(), lumValidator->GetEmergencyLightEmittingObjAt(0));
        // One normal object is still enough; no result appears.
        EXPECT_TRUE(AllResults(doc_).empty());

        // The emergency one out too: the normal list is untouched.
        std::unique_ptr<CTYXHolder> outExit;
        ASSERT_EQ(lum->RemoveChildHolder(exit, &outExit), S_OK);
        doc_.TakeHint(lum, kMemberChildList);
        EXPECT_EQ(lum->GetEmergencyLightEmittingObjCount(), 0);
        EXPECT_EQ(lum->GetLightEmittingObj(0), side);
        EXPECT_EQ(lumValidator->GetEmergencyLightEmittingObjCount(), 0);

        // Back in: each into its own list, at the end.
        ASSERT_EQ(lum->InsertChildHolder(outExit), S_OK);
        doc_.TakeHint(lum, kMemberChildList);
        // Each holder returns to the list matching its emergency flag and is appended there, so
        // exit is the only emergency object again and main lands after side.
        ASSERT_EQ(lum->InsertChildHolder(out), S_OK);
        doc_.TakeHint(lum, kMemberChildList);
        EXPECT_EQ(lum->GetLightEmittingObj(1), main);
        EXPECT_EQ(lum->GetEmergencyLightEmittingObj(0), exit);
        LONG flag = -1;
        ASSERT_EQ(ObjectOf<ILightEmittingObj>(exit)->get_IsEmergency(&flag), S_OK);
        EXPECT_EQ(flag, 1);
        ASSERT_EQ(lumObject->get_EmergencyLightEmittingObjCount(&count), S_OK);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(main->GetValidator(), lumValidator->GetLightEmittingObjAt(1));
        EXPECT_EQ(exit->GetValidator(), lumValidator->GetEmergencyLightEmittingObjAt(0));
        EXPECT_TRUE(AllResults(doc_).empty());
    }
    {
        SCOPED_TRACE("the luminaire DataItem out: the product misses its luminaire");
        CTYXHolderDataItem* acc = root.GetDataItem(1);
        std::unique_ptr<CTYXHolder> out;
        // Without the luminaire, the accessory becomes item 0 and the user data item moves up to
        // child 1.
        ASSERT_EQ(root.RemoveChildHolder(lum, &out), S_OK);
        doc_.TakeHint(&root, kMemberChildList);
        EXPECT_EQ(root.GetDataItem(0), acc);
        EXPECT_EQ(root.GetChild(1), root.GetUserDataItem(0));
        LONG index = -1;
        ASSERT_EQ(ObjectOf<IDataItem>(acc)->get_Index(&index), S_OK);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(acc->GetValidator(), doc_.Validator().GetDataItemAt(0));
        // Only a product-level level-2 result appears; the accessory's own type is still 2 in this
        // test, so it reports nothing.
        EXPECT_EQ(AllResults(doc_), (std::vector<std::string>{"P#1:2/148"}));

        // Appended at the end, the luminaire becomes item 1; the results clear once it is back.
        ASSERT_EQ(root.InsertChildHolder(out), S_OK);
        doc_.TakeHint(&root, kMemberChildList);
        EXPECT_EQ(root.GetDataItem(1), lum);
        EXPECT_EQ(lum->GetValidator(), doc_.Validator().GetDataItemAt(1));
        EXPECT_TRUE(AllResults(doc_).empty());
    }
    {
        SCOPED_TRACE("new objects through AddChild, and a replaced PhotometricObj");
        ComPtr<ILampData> lamp;
        // A brand-new object added through AddChild gets a holder appended to the lamp list and a
        // validator paired with that very object.
        ASSERT_EQ(luminaire::CreateLampData(Lamp(u"extra", 4), IID_ILampData, lamp.ReleaseAndGetVoidAddressOf()), S_OK);
        ASSERT_EQ(side->AddChild(lamp.Get()), S_OK);
        doc_.TakeHint(side, kMemberChildList);
        ASSERT_EQ(side->GetLampDataCount(), 2);
        CTYXHolderLampData* added = side->GetLampData(1);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->GetNoLamps(), 4);
        EXPECT_TRUE(added->GetValidator() && added->GetValidator()->IsSameObject(lamp.Get()));

        CTYXHolderPhotometricObj* old = side->GetPhotometricObj();
        ASSERT_TRUE(old);
        ComPtr<IPhotometricObj> dist;
        ASSERT_EQ(luminaire::CreatePhotometricObj(Distribution(u"new", 2), IID_IPhotometricObj,
                                                  dist.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        // A holder made outside the tree; a light-emitting object holds one photometric object, so
        // inserting this one replaces the current one instead of adding a second.
        std::unique_ptr<CTYXHolder> replacement = std::make_unique<CTYXHolderPhotometricObj>();
        ASSERT_EQ(replacement->SetObject(dist.Get()), S_OK);
        CTYXHolder* taken = replacement.get();
        // The swap happens in place: `replacement` now owns the previous holder, and the new one
        // takes child index 2.
        ASSERT_EQ(side->InsertChildHolder(replacement), S_OK);
        EXPECT_EQ(replacement.get(), old); // the previous holder comes back to the caller
        EXPECT_EQ(side->GetPhotometricObj(), taken);
        ComPtr<IPhotometricObj> now;
        ASSERT_EQ(ObjectOf<ILightEmittingObj>(side)->get_PhotometricObj(now.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_TRUE(SameObject(now.Get(), dist.Get()));
        ASSERT_TRUE(taken->GetValidator());
        EXPECT_TRUE(taken->GetValidator()->IsSameObject(dist.Get()));
        EXPECT_EQ(side->GetChild(2), taken);
        EXPECT_EQ(side->GetPhotometricObj()->GetName(), u"new");
        // The swap sends a single member-changed hint, marked as an addition of the new object.
        const auto* hint = dynamic_cast<const CTYXMemberObj*>(doc_.TakeHint(side, kMemberChildList));
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->IsAdded(), 1);
        EXPECT_TRUE(SameObject(hint->Object(), dist.Get()));
        // The holder that went out keeps no link into the validator tree.
        EXPECT_EQ(replacement->GetValidator(), nullptr);
        // The swapped-out holder reports no errors although it no longer has a validator.
        EXPECT_FALSE(replacement->HasErrors());
        EXPECT_TRUE(AllResults(doc_).empty());

        // And back, the way an undo puts it.
        ASSERT_EQ(side->InsertChildHolder(replacement), S_OK);
        // Inserting the old holder again swaps back and returns the new one, whose validator link
        // is then cleared.
        EXPECT_EQ(replacement.get(), taken);
        EXPECT_EQ(side->GetPhotometricObj(), old);
        doc_.TakeHint(side, kMemberChildList);
        ASSERT_TRUE(old->GetValidator());
        EXPECT_TRUE(old->GetValidator()->IsSameObject(ObjectOf<IPhotometricObj>(old).Get()));
        EXPECT_EQ(taken->GetValidator(), nullptr);
    }
}

// Every edit kind whose COM write (or the read it needs first) is failed must return a failure and
// leave the holder values, validator results and notifications as they were.
TEST(WholeTreeRefused, RefusedWritesOfEveryKindChangeNothingAndTellNobody)
{
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ComPtr<IProduct> made;
    ASSERT_EQ(luminaire::CreateProduct(FullProduct(), IID_IProduct, made.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(SaveProduct(made.Get(), dir.File("full.tyx")), S_OK);
    ComPtr<IProduct> real = OpenProduct(dir.File("full.tyx"));
    ASSERT_TRUE(real);
    // The document is opened over the hook's product rather than `real`, so the failures set with
    // FailMethod hit the calls the holders make.
    luminaire::testing::Hook hook(real);
    TreeDocument doc;
    ASSERT_EQ(doc.Open(hook.Get<IProduct>().Get()), S_OK);

    CTYXHolderProduct& root = doc.Root();
    CTYXHolderDataItem* lum = root.GetDataItem(0);
    CTYXHolderDataItem* acc = root.GetDataItem(1);
    ASSERT_TRUE(lum && acc);
    CTYXHolderLightEmittingObj* main = lum->GetLightEmittingObj(0);
    CTYXHolderLightEmittingObj* exit = lum->GetEmergencyLightEmittingObj(0);
    ASSERT_TRUE(main && exit);
    CTYXHolderLampData* lamp = main->GetLampData(0);
    CTYXHolderPhotometricObj* photo = main->GetPhotometricObj();
    ASSERT_TRUE(lamp && photo);

    // One refused edit: the method to fail, how many of its calls fail, the holder call that
    // triggers it and a method that must never be called.
    struct Row {
        const char* method; // the call that fails
        int times;          // how many calls of it fail (-1: all)
        std::function<HRESULT()> edit;
        const char* untouched; // a write the edit must not reach ("" for none)
    };
    const std::vector<Row> rows = {
        {"Product.put_Manufacturer", -1, [&] { return root.SetManufacturer(u""); }, ""},
        {"Product.put_DefaultDistance", -1, [&] { return root.SetDefaultDistance(9, 4); }, ""},
        {"Product.SetUserPropertyText", -1, [&] { return root.SetUserPropText(u"x", kGerman, u"Finish"); }, ""},
        {"DataItem.put_Type", -1, [&] { return acc->SetType(0); }, ""},
        {"DataItem.put_Description", -1, [&] { return lum->SetDescription(u"x", kFrench); }, ""},
        {"LightEmittingObj.put_ID", -1, [&] { return main->SetID(5); }, ""},
        {"LightEmittingObj.put_Position", -1, [&] { return main->SetPositionX(7); }, ""},
        {"LightEmittingObj.put_DisplayName", -1, [&] { return exit->SetDisplayName(u"x", kGerman); }, ""},
        {"LightEmittingObj.get_MaintenanceIntervals", -1, [&] { return main->AddLMF(4, 1, 1, 1, 1); },
         "put_MaintenanceIntervals"},
        {"LightEmittingObj.put_MaintenanceIntervals", 1, [&] { return main->AddLMF(4, 1, 1, 1, 1); }, ""},
        {"LightEmittingObj.RemoveLampData", -1,
         [&] {
             // A refused removal must keep ownership in the tree, so `out` stays empty.
             std::unique_ptr<CTYXHolder> out;
             const HRESULT hr = main->RemoveChildHolder(lamp, &out);
             EXPECT_EQ(out, nullptr);
             return hr;
         },
         ""},
        {"LampData.put_NoLamps", -1, [&] { return lamp->SetNoLamps(9); }, ""},
        {"LampData.put_Name", -1, [&] { return lamp->SetName(u"x", kEnglish); }, ""},
        {"LampData.get_Spectrum", -1, [&] { return lamp->AddSpectrumValue(650, 1); }, "put_Spectrum"},
        {"LampData.put_Spectrum", 1, [&] { return lamp->AddSpectrumValue(650, 1); }, ""},
        {"LampData.get_BurningTimes", -1, [&] { return lamp->RemoveLLMF(5000); }, "put_BurningTimes"},
        {"PhotometricObj.put_Eta", -1, [&] { return photo->SetEta(1); }, ""},
        {"PhotometricObj.put_Name", -1, [&] { return photo->SetName(u"x"); }, ""},
    };
    // Snapshots of the whole tree text and all results, taken before any edit, are the state each
    // refused edit must leave.
    const std::vector<std::string> before = TreeText(root);
    const std::vector<std::string> results = AllResults(doc);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        // Each row starts with no hooks, an empty call log and no notifications, so counts and
        // notifications belong to that row only.
        hook.ClearHooks();
        hook.ClearLog();
        doc.heard.clear();
        hook.FailMethod(row.method, E_ACCESSDENIED, row.times);
        EXPECT_NE(row.edit(), S_OK);
        if (*row.untouched) {
            EXPECT_EQ(hook.Count(row.untouched), 0u);
        }
        // Hooks are cleared before the state is read, so the reads that build the comparison text
        // are not failed themselves.
        hook.ClearHooks();
        // A refused edit may send other notifications, but no member-changed one.
        for (const auto& h : doc.heard) EXPECT_NE(h.code, kCodeMemberChanged) << h.hint->GetMask();
        // Equal tree text shows each holder's value still matches what it had before the failure.
        EXPECT_EQ(TreeText(root), before);
        EXPECT_EQ(AllResults(doc), results);
    }
}
