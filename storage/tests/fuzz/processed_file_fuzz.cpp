// Ciphered (ciphered_file) and LZH-packed (packed_file) compound files,
// opened as a whole from a file the way the programs open them. A file that
// does not open is left exactly as it was, and so is one opened read-only.
// One that opens lists the same elements when it is opened again for
// writing; a stream added there and committed is in the file that the
// release writes, which opens again in the same form.
//
// Input of ciphered_file: one byte n, then n % 9 password bytes
// (Windows-1252), then the file. Input of packed_file: the file.
#include "platform/testing/fuzz.h"

#include <string>

#include "platform/stg/stg.h"
#include "platform/win/path.h"
#include "platform/win/text.h"
#include "storage/compound_file_helpers.h"
#include "storage/tests/fuzz/tree_walk.h"

namespace {

constexpr bool kCiphered = std::string_view(TYX_FUZZ_NAME) == "ciphered_file";
constexpr char16_t kNewName[] = u"FuzzNew";
constexpr char kNewBytes[] = "a stream added by the fuzz target";

std::string FileBytes(const std::string& path)
{
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    TYX_FUZZ_CHECK(fd >= 0);
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return out;
}

HRESULT Open(const std::u16string& path, bool readOnly, const std::u16string& password, ComPtr<IStorage>& stg)
{
    return kCiphered ? OpenEncryptedCompoundFile(path.c_str(), readOnly, password.c_str(), &stg)
                     : OpenPackedCompoundFile(path.c_str(), readOnly, &stg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tyx::fuzz::Input in(data, size);
    const std::u16string password = kCiphered ? AnsiToUtf16(in.Bytes(in.U8() % 9)) : std::u16string();
    const std::string_view file = in.Rest();
    const auto& scratch = tyx::fuzz::ScratchDir::Get();
    const std::string path = scratch.Write("image", file);
    const std::u16string wide = WidePathFromPosix(path);
    const bool plain = StgIsStorageFile(wide.c_str()) == S_OK;

    ComPtr<IStorage> stg;
    if (FAILED(Open(wide, true, password, stg))) {
        TYX_FUZZ_CHECK(!stg);
        TYX_FUZZ_CHECK(FileBytes(path) == file);
        return 0;
    }
    const std::string listing = fuzz_tree::Listing(stg.Get());
    stg.Reset();
    TYX_FUZZ_CHECK(FileBytes(path) == file);

    if (FAILED(Open(wide, false, password, stg))) {
        TYX_FUZZ_CHECK(FileBytes(path) == file);
        return 0;
    }
    TYX_FUZZ_CHECK(fuzz_tree::Listing(stg.Get()) == listing);
    ComPtr<IStream> added;
    if (stg->CreateStream(kNewName, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &added) != S_OK)
        return 0;
    ULONG n = 0;
    const bool committed = added->Write(kNewBytes, sizeof kNewBytes, &n) == S_OK && n == sizeof kNewBytes &&
                           added->Commit(STGC_DEFAULT) == S_OK && (added.Reset(), stg->Commit(STGC_DEFAULT) == S_OK);
    added.Reset();
    stg.Reset();
    if (!committed) return 0;

    // Written in the form it was read in.
    TYX_FUZZ_CHECK((StgIsStorageFile(wide.c_str()) == S_OK) == plain);
    TYX_FUZZ_CHECK(SUCCEEDED(Open(wide, true, password, stg)));
    ComPtr<IStream> again;
    TYX_FUZZ_CHECK(stg->OpenStream(kNewName, nullptr, fuzz_tree::kRead, 0, &again) == S_OK);
    char back[sizeof kNewBytes + 1] = {};
    TYX_FUZZ_CHECK(again->Read(back, sizeof back, &n) == S_OK && n == sizeof kNewBytes);
    TYX_FUZZ_CHECK(std::string_view(back, n) == std::string_view(kNewBytes, sizeof kNewBytes));
    return 0;
}
