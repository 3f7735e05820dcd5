// SPDX-License-Identifier: MIT
// Every input a command reads (an image, a config, a .hex text) comes in
// through here: opened once, read once and at most kMaxImageFileBytes, so
// that the bytes can be parsed from memory afterwards. A regular file, a
// FIFO or pipe and stdin are read; anything else is refused with its reason
// before it is opened, so that opening a device can have no side effect.
#pragma once

#include <cstddef>
#include <string>

#include "files/image_files.h"

namespace pelmora {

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
BoundedInput ReadBoundedFile(const std::string& path, std::size_t cap = kMaxImageFileBytes);

// What an open descriptor (stdin) holds, up to its end. A terminal and a
// directory are refused; a pipe, a socket or a file is read.
BoundedInput ReadBoundedDescriptor(int fd, std::size_t cap = kMaxImageFileBytes);

// Why a file of this st_mode cannot be read as an input; empty when it can
// (a regular file or a FIFO).
std::string WhyNotReadable(unsigned mode);

}  // namespace pelmora
