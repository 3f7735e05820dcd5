// SPDX-License-Identifier: MIT
// The cause of a failed file read or write as the window shows it beside
// its status text: the path and why, in texts ShownText translates.
#pragma once

#include <string>

#include "files/file_writer.h"
#include "files/image_io.h"

namespace pelmora {

// "Cannot read PATH: line 3, column 2: 'x' is no hex digit".
std::string ReadCause(const std::string& path, const ImageRead& read);
// "Cannot write PATH: cannot create a file in its folder (permission denied)".
std::string WriteCause(const std::string& path, const FileWrite& write);

}  // namespace pelmora
