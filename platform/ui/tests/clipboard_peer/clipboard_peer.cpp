// A second program on the clipboard, for the clipboard tests:
//   clipboard_peer copy <format> <hex bytes> <text>
//       puts the bytes under the registered format and the text as text,
//       prints "ready" and keeps the data on offer until its input closes;
//   clipboard_peer paste <format>
//       prints "data <hex>" (or "data none") and "text <text>" (or
//       "text none") for what the clipboard holds, and ends;
//   clipboard_peer local <format> <hex bytes>
//       copies and pastes without a window system, within this process.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/mem/global.h"
#include "platform/ui/clipboard.h"
#include "platform/win/text.h"

// The X platform's D-Bus library keeps a block to the end of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string ToHex(const std::uint8_t* data, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

HGLOBAL Block(const void* data, std::size_t size) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
    if (mem && size) {
        std::memcpy(GlobalLock(mem), data, size);
        GlobalUnlock(mem);
    }
    return mem;
}

bool Copy(UINT format, const std::vector<std::uint8_t>& bytes, const std::u16string& text) {
    if (!OpenClipboard(nullptr)) return false;
    bool ok = EmptyClipboard() && SetClipboardData(format, Block(bytes.data(), bytes.size()));
    if (!text.empty()) ok = ok && SetClipboardData(CF_UNICODETEXT, Block(text.c_str(), (text.size() + 1) * 2));
    return CloseClipboard() && ok;
}

void Paste(UINT format) {
    if (!OpenClipboard(nullptr)) {
        std::printf("data none\ntext none\n");
        return;
    }
    if (HANDLE h = GetClipboardData(format)) {
        const auto* p = static_cast<const std::uint8_t*>(GlobalLock(h));
        std::printf("data %s\n", ToHex(p, GlobalSize(h)).c_str());
        GlobalUnlock(h);
    } else {
        std::printf("data none\n");
    }
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        std::printf("text %s\n", Utf16ToUtf8(static_cast<const char16_t*>(GlobalLock(h))).c_str());
        GlobalUnlock(h);
    } else {
        std::printf("text none\n");
    }
    CloseClipboard();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    const std::u16string name = Utf8ToUtf16(argv[2]);
    if (mode == "local") {
        const UINT format = RegisterClipboardFormatW(name.c_str());
        if (!Copy(format, FromHex(argc > 3 ? argv[3] : ""), u"local text")) return 1;
        Paste(format);
        return 0;
    }
    QApplication app(argc, argv);
    const UINT format = RegisterClipboardFormatW(name.c_str());
    if (mode == "paste") {
        Paste(format);
        std::fflush(stdout);
        return 0;
    }
    if (mode != "copy" || argc < 5) return 2;
    if (!Copy(format, FromHex(argv[3]), Utf8ToUtf16(argv[4]))) return 1;
    // "ready" once the event loop has run, so that the window system has
    // taken the offer by then.
    QTimer::singleShot(50, &app, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    // Keep the data on offer until the test closes our input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app] {
        char c;
        if (read(STDIN_FILENO, &c, 1) <= 0) app.quit();
    });
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
