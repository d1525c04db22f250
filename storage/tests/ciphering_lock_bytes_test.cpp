// The lock bytes that cipher as they are written, against the stream
// processor ciphering the same image at once.
#include "storage/ciphering_lock_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <string>

#include "platform/mem/hglobal_stream.h"
#include "platform/testing/temp_dir.h"

namespace {

using tyx::testing::ReadFile;
using tyx::testing::TempDir;

// What the processor makes of the image in one go.
std::string CipheredAtOnce(const std::string& image, const std::u16string& password)
{
    ComPtr<IStream> in, out;
    CreateStreamOnHGlobal(nullptr, TRUE, in.ReleaseAndGetAddressOf());
    CreateStreamOnHGlobal(nullptr, TRUE, out.ReleaseAndGetAddressOf());
    in->Write(image.data(), static_cast<ULONG>(image.size()), nullptr);
    in->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(CIDEAProcessor(password).Encode(in.Get(), out.Get()), S_OK);
    STATSTG st{};
    out->Stat(&st, STATFLAG_NONAME);
    std::string bytes(static_cast<std::size_t>(st.cbSize.QuadPart), '\0');
    out->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    out->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    return bytes;
}

ULARGE_INTEGER At(std::uint64_t offset)
{
    ULARGE_INTEGER u;
    u.QuadPart = offset;
    return u;
}

using Writing = CCipheringFileLockBytes::Writing;

class CipheringLockBytes : public ::testing::Test {
protected:
    TempDir dir{"ciphering"};
    std::string path = dir / "image";
    ComPtr<CCipheringFileLockBytes> Make(const std::u16string& password, Writing writing = Writing::kOwnThread)
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        return CCipheringFileLockBytes::Make(fd, password, writing);
    }
};

// Writes at any offset and length, appends of any length, gaps past the
// end, growing and cutting sizes, read back after each step or only at the
// end (small writes are then kept in memory across the other calls), ciphered
// and written on the lock bytes' thread and on the caller's; the file at the
// end is what ciphering the whole image at once gives.
TEST_F(CipheringLockBytes, EndsAsTheImageCipheredAtOnce)
{
    for (const Writing writing : {Writing::kOwnThread, Writing::kCallersThread})
        for (unsigned seed = 1; seed <= 24; ++seed) {
            const bool readEachStep = seed <= 12;
            SCOPED_TRACE(seed);
            auto bytes = Make(u"Geheim12", writing);
            std::string image;
            std::mt19937 random(seed);
            for (int step = 0; step < 200; ++step) {
                const unsigned kind = random() % 10;
                if (kind < 7 || kind == 9) {
                    // An append is the pattern of a stream written piece after piece.
                    const std::size_t offset = kind == 9 ? image.size() : random() % (image.size() + 40);
                    const std::size_t length = 1 + random() % (kind == 0 ? 70000 : kind == 9 ? 6000 : 700);
                    std::string piece(length, '\0');
                    for (char& c : piece) c = static_cast<char>(random());
                    ULONG written = 0;
                    ASSERT_EQ(bytes->WriteAt(At(offset), piece.data(), static_cast<ULONG>(length), &written), S_OK);
                    EXPECT_EQ(written, length);
                    if (image.size() < offset + length) image.resize(offset + length, '\0');
                    image.replace(offset, length, piece);
                } else {
                    const std::size_t size = random() % (image.size() + 100);
                    ASSERT_EQ(bytes->SetSize(At(size)), S_OK);
                    image.resize(size, '\0');
                }
                STATSTG st{};
                ASSERT_EQ(bytes->Stat(&st, STATFLAG_NONAME), S_OK);
                ASSERT_EQ(st.cbSize.QuadPart, image.size());
                if (!readEachStep && step < 199) continue;
                const std::size_t from = image.empty() ? 0 : random() % image.size();
                std::string back(image.size() - from + 16, '\0');
                ULONG read = 0;
                ASSERT_EQ(bytes->ReadAt(At(from), back.data(), static_cast<ULONG>(back.size()), &read), S_OK);
                ASSERT_EQ(read, image.size() - from);
                back.resize(read);
                ASSERT_TRUE(back == image.substr(from)) << "step " << step;
            }
            ASSERT_EQ(bytes->Finish(), S_OK);
            EXPECT_TRUE(ReadFile(path) == CipheredAtOnce(image, u"Geheim12")) << image.size() << " bytes";
        }
}

// A compound file's pattern: sectors written again and again all over an
// image larger than the small writes kept in memory, each followed by a
// rewritten header, with runs of sectors written at once in between.
TEST_F(CipheringLockBytes, SectorsRewrittenOverALargeImage)
{
    auto bytes = Make(u"Geheim12");
    std::string image(3u << 20, '\0');
    ASSERT_EQ(bytes->SetSize(At(image.size())), S_OK);
    std::mt19937 random(7);
    for (int step = 0; step < 12000; ++step) {
        const std::size_t length = step % 50 == 0 ? 512 * (5 + random() % 200) : step % 3 ? 512 : 64;
        const std::size_t offset = length == 64 ? 64 * (random() % (image.size() / 64))
                                                : 512 * (random() % ((image.size() - length) / 512));
        std::string piece(length, static_cast<char>(random()));
        ASSERT_EQ(bytes->WriteAt(At(offset), piece.data(), static_cast<ULONG>(length), nullptr), S_OK);
        image.replace(offset, length, piece);
        const std::string header(512, static_cast<char>(step));
        ASSERT_EQ(bytes->WriteAt(At(0), header.data(), 512, nullptr), S_OK);
        image.replace(0, 512, header);
    }
    ASSERT_EQ(bytes->Finish(), S_OK);
    EXPECT_TRUE(ReadFile(path) == CipheredAtOnce(image, u"Geheim12"));
}

TEST_F(CipheringLockBytes, EmptyAndWholeBlockImagesEndWithABlockOfZeros)
{
    for (const std::string& image : {std::string(), std::string(512, 'x'), std::string(13, 'y')}) {
        auto bytes = Make(u"pw");
        if (!image.empty()) {
            ASSERT_EQ(bytes->WriteAt(At(0), image.data(), static_cast<ULONG>(image.size()), nullptr), S_OK);
        }
        ASSERT_EQ(bytes->Finish(), S_OK);
        EXPECT_TRUE(ReadFile(path) == CipheredAtOnce(image, u"pw")) << image.size();
    }
}

// The length field has 32 bits: an image beyond it is refused at once, and
// nothing of it is written.
TEST_F(CipheringLockBytes, ImagesOf4GiBAreRefused)
{
    auto bytes = Make(u"pw");
    const char piece[16] = {};
    EXPECT_EQ(bytes->WriteAt(At(0xFFFFFFF8u), piece, sizeof piece, nullptr), STG_E_DOCFILETOOLARGE);
    EXPECT_EQ(bytes->SetSize(At(0x100000000ull)), STG_E_DOCFILETOOLARGE);
    STATSTG st{};
    ASSERT_EQ(bytes->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 0u);
    ASSERT_EQ(bytes->Finish(), S_OK);
    EXPECT_TRUE(ReadFile(path) == CipheredAtOnce("", u"pw"));
}

// The process may write files up to `bytes` long while it lives; a write
// past that fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_signal)(int) = SIG_DFL;
};

// A write that fails on the writer is reported by a later call, at the
// latest by Finish, and from then on by every call; the image never
// becomes a ciphered stream.
TEST_F(CipheringLockBytes, FailedWritesAreReportedByTheCallsAfterThem)
{
    const HRESULT tooLarge = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    const struct {
        const char* name;
        rlim_t limit;
        std::size_t bytes;         // written in pieces of 64 KiB
        bool reportedByAWrite;  // else all writes succeed, and Finish fails
    } cases[] = {
        {"failure midway", 1u << 20, 8u << 20, true},
        {"failure in the last writes", 256u << 10, 512u << 10, false},
    };
    const std::string piece(64u << 10, 'p');
    for (const auto& c : cases)
        for (const Writing writing : {Writing::kOwnThread, Writing::kCallersThread}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(writing == Writing::kOwnThread ? "own thread" : "caller's thread");
            auto bytes = Make(u"pw", writing);
            const FileSizeLimit limit(c.limit);
            HRESULT first = S_OK;
            for (std::size_t at = 0; at < c.bytes && SUCCEEDED(first); at += piece.size())
                first = bytes->WriteAt(At(at), piece.data(), static_cast<ULONG>(piece.size()), nullptr);
            EXPECT_EQ(first, c.reportedByAWrite ? tooLarge : S_OK);
            EXPECT_EQ(bytes->Finish(), tooLarge);
            EXPECT_EQ(bytes->WriteAt(At(0), piece.data(), 16, nullptr), tooLarge);
            char back[16];
            EXPECT_EQ(bytes->ReadAt(At(0), back, sizeof back, nullptr), tooLarge);
            EXPECT_EQ(bytes->SetSize(At(10)), tooLarge);
            EXPECT_EQ(bytes->Finish(), tooLarge);
        }
}

}  // namespace
