// Compound files (structured storage): the entry points that create and
// open them on files and on lock bytes, the class-identifier helpers and the
// OLE save and load helpers for objects kept in storages and streams.
//
// Files are written in version 3 (512-byte sectors); versions 3 and 4 are
// read. A file opened or created for writing is written to a temporary file
// in the same folder, which replaces the original on Commit or on the final
// Release, so that a process that dies midway leaves the old file whole.
#pragma once

#include "platform/com/objidl.h"

// Files. The name is a path (UTF-16); modes are the STGM_ flags. A null name
// with STGM_CREATE | STGM_DELETEONRELEASE makes a temporary file.
HRESULT StgCreateDocfile(LPCOLESTR name, DWORD mode, DWORD reserved, IStorage** storage);
HRESULT StgOpenStorage(LPCOLESTR name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                       IStorage** storage);
// S_OK when the file holds a compound-file signature, S_FALSE when not,
// STG_E_FILENOTFOUND and the like when it cannot be read.
HRESULT StgIsStorageFile(LPCOLESTR name);

// Lock bytes: the compound file lies on a caller's ILockBytes, which the
// storage holds a reference to.
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD reserved, IStorage** storage);
HRESULT StgOpenStorageOnILockBytes(ILockBytes* lockBytes, IStorage* priority, DWORD mode, SNB exclude,
                                   DWORD reserved, IStorage** storage);
HRESULT StgIsStorageILockBytes(ILockBytes* lockBytes);
// Lock bytes that no one reads before the storage on them is committed (a
// file written once and then put in place) answer this interface, which
// has no methods of its own (not a Windows interface): a compound file
// created on them writes its tables and directory on Commit only, instead
// of after every change as it does for other lock bytes.
struct IUnreadUntilCommitLockBytes : IUnknown {
    static constexpr IID kIid{0xD2525331, 0x5DF3, 0x4791, {0xBA, 0xDC, 0x18, 0x1C, 0x0A, 0x4C, 0x0E, 0xC5}};

protected:
    ~IUnreadUntilCommitLockBytes() = default;
};

// Class identifiers: the storage's class (its directory entry) and a class
// identifier written at the current position of a stream (16 bytes).
HRESULT ReadClassStg(IStorage* storage, CLSID* clsid);
HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid);
HRESULT ReadClassStm(IStream* stream, CLSID* clsid);
HRESULT WriteClassStm(IStream* stream, REFCLSID clsid);

// Saving and recreating objects. OleSave writes the object's class into the
// storage and then has the object save itself; OleSaveToStream writes the
// class identifier followed by the object's data. OleLoad and
// OleLoadFromStream read the class and create the object only from the
// process's own class table (classes registered with CoRegisterClassObject
// or built in), never by loading a library named by the stored data; they
// then load it and hand back the interface asked for. The client site of
// OleLoad is accepted and ignored.
HRESULT OleSave(IPersistStorage* object, IStorage* storage, BOOL sameAsLoad);
HRESULT OleLoad(IStorage* storage, REFIID riid, IUnknown* clientSite, LPVOID* object);
HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);
HRESULT OleLoadFromStream(IStream* stream, REFIID riid, LPVOID* object);

// A lock bytes object on a file (not a Windows entry point): the bytes are
// read and written in place. mode: STGM_READ, STGM_READWRITE, with
// STGM_CREATE to create or truncate the file.
HRESULT CreateILockBytesOnFile(LPCOLESTR path, DWORD mode, ILockBytes** lockBytes);
