/*
 * Keeps a compound file image (a header, sector tables and a directory of storages and streams) on
 * an ILockBytes and lets callers read and change it in place. Load checks every chain and the
 * directory tree of an existing image, and Create lays out an empty one. Stream bytes follow FAT
 * chains, or mini FAT chains inside the root's mini stream for streams below kMiniCutoff. Changes
 * mark table pages, records and trees dirty, and Flush lays them out and writes only what changed,
 * the header last. Tables and directory are paged and trimmed after each flush, and OpenNode
 * objects form a tree of open elements that Remove and Close revert.
 */
#include "platform/stg/compound_file.h"

#include "platform/win/text.h"
#include "platform/win/time.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

namespace stg {

namespace {

// Load compares the first eight bytes of the image with these and refuses the image with
// STG_E_FILEALREADYEXISTS when they differ; Flush writes them back at offset 0.
constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// The header holds the places of the first 109 FAT sectors (from offset 76, four bytes each); any
// further FAT sector is listed in DIFAT sectors.
constexpr std::size_t kHeaderDifat = 109;
// A directory record is 128 bytes, so a 512-byte sector holds 4 records and a 4096-byte sector 32.
constexpr std::size_t kEntrySize = 128;
// Mini sectors are 1 << 6 = 64 bytes; a mini sector number times 64 is its byte offset inside the
// mini stream.
constexpr std::uint32_t kMiniShift = 6;
constexpr std::uint32_t kMiniSize = 1u << kMiniShift;
// WriteAt gathers adjacent small writes in pending_ up to 1 MiB; a single piece of 32 KiB or more
// skips the buffer.
constexpr std::size_t kPendingMax = 1u << 20;
constexpr std::size_t kDirectWrite = 32u << 10;
// The sectors of a table serialized and written at once.
constexpr std::size_t kSyncRunSectors = 64;
// The FAT's pages kept in memory: those of 8 MiB of a version-3 file
// (more while a stream's sectors are not placed yet).
constexpr std::size_t kFatResidentBytes = 64u << 10;
// The mini FAT's: those of 512 KiB of small streams.
constexpr std::size_t kMiniFatResidentBytes = 32u << 10;
// The DIFAT's: the places of the FAT of some 64 MiB of a version-3 file.
constexpr std::size_t kDifatResidentBytes = 4u << 10;
// The directory's sectors kept in memory: 512 records of 128 bytes.
constexpr std::size_t kDirResidentBytes = 64u << 10;
// Values of the colour byte at record offset 67; a record's colour defaults to black (1) until
// read.
constexpr std::uint8_t kRed = 0;
constexpr std::uint8_t kBlack = 1;

// All fields of the image are little-endian; these read and write them byte by byte, whatever the
// host's order.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
// The low half comes from the first four bytes, the high half from the next four.
std::uint64_t Get64(const std::uint8_t* p) { return Get32(p) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32); }
void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put64(std::uint8_t* p, std::uint64_t v)
{
    Put32(p, static_cast<std::uint32_t>(v));
    Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
// The first three GUID fields are stored little-endian, the last eight bytes as they are.
void GetGuid(const std::uint8_t* p, GUID& g)
{
    g.Data1 = Get32(p);
    g.Data2 = Get16(p + 4);
    g.Data3 = Get16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
}
void PutGuid(std::uint8_t* p, const GUID& g)
{
    Put32(p, g.Data1);
    Put16(p + 4, g.Data2);
    Put16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}
FILETIME GetTime(const std::uint8_t* p) { return TicksToFileTime(Get64(p)); }

// Rounds up; CeilDiv(4097, 4096) is 2 and CeilDiv(0, b) is 0, so an empty stream needs no sectors.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

FILETIME Now()
{
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    return ft;
}

// A directory entry as stored, before the tree is checked.
struct RawEntry {
    // Characters up to the first zero unit, at most 31 of them.
    std::u16string name;
    // True only when the stored byte length was even and between 2 and 64; Load refuses a reached
    // entry without it.
    bool nameOk = false;
    std::uint8_t type = 0;
    // Black when the record says anything but kRed.
    std::uint8_t color = 1;
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    CLSID clsid{};
    DWORD stateBits = 0;
    FILETIME ctime{}, mtime{};
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

// Record layout: name at 0, its byte length at 64, type 66, colour 67, left, right and child links
// at 68, 72 and 76, class at 80, state bits at 96, times at 100 and 108, start sector at 116 and
// size at 120.
RawEntry ParseEntry(const std::uint8_t* p, bool v4)
{
    RawEntry r;
    const std::uint16_t len = Get16(p + 64);
    // The length counts bytes including the terminating zero, so a length of 10 gives at most 4
    // characters and 64 at most 31.
    if (len >= 2 && len <= 64 && len % 2 == 0) {
        const std::size_t units = len / 2 - 1;
        r.nameOk = true;
        for (std::size_t i = 0; i < units; ++i) {
            const char16_t c = static_cast<char16_t>(Get16(p + 2 * i));
            if (c == 0) break;
            r.name.push_back(c);
        }
    }
    r.type = p[66];
    r.color = p[67];
    r.left = Get32(p + 68);
    r.right = Get32(p + 72);
    r.child = Get32(p + 76);
    GetGuid(p + 80, r.clsid);
    r.stateBits = Get32(p + 96);
    r.ctime = GetTime(p + 100);
    r.mtime = GetTime(p + 108);
    r.start = Get32(p + 116);
    // Version 3 keeps only the low 32 bits; the high ones may hold anything.
    r.size = v4 ? Get64(p + 120) : Get32(p + 120);
    return r;
}

} // namespace

std::u16string NameKey(std::u16string_view name)
{
    // Children maps are keyed by this upper-cased form, so "Data" and "DATA" are the same element:
    // Add and Rename refuse the second with STG_E_FILEALREADYEXISTS.
    return ToUpper16(name);
}

namespace {

// A storage's or stream's entry from its record, in the storage `parent`
// (a stream's size and start are the caller's).
void SetFromRecord(DirEntry& e, const RawEntry& r, std::uint32_t parent)
{
    // Size and start are left as they are; only streams have them, and each caller takes them from
    // the record itself.
    e.name = r.name;
    e.type = static_cast<EntryType>(r.type);
    e.clsid = r.clsid;
    e.stateBits = r.stateBits;
    e.ctime = r.ctime;
    e.mtime = r.mtime;
    e.parent = parent;
    e.key = NameKey(e.name);
    e.left = r.left;
    e.right = r.right;
    // A stream's child link in the image is ignored, so only storages lead further down.
    e.child = e.type == EntryType::Storage ? r.child : kNoStream;
    e.red = r.color == kRed;
}

} // namespace

HRESULT CheckElementName(std::u16string_view name)
{
    // Names over kMaxNameLength units are refused rather than cut, since PutEntry would otherwise
    // store only part of them.
    if (name.empty() || name.size() > kMaxNameLength) return STG_E_INVALIDNAME;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return STG_E_INVALIDNAME;
    return S_OK;
}

// A node under a parent starts reverted if the parent already is, and joins the front of the
// parent's list of children; the parent shared_ptr keeps the parent alive while the raw linkedTo_
// pointer is the list link.
OpenNode::OpenNode(std::shared_ptr<CompoundFile> f, std::shared_ptr<OpenNode> p, std::uint32_t e, DWORD m)
    : file(std::move(f)), parent(std::move(p)), entry(e), mode(m)
{
    if (!parent) return;
    reverted = parent->reverted;
    linkedTo_ = parent.get();
    // Pushed at the head, so linking costs the same however many siblings are open.
    next_ = linkedTo_->firstChild_;
    if (next_) next_->prev_ = this;
    linkedTo_->firstChild_ = this;
}

void OpenNode::Unlink() noexcept
{
    // A node never linked, or already unlinked, has nothing to undo; nulling linkedTo_ makes a
    // second call do nothing.
    if (!linkedTo_) return;
    // Without a previous sibling this node is the head, so the parent's firstChild_ moves on.
    if (prev_) prev_->next_ = next_;
    else linkedTo_->firstChild_ = next_;
    if (next_) next_->prev_ = prev_;
    linkedTo_ = prev_ = next_ = nullptr;
}

void OpenNode::Revert() noexcept
{
    // Depth first without a stack: down to the first live child, else on to
    // the next live sibling, else back up. Below a reverted node all are
    // reverted already, so each node is visited once in its lifetime.
    const auto firstLive = [](OpenNode* n) {
        while (n && n->reverted) n = n->next_;
        return n;
    };
    // For this → A → B, with B childless and last, B is marked, the climb goes B → A → this and
    // stops there, so this node's own siblings stay untouched.
    OpenNode* n = this;
    while (n) {
        n->reverted = true;
        if (OpenNode* child = firstLive(n->firstChild_)) {
            n = child;
            continue;
        }
        OpenNode* after = nullptr;
        while (n != this && !(after = firstLive(n->next_))) n = n->linkedTo_;
        // A null after ends the walk; it is reached only once the climb has come back to this
        // node.
        n = after;
    }
}

OpenNode::~OpenNode()
{
    // A node with no file has nothing to report or unlink.
    if (!file) return;
    // The file's mutex guards the lists of open nodes and the file's bookkeeping that NodeClosed
    // changes.
    std::lock_guard lock(file->Mutex());
    Unlink();
    // Called only after unlinking, so the file sees this node gone when it checks whether the
    // entry is still open.
    file->NodeClosed(entry);
    // The parents this node was the last owner of go one after another, not
    // in a chain of nested destructors as deep as the nesting.
    std::shared_ptr<OpenNode> up = std::move(parent);
    // use_count() == 1 means only `up` holds this parent, so resetting it destroys it; its parent
    // was moved out first, so its own destructor finds none and does not recurse.
    while (up && up.use_count() == 1) {
        up->Unlink();
        std::shared_ptr<OpenNode> next = std::move(up->parent);
        up.reset();
        up = std::move(next);
    }
}

// ---------------------------------------------------------------- creation

HRESULT CompoundFile::Create(ILockBytes* lockBytes, FileBacking* backing, std::shared_ptr<CompoundFile>* out)
{
    // Both pointers are required; nothing is created without them.
    if (!lockBytes || !out) return STG_E_INVALIDPOINTER;
    try {
        std::shared_ptr<CompoundFile> cf(new CompoundFile());
        cf->io_ = lockBytes;
        cf->backing_ = backing;
        cf->writable_ = true;
        ComPtr<IUnreadUntilCommitLockBytes> unread;
        // Lock bytes with this interface are read only after the commit, which AutoFlush and
        // TrimPages use to lay out or write early.
        cf->flushOnCommitOnly_ = SUCCEEDED(lockBytes->QueryInterface(IidOf<IUnreadUntilCommitLockBytes>,
                                                                     unread.ReleaseAndGetVoidAddressOf()));
        STATSTG st{};
        // A failed Stat leaves lbSize_ at zero, so the first Flush always sets the size.
        if (SUCCEEDED(lockBytes->Stat(&st, STATFLAG_NONAME))) cf->lbSize_ = st.cbSize.QuadPart;
        if (const HRESULT hr = cf->InitEmpty(); FAILED(hr)) return hr;
        // The empty image is written at once, so a new file is a valid image before any element is
        // added.
        if (const HRESULT hr = cf->Flush(); FAILED(hr)) return hr;
        // lb_ is set only on success, so the destructor closes only files that were fully made.
        cf->lb_ = lockBytes;
        *out = std::move(cf);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT CompoundFile::InitEmpty()
{
    // New files use 512-byte sectors, which MaxStreamSize treats as version 3.
    sectorShift_ = 9;
    entries_.assign(1, DirEntry{});
    DirEntry& root = entries_[0];
    root.name = u"Root Entry";
    root.type = EntryType::Root;
    root.mtime = Now();
    // With dirty_ set, the Flush in Create lays out all tables, the directory and the header.
    dirty_ = true;
    return S_OK;
}

HRESULT CompoundFile::Open(ILockBytes* lockBytes, bool writable, FileBacking* backing,
                           std::shared_ptr<CompoundFile>* out)
{
    if (!lockBytes || !out) return STG_E_INVALIDPOINTER;
    try {
        std::shared_ptr<CompoundFile> cf(new CompoundFile());
        cf->io_ = lockBytes;
        cf->backing_ = backing;
        cf->writable_ = writable;
        if (const HRESULT hr = cf->Load(lockBytes); FAILED(hr)) {
            // io_ is cleared so a partly loaded object can do no further I/O; lb_ was never set,
            // so its destructor does not Close.
            cf->io_ = nullptr;
            return hr;
        }
        cf->lb_ = lockBytes;
        *out = std::move(cf);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

CompoundFile::~CompoundFile()
{
    // Objects normally close the file; this is the last resort.
    if (!closed_ && lb_) Close();
}

std::uint64_t CompoundFile::MaxStreamSize() const noexcept
{
    // Version 3 stores only 32 bits of a stream's size, so its streams stop at 0xFFFFFFFF bytes.
    if (sectorShift_ == 9) return 0xFFFFFFFFull;
    // For version 4 the limit is the highest regular sector number times the sector size.
    return static_cast<std::uint64_t>(kMaxRegSect) << sectorShift_;
}

// ---------------------------------------------------------------- loading

HRESULT CompoundFile::Load(ILockBytes* lb)
{
    // Load checks the whole image before any table is kept: each sector may belong to one
    // structure only, each directory entry is reached once, and each stream's chain is exactly as
    // long as its size needs.
    STATSTG st{};
    if (const HRESULT hr = lb->Stat(&st, STATFLAG_NONAME); FAILED(hr)) return hr;
    const std::uint64_t size = st.cbSize.QuadPart;
    lbSize_ = size;

    std::uint8_t h[512] = {};
    // Too short for the signature is treated like a wrong signature: not a compound file at all.
    if (size < sizeof kSignature) return STG_E_FILEALREADYEXISTS;
    // Up to 512 bytes; RawRead fills the part past the end with zeros.
    if (const HRESULT hr = RawRead(0, h, static_cast<std::size_t>(std::min<std::uint64_t>(size, 512))); FAILED(hr))
        return hr;
    if (std::memcmp(h, kSignature, sizeof kSignature) != 0) return STG_E_FILEALREADYEXISTS;
    // The right signature but no full header is a damaged image rather than another kind of file.
    if (size < 512) return STG_E_INVALIDHEADER;

    const std::uint16_t major = Get16(h + 26);
    const std::uint16_t shift = Get16(h + 30);
    if (Get16(h + 28) != 0xFFFE) return STG_E_INVALIDHEADER;
    // Only two pairs are accepted: major 3 with 512-byte sectors, major 4 with 4096-byte sectors.
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return STG_E_INVALIDHEADER;
    if (Get16(h + 32) != kMiniShift) return STG_E_INVALIDHEADER;
    if (Get32(h + 56) != kMiniCutoff) return STG_E_INVALIDHEADER;
    sectorShift_ = shift;
    const std::uint32_t ss = SectorSize();
    const std::uint32_t eps = EntriesPerSector();
    const bool v4 = major == 4;
    // In version 4 the header takes the whole first 4096-byte sector.
    if (size < ss) return STG_E_INVALIDHEADER;

    const std::uint32_t numFat = Get32(h + 44);
    const std::uint32_t dirStart = Get32(h + 48);
    const std::uint32_t miniFatStart = Get32(h + 60);
    const std::uint32_t difatStart = Get32(h + 68);

    // The sectors after the header; a 5632-byte image with 512-byte sectors has (5632 - 512) / 512
    // = 10, and a cut-off last sector still counts.
    fileSectors_ = CeilDiv(size - ss, ss);
    if (fileSectors_ > kMaxRegSect + 1ull) fileSectors_ = kMaxRegSect + 1ull;
    // A FAT with more sectors than the image has cannot be real.
    if (numFat == 0 || numFat > fileSectors_) return STG_E_DOCFILECORRUPT;

    // mark refuses a sector outside the image or one already claimed, which catches loops and
    // chains that share sectors.
    std::vector<bool> used(static_cast<std::size_t>(fileSectors_), false);
    auto mark = [&](std::uint32_t s) {
        if (s >= fileSectors_ || used[s]) return false;
        used[s] = true;
        return true;
    };

    // Where the FAT lies: the header's list, then the DIFAT chain.
    std::vector<std::uint32_t> fatSectors, difatSectors;
    std::vector<std::uint8_t> sector(ss);
    for (std::size_t i = 0; i < kHeaderDifat && fatSectors.size() < numFat; ++i) {
        const std::uint32_t s = Get32(h + 76 + 4 * i);
        if (!mark(s)) return STG_E_DOCFILECORRUPT;
        fatSectors.push_back(s);
    }
    std::uint32_t next = difatStart;
    while (fatSectors.size() < numFat) {
        if (!mark(next)) return STG_E_DOCFILECORRUPT;
        difatSectors.push_back(next);
        if (const HRESULT hr = RawRead(SectorOffset(next), sector.data(), ss); FAILED(hr)) return hr;
        // The last entry of a DIFAT sector is the next DIFAT sector, so each holds eps - 1 places:
        // 127 in a 512-byte sector.
        for (std::uint32_t i = 0; i + 1 < eps && fatSectors.size() < numFat; ++i) {
            const std::uint32_t s = Get32(sector.data() + 4 * i);
            if (!mark(s)) return STG_E_DOCFILECORRUPT;
            fatSectors.push_back(s);
        }
        next = Get32(sector.data() + ss - 4);
    }

    // Reads whole sectors, contiguous runs at once.
    auto readSectors = [&](const std::vector<std::uint32_t>& list, std::vector<std::uint8_t>& dest) -> HRESULT {
        // Runs of consecutive sector numbers are read with one call each, at most 2048 sectors per
        // call.
        dest.assign(list.size() * static_cast<std::size_t>(ss), 0);
        std::size_t i = 0;
        while (i < list.size()) {
            std::size_t j = i + 1;
            while (j < list.size() && list[j] == list[j - 1] + 1 && j - i < 2048) ++j;
            if (const HRESULT hr = RawRead(SectorOffset(list[i]), dest.data() + i * ss, (j - i) * ss); FAILED(hr))
                return hr;
            i = j;
        }
        return S_OK;
    };

    std::vector<std::uint8_t> bytes;
    if (const HRESULT hr = readSectors(fatSectors, bytes); FAILED(hr)) return hr;
    // The whole table while the image is checked; paged once it is.
    std::vector<std::uint32_t> fat(fatSectors.size() * static_cast<std::size_t>(eps));
    for (std::size_t i = 0; i < fat.size(); ++i) fat[i] = Get32(bytes.data() + 4 * i);
    // Swapping in an empty vector frees the buffer now instead of when Load returns.
    bytes = {};

    // A chain of unknown length, up to ENDOFCHAIN.
    auto walkOpen = [&](std::uint32_t start, std::vector<std::uint32_t>& chain) {
        // Any value but ENDOFCHAIN must be a sector inside the FAT that no one has claimed, so a
        // free or special marker in a chain fails it.
        std::uint32_t s = start;
        while (s != kEndOfChain) {
            if (s >= fat.size() || !mark(s)) return false;
            chain.push_back(s);
            s = fat[s];
        }
        return true;
    };
    std::vector<std::uint32_t> dirChain, miniFatChain, miniChain;
    // The directory needs at least one sector for the root; an empty mini FAT chain is allowed.
    if (!walkOpen(dirStart, dirChain) || dirChain.empty()) return STG_E_DOCFILECORRUPT;
    if (!walkOpen(miniFatStart, miniFatChain)) return STG_E_DOCFILECORRUPT;

    if (const HRESULT hr = readSectors(miniFatChain, bytes); FAILED(hr)) return hr;
    std::vector<std::uint32_t> mini(miniFatChain.size() * static_cast<std::size_t>(eps));
    for (std::size_t i = 0; i < mini.size(); ++i) mini[i] = Get32(bytes.data() + 4 * i);
    bytes = {};

    std::vector<std::uint8_t> dir;
    if (const HRESULT hr = readSectors(dirChain, dir); FAILED(hr)) return hr;
    const std::size_t count = dir.size() / kEntrySize;
    std::vector<RawEntry> raw;
    raw.reserve(count);
    for (std::size_t i = 0; i < count; ++i) raw.push_back(ParseEntry(dir.data() + i * kEntrySize, v4));
    if (writable_) {
        // ResizeDir makes every directory page zeroed; each is then overwritten with its sector
        // and marked clean, since it matches the image.
        ResizeDir(dirChain.size());
        for (auto& [k, page] : dirPages_) {
            std::copy_n(dir.data() + k * ss, ss, page.get());
            dirSectorDirty_[k] = false;
        }
        // Nothing in the directory differs from the image yet.
        dirtySectors_.clear();
    }

    // The tree: every entry reached once, storages and streams only below the root.
    if (raw[0].type != static_cast<std::uint8_t>(EntryType::Root)) return STG_E_DOCFILECORRUPT;
    // Every record starts as an empty entry; only those reached below are filled in.
    entries_.assign(count, DirEntry{});
    std::vector<bool> reached(count, false);
    reached[0] = true;
    {
        DirEntry& root = entries_[0];
        root.name = u"Root Entry";
        root.type = EntryType::Root;
        root.clsid = raw[0].clsid;
        root.stateBits = raw[0].stateBits;
        root.ctime = raw[0].ctime;
        root.mtime = raw[0].mtime;
        root.child = raw[0].child;
        // Trees written by others need not be red-black: a change rebuilds them.
        if (writable_) TreeDirty(0);
    }
    // A stack of storages still to visit; for each, pending walks the left and right links of its
    // children's tree.
    std::vector<std::uint32_t> storages{0};
    std::vector<std::uint32_t> pending;
    while (!storages.empty()) {
        const std::uint32_t sid = storages.back();
        storages.pop_back();
        pending.assign(1, raw[sid].child);
        while (!pending.empty()) {
            const std::uint32_t x = pending.back();
            pending.pop_back();
            if (x == kNoStream) continue;
            // A link outside the directory or to an entry already reached means a loop or shared
            // subtree.
            if (x >= count || reached[x]) return STG_E_DOCFILECORRUPT;
            reached[x] = true;
            const RawEntry& r = raw[x];
            if (r.type != static_cast<std::uint8_t>(EntryType::Storage) &&
                r.type != static_cast<std::uint8_t>(EntryType::Stream))
                return STG_E_DOCFILECORRUPT;
            if (!r.nameOk || r.name.empty()) return STG_E_DOCFILECORRUPT;
            DirEntry& e = entries_[x];
            SetFromRecord(e, r, sid);
            if (writable_ && e.type == EntryType::Storage) TreeDirty(x);
            // Two elements of one storage whose names differ only in case are refused, as Find
            // could reach only one of them.
            if (!entries_[sid].children.emplace(NameKey(e.name), x).second) return STG_E_DOCFILECORRUPT;
            pending.push_back(r.left);
            pending.push_back(r.right);
            if (e.type == EntryType::Storage) storages.push_back(x);
        }
    }

    // A chain of known length; a longer one is cut where the size ends.
    auto walkBig = [&](std::uint32_t start, std::uint64_t n, std::vector<std::uint32_t>* chain) {
        // A stream cannot need more sectors than the image holds, which also bounds the loop.
        if (n > fileSectors_) return false;
        std::uint32_t s = start, last = kNoStream;
        for (std::uint64_t i = 0; i < n; ++i) {
            if (s >= fat.size() || !mark(s)) return false;
            if (chain) chain->push_back(s);
            last = s;
            s = fat[s];
        }
        // In a writable file the chain is cut after its last needed sector; the unclaimed rest is
        // then freed with the other leaks.
        if (writable_ && n > 0) fat[last] = kEndOfChain;
        return true;
    };

    // The mini stream's size is the root's size field, only its low 32 bits in version 3; with
    // 512-byte sectors a size of 1000 needs 2 sectors.
    const std::uint64_t miniStreamSize = v4 ? raw[0].size : static_cast<std::uint32_t>(raw[0].size);
    if (!walkBig(raw[0].start, CeilDiv(miniStreamSize, ss), &miniChain)) return STG_E_DOCFILECORRUPT;
    // Only whole mini sectors that the mini FAT also covers can be used: 1000 bytes give 15.
    const std::uint64_t miniSectors = std::min<std::uint64_t>(miniStreamSize / kMiniSize, mini.size());
    std::vector<bool> miniUsed(static_cast<std::size_t>(miniSectors), false);

    for (std::size_t x = 1; x < count; ++x) {
        if (!reached[x] || entries_[x].type != EntryType::Stream) continue;
        const RawEntry& r = raw[x];
        DirEntry& e = entries_[x];
        e.size = r.size;
        // An empty stream owns no sectors; a record pointing elsewhere is marked so the next flush
        // rewrites it with ENDOFCHAIN.
        if (r.size == 0) {
            e.start = kEndOfChain;
            if (r.start != kEndOfChain) Dirty(static_cast<std::uint32_t>(x));
        } else if (r.size < kMiniCutoff) {
            // A 100-byte stream needs CeilDiv(100, 64) = 2 mini sectors, each inside the mini
            // stream and used by no other stream.
            const std::uint64_t n = CeilDiv(r.size, kMiniSize);
            std::uint32_t s = r.start, last = kNoStream;
            for (std::uint64_t i = 0; i < n; ++i) {
                if (s >= miniSectors || miniUsed[s]) return STG_E_DOCFILECORRUPT;
                miniUsed[s] = true;
                last = s;
                s = mini[s];
            }
            if (writable_) mini[last] = kEndOfChain;
            e.start = r.start;
        } else {
            if (!walkBig(r.start, CeilDiv(r.size, ss), nullptr)) return STG_E_DOCFILECORRUPT;
            e.start = r.start;
        }
    }

    // For a writable file the tables are rebuilt from what the chains claimed, so that later
    // allocation can trust them.
    if (writable_) {
        // What no chain reaches is free: leaked sectors get reused.
        for (const auto* list : {&fatSectors, &difatSectors})
            for (std::uint32_t s : *list)
                if (s >= fat.size()) fat.resize((static_cast<std::size_t>(s) / eps + 1) * eps, kFreeSect);
        // The sector numbered RangeLockSector() is never handed out: it is ENDOFCHAIN whenever the
        // FAT covers it.
        const std::uint32_t rl = RangeLockSector();
        for (std::size_t i = 0; i < fat.size(); ++i) {
            if (i < used.size() && used[i]) continue;
            fat[i] = i == rl ? kEndOfChain : kFreeSect;
        }
        for (std::uint32_t s : fatSectors) fat[s] = kFatSect;
        for (std::uint32_t s : difatSectors) fat[s] = kDifSect;
        for (std::size_t i = 0; i < mini.size(); ++i)
            if (i >= miniUsed.size() || !miniUsed[i]) mini[i] = kFreeSect;
        // Unused records are written again as empty ones.
        for (std::size_t x = count; x-- > 1;) {
            // Walking down from the top leaves the lowest free record at the back of freeEntries_,
            // so Add reuses the lowest one first.
            if (reached[x]) continue;
            freeEntries_.push_back(static_cast<std::uint32_t>(x));
            Dirty(static_cast<std::uint32_t>(x));
        }
    }
    // Every page is written on the first flush of a writable file.
    for (const std::uint32_t s : difatSectors) AddDifatSector(s);
    // The header list and DIFAT pages are built again from the sectors found; for a writable file
    // the new pages stay dirty.
    for (const std::uint32_t s : fatSectors) AddFatSector(s);
    if (!writable_) {
        // A read-only file never writes, so no page may stay marked.
        std::fill(difat_.dirty.begin(), difat_.dirty.end(), false);
        difat_.dirtyList.clear();
    }
    // The flat tables move into paged ones, which TrimTables can later shrink.
    Adopt(fat_, fat);
    Adopt(miniFat_, mini);
    miniCount_ = mini.size();
    Adopt(dirChain_, dirChain);
    Adopt(miniFatChain_, miniFatChain);
    Adopt(miniChain_, miniChain);
    return S_OK;
}

// ---------------------------------------------------------------- raw I/O

HRESULT CompoundFile::RawRead(std::uint64_t offset, void* buffer, std::size_t cb)
{
    // After Close io_ is null, and every read or write reports STG_E_REVERTED.
    if (!io_) return STG_E_REVERTED;
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (cb > 0) {
        // Each call moves at most 1 GiB, so the count fits a ULONG.
        const ULONG want = static_cast<ULONG>(std::min<std::size_t>(cb, 1u << 30));
        ULONG got = 0;
        const HRESULT hr = io_->ReadAt(ToULargeInteger(offset), p, want, &got);
        if (FAILED(hr)) return hr;
        // A read of zero bytes means the end of the image; the rest of the buffer reads as zeros.
        if (got == 0) {
            // Past the end of the image: the last sector may be cut short.
            std::memset(p, 0, cb);
            return S_OK;
        }
        p += got;
        cb -= got;
        offset += got;
    }
    return S_OK;
}

HRESULT CompoundFile::RawWrite(std::uint64_t offset, const void* buffer, std::size_t cb)
{
    if (!io_) return STG_E_REVERTED;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (cb > 0) {
        const ULONG want = static_cast<ULONG>(std::min<std::size_t>(cb, 1u << 30));
        ULONG put = 0;
        const HRESULT hr = io_->WriteAt(ToULargeInteger(offset), p, want, &put);
        if (FAILED(hr)) return hr;
        // A write that moves nothing would loop forever, so it is reported as a fault.
        if (put == 0) return STG_E_WRITEFAULT;
        p += put;
        cb -= put;
        offset += put;
    }
    // lbSize_ follows the end of what was written, which Flush compares with the size it wants.
    if (offset > lbSize_) lbSize_ = offset;
    return S_OK;
}

HRESULT CompoundFile::FlushPending()
{
    if (pending_.empty()) return S_OK;
    const HRESULT hr = RawWrite(pendingOffset_, pending_.data(), pending_.size());
    pending_.clear();
    return hr;
}

HRESULT CompoundFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t cb)
{
    // Only a read overlapping the buffered bytes flushes them: with pending at [1000, 1512), a
    // read of [1200, 1264) writes the buffer first so it sees the new bytes.
    if (!pending_.empty() && offset < pendingOffset_ + pending_.size() && pendingOffset_ < offset + cb) {
        if (const HRESULT hr = FlushPending(); FAILED(hr)) return hr;
    }
    return RawRead(offset, buffer, cb);
}

HRESULT CompoundFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t cb)
{
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    // Appended only when the piece follows the buffer directly, stays under 32 KiB and keeps the
    // total within 1 MiB.
    if (!pending_.empty() && pendingOffset_ + pending_.size() == offset && pending_.size() + cb <= kPendingMax &&
        cb < kDirectWrite) {
        pending_.insert(pending_.end(), p, p + cb);
        return S_OK;
    }
    // Anything else first writes out what is buffered, so writes reach the image in call order.
    if (const HRESULT hr = FlushPending(); FAILED(hr)) return hr;
    // Large pieces go out as they are: copying them would cost more than
    // the call saved.
    if (cb >= kDirectWrite) return RawWrite(offset, buffer, cb);
    pendingOffset_ = offset;
    pending_.assign(p, p + cb);
    return S_OK;
}

// ---------------------------------------------------------------- allocation

bool CompoundFile::IsFreeBig(std::uint64_t s)
{
    // Sectors past the FAT count as free, since EnsureFat can grow the table to cover them.
    if (s > kMaxRegSect || s == RangeLockSector()) return false;
    return s >= FatSize() || Fat(static_cast<std::size_t>(s)) == kFreeSect;
}

std::uint32_t CompoundFile::FindFreeBig()
{
    // freeHint_ only moves forward here; freeing lowers it again, so the search never rescans
    // sectors known to be in use.
    const std::uint32_t rl = RangeLockSector();
    while (freeHint_ < FatSize() && (Fat(freeHint_) != kFreeSect || freeHint_ == rl)) ++freeHint_;
    std::uint64_t s = freeHint_;
    // The hint can stop past the table on the range lock sector, which is stepped over.
    if (s == rl) ++s;
    // kFreeSect means no sector is left below the regular limit.
    return s > kMaxRegSect ? kFreeSect : static_cast<std::uint32_t>(s);
}

HRESULT CompoundFile::EnsureFat(std::uint32_t sector)
{
    if (sector < FatSize()) return S_OK;
    const std::size_t old = FatSize();
    // With 128 entries a page, sector 300 needs 300 / 128 + 1 = 3 pages, covering sectors up to
    // 383; the new pages start free.
    ResizePages(fat_, static_cast<std::size_t>(sector) / EntriesPerSector() + 1);
    const std::uint32_t rl = RangeLockSector();
    // If the new pages cover the range lock sector it is taken at once, so it is never allocated.
    if (rl >= old && rl < FatSize()) SetFat(rl, kEndOfChain);
    return S_OK;
}

// ---------------------------------------------------------------- table pages

void CompoundFile::Adopt(PagedTable& t, const std::vector<std::uint32_t>& table)
{
    const std::size_t eps = EntriesPerSector();
    // ResizePages marks each page it creates dirty; a read-only file clears the marks again.
    ResizePages(t, table.size() / eps);
    for (auto& [k, page] : t.pages) {
        std::copy_n(table.data() + k * eps, eps, page.get());
        if (!writable_) t.dirty[k] = false;
    }
    if (!writable_) t.dirtyList.clear();
}

void CompoundFile::ResizePages(PagedTable& t, std::size_t pages)
{
    const std::size_t eps = EntriesPerSector();
    // Shrinking drops the pages past the end and the one-page lookup cache, which could point at a
    // dropped page.
    if (t.count > pages) {
        t.pages.erase(t.pages.lower_bound(pages), t.pages.end());
        t.lastIndex = SIZE_MAX;
        t.count = pages;
    }
    t.dirty.resize(pages, false);
    for (; t.count < pages; ++t.count) {
        auto page = std::make_unique<std::uint32_t[]>(eps);
        // New pages are all free and marked for writing.
        std::fill_n(page.get(), eps, kFreeSect);
        t.pages.emplace_hint(t.pages.end(), t.count, std::move(page));
        MarkPage(t, t.count);
    }
}

std::uint32_t* CompoundFile::LoadPage(PagedTable& t, std::size_t k)
{
    // Pages missing from memory were trimmed earlier; TrimPages removes only pages whose sector
    // holds their entries.
    auto it = t.pages.find(k);
    if (it == t.pages.end()) {
        // A page out of memory is the same as its sector, which it always has.
        const std::size_t eps = EntriesPerSector();
        // Large enough for the biggest sector, 4096 bytes.
        std::uint8_t bytes[1u << 12];
        // ReadAt first flushes buffered writes that overlap the sector, so a page written early is
        // read back as written.
        if (const HRESULT hr = ReadAt(SectorOffset(PageSector(t, k)), bytes, SectorSize()); FAILED(hr))
            throw TableFault{hr};
        auto page = std::make_unique<std::uint32_t[]>(eps);
        for (std::size_t e = 0; e < eps; ++e) page[e] = Get32(bytes + 4 * e);
        it = t.pages.emplace(k, std::move(page)).first;
    }
    // The last page found is kept for the next lookup.
    t.lastIndex = k;
    t.lastPage = it->second.get();
    return t.lastPage;
}

HRESULT CompoundFile::PutPages(PagedTable& t, std::size_t first, std::size_t count)
{
    const std::size_t ss = SectorSize();
    const std::size_t eps = EntriesPerSector();
    // Pages first to first + count - 1 must be in memory and lie in consecutive sectors; SyncPages
    // only groups pages that do.
    std::vector<std::uint8_t> image(count * ss);
    auto it = t.pages.find(first);
    for (std::size_t k = 0; k < count; ++k, ++it) {
        // Changed pages stay in memory.
        const std::uint32_t* page = it->second.get();
        for (std::size_t e = 0; e < eps; ++e) Put32(image.data() + k * ss + 4 * e, page[e]);
    }
    if (const HRESULT hr = WriteAt(SectorOffset(PageSector(t, first)), image.data(), image.size()); FAILED(hr))
        return hr;
    // Pages are marked clean only after the write was accepted.
    for (std::size_t k = first; k < first + count; ++k) t.dirty[k] = false;
    return S_OK;
}

HRESULT CompoundFile::SyncPages(PagedTable& t)
{
    // The changed pages, neighbours on disk in one write.
    std::vector<std::size_t>& list = t.dirtyList;
    // Duplicates and pages dropped since they were listed, or already written, are removed first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::erase_if(list, [&](std::size_t k) { return k >= t.count || !t.dirty[k]; });
    for (std::size_t a = 0; a < list.size();) {
        std::size_t b = a + 1;
        // A run grows while both page numbers and sector numbers go up by one, up to
        // kSyncRunSectors: pages 3, 4, 5 in sectors 20, 21, 22 go in one write, page 9 in another.
        while (b < list.size() && b - a < kSyncRunSectors && list[b] == list[b - 1] + 1 &&
               PageSector(t, list[b]) == PageSector(t, list[b - 1]) + 1)
            ++b;
        if (const HRESULT hr = PutPages(t, list[a], b - a); FAILED(hr)) {
            // On failure the pages already written leave the list and the rest stay for the next
            // try.
            list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(a));
            return hr;
        }
        a = b;
    }
    list.clear();
    return S_OK;
}

HRESULT CompoundFile::TrimPages(PagedTable& t, std::size_t residentBytes)
{
    // For the FAT, 64 KiB >> 9 is 128 pages in version 3 and 64 KiB >> 12 only 16 in version 4; at
    // least 8 pages always stay.
    const std::size_t limit = std::max<std::size_t>(residentBytes >> sectorShift_, 8);
    // Trimming starts only above the limit and goes down to half of it, so a table near the limit
    // is not trimmed at every flush.
    if (t.pages.size() <= limit) return S_OK;
    // Where no one reads the image before the commit, changed pages may be
    // written to their sectors early; elsewhere only pages that the last
    // flush wrote leave, so that the image stays as that flush left it.
    // Pages without a sector yet stay. The lowest pages go first.
    const bool writeEarly = flushOnCommitOnly_ || backing_;
    // Pages at or past this count have no sector yet and cannot be read back, so the loop stops
    // before them.
    const std::size_t placed = PlacedPages(t);
    // The lookup cache may point at a page about to be erased.
    t.lastIndex = SIZE_MAX;
    for (auto it = t.pages.begin(); it != t.pages.end() && it->first < placed && t.pages.size() > limit / 2;) {
        const std::size_t k = it->first;
        if (t.dirty[k]) {
            if (!writeEarly) {
                ++it;
                continue;
            }
            if (const HRESULT hr = PutPages(t, k, 1); FAILED(hr)) return hr;
        }
        it = t.pages.erase(it);
    }
    // The pages written early are no longer listed.
    if (writeEarly) std::erase_if(t.dirtyList, [&](std::size_t k) { return k >= t.count || !t.dirty[k]; });
    return S_OK;
}

void CompoundFile::ResizeMini(std::size_t count)
{
    const std::size_t eps = EntriesPerSector();
    // The page count is rounded up, while miniCount_ keeps the exact number of mini sectors.
    ResizePages(miniFat_, (count + eps - 1) / eps);
    miniCount_ = count;
}

std::size_t CompoundFile::DifatEntry(std::size_t k) const noexcept
{
    // A DIFAT sector holds the places of as many FAT sectors as it has
    // entries but the last.
    const std::size_t eps = EntriesPerSector();
    const std::size_t i = k - kHeaderDifat;
    // With 128 entries a sector, FAT sector 109 is entry 0 and FAT sector 236 is entry 128: entry
    // 127 is skipped, since it holds the next DIFAT sector.
    return i / (eps - 1) * eps + i % (eps - 1);
}

std::uint32_t CompoundFile::FatSector(std::size_t k)
{
    // The first 109 come from the header's list, the rest from the DIFAT.
    return k < kHeaderDifat ? headerFat_[k] : Get(difat_, DifatEntry(k));
}

void CompoundFile::AddFatSector(std::uint32_t s)
{
    const std::size_t k = fatSectorCount_;
    if (k < kHeaderDifat) {
        headerFat_[k] = s;
    } else {
        const std::size_t e = DifatEntry(k);
        // eps is 1 << (sectorShift_ - 2), so this shift gives the DIFAT page that holds entry e,
        // added when missing.
        if (e >> (sectorShift_ - 2) >= difat_.count) ResizePages(difat_, (e >> (sectorShift_ - 2)) + 1);
        Set(difat_, e, s);
    }
    // The count grows by one per call, so FAT sectors must be added in table order.
    ++fatSectorCount_;
}

void CompoundFile::AddDifatSector(std::uint32_t s)
{
    const std::size_t eps = EntriesPerSector();
    const std::size_t d = difatSectors_.size();
    difatSectors_.push_back(s);
    if (d >= difat_.count) ResizePages(difat_, d + 1);
    // The newest DIFAT sector ends the chain.
    Set(difat_, d * eps + eps - 1, kEndOfChain);
    // The sector before it now links to it instead of ending the chain.
    if (d > 0) Set(difat_, (d - 1) * eps + eps - 1, s);
}

HRESULT CompoundFile::TrimTables()
{
    // Each table is trimmed in turn, the directory last; the first failure stops the rest.
    if (HRESULT hr = TrimPages(fat_, kFatResidentBytes); FAILED(hr)) return hr;
    if (HRESULT hr = TrimPages(miniFat_, kMiniFatResidentBytes); FAILED(hr)) return hr;
    if (HRESULT hr = TrimPages(difat_, kDifatResidentBytes); FAILED(hr)) return hr;
    return TrimDir();
}

// ---------------------------------------------------------------- directory pages

void CompoundFile::ResizeDir(std::size_t pages)
{
    const std::size_t ss = SectorSize();
    // Sectors cut off the directory lose their pages.
    if (dirPageCount_ > pages) dirPages_.erase(dirPages_.lower_bound(pages), dirPages_.end());
    dirSectorDirty_.resize(pages, false);
    dirUsed_.resize(pages, false);
    for (; dirPageCount_ < pages; ++dirPageCount_) {
        auto page = std::make_unique<std::uint8_t[]>(ss);
        // New pages start zeroed and unmarked; Flush writes empty records into the new slots
        // itself.
        std::fill_n(page.get(), ss, std::uint8_t{0});
        dirPages_.emplace_hint(dirPages_.end(), dirPageCount_, std::move(page));
    }
    dirPageCount_ = pages;
}

std::uint8_t* CompoundFile::DirSlot(std::size_t id)
{
    // Record 5 in 512-byte sectors sits at byte 640: page 640 >> 9 = 1, offset 640 & 511 = 128.
    const std::size_t k = id * kEntrySize >> sectorShift_;
    // The page was used, so the next round of TrimDir passes over it once.
    dirUsed_[k] = true;
    auto it = dirPages_.find(k);
    if (it == dirPages_.end()) {
        // A page out of memory is the same as its sector.
        auto page = std::make_unique<std::uint8_t[]>(SectorSize());
        // Missing pages are read back from their directory sector; errors leave as TableFault.
        if (const HRESULT hr = ReadAt(SectorOffset(ChainAt(dirChain_, k)), page.get(), SectorSize()); FAILED(hr))
            throw TableFault{hr};
        it = dirPages_.emplace(k, std::move(page)).first;
    }
    return it->second.get() + (id * kEntrySize & (SectorSize() - 1));
}

HRESULT CompoundFile::TrimDir()
{
    // 64 KiB of pages: 128 of 512 bytes or 16 of 4096, with at least 8.
    const std::size_t limit = std::max<std::size_t>(kDirResidentBytes >> sectorShift_, 8);
    if (dirPages_.size() <= limit) return S_OK;
    // As the FAT's pages (TrimPages), round the pages in memory from where
    // the last trim stopped; pages used since the last round stay for one
    // more, so that the records changed again and again (the root's, a
    // storage being filled) are not read back each time.
    const bool writeEarly = flushOnCommitOnly_ || backing_;
    const std::size_t ss = SectorSize();
    // The round starts after the page where the last one stopped.
    auto it = dirPages_.upper_bound(dirHand_);
    // Each page is looked at once per call at most, so pages being used again and again cannot
    // keep the loop going.
    for (std::size_t seen = 0, n = dirPages_.size(); seen < n && dirPages_.size() > limit / 2; ++seen) {
        if (it == dirPages_.end()) it = dirPages_.begin();
        const std::size_t k = dirHand_ = it->first;
        if (dirUsed_[k]) {
            dirUsed_[k] = false;
            ++it;
            continue;
        }
        if (dirSectorDirty_[k]) {
            if (!writeEarly) {
                ++it;
                continue;
            }
            if (const HRESULT hr = WriteAt(SectorOffset(ChainAt(dirChain_, k)), it->second.get(), ss); FAILED(hr))
                return hr;
            dirSectorDirty_[k] = false;
        }
        it = dirPages_.erase(it);
    }
    // Pages written early here no longer need a write at the next flush.
    if (writeEarly) std::erase_if(dirtySectors_, [&](std::size_t k) { return k >= dirPageCount_ || !dirSectorDirty_[k]; });
    return S_OK;
}

template <class Chain>
HRESULT CompoundFile::AllocBig(Chain& chain, std::size_t count)
{
    // For a plain vector the room is reserved once; a LongChain takes its sectors one at a time.
    if constexpr (std::is_same_v<Chain, std::vector<std::uint32_t>>) chain.reserve(chain.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t s = kFreeSect;
        // The sector right after the chain's last one is taken when free, so chains stay
        // contiguous and StreamIo can move them in long runs; otherwise the lowest free sector.
        if (!chain.empty() && IsFreeBig(static_cast<std::uint64_t>(chain.back()) + 1)) s = chain.back() + 1;
        else s = FindFreeBig();
        // On failure the sectors already taken stay in the chain; Resize gives them back.
        if (s == kFreeSect) return STG_E_MEDIUMFULL;
        EnsureFat(s);
        // Each new sector ends the chain at once, so the FAT always holds a complete chain.
        SetFat(s, kEndOfChain);
        if (!chain.empty()) SetFat(chain.back(), s);
        chain.push_back(s);
    }
    dirty_ = true;
    return S_OK;
}

void CompoundFile::FreeBigTail(std::vector<std::uint32_t>& chain, std::size_t keep)
{
    for (std::size_t i = keep; i < chain.size(); ++i) {
        SetFat(chain[i], kFreeSect);
        // Freed sectors pull the search hint back, so they are found again.
        freeHint_ = std::min<std::size_t>(freeHint_, chain[i]);
    }
    // The sector kept last now ends the chain; with keep at 0 no sector is kept and none needs
    // changing.
    if (keep > 0 && keep < chain.size()) SetFat(chain[keep - 1], kEndOfChain);
    chain.resize(std::min(keep, chain.size()));
    dirty_ = true;
}

HRESULT CompoundFile::ResizeBig(std::vector<std::uint32_t>& chain, std::size_t count)
{
    // A vector chain grows by allocating, and shrinks by freeing its tail.
    if (chain.size() < count) return AllocBig(chain, count - chain.size());
    if (chain.size() > count) FreeBigTail(chain, count);
    return S_OK;
}

HRESULT CompoundFile::ResizeBig(LongChain& chain, std::size_t count)
{
    // A LongChain keeps only some of its sectors, so shrinking walks the FAT instead of a list.
    if (chain.length < count) return AllocBig(chain, count - chain.length);
    if (chain.length == count) return S_OK;
    // The sectors after the first `count` are freed, walked through the FAT.
    std::uint32_t s = ChainAt(chain, count > 0 ? count - 1 : 0);
    // With length 5 and count 2, the sector at index 1 ends the chain and the three after it are
    // freed one by one.
    if (count > 0) {
        const std::uint32_t next = Fat(s);
        SetFat(s, kEndOfChain);
        chain.last = s;
        s = next;
    }
    for (std::size_t i = count; i < chain.length; ++i) {
        // A link outside the FAT while freeing means the table on disk was damaged.
        if (s >= FatSize()) throw TableFault{STG_E_DOCFILECORRUPT};
        const std::uint32_t next = Fat(s);
        SetFat(s, kFreeSect);
        freeHint_ = std::min<std::size_t>(freeHint_, s);
        s = next;
    }
    chain.length = count;
    // Marks cover only the sectors left, one per 2^shift of them.
    chain.marks.resize(static_cast<std::size_t>(CeilDiv(count, std::size_t{1} << chain.shift)));
    // The cached position may be past the new end.
    chain.found = kEndOfChain;
    if (count == 0) chain.first = chain.last = kEndOfChain;
    dirty_ = true;
    return S_OK;
}

std::uint32_t CompoundFile::ChainAt(LongChain& chain, std::size_t i)
{
    // The last sector is kept separately, so appending never walks the chain.
    if (i + 1 == chain.length) return chain.last;
    // Marks hold every 2^shift-th sector; with shift 6, index 130 starts from the mark at 128.
    std::size_t at = i >> chain.shift << chain.shift;
    std::uint32_t s = chain.marks[i >> chain.shift];
    // A cached position between the mark and the target is nearer, so reading a stream in order
    // costs one FAT step per sector.
    if (chain.found != kEndOfChain && chain.foundAt <= i && chain.foundAt > at) {
        at = chain.foundAt;
        s = chain.found;
    }
    // At most a step between marks; a FAT read back from the image may
    // have been changed under us.
    for (; at < i; ++at) {
        // Every step must stay inside the FAT, or the walk stops with STG_E_DOCFILECORRUPT.
        s = Fat(s);
        if (s >= FatSize()) throw TableFault{STG_E_DOCFILECORRUPT};
    }
    chain.foundAt = i;
    chain.found = s;
    return s;
}

void CompoundFile::Adopt(LongChain& chain, const std::vector<std::uint32_t>& sectors)
{
    // Building anew clears the marks and the cache of the chain it replaces.
    chain = LongChain{};
    for (const std::uint32_t s : sectors) chain.push_back(s);
}

HRESULT CompoundFile::AllocMini(std::vector<std::uint32_t>& chain, std::size_t count)
{
    const std::size_t eps = EntriesPerSector();
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t s = 0;
        // The next mini sector is taken when free or past the mini FAT, which then grows, so a
        // stream's mini sectors stay contiguous.
        if (!chain.empty() && (chain.back() + 1ull >= miniCount_ || Mini(chain.back() + 1) == kFreeSect)) {
            s = chain.back() + 1ull;
        } else {
            while (miniFreeHint_ < miniCount_ && Mini(miniFreeHint_) != kFreeSect) ++miniFreeHint_;
            s = miniFreeHint_;
        }
        if (s > kMaxRegSect) return STG_E_MEDIUMFULL;
        // The mini FAT grows in whole pages: with 128 entries a page, mini sector 130 makes it 256
        // long.
        if (s >= miniCount_) ResizeMini((s / eps + 1) * eps);
        // The mini stream must reach the new mini sector.
        const std::size_t need = static_cast<std::size_t>(CeilDiv((s + 1) * kMiniSize, SectorSize()));
        // Mini sector 8 ends at byte (8 + 1) * 64 = 576, which needs 2 sectors of 512 bytes in the
        // mini stream.
        if (miniChain_.size() < need) {
            if (const HRESULT hr = AllocBig(miniChain_, need - miniChain_.size()); FAILED(hr)) return hr;
        }
        SetMini(s, kEndOfChain);
        // The new sector is linked after the chain's last one, which ends at the new sector until
        // the next one comes.
        if (!chain.empty()) SetMini(chain.back(), static_cast<std::uint32_t>(s));
        chain.push_back(static_cast<std::uint32_t>(s));
    }
    dirty_ = true;
    return S_OK;
}

void CompoundFile::FreeMiniTail(std::vector<std::uint32_t>& chain, std::size_t keep)
{
    for (std::size_t i = keep; i < chain.size(); ++i) {
        SetMini(chain[i], kFreeSect);
        miniFreeHint_ = std::min<std::size_t>(miniFreeHint_, chain[i]);
    }
    if (keep > 0 && keep < chain.size()) SetMini(chain[keep - 1], kEndOfChain);
    chain.resize(std::min(keep, chain.size()));
    dirty_ = true;
}

// ---------------------------------------------------------------- chains

HRESULT CompoundFile::BuildChain(const DirEntry& e, std::vector<std::uint32_t>& chain)
{
    chain.clear();
    // An empty stream has no chain, whatever its start says.
    if (e.size == 0) return S_OK;
    // The stream's size decides which table its chain is in.
    const bool mini = e.size < kMiniCutoff;
    const std::size_t tableSize = mini ? miniCount_ : FatSize();
    // A 100-byte stream follows 2 mini FAT links; a stream over the cutoff follows one FAT link
    // per sector.
    const std::uint64_t n = CeilDiv(e.size, mini ? kMiniSize : SectorSize());
    // A chain cannot be longer than its table, which also bounds the walk.
    if (n > tableSize) return STG_E_DOCFILECORRUPT;
    chain.reserve(static_cast<std::size_t>(n));
    std::uint32_t s = e.start;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (s >= tableSize) return STG_E_DOCFILECORRUPT;
        chain.push_back(s);
        s = mini ? Mini(s) : Fat(s);
    }
    return S_OK;
}

HRESULT CompoundFile::GetChain(std::uint32_t id, std::vector<std::uint32_t>** chain)
{
    // Chains are built once per entry and kept in chains_ until the entry is closed or removed;
    // Resize changes the kept chain in place.
    auto it = chains_.find(id);
    if (it == chains_.end()) {
        std::vector<std::uint32_t> built;
        if (const HRESULT hr = BuildChain(entries_[id], built); FAILED(hr)) return hr;
        it = chains_.emplace(id, std::move(built)).first;
    }
    *chain = &it->second;
    return S_OK;
}

HRESULT CompoundFile::MiniOffset(std::uint32_t mini, std::uint64_t* offset)
{
    // With 512-byte sectors, mini sector 10 is at byte 640 of the mini stream: sector index 1,
    // offset 128.
    const std::uint64_t at = static_cast<std::uint64_t>(mini) << kMiniShift;
    const std::uint64_t index = at >> sectorShift_;
    // A mini sector beyond the mini stream cannot be read.
    if (index >= miniChain_.size()) return STG_E_DOCFILECORRUPT;
    *offset = SectorOffset(ChainAt(miniChain_, static_cast<std::size_t>(index))) + (at & (SectorSize() - 1));
    return S_OK;
}

HRESULT CompoundFile::StreamIo(std::uint32_t id, std::uint64_t pos, void* buffer, std::size_t cb, bool write)
{
    std::vector<std::uint32_t>* chain = nullptr;
    if (const HRESULT hr = GetChain(id, &chain); FAILED(hr)) return hr;
    // The mini or big choice follows the current size, so callers resize before writing past it.
    const bool mini = entries_[id].size < kMiniCutoff;
    const std::uint32_t shift = mini ? kMiniShift : sectorShift_;
    const std::uint64_t unit = 1ull << shift;
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::uint64_t runOffset = 0;
    std::size_t runLength = 0;
    std::uint8_t* runBuffer = p;
    // Bytes that are adjacent in the image are moved with one call; the run is sent when the next
    // piece is not adjacent.
    auto flushRun = [&]() -> HRESULT {
        if (runLength == 0) return S_OK;
        return write ? WriteAt(runOffset, runBuffer, runLength) : ReadAt(runOffset, runBuffer, runLength);
    };
    while (cb > 0) {
        const std::uint64_t index = pos >> shift;
        const std::uint64_t within = pos & (unit - 1);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(unit - within, cb));
        // A chain shorter than the range asked for means the size and chain disagree.
        if (index >= chain->size()) return STG_E_DOCFILECORRUPT;
        const std::uint32_t s = (*chain)[static_cast<std::size_t>(index)];
        std::uint64_t offset = 0;
        if (mini) {
            if (const HRESULT hr = MiniOffset(s, &offset); FAILED(hr)) return hr;
        } else {
            offset = SectorOffset(s);
        }
        offset += within;
        // A run stops growing near 1 GiB.
        if (runLength > 0 && runOffset + runLength == offset && runLength < (1u << 30)) {
            runLength += n;
        } else {
            if (const HRESULT hr = flushRun(); FAILED(hr)) return hr;
            runOffset = offset;
            runLength = n;
            runBuffer = p;
        }
        p += n;
        pos += n;
        cb -= n;
    }
    return flushRun();
}

// ---------------------------------------------------------------- streams

HRESULT CompoundFile::ReadStream(std::uint32_t id, std::uint64_t pos, void* buffer, ULONG cb, ULONG* done)
{
    *done = 0;
    if (closed_) return STG_E_REVERTED;
    const std::uint64_t size = entries_[id].size;
    // Reads at or past the end, or of zero bytes, succeed with nothing read.
    if (pos >= size || cb == 0) return S_OK;
    // The count is cut at the end of the stream: 100 bytes asked at position 90 of a 120-byte
    // stream give 30.
    const auto n = static_cast<ULONG>(std::min<std::uint64_t>(cb, size - pos));
    try {
        if (const HRESULT hr = StreamIo(id, pos, buffer, n, false); FAILED(hr)) return hr;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (const TableFault& fault) {
        return fault.hr;
    }
    *done = n;
    return S_OK;
}

HRESULT CompoundFile::WriteStream(std::uint32_t id, std::uint64_t pos, const void* buffer, ULONG cb, ULONG* done)
{
    *done = 0;
    if (closed_) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    if (cb == 0) return S_OK;
    // The end is checked by subtraction, so pos + cb cannot wrap around before the test.
    if (pos > MaxStreamSize() || cb > MaxStreamSize() - pos) return STG_E_MEDIUMFULL;
    try {
        const std::uint64_t end = pos + cb;
        // Writing past the end first grows the stream to pos with zeros, so the gap reads as
        // zeros.
        if (pos > entries_[id].size) {
            if (const HRESULT hr = Resize(id, pos, true); FAILED(hr)) return hr;
        }
        if (end > entries_[id].size) {
            // The rest needs no zeros, as the write fills it.
            if (const HRESULT hr = Resize(id, end, false); FAILED(hr)) return hr;
        }
        if (const HRESULT hr = StreamIo(id, pos, const_cast<void*>(buffer), cb, true); FAILED(hr)) return hr;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (const TableFault& fault) {
        return fault.hr;
    }
    // Set only after the bytes went out, so a failed write leaves done at 0.
    dirty_ = true;
    *done = cb;
    return S_OK;
}

HRESULT CompoundFile::SetStreamSize(std::uint32_t id, std::uint64_t size)
{
    if (closed_) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    if (size > MaxStreamSize()) return STG_E_MEDIUMFULL;
    try {
        // Growth through SetStreamSize is filled with zeros.
        return Resize(id, size, true);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (const TableFault& fault) {
        return fault.hr;
    }
}

HRESULT CompoundFile::ZeroFill(std::uint32_t id, std::uint64_t from, std::uint64_t to)
{
    // One shared block of zeros, written up to 64 KiB at a time.
    static const std::uint8_t zeros[64 * 1024] = {};
    while (from < to) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, sizeof zeros));
        if (const HRESULT hr = StreamIo(id, from, const_cast<std::uint8_t*>(zeros), n, true); FAILED(hr)) return hr;
        from += n;
    }
    return S_OK;
}

HRESULT CompoundFile::Resize(std::uint32_t id, std::uint64_t size, bool zeroFill)
{
    DirEntry& e = entries_[id];
    const std::uint64_t old = e.size;
    // An unchanged size costs nothing, not even a dirty record.
    if (size == old) return S_OK;
    std::vector<std::uint32_t>* chain = nullptr;
    if (const HRESULT hr = GetChain(id, &chain); FAILED(hr)) return hr;
    const bool oldMini = old < kMiniCutoff;
    const bool newMini = size < kMiniCutoff;
    dirty_ = true;
    // Staying on one side of the cutoff keeps the chain and only adds or frees sectors at its end.
    if (oldMini == newMini) {
        const std::uint64_t unit = newMini ? kMiniSize : SectorSize();
        const auto need = static_cast<std::size_t>(CeilDiv(size, unit));
        const std::size_t had = chain->size();
        if (need > had) {
            const HRESULT hr = newMini ? AllocMini(*chain, need - had) : AllocBig(*chain, need - had);
            // Sectors taken before a failed allocation are given back, so the chain keeps its old
            // length.
            if (FAILED(hr)) {
                newMini ? FreeMiniTail(*chain, had) : FreeBigTail(*chain, had);
                return hr;
            }
        } else if (need < had) {
            newMini ? FreeMiniTail(*chain, need) : FreeBigTail(*chain, need);
        }
        e.size = size;
        e.start = chain->empty() ? kEndOfChain : chain->front();
        // The record holds size and start, so it is rewritten at the next flush.
        Dirty(id);
        if (zeroFill && size > old) return ZeroFill(id, old, size);
        return S_OK;
    }
    // Across the cutoff the bytes move between the mini stream and sectors.
    const auto keep = static_cast<std::size_t>(std::min(old, size));
    // Crossing the cutoff copies the kept bytes into memory: a 100-byte stream grown past it reads
    // 100 bytes, takes big sectors and frees its 2 mini sectors.
    std::vector<std::uint8_t> data(keep);
    if (keep > 0) {
        if (const HRESULT hr = StreamIo(id, 0, data.data(), keep, false); FAILED(hr)) return hr;
    }
    std::vector<std::uint32_t> fresh;
    const HRESULT hr = newMini ? AllocMini(fresh, static_cast<std::size_t>(CeilDiv(size, kMiniSize)))
                               : AllocBig(fresh, static_cast<std::size_t>(CeilDiv(size, SectorSize())));
    // The old chain is freed only after the new one exists, so a failed allocation leaves the
    // stream as it was.
    if (FAILED(hr)) {
        newMini ? FreeMiniTail(fresh, 0) : FreeBigTail(fresh, 0);
        return hr;
    }
    oldMini ? FreeMiniTail(*chain, 0) : FreeBigTail(*chain, 0);
    *chain = std::move(fresh);
    // The size is set before the write back, so StreamIo uses the new kind of chain.
    e.size = size;
    e.start = chain->empty() ? kEndOfChain : chain->front();
    Dirty(id);
    if (keep > 0) {
        if (const HRESULT w = StreamIo(id, 0, data.data(), keep, true); FAILED(w)) return w;
    }
    if (zeroFill && size > keep) return ZeroFill(id, keep, size);
    return S_OK;
}

// ---------------------------------------------------------------- directory

HRESULT CompoundFile::Find(std::uint32_t storage, std::u16string_view name, std::uint32_t* id) const
{
    // The name is compared in its case-folded form, as Load and Add store it.
    const auto& children = entries_[storage].children;
    const auto it = children.find(NameKey(name));
    if (it == children.end()) return STG_E_FILENOTFOUND;
    *id = it->second;
    return S_OK;
}

void CompoundFile::Touch(std::uint32_t storage)
{
    // A change to an element counts as a change of the storage holding it.
    entries_[storage].mtime = Now();
    Dirty(storage);
    dirty_ = true;
}

HRESULT CompoundFile::Add(std::uint32_t storage, std::u16string_view name, EntryType type, std::uint32_t* id)
{
    if (closed_) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    try {
        std::u16string key = NameKey(name);
        auto& children = entries_[storage].children;
        // Refused before any record is taken, so a duplicate name changes nothing.
        if (children.count(key)) return STG_E_FILEALREADYEXISTS;
        std::uint32_t x;
        // Freed records are reused before the directory grows.
        if (!freeEntries_.empty()) {
            x = freeEntries_.back();
            freeEntries_.pop_back();
        } else {
            if (entries_.size() >= kMaxRegSect) return STG_E_MEDIUMFULL;
            entries_.emplace_back();
            x = static_cast<std::uint32_t>(entries_.size() - 1);
        }
        DirEntry& e = entries_[x];
        e = DirEntry{};
        e.name.assign(name);
        e.key = key;
        e.type = type;
        e.parent = storage;
        // Only storages get times; streams keep zeros.
        if (type == EntryType::Storage) e.ctime = e.mtime = Now();
        Dirty(x);
        DirEntry& s = entries_[storage];
        s.children.emplace(std::move(key), x);
        // A tree waiting to be rebuilt gets the new element at the next flush; otherwise it is
        // inserted now, changing only a few records.
        if (!s.treeDirty) TreeInsert(storage, x);
        Touch(storage);
        *id = x;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT CompoundFile::Remove(std::uint32_t id)
{
    if (closed_) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    // The root cannot be removed.
    if (id == 0) return STG_E_ACCESSDENIED;
    try {
        // Everything below it in memory first, so that a failure changes nothing.
        for (std::vector<std::uint32_t> walk{id}; !walk.empty();) {
            const std::uint32_t x = walk.back();
            walk.pop_back();
            // LoadChildren may fail with I/O errors, so this runs before anything is changed.
            if (const HRESULT hr = LoadChildren(x); FAILED(hr)) return hr;
            for (const auto& [key, child] : entries_[x].children) walk.push_back(child);
        }
        const std::uint32_t parent = entries_[id].parent;
        entries_[parent].children.erase(entries_[id].key);
        // The parent's tree loses a node, so it is rebuilt at the next flush instead of rebalanced
        // here.
        TreeDirty(parent);
        std::vector<std::uint32_t> todo{id};
        while (!todo.empty()) {
            const std::uint32_t x = todo.back();
            todo.pop_back();
            DirEntry& e = entries_[x];
            if (auto it = open_.find(x); it != open_.end()) {
                // Open storages and streams below the removed one are reverted, so their later
                // calls fail.
                if (auto node = it->second.lock()) node->Revert();
                open_.erase(it);
            }
            for (const auto& [key, child] : e.children) todo.push_back(child);
            if (e.type == EntryType::Stream && e.size > 0) {
                std::vector<std::uint32_t>* chain = nullptr;
                // A chain that cannot be built is skipped, and its sectors stay taken.
                if (SUCCEEDED(GetChain(x, &chain))) {
                    e.size < kMiniCutoff ? FreeMiniTail(*chain, 0) : FreeBigTail(*chain, 0);
                }
            }
            chains_.erase(x);
            e = DirEntry{};
            Dirty(x);
            // The cleared record is written as empty at the next flush and can be reused by Add.
            freeEntries_.push_back(x);
        }
        Touch(parent);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (const TableFault& fault) {
        return fault.hr;
    }
}

HRESULT CompoundFile::Rename(std::uint32_t id, std::u16string_view newName)
{
    if (closed_) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    try {
        DirEntry& e = entries_[id];
        auto& children = entries_[e.parent].children;
        std::u16string newKey = NameKey(newName);
        // A change of case only keeps the key, so the tree is left alone.
        if (newKey != e.key) {
            if (children.count(newKey)) return STG_E_FILEALREADYEXISTS;
            // The new key goes in before the old one goes, so an allocation failure loses no
            // child.
            children.emplace(newKey, id);
            children.erase(e.key);
            TreeDirty(e.parent);
        }
        e.name.assign(newName);
        e.key = std::move(newKey);
        Dirty(id);
        Touch(e.parent);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT CompoundFile::SetClass(std::uint32_t id, const CLSID& clsid)
{
    try {
        // Marking the record may allocate, so it comes first and a failure changes nothing.
        Dirty(id);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
    entries_[id].clsid = clsid;
    dirty_ = true;
    return S_OK;
}

HRESULT CompoundFile::SetStateBits(std::uint32_t id, DWORD bits, DWORD mask)
{
    try {
        Dirty(id);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
    // Only bits in mask change: with 0x3 stored, bits 0x5 and mask 0x4 give 0x7.
    entries_[id].stateBits = (entries_[id].stateBits & ~mask) | (bits & mask);
    dirty_ = true;
    return S_OK;
}

HRESULT CompoundFile::SetTimes(std::uint32_t id, const FILETIME* ctime, const FILETIME* mtime)
{
    try {
        Dirty(id);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
    // A null pointer keeps that time as it is.
    if (ctime) entries_[id].ctime = *ctime;
    if (mtime) entries_[id].mtime = *mtime;
    dirty_ = true;
    return S_OK;
}

bool CompoundFile::NextChild(std::uint32_t storage, const std::u16string* after, std::uint32_t* id) const
{
    const auto& children = entries_[storage].children;
    // Children are walked in key order; from the key of the last one returned, upper_bound finds
    // the next, even after elements were added or removed in between.
    const auto it = after ? children.upper_bound(*after) : children.begin();
    if (it == children.end()) return false;
    *id = it->second;
    return true;
}

bool CompoundFile::IsWithin(std::uint32_t id, std::uint32_t ancestor) const
{
    // The parent walk is bounded by the number of entries, so a loop of parent links ends.
    for (std::size_t guard = 0; id != kNoStream && guard <= entries_.size(); ++guard) {
        if (id == ancestor) return true;
        id = entries_[id].parent;
    }
    return false;
}

bool CompoundFile::IsOpen(std::uint32_t id) const
{
    const auto it = open_.find(id);
    if (it == open_.end()) return false;
    const auto node = it->second.lock();
    // An expired node or one already reverted does not count as open.
    return node && node->Live();
}

HRESULT CompoundFile::RegisterOpen(const std::shared_ptr<OpenNode>& node)
{
    // A later node for the same entry replaces the earlier record in open_.
    open_[node->entry] = node;
    // An open storage's elements are kept in memory while it is open.
    return LoadChildren(node->entry);
}

HRESULT CompoundFile::LoadChildren(std::uint32_t storage)
{
    // Only storages marked unloaded read their records; others are already in memory.
    if (!entries_[storage].unloaded) return S_OK;
    try {
        // The storage's tree as the image holds it.
        const bool v4 = Version() == 4;
        std::vector<std::uint32_t> todo{entries_[storage].child};
        while (!todo.empty()) {
            const std::uint32_t x = todo.back();
            todo.pop_back();
            if (x == kNoStream) continue;
            // An entry already loaded or outside the directory means the image's tree loops or
            // shares nodes.
            if (x >= entries_.size() || entries_.Loaded(x)) return STG_E_DOCFILECORRUPT;
            const RawEntry r = ParseEntry(DirSlot(x), v4);
            DirEntry e;
            SetFromRecord(e, r, storage);
            if (e.type == EntryType::Storage) {
                // Storages found here load their own elements only when they are opened or
                // removed.
                e.unloaded = true;
            } else {
                e.size = r.size;
                // Empty streams own no chain, whatever their stored start.
                e.start = r.size ? r.start : kEndOfChain;
            }
            entries_[storage].children.emplace(e.key, x);
            entries_.Put(x, std::move(e));
            todo.push_back(r.left);
            todo.push_back(r.right);
        }
        // Cleared only after every record was read, so a failure leaves the storage to be read
        // again.
        entries_[storage].unloaded = false;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (const TableFault& fault) {
        return fault.hr;
    }
}

void CompoundFile::UnloadClosed()
{
    // A storage's elements go when none of them is open or changed since
    // the image got their records; storages below it go with it.
    for (const std::uint32_t s : unloadable_) {
        // Candidates come from NodeClosed; an entry dropped or cleared since then is skipped.
        if (s == 0 || s >= entries_.size() || !entries_.Loaded(s)) continue;
        const DirEntry& top = entries_[s];
        if (top.type != EntryType::Storage || top.unloaded || top.treeDirty || open_.count(s)) continue;
        std::vector<std::uint32_t> below, todo{s};
        bool clean = true;
        while (clean && !todo.empty()) {
            const std::uint32_t x = todo.back();
            todo.pop_back();
            for (const auto& [key, child] : entries_[x].children) {
                const DirEntry& c = entries_[child];
                // An element is dropped only if its record matches the image, its tree needs no
                // rebuild, it is not open and no chain of it is kept.
                clean = !c.dirty && !c.treeDirty && !open_.count(child) && !chains_.count(child);
                if (!clean) break;
                below.push_back(child);
                if (c.type == EntryType::Storage && !c.unloaded) todo.push_back(child);
            }
        }
        // One element that cannot go keeps the whole storage in memory.
        if (!clean) continue;
        for (const std::uint32_t x : below) entries_.Drop(x);
        entries_[s].children.clear();
        entries_[s].unloaded = true;
    }
    unloadable_.clear();
}

void CompoundFile::NodeClosed(std::uint32_t id)
{
    // Another node on the same entry keeps its chain and its storage in memory.
    if (IsOpen(id)) return;
    chains_.erase(id);
    // The open_ record goes only when no node holds it any more.
    if (auto it = open_.find(id); it != open_.end() && it->second.expired()) open_.erase(it);
    if (id != 0 && writable_ && id < entries_.size() && entries_.Loaded(id) && entries_[id].type == EntryType::Storage)
        unloadable_.push_back(id);
    // Every close lays out the changes so far, and writes them unless the lock bytes are read only
    // after the commit.
    AutoFlush();
}

HRESULT CompoundFile::AutoFlush()
{
    // Files with a backing, read-only files and closed files lay out nothing on close.
    if (backing_ || !writable_ || closed_) return S_OK;
    // Lock bytes read only after the commit get the metadata then; it is
    // laid out now all the same, so that their image is sector for sector
    // what every other caller's lock bytes get.
    return Flush(!flushOnCommitOnly_);
}

// ---------------------------------------------------------------- flush

void CompoundFile::PutEntry(std::uint32_t id)
{
    // The record is built in full and compared with its slot, so an unchanged record costs no
    // write.
    const DirEntry& e = entries_[id];
    std::uint8_t p[kEntrySize] = {};
    if (e.type != EntryType::Empty) {
        const std::size_t len = std::min(e.name.size(), kMaxNameLength);
        for (std::size_t k = 0; k < len; ++k) Put16(p + 2 * k, e.name[k]);
        // The length counts bytes including the terminator: "Root Entry", 10 characters, gives 22.
        Put16(p + 64, static_cast<std::uint16_t>((len + 1) * 2));
        p[66] = static_cast<std::uint8_t>(e.type);
        p[67] = e.red ? kRed : kBlack;
        PutGuid(p + 80, e.clsid);
        Put32(p + 96, e.stateBits);
        Put64(p + 100, FileTimeToTicks(e.ctime));
        Put64(p + 108, FileTimeToTicks(e.mtime));
    }
    const bool root = e.type == EntryType::Root;
    Put32(p + 68, root ? kNoStream : e.left);
    Put32(p + 72, root ? kNoStream : e.right);
    Put32(p + 76, e.type == EntryType::Storage || root ? e.child : kNoStream);
    if (root) {
        p[67] = kBlack;
        // The root's start and size describe the mini stream: miniCount_ mini sectors of 64 bytes.
        Put32(p + 116, miniChain_.empty() ? kEndOfChain : miniChain_.front());
        Put64(p + 120, static_cast<std::uint64_t>(miniCount_) * kMiniSize);
    } else if (e.type == EntryType::Stream) {
        // An empty stream stores ENDOFCHAIN as its start.
        Put32(p + 116, e.size ? e.start : kEndOfChain);
        Put64(p + 120, e.size);
    }
    std::uint8_t* at = DirSlot(id);
    if (std::memcmp(at, p, kEntrySize) == 0) return;
    std::memcpy(at, p, kEntrySize);
    // Only a changed record marks its sector for writing.
    MarkDirSlot(id);
}

void CompoundFile::BuildTree(std::uint32_t storage)
{
    const auto& children = entries_[storage].children;
    std::vector<std::uint32_t> order;
    order.reserve(children.size());
    // The children map is ordered by key, so the tree is built from a sorted list.
    for (const auto& [key, id] : children) order.push_back(id);
    const std::size_t n = order.size();
    // The storage's child link changes, so its record is rewritten.
    Dirty(storage);
    if (n == 0) {
        entries_[storage].child = kNoStream;
        return;
    }
    // A tree split at the middle fills every level but the last; the nodes
    // of an unfilled last level are red, all others black, which keeps every
    // path's count of black nodes equal.
    const unsigned levels = static_cast<unsigned>(std::bit_width(n));
    // With 5 children, bit_width gives 3 levels and 5 is not 2^3 - 1, so the tree is not perfect.
    const bool perfect = n == (std::size_t{1} << levels) - 1;
    struct Span {
        std::size_t lo, hi;
        unsigned depth;
        std::uint32_t* link;
    };
    std::vector<Span> todo{{0, n, 0, &entries_[storage].child}};
    while (!todo.empty()) {
        const Span s = todo.back();
        todo.pop_back();
        if (s.lo >= s.hi) {
            *s.link = kNoStream;
            continue;
        }
        // For 5 children, index 2 is the root, 1 and 4 are at depth 1, 0 and 3 at depth 2; only
        // the two at depth 2 are red.
        const std::size_t mid = s.lo + (s.hi - s.lo) / 2;
        const std::uint32_t id = order[mid];
        *s.link = id;
        DirEntry& node = entries_[id];
        node.red = !perfect && s.depth + 1 == levels;
        Dirty(id);
        todo.push_back({s.lo, mid, s.depth + 1, &node.left});
        todo.push_back({mid + 1, s.hi, s.depth + 1, &node.right});
    }
}

std::uint32_t& CompoundFile::LinkTo(std::uint32_t storage, std::uint32_t parent, std::uint32_t child)
{
    // At the top of the tree the link to change is the storage's child.
    if (parent == kNoStream) return entries_[storage].child;
    DirEntry& p = entries_[parent];
    // Otherwise whichever of the parent's links points at child.
    return p.left == child ? p.left : p.right;
}

void CompoundFile::RotateLeft(std::uint32_t storage, std::uint32_t parent, std::uint32_t x)
{
    DirEntry& ex = entries_[x];
    const std::uint32_t y = ex.right;
    DirEntry& ey = entries_[y];
    // The link that led to x now leads to y, which takes x's place.
    LinkTo(storage, parent, x) = y;
    ex.right = ey.left;
    ey.left = x;
    Dirty(x);
    Dirty(y);
    // All three records had a link change, so each is rewritten.
    Dirty(parent == kNoStream ? storage : parent);
}

void CompoundFile::RotateRight(std::uint32_t storage, std::uint32_t parent, std::uint32_t x)
{
    DirEntry& ex = entries_[x];
    const std::uint32_t y = ex.left;
    DirEntry& ey = entries_[y];
    LinkTo(storage, parent, x) = y;
    ex.left = ey.right;
    ey.right = x;
    Dirty(x);
    Dirty(y);
    Dirty(parent == kNoStream ? storage : parent);
}

// Red-black insertion: a handful of records change, whatever the size.
void CompoundFile::TreeInsert(std::uint32_t storage, std::uint32_t x)
{
    // Records keep no parent link, so the path from the top is kept for the fix-up below.
    std::vector<std::uint32_t> path;
    const NameLess less;
    bool goLeft = false;
    for (std::uint32_t n = entries_[storage].child; n != kNoStream;) {
        path.push_back(n);
        goLeft = less(entries_[x].key, entries_[n].key);
        n = goLeft ? entries_[n].left : entries_[n].right;
    }
    DirEntry& e = entries_[x];
    e.left = e.right = kNoStream;
    // The first element of an empty tree becomes the top, which is black; every other new node
    // starts red.
    e.red = !path.empty();
    Dirty(x);
    if (path.empty()) {
        entries_[storage].child = x;
        Dirty(storage);
        return;
    }
    DirEntry& parent = entries_[path.back()];
    (goLeft ? parent.left : parent.right) = x;
    Dirty(path.back());
    // Two reds in a row are fixed going up the path; the top needs no fixing.
    while (path.size() >= 2) {
        std::uint32_t p = path.back();
        if (!entries_[p].red) break;
        const std::uint32_t g = path[path.size() - 2];
        const std::uint32_t gg = path.size() >= 3 ? path[path.size() - 3] : kNoStream;
        const bool pLeft = entries_[g].left == p;
        const std::uint32_t u = pLeft ? entries_[g].right : entries_[g].left;
        // A red uncle: parent and uncle become black, the grandparent red, and the check goes on
        // two levels up.
        if (u != kNoStream && entries_[u].red) {
            entries_[p].red = entries_[u].red = false;
            entries_[g].red = true;
            Dirty(p);
            Dirty(u);
            Dirty(g);
            x = g;
            path.resize(path.size() - 2);
            continue;
        }
        if (pLeft) {
            // An inner child is first turned into an outer one, so one rotation at the grandparent
            // finishes.
            if (entries_[p].right == x) {
                RotateLeft(storage, g, p);
                std::swap(x, p);
            }
            RotateRight(storage, gg, g);
        } else {
            if (entries_[p].left == x) {
                RotateRight(storage, g, p);
                std::swap(x, p);
            }
            RotateLeft(storage, gg, g);
        }
        // After the rotation p is the subtree's black top with g a red child, so the counts of
        // black nodes are as before.
        entries_[p].red = false;
        entries_[g].red = true;
        Dirty(p);
        Dirty(g);
        break;
    }
    const std::uint32_t top = entries_[storage].child;
    // The top of the tree is always black.
    if (entries_[top].red) {
        entries_[top].red = false;
        Dirty(top);
    }
}

HRESULT CompoundFile::Flush(bool writeOut)
{
    if (closed_) return STG_E_REVERTED;
    if (!writable_) return S_OK;
    // Without changes only the buffered writes go out.
    if (!dirty_) return FlushPending();
    try {
        const std::uint32_t ss = SectorSize();
        const std::uint32_t eps = EntriesPerSector();

        // The mini stream and its FAT, cut after the last used mini sector.
        std::size_t nMini = miniCount_;
        while (nMini > 0 && Mini(nMini - 1) == kFreeSect) --nMini;
        // The mini FAT is cut after its last used mini sector: with 256 entries and the last used
        // at index 99, 100 remain.
        if (nMini < miniCount_) ResizeMini(nMini);
        miniFreeHint_ = std::min(miniFreeHint_, nMini);
        const std::uint64_t miniBytes = static_cast<std::uint64_t>(nMini) * kMiniSize;
        // 100 mini sectors are 6400 bytes, so the mini stream needs 13 sectors of 512 bytes.
        if (HRESULT hr = ResizeBig(miniChain_, static_cast<std::size_t>(CeilDiv(miniBytes, ss))); FAILED(hr))
            return hr;
        // Their mini FAT needs 400 bytes, one sector.
        if (HRESULT hr = ResizeBig(miniFatChain_, static_cast<std::size_t>(CeilDiv(nMini * 4ull, ss))); FAILED(hr))
            return hr;

        // The directory, cut after the last entry in use.
        std::size_t nEntries = entries_.size();
        // The directory keeps at least the root, and the cut stops at a record not in memory.
        while (nEntries > 1 && entries_.Loaded(nEntries - 1) && entries_[nEntries - 1].type == EntryType::Empty)
            --nEntries;
        const std::size_t perSector = ss / kEntrySize;
        // With 4 records a sector, 9 records need 3 sectors.
        if (HRESULT hr = ResizeBig(dirChain_, CeilDiv(nEntries, perSector)); FAILED(hr)) return hr;

        // FAT and DIFAT sectors until they cover every sector, themselves included.
        std::size_t last = 0;
        // A new FAT or DIFAT sector takes a sector itself, which may need more FAT, so the loop
        // goes on until the counts hold.
        for (;;) {
            last = FatSize();
            while (last > 0 && Fat(last - 1) == kFreeSect) --last;
            // With 128 entries a sector and sector 127 the last used, one FAT sector is enough;
            // placing it at 128 makes a second one needed.
            const std::size_t needFat = std::max<std::size_t>(1, CeilDiv(last, eps));
            const std::size_t needDifat = needFat > kHeaderDifat ? CeilDiv(needFat - kHeaderDifat, eps - 1) : 0;
            const bool moreFat = fatSectorCount_ < needFat;
            if (!moreFat && difatSectors_.size() >= needDifat) break;
            const std::uint32_t s = FindFreeBig();
            if (s == kFreeSect) return STG_E_MEDIUMFULL;
            EnsureFat(s);
            SetFat(s, moreFat ? kFatSect : kDifSect);
            moreFat ? AddFatSector(s) : AddDifatSector(s);
        }
        // The FAT's pages now match its sectors one for one.
        if (fat_.count != fatSectorCount_) ResizePages(fat_, fatSectorCount_);

        // The directory image: new sectors hold free entries; trees that
        // lost elements are built again; changed records are written.
        const std::size_t oldSlots = dirPageCount_ * perSector;
        ResizeDir(dirChain_.size());
        const std::size_t slots = dirPageCount_ * perSector;
        // Slots in sectors new to the directory are written as empty records whose links hold
        // kNoStream.
        for (std::size_t i = oldSlots; i < slots; ++i) {
            std::uint8_t* p = DirSlot(i);
            std::memset(p, 0, kEntrySize);
            Put32(p + 68, kNoStream);
            Put32(p + 72, kNoStream);
            Put32(p + 76, kNoStream);
            MarkDirSlot(i);
        }
        // Trees are rebuilt before records are written, as building marks the records it links.
        for (const std::uint32_t id : dirtyTrees_) {
            if (id >= entries_.size() || !entries_.Loaded(id) || !entries_[id].treeDirty) continue;
            entries_[id].treeDirty = false;
            // A tree whose record was cut off is not built.
            if (id < nEntries) BuildTree(id);
        }
        dirtyTrees_.clear();
        for (const std::uint32_t id : dirtyEntries_) {
            if (id >= entries_.size() || !entries_.Loaded(id) || !entries_[id].dirty) continue;
            entries_[id].dirty = false;
            // Records past the directory's sectors are not written.
            if (id < slots) PutEntry(id);
        }
        dirtyEntries_.clear();
        if (nEntries < entries_.size()) {
            // Trailing empty records leave memory and the free list.
            entries_.resize(nEntries);
            std::erase_if(freeEntries_, [&](std::uint32_t x) { return x >= nEntries; });
        }
        // The root is always written, since its mini stream fields can change without the root
        // being marked.
        PutEntry(0);
        // Laid out only: what changed stays marked for the next Flush that
        // writes.
        if (!writeOut) {
            // Laying out without writing still trims memory, but only changed pages whose writing
            // is allowed early leave.
            UnloadClosed();
            if (HRESULT hr = TrimTables(); FAILED(hr)) return hr;
            return FlushPending();
        }

        // Tables go out first, then the directory and DIFAT, the header after them.
        if (HRESULT hr = SyncPages(fat_); FAILED(hr)) return hr;
        if (HRESULT hr = SyncPages(miniFat_); FAILED(hr)) return hr;
        // The changed directory sectors, neighbours on disk in one write.
        std::sort(dirtySectors_.begin(), dirtySectors_.end());
        dirtySectors_.erase(std::unique(dirtySectors_.begin(), dirtySectors_.end()), dirtySectors_.end());
        std::erase_if(dirtySectors_, [&](std::size_t k) { return k >= dirChain_.size() || !dirSectorDirty_[k]; });
        for (std::size_t a = 0; a < dirtySectors_.size();) {
            const std::size_t i = dirtySectors_[a];
            std::size_t b = a + 1;
            while (b < dirtySectors_.size() && dirtySectors_[b] == dirtySectors_[b - 1] + 1 &&
                   ChainAt(dirChain_, dirtySectors_[b]) == ChainAt(dirChain_, dirtySectors_[b - 1]) + 1)
                ++b;
            const std::size_t j = dirtySectors_[b - 1] + 1;
            // Changed pages stay in memory.
            auto page = dirPages_.find(i);
            // The run's pages are written one sector at a time, in order; a failure keeps the rest
            // of the list for the next flush.
            for (std::size_t k = i; k < j; ++k, ++page) {
                if (HRESULT hr = WriteAt(SectorOffset(ChainAt(dirChain_, k)), page->second.get(), ss); FAILED(hr)) {
                    dirtySectors_.erase(dirtySectors_.begin(), dirtySectors_.begin() + static_cast<std::ptrdiff_t>(a));
                    return hr;
                }
                dirSectorDirty_[k] = false;
            }
            a = b;
        }
        dirtySectors_.clear();

        if (HRESULT hr = SyncPages(difat_); FAILED(hr)) return hr;

        std::vector<std::uint8_t> sector(ss);
        std::fill(sector.begin(), sector.end(), 0);
        std::uint8_t* h = sector.data();
        std::memcpy(h, kSignature, sizeof kSignature);
        Put16(h + 24, 0x003E);
        Put16(h + 26, static_cast<std::uint16_t>(Version()));
        Put16(h + 28, 0xFFFE);
        Put16(h + 30, static_cast<std::uint16_t>(sectorShift_));
        Put16(h + 32, kMiniShift);
        Put32(h + 40, Version() == 4 ? static_cast<std::uint32_t>(dirChain_.size()) : 0);
        Put32(h + 44, static_cast<std::uint32_t>(fatSectorCount_));
        Put32(h + 48, dirChain_.front());
        Put32(h + 56, static_cast<std::uint32_t>(kMiniCutoff));
        Put32(h + 60, miniFatChain_.empty() ? kEndOfChain : miniFatChain_.front());
        Put32(h + 64, static_cast<std::uint32_t>(miniFatChain_.size()));
        Put32(h + 68, difatSectors_.empty() ? kEndOfChain : difatSectors_.front());
        Put32(h + 72, static_cast<std::uint32_t>(difatSectors_.size()));
        for (std::size_t k = 0; k < kHeaderDifat; ++k)
            Put32(h + 76 + 4 * k, k < fatSectorCount_ ? headerFat_[k] : kFreeSect);
        // The header is written only when it differs from the last one written.
        const bool headerChanged = header_.size() != ss || std::memcmp(header_.data(), h, ss) != 0;
        if (headerChanged) {
            if (HRESULT hr = WriteAt(0, h, ss); FAILED(hr)) return hr;
        }
        if (HRESULT hr = FlushPending(); FAILED(hr)) return hr;
        // The copy is kept only after every buffered write went out, so a failed flush writes the
        // header again next time.
        if (headerChanged) header_.assign(h, h + ss);

        // The file ends after the last used sector: the header sector plus `last` sectors.
        const std::uint64_t fileSize = static_cast<std::uint64_t>(last + 1) * ss;
        if (fileSize != lbSize_) {
            if (HRESULT hr = io_->SetSize(ToULargeInteger(fileSize)); FAILED(hr)) return hr;
            lbSize_ = fileSize;
        }
        // Cleared only when everything was written; an earlier failure keeps the changes for the
        // next flush.
        dirty_ = false;
        UnloadClosed();
        return TrimTables();
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (const TableFault& fault) {
        return fault.hr;
    }
}

HRESULT CompoundFile::Commit()
{
    if (closed_) return STG_E_REVERTED;
    if (!writable_) return S_OK;
    // The flush comes first, so the commit covers every change.
    if (const HRESULT hr = Flush(); FAILED(hr)) return hr;
    // A backing commits its file itself; other lock bytes are only flushed.
    if (backing_) return backing_->CommitFile();
    return io_->Flush();
}

HRESULT CompoundFile::Close()
{
    if (closed_) return S_OK;
    HRESULT hr = S_OK;
    // Only a writable file with lock bytes commits; a commit failure is returned, but the file
    // closes all the same.
    if (writable_ && io_) hr = Commit();
    // Set before the nodes are reverted, so anything they call fails with STG_E_REVERTED.
    closed_ = true;
    for (auto& [id, weak] : open_)
        if (auto node = weak.lock()) node->Revert();
    open_.clear();
    chains_.clear();
    pending_.clear();
    io_ = nullptr;
    backing_ = nullptr;
    ComPtr<ILockBytes> lb = std::move(lb_);
    // The lock bytes are released last, after every other reference to the image is gone.
    lb.Reset();
    return hr;
}

} // namespace stg
