// Seeds of realistic size for the colour targets: a spectrometer's export
// at 0.1 nm (spectrum_text) and a list of a thousand lamp and material
// spectra in groups, as the server's list files hold them (spectrum_list).
//
//   fuzz_seeds_<name> FOLDER
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

void SpectrometerExport(std::ofstream& out)
{
    out << "Wavelength [nm]\tIrradiance [W/(m2 nm)]\r\n";
    for (int k = 0; k <= 4000; ++k) {
        const double nm = 380 + 0.1 * k;
        char line[64];
        std::snprintf(line, sizeof line, "%.1f\t%.6e\r\n", nm,
                      1e-3 * (1.2 + std::sin(nm / 23.0)) * std::exp(-((nm - 450) * (nm - 450)) / 800.0) + 2e-4);
        out << line;
    }
}

void SpectrumList(std::ofstream& out)
{
    out << "# Spectra 380-780 nm in 5 nm steps\r\n\r\n";
    for (int group = 0; group < 20; ++group) {
        out << "+Group " << group << "\r\n{\r\n";
        for (int i = 0; i < 50; ++i) {
            const bool lamp = (group + i) % 3 != 0;
            out << (lamp ? "E" : "M") << "/" << (lamp ? "Lamp " : "Material ") << group << "-" << i;
            for (int k = 0; k < 81; ++k) {
                const double s = std::sin(0.05 * k * (1 + i % 5));
                char field[32];
                std::snprintf(field, sizeof field, "/%.4f", lamp ? 40 + 60 * s * s : 0.05 + 0.9 * k / 80.0);
                out << field;
            }
            out << "\r\n";
        }
        out << "}\r\n";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds_<name> FOLDER\n");
        return 1;
    }
    const std::string name = TYX_FUZZ_NAME;
    std::ofstream out(std::string(argv[1]) + (name == "spectrum_list" ? "/lamps-and-materials.txt" : "/spectrometer.txt"),
                      std::ios::binary);
    if (name == "spectrum_list")
        SpectrumList(out);
    else
        SpectrometerExport(out);
    return out ? 0 : 1;
}
