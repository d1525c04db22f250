/*
 * Implements a GDI-style device context on top of QPainter. CDC keeps its selected pen, brush,
 * font and bitmap handles, along with its text, background and mapping attributes, in a private
 * State. Each drawing call first runs State::Prepare, which pushes the current mapping, pen and
 * brush into the painter. A CDC draws on a painter given by the caller, on an owned painter on a
 * widget, on a scratch image, or on a bitmap selected into a memory DC. A registry keyed by HDC
 * lets the free Win32-style functions find the CDC behind a handle, and GetDC and BeginPaint keep
 * their DCs alive in a second map until ReleaseDC or EndPaint. An application-wide event filter
 * turns the paint events of widgets that opted in into WM_PAINT sends, recording the widget and
 * its dirty rectangle on a stack that CPaintDC reads.
 */
#include "platform/ui/dc.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/com/olectl.h"
#include "platform/ui/gdi_qt.h"
#include "platform/ui/picture_render.h"
#include "platform/ui/qtutil.h"
#include "platform/ui/widget_data.h"
#include "platform/ui/wnd.h"
#include "platform/win/text.h"

using namespace ui::gdi;

namespace {

// Maps each handle currently attached to a CDC back to that CDC; AttachPainter adds and removes
// entries and FromHandle reads them. The map is allocated once and never deleted, so lookups made
// late in program shutdown still reach a valid map.
std::unordered_map<HDC, CDC*>& LiveDCs()
{
    static auto* dcs = new std::unordered_map<HDC, CDC*>;
    return *dcs;
}

// The paint being delivered to a window: its widget and the part to paint.
struct PaintContext {
    QWidget* widget;
    QRect rect;
};
// Stack of paints in progress, innermost last; PaintFilter pushes an entry around each WM_PAINT
// send, and CPaintDC searches it from the back.
std::vector<PaintContext>& Paints()
{
    static std::vector<PaintContext> paints;
    return paints;
}

// Normalises the corners so that reversed coordinates still give a positive size, with right and
// bottom exclusive: (10, 20, 4, 8) becomes the rectangle at (4, 8) of size 6×12.
QRect ToQRect(int left, int top, int right, int bottom)
{
    return QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                 QSize(std::abs(right - left), std::abs(bottom - top)));
}

// Uses left plus width rather than QRect::right(), which is one less, so right and bottom come
// back exclusive: a 6×12 rectangle at (4, 8) gives {4, 8, 10, 20}.
RECT FromQRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

int RegionKind(const QRegion& r) { return r.isEmpty() ? NULLREGION : r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION; }

QWidget* WidgetOf(const CWnd* wnd) { return wnd ? wnd->GetWidget() : nullptr; }

}  // namespace

// Everything a CDC holds behind its handle: the painter it draws with, whether owned or not, a
// scratch image, the memory DC bookkeeping, and the painter transform and clip as they were when
// the painter was attached, which DeleteDC and SelectClipRgn go back to.
struct CDC::State {
    // The painter that drawing calls use; it either points at own or at a painter owned by the
    // caller.
    QPainter* painter = nullptr;
    // Set only when this DC created its painter; DeleteDC ends and destroys only this one.
    std::unique_ptr<QPainter> own;
    // The image UseScratchSurface paints on when there is no widget painter to use.
    QImage scratch;
    // Set by CreateCompatibleDC; SelectObject accepts a bitmap only while this is true.
    bool memory = false;
    // The 1×1 bitmap that CreateCompatibleDC selects first; DeleteDC deletes it.
    HGDIOBJ defaultBitmap = nullptr;
    // Painter transform at attach time; every mapping is composed onto it.
    QTransform base;
    bool baseClip = false;
    QRegion baseClipRegion;

    // The part of the state that SaveDC copies and RestoreDC brings back. Each copy in saved has
    // its handles passed to Select by Hold, and they are passed to Deselect by Release when the
    // copy is dropped.
    struct Attributes {
        HGDIOBJ pen = nullptr;
        HGDIOBJ brush = nullptr;
        HGDIOBJ font = nullptr;
        HGDIOBJ bitmap = nullptr;
        COLORREF text = RGB(0, 0, 0);
        COLORREF bk = RGB(255, 255, 255);
        int bkMode = OPAQUE;
        UINT align = TA_LEFT | TA_TOP;
        int polyFill = ALTERNATE;
        int stretch = BLACKONWHITE;
        // Current position used by MoveTo, LineTo and text drawn with TA_UPDATECP.
        QPoint pos;
        int mapMode = MM_TEXT;
        QPoint viewportOrg;
        QPoint windowOrg;
        QSize windowExt{1, 1};
        QSize viewportExt{1, 1};
    };
    Attributes a;
    // SaveDC stack; its size is the level number that SaveDC returns.
    std::vector<Attributes> saved;

    // Calls Select on each non-null handle in the given attributes; it is paired one for one with
    // Release, so every stored copy balances its own selections.
    void Hold(const Attributes& at)
    {
        for (HGDIOBJ h : {at.pen, at.brush, at.font, at.bitmap})
            if (h)
                Select(h);
    }
    void Release(const Attributes& at)
    {
        for (HGDIOBJ h : {at.pen, at.brush, at.font, at.bitmap})
            if (h)
                Deselect(h);
    }

    // Builds the logical-to-device transform, device = viewportOrg + (viewportExt / windowExt) ×
    // (logical − windowOrg). Example under MM_LOMETRIC with both origins at 0: window 254×254 and
    // viewport 96×−96, so logical (254, 254) maps to device (96, −96). Under MM_TEXT the scale is
    // forced to 1 and only the origins apply.
    QTransform Mapping() const
    {
        QTransform m;
        // A zero window extent falls back to a scale of 1 instead of dividing by zero.
        double sx = a.windowExt.width() ? static_cast<double>(a.viewportExt.width()) / a.windowExt.width() : 1.0;
        double sy = a.windowExt.height() ? static_cast<double>(a.viewportExt.height()) / a.windowExt.height() : 1.0;
        if (a.mapMode == MM_TEXT)
            sx = sy = 1.0;
        m.translate(a.viewportOrg.x(), a.viewportOrg.y());
        m.scale(sx, sy);
        m.translate(-a.windowOrg.x(), -a.windowOrg.y());
        return m;
    }

    // Sets the painter up for a drawing call; false without a surface.
    bool Prepare(bool withPen = true, bool withBrush = true)
    {
        if (!painter || !painter->isActive())
            return false;
        // Reapplied on every call because clip changes and restores elsewhere alter the painter
        // transform, and the DC's mapping may have changed since. The logical mapping is applied
        // first, then the base transform.
        painter->setTransform(Mapping() * base);
        // Drawing is aliased whatever the painter was set to before.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        Object* p = FindSelected(a.pen, Kind::Pen);
        Object* b = FindSelected(a.brush, Kind::Brush);
        // A call that asks for no pen, or whose pen handle is not found, draws with Qt::NoPen, so
        // its shape gets no outline; the brush works the same way.
        painter->setPen(withPen && p ? ToQPen(p->pen) : QPen(Qt::NoPen));
        painter->setBrush(withBrush && b ? ToQBrush(b->brush) : QBrush(Qt::NoBrush));
        return true;
    }

    QFont Font() const
    {
        // Without a selected font, a LOGFONTW with height −11 is converted instead.
        Object* f = FindSelected(a.font, Kind::Font);
        LOGFONTW lf;
        if (f)
            lf = f->font;
        else
            lf.lfHeight = -11;
        return ToQFont(lf);
    }

    QFontMetrics Metrics() const
    {
        // Metrics are taken against the painter's device so that widths match what will be drawn
        // there.
        if (painter && painter->isActive() && painter->device())
            return QFontMetrics(Font(), painter->device());
        return QFontMetrics(Font());
    }

    // Returns the image only when the painter's device is a QImage. GetPixel, StretchBlt sources
    // and the XOR focus rectangle need direct pixel access and fall back or fail otherwise.
    QImage* Surface() const
    {
        if (!painter || !painter->isActive() || !painter->device())
            return nullptr;
        if (painter->device()->devType() == QInternal::Image)
            return static_cast<QImage*>(painter->device());
        return nullptr;
    }

    // Empty when no active painter has a device, so GetDeviceCaps reports zero resolution.
    QSize DeviceSize() const
    {
        if (painter && painter->isActive() && painter->device())
            return QSize(painter->device()->width(), painter->device()->height());
        return QSize();
    }
};

// Reaches the private m_state for code outside the class; PreparePainter uses it.
struct CDCAccess {
    static CDC::State& Of(CDC* dc) { return *dc->m_state; }
};

// A new DC starts with the stock black pen, white brush and default GUI font, held through Hold so
// that the destructor's Release balances them. It has no painter until one is attached.
CDC::CDC() : m_state(std::make_unique<State>())
{
    m_state->a.pen = GetStockObject(BLACK_PEN);
    m_state->a.brush = GetStockObject(WHITE_BRUSH);
    m_state->a.font = GetStockObject(DEFAULT_GUI_FONT);
    m_state->Hold(m_state->a);
}

CDC::CDC(QPainter* painter) : CDC() { AttachPainter(painter); }

// DeleteDC unwinds any SaveDC levels first, each releasing its own copy, so the final Release only
// balances the current attributes.
CDC::~CDC()
{
    DeleteDC();
    m_state->Release(m_state->a);
}

// Re-registers the DC under the handle of the new painter. The old entry is removed only if it
// still points at this DC, which leaves in place a newer DC registered under the same handle. For
// an active painter, its transform and clip are recorded as the base that mappings build on.
void CDC::AttachPainter(QPainter* painter)
{
    auto& live = LiveDCs();
    if (m_hDC) {
        auto it = live.find(m_hDC);
        if (it != live.end() && it->second == this)
            live.erase(it);
    }
    m_state->painter = painter;
    m_hDC = painter ? ui::HandleFromPainter(painter) : nullptr;
    if (painter && painter->isActive()) {
        m_state->base = painter->transform();
        m_state->baseClip = painter->hasClipping();
        if (m_state->baseClip)
            m_state->baseClipRegion = painter->clipRegion() * painter->transform();
    }
    // A null painter gives no handle, so FromHandle no longer finds this DC.
    if (m_hDC)
        live[m_hDC] = this;
}

// The DC keeps the painter alive in own and draws through it; DeleteDC ends and destroys it.
void CDC::OwnPainter(std::unique_ptr<QPainter> painter)
{
    QPainter* raw = painter.get();
    m_state->own = std::move(painter);
    AttachPainter(raw);
}

void CDC::UseScratchSurface(QWidget* widget)
{
    // The size is clamped to 4096 per side and is at least 1×1; a null widget gives a 1×1 image.
    // Example: a 5000×300 widget gives a 4096×300 image.
    QSize size = widget ? widget->size().boundedTo(QSize(4096, 4096)) : QSize(1, 1);
    m_state->scratch = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // Filled white so that pixels read back before any drawing are white.
    m_state->scratch.fill(Qt::white);
    auto painter = std::make_unique<QPainter>();
    // If the image could not be allocated, the painter stays inactive and every drawing call
    // returns early from Prepare.
    if (!m_state->scratch.isNull())
        painter->begin(&m_state->scratch);
    // The painter starts with the widget's font; the DC's own text calls still set the selected
    // font before drawing.
    if (widget)
        painter->setFont(widget->font());
    OwnPainter(std::move(painter));
}

QPainter* CDC::GetPainter() const { return m_state->painter; }

// Returns null for any handle not currently attached to a CDC.
CDC* CDC::FromHandle(HDC dc)
{
    auto& live = LiveDCs();
    auto it = live.find(dc);
    return it == live.end() ? nullptr : it->second;
}

// Turns a DC without a painter into a memory DC: it creates a 1×1 compatible bitmap, selects it as
// the default and begins an owned painter on its image. The argument is ignored. It fails if the
// DC already has a painter or if the bitmap cannot be made.
BOOL CDC::CreateCompatibleDC(CDC*)
{
    if (m_state->painter)
        return FALSE;
    CBitmap one;
    if (!one.CreateCompatibleBitmap(nullptr, 1, 1))
        return FALSE;
    // The handle is kept in defaultBitmap so that DeleteDC can delete it.
    m_state->defaultBitmap = one.Detach();
    m_state->memory = true;
    m_state->a.bitmap = m_state->defaultBitmap;
    Select(m_state->a.bitmap);
    auto painter = std::make_unique<QPainter>();
    // If the bitmap's object is not found, the painter is left inactive.
    if (Object* o = Find(m_state->a.bitmap, Kind::Bitmap))
        painter->begin(&o->image);
    OwnPainter(std::move(painter));
    return TRUE;
}

// Undoes what the DC set up: it pops every saved level, returns an outside painter to its base
// transform and clip, ends an owned painter, unregisters the handle, deselects the bitmap and
// deletes the default one. It returns FALSE for a DC that never had a painter or memory bitmap, so
// a second call does nothing.
BOOL CDC::DeleteDC()
{
    State& s = *m_state;
    if (!s.painter && !s.memory)
        return FALSE;
    // Leave an outside painter as it was given.
    while (!s.saved.empty()) {
        // Each level releases the current attributes before taking the saved ones, and
        // painter->restore matches the save that SaveDC made.
        s.Release(s.a);
        s.a = s.saved.back();
        s.saved.pop_back();
        if (s.painter && s.painter->isActive())
            s.painter->restore();
    }
    // Only a painter the DC does not own is put back; an owned one is ended below.
    if (s.painter && s.painter->isActive() && !s.own) {
        s.painter->setTransform(s.base);
        s.painter->setClipping(false);
        if (s.baseClip) {
            // An identity transform is used while setting the clip because baseClipRegion is
            // already in device coordinates; the base transform is then set again.
            s.painter->setTransform(QTransform());
            s.painter->setClipRegion(s.baseClipRegion);
            s.painter->setTransform(s.base);
        }
    }
    if (s.own && s.own->isActive())
        s.own->end();
    // Unregisters before own is reset, so the map never keeps the handle of a destroyed painter.
    AttachPainter(nullptr);
    s.own.reset();
    if (s.a.bitmap) {
        Deselect(s.a.bitmap);
        s.a.bitmap = nullptr;
    }
    if (s.defaultBitmap) {
        ::DeleteObject(s.defaultBitmap);
        s.defaultBitmap = nullptr;
    }
    s.memory = false;
    return TRUE;
}

// Selection.

namespace {
// Selects the next handle before deselecting the previous one, so when both are the same handle it
// is never deselected first.
HGDIOBJ Swap(HGDIOBJ& slot, HGDIOBJ next)
{
    HGDIOBJ previous = slot;
    Select(next);
    slot = next;
    if (previous)
        Deselect(previous);
    return previous;
}
}  // namespace

// Dispatches on the kind of object behind the handle. Pens, brushes and fonts swap into their slot
// and return the previous handle. A region becomes the clip, and its region kind is returned cast
// to a handle. A bitmap is accepted only by a memory DC. Unknown handles return null.
HGDIOBJ CDC::SelectObject(HGDIOBJ handle)
{
    Object* o = Find(handle);
    if (!o)
        return nullptr;
    State& s = *m_state;
    switch (o->kind) {
    case Kind::Pen: return Swap(s.a.pen, handle);
    case Kind::Brush: return Swap(s.a.brush, handle);
    case Kind::Font: return Swap(s.a.font, handle);
    case Kind::Region: return reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(SelectClipRgn(CRgn::FromHandle(static_cast<HRGN>(handle)))));
    case Kind::Bitmap: {
        // Only a memory DC takes a bitmap, and a bitmap goes into one DC.
        if (!s.memory || (o->selected > 0 && handle != s.a.bitmap))
            return nullptr;
        // The owned painter ends on the old image before the swap and begins on the new bitmap's
        // image; AttachPainter then records the new painter's state and registers its handle.
        if (s.own && s.own->isActive())
            s.own->end();
        HGDIOBJ previous = Swap(s.a.bitmap, handle);
        s.own->begin(&o->image);
        AttachPainter(s.own.get());
        return previous;
    }
    }
    return nullptr;
}

CPen* CDC::SelectObject(CPen* pen)
{
    // Converts the previous handle back to its wrapper; the result is null when the call failed or
    // no wrapper exists for that handle.
    return pen ? static_cast<CPen*>(CGdiObject::FromHandle(SelectObject(pen->m_hObject))) : nullptr;
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    return brush ? static_cast<CBrush*>(CGdiObject::FromHandle(SelectObject(brush->m_hObject))) : nullptr;
}

CFont* CDC::SelectObject(CFont* font)
{
    return font ? static_cast<CFont*>(CGdiObject::FromHandle(SelectObject(font->m_hObject))) : nullptr;
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    return bitmap ? static_cast<CBitmap*>(CGdiObject::FromHandle(SelectObject(bitmap->m_hObject))) : nullptr;
}

// Regions are refused here because their result is a region kind rather than a previous object;
// CRgn callers use the int overload.
CGdiObject* CDC::SelectObject(CGdiObject* object)
{
    if (!object)
        return nullptr;
    if (Find(object->m_hObject, Kind::Region))
        return nullptr;
    return CGdiObject::FromHandle(SelectObject(object->m_hObject));
}

int CDC::SelectObject(CRgn* region) { return SelectClipRgn(region); }

CGdiObject* CDC::SelectStockObject(int index)
{
    HGDIOBJ h = GetStockObject(index);
    return h ? CGdiObject::FromHandle(SelectObject(h)) : nullptr;
}

CPen* CDC::GetCurrentPen() const { return static_cast<CPen*>(CGdiObject::FromHandle(m_state->a.pen)); }
CBrush* CDC::GetCurrentBrush() const { return static_cast<CBrush*>(CGdiObject::FromHandle(m_state->a.brush)); }
CFont* CDC::GetCurrentFont() const { return static_cast<CFont*>(CGdiObject::FromHandle(m_state->a.font)); }
CBitmap* CDC::GetCurrentBitmap() const { return static_cast<CBitmap*>(CGdiObject::FromHandle(m_state->a.bitmap)); }

// Attributes.

COLORREF CDC::SetTextColor(COLORREF colour) { return std::exchange(m_state->a.text, colour & 0xFFFFFF); }
COLORREF CDC::GetTextColor() const { return m_state->a.text; }
// The colour is masked to its low 24 bits, as with the text colour.
COLORREF CDC::SetBkColor(COLORREF colour) { return std::exchange(m_state->a.bk, colour & 0xFFFFFF); }
COLORREF CDC::GetBkColor() const { return m_state->a.bk; }

// Any mode other than TRANSPARENT or OPAQUE returns 0 and leaves the mode unchanged.
int CDC::SetBkMode(int mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return std::exchange(m_state->a.bkMode, mode);
}

int CDC::GetBkMode() const { return m_state->a.bkMode; }
// Flags are stored without checks; ExtTextOut interprets them.
UINT CDC::SetTextAlign(UINT flags) { return std::exchange(m_state->a.align, flags); }
UINT CDC::GetTextAlign() const { return m_state->a.align; }

int CDC::SetPolyFillMode(int mode)
{
    if (mode != ALTERNATE && mode != WINDING)
        return 0;
    return std::exchange(m_state->a.polyFill, mode);
}

int CDC::GetPolyFillMode() const { return m_state->a.polyFill; }
// Only HALFTONE has an effect, and only in StretchBlt.
int CDC::SetStretchBltMode(int mode) { return std::exchange(m_state->a.stretch, mode); }

// Lines and shapes.

CPoint CDC::MoveTo(int x, int y)
{
    // Only the position changes; nothing is drawn.
    QPoint previous = std::exchange(m_state->a.pos, QPoint(x, y));
    return CPoint(previous.x(), previous.y());
}

namespace {
// A line as GDI draws it with a thin pen: the end point stays unpainted
// (a flat-capped cosmetic line leaves it out).
void ThinLine(QPainter* p, QPoint from, QPoint to)
{
    // A zero-length segment draws nothing, since with the end point excluded it would have no
    // pixels.
    if (from != to)
        p->drawLine(from, to);
}

// Thin means a cosmetic pen or one at most 1 wide; width 0 falls in here and is cosmetic in Qt.
bool IsThin(const QPen& pen) { return pen.style() != Qt::NoPen && (pen.isCosmetic() || pen.widthF() <= 1.0); }
}  // namespace

// Draws with the pen only, from the current position to (x, y), and then moves the position there
// even when nothing could be drawn. The result reports whether a painter is attached, not whether
// it is active.
BOOL CDC::LineTo(int x, int y)
{
    State& s = *m_state;
    QPoint to(x, y);
    if (s.Prepare(true, false)) {
        if (IsThin(s.painter->pen()))
            ThinLine(s.painter, s.a.pos, to);
        else if (s.painter->pen().style() != Qt::NoPen)
            s.painter->drawLine(s.a.pos, to);
    }
    s.a.pos = to;
    return s.painter != nullptr;
}

CPoint CDC::GetCurrentPosition() const { return CPoint(m_state->a.pos.x(), m_state->a.pos.y()); }

// Needs at least two points, and ignores and keeps the current position. With a thin pen each
// segment is drawn separately, so interior vertices are painted by the next segment and only the
// final end point is left out. Wider pens draw one polyline, so Qt joins the corners.
BOOL CDC::Polyline(const POINT* points, int count)
{
    if (!points || count < 2)
        return FALSE;
    State& s = *m_state;
    if (!s.Prepare(true, false))
        return FALSE;
    bool thin = IsThin(s.painter->pen());
    if (thin) {
        for (int i = 1; i < count; ++i)
            ThinLine(s.painter, QPoint(points[i - 1].x, points[i - 1].y), QPoint(points[i].x, points[i].y));
    } else if (s.painter->pen().style() != Qt::NoPen) {
        QPolygon poly;
        for (int i = 0; i < count; ++i)
            poly << QPoint(points[i].x, points[i].y);
        s.painter->drawPolyline(poly);
    }
    return TRUE;
}

// Fills with the selected brush and outlines with the pen, closing the polygon implicitly; WINDING
// maps to Qt::WindingFill and anything else to odd-even filling.
BOOL CDC::Polygon(const POINT* points, int count)
{
    if (!points || count < 2)
        return FALSE;
    State& s = *m_state;
    if (!s.Prepare())
        return FALSE;
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(points[i].x, points[i].y);
    s.painter->drawPolygon(poly, s.a.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    return TRUE;
}

namespace {
// The rectangle a shape covers: one pixel less for the pen's outline
// (GDI's right and bottom edges are outside).
QRect ShapeRect(int left, int top, int right, int bottom)
{
    // Example: (0, 0, 10, 5) gives a 9×4 QRect, which a one-pixel pen strokes over 10×5 pixels,
    // the same area as the GDI call; degenerate rectangles shrink to zero size, never negative.
    QRect r = ToQRect(left, top, right, bottom);
    return QRect(r.topLeft(), QSize(std::max(r.width() - 1, 0), std::max(r.height() - 1, 0)));
}
}  // namespace

BOOL CDC::Rectangle(int left, int top, int right, int bottom)
{
    State& s = *m_state;
    if (!s.Prepare())
        return FALSE;
    QRect r = ShapeRect(left, top, right, bottom);
    // Without a pen, the brush fills the reduced rectangle directly.
    if (s.painter->pen().style() == Qt::NoPen) {
        s.painter->fillRect(r, s.painter->brush());
        return TRUE;
    }
    s.painter->drawRect(r);
    return TRUE;
}

BOOL CDC::Ellipse(int left, int top, int right, int bottom)
{
    State& s = *m_state;
    if (!s.Prepare())
        return FALSE;
    s.painter->drawEllipse(ShapeRect(left, top, right, bottom));
    return TRUE;
}

BOOL CDC::RoundRect(int left, int top, int right, int bottom, int width, int height)
{
    State& s = *m_state;
    if (!s.Prepare())
        return FALSE;
    // The width and height arguments are the full size of the corner ellipse, so the radii are
    // half of them: 20 and 10 give radii of 10 and 5.
    s.painter->drawRoundedRect(ShapeRect(left, top, right, bottom), width / 2.0, height / 2.0);
    return TRUE;
}

// Fills with the given brush rather than the selected one, with no outline, and nothing happens
// for a null rect, an unknown brush or a DC without a surface.
void CDC::FillRect(LPCRECT rect, CBrush* brush)
{
    State& s = *m_state;
    Object* b = brush ? Find(brush->m_hObject, Kind::Brush) : nullptr;
    if (!rect || !b || !s.Prepare(false, false))
        return;
    s.painter->fillRect(ToQRect(rect->left, rect->top, rect->right, rect->bottom), ToQBrush(b->brush));
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour)
{
    if (rect)
        FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, colour);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour)
{
    State& s = *m_state;
    // The background colour changes as a side effect, even when there is no surface; Draw3dRect
    // saves and restores it around its calls.
    s.a.bk = colour & 0xFFFFFF;
    if (!s.Prepare(false, false))
        return;
    s.painter->fillRect(ToQRect(x, y, x + cx, y + cy), ToQColor(colour));
}

// Draws a one-pixel border with the brush as four strips. QRect::bottom() and right() are the last
// pixels inside, so every strip lies within the rectangle. Example: {0, 0, 10, 5} paints rows 0
// and 4 and columns 0 and 9.
void CDC::FrameRect(LPCRECT rect, CBrush* brush)
{
    State& s = *m_state;
    Object* b = brush ? Find(brush->m_hObject, Kind::Brush) : nullptr;
    if (!rect || !b || !s.Prepare(false, false))
        return;
    QRect r = ToQRect(rect->left, rect->top, rect->right, rect->bottom);
    if (r.isEmpty())
        return;
    QBrush qb = ToQBrush(b->brush);
    s.painter->fillRect(QRect(r.left(), r.top(), r.width(), 1), qb);
    s.painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), qb);
    s.painter->fillRect(QRect(r.left(), r.top(), 1, r.height()), qb);
    s.painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), qb);
}

void CDC::Draw3dRect(LPCRECT rect, COLORREF topLeft, COLORREF bottomRight)
{
    if (rect)
        Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}

// The top and left edges stop one pixel short, so the bottom-right colour owns the shared corners.
// Example with x=0, y=0, cx=10, cy=5: the top row covers x 0..8, the left column y 0..3, the right
// column x=9 over y 0..4, and the bottom row y=4 over x 0..9.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight)
{
    COLORREF bk = m_state->a.bk;
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
    FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
    m_state->a.bk = bk;
}

// Draws a dotted cosmetic outline of the shape rectangle with no brush; the XOR composition is
// used only on image surfaces.
void CDC::DrawFocusRect(LPCRECT rect)
{
    State& s = *m_state;
    if (!rect || !s.Prepare(false, false))
        return;
    QRect r = ShapeRect(rect->left, rect->top, rect->right, rect->bottom);
    QPen dotted(Qt::white, 0, Qt::DotLine);
    dotted.setCosmetic(true);
    s.painter->setPen(dotted);
    s.painter->setBrush(Qt::NoBrush);
    // The focus rectangle inverts, so that drawing it twice removes it.
    if (s.Surface())
        s.painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    s.painter->drawRect(r);
    // Composition is put back so later code using this painter directly is not left in XOR mode.
    s.painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// BLACKNESS and WHITENESS fill with fixed colours; any other raster operation paints the selected
// brush over the rectangle, and nothing is drawn when no brush is found.
BOOL CDC::PatBlt(int x, int y, int width, int height, DWORD rop)
{
    State& s = *m_state;
    if (!s.Prepare(false, false))
        return FALSE;
    QRect r = ToQRect(x, y, x + width, y + height);
    if (rop == BLACKNESS)
        s.painter->fillRect(r, Qt::black);
    else if (rop == WHITENESS)
        s.painter->fillRect(r, Qt::white);
    else if (Object* b = FindSelected(s.a.brush, Kind::Brush))
        s.painter->fillRect(r, ToQBrush(b->brush));
    return TRUE;
}

// Returns the requested colour, masked to 24 bits, rather than a colour read back from the
// surface.
COLORREF CDC::SetPixel(int x, int y, COLORREF colour)
{
    State& s = *m_state;
    if (!s.Prepare(false, false))
        return CLR_INVALID;
    s.painter->fillRect(QRect(x, y, 1, 1), ToQColor(colour));
    return colour & 0xFFFFFF;
}

// Works only on image surfaces. It maps the logical point through the mapping and base transform
// to a device pixel and returns CLR_INVALID outside the image.
COLORREF CDC::GetPixel(int x, int y) const
{
    State& s = *m_state;
    QImage* surface = s.Surface();
    if (!surface)
        return CLR_INVALID;
    QPoint d = (s.Mapping() * s.base).map(QPoint(x, y));
    if (!surface->valid(d))
        return CLR_INVALID;
    return FromQColor(surface->pixelColor(d));
}

// Text.

BOOL CDC::TextOut(int x, int y, const char16_t* text, int count)
{
    // A negative count means the text is null-terminated and is measured here.
    if (!text)
        return FALSE;
    if (count < 0)
        count = static_cast<int>(std::char_traits<char16_t>::length(text));
    return ExtTextOut(x, y, 0, nullptr, text, static_cast<UINT>(count));
}

BOOL CDC::TextOut(int x, int y, const std::u16string& text)
{
    return ExtTextOut(x, y, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()));
}

// Works out the string's width from the caller's widths or from the font, places the text box by
// the alignment flags, and fills the requested opaque rectangle and background. It draws between
// save and restore, so clipping to rect does not outlive the call.
BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT rect, const char16_t* text, UINT count, const int* widths)
{
    State& s = *m_state;
    if (!s.Prepare(false, false))
        return FALSE;
    QString q = text ? ui::ToQString(std::u16string_view(text, count)) : QString();
    QFont font = s.Font();
    s.painter->setFont(font);
    QFontMetrics m(font, s.painter->device());
    int width = 0;
    if (widths)
        for (UINT i = 0; i < count; ++i)
            width += widths[i];
    else
        width = m.horizontalAdvance(q);
    // With TA_UPDATECP the current position replaces x and y.
    if (s.a.align & TA_UPDATECP) {
        x = s.a.pos.x();
        y = s.a.pos.y();
    }
    int left = x;
    // TA_CENTER's bits include TA_RIGHT's, so the masked value is compared for equality rather
    // than tested bit by bit. Example: width 80 at x=100 gives left 60 when centred and left 20
    // for TA_RIGHT.
    UINT horizontal = s.a.align & TA_CENTER;
    if (horizontal == TA_CENTER)
        left = x - width / 2;
    else if (horizontal == TA_RIGHT)
        left = x - width;
    int top = y;
    UINT vertical = s.a.align & TA_BASELINE;
    // top is the top of the text box, and text is drawn on the baseline at top plus ascent.
    // Example: ascent 12 and TA_BASELINE at y=50 give top 38.
    if (vertical == TA_BASELINE)
        top = y - m.ascent();
    else if (vertical == TA_BOTTOM)
        top = y - m.height();
    QRect clip = rect ? ToQRect(rect->left, rect->top, rect->right, rect->bottom) : QRect();
    // ETO_OPAQUE fills the whole given rectangle with the background colour, whatever the
    // background mode.
    if (rect && (options & ETO_OPAQUE))
        s.painter->fillRect(clip, ToQColor(s.a.bk));
    s.painter->save();
    if (rect && (options & ETO_CLIPPED))
        s.painter->setClipRect(clip, s.painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    // OPAQUE mode fills only the text box: the text width by the font height.
    if (s.a.bkMode == OPAQUE)
        s.painter->fillRect(QRect(left, top, width, m.height()), ToQColor(s.a.bk));
    s.painter->setPen(ToQColor(s.a.text));
    if (widths) {
        // Each code unit is drawn on its own at the running offset given by widths.
        int at = left;
        for (UINT i = 0; i < count; ++i) {
            s.painter->drawText(QPoint(at, top + m.ascent()), QString(QChar(text[i])));
            at += widths[i];
        }
    } else {
        s.painter->drawText(QPoint(left, top + m.ascent()), q);
    }
    s.painter->restore();
    // The position moves to the far edge of the text: for TA_RIGHT that is its left end, otherwise
    // left plus width. Example: centred text of width 80 at x=100 moves the position to 140.
    if (s.a.align & TA_UPDATECP)
        s.a.pos.setX(horizontal == TA_RIGHT ? left : left + width);
    return TRUE;
}

// Translates DT_ flags into Qt alignment and text flags, and then either measures with
// DT_CALCRECT, changing rect without drawing, or draws into rect. It returns the text height, or,
// for a single line that is vertically centred or bottom-aligned, the distance from rect's top to
// the bottom of the drawn text.
int CDC::DrawText(const char16_t* text, int count, LPRECT rect, UINT format)
{
    if (!text || !rect)
        return 0;
    if (count < 0)
        count = static_cast<int>(std::char_traits<char16_t>::length(text));
    State& s = *m_state;
    QString q = ui::ToQString(std::u16string_view(text, static_cast<std::size_t>(count)));
    QFont font = s.Font();
    QFontMetrics m = s.painter && s.painter->isActive() ? QFontMetrics(font, s.painter->device()) : QFontMetrics(font);
    int flags = 0;
    bool single = format & DT_SINGLELINE;
    // DT_RIGHT wins over DT_CENTER when both are set.
    flags |= (format & DT_RIGHT) ? Qt::AlignRight : (format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    // Vertical placement applies to a single line only, as on Windows.
    if (single && (format & DT_BOTTOM))
        flags |= Qt::AlignBottom;
    else if (single && (format & DT_VCENTER))
        flags |= Qt::AlignVCenter;
    else
        flags |= Qt::AlignTop;
    if (single)
        flags |= Qt::TextSingleLine;
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    if (format & DT_NOCLIP)
        flags |= Qt::TextDontClip;
    // Unless DT_NOPREFIX is set, '&' marks a mnemonic: it is hidden and the next character is
    // shown as the shortcut.
    flags |= (format & DT_NOPREFIX) ? 0 : Qt::TextShowMnemonic;
    QRect r = ToQRect(rect->left, rect->top, rect->right, rect->bottom);
    // Elision applies only when drawing a single line, at rect's width.
    if ((format & DT_END_ELLIPSIS) && single && !(format & DT_CALCRECT))
        q = m.elidedText(q, Qt::ElideRight, r.width(), (format & DT_NOPREFIX) ? 0 : Qt::TextShowMnemonic);
    if (format & DT_CALCRECT) {
        // With DT_WORDBREAK, measuring wraps at rect's width (at least 1); otherwise the width is
        // effectively unbounded. The height is bounded at 1<<20 pixels either way.
        QRect limit = (format & DT_WORDBREAK) ? QRect(r.left(), r.top(), std::max(r.width(), 1), 1 << 20)
                                              : QRect(r.left(), r.top(), 1 << 20, 1 << 20);
        // Alignment is forced to top-left so the measured box starts at rect's corner and only its
        // size matters.
        QRect b = m.boundingRect(limit, (flags & ~(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignBottom | Qt::AlignVCenter)) |
                                            Qt::AlignLeft | Qt::AlignTop,
                                 q);
        // A single line reports the font height, and empty text reports 0.
        int height = q.isEmpty() ? 0 : single ? m.height() : std::max(b.height(), m.height());
        // For a single line the '&' characters are removed before measuring, because they are not
        // drawn as prefixes: "&Open" measures as "Open". With DT_NOPREFIX the next line measures
        // the text as given.
        int width = single ? m.horizontalAdvance(QString(q).remove(QLatin1Char('&'))) : b.width();
        if (single && (format & DT_NOPREFIX))
            width = m.horizontalAdvance(q);
        // Only right and bottom change; left and top stay where the caller put them.
        rect->right = rect->left + width;
        rect->bottom = rect->top + height;
        return height;
    }
    QRect drawn;
    if (s.Prepare(false, false)) {
        s.painter->setFont(font);
        // The opaque background covers the text's bounding box, limited to rect unless DT_NOCLIP
        // is set.
        if (s.a.bkMode == OPAQUE) {
            QRect b = m.boundingRect(r, flags, q);
            s.painter->fillRect(b.intersected((format & DT_NOCLIP) ? b : r), ToQColor(s.a.bk));
        }
        s.painter->setPen(ToQColor(s.a.text));
        s.painter->drawText(r, flags, q, &drawn);
    } else {
        // Without a surface the text is only measured, so the return value is the same as if it
        // had been drawn.
        drawn = m.boundingRect(r, flags, q);
    }
    int height = q.isEmpty() ? 0 : drawn.height();
    // Example: rect top 0 and height 20 with a 12-pixel line and DT_VCENTER give a drawn top of 4
    // and a return of 16.
    if (single && (format & (DT_VCENTER | DT_BOTTOM)))
        return drawn.top() + drawn.height() - r.top();
    return height;
}

int CDC::DrawText(const std::u16string& text, LPRECT rect, UINT format)
{
    return DrawText(text.c_str(), static_cast<int>(text.size()), rect, format);
}

// The width comes from the font's horizontal advance and the height from the font's line height;
// no logical mapping is applied.
CSize CDC::GetTextExtent(const char16_t* text, int count) const
{
    if (!text)
        return CSize();
    if (count < 0)
        count = static_cast<int>(std::char_traits<char16_t>::length(text));
    QFontMetrics m = m_state->Metrics();
    return CSize(m.horizontalAdvance(ui::ToQString(std::u16string_view(text, static_cast<std::size_t>(count)))), m.height());
}

CSize CDC::GetTextExtent(const std::u16string& text) const
{
    return GetTextExtent(text.c_str(), static_cast<int>(text.size()));
}

// Fills the GDI text metrics from Qt font metrics; members without a Qt counterpart stay zero.
BOOL CDC::GetTextMetrics(TEXTMETRICW* tm) const
{
    if (!tm)
        return FALSE;
    QFont font = m_state->Font();
    QFontMetrics m = m_state->Metrics();
    *tm = TEXTMETRICW{};
    tm->tmHeight = m.height();
    tm->tmAscent = m.ascent();
    tm->tmDescent = m.descent();
    // Internal leading is the line height minus the font's pixel size. A font sized in points
    // reports a pixel size of −1, which is clamped to 0, so the whole height then counts as
    // leading.
    tm->tmInternalLeading = std::max(0, m.height() - std::max(font.pixelSize(), 0));
    tm->tmExternalLeading = std::max(0, m.leading());
    tm->tmAveCharWidth = m.averageCharWidth();
    tm->tmMaxCharWidth = m.maxWidth();
    tm->tmWeight = font.weight();
    tm->tmItalic = font.italic() ? 1 : 0;
    tm->tmUnderlined = font.underline() ? 1 : 0;
    tm->tmStruckOut = font.strikeOut() ? 1 : 0;
    return TRUE;
}

// Clipping.

namespace {
// No clipping at all counts as one rectangle covering the surface.
int ClipKind(QPainter* p)
{
    return p->hasClipping() ? RegionKind(p->clipRegion()) : SIMPLEREGION;
}
}  // namespace

// Coordinates are logical, since Prepare has just set the mapping. With no clip the rectangle
// becomes the clip; otherwise it intersects the existing one.
int CDC::IntersectClipRect(int left, int top, int right, int bottom)
{
    State& s = *m_state;
    if (!s.Prepare(false, false))
        return ERROR_REGION;
    s.painter->setClipRect(ToQRect(left, top, right, bottom), s.painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    return ClipKind(s.painter);
}

int CDC::ExcludeClipRect(int left, int top, int right, int bottom)
{
    State& s = *m_state;
    if (!s.Prepare(false, false))
        return ERROR_REGION;
    // With no clip, the starting region is the square from −2^24 to 2^24 on each axis, and the
    // rectangle is cut out of it.
    QRegion all = s.painter->hasClipping() ? s.painter->clipRegion() : QRegion(QRect(-(1 << 24), -(1 << 24), 1 << 25, 1 << 25));
    s.painter->setClipRegion(all.subtracted(QRegion(ToQRect(left, top, right, bottom))), Qt::ReplaceClip);
    return ClipKind(s.painter);
}

int CDC::SelectClipRgn(CRgn* region)
{
    State& s = *m_state;
    if (!s.painter || !s.painter->isActive())
        return ERROR_REGION;
    Object* r = region ? Find(region->m_hObject, Kind::Region) : nullptr;
    if (region && !r)
        return ERROR_REGION;
    // A region is in device units: it replaces the clip (within what the
    // DC was given).
    s.painter->setTransform(s.base);
    s.painter->setClipping(false);
    if (s.baseClip) {
        s.painter->setTransform(QTransform());
        s.painter->setClipRegion(s.baseClipRegion);
        s.painter->setTransform(s.base);
    }
    // A region intersects the clip the DC was given; without a base clip it becomes the whole
    // clip.
    if (r)
        s.painter->setClipRegion(r->region, s.painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    // A null region leaves just the base clip and reports SIMPLEREGION.
    return r ? ClipKind(s.painter) : SIMPLEREGION;
}

// Returns the clip's bounding box in logical coordinates, bounded by the device area mapped back
// through the inverse mapping. The painter transform is set first because clipBoundingRect is
// reported in the painter's current coordinates. Example: a 200×100 device with viewport origin
// (50, 0) under MM_TEXT gives {−50, 0, 150, 100}.
int CDC::GetClipBox(LPRECT rect) const
{
    State& s = *m_state;
    if (!rect || !s.painter || !s.painter->isActive())
        return ERROR_REGION;
    s.painter->setTransform(s.Mapping() * s.base);
    QRect device(QPoint(0, 0), s.DeviceSize());
    QRect logicalDevice = (s.Mapping() * s.base).inverted().mapRect(device);
    QRect box = s.painter->hasClipping() ? s.painter->clipBoundingRect().toAlignedRect().intersected(logicalDevice) : logicalDevice;
    *rect = FromQRect(box);
    return s.painter->hasClipping() ? ClipKind(s.painter) : SIMPLEREGION;
}

BOOL CDC::PtVisible(int x, int y) const
{
    RECT box;
    if (GetClipBox(&box) == ERROR_REGION)
        return FALSE;
    State& s = *m_state;
    // With a clip, the point is tested against the clip region itself, which can have holes that
    // the box does not show.
    if (s.painter->hasClipping())
        return s.painter->clipRegion().contains(QPoint(x, y));
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

// Saved states.

int CDC::SaveDC()
{
    State& s = *m_state;
    if (!s.painter || !s.painter->isActive())
        return 0;
    // Prepare runs first so that the painter state being saved includes the current mapping, pen
    // and brush.
    s.Prepare(false, false);
    s.painter->save();
    s.saved.push_back(s.a);
    // The pushed copy's handles are selected once more, so the live attributes and the copy each
    // release their own selections.
    s.Hold(s.a);
    return static_cast<int>(s.saved.size());
}

// Negative levels count back from the top: with three levels saved, −1 means 3 and −2 means 2.
// Every level from the top down to and including the given one is popped, so restoring level 2 of
// 3 leaves one saved. Each pop releases the current attributes and restores the painter once.
BOOL CDC::RestoreDC(int level)
{
    State& s = *m_state;
    int count = static_cast<int>(s.saved.size());
    if (level < 0)
        level = count + level + 1;
    if (level < 1 || level > count)
        return FALSE;
    while (static_cast<int>(s.saved.size()) >= level) {
        s.Release(s.a);
        s.a = s.saved.back();
        s.saved.pop_back();
        if (s.painter && s.painter->isActive())
            s.painter->restore();
    }
    return TRUE;
}

// Mapping.

int CDC::SetMapMode(int mode)
{
    State& s = *m_state;
    // The check relies on the MM_ constants running contiguously from MM_TEXT to MM_ANISOTROPIC.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return 0;
    int previous = std::exchange(s.a.mapMode, mode);
    // Fixed modes map perInch logical units to 96 device pixels with y flipped, so y grows upward.
    // Example: MM_TWIPS puts 1440 twips on 96 pixels, which is 15 twips per pixel.
    auto metric = [&](int perInch) {
        s.a.windowExt = QSize(perInch, perInch);
        s.a.viewportExt = QSize(96, -96);
    };
    switch (mode) {
    case MM_LOMETRIC: metric(254); break;
    case MM_HIMETRIC: metric(2540); break;
    case MM_LOENGLISH: metric(100); break;
    case MM_HIENGLISH: metric(1000); break;
    case MM_TWIPS: metric(1440); break;
    case MM_TEXT:
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
        // These modes start at a 1:1 scale; only the two scalable modes let the extents change
        // afterwards.
        s.a.windowExt = QSize(1, 1);
        s.a.viewportExt = QSize(1, 1);
        break;
    default: break;
    }
    return previous;
}

int CDC::GetMapMode() const { return m_state->a.mapMode; }

CPoint CDC::SetViewportOrg(int x, int y)
{
    QPoint p = std::exchange(m_state->a.viewportOrg, QPoint(x, y));
    return CPoint(p.x(), p.y());
}

CPoint CDC::GetViewportOrg() const { return CPoint(m_state->a.viewportOrg.x(), m_state->a.viewportOrg.y()); }

CPoint CDC::OffsetViewportOrg(int dx, int dy)
{
    CPoint p = GetViewportOrg();
    m_state->a.viewportOrg += QPoint(dx, dy);
    return p;
}

CPoint CDC::SetWindowOrg(int x, int y)
{
    QPoint p = std::exchange(m_state->a.windowOrg, QPoint(x, y));
    return CPoint(p.x(), p.y());
}

CPoint CDC::GetWindowOrg() const { return CPoint(m_state->a.windowOrg.x(), m_state->a.windowOrg.y()); }

CSize CDC::SetWindowExt(int cx, int cy)
{
    State& s = *m_state;
    QSize previous = s.a.windowExt;
    // Extents change only in MM_ISOTROPIC or MM_ANISOTROPIC, and zero components are ignored; the
    // previous extent is returned either way.
    if ((s.a.mapMode == MM_ISOTROPIC || s.a.mapMode == MM_ANISOTROPIC) && cx != 0 && cy != 0)
        s.a.windowExt = QSize(cx, cy);
    return CSize(previous.width(), previous.height());
}

CSize CDC::SetViewportExt(int cx, int cy)
{
    State& s = *m_state;
    QSize previous = s.a.viewportExt;
    if ((s.a.mapMode == MM_ISOTROPIC || s.a.mapMode == MM_ANISOTROPIC) && cx != 0 && cy != 0)
        s.a.viewportExt = QSize(cx, cy);
    return CSize(previous.width(), previous.height());
}

// Uses the DC's mapping only, without the painter's base transform, and rounds each result to the
// nearest integer.
void CDC::LPtoDP(LPPOINT points, int count) const
{
    QTransform m = m_state->Mapping();
    for (int i = 0; points && i < count; ++i) {
        QPointF p = m.map(QPointF(points[i].x, points[i].y));
        points[i].x = static_cast<LONG>(std::lround(p.x()));
        points[i].y = static_cast<LONG>(std::lround(p.y()));
    }
}

// A RECT is two POINTs in a row, left-top and then right-bottom, so both corners are converted.
void CDC::LPtoDP(LPRECT rect) const { LPtoDP(reinterpret_cast<LPPOINT>(rect), 2); }

void CDC::DPtoLP(LPPOINT points, int count) const
{
    QTransform m = m_state->Mapping().inverted();
    for (int i = 0; points && i < count; ++i) {
        QPointF p = m.map(QPointF(points[i].x, points[i].y));
        points[i].x = static_cast<LONG>(std::lround(p.x()));
        points[i].y = static_cast<LONG>(std::lround(p.y()));
    }
}

void CDC::DPtoLP(LPRECT rect) const { DPtoLP(reinterpret_cast<LPPOINT>(rect), 2); }

void CDC::HIMETRICtoDP(SIZE* size) const
{
    if (!size)
        return;
    size->cx = com::PixelsFromHimetric(size->cx);
    size->cy = com::PixelsFromHimetric(size->cy);
}

void CDC::DPtoHIMETRIC(SIZE* size) const
{
    if (!size)
        return;
    size->cx = com::HimetricFromPixels(size->cx);
    size->cy = com::HimetricFromPixels(size->cy);
}

// Converts to pixels first, then maps the size back as the difference of two mapped points so that
// the origins cancel. Absolute values are taken because the metric modes flip y. Example under
// MM_LOMETRIC: a pixel size of (96, 96) becomes (254, 254).
void CDC::HIMETRICtoLP(SIZE* size) const
{
    if (!size)
        return;
    HIMETRICtoDP(size);
    QTransform m = m_state->Mapping().inverted();
    QPointF p = m.map(QPointF(size->cx, size->cy)) - m.map(QPointF(0, 0));
    size->cx = static_cast<LONG>(std::lround(std::abs(p.x())));
    size->cy = static_cast<LONG>(std::lround(std::abs(p.y())));
}

// Reports a fixed 96 DPI, 32-bit, single-plane device sized by the painter's device. HORZSIZE and
// VERTSIZE are millimetres at 96 DPI, so 960 pixels give 254 mm. Unknown indexes and DCs without a
// device give 0.
int CDC::GetDeviceCaps(int index) const
{
    QSize d = m_state->DeviceSize();
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case HORZRES: return d.width();
    case VERTRES: return d.height();
    case HORZSIZE: return MulDiv(d.width(), 254, 960);
    case VERTSIZE: return MulDiv(d.height(), 254, 960);
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    default: return 0;
    }
}

// Block transfers.

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, DWORD rop)
{
    // These operations do not read the source, so they go through PatBlt even when source is null.
    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY)
        return PatBlt(x, y, width, height, rop);
    return StretchBlt(x, y, width, height, source, xSrc, ySrc, width, height, rop);
}

// Copies from the source DC's image. The source rectangle goes through the source's mapping and
// base transform to device pixels, and the destination is in this DC's logical coordinates as set
// by Prepare. A source rectangle falling partly outside the image is copied by QImage::copy with
// the outside part filled.
BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, int widthSrc,
                     int heightSrc, DWORD rop)
{
    State& s = *m_state;
    if (!source || width == 0 || height == 0 || widthSrc == 0 || heightSrc == 0)
        return FALSE;
    State& src = *source->m_state;
    QImage* image = src.Surface();
    if (!image || !s.Prepare(false, false))
        return FALSE;
    QRect from = (src.Mapping() * src.base).mapRect(ToQRect(xSrc, ySrc, xSrc + widthSrc, ySrc + heightSrc));
    // Copies first: the source may be this DC's own surface.
    QImage part = image->copy(from);
    // Opposite signs between a destination size and its source size mirror the copy: a width of
    // −50 with a source width of 50 flips it horizontally.
    if ((width < 0) != (widthSrc < 0) || (height < 0) != (heightSrc < 0))
        part = part.mirrored((width < 0) != (widthSrc < 0), (height < 0) != (heightSrc < 0));
    QRect to = ToQRect(x, y, x + width, y + height);
    // SRCAND and SRCPAINT use Qt raster operations; every other operation replaces the destination
    // pixels with the source, alpha included.
    switch (rop) {
    case SRCAND: s.painter->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case SRCPAINT: s.painter->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    default: s.painter->setCompositionMode(QPainter::CompositionMode_Source); break;
    }
    s.painter->setRenderHint(QPainter::SmoothPixmapTransform, s.a.stretch == HALFTONE);
    s.painter->drawImage(to, part);
    s.painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return TRUE;
}

// Paint and client DCs.

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr)
{
    // The paint rectangle is the widget's whole rect unless a paint of this widget is in progress,
    // in which case the innermost one's rectangle is used.
    QWidget* w = WidgetOf(wnd);
    QRect rect = w ? w->rect() : QRect();
    for (auto it = Paints().rbegin(); it != Paints().rend(); ++it)
        if (it->widget == w) {
            rect = it->rect;
            break;
        }
    // A painter on the widget itself can begin only during its paint event; otherwise, or if begin
    // fails, drawing goes to a scratch image.
    if (w && w->testAttribute(Qt::WA_WState_InPaintEvent)) {
        auto painter = std::make_unique<QPainter>();
        if (painter->begin(w)) {
            painter->setFont(w->font());
            OwnPainter(std::move(painter));
        }
    }
    if (!GetPainter())
        UseScratchSurface(w);
    // fErase is always TRUE, and hdc is null only if the DC got no handle.
    m_ps.hdc = m_hDC;
    m_ps.fErase = TRUE;
    m_ps.rcPaint = FromQRect(rect);
}

CPaintDC::~CPaintDC() = default;

// Client and window DCs always draw on a scratch image of the widget's size.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) { UseScratchSurface(WidgetOf(wnd)); }

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->GetSafeHwnd() : nullptr) { UseScratchSurface(WidgetOf(wnd)); }

// Win32 forms.

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    // Each free function looks up the CDC registered under the handle and returns its failure
    // value when there is none.
    CDC* d = CDC::FromHandle(dc);
    return d ? d->SelectObject(object) : nullptr;
}

COLORREF SetTextColor(HDC dc, COLORREF colour)
{
    CDC* d = CDC::FromHandle(dc);
    return d ? d->SetTextColor(colour) : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF colour)
{
    CDC* d = CDC::FromHandle(dc);
    return d ? d->SetBkColor(colour) : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode)
{
    CDC* d = CDC::FromHandle(dc);
    return d ? d->SetBkMode(mode) : 0;
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous)
{
    CDC* d = CDC::FromHandle(dc);
    if (!d)
        return FALSE;
    CPoint p = d->MoveTo(x, y);
    if (previous)
        *previous = p;
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y)
{
    CDC* d = CDC::FromHandle(dc);
    return d && d->LineTo(x, y);
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom)
{
    CDC* d = CDC::FromHandle(dc);
    return d && d->Rectangle(left, top, right, bottom);
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom)
{
    CDC* d = CDC::FromHandle(dc);
    return d && d->Ellipse(left, top, right, bottom);
}

BOOL Polyline(HDC dc, const POINT* points, int count)
{
    CDC* d = CDC::FromHandle(dc);
    return d && d->Polyline(points, count);
}

BOOL Polygon(HDC dc, const POINT* points, int count)
{
    CDC* d = CDC::FromHandle(dc);
    return d && d->Polygon(points, count);
}

// Returns 1 whenever the DC, brush and rect exist, since the member function reports no result.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    CDC* d = CDC::FromHandle(dc);
    CBrush* b = CBrush::FromHandle(brush);
    if (!d || !b || !rect)
        return 0;
    d->FillRect(rect, b);
    return 1;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count)
{
    CDC* d = CDC::FromHandle(dc);
    return d && d->TextOut(x, y, text, count);
}

int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format)
{
    CDC* d = CDC::FromHandle(dc);
    return d ? d->DrawText(text, count, rect, format) : 0;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size)
{
    CDC* d = CDC::FromHandle(dc);
    // A negative count is rejected here, though the member function would treat it as
    // null-terminated.
    if (!d || !size || !text || count < 0)
        return FALSE;
    *size = d->GetTextExtent(text, count);
    return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics)
{
    CDC* d = CDC::FromHandle(dc);
    return d && d->GetTextMetrics(metrics);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    CDC* d = CDC::FromHandle(dc);
    return d ? d->IntersectClipRect(left, top, right, bottom) : ERROR_REGION;
}

int SelectClipRgn(HDC dc, HRGN region)
{
    CDC* d = CDC::FromHandle(dc);
    if (!d)
        return ERROR_REGION;
    CRgn* r = region ? CRgn::FromHandle(region) : nullptr;
    if (region && !r)
        return ERROR_REGION;
    return d->SelectClipRgn(r);
}

int SaveDC(HDC dc)
{
    CDC* d = CDC::FromHandle(dc);
    return d ? d->SaveDC() : 0;
}

BOOL RestoreDC(HDC dc, int saved)
{
    CDC* d = CDC::FromHandle(dc);
    return d && d->RestoreDC(saved);
}

int GetDeviceCaps(HDC dc, int index)
{
    CDC* d = CDC::FromHandle(dc);
    return d ? d->GetDeviceCaps(index) : 0;
}

namespace {
// Owns the DCs made by GetDC and BeginPaint, keyed by their handles, until ReleaseDC or EndPaint
// erases them.
std::unordered_map<HDC, std::unique_ptr<CDC>>& WindowDCs()
{
    static auto* dcs = new std::unordered_map<HDC, std::unique_ptr<CDC>>;
    return *dcs;
}
}  // namespace

// A null hwnd gives a DC on a 1×1 scratch image; a handle without a window or widget gives null.
HDC GetDC(HWND hwnd)
{
    CWnd* wnd = hwnd ? CWnd::FromHandle(hwnd) : nullptr;
    if (hwnd && (!wnd || !wnd->GetWidget()))
        return nullptr;
    auto dc = std::make_unique<CClientDC>(wnd);
    HDC h = dc->GetSafeHdc();
    // A DC that got no handle is destroyed when dc goes out of scope, and null is returned.
    if (h)
        WindowDCs()[h] = std::move(dc);
    return h;
}

// Erasing destroys the DC, which runs DeleteDC; the window argument is ignored.
int ReleaseDC(HWND, HDC dc)
{
    return WindowDCs().erase(dc) ? 1 : 0;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint)
{
    CWnd* wnd = CWnd::FromHandle(hwnd);
    if (!wnd || !paint)
        return nullptr;
    auto dc = std::make_unique<CPaintDC>(wnd);
    *paint = dc->m_ps;
    HDC h = dc->GetSafeHdc();
    if (h)
        WindowDCs()[h] = std::move(dc);
    return h;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint)
{
    return paint && WindowDCs().erase(paint->hdc) ? TRUE : FALSE;
}

// Schedules a repaint of the rectangle, or of the whole widget for a null rect; the erase flag is
// ignored.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL)
{
    CWnd* wnd = hwnd ? CWnd::FromHandle(hwnd) : nullptr;
    QWidget* w = WidgetOf(wnd);
    if (!w)
        return FALSE;
    if (rect)
        w->update(ToQRect(rect->left, rect->top, rect->right, rect->bottom));
    else
        w->update();
    return TRUE;
}

// Returns TRUE when the handle has a widget; no update region is changed.
BOOL ValidateRect(HWND hwnd, const RECT*) { return hwnd && WidgetOf(CWnd::FromHandle(hwnd)) ? TRUE : FALSE; }

BOOL UpdateWindow(HWND hwnd)
{
    QWidget* w = hwnd ? WidgetOf(CWnd::FromHandle(hwnd)) : nullptr;
    if (!w)
        return FALSE;
    // Paints synchronously, so PaintFilter's WM_PAINT runs before this returns for widgets that
    // paint through messages.
    w->repaint();
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point)
{
    QWidget* w = hwnd ? WidgetOf(CWnd::FromHandle(hwnd)) : nullptr;
    if (!w || !point)
        return FALSE;
    QPoint p = w->mapFromGlobal(QPoint(point->x, point->y));
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point)
{
    QWidget* w = hwnd ? WidgetOf(CWnd::FromHandle(hwnd)) : nullptr;
    if (!w || !point)
        return FALSE;
    QPoint p = w->mapToGlobal(QPoint(point->x, point->y));
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

// A null or desktop handle means screen coordinates. Points shift by the difference between the
// two widgets' screen origins: from at (100, 50) and to at (30, 20) gives an offset of (70, 30).
// The return value packs dx into the low word and dy into the high word, each truncated to 16
// bits.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    QWidget* f = from && from != GetDesktopWindow() ? WidgetOf(CWnd::FromHandle(from)) : nullptr;
    QWidget* t = to && to != GetDesktopWindow() ? WidgetOf(CWnd::FromHandle(to)) : nullptr;
    if ((from && from != GetDesktopWindow() && !f) || (to && to != GetDesktopWindow() && !t) || !points)
        return 0;
    QPoint origin = f ? f->mapToGlobal(QPoint(0, 0)) : QPoint();
    QPoint target = t ? t->mapToGlobal(QPoint(0, 0)) : QPoint();
    QPoint d = origin - target;
    for (UINT i = 0; i < count; ++i) {
        points[i].x += d.x();
        points[i].y += d.y();
    }
    return MAKELONG(static_cast<WORD>(static_cast<std::int16_t>(d.x())), static_cast<WORD>(static_cast<std::int16_t>(d.y())));
}

// WM_PAINT for windows that paint through messages.

namespace {

// Installed on the application, so it sees every event; it acts only on paint events of widgets
// whose WidgetData asks for painting through messages and names a window.
class PaintFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !object->isWidgetType())
            return false;
        // Only the widgets that asked: others keep their own painting and the
        // event filters of the toolkit.
        const ui::WidgetData* data = ui::FindWidgetData(object);
        if (!data || !data->paintsThroughMessages || !data->permanent)
            return false;
        auto* w = static_cast<QWidget*>(object);
        CWnd* wnd = data->permanent;
        // A widget already on the stack is being painted from inside its own WM_PAINT, so its
        // nested paint event passes through without a second message.
        for (const PaintContext& p : Paints())
            if (p.widget == w)
                return false;
        // The widget paints itself first; the window's OnPaint draws on it.
        static_cast<QObject*>(w)->event(event);
        // Pushed before the send so that a CPaintDC built in the handler finds the dirty rectangle
        // while the widget is still inside its paint event; popped once the handler returns.
        Paints().push_back({w, static_cast<QPaintEvent*>(event)->rect()});
        wnd->SendMessage(WM_PAINT, 0, 0);
        Paints().pop_back();
        // Returning true keeps the widget from receiving the already-handled event a second time.
        return true;
    }
};

// Installs the filter at most once per application; the QPointer clears when the filter is
// destroyed with its application, so a later application gets a new one. With no application it
// does nothing.
void InstallPaintFilter()
{
    static QPointer<PaintFilter> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new PaintFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

}  // namespace

// Runs InstallPaintFilter when the QCoreApplication is constructed.
Q_COREAPP_STARTUP_FUNCTION(InstallPaintFilter)

namespace ui {

// Marks the widget and also calls InstallPaintFilter, which returns at once if the filter already
// exists.
void PaintThroughMessages(QWidget* widget)
{
    if (widget)
        ui::WidgetDataOf(widget).paintsThroughMessages = true;
    InstallPaintFilter();
}

}  // namespace ui

namespace ui::gdi {

// Hands outside code the DC's painter, set up with the mapping and base transform but with no pen
// and no brush; returns null for a null DC or one without an active painter.
QPainter* PreparePainter(CDC* dc)
{
    if (!dc)
        return nullptr;
    auto& s = CDCAccess::Of(dc);
    return s.Prepare(false, false) ? s.painter : nullptr;
}

}  // namespace ui::gdi
