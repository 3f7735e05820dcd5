// SPDX-License-Identifier: MIT
// pelmora-cli: the command-line face of Pelmora, on the system's HID transport.
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "cli/run_cli.h"
#include "common/settings_file.h"
#include "device/system_hid.h"

int main(int argc, char** argv)
try {
    using namespace pelmora;
    const SystemHidSession hid;
    const auto backend = MakeSystemHidBackend();
    cli::CliEnvironment env{*backend,
                            RealSleeper(),
                            std::cin,
                            std::cout,
                            std::cerr,
                            isatty(STDERR_FILENO) == 1,
                            cli::CliSettingsPath(ExecutablePath()),
                            cli::DefaultBackupFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"))};
    env.stdinFd = STDIN_FILENO;
    if (const char* named = std::getenv("PELMORA_SETTINGS"))
        env.settingsFromEnvironment = named;
    env.configHome = cli::DefaultConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    return cli::RunCli(argc, argv, env);
} catch (const std::exception& e) {
    std::cerr << "pelmora-cli: internal error: " << e.what() << '\n';
    return 1;
} catch (...) {
    std::cerr << "pelmora-cli: internal error\n";
    return 1;
}
