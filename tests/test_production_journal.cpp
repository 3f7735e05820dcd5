// SPDX-License-Identifier: MIT
// The results journal: its lines, the replay into both stores (in order,
// once, marked late), what one process leaves for the next, and the gang on
// a record that goes away mid-burn: an SQLite lock another program holds, a
// PostgreSQL server stopped, a series another session keeps locked.
#include <gtest/gtest.h>

#include <sqlite3.h>
#ifndef _WIN32
#include <libpq-fe.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>

#include "support/stand_ins.h"
#include "production/postgres_record.h"
#include "production/result_journal.h"
#include "production/sqlite_record.h"
#include "support/gang_fixture.h"
#include "support/production_stores.h"

using namespace pelmora;
using namespace pelmora::production;
using namespace pelmora::test;
namespace fs = std::filesystem;

namespace {

// A fixed instant on a whole second, so that expected finish times can be compared exactly and no
// test depends on the clock of the machine it runs on.
const TimePoint kNoon = TimePoint(std::chrono::seconds(1714564800));  // 2024-05-01 12:00 UTC
// Handed to the stores that a test may lock or stop, so that giving up on them takes a short time.
constexpr RecordWaits kShortWaits{std::chrono::milliseconds(300)};

// Builds a burn's end the way a gang would report it. A failure is one at step "write" with code
// 10 and not verified. The words written stay unset, which stands for a whole write, so tests of
// differential burns set them afterwards. Entry(7, serial, false, 20) is a failed burn 7 that
// ended at 12:00:20.
JournalEntry Entry(std::int64_t burnId, std::optional<Serial> serial, bool ok, int secondsAfterNoon)
{
    JournalEntry entry;
    entry.burnId = burnId;
    entry.serial = serial;
    entry.end.ok = ok;
    entry.end.failedStep = ok ? "" : "write";
    entry.end.resultCode = ok ? 0 : 10;
    entry.end.verified = ok;
    entry.end.seconds = 4.25;
    entry.end.finishedAt = kNoon + std::chrono::seconds(secondsAfterNoon);
    entry.end.journalled = true;
    return entry;
}

// Compares field by field so that a failure names the field that differs. The journalled flag is
// left out and has to be checked by the caller; a field added to the journal's line needs a check
// here too.
void ExpectSameEntry(const JournalEntry& a, const JournalEntry& b)
{
    EXPECT_EQ(a.burnId, b.burnId);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(a.end.ok, b.end.ok);
    EXPECT_EQ(a.end.failedStep, b.end.failedStep);
    EXPECT_EQ(a.end.resultCode, b.end.resultCode);
    EXPECT_EQ(a.end.verified, b.end.verified);
    EXPECT_DOUBLE_EQ(a.end.seconds, b.end.seconds);
    EXPECT_EQ(a.end.finishedAt, b.end.finishedAt);
    EXPECT_EQ(a.end.wordsWritten, b.end.wordsWritten);
}

// A journal folder of the test's own.
std::string FreshFolder()
{
    // The process ID keeps test programs running side by side apart, and the counter does the same
    // for calls within one program.
    static std::atomic<int> counter{0};
    const std::string folder = std::string(PELMORA_TEST_SCRATCH) + "/journal-" + std::to_string(ProcessId()) + "-" +
                               std::to_string(counter++);
    // Clears what an earlier run with the same process ID may have left. The folder is not created
    // here, so the path returned does not exist yet when a journal is first opened on it.
    fs::remove_all(folder);
    return folder;
}

// --- lines ---------------------------------------------------------------------------

TEST(JournalLine, ReadsBackWhatItWrites)
{
    // Values a careless format would lose: no serial at all, a step name with a hyphen in it, and
    // a negative result code.
    JournalEntry strange = Entry(9, std::nullopt, false, 0);
    strange.end.failedStep = "read-back";
    strange.end.resultCode = -3;
    JournalEntry differential = Entry(3, 0x42, true, 5);
    differential.end.wordsWritten = 3;
    JournalEntry unchanged = Entry(4, std::nullopt, true, 5);
    unchanged.end.wordsWritten = 0;
    // The pairs matter here. Serial 0 must not come back as no serial, and 0 words written must
    // not come back as a whole write. Burn 123456789012 does not fit in 32 bits, and 86400 seconds
    // moves the finish time to the next day.
    const JournalEntry cases[] = {Entry(1, 0x0c7600001000, true, 1), Entry(2, 0, false, 2),
                                  Entry(123456789012, kLastSerial, true, 86400), strange, differential, unchanged};
    for (const JournalEntry& entry : cases) {
        const std::string line = FormatJournalLine(entry);
        // One entry has to stay one line, or a reader going line by line would see two broken
        // entries.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        const auto back = ParseJournalLine(line);
        ASSERT_TRUE(back) << line;
        ExpectSameEntry(*back, entry);
        // Checked on its own because ExpectSameEntry does not look at this flag. The replayed row
        // is marked late by it.
        EXPECT_TRUE(back->end.journalled);
    }
}

TEST(JournalLine, RefusesLinesItCannotRead)
{
    const std::string good = FormatJournalLine(Entry(5, 0xab, true, 0));
    ASSERT_TRUE(ParseJournalLine(good));
    // Returns the good line with one field replaced, so that each bad line made with it differs
    // from a readable one in a single place. Fields count from 0, and the index must be within the
    // line's nine fields, 0 to 8, as nothing checks it.
    const auto field = [&](std::size_t index, const std::string& value) {
        std::vector<std::string> fields;
        std::size_t begin = 0;
        // Takes the text before each tab; what follows the last tab is added after the loop. For
        // "1, tab, 5" the loop adds "1" and moves begin to 2, then the rest, "5", is added. Empty
        // fields are kept, so the positions do not shift.
        for (std::size_t tab; (tab = good.find('\t', begin)) != std::string::npos; begin = tab + 1)
            fields.push_back(good.substr(begin, tab - begin));
        fields.push_back(good.substr(begin));
        fields[index] = value;
        std::string line;
        for (std::size_t i = 0; i < fields.size(); ++i)
            line += (i == 0 ? "" : "\t") + fields[i];
        return line;
    };
    // Besides wrong values this covers wrong lengths: a tenth field that is no number, a line cut
    // to eight fields, and one with eleven. Numbers with something behind them, such as "12x" and
    // "4.2s", must be refused whole and not read up to the first bad character. The date is well
    // formed, but February has no day 31.
    const std::string bad[] = {"",
                               good + "\textra",
                               good.substr(0, good.rfind('\t')),
                               field(0, "2"),             // a later version
                               field(1, "0"),             // no burn
                               field(1, "12x"),
                               field(2, "not-a-serial"),
                               field(3, "reserved"),
                               field(5, ""),
                               field(6, "yes"),
                               field(7, "4.2s"),
                               field(8, "2024-02-31T10:00:00.000Z"),
                               good + "\t",              // a differential burn's count, empty
                               good + "\t1025",          // more words than an EEPROM has
                               good + "\t3\t1"};
    // A whole write's line is the nine fields earlier programs wrote.
    EXPECT_EQ(std::count(good.begin(), good.end(), '\t'), 8);
    for (const std::string& line : bad)
        EXPECT_FALSE(ParseJournalLine(line)) << line;
}

TEST(JournalLine, WaitingIsSaidInWords)
{
    // Only a count of one takes the singular; zero reads as a plural.
    EXPECT_EQ(WaitingText(0), "0 results waiting for the record");
    EXPECT_EQ(WaitingText(1), "1 result waiting for the record");
    EXPECT_EQ(WaitingText(3), "3 results waiting for the record");
}

// --- replay on both stores ---------------------------------------------------------------

class JournalReplay : public ::testing::TestWithParam<Store> {
protected:
    // The order counts: the journal is opened under the identity of the record, so the record has
    // to be open first, and the series is made in that same record for Reserve to draw serials
    // from.
    void SetUp() override
    {
        PELMORA_NEED_STORE(GetParam());
        store = std::make_unique<FreshStore>(GetParam());
        auto opened = OpenProductionRecord(store->where, OpenMode::CreateIfMissing, kShortWaits);
        ASSERT_TRUE(opened) << opened.error();
        record = std::move(*opened);
        // Notices of the record land in the same list that the tests hand to Replay, so a test
        // that counts them counts both sources. The list has no lock, which suits tests that use
        // the record from their own thread only.
        record->SetNoticeSink([this](const std::string& text) { notices.push_back(text); });
        auto journalOpened = ResultJournal::Open(record->Identity(), folder);
        ASSERT_TRUE(journalOpened) << journalOpened.error();
        journal = std::move(*journalOpened);
        series = record->FindOrCreateSeries({0x100, 1})->id;
    }
    void TearDown() override { fs::remove_all(folder); }

    // An ASSERT cannot be used in a function that returns a value, so a failed reservation is
    // noted and an empty one returned. The test then goes on and may report failures that follow
    // from this one.
    Reservation Reserve()
    {
        auto reserved = record->Reserve({kNoon, "station-1", "/dev/hidraw3", "1-1.2", "abc", series});
        EXPECT_TRUE(reserved) << reserved.error();
        return reserved ? *reserved : Reservation{};
    }
    // Asks for both signs of success: the entry was kept, and no problem was reported along with
    // it. The ASSERT leaves this helper only; the calling test continues.
    void Add(const JournalEntry& entry)
    {
        const auto added = journal->Add(entry);
        ASSERT_TRUE(added.kept && added.problem.empty()) << added.problem;
    }
    // Reads the whole record afresh on each call, so a row fetched before a replay does not show
    // what the replay changed. A missing burn is a test failure and gives back an empty row.
    BurnRecord Row(std::int64_t id)
    {
        const auto burns = record->Query({});
        for (const BurnRecord& burn : *burns)
            if (burn.id == id)
                return burn;
        ADD_FAILURE() << "no burn " << id;
        return {};
    }

    // Members are destroyed in reverse order, so the journal and the record go before the store
    // they were opened on. Keep the store declared first.
    std::unique_ptr<FreshStore> store;
    std::unique_ptr<ProductionRecord> record;
    std::unique_ptr<ResultJournal> journal;
    std::string folder = FreshFolder();
    std::int64_t series = 0;
    std::vector<std::string> notices;
};

TEST_P(JournalReplay, EachResultIsWrittenOnceMarkedLateWithItsOwnTime)
{
    // Four burns with four fates: a is only in the journal, b is in both places, c is a
    // differential burn in the journal, and cutOff never gets a result.
    const Reservation a = Reserve(), b = Reserve(), c = Reserve(), cutOff = Reserve();
    Add(Entry(a.burnId, a.serial, true, 10));
    Add(Entry(b.burnId, b.serial, false, 20));
    JournalEntry differential = Entry(c.burnId, c.serial, true, 30);
    differential.end.wordsWritten = 2;
    Add(differential);
    // b's first try got through before its answer was lost: it is there.
    BurnEnd onTime = Entry(b.burnId, b.serial, false, 20).end;
    // Without this the row would be marked late by the direct write, and the later check that the
    // replay left b alone would prove nothing.
    onTime.journalled = false;
    ASSERT_TRUE(record->Finish(b.burnId, onTime));
    EXPECT_EQ(journal->Waiting(), 3u);

    const ReplayOutcome outcome = journal->Replay(*record, [this](const std::string& t) { notices.push_back(t); });
    // b counts as written although its row was already there: asking for the same result again is
    // a success and not a refusal. That makes a replay repeatable after an answer was lost.
    EXPECT_EQ(outcome.written, 3u);
    EXPECT_EQ(outcome.refused, 0u);
    EXPECT_EQ(outcome.waiting, 0u);
    EXPECT_EQ(outcome.why, "");
    EXPECT_EQ(journal->Waiting(), 0u);

    const BurnRecord rowA = Row(a.burnId), rowB = Row(b.burnId), rowC = Row(c.burnId), rowCut = Row(cutOff.burnId);
    EXPECT_EQ(rowA.result, BurnResult::Ok);
    EXPECT_TRUE(rowA.Late());
    EXPECT_EQ(rowA.finishedAt, kNoon + std::chrono::seconds(10));
    EXPECT_EQ(rowB.result, BurnResult::Failed);
    EXPECT_EQ(rowB.failedStep, "write");
    EXPECT_FALSE(rowB.Late());  // written on time, not twice
    EXPECT_EQ(rowC.result, BurnResult::Ok);
    EXPECT_TRUE(rowC.Late());
    EXPECT_EQ(rowC.wordsWritten, 2u);
    // A whole write stores no count, which differs from a count of zero.
    EXPECT_EQ(rowA.wordsWritten, std::nullopt);
    EXPECT_EQ(rowCut.result, BurnResult::Reserved);  // cut off mid-write: no result, not late
    EXPECT_FALSE(rowCut.Late());

    // Again: nothing left, nothing written twice.
    const ReplayOutcome again = journal->Replay(*record, nullptr);
    EXPECT_EQ(again.written, 0u);
    EXPECT_EQ(again.waiting, 0u);
    // The time is still that of the burn, 10 seconds after noon, and not that of either replay.
    EXPECT_EQ(Row(a.burnId).finishedAt, kNoon + std::chrono::seconds(10));
}

// A result the record will never take (it holds another one, or has no such
// burn) is set aside beside the journal and said, not replayed for ever.
TEST_P(JournalReplay, AResultTheRecordRefusesIsSetAsideAndSaid)
{
    // The second reservation is there to show that a good result behind two refused ones still
    // gets through.
    const Reservation held = Reserve(), next = Reserve();
    BurnEnd ok = Entry(held.burnId, held.serial, true, 0).end;
    ok.journalled = false;
    ASSERT_TRUE(record->Finish(held.burnId, ok));
    Add(Entry(held.burnId, held.serial, false, 5));  // says otherwise
    // Adding 1000 to the newest burn number gives one that this fresh record has not handed out.
    Add(Entry(next.burnId + 1000, std::nullopt, true, 6));  // no such burn
    Add(Entry(next.burnId, next.serial, true, 7));

    const ReplayOutcome outcome = journal->Replay(*record, [this](const std::string& t) { notices.push_back(t); });
    EXPECT_EQ(outcome.written, 1u);
    // A refusal does not stop the replay as a lost connection does. Both refused entries leave the
    // journal, so waiting falls to 0 while written counts only the third.
    EXPECT_EQ(outcome.refused, 2u);
    EXPECT_EQ(outcome.waiting, 0u);
    // The result that was there first stands; the contradicting one from the journal does not
    // overwrite it.
    EXPECT_EQ(Row(held.burnId).result, BurnResult::Ok);
    EXPECT_TRUE(Row(next.burnId).Late());
    // Exactly one notice for each refused entry, in journal order. The result that was written
    // adds none.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("refused by the record"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("holds ok"), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("no such burn"), std::string::npos) << notices[1];
    // The refused entry must be found in the very form the journal used, so that ParseJournalLine
    // could still read it.
    std::ifstream aside(journal->Path() + ".refused");
    std::string text((std::istreambuf_iterator<char>(aside)), {});
    EXPECT_NE(text.find(FormatJournalLine(Entry(held.burnId, held.serial, false, 5))), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Stores, JournalReplay, ::testing::Values(Store::Sqlite, Store::Postgres), StoreName);

// --- order, and a record that stops answering half-way ---------------------------------------------

// Writes through to a record, noting each result asked for, and fails the
// chosen ones as an unreachable record does.
class FlakyRecord : public ProductionRecord {
public:
    // Keeps a reference and owns nothing, so the wrapped record must outlive this one.
    explicit FlakyRecord(ProductionRecord& inner) : inner_(inner) {}
    std::string Describe() const override { return inner_.Describe(); }
    // Passing the identity through means that a journal opened for the wrapper is the journal of
    // the record behind it.
    std::string Identity() const override { return inner_.Identity(); }
    Expected<SeriesInfo> FindOrCreateSeries(const SeriesSpec& s) override { return inner_.FindOrCreateSeries(s); }
    Expected<std::vector<SeriesInfo>> ListSeries() override { return inner_.ListSeries(); }
    Expected<Reservation> Reserve(const BurnStart& start) override { return inner_.Reserve(start); }
    Status Finish(std::int64_t burnId, const BurnEnd& end) override
    {
        // Noted before the failure is decided, so that a try that failed shows up in the list as
        // well.
        asked.push_back(burnId);
        if (failing.count(burnId) != 0)
            return Error{"server closed the connection unexpectedly"};
        return inner_.Finish(burnId, end);
    }
    Expected<std::vector<BurnRecord>> Query(const BurnFilter& filter) override { return inner_.Query(filter); }
    Expected<std::vector<HourCount>> CountPerHour(const BurnFilter& filter) override { return inner_.CountPerHour(filter); }

    // Burn numbers whose Finish fails without reaching the record. Clearing the set brings the
    // record back.
    std::set<std::int64_t> failing;
    std::vector<std::int64_t> asked;

private:
    ProductionRecord& inner_;
};

TEST(JournalOrder, AReplayStopsAtTheFirstResultTheRecordCannotTakeAndKeepsTheRestInOrder)
{
    FreshStore store(Store::Sqlite);
    auto record = OpenSqliteRecord(store.where);
    ASSERT_TRUE(record) << record.error();
    FlakyRecord flaky(**record);
    const std::string folder = FreshFolder();
    auto journal = ResultJournal::Open(flaky.Identity(), folder);
    ASSERT_TRUE(journal);
    std::vector<JournalEntry> entries;
    for (int i = 0; i < 4; ++i) {
        // No series is named, so these burns carry no serial and their entries are made without
        // one.
        const auto reserved = flaky.Reserve({kNoon, "h", "/dev/hidraw1", "", "abc", std::nullopt});
        ASSERT_TRUE(reserved);
        // Results alternate between ok and failed. Entry 1, the one that will be held up, is a
        // failed burn, which keeps a chip's failure apart from a failure of the record.
        entries.push_back(Entry(reserved->burnId, std::nullopt, i % 2 == 0, i));
        ASSERT_TRUE((*journal)->Add(entries.back()).kept);
    }
    flaky.failing = {entries[1].burnId};
    const ReplayOutcome first = (*journal)->Replay(flaky, nullptr);
    // Of four entries the first is written. The second meets the error, and it stays along with
    // the two behind it, which makes three waiting.
    EXPECT_EQ(first.written, 1u);
    EXPECT_EQ(first.waiting, 3u);
    EXPECT_NE(first.why.find("server closed the connection"), std::string::npos) << first.why;
    // Entries 2 and 3 were not even tried. Going on past an unreachable record would cost a wait
    // for each entry and could put results in out of order.
    EXPECT_EQ(flaky.asked, (std::vector<std::int64_t>{entries[0].burnId, entries[1].burnId}));
    const auto left = (*journal)->Entries();
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        ExpectSameEntry((*left)[i], entries[i + 1]);

    flaky.failing.clear();
    // Emptied so that the next check sees the second replay alone.
    flaky.asked.clear();
    const ReplayOutcome second = (*journal)->Replay(flaky, nullptr);
    EXPECT_EQ(second.written, 3u);
    EXPECT_EQ(second.waiting, 0u);
    // Entry 0 is not asked for again, as the first replay took it out of the journal when it was
    // written.
    EXPECT_EQ(flaky.asked, (std::vector<std::int64_t>{entries[1].burnId, entries[2].burnId, entries[3].burnId}));
    fs::remove_all(folder);
}

// What one process kept, another (a later burn, the station) finds and
// replays; two programs adding at once lose nothing.
#ifndef _WIN32
TEST(JournalProcess, WhatOneProcessKeptTheNextReplays)
{
    FreshStore store(Store::Sqlite);
    auto record = OpenSqliteRecord(store.where);
    ASSERT_TRUE(record) << record.error();
    std::vector<std::int64_t> ids;
    // All rows are reserved before the fork, so the children need only the numbers. An SQLite
    // connection must not be used in a child process after a fork.
    for (int i = 0; i < 6; ++i)
        ids.push_back((*record)->Reserve({kNoon, "h", "/dev/hidraw1", "", "abc", std::nullopt})->burnId);
    // Chosen before the fork as well. FreshFolder clears the path and gives a new name on each
    // call, so children calling it themselves would not share a journal.
    const std::string folder = FreshFolder();
    const std::string identity = (*record)->Identity();

    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto journal = ResultJournal::Open(identity, folder);
            bool kept = journal.ok();
            // The first child adds entries 0, 2 and 4, the second 1, 3 and 5. The loop ends at the
            // first entry that was not kept, and the exit code tells the parent.
            for (int i = child; kept && i < 6; i += 2)
                kept = (*journal)->Add(Entry(ids[static_cast<std::size_t>(i)], std::nullopt, true, i)).kept;
            // Leaves at once, without running the exit handlers and destructors copied from the
            // parent, which would otherwise act on the parent's test state and open database.
            _exit(kept ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Both children must have ended before the journal is read, or entries still to come would
    // look like lost ones.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    auto journal = ResultJournal::Open(identity, folder);
    ASSERT_TRUE(journal);
    const auto entries = (*journal)->Entries();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 6u);
    // Each child's own entries stay in the order it added them.
    for (int child = 0; child < 2; ++child) {
        // How the two children's entries interleave is up to the scheduler, so only the order
        // within each child is checked. A burn's place in ids tells whose it is: even places
        // belong to child 0, odd ones to child 1.
        std::vector<std::int64_t> seen;
        for (const JournalEntry& e : *entries)
            if ((std::find(ids.begin(), ids.end(), e.burnId) - ids.begin()) % 2 == child)
                seen.push_back(e.burnId);
        EXPECT_EQ(seen, (std::vector<std::int64_t>{ids[child], ids[child + 2], ids[child + 4]}));
    }
    const ReplayOutcome outcome = (*journal)->Replay(**record, nullptr);
    EXPECT_EQ(outcome.written, 6u);
    const auto burns = (*record)->Query({});
    ASSERT_TRUE(burns);
    for (const BurnRecord& burn : *burns)
        EXPECT_TRUE(burn.Late()) << burn.id;
    fs::remove_all(folder);
}
#endif

// --- the gang on a record that goes away ----------------------------------------------------------

class GangOnAWayRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        job.image = ProductionImage();
        job.romSize = 2048;
        job.host = "station-7";
        job.serials = SeriesSpec{0x500, 1};
    }
    void TearDown() override { fs::remove_all(folder); }

    // Burns one chip; `midBurn` runs once, on the chip's thread, when its
    // write is under way (its serial reserved).
    ChipReport BurnOne(ProductionRecord& record, std::function<void()> midBurn)
    {
        SimulatedStation station(1);
        std::once_flag once;
        // Progress is reported many times in a burn, and call_once lets the record go away at the
        // first report only. The handler refers to locals of this call, so the observer must not
        // serve another session after it.
        observer.onProgress = [&](const production::ChipTarget&, int) { std::call_once(once, midBurn); };
        GangSession session(station.backend, record, sleeper, observer);
        // Set before Prepare, which already replays what waits in the journal.
        session.SetJournalFolder(folder);
        EXPECT_TRUE(session.Prepare(job));
        const auto reports = BurnAll(session, station.Targets());
        EXPECT_EQ(reports.size(), 1u);
        return reports.empty() ? ChipReport{} : reports[0];
    }
    // A later run on the same record: its start replays what waits.
    std::size_t LaterRunLeavesWaiting(ProductionRecord& record)
    {
        SimulatedStation station(1);
        // An observer of its own keeps this run's calls out of the first run's list of waiting
        // counts.
        RecordingGangObserver later;
        GangSession session(station.backend, record, sleeper, later);
        session.SetJournalFolder(folder);
        EXPECT_TRUE(session.Prepare(job));
        return session.ResultsWaiting();
    }
    void ExpectLateOk(ProductionRecord& record, const ChipReport& report)
    {
        const auto burns = record.Query({});
        ASSERT_TRUE(burns) << burns.error();
        // A single row proves that the late result went into the one reserved for the burn and did
        // not add another.
        ASSERT_EQ(burns->size(), 1u);
        EXPECT_EQ((*burns)[0].id, report.burnId);
        EXPECT_EQ((*burns)[0].result, BurnResult::Ok);
        EXPECT_TRUE((*burns)[0].verified);
        EXPECT_TRUE((*burns)[0].Late());
    }
    // How many notices hold `text`.
    int Said(const std::string& text)
    {
        // The record's notices can come from a gang thread, so both this reader and the sink in
        // Listen take the lock.
        const std::lock_guard lock(noticeMutex);
        return static_cast<int>(std::count_if(notices.begin(), notices.end(),
                                              [&](const std::string& n) { return n.find(text) != std::string::npos; }));
    }
    void Listen(ProductionRecord& record)
    {
        record.SetNoticeSink([this](const std::string& text) {
            const std::lock_guard lock(noticeMutex);
            notices.push_back(text);
        });
    }

    GangJob job;
    NoSleep sleeper;
    RecordingGangObserver observer;
    std::string folder = FreshFolder();
    std::mutex noticeMutex;
    std::vector<std::string> notices;
};

TEST_F(GangOnAWayRecord, AnSqliteLockOfAnotherProgramIsSaidAndTheResultComesLate)
{
    FreshStore store(Store::Sqlite);
    auto record = OpenSqliteRecord(store.where, kSchemaVersion, OpenMode::CreateIfMissing, kShortWaits);
    ASSERT_TRUE(record) << record.error();
    Listen(**record);
    sqlite3* other = nullptr;
    // A connection beside the record's own plays the other program, since SQLite locks connections
    // against each other even within one process.
    ASSERT_EQ(sqlite3_open(store.where.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. The serial
    // is already reserved by then, so it is the burn's result that meets the lock.
    const ChipReport report = BurnOne(**record, [&] { sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); });

    EXPECT_TRUE(report.ok) << report.message;
    // The chip itself is fine, so the report stays ok; only the place where its result is kept
    // differs.
    EXPECT_FALSE(report.recorded);
    EXPECT_TRUE(report.journalled) << report.message;
    EXPECT_NE(report.message.find("waits in the journal"), std::string::npos) << report.message;
    // Said once, however long or often the record waits for the lock.
    EXPECT_EQ(Said("the record is locked by another program; waiting"), 1);
    EXPECT_EQ(observer.waiting, (std::vector<std::size_t>{1}));

    // Still kept while the lock lasts.
    EXPECT_EQ((*ResultJournal::Open((*record)->Identity(), folder))->Waiting(), 1u);
    // Ends the transaction and with it the lock. The later run has to come after this, or its
    // replay would meet the same lock.
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(LaterRunLeavesWaiting(**record), 0u);
    EXPECT_EQ(Said("1 result from the journal written into the record"), 1);
    ExpectLateOk(**record, report);
}

TEST_F(GangOnAWayRecord, APostgresServerStoppedMidBurnTakesTheResultWhenItIsBack)
{
    PELMORA_NEED_POSTGRES();
    FreshStore store(Store::Postgres);
    auto record = OpenProductionRecord(store.where, OpenMode::CreateIfMissing, kShortWaits);
    ASSERT_TRUE(record) << record.error();
    Listen(**record);
    auto& server = ThrowawayPostgres::Shared();
    // An ASSERT within the lambda leaves only the lambda, so a server that failed to pause marks
    // the test as failed while the burn runs on.
    const ChipReport report = BurnOne(**record, [&] { ASSERT_TRUE(server.Pause()); });
    // These checks are EXPECTs on purpose of order: an ASSERT that returned here would skip Resume
    // and leave the shared server stopped.
    EXPECT_TRUE(report.ok) << report.message;
    EXPECT_FALSE(report.recorded);
    EXPECT_TRUE(report.journalled) << report.message;
    EXPECT_EQ(observer.waiting, (std::vector<std::size_t>{1}));

    ASSERT_TRUE(server.Resume());
    EXPECT_EQ(LaterRunLeavesWaiting(**record), 0u);  // the record makes its connection again
    ExpectLateOk(**record, report);
}

// A session that keeps the series locked (a station stopped in its
// reservation) is said at once and given up at the limit: nothing hangs.
// The wait goes in lock_timeout steps, ours (2 s) unless the URI sets its
// own, which wins.
#ifndef _WIN32
TEST(PostgresWaits, ASeriesLockedByAnotherSessionIsSaidAndGivenUp)
{
    PELMORA_NEED_POSTGRES();
    // The parameters are appended to the store's URI. They begin with "&", so that URI must
    // already have a query part.
    struct Case {
        const char* name;
        const char* uriParameters;
        std::chrono::milliseconds atLeast;  // one lock_timeout step
        std::chrono::milliseconds below;    // a ceiling for a hang, not a speed goal
    };
    // Each lower bound lies 100 ms under its lock_timeout, 1900 for 2000 and 4400 for 4500, to
    // allow for timer tolerance. The second bound is far above 2 s, so it can only be met if the
    // URI's own value is in force. PostgreSQL reads a lock_timeout without a unit as milliseconds.
    const Case cases[] = {
        {"our lock_timeout", "", std::chrono::milliseconds(1900), std::chrono::milliseconds(10000)},
        {"the URI's own", "&options=-c%20lock_timeout%3D4500", std::chrono::milliseconds(4400),
         std::chrono::milliseconds(15000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so the series starts at 0x700 again and the last check holds
        // for both.
        FreshStore store(Store::Postgres);
        auto record = OpenProductionRecord(store.where + c.uriParameters, OpenMode::CreateIfMissing,
                                           RecordWaits{std::chrono::milliseconds(500)});
        ASSERT_TRUE(record) << record.error();
        std::vector<std::string> notices;
        (*record)->SetNoticeSink([&](const std::string& text) { notices.push_back(text); });
        const auto series = (*record)->FindOrCreateSeries({0x700, 1});
        ASSERT_TRUE(series);

        // Connects without the case's parameters: the timeout under test belongs to the record's
        // session and not to the holder's.
        PGconn* holder = PQconnectdb(store.where.c_str());
        ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
        // Row locks last until the transaction ends. Without BEGIN the SELECT would be a
        // transaction of its own and give its locks up at once.
        PQclear(PQexec(holder, "BEGIN"));
        // With no WHERE clause this locks every series row, so the test need not pick out the one
        // it made.
        PGresult* locked = PQexec(holder, "SELECT id FROM serial_series FOR UPDATE");
        ASSERT_EQ(PQresultStatus(locked), PGRES_TUPLES_OK);
        PQclear(locked);

        const auto began = std::chrono::steady_clock::now();
        const auto refused = (*record)->Reserve({kNoon, "h", "/dev/hidraw1", "", "abc", series->id});
        const auto waited = std::chrono::steady_clock::now() - began;
        EXPECT_FALSE(refused);
        EXPECT_NE(refused.error().find("still locked by another station"), std::string::npos) << refused.error();
        EXPECT_EQ(std::count(notices.begin(), notices.end(), "waiting for the record: locked by another station"), 1);
        EXPECT_GE(waited, c.atLeast);
        EXPECT_LT(waited, c.below);

        // Frees the rows. It must come before the next Reserve, which would otherwise be given up
        // just like the first.
        PQclear(PQexec(holder, "COMMIT"));
        PQfinish(holder);
        const auto reserved = (*record)->Reserve({kNoon, "h", "/dev/hidraw1", "", "abc", series->id});
        ASSERT_TRUE(reserved) << reserved.error();
        EXPECT_EQ(reserved->serial, 0x700u);  // the refused try took nothing
    }
}
#endif

// The record goes away and comes back while a gang burns round after round:
// every serial stays unique, every chip that verified has its OK row at the
// end, and nothing stays reserved. Seeded, so a failure repeats; bounded,
// so that it runs in every build. Prints its figures.
class ComingAndGoingRecord : public ProductionRecord {
public:
    // Only Reserve and Finish can fail; the other calls pass through even while the record is
    // away. Preparing the series and reading the rows therefore do not depend on the seed. The
    // wrapped record is not owned and must outlive this one.
    ComingAndGoingRecord(ProductionRecord& inner, unsigned seed) : inner_(inner), random_(seed) {}
    std::string Describe() const override { return inner_.Describe(); }
    std::string Identity() const override { return inner_.Identity(); }
    Expected<SeriesInfo> FindOrCreateSeries(const SeriesSpec& s) override { return inner_.FindOrCreateSeries(s); }
    Expected<std::vector<SeriesInfo>> ListSeries() override { return inner_.ListSeries(); }
    Expected<Reservation> Reserve(const BurnStart& start) override
    {
        // Decided before the wrapped record is called, so a failed reservation leaves no row and
        // uses up no serial.
        if (Away())
            return Error{"could not connect to server: No such file or directory"};
        return inner_.Reserve(start);
    }
    Status Finish(std::int64_t burnId, const BurnEnd& end) override
    {
        // The result does not reach the record at all, so its row stays reserved until the journal
        // is replayed.
        if (Away())
            return Error{"server closed the connection unexpectedly"};
        return inner_.Finish(burnId, end);
    }
    Expected<std::vector<BurnRecord>> Query(const BurnFilter& filter) override { return inner_.Query(filter); }
    Expected<std::vector<HourCount>> CountPerHour(const BurnFilter& filter) override { return inner_.CountPerHour(filter); }

    // Both flags are needed: one stops further changes, the other ends an absence that is still
    // going on.
    void StayUp() { stayUp_ = true; away_ = false; }
    int faults = 0;

private:
    // Called one at a time (the gang serves the record to one thread).
    bool Away()
    {
        // Each call has a 20 in 100 chance (0 to 19) of switching between there and away. An
        // absence thus lasts five calls on average, long enough to hold up several results in a
        // row. The call that switches already meets the new state.
        if (!stayUp_ && std::uniform_int_distribution<int>(0, 99)(random_) < 20)
            away_ = !away_;
        // Counts the calls refused, not the absences: one absence of five calls adds 5.
        faults += away_ ? 1 : 0;
        return away_;
    }

    ProductionRecord& inner_;
    std::mt19937 random_;
    bool away_ = false;
    bool stayUp_ = false;
};

TEST(JournalChaos, ARecordThatComesAndGoesLosesNoResult)
{
    constexpr int kChips = 4, kRounds = 15;
    FreshStore store(Store::Sqlite);
    auto opened = OpenSqliteRecord(store.where);
    ASSERT_TRUE(opened) << opened.error();
    // The fixed seed settles the sequence of draws, while the order in which the chips' calls use
    // them is up to the threads.
    ComingAndGoingRecord record(**opened, 2027);
    SimulatedStation station(kChips);
    NoSleep sleeper;
    RecordingGangObserver observer;
    const std::string folder = FreshFolder();
    GangSession session(station.backend, record, sleeper, observer);
    session.SetJournalFolder(folder);
    GangJob job;
    job.image = ProductionImage();
    job.romSize = 256;
    job.serials = SeriesSpec{0x1000, 1};
    // Prepared once. The same session serves all rounds, so its series and its journal carry on
    // from one round to the next.
    ASSERT_TRUE(session.Prepare(job));

    std::vector<ChipReport> reports;
    std::chrono::steady_clock::duration longest{};
    for (int round = 0; round < kRounds; ++round) {
        const auto began = std::chrono::steady_clock::now();
        // The same boards round after round, each burned again as a rework line would.
        const auto done = BurnAll(session, station.Targets(), round == 0 ? BurnMode::Once : BurnMode::Again);
        // Only printed at the end; no limit is set on it, so a slow machine does not fail the
        // test.
        longest = std::max(longest, std::chrono::steady_clock::now() - began);
        reports.insert(reports.end(), done.begin(), done.end());
    }
    // Must come before the replay, which stops at the first result that an absent record cannot
    // take and would leave the rest waiting.
    record.StayUp();
    session.ReplayJournal();

    // A burn number of 0 means that the reservation failed and the chip was never started. Such
    // reports have no row and are not held against the record.
    std::size_t journalled = 0, untouched = 0;
    std::set<Serial> given;
    for (const ChipReport& r : reports) {
        journalled += r.journalled ? 1 : 0;
        untouched += r.burnId == 0 ? 1 : 0;
        if (r.serial)
            EXPECT_TRUE(given.insert(*r.serial).second) << "serial given twice: " << FormatSerial(*r.serial);
        // The rule under test: once a burn has a row, its result is either in the record or in the
        // journal, whether the chip passed or failed.
        EXPECT_TRUE(r.burnId == 0 || r.recorded || r.journalled) << r.message;
    }
    // Asks the record behind the wrapper, so the check sees what is really stored.
    const auto burns = (*opened)->Query({});
    ASSERT_TRUE(burns);
    std::size_t late = 0;
    std::set<Serial> inRecord;
    for (const BurnRecord& burn : *burns) {
        EXPECT_NE(burn.result, BurnResult::Reserved) << "burn " << burn.id << " lost its result";
        late += burn.Late() ? 1 : 0;
        ASSERT_TRUE(burn.serial);
        EXPECT_TRUE(inRecord.insert(*burn.serial).second);
    }
    // Goes from the reports to the rows, the other way round from the loop above, which would not
    // notice a row that is missing altogether.
    for (const ChipReport& r : reports)
        if (r.ok && r.burnId != 0) {
            const auto row = std::find_if(burns->begin(), burns->end(), [&](const BurnRecord& b) { return b.id == r.burnId; });
            ASSERT_NE(row, burns->end());
            EXPECT_EQ(row->result, BurnResult::Ok);
        }
    EXPECT_EQ(session.ResultsWaiting(), 0u);
    // Each journalled result ends as exactly one late row, wherever in the run it was replayed.
    // Fewer late rows would mean a lost result or a lost mark.
    EXPECT_EQ(late, journalled);
    // Guards against an empty success: had no Finish failed, all the checks above would pass
    // without the journal having been used.
    EXPECT_GT(journalled, 0u) << "the record never went away while a result was written";
    std::printf("chaos: %zu burns, %d faults injected, %zu not started (record away), %zu results journalled, "
                "%zu replayed, longest round %.1f ms\n",
                reports.size(), record.faults, untouched, journalled, late,
                std::chrono::duration<double, std::milli>(longest).count());
    fs::remove_all(folder);
}

}  // namespace
