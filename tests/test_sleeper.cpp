// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "device/sleeper.h"

using namespace pelmora;

// The real sleeper wakes early on purpose and finishes the pause itself; a
// pause must still never be shorter than asked, whatever it has learnt.
TEST(RealSleeper, PauseIsNeverShorterThanAsked)
{
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 40; ++i) {
        const std::chrono::milliseconds duration(i % 10 == 9 ? 10 : 2);
        const auto start = Clock::now();
        RealSleeper().Sleep(duration);
        ASSERT_GE(Clock::now() - start, duration) << i;
    }
}
