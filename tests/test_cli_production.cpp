// burn and log on simulated chips: a gang burned with a serial series, a
// pulled chip failing alone, the record shown, filtered and exported, and
// the command lines that cannot be.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "cli_fixture.h"
#include "production/image_hash.h"
#include "production/serial.h"

using namespace pelmora;
using namespace pelmora::test;
using Json = nlohmann::json;

namespace {

class CliProduction : public CliTest {
protected:
    // `count` erased 2 KiB chips under the default write IDs.
    void AttachChips(int count)
    {
        for (int i = 0; i < count; ++i) {
            chips.push_back(std::make_unique<SimulatedChip>(2048));
            nodes.push_back(backend.Attach(*chips.back(), 0x161B, 0x0C76));
        }
        WriteImage("board.bin", SampleImage(), 2048);
    }

    RomImageBytes EepromOf(int i)
    {
        RomImageBytes image{};
        std::copy(chips[i]->Eeprom().begin(), chips[i]->Eeprom().end(), image.begin());
        return image;
    }
    bool HoldsImageWithSerial(int i, production::Serial serial)
    {
        RomImageBytes expected = SampleImage();
        production::WriteSerial(expected, serial);
        return EepromOf(i) == expected;
    }

    std::vector<Json> JsonLines(const std::string& text)
    {
        std::vector<Json> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(Json::parse(line));
        return lines;
    }

    std::string Db() const { return Path("production.db"); }

    std::vector<std::unique_ptr<SimulatedChip>> chips;
    std::vector<std::string> nodes;
};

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

    // A second run on the same record goes on with the series.
    const CliResult again =
        Run({"burn", Path("board.bin"), "--path", nodes[1], "--serial-start", "0c7600001000", "--serial-step", "2",
             "--db", Db()});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(HoldsImageWithSerial(1, 0x0c7600001006));
}

TEST_F(CliProduction, APulledChipFailsAloneAndItsSerialIsSpoiled)
{
    AttachChips(3);
    chips[1]->FailFromReport(400);  // pulled out during the write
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
    std::map<std::string, int> events;
    for (const Json& line : JsonLines(burn.out))
        ++events[line["event"].get<std::string>()];
    EXPECT_EQ(events["started"], 2);
    EXPECT_EQ(events["finished"], 2);
    EXPECT_GE(events["progress"], 4);
    EXPECT_EQ(events["done"], 1);
    const Json done = JsonLines(burn.out).back();
    EXPECT_EQ(done["burned"], 2);
    EXPECT_EQ(done["chips"], 2);
}

TEST_F(CliProduction, ProgressShowsOnlyOnATerminal)
{
    AttachChips(1);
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
    unmarked[0] = 0x12;
    WriteImage("unmarked.bin", unmarked, 2048);
    const CliResult refused = Run({"burn", Path("unmarked.bin"), "--db", Db()});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("format mark"), std::string::npos) << refused.err;
    EXPECT_EQ(chips[0]->Eeprom()[0], 0xFF);  // untouched

    const CliResult none = Run({"burn", Path("board.bin"), "--device", "1234:5678", "--db", Db()});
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
        {"burn", image, "--device", "0c76:161b", "--path", "/dev/hidraw0"},
        {"burn", image, "--device", "nonsense"},
        {"burn", image, "--type", "24C99"},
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
                               "--type", "Exit status"})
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
