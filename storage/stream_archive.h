// Archives over a COM IStream: CStreamArchive moves every value straight
// through the stream; CBufferedStreamArchive gathers writes in a heap buffer
// and hands them to the stream in large pieces.
#pragma once

#include <vector>

#include "platform/com/objidl.h"
#include "storage/archive.h"

// Positions and lengths are the low 32 bits of the stream's. A short read is
// STG_E_DOCFILECORRUPT, a short write STG_E_WRITEFAULT, any other failure
// the stream's result; with no stream every carrier call throws E_POINTER.
class CStreamArchive : public CArchiveBase {
public:
    CStreamArchive(int mode, IStream* stream);
    explicit CStreamArchive(int mode);
    CStreamArchive(const CStreamArchive& other);
    ~CStreamArchive() override;

    // Takes a reference on the new stream and drops the old one; null is allowed.
    virtual void SetStream(IStream* stream);
    IStream* GetStream() const { return m_pStream; }

    DWORD GetPosition() override;
    DWORD Seek(DWORD offset) override;
    // Failures are not examined: 0 when the stream cannot say.
    DWORD GetLength() override;
    void SetLength(DWORD length) override;
    std::unique_ptr<CArchiveBase> Clone() override;
    void WriteBytes(const void* buffer, DWORD count) override;
    DWORD ReadBytes(void* buffer, DWORD count) override;

protected:
    IStream* Stream() const;

private:
    IStream* m_pStream = nullptr;
};

// Always a store archive when built on a stream. The buffer holds 64 KiB; a
// single write larger than the buffer replaces it by one twice that size.
//
// Finish() writes the buffered bytes and throws when the stream refuses
// them; an owner that must know whether everything reached the stream calls
// it. The destructor writes what is still buffered but cannot report a
// failure (destructors never throw).
class CBufferedStreamArchive : public CStreamArchive {
public:
    static constexpr DWORD kBufferSize = 65536;

    explicit CBufferedStreamArchive(IStream* stream);
    explicit CBufferedStreamArchive(int mode);
    // Store mode: the copy starts with an empty buffer, so that bytes still
    // waiting in the source are written once, by the source. Load mode: the
    // buffer's contents are copied.
    CBufferedStreamArchive(const CBufferedStreamArchive& other);
    ~CBufferedStreamArchive() override;

    // Store mode: writes the buffered bytes to the stream and empties the
    // buffer. Load mode: nothing.
    void FlushBuffer();
    void Finish() { FlushBuffer(); }

    DWORD GetCapacity() const { return static_cast<DWORD>(m_buffer.size()); }
    DWORD GetCount() const { return m_nCount; }

    DWORD GetPosition() override;
    DWORD Seek(DWORD offset) override;
    DWORD GetLength() override;
    void SetLength(DWORD length) override;
    std::unique_ptr<CArchiveBase> Clone() override;
    void WriteBytes(const void* buffer, DWORD count) override;
    // Load mode, from the buffer only: min(count, capacity - position)
    // bytes. A store archive has nothing to read (0).
    DWORD ReadBytes(void* buffer, DWORD count) override;

private:
    std::vector<BYTE> m_buffer;  // capacity = size
    DWORD m_nCount = 0;  // store: bytes waiting; load: read position
};
