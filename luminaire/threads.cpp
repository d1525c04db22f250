/*
 * Runs a list of work items on a few threads. UsableProcessors and ThreadsFor size the pool, and
 * ForEachOnThreads hands out items through one shared atomic counter, with the calling thread as
 * worker 0.
 */
#include "luminaire/threads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace luminaire {

unsigned UsableProcessors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
    return std::max(std::thread::hardware_concurrency(), 1u);
}

unsigned ThreadsFor(std::size_t count, std::size_t perThread)
{
    // A perThread of 0 gives 1. For example, 1000 items at 300 each give 3, then capped by the
    // processors and by 8.
    const std::size_t most = std::min<std::size_t>({UsableProcessors(), 8, perThread ? count / perThread : 1});
    return static_cast<unsigned>(std::max<std::size_t>(most, 1));
}

void ForEachOnThreads(std::size_t count, unsigned threads, const std::function<bool(std::size_t, unsigned)>& work)
{
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    const auto run = [&](unsigned worker) {
        // Once a call returns false no item is taken any more; items already taken still finish.
        for (std::size_t i; !stopped.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;)
            if (!work(i, worker)) stopped = true;
    };
    std::vector<std::jthread> started;
    for (unsigned w = 1; w < threads; ++w) {
        try {
            started.emplace_back(run, w);
        } catch (const std::system_error&) {
            break;  // the threads started and this one share the rest
        }
    }
    run(0);
}  // the threads are joined

}  // namespace luminaire
