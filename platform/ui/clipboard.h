// The clipboard, with the Windows calls. Standard text (CF_TEXT,
// CF_UNICODETEXT) travels as plain text; a registered format travels as a
// MIME entry "application/x-tyx-clipboard;name=<format name>" holding the
// block's bytes, so that two programs of ours copy and paste between them
// through the system clipboard. Without a QGuiApplication the clipboard is
// the process's own. Call from the GUI thread.
#pragma once

#include <string>

#include "platform/win/errors.h"
#include "platform/win/types.h"

using CLIPFORMAT = WORD;

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_OEMTEXT = 7;
inline constexpr UINT CF_UNICODETEXT = 13;

// The same number for the same name (compared without regard to case) for
// the life of the process, from 0xC000 up; 0 for an empty name.
UINT RegisterClipboardFormatW(const char16_t* name);
UINT RegisterClipboardFormatA(const char* name);
// The name of a registered format; 0 for others.
int GetClipboardFormatNameW(UINT format, char16_t* name, int maxCount);

// FALSE with ERROR_ACCESS_DENIED while another window has it open.
BOOL OpenClipboard(HWND owner);
// Publishes what was set since EmptyClipboard.
BOOL CloseClipboard();
// Frees the clipboard's data; the opener becomes its owner.
BOOL EmptyClipboard();
// The clipboard takes the global-memory block on success (the caller must
// not free it then) and returns it; NULL, and the block stays the caller's,
// when the clipboard is not open or the format or block is bad.
HANDLE SetClipboardData(UINT format, HANDLE memory);
// A block that the clipboard owns: valid until the clipboard is emptied or
// its data changes; the caller must not free it. NULL when absent.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

// The framework's data object on the clipboard, as far as callers ask it.
class COleDataObject {
public:
    BOOL AttachClipboard();
    void Release() { attached_ = false; }
    BOOL IsDataAvailable(CLIPFORMAT format) const;
    // A copy the caller owns (GlobalFree), or NULL.
    HGLOBAL GetGlobalData(CLIPFORMAT format) const;

private:
    bool attached_ = false;
};

namespace ui {
// Not Windows: the MIME type that carries a registered format's name.
std::string ClipboardMimeType(const std::u16string& formatName);
}  // namespace ui
