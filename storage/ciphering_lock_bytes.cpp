/*
 * Keeps a compound file's image ciphered in a file descriptor: bytes 0 to 3 hold the image size,
 * little-endian, and the ciphered blocks follow from byte 4. Small writes land in kept 512-byte
 * plaintext pages. Larger writes, page flushes and zero fills go as plaintext blocks into 1 MiB
 * batches, which the Writer ciphers and writes, on its own thread where one is worth having. Every
 * read from the file first puts out the kept pages it needs and waits for all batches, so the file
 * it reads is current. A failure is sticky: once it is recorded in m_failed or the Writer, ReadAt,
 * WriteAt, SetSize and Finish return it. Finish pads, writes the head, syncs and closes.
 */
#include "storage/ciphering_lock_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/stg/early_writeback.h"
#include "platform/win/errors.h"

namespace {

// Blocks per read: 64 KiB.
constexpr std::size_t kChunkBlocks = 8192;
// A batch of blocks for the writer, and how many there are: one gathered
// while the others are ciphered and written.
constexpr std::size_t kBatchBytes = 1u << 20;
// Four batches of 1 MiB: at most 4 MiB of plaintext waits for the file at once.
constexpr std::size_t kBatches = 4;
// The image size must fit the 4-byte head that Finish writes.
constexpr std::uint64_t kMaxImage = 0xFFFFFFFFu;
// Bytes before block 0 in the file: the head that holds the image size.
constexpr std::uint64_t kHead = 4;
// The kept pages: a compound file's sector, and how many are kept.
constexpr std::size_t kPageBytes = 512;
constexpr std::size_t kPageBlocks = kPageBytes / kIdeaBlockBytes;
// 2048 pages of 512 bytes: at most 1 MiB of plaintext is kept.
constexpr std::size_t kPagesMax = 2048;
// Writes up to this size go through the kept pages.
constexpr std::size_t kSmallWrite = 4 * kPageBytes;

// Rounds up: with 8-byte blocks, 20 bytes need 3 blocks and 16 need 2.
std::uint64_t BlocksOf(std::uint64_t bytes) { return (bytes + kIdeaBlockBytes - 1) / kIdeaBlockBytes; }
// Block n starts at byte 4 + n times the block size, after the head.
off_t FileOffset(std::uint64_t block) { return static_cast<off_t>(kHead + block * kIdeaBlockBytes); }

// ENOSPC becomes STG_E_MEDIUMFULL, any other errno its Win32 code, and errno 0 the caller's
// fallback.
HRESULT FromErrno(int error, HRESULT fallback)
{
    return error == ENOSPC ? STG_E_MEDIUMFULL : error ? HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)) : fallback;
}

// pwrite may write less than asked or be interrupted; the loop resumes where it stopped, and a
// zero-byte write counts as a fault so the loop cannot spin.
HRESULT WriteFully(int fd, const BYTE* p, std::size_t n, off_t at)
{
    while (n) {
        const ssize_t put = ::pwrite(fd, p, n, at);
        if (put < 0) {
            if (errno == EINTR) continue;
            return FromErrno(errno, STG_E_WRITEFAULT);
        }
        if (put == 0) return STG_E_WRITEFAULT;
        p += put;
        n -= static_cast<std::size_t>(put);
        at += put;
    }
    return S_OK;
}

// A read of 0 bytes means the file ends before the range, reported as STG_E_READFAULT.
HRESULT ReadFully(int fd, BYTE* p, std::size_t n, off_t at)
{
    while (n) {
        const ssize_t got = ::pread(fd, p, n, at);
        if (got < 0) {
            if (errno == EINTR) continue;
            return FromErrno(errno, STG_E_READFAULT);
        }
        if (got == 0) return STG_E_READFAULT;
        p += got;
        n -= static_cast<std::size_t>(got);
        at += got;
    }
    return S_OK;
}

// Deleter for memory from aligned_alloc, which free releases.
struct FreeMemory {
    void operator()(BYTE* p) const { std::free(p); }
};

// Memory on huge pages where the system gives them: each fresh small page
// costs a fault when it is first touched, and the faults of a few MiB cost
// more than ciphering them.
std::unique_ptr<BYTE, FreeMemory> AllocateOnHugePages(std::size_t bytes)
{
    constexpr std::size_t kHugePage = 2u << 20;
    // aligned_alloc needs a size that is a multiple of the alignment: 4 MiB stays 4 MiB, and 5 MiB
    // becomes 6 MiB.
    const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    auto* memory = static_cast<BYTE*>(std::aligned_alloc(kHugePage, size));
    if (!memory) throw std::bad_alloc();
    ::madvise(memory, size, MADV_HUGEPAGE);
    return std::unique_ptr<BYTE, FreeMemory>(memory);
}

}  // namespace

// Ciphers each batch in place and writes its runs, in the order they come:
// on a thread of its own, or on the caller's. Only kBatches batches exist,
// so the caller is never more than that ahead of the file. After the first
// failure the batches are dropped.
class CCipheringFileLockBytes::Writer {
public:
    // Throws std::bad_alloc.
    Writer(int fd, const WORD encrypt[kIdeaSubkeys], bool ownThread)
        : m_fd(fd), m_memory(AllocateOnHugePages(kBatches * kBatchBytes))
    {
        std::copy(encrypt, encrypt + kIdeaSubkeys, m_encrypt);
        m_free.reserve(kBatches);
        // Without its own thread, Put ciphers and writes on the caller's thread; failing to start
        // the thread falls back to that.
        if (!ownThread) return;
        try {
            m_thread = std::thread(&Writer::Run, this);
        } catch (const std::system_error&) {
            // No thread to be had: the caller's writes.
        }
    }
    ~Writer() { Stop(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // An empty batch: one that came back, a new one while fewer than
    // kBatches exist, or else the first to come back.
    Batch Take()
    {
        std::unique_lock lock(m_mutex);
        // The caller waits here while all kBatches are queued or being written, which bounds how
        // far it runs ahead.
        m_done.wait(lock, [&] { return !m_free.empty() || m_made < kBatches; });
        if (!m_free.empty()) {
            Batch batch = std::move(m_free.back());
            m_free.pop_back();
            return batch;
        }
        Batch batch;
        // Batches are made lazily, each taking the next 1 MiB slice of m_memory.
        batch.bytes = m_memory.get() + m_made++ * kBatchBytes;
        return batch;
    }

    // Ciphers and writes the batch, now or on the thread; the failure so far.
    HRESULT Put(Batch batch)
    {
        // Without a thread the batch is handled at once and goes back to the free list, so Take
        // never waits.
        if (!m_thread.joinable()) {
            // After a failure nothing more is written, but the batch is still recycled.
            if (SUCCEEDED(Failure())) m_failure.store(Write(batch), std::memory_order_release);
            Recycle(std::move(batch));
            return Failure();
        }
        {
            std::lock_guard lock(m_mutex);
            // A ring of kBatches slots; since at most kBatches batches exist, it cannot overflow.
            m_queue[(m_head + m_queued) % kBatches] = std::move(batch);
            ++m_queued;
        }
        m_work.notify_one();
        return Failure();
    }

    // Waits until every batch given is in the file; the failure so far.
    HRESULT Wait()
    {
        std::unique_lock lock(m_mutex);
        // m_busy covers the batch the thread has taken off the queue but not yet written.
        m_done.wait(lock, [&] { return m_queued == 0 && !m_busy; });
        return Failure();
    }

    HRESULT Failure() const { return m_failure.load(std::memory_order_acquire); }

    // Ends the thread; batches not written yet are dropped.
    void Stop()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the lock, so the thread cannot miss it between its check and its wait.
            m_stop = true;
        }
        m_work.notify_one();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [&] { return m_queued != 0 || m_stop; });
            // Stop wins over queued work: whatever is left in the queue is dropped.
            if (m_stop) return;
            Batch batch = std::move(m_queue[m_head]);
            m_head = (m_head + 1) % kBatches;
            --m_queued;
            m_busy = true;
            // The lock is released while ciphering and writing, so Take and Put can run meanwhile.
            lock.unlock();
            if (SUCCEEDED(Failure())) m_failure.store(Write(batch), std::memory_order_release);
            lock.lock();
            // Recycled under the lock, then m_done wakes both Take and Wait.
            Recycle(std::move(batch));
            m_busy = false;
            m_done.notify_all();
        }
    }

    void Recycle(Batch batch)
    {
        batch.size = 0;
        batch.runs.clear();
        m_free.push_back(std::move(batch));
    }

    // Ciphers the whole batch in place, then writes each run at its own file offset; the runs lie
    // one after another in the bytes, so `at` walks through them.
    HRESULT Write(Batch& batch)
    {
        BYTE* const bytes = batch.bytes;
        // The word orders are the reverse of those used when reading back, so a block read and
        // deciphered gives the plaintext put here.
        IdeaCipherBlocks(m_encrypt, bytes, bytes, batch.size / kIdeaBlockBytes, IdeaWordOrder::kBigEndian,
                         IdeaWordOrder::kLittleEndian);
        std::size_t at = 0;
        for (const Batch::Run& run : batch.runs) {
            const std::size_t n = run.blocks * kIdeaBlockBytes;
            if (const HRESULT hr = WriteFully(m_fd, bytes + at, n, FileOffset(run.first)); FAILED(hr)) return hr;
            at += n;
        }
        // The file is synced whole by Finish: its disk writing starts as it
        // is written.
        m_writeback.Wrote(m_fd, batch.size);
        return S_OK;
    }

    const int m_fd;
    // The batches' bytes.
    std::unique_ptr<BYTE, FreeMemory> m_memory;
    WORD m_encrypt[kIdeaSubkeys];
    stg::EarlyWriteback m_writeback;
    std::mutex m_mutex;
    // The thread waits on m_work for batches; the caller on m_done for the
    // thread.
    std::condition_variable m_work, m_done;
    // The queue ring: m_head is the oldest entry and m_queued how many there are.
    Batch m_queue[kBatches];
    std::size_t m_head = 0, m_queued = 0;
    bool m_busy = false, m_stop = false;
    std::vector<Batch> m_free;
    // Batches carved from m_memory so far, at most kBatches.
    std::size_t m_made = 0;
    // The first write failure; atomic, since the thread sets it and the caller reads it without
    // the lock.
    std::atomic<HRESULT> m_failure{S_OK};
    std::thread m_thread;
};

// Derives the encryption key schedule from the password and its inverse for deciphering, sizes the
// buffers once and empties the file; a bad descriptor or a failed truncation is recorded in
// m_failed.
CCipheringFileLockBytes::CCipheringFileLockBytes(int fd, const std::u16string& password, Writing writing)
    : m_fd(fd)
{
    WORD key[kIdeaKeyWords];
    IdeaKeyFromWidePassword(password, key);
    IdeaExpandKey(key, m_encrypt);
    IdeaInvertKey(m_encrypt, m_decrypt);
    m_plain.resize(kChunkBlocks * kIdeaBlockBytes);
    m_pageBytes.resize(kPagesMax * kPageBytes);
    m_changed.resize(kPagesMax);
    m_pages.reserve(kPagesMax);
    m_freeSlots.reserve(kPagesMax);
    // A second thread only pays where a second processor runs it.
    const bool ownThread = writing == Writing::kOwnThread && fd >= 0 && std::thread::hardware_concurrency() > 1;
    // Made after m_encrypt is filled, since the Writer copies the key schedule.
    m_writer = std::make_unique<Writer>(fd, m_encrypt, ownThread);
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0) m_failed = m_fd < 0 ? E_HANDLE : FromErrno(errno, STG_E_WRITEFAULT);
}

CCipheringFileLockBytes::~CCipheringFileLockBytes()
{
    // The thread is stopped before the descriptor closes, as it may still be writing to it; after
    // Finish m_fd is -1 and nothing is closed.
    m_writer->Stop();
    if (m_fd >= 0) ::close(m_fd);
}

// Merges the writer's failure into m_failed, so the first failure from either side is kept.
HRESULT CCipheringFileLockBytes::Failed()
{
    if (SUCCEEDED(m_failed)) m_failed = m_writer->Failure();
    return m_failed;
}

// Hands the filling batch to the writer and leaves m_batch empty with no memory, so the next
// PutBlocks takes a fresh one.
HRESULT CCipheringFileLockBytes::WritePending()
{
    if (!m_batch.size) return S_OK;
    const HRESULT hr = m_writer->Put(std::exchange(m_batch, Batch{}));
    if (FAILED(hr)) m_failed = hr;
    return hr;
}

// Makes the file hold every block put so far; needed before any read of the file.
HRESULT CCipheringFileLockBytes::WriteAll()
{
    if (const HRESULT hr = WritePending(); FAILED(hr)) return hr;
    const HRESULT hr = m_writer->Wait();
    if (FAILED(hr)) m_failed = hr;
    return hr;
}

// Appends `count` plaintext blocks, starting at block `first`, to the current batch, taking one
// from the writer when none is held and opening a new run whenever the blocks do not follow the
// last run's end; putting blocks 10 to 11, then 12, gives one run {10, 3}, and then 40 adds {40,
// 1}.
HRESULT CCipheringFileLockBytes::PutBlocks(std::uint64_t first, const BYTE* plain, std::size_t count)
{
    try {
        while (count) {
            if (m_batch.size == kBatchBytes)
                if (const HRESULT hr = WritePending(); FAILED(hr)) return hr;
            if (!m_batch.bytes) m_batch = m_writer->Take();
            auto& runs = m_batch.runs;
            if (runs.empty() || runs.back().first + runs.back().blocks != first) runs.push_back({first, 0});
            // As many blocks as still fit in the 1 MiB batch; a full batch is handed over at the
            // top of the next round.
            const std::size_t n = std::min(count, (kBatchBytes - m_batch.size) / kIdeaBlockBytes);
            std::memcpy(m_batch.bytes + m_batch.size, plain, n * kIdeaBlockBytes);
            m_batch.size += n * kIdeaBlockBytes;
            runs.back().blocks += n;
            first += n;
            plain += n * kIdeaBlockBytes;
            count -= n;
        }
    } catch (const std::bad_alloc&) {
        // A failed run allocation is recorded as a sticky failure.
        return m_failed = STG_E_INSUFFICIENTMEMORY;
    }
    return S_OK;
}

// Gets one plaintext block: a kept page holds the newest bytes, a block past the image end reads
// as zeros, and otherwise it is read from the file once the batches are written.
HRESULT CCipheringFileLockBytes::GetBlock(std::uint64_t index, BYTE plain[kIdeaBlockBytes])
{
    if (const auto kept = m_pages.find(index / kPageBlocks); kept != m_pages.end()) {
        std::memcpy(plain, m_pageBytes.data() + kept->second * kPageBytes + index % kPageBlocks * kIdeaBlockBytes,
                    kIdeaBlockBytes);
        return S_OK;
    }
    if (index >= BlocksOf(m_size)) {
        std::memset(plain, 0, kIdeaBlockBytes);
        return S_OK;
    }
    if (const HRESULT hr = WriteAll(); FAILED(hr)) return hr;
    BYTE cipher[kIdeaBlockBytes];
    if (const HRESULT hr = ReadFully(m_fd, cipher, sizeof cipher, FileOffset(index)); FAILED(hr)) return hr;
    IdeaCipherBlocks(m_decrypt, cipher, plain, 1, IdeaWordOrder::kLittleEndian, IdeaWordOrder::kBigEndian);
    return S_OK;
}

HRESULT CCipheringFileLockBytes::ZeroBlocks(std::uint64_t from, std::uint64_t end)
{
    // Blocks from..end are put in pieces as large as this zero buffer; nothing is put when from >=
    // end.
    static const BYTE zeros[4096] = {};
    for (std::uint64_t b = from; b < end;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - b, sizeof zeros / kIdeaBlockBytes));
        if (const HRESULT hr = PutBlocks(b, zeros, n); FAILED(hr)) return hr;
        b += n;
    }
    return S_OK;
}

HRESULT CCipheringFileLockBytes::PutPage(std::uint64_t page, std::size_t slot)
{
    // Only changed pages are written; an unchanged one already matches what the file or a batch
    // holds.
    if (!m_changed[slot]) return S_OK;
    // Only the blocks inside the image: the others are zero and come with
    // the next write past the end or with Finish.
    const std::uint64_t first = page * kPageBlocks, blocks = BlocksOf(m_size);
    if (first >= blocks) return S_OK;
    // With 8-byte blocks a page covers 64; a 1000-byte image has 125 blocks, so page 1 (blocks 64
    // to 127) puts 61.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPageBlocks, blocks - first));
    return PutBlocks(first, m_pageBytes.data() + slot * kPageBytes, n);
}

HRESULT CCipheringFileLockBytes::PutPages()
{
    // Copied out first so the table can be cleared and slots restart from 0 before any page is
    // put.
    std::vector<std::pair<std::uint64_t, std::size_t>> pages(m_pages.begin(), m_pages.end());
    m_pages.clear();
    m_freeSlots.clear();
    m_slotsTaken = 0;
    m_lastPage = 0;
    // In order, so that pages that follow each other are written at once.
    std::sort(pages.begin(), pages.end());
    for (const auto& [page, slot] : pages)
        if (const HRESULT hr = PutPage(page, slot); FAILED(hr)) return hr;
    return S_OK;
}

// Kept pages that meet bytes from..to, sorted by page; pages above m_lastPage are never looked
// for, and the range is probed page by page when it is shorter than the table, otherwise the table
// is scanned and sorted.
std::vector<std::pair<std::uint64_t, std::size_t>> CCipheringFileLockBytes::PagesOver(std::uint64_t from,
                                                                                      std::uint64_t to) const
{
    std::vector<std::pair<std::uint64_t, std::size_t>> over;
    if (m_pages.empty() || from >= to || from / kPageBytes > m_lastPage) return over;
    const std::uint64_t first = from / kPageBytes, last = std::min((to - 1) / kPageBytes, m_lastPage);
    if (last - first < m_pages.size()) {
        for (std::uint64_t p = first; p <= last; ++p)
            if (const auto it = m_pages.find(p); it != m_pages.end()) over.emplace_back(*it);
    } else {
        for (const auto& entry : m_pages)
            if (entry.first >= first && entry.first <= last) over.emplace_back(entry);
        std::sort(over.begin(), over.end());
    }
    return over;
}

// Drops a page from the table and frees its slot for reuse; the slot's bytes stay until it is
// reused, so PutPagesOver can still write them.
void CCipheringFileLockBytes::Forget(std::uint64_t page, std::size_t slot)
{
    m_pages.erase(page);
    m_freeSlots.push_back(slot);
}

// Before the file is read over a range, the kept pages there are written out and forgotten, so the
// file holds their bytes.
HRESULT CCipheringFileLockBytes::PutPagesOver(std::uint64_t from, std::uint64_t to)
{
    for (const auto& [page, slot] : PagesOver(from, to)) {
        Forget(page, slot);
        if (const HRESULT hr = PutPage(page, slot); FAILED(hr)) return hr;
    }
    return S_OK;
}

// Keeps kept pages in step with a large write that goes straight to blocks: a page the write
// covers whole is dropped, since the write brings all its bytes, and one it covers in part takes
// the new bytes.
void CCipheringFileLockBytes::WriteOverPages(std::uint64_t from, const BYTE* in, std::size_t count)
{
    const std::uint64_t to = from + count;
    for (const auto& [page, slot] : PagesOver(from, to)) {
        const std::uint64_t pageStart = page * kPageBytes;
        const std::uint64_t start = std::max(from, pageStart), end = std::min(to, pageStart + kPageBytes);
        if (start == pageStart && end == pageStart + kPageBytes)
            Forget(page, slot);
        else
            std::memcpy(m_pageBytes.data() + slot * kPageBytes + (start - pageStart), in + (start - from),
                        static_cast<std::size_t>(end - start));
    }
}

// When the table is full, every page is put out first; then a recycled slot is used, or else the
// next one never used.
HRESULT CCipheringFileLockBytes::NewSlot(std::size_t* slot)
{
    if (m_pages.size() == kPagesMax)
        if (const HRESULT hr = PutPages(); FAILED(hr)) return hr;
    if (m_freeSlots.empty()) {
        *slot = m_slotsTaken++;
    } else {
        *slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    return S_OK;
}

// Writes bytes into kept pages one page at a time; a page not yet kept gets a slot and, where the
// write leaves some of its bytes, is first filled from the image.
HRESULT CCipheringFileLockBytes::WriteToPages(std::uint64_t from, const BYTE* in, std::size_t count)
{
    const std::uint64_t to = from + count;
    for (std::uint64_t at = from; at < to;) {
        const std::uint64_t page = at / kPageBytes;
        const std::uint64_t pageStart = page * kPageBytes;
        const std::uint64_t pageEnd = std::min(to, pageStart + kPageBytes);
        auto found = m_pages.find(page);
        if (found == m_pages.end()) {
            std::size_t slot = 0;
            if (const HRESULT hr = NewSlot(&slot); FAILED(hr)) return hr;
            // A gap past the end reads as zeros.
            if (const HRESULT hr = ZeroBlocks(BlocksOf(m_size), pageStart / kIdeaBlockBytes); FAILED(hr)) return hr;
            BYTE* bytes = m_pageBytes.data() + slot * kPageBytes;
            std::memset(bytes, 0, kPageBytes);
            // A page written only in part keeps what the image holds there.
            const std::uint64_t have = BlocksOf(m_size) > page * kPageBlocks
                                           ? std::min<std::uint64_t>(kPageBlocks, BlocksOf(m_size) - page * kPageBlocks)
                                           : 0;
            // Read from the file only when the page holds image bytes and the write does not cover
            // it whole; a 100-byte write at 600 on a 1000-byte image loads page 1 first.
            if (have && (at != pageStart || pageEnd != pageStart + kPageBytes)) {
                // Its blocks may still be in a batch, so the batches are written before the read.
                if (const HRESULT hr = WriteAll(); FAILED(hr)) return hr;
                const std::size_t n = static_cast<std::size_t>(have) * kIdeaBlockBytes;
                if (const HRESULT hr = ReadFully(m_fd, bytes, n, FileOffset(page * kPageBlocks)); FAILED(hr))
                    return hr;
                IdeaCipherBlocks(m_decrypt, bytes, bytes, static_cast<std::size_t>(have), IdeaWordOrder::kLittleEndian,
                                 IdeaWordOrder::kBigEndian);
            }
            found = m_pages.emplace(page, slot).first;
            m_lastPage = std::max(m_lastPage, page);
        }
        m_changed[found->second] = true;
        std::memcpy(m_pageBytes.data() + found->second * kPageBytes + (at - pageStart), in,
                    static_cast<std::size_t>(pageEnd - at));
        in += pageEnd - at;
        at = pageEnd;
        // A write past the end grows the image to its last byte.
        m_size = std::max(m_size, at);
    }
    return S_OK;
}

// Reads are clamped to the image: 50 bytes from 990 on a 1000-byte image give 10, and a read from
// past the end gives 0 with S_OK.
HRESULT CCipheringFileLockBytes::ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read)
{
    if (read) *read = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (const HRESULT hr = Failed(); FAILED(hr)) return hr;
    const std::uint64_t from = offset.QuadPart;
    if (from >= m_size || !count) return S_OK;
    const std::uint64_t to = std::min<std::uint64_t>(m_size, from + count);
    if (const HRESULT hr = PutPagesOver(from, to); FAILED(hr)) return hr;
    if (const HRESULT hr = WriteAll(); FAILED(hr)) return hr;
    auto* out = static_cast<BYTE*>(buffer);
    std::vector<BYTE>& plain = m_plain;
    for (std::uint64_t at = from; at < to;) {
        const std::uint64_t first = at / kIdeaBlockBytes;
        // Whole blocks from the one holding `at` through the one holding to - 1, at most 8192 per
        // file read.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(BlocksOf(to) - first, kChunkBlocks));
        if (const HRESULT hr = ReadFully(m_fd, plain.data(), n * kIdeaBlockBytes, FileOffset(first)); FAILED(hr))
            return hr;
        IdeaCipherBlocks(m_decrypt, plain.data(), plain.data(), n, IdeaWordOrder::kLittleEndian,
                         IdeaWordOrder::kBigEndian);
        // With 8-byte blocks, reading 13 to 30 deciphers blocks 1 to 3 (bytes 8 to 31) and copies
        // 17 bytes from offset 5 of the chunk.
        const std::uint64_t chunkEnd = std::min<std::uint64_t>(to, (first + n) * kIdeaBlockBytes);
        std::memcpy(out, plain.data() + (at - first * kIdeaBlockBytes), static_cast<std::size_t>(chunkEnd - at));
        out += chunkEnd - at;
        at = chunkEnd;
    }
    if (read) *read = static_cast<ULONG>(to - from);
    return S_OK;
}

// Writes of up to kSmallWrite bytes go to kept pages; larger ones go as blocks straight to the
// batches, and the part blocks at each end are merged with what the image holds.
HRESULT CCipheringFileLockBytes::WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written)
{
    if (written) *written = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (const HRESULT hr = Failed(); FAILED(hr)) return hr;
    if (!count) return S_OK;
    const std::uint64_t from = offset.QuadPart;
    const std::uint64_t to = from + count;
    // The image must stay within what the 4-byte head can record.
    if (to > kMaxImage) return STG_E_DOCFILETOOLARGE;
    const auto* in = static_cast<const BYTE*>(buffer);
    if (count <= kSmallWrite) {
        if (const HRESULT hr = WriteToPages(from, in, count); FAILED(hr)) return hr;
        if (written) *written = count;
        return S_OK;
    }
    // Done first, so kept pages hold the new bytes before GetBlock may read from them.
    WriteOverPages(from, in, count);
    // A gap past the end reads as zeros.
    const std::uint64_t oldSize = m_size;
    if (const HRESULT hr = ZeroBlocks(BlocksOf(m_size), from / kIdeaBlockBytes); FAILED(hr)) return hr;
    std::uint64_t at = from;
    const BYTE* next = in;
    // Blocks covered only in part keep their other bytes.
    const auto putPart = [&](std::uint64_t end) {
        BYTE block[kIdeaBlockBytes];
        const std::uint64_t index = at / kIdeaBlockBytes;
        if (const HRESULT hr = GetBlock(index, block); FAILED(hr)) return hr;
        std::memcpy(block + at % kIdeaBlockBytes, next, static_cast<std::size_t>(end - at));
        if (const HRESULT hr = PutBlocks(index, block, 1); FAILED(hr)) return hr;
        next += end - at;
        at = end;
        m_size = std::max(m_size, at);
        return S_OK;
    };
    // With 8-byte blocks, a write at 13 first fills bytes 13 to 15 of block 1, then whole blocks
    // from 16, then any part tail.
    if (at % kIdeaBlockBytes)
        if (const HRESULT hr = putPart(std::min<std::uint64_t>(to, (at / kIdeaBlockBytes + 1) * kIdeaBlockBytes));
            FAILED(hr))
            return hr;
    if (const std::size_t whole = static_cast<std::size_t>((to - at) / kIdeaBlockBytes)) {
        if (const HRESULT hr = PutBlocks(at / kIdeaBlockBytes, next, whole); FAILED(hr)) return hr;
        next += whole * kIdeaBlockBytes;
        at += whole * kIdeaBlockBytes;
        m_size = std::max(m_size, at);
    }
    if (at < to)
        if (const HRESULT hr = putPart(to); FAILED(hr)) return hr;
    // A last page written in part past the image's end is kept as it now
    // is: the small writes that go on filling it then find it.
    const std::uint64_t lastPage = to / kPageBytes;
    // Kept only when the write reached the image's end and began at or before the page's start; a
    // 3000-byte write at 0 keeps page 5 (from 2560) with 440 bytes, marked unchanged because its
    // blocks are already in a batch.
    if (to % kPageBytes && oldSize <= to && lastPage * kPageBytes >= from && !m_pages.count(lastPage)) {
        std::size_t slot = 0;
        if (const HRESULT hr = NewSlot(&slot); FAILED(hr)) return hr;
        BYTE* bytes = m_pageBytes.data() + slot * kPageBytes;
        const std::size_t part = static_cast<std::size_t>(to % kPageBytes);
        std::memcpy(bytes, in + (lastPage * kPageBytes - from), part);
        std::memset(bytes + part, 0, kPageBytes - part);
        m_changed[slot] = false;
        m_pages.emplace(lastPage, slot);
        m_lastPage = std::max(m_lastPage, lastPage);
    }
    if (written) *written = count;
    return S_OK;
}

// Growing puts zero blocks; shrinking puts out all pages, zeros the tail of the cut block, waits
// for the writer and truncates; with 8-byte blocks, shrinking to 20 zeros bytes 4 to 7 of block 2
// and cuts the file to 4 + 24 = 28 bytes.
HRESULT CCipheringFileLockBytes::SetSize(ULARGE_INTEGER size)
{
    if (const HRESULT hr = Failed(); FAILED(hr)) return hr;
    const std::uint64_t wanted = size.QuadPart;
    if (wanted > kMaxImage) return STG_E_DOCFILETOOLARGE;
    // Growing keeps the pages: past the image's end they hold zeros, as
    // the new blocks do.
    if (wanted > m_size) {
        if (const HRESULT hr = ZeroBlocks(BlocksOf(m_size), BlocksOf(wanted)); FAILED(hr)) return hr;
    } else if (wanted < m_size) {
        if (const HRESULT hr = PutPages(); FAILED(hr)) return hr;
        if (wanted % kIdeaBlockBytes) {
            // The bytes past the new end in its last block become padding.
            BYTE block[kIdeaBlockBytes];
            if (const HRESULT hr = GetBlock(wanted / kIdeaBlockBytes, block); FAILED(hr)) return hr;
            std::memset(block + wanted % kIdeaBlockBytes, 0, kIdeaBlockBytes - wanted % kIdeaBlockBytes);
            if (const HRESULT hr = PutBlocks(wanted / kIdeaBlockBytes, block, 1); FAILED(hr)) return hr;
        }
        // Cut only once the writer wrote everything before.
        if (const HRESULT hr = WriteAll(); FAILED(hr)) return hr;
        if (::ftruncate(m_fd, FileOffset(BlocksOf(wanted))) != 0) return m_failed = FromErrno(errno, STG_E_WRITEFAULT);
    }
    m_size = wanted;
    return S_OK;
}

// Only the size, type and a read-write mode are reported; the flag argument is ignored.
HRESULT CCipheringFileLockBytes::Stat(STATSTG* stat, DWORD)
{
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = m_size;
    stat->grfMode = STGM_READWRITE;
    return S_OK;
}

// The order matters: pages and padding go into batches, all batches are written, the thread is
// stopped, then the head is written, the length is cut to whole blocks, and the file is synced and
// closed; m_fd becomes -1 so the destructor does not close it again.
HRESULT CCipheringFileLockBytes::Finish()
{
    if (const HRESULT hr = Failed(); FAILED(hr)) return hr;
    if (m_fd < 0) return E_UNEXPECTED;
    if (const HRESULT hr = PutPages(); FAILED(hr)) return hr;
    // The last block holds the image's last bytes and zeros; an image of
    // whole blocks gets one block of zeros more.
    if (m_size % kIdeaBlockBytes == 0) {
        const BYTE zeros[kIdeaBlockBytes] = {};
        if (const HRESULT hr = PutBlocks(m_size / kIdeaBlockBytes, zeros, 1); FAILED(hr)) return hr;
    }
    if (const HRESULT hr = WriteAll(); FAILED(hr)) return hr;
    m_writer->Stop();
    BYTE head[kHead];
    // The head is the image size in 4 little-endian bytes.
    for (std::size_t i = 0; i < kHead; ++i) head[i] = static_cast<BYTE>(m_size >> (8 * i));
    if (const HRESULT hr = WriteFully(m_fd, head, sizeof head, 0); FAILED(hr)) return m_failed = hr;
    // With 8-byte blocks, a 20-byte image keeps blocks 0 to 2 and a 16-byte one gets the zero
    // block 2; either way the file is 4 + 24 = 28 bytes.
    if (::ftruncate(m_fd, FileOffset(m_size / kIdeaBlockBytes + 1)) != 0 || ::fsync(m_fd) != 0)
        return m_failed = FromErrno(errno, STG_E_WRITEFAULT);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return m_failed = FromErrno(errno, STG_E_WRITEFAULT);
    return S_OK;
}
