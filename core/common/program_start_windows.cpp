// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "common/program_start.h"
#include "common/wide_text.h"

namespace pelmora {

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Without the wide form (no memory) the narrow one is all there is.
    if (wide == nullptr || count != argc) {
        if (wide != nullptr)
            LocalFree(wide);
        return {argv, argv + argc};
    }
    std::vector<std::string> arguments;
    arguments.reserve(count);
    for (int i = 0; i < count; ++i)
        arguments.push_back(Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

namespace {

UINT consoleCodePage = 0;  // the console's own, given back at exit

void GiveBackConsoleCodePage() { SetConsoleOutputCP(consoleCodePage); }

}  // namespace

void PrepareStandardStreams()
{
    for (FILE* stream : {stdin, stdout, stderr})
        _setmode(_fileno(stream), _O_BINARY);
    // The console is the user's shell's too: its code page is given back.
    if (IsTerminal(_fileno(stdout)) || IsTerminal(_fileno(stderr))) {
        consoleCodePage = GetConsoleOutputCP();
        if (consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
            std::atexit(GiveBackConsoleCodePage);
    }
}

// Read in UTF-16 and narrowed: the ANSI form loses what is outside the code page.
std::optional<std::string> EnvironmentText(const char* name)
{
    const wchar_t* value = _wgetenv(Widen(name).c_str());
    return value != nullptr ? std::optional<std::string>(Narrow(value)) : std::nullopt;
}

bool IsTerminal(int fd) { return _isatty(fd) != 0; }

}  // namespace pelmora
