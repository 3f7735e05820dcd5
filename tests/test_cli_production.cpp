// SPDX-License-Identifier: MIT
// burn and log on simulated chips: a gang burned with a serial series, a
// pulled chip failing alone, the record shown, filtered and exported, and
// the command lines that cannot be.
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "cli_fixture.h"
#include "common/instance_lock.h"
#include "production/image_hash.h"
#include "production/production_record.h"
#include "production/result_journal.h"
#include "production/serial.h"

using namespace pelmora;
using namespace pelmora::test;
using Json = nlohmann::json;

namespace {

#ifndef _WIN32
// Ctrl+C by kill() and a second burner by fork(): POSIX's own.

// A chip's handle that raises SIGINT at the process, as Ctrl+C would, at
// its `at`-th output report, unless another chip has raised it already;
// with `hang`, it then never answers again (a chip that a second Ctrl+C
// must give up on).
class SignallingDevice : public HidDevice {
public:
    SignallingDevice(std::unique_ptr<HidDevice> inner, int at, bool hang, std::atomic<int>& reached, int chips,
                     std::atomic<bool>& raised)
        : inner_(std::move(inner)), at_(at), hang_(hang), reached_(reached), chips_(chips), raised_(raised)
    {
    }
    std::size_t OutputReportLength() override { return inner_->OutputReportLength(); }
    std::size_t InputReportLength() override { return inner_->InputReportLength(); }
    bool SendOutputReport(std::span<const std::uint8_t> report) override
    {
        // Raised once every chip is that far, so that no chip is still before
        // its reservation, whatever the threads' order.
        if (++sent_ == at_ && ++reached_ >= chips_ && !raised_.exchange(true)) {
            kill(getpid(), SIGINT);
            while (hang_)
                pause();
        }
        return inner_->SendOutputReport(report);
    }
    bool GetInputReport(std::span<std::uint8_t> report) override { return inner_->GetInputReport(report); }
    std::uint32_t LastError() const override { return inner_->LastError(); }

private:
    std::unique_ptr<HidDevice> inner_;
    int at_;
    bool hang_;
    std::atomic<int>& reached_;
    int chips_;
    std::atomic<bool>& raised_;
    // Counted for each opened handle, not for each chip: a chip opened a second time starts again
    // from zero.
    int sent_ = 0;
};

class SignallingBackend : public HidBackend {
public:
    // Raises SIGINT at the `at`-th output report of a handle, once `chips`
    // handles have come that far.
    SignallingBackend(HidBackend& inner, int at, bool hang = false, int chips = 1)
        : inner_(inner), at_(at), hang_(hang), chips_(chips)
    {
    }
    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override
    {
        return inner_.Open(pid, vid, whyNot);
    }
    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid) override
    {
        return inner_.Enumerate(vid, pid);
    }
    std::unique_ptr<HidDevice> OpenPath(const std::string& node, std::string* whyNot) override
    {
        auto device = inner_.OpenPath(node, whyNot);
        return device ? std::make_unique<SignallingDevice>(std::move(device), at_, hang_, reached_, chips_, raised_)
                      : nullptr;
    }
    std::string LockName(const std::string& node) override { return inner_.LockName(node); }

private:
    HidBackend& inner_;
    int at_;
    bool hang_;
    int chips_;
    std::atomic<int> reached_{0};
    std::atomic<bool> raised_{false};
};

// Holds the chips' first handles at their `at`-th output report until the
// test lets it go: a burner busy with its chips. When `count` chips are
// held it writes a byte to `held`; each chip goes on after a byte from `go`.
class HoldingBackend : public HidBackend {
public:
    HoldingBackend(HidBackend& inner, int at, int count, int held, int go)
        : inner_(inner), at_(at), count_(count), held_(held), go_(go)
    {
    }
    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override
    {
        return inner_.Open(pid, vid, whyNot);
    }
    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vid, std::uint16_t pid) override
    {
        return inner_.Enumerate(vid, pid);
    }
    std::unique_ptr<HidDevice> OpenPath(const std::string& node, std::string* whyNot) override
    {
        auto device = inner_.OpenPath(node, whyNot);
        return device ? std::make_unique<Held>(std::move(device), *this) : nullptr;
    }
    std::string LockName(const std::string& node) override { return inner_.LockName(node); }

private:
    class Held : public HidDevice {
    public:
        Held(std::unique_ptr<HidDevice> inner, HoldingBackend& owner) : inner_(std::move(inner)), owner_(owner) {}
        std::size_t OutputReportLength() override { return inner_->OutputReportLength(); }
        std::size_t InputReportLength() override { return inner_->InputReportLength(); }
        bool SendOutputReport(std::span<const std::uint8_t> report) override
        {
            if (++sent_ == owner_.at_)
                owner_.Hold();
            return inner_->SendOutputReport(report);
        }
        bool GetInputReport(std::span<std::uint8_t> report) override { return inner_->GetInputReport(report); }
        std::uint32_t LastError() const override { return inner_->LastError(); }

    private:
        std::unique_ptr<HidDevice> inner_;
        HoldingBackend& owner_;
        int sent_ = 0;
    };

    // The first `count_` handles only: the chips' later handles go on.
    void Hold()
    {
        const int n = held.fetch_add(1) + 1;
        if (n > count_)
            return;
        if (n == count_)
            [[maybe_unused]] const ssize_t said = write(held_, "h", 1);
        char byte = 0;
        [[maybe_unused]] const ssize_t got = read(go_, &byte, 1);
    }

    HidBackend& inner_;
    int at_, count_, held_, go_;
    std::atomic<int> held{0};
};

#endif

// Fixture for tests that burn simulated chips and then read both the chips and the record.
// chips[i] and nodes[i] describe the same chip, so the two vectors must grow together.
class CliProduction : public CliTest {
protected:
    // `count` erased 2 KiB chips under the default write IDs.
    void AttachChips(int count)
    {
        for (int i = 0; i < count; ++i) {
            chips.push_back(std::make_unique<SimulatedChip>(2048));
            // The product ID goes first here, whereas the command line and its messages write the
            // vendor first, as in 0c76:161b.
            nodes.push_back(backend.Attach(*chips.back(), 0x161B, 0x0C76));
        }
        // The image file is made here too, so a test that burns board.bin has to call AttachChips
        // first, even if it needs just one chip.
        WriteImage("board.bin", SampleImage(), 2048);
    }

    // Copies the chip's bytes into an image that starts out as zeros. Anything past the chip's own
    // 2048 bytes therefore stays zero, and comparing the result with a whole image covers that
    // part as well.
    RomImageBytes EepromOf(int i)
    {
        RomImageBytes image{};
        std::copy(chips[i]->Eeprom().begin(), chips[i]->Eeprom().end(), image.begin());
        return image;
    }
    // Builds the expected image by writing the serial into a fresh sample, then compares all of
    // it. A burn that set the serial rightly but disturbed another byte fails here too.
    bool HoldsImageWithSerial(int i, production::Serial serial)
    {
        RomImageBytes expected = SampleImage();
        production::WriteSerial(expected, serial);
        return EepromOf(i) == expected;
    }

    // Json::parse throws on a line that is not JSON, an empty one included, so a stray text line
    // among the JSON fails the test at once. The newline after the last line adds no extra entry.
    std::vector<Json> JsonLines(const std::string& text)
    {
        std::vector<Json> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(Json::parse(line));
        return lines;
    }

    // Runs in one test that pass this path share a record, which is how a later burn can go on
    // with an earlier series and how log sees what burn did.
    std::string Db() const { return Path("production.db"); }

    std::vector<std::unique_ptr<SimulatedChip>> chips;
    std::vector<std::string> nodes;
};

// What an earlier run left in the record's journal: the next burn writes it
// (and the log shows it late), or, when it cannot, says how many results
// still wait and ends with a failure although its own chips burned.
TEST_F(CliProduction, BurnReplaysTheJournalOfAnEarlierRunAndFailsOnlyWhileResultsWait)
{
    struct Case {
        const char* name;
        bool readable;  // the journal's entry is one this program can write
        int exitCode;
        const char* said;
        bool late;
    };
    const Case cases[] = {
        {"replayed", true, 0, "1 result from the journal written into the record", true},
        {"still waiting", false, 1, "1 result waiting for the record in the journal ", false},
    };
    AttachChips(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string db = Path(std::string("journal-") + (c.readable ? "a" : "b") + ".db");
        std::string journalPath;
        std::int64_t pending = 0;
        {
            auto record = production::OpenProductionRecord(db);
            ASSERT_TRUE(record) << record.error();
            pending = (*record)->Reserve({std::chrono::system_clock::now(), "h", "/dev/hidraw9", "", "abc",
                                          std::nullopt})->burnId;
            auto journal = production::ResultJournal::Open((*record)->Identity());
            ASSERT_TRUE(journal);
            journalPath = (*journal)->Path();
            production::JournalEntry entry;
            entry.burnId = pending;
            entry.end.ok = true;
            entry.end.finishedAt = std::chrono::system_clock::now();
            ASSERT_TRUE((*journal)->Add(entry).kept);
            if (!c.readable)
                std::ofstream(journalPath, std::ios::trunc) << "# by a later version\n2\tx\n";
        }
        const CliResult burn = Run({"burn", Path("board.bin"), "--serial-start", "a00", "--db", db});
        EXPECT_EQ(burn.code, c.exitCode) << burn.err;
        EXPECT_NE(burn.out.find("  ok "), std::string::npos) << burn.out;  // its own chip burned
        EXPECT_NE(burn.err.find(c.said), std::string::npos) << burn.err;

        const CliResult log = Run({"log", "--json", "--db", db});
        ASSERT_EQ(log.code, 0) << log.err;
        const std::vector<Json> burns = JsonLines(log.out);
        ASSERT_EQ(burns.size(), 2u);
        EXPECT_EQ(burns[0]["id"], pending);
        EXPECT_EQ(burns[0]["result"], c.late ? "ok" : "reserved");
        EXPECT_EQ(burns[0]["late"], c.late);
        EXPECT_EQ(burns[1]["late"], false);  // the burn of this run came on time
        std::filesystem::remove(journalPath);
    }
}

TEST_F(CliProduction, BurnGivesEachChipTheNextSerialAndTheLogShowsThreeOkBurns)
{
    AttachChips(3);
    const CliResult burn =
        Run({"burn", Path("board.bin"), "--serial-start", "0c7600001000", "--serial-step", "2", "--db", Db()});
    ASSERT_EQ(burn.code, 0) << burn.err;
    EXPECT_NE(burn.out.find("3 of 3 chips burned."), std::string::npos) << burn.out;
    EXPECT_EQ(burn.err, "");  // not a terminal: no progress lines

    std::set<production::Serial> found;
    for (int i = 0; i < 3; ++i) {
        const production::Serial serial = production::ReadSerial(EepromOf(i));
        found.insert(serial);
        EXPECT_TRUE(HoldsImageWithSerial(i, serial)) << nodes[i];
        EXPECT_NE(burn.out.find(production::FormatSerial(serial) + "  ok"), std::string::npos) << burn.out;
    }
    EXPECT_EQ(found, (std::set<production::Serial>{0x0c7600001000, 0x0c7600001002, 0x0c7600001004}));

    const CliResult log = Run({"log", "--json", "--db", Db()});
    ASSERT_EQ(log.code, 0) << log.err;
    const std::vector<Json> burns = JsonLines(log.out);
    ASSERT_EQ(burns.size(), 3u);
    const RomImageBytes image = SampleImage();
    for (const Json& b : burns) {
        EXPECT_EQ(b["result"], "ok");
        EXPECT_EQ(b["verified"], true);
        EXPECT_EQ(b["spoiled"], false);
        EXPECT_EQ(b["image_hash"], production::Sha256Hex(std::span(image.data(), 2048)));
        EXPECT_TRUE(found.count(*production::ParseSerial(b["serial"].get<std::string>())));
    }

    // A second run on the same record goes on with the series; a chip
    // burned already is burned again only when asked, and the record says so.
    const std::vector<std::string> second = {"burn", Path("board.bin"), "--path", nodes[1], "--serial-start",
                                             "0c7600001000", "--serial-step", "2", "--db", Db()};
    const production::Serial carried = production::ReadSerial(EepromOf(1));
    const CliResult skipped = Run(second);
    ASSERT_EQ(skipped.code, 0) << skipped.err;
    EXPECT_NE(skipped.out.find("already burned: serial " + production::FormatSerial(carried)), std::string::npos)
        << skipped.out;
    EXPECT_TRUE(HoldsImageWithSerial(1, carried));
    std::vector<std::string> withAgain = second;
    withAgain.push_back("--again");
    const CliResult again = Run(withAgain);
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(HoldsImageWithSerial(1, 0x0c7600001006));
    EXPECT_NE(again.out.find("burned again; replaces " + production::FormatSerial(carried)), std::string::npos)
        << again.out;
    const std::vector<Json> after = JsonLines(Run({"log", "--json", "--db", Db()}).out);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[3]["serial"], "0c7600001006");
    EXPECT_EQ(after[3]["replaces_serial"], production::FormatSerial(carried));
    EXPECT_EQ(after[0]["replaces_serial"], nullptr);
}

// A reworked board burned again differentially gets only its serial's
// words, and the record keeps how many.
TEST_F(CliProduction, ADifferentialBurnAgainWritesOnlyTheSerialAndTheLogSaysSo)
{
    AttachChips(1);
    ASSERT_EQ(Run({"burn", Path("board.bin"), "--serial-start", "0c7600003000", "--db", Db()}).code, 0);
    const RomImageBytes before = EepromOf(0);
    const CliResult again = Run({"burn", Path("board.bin"), "--path", nodes[0], "--again", "--differential",
                                 "--serial-start", "0c7600003000", "--db", Db()});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(HoldsImageWithSerial(0, 0x0c7600003001));
    const RomImageBytes after = EepromOf(0);
    std::size_t changed = 0;
    for (std::size_t w = 0; w < 1024; ++w)
        changed += before[2 * w] != after[2 * w] || before[2 * w + 1] != after[2 * w + 1];
    ASSERT_GE(changed, 1u);
    ASSERT_LE(changed, 4u);
    EXPECT_NE(again.out.find("(wrote " + std::to_string(changed) + " words)"), std::string::npos) << again.out;

    const CliResult csv = Run({"log", "--csv", "--db", Db()});
    ASSERT_EQ(csv.code, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line.substr(0, line.find_last_not_of('\r') + 1));
    ASSERT_EQ(rows.size(), 3u) << csv.out;
    EXPECT_EQ(rows[0].substr(rows[0].rfind(',') + 1), "words_written");
    EXPECT_EQ(rows[1].substr(rows[1].rfind(',') + 1), "") << "a whole write";
    EXPECT_EQ(rows[2].substr(rows[2].rfind(',') + 1), std::to_string(changed));
}

TEST_F(CliProduction, APulledChipFailsAloneAndItsSerialIsSpoiled)
{
    AttachChips(3);
    chips[1]->FailFromReport(1400);  // pulled out during the write, after the serial was read
    const CliResult burn = Run({"burn", Path("board.bin"), "--serial-start", "a0", "--db", Db()});
    EXPECT_EQ(burn.code, 1);
    EXPECT_NE(burn.out.find(nodes[1]), std::string::npos) << burn.out;
    EXPECT_NE(burn.out.find("FAILED write"), std::string::npos) << burn.out;
    EXPECT_NE(burn.err.find("2 of 3 chips burned; serial "), std::string::npos) << burn.err;
    EXPECT_NE(burn.err.find(" is spoiled."), std::string::npos) << burn.err;

    const CliResult failed = Run({"log", "--result", "failed", "--json", "--db", Db()});
    ASSERT_EQ(failed.code, 0) << failed.err;
    const std::vector<Json> burns = JsonLines(failed.out);
    ASSERT_EQ(burns.size(), 1u);
    EXPECT_EQ(burns[0]["hidraw_node"], nodes[1]);
    EXPECT_EQ(burns[0]["spoiled"], true);
    EXPECT_EQ(burns[0]["failed_step"], "write");
    const std::string spoiled = burns[0]["serial"];
    EXPECT_NE(burn.err.find("serial " + spoiled + " is spoiled"), std::string::npos) << burn.err;

    // The other two hold the image with their serials, which are not the spoiled one.
    for (int i : {0, 2}) {
        const production::Serial serial = production::ReadSerial(EepromOf(i));
        EXPECT_TRUE(HoldsImageWithSerial(i, serial));
        EXPECT_NE(production::FormatSerial(serial), spoiled);
    }
    const CliResult ok = Run({"log", "--result", "ok", "--json", "--db", Db()});
    EXPECT_EQ(JsonLines(ok.out).size(), 2u);

    // The spoiled serial is never handed out again.
    chips[1]->FailFromReport(-1);
    const CliResult retry = Run({"burn", Path("board.bin"), "--path", nodes[1], "--serial-start", "a0", "--db", Db()});
    ASSERT_EQ(retry.code, 0) << retry.err;
    EXPECT_EQ(production::ReadSerial(EepromOf(1)), 0xA3u);
}

// Every chip's result is one line, whatever its message holds.
TEST_F(CliProduction, EachChipIsOneLineOfText)
{
    AttachChips(2);
    chips[1]->FailFromReport(300);
    const CliResult burn = Run({"burn", Path("board.bin"), "--db", Db()});
    EXPECT_EQ(burn.code, 1);
    std::istringstream lines(burn.out);
    int count = 0;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. An
    // error message broken over two lines would leave a second line without the node in front.
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.rfind("/dev/hidraw", 0), 0u) << "a line that is no chip's: " << line << "\n" << burn.out;
    // With a chip failed, the closing summary goes to stderr and not to stdout, so two chips make
    // exactly two lines here.
    EXPECT_EQ(count, 2) << burn.out;
    EXPECT_NE(burn.out.find("Failed! Error code"), std::string::npos) << burn.out;
}

// A --path that is no chip reserves nothing; with none left the run is a
// usage error, and the record is not even made.
TEST_F(CliProduction, PathsThatAreNoChipReserveNothing)
{
    AttachChips(2);
    const std::string file = Path("board.bin");
    // One command line and what it should lead to: the --path values, the exit status, a piece of
    // the stderr text, and the number of burns in the record afterwards.
    struct Case {
        std::vector<std::string> paths;
        int code;
        std::string said;
        std::size_t burns;
    };
    // Status 2 means that no path was usable and nothing was started. The last row has one good
    // path beside a bad one: the good chip is burned, and the refused path still turns the status
    // into 1.
    const std::vector<Case> cases = {
        {{"/dev/hidraw77"}, 2, "/dev/hidraw77 does not exist", 0},
        {{file}, 2, file + " is not a hidraw node of a chip with 0c76:161b", 0},
        {{"/dev/hidraw77", file}, 2, "/dev/hidraw77 does not exist", 0},
        {{nodes[0], "/dev/hidraw77"}, 1, "--path /dev/hidraw77 does not exist; not burned", 1},
    };
    for (const Case& c : cases) {
        // Each row starts without a record, so the check that none was made speaks for that row
        // alone.
        std::filesystem::remove(Db());
        std::vector<std::string> args{"burn", file, "--serial-start", "a0", "--db", Db()};
        for (const std::string& path : c.paths) {
            args.push_back("--path");
            args.push_back(path);
        }
        const CliResult burn = Run(args);
        EXPECT_EQ(burn.code, c.code) << c.paths.back() << '\n' << burn.err;
        EXPECT_NE(burn.err.find(c.said), std::string::npos) << burn.err;
        if (c.burns == 0) {
            EXPECT_EQ(burn.out, "");
            EXPECT_FALSE(std::filesystem::exists(Db())) << c.paths.back();
            continue;
        }
        EXPECT_NE(burn.err.find("1 --path was refused"), std::string::npos) << burn.err;
        const CliResult log = Run({"log", "--json", "--db", Db()});
        ASSERT_EQ(log.code, 0) << log.err;
        const std::vector<Json> burns = JsonLines(log.out);
        ASSERT_EQ(burns.size(), c.burns);
        EXPECT_EQ(burns[0]["hidraw_node"], nodes[0]);
        EXPECT_EQ(burns[0]["result"], "ok");
    }
    // No row names the second chip, so its first byte must still read 0xFF, as on an erased chip.
    // A burn that fell back to all attached chips would show here.
    EXPECT_EQ(chips[1]->Eeprom()[0], 0xFF);
}

// log reads a record; a path that holds none is an error and stays empty.
TEST_F(CliProduction, LogOfAMissingRecordIsAnError)
{
    const std::string missing = Path("mistyped.db");
    const CliResult log = Run({"log", "--db", missing});
    EXPECT_EQ(log.code, 1);
    EXPECT_NE(log.err.find(missing), std::string::npos) << log.err;
    EXPECT_EQ(log.out, "");
    // Opening a database file often creates it. If log did so, a mistyped name would leave an
    // empty record behind and look like a record without burns.
    EXPECT_FALSE(Exists("mistyped.db"));
}

// The record's place can come from a file, out of every command line; a
// password given where other users can read it is refused or warned of.
TEST_F(CliProduction, TheRecordComesFromAFileAndAPasswordInSightIsSaid)
{
    AttachChips(2);
    WriteFile("record", "# this line's record\n" + Db() + "\n");
    const CliResult burn = Run({"burn", Path("board.bin"), "--serial-start", "40", "--db-file", Path("record")});
    EXPECT_EQ(burn.code, 0) << burn.err;
    EXPECT_EQ(JsonLines(Run({"log", "--json", "--db", Db()}).out).size(), 2u);
    EXPECT_EQ(JsonLines(Run({"log", "--json", "--db-file", Path("record")}).out).size(), 2u);

    // Port 1 of the loopback address: refused at once, after the warnings.
    const std::string uri = "postgresql://line:s3cret@127.0.0.1:1/prod";
    const CliResult inArgv = Run({"log", "--db", uri});
    EXPECT_EQ(inArgv.code, 1);
    EXPECT_NE(inArgv.err.find("warning: the password in --db can be read by every user"), std::string::npos)
        << inArgv.err;
    EXPECT_EQ(inArgv.err.find("s3cret"), std::string::npos) << inArgv.err;

#ifndef _WIN32
    // POSIX's mode bits, and libpq trying the server.
    WriteFile("shared", uri + "\n");
    struct Case {
        mode_t mode;
        const char* said;  // empty: the URI is used
    };
    const Case cases[] = {{0644, "others may read it (mode 0644"}, {0640, "others may read it (mode 0640"},
                          {0600, ""}, {0400, ""}};
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(Path("shared").c_str(), c.mode), 0);
        const CliResult r = Run({"log", "--db-file", Path("shared")});
        EXPECT_EQ(r.code, 1) << c.mode;
        EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("warning: the password in --db"), std::string::npos) << r.err;
        if (*c.said != '\0')
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find("127.0.0.1"), std::string::npos) << r.err;  // libpq tried it
    }
#endif
    EXPECT_EQ(Run({"log", "--db", Db(), "--db-file", Path("record")}).code, 2);
}

// Text that is not UTF-8 (here a USB port's name) is shown replaced; the
// JSON lines of burn and of log stay whole and nothing aborts.
TEST_F(CliProduction, JsonLinesSurviveTextThatIsNotUtf8)
{
    AttachChips(1);
    backend.Describe(*chips[0], "maker", "chip", "", "1-\xff\xfe.2");
    const CliResult burn = Run({"burn", Path("board.bin"), "--serial-start", "7", "--json", "--db", Db()});
    ASSERT_EQ(burn.code, 0) << burn.err;
    const std::vector<Json> lines = JsonLines(burn.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["usb_path"], "1-\xEF\xBF\xBD\xEF\xBF\xBD.2");
    EXPECT_EQ(lines.back()["burned"], 1);

    const CliResult log = Run({"log", "--json", "--db", Db()});
    ASSERT_EQ(log.code, 0) << log.err;
    ASSERT_EQ(JsonLines(log.out).size(), 1u);
    EXPECT_EQ(JsonLines(log.out)[0]["result"], "ok");
}

#ifndef _WIN32
// Ctrl+C during a burn without --watch: the chips under way finish and are
// recorded; nothing is left reserved.
TEST_F(CliProduction, CtrlCLetsTheBurnsUnderWayFinish)
{
    AttachChips(2);
    SignallingBackend signalling(backend, 600, false, 2);  // both chips' 600th report: in the write, past the first read
    backendInUse = &signalling;
    const CliResult burn = Run({"burn", Path("board.bin"), "--serial-start", "c0", "--db", Db()});
    backendInUse = &backend;
    EXPECT_EQ(burn.code, 0) << burn.err;
    EXPECT_NE(burn.err.find("pelmora-cli: stopping: the "), std::string::npos) << burn.err;  // one burn or both
    EXPECT_NE(burn.out.find("2 of 2 chips burned."), std::string::npos) << burn.out;
    EXPECT_TRUE(HoldsImageWithSerial(0, production::ReadSerial(EepromOf(0))));
    const CliResult reserved = Run({"log", "--result", "reserved", "--json", "--db", Db()});
    EXPECT_EQ(JsonLines(reserved.out).size(), 0u) << reserved.out;
    EXPECT_EQ(JsonLines(Run({"log", "--result", "ok", "--json", "--db", Db()}).out).size(), 2u);
}

// A second Ctrl+C ends the program at once and names what stays reserved.
TEST_F(CliProduction, ASecondCtrlCEndsAtOnceAndSaysWhatStaysReserved)
{
    AttachChips(1);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        SignallingBackend hanging(backend, 600, true);
        std::istringstream in;
        cli::CliEnvironment env{hanging, pauses, in, std::cout, std::cerr, false, Path("pelmora.ini"), Path("b")};
        std::string a[] = {"pelmora-cli", "burn", Path("board.bin"), "--serial-start", "d0", "--db", Db()};
        char* argv[] = {a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), a[6].data(),
                        nullptr};
        _exit(cli::RunCli(7, argv, env) + 100);  // never reached: the second Ctrl+C ends it
    }
    close(pipeFds[1]);
    std::string output;
    auto readUntil = [&](const std::string& text) {
        char buffer[4096];
        while (output.find(text) == std::string::npos) {
            pollfd p{pipeFds[0], POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0)
                return false;
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0)
                return false;
            output.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    };
    const bool stopping = readUntil("Ctrl+C again ends at once");
    if (stopping)
        kill(child, SIGINT);
    else
        kill(child, SIGKILL);
    readUntil("\x01");  // to the end
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(stopping) << output;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << output;
    EXPECT_NE(output.find("stay reserved in the record: " + nodes[0] + " (serial 0000000000d0)"), std::string::npos)
        << output;

    const CliResult reserved = Run({"log", "--result", "reserved", "--json", "--db", Db()});
    ASSERT_EQ(JsonLines(reserved.out).size(), 1u) << reserved.err;
    EXPECT_EQ(JsonLines(reserved.out)[0]["serial"], "0000000000d0");
}

// Two burners on one machine (a `burn --watch` left running and another
// burn): a chip being burned is left alone by the second, which reserves
// nothing and names the process that holds it; each chip is burned once.
TEST_F(CliProduction, ASecondBurnerLeavesTheChipsOfTheFirstAlone)
{
    AttachChips(2);
    int held[2], go[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HoldingBackend holding(backend, 10, 2, held[1], go[0]);
        std::istringstream in;
        std::ostringstream out, err;
        cli::CliEnvironment env{holding, pauses, in, out, err, false, Path("pelmora.ini"), Path("b")};
        std::string a[] = {"pelmora-cli", "burn", Path("board.bin"), "--serial-start", "e0", "--db", Db()};
        char* argv[] = {a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), a[6].data(),
                        nullptr};
        _exit(cli::RunCli(7, argv, env));
    }
    pollfd p{held[0], POLLIN, 0};
    const bool holding = poll(&p, 1, 60000) == 1;

    const CliResult second = Run({"burn", Path("board.bin"), "--serial-start", "e0", "--db", Db()});
    [[maybe_unused]] const ssize_t said = write(go[1], "gg", 2);
    int status = 0;
    waitpid(child, &status, 0);
    for (const int fd : {held[0], held[1], go[0], go[1]})
        close(fd);

    ASSERT_TRUE(holding) << "the first burner never held its chips";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(second.code, 1);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_NE(second.out.find("FAILED lock: " + nodes[i] + " is being burned by process " + std::to_string(child)),
                  std::string::npos)
            << second.out;
        EXPECT_TRUE(std::all_of(chips[i]->Eeprom().begin(), chips[i]->Eeprom().end(),
                                [](std::uint8_t b) { return b == 0xFF; }));  // this process's copies: untouched
    }
    const std::vector<Json> burns = JsonLines(Run({"log", "--json", "--db", Db()}).out);
    ASSERT_EQ(burns.size(), 2u);  // the first burner's two, nothing of the second
    std::set<std::string> serials;
    for (const Json& b : burns) {
        EXPECT_EQ(b["result"], "ok");
        serials.insert(b["serial"].get<std::string>());
    }
    EXPECT_EQ(serials, (std::set<std::string>{"0000000000e0", "0000000000e1"}));
}

// `burn --watch` burns what is plugged in from its start on: chips found
// attached (boards left in their sockets by an earlier run) are named and
// left as they are.
TEST_F(CliProduction, AWatchLeavesTheChipsAttachedBeforeItAlone)
{
    AttachChips(2);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        std::istringstream in;
        cli::CliEnvironment env{backend, pauses, in, std::cout, std::cerr, false, Path("pelmora.ini"), Path("b")};
        std::string a[] = {"pelmora-cli", "burn", Path("board.bin"), "--serial-start", "f0", "--watch", "--db", Db()};
        char* argv[] = {a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data(), a[6].data(),
                        a[7].data(), nullptr};
        const int code = cli::RunCli(8, argv, env);
        std::cout.flush();
        _exit(code);
    }
    close(out[1]);
    std::string output;
    char buffer[4096];
    for (pollfd p{out[0], POLLIN, 0};
         output.find("waiting for chips") == std::string::npos && output.find("--watch:") == std::string::npos &&
         poll(&p, 1, 60000) > 0;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    kill(child, SIGINT);
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (output.find("--watch: Cannot watch") != std::string::npos)
        GTEST_SKIP() << "no device event monitor here: " << output;

    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    for (const std::string& node : nodes)
        EXPECT_NE(output.find(node + " was attached before the watch began; not burned"), std::string::npos)
            << output;
    EXPECT_NE(output.find("0 of 0 chips burned."), std::string::npos) << output;
    const CliResult log = Run({"log", "--json", "--db", Db()});
    EXPECT_EQ(JsonLines(log.out).size(), 0u) << log.out;
}

// Without a private folder for the chips' locks the burn goes on, and says
// that nothing keeps a second burner off the chips.
TEST_F(CliProduction, BurningWithoutLocksSaysSo)
{
    AttachChips(1);
    setenv("XDG_RUNTIME_DIR", "/tmp", 1);  // shared: never a lock folder
    if (!PrivateLockFolder().empty())
        GTEST_SKIP() << "this machine has a runtime folder of this user's: " << PrivateLockFolder();
    const CliResult burn = Run({"burn", Path("board.bin"), "--serial-start", "b0", "--db", Db()});
    EXPECT_EQ(burn.code, 0) << burn.err;
    EXPECT_NE(burn.err.find("no private folder for the chips' locks (/tmp (other users may write it)"),
              std::string::npos)
        << burn.err;
    EXPECT_TRUE(HoldsImageWithSerial(0, 0xB0));
}

#endif

TEST_F(CliProduction, LogFiltersAndFormats)
{
    AttachChips(2);
    ASSERT_EQ(Run({"burn", Path("board.bin"), "--serial-start", "100", "--db", Db()}).code, 0);

    const CliResult one = Run({"log", "--serial", "101", "--json", "--db", Db()});
    ASSERT_EQ(one.code, 0) << one.err;
    ASSERT_EQ(JsonLines(one.out).size(), 1u);
    EXPECT_EQ(JsonLines(one.out)[0]["serial"], "000000000101");

    struct Case {
        std::vector<std::string> filter;
        std::size_t burns;
    };
    // Two burns exist, with serials 100 and 101 in hex. The dates lie far to either side of any
    // real run, so the counts do not depend on the clock. The rows also cover the accepted forms:
    // a day alone, a time after T or a space, seconds left out, and a serial with 0x. A filter
    // that matches nothing is no error.
    for (const Case& c : std::vector<Case>{{{"--result", "reserved"}, 0},
                                           {{"--result", "ok"}, 2},
                                           {{"--from", "2000-01-01"}, 2},
                                           {{"--until", "2000-01-01T10:30"}, 0},
                                           {{"--from", "2200-01-01 10:30:15"}, 0},
                                           {{"--serial", "0x100"}, 1},
                                           {{"--serial", "fff"}, 0}}) {
        std::vector<std::string> args{"log", "--json", "--db", Db()};
        args.insert(args.end(), c.filter.begin(), c.filter.end());
        const CliResult log = Run(args);
        EXPECT_EQ(log.code, 0) << c.filter[0] << ' ' << log.err;
        EXPECT_EQ(JsonLines(log.out).size(), c.burns) << c.filter[0] << ' ' << c.filter[1];
    }

    const CliResult csv = Run({"log", "--csv", "--db", Db()});
    ASSERT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("time,host,hidraw_node,usb_path,serial,spoiled,image_hash,result,", 0), 0u) << csv.out;
    // One header and two burns make three line ends. Counting the newline alone works because each
    // CR LF holds exactly one.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 3);
    EXPECT_NE(csv.out.find("\r\n"), std::string::npos);
    EXPECT_NE(csv.out.find("000000000100"), std::string::npos);

    const CliResult table = Run({"log", "--db", Db()});
    ASSERT_EQ(table.code, 0) << table.err;
    EXPECT_NE(table.out.find("SERIAL"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("000000000101"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find(nodes[0]), std::string::npos) << table.out;
}

TEST_F(CliProduction, BurnJsonIsOneLinePerEvent)
{
    AttachChips(2);
    const CliResult burn = Run({"burn", Path("board.bin"), "--serial-start", "5", "--json", "--db", Db()});
    ASSERT_EQ(burn.code, 0) << burn.err;
    // Counts the lines by event name. Asking the map for a name that never came gives 0, so a
    // missing event fails its comparison and does not throw.
    std::map<std::string, int> events;
    for (const Json& line : JsonLines(burn.out))
        ++events[line["event"].get<std::string>()];
    EXPECT_EQ(events["started"], 2);
    EXPECT_EQ(events["finished"], 2);
    // Only a lower bound, since how often progress is reported is not fixed; the other events have
    // exact counts.
    EXPECT_GE(events["progress"], 4);
    EXPECT_EQ(events["done"], 1);
    const Json done = JsonLines(burn.out).back();
    EXPECT_EQ(done["burned"], 2);
    EXPECT_EQ(done["chips"], 2);
}

TEST_F(CliProduction, ProgressShowsOnlyOnATerminal)
{
    AttachChips(1);
    // Makes the run believe it writes to a terminal. Progress then goes to stderr, which stays
    // empty in the plain three-chip burn above.
    terminal = true;
    const CliResult burn = Run({"burn", Path("board.bin"), "--db", Db()});
    ASSERT_EQ(burn.code, 0) << burn.err;
    EXPECT_NE(burn.err.find(nodes[0]), std::string::npos) << burn.err;
    EXPECT_NE(burn.err.find("writing"), std::string::npos) << burn.err;
    EXPECT_NE(burn.err.find("verifying"), std::string::npos) << burn.err;
    EXPECT_NE(burn.out.find("1 of 1 chips burned."), std::string::npos) << burn.out;
    // Without a series the chip keeps the image's serial.
    EXPECT_EQ(EepromOf(0), SampleImage());
}

TEST_F(CliProduction, FailuresBeforeAnyChipIsTouched)
{
    AttachChips(1);
    RomImageBytes unmarked = SampleImage();
    // Changing the first byte is enough for the image to be refused as lacking its format mark.
    unmarked[0] = 0x12;
    WriteImage("unmarked.bin", unmarked, 2048);
    const CliResult refused = Run({"burn", Path("unmarked.bin"), "--db", Db()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("format mark"), std::string::npos) << refused.err;
    EXPECT_EQ(chips[0]->Eeprom()[0], 0xFF);  // untouched

    const CliResult none = Run({"burn", Path("board.bin"), "--device", "1234:5678", "--db", Db()});
    // The IDs are well formed but match no chip, so this is a failure with status 1. Text that
    // cannot be read as IDs is a usage error with status 2.
    EXPECT_EQ(none.code, 1);
    EXPECT_NE(none.err.find("no chip with 1234:5678 is attached"), std::string::npos) << none.err;
}

TEST_F(CliProduction, UsageErrors)
{
    AttachChips(1);
    const std::string image = Path("board.bin");
    const std::vector<std::vector<std::string>> cases{
        {"burn"},
        {"burn", image, "--serial-step", "2"},
        {"burn", image, "--serial-start", "xyz"},
        {"burn", image, "--serial-start", "1234567890abc"},
        {"burn", image, "--serial-start", "1", "--serial-step", "0"},
        {"burn", image, "--serial-start", "1", "--serial-step", "-1"},
        {"burn", image, "--serial-start", "1", "--serial-step", "281474976710656"},  // past 12 hex digits
        {"burn", image, "--serial-start", "1", "--serial-step", "99999999999999999999999"},
        {"burn", image, "--device", "0c76:161b", "--path", "/dev/hidraw0"},
        {"burn", image, "--device", "nonsense"},
        {"burn", image, "--type", "24C99"},
        {"burn", image, "--again"},  // burning every chip again: only the chips named
        {"burn", image, "--again", "--watch", "--path", "/dev/hidraw0"},
        {"log", "--csv", "--json"},
        {"log", "--result", "great"},
        {"log", "--serial", "zz"},
        {"log", "--from", "yesterday"},
        {"log", "--until", "2024-13-01"},
        {"log", "--from", "2999-01-01"},  // past the clock's range: it would wrap round
    };
    for (std::vector<std::string> args : cases) {
        args.push_back("--db");
        args.push_back(Db());
        const CliResult r = Run(args);
        std::string line;
        for (const auto& a : args)
            line += a + ' ';
        EXPECT_EQ(r.code, 2) << line << r.err;
        EXPECT_NE(r.err.find("pelmora-cli"), std::string::npos) << line;
        EXPECT_EQ(r.out, "") << line;
    }
    EXPECT_EQ(chips[0]->Eeprom()[0], 0xFF);
}

TEST_F(CliProduction, HelpNamesEveryOption)
{
    const CliResult burn = Run({"burn", "--help"});
    EXPECT_EQ(burn.code, 0);
    for (const char* option : {"--path", "--serial-start", "--serial-step", "--watch", "--db", "--json", "--device",
                               "--type", "--again", "already burned", "Exit status"})
        EXPECT_NE(burn.out.find(option), std::string::npos) << option << '\n' << burn.out;
    const CliResult log = Run({"log", "--help"});
    EXPECT_EQ(log.code, 0);
    for (const char* option : {"--serial", "--result", "--from", "--until", "--db", "--csv", "--json"})
        EXPECT_NE(log.out.find(option), std::string::npos) << option << '\n' << log.out;
    const CliResult top = Run({"--help"});
    EXPECT_NE(top.out.find("burn"), std::string::npos);
    EXPECT_NE(top.out.find("log"), std::string::npos);
}

}  // namespace
