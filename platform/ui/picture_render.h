// The Qt renderer of platform/com's pictures: raster formats through
// QImage, SVG through QtSvg. It is installed when platform_ui is loaded.
// A device context handle (HDC) is the address of an active QPainter.
#pragma once

#include <functional>

#include "platform/com/olectl.h"

class QPainter;
class QRect;

namespace ui {

inline HDC HandleFromPainter(QPainter* painter) { return reinterpret_cast<HDC>(painter); }

// How the renderer finds the painter of a device context; the default
// takes the handle for the painter's address. Returns the previous one.
using PainterOfDc = std::function<QPainter*(HDC dc)>;
PainterOfDc SetPainterOfDc(PainterOfDc find);

// Draws the whole picture upright into the rectangle, stretched to it.
HRESULT DrawPicture(QPainter& painter, const QRect& target, IPicture* picture);

// Installs the Qt renderer again (after a test replaced it).
void InstallQtPictureRenderer();

}  // namespace ui
