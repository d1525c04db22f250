// The copy loop behind IStream::CopyTo.
#pragma once

#include "platform/com/objidl.h"

namespace streamcopy {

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

} // namespace streamcopy
