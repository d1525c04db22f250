/*
 * Formats a result code as eight uppercase hex digits followed by its text, taken from two fixed
 * XML parse messages or from the system's message table.
 */
#include "platform/com/tools/result_text.h"

#include <cstdio>

#include "platform/win/message_text.h"
#include "platform/win/text.h"
#include "platform/xml/msxml.h"

namespace tools {

std::string Describe(HRESULT hr)
{
    std::string text;
    if (hr == XML_E_INVALID_DOCUMENT)
        text = "The XML document is not well-formed or not valid.";
    else if (hr == XML_E_DOCUMENT_TOO_LARGE)
        text = "The XML document is too large.";
    else
        text = Utf16ToUtf8(win::SystemMessageText(static_cast<DWORD>(hr), u""));
    if (text.empty()) text = "Unknown failure.";
    char code[16];
    // The cast prints failure codes unsigned, so E_INVALIDARG comes out as 0x80070057.
    std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
    return std::string(code) + " " + text;
}

}  // namespace tools
