/*
 * Carries out the LampData value commands by swapping the command's value with the holder's on
 * each Do, so a second Do undoes the first. The long and double commands only pick a getter and
 * setter by member bit and leave the swap to Exchange. The spectrum text, spectrum point and
 * maintenance row commands swap by hand, storing what the holder held before as their next value.
 * The text and point commands also store the lamp's colour temperature before each Do, so the next
 * Do can put it back.
 */
#include "Tools/TYXEditor/pages/lamp_data_commands.h"

#include <algorithm>
#include <vector>

using H = CTYXHolderLampData;
using Bit = LampDataMemberBit;

HRESULT CCmdForLongLampData::Do()
{
    // A bit not listed here, even one another command handles, gives E_INVALIDARG and changes
    // nothing.
    switch (GetMemberId()) {
    case Bit::NoLamps:
        return Exchange([](const H& h) { return h.GetNoLamps(); }, [](H& h, LONG v) { return h.SetNoLamps(v); });
    case Bit::ColorIndex:
        return Exchange([](const H& h) { return h.GetColorIndex(); }, [](H& h, LONG v) { return h.SetColorIndex(v); });
    case Bit::Dimmable:
        return Exchange([](const H& h) { return h.GetDimmable(); }, [](H& h, LONG v) { return h.SetDimmable(v); });
    case Bit::ColorTemperature:
        return Exchange([](const H& h) { return h.GetColorTemperature(); },
                        [](H& h, LONG v) { return h.SetColorTemperature(v); });
    default:
        return E_INVALIDARG;
    }
}

HRESULT CCmdForDoubleLampData::Do()
{
    switch (GetMemberId()) {
    case Bit::CorrectionFactor:
        return Exchange([](const H& h) { return h.GetCorrectionFactor(); },
                        [](H& h, double v) { return h.SetCorrectionFactor(v); });
    case Bit::TotalLoad:
        return Exchange([](const H& h) { return h.GetTotalLoad(); }, [](H& h, double v) { return h.SetTotalLoad(v); });
    case Bit::LampLoad:
        return Exchange([](const H& h) { return h.GetLampLoad(); }, [](H& h, double v) { return h.SetLampLoad(v); });
    case Bit::TotalFlux:
        return Exchange([](const H& h) { return h.GetTotalFlux(); }, [](H& h, double v) { return h.SetTotalFlux(v); });
    case Bit::Lifetime:
        return Exchange([](const H& h) { return h.GetLifetime(); }, [](H& h, double v) { return h.SetLifetime(v); });
    default:
        return E_INVALIDARG;
    }
}

HRESULT CCmdForStringLampData::Do()
{
    if (GetMemberId() != static_cast<LONG>(Bit::SpectrumText)) return E_INVALIDARG;
    H* holder = GetHolder();
    if (!holder) return E_UNEXPECTED;
    std::u16string before;
    // E_FAIL: the lamp has no spectrum.
    const HRESULT read = holder->GetSpectrumText(before);
    // Any other read failure returns before the holder is touched.
    if (FAILED(read) && read != E_FAIL) return read;
    const LONG temperatureBefore = holder->GetColorTemperature();
    const HRESULT hr =
        m_noSpectrum ? holder->ClearSpectrum(m_colorTemperature.value_or(0)) : holder->SetSpectrumText(Value());
    // A refused text or clear returns here with the command's value, flag and stored temperature
    // untouched.
    if (hr != S_OK) return hr;
    // Every Do after the first puts back the temperature the one before
    // replaced: a spectrum that gives none would otherwise keep the
    // temperature of the one it undoes.
    if (m_colorTemperature && *m_colorTemperature >= 0 && holder->GetColorTemperature() != *m_colorTemperature)
        (void)holder->SetColorTemperature(*m_colorTemperature);
    // Example: a lamp without spectrum at 3000 takes a text that leaves 4000; the command now
    // holds no spectrum and 3000. Its next Do clears the spectrum with 3000 and keeps the text and
    // 4000, which the Do after that puts back.
    m_noSpectrum = FAILED(read);
    Value() = m_noSpectrum ? std::u16string() : std::move(before);
    m_colorTemperature = temperatureBefore;
    return S_OK;
}

HRESULT CCmdForStringLampData::IsSameValue(const CCommand* other) const
{
    const auto* text = dynamic_cast<const CCmdForStringLampData*>(other);
    // E_FAIL is returned before the texts are compared, since a command holding no spectrum
    // carries an empty text.
    if (text && (text->m_noSpectrum || m_noSpectrum)) return E_FAIL;
    return CCmdForBasicDataInHolder::IsSameValue(other);
}

HRESULT CCmdForSpectrumValueLampData::ChangePoint(H& holder)
{
    const TYX_SPECTRUM_VALUE point = GetValue();
    const LONG param = GetParam();
    // Parameter -1 toggles: value and parameter are left as they are, so the next Do finds the
    // point again and removes it, or misses it and adds it.
    if (param == -1) {
        TYX_SPECTRUM_VALUE present;
        return holder.GetSpectrumValue(point.wavelength, present) ? holder.RemoveSpectrumValue(point.wavelength)
                                                                  : holder.AddSpectrumValue(point.wavelength, point.intensity);
    }
    // Any other negative parameter is refused; a non-negative one is the wavelength of the point
    // to change.
    if (param < 0) return E_FAIL;
    TYX_SPECTRUM_VALUE old;
    if (!holder.GetSpectrumValue(param, old)) return E_INVALIDARG;
    const HRESULT hr = holder.ChangeSpectrumValue(point, old.wavelength);
    if (hr != S_OK) return hr;
    // Example: param 500 with value {520, 0.6} moves the point {500, 0.4} to 520; the command then
    // holds param 520 and value {500, 0.4}, the way back.
    SetParam(point.wavelength);
    Value() = old;
    return S_OK;
}

namespace {

// The colour temperature of the lamp's spectrum, as a loaded spectrum gives
// it; `fallback` where the spectrum gives none.
LONG SpectrumTemperature(const H& holder, LONG fallback)
{
    std::vector<TYX_SPECTRUM_VALUE> points;
    // The points are copied into the two parallel arrays SpectrumColorTemperature takes; a failed
    // read or no result gives the fallback.
    if (holder.GetSpectrumArray(points) != S_OK) return fallback;
    std::vector<LONG> wavelengths;
    std::vector<double> values;
    for (const TYX_SPECTRUM_VALUE& p : points) {
        wavelengths.push_back(p.wavelength);
        values.push_back(p.intensity);
    }
    return SpectrumColorTemperature(wavelengths, values).value_or(fallback);
}

}  // namespace

HRESULT CCmdForSpectrumValueLampData::Do()
{
    H* holder = GetHolder();
    if (!holder) return E_UNEXPECTED;
    const LONG before = holder->GetColorTemperature();
    if (const HRESULT hr = ChangePoint(*holder); hr != S_OK) return hr;
    // A lamp without the temperature (-1) keeps none.
    if (before < 0) return S_OK;
    // The first Do computes the temperature from the changed points, later ones use the one the Do
    // before stored. Example: at 3000 a first Do computing 3200 sets 3200 and stores 3000; the
    // undo then sets 3000 and stores 3200. Returning above for a lamp at -1 leaves
    // m_colorTemperature empty.
    const LONG after = m_colorTemperature ? *m_colorTemperature : SpectrumTemperature(*holder, before);
    // The point is in; a refused temperature leaves the one the lamp has,
    // which is then also the one the next Do puts back.
    if (after != before) (void)holder->SetColorTemperature(after);
    m_colorTemperature = before;
    return S_OK;
}

HRESULT CCmdForLLMFValueLampData::Do()
{
    H* holder = GetHolder();
    if (!holder) return E_UNEXPECTED;
    const TYX_LLMF row = GetValue();
    const double param = GetParam();
    // -1.0 is compared exactly and toggles the row at the value's burning time, as -1 does for a
    // spectrum point.
    if (param == -1.0) {
        TYX_LLMF present;
        return holder->GetLLMF(row.burningTime, present)
                   ? holder->RemoveLLMF(row.burningTime)
                   : holder->AddLLMF(row.burningTime, row.lumenMaintenance, row.survival);
    }
    // Written as a negated test so a NaN parameter is refused too.
    if (!(param >= 0)) return E_FAIL;
    TYX_LLMF old;
    if (!holder->GetLLMF(param, old)) return E_INVALIDARG;
    const HRESULT hr = holder->ChangeLLMF(row, old.burningTime);
    if (hr != S_OK) return hr;
    // The parameter becomes the new burning time and the value the old row, so the next Do moves
    // it back.
    SetParam(row.burningTime);
    Value() = old;
    return S_OK;
}
