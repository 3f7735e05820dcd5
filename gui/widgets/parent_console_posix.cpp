// SPDX-License-Identifier: MIT
#include "widgets/parent_console.h"

namespace pelmora {

bool UseParentConsole() { return true; }  // a terminal, a pipe or a file: whatever the caller gave

}  // namespace pelmora
