// SPDX-License-Identifier: MIT
// Every input a command reads (an image, a config, a .hex text, the settings
// file) comes in through here: opened once, read once and at most `cap`, so
// that the bytes can be parsed from memory afterwards. A regular file, a
// FIFO or pipe and stdin are read; anything else is refused with its reason
// before it is opened, so that opening a device can have no side effect.
#pragma once

#include <cstddef>
#include <string>

namespace pelmora {

// The cap of an image or config input: far beyond any real one (an image
// is at most 2048 bytes), and small enough that a mistake costs nothing.
constexpr std::size_t kMaxInputBytes = std::size_t{16} << 20;

struct BoundedInput {
    bool ok = false;
    std::string bytes;
    // When not ok: why, without the name ("is a directory", "is larger than
    // 16777216 bytes", or the system's text such as "No such file or directory").
    std::string why;
};

// The file at `path`, symbolic links followed. A FIFO without a writer at
// the open ends at once instead of waiting for one, and is refused when it
// gave nothing.
BoundedInput ReadBoundedFile(const std::string& path, std::size_t cap = kMaxInputBytes);

// What an open descriptor (stdin) holds, up to its end. A terminal and a
// directory are refused; a pipe, a socket or a file is read.
BoundedInput ReadBoundedDescriptor(int fd, std::size_t cap = kMaxInputBytes);

// Why a file of this st_mode cannot be read as an input; empty when it can
// (a regular file or a FIFO).
std::string WhyNotReadable(unsigned mode);

}  // namespace pelmora
