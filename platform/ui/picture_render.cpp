/*
 * Implements the platform picture renderer with Qt and registers it during static initialization.
 * Measure reads a picture's natural pixel size and converts it to HIMETRIC. Render finds the
 * QPainter behind a device context through a replaceable lookup, decodes the bytes once per
 * picture id into a cached image or SVG renderer, and draws through a transform from picture space
 * to the target. Forget drops a picture's cache entry. The lookup and the cache have separate
 * mutexes, and the lookup's lock is released before the cache's is taken.
 */
#include "platform/ui/picture_render.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRect>
#include <QSvgRenderer>
#include <QTransform>

#include <map>
#include <memory>
#include <mutex>

namespace ui {
namespace {

// Wraps the caller's bytes without copying, so the result is only valid while those bytes live.
QByteArray View(const std::uint8_t* bytes, std::size_t size) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
}

// False for a non-positive size, such as the invalid size a reader reports when it cannot tell,
// and then the outputs are left untouched.
bool Himetric(QSize pixels, LONG* width, LONG* height) {
    if (pixels.width() <= 0 || pixels.height() <= 0) return false;
    *width = com::HimetricFromPixels(pixels.width());
    *height = com::HimetricFromPixels(pixels.height());
    return true;
}

// Decode fills svg for SVG pictures and image for raster ones.
struct Decoded {
    QImage image;
    std::unique_ptr<QSvgRenderer> svg;
};

std::mutex& PainterLock() {
    static std::mutex lock;
    return lock;
}

PainterOfDc& PainterFinder() {
    // The default lookup treats the handle itself as the painter's address, matching
    // HandleFromPainter.
    static PainterOfDc find = [](HDC dc) { return reinterpret_cast<QPainter*>(dc); };
    return find;
}

class QtPictureRenderer final : public com::PictureRenderer {
public:
    bool Measure(com::PictureFormat format, const std::uint8_t* bytes, std::size_t size, LONG* width,
                 LONG* height) override {
        const QByteArray data = View(bytes, size);
        switch (format) {
        case com::PictureFormat::Svg: {
            QSvgRenderer svg(data);
            return svg.isValid() && Himetric(svg.defaultSize(), width, height);
        }
        case com::PictureFormat::Wmf:
        case com::PictureFormat::Emf:
            return false;  // Qt reads no metafiles: their headers give the size
        default: {
            QBuffer buffer;
            buffer.setData(data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setDecideFormatFromContent(true);
            return Himetric(reader.size(), width, height);
        }
        }
    }

    HRESULT Render(std::uint64_t id, com::PictureFormat format, const std::uint8_t* bytes, std::size_t size,
                   LONG width, LONG height, HDC dc, LONG x, LONG y, LONG cx, LONG cy, LONG xSrc, LONG ySrc,
                   LONG cxSrc, LONG cySrc, LPCRECT) override {
        // The lookup runs under its lock so SetPainterOfDc cannot swap the function mid-call;
        // painting happens after the lock is released.
        QPainter* painter = nullptr;
        {
            std::lock_guard<std::mutex> guard(PainterLock());
            painter = PainterFinder()(dc);
        }
        if (!painter || !painter->isActive()) return CTL_E_INVALIDPROPERTYVALUE;
        if (format == com::PictureFormat::Wmf || format == com::PictureFormat::Emf || width <= 0 || height <= 0)
            return CTL_E_INVALIDPICTURE;  // a metafile: kept and saved, but not drawn here
        const Decoded* decoded = Decode(id, format, bytes, size);
        if (!decoded) return CTL_E_INVALIDPICTURE;

        // Picture space: HIMETRIC with y down from the picture's top edge.
        const double top = static_cast<double>(height) - ySrc;
        const double bottom = top - cySrc;
        QTransform t;
        t.translate(x, y);
        t.scale(static_cast<double>(cx) / cxSrc, static_cast<double>(cy) / (bottom - top));
        t.translate(-xSrc, -top);
        painter->save();
        // Combines with the painter's existing transform, and save/restore undoes it along with
        // the clip and the render hint.
        painter->setTransform(t, true);
        // Normalized because bottom is smaller than top when cySrc is positive, which also makes
        // the vertical scale negative and flips the drawing.
        painter->setClipRect(QRectF(QPointF(xSrc, top), QPointF(static_cast<double>(xSrc) + cxSrc, bottom)).normalized(),
                             Qt::IntersectClip);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF whole(0, 0, width, height);
        if (decoded->svg)
            decoded->svg->render(painter, whole);
        else
            painter->drawImage(whole, decoded->image);
        painter->restore();
        return S_OK;
    }

    void Forget(std::uint64_t id) override {
        std::lock_guard<std::mutex> guard(lock_);
        cache_.erase(id);
    }

private:
    // Decodes once per picture; null when the bytes do not decode.
    const Decoded* Decode(std::uint64_t id, com::PictureFormat format, const std::uint8_t* bytes, std::size_t size) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = cache_.find(id);
        if (it == cache_.end()) {
            auto d = std::make_unique<Decoded>();
            if (format == com::PictureFormat::Svg) {
                d->svg = std::make_unique<QSvgRenderer>(QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)));
                if (!d->svg->isValid()) d.reset();
            } else if (!d->image.loadFromData(View(bytes, size)) || d->image.isNull()) {
                d.reset();
            }
            // A null entry marks bytes that failed, so later renders of the same id fail without
            // decoding again until Forget.
            it = cache_.emplace(id, std::move(d)).first;  // a failure is remembered too
        }
        return it->second.get();
    }

    std::mutex lock_;
    std::map<std::uint64_t, std::unique_ptr<Decoded>> cache_;
};

QtPictureRenderer& Renderer() {
    static QtPictureRenderer* renderer = new QtPictureRenderer;  // pictures may die after static destructors
    return *renderer;
}

const bool g_installed = (com::SetPictureRenderer(&Renderer()), true);

}  // namespace

PainterOfDc SetPainterOfDc(PainterOfDc find) {
    std::lock_guard<std::mutex> guard(PainterLock());
    PainterOfDc previous = std::move(PainterFinder());
    // A null function restores the default lookup.
    PainterFinder() = find ? std::move(find) : [](HDC dc) { return reinterpret_cast<QPainter*>(dc); };
    return previous;
}

HRESULT DrawPicture(QPainter& painter, const QRect& target, IPicture* picture) {
    if (!picture) return E_POINTER;
    LONG width = 0;
    LONG height = 0;
    HRESULT hr = picture->get_Width(&width);
    if (SUCCEEDED(hr)) hr = picture->get_Height(&height);
    if (FAILED(hr)) return hr;
    // The source origin at the top (ySrc = height) with a negative source height draws the picture
    // upright across the whole target.
    return picture->Render(HandleFromPainter(&painter), target.x(), target.y(), target.width(), target.height(), 0,
                           height, width, -height, nullptr);
}

void InstallQtPictureRenderer() {
    (void)g_installed;
    com::SetPictureRenderer(&Renderer());
}

}  // namespace ui
