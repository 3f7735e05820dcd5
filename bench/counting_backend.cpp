// SPDX-License-Identifier: MIT
#include "counting_backend.h"

namespace pelmora::bench {

namespace {

// Forwards the calls on an opened HID handle to the real one and adds the reports to the totals of
// the backend that opened it, so that several handles share one pair of counters.
class CountingDevice : public HidDevice {
public:
    CountingDevice(std::unique_ptr<HidDevice> inner, CountingBackend& counts)
        : inner_(std::move(inner)), counts_(counts)
    {
    }
    std::size_t OutputReportLength() override { return inner_->OutputReportLength(); }
    std::size_t InputReportLength() override { return inner_->InputReportLength(); }
    bool SendOutputReport(std::span<const std::uint8_t> report) override
    {
        // Counted before the call, so a report the device refuses counts too.
        ++counts_.outputReports;
        return inner_->SendOutputReport(report);
    }
    bool GetInputReport(std::span<std::uint8_t> report) override
    {
        ++counts_.inputReports;
        return inner_->GetInputReport(report);
    }
    std::uint32_t LastError() const override { return inner_->LastError(); }

private:
    std::unique_ptr<HidDevice> inner_;
    // A reference, so the backend must outlive the handles it gave out.
    CountingBackend& counts_;
};

}  // namespace

std::unique_ptr<HidDevice> CountingBackend::Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot)
{
    std::unique_ptr<HidDevice> device = inner_.Open(pid, vid, whyNot);
    if (!device)
        return nullptr;
    return std::make_unique<CountingDevice>(std::move(device), *this);
}

}  // namespace pelmora::bench
