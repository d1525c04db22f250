/*
 * Tests the EULUMDAT import: real sample files and a small generated file are parsed into the
 * light-emitting, photometric, data-item and product models and checked against the text itself.
 * LdtLines reads a file's lines on its own, as a check that does not rely on the reader. SmallLdt
 * builds a valid file as a vector of lines that cases change or cut before Join turns it into
 * bytes. The bad-input tests need every refused file to report the 1-based line at fault and to
 * leave the caller's model as it was. Text-length bounds, a TYX and XML round trip,
 * colour-rendering texts and ReadFileBytes are tested last.
 */
#include "luminaire/eulumdat.h"
#include "luminaire/objects.h"
#include "luminaire/tyx_file.h"
#include "luminaire/xml_file.h"
#include "platform/testing/test_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/win/errors.h"
#include "platform/win/text.h"

namespace luminaire {
namespace {

// Every refusal of file content is expected to give this one result, whatever the fault; the line
// and the reason tell the faults apart.
constexpr HRESULT kBadData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// The file's lines as the test reads them, independently of the reader.
struct LdtLines {
    // Every line of the text, in order, with each '\r' removed.
    std::vector<std::string> lines;

    // Only '\n' ends a line here and every '\r' is dropped, so LF and CRLF text give the same
    // lines; a text using '\r' alone would come out as a single line.
    explicit LdtLines(const std::string& text)
    {
        std::string line;
        for (char ch : text) {
            if (ch == '\n') {
                lines.push_back(line);
                line.clear();
            } else if (ch != '\r') {
                line += ch;
            }
        }
        // A last line with no '\n' is still kept; a text ending in '\n' adds no empty line,
        // because `line` is empty at that point.
        if (!line.empty()) lines.push_back(line);
    }
    const std::string& operator[](int n) const { return lines.at(static_cast<std::size_t>(n - 1)); }  // 1-based
    // std::stod and std::stoi throw on a line that does not start with a number, which fails the
    // test at that point.
    double Value(int n) const { return std::stod((*this)[n]); }
    int Int(int n) const { return std::stoi((*this)[n]); }
    // Lines of the format: 26 header lines, 6 per lamp set, 10 direct ratios,
    // then Mc C angles, Ng gamma angles and the intensities.
    int FirstCAngle() const { return 26 + 6 * Int(26) + 10 + 1; }
    int FirstGamma() const { return FirstCAngle() + Int(4); }
    int FirstIntensity() const { return FirstGamma() + Int(6); }
};

// Reads a sample from the test data's ldt directory as raw bytes, with no decoding, just as the
// readers take it.
std::string ReadData(const std::string& name)
{
    return tyx::testing::ReadFile(tyx::testing::TestData("ldt/" + name));
}

// ---- the real files ----

struct MirrorCase {
    // A file name under the test data's ldt directory.
    const char* file;
    int isym, mc, ng;
    // C-plane index, and the plane of the file's intensity block that holds
    // its values (read by eye from the format's rule for the symmetry).
    std::vector<std::pair<int, int>> planes;
};

// Lets gtest name a failing parameter by its file instead of dumping the struct's bytes.
void PrintTo(const MirrorCase& m, std::ostream* os) { *os << m.file; }

class EulumdatRealFile : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(EulumdatRealFile, CountsAnglesAndIntensitiesAsTheLinesGiveThem)
{
    const MirrorCase& m = GetParam();
    const std::string text = ReadData(m.file);
    const LdtLines l(text);
    // Checks the case table against the file itself first, so a wrong row fails here instead of
    // being blamed on the reader.
    ASSERT_EQ(l.Int(3), m.isym);

    LightEmittingObjModel leo;
    ASSERT_EQ(ReadEulumdatLightEmitting(text, leo), S_OK);
    ASSERT_TRUE(leo.photometric);
    const PhotometricObjModel& p = *leo.photometric;
    EXPECT_EQ(p.symmetry, m.isym);
    // The model keeps all Mc planes after expansion, whatever the symmetry, so it holds Mc * Ng
    // intensities with one block of Ng per C plane.
    ASSERT_EQ(p.cAngles.size(), static_cast<std::size_t>(m.mc));
    ASSERT_EQ(p.gammaAngles.size(), static_cast<std::size_t>(m.ng));
    ASSERT_EQ(p.intensities.size(), static_cast<std::size_t>(m.mc * m.ng));
    // The angles must match the file's values exactly as std::stod reads them, not just
    // approximately.
    for (int i = 0; i < m.mc; ++i) EXPECT_EQ(p.cAngles[i], l.Value(l.FirstCAngle() + i)) << i;
    for (int i = 0; i < m.ng; ++i) EXPECT_EQ(p.gammaAngles[i], l.Value(l.FirstGamma() + i)) << i;
    EXPECT_EQ(p.deltaC, l.Value(5));
    EXPECT_EQ(p.deltaG, l.Value(7));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(p.directRatios[i], l.Value(26 + 6 * l.Int(26) + 1 + i));

    // For each (plane, listed) pair, samples the gamma indices 0, 5, middle and last. Model index
    // plane * ng + g must hold the value at offset listed * ng + g of the file's intensity block.
    // For example, {19, 17} with ng 37 compares index 703 + g with the file's offset 629 + g.
    for (const auto& [plane, listed] : m.planes)
        for (int g : {0, 5, m.ng / 2, m.ng - 1})
            EXPECT_EQ(p.intensities[plane * m.ng + g], l.Value(l.FirstIntensity() + listed * m.ng + g))
                << m.file << " plane " << plane << " gamma " << g;
}

INSTANTIATE_TEST_SUITE_P(
    Symmetry, EulumdatRealFile,
    ::testing::Values(
        // Every plane listed.
        MirrorCase{"no_symmetry.ldt", 0, 24, 37, {{0, 0}, {1, 1}, {7, 7}, {13, 13}, {23, 23}}},
        // One plane for all.
        MirrorCase{"symmetry_about_vertical_axis.ldt", 1, 36, 37, {{0, 0}, {9, 0}, {35, 0}}},
        MirrorCase{"absolute.ldt", 1, 1, 37, {{0, 0}}},
        // C0 to C180 listed; C190 .. C350 mirror C170 .. C10.
        MirrorCase{"symmetry_to_c0c180.ldt", 2, 36, 37, {{0, 0}, {6, 6}, {18, 18}, {19, 17}, {30, 6}, {35, 1}}},
        // C270 .. C350, C0 .. C90 listed in that order; C100 .. C260 mirror
        // C80 .. C280 about the C90-C270 plane.
        MirrorCase{"symmetry_to_c90c270.ldt", 3, 36, 37,
                   {{27, 0}, {35, 8}, {0, 9}, {9, 18}, {10, 17}, {18, 9}, {20, 7}, {26, 1}}},
        // C0 .. C90 listed; the other quadrants mirror it.
        MirrorCase{"symmetry_to_c0c90c180c270.ldt", 4, 36, 37,
                   {{0, 0}, {9, 9}, {10, 8}, {18, 0}, {20, 2}, {27, 9}, {30, 6}, {35, 1}}}),
    [](const auto& info) {
        // The test name is the file name up to its first dot, so a file named like no_symmetry.ldt
        // runs as no_symmetry.
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        return name;
    });

// Covers every file in the directory, including ones missing from the symmetry table, and checks
// that all four readers give the same nested result.
TEST(EulumdatRealFiles, EveryFileImportsAndReadsTheSameIntoEachKind)
{
    // Directory order is unspecified, so the SCOPED_TRACE below is what names a failing file.
    for (const auto& entry : std::filesystem::directory_iterator(tyx::testing::TestData("ldt"))) {
        const std::string text = tyx::testing::ReadFile(entry.path().string());
        SCOPED_TRACE(entry.path().filename().string());
        LightEmittingObjModel leo;
        PhotometricObjModel photometric;
        DataItemModel item;
        ProductModel product;
        ASSERT_EQ(ReadEulumdatLightEmitting(text, leo), S_OK);
        ASSERT_EQ(ReadEulumdatPhotometry(text, photometric), S_OK);
        ASSERT_EQ(ReadEulumdatDataItem(text, item), S_OK);
        ASSERT_EQ(ReadEulumdatProduct(text, product), S_OK);
        // The photometry read alone must equal the one nested in the light-emitting object, that
        // object must be the data item's only child, and the item must be the product's only
        // child.
        EXPECT_EQ(*leo.photometric, photometric);
        ASSERT_EQ(item.lightEmitting.size(), 1u);
        EXPECT_EQ(item.lightEmitting[0], leo);
        ASSERT_EQ(product.dataItems.size(), 1u);
        EXPECT_EQ(product.dataItems[0], item);
        EXPECT_EQ(leo.lampData.size(), static_cast<std::size_t>(LdtLines(text).Int(26)));
    }
}

TEST(EulumdatRealFiles, HeaderDimensionsAndHeights)
{
    // rectangular_luminaire_round_luminous_opening_with_heights.ldt, lines
    // 13-15: 120 x 60 x 30 mm luminaire; 16-17: a luminous opening of 50 mm
    // diameter (width 0); 18-21: heights 11, 12, 13, 14 mm; 22 DFF 100;
    // 23 LORL 100.0; 24 conversion 1.0; 25 tilt 0.0.
    const std::string text = ReadData("rectangular_luminaire_round_luminous_opening_with_heights.ldt");
    LightEmittingObjModel leo;
    ASSERT_EQ(ReadEulumdatLightEmitting(text, leo), S_OK);
    // The raw header fields are kept as the file gives them, apart from the model fields derived
    // from them below.
    const EulumdatHeader& h = leo.eulumdat;
    EXPECT_EQ(h.companyIdentification, u"ACME Inc.");
    EXPECT_EQ(h.typeIndicator, 1);
    EXPECT_EQ(h.measurementReportNumber, u"TESTREP1");
    EXPECT_EQ(h.luminaireName, u"Dummy LDT file");
    EXPECT_EQ(h.luminaireNumber, u"BD0150");
    EXPECT_EQ(h.fileName, u"BD0150.ldt");
    EXPECT_EQ(h.dateUser, u"2023-05-01 Photometry");
    EXPECT_EQ(h.luminaireLength, 120);
    EXPECT_EQ(h.luminaireWidth, 60);
    EXPECT_EQ(h.luminaireHeight, 30);
    // The opening's diameter stays in the length field and its width stays 0, exactly as read.
    EXPECT_EQ(h.luminousAreaLength, 50);
    EXPECT_EQ(h.luminousAreaWidth, 0);
    EXPECT_EQ(h.downwardFluxFraction, 100);
    EXPECT_EQ(h.lightOutputRatio, 100);
    EXPECT_EQ(h.conversionFactor, 1);

    EXPECT_EQ(leo.name, u"Dummy LDT file");
    // A luminous width of 0 with a nonzero length gives the circle shape, whose size is the
    // diameter on both x and y, converted from mm to m: 50 becomes 0.05.
    EXPECT_EQ(leo.shape2D, 2);  // circle
    EXPECT_EQ(leo.size, (Vector3{0.05, 0.05, 0}));
    // The heights are also converted from mm to m (11 becomes 0.011); a double comparison is used
    // because the division need not produce the literal's exact bits.
    EXPECT_DOUBLE_EQ(leo.heightC0, 0.011);
    EXPECT_DOUBLE_EQ(leo.heightC90, 0.012);
    EXPECT_DOUBLE_EQ(leo.heightC180, 0.013);
    EXPECT_DOUBLE_EQ(leo.heightC270, 0.014);

    const PhotometricObjModel& p = *leo.photometric;
    // The photometric object takes its manufacturer from the company line, its name from the
    // luminaire name, its protocol from the report number and eta from the light output ratio.
    EXPECT_EQ(p.manufacturer, u"ACME Inc.");
    EXPECT_EQ(p.name, u"Dummy LDT file");
    EXPECT_EQ(p.measureProtocol, u"TESTREP1");
    EXPECT_EQ(p.eta, 100);
    EXPECT_EQ(p.correctionFactor, 1);
    EXPECT_EQ(p.measureTilt, 0);

    DataItemModel item;
    ASSERT_EQ(ReadEulumdatDataItem(text, item), S_OK);
    // The data item gets the whole luminaire's 120 x 60 x 30 mm box, in metres, while the
    // light-emitting object gets the luminous opening.
    EXPECT_EQ(item.shape3D, 1);
    EXPECT_EQ(item.size, (Vector3{0.12, 0.06, 0.03}));
    EXPECT_EQ(item.manufacturer, u"ACME Inc.");
    // The article texts are stored per language under kEulumdatLanguage.
    EXPECT_EQ(item.articleName.at(kEulumdatLanguage), u"Dummy LDT file");
    EXPECT_EQ(item.articleNo.at(kEulumdatLanguage), u"BD0150");
}

TEST(EulumdatRealFiles, LampSets)
{
    // multiple_lamp_sets.ldt, lines 26-44: three sets of
    // (count, type, flux, colour, colour rendering, wattage).
    LightEmittingObjModel leo;
    ASSERT_EQ(ReadEulumdatLightEmitting(ReadData("multiple_lamp_sets.ldt"), leo), S_OK);
    ASSERT_EQ(leo.lampData.size(), 3u);
    // One row per lamp set, in file order: the count, the type text, the flux, the colour text,
    // the temperature expected from that colour, Ra and the wattage.
    struct Expected {
        int32_t count;
        const char16_t* type;
        double flux;
        const char16_t* colour;
        int32_t kelvin, ra;
        double watts;
    } expected[] = {{1, u"Single Lamp", 500, u"3000", 3000, 100, 15},
                    {2, u"Double Lamp", 1200, u"3000", 3000, 100, 30},
                    {1, u"Single Alternative Lamp", 500, u"5000", 5000, 90, 15}};
    for (std::size_t i = 0; i < 3; ++i) {
        const LampDataModel& lamp = leo.lampData[i];
        EXPECT_EQ(lamp.noLamps, expected[i].count) << i;
        EXPECT_EQ(lamp.name.at(kEulumdatLanguage), expected[i].type);
        EXPECT_EQ(lamp.totalFlux, expected[i].flux);
        // The colour is kept as text, and a temperature is also set when the text reads as kelvin
        // (3000 here); compare the "830" code of the small file, which gives 0.
        EXPECT_EQ(lamp.color.at(kEulumdatLanguage), expected[i].colour);
        EXPECT_EQ(lamp.colorTemperature, expected[i].kelvin);
        EXPECT_EQ(lamp.colorIndex, expected[i].ra);
        EXPECT_EQ(lamp.totalLoad, expected[i].watts);
    }

    // absolute.ldt, line 27: a negative lamp count marks absolute photometry
    // and is kept as it is.
    ASSERT_EQ(ReadEulumdatLightEmitting(ReadData("absolute.ldt"), leo), S_OK);
    // `leo` still held the three earlier sets, so a count of 1 shows that reading replaces the
    // lamp list instead of appending to it.
    ASSERT_EQ(leo.lampData.size(), 1u);
    EXPECT_EQ(leo.lampData[0].noLamps, -2);
    EXPECT_EQ(leo.lampData[0].name.at(kEulumdatLanguage), u"LED Module");
}

// ---- a small file of our own ----

// A valid file with Mc planes 360/Mc apart and two gamma angles (0 and 90);
// the listed planes' intensities are 100 * (k + 1) at gamma 0 and
// 10 * (k + 1) at gamma 90 for the k-th plane listed.
std::vector<std::string> SmallLdt(int isym, int mc)
{
    std::vector<std::string> l = {"Maker", "3", std::to_string(isym), std::to_string(mc),
                                  std::to_string(360 / mc), "2", "90", "R-1", "Name", "No-7", "f.ldt",
                                  "2020 me", "600", "300", "80", "500", "250", "10", "20", "30", "40",
                                  "75.5", "80.5", "1.25", "15", "1", "4", "T5 28W", "10400", "830",
                                  "1B", "68"};
    // Gives "0.1" up to "0.9", then "0.10", so the tenth ratio reads as 0.1 again.
    for (int i = 0; i < 10; ++i) l.push_back("0." + std::to_string(i + 1));
    // All Mc C angles are always written, whatever the symmetry; Mc 8 gives 0, 45, ... 315.
    for (int i = 0; i < mc; ++i) l.push_back(std::to_string(i * 360 / mc));
    l.push_back("0");
    l.push_back("90");
    // How many planes the file lists: 1 for symmetry 1, Mc/2 + 1 for 2 and 3, Mc/4 + 1 for 4, Mc
    // for 0. For Mc 8 these are 1, 5, 5, 3 and 8, and each listed plane adds two intensity lines.
    const int listed = isym == 1 ? 1 : isym == 2 || isym == 3 ? mc / 2 + 1 : isym == 4 ? mc / 4 + 1 : mc;
    for (int k = 0; k < listed; ++k) {
        l.push_back(std::to_string(100 * (k + 1)));
        l.push_back(std::to_string(10 * (k + 1)));
    }
    return l;
}

// Writes `end` after every line, the last one included; an empty vector gives an empty string.
std::string Join(const std::vector<std::string>& lines, const char* end = "\n")
{
    std::string s;
    for (const auto& line : lines) s += line + end;
    return s;
}

TEST(EulumdatSymmetry, ExpandsTheListedPlanesToTheWholeCircle)
{
    // For Mc = 8 (C0, C45, ... C315): which listed plane (k, from 0) each C
    // plane takes its values from.
    struct Case {
        int isym;
        std::vector<int> listedOf;
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {2, {0, 1, 2, 3, 4, 3, 2, 1}},  // C0..C180 listed
        {3, {2, 3, 4, 3, 2, 1, 0, 1}},  // C270, C315, C0, C45, C90 listed
        {4, {0, 1, 2, 1, 0, 1, 2, 1}},  // C0, C45, C90 listed
    };
    for (const Case& c : cases) {
        PhotometricObjModel p;
        // Each plane has two gammas: index plane * 2 must hold 100 * (k + 1) and the next 10 * (k
        // + 1). For symmetry 3, C135 mirrors C45 across C90-C270, so it takes k 3.
        ASSERT_EQ(ReadEulumdatPhotometry(Join(SmallLdt(c.isym, 8)), p), S_OK) << c.isym;
        ASSERT_EQ(p.intensities.size(), 16u);
        for (int plane = 0; plane < 8; ++plane) {
            EXPECT_EQ(p.intensities[plane * 2], 100 * (c.listedOf[plane] + 1)) << c.isym << " C" << plane * 45;
            EXPECT_EQ(p.intensities[plane * 2 + 1], 10 * (c.listedOf[plane] + 1)) << c.isym << " C" << plane * 45;
        }
    }
}

TEST(EulumdatText, LineEndsDecimalCommasAndLatin1)
{
    std::vector<std::string> lines = SmallLdt(0, 4);
    lines[0] = "Leuchten M\xFC" "ller \x80";  // Windows-1252: u-umlaut, euro sign
    lines[21] = "75,5";                       // DFF with a decimal comma
    lines[23] = " 1,25 ";
    lines[28] = "10400.0";  // flux written with a fraction
    lines[3] = "4.0";       // a count written as a number with no fraction

    LightEmittingObjModel expected;
    // The unchanged file is the reference, so "4.0" must still give four planes and "10400.0" the
    // same flux as before.
    ASSERT_EQ(ReadEulumdatLightEmitting(Join(SmallLdt(0, 4)), expected), S_OK);
    // The reader must treat LF, CRLF and CR alone all as line ends.
    for (const char* end : {"\n", "\r\n", "\r"}) {
        LightEmittingObjModel leo;
        ASSERT_EQ(ReadEulumdatLightEmitting(Join(lines, end), leo), S_OK) << (end[0] == '\r');
        EXPECT_EQ(leo.eulumdat.companyIdentification, u"Leuchten M\u00FCller \u20AC");
        EXPECT_EQ(leo.eulumdat.downwardFluxFraction, 75.5);
        EXPECT_EQ(leo.eulumdat.conversionFactor, 1.25);
        EXPECT_EQ(leo.photometric->intensities, expected.photometric->intensities);
        EXPECT_EQ(leo.lampData, expected.lampData);
    }
    // A UTF-8 byte-order mark makes the texts UTF-8.
    std::vector<std::string> utf8 = SmallLdt(0, 4);
    // With the mark, the following bytes are read as UTF-8 instead of single-byte text.
    utf8[0] = "\xEF\xBB\xBFLeuchten M\xC3\xBCller";
    LightEmittingObjModel fromUtf8;
    ASSERT_EQ(ReadEulumdatLightEmitting(Join(utf8), fromUtf8), S_OK);
    EXPECT_EQ(fromUtf8.eulumdat.companyIdentification, u"Leuchten M\u00FCller");

    // A last line without its line end is still read.
    std::string noEnd = Join(SmallLdt(0, 4));
    // Drops only the final '\n'.
    noEnd.pop_back();
    LightEmittingObjModel leo;
    EXPECT_EQ(ReadEulumdatLightEmitting(noEnd, leo), S_OK);
    // The whole model must match, so nothing shifted when the line end was missing.
    EXPECT_EQ(leo, expected);
}

TEST(EulumdatText, MapsTheSmallFileToTheModel)
{
    LightEmittingObjModel leo;
    leo.position = {1, 2, 3};
    leo.isEmergency = 1;
    leo.id = 42;
    // Fields the file does not set (position, emergency flag, id) must keep the caller's values.
    leo.lampData.resize(5);  // replaced by the file's lamp sets
    ASSERT_EQ(ReadEulumdatLightEmitting(Join(SmallLdt(0, 4)), leo), S_OK);
    EXPECT_EQ(leo.position, (Vector3{1, 2, 3}));
    EXPECT_EQ(leo.isEmergency, 1);
    EXPECT_EQ(leo.id, 42);
    // A nonzero opening width gives the rectangle shape, with the sides in metres.
    EXPECT_EQ(leo.shape2D, 1);  // 500 x 250 mm rectangle
    EXPECT_EQ(leo.size, (Vector3{0.5, 0.25, 0}));
    EXPECT_EQ(leo.eulumdat.typeIndicator, 3);
    EXPECT_EQ(leo.eulumdat.lightOutputRatio, 80.5);
    EXPECT_EQ(leo.photometric->eta, 80.5);
    // The photometry URL is taken from the file-name line.
    EXPECT_EQ(leo.photometric->url, u"f.ldt");
    EXPECT_EQ(leo.photometric->measureTilt, 15);
    // The tenth ratio is written "0.10" (see SmallLdt), so it reads as 0.1.
    EXPECT_EQ(leo.photometric->directRatios[9], 0.10);
    ASSERT_EQ(leo.lampData.size(), 1u);
    EXPECT_EQ(leo.lampData[0].noLamps, 4);
    EXPECT_EQ(leo.lampData[0].color.at(kEulumdatLanguage), u"830");
    EXPECT_EQ(leo.lampData[0].colorTemperature, 0);  // a colour code, not a temperature
    EXPECT_EQ(leo.lampData[0].colorIndex, 80);       // group 1B
    EXPECT_EQ(leo.lampData[0].totalLoad, 68);

    DataItemModel item;
    // The emergency list and the preset type are kept, while the light-emitting list is replaced
    // by the file's single object.
    item.emergency.resize(1);
    item.lightEmitting.resize(3);
    item.type = 5;
    ASSERT_EQ(ReadEulumdatDataItem(Join(SmallLdt(0, 4)), item), S_OK);
    EXPECT_EQ(item.type, 5);
    // One of no given type becomes a luminaire, as does the product's.
    DataItemModel unspecified;
    ASSERT_EQ(ReadEulumdatDataItem(Join(SmallLdt(0, 4)), unspecified), S_OK);
    // A type left at its default becomes 1 (a luminaire).
    EXPECT_EQ(unspecified.type, 1);
    EXPECT_EQ(item.emergency.size(), 1u);
    ASSERT_EQ(item.lightEmitting.size(), 1u);
    EXPECT_EQ(item.size, (Vector3{0.6, 0.3, 0.08}));

    ProductModel product;
    product.family[kEulumdatLanguage] = u"old";
    ASSERT_EQ(ReadEulumdatProduct(Join(SmallLdt(0, 4)), product), S_OK);
    // The product's family texts are cleared, not merged, because the file gives none.
    EXPECT_TRUE(product.family.empty());
    EXPECT_EQ(product.manufacturer, u"Maker");
    EXPECT_EQ(product.articleNo.at(kEulumdatLanguage), u"No-7");
    ASSERT_EQ(product.dataItems.size(), 1u);
    EXPECT_EQ(product.dataItems[0].type, 1);
}

TEST(EulumdatText, EmptyDistributionIsAFile)
{
    // Counts of 0 list no angles and no intensities.
    std::vector<std::string> l = SmallLdt(0, 4);
    l[3] = "0";
    l[5] = "0";
    // Keeps 42 lines (26 header lines, one lamp set of 6, 10 direct ratios) and drops every angle
    // and intensity line.
    l.resize(26 + 6 + 10);
    PhotometricObjModel p;
    ASSERT_EQ(ReadEulumdatPhotometry(Join(l), p), S_OK);
    EXPECT_TRUE(p.cAngles.empty());
    EXPECT_TRUE(p.gammaAngles.empty());
    EXPECT_TRUE(p.intensities.empty());
}

TEST(EulumdatBadInput, RefusedAtTheLineAtFaultAndNothingChanges)
{
    // Symmetry 2 with Mc 4: 42 lines, C angles on 43-46, gammas on 47-48, and three listed planes
    // of two intensities on 49-54.
    const std::vector<std::string> good = SmallLdt(2, 4);  // 26 + 6 + 10 + 4 + 2 + 6 lines
    const int total = static_cast<int>(good.size());
    // A changed line is reported as itself. A cut file is reported at its first missing line: cut
    // to 9 lines gives 10, and an empty file gives 1.
    struct Case {
        const char* what;
        int line;  // 1-based; 0 cuts the file to `cut` lines
        const char* text;
        int expectedLine;
        int cut = 0;
    } cases[] = {
        {"type indicator out of range", 2, "7", 2},
        {"symmetry out of range", 3, "5", 3},
        {"negative symmetry", 3, "-1", 3},
        {"too many C planes", 4, "722", 4},
        {"odd C planes with a mirror symmetry", 4, "3", 4},
        {"fractional count", 4, "4.5", 4},
        {"text for a count", 4, "four", 4},
        {"negative C distance", 5, "-90", 5},
        {"too many gamma angles", 6, "362", 6},
        {"number with trailing text", 7, "90 deg", 7},
        {"empty number line", 13, "", 13},
        {"two numbers on a line", 14, "300 20", 14},
        {"negative width", 14, "-300", 14},
        {"hexadecimal", 15, "0x50", 15},
        {"not a number", 16, "nan", 16},
        {"infinite", 17, "inf", 17},
        {"DFF above 100 percent", 22, "100.5", 22},
        {"too many lamp sets", 26, "21", 26},
        {"lamp count not a number", 27, "four", 27},
        {"flux not a number", 29, "lots", 29},
        {"direct ratio not a number", 33, "x", 33},
        {"C angles not ascending", 44, "0", 44},
        {"C angle of 360", 46, "360", 46},
        {"gamma angles not ascending", 48, "0", 48},
        {"gamma angle above 180", 48, "190", 48},
        {"intensity not a number", 52, "1,2,3", 52},
        {"file cut in the header", 0, "", 10, 9},
        {"file cut in the lamp sets", 0, "", 31, 30},
        {"file cut before the last intensity", 0, "", total, total - 1},
        {"empty file", 0, "", 1, 0},
    };
    // A target with a name, a photometric child and two lamp sets, so any partial write would make
    // the comparison fail.
    LightEmittingObjModel sentinel;
    sentinel.name = u"kept";
    sentinel.photometric.emplace().name = u"kept too";
    sentinel.lampData.resize(2);
    for (const Case& c : cases) {
        std::vector<std::string> lines = good;
        // Replaces one line, or cuts the file when `line` is 0.
        if (c.line)
            lines[static_cast<std::size_t>(c.line - 1)] = c.text;
        else
            lines.resize(static_cast<std::size_t>(c.cut));
        const std::string bytes = Join(lines);

        LightEmittingObjModel leo = sentinel;
        int bad = -1;
        EXPECT_EQ(ParseEulumdat(bytes, leo, &bad), kBadData) << c.what;
        EXPECT_EQ(bad, c.expectedLine) << c.what;
        // A failed parse must leave the target exactly as it was.
        EXPECT_EQ(leo, sentinel) << c.what;

        PhotometricObjModel p;
        p.name = u"kept";
        DataItemModel item;
        item.manufacturer = u"kept";
        ProductModel product;
        product.manufacturer = u"kept";
        // `leo` still equals the sentinel here, so each reader is checked for the same error while
        // leaving its own target untouched.
        EXPECT_EQ(ReadEulumdatLightEmitting(bytes, leo), kBadData) << c.what;
        EXPECT_EQ(ReadEulumdatPhotometry(bytes, p), kBadData) << c.what;
        EXPECT_EQ(ReadEulumdatDataItem(bytes, item), kBadData) << c.what;
        EXPECT_EQ(ReadEulumdatProduct(bytes, product), kBadData) << c.what;
        EXPECT_EQ(p.name, u"kept");
        EXPECT_EQ(item.manufacturer, u"kept");
        EXPECT_EQ(product.manufacturer, u"kept");
    }
}

TEST(EulumdatBadInput, HugeCountsOnATinyFileAreRefusedBeforeAnythingIsSized)
{
    // 721 x 361 intensities promised, a few lines given: refused at the end
    // of the file, before the angle lists.
    std::vector<std::string> l = SmallLdt(0, 4);
    l[3] = "720";
    l[5] = "361";
    int bad = 0;
    LightEmittingObjModel leo;
    EXPECT_EQ(ParseEulumdat(Join(l), leo, &bad), kBadData);
    // The fault reported is one past the last line of the file, the first line expected and not
    // found, so the file is refused by its length rather than by allocating the promised sizes.
    EXPECT_EQ(bad, static_cast<int>(l.size()) + 1);
}

// The text lines of SmallLdt (1-based) and the names a refusal gives them.
constexpr std::pair<int, const char*> kTextLines[] = {
    {1, "company identification"}, {8, "measurement report number"}, {9, "luminaire name"},
    {10, "luminaire number"},      {11, "file name"},                 {12, "date and user"},
    {28, "lamp type"},             {30, "lamp colour"},
};

// Concatenates `times` copies of `unit`; 0 gives an empty string, and reserving first avoids
// growing the string again and again.
std::string Repeat(std::string_view unit, std::size_t times)
{
    std::string s;
    s.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += unit;
    return s;
}

// What the TYX and XML readers refuse, the import refuses at the line: a text
// longer than the objects take, counted in UTF-16 units as they hold it.
TEST(EulumdatBadInput, TextsLongerThanTheObjectsTakeAreRefusedAtTheirLine)
{
    // `fits` is exactly at the bound in UTF-16 units and `over` is one unit above it. With a bound
    // of 65535, the four-byte form fits at 32767 * 2 + 1 units and goes over at 32768 * 2.
    const struct {
        const char* what;
        bool utf8;
        std::string fits, over;
    } forms[] = {
        {"Windows-1252", false, std::string(kMaxTextLength, '\xE9'), std::string(kMaxTextLength + 1, 'x')},
        {"UTF-8 of three bytes", true, Repeat("\xE2\x82\xAC", kMaxTextLength), Repeat("\xE2\x82\xAC", kMaxTextLength + 1)},
        // Four bytes make two units: few bytes, and still too long.
        {"UTF-8 beyond U+FFFF", true, Repeat("\xF0\x9D\x84\x9E", kMaxTextLength / 2) + "x",
         Repeat("\xF0\x9D\x84\x9E", kMaxTextLength / 2 + 1)},
    };
    LightEmittingObjModel sentinel;
    sentinel.name = u"kept";
    for (const auto& form : forms) {
        for (const auto& [line, name] : kTextLines) {
            SCOPED_TRACE(std::string(form.what) + ", line " + std::to_string(line));
            std::vector<std::string> lines = SmallLdt(0, 4);
            // The mark goes first only for the UTF-8 forms, so that those bytes are decoded as
            // UTF-8.
            const std::string bom = form.utf8 ? "\xEF\xBB\xBF" : "";
            lines[static_cast<std::size_t>(line - 1)] = form.fits;
            LightEmittingObjModel leo;
            int bad = -1;
            std::u16string why;
            EXPECT_EQ(ParseEulumdat(bom + Join(lines), leo, &bad, &why), S_OK);
            EXPECT_TRUE(why.empty());
            if (line == 9) {
                EXPECT_EQ(leo.name.size(), kMaxTextLength);
            }

            lines[static_cast<std::size_t>(line - 1)] = form.over;
            // Resets `leo` after the successful read so the sentinel comparison means something.
            leo = sentinel;
            EXPECT_EQ(ParseEulumdat(bom + Join(lines), leo, &bad, &why), kBadData);
            EXPECT_EQ(bad, line);
            // The reason names the field, with its name taken from kTextLines for that line.
            EXPECT_EQ(Utf16ToUtf8(why),
                      std::string("the ") + name + " is longer than 65535 characters, the most the objects take");
            EXPECT_EQ(leo, sentinel);
            ProductModel product;
            product.manufacturer = u"kept";
            bad = -1;
            // Cleared first, so a non-empty reason shows the product reader set it.
            why.clear();
            EXPECT_EQ(ReadEulumdatProduct(bom + Join(lines), product, &bad, &why), kBadData);
            EXPECT_EQ(bad, line);
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(product.manufacturer, u"kept");
        }
    }
}

// A product imported with every text at the bound is saved and read back
// whole, as TYX and as XML.
TEST(EulumdatText, TextsAtTheBoundRoundTripThroughTyxAndXml)
{
    std::vector<std::string> lines = SmallLdt(0, 4);
    for (const auto& [line, name] : kTextLines)
        lines[static_cast<std::size_t>(line - 1)] = std::string(kMaxTextLength, static_cast<char>('a' + line % 26));
    ProductModel imported;
    ASSERT_EQ(ReadEulumdatProduct(Join(lines), imported), S_OK);
    tyx::testing::TempDir dir("eulumdat-bound");
    const std::u16string tyx = Utf8ToUtf16(dir / "bound.tyx"), xml = Utf8ToUtf16(dir / "bound.xml");
    ASSERT_EQ(SaveTyxFile(tyx, imported), S_OK);
    ProductModel back;
    ASSERT_EQ(LoadTyxFile(tyx, back), S_OK);
    // Equality after saving and loading shows no text at the bound was cut.
    EXPECT_TRUE(back == imported);
    ASSERT_EQ(SaveXmlFile(xml, imported), S_OK);
    ProductModel fromXml;
    ASSERT_EQ(LoadProductXmlFile(xml, fromXml), S_OK);
    EXPECT_TRUE(fromXml == imported);
}

TEST(EulumdatColourRendering, TextsToRa)
{
    // In these cases digits read as Ra up to a maximum of 100, quotes and an "Ra" prefix are
    // skipped, one digit from 1 to 5 or a letter group maps to a fixed Ra, and negative or
    // unreadable text gives 0.
    const std::pair<const char*, int32_t> cases[] = {
        {"80", 80},   {" 95 ", 95},  {"\"85\"", 85}, {"Ra 80", 80}, {"ra=90", 90}, {"1A", 90},  {"1b", 80},
        {"2A", 70},   {"2B", 60},    {"1", 80},      {"2", 60},     {"3", 40},     {"4", 20},   {"5", 0},
        {"", 0},      {"good", 0},   {"-80", 0},     {"120", 100},  {"20", 20},    {"\"1B\"", 80},
    };
    for (const auto& [text, ra] : cases) EXPECT_EQ(EulumdatColourRenderingToRa(text), ra) << text;
}

// ---- ReadFileBytes ----

TEST(ReadFileBytes, ReadsWholeFilesWithinTheLimit)
{
    tyx::testing::TempDir dir("eulumdat");
    const std::string content = Join(SmallLdt(1, 4), "\r\n");
    tyx::testing::WriteFile(dir / "a.ldt", content);
    tyx::testing::WriteFile(dir / "empty.ldt", "");
    // ReadFileBytes takes UTF-16 paths, so each file name under the temporary directory is
    // converted.
    const auto wide = [&](const std::string& name) { return Utf8ToUtf16(dir / name); };

    std::string bytes = "old";
    // A limit equal to the file's size is accepted; one byte less is refused as too large.
    EXPECT_EQ(ReadFileBytes(wide("a.ldt"), bytes, content.size()), S_OK);
    EXPECT_EQ(bytes, content);
    EXPECT_EQ(ReadFileBytes(wide("empty.ldt"), bytes, 10), S_OK);
    EXPECT_EQ(bytes, "");

    ASSERT_EQ(::mkfifo((dir / "fifo.ldt").c_str(), 0600), 0);  // must not block the read

    // Set before the failures so each one can be shown to leave the output unchanged.
    bytes = "old";
    const struct {
        std::u16string path;
        std::size_t limit;
        HRESULT hr;
    } failures[] = {
        {wide("a.ldt"), content.size() - 1, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)},
        {wide("missing.ldt"), 1000, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {wide("missing/a.ldt"), 1000, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {Utf8ToUtf16(dir.Path()), 1000, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {wide("fifo.ldt"), 1000, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {u"", 1000, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
    };
    // Each failure must return its own error and must not touch `bytes`.
    for (const auto& f : failures) {
        EXPECT_EQ(ReadFileBytes(f.path, bytes, f.limit), f.hr) << Utf16ToUtf8(f.path);
        EXPECT_EQ(bytes, "old");
    }
}

}  // namespace
}  // namespace luminaire
