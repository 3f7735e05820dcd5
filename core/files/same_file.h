// SPDX-License-Identifier: MIT
// Whether an output would land on one of a command's inputs: written first,
// it would destroy what is still to be read (or what a backup should keep).
// Two names are the same file when what they lead to is one inode: the
// same name, a symbolic link, a hard link, /proc/self/fd/N.
#pragma once

#include <string>

namespace pelmora {

// True when both names exist and lead to the same regular file. Names that
// do not exist yet, devices, FIFOs and directories are never the same: an
// output that is not there cannot hold an input, and a device or a FIFO is
// a stream whose writing does not replace what another name reads.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace pelmora
