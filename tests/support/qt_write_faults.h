// SPDX-License-Identifier: MIT
// A write path through Qt's files under injected faults: a dry run counts
// the calls the path makes at each fault point, then each of those calls
// fails in turn, with the target seeded with old content each time. The path
// must either report success with the new content whole, or report failure
// with the old content byte-identical. Needs FiuInjector enabled and active.
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

namespace pelmora::test {

struct WritePath {
    const char* name;
    // Writes the new content at `path`; whether it says it did.
    std::function<bool(const QString& path)> write;
    // Whether `content` is the whole new content.
    std::function<bool(const QByteArray& content)> isNew;
};

// What one path went through.
struct FaultTally {
    int cases = 0;     // the calls failed in turn, one run each
    int injected = 0;  // the runs in which the armed call was made
};

// Runs `path` against `target` under every fault and records a test failure
// for each run that breaks the rule above; `afterEach` (if any) checks more
// after each run, given what the path reported. Prints the tally.
FaultTally CheckUnderFaults(const WritePath& path, const QString& target,
                            const QByteArray& old = "the old content\n",
                            const std::function<void(bool reported)>& afterEach = {});

}  // namespace pelmora::test
