// SPDX-License-Identifier: MIT
#include <QCommandLineParser>
#include <QCoreApplication>

#include <string_view>

#include "app/application.h"

namespace {

// Starts the program. The arguments are searched first for a help or version word, which a bare
// command line parser answers with the text below. With none there, an Application is built on the
// same argc and argv and its result becomes the exit code.
constexpr const char* kDescription =
    "Pelmora edits the start-up EEPROM (24C02 to 24C16) of the USB audio controller chip field by\n"
    "field, loads and saves .bin and .hex images, and burns them into the chip through its HID\n"
    "interface with a read-back check.\n"
    "\n"
    "The device IDs and the EEPROM type come from pelmora.ini in the folder of the program\n"
    "(section [SETTING]: ReadDeviceVID, ReadDevicePID, WriteDeviceVID, WriteDevicePID,\n"
    "I2CTypeIndex); without it the chip 0c76:161b and a 24C04.\n"
    "One copy runs per desktop: a second one ends at once.";

bool AsksForHelpOrVersion(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // Only whole words match, at any position: "-hv" is not taken here and goes on to the
        // normal start.
        if (word == "-h" || word == "--help" || word == "--help-all" || word == "-v" || word == "--version")
            return true;
    }
    return false;
}

// Answered before anything else starts: no lock is taken and no window
// opens, so they work beside a running copy and without a display.
int AnswerHelpOrVersion(int argc, char** argv)
{
    // A QCoreApplication, not a QApplication: the latter would connect to a display before
    // anything could be printed.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("pelmora");
    QCoreApplication::setApplicationVersion(PELMORA_VERSION);
    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(application);  // prints and exits
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (AsksForHelpOrVersion(argc, argv))
        return AnswerHelpOrVersion(argc, argv);
    pelmora::Application app(argc, argv);
    return app.initInstance();
}
