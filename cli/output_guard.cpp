// SPDX-License-Identifier: MIT
#include "cli/output_guard.h"

#include "cli/cli_io.h"
#include "files/same_file.h"

namespace pelmora::cli {

namespace {

std::string Named(const NamedFile& file)
{
    return file.what == file.path ? file.path : file.what + " " + file.path;
}

bool Collide(const NamedFile& a, const NamedFile& b)
{
    return a.path != "-" && b.path != "-" && SameFile(a.path, b.path);
}

}  // namespace

void RefuseOutputOntoInput(const CliEnvironment& env, const std::vector<NamedFile>& outputs,
                           std::vector<NamedFile> inputs)
{
    if (const SettingsChoice settings = ChooseSettingsFile(env); !settings.path.empty())
        inputs.push_back({"the settings file", settings.path});
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (const NamedFile& input : inputs)
            if (Collide(outputs[i], input))
                UsageError(Named(outputs[i]) + " is the same file as " + Named(input) +
                           ": writing it would destroy what is read from it; nothing was read or written");
        for (std::size_t j = 0; j < i; ++j)
            if (Collide(outputs[i], outputs[j]))
                UsageError(Named(outputs[i]) + " is the same file as " + Named(outputs[j]) +
                           "; nothing was read or written");
    }
}

}  // namespace pelmora::cli
