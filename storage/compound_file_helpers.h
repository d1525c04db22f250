// Free functions over structured storage: compound files plain, ciphered or
// compressed; their elements; COM objects saved into and loaded from
// elements; whole streams copied to and from files. Every function returns a
// result code and none throws.
//
// The ciphered and compressed files keep the compound file's image in
// memory while it is open and write the processed form to disk when the
// storage is released (see lock_bytes.h). Opening tells the forms apart by
// the compound-file signature: a plain file opens as it is.
#pragma once

#include <memory>
#include <string>

#include "platform/com/objidl.h"
#include "platform/win/types.h"

struct LockBytesOutcome;

// The storage modes the helpers use.
inline constexpr DWORD kStgModeReadElement = 0x10;     // STGM_READ | STGM_SHARE_EXCLUSIVE
inline constexpr DWORD kStgModeReadWrite = 0x12;       // STGM_READWRITE | STGM_SHARE_EXCLUSIVE
inline constexpr DWORD kStgModeReadFile = 0x20;        // STGM_READ | STGM_SHARE_DENY_WRITE
inline constexpr DWORD kStgModeCreate = 0x1012;        // STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE

// ---- elements (parent storage, name, out pointer)
// Opening retries once with the narrow form of the name (below) when the
// wide name is not found, and returns that second result.
HRESULT OpenStreamElement(IStorage* parent, LPCWSTR name, IStream** stream);
HRESULT OpenStorageElement(IStorage* parent, LPCWSTR name, IStorage** storage);
HRESULT CreateStreamElement(IStorage* parent, LPCWSTR name, IStream** stream);
HRESULT CreateStorageElement(IStorage* parent, LPCWSTR name, IStorage** storage);
// Names made by a build that passed ANSI names where wide ones belong: the
// name's Windows-1252 bytes, two to a UTF-16 unit (first byte low).
HRESULT CreateStreamElementNarrow(IStorage* parent, LPCSTR name, IStream** stream);
HRESULT CreateStorageElementNarrow(IStorage* parent, LPCSTR name, IStorage** storage);
// The narrow form of a name, as such builds stored it.
std::u16string NarrowElementName(const std::u16string& name);
std::u16string NarrowElementName(const char* ansiName);

// ---- compound files
HRESULT CreateCompoundFile(LPCWSTR path, IStorage** storage);
HRESULT OpenCompoundFile(LPCWSTR path, BOOL readOnly, IStorage** storage);
HRESULT OpenCompoundFileMode(LPCWSTR path, DWORD mode, IStorage** storage);
// A null or empty password makes a plain compound file.
HRESULT CreateEncryptedCompoundFile(LPCWSTR path, LPCWSTR password, IStorage** storage);
// A non-empty password opens a file that is not a plain compound file as a
// ciphered one; anything else opens plainly.
HRESULT OpenEncryptedCompoundFile(LPCWSTR path, BOOL readOnly, LPCWSTR password, IStorage** storage);
HRESULT CreatePackedCompoundFile(LPCWSTR path, IStorage** storage);
HRESULT OpenPackedCompoundFile(LPCWSTR path, BOOL readOnly, IStorage** storage);
// The same, handing out what became of the file when the storage went
// (lock_bytes.h); a plain compound file gives no outcome (null).
HRESULT CreateEncryptedCompoundFile(LPCWSTR path, LPCWSTR password, IStorage** storage,
                                    std::shared_ptr<LockBytesOutcome>* outcome);
HRESULT CreatePackedCompoundFile(LPCWSTR path, IStorage** storage, std::shared_ptr<LockBytesOutcome>* outcome);
// The compound file in a global block (a new one in an empty block); with
// deleteOnRelease the storage frees the block when it goes. A failure leaves
// the block with the caller, whatever the flag.
HRESULT OpenStorageOnGlobal(BOOL deleteOnRelease, HGLOBAL block, IStorage** storage);
HRESULT CreateFileStream(LPCWSTR path, BOOL readOnly, IStream** stream);

// ---- objects
HRESULT SaveObjectToStorage(IUnknown* object, IStorage* storage, BOOL sameAsLoad);
HRESULT SaveObjectToStorageElement(IUnknown* object, IStorage* parent, LPCWSTR name, BOOL sameAsLoad);
HRESULT SaveObjectToStream(IUnknown* object, IStream* stream);
HRESULT SaveObjectToStreamElement(IUnknown* object, IStorage* parent, LPCWSTR name);
HRESULT LoadObjectFromStorage(IStorage* storage, IUnknown* object);
HRESULT LoadObjectFromStream(IStream* stream, IUnknown* object);
HRESULT LoadObjectFromStorageElement(IUnknown* object, IStorage* parent, LPCWSTR name);
HRESULT LoadObjectFromStreamElement(IUnknown* object, IStorage* parent, LPCWSTR name);

// ---- copies (S_OK or the archive's code, possibly a positive Win32 code)
// The whole stream, from its start, into the file (truncated first).
HRESULT CopyStreamToFile(IStream* stream, LPCWSTR path);
// The whole file, at the stream's position.
HRESULT CopyFileToStream(LPCWSTR path, IStream* stream);
