// SPDX-License-Identifier: MIT
#include "common/settings_file.h"

#ifdef _WIN32
#include <windows.h>

#include "common/wide_text.h"
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>

#include "common/bounded_input.h"
#include "common/lower_case.h"
#include "hexfield/hex_text.h"

namespace pelmora {

namespace {

// Dropping '\r' lets files with Windows line ends parse alike. The result is a view into `text`
// and lives no longer than it does.
std::string_view Trim(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Parsed names come from within one line and so hold no '\n', which keeps section "ab" with key
// "c" apart from "a" with "bc".
std::string KeyOf(std::string_view section, std::string_view key) { return Lower(section) + '\n' + Lower(key); }

constexpr const char* kSection = "SETTING";

#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\";
#else
constexpr const char* kFolderSeparators = "/";
#endif

// A settings file holds a few short lines; anything longer is no settings
// file, and /dev/zero or a huge file must not fill the memory.
constexpr std::size_t kMaxSettingsBytes = std::size_t{1} << 20;

}  // namespace

IniFile IniFile::Load(const std::string& path)
{
    const BoundedInput input = ReadBoundedFile(path, kMaxSettingsBytes);
    return input.ok ? Parse(input.bytes) : IniFile{};
}

IniFile IniFile::Parse(std::string_view text)
{
    IniFile file;
    std::string section;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // A last line without a newline empties `text`, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // The text starts at index 1, so its length is close - 1: in "[SETTING]" the bracket
            // is at 8 and 7 characters are kept. Without a closing bracket the rest of the line is
            // the name.
            section = std::string(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Only the first '=' splits the line; later ones belong to the value.
        std::string_view value = Trim(line.substr(equals + 1));
        // The size test keeps a lone quote from serving as both ends. One matching pair is removed
        // after trimming, so spaces inside the quotes survive.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // The first of two equal keys wins.
        file.values_.emplace(KeyOf(section, Trim(line.substr(0, equals))), std::string(value));
    }
    return file;
}

std::optional<std::string> IniFile::GetString(std::string_view section, std::string_view key) const
{
    const auto it = values_.find(KeyOf(section, key));
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    // The fallback stands in for a missing key only; a key with an empty value returns "".
    return GetString(section, key).value_or(std::string(fallback));
}

int IniFile::GetInt(std::string_view section, std::string_view key, int fallback) const
{
    const auto text = GetString(section, key);
    if (!text)
        return fallback;
    // Reading stops at the first character that is not a digit: "12abc" gives 12, while "abc",
    // "-3" and an empty value give 0, not the fallback.
    long long value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9')
            break;
        // Clamping at every digit keeps the product far from overflow, however long the number;
        // 99999999999 ends as 0x7FFFFFFF.
        value = std::min<long long>(value * 10 + (c - '0'), 0x7FFFFFFF);
    }
    return static_cast<int>(value);
}

Settings ReadSettingsFile(const std::string& path)
{
    const IniFile file = IniFile::Load(path);
    // The hex keys take at most 255 characters, converted as any hex text.
    const auto hexKey = [&](const char* key, const char* fallback) {
        const std::string text = file.GetString(kSection, key, fallback).substr(0, 255);
        return static_cast<std::uint16_t>(ParseHexText(text));
    };
    Settings s;
    s.I2CTypeIndex = file.GetInt(kSection, "I2CTypeIndex", 1);
    s.ReadDevicePID = hexKey("ReadDevicePID", "161b");
    s.ReadDeviceVID = hexKey("ReadDeviceVID", "0c76");
    s.WriteDevicePID = hexKey("WriteDevicePID", "161b");
    s.WriteDeviceVID = hexKey("WriteDeviceVID", "0c76");
    return s;
}

StrictSettings ReadSettingsFileStrictly(const std::string& path)
{
    const BoundedInput input = ReadBoundedFile(path, kMaxSettingsBytes);
    if (!input.ok)
        return {{}, path + ": cannot be read: " + input.why};
    return ParseSettingsStrictly(input.bytes, path);
}

StrictSettings ParseSettingsStrictly(std::string_view text, const std::string& path)
{
    const IniFile file = IniFile::Parse(text);
    StrictSettings result;
    // Keeps the first error only, so the order of the checks below decides which one is reported.
    const auto bad = [&](const char* key, const std::string& value, const char* wanted) {
        if (result.error.empty())
            result.error = path + ": [" + kSection + "] " + key + "=" + value + " is not " + wanted;
    };
    const auto hexKey = [&](const char* key, std::uint16_t& into) {
        // A missing key is no error and leaves the default in place.
        const auto text = file.GetString(kSection, key);
        if (!text)
            return;
        std::string_view digits = *text;
        // The prefix goes only when something follows it: "0x0c76" becomes "0c76", but a bare "0x"
        // reaches ParseStrictHex whole.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits.remove_prefix(2);
        if (const auto value = ParseStrictHex(digits, 4))
            into = static_cast<std::uint16_t>(*value);
        else
            bad(key, *text, "1 to 4 hex digits");
    };
    if (const auto type = file.GetString(kSection, "I2CTypeIndex")) {
        // Exactly one character is accepted, so "01" and an empty value are errors too.
        if (type->size() == 1 && (*type)[0] >= '0' && (*type)[0] <= '3')
            result.settings.I2CTypeIndex = (*type)[0] - '0';
        else
            bad("I2CTypeIndex", *type, "0, 1, 2 or 3 (24C02, 24C04, 24C08, 24C16)");
    }
    hexKey("ReadDeviceVID", result.settings.ReadDeviceVID);
    hexKey("ReadDevicePID", result.settings.ReadDevicePID);
    hexKey("WriteDeviceVID", result.settings.WriteDeviceVID);
    hexKey("WriteDevicePID", result.settings.WriteDevicePID);
    // After a bad value the other keys are still filled in and the bad one keeps its default, so
    // callers must look at `error` before using `settings`.
    return result;
}

std::string SettingsPathFor(const std::string& executablePath)
{
    const auto slash = executablePath.find_last_of(kFolderSeparators);
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = executablePath.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return executablePath + ".ini";
    return executablePath.substr(0, dot + 1) + "ini";
}

#ifdef _WIN32
std::string ExecutablePath()
{
    // A path longer than MAX_PATH is cut short and says so by filling the
    // buffer: grow it until the whole path fits.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return Narrow(path);
        }
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}
#else
std::string ExecutablePath()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    path.resize(static_cast<std::size_t>(length));
    return path;
}
#endif

}  // namespace pelmora
