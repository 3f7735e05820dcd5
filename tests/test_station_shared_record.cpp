// SPDX-License-Identifier: MIT
// Two stations burning at once on one PostgreSQL record, as two benches of a
// line do: every chip gets its own serial and the series has no gap.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <set>

#include "production/image_hash.h"
#include "production/production_record.h"
#include "production/serial.h"
#include "station/record_tab.h"
#include "station/station_engine.h"
#include "support/gang_fixture.h"
#include "support/production_stores.h"
#include "support/stand_ins.h"

using namespace pelmora;
using namespace pelmora::production;
using namespace pelmora::station;
using namespace pelmora::test;

namespace {

TEST(StationSharedRecord, TwoStationsDrawGapFreeUniqueSerials)
{
    PELMORA_NEED_POSTGRES();
    FreshStore store(Store::Postgres, "line-secret");
    constexpr int kChipsEach = 5;
    constexpr Serial kStart = 0x0C7600001000;
    NoSleep sleeper;
    SimulatedStation benchA(kChipsEach), benchB(kChipsEach);
    StationEngine a(benchA.backend, sleeper), b(benchB.backend, sleeper);
    // Two machines: each has its own folder of locks (one station per
    // record is a rule of one machine).
    QTemporaryDir machineA, machineB;
    a.SetLockFolder(machineA.path());
    b.SetLockFolder(machineB.path());

    StationSetup setup;
    setup.record = QString::fromStdString(store.where);
    setup.serialStart = QString::fromStdString(FormatSerial(kStart));
    setup.serialStep = "1";
    setup.autoBurn = true;
    LoadedImage image;
    image.bytes = ProductionImage();
    image.size = 2048;
    image.sha256 = Sha256Hex({image.bytes.data(), image.size});
    ASSERT_TRUE(a.Begin(setup, image));
    ASSERT_TRUE(b.Begin(setup, image));
    EXPECT_EQ(a.RecordShown().toStdString().find("line-secret"), std::string::npos);
    // Plugged in turns, so that both benches reserve while the other burns.
    const auto targetsA = benchA.Targets(), targetsB = benchB.Targets();
    for (int i = 0; i < kChipsEach; ++i) {
        a.Plug(targetsA[i]);
        b.Plug(targetsB[i]);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a.Busy() && !b.Busy(); }, 60000));

    std::vector<Serial> serials;
    for (const StationEngine* engine : {&a, &b}) {
        EXPECT_EQ(engine->Board().Counters().ok, kChipsEach);
        for (const auto& [port, socket] : engine->Board().Sockets()) {
            EXPECT_EQ(socket.state, SocketState::Ok) << port << ": " << socket.StateText();
            ASSERT_TRUE(socket.serial);
            serials.push_back(*socket.serial);
        }
    }
    std::sort(serials.begin(), serials.end());
    ASSERT_EQ(serials.size(), 2u * kChipsEach);
    for (std::size_t i = 0; i < serials.size(); ++i)
        EXPECT_EQ(serials[i], kStart + i) << "the series has a gap or a serial given twice";

    // Each station's Record tab reads the other's burns too.
    const RecordRead read = ReadRecord(store.where, {});
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.all.ok, 2 * kChipsEach);
    EXPECT_EQ(read.all.failed, 0);
    EXPECT_EQ(read.burns.size(), serials.size());
}

}  // namespace
