// SPDX-License-Identifier: MIT
// Every write path against injected faults: open, write, fsync, rename (and
// SQLite's pwrite and fdatasync) fail in turn at each of their calls, and
// each time the path either reports success with the new content complete,
// or reports failure with the old content byte-identical and no temporary
// file left behind. Runs with libfiu's POSIX preload library in LD_PRELOAD.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>

#include "cli_fixture.h"
#include "files/image_files.h"
#include "production/result_journal.h"
#include "production/serial.h"
#include "files/file_writer.h"
#include "files/image_io.h"
#include "support/fiu_injector.h"

using namespace pelmora;
using namespace pelmora::test;
namespace fs = std::filesystem;

namespace {

// --- the paths ---------------------------------------------------------------------

// What a path said about itself.
struct Reported {
    bool ok = false;
    int exitCode = 0;     // the command line's exit status; 1 for a library call's failure
    std::string message;  // the result's text, or the CLI's stdout and stderr
};

class WriteFaults;

struct FaultRow {
    const char* name;
    // Puts the old state in place (outside the injector's reach).
    std::function<void(WriteFaults&)> prepare;
    // Runs the path with the injector armed.
    std::function<Reported(WriteFaults&)> run;
    // Checks the state against what was reported; `fresh` is the state a
    // run without faults left (its new content).
    std::function<void(WriteFaults&, const Reported&)> check;
    // Whether the number of calls differs from run to run (threads, SQLite).
    bool callsVary = false;
};
void PrintTo(const FaultRow& row, std::ostream* os) { *os << row.name; }

class WriteFaults : public CliTest, public ::testing::WithParamInterface<FaultRow> {
public:
    // The rows below drive the fixture from outside.
    using CliTest::Path;
    using CliTest::ReadFile;
    using CliTest::Run;
    using CliTest::WriteFile;
    using CliTest::WriteImage;

    WriteFaults()
    {
        backend.Attach(chip, 0x161B, 0x0C76);
    }

    static void SetUpTestSuite()
    {
        FiuInjector::Init();
        active = FiuInjector::Active();
        if (active)
            FiuInjector::EnableAll();
    }
    static void TearDownTestSuite()
    {
        if (active)
            FiuInjector::DisableAll();
    }

    // Everything under the test's folder, names and contents.
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                files[fs::relative(e.path(), folder).string()] = ReadFile(fs::relative(e.path(), folder).string());
        return files;
    }
    std::string Eeprom() { return std::string(chip.Eeprom().begin(), chip.Eeprom().end()); }

    void Reset()
    {
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove_all(e.path());
        std::fill(chip.Eeprom().begin(), chip.Eeprom().end(), 0xFF);
    }

    // A file saved through the core's writer: the new content complete and
    // reported, or the old one untouched and a failure reported; a content
    // in place whose folder could not be flushed is a failure that says so.
    void CheckSavedFile(const std::string& name, const Reported& r, const std::string& message = "")
    {
        const std::string now = ReadFile(name);
        if (r.ok)
            EXPECT_EQ(now, fresh.at(name)) << "reported success, but the new content is not complete";
        else if (now == fresh.at(name))
            EXPECT_NE(r.message.find("the new content is in place"), std::string::npos)
                << "the new content is in place, but the failure says otherwise: " << r.message;
        else
            EXPECT_EQ(now, before.at(name)) << "reported failure, but the old content changed";
        if (!r.ok && !message.empty()) {
            EXPECT_NE(r.message.find(message), std::string::npos) << r.message;
        }
        // Nothing but the saved file may change: no temporary file stays.
        auto files = Files();
        auto expected = before;
        files.erase(name);
        expected.erase(name);
        EXPECT_EQ(files, expected);
    }

    // A chip whose EEPROM holds a known pattern, and an image to write into it.
    std::string OldEeprom()
    {
        std::string old(chip.Eeprom().size(), '\0');
        for (unsigned i = 0; i < old.size(); ++i)
            old[i] = static_cast<char>(i * 13 + 1);
        return old;
    }
    void PrepareChipWrite()
    {
        const std::string old = OldEeprom();
        std::copy(old.begin(), old.end(), chip.Eeprom().begin());
        WriteImage("new.bin", image, 2048);
    }

    static Reported FromCli(const CliResult& r) { return {r.code == 0, r.code, r.out + r.err}; }
    static Reported FromResult(WriteResult result)
    {
        return {result == WriteResult::Ok, result == WriteResult::Ok ? 0 : 1, WriteResultText(result)};
    }

    static Reported FromWrite(const FileWrite& written)
    {
        return {written.ok(), written.ok() ? 0 : 1, FileWriteText(written)};
    }

    static inline bool active = false;
    SimulatedChip chip{2048};
    std::map<std::string, std::string> before, fresh;  // the files before a run, and after one without faults
    std::string freshEeprom;
    RomImageBytes image = SampleImage();
};

TEST_P(WriteFaults, EachFailedCallLeavesTheOldContentOrTheNewOneAndSaysWhich)
{
    if (!active)
        GTEST_SKIP() << "libfiu's POSIX preload library is not loaded (LD_PRELOAD=.../fiu/fiu_posix_preload.so)";
    const FaultRow& row = GetParam();
    FiuInjector& injector = FiuInjector::Instance();

    // A run without faults: how many calls it makes, and what it leaves.
    Reset();
    row.prepare(*this);
    injector.Arm("", 0);
    const Reported clean = row.run(*this);
    injector.Disarm();
    ASSERT_TRUE(clean.ok) << clean.message;
    const auto calls = injector.Counts();
    fresh = Files();
    freshEeprom = Eeprom();
    ASSERT_FALSE(calls.empty()) << "the path made none of the calls the faults go into";
    std::string made;
    for (const auto& [point, count] : calls)
        made += " " + point + " x" + std::to_string(count);
    std::cout << row.name << " calls:" << made << "\n";
    // A rename is durable only once its folder is flushed after it.
    const auto trace = injector.Trace();
    const auto lastRename = std::find(trace.rbegin(), trace.rend(), "posix/io/dir/rename");
    if (lastRename != trace.rend()) {
        const bool flushedAfter = std::find(trace.rbegin(), lastRename, "posix/io/sync/fsync") != lastRename;
        EXPECT_TRUE(flushedAfter) << "nothing is flushed after the rename: the new file may vanish in a power cut";
    }

    int runs = 0;
    for (const auto& [point, count] : calls) {
        for (int k = 1; k <= count; ++k, ++runs) {
            SCOPED_TRACE(point + " fails at call " + std::to_string(k) + " of " + std::to_string(count));
            Reset();
            row.prepare(*this);
            before = Files();
            injector.Arm(point, k);
            const Reported reported = row.run(*this);
            injector.Disarm();
            if (!row.callsVary) {
                EXPECT_TRUE(injector.Failed()) << "the call to fail was not made";
            }
            row.check(*this, reported);
            if (!reported.ok) {
                EXPECT_EQ(reported.exitCode, 1) << "a failed write is exit 1: " << reported.message;
            }
        }
    }
    std::cout << row.name << ": " << runs << " faulted runs\n";
}

// A burn's result kept in the journal of the record "line-7": the entry is
// in it (durably or said), or the journal holds its one old entry.
production::JournalEntry JournalEntryFor(std::int64_t burnId)
{
    production::JournalEntry entry;
    entry.burnId = burnId;
    entry.serial = 0x100 + static_cast<production::Serial>(burnId);
    entry.end.ok = true;
    entry.end.finishedAt = production::ParseUtc("2024-05-01T12:00:00.000Z");
    return entry;
}

Reported AddToJournal(WriteFaults& t, std::int64_t burnId)
{
    auto journal = production::ResultJournal::Open("line-7", t.Path("journal"));
    if (!journal)
        return {false, 1, journal.error()};
    const auto added = (*journal)->Add(JournalEntryFor(burnId));
    return {added.kept && added.problem.empty(), added.kept && added.problem.empty() ? 0 : 1, added.problem};
}

std::string JournalName(WriteFaults& t)
{
    return fs::relative((*production::ResultJournal::Open("line-7", t.Path("journal")))->Path(), t.Path("")).string();
}

// The .bin and .hex writers, and the command line's set, encode -o, convert, write
// (its backup) and burn (its record).
INSTANTIATE_TEST_SUITE_P(Paths, WriteFaults, ::testing::Values(
    FaultRow{"WriteBinFile",
        [](WriteFaults& t) { t.WriteFile("target.bin", std::string(300, 'o')); },
        [](WriteFaults& t) { return WriteFaults::FromResult(WriteBinFile(t.Path("target.bin"), t.image.data(), 256)); },
        [](WriteFaults& t, const Reported& r) { t.CheckSavedFile("target.bin", r); }},
    FaultRow{"ResultJournalAdd",
        [](WriteFaults& t) { ASSERT_TRUE(AddToJournal(t, 1).ok); },
        [](WriteFaults& t) { return AddToJournal(t, 2); },
        [](WriteFaults& t, const Reported& r) {
            t.CheckSavedFile(JournalName(t), r);
            if (!r.ok) {
                EXPECT_NE(r.message.find("results journal"), std::string::npos) << r.message;
            }
        }},
    FaultRow{"WriteHexFile",
        [](WriteFaults& t) { t.WriteFile("target.hex", "00\r\n11\r\n"); },
        [](WriteFaults& t) { return WriteFaults::FromResult(WriteHexFile(t.Path("target.hex"), t.image.data(), 512)); },
        [](WriteFaults& t, const Reported& r) { t.CheckSavedFile("target.hex", r); }},
    FaultRow{"WriteImageFileIntelHex",
        [](WriteFaults& t) { t.WriteFile("target.ihx", ":00000001FF\n"); },
        [](WriteFaults& t) {
            return WriteFaults::FromWrite(
                WriteImageFile(t.Path("target.ihx"), ImageFileFormat::IntelHex, t.image.data(), 1024));
        },
        [](WriteFaults& t, const Reported& r) { t.CheckSavedFile("target.ihx", r); }},
    // A private file (the station's set-up) with the mode it is given.
    FaultRow{"WriteFileAtomicallyWithAMode",
        [](WriteFaults& t) { t.WriteFile("station.ini", "[old]\n"); },
        [](WriteFaults& t) {
            return WriteFaults::FromWrite(WriteFileAtomically(t.Path("station.ini"), std::string(3000, 's'), 0600));
        },
        [](WriteFaults& t, const Reported& r) { t.CheckSavedFile("station.ini", r); }},
    // A new file is there complete, or not at all; what was beside it stays.
    FaultRow{"WriteNewFileDurably",
        [](WriteFaults& t) { t.WriteFile("neighbour.bin", "kept"); },
        [](WriteFaults& t) {
            return WriteFaults::FromWrite(WriteNewFileDurably(t.Path("new.bin"), std::string(5000, 'n')));
        },
        [](WriteFaults& t, const Reported& r) {
            auto files = t.Files();
            if (r.ok || files.contains("new.bin")) {
                ASSERT_TRUE(files.contains("new.bin")) << "reported done, but there is no file";
                EXPECT_EQ(files.at("new.bin"), t.fresh.at("new.bin")) << "the new file is not complete";
            }
            if (!r.ok && files.contains("new.bin")) {
                EXPECT_NE(r.message.find("the new content is in place"), std::string::npos) << r.message;
            }
            files.erase("new.bin");
            EXPECT_EQ(files, t.before) << "a temporary file stayed, or another file changed";
        }},
    FaultRow{"CliSet",
        [](WriteFaults& t) { t.WriteImage("w.bin", t.image, 512); },
        [](WriteFaults& t) { return WriteFaults::FromCli(t.Run({"set", t.Path("w.bin"), "header.UsbPid=0x1234"})); },
        [](WriteFaults& t, const Reported& r) { t.CheckSavedFile("w.bin", r, "cannot"); }},
    // A config edited in place goes through the same writer.
    FaultRow{"CliSetConfig",
        [](WriteFaults& t) { t.WriteFile("w.toml", "eeprom = \"24C04\"  # kept\n[header]\nUsbPid = 0x0001\n"); },
        [](WriteFaults& t) { return WriteFaults::FromCli(t.Run({"set", t.Path("w.toml"), "header.UsbPid=0x1234"})); },
        [](WriteFaults& t, const Reported& r) { t.CheckSavedFile("w.toml", r, "cannot"); }},
    FaultRow{"CliSetJsonConfig",
        [](WriteFaults& t) { t.WriteFile("w.json", "{\"header\": {\"UsbPid\": 1}, \"eeprom\": \"24C04\"}\n"); },
        [](WriteFaults& t) { return WriteFaults::FromCli(t.Run({"set", t.Path("w.json"), "header.UsbPid=0x1234"})); },
        [](WriteFaults& t, const Reported& r) { t.CheckSavedFile("w.json", r, "cannot"); }},
    FaultRow{"CliEncode",
        [](WriteFaults& t) {
            t.WriteImage("w.bin", t.image, 512);
            ASSERT_EQ(t.Run({"decode", t.Path("w.bin"), "-o", t.Path("c.toml")}).code, 0);
            t.WriteFile("o.bin", "previous");
        },
        [](WriteFaults& t) { return WriteFaults::FromCli(t.Run({"encode", t.Path("c.toml"), "-o", t.Path("o.bin")})); },
        [](WriteFaults& t, const Reported& r) { t.CheckSavedFile("o.bin", r, "cannot"); }},
    FaultRow{"CliConvert",
        [](WriteFaults& t) {
            t.WriteImage("in.bin", t.image, 512);
            t.WriteFile("o.ihx", "previous");
        },
        [](WriteFaults& t) { return WriteFaults::FromCli(t.Run({"convert", t.Path("in.bin"), t.Path("o.ihx")})); },
        [](WriteFaults& t, const Reported& r) { t.CheckSavedFile("o.ihx", r, "cannot"); }},
    // The backup is complete, or the chip is not written and the exit is 1.
    FaultRow{"CliWriteBackup",
        [](WriteFaults& t) { t.PrepareChipWrite(); },
        [](WriteFaults& t) {
            return WriteFaults::FromCli(t.Run({"write", t.Path("new.bin")}));
        },
        [](WriteFaults& t, const Reported& r) {
            const std::string old = t.OldEeprom();
            const bool written = t.Eeprom() != old;
            std::vector<std::string> backups;
            for (const auto& [name, content] : t.Files())
                if (name.rfind("backups/", 0) == 0) {
                    backups.push_back(name);
                    EXPECT_EQ(name.substr(name.size() - 4), ".bin") << "a temporary file stayed: " << name;
                    EXPECT_EQ(content, old) << name << " is not the complete old content";
                }
            if (written) {
                EXPECT_EQ(t.Eeprom(), t.freshEeprom);
                EXPECT_EQ(backups.size(), 1u) << "the chip was written without a backup";
            }
            if (!r.ok) {
                EXPECT_FALSE(written) << "a failed write touched the chip: " << r.message;
            } else {
                EXPECT_TRUE(written);
            }
            EXPECT_EQ(t.ReadFile("new.bin"), t.before.at("new.bin"));
        }},
    // A named backup is there complete, or not at all and the chip is not written.
    FaultRow{"CliWriteNamedBackup",
        [](WriteFaults& t) { t.PrepareChipWrite(); },
        [](WriteFaults& t) {
            return WriteFaults::FromCli(t.Run({"write", "--backup", t.Path("keep.hex"), t.Path("new.bin")}));
        },
        [](WriteFaults& t, const Reported& r) {
            const std::string old = t.OldEeprom();
            const bool written = t.Eeprom() != old;
            auto files = t.Files();
            const bool kept = files.contains("keep.hex");
            if (kept) {
                EXPECT_EQ(files.at("keep.hex"), t.fresh.at("keep.hex")) << "the backup is not complete";
            }
            EXPECT_EQ(written, r.ok) << r.message;
            if (written) {
                EXPECT_TRUE(kept) << "the chip was written without its backup";
                EXPECT_EQ(t.Eeprom(), t.freshEeprom);
            }
            files.erase("keep.hex");
            EXPECT_EQ(files, t.before) << "a temporary file stayed, or another file changed";
        }},
    // The burn is recorded, or its failure reported.
    FaultRow{"CliBurnRecord",
        [](WriteFaults& t) { t.WriteImage("board.bin", t.image, 2048); },
        [](WriteFaults& t) {
            return WriteFaults::FromCli(
                t.Run({"burn", t.Path("board.bin"), "--serial-start", "100", "--db", t.Path("production.db")}));
        },
        [](WriteFaults& t, const Reported& r) {
            const CliResult log = t.Run({"log", "--json", "--db", t.Path("production.db")});
            int okBurns = 0;
            std::istringstream lines(log.out);
            for (std::string line; std::getline(lines, line);) {
                const auto json = nlohmann::json::parse(line, nullptr, false);
                if (!json.is_discarded() && json.value("result", "") == "ok")
                    ++okBurns;
            }
            if (r.ok) {
                EXPECT_EQ(okBurns, 1) << "a burn reported done is not in the record:\n" << r.message;
                EXPECT_EQ(t.Eeprom(), t.freshEeprom);
            } else {
                EXPECT_EQ(okBurns, 0) << "the record holds a burn reported failed:\n" << r.message;
                EXPECT_FALSE(r.message.empty());
            }
        }, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
