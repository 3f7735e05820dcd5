// SPDX-License-Identifier: MIT
#include "widgets/process_end.h"

namespace pelmora {

int EndProcess(int code) { return code; }  // the usual exit: nothing there waits

}  // namespace pelmora
