// SPDX-License-Identifier: MIT
// Shell completion scripts for pelmora-cli, written from the same command
// table --help shows, so that a new option or command completes without
// anyone editing a script by hand.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace pelmora::cli {

// The shells a script is written for.
std::vector<std::string> CompletionShells();

// Writes the completion script for `shell` ("bash", "zsh", "fish") of the
// program whose commands `app` holds; false for a shell not in the list.
// Commands in no help group (hidden ones) are left out.
bool WriteCompletionScript(const CLI::App& app, std::string_view shell, std::ostream& out);

}  // namespace pelmora::cli
