#include "platform/ui/clipboard.h"

#include <gtest/gtest.h>

#include "platform/testing/x_server.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QMimeData>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/mem/global.h"
#include "platform/ui/testing.h"
#include "platform/win/text.h"

// The X platform's D-Bus library keeps a block to the end of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

// The tests run on a real X clipboard: the offscreen platform's clipboard
// is the process's own (PeersOnTheOffscreenPlatformShareNothing shows it),
// so that two programs could not meet there. Each test process starts its
// own Xvfb.
using tyx::testing::XServer;

XServer& Server() {
    static XServer server;
    return server;
}

// The application of the test process, on the X server; empty when the
// server could not start.
std::string StartApplication() {
    static std::string error = [] {
        std::string e;
        if (!Server().Start("640x480x24", &e)) return e;
        qputenv("DISPLAY", QByteArray::fromStdString(Server().Display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        ui::testing::EnsureApplication();
        return std::string();
    }();
    return error;
}

#define REQUIRE_APPLICATION()                                   \
    do {                                                        \
        const std::string e = StartApplication();               \
        ASSERT_TRUE(e.empty()) << e; /* no silent skip in CI */ \
    } while (0)

HGLOBAL Block(const std::vector<std::uint8_t>& bytes) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (mem && !bytes.empty()) {
        std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
        GlobalUnlock(mem);
    }
    return mem;
}

std::vector<std::uint8_t> BytesOf(HANDLE h) {
    const auto* p = static_cast<const std::uint8_t*>(GlobalLock(h));
    std::vector<std::uint8_t> out(p, p + GlobalSize(h));
    GlobalUnlock(h);
    return out;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Bytes like a compound file's: zeros, high bytes, a size not a multiple of 4.
std::vector<std::uint8_t> SampleBytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
    v[0] = 0xD0;
    v[1] = 0xCF;
    v[2] = 0;
    return v;
}

bool Copy(UINT format, const std::vector<std::uint8_t>& bytes) {
    if (!OpenClipboard(nullptr)) return false;
    bool ok = EmptyClipboard() != FALSE;
    ok = ok && SetClipboardData(format, Block(bytes)) != nullptr;
    return CloseClipboard() && ok;
}

TEST(Clipboard, RegisteredFormatsKeepTheirNumber) {
    const UINT product = RegisterClipboardFormatW(u"TYX_Editor_Product");
    const UINT lamp = RegisterClipboardFormatW(u"TYX_Editor_LampData");
    EXPECT_GE(product, 0xC000u);
    EXPECT_LE(product, 0xFFFFu);
    EXPECT_NE(product, lamp);
    EXPECT_EQ(RegisterClipboardFormatW(u"tyx_editor_product"), product);  // names ignore case
    EXPECT_EQ(RegisterClipboardFormatA("TYX_EDITOR_LAMPDATA"), lamp);
    EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
    EXPECT_EQ(RegisterClipboardFormatW(nullptr), 0u);
    char16_t name[64];
    EXPECT_EQ(GetClipboardFormatNameW(product, name, 64), 18);
    EXPECT_EQ(std::u16string(name), u"TYX_Editor_Product");  // as first registered
    EXPECT_EQ(GetClipboardFormatNameW(product, name, 4), 3);
    EXPECT_EQ(std::u16string(name), u"TYX");
    EXPECT_EQ(GetClipboardFormatNameW(CF_TEXT, name, 64), 0);
    EXPECT_EQ(ui::ClipboardMimeType(u"TYX_Editor_Product"), "application/x-tyx-clipboard;name=TYX_Editor_Product");
    EXPECT_EQ(ui::ClipboardMimeType(u"a b;c"), "application/x-tyx-clipboard;name=a%20b%3Bc");
}

TEST(Clipboard, OpenEmptySetCloseRules) {
    REQUIRE_APPLICATION();
    const UINT format = RegisterClipboardFormatW(u"TYX_Editor_DataItem");
    HGLOBAL mem = Block({1, 2, 3});
    // Nothing works on a clipboard that is not open.
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_EQ(SetClipboardData(format, mem), nullptr);
    EXPECT_EQ(GetClipboardData(format), nullptr);
    EXPECT_FALSE(CloseClipboard());

    const HWND a = reinterpret_cast<HWND>(0x10);
    ASSERT_TRUE(OpenClipboard(a));
    EXPECT_TRUE(OpenClipboard(a));                               // the same window again
    EXPECT_FALSE(OpenClipboard(reinterpret_cast<HWND>(0x20)));  // another window
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_EQ(SetClipboardData(0, mem), nullptr);
    EXPECT_EQ(SetClipboardData(0xFFF0, mem), nullptr);  // never registered
    EXPECT_EQ(SetClipboardData(format, reinterpret_cast<HANDLE>(0x7777)), nullptr);  // no block
    const SIZE_T live = GlobalLiveBlockCount();
    EXPECT_EQ(SetClipboardData(format, mem), mem);  // the clipboard owns it now
    EXPECT_EQ(GetClipboardData(format), mem);       // readable in the same session
    EXPECT_TRUE(CloseClipboard());

    // The owned block is freed when the clipboard is emptied.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(GlobalLiveBlockCount(), live - 1);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(format));
}

TEST(Clipboard, RegisteredDataAndTextTravelAsMime) {
    REQUIRE_APPLICATION();
    const UINT format = RegisterClipboardFormatW(u"TYX_Editor_PhotometricObj");
    const std::vector<std::uint8_t> bytes = SampleBytes(3001);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(format, Block(bytes)), nullptr);
    std::string ansi = "Gr\xfc\xdf" "e";  // Windows-1252
    ansi.push_back('\0');
    ASSERT_NE(SetClipboardData(CF_TEXT, Block(std::vector<std::uint8_t>(ansi.begin(), ansi.end()))), nullptr);
    ASSERT_TRUE(CloseClipboard());

    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), QString::fromUtf8("Grüße"));
    const QByteArray carried = mime->data("application/x-tyx-clipboard;name=TYX_Editor_PhotometricObj");
    EXPECT_EQ(std::vector<std::uint8_t>(carried.begin(), carried.end()), bytes);

    EXPECT_TRUE(IsClipboardFormatAvailable(format));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));  // rendered from CF_TEXT
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE h = GetClipboardData(format);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(BytesOf(h), bytes);
    HANDLE text = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(text))), u"Grüße");
    GlobalUnlock(text);
    EXPECT_TRUE(CloseClipboard());
    // The handle stays usable after closing, as callers load from it then.
    EXPECT_EQ(BytesOf(h), bytes);

    COleDataObject data;
    EXPECT_FALSE(data.IsDataAvailable(static_cast<CLIPFORMAT>(format)));  // not attached
    data.AttachClipboard();
    EXPECT_TRUE(data.IsDataAvailable(static_cast<CLIPFORMAT>(format)));
    HGLOBAL copy = data.GetGlobalData(static_cast<CLIPFORMAT>(format));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(BytesOf(copy), bytes);
    GlobalFree(copy);
}

// Another program's text leaves no object format behind: Paste stays off.
TEST(Clipboard, ForeignTextOffersNoObjectFormat) {
    REQUIRE_APPLICATION();
    const UINT format = RegisterClipboardFormatW(u"TYX_Editor_LEO");
    ASSERT_TRUE(Copy(format, {9, 9}));
    QGuiApplication::clipboard()->setText(QStringLiteral("plain words"));
    EXPECT_FALSE(IsClipboardFormatAvailable(format));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(format), nullptr);
    HANDLE text = GetClipboardData(CF_TEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(text)), "plain words");
    GlobalUnlock(text);
    CloseClipboard();
}

// ---- two processes ----

QString PeerPath() {
    return QStringLiteral(TYX_CLIPBOARD_PEER);
}

// Runs the peer to its end while this process answers the X server (the
// peer's paste asks this process for the data).
QByteArray RunPeer(const QStringList& args, const QProcessEnvironment& env) {
    QProcess peer;
    peer.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&peer, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    peer.start(PeerPath(), args);
    loop.exec();
    if (peer.state() != QProcess::NotRunning) {
        peer.kill();
        peer.waitForFinished();
        ADD_FAILURE() << "the peer did not end";
    }
    return peer.readAllStandardOutput();
}

QProcessEnvironment XEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(Server().Display()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    return env;
}

TEST(Clipboard, AnotherProgramCopiesAndWePaste) {
    REQUIRE_APPLICATION();
    const std::vector<std::uint8_t> bytes = SampleBytes(5000);
    QProcess peer;
    peer.setProcessEnvironment(XEnvironment());
    peer.start(PeerPath(), {"copy", "TYX_Editor_LampData", QString::fromStdString(Hex(bytes)), "Lampe 58 W"});
    ASSERT_TRUE(peer.waitForStarted(10000));
    ASSERT_TRUE(peer.waitForReadyRead(20000)) << peer.readAllStandardError().toStdString();
    ASSERT_EQ(peer.readLine().trimmed(), QByteArray("ready"));
    // As in a running program, the event loop hears that another program
    // took the clipboard before anyone pastes: on a busy machine the news
    // may take a while.
    // The same name in another case is the same format.
    const UINT format = RegisterClipboardFormatW(u"tyx_editor_lampdata");
    for (int waited = 0; !IsClipboardFormatAvailable(format) && waited < 20000; waited += 50) {
        QEventLoop settle;
        QTimer::singleShot(50, &settle, &QEventLoop::quit);
        settle.exec();
    }
    EXPECT_TRUE(IsClipboardFormatAvailable(format));
    EXPECT_FALSE(IsClipboardFormatAvailable(RegisterClipboardFormatW(u"TYX_Editor_Product")));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE h = GetClipboardData(format);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(BytesOf(h), bytes);
    HANDLE text = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(text))), u"Lampe 58 W");
    GlobalUnlock(text);
    EXPECT_TRUE(CloseClipboard());

    peer.closeWriteChannel();
    EXPECT_TRUE(peer.waitForFinished(10000));
    EXPECT_EQ(peer.exitCode(), 0);
}

TEST(Clipboard, WeCopyAndAnotherProgramPastes) {
    REQUIRE_APPLICATION();
    const std::vector<std::uint8_t> bytes = SampleBytes(777);
    const UINT format = RegisterClipboardFormatW(u"TYX_Editor_UserDataItem");
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(format, Block(bytes)), nullptr);
    const std::u16string text = u"Leuchte";
    std::vector<std::uint8_t> wide((text.size() + 1) * 2, 0);
    std::memcpy(wide.data(), text.data(), text.size() * 2);
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, Block(wide)), nullptr);
    ASSERT_TRUE(CloseClipboard());

    const QByteArray out = RunPeer({"paste", "TYX_Editor_UserDataItem"}, XEnvironment());
    EXPECT_EQ(out, QByteArray::fromStdString("data " + Hex(bytes) + "\ntext Leuchte\n"));
}

// Why the tests need an X server: on the offscreen platform each process
// has a clipboard of its own.
TEST(Clipboard, PeersOnTheOffscreenPlatformShareNothing) {
    REQUIRE_APPLICATION();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess copier;
    copier.setProcessEnvironment(env);
    copier.start(PeerPath(), {"copy", "TYX_Editor_Offscreen", "0102", "x"});
    ASSERT_TRUE(copier.waitForReadyRead(20000));
    EXPECT_EQ(RunPeer({"paste", "TYX_Editor_Offscreen"}, env), QByteArray("data none\ntext none\n"));
    copier.closeWriteChannel();
    copier.waitForFinished(10000);
}

// Without a window system the clipboard is the process's own.
TEST(Clipboard, WithoutAWindowSystem) {
    REQUIRE_APPLICATION();
    EXPECT_EQ(RunPeer({"local", "TYX_Editor_Local", "00ff10"}, QProcessEnvironment::systemEnvironment()),
              QByteArray("data 00ff10\ntext local text\n"));
}

}  // namespace
