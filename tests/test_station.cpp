// SPDX-License-Identifier: MIT
// pelmora-station's engine on simulated chips, in-process: chips plugged,
// pulled and failing as a table of events, and the sockets and counters
// they must leave; two stations sharing one PostgreSQL record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "production/image_hash.h"
#include "production/production_record.h"
#include "production/result_journal.h"
#include "production/serial.h"
#include "station/station_engine.h"
#include "support/gang_fixture.h"
#include "support/production_stores.h"
#include "support/stand_ins.h"

using namespace pelmora;
using namespace pelmora::production;
using namespace pelmora::station;
using namespace pelmora::test;

namespace {

constexpr int kPatienceMs = 60000;  // a ceiling for a hang, not a speed goal

LoadedImage TestImage()
{
    LoadedImage image;
    image.bytes = ProductionImage();
    image.size = 2048;
    image.sha256 = Sha256Hex({image.bytes.data(), image.size});
    return image;
}

StationSetup SetupFor(const std::string& record, Serial start, bool autoBurn)
{
    StationSetup setup;
    setup.record = QString::fromStdString(record);
    setup.serialMode = SerialMode::New;
    setup.serialStart = QString::fromStdString(FormatSerial(start));
    setup.serialStep = "1";
    setup.autoBurn = autoBurn;
    return setup;
}

// What the test does to the chips, in order.
enum class Act {
    Plug,     // the chip arrives at its socket
    PlugPulled,  // arrives, and is pulled out at 30 % of its write (the watch says so)
    Pull,     // the chip is pulled out, and the watch says so
    PlugBad,  // arrives, and reads back one wrong bit
    PlugLocked,  // arrives, but its node refuses to open
    Unlock,   // its node opens again
    BurnAll,  // the operator's button
    Settle,   // waits until no burn is under way
};
struct Event {
    Act act;
    int chip = 0;
};

struct Expect {
    std::optional<SocketState> state = std::nullopt;  // none: the socket has no tile
    std::string failedStep = "";
    bool removed = false;
};

struct Case {
    const char* name;
    bool autoBurn;
    std::vector<Event> events;
    std::vector<Expect> sockets;  // one per chip of the station
    int ok, failed;
    int startedByLastBurnAll = -1;  // -1: not checked
    // The failed rows of the record; -1: as `failed`. A chip that cannot
    // be read fails before a serial is reserved, and leaves no row.
    int recordFailed = -1;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"EachPluggedChipIsBurnedOnce",
     true,
     {{Act::Plug, 0}, {Act::Plug, 1}, {Act::Plug, 2}, {Act::Settle}, {Act::BurnAll}},
     {{SocketState::Ok}, {SocketState::Ok}, {SocketState::Ok}, {}},
     3,
     0,
     0},
    {"APulledChipFailsAlone",
     true,
     {{Act::Plug, 0}, {Act::PlugPulled, 1}, {Act::Plug, 2}, {Act::Plug, 3}},
     {{SocketState::Ok}, {SocketState::Failed, "write", true}, {SocketState::Ok}, {SocketState::Ok}},
     3,
     1},
    {"APulledChipKeepsItsResultAndSaysItIsGone",
     true,
     {{Act::Plug, 0}, {Act::Plug, 1}, {Act::Settle}, {Act::Pull, 0}},
     {{SocketState::Ok, "", true}, {SocketState::Ok}, {}, {}},
     2,
     0},
    {"BurnAllLeavesAPulledChipAlone",
     false,
     {{Act::Plug, 0}, {Act::Plug, 1}, {Act::Pull, 0}, {Act::BurnAll}},
     {{SocketState::Waiting, "", true}, {SocketState::Ok}, {}, {}},
     1,
     0,
     1},
    // The node still named after the pulled chip answers no more: the
    // plug is a new chip's, whose failure no longer says "removed".
    {"APlugAfterAPullIsANewChip",
     true,
     {{Act::Plug, 0}, {Act::Settle}, {Act::Pull, 0}, {Act::Plug, 0}},
     {{SocketState::Failed, "read"}, {}, {}, {}},
     1,
     1,
     -1,
     0},
    {"AWrongReadBackFailsAtCompare",
     true,
     {{Act::PlugBad, 0}, {Act::Plug, 1}},
     {{SocketState::Failed, "compare"}, {SocketState::Ok}, {}, {}},
     1,
     1},
    {"WithoutAutoBurnSocketsWaitForBurnAll",
     false,
     {{Act::Plug, 0}, {Act::Plug, 2}},
     {{SocketState::Waiting}, {}, {SocketState::Waiting}, {}},
     0,
     0},
    {"BurnAllBurnsEachPlugOnce",
     false,
     {{Act::Plug, 0}, {Act::Plug, 2}, {Act::BurnAll}, {Act::Settle}, {Act::Plug, 1}, {Act::BurnAll}},
     {{SocketState::Ok}, {SocketState::Ok}, {SocketState::Ok}, {}},
     3,
     0,
     1},
    {"AFailedSocketBurnsAgainWhenPluggedAgain",
     true,
     {{Act::PlugLocked, 0}, {Act::Settle}, {Act::Unlock, 0}, {Act::Plug, 0}},
     {{SocketState::Ok}, {}, {}, {}},
     1,
     1,
     -1,
     0},
    {"AFailureStaysUntilTheNextPlug",
     true,
     {{Act::PlugLocked, 0}, {Act::Settle}, {Act::Unlock, 0}, {Act::Plug, 1}},
     {{SocketState::Failed, "read"}, {SocketState::Ok}, {}, {}},
     1,
     1,
     -1,
     0},
};

class StationEvents : public ::testing::TestWithParam<Case> {
protected:
    bool Settle() { return QTest::qWaitFor([&] { return !engine.Busy(); }, kPatienceMs); }
    ChipTarget TargetOf(int chip) { return targets.at(static_cast<std::size_t>(chip)); }
    QString Port(int chip) { return QString::fromStdString(TargetOf(chip).usbPath); }

    SimulatedStation station{4};
    FreshStore store{Store::Sqlite};
    NoSleep sleeper;
    StationEngine engine{station.backend, sleeper};
    std::vector<ChipTarget> targets = station.Targets();  // in the order the chips were attached
};

TEST_P(StationEvents, LeaveTheSocketsAndCountersTheyMust)
{
    const Case& c = GetParam();
    std::set<QString> pulled;
    // On the chip's own thread, in the middle of its write, as a hand would.
    QObject::connect(
        &engine, &StationEngine::chipProgressOnWorker, &engine,
        [&](const QString& socket, const QString& text, int percent) {
            for (int i = 0; i < 4; ++i)
                if (pulled.count(socket) && socket == Port(i) && text.startsWith("Writing") && percent >= 30) {
                    station.backend.Detach(station.Chip(i));
                    pulled.erase(socket);
                    const QString node = QString::fromStdString(TargetOf(i).path);
                    QMetaObject::invokeMethod(&engine, [this, node] { engine.Unplug(node); }, Qt::QueuedConnection);
                }
        },
        Qt::DirectConnection);
    int failures = 0;
    QObject::connect(&engine, &StationEngine::burnFailed, [&] { ++failures; });
    ASSERT_TRUE(engine.Begin(SetupFor(store.where, 0x100, c.autoBurn), TestImage()));

    int lastStarted = -1;
    for (const Event& e : c.events) {
        switch (e.act) {
        case Act::PlugPulled: pulled.insert(Port(e.chip)); [[fallthrough]];
        case Act::Plug: engine.Plug(TargetOf(e.chip)); break;
        case Act::PlugBad:
            station.Chip(e.chip).CorruptOnRead(0x40, 0x01);
            engine.Plug(TargetOf(e.chip));
            break;
        case Act::PlugLocked:
            station.backend.RefuseOpen(station.Chip(e.chip), EACCES);
            engine.Plug(TargetOf(e.chip));
            break;
        case Act::Pull:
            station.backend.Detach(station.Chip(e.chip));
            engine.Unplug(QString::fromStdString(TargetOf(e.chip).path));
            break;
        case Act::Unlock: station.backend.RefuseOpen(station.Chip(e.chip), 0); break;
        case Act::BurnAll: lastStarted = engine.BurnAll(); break;
        case Act::Settle: ASSERT_TRUE(Settle()); break;
        }
    }
    ASSERT_TRUE(Settle());

    std::set<Serial> serials;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("chip " + std::to_string(i));
        const SocketView* socket = engine.Board().Socket(TargetOf(i).usbPath);
        ASSERT_EQ(socket != nullptr, c.sockets[i].state.has_value());
        if (!socket)
            continue;
        EXPECT_EQ(ToText(socket->state), ToText(*c.sockets[i].state)) << socket->StateText();
        EXPECT_EQ(socket->failedStep, c.sockets[i].failedStep);
        EXPECT_EQ(socket->removed, c.sockets[i].removed);
        EXPECT_EQ(socket->StateText().ends_with(" (removed)"), c.sockets[i].removed) << socket->StateText();
        // The words say it, not the colour alone.
        EXPECT_TRUE(socket->StateText().starts_with(ToText(socket->state))) << socket->StateText();
        if (socket->state == SocketState::Ok) {
            ASSERT_TRUE(socket->serial);
            EXPECT_TRUE(serials.insert(*socket->serial).second) << "serial given twice";
            EXPECT_NE(socket->StateText().find(FormatSerial(*socket->serial)), std::string::npos);
            RomImageBytes burned{};
            std::copy_n(station.Chip(i).Eeprom().begin(), 2048, burned.begin());
            EXPECT_EQ(ReadSerial(burned), *socket->serial);
        }
        if (socket->state == SocketState::Failed) {
            EXPECT_FALSE(socket->reason.empty());
        }
    }
    EXPECT_EQ(engine.Board().Counters().ok, c.ok);
    EXPECT_EQ(engine.Board().Counters().failed, c.failed);
    EXPECT_EQ(failures, c.failed);
    if (c.startedByLastBurnAll >= 0) {
        EXPECT_EQ(lastStarted, c.startedByLastBurnAll);
    }

    // The record agrees: one finished row per burn, none left reserved.
    auto record = OpenProductionRecord(store.where, OpenMode::ExistingOnly);
    ASSERT_TRUE(record) << record.error();
    auto burns = (*record)->Query({});
    ASSERT_TRUE(burns) << burns.error();
    int ok = 0, failed = 0;
    for (const BurnRecord& burn : *burns) {
        EXPECT_NE(burn.result, BurnResult::Reserved);
        ++(burn.result == BurnResult::Ok ? ok : failed);
    }
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(failed, c.recordFailed < 0 ? c.failed : c.recordFailed);
}

INSTANTIATE_TEST_SUITE_P(Table, StationEvents, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The station's start replays what an earlier run left in the record's
// journal, and shows what still waits for the window to say.
TEST(StationJournal, TheStartReplaysAndCountsWhatWaits)
{
    struct Case {
        const char* name;
        std::vector<std::string> unreadable;  // lines a later version wrote
        int waiting;
        const char* text;
    };
    const Case cases[] = {
        {"all replayed", {}, 0, ""},
        {"one waits", {"2\tfrom a later version"}, 1, "1 result waiting for the record"},
        {"three wait", {"2\ta", "2\tb", "2\tc"}, 3, "3 results waiting for the record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedStation station{1};
        FreshStore store{Store::Sqlite};
        NoSleep sleeper;
        std::string journalPath;
        std::int64_t pending = 0;
        {
            auto record = OpenProductionRecord(store.where);
            ASSERT_TRUE(record) << record.error();
            pending = (*record)->Reserve({std::chrono::system_clock::now(), "h", "/dev/hidraw9", "", "abc",
                                          std::nullopt})->burnId;
            auto journal = ResultJournal::Open((*record)->Identity());
            ASSERT_TRUE(journal);
            journalPath = (*journal)->Path();
            JournalEntry entry;
            entry.burnId = pending;
            entry.end.ok = true;
            entry.end.finishedAt = std::chrono::system_clock::now();
            ASSERT_TRUE((*journal)->Add(entry).kept);
            std::ofstream more(journalPath, std::ios::app);
            for (const std::string& line : c.unreadable)
                more << line << "\n";
        }
        StationEngine engine{station.backend, sleeper};
        std::vector<int> told;
        QObject::connect(&engine, &StationEngine::resultsWaitingChanged, [&](int count) { told.push_back(count); });
        ASSERT_TRUE(engine.Begin(SetupFor(store.where, 0x100, false), TestImage()));
        if (c.waiting != 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, kPatienceMs));
            EXPECT_EQ(told.back(), c.waiting);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(engine.ResultsWaiting(), c.waiting);
        EXPECT_EQ(engine.WaitingText().toStdString(), c.text);
        engine.End();

        auto record = OpenProductionRecord(store.where, OpenMode::ExistingOnly);
        ASSERT_TRUE(record);
        const auto burns = (*record)->Query({});
        ASSERT_TRUE(burns);
        ASSERT_EQ(burns->size(), 1u);
        EXPECT_EQ((*burns)[0].id, pending);
        EXPECT_EQ((*burns)[0].result, BurnResult::Ok);  // readable entries go in, whatever waits behind
        EXPECT_TRUE((*burns)[0].Late());
        std::filesystem::remove(journalPath);
    }
}

bool Settled(const StationEngine& engine)
{
    return QTest::qWaitFor([&] { return !engine.Busy(); }, kPatienceMs);
}

// A station restarted with burned boards still in their sockets: Start
// burning burns none of the chips attached before it, Burn all reads each
// and leaves the burned ones as they are, and Burn again replaces a serial,
// recorded as such.
TEST(StationRestart, BoardsLeftInTheirSocketsAreNotBurnedAgain)
{
    QTemporaryDir locks;
    SimulatedStation station(4);
    FreshStore store{Store::Sqlite};
    NoSleep sleeper;
    const std::vector<ChipTarget> targets = station.Targets();
    const StationSetup setup = SetupFor(store.where, 0x0c7600001000, true);
    std::map<std::string, Serial> burned;
    {
        StationEngine before(station.backend, sleeper);
        before.SetLockFolder(locks.path());
        ASSERT_TRUE(before.Begin(setup, TestImage()));
        for (int i = 0; i < 3; ++i)  // the fourth board comes new after the restart
            before.Plug(targets[i]);
        ASSERT_TRUE(Settled(before));
        for (int i = 0; i < 3; ++i)
            burned[targets[i].usbPath] = before.Board().Socket(targets[i].usbPath)->serial.value();
    }

    StationEngine engine(station.backend, sleeper);
    engine.SetLockFolder(locks.path());
    for (const ChipTarget& target : targets)  // found attached when the station starts
        engine.Plug(target);
    ASSERT_TRUE(engine.Begin(setup, TestImage()));
    EXPECT_FALSE(engine.Busy());
    for (const ChipTarget& target : targets)
        EXPECT_EQ(engine.Board().Socket(target.usbPath)->state, SocketState::Waiting);

    EXPECT_EQ(engine.BurnAll(), 4);
    ASSERT_TRUE(Settled(engine));
    for (int i = 0; i < 3; ++i) {
        const SocketView* socket = engine.Board().Socket(targets[i].usbPath);
        EXPECT_EQ(socket->alreadyBurned, burned[targets[i].usbPath]);
        EXPECT_EQ(socket->StateText(), "already burned: serial " + FormatSerial(burned[targets[i].usbPath]));
    }
    const SocketView* fresh = engine.Board().Socket(targets[3].usbPath);
    EXPECT_EQ(fresh->state, SocketState::Ok);
    EXPECT_EQ(fresh->serial, 0x0c7600001003u);
    EXPECT_EQ(engine.Board().Counters().ok, 1);
    EXPECT_EQ(engine.Board().Counters().failed, 0);
    EXPECT_EQ(engine.BurnAll(), 0);  // each plug is read once

    const QString again = QString::fromStdString(targets[0].usbPath);
    ASSERT_TRUE(engine.BurnAgain(again));
    ASSERT_TRUE(Settled(engine));
    const SocketView* reburned = engine.Board().Socket(targets[0].usbPath);
    EXPECT_FALSE(reburned->alreadyBurned);
    EXPECT_EQ(reburned->state, SocketState::Ok);
    EXPECT_EQ(reburned->serial, 0x0c7600001004u);
    EXPECT_FALSE(engine.BurnAgain(again));  // no longer a chip found burned
    EXPECT_FALSE(engine.BurnAgain(QString::fromStdString(targets[3].usbPath)));

    auto record = OpenProductionRecord(store.where, OpenMode::ExistingOnly);
    ASSERT_TRUE(record) << record.error();
    const auto burns = (*record)->Query({});
    ASSERT_TRUE(burns) << burns.error();
    ASSERT_EQ(burns->size(), 5u);  // three, the new board, the one burned again
    for (const BurnRecord& burn : *burns)
        EXPECT_EQ(burn.result, BurnResult::Ok);
    EXPECT_EQ(burns->back().serial, 0x0c7600001004u);
    EXPECT_EQ(burns->back().replacesSerial, burned[targets[0].usbPath]);
    EXPECT_FALSE((*burns)[3].replacesSerial);
}

// One station per record on a machine; the second says which process
// holds it. The same file by another name is the same record.
TEST(StationRecordLock, OneStationPerRecordOnThisMachine)
{
    QTemporaryDir locks;
    SimulatedStation station(1);
    FreshStore store{Store::Sqlite};
    FreshStore other{Store::Sqlite};
    NoSleep sleeper;
    StationEngine first(station.backend, sleeper);
    StationEngine second(station.backend, sleeper);
    first.SetLockFolder(locks.path());
    second.SetLockFolder(locks.path());
    ASSERT_TRUE(first.Begin(SetupFor(store.where, 0x10, false), TestImage()));

    // The holder by its process ID where the lock tells it; Windows' lock
    // (a named mutex) knows no holder.
#ifdef _WIN32
    const std::string holder = "another process";
#else
    const std::string holder = "process " + std::to_string(ProcessId());
#endif
    const std::size_t slash = store.where.rfind('/');
    for (const std::string& name : {store.where, store.where.substr(0, slash) + "/." + store.where.substr(slash)}) {
        SCOPED_TRACE(name);
        const Status refused = second.Begin(SetupFor(name, 0x10, false), TestImage());
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().find("Another station on this machine burns into the record"), std::string::npos)
            << refused.error();
        EXPECT_NE(refused.error().find(holder), std::string::npos) << refused.error();
        EXPECT_FALSE(second.Burning());
    }
    ASSERT_TRUE(second.Begin(SetupFor(other.where, 0x10, false), TestImage()));  // another line
    second.End();
    first.End();  // idle: the record and its lock are let go
    StationEngine third(station.backend, sleeper);
    third.SetLockFolder(locks.path());
    EXPECT_TRUE(third.Begin(SetupFor(store.where, 0x10, false), TestImage()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
