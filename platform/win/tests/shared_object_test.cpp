// The check of a shared library file before it is loaded, and its export
// list, on this library's own file and on copies cut short or damaged.
#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/testing/temp_dir.h"
#include "platform/win/module.h"
#include "platform/win/shared_object.h"

namespace {

using tyx::testing::ReadFile;
using tyx::testing::TempDir;
using tyx::testing::WriteFile;

// Finds the file of the library that holds win::SharedObjectProblem by asking which module
// contains that function's address; an empty path stops the first test.
std::string OwnLibrary()
{
    return ModuleFilePath(ModuleFromAddress(reinterpret_cast<const void*>(&win::SharedObjectProblem)));
}

TEST(SharedObject, AWholeLibraryPassesAndListsOnlyWhatItDefines)
{
    const std::string library = OwnLibrary();
    ASSERT_FALSE(library.empty());
    // An empty string means no problem was found; SharedObjectExports uses the same convention.
    EXPECT_EQ(win::SharedObjectProblem(library), "");
    std::vector<std::string> names;
    ASSERT_EQ(win::SharedObjectExports(library, names), "");
    // The names must be sorted, which the binary_search below relies on.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& n) { return n.find("SharedObjectProblem") != std::string::npos; }));
    // What it only uses from other libraries is no export of its own.
    for (const char* used : {"open", "pread", "dlopen"})
        EXPECT_FALSE(std::binary_search(names.begin(), names.end(), std::string(used))) << used;
}

TEST(SharedObject, CopiesCutShortOrDamagedAreRefusedByName)
{
    const std::string whole = ReadFile(OwnLibrary());
    ElfW(Ehdr) header;
    ASSERT_GT(whole.size(), sizeof header);
    // Copying the header out avoids relying on the alignment of the string's buffer.
    std::memcpy(&header, whole.data(), sizeof header);
    // Where the segments the loader maps end.
    std::size_t segmentsEnd = 0;
    // Walks the program headers the same way to find the furthest file byte any PT_LOAD segment
    // covers; cutting one byte before it must give the segment error.
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) program;
        std::memcpy(&program, whole.data() + header.e_phoff + i * sizeof program, sizeof program);
        if (program.p_type == PT_LOAD) segmentsEnd = std::max<std::size_t>(segmentsEnd, program.p_offset + program.p_filesz);
    }
    // The last segment must end past the program header table, so a cut at segmentsEnd - 1 keeps
    // the whole table and the two cut cases stay distinct.
    ASSERT_GT(segmentsEnd, header.e_phoff + header.e_phnum * sizeof(ElfW(Phdr)));
    std::string wrongType = whole;
    const ElfW(Half) executable = ET_EXEC;
    // Only e_type changes to ET_EXEC and everything else stays valid, so the check must refuse the
    // copy by its type alone.
    std::memcpy(wrongType.data() + offsetof(ElfW(Ehdr), e_type), &executable, sizeof executable);
    std::string wrongClass = whole;
    // The class byte claims the other word size: ELFCLASS32 on a 64-bit build, ELFCLASS64 on a
    // 32-bit one.
    wrongClass[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64;

    TempDir dir("shared-object");
    const struct {
        const char* name;
        std::string bytes;
        const char* problem;
    } cases[] = {
        {"empty", "", "not a shared library (no ELF file)"},
        {"text", "not a library\n", "not a shared library (no ELF file)"},
        {"cut inside the header", whole.substr(0, 20), "not a shared library (no ELF file)"},
        {"cut inside the program headers", whole.substr(0, header.e_phoff + 8), "the program header table ends at"},
        {"cut inside the last segment", whole.substr(0, segmentsEnd - 1), "cut short or damaged: segment"},
        {"cut by one byte", whole.substr(0, whole.size() - 1), "cut short or damaged: the section header table"},
        {"an executable", wrongType, "an ELF file, but not a shared library"},
        {"another class", wrongClass, "a library for another kind of machine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses the same path, so each WriteFile replaces the previous bytes.
        const std::string path = dir / "lib.so";
        WriteFile(path, c.bytes);
        const std::string problem = win::SharedObjectProblem(path);
        // rfind at position 0 matches only at the start, so the message must begin with the path
        // and a colon.
        EXPECT_EQ(problem.rfind(path + ": ", 0), 0u) << problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        // The stale entry shows that a failing SharedObjectExports empties the vector and returns
        // the very same message.
        std::vector<std::string> names{"left over"};
        EXPECT_EQ(win::SharedObjectExports(path, names), problem);
        EXPECT_TRUE(names.empty());
    }
}

// What is no file at all is refused without opening it for long: a pipe
// would otherwise wait for a writer.
TEST(SharedObject, WhatIsNoFileIsRefused)
{
    TempDir dir("shared-object");
    const std::string pipe = dir / "pipe.so";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A directory is refused the same way as the pipe.
    EXPECT_EQ(win::SharedObjectProblem(pipe), pipe + ": not a file");
    EXPECT_EQ(win::SharedObjectProblem(dir.Path()), dir.Path() + ": not a file");
    // A missing path gives the system's error text after the path.
    EXPECT_EQ(win::SharedObjectProblem(dir / "missing.so"), dir / "missing.so" + ": No such file or directory");
}

}  // namespace
