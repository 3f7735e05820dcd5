// SPDX-License-Identifier: MIT
#include "device/sleeper.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace pelmora {

namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

// The kernel wakes a sleeping thread late by a fairly steady amount (timer
// slack and scheduling, 50-200 us on common machines), which would add 5-10 %
// to every 2 ms pause of a transfer. The sleeper learns that lateness, asks
// to be woken that much early and yields through the rest, so a pause lasts
// at least its duration and seldom much more.
class ThreadSleeper : public Sleeper {
public:
    void Sleep(std::chrono::milliseconds duration) override
    {
        const Clock::time_point deadline = Clock::now() + duration;
        const Nanos early = std::min(Nanos(lateness_.load(std::memory_order_relaxed)), Nanos(duration) / 2);
        const Clock::time_point wakeAt = deadline - early;
        std::this_thread::sleep_until(wakeAt);
        Clock::time_point now = Clock::now();
        Learn(now - wakeAt);
        while (now < deadline) {
            std::this_thread::yield();
            now = Clock::now();
        }
    }

private:
    // A moving average over about eight pauses.
    void Learn(Nanos late)
    {
        const long long previous = lateness_.load(std::memory_order_relaxed);
        lateness_.store(previous + (late.count() - previous) / 8, std::memory_order_relaxed);
    }

    std::atomic<long long> lateness_{0};
};

}  // namespace

Sleeper& RealSleeper()
{
    static ThreadSleeper sleeper;
    return sleeper;
}

}  // namespace pelmora
