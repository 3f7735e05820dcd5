// --json output: the same names as the config, values as JSON numbers,
// booleans and strings, keys in the config's order.
#pragma once

#include <nlohmann/json.hpp>

#include "image/image_fields.h"

namespace pelmora::cli {

using Json = nlohmann::ordered_json;

// The config of an image as JSON: {"eeprom": "24C04", "header": {...}, ...,
// "raw": {"0x0003": 23}}.
Json DescriptionJson(const ImageDescription& description);

// [{"field": "header.UsbPid", "a": "0x161b", "b": "0x1620"}, ...]; a side
// that lacks the field or block is null.
Json DifferencesJson(const std::vector<FieldDifference>& differences, const char* a, const char* b);

}  // namespace pelmora::cli
