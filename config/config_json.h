// SPDX-License-Identifier: MIT
// The config as JSON, and every --json output's form of a field's value:
// a Number is a JSON number, a Flag a boolean, Text a string (or an array of
// byte values when it holds bytes no string shows), Bytes an array of byte
// values, an array field an array of its elements. The names are the
// config's, the keys in the config's order. docs/config-format.md shows it;
// docs/config.schema.json is ConfigSchema().
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/config_toml.h"
#include "image/image_fields.h"

namespace pelmora::config {

using Json = nlohmann::ordered_json;

// One field's value in the one form.
Json FieldValueJson(const FieldValue& value);

// The config of an image as JSON: {"eeprom": "24C04", "header": {...}, ...,
// "raw": {"0x0003": 23}}.
Json DescriptionJson(const ImageDescription& description);

// [{"field": "header.UsbPid", "a": 5659, "b": 5664}, ...] under the keys
// `aKey` and `bKey`: a field's values in the one form, a raw byte as a
// number, "eeprom" as the type's name, a block that one side lacks as that
// block's object against null.
Json DifferencesJson(const std::vector<FieldDifference>& differences, const ImageDescription& a,
                     const ImageDescription& b, const char* aKey, const char* bKey);

// Whether a config's text is JSON: its first character that is not white
// space is '{' (no TOML config starts so).
bool LooksLikeJson(std::string_view text);

// Whether the config `text` read from `name` ("-": stdin) is JSON rather
// than TOML: a .json name (any case) says JSON, a name with another
// format's extension (.toml .bin .hex .ihx .ihex) says not; any other
// name, and stdin, leave it to LooksLikeJson.
bool LooksLikeJsonConfig(std::string_view name, std::string_view text);

// Builds the image a JSON config describes, with the same checks as a TOML
// config; errors name the field ("SOURCE: FIELD: what is wrong") or, for
// JSON that does not parse, the line and column. Never throws.
EncodedConfig EncodeJsonConfig(std::string_view text, const std::string& sourceName, std::optional<int> typeOverride);

// The JSON config `text` changed so that it describes `after` instead of
// `before`: each changed value replaced where it stands, a missing key
// added at the end of its object; every other key and the order kept.
// Nothing when the change cannot be made so (the layout or raw bytes
// differ, the text does not parse). Never throws.
std::optional<std::string> EditJsonConfig(std::string_view text, const ImageDescription& before,
                                          const ImageDescription& after);

// The JSON Schema (draft 2020-12) of a JSON config, made from the field table.
Json ConfigSchema();

}  // namespace pelmora::config
