// Seeds of realistic size for the luminaire targets, written by the
// project's own writers: TYX images (tyx_file), XML files (xml_file),
// Eulumdat files (eulumdat) and all three behind the first byte of
// load_from_file (see load_from_file_fuzz.cpp).
//
//   fuzz_seeds_<name> FOLDER
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "luminaire/eulumdat.h"
#include "luminaire/tests/fuzz/seed_models.h"
#include "luminaire/tyx_file.h"
#include "luminaire/xml_file.h"
#include "platform/win/path.h"

namespace {

// Chooses the target in main whose seeds are written, from the build's TYX_FUZZ_NAME.
constexpr std::string_view kName = TYX_FUZZ_NAME;
// Seed refuses anything larger than this 1 MiB bound.
constexpr std::size_t kMaxSeed = 1024 * 1024;

// Set once by main from its argument, before any writer runs.
std::string gFolder;

void Fail(const std::string& what)
{
    // Reports with the target's name and stops with status 1, so a seed that cannot be built ends
    // the run.
    std::fprintf(stderr, "fuzz_seeds_%s: %s\n", TYX_FUZZ_NAME, what.c_str());
    std::exit(1);
}

std::string ReadBack(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    // The temporary file is deleted after reading, so no .tmp file stays in the seed folder.
    std::remove(path.c_str());
    return out.str();
}

void Seed(const std::string& name, const std::string& bytes)
{
    if (bytes.size() > kMaxSeed) Fail(name + " is larger than 1 MiB");
    std::ofstream out(gFolder + "/" + name, std::ios::binary);
    out << bytes;
    if (!out) Fail("cannot write " + name);
}

std::string Tyx(const luminaire::ProductModel& m)
{
    // Tyx and Xml can reuse the same temporary name because ReadBack deletes it after each use.
    const std::string path = gFolder + "/product.tmp";
    if (luminaire::SaveTyxFile(WidePathFromPosix(path), m) != S_OK) Fail("cannot write a TYX file");
    return ReadBack(path);
}

std::string Xml(const luminaire::ProductModel& m)
{
    const std::string path = gFolder + "/product.tmp";
    if (luminaire::SaveXmlFile(WidePathFromPosix(path), m) != S_OK) Fail("cannot write an XML file");
    return ReadBack(path);
}

// An Eulumdat file the reader takes: a seed it refused would test little.
std::string Eulumdat(int planes, int angles)
{
    // The text is read back by the product reader before it is returned.
    std::string text = fuzz_seeds::EulumdatText(planes, angles);
    luminaire::ProductModel m;
    int line = 0;
    // `line` receives the line where reading stopped, for the message.
    if (luminaire::ReadEulumdatProduct(text, m, &line) != S_OK)
        Fail("the Eulumdat reader refuses the seed at line " + std::to_string(line));
    return text;
}

std::string PhotometricXml(int planes, int angles)
{
    luminaire::samples::Filler f;
    luminaire::PhotometricObjModel p = luminaire::samples::Photometric(f);
    // Salt 0 leaves the intensities at 300 minus 1.6 per degree of gamma.
    fuzz_seeds::FillDistribution(p, planes, angles, 0);
    const std::string path = gFolder + "/photometric.tmp";
    if (luminaire::SaveXmlFile(WidePathFromPosix(path), p) != S_OK) Fail("cannot write an XML file");
    return ReadBack(path);
}

}  // namespace

int main(int argc, char** argv)
{
    // Exactly one argument, the folder.
    if (argc != 2) Fail("usage: fuzz_seeds_<name> FOLDER");
    gFolder = argv[1];
    const luminaire::ProductModel sample = luminaire::samples::Product();
    // Thirty data items give the TYX seeds a realistic size, while the XML catalogue uses twelve.
    const luminaire::ProductModel catalogue = fuzz_seeds::Catalogue(30);
    if (kName == "tyx_file") {
        Seed("sample.tyx", Tyx(sample));
        Seed("catalogue.tyx", Tyx(catalogue));
    } else if (kName == "xml_file") {
        Seed("sample.xml", Xml(sample));
        Seed("catalogue.xml", Xml(fuzz_seeds::Catalogue(12)));
    } else if (kName == "eulumdat") {
        Seed("typical.ldt", Eulumdat(24, 37));
        Seed("high-resolution.ldt", Eulumdat(360, 181));
    } else if (kName == "load_from_file") {
        // The first byte: bit 0 the photometric object, bits 1-2 the extension.
        Seed("product.tyx", '\x00' + Tyx(catalogue));
        // For example, '\x02' has bit 0 clear, so the product is loaded, and (2 >> 1) & 3 = 1
        // picks ".xml".
        Seed("product.xml", '\x02' + Xml(sample));
        Seed("product.ldt", '\x04' + Eulumdat(72, 91));
        // For '\x06', (6 >> 1) & 3 = 3 picks no extension, so the loader must recognise the XML by
        // its first bytes.
        Seed("product-xml-unnamed", '\x06' + Xml(sample));
        Seed("photometric.xml", '\x03' + PhotometricXml(72, 91));
        // For '\x05', bit 0 is set, so the photometric object is loaded, and (5 >> 1) & 3 = 2
        // picks ".ldt".
        Seed("photometric.ldt", '\x05' + Eulumdat(360, 181));
    } else {
        // An unknown target name is an error rather than an empty seed folder.
        Fail("no seeds for this target");
    }
    return 0;
}
