/*
 * Builds a failure message from its text, the path and the system's wording of the reason, and
 * shows it in an exclamation box.
 */
#include "Tools/TYXEditor/shell/failure.h"

#include "platform/ui/prompt.h"
#include "platform/win/errors.h"
#include "platform/win/message_text.h"

void ReportFailure(const std::u16string& text, const std::u16string& path, HRESULT reason)
{
    std::u16string message = text;
    // An empty path adds no line, and a success code adds no reason.
    if (!path.empty()) message += u"\n" + path;
    if (FAILED(reason)) {
        const std::u16string why = win::SystemMessageText(static_cast<DWORD>(reason), path);
        if (!why.empty()) message += u"\n" + why;
    }
    AfxMessageBox(message.c_str(), MB_OK | MB_ICONEXCLAMATION);
}
