// SPDX-License-Identifier: MIT
// A Win32 error code in words, to follow "cannot ...: ": the system's own
// text, then the code as 0x%08x, "Access is denied (0x00000005)". Windows
// only.
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

std::string WindowsErrorText(unsigned long code);

// The same from the text FormatMessageW gave for `code` (a caller that
// reaches the system through a table of its own asks it itself).
std::string WindowsErrorText(unsigned long code, std::wstring_view systemText);

}  // namespace pelmora
