// What tells one version of a file from another without reading it, for
// readers that keep what they parsed of a file between calls.
//
// Device, inode, size, modification and change times tell versions apart,
// but two writes within one tick of the file system's clock can leave all of
// them the same. A version whose times lay more than a tick before the moment
// it was read (FileStampSettled) cannot be mistaken for a later one: any
// later change gets a later change time. A version read before it settled is
// only known by its bytes, so such a reader reads the file again at every
// call and compares them, until a read finds it settled.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

// How long after its last change a file has settled.
inline constexpr std::int64_t kFileSettleNs = 100'000'000;          // 0.1 s
inline constexpr std::int64_t kFileCoarseSettleNs = 3'000'000'000;  // 3 s, on a file system that keeps seconds

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool wholeSeconds = false;  // both times without nanoseconds: a file system that keeps seconds

    static FileStamp Of(const struct stat& st)
    {
        auto ns = [](const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
        return {st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim),
                st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0};
    }
    bool operator==(const FileStamp&) const = default;
};

// The real-time clock, which file times come from, in nanoseconds.
inline std::int64_t RealTimeNs()
{
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Whether the version with `stamp`, read at `readNs` (taken before the read),
// can no longer be confused with a later version of the file.
inline bool FileStampSettled(const FileStamp& stamp, std::int64_t readNs)
{
    const std::int64_t margin = stamp.wholeSeconds ? kFileCoarseSettleNs : kFileSettleNs;
    return std::max(stamp.mtimeNs, stamp.ctimeNs) < readNs - margin;
}
