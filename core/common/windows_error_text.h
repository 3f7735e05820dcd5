// SPDX-License-Identifier: MIT
// A Win32 error code in words, to follow "cannot ...: ": the system's own
// text, then the code as 0x%08x, "Access is denied (0x00000005)". Windows
// only.
#pragma once

#include <string>

namespace pelmora {

std::string WindowsErrorText(unsigned long code);

}  // namespace pelmora
