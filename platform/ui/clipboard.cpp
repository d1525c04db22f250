/*
 * Emulates the Windows clipboard calls over one process-wide state guarded by a mutex. A session
 * runs OpenClipboard, then EmptyClipboard or SetClipboardData to start a new content that collects
 * in `pending`, then CloseClipboard to publish it. Publishing goes to the Qt system clipboard as
 * text plus one MIME entry per other format or, without a QGuiApplication, to the process's own
 * `local` map. Reads go through Read, which prefers the unpublished content of an emptied session,
 * then the local map, then the system clipboard, and renders each text format from another when
 * asked. Global-memory blocks that are set or handed out stay in `owned` until they are emptied or
 * replaced.
 */
#include "platform/ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "platform/mem/global.h"
#include "platform/win/text.h"

namespace {

// Registered formats are numbered from here: the i-th registered name (counting from 0) gets
// kFirstRegistered + i, so the third name gets 0xC002.
constexpr UINT kFirstRegistered = 0xC000;
// A registered format's MIME type carries its percent-encoded name, so that another process maps
// it to its own number by name; formats below kFirstRegistered travel by number under
// kMimeNumbered instead.
constexpr char kMimePrefix[] = "application/x-tyx-clipboard;name=";
constexpr char kMimeNumbered[] = "application/x-tyx-clipboard;format=";

using Bytes = std::vector<std::uint8_t>;
using Content = std::map<UINT, Bytes>;

// One process-wide clipboard; every function here reads or writes its fields only while holding
// `lock`.
struct Clipboard {
    std::mutex lock;
    std::vector<std::u16string> names;  // format 0xC000 + i
    // The current session and the window that opened it; another window is refused until
    // CloseClipboard.
    bool open = false;
    HWND owner = nullptr;
    bool emptied = false;  // EmptyClipboard in this session: `pending` is the content
    Content pending;
    std::map<UINT, HGLOBAL> owned;  // blocks the clipboard holds (set, or handed out)
    Content local;                  // the content without a window system
};

Clipboard& State() {
    static Clipboard* c = new Clipboard;  // outlives static destructors that may copy
    return *c;
}

bool HaveGui() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

bool IsText(UINT format) {
    return format == CF_TEXT || format == CF_UNICODETEXT || format == CF_OEMTEXT;
}

// Copies a global block's bytes, or gives nullopt for a bad handle or a failed lock. GlobalSize
// returns 0 both for an empty block and for an invalid handle, so the last error tells the two
// apart.
std::optional<Bytes> BlockBytes(HGLOBAL mem) {
    const SIZE_T size = GlobalSize(mem);
    if (size == 0 && GetLastError() == ERROR_INVALID_HANDLE) return std::nullopt;
    const void* data = GlobalLock(mem);
    if (!data) return std::nullopt;
    Bytes bytes(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    GlobalUnlock(mem);
    return bytes;
}

// Makes a moveable block holding a copy of the bytes, owned by whoever records it; an empty input
// gives a zero-size block that is never locked.
HGLOBAL NewBlock(const Bytes& bytes) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!mem) return nullptr;
    if (!bytes.empty()) {
        void* data = GlobalLock(mem);
        std::memcpy(data, bytes.data(), bytes.size());
        GlobalUnlock(mem);
    }
    return mem;
}

// Text bytes of a format up to its NUL, as UTF-16.
std::u16string TextOf(UINT format, const Bytes& bytes) {
    // An odd byte count drops the last byte; text with no NUL is kept whole.
    if (format == CF_UNICODETEXT) {
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        const std::size_t nul = text.find(u'\0');
        if (nul != std::u16string::npos) text.resize(nul);
        return text;
    }
    // ANSI text stops at its first NUL; without one, the string's own terminator bounds strlen.
    std::string ansi(bytes.begin(), bytes.end());
    ansi.resize(std::strlen(ansi.c_str()));
    return AnsiToUtf16(ansi);
}

// Inverse of TextOf, always NUL-terminated: u"ab" as CF_UNICODETEXT becomes 6 bytes, the last two
// zero; as CF_TEXT or CF_OEMTEXT it becomes the ANSI bytes plus one zero.
Bytes BytesOfText(UINT format, const std::u16string& text) {
    Bytes bytes;
    if (format == CF_UNICODETEXT) {
        bytes.resize((text.size() + 1) * 2, 0);
        std::memcpy(bytes.data(), text.data(), text.size() * 2);
    } else {
        const std::string ansi = Utf16ToAnsi(text);
        bytes.assign(ansi.begin(), ansi.end());
        bytes.push_back(0);
    }
    return bytes;
}

// Empty for predefined formats and for numbers past the last registration; registered names are
// never empty, so empty means "not registered".
std::u16string NameOf(const Clipboard& c, UINT format) {
    if (format < kFirstRegistered || format - kFirstRegistered >= c.names.size()) return {};
    return c.names[format - kFirstRegistered];
}

// A format registered as "My Format" maps to the name type ending in My%20Format, while CF_BITMAP
// (2) maps to the numbered type ending in 2.
QString MimeFor(const Clipboard& c, UINT format) {
    const std::u16string name = NameOf(c, format);
    if (!name.empty()) return QString::fromStdString(ui::ClipboardMimeType(name));
    return QString::fromLatin1(kMimeNumbered) + QString::number(format);
}

// The registered format of a MIME type of ours, or 0.
UINT FormatOfMime(Clipboard& c, const QString& mime) {
    // Numbered types carry only predefined formats: a number at or above kFirstRegistered, or one
    // that does not parse, gives 0.
    if (mime.startsWith(QLatin1String(kMimeNumbered))) {
        bool ok = false;
        const uint n = mime.mid(static_cast<qsizetype>(std::strlen(kMimeNumbered))).toUInt(&ok);
        return ok && n < kFirstRegistered ? n : 0;
    }
    if (!mime.startsWith(QLatin1String(kMimePrefix))) return 0;
    const QByteArray encoded = mime.mid(static_cast<qsizetype>(std::strlen(kMimePrefix))).toLatin1();
    const QByteArray utf8 = QByteArray::fromPercentEncoding(encoded);
    std::u16string name;
    // Names are matched without regard to case against this process's registrations, so an entry
    // whose name was never registered here stays unseen.
    if (!Utf8ToUtf16Strict(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), name)) return 0;
    for (std::size_t i = 0; i < c.names.size(); ++i)
        if (EqualNoCase16(c.names[i], name)) return static_cast<UINT>(kFirstRegistered + i);
    return 0;
}

// What the clipboard holds now, for one format.
std::optional<Bytes> Read(Clipboard& c, UINT format) {
    // Inside an emptied session, the content being built answers instead of the published one.
    if (c.open && c.emptied) {
        auto it = c.pending.find(format);
        if (it != c.pending.end()) return it->second;
        if (IsText(format))  // Windows renders each text format from the other
            for (UINT other : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT})
                if (auto o = c.pending.find(other); o != c.pending.end())
                    return BytesOfText(format, TextOf(other, o->second));
        return std::nullopt;
    }
    // Without a GUI the process's own content answers, with the same text rendering.
    if (!HaveGui()) {
        auto it = c.local.find(format);
        if (it != c.local.end()) return it->second;
        if (IsText(format))
            for (UINT other : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT})
                if (auto o = c.local.find(other); o != c.local.end()) return BytesOfText(format, TextOf(other, o->second));
        return std::nullopt;
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return std::nullopt;
    // Every text format is rendered from the system clipboard's plain text, whichever text format
    // was put there.
    if (IsText(format)) {
        if (!data->hasText()) return std::nullopt;
        const QString text = data->text();
        return BytesOfText(format, std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                                                  static_cast<std::size_t>(text.size())));
    }
    // The first MIME entry that maps back to the requested format wins.
    for (const QString& mime : data->formats()) {
        if (FormatOfMime(c, mime) == format) {
            const QByteArray bytes = data->data(mime);
            return Bytes(bytes.begin(), bytes.end());
        }
    }
    return std::nullopt;
}

// Frees every block the clipboard holds, so handles from both SetClipboardData and
// GetClipboardData become invalid.
void FreeOwned(Clipboard& c) {
    for (auto& [format, mem] : c.owned) GlobalFree(mem);
    c.owned.clear();
}

// Replaces the published content with `pending`. The system clipboard gets one text entry, taken
// from the first of CF_UNICODETEXT, CF_TEXT and CF_OEMTEXT present, and one MIME entry per other
// format.
void Publish(Clipboard& c) {
    if (!HaveGui()) {
        c.local = c.pending;
        return;
    }
    auto* data = new QMimeData;
    const Content& p = c.pending;
    for (UINT text : {CF_UNICODETEXT, CF_TEXT, CF_OEMTEXT}) {
        if (auto it = p.find(text); it != p.end()) {
            const std::u16string t = TextOf(text, it->second);
            data->setText(QString::fromUtf16(t.data(), static_cast<qsizetype>(t.size())));
            break;
        }
    }
    for (const auto& [format, bytes] : p) {
        if (IsText(format)) continue;
        data->setData(MimeFor(c, format),
                      QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    QGuiApplication::clipboard()->setMimeData(data);  // the clipboard takes it
}

}  // namespace

namespace ui {

// "My Format" gives application/x-tyx-clipboard;name=My%20Format, which FormatOfMime turns back
// into the name.
std::string ClipboardMimeType(const std::u16string& formatName) {
    const std::string utf8 = Utf16ToUtf8(formatName);
    // Letters, digits and a few marks stay readable; the rest is %-encoded.
    const QByteArray encoded =
        QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size())).toPercentEncoding(QByteArray("_.-"));
    return kMimePrefix + encoded.toStdString();
}

}  // namespace ui

UINT RegisterClipboardFormatW(const char16_t* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Clipboard& c = State();
    std::lock_guard<std::mutex> guard(c.lock);
    const std::u16string_view n(name);
    for (std::size_t i = 0; i < c.names.size(); ++i)
        if (EqualNoCase16(c.names[i], n)) return static_cast<UINT>(kFirstRegistered + i);
    // At most 0x10000 - 0xC000 = 16384 names, so every number fits a 16-bit CLIPFORMAT. A name
    // that is already registered is found above, before this limit is checked.
    if (c.names.size() >= 0x10000 - kFirstRegistered || n.size() > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        c.names.emplace_back(n);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return static_cast<UINT>(kFirstRegistered + c.names.size() - 1);
}

UINT RegisterClipboardFormatA(const char* name) {
    // A null name goes down the wide path only to fail there with ERROR_INVALID_PARAMETER, as an
    // empty ANSI name also does.
    if (!name) return RegisterClipboardFormatW(nullptr);
    const std::u16string wide = AnsiToUtf16(name);
    return RegisterClipboardFormatW(wide.c_str());
}

int GetClipboardFormatNameW(UINT format, char16_t* name, int maxCount) {
    Clipboard& c = State();
    std::lock_guard<std::mutex> guard(c.lock);
    const std::u16string n = NameOf(c, format);
    // Predefined formats have no name here, so they fail the same way a null buffer does.
    if (n.empty() || !name || maxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Truncates to maxCount - 1 units plus a NUL: "Rich Text" with maxCount 4 gives "Ric" and
    // returns 3.
    const std::size_t count = std::min(n.size(), static_cast<std::size_t>(maxCount - 1));
    std::memcpy(name, n.data(), count * sizeof(char16_t));
    name[count] = 0;
    return static_cast<int>(count);
}

BOOL OpenClipboard(HWND owner) {
    Clipboard& c = State();
    std::lock_guard<std::mutex> guard(c.lock);
    // The same owner may open again; that keeps the session and its pending data unchanged.
    if (c.open && c.owner != owner) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!c.open) {
        c.open = true;
        c.owner = owner;
        c.emptied = false;
        c.pending.clear();
    }
    return TRUE;
}

BOOL CloseClipboard() {
    Clipboard& c = State();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    BOOL ok = TRUE;
    // A session that never emptied or set data leaves the published content as it was. The session
    // ends even when publishing fails.
    if (c.emptied) {
        try {
            Publish(c);
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            ok = FALSE;
        }
    }
    c.open = false;
    c.owner = nullptr;
    c.emptied = false;
    c.pending.clear();
    return ok;
}

BOOL EmptyClipboard() {
    Clipboard& c = State();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    // Blocks are freed at once, while the published content changes only at CloseClipboard.
    FreeOwned(c);
    c.pending.clear();
    c.emptied = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
    Clipboard& c = State();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    // Rendering on request (a NULL block) is not offered.
    if (format == 0 || !memory || (format >= kFirstRegistered && NameOf(c, format).empty())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        // The bytes are copied now, so later writes to the block are not seen; the block itself is
        // kept until it is replaced or emptied.
        std::optional<Bytes> bytes = BlockBytes(memory);
        if (!bytes) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (!c.emptied) {
            // Data set without emptying first: Windows adds it to what is
            // there; here that holds for the process's own clipboard, while
            // the system clipboard gets a new content.
            c.pending = HaveGui() ? Content{} : c.local;
            c.emptied = true;
        }
        c.pending[format] = std::move(*bytes);
        // Setting a format twice frees the earlier block, unless the same handle is given again.
        if (auto it = c.owned.find(format); it != c.owned.end() && it->second != memory) GlobalFree(it->second);
        c.owned[format] = memory;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return memory;
}

HANDLE GetClipboardData(UINT format) {
    Clipboard& c = State();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.open) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    try {
        // The session's pending data if it was emptied, otherwise the published content.
        const std::optional<Bytes> bytes = Read(c, format);
        if (!bytes) return nullptr;
        // The block handed out before stays when the data is the same.
        if (auto it = c.owned.find(format); it != c.owned.end()) {
            const std::optional<Bytes> held = BlockBytes(it->second);
            if (held && *held == *bytes) return it->second;
            GlobalFree(it->second);
            c.owned.erase(it);
        }
        // The new block replaces the old one in `owned`, so the clipboard frees it later.
        HGLOBAL mem = NewBlock(*bytes);
        if (!mem) return nullptr;
        c.owned[format] = mem;
        return mem;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Needs no open session; without one, it reads the published content.
BOOL IsClipboardFormatAvailable(UINT format) {
    Clipboard& c = State();
    std::lock_guard<std::mutex> guard(c.lock);
    try {
        return Read(c, format) ? TRUE : FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

// Only marks the object as attached; each read goes to the clipboard when it is called, without
// opening it.
BOOL COleDataObject::AttachClipboard() {
    attached_ = true;
    return TRUE;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format) const {
    return attached_ && IsClipboardFormatAvailable(format);
}

// Unlike GetClipboardData, the block is new on each call and is never recorded in `owned`.
HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format) const {
    if (!attached_) return nullptr;
    Clipboard& c = State();
    std::lock_guard<std::mutex> guard(c.lock);
    try {
        const std::optional<Bytes> bytes = Read(c, format);
        return bytes ? NewBlock(*bytes) : nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
