// The spectrum preview on a plain dialog, as the Color page holds it (an
// owner-drawn button): what it paints for a lamp's spectrum in its two
// views, the corner click that switches every preview, reflectances, narrow
// controls, a spectrum without light, and its band of spectral colours.
// The pictures are checked pixel by pixel against the colour library's
// colours and indices; labels are compared with the same text drawn apart.
#include <gtest/gtest.h>

#include <QImage>
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tools/TYXEditor/pages/spectrum_preview.h"
#include "Tools/TYXEditor/res/resource.h"
#include "colour/color_rendering.h"
#include "colour/spectrum_text.h"
#include "colour/tests/colour_test_util.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdiplus.h"
#include "platform/ui/resources.h"
#include "platform/ui/testing.h"
#include "platform/testing/test_paths.h"

namespace {

constexpr UINT kDialog = 9300;
constexpr int kWide = 1038;    // the Color page's place and size
constexpr int kNarrow = 1039;  // under 80 pixels wide

const char* const kScript = R"(
9300 DIALOGEX 0, 0, 443, 160
STYLE DS_SETFONT | WS_CHILD | WS_VISIBLE
FONT 8, "MS Shell Dlg"
BEGIN
    CONTROL "Button3", 1038, "Button", BS_OWNERDRAW | WS_TABSTOP, 251, 29, 175, 121
    CONTROL "Button3", 1039, "Button", BS_OWNERDRAW | WS_TABSTOP, 20, 29, 40, 40
END
)";

// CIE F2, the cool white fluorescent lamp, read as the Color page reads its
// table: spectrum text, the intensities scaled to at most 1, and the
// colour temperature as the reference of the colour rendering.
CSpectralDistribution CoolWhite()
{
    const std::string path = std::string(colour_test::kColordDir) + "/illuminant/CIE-F2.sp";
    if (!std::filesystem::exists(path))
        throw std::runtime_error("test data missing: " + path + " (colord-data)");
    const auto rows = colour_test::ReadCgats(path);
    double peak = 0;
    for (const auto& [nm, v] : rows.at(0))
        peak = std::max(peak, v);
    std::string text;
    for (const auto& [nm, v] : rows.at(0))
        text += std::to_string(static_cast<int>(nm)) + "\t" + std::to_string(v / peak) + "\r\n";
    CSpectralDistribution s;
    EXPECT_TRUE(SpectrumFromText(std::u16string(text.begin(), text.end()), s));
    s.SetParameter(ColourTemperatureToInt(s.GetCct()));
    return s;
}

const CSpectralDistribution& Lamp()
{
    static const CSpectralDistribution lamp = CoolWhite();
    return lamp;
}

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

QColor Face()
{
    const COLORREF c = GetSysColor(COLOR_BTNFACE);
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The colour a test colour sample takes under the lamp, as the colour
// library gives it.
QColor SampleUnder(int index, const CSpectralDistribution& lamp)
{
    CSpectralDistribution product = MultiplySpectra(TestColorSample(index), lamp);
    product.SetType(SPECTRUM_REFLECTANCE);
    CColorTriple c;
    c.IntegrateXyz(product);
    c.z = static_cast<float>(RelativeLuminance(TestColorSample(index), lamp));
    c.ClipToSrgbGamut();
    c.XyYToXyz();
    c.XyzToSrgb();
    c.Clamp(0, 1);
    return QColor(static_cast<int>(c.x * 255), static_cast<int>(c.y * 255), static_cast<int>(c.z * 255));
}

bool Near(const QColor& a, const QColor& b, int tolerance = 1)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The curve's pen, blended at its edges. The band itself is this blue
// between 430 and 480 nm, so curve points are looked for elsewhere.
bool Blue(const QColor& c) { return c.blue() >= 150 && c.blue() - c.red() >= 50 && c.blue() - c.green() >= 50; }
// The band's columns from 500 nm on (green to red).
int FirstColumnPastBlue(int width) { return width * (500 - 380) / 400 + 1; }

class SpectrumPreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::testing::EnsureApplication();
        static bool registered = false;
        if (!registered) {
            registered = true;
            ui::RegisterResourceScript("spectrum_preview_tests.rc", kScript, std::strlen(kScript));
        }
        ShowSpectrumCurve = TRUE;
        host.AttachWidget(new QWidget, true);
        host.GetWidget()->resize(800, 400);
        host.GetWidget()->show();
        ui::testing::ActivateWindow(&host);
        ASSERT_TRUE(dialog.Create(kDialog, &host));
        ASSERT_TRUE(ui::SubclassDlgItem(wide, kWide, &dialog));
        ASSERT_TRUE(ui::SubclassDlgItem(narrow, kNarrow, &dialog));
        ui::testing::ProcessEvents();
    }
    void TearDown() override
    {
        dialog.DestroyWindow();
        ui::testing::ProcessEvents();
        ShowSpectrumCurve = TRUE;
    }

    CSpectrumPreview& Preview(int id) { return id == kWide ? wide : narrow; }
    QSize Size(int id)
    {
        RECT r;
        Preview(id).GetClientRect(&r);
        return QSize(r.right, r.bottom);
    }
    // The control as the screen shows it, cut out of the dialog's picture.
    QImage Shot(int id)
    {
        const RECT r = ui::testing::ControlRect(&dialog, id);
        return dialog.GetWidget()->grab().toImage().copy(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    // A left click at a point of the control, pressed and released there.
    void ClickAt(int id, QPoint at)
    {
        QWidget* widget = Preview(id).GetWidget();
        const QPointF global = widget->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
        ui::testing::ProcessEvents();
    }
    // The chart shows its empty last cell in the button face; the curve
    // view veils or shows the band there.
    bool ShowsChart(int id)
    {
        const QImage shot = Shot(id);
        return shot.pixelColor(shot.width() * 7 / 8 - 4, shot.height() * 7 / 8 - 4) == Face();
    }

    // How many pixels of a chart cell differ from the same cell drawn apart:
    // its colour, and the label in the font of that size at the cell's
    // corner. The drawing apart must hold some ink, so that a cell without
    // any label cannot pass.
    int LabelMismatches(const QImage& shot, int cell, const QColor& fill, const std::u16string& label,
                        float points)
    {
        using namespace Gdiplus;
        const float cellWidth = shot.width() * 0.25f;
        const float cellHeight = shot.height() * 0.25f;
        const float x = (cell % 4) * cellWidth;
        const float y = (cell / 4) * cellHeight;
        Bitmap apart(shot.width(), shot.height());
        {
            Graphics g(&apart);
            g.SetSmoothingMode(SmoothingModeHighQuality);
            SolidBrush brush(Color(255, static_cast<BYTE>(fill.red()), static_cast<BYTE>(fill.green()),
                                   static_cast<BYTE>(fill.blue())));
            g.FillRectangle(&brush, 0, 0, shot.width(), shot.height());
            Font font(u"Arial", points, FontStyleRegular, UnitPoint);
            SolidBrush ink(Color(255, 0, 0, 0));
            EXPECT_EQ(g.DrawString(label.c_str(), -1, &font, PointF(x, y), &ink), Ok);
        }
        int differing = 0;
        int inked = 0;
        for (int py = static_cast<int>(y) + 1; py < static_cast<int>(y + cellHeight) - 1; ++py)
            for (int px = static_cast<int>(x) + 1; px < static_cast<int>(x + cellWidth) - 1; ++px) {
                const Color c = apart.GetPixelColor(px, py);
                const QColor want(c.GetR(), c.GetG(), c.GetB());
                inked += want.value() < 100;
                differing += !Near(shot.pixelColor(px, py), want, 2);
            }
        EXPECT_GT(inked, 3) << "the label drawn apart shows no ink";
        return differing;
    }
    // The colour of a cell away from its label (its bottom-right part).
    static QColor CellColour(const QImage& shot, int cell)
    {
        const int c = cell % 4;
        const int r = cell / 4;
        return shot.pixelColor(static_cast<int>((c + 1) * shot.width() * 0.25f) - 3,
                               static_cast<int>((r + 1) * shot.height() * 0.25f) - 3);
    }

    CWnd host;
    CDialog dialog{kDialog};
    CSpectrumPreview wide;
    CSpectrumPreview narrow;
};

TEST_F(SpectrumPreviewTest, NothingIsDrawnBeforeASpectrum)
{
    // The dialog's own background shows through, in both views.
    for (BOOL curve : {TRUE, FALSE}) {
        ShowSpectrumCurve = curve;
        const QImage shot = Shot(kWide);
        const QColor background = dialog.GetWidget()->grab().toImage().pixelColor(2, 2);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ASSERT_EQ(shot.pixelColor(x, y), background) << x << "," << y;
    }
    wide.SetSpectrum(Lamp());
    EXPECT_NE(Shot(kWide).pixelColor(Size(kWide).width() / 2, Size(kWide).height() / 2),
              dialog.GetWidget()->grab().toImage().pixelColor(2, 2));
}

TEST_F(SpectrumPreviewTest, AClickInTheCornerSwitchesEveryPreviewAndElsewhereNothing)
{
    wide.SetSpectrum(Lamp());
    narrow.SetSpectrum(Lamp());
    const QSize s = Size(kWide);
    const int w = s.width();
    const int h = s.height();
    // The corner square: right - 14 < x <= right and bottom - 14 < y <= bottom.
    const struct {
        QPoint at;
        bool switches;
    } cases[] = {
        {{w - 1, h - 1}, true},   {{w - 13, h - 13}, true}, {{w - 13, h - 1}, true},
        {{w - 14, h - 1}, false}, {{w - 1, h - 14}, false}, {{w - 14, h - 14}, false},
        {{w / 2, h / 2}, false},  {{0, 0}, false},          {{w - 1, 0}, false},
    };
    for (const auto& c : cases) {
        const BOOL before = ShowSpectrumCurve;
        ASSERT_EQ(ShowsChart(kWide), !before);
        ClickAt(kWide, c.at);
        EXPECT_EQ(ShowSpectrumCurve != before, c.switches) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(ShowsChart(kWide), !ShowSpectrumCurve) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(ShowsChart(kNarrow), !ShowSpectrumCurve) << "the other preview follows";
    }
    // The narrow preview's own corner switches both back.
    const BOOL before = ShowSpectrumCurve;
    ClickAt(kNarrow, QPoint(Size(kNarrow).width() - 2, Size(kNarrow).height() - 2));
    EXPECT_NE(ShowSpectrumCurve, before);
    EXPECT_EQ(ShowsChart(kWide), !ShowSpectrumCurve);
}

TEST_F(SpectrumPreviewTest, AReflectanceIsAlwaysACurveScaledToOneWithoutTheCorner)
{
    std::vector<double> half(kSpectrumGridSize, 0.5);
    const CSpectralDistribution reflectance(SPECTRUM_REFLECTANCE, 0, half.data());
    const CSpectralDistribution emitter(SPECTRUM_EMITTER, 3000, half.data());
    const QSize s = Size(kWide);
    for (BOOL curve : {TRUE, FALSE}) {
        ShowSpectrumCurve = curve;
        wide.SetSpectrum(reflectance);
        QImage shot = Shot(kWide);
        // Half of a maximum of 1, not of the largest value (which would put
        // the curve at the top).
        const int lineY = static_cast<int>(s.height() - 0.5 * s.height() + 1);
        int bluest = -1;
        for (int y = 0; y < s.height(); ++y)
            if (Blue(shot.pixelColor(s.width() / 2, y)) && bluest < 0)
                bluest = y;
        EXPECT_NEAR(bluest, lineY, 1) << "curve view " << curve;
        // Veiled above the curve, the band's green below it.
        const QColor above = shot.pixelColor(s.width() / 2, s.height() / 4);
        const QColor below = shot.pixelColor(s.width() * 2 / 5, s.height() * 3 / 4);
        EXPECT_LT(std::max({above.red(), above.green(), above.blue()}) -
                      std::min({above.red(), above.green(), above.blue()}),
                  40);
        EXPECT_GT(below.green(), below.red() + 80);
        // The band's near-black red in the corner, no lighter triangle.
        EXPECT_LT(shot.pixelColor(s.width() - 3, s.height() - 3).value(), 40);

        wide.SetSpectrum(emitter);
        shot = Shot(kWide);
        EXPECT_GT(shot.pixelColor(s.width() - 3, s.height() - 3).value(), 80) << "an emitter has the corner";
    }
    // A click in its corner leaves the reflectance a curve.
    wide.SetSpectrum(reflectance);
    ShowSpectrumCurve = TRUE;
    ClickAt(kWide, QPoint(s.width() - 2, s.height() - 2));
    EXPECT_FALSE(ShowSpectrumCurve);
    EXPECT_FALSE(ShowsChart(kWide));
}

TEST_F(SpectrumPreviewTest, ANarrowPreviewSpreadsItsCurveAndShowsBareNumbersInSmallType)
{
    const QSize s = Size(kNarrow);
    ASSERT_LT(s.width(), 80);  // fewer pixels than the curve has steps
    narrow.SetSpectrum(Lamp());
    wide.SetSpectrum(Lamp());
    QImage shot = Shot(kNarrow);
    int columns = 0;
    const int first = FirstColumnPastBlue(s.width());
    for (int x = first; x < s.width(); ++x) {
        bool blue = false;
        for (int y = 0; y < s.height(); ++y)
            blue = blue || Blue(shot.pixelColor(x, y));
        columns += blue;
    }
    EXPECT_GE(columns, (s.width() - first) * 3 / 4) << "the curve runs across the whole control";

    CColorRendering rendering;
    rendering.SetSpectrum(Lamp());
    ASSERT_TRUE(rendering.IsComputed());
    const std::u16string r1 = U16(std::to_string(rendering.GetRi(0)));
    const std::u16string ra = U16(std::to_string(rendering.GetRa()));
    ShowSpectrumCurve = FALSE;
    shot = Shot(kNarrow);
    EXPECT_EQ(LabelMismatches(shot, 0, CellColour(shot, 0), r1, 5), 0);
    EXPECT_EQ(LabelMismatches(shot, 14, Face(), ra, 8), 0);
    // Not the wide chart's labels or type.
    EXPECT_GT(LabelMismatches(shot, 0, CellColour(shot, 0), u"R1=" + r1, 5), 0);
    EXPECT_GT(LabelMismatches(shot, 0, CellColour(shot, 0), r1, 7), 0);
    const QImage wideShot = Shot(kWide);
    EXPECT_EQ(LabelMismatches(wideShot, 0, CellColour(wideShot, 0), u"R1=" + r1, 7), 0);
}

TEST_F(SpectrumPreviewTest, TheChartHasRaInCell14AndLeavesCell15Empty)
{
    wide.SetSpectrum(Lamp());
    ShowSpectrumCurve = FALSE;
    const QImage shot = Shot(kWide);
    CColorRendering rendering;
    rendering.SetSpectrum(Lamp());
    const std::u16string ra = U16("Ra = " + std::to_string(rendering.GetRa()));
    EXPECT_EQ(LabelMismatches(shot, 14, Face(), ra, 10), 0);
    // Cell 15 is button face up to the corner's triangle.
    const int x0 = static_cast<int>(shot.width() * 0.75f) + 1;
    const int y0 = static_cast<int>(shot.height() * 0.75f) + 1;
    for (int y = y0; y < shot.height(); ++y)
        for (int x = x0; x < shot.width(); ++x)
            if (x + y < shot.width() + shot.height() - 16) {
                ASSERT_EQ(shot.pixelColor(x, y), Face()) << x << "," << y;
            }
}

TEST_F(SpectrumPreviewTest, ASpectrumWithoutLightDrawsNoCurveAndNoIndices)
{
    // What an empty table gives: an emitter whose values are all 0.
    for (int id : {kWide, kNarrow}) {
        Preview(id).SetSpectrum(CSpectralDistribution());
        ShowSpectrumCurve = TRUE;
        QImage shot = Shot(id);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ASSERT_FALSE(Blue(shot.pixelColor(x, y))) << x << "," << y;
        // The corner still offers the chart.
        EXPECT_GT(shot.pixelColor(shot.width() - 3, shot.height() - 3).value(), 80);

        ShowSpectrumCurve = FALSE;
        shot = Shot(id);
        EXPECT_EQ(CellColour(shot, 0), QColor(0, 0, 0)) << "no light, no colour";
        const int x0 = static_cast<int>(shot.width() * 0.5f) + 1;
        const int y0 = static_cast<int>(shot.height() * 0.75f) + 1;
        for (int y = y0; y < shot.height() - 16; ++y)
            for (int x = x0; x < static_cast<int>(shot.width() * 0.75f); ++x)
                ASSERT_EQ(shot.pixelColor(x, y), Face()) << "no Ra at " << x << "," << y;
    }
}

TEST_F(SpectrumPreviewTest, APictureOfACoolWhiteLampShowsItsCurveColoursAndIndices)
{
    const CSpectralDistribution& lamp = Lamp();
    wide.SetSpectrum(lamp);
    ui::testing::TempDir dir;
    const std::string curvePath = dir.path() + "/curve.png";
    const std::string chartPath = dir.path() + "/chart.png";
    ASSERT_TRUE(ui::testing::SaveWindowScreenshot(&wide, curvePath));
    ShowSpectrumCurve = FALSE;
    ASSERT_TRUE(ui::testing::SaveWindowScreenshot(&wide, chartPath));
    if (const char* keep = std::getenv("TYX_PREVIEW_PNG_DIR")) {
        std::filesystem::copy_file(curvePath, std::string(keep) + "/spectrum_curve.png",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(chartPath, std::string(keep) + "/spectrum_chart.png",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const QImage curve(QString::fromStdString(curvePath));
    const QImage chart(QString::fromStdString(chartPath));
    ASSERT_EQ(curve.size(), Size(kWide));
    ASSERT_EQ(chart.size(), Size(kWide));

    // The mercury line at 435 nm is the lamp's peak (1); the curve's point at
    // 580 nm, the top of the phosphor's hump, is at its height on that
    // scale, the band's colour below it, veiled above.
    ASSERT_NEAR(lamp.GetValue(11), 1.0, 1e-6);
    const double dx = curve.width() / 80.0;
    const double dy = curve.height() / 1.0;
    const QPoint point(static_cast<int>(40 * dx), static_cast<int>(curve.height() - lamp.GetValue(40) * dy + 1));
    EXPECT_NEAR(lamp.GetValue(40), 0.2279 / 0.3498, 1e-4);
    bool onCurve = false;
    for (int y = point.y() - 1; y <= point.y() + 1; ++y)
        for (int x = point.x() - 1; x <= point.x() + 1; ++x)
            onCurve = onCurve || Blue(curve.pixelColor(x, y));
    EXPECT_TRUE(onCurve) << point.x() << "," << point.y();
    const QColor band = curve.pixelColor(point.x(), point.y() + 14);
    EXPECT_GT(std::max({band.red(), band.green(), band.blue()}), 80);
    EXPECT_LT(std::min({band.red(), band.green(), band.blue()}), 30);
    EXPECT_FALSE(Blue(band));
    const QColor veiled = curve.pixelColor(point.x(), point.y() - 8);
    EXPECT_GT(std::min({veiled.red(), veiled.green(), veiled.blue()}), 190);

    // Sample 9, the strong red, in its cell (row 2, column 0) in the colour
    // the colour library gives it under the lamp.
    const QColor red = SampleUnder(8, lamp);
    EXPECT_TRUE(Near(CellColour(chart, 8), red)) << CellColour(chart, 8).name().toStdString() << " "
                                                 << red.name().toStdString();
    EXPECT_GT(red.red(), red.green() + 60);

    // R1 to R14 and Ra are the colour library's.
    CColorRendering rendering;
    rendering.SetSpectrum(lamp);
    ASSERT_TRUE(rendering.IsComputed());
    for (int k = 0; k < kTestColourSampleCount; ++k) {
        EXPECT_TRUE(Near(CellColour(chart, k), SampleUnder(k, lamp))) << "sample " << k + 1;
        const std::u16string label = U16("R" + std::to_string(k + 1) + "=" + std::to_string(rendering.GetRi(k)));
        EXPECT_EQ(LabelMismatches(chart, k, CellColour(chart, k), label, 7), 0) << "sample " << k + 1;
    }
    EXPECT_EQ(LabelMismatches(chart, 14, Face(), U16("Ra = " + std::to_string(rendering.GetRa())), 10), 0);
    EXPECT_NEAR(rendering.GetRa(), 64, 1);  // CIE 15: F2 has Ra 64
}

TEST(SpectrumBand, TheBandIsTheSpectralColoursComputedFromTheColourTables)
{
    ui::testing::EnsureApplication();
    const ui::ImageResource* band = ui::FindImageResource(ui::ImageKind::Bitmap, IDB_SPECTRUM_BAND);
    ASSERT_NE(band, nullptr);
    ASSERT_GE(band->bytes.size(), 54u);
    EXPECT_EQ(band->bytes[28], 24);  // bits per pixel
    QImage image;
    ASSERT_TRUE(image.loadFromData(band->bytes.data(), static_cast<int>(band->bytes.size()), "BMP"));
    ASSERT_EQ(image.size(), QSize(300, 100));
    for (int y = 1; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), image.pixel(x, 0)) << x << "," << y;
    // Near-black at both ends, then violet, blue, green, red in that order.
    const auto at = [&](int nm) { return image.pixelColor((nm - 380) * 300 / 400, 0); };
    EXPECT_LT(at(381).value(), 20);
    EXPECT_LT(at(779).value(), 10);
    const QColor violet = at(420), blue = at(455), green = at(530), red = at(620);
    EXPECT_GT(violet.blue(), violet.green() + 100);
    EXPECT_GT(violet.red(), violet.green() + 40);
    EXPECT_GT(blue.blue(), blue.red() + 150);
    EXPECT_GT(green.green(), green.red() + 150);
    EXPECT_GT(red.red(), red.green() + 150);

    // The program's bitmap is what the script computes now.
    ui::testing::TempDir dir;
    const std::string res = ::tyx::testing::SourceDir() + "/Tools/TYXEditor/res";
    const std::string command = "/usr/bin/python3 " + res + "/make_images.py " + dir.path();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream computed(dir.path() + "/SpectrumBand.bmp", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(computed), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), band->bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), band->bytes.begin(),
                           [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
}

}  // namespace
