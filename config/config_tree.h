// SPDX-License-Identifier: MIT
// The step both config forms share once parsed: a tree of tables (TOML's,
// or one built from JSON) becomes an image.
#pragma once

#include <optional>
#include <string>

#include <toml++/toml.h>

#include "config/config_toml.h"

namespace pelmora::config {

// Nodes without a source position (a tree built from JSON) give errors
// without a line. Never throws.
EncodedConfig EncodeConfigTree(const toml::table& root, const std::string& sourceName,
                               std::optional<int> typeOverride);

}  // namespace pelmora::config
