// SPDX-License-Identifier: MIT
// The virtual chip tool's command line and its EEPROM file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/known_chips.h"
#include "files/image_io.h"

namespace pelmora {

struct VirtualChipOptions {
    std::uint16_t vid = kDefaultChip.vid;
    std::uint16_t pid = kDefaultChip.pid;
    unsigned eepromBytes = 0;  // 0: from the file's length, else 2048
    std::string file;          // loaded at start, saved on exit; "" for none
    bool logRegisters = false; // each register the host changes, on stderr
    bool help = false;
};

// Parses argv[1..]; on a bad argument returns nothing and says why in *error.
std::optional<VirtualChipOptions> ParseVirtualChipOptions(const std::vector<std::string>& args,
                                                          std::string* error);
std::string VirtualChipUsage();

// 256, 512, 1024 or 2048 from "256" ... "2048" or "24C02" ... "24C16"
// (any case); nothing for anything else.
std::optional<unsigned> ParseEepromSize(const std::string& text);

// The EEPROM's starting contents: the file's first bytes, 0xFF past the
// file's end (a blank 24Cxx reads 0xFF). A missing file gives a blank
// EEPROM; *note says what was done when it is worth telling.
struct LoadedEeprom {
    std::vector<std::uint8_t> bytes;
    bool ok = false;
    std::string note;
};
LoadedEeprom LoadEepromFile(const std::string& path, unsigned eepromBytes);
// The format --file is loaded and saved in: what its name says, .bin
// for any other name.
ImageFileFormat EepromFileFormat(const std::string& path);

// The size to serve: the option when given, else the length of an existing
// .bin (or unnamed) file when it is a 24Cxx size, else 2048.
unsigned ChooseEepromSize(const VirtualChipOptions& options);

// The user who ran the tool through sudo (SUDO_UID, SUDO_GID): run as
// root, the tool becomes that user once its device is up (privileges.h).
struct SudoUser {
    uid_t uid = 0;
    gid_t gid = 0;
};
// Nothing unless running as root with both IDs given as plain decimal numbers.
std::optional<SudoUser> ParseSudoUser(const char* uid, const char* gid, bool runningAsRoot);

}  // namespace pelmora
