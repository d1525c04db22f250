// The drawing objects behind their handles, in Qt's terms (internal to
// platform/ui).
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QRegion>

#include "platform/ui/gdi.h"

namespace ui::gdi {

enum class Kind { Pen, Brush, Font, Bitmap, Region };

struct Object {
    Kind kind = Kind::Pen;
    bool stock = false;
    int selected = 0;       // DCs that have it selected
    bool doomed = false;    // deleted while selected: goes with the last DC
    LOGPEN pen;
    LOGBRUSH brush;
    LOGFONTW font;
    QImage image;           // bitmaps
    QRegion region;         // regions
};

// The live object of a handle (of the kind, when given), or null.
Object* Find(HGDIOBJ handle);
Object* Find(HGDIOBJ handle, Kind kind);
// Also an object deleted while a DC has it selected (for that DC's use).
Object* FindSelected(HGDIOBJ handle, Kind kind);
HGDIOBJ Make(std::unique_ptr<Object> object);
// Selection counts: a doomed object goes when its last DC lets it go.
void Select(HGDIOBJ handle);
void Deselect(HGDIOBJ handle);

inline QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF FromQColor(const QColor& c)
{
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}
QPen ToQPen(const LOGPEN& pen);
QBrush ToQBrush(const LOGBRUSH& brush);
// The font of a description at 96 pixels to the inch.
QFont ToQFont(const LOGFONTW& font);
// A 32-bit image of a bitmap resource or of image bytes; null when they do
// not decode.
QImage DecodeImage(const std::uint8_t* bytes, std::size_t size);

}  // namespace ui::gdi

class QPainter;
class QWidget;
class CDC;
struct _IMAGELIST;

namespace ui::gdi {

// The DC's painter set up for drawing in its logical coordinates (pen and
// brush cleared), or null without a surface.
QPainter* PreparePainter(CDC* dc);

// An image of a list (null for a bad handle or index), the list's image
// size, and the controls that repaint when the list changes. The generation
// changes with every change of the list's images (0 for a bad handle): what
// a control keeps made of them is good while it stays the same.
QImage ImageListImage(_IMAGELIST* list, int index);
unsigned ImageListGeneration(_IMAGELIST* list);
QSize ImageListSize(_IMAGELIST* list);
void WatchImageList(_IMAGELIST* list, QWidget* control);

}  // namespace ui::gdi
