// SPDX-License-Identifier: MIT
// Starts a station window's line and waits (the event loop running) until
// its record has answered: the set-up's or the record's error, or "".
#pragma once

#include <QTest>

#include "station/station_window.h"

namespace pelmora::test {

inline QString StartAndWait(station::StationWindow& window, int patienceMs = 60000)
{
    if (const QString error = window.StartBurning(); !error.isEmpty())
        return error;
    if (!QTest::qWaitFor([&] { return !window.Starting(); }, patienceMs))
        return "the record did not answer";
    return window.StartError();
}

}  // namespace pelmora::test
