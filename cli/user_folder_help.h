// SPDX-License-Identifier: MIT
// The lines of the program's help that name the user's folders, as this
// system names them (XDG's on Linux, the known folders on Windows); the
// rest of the help is the same everywhere.
#pragma once

namespace pelmora::cli {

struct UserFolderHelp {
    const char* files;         // FILES: the program's own files, one a line
    const char* settingsFile;  // DEFAULTS: the user's settings file, item 3
    const char* variables;     // ENVIRONMENT: the variables the folders come from
};

const UserFolderHelp& UserFolderHelpHere();

}  // namespace pelmora::cli
