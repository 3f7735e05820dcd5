// SPDX-License-Identifier: MIT
// No serial number is ever handed out twice: not after a failed burn, a chip
// pulled out, a process that died in the middle, nor between two processes
// burning at once on one record (SQLite and PostgreSQL).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>

#include "production/production_record.h"
#include "support/gang_fixture.h"
#include "support/production_stores.h"
#include "support/stand_ins.h"

using namespace pelmora;
using namespace pelmora::production;
using namespace pelmora::test;

namespace {

// A crash in the middle of a burn: the process ends at its k-th pause,
// without a word to the record.
class DyingSleeper : public Sleeper {
public:
    explicit DyingSleeper(int k) : left_(k) {}
    void Sleep(std::chrono::milliseconds) override
    {
        if (--left_ == 0)
            _exit(0);
    }

private:
    std::atomic<int> left_;
};

// Runs `body` in a child process; its exit code (0 when it returned true).
int InChild(const std::function<bool()>& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class SerialReservationTest : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override
    {
        PELMORA_NEED_STORE(GetParam());
        store = std::make_unique<FreshStore>(GetParam());
    }

    std::unique_ptr<ProductionRecord> Open()
    {
        auto record = OpenProductionRecord(store->where);
        EXPECT_TRUE(record) << record.error();
        return record ? std::move(*record) : nullptr;
    }

    std::unique_ptr<FreshStore> store;
};

TEST_P(SerialReservationTest, ASerialIsNeverHandedOutAgainWhateverBecameOfItsChip)
{
    struct Case {
        const char* name;
        // Breaks the chip (or the process) before the burn; true when the
        // burn runs in a child process that dies.
        std::function<void(SimulatedChip&)> fault;
        bool processDies;
        BurnResult result;
        const char* failedStep;
    };
    const Case cases[] = {
        {"burn succeeds", [](SimulatedChip&) {}, false, BurnResult::Ok, ""},
        {"engine stays busy", [](SimulatedChip& c) { c.StayBusyFromStatusRead(400); }, false, BurnResult::Failed, "write"},
        {"read-back differs", [](SimulatedChip& c) { c.CorruptOnRead(40, 0x01); }, false, BurnResult::Failed, "compare"},
        {"chip pulled mid-burn", [](SimulatedChip& c) { c.FailFromReport(3000); }, false, BurnResult::Failed, "write"},
        {"process dies mid-burn", [](SimulatedChip&) {}, true, BurnResult::Reserved, ""},
    };
    Serial start = 0x100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SeriesSpec series{start, 1};
        GangJob job;
        job.image = ProductionImage();
        job.serials = series;

        auto burnFaulty = [&](Sleeper& sleeper) {
            SimulatedStation station(1);
            c.fault(station.Chip(0));
            auto record = Open();
            RecordingGangObserver observer;
            GangSession session(station.backend, *record, sleeper, observer);
            return session.Prepare(job) && BurnAll(session, station.Targets()).size() == 1;
        };
        if (c.processDies) {
            EXPECT_EQ(InChild([&] {
                          DyingSleeper dying(300);
                          burnFaulty(dying);
                          return false;  // never reached: the pause ends the process
                      }),
                      0);
        } else {
            NoSleep sleeper;
            ASSERT_TRUE(burnFaulty(sleeper));
        }

        // A restart: a new record object, a new session, a healthy chip.
        auto record = Open();
        ASSERT_TRUE(record);
        const auto first = record->Query({start, {}, {}, {}});
        ASSERT_TRUE(first && first->size() == 1) << first.error();
        EXPECT_EQ((*first)[0].result, c.result);
        EXPECT_EQ((*first)[0].failedStep, c.failedStep);
        EXPECT_EQ((*first)[0].SerialSpoiled(), c.result == BurnResult::Failed);

        SimulatedStation healthy(1);
        NoSleep sleeper;
        RecordingGangObserver observer;
        GangSession session(healthy.backend, *record, sleeper, observer);
        ASSERT_TRUE(session.Prepare(job));
        const auto reports = BurnAll(session, healthy.Targets());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(reports[0].ok) << reports[0].message;
        EXPECT_EQ(reports[0].serial, start + 1);
        EXPECT_EQ(ReadSerial([&] {
                      RomImageBytes image{};
                      std::copy_n(healthy.Chip(0).Eeprom().begin(), 2048, image.begin());
                      return image;
                  }()),
                  start + 1);
        start += 0x100;
    }
}

TEST_P(SerialReservationTest, TwoProcessesBurningAtOnceNeverShareASerial)
{
    constexpr int kChips = 4;
    constexpr int kReservations = 60;
    constexpr Serial kStart = 0x5000;
    int go[2];
    ASSERT_EQ(pipe(go), 0);

    // Each process opens the record itself (both create the schema at the
    // same moment), burns a gang, then reserves as fast as it can.
    auto station = [&]() -> bool {
        close(go[1]);
        char byte;
        [[maybe_unused]] const ssize_t got = read(go[0], &byte, 1);  // returns at EOF: both start together
        auto record = OpenProductionRecord(store->where);
        if (!record) {
            std::fprintf(stderr, "open: %s\n", record.error().c_str());
            return false;
        }
        SimulatedStation chips(kChips);
        NoSleep sleeper;
        RecordingGangObserver observer;
        GangSession session(chips.backend, **record, sleeper, observer);
        GangJob job;
        job.image = ProductionImage();
        job.serials = SeriesSpec{kStart, 1};
        if (!session.Prepare(job))
            return false;
        for (const ChipReport& report : BurnAll(session, chips.Targets())) {
            RomImageBytes image{};
            std::copy_n(chips.ChipAt(report.target.path).Eeprom().begin(), 2048, image.begin());
            if (!report.ok || !report.serial || ReadSerial(image) != *report.serial) {
                std::fprintf(stderr, "chip %s: %s\n", report.target.path.c_str(), report.message.c_str());
                return false;
            }
        }
        const std::int64_t seriesId = (*record)->FindOrCreateSeries({kStart, 1})->id;
        for (int i = 0; i < kReservations; ++i) {
            const auto reservation =
                (*record)->Reserve({std::chrono::system_clock::now(), "loop", "-", "", "hash", seriesId});
            if (!reservation || !(*record)->Finish(reservation->burnId, {true, "", 0, true, 0})) {
                std::fprintf(stderr, "reserve: %s\n", reservation.error().c_str());
                return false;
            }
        }
        return true;
    };
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0)
            _exit(station() ? 0 : 1);
        children.push_back(child);
    }
    close(go[0]);
    close(go[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    auto record = Open();
    ASSERT_TRUE(record);
    const auto burns = record->Query({});
    ASSERT_TRUE(burns);
    constexpr std::size_t kTotal = 2 * (kChips + kReservations);
    ASSERT_EQ(burns->size(), kTotal);
    std::set<Serial> serials;
    for (const BurnRecord& burn : *burns) {
        EXPECT_EQ(burn.result, BurnResult::Ok);
        serials.insert(burn.serial.value());
    }
    // Every serial once, and none skipped: nothing failed.
    EXPECT_EQ(serials.size(), kTotal);
    EXPECT_EQ(*serials.begin(), kStart);
    EXPECT_EQ(*serials.rbegin(), kStart + kTotal - 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, SerialReservationTest, ::testing::Values(Store::Sqlite, Store::Postgres), StoreName);

}  // namespace
