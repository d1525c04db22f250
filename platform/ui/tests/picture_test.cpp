/*
 * Tests the picture loader and renderer with pictures built in memory. Images are encoded with Qt,
 * loaded into an IPicture through com::CreatePictureFromBytes, and drawn onto a white 40×20
 * canvas, either with ui::DrawPicture or with IPicture::Render through the handle that
 * ui::HandleFromPainter gives. Single pixels are then sampled. Sizes are read in HIMETRIC units
 * and converted with com::HimetricFromPixels and com::PixelsFromHimetric. The last test checks
 * which HRESULT each failure path returns.
 */
#include "platform/ui/picture_render.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/ui/testing.h"
#include "platform/testing/test_paths.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test here calls this first, before it loads or paints anything.
void EnsureGuiApplication() {
    ui::testing::EnsureApplication();
}

// Writes the image into a QByteArray through a QBuffer and copies out the bytes. A failed save is
// only a non-fatal expectation, so the caller still gets whatever the buffer holds.
Bytes Encode(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return Bytes(data.begin(), data.end());
}

// Red on top, blue below; green at the right of the top row.
QImage TwoRows() {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int x = 0; x < 4; ++x) image.setPixelColor(x, 1, Qt::blue);
    // The green pixel sits at (3, 0), the top right, so a result can show a vertical flip apart
    // from a horizontal one. On the 40×20 canvas each source pixel covers 10×10, so green fills x
    // 30–39, y 0–9.
    image.setPixelColor(3, 0, Qt::green);
    return image;
}

// A load that does not return S_OK leaves the pointer null, and each caller stops on it with
// ASSERT_NE.
ComPtr<IPicture> Load(const Bytes& b) {
    ComPtr<IPicture> p;
    EXPECT_EQ(com::CreatePictureFromBytes(b.data(), b.size(), IID_IPicture, p.ReleaseAndGetVoidAddressOf()), S_OK);
    return p;
}

// A 40×20 canvas makes ten canvas pixels per TwoRows pixel in both directions, and white marks
// whatever was not drawn on.
QImage Canvas() {
    QImage canvas(40, 20, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    return canvas;
}

QColor At(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// Scaling smooths, so colours near an edge mix a little.
::testing::AssertionResult Mostly(const QColor& got, const QColor& want) {
    // Each channel may differ by less than 80, which absorbs the blending at scaled edges but
    // still tells red, green and blue apart.
    if (std::abs(got.red() - want.red()) < 80 && std::abs(got.green() - want.green()) < 80 &&
        std::abs(got.blue() - want.blue()) < 80)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.name().toStdString() << " is not " << want.name().toStdString();
}

// PNG and BMP store their rows in different orders, and both must come out with red on top.
TEST(QtPicture, RasterPicturesDrawUpright) {
    EnsureGuiApplication();
    for (const char* format : {"PNG", "BMP"}) {
        SCOPED_TRACE(format);
        ComPtr<IPicture> p = Load(Encode(TwoRows(), format));
        ASSERT_NE(p, nullptr);
        LONG w = 0, h = 0;
        p->get_Width(&w);
        p->get_Height(&h);
        // The size is reported in HIMETRIC, so four pixels compare against the converter's own
        // result, not a fixed number.
        EXPECT_EQ(w, com::HimetricFromPixels(4));
        EXPECT_EQ(h, com::HimetricFromPixels(2));

        QImage canvas = Canvas();
        {
            QPainter painter(&canvas);
            EXPECT_EQ(ui::DrawPicture(painter, QRect(0, 0, 40, 20), p.Get()), S_OK);
        }
        // (5, 3) lies in source pixel (0, 0), which is red, and (5, 16) lies in row 1, which is
        // blue.
        EXPECT_EQ(At(canvas, 5, 3), QColor(Qt::red));
        EXPECT_EQ(At(canvas, 5, 16), QColor(Qt::blue));
        EXPECT_EQ(At(canvas, 36, 3), QColor(Qt::green));

        // Source from the top edge with a positive height: upside down.
        QImage flipped = Canvas();
        {
            QPainter painter(&flipped);
            // Render takes the target x, y, width and height, then the source x, y, width and
            // height in HIMETRIC. With a source of y 0 and height +h, blue lands on top and green
            // at the bottom right: a vertical flip only.
            EXPECT_EQ(p->Render(ui::HandleFromPainter(&painter), 0, 0, 40, 20, 0, 0, w, h, nullptr), S_OK);
        }
        EXPECT_EQ(At(flipped, 5, 3), QColor(Qt::blue));
        EXPECT_EQ(At(flipped, 36, 16), QColor(Qt::green));

        // Only the top row's left half, into a part of the canvas.
        QImage part = Canvas();
        {
            QPainter painter(&part);
            // The source starts at the bottom edge h and runs -h/2 high and w/2 wide. Into the
            // target at 10,5, which is 20×10, this draws canvas x 10–29, y 5–14.
            EXPECT_EQ(p->Render(ui::HandleFromPainter(&painter), 10, 5, 20, 10, 0, h, w / 2, -h / 2, nullptr), S_OK);
        }
        EXPECT_TRUE(Mostly(At(part, 12, 7), Qt::red));
        EXPECT_TRUE(Mostly(At(part, 27, 9), Qt::red));  // no green: it is right of the half
        // x 5 lies left of the target's x 10, so that pixel must stay untouched.
        EXPECT_EQ(At(part, 5, 10), QColor(Qt::white));  // outside the target
    }
}

// JPEG is lossy, so the colour is checked against thresholds rather than for equality.
TEST(QtPicture, JpegIconAndTheEditorsToolbar) {
    EnsureGuiApplication();
    QImage big(64, 32, QImage::Format_RGB32);
    big.fill(QColor(200, 30, 30));
    ComPtr<IPicture> jpeg = Load(Encode(big, "JPG"));
    ASSERT_NE(jpeg, nullptr);
    QImage canvas = Canvas();
    {
        QPainter painter(&canvas);
        EXPECT_EQ(ui::DrawPicture(painter, QRect(0, 0, 40, 20), jpeg.Get()), S_OK);
    }
    // The fill is (200, 30, 30); red above 150 and green below 80 allow for compression noise.
    EXPECT_GT(At(canvas, 20, 10).red(), 150);
    EXPECT_LT(At(canvas, 20, 10).green(), 80);

    std::ifstream file(::tyx::testing::SourceDir() + "/Tools/TYXEditor/res/Toolbar.bmp", std::ios::binary);
    const Bytes strip((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ComPtr<IPicture> bar = Load(strip);
    ASSERT_NE(bar, nullptr);
    LONG w = 0;
    bar->get_Width(&w);
    // The width comes back in HIMETRIC and is converted back to pixels for the comparison.
    EXPECT_EQ(com::PixelsFromHimetric(w), 192);

    std::ifstream iconFile(::tyx::testing::SourceDir() + "/Tools/TYXEditor/res/TYXEditor.ico", std::ios::binary);
    const Bytes ico((std::istreambuf_iterator<char>(iconFile)), std::istreambuf_iterator<char>());
    ComPtr<IPicture> icon = Load(ico);
    ASSERT_NE(icon, nullptr);
    SHORT type = 0;
    icon->get_Type(&type);
    // get_Type tells an icon from a bitmap; the .ico file must load as PICTYPE_ICON.
    EXPECT_EQ(type, PICTYPE_ICON);
    QImage iconCanvas = Canvas();
    QPainter painter(&iconCanvas);
    // Only the return code is checked: the 32×32 target is taller than the 20-pixel canvas.
    EXPECT_EQ(ui::DrawPicture(painter, QRect(0, 0, 32, 32), icon.Get()), S_OK);
}

TEST(QtPicture, SvgMeasuresAndDraws) {
    EnsureGuiApplication();
    const std::string svg =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"48\">"
        "<rect x=\"0\" y=\"0\" width=\"48\" height=\"48\" fill=\"#00ff00\"/></svg>";
    ComPtr<IPicture> p = Load(Bytes(svg.begin(), svg.end()));
    ASSERT_NE(p, nullptr);
    LONG w = 0, h = 0;
    p->get_Width(&w);
    p->get_Height(&h);
    // At 96 pixels per inch and 2540 HIMETRIC units per inch, 48 pixels give 1270.
    EXPECT_EQ(w, 2540);  // 96 pixels, an inch
    EXPECT_EQ(h, 1270);
    QImage canvas = Canvas();
    {
        QPainter painter(&canvas);
        EXPECT_EQ(ui::DrawPicture(painter, QRect(0, 0, 40, 20), p.Get()), S_OK);
    }
    // The rectangle covers 48 of the 96 pixels of width, so on the 40-wide canvas green ends at x
    // 20. The SVG draws no background, so the right half keeps the canvas white.
    EXPECT_EQ(At(canvas, 10, 10), QColor(Qt::green));  // the left half
    EXPECT_EQ(At(canvas, 30, 10), QColor(Qt::white));
}

TEST(QtPicture, WhatQtCannotDrawFailsCleanly) {
    EnsureGuiApplication();
    // A placeable metafile: loaded, measured from its header, kept, not drawn.
    Bytes wmf(40, 0);
    // The first 16 bytes of a 40-byte buffer, the rest left zero.
    const std::uint8_t header[] = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0xA0, 0x05, 0xD0, 0x02, 0xA0, 0x05};
    std::copy(std::begin(header), std::end(header), wmf.begin());
    ComPtr<IPicture> meta = Load(wmf);
    ASSERT_NE(meta, nullptr);
    LONG w = 0;
    meta->get_Width(&w);
    EXPECT_EQ(w, 2540);
    QImage canvas = Canvas();
    QPainter painter(&canvas);
    // The metafile still reports a width, yet drawing it returns CTL_E_INVALIDPICTURE.
    EXPECT_EQ(ui::DrawPicture(painter, QRect(0, 0, 40, 20), meta.Get()), CTL_E_INVALIDPICTURE);

    // A PNG whose header is whole but whose data is not.
    Bytes png = Encode(TwoRows(), "PNG");
    // Cutting the PNG to 40 bytes keeps its header, so the load succeeds and returns a picture;
    // the failure only shows when it is drawn.
    png.resize(40);
    ComPtr<IPicture> broken = Load(png);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(ui::DrawPicture(painter, QRect(0, 0, 40, 20), broken.Get()), CTL_E_INVALIDPICTURE);
    EXPECT_EQ(ui::DrawPicture(painter, QRect(0, 0, 40, 20), broken.Get()), CTL_E_INVALIDPICTURE);  // remembered
    painter.end();
    // The failed draws must leave the canvas white. painter.end() comes first so that the pixels
    // are read from a finished image.
    EXPECT_EQ(At(canvas, 20, 10), QColor(Qt::white));

    // A painter that is not painting.
    ComPtr<IPicture> good = Load(Encode(TwoRows(), "PNG"));
    QPainter idle;
    // A default-constructed QPainter has not begun, so a valid picture is refused with
    // CTL_E_INVALIDPROPERTYVALUE.
    EXPECT_EQ(ui::DrawPicture(idle, QRect(0, 0, 4, 4), good.Get()), CTL_E_INVALIDPROPERTYVALUE);
    // With both an idle painter and a null picture, E_POINTER wins, so the null check comes before
    // the painter check.
    EXPECT_EQ(ui::DrawPicture(idle, QRect(0, 0, 4, 4), nullptr), E_POINTER);
}

}  // namespace
