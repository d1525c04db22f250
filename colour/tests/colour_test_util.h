// Helpers of the colour tests: the published data files, a temporary
// folder, and an archive over a byte vector.
#pragma once

#include <gtest/gtest.h>
#include "platform/testing/test_data.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "colour/spectrum.h"
#include "storage/archive.h"

namespace colour_test {

// The colord data folder; HaveColord looks for its cmf folder, and SpectrumFile reads from its
// illuminant folder.
inline const char* const kColordDir = "/usr/share/colord";

// Only the cmf folder is tested, so a partial install with cmf but no illuminant data still counts
// as present.
inline bool HaveColord() { return std::filesystem::is_directory(std::string(kColordDir) + "/cmf"); }

// do/while(0) lets the macro stand as one statement after an if. GTEST_SKIP returns from the
// enclosing function, so the macro belongs in the test body itself.
#define COLOUR_REQUIRE_COLORD()                                                                        \
    do {                                                                                               \
        if (!colour_test::HaveColord())                                                                \
            GTEST_SKIP() << "colord-data is not installed (/usr/share/colord): the CIE tables to "     \
                            "check against are missing";                                              \
    } while (0)

// A CGATS file of colord: its rows, each a map from wavelength (nm) to value.
inline std::vector<std::map<double, double>> ReadCgats(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    double start = 0, end = 0;
    int bands = 0;
    bool data = false;
    std::vector<std::map<double, double>> rows;
    // The first word of each line is the keyword. Between BEGIN_DATA and END_DATA, every other
    // nonblank line becomes one row, so the SPECTRAL_ lines must come before the data to take
    // effect.
    while (std::getline(in, line)) {
        std::istringstream words(line);
        // The classic locale keeps the decimal point independent of the user's locale.
        words.imbue(std::locale::classic());
        std::string key;
        if (!(words >> key)) continue;
        if (key == "SPECTRAL_START_NM") words >> start;
        else if (key == "SPECTRAL_END_NM") words >> end;
        else if (key == "SPECTRAL_BANDS") words >> bands;
        else if (key == "BEGIN_DATA") data = true;
        else if (key == "END_DATA") data = false;
        else if (data) {
            std::map<double, double> row;
            std::istringstream values(line);
            values.imbue(std::locale::classic());
            double v;
            // Value i lies at start + i·(end − start)/(bands − 1); for 380 to 780 nm in 81 bands,
            // i = 1 lies at 385 nm.
            for (int i = 0; values >> v; ++i) row[start + i * (end - start) / (bands - 1)] = v;
            rows.push_back(row);
        }
    }
    return rows;
}

// A tab-separated table with a header line; comment lines start with '#'.
inline std::vector<std::vector<double>> ReadTsv(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::vector<std::vector<double>> rows;
    bool header = true;
    while (std::getline(in, line)) {
        // Empty and '#' lines are skipped before the header test, so a comment above the header is
        // not taken as the header.
        if (line.empty() || line[0] == '#') continue;
        if (header) {
            header = false;
            continue;
        }
        std::istringstream values(line);
        values.imbue(std::locale::classic());
        std::vector<double> row;
        double v;
        while (values >> v) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

inline std::string SharedData(const std::string& name) { return tyx::testing::TestData("colour/" + name); }

class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; mkdtemp replaces the trailing XXXXXX of the pattern in
        // place.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/colour-test-XXXXXX";
        // If mkdtemp fails, dir_ stays empty; callers can test that through Path(), and the
        // destructor then skips removal.
        if (::mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // Copying is deleted, so only one object ever removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return dir_; }

private:
    std::string dir_;
};

// An archive over a byte vector; a load archive reads what a store archive wrote.
class MemoryArchive : public CArchiveBase {
public:
    explicit MemoryArchive(int mode, std::vector<BYTE> bytes = {}) : CArchiveBase(mode), bytes_(std::move(bytes)) {}
    const std::vector<BYTE>& Bytes() const { return bytes_; }

    DWORD GetPosition() override { return static_cast<DWORD>(pos_); }
    // Seek clamps to the current length, so a later read starts no further than the end.
    DWORD Seek(DWORD offset) override { return static_cast<DWORD>(pos_ = std::min<std::size_t>(offset, bytes_.size())); }
    DWORD GetLength() override { return static_cast<DWORD>(bytes_.size()); }
    void SetLength(DWORD length) override { bytes_.resize(length); }
    // The clone gets the mode and a copy of the bytes, but its position starts at 0.
    std::unique_ptr<CArchiveBase> Clone() override { return std::make_unique<MemoryArchive>(GetMode(), bytes_); }
    void WriteBytes(const void* buffer, DWORD count) override
    {
        const auto* p = static_cast<const BYTE*>(buffer);
        // A write past the end grows the vector first; a write inside it overwrites in place.
        if (pos_ + count > bytes_.size()) bytes_.resize(pos_ + count);
        std::copy(p, p + count, bytes_.begin() + static_cast<std::ptrdiff_t>(pos_));
        pos_ += count;
    }
    DWORD ReadBytes(void* buffer, DWORD count) override
    {
        // Near the end, a read copies only the bytes that are left, and the returned count shows
        // the shortfall.
        const std::size_t n = std::min<std::size_t>(count, bytes_.size() - pos_);
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return static_cast<DWORD>(n);
    }

private:
    std::vector<BYTE> bytes_;
    std::size_t pos_ = 0;
};

inline std::vector<double> Grid(const CSpectralDistribution& s)
{
    // Copies the kSpectrumGridSize values, so grids can be compared as vectors.
    return std::vector<double>(s.GetValues(), s.GetValues() + kSpectrumGridSize);
}

// Integer division truncates, so a wavelength between grid points maps to the lower grid index
// when it lies above kSpectrumFirstNm.
inline int GridIndex(int nm) { return (nm - kSpectrumFirstNm) / kSpectrumStepNm; }

}  // namespace colour_test
