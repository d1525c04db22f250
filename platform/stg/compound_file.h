// The compound-file engine under the IStorage and IStream objects: the
// header, the FAT, the mini FAT, the mini stream and the directory of one
// compound file on an ILockBytes.
//
// The directory's entries of the storages in use live in memory, and only
// they: a closed storage's elements leave once the image holds their records
// and come back from it when it is opened again. The FAT, the mini FAT, the
// DIFAT and the directory's image are kept in pages of one sector, of which
// a bounded number (some tens of KiB) stay in memory: a page that lies in
// its sector as it is may go and is read back when needed, so that writing
// a large file keeps about the same memory whatever its size. Where the lock
// bytes' image may be read at any time, only pages the last flush wrote go;
// where no one reads it before the commit (a file written through a copy,
// lock bytes that say so), changed pages are written to their sectors early.
// Pages whose sectors are not placed yet (the FAT of the stream being
// written, until the next flush) stay. The chains of the mini stream, the
// mini FAT and the directory are not held whole: a bounded set of marks
// along each, from which a sector is found through the FAT. What still grows
// with the file: a bit per page of each table, the list of the DIFAT's
// sectors (4 bytes per 8 MiB) and the elements of an open storage (the
// root's sub-storages while a package is packed, some 250 bytes each). An
// open stream's chain is held whole, 4 bytes per sector of it.
// Stream bytes are read and written through the lock bytes directly,
// contiguous sector runs in one call.
// Opening validates the whole image (every sector index, every chain, the
// directory tree), so that the rest of the engine can trust its tables.
// Metadata reaches the lock bytes on Flush, and only the sectors that changed:
// the records, trees and sectors changed since the last flush are listed, so
// that a flush costs what changed, not the size of the file (a caller that
// commits each of many storages in turn would otherwise pay the square).
// Each storage's children form a red-black tree in the format's name order:
// an insertion rebalances it in place; after a removal or a rename, or when
// another writer made it, the tree is built again on the next Flush.
#pragma once

#include "platform/com/objidl.h"
#include "platform/stg/stg.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace stg {

inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFFu;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFDu;
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFCu;
inline constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFAu;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;
inline constexpr std::uint64_t kMiniCutoff = 4096;
inline constexpr std::size_t kMaxNameLength = 31;

// Element names are ordered as the format orders them: shorter names first,
// names of equal length by their upper-cased UTF-16 units. Keys are the
// upper-cased names.
struct NameLess {
    bool operator()(const std::u16string& a, const std::u16string& b) const noexcept
    {
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
};
std::u16string NameKey(std::u16string_view name);

// S_OK, or STG_E_INVALIDNAME for an empty name, one longer than 31
// characters or one holding '/', '\\', ':' or '!'.
HRESULT CheckElementName(std::u16string_view name);

enum class EntryType : std::uint8_t { Empty = 0, Storage = 1, Stream = 2, Root = 5 };

struct DirEntry {
    std::u16string name;
    EntryType type = EntryType::Empty;
    CLSID clsid{};
    DWORD stateBits = 0;
    FILETIME ctime{};
    FILETIME mtime{};
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
    std::uint32_t parent = kNoStream;
    std::map<std::u16string, std::uint32_t, NameLess> children; // storages only
    std::u16string key; // NameKey(name)
    // The stored tree: siblings, colour, and for storages the tree's root.
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    bool red = false;
    // Storages: the children are only in the directory image, not in
    // memory (LoadChildren brings them back).
    bool unloaded = false;
    bool dirty = false; // its record may differ from the directory image (then listed)
    // Its children's tree is built again on Flush (after a removal, or for a
    // tree another writer made); otherwise insertions keep it red-black.
    bool treeDirty = false;
};

class CompoundFile;

// The directory's entries by id, those in memory each of its own
// (references stay while the table grows); an entry may be out of memory,
// only in the image, and then costs nothing here.
class EntryTable {
public:
    DirEntry& operator[](std::size_t i) { return slots_.find(static_cast<std::uint32_t>(i))->second; }
    const DirEntry& operator[](std::size_t i) const { return slots_.find(static_cast<std::uint32_t>(i))->second; }
    std::size_t size() const noexcept { return size_; }
    bool Loaded(std::size_t i) const noexcept { return slots_.count(static_cast<std::uint32_t>(i)) != 0; }
    void assign(std::size_t n, const DirEntry& e)
    {
        slots_.clear();
        slots_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) slots_.emplace(static_cast<std::uint32_t>(i), e);
        size_ = n;
    }
    void emplace_back()
    {
        slots_.emplace(static_cast<std::uint32_t>(size_), DirEntry{});
        ++size_;
    }
    // Cut after the first n.
    void resize(std::size_t n)
    {
        std::erase_if(slots_, [n](const auto& slot) { return slot.first >= n; });
        size_ = n;
    }
    void Put(std::size_t i, DirEntry e) { slots_.insert_or_assign(static_cast<std::uint32_t>(i), std::move(e)); }
    void Drop(std::size_t i) noexcept { slots_.erase(static_cast<std::uint32_t>(i)); }

private:
    std::unordered_map<std::uint32_t, DirEntry> slots_;
    std::size_t size_ = 0;
};

// An open storage or stream object (shared by a stream and its clones). It
// stays usable while neither it nor any storage above it has been released
// or destroyed; otherwise calls answer STG_E_REVERTED.
//
// Reverting a node reverts the nodes opened below it at once, so that the
// check on every call costs the same at any depth of nesting. Nodes are
// made, reverted and destroyed under the file's lock.
struct OpenNode {
    OpenNode(std::shared_ptr<CompoundFile> f, std::shared_ptr<OpenNode> p, std::uint32_t e, DWORD m);
    OpenNode(const OpenNode&) = delete;
    OpenNode& operator=(const OpenNode&) = delete;
    ~OpenNode();

    bool Live() const noexcept { return !reverted; }
    // Reverts this node and every node below it.
    void Revert() noexcept;
    bool CanWrite() const noexcept { return (mode & 3) != STGM_READ; }
    bool CanRead() const noexcept { return (mode & 3) != STGM_WRITE; }

    std::shared_ptr<CompoundFile> file;
    std::shared_ptr<OpenNode> parent;
    std::uint32_t entry;
    DWORD mode;
    // Set on this node and on all below it together: a reverted node has no
    // live node below it.
    bool reverted = false;

private:
    void Unlink() noexcept;

    // The nodes opened directly below this one, linked through their siblings.
    OpenNode* linkedTo_ = nullptr;
    OpenNode* firstChild_ = nullptr;
    OpenNode* prev_ = nullptr;
    OpenNode* next_ = nullptr;
};

// What a file-backed compound file does on Commit: the temporary file
// replaces the original (see file_lockbytes.h).
class FileBacking {
public:
    virtual HRESULT CommitFile() = 0;

protected:
    ~FileBacking() = default;
};

class CompoundFile : public std::enable_shared_from_this<CompoundFile> {
public:
    // A new, empty compound file (version 3) written onto the lock bytes.
    static HRESULT Create(ILockBytes* lockBytes, FileBacking* backing, std::shared_ptr<CompoundFile>* out);
    // The compound file on the lock bytes: STG_E_FILEALREADYEXISTS without a
    // signature, STG_E_INVALIDHEADER for a header that cannot be one,
    // STG_E_DOCFILECORRUPT for damaged tables or directory. The lock bytes are
    // referenced only on success.
    static HRESULT Open(ILockBytes* lockBytes, bool writable, FileBacking* backing,
                        std::shared_ptr<CompoundFile>* out);

    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;
    ~CompoundFile();

    std::recursive_mutex& Mutex() noexcept { return mutex_; }
    bool Writable() const noexcept { return writable_; }
    bool Closed() const noexcept { return closed_; }
    unsigned Version() const noexcept { return sectorShift_ == 12 ? 4 : 3; }
    std::uint64_t MaxStreamSize() const noexcept;

    // ---- directory
    const DirEntry& Entry(std::uint32_t id) const { return entries_[id]; }
    // STG_E_FILENOTFOUND when the storage holds no element of that name.
    HRESULT Find(std::uint32_t storage, std::u16string_view name, std::uint32_t* id) const;
    // A new empty stream or storage; STG_E_FILEALREADYEXISTS when the name is taken.
    HRESULT Add(std::uint32_t storage, std::u16string_view name, EntryType type, std::uint32_t* id);
    // Removes the element and everything below it; open objects on them are reverted.
    HRESULT Remove(std::uint32_t id);
    HRESULT Rename(std::uint32_t id, std::u16string_view newName);
    HRESULT SetClass(std::uint32_t id, const CLSID& clsid);
    HRESULT SetStateBits(std::uint32_t id, DWORD bits, DWORD mask);
    HRESULT SetTimes(std::uint32_t id, const FILETIME* ctime, const FILETIME* mtime);
    // The children of a storage in the format's order: the first one after
    // `after` (a key from NameKey; null for the first). False at the end.
    bool NextChild(std::uint32_t storage, const std::u16string* after, std::uint32_t* id) const;
    // True when `id` is `ancestor` or lies below it.
    bool IsWithin(std::uint32_t id, std::uint32_t ancestor) const;

    // ---- open objects
    bool IsOpen(std::uint32_t id) const;
    // A storage's children come into memory when it is opened.
    HRESULT RegisterOpen(const std::shared_ptr<OpenNode>& node);
    // The children of a storage back from the image, when they were let go
    // (a closed storage's, once its records were written or laid out).
    HRESULT LoadChildren(std::uint32_t storage);
    void NodeClosed(std::uint32_t id);

    // ---- streams
    HRESULT ReadStream(std::uint32_t id, std::uint64_t pos, void* buffer, ULONG cb, ULONG* done);
    HRESULT WriteStream(std::uint32_t id, std::uint64_t pos, const void* buffer, ULONG cb, ULONG* done);
    HRESULT SetStreamSize(std::uint32_t id, std::uint64_t size);

    // Writes the changed metadata to the lock bytes; with writeOut false
    // it only lays it out (allocates its sectors, builds the directory),
    // leaving the writing to the next Flush.
    HRESULT Flush(bool writeOut = true);
    // Flush when the lock bytes are the caller's: they may read the image
    // at any time after a call, as Windows' clipboard flow does. A file
    // written through a copy (a FileBacking), or lock bytes that say no one
    // reads them before the commit (IUnreadUntilCommitLockBytes), show
    // nothing before the root's commit and are not flushed before it.
    HRESULT AutoFlush();
    // Flush, then the lock bytes' Flush or the file's replacement.
    HRESULT Commit();
    // The final release of the root: commits when writable, reverts every
    // open object and lets go of the lock bytes.
    HRESULT Close();

private:
    CompoundFile() = default;

    // A chain of big sectors that may grow as long as the file (the mini
    // stream's, the mini FAT's, the directory's): its length, its ends and
    // the sector at every 2^shift-th place, at most kMarks of them (when
    // more are due, every other one goes and the step doubles); a sector
    // between marks is found by walking the FAT from the one before it, or
    // from the last one found (ChainAt).
    struct LongChain {
        static constexpr std::size_t kMarks = 512;
        std::size_t length = 0;
        std::uint32_t first = kEndOfChain, last = kEndOfChain;
        std::vector<std::uint32_t> marks;
        unsigned shift = 0;
        std::size_t foundAt = 0;
        std::uint32_t found = kEndOfChain;

        bool empty() const noexcept { return length == 0; }
        std::size_t size() const noexcept { return length; }
        std::uint32_t front() const noexcept { return first; }
        std::uint32_t back() const noexcept { return last; }
        // The sector after the last one, already linked to it in the FAT.
        void push_back(std::uint32_t s)
        {
            if ((length & ((std::size_t{1} << shift) - 1)) == 0) {
                marks.push_back(s);
                if (marks.size() > kMarks) {
                    for (std::size_t j = 0; 2 * j < marks.size(); ++j) marks[j] = marks[2 * j];
                    marks.resize((marks.size() + 1) / 2);
                    ++shift;
                }
            }
            if (length == 0) first = s;
            last = s;
            ++length;
        }
    };

    // A table of sector numbers, the FAT, the mini FAT or the DIFAT, in
    // pages of one sector's entries, each stored in the sector of its index
    // in the table's list (the DIFAT's), its chain (the mini FAT's) or, for
    // the FAT, where the header and the DIFAT say. Which pages differ from
    // their sectors (or have none yet), listed as they changed; the pages in
    // memory by index, and the one last used. A page out of memory is the
    // same as its sector.
    struct PagedTable {
        PagedTable(std::vector<std::uint32_t>* list, LongChain* chain) : sectors(list), sectorChain(chain) {}
        std::vector<std::uint32_t>* sectors;
        LongChain* sectorChain;
        std::size_t count = 0;
        std::map<std::size_t, std::unique_ptr<std::uint32_t[]>> pages;
        std::vector<bool> dirty;
        std::vector<std::size_t> dirtyList;
        std::size_t lastIndex = SIZE_MAX;
        std::uint32_t* lastPage = nullptr;
    };

    std::uint32_t SectorSize() const noexcept { return 1u << sectorShift_; }
    std::uint32_t EntriesPerSector() const noexcept { return SectorSize() / 4; }
    std::uint64_t SectorOffset(std::uint32_t sector) const noexcept
    {
        return (static_cast<std::uint64_t>(sector) + 1) << sectorShift_;
    }
    std::uint32_t RangeLockSector() const noexcept { return (0x7FFFFF00u >> sectorShift_) - 1; }

    HRESULT Load(ILockBytes* lb);
    HRESULT InitEmpty();

    // Raw I/O with a coalescing write buffer.
    HRESULT ReadAt(std::uint64_t offset, void* buffer, std::size_t cb);
    HRESULT WriteAt(std::uint64_t offset, const void* buffer, std::size_t cb);
    HRESULT FlushPending();
    HRESULT RawRead(std::uint64_t offset, void* buffer, std::size_t cb);
    HRESULT RawWrite(std::uint64_t offset, const void* buffer, std::size_t cb);

    // Sector allocation; AllocBig for stream chains and long chains alike.
    template <class Chain>
    HRESULT AllocBig(Chain& chain, std::size_t count);
    HRESULT AllocMini(std::vector<std::uint32_t>& chain, std::size_t count);
    void FreeBigTail(std::vector<std::uint32_t>& chain, std::size_t keep);
    void FreeMiniTail(std::vector<std::uint32_t>& chain, std::size_t keep);
    HRESULT EnsureFat(std::uint32_t sector);
    HRESULT ResizeBig(std::vector<std::uint32_t>& chain, std::size_t count);
    HRESULT ResizeBig(LongChain& chain, std::size_t count);
    // The sector at place i (below the length) of a long chain: TableFault
    // STG_E_DOCFILECORRUPT when the FAT leads out of the file.
    std::uint32_t ChainAt(LongChain& chain, std::size_t i);
    // A long chain from the sectors of an opened file.
    static void Adopt(LongChain& chain, const std::vector<std::uint32_t>& sectors);

    // Chains of open streams, rebuilt from the FAT whenever needed.
    HRESULT GetChain(std::uint32_t id, std::vector<std::uint32_t>** chain);
    HRESULT BuildChain(const DirEntry& e, std::vector<std::uint32_t>& chain);
    HRESULT MiniOffset(std::uint32_t mini, std::uint64_t* offset);
    std::uint32_t FindFreeBig();
    bool IsFreeBig(std::uint64_t s);
    HRESULT StreamIo(std::uint32_t id, std::uint64_t pos, void* buffer, std::size_t cb, bool write);
    HRESULT Resize(std::uint32_t id, std::uint64_t size, bool zeroFill);
    HRESULT ZeroFill(std::uint32_t id, std::uint64_t from, std::uint64_t to);

    void Touch(std::uint32_t storage);
    // Lists a record to be written on the next Flush, and a storage whose
    // tree is to be built again.
    void Dirty(std::uint32_t id)
    {
        DirEntry& e = entries_[id];
        if (e.dirty) return;
        e.dirty = true;
        dirtyEntries_.push_back(id);
    }
    void TreeDirty(std::uint32_t id)
    {
        DirEntry& e = entries_[id];
        if (e.treeDirty) return;
        e.treeDirty = true;
        dirtyTrees_.push_back(id);
    }
    void PutEntry(std::uint32_t id);
    void BuildTree(std::uint32_t storage);
    std::uint32_t& LinkTo(std::uint32_t storage, std::uint32_t parent, std::uint32_t child);
    void RotateLeft(std::uint32_t storage, std::uint32_t parent, std::uint32_t x);
    void RotateRight(std::uint32_t storage, std::uint32_t parent, std::uint32_t x);
    void TreeInsert(std::uint32_t storage, std::uint32_t x);
    void MarkDirSlot(std::size_t id)
    {
        const std::size_t k = id * 128 / SectorSize();
        if (dirSectorDirty_[k]) return;
        dirSectorDirty_[k] = true;
        dirtySectors_.push_back(k);
    }
    // ---- the FAT and the mini FAT, paged
    // A page not in memory was read back from its sector (TableFault when
    // that fails).
    struct TableFault {
        HRESULT hr;
    };
    std::size_t EntriesIn(const PagedTable& t) const noexcept { return t.count << (sectorShift_ - 2); }
    std::uint32_t Get(PagedTable& t, std::size_t i)
    {
        return Page(t, i >> (sectorShift_ - 2))[i & (EntriesPerSector() - 1)];
    }
    void Set(PagedTable& t, std::size_t i, std::uint32_t v)
    {
        const std::size_t k = i >> (sectorShift_ - 2);
        Page(t, k)[i & (EntriesPerSector() - 1)] = v;
        MarkPage(t, k);
    }
    void MarkPage(PagedTable& t, std::size_t k)
    {
        if (t.dirty[k]) return;
        t.dirty[k] = true;
        t.dirtyList.push_back(k);
    }
    std::uint32_t* Page(PagedTable& t, std::size_t k)
    {
        return k == t.lastIndex ? t.lastPage : LoadPage(t, k);
    }
    std::uint32_t* LoadPage(PagedTable& t, std::size_t k);
    // The sector of page k, and how many pages have one.
    std::uint32_t PageSector(PagedTable& t, std::size_t k)
    {
        if (t.sectorChain) return ChainAt(*t.sectorChain, k);
        return t.sectors ? (*t.sectors)[k] : FatSector(k);
    }
    std::size_t PlacedPages(const PagedTable& t) const noexcept
    {
        if (t.sectorChain) return t.sectorChain->size();
        return t.sectors ? t.sectors->size() : fatSectorCount_;
    }
    // Pages of free entries added, or pages cut off the end.
    void ResizePages(PagedTable& t, std::size_t pages);
    // The table of an opened file, checked whole.
    void Adopt(PagedTable& t, const std::vector<std::uint32_t>& table);
    // Writes `count` pages from `first`, whose sectors follow each other.
    HRESULT PutPages(PagedTable& t, std::size_t first, std::size_t count);
    // Writes the changed pages.
    HRESULT SyncPages(PagedTable& t);
    // Lets pages go once more than `residentBytes` of them are in memory.
    HRESULT TrimPages(PagedTable& t, std::size_t residentBytes);

    // Where FAT sector k lies; a FAT sector or a DIFAT sector more, its
    // place written into the header's list or the DIFAT (a new DIFAT
    // sector links the one before it to itself).
    std::uint32_t FatSector(std::size_t k);
    void AddFatSector(std::uint32_t s);
    void AddDifatSector(std::uint32_t s);
    std::size_t DifatEntry(std::size_t k) const noexcept;

    std::size_t FatSize() const noexcept { return EntriesIn(fat_); }
    std::uint32_t Fat(std::size_t i) { return Get(fat_, i); }
    void SetFat(std::size_t i, std::uint32_t v) { Set(fat_, i, v); }
    // The mini FAT has `miniCount_` entries (the mini stream's sectors), in
    // as many pages as they fill; the entries after them are free. It grows
    // by whole pages and is cut only after its last entry in use.
    std::uint32_t Mini(std::size_t i) { return Get(miniFat_, i); }
    void SetMini(std::size_t i, std::uint32_t v) { Set(miniFat_, i, v); }
    void ResizeMini(std::size_t count);
    // The directory's sectors, paged as the FAT's: zeroed pages added, or
    // pages cut off the end; the record of entry `id`; the trim.
    void ResizeDir(std::size_t pages);
    std::uint8_t* DirSlot(std::size_t id);
    HRESULT TrimDir();
    // The trims of the FAT, the mini FAT, the DIFAT and the directory.
    HRESULT TrimTables();
    void UnloadClosed();

    std::recursive_mutex mutex_;
    ComPtr<ILockBytes> lb_;
    ILockBytes* io_ = nullptr;
    FileBacking* backing_ = nullptr;
    bool writable_ = false;
    bool flushOnCommitOnly_ = false;
    bool dirty_ = false;
    bool closed_ = false;
    unsigned sectorShift_ = 9;
    std::uint64_t fileSectors_ = 0; // sectors in the image when it was opened
    std::uint64_t lbSize_ = 0;

    // The FAT's sectors: the first 109 in the header, the others in the
    // DIFAT, which lies in sectors of its own and is paged as the FAT is
    // (each page's last entry links the next DIFAT sector).
    std::size_t fatSectorCount_ = 0;
    std::uint32_t headerFat_[109] = {};
    std::vector<std::uint32_t> difatSectors_;
    PagedTable difat_{&difatSectors_, nullptr};
    LongChain dirChain_;
    LongChain miniFatChain_;
    LongChain miniChain_; // the mini stream's sectors
    PagedTable fat_{nullptr, nullptr};
    PagedTable miniFat_{nullptr, &miniFatChain_};
    std::size_t miniCount_ = 0;
    std::size_t freeHint_ = 0;
    std::size_t miniFreeHint_ = 0;

    EntryTable entries_;
    // Storages closed since the last flush, whose elements then leave memory
    // when no object on them is open (UnloadClosed).
    std::vector<std::uint32_t> unloadable_;
    std::vector<std::uint32_t> freeEntries_;
    // Listed by Dirty, TreeDirty and MarkDirSlot; an id may appear more than
    // once, or no longer be marked: Flush checks the mark.
    std::vector<std::uint32_t> dirtyEntries_, dirtyTrees_;
    std::vector<std::size_t> dirtySectors_;
    std::unordered_map<std::uint32_t, std::weak_ptr<OpenNode>> open_;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> chains_;

    // The directory as it is (or is about to be) in the image: as many
    // pages as it has sectors, those in memory by index (the others only in
    // their sectors), used since the last trim or not, and where the trim
    // goes on.
    std::size_t dirPageCount_ = 0;
    std::map<std::size_t, std::unique_ptr<std::uint8_t[]>> dirPages_;
    std::vector<bool> dirSectorDirty_;
    std::vector<bool> dirUsed_;
    std::size_t dirHand_ = 0;
    // The header as last written: an unchanged one is not written again.
    std::vector<std::uint8_t> header_;

    std::uint64_t pendingOffset_ = 0;
    std::vector<std::uint8_t> pending_;
};

} // namespace stg
