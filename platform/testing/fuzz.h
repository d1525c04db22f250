// What every fuzz target includes: the entry point both drivers call (the
// replay driver of the test build, platform/testing/fuzz_replay.cpp, and
// libFuzzer), a check that stops both of them on a broken property, a
// reader of typed values from the input bytes, and a scratch folder for
// readers that take a file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// A property of the code under test does not hold for this input. abort()
// rather than a return value, so that both drivers keep the input.
#define TYX_FUZZ_CHECK(cond)                                                                            \
    do {                                                                                                \
        if (!(cond)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: fuzz property failed: %s\n", __FILE__, __LINE__, #cond);      \
            std::abort();                                                                               \
        }                                                                                               \
    } while (0)

namespace tyx::fuzz {

// Reads little-endian values from the front of the input; past its end every
// value is zero, so that a short input is a short program and not an error.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return pos_ >= size_; }
    std::size_t Left() const { return pos_ < size_ ? size_ - pos_ : 0; }

    std::uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
    std::uint32_t U32() { return U16() | (static_cast<std::uint32_t>(U16()) << 16); }
    std::uint64_t U64() { return U32() | (static_cast<std::uint64_t>(U32()) << 32); }
    bool Bool() { return U8() & 1; }
    // A value below `bound` (which must not be 0).
    std::uint32_t Below(std::uint32_t bound) { return (bound <= 256 ? U8() : U32()) % bound; }

    // A count or offset that reaches the places where sizes break: small,
    // 16-bit, near `limit` (from below and above) or anything at all.
    std::uint64_t Size(std::uint64_t limit)
    {
        const std::uint8_t b = U8();
        switch (b & 3) {
        case 0:
            return b >> 2;
        case 1:
            return U16();
        case 2: {
            const std::uint64_t d = U8();
            return (b & 4) ? limit + d : (d > limit ? 0 : limit - d);
        }
        default:
            return U64();
        }
    }

    // Up to `max` bytes of the input (fewer at its end).
    std::string_view Bytes(std::size_t max)
    {
        const std::size_t n = max < Left() ? max : Left();
        const std::string_view out(reinterpret_cast<const char*>(data_) + pos_, n);
        pos_ += n;
        return out;
    }
    // The rest of the input.
    std::string_view Rest() { return Bytes(Left()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A folder of the process's own, removed at exit: in memory (/dev/shm) where
// there is one, so that the many small files of a run never reach a disk,
// else below $TMPDIR or /tmp.
class ScratchDir {
public:
    static const ScratchDir& Get()
    {
        static const ScratchDir dir;
        return dir;
    }
    const std::string& Path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

    // Writes `bytes` as the file `name` in the folder (replacing it) and
    // returns its path.
    std::string Write(std::string_view name, std::string_view bytes) const
    {
        const std::string path = *this / name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        TYX_FUZZ_CHECK(fd >= 0);
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            TYX_FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
        close(fd);
        return path;
    }
    // Everything in the folder goes, the folder stays.
    void Clear() const
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

private:
    ScratchDir()
    {
        std::string base = "/dev/shm";
        if (access(base.c_str(), W_OK | X_OK) != 0) {
            const char* tmp = std::getenv("TMPDIR");
            base = tmp && *tmp ? tmp : "/tmp";
        }
        std::string pattern = base + "/tyx-fuzz.XXXXXX";
        TYX_FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::string path_;
};

} // namespace tyx::fuzz
