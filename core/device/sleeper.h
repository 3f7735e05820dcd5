// SPDX-License-Identifier: MIT
// The transfer's pauses go through here, so that tests run at full speed and
// benchmarks with real sleeps.
#pragma once

#include <chrono>

namespace pelmora {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// Real pauses on the steady clock, never shorter than asked and seldom
// much longer.
Sleeper& RealSleeper();

}  // namespace pelmora
