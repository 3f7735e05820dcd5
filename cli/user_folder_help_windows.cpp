// SPDX-License-Identifier: MIT
#include "cli/user_folder_help.h"

namespace pelmora::cli {

const UserFolderHelp& UserFolderHelpHere()
{
    static const UserFolderHelp help{
        "  The program's own files:\n"
        "    %APPDATA%\\pelmora\\pelmora.ini    the user's settings (see DEFAULTS)\n"
        "    %LOCALAPPDATA%\\pelmora\\backups\\  what write found in the EEPROM before writing\n",
        "    3. %APPDATA%\\pelmora\\pelmora.ini\n",
        "  APPDATA           the folder of the user's pelmora\\pelmora.ini\n"
        "  LOCALAPPDATA      the folder of write's backups, pelmora\\backups\\\n"
        "  USERPROFILE       the home folder the backups' default starts from without LOCALAPPDATA\n"};
    return help;
}

}  // namespace pelmora::cli
