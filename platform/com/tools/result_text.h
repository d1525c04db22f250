// What the command-line tools print for a failed result: its code and text.
#pragma once

#include <string>

#include "platform/win/types.h"

namespace tools {

// "0x%08X text": the system's text of the code, or the XML reader's for its
// parse failures; "Unknown failure." for a code without a text.
std::string Describe(HRESULT hr);

}  // namespace tools
