/*
 * Routes every message box through one process-wide handler, kept in a function-local static and
 * guarded by a mutex. With no handler installed, the box is printed to standard error and answered
 * with its default button. MessageBoxA widens its strings and passes through MessageBoxW.
 */
#include "platform/win/msgbox.h"

#include <cstdio>
#include <iterator>
#include <mutex>

#include "platform/win/text.h"

namespace {

std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

MessageBoxHandler& CurrentHandler() {
    static MessageBoxHandler handler;
    return handler;
}

int WriteToStandardError(const MessageBoxRequest& request) {
    const std::string caption = request.caption.empty() ? "Error" : Utf16ToUtf8(request.caption);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), Utf16ToUtf8(request.text).c_str());
    std::fflush(stderr);
    return win::DefaultMessageBoxAnswer(request.type);
}

}  // namespace

namespace win {

int DefaultMessageBoxAnswer(UINT type) {
    // A default button the set lacks falls back to the first.
    static constexpr int kButtons[][3] = {
        {IDOK, IDOK, IDOK},                  // MB_OK
        {IDOK, IDCANCEL, IDOK},              // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},        // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},             // MB_YESNOCANCEL
        {IDYES, IDNO, IDYES},                // MB_YESNO
        {IDRETRY, IDCANCEL, IDRETRY},        // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE},  // MB_CANCELTRYCONTINUE
    };
    const UINT set = type & MB_TYPEMASK;
    if (set >= std::size(kButtons)) return IDOK;
    // The default button number sits in bits 8 to 11. MB_YESNO | MB_DEFBUTTON2 (0x104) gives set 4
    // and def 1, so IDNO. A default past the third button reads as the first, and a button set
    // past the table answers IDOK.
    UINT def = (type & MB_DEFMASK) >> 8;
    if (def > 2) def = 0;
    return kButtons[set][def];
}

}  // namespace win

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> guard(HandlerLock());
    MessageBoxHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT type) {
    MessageBoxRequest request;
    request.owner = owner;
    if (text) request.text = text;
    if (caption) request.caption = caption;
    request.type = type;
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> guard(HandlerLock());
        // The handler is copied under the lock and called after the lock is released, so a handler
        // can itself show a box or replace the handler without deadlocking.
        handler = CurrentHandler();
    }
    return handler ? handler(request) : WriteToStandardError(request);
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    const std::u16string wideText = text ? AnsiToUtf16(text) : std::u16string();
    const std::u16string wideCaption = caption ? AnsiToUtf16(caption) : std::u16string();
    return MessageBoxW(owner, text ? wideText.c_str() : nullptr, caption ? wideCaption.c_str() : nullptr, type);
}
