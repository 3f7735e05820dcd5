// SPDX-License-Identifier: MIT
// JSON text for stdout and files that never throws: nlohmann's dump throws
// on a string that is not UTF-8 (a file name, a USB string, a config's
// text), after the command may already have written a file or reserved a
// serial. Such bytes become U+FFFD instead.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pelmora::config {

namespace detail {

template <class BasicJson>
std::string ScalarJson(const BasicJson& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Objects one key a line; an array of plain values (a field's bytes, a
// dump's row) on one line, as a person reads a config.
template <class BasicJson>
void AppendJson(std::string& out, const BasicJson& json, int indent, int depth)
{
    const std::string inner(static_cast<std::size_t>(indent * (depth + 1)), ' ');
    const std::string outer(static_cast<std::size_t>(indent * depth), ' ');
    if (json.is_object() && !json.empty()) {
        out += "{";
        const char* separator = "\n";
        for (const auto& member : json.items()) {
            out += separator + inner + ScalarJson(BasicJson(member.key())) + ": ";
            AppendJson(out, member.value(), indent, depth + 1);
            separator = ",\n";
        }
        out += "\n" + outer + "}";
        return;
    }
    if (!json.is_array() || json.empty())
        return void(out += ScalarJson(json));
    bool flat = true;
    for (const auto& element : json)
        flat = flat && !element.is_structured();
    out += "[";
    const char* separator = flat ? "" : "\n";
    for (const auto& element : json) {
        out += separator + (flat ? std::string() : inner);
        AppendJson(out, element, indent, depth + 1);
        separator = flat ? ", " : ",\n";
    }
    out += flat ? "]" : "\n" + outer + "]";
}

}  // namespace detail

// Works for nlohmann::json and nlohmann::ordered_json alike; indent -1: one line.
template <class BasicJson>
std::string DumpJson(const BasicJson& json, int indent = -1)
{
    if (indent < 0)
        return detail::ScalarJson(json);
    std::string out;
    detail::AppendJson(out, json, indent, 0);
    return out;
}

}  // namespace pelmora::config
