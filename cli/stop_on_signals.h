// SPDX-License-Identifier: MIT
// Ctrl+C and SIGTERM (on Windows Ctrl+C, Ctrl+Break and closing the
// console), taken over from before the first chip of a burn starts until
// it ends. Each action runs on a thread of its own, which may therefore
// lock and print: the first raises the burn's stop (no chip starts any
// more, the burns under way finish and are recorded), the second ends the
// program at once. Both are given the signal's number (SIGINT, SIGTERM), so
// that the exit status says the same on both systems.
#pragma once

#include <functional>
#include <memory>

namespace pelmora::cli {

class StopOnSignals {
public:
    using Action = std::function<void(int signal)>;

    StopOnSignals(Action first, Action second);
    // Once it returns no action runs any more; a signal after the last
    // burn is taken here and cannot end the program before its summary.
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace pelmora::cli
