// Lock bytes on files (pread/pwrite on one descriptor), and the in-process
// record of which files are open with which sharing modes.
#pragma once

#include "platform/com/objidl.h"
#include "platform/stg/compound_file.h"

#include <memory>
#include <string>

namespace stg {

// How a file's lock bytes reach the disk.
enum class FileKind {
    // Read and written in place.
    InPlace,
    // The caller's file stays as it is until CommitFile: the first change
    // copies it to a temporary file beside it, which then replaces it (or,
    // for a new compound file, everything goes to the temporary file from
    // the start).
    Shadow,
};

// InPlace: owns `fd`; `deletePath`, when not empty, is removed on release.
HRESULT MakeInPlaceLockBytes(int fd, bool writable, std::u16string name, std::string deletePath,
                             ILockBytes** out, FileBacking** backing);
// Shadow over the file `target` (already resolved through links). `fd` is
// the original opened for reading, or -1 when the file is being created
// (an existing one is replaced, keeping its permissions). `backing` gets
// the object's CommitFile.
HRESULT MakeShadowLockBytes(std::string target, int fd, std::u16string name, ILockBytes** out,
                            FileBacking** backing);

// An STG_E_ code for an errno value of a file operation.
HRESULT StgErrorFromErrno(int err, HRESULT fallback);

// The sharing record of a file: STG_E_SHAREVIOLATION when a storage of this
// process has it open in a way that `mode` excludes, or that excludes `mode`.
HRESULT AcquireShare(const std::string& key, DWORD mode, std::shared_ptr<void>* token);

} // namespace stg
