// Starts the kernel writing a file's dirty pages to the disk every few
// mebibytes written, without waiting for it: a large file written and then
// synced otherwise leaves all of its disk writing to the sync, after the
// work that made it. A hint only: the sync still reports any failure.
#pragma once

#include <fcntl.h>

#include <cstddef>

namespace stg {

class EarlyWriteback {
public:
    void Wrote(int fd, std::size_t bytes) noexcept
    {
        written_ += bytes;
        if (written_ < kEvery) return;
        written_ = 0;
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }

private:
    static constexpr std::size_t kEvery = std::size_t(8) << 20;
    std::size_t written_ = 0;
};

}  // namespace stg
