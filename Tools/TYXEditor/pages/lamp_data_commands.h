// The value commands of a LampData, issued by its General, LLMF / LSF and
// Color pages: a number, a double, the spectrum as text, one spectrum point
// and one row of the maintenance table. Each exchanges its value with the
// holder's on every Do, so that a second Do is its Undo.
#pragma once

#include <optional>
#include <string>

#include "Tools/TYXEditor/binding/holder_lamp_data.h"
#include "Tools/TYXEditor/shell/command.h"

// A whole-number member, named by its bit: the number of lamps (2), the
// colour index (0x80), dimmable (0x100), the colour temperature (0x2000).
class CCmdForLongLampData : public CCmdForBasicDataInHolder<LONG, CTYXHolderLampData> {
public:
    CCmdForLongLampData() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForLongLampData"; }
    HRESULT Do() override;
};

// A double member: the correction factor (8), total load (0x20), lamp load
// (0x40), total flux (0x200), lifetime in 1000 h (0x800).
class CCmdForDoubleLampData : public CCmdForBasicDataInHolder<double, CTYXHolderLampData> {
public:
    CCmdForDoubleLampData() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForDoubleLampData"; }
    HRESULT Do() override;
};

// The whole spectrum as text (0x4000), as a spectrum file holds it. Taking a
// text also sets the colour temperature computed from it, where it gives
// one; undo and redo put back the temperature exactly. A text the holder
// cannot read is refused and changes nothing. When the lamp had no spectrum
// before, the command keeps that state and the colour temperature of the
// time, so that undoing the first spectrum a lamp is given takes it away
// again and restores that temperature.
class CCmdForStringLampData : public CCmdForBasicDataInHolder<std::u16string, CTYXHolderLampData> {
public:
    CCmdForStringLampData() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForStringLampData"; }
    HRESULT Do() override;
    // As the base's, except that no command is the inverse of one that
    // holds the lamp without spectrum, nor the other way round.
    HRESULT IsSameValue(const CCommand* other) const override;

    // Whether the command's value is the lamp without spectrum.
    bool HoldsNoSpectrum() const { return m_noSpectrum; }

private:
    bool m_noSpectrum = false;
    // The lamp's temperature before the last Do; none before the first.
    std::optional<LONG> m_colorTemperature;
};

// One spectrum point (0x1000). Parameter -1: the point is added when the
// lamp has none at its wavelength, else removed (value and parameter stay,
// so the next Do does the opposite). Parameter a wavelength: the point there
// becomes the value; the value and parameter then describe the way back.
//
// The colour temperature follows the spectrum as a loaded one does: the
// first Do gives the lamp the temperature computed from the new points (when
// there are at least three), and every Do after it puts back the temperature
// the one before replaced, so undo and redo restore it exactly.
class CCmdForSpectrumValueLampData
    : public CCmdForBasicDataInHolderWithParam<TYX_SPECTRUM_VALUE, CTYXHolderLampData, LONG> {
public:
    CCmdForSpectrumValueLampData() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForSpectrumValueLampData"; }
    HRESULT Do() override;

private:
    HRESULT ChangePoint(CTYXHolderLampData& holder);
    // The temperature to give the lamp after the point changed; none
    // before the first Do.
    std::optional<LONG> m_colorTemperature;
};

// One row of the maintenance table (0x400), keyed by its exact burning time;
// the parameter as for the spectrum point (-1.0: add or remove).
class CCmdForLLMFValueLampData : public CCmdForBasicDataInHolderWithParam<TYX_LLMF, CTYXHolderLampData, double> {
public:
    CCmdForLLMFValueLampData() = default;
    std::u16string GetCommandClassName() const override { return u"CCmdForLLMFValueLampData"; }
    HRESULT Do() override;
};
