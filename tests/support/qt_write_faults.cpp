// SPDX-License-Identifier: MIT
#include "support/qt_write_faults.h"

#include <gtest/gtest.h>

#include <QFile>

#include <iostream>
#include <string>

#include "support/fiu_injector.h"

namespace pelmora::test {

namespace {

// Runs a write path once without faults to learn how many calls it makes at each point, then once
// more for each of those calls with that call failing, and compares the file with what the path
// reported. The injector is armed only around path.write(), so seeding, reading back and
// `afterEach` are neither counted nor failed. An unreadable file reads as a marker text, which
// keeps it distinct from an empty one.
QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Replaces whatever is at `path` by `content`, outside the injector's reach.
bool Seed(const QString& path, const QByteArray& content)
{
    QFile::remove(path);
    QFile seed(path);
    return seed.open(QIODevice::WriteOnly) && seed.write(content) == content.size() && seed.flush();
}

}  // namespace

FaultTally CheckUnderFaults(const WritePath& path, const QString& target, const QByteArray& old,
                            const std::function<void(bool reported)>& afterEach)
{
    FaultTally tally;
    FiuInjector& injector = FiuInjector::Instance();

    // A dry run counts the calls the path makes at each point.
    QFile::remove(target);
    injector.Arm("", 0);
    const bool cleanWrite = path.write(target);
    injector.Disarm();
    // A copy, so the Arm() calls below, which clear the injector's own counts, leave this loop's
    // list alone.
    const auto counts = injector.Counts();
    if (!cleanWrite || !path.isNew(Read(target))) {
        ADD_FAILURE() << path.name << ": the run without faults did not write the new content";
        return tally;
    }

    std::string made;
    for (const auto& [point, calls] : counts) {
        if (!FiuInjector::PointErrors().count(point))
            continue;
        made += " " + point + " x" + std::to_string(calls);
        // Three writes in the dry run give three runs here, failing the first, the second and the
        // third write in turn.
        for (int k = 1; k <= calls; ++k) {
            SCOPED_TRACE(std::string(path.name) + ": call " + std::to_string(k) + " of " + point);
            if (!Seed(target, old)) {
                ADD_FAILURE() << "cannot seed " << target.toStdString();
                return tally;
            }
            injector.Arm(point, k);
            const bool said = path.write(target);
            // Read before the next Arm() resets it. It stays false if this run made fewer than k
            // calls at the point.
            const bool hit = injector.Failed();
            injector.Disarm();
            ++tally.cases;
            tally.injected += hit ? 1 : 0;
            const QByteArray now = Read(target);
            if (said)
                EXPECT_TRUE(path.isNew(now)) << "reported success, but the file is not the new content: " << now.size()
                                             << " bytes, starting " << now.left(40).toStdString();
            else
                EXPECT_EQ(now, old) << "reported failure, but the old content is gone";
            if (afterEach)
                afterEach(said);
        }
    }
    // Without this, a path whose calls never reach the injector would pass with no fault tried.
    EXPECT_GT(tally.injected, 0) << path.name << ": no fault reached it";
    std::cout << path.name << ": " << tally.cases << " faulted runs, " << tally.injected << " hit;" << made << "\n";
    return tally;
}

}  // namespace pelmora::test
