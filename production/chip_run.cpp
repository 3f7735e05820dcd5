// SPDX-License-Identifier: MIT
#include "production/chip_run.h"

#include <utility>

namespace pelmora::production {

// Runs one burn on its own thread. The body gets this very object, so the destructor joins before
// any member goes.
ChipRun::ChipRun(ChipTarget target, BurnMode mode, std::shared_ptr<const PreparedJob> job)
    : target_(std::move(target)), mode_(mode), job_(std::move(job))
{
}

ChipRun::~ChipRun() { Join(); }

void ChipRun::Start(const ThreadStarter& starter, std::function<void(ChipRun&)> body)
{
    thread_ = starter([this, body = std::move(body)] { body(*this); });
}

void ChipRun::Join()
{
    // False before Start and after an earlier Join, so a repeated call does nothing.
    if (thread_.joinable())
        thread_.join();
}

}  // namespace pelmora::production
