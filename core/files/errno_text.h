// SPDX-License-Identifier: MIT
// A system error in the words every face shows after "cannot ...: ".
#pragma once

#include <string>

namespace pelmora {

// "permission denied", "no space left on the device", "read-only file
// system", "no such file or folder", "name too long", ...; the system's own
// text, in lower case, for the rare others.
std::string ErrnoText(int error);

}  // namespace pelmora
