/*
 * Shared helpers for the memory streams: CopyRange moves bytes from one IStream to another through
 * one buffer, BeginCopyTo and CheckStatArgs make the argument checks, and SeekFrom does the
 * bounded arithmetic that the Seek template calls.
 */
#include "platform/mem/stream_common.h"

#include <algorithm>
#include <new>
#include <vector>

namespace memstream {

HRESULT CopyRange(IStream* source, IStream* target, ULONGLONG cb, ULONG chunk, ULARGE_INTEGER* pcbRead,
                  ULARGE_INTEGER* pcbWritten)
{
    ULONGLONG totalRead = 0;
    ULONGLONG totalWritten = 0;
    HRESULT hr = S_OK;
    std::vector<BYTE> buffer;
    try {
        // The buffer is no larger than the range: copying 10 bytes with chunk 65536 allocates 10
        // bytes, and a chunk of 0 still gets one. If allocation fails, the loop is skipped and
        // zero counts are reported.
        buffer.resize(static_cast<std::size_t>(std::min<ULONGLONG>(cb, std::max<ULONG>(chunk, 1))));
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    while (SUCCEEDED(hr) && totalRead < cb) {
        const auto want = static_cast<ULONG>(std::min<ULONGLONG>(cb - totalRead, buffer.size()));
        ULONG got = 0;
        hr = source->Read(buffer.data(), want, &got);
        totalRead += got;
        if (FAILED(hr) || got == 0) break;
        ULONG put = 0;
        hr = target->Write(buffer.data(), got, &put);
        totalWritten += put;
        if (FAILED(hr)) break;
        if (put < got) {
            hr = STG_E_MEDIUMFULL;
            break;
        }
        // A short read means the source has ended, so another Read could only give 0.
        if (got < want) break;
    }
    // Success codes from Read or Write other than S_OK are reported as S_OK.
    if (SUCCEEDED(hr)) hr = S_OK;
    if (pcbRead) pcbRead->QuadPart = totalRead;
    if (pcbWritten) pcbWritten->QuadPart = totalWritten;
    return hr;
}

HRESULT BeginCopyTo(IStream* target, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten)
{
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    return target ? S_OK : STG_E_INVALIDPOINTER;
}

HRESULT CheckStatArgs(const STATSTG* stat, DWORD flag)
{
    if (!stat) return STG_E_INVALIDPOINTER;
    if (flag & ~(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    return S_OK;
}

HRESULT SeekFrom(ULONGLONG base, LONGLONG move, const SeekLimits& limits, ULONGLONG* target)
{
    if (move >= 0) {
        if (static_cast<ULONGLONG>(move) > limits.farthest - base) return STG_E_INVALIDFUNCTION;
        *target = base + static_cast<ULONGLONG>(move);
    } else {
        // The negation is done unsigned so that even the most negative move gives its distance.
        // For example, base 10 and move -4 give back 4 and target 6, while move -11 gives
        // beforeStart.
        const ULONGLONG back = 0 - static_cast<ULONGLONG>(move);
        if (back > base) return limits.beforeStart;
        *target = base - back;
    }
    return S_OK;
}

} // namespace memstream
