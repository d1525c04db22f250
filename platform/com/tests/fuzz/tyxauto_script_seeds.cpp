// A seed of realistic size for tyxauto_script: a script that builds a
// catalogue of products piece by piece, as a nightly export would, near the
// 1 MiB a script may hold.
//
//   fuzz_seeds_tyxauto_script FOLDER
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds_tyxauto_script FOLDER\n");
        return 1;
    }
    std::ofstream out(std::string(argv[1]) + "/catalogue.tyxa", std::ios::binary);
    out << "# The nightly catalogue export\ncreate h = Veltra.TYXServerHelper\n";
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        out << "set p" << n << " = CreateProduct\n"
            << "put p" << n << ".Manufacturer = \"ACME \\\"Lighting\\\" Ltd.\"\n"
            << "p" << n << ".put_Name \"Downlight " << n << "\\tDL-" << n << "\"\n"
            << "call AddDataItem, " << i % 7 << ", 2.5e-1, true  # one data item\n"
            << "h.LoadPhotometricObjFromFile \"/data/ldc/" << n << ".ldt\"\n"
            << "print \"saved\", $p" << n << ", " << -i << ", 1e-3\n"
            << "h.SaveTYX \"/srv/out/" << n << ".tyx\"\n\n";
    }
    return out ? 0 : 1;
}
