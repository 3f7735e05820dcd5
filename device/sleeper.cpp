/*
 * Provides a sleeper that blocks the calling thread, as one shared object built on first use.
 */
#include "device/sleeper.h"

#include <thread>

namespace pelmora {

namespace {

class ThreadSleeper : public Sleeper {
public:
    void Sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Sleeper& RealSleeper()
{
    static ThreadSleeper sleeper;
    return sleeper;
}

}  // namespace pelmora
