// SPDX-License-Identifier: MIT
#include "widgets/process_end.h"

#include <windows.h>

#include <cstdio>

namespace pelmora {

int EndProcess(int code)
{
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    return code;  // not reached
}

}  // namespace pelmora
