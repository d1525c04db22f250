// How a job grows with the size of its input: the benchmark programs time it
// at several sizes, ours and the peer's, and print one table of the times, the
// ratios against the peer and the growth exponent between the smallest and
// the largest size. Also the peak memory a job adds, measured in a process of
// its own.
#pragma once

#include "bench/ratio_reporter.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The sizes of the scaling tables: products of N data items.
inline const std::vector<int> kScalingSizes = {50, 200, 800, 3200};

// t grows as n^exponent between (n0, t0) and (n1, t1); NaN without two
// positive times.
inline double GrowthExponent(double n0, double t0, double n1, double t1)
{
    if (!(t0 > 0) || !(t1 > 0) || !(n0 > 0) || !(n1 > n0)) return std::numeric_limits<double>::quiet_NaN();
    return std::log(t1 / t0) / std::log(n1 / n0);
}

// The real times of the runs named `pattern` with "{N}" replaced by each
// size, in the reporter's unit (NaN where a run is missing).
inline std::vector<double> TimesAt(const RatioReporter& reporter, const std::string& pattern, const std::vector<int>& sizes)
{
    std::vector<double> times;
    for (int n : sizes) {
        std::string name = pattern;
        const std::size_t at = name.find("{N}");
        if (at != std::string::npos) name.replace(at, 3, std::to_string(n));
        const auto it = reporter.times.find(name);
        times.push_back(it == reporter.times.end() ? std::numeric_limits<double>::quiet_NaN() : it->second);
    }
    return times;
}

// One table: a row per figure, a column per size, the growth exponent last;
// a row may carry a goal (the most its largest value or its exponent may be),
// printed as met or missed.
class ScalingTable {
public:
    ScalingTable(std::string title, std::vector<int> sizes) : title_(std::move(title)), sizes_(std::move(sizes)) {}

    // A figure per size (a time, a memory size), with its exponent; with
    // `maxExponent` the exponent's goal.
    void Add(std::string label, std::vector<double> values, std::string unit,
             double maxExponent = std::numeric_limits<double>::quiet_NaN())
    {
        rows_.push_back(Row{std::move(label), std::move(values), std::move(unit), maxExponent, NaN()});
    }

    // ours / peer at each size; with `atMost` the goal every size must meet.
    void AddRatio(std::string label, const std::vector<double>& ours, const std::vector<double>& peer,
                  double atMost = std::numeric_limits<double>::quiet_NaN())
    {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < ours.size() && i < peer.size(); ++i)
            ratios.push_back(peer[i] > 0 ? ours[i] / peer[i] : NaN());
        rows_.push_back(Row{std::move(label), std::move(ratios), "x", NaN(), atMost});
    }

    void Print() const
    {
        std::printf("\n%s\n%-34s", title_.c_str(), "N =");
        for (int n : sizes_) std::printf(" %10d", n);
        std::printf("   exponent\n");
        for (const Row& r : rows_) {
            std::printf("%-34s", (r.label + " (" + r.unit + ")").c_str());
            for (double v : r.values) {
                if (std::isnan(v)) std::printf(" %10s", "-");
                else std::printf(" %10.*f", r.unit == "x" ? 2 : Decimals(v), v);
            }
            if (r.unit != "x" && r.values.size() >= 2 && sizes_.size() >= 2) {
                const double e = GrowthExponent(sizes_.front(), r.values.front(), sizes_.back(), r.values.back());
                std::printf("   %8.2f", e);
                if (!std::isnan(r.maxExponent))
                    std::printf(" (at most %.2f: %s)", r.maxExponent, e <= r.maxExponent ? "met" : "missed");
            } else if (!std::isnan(r.atMost)) {
                bool met = !r.values.empty();
                for (double v : r.values) met = met && !std::isnan(v) && v <= r.atMost;
                std::printf("   %8s (at most %.2f at every N: %s)", "", r.atMost, met ? "met" : "missed");
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    struct Row {
        std::string label;
        std::vector<double> values;
        std::string unit;
        double maxExponent;
        double atMost;
    };
    static double NaN() { return std::numeric_limits<double>::quiet_NaN(); }
    static int Decimals(double v) { return v >= 100 ? 0 : v >= 10 ? 1 : v >= 1 ? 2 : 3; }

    std::string title_;
    std::vector<int> sizes_;
    std::vector<Row> rows_;
};

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when absent.
inline long StatusKiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// Maps every page of the regular files the process has mapped (its code, its
// libraries, their data) into its page table. A fork's child starts with
// none of them mapped, though the parent had them resident, and maps each
// anew as it runs: without this, the code a job runs for the first time in
// the child would count as memory the job adds.
inline void MapFilePages()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        struct stat st {};
        if (perms.empty() || perms[0] != 'r' || path.empty() || path[0] != '/' ||
            ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const auto dash = range.find('-');
        if (dash == std::string::npos) continue;
        const unsigned long start = std::stoul(range.substr(0, dash), nullptr, 16);
        const unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
        // Pages past the end of a file are refused, not faulted: no error.
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ);
    }
}

// The peak resident memory that `job` adds to the process it runs in, in
// KiB: run in a child of its own, whose peak is reset just before the job,
// so that nothing the benchmark program held before counts, nor the pages
// of the files it had mapped (MapFilePages). -1 when the job fails (returns
// false) or the child does not report.
inline long PeakKiB(const std::function<bool()>& job)
{
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(fds[0]);
        MapFilePages();
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const long base = StatusKiB("VmRSS:");
        long peak = job() ? StatusKiB("VmHWM:") - base : -1;
        std::fflush(nullptr);
        if (::write(fds[1], &peak, sizeof peak) != sizeof peak) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    long peak = -1;
    if (::read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return peak;
}

} // namespace bench
