#include "platform/win/clock.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <utility>

namespace {

std::mutex g_sourceLock;
std::shared_ptr<const TickCountSource> g_source;  // null: the system clock

ULONGLONG SystemTicks()
{
    // CLOCK_BOOTTIME keeps counting through a suspend, as the Windows tick does.
    struct timespec ts {};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1'000'000u;
}

} // namespace

ULONGLONG GetTickCount64()
{
    std::shared_ptr<const TickCountSource> source;
    {
        std::lock_guard lock(g_sourceLock);
        source = g_source;
    }
    // Called outside the lock, so that a source may itself read the clock.
    return source ? (*source)() : SystemTicks();
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64() & 0xFFFFFFFFu); }

TickCountSource SetTickCountSource(TickCountSource source)
{
    auto next = source ? std::make_shared<const TickCountSource>(std::move(source)) : nullptr;
    std::shared_ptr<const TickCountSource> old;
    {
        std::lock_guard lock(g_sourceLock);
        old = std::exchange(g_source, std::move(next));
    }
    return old ? *old : TickCountSource();
}

struct ScopedTickCount::State {
    std::atomic<ULONGLONG> now;
};

ScopedTickCount::ScopedTickCount(ULONGLONG start) : state_(std::make_shared<State>())
{
    state_->now = start;
    // The source holds the state too, so a copy of it taken by a caller stays valid.
    previous_ = SetTickCountSource([state = state_] { return state->now.load(); });
}

ScopedTickCount::~ScopedTickCount() { SetTickCountSource(std::move(previous_)); }

void ScopedTickCount::Set(ULONGLONG ms) { state_->now = ms; }

void ScopedTickCount::Advance(ULONGLONG ms) { state_->now += ms; }

ULONGLONG ScopedTickCount::Now() const { return state_->now.load(); }
