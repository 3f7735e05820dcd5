// SPDX-License-Identifier: MIT
// Paths and texts inside Pelmora are UTF-8; the Win32 calls take UTF-16.
// These two convert at that border and nowhere else. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace pelmora {

// `utf8` as UTF-16; an invalid sequence becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
// `wide` as UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view wide);

}  // namespace pelmora
