// SPDX-License-Identifier: MIT
#include "cli/user_folder_help.h"

namespace pelmora::cli {

const UserFolderHelp& UserFolderHelpHere()
{
    static const UserFolderHelp help{
        "  The program's own files:\n"
        "    %APPDATA%\\pelmora\\pelmora.ini    the user's settings (see DEFAULTS)\n"
        "    %LOCALAPPDATA%\\Pelmora\\backups\\  what write found in the EEPROM before writing\n",
        "    3. %APPDATA%\\pelmora\\pelmora.ini\n",
        "  APPDATA           the folder of the user's pelmora\\pelmora.ini\n"};
    return help;
}

}  // namespace pelmora::cli
