#include "storage/ciphering_lock_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/win/errors.h"

namespace {

// Blocks per read or write: 64 KiB.
constexpr std::size_t kChunkBlocks = 8192;
// What is gathered before it is written.
constexpr std::size_t kPendingMax = 1u << 20;
constexpr std::uint64_t kMaxImage = 0xFFFFFFFFu;
constexpr std::uint64_t kHead = 4;
// The kept pages: a compound file's sector, and how many are kept.
constexpr std::size_t kPageBytes = 512;
constexpr std::size_t kPageBlocks = kPageBytes / kIdeaBlockBytes;
constexpr std::size_t kPagesMax = 2048;
// Writes up to this size go through the kept pages.
constexpr std::size_t kSmallWrite = 4 * kPageBytes;

std::uint64_t BlocksOf(std::uint64_t bytes) { return (bytes + kIdeaBlockBytes - 1) / kIdeaBlockBytes; }
off_t FileOffset(std::uint64_t block) { return static_cast<off_t>(kHead + block * kIdeaBlockBytes); }

HRESULT FromErrno(int error, HRESULT fallback)
{
    return error == ENOSPC ? STG_E_MEDIUMFULL : error ? HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)) : fallback;
}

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

}  // namespace

CCipheringFileLockBytes::CCipheringFileLockBytes(int fd, const std::u16string& password) : m_fd(fd)
{
    WORD key[kIdeaKeyWords];
    IdeaKeyFromWidePassword(password, key);
    IdeaExpandKey(key, m_encrypt);
    IdeaInvertKey(m_encrypt, m_decrypt);
    m_pending.reserve(kPendingMax);
    m_plain.resize(kChunkBlocks * kIdeaBlockBytes);
    m_pageBytes.resize(kPagesMax * kPageBytes);
    m_pages.reserve(kPagesMax);
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0) m_failed = m_fd < 0 ? E_HANDLE : FromErrno(errno, STG_E_WRITEFAULT);
}

CCipheringFileLockBytes::~CCipheringFileLockBytes()
{
    if (m_fd >= 0) ::close(m_fd);
}

HRESULT CCipheringFileLockBytes::WritePending()
{
    if (m_pending.empty()) return S_OK;
    const HRESULT hr = WriteFully(m_fd, m_pending.data(), m_pending.size(), FileOffset(m_pendingFirst));
    if (SUCCEEDED(hr)) m_writeback.Wrote(m_fd, m_pending.size());
    m_pending.clear();
    if (FAILED(hr)) m_failed = hr;
    return hr;
}

HRESULT CCipheringFileLockBytes::PutBlocks(std::uint64_t first, const BYTE* plain, std::size_t count)
{
    const std::size_t bytes = count * kIdeaBlockBytes;
    if (!m_pending.empty() && (first != m_pendingFirst + m_pending.size() / kIdeaBlockBytes ||
                               m_pending.size() + bytes > kPendingMax))
        if (const HRESULT hr = WritePending(); FAILED(hr)) return hr;
    if (m_pending.empty()) m_pendingFirst = first;
    const std::size_t at = m_pending.size();
    m_pending.resize(at + bytes);
    IdeaCipherBlocks(m_encrypt, plain, m_pending.data() + at, count, IdeaWordOrder::kBigEndian,
                     IdeaWordOrder::kLittleEndian);
    return S_OK;
}

HRESULT CCipheringFileLockBytes::GetBlock(std::uint64_t index, BYTE plain[kIdeaBlockBytes])
{
    if (index >= BlocksOf(m_size)) {
        std::memset(plain, 0, kIdeaBlockBytes);
        return S_OK;
    }
    if (const HRESULT hr = WritePending(); FAILED(hr)) return hr;
    BYTE cipher[kIdeaBlockBytes];
    if (const HRESULT hr = ReadFully(m_fd, cipher, sizeof cipher, FileOffset(index)); FAILED(hr)) return hr;
    IdeaCipherBlocks(m_decrypt, cipher, plain, 1, IdeaWordOrder::kLittleEndian, IdeaWordOrder::kBigEndian);
    return S_OK;
}

HRESULT CCipheringFileLockBytes::ZeroBlocks(std::uint64_t from, std::uint64_t end)
{
    std::vector<BYTE> zeros(std::min<std::uint64_t>(end > from ? end - from : 0, kChunkBlocks) * kIdeaBlockBytes);
    for (std::uint64_t b = from; b < end;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - b, kChunkBlocks));
        if (const HRESULT hr = PutBlocks(b, zeros.data(), n); FAILED(hr)) return hr;
        b += n;
    }
    return S_OK;
}

HRESULT CCipheringFileLockBytes::PutPage(std::uint64_t page, std::size_t slot)
{
    // Only the blocks inside the image: the others are zero and come with
    // the next write past the end or with Finish.
    const std::uint64_t first = page * kPageBlocks, blocks = BlocksOf(m_size);
    if (first >= blocks) return S_OK;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPageBlocks, blocks - first));
    return PutBlocks(first, m_pageBytes.data() + slot * kPageBytes, n);
}

HRESULT CCipheringFileLockBytes::PutPages()
{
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

HRESULT CCipheringFileLockBytes::PutPagesOver(std::uint64_t from, std::uint64_t to)
{
    if (m_pages.empty() || from >= to || from / kPageBytes > m_lastPage) return S_OK;
    const std::uint64_t first = from / kPageBytes, last = std::min((to - 1) / kPageBytes, m_lastPage);
    std::vector<std::pair<std::uint64_t, std::size_t>> over;
    if (last - first < m_pages.size()) {
        for (std::uint64_t p = first; p <= last; ++p)
            if (const auto it = m_pages.find(p); it != m_pages.end()) over.emplace_back(*it);
    } else {
        for (const auto& entry : m_pages)
            if (entry.first >= first && entry.first <= last) over.emplace_back(entry);
        std::sort(over.begin(), over.end());
    }
    for (const auto& [page, slot] : over) {
        m_pages.erase(page);
        m_freeSlots.push_back(slot);
        if (const HRESULT hr = PutPage(page, slot); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CCipheringFileLockBytes::WriteToPages(std::uint64_t from, const BYTE* in, std::size_t count)
{
    const std::uint64_t to = from + count;
    for (std::uint64_t at = from; at < to;) {
        const std::uint64_t page = at / kPageBytes;
        const std::uint64_t pageStart = page * kPageBytes;
        const std::uint64_t pageEnd = std::min(to, pageStart + kPageBytes);
        auto found = m_pages.find(page);
        if (found == m_pages.end()) {
            if (m_pages.size() == kPagesMax)
                if (const HRESULT hr = PutPages(); FAILED(hr)) return hr;
            // A gap past the end reads as zeros.
            if (const HRESULT hr = ZeroBlocks(BlocksOf(m_size), pageStart / kIdeaBlockBytes); FAILED(hr)) return hr;
            std::size_t slot = m_slotsTaken;
            if (m_freeSlots.empty()) {
                ++m_slotsTaken;
            } else {
                slot = m_freeSlots.back();
                m_freeSlots.pop_back();
            }
            BYTE* bytes = m_pageBytes.data() + slot * kPageBytes;
            std::memset(bytes, 0, kPageBytes);
            // A page written only in part keeps what the image holds there.
            const std::uint64_t have = BlocksOf(m_size) > page * kPageBlocks
                                           ? std::min<std::uint64_t>(kPageBlocks, BlocksOf(m_size) - page * kPageBlocks)
                                           : 0;
            if (have && (at != pageStart || pageEnd != pageStart + kPageBytes)) {
                if (const HRESULT hr = WritePending(); FAILED(hr)) return hr;
                const std::size_t n = static_cast<std::size_t>(have) * kIdeaBlockBytes;
                if (const HRESULT hr = ReadFully(m_fd, bytes, n, FileOffset(page * kPageBlocks)); FAILED(hr))
                    return hr;
                IdeaCipherBlocks(m_decrypt, bytes, bytes, static_cast<std::size_t>(have), IdeaWordOrder::kLittleEndian,
                                 IdeaWordOrder::kBigEndian);
            }
            found = m_pages.emplace(page, slot).first;
            m_lastPage = std::max(m_lastPage, page);
        }
        std::memcpy(m_pageBytes.data() + found->second * kPageBytes + (at - pageStart), in,
                    static_cast<std::size_t>(pageEnd - at));
        in += pageEnd - at;
        at = pageEnd;
        m_size = std::max(m_size, at);
    }
    return S_OK;
}

HRESULT CCipheringFileLockBytes::ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read)
{
    if (read) *read = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (FAILED(m_failed)) return m_failed;
    const std::uint64_t from = offset.QuadPart;
    if (from >= m_size || !count) return S_OK;
    const std::uint64_t to = std::min<std::uint64_t>(m_size, from + count);
    if (const HRESULT hr = PutPagesOver(from, to); FAILED(hr)) return hr;
    if (const HRESULT hr = WritePending(); FAILED(hr)) return hr;
    auto* out = static_cast<BYTE*>(buffer);
    std::vector<BYTE>& plain = m_plain;
    for (std::uint64_t at = from; at < to;) {
        const std::uint64_t first = at / kIdeaBlockBytes;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(BlocksOf(to) - first, kChunkBlocks));
        if (const HRESULT hr = ReadFully(m_fd, plain.data(), n * kIdeaBlockBytes, FileOffset(first)); FAILED(hr))
            return hr;
        IdeaCipherBlocks(m_decrypt, plain.data(), plain.data(), n, IdeaWordOrder::kLittleEndian,
                         IdeaWordOrder::kBigEndian);
        const std::uint64_t chunkEnd = std::min<std::uint64_t>(to, (first + n) * kIdeaBlockBytes);
        std::memcpy(out, plain.data() + (at - first * kIdeaBlockBytes), static_cast<std::size_t>(chunkEnd - at));
        out += chunkEnd - at;
        at = chunkEnd;
    }
    if (read) *read = static_cast<ULONG>(to - from);
    return S_OK;
}

HRESULT CCipheringFileLockBytes::WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written)
{
    if (written) *written = 0;
    if (!buffer && count) return STG_E_INVALIDPOINTER;
    if (FAILED(m_failed)) return m_failed;
    if (!count) return S_OK;
    const std::uint64_t from = offset.QuadPart;
    const std::uint64_t to = from + count;
    if (to > kMaxImage) return STG_E_DOCFILETOOLARGE;
    const auto* in = static_cast<const BYTE*>(buffer);
    if (count <= kSmallWrite) {
        if (const HRESULT hr = WriteToPages(from, in, count); FAILED(hr)) return hr;
        if (written) *written = count;
        return S_OK;
    }
    if (const HRESULT hr = PutPagesOver(from, to); FAILED(hr)) return hr;
    // A gap past the end reads as zeros.
    if (const HRESULT hr = ZeroBlocks(BlocksOf(m_size), from / kIdeaBlockBytes); FAILED(hr)) return hr;
    std::uint64_t at = from;
    // Blocks covered only in part keep their other bytes.
    const auto putPart = [&](std::uint64_t end) {
        BYTE block[kIdeaBlockBytes];
        const std::uint64_t index = at / kIdeaBlockBytes;
        if (const HRESULT hr = GetBlock(index, block); FAILED(hr)) return hr;
        std::memcpy(block + at % kIdeaBlockBytes, in, static_cast<std::size_t>(end - at));
        if (const HRESULT hr = PutBlocks(index, block, 1); FAILED(hr)) return hr;
        in += end - at;
        at = end;
        m_size = std::max(m_size, at);
        return S_OK;
    };
    if (at % kIdeaBlockBytes)
        if (const HRESULT hr = putPart(std::min<std::uint64_t>(to, (at / kIdeaBlockBytes + 1) * kIdeaBlockBytes));
            FAILED(hr))
            return hr;
    // Whole blocks are ciphered straight from the caller's bytes.
    while (to - at >= kIdeaBlockBytes) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>((to - at) / kIdeaBlockBytes, kChunkBlocks));
        if (const HRESULT hr = PutBlocks(at / kIdeaBlockBytes, in, n); FAILED(hr)) return hr;
        in += n * kIdeaBlockBytes;
        at += n * kIdeaBlockBytes;
        m_size = std::max(m_size, at);
    }
    if (at < to)
        if (const HRESULT hr = putPart(to); FAILED(hr)) return hr;
    if (written) *written = count;
    return S_OK;
}

HRESULT CCipheringFileLockBytes::SetSize(ULARGE_INTEGER size)
{
    if (FAILED(m_failed)) return m_failed;
    const std::uint64_t wanted = size.QuadPart;
    if (wanted > kMaxImage) return STG_E_DOCFILETOOLARGE;
    // Growing keeps the pages: past the image's end they hold zeros, as
    // the new blocks do.
    if (wanted < m_size)
        if (const HRESULT hr = PutPages(); FAILED(hr)) return hr;
    if (const HRESULT hr = WritePending(); FAILED(hr)) return hr;
    if (wanted > m_size) {
        if (const HRESULT hr = ZeroBlocks(BlocksOf(m_size), BlocksOf(wanted)); FAILED(hr)) return hr;
    } else if (wanted < m_size) {
        if (wanted % kIdeaBlockBytes) {
            // The bytes past the new end in its last block become padding.
            BYTE block[kIdeaBlockBytes];
            if (const HRESULT hr = GetBlock(wanted / kIdeaBlockBytes, block); FAILED(hr)) return hr;
            std::memset(block + wanted % kIdeaBlockBytes, 0, kIdeaBlockBytes - wanted % kIdeaBlockBytes);
            if (const HRESULT hr = PutBlocks(wanted / kIdeaBlockBytes, block, 1); FAILED(hr)) return hr;
        }
        if (::ftruncate(m_fd, FileOffset(BlocksOf(wanted))) != 0) return m_failed = FromErrno(errno, STG_E_WRITEFAULT);
    }
    m_size = wanted;
    return S_OK;
}

HRESULT CCipheringFileLockBytes::Stat(STATSTG* stat, DWORD)
{
    if (!stat) return STG_E_INVALIDPOINTER;
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = m_size;
    stat->grfMode = STGM_READWRITE;
    return S_OK;
}

HRESULT CCipheringFileLockBytes::Finish()
{
    if (FAILED(m_failed)) return m_failed;
    if (m_fd < 0) return E_UNEXPECTED;
    if (const HRESULT hr = PutPages(); FAILED(hr)) return hr;
    // The last block holds the image's last bytes and zeros; an image of
    // whole blocks gets one block of zeros more.
    if (m_size % kIdeaBlockBytes == 0) {
        const BYTE zeros[kIdeaBlockBytes] = {};
        if (const HRESULT hr = PutBlocks(m_size / kIdeaBlockBytes, zeros, 1); FAILED(hr)) return hr;
    }
    if (const HRESULT hr = WritePending(); FAILED(hr)) return hr;
    BYTE head[kHead];
    for (std::size_t i = 0; i < kHead; ++i) head[i] = static_cast<BYTE>(m_size >> (8 * i));
    if (const HRESULT hr = WriteFully(m_fd, head, sizeof head, 0); FAILED(hr)) return m_failed = hr;
    if (::ftruncate(m_fd, FileOffset(m_size / kIdeaBlockBytes + 1)) != 0 || ::fsync(m_fd) != 0)
        return m_failed = FromErrno(errno, STG_E_WRITEFAULT);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return m_failed = FromErrno(errno, STG_E_WRITEFAULT);
    return S_OK;
}
