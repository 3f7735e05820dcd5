// SPDX-License-Identifier: MIT
// Intel HEX: the record text other EEPROM programmers exchange. Each line is
// ":LLAAAATT<data>CC": LL data bytes at address AAAA, record type TT and a
// checksum CC that makes the sum of all the record's bytes 0 (mod 256).
//
// Read: types 00 (data), 01 (end of file), 02 and 04 (extended segment and
// linear address, which set the base the next data addresses add to); 03
// and 05 (start address) mean nothing to an EEPROM and are skipped. Blank
// lines, CR and trailing spaces are allowed. What would make the text say
// two things is a fault: a record after the 01 record (only blank lines may
// follow it), and records that give one address different bytes (the same
// bytes twice are fine). A byte no data record covers keeps the buffer's
// current value, so a file that covers only part of the EEPROM changes only
// that part.
//
// Write: 16 data bytes per 00 record from address 0, then the 01 record,
// lines ending in LF; through the same safe save as the other formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/image_files.h"
#include "image/records.h"

namespace pelmora {

// The first thing wrong in a text, for "FILE:LINE:COLUMN: what". Line and
// column count from 1, the column in bytes.
struct IntelHexFault {
    std::size_t line = 0;
    std::size_t column = 0;
    std::string what;
};

struct IntelHexRead {
    std::optional<IntelHexFault> fault;  // set: the buffer is untouched
    std::size_t end = 0;                 // one past the highest address a data record wrote
};

// Parses `text` into the first `size` bytes of `buffer`; an address at or
// past `size` is a fault.
IntelHexRead ParseIntelHex(std::string_view text, RomImageBytes& buffer, unsigned size);

// The Intel HEX text of `size` bytes.
std::string FormatIntelHex(const std::uint8_t* data, unsigned size);

// Reads a file as ParseIntelHex does, through ReadImageFile
// (files/image_io.h, which also chooses the format by name and content); a
// file that cannot be read is a fault at line 0.
IntelHexRead ReadIntelHexFile(const std::string& path, RomImageBytes& buffer, unsigned size);
WriteResult WriteIntelHexFile(const std::string& path, const std::uint8_t* data, unsigned size);

}  // namespace pelmora
