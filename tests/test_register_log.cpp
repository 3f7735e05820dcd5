// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "device/chip_link.h"
#include "sim/simulated_hid_backend.h"
#include "sim/virtual_chip/register_log.h"
#include "support/recording_services.h"
#include "support/stand_ins.h"

using namespace pelmora;

namespace {

// The log shows what the core's register writes did to the chip, each
// register once with its new value; writes that change nothing show nothing.
TEST(RegisterLog, ShowsTheRegistersTheHostChanged)
{
    struct Write {
        std::uint16_t address;
        std::uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
        const char* lines;
    } cases[] = {
        {"one", {{0x009, 0x5a}}, "register 0x009 = 0x5a\n"},
        {"high address", {{0x18b, 0x07}}, "register 0x18b = 0x07\n"},
        {"in address order", {{0x120, 0x01}, {0x00a, 0xff}}, "register 0x00a = 0xff\nregister 0x120 = 0x01\n"},
        {"last value", {{0x009, 0x11}, {0x009, 0x22}}, "register 0x009 = 0x22\n"},
        {"back to the old value", {{0x009, 0x11}, {0x009, 0x00}}, ""},
        {"no such register", {{0x1ff, 0x33}}, ""},
    };
    for (const Case& c : cases) {
        SimulatedChip chip;
        SimulatedHidBackend backend;
        backend.Attach(chip, 0x161b, 0x0c76);
        test::RecordingServices services;
        test::RecordingStatus status;
        test::NoSleep sleeper;
        ChipLink link(backend, services, status, sleeper);
        const auto device = link.OpenDevice(0x161b, 0x0c76);
        ASSERT_TRUE(device) << c.name;
        RegisterLog log;
        log.Remember(chip);
        for (const Write& write : c.writes) ASSERT_EQ(link.WriteRegister(*device, write.address, write.value), 0);
        EXPECT_EQ(log.Changes(chip), c.lines) << c.name;
        // Remembered again, the same chip shows no change.
        log.Remember(chip);
        EXPECT_EQ(log.Changes(chip), "") << c.name;
    }
}

}  // namespace
