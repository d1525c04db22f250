// What the streams and lock bytes of this library share: the copy loop
// behind IStream::CopyTo, Seek's arithmetic, and the checks of arguments that
// every implementation makes alike.
#pragma once

#include "platform/com/objidl.h"

namespace memstream {

// The size of the pieces that pass through memory.
inline constexpr ULONG kChunk = 64 * 1024;

// Reads up to cb bytes from source at its position and writes them to target
// at its position, in pieces of at most `chunk` bytes. It stops at the end of
// the source; a short write gives STG_E_MEDIUMFULL. The counts are reported
// (when asked for) also on failure. A chunk as large as the whole range
// reads everything before writing, for a target that shares the source's
// bytes.
HRESULT CopyRange(IStream* source, IStream* target, ULONGLONG cb, ULONG chunk, ULARGE_INTEGER* pcbRead,
                  ULARGE_INTEGER* pcbWritten);

// The start of every CopyTo: zero counts (when asked for), and
// STG_E_INVALIDPOINTER without a target.
HRESULT BeginCopyTo(IStream* target, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten);

// Stat's arguments: STG_E_INVALIDPOINTER without a STATSTG, STG_E_INVALIDFLAG
// for flags other than STATFLAG_NONAME and STATFLAG_NOOPEN.
HRESULT CheckStatArgs(const STATSTG* stat, DWORD flag);

// How far a stream's Seek may go: the position may lie past the end, but not
// beyond `farthest` (STG_E_INVALIDFUNCTION) nor before the start
// (`beforeStart`).
struct SeekLimits {
    ULONGLONG farthest;
    HRESULT beforeStart;
};

// The position `move` away from `base`, within the limits.
HRESULT SeekFrom(ULONGLONG base, LONGLONG move, const SeekLimits& limits, ULONGLONG* target);

// IStream::Seek on a stream at `position`, which it moves on success.
// `sizeOf(ULONGLONG*)` gives the stream's size, for STREAM_SEEK_END only; an
// unknown origin is STG_E_INVALIDFUNCTION.
template <class SizeOf>
HRESULT Seek(ULONGLONG& position, LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition,
             const SeekLimits& limits, SizeOf sizeOf)
{
    ULONGLONG base = 0;
    switch (origin) {
    case STREAM_SEEK_SET:
        break;
    case STREAM_SEEK_CUR:
        base = position;
        break;
    case STREAM_SEEK_END:
        if (const HRESULT hr = sizeOf(&base); FAILED(hr)) return hr;
        break;
    default:
        return STG_E_INVALIDFUNCTION;
    }
    ULONGLONG target = 0;
    if (const HRESULT hr = SeekFrom(base, move.QuadPart, limits, &target); FAILED(hr)) return hr;
    position = target;
    if (newPosition) newPosition->QuadPart = target;
    return S_OK;
}

} // namespace memstream
