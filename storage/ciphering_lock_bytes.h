// Lock bytes that cipher a compound file's image as it is written: the file
// holds the image in the ciphered stream form (docs/formats/ciphered-stream.md)
// from the first write on, and no plain copy exists anywhere, on disk or in
// memory. Plain offset o lies in the cipher block at file offset
// 4 + 8 * (o / 8); a write that covers a block only in part reads the block
// back, deciphers it, and ciphers it again with the new bytes. Bytes past
// the image's end within its last block are kept zero, as the format pads
// them.
//
// Ciphered blocks that follow each other are gathered (up to 1 MiB) and
// written at once; anything else writes them first.
//
// The file is no ciphered stream before Finish, so no one reads it before
// then: the lock bytes say so to a compound file on them
// (IUnreadUntilCommitLockBytes), which then writes its header, tables and
// directory on its commit only, not after every change.
//
// Small writes (such sectors) land in plain pages of 512 bytes kept in
// memory (up to 1 MiB of them) and are ciphered only when the pages are
// written out: when they are full, before a read or a large write over
// them, on SetSize and on Finish; a sector written again and again is then
// ciphered and written once per round of pages. The file's bytes are the
// same either way, as each block is ciphered on its own.
//
// Finish writes what only the end can tell (the length field and the last
// block) and syncs the file; until then the file is no ciphered stream.
// The image is bounded by the format's 32-bit length: a write or size past
// 4 GiB - 1 is refused (STG_E_DOCFILETOOLARGE).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/objidl.h"
#include "platform/stg/early_writeback.h"
#include "platform/stg/stg.h"
#include "storage/idea.h"

class CCipheringFileLockBytes final
    : public com::ComObject<CCipheringFileLockBytes, ILockBytes, IUnreadUntilCommitLockBytes> {
public:
    // Takes over `fd`, a file open for reading and writing, and empties it.
    CCipheringFileLockBytes(int fd, const std::u16string& password);
    ~CCipheringFileLockBytes() override;

    HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) override;
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) override;
    // Nothing to do: the file is synced once, by Finish.
    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER size) override;
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD flags) override;

    // Completes the ciphered stream and syncs it; the file is closed after.
    HRESULT Finish();

private:
    // Ciphers the plain blocks [first, first + count) of `plain` into the file.
    HRESULT PutBlocks(std::uint64_t first, const BYTE* plain, std::size_t count);
    // Writes the gathered blocks.
    HRESULT WritePending();
    // The plain block `index` (zeros past the blocks written so far).
    HRESULT GetBlock(std::uint64_t index, BYTE plain[kIdeaBlockBytes]);
    // Zero blocks from the first block past the image's end up to `end`.
    HRESULT ZeroBlocks(std::uint64_t from, std::uint64_t end);
    // A small write through the kept pages.
    HRESULT WriteToPages(std::uint64_t from, const BYTE* in, std::size_t count);
    // Ciphers the kept pages into the file, in order, and forgets them all.
    HRESULT PutPages();
    // Ciphers the kept pages over the plain bytes [from, to) into the file
    // and forgets them.
    HRESULT PutPagesOver(std::uint64_t from, std::uint64_t to);
    // Ciphers one kept page into the file.
    HRESULT PutPage(std::uint64_t page, std::size_t slot);

    int m_fd;
    std::uint64_t m_size = 0;
    HRESULT m_failed = S_OK;
    WORD m_encrypt[kIdeaSubkeys];
    WORD m_decrypt[kIdeaSubkeys];
    std::vector<BYTE> m_pending;
    std::uint64_t m_pendingFirst = 0;
    // The file is synced whole by Finish: its disk writing starts as it is
    // written.
    stg::EarlyWriteback m_writeback;
    // A buffer of plain blocks for a read or a large write.
    std::vector<BYTE> m_plain;
    // The kept pages: page index to its slot in m_pageBytes.
    std::unordered_map<std::uint64_t, std::size_t> m_pages;
    std::vector<BYTE> m_pageBytes;
    // Slots freed by PutPagesOver, and the slots ever taken since PutPages.
    std::vector<std::size_t> m_freeSlots;
    std::size_t m_slotsTaken = 0;
    // No kept page lies past this one (a large write past it looks up none).
    std::uint64_t m_lastPage = 0;
};
