// SPDX-License-Identifier: MIT
// The config file: a TOML text that names every field of every record of an
// image, in hex where the window shows hex, with a raw section for bytes no
// field covers. docs/config-format.md describes it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "image/image_fields.h"

namespace pelmora::config {

// The config of an image; encoding it gives back every byte.
std::string ConfigText(const ImageDescription& description);

struct EncodedConfig {
    std::optional<RomImageBytes> image;  // nothing on error
    int eepromType = 0;
    // On error: "SOURCE:LINE: FIELD: what is wrong" (the line and field when known).
    std::string error;
    int line = 0;
    std::string field;
};

// Builds the image a config describes. `typeOverride` (--type) replaces
// the config's `eeprom`. Never throws.
EncodedConfig EncodeConfig(std::string_view text, const std::string& sourceName, std::optional<int> typeOverride);

}  // namespace pelmora::config
