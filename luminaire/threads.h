// Work shared out on threads, for the long lists of large products.
#pragma once

#include <cstddef>
#include <functional>

namespace luminaire {

// The processors this process may run on (at least 1).
unsigned UsableProcessors();

// How many threads a list of `count` items is worth: one for each
// `perThread` items at most, one per usable processor, 8 at most; 1 when
// it is not worth more.
unsigned ThreadsFor(std::size_t count, std::size_t perThread);

// Calls work(item, worker) for every item in [0, count) on `threads`
// threads, this one among them (worker 0); each worker takes the next item
// not yet taken. Returns when all are done, or when a call returned false
// (the items not yet taken are then left). work must not throw. Fewer
// threads are used when the system gives no more.
void ForEachOnThreads(std::size_t count, unsigned threads, const std::function<bool(std::size_t, unsigned)>& work);

}  // namespace luminaire
