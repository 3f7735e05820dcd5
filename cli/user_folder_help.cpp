// SPDX-License-Identifier: MIT
#include "cli/user_folder_help.h"

namespace pelmora::cli {

const UserFolderHelp& UserFolderHelpHere()
{
    static const UserFolderHelp help{
        "  The program's own files:\n"
        "    ~/.config/pelmora/pelmora.ini         the user's settings (see DEFAULTS)\n"
        "    ~/.local/state/pelmora/backups/       what write found in the EEPROM before writing\n"
        "    ~/.local/state/pelmora/production.db  the record burn keeps and log shows\n",
        "    3. $XDG_CONFIG_HOME/pelmora/pelmora.ini (~/.config/pelmora/pelmora.ini without it)\n",
        "  XDG_CONFIG_HOME   the folder of the user's pelmora/pelmora.ini (default: ~/.config)\n"
        "  XDG_STATE_HOME    the folder of write's backups, pelmora/backups/, and of burn's and log's\n"
        "                    production record, pelmora/production.db (default: ~/.local/state)\n"
        "  HOME              the home folder the two defaults above start from\n"};
    return help;
}

}  // namespace pelmora::cli
