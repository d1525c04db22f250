/*
 * Implements a GDI+ style drawing layer on Qt: startup tokens, fonts turned into pixel-sized
 * QFonts, images held as QImage, and a Graphics that draws through a QPainter. Graphics either
 * borrows the painter of a DC, saving its state and restoring it on destruction, or owns a painter
 * over an Image. Each drawing call first gets the painter through Ready and reports WrongState
 * when none is active. Only then does it check its arguments and pass any failure through Record.
 * Colours keep their alpha on the way to Qt.
 */
#include "platform/ui/gdiplus.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

#include "platform/ui/dc.h"
#include "platform/ui/gdi_qt.h"
#include "platform/ui/qtutil.h"
#include "platform/ui/resources.h"

namespace Gdiplus {
namespace {

// Function-local statics, so the lock and the token set are built on first use whatever the order
// of static initialisation.
std::mutex& TokenLock()
{
    static std::mutex lock;
    return lock;
}
std::set<ULONG_PTR>& Tokens()
{
    static std::set<ULONG_PTR> tokens;
    return tokens;
}

QColor ToQColor(const Color& c) { return QColor(c.GetR(), c.GetG(), c.GetB(), c.GetA()); }

}  // namespace

// Only version 1 is accepted and the output block is ignored. Tokens count up from 1, so two
// startups get 1 and then 2.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*)
{
    if (!token || !input)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    static std::atomic<ULONG_PTR> next{1};
    std::lock_guard<std::mutex> guard(TokenLock());
    *token = next++;
    Tokens().insert(*token);
    return Ok;
}

// An unknown or already shut-down token erases nothing.
void GdiplusShutdown(ULONG_PTR token)
{
    std::lock_guard<std::mutex> guard(TokenLock());
    Tokens().erase(token);
}

// Fonts.

Font::Font(const char16_t* family, REAL size, INT style, Unit unit)
    : family_(family ? family : u""), size_(size), style_(style), unit_(unit)
{
    // The negated test also catches NaN; the font keeps its fields but its status stays
    // InvalidParameter, which DrawString and MeasureString refuse.
    if (!(size > 0) || !std::isfinite(size))
        status_ = InvalidParameter;
}

Font::~Font() = default;

namespace {
// Converts the size to pixels at 96 to the inch, e.g. 12 points gives 12 * 96 / 72 = 16 px and 2
// mm gives 7.56, rounded to 8. Units not listed count as pixels, and the result is at least 1 px.
QFont ToQFont(const Font* font)
{
    QFont f;
    f.setFamily(ui::ToQString(font->GetFamily()));
    f.setStyleHint(QFont::SansSerif);
    double size = font->GetSize();
    // At 96 pixels to the inch.
    switch (font->GetUnit()) {
    case UnitPoint: size = size * 96.0 / 72.0; break;
    case UnitInch: size *= 96.0; break;
    case UnitDocument: size = size * 96.0 / 300.0; break;
    case UnitMillimeter: size = size * 96.0 / 25.4; break;
    default: break;
    }
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setBold(font->GetStyle() & FontStyleBold);
    f.setItalic(font->GetStyle() & FontStyleItalic);
    f.setUnderline(font->GetStyle() & FontStyleUnderline);
    f.setStrikeOut(font->GetStyle() & FontStyleStrikeout);
    return f;
}
}  // namespace

// Images.

struct Image::Data {
    QImage image;
};

Image::Image() : data_(std::make_unique<Data>()) {}
Image::~Image() = default;

// A null image reports 0 by 0.
UINT Image::GetWidth() const { return static_cast<UINT>(std::max(data_->image.width(), 0)); }
UINT Image::GetHeight() const { return static_cast<UINT>(std::max(data_->image.height(), 0)); }

Bitmap::Bitmap(INT width, INT height, Graphics*)
{
    // Each side must be 1 to 32767; the image starts fully transparent.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        status_ = InvalidParameter;
        return;
    }
    data_->image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (data_->image.isNull()) {
        status_ = OutOfMemory;
        return;
    }
    data_->image.fill(Qt::transparent);
}

Bitmap::Bitmap(HBITMAP bitmap, void*)
{
    // Only a live bitmap handle is taken; a deleted one leaves the status InvalidParameter and the
    // image null.
    ui::gdi::Object* o = ui::gdi::Find(bitmap, ui::gdi::Kind::Bitmap);
    if (!o) {
        status_ = InvalidParameter;
        return;
    }
    data_->image = o->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The name pointer carries a resource number, so values above 0xFFFF are refused as
// InvalidParameter. A resource that is found but does not decode gives UnknownImageFormat.
Bitmap::Bitmap(HINSTANCE, const char16_t* name)
{
    // Resources go by number here (MAKEINTRESOURCE).
    const auto number = reinterpret_cast<ULONG_PTR>(name);
    const ui::ImageResource* res =
        number <= 0xFFFF ? ui::FindImageResource(ui::ImageKind::Bitmap, static_cast<UINT>(number)) : nullptr;
    if (!res) {
        status_ = InvalidParameter;
        return;
    }
    data_->image = ui::gdi::DecodeImage(res->bytes.data(), res->bytes.size());
    if (data_->image.isNull())
        status_ = UnknownImageFormat;
}

// The status of GetPixel is dropped, so a point outside the image yields a default Color.
Color Bitmap::GetPixelColor(INT x, INT y) const
{
    Color c;
    GetPixel(x, y, &c);
    return c;
}

Status Bitmap::GetPixel(INT x, INT y, Color* colour) const
{
    // valid() also fails for every point of a null image.
    if (!colour || !data_->image.valid(x, y))
        return InvalidParameter;
    QColor q = data_->image.pixelColor(x, y);
    *colour = Color(static_cast<BYTE>(q.alpha()), static_cast<BYTE>(q.red()), static_cast<BYTE>(q.green()),
                    static_cast<BYTE>(q.blue()));
    return Ok;
}

// Graphics.

struct Graphics::Data {
    // painter is either the DC's borrowed painter or own's; saved is set only on the DC path.
    QPainter* painter = nullptr;
    std::unique_ptr<QPainter> own;
    bool saved = false;
};

// The save here and the restore in the destructor keep the pen, brush, font and hints this object
// sets from leaking into later GDI drawing on the same DC.
Graphics::Graphics(HDC dc) : data_(std::make_unique<Data>())
{
    CDC* d = CDC::FromHandle(dc);
    QPainter* p = d ? ui::gdi::PreparePainter(d) : nullptr;
    if (!p) {
        status_ = InvalidParameter;
        return;
    }
    data_->painter = p;
    p->save();
    data_->saved = true;
}

// The owned painter paints on the Image's QImage until this Graphics is destroyed, so the Image
// must live at least that long.
Graphics::Graphics(Image* image) : data_(std::make_unique<Data>())
{
    if (!image || !image->GetData() || image->GetData()->image.isNull()) {
        status_ = InvalidParameter;
        return;
    }
    data_->own = std::make_unique<QPainter>(&image->GetData()->image);
    data_->painter = data_->own.get();
}

Graphics::~Graphics()
{
    // When the DC's painter has already ended, the restore is skipped.
    if (data_->saved && data_->painter && data_->painter->isActive())
        data_->painter->restore();
}

namespace {
// The hints and composition mode are set again before every call because a borrowed painter may
// have been changed by other drawing in between.
QPainter* Ready(Graphics::Data* d, SmoothingMode mode)
{
    QPainter* p = d->painter;
    if (!p || !p->isActive())
        return nullptr;
    bool smooth = mode == SmoothingModeHighQuality || mode == SmoothingModeAntiAlias;
    p->setRenderHint(QPainter::Antialiasing, smooth);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return p;
}

QPen ToQPen(const Pen* pen)
{
    // Flat caps end a line exactly at its endpoints; the width is in pixels.
    QPen p(ToQColor(pen->GetColor()));
    p.setWidthF(pen->GetWidth());
    p.setCapStyle(Qt::FlatCap);
    return p;
}
}  // namespace

Status Graphics::SetSmoothingMode(SmoothingMode mode)
{
    if (mode == SmoothingModeInvalid)
        return Record(InvalidParameter);
    // Stored only; Ready applies it on the next drawing call.
    smoothing_ = mode;
    return Ok;
}

Status Graphics::Clear(const Color& colour)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    p->save();
    // Source mode replaces pixels, alpha included, instead of blending, so a transparent Color
    // clears an image to transparent.
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->fillRect(QRect(QPoint(0, 0), QSize(p->device()->width(), p->device()->height())), ToQColor(colour));
    p->restore();
    return Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y)
{
    if (!image)
        return Record(InvalidParameter);
    // Draws at the image's own size.
    return DrawImage(image, x, y, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()));
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    if (!image || !image->GetData() || image->GetData()->image.isNull())
        return Record(InvalidParameter);
    // The image is scaled to fit width by height.
    p->drawImage(QRect(x, y, width, height), image->GetData()->image);
    return Ok;
}

Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2)
{
    return DrawLine(pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
}

Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    // Because Ready is checked first, a null pen with no painter reports WrongState, not
    // InvalidParameter.
    if (!pen)
        return Record(InvalidParameter);
    p->setPen(ToQPen(pen));
    p->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    return Ok;
}

Status Graphics::DrawLines(const Pen* pen, const Point* points, INT count)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    // A line needs at least two points.
    if (!pen || !points || count < 2)
        return Record(InvalidParameter);
    QPolygonF poly;
    for (INT i = 0; i < count; ++i)
        poly << QPointF(points[i].X, points[i].Y);
    p->setPen(ToQPen(pen));
    p->drawPolyline(poly);
    return Ok;
}

// drawPolygon joins the last point back to the first; the brush is cleared so only the outline is
// drawn.
Status Graphics::DrawPolygon(const Pen* pen, const Point* points, INT count)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    if (!pen || !points || count < 2)
        return Record(InvalidParameter);
    QPolygonF poly;
    for (INT i = 0; i < count; ++i)
        poly << QPointF(points[i].X, points[i].Y);
    p->setPen(ToQPen(pen));
    p->setBrush(Qt::NoBrush);
    p->drawPolygon(poly);
    return Ok;
}

namespace {
// Only the brush's solid colour is used. Winding fills every enclosed area, while alternate leaves
// holes where the outline crosses itself.
Status Fill(QPainter* p, const Brush* brush, const QPolygonF& poly, FillMode mode)
{
    QPainterPath path;
    path.addPolygon(poly);
    path.closeSubpath();
    path.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    p->fillPath(path, ToQColor(brush->GetColor()));
    return Ok;
}
}  // namespace

Status Graphics::FillPolygon(const Brush* brush, const Point* points, INT count, FillMode mode)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    // An area needs at least three points.
    if (!brush || !points || count < 3)
        return Record(InvalidParameter);
    QPolygonF poly;
    for (INT i = 0; i < count; ++i)
        poly << QPointF(points[i].X, points[i].Y);
    return Fill(p, brush, poly, mode);
}

Status Graphics::FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    if (!brush || !points || count < 3)
        return Record(InvalidParameter);
    QPolygonF poly;
    for (INT i = 0; i < count; ++i)
        poly << QPointF(points[i].X, points[i].Y);
    return Fill(p, brush, poly, mode);
}

Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height)
{
    return FillRectangle(brush, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                         static_cast<REAL>(height));
}

Status Graphics::FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    // A zero width or height is allowed and draws nothing; negative sizes are refused.
    if (!brush || width < 0 || height < 0)
        return Record(InvalidParameter);
    p->fillRect(QRectF(x, y, width, height), ToQColor(brush->GetColor()));
    return Ok;
}

Status Graphics::DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    // Unlike FillRectangle, the size is not checked.
    if (!pen)
        return Record(InvalidParameter);
    p->setPen(ToQPen(pen));
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRectF(x, y, width, height));
    return Ok;
}

Status Graphics::FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    if (!brush)
        return Record(InvalidParameter);
    // Clearing the pen keeps an outline off the fill; the painter keeps no pen afterwards.
    p->setPen(Qt::NoPen);
    p->setBrush(ToQColor(brush->GetColor()));
    p->drawEllipse(QRectF(x, y, width, height));
    return Ok;
}

Status Graphics::DrawEllipse(const Pen* pen, INT x, INT y, INT width, INT height)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    if (!pen)
        return Record(InvalidParameter);
    p->setPen(ToQPen(pen));
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(QRectF(x, y, width, height));
    return Ok;
}

namespace {
QString TextOf(const char16_t* text, INT length)
{
    if (!text)
        return QString();
    // A negative length means the text ends at its terminator, e.g. -1 with "abc" gives 3
    // characters.
    std::size_t n = length < 0 ? std::char_traits<char16_t>::length(text) : static_cast<std::size_t>(length);
    return ui::ToQString(std::u16string_view(text, n));
}
}  // namespace

Status Graphics::DrawString(const char16_t* text, INT length, const Font* font, const PointF& origin, const Brush* brush)
{
    QPainter* p = Ready(data_.get(), smoothing_);
    if (!p)
        return Record(WrongState);
    if (!text || !font || !brush || font->GetLastStatus() != Ok)
        return Record(InvalidParameter);
    QFont f = ToQFont(font);
    p->setFont(f);
    p->setPen(ToQColor(brush->GetColor()));
    QFontMetricsF m(f, p->device());
    // origin is the text's top left, but drawText takes the baseline, so the ascent is added: an
    // ascent of 13 at y = 10 puts the baseline at 23.
    p->drawText(QPointF(origin.X, origin.Y + m.ascent()), TextOf(text, length));
    return Ok;
}

Status Graphics::MeasureString(const char16_t* text, INT length, const Font* font, const PointF& origin,
                               RectF* bounds) const
{
    if (!text || !font || !bounds || font->GetLastStatus() != Ok)
        return Record(InvalidParameter);
    // Needs no painter, so it works even when drawing would fail; the metrics are the font's
    // default ones, not those of a device. The width is the horizontal advance and the height is
    // the line height.
    QFontMetricsF m(ToQFont(font));
    *bounds = RectF(origin.X, origin.Y, static_cast<REAL>(m.horizontalAdvance(TextOf(text, length))),
                    static_cast<REAL>(m.height()));
    return Ok;
}

}  // namespace Gdiplus
