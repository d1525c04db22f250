// Lock bytes that cipher a compound file's image as it is written: the file
// holds the image in the ciphered stream form (docs/formats/ciphered-stream.md)
// from the first write on, and no plain copy exists anywhere on disk. Plain
// offset o lies in the cipher block at file offset 4 + 8 * (o / 8). Bytes
// past the image's end within its last block are kept zero, as the format
// pads them.
//
// The blocks to write are gathered in batches of up to 1 MiB (runs of
// blocks that follow each other in the file, one after the other), which a
// writer thread ciphers and writes while the caller goes on, at most a few
// batches behind; the batches reach the file in the order they were made,
// so a later write over the same blocks wins. A read, and a write over a
// part of a block that only the file holds, first wait for the writer to
// catch up. Where the machine has one processor only, or the system gives
// no thread, the caller's thread ciphers and writes each batch itself. The
// first failure of the writer is reported by the call after it, at the
// latest by Finish, and by every call from then on.
//
// The file is no ciphered stream before Finish, so no one reads it before
// then: the lock bytes say so to a compound file on them
// (IUnreadUntilCommitLockBytes), which then writes its header, tables and
// directory on its commit only, not after every change.
//
// Small writes (such sectors) land in plain pages of 512 bytes kept in
// memory (up to 1 MiB of them) and are ciphered only when the pages are
// written out: when they are full, before a read over them, on SetSize and
// on Finish; a sector written again and again is then ciphered and written
// once per round of pages. A large write goes to the writer at once; the
// kept pages it covers whole are forgotten, those it covers in part take
// its bytes, and its last page, when it ends the image within it, is kept
// as a copy of what the file holds there, so that the small writes that go
// on filling that page (such a stream after it) need not read it back. The
// file's bytes are the same either way, as each block is ciphered on its
// own.
//
// Finish writes what only the end can tell (the length field and the last
// block) and syncs the file; until then the file is no ciphered stream.
// The image is bounded by the format's 32-bit length: a write or size past
// 4 GiB - 1 is refused (STG_E_DOCFILETOOLARGE).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/objidl.h"
#include "platform/stg/stg.h"
#include "storage/idea.h"

class CCipheringFileLockBytes final
    : public com::ComObject<CCipheringFileLockBytes, ILockBytes, IUnreadUntilCommitLockBytes> {
public:
    // Where the batches are ciphered and written.
    enum class Writing {
        kOwnThread,     // a thread of the lock bytes' own, where the machine has a second processor
        kCallersThread  // always the caller's
    };

    // Takes over `fd`, a file open for reading and writing, and empties it.
    CCipheringFileLockBytes(int fd, const std::u16string& password, Writing writing = Writing::kOwnThread);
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
    class Writer;
    // Blocks for the writer: runs of blocks that follow each other in the
    // file, one after the other in `bytes`.
    struct Batch {
        struct Run {
            std::uint64_t first;  // its first block
            std::size_t blocks;
        };
        BYTE* bytes = nullptr;  // kBatchBytes of the writer's memory
        std::size_t size = 0;
        std::vector<Run> runs;
    };

    // The failure so far, the writer's included.
    HRESULT Failed();
    // Gathers the plain blocks [first, first + count) of `plain` to be
    // ciphered into the file.
    HRESULT PutBlocks(std::uint64_t first, const BYTE* plain, std::size_t count);
    // Hands the gathered blocks to the writer.
    HRESULT WritePending();
    // Waits until everything gathered is in the file.
    HRESULT WriteAll();
    // The plain block `index`: from its kept page, zeros past the image's
    // end, or else from the file.
    HRESULT GetBlock(std::uint64_t index, BYTE plain[kIdeaBlockBytes]);
    // Zero blocks from the first block past the image's end up to `end`.
    HRESULT ZeroBlocks(std::uint64_t from, std::uint64_t end);
    // A write through the kept pages.
    HRESULT WriteToPages(std::uint64_t from, const BYTE* in, std::size_t count);
    // A slot for a new kept page, the pages first written out when all are
    // taken.
    HRESULT NewSlot(std::size_t* slot);
    // The bytes of a large write over the kept pages: pages it covers whole
    // are forgotten, the others take its bytes.
    void WriteOverPages(std::uint64_t from, const BYTE* in, std::size_t count);
    // Ciphers the changed kept pages into the file, in order, and forgets
    // all pages.
    HRESULT PutPages();
    // Ciphers the changed kept pages over the plain bytes [from, to) into
    // the file and forgets the pages there.
    HRESULT PutPagesOver(std::uint64_t from, std::uint64_t to);
    // The kept pages over [from, to), in order.
    std::vector<std::pair<std::uint64_t, std::size_t>> PagesOver(std::uint64_t from, std::uint64_t to) const;
    // Forgets one kept page.
    void Forget(std::uint64_t page, std::size_t slot);
    // Ciphers one kept page into the file when it changed.
    HRESULT PutPage(std::uint64_t page, std::size_t slot);

    int m_fd;
    std::uint64_t m_size = 0;
    HRESULT m_failed = S_OK;
    WORD m_encrypt[kIdeaSubkeys];
    WORD m_decrypt[kIdeaSubkeys];
    // The file's writer, and the batch being gathered for it.
    std::unique_ptr<Writer> m_writer;
    Batch m_batch;
    // A buffer of plain blocks for a read.
    std::vector<BYTE> m_plain;
    // The kept pages: page index to its slot in m_pageBytes. A page is kept
    // changed (its bytes are still to be written), or unchanged, as a copy
    // of what the file holds: the last page of a large write past the
    // image's end, so that the small writes that go on filling it need not
    // read it back.
    std::unordered_map<std::uint64_t, std::size_t> m_pages;
    std::vector<BYTE> m_pageBytes;
    std::vector<bool> m_changed;  // by slot
    // Slots freed by Forget, and the slots ever taken since PutPages.
    std::vector<std::size_t> m_freeSlots;
    std::size_t m_slotsTaken = 0;
    // No kept page lies past this one (a large write past it looks up none).
    std::uint64_t m_lastPage = 0;
};
