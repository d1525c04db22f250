/*
 * Add appends each list under the mutex and, on its first call, starts a worker only when more
 * than one processor is usable. The worker and All both draw indices through Take, so each list is
 * converted once. All closes the queue, converts what is left on the calling thread, then joins
 * the worker.
 */
#include "luminaire/number_lists.h"

#include "luminaire/number_text.h"

#include <sched.h>

#include <new>
#include <system_error>

namespace luminaire {
namespace {

bool SecondProcessor()
{
    cpu_set_t set;
    // Counts the processors this process may run on, falling back to the hardware thread count
    // when that query fails.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) > 1;
    return std::thread::hardware_concurrency() > 1;
}

}  // namespace

NumberLists::~NumberLists() { Stop(); }

void NumberLists::Add(std::string_view text, bool copy, std::size_t key)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        List& list = lists_.emplace_back();
        list.key = key;
        if (copy) {
            list.owned = text;
            list.text = list.owned;
        } else {
            list.text = text;
        }
    }
    // Only the first Add decides whether a worker starts; later calls just wake it.
    if (!started_) {
        started_ = true;
        if (SecondProcessor()) {
            try {
                worker_ = std::thread([this] { Work(); });
            } catch (const std::system_error&) {
                // No thread: All converts them.
            }
        }
    }
    added_.notify_one();
}

void NumberLists::Convert(List& list) noexcept
{
    try {
        list.result = ParseNumberList(list.text, list.values) ? S_OK : E_FAIL;
    } catch (const std::bad_alloc&) {
        list.result = E_OUTOFMEMORY;
    }
}

bool NumberLists::Take(std::size_t& index)
{
    std::unique_lock<std::mutex> lock(mutex_);
    added_.wait(lock, [&] { return next_ < lists_.size() || closed_; });
    // Reached only once closed_ is set and every list has been taken.
    if (next_ == lists_.size()) return false;
    index = next_++;
    return true;
}

void NumberLists::Work() noexcept
{
    for (std::size_t i; Take(i);) {
        List* list;
        {
            // The deque's own bookkeeping changes as lists are added.
            std::lock_guard<std::mutex> lock(mutex_);
            list = &lists_[i];
        }
        Convert(*list);
    }
}

void NumberLists::Close() noexcept
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    added_.notify_all();
}

void NumberLists::Stop() noexcept
{
    Close();
    if (worker_.joinable()) worker_.join();
}

std::deque<NumberLists::List>& NumberLists::All()
{
    Close();
    // This thread converts what the worker has not taken yet.
    for (std::size_t i; Take(i);) Convert(lists_[i]);
    // The join waits for a list the worker may still be converting.
    if (worker_.joinable()) worker_.join();
    return lists_;
}

}  // namespace luminaire
