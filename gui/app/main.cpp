// SPDX-License-Identifier: MIT
#include "app/application.h"
#include "widgets/help_or_version.h"
#include "widgets/process_end.h"

namespace {

// Answers a help or version request before an Application exists, and otherwise runs the program
// and hands its result to EndProcess.
constexpr const char* kDescription =
    "Pelmora edits the start-up EEPROM (24C02 to 24C16) of the USB audio controller chip field by\n"
    "field, loads and saves .bin and .hex images, and burns them into the chip through its HID\n"
    "interface with a read-back check.\n"
    "\n"
    "The device IDs and the EEPROM type come from pelmora.ini in the folder of the program\n"
    "(section [SETTING]: ReadDeviceVID, ReadDevicePID, WriteDeviceVID, WriteDevicePID,\n"
    "I2CTypeIndex); without it the chip 0c76:161b and a 24C04.\n"
    "One copy runs per desktop: a second one ends at once.";

}  // namespace

int main(int argc, char** argv)
{
    // Tests whether there is an answer, not its value: an exit code of 0 also ends the program
    // here.
    if (const auto answered = pelmora::AnswerHelpOrVersion(argc, argv, "pelmora", kDescription))
        return *answered;
    // Application holds argc by reference, so it must not outlive main's parameter.
    pelmora::Application app(argc, argv);
    return pelmora::EndProcess(app.initInstance());
}
