// SPDX-License-Identifier: MIT
// Reaching the chip from the command line: which interface the options
// name, and reading its EEPROM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli_io.h"
#include "cli/commands.h"
#include "device/chip_link.h"

namespace pelmora::cli {

struct ChipTarget {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::optional<std::string> node;  // --path: this node, whatever its IDs
    std::string Name() const;         // "0c76:161b" or the node
};

// "0c76:161b" (hex, "0x" allowed); UsageError otherwise.
std::pair<std::uint16_t, std::uint16_t> ParseVidPid(const std::string& text);

// --path, else --device, else the settings file's IDs: the read pair, or
// the write pair for writing (as the window's load and write do).
ChipTarget ChooseTarget(const CliEnvironment& env, const DeviceOptions& options, bool forWrite);

// The one chip a command works on. Its first open finds it (the node, or
// the first interface with the IDs) and every later step of the command
// gets that same handle: a chip plugged in between the backup, the write
// and the read-back of `write` can never be the one written or checked.
class HeldChip {
public:
    HeldChip(CliEnvironment& env, Console& console, const ChipTarget& target);
    ~HeldChip();
    HeldChip(const HeldChip&) = delete;
    HeldChip& operator=(const HeldChip&) = delete;

    const ChipTarget& Target() const { return target_; }
    ChipLink& Link() { return link_; }
    // Why the chip could not be opened, naming the IDs or node tried; the
    // udev advice only when access was refused. Nothing once it opened.
    std::optional<std::string> OpenFailure() const;

private:
    class Backend;
    class Boxes;
    ChipTarget target_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<Boxes> boxes_;
    ChipLink link_;
};

// The text of OpenFailure: `whyNot` as the backend gives it ("NODE: reason",
// empty when no interface has the IDs).
std::string OpenFailureText(const ChipTarget& target, const std::string& whyNot);

// The chip's EEPROM, `eepromType`'s size of it; fails with the window's
// status text after the boxes of the device link.
RomImageBytes ReadChip(HeldChip& chip, Console& console, int eepromType);
RomImageBytes ReadChip(CliEnvironment& env, Console& console, const ChipTarget& target, int eepromType);

}  // namespace pelmora::cli
