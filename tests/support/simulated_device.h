// SPDX-License-Identifier: MIT
// Helpers for tests of the device link: the chip's report log read back as
// register accesses, a sleeper that records its pauses, and a fixture that
// serves one simulated chip in place of hidapi.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "device/chip_link.h"
#include "sim/simulated_chip.h"
#include "sim/simulated_hid_backend.h"
#include "support/recording_services.h"

namespace pelmora::test {

// One report as the chip saw it: a register select, a register write or a
// register read (an input report), with the register it concerned.
struct ChipAccess {
    enum Kind { Select, Write, Read } kind;
    std::uint16_t address;
    std::uint8_t value;  // written or read; 0 for a select
    bool failed;

    bool operator==(const ChipAccess&) const = default;
};

std::vector<ChipAccess> DecodeLog(const std::vector<ReportLogEntry>& log);
std::ostream& operator<<(std::ostream& out, const ChipAccess& access);

// The values written to one register, in order.
std::vector<std::uint8_t> WritesTo(const std::vector<ChipAccess>& accesses, std::uint16_t address);
int CountOf(const std::vector<ChipAccess>& accesses, ChipAccess::Kind kind);

// The EEPROM words the engine was told to write, and how many words it was
// told to read, from the chip's report log.
struct EngineWork {
    std::vector<unsigned> written;
    std::size_t reads = 0;
};
EngineWork WorkIn(const std::vector<ReportLogEntry>& log);

class RecordingSleeper : public Sleeper {
public:
    void Sleep(std::chrono::milliseconds duration) override
    {
        pauses.push_back(static_cast<int>(duration.count()));
        if (onSleep)
            onSleep();
    }
    int Count(int milliseconds) const;

    std::vector<int> pauses;
    std::function<void()> onSleep;
};

constexpr std::uint16_t kPid = 0x161B;
constexpr std::uint16_t kVid = 0x0C76;

// A chip served under kPid/kVid by a simulated backend, and a link on that
// backend reporting to recorders.
class SimulatedDeviceTest : public ::testing::Test {
protected:
    explicit SimulatedDeviceTest(unsigned eepromBytes = 2048) : chip(eepromBytes)
    {
        node = backend.Attach(chip, kPid, kVid);
    }

    std::vector<ChipAccess> Accesses() const { return DecodeLog(chip.Log()); }

    RecordingServices services;
    RecordingStatus status;
    RecordingSleeper sleeper;
    SimulatedChip chip;
    SimulatedHidBackend backend;
    std::string node;
    ChipLink link{backend, services, status, sleeper};
};

// A link of its own to a second chip, `twin`, served under kPid/kVid: the
// reports a face sends for a step, to set beside those another path sent.
class TwinLink {
public:
    TwinLink(SimulatedChip& twin, Sleeper& sleeper) : link(backend, services, status, sleeper)
    {
        backend.Attach(twin, kPid, kVid);
    }

    SimulatedHidBackend backend;
    RecordingServices services;
    RecordingStatus status;
    ChipLink link;
};

// Report for report, `log` is `expected`.
void ExpectSameReports(const std::vector<ReportLogEntry>& log, const std::vector<ReportLogEntry>& expected);

}  // namespace pelmora::test
