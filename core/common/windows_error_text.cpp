// SPDX-License-Identifier: MIT
#include "common/windows_error_text.h"

#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string_view>

#include "common/wide_text.h"

namespace pelmora {

// Turns a Win32 error code into one line of UTF-8: the first overload asks FormatMessageW for the
// system's words, the second drops their trailing line break, spaces and full stops and appends
// the code in hex.
std::string WindowsErrorText(unsigned long code)
{
    wchar_t text[256] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, static_cast<DWORD>(std::size(text)), nullptr);
    // A failed call returns 0, so the view is empty and code 5 becomes "system error 0x00000005".
    return WindowsErrorText(code, std::wstring_view(text, length < std::size(text) ? length : 0));
}

std::string WindowsErrorText(unsigned long code, std::wstring_view systemText)
{
    std::string words = Narrow(systemText);
    while (!words.empty() &&
           (words.back() == '\r' || words.back() == '\n' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lx", code);
    return words.empty() ? std::string("system error ") + number : words + " (" + number + ")";
}

}  // namespace pelmora
