/*
 * Checks whether a file is a shared library for this machine and lists the symbol names it
 * exports, reading only the ELF header and tables with positioned reads. File opens the path and
 * records its size once. CheckWhole reads the header, every program header and the section header
 * table, and refuses any table, loadable or dynamic segment, or section whose bytes lie past that
 * size. SharedObjectExports then reads the first dynamic symbol table and its string table. Both
 * public calls return an empty string on success or a message that starts with the path, and turn
 * a failed allocation into an "out of memory" message.
 */
#include "platform/win/shared_object.h"

#include "platform/win/named_file.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace win {
namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using SectionHeader = ElfW(Shdr);
using Symbol = ElfW(Sym);

#if defined(__x86_64__)
// The header must match the word size, byte order and machine of the build; where kMachine is
// EM_NONE the machine field is not compared.
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
#else
constexpr int kMachine = EM_NONE;  // not checked
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

// The most bytes of tables read from one file: a real library's dynamic
// symbols and names take a few MiB at most.
constexpr std::uint64_t kMaxTableBytes = std::uint64_t{64} << 20;

// Owns one descriptor, closed by the destructor; copying is deleted so it is closed only once.
class File {
public:
    explicit File(const std::string& path) : m_path(path) {}
    ~File()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens without waiting on a pipe or device and checks the kind.
    std::string Open()
    {
        m_fd = OpenRegularFile(m_path, O_RDONLY);
        if (m_fd < 0) {
            // A refusal with EACCES on a path for which SpecialFileKind gives a kind is reported
            // as "not a file" rather than with the errno text.
            if (errno == EACCES && !SpecialFileKind(m_path).empty()) return m_path + ": not a file";
            return m_path + ": " + std::strerror(errno);
        }
        struct stat st;
        if (::fstat(m_fd, &st) != 0) return m_path + ": " + std::strerror(errno);
        // The size is taken once here, and Holds checks against it, so a file that shrinks later
        // shows up only as a short Read.
        m_size = static_cast<std::uint64_t>(st.st_size);
        return {};
    }

    std::uint64_t Size() const { return m_size; }

    // `count` bytes at `offset`, which the caller has checked lie within
    // the file; false when the read falls short (the file shrank).
    bool Read(std::uint64_t offset, void* into, std::size_t count) const
    {
        auto* bytes = static_cast<char*>(into);
        while (count > 0) {
            const ssize_t got = ::pread(m_fd, bytes, count, static_cast<off_t>(offset));
            // A read interrupted by a signal is retried; zero bytes (end of file) or any other
            // error ends it with false.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            bytes += got;
            count -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

    // Whether [offset, offset + count) lies within the file.
    bool Holds(std::uint64_t offset, std::uint64_t count) const
    {
        // Testing offset first keeps m_size - offset from wrapping, so the sum is never formed:
        // offset 100, count 50 in a 120-byte file gives 50 <= 20, false.
        return offset <= m_size && count <= m_size - offset;
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

std::string EndsPast(const std::string& path, const std::string& what, std::uint64_t end, std::uint64_t size)
{
    return path + ": cut short or damaged: " + what + " ends at byte " + std::to_string(end) + " of a file of " +
           std::to_string(size) + " bytes";
}

// The header, checked with every program header and section header.
std::string CheckWhole(const std::string& path, const File& file, Header& header,
                       std::vector<SectionHeader>& sections)
{
    // Holds comes before Read, so a file shorter than a header is reported as not ELF.
    if (!file.Holds(0, sizeof header) || !file.Read(0, &header, sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return path + ": not a shared library (no ELF file)";
    if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kByteOrder ||
        (kMachine != EM_NONE && header.e_machine != kMachine))
        return path + ": a library for another kind of machine";
    if (header.e_type != ET_DYN) return path + ": an ELF file, but not a shared library";

    const std::uint64_t size = file.Size();
    // Entries are read with this build's struct size, so any other entry size is refused.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(ProgramHeader))
        return path + ": damaged: no program headers of this machine's size";
    const std::uint64_t programEnd = header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(ProgramHeader);
    // e_phnum is a 16-bit count, so the product stays small; the e_phoff test catches an offset so
    // large that programEnd would wrap.
    if (header.e_phoff > size || programEnd > size) return EndsPast(path, "the program header table", programEnd, size);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ProgramHeader program;
        if (!file.Read(header.e_phoff + std::uint64_t{i} * sizeof program, &program, sizeof program))
            return path + ": the file shrank while it was read";
        // Only loadable and dynamic segments have their file bytes checked.
        if (program.p_type != PT_LOAD && program.p_type != PT_DYNAMIC) continue;
        if (!file.Holds(program.p_offset, program.p_filesz))
            return EndsPast(path, "segment " + std::to_string(i), program.p_offset + program.p_filesz, size);
        if (program.p_filesz > program.p_memsz)
            return path + ": damaged: segment " + std::to_string(i) + " holds more bytes than it maps";
    }

    sections.clear();
    // A file without section headers passes here; SharedObjectExports then finds no dynamic symbol
    // table.
    if (header.e_shnum == 0) return {};
    if (header.e_shentsize != sizeof(SectionHeader))
        return path + ": damaged: section headers not of this machine's size";
    const std::uint64_t sectionEnd = header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(SectionHeader);
    if (header.e_shoff > size || sectionEnd > size) return EndsPast(path, "the section header table", sectionEnd, size);
    sections.resize(header.e_shnum);
    if (!file.Read(header.e_shoff, sections.data(), sections.size() * sizeof(SectionHeader)))
        return path + ": the file shrank while it was read";
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const SectionHeader& section = sections[i];
        // These section types occupy no bytes in the file, so their offset and size mean nothing.
        if (section.sh_type == SHT_NOBITS || section.sh_type == SHT_NULL) continue;
        if (!file.Holds(section.sh_offset, section.sh_size))
            return EndsPast(path, "section " + std::to_string(i), section.sh_offset + section.sh_size, size);
    }
    return {};
}

}  // namespace

std::string SharedObjectProblem(const std::string& path)
{
    try {
        File file(path);
        if (std::string problem = file.Open(); !problem.empty()) return problem;
        Header header;
        std::vector<SectionHeader> sections;
        return CheckWhole(path, file, header, sections);
    } catch (const std::bad_alloc&) {
        return path + ": out of memory";
    }
}

std::string SharedObjectExports(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    try {
        File file(path);
        if (std::string problem = file.Open(); !problem.empty()) return problem;
        Header header;
        std::vector<SectionHeader> sections;
        if (std::string problem = CheckWhole(path, file, header, sections); !problem.empty()) return problem;
        // Only the first SHT_DYNSYM section is used.
        const auto symbols = std::find_if(sections.begin(), sections.end(),
                                          [](const SectionHeader& s) { return s.sh_type == SHT_DYNSYM; });
        if (symbols == sections.end()) return path + ": no dynamic symbol table";
        // CheckWhole already placed both tables within the file; the cap also keeps a damaged size
        // from asking for a huge allocation before any read.
        if (symbols->sh_link >= sections.size() || sections[symbols->sh_link].sh_type != SHT_STRTAB ||
            symbols->sh_entsize != sizeof(Symbol) || symbols->sh_size > kMaxTableBytes ||
            sections[symbols->sh_link].sh_size > kMaxTableBytes)
            return path + ": damaged: its dynamic symbol table does not read";
        const SectionHeader& strings = sections[symbols->sh_link];
        // A size that is not a whole number of entries is rounded down, dropping the partial
        // entry.
        std::vector<Symbol> table(symbols->sh_size / sizeof(Symbol));
        std::string text(strings.sh_size, '\0');
        if (!file.Read(symbols->sh_offset, table.data(), table.size() * sizeof(Symbol)) ||
            !file.Read(strings.sh_offset, text.data(), text.size()))
            return path + ": the file shrank while it was read";
        for (const Symbol& symbol : table) {
            // st_info and st_other keep these fields in the same bits for both ELF classes, so the
            // ELF64 macros also serve a 32-bit build.
            const unsigned binding = ELF64_ST_BIND(symbol.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
            // Undefined symbols (imports), local ones and hidden or internal ones are skipped;
            // global, weak and unique symbols of default or protected visibility are kept.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
                continue;
            if (symbol.st_name >= text.size()) return path + ": damaged: a symbol's name lies outside its table";
            const std::size_t end = text.find('\0', symbol.st_name);
            // The name must end in a NUL inside the string table; one that runs off its end is
            // refused.
            if (end == std::string::npos) return path + ": damaged: a symbol's name lies outside its table";
            names.emplace_back(text, symbol.st_name, end - symbol.st_name);
        }
        // Names are sorted but duplicates are kept.
        std::sort(names.begin(), names.end());
        return {};
    } catch (const std::bad_alloc&) {
        // No partial list is left behind when memory runs out.
        names.clear();
        return path + ": out of memory";
    }
}

}  // namespace win
