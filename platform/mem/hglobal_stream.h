// IStream and ILockBytes on a global-memory block.
//
// The size of the stream or lock bytes is always the block's GlobalSize:
// writes past the end grow the block (the gap reads as zeros), SetSize
// resizes it. Sizes stop at kGlobalMaxSize (4 GiB - 1); a write or SetSize
// beyond it fails with STG_E_MEDIUMFULL and changes nothing.
#pragma once

#include "platform/com/objidl.h"
#include "platform/mem/global.h"

// A null block gets a new, empty moveable block. With deleteOnRelease the
// block is freed when the stream and all its clones are released.
// E_INVALIDARG for a null out pointer, E_HANDLE for a block that is not live.
HRESULT CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, IStream** stream);

// The block under a stream made by CreateStreamOnHGlobal (or a clone of
// one); E_INVALIDARG for any other stream.
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* mem);

HRESULT CreateILockBytesOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, ILockBytes** lockBytes);
HRESULT GetHGlobalFromILockBytes(ILockBytes* lockBytes, HGLOBAL* mem);
