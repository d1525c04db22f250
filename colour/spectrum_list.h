// Text files that list named spectra (the server build):
//   empty lines and lines beginning with "#" are ignored;
//   "+label" hands a label to the caller;
//   "{" and "}" begin and end a group;
//   "E/name/v380/v385/.../v780" an emitter, "M/..." a material (reflectance);
//   any other kind gives type 0.
#pragma once

#include <string>
#include <vector>

#include "colour/spectrum.h"

class CTextFile;

using CSpectrumList = std::vector<CSpectralDistribution>;

// Blanks and tabs, a decimal number, blanks and tabs, and the end of the
// text. A result of 0 counts only when the first non-blank character is the
// digit 0; a number beyond the double range fails.
bool ParseNumber(const std::u16string& text, double& value);

// Reads lines until one is recognised. Both flags are cleared first; a group
// line sets one of them, a spectrum line appends to the list and sets the
// label to the spectrum's name. False at the end of the file.
bool ReadSpectrumListEntry(CTextFile& file, CSpectrumList& list, std::u16string& label, bool& groupBegin,
                           bool& groupEnd);
