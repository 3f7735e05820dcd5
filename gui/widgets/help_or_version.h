// SPDX-License-Identifier: MIT
// --help and --version of the window and of the station: answered before
// anything else starts (no lock, no window, no chip watch), so they work
// beside a running copy and without a display.
#pragma once

#include <optional>

namespace pelmora {

// True when any argument asks for help or the version.
bool AsksForHelpOrVersion(int argc, char** argv);

// When the command line asks for help or the version, prints the answer
// (`name` and `description` as --help shows them) and returns the exit
// code; otherwise nullopt, and the program starts.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const char* name, const char* description);

}  // namespace pelmora
