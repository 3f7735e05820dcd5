// SPDX-License-Identifier: MIT
// A window program on Windows starts without a console: its --help and
// --version answer in the console it was started from, if any, through
// stdout and stderr re-opened there; output already redirected (a pipe or a
// file) is left as it is. On Linux stdout is where it always is.
#pragma once

namespace pelmora {

// Whether stdout leads somewhere a reader sees: false for a window program
// started without a console and without redirection (from Explorer), which
// answers in a message box instead.
bool UseParentConsole();

}  // namespace pelmora
