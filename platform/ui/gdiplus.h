// The part of GDI+ that the editor's drawings use: graphics over a device
// context or a bitmap, colours with alpha, solid brushes, pens, fonts in
// points, polygons, lines, rectangles, images and strings. A failed call
// leaves its status in the graphics (GetLastStatus) and draws nothing.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/gdi.h"
#include "platform/win/types.h"

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;

// Every drawing call returns one of these codes. Ok is zero, so any other value means the call
// failed, and Graphics keeps the latest failure for GetLastStatus.
enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
};

// GetSmoothingMode reports whatever value the graphics last stored. A new Graphics starts at
// SmoothingModeDefault.
enum SmoothingMode {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

// Alternate fills a region only where a ray crosses the outline an odd number of times. Winding
// fills wherever the outline circles the point. FillPolygon uses Alternate unless told otherwise.
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };

enum Unit {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

// These are bit flags that can be ORed together: Bold | Italic is 3, the same as
// FontStyleBoldItalic, and underline or strikeout can be added on top. Font keeps the style as an
// INT so such combinations fit.
enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

using DebugEventProc = void (*)(int level, char* message);

// The defaults ask for version 1 with no debug callback, which is the only version GdiplusStartup
// accepts.
struct GdiplusStartupInput {
    UINT GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

// Version 1 only; the token goes back to GdiplusShutdown.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

// Packs alpha, red, green and blue into one 32-bit ARGB value, with alpha in the top byte. A
// default-constructed Color is opaque black.
class Color {
public:
    Color() = default;
    // Without an alpha argument the colour is fully opaque (alpha 255).
    Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
    // Marked explicit, so a bare DWORD or COLORREF never turns into a Color without the caller
    // asking.
    explicit Color(ARGB argb) : argb_(argb) {}
    static constexpr ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        // For example, MakeARGB(128, 255, 0, 16) gives 0x80FF0010.
        return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
    }
    // Each getter shifts its byte into the lowest position, and the BYTE cast drops the higher
    // bytes.
    BYTE GetA() const { return static_cast<BYTE>(argb_ >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(argb_ >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(argb_ >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(argb_); }
    ARGB GetValue() const { return argb_; }
    // Drops alpha. COLORREF puts red in the low byte, the reverse of the ARGB layout, so the
    // channels are repacked one by one rather than the value being copied.
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
    // The result is always opaque; any alpha the colour had before is discarded.
    void SetFromCOLORREF(COLORREF c) { argb_ = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }

private:
    ARGB argb_ = MakeARGB(255, 0, 0, 0);
};

struct Point {
    Point() = default;
    Point(INT px, INT py) : X(px), Y(py) {}
    INT X = 0;
    INT Y = 0;
};

struct PointF {
    PointF() = default;
    PointF(REAL px, REAL py) : X(px), Y(py) {}
    REAL X = 0;
    REAL Y = 0;
};

// Position plus width and height, unlike RECT, which stores right and bottom edges.
struct Rect {
    Rect() = default;
    Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
    INT X = 0;
    INT Y = 0;
    INT Width = 0;
    INT Height = 0;
};

struct RectF {
    RectF() = default;
    RectF(REAL x, REAL y, REAL width, REAL height) : X(x), Y(y), Width(width), Height(height) {}
    REAL X = 0;
    REAL Y = 0;
    REAL Width = 0;
    REAL Height = 0;
};

// GetLastStatus here is always Ok. Each subclass decides which colour it paints with.
class Brush {
public:
    virtual ~Brush() = default;
    Status GetLastStatus() const { return Ok; }
    virtual Color GetColor() const = 0;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& colour) : colour_(colour) {}
    Color GetColor() const override { return colour_; }
    // Setting the colour cannot fail.
    Status SetColor(const Color& colour)
    {
        colour_ = colour;
        return Ok;
    }

private:
    Color colour_;
};

class Pen {
public:
    // The width defaults to 1.0. Constructing a pen never fails, so GetLastStatus is always Ok.
    explicit Pen(const Color& colour, REAL width = 1.0f) : colour_(colour), width_(width) {}
    Color GetColor() const { return colour_; }
    REAL GetWidth() const { return width_; }
    Status GetLastStatus() const { return Ok; }

private:
    Color colour_;
    REAL width_;
};

// Size is counted in the given unit, points by default. Copying is deleted, so each Font object
// stands alone, and its status is whatever the constructor stored.
class Font {
public:
    Font(const char16_t* family, REAL size, INT style = FontStyleRegular, Unit unit = UnitPoint);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    REAL GetSize() const { return size_; }
    Unit GetUnit() const { return unit_; }
    INT GetStyle() const { return style_; }
    const std::u16string& GetFamily() const { return family_; }
    Status GetLastStatus() const { return status_; }

private:
    std::u16string family_;
    REAL size_;
    INT style_;
    Unit unit_;
    Status status_ = Ok;
};

class Graphics;

// An image of pixels (32-bit with alpha).
class Image {
public:
    // The virtual destructor lets a Bitmap be deleted through an Image pointer.
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    UINT GetWidth() const;
    UINT GetHeight() const;
    Status GetLastStatus() const { return status_; }
    struct Data;
    // Returns the raw pointer; the image keeps ownership of its Data.
    Data* GetData() const { return data_.get(); }

protected:
    // Protected, so images are only made through subclasses such as Bitmap.
    Image();
    std::unique_ptr<Data> data_;
    Status status_ = Ok;
};

class Bitmap : public Image {
public:
    // A transparent bitmap of the size (the graphics only gives the
    // resolution, which is 96 dpi here).
    Bitmap(INT width, INT height, Graphics* target = nullptr);
    // A copy of a GDI bitmap's pixels.
    Bitmap(HBITMAP bitmap, void* palette);
    // A bitmap resource of the program, by number (MAKEINTRESOURCE).
    Bitmap(HINSTANCE instance, const char16_t* name);
    // Not GDI+: the pixel at a point (tests).
    Color GetPixelColor(INT x, INT y) const;
    // Writes the pixel through the out-parameter and returns the call's status.
    Status GetPixel(INT x, INT y, Color* colour) const;
};

// Draws onto a device context or an image. It cannot be copied and owns its Data.
class Graphics {
public:
    explicit Graphics(HDC dc);
    explicit Graphics(Image* image);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return smoothing_; }
    Status GetLastStatus() const { return status_; }

    Status Clear(const Color& colour);
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, const Rect& rect) { return DrawImage(image, rect.X, rect.Y, rect.Width, rect.Height); }
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);
    Status DrawLine(const Pen* pen, const Point& a, const Point& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
    // This float overload is chosen only when REAL arguments are passed; plain integers pick the
    // INT overload.
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status DrawLines(const Pen* pen, const Point* points, INT count);
    Status DrawPolygon(const Pen* pen, const Point* points, INT count);
    Status FillPolygon(const Brush* brush, const Point* points, INT count, FillMode mode = FillModeAlternate);
    Status FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode = FillModeAlternate);
    Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
    Status FillRectangle(const Brush* brush, const RectF& rect)
    {
        return FillRectangle(brush, rect.X, rect.Y, rect.Width, rect.Height);
    }
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height);
    Status FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height);
    Status DrawEllipse(const Pen* pen, INT x, INT y, INT width, INT height);
    // The string from the point as the layout's top-left corner; length -1
    // up to the terminating zero.
    Status DrawString(const char16_t* text, INT length, const Font* font, const PointF& origin, const Brush* brush);
    // Declared const, which is why status_ is mutable and Record is const.
    Status MeasureString(const char16_t* text, INT length, const Font* font, const PointF& origin, RectF* bounds) const;

    struct Data;

private:
    std::unique_ptr<Data> data_;
    SmoothingMode smoothing_ = SmoothingModeDefault;
    // Mutable so that const calls such as MeasureString can still record a failure.
    mutable Status status_ = Ok;
    // Stores only failures, so a later successful call does not wipe out an earlier error. If
    // DrawLine returns InvalidParameter and then Clear returns Ok, GetLastStatus still reports
    // InvalidParameter.
    Status Record(Status s) const
    {
        if (s != Ok)
            status_ = s;
        return s;
    }
};

}  // namespace Gdiplus
