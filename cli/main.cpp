// SPDX-License-Identifier: MIT
// pelmora-cli: the command-line face of Pelmora, on the system's HID transport.
#include <iostream>

#include "cli/run_cli.h"
#include "common/program_start.h"
#include "common/settings_file.h"
#include "common/state_folder.h"
#include "common/user_folders.h"
#include "device/system_hid.h"

namespace {

const char* OrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

int main(int argc, char** argv)
try {
    using namespace pelmora;
    PrepareStandardStreams();
    std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    std::vector<char*> words;
    for (std::string& argument : arguments)
        words.push_back(argument.data());
    words.push_back(nullptr);

    const UserFolderVariables folders = UserFolderVariablesHere();
    const SystemHidSession hid;
    const auto backend = MakeSystemHidBackend();
    cli::CliEnvironment env{*backend,
                            RealSleeper(),
                            std::cin,
                            std::cout,
                            std::cerr,
                            IsTerminal(2),
                            cli::CliSettingsPath(ExecutablePath()),
                            cli::BackupFolderIn(StateFolder())};
    env.stdinFd = 0;
    if (const auto named = EnvironmentText("PELMORA_SETTINGS"))
        env.settingsFromEnvironment = *named;
    env.configHome = cli::DefaultConfigHome(OrNull(folders.configHome), OrNull(folders.home));
    return cli::RunCli(static_cast<int>(arguments.size()), words.data(), env);
} catch (const std::exception& e) {
    std::cerr << "pelmora-cli: internal error: " << e.what() << '\n';
    return 1;
} catch (...) {
    std::cerr << "pelmora-cli: internal error\n";
    return 1;
}
