// tyxreg: prints the registry store as .reg text and merges .reg files into it.
//
//   tyxreg export [KEY]   the whole store, one hive (HKCU) or one key and its subkeys
//   tyxreg import FILE    merges FILE ("-" for standard input) into the store
//
// Exit codes: 0 done, 1 the store failed (a corrupt hive, an I/O error),
// 2 bad usage, 3 no such key, 4 a file that cannot be read or parsed.
#include "platform/registry/store.h"
#include "platform/win/named_file.h"
#include "platform/win/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

using namespace tyx::registry;

namespace {

// Exit codes returned by main; a hive that fails during a full export still leaves the other hives
// printed, but the run ends with kExitStore.
constexpr int kExitStore = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoKey = 3;
constexpr int kExitBadFile = 4;

// Printed to standard output for help and to standard error after each usage error.
constexpr char kUsage[] =
    "usage: tyxreg export [KEY]\n"
    "       tyxreg import FILE\n"
    "\n"
    "export  prints the .reg text of every hive, of one hive or of one key and its subkeys;\n"
    "        KEY is a root (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,\n"
    "        or HKCR, HKCU, HKLM, HKU) optionally followed by \\Subkey\\...\n"
    "import  merges a \"Windows Registry Editor Version 5.00\" file (\"-\" reads standard input);\n"
    "        [-KEY] deletes a key, \"name\"=- deletes a value\n"
    "\n"
    "The store is the folder $TYX_REGISTRY_DIR, else $XDG_CONFIG_HOME/tyx-tools/registry,\n"
    "else ~/.config/tyx-tools/registry.\n";

std::string Narrow(std::u16string_view text)
{
    return Utf16ToUtf8(text);
}

// Only the error codes listed here get their own text; any other code prints as "error" and its
// number.
std::string ErrorText(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return "not found";
    case ERROR_PATH_NOT_FOUND:
        return "the store folder cannot be found (set TYX_REGISTRY_DIR or HOME)";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "out of memory";
    case ERROR_WRITE_PROTECT:
        return "the store is on a read-only file system";
    case ERROR_DISK_FULL:
        return "the disk is full";
    case ERROR_INVALID_PARAMETER:
        return "an invalid key or value name";
    case ERROR_FILE_TOO_LARGE:
        // Shifting by 20 gives the limit in whole MiB, rounded down.
        return "a hive would grow beyond " + std::to_string(kMaxHiveFileSize >> 20) + " MiB";
    case ERROR_REGISTRY_CORRUPT:
        return "a hive file is corrupt";
    default:
        return "error " + std::to_string(code);
    }
}

void Complain(const std::string& text)
{
    // Every message starts with the program's name, as usual for command-line tools.
    std::fprintf(stderr, "tyxreg: %s\n", text.c_str());
}

// The message for a failed read or change of a hive.
std::string HiveFailure(Hive hive, DWORD code)
{
    // A description of the corrupt hive is asked for only when the code says corrupt; if it comes
    // back empty, the hive's name and the code's text are used instead.
    const std::string corrupt = code == ERROR_REGISTRY_CORRUPT ? CorruptHiveText(hive) : std::string();
    if (!corrupt.empty()) return corrupt + "; it is left as it is";
    return Narrow(HiveName(hive)) + ": " + ErrorText(code);
}

bool WriteOut(const std::string& text)
{
    // Empty text skips the write, but stdout is still flushed.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return false;
    // A failed flush also reports a write error buffered earlier; callers print errno from it.
    return std::fflush(stdout) == 0;
}

int ExportAll()
{
    int status = 0;
    // The whole output is built in memory, so nothing is printed before every hive was read.
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    for (Hive hive : kAllHives) {
        const DWORD r = ReadHive(hive, [&](const Key& root, const FILETIME&) {
            // Each hive is written from its root with an empty key path.
            text += WriteRegText(hive, {}, root, false);
            return ERROR_SUCCESS;
        });
        // A failed hive is reported and skipped; the loop goes on with the next.
        if (r != ERROR_SUCCESS) {
            Complain(HiveFailure(hive, r));
            status = kExitStore;
        }
    }
    if (!WriteOut(text)) {
        Complain(std::string("cannot write the output: ") + std::strerror(errno));
        return kExitStore;
    }
    return status;
}

int ExportKey(const std::string& argument)
{
    const std::u16string name = Utf8ToUtf16(argument);
    // "HKCU\Software\X" splits at its first backslash into the hive "HKCU" and the path
    // "Software\X"; without a backslash, substr(0, npos) takes the whole argument and the path
    // stays empty, so the whole hive is exported.
    const auto slash = name.find(u'\\');
    const auto hive = HiveFromName(std::u16string_view(name).substr(0, slash));
    if (!hive) {
        Complain(argument + ": a key must begin with HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "
                            "HKEY_USERS or HKCR, HKCU, HKLM, HKU");
        return kExitUsage;
    }
    KeyPath path;
    if (slash != name.npos && SplitKeyPath(std::u16string_view(name).substr(slash + 1), path) != ERROR_SUCCESS) {
        Complain(argument + ": not a valid key path (an empty part, a control character or a name over 255 "
                            "characters)");
        return kExitUsage;
    }
    std::string text;
    const DWORD r = ReadHive(*hive, [&](const Key& root, const FILETIME&) -> DWORD {
        // The path as stored, in the case its keys were created with.
        KeyPath stored;
        const Key* key = &root;
        for (const auto& part : path) {
            // Each part is looked up under the key before it; the first one missing ends the read
            // with ERROR_FILE_NOT_FOUND.
            key = key->FindSubkey(part);
            if (!key) return ERROR_FILE_NOT_FOUND;
            // The names come from the stored keys, so the output shows their stored spelling
            // rather than the argument's.
            stored.push_back(key->Name());
        }
        text = WriteRegText(*hive, stored, *key, true);
        return ERROR_SUCCESS;
    });
    // A missing key gets its own exit code, apart from a failing store.
    if (r == ERROR_FILE_NOT_FOUND) {
        Complain(argument + ": no such key");
        return kExitNoKey;
    }
    if (r != ERROR_SUCCESS) {
        Complain(HiveFailure(*hive, r));
        return kExitStore;
    }
    if (!WriteOut(text)) {
        Complain(std::string("cannot write the output: ") + std::strerror(errno));
        return kExitStore;
    }
    return 0;
}

// The whole file, refusing one larger than a hive may be.
bool ReadFile(const std::string& file, std::string& bytes, std::string& problem)
{
    // A named file is a regular file, never waited on; standard input may be a pipe.
    const int fd = file == "-" ? STDIN_FILENO : OpenRegularFile(file, O_RDONLY);
    if (fd < 0) {
        const std::string kind = errno == EACCES ? SpecialFileKind(file) : std::string();
        problem = kind.empty() ? std::strerror(errno) : kind + ", not a regular file";
        return false;
    }
    bool ok = true;
    // The file is read 64 KiB at a time.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read broken by a signal is simply tried again.
            if (errno == EINTR) continue;
            problem = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // Checked before appending, so the bytes never grow past the limit; a file of exactly
        // kMaxHiveFileSize bytes is accepted.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxHiveFileSize) {
            problem = "larger than " + std::to_string(kMaxHiveFileSize >> 20) + " MiB";
            ok = false;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    // Standard input stays open; only a file opened here is closed.
    if (fd != STDIN_FILENO) ::close(fd);
    return ok;
}

int Import(const std::string& file)
{
    std::string bytes, problem;
    // The whole file is read and parsed before the store is touched, so a bad file changes
    // nothing.
    if (!ReadFile(file, bytes, problem)) {
        Complain(file + ": cannot be read: " + problem);
        return kExitBadFile;
    }
    RegDocument document;
    RegParseError error;
    if (!ParseRegText(bytes, document, error)) {
        // A line number of zero is left out of the message.
        Complain(file + (error.line ? ":" + std::to_string(error.line) : std::string()) + ": " + error.message +
                 "; nothing was imported");
        return kExitBadFile;
    }
    std::optional<Hive> failed;
    // Within the transaction, each section gets its hive's root, has its keys and values applied,
    // and marks that hive changed; the first failure ends the loop and returns its code.
    const DWORD r = ChangeHives([&](HiveTransaction& transaction) -> DWORD {
        for (const auto& section : document.sections) {
            Key* root = nullptr;
            if (const DWORD r = transaction.Root(section.hive, root)) {
                // The failing section's hive is kept so that the message can name it.
                failed = section.hive;
                return r;
            }
            if (const DWORD r = ApplyRegSection(*root, section)) {
                failed = section.hive;
                return r;
            }
            transaction.Changed(section.hive);
        }
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS) {
        // A failure from a section means nothing was imported; a failure with no section named
        // came from writing the store.
        if (failed) {
            Complain(HiveFailure(*failed, r) + "; nothing of " + file + " was imported");
        } else {
            Complain("cannot write the store: " + ErrorText(r) + "; hives written before the failure hold the import");
        }
        return kExitStore;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        // Help is given only when it is the sole argument; "tyxreg --help x" falls through and is
        // reported as an unknown command.
        if ((command == "-h" || command == "--help" || command == "help") && argc == 2) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // export takes no key (all hives) or one key; import needs exactly one file.
        if (command == "export" && argc <= 3) return argc == 3 ? ExportKey(argv[2]) : ExportAll();
        if (command == "import" && argc == 3) return Import(argv[2]);
        // Every other call gets a reason, then the usage, on standard error.
        if (command.empty()) {
            Complain("no command given");
        } else if (command != "export" && command != "import") {
            Complain("unknown command \"" + command + "\"");
        } else {
            Complain("wrong number of arguments for " + command);
        }
        std::fputs(kUsage, stderr);
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        // Running out of memory anywhere ends the run with the store's exit code.
        Complain("out of memory");
        return kExitStore;
    }
}
