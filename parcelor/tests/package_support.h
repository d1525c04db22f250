// What the Parcelor tests share: a folder tree made on disk, and the
// independent readers (python3-olefile, gsf) of the packages made from it.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"

namespace parcelor_test {

// Files by their path relative to the tree's root ("a/b/x.txt").
using Tree = std::map<std::string, std::string>;

// Bytes that differ from file to file and from offset to offset.
std::string Pattern(std::size_t size, unsigned seed);

// Writes the files (and their folders) below root; empty folders are given
// as paths ending in "/".
void MakeTree(const std::string& root, const Tree& files);

// The package's elements as a reader sees them: "D PATH" for a storage,
// "S PATH" for a stream, and the streams' bytes by path.
struct Listing {
    std::vector<std::string> storages;
    Tree streams;
    std::string error;  // the reader's complaint, empty when it read the file
};

// Read by olefile (every stream read whole).
Listing ReadWithOlefile(const std::string& package, const std::string& scratch);
// Listed by `gsf list` and every stream read with `gsf cat`.
Listing ReadWithGsf(const std::string& package, const std::string& scratch);
// Read through our own storage library, ciphered with the password when
// it is not empty; error holds the open's result when it fails.
Listing ReadWithStorage(const std::string& package, const std::u16string& password);

// Where the writer's streams land: sub-folder names upper-cased (ASCII).
std::string ElementPath(const std::string& relative);

}  // namespace parcelor_test
