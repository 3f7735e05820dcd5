// SPDX-License-Identifier: MIT
// The one folder Pelmora keeps a user's state in: write's backups, the
// production record, the window's last file.
#pragma once

#include <string>

namespace pelmora {

// On Linux $XDG_STATE_HOME/pelmora when that is an absolute path, else
// .local/state/pelmora in $HOME (without HOME, in the home the password
// database names). On Windows Pelmora in the user's local application data
// folder (the known folder LocalAppData, else %LOCALAPPDATA%). "" when
// there is none.
std::string StateFolder();

// The Linux rule on the given values of XDG_STATE_HOME and HOME (nullptr:
// not set).
std::string StateFolderFor(const char* xdgStateHome, const char* home);

}  // namespace pelmora
