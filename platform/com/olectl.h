// Pictures: IPicture and the picture object of OleLoadPicture. A picture
// keeps the bytes it was made from (BMP, JPEG, GIF, PNG, ICO, WMF, EMF or
// SVG) and saves them unchanged. Sizes are HIMETRIC (0.01 mm); a raster
// picture counts 96 pixels to the inch. Decoding and drawing go to a
// process-wide renderer that the GUI layer installs (platform/ui's
// picture_render), so that this library needs no GUI toolkit; without one,
// the sizes of the common formats are read from their headers and Render
// fails.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/objidl.h"

struct HDC__;
using HDC = HDC__*;  // a device context: platform/ui's painter handle
struct RECT;
using LPCRECT = const RECT*;

using OLE_HANDLE = UINT;
using OLE_XPOS_HIMETRIC = LONG;
using OLE_YPOS_HIMETRIC = LONG;
using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;

inline constexpr SHORT PICTYPE_UNINITIALIZED = -1;
inline constexpr SHORT PICTYPE_NONE = 0;
inline constexpr SHORT PICTYPE_BITMAP = 1;
inline constexpr SHORT PICTYPE_METAFILE = 2;
inline constexpr SHORT PICTYPE_ICON = 3;
inline constexpr SHORT PICTYPE_ENHMETAFILE = 4;

inline constexpr DWORD PICTURE_SCALABLE = 0x1;
inline constexpr DWORD PICTURE_TRANSPARENT = 0x2;

inline constexpr unsigned FACILITY_CONTROL = 10;
inline constexpr HRESULT CTL_E_INVALIDPROPERTYVALUE = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 380);
inline constexpr HRESULT CTL_E_INVALIDPICTURE = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 481);

struct IPicture : IUnknown {
    static constexpr IID kIid{0x7BF80980, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
    virtual HRESULT get_Handle(OLE_HANDLE* handle) = 0;
    virtual HRESULT get_hPal(OLE_HANDLE* palette) = 0;
    virtual HRESULT get_Type(SHORT* type) = 0;
    virtual HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) = 0;
    virtual HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) = 0;
    // Draws the source part (HIMETRIC, y up from the picture's bottom: the
    // whole picture upright is xSrc 0, ySrc height, cxSrc width, cySrc
    // -height) into the destination (device units).
    virtual HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                           OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, LPCRECT bounds) = 0;
    virtual HRESULT set_hPal(OLE_HANDLE palette) = 0;
    virtual HRESULT get_CurDC(HDC* dc) = 0;
    virtual HRESULT SelectPicture(HDC dcIn, HDC* dcOut, OLE_HANDLE* bitmapOut) = 0;
    virtual HRESULT get_KeepOriginalFormat(BOOL* keep) = 0;
    virtual HRESULT put_KeepOriginalFormat(BOOL keep) = 0;
    virtual HRESULT PictureChanged() = 0;
    // Writes the picture's bytes as they were loaded.
    virtual HRESULT SaveAsFile(IStream* stream, BOOL saveMemCopy, LONG* size) = 0;
    virtual HRESULT get_Attributes(DWORD* attributes) = 0;

protected:
    ~IPicture() = default;
};
using LPPICTURE = IPicture*;
inline constexpr const IID& IID_IPicture = IPicture::kIid;

// Reads `size` bytes of the stream (0: to its end) and makes a picture of
// them. CTL_E_INVALIDPICTURE when they are no picture this system knows.
HRESULT OleLoadPicture(IStream* stream, LONG size, BOOL runMode, REFIID riid, LPVOID* object);
// The same from a file path (no URLs).
HRESULT OleLoadPicturePath(LPCOLESTR path, IUnknown* caller, DWORD reserved, COLORREF reservedColour, REFIID riid,
                           LPVOID* object);

namespace com {

enum class PictureFormat { Unknown, Bmp, Jpeg, Gif, Png, Icon, Wmf, Emf, Svg };

// The format that the bytes begin like.
PictureFormat SniffPictureFormat(const std::uint8_t* bytes, std::size_t size);

// Not Windows: a picture of the bytes (copied), for callers that hold them.
HRESULT CreatePictureFromBytes(const std::uint8_t* bytes, std::size_t size, REFIID riid, LPVOID* object);

// What the GUI layer supplies. `id` names a picture for the life of the
// object, so that a renderer may keep what it decoded until Forget.
class PictureRenderer {
public:
    virtual ~PictureRenderer() = default;
    // The picture's size in HIMETRIC; false when the renderer cannot read it.
    virtual bool Measure(PictureFormat format, const std::uint8_t* bytes, std::size_t size, LONG* width,
                         LONG* height) = 0;
    virtual HRESULT Render(std::uint64_t id, PictureFormat format, const std::uint8_t* bytes, std::size_t size,
                           LONG width, LONG height, HDC dc, LONG x, LONG y, LONG cx, LONG cy, LONG xSrc, LONG ySrc,
                           LONG cxSrc, LONG cySrc, LPCRECT bounds) = 0;
    virtual void Forget(std::uint64_t id) = 0;
};

// Installs the renderer of the process (not owned) and returns the one it
// replaces; null removes it.
PictureRenderer* SetPictureRenderer(PictureRenderer* renderer);

// HIMETRIC from pixels at 96 to the inch, and back, rounded.
constexpr LONG HimetricFromPixels(LONG pixels) {
    return static_cast<LONG>((static_cast<std::int64_t>(pixels) * 2540 + (pixels >= 0 ? 48 : -48)) / 96);
}
constexpr LONG PixelsFromHimetric(LONG himetric) {
    return static_cast<LONG>((static_cast<std::int64_t>(himetric) * 96 + (himetric >= 0 ? 1270 : -1270)) / 2540);
}

}  // namespace com
