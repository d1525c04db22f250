/*
 * Implements the two IStream archives. CStreamArchive holds one counted reference on its stream
 * and turns each carrier call into a Seek, Stat, SetSize, Read or Write on it. It throws
 * CArchiveBaseException with the stream's result, or with a code for a short transfer.
 * CBufferedStreamArchive puts a byte vector in front of that. In store mode WriteBytes appends to
 * the vector and FlushBuffer hands the gathered bytes to the base WriteBytes, so position and
 * length add the waiting count to the stream's. In load mode m_nCount is a read cursor into the
 * vector, and reads, seeks and lengths make no stream call.
 */
#include "storage/stream_archive.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/taskmem.h"

// ---- CStreamArchive

CStreamArchive::CStreamArchive(int mode, IStream* stream) : CArchiveBase(mode)
{
    // m_pStream is still null here, so SetStream takes exactly one AddRef and has nothing to
    // release.
    SetStream(stream);
}

CStreamArchive::CStreamArchive(int mode) : CArchiveBase(mode) {}

CStreamArchive::CStreamArchive(const CStreamArchive& other) : CArchiveBase()
{
    // Copies the base archive's state. The clone test shows this carries the mode and the object
    // numbering.
    CopyState(other);
    // The copy starts with a null stream, so SetStream gives it a reference of its own that its
    // destructor releases independently of the source's.
    SetStream(other.m_pStream);
}

CStreamArchive::~CStreamArchive()
{
    if (m_pStream) m_pStream->Release();
}

void CStreamArchive::SetStream(IStream* stream)
{
    // Setting the same stream again returns early, so the reference count does not change.
    // Otherwise AddRef comes before Release, so the new stream is held before the old one can go.
    if (stream == m_pStream) return;
    if (stream) stream->AddRef();
    if (m_pStream) m_pStream->Release();
    m_pStream = stream;
}

IStream* CStreamArchive::Stream() const
{
    // Every carrier method reaches the stream through here, so an archive without a stream throws
    // E_POINTER instead of calling through null.
    if (!m_pStream) throw CArchiveBaseException(E_POINTER);
    return m_pStream;
}

DWORD CStreamArchive::GetPosition()
{
    ULARGE_INTEGER pos{};
    // A zero move from the current position reads the position without changing it. Only the low
    // 32 bits are returned.
    const HRESULT hr = Stream()->Seek(ToLargeInteger(0), STREAM_SEEK_CUR, &pos);
    if (FAILED(hr)) throw CArchiveBaseException(hr);
    return pos.u.LowPart;
}

DWORD CStreamArchive::Seek(DWORD offset)
{
    ULARGE_INTEGER pos{};
    const HRESULT hr = Stream()->Seek(ToLargeInteger(offset), STREAM_SEEK_SET, &pos);
    if (FAILED(hr)) throw CArchiveBaseException(hr);
    return pos.u.LowPart;
}

DWORD CStreamArchive::GetLength()
{
    STATSTG stat{};
    // STATFLAG_NONAME asks for no name; the free still runs if a stream fills pwcsName anyway.
    if (FAILED(Stream()->Stat(&stat, STATFLAG_NONAME))) return 0;
    if (stat.pwcsName) CoTaskMemFree(stat.pwcsName);
    return stat.cbSize.u.LowPart;
}

void CStreamArchive::SetLength(DWORD length)
{
    Stream()->SetSize(ToULargeInteger(length));
}

std::unique_ptr<CArchiveBase> CStreamArchive::Clone()
{
    try {
        // The copy shares the stream through its reference count. Only allocation failure becomes
        // E_OUTOFMEMORY; other exceptions pass through.
        return std::make_unique<CStreamArchive>(*this);
    } catch (const std::bad_alloc&) {
        throw CArchiveBaseException(E_OUTOFMEMORY);
    }
}

void CStreamArchive::WriteBytes(const void* buffer, DWORD count)
{
    ULONG written = 0;
    const HRESULT hr = Stream()->Write(buffer, count, &written);
    if (FAILED(hr)) throw CArchiveBaseException(hr);
    // A Write that succeeds but moves fewer bytes than asked still throws, so a partial write
    // never passes unnoticed.
    if (written < count) throw CArchiveBaseException(STG_E_WRITEFAULT);
}

DWORD CStreamArchive::ReadBytes(void* buffer, DWORD count)
{
    ULONG read = 0;
    const HRESULT hr = Stream()->Read(buffer, count, &read);
    if (FAILED(hr)) throw CArchiveBaseException(hr);
    // Whenever this returns, it has read exactly count bytes.
    if (read < count) throw CArchiveBaseException(STG_E_DOCFILECORRUPT);
    return read;
}

// ---- CBufferedStreamArchive

namespace {

std::vector<BYTE> MakeBuffer(std::size_t size)
{
    try {
        // Both bad_alloc and length_error (a size beyond max_size) become E_OUTOFMEMORY, so
        // callers see one exception type.
        return std::vector<BYTE>(size);
    } catch (const std::bad_alloc&) {
        throw CArchiveBaseException(E_OUTOFMEMORY);
    } catch (const std::length_error&) {
        throw CArchiveBaseException(E_OUTOFMEMORY);
    }
}

} // namespace

CBufferedStreamArchive::CBufferedStreamArchive(IStream* stream)
    : CStreamArchive(store, stream), m_buffer(MakeBuffer(kBufferSize))
{
}

// Built without a buffer (capacity 0). The first WriteBytes of, say, 10 bytes allocates a 20-byte
// buffer.
CBufferedStreamArchive::CBufferedStreamArchive(int mode) : CStreamArchive(mode) {}

CBufferedStreamArchive::CBufferedStreamArchive(const CBufferedStreamArchive& other)
    : CStreamArchive(other), m_buffer(MakeBuffer(other.m_buffer.size()))
{
    if (IsStoring()) {
        m_nCount = 0;
    } else {
        m_nCount = other.m_nCount;
        // The whole vector is copied, not just m_nCount bytes, because in load mode m_nCount is a
        // position and the bytes after it are still to be read.
        std::copy(other.m_buffer.begin(), other.m_buffer.end(), m_buffer.begin());
    }
}

CBufferedStreamArchive::~CBufferedStreamArchive()
{
    try {
        FlushBuffer();
    } catch (...) {
        // Nobody to tell: owners that must know call Finish() first.
    }
}

void CBufferedStreamArchive::FlushBuffer()
{
    // In load mode m_nCount is a cursor, not pending bytes, so nothing is written.
    if (!IsStoring() || m_nCount == 0) return;
    const DWORD n = m_nCount;
    // Emptied first: a failed write is reported once and not repeated.
    m_nCount = 0;
    CStreamArchive::WriteBytes(m_buffer.data(), n);
}

DWORD CBufferedStreamArchive::GetPosition()
{
    if (!IsStoring()) return m_nCount;
    // Waiting bytes count as already written: a stream position of 100 plus 30 buffered bytes
    // gives 130.
    return CStreamArchive::GetPosition() + m_nCount;
}

DWORD CBufferedStreamArchive::Seek(DWORD offset)
{
    if (!IsStoring()) {
        m_nCount = offset;
        return offset;
    }
    // Flushing first writes the waiting bytes at the old position; seeking first would land them
    // at the new one.
    FlushBuffer();
    return CStreamArchive::Seek(offset);
}

DWORD CBufferedStreamArchive::GetLength()
{
    if (!IsStoring()) return GetCapacity();
    const DWORD size = CStreamArchive::GetLength();
    const DWORD end = CStreamArchive::GetPosition() + m_nCount;
    // The stream may already be longer than position plus waiting bytes, for example after a seek
    // back: size 500, position 100 and 30 waiting gives 500.
    return std::max(size, end);
}

void CBufferedStreamArchive::SetLength(DWORD length)
{
    if (!IsStoring()) return;
    FlushBuffer();
    CStreamArchive::SetLength(length);
}

std::unique_ptr<CArchiveBase> CBufferedStreamArchive::Clone()
{
    try {
        return std::make_unique<CBufferedStreamArchive>(*this);
    } catch (const std::bad_alloc&) {
        throw CArchiveBaseException(E_OUTOFMEMORY);
    }
}

void CBufferedStreamArchive::WriteBytes(const void* buffer, DWORD count)
{
    if (count == 0) return;
    // Widening to size_t keeps the sum from wrapping in DWORD. Example: 65530 waiting plus 10 new
    // exceeds 65536, so the 65530 go to the stream and the 10 start the buffer again at 0.
    if (static_cast<std::size_t>(m_nCount) + count > m_buffer.size()) {
        if (IsStoring()) FlushBuffer();
        // A write larger than the whole buffer gets one twice its size (100000 bytes gives
        // 200000), so it always fits after the flush.
        if (count > m_buffer.size()) m_buffer = MakeBuffer(static_cast<std::size_t>(count) * 2);
        m_nCount = 0;
    }
    std::memcpy(m_buffer.data() + m_nCount, buffer, count);
    m_nCount += count;
}

DWORD CBufferedStreamArchive::ReadBytes(void* buffer, DWORD count)
{
    // A store archive's buffer holds bytes on their way out, nothing to read.
    if (IsStoring()) return 0;
    // A position set beyond the buffer by Seek has nothing left to read.
    const DWORD at = std::min<DWORD>(m_nCount, GetCapacity());
    // at was clamped, so the subtraction cannot underflow. With capacity 65536, cursor 65530 and
    // count 10, 6 bytes are copied.
    const DWORD n = std::min<DWORD>(count, GetCapacity() - at);
    if (n > 0) std::memcpy(buffer, m_buffer.data() + at, n);
    // This also pulls a cursor that Seek put past capacity back to capacity.
    m_nCount = at + n;
    return n;
}
