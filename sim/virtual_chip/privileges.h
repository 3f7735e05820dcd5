// SPDX-License-Identifier: MIT
// Run through sudo, pelmora-virtual-chip needs root only to create its
// device on /dev/uhid and to serve it in real time. It drops to the user
// who ran sudo before it touches any file, so that a link another user
// planted where --file points cannot make root read or write through it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "sim/virtual_chip/chip_options.h"

namespace pelmora {

// The user to drop to: the sudo user when running as root with SUDO_UID
// and SUDO_GID given, and that user is not root itself.
std::optional<SudoUser> DropTarget(uid_t effectiveUid, const char* sudoUid, const char* sudoGid);

// Becomes `user` for good in every thread: the user's groups, then the
// group and user IDs (real, effective, saved), no new privileges for any
// program run later; then checks that no thread keeps a root ID or a
// capability and that root cannot be taken back. "" when done, else why.
std::string DropToUser(const SudoUser& user);

// Why `path` may not be opened: its last part is a symbolic link owned by
// a user other than this process's effective one (or root), as in a
// shared folder where another user put it. "" when it may.
std::string ForeignLinkRefusal(const std::string& path);

// Gives the device node to the user through a descriptor opened without
// following a link (never chown through a path). "" when done, else why.
std::string GiveNodeToUser(const std::string& node, const SudoUser& user);

}  // namespace pelmora
