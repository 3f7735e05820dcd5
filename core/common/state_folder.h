// SPDX-License-Identifier: MIT
// Where Pelmora keeps what it writes for itself and the user does not edit
// (production records, results journals, backups): the user's state folder,
// $XDG_STATE_HOME/pelmora (~/.local/state/pelmora without it) on Linux,
// %LOCALAPPDATA%\Pelmora on Windows. Not made here.
#pragma once

#include <string>

namespace pelmora {

std::string PelmoraStateFolder();

}  // namespace pelmora
