/*
 * Gives callers one place to name, create and open compound-file elements and files, to save and
 * load OLE objects in them, and to copy between a stream and a file. Ciphered and packed files are
 * made on CIdeaLockBytes or CLzhLockBytes through two templates that Discard the lock bytes on
 * every failure. The password reaches the ciphering lock bytes only through the global
 * IdeaKeyPassword, which is set just before they are made. Element lookups retry with a name
 * packed from ANSI bytes, the form that the Narrow create functions write.
 */
#include "storage/compound_file_helpers.h"

#include <algorithm>
#include <vector>

#include "platform/mem/file_stream.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/stg/stg.h"
#include "platform/win/text.h"
#include "storage/archive.h"
#include "storage/file_archive.h"
#include "storage/lock_bytes.h"
#include "storage/stream_archive.h"

namespace {

// Both copies move at most this many bytes per read or write: a 150000-byte copy goes as 65536,
// 65536 and 18928.
constexpr DWORD kCopyPiece = 1u << 16;

// Lock bytes on a caller's global block that free it on their release only
// once a storage was made on them, so that a failed open or create leaves
// the block with the caller.
class HandedOverLockBytes final : public com::ComObject<HandedOverLockBytes, CForwardingLockBytes> {
public:
    HandedOverLockBytes(ComPtr<ILockBytes> inner, HGLOBAL block) : m_block(block) { m_inner = std::move(inner); }
    // Drops its reference to the inner lock bytes before the block is freed, so this object never
    // holds them over a freed block; without Arm, the block stays the caller's.
    ~HandedOverLockBytes() override
    {
        m_inner.Reset();
        if (m_armed) GlobalFree(m_block);
    }
    // OpenStorageOnGlobal calls this only after a storage was made, and only when the caller asked
    // for delete on release.
    void Arm() { m_armed = true; }

private:
    HGLOBAL m_block;
    bool m_armed = false;
};

template <class LockBytes>
HRESULT CreateOnLockBytes(LPCWSTR path, IStorage** storage, std::shared_ptr<LockBytesOutcome>* outcome)
{
    ComPtr<LockBytes> lockBytes;
    HRESULT hr = LockBytes::CreateInstance(lockBytes);
    if (FAILED(hr)) return hr;
    hr = lockBytes->InitNew(path);
    if (FAILED(hr)) {
        lockBytes->Discard();
        return hr;
    }
    // The outcome is handed to the lock bytes before the storage is created on them; the caller's
    // pointer gets it only on success and otherwise keeps what the public callers reset it to.
    std::shared_ptr<LockBytesOutcome> followed;
    if (outcome) {
        try {
            followed = std::make_shared<LockBytesOutcome>();
        } catch (const std::bad_alloc&) {
            lockBytes->Discard();
            return E_OUTOFMEMORY;
        }
        lockBytes->SetOutcome(followed);
    }
    hr = StgCreateDocfileOnILockBytes(lockBytes.Get(), kStgModeCreate, 0, storage);
    if (FAILED(hr)) {
        // No file for a create that did not happen.
        lockBytes->Discard();
        return hr;
    }
    if (outcome) *outcome = std::move(followed);
    return S_OK;
}

template <class LockBytes> HRESULT OpenOnLockBytes(LPCWSTR path, BOOL readOnly, IStorage** storage)
{
    ComPtr<LockBytes> lockBytes;
    HRESULT hr = LockBytes::CreateInstance(lockBytes);
    if (FAILED(hr)) return hr;
    hr = lockBytes->Open(path, readOnly);
    if (FAILED(hr)) {
        lockBytes->Discard();
        return hr;
    }
    // A read-only open here uses kStgModeReadElement, where OpenCompoundFile uses
    // kStgModeReadFile.
    hr = StgOpenStorageOnILockBytes(lockBytes.Get(), nullptr, readOnly ? kStgModeReadElement : kStgModeReadWrite,
                                    nullptr, 0, storage);
    // A file that does not open as a compound file (a wrong password, a
    // damaged file) is left as it is.
    if (FAILED(hr)) lockBytes->Discard();
    return hr;
}

// Only S_OK counts, so S_FALSE, a missing path and an unreadable one all send the callers down the
// lock-bytes path.
bool IsPlainCompoundFile(LPCWSTR path) { return StgIsStorageFile(path) == S_OK; }

}  // namespace

// ---- elements

std::u16string NarrowElementName(const char* ansiName)
{
    std::u16string name;
    if (!ansiName) return name;
    // Adds a terminating zero, pads to an even count and pairs the bytes low byte first into
    // UTF-16 units, stopping at the first zero unit: "abc" gives 0x6261, 0x0063; "ab" gives 0x6261
    // only; "" and null give an empty name.
    std::string bytes(ansiName);
    bytes.push_back('\0');
    if (bytes.size() % 2) bytes.push_back('\0');
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0) break;
        name.push_back(unit);
    }
    return name;
}

std::u16string NarrowElementName(const std::u16string& name)
{
    // The name is first turned into ANSI bytes, which are then packed two to a unit as above.
    return NarrowElementName(Utf16ToAnsi(name).c_str());
}

HRESULT OpenStreamElement(IStorage* parent, LPCWSTR name, IStream** stream)
{
    if (!parent || !name) return E_INVALIDARG;
    const HRESULT hr = parent->OpenStream(name, nullptr, kStgModeReadElement, 0, stream);
    // Any failure, not only a missing element, leads to the retry under the packed name, and the
    // retry's result replaces the first one.
    if (SUCCEEDED(hr)) return hr;
    const std::u16string narrow = NarrowElementName(std::u16string(name));
    // An empty packed name cannot be looked up, so the first failure is returned.
    if (narrow.empty()) return hr;
    return parent->OpenStream(narrow.c_str(), nullptr, kStgModeReadElement, 0, stream);
}

HRESULT OpenStorageElement(IStorage* parent, LPCWSTR name, IStorage** storage)
{
    if (!parent || !name) return E_INVALIDARG;
    const HRESULT hr = parent->OpenStorage(name, nullptr, kStgModeReadElement, nullptr, 0, storage);
    if (SUCCEEDED(hr)) return hr;
    const std::u16string narrow = NarrowElementName(std::u16string(name));
    if (narrow.empty()) return hr;
    return parent->OpenStorage(narrow.c_str(), nullptr, kStgModeReadElement, nullptr, 0, storage);
}

HRESULT CreateStreamElement(IStorage* parent, LPCWSTR name, IStream** stream)
{
    if (!parent) return E_INVALIDARG;
    return parent->CreateStream(name, kStgModeCreate, 0, 0, stream);
}

HRESULT CreateStorageElement(IStorage* parent, LPCWSTR name, IStorage** storage)
{
    if (!parent) return E_INVALIDARG;
    return parent->CreateStorage(name, kStgModeCreate, 0, 0, storage);
}

HRESULT CreateStreamElementNarrow(IStorage* parent, LPCSTR name, IStream** stream)
{
    if (!parent || !name) return E_INVALIDARG;
    // Writes the packed name, which OpenStreamElement and OpenStorageElement find through their
    // retry when the wide name they are given turns into these same ANSI bytes.
    return parent->CreateStream(NarrowElementName(name).c_str(), kStgModeCreate, 0, 0, stream);
}

HRESULT CreateStorageElementNarrow(IStorage* parent, LPCSTR name, IStorage** storage)
{
    if (!parent || !name) return E_INVALIDARG;
    return parent->CreateStorage(NarrowElementName(name).c_str(), kStgModeCreate, 0, 0, storage);
}

// ---- compound files

HRESULT CreateCompoundFile(LPCWSTR path, IStorage** storage)
{
    return StgCreateDocfile(path, kStgModeCreate, 0, storage);
}

HRESULT OpenCompoundFile(LPCWSTR path, BOOL readOnly, IStorage** storage)
{
    return StgOpenStorage(path, nullptr, readOnly ? kStgModeReadFile : kStgModeReadWrite, nullptr, 0, storage);
}

HRESULT OpenCompoundFileMode(LPCWSTR path, DWORD mode, IStorage** storage)
{
    return StgOpenStorage(path, nullptr, mode, nullptr, 0, storage);
}

HRESULT CreateEncryptedCompoundFile(LPCWSTR path, LPCWSTR password, IStorage** storage,
                                    std::shared_ptr<LockBytesOutcome>* outcome)
{
    if (outcome) outcome->reset();
    // A null or empty password makes a plain compound file, and the outcome stays empty.
    if (!password || !*password) return StgCreateDocfile(path, kStgModeCreate, 0, storage);
    try {
        // The assignment can throw std::bad_alloc, which is reported before any lock bytes exist.
        IdeaKeyPassword = password;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return CreateOnLockBytes<CIdeaLockBytes>(path, storage, outcome);
}

HRESULT CreateEncryptedCompoundFile(LPCWSTR path, LPCWSTR password, IStorage** storage)
{
    return CreateEncryptedCompoundFile(path, password, storage, nullptr);
}

HRESULT OpenEncryptedCompoundFile(LPCWSTR path, BOOL readOnly, LPCWSTR password, IStorage** storage)
{
    // A file that already opens as a plain compound file is opened plainly, even when a password
    // is given.
    if (password && *password && !IsPlainCompoundFile(path)) {
        try {
            IdeaKeyPassword = password;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return OpenOnLockBytes<CIdeaLockBytes>(path, readOnly, storage);
    }
    return OpenCompoundFile(path, readOnly, storage);
}

HRESULT CreatePackedCompoundFile(LPCWSTR path, IStorage** storage, std::shared_ptr<LockBytesOutcome>* outcome)
{
    if (outcome) outcome->reset();
    return CreateOnLockBytes<CLzhLockBytes>(path, storage, outcome);
}

HRESULT CreatePackedCompoundFile(LPCWSTR path, IStorage** storage)
{
    return CreatePackedCompoundFile(path, storage, nullptr);
}

HRESULT OpenPackedCompoundFile(LPCWSTR path, BOOL readOnly, IStorage** storage)
{
    // As with ciphered files, a plain compound file is opened directly, and anything else goes
    // through CLzhLockBytes.
    if (!IsPlainCompoundFile(path)) return OpenOnLockBytes<CLzhLockBytes>(path, readOnly, storage);
    return OpenCompoundFile(path, readOnly, storage);
}

HRESULT OpenStorageOnGlobal(BOOL deleteOnRelease, HGLOBAL block, IStorage** storage)
{
    if (!storage) return E_POINTER;
    *storage = nullptr;
    if (!block) return E_INVALIDARG;
    ComPtr<ILockBytes> inner;
    // FALSE keeps the inner lock bytes from ever freeing the block, leaving that to the wrapper's
    // Arm.
    HRESULT hr = CreateILockBytesOnHGlobal(block, FALSE, inner.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<HandedOverLockBytes> lockBytes;
    try {
        lockBytes = HandedOverLockBytes::Make(std::move(inner), block);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // A block with bytes is opened as an existing compound file; an empty one gets a new compound
    // file.
    if (GlobalSize(block) > 0)
        hr = StgOpenStorageOnILockBytes(lockBytes.Get(), nullptr, kStgModeReadWrite, nullptr, 0, storage);
    else
        hr = StgCreateDocfileOnILockBytes(lockBytes.Get(), kStgModeCreate, 0, storage);
    // On failure the wrapper is released unarmed, so the block is left with the caller.
    if (FAILED(hr)) return hr;
    // The Flush result is ignored; the storage already exists at this point.
    lockBytes->Flush();
    // The storage holds the wrapper, so an armed block is freed when the last reference to the
    // wrapper goes.
    if (deleteOnRelease) lockBytes->Arm();
    return S_OK;
}

HRESULT CreateFileStream(LPCWSTR path, BOOL readOnly, IStream** stream)
{
    // A writable stream gets kStgModeCreate, the mode the create functions here pass, rather than
    // kStgModeReadWrite.
    return SHCreateStreamOnFileW(path, readOnly ? kStgModeReadFile : kStgModeCreate, stream);
}

// ---- objects

HRESULT SaveObjectToStorage(IUnknown* object, IStorage* storage, BOOL sameAsLoad)
{
    if (!object) return E_INVALIDARG;
    ComPtr<IPersistStorage> persist;
    HRESULT hr = object->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(persist.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    return OleSave(persist.Get(), storage, sameAsLoad);
}

HRESULT SaveObjectToStorageElement(IUnknown* object, IStorage* parent, LPCWSTR name, BOOL sameAsLoad)
{
    ComPtr<IStorage> element;
    const HRESULT hr = CreateStorageElement(parent, name, element.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    return SaveObjectToStorage(object, element.Get(), sameAsLoad);
}

HRESULT SaveObjectToStream(IUnknown* object, IStream* stream)
{
    if (!object) return E_INVALIDARG;
    ComPtr<IPersistStream> persist;
    HRESULT hr = object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    return OleSaveToStream(persist.Get(), stream);
}

HRESULT SaveObjectToStreamElement(IUnknown* object, IStorage* parent, LPCWSTR name)
{
    ComPtr<IStream> element;
    const HRESULT hr = CreateStreamElement(parent, name, element.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    return SaveObjectToStream(object, element.Get());
}

HRESULT LoadObjectFromStorage(IStorage* storage, IUnknown* object)
{
    if (!object) return E_INVALIDARG;
    if (!storage) return E_INVALIDARG;
    ComPtr<IPersistStorage> persist;
    HRESULT hr = object->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(persist.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    CLSID clsid{};
    // The class id is read only as a check that the storage carries one; its value is not compared
    // with the object's.
    hr = ReadClassStg(storage, &clsid);
    if (FAILED(hr)) return hr;
    return persist->Load(storage);
}

HRESULT LoadObjectFromStream(IStream* stream, IUnknown* object)
{
    if (!object || !stream) return E_INVALIDARG;
    ComPtr<IPersistStream> persist;
    HRESULT hr = object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    CLSID clsid{};
    // ReadClassStm consumes the class id at the stream's position, so Load starts on the data that
    // follows it, the layout OleSaveToStream writes.
    hr = ReadClassStm(stream, &clsid);
    if (FAILED(hr)) return hr;
    return persist->Load(stream);
}

HRESULT LoadObjectFromStorageElement(IUnknown* object, IStorage* parent, LPCWSTR name)
{
    ComPtr<IStorage> element;
    const HRESULT hr = OpenStorageElement(parent, name, element.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    return LoadObjectFromStorage(element.Get(), object);
}

HRESULT LoadObjectFromStreamElement(IUnknown* object, IStorage* parent, LPCWSTR name)
{
    ComPtr<IStream> element;
    const HRESULT hr = OpenStreamElement(parent, name, element.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    return LoadObjectFromStream(element.Get(), object);
}

// ---- copies

HRESULT CopyStreamToFile(IStream* stream, LPCWSTR path)
{
    if (!stream || !path) return E_INVALIDARG;
    // The archive calls return nothing checked here; the lambda runs inside CatchArchiveCode,
    // whose result is the caller's.
    return CatchArchiveCode([&]() -> HRESULT {
        STATSTG stat{};
        HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
        if (FAILED(hr)) return hr;
        // The file write takes its size as a DWORD, so a stream over 4 GiB - 1 is refused before
        // anything is read.
        if (stat.cbSize.QuadPart > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
        LARGE_INTEGER start{};
        // The copy starts at the stream's beginning whatever its position; the position is left at
        // the stream's end.
        hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
        if (FAILED(hr)) return hr;
        // All of it first: a stream that fails part-way leaves the file as it was.
        CStreamArchive in(CArchiveBase::load, stream);
        std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
        for (size_t done = 0; done < bytes.size();) {
            const DWORD n = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, kCopyPiece));
            in.Read(bytes.data() + done, n);
            done += n;
        }
        // The file is opened only after every read succeeded; an empty stream still opens the file
        // but writes nothing to it.
        CFileArchive out(path, CArchiveBase::store, true);
        if (!bytes.empty()) out.Write(bytes.data(), static_cast<DWORD>(bytes.size()));
        return S_OK;
    });
}

HRESULT CopyFileToStream(LPCWSTR path, IStream* stream)
{
    if (!stream || !path) return E_INVALIDARG;
    return CatchArchiveCode([&]() -> HRESULT {
        CFileArchive in(path, CArchiveBase::load, false);
        CStreamArchive out(CArchiveBase::store, stream);
        // The length is taken as a DWORD, and the buffer holds at most one piece; an empty file
        // gets an empty buffer and skips the loop.
        const DWORD size = in.GetLength();
        in.Seek(0);
        std::vector<BYTE> piece(std::min<DWORD>(size, kCopyPiece));
        for (DWORD left = size; left > 0;) {
            const DWORD n = std::min<DWORD>(left, kCopyPiece);
            in.Read(piece.data(), n);
            // Writes go to the stream's current position, which is not sought first, and are
            // interleaved with the reads, so a failure part-way leaves the pieces already written
            // in the stream.
            out.Write(piece.data(), n);
            left -= n;
        }
        return S_OK;
    });
}
