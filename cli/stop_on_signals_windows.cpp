// SPDX-License-Identifier: MIT
// The console calls its control handler on a thread of its own. While one
// runs, the destructor waits for it, so no action outlives the burn.
#include <windows.h>

#include <csignal>
#include <mutex>

#include "cli/stop_on_signals.h"

namespace pelmora::cli {

struct StopOnSignals::State {
    Action first, second;
    int received = 0;
};

namespace {

std::mutex activeGuard;
StopOnSignals::State* active = nullptr;  // under activeGuard

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    const std::lock_guard lock(activeGuard);
    if (active == nullptr)
        return FALSE;  // the default: the program ends
    const int signal = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    (++active->received == 1 ? active->first : active->second)(signal);
    return TRUE;
}

}  // namespace

StopOnSignals::StopOnSignals(Action first, Action second) : state_(std::make_unique<State>())
{
    state_->first = std::move(first);
    state_->second = std::move(second);
    const std::lock_guard lock(activeGuard);
    // Without the handler Ctrl+C keeps its default and ends the program.
    if (SetConsoleCtrlHandler(OnConsoleEvent, TRUE))
        active = state_.get();
}

StopOnSignals::~StopOnSignals()
{
    const std::lock_guard lock(activeGuard);
    if (active != state_.get())
        return;
    // From here Ctrl+C has its default again, as after the mask on Linux.
    active = nullptr;
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

}  // namespace pelmora::cli
