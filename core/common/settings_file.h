// SPDX-License-Identifier: MIT
// The read-only settings file beside the executable: an INI file whose
// section and key names compare without regard to case; a missing file,
// section or key gives the default.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/known_chips.h"

namespace pelmora {

class IniFile {
public:
    // A file that cannot be read is empty: a missing one, a directory, a
    // device, one larger than a settings file can be. Read once, bounded.
    static IniFile Load(const std::string& path);
    static IniFile Parse(std::string_view text);

    std::optional<std::string> GetString(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Decimal; a text that does not start with a digit reads as 0.
    int GetInt(std::string_view section, std::string_view key, int fallback) const;

private:
    std::map<std::string, std::string> values_;  // "section\nkey", lower case
};

struct Settings {
    int I2CTypeIndex = 1;
    std::uint16_t ReadDevicePID = kDefaultChip.pid;
    std::uint16_t ReadDeviceVID = kDefaultChip.vid;
    std::uint16_t WriteDevicePID = kDefaultChip.pid;
    std::uint16_t WriteDeviceVID = kDefaultChip.vid;
};

Settings ReadSettingsFile(const std::string& path);

// The same file for the command line, where a mistyped value must not turn
// silently into another chip's IDs: a hex key is 1 to 4 hex digits ("0x"
// allowed), I2CTypeIndex one of 0-3; a missing key still takes its default.
// The error names the file, the key and the value; a file that cannot be
// read is an error too, with its reason ("is a directory"); whether it
// must exist is the caller's choice.
struct StrictSettings {
    Settings settings;
    std::string error;  // empty: all well
};
StrictSettings ReadSettingsFileStrictly(const std::string& path);
StrictSettings ParseSettingsStrictly(std::string_view text, const std::string& path);

// The executable's path with its extension replaced by "ini"; a name without
// extension gets ".ini" appended.
std::string SettingsPathFor(const std::string& executablePath);
// The running executable's path (/proc/self/exe; on Windows the module's).
std::string ExecutablePath();

}  // namespace pelmora
