// SPDX-License-Identifier: MIT
#include "sim/virtual_chip/uhid_chip.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

namespace pelmora {

namespace {

constexpr std::uint8_t kDescriptor[] = {
    0x06, 0x00, 0xff,  // Usage Page (vendor defined 0xff00)
    0x09, 0x01,        // Usage (1)
    0xa1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xff, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, kReportDataBytes,  // Report Count
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x09, 0x02,        //   Usage (2)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xc0,              // End Collection
};

constexpr int kServingPriority = 20;

std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Kernel events are written and read whole; a short transfer never happens
// on /dev/uhid, but a signal may interrupt the call.
bool WriteEvent(int fd, const uhid_event& event)
{
    for (;;) {
        ssize_t n = write(fd, &event, sizeof event);
        if (n == static_cast<ssize_t>(sizeof event)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string text, line;
    while (std::getline(in, line)) text += line + '\n';
    return text;
}

std::int64_t Now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

}  // namespace

std::span<const std::uint8_t> VirtualChipReportDescriptor()
{
    return kDescriptor;
}

bool AnswerUhidEvent(const uhid_event& event, const ReportHandlers& handlers, uhid_event& reply)
{
    switch (event.type) {
    case UHID_OUTPUT: {
        // Output reports are fire-and-forget for the host: no reply exists.
        std::size_t size = std::min<std::size_t>(event.u.output.size, sizeof event.u.output.data);
        if (handlers.output) handlers.output(std::span(event.u.output.data, size));
        return false;
    }
    case UHID_GET_REPORT: {
        reply = {};
        reply.type = UHID_GET_REPORT_REPLY;
        reply.u.get_report_reply.id = event.u.get_report.id;
        // The reply is the whole report, its ID byte in front; without it
        // every byte the host reads is shifted by one.
        std::array<std::uint8_t, 1 + kReportDataBytes> report{};
        report[0] = event.u.get_report.rnum;
        bool ok = event.u.get_report.rtype == UHID_INPUT_REPORT && event.u.get_report.rnum == 0 &&
                  handlers.input && handlers.input(report);
        if (ok) {
            std::copy(report.begin(), report.end(), reply.u.get_report_reply.data);
            reply.u.get_report_reply.size = report.size();
        } else {
            reply.u.get_report_reply.err = EIO;
        }
        return true;
    }
    case UHID_SET_REPORT:
        // The chip has no feature reports; refuse rather than leave the host
        // waiting for its time-out.
        reply = {};
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = event.u.set_report.id;
        reply.u.set_report_reply.err = EIO;
        return true;
    default:
        return false;  // start, stop, open, close: nothing to answer
    }
}

UhidChip::UhidChip(UhidIdentity identity, ReportHandlers handlers, std::string uhidPath)
    : identity_(std::move(identity)), handlers_(std::move(handlers)), uhidPath_(std::move(uhidPath))
{
    if (identity_.uniq.empty()) {
        static std::atomic<int> counter{0};
        identity_.uniq = "pelmora-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    }
}

UhidChip::~UhidChip()
{
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        (void)!write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    Destroy();
    if (fd_ >= 0) close(fd_);
    if (stopFd_ >= 0) close(stopFd_);
}

bool UhidChip::Start()
{
    // A second serving thread would replace a running one, which ends the
    // process; and one object stands for one device.
    if (started_) {
        SetError("the virtual device was started before; one device per object");
        return false;
    }
    started_ = true;
    fd_ = open(uhidPath_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        SetError(ErrnoText(uhidPath_));
        return false;
    }
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        SetError(ErrnoText("eventfd"));
        return false;
    }
    // The serving thread takes its priority before the device exists: a
    // client that finds the node at once must not outrun a thread that has
    // not started yet. It reads no event before the device exists.
    std::promise<void> ready;
    std::promise<bool> created;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready, go = created.get_future()]() mutable { Serve(ready, std::move(go)); });
    started.wait();
    const bool ok = Create();
    created.set_value(ok);
    return ok;
}

std::string UhidChip::Error() const
{
    std::lock_guard guard(errorLock_);
    return error_;
}

void UhidChip::SetError(std::string why)
{
    std::lock_guard guard(errorLock_);
    error_ = std::move(why);
}

void UhidChip::StopServing(std::string why)
{
    Destroy();
    SetError(why + "; the device was unplugged");
    if (servingFailed_) servingFailed_(Error());
}

bool UhidChip::Create()
{
    uhid_event event{};
    event.type = UHID_CREATE2;
    auto& create = event.u.create2;
    std::snprintf(reinterpret_cast<char*>(create.name), sizeof create.name, "%s", identity_.name.c_str());
    std::snprintf(reinterpret_cast<char*>(create.uniq), sizeof create.uniq, "%s", identity_.uniq.c_str());
    std::copy(std::begin(kDescriptor), std::end(kDescriptor), create.rd_data);
    create.rd_size = sizeof kDescriptor;
    create.bus = BUS_USB;
    create.vendor = identity_.vid;
    create.product = identity_.pid;
    if (!WriteEvent(fd_, event)) {
        SetError(ErrnoText("creating the uhid device"));
        return false;
    }
    plugged_ = true;
    return true;
}

void UhidChip::Destroy()
{
    std::lock_guard guard(lock_);
    if (!plugged_.exchange(false)) return;
    uhid_event event{};
    event.type = UHID_DESTROY;
    WriteEvent(fd_, event);
    unplugTime_ = Now();
}

void UhidChip::Unplug()
{
    Destroy();
}

void UhidChip::UnplugAtReport(long n)
{
    unplugAt_ = served_ + n;
}

std::chrono::steady_clock::time_point UhidChip::UnplugTime() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(unplugTime_.load()));
}

std::string UhidChip::WaitForHidrawNode(std::chrono::milliseconds timeout)
{
    namespace fs = std::filesystem;
    const std::string key = "HID_UNIQ=" + identity_.uniq + "\n";
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/sys/class/hidraw", ec)) {
            if (ReadText(entry.path() / "device" / "uevent").find(key) == std::string::npos) continue;
            std::string node = "/dev/" + entry.path().filename().string();
            if (access(node.c_str(), F_OK) == 0) return node;
        }
        if (std::chrono::steady_clock::now() >= deadline) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void UhidChip::Serve(std::promise<void>& ready, std::future<bool> created)
{
    sched_param param{};
    param.sched_priority = kServingPriority;
    realTime_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    ready.set_value();
    if (!created.get()) return;

    uhid_event event{}, reply{};
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return StopServing(ErrnoText("waiting for events on " + uhidPath_));
        }
        if (fds[1].revents) return;
        const ssize_t got = read(fd_, &event, sizeof event);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return StopServing(ErrnoText("reading " + uhidPath_));
        if (got == 0) return StopServing(uhidPath_ + ": no more events (end of file)");
        bool isReport = event.type == UHID_OUTPUT || event.type == UHID_GET_REPORT;
        if (isReport && unplugAt_ >= 0 && served_ >= unplugAt_) {
            unplugAt_ = -1;
            Destroy();
            continue;
        }
        bool answer;
        {
            std::lock_guard guard(lock_);
            answer = AnswerUhidEvent(event, handlers_, reply);
        }
        if (isReport) ++served_;
        if (answer) WriteEvent(fd_, reply);
    }
}

void PinToCurrentCpu()
{
    int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

}  // namespace pelmora
