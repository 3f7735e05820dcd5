// SPDX-License-Identifier: MIT
#include "cli/field_names.h"

#include "cli/cli_io.h"
#include "config/suggest.h"

namespace pelmora::cli {

// Resolves a typed field path or ends in a usage error joining `context`, FindField's reason and
// any suggestion of similar paths.
FieldPath FindFieldOrFail(std::string_view path, std::string_view context)
{
    std::string why;
    if (const auto found = FindField(path, &why))
        return *found;
    UsageError(std::string(context) + ": " + why + config::DidYouMean(path, config::FieldPathsLike(path)));
}

}  // namespace pelmora::cli
