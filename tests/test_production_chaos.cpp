// SPDX-License-Identifier: MIT
// The production line under faults: two burner processes with simulated
// chips of their own share one PostgreSQL record through a local TCP proxy,
// while the test kills a burner mid-burn (and starts another in its place),
// stops the server, freezes the proxy and keeps the series row locked from
// another session. At the end every serial is unique, every chip that
// verified has its OK row once the journals are replayed, and every row
// left reserved belongs to a burner that was killed before it could say the
// chip's result. Bounded for CI; PELMORA_CHAOS_BURNS and
// PELMORA_CHAOS_FAULT_MS make a longer run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "production/postgres_record.h"
#include "production/serial.h"
#include "support/gang_fixture.h"
#include "support/production_stores.h"
#include "support/stalling_proxy.h"
#include "support/stand_ins.h"
#include "support/throwaway_postgres.h"

using namespace pelmora;
using namespace pelmora::production;
using namespace pelmora::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr int kChips = 6;
constexpr int kBurners = 2;
const SeriesSpec kSeries{0x5000, 1};

int EnvNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// Tells the test, one line per event, what a burner's chips do:
// "S <serial>" once a chip's serial is reserved, "F <serial|-> <ok>" when
// its burn ended with a result the session recorded or journalled.
class PipeObserver : public GangObserver {
public:
    explicit PipeObserver(int fd) : fd_(fd) {}
    void ChipStarted(const ChipTarget&, const std::optional<Serial>& serial) override
    {
        Say("S " + (serial ? FormatSerial(*serial) : std::string("-")));
    }
    void ChipFinished(const ChipReport& r) override
    {
        if (r.burnId == 0)
            return;  // nothing reserved: no row to account for
        Say("F " + (r.serial ? FormatSerial(*r.serial) : std::string("-")) + " " + (r.ok ? "1" : "0") + " " +
            (r.journalled ? "1" : "0"));
    }
    void Say(const std::string& line) const
    {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t put = write(fd_, text.data(), text.size());  // under PIPE_BUF: one piece
    }

private:
    int fd_;
};

struct BurnerPlace {
    std::string host;  // one per process, so that a row names who reserved it
    std::string journal;
    std::string locks;
};

GangJob ChaosJob(const std::string& host)
{
    GangJob job;
    job.image = ProductionImage();
    job.romSize = 256;
    job.serials = kSeries;
    job.host = host;
    return job;
}

// A record that answers: the server may be away when a burner starts.
std::unique_ptr<ProductionRecord> OpenWhenThere(const std::string& uri)
{
    for (const auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until;) {
        auto opened = OpenPostgresRecord(uri, kSchemaVersion, OpenMode::CreateIfMissing, SystemLibpq,
                                         RecordWaits{milliseconds(500)});
        if (opened)
            return std::move(*opened);
        std::this_thread::sleep_for(milliseconds(100));
    }
    return nullptr;
}

bool Stopped(int control)
{
    pollfd p{control, POLLIN, 0};
    return poll(&p, 1, 0) != 0;  // the test closed its end
}

// A burner process: new boards round after round until told to stop, then
// the results it journalled are replayed ("R <waiting>"). Never returns.
[[noreturn]] void RunBurner(const std::string& uri, const BurnerPlace& place, int report, int control)
{
    PipeObserver observer(report);
    auto record = OpenWhenThere(uri);
    if (!record)
        _exit(3);
    SimulatedStation station(kChips);
    // The chip's real pauses: a burn lasts long enough for a fault to land
    // between its reservation and its result.
    GangSession session(station.backend, *record, RealSleeper(), observer);
    session.SetJournalFolder(place.journal);
    session.SetLockFolder(place.locks);
    const GangJob job = ChaosJob(place.host);
    while (!session.Prepare(job)) {
        if (Stopped(control))
            _exit(4);
        std::this_thread::sleep_for(milliseconds(100));
    }
    while (!Stopped(control)) {
        for (int i = 0; i < kChips; ++i)
            std::fill(station.Chip(i).Eeprom().begin(), station.Chip(i).Eeprom().end(), 0xFF);  // boards swapped
        BurnAll(session, station.Targets());
        std::this_thread::sleep_for(milliseconds(20));  // the boards' swap
    }
    for (int tries = 0; tries < 50 && session.ReplayJournal().waiting > 0; ++tries)
        std::this_thread::sleep_for(milliseconds(100));
    observer.Say("R " + std::to_string(session.ResultsWaiting()));
    _exit(0);
}

// What the test heard of one burner process.
struct Burner {
    BurnerPlace place;
    pid_t pid = 0;
    int report = -1;   // the test's end of the burner's lines
    int control = -1;  // closed to stop it
    std::string partial;
    std::set<std::string> started, finished, finishedOk;
    std::set<std::string> journalled;  // of finished: results that waited in its journal
    bool killed = false;
    std::optional<std::size_t> leftWaiting;  // its last word
    std::set<std::string> inFlightAtKill;
    std::optional<int> exit;  // its wait status, once it ended by itself
};

class ProductionChaos : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (Burner& b : burners)
            if (b.pid > 0 && waitpid(b.pid, nullptr, WNOHANG) == 0) {
                kill(b.pid, SIGKILL);
                waitpid(b.pid, nullptr, 0);
            }
        for (Burner& b : burners)
            for (const int fd : {b.report, b.control})
                if (fd >= 0)
                    close(fd);
        fs::remove_all(scratch);
    }

    void Start(const BurnerPlace& place)
    {
        int report[2], control[2];
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);  // kept from the servers that Resume starts
        ASSERT_EQ(pipe2(control, O_CLOEXEC), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Only its own pipes: a copy of a proxied socket kept here would
            // keep that connection open after its owner is gone.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != report[1] && fd != control[0])
                    close(fd);
            RunBurner(proxiedUri, place, report[1], control[0]);
        }
        close(report[1]);
        close(control[0]);
        Burner b;
        b.place = place;
        b.pid = pid;
        b.report = report[0];
        b.control = control[1];
        burners.push_back(std::move(b));
    }

    // Reads what the burners said for up to `wait`.
    void Listen(milliseconds wait)
    {
        std::vector<pollfd> polled;
        std::vector<Burner*> whose;
        for (Burner& b : burners)
            if (b.report >= 0) {
                polled.push_back({b.report, POLLIN, 0});
                whose.push_back(&b);
            }
        if (polled.empty() || poll(polled.data(), polled.size(), static_cast<int>(wait.count())) <= 0)
            return;
        for (std::size_t i = 0; i < polled.size(); ++i)
            if (polled[i].revents)
                Take(*whose[i]);
    }
    void Take(Burner& b)
    {
        char buffer[4096];
        const ssize_t got = read(b.report, buffer, sizeof buffer);
        if (got <= 0) {
            close(b.report);
            b.report = -1;
            int status = 0;
            if (b.pid > 0 && waitpid(b.pid, &status, 0) == b.pid) {
                b.exit = status;
                b.pid = 0;
            }
            return;
        }
        b.partial.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = b.partial.find('\n')) != std::string::npos;) {
            Heard(b, b.partial.substr(0, end));
            b.partial.erase(0, end + 1);
        }
    }
    void Heard(Burner& b, const std::string& line)
    {
        std::istringstream in(line);
        std::string what, serial;
        in >> what;
        if (what == "S" && in >> serial) {
            b.started.insert(serial);
            startedAt[serial] = Clock::now();
        } else if (what == "F" && in >> serial) {
            int ok = 0, journalled = 0;
            in >> ok >> journalled;
            b.finished.insert(serial);
            if (ok)
                b.finishedOk.insert(serial);
            if (journalled)
                b.journalled.insert(serial);
            ++burns;
            const auto now = Clock::now();
            if (const auto began = startedAt.find(serial); began != startedAt.end())
                longestBurn = std::max(longestBurn, now - began->second);
            longestGap = std::max(longestGap, now - lastBurn);
            lastBurn = now;
        } else if (what == "R") {
            std::size_t waiting = 0;
            in >> waiting;
            b.leftWaiting = waiting;
        }
    }
    void ListenFor(milliseconds span)
    {
        for (const auto until = Clock::now() + span; Clock::now() < until;)
            Listen(milliseconds(20));
    }
    // Until `done` or the time is up; false then.
    template <class Done>
    bool ListenUntil(Done done, milliseconds limit = milliseconds(60000))
    {
        for (const auto until = Clock::now() + limit; !done();) {
            if (Clock::now() >= until)
                return false;
            Listen(milliseconds(20));
        }
        return true;
    }
    // Where each burner got to, for a failure's message.
    std::string Said() const
    {
        std::ostringstream out;
        for (const Burner& b : burners)
            out << "\n  " << b.place.host << ": pid " << b.pid << ", " << b.started.size() << " started, "
                << b.finished.size() << " finished" << (b.killed ? ", killed" : "")
                << (b.report >= 0 ? ", still talking" : "") << (b.exit ? ", status " + std::to_string(*b.exit) : "");
        return out.str();
    }
    Burner& Live(int slot)
    {
        Burner* last = nullptr;
        for (Burner& b : burners)
            if (b.place.locks == places[static_cast<std::size_t>(slot)].locks)
                last = &b;
        return *last;
    }

    // SIGKILL `after` a chip of the burner got its reservation (before its
    // result, or while it is written); a burner takes its place, with its
    // journal and locks.
    void KillMidBurn(int slot, int generation, milliseconds after)
    {
        Burner& b = Live(slot);
        const bool caught = ListenUntil([&] {
            for (const std::string& s : b.started)
                if (!b.finished.count(s))
                    return true;
            return false;
        });
        ASSERT_TRUE(caught) << "burner " << b.place.host << " never had a chip under way";
        ListenFor(after);
        kill(b.pid, SIGKILL);
        waitpid(b.pid, nullptr, 0);
        b.pid = 0;
        b.killed = true;
        while (b.report >= 0)  // what it said before it died
            Take(b);
        for (const std::string& s : b.started)
            if (!b.finished.count(s))
                b.inFlightAtKill.insert(s);
        ++faults;
        BurnerPlace next = places[static_cast<std::size_t>(slot)];
        next.host += "-" + std::to_string(generation);
        Start(next);
    }

    // Another session holds the series' row for `span`, as a station stuck
    // in its reservation would.
    void HoldSeriesLock(milliseconds span)
    {
        PGconn* holder = PQconnectdb(directUri.c_str());
        ASSERT_EQ(PQstatus(holder), CONNECTION_OK) << PQerrorMessage(holder);
        PQclear(PQexec(holder, "BEGIN"));
        PGresult* locked = PQexec(holder, "SELECT id FROM serial_series FOR UPDATE");
        EXPECT_EQ(PQresultStatus(locked), PGRES_TUPLES_OK) << PQerrorMessage(holder);
        PQclear(locked);
        ListenFor(span);
        PQclear(PQexec(holder, "COMMIT"));
        PQfinish(holder);
        ++faults;
    }

    std::string scratch = std::string(PELMORA_TEST_SCRATCH) + "/chaos-" + std::to_string(getpid());
    std::string directUri, proxiedUri;
    std::vector<BurnerPlace> places;
    std::list<Burner> burners;  // stable addresses: a replacement is appended
    std::size_t burns = 0;
    int faults = 0;
    Clock::time_point lastBurn = Clock::now();
    Clock::duration longestGap{};   // without a burn ending
    Clock::duration longestBurn{};  // from a chip's reservation to its result
    std::map<std::string, Clock::time_point> startedAt;
};

TEST_F(ProductionChaos, KillsStopsStallsAndLocksLoseNoSerialAndNoResult)
{
    PELMORA_NEED_POSTGRES();
    auto& server = ThrowawayPostgres::Shared();
    const std::size_t wanted = static_cast<std::size_t>(EnvNumber("PELMORA_CHAOS_BURNS", 200));
    const milliseconds faultSpan(EnvNumber("PELMORA_CHAOS_FAULT_MS", 1500));

    directUri = server.CreateDatabase("chaos_" + std::to_string(getpid()));
    ASSERT_FALSE(directUri.empty());
    const std::string host = directUri.substr(directUri.find("host=") + 5);
    StallingProxy proxy(host.substr(0, host.find('&')) + "/.s.PGSQL.5432");
    ASSERT_GT(proxy.Port(), 0);
    proxiedUri = directUri.substr(0, directUri.find('?')) + "?host=127.0.0.1&port=" + std::to_string(proxy.Port());

    for (int slot = 0; slot < kBurners; ++slot) {
        const std::string name = "burner" + std::to_string(slot);
        places.push_back({name, scratch + "/" + name + "/journal", scratch + "/" + name + "/locks"});
        fs::create_directories(places.back().locks);
        Start(places.back());
    }
    const auto beganAt = Clock::now();
    lastBurn = beganAt;
    ASSERT_TRUE(ListenUntil([&] { return burns >= 16; })) << "the burners never burned";

    KillMidBurn(0, 1, milliseconds(0));
    ListenFor(faultSpan / 2);

    ASSERT_TRUE(server.Pause());
    ListenFor(faultSpan);
    ASSERT_TRUE(server.Resume());
    ++faults;
    ListenFor(faultSpan / 2);

    proxy.Freeze(true);
    ListenFor(faultSpan);
    proxy.Freeze(false);
    ++faults;
    ListenFor(faultSpan / 2);

    HoldSeriesLock(faultSpan);
    KillMidBurn(1, 1, milliseconds(400));
    ASSERT_TRUE(ListenUntil([&] { return burns >= wanted; }, milliseconds(120000)))
        << "only " << burns << " burns";

    for (Burner& b : burners)
        if (b.control >= 0) {
            close(b.control);
            b.control = -1;
        }
    ASSERT_TRUE(ListenUntil([&] {
        return std::all_of(burners.begin(), burners.end(), [](const Burner& b) { return b.report < 0; });
    })) << "a burner did not stop:" << Said();
    const auto wall = Clock::now() - beganAt;
    for (const Burner& b : burners)
        if (!b.killed) {
            ASSERT_TRUE(b.exit);
            EXPECT_TRUE(WIFEXITED(*b.exit) && WEXITSTATUS(*b.exit) == 0) << b.place.host << " status " << *b.exit;
            EXPECT_EQ(b.leftWaiting, std::optional<std::size_t>(0)) << b.place.host << " left results waiting";
        }

    auto record = OpenWhenThere(proxiedUri);
    ASSERT_TRUE(record);
    const auto rows = record->Query({});
    ASSERT_TRUE(rows) << rows.error();
    std::map<std::string, const BurnRecord*> bySerial;
    std::size_t reserved = 0, late = 0;
    for (const BurnRecord& row : *rows) {
        ASSERT_TRUE(row.serial) << "burn " << row.id;
        EXPECT_TRUE(bySerial.emplace(FormatSerial(*row.serial), &row).second)
            << "serial given twice: " << FormatSerial(*row.serial);
        late += row.Late() ? 1 : 0;
        if (row.result != BurnResult::Reserved)
            continue;
        ++reserved;
        const auto whose = std::find_if(burners.begin(), burners.end(),
                                        [&](const Burner& b) { return b.place.host == row.host; });
        ASSERT_NE(whose, burners.end()) << "burn " << row.id << " of unknown host " << row.host;
        EXPECT_TRUE(whose->killed) << "burn " << row.id << " of " << row.host << " stayed reserved, yet it was not killed";
        EXPECT_FALSE(whose->finished.count(FormatSerial(*row.serial)))
            << "burn " << row.id << " lost the result its burner had";
    }
    std::size_t journalled = 0, killedInFlight = 0;
    for (const Burner& b : burners) {
        journalled += b.journalled.size();
        killedInFlight += b.inFlightAtKill.size();
        for (const std::string& serial : b.finished) {
            const auto row = bySerial.find(serial);
            ASSERT_NE(row, bySerial.end()) << "no row for " << serial << " of " << b.place.host;
            EXPECT_EQ(row->second->result, b.finishedOk.count(serial) ? BurnResult::Ok : BurnResult::Failed)
                << serial << " of " << b.place.host << ": the row does not say the chip's result";
            EXPECT_EQ(row->second->Late(), b.journalled.count(serial) == 1)
                << serial << " of " << b.place.host << ": journalled and late disagree";
        }
    }
    EXPECT_LE(reserved, static_cast<std::size_t>(kChips) * 2) << "more left reserved than two kills can explain";
    EXPECT_GE(burns, wanted);
    // No burn ends while the record is away or out of reach: a gap that
    // short means the faults never stood between the burners and the record.
    EXPECT_GE(longestGap, faultSpan * 3 / 4);
    std::printf("chaos: %zu burns (%zu rows), %d faults injected (2 kills, server stopped, network stalled, series "
                "locked; %lld ms each), %zu killed mid-burn, %zu left reserved, %zu results journalled, %zu "
                "replayed late, longest stall %.0f ms without a burn ending and %.0f ms in one burn, %.1f s in "
                "all\n",
                burns, rows->size(), faults, static_cast<long long>(faultSpan.count()), killedInFlight, reserved,
                journalled, late, std::chrono::duration<double, std::milli>(longestGap).count(),
                std::chrono::duration<double, std::milli>(longestBurn).count(),
                std::chrono::duration<double>(wall).count());
}

}  // namespace
