// SPDX-License-Identifier: MIT
// A system error in the words every face shows after "cannot ...: ".
#pragma once

#include <cerrno>
#include <string>

namespace pelmora {

// The errno of a used-up disk quota. mingw has none: there it is a value of
// our own past the ones mingw's errno takes, for the writer's Win32 errors.
#ifdef EDQUOT
inline constexpr int kQuotaExceeded = EDQUOT;
#else
inline constexpr int kQuotaExceeded = 1122;
#endif

// "permission denied", "no space left on the device", "read-only file
// system", "no such file or folder", "name too long", ...; the system's own
// text, in lower case, for the rare others.
std::string ErrnoText(int error);

}  // namespace pelmora
