// The structured-storage interfaces: streams, lock bytes, storages and the
// persistence interfaces, with their flags and the STATSTG record.
#pragma once

#include "platform/com/unknwn.h"
#include "platform/win/time.h"

// <fcntl.h> defines LOCK_WRITE as a macro for flock(). Included here first
// and the macro dropped, the lock type below keeps its name whichever header
// a file includes first.
#include <fcntl.h>
#undef LOCK_WRITE

// Access and sharing modes.
inline constexpr DWORD STGM_DIRECT = 0x00000000;
// Changes are buffered until Commit, and Revert discards them.
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_SIMPLE = 0x08000000;
// STGM_READ is zero, so a mode with no access bits opens for reading only.
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
inline constexpr DWORD STGM_READWRITE = 0x00000002;
// The sharing modes are not independent bits: DENY_READ (0x30) has the bits of both DENY_WRITE
// (0x20) and EXCLUSIVE (0x10). Test them by masking 0x70 and comparing, not by a bit test.
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_PRIORITY = 0x00040000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;
inline constexpr DWORD STGM_NOSCRATCH = 0x00100000;
// FAILIFTHERE is zero, so a mode without CREATE or CONVERT fails when the element already exists.
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
inline constexpr DWORD STGM_DIRECT_SWMR = 0x00400000;

// Element kinds.
inline constexpr DWORD STGTY_STORAGE = 1;
inline constexpr DWORD STGTY_STREAM = 2;
inline constexpr DWORD STGTY_LOCKBYTES = 3;
inline constexpr DWORD STGTY_PROPERTY = 4;

// Origins for Seek: the move is counted from the start, the current position or the end.
inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

inline constexpr DWORD STATFLAG_DEFAULT = 0;
// With NONAME, pwcsName is not filled, so there is nothing to free. NOOPEN asks for the statistics
// without opening the element.
inline constexpr DWORD STATFLAG_NONAME = 1;
inline constexpr DWORD STATFLAG_NOOPEN = 2;

inline constexpr DWORD STGC_DEFAULT = 0;
// Commit flags, combinable as bits.
inline constexpr DWORD STGC_OVERWRITE = 1;
inline constexpr DWORD STGC_ONLYIFCURRENT = 2;
inline constexpr DWORD STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4;
inline constexpr DWORD STGC_CONSOLIDATE = 8;

// Lock types for LockRegion and UnlockRegion, and for the bits of STATSTG.grfLocksSupported.
inline constexpr DWORD LOCK_WRITE = 1;
inline constexpr DWORD LOCK_EXCLUSIVE = 2;
inline constexpr DWORD LOCK_ONLYONCE = 4;

// The flags of MoveElementTo: move removes the source, copy keeps it.
inline constexpr DWORD STGMOVE_MOVE = 0;
inline constexpr DWORD STGMOVE_COPY = 1;

// What Stat and EnumElements report. With STATFLAG_DEFAULT, pwcsName is a
// task-memory string that the caller frees with CoTaskMemFree.
struct STATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    // Size in bytes of the stream or byte array.
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    // The access and sharing mode the element was opened with.
    DWORD grfMode;
    DWORD grfLocksSupported;
    // For a storage, the class recorded by SetClass.
    CLSID clsid;
    // The bits set through SetStateBits.
    DWORD grfStateBits;
    DWORD reserved;
};

using SNB = LPOLESTR*;

// Reads and writes at the current position. The count out-parameter reports how many bytes were
// actually moved.
struct ISequentialStream : IUnknown {
    static constexpr IID kIid{0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    // Protected and non-virtual: delete through an interface pointer does not compile, so objects
    // end through Release.
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    static constexpr IID kIid{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // The move is signed, so a stream can seek back from the current position or from the end.
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
    // Copies up to cb bytes from this stream's position to the target's position, and reports the
    // bytes read and written separately.
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                           ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;
    // A new stream over the same bytes with its own seek position.
    virtual HRESULT Clone(IStream** clone) = 0;

protected:
    ~IStream() = default;
};
using LPSTREAM = IStream*;

// A byte array addressed by offset, with no seek position. Each call names the offset it reads or
// writes.
struct ILockBytes : IUnknown {
    static constexpr IID kIid{0x0000000A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER cb) = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;

protected:
    ~ILockBytes() = default;
};

struct IEnumSTATSTG : IUnknown {
    static constexpr IID kIid{0x0000000D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // Fetches up to celt records and gives S_FALSE when fewer are left. Each fetched pwcsName
    // belongs to the caller.
    virtual HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSTATSTG** clone) = 0;

protected:
    ~IEnumSTATSTG() = default;
};

// A tree of named elements: streams are leaves and storages hold further elements.
struct IStorage : IUnknown {
    static constexpr IID kIid{0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                 IStream** stream) = 0;
    virtual HRESULT OpenStream(LPCOLESTR name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) = 0;
    virtual HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2,
                                  IStorage** storage) = 0;
    // exclude lists names of child elements to leave out of the opened storage.
    virtual HRESULT OpenStorage(LPCOLESTR name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                IStorage** storage) = 0;
    // The exclusion lists leave interfaces and named elements out of the copy into dest.
    virtual HRESULT CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* dest) = 0;
    virtual HRESULT MoveElementTo(LPCOLESTR name, IStorage* dest, LPCOLESTR newName, DWORD flags) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** e) = 0;
    virtual HRESULT DestroyElement(LPCOLESTR name) = 0;
    virtual HRESULT RenameElement(LPCOLESTR oldName, LPCOLESTR newName) = 0;
    virtual HRESULT SetElementTimes(LPCOLESTR name, const FILETIME* ctime, const FILETIME* atime,
                                    const FILETIME* mtime) = 0;
    // The class recorded here is what Stat reports in STATSTG.clsid.
    virtual HRESULT SetClass(REFCLSID clsid) = 0;
    // Only the bits set in mask change. The others keep their value.
    virtual HRESULT SetStateBits(DWORD stateBits, DWORD mask) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD statFlag) = 0;

protected:
    ~IStorage() = default;
};
using LPSTORAGE = IStorage*;

struct IPersist : IUnknown {
    static constexpr IID kIid{0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // The class identifier under which the object can be created again when its stored data is
    // loaded.
    virtual HRESULT GetClassID(CLSID* clsid) = 0;

protected:
    ~IPersist() = default;
};

struct IPersistStream : IPersist {
    static constexpr IID kIid{0x00000109, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    // S_OK when the object changed since it was last saved, S_FALSE when it did not.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    // clearDirty says whether a successful save resets IsDirty.
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    // An upper bound on the bytes Save will write.
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;

protected:
    ~IPersistStream() = default;
};

struct IPersistStorage : IPersist {
    static constexpr IID kIid{0x0000010A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT IsDirty() = 0;
    // Called instead of Load, on a storage the object starts empty.
    virtual HRESULT InitNew(IStorage* storage) = 0;
    virtual HRESULT Load(IStorage* storage) = 0;
    virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
    // Ends a Save: the object may write to its storage again, the new one when a storage is
    // passed.
    virtual HRESULT SaveCompleted(IStorage* storage) = 0;
    // The object releases its storage until SaveCompleted hands one back.
    virtual HRESULT HandsOffStorage() = 0;

protected:
    ~IPersistStorage() = default;
};

struct IPersistFile : IPersist {
    static constexpr IID kIid{0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(LPCOLESTR fileName, DWORD mode) = 0;
    // remember says whether fileName becomes the object's current file.
    virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;
    virtual HRESULT SaveCompleted(LPCOLESTR fileName) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* fileName) = 0;

protected:
    ~IPersistFile() = default;
};

// References to the kIid members, so IID_IStream and IStream::kIid are one object.
inline constexpr const IID& IID_ISequentialStream = ISequentialStream::kIid;
inline constexpr const IID& IID_IStream = IStream::kIid;
inline constexpr const IID& IID_ILockBytes = ILockBytes::kIid;
inline constexpr const IID& IID_IEnumSTATSTG = IEnumSTATSTG::kIid;
inline constexpr const IID& IID_IStorage = IStorage::kIid;
inline constexpr const IID& IID_IPersist = IPersist::kIid;
inline constexpr const IID& IID_IPersistStream = IPersistStream::kIid;
inline constexpr const IID& IID_IPersistStorage = IPersistStorage::kIid;
inline constexpr const IID& IID_IPersistFile = IPersistFile::kIid;
