// Processor time for the tests that check how work grows with its input. A
// machine busy with other builds stretches the time on the clock many times
// over, and unevenly between two runs; the processor time the process itself
// spends stays what the work costs.
#pragma once

#include <time.h>

#include <algorithm>

namespace tyx::testing {

// The processor time this process has used so far (all its threads), in seconds.
inline double ProcessorSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The processor seconds of the cheapest of `runs` runs of `work`.
template <class Work>
double LeastProcessorSeconds(Work&& work, int runs = 3)
{
    double least = 1e300;
    for (int run = 0; run < runs; ++run) {
        const double start = ProcessorSeconds();
        work();
        least = std::min(least, ProcessorSeconds() - start);
    }
    return least;
}

}  // namespace tyx::testing
