#include "Tools/TYXEditor/pages/spectrum_preview.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include "Tools/TYXEditor/res/resource.h"
#include "colour/color_rendering.h"
#include "platform/ui/gdiplus.h"
#include "platform/ui/menu.h"

BOOL ShowSpectrumCurve = TRUE;

namespace {

using namespace Gdiplus;

// The side of the corner square that switches the view.
constexpr int kCornerSize = 14;

Color SystemColour(int index, BYTE alpha)
{
    const COLORREF c = GetSysColor(index);
    return Color(alpha, GetRValue(c), GetGValue(c), GetBValue(c));
}

// Coordinates stay within what a painter takes, also for values far beyond
// the curve's maximum (a negative sample) or not finite.
REAL Coordinate(double v)
{
    if (std::isnan(v))
        return 0.0f;
    return static_cast<REAL>(std::fmax(-32768.0, std::fmin(32767.0, v)));
}

// Truncated towards zero, as the curve's points are.
INT Truncate(double v) { return static_cast<INT>(Coordinate(v)); }

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

// What a preview keeps: the spectrum, its colour rendering and the scale of
// its curve.
class SpectrumPreviewState {
public:
    float maximum = 0.0f;
    CColorRendering rendering;
    CSpectralDistribution spectrum;
    BOOL present = FALSE;
    ULONG_PTR token = 0;
    // The band, decoded from the resource at the first paint of the curve.
    mutable std::unique_ptr<Bitmap> band;

    // 1 for a reflectance, else the largest of the 81 values (0 at least).
    void UpdateMaximum();
    // The band of the spectral colours under the curve, veiled above it.
    void DrawCurve(Graphics& g, const RECT& rect) const;
    // The half-transparent triangle in the bottom-right corner.
    void DrawToggleCorner(Graphics& g, const RECT& rect) const;
    // A 4 x 4 chart: the test colour samples 1 to 14 as the lamp shows them,
    // with their indices, then Ra; the last cell stays empty.
    void DrawColorRendering(Graphics& g, const RECT& rect) const;

private:
    Color SampleColour(int index) const;
};

void SpectrumPreviewState::UpdateMaximum()
{
    if (spectrum.GetType() == SPECTRUM_REFLECTANCE) {
        maximum = 1.0f;
        return;
    }
    double m = 0.0;
    for (int i = 0; i < kSpectrumGridSize; ++i)
        if (spectrum.GetValue(i) > m)
            m = spectrum.GetValue(i);
    maximum = static_cast<float>(std::fmin(m, FLT_MAX));
}

void SpectrumPreviewState::DrawCurve(Graphics& g, const RECT& rect) const
{
    const INT width = rect.right - rect.left;
    const INT height = rect.bottom - rect.top;
    if (!band)
        band = std::make_unique<Bitmap>(nullptr, reinterpret_cast<const char16_t*>(static_cast<ULONG_PTR>(IDB_SPECTRUM_BAND)));
    g.DrawImage(band.get(), 0, 0, width, height);
    SolidBrush veil(SystemColour(COLOR_BTNFACE, 220));
    // A spectrum without light (an empty table) has no scale: the band stays
    // veiled and no curve is drawn.
    if (!(maximum > 0.0f)) {
        g.FillRectangle(&veil, 0, 0, width, height);
        return;
    }
    // In floating point, so that a control narrower than the 80 steps still
    // spreads its points.
    const double dx = width / 80.0;
    const double dy = height / static_cast<double>(maximum);
    const double base = rect.top + rect.bottom;
    PointF outline[kSpectrumGridSize + 2];
    outline[0] = PointF(Coordinate(rect.left - 1), Coordinate(rect.top - 1));
    for (int i = 0; i < kSpectrumGridSize; ++i)
        outline[i + 1] = PointF(Coordinate(rect.left - 1 + i * dx), Coordinate(base - spectrum.GetValue(i) * dy));
    outline[kSpectrumGridSize + 1] = PointF(Coordinate(rect.right), Coordinate(rect.top - 1));
    g.FillPolygon(&veil, outline, kSpectrumGridSize + 2, FillModeAlternate);

    Pen pen(Color(255, 0, 0, 255), 1.0f);
    for (int i = 0; i + 1 < kSpectrumGridSize; ++i)
        g.DrawLine(&pen, Truncate(rect.left + i * dx), Truncate(base - spectrum.GetValue(i) * dy + 1),
                   Truncate(rect.left + (i + 1) * dx), Truncate(base - spectrum.GetValue(i + 1) * dy + 1));
}

void SpectrumPreviewState::DrawToggleCorner(Graphics& g, const RECT& rect) const
{
    const Point triangle[] = {Point(rect.right, rect.bottom), Point(rect.right - kCornerSize, rect.bottom),
                              Point(rect.right, rect.bottom - kCornerSize)};
    SolidBrush fill(SystemColour(COLOR_WINDOW, 100));
    g.FillPolygon(&fill, triangle, 3, FillModeAlternate);
    Pen edge(SystemColour(COLOR_3DDKSHADOW, 255), 1.0f);
    g.DrawLine(&edge, rect.right - kCornerSize, rect.bottom, rect.right, rect.bottom - kCornerSize);
}

Color SpectrumPreviewState::SampleColour(int index) const
{
    const CSpectralDistribution& sample = TestColorSample(index);
    CSpectralDistribution product = MultiplySpectra(sample, spectrum);
    product.SetType(SPECTRUM_REFLECTANCE);
    const double luminance = std::fmax(-FLT_MAX, std::fmin(FLT_MAX, RelativeLuminance(sample, spectrum)));
    CColorTriple c;
    c.IntegrateXyz(product);
    c.z = static_cast<float>(luminance);
    c.ClipToSrgbGamut();
    c.XyYToXyz();
    c.XyzToSrgb();
    c.Clamp(0.0, 1.0);
    return Color(255, static_cast<BYTE>(c.x * 255), static_cast<BYTE>(c.y * 255), static_cast<BYTE>(c.z * 255));
}

void SpectrumPreviewState::DrawColorRendering(Graphics& g, const RECT& rect) const
{
    const INT width = rect.right - rect.left;
    const INT height = rect.bottom - rect.top;
    // A narrow chart has room for the numbers only.
    const bool labels = width >= 100;
    const Font small(u"Arial", labels ? 7.0f : 5.0f, FontStyleRegular, UnitPoint);
    const Font large(u"Arial", labels ? 10.0f : 8.0f, FontStyleRegular, UnitPoint);
    const SolidBrush ink(Color(255, 0, 0, 0));
    const SolidBrush face(SystemColour(COLOR_BTNFACE, 255));
    g.FillRectangle(&face, 0, 0, width, height);

    const REAL cellWidth = width * 0.25f;
    const REAL cellHeight = height * 0.25f;
    const bool computed = rendering.IsComputed();
    for (int k = 0; k < kTestColourSampleCount; ++k) {
        const PointF corner((k % 4) * cellWidth, (k / 4) * cellHeight);
        const SolidBrush swatch(SampleColour(k));
        g.FillRectangle(&swatch, corner.X, corner.Y, cellWidth, cellHeight);
        if (!computed)
            continue;
        const std::string number = std::to_string(rendering.GetRi(k));
        const std::u16string text = Ascii(labels ? "R" + std::to_string(k + 1) + "=" + number : number);
        g.DrawString(text.c_str(), -1, &small, corner, &ink);
    }
    if (computed) {
        const std::string number = std::to_string(rendering.GetRa());
        const std::u16string text = Ascii(labels ? "Ra = " + number : number);
        g.DrawString(text.c_str(), -1, &large, PointF(2 * cellWidth, 3 * cellHeight), &ink);
    }
}

IMPLEMENT_DYNAMIC(CSpectrumPreview, CButton)

CSpectrumPreview::CSpectrumPreview() : m_state(std::make_unique<SpectrumPreviewState>())
{
    GdiplusStartupInput input;
    GdiplusStartup(&m_state->token, &input, nullptr);
}

CSpectrumPreview::~CSpectrumPreview() { GdiplusShutdown(m_state->token); }

void CSpectrumPreview::SetSpectrum(const CSpectralDistribution& spectrum)
{
    SpectrumPreviewState& s = *m_state;
    s.spectrum = spectrum;
    s.present = TRUE;
    s.UpdateMaximum();
    s.rendering.SetSpectrum(spectrum);
    Invalidate(TRUE);
}

void CSpectrumPreview::DrawItem(LPDRAWITEMSTRUCT drawItem)
{
    const SpectrumPreviewState& s = *m_state;
    if (!drawItem || !s.present)
        return;
    const RECT& rect = drawItem->rcItem;
    const INT width = rect.right - rect.left;
    const INT height = rect.bottom - rect.top;
    Graphics screen(drawItem->hDC);
    Bitmap buffer(width, height, &screen);
    Graphics g(&buffer);
    g.SetSmoothingMode(SmoothingModeHighQuality);
    if (s.spectrum.GetType() == SPECTRUM_REFLECTANCE) {
        s.DrawCurve(g, rect);
    } else {
        if (ShowSpectrumCurve)
            s.DrawCurve(g, rect);
        else
            s.DrawColorRendering(g, rect);
        s.DrawToggleCorner(g, rect);
    }
    screen.DrawImage(&buffer, 0, 0, width, height);
}

BOOL CSpectrumPreview::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == WM_COMMAND && HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) {
        OnClicked();
        return TRUE;
    }
    return CButton::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CSpectrumPreview::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND)
        return OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
    return CButton::WindowProc(message, wParam, lParam);
}

BOOL CSpectrumPreview::OnEraseBkgnd(CDC*) { return TRUE; }

void CSpectrumPreview::OnClicked()
{
    const DWORD position = GetMessagePos();
    POINT point{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    ScreenToClient(&point);
    RECT client;
    GetClientRect(&client);
    if (client.right - kCornerSize < point.x && point.x <= client.right && client.bottom - kCornerSize < point.y &&
        point.y <= client.bottom) {
        ShowSpectrumCurve = !ShowSpectrumCurve;
        if (CWnd* parent = GetParent())
            parent->Invalidate(TRUE);
    }
}
