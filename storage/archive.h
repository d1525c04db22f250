// The archive: a typed, little-endian serialisation channel in one direction
// (store or load) over a byte carrier that a derived class supplies. The
// stream form is described in docs/formats/archive-stream.md.
//
// Every failure is thrown as CArchiveBaseException. Reads never deliver half
// a value: a carrier that runs out of bytes makes the read throw. Counts
// read from the data (strings, global blocks) allocate only as the bytes
// actually arrive, so a hostile count cannot make the reader reserve memory
// the input does not hold.
#pragma once

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "platform/com/objidl.h"
#include "platform/com/unknwn.h"
#include "platform/win/errors.h"
#include "platform/win/guid.h"
#include "platform/win/types.h"

class CPersistObj;
struct ObjectInfo;

// 0x8007000D: malformed data (an unknown object tag, a bad back reference).
inline constexpr HRESULT E_ARCHIVE_INVALIDDATA = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// One 32-bit code: a COM result code or a Win32 error code (positive).
class CArchiveBaseException : public std::exception {
public:
    explicit CArchiveBaseException(HRESULT code) noexcept : m_code(code) {}
    HRESULT GetCode() const noexcept { return m_code; }
    const char* what() const noexcept override { return "archive failure"; }

    HRESULT m_code;
};

// Stored data newer than the class that reads it (always STG_E_OLDDLL).
class CArchiveBaseVersionException : public CArchiveBaseException {
public:
    CArchiveBaseVersionException(HRESULT code, WORD storedMajor, WORD storedMinor) noexcept
        : CArchiveBaseException(code), m_major(storedMajor), m_minor(storedMinor)
    {
    }
    const char* what() const noexcept override { return "archive data newer than its class"; }

    WORD m_major;
    WORD m_minor;
};

class CArchiveBase {
public:
    enum Mode : int { store = 1, load = 2 };

    explicit CArchiveBase(int mode);
    CArchiveBase();
    virtual ~CArchiveBase();
    CArchiveBase& operator=(const CArchiveBase&) = delete;

    // For an archive built without a mode: gives it the mode and a fresh
    // object table.
    void SetMode(int mode);
    // Mode, next index and a copy of the object table (not of the objects).
    void CopyState(const CArchiveBase& other);
    bool IsStoring() const;
    bool IsLoading() const;
    int GetMode() const;

    // ---- writing
    virtual void Write(const BYTE& value);
    virtual void Write(const char& value);
    virtual void WriteGuid(const GUID& value);
    // uint32 byte count, then the bytes of the block.
    virtual void WriteGlobal(const HGLOBAL& block);
    virtual void WriteObject(const CPersistObj* object);
    // uint32 count of UTF-16 units, then the units; no terminator.
    virtual void WriteString(LPCWSTR text);
    virtual void Write(const void* buffer, DWORD count);
    virtual void Write(const DWORD& value);
    virtual void Write(const double& value);
    virtual void WriteString(const std::u16string& text);
    virtual void Write(const float& value);
    virtual void Write(const int& value);
    virtual void Write(const WORD& value);
    virtual void Write(const SHORT& value);
    virtual void Write(const bool& value);
    // A COM object with IPersistStorage, as a global block holding the
    // compound-file image it saves itself into.
    virtual void WriteStorageObject(IUnknown* object);

    // ---- reading
    virtual void Read(BYTE& value);
    virtual void Read(char& value);
    virtual void ReadGuid(GUID& value);
    // A new GMEM_MOVEABLE | GMEM_ZEROINIT block; the caller owns it. On a
    // failure `block` is left as it was and nothing is allocated.
    virtual void ReadGlobal(HGLOBAL& block);
    // Yields null, a new object (owned by the caller) or one read before
    // (a back reference). A new object whose reading fails is destroyed.
    virtual void ReadObject(CPersistObj*& object);
    // Copies the text and a terminator into `buffer` of `capacity` units;
    // a text that does not fit throws HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER).
    virtual void ReadString(LPWSTR buffer, std::size_t capacity);
    // Exactly `count` bytes; returns count.
    virtual DWORD Read(void* buffer, DWORD count);
    virtual void Read(DWORD& value);
    virtual void Read(double& value);
    virtual void ReadString(std::u16string& text);
    virtual void Read(float& value);
    virtual void Read(int& value);
    virtual void Read(WORD& value);
    virtual void Read(SHORT& value);
    virtual void Read(bool& value);
    // Recreates the object from the process's own class table only.
    virtual void ReadStorageObject(IUnknown** object);

    // Objects of one kind: a stored object (new or back reference) that is
    // not a T is refused with E_ARCHIVE_INVALIDDATA before it reads anything.
    // `created` tells a new object (the caller owns it) from a back
    // reference (owned by whoever took it first), so that a reader can take
    // ownership safely whatever the data says.
    template <class T>
    void ReadObjectAs(T*& object, bool* created = nullptr)
    {
        CPersistObj* p = nullptr;
        ReadObjectChecked(
            p, [](const CPersistObj* o) { return dynamic_cast<const T*>(o) != nullptr; }, created);
        object = dynamic_cast<T*>(p);
    }
    using ObjectFilter = bool (*)(const CPersistObj*);
    void ReadObjectChecked(CPersistObj*& object, ObjectFilter accept, bool* created = nullptr);

    // ---- the carrier
    virtual DWORD GetPosition() = 0;
    virtual DWORD Seek(DWORD offset) = 0;
    virtual DWORD GetLength() = 0;
    virtual void SetLength(DWORD length) = 0;
    // A second archive on the same carrier with a copy of this one's state.
    virtual std::unique_ptr<CArchiveBase> Clone() = 0;
    virtual void WriteBytes(const void* buffer, DWORD count) = 0;
    // Up to `count` bytes; the number delivered.
    virtual DWORD ReadBytes(void* buffer, DWORD count) = 0;

protected:
    CArchiveBase(const CArchiveBase&) = delete;
    // The code a typed read throws when the carrier delivers fewer bytes
    // than asked without throwing itself.
    virtual HRESULT ShortReadCode() const { return STG_E_DOCFILECORRUPT; }
    // ReadBytes that must deliver everything.
    void ReadExact(void* buffer, DWORD count);

private:
    struct State;
    std::unique_ptr<State> m_state;

    void ReadUnits(std::u16string& text, DWORD count);
};

// Runs `run` (which returns a result) and turns an archive failure into
// its code and an allocation failure into E_OUTOFMEMORY: the form of the
// library's file-level operations, which report and never throw.
template <class F> HRESULT CatchArchiveCode(F&& run) noexcept
{
    try {
        return run();
    } catch (const CArchiveBaseException& e) {
        return e.GetCode();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Reads the storage's class identifier, creates that class from the
// process's own class table (never a library named by the data), loads it
// from the storage and hands out its IUnknown.
HRESULT CreateObjectFromStorage(IStorage* storage, IUnknown** object);
