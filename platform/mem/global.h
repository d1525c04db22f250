// Global memory: the GlobalAlloc family.
//
// A fixed block's handle is its data pointer. A moveable block's handle is
// an opaque value that is never a valid address; GlobalLock gives the data.
// Every live handle is kept in a registry, so a stale or bogus handle gets
// ERROR_INVALID_HANDLE instead of touching memory. Blocks are limited to
// 4 GiB - 1 bytes, the size a DWORD can count. All calls are thread-safe.
#pragma once

#include "platform/win/errors.h"
#include "platform/win/types.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_NOCOMPACT = 0x0010;
inline constexpr UINT GMEM_NODISCARD = 0x0020;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_MODIFY = 0x0080;
inline constexpr UINT GMEM_DISCARDABLE = 0x0100;
inline constexpr UINT GMEM_NOT_BANKED = 0x1000;
inline constexpr UINT GMEM_SHARE = 0x2000;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GMEM_NOTIFY = 0x4000;
inline constexpr UINT GMEM_LOWER = GMEM_NOT_BANKED;
inline constexpr UINT GMEM_VALID_FLAGS = 0x7F72;
inline constexpr UINT GMEM_INVALID_HANDLE = 0x8000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// GlobalFlags results.
inline constexpr UINT GMEM_DISCARDED = 0x4000;
inline constexpr UINT GMEM_LOCKCOUNT = 0x00FF;

// The largest block: sizes above it are refused before anything is allocated.
inline constexpr SIZE_T kGlobalMaxSize = 0xFFFFFFFFu;

// NULL and ERROR_NOT_ENOUGH_MEMORY when the block cannot be had or is too
// large; ERROR_INVALID_PARAMETER for unknown flags.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);

// Resizes a block, or with GMEM_MODIFY changes its flags (GMEM_MOVEABLE turns
// a fixed block into a moveable one, GMEM_DISCARDABLE is recorded). Growth
// keeps the contents and is zero-filled with GMEM_ZEROINIT. A moveable block
// keeps its handle. A block that must stay in place (a fixed block, or a
// locked moveable one, without GMEM_MOVEABLE in flags) grows only within the
// room it already has; otherwise the call fails and the block is unchanged.
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);

// Returns NULL on success, the handle when it is not a live block.
// A locked block is freed as well.
HGLOBAL GlobalFree(HGLOBAL mem);

// The data of the block; a moveable block's lock count goes up. A zero-sized
// block gives a valid (not dereferenceable) pointer, so that locking an empty
// block is not mistaken for a failure.
LPVOID GlobalLock(HGLOBAL mem);

// TRUE while the block stays locked. FALSE with NO_ERROR when the count
// reaches zero (and always for fixed blocks, whose count is zero), FALSE with
// ERROR_NOT_LOCKED for a block that was not locked.
BOOL GlobalUnlock(HGLOBAL mem);

// 0 and ERROR_INVALID_HANDLE for a bogus handle.
SIZE_T GlobalSize(HGLOBAL mem);

// The lock count (GMEM_LOCKCOUNT) and GMEM_DISCARDABLE; GMEM_INVALID_HANDLE
// for a bogus handle.
UINT GlobalFlags(HGLOBAL mem);

// The handle of a block from its data pointer (or from the handle itself).
HGLOBAL GlobalHandle(LPCVOID data);

// Not Windows: the number of live blocks, so that tests can check that
// nothing was left behind.
SIZE_T GlobalLiveBlockCount();
