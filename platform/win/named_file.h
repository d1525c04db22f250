// Named files that the programs read whole or replace whole.
//
// Only regular files are read or replaced. A FIFO, socket, device or folder
// given as a file is refused before anything can wait on it: a FIFO without
// a writer would hold a reader forever, and a save renamed over one would
// put a regular file in its place. A symbolic link is written through: the
// file it leads to is replaced (its temporary file beside that file, renamed
// over it), and the link stays a link.
//
// CreateFileW, CopyFileW and MoveFileExW (file.h) keep the same rule: a
// FIFO, socket or device is neither read nor truncated nor replaced
// (ERROR_ACCESS_DENIED, without waiting on it); only a write-only open of an
// existing one (OPEN_EXISTING, OPEN_ALWAYS) is taken, as a pipe's writer.
//
// A whole-file writer writes a temporary file beside its target and renames
// it over the target at the end. The temporary file is held under a lock
// for as long as it is written, so that a writer killed half-way leaves a
// file that no process holds: the next save of the same target removes it.
#pragma once

#include "platform/win/types.h"

#include <string>

// The folder of a POSIX path: "." for a bare name, "/" at the root; trailing
// slashes do not count.
std::string FolderOfPath(const std::string& path);

// The Win32 code of a failed call on `path`: a missing file in an existing
// folder is ERROR_FILE_NOT_FOUND, a missing folder on the way
// ERROR_PATH_NOT_FOUND, anything else as Win32ErrorFromErrno gives it.
DWORD Win32ErrorForPath(int err, const std::string& path);

// What stands at `path` when it is not a regular file, for messages:
// "a folder", "a FIFO", "a socket" or "a device" (through links); empty for
// a regular file or when nothing is there.
std::string SpecialFileKind(const std::string& path);

// Opens a regular file for reading (`flags` O_RDONLY, or O_RDWR to change
// it in place; O_CLOEXEC is added) without waiting on a FIFO or device.
// The descriptor, in blocking mode; or -1 with *error (when given) set:
// ERROR_ACCESS_DENIED for a folder, FIFO, socket or device, else the code of
// the failed open (Win32ErrorForPath). errno is then the open's, or EACCES
// for what is not a regular file.
int OpenRegularFile(const std::string& path, int flags, DWORD* error = nullptr);

// The file that a save to `path` replaces: `path` itself, or the file its
// symbolic links lead to (for a link to a missing file, that missing file,
// which the save makes). ERROR_ACCESS_DENIED when the file exists and is not
// a regular file; ERROR_PATH_NOT_FOUND for a loop of links; the code of a
// failed look otherwise.
DWORD ResolveSaveTarget(const std::string& path, std::string& target);

// Makes the temporary file of a save of `target` (already resolved), beside
// it: ".<name>.<12 hex digits>~", created new and held under an exclusive
// lock until the descriptor closes. Returns the descriptor (O_RDWR,
// O_CLOEXEC) and its path, or -1 with errno set.
int CreateHeldTempFile(const std::string& target, std::string& path);

// Removes the temporary files of earlier saves of `target` (the names
// CreateHeldTempFile gives) that no process holds: what a killed save left.
void RemoveLeftoverTempFiles(const std::string& target);
