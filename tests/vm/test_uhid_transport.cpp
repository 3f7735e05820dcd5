// SPDX-License-Identifier: MIT
// The uhid layer under hidapi, in the VM: what the host writes and asks for
// arrives at the device side byte for byte, and nothing is lost in bursts.
#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include <numeric>
#include <vector>

#include "vm/vm_support.h"
#include "sim/virtual_chip/uhid_chip.h"

using namespace pelmora;

namespace {

// A device that records each output report and answers input reports with
// a running number, so order and shifts both show.
struct RecordingDevice {
    // Filled from the chip's serving side, so the tests take the chip's Lock() before they look at
    // it.
    std::vector<std::vector<std::uint8_t>> outputs;
    std::uint8_t nextInput = 0;

    // Both handlers capture this, so the RecordingDevice must stay at its address and outlive the
    // chip that calls them.
    ReportHandlers Handlers()
    {
        return {[this](std::span<const std::uint8_t> r) {
                    outputs.emplace_back(r.begin(), r.end());
                    return true;
                },
                [this](std::span<std::uint8_t> r) {
                    // Byte 0, the report ID, is left alone. Byte i becomes nextInput + i, so the
                    // first report carries 1 to 8 and the third 3 to 10.
                    for (std::size_t i = 1; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(nextInput + i);
                    ++nextInput;
                    return true;
                }};
    }
};

class UhidTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        chip = std::make_unique<UhidChip>(UhidIdentity{0x0c76, 0x1601}, device.Handlers());
        ASSERT_TRUE(chip->Start()) << chip->Error();
        ASSERT_FALSE(chip->WaitForHidrawNode(std::chrono::seconds(3)).empty());
        handle = vm::OpenHidapiWithRetry(0x0c76, 0x1601);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, and then the handle may still be
        // null.
        if (handle) hid_close(handle);
    }

    // Declared before chip so that it is destroyed after it: the chip's handlers point into this
    // object.
    RecordingDevice device;
    std::unique_ptr<UhidChip> chip;
    hid_device* handle = nullptr;
};

TEST_F(UhidTransport, OutputReportArrivesWithItsIdByteInFront)
{
    std::vector<std::uint8_t> report = {0x00, 0x60, 0x0b, 0x00, 0x10, 0, 0, 0, 0};
    ASSERT_EQ(hid_write(handle, report.data(), report.size()), static_cast<int>(report.size()));
    // hid_write can return before the device side has handled the report, so the count is awaited
    // before outputs is checked.
    ASSERT_TRUE(vm::WaitFor([&] { return chip->ReportsServed() == 1; }));
    std::lock_guard guard(chip->Lock());
    ASSERT_EQ(device.outputs.size(), 1u);
    EXPECT_EQ(device.outputs[0], report);
}

TEST_F(UhidTransport, InputReportIsNotShifted)
{
    for (int n = 0; n < 3; ++n) {
        std::uint8_t report[9] = {0};
        ASSERT_EQ(hid_get_input_report(handle, report, sizeof report), 9);
        EXPECT_EQ(report[0], 0);
        for (int i = 1; i < 9; ++i) EXPECT_EQ(report[i], n + i) << "byte " << i << " of report " << n;
    }
}

TEST_F(UhidTransport, BurstOfWritesLosesNothing)
{
    constexpr int kReports = 5000;
    ASSERT_TRUE(chip->RealTime()) << "the serving thread needs SCHED_FIFO";
    for (int n = 0; n < kReports; ++n) {
        // The running number is split low byte first: report 4999 (0x1387) carries 0x87, then
        // 0x13.
        std::uint8_t report[9] = {0, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
        ASSERT_EQ(hid_write(handle, report, sizeof report), 9) << "report " << n;
    }
    ASSERT_TRUE(vm::WaitFor([&] { return chip->ReportsServed() == kReports; })) << chip->ReportsServed() << " served";
    std::lock_guard guard(chip->Lock());
    ASSERT_EQ(device.outputs.size(), static_cast<std::size_t>(kReports));
    for (int n = 0; n < kReports; ++n) {
        // The shift binds tighter than the OR, so this rebuilds low | (high << 8) and compares it
        // with the sending order.
        ASSERT_EQ(device.outputs[n][1] | device.outputs[n][2] << 8, n) << "out of order at " << n;
    }
}

TEST_F(UhidTransport, UnplugFailsTheNextReportAtOnce)
{
    // The hidapi handle stays open across the unplug, so both calls below meet a device that
    // vanished under them; TearDown still closes it.
    chip->Unplug();
    std::uint8_t report[9] = {0};
    EXPECT_LT(hid_write(handle, report, sizeof report), 0);
    EXPECT_LT(hid_get_input_report(handle, report, sizeof report), 0);
}

}  // namespace
