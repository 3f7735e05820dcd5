// The dump text of the Show/Write ROM page: the header line "Index 00 01 ..
// 0f ", an empty line, then one row of sixteen bytes per 16 bytes ("%04x  "
// offset, "%02x " per byte). Lines end with '\n'; the last row has none.
// The window shows it and pelmora-cli prints it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pelmora {

// The first `size` bytes of `image` (at most all of them).
std::string DumpText(std::span<const std::uint8_t> image, unsigned size);

}  // namespace pelmora
