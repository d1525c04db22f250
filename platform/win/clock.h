// The millisecond tick count, with a source that tests can replace.
#pragma once

#include <functional>
#include <memory>

#include "platform/win/types.h"

// Milliseconds since the system started, as Windows counts them: the 32-bit
// form wraps to 0 after 2^32 ms (49.7 days); the 64-bit form does not wrap.
// Differences of GetTickCount values are taken in 32-bit unsigned arithmetic.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Replaces the source of both tick counts for the whole process; an empty
// function restores the system clock. Returns the source it replaced (empty
// for the system clock). The source must not call SetTickCountSource.
using TickCountSource = std::function<ULONGLONG()>;
TickCountSource SetTickCountSource(TickCountSource source);

// For tests: while it lives, the tick count is a value the test sets and
// advances; the previous source comes back when it goes.
class ScopedTickCount {
public:
    explicit ScopedTickCount(ULONGLONG start = 0);
    ~ScopedTickCount();
    ScopedTickCount(const ScopedTickCount&) = delete;
    ScopedTickCount& operator=(const ScopedTickCount&) = delete;

    void Set(ULONGLONG ms);
    void Advance(ULONGLONG ms);
    ULONGLONG Now() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    TickCountSource previous_;
};
