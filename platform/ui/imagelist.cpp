/*
 * Keeps every image list in a process-wide map from handle to ImageListData, where the handle is
 * the address of that data; a second map records which CImageList made each handle, for
 * FromHandle. Add and Replace cut a bitmap strip into cx × cy ARGB32 images with the mask applied.
 * Each change calls Changed, which takes a new generation and repaints the widgets registered
 * through WatchImageList. ImageList_Draw and ImageListImage paint a stored image with the
 * background colour, the mask or the highlight blend. DeleteImageList drops both map entries and
 * repaints the watchers.
 */
#include "platform/ui/imagelist.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/gdi_qt.h"

namespace {

// All entries in images are cx × cy ARGB32. Users are held by QPointer, so a deleted widget reads
// as null instead of dangling.
struct ImageListData {
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
    COLORREF bk = CLR_NONE;
    std::vector<QImage> images;
    std::vector<QPointer<QWidget>> users;
    // Tells the users' caches that the images changed: unique over all
    // lists, so a list made where a deleted one was is never taken for it.
    unsigned generation = NextGeneration();

    // The counter starts handing out values at 1, so until it wraps, the 0 that
    // ImageListGeneration returns for an unknown handle never matches a live list.
    static unsigned NextGeneration()
    {
        static unsigned last = 0;
        return ++last;
    }
};

std::unordered_map<HIMAGELIST, std::unique_ptr<ImageListData>>& Lists()
{
    // Allocated with new and never freed, so the map stays usable even for CImageList destructors
    // that run while statics are being destroyed at exit.
    static auto* lists = new std::unordered_map<HIMAGELIST, std::unique_ptr<ImageListData>>;
    return *lists;
}

std::unordered_map<HIMAGELIST, CImageList*>& Owners()
{
    static auto* owners = new std::unordered_map<HIMAGELIST, CImageList*>;
    return *owners;
}

// Returns null for an unknown or already deleted handle, and every caller treats that as failure.
ImageListData* FindList(HIMAGELIST list)
{
    auto& lists = Lists();
    auto it = lists.find(list);
    return it == lists.end() ? nullptr : it->second.get();
}

// Takes the new generation first, then drops watchers whose widgets are gone, so update() is never
// called through a null pointer. Direct children of each watcher are repainted as well, but deeper
// descendants are not.
void Changed(ImageListData& data)
{
    data.generation = ImageListData::NextGeneration();
    data.users.erase(std::remove_if(data.users.begin(), data.users.end(), [](const QPointer<QWidget>& w) { return !w; }),
                     data.users.end());
    for (const QPointer<QWidget>& w : data.users)
        w->update();
    for (const QPointer<QWidget>& w : data.users)
        for (QWidget* child : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->update();
}

// The images of a strip, cut to the list's size; the mask colour (or the
// mask bitmap's white) becomes transparent.
std::vector<QImage> Cut(const ImageListData& data, const QImage& source, const QImage* maskSource, COLORREF maskColour)
{
    std::vector<QImage> out;
    // An empty strip or a non-positive size gives no images, and callers turn an empty result into
    // failure.
    if (source.isNull() || data.cx <= 0 || data.cy <= 0)
        return out;
    // Read row by row in one format: the strip's colours as pixel() gives
    // them, the mask's too.
    const QImage strip = source.convertToFormat(QImage::Format_ARGB32);
    const QImage mask = maskSource && !maskSource->isNull() ? maskSource->convertToFormat(QImage::Format_ARGB32) : QImage();
    // Leftover columns are dropped. A strip 100 pixels wide with cx 16 gives 6 images, and its
    // last 4 columns are unused; a strip narrower than cx gives none.
    const int count = strip.width() / data.cx;
    // If the strip is shorter than cy, the rows below it stay transparent from the fill.
    const int rows = std::min(data.cy, strip.height());
    const bool masked = (data.flags & ILC_MASK) != 0;
    // Only the low 24 bits are compared, so the strip's alpha does not affect the colour-key
    // match.
    const QRgb key = qRgb(GetRValue(maskColour), GetGValue(maskColour), GetBValue(maskColour)) & 0xFFFFFF;
    for (int i = 0; i < count; ++i) {
        QImage image(data.cx, data.cy, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        const int left = i * data.cx;
        for (int y = 0; y < rows; ++y) {
            const auto* from = reinterpret_cast<const QRgb*>(strip.constScanLine(y)) + left;
            const auto* maskRow = y < mask.height() ? reinterpret_cast<const QRgb*>(mask.constScanLine(y)) : nullptr;
            auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < data.cx; ++x) {
                const QRgb p = from[x];
                bool clear = false;
                // Applies only when ILC_MASK was given. A mask bitmap wins over the colour key,
                // and a grey value of 128 or more (white) clears the pixel. Where the mask bitmap
                // does not cover a pixel, the colour key is used, but the bitmap-mask callers pass
                // CLR_NONE, so those pixels stay.
                if (masked && maskRow && left + x < mask.width())
                    clear = qGray(maskRow[left + x]) >= 128;
                else if (masked && maskColour != CLR_NONE)
                    clear = (p & 0xFFFFFF) == key;
                // Cleared pixels become fully transparent. Kept pixels keep the strip's alpha only
                // in masked lists; otherwise they are forced opaque.
                to[x] = clear ? qRgba(0, 0, 0, 0) : qRgba(qRed(p), qGreen(p), qBlue(p), masked ? qAlpha(p) : 255);
            }
        }
        out.push_back(std::move(image));
    }
    return out;
}

const QImage* BitmapImage(CBitmap* bitmap)
{
    // Finds the GDI object behind the CBitmap. A null bitmap or an unregistered handle gives null.
    ui::gdi::Object* o = bitmap ? ui::gdi::Find(bitmap->m_hObject, ui::gdi::Kind::Bitmap) : nullptr;
    return o ? &o->image : nullptr;
}

}  // namespace

CImageList::~CImageList() { DeleteImageList(); }

BOOL CImageList::Create(int cx, int cy, UINT flags, int, int)
{
    // Refuses if this object already holds a list, so DeleteImageList must come first. Sizes must
    // lie between 1 and 4096.
    if (m_hImageList || cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096)
        return FALSE;
    try {
        auto data = std::make_unique<ImageListData>();
        data->cx = cx;
        data->cy = cy;
        data->flags = flags;
        // The handle is the data's own address, which stays unique while the map owns the data.
        // The initial and grow counts are ignored.
        auto handle = reinterpret_cast<HIMAGELIST>(data.get());
        Lists().emplace(handle, std::move(data));
        Owners()[handle] = this;
        m_hImageList = handle;
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask)
{
    CBitmap bitmap;
    if (!bitmap.LoadBitmap(bitmapId))
        return FALSE;
    BITMAP info;
    bitmap.GetBitmap(&info);
    // The image height comes from the bitmap. CLR_NONE selects a list without ILC_MASK, so every
    // pixel is opaque; any other colour becomes the transparent key.
    if (!Create(cx, info.bmHeight, mask == CLR_NONE ? ILC_COLOR : ILC_COLOR | ILC_MASK, 0, grow))
        return FALSE;
    if (Add(&bitmap, mask) < 0) {
        // If adding fails, the half-built list is deleted so the object is back to holding no
        // list.
        DeleteImageList();
        return FALSE;
    }
    return TRUE;
}

BOOL CImageList::DeleteImageList()
{
    if (!m_hImageList)
        return FALSE;
    auto& owners = Owners();
    // Erases the owner entry only if it still points at this object.
    if (auto it = owners.find(m_hImageList); it != owners.end() && it->second == this)
        owners.erase(it);
    if (ImageListData* data = FindList(m_hImageList)) {
        // The users are moved out before the erase, because erasing destroys the data. They are
        // then repainted so that controls stop drawing the vanished list.
        std::vector<QPointer<QWidget>> users = std::move(data->users);
        Lists().erase(m_hImageList);
        for (const QPointer<QWidget>& w : users)
            if (w)
                w->update();
    }
    m_hImageList = nullptr;
    return TRUE;
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask)
{
    ImageListData* data = FindList(m_hImageList);
    const QImage* strip = BitmapImage(bitmap);
    if (!data || !strip)
        return -1;
    std::vector<QImage> images = Cut(*data, *strip, nullptr, mask);
    if (images.empty())
        return -1;
    // The first new index is the old count. With 3 images, adding a strip of 4 returns 3, and the
    // new images take indices 3 to 6.
    int first = static_cast<int>(data->images.size());
    for (QImage& i : images)
        data->images.push_back(std::move(i));
    Changed(*data);
    return first;
}

int CImageList::Add(CBitmap* bitmap, CBitmap* mask)
{
    ImageListData* data = FindList(m_hImageList);
    const QImage* strip = BitmapImage(bitmap);
    if (!data || !strip)
        return -1;
    // CLR_NONE as the key means only the mask bitmap can clear pixels.
    std::vector<QImage> images = Cut(*data, *strip, BitmapImage(mask), CLR_NONE);
    if (images.empty())
        return -1;
    int first = static_cast<int>(data->images.size());
    for (QImage& i : images)
        data->images.push_back(std::move(i));
    Changed(*data);
    return first;
}

BOOL CImageList::Replace(int image, CBitmap* bitmap, CBitmap* mask)
{
    ImageListData* data = FindList(m_hImageList);
    const QImage* strip = BitmapImage(bitmap);
    if (!data || !strip || image < 0 || image >= static_cast<int>(data->images.size()))
        return FALSE;
    std::vector<QImage> images = Cut(*data, *strip, BitmapImage(mask), CLR_NONE);
    if (images.empty())
        return FALSE;
    // Only the first image cut from the strip is used; any others are discarded.
    data->images[static_cast<std::size_t>(image)] = std::move(images.front());
    Changed(*data);
    return TRUE;
}

BOOL CImageList::Remove(int image)
{
    ImageListData* data = FindList(m_hImageList);
    if (!data)
        return FALSE;
    // -1 empties the list. Removing one image shifts every later index down by one.
    if (image == -1)
        data->images.clear();
    else if (image >= 0 && image < static_cast<int>(data->images.size()))
        data->images.erase(data->images.begin() + image);
    else
        return FALSE;
    Changed(*data);
    return TRUE;
}

int CImageList::GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }

BOOL CImageList::GetIconSize(int* cx, int* cy) const { return ImageList_GetIconSize(m_hImageList, cx, cy); }

COLORREF CImageList::SetBkColor(COLORREF colour)
{
    ImageListData* data = FindList(m_hImageList);
    if (!data)
        return CLR_NONE;
    // Stores only the low 24 bits unless the colour is CLR_NONE, and returns the previous colour.
    // Watchers are repainted even if the colour did not change.
    COLORREF previous = std::exchange(data->bk, colour == CLR_NONE ? CLR_NONE : colour & 0xFFFFFF);
    Changed(*data);
    return previous;
}

COLORREF CImageList::GetBkColor() const
{
    ImageListData* data = FindList(m_hImageList);
    return data ? data->bk : CLR_NONE;
}

BOOL CImageList::Draw(CDC* dc, int image, POINT point, UINT style)
{
    // A null dc returns FALSE without calling ImageList_Draw.
    return dc && ImageList_Draw(m_hImageList, image, dc->GetSafeHdc(), point.x, point.y, style);
}

CImageList* CImageList::FromHandle(HIMAGELIST list)
{
    auto& owners = Owners();
    auto it = owners.find(list);
    return it == owners.end() ? nullptr : it->second;
}

int ImageList_GetImageCount(HIMAGELIST list)
{
    ImageListData* data = FindList(list);
    return data ? static_cast<int>(data->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy)
{
    ImageListData* data = FindList(list);
    if (!data || !cx || !cy)
        return FALSE;
    *cx = data->cx;
    *cy = data->cy;
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int image, HDC dc, int x, int y, UINT style)
{
    ImageListData* data = FindList(list);
    CDC* d = CDC::FromHandle(dc);
    if (!data || !d || image < 0 || image >= static_cast<int>(data->images.size()))
        return FALSE;
    QPainter* p = ui::gdi::PreparePainter(d);
    if (!p)
        return FALSE;
    const QImage& img = data->images[static_cast<std::size_t>(image)];
    // The image is always drawn at its list size, cx × cy, with its top-left corner at x, y.
    QRect target(x, y, data->cx, data->cy);
    // Paints black wherever alpha is non-zero and white where it is zero. This ignores the
    // background colour and the blend flags and returns straight away.
    if (style & ILD_MASK) {
        QImage mask(img.size(), QImage::Format_ARGB32);
        for (int yy = 0; yy < img.height(); ++yy)
            for (int xx = 0; xx < img.width(); ++xx)
                mask.setPixel(xx, yy, qAlpha(img.pixel(xx, yy)) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        p->drawImage(target, mask);
        return TRUE;
    }
    // The background colour is filled behind the image unless ILD_TRANSPARENT is set.
    if (data->bk != CLR_NONE && !(style & ILD_TRANSPARENT))
        p->fillRect(target, ui::gdi::ToQColor(data->bk));
    p->drawImage(target, img);
    if (style & (ILD_BLEND25 | ILD_BLEND50)) {
        // Blended with the highlight colour where the image is not clear.
        QImage tint = img;
        QColor h = ui::gdi::ToQColor(GetSysColor(COLOR_HIGHLIGHT));
        // When both blend flags are set, BLEND50's alpha of 128 wins over BLEND25's 64.
        h.setAlpha((style & ILD_BLEND50) ? 128 : 64);
        QPainter tp(&tint);
        // SourceAtop paints the tint only where the image already has alpha, so transparent pixels
        // stay clear.
        tp.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        tp.fillRect(tint.rect(), h);
        tp.end();
        p->drawImage(target, tint);
    }
    return TRUE;
}

namespace ui::gdi {

QImage ImageListImage(_IMAGELIST* list, int index)
{
    ImageListData* data = FindList(list);
    if (!data || index < 0 || index >= static_cast<int>(data->images.size()))
        return QImage();
    const QImage& img = data->images[static_cast<std::size_t>(index)];
    // With no background colour the stored image is returned as it is. Otherwise it is composited
    // over that colour, which makes every pixel opaque.
    if (data->bk == CLR_NONE)
        return img;
    QImage filled(img.size(), QImage::Format_ARGB32);
    filled.fill(ToQColor(data->bk));
    QPainter p(&filled);
    p.drawImage(0, 0, img);
    return filled;
}

unsigned ImageListGeneration(_IMAGELIST* list)
{
    ImageListData* data = FindList(list);
    // Returns 0 for an unknown handle.
    return data ? data->generation : 0;
}

QSize ImageListSize(_IMAGELIST* list)
{
    ImageListData* data = FindList(list);
    // An unknown handle gives an invalid, default-constructed QSize.
    return data ? QSize(data->cx, data->cy) : QSize();
}

void WatchImageList(_IMAGELIST* list, QWidget* control)
{
    ImageListData* data = FindList(list);
    if (!data || !control)
        return;
    // The same widget is never registered twice, so Changed repaints it only once.
    for (const QPointer<QWidget>& w : data->users)
        if (w == control)
            return;
    data->users.emplace_back(control);
}

}  // namespace ui::gdi
