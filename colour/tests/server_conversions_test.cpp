// The server build's further conversions: HSL, adaptation, linear algebra,
// spectra from RGB, spectrum streams and spectrum list files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "colour/colorimetry.h"
#include "colour/spectrum.h"
#include "colour/spectrum_list.h"
#include "colour_test_util.h"
#include "storage/text_file.h"

namespace {

using colour_test::MemoryArchive;

// IsNearlyZero accepts 1e-15 but not 1e-14, so its tolerance lies between them. IsNearlyEqual
// likewise treats 1.0 and 1.0 + 1e-15 as equal.
TEST(ServerConversions, Comparisons)
{
    EXPECT_TRUE(IsNearlyZero(1e-15));
    EXPECT_FALSE(IsNearlyZero(1e-14));
    EXPECT_TRUE(IsNearlyEqual(1.0, 1.0 + 1e-15));
    CSpectralDistribution copy = D65Spectrum;
    copy.SetParameter(1);
    copy.SetType(SPECTRUM_REFLECTANCE);
    EXPECT_TRUE(copy.IsEqual(D65Spectrum));  // parameter and type are not compared
    double values[kSpectrumGridSize];
    for (int i = 0; i < kSpectrumGridSize; ++i) values[i] = EqualEnergySpectrum.GetValue(i);
    // A change of only 1e-12 at grid point 40 must already make IsNotEqual true, so the spectrum
    // comparison is far tighter than the scalar helpers.
    values[40] += 1e-12;
    const CSpectralDistribution changed(SPECTRUM_REFLECTANCE, 0, values);
    EXPECT_TRUE(changed.IsNotEqual(EqualEnergySpectrum));
    CSpectralDistribution sum = EqualEnergySpectrum;
    sum.AddSpectrum(EqualEnergySpectrum);
    // AddSpectrum adds value by value, so 1 + 1 at index 7 gives exactly 2.
    EXPECT_EQ(sum.GetValue(7), 2.0);
}

// Triples are (hue in degrees, lightness, saturation). For example, {300, 0.25, 0.5} has chroma (1
// - |2·0.25 - 1|)·0.5 = 0.25, so its maximum is 0.25 + 0.125 = 0.375 and its minimum is 0.125.
// That gives (0.375, 0.125, 0.375).
TEST(ServerConversions, Hsl)
{
    const struct {
        CColorTriple hsl, rgb;
    } cases[] = {
        {{0, 0.5, 1}, {1, 0, 0}},     {{120, 0.5, 1}, {0, 1, 0}},     {{240, 0.5, 1}, {0, 0, 1}},
        {{60, 0.5, 1}, {1, 1, 0}},    {{0, 0.75, 0}, {0.75, 0.75, 0.75}}, {{300, 0.25, 0.5}, {0.375, 0.125, 0.375}},
        {{210, 0.6, 0.5}, {0.4, 0.6, 0.8}},
    };
    for (const auto& c : cases) {
        CColorTriple t = c.hsl;
        t.HslToRgb();
        EXPECT_NEAR(t.x, c.rgb.x, 1e-12) << c.hsl.x;
        EXPECT_NEAR(t.y, c.rgb.y, 1e-12) << c.hsl.x;
        EXPECT_NEAR(t.z, c.rgb.z, 1e-12) << c.hsl.x;
        // On the way back, a grey (saturation 0) keeps hue 0, while red with saturation above 0
        // returns hue 360. This is why the expected hue below is chosen per case.
        t.RgbToHsl();
        // Red comes back as 360: only a hue above 360 loses 360.
        EXPECT_NEAR(t.x, c.hsl.x == 0 && c.hsl.z > 0 ? 360 : c.hsl.x, 1e-9) << c.hsl.x;
        EXPECT_NEAR(t.y, c.hsl.y, 1e-12) << c.hsl.x;
        EXPECT_NEAR(t.z, c.hsl.z, 1e-12) << c.hsl.x;
    }
    // Out-of-range components are clamped first; NaN counts as 0.
    CColorTriple c(2, -1, std::numeric_limits<double>::quiet_NaN());
    // After clamping, (2, -1, NaN) becomes (1, 0, 0), which is pure red: hue 360, lightness 0.5,
    // saturation 1.
    c.RgbToHsl();
    EXPECT_EQ(c.x, 360);
    EXPECT_EQ(c.y, 0.5);
    EXPECT_EQ(c.z, 1);
}

// ComputeAdaptation(from, to) sets a shared matrix that GetAdaptationMatrix reads and Adapt
// applies. Each later Adapt call therefore depends on the most recent ComputeAdaptation.
TEST(ServerConversions, BradfordAdaptation)
{
    const CColorTriple d65(0.95047, 1.0, 1.08883), a(1.09850, 1.0, 0.35585);
    // Adapting a white to itself must give the identity matrix to within 2e-6.
    ComputeAdaptation(d65, d65);
    const Matrix3x3& m = GetAdaptationMatrix();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], i == j ? 1 : 0, 2e-6) << i << j;

    // After adapting D65 to A, the D65 white itself must land on the A white to within 1e-4.
    ComputeAdaptation(d65, a);
    CColorTriple w = d65;
    w.Adapt();
    EXPECT_NEAR(w.x, a.x, 1e-4);
    EXPECT_NEAR(w.y, a.y, 1e-4);
    EXPECT_NEAR(w.z, a.z, 1e-4);

    // A white without cone response keeps the matrix.
    const Matrix3x3 before = GetAdaptationMatrix();
    ComputeAdaptation(CColorTriple(0, 0, 0), a);
    EXPECT_EQ(GetAdaptationMatrix(), before);
    // This leaves the shared matrix at the D65-to-D65 identity, so later users of Adapt do not
    // inherit the D65-to-A matrix.
    ComputeAdaptation(d65, d65);
}

TEST(ServerConversions, LinearAlgebra)
{
    Matrix3x3 a{{{0, 2, 1}, {1, 1, 0}, {3, 0, 1}}};  // needs a row swap
    // The check multiplies by the copy and by a fresh right-hand side, so it does not depend on
    // anything SolveLinear3 leaves in a or b.
    const Matrix3x3 keep = a;
    Vector3 b{5, 3, 6}, x{};
    ASSERT_TRUE(SolveLinear3(a, b, x));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(keep[i][0] * x[0] + keep[i][1] * x[1] + keep[i][2] * x[2], (Vector3{5, 3, 6})[i], 1e-12);

    // Row 2 is twice row 1, so there is no unique solution. y is preset to 9s to show that failure
    // writes zeros into it.
    Matrix3x3 singular{{{1, 2, 3}, {2, 4, 6}, {1, 1, 1}}};
    Vector3 rhs{1, 2, 3}, y{9, 9, 9};
    EXPECT_FALSE(SolveLinear3(singular, rhs, y));
    EXPECT_EQ(y, (Vector3{0, 0, 0}));

    const Matrix3x3 id{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EXPECT_EQ(MatrixProduct(keep, id), keep);
    // Row 0 (0, 2, 1) dotted with column 0 (0, 1, 3) gives 0 + 2 + 3 = 5.
    EXPECT_EQ(MatrixProduct(keep, keep)[0][0], 0 * 0 + 2 * 1 + 1 * 3);

    // Equal first two arguments give exactly 1. A difference of 50 with 100 as the third argument
    // gives exp(-0.5), so the result is a peak-1 curve, not a normalised density.
    EXPECT_EQ(Gaussian(550, 550, 100), 1.0);
    EXPECT_NEAR(Gaussian(600, 550, 100), std::exp(-0.5), 1e-15);
}

TEST(ServerConversions, TripleExtras)
{
    CColorTriple t(1, -8, 4);
    // ScaleTriple multiplies every component: -8 · 2 = -16.
    t.ScaleTriple(2);
    EXPECT_EQ(t.y, -16);
    t.PowerTriple(0.5);
    // PowerTriple(0.5) takes 2 to sqrt(2) and -16 to -4.
    EXPECT_EQ(t.x, std::sqrt(2.0));
    EXPECT_EQ(t.y, -4);  // the sign is kept, no NaN

    CColorTriple white(1, 1, 1);
    // sRGB white maps near the D65 chromaticity (0.3127, 0.329). The third component comes back
    // equal to the second.
    white.SrgbToChromaticity();
    EXPECT_NEAR(white.x, 0.3127, 2e-4);
    EXPECT_NEAR(white.y, 0.329, 2e-4);
    EXPECT_EQ(white.y, white.z);
    CColorTriple black(0, 0, 0);
    // Black, whose components are all zero, yields x = 0.
    black.SrgbToChromaticity();
    EXPECT_EQ(black.x, 0);

    CColorTriple lin(0.3127, 0.329, 1);
    // The D65 chromaticity at luminance 1 goes back to a linear RGB close to white.
    lin.XyYToLinearRgb();
    EXPECT_NEAR(lin.x, 1, 2e-3);
    EXPECT_NEAR(lin.z, 1, 2e-3);

    // Linear RGB of D65 light is white; of a blackbody at 2000 K red-heavy.
    const CColorTriple d = D65Spectrum.GetNormalizedLinearRgb(100);
    EXPECT_NEAR(d.x, 1, 0.01);
    EXPECT_NEAR(d.z, 1, 0.01);
    CSpectralDistribution b;
    b.MakeBlackbodySpectrum(2000);
    const CColorTriple r = b.GetNormalizedLinearRgb(100);
    EXPECT_GT(r.x, r.z);
}

TEST(ServerConversions, NormalizeAndCap)
{
    CSpectralDistribution e = EqualEnergySpectrum;
    // Normalising to target 1 under D65 turns the flat spectrum into all 1s.
    e.NormalizeAndCap(1, D65Spectrum);
    for (int i = 0; i < kSpectrumGridSize; ++i) EXPECT_NEAR(e.GetValue(i), 1, 1e-12);

    CSpectralDistribution half = EqualEnergySpectrum;
    half.Scale(0.25);
    // The input scale does not matter: a flat 0.25 normalised to target 0.5 reads 0.5.
    half.NormalizeAndCap(0.5, D65Spectrum);
    EXPECT_NEAR(half.GetValue(3), 0.5, 1e-12);
    half.NormalizeAndCap(4, D65Spectrum);  // capped at 1
    EXPECT_NEAR(half.GetValue(3), 1, 1e-12);

    CSpectralDistribution dark;
    // An all-zero spectrum stays 0 at grid point 0 after normalising.
    dark.NormalizeAndCap(1, D65Spectrum);
    EXPECT_EQ(dark.GetValue(0), 0.0);
}

// SpectrumFromRgb keeps the parameter (42) and the type. It must give a non-negative reflectance
// whose plain sums against the x-bar, y-bar and z-bar tables match SrgbToXyz of the same colour to
// within 1e-4.
TEST(ServerConversions, SpectrumFromRgbMatchesTheColour)
{
    for (const CColorTriple rgb : {CColorTriple(0.5, 0.5, 0.5), CColorTriple(0.8, 0.6, 0.4), CColorTriple(0.3, 0.5, 0.7)}) {
        CSpectralDistribution s(SPECTRUM_REFLECTANCE, 42, EqualEnergySpectrum.GetValues());
        s.SpectrumFromRgb(rgb);
        EXPECT_EQ(s.GetParameter(), 42);
        EXPECT_EQ(s.GetType(), SPECTRUM_REFLECTANCE);
        CColorTriple want = rgb;
        want.SrgbToXyz();
        double X = 0, Y = 0, Z = 0;
        for (int i = 0; i < kSpectrumGridSize; ++i) {
            X += s.GetValue(i) * colour_tables::kXBar[i];
            Y += s.GetValue(i) * colour_tables::kYBar[i];
            Z += s.GetValue(i) * colour_tables::kZBar[i];
            EXPECT_GE(s.GetValue(i), 0);
        }
        EXPECT_NEAR(X, want.x, 1e-4);
        EXPECT_NEAR(Y, want.y, 1e-4);
        EXPECT_NEAR(Z, want.z, 1e-4);
    }
}

// Stream layout: 4-byte version (1), 4-byte type, 8-byte parameter, 4-byte count (81), then 81
// doubles. That is 4 + 4 + 8 + 4 + 648 = 668 bytes, with the values starting at offset 20.
TEST(ServerConversions, SpectrumStream)
{
    CSpectralDistribution b;
    b.MakeBlackbodySpectrum(3200);
    MemoryArchive out(CArchiveBase::store);
    b.Serialize(out);
    const std::vector<BYTE>& bytes = out.Bytes();
    ASSERT_EQ(bytes.size(), 4u + 4 + 8 + 4 + 81 * 8);
    EXPECT_EQ(bytes[0], 1);  // version, little-endian
    EXPECT_EQ(bytes[4], SPECTRUM_BLACKBODY);
    EXPECT_EQ(bytes[16], 81);

    MemoryArchive in(CArchiveBase::load, bytes);
    CSpectralDistribution r;
    r.Serialize(in);
    EXPECT_TRUE(r.IsEqual(b));
    EXPECT_EQ(r.GetParameter(), 3200);
    EXPECT_EQ(r.GetType(), SPECTRUM_BLACKBODY);

    // Another version, another count, a value that is not a number, a cut
    // stream: refused, the spectrum unchanged.
    auto patched = [&](std::size_t at, BYTE value) {
        std::vector<BYTE> p = bytes;
        p[at] = value;
        return p;
    };
    std::vector<BYTE> nanValue = bytes;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Value 40 starts at 20 + 8·40 = 340, so that double is replaced with NaN.
    std::memcpy(nanValue.data() + 20 + 8 * 40, &nan, 8);
    const std::vector<BYTE> bad[] = {patched(0, 2), patched(16, 82), patched(16, 80), nanValue,
                                     std::vector<BYTE>(bytes.begin(), bytes.end() - 1)};
    // Every bad stream must throw CArchiveBaseException and leave k as D65 with parameter 6500.
    // Reading therefore checks the whole stream before changing the spectrum.
    for (const auto& p : bad) {
        MemoryArchive a(CArchiveBase::load, p);
        CSpectralDistribution k = D65Spectrum;
        EXPECT_THROW(k.Serialize(a), CArchiveBaseException);
        EXPECT_TRUE(k.IsEqual(D65Spectrum));
        EXPECT_EQ(k.GetParameter(), 6500);
    }
}

// ParseNumber writes v only on success, so v stays 7 on failure. It allows surrounding spaces and
// tabs, an exponent and a negative value such as -2.25. It refuses -0, a leading dot, a comma,
// trailing characters, inf and 1e999.
TEST(ServerConversions, ParseNumber)
{
    const struct {
        const char16_t* text;
        bool ok;
        double value;
    } cases[] = {
        {u"1.5", true, 1.5}, {u" \t2e3 \t", true, 2000}, {u"0", true, 0}, {u"0.000", true, 0},
        {u"-0", false, 0},   {u".0", false, 0},          {u"", false, 0}, {u"abc", false, 0},
        {u"1.5x", false, 0}, {u"1,5", false, 0},         {u"inf", false, 0}, {u"1e999", false, 0},
        {u"-2.25", true, -2.25},
    };
    for (const auto& c : cases) {
        double v = 7;
        EXPECT_EQ(ParseNumber(c.text, v), c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(v, c.ok ? c.value : 7);
    }
}

// Builds "kind/name/v0/…/v80" with the value written by std::to_string (six decimals). Field 5 is
// "junk" so that an unreadable field can be tested. Widening each char to char16_t is enough
// because the text is ASCII.
std::u16string ListLine(char16_t kind, const std::u16string& name, double value)
{
    std::u16string line(1, kind);
    line += u"/" + name;
    for (int i = 0; i < kSpectrumGridSize; ++i) {
        const std::string v = i == 5 ? "junk" : std::to_string(value);
        line += u"/" + std::u16string(v.begin(), v.end());
    }
    return line;
}

// Entries are read one call at a time in file order. The "+" line opens a group and sets label and
// begin without adding a spectrum. Each data line appends one spectrum and sets label to its name.
// The closing brace sets end, and the call after that returns false.
TEST(ServerConversions, SpectrumListFile)
{
    CTextFile file;
    file.SetText(u"# header\n\n+Group one\n{\n" + ListLine(u'M', u"Grey", 0.5) + u"\n" + ListLine(u'E', u"Flat", 2) +
                 u"\n" + ListLine(u'X', u"Other", 1) + u"\n}\n");
    CSpectrumList list;
    std::u16string label;
    bool begin = false, end = false;

    ASSERT_TRUE(ReadSpectrumListEntry(file, list, label, begin, end));
    EXPECT_TRUE(begin);
    EXPECT_FALSE(end);
    EXPECT_EQ(label, u"Group one");
    EXPECT_TRUE(list.empty());

    ASSERT_TRUE(ReadSpectrumListEntry(file, list, label, begin, end));
    EXPECT_FALSE(begin);
    EXPECT_EQ(label, u"Grey");
    ASSERT_EQ(list.size(), 1u);
    // Kind 'M' gives a reflectance, 'E' an emitter, and the unknown 'X' gives type 0.
    EXPECT_EQ(list[0].GetType(), SPECTRUM_REFLECTANCE);
    EXPECT_EQ(list[0].GetValue(0), 0.5);
    EXPECT_EQ(list[0].GetValue(5), 0.0);  // a field that does not read stays 0
    // The parameter is the colour temperature of the values themselves.
    EXPECT_GT(list[0].GetParameter(), 5000);
    EXPECT_EQ(list[0].GetParameter(), CSpectralDistribution(SPECTRUM_REFLECTANCE, 0, list[0].GetValues()).GetCct());

    ASSERT_TRUE(ReadSpectrumListEntry(file, list, label, begin, end));
    EXPECT_EQ(list[1].GetType(), SPECTRUM_EMITTER);
    ASSERT_TRUE(ReadSpectrumListEntry(file, list, label, begin, end));
    EXPECT_EQ(list[2].GetType(), 0);
    EXPECT_EQ(label, u"Other");

    ASSERT_TRUE(ReadSpectrumListEntry(file, list, label, begin, end));
    EXPECT_TRUE(end);
    EXPECT_FALSE(ReadSpectrumListEntry(file, list, label, begin, end));
    EXPECT_EQ(list.size(), 3u);

    // The record constructor keeps a positive parameter.
    SpectralDistributionData record;
    record.parameter = 1234;
    // GetData overwrites the 1234 set before it with D65's own record.
    D65Spectrum.GetData(record);
    // A parameter of -1 is replaced by the colour temperature of the values, about 6504 for D65. A
    // positive 1234 is kept as it is.
    record.parameter = -1;
    EXPECT_NEAR(CSpectralDistribution(record).GetParameter(), 6504, 3);
    record.parameter = 1234;
    EXPECT_EQ(CSpectralDistribution(record).GetParameter(), 1234);
}

}  // namespace
