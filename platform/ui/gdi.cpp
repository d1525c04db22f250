/*
 * Keeps the records behind GDI handles and converts them to Qt drawing values. A handle is the
 * address of an Object record held in one process-wide map: the creation functions fill a record
 * and register it through Make, and Find looks it up. Select and Deselect count how many DCs hold
 * a record, so DeleteObject on a held object only marks it doomed and Forget runs on the last
 * Deselect. Stock objects and system-colour brushes are cached and flagged stock, so deleting them
 * does nothing. The MFC wrappers attach handles and are listed in Owners; FromHandle gives back
 * that owner or a temporary wrapper kept until the handle is forgotten.
 */
#include "platform/ui/gdi.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/ui/gdi_qt.h"
#include "platform/ui/qtutil.h"
#include "platform/ui/resources.h"

namespace ui::gdi {
namespace {

// The map is allocated with new and never destroyed, so lookups still work while static objects
// are being destroyed.
std::unordered_map<HGDIOBJ, std::unique_ptr<Object>>& Objects()
{
    static auto* objects = new std::unordered_map<HGDIOBJ, std::unique_ptr<Object>>;
    return *objects;
}

// The temporary objects of FromHandle, and the objects that own a handle.
std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>>& Temporaries()
{
    static auto* temp = new std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>>;
    return *temp;
}
// One wrapper per handle: the last one to Attach it wins, since a stock handle can be attached by
// several wrappers.
std::unordered_map<HGDIOBJ, CGdiObject*>& Owners()
{
    static auto* owners = new std::unordered_map<HGDIOBJ, CGdiObject*>;
    return *owners;
}

// Clearing the temporary wrapper's handle before erasing it makes its destructor's DeleteObject
// return FALSE at once instead of acting on the handle being removed.
void Forget(HGDIOBJ handle)
{
    auto& temp = Temporaries();
    if (auto it = temp.find(handle); it != temp.end()) {
        it->second->m_hObject = nullptr;
        temp.erase(it);
    }
    Objects().erase(handle);
}

}  // namespace

// A doomed record (deleted while still selected) is hidden here, so a deleted handle fails every
// lookup by handle.
Object* Find(HGDIOBJ handle)
{
    if (!handle)
        return nullptr;
    auto& objects = Objects();
    auto it = objects.find(handle);
    return it == objects.end() || it->second->doomed ? nullptr : it->second.get();
}

Object* Find(HGDIOBJ handle, Kind kind)
{
    Object* o = Find(handle);
    return o && o->kind == kind ? o : nullptr;
}

// Unlike Find, this returns doomed records too, so a DC that still has a deleted object selected
// can go on drawing with it.
Object* FindSelected(HGDIOBJ handle, Kind kind)
{
    if (!handle)
        return nullptr;
    auto& objects = Objects();
    auto it = objects.find(handle);
    return it == objects.end() || it->second->kind != kind ? nullptr : it->second.get();
}

// The record's own address becomes the handle, so handles are unique while their records live; a
// null handle is returned when the map cannot grow.
HGDIOBJ Make(std::unique_ptr<Object> object)
{
    try {
        HGDIOBJ handle = object.get();
        Objects().emplace(handle, std::move(object));
        return handle;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Unknown handles are ignored; each Select needs one Deselect to balance it.
void Select(HGDIOBJ handle)
{
    auto& objects = Objects();
    if (auto it = objects.find(handle); it != objects.end())
        ++it->second->selected;
}

// The count never goes below zero; releasing the last selection of a doomed record finishes the
// DeleteObject that was deferred.
void Deselect(HGDIOBJ handle)
{
    auto& objects = Objects();
    auto it = objects.find(handle);
    if (it == objects.end())
        return;
    Object& o = *it->second;
    if (o.selected > 0)
        --o.selected;
    if (o.selected == 0 && o.doomed)
        Forget(handle);
}

QPen ToQPen(const LOGPEN& pen)
{
    // The mask keeps only the line style and drops the other bits of lopnStyle.
    int style = static_cast<int>(pen.lopnStyle) & PS_STYLE_MASK;
    if (style == PS_NULL)
        return QPen(Qt::NoPen);
    QPen p(ToQColor(pen.lopnColor));
    // A negative width counts as 0.
    int width = std::max<int>(pen.lopnWidth.x, 0);
    // Widths 0 and 1 are one device pixel whatever the mapping.
    if (width <= 1) {
        p.setWidth(0);
        p.setCosmetic(true);
    } else {
        p.setWidth(width);
    }
    switch (style) {
    case PS_DASH: p.setStyle(Qt::DashLine); break;
    case PS_DOT: p.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: p.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: p.setStyle(Qt::DashDotDotLine); break;
    default: p.setStyle(Qt::SolidLine); break;
    }
    // Thin pens use flat caps; wider pens use round caps and joins.
    p.setCapStyle(width <= 1 ? Qt::FlatCap : Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Only BS_NULL and BS_HATCHED are told apart; every other style gives a solid brush of lbColor.
QBrush ToQBrush(const LOGBRUSH& brush)
{
    if (brush.lbStyle == BS_NULL)
        return QBrush(Qt::NoBrush);
    if (brush.lbStyle == BS_HATCHED) {
        Qt::BrushStyle s = Qt::HorPattern;
        switch (static_cast<int>(brush.lbHatch)) {
        case HS_VERTICAL: s = Qt::VerPattern; break;
        case HS_FDIAGONAL: s = Qt::FDiagPattern; break;
        case HS_BDIAGONAL: s = Qt::BDiagPattern; break;
        case HS_CROSS: s = Qt::CrossPattern; break;
        case HS_DIAGCROSS: s = Qt::DiagCrossPattern; break;
        // An unknown hatch code keeps the horizontal pattern.
        default: break;
        }
        return QBrush(ToQColor(brush.lbColor), s);
    }
    return QBrush(ToQColor(brush.lbColor));
}

QFont ToQFont(const LOGFONTW& lf)
{
    QFont font;
    // The face name ends at the first nul, or at LF_FACESIZE units when there is none.
    std::u16string face(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
    // Windows' dialog font names stand for the usual sans-serif face.
    if (face.empty() || face == u"MS Shell Dlg" || face == u"MS Shell Dlg 2" || face == u"MS Sans Serif" ||
        face == u"System")
        font.setStyleHint(QFont::SansSerif);
    else
        font.setFamily(ToQString(face));
    // Fixed pitch in the low two bits, or the FF_MODERN family in the high nibble, asks for a
    // monospace face.
    if ((lf.lfPitchAndFamily & 0x3) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN)
        font.setStyleHint(QFont::Monospace);
    // A negative height is the character height in pixels, a positive one is the cell height, and
    // zero gives 11 pixels.
    LONG height = lf.lfHeight;
    if (height < 0) {
        font.setPixelSize(std::max<LONG>(-height, 1));
    } else if (height > 0) {
        // A cell height: the character height is the cell less the leading.
        font.setPixelSize(std::max<LONG>(height, 1));
        QFontMetrics m(font);
        int cell = m.ascent() + m.descent();
        if (cell > 0)
            font.setPixelSize(std::max<int>(1, static_cast<int>(static_cast<long long>(height) * height / cell)));
    } else {
        font.setPixelSize(11);
    }
    // FW_DONTCARE (zero) becomes normal weight; other weights are clamped to 1..1000 and passed to
    // Qt as numbers.
    LONG weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<LONG>(lf.lfWeight, 1, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    if (lf.lfQuality == ANTIALIASED_QUALITY)
        font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QImage DecodeImage(const std::uint8_t* bytes, std::size_t size)
{
    QImage image;
    // Null, empty, or larger than loadFromData's int length all give a null image.
    if (!bytes || size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return image;
    if (!image.loadFromData(bytes, static_cast<int>(size)))
        return QImage();
    // Qt detects the format from the bytes; the result is always premultiplied ARGB32 or null.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace ui::gdi

using namespace ui::gdi;

namespace {

HGDIOBJ MakePen(const LOGPEN& pen)
{
    auto o = std::make_unique<Object>();
    o->kind = Kind::Pen;
    o->pen = pen;
    return Make(std::move(o));
}

HGDIOBJ MakeBrush(const LOGBRUSH& brush)
{
    auto o = std::make_unique<Object>();
    o->kind = Kind::Brush;
    o->brush = brush;
    return Make(std::move(o));
}

// The whole array is cleared first and at most LF_FACESIZE-1 units are copied, so the name always
// ends in a nul; longer names are cut short.
void SetFace(LOGFONTW& lf, std::u16string_view face)
{
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
    std::copy_n(face.begin(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
}

// The stock flag makes DeleteObject return TRUE without freeing. An unknown index returns null
// before anything is registered.
HGDIOBJ MakeStock(int index)
{
    auto o = std::make_unique<Object>();
    o->stock = true;
    auto brush = [&](COLORREF c, UINT style = BS_SOLID) {
        o->kind = Kind::Brush;
        o->brush.lbStyle = style;
        o->brush.lbColor = c;
    };
    auto pen = [&](COLORREF c, UINT style = PS_SOLID) {
        o->kind = Kind::Pen;
        o->pen.lopnStyle = style;
        o->pen.lopnColor = c;
    };
    switch (index) {
    case WHITE_BRUSH: brush(RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: brush(RGB(192, 192, 192)); break;
    case GRAY_BRUSH: brush(RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: brush(RGB(64, 64, 64)); break;
    case BLACK_BRUSH: brush(RGB(0, 0, 0)); break;
    case NULL_BRUSH: brush(0, BS_NULL); break;
    case DC_BRUSH: brush(RGB(255, 255, 255)); break;
    case WHITE_PEN: pen(RGB(255, 255, 255)); break;
    case BLACK_PEN: pen(RGB(0, 0, 0)); break;
    case NULL_PEN: pen(0, PS_NULL); break;
    case DC_PEN: pen(RGB(0, 0, 0)); break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
        o->kind = Kind::Font;
        o->font.lfHeight = -13;
        o->font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        // The fixed fonts ask for 13 pixels, monospace by pitch and by family.
        SetFace(o->font, u"Courier New");
        break;
    case SYSTEM_FONT:
        o->kind = Kind::Font;
        o->font.lfHeight = -13;
        o->font.lfWeight = FW_BOLD;
        // "System" is one of the names ToQFont maps to a sans-serif style hint.
        SetFace(o->font, u"System");
        break;
    case ANSI_VAR_FONT:
    case DEVICE_DEFAULT_FONT:
    case DEFAULT_GUI_FONT:
        o->kind = Kind::Font;
        o->font.lfHeight = -11;
        SetFace(o->font, u"MS Shell Dlg");
        break;
    default:
        return nullptr;
    }
    return Make(std::move(o));
}

// A null image gives a null handle, so a failed decode or allocation surfaces as a failed create.
HBITMAP MakeBitmap(QImage image)
{
    if (image.isNull())
        return nullptr;
    auto o = std::make_unique<Object>();
    o->kind = Kind::Bitmap;
    o->image = std::move(image);
    return static_cast<HBITMAP>(Make(std::move(o)));
}

HRGN MakeRegion(QRegion region)
{
    auto o = std::make_unique<Object>();
    o->kind = Kind::Region;
    o->region = std::move(region);
    return static_cast<HRGN>(Make(std::move(o)));
}

// Swapped corners are normalised and right/bottom are exclusive. For example, (10,20,0,5) gives
// origin (0,5) and size 10x15.
QRect RectOf(int left, int top, int right, int bottom)
{
    return QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                 QSize(std::abs(right - left), std::abs(bottom - top)));
}

int RegionKind(const QRegion& r) { return r.isEmpty() ? NULLREGION : r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION; }

}  // namespace

HPEN CreatePen(int style, int width, COLORREF colour)
{
    LOGPEN pen;
    pen.lopnStyle = static_cast<UINT>(style);
    pen.lopnWidth.x = width;
    pen.lopnColor = colour;
    return static_cast<HPEN>(MakePen(pen));
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    LOGBRUSH brush;
    brush.lbColor = colour;
    return static_cast<HBRUSH>(MakeBrush(brush));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF colour)
{
    LOGBRUSH brush;
    brush.lbStyle = BS_HATCHED;
    brush.lbColor = colour;
    brush.lbHatch = static_cast<ULONG_PTR>(hatch);
    return static_cast<HBRUSH>(MakeBrush(brush));
}

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font)
        return nullptr;
    auto o = std::make_unique<Object>();
    o->kind = Kind::Font;
    o->font = *font;
    // Forcing the last unit to nul keeps an unterminated caller name from running past the array.
    o->font.lfFaceName[LF_FACESIZE - 1] = u'\0';
    return static_cast<HFONT>(Make(std::move(o)));
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) { return MakeRegion(QRegion(RectOf(left, top, right, bottom))); }

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    return MakeRegion(QRegion(RectOf(left, top, right, bottom), QRegion::Ellipse));
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode)
{
    Object* d = Find(destination, Kind::Region);
    Object* a = Find(source1, Kind::Region);
    // RGN_COPY reuses the first source as the second, so source2 may be null in that mode.
    Object* b = mode == RGN_COPY ? a : Find(source2, Kind::Region);
    if (!d || !a || !b)
        return RGN_ERROR;
    // The result is built apart from the destination and assigned last, so the destination may
    // also be a source; an unknown mode leaves it untouched.
    QRegion r;
    switch (mode) {
    case RGN_AND: r = a->region.intersected(b->region); break;
    case RGN_OR: r = a->region.united(b->region); break;
    case RGN_XOR: r = a->region.xored(b->region); break;
    case RGN_DIFF: r = a->region.subtracted(b->region); break;
    case RGN_COPY: r = a->region; break;
    default: return RGN_ERROR;
    }
    d->region = r;
    return RegionKind(r);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    Object* r = Find(region, Kind::Region);
    return r && r->region.contains(QPoint(x, y));
}

HBITMAP LoadBitmapW(UINT id)
{
    const ui::ImageResource* res = ui::FindImageResource(ui::ImageKind::Bitmap, id);
    if (!res)
        return nullptr;
    // A bitmap resource is decoded once: the bitmaps made of it share the
    // image until one of them is drawn into.
    static std::unordered_map<const ui::ImageResource*, QImage> decoded;
    auto it = decoded.find(res);
    if (it == decoded.end()) {
        QImage image = DecodeImage(res->bytes.data(), res->bytes.size());
        if (image.isNull())
            return nullptr;
        it = decoded.emplace(res, std::move(image)).first;
    }
    return MakeBitmap(it->second);
}

HGDIOBJ GetStockObject(int index)
{
    // Each index maps to one handle for the life of the process; unknown indices are not stored
    // and return null each time.
    static std::unordered_map<int, HGDIOBJ>* stock = new std::unordered_map<int, HGDIOBJ>;
    auto it = stock->find(index);
    if (it != stock->end())
        return it->second;
    HGDIOBJ h = MakeStock(index);
    if (h)
        stock->emplace(index, h);
    return h;
}

BOOL DeleteObject(HGDIOBJ handle)
{
    // Null, unknown or already doomed handles fail here with FALSE.
    Object* o = Find(handle);
    if (!o)
        return FALSE;
    if (o->stock)
        return TRUE;
    // Windows refuses an object that a DC still has selected and so loses
    // it; here it goes when the DC lets it go.
    if (o->selected > 0) {
        o->doomed = true;
        return TRUE;
    }
    Forget(handle);
    return TRUE;
}

int GetObjectW(HGDIOBJ handle, int size, void* buffer)
{
    Object* o = Find(handle);
    if (!o)
        return 0;
    // A null buffer asks for the size only; a buffer smaller than the structure gets 0 and nothing
    // is copied.
    auto copy = [&](const auto& value) -> int {
        int n = static_cast<int>(sizeof(value));
        if (!buffer)
            return n;
        if (size < n)
            return 0;
        std::memcpy(buffer, &value, sizeof(value));
        return n;
    };
    switch (o->kind) {
    case Kind::Pen: return copy(o->pen);
    case Kind::Brush: return copy(o->brush);
    case Kind::Font: return copy(o->font);
    case Kind::Bitmap: {
        BITMAP bm;
        bm.bmWidth = o->image.width();
        bm.bmHeight = o->image.height();
        bm.bmWidthBytes = static_cast<LONG>(o->image.bytesPerLine());
        // Every bitmap reports 32 bits per pixel, whatever its source depth.
        bm.bmBitsPixel = 32;
        return copy(bm);
    }
    case Kind::Region: return 0;
    }
    return 0;
}

COLORREF GetSysColor(int index)
{
    // A fixed palette; indices without a case return 0, which is black.
    switch (index) {
    case COLOR_SCROLLBAR: return RGB(200, 200, 200);
    case COLOR_BACKGROUND: return RGB(0, 0, 0);
    case COLOR_ACTIVECAPTION: return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION: return RGB(191, 205, 219);
    case COLOR_MENU: return RGB(240, 240, 240);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(100, 100, 100);
    case COLOR_MENUTEXT:
    case COLOR_WINDOWTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_BTNTEXT:
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER: return RGB(180, 180, 180);
    case COLOR_INACTIVEBORDER: return RGB(244, 247, 252);
    case COLOR_APPWORKSPACE: return RGB(171, 171, 171);
    case COLOR_HIGHLIGHT: return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(240, 240, 240);
    case COLOR_BTNSHADOW: return RGB(160, 160, 160);
    case COLOR_GRAYTEXT: return RGB(109, 109, 109);
    case COLOR_INACTIVECAPTIONTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
    case COLOR_3DLIGHT: return RGB(227, 227, 227);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    default: return 0;
    }
}

HBRUSH GetSysColorBrush(int index)
{
    static std::unordered_map<int, HGDIOBJ>* brushes = new std::unordered_map<int, HGDIOBJ>;
    // Only the numeric range is checked, so an in-range index without a GetSysColor case gets a
    // black brush.
    if (index < COLOR_SCROLLBAR || index > COLOR_INFOBK)
        return nullptr;
    auto it = brushes->find(index);
    if (it != brushes->end())
        return static_cast<HBRUSH>(it->second);
    LOGBRUSH b;
    b.lbColor = GetSysColor(index);
    HGDIOBJ h = MakeBrush(b);
    // Marked stock so DeleteObject leaves the cached brush alive for later callers.
    if (Object* o = Find(h))
        o->stock = true;
    brushes->emplace(index, h);
    return static_cast<HBRUSH>(h);
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The 64-bit product cannot overflow for int inputs.
    long long p = static_cast<long long>(number) * numerator;
    // Rounded half away from zero, as Windows does.
    long long q = (std::abs(p) + std::abs(static_cast<long long>(denominator)) / 2) / std::abs(static_cast<long long>(denominator));
    if ((p < 0) != (denominator < 0))
        q = -q;
    if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min())
        return -1;
    return static_cast<int>(q);
}

// MFC's objects.

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    // Refuses a null handle and a wrapper that already holds one; the caller's handle is not
    // deleted on refusal.
    if (!object || m_hObject)
        return FALSE;
    m_hObject = object;
    Owners()[object] = this;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ h = m_hObject;
    if (h) {
        auto& owners = Owners();
        // The entry is erased only if it still names this wrapper, since a later Attach of the
        // same handle may have replaced it.
        if (auto it = owners.find(h); it != owners.end() && it->second == this)
            owners.erase(it);
    }
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // A temporary object over someone else's handle does not delete it.
    auto& temp = Temporaries();
    // A wrapper made by FromHandle owns nothing, so it returns FALSE and keeps the handle.
    if (auto it = temp.find(m_hObject); it != temp.end() && it->second.get() == this)
        return FALSE;
    // Detach runs before the global delete so the Owners entry is gone first; for a stock handle
    // the global call returns TRUE and frees nothing.
    return ::DeleteObject(Detach());
}

BOOL CGdiObject::CreateStockObject(int index) { return Attach(GetStockObject(index)); }

int CGdiObject::GetObject(int size, void* buffer) const { return GetObjectW(m_hObject, size, buffer); }

// Returns the attached owner first, then an existing temporary; otherwise it makes a wrapper of
// the class that matches the record's kind and keeps it in Temporaries until Forget drops the
// handle.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ handle)
{
    Object* o = Find(handle);
    if (!o)
        return nullptr;
    auto& owners = Owners();
    if (auto it = owners.find(handle); it != owners.end())
        return it->second;
    auto& temp = Temporaries();
    if (auto it = temp.find(handle); it != temp.end())
        return it->second.get();
    std::unique_ptr<CGdiObject> wrapper;
    switch (o->kind) {
    case Kind::Pen: wrapper = std::make_unique<CPen>(); break;
    case Kind::Brush: wrapper = std::make_unique<CBrush>(); break;
    case Kind::Font: wrapper = std::make_unique<CFont>(); break;
    case Kind::Bitmap: wrapper = std::make_unique<CBitmap>(); break;
    case Kind::Region: wrapper = std::make_unique<CRgn>(); break;
    }
    // The handle is set directly instead of through Attach, so the temporary never appears in
    // Owners.
    wrapper->m_hObject = handle;
    CGdiObject* raw = wrapper.get();
    temp.emplace(handle, std::move(wrapper));
    return raw;
}

BOOL CPen::CreatePen(int style, int width, COLORREF colour) { return Attach(::CreatePen(style, width, colour)); }

BOOL CPen::CreatePenIndirect(const LOGPEN* pen) { return pen && Attach(MakePen(*pen)); }

BOOL CBrush::CreateSolidBrush(COLORREF colour) { return Attach(::CreateSolidBrush(colour)); }

BOOL CBrush::CreateHatchBrush(int hatch, COLORREF colour) { return Attach(::CreateHatchBrush(hatch, colour)); }

BOOL CBrush::CreateSysColorBrush(int index)
{
    if (index < COLOR_SCROLLBAR || index > COLOR_INFOBK)
        return FALSE;
    return Attach(::CreateSolidBrush(GetSysColor(index)));
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) { return Attach(CreateFontIndirectW(font)); }

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, const char16_t* faceName)
{
    LOGFONTW lf;
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strikeOut;
    lf.lfCharSet = charSet;
    lf.lfOutPrecision = outPrecision;
    lf.lfClipPrecision = clipPrecision;
    lf.lfQuality = quality;
    lf.lfPitchAndFamily = pitchAndFamily;
    // Without a face name the LOGFONT's face is left as constructed.
    if (faceName)
        SetFace(lf, faceName);
    return CreateFontIndirect(&lf);
}

BOOL CFont::CreatePointFont(int pointSize, const char16_t* faceName, CDC*)
{
    LOGFONTW lf;
    // Tenths of a point to pixels at 96 to the inch, as a character height.
    lf.lfHeight = -MulDiv(pointSize, 96, 720);
    if (faceName)
        SetFace(lf, faceName);
    return CreateFontIndirect(&lf);
}

int CFont::GetLogFont(LOGFONTW* font) const { return GetObjectW(m_hObject, sizeof(LOGFONTW), font); }

BOOL CBitmap::LoadBitmap(UINT id) { return Attach(LoadBitmapW(id)); }

BOOL CBitmap::CreateCompatibleBitmap(CDC*, int width, int height)
{
    // The DC is not used; each side must be 1..32767, and the bitmap starts opaque black.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return FALSE;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return FALSE;
    image.fill(Qt::black);
    return Attach(MakeBitmap(std::move(image)));
}

BOOL CBitmap::CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits)
{
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return FALSE;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return FALSE;
    image.fill(Qt::black);
    // 32-bit rows (BGRA, top row first) are taken; other depths start black.
    if (bits && bitsPerPixel == 32) {
        const auto* p = static_cast<const std::uint8_t*>(bits);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, p += 4)
                image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
    }
    return Attach(MakeBitmap(std::move(image)));
}

int CBitmap::GetBitmap(BITMAP* bitmap) const { return GetObjectW(m_hObject, sizeof(BITMAP), bitmap); }

CSize CBitmap::GetBitmapDimension() const
{
    Object* o = Find(m_hObject, Kind::Bitmap);
    // The size in pixels of the image; an empty size when the handle is not a live bitmap.
    return o ? CSize(o->image.width(), o->image.height()) : CSize();
}

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom)
{
    return Attach(::CreateRectRgn(left, top, right, bottom));
}

BOOL CRgn::CreateRectRgnIndirect(LPCRECT rect)
{
    return rect && CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL CRgn::CreateEllipticRgn(int left, int top, int right, int bottom)
{
    return Attach(::CreateEllipticRgn(left, top, right, bottom));
}

int CRgn::CombineRgn(const CRgn* source1, const CRgn* source2, int mode)
{
    // A null CRgn passes a null handle, which fails the combine unless the mode is RGN_COPY, where
    // source2 is not read.
    return ::CombineRgn(static_cast<HRGN>(m_hObject), source1 ? static_cast<HRGN>(source1->m_hObject) : nullptr,
                        source2 ? static_cast<HRGN>(source2->m_hObject) : nullptr, mode);
}

BOOL CRgn::PtInRegion(int x, int y) const { return ::PtInRegion(static_cast<HRGN>(m_hObject), x, y); }

int CRgn::GetRgnBox(LPRECT rect) const
{
    Object* o = Find(m_hObject, Kind::Region);
    if (!o || !rect)
        return ERROR_REGION;
    QRect b = o->region.boundingRect();
    *rect = RECT{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
    return RegionKind(o->region);
}

namespace ui {

// Bytes that do not decode give a null handle.
HBITMAP CreateBitmapFromBytes(const std::uint8_t* bytes, std::size_t size) { return MakeBitmap(DecodeImage(bytes, size)); }

COLORREF GetBitmapPixel(HBITMAP bitmap, int x, int y)
{
    Object* o = Find(bitmap, Kind::Bitmap);
    // CLR_INVALID covers a handle that is not a live bitmap as well as a point outside the image.
    if (!o || !o->image.valid(x, y))
        return CLR_INVALID;
    return FromQColor(o->image.pixelColor(x, y));
}

}  // namespace ui
