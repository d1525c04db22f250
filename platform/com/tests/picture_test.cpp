/*
 * Tests that pictures are recognised and sized from their headers alone. Small byte builders write
 * just the header fields that a size is read from, Make passes them to CreatePictureFromBytes, and
 * the tests check the type, the attributes and the HIMETRIC size. Further tests load through
 * OleLoadPicture from VectorStream, an IStream that only reads and appends, and save the same
 * bytes back. Others load from a file path, and install FakeRenderer to see how measuring, drawing
 * and release reach a renderer. The renderer is process-wide state, so the test that installs one
 * sets nullptr again before it ends.
 */
#include "platform/com/olectl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/testing/special_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits of v at at and at+1, low byte first unless big is set; b must already
// hold at+2 bytes, since indexing does not grow it.
void Put16(Bytes& b, std::size_t at, std::uint32_t v, bool big = false) {
    b[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(v);
    b[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
}
// Byte i of v, lowest first, goes to at+i, or to at+3-i when big, so Put32(b, 16, 96, true) leaves
// 0, 0, 0, 96.
void Put32(Bytes& b, std::size_t at, std::uint32_t v, bool big = false) {
    for (int i = 0; i < 4; ++i) b[at + (big ? 3 - i : i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Headers only: enough for the sizes, not for drawing.
Bytes Bmp(std::int32_t w, std::int32_t h) {
    // The 14-byte file header, then the 40-byte info header whose size sits at 14, with the width
    // at 18 and the height at 22; a negative height is kept as given.
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<std::uint32_t>(w));
    Put32(b, 22, static_cast<std::uint32_t>(h));
    return b;
}
// The signature, then the IHDR chunk: 33 bytes in all. (Growing a vector
// made from the header list trips g++ 12's -Warray-bounds inside std::vector
// at -O3, hence the copy.)
Bytes Png(std::uint32_t w, std::uint32_t h) {
    const std::uint8_t head[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Offsets 16 and 20 are the IHDR width and height, big-endian as PNG stores them.
    Bytes b(33, 0);
    std::memcpy(b.data(), head, sizeof head);
    Put32(b, 16, w, true);
    Put32(b, 20, h, true);
    return b;
}
Bytes Gif(std::uint32_t w, std::uint32_t h) {
    // Six signature bytes, then the logical screen width at 6 and the height at 8, little-endian.
    Bytes b = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0};
    Put16(b, 6, w);
    Put16(b, 8, h);
    return b;
}
// An APP0 segment first, then the frame header.
Bytes Jpeg(std::uint32_t w, std::uint32_t h) {
    // APP0 has length 16, which counts its own length bytes, so it ends at 19 and SOF0 starts at
    // 20; after its length and precision byte come the height at 25 and the width at 27. A reader
    // must skip APP0 by its length to reach them.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
               0xFF, 0xC0, 0, 11, 8, 0, 0, 0, 0, 1, 1, 0x11, 0};
    Put16(b, 25, h, true);
    Put16(b, 27, w, true);
    return b;
}
Bytes Ico(std::uint8_t w, std::uint8_t h) {
    // A 6-byte directory header and one 16-byte entry: type 1 at 2, count 1 at 4, and the entry's
    // width and height bytes at 6 and 7.
    Bytes b(22, 0);
    b[2] = 1;
    b[4] = 1;
    b[6] = w;
    b[7] = h;
    return b;
}
// A placeable metafile: a box of 1440 x 720 units at 1440 to the inch.
Bytes Wmf() {
    // The box is four 16-bit values from offset 6; with left and top at zero, right 1440 and
    // bottom 720 give the size, and 1440 per inch at 14 makes it 2540 x 1270 HIMETRIC.
    Bytes b(40, 0);
    Put32(b, 0, 0x9AC6CDD7);
    Put16(b, 10, 1440);
    Put16(b, 12, 720);
    Put16(b, 14, 1440);
    return b;
}
Bytes Emf(std::int32_t w, std::int32_t h) {
    // Offsets 32 and 36 are the right and bottom of the header's frame, which is in hundredths of
    // a millimetre, so with left and top at zero the size comes back unchanged.
    Bytes b(88, 0);
    Put32(b, 0, 1);
    Put32(b, 32, static_cast<std::uint32_t>(w));
    Put32(b, 36, static_cast<std::uint32_t>(h));
    std::memcpy(b.data() + 40, " EMF", 4);
    return b;
}

// Returns null when creation fails, and hands the result code to hr when the caller asks for it.
ComPtr<IPicture> Make(const Bytes& b, HRESULT* hr = nullptr) {
    ComPtr<IPicture> p;
    const HRESULT r = com::CreatePictureFromBytes(b.data(), b.size(), IID_IPicture, p.ReleaseAndGetVoidAddressOf());
    if (hr) *hr = r;
    return p;
}

TEST(Picture, SizesTypesAndAttributesWithoutARenderer) {
    struct Case {
        const char* name;
        Bytes bytes;
        SHORT type;
        DWORD attributes;
        LONG width;
        LONG height;
    };
    // Sizes are pixels times 2540 / 96, rounded to nearest: 640 gives 16933.3, so 16933; 15 gives
    // 396.9, so 397; 300 gives 7937.5, so 7938. The icon's height byte 0 stands for 256, giving
    // 6773, and the bmp height -15 is measured as 15.
    const Case cases[] = {
        {"bmp", Bmp(640, 480), PICTYPE_BITMAP, 0, 16933, 12700},
        {"bottom-up or top-down bmp", Bmp(16, -15), PICTYPE_BITMAP, 0, 423, 397},
        {"png", Png(96, 48), PICTYPE_BITMAP, 0, 2540, 1270},
        {"gif", Gif(1, 2), PICTYPE_BITMAP, 0, 26, 53},
        {"jpeg", Jpeg(300, 200), PICTYPE_BITMAP, 0, 7938, 5292},
        {"icon", Ico(32, 0), PICTYPE_ICON, PICTURE_TRANSPARENT, 847, 6773},
        {"wmf", Wmf(), PICTYPE_METAFILE, PICTURE_SCALABLE | PICTURE_TRANSPARENT, 2540, 1270},
        {"emf", Emf(5000, 2500), PICTYPE_ENHMETAFILE, PICTURE_SCALABLE | PICTURE_TRANSPARENT, 5000, 2500},
    };
    // The call returns the renderer it replaces, so null shows that none is installed; the
    // E_NOTIMPL check below depends on that.
    ASSERT_EQ(com::SetPictureRenderer(nullptr), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HRESULT hr;
        ComPtr<IPicture> p = Make(c.bytes, &hr);
        ASSERT_EQ(hr, S_OK);
        SHORT type = 0;
        // Starts nonzero so that a call which leaves it untouched cannot pass for the expected 0.
        DWORD attributes = 7;
        LONG w = 0, h = 0;
        EXPECT_EQ(p->get_Type(&type), S_OK);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(p->get_Attributes(&attributes), S_OK);
        EXPECT_EQ(attributes, c.attributes);
        EXPECT_EQ(p->get_Width(&w), S_OK);
        EXPECT_EQ(p->get_Height(&h), S_OK);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        // Without a renderer nothing is drawn.
        EXPECT_EQ(p->Render(reinterpret_cast<HDC>(1), 0, 0, 10, 10, 0, h, w, -h, nullptr), E_NOTIMPL);
    }
    // A 640 x 480 picture comes back as 640 x 480 pixels.
    EXPECT_EQ(com::PixelsFromHimetric(com::HimetricFromPixels(640)), 640);
    // 479 becomes 12674 HIMETRIC and comes back as 479.02, so the round trip loses no pixel.
    EXPECT_EQ(com::PixelsFromHimetric(com::HimetricFromPixels(479)), 479);
}

TEST(Picture, BrokenPicturesAreRefused) {
    // Twenty-six bytes, enough for any header read here, yet matching none of them.
    const Bytes unknown = {'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes badJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF};  // a segment longer than the bytes
    Bytes loopJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xE0};  // length 0
    Bytes cutPng = Png(10, 10);
    cutPng.resize(20);
    // INT32_MIN has no positive counterpart in int32; cutPng stops at 20 bytes, before its height
    // field; the zero and negative sizes give no usable picture.
    const Bytes cases[] = {unknown, Bmp(0, 5), Bmp(5, INT32_MIN), Png(0x7FFFFFFF, 1), Gif(0, 0), badJpeg,
                           loopJpeg, cutPng, Emf(-5, 10), Bytes{}};
    for (const Bytes& b : cases) {
        HRESULT hr;
        EXPECT_EQ(Make(b, &hr), nullptr);
        EXPECT_EQ(hr, CTL_E_INVALIDPICTURE);
    }
    // Preset to non-null to show that the failed call writes null back through out.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(com::CreatePictureFromBytes(nullptr, 4, IID_IPicture, &out), E_POINTER);
    EXPECT_EQ(out, nullptr);
    // A null output is refused as well, even with zero bytes.
    EXPECT_EQ(com::CreatePictureFromBytes(nullptr, 0, IID_IPicture, nullptr), E_POINTER);
    const Bytes png = Png(1, 1);
    // A valid PNG still fails when an interface the picture lacks is asked for.
    EXPECT_EQ(com::CreatePictureFromBytes(png.data(), png.size(), IID_IStream, &out), E_NOINTERFACE);
}

// A stream over a vector, with an optional limit on what it takes.
class VectorStream final : public com::ComObject<VectorStream, IStream> {
public:
    // The bytes that Read hands out from pos on, and that Write appends to.
    Bytes data;
    // Read offset; it must stay at most data.size() for the subtraction in Read.
    std::size_t pos = 0;
    // The largest size Write lets data grow to; it must not be below data.size().
    std::size_t limit = SIZE_MAX;

    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        // Copies what remains, up to cb; a short read returns S_FALSE, with *read giving the count
        // that came.
        const std::size_t n = std::min<std::size_t>(cb, data.size() - pos);
        std::memcpy(pv, data.data() + pos, n);
        pos += n;
        if (read) *read = static_cast<ULONG>(n);
        return n < cb ? S_FALSE : S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* written) override {
        // Takes what fits under limit: with limit 1000 and 5000 bytes offered, written says 1000
        // and STG_E_MEDIUMFULL comes back.
        const std::size_t n = std::min<std::size_t>(cb, limit - data.size());
        data.insert(data.end(), static_cast<const std::uint8_t*>(pv), static_cast<const std::uint8_t*>(pv) + n);
        if (written) *written = static_cast<ULONG>(n);
        return n < cb ? STG_E_MEDIUMFULL : S_OK;
    }
    // Seek and the rest are refused, so loading and saving here work with Read and Write alone.
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

TEST(Picture, LoadFromAStreamAndSaveTheSameBytes) {
    Bytes jpeg = Jpeg(64, 32);
    // Pads to 5000 bytes, so the saved copy checks the body as well as the headers.
    jpeg.resize(5000, 0x5A);  // "image data" after the headers
    auto in = VectorStream::Make();
    in->data = jpeg;
    in->data.insert(in->data.end(), {1, 2, 3});  // bytes after the picture stay unread
    ComPtr<IPicture> p;
    // The size of 5000 bounds the read; in->pos shows that exactly that much was taken and the
    // three trailing bytes were not.
    ASSERT_EQ(OleLoadPicture(in.Get(), static_cast<LONG>(jpeg.size()), FALSE, IID_IPicture,
                             p.ReleaseAndGetVoidAddressOf()),
              S_OK);
    EXPECT_EQ(in->pos, jpeg.size());

    auto out = VectorStream::Make();
    LONG size = 0;
    // The bytes written must equal the ones loaded, and size reports all 5000.
    EXPECT_EQ(p->SaveAsFile(out.Get(), TRUE, &size), S_OK);
    EXPECT_EQ(out->data, jpeg);
    EXPECT_EQ(size, static_cast<LONG>(jpeg.size()));

    // A stream that takes only part: the error and what was written.
    auto full = VectorStream::Make();
    full->limit = 1000;
    EXPECT_EQ(p->SaveAsFile(full.Get(), TRUE, &size), STG_E_MEDIUMFULL);
    // size reports what did get written, not the picture's length.
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(p->SaveAsFile(nullptr, TRUE, &size), E_POINTER);

    // Size 0 reads the whole stream; a stream shorter than the size fails.
    auto whole = VectorStream::Make();
    whole->data = Png(2, 2);
    // Size 0 reads the 33 PNG bytes to the stream's end; ReleaseAndGetVoidAddressOf drops the
    // earlier picture first.
    EXPECT_EQ(OleLoadPicture(whole.Get(), 0, FALSE, IID_IPicture, p.ReleaseAndGetVoidAddressOf()), S_OK);
    // Asking for 100 bytes from a 33-byte stream gives an invalid picture, not a stream error.
    auto shorter = VectorStream::Make();
    shorter->data = Png(2, 2);
    EXPECT_EQ(OleLoadPicture(shorter.Get(), 100, FALSE, IID_IPicture, p.ReleaseAndGetVoidAddressOf()),
              CTL_E_INVALIDPICTURE);
    // A null stream is E_INVALIDARG here, where SaveAsFile above gives E_POINTER.
    EXPECT_EQ(OleLoadPicture(nullptr, 0, FALSE, IID_IPicture, p.ReleaseAndGetVoidAddressOf()), E_INVALIDARG);
}

TEST(Picture, LoadFromAFile) {
    std::string dir = (std::filesystem::temp_directory_path() / "picture_test_XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside dir's own buffer, so dir names the new directory
    // afterwards.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string file = dir + "/lamp.gif";
    const Bytes gif = Gif(20, 10);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(gif.data()), static_cast<std::streamsize>(gif.size()));
    ComPtr<IPicture> p;
    // Widens each byte to one char16_t, which gives correct UTF-16 only for an ASCII path.
    const std::u16string path(file.begin(), file.end());
    EXPECT_EQ(OleLoadPicturePath(path.c_str(), nullptr, 0, 0, IID_IPicture, p.ReleaseAndGetVoidAddressOf()), S_OK);
    LONG w = 0;
    p->get_Width(&w);
    // The file holds a 20 x 10 GIF, so its width is 20 pixels in HIMETRIC.
    EXPECT_EQ(w, com::HimetricFromPixels(20));
    const std::u16string missing = path + u".gone";
    EXPECT_EQ(OleLoadPicturePath(missing.c_str(), nullptr, 0, 0, IID_IPicture, p.ReleaseAndGetVoidAddressOf()),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    std::filesystem::remove_all(dir);
}

TEST(Picture, AFifoGivenAsAPictureFileIsRefusedWithoutWaitingOnIt) {
    tyx::testing::TempDir dir("picture-fifo");
    // The callback returns true when loading the fifo gives anything but ERROR_ACCESS_DENIED as an
    // HRESULT; ExpectRefusesFifo decides what passes.
    tyx::testing::ExpectRefusesFifo(dir, [](const std::string& file) {
        ComPtr<IPicture> p;
        const std::u16string path(file.begin(), file.end());
        return OleLoadPicturePath(path.c_str(), nullptr, 0, 0, IID_IPicture, p.ReleaseAndGetVoidAddressOf()) !=
               HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }, "lamp.gif");
}

// Records what the picture code asks of a renderer: the number of Measure calls, the ids passed to
// Forget, and the id and geometry of the last Render.
struct FakeRenderer final : com::PictureRenderer {
    int measured = 0;
    std::vector<std::uint64_t> forgotten;
    std::vector<LONG> lastCall;
    std::uint64_t lastId = 0;
    // Sizes only SVG, at 1000 x 500 HIMETRIC; a call it declines still counts.
    bool Measure(com::PictureFormat format, const std::uint8_t*, std::size_t, LONG* w, LONG* h) override {
        ++measured;
        if (format != com::PictureFormat::Svg) return false;  // the headers answer for the others
        *w = 1000;
        *h = 500;
        return true;
    }
    HRESULT Render(std::uint64_t id, com::PictureFormat, const std::uint8_t*, std::size_t, LONG width, LONG height,
                   HDC, LONG x, LONG y, LONG cx, LONG cy, LONG xSrc, LONG ySrc, LONG cxSrc, LONG cySrc,
                   LPCRECT) override {
        lastId = id;
        // Kept in argument order so that one comparison checks the whole call, the negative source
        // height included.
        lastCall = {width, height, x, y, cx, cy, xSrc, ySrc, cxSrc, cySrc};
        return S_OK;
    }
    // Each id is appended in the order the pictures go away, which the test checks.
    void Forget(std::uint64_t id) override { forgotten.push_back(id); }
};

TEST(Picture, TheRendererMeasuresDrawsAndForgets) {
    FakeRenderer renderer;
    com::SetPictureRenderer(&renderer);
    // Starts with a UTF-8 byte order mark and an XML declaration, so SVG must be recognised past
    // both.
    const std::string svgText = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    const Bytes svg(svgText.begin(), svgText.end());
    {
        ComPtr<IPicture> p = Make(svg);
        ASSERT_NE(p, nullptr);
        LONG w = 0, h = 0;
        p->get_Width(&w);
        p->get_Height(&h);
        EXPECT_EQ(w, 1000);
        EXPECT_EQ(h, 500);
        SHORT type = 0;
        p->get_Type(&type);
        // SVG pictures report the enhanced metafile type.
        EXPECT_EQ(type, PICTYPE_ENHMETAFILE);
        EXPECT_EQ(p->Render(reinterpret_cast<HDC>(8), 1, 2, 30, 40, 0, h, w, -h, nullptr), S_OK);
        // The measured width and height come first, then the destination and source rectangles
        // exactly as passed.
        EXPECT_EQ(renderer.lastCall, (std::vector<LONG>{1000, 500, 1, 2, 30, 40, 0, 500, 1000, -500}));
        // A null HDC and, on the next line, a zero cx are refused with CTL_E_INVALIDPROPERTYVALUE.
        EXPECT_EQ(p->Render(nullptr, 1, 2, 30, 40, 0, h, w, -h, nullptr), CTL_E_INVALIDPROPERTYVALUE);
        EXPECT_EQ(p->Render(reinterpret_cast<HDC>(8), 1, 2, 0, 40, 0, h, w, -h, nullptr), CTL_E_INVALIDPROPERTYVALUE);
        ComPtr<IPicture> bmp = Make(Bmp(3, 3));  // the renderer declines, the header answers
        ASSERT_NE(bmp, nullptr);
    }
    // Two measurements for the two pictures made while the renderer was set.
    EXPECT_EQ(renderer.measured, 2);
    ASSERT_EQ(renderer.forgotten.size(), 2u);
    // Locals die in reverse order, so bmp is forgotten first and the SVG picture, whose id reached
    // Render, second.
    EXPECT_EQ(renderer.forgotten[1], renderer.lastId);
    // Without a renderer an SVG is sized from its root element; one that
    // states no size is refused.
    com::SetPictureRenderer(nullptr);
    HRESULT hr;
    // This SVG states no width, height or viewBox, so with no renderer nothing can size it.
    EXPECT_EQ(Make(svg, &hr), nullptr);
    EXPECT_EQ(hr, CTL_E_INVALIDPICTURE);
    // Plain numbers and px count at 96 per inch, mm and cm at 100 and 1000 HIMETRIC each, and a
    // viewBox counts as pixels, so 192 x 96 gives 5080 x 2540. The em sizes go unused and the 96 x
    // 96 viewBox decides; newlines, single quotes and commas are accepted as separators.
    const struct {
        const char* root;
        LONG width, height;
    } sized[] = {
        {"<svg width=\"96\" height=\"48px\">", 2540, 1270},
        {"<svg\nwidth='32mm' height='1cm'>", 3200, 1000},
        {"<svg viewBox=\"0 0 192 96\">", 5080, 2540},
        {"<svg width=\"10em\" height=\"5em\" viewBox=\"0,0,96,96\">", 2540, 2540},
    };
    for (const auto& c : sized) {
        // Only the root start tag varies; the closing tag completes each document.
        const std::string text = std::string(c.root) + "</svg>";
        ComPtr<IPicture> p = Make(Bytes(text.begin(), text.end()));
        ASSERT_NE(p, nullptr) << c.root;
        LONG w = 0, h = 0;
        p->get_Width(&w);
        p->get_Height(&h);
        EXPECT_EQ(w, c.width) << c.root;
        EXPECT_EQ(h, c.height) << c.root;
    }
}

}  // namespace
