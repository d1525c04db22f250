// The small picture of a lamp's spectrum on the LampData Color page: an
// owner-drawn button that shows the spectrum either as a curve over a band
// of the spectral colours, or as its colour rendering (the fourteen CIE test
// colour samples in the colours they take under the lamp, with R1 to R14
// and Ra). A click into its bottom-right corner switches every preview of
// the program between the two views. The colour science is the colour
// library's; the preview only composes and paints, off screen first.
#pragma once

#include <memory>

#include "colour/spectrum.h"
#include "platform/ui/controls.h"

// The view of every preview of an emitting spectrum for the whole program
// run: TRUE the curve, FALSE the colour rendering.
extern BOOL ShowSpectrumCurve;

class SpectrumPreviewState;

class CSpectrumPreview : public CButton {
    DECLARE_DYNAMIC(CSpectrumPreview)
public:
    CSpectrumPreview();
    ~CSpectrumPreview() override;
    CSpectrumPreview(const CSpectrumPreview&) = delete;
    CSpectrumPreview& operator=(const CSpectrumPreview&) = delete;

    // Copies the spectrum and computes its colour rendering, whose reference
    // temperature is the spectrum's parameter (the caller sets the lamp's
    // colour temperature there); the whole control is drawn anew. Nothing
    // is drawn before the first spectrum.
    void SetSpectrum(const CSpectralDistribution& spectrum);

    void DrawItem(LPDRAWITEMSTRUCT drawItem) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Erases nothing: once there is a spectrum, DrawItem paints every pixel.
    BOOL OnEraseBkgnd(CDC* dc);
    // The button's own click: in the corner square, the view changes.
    void OnClicked();

private:
    std::unique_ptr<SpectrumPreviewState> m_state;
};
