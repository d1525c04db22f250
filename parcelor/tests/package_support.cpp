/*
 * Builds folder trees on disk for the tests and reads packages back by three separate routes: a
 * python olefile script, the gsf command-line tool, and the program's own storage library. Each
 * reader fills a Listing with storage paths, stream bytes by path and an error text, stopping at
 * its first failure. Pattern supplies repeatable test bytes, and ElementPath predicts the path a
 * file's stream gets, so a test can compare the Tree it wrote with what a reader found.
 */
#include "package_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/com/taskmem.h"
#include "platform/win/text.h"
#include "storage/compound_file_helpers.h"

namespace parcelor_test {

namespace {

using tyx::testing::ReadFile;
using tyx::testing::RunProgram;
using tyx::testing::WriteFile;

// Empty lines are dropped, so a trailing newline in a tool's output yields no empty entry.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Lists every element and copies each stream into scratch/<n>.
const char* const kOlefileScript = R"(
import os, sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
out = []
n = 0
for entry in ole.listdir(streams=True, storages=True):
    path = '/'.join(entry)
    if ole.get_type(entry) == olefile.STGTY_STORAGE:
        out.append('D ' + path)
    else:
        data = ole.openstream(entry).read()
        if len(data) != ole.get_size(entry):
            raise SystemExit('short stream ' + path)
        with open(os.path.join(sys.argv[2], str(n)), 'wb') as f:
            f.write(data)
        out.append('S %d %s' % (n, path))
        n += 1
sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('utf-8'))
)";

// Walks the storage depth-first. The prefix grows by "name/" per level, so a stream b.txt inside
// SUB is keyed "SUB/b.txt".
void ReadStorage(IStorage* storage, const std::string& prefix, Listing& listing)
{
    ComPtr<IEnumSTATSTG> elements;
    if (FAILED(storage->EnumElements(0, nullptr, 0, elements.ReleaseAndGetAddressOf()))) {
        listing.error = "EnumElements failed";
        return;
    }
    STATSTG stat;
    while (elements->Next(1, &stat, nullptr) == S_OK) {
        const std::string name = Utf16ToUtf8(stat.pwcsName);
        // The name comes from the enumerator's task allocator and is freed once it has been
        // converted.
        CoTaskMemFree(stat.pwcsName);
        const std::string path = prefix + name;
        if (stat.type == STGTY_STORAGE) {
            listing.storages.push_back(path);
            ComPtr<IStorage> sub;
            if (FAILED(OpenStorageElement(storage, Utf8ToUtf16(name).c_str(), sub.ReleaseAndGetAddressOf()))) {
                listing.error = "cannot open " + path;
                return;
            }
            ReadStorage(sub.Get(), path + "/", listing);
        } else {
            ComPtr<IStream> stream;
            if (FAILED(OpenStreamElement(storage, Utf8ToUtf16(name).c_str(), stream.ReleaseAndGetAddressOf()))) {
                listing.error = "cannot open " + path;
                return;
            }
            // The buffer is sized from the enumerated size. An empty stream skips Read and is
            // stored as an empty string, and a short read counts as an error.
            std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
            ULONG read = 0;
            if (!bytes.empty() &&
                (FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) || read != bytes.size())) {
                listing.error = "cannot read " + path;
                return;
            }
            listing.streams[path] = std::move(bytes);
        }
    }
}

}  // namespace

// The same size and seed always give the same bytes; seed 0 starts from state 1.
std::string Pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : bytes) {
        // Unsigned arithmetic wraps modulo 2^32; each byte is the top eight bits of the state
        // after this multiply-add step.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

void MakeTree(const std::string& root, const Tree& files)
{
    std::filesystem::create_directories(root);
    for (const auto& [path, bytes] : files) {
        // A path ending in "/" only makes an empty folder; any other path is written as a file
        // holding its bytes.
        if (!path.empty() && path.back() == '/')
            std::filesystem::create_directories(root + "/" + path);
        else
            WriteFile(root + "/" + path, bytes);
    }
}

std::string ElementPath(const std::string& relative)
{
    std::string path = relative;
    const std::size_t last = path.rfind('/');
    // Only the folder parts before the last "/" are upper-cased, and only ASCII a to z.
    // "Sub/b.txt" becomes "SUB/b.txt", and a top-level "a.txt" is returned unchanged.
    if (last == std::string::npos) return path;
    for (std::size_t i = 0; i < last; ++i)
        if (path[i] >= 'a' && path[i] <= 'z') path[i] = static_cast<char>(path[i] - 'a' + 'A');
    return path;
}

Listing ReadWithOlefile(const std::string& package, const std::string& scratch)
{
    Listing listing;
    const std::string out = scratch + "/olefile";
    std::filesystem::create_directories(out);
    // The script writes each stream's bytes to a numbered file under scratch/olefile and prints
    // one line per element.
    const auto run = RunProgram(TYX_ORACLE_PYTHON, {"-c", kOlefileScript, package, out}, scratch);
    if (run.code != 0) {
        // Python's stderr becomes the error, or a fixed text when it printed nothing.
        listing.error = run.err.empty() ? "python failed" : run.err;
        return listing;
    }
    for (const std::string& line : Lines(run.out)) {
        if (line.rfind("D ", 0) == 0) {
            listing.storages.push_back(line.substr(2));
            continue;
        }
        // For "S 3 Sub/b.txt" the space after the number is at index 3, so the file read is "3"
        // and the key is "Sub/b.txt".
        const std::size_t space = line.find(' ', 2);
        listing.streams[line.substr(space + 1)] = ReadFile(out + "/" + line.substr(2, space - 2));
    }
    return listing;
}

Listing ReadWithGsf(const std::string& package, const std::string& scratch)
{
    Listing listing;
    const auto list = RunProgram(TYX_ORACLE_GSF, {"list", package}, scratch);
    if (list.code != 0) {
        listing.error = "gsf list: " + list.err;
        return listing;
    }
    // "KIND [DATE TIME] SIZE PATH": only storages carry a date (gsf shows an
    // empty storage with kind "f", so the date tells them apart).
    for (const std::string& line : Lines(list.out)) {
        std::istringstream fields(line);
        std::string kind, token;
        // For a stream, the second token is its size, as in "f 5 a.txt". For a storage it is the
        // date, and the next two reads skip the time and the size.
        fields >> kind >> token;
        if (kind != "d" && kind != "f") continue;  // the file's own heading
        const bool storage = token.find('-') != std::string::npos;
        if (storage) fields >> token >> token;
        std::string path;
        std::getline(fields, path);
        path.erase(0, path.find_first_not_of(' '));
        if (storage) {
            // "*root*" is the root storage itself and is not listed.
            if (path != "*root*") listing.storages.push_back(path);
            continue;
        }
        // Each stream is fetched by its own gsf cat run, with its stdout taken as the stream's
        // bytes.
        const auto cat = RunProgram(TYX_ORACLE_GSF, {"cat", package, path}, scratch);
        if (cat.code != 0) {
            listing.error = "gsf cat " + path + ": " + cat.err;
            return listing;
        }
        listing.streams[path] = cat.out;
    }
    return listing;
}

Listing ReadWithStorage(const std::string& package, const std::u16string& password)
{
    Listing listing;
    ComPtr<IStorage> root;
    // An empty password passes null, so the file is opened without the cipher.
    const HRESULT hr = OpenEncryptedCompoundFile(Utf8ToUtf16(package).c_str(), TRUE,
                                                 password.empty() ? nullptr : password.c_str(),
                                                 root.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        // The failing HRESULT is given as an unsigned decimal number.
        listing.error = "open failed: " + std::to_string(static_cast<std::uint32_t>(hr));
        return listing;
    }
    ReadStorage(root.Get(), "", listing);
    return listing;
}

}  // namespace parcelor_test
