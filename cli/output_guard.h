// SPDX-License-Identifier: MIT
// A command refuses, before it reads a chip or writes anything, an output
// that is one of its own inputs: writing it first would destroy what is
// still to be read, or the only copy a backup was meant to keep.
#pragma once

#include <string>
#include <vector>

#include "cli/run_cli.h"

namespace pelmora::cli {

// A file a command names: what names it ("-o", "--backup", "FILE") and its path.
struct NamedFile {
    std::string what;
    std::string path;
};

// A usage error when an output is the same file (see SameFile) as an
// input or as another output; the settings file counts as an input. "-"
// (stdin, stdout) is no file here and is never compared.
void RefuseOutputOntoInput(const CliEnvironment& env, const std::vector<NamedFile>& outputs,
                           std::vector<NamedFile> inputs);

}  // namespace pelmora::cli
