// SPDX-License-Identifier: MIT
// The end of a program that ran Qt's widgets, once everything of ours is
// gone (the window, the QApplication, the instance lock).
//
// On Windows the process ends there without the DLLs' detach: Qt's DLLs
// use the compiler's shared C++ runtime, which runs the main thread's
// thread_local destructors only when it is detached itself, after
// Qt6Core.dll's statics are gone, and one of them then waits on a condition
// variable for ever: the window closed, but the process (and the named
// mutex that keeps a second copy out) stayed. Nothing is left to save by
// then: our files are written durably when they are written.
#pragma once

namespace pelmora {

// Returns `code` on Linux; on Windows flushes the C streams and ends the
// process with `code`.
int EndProcess(int code);

}  // namespace pelmora
