/*
 * Turns bytes from a stream, a file or a caller's buffer into a Picture object. MakePicture sniffs
 * the format from the leading bytes, takes the size from the installed renderer and otherwise from
 * the format's own header, and refuses bytes that give neither. The Picture keeps the bytes, the
 * format, the size and a process-wide id, and never changes them. Render and the destructor reach
 * whichever renderer is installed at that moment and pass it the id, so a renderer can be
 * installed, swapped or removed at any time. Every loader refuses input larger than
 * kMaxPictureSize.
 */
#include "platform/com/olectl.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"

namespace com {
namespace {

// Larger pictures are refused before anything is read.
constexpr std::size_t kMaxPictureSize = 256u << 20;

// Not owned; each use loads it afresh, so a swap by SetPictureRenderer takes effect on the next
// Render, Forget or MakePicture.
std::atomic<PictureRenderer*> g_renderer{nullptr};
// Each Picture takes the next value when it is built, so ids start at 1 and no two live pictures
// share one.
std::atomic<std::uint64_t> g_nextId{1};

// Little-endian: the bytes 0x34 0x12 give 0x1234. Callers check that the bytes read lie within
// `size`.
std::uint32_t Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// Big-endian, as PNG and JPEG headers store their numbers: 0x12 0x34 gives 0x1234.
std::uint32_t Be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }
std::uint32_t Be32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The 1000000-pixel cap keeps the HIMETRIC result within a LONG (about 26.5 million). For example,
// 96 pixels gives (96 * 2540 + 48) / 96 = 2540, one inch.
bool PixelSize(LONG w, LONG h, LONG* width, LONG* height) {
    if (w <= 0 || h <= 0 || w > 1000000 || h > 1000000) return false;
    *width = HimetricFromPixels(w);
    *height = HimetricFromPixels(h);
    return true;
}

// A length of the root element of an SVG text ("120", "120px", "32mm"), in
// HIMETRIC; px at 96 to the inch.
bool SvgLength(const std::string& tag, const char* name, LONG* himetric) {
    // The leading space keeps a key such as " width=" from matching inside another name such as
    // "stroke-width="; the caller has already turned line breaks and tabs into spaces.
    const std::string key = std::string(" ") + name + "=";
    std::size_t at = tag.find(key);
    if (at == std::string::npos) return false;
    at += key.size();
    // Only a quoted value is read; either quote opens it, and the same quote must close it.
    if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) return false;
    const char quote = tag[at++];
    const std::size_t end = tag.find(quote, at);
    if (end == std::string::npos) return false;
    const std::string text = tag.substr(at, end - at);
    double value = 0;
    // from_chars reads the leading number and leaves `rest` on the unit, so "32mm" gives 32 and
    // "mm", and then 32 * 100 = 3200 HIMETRIC.
    const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Written as !(value > 0) so that zero, negative values and NaN are all refused.
    if (ec != std::errc() || !(value > 0) || value > 1e6) return false;
    const std::string unit(rest, text.data() + text.size());
    // Any unit not listed below, such as a percentage, makes the length unreadable.
    double factor = 0;
    if (unit.empty() || unit == "px") factor = 2540.0 / 96.0;
    else if (unit == "mm") factor = 100.0;
    else if (unit == "cm") factor = 1000.0;
    else if (unit == "in") factor = 2540.0;
    else if (unit == "pt") factor = 2540.0 / 72.0;
    else return false;
    *himetric = static_cast<LONG>(value * factor + 0.5);
    // A tiny length can round to 0, and that too counts as unreadable.
    return *himetric > 0;
}

// The root element's width and height, else its viewBox, read without a
// renderer from the first bytes.
bool SvgSize(const std::uint8_t* b, std::size_t size, LONG* width, LONG* height) {
    // Only the first 4096 bytes are searched, so the root tag must both open and close within
    // them.
    const std::string head(reinterpret_cast<const char*>(b), std::min<std::size_t>(size, 4096));
    const std::size_t open = head.find("<svg");
    if (open == std::string::npos) return false;
    const std::size_t close = head.find('>', open);
    if (close == std::string::npos) return false;
    // The tag runs from "<svg" up to, but not including, the first '>'.
    std::string tag = head.substr(open, close - open);
    for (char& c : tag)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    // Both attributes must be readable; otherwise the viewBox decides, and it overwrites any width
    // already written.
    if (SvgLength(tag, "width", width) && SvgLength(tag, "height", height)) return true;
    const std::size_t box = tag.find(" viewBox=");
    // " viewBox=" is nine characters, so box + 10 also steps over the opening quote.
    if (box == std::string::npos || box + 10 >= tag.size()) return false;
    double v[4] = {};
    const char* p = tag.data() + box + 10;
    const char* end = tag.data() + tag.size();
    // The four numbers are min-x, min-y, width and height, separated by spaces or commas; the last
    // two are taken as pixels.
    for (double& x : v) {
        while (p < end && (*p == ' ' || *p == ',')) ++p;
        const auto r = std::from_chars(p, end, x);
        if (r.ec != std::errc()) return false;
        p = r.ptr;
    }
    if (!(v[2] > 0) || !(v[3] > 0) || v[2] > 1e6 || v[3] > 1e6) return false;
    // Rounded to the nearest pixel: a viewBox of "0 0 23.6 10" gives 24 by 10 pixels.
    return PixelSize(static_cast<LONG>(v[2] + 0.5), static_cast<LONG>(v[3] + 0.5), width, height);
}

// The sizes that the headers of the common formats tell, for programs
// without a renderer. Every read is bounded by `size`.
bool HeaderSize(PictureFormat format, const std::uint8_t* b, std::size_t size, LONG* width, LONG* height) {
    switch (format) {
    // The 14-byte file header is followed by the DIB header, whose first four bytes give its size.
    // A size of 12 means the core header with 16-bit dimensions; any other size means 32-bit
    // signed ones.
    case PictureFormat::Bmp: {
        if (size < 26) return false;
        const std::uint32_t header = Le32(b + 14);
        if (header == 12) return PixelSize(static_cast<LONG>(Le16(b + 18)), static_cast<LONG>(Le16(b + 20)), width, height);
        const auto w = static_cast<std::int32_t>(Le32(b + 18));
        const auto h = static_cast<std::int32_t>(Le32(b + 22));
        // A negative height only marks rows stored top-down, so its magnitude is taken; INT32_MIN
        // is refused because it cannot be negated.
        return h != INT32_MIN && PixelSize(w, h < 0 ? -h : h, width, height);
    }
    case PictureFormat::Png:
        // The IHDR chunk keeps the width at byte 16 and the height at byte 20; the top bit is
        // masked off so the value stays a non-negative LONG.
        return size >= 24 && PixelSize(static_cast<LONG>(Be32(b + 16) & 0x7FFFFFFF),
                                       static_cast<LONG>(Be32(b + 20) & 0x7FFFFFFF), width, height);
    case PictureFormat::Gif:
        // The GIF logical screen size follows the six-byte signature.
        return size >= 10 && PixelSize(static_cast<LONG>(Le16(b + 6)), static_cast<LONG>(Le16(b + 8)), width, height);
    case PictureFormat::Icon:
        // Twenty-two bytes cover the 6-byte header and the first 16-byte directory entry; its
        // width and height bytes use 0 to mean 256.
        return size >= 22 && PixelSize(b[6] ? b[6] : 256, b[7] ? b[7] : 256, width, height);
    case PictureFormat::Jpeg: {
        // Scanning starts after the FF D8 start marker.
        std::size_t i = 2;
        // Each step needs four bytes: the FF, the marker, and a two-byte length.
        while (i + 4 <= size) {
            if (b[i] != 0xFF) return false;
            const std::uint8_t marker = b[i + 1];
            if (marker == 0xFF) {  // fill byte
                ++i;
                continue;
            }
            // These markers stand alone with no length field, so only their two bytes are skipped.
            if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
                i += 2;
                continue;
            }
            const std::size_t length = Be16(b + i + 2);
            if (length < 2) return false;
            // Start-of-frame markers lie in C0 to CF, except C4, C8 and CC. A frame header holds
            // the length (2 bytes), the precision (1), the height (2) and then the width (2), so
            // the height is at i + 5 and the width at i + 7.
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                if (i + 9 > size) return false;
                return PixelSize(static_cast<LONG>(Be16(b + i + 7)), static_cast<LONG>(Be16(b + i + 5)), width, height);
            }
            // A scan or the end of the image before any frame header means that no size can be
            // found.
            if (marker == 0xDA || marker == 0xD9) return false;  // image data before any frame header
            // The segment length counts its own two bytes, so the marker's two bytes are added on
            // top of it.
            i += 2 + length;
        }
        return false;
    }
    case PictureFormat::Wmf: {
        // The placeable header: a bounding box in units of which `inch`
        // make an inch.
        if (size < 22) return false;
        // The bounding box follows the 4-byte key and the 2-byte handle, and the units per inch
        // follow the box. For example, a box from 0 to 1440 with 1440 units per inch gives 1440 *
        // 2540 / 1440 = 2540.
        const auto left = static_cast<std::int16_t>(Le16(b + 6));
        const auto top = static_cast<std::int16_t>(Le16(b + 8));
        const auto right = static_cast<std::int16_t>(Le16(b + 10));
        const auto bottom = static_cast<std::int16_t>(Le16(b + 12));
        const std::uint32_t inch = Le16(b + 14);
        if (inch == 0 || right <= left || bottom <= top) return false;
        *width = static_cast<LONG>((right - left) * 2540 / static_cast<std::int32_t>(inch));
        *height = static_cast<LONG>((bottom - top) * 2540 / static_cast<std::int32_t>(inch));
        return *width > 0 && *height > 0;
    }
    case PictureFormat::Emf: {
        // The header's frame is in HIMETRIC already.
        if (size < 40) return false;
        // rclFrame follows the record type, the record size and the 16-byte rclBounds.
        const auto left = static_cast<std::int32_t>(Le32(b + 24));
        const auto top = static_cast<std::int32_t>(Le32(b + 28));
        const auto right = static_cast<std::int32_t>(Le32(b + 32));
        const auto bottom = static_cast<std::int32_t>(Le32(b + 36));
        // The differences are taken in 64 bits, so extreme corners cannot overflow before the
        // range check.
        const std::int64_t w = static_cast<std::int64_t>(right) - left;
        const std::int64_t h = static_cast<std::int64_t>(bottom) - top;
        if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
        *width = static_cast<LONG>(w);
        *height = static_cast<LONG>(h);
        return true;
    }
    case PictureFormat::Svg:
        return SvgSize(b, size, width, height);
    default:
        return false;
    }
}

// A loaded picture that never changes after construction; the setters accept values and ignore
// them.
class Picture final : public ComObject<Picture, IPicture> {
public:
    explicit Picture(std::vector<std::uint8_t> bytes, PictureFormat format, LONG width, LONG height)
        : bytes_(std::move(bytes)), format_(format), width_(width), height_(height), id_(g_nextId.fetch_add(1)) {}

    // The renderer installed at destruction time, if any, gets the Forget, which lets it drop what
    // it cached under this id.
    ~Picture() override {
        if (PictureRenderer* r = g_renderer.load()) r->Forget(id_);
    }

    HRESULT get_Handle(OLE_HANDLE* handle) override {
        if (!handle) return E_POINTER;
        *handle = static_cast<OLE_HANDLE>(id_);  // no GDI object: a number of its own
        return S_OK;
    }
    HRESULT get_hPal(OLE_HANDLE* palette) override {
        if (!palette) return E_POINTER;
        *palette = 0;
        return S_OK;
    }
    // SVG is reported as an enhanced metafile, being scalable too; BMP, JPEG, GIF and PNG are
    // reported as bitmaps.
    HRESULT get_Type(SHORT* type) override {
        if (!type) return E_POINTER;
        switch (format_) {
        case PictureFormat::Icon: *type = PICTYPE_ICON; break;
        case PictureFormat::Wmf: *type = PICTYPE_METAFILE; break;
        case PictureFormat::Emf:
        case PictureFormat::Svg: *type = PICTYPE_ENHMETAFILE; break;
        default: *type = PICTYPE_BITMAP; break;
        }
        return S_OK;
    }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) override {
        if (!width) return E_POINTER;
        *width = width_;
        return S_OK;
    }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) override {
        if (!height) return E_POINTER;
        *height = height_;
        return S_OK;
    }
    HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                   OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, LPCRECT bounds) override {
        // Only zero extents are refused here; negative ones pass through to the renderer, since
        // the upright whole picture uses a cySrc of -height.
        if (!dc || cx == 0 || cy == 0 || cxSrc == 0 || cySrc == 0) return CTL_E_INVALIDPROPERTYVALUE;
        PictureRenderer* r = g_renderer.load();
        // Without a renderer nothing can draw, although the size is still known.
        if (!r) return E_NOTIMPL;
        // Exceptions from the renderer are turned into HRESULTs so that none escapes through the
        // COM interface.
        try {
            return r->Render(id_, format_, bytes_.data(), bytes_.size(), width_, height_, dc, x, y, cx, cy, xSrc, ySrc,
                             cxSrc, cySrc, bounds);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    HRESULT set_hPal(OLE_HANDLE) override { return S_OK; }
    HRESULT get_CurDC(HDC* dc) override {
        if (!dc) return E_POINTER;
        *dc = nullptr;
        return S_OK;
    }
    // The outputs are cleared even though the call is refused.
    HRESULT SelectPicture(HDC, HDC* dcOut, OLE_HANDLE* bitmapOut) override {
        if (dcOut) *dcOut = nullptr;
        if (bitmapOut) *bitmapOut = 0;
        return E_NOTIMPL;
    }
    HRESULT get_KeepOriginalFormat(BOOL* keep) override {
        if (!keep) return E_POINTER;
        *keep = TRUE;  // the bytes are always kept
        return S_OK;
    }
    HRESULT put_KeepOriginalFormat(BOOL) override { return S_OK; }
    HRESULT PictureChanged() override { return S_OK; }
    // saveMemCopy makes no difference, because the bytes as loaded are the only form kept.
    HRESULT SaveAsFile(IStream* stream, BOOL, LONG* size) override {
        if (size) *size = 0;
        if (!stream) return E_POINTER;
        std::size_t done = 0;
        while (done < bytes_.size()) {
            // Written in chunks of at most 1 MiB, so each length fits a ULONG.
            const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes_.size() - done, 1u << 20));
            ULONG written = 0;
            const HRESULT hr = stream->Write(bytes_.data() + done, chunk, &written);
            // The min keeps a stream that reports more than it was asked from pushing `done` past
            // the end. `size` reports the bytes written so far, even when the call fails partway.
            done += std::min<ULONG>(written, chunk);
            if (size) *size = static_cast<LONG>(std::min<std::size_t>(done, INT32_MAX));
            if (FAILED(hr)) return hr;
            // A short write with a success code is taken to mean the medium is full.
            if (written < chunk) return STG_E_MEDIUMFULL;
        }
        return S_OK;
    }
    HRESULT get_Attributes(DWORD* attributes) override {
        if (!attributes) return E_POINTER;
        switch (format_) {
        case PictureFormat::Icon: *attributes = PICTURE_TRANSPARENT; break;
        case PictureFormat::Wmf:
        case PictureFormat::Emf:
        // Vector formats scale, and they and icons may leave pixels unpainted.
        case PictureFormat::Svg: *attributes = PICTURE_SCALABLE | PICTURE_TRANSPARENT; break;
        default: *attributes = 0; break;
        }
        return S_OK;
    }

private:
    std::vector<std::uint8_t> bytes_;
    PictureFormat format_;
    LONG width_;
    LONG height_;
    std::uint64_t id_;
};

// Takes the bytes by value, so the callers move their buffers in without another copy.
HRESULT MakePicture(std::vector<std::uint8_t> bytes, REFIID riid, LPVOID* object) {
    const PictureFormat format = SniffPictureFormat(bytes.data(), bytes.size());
    if (format == PictureFormat::Unknown) return CTL_E_INVALIDPICTURE;
    LONG width = 0;
    LONG height = 0;
    PictureRenderer* r = g_renderer.load();
    // A renderer's answer counts only if it reports success and both sizes are positive; otherwise
    // the header parser decides and overwrites whatever the renderer wrote.
    const bool measured = (r && r->Measure(format, bytes.data(), bytes.size(), &width, &height) && width > 0 &&
                           height > 0) ||
                          HeaderSize(format, bytes.data(), bytes.size(), &width, &height);
    if (!measured) return CTL_E_INVALIDPICTURE;
    ComPtr<Picture> picture = Picture::Make(std::move(bytes), format, width, height);
    return picture->QueryInterface(riid, object);
}

}  // namespace

// The order of tests matters: binary signatures come first, and the SVG text test is only tried
// last.
PictureFormat SniffPictureFormat(const std::uint8_t* b, std::size_t size) {
    if (!b) return PictureFormat::Unknown;
    auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        return size >= magic.size() && std::equal(magic.begin(), magic.end(), b);
    };
    // The 26-byte minimum matches what HeaderSize reads for a BMP.
    if (starts({'B', 'M'}) && size >= 26) return PictureFormat::Bmp;
    if (starts({0xFF, 0xD8, 0xFF})) return PictureFormat::Jpeg;
    if (starts({'G', 'I', 'F', '8'})) return PictureFormat::Gif;
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return PictureFormat::Png;
    // An icon directory has reserved 0, type 1 and an image count above zero.
    if (starts({0, 0, 1, 0}) && size >= 6 && Le16(b + 4) > 0) return PictureFormat::Icon;
    if (starts({0xD7, 0xCD, 0xC6, 0x9A})) return PictureFormat::Wmf;
    // An EMF begins with record type 1, and its header carries the signature " EMF" at byte 40.
    if (starts({1, 0, 0, 0}) && size >= 44 && std::memcmp(b + 40, " EMF", 4) == 0) return PictureFormat::Emf;
    // SVG: XML text whose first element is <svg, within the first bytes.
    const std::size_t n = std::min<std::size_t>(size, 4096);
    const std::string head(reinterpret_cast<const char*>(b), n);
    const std::size_t svg = head.find("<svg");
    if (svg != std::string::npos) {
        // The leading whitespace skip also passes UTF-8 BOM bytes, so that an XML declaration or a
        // comment before <svg> is still accepted.
        const std::size_t start = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
        if (start != std::string::npos && head[start] == '<') return PictureFormat::Svg;
    }
    return PictureFormat::Unknown;
}

HRESULT CreatePictureFromBytes(const std::uint8_t* bytes, std::size_t size, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // A null buffer is allowed only with size 0; those empty bytes then sniff as Unknown and give
    // CTL_E_INVALIDPICTURE.
    if (!bytes && size) return E_POINTER;
    // Checked before the copy, so an oversize buffer is never allocated.
    if (size > kMaxPictureSize) return CTL_E_INVALIDPICTURE;
    try {
        return MakePicture(std::vector<std::uint8_t>(bytes, bytes + size), riid, object);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Atomic exchange, so the returned renderer is exactly the one displaced; pictures destroyed later
// send Forget only to the new one.
PictureRenderer* SetPictureRenderer(PictureRenderer* renderer) {
    return g_renderer.exchange(renderer);
}

}  // namespace com

// runMode is accepted and not used.
HRESULT OleLoadPicture(IStream* stream, LONG size, BOOL, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!stream || size < 0) return E_INVALIDARG;
    try {
        std::vector<std::uint8_t> bytes;
        // With size 0 the loop reads until the stream ends, but it never asks for more than one
        // byte past the limit, which is enough to tell that the stream is oversize.
        const std::size_t want = size > 0 ? static_cast<std::size_t>(size) : com::kMaxPictureSize + 1;
        // A 64 KiB stack buffer is used, so growth happens only in `bytes`.
        std::uint8_t chunk[65536];
        while (bytes.size() < want) {
            const ULONG ask = static_cast<ULONG>(std::min<std::size_t>(sizeof chunk, want - bytes.size()));
            ULONG got = 0;
            const HRESULT hr = stream->Read(chunk, ask, &got);
            if (FAILED(hr)) return hr;
            // The min guards against a stream that reports more bytes than it was asked for.
            bytes.insert(bytes.end(), chunk, chunk + std::min(got, ask));
            // A read of zero bytes means the stream has ended, even if fewer than `size` bytes
            // have arrived.
            if (got == 0) break;
        }
        if (bytes.size() > com::kMaxPictureSize) return CTL_E_INVALIDPICTURE;
        // A stream that ends before the promised `size` is refused.
        if (size > 0 && bytes.size() < static_cast<std::size_t>(size)) return CTL_E_INVALIDPICTURE;  // cut short
        return com::MakePicture(std::move(bytes), riid, object);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// The caller, reserved and colour arguments are accepted and not used.
HRESULT OleLoadPicturePath(LPCOLESTR path, IUnknown*, DWORD, COLORREF, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!path) return E_INVALIDARG;
    std::string posix;
    if (const DWORD error = PosixPathFromWide(path, posix); error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
    // A FIFO or device is refused, never waited on.
    DWORD openError = ERROR_SUCCESS;
    const int fd = OpenRegularFile(posix, O_RDONLY, &openError);
    if (fd < 0) {
        // The error is stored as the thread's last error and also returned.
        SetLastError(openError);
        return HRESULT_FROM_WIN32(openError);
    }
    // Once fdopen succeeds, the FILE owns the descriptor and fclose closes it; if it fails, the
    // descriptor is still open and is closed by hand.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(::fdopen(fd, "rb"), &std::fclose);
    if (!f) {
        ::close(fd);
        return HRESULT_FROM_WIN32(SetLastErrorFromErrno());
    }
    try {
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0;) {
            bytes.insert(bytes.end(), chunk, chunk + n);
            // Stops within one chunk past the limit, without reading the rest of a large file.
            if (bytes.size() > com::kMaxPictureSize) return CTL_E_INVALIDPICTURE;
        }
        // fread returning 0 means either end of file or an error; ferror tells the two apart.
        if (std::ferror(f.get()) != 0) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        // The file is closed before the picture is measured and built.
        f.reset();
        return com::MakePicture(std::move(bytes), riid, object);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
