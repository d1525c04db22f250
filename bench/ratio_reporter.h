// The console reporter of every benchmark program, which also keeps each
// run's real time by name so that main() can print ours against the peer.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the fastest counts (the least disturbed by other
        // load on the machine), else the one run.
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min")
                times[r.run_name.str()] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                times[r.run_name.str()] = r.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};
