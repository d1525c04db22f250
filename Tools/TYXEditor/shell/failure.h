// A failure told to the user: what failed, on the next line the file it
// concerns, then the system's words for the reason.
#pragma once

#include <string>

#include "platform/win/types.h"

void ReportFailure(const std::u16string& text, const std::u16string& path, HRESULT reason);
