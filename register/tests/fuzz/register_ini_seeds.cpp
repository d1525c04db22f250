// A seed of realistic size for register_ini: the description of a plug-in
// with value lists in every section, as a large catalogue's plug-in has
// them.
//
//   fuzz_seeds_register_ini FOLDER
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds_register_ini FOLDER\n");
        return 1;
    }
    std::ofstream out(std::string(argv[1]) + "/catalogue.ini", std::ios::binary);
    out << "; Plug-in description\r\n[Common]\r\nManufacturer=Kest Leuchten GmbH\r\nTimeStamp=20260301\r\n"
           "PlugInType=4\r\nPlugInDataType=1\r\nCLSID={5A1E0001-7D3B-4C11-9A10-223344556677}\r\n";
    const char* sections[] = {"Executable", "HTML", "LVK", "Pictures", "Macros", "DBName", "XSL"};
    for (const char* section : sections) {
        out << "\r\n[" << section << "]\r\nDefault=" << section << "/index\r\n";
        for (int i = 1; i <= 40; ++i)
            out << i << "=\"" << section << " files/file " << i << ".dat\" -n " << i << "\r\n";
    }
    return out ? 0 : 1;
}
