// SPDX-License-Identifier: MIT
// The dump text of the Show/Write ROM page: the header line "Index 00 01 ..
// 0f ", an empty line, then one row of sixteen bytes per 16 bytes ("%04x  "
// offset, "%02x " per byte). Lines end with '\n'; the last row has none.
// The window shows it and pelmora-cli prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pelmora {

// The first `size` bytes of `image` (at most all of them).
std::string DumpText(std::span<const std::uint8_t> image, unsigned size);

// The same text line by line, so that a view can redraw only the rows whose
// bytes changed. Line 0 is the header, line 1 is empty, line 2 + r shows
// bytes 16r to 16r + 15. Lines come without their '\n'.
constexpr unsigned kDumpFirstRowLine = 2;
constexpr unsigned kDumpBytesPerRow = 16;
unsigned DumpLineCount(std::span<const std::uint8_t> image, unsigned size);
std::string DumpLine(std::span<const std::uint8_t> image, unsigned size, unsigned line);

// Where a byte stands in the dump: its line and the column of its first digit.
struct DumpCell {
    unsigned line = 0;
    unsigned column = 0;
};
DumpCell DumpCellOf(unsigned offset);
// The byte shown at a line and column (its two digits and the space after
// them), if one of the first `size` bytes is shown there.
std::optional<unsigned> DumpByteAt(unsigned line, unsigned column, unsigned size);

}  // namespace pelmora
