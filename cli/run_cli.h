// SPDX-License-Identifier: MIT
// pelmora-cli's whole behaviour behind one call, so that tests run it in
// this process against simulated chips and the program against hidapi.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "device/hid_device.h"
#include "device/sleeper.h"

namespace pelmora::cli {

// Everything the commands reach outside themselves.
struct CliEnvironment {
    HidBackend& backend;
    Sleeper& sleeper;
    std::istream& in;  // read only when stdinFd is -1
    std::ostream& out;
    std::ostream& err;
    // Progress is shown only on a terminal.
    bool stderrIsTerminal = false;
    // The settings file beside the program, the last place the device IDs
    // and the EEPROM type default from (see ChooseSettingsFile).
    std::string settingsPath;
    // Where `write` keeps what the EEPROM held before it.
    std::string backupFolder;
    // The program's stdin as a descriptor, read through the core's bounded
    // reader (which refuses a terminal); -1: read `in` instead.
    int stdinFd = -1;
    std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
    // PELMORA_SETTINGS (empty: unset) and the user's config folder
    // ($XDG_CONFIG_HOME, else ~/.config; empty: none).
    std::string settingsFromEnvironment{};
    std::string configHome{};
    // Set by RunCli from the global options.
    std::optional<std::string> settingsOption{};  // --settings
    enum class Verbosity { Quiet, Normal, Verbose } verbosity = Verbosity::Normal;
};

// The settings file to read: --settings, else PELMORA_SETTINGS, else
// CONFIG_HOME/pelmora/pelmora.ini, else the one beside the program. A file
// named on purpose must exist; the other two are skipped when missing.
struct SettingsChoice {
    std::string path;     // empty: none; the defaults hold
    std::string namedBy;  // "--settings", "PELMORA_SETTINGS"; empty when found by looking
};
SettingsChoice ChooseSettingsFile(const CliEnvironment& env);

// Exit codes. diff and verify follow cmp(1): 0 same, 1 different, 2
// trouble (a usage error, or nothing could be compared).
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,   // the operation failed; for diff and verify: they differ
    kExitUsage = 2,    // the command line asks for something that cannot be
    kExitTrouble = 2,  // diff and verify could not compare
};

int RunCli(int argc, char** argv, CliEnvironment& env);

// $XDG_STATE_HOME/pelmora/backups, or ~/.local/state/pelmora/backups with
// HOME, else the home the password database gives this user (never a
// shared folder such as /tmp); empty when there is none.
std::string DefaultBackupFolder(const char* xdgStateHome, const char* home);
// backups in the user's state folder (StateFolder()); empty without one.
std::string BackupFolderIn(const std::string& stateFolder);
// pelmora.ini in the folder of the running program: the same file the
// window reads when both are installed side by side.
std::string CliSettingsPath(const std::string& executablePath);
// $XDG_CONFIG_HOME when absolute, else HOME/.config; empty without either.
std::string DefaultConfigHome(const char* xdgConfigHome, const char* home);

}  // namespace pelmora::cli
