// SPDX-License-Identifier: MIT
#include <cerrno>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "device/chip_link.h"
#include "support/recording_services.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

class CliList : public CliTest {
protected:
    SimulatedChip chip{512}, other{256};
};

// What a refused chip's line advises: the udev rule where there is one.
#ifdef _WIN32
const std::string kRefusedAdvice = "Close any other program that uses the chip, then re-plug it.";
#else
const std::string kRefusedAdvice =
    "To give your desktop user access, install the udev rule (see README) and re-plug the chip.";
#endif

TEST_F(CliList, ShowsTheAttachedChipsAndWhetherTheyOpen)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string ini;
        int refuseWith;  // errno of every open of the chip, 0: it opens
        int code;
        std::vector<std::string> out;  // in this order
        std::string err;
    };
    const Case cases[] = {
        {"default IDs", {"list"}, "", 0, 0,
         {"/dev/hidraw0  0c76:161b", "manufacturer: Marrowfen", "product:      USB PnP Audio Device",
          "serial:       SN42", "usb path:     1-2:1.0", "access:       yes"},
         ""},
        {"no access", {"list"}, "", EACCES, 0,
         {"/dev/hidraw0  0c76:161b",
          "access:       no: /dev/hidraw0: Permission denied. " + kRefusedAdvice},
         ""},
        // The udev rule mends refused access only; a busy node is just that.
        {"busy", {"list"}, "", EBUSY, 0,
         {"/dev/hidraw0  0c76:161b", "access:       no: /dev/hidraw0: Device or resource busy\n"}, ""},
        {"other IDs", {"list", "--device", "0c76:1620"}, "", 0, 0, {"/dev/hidraw1  0c76:1620"}, ""},
        {"none with the IDs", {"list", "--device", "1234:5678"}, "", 0, 1, {}, "no interface with 1234:5678"},
        {"every interface", {"list", "--all"}, "", 0, 0, {"/dev/hidraw0  0c76:161b", "/dev/hidraw1  0c76:1620"},
         ""},
        {"settings' read and write IDs", {"list"}, "[SETTING]\nWriteDevicePID=1620\n", 0, 0,
         {"/dev/hidraw0  0c76:161b", "/dev/hidraw1  0c76:1620"}, ""},
        {"settings' read IDs", {"list"}, "[SETTING]\nReadDevicePID=1620\nWriteDevicePID=1620\n", 0, 0,
         {"/dev/hidraw1  0c76:1620"}, ""},
        {"bad IDs", {"list", "--device", "0c76"}, "", 0, 2, {}, "--device: \"0c76\" is not VID:PID"},
        {"--all with --device", {"list", "--all", "--device", "0c76:161b"}, "", 0, 2, {}, "excludes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedHidBackend fresh;
        backendInUse = &fresh;
        fresh.Attach(chip, 0x161B, 0x0C76);
        fresh.Attach(other, 0x1620, 0x0C76);
        fresh.Describe(chip, "Marrowfen Audio Works Corp.", "USB PnP Audio Device", "SN42", "1-2:1.0");
        fresh.RefuseOpen(chip, c.refuseWith);
        WriteFile("pelmora.ini", c.ini);
        const CliResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        std::size_t at = 0;
        for (const std::string& line : c.out) {
            at = r.out.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n" << r.out;
        }
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.out.size() == 1) {
            EXPECT_EQ(r.out.find("/dev/hidraw", r.out.find(c.out[0]) + 1), std::string::npos) << r.out;
        }
    }
}

TEST_F(CliList, JsonListsEveryField)
{
    backend.Attach(chip, 0x161B, 0x0C76);
    backend.RefuseOpen(chip, EACCES);
    const CliResult r = Run({"list", "--json"});
    // Stops here on failure, since parse throws on text that is not JSON.
    ASSERT_EQ(r.code, 0) << r.err;
    const auto list = nlohmann::json::parse(r.out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["node"], "/dev/hidraw0");
    // The IDs are JSON numbers (0x0C76 is 3190), while ids is hex text.
    EXPECT_EQ(list[0]["vid"], 0x0C76);
    EXPECT_EQ(list[0]["pid"], 0x161B);
    EXPECT_EQ(list[0]["ids"], "0c76:161b");
    EXPECT_EQ(list[0]["accessible"], false);
    EXPECT_EQ(list[0]["why_not"], OpenFailureAdvice("/dev/hidraw0: Permission denied"));
}

// The list says what the window's box says when the same node will not open.
TEST_F(CliList, ThePermissionDiagnosisIsTheWindowsBoxLine)
{
    backend.Attach(chip, 0x161B, 0x0C76);
    backend.RefuseOpen(chip, EACCES);
    RecordingServices services;
    RecordingStatus status;
    ChipLink link(backend, services, status, pauses);
    RomImageBytes buffer;
    ASSERT_EQ(link.ReadEeprom(0x161B, 0x0C76, buffer, 256), 1);
    ASSERT_EQ(services.Texts().size(), 1u);
    // Enumerate takes the VID first, ReadEeprom the PID.
    const auto listed = backend.Enumerate(0x0C76, 0x161B);
    ASSERT_EQ(listed.size(), 1u);
    // whyNot is the bare reason, so the advice is added here; the JSON's why_not already contains
    // it.
    EXPECT_EQ(services.Texts()[0], "Can not open the device!\n" + OpenFailureAdvice(listed[0].whyNot));
}

}  // namespace
