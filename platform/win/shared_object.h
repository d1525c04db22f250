// What a shared library file holds, read from the file itself without
// loading it: whether it is a whole ELF shared object of this process's
// kind, and the names it exports.
//
// The loader maps a library's segments straight from the file; a copy cut
// short maps pages past its end, and touching them kills the process with
// SIGBUS. So a tool that loads a file it was given checks it here first.
// Every offset and count is checked against the file's size before it is
// used; the file is read in bounded pieces, never mapped.
#pragma once

#include <string>
#include <vector>

namespace win {

// Why the file at `path` is no whole shared object ("" when it is one): not
// a file, unreadable, not ELF, another class, byte order or machine than
// this process, not a shared object, or headers, segments or sections that
// reach past the end of the file. The text names the file.
std::string SharedObjectProblem(const std::string& path);

// The names of the symbols the shared object exports (defined global and
// weak symbols of its dynamic symbol table with default or protected
// visibility), sorted; why not ("" on success) as SharedObjectProblem says,
// or a dynamic symbol table that does not read.
std::string SharedObjectExports(const std::string& path, std::vector<std::string>& names);

}  // namespace win
