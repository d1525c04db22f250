// Spectrum text: one point per line, the wavelength (nm, an integer) and the
// value separated by white space. Written as "%ld\t%.6f\r\n" per point.
//
// Reading is tolerant and bounded: CR, LF and CR LF end lines; a line whose
// first token does not begin with a number (an empty line, a header, a
// comment) is skipped; a value may use a decimal comma; numbers are read
// without regard to the C locale. A text that holds no point, more than
// kMaxSpectrumTextPoints points, or a number beyond the range of its type
// is not a spectrum.
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

class CSpectralDistribution;

inline constexpr std::size_t kMaxSpectrumTextPoints = 100000;

// Appends one line per point, in the given order.
void SpectrumToText(int count, const LONG* wavelengths, const double* values, std::u16string& text);
// True with both lists holding the points in ascending wavelength order, one
// point per wavelength (the first one in the text); false (lists untouched)
// when the text is not a spectrum.
bool ParseSpectrumText(const std::u16string& text, std::vector<LONG>& wavelengths, std::vector<double>& values);
// With at least 3 points: SetSamples on the spectrum and true; else false
// and the spectrum unchanged.
bool SpectrumFromText(const std::u16string& text, CSpectralDistribution& spectrum);

// Reads a decimal number from the start of [begin, end): optional sign,
// digits, one point (or, with `decimalComma`, the first comma as a point),
// optional exponent. Returns the end of what was read (begin when there is
// no number); `overflow` is set when the number lies beyond the double range.
const char16_t* ScanDecimal(const char16_t* begin, const char16_t* end, double& value, bool decimalComma,
                            bool& overflow);
