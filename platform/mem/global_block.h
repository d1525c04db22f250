// Byte access to global blocks for the memory streams and lock bytes of this
// library. Each call works under the global-memory lock, so a stream, its
// clones and plain Global* calls on other threads see the block whole.
#pragma once

#include "platform/mem/global.h"

#include <atomic>

namespace globalmem {

// `handle` is the block an object works on. Growing a fixed block moves it
// and gives it a new handle, which is stored back under the same lock.
// A handle that is no longer a live block gives STG_E_INVALIDHANDLE.

HRESULT BlockSize(const std::atomic<HGLOBAL>& handle, ULONGLONG* size);

// Reads what lies at offset (nothing past the end) into dst.
HRESULT BlockRead(const std::atomic<HGLOBAL>& handle, ULONGLONG offset, void* dst, ULONG cb, ULONG* done);

// Writes at offset, growing the block (zero-filled up to offset) as needed.
// STG_E_MEDIUMFULL when the end would pass kGlobalMaxSize or the block
// cannot grow; nothing is written then.
HRESULT BlockWrite(std::atomic<HGLOBAL>& handle, ULONGLONG offset, const void* src, ULONG cb, ULONG* done);

// STG_E_MEDIUMFULL above kGlobalMaxSize, E_OUTOFMEMORY when the block cannot
// grow. Growth is zero-filled.
HRESULT BlockSetSize(std::atomic<HGLOBAL>& handle, ULONGLONG size);

} // namespace globalmem
