// JSON text for stdout and files that never throws: nlohmann's dump throws
// on a string that is not UTF-8 (a file name, a USB string, a config's
// text), after the command may already have written a file or reserved a
// serial. Such bytes become U+FFFD instead.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pelmora::cli {

// Works for nlohmann::json and nlohmann::ordered_json alike; indent -1: one line.
template <class BasicJson>
std::string DumpJson(const BasicJson& json, int indent = -1)
{
    return json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pelmora::cli
