// Long lists of numbers converted beside the reading of a file: the reader
// hands each one over as it meets it and goes on, a worker thread converts
// them meanwhile, and the reader takes the values back once the file is
// read. Without a second processor (or a thread) the lists are converted on
// the reader's thread when it asks for them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win/errors.h"

namespace luminaire {

class NumberLists {
public:
    struct List {
        std::string_view text;  // the list's text (owned when it had to be copied)
        std::string owned;
        std::size_t key = 0;     // the reader's own: where the values go
        std::vector<double> values;
        // S_OK, or E_FAIL when a number does not read, E_OUTOFMEMORY.
        HRESULT result = S_OK;
    };

    NumberLists() = default;
    NumberLists(const NumberLists&) = delete;
    NumberLists& operator=(const NumberLists&) = delete;
    // Waits for the worker (the lists are then dropped).
    ~NumberLists();

    // Hands a list over; text must stay as it is until All, unless copy.
    void Add(std::string_view text, bool copy, std::size_t key);
    // Every list converted, in the order they were added.
    std::deque<List>& All();

private:
    void Convert(List& list) noexcept;
    bool Take(std::size_t& index);
    void Work() noexcept;
    // No more lists: the worker ends once it has taken them all.
    void Close() noexcept;
    void Stop() noexcept;

    std::mutex mutex_;
    std::condition_variable added_;
    std::deque<List> lists_;  // grows at its end only: what is in it stays put
    std::size_t next_ = 0;    // the first not yet taken
    bool closed_ = false;
    bool started_ = false;
    std::thread worker_;
};

}  // namespace luminaire
