// SPDX-License-Identifier: MIT
// A HID device on the kernel's own HID stack, created through /dev/uhid and
// served from user space: whatever the report handlers answer is what any
// HID program (hidraw, hidapi) sees of it. The virtual chip tool and the
// integration test serve the simulated chip with it.
#pragma once

#include <linux/uhid.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/known_chips.h"

namespace pelmora {

// Vendor-defined, no report IDs, one input and one output report of
// kReportDataBytes bytes each.
std::span<const std::uint8_t> VirtualChipReportDescriptor();
constexpr std::size_t kReportDataBytes = 8;

struct UhidIdentity {
    UhidIdentity() = default;
    UhidIdentity(std::uint16_t v, std::uint16_t p) : vid(v), pid(p) {}

    std::uint16_t vid = kDefaultChip.vid;
    std::uint16_t pid = kDefaultChip.pid;
    std::string name = "Pelmora virtual chip";
    std::string uniq;  // empty: one of our own, so the hidraw node can be found
};

// The device side of the reports. Both get the report with its ID byte
// first, exactly as the host sent or will receive it; false fails the report.
struct ReportHandlers {
    std::function<bool(std::span<const std::uint8_t> report)> output;
    std::function<bool(std::span<std::uint8_t> report)> input;
};

// Turns one event from the kernel into the reply it needs, if any. Kept
// apart from the file handling so that it can be tested without a kernel.
// Returns true when `reply` is to be written back.
bool AnswerUhidEvent(const uhid_event& event, const ReportHandlers& handlers, uhid_event& reply);

class UhidChip {
public:
    // uhidPath: the kernel's uhid node; tests give a stand-in.
    UhidChip(UhidIdentity identity, ReportHandlers handlers, std::string uhidPath = "/dev/uhid");
    ~UhidChip();  // removes the device
    UhidChip(const UhidChip&) = delete;
    UhidChip& operator=(const UhidChip&) = delete;

    // Opens the uhid node, creates the device and starts serving it. On
    // failure returns false and leaves the cause (with errno text) in
    // Error(). One device per object: a second call is refused the same way.
    bool Start();
    // Why Start failed, or why serving stopped on its own (a failed wait for
    // or read of the kernel's events; the device is unplugged then).
    std::string Error() const;
    // Called on the serving thread when serving stops on its own, after the
    // device was unplugged, with Error()'s text. Set it before Start.
    void OnServingFailed(std::function<void(const std::string& why)> handler) { servingFailed_ = std::move(handler); }

    // The /dev/hidrawN node the kernel made for the device. The node appears
    // a little after creation, so this waits for it; "" on time-out.
    std::string WaitForHidrawNode(std::chrono::milliseconds timeout);

    // Removes the device, as pulling the plug does. Safe to call twice.
    void Unplug();
    // Unplug as the n-th report from now (0-based, output and input reports
    // counted together) arrives; that report is never answered.
    void UnplugAtReport(long n);
    bool Plugged() const { return plugged_; }
    // When the device went away, on the steady clock.
    std::chrono::steady_clock::time_point UnplugTime() const;

    // Output and input reports handled so far.
    long ReportsServed() const { return served_; }
    // True when the serving thread runs under SCHED_FIFO (needs root or
    // CAP_SYS_NICE). Without it a busy desktop may drop reports in bursts.
    bool RealTime() const { return realTime_; }

    // Handlers run on the serving thread under this lock; take it to look
    // at the served object from another thread.
    std::mutex& Lock() { return lock_; }

private:
    // Serves once `created` says the device exists.
    void Serve(std::promise<void>& ready, std::future<bool> created);
    bool Create();
    void Destroy();  // serving thread or after it stopped
    void SetError(std::string why);
    // The serving thread cannot go on: unplug, keep the cause, tell.
    void StopServing(std::string why);

    UhidIdentity identity_;
    ReportHandlers handlers_;
    std::string uhidPath_;
    std::function<void(const std::string&)> servingFailed_;
    mutable std::mutex errorLock_;
    std::string error_;
    bool started_ = false;
    int fd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
    std::mutex lock_;
    std::atomic<bool> plugged_{false};
    std::atomic<bool> realTime_{false};
    std::atomic<long> served_{0};
    std::atomic<long> unplugAt_{-1};
    std::atomic<std::int64_t> unplugTime_{0};
};

// Pins the calling thread, and every thread it starts afterwards, to the
// CPU it runs on. With the serving thread under SCHED_FIFO on that CPU, a
// report written by a client on the same CPU is taken off uhid's 32-event
// queue before the client can write the next one.
void PinToCurrentCpu();

}  // namespace pelmora
