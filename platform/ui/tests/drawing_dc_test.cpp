// Device contexts drawn into images and checked pixel by pixel: GDI's
// edges (end points and right and bottom edges outside), fills, text
// placement, clipping and saved states, object lifetimes, memory DCs,
// pictures, image lists, and WM_PAINT through CPaintDC.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/com/olectl.h"
#include "platform/ui/dc.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/testing.h"
#include "platform/ui/wnd.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

class DrawingTest : public ::testing::Test {
protected:
    void SetUp() override { ui::testing::EnsureApplication(); }

    // Draws on a white 64 x 64 image.
    QImage Draw(const std::function<void(CDC&)>& draw, QSize size = QSize(64, 64))
    {
        // ARGB32 keeps an alpha channel, but At reads only red, green and blue, so every check
        // ignores alpha.
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        {
            CDC dc(&painter);
            draw(dc);
        }
        painter.end();
        return image;
    }

    static COLORREF At(const QImage& image, int x, int y)
    {
        // The alpha is dropped, so a half-transparent pixel compares by its colour values alone.
        QRgb p = image.pixel(x, y);
        return RGB(static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qBlue(p)));
    }

    // The bounding box of the pixels that are not white.
    static QRect Ink(const QImage& image)
    {
        // A default QRect is empty, and each non-white pixel grows the box by union. An all-white
        // image therefore returns an empty rectangle, which tests check with isEmpty().
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (At(image, x, y) != kWhite)
                    box |= QRect(x, y, 1, 1);
        return box;
    }
};

TEST_F(DrawingTest, LinesStopBeforeTheirEndPointAndMoveTheCurrentPosition)
{
    QImage image = Draw([](CDC& dc) {
        CPen red(PS_SOLID, 1, kRed);
        dc.SelectObject(&red);
        // LineTo draws from the current position and excludes its end point. The first line
        // therefore covers x 2 to 11 at y 5, and the checks below loop only to x < 12.
        dc.MoveTo(2, 5);
        dc.LineTo(12, 5);
        EXPECT_EQ(dc.GetCurrentPosition(), CPoint(12, 5));
        dc.LineTo(12, 15);
        POINT diagonal[] = {{20, 20}, {30, 30}};
        // Polyline neither starts at nor moves the current position; it draws (20,20) up to, but
        // not including, (30,30).
        dc.Polyline(diagonal, 2);
        // The stock pen is selected back before the lambda ends, because `red` is destroyed at the
        // closing brace and must not stay selected in the DC.
        dc.SelectStockObject(BLACK_PEN);
    });
    for (int x = 2; x < 12; ++x)
        EXPECT_EQ(At(image, x, 5), kRed) << x;
    EXPECT_EQ(At(image, 1, 5), kWhite);
    // The corner is the second line's start; its end point stays white.
    EXPECT_EQ(At(image, 12, 5), kRed);
    EXPECT_EQ(At(image, 12, 14), kRed);
    EXPECT_EQ(At(image, 12, 15), kWhite);
    EXPECT_EQ(At(image, 25, 25), kRed);
    EXPECT_EQ(At(image, 29, 29), kRed);
    EXPECT_EQ(At(image, 30, 30), kWhite);
}

TEST_F(DrawingTest, ShapesLeaveTheirRightAndBottomEdgesOutside)
{
    QImage image = Draw([](CDC& dc) {
        CPen red(PS_SOLID, 1, kRed);
        CBrush blue(kBlue);
        CPen* oldPen = dc.SelectObject(&red);
        CBrush* oldBrush = dc.SelectObject(&blue);
        // The outline covers x and y 10 to 19 and the brush fills inside it, so column 20 and row
        // 20 stay white.
        dc.Rectangle(10, 10, 20, 20);
        // Without a pen the fill is one pixel smaller still.
        dc.SelectStockObject(NULL_PEN);
        // With NULL_PEN the filled area is 30 to 38: one pixel smaller than 30 to 39 on the right
        // and bottom, as column 39 shows.
        dc.Rectangle(30, 10, 40, 20);
        dc.SelectObject(oldPen);
        dc.SelectObject(oldBrush);
        CRect fill(10, 30, 20, 40);
        dc.FillSolidRect(&fill, kGreen);
        // FillSolidRect leaves its colour as the DC's background colour, and this check relies on
        // that side effect.
        EXPECT_EQ(dc.GetBkColor(), kGreen);
    });
    EXPECT_EQ(At(image, 10, 10), kRed);
    EXPECT_EQ(At(image, 19, 19), kRed);
    EXPECT_EQ(At(image, 15, 15), kBlue);
    EXPECT_EQ(At(image, 20, 15), kWhite);
    EXPECT_EQ(At(image, 15, 20), kWhite);
    EXPECT_EQ(At(image, 30, 10), kBlue);
    EXPECT_EQ(At(image, 38, 18), kBlue);
    EXPECT_EQ(At(image, 39, 15), kWhite);
    // The copy starts at row 30, so the green fill at rows 30 to 39 shows as rows 0 to 9 of the
    // copy. Ink lies outside the fill's rectangle only if another shape strays into those rows.
    EXPECT_EQ(Ink(image.copy(0, 30, 64, 34)), QRect(10, 0, 10, 10));
}

TEST_F(DrawingTest, ClippingAndSavedStatesLimitAndRestoreWhatIsDrawn)
{
    QImage image = Draw([](CDC& dc) {
        // SaveDC returns a level that RestoreDC uses to bring back the clip, pen and text colour
        // set after this point.
        int saved = dc.SaveDC();
        EXPECT_EQ(dc.IntersectClipRect(10, 10, 20, 20), SIMPLEREGION);
        CPen red(PS_SOLID, 1, kRed);
        dc.SelectObject(&red);
        dc.SetTextColor(kBlue);
        // The fill spans 64 x 32 but the clip lets only x and y 10 to 19 through, which the first
        // Ink check below confirms.
        dc.FillSolidRect(0, 0, 64, 32, kGreen);
        RECT box;
        EXPECT_EQ(dc.GetClipBox(&box), SIMPLEREGION);
        EXPECT_EQ(CRect(box), CRect(10, 10, 20, 20));
        EXPECT_TRUE(dc.RestoreDC(saved));
        // The clip, the pen and the colours are as before the save.
        EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 0));
        EXPECT_EQ(dc.GetCurrentPen()->m_hObject, GetStockObject(BLACK_PEN));
        dc.FillSolidRect(0, 40, 64, 4, kBlue);
        // The saved level was consumed by the first restore, so restoring to it a second time
        // fails.
        EXPECT_FALSE(dc.RestoreDC(saved));
        // A region replaces the clip; no region removes it.
        CRgn region;
        region.CreateRectRgn(40, 50, 44, 54);
        dc.SelectClipRgn(&region);
        // The region clips this fill to x 40 to 43 and y 50 to 53. In the copy taken from row 48
        // that becomes QRect(40, 2, 4, 4).
        dc.FillSolidRect(0, 48, 64, 16, kRed);
        dc.SelectClipRgn(nullptr);
        // With the clip removed, this fill reaches rows 62 and 63. The Ink copy stops at row 61,
        // so only the single pixel check sees it.
        dc.FillSolidRect(0, 62, 64, 2, kRed);
    });
    EXPECT_EQ(Ink(image.copy(0, 0, 64, 32)), QRect(10, 10, 10, 10));
    EXPECT_EQ(At(image, 0, 41), kBlue);
    EXPECT_EQ(Ink(image.copy(0, 48, 64, 14)), QRect(40, 2, 4, 4));
    EXPECT_EQ(At(image, 0, 63), kRed);
}

TEST_F(DrawingTest, DrawTextPlacesTheTextByItsFormatInsideTheRectangle)
{
    struct Case {
        UINT format;
        const char* what;
    };
    const Case cases[] = {{DT_LEFT | DT_TOP | DT_SINGLELINE, "top left"},
                          {DT_CENTER | DT_VCENTER | DT_SINGLELINE, "centred"},
                          {DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, "bottom right"}};
    // The rectangle's centre is x 100 and y 40. Those are the targets of the centred checks below,
    // which allow a few pixels of tolerance for glyph side bearings.
    const CRect rect(10, 10, 190, 70);
    for (const Case& c : cases) {
        CSize extent;
        int height = 0;
        QImage image = Draw(
            [&](CDC& dc) {
                dc.SetBkMode(TRANSPARENT);
                dc.SetTextColor(kBlue);
                CRect r = rect;
                // DrawText may change r, so it gets a copy, and `rect` stays the same for every
                // case.
                height = dc.DrawText(u"Wide", &r, c.format);
                extent = dc.GetTextExtent(u"Wide");
            },
            QSize(200, 80));
        QRect ink = Ink(image);
        ASSERT_FALSE(ink.isEmpty()) << c.what;
        EXPECT_TRUE(QRect(10, 10, 180, 60).contains(ink)) << c.what;
        EXPECT_GT(height, 0) << c.what;
        int middle = ink.center().x();
        if (c.format & DT_CENTER) {
            EXPECT_NEAR(middle, 100, 4) << c.what;
        } else if (c.format & DT_RIGHT) {
            // Right-aligned ink must begin no further left than the text's width from the right
            // edge, with 3 pixels of slack.
            EXPECT_GT(ink.left(), 190 - extent.cx - 3) << c.what;
        } else {
            EXPECT_LT(ink.left(), 10 + 4) << c.what;
        }
        if (c.format & DT_BOTTOM) {
            EXPECT_GT(ink.top(), 40) << c.what;
        }
        if (c.format & DT_VCENTER) {
            EXPECT_NEAR(ink.center().y(), 40, 6) << c.what;
        }
    }
}

TEST_F(DrawingTest, TextMeasuresAndOpaqueBackgroundsFollowTheSelectedFont)
{
    Draw([](CDC& dc) {
        CSize plain = dc.GetTextExtent(u"Measure");
        CFont big;
        // CreatePointFont takes tenths of a point, so 200 asks for a 20-point font, which must
        // measure larger than the default one.
        ASSERT_TRUE(big.CreatePointFont(200, u"Arial"));
        CFont* old = dc.SelectObject(&big);
        CSize large = dc.GetTextExtent(u"Measure");
        EXPECT_GT(large.cx, plain.cx);
        EXPECT_GT(large.cy, plain.cy);
        CRect calc(0, 0, 1, 1);
        // With DT_CALCRECT nothing is drawn. The return value is the text height, and calc is
        // widened to the text's width, so both must equal the extent measured just above.
        EXPECT_EQ(dc.DrawText(u"Measure", &calc, DT_CALCRECT | DT_SINGLELINE), large.cy);
        EXPECT_EQ(calc.Width(), large.cx);
        TEXTMETRIC tm;
        ASSERT_TRUE(dc.GetTextMetrics(&tm));
        EXPECT_EQ(tm.tmHeight, large.cy);
        EXPECT_GT(tm.tmAveCharWidth, 0);
        // The previous font is selected back before `big` is destroyed at the end of the lambda.
        dc.SelectObject(old);
    });
    QImage opaque = Draw([](CDC& dc) {
        dc.SetBkColor(kGreen);
        // The background mode is opaque unless changed, so the text cell is filled with the green
        // background and its top-left pixel turns green. The transparent case below leaves that
        // pixel white.
        dc.TextOut(5, 5, u"ab");
    });
    QImage clear = Draw([](CDC& dc) {
        dc.SetBkColor(kGreen);
        dc.SetBkMode(TRANSPARENT);
        dc.TextOut(5, 5, u"ab");
    });
    EXPECT_EQ(At(opaque, 5, 5), kGreen);
    EXPECT_EQ(At(clear, 5, 5), kWhite);
}

TEST_F(DrawingTest, ObjectsAreRefusedOnceDeletedAndGoWhenTheirDcLetsThemGo)
{
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    QImage image = Draw([&](CDC& dc) {
        HGDIOBJ old = SelectObject(dc.GetSafeHdc(), pen);
        EXPECT_EQ(old, GetStockObject(BLACK_PEN));
        // Deleted while selected: it still draws here, then goes.
        EXPECT_TRUE(DeleteObject(pen));
        dc.MoveTo(0, 0);
        dc.LineTo(10, 0);
        SelectObject(dc.GetSafeHdc(), old);
    });
    EXPECT_EQ(At(image, 5, 0), kRed);
    // After the deselect the handle is gone. A second delete fails, no wrapper maps to it,
    // GetObjectW reports 0 bytes, and selecting it returns nullptr.
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_EQ(CGdiObject::FromHandle(pen), nullptr);
    LOGPEN described;
    EXPECT_EQ(GetObjectW(pen, sizeof described, &described), 0);
    Draw([&](CDC& dc) { EXPECT_EQ(dc.SelectObject(static_cast<HGDIOBJ>(pen)), nullptr); });
    // Stock objects survive deletion.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_NE(CGdiObject::FromHandle(GetStockObject(WHITE_BRUSH)), nullptr);
    // The address of a local LOGPEN stands in for a handle that was never a DC. FromHandle rejects
    // it and LineTo fails instead of drawing.
    EXPECT_EQ(CDC::FromHandle(reinterpret_cast<HDC>(&described)), nullptr);
    EXPECT_FALSE(LineTo(reinterpret_cast<HDC>(&described), 1, 1));
}

TEST_F(DrawingTest, MemoryDcDrawsIntoItsBitmapAndBlitsOut)
{
    CBitmap bitmap;
    // A null DC is accepted here for the compatible bitmap.
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(nullptr, 8, 8));
    QImage image = Draw([&](CDC& dc) {
        CDC memory;
        ASSERT_TRUE(memory.CreateCompatibleDC(&dc));
        CBitmap* old = memory.SelectObject(&bitmap);
        ASSERT_NE(old, nullptr);
        memory.FillSolidRect(0, 0, 8, 8, kBlue);
        memory.FillSolidRect(0, 0, 4, 4, kRed);
        EXPECT_EQ(memory.GetPixel(1, 1), kRed);
        // The 8 x 8 bitmap lands at 20 to 27, red in 20 to 23 and blue in 24 to 27, so x 28 stays
        // white. StretchBlt doubles it to 40 to 55, red up to 47.
        EXPECT_TRUE(dc.BitBlt(20, 20, 8, 8, &memory, 0, 0, SRCCOPY));
        EXPECT_TRUE(dc.StretchBlt(40, 40, 16, 16, &memory, 0, 0, 8, 8, SRCCOPY));
        memory.SelectObject(old);
        // Only a memory DC takes a bitmap.
        EXPECT_EQ(dc.SelectObject(&bitmap), nullptr);
    });
    EXPECT_EQ(At(image, 21, 21), kRed);
    EXPECT_EQ(At(image, 26, 26), kBlue);
    EXPECT_EQ(At(image, 28, 28), kWhite);
    EXPECT_EQ(At(image, 46, 46), kRed);
    EXPECT_EQ(At(image, 50, 50), kBlue);
    // The drawing stays in the bitmap after it leaves the memory DC.
    EXPECT_EQ(ui::GetBitmapPixel(bitmap, 6, 6), kBlue);
}

TEST_F(DrawingTest, PicturesRenderIntoTheDcsRectangleWithinItsClip)
{
    QImage source(4, 4, QImage::Format_RGB32);
    source.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    source.save(&buffer, "PNG");
    IPicture* picture = nullptr;
    ASSERT_EQ(com::CreatePictureFromBytes(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                          static_cast<std::size_t>(png.size()), IID_IPicture,
                                          reinterpret_cast<void**>(&picture)),
              S_OK);
    LONG width = 0;
    LONG height = 0;
    picture->get_Width(&width);
    picture->get_Height(&height);
    HRESULT hr = E_FAIL;
    QImage image = Draw([&](CDC& dc) {
        dc.IntersectClipRect(0, 0, 30, 64);
        // The source rectangle is in the picture's own units. It starts at `height` with a
        // negative height, which flips the image as it is drawn. The destination spans x 10 to 49
        // and y 10 to 29, but the clip stops x at 29, so Ink sees only 20 x 20.
        hr = picture->Render(dc.GetSafeHdc(), 10, 10, 40, 20, 0, height, width, -height, nullptr);
    });
    picture->Release();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Ink(image), QRect(10, 10, 20, 20));
    EXPECT_EQ(At(image, 15, 15), kRed);

    Draw([&](CDC& dc) {
        SIZE size{2540, 1270};
        // 2540 HIMETRIC is one inch and 1270 is half an inch, which give 96 and 48 pixels at the
        // 96 dots per inch reported below.
        dc.HIMETRICtoDP(&size);
        EXPECT_EQ(size.cx, 96);
        EXPECT_EQ(size.cy, 48);
        EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 96);
    });
}

TEST_F(DrawingTest, ImageListsCutStripsMakeTheMaskColourClearAndDrawByIndex)
{
    // Three 4 x 4 images: red, green and blue, each with a magenta corner.
    QImage strip(12, 4, QImage::Format_RGB32);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                strip.setPixelColor(i * 4 + x, y, x == 0 && y == 0 ? QColor(255, 0, 255) : colours[i]);
    // The image is written as BMP bytes and loaded back through the library, so the CBitmap gets a
    // handle of its own. The return value is Attach's result.
    auto attach = [](CBitmap& bitmap, const QImage& from) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        from.save(&buffer, "BMP");
        return bitmap.Attach(ui::CreateBitmapFromBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                       static_cast<std::size_t>(bytes.size())));
    };
    CBitmap bitmap;
    ASSERT_TRUE(attach(bitmap, strip));
    CImageList images;
    ASSERT_TRUE(images.Create(4, 4, ILC_COLOR24 | ILC_MASK, 3, 0));
    // Add cuts the 12-wide strip into three 4 x 4 images and returns the first new index: 0 here,
    // then 3 for the second Add.
    EXPECT_EQ(images.Add(&bitmap, RGB(255, 0, 255)), 0);
    EXPECT_EQ(images.GetImageCount(), 3);
    EXPECT_EQ(images.Add(&bitmap, RGB(255, 0, 255)), 3);
    EXPECT_EQ(images.GetImageCount(), 6);
    // Each Remove(3) shifts the later images down, so three calls empty indices 3 to 5. The fourth
    // fails because only 3 images remain.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(images.Remove(3));
    EXPECT_FALSE(images.Remove(3));

    QImage image = Draw([&](CDC& dc) {
        // Image 1 is green, and the magenta in its corner is cleared by the mask colour, so pixel
        // (0,0) stays white. Index 3 no longer exists, so that Draw fails.
        EXPECT_TRUE(images.Draw(&dc, 1, CPoint(0, 0), ILD_NORMAL));
        EXPECT_FALSE(images.Draw(&dc, 3, CPoint(0, 0), ILD_NORMAL));
        images.SetBkColor(kBlue);
        // Once a background colour is set, ILD_NORMAL fills the masked corner with it, which turns
        // (10,0) blue. ILD_TRANSPARENT ignores that colour and leaves (20,0) white.
        EXPECT_TRUE(images.Draw(&dc, 0, CPoint(10, 0), ILD_NORMAL));
        EXPECT_TRUE(images.Draw(&dc, 0, CPoint(20, 0), ILD_TRANSPARENT));
    });
    EXPECT_EQ(At(image, 0, 0), kWhite);
    EXPECT_EQ(At(image, 2, 2), kGreen);
    EXPECT_EQ(At(image, 10, 0), kBlue);
    EXPECT_EQ(At(image, 12, 2), kRed);
    EXPECT_EQ(At(image, 20, 0), kWhite);

    // Replace keeps the count; a bad handle draws nothing.
    EXPECT_TRUE(images.Replace(2, &bitmap, nullptr));
    EXPECT_EQ(images.GetImageCount(), 3);
    // A mask bitmap clears where it is light, and only there: the magenta
    // corner stays.
    QImage light(12, 4, QImage::Format_RGB32);
    light.fill(Qt::black);
    for (int i = 0; i < 3; ++i)
        light.setPixelColor(i * 4 + 1, 1, Qt::white);
    CBitmap mask;
    ASSERT_TRUE(attach(mask, light));
    // With an explicit mask only the light pixel at (1,1) turns transparent. The mask colour no
    // longer applies, so the magenta corner is drawn.
    EXPECT_TRUE(images.Replace(1, &bitmap, &mask));
    const QImage masked = Draw([&](CDC& dc) { EXPECT_TRUE(images.Draw(&dc, 1, CPoint(0, 0), ILD_TRANSPARENT)); });
    EXPECT_EQ(At(masked, 1, 1), kWhite);
    EXPECT_EQ(At(masked, 2, 2), kRed);  // the strip's first image
    EXPECT_EQ(At(masked, 0, 0), RGB(255, 0, 255));
    HIMAGELIST gone = images.GetSafeHandle();
    images.DeleteImageList();
    // Once the list is deleted, its old handle reports zero images.
    EXPECT_EQ(ImageList_GetImageCount(gone), 0);
}

// A window that paints through WM_PAINT with a CPaintDC.
class PaintedWnd : public CWnd {
public:
    int paints = 0;
    RECT lastPaint{};

protected:
    // WM_PAINT is handled here, ahead of the base class. Every other message goes through
    // CWnd::WindowProc unchanged.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_PAINT)
            return CWnd::WindowProc(message, wParam, lParam);
        // CPaintDC brackets this painting. rcPaint holds the area being repainted, which the test
        // reads back through lastPaint.
        CPaintDC dc(this);
        ++paints;
        lastPaint = dc.m_ps.rcPaint;
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(&client, kGreen);
        CBrush red(kRed);
        CRect box(4, 4, 8, 8);
        dc.FillRect(&box, &red);
        return 0;
    }
};

TEST_F(DrawingTest, WindowsPaintThroughWmPaintAndRepaintWhatIsInvalidated)
{
    auto widget = std::make_unique<QWidget>();
    widget->resize(40, 30);
    // wnd is declared after widget, so it is destroyed first and never outlives the widget it is
    // attached to.
    PaintedWnd wnd;
    wnd.AttachWidget(widget.get(), false);
    // Showing the widget must reach WindowProc as WM_PAINT, and the paint count checked below
    // depends on that.
    ui::PaintThroughMessages(widget.get());
    widget->show();
    ui::testing::ProcessEvents();
    QImage shot = widget->grab().toImage();
    EXPECT_GE(wnd.paints, 1);
    EXPECT_EQ(At(shot, 20, 20), kGreen);
    EXPECT_EQ(At(shot, 5, 5), kRed);

    int before = wnd.paints;
    RECT part{0, 0, 10, 10};
    EXPECT_TRUE(InvalidateRect(wnd.GetSafeHwnd(), &part, TRUE));
    // UpdateWindow paints the invalid part at once, so the count has grown before the next line
    // runs. That repaint covers at most the 40-wide client area.
    EXPECT_TRUE(UpdateWindow(wnd.GetSafeHwnd()));
    EXPECT_GT(wnd.paints, before);
    EXPECT_LE(wnd.lastPaint.right, 40);

    // Outside a paint a paint DC draws nowhere and does not fail.
    CPaintDC outside(&wnd);
    CRect r(0, 0, 5, 5);
    outside.FillSolidRect(&r, kBlue);
    CClientDC client(&wnd);
    // A client DC reports the window's width, 40, as its horizontal resolution.
    EXPECT_EQ(client.GetDeviceCaps(HORZRES), 40);
    EXPECT_GT(client.GetTextExtent(u"x").cx, 0);
}

}  // namespace

#include "platform/ui/gdiplus.h"

namespace {

TEST_F(DrawingTest, GdiplusDrawsOffscreenWithAlphaAndCopiesOntoTheDc)
{
    using namespace Gdiplus;
    ULONG_PTR token = 0;
    GdiplusStartupInput input;
    ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
    GdiplusStartupInput wrong;
    wrong.GdiplusVersion = 2;
    ULONG_PTR other = 0;
    // Only the default version starts. Because this startup fails, its token is never shut down.
    EXPECT_EQ(GdiplusStartup(&other, &wrong, nullptr), UnsupportedGdiplusVersion);

    QImage image = Draw([](CDC& dc) {
        Graphics screen(dc.GetSafeHdc());
        ASSERT_EQ(screen.GetLastStatus(), Ok);
        // The bitmap is made compatible with the screen graphics, drawn in off screen, and copied
        // out at (10,10) by DrawImage at the end.
        Bitmap buffer(40, 40, &screen);
        Graphics g(&buffer);
        g.SetSmoothingMode(SmoothingModeHighQuality);
        SolidBrush white(Color(255, 255, 255, 255));
        g.FillRectangle(&white, 0, 0, 40, 40);
        // A red area under a half-transparent blue triangle.
        SolidBrush red(Color(255, 255, 0, 0));
        g.FillRectangle(&red, 0, 0, 20, 40);
        Point triangle[] = {Point(0, 0), Point(40, 0), Point(0, 40)};
        SolidBrush veil(Color(128, 0, 0, 255));
        // The veil covers the points where x + y < 40 within the buffer. Over red at alpha 128
        // that mixes to about 127 red and 128 blue, as checked below.
        EXPECT_EQ(g.FillPolygon(&veil, triangle, 3, FillModeAlternate), Ok);
        Pen blue(Color(255, 0, 0, 255), 1.0f);
        g.DrawLine(&blue, 0, 39, 39, 39);
        Font font(u"Arial", 7, FontStyleRegular, UnitPoint);
        SolidBrush black(Color(255, 0, 0, 0));
        EXPECT_EQ(g.DrawString(u"R9=57", -1, &font, PointF(22, 20), &black), Ok);
        // A null brush returns InvalidParameter, and the same status becomes the object's last
        // status.
        EXPECT_EQ(g.FillPolygon(nullptr, triangle, 3), InvalidParameter);
        EXPECT_EQ(g.GetLastStatus(), InvalidParameter);
        EXPECT_EQ(screen.DrawImage(&buffer, 10, 10, 40, 40), Ok);
    });
    // Shutdown comes after all Graphics and Bitmap objects inside the lambda are destroyed.
    GdiplusShutdown(token);
    // Blended where the veil covers, plain below it, the line opaque.
    COLORREF blended = At(image, 10 + 5, 10 + 5);
    EXPECT_NEAR(GetRValue(blended), 127, 3);
    EXPECT_NEAR(GetBValue(blended), 128, 3);
    // In buffer terms (15,35) lies below the triangle, since 15 + 35 > 40, and inside the red
    // strip, so it stays pure red. (30,35) lies outside both and stays white.
    EXPECT_EQ(At(image, 10 + 15, 10 + 35), RGB(255, 0, 0));
    EXPECT_EQ(At(image, 10 + 30, 10 + 35), RGB(255, 255, 255));
    COLORREF line = At(image, 10 + 30, 10 + 39);
    EXPECT_GT(GetBValue(line), 200);
    EXPECT_LT(GetRValue(line), 140);
    // The copy spans buffer x 22 to 39 and y 20 to 29, where the text starts, so some ink must be
    // there.
    EXPECT_FALSE(Ink(image.copy(32, 30, 18, 10)).isEmpty());
    EXPECT_EQ(At(image, 5, 5), kWhite);

    Bitmap none(0, 5);
    EXPECT_EQ(none.GetLastStatus(), InvalidParameter);
    // A null instance with a numeric resource id finds no bitmap. A Graphics made on that failed
    // bitmap reports InvalidParameter, and drawing with it then gives WrongState.
    Bitmap missing(nullptr, reinterpret_cast<const char16_t*>(static_cast<ULONG_PTR>(9154)));
    EXPECT_NE(missing.GetLastStatus(), Ok);
    Graphics onNothing(&missing);
    EXPECT_EQ(onNothing.GetLastStatus(), InvalidParameter);
    EXPECT_EQ(onNothing.DrawLine(nullptr, 0, 0, 1, 1), WrongState);
}

}  // namespace
