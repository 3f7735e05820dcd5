// SPDX-License-Identifier: MIT
// One chip's burn in a gang: what it burns, on which thread, and the report
// it hands in. A run reads only its own copy of the prepared job, so a new
// job cannot change what a chip under way burns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "production/gang_job.h"

namespace pelmora::production {

// The job as Prepare left it, shared read-only by the chips started under it.
struct PreparedJob {
    GangJob job;
    std::optional<std::int64_t> seriesId;
    std::string imageHash;
    std::string host;
};

class ChipRun {
public:
    ChipRun(ChipTarget target, BurnMode mode, std::shared_ptr<const PreparedJob> job);
    // Joins the thread: a run is let go once done.
    ~ChipRun();
    ChipRun(const ChipRun&) = delete;
    ChipRun& operator=(const ChipRun&) = delete;

    using ThreadStarter = std::function<std::thread(std::function<void()>)>;
    // Runs `body` on a thread made by `starter`; throws what the starter
    // throws (std::system_error), leaving the run without a thread.
    void Start(const ThreadStarter& starter, std::function<void(ChipRun&)> body);
    void Join();

    const ChipTarget& Target() const { return target_; }
    BurnMode Mode() const { return mode_; }
    const PreparedJob& Job() const { return *job_; }

    // Written by the run's own thread before it is marked done, read after.
    ChipReport& Report() { return report_; }
    const ChipReport& Report() const { return report_; }
    // Set and read under the owner's lock: the report is complete and the
    // thread about to return.
    void MarkDone() { done_ = true; }
    bool Done() const { return done_; }

private:
    const ChipTarget target_;
    const BurnMode mode_;
    const std::shared_ptr<const PreparedJob> job_;
    std::thread thread_;
    ChipReport report_;
    bool done_ = false;
};

}  // namespace pelmora::production
