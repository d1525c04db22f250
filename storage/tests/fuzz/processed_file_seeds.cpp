// Seeds of realistic size for ciphered_file and packed_file: packages as
// Parcelor makes them (folders of text, pictures and many small files),
// written by the project's own ciphered and packed lock bytes.
//
//   fuzz_seeds_<name> FOLDER
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/com/objidl.h"
#include "platform/stg/stg.h"
#include "platform/win/path.h"
#include "storage/compound_file_helpers.h"

namespace {

// Writes three seed files for either the ciphered or the packed fuzz target, chosen at compile
// time by TYX_FUZZ_NAME. main calls WriteSeed at scales 0, 1 and 5. Each call has Package build a
// compound file: a README, a DATA folder of .LDT texts and a catalogue, and a PICTURES folder of
// bitmaps. It commits the folders and the root, then copies the bytes into the seed file and
// deletes the image. Any failure prints a message and exits with 1 through Fail.
constexpr bool kCiphered = std::string_view(TYX_FUZZ_NAME) == "ciphered_file";

void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz_seeds_%s: %s\n", TYX_FUZZ_NAME, what);
    std::exit(1);
}

// Text as the catalogues hold it: numbered lines of figures.
std::string TextOf(std::size_t size, unsigned salt)
{
    std::string out;
    for (unsigned i = 0; out.size() < size; ++i)
        out += std::to_string(i * 7 + salt) + ".5 " + std::to_string((i * 31 + salt) % 1000) + " luminaire row\r\n";
    // Lines are appended until the text reaches size, then it is cut to exactly size, possibly in
    // the middle of a line; a size of 0 gives an empty string.
    out.resize(size);
    return out;
}

// Bytes that compress a little, as pictures do.
std::string PictureOf(std::size_t size, unsigned salt)
{
    std::string out(size, '\0');
    unsigned x = 12345 + salt;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245 + 12345;
        // Within each 64-byte row, the first 40 bytes hold the row index masked to 6 bits. For
        // example, i = 130 is row 2, so its byte is 2. These runs compress, while the last 24
        // bytes take the generator's high bits.
        out[i] = static_cast<char>((i % 64 < 40) ? (i / 64) & 0x3F : (x >> 16));
    }
    return out;
}

void AddStream(IStorage* parent, const std::u16string& name, const std::string& bytes)
{
    ComPtr<IStream> s;
    if (CreateStreamElement(parent, name.c_str(), &s) != S_OK) Fail("cannot create a stream");
    ULONG n = 0;
    // An empty stream is created but never written, and a short write counts as a failure.
    if (!bytes.empty() && (s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n) != S_OK || n != bytes.size()))
        Fail("cannot write a stream");
}

void Package(const std::string& path, std::size_t scale)
{
    const std::u16string wide = WidePathFromPosix(path);
    ComPtr<IStorage> root;
    const HRESULT hr = kCiphered ? CreateEncryptedCompoundFile(wide.c_str(), u"Lumen42", &root)
                                 : CreatePackedCompoundFile(wide.c_str(), &root);
    if (hr != S_OK) Fail("cannot create the package");
    ComPtr<IStorage> data, pictures;
    if (CreateStorageElement(root.Get(), u"DATA", &data) != S_OK ||
        CreateStorageElement(root.Get(), u"PICTURES", &pictures) != S_OK)
        Fail("cannot create a folder");
    AddStream(root.Get(), u"README.TXT", TextOf(900, 1));
    // Each name takes a letter from i % 26 and a digit from i / 26 % 10, so i = 27 gives
    // "LUMB1.LDT". Scale 5 makes 60 distinct names, and scale 0 makes none.
    for (unsigned i = 0; i < 12 * scale; ++i)
        AddStream(data.Get(), u"LUM" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                  std::u16string(1, static_cast<char16_t>(u'0' + i / 26 % 10)) + u".LDT",
                  TextOf(300 + 97 * i, i));
    AddStream(data.Get(), u"CATALOGUE.CSV", TextOf(6000 * scale, 7));
    for (unsigned i = 0; i < 2 * scale; ++i)
        AddStream(pictures.Get(), u"PICTURE" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u".BMP",
                  PictureOf(9000 * scale, i));
    // The folders commit before the root, so the root's commit includes their streams.
    if (data->Commit(STGC_DEFAULT) != S_OK || pictures->Commit(STGC_DEFAULT) != S_OK ||
        root->Commit(STGC_DEFAULT) != S_OK)
        Fail("cannot commit the package");
}

void WriteSeed(const std::string& folder, const std::string& name, std::size_t scale)
{
    const std::string image = folder + "/" + name + ".image";
    Package(image, scale);
    std::ifstream in(image, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::remove(image.c_str());
    std::ofstream out(folder + "/" + name, std::ios::binary);
    // The ciphered target takes the password first.
    if (kCiphered) out << '\x07' << "Lumen42";
    out << bytes.str();
    if (!out) Fail("cannot write a seed");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) Fail("usage: fuzz_seeds_<name> FOLDER");
    WriteSeed(argv[1], "package-tiny", 0);
    WriteSeed(argv[1], "package-small", 1);
    WriteSeed(argv[1], "package-large", 5);
    return 0;
}
